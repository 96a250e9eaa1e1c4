// The task start window (see starttask.h).
#include "import/starttask.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/konfigstyle.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Offers the one task that is due and starts it after a minute unless the user decides otherwise.
// open() registers the window, keeps a copy of the due record in task_ and starts the timer; from
// then on tick() drives phase_, from 1 (counting down) to 2 (run at the next tick). The radio
// buttons only store or reset a postponement, while skipping and deactivating wait for OK. Endings
// after registration go through closeWindow(), which reports outcome_ in GlobalResponse and,
// without a run, sets Mem.DoTask back to 0 and tells the frame.
constexpr const char* kName = "StartTask";
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kTitle = " Task processing";
constexpr const char* kHelpTopic = "~Using_the_Task_Manager";
constexpr int kPlaceSlot = 9;  // WindowPos2
constexpr int kSettingsClosedEvent = 1331;
constexpr std::int32_t kCountdown = 6000;  // hundredths
// One tick is one hundredth of a second, the unit of kCountdown, so 6000 makes a minute.
constexpr int kTickMs = 10;
constexpr int kDeactivatedItem = 48;  // a display-options item (record 9)

constexpr const char* kInstruction =
    "It is time to start task processing! \r\nYou cannot do other work in QuelVane during task "
    "processing. If you do not want to run the task now, select an appropriate option and click "
    "on the OK button. \r\n\r\nOtherwise task processing will commence within a minute with the "
    "task below and all open windows will close.";
// The pictures are repeated in open(), which formats each cell's text itself; change both
// together.
constexpr const char* kListFormat =
    "165L(2)|M~Task ~C(0)@s50@50L(2)|M~Next date~C(0)@D17@30L(2)|M~Next time~C(0)@T4@";
// The position of a text is its button id and grid row, and is compared with kRunNow, kPostpone
// and the others, so this order must match those numbers.
constexpr const char* kOptionTexts[] = {" Run now ", " Postpone", " Skip this time",
                                        " Deactivate task", " Deactivate task manager"};

Moment systemNow() {
    return Moment{today(), clock()};
}

// Fetches the stored task `id` under a hold, lets `change` work on it and writes it back.
void changeStoredTask(std::uint32_t id, const std::function<void()>& change) {
    OP_CLOSE(kOpen, 26);
    TAS.file.clear();
    TAS.ID = id;
    if (HoldRec(TAS.file, TAS.IDKEY, 1, 1)) {
        change();
        UppDat(TAS.file, kOpChange, kReport);
    }
    OP_CLOSE(kClose, 26);
}

}  // namespace

// An empty `now` selects the system clock; another clock lets the countdown and the postponements
// follow a different time.
StartTask::StartTask(Clock now)
    : now_(now ? std::move(now) : Clock(systemNow)),
      context_(this),
      instruction_(new QPlainTextEdit(this)),
      hours_(new QSpinBox(this)),
      hoursLabel_(new QLabel(toDisplay("hour(s)"), this)),
      options_(new QButtonGroup(this)),
      list_(new QTreeWidget(this)),
      ok_(new QPushButton(toDisplay("OK"), this)),
      abort_(new QPushButton(toDisplay("Abort"), this)) {
    setObjectName(kName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(kTitle));
    setWindowIcon(themedIcon("appointment-soon", QStyle::SP_MessageBoxInformation));
    setFont(QFont(platformFontFamily("MS Sans Serif"), 8));

    auto* instructions = new QGroupBox(toDisplay(" Instructions "), this);
    instruction_->setObjectName("Instruction");
    instruction_->setReadOnly(true);
    instruction_->setPlainText(toDisplay(displayText(kInstruction)));
    instruction_->setFocusPolicy(Qt::NoFocus);
    // Room for the whole text at about sixty characters a line, and no more.
    const QFontMetrics metrics(instruction_->font());
    instruction_->setFixedSize(metrics.horizontalAdvance(QString(60, QChar('n'))),
                               metrics.lineSpacing() * 8);
    (new QVBoxLayout(instructions))->addWidget(instruction_);

    auto* processing = new QGroupBox(toDisplay(" Processing options "), this);
    auto* optionLayout = new QGridLayout(processing);
    for (int i = 0; i < 5; ++i) {
        auto* button = new QRadioButton(toDisplay(kOptionTexts[i]), processing);
        button->setObjectName(QString("Option%1").arg(i));
        options_->addButton(button, i);
        optionLayout->addWidget(button, i, 0);
    }
    // setChecked() does not raise idClicked, so this preselection leaves any stored postponement
    // alone.
    options_->button(kRunNow)->setChecked(true);
    hours_->setObjectName("Hours");
    hours_->setRange(1, 24);
    hours_->setSingleStep(1);
    hours_->setValue(1);
    auto* hoursRow = new QHBoxLayout;
    hoursRow->addWidget(hours_);
    hoursRow->addWidget(hoursLabel_);
    hoursRow->addStretch(1);
    optionLayout->addLayout(hoursRow, kPostpone, 1);
    optionLayout->setColumnStretch(1, 1);
    // The row keeps its height while the hours are hidden, so that nothing moves.
    for (QWidget* w : std::initializer_list<QWidget*>{hours_, hoursLabel_}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->hide();
    }

    list_->setObjectName("TaskList");
    list_->setRootIsDecorated(false);
    list_->setFont(KonfigFont(33));
    if (const auto columns = parseListFormat(kListFormat)) {
        QStringList headings;
        for (const ListColumn& c : *columns) headings << toDisplay(c.heading);
        list_->setHeaderLabels(headings);
        applyListFormat(list_->header(), *columns);
    }
    // Header plus one and a half lines, enough for the single row: a line spacing of 13 gives 13 *
    // 3 / 2 = 19, and 4 more make 23 pixels below the header.
    list_->setFixedHeight(list_->header()->sizeHint().height() +
                          QFontMetrics(list_->font()).lineSpacing() * 3 / 2 + 4);

    ok_->setObjectName("OkButton");
    abort_->setObjectName("AbortButton");
    ok_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(abort_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instructions);
    layout->addWidget(processing);
    layout->addWidget(list_);
    layout->addLayout(buttons);

    paintWindowColour(instruction_);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &StartTask::tick);
    connect(options_, &QButtonGroup::idClicked, this, &StartTask::optionChanged);
    connect(hours_, &QSpinBox::valueChanged, this, &StartTask::hoursChanged);
    connect(ok_, &QPushButton::clicked, this, &StartTask::confirm);
    // Abort takes back a postponement chosen in this window by storing date 1, time 1; closing by
    // other means leaves it in force.
    connect(abort_, &QPushButton::clicked, this, [this] {
        SetPostponement(Moment{1, 1});
        closeWindow();
    });
}

StartTask::~StartTask() {
    if (registered_) TmDestroy(kName);
}

void StartTask::open() {
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    if (!registered_) {
        // One start window at a time: the one that runs has the task.
        restoreCursor();
        // Set directly instead of through closeWindow(), which would overwrite GlobalResponse and
        // Mem.DoTask while the other window is still using them.
        closed_ = true;
        deleteLater();
        return;
    }
    makeDialogWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    restoreCursor();
    if (FindDueTask(kTaskRecordBytes, task_.data()) != 1) {
        // No longer due: nothing to offer.
        closeWindow();
        return;
    }
    // TAS is a shared record buffer; the raw bytes are copied in so that the fields can be read by
    // name.
    TAS.file.clear();
    std::memcpy(TAS.file.record(), task_.data(), task_.size());
    // Both stamps must be set for a run-now task. It is listed with the present moment, because
    // its next scheduled date may be 0.
    const bool runNow = TAS.RUNNOWDATE != 0 && TAS.RUNNOWTIME != 0;
    const Moment shown = runNow ? now_() : Moment{TAS.RUNNEXTDATE, TAS.RUNNEXTTIME};
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, toDisplay(formatPicture(TAS.DESCRIPTION.view(), "@s50")));
    row->setText(1, toDisplay(formatDate(shown.date, "@D17")));
    row->setText(2, toDisplay(formatTime(shown.time, "@T4")));
    row->setData(0, Qt::UserRole, TAS.ID.get());
    list_->setCurrentItem(row);
    show();
    // Taken after show(), so the minute counts from the window's appearance. The first title is
    // written here; tick() then leaves it until 55.
    started_ = now_();
    phase_ = 1;
    showCountdown(kCountdown / 100);
    timer_.start();
    ok_->setFocus();
}

int StartTask::option() const {
    return options_->checkedId();
}

void StartTask::chooseOption(int option) {
    // click() rather than setChecked(), so that optionChanged() runs as it does for the user.
    if (QAbstractButton* b = options_->button(option)) b->click();
}

std::int32_t StartTask::elapsed() const {
    // Counted across midnight as well.
    const Moment n = now_();
    // With a day of D units, a start at D - 2000 and a reading of 1000 the next day give D + 1000
    // - (D - 2000) = 3000, half the countdown.
    return (n.date - started_.date) * kTimeOneDay + n.time - started_.time;
}

void StartTask::showCountdown(int secondsLeft) {
    shownSeconds_ = secondsLeft;
    // Two digits with a leading zero.
    char seconds[8];
    std::snprintf(seconds, sizeof seconds, "%02d", secondsLeft);
    setWindowTitle(toDisplay(std::string(" Task processing starts in ") + seconds + " seconds"));
}

void StartTask::showPostponed() {
    setWindowTitle(
        toDisplay(" Task processing postponed " + std::to_string(hoursValue_) + " hour(s)"));
}

void StartTask::tick() {
    if (phase_ == 2) {
        // Stopped first, so that no further tick can enter here while NextTask works.
        timer_.stop();
        NextTask(15, kTaskRecordBytes, task_.data());
        outcome_ = 1;
        closeWindow();
        return;
    }
    if (phase_ != 1) return;
    const std::int32_t passed = elapsed();
    // Whole seconds, rounded down and never below 0 when a tick comes late: 401 hundredths passed
    // give 5599 / 100 = 55.
    const int left = std::max(0, (kCountdown - passed) / 100);
    // The title changes every five seconds. Many ticks see the same `left`, so shownSeconds_ keeps
    // them from rewriting it, and a nonzero hoursValue_ keeps the postponement title in place.
    if (hoursValue_ == 0 && left % 5 == 0 && left != shownSeconds_) showCountdown(left);
    if (passed < kCountdown) return;
    // Only a chosen "Run now" runs; a postponement has taken effect already.
    if (option() != kRunNow || NextTask(13) != 0) {
        closeWindow();
        return;
    }
    beginRun();
}

// Only marks the start; the run itself waits for the next tick, so the click or tick that led here
// returns to the event loop first.
void StartTask::beginRun() {
    Mem.DoTask = 2;
    setWindowTitle(toDisplay(" Task processing starting up!"));
    phase_ = 2;
}

void StartTask::optionChanged(int option) {
    if (option == kPostpone) {
        hours_->show();
        hoursLabel_->show();
        hoursValue_ = 1;
        {
            // Going back from, say, 5 to 1 would raise valueChanged, and hoursChanged() would
            // store the postponement a second time.
            const QSignalBlocker quiet(hours_);
            hours_->setValue(1);
        }
        SetPostponement(MomentAfterHours(now_(), hoursValue_));
        showPostponed();
        hours_->setFocus();
        return;
    }
    hoursValue_ = 0;
    hours_->hide();
    hoursLabel_->hide();
    SetPostponement(Moment{1, 1});
}

void StartTask::hoursChanged(int hours) {
    if (hours == 0 || option() != kPostpone) return;
    hoursValue_ = hours;
    // Counted from the moment of the change, not from the window's start: 3 hours chosen at 14:00
    // mean 17:00, and 4 chosen at 14:01 mean 18:01.
    SetPostponement(MomentAfterHours(now_(), hoursValue_));
    showPostponed();
}

void StartTask::confirm() {
    // Once phase_ is 2 the run is already claimed, so a second click on OK does nothing.
    if (phase_ != 1) return;
    switch (option()) {
        case kRunNow:
            if (NextTask(13) != 0) {
                showMessage("Another Task is already active!", " Task Start Error ",
                            Icon::Information, kButtonOk, kButtonOk);
                closeWindow();
                return;
            }
            beginRun();
            return;
        case kSkip:
            skipRun();
            break;
        case kDeactivateTask:
            deactivateTask();
            break;
        case kDeactivateManager: {
            // Stored at once, so that it holds also when the program ends before the
            // preferences are stored again.
            std::int32_t on = 1;
            std::string unused;
            Konfig(7, kDeactivatedItem, on, unused);
            Konfig(9, 0, on, unused);
            break;
        }
        // Postpone ends here: its moment was stored when the option or the hours were chosen, and
        // only the window is left to close.
        default:
            break;
    }
    closeWindow();
}

void StartTask::skipRun() {
    TAS.file.clear();
    std::memcpy(TAS.file.record(), task_.data(), task_.size());
    if (TAS.RUNNOWDATE == 0 || TAS.RUNNOWTIME == 0) {
        // A scheduled run moves on by the repeat, or the task ends without one.
        ScheduleNext(kTaskRecordBytes, task_.data());
        return;
    }
    // A run-now run only gives up its stamp; its schedule stays.
    changeStoredTask(TAS.ID, [] {
        TAS.RUNNOWDATE = 0;
        TAS.RUNNOWTIME = 0;
        // Without a next date nothing is left to run, so the task goes inactive; with one it stays
        // active for its schedule.
        if (TAS.RUNNEXTDATE == 0) {
            TAS.RUNNEXTTIME = 0;
            TAS.ACTIVE = 0;
        }
    });
}

void StartTask::deactivateTask() {
    TAS.file.clear();
    std::memcpy(TAS.file.record(), task_.data(), task_.size());
    changeStoredTask(TAS.ID, [] { TAS.ACTIVE = 0; });
}

void StartTask::closeWindow() {
    // close() below leads back here through closeEvent(), and this ends the second pass.
    if (closed_) return;
    closed_ = true;
    timer_.stop();
    if (registered_) TmDestroy(kName);
    // Cleared so that the destructor, which runs later, does not remove a registration that a new
    // window has made under the same name.
    registered_ = false;
    if (isVisible()) SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    GlobalResponse = outcome_;
    if (outcome_ != 1) {
        Mem.DoTask = 0;
        post(kFrameThread, kSettingsClosedEvent);
    }
    if (isVisible())
        close();
    else
        deleteLater();
}

bool StartTask::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

// QDialog's own reject() would only hide the window on Escape; close() brings it through
// closeEvent() and so to closeWindow().
void StartTask::reject() {
    close();
}

void StartTask::closeEvent(QCloseEvent* e) {
    // The system menu's close counts as a close without a run; a postponement stays.
    closeWindow();
    e->accept();
}

// No pointer is kept: the window deletes itself on every way out of open() and closeWindow().
void StartStartTask() {
    (new StartTask)->open();
}

}  // namespace qv
