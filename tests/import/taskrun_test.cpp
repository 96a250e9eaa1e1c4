// The run's bookkeeping: its stores and the busy-window count, and a run driven link by link as
// the frame and the engine drive it, over the task files.
#include "import/taskrun.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <array>
#include <filesystem>
#include <vector>

#include "core/guiinstall.h"
#include "import/taskfixture.h"
#include "import/tasklog.h"

namespace {

// Mode 12 raises the count, 14 lowers it, and 13 answers whether it is above zero, not the count
// itself: after two 12s it gives 1, and after one 14 it still gives 1. The count outlives the
// test, so the last 14 pairs off the last 12 and leaves zero for the next test.
TEST(NextTask, BusyWindowCountNeverFallsBelowZero) {
    EXPECT_EQ(qv::NextTask(13), 0);
    // Were this to leave -1 behind, the two 12s below would reach 1 instead of 2, and the 14 after
    // them would already bring the answer to 0 where 1 is expected.
    qv::NextTask(14);  // at start-up, with nothing open
    EXPECT_EQ(qv::NextTask(13), 0);
    qv::NextTask(12);
    qv::NextTask(12);
    EXPECT_EQ(qv::NextTask(13), 1);
    qv::NextTask(14);
    EXPECT_EQ(qv::NextTask(13), 1);
    qv::NextTask(14);
    // This is one 14 more than there are open windows. The 12 that follows must still count from
    // zero, or mode 13 would answer 0 for an open window.
    qv::NextTask(14);
    EXPECT_EQ(qv::NextTask(13), 0);
    qv::NextTask(12);
    EXPECT_EQ(qv::NextTask(13), 1);
    qv::NextTask(14);
}

TEST(NextTask, StoresKeepWhatTheyAreGivenUpToTheirSize) {
    // A store is a pair of modes, one that writes and one that reads back: 17 and 18 share a
    // record of 177 bytes, 19 and 20 one of 13.
    struct Case {
        int store, fetch;
        std::size_t size;
    } cases[] = {{17, 18, 177}, {19, 20, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        // Both buffers are larger than either record, so the length of 300 passed below cannot be
        // what limits the copy: the store has to cut it to its own size.
        std::array<std::uint8_t, 300> in{}, out{};
        // Starting at 1 keeps the first 177 bytes free of zeros, so a store that was merely empty
        // cannot pass for one that was filled.
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i + 1);
        qv::NextTask(c.store, 300, in.data());
        // The filler differs from the input byte at either boundary (14 at index 13, 178 at index
        // 177), so one byte copied too many would show.
        out.fill(0xEE);
        qv::NextTask(c.fetch, 300, out.data());
        for (std::size_t i = 0; i < c.size; ++i) ASSERT_EQ(out[i], in[i]) << i;
        EXPECT_EQ(out[c.size], 0xEE);  // never more than the record
        // Mode 11 empties the stores. The first output byte still holds 1 from the fetch before,
        // so the zero expected below proves that the second fetch really copied a cleared record.
        qv::NextTask(11);
        qv::NextTask(c.fetch, 300, out.data());
        EXPECT_EQ(out[0], 0);
    }
}

}  // namespace

namespace {

using qvtest::addDefinition;
using qvtest::addTask;
using qvtest::addTaskDefinition;
using qvtest::taskDefinition;
using qvtest::TimeResult;

// Tests that run several tasks count up from this id, so that every case has a task, links and
// results of its own.
constexpr std::uint32_t kTask = 7000;

// Puts the engine into a running state for each test. That state and the stores are global, so
// what a test leaves there would reach the next one unless TearDown resets both.
class TaskRun : public ::testing::Test {
protected:
    // With 0 here, CleanUp answers 0 in modes 1 to 6 and posts nothing, so the tests would have no
    // run to follow. Tests of a failed run change it to 6.
    void SetUp() override { qv::Mem.DoTask = 2; }
    void TearDown() override {
        qv::Mem.DoTask = 0;
        qv::NextTask(11);
    }
    // The events the frame has been sent since the last look.
    std::vector<int> sent() {
        // The events are posted, not delivered at once, so the queue has to be worked off before
        // the list is read. The swap then empties the frame's list, and the next call shows later
        // events only.
        QApplication::processEvents();
        std::vector<int> out;
        out.swap(frame.events);
        return out;
    }
    // Reads the definition that NextBatch put into the store of mode 18. The record is cleared
    // first, so an id left from an earlier read cannot be taken for the one handed over.
    std::uint32_t currentDefinition() {
        qv::BAT.file.clear();
        qv::NextTask(18, static_cast<std::int32_t>(qv::BAT.file.recordSize()),
                     qv::BAT.file.record());
        return qv::BAT.ID;
    }
    // Starts the run with the task's stored image, as mode 15 takes it. NextTask has one pointer
    // parameter for storing and fetching alike, which is why the const has to be cast away.
    void begin(const qvtest::TaskImage& task) {
        qv::NextTask(15, qv::kTaskRecordBytes, const_cast<std::uint8_t*>(task.data()));
    }
    static std::vector<std::string> log() { return qvtest::taskLogLines(); }

    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
    // Read once for the test, so the dates put into a task and those expected after the run start
    // from the same day.
    const std::int32_t today = qv::today();
};

TEST_F(TaskRun, TheBeginningResetsTheTasksResultsOnly) {
    const auto task = addTask({.id = kTask, .description = "Mail", .runNextDate = today});
    addTaskDefinition(kTask, 11, 1, 75);
    addTaskDefinition(kTask, 12, 2, 0);
    // The link shares its definition id with the first one. A reset that went by definition alone
    // would wipe its {1, 30} too.
    addTaskDefinition(kTask + 1, 11, 1, 30);  // the same definition in another task
    begin(task);
    EXPECT_EQ(taskDefinition(kTask, 11), (TimeResult{0, 0}));
    EXPECT_EQ(taskDefinition(kTask, 12), (TimeResult{0, 0}));
    EXPECT_EQ(taskDefinition(kTask + 1, 11), (TimeResult{1, 30}));
    EXPECT_EQ(sent(), std::vector<int>{qv::kNextBatchEvent});
    qvtest::TaskImage current{};
    // Mode 16 gives back the image that mode 15 stored, and the whole record has to match, not
    // just the id.
    qv::NextTask(16, qv::kTaskRecordBytes, current.data());
    EXPECT_EQ(current, task);
}

TEST_F(TaskRun, TwoDefinitionsRunInIdOrderAndTheRunEndsWithItsLog) {
    addDefinition(21, "First");
    addDefinition(22, "Second");
    const auto task = addTask({.id = kTask,
                               .description = "Both",
                               .runNextDate = today,
                               .runNextTime = 100,
                               .weekdays = {1, 2, 3, 4, 5, 6, 7}});
    addTaskDefinition(kTask, 22);  // added first, runs second
    addTaskDefinition(kTask, 21);
    begin(task);
    std::vector<int> events = sent();
    std::vector<std::uint32_t> handed;
    // Each round plays the frame and then the engine: NextBatch puts the next definition into the
    // store, SetBatchResult reports how it went, and both post the event that leads to the next
    // link.
    for (auto [result, seconds] : {std::pair{1, 75}, std::pair{2, 9}}) {
        qv::NextBatch();
        const std::vector<int> e = sent();
        events.insert(events.end(), e.begin(), e.end());
        handed.push_back(currentDefinition());
        qv::SetBatchResult(static_cast<std::uint8_t>(result), seconds);
        const std::vector<int> r = sent();
        events.insert(events.end(), r.begin(), r.end());
    }
    // With both definitions done, this call closes the task's record instead of handing out a
    // third: it posts the housekeeping event and writes result and dates, which are read back
    // below.
    qv::NextBatch();
    const std::vector<int> last = sent();
    events.insert(events.end(), last.begin(), last.end());
    // The chain link by link: the beginning posts 1385, NextBatch answers it with 1377, the result
    // brings the next 1385, and the same pair follows for the second definition. The last 1385
    // finds no definition left, so 1392 comes instead of 1377.
    EXPECT_EQ(events, (std::vector<int>{1385, 1377, 1385, 1377, 1385, 1392}));
    EXPECT_EQ(handed, (std::vector<std::uint32_t>{21, 22}));
    EXPECT_EQ(taskDefinition(kTask, 21), (TimeResult{1, 75}));
    // The 9 seconds reported with result 2 are not kept: a definition with errors stores 0 as its
    // time, and its log line below has no time either.
    EXPECT_EQ(taskDefinition(kTask, 22), (TimeResult{2, 0}));
    ASSERT_TRUE(qvtest::readTask(kTask));
    EXPECT_EQ(qv::TAS.RESULTCODE, 2);
    // All seven weekdays are set, so the next day that fits is tomorrow.
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, today + 1);
    EXPECT_EQ(qv::TAS.LASTRUNDATE, today);

    // No database received messages: no step; the log is written and the run ends.
    EXPECT_EQ(qv::CleanUp(3), qv::kRunLogged);
    EXPECT_EQ(sent(), std::vector<int>{qv::kRunEndedEvent});
    const std::vector<std::string> lines = log();
    // One empty line, the task's heading, the import heading with its two definitions, and the
    // cleanup heading, which is written even though no step ran.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].rfind("Both ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "Import procedures:");
    EXPECT_EQ(lines[3], " First Result: No errors Time: 75 s");
    EXPECT_EQ(lines[4], " Second Result: Errors reported");
    EXPECT_EQ(lines[5], "Cleanup procedures:");
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    // The run has left nothing behind: a late event finds nothing to do.
    qv::NextBatch();
    EXPECT_EQ(qv::CleanUp(3), 0);
    EXPECT_TRUE(sent().empty());
}

// The task's result is the worst of its definitions, not the last: {1, 2, 1} ends with a 1 and
// still gives 2.
TEST_F(TaskRun, TheTasksResultIsTwoWhenAnyDefinitionReportedErrors) {
    struct Case {
        std::vector<int> results;
        std::uint8_t task;
    } cases[] = {{{1, 2, 1}, 2}, {{1, 1}, 1}, {{2, 1}, 2}, {{2}, 2}};
    std::uint32_t id = kTask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.results.size());
        ++id;
        const auto task = addTask({.id = id, .description = "Results", .runNextDate = today});
        for (std::size_t i = 0; i < c.results.size(); ++i) {
            // Ids are made from the task's id, so no case meets another's definitions: task 7001
            // gets 70010, 70011 and 70012.
            addDefinition(static_cast<std::uint32_t>(id * 10 + i), "Definition");
            addTaskDefinition(id, static_cast<std::uint32_t>(id * 10 + i));
        }
        begin(task);
        for (int result : c.results) {
            qv::NextBatch();
            qv::SetBatchResult(static_cast<std::uint8_t>(result), 1);
        }
        // One call more than there are results. The task's own result is written when no
        // definition is left, so without it the record read below would not have it yet.
        qv::NextBatch();
        ASSERT_TRUE(qvtest::readTask(id));
        EXPECT_EQ(qv::TAS.RESULTCODE, c.task);
        // Ends the run and clears what it kept, so the next case begins like a first run. The
        // events are then dropped unread.
        qv::CleanUp(3);
        sent();
    }
}

TEST_F(TaskRun, ADefinitionThatNoLongerExistsIsPassedOver) {
    addDefinition(31, "Kept");
    addDefinition(33, "Also kept");
    const auto task = addTask({.id = kTask, .description = "Gap", .runNextDate = today});
    // 32 is linked to the task without having a definition record.
    for (std::uint32_t b : {31u, 32u, 33u}) addTaskDefinition(kTask, b);
    begin(task);
    std::vector<std::uint32_t> handed;
    // Two rounds are enough for three links: the second NextBatch skips 32 by itself and hands
    // over 33, without an event or a result for the gap.
    for (int i = 0; i < 2; ++i) {
        qv::NextBatch();
        handed.push_back(currentDefinition());
        qv::SetBatchResult(1, 4);
    }
    sent();
    qv::NextBatch();
    EXPECT_EQ(sent(), std::vector<int>{qv::kHousekeepingEvent});
    EXPECT_EQ(handed, (std::vector<std::uint32_t>{31, 33}));
    EXPECT_EQ(taskDefinition(kTask, 32), (TimeResult{0, 0}));
    qv::CleanUp(3);
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], " Kept Result: No errors Time: 4 s");
    // The link left out is still logged. Its stored result is 0, which reads as not run, and with
    // no record to take a name from there is nothing between the two leading spaces.
    EXPECT_EQ(lines[4], "  Result: Batch not run");
    EXPECT_EQ(lines[5], " Also kept Result: No errors Time: 4 s");
}

TEST_F(TaskRun, TheEndKeepsWhatTheUserChangedInTheTaskMeanwhile) {
    addDefinition(41, "Only");
    const auto task = addTask({.id = kTask,
                               .description = "Weekly",
                               .runNextDate = today,
                               .runNextTime = 100,
                               .weekdays = {1, 2, 3, 4, 5, 6, 7}});
    addTaskDefinition(kTask, 41);
    begin(task);
    qv::NextBatch();
    // The change comes after the run took its image of the task. Writing that image back at the
    // end would undo it, so the end has to read the stored record again and set the run's own
    // fields in it.
    qvtest::editTask(kTask, [] {
        qv::TAS.DESCRIPTION = "Weekly, renamed";
        qv::TAS.DOINDEX = 1;
        qv::TAS.ACTIVE = 0;
    });
    qv::SetBatchResult(1, 2);
    qv::NextBatch();
    ASSERT_TRUE(qvtest::readTask(kTask));
    EXPECT_EQ(qv::TAS.DESCRIPTION.str(), "Weekly, renamed");
    EXPECT_EQ(qv::TAS.DOINDEX, 1);
    EXPECT_EQ(qv::TAS.ACTIVE, 0);
    EXPECT_EQ(qv::TAS.RESULTCODE, 1);
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, today + 1);
}

TEST_F(TaskRun, AScheduleTheUserGaveTheTaskWhileItRanStands) {
    addDefinition(42, "Only");
    const std::int32_t nine = qv::makeTime(9, 0, 0), noon = qv::makeTime(12, 0, 0);
    // Each task starts with its next run today at 100 and no run-now stamp; the case then gives
    // the values edited in while it runs. A changed next run stays as it is. One still at today
    // and 100 is treated as used: a weekly task moves to tomorrow, a task without repeat gets 0
    // and 0.
    struct Case {
        const char* what;
        bool weekly;
        std::int32_t nowDate, nowTime, nextDate, nextTime;  // as the user sets them
        std::int32_t storedNext, storedTime;
    } cases[] = {
        {"a later next run", true, 0, 0, today + 5, nine, today + 5, nine},
        // The next run the user left alone moves on by the repeat.
        {"run now once more", true, today, noon, today, 100, today + 1, 100},
        // A task without repeat would end with its run; the user's new run keeps it on.
        {"a next run for a task without repeat", false, 0, 0, today + 2, nine, today + 2, nine},
        {"run now once more, without repeat", false, today, noon, today, 100, 0, 0},
    };
    std::uint32_t id = kTask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        const auto task =
            c.weekly
                ? addTask({.id = id,
                           .description = "Weekly",
                           .runNextDate = today,
                           .runNextTime = 100,
                           .weekdays = {1, 2, 3, 4, 5, 6, 7}})
                : addTask(
                      {.id = id, .description = "Once", .runNextDate = today, .runNextTime = 100});
        addTaskDefinition(id, 42);
        begin(task);
        qv::NextBatch();
        qvtest::editTask(id, [&c] {
            qv::TAS.RUNNOWDATE = c.nowDate;
            qv::TAS.RUNNOWTIME = c.nowTime;
            qv::TAS.RUNNEXTDATE = c.nextDate;
            qv::TAS.RUNNEXTTIME = c.nextTime;
        });
        qv::SetBatchResult(1, 2);
        qv::NextBatch();
        ASSERT_TRUE(qvtest::readTask(id));
        // This run began from the schedule, not from a stamp, so a stamp set meanwhile asks for a
        // further run and must survive the end of this one.
        EXPECT_EQ(qv::TAS.RUNNOWDATE, c.nowDate);
        EXPECT_EQ(qv::TAS.RUNNOWTIME, c.nowTime);
        EXPECT_EQ(qv::TAS.RUNNEXTDATE, c.storedNext);
        EXPECT_EQ(qv::TAS.RUNNEXTTIME, c.storedTime);
        EXPECT_EQ(qv::TAS.LASTRUNDATE, today);
        // In the last case the next run is cleared, and the stamp alone keeps the task active.
        EXPECT_EQ(qv::TAS.ACTIVE, 1);
        qv::CleanUp(3);
        sent();
    }
}

TEST_F(TaskRun, ARunNowRunUsesUpItsStampAndKeepsItsSchedule) {
    addDefinition(51, "Only");
    // Both tasks repeat on every weekday, yet a run started by its stamp does not advance the next
    // run: today + 3 stays today + 3. Where there is no next run, the used stamp leaves nothing to
    // wait for, and the task becomes inactive.
    struct Case {
        const char* what;
        std::int32_t nextDate;
        std::uint8_t active;
    } cases[] = {{"without a next run", 0, 0}, {"with a next run", today + 3, 1}};
    std::uint32_t id = kTask;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        const auto task = addTask({.id = id,
                                   .description = "Now",
                                   .runNowDate = today,
                                   .runNowTime = 500,
                                   .runNextDate = c.nextDate,
                                   .runNextTime = 900,
                                   .weekdays = {1, 2, 3, 4, 5, 6, 7}});
        addTaskDefinition(id, 51);
        begin(task);
        qv::NextBatch();
        qv::SetBatchResult(1, 2);
        qv::NextBatch();
        ASSERT_TRUE(qvtest::readTask(id));
        EXPECT_EQ(qv::TAS.RUNNOWDATE, 0);
        EXPECT_EQ(qv::TAS.RUNNOWTIME, 0);
        EXPECT_EQ(qv::TAS.RUNNEXTDATE, c.nextDate);
        // The 900 is given in both cases, but without a date it is cleared along with the stamp.
        EXPECT_EQ(qv::TAS.RUNNEXTTIME, c.nextDate == 0 ? 0 : 900);
        EXPECT_EQ(qv::TAS.ACTIVE, c.active);
        EXPECT_EQ(qv::TAS.LASTRUNDATE, today);
        qv::CleanUp(3);
        sent();
    }
}

// The housekeeping steps of the databases that received messages, in their order.
TEST_F(TaskRun, TheStepsRunPerDatabaseInTheirOrder) {
    qvtest::addForumRecord("Low", 10, 10);
    qvtest::addForumRecord("High", 20, 20);
    qv::OP_CLOSE(qv::kOpen, 2);
    // The record is read before the change because put writes it whole. Database 10 keeps its own
    // setting, which is why the indexing case below yields a step for 20 alone.
    qv::FOR.ID = 20;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    qv::FOR.INDEXTYPE = 1;  // indexed automatically
    ASSERT_TRUE(qv::Forums.put());
    qv::OP_CLOSE(qv::kClose, 2);
    using Step = std::pair<std::uint32_t, int>;
    // The databases are noted as messages arrive, while the steps come out sorted and without
    // repeats: {20, 10, 20} gives merge (6) and purge (2) for 10, then the same for 20. A purge
    // makes the count (5) unnecessary. For 99, which has no record, merge and purge are still
    // planned but no indexing (4).
    struct Case {
        const char* what;
        qvtest::TaskFields task;
        std::vector<std::uint32_t> noted;
        std::vector<Step> steps;
    } cases[] = {
        {"merge and purge on two databases",
         {.description = "Steps", .dupElim = 1, .purge = 1},
         {20, 10, 20},
         {{10, 6}, {10, 2}, {20, 6}, {20, 2}}},
        {"purge and count: only the purge",
         {.description = "Steps", .purge = 1, .count = 1},
         {10},
         {{10, 2}}},
        {"count", {.description = "Steps", .count = 1}, {10}, {{10, 5}}},
        {"word indexing only where it is automatic",
         {.description = "Steps", .index = 1},
         {10, 20},
         {{20, 4}}},
        {"everything on a database that has gone",
         {.description = "Steps", .dupElim = 1, .purge = 1, .index = 1},
         {99},
         {{99, 6}, {99, 2}}},
    };
    std::uint32_t id = kTask;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.task.id = ++id;
        const auto task = addTask(c.task);
        // Mode 1 takes over the task, whose fields decide the kinds of step, and mode 2 notes one
        // database per call. Both have to come before mode 3, which makes the list of steps from
        // them.
        qv::CleanUp(1, qv::kTaskRecordBytes, task.data());
        for (std::uint32_t db : c.noted) qv::CleanUp(2, 0, nullptr, 0, 0, 0, db);
        std::vector<Step> run;
        // Mode 3 answers 0 when there are steps to do and posts the event of the first one;
        // kRunLogged is its answer when there are none.
        EXPECT_EQ(qv::CleanUp(3), 0);
        std::vector<int> events = sent();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(qv::CleanUp(3), 0);  // a second 1392 builds nothing again
        EXPECT_TRUE(sent().empty());
        std::uint8_t code = 0;
        do {
            // A step travels in the same store as a definition: TYPE holds the kind of step and
            // DATABASE the database it is for.
            qv::NextTask(18, static_cast<std::int32_t>(qv::BAT.file.recordSize()),
                         qv::BAT.file.record());
            const std::uint8_t step = static_cast<std::uint8_t>(qv::BAT.TYPE.get());
            const std::uint32_t db = qv::BAT.DATABASE;
            run.push_back({db, step});
            // Reports the current step as done in 3 seconds with result 1. The answer is the code
            // of the next step, or kRunLogged after the last.
            code = qv::CleanUp(4, 0, nullptr, 3, 1, step, db);
            events.push_back(qv::StepEvent(code));
        } while (code != qv::kRunLogged && run.size() < 10);
        EXPECT_EQ(run, c.steps);
        std::vector<int> expected;
        for (const Step& s : c.steps)
            expected.push_back(s.second == 6   ? 1382
                               : s.second == 2 ? 1378
                               : s.second == 5 ? 1381
                                               : 1380);
        expected.push_back(qv::kRunEndedEvent);
        EXPECT_EQ(events, expected);
        EXPECT_TRUE(sent().empty());  // mode 4 leaves the posting to its caller
    }
}

TEST_F(TaskRun, NothingHappensOutsideARun) {
    const auto task = addTask({.id = kTask, .description = "Idle"});
    // Undoes what SetUp did: the task exists and its image is valid, so the state alone makes the
    // calls do nothing.
    qv::Mem.DoTask = 0;
    for (std::uint8_t mode : {1, 2, 3, 4, 5, 6})
        EXPECT_EQ(qv::CleanUp(mode, qv::kTaskRecordBytes, task.data(), 1, 1, 2, 10), 0) << +mode;
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(std::filesystem::exists(qv::TaskLogPath()));
}

TEST_F(TaskRun, AFailedRunStopsLogsTheFailingDefinitionAndDeactivatesTheTask) {
    for (std::uint32_t b : {61u, 62u, 63u}) addDefinition(b, "Def" + std::to_string(b));
    const auto task = addTask({.id = kTask,
                               .description = "Failing",
                               .runNowDate = today,
                               .runNowTime = 300,
                               .runNextDate = today + 1,
                               .weekdays = {1, 2, 3, 4, 5, 6, 7}});
    for (std::uint32_t b : {61u, 62u, 63u}) addTaskDefinition(kTask, b);
    begin(task);
    qv::NextBatch();
    sent();
    // The first import fails: the engine reports nothing more, the wizard posts 1393.
    qv::Mem.DoTask = 6;
    // The result comes too late: with the state at 6 it is neither stored nor answered with an
    // event. The definition therefore counts as failed below, although 1 was reported.
    qv::SetBatchResult(1, 5);
    qv::NextTask(10);
    qv::NextBatch();
    EXPECT_TRUE(sent().empty());
    // Mode 6 closes a failed run: it logs the definition that was under way with errors, those
    // after it as not run, and ends the run without housekeeping.
    EXPECT_EQ(qv::CleanUp(6), qv::kRunLogged);
    EXPECT_EQ(sent(), std::vector<int>{qv::kRunEndedEvent});
    const std::vector<std::string> lines = log();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], " Def61 Result: Errors reported");
    EXPECT_EQ(lines[4], " Def62 Result: Batch not run");
    EXPECT_EQ(lines[5], " Def63 Result: Batch not run");
    ASSERT_TRUE(qvtest::readTask(kTask));
    // The task has a next run tomorrow and repeats daily, but after a failure it stays off until
    // it is activated again. Its stamp is used up as well, so it does not ask for the same run
    // once more.
    EXPECT_EQ(qv::TAS.ACTIVE, 0);
    EXPECT_EQ(qv::TAS.RUNNOWDATE, 0);
    EXPECT_EQ(qv::TAS.RUNNOWTIME, 0);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

TEST_F(TaskRun, AFailedStepIsLoggedWithErrors) {
    qvtest::addForumRecord("Mail", 10, 10);
    const auto task = addTask({.id = kTask, .description = "Step fails", .dupElim = 1, .purge = 1});
    qv::CleanUp(1, qv::kTaskRecordBytes, task.data());
    qv::CleanUp(2, 0, nullptr, 0, 0, 0, 10);
    qv::CleanUp(3);
    // The answer 2 is the code of the purge, which is now the step under way and therefore the one
    // that mode 6 reports as failed.
    EXPECT_EQ(qv::CleanUp(4, 0, nullptr, 8, 1, 6, 10), 2);  // the merge is done: the purge
    qv::Mem.DoTask = 6;                                     // which fails
    EXPECT_EQ(qv::CleanUp(6), qv::kRunLogged);
    const std::vector<std::string> lines = log();
    // The task has no definitions, so the cleanup heading follows directly on the import heading.
    // The finished merge keeps its 8 seconds; the failed purge is logged without a time.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "Cleanup procedures:");
    EXPECT_EQ(lines[4], " Mail/Merging Duplicates Result: No errors Time: 8 s");
    EXPECT_EQ(lines[5], " Mail/Purging Messages Result: Errors reported");
}

}  // namespace
