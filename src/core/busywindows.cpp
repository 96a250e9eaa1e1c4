/*
 * Keeps one program-wide count of open busy windows; a close without an open leaves it at 0.
 */
#include "core/busywindows.h"

#include <cstdint>

namespace qv {
namespace {

std::int32_t busyWindows = 0;

}  // namespace

void BusyWindowOpened() {
    ++busyWindows;
}

void BusyWindowClosed() {
    busyWindows = busyWindows > 0 ? busyWindows - 1 : 0;
}

bool BusyWindowsOpen() {
    return busyWindows != 0;
}

}  // namespace qv
