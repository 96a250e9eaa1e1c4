/*
 * Builds and drives the program's main window: menus, toolbar, status bar and the area for child
 * windows. Static tables tie item numbers to a kind of action and a command; accepted() reads them
 * to pick a path, and most toolbar buttons lead to the menu item they stand for. Guarded paths ask
 * ActionGuard first, come back by timer while it answers retry, then grey the frame and start the
 * command. Events posted to the frame reach userEvent(), which applies a greying rule, chooses the
 * database again or starts a scheduled step. Mem.DoTask, Mem.ForumNumber and taskWindows_ steer
 * these paths, so their order matters.
 */
#include "frame/mainmeny.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QIcon>
#include <QIconEngine>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QShortcut>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "core/activeforum.h"
#include "core/filelayer.h"
#include "core/semafore.h"
#include "core/settings.h"
#include "core/userpanel.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "frame/commands.h"
#include "frame/startup.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Prefix of the window title: setTitle() appends the bracketed database name or kNoDatabase, and
// the trailing space keeps the two apart.
constexpr const char* kTitle = " QuelVane Mail, Forum & Newsgroup Message Archiver ";
constexpr const char* kHelpTopic = "~What_is_QuelVane_";
constexpr const char* kNoDatabase = "[No Active Database]";
constexpr int kRetryMs = 50;  // a closing group of windows gets a moment before the next pass
// Applied by both drawing routes of FadedWhenDisabled, paint() and scaledPixmap(), so a disabled
// icon looks the same whichever one the style uses.
constexpr qreal kDisabledOpacity = 0.35;

// A theme icon whose greyed state is faded too: the style's greyed form of a dark monochrome
// icon is hardly lighter than the icon, and a button that cannot be used must look so.
class FadedWhenDisabled : public QIconEngine {
public:
    explicit FadedWhenDisabled(QIcon icon) : icon_(std::move(icon)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // The opacity change must not leak into what the caller paints next, hence the save and
        // restore around it.
        painter->save();
        // Multiplied rather than set, so that a painter that is already translucent stays so: at
        // 0.5 the disabled icon is drawn at 0.5 * 0.35 = 0.175.
        if (mode == QIcon::Disabled) painter->setOpacity(painter->opacity() * kDisabledOpacity);
        icon_.paint(painter, rect, Qt::AlignCenter, mode, state);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // The scale is passed only to fill the parameter; scaledPixmap() ignores it and goes by
        // the size alone.
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal) override {
        // `size` is in device pixels; the caller sets the pixel ratio of what it gets.
        QPixmap shown = icon_.pixmap(size, 1.0, mode, state);
        // A null pixmap is handed back as it is, because a QPainter cannot be opened on a pixmap
        // without a size.
        if (mode != QIcon::Disabled || shown.isNull()) return shown;
        QPixmap faded(shown.size());
        // A new QPixmap has undefined contents; without the fill the faded icon would be blended
        // over garbage and lose its transparent parts.
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(kDisabledOpacity);
        painter.drawPixmap(0, 0, shown);
        return faded;
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon_.availableSizes(mode, state);
    }
    QString iconName() override { return icon_.name(); }
    bool isNull() override { return icon_.isNull(); }
    QString key() const override { return QStringLiteral("FadedWhenDisabled"); }
    // The copy wraps the same icon_, which is cheap because QIcon shares its data; the caller owns
    // the new engine.
    QIconEngine* clone() const override { return new FadedWhenDisabled(icon_); }

private:
    QIcon icon_;
};

// The QIcon takes ownership of the engine, so nobody has to delete it.
QIcon toolbarIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon(new FadedWhenDisabled(themedIcon(name, fallback)));
}

// The kind selects the branch in accepted(). Guarded and TaskWindow go through ActionGuard, Direct
// starts its command at once, Press is passed on to another item, and Menu has no action of its
// own because it merely opens a submenu.
enum class Kind { Menu, Guarded, TaskWindow, Direct, Exit, PrintSetup, Help, Popup, Press };

// One row of kItems. What `code` and `command` mean depends on the kind, so a row must be read
// together with its kind; kinds that use neither hold 0 there.
struct ItemDef {
    int number;
    Kind kind;
    int code;     // ActionGuard code (guarded items)
    int command;  // StartCommand number; for a toolbar button "as item n", n
    // Makes guardedPath() change the title to kNoDatabase before the command starts, once the
    // guard has let the item through.
    bool noDatabaseTitle = false;
    bool ignoredWhenDue = false;  // nothing happens while a task is due
    // Passed to showHelp() and read for Kind::Help alone; rows of other kinds leave it null.
    const char* topic = nullptr;
};

// What choosing each menu item and toolbar button does.
const ItemDef kItems[] = {
    {1, Kind::Guarded, 3, 2},
    {2, Kind::Guarded, 0, 1, true},
    {3, Kind::Guarded, 4, 3},
    {4, Kind::Guarded, 7, 21, true},
    {5, Kind::Guarded, 8, 22, true},
    {6, Kind::Guarded, 5, 9},
    {7, Kind::Menu, 0, 0},
    {8, Kind::TaskWindow, 12, 35},
    {9, Kind::TaskWindow, 13, 28},
    {10, Kind::Direct, 0, 36},
    {11, Kind::Guarded, 14, 38},
    {12, Kind::PrintSetup, 0, 0},
    {13, Kind::Exit, 0, 0},
    {14, Kind::Menu, 0, 0},
    {15, Kind::Direct, 0, 8},
    {16, Kind::Direct, 0, 10, false, true},
    {17, Kind::Direct, 0, 40},
    {18, Kind::Menu, 0, 0},
    {19, Kind::Direct, 0, 7},
    {20, Kind::Direct, 0, 11, false, true},
    {21, Kind::Guarded, 15, 12},
    {22, Kind::Direct, 0, 25},
    {23, Kind::Direct, 0, 37},
    {24, Kind::Menu, 0, 0},
    {25, Kind::Direct, 0, 26},
    {26, Kind::Direct, 0, 27},
    {27, Kind::Direct, 0, 43},
    {28, Kind::Direct, 0, 41},
    {29, Kind::Direct, 0, 42},
    {30, Kind::Direct, 0, 13},
    {31, Kind::Direct, 0, 24},
    {32, Kind::Menu, 0, 0},
    {33, Kind::Direct, 0, 31},
    {34, Kind::Direct, 0, 32},
    {35, Kind::Guarded, 11, 30},
    {36, Kind::Direct, 0, 6},
    {37, Kind::Help, 0, 0, false, false, ""},
    {38, Kind::Help, 0, 0, false, false, ""},
    {39, Kind::Help, 0, 0, false, false, "Using_Help"},
    {40, Kind::Help, 0, 0, false, true, "~What_s_new_in_QuelVane_3.6_"},
    {42, Kind::Help, 0, 0, false, true, "~Support_and_future_updates"},
    {43, Kind::Direct, 0, 20},
    // The toolbar: as the item given.
    {44, Kind::Press, 0, 2},
    {45, Kind::Press, 0, 1},
    {46, Kind::Press, 0, 3},
    {47, Kind::Press, 0, 9},
    {48, Kind::Press, 0, 15},
    {49, Kind::Press, 0, 16},
    {50, Kind::Press, 0, 17},
    {51, Kind::Press, 0, 20},
    {52, Kind::Press, 0, 21},
    {53, Kind::Popup, 0, 0},
    {54, Kind::Press, 0, 28},
    {55, Kind::Press, 0, 29},
    {56, Kind::Press, 0, 30},
    {57, Kind::Press, 0, 33},
    {58, Kind::Press, 0, 35, false, true},
    {59, Kind::Press, 0, 22},
    {60, Kind::Press, 0, 23},
    {61, Kind::Exit, 0, 0},
};

// Returns a pointer into the static table, so it stays valid for the whole run. A number without a
// row, such as 41, gives null, and callers that take numbers from outside must check for that.
const ItemDef* defOf(int number) {
    for (const ItemDef& d : kItems)
        if (d.number == number) return &d;
    return nullptr;
}

// The item a toolbar button stands for.
const ItemDef* targetOf(int number) {
    // Follows Press rows to the row that does the work: 58 leads to 35, a guarded item with
    // command 30. The Press rows in the table point straight at items of other kinds, so one hop
    // is enough; a row that led back to itself would loop forever.
    const ItemDef* d = defOf(number);
    while (d != nullptr && d->kind == Kind::Press) d = defOf(d->command);
    return d;
}

// The popup of button 53: Topics, Attach Topics, Classify Message sets.
constexpr int kPopupCommands[] = {26, 27, 43};

// Whether what an item does is part of this program.
bool implemented(int number) {
    // Resolving the number first gives a button the same answer as its menu item, so setUsable()
    // cannot leave one of them enabled and the other grey for lack of a command.
    const ItemDef* d = targetOf(number);
    if (d == nullptr) return false;
    switch (d->kind) {
        case Kind::Guarded:
        case Kind::TaskWindow:
        case Kind::Direct:
            return CommandAvailable(d->command);
        case Kind::Popup:
            // One available command is enough to keep the button alive; accepted() greys the
            // entries of the popup one by one.
            for (int c : kPopupCommands)
                if (CommandAvailable(c)) return true;
            return false;
        default:
            // Menus, Exit, the printer setup and help do not go through StartCommand, so there is
            // no command to ask about.
            return true;
    }
}

// Maps the setting read by open() to a date picture. Any other number gives null, which tells
// showClock() to leave the date section alone.
const char* datePicture(std::int32_t item) {
    switch (item) {
        case 2:
            return "@D2-";
        case 6:
            return "@D6-";
        case 10:
            return "@D10-";
        case 17:
            return "@D17-";
        default:
            return nullptr;
    }
}

// Counterpart of datePicture() for the time section, with null again meaning that nothing is to be
// written.
const char* timePicture(std::int32_t item) {
    switch (item) {
        case 1:
            return "@T1";
        case 3:
            return "@T3";
        case 7:
            return "@T7";
        default:
            return nullptr;
    }
}

// One toolbar button. The order of the rows in kButtons is the order on the bar, and the number
// must also have a row in kItems, or pressing the button does nothing.
struct ButtonDef {
    int number;
    const char* icon;
    QStyle::StandardPixmap fallback;
    const char* status;
    const char* tip;
};

// Each command has an icon of its own; Qt's standard icons are the last resort.
const ButtonDef kButtons[] = {
    {44, "document-import", QStyle::SP_DialogOpenButton, "Import messages", "Import messages"},
    {45, "server-database", QStyle::SP_DriveHDIcon, "Change active database",
     "Change active database"},
    {46, "configure", QStyle::SP_FileDialogDetailedView, "User definable settings",
     "User defineable settings"},
    {47, "view-calendar-tasks", QStyle::SP_FileDialogInfoView, "Schedule Tasks", "Schedule tasks"},
    // Their texts name the persons of the database shown (setPersonsTexts).
    {48, "system-users", QStyle::SP_DirHomeIcon, "", ""},
    {49, "merge", QStyle::SP_FileLinkIcon, "", ""},
    {50, "x-office-address-book", QStyle::SP_DriveNetIcon, "Export address book",
     "Export Address Book"},
    {51, "view-statistics", QStyle::SP_FileDialogContentsView, "Count messages", "Count messages"},
    {52, "trash-empty", QStyle::SP_TrashIcon, "Show Purge Deleted Messages starting window",
     "Purge Deleted Messages"},
    {53, "tag", QStyle::SP_DialogApplyButton, "Classify Messages", "Classify messages"},
    {54, "document-export", QStyle::SP_DialogSaveButton, "Export Messages", "Export messages"},
    {55, "document-print", QStyle::SP_DesktopIcon, "Print messages", "Print messages"},
    {56, "edit-copy", QStyle::SP_FileIcon, "Copy to clip-board", "Copy to clip-board"},
    {57, "view-sort-ascending-name", QStyle::SP_FileDialogListView, "Indexed words",
     "Indexed Words"},
    {58, "database-index", QStyle::SP_BrowserReload, "Show Build Word Index starting window",
     "Build Word Index"},
    {59, "edit-find", QStyle::SP_DirIcon, "Standard search", "Standard search"},
    {60, "preferences-desktop-search", QStyle::SP_DirLinkIcon, "Professional search", "Pro search"},
    {61, "application-exit", QStyle::SP_DialogCloseButton, "Exit QuelVane", "Exit QuelVane"},
};

// One button that acts on the active child window. The control number serves twice: less
// kFirstControl it is the index into controls_, and added to kControlEventBase it is the event
// passOn() posts.
struct ControlDef {
    int control;
    const char* icon;
    QStyle::StandardPixmap fallback;
    const char* tip;
};

// Pages go by double arrows, records by single ones; the filter buttons step through the
// persons (or sections) of a browse's view.
const ControlDef kControls[] = {
    {2005, "go-first", QStyle::SP_MediaSkipBackward, "First Page"},
    {2007, "go-previous-skip", QStyle::SP_MediaSeekBackward, "Prior Page"},
    {2009, "go-up", QStyle::SP_ArrowUp, "Prior Record"},
    {2008, "go-down", QStyle::SP_ArrowDown, "Next Record"},
    {2006, "go-next-skip", QStyle::SP_MediaSeekForward, "Next Page"},
    {2004, "go-last", QStyle::SP_MediaSkipForward, "Last Page"},
    {2000, "go-previous", QStyle::SP_ArrowLeft, ""},
    {2001, "view-filter", QStyle::SP_ToolBarVerticalExtensionButton, ""},
    {2002, "go-next", QStyle::SP_ArrowRight, ""},
};

// The persons menu by database type: menu, browse item, merge item (text and message), and the
// messages and tooltips of buttons 48 and 49.
struct PersonsTexts {
    const char* menu;
    const char* browse;
    const char* browseStatus;
    const char* merge;
    const char* mergeStatus;
    const char* button48Status;
    const char* button48Tip;
    // Used for both the status message and the tooltip of button 49, whereas button 48 has a
    // separate text for each.
    const char* button49;
};

// Indexed by database type less one, so the rows must stay in the order 1 forum, 2 mail, 3
// newsgroup.
const PersonsTexts kPersons[] = {
    {"Forum Mem&bers", "&Browse Forum Members", "Show Forum Members browse list",
     "&Merge Duplicate Forum Members", "Show Merge Duplicate Forum Members starting window",
     "Show Forum members browse list", "Browse Forum members", "Merge duplicate Forum members"},
    {"Mail &Partners", "&Browse Mail Partners", "Show mail partners browse list",
     "&Merge Duplicate Mail Partners", "Show Merge Duplicate Mail Partners starting window",
     "Show mail partners browse list", "Browse mail partners", "Merge duplicate mail partners"},
    {"Newsgroup &Participants", "&Browse Newsgroup Participants",
     "Show Newsgroup Participants browse list", "&Merge Duplicate Newsgroup Participants",
     "Show Merge Duplicate Newsgroup Participants starting window",
     "Show Newsgroup participants browse list", "Browse Newsgroup participants",
     "Merge duplicate Newsgroup participants"},
};

}  // namespace

// Order matters here: the status sections and the controls have to exist before setTitle() runs at
// the end, and the event handler is in place before the context is made the frame's.
MainMeny::MainMeny(std::uint8_t startResult)
    : startResult_(startResult), mdi_(new QMdiArea(this)), clock_(new QTimer(this)) {
    setObjectName("MAINMENY");
    setCentralWidget(mdi_);
    setChildArea(mdi_);
    QFont font(platformFontFamily("MS Sans Serif"));
    setFont(font);
    // The first section takes the spare width and shows messages. The others are permanent widgets
    // at the right end, and showClock() fills the last two with date and time.
    for (int i = 0; i < 4; ++i) {
        sections_[i] = new QLabel(this);
        sections_[i]->setObjectName(QString("StatusSection%1").arg(i + 1));
        sections_[i]->setContentsMargins(4, 0, 4, 0);
        if (i == 0)
            statusBar()->addWidget(sections_[i], 1);
        else
            statusBar()->addPermanentWidget(sections_[i]);
    }
    sections_[1]->setMinimumWidth(80);
    // Starts from "everything allowed"; the first rule applied from open() then settles what is
    // really enabled.
    usable_.fill(true);
    buildMenus();
    buildToolbar();
    context_ = std::make_unique<WindowContext>(this);
    // The handler keeps a bare pointer to the frame, which works because the frame itself owns the
    // context.
    context_->onUserEvent = [this](int event) { userEvent(event); };
    setFrameContext(context_.get());
    connect(clock_, &QTimer::timeout, this, &MainMeny::showClock);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { showHelp(kHelpTopic); });
    // Also clears the first status section and the tips of the three filter buttons, which is why
    // it comes after the toolbar has been built.
    setTitle(titleText_);
}

MainMeny::~MainMeny() = default;

// Makes the action for a menu item or a toolbar button and enters it in items_, where setUsable(),
// item() and setPersonsTexts() look it up. Each number may be made once: a second action under the
// same number would replace the first there, and the first could no longer be greyed.
QAction* MainMeny::makeItem(int number, const char* text, const char* status) {
    auto* action = new QAction(toDisplay(text), this);
    action->setStatusTip(toDisplay(status));
    action->setObjectName(QString("Item%1").arg(number));
    connect(action, &QAction::triggered, this, [this, number] { accepted(number); });
    items_[number] = action;
    return action;
}

void MainMeny::buildMenus() {
    QMenuBar* bar = menuBar();
    // Adds a numbered menu, to the menu bar when the parent is null. Its action goes into items_
    // like an ordinary item, so a rule can grey the menu as a whole. File, Window and Help are
    // added without a number, so no rule reaches them.
    auto menu = [this](QMenu* parent, int number, const char* text, const char* status) {
        QMenu* m = parent != nullptr ? parent->addMenu(toDisplay(text))
                                     : menuBar()->addMenu(toDisplay(text));
        m->menuAction()->setStatusTip(toDisplay(status));
        items_[number] = m->menuAction();
        return m;
    };
    QMenu* file = bar->addMenu("&File");
    file->addAction(makeItem(1, "&Change Active Database", "Change to another database"));
    file->addAction(makeItem(2, "&Import Wizard", "Import Messages"));
    file->addAction(makeItem(3, "&Preferences", "User definable settings"));
    file->addAction(makeItem(4, "Merge &Databases", "Merge two databases"));
    file->addAction(
        makeItem(5, "&Rebuild Utility", "Rebuild the database list and check next ID number"));
    file->addAction(makeItem(6, "&MailBox Setup", "Set up a MailBox"));
    QMenu* tasks = menu(file, 7, "&Task Manager", "Automating the import process");
    tasks->addAction(makeItem(8, "Define Import Procedures", "Define import procedures"));
    tasks->addAction(makeItem(9, "Schedule Tasks", "Set up scheduled tasks"));
    tasks->addAction(makeItem(10, "Show Task Log", "Show task log"));
    file->addAction(
        makeItem(11, "Word Index &SetUp Wizard", "Wizard to set up Word Indexing preferences"));
    file->addSeparator();
    file->addAction(makeItem(12, "Print &Setup ...", "Setup printer"));
    file->addSeparator();
    file->addAction(makeItem(13, "E&xit QuelVane", "Exit QuelVane"));

    // The persons are a database's forum members, mail partners or newsgroup participants: the
    // menu shows once a database has named them (setPersonsTexts).
    persons_ = menu(nullptr, 14, "", "");
    persons_->menuAction()->setVisible(false);
    // Items 15 and 16 start without text because their wording depends on the database type; item
    // 17 reads the same for each type and is complete from the start.
    persons_->addAction(makeItem(15, "", ""));
    persons_->addAction(makeItem(16, "", ""));
    persons_->addAction(makeItem(17, "&Export Address Book ", "Export Address Book"));

    QMenu* messages = menu(nullptr, 18, "&Messages", "");
    messages->addAction(makeItem(19, "&Browse Messages", "Show Messages browse list"));
    messages->addAction(makeItem(20, "&Count Messages", "Show Count Messages starting window"));
    messages->addAction(
        makeItem(21, "Purge &Deleted Messages", "Show Purge Deleted Messages starting window"));
    messages->addAction(makeItem(22, "&Standard Search", "Standard search"));
    messages->addAction(makeItem(23, "&Professional Search", "Professional search"));
    QMenu* classify = menu(messages, 24, "Classify &Messages", "Automating the import process");
    classify->addAction(makeItem(25, "Topics", "Edit Message Topics list"));
    classify->addAction(makeItem(26, "Attach Topics", "Associate messages with Topics"));
    classify->addAction(makeItem(27, "Classify Message Sets", "Classify sets of messages"));
    messages->addAction(makeItem(28, "&Export Messages", "Export messages"));
    messages->addAction(makeItem(29, "P&rint Messages", "Print messages"));
    messages->addAction(makeItem(30, "C&opy to Clip-board", "Copy to clip-board"));
    messages->addAction(makeItem(31, "Show T&hread Tree", "Show thread tree"));

    QMenu* indexing = menu(nullptr, 32, "&Indexing", "");
    indexing->addAction(makeItem(33, "&Indexed Words", "List of indexed Words"));
    indexing->addAction(makeItem(34, "&Non Indexed Words", "List of non indexed Words"));
    indexing->addAction(makeItem(35, "&Build Word Index", "Show Build Word Index starting window"));
    indexing->addAction(makeItem(36, "&Word Index Status", "Toggle Auto Indexing"));

    windows_ = bar->addMenu("&Window");
    windows_->menuAction()->setStatusTip("Create and Arrange Windows");
    // The list is rebuilt each time the menu opens, since child windows come, go and change their
    // titles in between. That also means the window pointers held by the entries are fresh
    // whenever the menu is shown.
    connect(windows_, &QMenu::aboutToShow, this, [this] {
        windows_->clear();
        windows_->addAction("&Cascade", this, [] { arrangeChildWindows(Arrangement::Cascade); });
        windows_->addAction("&Tile", this, [] { arrangeChildWindows(Arrangement::Tile); });
        windows_->addAction("Close &All", mdi_, &QMdiArea::closeAllSubWindows);
        const auto list = mdi_->subWindowList();
        if (!list.isEmpty()) windows_->addSeparator();
        int n = 0;
        for (QMdiSubWindow* sub : list) {
            // The number is the keyboard shortcut within the menu: the third window becomes "&3
            // Title". From the tenth on, as in "&10 Title", the shortcut is the first digit, so 1
            // is shared.
            QAction* a =
                windows_->addAction(QString("&%1 %2").arg(++n).arg(sub->windowTitle().trimmed()));
            a->setCheckable(true);
            a->setChecked(sub == mdi_->activeSubWindow());
            connect(a, &QAction::triggered, mdi_, [this, sub] { mdi_->setActiveSubWindow(sub); });
        }
    });

    QMenu* help = bar->addMenu("&Help");
    help->menuAction()->setStatusTip("Windows Help");
    help->addAction(makeItem(37, "&Contents", "View the Contents of the Help File"));
    help->addAction(makeItem(38, "&Search for Help On...", "Search for Help on a Subject"));
    help->addAction(makeItem(39, "How to &Use Help", "How to Use Windows Help"));
    help->addAction(makeItem(40, "What is new?", "What is new in version 3.6?"));
    help->addAction(makeItem(42, "Su&pport", "Where to find support on QuelVane"));
    help->addSeparator();
    help->addAction(makeItem(43, "&About..", "About this program"));
}

void MainMeny::buildToolbar() {
    QToolBar* bar = addToolBar("Toolbar");
    bar->setObjectName("Toolbar");
    bar->setMovable(false);
    for (const ButtonDef& b : kButtons) {
        // Exit is the last row of kButtons, so the browse controls are slipped in just before it
        // and Exit stays at the far end of the bar.
        if (b.number == 61) {
            bar->addSeparator();
            for (const ControlDef& c : kControls) {
                // Control 2000 is the first of the filter buttons; the separator parts them from
                // the buttons that move through pages and records.
                if (c.control == 2000) bar->addSeparator();
                auto* action = new QAction(toolbarIcon(c.icon, c.fallback), toDisplay(c.tip), this);
                action->setStatusTip(toDisplay(c.tip));
                action->setObjectName(QString("Control%1").arg(c.control));
                connect(action, &QAction::triggered, this,
                        [this, control = c.control] { passOn(control); });
                controls_[c.control - kFirstControl] = action;
                bar->addAction(action);
            }
            bar->addSeparator();
        }
        QAction* action = makeItem(b.number, b.tip, b.status);
        action->setIcon(toolbarIcon(b.icon, b.fallback));
        // Set explicitly because QAction would otherwise derive the tooltip from its text. For
        // buttons 48 and 49 both are empty until setPersonsTexts() fills in the tips.
        action->setToolTip(toDisplay(b.tip));
        bar->addAction(action);
    }
}

// Looks up items and buttons by 1 to 61 and browse controls by their control number. The result
// can be null, also inside the first range, since no action is made for 41.
QAction* MainMeny::item(int number) const {
    if (number >= 1 && number <= 61) return items_[number];
    if (number >= kFirstControl && number <= kLastControl) return controls_[number - kFirstControl];
    return nullptr;
}

// Sections count from 1, as in their object names; a number outside 1 to 4 gives an empty string.
QString MainMeny::statusSection(int section) const {
    return section >= 1 && section <= 4 ? sections_[section - 1]->text() : QString();
}

void MainMeny::setStatusText(const std::string& text) {
    sections_[0]->setText(toDisplay(text));
}

bool MainMeny::event(QEvent* event) {
    // The messages of menu items and buttons go to section 1, beside the clock.
    if (event->type() == QEvent::StatusTip) {
        sections_[0]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        // Stopping the event here keeps QMainWindow from showing the tip as a temporary status bar
        // message, which would hide the first section. When the pointer leaves an item Qt sends an
        // empty tip, and that clears the section.
        return true;
    }
    return QMainWindow::event(event);
}

// Changing the title also marks a change of context: the old status message goes, and so do the
// tips of the three filter buttons, which described the view of a particular browse.
void MainMeny::setTitle(const std::string& text) {
    titleText_ = text;
    setWindowTitle(toDisplay(kTitle + text));
    setStatusText("");
    for (int control : {2000, 2001, 2002}) {
        controls_[control - kFirstControl]->setToolTip("");
        controls_[control - kFirstControl]->setStatusTip("");
    }
}

void MainMeny::setUsable(int number, bool usable) {
    // Numbers without an action are skipped quietly, so callers can pass whole ranges that have
    // gaps.
    if (number < 1 || number > 61 || items_[number] == nullptr) return;
    if (number >= 37 && number <= 43) usable = true;  // help is never greyed
    if (number == 61) usable = true;
    // usable_ records what the rules asked for, apart from whether the command exists. An item
    // whose command is not available stays grey although usable_ is true, and userEvent() relies
    // on this record when a database is to be deleted.
    usable_[number] = usable;
    items_[number]->setEnabled(usable && implemented(number));
}

// Both ends are included: 7 to 10 covers the Task Manager menu and its three entries.
void MainMeny::setUsable(int first, int last, bool usable) {
    for (int n = first; n <= last; ++n) setUsable(n, usable);
}

// A rule changes just the items it names and leaves the others as the previous rule left them, so
// the result depends on the order in which rules are applied.
void MainMeny::apply(Rule rule) {
    switch (rule) {
        case Rule::NoDatabase:
            setUsable(1, 36, false);
            setUsable(44, 60, false);
            // First everything is greyed, then the few things that make sense without a database
            // come back. Menu 7 has to be among them, or its entries 8 to 10 could not be reached;
            // buttons 44 and 46 go with items 2 and 3.
            for (int n : {2, 3, 5, 6, 7, 8, 9, 10, 11, 13, 44, 46}) setUsable(n, true);
            break;
        case Rule::Action:
            // The two ranges step around 13, so Exit in the File menu keeps its state while an
            // action runs.
            setUsable(1, 12, false);
            setUsable(14, 36, false);
            setUsable(44, 60, false);
            // With a task window open the Task Manager menu stays usable, so the other task window
            // can be opened beside it. taskWindows_ must therefore be set before this rule is
            // applied.
            if (taskWindows_ == 1) setUsable(7, 10, true);
            break;
        case Rule::AllUsable:
            setUsable(1, 36, true);
            setUsable(44, 60, true);
            break;
        case Rule::ToolbarOff:
            setUsable(44, 60, false);
            // Items 22 and 23 are the searches that buttons 59 and 60 stand for, so menu and
            // toolbar change together.
            setUsable(22, 23, false);
            break;
        case Rule::BrowseRows:
            // For a mail database (type 2) printing and the two searches are enabled, and buttons
            // 56 to 58 keep the state they had; for the other types those three are enabled as
            // well.
            if (Mem.ForumType == 2) {
                for (int n : {55, 59, 22, 60, 23}) setUsable(n, true);
            } else {
                setUsable(55, 59, true);
                for (int n : {22, 60, 23}) setUsable(n, true);
            }
            break;
        case Rule::BrowseEmpty:
            setUsable(55, 60, false);
            setUsable(22, 23, false);
            break;
        case Rule::Deletion:
            setUsable(1, 36, false);
            // The menus are greyed at once, while the toolbar follows when userEvent() handles the
            // posted event and applies Rule::ToolbarOff.
            post(kFrameThread, kToolbarOff);
            break;
    }
}

// Words the persons menu and its two buttons for the type of the current database. A type outside
// 1 to 3 changes nothing, so a menu that is still hidden stays hidden.
void MainMeny::setPersonsTexts(int type) {
    if (type < 1 || type > 3) return;
    const PersonsTexts& t = kPersons[type - 1];
    items_[14]->setText(toDisplay(t.menu));
    items_[15]->setText(toDisplay(t.browse));
    items_[15]->setStatusTip(toDisplay(t.browseStatus));
    items_[16]->setText(toDisplay(t.merge));
    items_[16]->setStatusTip(toDisplay(t.mergeStatus));
    items_[48]->setStatusTip(toDisplay(t.button48Status));
    items_[48]->setToolTip(toDisplay(t.button48Tip));
    items_[49]->setStatusTip(toDisplay(t.button49));
    items_[49]->setToolTip(toDisplay(t.button49));
    persons_->menuAction()->setVisible(true);
}

// Called by the timer and once directly from open(), so the clock does not stay blank for the
// first second. A format without a picture leaves its section untouched.
void MainMeny::showClock() {
    if (const char* picture = datePicture(dateFormat_))
        sections_[2]->setText(toDisplay(formatDate(today(), picture)));
    if (const char* picture = timePicture(timeFormat_))
        sections_[3]->setText(toDisplay(formatTime(clock(), picture)));
}

void MainMeny::open() {
    const bool notMaximized = KonfigValue(42) != 0;
    QApplication::setWindowIcon(programIcon());
    setWindowIcon(programIcon());
    // Maximized first even if the window is not to stay so, because the size measured below is
    // meant to be that of the full screen. The wait is needed since the window system may resize
    // the window later than the call returns.
    showMaximized();
    waitUntilMaximized(this);
    const QRect units = pixelsToDialogUnits(QRect(QPoint(0, 0), size()));
    // Either dimension is enough: 460 by 250 units gives 1, 440 by 265 also gives 1, and 440 by
    // 250 gives 0.
    Mem.ScrRes = units.width() >= 450 || units.height() >= 260 ? 1 : 0;
    if (notMaximized) {
        showNormal();
        // closeEvent() saves the place under the same store and number; the two calls have to stay
        // in step.
        RestoreWindowPlace(this, PlaceStore::First, 2);
    }
    // Settings item 2: 1 shows every tooltip of the program, 2 hides them; the Preferences
    // switch them too.
    if (const std::int32_t tips = KonfigValue(2); tips == 1 || tips == 2) ShowToolTips(tips == 1);
    // Both formats must be read before the first showClock(), which picks its pictures by them.
    dateFormat_ = KonfigValue(10);
    timeFormat_ = KonfigValue(13);
    showClock();
    clock_->start(1000);
    chooseAndShow();
    NextTask(14);
    SemaFore(206);
}

// Brings the frame in line with the current database, and opens the last one if there is none. It
// is called at the start and again whenever a database has been chosen, changed or deleted, or a
// window that took the database away has closed.
void MainMeny::chooseAndShow() {
    if (Mem.ForumNumber == 0) {
        // With DoTask at 2 or 6 no database is opened here and the frame is treated as having
        // none; otherwise OpenLastForum() decides.
        noDatabase_ = Mem.DoTask == 2 || Mem.DoTask == 6 ? 1 : OpenLastForum();
        if (noDatabase_ == 1) {
            apply(Rule::NoDatabase);
            setTitle(kNoDatabase);
            if (startResult_ == kFirstStart) {
                // Cleared before posting, so that a later pass without a database does not bring
                // up the wizard a second time.
                startResult_ = 0;
                post(kFrameThread, kFirstRunWizard);
            }
            return;
        }
    }
    setTitle("[" + Mem.Description.str() + "]");
    // Posted in addition to the direct call at the end, so the rule is applied again when the
    // frame gets round to its events.
    post(kFrameThread, kAllUsable);
    // If a database was already current on entry, noDatabase_ still holds the answer of an earlier
    // pass. Command 7 is the one behind item 19, so the message browse opens along with the
    // database.
    if (noDatabase_ == 0) {
        setPersonsTexts(Mem.ForumType);
        StartCommand(7);
    }
    apply(Rule::AllUsable);
}

// Runs a step from the event loop instead of inside the current handler. The frame is the timer's
// context object, so a step still waiting when the frame is destroyed is dropped.
void MainMeny::later(std::function<void()> step, int delayMs) {
    QTimer::singleShot(delayMs, this, std::move(step));
}

// The single entry for menu items, toolbar buttons and the import event. It decides whether the
// choice counts at the moment and hands it to the path of its kind; an unknown number does
// nothing.
void MainMeny::accepted(int number) {
    const ItemDef* d = defOf(number);
    if (d == nullptr) return;
    if (d->kind == Kind::Press && number == 58) {
        if (Mem.DoTask != 1) accepted(35);
        return;
    }
    if (d->kind == Kind::Press) {
        // For a button `command` is an item number, so button 44 ends up as accepted(2) and gets
        // the checks of item 2 without repeating them.
        accepted(d->command);
        return;
    }
    // Tested after buttons have been passed on, so button 49 obeys the flag of item 16 even though
    // its own row does not set it.
    if (d->ignoredWhenDue && Mem.DoTask == 1) return;
    switch (d->kind) {
        case Kind::Guarded:
        case Kind::TaskWindow:
            if (Mem.DoTask == 1) return;
            // Both paths below take the wait cursor away again when the guard refuses.
            showWaitCursor();
            // The action runs once the wait cursor has been drawn.
            later([this, number] {
                // The step carries just the number and looks the row up again, as do the two paths
                // each time they are retried.
                if (defOf(number)->kind == Kind::Guarded)
                    guardedPath(number);
                else
                    taskWindowPath(number);
            });
            break;
        case Kind::Exit:
            later([this] { exitPath(); });
            break;
        case Kind::Direct:
            StartCommand(d->command);
            break;
        case Kind::PrintSetup: {
            // The dialog works on the shared printer object, so an accepted page setup carries
            // over to whatever prints through it.
            QPageSetupDialog dialog(&sharedPrinter(), this);
            dialog.exec();
            break;
        }
        case Kind::Help:
            showHelp(d->topic);
            break;
        case Kind::Popup: {
            QMenu popup(this);
            const char* texts[] = {"Topics", "Attach Topics", "Classify Message sets"};
            // The texts must stay in the order of kPopupCommands, because the index pairs them:
            // "Attach Topics" goes with command 27.
            for (int i = 0; i < 3; ++i) {
                QAction* a = popup.addAction(texts[i]);
                a->setEnabled(CommandAvailable(kPopupCommands[i]));
                a->setData(kPopupCommands[i]);
            }
            // exec() returns null when the popup is dismissed, and then nothing starts. The chosen
            // action belongs to the popup, so its data is read before the popup goes out of scope.
            if (QAction* chosen = popup.exec(QCursor::pos())) StartCommand(chosen->data().toInt());
            break;
        }
        default:
            break;
    }
}

// Runs a guarded item from the availability check to StartCommand. While the guard answers retry
// the function leaves and is called again from the top, so everything before the guard must bear
// repeating.
void MainMeny::guardedPath(int number) {
    const ItemDef* d = defOf(number);
    // An event may ask for a window that is not part of this program (the first-run wizard's
    // Import Wizard): closing everything and greying the frame for it would leave the frame
    // greyed with nothing to bring it back.
    if (!CommandAvailable(d->command)) {
        restoreCursor();
        return;
    }
    if (number == 35) GlobalRequest = 1;
    switch (ActionGuard(d->code)) {
        case kGuardRetry:
            // A timer rather than a loop, because windows can finish closing only while the event
            // loop runs.
            later([this, number] { guardedPath(number); }, kRetryMs);
            return;
        case kGuardRefused:
            restoreCursor();
            return;
        default:
            break;
    }
    // Greying waits until the guard has agreed; a refusal therefore leaves menus and title as they
    // were, with nothing to undo.
    apply(Rule::Action);
    if (d->noDatabaseTitle) setTitle(kNoDatabase);
    // Paints at once, so the new state is visible even if the command keeps the event loop
    // waiting.
    repaint();
    StartCommand(d->command);
}

void MainMeny::taskWindowPath(int number) {
    const ItemDef* d = defOf(number);
    // If one of the two task windows is open, the guard was passed when it was started and the
    // frame is already set up, so the command starts straight away.
    if (TmGetId("BrowseBatch") != 0 || TmGetId("BrowseTasks") != 0) {
        StartCommand(d->command);
        return;
    }
    switch (ActionGuard(d->code)) {
        case kGuardRetry:
            later([this, number] { taskWindowPath(number); }, kRetryMs);
            return;
        case kGuardRefused:
            restoreCursor();
            return;
        default:
            break;
    }
    // Set before the rule is applied, since Rule::Action reads it to keep items 7 to 10 usable.
    // userEvent() resets it when the databases have changed or the housekeeping or settings window
    // has closed.
    taskWindows_ = 1;
    apply(Rule::Action);
    setTitle(kNoDatabase);
    repaint();
    StartCommand(d->command);
}

// Only retry holds up the exit; any other answer of the guard, a refusal included, goes on to
// closeDown().
void MainMeny::exitPath() {
    if (ActionGuard(1) == kGuardRetry) {
        later([this] { exitPath(); }, kRetryMs);
        return;
    }
    closeDown();
}

void MainMeny::closeDown() {
    if (IndexingInProgress != 0) {
        showMessage("You May NOT Exit until Indexing Is Done.|This is to Avoid Corruption.",
                    "Exit Not Allowed", Icon::Warning, kButtonOk, kButtonOk);
        return;
    }
    // Must be set before close(): closeEvent() ignores the event while it is false and starts the
    // exit path again, so the window would never go.
    closing_ = true;
    close();
}

// Runs twice for a click on the close box: the first event is ignored and leads through exitPath()
// and closeDown(), whose close() then brings the second one with closing_ set.
void MainMeny::closeEvent(QCloseEvent* event) {
    // The close box takes the path of Exit, so that nothing closes under a running import.
    if (!closing_) {
        event->ignore();
        later([this] { exitPath(); });
        return;
    }
    clock_->stop();
    SaveWindowPlace(this, PlaceStore::First, 2);
    std::string buffer;
    WindowPos(4, 0, buffer);
    WindowPos2(4, 0, buffer);
    ListCol(4, nullptr, 0, 0, buffer);
    QMainWindow::closeEvent(event);
    // Ends the event loop started in MAINMENY(), also if another top-level window should still be
    // open.
    QCoreApplication::quit();
}

// Starts one step of a scheduled run, the one userEvent() left in pendingCommand_. It clears the
// frame, makes the step's database current and then starts the command, retrying by timer while
// windows are still closing.
void MainMeny::scheduledStep() {
    // Checked before the guard, so a step that cannot run here does not close windows or grey the
    // frame.
    if (!CommandAvailable(pendingCommand_)) {
        skipStep();
        return;
    }
    if (ActionGuard(10) == kGuardRetry) {
        later([this] { scheduledStep(); }, kRetryMs);
        return;
    }
    apply(Rule::Action);
    setTitle(kNoDatabase);
    repaint();
    // Opened here and closed on both ways out, after a failed lookup as well as after a successful
    // one; a new return in between must close them too.
    OP_CLOSE(kOpen, 2);
    NextTask(18, static_cast<std::int32_t>(BAT.file.decl().recordSize()), BAT.file.record());
    // The lookup goes by the key field, so the number of the step's database has to be in the
    // record before get() is called.
    FOR.ID = BAT.DATABASE.get();
    if (!Forums.get(FOR.ForumKey)) {
        // The step's database has gone: nothing to start it on.
        OP_CLOSE(kClose, 2);
        skipStep();
        return;
    }
    MakeForumCurrent();
    OP_CLOSE(kClose, 2);
    // Comes after MakeForumCurrent(), because the title is taken from the description of the
    // database that is now current.
    setTitle("[" + Mem.Description.str() + "]");
    StartCommand(pendingCommand_);
}

// A step that cannot run here (its window is not part of this program, or its database has
// gone) is recorded as not available, and the run goes on with the next one.
void MainMeny::skipStep() {
    NextTask(18, static_cast<std::int32_t>(BAT.file.decl().recordSize()), BAT.file.record());
    const std::uint8_t next = CleanUp(4, 0, nullptr, 0, kStepNotAvailable,
                                      static_cast<std::uint8_t>(BAT.TYPE.get()), BAT.DATABASE);
    // Zero means there is no further event to send. Otherwise the next step comes back through
    // userEvent(), so several steps skipped in a row do not nest inside one another.
    if (const int event = StepEvent(next); event != 0) post(kFrameThread, event);
}

// Hands a press on a browse control to the active child window as an event. With no child window
// open, or one without a context of its own, the press is dropped; the frame is excluded so that
// it never sends the event to itself.
void MainMeny::passOn(int control) {
    QMdiSubWindow* sub = mdi_->activeSubWindow();
    if (sub == nullptr || sub->widget() == nullptr) return;
    const int id = contextIdOf(sub->widget());
    if (id != 0 && id != kFrameThread) post(id, kControlEventBase + control);
}

void MainMeny::userEvent(int event) {
    switch (event) {
        case kToolbarOff:
            apply(Rule::ToolbarOff);
            break;
        case kAllUsable:
            apply(Rule::AllUsable);
            break;
        case kDatabaseChosen:
            chooseAndShow();
            break;
        case kDatabasesChanged:
            // Zero makes chooseAndShow() look for a database afresh; the events that leave the
            // number alone keep a database that is still current.
            Mem.ForumNumber = 0;
            taskWindows_ = 0;
            chooseAndShow();
            break;
        case kHousekeepingClosed:
        case kSettingsClosed:
            taskWindows_ = 0;
            chooseAndShow();
            break;
        case kDeleteDatabase:
            // The first pass makes item 2 unusable, so when a retry comes round this way again the
            // rule is not applied a second time.
            if (usable_[2]) apply(Rule::Deletion);
            post(kFrameThread, kDeleteDatabaseNow);
            break;
        case kDeleteDatabaseNow:
            switch (ActionGuard(6)) {
                case kGuardRetry:
                    // Goes back to the first event, which posts this one again: the two alternate
                    // through the event queue until the guard gives a final answer.
                    post(kFrameThread, kDeleteDatabase);
                    break;
                case kGuardRefused:
                    apply(Rule::AllUsable);
                    break;
                default:
                    apply(Rule::AllUsable);
                    chooseAndShow();
                    break;
            }
            break;
        case kBrowseRows:
            apply(Rule::BrowseRows);
            break;
        case kBrowseEmpty:
            apply(Rule::BrowseEmpty);
            break;
        case kTaskDue:
            StartCommand(29);
            break;
        case kStartImport:
            // Takes the way of button 44, so the import is subject to the same checks as a click:
            // accepted(44) becomes accepted(2).
            accepted(44);
            break;
        case kStepPurge:
        case kStepIndex:
        case kStepCount:
        case kStepMerge:
            // The same commands as items 21, 35, 20 and 16, in the order of the cases. The number
            // is kept in a member because scheduledStep() may run several times before it gets to
            // start it.
            pendingCommand_ = event == kStepPurge   ? 12
                              : event == kStepIndex ? 30
                              : event == kStepCount ? 11
                                                    : 10;
            if (Mem.DoTask != 1) later([this] { scheduledStep(); });
            break;
        case kShowDefinitions:
            // A window that is already open is asked to restore itself, so no second one is
            // started.
            if (const int id = TmGetId("BrowseBatch"); id != 0) {
                post(id, kRestoreEvent);
                restoreCursor();
            } else if (SemaForeKnows(205)) {
                showWaitCursor();
                SemaFore(205);
            }
            break;
        case kNextDefinition:
            SemaFore(208);
            break;
        case kHousekeeping:
            CleanUp(3);
            break;
        case kRunFailed:
            CleanUp(6);
            break;
        case kRunEnded:
            // Reset first, because accepted() ignores guarded items while it is 1 and
            // chooseAndShow() opens no database while it is 2 or 6.
            Mem.DoTask = 0;
            // Setting 57 decides what follows a run: 1 leaves the program, 0 chooses a database
            // again, and any other value leaves the frame as it is.
            if (KonfigValue(57) == 1)
                later([this] { exitPath(); });
            else if (KonfigValue(57) == 0)
                post(kFrameThread, kDatabasesChanged);
            break;
        case kFirstRunWizard:
            if (const int id = TmGetId("StartUpWizard"); id != 0) {
                post(id, kRestoreEvent);
                restoreCursor();
            } else if (SemaForeKnows(22)) {
                SemaFore(22);
            }
            break;
        default:
            break;
    }
}

// Does what a click would do, and like a click has no effect on an item that is greyed or does not
// exist.
void MainMeny::choose(int number) {
    if (QAction* a = item(number); a != nullptr && a->isEnabled()) a->trigger();
}

// Returns 1 without making a window if the start-up failed. The frame lives on the stack, so it
// outlasts the event loop and is destroyed once exec() has returned; steps queued by open() run
// when that loop starts.
int MAINMENY() {
    const std::uint8_t result = StartUpInit();
    if (result == kStartFailed) return 1;
    MainMeny frame(result);
    frame.open();
    return QApplication::exec();
}

}  // namespace qv
