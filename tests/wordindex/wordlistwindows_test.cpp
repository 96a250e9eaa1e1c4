// The word list and the stop list driven through their widgets: the words of a small word list
// by count and by word, marks for deletion kept in PUR between openings, and stop words added,
// changed and deleted through the stop-word form.
#include "wordindex/wordlistwindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <string>
#include <vector>

#include "core/filelayer.h"
#include "core/guiinstall.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/threads.h"
#include "runtime/windows.h"
#include "support/whenshown.h"

namespace {

namespace fs = std::filesystem;
using qvtest::FrameEvents;
using qvtest::Recorder;
using qvtest::SettingsInstallation;

// One record for the word list. The count is stored as given, with no message pairs written behind
// it.
struct Word {
    std::int32_t id;
    const char* word;
    std::int32_t count;
};

using Rows = std::vector<std::vector<std::string>>;

// Common to the tests of both windows, which use it under two aliases. Each helper that touches a
// data file opens and closes it itself, so no test holds a file open around a window unless it
// does so on purpose.
class ListWindowTest : public ::testing::Test {
protected:
    // Makes forum 11 the current one, both as a record and in Mem. The description appears in the
    // window titles, and Dirnamn is the directory that purPath() looks in, so these must be
    // changed together. The last flag stays 0 so that an opening rebuilds nothing unless a test
    // asks for it.
    void SetUp() override {
        qvtest::addForumRecord("Sailing", 11, 1);
        qv::Mem.ForumNumber = 11;
        qv::Mem.ForumType = 1;
        qv::Mem.Description = "Sailing";
        qv::Mem.Dirnamn = "F1";
        qv::Mem.WordListIndexNeedsUpdate = 0;
    }

    static void addWords(const std::vector<Word>& words) {
        qv::OP_CLOSE(qv::kOpen, 28);
        for (const Word& w : words) {
            // Clearing first keeps a field of the previous record from being carried into this
            // one.
            qv::WordList.clear();
            qv::WOR.WORDID = w.id;
            qv::WOR.THEWORD = w.word;
            qv::WOR.WORDCOUNT = w.count;
            ASSERT_TRUE(qv::WordList.add()) << qv::WordList.errorText();
        }
        qv::OP_CLOSE(qv::kClose, 28);
    }
    std::string purPath() const { return inst.path("WIDX/F1/IDX033.DAT"); }
    // The word ids that PUR holds, in file order; nullopt when there is no file.
    std::optional<std::vector<std::int32_t>> purMarks() const {
        // This has to come before the opening: opening creates a missing file, and "no file" could
        // then not be told from "no marks".
        if (!fs::exists(purPath())) return std::nullopt;
        qv::OP_CLOSE(qv::kOpen, 33);
        std::vector<std::int32_t> ids;
        // No key is given, so the records come in file order and a word marked twice is seen
        // twice.
        qv::PUR.file.set();
        while (qv::PUR.file.next()) {
            // The mark of a word names no message.
            EXPECT_EQ(qv::PUR.SYSID.get(), 0);
            ids.push_back(qv::PUR.WORDID);
        }
        qv::OP_CLOSE(qv::kClose, 33);
        return ids;
    }
    // Writes the ids just as given, doubles included, which the window itself would not do. SYSID
    // is left as clear() sets it, the 0 that purMarks() expects.
    static void writeMarks(const std::vector<std::int32_t>& ids) {
        qv::OP_CLOSE(qv::kOpen, 33);
        for (std::int32_t id : ids) {
            qv::PUR.file.clear();
            qv::PUR.WORDID = id;
            ASSERT_TRUE(qv::PUR.file.append());
        }
        qv::OP_CLOSE(qv::kClose, 33);
    }
    // Reads along the word key, so the result is alphabetical whatever the order of adding; the
    // expected lists in the tests are sorted for that reason.
    static std::vector<std::string> stopWords() {
        qv::OP_CLOSE(qv::kOpen, 30);
        std::vector<std::string> words;
        qv::STO.file.set(qv::STO.BY_THEWORD);
        while (qv::STO.file.next()) words.push_back(qv::STO.THEWORD.str());
        qv::OP_CLOSE(qv::kClose, 30);
        return words;
    }
    // Goes past the form, so callers give the words in the upper case that the form would have
    // stored.
    static void addStopWords(const std::vector<const char*>& words) {
        qv::OP_CLOSE(qv::kOpen, 30);
        for (const char* w : words) {
            qv::STO.file.clear();
            qv::STO.THEWORD = w;
            ASSERT_TRUE(qv::STO.file.add());
        }
        qv::OP_CLOSE(qv::kClose, 30);
    }

    // The displayed text of the rows the engine holds, from the top; in the word list column 0 is
    // the word and column 1 its count.
    static Rows rows(qv::BrowseView* view, int columns) {
        Rows out;
        qv::BrowseEngine* e = view->engine();
        for (int r = 0; r < e->rows(); ++r) {
            std::vector<std::string> cells;
            for (int c = 0; c < columns; ++c)
                cells.push_back(e->index(r, c).data().toString().toStdString());
            out.push_back(cells);
        }
        return out;
    }
    // A row without a colour of its own has no data for this role, and value() then gives an
    // invalid QColor. Tests recognise an unmarked word by that.
    static QColor foreground(qv::BrowseView* view, int row) {
        return view->engine()->index(row, 0).data(Qt::ForegroundRole).value<QColor>();
    }
    // Gives -1 when the word is not shown. A row number holds only for the present sort order and
    // contents, so tests look it up again after each change.
    static int rowOf(qv::BrowseView* view, const std::string& word) {
        for (int r = 0; r < view->engine()->rows(); ++r)
            if (view->engine()->index(r, 0).data().toString().toStdString() == word) return r;
        return -1;
    }
    static void select(qv::BrowseView* view, const std::string& word) {
        const int r = rowOf(view, word);
        ASSERT_GE(r, 0) << word;
        view->engine()->setCurrentRow(r);
    }
    static qv::WordListWindow* openWordList() {
        return qvtest::startedWindow<qv::WordListWindow>(217, "WordList");
    }
    static qv::StopListWindow* openStopList() {
        return qvtest::startedWindow<qv::StopListWindow>(211, "StopList");
    }
    // Closes what placeCarrier() gives for the widget, not the widget directly. The tests read PUR
    // only after this has returned, since that is where the marks are after closing.
    static bool close(QWidget* w, const char* name) {
        qv::placeCarrier(w)->close();
        return qvtest::windowClosed(name);
    }

    // Declared first, so it is built before the recorder and the frame events and destroyed after
    // them.
    SettingsInstallation inst;
    Recorder rec;
    FrameEvents frame;
};

// ANCHOR and WIND share the count 4, so the order by count has to fall back on the word between
// them. The ids follow the alphabet, while the counts give quite another order.
const Word kWords[] = {
    {1, "ANCHOR", 4}, {2, "BOAT", 12}, {3, "KEEL", 1}, {4, "SAIL", 9}, {5, "WIND", 4},
};

using WordListTest = ListWindowTest;

TEST_F(WordListTest, ShowsTheWordsByCountThenByWord) {
    addWords({std::begin(kWords), std::end(kWords)});
    qv::WordListWindow* w = openWordList();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Sailing Word List [5]");
    EXPECT_TRUE(w->byCount()->isChecked());
    EXPECT_EQ(w->byCount()->toolTip().toStdString(), "Sort by number of related messages");
    EXPECT_EQ(w->byWord()->toolTip().toStdString(), "Sort alphabetically by word");
    EXPECT_EQ(w->deleteButton()->toolTip().toStdString(), "Mark highlighted word for deletion");
    EXPECT_EQ(rows(w->view(), 2),
              (Rows{{"KEEL", "1"}, {"ANCHOR", "4"}, {"WIND", "4"}, {"SAIL", "9"}, {"BOAT", "12"}}));
    // The chosen order stands in the read-only text colour (item 22, red by default).
    EXPECT_EQ(w->byCount()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_NE(w->byWord()->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    select(w->view(), "SAIL");
    w->byWord()->click();
    EXPECT_EQ(rows(w->view(), 1), (Rows{{"ANCHOR"}, {"BOAT"}, {"KEEL"}, {"SAIL"}, {"WIND"}}));
    EXPECT_EQ(w->view()->engine()->currentRow(), rowOf(w->view(), "SAIL"));
    EXPECT_EQ(w->byWord()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Back by count at the same word, not at the first of its count.
    select(w->view(), "WIND");
    w->byCount()->click();
    // WIND is row 4 by word and row 2 by count, where ANCHOR, the first with count 4, is row 1.
    // Keeping the row number or looking up the count alone would both miss it.
    EXPECT_EQ(w->view()->engine()->currentRow(), rowOf(w->view(), "WIND"));
    EXPECT_TRUE(close(w, "WordList"));
}

TEST_F(WordListTest, TypingLocatesACountOrTheStartOfAWord) {
    addWords({std::begin(kWords), std::end(kWords)});
    qv::WordListWindow* w = openWordList();
    ASSERT_NE(w, nullptr);
    // A locator text starts afresh after a tenth of a second.
    std::int32_t delay = 1;
    std::string unused;
    qv::Konfig(2, 3, delay, unused);
    QTest::qWait(1600);  // whatever an earlier list left behind
    // Text that matches nothing goes to the next row in the sort order. No word has count 5, so
    // the bar lands on SAIL with 9; "SB" comes after SAIL, so it lands on WIND.
    struct Case {
        int sort;
        const char* typed;
        const char* current;
    } cases[] = {{1, "9", "SAIL"}, {1, "5", "SAIL"}, {2, "K", "KEEL"}, {2, "SB", "WIND"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        w->sortBy(c.sort);
        // Longer than the tenth of a second set above, so the keys typed for the previous case are
        // not joined to these.
        QTest::qWait(150);
        QTest::keyClicks(w->view()->list(), c.typed);
        const int r = w->view()->engine()->currentRow();
        ASSERT_GE(r, 0);
        EXPECT_EQ(w->view()->engine()->index(r, 0).data().toString().toStdString(), c.current);
    }
    EXPECT_TRUE(close(w, "WordList"));
}

TEST_F(WordListTest, MarksGoToThePendingFileAndShowAgainInTheDeleteColour) {
    addWords({std::begin(kWords), std::end(kWords)});
    qv::WordListWindow* w = openWordList();
    ASSERT_NE(w, nullptr);
    for (const char* word : {"SAIL", "BOAT"}) {
        select(w->view(), word);
        QTest::mouseClick(w->deleteButton(), Qt::LeftButton);
    }
    // SAIL (4) was marked before BOAT (2), yet the ids come out ascending; the file has them in
    // the same order.
    EXPECT_EQ(w->marks(), (std::vector<std::int32_t>{2, 4}));
    EXPECT_EQ(foreground(w->view(), rowOf(w->view(), "SAIL")), QColor(255, 0, 0));
    EXPECT_FALSE(foreground(w->view(), rowOf(w->view(), "KEEL")).isValid());
    ASSERT_TRUE(close(w, "WordList"));
    EXPECT_EQ(purMarks(), (std::vector<std::int32_t>{2, 4}));

    // Opened again, the marks show; taking one away keeps that word.
    w = openWordList();
    ASSERT_NE(w, nullptr);
    // This is a new window, so the marks can only have come from PUR.
    EXPECT_EQ(w->marks(), (std::vector<std::int32_t>{2, 4}));
    EXPECT_EQ(foreground(w->view(), rowOf(w->view(), "BOAT")), QColor(255, 0, 0));
    select(w->view(), "BOAT");
    // Works on the current row as the delete button does: a second call on a marked word takes the
    // mark away.
    w->toggleMark();
    EXPECT_FALSE(foreground(w->view(), rowOf(w->view(), "BOAT")).isValid());
    ASSERT_TRUE(close(w, "WordList"));
    EXPECT_EQ(purMarks(), (std::vector<std::int32_t>{4}));
}

TEST_F(WordListTest, WhatTheUserLeavesAsItWasLeavesThePendingFileAlone) {
    addWords({std::begin(kWords), std::end(kWords)});
    // A file written by another hand: rewritten, its double mark would go.
    writeMarks({5, 5});
    // The cases share one PUR file and their order matters: the first must leave {5, 5} as it is
    // for the second to start from.
    struct Case {
        const char* name;
        std::vector<const char*> toggled;
    } cases[] = {{"nothing done", {}}, {"marked and unmarked", {"KEEL", "KEEL"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::WordListWindow* w = openWordList();
        ASSERT_NE(w, nullptr);
        for (const char* word : c.toggled) {
            select(w->view(), word);
            w->toggleMark();
        }
        ASSERT_TRUE(close(w, "WordList"));
        // Marking KEEL and unmarking it brings the marks back to word 5 alone, but the file is
        // written again, and the window holds each id once, so the double mark goes.
        if (c.toggled.empty())
            EXPECT_EQ(purMarks(), (std::vector<std::int32_t>{5, 5}));
        else
            EXPECT_EQ(purMarks(), (std::vector<std::int32_t>{5}));  // the same content
    }
}

TEST_F(WordListTest, UnmarkingEveryWordDeletesThePendingFile) {
    addWords({std::begin(kWords), std::end(kWords)});
    writeMarks({1});
    qv::WordListWindow* w = openWordList();
    ASSERT_NE(w, nullptr);
    select(w->view(), "ANCHOR");
    w->toggleMark();
    EXPECT_TRUE(w->marks().empty());
    ASSERT_TRUE(close(w, "WordList"));
    // The file itself goes, rather than staying behind empty. A list closed without any mark made
    // or removed keeps its file, as the blank-row test shows.
    EXPECT_FALSE(fs::exists(purPath()));
}

TEST_F(WordListTest, ABlankRowCannotBeMarked) {
    struct Case {
        const char* name;
        std::vector<Word> words;
    } cases[] = {{"a blank word", {{7, "", 3}, {8, "MAST", 2}}}, {"an empty list", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addWords(c.words);
        qv::WordListWindow* w = openWordList();
        ASSERT_NE(w, nullptr);
        // The empty list has no row to select, so there the button is pressed with no word under
        // the bar.
        if (!c.words.empty()) select(w->view(), "");
        QTest::mouseClick(w->deleteButton(), Qt::LeftButton);
        EXPECT_TRUE(w->marks().empty());
        ASSERT_TRUE(close(w, "WordList"));
        // An empty list rather than nullopt: the file exists because the window opened it, but it
        // holds no record.
        EXPECT_EQ(purMarks(), (std::vector<std::int32_t>{}));  // opened, not written
        // addWords() adds to whatever the word list holds, so the blank word of the first case has
        // to go before the second can start with an empty list.
        qv::OP_CLOSE(qv::kRemove, 28);
    }
}

TEST_F(WordListTest, ACountKeyLeftUnbuiltIsRebuiltAndTheDatabaseToldSo) {
    addWords({std::begin(kWords), std::end(kWords)});
    qv::OP_CLOSE(qv::kOpen, 2);
    // The key field is filled before get(), which looks the record up by it. The flag is then set
    // twice, in the forum's record and in Mem, and the window is expected to clear both.
    qv::FOR.ID = 11;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    qv::FOR.WORDLISTINDEXNEEDSUPDATE = 1;
    ASSERT_TRUE(qv::Forums.put());
    qv::OP_CLOSE(qv::kClose, 2);
    qv::Mem.WordListIndexNeedsUpdate = 1;

    qv::WordListWindow* w = openWordList();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qv::Mem.WordListIndexNeedsUpdate, 0);
    // KEEL has the lowest count, 1, so finding it on top shows that the order by count is usable
    // again.
    EXPECT_EQ(rows(w->view(), 1).front(), std::vector<std::string>{"KEEL"});
    ASSERT_TRUE(close(w, "WordList"));
    qv::OP_CLOSE(qv::kOpen, 2);
    // The record is fetched again from the file, because the buffer could still hold values from
    // before the window ran.
    qv::FOR.ID = 11;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 0);
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(WordListTest, OneCopyRuns) {
    ASSERT_NE(openWordList(), nullptr);
    qvtest::expectOneCopy<qv::WordListWindow>(217, "WordList");
}

// The stop-word form, filled and accepted from inside its own loop.
QWidget* shownForm() {
    // Null until the form is up. The name is checked because a message box can be the active modal
    // widget too, and must not be taken for the form.
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == "UPDATESTOPLIST" ? w : nullptr;
}

// What the form showed, copied while it was open, so that tests need not touch its widgets after
// it has ended.
struct FormSeen {
    std::string title, tip, entryTip;
    bool entryEnabled = false;
    bool stillOpen = false;
};

// Presses `button`; the form that opens gets `typed` (unless null) and is accepted.
FormSeen runForm(QPushButton* button, const char* typed) {
    FormSeen seen;
    // Must be set up before the click: the form runs its own loop inside mouseClick(), which
    // returns only when the form has ended. The callback runs within that call, so its references
    // to locals hold.
    qvtest::whenShown(shownForm, [&](QWidget* form) {
        auto* entry = form->findChild<QLineEdit*>("WordEntry");
        auto* accept = form->findChild<QPushButton*>("AcceptButton");
        seen.title = form->windowTitle().toStdString();
        seen.tip = accept->toolTip().toStdString();
        seen.entryTip = entry->toolTip().toStdString();
        seen.entryEnabled = entry->isEnabled();
        // Deleting passes null, since the entry is disabled then and keeps the word of the record.
        if (typed != nullptr) entry->setText(typed);
        accept->click();
        // Read at once after the click: an accepted form is already hidden here, while a refused
        // one is still visible.
        seen.stillOpen = form->isVisible();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // Lets what is still queued after the form run before the test looks at the list and the
    // title.
    QApplication::processEvents();
    return seen;
}

using StopListTest = ListWindowTest;

TEST_F(StopListTest, AddsChangesAndDeletesStopWordsInUpperCase) {
    addStopWords({"AND", "THE"});
    qv::StopListWindow* w = openStopList();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Sailing Ignore List [2]");
    EXPECT_EQ(w->insertButton()->toolTip().toStdString(), "Add a new non index word");
    EXPECT_EQ(w->changeButton()->toolTip().toStdString(), "Update highlighted non index word");
    EXPECT_EQ(w->deleteButton()->toolTip().toStdString(), "Delete highlighted non index word");

    // Typed in lower case, stored as the indexer compares it.
    FormSeen seen = runForm(w->insertButton(), "of");
    EXPECT_EQ(seen.title, " Add New Non Index Word");
    EXPECT_EQ(seen.tip, " Accept New Non Index Word");
    EXPECT_EQ(seen.entryTip, "Non Index Word");
    EXPECT_TRUE(seen.entryEnabled);
    EXPECT_FALSE(seen.stillOpen);
    EXPECT_EQ(stopWords(), (std::vector<std::string>{"AND", "OF", "THE"}));
    EXPECT_EQ(w->windowTitle().toStdString(), " Sailing Ignore List [3]");
    // After an insertion the bar stands on the new word, wherever the order has put it.
    EXPECT_EQ(rows(w->view(), 1)[static_cast<std::size_t>(w->view()->engine()->currentRow())],
              std::vector<std::string>{"OF"});

    select(w->view(), "THE");
    seen = runForm(w->changeButton(), "a");
    EXPECT_EQ(seen.title, " Update Non Index Word");
    EXPECT_EQ(seen.tip, " Accept update of Non Index Word");
    // "THE" was changed, not joined by a second record: the number of words stays 3 and the new
    // word moves to the front of the order.
    EXPECT_EQ(stopWords(), (std::vector<std::string>{"A", "AND", "OF"}));
    EXPECT_EQ(w->windowTitle().toStdString(), " Sailing Ignore List [3]");

    for (const char* word : {"AND", "A", "OF"}) {
        SCOPED_TRACE(word);
        // Checked before each deletion, so the button has to stay enabled down to the last word;
        // only the empty list disables it, as checked after the loop.
        ASSERT_TRUE(w->deleteButton()->isEnabled());
        select(w->view(), word);
        seen = runForm(w->deleteButton(), nullptr);
        EXPECT_EQ(seen.title, " Delete Non Index Word");
        EXPECT_EQ(seen.tip, " Confirm deletion of Non Index Word");
        EXPECT_FALSE(seen.entryEnabled);
    }
    EXPECT_TRUE(stopWords().empty());
    EXPECT_EQ(w->windowTitle().toStdString(), " Sailing Ignore List [0]");
    EXPECT_FALSE(w->deleteButton()->isEnabled());
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_TRUE(close(w, "StopList"));
}

TEST_F(StopListTest, AWordAlreadyListedOrBlankKeepsTheFormOpen) {
    addStopWords({"THE"});
    qv::StopListWindow* w = openStopList();
    ASSERT_NE(w, nullptr);
    struct Case {
        const char* typed;
        const char* box;  // none for a beep
    } cases[] = {{"the", "Record add error!\r\nA record with identical key already exists!"},
                 {"   ", nullptr}};
    // "the" is turned into upper case before it is stored, so it meets the existing THE and the
    // add fails with a box. Blanks are refused with no box at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The boxes are counted for each case, so those of the previous one must go first.
        rec.clear();
        const FormSeen seen = runForm(w->insertButton(), c.typed);
        EXPECT_TRUE(seen.stillOpen);  // closed by the test's helper afterwards: cancelled
        ASSERT_EQ(rec.boxes.size(), c.box != nullptr ? 1u : 0u);
        if (c.box != nullptr) {
            EXPECT_EQ(rec.lastText(), c.box);
        }
        EXPECT_EQ(stopWords(), std::vector<std::string>{"THE"});
        EXPECT_EQ(w->windowTitle().toStdString(), " Sailing Ignore List [1]");
        // The response left by a form that was cancelled rather than accepted.
        EXPECT_EQ(qv::GlobalResponse, 2);
    }
    EXPECT_TRUE(close(w, "StopList"));
}

TEST_F(StopListTest, ClosedWithItsGroupWhileTheFormRunsItClosesAfterTheForm) {
    qv::StopListWindow* w = openStopList();
    ASSERT_NE(w, nullptr);
    bool openMeanwhile = false;
    qvtest::whenShown(shownForm, [&](QWidget* form) {
        // Asks the window to close while the form's loop is still running inside its button click.
        // The wait that follows gives the request time to be handled, and a nonzero id then shows
        // that the window is still there.
        qv::TmDestroyGroup("NotToolsGroup");
        QTest::qWait(50);
        openMeanwhile = qv::TmGetId("StopList") != 0;
        // The form must still work after the request: the word is accepted and stored as BUT.
        form->findChild<QLineEdit*>("WordEntry")->setText("but");
        form->findChild<QPushButton*>("AcceptButton")->click();
    });
    QTest::mouseClick(w->insertButton(), Qt::LeftButton);
    EXPECT_TRUE(openMeanwhile);
    // The test never closes the window itself; the earlier request takes effect once the form has
    // ended.
    EXPECT_TRUE(qvtest::windowClosed("StopList"));
    EXPECT_EQ(stopWords(), std::vector<std::string>{"BUT"});
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(StopListTest, OneCopyRuns) {
    ASSERT_NE(openStopList(), nullptr);
    qvtest::expectOneCopy<qv::StopListWindow>(211, "StopList");
}

}  // namespace
