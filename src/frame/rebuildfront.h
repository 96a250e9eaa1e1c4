// RebuildMeny: the front window of the database-list repair ("&Rebuild Utility", command 22).
// It shows the instructions and offers the two runs, "Next ID" and "Rebuild", which RebuildIt
// (core/rebuildit.h) carries out on a context of its own; at the end RebuildIt closes this
// window, and the frame then chooses its database again (1299).
//
// Registered as "RebuildMeny" in "NotToolsGroup" and counted as a busy window for the task
// monitor from its opening to its close, once each. A run is refused while an import or a
// merge runs; closing this window ends its own rebuild only.
#pragma once

#include <QDialog>

#include "runtime/threads.h"

class QPlainTextEdit;
class QPushButton;

namespace qv {

class RebuildMeny : public QDialog {
    Q_OBJECT
public:
    RebuildMeny();
    ~RebuildMeny() override;

    // The opening steps; a second copy closes itself.
    void open();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void startRun(std::int32_t request);
    void userEvent(int event);
    void closeDown();

    WindowContext context_;
    QPlainTextEdit* instructions_;
    QPushButton* nextId_;
    QPushButton* rebuild_;
    QPushButton* abort_;
    bool registered_ = false;
    bool busy_ = false;  // counted by NextTask(12), lowered once at the close
    bool closingDown_ = false;
    bool closed_ = false;
};

// Opens the front window and returns at once.
void StartRebuildMeny();

}  // namespace qv
