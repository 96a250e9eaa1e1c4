// The task monitor and the schedule computation (see taskmonitor.h).
#include "import/taskmonitor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/threads.h"

namespace qv {
namespace {

constexpr std::int32_t kHourHundredths = 360'000;

Moment& postponement() {
    static Moment m;
    return m;
}

// Puts a task image into the TAS buffer (the caller's image may be shorter than the record).
void loadTask(const void* task, std::size_t length) {
    TAS.file.clear();
    std::memcpy(TAS.file.record(), task, std::min(length, TAS.file.recordSize()));
}

bool moreRecent(Moment a, Moment b) {
    return a.date != b.date ? a.date > b.date : a.time > b.time;
}

}  // namespace

Moment Postponement() {
    return postponement();
}

void SetPostponement(Moment moment) {
    postponement() = moment;
}

Moment MomentAfterHours(Moment from, int hours) {
    Moment m{from.date, from.time + hours * kHourHundredths};
    // One carry is enough: at most 24 hours are added to a time of one day.
    if (m.time > kTimeOneDay) {
        m.time -= kTimeOneDay;
        ++m.date;
    }
    return m;
}

bool MonitorHeldBack(Moment postponed, std::int32_t restrictStart, std::int32_t restrictEnd,
                     Moment now) {
    // The postponement is one point in time: on a later day its time holds nothing back.
    if (moreRecent(postponed, now)) return true;
    if (restrictStart == 0 || restrictEnd <= restrictStart) return false;
    return now.time > restrictStart && now.time < restrictEnd;
}

bool TaskIsDue(std::int32_t runNowDate, std::int32_t runNowTime, std::int32_t runNextDate,
               std::int32_t runNextTime, Moment now) {
    if (runNowDate == now.date || runNowDate == now.date - 1) return runNowTime != 0;
    if (runNextDate > now.date) return false;
    return !(runNextDate == now.date && runNextTime > now.time);
}

std::int32_t NextRunDate(const std::array<std::uint8_t, 7>& days,
                         const std::array<std::uint8_t, 5>& monthDays, std::int32_t today) {
    const int w = weekday(today) + 1;  // today's element of the weekdays
    std::int32_t next = 0;
    for (int i = 1; i <= 7; ++i) {
        if (days[static_cast<std::size_t>(i - 1)] == 0) continue;
        // Today's own weekday counts one week ahead.
        const std::int32_t candidate = i < w    ? today + i - w + 7
                                       : i == w ? today + 7
                                                : today + i - w;
        if (next == 0 || candidate < next) next = candidate;
    }
    if (next != 0) return next;
    std::vector<int> chosen;
    for (std::uint8_t d : monthDays)
        if (d != 0) chosen.push_back(d);
    if (chosen.empty()) return 0;
    std::sort(chosen.begin(), chosen.end());
    const CivilDate c = civilDate(today);
    for (int d : chosen)
        if (d > c.day) return makeDate(c.month, d, c.year);
    // The calendar carries month 13 into January and a day past the month's end into the next.
    return makeDate(c.month + 1, chosen.front(), c.year);
}

void TaskMonitor() {
    if (Mem.DoTask != 0 || NextTask(13) != 0) return;
    if (KonfigValue(48) != 0) return;
    const std::int32_t start = KonfigValue(46);
    const std::int32_t end = start != 0 ? KonfigValue(47) : 0;
    if (MonitorHeldBack(Postponement(), start, end, Moment{today(), clock()})) return;
    std::array<std::uint8_t, kTaskRecordBytes> found{};
    if (Mem.DoTask == 0 && FindDueTask(kTaskRecordBytes, found.data()) == 1) {
        Mem.DoTask = 1;
        post(kFrameThread, kTaskDueEvent);
    }
}

std::uint8_t FindDueTask(std::int32_t length, void* buffer) {
    if (buffer != nullptr && length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length));
    OP_CLOSE(kOpen, 26, 35);
    const Moment now{today(), clock()};
    std::uint8_t found = 0;
    if (TAS.file.set()) {
        while (found == 0 && TAS.file.next()) {
            if (TAS.ACTIVE == 0) continue;
            // A task without import definitions has nothing to run.
            const std::uint32_t id = TAS.ID;
            TIM.file.clear();
            TIM.TASKID = id;
            TIM.BATCHID = 0;
            if (!TIM.file.setFrom(TIM.TASKKEY) || !TIM.file.next() || TIM.TASKID != id) continue;
            if (!TaskIsDue(TAS.RUNNOWDATE, TAS.RUNNOWTIME, TAS.RUNNEXTDATE, TAS.RUNNEXTTIME, now))
                continue;
            if (buffer != nullptr && length > 0)
                std::memcpy(buffer, TAS.file.record(),
                            std::min(static_cast<std::size_t>(length), TAS.file.recordSize()));
            found = 1;
        }
    }
    OP_CLOSE(kClose, 26, 35);
    return found;
}

void ScheduleNext(std::int32_t length, const void* task) {
    if (task == nullptr || length <= 0) return;
    loadTask(task, static_cast<std::size_t>(length));
    std::array<std::uint8_t, kTaskRecordBytes> before{};
    std::memcpy(before.data(), TAS.file.record(), before.size());
    std::array<std::uint8_t, 7> days{};
    std::array<std::uint8_t, 5> monthDays{};
    for (std::size_t i = 0; i < days.size(); ++i) days[i] = TAS.DAYS[i + 1];
    for (std::size_t i = 0; i < monthDays.size(); ++i) monthDays[i] = TAS.MONTHDAYS[i + 1];
    const std::int32_t now = today();
    // Every repeat runs at the time of day of the first run.
    TAS.RUNNEXTDATE = NextRunDate(days, monthDays, now);
    if (TAS.RUNNEXTDATE == 0) {
        TAS.RUNNEXTTIME = 0;
        TAS.ACTIVE = 0;
    }
    TAS.RUNNOWDATE = 0;
    TAS.RUNNOWTIME = 0;
    TAS.LASTRUNDATE = now;
    TAS.LASTRUNTIME = clock();
    std::array<std::uint8_t, kTaskRecordBytes> after{};
    std::memcpy(after.data(), TAS.file.record(), after.size());
    StoreTaskRunFields(before.data(), after.data());
}

namespace {

// The fields of a task that a run or a skip changes.
struct RunFields {
    std::int32_t runNowDate, runNowTime, runNextDate, runNextTime, lastRunDate, lastRunTime;
    std::uint8_t result, active;
};

RunFields runFieldsOf(const void* task) {
    loadTask(task, static_cast<std::size_t>(kTaskRecordBytes));
    return {TAS.RUNNOWDATE,  TAS.RUNNOWTIME,  TAS.RUNNEXTDATE, TAS.RUNNEXTTIME,
            TAS.LASTRUNDATE, TAS.LASTRUNTIME, TAS.RESULTCODE,  TAS.ACTIVE};
}

}  // namespace

bool StoreTaskRunFields(const void* before, const void* after) {
    const RunFields was = runFieldsOf(before);
    const RunFields run = runFieldsOf(after);
    OP_CLOSE(kOpen, 26);
    bool stored = false;
    if (HoldRec(TAS.file, TAS.IDKEY, 1, 1)) {
        // A stamp, a next run or an activation that the user set while the task ran is theirs;
        // the run's deactivation (no run left) holds only for a schedule the user left alone.
        const bool stampUntouched =
            TAS.RUNNOWDATE == was.runNowDate && TAS.RUNNOWTIME == was.runNowTime;
        const bool nextUntouched =
            TAS.RUNNEXTDATE == was.runNextDate && TAS.RUNNEXTTIME == was.runNextTime;
        if (stampUntouched) {
            TAS.RUNNOWDATE = run.runNowDate;
            TAS.RUNNOWTIME = run.runNowTime;
        }
        if (nextUntouched) {
            TAS.RUNNEXTDATE = run.runNextDate;
            TAS.RUNNEXTTIME = run.runNextTime;
        }
        if (stampUntouched && nextUntouched && TAS.ACTIVE == was.active) TAS.ACTIVE = run.active;
        TAS.LASTRUNDATE = run.lastRunDate;
        TAS.LASTRUNTIME = run.lastRunTime;
        TAS.RESULTCODE = run.result;
        stored = UppDat(TAS.file, kOpChange, kReport) == 1;
    }
    OP_CLOSE(kClose, 26);
    return stored;
}

}  // namespace qv
