// The bookkeeping of a task run: the run's current task, import definition (or housekeeping
// step) and task-definition record, and the count of open busy windows.
#pragma once

#include <cstdint>

namespace qv {

// NextTask(code, length, address): 10 post "next definition" to the frame (not in a failed run),
// 11 clear the three stores, 12 and 14 raise and lower the busy-window count (never below 0),
// 13 1 while the count is not 0; 16/18/20 copy the current task, definition and task-definition
// record to `address` (`length` bytes at most), 17/19 store them from there. Returns 0 but for
// code 13. Other codes do nothing.
std::uint8_t NextTask(std::uint8_t code, std::int32_t length = 0, void* address = nullptr);

// SetBatchResult(result, seconds): the import engine's report when it closes in a scheduled run:
// the run's current task-definition record takes `result` (1 no errors, 2 errors) and, for a
// run without errors, its duration, and is stored; then NextTask 10. Nothing in a failed run.
void SetBatchResult(std::uint8_t result, std::int32_t seconds);

// The frame event that goes on with the next import definition of a run.
constexpr int kNextBatchEvent = 1385;

}  // namespace qv
