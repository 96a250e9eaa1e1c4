// The task log: the entry a run leaves, written line by line as the rules give it, the log that
// cannot be written during an unattended run, and the window that shows and deletes the log.
#include "import/tasklog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/guiinstall.h"
#include "import/taskfixture.h"
#include "import/taskrun.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kTask = 8000;

// Each test runs with Mem.DoTask at 2, the value that marks a running task, and puts the global
// back to 0 so that no later test inherits it. The window test sets 0 itself before it opens the
// window.
class TaskLog : public ::testing::Test {
protected:
    void SetUp() override { qv::Mem.DoTask = 2; }
    void TearDown() override { qv::Mem.DoTask = 0; }
    // Reads in binary mode so that the CR LF pairs reach the comparisons unchanged. A log that
    // does not exist gives an empty string.
    std::string logBytes() {
        std::ifstream in(qv::TaskLogPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A run of `task` whose steps are `steps` on database `db` (each taking `seconds` and
    // `result`), ended through the steps' reports.
    void runSteps(const qvtest::TaskImage& task, std::uint32_t db, std::int32_t seconds,
                  std::uint8_t result) {
        // The calls have a fixed order: 1 hands over the task's image, 2 names a database, 3 ends
        // the gathering. When 3 already answers kRunLogged, no step is waiting and the entry is
        // written, so the loop must not start.
        qv::CleanUp(1, qv::kTaskRecordBytes, task.data());
        if (db != 0) qv::CleanUp(2, 0, nullptr, 0, 0, 0, db);
        if (qv::CleanUp(3) == qv::kRunLogged) return;
        std::uint8_t code = 0;
        do {
            // The step arrives in BAT's buffer, so this has to come before BAT.TYPE is read for
            // the report below. CleanUp(4) then answers kRunLogged after the last step, which ends
            // the loop.
            qv::NextTask(18, static_cast<std::int32_t>(qv::BAT.file.recordSize()),
                         qv::BAT.file.record());
            code = qv::CleanUp(4, 0, nullptr, seconds, result,
                               static_cast<std::uint8_t>(qv::BAT.TYPE.get()), db);
        } while (code != qv::kRunLogged);
    }

    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
};

// Covers both sections of an entry. Result 1 is worded "No errors" and 2 "Errors reported", and a
// time of 0 seconds leaves out the "Time:" part, as the second definition shows. Purge is the one
// step switched on, so a single cleanup line follows.
TEST_F(TaskLog, AnEntryNamesEachDefinitionAndStepWithItsResultAndTime) {
    qvtest::addDefinition(1, "First");
    qvtest::addDefinition(2, "Second");
    qvtest::addForumRecord("Mail", 10, 10);
    const auto task = qvtest::addTask({.id = kTask, .description = "Evening run", .purge = 1});
    qvtest::addTaskDefinition(kTask, 1, 1, 75);
    qvtest::addTaskDefinition(kTask, 2, 2, 0);
    runSteps(task, 10, 12, 1);
    const std::string bytes = logBytes();
    const std::string heading = "Evening run " + qv::formatDate(qv::today(), "@D18") + " ";
    // The run stamps the heading with the real clock, so the comparison stops after the date and
    // its blank. The 2 counts the CR LF that opens the entry.
    ASSERT_EQ(bytes.substr(0, 2 + heading.size()), "\r\n" + heading);
    // Searching from position 2 skips the opening CR LF and finds the one that ends the heading;
    // the rest starts just behind it.
    const std::string rest = bytes.substr(bytes.find("\r\n", 2) + 2);
    EXPECT_EQ(rest,
              "Import procedures:\r\n"
              " First Result: No errors Time: 75 s\r\n"
              " Second Result: Errors reported\r\n"
              "Cleanup procedures:\r\n"
              " Mail/Purging Messages Result: No errors Time: 12 s\r\n");
}

TEST_F(TaskLog, TheHeadingAndTheLinesOfEachResult) {
    qvtest::addDefinition(1, "Big import   ");
    qvtest::addForumRecord("News", 10, 10);
    const auto task = qvtest::addTask({.id = kTask, .description = "Titled"});
    qvtest::addTaskDefinition(kTask, 1, 1, 1234);
    qvtest::addTaskDefinition(kTask, 2, 0, 0);  // its definition was deleted after the run began
    // Steps 2 and 3 are left out and WriteTaskLog is called directly with a fixed date and time,
    // which lets the whole text be compared. With no step switched on, the cleanup heading stands
    // alone.
    qv::CleanUp(1, qv::kTaskRecordBytes, task.data());
    const std::int32_t date = qv::makeDate(7, 4, 2024), time = qv::makeTime(18, 5, 0);
    EXPECT_EQ(qv::WriteTaskLog(date, time), 1);
    EXPECT_EQ(logBytes(), "\r\nTitled " + qv::formatDate(date, "@D18") + " " +
                              qv::formatTime(time, "@T7") +
                              "\r\n"
                              "Import procedures:\r\n"
                              " Big import Result: No errors Time: 1,234 s\r\n"
                              "  Result: Batch not run\r\n"
                              "Cleanup procedures:\r\n");
    // A second run appends its entry.
    EXPECT_EQ(qv::WriteTaskLog(date, time), 1);
    // Both entries are written from the same data and moment, so the file must be one text twice
    // over: an even size and two equal halves.
    EXPECT_EQ(logBytes().size() % 2, 0u);
    EXPECT_EQ(logBytes().substr(logBytes().size() / 2),
              logBytes().substr(0, logBytes().size() / 2));
}

TEST_F(TaskLog, AStepThatCannotRunHereIsLoggedAsNotAvailable) {
    qvtest::addForumRecord("Mail", 10, 10);
    const auto task = qvtest::addTask({.id = kTask, .description = "Count", .count = 1});
    runSteps(task, 10, 0, qv::kStepNotAvailable);
    const std::string bytes = logBytes();
    EXPECT_NE(bytes.find("Cleanup procedures:\r\n Mail/Counting Result: Not available\r\n"),
              std::string::npos)
        << bytes;
}

TEST_F(TaskLog, ALogThatCannotBeOpenedShowsNothingAndMarksTheRun) {
    // Something that is not a file stands where the log would be.
    fs::create_directories(qv::TaskLogPath());
    const auto task = qvtest::addTask({.id = kTask, .description = "Unlogged"});
    qv::CleanUp(1, qv::kTaskRecordBytes, task.data());
    // No database is named and no step is switched on, so this call itself ends the run and tries
    // to write the log.
    EXPECT_EQ(qv::CleanUp(3), qv::kRunLogged);  // the run ends as ever
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_TRUE(rec.halts.empty());
    ASSERT_TRUE(qvtest::readTask(kTask));
    // With no message box to tell of the failure, the stored task record carries it. The task
    // stays active all the same.
    EXPECT_EQ(qv::TAS.RESULTCODE, 2);
    EXPECT_EQ(qv::TAS.ACTIVE, 1);
}

TEST_F(TaskLog, TheWindowShowsTheLogAndDeleteRemovesIt) {
    {
        // The sample mixes CR LF with a bare LF and puts blanks before line ends. The inner block
        // closes the stream, so the text is on disk before the window reads it.
        std::ofstream out(qv::TaskLogPath(), std::ios::binary);
        out << "\r\nNightly   \r\nImport procedures:\r\n a line   \n";
    }
    qv::Mem.DoTask = 0;
    auto* w = qvtest::startedWindow<qv::ShowLog>(202, "ShowLog");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Task Log");
    EXPECT_TRUE(w->text()->isReadOnly());
    // Blanks at the end of a line are dropped, the one at the start of " a line" stays, and both
    // kinds of line end become a single newline.
    EXPECT_EQ(qv::fromDisplay(w->text()->toPlainText()),
              "\nNightly\nImport procedures:\n a line\n");
    EXPECT_EQ(w->deleteButton()->text().toStdString(), "&Delete");
    // The pointer turns null when the window is destroyed. That may happen only once events are
    // processed, hence the wait, and w must not be used after the click.
    QPointer<qv::ShowLog> alive(w);
    w->deleteButton()->click();
    ASSERT_TRUE(qvtest::turnUntil([&] { return alive.isNull(); }));
    EXPECT_EQ(qv::TmGetId("ShowLog"), 0);
    EXPECT_FALSE(fs::exists(qv::TaskLogPath()));
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();

    // Opened again, the window makes an empty log.
    w = qvtest::startedWindow<qv::ShowLog>(202, "ShowLog");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->text()->toPlainText().isEmpty());
    EXPECT_TRUE(fs::exists(qv::TaskLogPath()));
    w->close();
    EXPECT_TRUE(fs::exists(qv::TaskLogPath()));  // closing keeps it
}

TEST(TaskLogText, IsCutAtSixtyFourThousandCharacters) {
    qvtest::Installation inst;
    {
        std::ofstream out(qv::TaskLogPath(), std::ios::binary);
        // Each line is 98 + 2 = 100 bytes, so the file holds 100,000 and is well over the limit.
        // The cut falls after 640 whole lines, with CR and LF both counted.
        for (int i = 0; i < 1000; ++i) out << std::string(98, 'x') << "\r\n";
    }
    const std::string text = qv::TaskLogText(qv::TaskLogPath());
    EXPECT_EQ(text.size(), 64000u);
    EXPECT_EQ(text.substr(0, 100), std::string(98, 'x') + "\r\n");
}

}  // namespace
