// Shared look of the engine windows (see enginewindow.h).
#include "import/enginewindow.h"

#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>
#include <QWidget>
#include <algorithm>
#include <cmath>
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

void layOutNow(QWidget* window) {
    if (QLayout* layout = window->layout()) {
        layout->activate();
        layout->setGeometry(window->testAttribute(Qt::WA_LayoutOnEntireRect)
                                ? window->rect()
                                : window->contentsRect());
    }
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow()) layOutNow(child);
}

int textBoxHeight(const QPlainTextEdit* box, const std::vector<QString>& texts, int width) {
    // The lines as the text box lays them out: each paragraph on its own, at the width inside
    // its frame and document margin, the lines' leading included. The width is that beside a
    // scroll bar: the box shows one for a moment while a new text is laid out, and the text
    // must not need it once its lines wrap narrower.
    const int frame = 2 * box->frameWidth();
    const qreal margin = box->document()->documentMargin();
    const int bar = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    const qreal lineWidth = width - frame - 2 * margin - bar;
    const QTextOption option = box->document()->defaultTextOption();
    int needed = 0;
    for (const QString& text : texts) {
        int height = 0;
        for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, box->font());
            layout.setTextOption(option);
            qreal paragraphHeight = 0;
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLeadingIncluded(true);
                line.setLineWidth(lineWidth);
                paragraphHeight += line.height();
            }
            layout.endLayout();
            height += static_cast<int>(paragraphHeight);
        }
        needed = std::max(needed, height);
    }
    // A line to spare: the box scrolls as soon as its last line is not whole.
    return needed + box->fontMetrics().lineSpacing() + static_cast<int>(std::ceil(2 * margin)) +
           frame;
}

void fitTextBox(QPlainTextEdit* box, const std::vector<QString>& texts) {
    box->setMinimumWidth(box->width());
    box->setFixedHeight(textBoxHeight(box, texts, box->width()));
}

void showTextWhole(QWidget* window, QPlainTextEdit* box) {
    layOutNow(window);
    box->setMinimumWidth(box->width());
    box->setMinimumHeight(textBoxHeight(box, {box->toPlainText()}, box->width()));
}

}  // namespace qv
