// The bookkeeping of a task run: the run's current task, import definition (or housekeeping
// step) and task-definition record, the count of open busy windows, the walk through the task's
// import definitions, and the housekeeping steps that follow them.
//
// A run is a chain of frame events; each link here does its part and posts the next:
//   NextTask 15      the start window begins the run: results reset, CleanUp 1, event 1385
//   NextBatch        (frame on 1385) the next definition not run yet, event 1377; when none is
//                    left the task is rescheduled (TaskDone) and event 1392 ends the import phase
//   SetBatchResult   the engine's result of one definition, then NextTask 10: event 1385
//   CleanUp 2        the engine names each database that received messages
//   CleanUp 3        (frame on 1392) the steps for those databases, the first step's event
//   CleanUp 4        a step's window reports its result; the next step's code, or 14 at the end
//   CleanUp 6        (frame on 1393) the run failed
// Every end of a run writes the task log and clears all the stores; event 1394 follows once.
// Mem.DoTask is 2 while the run goes on and 6 once a part of it has failed; in state 6 nothing
// records a result or goes on to the next definition. CleanUp does nothing in state 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// NextTask(code, length, address): 10 post "next definition" to the frame (not in a failed run),
// 11 clear the three stores, 12 and 14 raise and lower the busy-window count (never below 0),
// 13 1 while the count is not 0, 15 begin a run with the task record at `address`; 16/18/20
// copy the current task, definition and task-definition record to `address` (`length` bytes at
// most), 17/19 store them from there. Returns 0 but for code 13. Other codes do nothing.
std::uint8_t NextTask(std::uint8_t code, std::int32_t length = 0, void* address = nullptr);

// SetBatchResult(result, seconds): the import engine's report when it closes in a scheduled run:
// the run's current task-definition record takes `result` (1 no errors, 2 errors) and, for a
// run without errors, its duration, and is stored; then NextTask 10. Nothing in a failed run.
void SetBatchResult(std::uint8_t result, std::int32_t seconds);

// Goes on with the running task's next import definition (SemaFore 208, on event 1385): hands
// it to the frame with event 1377, skipping a definition that no longer exists; when none is
// left, stores the task's result and next run and posts event 1392. Nothing in a failed run or
// without a run.
void NextBatch();

// CleanUp(mode, length, address, seconds, result, step, database), see the design block above:
// 1 begin with the task record at `address`, 2 note `database`, 3 build and start the steps,
// 4 record `result` and `seconds` of `step` on `database` and choose the next step, 5 choose the
// next step, 6 end a failed run. Returns 0, a step code (modes 4 and 5) or 14 when the run's
// log has been written. Nothing (0) while Mem.DoTask is 0.
std::uint8_t CleanUp(std::uint8_t mode, std::int32_t length = 0, const void* address = nullptr,
                     std::int32_t seconds = 0, std::uint8_t result = 0, std::uint8_t step = 0,
                     std::uint32_t database = 0);

// Housekeeping step codes, and the result of a step that this program cannot run (its window is
// not part of it, or its database has gone): skipped, and logged so.
enum StepCode : std::uint8_t { kPurgeStep = 2, kIndexStep = 4, kCountStep = 5, kMergeStep = 6 };
constexpr std::uint8_t kStepNotAvailable = 3;
constexpr std::uint8_t kRunLogged = 14;  // CleanUp: the run has ended and its log is written

// The frame event that starts step `code` (1378, 1380, 1381, 1382), 1394 for kRunLogged, 0 for
// anything else: what a caller of CleanUp 4 posts for the code it got.
int StepEvent(std::uint8_t code);

// One housekeeping step of the run, in the order they run: by database, then merge, purge,
// count, word indexing.
struct TaskStep {
    std::uint32_t database = 0;
    std::uint8_t step = 0;
    std::uint8_t order = 0;
    std::uint8_t result = 0;  // 0 not yet run, 1 no errors, 2 errors, kStepNotAvailable
    std::int32_t seconds = 0;
};
// The run's steps and the copy of its task (96 bytes), as the task log reads them.
const std::vector<TaskStep>& RunSteps();
const std::uint8_t* RunTask();

// Why the run's current import definition could not run (a part of a run that shows no box
// says so here): its line in the task log carries `reason`. Kept until the run ends.
void NoteRunFailure(const std::string& reason);
// The reason noted for the definition `batchId` of the running task; empty when there is none.
std::string RunFailureReason(std::uint32_t batchId);

// The frame events of a run.
constexpr int kNextBatchEvent = 1385;
constexpr int kStartImportEvent = 1377;
constexpr int kHousekeepingEvent = 1392;
constexpr int kRunEndedEvent = 1394;

}  // namespace qv
