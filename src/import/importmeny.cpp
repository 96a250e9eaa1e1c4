// The Import Wizard (see importmeny.h).
//
// Pages, by index of the sheet (the tabs are switched by the buttons only):
//   0 Welcome            the save check; Next
//   1 Import file type   the type box; Back, Next (loads the default MailBox)
//   2 Message types      the kinds with their targets and the message filter; Next checks the
//                        choice (CheckImportDef) and skips page 3 for the file-selection formats
//   3 Selection method   directory tree, directory or file selection
//   4 Files              Select opens DIRECTORYDIALOG; Next only after a successful Select
//   5 Options            reimport, the topic for mail; Start
// Any change on pages 2 and 3 withdraws page 4's Next until Select is done again, so that page
// 5 is reached only with files chosen for the choices shown.
#include "import/importmeny.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/forumlup.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "core/topics.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "import/enginewindow.h"
#include "import/importdefs.h"
#include "import/importit.h"
#include "import/importrun.h"
#include "import/targets.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kImportGroup = "ImportGroup";
constexpr const char* kHelpTopic = "Using_the_ImportWizard_to_import";
constexpr int kPlaceSlot = 17;  // WindowPos, shared with the first-run wizard
// Posted to the frame by closeEvent while Mem.DoTask is 0, so a scheduled run does not send it.
constexpr int kDatabasesChangedEvent = 1299;
// Posted to the frame as the last act of closeDown when Mem.DoTask is 6, the value failTask sets.
constexpr int kRunFailedEvent = 1393;
constexpr int kRetryMs = 50;  // a closing engine gets a moment before the next look
// Limits the text put in the field on page 4. The run gets the whole list, so names beyond the
// first 100 characters are still imported.
constexpr std::size_t kShownFilesWidth = 100;
// These two are values of FOR.TYPE, while kTopicType below is a value of COD.TYPE. That two of the
// three are 2 is a coincidence of separate files, so they cannot stand in for each other.
constexpr std::uint8_t kMailType = 2;
constexpr std::uint8_t kForumType = 1;
constexpr std::uint8_t kTopicType = 2;
constexpr const char* kNext = "Proceed to next step";
constexpr const char* kBack = "Go back to previous step";
constexpr const char* kDefinitionError = "Import procedure specification error";

bool among(std::uint32_t type, std::initializer_list<std::uint32_t> codes) {
    return std::find(codes.begin(), codes.end(), type) != codes.end();
}

// What page 2 offers for each import type: which targets are shown, which kinds are ticked and
// may be changed, the selection method, and whether the message filter may be changed.
struct KindRule {
    // The rules in kindRuleOf are filled by position, so a field inserted or moved here shifts the
    // values of each rule without a compiler error as long as the types still convert. Shown
    // concerns the drop-down and lookup of a target; On and Enabled concern the tick box.
    bool mailShown, forumShown;
    bool mailOn, mailEnabled, forumOn, forumEnabled, newsOn, newsEnabled;
    std::uint8_t selMethod;
    bool filterEnabled;
};

// The capture test comes first and wins over the lists below it, and a type that matches nothing
// ends at cisFiles. Type 6, for example, gives the mail rule: mail ticked and changeable, forum
// and news off and locked, file selection (2), filter locked. The rules are static, so the
// returned reference stays valid.
const KindRule& kindRuleOf(std::uint32_t type) {
    static const KindRule capture{true, true, false, true, true, true, false, false, 2, false};
    static const KindRule threads{true, false, true, true, true, true, false, false, 1, true};
    static const KindRule cisFiles{true, false, true, true, true, true, false, false, 2, true};
    static const KindRule mail{true, false, true, true, false, false, false, false, 2, false};
    static const KindRule news{false, false, false, false, false, false, true, true, 2, true};
    static const KindRule everything{true, false, true, true, true, true, true, true, 2, true};
    static const KindRule mailAndNews{true, false, true, true, false, false, true, true, 2, true};
    if (IsCaptureType(type)) return capture;
    if (among(type, {4, 5, 17})) return threads;
    if (among(type, {6, 8, 20, 22, 23, 26, 27, 30})) return mail;
    if (among(type, {9, 18, 21, 24, 28, 29})) return news;
    if (type == 16) return everything;
    if (type == 31) return mailAndNews;
    return cisFiles;  // 3, 10, 11, 13, 14, 25
}

// The formats whose files are always picked one by one: page 3 is skipped for them.
bool isFileSelectionType(std::uint32_t type) {
    // kindRuleOf gives these types selection method 2, whichever rule they fall under. As their
    // users never see page 3, the radio button stays there and selMethod still answers 2 for them.
    return among(type, {1, 2, 3, 7, 10, 11, 12, 15, 19, 31});
}

// The instruction text of page 4 by selection method.
int filesText(std::uint8_t method) {
    // Method 0 (tree) gives text 26, method 1 (directory) text 5, and anything else the file
    // selection text 4. A new number here must also go into the list in fitInstructions, or its
    // text is not measured.
    return method == 0 ? 26 : method == 1 ? 5 : 4;
}

// The names are compared whole, so they have to match the ones FileTypeList delivers character for
// character. Any other format gives 0. Both start and takeDefinition leave the result in
// GlobalRequest before the engine is started.
std::int32_t navCisVersion(const std::string& typeName) {
    if (typeName == "NavCIS 1.7x-") return 76;
    if (typeName == "NavCIS 1.6x") return 62;
    return 0;
}

// The Forums record of `id` in the buffer; false when there is none.
bool readForum(std::uint32_t id) {
    // Id 0 stands for no database and is answered without touching the buffer. For any other id
    // the shared FOR buffer is overwritten, so what a caller still needs from an earlier record
    // has to be copied out first.
    if (id == 0) return false;
    FOR.file.clear();
    FOR.ID = id;
    return Forums.get(FOR.ForumKey);
}

QPushButton* button(const char* text, const char* name, const char* tip, QWidget* parent) {
    auto* b = new QPushButton(toDisplay(text), parent);
    b->setObjectName(name);
    if (tip != nullptr) b->setToolTip(toDisplay(tip));
    return b;
}

// A choice through its lookup's pick list (`pick` fills the id and name, 1 when chosen), shown
// in the drop-down, which takes a record the list added; none chosen: the drop-down shows none.
bool pickInto(QComboBox* box,
              const std::function<std::uint8_t(std::uint32_t&, std::string&)>& pick) {
    // The pick starts with the name now shown. Leaving the list without a choice clears the
    // drop-down instead of keeping the old entry, which the callers rely on: the chosen-handlers
    // they run next see index -1 and drop the stored id as well.
    std::uint32_t id = 0;
    std::string name = box->currentIndex() < 0 ? std::string() : fromDisplay(box->currentText());
    if (pick(id, name) != 1 || id == 0) {
        box->setCurrentIndex(-1);
        return false;
    }
    int at = box->findData(id);
    // A record made inside the pick list is not among the entries loaded earlier, so it is
    // appended at the end, outside the alphabetical order, until the drop-down is filled again.
    if (at < 0) {
        box->addItem(toDisplay(name), id);
        at = box->count() - 1;
    }
    box->setCurrentIndex(at);
    return true;
}

bool pickDatabase(QComboBox* box, std::uint8_t type) {
    return pickInto(box, [type](std::uint32_t& id, std::string& name) {
        std::uint8_t t = type;
        return ForumLup(id, name, 1, 1, t);
    });
}

QToolButton* lookupButton(const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(themedIcon("edit-find", QStyle::SP_FileDialogContentsView));
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// The Back and Next (or Start) of a page, at its bottom right.
QHBoxLayout* pageButtons(QPushButton* back, QPushButton* next) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    if (back != nullptr) row->addWidget(back);
    row->addWidget(next);
    return row;
}

int unitsHigh(int n) {
    return dialogUnitsToPixels(QRect(0, 0, 0, n)).height();
}

int unitsWide(int n) {
    return dialogUnitsToPixels(QRect(0, 0, n, 0)).width();
}

}  // namespace

// With WA_DeleteOnClose an accepted close deletes the wizard. That is why closeEvent refuses the
// first close and accepts one only after closeDown has finished.
ImportMeny::ImportMeny() : context_(this) {
    setObjectName(kImportWizardName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(" Import Wizard"));
    setWindowIcon(themedIcon("document-import", QStyle::SP_DialogOpenButton));
    // Its restore event decides for itself: the wizard stays hidden while its engine runs.
    context_.restoreOnEvent = false;
    context_.onUserEvent = [this](int event) { userEvent(event); };
    build();
}

// Covers a wizard destroyed without going through closeDown. That method resets both flags once it
// has released what they stand for, so nothing is released twice.
ImportMeny::~ImportMeny() {
    if (registered_) TmDestroy(kImportWizardName);
    if (filesOpen_) OP_CLOSE(kClose, 2);
}

// The pages must be added in the order of their Page values, because showPage uses the value
// directly as the index of the sheet.
void ImportMeny::build() {
    sheet_ = new QTabWidget(this);
    sheet_->setObjectName("Sheet");
    sheet_->tabBar()->hide();
    sheet_->addTab(buildWelcome(), {});
    sheet_->addTab(buildFileType(), {});
    sheet_->addTab(buildMessageTypes(), {});
    sheet_->addTab(buildSelectionMethod(), {});
    sheet_->addTab(buildFiles(), {});
    sheet_->addTab(buildOptions(), {});
    sheet_->setMinimumSize(unitsWide(300), unitsHigh(150));

    instructionBox_ = new QGroupBox(this);
    instructionBox_->setObjectName("InstructionBox");
    instructionText_ = new QPlainTextEdit(instructionBox_);
    instructionText_->setObjectName("InstructionText");
    instructionText_->setReadOnly(true);
    (new QVBoxLayout(instructionBox_))->addWidget(instructionText_);
    instructionBox_->hide();

    cancel_ = button("Cancel", "Cancel", "Quit the Import Wizard", this);
    // Goes through closeEvent like any other way of closing, so a running engine is ended before
    // the window disappears.
    connect(cancel_, &QPushButton::clicked, this, [this] { close(); });

    auto* picture = new QLabel(this);
    picture->setObjectName("Picture");
    // Taken from the window icon, which the constructor therefore sets before it calls build.
    picture->setPixmap(windowIcon().pixmap(64, 64));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* layout = new QGridLayout(this);
    layout->addWidget(picture, 0, 0, 2, 1);
    layout->addWidget(sheet_, 0, 1);
    layout->addWidget(instructionBox_, 1, 1);
    layout->addLayout(pageButtons(nullptr, cancel_), 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
}

QWidget* ImportMeny::buildWelcome() {
    auto* page = new QWidget;
    auto* heading = new QLabel(toDisplay(" Welcome to the Import Wizard!"), page);
    heading->setObjectName("WelcomeHeading");
    QFont large = heading->font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.3);
    heading->setFont(large);
    welcomeText_ = new QPlainTextEdit(page);
    welcomeText_->setObjectName("WelcomeText");
    welcomeText_->setReadOnly(true);
    saveCheck_ = new QCheckBox(toDisplay(" Save this session for use in the Task Manager"), page);
    saveCheck_->setObjectName("SaveDefinition");
    next_[0] = button("&Next", "Next1", kNext, page);
    connect(next_[0], &QPushButton::clicked, this,
            [this] { showPage(kFileType, 1, " Instructions for import "); });
    auto* v = new QVBoxLayout(page);
    v->addWidget(heading);
    v->addWidget(welcomeText_, 1);
    v->addWidget(saveCheck_);
    v->addLayout(pageButtons(nullptr, next_[0]));
    return page;
}

QWidget* ImportMeny::buildFileType() {
    auto* page = new QWidget;
    auto* group = new QGroupBox(toDisplay(" Import file type "), page);
    typeBox_ = new QComboBox(group);
    typeBox_->setObjectName("TypeBox");
    typeBox_->setToolTip(toDisplay("Type of message file to import from"));
    typeBox_->setMaxVisibleItems(40);  // the drop-down shows all entries
    (new QVBoxLayout(group))->addWidget(typeBox_);
    // The activated signal comes from the user's choice alone. Filling the list or setting the
    // index in fillTypeList does not run typeChosen, which would otherwise reset page 2.
    connect(typeBox_, &QComboBox::activated, this, &ImportMeny::typeChosen);
    auto* back = button("&Back", "Back2", kBack, page);
    next_[1] = button("&Next", "Next2", kNext, page);
    connect(back, &QPushButton::clicked, this, [this] { showPage(kWelcome); });
    // Each pass through this button sets page 2 afresh: the default MailBox comes back and the
    // ticks return to the rule of the type. The MailBox is loaded before prepareMessageTypes, and
    // refreshTopic comes after it because it reads the mail tick that was just set.
    connect(next_[1], &QPushButton::clicked, this, [this] {
        loadDefaultMailBox();
        prepareMessageTypes();
        showPage(kMessageTypes, IsCaptureType(typeCode_) ? 2 : 21,
                 " Instructions for import from " + typeLabel() + " files ");
        refreshTopic();
    });
    auto* v = new QVBoxLayout(page);
    v->addWidget(group);
    v->addStretch(1);
    v->addLayout(pageButtons(back, next_[1]));
    return page;
}

QWidget* ImportMeny::buildMessageTypes() {
    auto* page = new QWidget;
    mailCheck_ = new QCheckBox(toDisplay(" Mail import to:"), page);
    mailCheck_->setObjectName("MailMsg");
    mailBoxEntry_ = new QComboBox(page);
    mailBoxEntry_->setObjectName("MailBoxEntry");
    mailLookup_ = lookupButton("MailBoxLookup", page);
    forumCheck_ = new QCheckBox(toDisplay(" Forum message import"), page);
    forumCheck_->setObjectName("ForumMsg");
    forumEntry_ = new QComboBox(page);
    forumEntry_->setObjectName("ForumEntry");
    forumEntry_->setToolTip(toDisplay("Enter name of CompuServe Forum"));
    forumLookup_ = lookupButton("ForumLookup", page);
    forumLookup_->setToolTip(toDisplay("Look up Forum name"));
    newsCheck_ = new QCheckBox(toDisplay(" Newsgroup message import"), page);
    newsCheck_->setObjectName("NewsgroupMsg");
    auto* filter = new QGroupBox(page);
    allMessages_ = new QRadioButton(toDisplay(" Import all messages"), filter);
    allMessages_->setObjectName("AllMessages");
    noMessages_ =
        new QRadioButton(toDisplay(" Import no messages (database creation only)"), filter);
    noMessages_->setObjectName("NoMessages");
    allMessages_->setChecked(true);
    auto* fv = new QVBoxLayout(filter);
    fv->addWidget(allMessages_);
    fv->addWidget(noMessages_);
    for (QComboBox* box : {mailBoxEntry_, forumEntry_}) {
        box->setMinimumContentsLength(30);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    }

    // The boxes report through clicked, which setChecked does not emit. So mailTicked and
    // forumTicked can untick each other's box without calling each other, and prepareMessageTypes
    // can set the ticks without running these handlers.
    connect(mailCheck_, &QCheckBox::clicked, this, &ImportMeny::mailTicked);
    connect(forumCheck_, &QCheckBox::clicked, this, &ImportMeny::forumTicked);
    connect(newsCheck_, &QCheckBox::clicked, this, &ImportMeny::withdrawSelect);
    connect(mailBoxEntry_, &QComboBox::activated, this, &ImportMeny::mailBoxChosen);
    connect(forumEntry_, &QComboBox::activated, this, &ImportMeny::forumChosen);
    // The handler runs whether or not something was picked: after a cancelled list the index is -1
    // and mailBoxChosen clears the stored MailBox, so the id and the drop-down stay in step.
    connect(mailLookup_, &QToolButton::clicked, this, [this] {
        pickDatabase(mailBoxEntry_, 2);
        mailBoxChosen();
    });
    connect(forumLookup_, &QToolButton::clicked, this, [this] {
        pickDatabase(forumEntry_, 1);
        forumChosen();
    });
    for (QRadioButton* r : {allMessages_, noMessages_})
        connect(r, &QRadioButton::clicked, this, &ImportMeny::withdrawSelect);

    auto* back = button("&Back", "Back3", kBack, page);
    next_[2] = button("&Next", "Next3", kNext, page);
    connect(back, &QPushButton::clicked, this,
            [this] { showPage(kFileType, 1, " Instructions for import "); });
    connect(next_[2], &QPushButton::clicked, this, &ImportMeny::messageTypesNext);

    auto* grid = new QGridLayout;
    grid->addWidget(mailCheck_, 0, 0);
    grid->addWidget(mailBoxEntry_, 0, 1);
    grid->addWidget(mailLookup_, 0, 2);
    grid->addWidget(forumCheck_, 1, 0);
    grid->addWidget(forumEntry_, 1, 1);
    grid->addWidget(forumLookup_, 1, 2);
    grid->addWidget(newsCheck_, 2, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    auto* v = new QVBoxLayout(page);
    v->addLayout(grid);
    v->addWidget(filter);
    v->addStretch(1);
    v->addLayout(pageButtons(back, next_[2]));
    return page;
}

QWidget* ImportMeny::buildSelectionMethod() {
    auto* page = new QWidget;
    auto* group = new QGroupBox(toDisplay(" Preferred selection method "), page);
    const char* texts[] = {" Directory Tree Selection ", " Directory Selection ",
                           " File selection "};
    const char* names[] = {"TreeMethod", "DirectoryMethod", "FileMethod"};
    auto* gv = new QVBoxLayout(group);
    auto* methods = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        methods_[i] = new QRadioButton(toDisplay(texts[i]), group);
        methods_[i]->setObjectName(names[i]);
        // The button ids equal the selection method numbers: 0 tree, 1 directory, 2 files. The
        // index in methods_ is the same number, and selMethod depends on that.
        methods->addButton(methods_[i], i);
        gv->addWidget(methods_[i]);
        connect(methods_[i], &QRadioButton::clicked, this, &ImportMeny::withdrawSelect);
    }
    methods_[1]->setToolTip(
        toDisplay("Import all WinCIM/DOSCIM/CSNav files in selected directory"));
    methods_[2]->setToolTip(toDisplay("Select import file(s)"));
    methods_[2]->setChecked(true);
    auto* back = button("&Back", "Back4", kBack, page);
    next_[3] = button("&Next", "Next4", kNext, page);
    connect(back, &QPushButton::clicked, this,
            [this] { showPage(kMessageTypes, IsCaptureType(typeCode_) ? 2 : 21); });
    connect(next_[3], &QPushButton::clicked, this, &ImportMeny::selectionMethodNext);
    auto* v = new QVBoxLayout(page);
    v->addWidget(group);
    v->addStretch(1);
    v->addLayout(pageButtons(back, next_[3]));
    return page;
}

QWidget* ImportMeny::buildFiles() {
    auto* page = new QWidget;
    dirGroup_ = new QGroupBox(toDisplay("Directory for import files: "), page);
    dirGroup_->setObjectName("DirectoryGroup");
    dirEntry_ = new QLineEdit(dirGroup_);
    dirEntry_->setObjectName("ImportDirEntry");
    dirEntry_->setReadOnly(true);
    dirEntry_->setToolTip(toDisplay("Name of import file(s) directory"));
    (new QVBoxLayout(dirGroup_))->addWidget(dirEntry_);
    filesGroup_ = new QGroupBox(page);
    filesGroup_->setObjectName("FilesGroup");
    filesEntry_ = new QLineEdit(filesGroup_);
    filesEntry_->setObjectName("ImportFilesEntry");
    filesEntry_->setReadOnly(true);
    filesEntry_->setToolTip(toDisplay("Selected message file names"));
    (new QVBoxLayout(filesGroup_))->addWidget(filesEntry_);
    for (QLineEdit* entry : {dirEntry_, filesEntry_}) entry->setMinimumWidth(unitsWide(200));
    select_ = button("&Select", "Select", "Select import file(s) directory", page);
    connect(select_, &QPushButton::clicked, this, &ImportMeny::selectFiles);
    auto* back = button("&Back", "Back5", kBack, page);
    next_[4] = button("&Next", "Next5", kNext, page);
    connect(back, &QPushButton::clicked, this, &ImportMeny::filesBack);
    connect(next_[4], &QPushButton::clicked, this, [this] {
        // The enabled state of the button is not enough. When an accepted Select is followed by a
        // cancelled one, the button stays enabled but selectDone_ is false, and the focus goes
        // back to Select instead of on to page 5.
        if (!selectDone_) {
            select_->setFocus();
            return;
        }
        showPage(kOptions, 6);
        // Entering page 4 from page 2 or 3 switched Start off; arriving here with a completed
        // Select switches it on again.
        start_->setEnabled(true);
        start_->setFocus();
    });
    auto* selectRow = new QHBoxLayout;
    selectRow->addWidget(select_);
    selectRow->addStretch(1);
    auto* v = new QVBoxLayout(page);
    v->addWidget(dirGroup_);
    v->addWidget(filesGroup_);
    v->addLayout(selectRow);
    v->addStretch(1);
    v->addLayout(pageButtons(back, next_[4]));
    return page;
}

QWidget* ImportMeny::buildOptions() {
    auto* page = new QWidget;
    reimportCheck_ = new QCheckBox(toDisplay(" Allow reimport"), page);
    reimportCheck_->setObjectName("AllowReimp");
    topicCheck_ = new QCheckBox(toDisplay(" Attach a topic to all imported mail messages"), page);
    topicCheck_->setObjectName("AttachTopic");
    topicGroup_ = new QGroupBox(toDisplay(" Topic "), page);
    topicEntry_ = new QComboBox(topicGroup_);
    topicEntry_->setObjectName("TopicEntry");
    topicEntry_->setMinimumContentsLength(30);
    topicEntry_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    topicLookup_ = lookupButton("TopicLookup", topicGroup_);
    auto* th = new QHBoxLayout(topicGroup_);
    th->addWidget(topicEntry_, 1);
    th->addWidget(topicLookup_);
    connect(topicCheck_, &QCheckBox::clicked, this, &ImportMeny::topicTicked);
    connect(topicEntry_, &QComboBox::activated, this, &ImportMeny::topicChosen);
    // The list works on the globals Mem.Dirnamn and Mem.ForumNumber, so they are pointed at the
    // chosen MailBox just for the call and emptied afterwards. With DIRNUMBER 12 the folder is
    // "F12". Without a readable MailBox nothing is opened and the topic stays as it was.
    connect(topicLookup_, &QToolButton::clicked, this, [this] {
        // The topic file is the chosen MailBox's, in its folder.
        if (!readForum(mailBoxId_)) return;
        // The list is titled with the MailBox's name, not with whatever database was last
        // described (an earlier import leaves its last target there).
        const std::string described = Mem.Description.str();
        Mem.Description = FOR.DESCRIPTION.str();
        Mem.Dirnamn = "F" + std::to_string(FOR.DIRNUMBER.get());
        Mem.ForumNumber = mailBoxId_;
        pickInto(topicEntry_, [](std::uint32_t& id, std::string& text) {
            std::uint32_t count = 0;
            return Lkup1(id, 1, kTopicType, text, 1, count);
        });
        Mem.Description = described;
        Mem.Dirnamn = "";
        Mem.ForumNumber = 0;
        // Takes over the pick, or sets mailTopic_ to 0 when the list was left without one.
        topicChosen();
    });
    auto* back = button("&Back", "Back6", kBack, page);
    start_ = button("S&tart", "Start", "Start the import batch process", page);
    connect(back, &QPushButton::clicked, this, [this] {
        showPage(kFiles, filesText(selMethod()));
        next_[4]->setFocus();
    });
    connect(start_, &QPushButton::clicked, this, &ImportMeny::start);
    auto* v = new QVBoxLayout(page);
    v->addWidget(reimportCheck_);
    v->addWidget(topicCheck_);
    v->addWidget(topicGroup_);
    v->addStretch(1);
    v->addLayout(pageButtons(back, start_));
    return page;
}

void ImportMeny::applyLook() {
    // The list type is spelled out because the widgets are of different classes, and a bare brace
    // list of unlike pointers has no common type to deduce.
    for (QWidget* w :
         std::initializer_list<QWidget*>{filesEntry_, welcomeText_, instructionText_, dirEntry_})
        paintWindowColour(w);
    for (QWidget* w : std::initializer_list<QWidget*>{dirEntry_, filesEntry_, forumEntry_})
        w->setFont(settingsFont(35));
}

// The instruction box is as high as its longest text needs at the window's width: no page's
// text is cut off or has to be scrolled. Where that would make the box higher than the pages
// above it, or the window higher than the screen, the window grows wider instead.
void ImportMeny::fitInstructions() {
    std::vector<QString> texts;
    // These are the texts showPage puts in the instruction box. Text 0 is missing because it
    // belongs to the Welcome page, where the box is hidden. A text added to a page has to be added
    // here too, or it may be cut off.
    for (int text : {1, 2, 21, 3, 26, 5, 4, 6})
        texts.push_back(toDisplay(displayText(GetMenuText(text))));
    // The layout has to be carried out first, because before that the text box has no real width
    // to measure with.
    layout()->activate();
    int width = instructionText_->width();
    // Minimum width and height are set together, since the height is only right for the width it
    // was measured at. Invalidating the layout makes the next sizeHint, which the loop below
    // tests, reflect the new box.
    const auto fitTo = [&](int boxWidth) {
        instructionText_->setMinimumWidth(boxWidth);
        instructionText_->setFixedHeight(textBoxHeight(instructionText_, texts, boxWidth));
        instructionBox_->updateGeometry();
        layout()->invalidate();
    };
    fitTo(width);
    const QRect room = screen()->availableGeometry();
    const int roomHigh = room.height() - style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int step = unitsWide(20);
    // Widening by 20 dialog units a time shortens the wrapped text. The loop stops as soon as both
    // heights fit, or when one more step would make the window wider than the screen; in that case
    // the last width that fits is kept even if the text is still high.
    while ((sizeHint().height() > roomHigh || instructionText_->height() > sheet_->height()) &&
           sizeHint().width() + step <= room.width()) {
        width += step;
        fitTo(width);
    }
}

void ImportMeny::open() {
    NextTask(12);
    // A refused registration ends the wizard before any file is opened or setting read. It uses
    // deleteLater and not close, because closing works by posting an event to the registered
    // window and would never be completed here.
    registered_ = TmCreate(&context_, kImportWizardName, kGroup) != 0;
    if (!registered_) {
        restoreCursor();
        NextTask(14);
        deleteLater();
        return;
    }
    GlobalRequest = 0;
    GlobalResponse = 0;
    // Kept in a member because Mem.DoTask does not stay 2: failTask sets it to 6, and closeDown
    // must still know that this was a task run, for which no window place is saved.
    taskMode_ = Mem.DoTask == 2;
    typeCode_ = static_cast<std::uint32_t>(KonfigValue(12));
    importDir_ = KonfigText(14);
    fillTypeList();
    importFileList_.clear();
    forumEntry_->clear();
    forumId_ = 0;
    welcomeText_->setPlainText(toDisplay(displayText(GetMenuText(0))));
    applyLook();
    next_[0]->setDefault(true);
    // The opening may fail without ending the wizard. filesOpen_ records the outcome:
    // fillDatabases leaves its lists empty without the files, and the closing call is made only
    // when there is something to close.
    OP_CLOSE(kOpen, 2);
    filesOpen_ = Forums.isOpen();
    if (taskMode_) {
        restoreCursor();
        // A task run takes no window path at all: claim the run, fill it from the definition,
        // start the engine. Without a claim the task fails here; when takeDefinition answers false
        // it has already called failTask itself, so nothing more is done and the claimed run is
        // given up on return.
        auto run = ImportRun::claim(RunKind::Import);
        if (run) {
            // The databases that receive messages get the task's housekeeping.
            run->registerHousekeeping = [](std::uint32_t database) {
                CleanUp(2, 0, nullptr, 0, 0, 0, database);
            };
        }
        if (!run)
            failTask(nullptr);
        else if (takeDefinition(*run))
            startEngine(std::move(run));
        return;
    }
    makeDialogWindow(this);
    // One size for every page: where the instruction box is hidden the sheet takes its room.
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    // The box must be visible while the window is measured, since a hidden widget counts for
    // nothing in the size. The first fixed size gives the layout a width for fitInstructions to
    // start from, and the second takes in the height it arrived at. Then the box is hidden again
    // for the Welcome page.
    instructionBox_->show();
    setFixedSize(sizeHint());
    fitInstructions();
    setFixedSize(sizeHint());
    instructionBox_->hide();
    // The place is restored once the size is final and before the window is shown, so it does not
    // jump on the screen.
    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    show();
    next_[0]->setFocus();
    restoreCursor();
}

int ImportMeny::page() const {
    return sheet_->currentIndex();
}

std::string ImportMeny::typeLabel() const {
    return std::string(clip(typeName_));
}

bool ImportMeny::fileSelectionFormat() const {
    return isFileSelectionType(typeCode_);
}

std::uint8_t ImportMeny::selMethod() const {
    for (std::uint8_t i = 0; i < 3; ++i)
        if (methods_[i]->isChecked()) return i;
    // With no button checked, file selection is assumed, the same default that
    // buildSelectionMethod sets.
    return 2;
}

// A negative text number or an empty caption leaves what the instruction box last showed. The way
// back to a page can thus omit the caption, as Back on page 4 does.
void ImportMeny::showPage(Page page, int text, const std::string& caption) {
    sheet_->setCurrentIndex(page);
    instructionBox_->setVisible(page != kWelcome);
    if (!caption.empty()) instructionBox_->setTitle(toDisplay(caption));
    if (text >= 0) setInstruction(text);
}

void ImportMeny::setInstruction(int text) {
    instructionText_->setPlainText(toDisplay(displayText(GetMenuText(text))));
}

// Also brings the masks back to the defaults of the type, so engineStopped, which calls this
// again, gets rid of masks edited for the previous run. A type code that is not in the list leaves
// the drop-down without a choice, as findData then gives -1.
void ImportMeny::fillTypeList() {
    FileTypeList(typeCode_, kImportTypeNameWidth, typeName_, typeList_);
    std::sort(typeList_.begin(), typeList_.end(),
              [](const FileTypeRow& a, const FileTypeRow& b) { return a.name < b.name; });
    typeBox_->clear();
    for (const FileTypeRow& row : typeList_) typeBox_->addItem(toDisplay(row.name), row.code);
    typeBox_->setCurrentIndex(typeBox_->findData(typeCode_));
    DefaultMasks(typeCode_, importMasks_.ref());
}

void ImportMeny::typeChosen(int index) {
    if (index < 0 || index >= static_cast<int>(typeList_.size())) {
        typeBox_->setFocus();
        return;
    }
    // The type is found through the code stored with the entry, not by its position, so the result
    // does not depend on drop-down and typeList_ being in the same order. Nothing is changed until
    // a row has been found.
    const std::uint32_t code = typeBox_->itemData(index).toUInt();
    const auto row = std::find_if(typeList_.begin(), typeList_.end(),
                                  [&](const FileTypeRow& r) { return r.code == code; });
    if (row == typeList_.end()) {
        typeBox_->setFocus();
        return;
    }
    typeCode_ = code;
    typeName_ = row->name;
    DefaultMasks(typeCode_, importMasks_.ref());
    prepareMessageTypes();
    refreshTopic();
    next_[1]->setFocus();
}

void ImportMeny::loadDefaultMailBox() {
    mailBoxId_ = static_cast<std::uint32_t>(KonfigValue(19));
    // A default MailBox whose record has gone is dropped, both here and through the Konfig call
    // with the value 0. A second test follows in fillDatabases: if the id belongs to a database of
    // another type, say a forum (type 1), the record is found but not listed as mail, and the
    // result is 0.
    if (!readForum(mailBoxId_)) {
        std::int32_t none = 0;
        std::string unused;
        if (mailBoxId_ != 0) Konfig(2, 19, none, unused);
        mailBoxId_ = 0;
    }
    mailBoxId_ = fillDatabases(mailBoxEntry_, kMailType, mailBoxId_);
}

// Returns the id that is really selected: `current` when it is in the list, otherwise 0, so
// callers assign the result to their stored id. The whole file is read because AlphaKey sorts by
// name and databases of the wanted type can stand anywhere. The FOR buffer is overwritten on the
// way.
std::uint32_t ImportMeny::fillDatabases(QComboBox* box, std::uint8_t type, std::uint32_t current) {
    box->clear();
    if (!filesOpen_) return 0;
    FOR.file.clear();
    Forums.set(FOR.AlphaKey);
    while (Forums.next())
        if (FOR.TYPE == type) box->addItem(toDisplay(FOR.DESCRIPTION.str()), FOR.ID.get());
    // Needed even when nothing is selected: a QComboBox makes its first added entry current by
    // itself, which would show a database nobody chose while the stored id is 0.
    box->setCurrentIndex(current == 0 ? -1 : box->findData(current));
    return box->currentIndex() < 0 ? 0 : current;
}

// Puts page 2 into the state the rule prescribes and discards the user's earlier ticks there. The
// stored MailBox is kept; the forum is kept only when the type shows the forum drop-down and the
// database is still listed.
void ImportMeny::prepareMessageTypes() {
    const KindRule& rule = kindRuleOf(typeCode_);
    forumCheck_->setText(toDisplay(IsCaptureType(typeCode_) ? " Forum message import to:"
                                                            : " Forum message import"));
    mailCheck_->setChecked(rule.mailOn);
    mailCheck_->setEnabled(rule.mailEnabled);
    forumCheck_->setChecked(rule.forumOn);
    forumCheck_->setEnabled(rule.forumEnabled);
    newsCheck_->setChecked(rule.newsOn);
    newsCheck_->setEnabled(rule.newsEnabled);
    mailBoxEntry_->setVisible(rule.mailShown);
    mailLookup_->setVisible(rule.mailShown);
    forumEntry_->setVisible(rule.forumShown);
    forumLookup_->setVisible(rule.forumShown);
    if (rule.forumShown)
        forumId_ = fillDatabases(forumEntry_, kForumType, forumId_);
    else
        clearForum();
    // Matches the capture rule, which starts with forum ticked and mail not.
    if (IsCaptureType(typeCode_)) importTargetKind_ = 1;
    methods_[rule.selMethod]->setChecked(true);
    allMessages_->setEnabled(rule.filterEnabled);
    noMessages_->setEnabled(rule.filterEnabled);
    // A filter that cannot be changed imports all: a hidden "no messages" would import none.
    if (!rule.filterEnabled) allMessages_->setChecked(true);
    // Has to follow the setting of the ticks, because the targets are enabled according to them.
    updateTargets();
    withdrawSelect();
}

void ImportMeny::updateTargets() {
    mailBoxEntry_->setEnabled(mailCheck_->isChecked());
    mailLookup_->setEnabled(mailCheck_->isChecked());
    forumEntry_->setEnabled(forumCheck_->isChecked());
    forumLookup_->setEnabled(forumCheck_->isChecked());
}

void ImportMeny::clearMailBox() {
    mailBoxId_ = 0;
    mailBoxEntry_->setCurrentIndex(-1);
}

void ImportMeny::clearForum() {
    forumId_ = 0;
    forumEntry_->setCurrentIndex(-1);
}

void ImportMeny::mailTicked() {
    // A capture has a single target, so ticking mail unticks forum and forgets the forum chosen.
    // Other types may have both ticked, and for them this block is skipped.
    if (IsCaptureType(typeCode_) && mailCheck_->isChecked()) {
        forumCheck_->setChecked(false);
        importTargetKind_ = 2;
        clearForum();
    }
    if (!mailCheck_->isChecked()) {
        clearMailBox();
        // Only the flag is cleared here. The refreshTopic call below then sets mailTopic_ to 0 and
        // empties the list, so no topic goes along with a run that imports no mail.
        topicAttached_ = false;
    }
    refreshTopic();  // the topic is for mail only
    updateTargets();
    withdrawSelect();
}

void ImportMeny::forumTicked() {
    // The mirror of mailTicked for a capture. Here the topic has to go too, since unticking mail
    // by setChecked does not run mailTicked, which would have dropped it.
    if (IsCaptureType(typeCode_) && forumCheck_->isChecked()) {
        mailCheck_->setChecked(false);
        importTargetKind_ = 1;
        clearMailBox();
        topicAttached_ = false;
        refreshTopic();
    }
    if (!forumCheck_->isChecked()) clearForum();
    updateTargets();
    withdrawSelect();
}

void ImportMeny::mailBoxChosen() {
    importTargetKind_ = 2;
    // Withdrawn before the index is looked at, so a cleared choice also forces a new Select.
    withdrawSelect();
    const int index = mailBoxEntry_->currentIndex();
    if (index < 0) {
        clearMailBox();
        Mem.PersonID = 0;
        mailBoxEntry_->setFocus();
        return;
    }
    const std::uint32_t chosen = mailBoxEntry_->itemData(index).toUInt();
    // A topic belongs to the topic file of its MailBox: another MailBox does not have it.
    if (chosen != mailBoxId_) {
        topicAttached_ = false;
        refreshTopic();
    }
    // Stored after the comparison above, which needs the previous MailBox. Choosing the same one
    // again keeps the topic.
    mailBoxId_ = chosen;
}

void ImportMeny::forumChosen() {
    importTargetKind_ = 1;
    withdrawSelect();
    const int index = forumEntry_->currentIndex();
    if (index < 0) {
        clearForum();
        forumEntry_->setFocus();
        return;
    }
    forumId_ = forumEntry_->itemData(index).toUInt();
    next_[2]->setFocus();
}

void ImportMeny::withdrawSelect() {
    // The button comes back through an accepted Select. enableAll also enables it for a moment,
    // but then runs prepareMessageTypes, which ends with this call.
    next_[4]->setEnabled(false);
}

// Brings the controls in line with topicAttached_, which is the state that counts; the tick box
// merely follows it. While no topic is attached, mailTopic_ is 0 and the list empty, so start can
// pass mailTopic_ on without asking further.
void ImportMeny::refreshTopic() {
    const bool attached = topicAttached_;
    topicCheck_->setChecked(attached);
    topicCheck_->setEnabled(attached || mailCheck_->isChecked());
    topicGroup_->setEnabled(attached);
    topicEntry_->setEnabled(attached);
    topicLookup_->setEnabled(attached);
    if (!attached) {
        mailTopic_ = 0;
        topicEntry_->clear();
    }
}

// The topics of the chosen MailBox, from the topic file in its folder.
void ImportMeny::topicTicked() {
    // Assumed false until each condition is met, so unticking the box and a failed attempt end the
    // same way: refreshTopic removes the tick again and clears the topic.
    topicAttached_ = false;
    const std::string folder =
        readForum(mailBoxId_) ? "F" + std::to_string(FOR.DIRNUMBER.get()) : "";
    std::error_code ec;
    // Opening the topic file in a folder that has gone would end the program.
    if (topicCheck_->isChecked() && mailCheck_->isChecked() && !folder.empty() &&
        std::filesystem::is_directory(std::filesystem::path(Mem.FileDir.str()) / folder, ec)) {
        // The folder and number must be set before the file is opened and are emptied only after
        // it is closed, as the opening takes its place from these globals.
        Mem.Dirnamn = folder;
        Mem.ForumNumber = mailBoxId_;
        OP_CLOSE(kOpen, 1);
        topicEntry_->clear();
        COD.file.clear();
        COD.TYPE = kTopicType;
        // Starts at the first record of the topic type in ClassKey order and stops at the first
        // one of another type, so the rest of the file is not read.
        Codes.setFrom(COD.ClassKey);
        while (Codes.next() && COD.TYPE == kTopicType)
            topicEntry_->addItem(toDisplay(COD.INDEX.str()), COD.ID.get());
        OP_CLOSE(kClose, 1);
        Mem.Dirnamn = "";
        Mem.ForumNumber = 0;
        // A MailBox without topics gets its first one through the topic list.
        topicAttached_ = true;
    }
    refreshTopic();
    if (!topicAttached_) {
        topicCheck_->setFocus();
        return;
    }
    // Filling the list made its first entry current. Without this line a topic would be shown as
    // chosen while mailTopic_ is still 0, because activated is not sent for changes made by the
    // program.
    topicEntry_->setCurrentIndex(-1);
    if (topicEntry_->count() > 0)
        topicEntry_->setFocus();
    else
        topicLookup_->setFocus();
}

void ImportMeny::topicChosen() {
    const int index = topicEntry_->currentIndex();
    mailTopic_ = index < 0 ? 0 : topicEntry_->itemData(index).toUInt();
}

void ImportMeny::messageTypesNext() {
    // The ids of kinds that are not ticked are cleared before the check, so a target left from an
    // earlier choice is neither judged nor imported into. Any answer but 1 leaves the user on this
    // page.
    if (!mailCheck_->isChecked()) clearMailBox();
    if (!forumCheck_->isChecked()) clearForum();
    if (CheckImportDef(typeCode_, mailBoxId_, forumId_, mailCheck_->isChecked(),
                       forumCheck_->isChecked(), newsCheck_->isChecked()) != 1)
        return;
    const std::string caption = " Instructions for import from " + typeLabel() + " files ";
    filesGroup_->setTitle(toDisplay(" Import messages from " + typeLabel() + " file(s): "));
    if (!fileSelectionFormat()) {
        showPage(kSelectionMethod, 3, caption);
        return;
    }
    // From here on it is the path of the file-selection formats. Type 3 goes straight to page 4,
    // while type 4 has left above for page 3. As selectionMethodNext is not passed, its resets are
    // made here: empty file list, Next and Start off.
    importFileList_.clear();
    setFilesCaptions(2);
    // Set again because setFilesCaptions has just given the group its shorter title.
    filesGroup_->setTitle(toDisplay(" Import messages from " + typeLabel() + " file(s): "));
    next_[4]->setEnabled(false);
    start_->setEnabled(false);
    showPage(kFiles, 4, caption);
    select_->setFocus();
}

// Words page 4 for the method: 0 speaks of a top directory, 1 of a directory, 2 of files. Only
// method 2 shows file names in the second field; the other two show the extensions looked for.
void ImportMeny::setFilesCaptions(std::uint8_t method) {
    const bool list = method == 2;
    dirGroup_->setTitle(toDisplay(method == 0 ? "Top directory for import files: "
                                              : "Directory for import files: "));
    filesGroup_->setTitle(
        toDisplay(" Import " + typeLabel() + (list ? " file(s): " : " file(s) with extensions: ")));
    select_->setToolTip(toDisplay(method == 0   ? "Select top directory for import files"
                                  : method == 1 ? "Select import file(s) directory"
                                                : "Select import file(s)"));
    filesEntry_->setToolTip(
        toDisplay(list ? "Selected message file names" : "Import file extensions"));
    // filesBack and engineStopped hide this group, so each entry to the page has to show it again.
    filesGroup_->show();
}

void ImportMeny::selectionMethodNext() {
    // A list chosen under another method must not reach the run, so entering page 4 this way
    // always starts without files and with a new Select required.
    importFileList_.clear();
    next_[4]->setEnabled(false);
    start_->setEnabled(false);
    setFilesCaptions(selMethod());
    showPage(kFiles, filesText(selMethod()));
    select_->setFocus();
}

void ImportMeny::selectFiles() {
    selectDone_ = true;
    const std::uint8_t mode = fileSelectionFormat() ? kFileSelectionMode : selMethod();
    // The dialog works on a copy of the directory, and importDir_ takes it over only when the
    // choice is accepted. The masks and the file list are handed over directly and may have
    // changed even after a cancel, so the masks are reset below.
    FixedString<254> directory(importDir_);
    const std::uint8_t accepted =
        DIRECTORYDIALOG(mode, directory.ref(), importMasks_.ref(), 0,
                        typeLabel() + " format file(s)", importFileList_, this);
    if (accepted != 1) {
        selectDone_ = false;
        dirEntry_->clear();
        filesEntry_->clear();
        // After a cancel the directory goes back to the configured one and not to the one accepted
        // earlier, in line with the emptied fields.
        importDir_ = KonfigText(14);
        DefaultMasks(typeCode_, importMasks_.ref());
        select_->setFocus();
        return;
    }
    importDir_ = directory.str();
    dirEntry_->setText(toDisplay(importDir_));
    const std::string shown = mode == kFileSelectionMode
                                  ? importFileList_.substr(0, kShownFilesWidth)
                                  : importMasks_.str();
    filesEntry_->setText(toDisplay(shown));
    next_[4]->setEnabled(true);
    next_[4]->setFocus();
}

void ImportMeny::filesBack() {
    filesGroup_->hide();
    dirEntry_->clear();
    filesEntry_->clear();
    // Takes the same branch as messageTypesNext, so formats that skipped page 3 on the way in skip
    // it on the way back.
    if (fileSelectionFormat())
        showPage(kMessageTypes, IsCaptureType(typeCode_) ? 2 : 21);
    else
        showPage(kSelectionMethod, 3);
}

void ImportMeny::start() {
    // The choices are checked again at the moment of starting, before anything is claimed or
    // stored, so a refusal here leaves nothing to undo.
    if (CheckImportDef(typeCode_, mailBoxId_, forumId_, mailCheck_->isChecked(),
                       forumCheck_->isChecked(), newsCheck_->isChecked()) != 1) {
        start_->setFocus();
        return;
    }
    // An import that runs already only comes to the front.
    if (const int engine = TmGetId(kImportItName); engine != 0) {
        post(engine, kRestoreEvent);
        return;
    }
    // No run means that another import or merge holds it. Until startEngine hands it over, the run
    // belongs to this method and is given up on any return.
    auto run = ImportRun::claim(RunKind::Import);
    if (!run) {
        showMessage(
            "An import or merge is running.|Please wait until it has finished, then try "
            "again.",
            "Warning!");
        return;
    }
    run->ImportTypeName = typeName_;
    run->MailMsg = mailCheck_->isChecked();
    run->ForumMsg = forumCheck_->isChecked();
    run->NewsgroupMsg = newsCheck_->isChecked();
    run->MsgFilter = noMessages_->isChecked() ? 2 : 0;
    run->SelMethod = selMethod();
    run->ImportDir = importDir_;
    run->ImportMasks = importMasks_.view();
    run->ImportFileList = importFileList_;
    run->MailTopic = mailTopic_;
    run->AllowReimp = reimportCheck_->isChecked();
    // A capture goes to the one target ticked.
    if (IsCaptureType(typeCode_)) importTargetKind_ = mailCheck_->isChecked() ? 2 : 1;
    run->ImportTargetKind = importTargetKind_;
    // Must come after the target kind is settled, because targetName chooses between forum and
    // MailBox by it. A capture with mail ticked has kind 2 and gets the MailBox's description.
    run->ImportTargetName = targetName();
    // Stays 0 when nothing is saved, so an id from an earlier start in the same wizard is not
    // carried over.
    savedDefinitionId_ = 0;
    if (saveCheck_->isChecked()) {
        savedDefinitionId_ = StoreImportDefinition(*run, WizardDescription(today(), clock()),
                                                   typeCode_, mailBoxId_, forumId_);
        // A definition that could not be stored only drops the saving; the import goes on.
        if (savedDefinitionId_ == 0) saveCheck_->setChecked(false);
    }
    std::string unused;
    OwnAddress(*run, 2, mailBoxId_, unused, unused);
    GlobalRequest = navCisVersion(typeName_);
    // The wizard is hidden, not closed: it waits for the engine's event 1313, after which
    // engineStopped enables and shows it again. Both steps come before the start, because a
    // refused start calls engineStopped at once and that must be the last to act on the window.
    enableAll(false);
    hide();
    startEngine(std::move(run));
}

// Task mode: the choices of the task's current definition. False when the run cannot go on
// (then closing, with Mem.DoTask 6).
bool ImportMeny::takeDefinition(ImportRun& run) {
    // Fills the BAT record with the current definition; the assignments below read from it, so
    // nothing may be taken from BAT before this call.
    NextTask(18, static_cast<std::int32_t>(BAT.file.recordSize()), BAT.file.record());
    run.ImportDir = BAT.IMPPATH.view();
    run.MailMsg = BAT.MAILMSG != 0;
    run.ForumMsg = BAT.FORUMMSG != 0;
    run.NewsgroupMsg = BAT.NEWSGROUPMSG != 0;
    run.MsgFilter = BAT.MSGFILTER;
    run.SelMethod = BAT.SELMETHOD;
    run.AllowReimp = BAT.ALLOWREIMP != 0;
    run.MailTopic = BAT.MAILTOPIC;
    // Copied out of the record so that the steps below do not depend on the buffer keeping its
    // contents.
    const std::uint32_t mailBox = BAT.MAILBOX, database = BAT.DATABASE, id = BAT.ID;
    const std::uint8_t method = BAT.SELMETHOD;
    std::uint32_t type = BAT.FILETYPE;
    // Checked for any type that imports mail, since the MailBox may have been deleted after the
    // definition was saved.
    if (run.MailMsg && !readForum(mailBox)) {
        failTask("Specified mailbox does no longer exist!");
        return false;
    }
    if (IsCaptureType(type)) {
        run.ImportTargetKind = run.MailMsg ? 2 : 1;
        // For a capture into mail this reads the MailBox a second time, as the description has to
        // come from the record now in the buffer. With mail off the kind is 1 and the forum
        // database is read instead.
        if (!readForum(run.MailMsg ? mailBox : database)) {
            failTask(run.MailMsg ? "Specified mailbox does no longer exist!"
                                 : "Specified Forum database does no longer exist!");
            return false;
        }
        run.ImportTargetName = FOR.DESCRIPTION.view();
    }
    std::string unused;
    OwnAddress(run, 2, mailBox, unused, unused);
    typeCode_ = type;
    FileTypeList(type, kImportTypeNameWidth, typeName_, typeList_);
    // Depends on typeName_, which FileTypeList has just filled from the type code.
    GlobalRequest = navCisVersion(typeName_);
    // The file list is loaded only when the type has a name. Either failure ends the task without
    // a message of its own.
    if (typeName_.empty() ||
        LoadFileList(method, id, run.ImportMasks.ref(), run.ImportFileList) != 1) {
        failTask(nullptr);
        return false;
    }
    run.ImportTypeName = typeName_;
    return true;
}

void ImportMeny::failTask(const char* message) {
    // Nobody may be there to answer during a task run: the run's log shows the definition as
    // one with errors instead, and why.
    if (message != nullptr) {
        NoteRunFailure(message);
        showMessage(message, kDefinitionError, Icon::Information, kButtonOk, kButtonOk,
                    Silence::Unattended);
    }
    // Set before close, because the closing steps read it: closeEvent then leaves out the
    // databases-changed event and closeDown reports the failed run to the frame.
    Mem.DoTask = 6;
    close();
}

// The one place that hands a run to the engine.
void ImportMeny::startEngine(std::unique_ptr<ImportRun> run) {
    // An engine already at work is only brought to the front, and the run passed in is dropped
    // when this method returns. StartImportIt takes ownership otherwise; its answer false means no
    // engine was started for this run, which is handled like a stopped one.
    if (const int engine = TmGetId(kImportItName); engine != 0) {
        post(engine, kRestoreEvent);
        return;
    }
    if (!StartImportIt(std::move(run))) engineStopped();
}

// The description of the database that takes a capture: the MailBox or the forum database.
std::string ImportMeny::targetName() const {
    // Only a capture with kind 1 names the forum. Every other case asks for the MailBox, also for
    // formats that are no captures, and gives an empty name when no MailBox is chosen or its
    // record is gone.
    const bool forum = IsCaptureType(typeCode_) && importTargetKind_ == 1;
    return readForum(forum ? forumId_ : mailBoxId_) ? FOR.DESCRIPTION.str() : std::string();
}

// Reached through the engine's event 1313 and through a refused start. In a normal session the
// user lands on the Welcome page with the window usable again and can start another import from
// there.
void ImportMeny::engineStopped() {
    if (closingDown_) return;  // the engine ends because the wizard closes
    if (taskMode_ || Mem.DoTask == 6) {
        // A task run shows nothing: whatever stopped it ends the wizard too.
        close();
        return;
    }
    // Comes first because setFocus on the Next button below has no effect while the button is
    // disabled.
    enableAll(true);
    fillTypeList();
    filesGroup_->hide();
    showPage(kWelcome);
    next_[0]->setDefault(true);
    next_[0]->setFocus();
    show();
    raise();
    activateWindow();
}

void ImportMeny::enableAll(bool enabled) {
    // Reaches the nested widgets too, each with its own state, so enabling also switches on
    // controls that the type's rule or the topic state keeps off. The two calls below put those
    // right, at the price of resetting the ticks on page 2.
    for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(enabled);
    if (enabled) {
        prepareMessageTypes();
        refreshTopic();
    }
}

void ImportMeny::userEvent(int event) {
    switch (event) {
        case kImportStoppedEvent:
            engineStopped();
            break;
        case kWizardCloseEvent:
            closeDown();
            break;
        case kRestoreEvent:
            // While an engine runs, the wizard passes the request on and stays hidden. Without one
            // it shows itself, except in a task run, which has no window to show.
            if (const int engine = TmGetId(kImportItName); engine != 0)
                post(engine, kRestoreEvent);
            else if (!taskMode_)
                context_.restoreWindow();
            break;
        default:
            break;
    }
}

bool ImportMeny::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

// Esc arrives at a dialog as reject. Sending it through close makes it follow the same close-down
// as the Cancel button.
void ImportMeny::reject() {
    close();
}

// Closing takes two passes. The first is refused and only posts kWizardCloseEvent; closeDown does
// the work, sets closed_ and calls close again, which is then accepted and deletes the wizard.
// Further attempts in between are ignored, so the event is posted here only once.
void ImportMeny::closeEvent(QCloseEvent* e) {
    if (closed_) {
        e->accept();
        return;
    }
    // The close is carried out by the close-down step, once no engine runs.
    e->ignore();
    if (closingDown_) return;
    // Also tells engineStopped to keep still: an engine ended by closeDown may report 1313, and
    // that must not bring the wizard back to its Welcome page.
    closingDown_ = true;
    post(context_.id(), kWizardCloseEvent);
    if (Mem.DoTask == 0) post(kFrameThread, kDatabasesChangedEvent);
}

void ImportMeny::closeDown() {
    // Asked again on each pass: as long as the group has a member, it is told to end and the same
    // event is posted after 50 ms, so the steps below run only when the group is empty. The wizard
    // must stay registered until then, as the event is sent to its id. The timer dies with the
    // wizard.
    if (TmQuery(kImportGroup)) {
        // Closing the wizard ends a running import (or merge) first.
        TmDestroyGroup(kImportGroup);
        QTimer::singleShot(kRetryMs, this, [this] { post(context_.id(), kWizardCloseEvent); });
        return;
    }
    if (!taskMode_) SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
    if (registered_) TmDestroy(kImportWizardName);
    // This and the reset of filesOpen_ keep the destructor from releasing the same things again.
    registered_ = false;
    NextTask(14);
    if (filesOpen_) OP_CLOSE(kClose, 2);
    filesOpen_ = false;
    // Must be set before close, or closeEvent would refuse this close as well and the window would
    // never go.
    closed_ = true;
    close();
    if (Mem.DoTask == 6) post(kFrameThread, kRunFailedEvent);
}

// Nobody keeps the pointer: the wizard deletes itself, through WA_DeleteOnClose after the
// close-down or through deleteLater when open cannot register it.
void StartImportMeny() {
    (new ImportMeny)->open();
}

}  // namespace qv
