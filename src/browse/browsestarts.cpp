// The windows of this folder that the frame starts, and the frame's requests to the open
// browse.
#include "browse/browsemail.h"
#include "browse/browsemsgnmbr.h"
#include "browse/browseservices.h"
#include "browse/mailboxlist.h"
#include "core/commandtable.h"
#include "dictionary/dictionary.h"
#include "runtime/threads.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// A request to the browse of the active database; without one it is dropped.
CommandEntry request(int command, int event) {
    return {command, "", kAnyDatabase, false, [event] {
                PostToBrowse(event);
                restoreCursor();
            }};
}

[[maybe_unused]] const bool registered = [] {
    RegisterCommand({7, kBrowseMailName, kMailDatabase, false, StartBrowseMail});
    RegisterCommand({7, kBrowseMsgNmbrName, kMessageDatabases, false, StartBrowseMsgNmbr});
    RegisterCommand({9, "BrowseBox", kAnyDatabase, false, StartBrowseBox});
    RegisterCommand(request(13, kCopyToClipboard));
    // The thread tree is the message browse's: for a mailbox nothing happens.
    RegisterCommand({24, "", kAnyDatabase, false, [] {
                         if (const int id = TmGetId(kBrowseMsgNmbrName);
                             id != 0 && BrowseNameOf(Mem.ForumType) == kBrowseMsgNmbrName)
                             post(id, kThreadTreeStart);
                         restoreCursor();
                     }});
    RegisterCommand(request(25, kStandardSearch));
    RegisterCommand(request(37, kProfessionalSearch));
    return true;
}();

}  // namespace
}  // namespace qv
