// What the windows of the import engine, the merge engine and the import forms share in showing
// themselves.
#pragma once

#include <QString>
#include <string_view>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace qv {

// Makes `carrier` (a window or its sub-window) at least as large as its labels and fields need,
// and keeps it so: a place restored from a slot that another window's size shares cuts nothing.
void keepWholeSize(QWidget* carrier);

// Shows `text` (clipped) in the read-only value field `field` from its start, the whole text as
// its tool tip: a long path or name loses its end, not its beginning.
void showValue(QLineEdit* field, std::string_view text);

// The height of the instruction box `box` at which each of `texts` shows whole, without a scroll
// bar, when the box is `width` pixels wide (its frame included).
int textBoxHeight(const QPlainTextEdit* box, const std::vector<QString>& texts, int width);

// Lays out `window` and the widgets inside it at their present sizes, before the window shows
// (a hidden window's layouts wait for it to show).
void layOutNow(QWidget* window);

// Lays out `window` and keeps its text box `box` no lower than its own text needs at its
// present width, nor narrower: the stored size was made for another font.
void showTextWhole(QWidget* window, QPlainTextEdit* box);

// Gives `box` the height that shows each of `texts` whole at its present width, and keeps it at
// least that wide: narrower, its lines would wrap again. Lay the window out first (layOutNow).
void fitTextBox(QPlainTextEdit* box, const std::vector<QString>& texts);

}  // namespace qv
