// The windows of this folder that the frame starts.
#include "core/commandtable.h"
#include "dictionary/dictionary.h"
#include "maintenance/purgemess.h"

namespace qv {
namespace {

[[maybe_unused]] const bool registered = [] {
    // Count and purge of a forum or newsgroup database: one window, told apart by the request.
    RegisterCommand({11, "PurgeMess", kMessageDatabases, false, [] {
                         GlobalRequest = 2;
                         StartPurgeMess();
                     }});
    RegisterCommand({12, "PurgeMess", kMessageDatabases, false, [] {
                         GlobalRequest = 1;
                         StartPurgeMess();
                     }});
    return true;
}();

}  // namespace
}  // namespace qv
