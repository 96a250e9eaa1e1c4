// The start dispatcher: the main program starts the library's windows, and reaches a few of
// its services, by code number only. Each folder registers the codes of the windows and
// services it owns at program start.
#pragma once

#include <cstdint>
#include <functional>

namespace qv {

// A window code starts the window on a context of its own and returns 0 at once (each call
// starts a new instance: the single-instance rule is the caller's). Codes 212 and 213 return
// their service's result; every other code returns 0, and an unknown one does nothing.
std::uint8_t SemaFore(std::uint8_t code);
// Whether `code` starts or calls anything in this program (a starter shows the wait cursor only
// for a window that will restore it).
bool SemaForeKnows(std::uint8_t code);

// A service that answers: SemaFore(code) returns its result.
void RegisterSemaFore(std::uint8_t code, std::function<std::uint8_t()> service);
// A window: SemaFore(code) starts it on a context of its own and returns 0.
void RegisterSemaForeWindow(std::uint8_t code, std::function<void()> window);

}  // namespace qv
