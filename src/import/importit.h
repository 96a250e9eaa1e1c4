// ImportIt: the engine of one import run, window IMPORTIT.
//
// The Import Wizard (or a scheduled run through it) claims the run, fills its choices and hands
// it over. The engine then works as a stage machine driven by its window's timer, one batch per
// tick: the reading phase stages every message of the chosen source files, the importing phase
// moves them into their databases. It registers as "ImportIt" in "ImportGroup", tells the
// wizard how it ended (user event 1313 for an error or a cancel, the close of the wizard's
// window for a normal end) and deletes the staging files when it closes.
//
// While Mem.DoTask is 2 (a scheduled run) no window is shown and no box asked; the result goes to
// the task's bookkeeping (SetBatchResult).
#pragma once

#include <memory>

namespace qv {

class ImportRun;

constexpr const char* kImportItName = "ImportIt";
constexpr const char* kImportWizardName = "ImportMeny";
// To the wizard: the run stopped on an error or was cancelled.
constexpr int kImportStoppedEvent = 1313;
// To the engine itself: the closing path (the Abort button posts it).
constexpr int kImportCloseEvent = 1280;

// Starts the engine on `run` (claimed, choices filled; NavCIS runs leave the version in
// GlobalRequest) and returns at once: the engine opens after the caller returns to the event
// loop. When "ImportIt" runs already it gets the restore event instead, the run is dropped and
// the result is false.
bool StartImportIt(std::unique_ptr<ImportRun> run);

}  // namespace qv
