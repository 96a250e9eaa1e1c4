// ImportMeny: the Import Wizard. Six pages lead the user through an import: the source
// program's format, the kinds of message with their target databases, the way the source files
// are chosen, the files themselves and the options; Start claims the import run, fills its
// choices (and, when asked, stores them as an import definition) and hands it to the engine.
//
// The wizard stays hidden while the engine runs: the engine closes it when the import has
// finished, or sends 1313 when it stopped on an error or was cancelled, and the wizard then
// shows itself again at its first page. While a task runs unattended (Mem.DoTask 2) it shows no
// window at all: it takes the task's current import definition and starts the engine on it,
// and whatever ends the run closes it.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/importtypes.h"
#include "runtime/bytestring.h"
#include "runtime/threads.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace qv {

class ImportRun;

constexpr int kWizardCloseEvent = 1280;  // to itself: the close-down step

// The window; one runs at a time, registered as "ImportMeny" in "NotToolsGroup", and counted as
// a busy window for the task monitor while it is open. It keeps the database list open.
class ImportMeny : public QDialog {
    Q_OBJECT
public:
    enum Page { kWelcome, kFileType, kMessageTypes, kSelectionMethod, kFiles, kOptions };

    ImportMeny();
    ~ImportMeny() override;

    // The opening steps; a second copy closes itself. In task mode it goes on with the task's
    // definition and never shows.
    void open();

    int page() const;
    std::uint32_t typeCode() const { return typeCode_; }
    std::uint32_t mailBoxId() const { return mailBoxId_; }
    std::uint32_t forumId() const { return forumId_; }
    std::uint32_t savedDefinitionId() const { return savedDefinitionId_; }
    const std::string& importDir() const { return importDir_; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void build();
    QWidget* buildWelcome();
    QWidget* buildFileType();
    QWidget* buildMessageTypes();
    QWidget* buildSelectionMethod();
    QWidget* buildFiles();
    QWidget* buildOptions();
    void applyLook();
    void fitInstructions();

    void showPage(Page page, int text = -1, const std::string& caption = {});
    void setInstruction(int text);
    void fillTypeList();
    void typeChosen(int index);
    void loadDefaultMailBox();
    void prepareMessageTypes();
    // Lists the databases of `type` in `box`, `current` chosen; the id shown, 0 for none.
    std::uint32_t fillDatabases(QComboBox* box, std::uint8_t type, std::uint32_t current);
    void mailTicked();
    void forumTicked();
    void mailBoxChosen();
    void forumChosen();
    void clearMailBox();
    void clearForum();
    void updateTargets();
    void withdrawSelect();
    void refreshTopic();
    void topicTicked();
    void topicChosen();
    void messageTypesNext();
    void selectionMethodNext();
    void setFilesCaptions(std::uint8_t method);
    void selectFiles();
    void filesBack();
    void start();
    bool takeDefinition(ImportRun& run);
    void failTask(const char* message);
    void startEngine(std::unique_ptr<ImportRun> run);
    void engineStopped();
    std::string targetName() const;
    void userEvent(int event);
    void closeDown();
    void enableAll(bool enabled);

    bool fileSelectionFormat() const;
    std::uint8_t selMethod() const;
    std::string typeLabel() const;

    WindowContext context_;
    QTabWidget* sheet_ = nullptr;
    QGroupBox* instructionBox_ = nullptr;
    QPlainTextEdit* instructionText_ = nullptr;
    QPlainTextEdit* welcomeText_ = nullptr;
    QCheckBox* saveCheck_ = nullptr;
    QComboBox* typeBox_ = nullptr;
    QCheckBox* mailCheck_ = nullptr;
    QComboBox* mailBoxEntry_ = nullptr;
    QToolButton* mailLookup_ = nullptr;
    QCheckBox* forumCheck_ = nullptr;
    QComboBox* forumEntry_ = nullptr;
    QToolButton* forumLookup_ = nullptr;
    QCheckBox* newsCheck_ = nullptr;
    QRadioButton* allMessages_ = nullptr;
    QRadioButton* noMessages_ = nullptr;
    QRadioButton* methods_[3] = {};
    QGroupBox* dirGroup_ = nullptr;
    QLineEdit* dirEntry_ = nullptr;
    QGroupBox* filesGroup_ = nullptr;
    QLineEdit* filesEntry_ = nullptr;
    QPushButton* select_ = nullptr;
    QCheckBox* reimportCheck_ = nullptr;
    QCheckBox* topicCheck_ = nullptr;
    QGroupBox* topicGroup_ = nullptr;
    QComboBox* topicEntry_ = nullptr;
    QToolButton* topicLookup_ = nullptr;
    QPushButton* next_[5] = {};  // the Next of pages 1 to 5
    QPushButton* start_ = nullptr;
    QPushButton* cancel_ = nullptr;

    std::vector<FileTypeRow> typeList_;
    std::uint32_t typeCode_ = kDefaultImportType;
    std::string typeName_;
    std::uint32_t mailBoxId_ = 0;
    std::uint32_t forumId_ = 0;
    std::uint32_t mailTopic_ = 0;
    bool topicAttached_ = false;
    bool selectDone_ = false;
    std::string importDir_;
    FixedString<254> importMasks_;
    std::string importFileList_;
    std::uint8_t importTargetKind_ = 0;
    std::uint32_t savedDefinitionId_ = 0;

    bool taskMode_ = false;
    bool registered_ = false;
    bool filesOpen_ = false;
    bool closingDown_ = false;  // the close-down step is on its way
    bool closed_ = false;       // the close-down has run: the next close goes through
};

// Opens the Import Wizard and returns at once (SemaFore 201).
void StartImportMeny();

}  // namespace qv
