// The windows and services of this folder that the frame and SemaFore start.
#include "core/commandtable.h"
#include "core/databases.h"
#include "core/rebuildit.h"
#include "core/recordservices.h"
#include "core/semafore.h"
#include "core/startupwizard.h"
#include "core/topics.h"
#include "core/userpanel.h"

namespace qv {
namespace {

[[maybe_unused]] const bool registered = [] {
    RegisterSemaForeWindow(22, StartStartUpWizard);
    RegisterSemaFore(209, [] {
        RemoveDatabase();
        return std::uint8_t{0};
    });
    // The topic form runs on its caller's turn and returns when it closes.
    RegisterSemaFore(210, [] {
        UPDATECODES();
        return std::uint8_t{0};
    });
    RegisterSemaFore(212, TransCheck);
    RegisterSemaForeWindow(214, StartUserPanel);
    RegisterSemaForeWindow(215, StartRebuildIt);
    RegisterCommand({3, "UserPanel", kAnyDatabase, true, [] { SemaFore(214); }});
    return true;
}();

}  // namespace
}  // namespace qv
