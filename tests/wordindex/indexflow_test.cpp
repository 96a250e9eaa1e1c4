// The word index across its windows: words marked in the word list window and carried out by
// the next run of the index control window, and a rule changed in the set-up wizard that the
// indexing after it cuts by. The index is written by the real indexer throughout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controlrun.h"
#include "core/guiinstall.h"
#include "indexfixture.h"
#include "runtime/browse.h"
#include "runtime/messages.h"
#include "runtime/threads.h"
#include "runtime/windows.h"
#include "support/whenshown.h"
#include "wordindex/indexcontrol.h"
#include "wordindex/wordlistwindows.h"

namespace {

using qvtest::IndexDatabase;
using qvtest::Messages;
using Words = std::map<std::string, Messages>;
using Rows = std::vector<std::pair<std::string, std::string>>;

// The word list window's rows as (word, count).
Rows rows(qv::WordListWindow* w) {
    Rows out;
    qv::BrowseEngine* e = w->view()->engine();
    for (int r = 0; r < e->rows(); ++r)
        out.emplace_back(e->index(r, 0).data().toString().toStdString(),
                         e->index(r, 1).data().toString().toStdString());
    return out;
}

qv::WordListWindow* openWordList() {
    return qvtest::startedWindow<qv::WordListWindow>(217, "WordList");
}

bool closeWordList(qv::WordListWindow* w) {
    qv::placeCarrier(w)->close();
    return qvtest::windowClosed("WordList");
}

// Recount in the index control asks for the count key again; the word list window rebuilds it
// when it next opens and clears the flag in the database's record.
TEST(Recount, TheWordListRebuildsItsCountKeyAfterIt) {
    IndexDatabase db;
    db.add(1, "Apple pear", "plum");
    db.add(2, "Pear", "plum");
    db.add(3, "Plum", "");
    ASSERT_EQ(db.run(0), 1);
    QPointer<qv::IndexControl> control = new qv::IndexControl;
    control->open();
    control->recountButton()->click();
    ASSERT_EQ(db.boxes.boxes.size(), 1u);
    EXPECT_EQ(db.boxes.boxes[0].caption, "Recommended Action");
    EXPECT_EQ(db.boxes.boxes[0].text, "No indexing needed!");
    control->cancelButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return control.isNull(); }, 5000));
    db.readForum();
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 1);
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_EQ(qv::Mem.WordListIndexNeedsUpdate, 1);

    qv::WordListWindow* w = openWordList();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(rows(w), (Rows{{"APPLE", "1"}, {"PEAR", "2"}, {"PLUM", "3"}}));
    EXPECT_EQ(qv::Mem.WordListIndexNeedsUpdate, 0);
    ASSERT_TRUE(closeWordList(w));
    db.readForum();
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 0);
    qv::OP_CLOSE(qv::kClose, 2);
}

constexpr const char* kFullWarning =
    "This will DELETE the current Wordlist & Master Index.|All messages in the file will be "
    "indexed.|Are you SURE you want to continue?";

TEST(MarkedWords, TheNextRunMovesThemToTheStopListAndOutOfTheIndex) {
    const Words afterNewMessage = {
        {"APPLE", {1, 3, 4}}, {"FIG", {3}}, {"PLUM", {1, 2}}, {"TART", {4}}};
    struct Case {
        const char* name;
        std::vector<const char*> marked;
        bool newMessage;  // a message after the last indexed one
        bool full;        // the user presses Full (and confirms) instead of Partial
        std::uint8_t state;
        Words left;
        const char* stopped = nullptr;  // a marked word put into the stop list meanwhile
    } cases[] = {
        {"only marks pending",
         {"PEAR", "QUINCE"},
         false,
         false,
         2,
         {{"APPLE", {1, 3}}, {"FIG", {3}}, {"PLUM", {1, 2}}}},
        {"with a new message", {"PEAR", "QUINCE"}, true, false, 0, afterNewMessage},
        // Seven of the eight index records go: the kept ones are copied and reloaded.
        {"most of the index", {"APPLE", "PEAR", "PLUM", "QUINCE"}, false, false, 2, {{"FIG", {3}}}},
        {"full indexing", {"PEAR", "QUINCE"}, true, true, 0, afterNewMessage},
        {"one of them a stop word already",
         {"PEAR", "QUINCE"},
         false,
         false,
         2,
         {{"APPLE", {1, 3}}, {"FIG", {3}}, {"PLUM", {1, 2}}},
         "PEAR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexDatabase db;
        db.add(1, "Apple pear", "plum");
        db.add(2, "Pear plum", "quince");
        db.add(3, "Fig", "apple");
        ASSERT_EQ(db.run(0), 1);
        std::map<std::string, std::int32_t> ids;
        for (const auto& [word, messages] : c.left) ids[word] = db.wordId(word);

        qv::WordListWindow* w = openWordList();
        ASSERT_NE(w, nullptr);
        w->sortBy(2);
        for (const char* word : c.marked) {
            const Rows shown = rows(w);
            int row = -1;
            for (int r = 0; r < static_cast<int>(shown.size()); ++r)
                if (shown[static_cast<std::size_t>(r)].first == word) row = r;
            ASSERT_GE(row, 0) << word;
            w->view()->engine()->setCurrentRow(row);
            QTest::mouseClick(w->deleteButton(), Qt::LeftButton);
        }
        ASSERT_EQ(w->marks().size(), c.marked.size());
        ASSERT_TRUE(closeWordList(w));
        ASSERT_EQ(db.purRecords().size(), c.marked.size());

        if (c.stopped != nullptr) db.addStopWord(c.stopped);
        if (c.newMessage) db.add(4, "Pear tart", "quince apple");
        if (c.full) db.boxes.answers.push_back(qv::kButtonYes);
        ASSERT_TRUE(qvtest::runFromTheControl(c.state, c.full));

        const auto contents = db.contents();  // also checks every count against MasIdx
        EXPECT_EQ(contents.messages, c.left);
        EXPECT_EQ(db.stopWords(), std::set<std::string>(c.marked.begin(), c.marked.end()));
        EXPECT_TRUE(db.purRecords().empty());
        // The words that stay keep their ids, unless the index was made anew.
        if (!c.full) {
            for (const auto& [word, id] : ids) {
                if (id != 0) {
                    EXPECT_EQ(db.wordId(word), id) << word;
                }
            }
        }
        db.readForum();
        EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 0);
        EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), c.newMessage ? 4u : 3u);
        // A recount over the index as the run left it finds the same place and count.
        const std::uint32_t position = qv::FOR.LASTMSGID.get();
        std::uint8_t state = 0;
        qv::WSIndexFixup(state, qv::FOR.LASTMSGID, qv::FOR.RECSLASTTIME, 0, 1);
        EXPECT_EQ(state, 99);
        db.readForum();
        EXPECT_EQ(qv::FOR.LASTMSGID.get(), position);
        EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), c.newMessage ? 4u : 3u);
        qv::OP_CLOSE(qv::kClose, 2);

        // The word list shows what is left, by count, with no marks.
        w = openWordList();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->marks().empty());
        Rows shown = rows(w);
        const auto byCount = [](const auto& a, const auto& b) {
            return std::stoi(a.second) < std::stoi(b.second);
        };
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), byCount));
        std::sort(shown.begin(), shown.end());
        Rows left;
        for (const auto& [word, messages] : c.left)
            left.emplace_back(word, std::to_string(messages.size()));
        EXPECT_EQ(shown, left);
        EXPECT_EQ(w->windowTitle().toStdString(),
                  " Test Word List [" + std::to_string(left.size()) + "]");
        ASSERT_TRUE(closeWordList(w));
        ASSERT_EQ(db.boxes.boxes.size(), c.full ? 1u : 0u) << db.boxes.lastText();
        if (c.full) {
            EXPECT_EQ(db.boxes.boxes[0].text, kFullWarning);
        }
    }
}

// Stop words typed into the stop list window, in either case, are left out of the next run.
TEST(StopWords, TypedInTheStopListTheyAreNotIndexedByTheNextRun) {
    IndexDatabase db;
    db.add(1, "Apple pear", "plum");
    ASSERT_EQ(db.run(0), 1);
    auto* w = qvtest::startedWindow<qv::StopListWindow>(211, "StopList");
    ASSERT_NE(w, nullptr);
    for (const char* typed : {"tart", "Fig"}) {
        qvtest::whenShown(
            [] {
                QWidget* f = QApplication::activeModalWidget();
                return f != nullptr && f->objectName() == "UPDATESTOPLIST" ? f : nullptr;
            },
            [typed](QWidget* form) {
                form->findChild<QLineEdit*>("WordEntry")->setText(typed);
                form->findChild<QPushButton*>("AcceptButton")->click();
            });
        QTest::mouseClick(w->insertButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    qv::placeCarrier(w)->close();
    ASSERT_TRUE(qvtest::windowClosed("StopList"));
    EXPECT_EQ(db.stopWords(), (std::set<std::string>{"FIG", "TART"}));

    db.add(2, "Fig tart", "pear");
    ASSERT_TRUE(qvtest::runFromTheControl(0, false));
    EXPECT_EQ(db.contents().messages, (Words{{"APPLE", {1}}, {"PEAR", {1, 2}}, {"PLUM", {1}}}));
    EXPECT_TRUE(db.boxes.boxes.empty()) << db.boxes.lastText();
}

TEST(WizardRules, TheIndexingAfterSaveAndReindexCutsByTheNewRule) {
    struct Case {
        const char* name;
        std::vector<unsigned> answers;
        std::uint8_t state;  // what the index control finds afterwards
        Words words;
    } cases[] = {
        {"saved and reindexed",
         {qv::kButtonYes, qv::kButtonYes},
         1,
         {{"CASE", {1, 2}}, {"MORE", {2}}, {"NAMES", {1}}, {"SNAKE", {1, 2}}}},
        {"cancelled at the first question",
         {qv::kButtonCancel},
         0,
         {{"MORE", {2}}, {"NAMES", {1}}, {"SNAKE_CASE", {1, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexDatabase db;
        db.add(1, "Snake_case names", "");
        ASSERT_EQ(db.run(0), 1);
        ASSERT_EQ(db.contents().messages, (Words{{"NAMES", {1}}, {"SNAKE_CASE", {1}}}));
        qvtest::changeTheUnderscoreInTheWizard(db.boxes, c.answers);
        db.add(2, "More", "snake_case");
        ASSERT_TRUE(qvtest::runFromTheControl(c.state, c.state == 1));
        EXPECT_EQ(db.contents().messages, c.words);
        db.readForum();
        EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 2u);
        qv::OP_CLOSE(qv::kClose, 2);
    }
}

}  // namespace
