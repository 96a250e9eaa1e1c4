// The frame and the windows over it as the user sees them: greyed toolbar buttons, the picture
// of the rebuild window, and windows kept inside the frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QToolBar>

#include "core/look.h"
#include "core/mailbox.h"
#include "core/rebuildit.h"
#include "core/settings.h"
#include "frame/changeforum.h"
#include "frame/mainmeny.h"
#include "frame/program.h"
#include "frame/rebuildfront.h"
#include "frame/startup.h"
#include "runtime/threads.h"
#include "runtime/browse.h"
#include "runtime/windows.h"
#include "support/picklists.h"

namespace {

using qvtest::ProgramFolder;
using qvtest::Recorder;

// How far a picture stands out from its background (the colour of its corner): the darkness
// below the background's, summed over the pixels.
double ink(const QImage& picture) {
    // One common format makes the pixels comparable. With a background of 240, a pixel of 100 adds
    // 140, while a pixel lighter than the background adds nothing because of the max().
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int background = qGray(image.pixel(0, 0));
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += std::max(0, background - qGray(image.pixel(x, y)));
    return sum;
}

// Stores a place in dialog units in slot `slot` of a window-position store.
void storePlace(bool second, int slot, const QRect& units) {
    // The slot keeps left, top, width and height as 16-bit numbers, so larger values do not fit.
    // The string is built with an explicit length because small values contain zero bytes.
    const std::int16_t v[4] = {
        static_cast<std::int16_t>(units.x()), static_cast<std::int16_t>(units.y()),
        static_cast<std::int16_t>(units.width()), static_cast<std::int16_t>(units.height())};
    std::string buffer(reinterpret_cast<const char*>(v), sizeof v);
    if (second)
        qv::WindowPos2(2, slot, buffer);
    else
        qv::WindowPos(2, slot, buffer);
}

// The frame's area of child windows on the screen.
QRect clientArea(const qv::MainMeny& frame) {
    // Screen coordinates, so the result can be compared with the geometry of a top-level window.
    // Child windows of the area use its viewport's coordinates instead.
    return {frame.mdiArea()->mapToGlobal(QPoint(0, 0)), frame.mdiArea()->size()};
}

// A test calls start() itself, before it stores settings or places, and can then prepare them
// before the frame is built. The frame takes the result of that start.
class WindowLooks : public ::testing::Test {
protected:
    void start() {
        result = qv::StartUpInit();
        ASSERT_NE(result, qv::kStartFailed);
    }
    // Items up to 19 are set with operation 2 and those above with operation 7, so item 42 goes
    // through 7.
    void set(int item, std::int32_t value) {
        std::string text;
        qv::Konfig(item <= 19 ? 2 : 7, item, value, text);
    }
    ProgramFolder program;
    Recorder recorder;
    std::uint8_t result = 0;
};

TEST_F(WindowLooks, AGreyedToolbarButtonLooksGreyed) {
    start();
    qv::MainMeny frame(result);
    frame.open();
    QApplication::processEvents();
    auto* bar = frame.findChild<QToolBar*>("Toolbar");
    ASSERT_NE(bar, nullptr);
    qvtest::look(bar, "toolbar");
    // Without a database the buttons of the browse are greyed.
    for (const int item : {45, 52, 55}) {
        SCOPED_TRACE(item);
        QAction* action = frame.item(item);
        ASSERT_FALSE(action->isEnabled());
        QWidget* button = bar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        // The same button is pictured in both states, so size and picture are equal and only the
        // greying makes a difference. If the usable button has an ink of 1000, the greyed one must
        // stay below 400.
        const double greyed = ink(button->grab().toImage());
        action->setEnabled(true);
        const double usable = ink(button->grab().toImage());
        action->setEnabled(false);
        // An empty picture would pass the next check, so the greyed button must still show
        // something.
        EXPECT_GT(greyed, 0);
        EXPECT_LT(greyed, usable * 0.4);
    }
}

TEST_F(WindowLooks, TheRebuildWindowShowsItsInstructionsWithoutAScrollBar) {
    start();
    qv::StartRebuildMeny();
    const int id = qv::TmGetId(qv::kRebuildFrontName);
    ASSERT_NE(id, 0);
    // StartRebuildMeny() hands back no window, so it is reached through its registered name and
    // task number.
    QWidget* window = qv::TmContext(id)->window();
    QApplication::processEvents();
    auto* text = window->findChild<QPlainTextEdit*>("Instructions");
    ASSERT_NE(text, nullptr);
    // A scroll bar whose maximum is 0 has nowhere to go: the whole text fits. The events are
    // processed first so that the layout has its final size.
    EXPECT_EQ(text->verticalScrollBar()->maximum(), 0);
    window->close();
    QApplication::processEvents();
}

TEST_F(WindowLooks, TheRebuildWindowShowsTheProgramsPicture) {
    start();
    qv::StartRebuildMeny();
    const int id = qv::TmGetId(qv::kRebuildFrontName);
    ASSERT_NE(id, 0);
    QWidget* window = qv::TmContext(id)->window();
    qvtest::look(window, "rebuildfront");
    auto* picture = window->findChild<QLabel*>("Picture");
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->isVisible());
    const QPixmap shown = picture->pixmap();
    ASSERT_FALSE(shown.isNull());
    // The icon is drawn at the size of the shown picture, so the two images can be compared pixel
    // by pixel.
    EXPECT_EQ(shown.toImage(), qv::programIcon().pixmap(shown.size()).toImage());
    // Beside the instructions, not over them.
    EXPECT_FALSE(picture->geometry().intersects(
        window->findChild<QWidget*>("Instructions")->parentWidget()->geometry()));
    qv::placeCarrier(window)->close();
    QApplication::processEvents();
    QApplication::processEvents();
}

TEST_F(WindowLooks, AListWindowShowsTenRowsInsideTheFrame) {
    start();
    qv::MainMeny frame(result);
    frame.open();
    QApplication::processEvents();
    // The geometry of a sub-window counts from this viewport, so both rectangles are in the same
    // coordinates.
    const QRect area = frame.mdiArea()->viewport()->rect();
    struct Case {
        QRect stored;  // dialog units
        const char* look;
    } cases[] = {
        {{20, 10, 250, 40}, "list_low"},       // room for a few rows only
        {{300, 200, 900, 600}, "list_beyond"},  // past the frame, as at a larger scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.look);
        // Stored before the window opens, since the place is read at that time. One case is too
        // low for ten rows, the other starts inside 900 by 600 units at 300, 200 and runs far to
        // the right and down.
        storePlace(false, 7, c.stored);
        qv::StartChangeForum();
        QApplication::processEvents();
        const auto subs = frame.mdiArea()->subWindowList();
        ASSERT_EQ(subs.size(), 1);
        QMdiSubWindow* sub = subs.first();
        qvtest::look(&frame, c.look);
        EXPECT_TRUE(area.contains(sub->geometry()))
            << sub->geometry().x() << "," << sub->geometry().y() << " "
            << sub->geometry().width() << "x" << sub->geometry().height();
        auto* view = sub->widget()->findChild<qv::BrowseView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_GE(view->visibleRows(), 10);
        // The sub-window holds its list whole.
        const QRect list(view->list()->mapTo(sub, QPoint(0, 0)), view->list()->size());
        // The list was mapped into the sub-window's own coordinates, so it is held against rect()
        // and not against geometry().
        EXPECT_TRUE(sub->rect().contains(list));
        sub->close();
        // The window has to be gone before the next case, which expects exactly one sub-window.
        QApplication::processEvents();
        QApplication::processEvents();
    }
}

TEST_F(WindowLooks, AFrameStoredLargerThanTheScreenStaysOnIt) {
    start();
    set(42, 1);  // not maximized
    // Starts left of and above the screen and is far larger than the frame needs, so both the
    // position and the size have to be corrected.
    storePlace(false, 2, {-40, -30, 2000, 1500});
    qv::MainMeny frame(result);
    frame.open();
    QApplication::processEvents();
    const QRect screen = frame.screen()->availableGeometry();
    // frameGeometry() includes the title bar and borders, so these must be on the screen too.
    EXPECT_TRUE(screen.contains(frame.frameGeometry()))
        << frame.frameGeometry().width() << "x" << frame.frameGeometry().height();
}

TEST_F(WindowLooks, AFormOpensOverTheFramesClientArea) {
    start();
    qv::MainMeny frame(result);
    frame.open();
    QApplication::processEvents();
    const QRect area = clientArea(frame);
    struct Case {
        QRect stored;  // dialog units
        bool centred;
    } cases[] = {{{0, 0, 353, 215}, true}, {{8, 6, 353, 215}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.x());
        storePlace(true, 2, c.stored);
        QRect shown;
        // UpDateBox() shows the form and returns only after it has been answered, so the answer is
        // set up first and copies the geometry while the form still exists.
        qvtest::Answer form("UpDateBox", [&](QDialog* d) {
            qvtest::look(&frame, "form_over_frame");
            shown = d->geometry();
        });
        qv::GlobalRequest = 1;
        std::uint32_t next = 1;
        qv::UpDateBox(next);
        // Makes sure the form did appear; otherwise the rectangle would still be the empty one
        // from its declaration.
        ASSERT_EQ(form.times(), 1);
        EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y();
        if (c.centred)
            EXPECT_LE((shown.center() - area.center()).manhattanLength(), 2);
        else
            EXPECT_EQ(shown.topLeft(),
                      area.topLeft() + qv::dialogUnitsToPixels(c.stored).topLeft());
    }
}

}  // namespace
