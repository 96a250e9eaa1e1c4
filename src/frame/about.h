// The About window: the product, its version and its date, in a small dialog over the frame.
#pragma once

#include <QDialog>

#include "runtime/threads.h"

class QLabel;
class QPushButton;

namespace qv {

// The window; one runs at a time, registered as "About" in "NotToolsGroup".
class About : public QDialog {
    Q_OBJECT
public:
    About();
    ~About() override;

    // Opens the window and registers it; a second copy closes itself.
    void open();

    QPushButton* picture() const { return picture_; }
    QLabel* versionText() const { return version_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    WindowContext context_;
    QPushButton* picture_;
    QLabel* version_;
    bool registered_ = false;
};

// Opens the About window and returns at once.
void StartAbout();

}  // namespace qv
