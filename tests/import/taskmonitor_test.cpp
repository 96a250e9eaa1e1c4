// When a task runs: the next run computed from each kind of repeat, the due test, what holds the
// monitor back, and the monitor and the due look over the task files.
#include "import/taskmonitor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <vector>

#include "core/guiinstall.h"
#include "import/taskfixture.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"

using qv::makeDate;
using qv::makeTime;
using qv::Moment;
using qvtest::at;

namespace {

// Weekdays count from 1 for Sunday, as in TaskFields. The array NextRunDate takes counts from 0,
// and so does qv::weekday, so both need a shift by one.
constexpr int kSun = 1, kMon = 2, kTue = 3, kWed = 4, kThu = 5, kFri = 6, kSat = 7;

// One repeat and the day it is computed from. The weekday list holds numbers 1 to 7, the month
// list up to five days in slot order, and next is 0 when there is no further run.
struct RepeatCase {
    const char* what;
    std::initializer_list<int> weekdays;
    std::initializer_list<int> monthDays;
    std::int32_t today;
    std::int32_t next;
};

// 1 January 2024 is a Monday; 2024 is a leap year, 2023 is not.
const RepeatCase kRepeats[] = {
    {"Mon+Thu run on a Monday", {kMon, kThu}, {}, makeDate(1, 1, 2024), makeDate(1, 4, 2024)},
    {"Mon+Thu run on a Thursday", {kMon, kThu}, {}, makeDate(1, 4, 2024), makeDate(1, 8, 2024)},
    {"Mon+Thu run late on a Tuesday", {kMon, kThu}, {}, makeDate(1, 2, 2024), makeDate(1, 4, 2024)},
    {"Wednesday only, run on a Wednesday", {kWed}, {}, makeDate(1, 3, 2024), makeDate(1, 10, 2024)},
    {"Saturday, from the last Sunday of the year",
     {kSat},
     {},
     makeDate(12, 31, 2023),
     makeDate(1, 6, 2024)},
    {"Sunday, from a Saturday", {kSun}, {}, makeDate(3, 2, 2024), makeDate(3, 3, 2024)},
    {"Friday, from the leap day", {kFri}, {}, makeDate(2, 29, 2024), makeDate(3, 1, 2024)},
    {"Tuesday, on the day before the leap day",
     {kTue},
     {},
     makeDate(2, 28, 2024),
     makeDate(3, 5, 2024)},
    {"every day",
     {kSun, kMon, kTue, kWed, kThu, kFri, kSat},
     {},
     makeDate(6, 30, 2024),
     makeDate(7, 1, 2024)},
    {"weekdays win over days of the month",
     {kMon},
     {5},
     makeDate(1, 1, 2024),
     makeDate(1, 8, 2024)},
    {"days 5 and 20, run on the 10th", {}, {5, 20}, makeDate(1, 10, 2024), makeDate(1, 20, 2024)},
    {"days 5 and 20, run on the 20th", {}, {5, 20}, makeDate(1, 20, 2024), makeDate(2, 5, 2024)},
    {"days 5 and 20, run on 25 December",
     {},
     {5, 20},
     makeDate(12, 25, 2024),
     makeDate(1, 5, 2025)},
    {"day 31 from 10 April runs on into May",
     {},
     {31},
     makeDate(4, 10, 2024),
     makeDate(5, 1, 2024)},
    {"day 30 in a leap February runs on into March",
     {},
     {30},
     makeDate(2, 10, 2024),
     makeDate(3, 1, 2024)},
    {"day 29 in a February of 28 days", {}, {29}, makeDate(2, 10, 2023), makeDate(3, 1, 2023)},
    {"day 29 in a leap February", {}, {29}, makeDate(2, 10, 2024), makeDate(2, 29, 2024)},
    {"day 31 from 31 January: February 31 is 2 March",
     {},
     {31},
     makeDate(1, 31, 2024),
     makeDate(3, 2, 2024)},
    {"slots in any order", {}, {20, 0, 5}, makeDate(1, 6, 2024), makeDate(1, 20, 2024)},
    {"a day given twice", {}, {15, 15}, makeDate(1, 15, 2024), makeDate(2, 15, 2024)},
    // A run that the program, closed over its due day, makes late counts from the day it runs.
    {"Monday, run late on the Wednesday after",
     {kMon},
     {},
     makeDate(1, 3, 2024),
     makeDate(1, 8, 2024)},
    {"day 5, run late on the 10th", {}, {5}, makeDate(1, 10, 2024), makeDate(2, 5, 2024)},
    {"no repeat", {}, {}, makeDate(1, 15, 2024), 0},
};

// The next run lies strictly after the given day: a Monday task run on Monday 1 January goes to
// the 8th. Weekdays, when given, decide alone. A month day that the month lacks runs over into the
// next one, so day 30 in February 2024, which has 29 days, becomes 1 March.
TEST(NextRunDate, FollowsTheWeeklyOrMonthlyRepeat) {
    for (const RepeatCase& c : kRepeats) {
        SCOPED_TRACE(c.what);
        // Both arrays start cleared, since 0 means a day not chosen or an unused slot. Sunday goes
        // to index 0, hence the d - 1 below.
        std::array<std::uint8_t, 7> days{};
        std::array<std::uint8_t, 5> monthDays{};
        for (int d : c.weekdays) days[static_cast<std::size_t>(d - 1)] = 1;
        // The days fill the slots in the order given, zeros included, so {20, 0, 5} leaves a gap
        // in the middle that the search must pass over. More than five would write past the array.
        std::size_t slot = 0;
        for (int d : c.monthDays) monthDays[slot++] = static_cast<std::uint8_t>(d);
        EXPECT_EQ(qv::NextRunDate(days, monthDays, c.today), c.next);
    }
}

// A run-now stamp of today or yesterday that has a time makes the task due, whatever its next run
// says. A stamp of today without a time makes it not due even though the next run has passed. A
// stamp two days old is ignored, and the next run decides.
TEST(TaskIsDue, RunNowStampOrNextRunMoment) {
    // A fixed moment stands in for the clock, so the cases one second either side of 10:00 give
    // the same answer on any day.
    const Moment now = at(3, 10, 2024, 10, 0);
    // Dates are day numbers, so adding or subtracting 1 moves by a day.
    const std::int32_t today = now.date, yesterday = today - 1;
    const std::int32_t ten = makeTime(10, 0, 0);
    struct Case {
        const char* what;
        std::int32_t nowDate, nowTime, nextDate, nextTime;
        bool due;
    } cases[] = {
        {"stamp of today", today, makeTime(9, 0, 0), today + 5, ten, true},
        {"stamp of yesterday", yesterday, makeTime(23, 0, 0), 0, 0, true},
        {"stamp of today without a time, next run passed", today, 0, yesterday, ten, false},
        {"stamp of two days ago, next run tomorrow", today - 2, ten, today + 1, ten, false},
        {"stamp of two days ago, next run passed", today - 2, ten, yesterday, ten, true},
        {"closed over the due time yesterday", 0, 0, yesterday, makeTime(23, 0, 0), true},
        {"closed for a week", 0, 0, today - 7, makeTime(8, 0, 0), true},
        {"due earlier today", 0, 0, today, makeTime(9, 59, 59), true},
        {"due at this very moment", 0, 0, today, ten, true},
        {"due a second later today", 0, 0, today, makeTime(10, 0, 1), false},
        {"due tomorrow", 0, 0, today + 1, makeTime(1, 0, 0), false},
        {"no next run and no stamp", 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit itself counts as due: a next run at 10:00:00 is due at 10:00:00, one at
        // 10:00:01 is not. A record with no dates is due too, because a zero moment lies in the
        // past; that is why ScheduleNext must switch off a task that has no further run.
        EXPECT_EQ(qv::TaskIsDue(c.nowDate, c.nowTime, c.nextDate, c.nextTime, now), c.due);
    }
}

// Two separate brakes. A postponement holds until its date and time together are reached, so 07:00
// on the day after a 10:00 postponement is free. The restriction compares the time of day alone
// and holds strictly between start and end: 16:59:59 is held, 09:00 and 17:00 are not. A start
// later than the end restricts nothing.
TEST(MonitorHeldBack, PostponementAndRestrictionPeriod) {
    const std::int32_t day = makeDate(5, 6, 2024);
    // A zero moment means that no postponement was set. The moment {1, 1} is a cleared one: it
    // lies so far back that any current time is past it.
    const Moment none{0, 0}, cleared{1, 1}, tenToday{day, makeTime(10, 0, 0)};
    const std::int32_t nine = makeTime(9, 0, 0), five = makeTime(17, 0, 0);
    // Here ten is 22:00, ten at night, unlike tenToday above, which is 10:00 in the morning. With
    // six it forms a period that would cross midnight.
    const std::int32_t ten = makeTime(22, 0, 0), six = makeTime(6, 0, 0);
    struct Case {
        const char* what;
        Moment postponed;
        std::int32_t start, end;
        Moment now;
        bool held;
    } cases[] = {
        {"nothing set", none, 0, 0, Moment{day, makeTime(3, 0, 0)}, false},
        {"postponement cleared", cleared, 0, 0, Moment{day, makeTime(3, 0, 0)}, false},
        {"before the postponement", tenToday, 0, 0, Moment{day, makeTime(9, 59, 0)}, true},
        {"at the postponement", tenToday, 0, 0, tenToday, false},
        {"the next day before its time", tenToday, 0, 0, Moment{day + 1, makeTime(7, 0, 0)}, false},
        {"postponed past midnight, just before",
         {day + 1, makeTime(2, 0, 0)},
         0,
         0,
         Moment{day + 1, makeTime(1, 59, 0)},
         true},
        {"postponed past midnight, on the evening before",
         {day + 1, makeTime(2, 0, 0)},
         0,
         0,
         Moment{day, makeTime(23, 30, 0)},
         true},
        {"inside 09:00-17:00", none, nine, five, Moment{day, makeTime(10, 0, 0)}, true},
        {"just before its end", none, nine, five, Moment{day, makeTime(16, 59, 59)}, true},
        {"at its start", none, nine, five, Moment{day, nine}, false},
        {"at its end", none, nine, five, Moment{day, five}, false},
        {"before it", none, nine, five, Moment{day, makeTime(8, 0, 0)}, false},
        {"22:00-06:00 restricts nothing at night", none, ten, six, Moment{day, makeTime(23, 0, 0)},
         false},
        {"22:00-06:00 restricts nothing early", none, ten, six, Moment{day, makeTime(3, 0, 0)},
         false},
        {"an end without a start", none, 0, five, Moment{day, makeTime(10, 0, 0)}, false},
        {"start and end alike", none, nine, nine, Moment{day, nine + 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qv::MonitorHeldBack(c.postponed, c.start, c.end, c.now), c.held);
    }
}

// The sum has to move the date as well as the time: 22:30 plus 3 hours is 01:30 on the next day.
// Landing exactly on midnight, as 21:00 plus 3 does, already belongs to the next day.
TEST(MomentAfterHours, CarriesIntoTheNextDay) {
    const std::int32_t day = makeDate(5, 6, 2024);
    struct Case {
        Moment from;
        int hours;
        Moment to;
    } cases[] = {
        {{day, makeTime(8, 0, 0)}, 2, {day, makeTime(10, 0, 0)}},
        {{day, makeTime(23, 0, 0)}, 3, {day + 1, makeTime(2, 0, 0)}},
        {{day, makeTime(22, 30, 0)}, 3, {day + 1, makeTime(1, 30, 0)}},
        {{day, makeTime(21, 0, 0)}, 3, {day + 1, makeTime(0, 0, 0)}},
        {{day, makeTime(10, 15, 0)}, 24, {day + 1, makeTime(10, 15, 0)}},
    };
    for (const Case& c : cases) {
        const Moment m = qv::MomentAfterHours(c.from, c.hours);
        EXPECT_EQ(m.date, c.to.date) << c.hours;
        EXPECT_EQ(m.time, c.to.time) << c.hours;
    }
}

// Over the task files, with the real day and clock.
class TaskFiles : public ::testing::Test {
protected:
    // Undoes the postponement and the task state a test has set, so that the next test starts with
    // a monitor nothing holds back.
    void TearDown() override {
        qv::SetPostponement(Moment{});
        qv::Mem.DoTask = 0;
    }
    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
    // Read once for the fixture, so that the dates a test writes and those it expects rest on the
    // same day.
    const std::int32_t today = qv::today();
};

// Unpacks the image through the shared TAS buffer and leaves it there. Whatever TAS held is lost,
// and the caller can go on to read the task's other fields from it.
std::uint32_t taskOf(const qvtest::TaskImage& image) {
    qv::TAS.file.clear();
    std::memcpy(qv::TAS.file.record(), image.data(), image.size());
    return qv::TAS.ID;
}

// The search follows the order in which the tasks were added, not the ids or how long a task is
// overdue. It passes over a task that is inactive, has no definitions or is not yet due, so 600 is
// found before 500, although 500 has been due a day longer.
TEST_F(TaskFiles, TheFirstDueTaskInTheFilesOwnOrderIsFound) {
    // Added in this order; their ids do not follow it.
    qvtest::addTask({.id = 900, .description = "Inactive", .runNextDate = today - 1, .active = 0});
    qvtest::addTask({.id = 800, .description = "No definitions", .runNextDate = today - 1});
    qvtest::addTask({.id = 700, .description = "Tomorrow", .runNextDate = today + 1});
    qvtest::addTask({.id = 600, .description = "Second due", .runNextDate = today - 2});
    qvtest::addTask({.id = 500, .description = "Third due", .runNextDate = today - 3});
    // Task 800 is left out on purpose: it is active and overdue, so the missing definition is the
    // one thing that keeps it from being found.
    for (std::uint32_t task : {900u, 700u, 600u, 500u}) qvtest::addTaskDefinition(task, 1);
    qvtest::addTaskDefinition(1000, 2);  // a definition of a task that does not exist

    qvtest::TaskImage found{};
    // The filler makes it visible that the call really writes the image, both when a task is found
    // and when the image has to come back cleared.
    found.fill(0xEE);
    ASSERT_EQ(qv::FindDueTask(qv::kTaskRecordBytes, found.data()), 1);
    EXPECT_EQ(taskOf(found), 600u);
    // This reads the image that taskOf has just put into the TAS buffer, so it also shows that the
    // whole record was handed over and not merely its id.
    EXPECT_EQ(qv::TAS.DESCRIPTION.str(), "Second due");

    qvtest::editTask(600, [] { qv::TAS.ACTIVE = 0; });
    ASSERT_EQ(qv::FindDueTask(qv::kTaskRecordBytes, found.data()), 1);
    EXPECT_EQ(taskOf(found), 500u);

    // Now no task qualifies: 900 and 600 are inactive, 800 has no definition, and 700 and 500 lie
    // in the future.
    qvtest::editTask(500, [&] { qv::TAS.RUNNEXTDATE = today + 3; });
    found.fill(0xEE);
    EXPECT_EQ(qv::FindDueTask(qv::kTaskRecordBytes, found.data()), 0);
    EXPECT_EQ(found, qvtest::TaskImage{});  // cleared
    EXPECT_TRUE(rec.boxes.empty());
}

// Task 300 stays due through the whole table, so a case that is not offered must come from the
// brake it sets. An offer shows in two ways: DoTask becomes 1 and one kTaskDueEvent reaches the
// frame.
TEST_F(TaskFiles, TheMonitorOffersADueTaskOnlyWhenNothingHoldsItBack) {
    qvtest::addTask({.id = 300, .description = "Due", .runNextDate = today - 1});
    qvtest::addTaskDefinition(300, 1);
    qvtest::FrameEvents frame;
    struct Case {
        const char* what;
        std::uint8_t doTask;
        bool busy;
        std::int32_t deactivated;
        Moment postponed;
        std::int32_t restrictFrom, restrictTo;
        bool offered;
    } cases[] = {
        {"a task runs", 2, false, 0, {}, 0, 0, false},
        {"a task is offered already", 1, false, 0, {}, 0, 0, false},
        {"a busy window is open", 0, true, 0, {}, 0, 0, false},
        {"all tasks are deactivated", 0, false, 1, {}, 0, 0, false},
        {"postponed until tomorrow", 0, false, 0, {today + 1, 1}, 0, 0, false},
        {"restricted all day", 0, false, 0, {}, 1, qv::kTimeOneDay, false},
        {"restricted over midnight only", 0, false, 0, {}, qv::kTimeOneDay, 1, true},
        {"nothing holds it back", 0, false, 0, {1, 1}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv::Mem.DoTask = c.doTask;
        // Call 12 marks a busy window and call 14 below takes the mark away. They must stay paired
        // within a turn, or the cases that follow would be held back too.
        if (c.busy) qv::NextTask(12);
        // Konfig takes its value from a variable, so v is loaded anew before each call. Settings
        // 48, 46 and 47 are the deactivation and the start and end of the restriction. They are
        // written in every turn, zeros too, so that no case inherits them from the one before.
        std::int32_t v = c.deactivated;
        std::string t;
        qv::Konfig(7, 48, v, t);
        v = c.restrictFrom;
        qv::Konfig(7, 46, v, t);
        v = c.restrictTo;
        qv::Konfig(7, 47, v, t);
        qv::SetPostponement(c.postponed);
        frame.events.clear();
        qv::TaskMonitor();
        // Events that were posted are delivered here; looking at frame.events earlier could miss
        // the offer.
        QApplication::processEvents();
        if (c.busy) qv::NextTask(14);
        // Without an offer the monitor must leave DoTask as it was: a running task stays at 2 and
        // one already offered stays at 1, with no second event for it.
        EXPECT_EQ(qv::Mem.DoTask, c.offered ? 1 : c.doTask);
        EXPECT_EQ(frame.events,
                  c.offered ? std::vector<int>{qv::kTaskDueEvent} : std::vector<int>{});
        qv::Mem.DoTask = 0;
    }
}

// ScheduleNext gets the image taken when the run began, but the stored record may have changed
// since. It must move the schedule fields in the stored record and leave the rest, because writing
// the old image back would undo the user's changes.
TEST_F(TaskFiles, ScheduleNextMovesTheRunOnAndKeepsWhatTheUserChanged) {
    // A weekly task on every day: its next run is tomorrow, at the same time of day.
    const std::int32_t eight = makeTime(8, 0, 0);
    // The task carries both a run-now stamp and a next run of today, so the test can show that one
    // run uses up the stamp and moves the next run on.
    const qvtest::TaskImage copy =
        qvtest::addTask({.id = 400,
                         .description = "Daily",
                         .runNowDate = today,
                         .runNowTime = eight,
                         .runNextDate = today,
                         .runNextTime = eight,
                         .weekdays = {kSun, kMon, kTue, kWed, kThu, kFri, kSat}});
    // Meanwhile the user renames it and adds a purge in the task window.
    qvtest::editTask(400, [] {
        qv::TAS.DESCRIPTION = "Daily mail";
        qv::TAS.DOPURGE = 1;
    });
    // The clock is read before the call, which makes it the earliest time the run could have been
    // stamped with.
    const std::int32_t before = qv::clock();
    qv::ScheduleNext(qv::kTaskRecordBytes, copy.data());
    ASSERT_TRUE(qvtest::readTask(400));
    // With all seven weekdays chosen the next run is the following day, and the time of day is
    // kept from the run before.
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, today + 1);
    EXPECT_EQ(qv::TAS.RUNNEXTTIME, eight);
    EXPECT_EQ(qv::TAS.RUNNOWDATE, 0);
    EXPECT_EQ(qv::TAS.RUNNOWTIME, 0);
    EXPECT_EQ(qv::TAS.LASTRUNDATE, today);
    EXPECT_GE(qv::TAS.LASTRUNTIME, before);
    EXPECT_EQ(qv::TAS.ACTIVE, 1);
    EXPECT_EQ(qv::TAS.DESCRIPTION.str(), "Daily mail");
    EXPECT_EQ(qv::TAS.DOPURGE, 1);
}

// Shows both ways a task comes to be inactive after a run: it has no repeat left, or the user
// switched it off meanwhile.
TEST_F(TaskFiles, ATaskWithoutRepeatEndsAndOneSwitchedOffStaysOff) {
    const qvtest::TaskImage once = qvtest::addTask(
        {.id = 410, .description = "Once", .runNextDate = today, .runNextTime = 1000});
    qv::ScheduleNext(qv::kTaskRecordBytes, once.data());
    ASSERT_TRUE(qvtest::readTask(410));
    // NextRunDate gives 0 without a repeat, and the time is cleared with it. As TaskIsDue takes a
    // zero moment for due, ACTIVE has to become 0 or the task would run again.
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, 0);
    EXPECT_EQ(qv::TAS.RUNNEXTTIME, 0);
    EXPECT_EQ(qv::TAS.ACTIVE, 0);

    // Weekly on today's weekday: a week ahead; the user's deactivation while it ran stands.
    const int todays = qv::weekday(today) + 1;
    // qv::weekday counts from 0 and the repeat from 1, hence the 1 added above. The image is taken
    // while the task is still active.
    const qvtest::TaskImage weekly = qvtest::addTask({.id = 420,
                                                      .description = "Weekly",
                                                      .runNextDate = today,
                                                      .runNextTime = 1000,
                                                      .weekdays = {todays}});
    // From here the stored record says inactive and the image says active. ScheduleNext has to
    // respect the stored one.
    qvtest::editTask(420, [] { qv::TAS.ACTIVE = 0; });
    qv::ScheduleNext(qv::kTaskRecordBytes, weekly.data());
    ASSERT_TRUE(qvtest::readTask(420));
    // Today's own weekday does not count as the next run, so the date moves a full week. It moves
    // even for a task that is switched off, which leaves a sensible date should the user switch it
    // on again.
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, today + 7);
    EXPECT_EQ(qv::TAS.RUNNEXTTIME, 1000);
    EXPECT_EQ(qv::TAS.ACTIVE, 0);
}

}  // namespace
