// The word-index status window: whether the current database has a word index, and the switch
// for its automatic word indexing after scheduled imports (FOR.INDEXTYPE).
#pragma once

#include <QDialog>
#include <cstdint>

#include "runtime/threads.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qv {

// The window, a small dialog over the frame; one runs at a time, registered as "SetIndex" in
// "NotToolsGroup". It keeps the Forums and MasIdx files open while it is open.
class SetIndex : public QDialog {
    Q_OBJECT
public:
    SetIndex();
    ~SetIndex() override;

    // Opens the window at its stored place and registers it; a second copy closes itself.
    void open();

    QLabel* indexText() const { return indexText_; }
    QLabel* autoIndexText() const { return autoIndexText_; }
    QCheckBox* toggle() const { return toggle_; }
    QPushButton* okButton() const { return ok_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void confirm();  // OK
    void release();

    WindowContext context_;
    QLabel* indexText_;
    QLabel* autoIndexText_;
    QCheckBox* toggle_;
    QPushButton* ok_;
    std::uint32_t forumId_ = 0;  // the database shown; 0 when it had no record
    bool filesOpen_ = false;
    bool registered_ = false;
};

// Opens the word-index status window of the current database and returns at once.
void StartSetIndex();

}  // namespace qv
