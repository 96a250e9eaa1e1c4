// The database selection window and its rename form, driven through their widgets over a
// small database list: rows, colours and orders, choosing, closing, hold status, the import
// flag, the locator, the popup and renaming.
#include "frame/changeforum.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/settings.h"
#include "frame/newdbname.h"
#include "frame/program.h"
#include "runtime/browse.h"
#include "runtime/threads.h"
#include "runtime/windows.h"
#include "support/whenshown.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;
using qvtest::shownPopup;
using qvtest::whenShown;

// One record for add(), with defaults for a plain database that has a folder and nothing special
// about it.
struct Db {
    std::uint32_t id;
    const char* name;
    std::uint32_t dir;
    // Shown in the Type column: 1 is Forum, 2 is Mail, 3 is Newsgroup.
    std::uint8_t type = 1;
    std::uint32_t msgs = 0;
    // Works the other way round from its column: 0 is shown as "Yes" under Counted, 1 as "No". The
    // same holds for noImport and the Import column.
    std::uint8_t countFlag = 0;
    std::uint8_t noImport = 0;
    // 0 is normal, 1 keep, 2 delete; the last two give the row a colour.
    std::uint8_t hold = 0;
    // False leaves a record in the list whose F directory does not exist.
    bool folder = true;
};

// The Forums record of a database as it is on disk.
struct Stored {
    bool found = false;
    std::string name;
    std::uint8_t hold = 0;
    std::uint8_t noImport = 0;
    std::uint32_t msgs = 0;
};

// Stays null until the rename form is the active modal widget. The tests pass it to whenShown,
// whose action then gets the form as its argument.
QWidget* shownForm() {
    QWidget* w = QApplication::activeModalWidget();
    return w != nullptr && w->objectName() == "NEWDBNAME" ? w : nullptr;
}

// What a settings colour becomes on the screen.
QColor screenColour(std::int32_t windowsColour) {
    return QColor::fromRgb(qv::colourToRgb(windowsColour));
}

// Column widths as ListCol hands them out.
struct Widths : qv::ListColumns {
    std::vector<int> w = std::vector<int>(6, 0);
    // Columns are counted from 1 here and the vector from 0, so column 1 is w[0].
    int columnWidth(int c) const override { return w[static_cast<std::size_t>(c - 1)]; }
    void setColumnWidth(int c, int width) override { w[static_cast<std::size_t>(c - 1)] = width; }
};

// Runs the real window over files in a program folder of its own. The list in the window and the
// tests share the global FOR buffer, so any helper that reads or adds a record overwrites what was
// in it.
class ChangeForumTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(qv::StartUpInit(), qv::kStartFailed);
        ASSERT_TRUE(qv::setFrameContext(&frame));
        // Collects what the window sends to the frame, so that tests can check both the event and
        // how often it came.
        frame.onUserEvent = [this](int e) { events.push_back(e); };
    }
    // A test that stopped at a failed assertion may leave its window open, and it would then be
    // found by the next test's window().
    void TearDown() override {
        QApplication::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ChangeForum") w->deleteLater();
        // deleteLater only posts a request. It is carried out here, while the members the window
        // may still use exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void add(std::initializer_list<Db> dbs) {
        qv::OP_CLOSE(qv::kOpen, 2);
        for (const Db& db : dbs) {
            qv::Forums.clear();
            qv::FOR.ID = db.id;
            qv::FOR.DESCRIPTION = db.name;
            qv::FOR.DIRNUMBER = db.dir;
            qv::FOR.TYPE = db.type;
            qv::FOR.MSGCOUNT = db.msgs;
            qv::FOR.COUNTFLAG = db.countFlag;
            qv::FOR.NOIMPORT = db.noImport;
            qv::FOR.DUMMY = db.hold;
            // Derived from the ID, as is the flag on the next line, so that a test can tell from
            // which record a global was filled.
            qv::FOR.PERSONID = db.id * 100;
            qv::FOR.WORDLISTINDEXNEEDSUPDATE = static_cast<std::int32_t>(db.id % 2);
            ASSERT_TRUE(qv::Forums.add()) << qv::Forums.errorText();
            if (db.folder) fs::create_directory(program.path("F" + std::to_string(db.dir)));
        }
        // The open is paired with a close, so the file's use count is the same after the call and
        // tests can compare it with 0.
        qv::OP_CLOSE(qv::kClose, 2);
    }
    // A small list: every type, count state, import state and hold status.
    void addFixture() {
        add({
            {11, "Sailing", 12, 1, 1234, 0, 0, 0},
            {12, "Mail Archive", 3, 2, 7, 1, 1, 2},
            {13, "comp.lang", 120, 3, 0, 0, 0, 1},
            {14, "Unknown:F7", 7, 1, 1000000, 1, 0, 0},
        });
    }
    // Reads the record from the file, not from the window's rows, so a change that was only shown
    // and not stored is noticed. An ID that is not there leaves found at false.
    Stored stored(std::uint32_t id) {
        Stored s;
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = id;
        if (qv::Forums.get(qv::FOR.ForumKey)) {
            s.found = true;
            s.name = qv::FOR.DESCRIPTION.str();
            s.hold = qv::FOR.DUMMY;
            s.noImport = qv::FOR.NOIMPORT;
            s.msgs = qv::FOR.MSGCOUNT;
        }
        qv::OP_CLOSE(qv::kClose, 2);
        return s;
    }
    void setItem(int item, std::int32_t value) {
        std::string text;
        // Settings up to 19 are written with action 2 and those above with action 7: item 3 goes
        // through 2, item 24 through 7.
        qv::Konfig(item <= 19 ? 2 : 7, item, value, text);
    }
    // A second program's handle on the database list.
    std::unique_ptr<qv::DataFile> otherForums() {
        auto f = std::make_unique<qv::DataFile>(qv::Forums.decl());
        f->setName(program.path("CFG/IDX002.TPS"));
        // The database list is encrypted, so the handle needs the same owner before it can open
        // the file.
        f->setOwner(qv::Forums.owner());
        EXPECT_TRUE(f->open()) << f->errorText();
        return f;
    }

    qv::ChangeForum* window() {
        // A closed window can linger until its deletion is carried out, so only a visible one
        // counts.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ChangeForum" && w->isVisible())
                return qobject_cast<qv::ChangeForum*>(w);
        return nullptr;
    }
    qv::ChangeForum* open() {
        qv::StartChangeForum();
        QApplication::processEvents();
        qv::ChangeForum* w = window();
        // A fatal assertion can't be used in a function that returns a value, so callers have to
        // check the pointer themselves.
        EXPECT_NE(w, nullptr);
        return w;
    }
    // Lets the close-down run after the close.
    void settle() {
        // Handling one event can post another, hence several rounds. Deletions need the separate
        // call below because processEvents does not carry them out.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QTreeView* list(qv::ChangeForum* w) { return w->view()->list(); }
    static qv::BrowseEngine* engine(qv::ChangeForum* w) { return w->view()->engine(); }
    // Takes the text from the model, so cells count whether or not they are scrolled into view.
    static std::vector<std::string> rowText(qv::ChangeForum* w, int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < engine(w)->columnCount(); ++c)
            cells.push_back(engine(w)->index(r, c).data().toString().toStdString());
        return cells;
    }
    static std::vector<std::string> names(qv::ChangeForum* w) {
        std::vector<std::string> v;
        for (int r = 0; r < engine(w)->rows(); ++r) v.push_back(rowText(w, r)[0]);
        return v;
    }
    static std::string currentName(qv::ChangeForum* w) {
        return rowText(w, engine(w)->currentRow())[0];
    }
    static int rowOf(qv::ChangeForum* w, const std::string& name) {
        const std::vector<std::string> v = names(w);
        for (std::size_t r = 0; r < v.size(); ++r)
            if (v[r] == name) return static_cast<int>(r);
        // The -1 must not be used as a row; the failure is recorded here so that the missing name
        // is reported.
        ADD_FAILURE() << "no row " << name;
        return -1;
    }
    // A cell's colours; invalid where the list's own apply.
    static QColor textColour(qv::ChangeForum* w, int r, int c = 0) {
        const QVariant v = engine(w)->index(r, c).data(Qt::ForegroundRole);
        return v.isValid() ? v.value<QBrush>().color() : QColor();
    }
    static QColor barColour(qv::ChangeForum* w, int r, int c = 0) {
        const QVariant v = engine(w)->index(r, c).data(qv::kSelectedBackgroundRole);
        return v.isValid() ? v.value<QColor>() : QColor();
    }
    static void select(qv::ChangeForum* w, const std::string& name) {
        engine(w)->setCurrentRow(rowOf(w, name));
    }

    // Right-clicks the row and answers its popup with `pick` (nothing: the menu is left).
    // Returns the entries shown, "-" for a separator.
    std::vector<std::string> popup(qv::ChangeForum* w, const std::string& row,
                                   const std::string& pick = {}) {
        std::vector<std::string> shown;
        // The answer is set up before the right click, because the popup may keep control until it
        // is dismissed. The lambda refers to local variables, so it must have run before this
        // function returns.
        whenShown(shownPopup, [&](QWidget* widget) {
            auto* menu = static_cast<QMenu*>(widget);
            QAction* chosen = nullptr;
            for (QAction* a : menu->actions()) {
                shown.push_back(a->isSeparator() ? "-" : a->text().toStdString());
                if (!a->isSeparator() && a->text().toStdString() == pick) chosen = a;
            }
            // A menu left open would hold up the test, so it is closed when nothing is to be
            // picked or the entry is not offered.
            if (chosen == nullptr) {
                menu->close();
                return;
            }
            // Makes the entry current and presses Enter, so the choice goes through the menu's own
            // key handling as a user's would.
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        const QRect rect = list(w)->visualRect(engine(w)->index(rowOf(w, row), 1));
        // The event needs the point twice, within the viewport to find the row and on the screen
        // to place the menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(),
                                list(w)->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(list(w)->viewport(), &event);
        QApplication::processEvents();
        return shown;
    }

    ProgramFolder program;
    Recorder recorder;
    qv::WindowContext frame;
    std::vector<int> events;
};

TEST_F(ChangeForumTest, ListsEveryDatabaseWithItsColumnsAndHoldColours) {
    addFixture();
    // Windows colours keep red in the lowest byte, so 0xFF0000 is blue and 255 is red. They must
    // be set before the window opens.
    setItem(24, 0x00FF00);  // keep: green
    setItem(22, 0xFF0000);  // current tab: blue
    std::string font = "Courier New";
    std::int32_t size = 11;
    qv::Konfig(7, 33, size, font);
    // Left-over values that opening the window has to reset to 0.
    qv::GlobalRequest = 5;
    qv::GlobalResponse = 5;
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qv::GlobalRequest, 0);
    EXPECT_EQ(qv::GlobalResponse, 0);
    // The window is registered under its name while it runs; after closing, the other tests expect
    // 0 here.
    EXPECT_NE(qv::TmGetId("ChangeForum"), 0);
    // The number in brackets is the count of databases listed.
    EXPECT_EQ(w->windowTitle().toStdString(), " Database Selection [4]");
    EXPECT_EQ(list(w)->toolTip().toStdString(), "Right click to change import status");
    EXPECT_EQ(list(w)->statusTip().toStdString(), "Browsing databases");
    EXPECT_EQ(list(w)->font().pointSize(), 11);

    std::vector<std::string> headings;
    for (int c = 0; c < engine(w)->columnCount(); ++c)
        headings.push_back(
            engine(w)->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(headings, (std::vector<std::string>{"Database", "Type", "Directory", "Msg", "Counted",
                                                  "Import"}));
    // By name, case-blind.
    ASSERT_EQ(engine(w)->rows(), 4);
    EXPECT_EQ(rowText(w, 0),
              (std::vector<std::string>{"comp.lang", "Newsgroup", "F120", "0", "Yes", "Yes"}));
    EXPECT_EQ(rowText(w, 1),
              (std::vector<std::string>{"Mail Archive", "Mail", "F3", "7", "No", "No"}));
    EXPECT_EQ(rowText(w, 2),
              (std::vector<std::string>{"Sailing", "Forum", "F12", "1234", "Yes", "Yes"}));
    // A count of 1000000 does not fit the column's format and is shown as number signs, whereas
    // 999999 still fits.
    EXPECT_EQ(rowText(w, 3),
              (std::vector<std::string>{"Unknown:F7", "Forum", "F7", "######", "No", "Yes"}));
    EXPECT_EQ(engine(w)->index(0, 3).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(engine(w)->index(0, 4).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    struct Case {
        const char* name;
        QColor colour;  // text and selection bar; invalid: the list's own
    } cases[] = {
        {"comp.lang", screenColour(0x00FF00)},
        {"Mail Archive", screenColour(255)},  // delete, the default colour
        {"Sailing", QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int col = 0; col < 6; ++col) {
            const int r = rowOf(w, c.name);
            EXPECT_EQ(textColour(w, r, col), c.colour);
            EXPECT_EQ(barColour(w, r, col), c.colour);
            // Only the text and the selection bar are coloured. The normal background and the text
            // within the bar stay with the list.
            EXPECT_FALSE(engine(w)->index(r, col).data(Qt::BackgroundRole).isValid());
            EXPECT_FALSE(engine(w)->index(r, col).data(qv::kSelectedForegroundRole).isValid());
        }
    }

    // The other tab sorts by folder number and takes the tab colour.
    QTabBar* tabs = w->sheet()->tabBar();
    EXPECT_EQ(tabs->tabText(0).toStdString(), "By Database Name");
    EXPECT_EQ(tabs->tabText(1).toStdString(), "By Directory Name");
    EXPECT_EQ(tabs->tabTextColor(0), screenColour(0xFF0000));
    EXPECT_FALSE(tabs->tabTextColor(1).isValid());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    // The order is by number, 3, 7, 12, 120. Sorted as text, F12 and F120 would come before F3.
    EXPECT_EQ(names(w),
              (std::vector<std::string>{"Mail Archive", "Unknown:F7", "Sailing", "comp.lang"}));
    // Changing the tab puts the selection on the first row of the new order, not on the row
    // selected before.
    EXPECT_EQ(currentName(w), "Mail Archive");
    EXPECT_EQ(tabs->tabTextColor(1), screenColour(0xFF0000));
    EXPECT_FALSE(tabs->tabTextColor(0).isValid());
    w->sheet()->setCurrentIndex(0);
    EXPECT_EQ(names(w).front(), "comp.lang");
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(ChangeForumTest, ChoosingMakesTheDatabaseCurrentAndTellsTheFrame) {
    addFixture();
    add({{15, "Gone Away", 44, 2, 0, 0, 0, 1, false}});
    struct Case {
        const char* name;
        bool byKey;  // Enter, else a double click
        std::uint32_t id;
        const char* dir;
        std::uint8_t type, hold;
    } cases[] = {
        {"Mail Archive", true, 12, "F3", 2, 2},
        {"Sailing", false, 11, "F12", 1, 0},
        // No folder test here: it becomes current all the same.
        {"Gone Away", true, 15, "F44", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // No database has this number, so the value found afterwards can only come from the choice
        // made here.
        qv::Mem.ForumNumber = 99;
        qv::ChangeForum* w = open();
        ASSERT_NE(w, nullptr);
        select(w, c.name);
        if (c.byKey) {
            QTest::keyClick(list(w), Qt::Key_Return);
        } else {
            // The position is taken after select(), since that may have scrolled the list.
            const QRect rect = list(w)->visualRect(engine(w)->index(rowOf(w, c.name), 0));
            // As the platform sends it: a click, then the second press as a double click.
            QTest::mouseClick(list(w)->viewport(), Qt::LeftButton, {}, rect.center());
            QTest::mouseDClick(list(w)->viewport(), Qt::LeftButton, {}, rect.center());
        }
        settle();
        EXPECT_EQ(window(), nullptr);
        EXPECT_EQ(qv::TmGetId("ChangeForum"), 0);
        // The event must arrive exactly once, although choosing a row also closes the window.
        EXPECT_EQ(events, std::vector<int>{1298});
        // 1 reports that a database was chosen; closing without a choice gives 2.
        EXPECT_EQ(qv::GlobalResponse, 1);
        // The window has to give back the database list it opened, or the file would stay open
        // after it.
        EXPECT_EQ(qv::fileEntry(2)->useCount, 0);
        EXPECT_EQ(qv::Mem.ForumNumber, c.id);
        EXPECT_EQ(qv::Mem.Description.str(), c.name);
        EXPECT_EQ(qv::Mem.Dirnamn.str(), c.dir);
        EXPECT_EQ(qv::Mem.ForumType, c.type);
        EXPECT_EQ(qv::Mem.PersonID, c.id * 100);
        EXPECT_EQ(qv::Mem.WordListIndexNeedsUpdate, static_cast<std::int32_t>(c.id % 2));
        EXPECT_EQ(qv::CurrentDbStatus, c.hold);
        const fs::path folder = program.path(c.dir);
        // The description record lies in the database's folder, so it can be checked only where
        // there is one.
        if (fs::exists(folder)) {
            // The database's own description record follows the list.
            qv::OP_CLOSE(qv::kOpen, 22);
            ASSERT_TRUE(qv::REF.file.getPointer(1));
            EXPECT_EQ(qv::REF.DESCRIPTION.str(), c.name);
            EXPECT_EQ(qv::REF.TYPE, c.type);
            qv::OP_CLOSE(qv::kClose, 22);
        }
    }
    // Choosing a database whose folder is missing must not create that folder, not even for the
    // description record.
    EXPECT_FALSE(fs::exists(program.path("F44")));
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(recorder.halts.empty());
}

TEST_F(ChangeForumTest, ClosingWithoutChoosingKeepsTheCurrentDatabaseAndStoresThePlace) {
    addFixture();
    struct Case {
        const char* how;
        std::function<void(qv::ChangeForum*)> close;
    } cases[] = {
        {"Esc", [](qv::ChangeForum* w) { QTest::keyClick(list(w), Qt::Key_Escape); }},
        {"close box", [](qv::ChangeForum* w) { w->close(); }},
    };
    // Each round uses another width, 320 and then 340, so the second can't pass on the place
    // stored by the first.
    int width = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        events.clear();
        qv::Mem.ForumNumber = 11;
        qv::Mem.Description = "Sailing";
        qv::ChangeForum* w = open();
        ASSERT_NE(w, nullptr);
        width += 20;
        w->resize(qv::dialogUnitsToPixels(QRect(0, 0, width, 170)).size());
        list(w)->header()->resizeSection(0, qv::listUnitsToPixels(70, list(w)->header()->font()));
        c.close(w);
        settle();
        EXPECT_EQ(window(), nullptr);
        // The frame gets the same event as after a choice; only the response and the unchanged
        // globals tell the two apart.
        EXPECT_EQ(events, std::vector<int>{1298});
        EXPECT_EQ(qv::GlobalResponse, 2);
        EXPECT_EQ(qv::Mem.ForumNumber, 11u);
        EXPECT_EQ(qv::Mem.Description.str(), "Sailing");
        EXPECT_EQ(qv::TmGetId("ChangeForum"), 0);
        EXPECT_EQ(qv::fileEntry(2)->useCount, 0);

        std::string place;
        // Action 3 reads the stored place for slot 7, four 16-bit numbers of which the third is
        // the width and the fourth the height.
        qv::WindowPos(3, 7, place);
        std::int16_t v[4];
        std::memcpy(v, place.data(), sizeof v);
        // Sizes go from dialog units to pixels and back, which can lose up to one unit by
        // rounding.
        EXPECT_NEAR(v[2], width, 1);
        EXPECT_NEAR(v[3], 170, 1);
        Widths widths;
        std::string unused;
        qv::ListCol(3, &widths, 7, 5, unused);
        EXPECT_NEAR(widths.w[0], 70, 1);
    }
    // The next opening comes back at that size and with those widths.
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(qv::pixelsToDialogUnits(w->geometry()).width(), width, 1);
    EXPECT_NEAR(qv::listColumnWidths(list(w)->header())[0], 70, 1);
}

TEST_F(ChangeForumTest, HeadingsAndValuesShowWholeAtTheDefaultWidthsAndTheUsersWidthsStand) {
    // The widest of each column: a newsgroup, a folder of four digits, a count of six.
    add({{11, "Sailing", 1207, 3, 999999}, {12, "Family", 3, 2, 7, 1, 1}, {13, "Club", 12, 1}});
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    QHeaderView* header = list(w)->header();
    // The base class pointer is needed: sizeHintForColumn is public there but protected in
    // QTreeView.
    const QAbstractItemView* view = list(w);  // where Qt measures what a column's rows need
    ASSERT_EQ(header->count(), 6);
    for (int c = 0; c < header->count(); ++c) {
        SCOPED_TRACE(
            engine(w)->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c));
        EXPECT_GE(header->sectionSize(c), view->sizeHintForColumn(c));
    }

    // Widths the user set stand, narrower than the heading or not.
    const QFont font = header->font();
    header->resizeSection(1, qv::listUnitsToPixels(20, font));
    header->resizeSection(2, qv::listUnitsToPixels(25, font));
    // Makes sure that 25 units are really narrower than the heading; otherwise the check after
    // reopening would prove nothing.
    ASSERT_LT(header->sectionSize(2), header->sectionSizeHint(2));
    w->close();
    settle();
    Widths stored;
    std::string unused;
    qv::ListCol(3, &stored, 7, 5, unused);
    EXPECT_EQ(stored.w, (std::vector<int>{90, 20, 25, 45, 45, 0}));  // the others as built in
    w = open();
    ASSERT_NE(w, nullptr);
    const std::vector<int> reopened = qv::listColumnWidths(list(w)->header());
    EXPECT_NEAR(reopened[1], 20, 1);
    EXPECT_NEAR(reopened[2], 25, 1);
    // Column 0 was not touched by the user, so it must still show its heading whole.
    EXPECT_GE(list(w)->header()->sectionSize(0), list(w)->header()->sectionSizeHint(0));
}

TEST_F(ChangeForumTest, HoldStatusKeysStoreTheStatusAndRecolourTheRow) {
    addFixture();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::uint8_t hold;
        QColor colour;
    } cases[] = {
        {Qt::Key_K, Qt::ControlModifier, 1, screenColour(0x800000)},
        {Qt::Key_Delete, Qt::NoModifier, 2, screenColour(255)},
        {Qt::Key_N, Qt::ControlModifier, 0, QColor()},
        {Qt::Key_D, Qt::ControlModifier, 2, screenColour(255)},
    };
    // Not a hold status at all. Finding it unchanged at the end shows that marking a row leaves
    // this global alone.
    qv::CurrentDbStatus = 7;
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    select(w, "Sailing");
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
        QTest::keyClick(list(w), c.key, c.mods);
        // Read from the file right after the key, so the status must be stored at once and not
        // when the window closes.
        EXPECT_EQ(stored(11).hold, c.hold);
        EXPECT_EQ(textColour(w, rowOf(w, "Sailing")), c.colour);
        EXPECT_EQ(barColour(w, rowOf(w, "Sailing")), c.colour);
        // Recolouring the row must not move the selection, or the next key would mark another
        // database.
        EXPECT_EQ(currentName(w), "Sailing");
    }
    EXPECT_EQ(stored(12).hold, 2);  // the others keep theirs
    EXPECT_EQ(stored(13).hold, 1);
    EXPECT_EQ(qv::CurrentDbStatus, 7);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_NE(window(), nullptr);  // none of these closes it
}

TEST_F(ChangeForumTest, RecordHeldByAnotherProgramKeepsItsStatusAndFlag) {
    addFixture();
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    auto other = otherForums();
    // Holding takes effect with the next read, so it precedes the get that locks record 11.
    other->hold(0);
    other->field("ID") = 11;
    ASSERT_TRUE(other->get(other->key("ForumKey")));
    select(w, "Sailing");

    QTest::keyClick(list(w), Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "The record is locked by another user!\r\nUpdate is cancelled, try again later!");
    // The list must not show a status that could not be stored, so the row keeps its plain colour.
    EXPECT_FALSE(textColour(w, rowOf(w, "Sailing")).isValid());

    // Empties the recorder so that the box counted next belongs to the popup's attempt.
    recorder.clear();
    popup(w, "Sailing", "Disallow import");
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(rowText(w, rowOf(w, "Sailing"))[5], "Yes");

    // Released before the record is read back, so that the lock plays no part in the check.
    other->release();
    const Stored s = stored(11);
    EXPECT_EQ(s.hold, 0);
    EXPECT_EQ(s.noImport, 0);
}

// Renaming is offered when the name is "Unknown:F" followed by the record's own folder number.
// "Unknown:F7" in folder 7 qualifies; the same name in folder 8 does not, and neither does a real
// name in folder 7.
TEST_F(ChangeForumTest, PopupOffersRenamingOnlyForANameTheRebuildMadeUp) {
    const std::vector<std::string> plain = {"Normal database", "Keep database",
                                            "Delete database", "-",
                                            "Allow import",    "Disallow import"};
    std::vector<std::string> withRename = plain;
    withRename.insert(withRename.end(), {"-", "Change database name"});
    struct Case {
        const char* name;
        std::uint32_t dir;
        // A reference to one of the two lists above, which live as long as the cases do.
        const std::vector<std::string>& entries;
    } cases[] = {
        {"Unknown:F7", 7, withRename},
        {"Mail Archive", 7, plain},
        {"Unknown:F7", 8, plain},
        {"Unknown:F12", 12, withRename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in F" + std::to_string(c.dir));
        qv::OP_CLOSE(qv::kOpen, 2);
        // Each case uses IDs 21 and 22 again, so the records of the one before have to go first.
        qv::Forums.empty();
        qv::OP_CLOSE(qv::kClose, 2);
        add({{21, c.name, c.dir}, {22, "Zebra", 99}});
        qv::ChangeForum* w = open();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(popup(w, c.name), c.entries);
        EXPECT_EQ(currentName(w), c.name);  // the row under the pointer
        // The same window must leave the rename entry out for this row: the menu is made up anew
        // for each click.
        EXPECT_EQ(popup(w, "Zebra"), plain);
        w->close();
        settle();
    }
}

TEST_F(ChangeForumTest, PopupSetsTheHoldStatusAndTurnsTheImportFlag) {
    addFixture();
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    // The cases build on each other in one window. Sailing stays at keep while its import flag
    // changes, and choosing an entry twice leaves the flag as it is, so the two import entries set
    // a value and do not flip it.
    struct Case {
        const char* row;
        const char* entry;
        std::uint32_t id;
        std::uint8_t hold, noImport;
        const char* importText;
    } cases[] = {
        {"Sailing", "Keep database", 11, 1, 0, "Yes"},
        {"Sailing", "Disallow import", 11, 1, 1, "No"},
        {"Sailing", "Disallow import", 11, 1, 1, "No"},  // already so: nothing
        {"Mail Archive", "Normal database", 12, 0, 1, "No"},
        {"Mail Archive", "Allow import", 12, 0, 0, "Yes"},
        {"Mail Archive", "Allow import", 12, 0, 0, "Yes"},
        {"comp.lang", "Delete database", 13, 2, 0, "Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + ": " + c.entry);
        popup(w, c.row, c.entry);
        const Stored s = stored(c.id);
        EXPECT_EQ(s.hold, c.hold);
        EXPECT_EQ(s.noImport, c.noImport);
        EXPECT_EQ(rowText(w, rowOf(w, c.row))[5], c.importText);
    }
    EXPECT_EQ(textColour(w, rowOf(w, "comp.lang")), screenColour(255));
    EXPECT_FALSE(textColour(w, rowOf(w, "Mail Archive")).isValid());
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_NE(window(), nullptr);
}

TEST_F(ChangeForumTest, TypeAheadGoesToTheFirstRowAtOrAfterTheTypedValue) {
    add({
        {31, "Alpha", 3},
        {32, "Beta", 12},
        {33, "Gamma Ray", 15},
        {34, "Gamma Zulu", 120},
        {35, "Omega", 1200},
    });
    // Keystrokes within the locator's delay add up; after it the text starts afresh.
    setItem(3, 2);
    QTest::qWait(1600);  // whatever an earlier list left behind
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    // On the name tab, "p" and "zz" lie after every name, so the last row is taken. On the folder
    // tab a leading f in either case is skipped and the rest compared as a number: F13 leads to
    // folder 15, 121 to folder 1200, and "f" alone to the first row.
    struct Case {
        int tab;
        const char* typed;
        const char* row;
    } cases[] = {
        {0, "g", "Gamma Ray"},   {0, "gamma z", "Gamma Zulu"}, {0, "BE", "Beta"},
        {0, "p", "Omega"},       {0, "zz", "Omega"},           {1, "f12", "Beta"},
        {1, "F13", "Gamma Ray"}, {1, "121", "Omega"},          {1, "f", "Alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (w->sheet()->currentIndex() != c.tab) w->sheet()->setCurrentIndex(c.tab);
        // Every case begins at the first row, so reaching the right one can't be owed to the case
        // before.
        engine(w)->home();
        QTest::keyClicks(list(w), c.typed);
        EXPECT_EQ(currentName(w), c.row);
        // Longer than the delay of 200 ms, so the next case's text does not join this one's.
        QTest::qWait(300);
    }
    EXPECT_NE(window(), nullptr);
}

TEST_F(ChangeForumTest, RenamingStoresTheNewNameAndRefusesOneThatIsTaken) {
    addFixture();
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);

    // Set while the form is open, because the form no longer exists when popup() returns.
    bool refused = false;
    whenShown(shownForm, [&](QWidget* form) {
        auto* f = static_cast<qv::NewDbName*>(form);
        EXPECT_EQ(f->windowTitle().toStdString(), " Change Database Name");
        // A dialog of fixed size, without a maximize button.
        EXPECT_EQ(f->windowType(), Qt::Dialog);
        EXPECT_FALSE(f->windowFlags() & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(f->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_TRUE(f->windowFlags() & Qt::WindowCloseButtonHint);
        // Equal limits are what keeps the user from resizing the form.
        EXPECT_EQ(f->minimumSize(), f->maximumSize());
        EXPECT_EQ(f->entry()->text().toStdString(), "Unknown:F7");
        // The old name is selected whole, so typing replaces it.
        EXPECT_EQ(f->entry()->selectedText().toStdString(), "Unknown:F7");
        EXPECT_EQ(f->entry()->toolTip().toStdString(), "Database name");
        EXPECT_EQ(f->okButton()->toolTip().toStdString(), "Save new name");
        f->entry()->setText("mail archive");  // another database's name, in other letters
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
        // Has to be read before Esc closes the form; a form still visible after OK means that the
        // name was refused.
        refused = f->isVisible();
        QTest::keyClick(f, Qt::Key_Escape);
    });
    popup(w, "Unknown:F7", "Change database name");
    EXPECT_TRUE(refused);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "Record update error!\r\nA record with identical key already exists!");
    EXPECT_EQ(stored(14).name, "Unknown:F7");
    EXPECT_EQ(stored(12).name, "Mail Archive");
    EXPECT_EQ(names(w),
              (std::vector<std::string>{"comp.lang", "Mail Archive", "Sailing", "Unknown:F7"}));

    recorder.clear();
    std::string kept;
    whenShown(shownForm, [&](QWidget* form) {
        auto* f = static_cast<qv::NewDbName*>(form);
        f->entry()->clear();
        // The entry holds 20 characters; a key beyond them is refused and leaves the entry as
        // it was, wherever the cursor stands.
        QTest::keyClicks(f->entry(), "Garden Club Newsletter Archive");
        // "Garden Club Newslett" is exactly twenty characters; the remaining ten keys are dropped.
        kept = f->entry()->text().toStdString();
        EXPECT_FALSE(f->entry()->hasSelectedText());
        EXPECT_EQ(f->entry()->cursorPosition(), 20);
        // With the cursor in front, a full entry must not push its last characters out to make
        // room.
        QTest::keyClick(f->entry(), Qt::Key_Home);
        QTest::keyClicks(f->entry(), "The ");
        EXPECT_EQ(f->entry()->text().toStdString(), kept);
        EXPECT_EQ(f->entry()->cursorPosition(), 0);
        EXPECT_EQ(f->focusWidget(), f->entry());
        f->entry()->setText("Boats");
        // Enter in the entry saves just as the OK button does.
        QTest::keyClick(f->entry(), Qt::Key_Return);
    });
    popup(w, "Unknown:F7", "Change database name");
    EXPECT_EQ(kept, "Garden Club Newslett");
    EXPECT_EQ(stored(14).name, "Boats");
    // The list is in the new order at once: "Boats" moves from the last row to the first.
    EXPECT_EQ(names(w),
              (std::vector<std::string>{"Boats", "comp.lang", "Mail Archive", "Sailing"}));
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_NE(window(), nullptr);
}

TEST_F(ChangeForumTest, RenameFormSavesOverAnotherUsersChangeOnlyOnTheSecondTry) {
    addFixture();
    // The caller keeps the list open around the form, which must leave this use in place; the
    // count is 0 only after the close below.
    qv::OP_CLOSE(qv::kOpen, 2);
    std::vector<std::string> shownAfterConflict;
    auto other = otherForums();
    whenShown(shownForm, [&](QWidget* form) {
        auto* f = static_cast<qv::NewDbName*>(form);
        // Meanwhile another program renames it and changes its count.
        other->field("ID") = 14;
        ASSERT_TRUE(other->get(other->key("ForumKey")));
        other->field("DESCRIPTION") = "Renamed Elsewhere";
        other->field("MSGCOUNT") = 55;
        // Writes behind the form's back, after the form has read the record, so its first save
        // meets a record that differs.
        ASSERT_TRUE(other->put());

        f->entry()->setText("Boats");
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
        // After the conflict the form stays open and shows the other program's name, so the user
        // sees what would be overwritten.
        shownAfterConflict.push_back(f->isVisible() ? "open" : "closed");
        shownAfterConflict.push_back(f->entry()->text().toStdString());
        // The buffer is everybody's: what another window reads must not leak into the save.
        qv::FOR.ID = 11;
        ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        f->entry()->setText("Boats");
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
    });
    // Returns 1 when the name was saved, against 0 when there was nothing to rename.
    EXPECT_EQ(qv::NEWDBNAME(14), 1);
    EXPECT_EQ(shownAfterConflict, (std::vector<std::string>{"open", "Renamed Elsewhere"}));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "The record has just been changed by another user!\r\nTry again!");
    const Stored s = stored(14);
    EXPECT_EQ(s.name, "Boats");
    // The count written by the other program survives, so the second save starts from the record
    // as read again and changes the name only.
    EXPECT_EQ(s.msgs, 55u);
    // Had the save used whatever the shared buffer held, Sailing's data would have been mixed in.
    EXPECT_EQ(stored(11).name, "Sailing");
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_EQ(qv::fileEntry(2)->useCount, 0);
}

TEST_F(ChangeForumTest, RenameFormIsNotOpenedForADatabaseThatIsNotListed) {
    addFixture();
    bool opened = false;
    whenShown(shownForm, [&](QWidget* form) {
        opened = true;
        // Should the form open after all, it is dismissed at once, so that the test fails instead
        // of waiting.
        static_cast<QDialog*>(form)->reject();
    });
    EXPECT_EQ(qv::NEWDBNAME(77), 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(qv::fileEntry(2)->useCount, 0);
}

TEST_F(ChangeForumTest, ChosenRowWhoseRecordHasGoneStopsTheProgram) {
    addFixture();
    qv::Mem.ForumNumber = 11;
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    auto other = otherForums();
    other->field("ID") = 12;
    ASSERT_TRUE(other->get(other->key("ForumKey")));
    // Removed after the window has read its rows, so the row can still be selected although its
    // record is gone.
    ASSERT_TRUE(other->remove());
    select(w, "Mail Archive");
    QTest::keyClick(list(w), Qt::Key_Return);
    settle();
    // The recorder notes the halt, so the test goes on and can check what was left behind.
    ASSERT_EQ(recorder.halts.size(), 1u);
    EXPECT_FALSE(recorder.halts[0].empty());
    // A failed choice must change nothing: the current database stays, and the frame is not told.
    EXPECT_EQ(qv::Mem.ForumNumber, 11u);
    EXPECT_TRUE(events.empty());
}

TEST_F(ChangeForumTest, ReadsTheListAgainWhenItComesBackToTheFront) {
    addFixture();
    qv::ChangeForum* w = open();
    ASSERT_NE(w, nullptr);
    add({{16, "Birding", 16}});
    // The window does not follow changes to the file by itself, so the new record is not yet
    // listed.
    EXPECT_EQ(engine(w)->rows(), 4);
    // Sent directly, so the test does not depend on a window system giving the window focus.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(w, &activate);
    EXPECT_EQ(names(w), (std::vector<std::string>{"Birding", "comp.lang", "Mail Archive", "Sailing",
                                                  "Unknown:F7"}));
}

TEST_F(ChangeForumTest, RunsOnceAndAsAChildWindowOfTheFrame) {
    addFixture();
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    qv::setChildArea(&area);
    // Takes the area back on every way out, failed assertions included. It is declared after the
    // area and so runs before the area is destroyed, leaving no pointer to it behind.
    struct Unset {
        ~Unset() { qv::setChildArea(nullptr); }
    } unset;
    qv::StartChangeForum();
    // Called before any events are handled, so even a copy that has not been shown yet must keep
    // the second from starting.
    qv::StartChangeForum();  // the second copy goes without a trace
    QApplication::processEvents();
    ASSERT_EQ(area.subWindowList().size(), 1);
    QMdiSubWindow* sub = area.subWindowList().front();
    auto* w = qobject_cast<qv::ChangeForum*>(sub->widget());
    ASSERT_NE(w, nullptr);
    // One use only, so the second start did not leave the database list opened twice.
    EXPECT_EQ(qv::fileEntry(2)->useCount, 1);
    EXPECT_EQ(sub->windowTitle().toStdString(), " Database Selection [4]");
    // At its stored place: slot 7, 289 by 158 units.
    EXPECT_NEAR(qv::pixelsToDialogUnits(sub->geometry()).width(), 289, 1);

    // Closing the surrounding child window has to run the same close-down as closing the list
    // itself, with one event and response 2.
    sub->close();
    settle();
    EXPECT_TRUE(area.subWindowList().empty());
    EXPECT_EQ(events, std::vector<int>{1298});
    EXPECT_EQ(qv::GlobalResponse, 2);
    EXPECT_EQ(qv::TmGetId("ChangeForum"), 0);
    EXPECT_EQ(qv::fileEntry(2)->useCount, 0);
}

}  // namespace
