// The progress window of the export services (progresswindow.h).
#include "core/progresswindow.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "runtime/windows.h"

namespace qv {

// Runs a job in small steps inside a modal dialog, with a zero-interval timer calling the step so
// that clicks and repaints get their turn in between. The constructor makes one count label per
// entry of `labels`, in that order, and setCount addresses them by the same index. Abort sets a
// flag and rejects the dialog, while a step that returns false accepts it; run() turns these two
// outcomes into its result.
ProgressWindow::ProgressWindow(const std::string& title, std::string helpTopic,
                               const std::vector<std::string>& labels)
    : QDialog(QApplication::activeWindow()), helpTopic_(std::move(helpTopic)) {
    setObjectName("ProgressWindow");
    setWindowTitle(toDisplay(title));
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const std::string& label : labels) {
        auto* count = new QLabel("0", this);
        count->setObjectName(QString("Count%1").arg(row + 1));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count->setMinimumWidth(count->fontMetrics().horizontalAdvance("0000000") + 4);
        if (label.empty()) {  // a count text of its own, over the whole width
            count->setAlignment(Qt::AlignCenter);
            grid->addWidget(count, row, 0, 1, 2);
        } else {
            grid->addWidget(count, row, 0);
            grid->addWidget(new QLabel(toDisplay(label), this), row, 1);
        }
        counts_.push_back(count);
        ++row;
    }
    abort_ = new QPushButton(toDisplay("Abort"), this);
    abort_->setObjectName("AbortButton");
    grid->addWidget(abort_, row, 0, 1, 2, Qt::AlignHCenter);
    connect(abort_, &QPushButton::clicked, this, [this] {
        aborted_ = true;
        reject();
    });
    // Wide enough for its title beside the title bar's buttons.
    grid->addItem(new QSpacerItem(fontMetrics().horizontalAdvance(windowTitle()) + 120, 0), row + 1,
                  0, 1, 2);
    makeDialogWindow(this);
}

bool ProgressWindow::run(const std::function<bool()>& step) {
    aborted_ = false;
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this, &step] {
        // Holds back timer events that arrive after an abort or while the window is not visible,
        // so the job does not move on unseen.
        if (aborted_ || !isVisible()) return;
        if (!step()) {
            timer_.stop();
            accept();
        }
    });
    timer_.start();
    const int result = exec();
    timer_.stop();
    // The connection holds a reference to this call's `step`. Left in place, a second run() would
    // also call the old one, which may be gone by then.
    timer_.disconnect();
    return result == QDialog::Accepted && !aborted_;
}

void ProgressWindow::setCount(std::size_t index, const std::string& text) {
    // An index without a counter is ignored.
    if (index < counts_.size()) counts_[index]->setText(toDisplay(text));
}

bool ProgressWindow::event(QEvent* e) {
    if (windowKeyEvent(this, e, helpTopic_)) return true;
    return QDialog::event(e);
}

}  // namespace qv
