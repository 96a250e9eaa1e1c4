// The form that gives a database of the list a new name, saved only when nobody changed the
// record meanwhile (SaveRec). It runs on its caller's turn, as a modal dialog.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "core/recordservices.h"

class QLineEdit;
class QPushButton;

namespace qv {

class NewDbName : public QDialog {
    Q_OBJECT
public:
    // The form over the Forums record in the buffer, whose position is `position`; a dialog of
    // fixed size over the frame.
    NewDbName(SaveQueue& queue, std::string position);
    ~NewDbName() override;

    QLineEdit* entry() const { return entry_; }
    QPushButton* okButton() const { return ok_; }

private:
    void save();
    void selectEntry();

    SaveQueue& queue_;
    std::string position_;
    QLineEdit* entry_;
    QPushButton* ok_;
};

// Lets the user rename the database FOR.ID = `id`: 1 when the new name was saved, 0 when the
// form was left, or without a form when the database is not in the list. A save that the file
// refuses (a name another database has) is told by the record services and keeps the form
// open. Leaves the Forums buffer holding what it read or wrote last.
std::uint8_t NEWDBNAME(std::uint32_t id);

}  // namespace qv
