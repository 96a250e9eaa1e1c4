// The frame of the long maintenance jobs (the forum and newsgroup purge and count, the mailbox
// purge and count and the two duplicate merges): one window per job with its
// counters, status line, progress bar and "S&tart"/"Abort", a step machine that does one batch
// per timer event, writes in transactions of bounded size with a disk check after each commit,
// and a close-down that reports to the task scheduler when the job runs unattended.
//
// A job is a MaintenanceJob object that knows its steps and nothing of widgets; JobCore holds
// what every job shares (batch and transaction counts, the progress bar's scale, the status
// line, the counters) and the services that go with them; JobWindow drives a job: it opens it,
// starts it (by "S&tart", or at once in a scheduled run), calls its tick on every timer event
// and runs the close handling and the close routine.
//
// Lifecycle of a job in its window:
//   opened   job.open() has opened the files and filled the counters; waiting for "S&tart"
//   running  job.start() set up the first step; each timer event calls job.tick() once; the
//            timer fires again at once, the event loop turning between two ticks
//   ended    tick() answered done (the job's last working step set done): the stopwatch is
//            read, the browse told to reload, the time shown; the window closes
//   closed   by the user, a failure (tick() answered failed) or the end: the close routine
//            unregisters, closes the files, reports to CleanUp in a scheduled run and lowers
//            the busy-window count that the start raised
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/datafile.h"
#include "runtime/threads.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace qv {

enum class StepResult { more, done, failed };

// The fixed values of one job.
struct JobProfile {
    const char* name;    // thread-manager name, group "NotToolsGroup"
    int batchItem;       // SpeedVal item of the batch size: 27 count/purge, 26 duplicates
    int stopwatchSlot;   // StartStop slot
    const char* browse;  // told to reload at the end; nullptr for none
    bool purge;          // a purge job: request from GlobalRequest, disk checks at commits
    int placeSlot;       // WindowPos slot
    const char* helpTopic;
};

// What the window shows of a job, as the job sets it up at open.
struct JobLook {
    std::string heading;
    std::array<std::string, 3> labels;
    std::array<std::string, 3> tips;
    std::string startTip;
    std::string caption;  // of the time message
    std::string title;    // before the database description
    std::string scheduledTitle;
    std::string runningTitle;  // set by an interactive start; empty: the title stays
};

// A walk through one file by one key (-1: file order) that survives other readers of the same
// file between two timer events: hold() notes where it stands, and the next read seeks back
// there first, so that a browse paging through the file meanwhile, or a read of another record
// of the same file, never derails it.
class Walk {
public:
    void start(DataFile& file, int key);      // from the start of the order
    void startFrom(DataFile& file, int key);  // from the key values in the buffer
    bool next();
    void hold();
    DataFile* file() const { return file_; }

private:
    DataFile* file_ = nullptr;
    int key_ = -1;
    std::string last_;
    bool resume_ = false;
    bool read_ = false;
};

// The shared state of a running job and the services of its steps.
class JobCore {
public:
    static constexpr std::int32_t kCommitAfter = 400;
    static constexpr std::uint64_t kDiskAfterCommit = 5'000'000;
    static constexpr std::uint64_t kDiskWhileRemoving = 10'000'000;

    explicit JobCore(bool purge) : purge_(purge) {}

    std::int32_t batchSize = 275;
    std::int32_t batchCount = 0;
    std::int32_t transactionCount = 0;
    bool transactionOpen = false;
    bool done = false;  // the job's last step has finished (reported as 1, else 2)
    std::string status;
    std::array<std::int64_t, 3> counters{};

    // Begins a transaction over `files` unless one is open (5-second wait, then TransCheck).
    // False when that failed: the job ends.
    bool begin(const std::vector<DataFile*>& files);
    // Adds `operations` to both counts; true when the batch is full (its count starts again).
    bool count(std::int32_t operations);
    // The same in two halves, for an item whose operations are counted as they are done.
    void add(std::int32_t operations);
    bool full();
    // At the end of a batch: commits once more than 400 operations piled up, then checks the
    // disk. False when the job must stop. `committed` tells whether it committed.
    bool endBatch(bool* committed = nullptr);
    // At a change of step: commits what is still open (a purge checks the disk after it).
    bool commitOpen();
    // After a write failed under UppDat mode 8 (which rolled back): nothing is open any more.
    void writeFailed();
    // CheckSpace on the data directory: 0 to go on.
    std::uint64_t checkDisk(std::uint64_t threshold) const;

    // The progress bar over a walk of `items`: CalcMax's divisor and range; the bar moves
    // about once per hundredth of the walk.
    void setUpProgress(std::int64_t items, std::string statusText = {});
    void advance();
    void dropProgress();
    bool progressShown() const { return barPresent_; }
    std::int16_t progressRange() const { return range_; }
    std::int32_t progressValue() const { return value_; }
    std::int32_t progressDivisor() const { return divisor_; }

private:
    bool purge_;
    std::int32_t divisor_ = 1;
    std::int16_t range_ = 0;
    double accumulator_ = 0.0;
    std::int64_t items_ = 0;
    std::int64_t sinceRedisplay_ = 0;
    std::int32_t value_ = 0;
    bool barPresent_ = false;
};

// One maintenance job: its steps, without widgets.
class MaintenanceJob {
public:
    virtual ~MaintenanceJob() = default;
    virtual const JobProfile& profile() const = 0;
    // The look of the window for this run (read after open).
    virtual JobLook look() const = 0;
    // Opens the job's files, fills the counters, reads what the open needs. False: the job
    // ends at once through the close routine.
    virtual bool open(JobCore& core) = 0;
    // Whether an interactive start may go on: false leaves nothing running (the job decided:
    // a question answered, the window told to close or to stay idle through closeNow()).
    virtual bool beforeStart(JobCore& /*core*/) { return true; }
    // Sets up the first step.
    virtual void start(JobCore& core) = 0;
    // One timer event: the current step's routine, once.
    virtual StepResult tick(JobCore& core) = 0;
    // Ends the walks between two timer events (see Walk::hold).
    virtual void pause() {}
    // Whether "Abort" may end the running job now (a job may ask the user first).
    virtual bool mayAbort() { return true; }
    virtual void closeFiles() = 0;
    // The kind reported to CleanUp: 2 purge, 5 count, 6 duplicate merge.
    virtual std::uint8_t kind() const = 0;
    // True when beforeStart() asked for the window to close.
    bool closeNow = false;

protected:
    // The question before purging a database marked for deletion (`kind`: "MailBox", "Forum"):
    // OK closes the files and has the frame remove the database. The purge never starts.
    bool askToRemoveMarkedDatabase(const std::string& kind);
};

// The job's window: counters, status, progress bar, "S&tart" and "Abort".
class JobWindow : public QWidget {
public:
    explicit JobWindow(std::unique_ptr<MaintenanceJob> job);
    ~JobWindow() override;

    // Opening a job (files, counters, window, registration; a scheduled run starts at once).
    void open();
    MaintenanceJob& job() { return *job_; }
    JobCore& core() { return core_; }
    bool started() const { return started_; }
    std::int32_t elapsed() const { return elapsed_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    // A job's own controls, between the counters and the status line.
    virtual void addOptions(QGridLayout* /*grid*/, int /*row*/) {}
    // Called by open() once the counters are filled.
    virtual void opened() {}
    // Called after the counters and status were shown anew.
    virtual void refreshed() {}
    QGridLayout* grid_ = nullptr;

private:
    void build();
    void start();
    void tick();
    void endStep();
    void abort();
    void closeHandling();
    void closeRoutine();
    void refresh();

    std::unique_ptr<MaintenanceJob> job_;
    JobCore core_;
    WindowContext context_;
    QTimer timer_;
    JobLook look_;
    QLabel* heading_ = nullptr;
    std::array<QLabel*, 3> labels_{};
    std::array<QLineEdit*, 3> fields_{};
    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* abort_ = nullptr;
    std::int32_t showTime_ = 0;
    std::int32_t elapsed_ = 0;
    bool started_ = false;
    bool inTick_ = false;
    bool closing_ = false;
    bool routineDone_ = false;
    bool registered_ = false;
};

}  // namespace qv
