#include "core/windowplace.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QStyleOptionViewItem>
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

constexpr int kLeastRows = 10;
constexpr const char* kKeptWhenShown = "qvKeptWhenShown";

// A list's rows are taller in this platform's font than the stored sizes were made for: the
// window grows until each of its lists has room for ten rows.
void showLeastRows(QWidget* window) {
    QWidget* carrier = placeCarrier(window);
    const auto layOut = [window, carrier] {
        if (carrier->layout() != nullptr) carrier->layout()->activate();
        if (window != carrier && window->layout() != nullptr) window->layout()->activate();
    };
    // A window too low for its controls gives its list nothing to measure: a few turns.
    for (int turn = 0; turn < 3; ++turn) {
        layOut();
        int missing = 0;
        for (BrowseView* view : window->findChildren<BrowseView*>()) {
            if (!view->isVisibleTo(window)) continue;
            QTreeView* list = view->list();
            QStyleOptionViewItem option;
            option.initFrom(list);
            option.font = list->font();
            const int row = list->itemDelegate()->sizeHint(option, QModelIndex()).height();
            missing = std::max(missing, kLeastRows * row - list->viewport()->height());
        }
        if (missing <= 0) return;
        carrier->resize(carrier->width(), carrier->height() + missing);
    }
}

void keepVisible(QWidget* window);

// The title and borders of a window are known once it is shown: it is kept on the screen
// again then.
class KeepVisibleWhenShown : public QObject {
public:
    explicit KeepVisibleWhenShown(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* window = static_cast<QWidget*>(watched);
            window->removeEventFilter(this);
            window->setProperty(kKeptWhenShown, false);
            deleteLater();
            keepVisible(window);
        }
        return QObject::eventFilter(watched, event);
    }
};

// A window stays where it can be seen whole: a sub-window inside the frame's area of child
// windows, any other window on its screen's available area, its title and borders with it.
// At a larger scale the stored places run past them and would cut off the window's buttons.
void keepVisible(QWidget* window) {
    QWidget* carrier = placeCarrier(window);
    QRect bounds;
    QMargins frame;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(carrier)) {
        if (sub->mdiArea() == nullptr) return;
        bounds = sub->mdiArea()->viewport()->rect();
    } else {
        if (!carrier->isWindow() || carrier->screen() == nullptr) return;
        if (!carrier->isVisible() && !carrier->property(kKeptWhenShown).toBool()) {
            carrier->setProperty(kKeptWhenShown, true);
            new KeepVisibleWhenShown(carrier);
        }
        bounds = carrier->screen()->availableGeometry();
        const QRect inner = carrier->geometry(), outer = carrier->frameGeometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
        bounds = bounds.marginsRemoved(frame);
    }
    const QRect place = carrier->geometry();
    const QSize size = place.size().boundedTo(bounds.size()).expandedTo(carrier->minimumSize());
    QPoint at = place.topLeft();
    at.setX(std::max(bounds.left(), std::min(at.x(), bounds.right() + 1 - size.width())));
    at.setY(std::max(bounds.top(), std::min(at.y(), bounds.bottom() + 1 - size.height())));
    if (QRect(at, size) != place) carrier->setGeometry(QRect(at, size));
}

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
    // A slot's built-in widths were made for the list that owns it, and some are narrower than
    // another list's own format (the word list shares the key-word list's slot): a column at
    // its built-in width is never narrower than its format makes it.
    int defaultPixels(int column, int units) const {
        const auto& columns = view_->engine()->columns();
        const auto c = static_cast<std::size_t>(column - 1);
        const int own = c < columns.size() ? columns[c].width : 0;
        return std::max(listUnitsToPixels(std::max(units, own), header()->font()),
                        view_->fitWidth(column - 1));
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
    if (buffer.size() >= 8) {
        std::int16_t v[4];
        std::memcpy(v, buffer.data(), sizeof v);
        if (v[2] > 0 && v[3] > 0)
            setWindowPlace(window, dialogUnitsToPixels(QRect(v[0], v[1], v[2], v[3])));
    }
    showLeastRows(window);
    keepVisible(window);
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
