// Shared look of the engine windows (see enginewindow.h).
#include "import/enginewindow.h"

#include <QLineEdit>
#include <QWidget>
#include <string>

#include "runtime/bytestring.h"
#include "runtime/windows.h"

namespace qv {

void keepWholeSize(QWidget* carrier) {
    carrier->setMinimumSize(carrier->minimumSizeHint());
    carrier->resize(carrier->size().expandedTo(carrier->minimumSize()));
}

void showValue(QLineEdit* field, std::string_view text) {
    const QString shown = toDisplay(std::string(clip(text)));
    if (field->text() == shown) return;
    field->setText(shown);
    field->setCursorPosition(0);
    field->setToolTip(shown);
}

}  // namespace qv
