// The import-definition windows: the list BrowseBatch of the stored import definitions, and the
// form UPDATEBATCH that adds, changes or deletes one with the Import Wizard's choices on five
// tabs. The definitions' fields, their file lists and CheckImportDef are in importdefs.h.
//
// The form stores a definition and its file list in one transaction, after the record's
// check for a change by another user: a refusal or a failed write leaves the stored
// definition, its file list and its task links as they were, and a second "OK" starts afresh.
//
// ScheduleList is what the two lists of the task scheduler share (this one and the task list,
// taskwindows.h): a page of records with "&Insert", "&Update" and "&Delete", a busy window for
// the task monitor while it is open, and the frame asked to choose its database again when the
// last of the two closes.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/importtypes.h"
#include "core/recordservices.h"
#include "runtime/bytestring.h"
#include "runtime/threads.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace qv {

class BrowseView;
struct BrowseRow;

constexpr const char* kBrowseBatchName = "BrowseBatch";
constexpr const char* kBrowseTasksName = "BrowseTasks";
// The drag kind "BATCH": a definition's id dragged from the definition list.
constexpr const char* kBatchDragKind = "application/x-quelvane-batch";
constexpr int kShowDefinitionsEvent = 1384;  // to the frame: open the definition list

// One list window of the scheduler.
class ScheduleList : public QWidget {
    Q_OBJECT
public:
    struct Setup {
        const char* name;   // thread-manager name
        const char* other;  // the other list: while it runs, the frame is not told on closing
        const char* helpTopic;
        const char* listFormat;
        int placeSlot;   // WindowPos2
        int columnList;  // ListCol list, 0 for none
        int storedColumns;
        std::vector<int> files;  // opened while the list is open
        DataFile* file;
        int key;
        const char* insertTip;
        const char* updateTip;
        const char* deleteTip;
        const char* listTip;
    };

    explicit ScheduleList(Setup setup);
    ~ScheduleList() override;

    // The opening steps; false (the window gone) when it could not register or open its files.
    bool open();

    BrowseView* view() const { return view_; }
    QPushButton* insertButton() const { return insert_; }
    QPushButton* updateButton() const { return update_; }
    QPushButton* deleteButton() const { return delete_; }

    // The buttons' actions: the form with request 1, or 2 or 3 for the current row.
    void request(int request);

protected:
    // The form of the list for GlobalRequest `request` over the record in the buffer; true
    // when it stored the change.
    virtual bool runForm(int request) = 0;
    // The title for `count` records, at opening or (`changed`) after a stored change.
    virtual std::string title(std::uint32_t count, bool changed) const = 0;
    virtual void fill(BrowseRow& row) const = 0;
    // Asked before the list closes by its group (a form of the list is open: it is closed).
    virtual void closeForm() {}

    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

    WindowContext context_;
    bool inForm_ = false;

private:
    bool listKey(QKeyEvent* e);
    void layOut();
    void closeDown(bool byUser);
    void enableButtons();

    Setup setup_;
    BrowseView* view_;
    QFrame* upper_;
    QFrame* lower_;
    QPushButton* insert_;
    QPushButton* update_;
    QPushButton* delete_;
    bool registered_ = false;
    bool filesOpen_ = false;
    bool counted_ = false;
    bool closed_ = false;
};

// The definition list; one runs at a time, registered as "BrowseBatch" in "NotToolsGroup". Its
// rows can be dragged onto the task form's definition list while the task list runs.
class BrowseBatch : public ScheduleList {
    Q_OBJECT
public:
    BrowseBatch();

    // The drag of the current row: its kind and the definition's id; empty without a row.
    QByteArray dragData() const;

protected:
    bool runForm(int request) override;
    std::string title(std::uint32_t count, bool changed) const override;
    void fill(BrowseRow& row) const override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPoint pressedAt_;
    bool pressed_ = false;
};

// The definition form.
class BatchForm : public QDialog {
    Q_OBJECT
public:
    // `request` as GlobalRequest gives it (1 add, 2 change, 3 delete) over the BAT buffer.
    explicit BatchForm(int request);
    ~BatchForm() override;

    int request() const { return request_; }
    bool filesChosen() const { return filesChosen_; }
    std::uint32_t mailBox() const { return mailBox_; }
    std::uint32_t database() const { return database_; }
    std::uint8_t method() const;
    const std::string& impPath() const { return impPath_; }

    // OK: checks the choice and stores it; true when stored (the form then closes).
    bool save();

protected:
    bool event(QEvent* e) override;
    void done(int result) override;

private:
    void build();
    QWidget* buildGeneral();
    QWidget* buildKinds();
    QWidget* buildMethod();
    QWidget* buildFiles();
    QWidget* buildOptions();
    void applyLook();
    void loadRecord();
    void fillTypeList();
    void tabChanged(int index);
    void typeChosen(int index);
    void applyKinds(bool set);
    void applyMethodRule();
    void showMethod();
    void loadMailBox();
    void loadForum();
    void mailTicked();
    void forumTicked();
    void mailLookup(bool list);
    void forumLookup(bool list);
    void topicTicked();
    void topicLookup(bool list);
    void applyTopic();
    void lookupFiles();
    void showFileList(const std::vector<std::string>& names);
    bool store();
    bool addDefinition();
    bool changeDefinition();
    bool deleteDefinition();
    bool replaceFileList(std::uint32_t id);
    void putRecord();
    std::string typeLabel() const;

    int request_;
    SaveQueue queue_;
    std::string position_;
    std::vector<std::uint8_t> image_;  // the record as the form opened it

    // The definition as edited.
    std::uint32_t id_ = 0;
    std::uint32_t fileType_ = 0;
    std::string typeName_;
    std::vector<FileTypeRow> typeList_;
    std::uint32_t mailBox_ = 0;
    std::uint32_t database_ = 0;
    std::uint32_t mailTopic_ = 0;
    std::string impPath_;
    std::string directory_;  // the directory field (254)
    FixedString<254> masks_;
    std::vector<std::string> files_;
    bool filesChosen_ = false;
    bool typeChanged_ = false;
    bool noMailBox_ = false;

    QTabWidget* sheet_ = nullptr;
    QPlainTextEdit* instruction_ = nullptr;
    QLineEdit* description_ = nullptr;
    QComboBox* typeBox_ = nullptr;
    QCheckBox* mailCheck_ = nullptr;
    QLineEdit* mailEntry_ = nullptr;
    QToolButton* mailButton_ = nullptr;
    QCheckBox* forumCheck_ = nullptr;
    QLineEdit* forumEntry_ = nullptr;
    QToolButton* forumButton_ = nullptr;
    QCheckBox* newsCheck_ = nullptr;
    QRadioButton* allMessages_ = nullptr;
    QRadioButton* noMessages_ = nullptr;
    QGroupBox* methodGroup_ = nullptr;
    QRadioButton* methods_[3] = {};
    QGroupBox* dirGroup_ = nullptr;
    QLineEdit* dirEntry_ = nullptr;
    QToolButton* dirButton_ = nullptr;
    QGroupBox* masksGroup_ = nullptr;
    QLineEdit* masksEntry_ = nullptr;
    QGroupBox* fileGroup_ = nullptr;
    QTreeWidget* fileList_ = nullptr;
    QCheckBox* reimportCheck_ = nullptr;
    QCheckBox* topicCheck_ = nullptr;
    QGroupBox* topicGroup_ = nullptr;
    QLineEdit* topicEntry_ = nullptr;
    QToolButton* topicButton_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool finished_ = false;
};

// The form for GlobalRequest 1, 2 or 3 over the BAT buffer, modal on the caller's turn; answers
// GlobalResponse 1 when it stored the change (the buffer then holds the definition), 2 when not.
void UPDATEBATCH();

// Opens the definition list and returns at once (SemaFore 205).
void StartBrowseBatch();

// The import directory of a definition from the directory the dialog chose: without a trailing
// separator, except that a file system's root stays the root.
std::string importPathOf(std::string directory);

// Deletes every record of `file` from the key values in its buffer on while `same` holds, in the
// open transaction; false when one could not be deleted (rolled back and told).
template <typename Same>
bool deleteWhile(DataFile& file, int key, Same same) {
    if (!file.setFrom(key)) return true;
    while (file.next() && same())
        if (UppDat(file, kOpDelete, kReportAndRollBack) != 1) return false;
    return true;
}

// Colours the caption of the sheet's tab `index` with the text colour of settings item 22, the
// others with their normal colour.
void colourCurrentTab(QTabWidget* sheet, int index);

// Lays out a form of the scheduler: its sheet, under it the group " Instructions " with a
// read-only text (`instruction`) in the window colour of settings item 23, and the one button
// "OK", which it returns.
QPushButton* layOutForm(QDialog* form, QTabWidget* sheet, QPlainTextEdit*& instruction);

// Makes the form's instruction box as high as the longest of its texts (menu texts `texts`)
// needs at the form's width: no tab's instruction has to be scrolled.
void fitFormInstruction(QDialog* form, QPlainTextEdit* instruction,
                        std::initializer_list<int> texts);

}  // namespace qv
