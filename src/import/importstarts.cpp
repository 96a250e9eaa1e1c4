// The windows and services of this folder that the frame and SemaFore start.
#include "core/commandtable.h"
#include "core/semafore.h"
#include "import/importdefwindow.h"
#include "import/importmeny.h"
#include "import/mergemeny.h"
#include "import/personcounts.h"
#include "import/starttask.h"
#include "import/tasklog.h"
#include "import/taskmonitor.h"
#include "import/taskrun.h"
#include "import/taskwindows.h"
#include "runtime/threads.h"

namespace qv {
namespace {

constexpr int kMonitorSeconds = 15;

[[maybe_unused]] const bool registered = [] {
    // The wizard opens itself and returns at once.
    RegisterSemaFore(201, [] {
        StartImportMeny();
        return std::uint8_t{0};
    });
    RegisterSemaForeWindow(202, StartShowLog);
    RegisterSemaForeWindow(203, StartMergeMeny);
    RegisterSemaForeWindow(204, StartBrowseTasks);
    RegisterSemaForeWindow(205, StartBrowseBatch);
    // The task monitor runs in the caller's idle time, every 15 seconds at most.
    RegisterSemaFore(206, [] {
        setIdleProcedure(TaskMonitor, kMonitorSeconds);
        return std::uint8_t{0};
    });
    RegisterSemaForeWindow(207, StartStartTask);
    RegisterSemaFore(208, [] {
        NextBatch();
        return std::uint8_t{0};
    });
    RegisterSemaFore(213, CFromToMsg);

    RegisterCommand({1, "ImportMeny", kAnyDatabase, false, [] { SemaFore(201); }});
    RegisterCommand({21, "MergeMeny", kAnyDatabase, false, [] { SemaFore(203); }});
    RegisterCommand({28, "BrowseTasks", kAnyDatabase, false, [] { SemaFore(204); }});
    RegisterCommand({29, "StartTask", kAnyDatabase, false, [] { SemaFore(207); }});
    RegisterCommand({35, "BrowseBatch", kAnyDatabase, false, [] { SemaFore(205); }});
    RegisterCommand({36, "ShowLog", kAnyDatabase, false, [] { SemaFore(202); }});
    return true;
}();

}  // namespace
}  // namespace qv
