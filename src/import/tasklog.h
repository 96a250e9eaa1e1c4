// The task log "TaskLog.Txt" in the program's CFG folder: one entry per task run, appended when
// the run's bookkeeping ends, and the window that shows the log and can delete it.
//
// An entry, line by line: an empty line; the task's title, the date and the time; "Import
// procedures:" and one line per import definition of the task with its result and time (and
// the reason a definition was refused without a box);
// "Cleanup procedures:" and one line per housekeeping step, named by its database.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>

#include "runtime/threads.h"

class QPlainTextEdit;
class QPushButton;

namespace qv {

// The log's path: Mem.Net + "/CFG/TaskLog.Txt".
std::string TaskLogPath();

// Appends the entry of the run that ends (the task and the steps that CleanUp keeps, the task's
// definition records), headed by `date` and `time`. After a failed run (Mem.DoTask 6) the task
// is deactivated and loses its run-now stamp. A log that cannot be created or opened shows
// nothing (the run is unattended): the run goes on, and the stored task's result becomes 2 so
// that the task list shows the run as one with errors. 1 when the entry was written, else 0.
std::uint8_t WriteTaskLog(std::int32_t date, std::int32_t time);

// The text the log window shows: the log's lines without trailing blanks, each ended by CR LF,
// cut at 64,000 characters.
std::string TaskLogText(const std::string& path);

// The task log window, registered as "ShowLog" in "NotToolsGroup"; "&Delete" closes it and
// removes the log file.
class ShowLog : public QWidget {
    Q_OBJECT
public:
    ShowLog();
    ~ShowLog() override;
    // Opens the window; false (and the window closes) when the log cannot be made or another
    // copy runs.
    bool open();

    QPlainTextEdit* text() const { return text_; }
    QPushButton* deleteButton() const { return delete_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layOut();

    WindowContext context_;
    QWidget* panel_;
    QPlainTextEdit* text_;
    QPushButton* delete_;
    bool registered_ = false;
    bool remove_ = false;
};

// Opens the task log window (SemaFore 202) and returns at once.
void StartShowLog();

}  // namespace qv
