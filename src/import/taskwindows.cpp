// The task windows (see taskwindows.h).
#include "import/taskwindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/konfigstyle.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/importdefwindow.h"
#include "runtime/browse.h"
#include "runtime/datetime.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/threads.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Lists the scheduled tasks and edits one of them in a modal form. The list puts a request in
// GlobalRequest, UPDATETASK runs the form in its own event loop, and GlobalResponse tells whether
// the task was stored. The form holds its working state in members and widgets, since the TAS, TIM
// and BAT record buffers are shared; putRecord rebuilds the task record from that state just
// before a write. Changes to the task's definitions are collected in memory, and OK writes them
// with the task in one transaction. Small handlers keep the active flag, run-now mark and repeats
// consistent with the next run's date and time.
constexpr const char* kTaskHelp = "~Setting_up_a_task";
constexpr int kFormPlaceSlot = 7;  // WindowPos2
constexpr int kWaitSeconds = 5;
constexpr int kDeactivateAllItem = 48;
// How often, and how many times, Select looks whether the frame has opened the list.
constexpr int kListWatchMs = 20;
// 100 looks at 20 ms give the frame about two seconds to show the list; after that placeListBeside
// stops looking and moves nothing.
constexpr int kListWatchLooks = 100;
// Six columns, in the order in which BrowseTasks::fill builds its cells; a column added or moved
// here needs the same change there.
constexpr const char* kTaskListFormat =
    "100L(2)|M~Description~C(0)@s50@20L(2)|M~Active~C(0)@S6@35L(2)|M~Next date~C(0)@s15@"
    "30L(2)|M~Next time~C(0)@s10@35L(2)|M~Last date~C(0)@s15@30L(2)|M~Last time~C(0)@s10@";
constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

QRect units(int x, int y, int w, int h) {
    return dialogUnitsToPixels(QRect(x, y, w, h));
}

// SetDate gives a name and a picture, of which only the picture is used here. The fallback means
// that formatting and parsing never work with an empty picture. List and form read it once, when
// they are built.
std::string datePictureOfSettings() {
    std::string name, picture;
    SetDate(name, picture);
    return picture.empty() ? "@D17" : picture;
}

std::string timePictureOfSettings() {
    std::string name, picture;
    SetTime(name, picture);
    return picture.empty() ? "@T1" : picture;
}

QLineEdit* entry(const char* name, const char* tip, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    if (tip != nullptr) e->setToolTip(toDisplay(tip));
    return e;
}

// Without focus the entry is also left out of the tab order. It carries times and dates that
// follow from other data and is never read back.
QLineEdit* shownOnly(const char* name, QWidget* parent) {
    QLineEdit* e = entry(name, nullptr, parent);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

QCheckBox* check(const char* name, const char* text, const char* tip, QWidget* parent) {
    auto* c = new QCheckBox(toDisplay(text), parent);
    c->setObjectName(name);
    if (tip != nullptr) c->setToolTip(toDisplay(tip));
    return c;
}

QPushButton* button(const char* name, const char* text, const char* tip, QWidget* parent) {
    auto* b = new QPushButton(toDisplay(text), parent);
    b->setObjectName(name);
    b->setToolTip(toDisplay(tip));
    return b;
}

bool listed(const std::vector<TaskForm::Definition>& list, std::uint32_t batchId) {
    return std::any_of(list.begin(), list.end(),
                       [batchId](const TaskForm::Definition& d) { return d.batchId == batchId; });
}

// Kept in ascending definition id, which is the order the task runs them in.
void insertSorted(std::vector<TaskForm::Definition>& list, TaskForm::Definition d) {
    // Stops at the first larger id, so 5 put into 3, 8 goes before the 8. When no id is larger,
    // the search gives the end and the entry is appended. Duplicates are not refused here:
    // addDefinition checks for them first.
    const auto at = std::find_if(list.begin(), list.end(), [&](const TaskForm::Definition& e) {
        return e.batchId > d.batchId;
    });
    list.insert(at, std::move(d));
}

// Leaves the definition in the shared BAT buffer, where the callers read its type and description
// straight afterwards. Id 0 is refused without a look in the file.
bool fetchDefinition(std::uint32_t batchId) {
    BAT.file.clear();
    BAT.ID = batchId;
    return batchId != 0 && BAT.file.get(BAT.IDKEY);
}

}  // namespace

// ---- the task list ----

BrowseTasks::BrowseTasks()
    : ScheduleList({kBrowseTasksName,
                    kBrowseBatchName,
                    kTaskHelp,
                    kTaskListFormat,
                    8,
                    19,
                    5,
                    {26, 34, 8, 2, 35, 27},
                    &TAS.file,
                    TAS.IDKEY,
                    "Add a new task",
                    "Update highlighted task",
                    "Delete highlighted task",
                    "List of scheduled tasks"}),
      datePicture_(datePictureOfSettings()),
      timePicture_(timePictureOfSettings()) {
    setWindowIcon(themedIcon("view-calendar-tasks", QStyle::SP_FileDialogInfoView));
}

BrowseTasks::~BrowseTasks() = default;

std::string BrowseTasks::title(std::uint32_t count, bool) const {
    return " Scheduled Tasks [" + std::to_string(count) + "]";
}

void BrowseTasks::fill(BrowseRow& row) const {
    const std::vector<ListColumn>& c = view()->engine()->columns();
    // The cells below index columns 0 to 5, so a shorter column list leaves the row unfilled
    // instead of reading past its end.
    if (c.size() < 6) return;
    row.cells = {
        {formatCell(c[0], TAS.DESCRIPTION.view())},
        {formatCell(c[1], TAS.ACTIVE != 0 ? " Yes  " : "  No  ")},
        {formatCell(c[2], formatDate(TAS.RUNNEXTDATE, datePicture_))},
        {formatCell(c[3], formatTime(TAS.RUNNEXTTIME, timePicture_))},
        {formatCell(c[4], formatDate(TAS.LASTRUNDATE, datePicture_))},
        {formatCell(c[5], formatTime(TAS.LASTRUNTIME, timePicture_))},
    };
    row.data = TAS.ID.get();
}

// UPDATETASK returns only when the form has closed. It gets the address of form_ so that closeForm
// can reach the form while this call is still waiting.
bool BrowseTasks::runForm(int request) {
    GlobalRequest = request;
    UPDATETASK(&form_);
    return GlobalResponse == 1;
}

void BrowseTasks::closeForm() {
    // Rejecting ends the form's event loop with a result other than Accepted, so runForm gives
    // false and the task is not stored. form_ is a guarded pointer and is null once the form has
    // been deleted.
    if (form_) form_->reject();
}

void StartBrowseTasks() {
    auto* window = new BrowseTasks();
    window->open();
}

// ---- the task form ----

TaskForm::TaskForm(int request)
    : request_(request),
      datePicture_(datePictureOfSettings()),
      timePicture_(timePictureOfSettings()) {
    setObjectName("UPDATETASK");
    sheet_ = new QTabWidget(this);
    sheet_->setObjectName("Sheet");
    sheet_->addTab(buildBasics(), toDisplay(" Basics "));
    sheet_->addTab(buildRepeat(), toDisplay(" Repeat schedule "));
    sheet_->addTab(buildDefinitions(), toDisplay(" Import procedures "));
    sheet_->addTab(buildCleanup(), toDisplay(" Cleanup procedures "));
    // Connected after the tabs are in: adding the first one makes it current, and tabChanged would
    // then run before layOutForm has been given instruction_, which it writes to.
    connect(sheet_, &QTabWidget::currentChanged, this, &TaskForm::tabChanged);
    ok_ = layOutForm(this, sheet_, instruction_);
    connect(ok_, &QPushButton::clicked, this, [this] { save(); });

    if (request_ == 1) {
        TAS.file.clear();
        // A new task has no next run, so runInformationRule switches it off further down and marks
        // that as its own doing. Starting from 1 is what makes this happen: with 0 the mark would
        // stay unset, and entering a next date and time would not activate the task.
        TAS.ACTIVE = 1;
    }
    // The position returned here belongs to the record as it was opened; changeTask and deleteTask
    // hand it back to SaveRec when they store.
    position_ = SaveRec(TAS.file, request_, true, queue_);
    // The whole record is kept, including fields that the form does not edit, such as the last
    // run. putRecord starts from this copy, so those fields are written back as they were opened.
    image_.assign(TAS.file.record(), TAS.file.record() + TAS.file.decl().recordSize());
    const char* titles[] = {" Add New Task", " Update Task", " Delete Task"};
    const char* tips[] = {" Accept new Task", " Accept update of Task",
                          " Confirm deletion of Task"};
    // Requests 1 to 3 become indexes 0 to 2 of both arrays, so request 2 gives the update texts.
    const int r = std::clamp(request_, 1, 3) - 1;
    setWindowTitle(toDisplay(titles[r]));
    ok_->setToolTip(toDisplay(tips[r]));

    active_ = TAS.ACTIVE;
    // The 1 for a new task is only a filler: addTask draws the real id and passes it to
    // writeLinks, and taskId_ is used for storing only by changeTask and deleteTask.
    taskId_ = request_ == 1 ? 1 : TAS.ID.get();
    // From here on these two members hold the last accepted next run, while the entries may hold
    // text not yet checked. 0 means none.
    nextDate_ = TAS.RUNNEXTDATE;
    nextTime_ = TAS.RUNNEXTTIME;
    description_->setText(toDisplay(TAS.DESCRIPTION.str()));
    nextDateEntry_->setText(toDisplay(formatDate(nextDate_, datePicture_)));
    nextTimeEntry_->setText(toDisplay(formatTime(nextTime_, timePicture_)));
    lastDateEntry_->setText(toDisplay(formatDate(TAS.LASTRUNDATE, datePicture_)));
    lastTimeEntry_->setText(toDisplay(formatTime(TAS.LASTRUNTIME, timePicture_)));
    weeklyTime_->setText(toDisplay(formatTime(nextTime_, timePicture_)));
    monthlyTime_->setText(weeklyTime_->text());
    // The order merge, purge, count, index is that of cleanup_, as buildCleanup fills it and
    // putRecord reads it; all three places must agree.
    const std::uint8_t flags[] = {TAS.DODUPELIM, TAS.DOPURGE, TAS.DOCOUNT, TAS.DOINDEX};
    for (std::size_t i = 0; i < cleanup_.size(); ++i) cleanup_[i]->setChecked(flags[i] != 0);

    // The state at opening is kept so that store writes the setting only when the user changed it.
    deactivateAllAtOpening_ = KonfigValue(kDeactivateAllItem) != 0;
    deactivateAll_->setChecked(deactivateAllAtOpening_);
    // Works in the TIM and BAT buffers only, so the TAS record read in the lines below is still
    // the opened task.
    if (request_ != 1) loadDefinitions();
    runNow_->setChecked(!deactivateAll_->isChecked() && active_ != 0 && TAS.RUNNOWDATE != 0 &&
                        TAS.RUNNOWTIME != 0);
    // Repeats are shown only for a task that has a next run. Without one the boxes and days stay
    // blank, and since putRecord reads them, storing the task then writes empty repeats. The
    // record's arrays count from 1, so Sunday is DAYS[1].
    if (hasRunInformation()) {
        for (std::size_t i = 0; i < weekdays_.size(); ++i)
            weekdays_[i]->setChecked(TAS.DAYS[i + 1] != 0);
        for (std::size_t i = 0; i < monthDays_.size(); ++i)
            monthDays_[i]->setText(TAS.MONTHDAYS[i + 1] == 0
                                       ? QString()
                                       : QString::number(TAS.MONTHDAYS[i + 1].get()));
    }
    // Needs the next run, active_ and the run-now box to be set already; it also gives the
    // Deactivate box its first state.
    runInformationRule();

    applyLook();
    // Only the pages are disabled, not the tab widget, so the user can still look through the tabs
    // before confirming the deletion.
    if (request_ == 3) {
        for (int i = 0; i < sheet_->count(); ++i) sheet_->widget(i)->setEnabled(false);
    }
    fitFormInstruction(this, instruction_, {16, 17, 18, 19});
    RestoreWindowPlace(this, PlaceStore::Second, kFormPlaceSlot);
    // The signal was not connected yet when the first tab became current, so its instruction text
    // and tab colour are set by hand.
    tabChanged(0);
    description_->setFocus();
}

TaskForm::~TaskForm() = default;

QWidget* TaskForm::buildBasics() {
    auto* page = new QWidget;
    auto* descGroup = new QGroupBox(toDisplay(" Task description "), page);
    description_ = entry("Description", nullptr, descGroup);
    description_->setMaxLength(50);
    (new QVBoxLayout(descGroup))->addWidget(description_);
    deactivate_ = check("Deactivate", " Deactivate this task ", "Deactivate task", page);
    deactivateAll_ = check("DeactivateAll", " Deactivate all tasks ", nullptr, page);
    runNow_ = check("RunNow", " Run task when exiting the Task Manager ",
                    "Run task when exciting the Task Manager", page);
    nextDateEntry_ = entry("NextDate", "Next date the task should run", page);
    nextTimeEntry_ = entry("NextTime", "Next time the task should run", page);
    lastDateEntry_ = shownOnly("LastDate", page);
    lastTimeEntry_ = shownOnly("LastTime", page);
    // The clicked signal comes from the user only, not from setChecked. The handlers can therefore
    // set one another's boxes without calling each other in a circle.
    connect(deactivate_, &QCheckBox::clicked, this, &TaskForm::deactivateChanged);
    connect(deactivateAll_, &QCheckBox::clicked, this, &TaskForm::deactivateAllChanged);
    connect(runNow_, &QCheckBox::clicked, this, &TaskForm::runNowChanged);
    // editingFinished comes on Enter or when the focus leaves, so a half-typed date is not judged.
    // nextChanged follows only when both entries were accepted.
    for (QLineEdit* e : {nextDateEntry_, nextTimeEntry_})
        connect(e, &QLineEdit::editingFinished, this, [this] {
            if (readEntries()) nextChanged();
        });

    auto* g = new QGridLayout(page);
    g->addWidget(descGroup, 0, 0, 1, 3);
    g->addWidget(deactivate_, 1, 0, 1, 3);
    g->addWidget(deactivateAll_, 2, 0, 1, 3);
    g->addWidget(runNow_, 3, 0, 1, 3);
    g->addWidget(new QLabel(toDisplay("Run next date and time:"), page), 4, 0);
    g->addWidget(nextDateEntry_, 4, 1);
    g->addWidget(nextTimeEntry_, 4, 2);
    g->addWidget(new QLabel(toDisplay(" Last ran date and time: "), page), 5, 0);
    g->addWidget(lastDateEntry_, 5, 1);
    g->addWidget(lastTimeEntry_, 5, 2);
    g->setRowStretch(6, 1);
    return page;
}

QWidget* TaskForm::buildRepeat() {
    auto* page = new QWidget;
    weeklyGroup_ = new QGroupBox(toDisplay("Repeat daily at "), page);
    weeklyGroup_->setObjectName("WeeklyGroup");
    weeklyTime_ = shownOnly("WeeklyTime", weeklyGroup_);
    auto* wg = new QGridLayout(weeklyGroup_);
    wg->addWidget(weeklyTime_, 0, 0, 1, 4, Qt::AlignLeft);
    for (std::size_t i = 0; i < weekdays_.size(); ++i) {
        const std::string tip = std::string("Repeat task each ") + kWeekdays[i];
        weekdays_[i] = check(kWeekdays[i], kWeekdays[i], tip.c_str(), weeklyGroup_);
        // Four days to a row, below the time in row 0: Friday, index 5, lands in row 2, column 1.
        wg->addWidget(weekdays_[i], 1 + static_cast<int>(i) / 4, static_cast<int>(i) % 4);
        connect(weekdays_[i], &QCheckBox::clicked, this, &TaskForm::weekdayChanged);
    }
    monthlyGroup_ = new QGroupBox(toDisplay("Repeat monthly at "), page);
    monthlyGroup_->setObjectName("MonthlyGroup");
    monthlyTime_ = shownOnly("MonthlyTime", monthlyGroup_);
    auto* mg = new QGridLayout(monthlyGroup_);
    mg->addWidget(monthlyTime_, 0, 0, 1, 6, Qt::AlignLeft);
    for (std::size_t i = 0; i < monthDays_.size(); ++i) {
        const std::string name = "MonthDay" + std::to_string(i + 1);
        monthDays_[i] = entry(name.c_str(), "Repeat task on this day each month", monthlyGroup_);
        // At most two digits, so the value fits the single byte that putRecord stores. An empty
        // entry and 0 both mean that the slot is unused.
        monthDays_[i]->setValidator(new QIntValidator(0, 99, monthDays_[i]));
        monthDays_[i]->setMaxLength(2);
        monthDays_[i]->setFixedWidth(units(0, 0, 20, 0).width());
        // Three days to a row, each taking a label column and an entry column: the fifth, index 4,
        // gets row 2 with its label in column 2 and its entry in column 3.
        const int row = 1 + static_cast<int>(i) / 3, column = (static_cast<int>(i) % 3) * 2;
        mg->addWidget(new QLabel(toDisplay("Day of month"), monthlyGroup_), row, column);
        mg->addWidget(monthDays_[i], row, column + 1);
        // textEdited is raised by typing only, so the clear() in weekdayChanged does not lead back
        // into monthDayChanged.
        connect(monthDays_[i], &QLineEdit::textEdited, this, &TaskForm::monthDayChanged);
    }
    auto* v = new QVBoxLayout(page);
    v->addWidget(weeklyGroup_);
    v->addWidget(monthlyGroup_);
    v->addStretch(1);
    return page;
}

QWidget* TaskForm::buildDefinitions() {
    auto* page = new QWidget;
    auto* group = new QGroupBox(toDisplay(" Import procedures that run in this task "), page);
    group->setToolTip(toDisplay("List of predefined import procedures"));
    list_ = new QTreeWidget(group);
    list_->setObjectName("Definitions");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({toDisplay("Description")});
    // Drag and drop events of an item view arrive at its viewport, so both the acceptance and the
    // event filter belong there and not on the list itself.
    list_->viewport()->setAcceptDrops(true);
    list_->viewport()->installEventFilter(this);
    insert_ = button("InsertDefinition", "&Insert", "Define a new import procedure", group);
    update_ =
        button("UpdateDefinition", "&Update", "Update the highlighted import procedure", group);
    select_ = button("SelectDefinition", "&Select", "Select a predefined import procedure", group);
    select_->setStatusTip(toDisplay("Include a predefined import procedure"));
    remove_ = button("RemoveDefinition", "&Remove", "Remove the highlighted procedure", group);
    connect(insert_, &QPushButton::clicked, this, &TaskForm::insertDefinition);
    connect(update_, &QPushButton::clicked, this, &TaskForm::updateDefinition);
    connect(select_, &QPushButton::clicked, this, &TaskForm::selectDefinitions);
    connect(remove_, &QPushButton::clicked, this, &TaskForm::removeDefinition);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {insert_, update_, select_, remove_}) buttons->addWidget(b);
    auto* gv = new QVBoxLayout(group);
    gv->addWidget(list_, 1);
    gv->addLayout(buttons);
    (new QVBoxLayout(page))->addWidget(group);
    return page;
}

QWidget* TaskForm::buildCleanup() {
    auto* page = new QWidget;
    auto* group =
        new QGroupBox(toDisplay(" Procedures to run after import on each affected database"), page);
    cleanup_[0] =
        check("DoDupElim", " Merge duplicate persons ", "Run the Merge Duplicate procedure", group);
    cleanup_[1] = check("DoPurge", " Purge deleted messages ",
                        "Run the Purg Deleted Messages procedure", group);
    cleanup_[2] =
        check("DoCount", " Count messages, persons etc ", "Run the Count procedure", group);
    cleanup_[3] = check("DoIndex", " Index words ", "Run the Word Indexing procedure", group);
    auto* gv = new QVBoxLayout(group);
    for (QCheckBox* c : cleanup_) gv->addWidget(c);
    auto* v = new QVBoxLayout(page);
    v->addWidget(group);
    v->addStretch(1);
    return page;
}

void TaskForm::applyLook() {
    const QFont font = KonfigFont(35);
    for (QWidget* w : std::initializer_list<QWidget*>{
             description_, nextDateEntry_, nextTimeEntry_, lastDateEntry_, lastTimeEntry_,
             weeklyTime_, monthlyTime_, deactivate_, deactivateAll_, runNow_})
        w->setFont(font);
    for (QWidget* w : weekdays_) w->setFont(font);
    for (QWidget* w : monthDays_) w->setFont(font);
    for (QWidget* w : cleanup_) w->setFont(font);
    list_->setFont(KonfigFont(33));
    for (QLineEdit* e : {lastDateEntry_, lastTimeEntry_, weeklyTime_, monthlyTime_})
        paintWindowColour(e);
    // A date or time of the chosen pictures fits its entry.
    const QFontMetrics m(font);
    const int wide = m.horizontalAdvance(QStringLiteral("0000-00-00MM"));
    for (QLineEdit* e : {nextDateEntry_, nextTimeEntry_, lastDateEntry_, lastTimeEntry_,
                         weeklyTime_, monthlyTime_})
        e->setMinimumWidth(wide);
}

void TaskForm::loadDefinitions() {
    const std::uint32_t id = TAS.ID;
    TIM.file.clear();
    TIM.TASKID = id;
    TIM.BATCHID = 0;
    std::vector<std::uint32_t> ids;
    // Positioned at batch id 0, the walk meets the task's links in key order and ends at the first
    // record of another task.
    if (TIM.file.setFrom(TIM.TASKKEY))
        while (TIM.file.next() && TIM.TASKID == id) ids.push_back(TIM.BATCHID);
    for (std::uint32_t batchId : ids) {
        // A link whose definition is gone or is not of type 1 is left out of both lists.
        // changeTask compares just those lists, so it does not delete such a link.
        if (!fetchDefinition(batchId) || BAT.TYPE != 1) continue;
        insertSorted(loaded_, {BAT.DESCRIPTION.str(), id, batchId, 0});
    }
    // loaded_ stays as read while the buttons and drops change edited_; the difference between the
    // two is what changeTask writes.
    edited_ = loaded_;
    showDefinitions();
}

void TaskForm::showDefinitions(std::uint32_t current) {
    list_->clear();
    for (const Definition& d : edited_) {
        auto* item = new QTreeWidgetItem(list_, {toDisplay(d.description)});
        // Each item carries its definition id, so update and remove find their entry by id and not
        // by row.
        item->setData(0, Qt::UserRole, d.batchId);
        if (d.batchId == current) list_->setCurrentItem(item);
    }
    // With no matching id, as after a removal, the first entry is highlighted so that Update and
    // Remove have something to work on.
    if (list_->currentItem() == nullptr && list_->topLevelItemCount() > 0)
        list_->setCurrentItem(list_->topLevelItem(0));
}

void TaskForm::addDefinition(std::uint32_t batchId, const std::string& description) {
    // A definition can be in a task once. Adding it again changes nothing, not even the
    // highlighted row.
    if (listed(edited_, batchId)) return;
    insertSorted(edited_, {description, taskId_, batchId, 0});
    showDefinitions(batchId);
}

void TaskForm::dropDefinition(std::uint32_t batchId) {
    // The drag brings only an id, so the description is read from the file; a definition deleted
    // in the meantime is ignored.
    if (!fetchDefinition(batchId)) return;
    addDefinition(batchId, BAT.DESCRIPTION.str());
}

bool TaskForm::dropped(const QMimeData* data) {
    // A form opened for deletion takes no drops. Data that is no number turns into id 0 below,
    // which fetchDefinition refuses.
    if (request_ == 3 || data == nullptr || !data->hasFormat(kBatchDragKind)) return false;
    dropDefinition(data->data(kBatchDragKind).toUInt());
    return true;
}

bool TaskForm::eventFilter(QObject* watched, QEvent* e) {
    if (list_ != nullptr && watched == list_->viewport() && request_ != 3) {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events. Both
            // have to be accepted, and returning true keeps the tree's own drag handling from
            // refusing them.
            auto* d = static_cast<QDragMoveEvent*>(e);
            if (d->mimeData()->hasFormat(kBatchDragKind)) {
                d->acceptProposedAction();
                return true;
            }
        } else if (e->type() == QEvent::Drop) {
            auto* d = static_cast<QDropEvent*>(e);
            if (dropped(d->mimeData())) {
                d->acceptProposedAction();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TaskForm::tabChanged(int index) {
    // The instruction texts are numbered from 16 in tab order: tab 2 shows text 18. A new tab
    // needs its text at the matching number, and in the list given to fitFormInstruction.
    instruction_->setPlainText(toDisplay(displayText(GetMenuText(16 + index))));
    colourCurrentTab(sheet_, index);
    if (index == 2) {
        list_->setFocus();
        if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    }
}

bool TaskForm::hasRunInformation() const {
    // Midnight is stored as 1, so a time of 0 can only mean that none was given.
    return nextDate_ != 0 && nextTime_ != 0;
}

// A task without its next run is active only when it is to run now; the repeats hang on the
// next run's date and time.
void TaskForm::runInformationRule() {
    const bool info = hasRunInformation();
    // The rule only switches a task off, never on. Testing active_ first keeps a task that the
    // user deactivated from being marked as the rule's doing, so nextChanged will not wake it.
    if (!info && !runNow_->isChecked() && active_ != 0) {
        active_ = 0;
        ruleDeactivated_ = true;
    }
    weeklyGroup_->setEnabled(info);
    monthlyGroup_->setEnabled(info);
    deactivate_->setChecked(active_ == 0);
}

void TaskForm::runNowChanged() {
    // Clearing the box leaves active_ to the rule: a task with a next run stays active, one
    // without is switched off.
    if (runNow_->isChecked()) active_ = 1;
    runInformationRule();
}

void TaskForm::deactivateChanged() {
    const bool wanted = deactivate_->isChecked();
    // From here the state is the user's own choice, and a next run entered later does not overturn
    // it.
    ruleDeactivated_ = false;
    // Otherwise a deactivated task would still be given a run-now stamp by putRecord.
    if (wanted) runNow_->setChecked(false);
    active_ = wanted ? 0 : 1;
    runInformationRule();
    // Clearing the box on a task with neither next run nor run-now sets active_ to 1, the rule
    // puts it back to 0 and the box is checked again: that mismatch brings the message. The rule
    // has marked it as its own doing, so entering a next run then activates the task.
    if (deactivate_->isChecked() != wanted)
        showMessage(" A Task without run information cannot be active!", " Warning! ",
                    Icon::Warning, kButtonOk, kButtonOk);
}

void TaskForm::deactivateAllChanged() {
    // The run-now mark does not come back when the box is cleared again. Losing it can also switch
    // off a task without a next run, hence the rule below.
    if (deactivateAll_->isChecked()) runNow_->setChecked(false);
    runInformationRule();
}

void TaskForm::nextChanged() {
    // Made inactive for want of its next run, not by the user: it is active again with it.
    if (hasRunInformation() && ruleDeactivated_) {
        active_ = 1;
        ruleDeactivated_ = false;
    }
    const QString time = toDisplay(formatTime(nextTime_, timePicture_));
    weeklyTime_->setText(time);
    monthlyTime_->setText(time);
    runInformationRule();
}

void TaskForm::weekdayChanged() {
    // A task repeats by weekday or by day of the month, not both; NextRunDate uses the month days
    // only when no weekday is chosen. Unchecking the last weekday leaves the month days alone.
    if (std::none_of(weekdays_.begin(), weekdays_.end(),
                     [](const QCheckBox* c) { return c->isChecked(); }))
        return;
    for (QLineEdit* e : monthDays_) e->clear();
}

void TaskForm::monthDayChanged() {
    // An empty entry or a typed 0 names no day, so neither clears the weekdays.
    if (std::all_of(monthDays_.begin(), monthDays_.end(),
                    [](const QLineEdit* e) { return e->text().toInt() == 0; }))
        return;
    for (QCheckBox* c : weekdays_) c->setChecked(false);
}

// Reads the next run's date and time; an entry its picture refuses keeps the focus (with a beep
// and its text shown again) and gives false.
bool TaskForm::readEntries() {
    const std::int32_t date = parseDate(fromDisplay(nextDateEntry_->text()), datePicture_);
    const std::int32_t time = parseTime(fromDisplay(nextTimeEntry_->text()), timePicture_);
    // A negative value means that the text does not fit its picture. When both are refused only
    // the date is dealt with, and the time comes up at the next attempt.
    QLineEdit* refused = date < 0 ? nextDateEntry_ : time < 0 ? nextTimeEntry_ : nullptr;
    if (refused != nullptr) {
        QApplication::beep();
        refused->setText(refused == nextDateEntry_
                             ? toDisplay(formatDate(nextDate_, datePicture_))
                             : toDisplay(formatTime(nextTime_, timePicture_)));
        refused->setFocus();
        return false;
    }
    // Taken over only when both are good, so a refused time leaves the earlier date in force too.
    // Writing the values back shows them in the chosen picture, whatever form was typed.
    nextDate_ = date;
    nextTime_ = time;
    nextDateEntry_->setText(toDisplay(formatDate(nextDate_, datePicture_)));
    nextTimeEntry_->setText(toDisplay(formatTime(nextTime_, timePicture_)));
    return true;
}

void TaskForm::insertDefinition() {
    BAT.file.clear();
    GlobalRequest = 1;
    UPDATEBATCH();
    // UPDATEBATCH leaves the new definition in the BAT buffer. It joins the task in memory only;
    // its link is written when the task is stored.
    if (GlobalResponse == 1) addDefinition(BAT.ID, BAT.DESCRIPTION.str());
    list_->setFocus();
}

void TaskForm::updateDefinition() {
    QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr) return;
    const std::uint32_t batchId = item->data(0, Qt::UserRole).toUInt();
    // UPDATEBATCH edits the record in the BAT buffer, so the highlighted definition has to be
    // fetched first. The list keeps its place in the order, which goes by id and not by
    // description.
    if (!fetchDefinition(batchId)) return;
    GlobalRequest = 2;
    UPDATEBATCH();
    if (GlobalResponse != 1) return;
    for (Definition& d : edited_) {
        if (d.batchId != batchId) continue;
        d.description = BAT.DESCRIPTION.str();
        d.mark = 0;
    }
    showDefinitions(batchId);
}

void TaskForm::removeDefinition() {
    QTreeWidgetItem* item = list_->currentItem();
    if (item == nullptr) return;
    const std::uint32_t batchId = item->data(0, Qt::UserRole).toUInt();
    // Takes the definition out of the edited list only. The link is deleted when the task is
    // stored, and the definition itself remains available to other tasks.
    std::erase_if(edited_, [batchId](const Definition& d) { return d.batchId == batchId; });
    showDefinitions();
}

bool TaskForm::save() {
    // A pending entry is checked again here, since OK can be reached without it having been
    // accepted. A refusal here or in store leaves the form open with what the user entered.
    if (request_ != 3 && !readEntries()) return false;
    if (!store()) return false;
    accept();
    return true;
}

void TaskForm::putRecord() {
    // The opened image goes in first and the form's fields over it; the other way round, the image
    // would wipe out the edits. The id comes from the image too, so addTask has to set its own
    // afterwards.
    std::copy(image_.begin(), image_.end(), TAS.file.record());
    TAS.DESCRIPTION = fromDisplay(description_->text());
    const bool now = runNow_->isChecked();
    // The stamp is the moment of storing, which TaskIsDue takes as due at once. Both fields become
    // 0 without the mark, which also removes an earlier stamp.
    TAS.RUNNOWDATE = now ? today() : 0;
    TAS.RUNNOWTIME = now ? clock() : 0;
    TAS.RUNNEXTDATE = nextDate_;
    TAS.RUNNEXTTIME = nextTime_;
    TAS.ACTIVE = deactivate_->isChecked() ? 0 : 1;
    for (std::size_t i = 0; i < weekdays_.size(); ++i)
        TAS.DAYS[i + 1] = weekdays_[i]->isChecked() ? 1 : 0;
    for (std::size_t i = 0; i < monthDays_.size(); ++i)
        TAS.MONTHDAYS[i + 1] = static_cast<std::uint8_t>(monthDays_[i]->text().toInt());
    TAS.DODUPELIM = cleanup_[0]->isChecked() ? 1 : 0;
    TAS.DOPURGE = cleanup_[1]->isChecked() ? 1 : 0;
    TAS.DOCOUNT = cleanup_[2]->isChecked() ? 1 : 0;
    TAS.DOINDEX = cleanup_[3]->isChecked() ? 1 : 0;
}

bool TaskForm::store() {
    if (request_ != 3) {
        // A date without a time is refused and the time entry gets the focus. A time without a
        // date passes, but counts as no next run, so the rule below switches the task off unless
        // it is to run now.
        if (nextDate_ != 0 && nextTime_ == 0) {
            nextTimeEntry_->setFocus();
            return false;
        }
        // putRecord reads the Deactivate box, so the rule must have set it before any of the three
        // operations runs.
        runInformationRule();
    }
    const bool stored = request_ == 1 ? addTask() : request_ == 2 ? changeTask() : deleteTask();
    if (!stored) {
        // A failure before the transaction began, or a write that has already rolled back, leaves
        // nothing to undo.
        if (inTransaction()) rollback();
        description_->setFocus();
        return false;
    }
    // Comes after the task has been stored, so a refused task leaves the setting as it was.
    if (deactivateAll_->isChecked() != deactivateAllAtOpening_) {
        // Stored at once: a choice that lived only in memory would be lost with the program.
        std::int32_t value = deactivateAll_->isChecked() ? 1 : 0;
        std::string unused;
        Konfig(7, kDeactivateAllItem, value, unused);
        Konfig(9, 0, value, unused);
    }
    return true;
}

// Writes the task-definition records of `entries` from the last to the first, in the open
// transaction; one that exists already is passed over.
bool TaskForm::writeLinks(std::uint32_t taskId, const std::vector<Definition>& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        TIM.file.clear();
        TIM.TASKID = taskId;
        TIM.BATCHID = it->batchId;
        if (TIM.file.get(TIM.TASKKEY)) continue;
        // The failed lookup may have left its traces in the buffer; clearing it again makes sure
        // that the new link holds nothing but its two ids.
        TIM.file.clear();
        TIM.TASKID = taskId;
        TIM.BATCHID = it->batchId;
        if (UppDat(TIM.file, kOpAdd, kReportAndRollBack) != 1) return false;
    }
    return true;
}

bool TaskForm::addTask() {
    // The id is taken before the transaction: a rolled-back attempt only leaves a gap.
    const std::uint32_t id = NextNr();
    if (id == 0) return false;
    // Covers both files, so that a task and its links are stored together or not at all. The wait
    // is at most five seconds, and TransCheck tells whether the transaction was opened.
    logout(kWaitSeconds, {&TAS.file, &TIM.file});
    if (TransCheck() != 0) return false;
    putRecord();
    TAS.ID = id;
    if (UppDat(TAS.file, kOpAdd, kReportAndRollBack) != 1) return false;
    if (!writeLinks(id, edited_)) return false;
    commit();
    if (TransCheck() != 0) return false;
    // Puts the stored task back into the shared TAS buffer for whoever reads it after the form.
    // The image still has the old id, so the new one is set again.
    putRecord();
    TAS.ID = id;
    return true;
}

bool TaskForm::changeTask() {
    const std::uint32_t id = taskId_;
    logout(kWaitSeconds, {&TAS.file, &TIM.file});
    if (TransCheck() != 0) return false;
    putRecord();
    // The record's check comes first: refused, nothing of the task has changed.
    if (SaveRec(TAS.file, 2, false, queue_, position_) != "OK") return false;
    // Only differences are written: with 3, 5, 8 loaded and 3, 8, 9 edited, the link to 9 is added
    // and the one to 5 deleted, while 3 and 8 are not touched.
    std::vector<Definition> added;
    for (const Definition& d : edited_)
        if (!listed(loaded_, d.batchId)) added.push_back(d);
    if (!writeLinks(id, added)) return false;
    for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) {
        if (listed(edited_, it->batchId)) continue;
        TIM.file.clear();
        TIM.TASKID = id;
        TIM.BATCHID = it->batchId;
        // A link that is no longer in the file counts as removed; only a failed deletion stops the
        // change.
        if (TIM.file.get(TIM.TASKKEY) && UppDat(TIM.file, kOpDelete, kReportAndRollBack) != 1)
            return false;
    }
    commit();
    if (TransCheck() != 0) return false;
    putRecord();
    return true;
}

bool TaskForm::deleteTask() {
    const std::uint32_t id = taskId_;
    logout(kWaitSeconds, {&TAS.file, &TIM.file});
    if (TransCheck() != 0) return false;
    // Deletion works on the record as it was opened, not on the contents of the form.
    std::copy(image_.begin(), image_.end(), TAS.file.record());
    if (SaveRec(TAS.file, 3, false, queue_, position_) != "OK") return false;
    // Its definitions stay; only the task's links to them go, with the task.
    TIM.file.clear();
    TIM.TASKID = id;
    TIM.BATCHID = 0;
    // Starts at the task's lowest possible link and goes on while the task id matches. A failure
    // gives false, and store then rolls back the task's deletion as well.
    if (!deleteWhile(TIM.file, TIM.TASKKEY, [id] { return TIM.TASKID == id; })) return false;
    commit();
    return TransCheck() == 0;
}

// The frame opens the definition list in its area, where this form stands over it: once the
// list runs it is put beside the form, so that definitions can be dragged across.
void TaskForm::selectDefinitions() {
    // The post returns before the list exists, so a timer looks for it instead of this method
    // waiting. The timer is made once and reused; pressing Select again restarts the count.
    post(kFrameThread, kShowDefinitionsEvent);
    if (listWatch_ == nullptr) {
        listWatch_ = new QTimer(this);
        listWatch_->setInterval(kListWatchMs);
        connect(listWatch_, &QTimer::timeout, this, &TaskForm::placeListBeside);
    }
    listLooks_ = 0;
    listWatch_->start();
}

void TaskForm::placeListBeside() {
    // Any link in this chain can be missing until the frame has opened the list: the id, the
    // context, its window or the carrier. Each is tested before the next is used.
    const int id = TmGetId(kBrowseBatchName);
    WindowContext* c = id != 0 ? TmContext(id) : nullptr;
    QWidget* list = c != nullptr && c->window() != nullptr ? placeCarrier(c->window()) : nullptr;
    if (list == nullptr || !list->isVisible()) {
        if (++listLooks_ >= kListWatchLooks) listWatch_->stop();
        return;
    }
    listWatch_->stop();
    // Both in the coordinates of what holds the list: the frame's area, or the screen.
    QWidget* holder = list->isWindow() ? nullptr : list->parentWidget();
    const QRect bounds = holder != nullptr ? holder->rect() : screen()->availableGeometry();
    // The form is a window of its own, so its position is in screen coordinates and must be mapped
    // into the holder before the two rectangles can be compared.
    const QRect form(holder != nullptr ? holder->mapFromGlobal(frameGeometry().topLeft())
                                       : frameGeometry().topLeft(),
                     frameGeometry().size());
    const QSize size = list->frameGeometry().size();
    int x = 0;
    // The right side is preferred. With bounds 0 to 1279, a form from 700 to 1199 and a list 400
    // wide, the right has only 80 pixels but the left has 700, so the list starts at 300 and ends
    // just before the form.
    if (bounds.right() - form.right() >= size.width()) {
        x = form.right() + 1;
    } else if (form.left() - bounds.left() >= size.width()) {
        x = form.left() - size.width();
    } else {
        // No room on either side: the list goes to the left edge and the form beside it.
        x = bounds.left();
        // The form moves no further than the right edge allows, even if they then overlap. In
        // bounds 1000 wide, with a list of 500 and a form of 600, the form goes to 400 and covers
        // the list's last 100 pixels. Moving by a difference works in either coordinate system.
        const int formX = std::min(x + size.width(), bounds.right() + 1 - form.width());
        const QPoint by(formX - form.left(), 0);
        move(pos() + by);
    }
    // Level with the form's top, moved up if the list would reach below the bounds. The outer max
    // wins for a list taller than the bounds, so its top edge stays visible.
    const int y = std::max(bounds.top(), std::min(form.top(), bounds.bottom() + 1 - size.height()));
    list->move(x, y);
    list->raise();
}

bool TaskForm::event(QEvent* e) {
    return windowKeyEvent(this, e, kTaskHelp) || QDialog::event(e);
}

void TaskForm::done(int result) {
    // accept and reject both end here. The place is saved once, and before QDialog::done hides the
    // window.
    if (!finished_) {
        finished_ = true;
        SaveWindowPlace(this, PlaceStore::Second, kFormPlaceSlot);
    }
    QDialog::done(result);
}

void UPDATETASK(QPointer<TaskForm>* form) {
    // The request is taken and cleared at once, so that a window opened from within the form does
    // not inherit it.
    const int request = GlobalRequest;
    GlobalRequest = 0;
    GlobalResponse = 0;
    if (request < 1 || request > 3) {
        GlobalResponse = 2;
        return;
    }
    // The files must be open before the form is built, because its constructor reads the task and
    // its definitions, and they stay open until the form has been deleted.
    OP_CLOSE(kOpen, 26, 35, 34, 27, 8, 2);
    bool stored = false;
    {
        // A guarded pointer: if something else destroys the form while the loop runs, f becomes
        // null, the result is not read and the task counts as not stored.
        QPointer<TaskForm> f = new TaskForm(request);
        makeDialogWindow(f);
        if (form != nullptr) *form = f;
        QEventLoop loop;
        QObject::connect(f, &QDialog::finished, &loop, &QEventLoop::quit);
        restoreCursor();
        f->show();
        loop.exec();
        // Read before the form is deleted. Accepted comes only from save, after store has
        // succeeded.
        stored = f && f->result() == QDialog::Accepted;
        delete f.data();
    }
    OP_CLOSE(kClose, 2, 8, 27, 34, 35, 26);
    GlobalResponse = stored ? 1 : 2;
}

}  // namespace qv
