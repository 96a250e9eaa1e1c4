// Key codes as the system's windows see them: the virtual key code of the key (letters and
// digits are their upper-case character codes, the keypad digits 96-105, the space bar 32)
// plus 256 with Shift, 512 with Ctrl and 1,024 with Alt. The window layer records the last
// key pressed; list windows read it to drive their locator.
#pragma once

class QKeyEvent;

namespace qv {

constexpr int kShiftKey = 256;
constexpr int kCtrlKey = 512;
constexpr int kAltKey = 1024;

constexpr int kSpaceKey = 32;
constexpr int kKeypad0 = 96;
constexpr int kKeypad9 = 105;
constexpr int kKeypadMultiply = 106;
constexpr int kKeypadDivide = 111;

int lastKeyCode();
void setLastKeyCode(int code);

// The key code of a key a list did not take itself, for its locator: digits, letters, the
// space bar and the keypad's digits and signs, with their modifiers. 0 for any other key.
int locatorKeyCode(const QKeyEvent* e);

}  // namespace qv
