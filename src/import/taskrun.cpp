// The bookkeeping of a task run (see the design block in taskrun.h).
#include "import/taskrun.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>

#include "core/busywindows.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/tasklog.h"
#include "import/taskmonitor.h"
#include "runtime/datetime.h"
#include "runtime/threads.h"

namespace qv {
namespace {

// The record images as the run hands them on: task, import definition, task definition.
constexpr std::size_t kTaskBytes = kTaskRecordBytes;
constexpr std::size_t kBatchBytes = 177;
constexpr std::size_t kTimeBytes = 13;
constexpr int kResetLockSeconds = 5;

struct RunStores {
    std::array<std::uint8_t, kTaskBytes> task{};
    std::array<std::uint8_t, kBatchBytes> batch{};
    std::array<std::uint8_t, kTimeBytes> time{};
};

RunStores& stores() {
    static RunStores s;
    return s;
}

// What CleanUp keeps for the run: its task, the databases that received messages, the steps.
struct CleanUpMemory {
    std::array<std::uint8_t, kTaskBytes> task{};
    std::set<std::uint32_t> affected;
    std::vector<TaskStep> steps;
    std::array<std::uint8_t, kBatchBytes> stepRecord{};
    bool started = false;           // the steps have been built once for this run
    std::uint32_t failedBatch = 0;  // the definition that could not run, and why
    std::string failure;
};

CleanUpMemory& memory() {
    static CleanUpMemory m;
    return m;
}

template <std::size_t N>
void storeFrom(std::array<std::uint8_t, N>& store, std::int32_t length, const void* address) {
    store.fill(0);
    if (address == nullptr || length <= 0) return;
    std::memcpy(store.data(), address, std::min<std::size_t>(N, static_cast<std::size_t>(length)));
}

template <std::size_t N>
void copyTo(const std::array<std::uint8_t, N>& store, std::int32_t length, void* address) {
    if (address == nullptr || length <= 0) return;
    std::memcpy(address, store.data(), std::min<std::size_t>(N, static_cast<std::size_t>(length)));
}

std::uint32_t taskIdOf(const std::array<std::uint8_t, kTaskBytes>& task) {
    std::uint32_t id = 0;
    std::memcpy(&id, task.data() + (TAS.ID.data() - TAS.file.record()), sizeof id);
    return id;
}

// Puts the first task-definition record of `task` into the TIM buffer ready for next().
bool setToTask(std::uint32_t task) {
    TIM.file.clear();
    TIM.TASKID = task;
    TIM.BATCHID = 0;
    return TIM.file.setFrom(TIM.TASKKEY);
}

// Step order and frame event of each step code.
struct StepKind {
    std::uint8_t step, order;
    int event;
};
constexpr StepKind kStepKinds[] = {
    {kMergeStep, 1, 1382}, {kPurgeStep, 2, 1378}, {kCountStep, 3, 1381}, {kIndexStep, 4, 1380}};

std::uint8_t orderOf(std::uint8_t step) {
    for (const StepKind& k : kStepKinds)
        if (k.step == step) return k.order;
    return 0;
}

// Resets the results of the task's definitions for the run that begins, under a file lock.
void resetResults(std::uint32_t task) {
    OP_CLOSE(kOpen, 35);
    const bool locked = TIM.file.lock(kResetLockSeconds);
    TIM.file.stream();
    if (setToTask(task)) {
        while (TIM.file.next() && TIM.TASKID == task) {
            TIM.RESULTCODE = 0;
            TIM.EVENTTIME = 0;
            UppDat(TIM.file, kOpChange, kReport);
        }
    }
    TIM.file.flush();
    if (locked) TIM.file.unlock();
    OP_CLOSE(kClose, 35);
}

// The end of the import phase: the stored task takes its result and moves on to its next run.
void TaskDone(std::array<std::uint8_t, kTaskBytes>& copy) {
    const std::array<std::uint8_t, kTaskBytes> before = copy;
    TAS.file.clear();
    std::memcpy(TAS.file.record(), copy.data(), copy.size());
    if (TAS.RUNNOWDATE != 0 && TAS.RUNNOWTIME != 0) {
        // A run-now run: its stamp is used up; a scheduled next run stays as it was.
        if (TAS.RUNNEXTDATE == 0) {
            TAS.RUNNEXTTIME = 0;
            TAS.ACTIVE = 0;
        }
        TAS.RUNNOWDATE = 0;
        TAS.RUNNOWTIME = 0;
        TAS.LASTRUNDATE = today();
        TAS.LASTRUNTIME = clock();
        std::memcpy(copy.data(), TAS.file.record(), copy.size());
        StoreTaskRunFields(before.data(), copy.data());
        return;
    }
    ScheduleNext(kTaskRecordBytes, copy.data());
}

void TaskEnd() {
    NextTask(11);
    post(kFrameThread, kHousekeepingEvent);
}

// The step record of `step` on `database`: an import-definition image with only its type and
// database filled. The shared BAT buffer is left as it was.
std::array<std::uint8_t, kBatchBytes> stepImage(std::uint8_t step, std::uint32_t database) {
    std::array<std::uint8_t, kBatchBytes> saved{}, image{};
    std::memcpy(saved.data(), BAT.file.record(), saved.size());
    BAT.file.clear();
    BAT.TYPE = step;
    BAT.DATABASE = database;
    std::memcpy(image.data(), BAT.file.record(), image.size());
    std::memcpy(BAT.file.record(), saved.data(), saved.size());
    return image;
}

// Writes the log and clears everything the run kept.
void endRun() {
    WriteTaskLog(today(), clock());
    CleanUpMemory& m = memory();
    m.task.fill(0);
    m.stepRecord.fill(0);
    m.affected.clear();
    m.steps.clear();
    m.failedBatch = 0;
    m.failure.clear();
    NextTask(11);
}

// The first step not run yet becomes the current one: 0 when none is left (the run has then
// ended), else its code.
std::uint8_t chooseNextStep() {
    CleanUpMemory& m = memory();
    for (const TaskStep& s : m.steps) {
        if (s.result != 0) continue;
        m.stepRecord = stepImage(s.step, s.database);
        NextTask(17, static_cast<std::int32_t>(kBatchBytes), m.stepRecord.data());
        return s.step;
    }
    endRun();
    return 0;
}

void buildSteps() {
    CleanUpMemory& m = memory();
    TAS.file.clear();
    std::memcpy(TAS.file.record(), m.task.data(), m.task.size());
    const bool merge = TAS.DODUPELIM != 0, purge = TAS.DOPURGE != 0;
    const bool count = TAS.DOCOUNT != 0 && !purge, index = TAS.DOINDEX != 0;
    if (m.affected.empty()) return;
    OP_CLOSE(kOpen, 2);
    for (std::uint32_t database : m.affected) {
        FOR.file.clear();
        FOR.ID = database;
        if (!Forums.get(FOR.ForumKey)) FOR.file.clear();
        const bool indexed = FOR.INDEXTYPE != 0;
        for (const StepKind& k : kStepKinds) {
            const bool wanted = k.step == kMergeStep   ? merge
                                : k.step == kPurgeStep ? purge
                                : k.step == kCountStep ? count
                                                       : index && indexed;
            if (wanted) m.steps.push_back(TaskStep{database, k.step, k.order, 0, 0});
        }
    }
    OP_CLOSE(kClose, 2);
    m.affected.clear();
}

// A failed run: the part that failed is recorded as having errors, so that the log does not
// show it as never run. In the import phase that is the current definition, afterwards the
// current step.
void recordFailure() {
    CleanUpMemory& m = memory();
    if (m.started) {
        std::array<std::uint8_t, kBatchBytes> saved{};
        std::memcpy(saved.data(), BAT.file.record(), saved.size());
        std::memcpy(BAT.file.record(), m.stepRecord.data(), m.stepRecord.size());
        const std::uint8_t step = static_cast<std::uint8_t>(BAT.TYPE.get());
        const std::uint32_t database = BAT.DATABASE;
        std::memcpy(BAT.file.record(), saved.data(), saved.size());
        for (TaskStep& s : m.steps)
            if (s.database == database && s.step == step && s.result == 0) s.result = 2;
        return;
    }
    TIM.file.clear();
    NextTask(20, static_cast<std::int32_t>(TIM.file.recordSize()), TIM.file.record());
    if (TIM.TASKID == 0) return;  // no definition had been handed on
    OP_CLOSE(kOpen, 35);
    if (HoldRec(TIM.file, TIM.TASKKEY, 1, 1)) {
        TIM.RESULTCODE = 2;
        TIM.EVENTTIME = 0;
        UppDat(TIM.file, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 35);
}

}  // namespace

std::uint8_t NextTask(std::uint8_t code, std::int32_t length, void* address) {
    RunStores& s = stores();
    switch (code) {
        case 10:
            if (Mem.DoTask != 6) post(kFrameThread, kNextBatchEvent);
            break;
        case 11:
            s.task.fill(0);
            s.batch.fill(0);
            s.time.fill(0);
            break;
        case 12:
            BusyWindowOpened();
            break;
        case 13:
            return BusyWindowsOpen() ? 1 : 0;
        case 14:
            BusyWindowClosed();
            break;
        case 15:
            storeFrom(s.task, length, address);
            resetResults(taskIdOf(s.task));
            CleanUp(1, static_cast<std::int32_t>(kTaskBytes), s.task.data());
            post(kFrameThread, kNextBatchEvent);
            break;
        case 16:
            copyTo(s.task, length, address);
            break;
        case 17:
            storeFrom(s.batch, length, address);
            break;
        case 18:
            copyTo(s.batch, length, address);
            break;
        case 19:
            storeFrom(s.time, length, address);
            break;
        case 20:
            copyTo(s.time, length, address);
            break;
        default:
            break;
    }
    return 0;
}

void SetBatchResult(std::uint8_t result, std::int32_t seconds) {
    if (Mem.DoTask == 6) return;
    NextTask(20, static_cast<std::int32_t>(TIM.file.recordSize()), TIM.file.record());
    const std::string image(reinterpret_cast<const char*>(TIM.file.record()),
                            TIM.file.recordSize());
    OP_CLOSE(kOpen, 35);
    // The stored record is fetched under a hold and takes the run's copy with its result.
    if (HoldRec(TIM.file, TIM.TASKKEY, 1, 5)) {
        std::memcpy(TIM.file.record(), image.data(), image.size());
        TIM.RESULTCODE = result;
        TIM.EVENTTIME = result == 1 ? seconds : 0;
        UppDat(TIM.file, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 35);
    NextTask(10);
}

void NextBatch() {
    if (Mem.DoTask == 6) return;
    std::array<std::uint8_t, kTaskBytes> copy{};
    NextTask(16, static_cast<std::int32_t>(copy.size()), copy.data());
    const std::uint32_t task = taskIdOf(copy);
    if (task == 0) return;  // no run, or its import phase is over already
    OP_CLOSE(kOpen, 26, 34, 35);
    std::uint8_t summary = 0;
    bool handed = false;
    if (setToTask(task)) {
        while (!handed && TIM.file.next() && TIM.TASKID == task) {
            const std::uint8_t result = TIM.RESULTCODE;
            if (result != 0) {
                if (summary == 0 || result == 2) summary = result;
                continue;
            }
            BAT.file.clear();
            BAT.ID = TIM.BATCHID.get();
            // A definition removed without its task records is passed over: the others run.
            if (!BAT.file.get(BAT.IDKEY)) continue;
            NextTask(17, static_cast<std::int32_t>(BAT.file.recordSize()), BAT.file.record());
            NextTask(19, static_cast<std::int32_t>(TIM.file.recordSize()), TIM.file.record());
            post(kFrameThread, kStartImportEvent);
            handed = true;
        }
    }
    if (!handed) {
        TAS.file.clear();
        std::memcpy(TAS.file.record(), copy.data(), copy.size());
        TAS.RESULTCODE = summary;
        std::memcpy(copy.data(), TAS.file.record(), copy.size());
        TaskDone(copy);
        TaskEnd();
    }
    OP_CLOSE(kClose, 26, 34, 35);
}

std::uint8_t CleanUp(std::uint8_t mode, std::int32_t length, const void* address,
                     std::int32_t seconds, std::uint8_t result, std::uint8_t step,
                     std::uint32_t database) {
    if (Mem.DoTask == 0) return 0;
    CleanUpMemory& m = memory();
    switch (mode) {
        case 1:
            m.affected.clear();
            m.steps.clear();
            storeFrom(m.task, length, address);
            m.started = false;
            m.failedBatch = 0;
            m.failure.clear();
            return 0;
        case 2:
            m.affected.insert(database);
            return 0;
        case 3: {
            if (m.started) return 0;
            m.started = true;
            buildSteps();
            if (m.steps.empty()) {
                endRun();
                post(kFrameThread, kRunEndedEvent);
                return kRunLogged;
            }
            const std::uint8_t next = chooseNextStep();
            post(kFrameThread, StepEvent(next));
            return 0;
        }
        case 4: {
            const std::uint8_t order = orderOf(step);
            for (TaskStep& s : m.steps) {
                if (s.database == database && s.order == order && order != 0) {
                    s.result = result;
                    s.seconds = seconds;
                    break;
                }
            }
            const std::uint8_t next = chooseNextStep();
            return next != 0 ? next : kRunLogged;
        }
        case 5: {
            const std::uint8_t next = chooseNextStep();
            return next != 0 ? next : kRunLogged;
        }
        case 6:
            recordFailure();
            endRun();
            post(kFrameThread, kRunEndedEvent);
            return kRunLogged;
        default:
            return 0;
    }
}

int StepEvent(std::uint8_t code) {
    if (code == kRunLogged) return kRunEndedEvent;
    for (const StepKind& k : kStepKinds)
        if (k.step == code) return k.event;
    return 0;
}

const std::vector<TaskStep>& RunSteps() {
    return memory().steps;
}

const std::uint8_t* RunTask() {
    return memory().task.data();
}

void NoteRunFailure(const std::string& reason) {
    if (Mem.DoTask == 0) return;
    TIM.file.clear();
    NextTask(20, static_cast<std::int32_t>(TIM.file.recordSize()), TIM.file.record());
    CleanUpMemory& m = memory();
    m.failedBatch = TIM.BATCHID.get();
    m.failure = reason;
}

std::string RunFailureReason(std::uint32_t batchId) {
    const CleanUpMemory& m = memory();
    return batchId != 0 && batchId == m.failedBatch ? m.failure : std::string();
}

}  // namespace qv
