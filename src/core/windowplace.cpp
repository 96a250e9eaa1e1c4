#include "core/windowplace.h"

#include <QHeaderView>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "runtime/browse.h"
#include "runtime/listformat.h"
#include "runtime/windows.h"

namespace qv {
namespace {

std::uint8_t slotAccess(PlaceStore store, int action, int slot, std::string& buffer) {
    return store == PlaceStore::First ? WindowPos(action, slot, buffer)
                                      : WindowPos2(action, slot, buffer);
}

// A list's columns as ListCol sees them (1-based, in dialog units of the list's font).
class StoredColumns : public ListColumns {
public:
    StoredColumns(BrowseView* view, int list) : view_(view), list_(list) {}
    int columnWidth(int column) const override {
        const int pixels = header()->sectionSize(column - 1);
        const std::int16_t builtIn = ListColDefault(list_, column);
        if (builtIn > 0 && pixels == defaultPixels(column, builtIn)) return builtIn;
        return listPixelsToUnits(pixels, header()->font());
    }
    void setColumnWidth(int column, int width) override {
        if (column < 1 || column > header()->count() || width <= 0) return;
        const int pixels = width == ListColDefault(list_, column)
                               ? defaultPixels(column, width)
                               : listUnitsToPixels(width, header()->font());
        header()->resizeSection(column - 1, pixels);
    }

private:
    QHeaderView* header() const { return view_->list()->header(); }
    int defaultPixels(int column, int units) const {
        return std::max(listUnitsToPixels(units, header()->font()), view_->fitWidth(column - 1));
    }

    BrowseView* view_;
    int list_;
};

}  // namespace

void RestoreColumnWidths(BrowseView* view, int list, int columns) {
    StoredColumns stored(view, list);
    std::string unused;
    ListCol(3, &stored, list, columns, unused);
}

void SaveColumnWidths(BrowseView* view, int list, int columns) {
    StoredColumns stored(view, list);
    std::string unused;
    ListCol(2, &stored, list, columns, unused);
}

void RestoreWindowPlace(QWidget* window, PlaceStore store, int slot) {
    std::string buffer;
    slotAccess(store, 3, slot, buffer);
    if (buffer.size() < 8) return;
    std::int16_t v[4];
    std::memcpy(v, buffer.data(), sizeof v);
    if (v[2] <= 0 || v[3] <= 0) return;
    setWindowPlace(window, dialogUnitsToPixels(QRect(v[0], v[1], v[2], v[3])));
}

void SaveWindowPlace(QWidget* window, PlaceStore store, int slot) {
    if (placeCarrier(window)->isMinimized()) return;
    const QRect units = pixelsToDialogUnits(windowPlace(window));
    const std::int16_t v[4] = {
        static_cast<std::int16_t>(units.x()), static_cast<std::int16_t>(units.y()),
        static_cast<std::int16_t>(units.width()), static_cast<std::int16_t>(units.height())};
    std::string buffer(reinterpret_cast<const char*>(v), sizeof v);
    slotAccess(store, 2, slot, buffer);
}

}  // namespace qv
