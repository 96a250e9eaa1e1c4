// The task windows: the list BrowseTasks of the scheduled tasks, and the form UPDATETASK that
// adds, changes or deletes a task with its title, first run, weekly or monthly repeat, import
// definitions and housekeeping choices. The task model is in the task files (TAS, TIM).
//
// The form keeps the invariant of the task model: a task without a next run date and time is
// active only with a run-now request. It stores the task and its task-definition records in one
// transaction, after the record's check for a change by another user: a refusal or a failed
// write leaves the task and its definitions as they were, and a second "OK" starts afresh. The
// "Deactivate all tasks" choice is written to the settings file when it is stored.
//
// The form stays open beside the definition list, so that definitions can be dragged onto it:
// its caller waits for it without blocking the other windows.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/recordservices.h"
#include "import/importdefwindow.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTabWidget;
class QTreeWidget;

namespace qv {

class TaskForm;

// The task list; one runs at a time, registered as "BrowseTasks" in "NotToolsGroup".
class BrowseTasks : public ScheduleList {
    Q_OBJECT
public:
    BrowseTasks();
    ~BrowseTasks() override;

    TaskForm* form() const { return form_; }

protected:
    bool runForm(int request) override;
    std::string title(std::uint32_t count, bool changed) const override;
    void fill(BrowseRow& row) const override;
    void closeForm() override;

private:
    QPointer<TaskForm> form_;
    std::string datePicture_;
    std::string timePicture_;
};

// The task form.
class TaskForm : public QDialog {
    Q_OBJECT
public:
    // One import definition of the task: (description, task id, definition id, mark).
    struct Definition {
        std::string description;
        std::uint32_t taskId = 0;
        std::uint32_t batchId = 0;
        std::uint8_t mark = 0;
    };

    // `request` as GlobalRequest gives it (1 add, 2 change, 3 delete) over the TAS buffer.
    explicit TaskForm(int request);
    ~TaskForm() override;

    int request() const { return request_; }
    bool active() const { return active_ != 0; }
    const std::vector<Definition>& definitions() const { return edited_; }

    // A definition dropped onto the list (its BAT.ID): listed once, when it exists.
    void dropDefinition(std::uint32_t batchId);
    // A drop of the drag kind "BATCH" onto the list; false for any other drop.
    bool dropped(const QMimeData* data);
    // OK: checks the fields and stores; true when stored (the form then closes).
    bool save();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void done(int result) override;

private:
    QWidget* buildBasics();
    QWidget* buildRepeat();
    QWidget* buildDefinitions();
    QWidget* buildCleanup();
    void applyLook();
    void loadDefinitions();
    void showDefinitions(std::uint32_t current = 0);
    void addDefinition(std::uint32_t batchId, const std::string& description);
    void tabChanged(int index);
    void runInformationRule();
    void runNowChanged();
    void deactivateChanged();
    void deactivateAllChanged();
    void nextChanged();
    void weekdayChanged();
    void monthDayChanged();
    void insertDefinition();
    void updateDefinition();
    void removeDefinition();
    bool readEntries();
    bool store();
    bool addTask();
    bool changeTask();
    bool deleteTask();
    bool writeLinks(std::uint32_t taskId, const std::vector<Definition>& entries);
    void putRecord();
    bool hasRunInformation() const;
    void selectDefinitions();
    void placeListBeside();

    int request_;
    SaveQueue queue_;
    std::string position_;
    std::vector<std::uint8_t> image_;  // the record as the form opened it
    std::uint8_t active_ = 0;
    std::uint32_t taskId_ = 1;  // the id new list entries take
    std::int32_t nextDate_ = 0;
    std::int32_t nextTime_ = 0;
    std::string datePicture_;
    std::string timePicture_;
    bool deactivateAllAtOpening_ = false;
    bool ruleDeactivated_ = false;  // inactive for want of run information, not by choice
    std::vector<Definition> loaded_;
    std::vector<Definition> edited_;

    QTabWidget* sheet_ = nullptr;
    QPlainTextEdit* instruction_ = nullptr;
    QLineEdit* description_ = nullptr;
    QCheckBox* deactivate_ = nullptr;
    QCheckBox* deactivateAll_ = nullptr;
    QCheckBox* runNow_ = nullptr;
    QLineEdit* nextDateEntry_ = nullptr;
    QLineEdit* nextTimeEntry_ = nullptr;
    QLineEdit* lastDateEntry_ = nullptr;
    QLineEdit* lastTimeEntry_ = nullptr;
    QGroupBox* weeklyGroup_ = nullptr;
    QLineEdit* weeklyTime_ = nullptr;
    std::array<QCheckBox*, 7> weekdays_{};
    QGroupBox* monthlyGroup_ = nullptr;
    QLineEdit* monthlyTime_ = nullptr;
    std::array<QLineEdit*, 5> monthDays_{};
    QTreeWidget* list_ = nullptr;
    QPushButton* insert_ = nullptr;
    QPushButton* update_ = nullptr;
    QPushButton* select_ = nullptr;
    QPushButton* remove_ = nullptr;
    std::array<QCheckBox*, 4> cleanup_{};
    QPushButton* ok_ = nullptr;
    bool finished_ = false;
    QTimer* listWatch_ = nullptr;  // waits for the definition list that Select asks for
    int listLooks_ = 0;
};

// The form for GlobalRequest 1, 2 or 3 over the TAS buffer; returns when it has closed, with
// GlobalResponse 1 when it stored the change (the buffer then holds the task), 2 when not.
// While it waits, the other windows go on working. `form` is told the open form.
void UPDATETASK(QPointer<TaskForm>* form = nullptr);

// Opens the task list and returns at once (SemaFore 204).
void StartBrowseTasks();

}  // namespace qv
