// The address-book export window (addressexport.h).
#include "maintenance/addressexport.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/copyaddress.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "maintenance/exportchoice.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Restoring and saving the window's place must use the same slot.
constexpr int kPlaceSlot = 24;
constexpr int kPersonFile = 5;
constexpr const char* kName = "AddressExport";
constexpr const char* kHelpTopic = "~Export_Address_Book";

}  // namespace

// Builds the widgets only; files and registration wait for open(). The window deletes itself on
// closing, so it must be created with new.
AddressExport::AddressExport() : context_(this) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("ADDRESSEXPORT");
    setWindowTitle(toDisplay(" Export Address Book"));
    setWindowIcon(themedIcon("x-office-address-book", QStyle::SP_DialogSaveButton));
    // Any forum type other than 2 and 3 is handled as type 1.
    type_ = Mem.ForumType == 2 ? 2 : Mem.ForumType == 3 ? 3 : 1;
    format_ = ChosenExportFormat(type_);
    auto* formatBox = new QGroupBox(toDisplay(" Output address book format"), this);
    formats_ = new QComboBox(formatBox);
    formats_->setObjectName("Formats");
    for (const ExportChoice& c : ExportFormatsOf(type_)) formats_->addItem(toDisplay(c.name));
    (new QVBoxLayout(formatBox))->addWidget(formats_);
    auto* nameBox = new QGroupBox(toDisplay(" Address book file name in \\TEMP directory "), this);
    name_ = new QLineEdit(nameBox);
    name_->setObjectName("FileName");
    name_->setMaxLength(40);
    (new QVBoxLayout(nameBox))->addWidget(name_);
    start_ = new QPushButton(toDisplay("Start"), this);
    start_->setObjectName("Start");
    start_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_);
    auto* l = new QVBoxLayout(this);
    l->addWidget(formatBox);
    l->addWidget(nameBox);
    l->addLayout(buttons);
    l->addStretch(1);
    // textActivated fires only for a choice by the user. When chooseFormat sets the index itself,
    // it is not called again.
    connect(formats_, &QComboBox::textActivated, this,
            [this](const QString& text) { chooseFormat(fromDisplay(text)); });
    connect(name_, &QLineEdit::editingFinished, this, [this] {
        if (!NameHoldsPath(fileName())) return;
        TellNameHoldsPath();
        name_->clear();
        name_->setFocus();
    });
    connect(start_, &QPushButton::clicked, this, [this] { start(); });
}

// Covers a window destroyed without a close event; after closeEvent the flag is already false.
AddressExport::~AddressExport() {
    if (filesOpen_) OP_CLOSE(kClose, kPersonFile);
}

// The person file is opened before the registration is tried. If that fails, close() runs
// closeEvent, which closes the file again but, with registered_ still false, neither saves a place
// nor removes a registration.
void AddressExport::open() {
    OP_CLOSE(kOpen, kPersonFile);
    filesOpen_ = true;
    // Applies the format kept for this database type, which also fills in the file name and
    // selects the list entry.
    chooseFormat(ExportFormatName(format_));
    const QFont entryFont = KonfigFont(35);
    formats_->setFont(entryFont);
    name_->setFont(entryFont);
    if (TmCreate(&context_, kName, kFindGroup) == 0) {
        close();
        return;
    }
    registered_ = true;
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    restoreCursor();
}

std::string AddressExport::fileName() const {
    return fromDisplay(name_->text());
}

// A name whose format is not offered for the type changes nothing. An accepted one replaces
// whatever file name was typed, with "Address.Ab" for code 4 and "Address.Txt" for the others, and
// is remembered through ChooseExportFormat.
void AddressExport::chooseFormat(const std::string& name) {
    const int code = ExportFormatCode(name);
    if (!ExportFormatOffered(type_, code)) return;
    format_ = code;
    name_->setText(toDisplay(code == 4 ? "Address.Ab" : "Address.Txt"));
    ChooseExportFormat(type_, code);
    // Needed for calls that do not come from the list, such as the one in open().
    formats_->setCurrentIndex(formats_->findText(toDisplay(name)));
}

void AddressExport::start() {
    // A name with a path never reaches the export, whichever way it was typed.
    if (NameHoldsPath(fileName())) {
        TellNameHoldsPath();
        name_->clear();
        name_->setFocus();
        return;
    }
    CopyAddress(format_, fileName());
}

bool AddressExport::event(QEvent* e) {
    // windowKeyEvent sees each event first; what it does not take goes on to QWidget.
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

void AddressExport::closeEvent(QCloseEvent* e) {
    // Close events can come more than once, so place, registration and file are released on the
    // first only. Clearing filesOpen_ keeps the destructor from closing the file again.
    if (!closed_) {
        closed_ = true;
        if (registered_) {
            SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
            TmDestroy(kName);
            registered_ = false;
        }
        if (filesOpen_) OP_CLOSE(kClose, kPersonFile);
        filesOpen_ = false;
    }
    e->accept();
}

void ADDRESSEXPORT() {
    // Nobody keeps the pointer: the window is deleted when it closes.
    auto* window = new AddressExport();
    window->open();
}

}  // namespace qv
