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

// The frame event that goes on with the next import definition of a run.
constexpr int kNextBatchEvent = 1385;

}  // namespace qv
