// The Preferences window (see userpanel.h).
#include "core/userpanel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/busywindows.h"
#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/forumlup.h"
#include "core/importtypes.h"
#include "core/mailboxcreate.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Serves as the object name and as the name under which TmCreate registers and TmDestroy releases
// the window, so the two calls stay a pair.
constexpr const char* kName = "UserPanel";
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kHelpTopic = "";
constexpr int kPlaceSlot = 13;  // WindowPos
constexpr int kClosedEvent = 1331;
constexpr int kNameWidth = 30;  // of the default database's name
// The path settings hold 100 characters; the entries take what the directory dialog gives, so
// that a longer path is refused whole instead of being cut to another one.
constexpr std::size_t kPathWidth = 100;
// The same length as the FixedString<254> buffers that pickDirectory passes to the directory
// dialog.
constexpr int kPathEntryWidth = 254;

// Setting numbers in the order of kColourRows, colours_ and the page's buttons. Position 2, for
// example, is item 24, the keep status colour, in all of them.
constexpr int kColourItems[4] = {22, 23, 24, 25};
// Not in ascending order: the positions follow kFontRows and the sample widgets. Position 1 is the
// thread tree, item 36, and position 3 the text box, item 34.
constexpr int kFontItems[4] = {33, 36, 35, 34};
constexpr int kSpeedItems[5] = {26, 27, 28, 29, 30};
// Parallel to kDirectoryRows and directories_. Item 44 is read and stored through WSVars, the
// other two through AutoPath.
constexpr int kDirectoryItems[3] = {17, 18, 44};

constexpr const char* kSampleLine = "This shows a listbox line";
constexpr const char* kEntrySample = "Entry field content";
constexpr const char* kTextSample =
    "This text shows how the message/mail text will look like with the chosen font type and "
    "size";

// One entry of a drop-down box. The value, not the position in the box, is what the settings hold,
// so entries can be reordered without changing stored choices.
struct Choice {
    const char* text;
    std::int32_t value;
};

constexpr Choice kMsgBrowseTabs[] = {{"By MsgNmbr", 1}, {"By Thread", 2},   {"By Section", 3},
                                     {"By Sender", 4},  {"By Receiver", 5}, {"By MsgDate", 6}};
constexpr Choice kMailBrowseTabs[] = {
    {"By Date", 1}, {"By Subject", 2}, {"By MailPartner", 3}, {"By Sender", 4}, {"By Receiver", 5}};
// The values are the cases of the switch in showTreeSample; a format added here needs its own case
// there, or the sample shows the sender alone.
constexpr Choice kTreeFormats[] = {{"SenderName", 1},
                                   {"SenderName MsgNumber", 2},
                                   {"SenderName MsgDate", 3},
                                   {"SenderName MsgNumber MsgDate", 4},
                                   {"SenderName MsgDate MsgNumber", 5}};

struct ColourRow {
    const char* label;
    const char* title;
    const char* tip;
};
constexpr ColourRow kColourRows[4] = {
    {"Current TAB", "Choose Current TAB Color", "Change default TAB colors"},
    {"ReadOnly field", "Choose ReadOnly field background",
     "Change default colors for read only fields"},
    {"Keep status", "Choose Keep status color", "Change default colors for keep status messages"},
    {"Delete status", "Choose Delete status color",
     "Change default colors for delete status messages"},
};

struct FontRow {
    const char* label;
    const char* title;
    const char* tip;
};
constexpr FontRow kFontRows[4] = {
    {"ListBoxes", "Choose ListBox font type and size", "Change listbox fonts"},
    {"Thread Tree", "Choose Thread Tree font type and size", "Change thread tree fonts"},
    {"Entry fields", "Choose Entry field font type and size",
     "Change fonts for entry fields and drop boxes"},
    {"TextBox", "Choose TextBox font type and size", "Change textbox fonts"},
};

struct PathRow {
    const char* label;
    const char* title;
    const char* tip;
    // The number that helpBox passes to GetMenuText for the explanation under the entry.
    int helpText;
};
constexpr PathRow kDirectoryRows[3] = {
    {" Directory for temporary import files ", " Directory for temporary files",
     "Directory where temporary files will be created", 11},
    {" Top directory for database files ", " Path to database files",
     "Directory under which to place database directory tree", 12},
    {" Top directory for WordSearch index files ", " Path to WordSearch index files",
     "Directory where WordSearch index files will be created", 13},
};

struct SpeedRow {
    const char* label;
    const char* tip;
};
constexpr SpeedRow kSpeedRows[5] = {
    {"Duplicate elimination", "Speed options for duplicate elimination"},
    {"Count / Purge", "Speed options for count/purge"},
    {"Keyword indexing", "Speed options for keyword indexing"},
    {"Find text", "Speed options for find text"},
    {"Import / Merge", "Speed options for import/merge"},
};

QString text(const char* s) {
    return toDisplay(s);
}

std::int32_t item(int number) {
    return KonfigValue(number);
}

// Items from 22 up are stored with function 7, lower ones with function 2: setItem(16, v) calls
// Konfig(2, ...) and setItem(22, v) calls Konfig(7, ...). Callers go through here so that they
// need not know the border.
void setItem(int number, std::int32_t value) {
    std::string unused;
    Konfig(number >= 22 ? 7 : 2, number, value, unused);
}

QComboBox* choiceBox(QWidget* parent, const char* objectName, const char* tip) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->setToolTip(text(tip));
    return box;
}

template <std::size_t N>
void fillChoices(QComboBox* box, const Choice (&choices)[N]) {
    for (const Choice& c : choices) box->addItem(text(c.text), c.value);
}

// Selects the entry of `value`; none when no entry has it (the stored value then stays).
void selectValue(QComboBox* box, std::int32_t value) {
    // findData gives -1 for an unknown value, and setCurrentIndex(-1) leaves the box without a
    // selection.
    box->setCurrentIndex(box->findData(value));
}

// The counterpart of selectValue: a box without a selection gives back `old`, so confirming the
// window does not overwrite a value that the box could not show.
std::int32_t chosenValue(const QComboBox* box, std::int32_t old) {
    return box->currentIndex() < 0 ? old : box->currentData().toInt();
}

QPushButton* button(QWidget* parent, const char* caption, const char* objectName, const char* tip) {
    auto* b = new QPushButton(text(caption), parent);
    b->setObjectName(objectName);
    if (tip != nullptr) b->setToolTip(text(tip));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would press the
    // one with the focus. Turned off here, it leaves Return to the OK button, which is made the
    // default explicitly.
    b->setAutoDefault(false);
    return b;
}

// A help text beside the fields, wrapped to their width.
QLabel* helpBox(QWidget* parent, int number) {
    auto* label = new QLabel(toDisplay(GetMenuText(number)), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The small button beside an entry that opens a dialog for it.
QPushButton* lookupButton(QWidget* parent, const char* objectName, const char* tip) {
    QPushButton* b = button(parent, "...", objectName, tip);
    // Wide enough for three times the dots plus 12 pixels, measured in the button's own font so
    // that it follows the display's text size.
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3 + 12);
    return b;
}

QColor colourOf(std::int32_t windowsColour) {
    return QColor::fromRgb(colourToRgb(windowsColour));
}

// Packs blue into the high byte and red into the low one, as Windows colours are. Red 255, green
// 128, blue 0 gives 128 * 256 + 255 = 33023.
std::int32_t windowsColourOf(const QColor& c) {
    return (c.blue() << 16) | (c.green() << 8) | c.red();
}

QFont fontOf(const std::string& name, std::int32_t size) {
    // A stored size of 0 or less is drawn as 8 points, since QFont needs a positive size.
    return QFont(platformFontFamily(name), size > 0 ? size : 8);
}

std::string datePictureOf(std::int32_t format) {
    std::string name, picture;
    DateFormat(format, name, picture);
    return picture;
}

std::string timePictureOf(std::int32_t format) {
    std::string name, picture;
    TimeFormat(format, name, picture);
    return picture;
}

// A list of formats by their names, as SetDate or SetTime name them.
void fillFormats(QComboBox* box, std::initializer_list<std::int32_t> formats,
                 void (*format)(std::int32_t, std::string&, std::string&)) {
    // The format number goes in as the item's data, which is how selectValue finds the stored
    // format again and chosenValue reads the chosen one.
    for (std::int32_t f : formats) {
        std::string name, picture;
        format(f, name, picture);
        box->addItem(toDisplay(name), f);
    }
}

struct Database {
    std::uint32_t id;
    std::string name;
};

// The databases of the list by name; only those of `type` unless it is 0.
std::vector<Database> databases(std::uint8_t type) {
    std::vector<Database> list;
    FOR.file.clear();
    Forums.set(FOR.AlphaKey);
    while (Forums.next())
        if (type == 0 || FOR.TYPE == type) list.push_back({FOR.ID.get(), FOR.DESCRIPTION.str()});
    return list;
}

// Return in an entry that names something: the entry's own lookup, never the OK button.
class ReturnFilter : public QObject {
public:
    ReturnFilter(QObject* parent, std::function<void()> onReturn)
        : QObject(parent), onReturn_(std::move(onReturn)) {}
    // Returning true swallows the key, so the dialog never sees it and its default button is not
    // pressed. Other events go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onReturn_();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onReturn_;
};

// Installed on the application object, it sees the tool tip events of every window and stops them
// there, so no widget has to know about the setting.
class ToolTipFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) return true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

// Appends to the box without clearing it, so the box must be empty. The rows are sorted by name
// because the order in which the list delivers them is not relied on. A code that is not among
// them selects kDefaultImportType instead.
void FillImportTypes(QComboBox* box, std::uint32_t code) {
    std::string name;
    std::vector<FileTypeRow> types;
    FileTypeList(code, kImportTypeNameWidth, name, types);
    std::sort(types.begin(), types.end(),
              [](const FileTypeRow& a, const FileTypeRow& b) { return a.name < b.name; });
    for (const FileTypeRow& t : types) box->addItem(toDisplay(t.name), t.code);
    const int type = box->findData(static_cast<int>(code));
    box->setCurrentIndex(type >= 0 ? type : box->findData(static_cast<int>(kDefaultImportType)));
}

void ShowToolTips(bool shown) {
    // A QPointer becomes null by itself when the filter is deleted, even by the application that
    // owns it. Repeated calls with the same value therefore neither install a second filter nor
    // delete one twice.
    static QPointer<ToolTipFilter> filter;
    if (shown) {
        // Deleting a QObject also removes it as an event filter, so no removeEventFilter is
        // needed. Deleting null does nothing.
        delete filter.data();
    } else if (filter.isNull() && qApp != nullptr) {
        filter = new ToolTipFilter(qApp);
        qApp->installEventFilter(filter);
    }
}

// Builds the pages with empty fields; open() fills them through readSettings. The order of the
// addTab calls matters, because fieldsAccepted turns to a page by its index: 0 Defaults, 1
// Directories, 5 Tasks.
UserPanel::UserPanel() : context_(this), sheet_(new QTabWidget(this)) {
    setObjectName(kName);
    // The window is created with new and belongs to no variable, so closing it must also delete
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text(" User Preferences"));
    setWindowIcon(themedIcon("preferences-system", QStyle::SP_FileDialogDetailedView));
    sheet_->setObjectName("Sheet");
    sheet_->addTab(defaultsPage(), text(" Defaults "));
    sheet_->addTab(directoriesPage(), text(" Directories "));
    sheet_->addTab(coloursPage(), text(" Colors "));
    sheet_->addTab(fontsPage(), text(" Fonts "));
    sheet_->addTab(threadTreePage(), text(" Thread Tree "));
    sheet_->addTab(tasksPage(), text("Tasks"));
    sheet_->addTab(optimizePage(), text(" Optimize "));
    sheet_->addTab(miscellaneousPage(), text(" Miscellaneous "));

    QPushButton* ok = button(this, "OK", "OkButton", "Save changes");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &UserPanel::confirm);
    QPushButton* cancel = button(this, "Cancel", "CancelButton", nullptr);
    // Cancel stores nothing and closes through placeCarrier, the same way as confirm does, so both
    // end in the same closing steps.
    connect(cancel, &QPushButton::clicked, this, [this] { placeCarrier(this)->close(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sheet_);
    layout->addLayout(buttons);
    // The window is at least as large as its place in dialog units.
    sheet_->setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 375, 170)).size());
}

UserPanel::~UserPanel() {
    // Covers a window that is destroyed without having been closed; after a normal close the flags
    // are already cleared and this does nothing.
    release();
}

QWidget* UserPanel::defaultsPage() {
    auto* page = new QWidget(sheet_);
    defaultDatabase_ = new QLineEdit(page);
    defaultDatabase_->setObjectName("DefaultDatabase");
    defaultDatabase_->setMaxLength(kNameWidth);
    defaultDatabase_->setToolTip(text("Deafult Forum to show at startup"));
    // The entry is the filter's parent and so deletes it, which keeps the filter alive exactly as
    // long as the field it watches.
    defaultDatabase_->installEventFilter(
        new ReturnFilter(defaultDatabase_, [this] { chooseDatabase(false); }));
    connect(defaultDatabase_, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the focus merely passes through. isModified is true only
        // after the user has typed, so an untouched name is not looked up again.
        if (defaultDatabase_->isModified()) chooseDatabase(false);
    });
    QPushButton* databaseButton =
        lookupButton(page, "DefaultDatabaseButton", "Deafult Forum to show at startup");
    connect(databaseButton, &QPushButton::clicked, this, [this] { chooseDatabase(true); });
    msgBrowseTab_ =
        choiceBox(page, "MsgBrowseTab", "Deafult TAB to select when opening message browse");
    fillChoices(msgBrowseTab_, kMsgBrowseTabs);
    defaultMailBox_ =
        choiceBox(page, "DefaultMailBox", "Deafult MailBox to show in the ImportWizard");
    mailBrowseTab_ =
        choiceBox(page, "MailBrowseTab", "Deafult TAB to select when opening mail browse");
    fillChoices(mailBrowseTab_, kMailBrowseTabs);
    importType_ = choiceBox(page, "ImportType", "Default message file type for import");
    importType_->setMinimumContentsLength(static_cast<int>(kImportTypeNameWidth));
    importPath_ = new QLineEdit(page);
    importPath_->setObjectName("ImportPath");
    importPath_->setMaxLength(kPathEntryWidth);
    importPath_->setToolTip(text("Default path to import files"));
    QPushButton* pathButton =
        lookupButton(page, "ImportPathButton", "Default path to import files");
    connect(pathButton, &QPushButton::clicked, this,
            [this] { pickDirectory(importPath_, " Default directory for import files"); });

    auto* layout = new QGridLayout(page);
    auto* databaseGroup = new QGroupBox(text(" Default database "), page);
    auto* databaseForm = new QFormLayout(databaseGroup);
    auto* databaseRow = new QHBoxLayout;
    databaseRow->addWidget(defaultDatabase_, 1);
    databaseRow->addWidget(databaseButton);
    databaseForm->addRow(text("Database:"), databaseRow);
    databaseForm->addRow(text("Message browse:"), msgBrowseTab_);
    auto* mailGroup = new QGroupBox(text(" Default MailBox "), page);
    auto* mailForm = new QFormLayout(mailGroup);
    mailForm->addRow(text("MailBox:"), defaultMailBox_);
    mailForm->addRow(text("Mail browse:"), mailBrowseTab_);
    auto* importGroup = new QGroupBox(text(" Import defaults "), page);
    auto* importForm = new QGridLayout(importGroup);
    importForm->addWidget(new QLabel(text("Message file type:"), importGroup), 0, 0);
    importForm->addWidget(importType_, 0, 1, 1, 2);
    importForm->addWidget(new QLabel(text("Path to import files:"), importGroup), 1, 0);
    importForm->addWidget(importPath_, 1, 1);
    importForm->addWidget(pathButton, 1, 2);
    importForm->setColumnStretch(1, 1);
    layout->addWidget(databaseGroup, 0, 0);
    layout->addWidget(mailGroup, 0, 1);
    layout->addWidget(importGroup, 1, 0, 1, 2);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
    return page;
}

QWidget* UserPanel::directoriesPage() {
    auto* page = new QWidget(sheet_);
    auto* layout = new QVBoxLayout(page);
    static const char* const kNames[3] = {"TempDir", "DataDir", "IndexDir"};
    // One round per path, in the order of kDirectoryItems. The entries are kept in directories_
    // under the same index, which readSettings, fieldsAccepted and store rely on.
    for (int i = 0; i < 3; ++i) {
        const PathRow& row = kDirectoryRows[i];
        auto* group = new QGroupBox(text(row.label), page);
        auto* entry = new QLineEdit(group);
        entry->setObjectName(kNames[i]);
        entry->setMaxLength(kPathEntryWidth);
        entry->setToolTip(text(row.tip));
        QPushButton* b = lookupButton(group, (std::string(kNames[i]) + "Button").c_str(), row.tip);
        // The lambda copies the entry pointer and the title pointer; the title is a string
        // literal, so it is still valid when the button is clicked much later.
        connect(b, &QPushButton::clicked, this,
                [this, entry, title = row.title] { pickDirectory(entry, title); });
        auto* g = new QGridLayout(group);
        g->addWidget(entry, 0, 0);
        g->addWidget(b, 0, 1);
        g->addWidget(helpBox(group, row.helpText), 1, 0, 1, 2);
        directories_[static_cast<std::size_t>(i)] = entry;
        layout->addWidget(group);
    }
    layout->addStretch(1);
    return page;
}

QWidget* UserPanel::coloursPage() {
    auto* page = new QWidget(sheet_);
    tabSample_ = new QTabWidget(page);
    tabSample_->setObjectName("TabSample");
    for (const char* t : {"Current", "Other"}) tabSample_->addTab(new QWidget(tabSample_), text(t));
    // Just the height of the tab bar and 4 pixels more, so that the sample shows its tabs and
    // hardly anything of the empty pages behind them.
    tabSample_->setFixedHeight(tabSample_->tabBar()->sizeHint().height() + 4);
    tabSample_->setFocusPolicy(Qt::NoFocus);
    readOnlySample_ = new QLineEdit(text("Read only field"), page);
    readOnlySample_->setObjectName("ReadOnlySample");
    readOnlySample_->setReadOnly(true);
    readOnlySample_->setFocusPolicy(Qt::NoFocus);
    statusSample_ = new QListWidget(page);
    statusSample_->setObjectName("StatusSample");
    statusSample_->setFocusPolicy(Qt::NoFocus);
    statusSample_->setSelectionMode(QAbstractItemView::NoSelection);
    for (int i = 0; i < 5; ++i) statusSample_->addItem(text(kSampleLine));
    const QFontMetrics m(statusSample_->font());
    // Room for the five sample lines, half a line and 6 pixels. With a font height of 16 that is
    // 80 + 8 + 6 = 94 pixels.
    statusSample_->setFixedHeight(m.height() * 5 + m.height() / 2 + 6);

    static const char* const kNames[4] = {"TabColourButton", "ReadOnlyColourButton",
                                          "KeepColourButton", "DeleteColourButton"};
    QPushButton* buttons[4];
    for (int i = 0; i < 4; ++i) {
        buttons[i] = button(page, kColourRows[i].label, kNames[i], kColourRows[i].tip);
        buttons[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The index is captured by value, as `i` is gone when the button is clicked. It selects
        // the row, the colour and the setting item alike.
        connect(buttons[i], &QPushButton::clicked, this, [this, i] { pickColour(i); });
    }
    auto* layout = new QGridLayout(page);
    layout->addWidget(buttons[0], 0, 0);
    layout->addWidget(tabSample_, 0, 1);
    layout->addWidget(buttons[1], 1, 0);
    layout->addWidget(readOnlySample_, 1, 1);
    auto* statusButtons = new QVBoxLayout;
    statusButtons->addWidget(buttons[2]);
    statusButtons->addWidget(buttons[3]);
    statusButtons->addStretch(1);
    layout->addLayout(statusButtons, 2, 0);
    layout->addWidget(statusSample_, 2, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
    return page;
}

QWidget* UserPanel::fontsPage() {
    auto* page = new QWidget(sheet_);
    listFontSample_ = new QListWidget(page);
    listFontSample_->setObjectName("ListFontSample");
    for (int i = 0; i < 3; ++i) listFontSample_->addItem(text(kSampleLine));
    treeFontSample_ = new QTreeWidget(page);
    treeFontSample_->setObjectName("TreeFontSample");
    treeFontSample_->setHeaderHidden(true);
    auto* top = new QTreeWidgetItem(treeFontSample_, {text("Mr White")});
    new QTreeWidgetItem(top, {text("Mr Blue")});
    top->setExpanded(true);
    entryFontSample_ = new QLineEdit(text(kEntrySample), page);
    entryFontSample_->setObjectName("EntryFontSample");
    textFontSample_ = new QPlainTextEdit(text(kTextSample), page);
    textFontSample_->setObjectName("TextFontSample");
    textFontSample_->setReadOnly(true);
    // The same order as kFontRows, kFontItems and the array in showFonts; a widget moved here
    // would be shown in another entry's font.
    QWidget* samples[4] = {listFontSample_, treeFontSample_, entryFontSample_, textFontSample_};
    static const char* const kNames[4] = {"ListFontButton", "TreeFontButton", "EntryFontButton",
                                          "TextFontButton"};
    auto* layout = new QGridLayout(page);
    for (int i = 0; i < 4; ++i) {
        auto* group = new QGroupBox(text(kFontRows[i].label), page);
        auto* g = new QGridLayout(group);
        fontNames_[static_cast<std::size_t>(i)] = new QLabel(group);
        fontNames_[static_cast<std::size_t>(i)]->setObjectName(
            (std::string(kNames[i]) + "Name").c_str());
        QPushButton* b = button(group, "Font...", kNames[i], kFontRows[i].tip);
        connect(b, &QPushButton::clicked, this, [this, i] { pickFont(i); });
        samples[i]->setFocusPolicy(Qt::NoFocus);
        // The lists, the tree and the text box would take all the height they can get, so they are
        // limited to 40 dialog units. The one-line entry has its natural height already.
        if (samples[i] != entryFontSample_)
            samples[i]->setMaximumHeight(dialogUnitsToPixels(QRect(0, 0, 0, 40)).height());
        g->addWidget(fontNames_[static_cast<std::size_t>(i)], 0, 0);
        g->addWidget(b, 0, 1);
        g->addWidget(samples[i], 1, 0, 1, 2);
        g->setColumnStretch(0, 1);
        // Places the four groups two by two: index 2 goes to row 1, column 0, and index 3 to row
        // 1, column 1.
        layout->addWidget(group, i / 2, i % 2);
    }
    layout->setRowStretch(2, 1);
    return page;
}

QWidget* UserPanel::threadTreePage() {
    auto* page = new QWidget(sheet_);
    treeFormat_ = choiceBox(page, "TreeFormat", "Format of thread tree items");
    fillChoices(treeFormat_, kTreeFormats);
    // Connected after the box is filled, because adding the first entry to an empty box selects it
    // and sends this signal. showTreeSample would then use treeFormatSample_ and dateFormat_,
    // which do not exist yet.
    connect(treeFormat_, &QComboBox::currentIndexChanged, this, [this] { showTreeSample(); });
    treeFormatSample_ = new QTreeWidget(page);
    treeFormatSample_->setObjectName("TreeFormatSample");
    treeFormatSample_->setHeaderHidden(true);
    treeFormatSample_->setFocusPolicy(Qt::NoFocus);
    treeSeparately_ = new QRadioButton(text(" Open Thread Tree window separately "), page);
    treeSeparately_->setObjectName("TreeSeparately");
    treeWithBrowse_ = new QRadioButton(text(" Open Thread Tree window with message browse "), page);
    treeWithBrowse_->setObjectName("TreeWithBrowse");
    treeOnTop_ = new QCheckBox(text(" Always floating on top"), page);
    treeOnTop_->setObjectName("TreeOnTop");
    treeOnTop_->setToolTip(text("Tree Window floating or not"));

    auto* formatGroup = new QGroupBox(text(" Format of the tree items "), page);
    auto* f = new QVBoxLayout(formatGroup);
    f->addWidget(treeFormat_);
    f->addWidget(treeFormatSample_);
    auto* openGroup = new QGroupBox(text(" Window opening strategy "), page);
    openGroup->setToolTip(text("Tree window opening strategy"));
    auto* o = new QVBoxLayout(openGroup);
    // Adding both buttons to this layout makes the group box their parent. Radio buttons exclude
    // each other by parent, so choosing one clears the other.
    o->addWidget(treeSeparately_);
    o->addWidget(treeWithBrowse_);
    auto* behaviourGroup = new QGroupBox(text(" Window behaviour "), page);
    auto* b = new QVBoxLayout(behaviourGroup);
    b->addWidget(treeOnTop_);
    auto* right = new QVBoxLayout;
    right->addWidget(openGroup);
    right->addWidget(behaviourGroup);
    right->addStretch(1);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(formatGroup, 1);
    layout->addLayout(right);
    return page;
}

QWidget* UserPanel::tasksPage() {
    auto* page = new QWidget(sheet_);
    exitAfterTask_ = new QCheckBox(text(" Exit QuelVane after task has finished"), page);
    exitAfterTask_->setObjectName("ExitAfterTask");
    deactivateTasks_ = new QCheckBox(text(" Deactivate tasks"), page);
    deactivateTasks_->setObjectName("DeactivateTasks");
    deactivateTasks_->setToolTip(text("Deactivate all tasks"));
    taskFrom_ = new QLineEdit(page);
    taskFrom_->setObjectName("TaskFrom");
    taskTo_ = new QLineEdit(page);
    taskTo_->setObjectName("TaskTo");
    for (QLineEdit* e : {taskFrom_, taskTo_}) {
        e->setToolTip(text("Task restriction time period"));
        e->setMaxLength(10);
    }
    // Only the end of the period is checked on leaving its field, since the start may be typed
    // before its end is known. The start is tested again when OK is pressed.
    connect(taskTo_, &QLineEdit::editingFinished, this, [this] { checkTaskPeriod(); });

    auto* period = new QGroupBox(page);
    auto* p = new QGridLayout(period);
    p->addWidget(new QLabel(text("Never start a delayed\ntask during this time\nperiod:"), period),
                 0, 0, 1, 2);
    p->addWidget(new QLabel(text("From:"), period), 1, 0);
    p->addWidget(taskFrom_, 1, 1);
    p->addWidget(new QLabel(text("To:"), period), 2, 0);
    p->addWidget(taskTo_, 2, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(exitAfterTask_);
    left->addWidget(period);
    left->addWidget(deactivateTasks_);
    left->addStretch(1);
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(left);
    layout->addWidget(helpBox(page, 38), 1);
    return page;
}

QWidget* UserPanel::optimizePage() {
    auto* page = new QWidget(sheet_);
    auto* speedGroup = new QGroupBox(text(" Speed "), page);
    auto* g = new QGridLayout(speedGroup);
    g->addWidget(new QLabel(text("Fast transactions"), speedGroup), 0, 1);
    auto* right = new QLabel(text("Fast keyboard response"), speedGroup);
    g->addWidget(right, 0, 2, Qt::AlignRight);
    // Named after the setting items 26 to 30, in the order of kSpeedItems and kSpeedRows.
    static const char* const kNames[5] = {"Speed26", "Speed27", "Speed28", "Speed29", "Speed30"};
    for (int i = 0; i < 5; ++i) {
        auto* slider = new QSlider(Qt::Horizontal, speedGroup);
        slider->setObjectName(kNames[i]);
        // The same limits that readSettings tests before it accepts a stored step.
        slider->setRange(1, 7);
        slider->setPageStep(1);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(1);
        // Larger batches (higher steps) finish a job sooner; smaller ones keep the keyboard
        // quick: the scale runs from the first to the second.
        slider->setInvertedAppearance(true);
        slider->setInvertedControls(true);
        slider->setToolTip(text(kSpeedRows[i].tip));
        g->addWidget(new QLabel(text(kSpeedRows[i].label), speedGroup), i + 1, 0);
        g->addWidget(slider, i + 1, 1, 1, 2);
        speeds_[static_cast<std::size_t>(i)] = slider;
    }
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);

    auto* timeGroup = new QGroupBox(page);
    auto* t = new QVBoxLayout(timeGroup);
    t->addWidget(new QLabel(text("Show time used to \ncomplete transaction"), timeGroup));
    showTimeYes_ = new QRadioButton(text(" Yes"), timeGroup);
    showTimeYes_->setObjectName("ShowTimeYes");
    showTimeNo_ = new QRadioButton(text(" No"), timeGroup);
    showTimeNo_->setObjectName("ShowTimeNo");
    t->addWidget(showTimeYes_);
    t->addWidget(showTimeNo_);
    auto* row = new QHBoxLayout;
    row->addWidget(speedGroup, 1);
    row->addWidget(timeGroup);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(row);
    layout->addStretch(1);
    return page;
}

QWidget* UserPanel::miscellaneousPage() {
    auto* page = new QWidget(sheet_);
    locatorDelay_ = new QDoubleSpinBox(page);
    locatorDelay_->setObjectName("LocatorDelay");
    locatorDelay_->setDecimals(2);
    // Shown in seconds, but the setting holds tenths: readSettings divides by 10 and store
    // multiplies by 10.
    locatorDelay_->setRange(0.0, 99.99);
    locatorDelay_->setSingleStep(0.1);
    locatorDelay_->setSuffix(text(" s"));
    locatorDelay_->setToolTip(text("Delay after last keypress until locator string is reset"));
    locatorDelay_->setMaximumWidth(locatorDelay_->sizeHint().width() * 2);
    toolTips_ = new QCheckBox(text(" Show Tool Tips"), page);
    toolTips_->setObjectName("ToolTips");
    toolTips_->setToolTip(text("Should tool tips be shown or not?"));
    dateFormat_ = choiceBox(page, "DateFormat", "Date format");
    // The number is the stored value of item 10. The box is filled before its signal is connected,
    // so filling it does not redraw the tree sample.
    fillFormats(dateFormat_, {2, 6, 10, 17}, DateFormat);
    connect(dateFormat_, &QComboBox::currentIndexChanged, this, [this] { showTreeSample(); });
    timeFormat_ = choiceBox(page, "TimeFormat", "Time format");
    fillFormats(timeFormat_, {1, 3, 7}, TimeFormat);
    // Connected after filling for the same reason: the handler reads the two task times in
    // timePicture_, which is not set until readSettings runs.
    connect(timeFormat_, &QComboBox::currentIndexChanged, this, [this] { changeTimeFormat(); });
    QPushButton* reset = button(page, "Reset defaults", "ResetDefaults",
                                "Reset all window positions to default - windows must be closed");
    // Acts at once on the three stores of window places and list columns; it does not wait for OK,
    // and Cancel does not take it back.
    connect(reset, &QPushButton::clicked, this, [] {
        std::string buffer;
        WindowPos(5, 0, buffer);
        WindowPos2(5, 0, buffer);
        ListCol(5, nullptr, 0, 0, buffer);
    });
    openMaximized_ = new QCheckBox(text(" Open maximized"), page);
    openMaximized_->setObjectName("OpenMaximized");
    openMaximized_->setToolTip(text("Open mode for application frame window"));

    auto* left = new QGroupBox(text(" Lists and tips "), page);
    auto* l = new QFormLayout(left);
    l->addRow(text("Incremental locator delay:"), locatorDelay_);
    l->addRow(toolTips_);
    auto* formats = new QGroupBox(text(" Date and time "), page);
    auto* f = new QFormLayout(formats);
    f->addRow(text("Date format:"), dateFormat_);
    f->addRow(text("Time format:"), timeFormat_);
    auto* windows = new QGroupBox(text(" Windows "), page);
    auto* w = new QVBoxLayout(windows);
    w->addWidget(reset, 0, Qt::AlignLeft);
    w->addWidget(openMaximized_);
    auto* layout = new QGridLayout(page);
    layout->addWidget(left, 0, 0);
    layout->addWidget(formats, 0, 1);
    layout->addWidget(windows, 1, 0);
    layout->setRowStretch(2, 1);
    return page;
}

void UserPanel::open() {
    // TmCreate answers 0 when the window cannot be registered. This object is then dropped with
    // deleteLater, without being shown and without counting as a busy window.
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    BusyWindowOpened();
    // Remembers that BusyWindowOpened was called, so that release answers it with exactly one
    // BusyWindowClosed.
    busy_ = true;
    readSettings();
    makeDialogWindow(this);
    // A page with wrapped help texts would give the sheet a height of its own: the sheet takes
    // the height of its tallest page on every tab.
    const QSize sheet = sheet_->sizeHint();
    // heightForWidth gives the height that wrapped labels need at this width, or -1 when nothing
    // wraps, in which case the plain hint is the larger and wins.
    sheet_->setMinimumHeight(std::max(sheet.height(), sheet_->heightForWidth(sheet.width())));
    // Comes after the minimum sizes are set, so that a smaller stored place cannot squeeze the
    // pages.
    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    show();
    sheet_->setFocus();
    restoreCursor();
}

// Fills every field from the settings. File 2 is open only for the first part, since the rest
// needs no record. The order counts in places: the time picture must be known before the task
// times are formatted.
void UserPanel::readSettings() {
    OP_CLOSE(kOpen, 2);
    std::vector<Database> mail = databases(2);
    // No default database is a choice too: the start then takes the first usable one. A stored
    // one that is not in the list shows blank and stays as it is unless another is chosen.
    defaultDatabaseId_ = item(6);
    // Reads the default's record only after databases() has finished, because that walk uses the
    // same buffer. A missing record leaves the name blank and defaultDatabaseId_ unchanged.
    FOR.file.clear();
    FOR.ID = static_cast<std::uint32_t>(defaultDatabaseId_);
    defaultDatabaseName_ =
        defaultDatabaseId_ != 0 && Forums.get(FOR.ForumKey)
            ? toDisplay(std::string(clip(FOR.DESCRIPTION.str().substr(0, kNameWidth))))
            : QString();
    defaultDatabase_->setText(defaultDatabaseName_);
    OP_CLOSE(kClose, 2);
    selectValue(msgBrowseTab_, item(38));
    selectValue(mailBrowseTab_, item(39));

    // Sorted without regard to case, so that "alpha" comes before "Beta". The first entry after
    // sorting is also the one that replaces a missing default below.
    std::sort(mail.begin(), mail.end(),
              [](const Database& a, const Database& b) { return upper(a.name) < upper(b.name); });
    for (const Database& d : mail) defaultMailBox_->addItem(toDisplay(d.name), d.id);
    if (mail.empty()) {
        // With no MailBox there is nothing to choose. store() looks at this enabled state and then
        // leaves item 19 alone.
        defaultMailBox_->setEnabled(false);
    } else if (defaultMailBox_->findData(item(19)) < 0) {
        // A default that has gone is replaced at once, whatever the user does next.
        setItem(19, static_cast<std::int32_t>(mail.front().id));
    }
    // Reads the item again instead of reusing an earlier value, because the branch above may just
    // have replaced it.
    selectValue(defaultMailBox_, item(19));

    FillImportTypes(importType_, static_cast<std::uint32_t>(item(12)));
    importPath_->setText(toDisplay(KonfigText(14)));

    std::string path;
    // Function 3 reads a path and function 2, used in store, writes it; the same holds for the
    // WSVars calls.
    AutoPath(3, 17, path);
    directories_[0]->setText(toDisplay(path));
    AutoPath(3, 18, path);
    directories_[1]->setText(toDisplay(path));
    std::uint8_t flag = 0;
    std::int32_t number = 0;
    WSVars(3, 44, path, flag, number);
    directories_[2]->setText(toDisplay(path));

    for (std::size_t i = 0; i < 4; ++i) colours_[i] = item(kColourItems[i]);
    for (std::size_t i = 0; i < 4; ++i) {
        std::int32_t size = 0;
        std::string font;
        // A font needs both a number and a text, its size and its name, so it is read with Konfig
        // directly; item() gives only a number.
        Konfig(8, kFontItems[i], size, font);
        fonts_[i] = {font, size};
    }
    showColours();
    showFonts();

    selectValue(treeFormat_, item(16));
    // Item 40 holds 0 for a tree that opens with the browse, as the browse reads it.
    (item(40) == 0 ? treeWithBrowse_ : treeSeparately_)->setChecked(true);
    treeOnTop_->setChecked(item(37) != 0);

    exitAfterTask_->setChecked(item(57) != 0);
    deactivateTasks_->setChecked(item(48) != 0);
    // Every later reading of the two task fields uses this picture, so it must always be the one
    // in which they are currently shown.
    timePicture_ = timePictureOf(item(13));
    taskFrom_->setText(toDisplay(formatTime(item(46), timePicture_)));
    taskTo_->setText(toDisplay(formatTime(item(47), timePicture_)));

    for (std::size_t i = 0; i < 5; ++i) {
        const std::int32_t step = item(kSpeedItems[i]);
        // A step outside 1 to 7 is shown as 4, the middle of the scale, and is stored as 4 if the
        // user confirms.
        speeds_[i]->setValue(step >= 1 && step <= 7 ? step : 4);
    }
    (item(32) != 0 ? showTimeYes_ : showTimeNo_)->setChecked(true);

    // The setting counts tenths of a second: 15 shows as 1.5 s.
    locatorDelay_->setValue(item(3) / 10.0);
    toolTips_->setChecked(item(2) == 1);
    selectValue(dateFormat_, item(10));
    {
        // Without the blocker the selection would run changeTimeFormat. For a stored format that
        // is not in the box, that would replace the picture just used for the task times with that
        // of format 0.
        const QSignalBlocker quiet(timeFormat_);
        selectValue(timeFormat_, item(13));
    }
    // Item 42 works the other way round: 0 means maximized.
    openMaximized_->setChecked(item(42) == 0);
    // Called once more at the end, because a selection that does not change the box's index sends
    // no signal and would leave the sample undrawn.
    showTreeSample();
}

// Turns the typed name into a database id through ForumLup; `list` asks for the pick list, as the
// button beside the entry does. The id and the shown name change together and only on success, so
// a text that was not resolved never reaches the settings.
void UserPanel::chooseDatabase(bool list) {
    std::string name(clip(fromDisplay(defaultDatabase_->text())));
    std::uint32_t id = 0;
    std::uint8_t type = 0;
    if (ForumLup(id, name, 0, list ? 1 : 0, type) == 1) {
        // A blank name left blank names no default.
        defaultDatabaseId_ = static_cast<std::int32_t>(name.empty() ? 0 : id);
        defaultDatabaseName_ =
            name.empty() ? QString() : toDisplay(std::string(clip(name.substr(0, kNameWidth))));
    }
    // Cancelled, the default stays what it was.
    defaultDatabase_->setText(defaultDatabaseName_);
    // Marks the field as handled; otherwise leaving it or pressing OK would start the lookup
    // again.
    defaultDatabase_->setModified(false);
}

void UserPanel::pickDirectory(QLineEdit* entry, const char* title) {
    // The dialog works on a fixed buffer that begins with the entry's present text, so it opens
    // with what the user has typed, stored or not.
    FixedString<254> directory(fromDisplay(entry->text()));
    FixedString<254> masks;
    std::string files;
    // Cancelled, the dialog leaves the directory as it was, and so does the field.
    if (DIRECTORYDIALOG(kDirectoryMode, directory.ref(), masks.ref(), kDirectoryOnly, title, files,
                        this) == 1)
        entry->setText(toDisplay(directory.str()));
    entry->setFocus();
}

// `item` is the setting number, 22 to 25, and not an index; any other number changes nothing. The
// colour is kept in the window until store() writes it.
void UserPanel::chooseColour(int item, int windowsColour) {
    for (std::size_t i = 0; i < 4; ++i)
        if (kColourItems[i] == item) colours_[i] = windowsColour;
    showColours();
}

// Takes the setting number like chooseColour and keeps at most 20 characters of the font name, so
// a longer family name is cut before it is shown and stored.
void UserPanel::chooseFont(int item, const std::string& name, int size) {
    for (std::size_t i = 0; i < 4; ++i)
        if (kFontItems[i] == item) fonts_[i] = {name.substr(0, 20), size};
    showFonts();
}

void UserPanel::pickColour(int index) {
    const QColor chosen = QColorDialog::getColor(
        colourOf(colours_[static_cast<std::size_t>(index)]), this, text(kColourRows[index].title));
    // A cancelled colour dialog returns an invalid QColor, and then the old colour stays.
    if (chosen.isValid()) chooseColour(kColourItems[index], windowsColourOf(chosen));
}

void UserPanel::pickFont(int index) {
    // A reference into fonts_, which chooseFont overwrites; it is used only for the dialog, before
    // that happens.
    const FontChoice& f = fonts_[static_cast<std::size_t>(index)];
    bool ok = false;
    const QFont chosen =
        QFontDialog::getFont(&ok, fontOf(f.name, f.size), this, text(kFontRows[index].title));
    if (ok) chooseFont(kFontItems[index], fromDisplay(chosen.family()), chosen.pointSize());
}

void UserPanel::showColours() {
    tabSample_->tabBar()->setTabTextColor(0, colourOf(colours_[0]));
    QPalette p = readOnlySample_->palette();
    p.setColor(QPalette::Base, colourOf(colours_[1]));
    readOnlySample_->setPalette(p);
    // Normal, keep, normal, delete, normal.
    const std::int32_t* colour[5] = {nullptr, &colours_[2], nullptr, &colours_[3], nullptr};
    for (int i = 0; i < 5; ++i) {
        QListWidgetItem* line = statusSample_->item(i);
        if (colour[i] != nullptr)
            line->setForeground(colourOf(*colour[i]));
        else
            line->setForeground(statusSample_->palette().color(QPalette::Text));
    }
}

void UserPanel::showFonts() {
    QWidget* samples[4] = {listFontSample_, treeFontSample_, entryFontSample_, textFontSample_};
    // Redraws all four samples from fonts_, whichever one changed. A font "Arial" of size 8 is
    // labelled "Arial, 8".
    for (std::size_t i = 0; i < 4; ++i) {
        fontNames_[i]->setText(toDisplay(fonts_[i].name + ", " + std::to_string(fonts_[i].size)));
        samples[i]->setFont(fontOf(fonts_[i].name, fonts_[i].size));
    }
}

void UserPanel::showTreeSample() {
    // Without a selection currentData is empty and gives 0, which falls to the default case: the
    // sender's name alone.
    const int format = treeFormat_->currentData().toInt();
    // The date follows the choice on the Miscellaneous page even before it is stored; with no
    // selection there, the stored format is used.
    const std::string picture = datePictureOf(chosenValue(dateFormat_, item(10)));
    struct Entry {
        const char* sender;
        std::uint32_t number;
        std::int32_t date;
    };
    // Fixed senders, numbers and dates, so that the sample changes only with the chosen formats.
    const Entry entries[4] = {{"Mr White", 1001, makeDate(3, 1, 1999)},
                              {"Mr Blue", 1002, makeDate(3, 2, 1999)},
                              {"Mr Brown", 1003, makeDate(3, 3, 1999)},
                              {"Mr Black", 1004, makeDate(3, 5, 1999)}};
    // Builds one line as the chosen format orders it: for format 5 the second entry becomes "Mr
    // Blue", then its date, then "1002".
    auto line = [&](const Entry& e) {
        const std::string number = std::to_string(e.number);
        const std::string date = formatDate(e.date, picture);
        std::string s = e.sender;
        switch (format) {
            case 2:
                return s + " " + number;
            case 3:
                return s + " " + date;
            case 4:
                return s + " " + number + " " + date;
            case 5:
                return s + " " + date + " " + number;
            default:
                return s;
        }
    };
    // Emptied first, as this runs at each change of format and would otherwise add another thread
    // to the tree.
    treeFormatSample_->clear();
    auto* top = new QTreeWidgetItem(treeFormatSample_, {toDisplay(line(entries[0]))});
    for (int i = 1; i < 4; ++i) new QTreeWidgetItem(top, {toDisplay(line(entries[i]))});
    top->setExpanded(true);
}

void UserPanel::changeTimeFormat() {
    // The two task times are shown again in the picture just chosen.
    const std::int32_t from = parseTime(fromDisplay(taskFrom_->text()), timePicture_);
    const std::int32_t to = parseTime(fromDisplay(taskTo_->text()), timePicture_);
    // Must stand between reading and showing: the texts on screen are still in the old picture and
    // are parsed with it above, then written in the new one. A text that cannot be read gives a
    // negative time and stays as typed.
    timePicture_ = timePictureOf(timeFormat_->currentData().toInt());
    if (from >= 0) taskFrom_->setText(toDisplay(formatTime(from, timePicture_)));
    if (to >= 0) taskTo_->setText(toDisplay(formatTime(to, timePicture_)));
}

// Compares the times within one day, so a period from 22:00 to 06:00 is refused. A text that
// cannot be read passes here, because fieldsAccepted tests for that separately before it calls
// this.
bool UserPanel::checkTaskPeriod() {
    const std::int32_t from = parseTime(fromDisplay(taskFrom_->text()), timePicture_);
    const std::int32_t to = parseTime(fromDisplay(taskTo_->text()), timePicture_);
    if (from > 0 && to >= 0 && from > to) {
        QApplication::beep();
        taskTo_->setFocus();
        return false;
    }
    return true;
}

// Runs all checks before store() writes anything and stops at the first failure, with that field's
// page in front and the focus in it. The directories come last, since testing them may create one,
// which should not happen while another field is still wrong.
bool UserPanel::fieldsAccepted() {
    // A name typed and not yet looked up is looked up now.
    if (defaultDatabase_->isModified()) chooseDatabase(false);
    for (QLineEdit* field : {importPath_, directories_[0], directories_[1], directories_[2]}) {
        const std::string path(clip(fromDisplay(field->text())));
        // Exactly 100 characters are accepted, 101 are refused. Trailing blanks are clipped first
        // and do not count.
        if (path.size() <= kPathWidth) continue;
        showMessage("The path " + path + " is longer than " + std::to_string(kPathWidth) +
                        " characters and cannot be stored.",
                    "Warning!");
        sheet_->setCurrentIndex(field == importPath_ ? 0 : 1);
        field->setFocus();
        return false;
    }
    for (QLineEdit* field : {taskFrom_, taskTo_}) {
        if (parseTime(fromDisplay(field->text()), timePicture_) < 0) {
            QApplication::beep();
            sheet_->setCurrentIndex(5);
            field->setFocus();
            return false;
        }
    }
    if (!checkTaskPeriod()) {
        sheet_->setCurrentIndex(5);
        return false;
    }
    // A directory that is to change must be there, or be made, before anything is stored.
    const std::string inForce[3] = {Mem.TempDir.str(), Mem.FileDir.str(), MasIdxPath.str()};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string typed(clip(fromDisplay(directories_[i]->text())));
        // Compared without regard to case, so a path that differs only in its capitals counts as
        // unchanged and is not tested.
        if (upper(typed) == upper(clip(inForce[i]))) continue;
        if (MakeUserDirectory(typed) != 1) {
            sheet_->setCurrentIndex(1);
            directories_[i]->setFocus();
            directories_[i]->selectAll();
            return false;
        }
    }
    return true;
}

void UserPanel::confirm() {
    // A refused field leaves the window open with nothing stored, so the user can correct it and
    // press OK again.
    if (!fieldsAccepted()) return;
    store();
    placeCarrier(this)->close();
}

// Copies every field to the settings and, where the running program keeps its own copy, to that
// too. It reports nothing and checks no paths or times, so fieldsAccepted must have returned true
// just before.
void UserPanel::store() {
    std::string unused;
    const bool tips = toolTips_->isChecked();
    // Off is stored as 2, not 0; readSettings ticks the box only for 1.
    setItem(2, tips ? 1 : 2);
    ShowToolTips(tips);

    // Rounds to the nearest tenth instead of cutting: 1.25 s gives 12.5 and is stored as 13, which
    // is shown as 1.3 s next time.
    setItem(3, static_cast<std::int32_t>(std::lround(locatorDelay_->value() * 10)));
    // The id found by the last successful lookup is stored, not the text in the entry.
    setItem(6, defaultDatabaseId_);
    setItem(10, chosenValue(dateFormat_, item(10)));
    setItem(13, chosenValue(timeFormat_, item(13)));
    setItem(12, chosenValue(importType_, item(12)));
    setItem(38, chosenValue(msgBrowseTab_, item(38)));
    setItem(39, chosenValue(mailBrowseTab_, item(39)));
    std::string path = fromDisplay(importPath_->text());
    std::int32_t value = 0;
    Konfig(2, 14, value, path);
    if (defaultMailBox_->isEnabled()) setItem(19, chosenValue(defaultMailBox_, item(19)));

    // Must keep the order of kDirectoryItems and of inForce in fieldsAccepted, or a path would be
    // put into another directory's variable.
    FixedString<254>* globals[3] = {&Mem.TempDir, &Mem.FileDir, &MasIdxPath};
    for (std::size_t i = 0; i < 3; ++i) {
        std::string directory(clip(fromDisplay(directories_[i]->text())));
        // Both branches write the path whether it changed or not; only the program's running copy
        // below is left alone when the path is the same.
        if (kDirectoryItems[i] == 44) {
            std::uint8_t flag = 0;
            std::int32_t number = 0;
            WSVars(2, 44, directory, flag, number);
        } else {
            AutoPath(2, kDirectoryItems[i], directory);
        }
        // Checked by fieldsAccepted: each that changed is there now.
        if (upper(directory) != upper(globals[i]->view())) *globals[i] = directory;
    }

    setItem(37, treeOnTop_->isChecked() ? 1 : 0);
    // The inverse of the other check boxes here: 0 for the tree that opens with the browse,
    // matching how readSettings picks the radio button.
    setItem(40, treeWithBrowse_->isChecked() ? 0 : 1);
    // A negative result from parseTime would mean an unreadable text, so it is stored as 0 and the
    // setting never holds a negative time.
    setItem(46, std::max(0, parseTime(fromDisplay(taskFrom_->text()), timePicture_)));
    setItem(47, std::max(0, parseTime(fromDisplay(taskTo_->text()), timePicture_)));
    setItem(48, deactivateTasks_->isChecked() ? 1 : 0);
    setItem(42, openMaximized_->isChecked() ? 0 : 1);
    setItem(57, exitAfterTask_->isChecked() ? 1 : 0);
    for (std::size_t i = 0; i < 4; ++i) {
        std::string name = fonts_[i].name;
        std::int32_t size = fonts_[i].size;
        // Name and size go in one call, the counterpart of function 8 in readSettings.
        Konfig(7, kFontItems[i], size, name);
    }
    setItem(16, chosenValue(treeFormat_, item(16)));
    for (std::size_t i = 0; i < 4; ++i) setItem(kColourItems[i], colours_[i]);
    for (std::size_t i = 0; i < 5; ++i) setItem(kSpeedItems[i], speeds_[i]->value());
    setItem(32, showTimeYes_->isChecked() ? 1 : 0);

    // These closing calls pass no setting of their own. They stand after the last value is set, so
    // that whatever they act on is already complete; a new setItem belongs above them.
    SpeedVal(2);
    Konfig(4, 0, value, unused);
    Konfig(9, 0, value, unused);
    AutoPath(4, 0, unused);
    std::uint8_t flag = 0;
    WSVars(4, 0, unused, flag, value);
}

// Can be called more than once: each flag is cleared with its step, so closeEvent and then the
// destructor end the registration and the busy count a single time.
void UserPanel::release() {
    if (registered_) TmDestroy(kName);
    registered_ = false;
    if (busy_) BusyWindowClosed();
    busy_ = false;
}

bool UserPanel::event(QEvent* e) {
    // The shared key handling comes first; an event it has dealt with does not reach QDialog.
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

void UserPanel::closeEvent(QCloseEvent* e) {
    // A copy that was never registered saves no place and sends the frame no message. The place is
    // saved before the base class handles the event, while the window still has its position.
    if (registered_) {
        SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
        post(kFrameThread, kClosedEvent);
    }
    release();
    QDialog::closeEvent(e);
}

// The pointer is not kept: the window deletes itself when it closes, or through deleteLater in
// open() when it cannot be registered.
void StartUserPanel() {
    (new UserPanel)->open();
}

}  // namespace qv
