// The name form (see personform.h).
#include "maintenance/personform.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "core/busywindows.h"
#include "core/databases.h"
#include "core/konfigstyle.h"
#include "core/recordservices.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "maintenance/personservices.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Lets the user change the last and first name of one person in a modal dialog. UPDATEPERSON runs
// it: the constructor copies the record in the PER buffer to image_ and notes its position, and
// save() builds an edited copy, rereads the stored record and writes the copy only if the stored
// bytes still equal image_. One transaction covers the person, the mailbox name and the name
// copies in the messages. The PER buffer is shared and reloaded several times on the way, so the
// order of the copies in save() matters.
constexpr int kPlaceSlot = 20;  // WindowPos
constexpr int kWaitSeconds = 5;
constexpr int kNameLength = 25;

QLineEdit* entry(QWidget* parent, const char* name, const char* tip, bool readOnly) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setToolTip(toDisplay(tip));
    e->setFont(KonfigFont(35));
    e->setReadOnly(readOnly);
    if (readOnly) {
        if (const QColor colour = KonfigColour(23); colour.isValid()) {
            QPalette p = e->palette();
            p.setColor(QPalette::Base, colour);
            e->setPalette(p);
        }
    }
    return e;
}

const char* titleOf(int type) {
    switch (type) {
        case 2:
            return " Update Mail Partner name";
        case 3:
            return " Update Newsgroup Participant name";
        default:
            return " Update Forum Member name";
    }
}

// The mailbox name that a person's name gives: first name, one blank, last name.
std::string mailBoxName(std::string_view lastName, std::string_view firstName) {
    // clip takes off the padding, so "Ann" and "Smith", each padded to 25 characters, give "Ann
    // Smith". An empty first name leaves the blank in front: " Smith".
    return std::string(clip(firstName)) + " " + std::string(clip(lastName));
}

}  // namespace

PersonForm::PersonForm()
    : string_(entry(this, "personString", "Full address - cannot be changed", true)),
      last_(entry(this, "lastName", "Lastname - can be changed", false)),
      first_(entry(this, "firstName", "Firstname - can be changed", false)),
      address_(entry(this, "address", "Address - cannot be changed", true)),
      sent_(entry(this, "sent", "Messages sent - cannot be changed", true)),
      received_(entry(this, "received", "Messages received - cannot be changed", true)),
      ok_(new QPushButton(toDisplay("&OK"), this)) {
    setObjectName("UPDATEPERSON");
    setWindowTitle(toDisplay(titleOf(Mem.ForumType)));
    last_->setMaxLength(kNameLength);
    first_->setMaxLength(kNameLength);
    ok_->setObjectName("ok");
    ok_->setToolTip(toDisplay("Save changes"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { save(); });

    SaveQueue queue;
    // Position, image and names are taken while the buffer still holds the person the caller read.
    // save() finds the record again by the position. The names are kept raw, padding included,
    // because save() compares them with raw names.
    position_ = SaveRec(Person, 2, true, queue);
    image_.assign(Person.record(), Person.record() + Person.recordSize());
    openedLast_ = std::string(PER.LASTNAME.raw());
    openedFirst_ = std::string(PER.FIRSTNAME.raw());

    // A person string of 100 characters and an address of 60 show whole.
    const QFontMetrics metrics(KonfigFont(35));
    string_->setMinimumWidth(metrics.averageCharWidth() * 70);
    sent_->setMaximumWidth(metrics.horizontalAdvance(QString(9, QChar('0'))));
    received_->setMaximumWidth(sent_->maximumWidth());

    auto* stringGroup = new QGroupBox(toDisplay(" Address string "), this);
    (new QVBoxLayout(stringGroup))->addWidget(string_);
    auto* nameGroup = new QGroupBox(toDisplay(" Name and address "), this);
    auto* names = new QFormLayout(nameGroup);
    names->addRow(toDisplay("Lastname:"), last_);
    names->addRow(toDisplay("Firstname:"), first_);
    names->addRow(toDisplay("Address:"), address_);
    auto* countGroup = new QGroupBox(toDisplay(" Messages "), this);
    auto* counts = new QFormLayout(countGroup);
    counts->addRow(toDisplay("Sent:"), sent_);
    counts->addRow(toDisplay("Received:"), received_);
    auto* middle = new QHBoxLayout;
    middle->addWidget(nameGroup, 3);
    middle->addWidget(countGroup, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stringGroup);
    layout->addLayout(middle);
    layout->addLayout(buttons);

    show(image_.data());
    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    last_->setFocus();
}

PersonForm::~PersonForm() = default;

// The record goes into the Person buffer first, because the PER fields read from there; what the
// buffer held before is lost.
void PersonForm::show(const std::uint8_t* record) {
    std::memcpy(Person.record(), record, Person.recordSize());
    string_->setText(toDisplay(PER.PERSONSTRING.str()));
    last_->setText(toDisplay(PER.LASTNAME.str()));
    first_->setText(toDisplay(PER.FIRSTNAME.str()));
    address_->setText(toDisplay(PER.ADDRESS.str()));
    sent_->setText(QString::number(PER.FROMCOUNT.get()));
    received_->setText(QString::number(PER.TOCOUNT.get()));
}

// Expects the edited person in the PER buffer and an open transaction. True also covers the cases
// with nothing to write: the name is unchanged, the forum record is not found, or its description
// is already right. False means a write failed; both writes ask for kReportAndRollBack, so save()
// just returns.
bool PersonForm::rewriteMailBoxName() {
    const std::string name = mailBoxName(PER.LASTNAME.raw(), PER.FIRSTNAME.raw());
    // A save that keeps the owner's name keeps the name the mailbox has, which may be one
    // the user gave it.
    if (name == mailBoxName(openedLast_, openedFirst_)) return true;
    Forums.clear();
    FOR.ID = Mem.ForumNumber;
    if (!Forums.get(FOR.ForumKey)) return true;
    if (FOR.DESCRIPTION == name) return true;
    FOR.DESCRIPTION = name;
    if (UppDat(Forums, kOpChange, kReportAndRollBack) == 0) return false;
    if (UpdREF(kReportAndRollBack) == 0) return false;
    Mem.Description = name;
    return true;
}

bool PersonForm::save() {
    const bool mailbox = Mem.ForumType == 2;
    const bool begun = mailbox ? logout(kWaitSeconds, {&Mail, &Person, &Forums})
                               : logout(kWaitSeconds, {&MsgNmbr, &Person});
    if (!begun || TransCheck() != 0) {
        if (!begun) TransCheck();
        reject();
        return false;
    }
    std::vector<std::uint8_t> edited = image_;
    // The edited record is built on the image, not on what the buffer holds by now, so everything
    // except the two names is as it was at opening.
    std::memcpy(Person.record(), image_.data(), Person.recordSize());
    PER.LASTNAME = fromDisplay(last_->text());
    PER.FIRSTNAME = fromDisplay(first_->text());
    edited.assign(Person.record(), Person.record() + Person.recordSize());

    // A record that can no longer be read leaves a cleared buffer. That differs from the image of
    // a stored person, so a deletion is reported like a change.
    if (!Person.getPosition(position_)) Person.clear();
    // Opened as "Smith" and typed as "Smyth", the save goes on only if the stored record still
    // says "Smith" and every other byte matches too. A message count raised in the meantime is
    // enough to stop it.
    if (std::memcmp(Person.record(), image_.data(), image_.size()) != 0) {
        showMessage("The record has just been changed by another user!\r\nTry again!", "Warning!",
                    Icon::Information);
        image_.assign(Person.record(), Person.record() + Person.recordSize());
        show(image_.data());
        rollback();
        last_->setFocus();
        return false;
    }
    // The reread has replaced the buffer, so the edited copy must go back in before UppDat writes
    // it. The id and the new last name are copied out so that the later steps do not depend on the
    // buffer.
    std::memcpy(Person.record(), edited.data(), edited.size());
    const std::uint32_t id = PER.PERSONID;
    const std::string newLast(PER.LASTNAME.raw());
    if (UppDat(Person, kOpChange, kReportAndRollBack) == 0) {
        last_->setFocus();
        return false;
    }
    if (mailbox && id == Mem.PersonID && !rewriteMailBoxName()) {
        last_->setFocus();
        return false;
    }
    // The id is the same on both sides; only the name changes. A change of the first name alone
    // skips this step.
    if (newLast != openedLast_ && !MovePersonCopies(id, openedLast_, id, newLast)) {
        last_->setFocus();
        return false;
    }
    if (!commit()) {
        TransCheck();
        last_->setFocus();
        return false;
    }
    // The buffer holds the person as saved, for the caller.
    std::memcpy(Person.record(), edited.data(), edited.size());
    GlobalResponse = 1;
    accept();
    return true;
}

bool PersonForm::event(QEvent* e) {
    if (windowKeyEvent(this, e, PersonHelpTopic())) return true;
    return QDialog::event(e);
}

// Accepting and rejecting the dialog both end here, so the window place is saved either way, and
// finished_ keeps a second call from saving it again.
void PersonForm::done(int result) {
    if (!finished_) {
        finished_ = true;
        SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
    }
    QDialog::done(result);
}

void UPDATEPERSON() {
    GlobalRequest = 0;
    // The response starts as "not saved", and save() sets 1 only after its commit, so every other
    // way out of the form reads as 2. The inner block destroys the form before BusyWindowClosed is
    // called.
    GlobalResponse = 2;
    BusyWindowOpened();
    {
        PersonForm form;
        makeDialogWindow(&form);
        restoreCursor();
        form.exec();
    }
    BusyWindowClosed();
}

}  // namespace qv
