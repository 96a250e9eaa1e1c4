// The fonts and colours of the display settings, as Qt takes them.
#pragma once

#include <QColor>
#include <QFont>

namespace qv {

// The font of settings item `item` (33 list, 34 text box, 35 entries, 36 ...): the platform's
// family for the stored name, the stored size (8 when none is stored).
QFont KonfigFont(int item);
// The Windows colour of settings item `item`; an invalid colour (the widget's default) for the
// system colours.
QColor KonfigColour(int item);

}  // namespace qv
