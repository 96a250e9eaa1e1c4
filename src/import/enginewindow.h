// What the windows of the import engine and of the merge engine share in showing themselves.
#pragma once

#include <string_view>

class QLineEdit;
class QWidget;

namespace qv {

// Makes `carrier` (a window or its sub-window) at least as large as its labels and fields need,
// and keeps it so: a place restored from a slot that another window's size shares cuts nothing.
void keepWholeSize(QWidget* carrier);

// Shows `text` (clipped) in the read-only value field `field` from its start, the whole text as
// its tool tip: a long path or name loses its end, not its beginning.
void showValue(QLineEdit* field, std::string_view text);

}  // namespace qv
