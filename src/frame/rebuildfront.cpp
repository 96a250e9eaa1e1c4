// The front window of the database-list repair (see rebuildfront.h).
#include "frame/rebuildfront.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/dirdialog.h"
#include "core/menutext.h"
#include "core/rebuildit.h"
#include "core/semafore.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "frame/commands.h"
#include "frame/startup.h"
#include "import/enginewindow.h"
#include "import/importrun.h"
#include "import/taskrun.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {

namespace {

constexpr const char* kHelpTopic = "~Rebuilding_the_database_lists";
// The place is kept in slot 5 of the second place store; open() reads it and closeDown() writes
// it, so both must use the same number.
constexpr int kPlaceSlot = 5;
constexpr int kInstructionsText = 10;
constexpr int kCloseStepEvent = 1280;
constexpr int kDatabasesChangedEvent = 1299;
constexpr int kPictureSize = 64;
constexpr int kRetryMs = 50;  // a closing rebuild gets a moment before the next look
// startRun() puts one of these two numbers into GlobalRequest to say which button was pressed.
constexpr std::int32_t kNextIdRequest = 50;
constexpr std::int32_t kRebuildRequest = 51;

QPushButton* button(const char* text, const char* name, const char* tip, QWidget* parent) {
    auto* b = new QPushButton(toDisplay(text), parent);
    b->setObjectName(name);
    b->setToolTip(toDisplay(tip));
    return b;
}

}  // namespace

// Builds the widgets and routes the context's user events to userEvent(). Registration, the busy
// count, the instruction text and the first show are left to open(), so an instance that is
// refused there has nothing to undo.
RebuildMeny::RebuildMeny() : context_(this) {
    setObjectName(kRebuildFrontName);
    // Qt deletes the window once a close is accepted. closeEvent() ignores closes until
    // closeDown() has finished, so the object outlives the posted steps that still need it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(" Rebuild Utility "));
    setWindowIcon(themedIcon("view-refresh", QStyle::SP_BrowserReload));
    setFont(QFont(platformFontFamily("MS Sans Serif"), 8));
    context_.onUserEvent = [this](int event) { userEvent(event); };

    auto* box = new QGroupBox(toDisplay("Instructions for Rebuild Utility"), this);
    instructions_ = new QPlainTextEdit(box);
    instructions_->setObjectName("Instructions");
    instructions_->setReadOnly(true);
    paintWindowColour(instructions_);
    (new QVBoxLayout(box))->addWidget(instructions_);
    auto* picture = new QLabel(this);
    picture->setObjectName("Picture");
    picture->setPixmap(programIcon().pixmap(kPictureSize, kPictureSize));
    nextId_ =
        button("Next ID", "NextIdButton", "Check for highest ID and bump next ID generator", this);
    rebuild_ = button("Rebuild", "RebuildButton", "Start the rebuild procedure", this);
    abort_ = button("Abort", "AbortButton", "Quit the rebuild procedure", this);
    // Abort stays hidden until startRun() swaps it for the two run buttons.
    abort_->hide();
    connect(nextId_, &QPushButton::clicked, this, [this] { startRun(kNextIdRequest); });
    connect(rebuild_, &QPushButton::clicked, this, [this] { startRun(kRebuildRequest); });
    connect(abort_, &QPushButton::clicked, this, [this] { close(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(nextId_);
    buttons->addWidget(rebuild_);
    buttons->addWidget(abort_);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(box, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

// Covers destruction without a finished closeDown(). That method clears both flags, so the
// registration and the busy count are not given back twice.
RebuildMeny::~RebuildMeny() {
    if (registered_) TmDestroy(kRebuildFrontName);
    if (busy_) NextTask(14);
}

void RebuildMeny::open() {
    registered_ = TmCreate(&context_, kRebuildFrontName, kNotToolsGroup) != 0;
    // A refused copy was never shown and is not counted as busy. It goes through deleteLater()
    // because close() would start the two-step shutdown and send the frame a database change that
    // did not happen.
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    // Raised only after the registration succeeded; busy_ remembers that one NextTask(14) is owed.
    NextTask(12);
    busy_ = true;
    GlobalRequest = 0;
    GlobalResponse = 0;
    instructions_->setPlainText(toDisplay(displayText(GetMenuText(kInstructionsText))));
    makeDialogWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    showTextWhole(this, instructions_);
    show();
    rebuild_->setFocus();
    restoreCursor();
}

void RebuildMeny::startRun(std::int32_t request) {
    // When a rebuild is already running, it gets a restore event and no second one is started.
    if (const int running = TmGetId(kRebuildItName); running != 0) {
        post(running, kRestoreEvent);
        return;
    }
    // The staging files, the id counter and the current database belong to the import or merge
    // that runs: the list is not rebuilt under it.
    if (ImportRun::current() != nullptr || TmQuery(kImportGroup)) {
        showMessage(kRunBusyText, kRunBusyCaption, Icon::Warning);
        return;
    }
    // The search is recursive, so it also disables the still hidden Abort button, which therefore
    // appears greyed. The dialog itself stays enabled. userEvent() enables the children again when
    // the rebuild reports that it stopped.
    for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(false);
    // The request has to be in GlobalRequest before SemaFore(215) is called, since that call
    // carries no request number of its own.
    GlobalRequest = request;
    SemaFore(215);
    nextId_->hide();
    rebuild_->hide();
    abort_->show();
}

void RebuildMeny::userEvent(int event) {
    switch (event) {
        case kRebuildStoppedEvent:
            // The run buttons become enabled but remain hidden, so Abort is the button left to use
            // and another run needs a newly opened window.
            for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(true);
            abort_->setFocus();
            break;
        case kCloseStepEvent:
            closeDown();
            break;
        default:
            break;
    }
}

bool RebuildMeny::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

// Qt calls reject() for Escape, and the base version would finish the dialog without the shutdown
// steps. Going through close() brings it to closeEvent() like the other ways out.
void RebuildMeny::reject() {
    close();
}

// A close takes two passes. The first is ignored and posts kCloseStepEvent to this window;
// closeDown() then does the work, sets closed_ and calls close() again, which is accepted here.
// Closes that arrive in between are ignored, so the events are posted once for each window.
void RebuildMeny::closeEvent(QCloseEvent* e) {
    if (closed_) {
        e->accept();
        return;
    }
    e->ignore();
    if (closingDown_) return;
    closingDown_ = true;
    post(context_.id(), kCloseStepEvent);
    post(kFrameThread, kDatabasesChangedEvent);
}

void RebuildMeny::closeDown() {
    // As long as this returns true, the step puts itself off by 50 ms and nothing below runs, so
    // the window stays registered and busy while its rebuild ends. The timer is bound to this
    // object and lapses if the window is destroyed first.
    if (closeRunningWindow(kRebuildItName)) {
        // Only the rebuild is ended: an import or merge of the same group goes on.
        QTimer::singleShot(kRetryMs, this, [this] { post(context_.id(), kCloseStepEvent); });
        return;
    }
    // A hidden or minimized window has no useful place to store, so the previous one is kept.
    if (isVisible() && !isMinimized()) SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    if (registered_) TmDestroy(kRebuildFrontName);
    registered_ = false;
    if (busy_) NextTask(14);
    busy_ = false;
    // Must be set before close(), or closeEvent() would ignore this close too and the window would
    // never go away.
    closed_ = true;
    close();
}

// No pointer is kept: the window frees itself, on its accepted close or through deleteLater() when
// open() is refused.
void StartRebuildMeny() {
    (new RebuildMeny)->open();
}

}  // namespace qv
