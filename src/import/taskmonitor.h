// When a task runs: the monitor that looks for a due task in the frame's idle time, the due test,
// and the next run computed from a task's weekly or monthly repeat.
//
// Dates are day numbers and times hundredths since midnight plus one (runtime/datetime.h). The
// decisions themselves are plain functions of the moment they are asked at, so that they can be
// checked against any day and clock; the operations around them read the task files and the
// settings (items 46 and 47 the daily restriction period, 48 all tasks deactivated).
#pragma once

#include <array>
#include <cstdint>

namespace qv {

// A task record is 96 bytes wherever a run hands it on.
constexpr std::int32_t kTaskRecordBytes = 96;

// The frame event that opens the task start window.
constexpr int kTaskDueEvent = 1369;

// A day and a time of day.
struct Moment {
    std::int32_t date = 0;
    std::int32_t time = 0;
};

// The postponement moment, kept in memory only (no postponement at program start): the monitor
// starts no task before it. The start window sets it, and clears it with day 1, time 1.
Moment Postponement();
void SetPostponement(Moment moment);
// `hours` after `from`; a time past the end of the day carries into the next day.
Moment MomentAfterHours(Moment from, int hours);

// Whether the monitor holds back at `now`: before the postponement moment, or strictly inside
// the restriction period from `restrictStart` to `restrictEnd` (no period when the start is 0
// or the end is not later than the start).
bool MonitorHeldBack(Moment postponed, std::int32_t restrictStart, std::int32_t restrictEnd,
                     Moment now);

// The due test of one active task that has import definitions. A run-now stamp of today or
// yesterday decides alone (due when its time is not 0); otherwise the task is due once its next
// run moment is reached, and also when it has none.
bool TaskIsDue(std::int32_t runNowDate, std::int32_t runNowTime, std::int32_t runNextDate,
               std::int32_t runNextTime, Moment now);

// The next run date after `today` from a weekly repeat (`days`: Sunday first, non-zero = the
// task runs that weekday) or, when no weekday is chosen, a monthly repeat (`monthDays`: days of
// the month, 0 = empty slot). 0 when the task has neither.
std::int32_t NextRunDate(const std::array<std::uint8_t, 7>& days,
                         const std::array<std::uint8_t, 5>& monthDays, std::int32_t today);

// The monitor, run as the frame's idle procedure: when nothing holds it back and a task is due,
// sets Mem.DoTask to 1 and posts kTaskDueEvent to the frame. Installed by SemaFore(206).
void TaskMonitor();

// The first due task in the task file's own order: its record copied into `buffer` (cleared
// first, `length` bytes at most) and 1; 0 when none is due. Opens and closes the task files.
std::uint8_t FindDueTask(std::int32_t length, void* buffer);

// Moves the task `task` (a task record of `length` bytes, normally the caller's copy) on to its
// next run by its repeat, or makes it inactive when it has none, and stores that with the
// run-now stamp cleared and the last run set to now. Only these run fields are written, and
// only where the stored task still holds what the copy held: what the user changed in the task
// meanwhile stays. A task that cannot be held keeps its old schedule (the record services tell,
// silently in a task run).
void ScheduleNext(std::int32_t length, const void* task);

// Writes what a run (or a skip) changed in the task record `before` (as the run took it), to
// give `after`, into the stored task of its id under a hold: the run-now stamp, the next run
// and the active flag where the stored task still has the values of `before`, and always the
// last run and the result. False when the task could not be held or written.
bool StoreTaskRunFields(const void* before, const void* after);

}  // namespace qv
