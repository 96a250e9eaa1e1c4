// The import-definition windows (see importdefwindow.h).
#include "import/importdefwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <initializer_list>

#include "core/dirdialog.h"
#include "core/dirscan.h"
#include "core/filelayer.h"
#include "core/forumlup.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "core/topics.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/enginewindow.h"
#include "import/importdefs.h"
#include "import/taskrun.h"
#include "runtime/browse.h"
#include "runtime/errors.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Shows the list of import definitions and runs the form that adds, changes or deletes one.
// ScheduleList holds the window side of a list: it opens the files, registers its name and passes
// requests 1, 2 and 3 to runForm. BrowseBatch hands the request to UPDATEBATCH through
// GlobalRequest and reads GlobalResponse afterwards; list and form share the BAT record buffer,
// which must hold the chosen record when the form opens. BatchForm copies the buffer into its
// controls and writes it back, with the file entries, in one transaction. Topic lookups need Mem
// set to the MailBox first and cleared afterwards.
constexpr int kChooseAgainEvent = 1299;  // to the frame: choose the database again
constexpr int kWaitSeconds = 5;
constexpr const char* kBatchHelp = "~Predefining_an_import_procedure_for_the_Task_Manager";
constexpr int kFormPlaceSlot = 16;  // WindowPos2
constexpr std::uint8_t kMailType = 2;
constexpr std::uint8_t kForumType = 1;
constexpr std::uint8_t kTopicType = 2;
constexpr std::size_t kTargetWidth = 40;

bool among(std::uint32_t v, std::initializer_list<std::uint32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

QRect units(int x, int y, int w, int h) {
    return dialogUnitsToPixels(QRect(x, y, w, h));
}

// What a type allows of the kinds of message; `set` values apply to a new definition and right
// after the user changed the type, the others always.
struct FormKinds {
    // These govern the target entry and its lookup button, not the tick box beside them.
    bool mailShown, forumShown;
    // Whether the user may change the tick; a disabled box still holds a value, and that value is
    // stored.
    bool mailEnabled, forumEnabled, newsEnabled;
    int mail, forum, news;  // set: 0 or 1; -1 leaves the value
    // True forces the value above even onto a stored definition, so a kind the type cannot deliver
    // does not stay ticked.
    bool mailAlways, forumAlways, newsAlways;
    // Index into the three method buttons and the value of BAT.SELMETHOD: 0 directory tree, 1
    // directory, 2 single files.
    std::uint8_t method;
    bool methodAlways;
    // Whether the choice between all messages and none is open; when it is not, applyKinds selects
    // all.
    bool filterEnabled;
};

// The initialisers follow the field order of FormKinds, so a new field must be added to each row
// at the same place. For type 6, a new definition gets mail ticked and method 2; a stored one
// keeps its mail tick and method, while forum and newsgroup are cleared in both cases.
FormKinds kindsOf(std::uint32_t type) {
    if (IsCaptureType(type))
        return {true, true, true, true, false, 0, 1, 0, false, false, true, 2, true, false};
    if (among(type, {6, 8, 20, 22, 23, 26, 27, 30}))
        return {true, false, true, false, false, 1, 0, 0, false, true, true, 2, false, false};
    // Newsgroup formats: mail and forum are forced off and have no target fields, and the
    // newsgroup tick is on for a new definition.
    if (among(type, {9, 18, 21, 24, 28, 29}))
        return {false, false, false, false, true, 0, 0, 1, true, true, false, 2, false, true};
    // The one type that starts with all three kinds ticked, and with the directory tree as its
    // method.
    if (type == 16)
        return {true, false, true, true, true, 1, 1, 1, false, false, false, 0, false, true};
    if (type == 31)
        return {true, false, true, false, true, 1, 0, 1, false, false, false, 2, false, true};
    if (among(type, {3, 10, 11, 13, 14, 25}))
        return {true, false, true, true, false, 1, 1, 0, false, false, true, 2, false, true};
    return {true, false, true,  true, false, 1,     1,
            0,    false, false, true, 0,     false, true};  // 4, 5, 17
}

// The formats whose files are always picked one by one.
bool isFileSelectionType(std::uint32_t type) {
    return among(type, {1, 2, 3, 7, 10, 11, 12, 15, 19, 31});
}

// The "Method" tab is hidden where the method is fixed by the type.
bool methodTabShown(std::uint32_t type) {
    return !IsCaptureType(type) && !among(type, {3, 10, 11});
}

// On success the record stays in the FOR buffer, and callers read its fields straight from there.
// Another read of Forums overwrites them.
bool readForum(std::uint32_t id) {
    if (id == 0) return false;
    FOR.file.clear();
    FOR.ID = id;
    return Forums.get(FOR.ForumKey);
}

// Positions at the first record of the mail type and looks at one record only; if that is of
// another type, there is no mail database.
bool anyMailDatabase() {
    FOR.file.clear();
    FOR.TYPE = kMailType;
    return Forums.setFrom(FOR.TypeKey) && Forums.next() && FOR.TYPE == kMailType;
}

// The MailBox made the current database for its topic file; false when its folder has gone
// (opening the topic file there would end the program).
bool makeMailBoxCurrent(std::uint32_t mailBox) {
    if (!readForum(mailBox)) return false;
    // Uses the record readForum has just left in the buffer: DIRNUMBER 12 gives the folder "F12".
    const std::string folder = "F" + std::to_string(FOR.DIRNUMBER.get());
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(Mem.FileDir.str()) / folder, ec))
        return false;
    // Mem is changed only after both tests have passed, so a false return leaves the current
    // database alone. After a true return the caller must call clearCurrentDatabase when it is
    // done.
    Mem.Dirnamn = folder;
    Mem.Description = FOR.DESCRIPTION.view();
    Mem.ForumNumber = mailBox;
    return true;
}

void clearCurrentDatabase() {
    Mem.Dirnamn = "";
    Mem.Description = "";
    Mem.ForumNumber = 0;
}

QToolButton* lookupButton(const char* name, const char* tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(toDisplay(tip));
    b->setIcon(themedIcon("edit-find", QStyle::SP_FileDialogContentsView));
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

QLineEdit* entry(const char* name, int length, const char* tip, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(length);
    if (tip != nullptr) e->setToolTip(toDisplay(tip));
    return e;
}

QCheckBox* check(const char* name, const char* text, const char* tip, QWidget* parent) {
    auto* c = new QCheckBox(toDisplay(text), parent);
    c->setObjectName(name);
    if (tip != nullptr) c->setToolTip(toDisplay(tip));
    return c;
}

}  // namespace

std::string importPathOf(std::string directory) {
    // "/data/in/" becomes "/data/in", while the root "/" has no relative part and keeps its
    // separator. An empty string has none either, so back() is not called on it.
    const std::filesystem::path p(directory);
    if (p.has_relative_path() && directory.back() == std::filesystem::path::preferred_separator)
        directory.pop_back();
    return directory;
}

// ---- what the two lists share ----

ScheduleList::ScheduleList(Setup setup)
    : context_(this),
      setup_(std::move(setup)),
      view_(new BrowseView(this)),
      upper_(new QFrame(this)),
      lower_(new QFrame(this)),
      insert_(new QPushButton(toDisplay("&Insert"), this)),
      update_(new QPushButton(toDisplay("&Update"), this)),
      delete_(new QPushButton(toDisplay("&Delete"), this)) {
    setObjectName(setup_.name);
    // The window deletes itself once closed, so nobody keeps or frees a pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(units(0, 0, 186, 70).size());
    resize(units(0, 0, 216, 110).size());
    for (QFrame* f : {upper_, lower_}) {
        f->setFrameShape(QFrame::StyledPanel);
        f->setFrameShadow(QFrame::Raised);
        // The frames overlap the list and the buttons in layOut; at the back they do not cover
        // them.
        f->lower();
    }
    insert_->setObjectName("Insert");
    update_->setObjectName("Update");
    delete_->setObjectName("Delete");
    view_->setObjectName("List");
    view_->setToolTip(toDisplay(setup_.listTip));
    insert_->setToolTip(toDisplay(setup_.insertTip));
    update_->setToolTip(toDisplay(setup_.updateTip));
    delete_->setToolTip(toDisplay(setup_.deleteTip));
    view_->engine()->setFill([this](BrowseRow& row) { fill(row); });
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    // Activating a row is the same request as the Update button, so both go through the checks in
    // request().
    connect(view_, &BrowseView::activated, this, [this](int) { request(2); });
    connect(insert_, &QPushButton::clicked, this, [this] { request(1); });
    connect(update_, &QPushButton::clicked, this, [this] { request(2); });
    connect(delete_, &QPushButton::clicked, this, [this] { request(3); });
    connect(view_->engine(), &BrowseEngine::pageChanged, this, [this] { enableButtons(); });
    // Closed with its group: the frame is choosing anew already.
    context_.onCloseRequest = [this] {
        closeForm();
        closeDown(false);
    };
}

// Each flag records something open() has taken and closeDown has not yet given back. This releases
// the rest, which matters when open() fails halfway and the window goes without closeDown.
ScheduleList::~ScheduleList() {
    if (registered_) TmDestroy(setup_.name);
    if (filesOpen_)
        for (int n : setup_.files) OP_CLOSE(kClose, n);
    if (counted_) NextTask(14);
}

// Takes the task count, the files and the registered name in that order, setting a flag after each
// so that the destructor knows what to undo. After a false return the window is on its way to
// deletion and must not be used.
bool ScheduleList::open() {
    NextTask(12);
    counted_ = true;
    for (int n : setup_.files) OP_CLOSE(kOpen, n);
    filesOpen_ = true;
    registered_ = TmCreate(&context_, setup_.name, kNotToolsGroup) != 0;
    if (!registered_ || !setup_.file->isOpen()) {
        restoreCursor();
        deleteLater();
        return false;
    }
    view_->setFont(KonfigFont(33));
    view_->setListFormat(setup_.listFormat);
    if (setup_.columnList != 0) RestoreColumnWidths(view_, setup_.columnList, setup_.storedColumns);
    setWindowTitle(toDisplay(title(static_cast<std::uint32_t>(setup_.file->records()), false)));
    // The file is attached after the list format, and rows are first read by rebuildFromTop below,
    // when the window has its final size.
    view_->engine()->setFile(setup_.file, setup_.key);

    QWidget* carrier = openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, setup_.placeSlot);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(carrier)) {
        // Coming back to this sub-window rereads the rows, since another window may have changed
        // them. It is skipped while the form is open, because form and list share the record
        // buffer.
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* s) {
            if (s != nullptr && s == placeCarrier(this) && !closed_ && !inForm_)
                view_->engine()->refresh();
        });
    }
    layOut();
    view_->engine()->rebuildFromTop();
    enableButtons();
    view_->setFocus();
    restoreCursor();
    return true;
}

void ScheduleList::enableButtons() {
    const bool rows = !view_->engine()->isEmpty();
    update_->setEnabled(rows);
    delete_->setEnabled(rows);
}

void ScheduleList::request(int request) {
    // The form runs its own event loop, so keys and buttons could get here again; inForm_ keeps a
    // second form from starting over the same buffer.
    if (closed_ || inForm_) return;
    // Update and delete work on the record in the file's buffer, so the highlighted row is read
    // into it first. If that fails, or the list is empty, nothing opens.
    if (request != 1 && !view_->engine()->fetchCurrent()) return;
    if (request == 1) setup_.file->clear();
    inForm_ = true;
    const bool stored = runForm(request);
    inForm_ = false;
    // The list may have been closed down while the form was running; its files are then closed and
    // the view must not be read.
    if (closed_) return;
    if (stored) {
        setWindowTitle(toDisplay(title(static_cast<std::uint32_t>(setup_.file->records()), true)));
        // After a deletion the buffer holds no row to return to. After an insert or update it
        // holds the stored record, and the list is rebuilt around that one.
        if (request == 3)
            view_->engine()->refresh();
        else
            view_->engine()->rebuildAroundBuffer();
    }
    enableButtons();
    view_->setFocus();
}

// Returns true for a key dealt with here; other keys go on to the list itself.
bool ScheduleList::listKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        placeCarrier(this)->close();
        return true;
    }
    if (e->key() == Qt::Key_Insert) {
        request(1);
        return true;
    }
    if (e->key() == Qt::Key_Delete) {
        request(3);
        return true;
    }
    return false;
}

void ScheduleList::layOut() {
    const int w = width(), h = height();
    const auto x = [](int n) { return units(0, 0, n, 0).width(); };
    const auto y = [](int n) { return units(0, 0, 0, n).height(); };
    // The limits at 0 keep a very small window from producing negative sizes.
    upper_->setGeometry(x(2), y(2), std::max(0, w - x(4)), std::max(0, h - y(26)));
    lower_->setGeometry(x(2), h - y(23), std::max(0, w - x(4)), y(21));
    view_->setGeometry(x(8), y(8), std::max(0, w - x(16)), std::max(0, h - y(36)));
    // The buttons fit in the 46 units between their left edges.
    const int high = std::max({insert_->sizeHint().height(), update_->sizeHint().height(),
                               delete_->sizeHint().height(), y(14)});
    // Centres the buttons in a band of 17 units: at a height of 14 units, 1.5 are left above and
    // below. A taller button, from a larger font, makes the offset negative and grows evenly both
    // ways.
    const int top = h - y(20) + (y(17) - high) / 2;
    insert_->setGeometry(w - x(145), top, x(44), high);
    update_->setGeometry(w - x(99), top, x(44), high);
    delete_->setGeometry(w - x(53), top, x(44), high);
}

void ScheduleList::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layOut();
}

bool ScheduleList::event(QEvent* e) {
    if (windowKeyEvent(this, e, setup_.helpTopic)) return true;
    // This signal can come before open() has opened the files or after closeDown has closed them,
    // hence the flags.
    if (e->type() == QEvent::WindowActivate && filesOpen_ && !closed_ && !inForm_)
        view_->engine()->refresh();
    return QWidget::event(e);
}

// Closing takes two passes. The first is ignored and queues closeDown, which sets closed_ and
// closes the window again; the second is accepted. Queuing lets this event finish before the files
// and the window are taken down.
void ScheduleList::closeEvent(QCloseEvent* e) {
    if (closed_) {
        e->accept();
        return;
    }
    e->ignore();
    // With the form open the close is simply refused, as the form still needs the record buffer.
    if (inForm_) return;
    QMetaObject::invokeMethod(
        this, [this] { closeDown(true); }, Qt::QueuedConnection);
}

// Gives back what open() took, clearing each flag so that the destructor does not release it a
// second time. closed_ is set first: it turns repeated calls into no-ops and lets the final
// closeEvent through.
void ScheduleList::closeDown(bool byUser) {
    if (closed_) return;
    closed_ = true;
    // The database is chosen again only when the user closes the last of the two lists; while the
    // other one is still registered, the frame is left alone.
    if (byUser && TmGetId(setup_.other) == 0) post(kFrameThread, kChooseAgainEvent);
    if (registered_) TmDestroy(setup_.name);
    registered_ = false;
    if (filesOpen_)
        for (int n : setup_.files) OP_CLOSE(kClose, n);
    filesOpen_ = false;
    if (counted_) NextTask(14);
    counted_ = false;
    // Place and column widths are saved while the window still exists at its final size, before
    // close() below.
    SaveWindowPlace(this, PlaceStore::Second, setup_.placeSlot);
    if (setup_.columnList != 0) SaveColumnWidths(view_, setup_.columnList, setup_.storedColumns);
    placeCarrier(this)->close();
}

// ---- the definition list ----

BrowseBatch::BrowseBatch()
    : ScheduleList({kBrowseBatchName,
                    kBrowseTasksName,
                    kBatchHelp,
                    "160L(2)|M~Description~C(0)@s50@",
                    15,
                    0,
                    0,
                    {34, 35, 8, 2, 27},
                    &BAT.file,
                    BAT.IDKEY,
                    "Add a new import definition",
                    "Update highlighted import definition",
                    "Delete highlighted import definition",
                    "List of predefined import procedures"}) {
    setWindowIcon(themedIcon("document-import", QStyle::SP_FileDialogDetailedView));
    // Mouse events of an item view arrive at its viewport, so the filter that starts a drag sits
    // there and not on the list.
    view()->list()->viewport()->installEventFilter(this);
}

std::string BrowseBatch::title(std::uint32_t count, bool changed) const {
    return (changed ? " Batch List [" : " Predefined Import Procedures [") + std::to_string(count) +
           "]";
}

void BrowseBatch::fill(BrowseRow& row) const {
    const std::vector<ListColumn>& c = view()->engine()->columns();
    if (c.empty()) return;
    row.cells = {{formatCell(c[0], BAT.DESCRIPTION.view())}};
    // The id travels with the row, so dragData can name the definition without reading the file.
    row.data = BAT.ID.get();
}

bool BrowseBatch::runForm(int request) {
    // UPDATEBATCH takes its request from this global and resets it, so it has to be set directly
    // before the call.
    GlobalRequest = request;
    UPDATEBATCH();
    return GlobalResponse == 1;
}

// Gives the id as decimal text, or an empty array when no row is current or the row holds no id;
// the caller then starts no drag.
QByteArray BrowseBatch::dragData() const {
    const BrowseEngine* e = view()->engine();
    if (e->currentRow() < 0) return {};
    const auto* id = std::any_cast<std::uint32_t>(&e->row(e->currentRow()).data);
    return id == nullptr ? QByteArray() : QByteArray::number(*id);
}

// A drag begins when the left button is held and the pointer has moved at least the system's drag
// distance. Presses and releases are only noted and passed on, so selecting a row works as usual.
bool BrowseBatch::eventFilter(QObject* watched, QEvent* e) {
    if (watched != view()->list()->viewport()) return ScheduleList::eventFilter(watched, e);
    if (e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        pressed_ = m->button() == Qt::LeftButton;
        pressedAt_ = m->position().toPoint();
    } else if (e->type() == QEvent::MouseButtonRelease) {
        pressed_ = false;
    } else if (e->type() == QEvent::MouseMove && pressed_) {
        auto* m = static_cast<QMouseEvent*>(e);
        // A definition goes to a task form, which runs only under the task list.
        if ((m->position().toPoint() - pressedAt_).manhattanLength() >=
                QApplication::startDragDistance() &&
            TmGetId(kBrowseTasksName) != 0 && !inForm_) {
            // Reset before exec(), which runs until the drop: one press starts one drag, and the
            // release may never reach this filter.
            pressed_ = false;
            const QByteArray id = dragData();
            if (!id.isEmpty()) {
                auto* data = new QMimeData;
                data->setData(kBatchDragKind, id);
                auto* drag = new QDrag(this);
                drag->setMimeData(data);
                drag->exec(Qt::CopyAction);
            }
            return true;
        }
    }
    return false;
}

// The result of open() needs no check, because on failure the window has arranged its own
// deletion.
void StartBrowseBatch() {
    auto* window = new BrowseBatch();
    window->open();
}

// ---- shared look of the forms ----

void colourCurrentTab(QTabWidget* sheet, int index) {
    const QColor colour = KonfigColour(22);
    QTabBar* bar = sheet->tabBar();
    // An invalid QColor gives a tab back its default text colour, so the tab left behind loses its
    // mark, and no mark is shown when no colour is configured.
    for (int i = 0; i < bar->count(); ++i)
        bar->setTabTextColor(i, i == index && colour.isValid() ? colour : QColor());
}

// Builds the common frame of a form, with the sheet above, the instruction box below it and the OK
// button last. The button is returned unconnected, and `instruction` receives the new text box;
// the form owns both.
QPushButton* layOutForm(QDialog* form, QTabWidget* sheet, QPlainTextEdit*& instruction) {
    // Every tab's caption shows; no scrolling through them.
    sheet->setUsesScrollButtons(false);
    auto* box = new QGroupBox(toDisplay(" Instructions "), form);
    box->setObjectName("InstructionBox");
    instruction = new QPlainTextEdit(box);
    instruction->setObjectName("Instruction");
    instruction->setReadOnly(true);
    // A starting height only; fitFormInstruction replaces it once the texts and the width are
    // known.
    instruction->setFixedHeight(units(0, 0, 0, 52).height());
    paintWindowColour(instruction);
    (new QVBoxLayout(box))->addWidget(instruction);
    auto* ok = new QPushButton(toDisplay("OK"), form);
    ok->setObjectName("OK");
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    auto* v = new QVBoxLayout(form);
    v->addWidget(sheet, 1);
    v->addWidget(box);
    v->addLayout(buttons);
    return ok;
}

// Measures all texts the form can show and fixes the box at the tallest, so the form does not
// change its height when the user moves between tabs.
void fitFormInstruction(QDialog* form, QPlainTextEdit* instruction,
                        std::initializer_list<int> texts) {
    std::vector<QString> shown;
    for (int text : texts) shown.push_back(toDisplay(displayText(GetMenuText(text))));
    // At the size the form opens with: its own, wherever it stands.
    form->adjustSize();
    // fitTextBox reads the box's present width, which is right only after the layouts have run.
    layOutNow(form);
    fitTextBox(instruction, shown);
}

// ---- the definition form ----

BatchForm::BatchForm(int request) : request_(request) {
    setObjectName("UPDATEBATCH");
    build();
    if (request_ == 1) {
        BAT.file.clear();
        // A new definition starts with single files; applyKinds may still replace this with the
        // method its type prefers.
        BAT.SELMETHOD = 2;
    }
    // The opening call for this record: position_ and queue_ are kept and passed to the closing
    // SaveRec in changeDefinition and deleteDefinition.
    position_ = SaveRec(BAT.file, request_, true, queue_);
    // A raw copy of the record as opened. putRecord starts from it, so fields without a control on
    // the form keep their contents.
    image_.assign(BAT.file.record(), BAT.file.record() + BAT.file.decl().recordSize());
    loadRecord();
    applyLook();
    const char* titles[] = {" Add New Import definition", " Update Import definition",
                            " Delete Import definition"};
    const char* tips[] = {" Accept new Import definition", " Accept update of Import definition",
                          " Confirm deletion of Import definition"};
    const int r = std::clamp(request_, 1, 3) - 1;
    setWindowTitle(toDisplay(titles[r]));
    ok_->setToolTip(toDisplay(tips[r]));
    // For a deletion the pages are disabled one by one instead of the whole sheet, so the tabs can
    // still be opened and read.
    if (request_ == 3)
        for (int i = 0; i < sheet_->count(); ++i) sheet_->widget(i)->setEnabled(false);
    // These are the text numbers tabChanged can choose; a number added there belongs here too, or
    // its text may not fit the box.
    fitFormInstruction(this, instruction_, {20, 21, 22, 23, 24, 25, 27});
    RestoreWindowPlace(this, PlaceStore::Second, kFormPlaceSlot);
    // Called by hand, because the sheet's first change of tab came during build(), before the
    // signal was connected.
    tabChanged(0);
    description_->setFocus();
}

BatchForm::~BatchForm() = default;

void BatchForm::build() {
    sheet_ = new QTabWidget(this);
    sheet_->setObjectName("Sheet");
    // The order of the tabs is fixed by their use as numbers: applyKinds hides tab 2, and
    // tabChanged picks its text by index.
    sheet_->addTab(buildGeneral(), toDisplay("General"));
    sheet_->addTab(buildKinds(), toDisplay("Msg types"));
    sheet_->addTab(buildMethod(), toDisplay("Method"));
    sheet_->addTab(buildFiles(), toDisplay("File spec"));
    sheet_->addTab(buildOptions(), toDisplay("Options"));
    // Connected only after the tabs are added. Adding the first one already emits currentChanged,
    // and tabChanged writes to instruction_, which layOutForm creates below.
    connect(sheet_, &QTabWidget::currentChanged, this, &BatchForm::tabChanged);
    ok_ = layOutForm(this, sheet_, instruction_);
    connect(ok_, &QPushButton::clicked, this, [this] { save(); });
    sheet_->setMinimumSize(units(0, 0, 250, 110).size());
}

QWidget* BatchForm::buildGeneral() {
    auto* page = new QWidget;
    auto* descGroup = new QGroupBox(toDisplay(" Import Batch Description "), page);
    // 50 is the width of BAT.DESCRIPTION, so what can be typed here also fits the record.
    description_ = entry("Description", 50, "Import definition", descGroup);
    (new QVBoxLayout(descGroup))->addWidget(description_);
    auto* typeGroup = new QGroupBox(toDisplay(" Import file type "), page);
    typeBox_ = new QComboBox(typeGroup);
    typeBox_->setObjectName("TypeBox");
    typeBox_->setToolTip(toDisplay("Import file type"));
    typeBox_->setMaxVisibleItems(static_cast<int>(kImportTypeCount));
    (new QVBoxLayout(typeGroup))->addWidget(typeBox_);
    // activated comes from the user's choice alone. fillTypeList also sets the index, and
    // currentIndexChanged would then reset the form through typeChosen.
    connect(typeBox_, &QComboBox::activated, this, &BatchForm::typeChosen);
    auto* v = new QVBoxLayout(page);
    v->addWidget(descGroup);
    v->addWidget(typeGroup);
    v->addStretch(1);
    return page;
}

QWidget* BatchForm::buildKinds() {
    auto* page = new QWidget;
    mailCheck_ = check("MailMsg", " Mail import to:", "Mail message import", page);
    mailEntry_ = entry("MailEntry", kTargetWidth, "Target mail database", page);
    mailButton_ = lookupButton("MailLookup", "Lookup mail database", page);
    forumCheck_ = check("ForumMsg", " Forum message import", "Forum message import", page);
    forumEntry_ = entry("ForumEntry", kTargetWidth, "Target Forum database", page);
    forumButton_ = lookupButton("ForumLookup", "Lookup Forum database", page);
    newsCheck_ = check("NewsgroupMsg", " Newsgroup message import", nullptr, page);
    auto* filter = new QGroupBox(page);
    allMessages_ = new QRadioButton(toDisplay(" Import all messages"), filter);
    allMessages_->setObjectName("AllMessages");
    noMessages_ =
        new QRadioButton(toDisplay(" Import no messages (database creation only)"), filter);
    noMessages_->setObjectName("NoMessages");
    auto* fv = new QVBoxLayout(filter);
    fv->addWidget(allMessages_);
    fv->addWidget(noMessages_);
    // Room for 30 letters in the font that applyLook gives these entries later.
    const int wide = QFontMetrics(KonfigFont(35)).horizontalAdvance(QString(30, QChar('x')));
    mailEntry_->setMinimumWidth(wide);
    forumEntry_->setMinimumWidth(wide);

    // clicked is not emitted by setChecked, so the two handlers can set each other's box without
    // calling one another in a circle.
    connect(mailCheck_, &QCheckBox::clicked, this, &BatchForm::mailTicked);
    connect(forumCheck_, &QCheckBox::clicked, this, &BatchForm::forumTicked);
    connect(mailButton_, &QToolButton::clicked, this, [this] { mailLookup(true); });
    connect(forumButton_, &QToolButton::clicked, this, [this] { forumLookup(true); });
    connect(mailEntry_, &QLineEdit::editingFinished, this, [this] {
        // Only typed text counts as modified. Passing through the field untouched starts no
        // lookup, and text set by the form itself does not either.
        if (mailEntry_->isModified()) mailLookup(false);
    });
    connect(forumEntry_, &QLineEdit::editingFinished, this, [this] {
        if (forumEntry_->isModified()) forumLookup(false);
    });

    auto* g = new QGridLayout(page);
    g->addWidget(mailCheck_, 0, 0);
    g->addWidget(mailEntry_, 0, 1);
    g->addWidget(mailButton_, 0, 2);
    g->addWidget(forumCheck_, 1, 0);
    g->addWidget(forumEntry_, 1, 1);
    g->addWidget(forumButton_, 1, 2);
    g->addWidget(newsCheck_, 2, 0, 1, 3);
    g->addWidget(filter, 3, 0, 1, 3);
    g->setRowStretch(4, 1);
    g->setColumnStretch(1, 1);
    return page;
}

QWidget* BatchForm::buildMethod() {
    auto* page = new QWidget;
    methodGroup_ = new QGroupBox(toDisplay(" Preferred file selection method "), page);
    methodGroup_->setObjectName("MethodGroup");
    const char* texts[] = {" Directory Tree selection", " Directory selection", " File selection"};
    const char* tips[] = {"Select all files in directory tree", "Select all files in directory",
                          "Select files manually"};
    const char* names[] = {"TreeMethod", "DirectoryMethod", "FileMethod"};
    auto* mv = new QVBoxLayout(methodGroup_);
    // The position in this loop is the method number that method() returns and BAT.SELMETHOD
    // stores, so the three rows must keep their order.
    for (int i = 0; i < 3; ++i) {
        methods_[i] = new QRadioButton(toDisplay(texts[i]), methodGroup_);
        methods_[i]->setObjectName(names[i]);
        methods_[i]->setToolTip(toDisplay(tips[i]));
        mv->addWidget(methods_[i]);
        // A change of method alters the labels and the visible part of the "File spec" tab as well
        // as its instruction text.
        connect(methods_[i], &QRadioButton::clicked, this, [this] {
            showMethod();
            tabChanged(sheet_->currentIndex());
        });
    }
    auto* v = new QVBoxLayout(page);
    v->addWidget(methodGroup_);
    v->addStretch(1);
    return page;
}

QWidget* BatchForm::buildFiles() {
    auto* page = new QWidget;
    dirGroup_ = new QGroupBox(page);
    dirGroup_->setObjectName("DirectoryGroup");
    // The same 254 characters as the buffer lookupFiles gives to the directory dialog. The entry
    // is read-only, so a path comes from the record, the settings or that dialog.
    dirEntry_ = entry("DirectoryEntry", 254, nullptr, dirGroup_);
    dirEntry_->setReadOnly(true);
    dirButton_ = lookupButton("DirectoryLookup", "Select import file(s)", dirGroup_);
    auto* dh = new QHBoxLayout(dirGroup_);
    dh->addWidget(dirEntry_, 1);
    dh->addWidget(dirButton_);
    connect(dirButton_, &QToolButton::clicked, this, &BatchForm::lookupFiles);
    masksGroup_ = new QGroupBox(page);
    masksGroup_->setObjectName("MasksGroup");
    // The entry shows no more than 40 characters; what is saved is taken from masks_, not from
    // here.
    masksEntry_ = entry("MasksEntry", 40, nullptr, masksGroup_);
    masksEntry_->setReadOnly(true);
    (new QVBoxLayout(masksGroup_))->addWidget(masksEntry_);
    fileGroup_ = new QGroupBox(toDisplay(" File list "), page);
    fileGroup_->setObjectName("FileGroup");
    fileList_ = new QTreeWidget(fileGroup_);
    fileList_->setObjectName("FileList");
    fileList_->setRootIsDecorated(false);
    fileList_->setHeaderLabels({toDisplay("FileName")});
    (new QVBoxLayout(fileGroup_))->addWidget(fileList_);
    auto* v = new QVBoxLayout(page);
    v->addWidget(dirGroup_);
    v->addWidget(masksGroup_);
    v->addWidget(fileGroup_, 1);
    v->addStretch(0);
    return page;
}

QWidget* BatchForm::buildOptions() {
    auto* page = new QWidget;
    reimportCheck_ = check("AllowReimp", " Allow reimport", "Update existing messages", page);
    topicCheck_ = check("AttachTopic", " Attach a topic to all imported mail messages",
                        "Attach a topic", page);
    topicGroup_ = new QGroupBox(toDisplay(" Topic "), page);
    topicGroup_->setObjectName("TopicGroup");
    topicEntry_ = entry("TopicEntry", 40, "Selected topic", topicGroup_);
    topicButton_ = lookupButton("TopicLookup", "Lookup topic", topicGroup_);
    auto* th = new QHBoxLayout(topicGroup_);
    th->addWidget(topicEntry_, 1);
    th->addWidget(topicButton_);
    connect(topicCheck_, &QCheckBox::clicked, this, &BatchForm::topicTicked);
    connect(topicButton_, &QToolButton::clicked, this, [this] { topicLookup(true); });
    connect(topicEntry_, &QLineEdit::editingFinished, this, [this] {
        if (topicEntry_->isModified()) topicLookup(false);
    });
    auto* v = new QVBoxLayout(page);
    v->addWidget(reimportCheck_);
    v->addWidget(topicCheck_);
    v->addWidget(topicGroup_);
    v->addStretch(1);
    return page;
}

void BatchForm::applyLook() {
    paintWindowColour(dirEntry_);
    paintWindowColour(masksEntry_);
    const QFont font = KonfigFont(35);
    for (QWidget* w : std::initializer_list<QWidget*>{typeBox_, description_, mailEntry_,
                                                      forumEntry_, dirEntry_})
        w->setFont(font);
    fileList_->setFont(KonfigFont(33));
}

// The value follows the order of the buttons; 2 is the answer if none is checked.
std::uint8_t BatchForm::method() const {
    for (std::uint8_t i = 0; i < 3; ++i)
        if (methods_[i]->isChecked()) return i;
    return 2;
}

std::string BatchForm::typeLabel() const {
    return std::string(clip(typeName_));
}

// Copies the BAT buffer into members and controls before anything else is read. The order below
// matters: the type is settled before the rules that depend on it, and applyTopic comes last
// because it looks at the final ticks.
void BatchForm::loadRecord() {
    id_ = BAT.ID;
    fileType_ = BAT.FILETYPE;
    mailBox_ = BAT.MAILBOX;
    database_ = BAT.DATABASE;
    mailTopic_ = BAT.MAILTOPIC;
    impPath_ = BAT.IMPPATH.str();
    description_->setText(toDisplay(BAT.DESCRIPTION.str()));
    mailCheck_->setChecked(BAT.MAILMSG != 0);
    forumCheck_->setChecked(BAT.FORUMMSG != 0);
    newsCheck_->setChecked(BAT.NEWSGROUPMSG != 0);
    (BAT.MSGFILTER == 2 ? noMessages_ : allMessages_)->setChecked(true);
    reimportCheck_->setChecked(BAT.ALLOWREIMP != 0);
    // A stored value above 2 is taken as 2, since there are just three buttons.
    methods_[std::min<std::uint8_t>(BAT.SELMETHOD, 2)]->setChecked(true);
    const std::uint8_t storedMethod = BAT.SELMETHOD;

    // Only an update loads entries. A new definition has none, and a deletion leaves the list on
    // its page empty.
    if (request_ == 2) {
        if (storedMethod != 2) {
            std::string unused;
            // When no masks are stored, or they do not fit, the type's default masks take their
            // place.
            if (LoadFileList(storedMethod, id_, masks_.ref(), unused) != 1)
                DefaultMasks(fileType_, masks_.ref());
            masksEntry_->setText(toDisplay(masks_.str()));
        } else {
            std::vector<std::string> names;
            // Read one by one into a vector, not through LoadFileList, because the page shows the
            // names singly. UPDATEBATCH already has FLI open.
            FLI.file.clear();
            FLI.ID = id_;
            if (FLI.file.setFrom(FLI.IDKEY))
                while (FLI.file.next() && FLI.ID == id_) names.push_back(FLI.FILESPEC.str());
            showFileList(names);
        }
    }
    if (!clip(impPath_).empty()) directory_ = impPath_;

    // A record without a type takes the one from the settings, and if that is 0 too, the built-in
    // default.
    if (fileType_ == 0) {
        fileType_ = static_cast<std::uint32_t>(KonfigValue(12));
        if (fileType_ == 0) fileType_ = kDefaultImportType;
    }
    fillTypeList();
    // For a new definition the type's defaults are set. For a stored one only the forced values
    // are, so the user's own ticks survive.
    applyKinds(request_ == 1);
    if (clip(impPath_).empty()) impPath_ = KonfigText(14);
    directory_ = impPath_;
    dirEntry_->setText(toDisplay(directory_));

    // The topic lives in the MailBox's own topic file.
    topicCheck_->setChecked(false);
    // The tick is set only if the topic is still found in the MailBox's file. Otherwise it stays
    // off, and applyTopic at the end drops the id.
    if (mailTopic_ != 0 && mailCheck_->isChecked() && mailBox_ != 0 &&
        makeMailBoxCurrent(mailBox_)) {
        // The topic file is open only while Mem points at the MailBox: opened after
        // makeMailBoxCurrent, closed before clearCurrentDatabase.
        OP_CLOSE(kOpen, 1);
        COD.file.clear();
        COD.TYPE = kTopicType;
        if (Codes.setFrom(COD.ClassKey)) {
            while (Codes.next() && COD.TYPE == kTopicType) {
                if (COD.ID == mailTopic_) {
                    topicEntry_->setText(toDisplay(COD.INDEX.str()));
                    topicCheck_->setChecked(true);
                    break;
                }
            }
        }
        OP_CLOSE(kClose, 1);
        clearCurrentDatabase();
    }
    applyMethodRule();
    loadMailBox();
    loadForum();
    applyTopic();
}

// Refills the list for fileType_ and also sets typeName_, from which the labels are made.
void BatchForm::fillTypeList() {
    FileTypeList(fileType_, kImportTypeNameWidth, typeName_, typeList_);
    // Sorted by name, so a row number says nothing about the type; the code is kept as the item's
    // data and looked up by findData.
    std::sort(typeList_.begin(), typeList_.end(),
              [](const FileTypeRow& a, const FileTypeRow& b) { return a.name < b.name; });
    typeBox_->clear();
    for (const FileTypeRow& row : typeList_) typeBox_->addItem(toDisplay(row.name), row.code);
    typeBox_->setCurrentIndex(typeBox_->findData(fileType_));
}

// Applies the rules of the current type. With `set` true each tick and the method get the type's
// default; otherwise only the values marked "always" are changed.
void BatchForm::applyKinds(bool set) {
    const FormKinds k = kindsOf(fileType_);
    forumCheck_->setText(toDisplay(IsCaptureType(fileType_) ? " Forum message import to:"
                                                            : " Forum message import"));
    mailCheck_->setEnabled(k.mailEnabled);
    forumCheck_->setEnabled(k.forumEnabled);
    newsCheck_->setEnabled(k.newsEnabled);
    if (set || k.mailAlways) mailCheck_->setChecked(k.mail == 1);
    if (set || k.forumAlways) forumCheck_->setChecked(k.forum == 1);
    if (set || k.newsAlways) newsCheck_->setChecked(k.news == 1);
    if (set || k.methodAlways) methods_[k.method]->setChecked(true);
    mailEntry_->setVisible(k.mailShown);
    mailButton_->setVisible(k.mailShown);
    forumEntry_->setVisible(k.forumShown);
    forumButton_->setVisible(k.forumShown);
    // Without a target field the user could not see a database left from before, so it is cleared
    // and not stored.
    if (!k.forumShown) {
        database_ = 0;
        forumEntry_->clear();
    }
    allMessages_->setEnabled(k.filterEnabled);
    noMessages_->setEnabled(k.filterEnabled);
    // A filter that cannot be changed imports all: a greyed "no messages" would import none.
    if (!k.filterEnabled) allMessages_->setChecked(true);
    // Tab 2 is "Method".
    sheet_->setTabVisible(2, methodTabShown(fileType_));
    // Read after the ticks above have been settled; a target can be edited only while its kind is
    // ticked.
    const bool mail = mailCheck_->isChecked();
    mailEntry_->setEnabled(mail);
    mailButton_->setEnabled(mail);
    forumEntry_->setEnabled(forumCheck_->isChecked());
    forumButton_->setEnabled(forumCheck_->isChecked());
}

// Runs after applyKinds, since it can overrule the method chosen there. Type 31 shows the
// difference to the hidden tab: its "Method" tab stays visible, but the group is greyed with
// method 2 checked.
void BatchForm::applyMethodRule() {
    const bool fixed = isFileSelectionType(fileType_);
    if (fixed) methods_[2]->setChecked(true);
    methodGroup_->setEnabled(!fixed && request_ != 3);
    showMethod();
}

void BatchForm::showMethod() {
    const std::uint8_t m = method();
    dirGroup_->setTitle(
        toDisplay(m == 0 ? "Top directory for import files: " : "Directory for import files: "));
    dirButton_->setToolTip(toDisplay(m == 0   ? "Select top directory for import files"
                                     : m == 1 ? "Select import file(s) directory"
                                              : "Select import file(s)"));
    masksGroup_->setTitle(toDisplay(" Import " + typeLabel() + " file(s) with extensions: "));
    masksEntry_->setToolTip(toDisplay("Import file extensions"));
    // Masks and the file list exclude each other: methods 0 and 1 show the masks, method 2 the
    // list.
    masksGroup_->setVisible(m != 2);
    fileGroup_->setVisible(m == 2);
}

void BatchForm::loadMailBox() {
    // With no MailBox in the record, the one from the settings is proposed.
    if (mailBox_ == 0) mailBox_ = static_cast<std::uint32_t>(KonfigValue(19));
    // The id must still exist and be a mail database; otherwise the field is emptied and the id
    // dropped below.
    if (mailBox_ != 0 && readForum(mailBox_) && FOR.TYPE == kMailType) {
        mailEntry_->setText(toDisplay(FOR.DESCRIPTION.str().substr(0, kTargetWidth)));
    } else {
        mailEntry_->clear();
        if (mailBox_ != 0) {
            std::int32_t none = 0;
            std::string unused;
            Konfig(2, 19, none, unused);
        }
        mailBox_ = 0;
    }
    // True only when there is no mail database at all, not merely none chosen; typeChosen then
    // refuses the formats that carry nothing but mail.
    noMailBox_ = mailBox_ == 0 && !anyMailDatabase();
}

// A forum database that has gone is dropped to 0, which CheckImportDef later refuses for the
// capture formats when forum messages are ticked.
void BatchForm::loadForum() {
    if (database_ != 0 && readForum(database_)) {
        forumEntry_->setText(toDisplay(FOR.DESCRIPTION.str().substr(0, kTargetWidth)));
    } else {
        forumEntry_->clear();
        database_ = 0;
    }
}

void BatchForm::tabChanged(int index) {
    // Tabs 0 to 2 give 20 to 22. The last two are set below: tab 3 gives 27, 25 or 23 for methods
    // 0, 1 and 2, and tab 4 gives 24.
    int text = 20 + index;  // General, Msg types, Method
    if (index == 3) text = method() == 0 ? 27 : method() == 1 ? 25 : 23;
    if (index == 4) text = 24;
    instruction_->setPlainText(toDisplay(displayText(GetMenuText(text))));
    colourCurrentTab(sheet_, index);
}

void BatchForm::typeChosen(int index) {
    if (index < 0 || index >= typeBox_->count()) return;
    const std::uint32_t code = typeBox_->itemData(index).toUInt();
    // Refused before anything is reset, so the earlier choices stay and the box returns to the old
    // type.
    if (noMailBox_ && among(code, {6, 8, 20, 22, 23, 26, 27, 30})) {
        showMessage("Set up MailBox before import!", "No MailBox available!", Icon::Warning,
                    kButtonOk, kButtonOk);
        typeBox_->setCurrentIndex(typeBox_->findData(fileType_));
        typeBox_->setFocus();
        return;
    }
    // Choosing the same type again must not wipe the form.
    if (code == fileType_) return;
    // A new type starts afresh; the definition keeps its id and title only.
    fileType_ = code;
    typeChanged_ = true;
    mailBox_ = 0;
    database_ = 0;
    mailTopic_ = 0;
    impPath_.clear();
    directory_.clear();
    masks_.clear();
    files_.clear();
    // Earlier files belonged to the old type; a new definition cannot be stored until files are
    // chosen again.
    filesChosen_ = false;
    dirEntry_->clear();
    masksEntry_->clear();
    fileList_->clear();
    reimportCheck_->setChecked(false);
    allMessages_->setChecked(true);
    topicCheck_->setChecked(false);
    topicEntry_->clear();
    // First the type's name, which the labels need, then the defaults of the type, and then
    // applyMethodRule, which may override the default method.
    fillTypeList();
    loadMailBox();
    applyKinds(true);
    applyMethodRule();
    loadForum();
    applyTopic();
}

void BatchForm::mailTicked() {
    // A capture file goes to one target, so mail and forum act as a pair of which exactly one is
    // ticked.
    if (IsCaptureType(fileType_)) forumCheck_->setChecked(!mailCheck_->isChecked());
    const bool mail = mailCheck_->isChecked();
    mailEntry_->setEnabled(mail);
    mailButton_->setEnabled(mail);
    forumEntry_->setEnabled(forumCheck_->isChecked());
    forumButton_->setEnabled(forumCheck_->isChecked());
    // A topic is attached to mail messages, so it cannot remain without them.
    if (!mail) topicCheck_->setChecked(false);
    applyTopic();
}

void BatchForm::forumTicked() {
    // Sets the opposite box and lets mailTicked do the rest. Ticking forum clears mail, and
    // mailTicked then sets forum to "not mail", which is the tick just made.
    if (IsCaptureType(fileType_)) mailCheck_->setChecked(!forumCheck_->isChecked());
    mailTicked();
}

// `list` is true for the lookup button and false for a typed name. ForumLup works on copies, so
// mailBox_ changes only after the result has been judged.
void BatchForm::mailLookup(bool list) {
    std::uint32_t id = mailBox_;
    std::string name = fromDisplay(mailEntry_->text());
    std::uint8_t type = kMailType;
    const std::uint8_t found = ForumLup(id, name, 1, list ? 1 : 0, type);
    // Without this, leaving the entry again would repeat the lookup.
    mailEntry_->setModified(false);
    if (found != 1 || clip(name).empty() || id == 0) {
        mailEntry_->clear();
        mailBox_ = 0;
        topicCheck_->setChecked(false);
        applyTopic();
        mailEntry_->setFocus();
        return;
    }
    // Topic ids belong to one MailBox's own file, so another MailBox makes the chosen topic
    // meaningless.
    if (id != mailBox_) topicCheck_->setChecked(false);
    mailBox_ = id;
    mailEntry_->setText(toDisplay(name.substr(0, kTargetWidth)));
    applyTopic();
}

// Works as mailLookup does, but no topic depends on a forum database, so nothing further needs
// resetting.
void BatchForm::forumLookup(bool list) {
    std::uint32_t id = database_;
    std::string name = fromDisplay(forumEntry_->text());
    std::uint8_t type = kForumType;
    const std::uint8_t found = ForumLup(id, name, 1, list ? 1 : 0, type);
    forumEntry_->setModified(false);
    if (found != 1 || clip(name).empty() || id == 0) {
        forumEntry_->clear();
        database_ = 0;
        forumEntry_->setFocus();
        return;
    }
    database_ = id;
    forumEntry_->setText(toDisplay(name.substr(0, kTargetWidth)));
}

void BatchForm::topicTicked() {
    applyTopic();
}

void BatchForm::topicLookup(bool list) {
    // Topics are read from the MailBox's folder; without a MailBox, or with its folder gone, there
    // is nothing to search and the form is left as it is.
    if (!mailCheck_->isChecked() || mailBox_ == 0 || !makeMailBoxCurrent(mailBox_)) return;
    std::uint32_t id = 0, count = 0;
    std::string text = fromDisplay(topicEntry_->text());
    const bool found = Lkup1(id, 1, kTopicType, text, list ? 1 : 0, count) == 1 && id != 0;
    // The MailBox is current only for the lookup itself and is cleared whether or not a topic was
    // found.
    clearCurrentDatabase();
    topicEntry_->setModified(false);
    topicCheck_->setChecked(found);
    if (found) {
        mailTopic_ = id;
        topicEntry_->setText(toDisplay(text));
    } else {
        topicCheck_->setFocus();
    }
    // Not found means unticked, and applyTopic then also clears the topic id and its text.
    applyTopic();
}

// Brings the topic controls in line with the ticks. Any code that changes the mail or topic tick
// has to call it afterwards, so that mailTopic_ is 0 whenever no topic is attached.
void BatchForm::applyTopic() {
    const bool mail = mailCheck_->isChecked();
    if (!mail) topicCheck_->setChecked(false);
    const bool on = topicCheck_->isChecked();
    topicCheck_->setEnabled(mail && request_ != 3);
    topicGroup_->setEnabled(on && request_ != 3);
    if (!on) {
        mailTopic_ = 0;
        topicEntry_->clear();
    }
}

// files_ is what gets saved; the tree is only its picture, so both are replaced together.
void BatchForm::showFileList(const std::vector<std::string>& names) {
    files_ = names;
    fileList_->clear();
    for (const std::string& n : names) new QTreeWidgetItem(fileList_, {toDisplay(n)});
}

void BatchForm::lookupFiles() {
    // Each visit starts from the type's default masks, not from those chosen last time.
    DefaultMasks(fileType_, masks_.ref());
    FixedString<254> directory(clip(impPath_).empty() ? KonfigText(14) : impPath_);
    // Types with a fixed method open the dialog for single files whatever the buttons say.
    const std::uint8_t mode = isFileSelectionType(fileType_) ? kFileSelectionMode : method();
    std::string fileList;
    // Any answer but 1 discards the previous choice as well: names, masks and directory are all
    // emptied.
    if (DIRECTORYDIALOG(mode, directory.ref(), masks_.ref(), 0, typeLabel() + " format file(s)",
                        fileList, this) != 1) {
        filesChosen_ = false;
        showFileList({});
        masks_.clear();
        masksEntry_->clear();
        impPath_.clear();
        directory_.clear();
        dirEntry_->clear();
        return;
    }
    filesChosen_ = true;
    if (mode == kFileSelectionMode) {
        showFileList(splitFileList(fileList));
        // Only here is a closing separator removed; for a tree or a directory the path is kept as
        // the dialog gave it.
        impPath_ = importPathOf(directory.str());
    } else {
        showFileList({});
        masksEntry_->setText(toDisplay(masks_.str()));
        impPath_ = directory.str();
    }
    directory_ = impPath_;
    dirEntry_->setText(toDisplay(directory_));
}

// Checks the choices, stores them and closes the form. Every failure has shown its message or set
// the focus by then and leaves the form open for another try.
bool BatchForm::save() {
    if (request_ != 3 &&
        CheckImportDef(fileType_, mailCheck_->isChecked() ? mailBox_ : 0,
                       forumCheck_->isChecked() ? database_ : 0, mailCheck_->isChecked(),
                       forumCheck_->isChecked(), newsCheck_->isChecked()) != 1) {
        ok_->setFocus();
        return false;
    }
    if (!store()) return false;
    accept();
    return true;
}

bool BatchForm::store() {
    const std::string error(clip(errorText()));
    // A new definition has no stored entries to fall back on. An update may keep its own, see
    // changeDefinition.
    if (request_ == 1 && !filesChosen_) {
        showMessage(error + "\r\nYou must specify which files to import!",
                    " File specification error!", Icon::Warning, kButtonOk, kButtonOk);
        dirButton_->setFocus();
        return false;
    }
    if (request_ != 3 && method() == 2 && files_.empty()) {
        showMessage(error +
                        "\r\nWhen using the file selection method \r\nyou must select which "
                        "file(s) to import!",
                    " File specification error!", Icon::Warning, kButtonOk, kButtonOk);
        dirButton_->setFocus();
        return false;
    }
    // Checked before any transaction starts: 100 characters fit, 101 are refused instead of being
    // cut into another path.
    if (request_ != 3 && impPath_.size() > kImpPathWidth) {
        showMessage("The import directory \"" + impPath_ +
                        "\" is longer than an import definition can hold (" +
                        std::to_string(kImpPathWidth) + " characters).|It is not stored.",
                    "Import setup error!", Icon::Information);
        dirButton_->setFocus();
        return false;
    }
    const bool stored = request_ == 1   ? addDefinition()
                        : request_ == 2 ? changeDefinition()
                                        : deleteDefinition();
    if (!stored) {
        // A write that failed may have rolled back by itself, so rollback runs only if the
        // transaction is still open.
        if (inTransaction()) rollback();
        description_->setFocus();
    }
    return stored;
}

// The record as edited into the buffer, over the image the form opened with.
void BatchForm::putRecord() {
    // The buffer may have been used by other reads since the form opened, so the saved image is
    // laid down before the edited fields.
    std::copy(image_.begin(), image_.end(), BAT.file.record());
    const bool mail = mailCheck_->isChecked();
    BAT.ID = id_;
    BAT.TYPE = 1;
    BAT.DESCRIPTION = fromDisplay(description_->text());
    // Targets of unticked kinds are stored as 0, so no id remains for a kind that is not imported.
    BAT.DATABASE = forumCheck_->isChecked() ? database_ : 0;
    BAT.FILETYPE = static_cast<std::uint8_t>(fileType_);
    BAT.IMPPATH = impPath_;
    BAT.SELMETHOD = method();
    BAT.MAILBOX = mail ? mailBox_ : 0;
    BAT.MAILMSG = mail ? 1 : 0;
    BAT.FORUMMSG = forumCheck_->isChecked() ? 1 : 0;
    BAT.NEWSGROUPMSG = newsCheck_->isChecked() ? 1 : 0;
    // 2 stands for no messages and 0 for all, matching the test in loadRecord.
    BAT.MSGFILTER = noMessages_->isChecked() ? 2 : 0;
    BAT.ALLOWREIMP = reimportCheck_->isChecked() ? 1 : 0;
    BAT.MAILTOPIC = mail && topicCheck_->isChecked() ? mailTopic_ : 0;
}

// Deletes the old entries and writes the new ones. Both must run in the caller's transaction: if
// saving fails, the rollback also brings the old list back.
bool BatchForm::replaceFileList(std::uint32_t id) {
    FLI.file.clear();
    FLI.ID = id;
    // Starts at the definition's first entry and stops at the first record with another id.
    if (!deleteWhile(FLI.file, FLI.IDKEY, [id] { return FLI.ID == id; })) return false;
    // Masks and names are both passed on; SaveFileList takes the one that suits the method.
    return SaveFileList(method(), id, masks_.view(), joinFileList(files_)) == 1;
}

bool BatchForm::addDefinition() {
    // The id is taken before the transaction: a rolled-back attempt only leaves a gap.
    const std::uint32_t id = NextNr();
    if (id == 0) return false;
    logout(kWaitSeconds, {&BAT.file, &FLI.file});
    if (TransCheck() != 0) return false;
    // Set before putRecord, which copies id_ into the record.
    id_ = id;
    putRecord();
    if (UppDat(BAT.file, kOpAdd, kReportAndRollBack) != 1) return false;
    if (!replaceFileList(id)) return false;
    commit();
    if (TransCheck() != 0) return false;
    // Filled once more after the commit, because the list rebuilds itself around the record in
    // this buffer.
    putRecord();
    return true;
}

bool BatchForm::changeDefinition() {
    logout(kWaitSeconds, {&BAT.file, &FLI.file});
    if (TransCheck() != 0) return false;
    putRecord();
    // The record's check comes first: refused, nothing of the definition has changed.
    if (SaveRec(BAT.file, 2, false, queue_, position_) != "OK") return false;
    // If the user did not go through the file dialog, the stored entries stay as they are and are
    // not rewritten.
    if (filesChosen_ && !replaceFileList(id_)) return false;
    commit();
    if (TransCheck() != 0) return false;
    putRecord();
    return true;
}

// Removes the definition, its entries and the task records that refer to it in one transaction, so
// no task is left pointing at a definition that has gone.
bool BatchForm::deleteDefinition() {
    logout(kWaitSeconds, {&BAT.file, &FLI.file, &TIM.file});
    if (TransCheck() != 0) return false;
    std::copy(image_.begin(), image_.end(), BAT.file.record());
    // A local copy for the lambdas below, which run while records are being read and deleted.
    const std::uint32_t id = id_;
    if (SaveRec(BAT.file, 3, false, queue_, position_) != "OK") return false;
    FLI.file.clear();
    FLI.ID = id;
    if (!deleteWhile(FLI.file, FLI.IDKEY, [id] { return FLI.ID == id; })) return false;
    // Every task loses the definition.
    TIM.file.clear();
    TIM.BATCHID = id;
    if (!deleteWhile(TIM.file, TIM.BATCHKEY, [id] { return TIM.BATCHID == id; })) return false;
    commit();
    return TransCheck() == 0;
}

// The window keys, help among them, are offered first; what they do not take goes to the dialog as
// usual.
bool BatchForm::event(QEvent* e) {
    return windowKeyEvent(this, e, kBatchHelp) || QDialog::event(e);
}

// Accepting, cancelling and closing a QDialog all end here, so the place is saved on every way
// out; finished_ keeps it to one time.
void BatchForm::done(int result) {
    if (!finished_) {
        finished_ = true;
        SaveWindowPlace(this, PlaceStore::Second, kFormPlaceSlot);
    }
    QDialog::done(result);
}

// Expects the request in GlobalRequest and, for 2 and 3, the record in the BAT buffer. It answers
// in GlobalResponse: 1 when something was stored, 2 when the form was cancelled or the request was
// not 1 to 3.
void UPDATEBATCH() {
    const int request = GlobalRequest;
    // Cleared at once, so a later call that sets no request is turned away instead of repeating
    // this one.
    GlobalRequest = 0;
    GlobalResponse = 0;
    if (request < 1 || request > 3) {
        GlobalResponse = 2;
        return;
    }
    OP_CLOSE(kOpen, 34, 27, 35, 8, 2);
    bool stored = false;
    {
        // The inner block destroys the form before the files it works on are closed below.
        BatchForm form(request);
        makeDialogWindow(&form);
        restoreCursor();
        stored = form.exec() == QDialog::Accepted;
    }
    OP_CLOSE(kClose, 2, 8, 35, 27, 34);
    GlobalResponse = stored ? 1 : 2;
}

}  // namespace qv
