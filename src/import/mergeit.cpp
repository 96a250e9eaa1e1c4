// The engine window of a database merge (see mergeit.h).
#include "import/mergeit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/dirdialog.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/enginewindow.h"
#include "import/importrun.h"
#include "import/mergedb.h"
#include "import/staging.h"
#include "readers/framework.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Runs a database merge behind a progress window: a 10 ms timer calls tick(), which has the job do
// one step and then shows the job's stage and the run's counters. open() claims the run, fetches
// the pair of databases, builds the job on that run and starts the timer. A finished job goes to
// endOfMerge(), an error to fatal(), Abort or a close request to closingPath(); these meet in
// closeDown(), which acts once, guarded by closedDown_. The job holds a reference to the run, so
// it has to be destroyed before the run.
constexpr const char* kGroup = "ImportGroup";
constexpr const char* kHelpTopic = "~Merging_databases";
// The merge window uses the same store and slot: change the number in mergemeny.cpp too, or the
// two windows no longer share a place.
constexpr int kPlaceSlot = 3;
constexpr int kEntryFontItem = 35;

constexpr const char* kForumQuestion =
    "Stopping at this stage will cause message counts \r\nper section, thread and person to be "
    "incorrect.\r\nIf you do quit, please run the Count Messages process to correct the numbers! "
    "Are you sure you want to quit?";
constexpr const char* kMailQuestion =
    "Stopping at this stage will cause message counts \r\nper mailpartner to be incorrect.\r\nIf "
    "you do quit, please run the Count Messages process to correct the numbers! Are you sure you "
    "want to quit?";

// The status line as each stage is entered.
const char* statusOf(int stage) {
    // Preparation and staging have the same text, so the line does not change between them. Stages
    // 88 and 7 both fall to the default: "Merge complete" already stands while the topics step is
    // still to run.
    switch (stage) {
        case DatabaseMerge::kPrepare:
        case DatabaseMerge::kStage:
            return "Pre-merge message conversion";
        case DatabaseMerge::kSwitch:
            return "Building Temporary File Index!";
        case DatabaseMerge::kMerge:
            return "Merging messages";
        case DatabaseMerge::kPersonCounts:
            return "Counting messages per person";
        case DatabaseMerge::kThreadCounts:
            return "Counting messages per thread";
        case DatabaseMerge::kSectionCounts:
            return "Counting messages per section";
        default:
            return "Merge complete";
    }
}

QLineEdit* shownValue(QWidget* parent, const char* name, int characters) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setFont(settingsFont(kEntryFontItem));
    paintWindowColour(field);
    field->setMinimumWidth(field->fontMetrics().averageCharWidth() * characters + 12);
    return field;
}

}  // namespace

MergeIt::MergeIt() : context_(this) {
    setObjectName("MERGEIT");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(" Merging databases"));
    setWindowIcon(themedIcon("document-import", QStyle::SP_DialogOpenButton));
    context_.onUserEvent = [this](int event) {
        if (event == kMergeCloseEvent) closingPath();
    };
    context_.onCloseRequest = [this] { closingPath(); };

    auto* heading = new QLabel(toDisplay("Database Merging"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    sourcePrompt_ = new QLabel(toDisplay(" Converting from: "), this);
    targetPrompt_ = new QLabel(toDisplay(" Converting to: "), this);
    source_ = shownValue(this, "SourceLabel", 50);
    target_ = shownValue(this, "TargetLabel", 40);
    const char* texts[] = {"Existing messages in database:", "Messages skipped:",
                           "Messages converted:", "New messages imported:"};
    const char* names[] = {"ExistingCount", "SkippedCount", "ConvertedCount", "NewCount"};
    auto* grid = new QGridLayout;
    grid->addWidget(sourcePrompt_, 0, 0);
    grid->addWidget(source_, 0, 1, 1, 3);
    grid->addWidget(targetPrompt_, 1, 0);
    grid->addWidget(target_, 1, 1, 1, 3);
    // Two pairs of label and field to a row: i = 0 goes to row 2, columns 0 and 1; i = 3 to row 2
    // + 3 / 2 = 3, columns 2 and 3. showCounters() relies on this order of the fields.
    for (int i = 0; i < 4; ++i) {
        counterLabels_.push_back(new QLabel(toDisplay(texts[i]), this));
        counters_.push_back(shownValue(this, names[i], 8));
        counters_.back()->setAlignment(Qt::AlignRight);
        counters_.back()->setMaximumWidth(counters_.back()->minimumWidth());
        grid->addWidget(counterLabels_[i], 2 + i / 2, (i % 2) * 2);
        grid->addWidget(counters_[i], 2 + i / 2, (i % 2) * 2 + 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // The new messages count only once the target is current.
    counterLabels_[3]->setEnabled(false);
    counters_[3]->setEnabled(false);
    status_ = new QLabel(toDisplay("Merge preparations"), this);
    status_->setObjectName("StatusLine");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("Progress");
    progress_->setTextVisible(false);
    abort_ = new QPushButton(toDisplay("Abort"), this);
    abort_->setObjectName("AbortButton");
    connect(abort_, &QPushButton::clicked, this, &MergeIt::cancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(abort_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading, 0, Qt::AlignHCenter);
    layout->addLayout(grid);
    layout->addWidget(status_, 0, Qt::AlignHCenter);
    layout->addWidget(progress_);
    layout->addLayout(buttons);

    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &MergeIt::tick);
}

MergeIt::~MergeIt() {
    if (!closedDown_) {
        // Destroyed without its close-down (the program ends): nothing may stay half done.
        timer_.stop();
        // The job goes first: it refers to the run, and its destructor rolls back what was not
        // committed.
        job_.reset();
        if (run_) CloseRun(*run_);
        if (registered_) TmDestroy(kMergeItName);
    }
}

int MergeIt::stage() const {
    return job_ ? job_->stage() : DatabaseMerge::kPrepare;
}

void MergeIt::open() {
    // Without a registration no claim is tried and no message appears; with one, a failed claim is
    // told to the user. Both cases end in fatal(), which has to work with no job and no run.
    registered_ = TmCreate(&context_, kMergeItName, kGroup) != 0;
    run_ = registered_ ? ImportRun::claim(RunKind::Merge) : nullptr;
    if (!run_) {
        if (registered_)
            showMessage(kRunBusyText, kRunBusyCaption, Icon::Warning, kButtonOk, kButtonOk,
                        Silence::Unattended);
        fatal();
        return;
    }
    MergeDef def;
    // Mode 3 reads back the pair that MergeMeny::start() kept with mode 2, so that call must come
    // before this window opens.
    MergeDefStore(3, def);
    targetType_ = def.targetType;
    // At least 1, whatever the speed setting yields. A step handles at most batchSize_ + 1 units,
    // so a value of 1 means up to 2 per tick.
    batchSize_ = std::max<std::int32_t>(1, SpeedVal(3, 30));
    job_ = std::make_unique<DatabaseMerge>(*run_, def, today(), clock());
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    // The place is shared with the merge window, whose size is not this one's: never smaller
    // than the labels and fields need.
    keepWholeSize(placeCarrier(this));
    placeCarrier(this)->show();
    abort_->setFocus();
    restoreCursor();
    if (!job_->open()) return fatal();
    showCounters();
    status_->setText(toDisplay(statusOf(DatabaseMerge::kPrepare)));
    timer_.start();
}

// A total of 0 becomes a range of 0 to 1, because Qt shows a bar whose minimum and maximum are
// both 0 as a busy indicator.
void MergeIt::setUpProgress(std::uint32_t total) {
    progress_->setRange(0, static_cast<int>(std::max<std::uint32_t>(total, 1)));
    progress_->setValue(0);
}

void MergeIt::tick() {
    // A box shown by a step turns the event loop: the next step waits for this one.
    if (inStep_ || closedDown_) return;
    inStep_ = true;
    // step() moves the stage on when the work of one is finished, so afterwards stage() names what
    // the next tick will do, and the status text is set before that work begins.
    const int before = job_->stage();
    const DatabaseMerge::Step step = job_->step(batchSize_);
    inStep_ = false;
    if (step == DatabaseMerge::Step::failed) {
        showCounters();  // without the messages that were rolled back
        return fatal();
    }
    const int now = job_->stage();
    if (now != before) {
        status_->setText(toDisplay(statusOf(now)));
        if (now == DatabaseMerge::kStage || now == DatabaseMerge::kMerge)
            setUpProgress(job_->unitsTotal());
        if (now == DatabaseMerge::kMerge) {
            sourcePrompt_->setText(toDisplay(" Merging from: "));
            targetPrompt_->setText(toDisplay(" Merging to: "));
            counterLabels_[3]->setEnabled(true);
            counters_[3]->setEnabled(true);
        }
    }
    // QProgressBar ignores a value beyond its maximum, so the count is cut to it: 123 handled of
    // 120 shows as 120.
    if (now == DatabaseMerge::kStage || now == DatabaseMerge::kMerge)
        progress_->setValue(static_cast<int>(std::min<std::uint32_t>(
            job_->unitsHandled(), static_cast<std::uint32_t>(progress_->maximum()))));
    showCounters();
    if (step == DatabaseMerge::Step::done) endOfMerge();
}

// A normal end sends no 1313, since that event would bring the merge window back when it is meant
// to close. The timer stops before the message box, whose event loop would otherwise let further
// ticks reach the finished job.
void MergeIt::endOfMerge() {
    timer_.stop();
    if (job_->stage() != DatabaseMerge::kEnd) return fatal();
    showMessage(run_->counters.imported != 0 ? "The merging process has finished!"
                                             : "No messages to merge!",
                " Merging databases", Icon::Information, kButtonOk, kButtonOk, Silence::Unattended);
    // The merge window closes on its own turn and tells the frame.
    const int id = TmGetId(kMergeWindowName);
    if (WindowContext* c = id != 0 ? TmContext(id) : nullptr; c != nullptr && c->window()) {
        QPointer<QWidget> carrier = placeCarrier(c->window());
        QTimer::singleShot(0, carrier, [carrier] {
            if (carrier) carrier->close();
        });
    }
    QTimer::singleShot(0, this, &MergeIt::closeDown);
}

// Asks only while begun() holds. The timer rests during the question so that no batch is merged
// meanwhile, and any answer but Yes starts it again.
void MergeIt::cancel() {
    if (closedDown_) return;
    if (job_ && job_->begun()) {
        timer_.stop();
        const unsigned answer = showMessage(
            targetType_ == kKindMail ? kMailQuestion : kForumQuestion, "Import process interrupted",
            Icon::Question, kButtonYes | kButtonNo, kButtonNo);
        if (answer != kButtonYes) {
            timer_.start();
            return;
        }
    }
    timer_.stop();
    // Rolled back before the counters are shown, so that they no longer include the dropped
    // messages. closingPath() calls cancel() on the same job again, which therefore has to bear a
    // second call.
    if (job_) job_->cancel();
    showCounters();
    post(context_.id(), kMergeCloseEvent);
}

// closeDown() is put off to a later turn of the event loop because this may run inside the
// window's own close event, and closeDown() closes the window.
void MergeIt::closingPath() {
    if (closedDown_) return;
    timer_.stop();
    // What the open batch holds is not kept: the target keeps what was committed.
    if (job_) job_->cancel();
    notifyWindow();
    QTimer::singleShot(0, this, &MergeIt::closeDown);
}

// Closes down at once: job_ and run_ are null on return, so a caller must not touch them
// afterwards.
void MergeIt::fatal() {
    timer_.stop();
    notifyWindow();
    closeDown();
}

void MergeIt::notifyWindow() {
    if (const int id = TmGetId(kMergeWindowName); id != 0) post(id, kMergeStoppedEvent);
}

void MergeIt::closeDown() {
    if (closedDown_) return;
    // Set first: the close() at the end comes back through closeEvent(), which accepts it only
    // with this flag set and would otherwise enter closingPath() again.
    closedDown_ = true;
    timer_.stop();
    if (isVisible() && !isMinimized()) SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    if (registered_) TmDestroy(kMergeItName);
    registered_ = false;
    job_.reset();
    if (run_) CloseRun(*run_);
    run_.reset();
    placeCarrier(this)->close();
}

void MergeIt::showCounters() {
    if (!run_) return;
    const ImportCounters& c = run_->counters;
    const std::uint32_t values[] = {c.existing, c.skipped, c.converted, c.imported};
    for (int i = 0; i < 4; ++i) counters_[i]->setText(QString::number(values[i]));
    showValue(source_, run_->SourceLabel.view());
    showValue(target_, run_->TargetLabel.view());
}

bool MergeIt::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

// A first close is refused and turned into closingPath(); the close() from closeDown() finds
// closedDown_ set and is accepted, and WA_DeleteOnClose then frees the object.
void MergeIt::closeEvent(QCloseEvent* e) {
    if (closedDown_) {
        QWidget::closeEvent(e);
        return;
    }
    e->ignore();
    closingPath();
}

void StartMergeIt() {
    (new MergeIt)->open();
}

}  // namespace qv
