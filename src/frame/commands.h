// The command dispatcher: every command of the frame ends in StartCommand, and an exclusive
// command first clears the way with ActionGuard.
#pragma once

#include <cstdint>

#include "core/frameevents.h"

namespace qv {

// ActionGuard results.
enum GuardResult : std::uint8_t {
    kGuardClear = 0,    // nothing left to close: go on
    kGuardRetry = 1,    // a group of windows is closing: ask again
    kGuardRefused = 2,  // an import, merge or rebuild works on the databases: told, do nothing
};

// Starts the window of `command` (or brings it to the front), or hands the request to the open
// message browse. A number without a command does nothing.
void StartCommand(int command);
// Whether the window or service behind `command` is part of this program; the frame keeps the
// items of the others greyed.
bool CommandAvailable(int command);

// Closes what must not stay open while the action of `code` runs (see GuardResult).
std::uint8_t ActionGuard(int code);
std::uint8_t CloseForExit();
std::uint8_t CloseForAction(int code);

}  // namespace qv
