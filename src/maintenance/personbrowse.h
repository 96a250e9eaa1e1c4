// BrowsePerson, the person browse: the mail partners of a mailbox, the members of a forum, the
// participants of a newsgroup set, by last name or by address.
//
// From the list the user edits a person's name (the name form, on this window's thread), looks
// at and swaps its alias strings (ShowAlias), drags persons into the merge window
// (MergePersons), and jumps to the newest message a person sent in the open message browse.
// One runs at a time, registered as "BrowsePerson" in "NotToolsGroup"; it keeps Person, PLINK
// and the message file open (Forums and REF too for a mailbox) while it is open. Event 1351
// (persons merged) rebuilds its title and its page, so that it shows the persons stored.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "runtime/threads.h"

class QKeyEvent;
class QMimeData;
class QPushButton;
class QTabBar;

namespace qv {

class BrowseView;
struct BrowseRow;

class BrowsePerson : public QWidget {
    Q_OBJECT
public:
    BrowsePerson();
    ~BrowsePerson() override;

    void open();

    BrowseView* view() const { return view_; }
    QTabBar* tabs() const { return tabs_; }
    QPushButton* aliasButton() const { return alias_; }
    QPushButton* mergeButton() const { return merge_; }
    QPushButton* showButton() const { return show_; }
    QPushButton* updateButton() const { return update_; }
    int sortOrder() const { return order_; }

    // 1 by last name, 2 by address; reloads the list from its start.
    void setSortOrder(int order);
    // What a drag of the current row carries: the person id under the signature "PERSON";
    // null while the list is empty. The caller owns it.
    QMimeData* dragData() const;

    // The buttons' actions.
    void updatePerson();
    void showAlias();
    void startMerge();
    void showMessage();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void fill(BrowseRow& row) const;
    bool listKey(QKeyEvent* e);
    void setTitle();
    void enableButtons();
    void closeDown();

    WindowContext context_;
    QTabBar* tabs_;
    BrowseView* view_;
    QPushButton* alias_;
    QPushButton* merge_;
    QPushButton* show_;
    QPushButton* update_;
    int order_ = 1;
    QPoint pressedAt_;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
    bool inForm_ = false;
};

// Opens the person browse of the active database and returns at once.
void StartBrowsePerson();

}  // namespace qv
