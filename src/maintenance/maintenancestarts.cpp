// The windows of this folder that the frame starts.
#include "browse/browseservices.h"
#include "core/commandtable.h"
#include "dictionary/dictionary.h"
#include "maintenance/addressexport.h"
#include "maintenance/duplicatepersons.h"
#include "maintenance/messageset.h"
#include "maintenance/personbrowse.h"
#include "maintenance/personservices.h"
#include "maintenance/purgemail.h"
#include "maintenance/purgemess.h"
#include "maintenance/topicslist.h"
#include "maintenance/topictree.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// A request to the browse of the active database, which starts its tool window; without a
// browse it is dropped.
CommandEntry browseRequest(int command, int event) {
    return {command, "", kAnyDatabase, false, [event] {
                PostToBrowse(event);
                restoreCursor();
            }};
}

[[maybe_unused]] const bool registered = [] {
    RegisterCommand({8, kBrowsePersonName, kAnyDatabase, false, StartBrowsePerson});
    // Count and purge of a forum or newsgroup database: one window, told apart by the request.
    RegisterCommand({11, "PurgeMess", kMessageDatabases, false, [] {
                         GlobalRequest = 2;
                         StartPurgeMess();
                     }});
    RegisterCommand({12, "PurgeMess", kMessageDatabases, false, [] {
                         GlobalRequest = 1;
                         StartPurgeMess();
                     }});
    // The same for a mailbox.
    RegisterCommand({11, "PurgeMail", kMailDatabase, false, [] {
                         GlobalRequest = 2;
                         StartPurgeMail();
                     }});
    RegisterCommand({12, "PurgeMail", kMailDatabase, false, [] {
                         GlobalRequest = 1;
                         StartPurgeMail();
                     }});
    // The duplicate merge, by the database type.
    RegisterCommand({10, "DupMail", kMailDatabase, false, [] { StartDupMail(); }});
    RegisterCommand({10, "Duplicates", kMessageDatabases, false, [] { StartDuplicates(); }});
    RegisterCommand({26, "BrowseTopics", kAnyDatabase, false, BROWSETOPICS});
    RegisterCommand(browseRequest(27, kAttachTopics));
    RegisterCommand({40, "AddressExport", kAnyDatabase, false, ADDRESSEXPORT});
    RegisterCommand(browseRequest(41, kExportMessageSet));
    RegisterCommand(browseRequest(42, kPrintMessageSet));
    RegisterCommand(browseRequest(43, kClassifyMessageSet));
    // The browses start these beside themselves.
    RegisterToolWindow(ToolWindow::Classify, CLASSIFY);
    for (ToolWindow w : {ToolWindow::ExportSet, ToolWindow::PrintSet, ToolWindow::ClassifySet})
        RegisterToolWindow(w, GROUPPROC);
    return true;
}();

}  // namespace
}  // namespace qv
