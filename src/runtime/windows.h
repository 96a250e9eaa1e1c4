// The window layer's services below the windows: the Qt dialogs behind the message and halt
// services, window places in dialog units, fonts and colours of the stored settings, the help
// viewer, and the text conversion at the Qt boundary.
#pragma once

#include <QIcon>
#include <QRect>
#include <QStyle>

class QDialog;
class QMdiArea;
class QPrinter;
class QEvent;
class QWidget;
#include <QSize>
#include <QString>
#include <string>

namespace qv {

// Installs the Qt dialogs as the handlers of showMessage and halt (messages.h): icons,
// buttons, the default button, captions, "|" and CR LF as line breaks; halt shows its text
// (when there is one) in a critical box and ends the program: it leaves the event loop when one
// runs (the caller returns, as from any halt handler), and exits at once when none does.
// Without a QApplication the headless handlers stay.
void installQtDialogs();

// The frame's area of child windows. A child window opens in it as a sub-window, or as a window
// of its own while there is none (tests, a program without a frame). openChildWindow returns
// the widget that carries the window's place: the sub-window, or the window itself.
void setChildArea(QMdiArea* area);
QMdiArea* childArea();
QWidget* openChildWindow(QWidget* window);
// The widget that carries a window's place: its sub-window when it has one.
QWidget* placeCarrier(QWidget* window);
// Closes the running window registered as `name` (its sub-window with it); false when none
// runs. The window may refuse or take its time: the caller looks again later.
bool closeRunningWindow(const std::string& name);

// Makes a small window of fixed size a dialog over the frame (over the active window while
// there is no frame): a title and a close button, no maximize or minimize button, its size
// the one its layout needs. Call before placing and showing it; it is never a child window of
// the frame's area.
void makeDialogWindow(QDialog* dialog);

// Tiles or cascades the child windows of the frame's area. What that gives them is not their
// own: windowPlace goes on giving the place and size each had before, until it is moved or
// resized again.
enum class Arrangement { Tile, Cascade };
void arrangeChildWindows(Arrangement how);

// A window's own place and size in pixels, as the settings keep it: a sub-window's in the
// frame's area; a dialog's relative to its parent's area of child windows (or to its parent);
// any other window's on the screen, its normal place while it is maximized.
QRect windowPlace(QWidget* window);
// Puts a window at such a place. A dialog keeps a fixed size of its own and stays over its
// parent's area of child windows (or the parent); at the place 0, 0 (none chosen yet) it
// stands in the middle of it. A dialog placed before makeDialogWindow makes it one is placed
// over the window that makeDialogWindow will give it.
void setWindowPlace(QWidget* window, const QRect& place);

// The printer of the program: the one the printer set-up chose, used by every print.
QPrinter& sharedPrinter();

// The keys every window of the system answers itself: F1 opens its help topic and Esc closes
// it (its sub-window, when it has one), ahead of the frame's shortcuts. Call first in the
// window's event(); true when the event was one of them.
bool windowKeyEvent(QWidget* window, QEvent* event, const std::string& helpTopic);

// Lets the event loop turn (user input aside) until `window`, just shown maximized, is on the
// screen at its maximized size. A window manager that maximizes nothing leaves it at the size
// it has after `timeoutMs`.
void waitUntilMaximized(QWidget* window, int timeoutMs = 1000);

// The wait cursor while a window starts; the window restores the normal one once it is open.
void showWaitCursor();
void restoreCursor();

// Dialog units, as the stored window places are written: a horizontal unit is a quarter of the
// default font's average character width, a vertical one an eighth of its height.
// dialogBaseUnits gives that width and height in pixels (6 by 13 without a GUI application).
QSize dialogBaseUnits();
QRect dialogUnitsToPixels(const QRect& units);
QRect pixelsToDialogUnits(const QRect& pixels);

// Fonts the original named map to the platform's: "MS Sans Serif" (and an empty name) to the
// default GUI font, "Arial" and "Helvetica" to its sans-serif, "Courier New" and "Courier" to
// its monospace font. Any other name stays when the platform has that family, otherwise it is
// the default GUI font too. Without a GUI application the name comes back as it stands.
QString platformFontFamily(const std::string& originalName);

// An icon of the desktop's icon theme by its freedesktop name. Where no desktop names a theme
// (no desktop session, the offscreen platform) or the desktop's theme lacks the name, the icon
// comes from the theme the program's packages install (kIconTheme), looked for in the system's
// data folders; Qt's standard icon `fallback` only when neither theme has the name.
constexpr const char* kIconTheme = "breeze";
QIcon themedIcon(const char* name, QStyle::StandardPixmap fallback);

// Converts a stored Windows colour (0x00BBGGRR) to an opaque QRgb. -1 (and any other negative
// value, the original's system colours) means the default: kDefaultColour, which has no alpha.
constexpr unsigned int kDefaultColour = 0;
unsigned int colourToRgb(int windowsColour);

// The help file, and the viewer opened at `topic` of it (helpviewer.h). A topic is matched to
// the file's anchors without regard to case, with "_" and blank alike and a leading "~"
// ignored; an empty topic opens the contents.
void setHelpFile(const std::string& path);
void showHelp(const std::string& topic);

// Text of the system (single-byte) for Qt: valid UTF-8 with multi-byte sequences is shown as
// UTF-8, everything else as Windows-1252; and back to Windows-1252 for storing, with '?' for
// every character that Windows-1252 has not. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) pass as the control characters of the same number, so that
// every byte survives the round trip.
QString toDisplay(const std::string& text);
std::string fromDisplay(const QString& text);

}  // namespace qv
