// ThreadTree: the reply structure of the thread that holds the forum browse's current message,
// one row per message, each reply under the message it answers (threadtree.h builds the rows).
//
// The tree follows the browse: on each notice (1315, after every store of the browse context)
// it selects the browse's current message, and rebuilds itself only when that message lies in
// another thread. It steers the browse: a double click shows the clicked message there (1317
// in the message-number, thread, section and date views, otherwise 1368 with the thread view),
// the navigation keys move the browse as the frame's toolbar buttons do, and after every event
// of its list it hands the focus back (1328). The selection always stays on the browse's
// current message; a click on another row is undone at once.
//
// It registers as "ThreadTree" in "FindGroup"; MsgNmbr, Threads and Person are open while it
// runs. It is a child window of the frame, at its place in slot 3 (slot 4 on a small screen) of
// the first window-place set, which by default stands beside the browse.
#pragma once

#include <QWidget>
#include <cstdint>

#include "core/browsecontext.h"
#include "runtime/threads.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class ThreadTree : public QWidget {
    Q_OBJECT
public:
    ThreadTree();
    ~ThreadTree() override;

    // Opens the files and the window, follows the browse and registers; a second copy closes.
    void open();

    QTreeWidget* list() const { return list_; }
    std::uint32_t threadShown() const { return thread_; }
    // The message of a row, 0 for the empty first row.
    static std::uint32_t messageOf(const QTreeWidgetItem* item);
    // The row of message `number`, nullptr when the tree does not hold it.
    QTreeWidgetItem* rowOf(std::uint32_t number) const;

    // A double click on the row of message `number`.
    void activate(std::uint32_t number);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void follow();
    void rebuild();
    void selectCurrent();
    void postToBrowse(int event);

    WindowContext context_;
    QTreeWidget* list_;
    MsgBrowseContext kept_;
    bool haveKept_ = false;
    std::uint32_t thread_ = 0;
    int itemFormat_ = 4;
    int dateFormat_ = 2;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
};

// Opens the thread tree beside the forum browse and returns at once.
void StartThreadTree();

}  // namespace qv
