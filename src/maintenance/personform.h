// UPDATEPERSON, the name form: the last and first name of one person, everything else of it
// shown read-only.
//
// The form runs modally on its caller's thread for the person in the PER buffer (GlobalRequest
// 2) and leaves GlobalResponse 1 when it saved, 2 when it was left. Its save is optimistic: the
// record as read when the form opened is compared, all its bytes, with the one stored now, and
// a difference (another user or window changed it) is reported and shown instead of written.
// A changed last name is written into the name copies of every message of the person in the
// same transaction. For the owner of a mailbox, the mailbox's name (first name, blank, last
// name) follows a change of the owner's name; a save that changes neither name leaves the name
// the mailbox has, which the user may have given it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;

namespace qv {

class PersonForm : public QDialog {
    Q_OBJECT
public:
    // The person is the one in the PER buffer, as last read from Person (open, with the message
    // file, and Forums and REF for a mailbox).
    PersonForm();
    ~PersonForm() override;

    QLineEdit* lastName() const { return last_; }
    QLineEdit* firstName() const { return first_; }
    QLineEdit* sentCount() const { return sent_; }
    QPushButton* okButton() const { return ok_; }

    // OK: true when the person was saved (the form then closes); false leaves it open, showing
    // the stored record after a concurrent change.
    bool save();

protected:
    bool event(QEvent* e) override;
    void done(int result) override;

private:
    void show(const std::uint8_t* record);
    bool rewriteMailBoxName();

    QLineEdit* string_;
    QLineEdit* last_;
    QLineEdit* first_;
    QLineEdit* address_;
    QLineEdit* sent_;
    QLineEdit* received_;
    QPushButton* ok_;
    std::vector<std::uint8_t> image_;  // the record as read, compared when saving
    std::string position_;
    std::string openedLast_;  // all 25 characters, as at opening
    std::string openedFirst_;
    bool finished_ = false;
};

// Opens the form for the person in the PER buffer and returns when it closes (GlobalResponse
// 1 saved, 2 not). The caller has the files named above open.
void UPDATEPERSON();

}  // namespace qv
