// BROWSETOPICS: the topics of the active database with the number of messages that carry each,
// and the topic form (SemaFore 210) to add, change and delete them. Opening recounts every
// topic from SIndex, so that the counts shown are right after message sets were classified,
// which leaves them alone.
//
// The recount locks Codes (5 seconds' wait) and streams its writes; when the lock cannot be
// had the recount does not run, the record service's message says why, and the list shows the
// stored counts. A count that cannot be written is told and the recount goes on.
//
// It registers as "BrowseTopics" in "NotToolsGroup"; Codes and SIndex are open while it runs.
#pragma once

#include <QWidget>
#include <cstdint>

#include "runtime/threads.h"

class QPushButton;
class QKeyEvent;

namespace qv {

class BrowseView;

// Sets COD.COUNT of every topic to the number of its SIndex rows; false (told, nothing
// written) when Codes cannot be locked. Codes and SIndex must be open. `topics` receives the
// number of topics read.
bool RecountTopics(std::int32_t& topics);

class TopicsList : public QWidget {
    Q_OBJECT
public:
    TopicsList();
    ~TopicsList() override;

    void open();

    BrowseView* view() const { return view_; }
    std::int32_t topicCount() const { return count_; }
    // The three buttons: the topic form with request 1, 2 or 3 on the highlighted row.
    void runForm(int request);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void retitle();
    void refill();
    bool listKey(QKeyEvent* e);

    WindowContext context_;
    BrowseView* view_;
    QPushButton* insert_;
    QPushButton* update_;
    QPushButton* delete_;
    std::int32_t count_ = 0;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool closed_ = false;
};

void BROWSETOPICS();

}  // namespace qv
