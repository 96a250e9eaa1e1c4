// UserPanel, the Preferences window: one tab sheet with the program's settings. It reads every
// setting when it opens and stores them all through the settings services when the user
// confirms; leaving it stores nothing, except that "Reset defaults" resets the window places
// and column widths in memory at once.
//
// The three directories are checked before anything is stored: one that is not a full path
// or cannot be made is told, and the window stays open with that field, so that a mistyped
// directory never ends the program nor leaves the settings half written.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "runtime/threads.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTreeWidget;

namespace qv {

// The window, a dialog of fixed size over the frame; one runs at a time, registered as
// "UserPanel" in "NotToolsGroup", and counted as a busy window while it is open. Closing it
// posts 1331 to the frame, which shows its database again.
class UserPanel : public QDialog {
    Q_OBJECT
public:
    UserPanel();
    ~UserPanel() override;

    // Reads the settings into the controls, opens the window at its stored place and registers
    // it; a second copy closes itself.
    void open();

    QTabWidget* sheet() const { return sheet_; }

    // The colour and font choices, as the buttons' dialogs would make them (Windows colour
    // 0x00BBGGRR; a font by name and size).
    void chooseColour(int item, int windowsColour);
    void chooseFont(int item, const std::string& name, int size);

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* defaultsPage();
    QWidget* directoriesPage();
    QWidget* coloursPage();
    QWidget* fontsPage();
    QWidget* threadTreePage();
    QWidget* tasksPage();
    QWidget* optimizePage();
    QWidget* miscellaneousPage();

    void readSettings();
    void chooseDatabase(bool list);
    void pickDirectory(QLineEdit* entry, const char* title);
    void pickColour(int index);
    void pickFont(int index);
    void showColours();
    void showFonts();
    void showTreeSample();
    void changeTimeFormat();
    bool checkTaskPeriod();
    bool fieldsAccepted();
    void confirm();
    void store();
    void release();

    WindowContext context_;
    QTabWidget* sheet_;
    // Defaults
    QLineEdit* defaultDatabase_;  // named through the database pick list
    std::int32_t defaultDatabaseId_ = 0;
    QString defaultDatabaseName_;
    QComboBox* msgBrowseTab_;
    QComboBox* defaultMailBox_;
    QComboBox* mailBrowseTab_;
    QComboBox* importType_;
    QLineEdit* importPath_;
    // Directories: temporary files, database files, word-index files
    std::array<QLineEdit*, 3> directories_{};
    // Colours and fonts, in the order of their rows; the samples show them at once
    std::array<std::int32_t, 4> colours_{};  // items 22, 23, 24, 25
    struct FontChoice {
        std::string name;
        std::int32_t size = 8;
    };
    std::array<FontChoice, 4> fonts_{};  // items 33, 36, 35, 34
    std::array<QLabel*, 4> fontNames_{};
    QTabWidget* tabSample_;
    QLineEdit* readOnlySample_;
    QListWidget* statusSample_;
    QListWidget* listFontSample_;
    QTreeWidget* treeFontSample_;
    QLineEdit* entryFontSample_;
    QPlainTextEdit* textFontSample_;
    // Thread tree
    QComboBox* treeFormat_;
    QTreeWidget* treeFormatSample_;
    QRadioButton* treeSeparately_;
    QRadioButton* treeWithBrowse_;
    QCheckBox* treeOnTop_;
    // Tasks
    QCheckBox* exitAfterTask_;
    QLineEdit* taskFrom_;
    QLineEdit* taskTo_;
    QCheckBox* deactivateTasks_;
    std::string timePicture_;
    // Optimize
    std::array<QSlider*, 5> speeds_{};  // items 26 to 30
    QRadioButton* showTimeYes_;
    QRadioButton* showTimeNo_;
    // Miscellaneous
    QDoubleSpinBox* locatorDelay_;
    QCheckBox* toolTips_;
    QComboBox* dateFormat_;
    QComboBox* timeFormat_;
    QCheckBox* openMaximized_;

    bool busy_ = false;
    bool registered_ = false;
};

// Opens the Preferences window and returns at once.
void StartUserPanel();

// Fills `box` with the import types, sorted by name, each with its code as the item's data,
// and chooses the type of `code` ("WinCIM" when it names none).
void FillImportTypes(QComboBox* box, std::uint32_t code);

// Shows or hides the tooltips of the whole program at once (settings item 2).
void ShowToolTips(bool shown);

}  // namespace qv
