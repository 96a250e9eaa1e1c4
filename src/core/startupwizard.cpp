// The first-run wizard (see startupwizard.h).
#include "core/startupwizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/dirdialog.h"
#include "core/filesystem.h"
#include "core/importtypes.h"
#include "core/mailbox.h"
#include "core/mailboxcreate.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "core/userpanel.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// The same string is the window's object name and the name that TmCreate registers, so the
// TmDestroy calls in closeDown and the destructor must go on using it.
constexpr const char* kName = "StartUpWizard";
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kHelpTopic = "StartUp_Wizard";
constexpr int kPlaceSlot = 17;           // WindowPos, shared with the Import Wizard
// Posted by closeEvent to the wizard's own context and handled by the onUserEvent lambda, which
// ignores every other event number.
constexpr int kCloseEvent = 1280;        // to itself: close down
constexpr int kStartImportEvent = 1377;  // to the frame: the Import Wizard
constexpr int kDatabasesChanged = 1299;  // to the frame: choose the database again
constexpr int kOwnerWidth = 40;
// The entry itself takes up to 254 characters, so start() compares the length with this limit
// before it stores the path.
constexpr std::size_t kPathWidth = 100;  // settings item 14

// The values serve both as indexes into kPages and as tab indexes of sheet_, so their order, the
// rows of kPages and the addTab calls in the constructor must change together.
enum Page { kWelcome = 0, kImportDefaults, kMailBox, kStart };

// A negative instruction makes showPage hide the box without reading the caption, which is why the
// Welcome row can leave it null.
struct PageText {
    const char* tab;
    int instruction;  // GetMenuText; -1: no instruction box
    const char* caption;
};
constexpr PageText kPages[4] = {
    {"Welcome", -1, nullptr},
    {"Import defaults", 29, " Instructions for setting import defaults "},
    {"MailBox", 41, " Instructions for setting up your mailbox "},
    {"Start", 31, " Instructions for starting your first import "},
};

QString text(const char* s) {
    return toDisplay(s);
}

// Action 8 is the get for record 9, and a font item fills both arguments, the size and the name. A
// size of 0 or less becomes 8 points, so a setting without a usable size still gives a readable
// font.
QFont entryFont() {
    std::int32_t size = 0;
    std::string name;
    Konfig(8, 35, size, name);
    return QFont(platformFontFamily(std::string(clip(name))), size > 0 ? size : 8);
}

// A read-only text on the window colour (settings item 23).
QPlainTextEdit* textBox(QWidget* parent, const char* objectName) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(objectName);
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(colourToRgb(KonfigValue(23))));
    p.setColor(QPalette::Text, Qt::black);
    box->setPalette(p);
    return box;
}

// The width limits the number of characters typed, not the width on screen. A null tip leaves the
// entry without a tool tip.
QLineEdit* entry(QWidget* parent, const char* objectName, int width, const char* tip) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(objectName);
    e->setMaxLength(width);
    e->setFont(entryFont());
    if (tip != nullptr) e->setToolTip(text(tip));
    return e;
}

}  // namespace

// The text box is created as a child of instructions_, so the class must declare instructions_
// before instructionText_, as members are initialised in the order of declaration. The pointers
// set to null here are filled by the page builders called in the body, while the contents of the
// import type list, the path and the welcome text come only with open().
StartUpWizard::StartUpWizard()
    : context_(this),
      sheet_(new QTabWidget(this)),
      instructions_(new QGroupBox(this)),
      instructionText_(textBox(instructions_, "InstructionText")),
      welcomeText_(nullptr),
      importType_(nullptr),
      importPath_(nullptr),
      owner_(nullptr),
      createButton_(nullptr) {
    setObjectName(kName);
    // The object is created with new and no one keeps the pointer, so the final accepted close is
    // what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text(" StartUp Wizard"));
    setWindowIcon(themedIcon("tools-wizard", QStyle::SP_DialogHelpButton));
    sheet_->setObjectName("Sheet");
    sheet_->addTab(welcomePage(), text(kPages[kWelcome].tab));
    sheet_->addTab(importPage(), text(kPages[kImportDefaults].tab));
    sheet_->addTab(mailBoxPage(), text(kPages[kMailBox].tab));
    sheet_->addTab(startPage(), text(kPages[kStart].tab));
    // The pages change by Back and Next only.
    sheet_->tabBar()->setAttribute(Qt::WA_TransparentForMouseEvents);
    sheet_->tabBar()->setFocusPolicy(Qt::NoFocus);
    sheet_->setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 360, 100)).size());

    instructions_->setObjectName("Instructions");
    instructions_->setTitle(text(kPages[kImportDefaults].caption));  // sized with a caption
    auto* box = new QVBoxLayout(instructions_);
    box->addWidget(instructionText_);
    // Nine lines: the longest instruction fits without scrolling.
    instructionText_->setFixedHeight(instructionText_->fontMetrics().lineSpacing() * 9 + 12);

    QPushButton* cancel = new QPushButton(text("Cancel"), this);
    cancel->setObjectName("CancelButton");
    cancel->setToolTip(text("Quit the StartUpWizard"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an entry
    // could then choose Cancel.
    cancel->setAutoDefault(false);
    // Cancel takes the same close path as start() but leaves started_ false, so the import type
    // and path are not stored and the Import Wizard is not asked for. A mailbox made before Cancel
    // stays, and closeDown still reports it to the frame.
    connect(cancel, &QPushButton::clicked, this, [this] { placeCarrier(this)->close(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sheet_, 1);
    layout->addWidget(instructions_);
    layout->addLayout(buttons);
    context_.onUserEvent = [this](int event) {
        if (event == kCloseEvent) closeDown();
    };
}

// closeDown clears registered_ after it has released the name, so the name is released here only
// when the wizard goes without having passed through closeDown.
StartUpWizard::~StartUpWizard() {
    if (registered_) TmDestroy(kName);
}

QPushButton* StartUpWizard::pageButton(QWidget* page, const char* caption, const char* objectName,
                                       const char* tip) {
    auto* b = new QPushButton(text(caption), page);
    b->setObjectName(objectName);
    if (tip != nullptr) b->setToolTip(text(tip));
    b->setAutoDefault(true);
    return b;
}

// The button's object name matters beyond styling: open() finds it by "Next1" to give it the first
// focus. The other pages' buttons are found by name in the same way.
QWidget* StartUpWizard::welcomePage() {
    auto* page = new QWidget(sheet_);
    auto* heading = new QLabel(text(" Welcome to the StartUpWizard!"), page);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    welcomeText_ = textBox(page, "WelcomeText");
    QPushButton* next = pageButton(page, "&Next", "Next1", "Proceed to next step");
    connect(next, &QPushButton::clicked, this, [this] { showPage(kImportDefaults); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(next);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(heading);
    layout->addWidget(welcomeText_, 1);
    layout->addLayout(buttons);
    return page;
}

QWidget* StartUpWizard::importPage() {
    auto* page = new QWidget(sheet_);
    auto* typeGroup = new QGroupBox(text(" Default import file type "), page);
    importType_ = new QComboBox(typeGroup);
    importType_->setObjectName("ImportType");
    importType_->setFont(entryFont());
    importType_->setMinimumContentsLength(static_cast<int>(kImportTypeNameWidth));
    auto* t = new QHBoxLayout(typeGroup);
    t->addWidget(importType_);
    t->addStretch(1);

    auto* pathGroup = new QGroupBox(text(" Default path to import files "), page);
    // The limit of 254 matches the buffers that pickPath hands to the directory dialog, so a typed
    // path of full length in single-byte characters still fits them.
    importPath_ = entry(pathGroup, "ImportPath", 254, nullptr);
    auto* pathButton = new QPushButton(text("..."), pathGroup);
    pathButton->setObjectName("PathButton");
    pathButton->setAutoDefault(false);
    // Three times the text's width plus 12 pixels: dots 9 pixels wide give a button of 39.
    pathButton->setFixedWidth(
        pathButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3 + 12);
    connect(pathButton, &QPushButton::clicked, this, &StartUpWizard::pickPath);
    auto* p = new QHBoxLayout(pathGroup);
    p->addWidget(importPath_, 1);
    p->addWidget(pathButton);

    QPushButton* back = pageButton(page, "&Back", "Back2", "Go back to previous step");
    QPushButton* next = pageButton(page, "&Next", "Next2", "Proceed to next step");
    connect(back, &QPushButton::clicked, this, [this] { showPage(kWelcome); });
    connect(next, &QPushButton::clicked, this, [this] { showPage(kMailBox); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(back);
    buttons->addWidget(next);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(typeGroup);
    layout->addWidget(pathGroup);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // Each call puts its second widget right after its first, so the chain has to be built from
    // front to back. Next comes before Back in the tab order although Back stands to its left.
    setTabOrder(importType_, importPath_);
    setTabOrder(importPath_, pathButton);
    setTabOrder(pathButton, next);
    setTabOrder(next, back);
    return page;
}

QWidget* StartUpWizard::mailBoxPage() {
    auto* page = new QWidget(sheet_);
    auto* ownerGroup = new QGroupBox(text(" MailBox Owner "), page);
    // The owner is named in the MailBox form; the entry shows who it is, and Enter in it opens
    // the form as its button does.
    owner_ = entry(ownerGroup, "Owner", kOwnerWidth, "MailBox owner");
    owner_->setReadOnly(true);
    createButton_ = new QPushButton(text("&Create MailBox"), ownerGroup);
    createButton_->setObjectName("CreateMailBox");
    createButton_->setToolTip(text("Specify mailbox owner"));
    createButton_->setAutoDefault(true);
    auto* g = new QHBoxLayout(ownerGroup);
    g->addWidget(owner_, 1);
    g->addWidget(createButton_);
    connect(owner_, &QLineEdit::returnPressed, this, &StartUpWizard::createMailBox);
    connect(createButton_, &QPushButton::clicked, this, &StartUpWizard::createMailBox);

    QPushButton* back = pageButton(page, "&Back", "Back3", nullptr);
    QPushButton* next = pageButton(page, "&Next", "Next3", nullptr);
    connect(back, &QPushButton::clicked, this, [this] { showPage(kImportDefaults); });
    connect(next, &QPushButton::clicked, this, [this] { showPage(kStart); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(back);
    buttons->addWidget(next);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(ownerGroup);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setTabOrder(owner_, createButton_);
    setTabOrder(createButton_, next);
    setTabOrder(next, back);
    return page;
}

QWidget* StartUpWizard::startPage() {
    auto* page = new QWidget(sheet_);
    QPushButton* back = pageButton(page, "&Back", "Back4", "Go back to previous step");
    QPushButton* go = pageButton(page, "S&tart", "StartButton", "Start the ImportWizard");
    connect(back, &QPushButton::clicked, this, [this] { showPage(kMailBox); });
    connect(go, &QPushButton::clicked, this, &StartUpWizard::start);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(back);
    buttons->addWidget(go);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addLayout(buttons);
    setTabOrder(go, back);
    return page;
}

// Registers the name first and fills and shows the window only when that succeeds. The entries
// start from the stored settings, item 12 for the import type and item 14 for the path.
void StartUpWizard::open() {
    GlobalRequest = 0;
    GlobalResponse = 0;
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    if (!registered_) {
        restoreCursor();
        // The window was never shown, so no close will delete it. The deletion is deferred because
        // this method is still running on the object.
        deleteLater();
        return;
    }
    FillImportTypes(importType_, static_cast<std::uint32_t>(KonfigValue(12)));
    // A new installation has no import path yet: the user's own folder is one that exists.
    std::string path = KonfigText(14);
    if (path.empty()) path = fromDisplay(QDir::homePath());
    importPath_->setText(toDisplay(path));
    welcomeText_->setPlainText(toDisplay(GetMenuText(28)));

    makeDialogWindow(this);
    // One size for every page, that of the pages with the instruction box: where a page has no
    // box, its sheet takes the room.
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    // A layout leaves hidden widgets out of its size hint, so the box must be visible when
    // sizeHint() is taken on the next line. showPage(kWelcome) hides it again afterwards, when the
    // size is already fixed.
    instructions_->setVisible(true);
    setFixedSize(sizeHint());
    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    showPage(kWelcome);
    show();
    // showPage sets no focus for the Welcome page, so the first focus is given here.
    sheet_->widget(kWelcome)->findChild<QPushButton*>("Next1")->setFocus();
    restoreCursor();
}

// Switches the sheet, then the shared instruction box, then the focus. For kMailBox, for example,
// the row holds instruction 41, so the box is shown with that row's caption and the text
// GetMenuText(41); for kWelcome the -1 hides the box.
void StartUpWizard::showPage(int page) {
    sheet_->setCurrentIndex(page);
    const PageText& p = kPages[page];
    instructions_->setVisible(p.instruction >= 0);
    if (p.instruction >= 0) {
        instructions_->setTitle(text(p.caption));
        instructionText_->setPlainText(toDisplay(GetMenuText(p.instruction)));
    }
    switch (page) {
        case kImportDefaults:
            importType_->setFocus();
            break;
        // Once a mailbox has been made the owner entry is disabled and cannot take the focus, so
        // Next gets it instead.
        case kMailBox:
            (owner_->isEnabled() ? static_cast<QWidget*>(owner_)
                                 : sheet_->widget(kMailBox)->findChild<QPushButton*>("Next3"))
                ->setFocus();
            break;
        case kStart:
            sheet_->widget(kStart)->findChild<QPushButton*>("StartButton")->setFocus();
            break;
        default:
            break;
    }
}

// The dialog starts from the path now in the entry and changes it in place; only an answer of 1
// copies it back. Nothing is stored here, that waits for start(). The focus moves on to Next
// whether or not a directory was chosen.
void StartUpWizard::pickPath() {
    FixedString<254> directory(fromDisplay(importPath_->text()));
    FixedString<254> masks;
    std::string files;
    // Cancelled, the dialog leaves the path as it was, and so does the entry.
    if (DIRECTORYDIALOG(kDirectoryMode, directory.ref(), masks.ref(), kDirectoryOnly,
                        " Default directory for import files", files, this) == 1)
        importPath_->setText(toDisplay(directory.str()));
    sheet_->widget(kImportDefaults)->findChild<QPushButton*>("Next2")->setFocus();
}

// Reached from the button and from Enter in the owner entry. mailBoxId_ is both the guard against
// a second mailbox and the sign for closeDown that the frame must choose its database again.
void StartUpWizard::createMailBox() {
    // One MailBox is the wizard's: more are added in the MailBox list.
    if (mailBoxId_ != 0) return;
    QPushButton* next = sheet_->widget(kMailBox)->findChild<QPushButton*>("Next3");
    std::uint32_t dirNumber = NextFreeDirNumber();
    std::uint32_t id = 0;
    std::string name;
    GlobalRequest = 1;
    // Any answer but 1 leaves mailBoxId_ at 0 and the controls enabled, so the user can try again
    // or go on without a mailbox.
    if (UpDateBox(dirNumber, &id, kOwnerWidth, &name) != 1) {
        owner_->clear();
        next->setFocus();
        return;
    }
    mailBoxId_ = id;
    owner_->setText(toDisplay(std::string(clip(name))));
    owner_->setEnabled(false);
    createButton_->setEnabled(false);
    next->setFocus();
}

// Puts the import type and path into the settings image with action 2, then writes record 1 once
// with action 4. A path that fails the test does not stop the wizard: the stored path stays as it
// was and the import still starts.
void StartUpWizard::start() {
    // The item's data holds the type code; with no item selected the conversion gives 0.
    std::int32_t code = importType_->currentData().toInt();
    std::string unused;
    Konfig(2, 12, code, unused);
    // The path is tested where it is: no change of the current directory. One longer than the
    // setting holds is not stored either: cut, it would name another directory.
    std::string path(clip(fromDisplay(importPath_->text())));
    // The length is checked first, in bytes after clip: a path of 100 bytes goes on to the
    // existence test, one of 101 is dropped without it.
    if (path.size() <= kPathWidth && ExistPath(1, path) == 1) {
        std::int32_t value = 0;
        Konfig(2, 14, value, path);
    }
    std::int32_t value = 0;
    Konfig(4, 0, value, unused);
    // Must be set before the close, since closeDown reads it to decide whether to ask the frame
    // for the Import Wizard.
    started_ = true;
    placeCarrier(this)->close();
}

// The shared key handling sees each event first, with this window's help topic; what it does not
// take goes on to QDialog.
bool StartUpWizard::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

// Closing takes two passes. While the name is registered the close is refused and kCloseEvent is
// posted instead; closeDown then clears registered_ and closes again, and this second pass is the
// one that QDialog accepts and that deletes the window.
void StartUpWizard::closeEvent(QCloseEvent* e) {
    if (!registered_) {
        QDialog::closeEvent(e);
        return;
    }
    // The close-down runs on the wizard's own event, after what is queued before it.
    e->ignore();
    // Further close requests while the posted event is still waiting are refused without posting
    // it twice.
    if (closing_) return;
    closing_ = true;
    post(context_.id(), kCloseEvent);
}

// The window place is saved first, while the window still stands. registered_ must be false before
// the last close, or closeEvent would refuse it again.
void StartUpWizard::closeDown() {
    SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
    TmDestroy(kName);
    registered_ = false;
    // Posted ahead of the import event, so that the request to choose the database again is queued
    // before the one that starts the Import Wizard.
    if (mailBoxId_ != 0) post(kFrameThread, kDatabasesChanged);
    if (started_) post(kFrameThread, kStartImportEvent);
    placeCarrier(this)->close();
}

// The pointer is dropped on purpose: the wizard frees itself, through deleteLater when open()
// cannot register it and otherwise when its window closes.
void StartStartUpWizard() {
    (new StartUpWizard)->open();
}

}  // namespace qv
