// The forum and newsgroup browse driven through its widgets over a small database made by the
// test: the rows of every view and their order, the cells, the read-only line, the newsgroup
// without sections, and the frame's command opening it.
#include "browse/browsemsgnmbr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browse/textpane.h"
#include "core/settings.h"
#include "core/utility.h"
#include "frame/commands.h"
#include "frame/program.h"
#include "runtime/browse.h"
#include "runtime/threads.h"
#include "runtime/windows.h"
#include "support/picklists.h"

namespace {

using Ids = std::vector<std::uint32_t>;

// One row of the Person table. An empty first name is allowed and is what makes Cole's cell differ
// from Baker's.
struct Person {
    std::uint32_t id;
    const char *last, *first, *address;
    // These must equal the messages kMessages holds from and to the person, because the views by
    // sender and receiver show them in the title. Baker sends 202 and 205, so sent is 2.
    std::uint32_t sent, received;
};
const Person kPersons[] = {{1, "Adams", "Amy", "amy@a.example", 3, 2},
                           {2, "Baker", "Bob", "bob@b.example", 2, 3},
                           {3, "Cole", "", "c@c.example", 1, 1}};

// The count has to match the messages of the section in kMessages: 502 holds 202, 203 and 204, so
// it is 3.
struct Section {
    std::uint32_t id;
    std::uint8_t number;
    const char* description;
    std::uint32_t count;
};
const Section kSections[] = {{501, 1, "General", 2}, {502, 2, "Hardware", 3}};

// The count covers the whole thread whatever section its messages are in, so Printers has 2
// although 206 has no section.
struct Thread {
    std::uint32_t number, section;
    const char* heading;
    std::uint32_t count;
};
// The headings sort in the same order as the numbers, so stepping forward by subject goes 11, 12,
// 13.
const Thread kThreads[] = {
    {11, 502, "Modems", 2}, {12, 502, "Printers", 2}, {13, 501, "Welcome", 2}};

// A section of 0 puts the message in no section, and a ref of 0 means it refers to no other
// message.
struct Message {
    std::uint32_t number, thread, section, from, to;
    std::int32_t date;
    std::uint32_t ref;
};
// The dates run against the numbers on purpose of the order checks: 205 has the second highest
// number but the lowest date, so it comes second in view 1 and last in view 6.
const Message kMessages[] = {
    {201, 13, 501, 1, 2, 80000, 0},   {202, 11, 502, 2, 1, 80002, 0},
    {203, 11, 502, 3, 2, 80001, 202}, {204, 12, 502, 1, 3, 80003, 0},
    {205, 13, 501, 2, 1, 79999, 201}, {206, 12, 0, 1, 2, 80004, 204},
};

// Gives the name that is copied into the message row; an id that is not in kPersons gives an empty
// string.
const char* lastName(std::uint32_t id) {
    for (const Person& p : kPersons)
        if (p.id == id) return p.last;
    return "";
}
// Looks up the subject the same way, for the copy each message row keeps of its thread's heading.
const char* heading(std::uint32_t number) {
    for (const Thread& t : kThreads)
        if (t.number == number) return t.heading;
    return "";
}

// Builds a fresh database for each test, of the type given by the parameter: 1 for a forum, 3 for
// a newsgroup. The helpers open the browse, move its current row and read rows and cells back from
// its engine, and they let the event loop run after each change, since the browse does part of its
// work through posted events.
class BrowseMsgNmbrTest : public ::testing::TestWithParam<std::uint8_t> {
protected:
    // The order matters: the start-up comes first, then the settings the browse reads when it
    // opens, then the database, and last its rows.
    void SetUp() override {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        ASSERT_TRUE(qv::setFrameContext(&frame));
        std::string text;
        std::int32_t onCommand = 1;  // the thread tree only on command
        qv::Konfig(7, 40, onCommand, text);
        // The split is kept as five 16-bit units packed into ten bytes. Mode 2 stores them, and
        // mode 3 reads them back in the pane split test.
        std::string split(10, '\0');
        const std::int16_t units[5] = {400, 400, 100, 0, 0};
        std::memcpy(split.data(), units, sizeof units);
        qv::ListCol(2, nullptr, 1, 5, split);
        addDatabase(GetParam());
        // This waits until addDatabase has made the new database current, so that the rows go into
        // the test's own files.
        qv::OP_CLOSE(qv::kOpen, 3, 4, 5, 6, 7);
        for (const Person& p : kPersons) {
            // The record buffer is shared by all adds, so it is cleared first; otherwise a field
            // not set below would carry over from the row before.
            qv::Person.clear();
            qv::PER.PERSONID = p.id;
            qv::PER.LASTNAME = p.last;
            qv::PER.FIRSTNAME = p.first;
            qv::PER.ADDRESS = p.address;
            qv::PER.PERSONSTRING = qv::upper(std::string(p.last) + " " + p.address);
            qv::PER.FROMCOUNT = p.sent;
            qv::PER.TOCOUNT = p.received;
            ASSERT_TRUE(qv::Person.add()) << qv::Person.errorText();
        }
        for (const Section& s : kSections) {
            qv::Sections.clear();
            qv::SEC.SECSYSID = s.id;
            qv::SEC.SECTIONNUMBER = s.number;
            qv::SEC.DESCRIPTION = s.description;
            qv::SEC.MSGCOUNT = s.count;
            ASSERT_TRUE(qv::Sections.add()) << qv::Sections.errorText();
        }
        for (const Thread& t : kThreads) {
            qv::Threads.clear();
            qv::THR.THREADNUMBER = t.number;
            qv::THR.SECSYSID = t.section;
            qv::THR.HEADING = t.heading;
            qv::THR.ALPHA = t.heading;
            qv::THR.MSGCOUNT = t.count;
            ASSERT_TRUE(qv::Threads.add()) << qv::Threads.errorText();
        }
        for (const Message& m : kMessages) {
            qv::MsgNmbr.clear();
            qv::MSG.MSGNUMBER = m.number;
            qv::MSG.THREADNUMBER = m.thread;
            // The message keeps at most ten characters of the heading. The longest one here,
            // "Printers", has eight, so none is cut.
            qv::MSG.THREADALPHA = std::string(heading(m.thread)).substr(0, 10);
            qv::MSG.SECSYSID = m.section;
            qv::MSG.FROMID = m.from;
            qv::MSG.FROMALPHA = lastName(m.from);
            qv::MSG.TOID = m.to;
            qv::MSG.TOALPHA = lastName(m.to);
            qv::MSG.DATE = m.date;
            qv::MSG.REFNUMBER = m.ref;
            ASSERT_TRUE(qv::MsgNmbr.add()) << qv::MsgNmbr.errorText();
            // The body is a row of its own, tied to the message by the same number, and it names
            // that number so that a test can tell whose text the pane shows.
            qv::MsgText.clear();
            qv::TXT.MSGNUMBER = m.number;
            qv::TXT.MsgText = "Body of message " + std::to_string(m.number) + "\r\n";
            ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
        }
        qv::OP_CLOSE(qv::kClose, 3, 4, 5, 6, 7);
    }
    // Runs before the fixture's members are destroyed, so the browse is gone while the frame
    // context and the program folder still exist. A test that has closed its browse already finds
    // no window here.
    void TearDown() override {
        if (qv::BrowseMsgNmbr* w = window()) {
            if (QWidget* carrier = qv::placeCarrier(w)) carrier->close();
        }
        settle();
    }
    // Adds the database row and makes it current. The folder name F1 goes with the directory
    // number 1 set in the row, so the two have to change together.
    void addDatabase(std::uint8_t type) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = 300;
        qv::FOR.DESCRIPTION = "Test Board";
        qv::FOR.DIRNUMBER = 1;
        qv::FOR.TYPE = type;
        ASSERT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
        std::filesystem::create_directory(program.path("F1"));
        // The call takes no argument, so it is made while the new row is still in the buffer and
        // the table is open.
        qv::MakeForumCurrent();
        qv::OP_CLOSE(qv::kClose, 2);
    }

    // Looks for a visible browse, so one that is closed but not yet deleted is passed over. The
    // result is null when none is shown.
    static qv::BrowseMsgNmbr* window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<qv::BrowseMsgNmbr*>(w); b != nullptr && b->isVisible())
                return b;
        return nullptr;
    }
    // Several passes are made because handling one event may post another. Deferred deletes are
    // sent explicitly, since processEvents called without a running event loop leaves them
    // waiting.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Starts the browse directly and gives it a fixed size, so that pane sizes can be compared
    // between two openings. It returns a value and so cannot use ASSERT; the caller has to check
    // for null before using the result.
    qv::BrowseMsgNmbr* open() {
        qv::StartBrowseMsgNmbr();
        QApplication::processEvents();
        qv::BrowseMsgNmbr* w = window();
        EXPECT_NE(w, nullptr);
        if (w != nullptr) {
            w->resize(900, 900);
            settle();
        }
        return w;
    }
    static qv::BrowseEngine* engine(qv::BrowseMsgNmbr* w) { return w->view()->engine(); }
    // Message numbers from top to bottom, which lets one comparison check both the contents and
    // the order of a view.
    static Ids rows(qv::BrowseMsgNmbr* w) {
        Ids ids;
        for (int r = 0; r < engine(w)->rows(); ++r)
            ids.push_back(qv::BrowseMsgNmbr::dataOf(engine(w)->row(r)).msgNumber);
        return ids;
    }
    // Makes the row of that message current. If the view does not hold the message, the current
    // row stays as it was, so the caller should be in a view that has it.
    static void select(qv::BrowseMsgNmbr* w, std::uint32_t id) {
        for (int r = 0; r < engine(w)->rows(); ++r)
            if (qv::BrowseMsgNmbr::dataOf(engine(w)->row(r)).msgNumber == id)
                engine(w)->setCurrentRow(r);
        settle();
    }
    static std::string cell(qv::BrowseMsgNmbr* w, int r, int c) {
        return engine(w)->index(r, c).data().toString().toStdString();
    }
    // The leading blank belongs to the title, as in " Forum database: Test Board Messages [6]".
    std::string titleOf(const std::string& count) const {
        return std::string(GetParam() == 3 ? " Newsgroup" : " Forum") +
               " database: Test Board Messages [" + count + "]";
    }

    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
    // Registered with the runtime in SetUp, so it is a member and lives for the whole test rather
    // than for one call.
    qv::WindowContext frame;
};

TEST_P(BrowseMsgNmbrTest, EachViewShowsItsMessagesInItsOrder) {
    const bool newsgroup = GetParam() == 3;
    struct Case {
        int view;
        Ids rows;
        std::string count;
    };
    // Each limited view takes its limit from message 202: thread Modems, section Hardware,
    // sender Baker, receiver Adams.
    const Case cases[] = {
        {1, {206, 205, 204, 203, 202, 201}, "6"},
        {2, {202, 203}, "2"},
        {3, {202, 203, 204}, "3"},
        {4, {205, 202}, "2"},
        {5, {205, 202}, "2"},
        {6, {206, 204, 202, 203, 201, 205}, "6"},
    };
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), titleOf("6"));
    EXPECT_EQ(w->isNewsgroup(), newsgroup);
    EXPECT_EQ(w->sheet()->isTabVisible(2), !newsgroup);
    // The ninth tab is hidden for both types, while the third, the section view, is hidden for a
    // newsgroup alone.
    EXPECT_FALSE(w->sheet()->isTabVisible(8));
    EXPECT_EQ(engine(w)->columnCount(), newsgroup ? 3 : 4);
    for (const Case& c : cases) {
        if (newsgroup && c.view == 3) continue;
        SCOPED_TRACE(c.view);
        // Each case starts again from view 1, which holds every message, because a limited view
        // takes its limit from the message that is current when it is chosen.
        w->switchView(1);
        select(w, 202);
        // Tabs count from 0 and views from 1, so view 6 is tab 5.
        w->sheet()->setCurrentIndex(c.view - 1);
        settle();
        EXPECT_EQ(w->viewCode(), c.view);
        EXPECT_EQ(rows(w), c.rows);
        EXPECT_EQ(w->windowTitle().toStdString(), titleOf(c.count));
        EXPECT_EQ(qv::FetchMsgBrowseContext().ViewCode, c.view);
        // The message chosen in view 1 stays the current one after the change of view.
        EXPECT_EQ(qv::FetchMsgBrowseContext().CurrentId, 202u);
    }
}

TEST_P(BrowseMsgNmbrTest, RowsShowThreadPersonsAndSectionAndTheLineShowsTheCurrentMessage) {
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(rows(w), (Ids{206, 205, 204, 203, 202, 201}));
    // 203: thread Modems from Cole (no first name) to Baker in section 02.
    EXPECT_EQ(cell(w, 3, 0), "Modems");
    // Last name, comma, first name, blank, address: with the first name empty, only the comma and
    // the blank remain between name and address.
    EXPECT_EQ(cell(w, 3, 1), "Cole, c@c.example");
    EXPECT_EQ(cell(w, 3, 2), "Baker,Bob bob@b.example");
    if (GetParam() == 1) {
        // The section number is padded to two digits, so number 2 shows as "02".
        EXPECT_EQ(cell(w, 3, 3), "02 Hardware");
        EXPECT_EQ(cell(w, 0, 3), "");  // 206 has no section
    }
    select(w, 203);
    EXPECT_EQ(w->shownField(1)->text().toStdString(), "203");
    EXPECT_EQ(w->shownField(2)->text().toStdString(), "202");
    EXPECT_FALSE(w->shownField(0)->text().isEmpty());
    EXPECT_NE(w->pane()->textBox()->toPlainText().toStdString().find("Body of message 203"),
              std::string::npos);
}

// The entry is compared as a number and not as leading digits: 2030 is above every message and
// gives 206, not 203. The cases run in one window, so each starts from the row the one before it
// left.
TEST_P(BrowseMsgNmbrTest, TypedNumberShowsThatMessageOrTheNextLowerOne) {
    const struct {
        const char* typed;
        std::uint32_t current;
    } cases[] = {{"204", 204}, {"299", 206}, {"2030", 206}, {"202", 202}};
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        w->limitEntry(1)->setText(c.typed);
        QTest::keyClick(w->limitEntry(1), Qt::Key_Return);
        settle();
        const int r = engine(w)->currentRow();
        ASSERT_GE(r, 0);
        EXPECT_EQ(qv::BrowseMsgNmbr::dataOf(engine(w)->row(r)).msgNumber, c.current);
        EXPECT_TRUE(w->limitEntry(1)->text().isEmpty());
    }
}

TEST_P(BrowseMsgNmbrTest, TheFramesCommandOpensTheBrowseOfTheDatabase) {
    // The window must come from the command itself, so open() is not used here.
    ASSERT_TRUE(qv::CommandAvailable(7));
    qv::StartCommand(7);
    QApplication::processEvents();
    qv::BrowseMsgNmbr* w = window();
    ASSERT_NE(w, nullptr);
    settle();
    EXPECT_EQ(w->windowTitle().toStdString(), titleOf("6"));
    EXPECT_NE(qv::TmGetId("BrowseMsgNmbr"), 0);
    EXPECT_EQ(qv::TmGetId("BrowseMail"), 0);
}

TEST_P(BrowseMsgNmbrTest, ThreadStepsWalkSubjectsAndStayInTheSection) {
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    // Gives 0 when no row is current, which matches no message of the test.
    const auto current = [w] {
        const int r = engine(w)->currentRow();
        return r < 0 ? 0u : qv::BrowseMsgNmbr::dataOf(engine(w)->row(r)).msgNumber;
    };
    select(w, 202);
    w->switchView(2);
    settle();
    ASSERT_EQ(rows(w), (Ids{202, 203}));
    // The thread view steps through the subjects in alphabetical order, and not past the end.
    const struct {
        bool next;
        Ids rows;
        std::uint32_t thread;
    } steps[] = {{true, {204, 206}, 12},  {true, {201, 205}, 13},  {true, {201, 205}, 13},
                 {false, {204, 206}, 12}, {false, {202, 203}, 11}, {false, {202, 203}, 11}};
    for (const auto& s : steps) {
        w->stepLimit(s.next);
        settle();
        EXPECT_EQ(rows(w), s.rows);
        EXPECT_EQ(w->context().ThreadNumber, s.thread);
    }
    if (GetParam() == 3) return;
    // Within section 02 the step goes from Modems to Printers, and no further.
    w->switchView(1);
    select(w, 202);
    w->switchView(3);
    settle();
    ASSERT_EQ(rows(w), (Ids{202, 203, 204}));
    // In the section view a step moves the current row and leaves the list alone: from 202 in
    // Modems to 204, the first message of Printers. Welcome comes next by subject but lies in
    // section 501, so the second step stays on 204.
    w->stepLimit(true);
    settle();
    EXPECT_EQ(current(), 204u);
    EXPECT_EQ(w->context().SectionId, 502u);
    w->stepLimit(true);
    settle();
    EXPECT_EQ(current(), 204u);
    EXPECT_EQ(rows(w), (Ids{202, 203, 204}));
}

TEST_P(BrowseMsgNmbrTest, TheThreadTreeOpensWithTheBrowseOnlyWhenItsSettingIsZero) {
    for (const std::int32_t setting : {1, 0}) {
        SCOPED_TRACE(setting);
        std::string text;
        // Konfig takes the value by reference, so it gets a copy that can be changed.
        std::int32_t value = setting;
        qv::Konfig(7, 40, value, text);
        qv::BrowseMsgNmbr* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(qv::TmGetId("ThreadTree") != 0, setting == 0);
        // The tree has a window of its own and is closed along with the browse, so that the second
        // round starts with neither running.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == "ThreadTree" && qv::placeCarrier(t) != nullptr)
                qv::placeCarrier(t)->close();
        if (QWidget* carrier = qv::placeCarrier(w)) carrier->close();
        settle();
        settle();
        EXPECT_EQ(qv::TmGetId("BrowseMsgNmbr"), 0);
    }
}

TEST_P(BrowseMsgNmbrTest, HoldStatusColoursTheMessageOrEveryRowOfItsThread) {
    std::string text;
    // Colours are stored with red in the lowest byte: 0x0000FF is red and 0x00FF00 is green.
    std::int32_t keep = 0x00FF00, remove = 0x0000FF;
    qv::Konfig(7, 24, keep, text);
    qv::Konfig(7, 25, remove, text);
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    // A row without a colour gives an invalid QColor, and a message that is not listed gives
    // magenta, so a missing row cannot pass for an uncoloured one.
    const auto colourOf = [w](std::uint32_t id) {
        for (int r = 0; r < engine(w)->rows(); ++r)
            if (qv::BrowseMsgNmbr::dataOf(engine(w)->row(r)).msgNumber == id) {
                const QVariant v = engine(w)->index(r, 0).data(Qt::ForegroundRole);
                return v.isValid() ? v.value<QColor>() : QColor();
            }
        return QColor(Qt::magenta);
    };
    const QColor green(0, 255, 0), red(255, 0, 0);
    select(w, 202);
    QTest::keyClick(w->view()->list(), Qt::Key_K, Qt::ShiftModifier);  // keep the message
    settle();
    EXPECT_EQ(colourOf(202), green);
    EXPECT_EQ(colourOf(203), QColor());
    // Deleting the thread marks its other message; the kept one stays kept.
    w->holdStatus(6);
    settle();
    EXPECT_EQ(colourOf(203), red);
    EXPECT_EQ(colourOf(202), green);
    EXPECT_EQ(colourOf(204), QColor());
}

TEST_P(BrowseMsgNmbrTest, TheSectionViewWithoutASectionShowsTheMessagesWithoutOne) {
    if (GetParam() == 3) GTEST_SKIP() << "a newsgroup has no sections";
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    // The section view is first opened on Hardware, which leaves a count of 3 behind. The title
    // still shows it at the end, when the list holds just 206.
    select(w, 202);
    w->switchView(3);
    settle();
    ASSERT_EQ(rows(w), (Ids{202, 203, 204}));
    w->switchView(1);
    select(w, 206);
    w->switchView(3);
    settle();
    EXPECT_EQ(rows(w), Ids{206});
    EXPECT_EQ(w->context().SectionId, 0u);
    // The count is the one kept for the section chosen last.
    EXPECT_EQ(w->windowTitle().toStdString(), titleOf("3"));
}

// No row is selected by the test, so the text has to come from opening alone, both with and
// without the thread tree opening beside it.
TEST_P(BrowseMsgNmbrTest, TheTextOfTheFirstMessageShowsAtOnce) {
    for (const std::int32_t treeSetting : {1, 0}) {
        SCOPED_TRACE(treeSetting);
        std::string text;
        std::int32_t value = treeSetting;
        qv::Konfig(7, 40, value, text);
        qv::BrowseMsgNmbr* w = open();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(engine(w)->currentRow(), 0);
        EXPECT_EQ(w->pane()->text(), "Body of message 206\r\n");
        // The pane keeps the line end as stored, while the text box gives back a plain newline.
        EXPECT_EQ(w->pane()->textBox()->toPlainText().toStdString(), "Body of message 206\n");
        EXPECT_EQ(w->shownField(1)->text().toStdString(), "206");
        EXPECT_EQ(w->shownField(2)->text().toStdString(), "204");
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == "ThreadTree" && qv::placeCarrier(t) != nullptr)
                qv::placeCarrier(t)->close();
        qv::placeCarrier(w)->close();
        settle();
        settle();
    }
}

TEST_P(BrowseMsgNmbrTest, ATopicViewWithoutATopicOpensItsListAndCancelGoesToView1) {
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    select(w, 203);
    qvtest::ListShown shown;
    // The answer is set up before the tab is changed, because choosing the view is what opens the
    // list.
    auto cancel = qvtest::answerList("GP_CODES", shown, false);
    w->sheet()->setCurrentIndex(7);
    settle();
    settle();
    EXPECT_TRUE(shown.opened);
    EXPECT_EQ(w->viewCode(), 1);
    EXPECT_EQ(w->sheet()->currentIndex(), 0);
    EXPECT_EQ(w->limitTitle()->text().toStdString(), " Find MsgNo ");
    EXPECT_EQ(rows(w), (Ids{206, 205, 204, 203, 202, 201}));
    EXPECT_EQ(qv::FetchMsgBrowseContext().ViewCode, 1);
    // Falling back to view 1 keeps the message that was current before the topic view was tried.
    EXPECT_EQ(qv::FetchMsgBrowseContext().CurrentId, 203u);
}

TEST_P(BrowseMsgNmbrTest, ThePaneSplitIsKeptApartFromTheMailBrowses) {
    // Values unlike those of SetUp, stored under key 2 where SetUp uses key 1, so that a browse
    // writing to the wrong key would show.
    std::string mailSplit(10, '\0');
    const std::int16_t units[5] = {111, 111, 222, 0, 0};
    std::memcpy(mailSplit.data(), units, sizeof units);
    qv::ListCol(2, nullptr, 2, 5, mailSplit);
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    auto* splitter = w->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    splitter->setSizes({300, 500});
    // Read back rather than assumed, as the splitter fits the requested 300 and 500 to the room it
    // has.
    const QList<int> sizes = splitter->sizes();
    qv::placeCarrier(w)->close();
    settle();
    // The old window must be gone, or open() could return it instead of a new one.
    ASSERT_EQ(window(), nullptr);
    std::string kept;
    qv::ListCol(3, nullptr, 2, 5, kept);
    // Three units of two bytes each, the ones that are not zero.
    EXPECT_EQ(kept.substr(0, 6), mailSplit.substr(0, 6));
    w = open();
    ASSERT_NE(w, nullptr);
    const QList<int> again = w->findChild<QSplitter*>()->sizes();
    // A few pixels are allowed for rounding, as the sizes are stored in units and turned back.
    EXPECT_NEAR(again[0], sizes[0], 3);
    EXPECT_NEAR(again[1], sizes[1], 3);
}

TEST_P(BrowseMsgNmbrTest, TheNumberEntryShowsTheMessageTheListWasMovedTo) {
    qv::BrowseMsgNmbr* w = open();
    ASSERT_NE(w, nullptr);
    const struct {
        int view;
        int event;
        std::uint32_t id;
        const char* shown;
    } cases[] = {
        {1, qv::kFindBodyHit, 204, "204"},
        {2, qv::kThreadTreeShow, 203, "203"},
        {6, qv::kFindSubjectHit, 201, "201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        w->switchView(1);
        // Starting on 202 limits view 2 to thread Modems, which holds the 203 that case moves to.
        select(w, 202);
        // Emptied so that a number left by the case before cannot satisfy the check.
        w->limitEntry(1)->clear();
        w->switchView(c.view);
        settle();
        // The event carries just its code, so the message number has to be in the global before
        // the event is handled.
        qv::ShowMsgId = c.id;
        qv::post(qv::contextIdOf(w), c.event);
        settle();
        EXPECT_EQ(w->viewCode(), c.view);
        EXPECT_EQ(w->limitEntry(1)->text().toStdString(), c.shown);
    }
    // Back at a bookmark, the entry shows the bookmarked message.
    w->switchView(1);
    select(w, 205);
    // The first call sets the mark at 205; the second, made on 203, goes back to it.
    w->toggleBookmark();
    select(w, 203);
    w->toggleBookmark();
    settle();
    EXPECT_EQ(w->limitEntry(1)->text().toStdString(), "205");
}

// Type 2 is left out because it belongs to the mail browse, a different window.
INSTANTIATE_TEST_SUITE_P(ForumAndNewsgroup, BrowseMsgNmbrTest, ::testing::Values(1, 3));

}  // namespace
