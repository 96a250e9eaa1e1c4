// ADDRESSEXPORT: the address-book export window. The user picks the address-book format of
// another mail program and a file name, and "Start" has CopyAddress write the persons of the
// active database into that file in the temporary folder; the window stays open for the next
// export. The format chosen is the one the message-set window and the copy service use for the
// database type. It registers as "AddressExport" in "FindGroup" with Person open.
#pragma once

#include <QWidget>
#include <string>

#include "runtime/threads.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qv {

class AddressExport : public QWidget {
    Q_OBJECT
public:
    AddressExport();
    ~AddressExport() override;

    void open();

    int exportFormat() const { return format_; }
    std::string fileName() const;
    // Applies format `name` as choosing it in the list does.
    void chooseFormat(const std::string& name);
    // "Start".
    void start();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    WindowContext context_;
    int type_ = 1;
    int format_ = 1;
    QComboBox* formats_;
    QLineEdit* name_;
    QPushButton* start_;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
};

void ADDRESSEXPORT();

}  // namespace qv
