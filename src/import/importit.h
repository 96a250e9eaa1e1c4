// ImportIt: the engine of one import run, window IMPORTIT.
//
// The Import Wizard (or a scheduled run through it) claims the run, fills its choices and hands
// it over. The engine then works as a stage machine driven by its window's timer, one batch per
// tick: the reading phase stages every message of the chosen source files, the importing phase
// moves them into their databases. It registers as "ImportIt" in "ImportGroup", tells the
// wizard how it ended (user event 1313 for an error or a cancel, the close of the wizard's
// window for a normal end) and deletes the staging files when it closes.
//
// While Mem.DoTask is 2 (a scheduled run) no window is shown and no box asked; the result goes to
// the task's bookkeeping (SetBatchResult).
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "runtime/threads.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qv {

class BlockReader;
class ImportRun;
class LineQueue;
class StagedImport;
class StagingContext;
class TextLines;
class TextReader;
struct SourceFormat;

constexpr const char* kImportItName = "ImportIt";
constexpr const char* kImportWizardName = "ImportMeny";
// To the wizard: the run stopped on an error or was cancelled.
constexpr int kImportStoppedEvent = 1313;
// To the engine itself: the closing path (the Abort button posts it).
constexpr int kImportCloseEvent = 1280;

// Starts the engine on `run` (claimed, choices filled; NavCIS runs leave the version in
// GlobalRequest) and returns at once: the engine opens after the caller returns to the event
// loop. When "ImportIt" runs already it gets the restore event instead, the run is dropped and
// the result is false.
bool StartImportIt(std::unique_ptr<ImportRun> run);

// The engine's window. Stages by their numbers: 105 start, 104 next directory (or the end of
// reading), 101 next source file, 10 one reader batch, then the importing phase's 102, 0, 22,
// 1, 6, 12, 88 (StagedImport) and 7 the end.
class ImportIt : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStart = 105;
    static constexpr int kNextDirectory = 104;
    static constexpr int kNextFile = 101;
    static constexpr int kRead = 10;
    static constexpr int kEnd = 7;

    explicit ImportIt(std::unique_ptr<ImportRun> run);
    ~ImportIt() override;

    // Opens the window (none while a task runs unattended), registers and starts the timer.
    void open();

    int stage() const { return stage_; }
    std::uint8_t result() const;
    QLabel* statusLine() const { return status_; }
    QLabel* headingLine() const { return heading_; }
    QProgressBar* progressBar() const { return progress_; }
    QPushButton* abortButton() const { return abort_; }
    // The four counters as shown: existing, skipped, converted, new.
    std::vector<QLineEdit*> counterFields() const { return counters_; }
    QLineEdit* sourceField() const { return source_; }
    QLineEdit* targetField() const { return target_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void tick();  // ImportStage: one step of the current stage
    void setStage(int stage, const char* status = nullptr);
    void importStart();
    void nextSourceFile();
    void openSource();
    void readBatch();
    void openText(const std::string& path);  // the text path of stage 101
    void readText();                         // and of stage 10
    void closeText();
    void openTable(const std::string& path);  // the xBase path of stage 101
    void readTable();                         // and of stage 10
    void readRecord();                        // the format's reader on the record read
    bool BadRecordGuard(int mode);
    void closeTable();
    void importStep();
    void endOfRun();
    void cancel();        // the Abort button
    void closingPath();   // close event, 1280
    void fatal();         // 1313 to the wizard, close-down at once
    void closeDown();     // ImportClose
    bool refuseFormat();  // a format without a reader in this build
    bool roomToGoOn(const std::string& folder, const char* text);
    void setUpProgress(double total);
    void progressTo(double value);
    void progressStep();
    void showCounters();
    void closeWizard();
    void notifyWizard();

    std::unique_ptr<ImportRun> run_;
    std::unique_ptr<StagingContext> context_;
    std::unique_ptr<BlockReader> reader_;
    std::unique_ptr<TextLines> textLines_;    // the text source file, through ASC
    std::unique_ptr<TextReader> textReader_;  // reads textLines_ through context_
    std::uint8_t readerKind_ = 0;             // what CheckAsciiKind found: 1 forum, 2 mail
    int table_ = 0;                           // the number of the open xBase table, else 0
    std::int64_t tableRecords_ = 0;           // its record count
    std::int64_t recordCounter_ = 0;          // its records read, bad ones included
    int badRecords_ = 0;                      // BadRecordGuard's count
    std::unique_ptr<LineQueue> lineQueue_;    // the OUI reader's
    std::unique_ptr<StagedImport> job_;
    const SourceFormat* format_ = nullptr;
    WindowContext windowContext_;
    QTimer timer_;

    int stage_ = kStart;
    std::vector<DirectoryRow> directories_;
    std::vector<SourceFileRow> files_;
    double totalBytes_ = 0;
    double bytesBefore_ = 0;
    double position_ = 0;
    std::uint8_t readerStatus_ = 0;
    std::int32_t navcisVersion_ = 0;
    std::int32_t divisor_ = 1;
    std::int16_t maximum_ = 0;
    double progressPosition_ = 0;
    double stepsSinceRedraw_ = 0;
    double progressTotal_ = 0;
    std::int32_t startDate_ = 0;
    std::int32_t startTime_ = 0;
    int batchSize_ = 8;
    int readerBatch_ = 10;
    std::int32_t showTime_ = 0;
    std::int32_t elapsed_ = -1;
    bool importBegun_ = false;
    bool inStep_ = false;
    bool registered_ = false;
    bool closedDown_ = false;
    int lastJobStage_ = -1;
    std::uint32_t shownAt_ = 0;  // imported count at the last redisplay

    QLabel* sourcePrompt_;
    QLabel* targetPrompt_;
    QLineEdit* source_;
    QLineEdit* target_;
    std::vector<QLabel*> counterLabels_;
    std::vector<QLineEdit*> counters_;
    QLabel* heading_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* abort_;
};

}  // namespace qv
