// The MailBox form: adds a mail database (its folder, its owner's person record, its own
// description record and its Forums record) or changes the alternative addresses of one.
//
// A MailBox is a Forums record of type 2 whose description is its owner's name and whose
// default and ten alternative addresses are the owner's own. The form runs modally on its
// caller's thread; GlobalRequest tells the mode on entry (1 add, 2 change the Forums record in
// the buffer) and GlobalResponse tells the end (1 saved, 2 not). While it is open it counts as
// a busy window, so no scheduled task starts under it.
//
// A new MailBox starts from a cleared Forums record, whatever the buffer held, and takes its
// folder number when it is written: the highest folder number of the database list then, plus
// one (never below the caller's number), so that two MailBoxes of one sitting, or a database
// that an import added meanwhile, never share a folder.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class MailBoxForm : public QDialog {
    Q_OBJECT
public:
    // The mode is GlobalRequest's; `nextDirNumber` is the caller's next folder number, raised
    // past the folder a new MailBox took. `fromCleared` starts from a cleared record.
    MailBoxForm(int mode, std::uint32_t& nextDirNumber, bool fromCleared);
    ~MailBoxForm() override;

    QLineEdit* ownerName() const { return owner_; }
    QLineEdit* defaultAddress() const { return address_; }
    QLineEdit* altAddress(int i) const { return alt_[static_cast<std::size_t>(i - 1)]; }  // 1-10
    QPushButton* okButton() const { return ok_; }
    QLabel* instruction() const { return instruction_; }
    int mode() const { return mode_; }

    // OK: saves when the owner name and the default address are filled, else beeps. True when
    // the MailBox was saved (the form then closes).
    bool save();

protected:
    bool event(QEvent* e) override;  // F1: the help topic "MailBox_Setup"
    void done(int result) override;

private:
    bool addMailBox();
    bool changeMailBox();
    void copyAlternatives();

    int mode_;
    std::uint32_t& nextDirNumber_;
    std::string dirnamnAtOpening_;
    QLabel* instruction_;
    QLineEdit* owner_;
    QLineEdit* address_;
    std::array<QLineEdit*, 10> alt_{};
    QPushButton* ok_;
    bool finished_ = false;
};

// Opens the form (GlobalRequest 1 add, 2 change) and returns when it closes: 1 saved, 0 left
// without saving. With `mailboxId` given (the first-run wizard) the form starts from a cleared
// record and, after saving, returns the new FOR.ID there and the description in `name`, and
// makes the MailBox the default one (settings item 19). `nameLength` is the caller's width of
// `name`.
std::uint8_t UpDateBox(std::uint32_t& nextDirNumber, std::uint32_t* mailboxId = nullptr,
                       int nameLength = 0, std::string* name = nullptr);

// The folder number a new database takes now (NextFreeDirNumber: above the highest in use, at
// least `atLeast`, past folders that exist). Its buffer is left cleared.
std::uint32_t NextDirNumber(std::uint32_t atLeast);

}  // namespace qv
