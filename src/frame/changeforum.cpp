// The database selection window (see changeforum.h).
#include "frame/changeforum.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/activeforum.h"
#include "core/databases.h"
#include "core/filelayer.h"
#include "core/forumlup.h"
#include "core/konfigstyle.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "frame/commands.h"
#include "frame/newdbname.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"
#include "runtime/keycodes.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Shows the Forums file as a list in which the user picks the current database or changes a
// database's hold status, import flag or name. open() registers the window, opens the file and
// ties it to the list engine, which calls fill() to turn the record in the shared FOR buffer into
// a row. Each row keeps its id, and actions use that or the row's file position to fetch the
// record again before they work on it. Closing takes two steps: closeEvent refuses the first close
// and queues closeDown(), which saves the layout, releases the file and closes for good.
constexpr const char* kName = "ChangeForum";
constexpr const char* kHelpTopic = "~Selecting_a_database";
constexpr int kClosedEvent = 1298;  // to the frame: show the current database again
constexpr int kPlaceSlot = 7;       // WindowPos
constexpr int kColumnList = 7;      // ListCol; it keeps the first five columns
constexpr int kStoredColumns = 5;

// Six columns, whose order is also assumed by the indexes in widestValues() and by the cells built
// in fill(). A column added or moved here must be changed there too.
constexpr const char* kListFormat =
    "90L(2)|M~Database~L(2)@s40@"
    "35L(2)|M~Type~L(2)@s10@"
    "25L(2)|M~Directory~L(2)@s5@"
    "35R(2)|M~Msg~C(0)@n_6@"
    "45C(0)|M~Counted~C(0)@s3@"
    "45C(0)|M~Import~C(0)@s3@";

// The values double as tab indexes of the sheet, so they must follow the order of the addTab calls
// in the constructor.
enum Tab { kByName = 0, kByDirectory = 1 };

// The popup's entries, in order; a null text is a separator.
enum Entry { kNormal = 1, kKeep, kDelete, kAllowImport, kDisallowImport, kRename };
struct PopupEntry {
    const char* text;
    int entry;
};
constexpr PopupEntry kPopup[] = {
    {"Normal database", kNormal},
    {"Keep database", kKeep},
    {"Delete database", kDelete},
    {nullptr, 0},
    {"Allow import", kAllowImport},
    {"Disallow import", kDisallowImport},
    {nullptr, 0},
    {"Change database name", kRename},
};
// Counts the separator as well: indexes 0 to 5 are three hold entries, a separator and the two
// import entries. The loop in popup() thus stops before the second separator and leaves no stray
// line at the end.
constexpr int kPopupWithoutRename = 6;  // entries up to "Disallow import"

int horizontalUnits(int n) {
    return dialogUnitsToPixels(QRect(0, 0, n, 0)).width();
}

int verticalUnits(int n) {
    return dialogUnitsToPixels(QRect(0, 0, 0, n)).height();
}

// An unknown type gives an empty text, never a null pointer, so the callers can format the result
// unchecked.
const char* typeText(std::uint8_t type) {
    switch (type) {
        case 1:
            return "Forum";
        case 2:
            return "Mail";
        case 3:
            return "Newsgroup";
        default:
            return "";
    }
}

// What the columns show at their widest, beside the heading: every type, a folder number of
// the most digits the column shows, both flag values. The message count is a number column.
std::vector<std::vector<QString>> widestValues() {
    // One inner list for each column of kListFormat; those left empty, 0 and 3, add no sample
    // values.
    std::vector<std::vector<QString>> widest(6);
    for (std::uint8_t type = 1; type <= 3; ++type) widest[1].push_back(toDisplay(typeText(type)));
    widest[2] = {QStringLiteral("F0000")};  // @s5
    widest[4] = widest[5] = {QStringLiteral("Yes"), QStringLiteral("No")};
    return widest;
}

}  // namespace

ChangeForum::ChangeForum()
    : context_(this), sheet_(new QTabWidget(this)), view_(new BrowseView(this)) {
    setObjectName(kName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(themedIcon("server-database", QStyle::SP_DriveHDIcon));
    setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 180, 85)).size());
    // The sheet only carries the tabs; the one list lies over it and is re-sorted by them.
    sheet_->addTab(new QWidget(sheet_), toDisplay("By Database Name"));
    sheet_->addTab(new QWidget(sheet_), toDisplay("By Directory Name"));
    // Neither the sheet nor its tab bar takes the focus, so the keys keep going to the list, where
    // listKey handles them.
    sheet_->setFocusPolicy(Qt::NoFocus);
    sheet_->tabBar()->setFocusPolicy(Qt::NoFocus);
    // The list and the sheet are siblings that overlap, so the list has to be on top to be seen
    // and clicked.
    view_->raise();
    view_->list()->setToolTip(toDisplay("Right click to change import status"));
    view_->list()->setStatusTip(toDisplay("Browsing databases"));
    view_->engine()->setFill([this](BrowseRow& row) { fill(row); });
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    connect(view_, &BrowseView::activated, this, &ChangeForum::choose);
    connect(view_, &BrowseView::menuRequested, this, &ChangeForum::popup);
    // Connected after the tabs are added, because adding the first one already emits
    // currentChanged. orderBy also ignores the signal until the file is open.
    connect(sheet_, &QTabWidget::currentChanged, this, &ChangeForum::orderBy);
}

// Covers a window that goes without closeDown(); after a normal close the file is already released
// and this does nothing.
ChangeForum::~ChangeForum() {
    releaseFile();
}

// The order matters: the name is registered before the file is opened, so a second copy leaves
// without touching the file, and the list gets its font, columns and colours before the first rows
// are read.
void ChangeForum::open() {
    GlobalRequest = 0;
    GlobalResponse = 0;
    // Each name runs once: a second copy goes without a trace.
    registered_ = TmCreate(&context_, kName, kNotToolsGroup) != 0;
    if (!registered_) {
        restoreCursor();
        // This copy was never shown and gets no close, so WA_DeleteOnClose would not remove it.
        deleteLater();
        return;
    }
    OP_CLOSE(kOpen, 2);
    filesOpen_ = Forums.isOpen();
    if (!filesOpen_) {  // the file layer has told, and ended the program
        restoreCursor();
        deleteLater();
        return;
    }

    // Widths in dialog units are taken in the list's font, so the font comes first.
    view_->setFont(KonfigFont(33));
    view_->setListFormat(kListFormat, widestValues());
    RestoreColumnWidths(view_, kColumnList, kStoredColumns);
    setWindowTitle(toDisplay(" Database Selection [" + std::to_string(Forums.records()) + "]"));

    tabColour_ = KonfigColour(22);
    keepColour_ = KonfigColour(24);
    deleteColour_ = KonfigColour(25);
    tab_ = kByName;
    sheet_->tabBar()->setTabTextColor(kByName, tabColour_);
    // Matches tab_, set just above; locate() relies on tab_ and the engine's key always changing
    // together.
    view_->engine()->setFile(&Forums, FOR.AlphaKey);

    QWidget* carrier = openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(carrier)) {
        // Reads the list again when this window becomes the active one in the MDI area. The test
        // of closed_ keeps the engine off the file once closeDown() has released it.
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* s) {
            if (s != nullptr && s == placeCarrier(this) && !closed_) view_->engine()->refresh();
        });
    }
    layOut();
    view_->engine()->rebuildFromTop();
    view_->setFocus();
    restoreCursor();
}

// The flag makes this safe to repeat: closeDown() and the destructor both call it, but the file is
// closed once for the one time open() opened it.
void ChangeForum::releaseFile() {
    if (!filesOpen_) return;
    filesOpen_ = false;
    OP_CLOSE(kClose, 2);
}

// Works only on rows that went through fill(); std::any_cast throws when the row holds no RowData.
// The reference points into the row, so callers copy what they need before the page can be read
// again.
const ChangeForum::RowData& ChangeForum::dataOf(const BrowseRow& row) {
    return std::any_cast<const RowData&>(row.data);
}

// Takes its values from the FOR buffer, so the engine must have the row's record loaded there when
// it calls this.
void ChangeForum::fill(BrowseRow& row) const {
    RowData d;
    d.id = FOR.ID;
    d.dirNumber = FOR.DIRNUMBER;
    d.noImport = FOR.NOIMPORT;
    // FOR.DUMMY carries the hold status: 0 normal, 1 keep, 2 delete.
    d.hold = FOR.DUMMY;
    d.name = FOR.DESCRIPTION.str();
    const std::vector<ListColumn>& c = view_->engine()->columns();
    // Without all six columns the indexes below would run past the end. The row still gets its
    // data, which dataOf() needs.
    if (c.size() < 6) {
        row.data = std::move(d);
        return;
    }
    // Both flags are stored the other way round from what the columns show: COUNTFLAG 0 reads
    // "Yes" under Counted, and NOIMPORT 0 reads "Yes" under Import.
    row.cells = {
        {formatCell(c[0], d.name)},
        {formatCell(c[1], typeText(FOR.TYPE))},
        {formatCell(c[2], "F" + std::to_string(d.dirNumber))},
        {formatCell(c[3], static_cast<std::int64_t>(FOR.MSGCOUNT.get()))},
        {formatCell(c[4], FOR.COUNTFLAG == 0 ? "Yes" : "No")},
        {formatCell(c[5], d.noImport == 0 ? "Yes" : "No")},
    };
    paintHold(row, d.hold);
    row.data = std::move(d);
}

// A database to be kept or deleted stands out in its text and in its selection bar.
void ChangeForum::paintHold(BrowseRow& row, std::uint8_t hold) const {
    // Status 0 yields an invalid QColor, which stands for no colour of its own. Every cell is
    // assigned, so going back from delete to normal also wipes the old colour.
    const QColor colour = hold == 2 ? deleteColour_ : hold == 1 ? keepColour_ : QColor();
    for (BrowseCell& cell : row.cells) {
        cell.foreground = colour;
        cell.background = QColor();
        cell.selectedForeground = QColor();
        cell.selectedBackground = colour;
    }
}

// Returns true for a key it has used up. What is neither a command nor a locator key is left to
// the list.
bool ChangeForum::listKey(QKeyEvent* e) {
    const int current = view_->engine()->currentRow();
    // The keypad flag is masked out so that Delete on the keypad works like the other one.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Escape) {
        placeCarrier(this)->close();
        return true;
    }
    if (mods == Qt::NoModifier && e->key() == Qt::Key_Delete) {
        setHold(current, 2);
        return true;
    }
    if (mods == Qt::ControlModifier) {
        switch (e->key()) {
            case Qt::Key_D:
                setHold(current, 2);
                return true;
            case Qt::Key_K:
                setHold(current, 1);
                return true;
            case Qt::Key_N:
                setHold(current, 0);
                return true;
            default:
                break;
        }
    }
    // Remaining keys feed the incremental search: the code is stored first because IncrementStep
    // gets only the text to fill in, and the list moves only when it returns 1.
    const int code = locatorKeyCode(e);
    if (code == 0) return false;
    setLastKeyCode(code);
    std::string text;
    if (IncrementStep(text) != 1) return false;
    locate(text);
    return true;
}

// Puts the search value into the FOR field that the current order sorts by, then has the engine
// build the page around the buffer. By name that is the description, by directory the folder
// number taken from the text.
void ChangeForum::locate(const std::string& text) {
    if (tab_ == kByName)
        FOR.DESCRIPTION = text;
    else
        FOR.DIRNUMBER = DirNumberOf(text);
    view_->engine()->rebuildAroundBuffer();
}

void ChangeForum::orderBy(int tab) {
    if (tab == tab_ || !filesOpen_) return;
    // An invalid colour gives the tab that is left its default text colour again.
    sheet_->tabBar()->setTabTextColor(tab_, QColor());
    sheet_->tabBar()->setTabTextColor(tab, tabColour_);
    tab_ = tab;
    view_->engine()->setFile(&Forums, tab == kByDirectory ? FOR.DirKey : FOR.AlphaKey);
    view_->engine()->rebuildFromTop();
    view_->setFocus();
}

void ChangeForum::choose(int row) {
    if (row < 0 || closingDown_) return;
    // The buffer may hold another row's record, so the chosen one is read back by its position
    // before it becomes current.
    if (!Forums.getPosition(view_->engine()->row(row).position)) {
        halt(Forums.errorText());
        return;
    }
    // No test of the folder here: the user's choice stands.
    MakeForumCurrent();
    // The description record lives in the database's folder; opening it in a folder that has
    // gone would end the program.
    std::error_code ec;
    // The error_code overload returns false for a missing or unreadable folder instead of
    // throwing.
    if (std::filesystem::is_directory(std::filesystem::path(Mem.FileDir.str()) / Mem.Dirnamn.str(),
                                      ec))
        UpdREF(kReport);
    // Set before the close, since closeDown() turns it into GlobalResponse.
    chosen_ = true;
    placeCarrier(this)->close();
}

// Fetches and holds the record by its id, changes the status and writes it. If holding or writing
// fails, the row stays as it was; on success only this row is repainted, with no new read of the
// page.
void ChangeForum::setHold(int row, std::uint8_t hold) {
    if (row < 0 || closingDown_) return;
    RowData d = dataOf(view_->engine()->row(row));
    FOR.ID = d.id;
    if (HoldRec(Forums, FOR.ForumKey, 1, 5) != 1) return;
    FOR.DUMMY = hold;
    if (UppDat(Forums, kOpChange, kReport) != 1) return;
    d.hold = hold;
    view_->engine()->updateRow(row, [&](BrowseRow& r) {
        paintHold(r, hold);
        r.data = d;
    });
}

void ChangeForum::setImport(int row, std::uint8_t noImport) {
    if (row < 0 || closingDown_) return;
    const BrowseRow& r = view_->engine()->row(row);
    // Each entry only turns the flag the other way.
    if ((dataOf(r).noImport != 0) == (noImport != 0)) return;
    // Here the record is held by the row's file position rather than by key, as setHold does.
    if (HoldRec(Forums, -1, 0, 5, r.position) != 1) return;
    FOR.NOIMPORT = noImport;
    UppDat(Forums, kOpChange, kReport);
    view_->engine()->refresh();
}

void ChangeForum::rename(int row) {
    if (row < 0 || closingDown_) return;
    // The id is copied because the row may be replaced while the rename runs.
    const std::uint32_t id = dataOf(view_->engine()->row(row)).id;
    if (NEWDBNAME(id) == 1) view_->engine()->refresh();
}

void ChangeForum::popup(int row, const QPoint& globalPos) {
    if (row < 0 || closingDown_) return;
    BrowseEngine* engine = view_->engine();
    engine->setCurrentRow(row);
    // A copy, not a reference, because the page can be read again while the menu is open.
    const RowData d = dataOf(engine->row(row));
    // Only a name that the list rebuild made up may be changed here.
    const bool madeUp = d.name == "Unknown:F" + std::to_string(d.dirNumber);
    QMenu menu(this);
    menu.setObjectName("ChangeForumPopup");
    std::vector<std::pair<QAction*, int>> actions;
    // The rename entry appears only for a made-up name: with folder number 12 the description must
    // be exactly "Unknown:F12". Then all 8 entries are used, otherwise the first 6.
    const int count = madeUp ? static_cast<int>(std::size(kPopup)) : kPopupWithoutRename;
    for (int i = 0; i < count; ++i) {
        if (kPopup[i].text == nullptr)
            menu.addSeparator();
        else
            actions.emplace_back(menu.addAction(toDisplay(kPopup[i].text)), kPopup[i].entry);
    }
    // The menu runs its own event loop, in which the window may be closed or deleted. The pointer
    // turns null on deletion, and closingDown_ shows a close that is still under way.
    QPointer<ChangeForum> self(this);
    QAction* picked = menu.exec(globalPos);
    if (self.isNull() || picked == nullptr || closingDown_) return;
    // The page may have been read again meanwhile: the row goes by its database.
    int at = -1;
    // If the database is no longer on the page, "at" stays -1, which setHold, setImport and rename
    // all ignore.
    for (int r = 0; r < engine->rows(); ++r)
        if (dataOf(engine->row(r)).id == d.id) at = r;
    for (const auto& [action, entry] : actions) {
        if (action != picked) continue;
        switch (entry) {
            case kNormal:
                setHold(at, 0);
                break;
            case kKeep:
                setHold(at, 1);
                break;
            case kDelete:
                setHold(at, 2);
                break;
            case kAllowImport:
                setImport(at, 0);
                break;
            case kDisallowImport:
                setImport(at, 1);
                break;
            case kRename:
                rename(at);
                break;
            default:
                break;
        }
    }
}

void ChangeForum::layOut() {
    // The sheet 4 units narrower and 6 lower than the window, the list 10 narrower and 26
    // lower, below the tabs.
    const int w = width(), h = height();
    sheet_->setGeometry(horizontalUnits(2), verticalUnits(2), w - horizontalUnits(4),
                        h - verticalUnits(6));
    const int tabsEnd = sheet_->y() + sheet_->tabBar()->sizeHint().height();
    // Normally the list starts 20 units down, but a tab bar made taller by its font pushes it
    // lower, so the tabs stay visible.
    const int top = std::max(verticalUnits(20), tabsEnd + verticalUnits(3));
    view_->setGeometry(horizontalUnits(5), top, w - horizontalUnits(10),
                       std::max(0, h - verticalUnits(6) - top));
}

void ChangeForum::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layOut();
}

bool ChangeForum::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    // Back in front: others may have changed the list meanwhile.
    if (e->type() == QEvent::WindowActivate && filesOpen_ && !closed_) view_->engine()->refresh();
    return QWidget::event(e);
}

// Runs up to three ways: the first close is refused and starts the close-down, further ones are
// refused while that is pending, and the one made by closeDown() is accepted because closed_ is
// set.
void ChangeForum::closeEvent(QCloseEvent* e) {
    if (closed_) {
        e->accept();
        return;
    }
    // The frame hears of it first; the window goes on the close-down that follows.
    e->ignore();
    if (closingDown_) return;
    closingDown_ = true;
    post(kFrameThread, kClosedEvent);
    // Queued so that closeDown() runs after this handler has returned, as it closes the window
    // again itself. With the window as context, Qt drops the call if the window is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this] { closeDown(); }, Qt::QueuedConnection);
}

void ChangeForum::closeDown() {
    // Place and widths are saved while the window and its list still have them.
    SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
    SaveColumnWidths(view_, kColumnList, kStoredColumns);
    if (registered_) TmDestroy(kName);
    registered_ = false;
    releaseFile();
    // Must come before the close below, or closeEvent would refuse it again.
    closed_ = true;
    // Copied to a local so that no member is read after the close, which may delete the window.
    const bool chosen = chosen_;
    placeCarrier(this)->close();
    GlobalResponse = chosen ? 1 : 2;
}

// No pointer is kept: the window deletes itself on its final close, or from open() when it cannot
// start.
void StartChangeForum() {
    auto* window = new ChangeForum();
    window->open();
}

}  // namespace qv
