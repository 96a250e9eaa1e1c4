// The merge window (see mergemeny.h).
#include "import/mergemeny.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/forumlup.h"
#include "core/menutext.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/enginewindow.h"
#include "import/mergeit.h"
#include "import/taskrun.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Lets the user choose a source and a target database, by typed name or through a lookup button,
// and hands the pair to the merge engine. sourceChosen() and targetChosen() fill def_; start()
// checks it, keeps it through MergeDefStore() and hides this window while the engine runs. The
// engine sends 1313 when it stops early, which brings the window back, or closes the window at a
// normal end. Closing takes two passes: closeEvent() refuses and posts kMergeCloseEvent, and
// closeDown() tries again until no engine runs, then closes with closed_ set.
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kHelpTopic = "~Merging_databases";
constexpr int kPlaceSlot = 3;
constexpr int kEntryFontItem = 35;
constexpr int kInstructionsText = 8;
constexpr int kDatabasesChangedEvent = 1299;
constexpr int kRetryMs = 50;  // a closing engine gets a moment before the next look
constexpr std::uint8_t kMail = 2;

QToolButton* lookupButton(const char* name, const char* tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(themedIcon("edit-find", QStyle::SP_FileDialogContentsView));
    b->setToolTip(toDisplay(tip));
    return b;
}

QLineEdit* nameEntry(const char* name, const char* tip, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setToolTip(toDisplay(tip));
    // MergeDef keeps the names in strings of 100 characters.
    e->setMaxLength(100);
    e->setFont(settingsFont(kEntryFontItem));
    e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 40);
    return e;
}

void beep() {
    if (Mem.DoTask != 2) QApplication::beep();
}

}  // namespace

MergeMeny::MergeMeny() : context_(this) {
    setObjectName(kMergeWindowName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(" Merge databases"));
    setWindowIcon(themedIcon("document-import", QStyle::SP_DialogOpenButton));
    // The window stays hidden while its engine runs: the engine comes to the front instead.
    context_.restoreOnEvent = false;
    context_.onUserEvent = [this](int event) { userEvent(event); };

    auto* box = new QGroupBox(toDisplay(" Instructions for database merging "), this);
    instructions_ = new QPlainTextEdit(box);
    instructions_->setObjectName("Instructions");
    instructions_->setReadOnly(true);
    paintWindowColour(instructions_);
    (new QVBoxLayout(box))->addWidget(instructions_);

    sourceEntry_ = nameEntry("SourceEntry", "Enter name of Source Forum", this);
    sourceLookup_ = lookupButton("SourceLookup", "Look up Forum name", this);
    targetEntry_ = nameEntry("TargetEntry", "Enter name of Target Forum", this);
    targetLookup_ = lookupButton("TargetLookup", "Look up Forum name", this);
    start_ = new QPushButton(toDisplay("S&tart"), this);
    start_->setObjectName("StartButton");
    abort_ = new QPushButton(toDisplay("Abort"), this);
    abort_->setObjectName("AbortButton");
    abort_->setToolTip(toDisplay("Quit the Import Wizard"));
    // Return accepts a typed name; it does not press a button.
    start_->setAutoDefault(false);
    abort_->setAutoDefault(false);
    // editingFinished comes on Return and also when the field loses the focus. Only a text the
    // user has changed is looked up, so tabbing through leaves the choice alone.
    connect(sourceEntry_, &QLineEdit::editingFinished, this, [this] {
        if (sourceEntry_->isModified()) sourceChosen(false);
    });
    connect(targetEntry_, &QLineEdit::editingFinished, this, [this] {
        if (targetEntry_->isModified()) targetChosen(false);
    });
    connect(sourceLookup_, &QToolButton::clicked, this, [this] { sourceChosen(true); });
    connect(targetLookup_, &QToolButton::clicked, this, [this] { targetChosen(true); });
    connect(start_, &QPushButton::clicked, this, &MergeMeny::start);
    connect(abort_, &QPushButton::clicked, this, [this] { close(); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(toDisplay(" Merge this database ... "), this), 0, 0);
    grid->addWidget(sourceEntry_, 0, 1);
    grid->addWidget(sourceLookup_, 0, 2);
    grid->addWidget(new QLabel(toDisplay(" ... into this database:"), this), 1, 0);
    grid->addWidget(targetEntry_, 1, 1);
    grid->addWidget(targetLookup_, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    buttons->addWidget(abort_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box, 1);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

// Undoes only what the flags still show as open: closeDown() clears them, so nothing is released
// twice, and a window that failed to register has none of them set.
MergeMeny::~MergeMeny() {
    if (registered_) TmDestroy(kMergeWindowName);
    if (busy_) NextTask(14);
    if (filesOpen_) OP_CLOSE(kClose, 2);
}

void MergeMeny::open() {
    registered_ = TmCreate(&context_, kMergeWindowName, kGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    NextTask(12);
    busy_ = true;
    GlobalRequest = 0;
    GlobalResponse = 0;
    OP_CLOSE(kOpen, 2);
    // Remembers whether the open took effect, so that the matching close is made only then.
    filesOpen_ = Forums.isOpen();
    def_ = MergeDef{};
    instructions_->setPlainText(toDisplay(displayText(GetMenuText(kInstructionsText))));
    makeDialogWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    showTextWhole(this, instructions_);
    show();
    sourceEntry_->setFocus();
    restoreCursor();
}

// The lookup button passes true for `list`, a typed name false. Anything but a return of 1 with a
// nonzero id empties the source half of def_, and start() refuses a source id of 0.
void MergeMeny::sourceChosen(bool list) {
    std::string name = fromDisplay(sourceEntry_->text());
    std::uint32_t id = 0;
    std::uint8_t type = 0;
    if (ForumLup(id, name, 0, list ? 1 : 0, type) == 1 && id != 0) {
        def_.sourceId = id;
        def_.sourceName = name;
        def_.sourceType = type;
        sourceEntry_->setText(toDisplay(def_.sourceName.str()));
    } else {
        def_.sourceId = 0;
        def_.sourceName = "";
        def_.sourceType = 0;
        def_.sourceAddress = "";
        sourceEntry_->clear();
        sourceEntry_->setFocus();
    }
    sourceEntry_->setModified(false);
}

void MergeMeny::targetChosen(bool list) {
    std::string name = fromDisplay(targetEntry_->text());
    std::uint32_t id = 0;
    std::uint8_t type = 0;
    const bool found = ForumLup(id, name, 0, list ? 1 : 0, type) == 1 && id != 0;
    def_.targetId = found ? id : 0;
    def_.targetName = found ? name : std::string();
    def_.targetType = found ? type : 0;
    targetEntry_->setText(toDisplay(def_.targetName.str()));
    targetEntry_->setModified(false);
    // Kinds are compared by number: source 1 and target 3 are refused. Nothing found while no
    // source is chosen gives 0 and 0, which are equal, so the field is just emptied without a
    // message.
    if (def_.targetType != def_.sourceType) {
        def_.targetId = 0;
        def_.targetName = "";
        targetEntry_->clear();
        // Also a target not found once a source is set, and any target before its source.
        showMessage(
            "You cannot merge different kinds of databases - they both will have to "
            "be either Mail, Forum or Newsgroup!",
            "Illegal selection!", Icon::Warning);
        targetEntry_->setFocus();
    }
}

void MergeMeny::start() {
    // targetChosen() leaves id 0 for a refused target, so this stops it too; equal ids would merge
    // a database into itself.
    if (def_.sourceId == 0 || def_.targetId == 0 || def_.sourceId == def_.targetId) {
        beep();
        return;
    }
    def_.targetAddress = "";
    if (def_.targetType == kMail) {
        // The record buffer is emptied and given its key before the lookup; if no record is found
        // the address stays empty.
        FOR.file.clear();
        FOR.ID = def_.targetId;
        if (Forums.get(FOR.ForumKey)) def_.targetAddress = FOR.MAILADDRESS.view();
    }
    // Kept before the engine starts, because MergeIt::open() reads the pair back. An engine
    // already at work has its own copy in its job, so this does not alter its merge.
    MergeDefStore(2, def_);
    if (const int engine = TmGetId(kMergeItName); engine != 0) {
        post(engine, kRestoreEvent);
        return;
    }
    // The children stay disabled until engineStopped() enables them again.
    for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(false);
    hide();
    start_->hide();
    abort_->show();
    startWindow([] { StartMergeIt(); });
}

void MergeMeny::engineStopped() {
    if (closingDown_) return;  // the engine ends because this window closes
    for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(true);
    show();
    raise();
    activateWindow();
}

void MergeMeny::userEvent(int event) {
    switch (event) {
        case kMergeStoppedEvent:
            engineStopped();
            break;
        case kMergeCloseEvent:
            closeDown();
            break;
        case kRestoreEvent:
            // restoreOnEvent is off, so the request is handled here: a running engine gets it
            // passed on, and without one this window restores itself.
            if (const int engine = TmGetId(kMergeItName); engine != 0)
                post(engine, kRestoreEvent);
            else
                context_.restoreWindow();
            break;
        default:
            break;
    }
}

bool MergeMeny::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

// QDialog's own reject(), reached with Escape, would hide the dialog without a close event and so
// bypass closeDown().
void MergeMeny::reject() {
    close();
}

void MergeMeny::closeEvent(QCloseEvent* e) {
    if (closed_) {
        // Accepted here and not through QDialog::closeEvent(), which would call reject() and
        // through it close() again.
        e->accept();
        return;
    }
    // The close is carried out by the close-down step, once no engine runs.
    e->ignore();
    // A further close while one is under way is ignored, so the two events below are posted once.
    if (closingDown_) return;
    closingDown_ = true;
    post(context_.id(), kMergeCloseEvent);
    post(kFrameThread, kDatabasesChangedEvent);
}

// Comes round again through kMergeCloseEvent, with a wait of kRetryMs, for as long as
// closeRunningWindow() returns true. The 1313 an engine sends as it ends is ignored meanwhile,
// because closingDown_ is set.
void MergeMeny::closeDown() {
    if (closeRunningWindow(kMergeItName)) {
        // Only the merge's own engine is ended: another window of its group is not ours.
        QTimer::singleShot(kRetryMs, this, [this] { post(context_.id(), kMergeCloseEvent); });
        return;
    }
    // After a merge this window is hidden, so it does not overwrite the place the engine saves in
    // the shared slot.
    if (isVisible() && !isMinimized()) SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    if (registered_) TmDestroy(kMergeWindowName);
    registered_ = false;
    if (busy_) NextTask(14);
    busy_ = false;
    if (filesOpen_) OP_CLOSE(kClose, 2);
    filesOpen_ = false;
    // Set before close(), so that closeEvent() accepts this one; WA_DeleteOnClose then deletes the
    // window.
    closed_ = true;
    close();
}

void StartMergeMeny() {
    (new MergeMeny)->open();
}

}  // namespace qv
