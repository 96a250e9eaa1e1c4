// CLASSIFY: the topics of the active database in a tree control, those that the browse's current
// message carries marked. A double click attaches the topic to the current message or takes it
// off again; the navigation keys move the browse, so that the user classifies message after
// message without leaving the tree.
//
// The window follows the browse's context (1365 after each store), reloads its topics when the
// topic form saved one (1367) or on a right double click, and hides a topic on a right click
// until the next reload. After every event of the tree the browse takes the focus back (1328);
// closing tells it (1366). It registers as "Classify" in "FindGroup", with Codes and SIndex
// open while it runs.
//
// A toggle is one transaction over SIndex and Codes: the row is added or deleted, and the
// topic's count follows what happened to the row (never below 0); a failure undoes both, and
// the mark shows what is stored.
#pragma once

#include <QWidget>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "runtime/threads.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class TopicTree : public QWidget {
    Q_OBJECT
public:
    TopicTree();
    ~TopicTree() override;

    void open();

    QTreeWidget* tree() const { return tree_; }
    // Whether row `row`'s topic is marked as carried.
    bool carried(int row) const;
    // Double click on row `row`: toggles its topic on the current message.
    void toggle(int row);
    // Right click on row `row`: the topic leaves the tree until the next reload.
    void hide(int row);
    void reload();
    // Follows the browse's context (1365); nothing happens while it is unchanged.
    void refresh();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void loadTopics();
    void build();
    std::uint32_t currentMessage() const;
    bool changeRow(std::uint32_t topic, const std::string& text, bool carried);
    void postToBrowse(int event);

    WindowContext context_;
    QTreeWidget* tree_;
    std::vector<std::pair<std::string, std::uint32_t>> topics_;  // text order
    std::set<std::uint32_t> carried_;
    std::string lastContext_;
    bool haveContext_ = false;
    int kind_ = 1;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
};

// Opens the tree beside the browse and returns at once.
void CLASSIFY();

}  // namespace qv
