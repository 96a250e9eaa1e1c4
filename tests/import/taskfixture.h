// Test support for the task scheduler: task records and their definition records written as the
// task form writes them, read back as they are stored, and the task image a run hands on.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/tasklog.h"
#include "import/taskmonitor.h"
#include "runtime/datetime.h"

namespace qvtest {

using TaskImage = std::array<std::uint8_t, qv::kTaskRecordBytes>;

// What a test gives a task; the rest of the record is cleared.
struct TaskFields {
    std::uint32_t id = 0;
    std::string description;
    std::int32_t runNowDate = 0, runNowTime = 0, runNextDate = 0, runNextTime = 0;
    std::initializer_list<int> weekdays = {};   // 1 Sunday .. 7 Saturday
    std::initializer_list<int> monthDays = {};  // up to five
    std::uint8_t dupElim = 0, purge = 0, count = 0, index = 0;
    std::uint8_t active = 1;
};

inline void fillTask(const TaskFields& s) {
    qv::TAS.file.clear();
    qv::TAS.ID = s.id;
    qv::TAS.DESCRIPTION = s.description;
    qv::TAS.RUNNOWDATE = s.runNowDate;
    qv::TAS.RUNNOWTIME = s.runNowTime;
    qv::TAS.RUNNEXTDATE = s.runNextDate;
    qv::TAS.RUNNEXTTIME = s.runNextTime;
    for (int d : s.weekdays) qv::TAS.DAYS[static_cast<std::size_t>(d)] = 1;
    std::size_t slot = 1;
    for (int d : s.monthDays) qv::TAS.MONTHDAYS[slot++] = static_cast<std::uint8_t>(d);
    qv::TAS.DODUPELIM = s.dupElim;
    qv::TAS.DOPURGE = s.purge;
    qv::TAS.DOCOUNT = s.count;
    qv::TAS.DOINDEX = s.index;
    qv::TAS.ACTIVE = s.active;
}

// Adds the task; returns its image as the run takes it.
inline TaskImage addTask(const TaskFields& s) {
    qv::OP_CLOSE(qv::kOpen, 26);
    fillTask(s);
    EXPECT_EQ(qv::UppDat(qv::TAS.file, qv::kOpAdd, qv::kReport), 1) << s.id;
    TaskImage image{};
    std::memcpy(image.data(), qv::TAS.file.record(), image.size());
    qv::OP_CLOSE(qv::kClose, 26);
    return image;
}

// Loads the stored task `id` into the TAS buffer; false when it has none.
inline bool readTask(std::uint32_t id) {
    qv::OP_CLOSE(qv::kOpen, 26);
    qv::TAS.file.clear();
    qv::TAS.ID = id;
    const bool found = qv::TAS.file.get(qv::TAS.IDKEY);
    qv::OP_CLOSE(qv::kClose, 26);
    return found;
}

// Changes the stored task `id` as the task window would while a run goes on.
template <typename Change>
void editTask(std::uint32_t id, Change change) {
    qv::OP_CLOSE(qv::kOpen, 26);
    qv::TAS.file.clear();
    qv::TAS.ID = id;
    ASSERT_TRUE(qv::TAS.file.get(qv::TAS.IDKEY));
    change();
    ASSERT_TRUE(qv::TAS.file.put());
    qv::OP_CLOSE(qv::kClose, 26);
}

inline void addTaskDefinition(std::uint32_t task, std::uint32_t batch, std::uint8_t result = 0,
                              std::int32_t seconds = 0) {
    qv::OP_CLOSE(qv::kOpen, 35);
    qv::TIM.file.clear();
    qv::TIM.TASKID = task;
    qv::TIM.BATCHID = batch;
    qv::TIM.RESULTCODE = result;
    qv::TIM.EVENTTIME = seconds;
    EXPECT_EQ(qv::UppDat(qv::TIM.file, qv::kOpAdd, qv::kReport), 1);
    qv::OP_CLOSE(qv::kClose, 35);
}

struct TimeResult {
    std::uint8_t result;
    std::int32_t seconds;
    bool operator==(const TimeResult&) const = default;
};

inline TimeResult taskDefinition(std::uint32_t task, std::uint32_t batch) {
    qv::OP_CLOSE(qv::kOpen, 35);
    qv::TIM.file.clear();
    qv::TIM.TASKID = task;
    qv::TIM.BATCHID = batch;
    TimeResult r{99, -1};
    if (qv::TIM.file.get(qv::TIM.TASKKEY)) r = {qv::TIM.RESULTCODE, qv::TIM.EVENTTIME};
    qv::OP_CLOSE(qv::kClose, 35);
    return r;
}

// An import definition record of its own (what the run reads of it is its id and title).
inline void addDefinition(std::uint32_t id, const std::string& description) {
    qv::OP_CLOSE(qv::kOpen, 34);
    qv::BAT.file.clear();
    qv::BAT.ID = id;
    qv::BAT.TYPE = 1;
    qv::BAT.DESCRIPTION = description;
    EXPECT_EQ(qv::UppDat(qv::BAT.file, qv::kOpAdd, qv::kReport), 1);
    qv::OP_CLOSE(qv::kClose, 34);
}

// The task log's lines, each of which must end with CR LF, without it.
inline std::vector<std::string> taskLogLines() {
    std::ifstream in(qv::TaskLogPath(), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) {
        EXPECT_TRUE(!l.empty() && l.back() == '\r') << l;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

inline qv::Moment at(int month, int day, int year, int hours, int minutes, int seconds = 0) {
    return qv::Moment{qv::makeDate(month, day, year), qv::makeTime(hours, minutes, seconds)};
}

}  // namespace qvtest
