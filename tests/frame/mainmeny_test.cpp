/*
 * Drives a real main frame in an empty program folder and checks what it shows, greys, posts and
 * stores. A test starts the program, writes the databases, settings or window places it needs, and
 * only then builds and opens the frame, because these are read as it opens. Commands and posted
 * events travel through the Qt event loop, so results are read after the loop has turned or after
 * a bounded wait. The program state is global: qv::Mem, the open files and the windows registered
 * by name, which is why tests put back or close what they changed.
 */
#include "frame/mainmeny.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolBar>
#include <QToolTip>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/settings.h"
#include "frame/about.h"
#include "frame/changeforum.h"
#include "frame/commands.h"
#include "frame/program.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;

// The folder and the message recorder are members, so they outlive the frame, which a test holds
// as a local. The wrapper that open() installs writes to events and relies on this order too.
class MainMenyTest : public ::testing::Test {
protected:
    // An ASSERT in a helper leaves only the helper, so a failed start is reported but the calling
    // test runs on.
    void start() {
        result = qv::StartUpInit();
        ASSERT_NE(result, qv::kStartFailed);
    }
    // Settings up to item 19 are written with procedure 2 and later ones with 7: set(10, 6) goes
    // through 2, set(42, 1) through 7.
    void set(int item, std::int32_t value) {
        std::string text;
        qv::Konfig(item <= 19 ? 2 : 7, item, value, text);
    }
    // The id serves as the directory number too, so addDatabase(5, ...) makes the record and the
    // folder F5 match. The type is 1; a test that needs another type changes the record
    // afterwards. The table is open only during the call, so this also works while a frame is
    // open.
    void addDatabase(std::uint32_t id, const std::string& name) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = id;
        qv::FOR.DIRNUMBER = id;
        qv::FOR.DESCRIPTION = name;
        qv::FOR.TYPE = 1;
        ASSERT_TRUE(qv::Forums.add());
        qv::OP_CLOSE(qv::kClose, 2);
        fs::create_directory(program.path("F" + std::to_string(id)));
    }
    // Opens the frame and records the events it posts itself, after the loop has run.
    void open(qv::MainMeny& frame) {
        // The frame's own handler is kept and called after the event is noted, so the frame
        // behaves as usual and events holds the order of arrival. The wrapper must be in place
        // before frame.open(), or an event delivered during opening would be missed.
        auto own = frame.context().onUserEvent;
        frame.context().onUserEvent = [this, own](int e) {
            events.push_back(e);
            own(e);
        };
        frame.open();
        // Taken between opening and the first turn of the loop: a count of 0 shows that what
        // arrives later was queued and not handled inside open().
        postedBeforeLoop = events.size();
        QApplication::processEvents();
    }

    ProgramFolder program;
    Recorder recorder;
    std::uint8_t result = 0;
    std::vector<int> events;
    std::size_t postedBeforeLoop = 0;
};

TEST_F(MainMenyTest, FirstStartWithoutDatabaseOffersTheWizardOnce) {
    start();
    ASSERT_EQ(result, qv::kFirstStart);
    qv::MainMeny frame(result);
    open(frame);
    EXPECT_EQ(frame.titleText(), "[No Active Database]");
    EXPECT_EQ(frame.windowTitle().toStdString(),
              " QuelVane Mail, Forum & Newsgroup Message Archiver [No Active Database]");
    EXPECT_TRUE(frame.noDatabase());
    EXPECT_EQ(postedBeforeLoop, 0u);
    EXPECT_EQ(events, std::vector<int>{qv::kFirstRunWizardEvent});
    EXPECT_EQ(frame.startResult(), 0);

    // Choosing again, still without a database, must not offer the wizard a second time, so the
    // count stays at 1.
    frame.chooseAndShow();
    QApplication::processEvents();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(MainMenyTest, ShowsTheDefaultDatabase) {
    start();
    addDatabase(5, "Family mail");
    qv::MainMeny frame(result);
    open(frame);
    // The test names no default in the settings; the frame takes the one database that exists.
    EXPECT_EQ(qv::Mem.ForumNumber, 5u);
    EXPECT_EQ(frame.windowTitle().toStdString(),
              " QuelVane Mail, Forum & Newsgroup Message Archiver [Family mail]");
    EXPECT_FALSE(frame.noDatabase());
    // The automatic browse of the forum opens, on a database without messages.
    EXPECT_EQ(events, (std::vector<int>{qv::kAllUsableEvent, qv::kBrowseEmpty}));
    EXPECT_EQ(recorder.boxes.size(), 0u);
}

TEST_F(MainMenyTest, TheTaskItemsOpenTheirListsAndTheirCloseChoosesTheDatabaseAgain) {
    start();
    addDatabase(5, "Family mail");
    qv::MainMeny frame(result);
    open(frame);
    // Items 9 and 47 lead to the same list, and both ways are tried. Each round needs the database
    // shown again by the round before, or its first check of the item would not start from the
    // same state.
    for (const auto& [item, name] :
         {std::pair{9, "BrowseTasks"}, {47, "BrowseTasks"}, {8, "BrowseBatch"}}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(frame.item(item)->isEnabled());
        frame.choose(item);
        ASSERT_TRUE(QTest::qWaitFor([name] { return qv::TmGetId(name) != 0; }, 2000));
        EXPECT_EQ(frame.titleText(), "[No Active Database]");
        // The answer to 13 is 1 while the list has the databases and 0 once the frame has its own
        // back.
        EXPECT_EQ(qv::NextTask(13), 1);
        qv::TmContext(qv::TmGetId(name))->window()->close();
        ASSERT_TRUE(QTest::qWaitFor([name] { return qv::TmGetId(name) == 0; }, 2000));
        // The list's name disappears before the frame has necessarily chosen its database again,
        // so the title gets a wait of its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame.titleText() == "[Family mail]"; }, 2000));
        EXPECT_EQ(qv::NextTask(13), 0);
    }
}

// The task form's "&Select": the definition list opens, or comes up when it runs.
TEST_F(MainMenyTest, TheSelectEventOfTheTaskFormOpensTheDefinitionListOnce) {
    start();
    qv::MainMeny frame(result);
    open(frame);
    for (int i = 0; i < 2; ++i) {
        qv::post(qv::kFrameThread, qv::kShowDefinitions);
        ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("BrowseBatch") != 0; }, 2000));
    }
    const int id = qv::TmGetId("BrowseBatch");
    // In the second round the wait above is met at once by the list of the first round, so the
    // second event may still be in the queue. These 50 ms let it be handled before the id and the
    // number of lists are compared.
    QTest::qWait(50);
    EXPECT_EQ(qv::TmGetId("BrowseBatch"), id);
    int lists = 0;
    // The thread manager gives one id for a name, so a second list could hide behind it. Counting
    // the widgets themselves, visible or not, would find it.
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == "BrowseBatch") ++lists;
    EXPECT_EQ(lists, 1);
    qv::TmContext(id)->window()->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("BrowseBatch") == 0; }, 2000));
}

TEST_F(MainMenyTest, TheImportCommandOpensTheWizardAndItsCloseChoosesTheDatabaseAgain) {
    start();
    addDatabase(5, "Family mail");
    qv::MainMeny frame(result);
    open(frame);
    for (int item : {2, 44}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(frame.item(item)->isEnabled());
        frame.choose(item);
        ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("ImportMeny") != 0; }, 2000));
        QWidget* wizard = qv::TmContext(qv::TmGetId("ImportMeny"))->window();
        EXPECT_TRUE(wizard->isVisible());
        EXPECT_EQ(wizard->windowTitle().toStdString(), " Import Wizard");
        // The databases are the wizard's: the frame shows none and offers nothing else.
        EXPECT_EQ(frame.titleText(), "[No Active Database]");
        EXPECT_FALSE(frame.item(45)->isEnabled());
        EXPECT_EQ(qv::NextTask(13), 1);
        wizard->close();
        ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId("ImportMeny") == 0; }, 2000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame.titleText() == "[Family mail]"; }, 2000));
        EXPECT_EQ(qv::NextTask(13), 0);
    }
}

TEST_F(MainMenyTest, StatusBarClockAndPlace) {
    start();
    set(10, 6);
    set(13, 3);
    set(42, 1);
    // The length 8 has to be given: a string built from the literal alone would end at its first
    // zero byte, after one character.
    std::string slot("\x0a\x00\x0c\x00\xc8\x00\x96\x00", 8);  // 10, 12, 200 x 150
    qv::WindowPos(2, 2, slot);
    qv::MainMeny frame(result);
    open(frame);
    const std::string date = qv::formatDate(qv::today(), "@D6-");
    EXPECT_EQ(frame.statusSection(3).toStdString(), date);
    EXPECT_EQ(date.size(), 10u);
    EXPECT_EQ(date[2], '-');
    EXPECT_TRUE(frame.statusSection(4).endsWith("M"));
    EXPECT_FALSE(frame.isMaximized());
    // Only the size is compared, since the window system may have its say in the position.
    EXPECT_EQ(frame.geometry().size(), qv::dialogUnitsToPixels(QRect(10, 12, 200, 150)).size());
    EXPECT_NE(frame.mdiArea(), nullptr);
}

TEST_F(MainMenyTest, ScreenSizeIsTheMaximizedFramesEvenWhenItOpensAtItsOwnPlace) {
    // A maximized frame on this screen is well over 260 dialog units high.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(qv::pixelsToDialogUnits(screen).height(), 300);
    // With 0 the frame opens maximized, with 1 at its stored place; the screen size found must be
    // the same both times.
    for (const std::int32_t notMaximized : {0, 1}) {
        SCOPED_TRACE(notMaximized);
        // Each round is a launch of its own: the files are closed and qv::Mem is reset, so nothing
        // measured in the first round reaches the second. This also replaces start() here.
        result = program.restart();
        ASSERT_NE(result, qv::kStartFailed);
        set(42, notMaximized);
        std::string slot("\x0a\x00\x0c\x00\x64\x00\x32\x00", 8);  // 10, 12, 100 x 50
        qv::WindowPos(2, 2, slot);
        // A value that the check below does not accept, so the 1 found there must have been
        // written while the frame opened.
        qv::Mem.ScrRes = 7;
        qv::MainMeny frame(result);
        // As small as the window system may give a new window before it maximizes it.
        const QSize unshown = qv::dialogUnitsToPixels(QRect(0, 0, 300, 150)).size();
        frame.resize(unshown);
        // Makes sure that no minimum size has overruled the resize; otherwise the small starting
        // size would not be tested.
        ASSERT_EQ(frame.size(), unshown);
        open(frame);
        EXPECT_EQ(frame.isMaximized(), notMaximized == 0);
        EXPECT_EQ(qv::Mem.ScrRes, 1);
    }
}

TEST_F(MainMenyTest, TooltipsCanBeSwitchedOffProgramWide) {
    start();
    set(2, 2);
    qv::MainMeny frame(result);
    open(frame);
    // A window of its own, not a child of the frame, shows that the switch covers the whole
    // program. The help event is sent directly, so no hover delay has to pass; unfiltered, QWidget
    // would answer it by showing the tip.
    QWidget probe;
    probe.setToolTip("probe");
    probe.show();
    QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), probe.mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(&probe, &help);
    EXPECT_FALSE(QToolTip::isVisible());
}

}  // namespace

namespace {

TEST_F(MainMenyTest, NextDefinitionEventReachesTheFrameUnlessTheRunFailed) {
    start();
    qv::MainMeny frame(result);
    open(frame);
    // Drops the events of the opening, so that the list holds just what NextTask() causes.
    events.clear();
    qv::NextTask(10);
    EXPECT_TRUE(events.empty());  // queued, not delivered on the spot
    QApplication::processEvents();
    EXPECT_EQ(events, std::vector<int>{qv::kNextBatchEvent});
    // With 6 in DoTask the same call brings no event to the frame: the count remains at the 1 of
    // the first call.
    qv::Mem.DoTask = 6;
    qv::NextTask(10);
    QApplication::processEvents();
    qv::Mem.DoTask = 0;
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace

namespace {

// One row of the greying table: an item and whether it is enabled without a database and with one
// shown. For example, {12, false, true} is greyed until a database is there, and {13, true, true}
// is usable in both states.
struct Usable {
    int item;
    bool noDatabase, shown;
};

TEST_F(MainMenyTest, GreyingFollowsTheDatabaseState) {
    // Items whose windows this program has, and the ones that are always there.
    const Usable table[] = {
        {1, false, true},  {12, false, true}, {13, true, true},  {36, false, true},
        {43, true, true},  {37, true, true},  {40, true, true},  {61, true, true},
        {45, false, true}, {7, true, false},  {4, false, true}, {2, true, true},
        {44, true, true},  {11, true, true},  {33, false, true}, {34, false, true}};
    start();
    qv::MainMeny frame(result);
    open(frame);
    for (const Usable& u : table)
        if (u.item != 7) {
            EXPECT_EQ(frame.item(u.item)->isEnabled(), u.noDatabase) << u.item;
        }
    EXPECT_TRUE(frame.item(7)->isEnabled());
    addDatabase(3, "Work mail");
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = 3;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    // Set after get(), which fills the record from the file and would overwrite an earlier value.
    // The key field ID, in turn, must be set before it.
    qv::FOR.TYPE = 2;
    ASSERT_TRUE(qv::Forums.put());
    qv::OP_CLOSE(qv::kClose, 2);
    qv::post(qv::kFrameThread, qv::kDatabasesChanged);
    // Showing a database makes the frame post further events, such as the one that makes all items
    // usable, so the loop is turned more than once before the greying is read.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(frame.titleText(), "[Work mail]");
    for (const Usable& u : table)
        if (u.item != 7) {
            EXPECT_EQ(frame.item(u.item)->isEnabled(), u.shown) << u.item;
        }
    EXPECT_EQ(frame.item(14)->text().toStdString(), "Mail &Partners");
    EXPECT_EQ(frame.item(15)->statusTip().toStdString(), "Show mail partners browse list");
    EXPECT_EQ(frame.item(49)->toolTip().toStdString(), "Merge duplicate mail partners");
}

// Every text of every menu item and button that the frame has, shown or not.
std::vector<std::string> actionTexts(const qv::MainMeny& frame) {
    std::vector<std::string> texts;
    // findChildren() searches the whole tree below the frame, so actions in submenus and on the
    // toolbar are included.
    for (const QAction* a : frame.findChildren<QAction*>())
        for (const QString& t : {a->text(), a->toolTip(), a->statusTip()})
            texts.push_back(t.toStdString());
    return texts;
}

TEST_F(MainMenyTest, NoPlaceholderTextReachesAMenuATooltipOrTheStatusBar) {
    // The cases run in order on one frame and build on each other. An unknown type leaves item 14
    // hidden while no known type has named it, but after the newsgroup case it keeps that case's
    // text, so the last row expects the participants again. A null persons means that the item
    // must be hidden.
    struct Case {
        const char* what;
        std::uint8_t type;  // 0: no database
        const char* persons;
    } cases[] = {
        {"no database", 0, nullptr},
        {"a database of an unknown type", 9, nullptr},
        {"a newsgroup database", 3, "Newsgroup &Participants"},
        {"then one of an unknown type", 9, "Newsgroup &Participants"},
    };
    start();
    qv::MainMeny frame(result);
    open(frame);
    std::uint32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.type != 0) {
            ++id;
            addDatabase(id, "Database " + std::to_string(id));
            qv::OP_CLOSE(qv::kOpen, 2);
            qv::FOR.ID = id;
            ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
            qv::FOR.TYPE = c.type;
            ASSERT_TRUE(qv::Forums.put());
            qv::OP_CLOSE(qv::kClose, 2);
            // Clearing the current number and naming the new id in setting 6 makes chooseAndShow()
            // choose afresh. In the newsgroup case id is 2, and the assertion below confirms that
            // this database was taken before its texts are read.
            qv::Mem.ForumNumber = 0;
            set(6, static_cast<std::int32_t>(id));
            frame.chooseAndShow();
            QApplication::processEvents();
            ASSERT_EQ(qv::Mem.ForumNumber, id);
        }
        for (const std::string& t : actionTexts(frame))
            EXPECT_EQ(t.find("Replace"), std::string::npos) << t;
        // A hidden menu may have an empty title; a visible one may not.
        for (const QAction* a : frame.menuBar()->actions()) {
            if (a->isVisible()) {
                EXPECT_FALSE(a->text().isEmpty());
            }
        }
        QAction* persons = frame.item(14);
        EXPECT_EQ(persons->isVisible(), c.persons != nullptr);
        if (c.persons != nullptr) {
            EXPECT_EQ(persons->text().toStdString(), c.persons);
        }
    }
}

TEST_F(MainMenyTest, EveryButtonShowsAThemeIconOfItsOwn) {
    start();
    qv::MainMeny frame(result);
    open(frame);
    const auto* bar = frame.findChild<QToolBar*>("Toolbar");
    ASSERT_NE(bar, nullptr);
    std::vector<std::pair<std::string, QImage>> seen;
    for (const QAction* a : bar->actions()) {
        if (a->isSeparator()) continue;
        const std::string button = a->objectName().toStdString();
        SCOPED_TRACE(button);
        // From an icon theme: Qt's own icons have no theme name.
        EXPECT_TRUE(QIcon::hasThemeIcon(a->icon().name())) << a->icon().name().toStdString();
        // Pictures are compared, not names: two theme names that resolve to the same drawing would
        // still fail. Each button is held against all those before it, which covers every pair.
        const QImage image = a->icon().pixmap(22, 22).toImage();
        ASSERT_FALSE(image.isNull());
        for (const auto& [other, otherImage] : seen) EXPECT_NE(image, otherImage) << other;
        seen.emplace_back(button, image);
    }
    // 44 to 61 are 18 buttons, and 18 + 9 = 27. The count also keeps the loop from passing on a
    // toolbar that lost some.
    EXPECT_EQ(seen.size(), 27u);  // buttons 44-61 and the nine navigation and filter buttons
    EXPECT_TRUE(QIcon::hasThemeIcon(frame.windowIcon().name()));
}

// The title is compared with its ampersand, as QAction stores it. Returns null when the menu bar
// has no such menu.
QMenu* windowMenu(const qv::MainMeny& frame) {
    for (QAction* a : frame.menuBar()->actions())
        if (a->text() == "&Window") return a->menu();
    return nullptr;
}

QAction* entry(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// A window's place in slot 7 of the first store, in dialog units.
QRect storedPlace() {
    std::string slot;
    // Procedure 3 reads a place and 2 writes one. The slot must come back with at least 8 bytes,
    // since four 16-bit values are copied out of it: x, y, width, height.
    qv::WindowPos(3, 7, slot);
    std::int16_t v[4];
    std::memcpy(v, slot.data(), sizeof v);
    return {v[0], v[1], v[2], v[3]};
}

// Places go from dialog units to pixels and back, and the rounding can shift a value by one.
void expectNear(const QRect& a, const QRect& b) {
    EXPECT_NEAR(a.x(), b.x(), 1);
    EXPECT_NEAR(a.y(), b.y(), 1);
    EXPECT_NEAR(a.width(), b.width(), 1);
    EXPECT_NEAR(a.height(), b.height(), 1);
}

TEST_F(MainMenyTest, TheWindowMenuNamesEachWindowAndTileLeavesTheirOwnPlaces) {
    start();
    addDatabase(5, "Family mail");
    const QRect own(20, 10, 250, 200);  // dialog units, room for the list's ten rows
    const std::int16_t v[4] = {20, 10, 250, 200};
    std::string slot(reinterpret_cast<const char*>(v), sizeof v);
    qv::WindowPos(2, 7, slot);
    qv::MainMeny frame(result);
    open(frame);
    // The automatic browse of the forum, opened again after each change of database, is not
    // one of the windows arranged here.
    const auto closeBrowse = [&frame] {
        // subWindowList() returns a list of its own, so closing windows inside the loop does not
        // disturb it.
        for (QMdiSubWindow* s : frame.mdiArea()->subWindowList())
            if (s->widget() != nullptr && s->widget()->objectName() == "BrowseMsgNmbr") s->close();
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        ASSERT_EQ(frame.mdiArea()->subWindowList().size(), 0);
    };
    closeBrowse();
    QMenu* windows = windowMenu(frame);
    ASSERT_NE(windows, nullptr);

    for (const char* how : {"&Tile", "&Cascade"}) {
        SCOPED_TRACE(how);
        closeBrowse();
        qv::StartChangeForum();
        qv::StartAbout();
        QApplication::processEvents();
        const auto subs = frame.mdiArea()->subWindowList();
        ASSERT_EQ(subs.size(), 1);  // About is a dialog
        // The menu is never really opened here, so the signal is sent by hand before its entries
        // are read.
        emit windows->aboutToShow();
        const QRegularExpression named("^&\\d+ \\S");
        int listed = 0;
        for (const QAction* a : windows->actions()) {
            // Passes over entries such as "&Tile", whose second character is no digit. What is
            // left must match the pattern: "&1 Title" does, a number without a name does not.
            if (!a->text().startsWith('&') || !a->text()[1].isDigit()) continue;
            ++listed;
            EXPECT_TRUE(named.match(a->text()).hasMatch()) << a->text().toStdString();
        }
        EXPECT_EQ(listed, 1);

        QMdiSubWindow* sub = subs.first();
        const QRect before = sub->geometry();
        expectNear(qv::pixelsToDialogUnits(before), own);
        QAction* arrange = entry(windows, how);
        ASSERT_NE(arrange, nullptr);
        arrange->trigger();
        // The arrangement must really have moved or resized the window; otherwise the stored place
        // checked after the close would prove nothing.
        EXPECT_NE(sub->geometry(), before);
        sub->close();
        QApplication::processEvents();
        QApplication::processEvents();
        expectNear(storedPlace(), own);
        // About is a top-level window and not in the MDI area, so it is closed separately before
        // the next round starts it again.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "About") w->close();
        QApplication::processEvents();
    }

    // Resized by the user after the arrangement: that size is its own.
    closeBrowse();
    qv::StartChangeForum();
    QApplication::processEvents();
    QMdiSubWindow* sub = frame.mdiArea()->subWindowList().first();
    emit windows->aboutToShow();
    entry(windows, "&Tile")->trigger();
    sub->resize(qv::dialogUnitsToPixels(QRect(0, 0, 300, 220)).size());
    sub->close();
    QApplication::processEvents();
    QApplication::processEvents();
    // Position and size are judged apart: 20, 10 is still the place from before the tiling, while
    // 300 x 220 comes from the resize after it.
    expectNear(storedPlace(), QRect(20, 10, 300, 220));
}

TEST_F(MainMenyTest, TheCloseBoxWaitsForARunningImportLikeExit) {
    start();
    auto frame = std::make_unique<qv::MainMeny>(result);
    open(*frame);
    QPointer<qv::MainMeny> alive(frame.get());
    auto importWindow = std::make_unique<QWidget>();
    qv::WindowContext import(importWindow.get());
    import.onCloseRequest = []{};  // still writing: it does not close yet
    // Registers a bare window under the import's name and group. Its close handler does nothing,
    // so for the thread manager the import goes on until TmDestroy() is called.
    ASSERT_NE(qv::TmCreate(&import, "ImportIt", qv::kImportGroup), 0);
    frame->close();
    // Ten turns of 20 ms give the frame time to close if it wrongly did not wait.
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(20);
    }
    EXPECT_TRUE(frame->isVisible());
    qv::TmDestroy("ImportIt");  // the import has ended
    // No second close() is sent: the first request must have been kept and carried out once the
    // import is gone.
    QTest::qWait(200);
    EXPECT_FALSE(frame->isVisible());
}

TEST_F(MainMenyTest, NoExitWhileIndexing) {
    start();
    qv::MainMeny frame(result);
    open(frame);
    qv::IndexingInProgress = 1;
    frame.choose(13);
    QTest::qWait(100);
    // The flag is global, so it is reset before the checks; a failing ASSERT would otherwise leave
    // it set for later tests.
    qv::IndexingInProgress = 0;
    EXPECT_TRUE(frame.isVisible());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastText(),
              "You May NOT Exit until Indexing Is Done.|This is to Avoid Corruption.");
    EXPECT_EQ(recorder.lastCaption(), "Exit Not Allowed");
}

TEST_F(MainMenyTest, NavigationGoesToTheActiveChild) {
    start();
    qv::MainMeny frame(result);
    open(frame);
    frame.item(2005)->trigger();  // no child: nothing
    QApplication::processEvents();
    auto* child = new QWidget;
    qv::WindowContext childContext(child);
    std::vector<int> got;
    childContext.onUserEvent = [&](int e) { got.push_back(e); };
    qv::openChildWindow(child);
    // Makes the child active explicitly, so that the test does not depend on the window system
    // giving it the focus.
    frame.mdiArea()->setActiveSubWindow(frame.mdiArea()->subWindowList().first());
    frame.item(2005)->trigger();
    frame.item(2001)->trigger();
    QApplication::processEvents();
    // Each navigation item reaches the child as the event base plus its own number, in the order
    // of the clicks.
    EXPECT_EQ(got, (std::vector<int>{qv::kControlEventBase + 2005, qv::kControlEventBase + 2001}));
    EXPECT_TRUE(events.empty() || events.back() != qv::kControlEventBase + 2005);
}

TEST_F(MainMenyTest, MessagesOfItemsGoToTheFirstSection) {
    start();
    qv::MainMeny frame(result);
    open(frame);
    // The event that Qt sends when the pointer is over an item, sent straight to the frame. The
    // clock in section 4 must survive it.
    QStatusTipEvent tip(frame.item(13)->statusTip());
    QApplication::sendEvent(&frame, &tip);
    EXPECT_EQ(frame.statusSection(1).toStdString(), "Exit QuelVane");
    EXPECT_FALSE(frame.statusSection(4).isEmpty());
}

TEST_F(MainMenyTest, TheEndOfATaskRunChoosesTheDatabaseAgain) {
    start();
    addDatabase(8, "Newsgroups");
    qv::MainMeny frame(result);
    open(frame);
    qv::Mem.DoTask = 2;
    // Without a current database, the 8 found afterwards can only come from a new choice made when
    // the run's end is handled.
    qv::Mem.ForumNumber = 0;
    qv::post(qv::kFrameThread, qv::kRunEnded);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(qv::Mem.DoTask, 0);
    EXPECT_EQ(qv::Mem.ForumNumber, 8u);
    EXPECT_EQ(frame.titleText(), "[Newsgroups]");
}

}  // namespace
