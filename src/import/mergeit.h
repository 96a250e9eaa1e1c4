// MergeIt: the engine window of a database merge (the job is DatabaseMerge, mergedb.h).
//
// The merge window hands over the pair (MergeDefStore) and starts it. It claims the process's
// one run, shows the four counters of the import with a status line and a progress bar, and
// drives the job one batch per tick. Registered as "MergeIt" in "ImportGroup": a normal end
// closes the merge window ("MergeMeny"); a stop on an error or a cancel sends that window 1313.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/threads.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qv {

class DatabaseMerge;
class ImportRun;

constexpr const char* kMergeItName = "MergeIt";
constexpr const char* kMergeWindowName = "MergeMeny";
// To the merge window: the merge stopped on an error or was cancelled.
constexpr int kMergeStoppedEvent = 1313;
// To the engine itself: the closing path (the Abort button posts it).
constexpr int kMergeCloseEvent = 1280;

class MergeIt : public QWidget {
    Q_OBJECT
public:
    MergeIt();
    ~MergeIt() override;

    // Claims the run, takes the pair, opens the window, makes the source current and starts
    // the timer; a second copy, or a run that cannot be claimed, stops at once.
    void open();

    int stage() const;
    QLabel* statusLine() const { return status_; }
    QPushButton* abortButton() const { return abort_; }
    // Existing, skipped, converted, new, as shown.
    const std::vector<QLineEdit*>& counterFields() const { return counters_; }
    QLineEdit* sourceField() const { return source_; }
    QLineEdit* targetField() const { return target_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void tick();
    void cancel();       // Abort
    void closingPath();  // the close event, 1280
    void fatal();
    void closeDown();
    void endOfMerge();
    void notifyWindow();
    void setUpProgress(std::uint32_t total);
    void showCounters();

    WindowContext context_;
    QTimer timer_;
    std::unique_ptr<ImportRun> run_;
    std::unique_ptr<DatabaseMerge> job_;
    int batchSize_ = 8;
    bool registered_ = false;
    bool inStep_ = false;
    bool closedDown_ = false;
    std::uint8_t targetType_ = 0;

    QLabel* sourcePrompt_;
    QLabel* targetPrompt_;
    QLineEdit* source_;
    QLineEdit* target_;
    std::vector<QLabel*> counterLabels_;
    std::vector<QLineEdit*> counters_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* abort_;
};

// Opens the engine and returns at once.
void StartMergeIt();

}  // namespace qv
