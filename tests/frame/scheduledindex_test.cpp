// A scheduled task whose housekeeping indexes the words of its database: the import runs, the
// index control window then indexes the MailBox unattended, the log lists the step with its
// result, and the run ends without a box; later runs index only the new mails and carry out
// the words marked for deletion meanwhile.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/taskfixture.h"
#include "import/taskrun.h"
#include "runtime/browse.h"
#include "runtime/datafile.h"
#include "runtime/threads.h"
#include "scheduledfixture.h"
#include "wordindex/indexcontrol.h"
#include "wordindex/indexfixture.h"
#include "wordindex/wordlistwindows.h"

namespace {

using qvtest::Messages;
using Words = std::map<std::string, Messages>;

Messages mailIds() {
    Messages ids;
    qv::Mem.Dirnamn = "F1";
    qv::OP_CLOSE(qv::kOpen, 13);
    qv::Mail.set();
    while (qv::Mail.next()) ids.insert(qv::MAI.MAILID);
    qv::OP_CLOSE(qv::kClose, 13);
    return ids;
}

class ScheduledIndex : public qvtest::ScheduledRun {
protected:
    // The task indexes instead of counting; the MailBox asks for the index step.
    void indexAfterTheImport(bool count = false) {
        qvtest::editTask(task, [count] {
            qv::TAS.DOCOUNT = count ? 1 : 0;
            qv::TAS.DOINDEX = 1;
        });
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.file.clear();
        qv::FOR.ID = mailBox;
        ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        qv::FOR.INDEXTYPE = 1;
        ASSERT_TRUE(qv::Forums.put());
        qv::OP_CLOSE(qv::kClose, 2);
    }
};

TEST_F(ScheduledIndex, TheImportedMailsAreIndexedAndTheStepIsLogged) {
    writeMail("home.mbx", "Home", 2);
    addTask({addDefinition("Home mail", "home.mbx")});
    indexAfterTheImport();
    runFromTheMonitor();
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_EQ(qv::IndexingInProgress, 0);
    EXPECT_EQ(qv::TmGetId("AutoIndex"), 0);
    const Messages mails = mailIds();
    ASSERT_EQ(mails.size(), 2u);
    qv::Mem.Dirnamn = "F1";
    const auto words = qvtest::indexContents().messages;
    // Subjects "Home 1", "Home 2", bodies "Text 1", "Text 2": one-character words are not indexed.
    EXPECT_EQ(words, (Words{{"HOME", mails}, {"TEXT", mails}}));

    // The run's bookkeeping is in the MailBox's record: nothing is left to index.
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 2u);
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 0);
    std::uint8_t state = 0;
    qv::Mem.Dirnamn = "F1";
    qv::WSIndexFixup(state, qv::FOR.LASTMSGID, qv::FOR.RECSLASTTIME, 1, 0);
    EXPECT_EQ(state, 99);
    qv::OP_CLOSE(qv::kClose, 2);

    const std::vector<std::string> lines = qvtest::taskLogLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "Import procedures:");
    EXPECT_EQ(lines[3].rfind(" Home mail Result: No errors Time: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "Cleanup procedures:");
    EXPECT_EQ(lines[5].rfind(" Ann Owner/Indexing Words Result: No errors Time: ", 0), 0u)
        << lines[5];
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.RESULTCODE, 1);
    EXPECT_EQ(qv::TAS.RUNNEXTDATE, qv::today() + 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(qv::NextTask(13), 0);

    // Due again with three more mails: the index step goes on after the mails indexed before.
    writeMail("home.mbx", "Away", 3);
    qvtest::editTask(task, [] { qv::TAS.RUNNEXTDATE = qv::today() - 1; });
    runFromTheMonitor();
    const Messages all = mailIds();
    ASSERT_EQ(all.size(), 5u);
    Messages away;
    std::set_difference(all.begin(), all.end(), mails.begin(), mails.end(),
                        std::inserter(away, away.end()));
    qv::Mem.Dirnamn = "F1";
    const auto again = qvtest::indexContents().messages;
    const Words expected = {{"AWAY", away}, {"HOME", mails}, {"TEXT", all}};
    EXPECT_EQ(again, expected);
    EXPECT_EQ(qvtest::taskLogLines().back().rfind(
                  " Ann Owner/Indexing Words Result: No errors Time: ", 0),
              0u);
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 5u);
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();

    // A word marked for deletion meanwhile: the next unattended step carries the mark out too.
    qv::Mem.Dirnamn = "F1";
    qv::OP_CLOSE(qv::kOpen, 28, 33);
    qv::WOR.THEWORD = "AWAY";
    ASSERT_TRUE(qv::WordList.get(qv::WOR.by_theWord));
    qv::PUR.file.clear();
    qv::PUR.WORDID = qv::WOR.WORDID.get();
    ASSERT_TRUE(qv::PUR.file.append());
    qv::OP_CLOSE(qv::kClose, 28, 33);
    writeMail("home.mbx", "Later", 1);
    qvtest::editTask(task, [] { qv::TAS.RUNNEXTDATE = qv::today() - 1; });
    runFromTheMonitor();
    const Messages six = mailIds();
    ASSERT_EQ(six.size(), 6u);
    Messages later;
    std::set_difference(six.begin(), six.end(), all.begin(), all.end(),
                        std::inserter(later, later.end()));
    qv::Mem.Dirnamn = "F1";
    const auto third = qvtest::indexContents().messages;
    const Words kept = {{"HOME", mails}, {"LATER", later}, {"TEXT", six}};
    EXPECT_EQ(third, kept);
    qv::OP_CLOSE(qv::kOpen, 30, 33);
    qv::STO.THEWORD = "AWAY";
    EXPECT_TRUE(qv::STO.file.get(qv::STO.BY_THEWORD));
    EXPECT_EQ(qv::PUR.file.records(), 0);
    qv::OP_CLOSE(qv::kClose, 30, 33);
    EXPECT_EQ(qvtest::taskLogLines().back().rfind(
                  " Ann Owner/Indexing Words Result: No errors Time: ", 0),
              0u);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

// The count comes first; the index step follows it.
TEST_F(ScheduledIndex, AfterTheCount) {
    writeMail("home.mbx", "Home", 2);
    addTask({addDefinition("Home mail", "home.mbx")});
    indexAfterTheImport(true);
    runFromTheMonitor();
    const std::vector<std::string> lines = qvtest::taskLogLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5].rfind(" Ann Owner/Counting Result: No errors Time: ", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6].rfind(" Ann Owner/Indexing Words Result: No errors Time: ", 0), 0u)
        << lines[6];
    qv::Mem.Dirnamn = "F1";
    EXPECT_EQ(qvtest::indexContents().messages, (Words{{"HOME", mailIds()}, {"TEXT", mailIds()}}));
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.RESULTCODE, 1);
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

// A flush that fails in an unattended run shows nothing; the log says so.
TEST_F(ScheduledIndex, AFailedFlushIsReportedInTheLog) {
    writeMail("home.mbx", "Home", 2);
    addTask({addDefinition("Home mail", "home.mbx")});
    indexAfterTheImport();
    qv::setWriteFault([](const qv::DataFile& f) -> qv::Error {
        if (&f == &qv::MasIdx) return {5, "Access denied"};
        return {};
    });
    runFromTheMonitor();
    qv::setWriteFault({});
    EXPECT_EQ(mailIds().size(), 2u);
    // Rolled back: nothing of the failed flush is left, and nothing counts as indexed.
    qv::Mem.Dirnamn = "F1";
    EXPECT_TRUE(qvtest::indexContents().messages.empty());
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 0u);
    qv::OP_CLOSE(qv::kClose, 2);
    const std::vector<std::string> lines = qvtest::taskLogLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3].rfind(" Home mail Result: No errors Time: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[5], " Ann Owner/Indexing Words Result: Errors reported");
    ASSERT_TRUE(qvtest::readTask(task));
    EXPECT_EQ(qv::TAS.RESULTCODE, 1);  // the outcome of the imports alone
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_EQ(qv::IndexingInProgress, 0);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

// A word marked in a word list window that is still open when the user asks for indexing from
// the menu: the frame closes the list first, so the mark reaches the run and is carried out.
TEST_F(ScheduledIndex, AMarkInAnOpenWordListReachesTheIndexingFromTheMenu) {
    writeMail("home.mbx", "Home", 2);
    addTask({addDefinition("Home mail", "home.mbx")});
    indexAfterTheImport();
    runFromTheMonitor();
    ASSERT_TRUE(QTest::qWaitFor([this] { return frame->item(33)->isEnabled(); }, 5000));
    frame->choose(33);
    ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("WordList") != 0; }, 5000));
    auto* list =
        qobject_cast<qv::WordListWindow*>(qv::TmContext(qv::TmGetId("WordList"))->window());
    ASSERT_NE(list, nullptr);
    list->sortBy(2);  // HOME, TEXT
    list->view()->engine()->setCurrentRow(0);
    list->toggleMark();
    ASSERT_EQ(list->marks().size(), 1u);

    frame->choose(35);
    ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("AutoIndex") != 0; }, 5000));
    EXPECT_EQ(qv::TmGetId("WordList"), 0);
    QPointer<qv::IndexControl> control =
        dynamic_cast<qv::IndexControl*>(qv::TmContext(qv::TmGetId("AutoIndex"))->window());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->state(), 2);
    control->partialButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.isNull(); }, 10000));
    qv::Mem.Dirnamn = "F1";
    EXPECT_EQ(qvtest::indexContents().messages, (Words{{"TEXT", mailIds()}}));
    qv::OP_CLOSE(qv::kOpen, 30);
    qv::STO.THEWORD = "HOME";
    EXPECT_TRUE(qv::STO.file.get(qv::STO.BY_THEWORD));
    qv::OP_CLOSE(qv::kClose, 30);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

}  // namespace
