// ShowAlias, the alias strings window: the addresses of a person's alias strings, one of which
// the user may make the person's main string and address. The alias string and the main
// string change places, so the main string becomes an alias in turn; the owner of a mailbox
// keeps its main string.
//
// The window works on its own copy of the alias data the person browse built, so that a later
// Show Alias for another person changes nothing it shows or saves. Swaps stay in memory until
// OK saves them in one transaction over Person and PLINK, which it keeps open while it is open.
// One runs at a time, registered as "ShowAlias" in "NotToolsGroup".
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "maintenance/personservices.h"
#include "runtime/threads.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qv {

class ShowAlias : public QWidget {
    Q_OBJECT
public:
    ShowAlias(AliasPerson person, std::vector<AliasRow> rows);
    ~ShowAlias() override;

    void open();

    const AliasPerson& person() const { return person_; }
    QLineEdit* currentAddress() const { return current_; }
    QListWidget* list() const { return list_; }
    QPushButton* swapButton() const { return swap_; }
    QPushButton* okButton() const { return ok_; }

    // Swap: the highlighted row and the person exchange address and string.
    void swap();
    // OK: saves (or, without a change, only closes); true when the window closes.
    bool save();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showRows();

    WindowContext context_;
    AliasPerson person_;
    std::vector<AliasRow> rows_;
    std::string openedString_;
    QGroupBox* currentGroup_;
    QLineEdit* current_;
    QListWidget* list_;
    QPushButton* swap_;
    QPushButton* ok_;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
};

// Opens the window for the alias data given (its own copy) and returns at once.
void StartShowAlias(AliasPerson person, std::vector<AliasRow> rows);

}  // namespace qv
