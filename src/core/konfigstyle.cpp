// Fonts and colours of the settings (see konfigstyle.h).
#include "core/konfigstyle.h"

#include <string>

#include "core/settings.h"
#include "runtime/bytestring.h"
#include "runtime/windows.h"

namespace qv {

// Reads display settings through Konfig and KonfigValue and turns them into Qt fonts and colours,
// taking size 8 when the stored size is zero or less.
QFont KonfigFont(int item) {
    std::int32_t size = 0;
    std::string name;
    Konfig(8, item, size, name);
    return QFont(platformFontFamily(std::string(clip(name))), size > 0 ? size : 8);
}

QColor KonfigColour(int item) {
    const unsigned rgb = colourToRgb(KonfigValue(item));
    return rgb == kDefaultColour ? QColor() : QColor::fromRgb(rgb);
}

}  // namespace qv
