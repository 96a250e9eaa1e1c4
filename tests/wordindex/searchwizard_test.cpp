// The word index set-up wizard driven through its pages: the options it reads and stores, the
// rules list over the current tables and the saved sets, and "Save && Reindex" storing new rules
// and resetting the word index of every database.
#include "wordindex/searchwizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/filelayer.h"
#include "core/guiinstall.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "wordindex/wordchars.h"
#include "wordindex/worddefstore.h"

namespace {

namespace fs = std::filesystem;
using qvtest::control;
using qvtest::FrameEvents;
using qvtest::press;
using qvtest::Recorder;
using qvtest::SettingsInstallation;

// A flag of 1 means the character is not allowed in that position. Forbidding Inside forbids End
// as well, but allowing Inside again leaves End forbidden: {0,0,0} becomes {0,1,1} and then
// {0,0,1}. While Inside is forbidden, a toggle of End has no effect.
TEST(ToggleRule, ACharacterThatCannotStandInsideCannotEndAWord) {
    struct Case {
        qv::RuleFlags before;
        int position;
        qv::RuleFlags after;
    } cases[] = {
        {{0, 0, 0}, qv::kRuleStart, {1, 0, 0}},  {{1, 0, 0}, qv::kRuleStart, {0, 0, 0}},
        {{0, 0, 0}, qv::kRuleInside, {0, 1, 1}}, {{0, 1, 1}, qv::kRuleInside, {0, 0, 1}},
        {{0, 0, 0}, qv::kRuleEnd, {0, 0, 1}},    {{0, 0, 1}, qv::kRuleEnd, {0, 0, 0}},
        {{0, 1, 1}, qv::kRuleEnd, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        qv::RuleFlags flags = c.before;
        qv::ToggleRule(flags, c.position);
        EXPECT_EQ(flags, c.after) << int(c.before[0]) << int(c.before[1]) << int(c.before[2])
                                  << " position " << c.position;
    }
}

constexpr const char* kFirstQuestion =
    "This will save the set: |Current Selection|as your current word definition.|Is that what "
    "you want to do?";
constexpr const char* kSecondQuestion =
    "Are you SURE you want to save and REINDEX?|It may take hours!|Searching will not work "
    "until you reindex.";
// Its default flags are {1, 0, 1}, so one click on Start gives {0, 0, 1}; the tests use this as
// their smallest change of the rules.
constexpr int kUnderscore = 95;  // may stand inside a word but not begin one, by default

// Drives the real window over a temporary installation whose active database is Sailing, number
// 11, in directory F1. rec answers and records the message boxes, and frame collects the events
// sent to the main window. The helpers prepare databases, options and saved sets before the wizard
// opens, then read back what it left in the settings file and in the index directories.
class SearchWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvtest::addForumRecord("Sailing", 11, 1);
        qv::Mem.ForumNumber = 11;
        qv::Mem.Description = "Sailing";
        qv::Mem.Dirnamn = "F1";
    }
    // The word tables are global. Without the reset, a test that saved new rules would leave the
    // underscore allowed at the start of a word, and the next changeARule would turn it the other
    // way.
    void TearDown() override { qv::ResetWordDefinition(); }

    // Database `dir` in the list, with `pairs` MasIdx records (none: no index files at all).
    void addDatabase(const char* name, std::uint32_t id, std::uint32_t dir, int pairs) {
        // SetUp has already added number 11, so a second record for it is avoided.
        if (id != 11) qvtest::addForumRecord(name, id, dir);
        // Returning before the open matters: opening creates the files, so 0 pairs gives an index
        // without records and a negative number gives no index at all.
        if (pairs < 0) return;
        // The files are opened in the directory Mem.Dirnamn names, so it points at the other
        // database for a while and goes back to F1 at the end. A failed ASSERT leaves only this
        // helper, with the files still open and the name not restored.
        qv::Mem.Dirnamn = "F" + std::to_string(dir);
        qv::OP_CLOSE(qv::kOpen, 28, 29, 33);
        for (int i = 1; i <= pairs; ++i) {
            qv::MasIdx.clear();
            qv::MAS.SYSID = static_cast<std::uint32_t>(i);
            qv::MAS.WORDID = 1;
            ASSERT_TRUE(qv::MasIdx.add());
        }
        qv::OP_CLOSE(qv::kClose, 28, 29, 33);
        qv::Mem.Dirnamn = "F1";
    }
    std::vector<std::string> indexFiles(std::uint32_t dir) const {
        std::vector<std::string> present;
        for (const char* f : {"IDX028.DAT", "IDX029.TPS", "IDX033.DAT", "IDX039.TPS"})
            if (fs::exists(inst.path("WIDX/F" + std::to_string(dir) + "/" + f)))
                present.push_back(f);
        return present;
    }
    // A saved set in the active database's WD: `codes` characters, Start and End not allowed
    // for every one of them, Inside only for the letters.
    static void addSet(const char* name, int codes) {
        // File 39 holds the saved sets, one record for each character code under the name of the
        // set. 256 codes make a whole set; a lower number leaves it incomplete.
        qv::OP_CLOSE(qv::kOpen, 39);
        for (int c = 0; c < codes; ++c) {
            qv::WD.file.clear();
            qv::WD.SETNAME = name;
            qv::WD.ID = static_cast<std::uint8_t>(c);
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            qv::WD.STARTWORD = 1;
            qv::WD.INWORD = letter ? 0 : 1;
            qv::WD.ENDWORD = 1;
            ASSERT_TRUE(qv::WD.file.add());
        }
        qv::OP_CLOSE(qv::kClose, 39);
    }
    // Changes the option in memory only; a call of WSVars with 4 writes the options to the file.
    static void setFlag(int item, std::uint8_t flag) {
        std::string unused;
        std::int32_t number = 0;
        qv::WSVars(2, item, unused, flag, number);
    }
    // Item 50 travels in the number argument, where the other options use the flag.
    static void setPause(std::int32_t pause) {
        std::string unused;
        std::uint8_t flag = 0;
        qv::WSVars(2, 50, unused, flag, pause);
    }
    // Items 49, 51-55 and 50 as the settings file holds them.
    static std::vector<std::int32_t> storedOptions() {
        std::string text;
        std::uint8_t flag = 0;
        std::int32_t number = 0;
        // The options are first loaded from the file over those in memory, so this also discards
        // any that were set and not written. The pause comes last in the result, after the six
        // flags.
        qv::WSVars(1, 0, text, flag, number);
        std::vector<std::int32_t> out;
        for (int item : {49, 51, 52, 53, 54, 55}) {
            qv::WSVars(3, item, text, flag, number);
            out.push_back(flag);
        }
        qv::WSVars(3, 50, text, flag, number);
        out.push_back(number);
        return out;
    }
    static qv::SearchWizard* openWizard() {
        return qvtest::startedWindow<qv::SearchWizard>(219, "SearchWz");
    }
    // Page 3 holds the rules list. The events are processed so that the page is laid out before a
    // test clicks in it.
    static void rulesPage(qv::SearchWizard* w) {
        w->sheet()->setCurrentIndex(3);
        QApplication::processEvents();
    }
    static std::vector<std::string> savedSets(qv::SearchWizard* w) {
        std::vector<std::string> names;
        for (int i = 0; i < w->savedSets()->count(); ++i)
            names.push_back(w->savedSets()->item(i)->text().toStdString());
        return names;
    }
    // The row number is the character code; column 0 is the caption and columns 1 to 3 are Start,
    // Inside and End. The cell is scrolled into view first, because a click is sent to a place in
    // the viewport and a row further down would not be there.
    static void clickCell(qv::SearchWizard* w, int code, int column) {
        QTableWidget* rules = w->rules();
        rules->scrollToItem(rules->item(code, column));
        const QRect cell = rules->visualItemRect(rules->item(code, column));
        QTest::mouseClick(rules->viewport(), Qt::LeftButton, {}, cell.center());
    }
    static void changeARule(qv::SearchWizard* w) {
        rulesPage(w);
        clickCell(w, kUnderscore, 1);
        // A failed ASSERT returns from this helper only; the test that called it goes on.
        ASSERT_EQ(w->rule(kUnderscore), (qv::RuleFlags{0, 0, 1}));
    }
    // The word definition as the settings file holds it now.
    static std::array<std::uint8_t, 256> storedStart() {
        // Loading overwrites the live tables, so they are put aside and restored afterwards. The
        // tables are zeroed before the load, so a 1 in the result must come from the load and not
        // from the rules in force.
        const auto start = qv::StartWordHash, inside = qv::InWordHash, end = qv::EndWordHash;
        qv::StartWordHash.fill(0);
        qv::InWordHash.fill(0);
        qv::EndWordHash.fill(0);
        qv::LoadWordDefinition();
        const auto stored = qv::StartWordHash;
        qv::StartWordHash = start;
        qv::InWordHash = inside;
        qv::EndWordHash = end;
        return stored;
    }
    bool closed() { return qvtest::windowClosed("SearchWz"); }

    SettingsInstallation inst;
    Recorder rec;
    FrameEvents frame;
};

TEST_F(SearchWizardTest, PagesMoveByBackAndNextWithTheirInstructions) {
    addDatabase("Sailing", 11, 1, 2);
    addDatabase("Rowing", 12, 2, 1);
    addDatabase("Diving", 13, 3, 0);    // an index file without records
    addDatabase("Gliding", 14, 4, -1);  // never indexed
    qv::SearchWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "Word Index Setup Wizard");
    // Only Sailing and Rowing count, as they have word pairs; Diving has index files without any,
    // and Gliding has no files.
    EXPECT_EQ(w->indexedDatabases(), 2);
    EXPECT_EQ(control<QLabel>(w, "IndexedDatabases")->text().toStdString(), "2");
    // Counting looks into the other databases, and the active one must be in place again
    // afterwards.
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F1");
    auto* box = control<QGroupBox>(w, "Instructions");
    auto* instruction = control<QPlainTextEdit>(w, "InstructionText");
    struct Step {
        const char* button;  // nullptr: as the wizard opens
        int page;
        const char* heading;
    } steps[] = {
        {nullptr, 0, ""},
        {"Next1", 1, " Instructions for indexing of numbers "},
        {"Next2", 2, " Instructions for indexing of message headers/footers "},
        {"Next3", 3, " Instructions for defining words to index "},
        {"Next4", 4, " Instructions for building the list of non indexed words"},
        {"Next5", 5, " Instructions for setting search pause behaviour"},
        {"Back6", 4, " Instructions for building the list of non indexed words"},
        {"Back5", 3, " Instructions for defining words to index "},
        {"Back4", 2, " Instructions for indexing of message headers/footers "},
        {"Back3", 1, " Instructions for indexing of numbers "},
        {"Back2", 0, ""},
    };
    // The steps build on each other, since each button belongs to the page the step before arrived
    // at. The instruction texts are menu texts 32 to 37, one for each page from 0 to 5.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        if (s.button != nullptr) press(w, s.button);
        EXPECT_EQ(w->sheet()->currentIndex(), s.page);
        EXPECT_EQ(box->title().toStdString(), s.heading);
        std::string shown = qv::GetMenuText(32 + s.page);
        std::erase(shown, '\r');  // a line break of the text box is a line feed
        EXPECT_EQ(instruction->toPlainText().toStdString(), shown);
    }
    EXPECT_EQ(control<QPushButton>(w, "FinishButton")->toolTip().toStdString(),
              "Save all the options on ALL the pages and exit.");
    EXPECT_EQ(control<QPushButton>(w, "CancelButton")->toolTip().toStdString(),
              "Exit without saving.");
    EXPECT_EQ(control<QPushButton>(w, "SaveReindex")->toolTip().toStdString(),
              "Destroy indexes and save new word definitions");
    EXPECT_EQ(control<QCheckBox>(w, "IndexNumbers")->toolTip().toStdString(),
              "Check to index numbers, uncheck to save disk space.");
    qvtest::expectOneCopy<qv::SearchWizard>(219, "SearchWz");
}

// Closing by a button sends the frame one event, as the Finish and Cancel test shows; closing with
// the whole group must send none.
TEST_F(SearchWizardTest, ClosedWithItsGroupItAsksTheFrameForNothing) {
    ASSERT_NE(openWizard(), nullptr);
    qv::TmDestroyGroup("NotToolsGroup");
    ASSERT_TRUE(closed());
    EXPECT_TRUE(frame.events.empty());
}

TEST_F(SearchWizardTest, ClosedWithItsGroupDuringAQuestionItClosesAfterIt) {
    addDatabase("Sailing", 11, 1, 2);
    qv::SearchWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    // Without a changed rule, Save and Reindex would only say that nothing has changed, and no
    // question would be open while the group closes.
    changeARule(w);
    bool openMeanwhile = false;
    // The box's own loop turns while the group closes.
    const qv::MessageHandler previous = qv::setMessageHandler([&](const qv::MessageRequest&) {
        // The group is closed from inside the question. The wait lets the close request be handled
        // while the wizard is still waiting for its answer, and the window must survive that, as
        // the code that asked has yet to return to it.
        qv::TmDestroyGroup("NotToolsGroup");
        QTest::qWait(50);
        openMeanwhile = qv::TmGetId("SearchWz") != 0;
        return qv::kButtonCancel;
    });
    press(w, "SaveReindex");
    // The handler refers to local variables of this test, so it must not stay installed after it.
    qv::setMessageHandler(previous);
    EXPECT_TRUE(openMeanwhile);
    EXPECT_TRUE(closed());
    // The question was answered with Cancel, so closing late must not have reset the index.
    EXPECT_EQ(indexFiles(1).size(), 4u);
}

struct Ticks {
    bool indexNumbers, forumFooters, newsFooters, forumStop, newsStop, mailStop;
};

Ticks ticksOf(qv::SearchWizard* w) {
    return {control<QCheckBox>(w, "IndexNumbers")->isChecked(),
            control<QCheckBox>(w, "ForumFooters")->isChecked(),
            control<QCheckBox>(w, "NewsgroupFooters")->isChecked(),
            control<QCheckBox>(w, "ForumStopList")->isChecked(),
            control<QCheckBox>(w, "NewsgroupStopList")->isChecked(),
            control<QCheckBox>(w, "MailStopList")->isChecked()};
}

void tick(qv::SearchWizard* w, const Ticks& t) {
    control<QCheckBox>(w, "IndexNumbers")->setChecked(t.indexNumbers);
    control<QCheckBox>(w, "ForumFooters")->setChecked(t.forumFooters);
    control<QCheckBox>(w, "NewsgroupFooters")->setChecked(t.newsFooters);
    control<QCheckBox>(w, "ForumStopList")->setChecked(t.forumStop);
    control<QCheckBox>(w, "NewsgroupStopList")->setChecked(t.newsStop);
    control<QCheckBox>(w, "MailStopList")->setChecked(t.mailStop);
}

TEST_F(SearchWizardTest, FinishStoresTheOptionsOfEveryPageAndCancelNone) {
    // Stored: 49 Index Numbers, 51 and 52 footers (0 left out), 53-55 automatic stop lists.
    setFlag(49, 0);
    setFlag(51, 0);
    setFlag(52, 2);
    setFlag(53, 1);
    setFlag(54, 0);
    setFlag(55, 1);
    setPause(25000);
    std::string text;
    std::uint8_t flag = 0;
    std::int32_t number = 0;
    qv::WSVars(4, 0, text, flag, number);
    // In the order of storedOptions: items 49, 51 to 55, then the pause.
    const std::vector<std::int32_t> before{0, 0, 2, 1, 0, 1, 25000};
    ASSERT_EQ(storedOptions(), before);

    struct Case {
        const char* closeBy;
        std::vector<std::int32_t> stored;
    } cases[] = {{"CancelButton", before}, {"FinishButton", {1, 1, 0, 0, 1, 0, 5000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeBy);
        frame.events.clear();
        qv::SearchWizard* w = openWizard();
        ASSERT_NE(w, nullptr);
        const Ticks shown = ticksOf(w);
        EXPECT_FALSE(shown.indexNumbers);
        // A ticked footer box means the footers are left out: item 51 is 0 and shows a tick, item
        // 52 is 2 and shows none. The other boxes show their flag directly.
        EXPECT_TRUE(shown.forumFooters);
        EXPECT_FALSE(shown.newsFooters);
        EXPECT_TRUE(shown.forumStop);
        EXPECT_FALSE(shown.newsStop);
        EXPECT_TRUE(shown.mailStop);
        EXPECT_EQ(w->pause()->text().toStdString(), "25000");
        // Every box is turned over, so each option would show if it were lost. The footer ticks
        // store the opposite: forum unticked gives 1, newsgroup ticked gives 0.
        tick(w, {true, false, true, false, true, false});
        w->pause()->setText("5000");
        w->sheet()->setCurrentIndex(5);
        press(w, c.closeBy);
        ASSERT_TRUE(closed());
        EXPECT_EQ(storedOptions(), c.stored);
        EXPECT_EQ(frame.events, std::vector<int>{1331});
        storedOptions();  // the memory image back to what the file holds
    }
    EXPECT_TRUE(rec.boxes.empty());
}

// The least pause is 1000. Typing 500 brings back the stored value if that is high enough, as 4000
// is; a stored 200 is itself too low, so 1000 is put in instead.
TEST_F(SearchWizardTest, APauseBelowTheLeastGoesBack) {
    struct Case {
        std::int32_t stored;
        const char* kept;
    } cases[] = {{4000, "4000"}, {200, "1000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        setPause(c.stored);
        qv::SearchWizard* w = openWizard();
        ASSERT_NE(w, nullptr);
        press(w, "Next1");
        press(w, "Next2");
        press(w, "Next3");
        press(w, "Next4");
        press(w, "Next5");
        // The pages are walked by their buttons so that the last one puts the focus in the pause
        // field. The check runs when the focus leaves that field, so it has to be there first.
        ASSERT_TRUE(w->pause()->hasFocus());
        w->pause()->setText("500");
        control<QPushButton>(w, "Back6")->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(w->pause()->text().toStdString(), c.kept);
        // After a refusal the focus comes back to the field, while the least value itself is
        // accepted as it stands.
        EXPECT_TRUE(w->pause()->hasFocus());
        w->pause()->setText("1000");
        control<QPushButton>(w, "Back6")->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(w->pause()->text().toStdString(), "1000");
        press(w, "CancelButton");
        ASSERT_TRUE(closed());
    }
}

TEST_F(SearchWizardTest, TheRulesListShowsTheCurrentTablesOrTheSetChosen) {
    addSet("Strict", 256);
    addSet("Loose", 10);  // no whole set: the current tables stand for it
    qv::SearchWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    rulesPage(w);
    EXPECT_EQ(w->setName(), "Current Selection");
    // The names are in alphabetical order although Strict was added first, and the current tables
    // stand last. The row numbers used below depend on this: 0 is Loose, 1 is Strict.
    EXPECT_EQ(savedSets(w), (std::vector<std::string>{"Loose", "Strict", "Current Selection"}));
    EXPECT_EQ(w->savedSets()->currentItem()->text().toStdString(), "Current Selection");
    struct Row {
        int code;
        qv::RuleFlags current, strict;
    } rows[] = {
        {'.', {1, 0, 1}, {1, 1, 1}},
        {'A', {0, 0, 0}, {1, 0, 1}},
        {'7', {0, 0, 0}, {1, 1, 1}},
        {' ', {1, 1, 1}, {1, 1, 1}},
    };
    for (const Row& r : rows) EXPECT_EQ(w->rule(r.code), r.current) << r.code;
    EXPECT_EQ(w->rules()->item('A', 0)->text().toStdString(), "065  A");
    // Each rule cell carries its flag as user data, so column 2 of the full stop is 0, allowed
    // inside, and column 3 is 1, not allowed at the end.
    EXPECT_EQ(w->rules()->item('.', 2)->data(Qt::UserRole).toInt(), 0);
    EXPECT_EQ(w->rules()->item('.', 3)->data(Qt::UserRole).toInt(), 1);

    w->savedSets()->setCurrentRow(1);
    EXPECT_EQ(w->setName(), "Strict");
    for (const Row& r : rows) EXPECT_EQ(w->rule(r.code), r.strict) << r.code;
    EXPECT_EQ(w->rules()->item('7', 2)->data(Qt::UserRole).toInt(), 1);
    w->savedSets()->setCurrentRow(0);
    EXPECT_EQ(w->setName(), "Loose");
    for (const Row& r : rows) EXPECT_EQ(w->rule(r.code), r.current) << r.code;

    // Away and back: the current tables again.
    w->savedSets()->setCurrentRow(1);
    press(w, "Back4");
    press(w, "Next3");
    EXPECT_EQ(w->setName(), "Current Selection");
    for (const Row& r : rows) EXPECT_EQ(w->rule(r.code), r.current) << r.code;

    // A click on Inside takes End with it; End then stays.
    clickCell(w, 'A', 2);
    EXPECT_EQ(w->rule('A'), (qv::RuleFlags{0, 1, 1}));
    clickCell(w, 'A', 3);
    EXPECT_EQ(w->rule('A'), (qv::RuleFlags{0, 1, 1}));
    EXPECT_EQ(w->rules()->item('A', 3)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(qv::InWordHash['A'], 0);  // nothing applied yet
}

// The rules page has been opened but no cell changed. One box says so, no question follows, and
// the index files all stay.
TEST_F(SearchWizardTest, SaveAndReindexWithoutAChangeSaysSo) {
    addDatabase("Sailing", 11, 1, 2);
    qv::SearchWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    rulesPage(w);
    press(w, "SaveReindex");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "Nothing has changed!|No save needed.");
    EXPECT_EQ(rec.boxes[0].caption, "No Changes");
    EXPECT_EQ(indexFiles(1),
              (std::vector<std::string>{"IDX028.DAT", "IDX029.TPS", "IDX033.DAT", "IDX039.TPS"}));
}

TEST_F(SearchWizardTest, SaveAndReindexStoresTheRulesThenResetsTheIndexOfEveryDatabase) {
    addDatabase("Sailing", 11, 1, 2);
    addDatabase("Rowing", 12, 2, 1);
    addDatabase("Diving", 13, 3, 0);
    qv::SearchWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    changeARule(w);
    // The answers are taken in the order of the questions: the first saves the definition, the
    // second starts the reset.
    rec.answers = {qv::kButtonYes, qv::kButtonYes};
    press(w, "SaveReindex");
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.boxes[0].text, kFirstQuestion);
    EXPECT_EQ(rec.boxes[0].caption, "Save Word Definition");
    EXPECT_EQ(rec.boxes[0].buttons, qv::kButtonYes | qv::kButtonCancel);
    EXPECT_EQ(rec.boxes[0].defaultButton, qv::kButtonCancel);
    EXPECT_EQ(rec.boxes[1].text, kSecondQuestion);
    EXPECT_EQ(rec.boxes[1].caption, "Save and Reindex");
    EXPECT_EQ(rec.boxes[1].defaultButton, qv::kButtonCancel);
    EXPECT_EQ(qv::StartWordHash[kUnderscore], 0);
    // Stored already, so that the indexing that follows cuts by the new rules.
    EXPECT_EQ(storedStart()[kUnderscore], 0);
    // The reset reaches Diving too, although it has no word pairs and is not counted as indexed.
    for (std::uint32_t dir : {1u, 2u, 3u}) {
        SCOPED_TRACE(dir);
        // The saved sets in IDX039.TPS belong to the active database and outlast the reset. The
        // other directories never had that file, so nothing is left in them.
        const std::vector<std::string> left =
            dir == 1 ? std::vector<std::string>{"IDX039.TPS"} : std::vector<std::string>{};
        EXPECT_EQ(indexFiles(dir), left);
    }
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F1");
    // Cancel keeps the rules in force; the options stay as they were.
    press(w, "CancelButton");
    ASSERT_TRUE(closed());
    EXPECT_EQ(qv::StartWordHash[kUnderscore], 0);
}

// With no word pairs anywhere there is nothing to reindex, so a single Yes saves the rules at
// once. The empty index files are not touched either, unlike those of Diving in the test before,
// where other databases were indexed.
TEST_F(SearchWizardTest, WithoutAnIndexedDatabaseOnlyTheFirstQuestionIsAsked) {
    addDatabase("Sailing", 11, 1, 0);
    qv::SearchWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->indexedDatabases(), 0);
    changeARule(w);
    rec.answers = {qv::kButtonYes};
    press(w, "SaveReindex");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, kFirstQuestion);
    EXPECT_EQ(qv::StartWordHash[kUnderscore], 0);
    EXPECT_EQ(storedStart()[kUnderscore], 0);
    EXPECT_EQ(indexFiles(1),
              (std::vector<std::string>{"IDX028.DAT", "IDX029.TPS", "IDX033.DAT", "IDX039.TPS"}));
}

// Nothing may be applied until the last question is answered: a Yes to the first followed by
// Cancel leaves the live tables, the settings file and the index files just as a Cancel at once
// does.
TEST_F(SearchWizardTest, ACancelledQuestionChangesNothing) {
    addDatabase("Sailing", 11, 1, 2);
    struct Case {
        std::vector<unsigned> answers;
    } cases[] = {{{qv::kButtonCancel}}, {{qv::kButtonYes, qv::kButtonCancel}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.size());
        rec.clear();
        qv::SearchWizard* w = openWizard();
        ASSERT_NE(w, nullptr);
        // The change can be made afresh in each round because a new wizard starts from the tables
        // in force, which the cancelled round left alone.
        changeARule(w);
        rec.answers = {c.answers.begin(), c.answers.end()};
        press(w, "SaveReindex");
        EXPECT_EQ(rec.boxes.size(), c.answers.size());
        EXPECT_EQ(qv::StartWordHash[kUnderscore], 1);
        EXPECT_EQ(storedStart()[kUnderscore], 1);
        EXPECT_EQ(indexFiles(1).size(), 4u);
        press(w, "CancelButton");
        ASSERT_TRUE(closed());
    }
}

}  // namespace
