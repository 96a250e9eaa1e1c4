#include "core/windowplace.h"

#include <QWidget>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/settings.h"
#include "runtime/windows.h"

namespace qv {
namespace {

std::uint8_t slotAccess(PlaceStore store, int action, int slot, std::string& buffer) {
    return store == PlaceStore::First ? WindowPos(action, slot, buffer)
                                      : WindowPos2(action, slot, buffer);
}

}  // namespace

void RestoreWindowPlace(QWidget* window, PlaceStore store, int slot) {
    std::string buffer;
    slotAccess(store, 3, slot, buffer);
    if (buffer.size() < 8) return;
    std::int16_t v[4];
    std::memcpy(v, buffer.data(), sizeof v);
    if (v[2] <= 0 || v[3] <= 0) return;
    placeCarrier(window)->setGeometry(dialogUnitsToPixels(QRect(v[0], v[1], v[2], v[3])));
}

void SaveWindowPlace(QWidget* window, PlaceStore store, int slot) {
    QWidget* carrier = placeCarrier(window);
    if (carrier->isMinimized()) return;
    const QRect units = pixelsToDialogUnits(carrier->normalGeometry().isValid()
                                                ? carrier->normalGeometry()
                                                : carrier->geometry());
    const std::int16_t v[4] = {
        static_cast<std::int16_t>(units.x()), static_cast<std::int16_t>(units.y()),
        static_cast<std::int16_t>(units.width()), static_cast<std::int16_t>(units.height())};
    std::string buffer(reinterpret_cast<const char*>(v), sizeof v);
    slotAccess(store, 2, slot, buffer);
}

}  // namespace qv
