// The mail browse driven through its widgets over a small mailbox made by the test: the rows
// of every view and their order, the limit entries, the text following the current row, the
// hold keys and popup with their colours, the keys that move, the bookmark, the person steps,
// the locator, the delete question and closing.
#include "browse/browsemail.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "browse/findwindow.h"
#include "browse/textpane.h"
#include "core/settings.h"
#include "core/utility.h"
#include "frame/commands.h"
#include "frame/mainmeny.h"
#include "frame/program.h"
#include "runtime/browse.h"
#include "runtime/pictures.h"
#include "runtime/sqlconn.h"
#include "runtime/threads.h"
#include "runtime/windows.h"
#include "support/picklists.h"
#include "support/whenshown.h"

namespace {

using Ids = std::vector<std::uint32_t>;
using qvtest::shownPopup;
using qvtest::whenShown;

// One correspondent as the fixture writes it to the Person file. The counts sent and received are
// set by hand and must agree with kMail, because the person views show their sum or one of them in
// the title: Berg (2) sends 250002 and 250006 and receives 250001 and 250007, hence 2 and 2. A
// mail added to kMail needs these numbers raised too.
struct Person {
    std::uint32_t id;
    const char* last;
    const char* first;
    const char* address;
    std::uint32_t sent, received;
};

// The owner (1) and four partners; two of them are called Berg.
const Person kPersons[] = {
    {1, "Owner", "Olga", "olga@home.example", 4, 5}, {2, "Berg", "Anna", "anna@berg.example", 2, 2},
    {3, "Carlsson", "", "c@carlsson.example", 1, 1}, {4, "Dahl", "Dan", "dan@dahl.example", 1, 1},
    {5, "Berg", "Bo", "bo@berg.example", 1, 0},
};

// One mail of the fixture; from and to are ids out of kPersons, and one of the two is the owner
// (1) in every entry. Date and time are plain numbers here, and a higher one is newer.
struct MailDef {
    std::uint32_t id;
    std::int32_t date, time;
    const char* subject;
    std::uint32_t from, to;
};

// Gives an empty string for an id that is not in kPersons, never null, since addMail builds a
// std::string from the result.
const char* lastName(std::uint32_t id) {
    for (const Person& p : kPersons)
        if (p.id == id) return p.last;
    return "";
}

// Chosen so that the orders differ from each other and from the ids. 250004 and 250005 share one
// date and time, so the id must decide between them, and "apples" and "budget 2" begin in lower
// case to show whether the subject order looks at case.
const MailDef kMail[] = {
    {250001, 80000, 1000, "Lunch", 1, 2},   {250002, 80000, 2000, "Re: Lunch", 2, 1},
    {250003, 80001, 1000, "Budget", 1, 3},  {250004, 80002, 500, "apples", 4, 1},
    {250005, 80002, 500, "Budget", 3, 1},   {250006, 79999, 5000, "Zebra", 2, 1},
    {250007, 80003, 100, "budget 2", 1, 2}, {250008, 80001, 3000, "Lunch", 1, 4},
    {250009, 80004, 0, "Hello", 5, 1},
};

// Newest first.
const Ids kDateOrder = {250009, 250007, 250005, 250004, 250008, 250003, 250002, 250001, 250006};

// Writes one mail and its body through the global record buffers, so the mail and text files must
// be open when it is called. An ASSERT in here leaves this function only: the calling test is
// marked failed but runs on.
void addMail(const MailDef& m) {
    qv::Mail.clear();
    qv::MAI.MAILID = m.id;
    qv::MAI.DATE = m.date;
    qv::MAI.TIME = m.time;
    qv::MAI.SUBJECT = m.subject;
    qv::MAI.FROMID = m.from;
    // The short sender and receiver names are cut to 10 characters, while PAIRALPHA below gets the
    // whole last name. No name of the fixture is longer than 8, so both forms read the same here.
    qv::MAI.FROMALPHA = std::string(lastName(m.from)).substr(0, 10);
    qv::MAI.TOID = m.to;
    qv::MAI.TOALPHA = std::string(lastName(m.to)).substr(0, 10);
    // The partner is whoever is not the owner: 250001 goes from 1 to 2 and 250002 from 2 to 1, and
    // both get partner 2. That is what puts sent and received mail together in the partner view.
    const std::uint32_t partner = m.from == 1 ? m.to : m.from;
    qv::MAI.PAIRID = partner;
    qv::MAI.PAIRALPHA = lastName(partner);
    ASSERT_TRUE(qv::Mail.add()) << qv::Mail.errorText();
    qv::MsgText.clear();
    qv::TXT.MSGNUMBER = m.id;
    // The body carries the id of its mail, so a test can tell from the text pane alone which mail
    // is shown. The tests compare the closing line break as well.
    qv::TXT.MsgText = "Body of mail " + std::to_string(m.id) + "\r\n";
    ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
}

// Builds a fresh mailbox for each test and drives the real browse window over it. SetUp writes the
// settings, the database record and then the files inside it; open() shows the window, and the
// static helpers read its rows or send it keys. Nothing in the helpers remembers the window, so a
// test must fetch the pointer again after it closes the browse.
class BrowseMailTest : public ::testing::Test {
protected:
    // The order counts: the program is started before anything is stored, the settings and column
    // layout are written before a browse can open, and the database is made current before its
    // files are opened and filled.
    void SetUp() override {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        ASSERT_TRUE(qv::setFrameContext(&frame));
        // Records every event the browse sends to its frame, so that tests can count them or look
        // at the last one.
        frame.onUserEvent = [this](int e) { events.push_back(e); };
        // The colour numbers hold red in the lowest byte: 0x0000FF comes back as Qt::red and
        // 0x00FF00 as Qt::green in the hold tests.
        setItem(24, 0x00FF00);  // keep: green
        setItem(25, 0x0000FF);  // delete: red
        // A list of 400 units over a text of 100, so that a page holds the fixture.
        std::string split(10, '\0');
        // Five 16-bit numbers fill the ten bytes of the string exactly; a sixth would make the
        // memcpy below write past its end.
        const std::int16_t units[5] = {400, 400, 100, 0, 0};
        std::memcpy(split.data(), units, sizeof units);
        qv::ListCol(2, nullptr, 2, 5, split);
        addDatabase(0);
        qv::OP_CLOSE(qv::kOpen, 13, 4, 5, 1, 28, 29);
        for (const Person& p : kPersons) {
            // The record buffers are globals used again for every row. Clearing first keeps a
            // field that is not set here, such as DUMMY, from carrying over a value from the row
            // before.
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
        for (const MailDef& m : kMail) addMail(m);
        // The word BUDGET (three mails) and the topic Projects (two).
        qv::WordList.clear();
        qv::WOR.WORDID = 500;
        qv::WOR.THEWORD = "BUDGET";
        // Set by hand and equal to the number of MasIdx rows added below; the key-word view is
        // expected to show [3] in its title.
        qv::WOR.WORDCOUNT = 3;
        ASSERT_TRUE(qv::WordList.add()) << qv::WordList.errorText();
        // Added out of order on purpose of the check: the key-word view must list 250003, 250005,
        // 250007, which is neither this order nor the newest-first order of the other views.
        for (std::uint32_t id : {250005u, 250003u, 250007u}) {
            qv::MasIdx.clear();
            qv::MAS.SYSID = id;
            qv::MAS.WORDID = 500;
            ASSERT_TRUE(qv::MasIdx.add()) << qv::MasIdx.errorText();
        }
        qv::Codes.clear();
        qv::COD.TYPE = 2;
        qv::COD.INDEX = "Projects";
        // The ID ties the topic to its SIndex rows, which carry the same 70, and COUNT must equal
        // their number.
        qv::COD.ID = 70;
        qv::COD.COUNT = 2;
        ASSERT_TRUE(qv::Codes.add()) << qv::Codes.errorText();
        qv::OP_CLOSE(qv::kClose, 13, 4, 5, 1, 28, 29);
        qv::OP_CLOSE(qv::kOpen, 9);
        for (std::uint32_t id : {250001u, 250008u}) {
            qv::SIndex.clear();
            qv::SIN.ID = 70;
            qv::SIN.MSGNUMBER = id;
            ASSERT_TRUE(qv::SIndex.add()) << qv::SIndex.errorText();
        }
        qv::OP_CLOSE(qv::kClose, 9);
    }
    // Closes a browse that the test left open; window() gives null when the test already closed
    // it. The settle afterwards carries out the pending deletions while the frame context and the
    // program folder, which the browse uses, still exist.
    void TearDown() override {
        if (qv::BrowseMail* w = window()) {
            if (QWidget* carrier = qv::placeCarrier(w)) carrier->close();
        }
        settle();
    }

    // Picks the settings group from the item number: 2 up to item 19, otherwise 7. The two colour
    // items, 24 and 25, therefore go to group 7.
    void setItem(int item, std::int32_t value) {
        std::string text;
        qv::Konfig(item <= 19 ? 2 : 7, item, value, text);
    }
    // The mailbox "Olga Owner" in F1, the active database.
    void addDatabase(std::uint8_t hold) {
        // Opens and closes the database file itself, so it may be called with that file closed.
        // The record has to be current and the folder F1, which belongs to DIRNUMBER 1, has to
        // exist before MakeForumCurrent runs.
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = 300;
        qv::FOR.DESCRIPTION = "Olga Owner";
        qv::FOR.DIRNUMBER = 1;
        qv::FOR.TYPE = 2;
        // The hold code of the whole database: 0 normal, 1 keep, 2 marked for deletion. With 2 the
        // browse asks its delete question as soon as it opens.
        qv::FOR.DUMMY = hold;
        qv::FOR.PERSONID = 1;
        ASSERT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
        std::filesystem::create_directory(program.path("F1"));
        qv::MakeForumCurrent();
        qv::OP_CLOSE(qv::kClose, 2);
    }

    // Finds the browse among the top-level widgets, as no frame window holds it in these tests.
    // The visibility test skips one that is closed but not yet deleted. Inside a real frame it
    // would not be top-level; the last test reaches it through its task context instead.
    static qv::BrowseMail* window() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<qv::BrowseMail*>(w); b != nullptr && b->isVisible())
                return b;
        return nullptr;
    }
    // Starts the browse, enlarges it and lets it settle; the result is null when the browse closed
    // itself meanwhile. It uses EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    qv::BrowseMail* open() {
        qv::StartBrowseMail();
        QApplication::processEvents();
        // A browse may close itself while it settles (a database marked for deletion).
        QPointer<qv::BrowseMail> w = window();
        EXPECT_NE(w, nullptr);
        // Tested again after settle() because the window can be deleted in there; the QPointer
        // turns null by itself, where a plain pointer would dangle.
        if (w != nullptr) {
            w->resize(900, 1000);
            settle();
            if (w != nullptr) {
                // The fixture has nine mails, so a page of at least 12 rows lets rows() return a
                // whole view instead of a part of it.
                EXPECT_GE(engine(w)->pageSize(), 12);
            }
        }
        return w;
    }
    // Handling one event may post others, hence several rounds. Qt does not carry out
    // deleteLater() in processEvents() called like this, so the deferred deletions are sent
    // explicitly. After this call a pointer to a closed browse is no longer valid.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static qv::BrowseEngine* engine(qv::BrowseMail* w) { return w->view()->engine(); }
    // The mails the engine holds at the moment, top to bottom. For a view longer than a page this
    // is only the part loaded, so front() is the top of the page and not of the view.
    static Ids rows(qv::BrowseMail* w) {
        Ids ids;
        for (int r = 0; r < engine(w)->rows(); ++r)
            ids.push_back(qv::BrowseMail::dataOf(engine(w)->row(r)).mailId);
        return ids;
    }
    // Gives 0 when no row is current; no mail of the fixture has that id.
    static std::uint32_t current(qv::BrowseMail* w) {
        const int r = engine(w)->currentRow();
        return r < 0 ? 0 : qv::BrowseMail::dataOf(engine(w)->row(r)).mailId;
    }
    // Reaches only rows that are loaded; for another id the current row stays and the ASSERT
    // reports it. It does not run the event loop, so a test that looks at the text pane afterwards
    // calls settle() first.
    static void select(qv::BrowseMail* w, std::uint32_t id) {
        for (int r = 0; r < engine(w)->rows(); ++r)
            if (qv::BrowseMail::dataOf(engine(w)->row(r)).mailId == id) engine(w)->setCurrentRow(r);
        ASSERT_EQ(current(w), id);
    }
    static std::string cell(qv::BrowseMail* w, int r, int c) {
        return engine(w)->index(r, c).data().toString().toStdString();
    }
    // Three kinds of answer: the row's own colour, an invalid QColor for a row without one (a
    // normal mail), and magenta when the mail is not among the rows. Magenta equals no colour the
    // tests expect, so a missing row cannot pass for a normal one.
    static QColor colour(qv::BrowseMail* w, std::uint32_t id) {
        for (int r = 0; r < engine(w)->rows(); ++r)
            if (qv::BrowseMail::dataOf(engine(w)->row(r)).mailId == id) {
                const QVariant v = engine(w)->index(r, 0).data(Qt::ForegroundRole);
                return v.isValid() ? v.value<QColor>() : QColor();
            }
        return QColor(Qt::magenta);
    }
    static std::string title(qv::BrowseMail* w) { return w->windowTitle().toStdString(); }
    // Replaces the entry's text in one go and commits it with Return. The entry may belong to a
    // view that is not showing; committing it then moves the browse to that view.
    static void type(qv::BrowseMail* w, int view, const char* text) {
        QLineEdit* e = w->limitEntry(view);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
        settle();
    }
    // Sends the key to the list itself, the widget that has to handle it, and lets the results
    // settle before the test looks.
    static void key(qv::BrowseMail* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(w->view()->list(), static_cast<Qt::Key>(k), mods);
        settle();
    }
    // Reads the hold code from the mail file and not from the row shown, so it proves that a mark
    // was saved. 99 means the mail was not found and lies outside the codes 0 to 2. The call
    // overwrites the global MAI buffer.
    std::uint8_t storedHold(std::uint32_t mailId) {
        qv::MAI.MAILID = mailId;
        return qv::Mail.get(qv::MAI.IdKey) ? qv::MAI.DUMMY.get() : 99;
    }

    // Declared first and so destroyed last: the folder with the files outlives the recorder and
    // the frame context.
    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
    qv::WindowContext frame;
    std::vector<int> events;
};

// With nothing chosen before, the browse starts in view 1. The views are numbered from 1 and the
// tabs from 0, so tab 7 below is view 8.
TEST_F(BrowseMailTest, OpensInTheDateViewNewestFirstWithItsTitleAndCells) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->viewCode(), 1);
    EXPECT_EQ(rows(w), kDateOrder);
    EXPECT_EQ(title(w), " Mail database: Olga Owner [9]");
    EXPECT_EQ(w->limitTitle()->text().toStdString(), "Find Date");
    // Sender and receiver by their display names; Carlsson has no first name.
    select(w, 250005);
    const int r = engine(w)->currentRow();
    EXPECT_EQ(cell(w, r, 2), "Budget");
    EXPECT_EQ(cell(w, r, 3), "Carlsson c@carlsson.example");
    EXPECT_EQ(cell(w, r, 4), "Owner,Olga olga@home.example");
    EXPECT_EQ(qv::TmGetId("BrowseMail") != 0, true);
    EXPECT_NE(std::find(events.begin(), events.end(), qv::kBrowseRows), events.end());
    // The search result's tab waits for a professional search.
    EXPECT_FALSE(w->sheet()->isTabVisible(7));
}

// The persons of a page come in one read of the Person file, however many rows name them.
TEST_F(BrowseMailTest, APageReadsItsPersonsInOneStatement) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    qv::SqlConn* conn = qv::Person.driver()->txConnection();
    ASSERT_NE(conn, nullptr);
    std::string table;
    {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(conn->db(), "PRAGMA database_list", -1, &s, nullptr),
                  SQLITE_OK);
        const std::string file = std::filesystem::path(qv::Person.name()).filename().string();
        while (sqlite3_step(s) == SQLITE_ROW) {
            const std::string path = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
            if (std::filesystem::path(path).filename().string() == file)
                table = reinterpret_cast<const char*>(sqlite3_column_text(s, 1)) + std::string(".rec");
        }
        sqlite3_finalize(s);
    }
    ASSERT_FALSE(table.empty());
    // The browse keeps the persons it read until its page is rebuilt, and a write of the file
    // drops what the file kept of its reads.
    w->switchView(2);
    settle();
    // Writes Carlsson's record back unchanged. Only the write matters, as it makes the file forget
    // the persons it has read; without it the page could be built with no read at all and the
    // count would be 0.
    qv::PER.PERSONID = 3;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    ASSERT_TRUE(qv::Person.put()) << qv::Person.errorText();
    // The trace callback is a plain C function pointer, so its lambda can capture nothing; the
    // text to look for and the counter travel through the context pointer.
    struct Count {
        std::string table;
        int reads = 0;
    } count{table};
    sqlite3_trace_v2(
        conn->db(), SQLITE_TRACE_STMT,
        [](unsigned, void* c, void* stmt, void*) {
            auto* n = static_cast<Count*>(c);
            const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
            if (sql != nullptr && std::string(sql).find(n->table) != std::string::npos) ++n->reads;
            return 0;
        },
        &count);
    w->switchView(1);
    settle();
    // Switched off before the checks, so that later reads are not counted and SQLite keeps no
    // pointer to the local count once the test returns.
    sqlite3_trace_v2(conn->db(), 0, nullptr, nullptr);
    ASSERT_EQ(rows(w).size(), kDateOrder.size());
    // The nine rows name all five persons, so reading them one at a time would give at least five.
    EXPECT_EQ(count.reads, 1);
    select(w, 250005);
    EXPECT_EQ(cell(w, engine(w)->currentRow(), 3), "Carlsson c@carlsson.example");
}

// Each tab chosen on the row of mail 250002 (from Berg 2 to the owner).
TEST_F(BrowseMailTest, EachViewShowsItsMailInItsOrder) {
    // What one tab must show: its rows, the number in the title and the text of its limit entry.
    // View 2 sorts by subject without regard to case, so "apples" comes first and not after
    // "Zebra", and equal subjects stand newest first: Budget 250005 before 250003.
    struct Case {
        int view;
        Ids rows;
        std::string count;
        std::string entry;
    };
    const Case cases[] = {
        {2, {250004, 250005, 250003, 250007, 250009, 250008, 250001, 250002, 250006}, "9", ""},
        {3, {250007, 250002, 250001, 250006}, "4", "Berg"},  // partner: sent 2 + received 2
        {4, {250002, 250006}, "2", "Berg"},                  // sender: 2 sent
        {5, {250009, 250005, 250004, 250002, 250006}, "5", "Owner"},  // receiver: 5 received
    };
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        // Each case starts again from the date view, because a person view takes its limit from
        // the row that is current when it is entered: 250002 gives sender Berg and receiver Owner.
        w->switchView(1);
        select(w, 250002);
        w->sheet()->setCurrentIndex(c.view - 1);
        settle();
        EXPECT_EQ(w->viewCode(), c.view);
        EXPECT_EQ(rows(w), c.rows);
        EXPECT_EQ(current(w), 250002u);
        EXPECT_EQ(title(w), " Mail database: Olga Owner [" + c.count + "]");
        // A view may have no limit entry, in which case there is no text to compare.
        if (QLineEdit* e = w->limitEntry(c.view)) {
            EXPECT_EQ(e->text().toStdString(), c.entry);
        }
        EXPECT_EQ(qv::FetchMailBrowseContext().ViewCode, c.view);
    }
    // The tab of the current view stands out, the one left has its colour back.
    EXPECT_NE(w->sheet()->tabBar()->tabTextColor(4), w->sheet()->tabBar()->tabTextColor(0));
}

// Goes through the entries of the sender, partner, key-word and topic views in one window. Each
// part begins from the state the one before left, so their order matters.
TEST_F(BrowseMailTest, LimitEntriesNarrowTheirView) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    // What no person or topic begins with opens its pick list; Cancel there lifts the limit.
    qvtest::ListShown persons, topics;
    auto cancelPersons = qvtest::answerList("GP_ANS", persons, false);
    auto cancelTopics = qvtest::answerList("GP_CODES", topics, false);
    w->switchView(4);
    // A beginning in any case is enough: "carl" finds Carlsson, id 3, and the entry is completed
    // to the full name. Carlsson sent one mail, hence the single row and [1].
    type(w, 4, "carl");  // the first sender whose last name begins so
    EXPECT_EQ(w->limitEntry(4)->text().toStdString(), "Carlsson");
    EXPECT_EQ(rows(w), Ids({250005}));
    EXPECT_EQ(w->context().SenderId, 3u);
    EXPECT_EQ(w->context().SenderShort.view(), "Carlsson");
    EXPECT_EQ(title(w), " Mail database: Olga Owner [1]");
    type(w, 4, "Zz");  // nobody: the limit goes
    EXPECT_TRUE(persons.opened);
    EXPECT_EQ(w->limitEntry(4)->text().toStdString(), "");
    EXPECT_EQ(w->context().SenderId, 0u);
    EXPECT_EQ(rows(w).size(), 9u);

    // A leading blank lifts the partner limit.
    w->switchView(1);
    // Entering the partner view from a mail of Dahl's sets the limit that the leading blank then
    // has to lift.
    select(w, 250004);
    w->switchView(3);
    EXPECT_EQ(rows(w), Ids({250004, 250008}));
    type(w, 3, " x");
    EXPECT_EQ(w->context().PartnerId, 0u);
    EXPECT_EQ(rows(w).size(), 9u);

    // Typed while the partner view is showing; the entry of view 6 takes the browse there and
    // "bud" is completed to BUDGET.
    type(w, 6, "bud");
    EXPECT_EQ(w->viewCode(), 6);
    EXPECT_EQ(w->limitEntry(6)->text().toStdString(), "BUDGET");
    EXPECT_EQ(rows(w), Ids({250003, 250005, 250007}));
    EXPECT_EQ(title(w), " Mail database: Olga Owner [3]");
    // The text pane marks the word in the key-word view.
    EXPECT_FALSE(w->pane()->hits().empty());

    type(w, 7, "PROJ");
    EXPECT_EQ(w->limitEntry(7)->text().toStdString(), "Projects");
    EXPECT_EQ(rows(w), Ids({250008, 250001}));
    EXPECT_EQ(title(w), " Mail database: Olga Owner [2]");
    // A topic that is not there: back to the date view.
    type(w, 7, "nothing");
    EXPECT_TRUE(topics.opened);
    EXPECT_EQ(w->viewCode(), 1);
    EXPECT_EQ(w->limitTitle()->text().toStdString(), "Find Date");
    EXPECT_EQ(rows(w), kDateOrder);
}

// Unlike the limit test above, nothing is typed here: the tab itself is chosen while no key word
// or topic is set, so the browse has to ask for one. A cancelled list must leave the window as it
// was, with date view, first tab and the same current mail.
TEST_F(BrowseMailTest, AKeyWordOrTopicViewWithoutOneOpensItsListAndCancelGoesToTheDateView) {
    const struct {
        int view;
        const char* list;
        bool choose;
        int viewAfter;
        Ids rows;
        const char* entry;
    } cases[] = {
        {6, "GP_WORDLIST", false, 1, kDateOrder, ""},
        {7, "GP_CODES", false, 1, kDateOrder, ""},
        {7, "GP_CODES", true, 7, {250008, 250001}, "Projects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + (c.choose ? " chosen" : " cancelled"));
        qv::BrowseMail* w = open();
        ASSERT_NE(w, nullptr);
        // Not the top row, so that finding it current after the cancel shows that the place was
        // kept and not merely reset.
        select(w, 250004);
        qvtest::ListShown shown;
        auto answer = qvtest::answerList(c.list, shown, c.choose);
        w->sheet()->setCurrentIndex(c.view - 1);
        settle();
        settle();
        EXPECT_TRUE(shown.opened);
        EXPECT_EQ(w->viewCode(), c.viewAfter);
        EXPECT_EQ(rows(w), c.rows);
        EXPECT_EQ(w->limitEntry(c.view)->text().toStdString(), c.entry);
        EXPECT_EQ(qv::FetchMailBrowseContext().ViewCode, c.viewAfter);
        if (c.viewAfter == 1) {
            EXPECT_EQ(w->limitTitle()->text().toStdString(), "Find Date");
            EXPECT_EQ(w->sheet()->currentIndex(), 0);
            EXPECT_EQ(current(w), 250004u);  // the mail shown before
        }
        // Closed as a user would, so that the next case opens a new browse at the top of the date
        // view, without the topic or place of this one.
        qv::placeCarrier(w)->close();
        settle();
    }
}

// Checks three places that must agree after every move: the current row, the body in the pane and
// the CurrentId of the stored context.
TEST_F(BrowseMailTest, TheTextFollowsTheCurrentRow) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pane()->text(), "Body of mail 250009\r\n");
    key(w, Qt::Key_Down);
    EXPECT_EQ(current(w), 250007u);
    EXPECT_EQ(w->pane()->text(), "Body of mail 250007\r\n");
    EXPECT_EQ(qv::FetchMailBrowseContext().CurrentId, 250007u);
    select(w, 250001);
    settle();
    EXPECT_EQ(w->pane()->text(), "Body of mail 250001\r\n");
    EXPECT_EQ(w->context().CurrentId, 250001u);
}

TEST_F(BrowseMailTest, HoldKeysSetTheMailAndItsColour) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::uint8_t hold;
        QColor colour;
    };
    // The order makes each step a real change: 0 to 2, 2 to 1, 1 to 0, 0 to 2. Normal follows a
    // coloured state, so it proves that the colour is taken away, and Delete starts from normal,
    // so its 2 cannot be left over from Shift+D.
    const Case cases[] = {
        {Qt::Key_D, Qt::ShiftModifier, 2, QColor(Qt::red)},
        {Qt::Key_K, Qt::ShiftModifier, 1, QColor(Qt::green)},
        {Qt::Key_N, Qt::ShiftModifier, 0, QColor()},
        {Qt::Key_Delete, Qt::NoModifier, 2, QColor(Qt::red)},
    };
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    select(w, 250004);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold);
        key(w, c.key, c.mods);
        EXPECT_EQ(storedHold(250004), c.hold);
        EXPECT_EQ(colour(w, 250004), c.colour);
        EXPECT_EQ(colour(w, 250005), QColor());  // the others stay
    }
    // Marking a single mail asks no question; only marking the whole mailbox does.
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
}

TEST_F(BrowseMailTest, HoldPopupMarksThePartnerAndTheMailBox) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    // Opens the hold popup on the current row, chooses the named entry and returns all entry
    // texts, with "-" for a separator. The handler is registered before the event is sent, because
    // the popup has to be answered from inside its own showing.
    const auto choose = [&](const char* entry) {
        std::vector<std::string> shown;
        whenShown(shownPopup, [&](QWidget* widget) {
            auto* menu = static_cast<QMenu*>(widget);
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
                if (a->text().toStdString() == entry) chosen = a;
            }
            if (chosen == nullptr) return;
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // The event goes to the list's viewport at the middle of the current row, with the
        // matching screen position, as a right click there would.
        QTreeView* list = w->view()->list();
        const QRect rect = list->visualRect(engine(w)->index(engine(w)->currentRow(), 1));
        QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                                list->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(list->viewport(), &event);
        settle();
        return shown;
    };
    select(w, 250002);  // partner Berg 2: mails 250001, 250002, 250006, 250007
    const std::vector<std::string> menu = choose("Keep Partner");
    EXPECT_EQ(menu,
              std::vector<std::string>({"Normal Message", "Keep Message", "Delete Message", "-",
                                        "Normal Partner", "Keep Partner", "Delete Partner", "-",
                                        "Normal MailBox", "Keep MailBox", "Delete MailBox"}));
    // Only the person was marked, yet all four of his mails turn green: the colour comes from the
    // partner when the mail carries no mark of its own.
    for (std::uint32_t id : {250001u, 250002u, 250006u, 250007u})
        EXPECT_EQ(colour(w, id), QColor(Qt::green)) << id;
    EXPECT_EQ(colour(w, 250009), QColor());  // the other Berg
    qv::PER.PERSONID = 2;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    EXPECT_EQ(qv::PER.DUMMY, 1);

    // Delete wins over keep only for a partner's mail not marked keep itself.
    recorder.answers = {qv::kButtonCancel};
    choose("Delete MailBox");
    EXPECT_EQ(qv::CurrentDbStatus, 2);
    qv::FOR.ID = 300;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.DUMMY, 2);
    // 250009 belongs to the other Berg, who has no mark, so the mailbox's delete shows through; a
    // mark on the partner goes before it.
    EXPECT_EQ(colour(w, 250009), QColor(Qt::red));
    EXPECT_EQ(colour(w, 250002), QColor(Qt::green));  // the partner kept
    // The question follows the menu; Cancel keeps the browse and tells the frame nothing.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, " Database marked for deletion!");
    EXPECT_EQ(recorder.boxes[0].text,
              "Do you really want to delete all messages in this database? If you do, the "
              "entire database directory will be removed.");
    EXPECT_EQ(std::count(events.begin(), events.end(), qv::kDeleteDatabase), 0);
    EXPECT_NE(window(), nullptr);
    // A later entry of the menu does not ask again.
    choose("Keep Message");
    EXPECT_EQ(storedHold(250002), 1);
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

// Marks the database in its file before any browse exists, so the question must come from opening
// and not from a menu choice.
TEST_F(BrowseMailTest, ADatabaseMarkedForDeletionAsksAtOnce) {
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = 300;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    qv::FOR.DUMMY = 2;
    ASSERT_TRUE(qv::Forums.put());
    qv::OP_CLOSE(qv::kClose, 2);
    recorder.answers = {qv::kButtonOk};
    // The result is not used: after OK the browse closes itself, so the pointer may already be
    // null.
    open();
    settle();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, " Database marked for deletion!");
    // OK: the frame deletes it and the browse goes.
    EXPECT_EQ(std::count(events.begin(), events.end(), qv::kDeleteDatabase), 1);
    settle();
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(qv::TmGetId("BrowseMail"), 0);
    // The last word to the frame is that no browse is left, after the request to delete the
    // database.
    EXPECT_EQ(events.back(), qv::kBrowseEmpty);
}

TEST_F(BrowseMailTest, HomeEndAndPageKeysMoveThroughTheView) {
    qv::OP_CLOSE(qv::kOpen, 13, 4);
    // The filler days run from 70000 to 70149, all older than the fixture's oldest, 79999, so the
    // nine known mails stay on top and the view becomes longer than one page.
    for (std::uint32_t i = 0; i < 150; ++i)
        addMail({260000 + i, static_cast<std::int32_t>(70000 + i), 0, "Filler", 4, 1});
    qv::OP_CLOSE(qv::kClose, 13, 4);
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    const int page = engine(w)->pageSize();
    // The limits keep the page well inside the 159 mails, so that PageDown from the top can move
    // by a full page.
    ASSERT_GT(page, 3);
    ASSERT_LT(page, 70);
    // The 159 mails newest first: the fixture's nine, then 260149 down to 260000.
    const auto nth = [](int n) {
        return n < 9 ? kDateOrder[static_cast<std::size_t>(n)]
                     : 260149u - static_cast<std::uint32_t>(n - 9);
    };
    key(w, Qt::Key_End);
    EXPECT_EQ(current(w), 260000u);
    EXPECT_EQ(w->pane()->text(), "Body of mail 260000\r\n");
    key(w, Qt::Key_Home);
    EXPECT_EQ(current(w), nth(0));
    EXPECT_EQ(rows(w).front(), nth(0));
    key(w, Qt::Key_PageDown);
    // A full page forward: the mail that was just below the old page is now its top row and the
    // current one.
    EXPECT_EQ(rows(w).front(), nth(page));
    EXPECT_EQ(current(w), nth(page));
    key(w, Qt::Key_PageUp);
    EXPECT_EQ(current(w), nth(0));
    // The frame's buttons do the same through the browse's events.
    qv::post(qv::contextIdOf(w), qv::kControlEventBase + 2004);
    settle();
    EXPECT_EQ(current(w), 260000u);
    qv::post(qv::contextIdOf(w), qv::kControlEventBase + 2005);
    settle();
    EXPECT_EQ(current(w), nth(0));
}

// One button sets the bookmark and, when pressed again, returns to it and clears it, as its
// tooltip shows. View, partner and mail have to come back together.
TEST_F(BrowseMailTest, BookmarkReturnsToTheViewPartnerAndMail) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    select(w, 250004);  // partner Dahl
    w->switchView(3);
    ASSERT_EQ(w->context().PartnerId, 4u);
    select(w, 250008);
    settle();
    w->toggleBookmark();
    EXPECT_EQ(w->bookmarkButton()->toolTip().toStdString(), "Reset to BookMark");
    // The way through the date view is needed to change the partner: the partner view takes it
    // from the current row on entry, here Berg (2) from 250002.
    w->switchView(1);
    select(w, 250002);
    w->switchView(3);
    ASSERT_EQ(w->context().PartnerId, 2u);
    w->toggleBookmark();
    settle();
    EXPECT_EQ(w->viewCode(), 3);
    EXPECT_EQ(w->context().PartnerId, 4u);
    EXPECT_EQ(w->limitEntry(3)->text().toStdString(), "Dahl");
    EXPECT_EQ(rows(w), Ids({250004, 250008}));
    EXPECT_EQ(current(w), 250008u);
    EXPECT_EQ(w->bookmarkButton()->toolTip().toStdString(), "Set BookMark");
}

// The partners follow one another by name, with equal names kept apart by person: Berg 2, Berg 5,
// Carlsson 3, Dahl 4. stepPerson(true) goes forward and stepPerson(false) back; a step before the
// first changes nothing.
TEST_F(BrowseMailTest, PersonStepsGoToTheNeighbourAndBeepAtTheEnds) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    select(w, 250007);  // partner Berg 2, the first partner of the key
    w->switchView(3);
    const Ids berg = rows(w);
    w->stepPerson(false);
    EXPECT_EQ(rows(w), berg);
    EXPECT_EQ(w->context().PartnerId, 2u);
    key(w, Qt::Key_Down, Qt::ControlModifier);  // next partner: the other Berg
    EXPECT_EQ(w->context().PartnerId, 5u);
    EXPECT_EQ(rows(w), Ids({250009}));
    EXPECT_EQ(title(w), " Mail database: Olga Owner [1]");
    w->stepPerson(true);
    EXPECT_EQ(w->limitEntry(3)->text().toStdString(), "Carlsson");
    EXPECT_EQ(rows(w), Ids({250005, 250003}));
    w->stepPerson(false);
    EXPECT_EQ(w->context().PartnerId, 5u);
}

TEST_F(BrowseMailTest, LocatorFindsPartnersByTheTypedLetters) {
    std::string text;
    std::int32_t pause = 100;  // long enough for a slow test machine
    // Stored before the browse opens. The two letters must count as one search, "ca"; if the pause
    // ran out between them, the "a" would start a new one.
    qv::Konfig(2, 3, pause, text);
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    select(w, 250004);
    w->switchView(3);
    ASSERT_EQ(rows(w), Ids({250004, 250008}));
    QTest::keyClicks(w->view()->list(), "ca");
    settle();
    // All partners in their order, at the first of Carlsson's.
    EXPECT_EQ(current(w), 250005u);
    EXPECT_EQ(rows(w),
              Ids({250007, 250002, 250001, 250006, 250009, 250005, 250003, 250004, 250008}));
    EXPECT_EQ(w->limitEntry(3)->text().toStdString(), "");
    EXPECT_EQ(w->context().PartnerId, 0u);
    EXPECT_EQ(title(w), " Mail database: Olga Owner [9]");
}

// Two ways in which another window sends the browse to a mail: an event with the id in ShowMsgId,
// which shows it in the date view, and GoToMessage, which brings a view and its limit along.
TEST_F(BrowseMailTest, AFindHitAndAStoredContextShowTheirMail) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    // The event carries no mail id, so the global has to be set before it is posted.
    qv::ShowMsgId = 250003;
    qv::post(qv::contextIdOf(w), qv::kFindBodyHit);
    settle();
    EXPECT_EQ(w->viewCode(), 1);
    EXPECT_EQ(current(w), 250003u);
    EXPECT_NE(w->pane()->text().find("Body of mail 250003"), std::string::npos);
    EXPECT_FALSE(w->pane()->findHitWaiting());

    // The person browse stores a partner context and asks for one of its mails.
    qv::MailBrowseContext c;
    c.ViewCode = 3;
    c.PartnerId = 4;
    c.PartnerName = "Dahl";
    ASSERT_TRUE(qv::GoToMessage(c, 250008));
    settle();
    EXPECT_EQ(w->viewCode(), 3);
    EXPECT_EQ(rows(w), Ids({250004, 250008}));
    EXPECT_EQ(current(w), 250008u);
    EXPECT_EQ(w->sheet()->currentIndex(), 2);
    // The place before it is kept as the bookmark.
    EXPECT_EQ(w->bookmarkButton()->toolTip().toStdString(), "Reset to BookMark");
    w->toggleBookmark();
    settle();
    EXPECT_EQ(w->viewCode(), 1);
    EXPECT_EQ(current(w), 250003u);
}

// With a bookmark already set, the jump must not be mistaken for a return to it. The old bookmark
// (date view, 250003) is replaced by the place left behind: partner Dahl, 250008.
TEST_F(BrowseMailTest, AStoredContextWhileABookmarkIsSetShowsItsOwnViewAndMail) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    select(w, 250003);
    w->toggleBookmark();  // date view, 250003
    select(w, 250004);    // partner Dahl
    w->switchView(3);
    select(w, 250008);
    // The person browse asks for a sender's mail.
    qv::MailBrowseContext c;
    c.ViewCode = 4;
    c.SenderId = 2;
    c.SenderShort = "Berg";
    ASSERT_TRUE(qv::GoToMessage(c, 250002));
    settle();
    EXPECT_EQ(w->viewCode(), 4);
    EXPECT_EQ(w->sheet()->currentIndex(), 3);
    EXPECT_EQ(rows(w), Ids({250002, 250006}));
    EXPECT_EQ(current(w), 250002u);
    EXPECT_EQ(qv::FetchMailBrowseContext().ViewCode, 4);
    // The bookmark is now the place the context came upon.
    w->toggleBookmark();
    settle();
    EXPECT_EQ(w->viewCode(), 3);
    EXPECT_EQ(w->context().PartnerId, 4u);
    EXPECT_EQ(current(w), 250008u);
}

// The way it is closed decides where it opens next: closed by the program it returns to its mail,
// closed by the user it starts at the newest.
TEST_F(BrowseMailTest, ClosedForAnActionItComesBackOnTheMailItShowed) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    select(w, 250002);
    // The frame closes the browse to index its database, and opens it again afterwards.
    qv::TmDestroyGroup(qv::kNotToolsGroup);
    settle();
    ASSERT_EQ(window(), nullptr);
    w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->viewCode(), 1);
    EXPECT_EQ(current(w), 250002u);
    EXPECT_EQ(w->pane()->text(), "Body of mail 250002\r\n");
    // Closed by the user, it opens at the top again.
    select(w, 250001);
    qv::placeCarrier(w)->close();
    settle();
    w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(current(w), kDateOrder.front());
}

TEST_F(BrowseMailTest, TheMenuKeyShowsTheCopyAndPrintPopup) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    std::vector<std::string> shown;
    // Registered before the key is sent, and it closes the menu itself so that the popup does not
    // stay open over the rest of the test.
    whenShown(shownPopup, [&](QWidget* menu) {
        for (QAction* a : static_cast<QMenu*>(menu)->actions())
            if (!a->isSeparator()) shown.push_back(a->text().toStdString());
        menu->close();
    });
    key(w, Qt::Key_Menu);
    settle();
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown.front(), "Copy Mail to Clipboard");
}

TEST_F(BrowseMailTest, TheDateEntryFindsTheNewestMailOfThatDayOrTheNextOlder) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    std::string name, picture;
    // The date is typed in the picture the program itself uses, so the test does not depend on one
    // date format.
    qv::SetDate(name, picture);
    // Day 80010 has no mail, so the search falls to the next older day, 80004. Day 80001 has two,
    // and 250008 at time 3000 is newer than 250003 at 1000.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {80002, 250005},  // two mails at one moment: the higher id first
        {80010, 250009},  // after the newest day
        {80001, 250008},
    };
    for (const auto& [date, mail] : cases) {
        SCOPED_TRACE(date);
        type(w, 1, qv::formatDate(date, std::string(qv::clip(picture))).c_str());
        EXPECT_EQ(current(w), mail);
        EXPECT_EQ(w->limitEntry(1)->text().toStdString(), "");  // cleared after use
        EXPECT_EQ(rows(w).size(), 9u);
    }
}

TEST_F(BrowseMailTest, ARecountAfterAPurgeRefreshesTheTitle) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    // Written straight to the file behind the open browse, which is not told of it: the title
    // stays at 9 until the reload event makes it count again.
    addMail({250010, 80005, 0, "Late", 4, 1});
    EXPECT_EQ(title(w), " Mail database: Olga Owner [9]");
    qv::post(qv::contextIdOf(w), qv::kBrowseReload);
    settle();
    EXPECT_EQ(title(w), " Mail database: Olga Owner [10]");
    EXPECT_EQ(qv::FetchMailBrowseContext().ViewCount, 10u);
}

TEST_F(BrowseMailTest, ColumnWidthsAndThePaneSplitAreKept) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    QHeaderView* header = w->view()->list()->header();
    // Widened by a clear amount, so that the width found after reopening cannot be the default
    // one.
    header->resizeSection(2, header->sectionSize(2) + 120);
    const int subject = header->sectionSize(2);
    auto* splitter = w->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    splitter->setSizes({300, 500});
    // Read back instead of taking 300 and 500, because QSplitter fits the requested sizes to the
    // room it has.
    const QList<int> sizes = splitter->sizes();
    qv::placeCarrier(w)->close();
    settle();
    ASSERT_EQ(window(), nullptr);
    w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->view()->list()->header()->sectionSize(2), subject);
    // The split comes back in dialog units: within a pixel or two of what it was.
    const QList<int> again = w->findChild<QSplitter*>()->sizes();
    EXPECT_NEAR(again[0], sizes[0], 3);
    EXPECT_NEAR(again[1], sizes[1], 3);
}

// A plain widget registered under the find window's name and group stands for a running search. It
// must be asked to close and takes itself off the task list, and only then may the browse finish.
TEST_F(BrowseMailTest, ClosingClosesARunningFindWindowFirst) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    QWidget find;
    qv::WindowContext findContext(&find);
    bool asked = false;
    findContext.onCloseRequest = [&] {
        asked = true;
        qv::TmDestroy("MailFind");
    };
    ASSERT_NE(qv::TmCreate(&findContext, "MailFind", qv::kFindGroup), 0);
    // Closing the browse alone has to start the chain; the find window is never closed by the
    // test.
    qv::placeCarrier(w)->close();
    settle();
    EXPECT_TRUE(asked);
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(qv::TmGetId("BrowseMail"), 0);
    EXPECT_EQ(events.back(), qv::kBrowseEmpty);
}

TEST_F(BrowseMailTest, TheStandardSearchMovesTheBrowseToEachHitAndStaysAtTheEnd) {
    qv::BrowseMail* w = open();
    ASSERT_NE(w, nullptr);
    qv::post(qv::contextIdOf(w), qv::kStandardSearch);
    settle();
    auto* find =
        qobject_cast<qv::FindWindow*>(qv::TmContext(qv::TmGetId(qv::kMailFindName))->window());
    ASSERT_NE(find, nullptr);
    // Presses Next and waits for the search to end, which goes on while events are handled: up to
    // 500 waits of 10 ms, about five seconds. Returns the mail the browse then stands on.
    auto next = [&] {
        find->pressNext();
        for (int i = 0; i < 500 && find->searching(); ++i) QTest::qWait(10);
        settle();
        return current(w);
    };
    // In the date view's order: the subjects of 250008, 250002 and 250001 hold it.
    find->entry()->setText("lunch");
    EXPECT_EQ(next(), 250008u);
    EXPECT_EQ(next(), 250002u);
    EXPECT_EQ(next(), 250001u);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    // The end of the view: said once, and the browse stays at the last hit.
    EXPECT_EQ(next(), 250001u);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastText(), "No more messages in this direction!");
    EXPECT_TRUE(w->view()->isEnabled());
    // A hit in a body: the text pane marks it.
    find->entry()->setText("mail 250003");
    EXPECT_EQ(next(), 250003u);
    EXPECT_FALSE(w->pane()->hits().empty());
    find->close();
    settle();
    EXPECT_EQ(qv::TmGetId(qv::kMailFindName), 0);
}

// A second command while the browse is open must not create another: the task id stays the same
// and one window is visible.
TEST_F(BrowseMailTest, TheCommandOpensTheBrowseOfAMailboxOnce) {
    qv::StartCommand(7);
    settle();
    qv::BrowseMail* w = window();
    ASSERT_NE(w, nullptr);
    const int id = qv::TmGetId("BrowseMail");
    qv::StartCommand(7);
    settle();
    EXPECT_EQ(qv::TmGetId("BrowseMail"), id);
    int shown = 0;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (qobject_cast<qv::BrowseMail*>(t) != nullptr && t->isVisible()) ++shown;
    EXPECT_EQ(shown, 1);
}

}  // namespace

namespace {

// The whole program's frame: the end of an import (1299) shows the mailbox, whose browse opens
// by itself inside the frame, and the frame's buttons reach it.
TEST(BrowseMailInTheFrame, AnImportsEndOpensTheBrowseOfTheNewMail) {
    // Works without the fixture class, because the real main window takes the place of its bare
    // frame context. The folder and the recorder are declared before the frame and so outlive it.
    qvtest::ProgramFolder program;
    qvtest::Recorder recorder;
    const std::uint8_t result = qv::StartUpInit();
    ASSERT_NE(result, qv::kStartFailed);
    qv::MainMeny frame(result);
    frame.open();
    QApplication::processEvents();
    ASSERT_EQ(qv::TmGetId("BrowseMail"), 0);

    // What the import left: a MailBox with three mails.
    std::filesystem::create_directory(program.path("F1"));
    // The folder name is set before the files are opened, so that the mails are written into F1.
    qv::Mem.Dirnamn = "F1";
    qv::OP_CLOSE(qv::kOpen, 2, 13, 4);
    qv::Forums.clear();
    qv::FOR.ID = 300;
    qv::FOR.DESCRIPTION = "Olga Owner";
    qv::FOR.DIRNUMBER = 1;
    qv::FOR.TYPE = 2;
    ASSERT_TRUE(qv::Forums.add());
    // No person is stored here, so the [3] expected in the title can only come from the mails
    // themselves.
    for (const MailDef& m : {kMail[0], kMail[1], kMail[2]}) addMail(m);
    qv::OP_CLOSE(qv::kClose, 2, 13, 4);
    qv::post(qv::kFrameThread, qv::kDatabasesChanged);
    // Several rounds are needed: the frame first handles the posted event, and opening the browse
    // brings events of its own.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    const int id = qv::TmGetId("BrowseMail");
    ASSERT_NE(id, 0);
    // Reached through its task context, since it now lies inside the frame's MDI area and is not a
    // top-level window.
    auto* browse = qobject_cast<qv::BrowseMail*>(qv::TmContext(id)->window());
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(frame.mdiArea()->subWindowList().size(), 1);
    EXPECT_EQ(browse->windowTitle().toStdString(), " Mail database: Olga Owner [3]");
    EXPECT_EQ(frame.titleText(), "[Olga Owner]");
    // The person steps only in the person views; the moves always.
    EXPECT_TRUE(frame.item(2004)->isEnabled());
    EXPECT_FALSE(frame.item(2000)->isEnabled());
    // The browse is made the active subwindow first, so that the frame's button has a window to
    // act on.
    frame.mdiArea()->setActiveSubWindow(frame.mdiArea()->subWindowList().front());
    frame.item(2004)->trigger();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    qv::BrowseEngine* engine = browse->view()->engine();
    ASSERT_GE(engine->currentRow(), 0);
    // Button 2004 moves to the end of the view, and the oldest of the three mails is 250001: same
    // day as 250002, but time 1000 against 2000.
    EXPECT_EQ(qv::BrowseMail::dataOf(engine->row(engine->currentRow())).mailId, 250001u);
    browse->switchView(4);
    EXPECT_TRUE(frame.item(2000)->isEnabled());
    EXPECT_EQ(frame.item(2000)->toolTip().toStdString(), "Previous Sender");
}

}  // namespace
