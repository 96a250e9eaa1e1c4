// The maintenance job frame (see jobframe.h).
#include "maintenance/jobframe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/dirdialog.h"
#include "core/frameevents.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/diskspace.h"
#include "import/taskrun.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Runs a long job in small batches on the window's own event loop. JobWindow::open() builds the
// window and has the job open its files; start(), by button or at once in a scheduled run, starts
// a zero-interval timer, and each tick() does one step and shows JobCore's counters. JobCore's
// begin(), count() and endBatch() gather writes into transactions. A finished job or a user's
// close goes through closeHandling(), which commits what is open; a failed step goes straight to
// closeRoutine(), which rolls it back. Walk carries a file read across ticks.
constexpr int kTransactionWait = 5;
constexpr int kEntryFontItem = 35;
constexpr int kShowTimeItem = 32;
constexpr int kBrowseReloadEvent = 1330;

// Read anew on each call: once closeHandling() has set DoTask to 6, the same window no longer
// counts as scheduled.
bool scheduled() {
    return Mem.DoTask == 2;
}

}  // namespace

// --- Walk ---

void Walk::start(DataFile& file, int key) {
    file_ = &file;
    key_ = key;
    resume_ = false;
    read_ = false;
    file.set(key);
}

void Walk::startFrom(DataFile& file, int key) {
    file_ = &file;
    key_ = key;
    resume_ = false;
    read_ = false;
    file.setFrom(key);
}

// Returns false at the end of the order, when no file was set, or when the seek back to the held
// record fails. The caller finds the record in the file's own buffer.
bool Walk::next() {
    if (file_ == nullptr) return false;
    bool ok = false;
    if (resume_) {
        // Cleared before the seek, so one hold() costs one seek and the reads after it in the same
        // batch run straight on.
        resume_ = false;
        ok = file_->reset(key_, last_) && file_->next();
        // The record it stood on comes again unless it has gone meanwhile.
        if (ok && file_->position(key_) == last_) ok = file_->next();
    } else {
        ok = file_->next();
    }
    read_ = ok;
    // Taken before the record is changed or removed: a removed one has no position.
    if (ok) last_ = file_->position(key_);
    return ok;
}

// Does nothing before the first successful read or after the end, since last_ then names no record
// to return to; the position set by start() or startFrom() stays in use.
void Walk::hold() {
    if (file_ != nullptr && read_) resume_ = true;
}

// --- JobCore ---

bool JobCore::begin(const std::vector<DataFile*>& files) {
    // A transaction may span several batches, so a call while one is open succeeds without
    // touching transactionCount.
    if (transactionOpen) return true;
    if (!logout(kTransactionWait, files)) {
        TransCheck();
        return false;
    }
    if (TransCheck() != 0) return false;
    transactionOpen = true;
    transactionCount = 0;
    return true;
}

void JobCore::add(std::int32_t operations) {
    batchCount += operations;
    transactionCount += operations;
}

bool JobCore::count(std::int32_t operations) {
    add(operations);
    return full();
}

bool JobCore::full() {
    // The test is strictly greater: with batchSize 275 and single operations, the 276th fills the
    // batch. The surplus is dropped, not carried into the next batch.
    if (batchCount > batchSize) {
        batchCount = 0;
        return true;
    }
    return false;
}

// A small batch leaves its transaction open for the next one. With batches of 276 operations, the
// first stays open at 276 and the second brings the count to 552, above 400, and commits. False
// means the commit failed or the disk check after it did not answer 0.
bool JobCore::endBatch(bool* committed) {
    if (committed != nullptr) *committed = false;
    if (!transactionOpen || transactionCount <= kCommitAfter) return true;
    const bool ok = commit();
    // Reset even when the commit failed, so that no later close-down tries to commit or roll back
    // the same transaction again.
    transactionOpen = false;
    transactionCount = 0;
    if (!ok) return false;
    if (committed != nullptr) *committed = true;
    return checkDisk(kDiskAfterCommit) == 0;
}

bool JobCore::commitOpen() {
    if (!transactionOpen) return true;
    const bool ok = commit();
    transactionOpen = false;
    transactionCount = 0;
    if (!ok) return false;
    return !purge_ || checkDisk(kDiskAfterCommit) == 0;
}

void JobCore::writeFailed() {
    // The failed write may have rolled back already, so rollback() is called only while a
    // transaction is really active.
    if (inTransaction()) rollback();
    transactionOpen = false;
    transactionCount = 0;
}

std::uint64_t JobCore::checkDisk(std::uint64_t threshold) const {
    return CheckSpace(threshold, Mem.FileDir.str());
}

void JobCore::setUpProgress(std::int64_t items, std::string statusText) {
    CalcMax(divisor_, range_, static_cast<double>(std::max<std::int64_t>(items, 0)));
    // A negative estimate counts as an empty walk.
    items_ = std::max<std::int64_t>(items, 0);
    accumulator_ = 0.0;
    sinceRedisplay_ = 0;
    value_ = 0;
    barPresent_ = true;
    if (!statusText.empty()) status = std::move(statusText);
}

void JobCore::advance() {
    accumulator_ += 1.0 / divisor_;
    // The integer division sets the pace: 1000 items give 10, so value_ moves on every 11th call;
    // below 100 items it moves on each call. accumulator_ still grows every time, and the result
    // is capped at range_ in case the walk is longer than estimated.
    if (++sinceRedisplay_ > items_ / 100) {
        sinceRedisplay_ = 0;
        value_ = std::min<std::int32_t>(static_cast<std::int32_t>(accumulator_), range_);
    }
}

void JobCore::dropProgress() {
    barPresent_ = false;
    value_ = 0;
}

// --- JobWindow ---

JobWindow::JobWindow(std::unique_ptr<MaintenanceJob> job)
    : job_(std::move(job)), core_(job_->profile().purge), context_(this) {
    // The initialisers read job_ to build core_, which relies on job_ being declared first in the
    // class.
    setObjectName(job_->profile().name);
    setAttribute(Qt::WA_DeleteOnClose);
    context_.onCloseRequest = [this] { closeHandling(); };
    timer_.setInterval(0);  // one batch per turn of the event loop, never a pause between
    connect(&timer_, &QTimer::timeout, this, &JobWindow::tick);
}

// After a regular close routineDone_ is set and nothing is left to do here.
JobWindow::~JobWindow() {
    if (!routineDone_) {
        // Destroyed without its close-down (the program ends): what is open is kept.
        timer_.stop();
        if (core_.transactionOpen) commit();
        job_->closeFiles();
        if (started_) NextTask(14);
    }
}

void JobWindow::build() {
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    grid_ = new QGridLayout;
    const QFont entryFont = settingsFont(kEntryFontItem);
    const char* names[] = {"First", "Second", "Third"};
    for (int i = 0; i < 3; ++i) {
        labels_[i] = new QLabel(this);
        fields_[i] = new QLineEdit(this);
        fields_[i]->setObjectName(names[i]);
        fields_[i]->setReadOnly(true);
        fields_[i]->setFocusPolicy(Qt::NoFocus);
        fields_[i]->setAlignment(Qt::AlignRight);
        fields_[i]->setFont(entryFont);
        paintWindowColour(fields_[i]);
        fields_[i]->setFixedWidth(fields_[i]->fontMetrics().horizontalAdvance(QString(8, '0')) +
                                  12);
        grid_->addWidget(labels_[i], i, 0);
        grid_->addWidget(fields_[i], i, 1);
    }
    grid_->setColumnStretch(2, 1);
    // A virtual call, which reaches a derived window's controls because build() runs from open()
    // and not from the constructor.
    addOptions(grid_, 3);
    status_ = new QLabel(this);
    status_->setObjectName("Status");
    status_->setMinimumWidth(status_->fontMetrics().horizontalAdvance(QString(45, 'x')));
    bar_ = new QProgressBar(this);
    bar_->setObjectName("Progress");
    bar_->setTextVisible(false);
    bar_->setVisible(false);
    start_ = new QPushButton(toDisplay("S&tart"), this);
    start_->setObjectName("Start");
    abort_ = new QPushButton(toDisplay("Abort"), this);
    abort_->setObjectName("Abort");
    abort_->setToolTip(toDisplay("End this session"));
    connect(start_, &QPushButton::clicked, this, &JobWindow::start);
    connect(abort_, &QPushButton::clicked, this, &JobWindow::abort);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(abort_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_, 0, Qt::AlignHCenter);
    layout->addLayout(grid_);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
}

void JobWindow::open() {
    build();
    // The close routine also serves a window that was never registered or started: registered_ and
    // started_ keep it from undoing what has not happened.
    if (!job_->open(core_)) {
        closeRoutine();
        return;
    }
    look_ = job_->look();
    const std::string description(clip(Mem.Description.view()));
    setWindowTitle(
        toDisplay((scheduled() ? look_.scheduledTitle : look_.title) + description + "]"));
    heading_->setText(toDisplay(look_.heading));
    for (int i = 0; i < 3; ++i) {
        labels_[i]->setText(toDisplay(look_.labels[i]));
        fields_[i]->setToolTip(toDisplay(look_.tips[i]));
    }
    start_->setToolTip(toDisplay(look_.startTip));
    showTime_ = KonfigValue(kShowTimeItem);
    // At least 1, so a zero or negative setting cannot make an empty batch count as full.
    core_.batchSize = std::max<std::int32_t>(1, SpeedVal(3, job_->profile().batchItem));
    opened();
    refresh();
    QWidget* carrier = openChildWindow(this);
    if (!scheduled()) RestoreWindowPlace(this, PlaceStore::First, job_->profile().placeSlot);
    carrier->setMinimumSize(carrier->minimumSizeHint());
    carrier->show();
    restoreCursor();
    registered_ = TmCreate(&context_, job_->profile().name, kNotToolsGroup) != 0;
    start_->setFocus();
    if (scheduled()) {
        start_->setVisible(false);
        start();
    }
}

void JobWindow::start() {
    if (started_ || closing_) return;
    // Disabled before beforeStart(), which may show a question and so turn the event loop; a
    // second click must not enter start() again. started_ is still false at that point.
    start_->setEnabled(false);
    if (!scheduled() && !job_->beforeStart(core_)) {
        if (job_->closeNow) {
            closing_ = true;
            closeRoutine();
        } else {
            abort_->setFocus();
        }
        return;
    }
    started_ = true;
    timer_.start();
    job_->start(core_);
    // Balanced by NextTask(14) in closeRoutine() or the destructor, both of which look at
    // started_.
    NextTask(12);
    start_->setVisible(false);
    abort_->setVisible(true);
    StartStop(1, job_->profile().stopwatchSlot);
    if (!scheduled() && !look_.runningTitle.empty()) setWindowTitle(toDisplay(look_.runningTitle));
    refresh();
}

void JobWindow::tick() {
    // A box shown by a step turns the event loop: the next tick waits for this one.
    if (inTick_ || closing_) return;
    inTick_ = true;
    const StepResult r = job_->tick(core_);
    // Holds the walks before control returns to the event loop, where other windows may read the
    // same files.
    job_->pause();
    inTick_ = false;
    refresh();
    if (r == StepResult::failed) {
        timer_.stop();
        // Set without closeHandling(), so the open transaction is rolled back and not committed.
        closing_ = true;
        closeRoutine();
    } else if (r == StepResult::done) {
        endStep();
    }
}

void JobWindow::endStep() {
    timer_.stop();
    // Dropped before refresh(), which then hides the bar while the time message is up.
    core_.dropProgress();
    if (elapsed_ == 0) elapsed_ = StartStop(2, job_->profile().stopwatchSlot);
    if (const char* browse = job_->profile().browse; browse != nullptr)
        if (const int id = TmGetId(browse); id != 0) post(id, kBrowseReloadEvent);
    refresh();
    if (showTime_ == 1 && !scheduled()) {
        QApplication::beep();
        showMessage("The time for completion was: " + std::to_string(elapsed_) + " seconds",
                    look_.caption, Icon::Information, kButtonOk, kButtonOk, Silence::Unattended);
    }
    closeHandling();
}

void JobWindow::abort() {
    if (started_ && !closing_) {
        // No batch runs while the job asks.
        timer_.stop();
        const bool quit = job_->mayAbort();
        if (!quit) {
            if (!closing_) timer_.start();
            return;
        }
    }
    closeHandling();
}

void JobWindow::closeHandling() {
    if (closing_) return;
    closing_ = true;
    timer_.stop();
    // commitOpen() clears transactionOpen whatever its result, so the rollback in closeRoutine()
    // does not follow it.
    if (core_.transactionOpen) core_.commitOpen();
    if (!scheduled() && isVisible() && !isMinimized())
        SaveWindowPlace(this, PlaceStore::First, job_->profile().placeSlot);
    // Assigning 6 makes scheduled() false for the rest of the close-down, so closeRoutine() then
    // makes no CleanUp report; the run is ended by the message to the frame.
    if (scheduled() && !core_.done) {
        // The whole task run is cut short.
        Mem.DoTask = 6;
        post(kFrameThread, kRunFailed);
    }
    // The frame closed its windows before a purge and opens them again; a count ran beside
    // them.
    if (job_->profile().purge && job_->kind() == 2 && Mem.DoTask != 2)
        post(kFrameThread, kHousekeepingClosed);
    closeRoutine();
}

void JobWindow::closeRoutine() {
    if (routineDone_) return;
    // Set first, because closing the carrier at the end brings a close event back to this window,
    // and closeEvent() must then accept it.
    routineDone_ = true;
    timer_.stop();
    if (registered_) TmDestroy(job_->profile().name);
    registered_ = false;
    core_.dropProgress();
    if (core_.transactionOpen) core_.writeFailed();
    job_->closeFiles();
    if (scheduled()) {
        const std::uint8_t next =
            CleanUp(4, 0, nullptr, elapsed_, core_.done ? 1 : 2, job_->kind(), Mem.ForumNumber);
        if (const int event = StepEvent(next); event != 0) post(kFrameThread, event);
    }
    // Only a job that counted itself busy lowers the count: an unstarted one would lower the
    // count of the other busy windows.
    if (started_) NextTask(14);
    placeCarrier(this)->close();
}

void JobWindow::refresh() {
    // The widgets exist only after build().
    if (status_ == nullptr) return;
    for (int i = 0; i < 3; ++i) fields_[i]->setText(QString::number(core_.counters[i]));
    status_->setText(toDisplay(core_.status));
    bar_->setVisible(core_.progressShown());
    if (core_.progressShown()) {
        bar_->setRange(0, core_.progressRange());
        bar_->setValue(std::min<int>(core_.progressValue(), core_.progressRange()));
    }
    refreshed();
}

bool JobWindow::event(QEvent* e) {
    if (windowKeyEvent(this, e, job_->profile().helpTopic)) return true;
    return QWidget::event(e);
}

void JobWindow::closeEvent(QCloseEvent* e) {
    if (routineDone_) {
        QWidget::closeEvent(e);
        return;
    }
    // Refused the first time: closeHandling() commits and closes the files, then closes the
    // carrier, and that second event passes.
    e->ignore();
    closeHandling();
}

bool MaintenanceJob::askToRemoveMarkedDatabase(const std::string& kind) {
    const unsigned answer =
        showMessage("Do you really want to delete all messages in this " + kind +
                        "? If you do, the entire " + kind + " directory will be removed.",
                    " " + kind + " marked for deletion!", Icon::Warning,
                    kButtonOk | kButtonCancel, kButtonOk);
    if (answer == kButtonOk) {
        // Closed before the frame is asked to remove the directory. closeRoutine() calls
        // closeFiles() again, so a job's version must bear a second call.
        closeFiles();
        post(kFrameThread, kDeleteDatabase);
        closeNow = true;
    }
    // False for either answer, so the purge does not start; closeNow alone decides whether start()
    // closes the window or leaves it idle.
    return false;
}

}  // namespace qv
