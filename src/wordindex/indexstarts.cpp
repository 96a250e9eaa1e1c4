// The windows of this folder that the frame and SemaFore start.
#include "core/commandtable.h"
#include "core/semafore.h"
#include "dictionary/dictionary.h"
#include "wordindex/indexcontrol.h"
#include "wordindex/searchwizard.h"
#include "wordindex/wordlistwindows.h"

namespace qv {
namespace {

[[maybe_unused]] const bool registered = [] {
    RegisterSemaForeWindow(211, BROWSESTOPLIST);
    RegisterSemaForeWindow(217, BROWSEWORDLIST);
    RegisterSemaForeWindow(218, StartIndexControl);
    RegisterSemaForeWindow(219, SEARCHWZ);

    RegisterCommand({30, "AutoIndex", kAnyDatabase, false, [] {
                         // A scheduled step indexes unattended; the menu asks for a build.
                         if (Mem.DoTask != 2) GlobalRequest = 1;
                         SemaFore(218);
                     }});
    RegisterCommand({31, "WordList", kAnyDatabase, false, [] { SemaFore(217); }});
    RegisterCommand({32, "StopList", kAnyDatabase, false, [] { SemaFore(211); }});
    RegisterCommand({38, "SearchWz", kAnyDatabase, true, [] { SemaFore(219); }});
    return true;
}();

}  // namespace
}  // namespace qv
