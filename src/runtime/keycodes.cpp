// The last key pressed (see keycodes.h).
#include "runtime/keycodes.h"

#include <QKeyEvent>

namespace qv {

namespace {
// Holds the last key code in a static that starts at 0 and is shared by its getter and setter, and
// separately turns Qt key events into locator codes.
int& last() {
    static int code = 0;
    return code;
}
}  // namespace

int lastKeyCode() {
    return last();
}
void setLastKeyCode(int code) {
    last() = code;
}

int locatorKeyCode(const QKeyEvent* e) {
    const int key = e->key();
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    int code = 0;
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        code = keypad ? kKeypad0 + (key - Qt::Key_0) : key;
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        code = key;
    else if (key == Qt::Key_Space)
        code = kSpaceKey;
    else if (keypad && key == Qt::Key_Asterisk)
        code = kKeypadMultiply;
    else if (keypad && key == Qt::Key_Slash)
        code = kKeypadDivide;
    else
        return 0;
    // The base codes stay below 256, so the sums are unambiguous: Ctrl+Shift+A is 65 + 256 + 512 =
    // 833.
    if (e->modifiers() & Qt::ShiftModifier) code += kShiftKey;
    if (e->modifiers() & Qt::ControlModifier) code += kCtrlKey;
    if (e->modifiers() & Qt::AltModifier) code += kAltKey;
    return code;
}

}  // namespace qv
