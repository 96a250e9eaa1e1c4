// The word index across its windows: words marked in the word list window and carried out by
// the next run of the index control window, and a rule changed in the set-up wizard that the
// indexing after it cuts by. The index is written by the real indexer throughout.
#include <gtest/gtest.h>

#include <QApplication>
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
#include "wordindex/searchwizard.h"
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

TEST(MarkedWords, TheNextRunMovesThemToTheStopListAndOutOfTheIndex) {
    struct Case {
        const char* name;
        bool newMessage;  // a message after the last indexed one: a partial run, not only marks
        std::uint8_t state;
    } cases[] = {{"only marks pending", false, 2}, {"with a new message", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexDatabase db;
        db.add(1, "Apple pear", "plum");
        db.add(2, "Pear plum", "quince");
        db.add(3, "Fig", "apple");
        ASSERT_EQ(db.run(0), 1);
        const std::int32_t apple = db.wordId("APPLE"), plum = db.wordId("PLUM"),
                           fig = db.wordId("FIG");

        qv::WordListWindow* w = openWordList();
        ASSERT_NE(w, nullptr);
        w->sortBy(2);
        for (const char* word : {"PEAR", "QUINCE"}) {
            const Rows shown = rows(w);
            int row = -1;
            for (int r = 0; r < static_cast<int>(shown.size()); ++r)
                if (shown[static_cast<std::size_t>(r)].first == word) row = r;
            ASSERT_GE(row, 0) << word;
            w->view()->engine()->setCurrentRow(row);
            QTest::mouseClick(w->deleteButton(), Qt::LeftButton);
        }
        ASSERT_EQ(w->marks().size(), 2u);
        ASSERT_TRUE(closeWordList(w));
        ASSERT_EQ(db.purRecords().size(), 2u);

        if (c.newMessage) db.add(4, "Pear tart", "quince apple");
        ASSERT_TRUE(qvtest::runFromTheControl(c.state, false));

        Words expected = {{"APPLE", {1, 3}}, {"FIG", {3}}, {"PLUM", {1, 2}}};
        if (c.newMessage) {
            expected["APPLE"] = {1, 3, 4};
            expected["TART"] = {4};
        }
        const auto contents = db.contents();  // also checks every count against MasIdx
        EXPECT_EQ(contents.messages, expected);
        EXPECT_EQ(db.stopWords(), (std::set<std::string>{"PEAR", "QUINCE"}));
        EXPECT_TRUE(db.purRecords().empty());
        // The words that stay keep their ids.
        EXPECT_EQ(db.wordId("APPLE"), apple);
        EXPECT_EQ(db.wordId("PLUM"), plum);
        EXPECT_EQ(db.wordId("FIG"), fig);
        db.readForum();
        EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 0);
        EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), c.newMessage ? 4u : 3u);
        qv::OP_CLOSE(qv::kClose, 2);

        // The word list shows what is left, by count, with no marks.
        w = openWordList();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->marks().empty());
        const Rows byCount = c.newMessage
                                 ? Rows{{"FIG", "1"}, {"TART", "1"}, {"PLUM", "2"}, {"APPLE", "3"}}
                                 : Rows{{"FIG", "1"}, {"APPLE", "2"}, {"PLUM", "2"}};
        Rows shown = rows(w);
        // Equal counts may stand in either order.
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
            return std::stoi(a.second) < std::stoi(b.second) ||
                   (a.second == b.second && a.first < b.first);
        });
        EXPECT_EQ(shown, byCount);
        EXPECT_EQ(w->windowTitle().toStdString(),
                  " Test Word List [" + std::to_string(byCount.size()) + "]");
        ASSERT_TRUE(closeWordList(w));
        EXPECT_TRUE(db.boxes.boxes.empty()) << db.boxes.lastText();
    }
}

constexpr int kUnderscore = 95;  // may stand inside a word by default

// Makes the underscore end a word in the wizard's rules list and applies it by "Save && Reindex"
// with `answers` to its questions; closes the wizard by Cancel.
void changeTheUnderscoreInTheWizard(IndexDatabase& db, std::vector<unsigned> answers) {
    auto* w = qvtest::startedWindow<qv::SearchWizard>(219, "SearchWz");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->indexedDatabases(), 1);
    w->sheet()->setCurrentIndex(3);
    QApplication::processEvents();
    QTableWidget* rules = w->rules();
    rules->scrollToItem(rules->item(kUnderscore, 2));
    QTest::mouseClick(rules->viewport(), Qt::LeftButton, {},
                      rules->visualItemRect(rules->item(kUnderscore, 2)).center());
    ASSERT_EQ(w->rule(kUnderscore), (qv::RuleFlags{1, 1, 1}));
    db.boxes.answers.assign(answers.begin(), answers.end());
    qvtest::press(w, "SaveReindex");
    EXPECT_EQ(db.boxes.boxes.size(), answers.size());
    qvtest::press(w, "CancelButton");
    ASSERT_TRUE(qvtest::windowClosed("SearchWz"));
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
        changeTheUnderscoreInTheWizard(db, c.answers);
        db.add(2, "More", "snake_case");
        ASSERT_TRUE(qvtest::runFromTheControl(c.state, c.state == 1));
        EXPECT_EQ(db.contents().messages, c.words);
        db.readForum();
        EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 2u);
        qv::OP_CLOSE(qv::kClose, 2);
    }
}

}  // namespace
