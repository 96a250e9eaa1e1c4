// The MailBox list: the mail databases with their owners and addresses, from which the user
// adds a MailBox or changes the alternative addresses of one through the MailBox form. There
// is no delete here.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "runtime/threads.h"

class QKeyEvent;
class QPushButton;

namespace qv {

class BrowseView;
struct BrowseRow;

// The window; one runs at a time, registered as "BrowseBox" in "NotToolsGroup". It keeps
// Forums open while it is open. Closed by the user, it posts 1331 to the frame, which chooses
// its database again; the folder name of the active database is what it was at opening.
class BrowseBox : public QWidget {
    Q_OBJECT
public:
    BrowseBox();
    ~BrowseBox() override;

    void open();

    BrowseView* view() const { return view_; }
    QPushButton* insertButton() const { return insert_; }
    QPushButton* updateButton() const { return update_; }
    std::uint32_t nextDirNumber() const { return nextDirNumber_; }

    // The buttons' actions: the MailBox form in mode 1 or 2 (for the current row).
    void insertMailBox();
    void updateMailBox();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void fill(BrowseRow& row) const;
    bool listKey(QKeyEvent* e);
    void layOut();
    void closeDown(bool byUser);

    WindowContext context_;
    BrowseView* view_;
    QPushButton* insert_;
    QPushButton* update_;
    std::uint32_t nextDirNumber_ = 1;
    std::string dirnamn_;  // the active database's folder, at opening
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
    bool inForm_ = false;
};

// Opens the MailBox list and returns at once.
void StartBrowseBox();

}  // namespace qv
