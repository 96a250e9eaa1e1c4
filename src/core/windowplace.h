// Windows at their stored places: the place and size slots of the two window-position stores
// applied to a window, and the window's place written back into its slot; and a list's column
// widths to and from their ListCol list.
#pragma once

class QWidget;

namespace qv {

class BrowseView;

enum class PlaceStore { First = 1, Second = 2 };  // WindowPos, WindowPos2

// Puts the window (its sub-window, when it has one) at the place of `slot` (setWindowPlace:
// a dialog over its parent, at its own size); a slot that holds no size leaves the place as
// it is. Either way each list of the window shows ten rows at least, and the window is kept
// where it shows whole: inside the frame's area of child windows, or on the screen.
void RestoreWindowPlace(QWidget* window, PlaceStore store, int slot);
// Stores the window's own place and size (windowPlace: never what Tile or Cascade gave it) in
// `slot` (not written to the settings file until the store's write-back), unless the window
// is minimised.
void SaveWindowPlace(QWidget* window, PlaceStore store, int slot);

// Gives the first `columns` columns of the list their widths of ListCol list `list`. A width
// that is still the list's built-in default is taken as at least the column's fitted width
// (BrowseView::fitWidth), so that no heading or value clips in this platform's font; any other
// width is one the user set, and stands.
void RestoreColumnWidths(BrowseView* view, int list, int columns);
// Stores those widths in the list; a column still at its fitted default stores the default, so
// that it is fitted again in another font.
void SaveColumnWidths(BrowseView* view, int list, int columns);

}  // namespace qv
