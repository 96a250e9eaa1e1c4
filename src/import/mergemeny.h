// MergeMeny: the window in which the user picks the database to merge and the one to merge it
// into (SemaFore 203). Start hands the pair to the engine (MergeIt) and hides the window until
// the engine stops (1313: shown again) or ends (the window closes and tells the frame, 1299).
//
// Registered as "MergeMeny" in "NotToolsGroup", and counted as a busy window for the task
// monitor from its opening to its close, once each. It keeps the database list open.
#pragma once

#include <QDialog>
#include <cstdint>

#include "import/mergedb.h"
#include "runtime/threads.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qv {

class MergeMeny : public QDialog {
    Q_OBJECT
public:
    MergeMeny();
    ~MergeMeny() override;

    // The opening steps; a second copy closes itself.
    void open();

    const MergeDef& definition() const { return def_; }
    QLineEdit* sourceEntry() const { return sourceEntry_; }
    QLineEdit* targetEntry() const { return targetEntry_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void sourceChosen(bool list);
    void targetChosen(bool list);
    void start();
    void engineStopped();
    void userEvent(int event);
    void closeDown();

    WindowContext context_;
    MergeDef def_;
    QPlainTextEdit* instructions_;
    QLineEdit* sourceEntry_;
    QToolButton* sourceLookup_;
    QLineEdit* targetEntry_;
    QToolButton* targetLookup_;
    QPushButton* start_;
    QPushButton* abort_;
    bool registered_ = false;
    bool busy_ = false;  // counted by NextTask(12), lowered once at the close
    bool filesOpen_ = false;
    bool closingDown_ = false;
    bool closed_ = false;
};

// Opens the merge window and returns at once (SemaFore 203).
void StartMergeMeny();

}  // namespace qv
