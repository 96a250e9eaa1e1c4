// The MailBox form (see mailbox.h).
#include "core/mailbox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "core/busywindows.h"
#include "core/databases.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/konfigstyle.h"
#include "core/mailboxcreate.h"
#include "core/menutext.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/datetime.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Runs the dialog that adds a MailBox or changes the alternative addresses of an existing one.
// UpDateBox() takes the mode from GlobalRequest, opens the files, shows the form and reports the
// end in GlobalResponse. The form shares the Forums buffer FOR with its caller: the constructor
// fills the entries from it, and save() passes them to addMailBox() or changeMailBox(). Adding is
// left to AddMailBox(), while a change runs its own transaction here. A failed save puts
// Mem.Dirnamn back and keeps the dialog open.
constexpr int kPlaceSlot = 2;         // WindowPos2
constexpr int kInstructionText = 9;   // GetMenuText
constexpr int kOwnerNameLength = 40;  // shown; FOR.DESCRIPTION holds 100
constexpr int kAddressLength = 60;
constexpr int kWaitSeconds = 5;
constexpr int kDefaultMailBoxItem = 19;
constexpr const char* kHelpTopic = "MailBox_Setup";

// Must build the same name as AddMailBox() gives a new folder: number 12 is "F12".
std::string folderName(std::uint32_t number) {
    return "F" + std::to_string(number);
}

QLineEdit* entry(QWidget* parent, int length, const char* tip) {
    auto* e = new QLineEdit(parent);
    e->setMaxLength(length);
    e->setToolTip(toDisplay(tip));
    return e;
}

}  // namespace

std::uint32_t NextDirNumber(std::uint32_t atLeast) {
    const std::uint32_t next = NextFreeDirNumber(atLeast);
    // The search reads the database with the highest folder number into this buffer, and that
    // record must not pass for the caller's own.
    Forums.clear();
    return next;
}

// In mode 2 the caller must have the record to change in the Forums buffer. Mem.Dirnamn is noted
// here because a save may change it and a failed one has to restore it.
MailBoxForm::MailBoxForm(int mode, std::uint32_t& nextDirNumber, bool fromCleared)
    : mode_(mode),
      nextDirNumber_(nextDirNumber),
      dirnamnAtOpening_(Mem.Dirnamn.str()),
      instruction_(new QLabel(this)),
      owner_(entry(this, kOwnerNameLength, "MailBox owner name")),
      address_(entry(this, kAddressLength, "MailBox address")),
      ok_(new QPushButton(toDisplay("&OK"), this)) {
    setObjectName("UpDateBox");
    // A new MailBox owes nothing to the record that was shown before it.
    if (mode_ == 1 || fromCleared) Forums.clear();
    setWindowTitle(toDisplay(mode_ == 2 ? "Update alternative addresses" : "Add New MailBox"));

    instruction_->setText(toDisplay(GetMenuText(kInstructionText)));
    instruction_->setWordWrap(true);
    instruction_->setFrameShape(QFrame::Panel);
    instruction_->setFrameShadow(QFrame::Sunken);
    instruction_->setMargin(4);
    instruction_->setAutoFillBackground(true);
    // For an invalid colour the label keeps its normal palette.
    if (const QColor colour = KonfigColour(23); colour.isValid()) {
        QPalette p = instruction_->palette();
        p.setColor(QPalette::Window, colour);
        instruction_->setPalette(p);
    }

    auto* ownerGroup = new QGroupBox(toDisplay(" Mailbox owner name "), this);
    (new QVBoxLayout(ownerGroup))->addWidget(owner_);
    auto* addressGroup = new QGroupBox(toDisplay(" Default mail address "), this);
    (new QVBoxLayout(addressGroup))->addWidget(address_);
    auto* altGroup = new QGroupBox(toDisplay(" Alternative mail addresses "), this);
    auto* altGrid = new QGridLayout(altGroup);
    for (int i = 0; i < 10; ++i) {
        alt_[static_cast<std::size_t>(i)] =
            entry(altGroup, kAddressLength, "Alternative mail address");
        // The entries count from 0 and the ALTADDRESS slots from 1, so entry 0 shows slot 1 and
        // entry 9 shows slot 10.
        alt_[static_cast<std::size_t>(i)]->setText(
            toDisplay(FOR.ALTADDRESS[static_cast<std::size_t>(i) + 1].str()));
        // Fills the grid column by column, five entries in each: entry 7 goes to row 2 of column
        // 1.
        altGrid->addWidget(alt_[static_cast<std::size_t>(i)], i % 5, i / 5);
    }
    const QFont font = KonfigFont(35);
    owner_->setFont(font);
    address_->setFont(font);
    for (QLineEdit* e : alt_) e->setFont(font);
    // An address of 60 characters fits its entry, and an owner's name of 40 its own.
    const int wide = QFontMetrics(font).horizontalAdvance(QString(36, QChar('m')));
    address_->setMinimumWidth(wide);
    owner_->setMinimumWidth(QFontMetrics(font).averageCharWidth() * (kOwnerNameLength + 2));
    for (QLineEdit* e : alt_) e->setMinimumWidth(wide * 2 / 3);

    if (mode_ == 2) {
        // The cut is for display only. The change mode never writes the name back, so a longer
        // stored description stays whole.
        owner_->setText(toDisplay(FOR.DESCRIPTION.str().substr(0, kOwnerNameLength)));
        address_->setText(toDisplay(FOR.MAILADDRESS.str()));
        ownerGroup->setEnabled(false);
        addressGroup->setEnabled(false);
    }
    ok_->setToolTip(toDisplay(mode_ == 2 ? "Accept updated MailBox" : "Accept new MailBox"));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(toDisplay("&Cancel"), this);
    // Goes to save() and not to accept(), so that a refused or failed save leaves the window open
    // with what was typed.
    connect(ok_, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* top = new QGridLayout;
    top->addWidget(ownerGroup, 0, 0);
    top->addWidget(addressGroup, 0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(instruction_);
    layout->addLayout(top);
    layout->addWidget(altGroup);
    layout->addLayout(buttons);

    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    owner_->setFocus();
}

MailBoxForm::~MailBoxForm() = default;

// Call this after the record has been read, since reading replaces the whole buffer and would undo
// the copy.
void MailBoxForm::copyAlternatives() {
    for (std::size_t i = 0; i < 10; ++i) FOR.ALTADDRESS[i + 1] = fromDisplay(alt_[i]->text());
}

bool MailBoxForm::save() {
    // In the change mode both stand as stored; the form shows them greyed.
    if (owner_->text().trimmed().isEmpty() || address_->text().trimmed().isEmpty()) {
        QApplication::beep();
        owner_->setFocus();
        return false;
    }
    const bool saved = mode_ == 2 ? changeMailBox() : addMailBox();
    if (!saved) {
        // changeMailBox() points Mem.Dirnamn at the MailBox's folder; after a failure the folder
        // noted at opening is current again.
        Mem.Dirnamn = dirnamnAtOpening_;
        owner_->setFocus();
        return false;
    }
    accept();
    return true;
}

bool MailBoxForm::addMailBox() {
    // The folder is taken now, from the list as it stands, not when the caller opened.
    std::uint32_t dirNumber = NextDirNumber(nextDirNumber_);
    NewMailBox box;
    box.owner = fromDisplay(owner_->text());
    box.address = fromDisplay(address_->text());
    for (std::size_t i = 0; i < box.alternatives.size(); ++i)
        box.alternatives[i] = fromDisplay(alt_[i]->text());
    std::uint32_t id = 0;
    // AddMailBox() raises `dirNumber` past the folder it used: when 7 is free it makes "F7" and
    // returns 8, which the caller gets. On failure the caller's number stays unchanged, because
    // only the local copy was passed.
    if (AddMailBox(dirNumber, box, id, false) != 1) return false;
    nextDirNumber_ = dirNumber;
    return true;
}

bool MailBoxForm::changeMailBox() {
    // Noted before the files are touched, because the record is read again by this id further
    // down.
    const std::uint32_t id = FOR.ID;
    // File 22 lies in the MailBox's own folder, so the folder name must be set before the file is
    // opened.
    Mem.Dirnamn = folderName(FOR.DIRNUMBER);
    OP_CLOSE(kOpen, 22);
    // Each return below has to call this, to pair the open above.
    const auto closeFile = [] { OP_CLOSE(kClose, 22); };
    if (!REF.file.isOpen()) {
        closeFile();
        return false;
    }
    logout(kWaitSeconds, {&Forums, &REF.file});
    if (TransCheck() != 0) {
        closeFile();
        return false;
    }
    // Read under a hold, so that only the alternatives change of what others may have written.
    FOR.ID = id;
    // The transaction is already running here, so a failed hold must roll it back before leaving.
    if (HoldRec(Forums, FOR.ForumKey, 1, 5) != 1) {
        rollback();
        closeFile();
        return false;
    }
    copyAlternatives();
    // No rollback is called here, because kReportAndRollBack leaves that to the two update calls.
    // UpdREF() is not reached when the Forums update fails.
    if (UppDat(Forums, kOpChange, kReportAndRollBack) != 1 || UpdREF(kReportAndRollBack) != 1) {
        closeFile();
        return false;
    }
    commit();
    // Taken before the file is closed, so that the result is that of the commit.
    const bool ok = TransCheck() == 0;
    closeFile();
    return ok;
}

bool MailBoxForm::event(QEvent* e) {
    // A key that windowKeyEvent() handles ends here; everything else takes the dialog's normal
    // way.
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

void MailBoxForm::done(int result) {
    // OK, Cancel and Esc all end in done(); the flag keeps the window's place from being saved
    // twice.
    if (!finished_) {
        finished_ = true;
        SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    }
    QDialog::done(result);
}

std::uint8_t UpDateBox(std::uint32_t& nextDirNumber, std::uint32_t* mailboxId, int nameLength,
                       std::string* name) {
    BusyWindowOpened();
    // Any request other than 2 means add. The value is read before the next line resets it.
    const int mode = GlobalRequest == 2 ? 2 : 1;
    GlobalRequest = 0;
    GlobalResponse = 0;
    OP_CLOSE(kOpen, 8, 2);
    std::uint8_t result = 0;
    {
        MailBoxForm form(mode, nextDirNumber, mailboxId != nullptr);
        makeDialogWindow(&form);
        restoreCursor();
        result = form.exec() == QDialog::Accepted ? 1 : 0;
    }
    // Relies on the Forums buffer still holding the saved record after the form is gone, so
    // nothing may read or clear Forums in between.
    if (result == 1 && mailboxId != nullptr) {
        *mailboxId = FOR.ID;
        if (name != nullptr) {
            *name = FOR.DESCRIPTION.str();
            // A `nameLength` of 0 or less returns the description uncut; with 40, a description of
            // 55 characters is cut to its first 40.
            if (nameLength > 0 && name->size() > static_cast<std::size_t>(nameLength))
                name->resize(static_cast<std::size_t>(nameLength));
        }
        std::int32_t value = static_cast<std::int32_t>(FOR.ID.get());
        std::string text;
        Konfig(2, kDefaultMailBoxItem, value, text);
        Konfig(4, 0, value, text);
    }
    // A cancelled form gives 2 here but 0 as the return value, so the two must not be compared
    // directly.
    GlobalResponse = result == 1 ? 1 : 2;
    OP_CLOSE(kClose, 2, 8);
    BusyWindowClosed();
    return result;
}

}  // namespace qv
