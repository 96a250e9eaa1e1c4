// The professional search from the forum browse over a small indexed forum made by the test:
// the word entry's rules and checks, the search window's lists, the search-result view with its
// marks, the narrowing to the view, and the failures that leave the view as it was.
#include "wordindex/prosearch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "browse/browsemail.h"
#include "browse/browsemsgnmbr.h"
#include "browse/textpane.h"
#include "frame/commands.h"
#include "frame/program.h"
#include "mailrecords.h"
#include "runtime/browse.h"
#include "runtime/datafile.h"
#include "runtime/errors.h"
#include "runtime/windows.h"
#include "searchfixture.h"
#include "support/whenshown.h"
#include "wordindex/wordentry.h"
#include "wordindex/wordlistfile.h"

namespace {

using Ids = std::vector<std::uint32_t>;
using qvtest::searchFor;
using qvtest::SearchInstall;
using qvtest::searchWindow;
using qvtest::shownNamed;
using qvtest::wordEntry;

// Runs the search from the browse through to its result view, and also the search window and the
// word entry on their own. Typed words lead to index words, these are moved into the AND and OR
// lists, and the lists select the messages recorded under those words. searchFor comes before the
// call that opens the windows, because its callback has to be waiting when they appear. The inner
// windows are built directly, and their results are read from the objects passed to them. Expected
// rows follow from the numbers here: PRINTER and PAPER share 101 and 102.
const std::vector<qvtest::IndexWord> kIndex = {
    {1, "PRINTER", {101, 102, 103}},
    {2, "PAPER", {101, 102}},
    {3, "MODEM", {103, 104}},
    {4, "LASER", {101}},
    {5, "PRINTERS", {}},
    {6, "THE", {101}},
};

// Fixture for the forum: four messages, 101 to 104, with the index above. THE is both an index
// word and a stop word, so a test can tell whether a lookup skipped it on account of the stoplist.
class ProSearchTest : public SearchInstall {
protected:
    void SetUp() override {
        addDatabase(1);
        addPrinterForum();
        // The files stay open while the index and the stop word are written, and are closed again
        // before the browse or a window under test opens what it needs.
        qv::OP_CLOSE(qv::kOpen, 28, 29, 30);
        qvtest::writeIndex(kIndex);
        qv::STO.file.clear();
        qv::STO.THEWORD = "THE";
        ASSERT_TRUE(qv::STO.file.add());
        qv::OP_CLOSE(qv::kClose, 28, 29, 30);
    }
    qv::BrowseMsgNmbr* open() {
        // The qualified name is needed because this method hides the base class's template of the
        // same name.
        return SearchInstall::open<qv::BrowseMsgNmbr>(qv::StartBrowseMsgNmbr);
    }
    // Reads the numbers in the order of the view's rows, so comparing them checks the sorting as
    // well as the selection. The newest message comes first.
    Ids rows() const {
        Ids ids;
        qv::BrowseEngine* e = browse_->view()->engine();
        for (int r = 0; r < e->rows(); ++r)
            ids.push_back(qv::BrowseMsgNmbr::dataOf(e->row(r)).msgNumber);
        return ids;
    }
};

TEST_F(ProSearchTest, AWordSearchShowsTheResultViewWithTheWordsMarked) {
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(qv::CommandAvailable(37));
    // The second argument tells whether a phrase is typed. Here it is false, so the two words are
    // looked up separately and the user picks from what they found.
    searchFor("PRINTER PAPER", false, [](qv::ProSearchWindow* w) {
        // Starts With: PRINTER, PRINTERS and PAPER, in word order with their counts.
        QTreeWidget* found = w->foundList();
        ASSERT_EQ(found->topLevelItemCount(), 3);
        EXPECT_EQ(found->topLevelItem(0)->text(1).toStdString(), "PAPER");
        EXPECT_EQ(found->topLevelItem(0)->text(0).toStdString(), "2");
        EXPECT_EQ(found->topLevelItem(1)->text(1).toStdString(), "PRINTER");
        EXPECT_EQ(found->topLevelItem(2)->text(1).toStdString(), "PRINTERS");
        found->topLevelItem(0)->setSelected(true);
        found->topLevelItem(1)->setSelected(true);
        // True moves the marked words to the AND list, false to the OR list. Both words must now
        // occur: {101, 102, 103} and {101, 102} leave 101 and 102.
        w->moveFound(true);
        ASSERT_EQ(w->andList().size(), 2u);
        w->getMsgs();
    });
    search();
    // The result view has code 9 and tab index 8: codes count from 1, tabs from 0.
    EXPECT_EQ(browse_->viewCode(), 9);
    EXPECT_TRUE(browse_->sheet()->isTabVisible(8));
    EXPECT_EQ(rows(), (Ids{102, 101}));
    EXPECT_EQ(browse_->limitTitle()->text().toStdString(), " ");
    // 102 first: "Subject: Printers" and its body; PAPER and PRINTER are marked, PRINTERS not.
    EXPECT_EQ(marks(), (std::vector<std::string>{"Printer", "paper"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    // The progress dialog that the search showed went with the search window.
    for (QWidget* w : QApplication::allWidgets())
        EXPECT_NE(w->windowTitle().toStdString(), " Building Message List");
}

TEST_F(ProSearchTest, APhraseSearchMarksThePhrase) {
    ASSERT_NE(open(), nullptr);
    // No callback is given for the search window: a phrase needs no picking of words, and the
    // result view still comes up. LASER narrows PRINTER's three messages to 101.
    searchFor("laser printer", true);
    search();
    EXPECT_EQ(browse_->viewCode(), 9);
    EXPECT_EQ(rows(), (Ids{101}));
    // The phrase is one mark across both words, not a mark for each word.
    EXPECT_EQ(marks(), (std::vector<std::string>{"laser printer"}));
}

TEST_F(ProSearchTest, ASearchWithinTheResultAndOneThatFindsNothing) {
    ASSERT_NE(open(), nullptr);
    // PRINTER is marked because the lookup also finds PRINTERS, and a move with several entries
    // and no mark would take nothing. The OR list with one term gives 101, 102 and 103.
    searchFor("printer", false, [](qv::ProSearchWindow* w) {
        w->foundList()->topLevelItem(0)->setSelected(true);  // PRINTER
        w->moveFound(false);
        w->getMsgs();
    });
    search();
    ASSERT_EQ(rows(), (Ids{103, 102, 101}));
    // From the result view: only what the last result held, MODEM's 103 and not 104.
    searchFor("modem", false, [](qv::ProSearchWindow* w) {
        // The lists are emptied first so that the new search rests on MODEM alone. Its messages
        // {103, 104} cut with the current result {101, 102, 103} leave 103.
        w->deleteAllTerms();
        w->moveFound(true);  // the one entry, unmarked
        w->getMsgs();
    });
    search();
    EXPECT_EQ(rows(), (Ids{103}));
    // LASER stands only in 101, which the result no longer holds.
    searchFor("laser", false, [](qv::ProSearchWindow* w) {
        w->deleteAllTerms();
        w->moveFound(true);
        w->getMsgs();
    });
    search();
    EXPECT_EQ(recorder.lastCaption(), " Search failed!");
    EXPECT_EQ(recorder.lastText(), "No messages found!");
    // A search without hits does not go back to the earlier result. The result tab is hidden and
    // the view with code 1 shows all four messages again.
    EXPECT_EQ(browse_->viewCode(), 1);
    EXPECT_FALSE(browse_->sheet()->isTabVisible(8));
    EXPECT_EQ(rows(), (Ids{104, 103, 102, 101}));
}

TEST_F(ProSearchTest, ASenderViewNarrowsTheResult) {
    ASSERT_NE(open(), nullptr);
    browse_->switchView(1);
    // The row must be current before the switch, since the sender view takes its sender from it.
    // With the newest first, row 3 is 101.
    browse_->view()->engine()->setCurrentRow(3);  // 101, from sender 1
    settle();
    browse_->switchView(4);
    settle();
    searchFor("printer", false, [](qv::ProSearchWindow* w) {
        w->foundList()->topLevelItem(0)->setSelected(true);
        w->moveFound(true);
        w->getMsgs();
    });
    search();
    EXPECT_EQ(browse_->viewCode(), 9);
    // PRINTER stands in 101, 102 and 103, but 102 is not from the chosen sender and drops out.
    EXPECT_EQ(rows(), (Ids{103, 101}));
}

TEST_F(ProSearchTest, AFailedAppendLeavesTheViewAsItWas) {
    ASSERT_NE(open(), nullptr);
    // Writes to Search fail with "Access Denied"; an empty Error lets the writes to other files
    // through. The fault is set after the browse is open, so it meets the storing of the result.
    qv::setWriteFault([](const qv::DataFile& f) -> qv::Error {
        if (&f == &qv::Search) return {qv::err::kAccessDenied, "Access Denied"};
        return {};
    });
    // MODEM has two messages, so there is something to store and the failure comes from the write,
    // not from an empty result.
    searchFor("modem", false, [](qv::ProSearchWindow* w) {
        w->moveFound(true);
        w->getMsgs();
    });
    search();
    EXPECT_EQ(browse_->viewCode(), 1);
    EXPECT_FALSE(browse_->sheet()->isTabVisible(8));
    EXPECT_EQ(rows(), (Ids{104, 103, 102, 101}));
    ASSERT_FALSE(recorder.boxes.empty());
    // The user must hear of the failed write, not that nothing was found, and the program must not
    // halt.
    EXPECT_EQ(recorder.boxes.back().caption.find("No messages"), std::string::npos);
    EXPECT_TRUE(recorder.halts.empty());
    qv::OP_CLOSE(qv::kOpen, 32);
    // No partial result may stay behind in the file. It is opened here just for the count.
    EXPECT_EQ(qv::Search.records(), 0);
    qv::OP_CLOSE(qv::kClose, 32);
}

TEST_F(ProSearchTest, ADatabaseWithoutIndexIsAMessage) {
    // Emptying this file alone makes the database count as not indexed. The browse still opens;
    // the check comes when the search is called, before a search window exists.
    qv::OP_CLOSE(qv::kEmpty, 29);
    ASSERT_NE(open(), nullptr);
    search();
    EXPECT_EQ(recorder.lastCaption(), " Database not indexed!");
    EXPECT_EQ(recorder.lastText(),
              "You cannot use the Professional search if the database is not indexed. Please "
              "run Build Word Index from the Indexing menu.");
    EXPECT_EQ(searchWindow(), nullptr);
}

// The search window itself, over the forum's files.
class SearchWindowTest : public ProSearchTest {
protected:
    void SetUp() override {
        ProSearchTest::SetUp();
        for (const char* w : {"MODEM", "PAPER"}) {
            qv::FoundWord f;
            f.word = w;
            f.count = 2;
            args.found.push_back(f);
        }
    }
    // The window works on this object in place, so the tests read its state and lists after a call
    // to see what the window did.
    qv::SearchArguments args;
};

TEST_F(SearchWindowTest, MovingWordsIntoTheLists) {
    args.state.FullScanPosition = "00";  // a resume position: no word entry at opening
    args.state.NewSearch = 0;
    qv::ProSearchWindow w(args);
    // With two entries found and none marked the choice is open, so a message appears. A single
    // entry would be taken without a mark.
    w.moveFound(false);
    EXPECT_EQ(recorder.lastCaption(), "Nothing Selected");
    EXPECT_EQ(recorder.lastText(), "Please Click on a Search Word to Select it then Try Again");
    EXPECT_TRUE(w.orList().empty());
    w.foundList()->topLevelItem(1)->setSelected(true);
    w.moveFound(false);
    // The mark is set anew because a move that is not a drop clears the marks. The second move of
    // PAPER must not create a duplicate.
    w.foundList()->topLevelItem(1)->setSelected(true);
    w.moveFound(false);  // already there
    w.foundList()->topLevelItem(0)->setSelected(true);
    w.moveFound(false);
    ASSERT_EQ(w.orList().size(), 2u);
    // PAPER went in first, yet MODEM stands before it: the list is kept in word order.
    EXPECT_EQ(w.orList()[0].word, "MODEM");
    EXPECT_EQ(w.orList()[1].word, "PAPER");
    // A changed expression makes the old scan position worthless. The search counts as new, so Get
    // Messages is offered and Next Block is not.
    EXPECT_EQ(args.state.NewSearch, 1);
    EXPECT_FALSE(args.state.resumable());
    EXPECT_TRUE(w.button("GetMsgs")->isEnabled());
    EXPECT_FALSE(w.button("NextBlock")->isEnabled());

    recorder.clear();
    // The command checks two things in turn: whether the OR or AND list was clicked last, and
    // whether a row in it is marked. clickList(false) names the OR list and so leads to the second
    // message.
    w.notTerms();
    EXPECT_EQ(recorder.lastCaption(), "Pick One First");
    w.clickList(false);
    w.notTerms();
    EXPECT_EQ(recorder.lastText(),
              "Please Click on a Search Word in one of the Lists Above to NOT and Try Again.");
    for (int pass = 0; pass < 2; ++pass) {
        // NOT toggles: the first pass sets it on MODEM, the second takes it off. The row is marked
        // again in each pass because the command clears the mark.
        w.orListView()->topLevelItem(0)->setSelected(true);
        w.notTerms();
        EXPECT_EQ(w.orList()[0].isNot(), pass == 0);
    }
    // The marks are gone after NOT, so Delete finds no row and asks for one, although the OR list
    // is still the one clicked last.
    w.deleteTerms();
    EXPECT_EQ(recorder.lastText(),
              "Please Click on a Search Word in one of the Lists Above to Delete and Try Again.");
    w.orListView()->topLevelItem(1)->setSelected(true);
    w.deleteTerms();
    ASSERT_EQ(w.orList().size(), 1u);
    EXPECT_EQ(w.orList()[0].word, "MODEM");

    // A drop takes the marked words and leaves them marked; with none marked it takes nothing.
    w.moveFound(true, true);
    EXPECT_TRUE(w.andList().empty());
    w.foundList()->topLevelItem(1)->setSelected(true);
    w.moveFound(true, true);
    ASSERT_EQ(w.andList().size(), 1u);
    EXPECT_EQ(w.andList()[0].word, "PAPER");
    EXPECT_TRUE(w.foundList()->topLevelItem(1)->isSelected());
}

TEST_F(SearchWindowTest, CancelThrowsTheExpressionAway) {
    // Sets up a search stopped midway: a saved term, a scan position and a hit already collected.
    // Cancel has to clear all three.
    args.savedAnd.push_back({});
    args.savedAnd[0].word = "PAPER";
    args.state.FullScanPosition = "00";
    args.hits.push_back({101, ' '});
    {
        qv::ProSearchWindow w(args);
        EXPECT_EQ(w.andList().size(), 1u);
        // The constructor moves the saved terms into the window and leaves the saved list empty,
        // so a cancelled window has nothing to undo there.
        EXPECT_TRUE(args.savedAnd.empty());
        w.reject();
    }
    // Checked after the window is destroyed, so a destructor that wrote the terms back would be
    // noticed. The found words survive the cancel.
    EXPECT_TRUE(args.savedAnd.empty());
    EXPECT_TRUE(args.hits.empty());
    EXPECT_EQ(args.state.NewSearch, 1);
    EXPECT_FALSE(args.state.resumable());
    EXPECT_EQ(args.found.size(), 2u);
    EXPECT_EQ(qv::GlobalResponse, 2);
}

TEST_F(SearchWindowTest, AnOpeningAfterAPauseShowsNextBlockAndNoWordEntry) {
    args.savedOr.push_back({});
    args.savedOr[0].word = "PAPER";
    // NewSearch 0 together with a scan position stands for a search that stopped after a block and
    // can go on.
    args.state.NewSearch = 0;
    args.state.AndScanPosition = "00";
    qv::ProSearchWindow w(args);
    w.show();
    // Lets the events run before the check, so that a word entry due at showing would have had its
    // chance to appear.
    settle();
    EXPECT_EQ(wordEntry(), nullptr);
    EXPECT_TRUE(w.button("NextBlock")->isEnabled());
    EXPECT_TRUE(w.button("GetMsgs")->isEnabled());
    EXPECT_FALSE(w.button("OrButton")->isEnabled());
    ASSERT_EQ(w.orListView()->topLevelItemCount(), 1);
    w.reject();
}

TEST_F(SearchWindowTest, ALookupThatFindsNothingKeepsTheFoundWords) {
    // The lookup reads the word list, and without a browse the test has to open that file itself.
    qv::OP_CLOSE(qv::kOpen, 28);
    qv::ProSearchWindow w(args);
    searchFor("quokka", false);
    // The word is not in the index. The empty lookup must not replace the two words already in the
    // found list.
    w.insert();
    ASSERT_EQ(args.found.size(), 2u);
    EXPECT_EQ(args.found[0].word, "MODEM");
    EXPECT_EQ(w.foundList()->topLevelItemCount(), 2);
    qv::OP_CLOSE(qv::kClose, 28);
}

// Needs no forum or browse, just a word list large enough that the scan cannot finish before
// Cancel is pressed. It uses its own temporary folder.
TEST(LookupWindow, CancelEndsTheScanWithItsResponse) {
    qvtest::TempDir dir;
    qvtest::DatBytes b = qvtest::datHeader();
    // Twenty blocks: the scan takes twenty timer events, and Cancel comes after the first.
    for (std::uint32_t i = 1; i <= 20 * (655350 / 53); ++i) qvtest::addWord(b, i, "WORD");
    // Integer division gives 655350 / 53 = 12365 records a block, so twenty blocks hold 247300
    // records.
    qvtest::writeDat(dir.file("IDX028.DAT"), b);
    qv::DataFile file(qv::FileDecl("WordList", "WOR", qv::Driver::Clarion));
    file.setName(dir.file("IDX028.DAT"));
    qv::DatFileInfo info;
    qv::DatFieldQueue fields;
    ASSERT_TRUE(qv::ReadDatHeader(file, fields, info));
    // Registered before the scan starts, because the call below returns only when the scan has
    // ended.
    qvtest::whenShown([] { return shownNamed("Lookup"); },
                      [](QWidget* w) { w->findChild<QPushButton*>("Cancel")->click(); });
    std::vector<std::uint32_t> found;
    // The call returns true even when cancelled. Only GlobalResponse, with 2, tells the caller
    // that the list of found records may be incomplete.
    EXPECT_TRUE(
        qv::SINGLE_ONEFLD(found, {qv::LookupMode::Pattern, "WORD", 0, false, false}, info, fields));
    EXPECT_EQ(qv::GlobalResponse, 2);
    // Every record holds the word searched for, so a full scan would have found all of them. Fewer
    // means that Cancel stopped it early.
    EXPECT_LT(found.size(), 20u * (655350 / 53));
}

// Fixture for a mailbox of person 1. 302 was sent by the owner and 303 received, and both have
// Cole as partner, so a partner view has to cover both directions.
class MailSearchTest : public SearchInstall {
protected:
    void SetUp() override {
        addDatabase(2);
        qv::OP_CLOSE(qv::kOpen, 4, 13, 28, 29);
        qvtest::addMailRecord({301, 80000, 0, "Printer trouble", "Baker", 2, "Adams", 1});
        qvtest::addMailRecord({302, 80001, 0, "Re: modem", "Adams", 1, "Cole", 3});
        qvtest::addMailRecord({303, 80002, 0, "Hello", "Cole", 3, "Adams", 1});
        addText(301, "the printer jams");
        addText(302, "my printer and my modem");
        addText(303, "nothing new");
        // PRINTER stands in 301 and 302, which have different partners; 303 has neither index
        // word.
        qvtest::writeIndex({{1, "PRINTER", {301, 302}}, {2, "MODEM", {302}}});
        qv::OP_CLOSE(qv::kClose, 4, 13, 28, 29);
    }
    Ids rows() const {
        Ids ids;
        qv::BrowseEngine* e = browse_->view()->engine();
        for (int r = 0; r < e->rows(); ++r) ids.push_back(qv::BrowseMail::dataOf(e->row(r)).mailId);
        return ids;
    }
};

TEST_F(MailSearchTest, AMailSearchShowsItsResultView) {
    ASSERT_NE(open<qv::BrowseMail>(qv::StartBrowseMail), nullptr);
    searchFor("printer", false, [](qv::ProSearchWindow* w) {
        // The lookup finds one entry, since this index has no PRINTERS, so the move needs no mark.
        w->moveFound(false);
        w->getMsgs();
    });
    search();
    // The mail browse has its own numbering: the result view is 8 here, on tab 7, where the forum
    // browse has 9 and 8.
    EXPECT_EQ(browse_->viewCode(), 8);
    EXPECT_TRUE(browse_->sheet()->isTabVisible(7));
    EXPECT_EQ(rows(), (Ids{302, 301}));
    // The marks belong to 302, the first row, whose text has "printer" once. MODEM is in the same
    // text but was not searched for.
    EXPECT_EQ(marks(), std::vector<std::string>{"printer"});
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

TEST_F(MailSearchTest, APartnerViewKeepsThatPartnersMail) {
    ASSERT_NE(open<qv::BrowseMail>(qv::StartBrowseMail), nullptr);
    browse_->switchView(3);  // the partner of the newest mail, 303: Cole
    settle();
    ASSERT_EQ(rows(), (Ids{303, 302}));
    searchFor("printer", false, [](qv::ProSearchWindow* w) {
        w->moveFound(false);
        w->getMsgs();
    });
    search();
    EXPECT_EQ(browse_->viewCode(), 8);
    // PRINTER alone gives 301 and 302. 301 is Baker's mail and falls outside Cole's view.
    EXPECT_EQ(rows(), (Ids{302}));
}

// The word entry's options and checks.
class WordEntryTest : public ProSearchTest {
protected:
    void SetUp() override {
        ProSearchTest::SetUp();
        qv::OP_CLOSE(qv::kOpen, 28);
        ASSERT_TRUE(qv::ReadDatHeader(qv::WordList, fields, info));
    }
    void TearDown() override {
        // Closed before the base class takes its setup down, in the reverse order of SetUp.
        qv::OP_CLOSE(qv::kClose, 28);
        ProSearchTest::TearDown();
    }
    // Numbers of the word list's records that a lookup found, not message numbers. A window adds
    // to it, so a test with several lookups clears it in between.
    std::vector<std::uint32_t> found;
    qv::DatFieldQueue fields;
    qv::DatFileInfo info;
    qv::SearchState state;
    qv::TypedWordQueue typed;
};

TEST_F(WordEntryTest, OptionRules) {
    qv::WordEntryWindow w(found, qv::WordList, fields, state, typed, info);
    ASSERT_TRUE(w.ready());
    EXPECT_TRUE(w.startsWith()->isChecked());
    // isVisibleTo asks whether the control would show if the window did. The window is never shown
    // here, so isVisible would be false in any case.
    EXPECT_FALSE(w.degree()->isVisibleTo(&w));
    EXPECT_FALSE(w.searchMemos()->isEnabled());
    w.approximate()->click();
    EXPECT_FALSE(w.startsWith()->isEnabled());
    EXPECT_TRUE(w.degree()->isVisibleTo(&w));
    // Soundex excludes the approximate search, so its click also switches that off. This undoes
    // what approximate had done: Starts With is enabled again and the degree is hidden.
    w.soundex()->click();
    EXPECT_FALSE(w.approximate()->isChecked());
    EXPECT_FALSE(w.wholeWord()->isEnabled());
    EXPECT_FALSE(w.approximate()->isEnabled());
    EXPECT_TRUE(w.startsWith()->isEnabled());  // the approximate rule gives it back
    EXPECT_FALSE(w.degree()->isVisibleTo(&w));
    // Switched off again first, so that the phrase rule starts without the soundex rule still in
    // force.
    w.soundex()->click();
    w.phrase()->click();
    // A phrase fixes the other options: Whole Word and Starts With are checked and all four boxes
    // are locked.
    EXPECT_TRUE(w.wholeWord()->isChecked());
    EXPECT_TRUE(w.startsWith()->isChecked());
    for (QCheckBox* b : {w.wholeWord(), w.startsWith(), w.soundex(), w.approximate()})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(w.nextButton()->isVisibleTo(&w));
    w.phrase()->click();
    // A wildcard rules out soundex, Starts With and phrase as soon as it is typed. Removing it
    // from the text gives them back.
    w.entry()->setText("IND*NG");
    for (QWidget* c : {static_cast<QWidget*>(w.soundex()), static_cast<QWidget*>(w.startsWith()),
                       static_cast<QWidget*>(w.phrase())})
        EXPECT_FALSE(c->isEnabled());
    w.entry()->setText("INDNG");
    EXPECT_TRUE(w.soundex()->isEnabled());
    EXPECT_TRUE(w.phrase()->isEnabled());
}

TEST_F(WordEntryTest, ChecksOfTheWordsTyped) {
    const struct {
        const char* text;
        bool soundex, approximate;
        const char* caption;
        const char* message;
    } cases[] = {
        {"A?C", true, false, "Search Problem",
         "Wildcards can not be used in|phrases, soundex or approximate searches."},
        {"   ", false, false, "Blank Search",
         "No searchwords!|Please type a what you want to find or press cancel."},
        {"B3", true, false, "Only Letters Please",
         "Soundex Search Requests May Only Contain Letters and Must be a Single Word."},
        {"B", true, false, "Too Few Letters", "To use Soundex you must type at least 2 letters."},
        {"B", false, true, "Too Few Letters",
         "To use Approximate Matching you must type at least 2 letters."},
    };
    for (const auto& c : cases) {
        qv::WordEntryWindow w(found, qv::WordList, fields, state, typed, info);
        // The options are clicked before the text is set. With "A?C" already typed the soundex box
        // would be disabled and the click would do nothing.
        if (c.soundex) w.soundex()->click();
        if (c.approximate) w.approximate()->click();
        w.entry()->setText(c.text);
        // Clears the last message, so that a case that shows none cannot pass on the one before.
        recorder.clear();
        w.lookUp();
        EXPECT_EQ(recorder.lastCaption(), c.caption) << c.text;
        EXPECT_EQ(recorder.lastText(), c.message) << c.text;
        EXPECT_FALSE(w.ended()) << c.text;  // the window stays
        EXPECT_FALSE(w.completed()) << c.text;
    }
}

// The expected numbers are record numbers in kIndex, grouped by the typed words: PRINT gives 1 and
// 5, then MOD gives 3. Whole Word leaves PRINTERS out. PRNTR, PRINTER and PRINTERS share the
// Soundex code P653, which PAPER does not have.
TEST_F(WordEntryTest, LookupsCollectTheRecordsOfEveryWord) {
    const struct {
        const char* text;
        bool whole, soundex, phrase;
        std::vector<std::uint32_t> records;
        std::int16_t theMark;  // the stop-word mark of THE when typed
    } cases[] = {
        {"PRINT MOD", false, false, false, {1, 5, 3}, 0},
        {"PRINTER", true, false, false, {1}, 0},
        {"PRNTR", false, true, false, {1, 5}, 0},
        {"the laser", false, false, true, {4}, 1},
    };
    for (const auto& c : cases) {
        found.clear();
        qv::WordEntryWindow w(found, qv::WordList, fields, state, typed, info);
        if (c.whole) w.wholeWord()->click();
        if (c.soundex) w.soundex()->click();
        if (c.phrase) w.phrase()->click();
        w.entry()->setText(c.text);
        recorder.clear();
        w.lookUp();
        EXPECT_TRUE(w.completed()) << c.text << ": " << recorder.lastText();
        // In "the laser" the stop word is not looked up: record 6 holds THE, yet the result is
        // LASER's record 4 alone.
        EXPECT_EQ(found, c.records) << c.text;
        if (c.phrase) {
            ASSERT_EQ(typed.size(), 2u);
            EXPECT_EQ(typed[0].word, "THE");
            // The stop word stays in the typed words with its mark, so the phrase keeps its full
            // wording. The words are stored in capitals, while PhraseText keeps the text as typed.
            EXPECT_EQ(typed[0].stopWord, c.theMark);
            EXPECT_EQ(state.PhraseSearch, 1);
            EXPECT_EQ(state.PhraseText, "the laser");
        }
    }
}

TEST_F(WordEntryTest, AStopWordAndAPhraseOfStopWords) {
    {
        qv::WordEntryWindow w(found, qv::WordList, fields, state, typed, info);
        w.wholeWord()->click();
        w.entry()->setText("the");
        w.lookUp();
        EXPECT_EQ(recorder.lastCaption(), "Non-Indexed Word");
        EXPECT_EQ(recorder.lastText(),
                  "The word: THE is a Non-Indexed Word.|It has been removed from the search.");
        // With its only word removed the search has nothing left, so the window stays open for
        // another try.
        EXPECT_FALSE(w.ended());
    }
    qv::WordEntryWindow w(found, qv::WordList, fields, state, typed, info);
    w.phrase()->click();
    // ProSearchTest puts THE on the stoplist, and A does not count as a valid word either. No word
    // is left to look up, so the whole phrase is refused.
    w.entry()->setText("the a");
    w.lookUp();
    EXPECT_EQ(recorder.lastCaption(), "No valid searchwords");
    EXPECT_EQ(recorder.lastText(),
              "All of the words are on the stoplist (non-indexed).|Please type valid words or "
              "cancel!");
    EXPECT_FALSE(w.ended());
    EXPECT_FALSE(w.completed());
}

TEST_F(WordEntryTest, APhraseWordNotFoundEndsThePass) {
    qv::WordEntryWindow w(found, qv::WordList, fields, state, typed, info);
    w.phrase()->click();
    // LASER is found and QUOKKA is not. A phrase needs all its words, so one missing word fails
    // the lookup even after an earlier one succeeded.
    w.entry()->setText("laser quokka");
    w.lookUp();
    EXPECT_EQ(recorder.lastCaption(), "No matches");
    EXPECT_EQ(recorder.lastText(),
              "One of the words in the phrase was not found in any document.|Word: QUOKKA");
    // The failure also takes the phrase option back, in the window and in the shared state, so the
    // next lookup does not start as a phrase.
    EXPECT_FALSE(w.phrase()->isChecked());
    EXPECT_EQ(state.PhraseSearch, 0);
    EXPECT_FALSE(w.completed());
}

}  // namespace
