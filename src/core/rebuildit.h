// RebuildIt: the window of the database-list repair (the job is RebuildList, rebuildlist.h).
//
// Started by the start dispatcher (215) from the rebuild front window with the run asked for in
// GlobalRequest (50 Next ID, else the full rebuild), which it takes and clears. Registered as
// "RebuildIt" in "ImportGroup"; its timer runs one state of the job per tick and shows the four
// progress lines. At the end it closes the front window ("RebuildMeny"), which then tells the
// frame; aborted (its Abort button or a close request) it sends that window 1313 and closes.
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>

#include "runtime/threads.h"

class QLabel;
class QPushButton;

namespace qv {

class RebuildList;

constexpr const char* kRebuildItName = "RebuildIt";
constexpr const char* kRebuildFrontName = "RebuildMeny";
// To the front window: the rebuild was aborted.
constexpr int kRebuildStoppedEvent = 1313;

class RebuildIt : public QWidget {
    Q_OBJECT
public:
    RebuildIt();
    ~RebuildIt() override;

    // Takes the request, opens the window, registers and starts the timer; a second copy
    // closes itself.
    void open();

    const RebuildList* job() const { return job_.get(); }
    QLabel* progressLine(int number) const { return lines_[number - 5]; }
    QPushButton* abortButton() const { return abort_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void tick();
    void abort();
    void finish(bool aborted);

    WindowContext context_;
    QTimer timer_;
    std::unique_ptr<RebuildList> job_;
    QLabel* heading_;
    std::array<QLabel*, 4> lines_{};
    QPushButton* abort_;
    bool registered_ = false;
    bool inStep_ = false;
    bool finished_ = false;
};

// Opens the window and returns at once (SemaFore 215).
void StartRebuildIt();

}  // namespace qv
