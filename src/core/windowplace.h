// Windows at their stored places: the place and size slots of the two window-position stores
// applied to a window, and the window's place written back into its slot.
#pragma once

class QWidget;

namespace qv {

enum class PlaceStore { First = 1, Second = 2 };  // WindowPos, WindowPos2

// Puts the window (its sub-window, when it has one) at the place of `slot`; a slot that holds
// no size leaves the window as it is.
void RestoreWindowPlace(QWidget* window, PlaceStore store, int slot);
// Stores the window's place and size in `slot` (not written to the settings file until the
// store's write-back), unless the window is minimised.
void SaveWindowPlace(QWidget* window, PlaceStore store, int slot);

}  // namespace qv
