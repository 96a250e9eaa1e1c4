// The task start window: it stands between finding a due task and running it. It shows the
// task, counts down 60 seconds, and lets the user run it at once, postpone task processing by
// some hours, skip this run, deactivate the task or the whole task manager. When the countdown
// ends with "Run now" chosen, the run begins unattended (NextTask 15).
//
// Phases: 0 no due task (the window closes at once), 1 counting down, 2 the run starts at the
// next tick. Mem.DoTask is 1 while the window is up, 2 once the run is decided, and 0 again when
// the window closes without a run (then event 1331 goes to the frame). GlobalResponse gets the
// outcome: 1 run started, 2 no run.
#pragma once

#include <QDialog>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

#include "import/taskmonitor.h"
#include "runtime/threads.h"

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace qv {

class StartTask : public QDialog {
    Q_OBJECT
public:
    // The moment the window lives by; tests give their own clock.
    using Clock = std::function<Moment()>;
    explicit StartTask(Clock now = {});
    ~StartTask() override;

    // Opens the window at its place and looks for the due task; none: it closes at once.
    void open();

    enum Option { kRunNow, kPostpone, kSkip, kDeactivateTask, kDeactivateManager };
    void chooseOption(int option);  // as a click on the option's button does
    int option() const;
    int phase() const { return phase_; }
    QSpinBox* hoursBox() const { return hours_; }
    QLabel* hoursLabel() const { return hoursLabel_; }
    QTreeWidget* taskList() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* abortButton() const { return abort_; }
    QPlainTextEdit* instruction() const { return instruction_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;  // Esc: a close without a run

private:
    void tick();
    void confirm();  // OK
    void optionChanged(int option);
    void hoursChanged(int hours);
    void showCountdown(int secondsLeft);
    void showPostponed();
    void beginRun();
    void skipRun();
    void deactivateTask();
    std::int32_t elapsed() const;  // hundredths since the countdown began
    void closeWindow();

    Clock now_;
    WindowContext context_;
    QPlainTextEdit* instruction_;
    QSpinBox* hours_;
    QLabel* hoursLabel_;
    QButtonGroup* options_;
    QTreeWidget* list_;
    QPushButton* ok_;
    QPushButton* abort_;
    QTimer timer_;
    std::array<std::uint8_t, kTaskRecordBytes> task_{};
    Moment started_;
    int hoursValue_ = 0;
    int phase_ = 0;
    int outcome_ = 2;
    int shownSeconds_ = -1;
    bool registered_ = false;
    bool closed_ = false;
};

// Opens the start window (SemaFore 207) and returns at once.
void StartStartTask();

}  // namespace qv
