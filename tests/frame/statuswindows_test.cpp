// The word-index status window and the About window, driven through their real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "frame/about.h"
#include "frame/program.h"
#include "frame/setindex.h"
#include "runtime/helpviewer.h"
#include "runtime/windows.h"
#include "support/childframe.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;

// The texts are compared exactly, blanks included: kActivated ends with a blank while kDeactivated
// does not, and both check box texts begin with one.
constexpr const char* kIndexed = "The database is word indexed";
constexpr const char* kNotIndexed = "The database is not word indexed";
constexpr const char* kActivated = "Auto indexing (in Task Manager) is activated ";
constexpr const char* kDeactivated = "Auto indexing (in Task Manager) is deactivated";
constexpr const char* kDeactivate = " Deactivate auto word indexing (in Task Manager)";
constexpr const char* kActivate = " Activate auto word indexing (in Task Manager)";

// Searches all widgets of the application, hidden ones too, for one with this object name and
// type, and gives nullptr when there is none. A closed window that waits for its deletion is still
// found, so call settle() before testing that a window has gone.
template <typename W>
W* findWindow(const char* name) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name)
            if (auto* window = qobject_cast<W*>(w)) return window;
    return nullptr;
}

// Tells a second copy from the first, which findWindow() cannot do because it stops at the first
// match.
int countWindows(const char* name) {
    int n = 0;
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == name) ++n;
    return n;
}

// Lets the closed windows go.
void settle() {
    // Closing may only post the deletion of a window, and processEvents() does not deliver such
    // deletions outside a running event loop. They are therefore sent explicitly, for all objects,
    // between two passes that handle what the closing and the destruction have posted.
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Turns the displayed text back into the program's own string form, so that it can be compared
// with the constants above.
std::string text(const QLabel* label) {
    return qv::fromDisplay(label->text());
}

std::string text(const QAbstractButton* button) {
    return qv::fromDisplay(button->text());
}

// Made only by the tests that check where a window lies over the frame. The other tests open the
// windows without one.
struct Frame : qvtest::ChildFrame {
    Frame() : ChildFrame({900, 700}) {}
};

// Every test gets a started program in its own folder and a recorder for the message boxes. A test
// may end with a window still open, because TearDown() closes it and then checks that its name is
// no longer registered.
class StatusWindowsTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a program that did not start.
    void SetUp() override { ASSERT_NE(qv::StartUpInit(), qv::kStartFailed); }
    void TearDown() override {
        // The loop asks again by name until nothing is found. It needs settle() in each round, or
        // it would meet the window it has just closed.
        for (const char* name : {"SetIndex", "About"})
            while (QWidget* w = findWindow<QWidget>(name)) {
                qv::placeCarrier(w)->close();
                settle();
            }
        EXPECT_EQ(qv::TmGetId("SetIndex"), 0);
        EXPECT_EQ(qv::TmGetId("About"), 0);
    }

    // A database in folder F<id> with `words` records in its word index.
    void addDatabase(std::uint32_t id, std::uint8_t indexType, int words) {
        // The helpers close what they open, so the use counts of files 2 and 29 are back to their
        // old values afterwards. The tests rely on this when they expect exactly one use from an
        // open window.
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.ID = id;
        qv::FOR.DIRNUMBER = id;
        qv::FOR.DESCRIPTION = "Database " + std::to_string(id);
        qv::FOR.TYPE = 1;
        qv::FOR.INDEXTYPE = indexType;
        ASSERT_TRUE(qv::Forums.add());
        qv::OP_CLOSE(qv::kClose, 2);
        fs::create_directory(program.path("F" + std::to_string(id)));
        const auto dirnamn = qv::Mem.Dirnamn.str();
        // The word index is opened in the folder named by Mem.Dirnamn, so the name has to be
        // switched before file 29 is opened. The old name is put back at the end, and adding a
        // database does not change the current one.
        qv::Mem.Dirnamn = "F" + std::to_string(id);
        qv::OP_CLOSE(qv::kOpen, 29);
        // Each record gets its own pair of numbers: three words give 1/101, 2/102 and 3/103. With
        // zero words the file is still opened and closed, but stays without records.
        for (int w = 1; w <= words; ++w) {
            qv::MAS.SYSID = static_cast<std::uint32_t>(w);
            qv::MAS.WORDID = static_cast<std::uint32_t>(100 + w);
            ASSERT_TRUE(qv::MasIdx.add());
        }
        qv::OP_CLOSE(qv::kClose, 29);
        qv::Mem.Dirnamn = dirnamn;
    }
    // Fetches the record by its ID and activates the database from it while file 2 is open. The
    // database must have been added before, as a failed lookup is a fatal failure.
    void makeCurrent(std::uint32_t id) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = id;
        ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        ASSERT_TRUE(qv::ActivateForum());
        qv::OP_CLOSE(qv::kClose, 2);
    }
    // The stored FOR.INDEXTYPE of a database.
    int storedIndexType(std::uint32_t id) {
        // Reads the record from the file again, so the result shows what was really written and
        // not what a window displays. A missing record gives -1, which no test expects as a stored
        // value.
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.ID = id;
        const int value = qv::Forums.get(qv::FOR.ForumKey) ? qv::FOR.INDEXTYPE.get() : -1;
        qv::OP_CLOSE(qv::kClose, 2);
        return value;
    }
    // Gives nullptr when no window came up, so callers check the result before they use it.
    qv::SetIndex* openSetIndex() {
        qv::StartSetIndex();
        qv::SetIndex* w = findWindow<qv::SetIndex>("SetIndex");
        return w;
    }
    // The number of current users of a file; it is 0 again once each open has been matched by a
    // close.
    static int useCount(int number) { return qv::fileEntry(number)->useCount; }

    ProgramFolder program;
    Recorder recorder;
};

// The two states are independent: the index text follows from whether the word index has records,
// the auto indexing text from FOR.INDEXTYPE. The cases cover the four combinations, such as
// database 4, which has auto indexing on but no indexed words.
TEST_F(StatusWindowsTest, SetIndexShowsTheWordIndexAndAutoIndexingOfTheCurrentDatabase) {
    struct Case {
        std::uint32_t id;
        std::uint8_t indexType;
        int words;
        const char* index;
        const char* state;
        const char* toggle;
    } cases[] = {
        {1, 0, 0, kNotIndexed, kDeactivated, kActivate},
        {2, 1, 3, kIndexed, kActivated, kDeactivate},
        {3, 0, 1, kIndexed, kDeactivated, kActivate},
        {4, 1, 0, kNotIndexed, kActivated, kDeactivate},
        {5, 7, 2, kIndexed, kDeactivated, kActivate},  // an unknown value keeps the designed texts
    };
    // All databases exist before the first window opens, so the window has to pick the current one
    // and cannot succeed by reading the only record there is.
    for (const Case& c : cases) addDatabase(c.id, c.indexType, c.words);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        makeCurrent(c.id);
        qv::SetIndex* w = openSetIndex();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(text(w->indexText()), c.index);
        EXPECT_EQ(text(w->autoIndexText()), c.state);
        EXPECT_EQ(text(w->toggle()), c.toggle);
        // The check box asks for a change and does not show the present state, so it starts
        // unticked even when auto indexing is active.
        EXPECT_FALSE(w->toggle()->isChecked());
        EXPECT_NE(qv::TmGetId("SetIndex"), 0);
        // The window holds the database list and the word index open once each while it is up, and
        // must release both when it closes.
        EXPECT_EQ(useCount(2), 1);
        EXPECT_EQ(useCount(29), 1);
        QTest::keyClick(w, Qt::Key_Escape);
        settle();
        EXPECT_EQ(findWindow<qv::SetIndex>("SetIndex"), nullptr);
        EXPECT_EQ(qv::TmGetId("SetIndex"), 0);
        EXPECT_EQ(useCount(2), 0);
        EXPECT_EQ(useCount(29), 0);
        EXPECT_EQ(storedIndexType(c.id), c.indexType);  // Esc writes nothing
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(StatusWindowsTest, SetIndexCaptionsStandAsDesigned) {
    addDatabase(1, 0, 0);
    makeCurrent(1);
    qv::SetIndex* w = openSetIndex();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qv::fromDisplay(w->windowTitle()), " Word Index Status");
    QStringList groups;
    for (const QGroupBox* g : w->findChildren<QGroupBox*>()) groups << g->title();
    // Comparing the whole list checks the number and the order of the group boxes as well as their
    // captions.
    EXPECT_EQ(groups, QStringList({" Word Index Status ", " Word Indexing Options "}));
    EXPECT_EQ(text(w->okButton()), "OK");
    EXPECT_TRUE(w->okButton()->isDefault());
}

// A tick means "switch", not "on": with a tick 0 becomes 1 and 1 becomes 0, and without one the
// stored value stays.
TEST_F(StatusWindowsTest, OkSwitchesAutoIndexingOfTheCurrentDatabaseOnlyWhenTicked) {
    struct Case {
        std::uint8_t before;
        bool ticked;
        int after;
        const char* reopened;  // the state text when the window opens again
    } cases[] = {
        {0, true, 1, kActivated},
        {1, true, 0, kDeactivated},
        {0, false, 0, kDeactivated},
        {1, false, 1, kActivated},
    };
    addDatabase(9, 0, 0);  // a neighbour that must never change
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(id);
        // Each case works on a new database, 10 to 13, so its starting value cannot come from what
        // the case before has written.
        addDatabase(id, c.before, 0);
        makeCurrent(id);
        qv::SetIndex* w = openSetIndex();
        ASSERT_NE(w, nullptr);
        if (c.ticked) QTest::mouseClick(w->toggle(), Qt::LeftButton);
        EXPECT_EQ(w->toggle()->isChecked(), c.ticked);
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(findWindow<qv::SetIndex>("SetIndex"), nullptr);
        EXPECT_EQ(qv::TmGetId("SetIndex"), 0);
        EXPECT_EQ(useCount(2), 0);
        EXPECT_EQ(storedIndexType(id), c.after);
        EXPECT_EQ(storedIndexType(9), 0);

        // Opening the window again proves that the new state is read back from the record.
        w = openSetIndex();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(text(w->autoIndexText()), c.reopened);
        QTest::keyClick(w, Qt::Key_Escape);
        settle();
        ++id;
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

// The two halves of the window have different sources. In the second case folder F3 still gives an
// indexed state, while record 99 does not exist. Auto indexing therefore shows as deactivated,
// although database 3 itself is stored with 1.
TEST_F(StatusWindowsTest, SetIndexWithoutTheCurrentDatabasesRecordChangesNothing) {
    struct Case {
        const char* name;
        std::uint32_t forumNumber;
        const char* dirnamn;
        const char* index;
    } cases[] = {
        {"no current database", 0, "", kNotIndexed},
        {"record deleted, its word index still there", 99, "F3", kIndexed},
    };
    addDatabase(3, 1, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of boxes below is for this case alone.
        recorder.clear();
        // Set by hand, because makeCurrent() needs an existing record and could not produce either
        // of these states.
        qv::Mem.ForumNumber = c.forumNumber;
        qv::Mem.Dirnamn = c.dirnamn;
        qv::SetIndex* w = openSetIndex();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(text(w->indexText()), c.index);
        EXPECT_EQ(text(w->autoIndexText()), kDeactivated);
        EXPECT_EQ(text(w->toggle()), kActivate);
        // Without the tick OK would have nothing to change, and the missing record would not be
        // noticed.
        QTest::mouseClick(w->toggle(), Qt::LeftButton);
        QTest::mouseClick(w->okButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(findWindow<qv::SetIndex>("SetIndex"), nullptr);
        // The record services say that there was nothing to hold.
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.lastText(),
                  "The record has been deleted by another user!\r\n                   Update is "
                  "cancelled!");
        EXPECT_EQ(storedIndexType(3), 1);
        qv::OP_CLOSE(qv::kOpen, 2);
        // Still one record: the cancelled update has neither added a database nor removed the one
        // that is there.
        EXPECT_EQ(qv::Forums.records(), 1);
        qv::OP_CLOSE(qv::kClose, 2);
    }
}

TEST_F(StatusWindowsTest, SpaceTicksTheCheckBoxOfSetIndexAndClosesNothing) {
    addDatabase(1, 0, 0);
    makeCurrent(1);
    qv::SetIndex* w = openSetIndex();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->focusWidget(), nullptr);
    // The key goes to the widget that has the focus when the window opens. If that were the OK
    // button, Space would press it and the window would be gone after settle().
    QTest::keyClick(w->focusWidget(), Qt::Key_Space);
    settle();
    ASSERT_EQ(findWindow<qv::SetIndex>("SetIndex"), w);
    EXPECT_TRUE(w->toggle()->isChecked());
    EXPECT_EQ(storedIndexType(1), 0);  // written by OK only
    QTest::keyClick(w->focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(w->toggle()->isChecked());
}

TEST_F(StatusWindowsTest, SetIndexOpensOverTheFrameAtItsStoredPlaceInItsOwnSize) {
    Frame frame;
    QMdiArea* area = frame.area;
    std::string slot(8, '\0');
    // Left, top, width and height, in the order in which the slot keeps them. They fill its eight
    // bytes exactly.
    const std::int16_t v[4] = {30, 40, 260, 140};  // dialog units
    std::memcpy(slot.data(), v, sizeof v);
    qv::WindowPos2(2, 11, slot);
    addDatabase(1, 0, 0);
    makeCurrent(1);

    qv::SetIndex* w = openSetIndex();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isWindow());
    // The window is a top-level one with screen coordinates, while its stored place counts from
    // the corner of the frame's area. The origin links the two.
    const QPoint origin = area->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(w->geometry().topLeft() - origin,
              qv::dialogUnitsToPixels(QRect(30, 40, 0, 0)).topLeft());
    const QSize own = w->size();
    // Equal minimum and maximum sizes fix the size. The stored 260 by 140 is not used for it; only
    // the position comes from the slot.
    EXPECT_EQ(own, w->minimumSize());
    EXPECT_EQ(own, w->maximumSize());
    EXPECT_NE(own, qv::dialogUnitsToPixels(QRect(0, 0, 260, 140)).size());

    w->setGeometry(QRect(origin + qv::dialogUnitsToPixels(QRect(50, 60, 0, 0)).topLeft(), own));
    w->close();  // the close box
    settle();
    EXPECT_EQ(findWindow<qv::SetIndex>("SetIndex"), nullptr);
    EXPECT_EQ(qv::TmGetId("SetIndex"), 0);
    EXPECT_EQ(useCount(2), 0);
    std::string after;
    qv::WindowPos2(3, 11, after);
    std::int16_t a[4];
    std::memcpy(a, after.data(), sizeof a);
    const QRect ownUnits = qv::pixelsToDialogUnits(QRect(QPoint(0, 0), own));
    // The position goes from dialog units to pixels and back, and rounding may shift it by one
    // unit. The size is converted only once, by the same function as here, so it has to match
    // exactly.
    EXPECT_NEAR(a[0], 50, 1);
    EXPECT_NEAR(a[1], 60, 1);
    EXPECT_EQ(a[2], ownUnits.width());
    EXPECT_EQ(a[3], ownUnits.height());

    // A place the frame no longer covers still opens over it.
    const std::int16_t far[4] = {2000 - 1, 1500, 260, 140};
    std::memcpy(slot.data(), far, sizeof far);
    qv::WindowPos2(2, 11, slot);
    w = openSetIndex();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(frame.window.geometry().contains(w->geometry()));
    w->close();
    settle();
}

// Item 11 is split into whole versions and two digits of hundredths: 401 gives 4.01, and 5 gives
// 0.05 with its zeros filled in.
TEST_F(StatusWindowsTest, AboutShowsTheProductAndTheVersionOfItem11) {
    struct Case {
        std::int32_t item11;
        const char* version;
    } cases[] = {
        {360, "Program version 3.60"},
        {401, "Program version 4.01"},
        {5, "Program version 0.05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item11);
        std::int32_t value = c.item11;
        std::string unused;
        qv::Konfig(2, 11, value, unused);
        qv::StartAbout();
        qv::About* w = findWindow<qv::About>("About");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(text(w->versionText()), c.version);
        std::vector<std::string> texts;
        for (const QLabel* l : w->findChildren<QLabel*>()) texts.push_back(text(l));
        // The full list of labels in their order; only the version line changes from case to case.
        EXPECT_EQ(texts, (std::vector<std::string>{"QuelVane",
                                                   " Mail, CIS Forum & Newsgroup Message Archiver ",
                                                   c.version, "32-bit", "June 1998"}));
        EXPECT_FALSE(w->picture()->icon().isNull());
        EXPECT_NE(qv::TmGetId("About"), 0);
        QTest::mouseClick(w->picture(), Qt::LeftButton);  // the picture closes the window
        settle();
        EXPECT_EQ(findWindow<qv::About>("About"), nullptr);
        EXPECT_EQ(qv::TmGetId("About"), 0);
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

// The name serves both as the object name of the window and as the name it is registered under. A
// row added to kStarters goes through all the tests that loop over it.
struct Starter {
    const char* name;
    void (*start)();
    const char* helpAnchor;
};
const Starter kStarters[] = {
    {"SetIndex", qv::StartSetIndex, "String_Search_and_Word_Indexing_Engines"},
    {"About", qv::StartAbout, "Support_and_future_updates"},
};

TEST_F(StatusWindowsTest, EachWindowRunsOnceComesToTheFrontAndClosesWithItsGroup) {
    addDatabase(1, 0, 1);
    makeCurrent(1);
    for (const Starter& s : kStarters) {
        SCOPED_TRACE(s.name);
        QApplication::setOverrideCursor(Qt::WaitCursor);  // as the dispatcher leaves it
        s.start();
        // Noted before the loop below, which removes any cursor that is left so that later tests
        // do not inherit it.
        const bool cursorRestored = QApplication::overrideCursor() == nullptr;
        while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
        EXPECT_TRUE(cursorRestored);
        QWidget* w = findWindow<QWidget>(s.name);
        ASSERT_NE(w, nullptr);
        const int id = qv::TmGetId(s.name);
        ASSERT_NE(id, 0);

        // A second copy gives way and leaves the first one registered.
        s.start();
        settle();
        EXPECT_EQ(countWindows(s.name), 1);
        EXPECT_EQ(findWindow<QWidget>(s.name), w);
        // The same number as before shows that the second copy did not take over the registration
        // or remove it on its way out.
        EXPECT_EQ(qv::TmGetId(s.name), id);

        w->showMinimized();
        // The event is only queued by post(), so the window is restored in the processEvents()
        // that follows.
        ASSERT_TRUE(qv::post(id, qv::kRestoreEvent));
        QApplication::processEvents();
        EXPECT_FALSE(w->isMinimized());
        EXPECT_TRUE(w->isVisible());

        // Both windows belong to this group, so destroying it must close them as the user would,
        // with the name unregistered and the files released.
        qv::TmDestroyGroup("NotToolsGroup");
        settle();
        EXPECT_EQ(findWindow<QWidget>(s.name), nullptr);
        EXPECT_EQ(qv::TmGetId(s.name), 0);
    }
    EXPECT_EQ(useCount(2), 0);
    EXPECT_EQ(useCount(29), 0);
}

TEST_F(StatusWindowsTest, EachIsADialogOfFixedSizeOverTheFrame) {
    Frame frame;
    QMdiArea* area = frame.area;
    addDatabase(1, 0, 0);
    makeCurrent(1);
    for (const Starter& s : kStarters) {
        SCOPED_TRACE(s.name);
        s.start();
        QApplication::processEvents();
        QWidget* w = findWindow<QWidget>(s.name);
        ASSERT_NE(w, nullptr);
        // The windows belong to the frame as dialogs: their parent is the frame's window itself,
        // and the area for child windows stays empty.
        EXPECT_TRUE(area->subWindowList().isEmpty()) << "not a child window of the frame's area";
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(w->windowType(), Qt::Dialog);
        EXPECT_EQ(w->parentWidget(), &frame.window);
        const Qt::WindowFlags flags = w->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(w->windowTitle().trimmed().isEmpty());
        EXPECT_EQ(w->minimumSize(), w->maximumSize());
        EXPECT_EQ(w->size(), w->minimumSize());
        EXPECT_TRUE(frame.window.geometry().contains(w->geometry()));
        w->close();
        settle();
    }
}

TEST_F(StatusWindowsTest, F1OpensEachWindowsHelpTopicAndEscCloses) {
    qv::setHelpFile(std::string(QV_RESOURCES) + "/../help/qvane.html");
    addDatabase(1, 0, 0);
    makeCurrent(1);
    for (const Starter& s : kStarters) {
        SCOPED_TRACE(s.name);
        s.start();
        QWidget* w = findWindow<QWidget>(s.name);
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, Qt::Key_F1);
        ASSERT_NE(qv::helpViewer(), nullptr);
        // The part of the address after the # names the topic, so this tells which topic was
        // opened and not just that help came up.
        EXPECT_EQ(qv::helpViewer()->browser()->source().fragment().toStdString(), s.helpAnchor);
        EXPECT_TRUE(qv::helpViewer()->notice().isEmpty());
        qv::helpViewer()->close();
        QTest::keyClick(w, Qt::Key_Escape);
        settle();
        EXPECT_EQ(findWindow<QWidget>(s.name), nullptr);
        EXPECT_EQ(qv::TmGetId(s.name), 0);
    }
}

}  // namespace
