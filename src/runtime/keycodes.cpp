// The last key pressed (see keycodes.h).
#include "runtime/keycodes.h"

namespace qv {

namespace {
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

}  // namespace qv
