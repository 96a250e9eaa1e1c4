// StartUpWizard, the first-run wizard: it leads a new user over the empty start. Its four pages
// set the default import type and the default path of import files, add the first MailBox
// through the MailBox form (UpDateBox, which makes it the default MailBox), and hand over to
// the Import Wizard.
//
// The settings it stores are written to the settings file at once, so that a first start that
// ends before the program closes normally keeps them. A path is tested as the file system has
// it; the program's current directory never changes.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "runtime/threads.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace qv {

// The wizard, a dialog over the frame; one runs at a time, registered as "StartUpWizard" in
// "NotToolsGroup". Start posts 1377 to the frame (the Import Wizard); a wizard that added a
// MailBox posts 1299 first when it closes, so that the frame makes the MailBox its database.
class StartUpWizard : public QDialog {
    Q_OBJECT
public:
    StartUpWizard();
    ~StartUpWizard() override;

    // Reads the defaults, opens the window at its stored place on the first page and registers
    // it; a second copy closes itself.
    void open();

    QTabWidget* sheet() const { return sheet_; }
    // The MailBox added by the wizard, 0 while there is none.
    std::uint32_t mailBoxId() const { return mailBoxId_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* welcomePage();
    QWidget* importPage();
    QWidget* mailBoxPage();
    QWidget* startPage();
    QPushButton* pageButton(QWidget* page, const char* caption, const char* objectName,
                            const char* tip);
    void showPage(int page);
    void pickPath();
    void createMailBox();
    void start();
    void closeDown();

    WindowContext context_;
    QTabWidget* sheet_;
    QGroupBox* instructions_;
    QPlainTextEdit* instructionText_;
    QPlainTextEdit* welcomeText_;
    QComboBox* importType_;
    QLineEdit* importPath_;
    QLineEdit* owner_;  // shows the owner of the MailBox the form added
    QPushButton* createButton_;
    std::uint32_t mailBoxId_ = 0;
    bool started_ = false;
    bool registered_ = false;
    bool closing_ = false;
};

// Opens the first-run wizard and returns at once.
void StartStartUpWizard();

}  // namespace qv
