// The window of the database-list repair (see rebuildit.h).
#include "core/rebuildit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/rebuildlist.h"
#include "dictionary/dictionary.h"
#include "runtime/windows.h"

namespace qv {

namespace {
// Drives a RebuildList job from a timer and mirrors its progress lines in a window. StartRebuildIt
// creates the window and open() registers it, creates the job and starts the timer; each tick then
// runs one job step. Normal end, the Abort button and a close request all lead to finish(), which
// runs once, informs the front window, destroys the job and closes. The flags inStep_ and
// finished_ keep these paths from overlapping.
constexpr const char* kGroup = "ImportGroup";
constexpr const char* kHelpTopic = "~Rebuilding_the_database_lists";
}  // namespace

RebuildIt::RebuildIt() : context_(this) {
    setObjectName(kRebuildItName);
    // StartRebuildIt keeps no pointer to the window, so closing it has to free it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(themedIcon("view-refresh", QStyle::SP_BrowserReload));
    context_.onCloseRequest = [this] { abort(); };
    heading_ = new QLabel(this);
    heading_->setObjectName("Heading");
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    auto* wait = new QLabel(toDisplay("Please wait .."), this);
    abort_ = new QPushButton(toDisplay("Abort"), this);
    abort_->setObjectName("AbortButton");
    connect(abort_, &QPushButton::clicked, this, &RebuildIt::abort);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_, 0, Qt::AlignHCenter);
    layout->addWidget(wait, 0, Qt::AlignHCenter);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        lines_[i] = new QLabel(this);
        // The names follow the job's line numbers, which start at 5: index 0 is Line5 and index 3
        // is Line8.
        lines_[i]->setObjectName(QString("Line%1").arg(i + 5));
        lines_[i]->setTextFormat(Qt::PlainText);
        // Room for the longest line with its "OK!".
        lines_[i]->setMinimumWidth(lines_[i]->fontMetrics().horizontalAdvance(
                                       "Checking the existing QuelVane database list ...OK!") +
                                   8);
        layout->addWidget(lines_[i]);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(abort_);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &RebuildIt::tick);
}

RebuildIt::~RebuildIt() {
    timer_.stop();
    if (registered_) TmDestroy(kRebuildItName);
}

void RebuildIt::open() {
    // Taken and cleared before registration, so the request is used up even when this window turns
    // out to be a second copy.
    const std::int32_t request = GlobalRequest;
    GlobalRequest = 0;
    registered_ = TmCreate(&context_, kRebuildItName, kGroup) != 0;
    if (!registered_) {
        // This window was never shown, so no close event would delete it.
        deleteLater();
        return;
    }
    job_ = std::make_unique<RebuildList>(request);
    const bool nextId = job_->nextIdOnly();
    setWindowTitle(toDisplay(nextId ? " Next ID check" : " Rebuilding database list"));
    heading_->setText(
        toDisplay(nextId ? "Checking for highest ID number" : "Rebuilding Database List"));
    openChildWindow(this)->show();
    abort_->setFocus();
    restoreCursor();
    timer_.start();
}

void RebuildIt::tick() {
    // A step can put up a message box, and the timer may fire again while it waits for an answer.
    // The guard keeps the job from being entered a second time.
    if (inStep_ || finished_) return;
    inStep_ = true;
    job_->step();
    for (int n = 5; n <= 8; ++n) lines_[n - 5]->setText(toDisplay(job_->line(n)));
    inStep_ = false;
    if (job_->state() == RebuildList::kEnd) finish(false);
}

void RebuildIt::abort() {
    // A step under way finishes first: the next tick sees the abort.
    if (inStep_) {
        QTimer::singleShot(10, this, &RebuildIt::abort);
        return;
    }
    finish(true);
}

void RebuildIt::finish(bool aborted) {
    if (finished_) return;
    // Must be set before the close below, because closeEvent refuses to close and calls abort()
    // while it is false.
    finished_ = true;
    timer_.stop();
    const int front = TmGetId(kRebuildFrontName);
    if (aborted) {
        if (front != 0) post(front, kRebuildStoppedEvent);
    } else if (WindowContext* c = front != 0 ? TmContext(front) : nullptr;
               c != nullptr && c->window() != nullptr) {
        // The front window is closed from the event loop, after this method has returned. The
        // QPointer covers the case that it has gone by then.
        QPointer<QWidget> carrier = placeCarrier(c->window());
        QTimer::singleShot(0, carrier, [carrier] {
            if (carrier) carrier->close();
        });
    }
    // Ends the job before the window closes, which closes the log and the files it holds open.
    job_.reset();
    if (registered_) TmDestroy(kRebuildItName);
    registered_ = false;
    placeCarrier(this)->close();
}

bool RebuildIt::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

void RebuildIt::closeEvent(QCloseEvent* e) {
    if (!finished_) {
        e->ignore();
        abort();
        return;
    }
    QWidget::closeEvent(e);
}

void StartRebuildIt() {
    (new RebuildIt)->open();
}

}  // namespace qv
