// The index state check WSIndexFixup and the index control window INDEX_CONTROL.
//
// The check works out how far the current database is indexed from MsgText, MasIdx, PUR and
// the two bookkeeping fields of its Forums record (the resume position FOR.LASTMSGID and the
// indexed count FOR.RECSLASTTIME), corrects those fields when they no longer fit, and gives
// the state: 0 new messages to index, 1 no usable index, 2 only marked words to clean up,
// 99 nothing to do. The window shows its recommendation and runs the indexer (indexer.h),
// interactively from its buttons or, in a scheduled task run, by itself.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/fields.h"
#include "runtime/threads.h"

class QLineEdit;
class QPushButton;
class QTextEdit;

namespace qv {

// Sets `state` and may set `resume` and `count`, which must be the fields of the Forums record
// buffer of the current database, read by the caller; writes that record back with the new
// values before it returns. A recount is forced when quick is 0 and recount 1. Needs Forums
// open; opens and closes MsgText, MasIdx and PUR itself.
void WSIndexFixup(std::uint8_t& state, ULongField resume, ULongField count, std::uint8_t quick,
                  std::uint8_t recount);

// The recommendation text of an index state.
std::string IndexStateText(std::uint8_t state);

// How a scheduled run learns of the index step's end: the task bookkeeping's report (its
// CleanUp, action 4) with the result, the seconds, the step code 4 and the database, answering
// the code of the next step. Without one set (a test sets one), the run's CleanUp is called.
using IndexStepReport = std::function<std::uint8_t(std::uint8_t result, std::int32_t seconds,
                                                   std::uint8_t step, std::uint32_t forum)>;
void setIndexStepReport(IndexStepReport report);

class IndexControl : public QDialog {
public:
    IndexControl();
    ~IndexControl() override;
    // Opens the window on the current database (hidden in a scheduled run, which then starts
    // by itself on the first timer event).
    void open();

    QPushButton* partialButton() const { return partial_; }
    QPushButton* fullButton() const { return full_; }
    QPushButton* recountButton() const { return recount_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLineEdit* recommendation() const { return recommendation_; }
    std::uint8_t state() const { return state_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showState();
    void runIndexer(std::int32_t mode);
    void startRun(std::int32_t mode);
    void doRecount();
    void tick();
    void finishWindow();

    WindowContext context_;
    QTextEdit* instructions_;
    QLineEdit* recommendation_;
    QPushButton* partial_;
    QPushButton* full_;
    QPushButton* recount_;
    QPushButton* cancel_;
    QTimer timer_;
    std::uint8_t state_ = 99;
    std::int32_t mode_ = 0;
    std::uint8_t result_ = 2;
    std::int32_t seconds_ = 0;
    int phase_ = 0;
    bool filesOpen_ = false;
    bool registered_ = false;
    bool finished_ = false;
};

// Opens the index control window of the current database and returns at once.
void StartIndexControl();

}  // namespace qv
