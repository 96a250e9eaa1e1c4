// The parts both message browses share (see browsebase.h).
#include "browse/browsebase.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>

#include "browse/holdpopups.h"
#include "browse/lookups.h"
#include "browse/textpane.h"
#include "core/activeforum.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/settings.h"
#include "core/topics.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/datetime.h"
#include "runtime/keycodes.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/readbatch.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr int kCloseEvent = 1280;    // to itself: close when no find window runs
constexpr int kRefocusEvent = 1024;  // to itself: the window has the focus again
constexpr int kFilterRowEvent = 9;   // to itself: limit to the current row's person
constexpr int kPreviousLimit = 1362;
constexpr int kNextLimit = 1363;
constexpr int kCopyPrintMenu = 1349;
constexpr int kSplitterMoved = 1347;
// The least heights, in vertical dialog units, that buildControls leaves the list and the message
// text when the splitter is dragged.
constexpr int kMinListUnits = 33, kMinTextUnits = 30;

// Turns vertical dialog units into pixels by converting a rectangle that has a height alone.
// openCommon and saveLayout both go through it, so a stored split keeps its meaning in units, not
// pixels.
int verticalUnits(int n) {
    return dialogUnitsToPixels(QRect(0, 0, 0, n)).height();
}

// Where a browse stood when the frame closed it to work on its database alone (indexing, a
// purge): the frame opens it again afterwards, and it comes back on that message. It outlives
// the window; it names the database by its folder as well as its number, as an installation
// of another folder may number its databases alike.
struct ReturnPlace {
    // An `id` of 0 means that no place is waiting; openCommon takes `browse` and `database` into
    // account only when it is set.
    std::string browse, database;
    std::uint32_t id = 0;
};
// One place for the whole process, shared by both browses: a later close request replaces it, and
// the next browse to open empties it.
ReturnPlace& returnPlace() {
    static ReturnPlace place;
    return place;
}
// Built the same way when the place is stored and when it is compared, so the two strings match
// only if number, folder and name all agree.
std::string databaseKey() {
    return std::to_string(Mem.ForumNumber) + " " + Mem.FileDir.str() + " " + Mem.Dirnamn.str();
}

}  // namespace

// Works on the person record in the PER buffer, so the caller must have loaded it. LASTNAME
// "Smith", FIRSTNAME "Ann" and ADDRESS "ann@x" give "Smith,Ann ann@x"; without a last name the
// address stands alone, even if there is a first name.
std::string PersonDisplayName() {
    const std::string last = PER.LASTNAME.str(), first = PER.FIRSTNAME.str();
    const std::string address = PER.ADDRESS.str();
    if (last.empty()) return address;
    if (first.empty()) return last + " " + address;
    return last + "," + first + " " + address;
}

// The list may show two-digit years, which the picture reads as 19yy: a message is never
// dated in the future.
std::int32_t TypedDate(const std::string& text, const std::string& picture) {
    const std::int32_t date = parseDate(text, picture);
    // More than two digits in a row mean the year was written in full, as in "12.05.1905", and the
    // date is then taken as it stands. In "12.05.05" no run is longer than two, so the century is
    // still open.
    bool longNumber = false;
    int digits = 0;
    for (char ch : text) {
        digits = ch >= '0' && ch <= '9' ? digits + 1 : 0;
        if (digits > 2) longNumber = true;
    }
    // A result of 0 or less is no date and goes back unchanged, so the caller can still tell that
    // the text did not parse.
    if (date <= 0 || longNumber || dateYear(date) >= 2000) return date;
    // A two-digit 05 read as 1905 becomes 2005, as that day has passed; a 99 read as 1999 would
    // become 2099, which lies after today, so 1999 stays.
    const std::int32_t later = makeDate(dateMonth(date), dateDay(date), dateYear(date) + 100);
    return later > 0 && later <= today() ? later : date;
}

// ---------------------------------------------------------------------------------------------
// Building

BrowseWindow::BrowseWindow(const Design& design, const char* icon, bool messageBrowse,
                           std::function<bool(ToolWindow)> startTool)
    : design_(design),
      context_(this),
      sheet_(new QTabWidget(this)),
      splitter_(new QSplitter(Qt::Vertical, this)),
      view_(new BrowseView(splitter_)),
      pane_(new MsgTextPane(this)),
      limitTitle_(new QLabel(this)),
      bookmark_(new QToolButton(this)),
      tools_(messageBrowse, std::move(startTool)) {
    setObjectName(design.name);
    // An accepted close deletes the window, which is why closeEvent refuses the close until
    // closeLoop has released everything.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(themedIcon(icon, QStyle::SP_FileDialogContentsView));
    // listKey sees the list's keys first; its result tells the view whether the key was used.
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    pane_->setFocusTarget(view_->list());
    connect(view_->engine(), &BrowseEngine::pageChanged, this, &BrowseWindow::pageChanged);
    connect(view_, &BrowseView::menuRequested, this, [this](int row, const QPoint&) {
        // A negative row means the menu was asked for beside the rows, where there is no message
        // to act on.
        if (row < 0) return;
        // holdStatus is given no row, so the row under the pointer has to be the current one
        // before it is called.
        view_->engine()->setCurrentRow(row);
        holdStatus(0);
    });
    connect(sheet_, &QTabWidget::currentChanged, this, [this](int tab) {
        // `switching_` marks tab changes made by the code itself, and `opened_` is still false
        // while the tabs are being added; neither may start a switch. Tabs count from 0 and views
        // from 1, hence the + 1.
        if (!switching_ && opened_) switchView(tab + 1);
    });
    connect(splitter_, &QSplitter::splitterMoved, this,
            [this] { post(context_.id(), kSplitterMoved); });
    context_.onUserEvent = [this](int event) { onUserEvent(event); };
    // The way the frame closes the browse. An ordinary close by the user goes straight to
    // closeEvent and leaves no place to come back to.
    context_.onCloseRequest = [this] {
        // Once closing has begun the place is not stored again; before the browse has opened there
        // is no message to store.
        if (opened_ && !closed_ && !closing_)
            returnPlace() = {design_.name, databaseKey(), currentIdField()};
        if (QWidget* carrier = placeCarrier(this)) carrier->close();
    };
}

// The browse's own parts are gone by now: nothing may reach them while the children go.
BrowseWindow::~BrowseWindow() {
    // The children are deleted by the QWidget destructor, after this one; a handler that still
    // runs finds these flags set and returns early.
    closed_ = true;
    opened_ = false;
    disconnect(sheet_, nullptr, this, nullptr);
    disconnect(view_->engine(), nullptr, this, nullptr);
    context_.onUserEvent = nullptr;
    view_->onKey = nullptr;
}

// Builds the widgets for the views of the design. It has to run before openCommon, which sets
// fonts on the entries and selects a tab. `abovePane` may be null; otherwise it is placed over the
// text, in the lower half of the splitter.
void BrowseWindow::buildControls(QWidget* abovePane) {
    // The tab pages stay empty: one list below serves every view, and the sheet is cut down to the
    // height of its tab bar.
    for (int v = 0; v < design_.views; ++v) {
        sheet_->addTab(new QWidget(sheet_), toDisplay(design_.tabs[v]));
        sheet_->setTabToolTip(v, toDisplay(design_.tabTips[v]));
    }
    sheet_->setDocumentMode(true);
    // Without focus on the tabs a click on one leaves the keyboard with the list.
    sheet_->setFocusPolicy(Qt::NoFocus);
    sheet_->tabBar()->setFocusPolicy(Qt::NoFocus);
    sheet_->setMaximumHeight(sheet_->tabBar()->sizeHint().height());
    // The search result's tab shows only once a professional search has a result.
    sheet_->setTabVisible(design_.views - 1, false);
    sheet_->setTabEnabled(design_.views - 1, false);

    splitter_->addWidget(view_);
    if (abovePane != nullptr) {
        auto* lower = new QWidget(splitter_);
        auto* column = new QVBoxLayout(lower);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(abovePane);
        // The text box alone takes the stretch, so `abovePane` keeps its own height when the lower
        // half grows.
        column->addWidget(pane_->textBox(), 1);
        splitter_->addWidget(lower);
    } else {
        splitter_->addWidget(pane_->textBox());
    }
    // Together with the minimum heights below, this keeps the user from dragging the list or the
    // text out of sight.
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    view_->setMinimumHeight(verticalUnits(kMinListUnits));
    pane_->textBox()->setMinimumHeight(verticalUnits(kMinTextUnits));
    // The text box and the step bar are laid out here one by one, so the pane widget that made
    // them must not show up itself.
    pane_->hide();

    // One page for each view, in tab order, with an empty page for a view that has no entry; page
    // and tab indexes therefore stay equal, which the connection below relies on.
    auto* limits = new QStackedWidget(this);
    limits->setObjectName("Limits");
    for (int v = 1; v <= design_.views; ++v) {
        auto* page = new QWidget(limits);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        const EntryDef& d = design_.entries[v - 1];
        // A length of 0 means the view has no entry. Its slot in `entry_` is then null, so code
        // that goes through the slots has to test them.
        if (d.length > 0) {
            auto* e = new QLineEdit(page);
            e->setObjectName(QString("Entry%1").arg(v));
            e->setMaxLength(d.length);
            e->setToolTip(toDisplay(d.tip));
            // The width follows the entry's length up to 25 characters, plus two to spare: a
            // length of 10 gives the width of 12 letters, a length of 40 that of 27. The upper
            // limit is half as wide again.
            const int chars = std::min(d.length, 25);
            const int wide = e->fontMetrics().horizontalAdvance(QString(chars + 2, QChar('n')));
            e->setMinimumWidth(wide);
            e->setMaximumWidth(wide * 3 / 2);
            row->addWidget(e);
            entry_[static_cast<std::size_t>(v - 1)] = e;
            connect(e, &QLineEdit::returnPressed, this, [this, v] { acceptEntry(v); });
            // An empty tip means there is no lookup button. The tip is read without a null test,
            // so a design must give "" and not a null pointer.
            if (*d.buttonTip != '\0') {
                auto* b = new QToolButton(page);
                b->setObjectName(QString("Lookup%1").arg(v));
                b->setIcon(themedIcon("edit-find", QStyle::SP_FileDialogContentsView));
                b->setToolTip(toDisplay(d.buttonTip));
                connect(b, &QToolButton::clicked, this, [this, v] { acceptEntry(v, true); });
                row->addWidget(b);
                lookup_[static_cast<std::size_t>(v - 1)] = b;
            }
        }
        row->addStretch();
        limits->addWidget(page);
    }
    // Unlike the handler in the constructor this one ignores `switching_`, so the entry follows
    // the tab also when showTab changes it.
    connect(sheet_, &QTabWidget::currentChanged, limits, &QStackedWidget::setCurrentIndex);

    bookmark_->setObjectName("SetBookMark");
    bookmark_->setIcon(themedIcon("bookmark-new", QStyle::SP_DialogNoButton));
    bookmark_->setToolTip(toDisplay("Set BookMark"));
    connect(bookmark_, &QToolButton::clicked, this, &BrowseWindow::toggleBookmark);
    pane_->previousHitButton()->setToolTip(toDisplay("Locate previous search hit instance"));
    pane_->nextHitButton()->setToolTip(toDisplay("Locate next search hit instance"));
    pane_->previousPageButton()->setToolTip(toDisplay("Previous page"));
    pane_->nextPageButton()->setToolTip(toDisplay("Next page"));
    limitTitle_->setObjectName("LimitTitle");

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(limits, 1);
    bottom->addWidget(bookmark_);
    bottom->addWidget(pane_->stepBar());
    bottom->addWidget(limitTitle_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(sheet_);
    layout->addWidget(splitter_, 1);
    layout->addLayout(bottom);
}

// Views count from 1. The result is null for a view out of range and for one without an entry.
QLineEdit* BrowseWindow::limitEntry(int view) const {
    return view >= 1 && view <= design_.views ? entry_[static_cast<std::size_t>(view - 1)]
                                              : nullptr;
}

QToolButton* BrowseWindow::lookupButton(int view) const {
    return view >= 1 && view <= design_.views ? lookup_[static_cast<std::size_t>(view - 1)]
                                              : nullptr;
}

BrowseEngine& BrowseWindow::listEngine() const {
    return *view_->engine();
}

// On false the window has already been handed to deleteLater, so the caller must give up opening
// it. The object lives on until control is back in the event loop, which lets the caller return
// normally.
bool BrowseWindow::registerWindow() {
    registered_ = TmCreate(&context_, design_.name, kNotToolsGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return false;
    }
    tools_.setSelf(context_.id());
    return true;
}

// The second half of opening, after buildControls and registerWindow: the look, the stored place,
// the first view and then the first page. The order matters, as later steps use what earlier ones
// have set.
void BrowseWindow::openCommon(const char* listFormat) {
    // Read before the first recolouring, because recolourTabs gives this colour back to the tab
    // that loses the highlight.
    firstTabColour_ = sheet_->tabBar()->tabTextColor(0);
    highlight_ = KonfigColour(22);
    keepColour_ = KonfigColour(24);
    deleteColour_ = KonfigColour(25);
    view_->setFont(KonfigFont(33));
    pane_->textBox()->setFont(KonfigFont(34));
    const QFont entryFont = KonfigFont(35);
    for (QLineEdit* e : entry_)
        if (e != nullptr) e->setFont(entryFont);
    pane_->hitCountLabel()->hide();
    // The format comes first, since it sets up the columns whose stored widths are restored next.
    view_->setListFormat(listFormat);
    RestoreColumnWidths(view_, design_.columnList, design_.columns);

    QWidget* carrier = openChildWindow(this);
    // saveLayout picks the slot by the same test; the two must stay alike or a place would be
    // saved in one slot and read from another.
    const int slot = Mem.ScrRes == 0 ? design_.smallScreenSlot : design_.placeSlot;
    RestoreWindowPlace(this, PlaceStore::First, slot);
    // The split is held as five 16-bit numbers in a string. The list's height is the first, at
    // byte 0, and the text's is the third, at byte 4, as saveLayout lays them out.
    std::string split;
    ListCol(3, nullptr, design_.splitList, 5, split);
    std::int16_t listUnits = 0, textUnits = 0;
    std::memcpy(&listUnits, split.data(), 2);
    std::memcpy(&textUnits, split.data() + 4, 2);
    // Without two positive heights the splitter keeps the division its stretch factors give.
    if (listUnits > 0 && textUnits > 0)
        splitter_->setSizes({verticalUnits(listUnits), verticalUnits(textUnits)});
    if (auto* sub = qobject_cast<QMdiSubWindow*>(carrier)) {
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* s) {
            // Qt also sends this signal with a null pointer when no subwindow is active, and for
            // the other subwindows of the area. The refresh is posted, so it runs after the
            // activation has ended.
            if (s != nullptr && s == placeCarrier(this) && opened_ && !closed_)
                post(context_.id(), kRefocusEvent);
        });
    }

    FOR.ID = Mem.ForumNumber;
    // A database without a record counts as status 0. Status 2 marks it for deletion and brings up
    // the question at the end of this method.
    CurrentDbStatus = Forums.get(FOR.ForumKey) ? static_cast<std::uint8_t>(FOR.DUMMY) : 0;
    switching_ = true;
    shownTab_ = viewCode() - 1;
    sheet_->setCurrentIndex(shownTab_);
    switching_ = false;
    recolourTabs();
    showLimitTitle();
    prepareView();
    refreshTitle();
    // From here on pageChanged acts. Had it been set earlier, the page would have loaded texts
    // while the view was still being prepared.
    opened_ = true;
    ReturnPlace& back = returnPlace();
    const bool comesBack =
        back.id != 0 && back.browse == design_.name && back.database == databaseKey();
    if (comesBack)
        layer().showMessage(back.id);
    else
        layer().top();
    // Cleared whether it was used or not, so that an old place cannot pull a later opening away
    // from the top.
    back = {};
    afterRebuild();
    // Posted, so that the modal question appears when the browse is already open behind it.
    if (CurrentDbStatus == 2) post(context_.id(), kAskDeleteDatabase);
    view_->setFocus();
    restoreCursor();
}

// ---------------------------------------------------------------------------------------------
// The current message and the page

void BrowseWindow::pageChanged() {
    // Runs at each page change the engine reports, also during a rebuild. Changes before opening
    // and after closing are ignored.
    if (!opened_ || closed_) return;
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty()) {
        if (loaded_) {
            pane_->clear();
            loaded_ = false;
            loadedId_ = 0;
            currentChanged();
        }
        return;
    }
    const std::uint32_t id = rowId(engine->row(engine->currentRow()));
    // A move or refresh that leaves the same message current must not load its text again, as that
    // would drop the search marks. Code that needs a reload clears `loaded_` first or calls
    // loadText.
    if (loaded_ && id == loadedId_) return;
    // The id is set before the context is stored, so that the record names the new message.
    currentIdField() = id;
    storeContext();
    loadText();
}

// Loads the current row's text without comparing ids, unlike pageChanged, and so also renews the
// marks of a message already shown.
void BrowseWindow::loadText() {
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty()) {
        pane_->clear();
        loaded_ = false;
        currentChanged();
        return;
    }
    const std::uint32_t id = rowId(engine->row(engine->currentRow()));
    PaneHits hits;
    hits.keyWordView = viewCode() == keyWordView();
    hits.keyWord = keyWordEntry();
    // The search result is the last view of the design, the one whose tab buildControls hides.
    hits.searchView = viewCode() == design_.views;
    hits.phraseSearch = search_.state.PhraseSearch != 0;
    // The pane is given the addresses of the words and the phrase in `search_`, not copies of its
    // own.
    hits.words = &search_.words;
    hits.phrase = &search_.typed;
    const std::string subject = currentSubject();
    pane_->load(id, subject, hits);
    loadedId_ = id;
    loaded_ = true;
    currentChanged();
}

// After every rebuild of the page: the frame hears whether the list has rows; an empty
// key-word or topic view waits for its word or topic.
void BrowseWindow::afterRebuild() {
    // Rows may have changed since they were cached, so the cache goes before the page is read
    // again.
    forgetCache();
    BrowseEngine* engine = view_->engine();
    if (!engine->isEmpty()) {
        pageChanged();
        setFrameControls(true);
        post(kFrameThread, kBrowseRows);
        return;
    }
    pane_->clear();
    loaded_ = false;
    loadedId_ = 0;
    currentChanged();
    setFrameControls(false);
    post(kFrameThread, kBrowseEmpty);
    if (emptyWaitsForLimit()) askForLimit();
}

// The lookup's list is modal: it opens after the switch or rebuild that emptied the view has
// ended, and only when the view still waits (an entry accepted meanwhile may have filled it).
void BrowseWindow::askForLimit() {
    // The entry is used without a null test: emptyWaitsForLimit may be true only for views that
    // have one.
    entry_[static_cast<std::size_t>(viewCode() - 1)]->setFocus();
    // Several rebuilds can come before the queued call runs; the flag makes them share one lookup.
    if (limitAsked_) return;
    limitAsked_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the lookup starts, so that a view which is still empty afterwards can
            // ask again.
            limitAsked_ = false;
            if (opened_ && !closing_ && !closed_ && emptyWaitsForLimit())
                acceptEntry(viewCode(), true);
        },
        Qt::QueuedConnection);
}

// The record is written before the tools are told, so that they find the new context and not the
// previous one.
void BrowseWindow::storeContext() {
    storeContextRecord();
    tools_.contextStored();
}

void BrowseWindow::recolourTabs() {
    QTabBar* bar = sheet_->tabBar();
    // `shownTab_` still names the tab highlighted last, so it gets its normal colour back before
    // the new one is marked.
    bar->setTabTextColor(shownTab_, firstTabColour_);
    shownTab_ = viewCode() - 1;
    bar->setTabTextColor(shownTab_, highlight_.isValid() ? highlight_ : QColor(Qt::red));
}

void BrowseWindow::showLimitTitle(bool afterSwitch) {
    const char* const* titles = afterSwitch ? design_.switchTitles : design_.limitTitles;
    limitTitle_->setText(toDisplay(titles[viewCode() - 1]));
}

// Moves the tab without starting switchView, for callers that have already set the view or are
// about to rebuild the page themselves.
void BrowseWindow::showTab(int view) {
    switching_ = true;
    sheet_->setCurrentIndex(view - 1);
    switching_ = false;
}

// The frame's buttons 2000 to 2012; the limit steps (2000-2002) only in the stepping views.
void BrowseWindow::setFrameControls(bool enabled) {
    QWidget* frame = window();
    // window() returns the widget itself when it has no parent window; there are then no frame
    // buttons to set.
    if (frame == nullptr || frame == this) return;
    for (int control = kFirstControl; control <= kLastControl; ++control) {
        auto* a = frame->findChild<QAction*>(QString("Control%1").arg(control));
        if (a == nullptr) continue;
        const bool step = control <= kFirstControl + 2;
        a->setEnabled(enabled && (!step || isStepView(viewCode())));
    }
    setFilterTips();
}

void BrowseWindow::setFilterTips() {
    if (!isStepView(viewCode())) return;
    QWidget* frame = window();
    if (frame == nullptr || frame == this) return;
    // The tips are stored by stepping view, counted from the first: with `firstStepView` at 3,
    // view 4 uses row 1. The test above keeps the index from going negative.
    const int step = viewCode() - design_.firstStepView;
    const char* const* tips = design_.filterTips[step];
    // A design without status texts of its own shows the tooltips in the status line too.
    const char* const* status = design_.filterStatus ? design_.filterStatus[step] : tips;
    for (int i = 0; i < 3; ++i) {
        auto* a = frame->findChild<QAction*>(QString("Control%1").arg(kFirstControl + i));
        if (a == nullptr) continue;
        a->setToolTip(toDisplay(tips[i]));
        a->setStatusTip(toDisplay(status[i]));
    }
}

// ---------------------------------------------------------------------------------------------
// Views

void BrowseWindow::showEntries() {
    // clip takes off the blanks that pad the stored values, which would otherwise count toward the
    // entry's maximum length. Each linked view must have an entry, as the pointer is not tested.
    for (const EntryLink& e : entryLinks())
        entry_[static_cast<std::size_t>(e.view - 1)]->setText(
            toDisplay(std::string(clip(e.text()))));
}

void BrowseWindow::readEntries() {
    for (const EntryLink& e : entryLinks())
        e.set(fromDisplay(entry_[static_cast<std::size_t>(e.view - 1)]->text()));
}

// What one action of the user or one event reads of the folder, the page, the rows' persons,
// the text and the title's count, is one read batch (readbatch.h).
void BrowseWindow::switchView(int view) {
    // Changes the view and tries to stay on the same message. The limit is taken before the page
    // is prepared again, and the context is stored only when view, limit and tab agree.
    if (view < 1 || view > design_.views || closed_) return;
    ReadBatch reads;
    view_->setFocus();
    std::uint32_t current = currentIdField();
    // In a link view the message shown is not kept in currentIdField, so the layer is asked for
    // it. An id of 0 leaves the field as it was.
    if (layer().isLinkView()) current = layer().currentId();
    if (current != 0) currentIdField() = current;
    setViewCode(view);
    // Has to come before prepareView and showMessage, while the page still holds the row that the
    // user is leaving.
    takeLimitOfRow(view);
    showLimitTitle(true);
    setFilterTips();
    prepareView();
    layer().showMessage(currentIdField());
    showTab(view);
    recolourTabs();
    refreshTitle();
    storeContext();
    afterRebuild();
    // When the same message stays current, afterRebuild does not load its text again; a hit
    // waiting to be found needs that load.
    if (view_->engine()->isEmpty() || pane_->findHitWaiting()) loadText();
}

// For a changed limit: the new values are shown in the entries, and the list starts at its first
// message instead of looking for the present one.
void BrowseWindow::rebuildFromTop() {
    ReadBatch reads;
    showEntries();
    prepareView();
    refreshTitle();
    layer().top();
    afterRebuild();
    storeContext();
}

// Turns the typed word or topic into its id. `before` is the text accepted last, and `id` and
// `count` are results for the caller. On false the fields are empty and the browse already shows
// its first view, so the caller has nothing left to rebuild.
bool BrowseWindow::lookUpWordOrTopic(bool word, FixedString<40>& typed, FixedString<40>& before,
                                     std::uint32_t& id, std::uint32_t& count, bool forced) {
    // An id belongs to the text it was found for. A changed text, or a forced lookup, drops it so
    // that the search goes by the text; an unchanged text keeps it.
    if (forced || !(typed == before.view())) id = 0;
    std::string text(clip(typed.view()));
    const std::uint8_t list = forced ? 1 : 0;
    const std::uint8_t result =
        word ? WordListLup(id, text, 40, count, list) : Lkup1(id, 0, 2, text, list, count);
    if (result == 1 && id != 0) {
        typed = text;
        // Both fields now hold the accepted text, so the next call with the same text keeps the
        // id.
        before = typed.view();
        return true;
    }
    typed = "";
    id = 0;
    before = "";
    showEntries();
    fallBackToFirstView();
    return false;
}

// Leaves a view that has no valid limit for view 1, which is shown around the message that was
// current.
void BrowseWindow::fallBackToFirstView() {
    setViewCode(1);
    showTab(1);
    recolourTabs();
    showLimitTitle();
    prepareView();
    layer().showMessage(currentIdField());
    refreshTitle();
    afterRebuild();
    storeContext();
}

// ---------------------------------------------------------------------------------------------
// Bookmark, reposition

void BrowseWindow::toggleBookmark() {
    // The button works in turn: the first click sets the mark, the second goes back to it and
    // removes it.
    if (!bookmarkSet_) {
        setBookmark();
        return;
    }
    // View, limits and message come from the bookmark, so the entries, the tab and the page below
    // must be renewed after this call.
    restoreBookmark();
    bookmarkSet_ = false;
    bookmark_->setIcon(themedIcon("bookmark-new", QStyle::SP_DialogNoButton));
    bookmark_->setToolTip(toDisplay("Set BookMark"));
    showEntries();
    storeContext();
    showTab(viewCode());
    showLimitTitle();
    prepareView();
    layer().showMessage(currentIdField());
    recolourTabs();
    refreshTitle();
    afterRebuild();
    repositioned();
}

// The present place becomes the bookmark, whether or not one was set.
void BrowseWindow::setBookmark() {
    saveBookmark();
    bookmarkSet_ = true;
    bookmark_->setIcon(themedIcon("bookmarks", QStyle::SP_DialogYesButton));
    bookmark_->setToolTip(toDisplay("Reset to BookMark"));
}

// Shows message `id` in the view that is set at the time, with its hits marked. A caller that
// changes the view has to set the view code and the tab first.
void BrowseWindow::reposition(std::uint32_t id) {
    ReadBatch reads;
    // Set before the page is rebuilt, because the load that marks the hit happens during the
    // rebuild.
    pane_->setFindHitWaiting(true);
    // The text is loaded once, with the marks, by whichever comes first: the new page or the
    // rebuild after it; a second load would drop the marks.
    loaded_ = false;
    showLimitTitle();
    setFilterTips();
    prepareView();
    layer().showMessage(id);
    // The counterpart of the test in switchView: in a link view the field keeps the message from
    // which the links were followed.
    if (!layer().isLinkView()) currentIdField() = id;
    refreshTitle();
    afterRebuild();
    repositioned();
    view_->setFocus();
}

void BrowseWindow::askDeleteDatabase() {
    const unsigned answer = showMessage(
        "Do you really want to delete all messages in this database? If you do, the entire "
        "database directory will be removed.",
        " Database marked for deletion!", Icon::Information, kButtonOk | kButtonCancel, kButtonOk);
    // Any answer but OK leaves both the database and the browse as they are.
    if (answer != kButtonOk) return;
    post(kFrameThread, kDeleteDatabase);
    if (QWidget* carrier = placeCarrier(this)) carrier->close();
}

// Used while a find window steps through the messages, so that view and limit cannot change under
// it. The list and the text stay enabled.
void BrowseWindow::setControlsEnabled(bool enabled) {
    sheet_->setEnabled(enabled);
    for (QLineEdit* e : entry_)
        if (e != nullptr) e->setEnabled(enabled);
    for (QToolButton* b : lookup_)
        if (b != nullptr) b->setEnabled(enabled);
    bookmark_->setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Keys and events

bool BrowseWindow::listKey(QKeyEvent* e) {
    ReadBatch reads;
    // Arrows, Home, End and Del on the number pad carry an extra modifier; without it they compare
    // equal to the ordinary keys.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    // The menu key brings up the copy and print popup for the current row.
    if (key == Qt::Key_Menu) {
        post(context_.id(), kCopyPrintMenu);
        return true;
    }
    if (mods == Qt::NoModifier && key == Qt::Key_Delete) {
        holdStatus(3);
        return true;
    }
    if (mods == Qt::ShiftModifier && (key == Qt::Key_D || key == Qt::Key_K || key == Qt::Key_N)) {
        // Shift+D gives 3, the same as Del, Shift+K gives 2 and Shift+N gives 1. As this comes
        // before the locator, these three capitals never become part of a locator text.
        holdStatus(key == Qt::Key_D ? 3 : key == Qt::Key_K ? 2 : 1);
        return true;
    }
    if (mods == Qt::ControlModifier) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepLimit(key == Qt::Key_Down);
            return true;
        }
        if (key == Qt::Key_F) {
            post(context_.id(), kFilterRowEvent);
            return true;
        }
    }
    if (mods == Qt::NoModifier && (key == Qt::Key_Home || key == Qt::Key_End)) {
        // Home goes to the layer as 2005 and End as 2004, the same numbers the frame's buttons
        // send.
        layer().navigate(key == Qt::Key_Home ? 2005 : 2004);
        afterRebuild();
        return true;
    }
    if (!isLocatorView(viewCode())) return false;
    const int code = locatorKeyCode(e);
    if (code == 0 || (mods & ~Qt::ShiftModifier) != Qt::NoModifier) return false;
    // IncrementStep is handed the text alone, so the key has to be stored before the call.
    setLastKeyCode(code);
    std::string text = locator_;
    // Any result but 1 means the locator did not use the key, and the list gets it after all.
    if (IncrementStep(text) != 1) return false;
    // A key that leaves the text unchanged is still used up, but needs no new search.
    if (text != locator_) {
        locator_ = text;
        locate(text);
    }
    return true;
}

void BrowseWindow::onUserEvent(int event) {
    if (closed_) return;
    ReadBatch reads;
    // Frame buttons arrive as the base plus their number. Buttons 2000, 2001 and 2002 are turned
    // into the previous limit, the row filter and the next limit and go on to the switch below;
    // the others are moves for the layer and end here.
    if (event >= kControlEventBase) {
        const int control = event - kControlEventBase;
        if (control == kFirstControl)
            event = kPreviousLimit;
        else if (control == kFirstControl + 1)
            event = kFilterRowEvent;
        else if (control == kFirstControl + 2)
            event = kNextLimit;
        else {
            if (layer().navigate(control) && (control == 2004 || control == 2005)) afterRebuild();
            return;
        }
    }
    if (event >= 1332 && event <= 1344) {
        CopyPrintEvents(design_.copyPrintKind, currentIdField(), event);
        return;
    }
    // The tools and then the browse itself come before the shared cases, so a browse can handle
    // one of these events in its own way by returning true from ownEvent.
    if (tools_.handle(event) || ownEvent(event)) return;
    switch (event) {
        case kRestoreEvent:
            view_->setFocus();
            break;
        case kFindStepping:
            setControlsEnabled(false);
            break;
        case kFindSubjectHit:
        case kFindBodyHit:
            if (QWidget* carrier = placeCarrier(this)) carrier->raise();
            setControlsEnabled(true);
            reposition(ShowMsgId);
            break;
        case kFindEnded:
            setControlsEnabled(true);
            break;
        case kAskDeleteDatabase:
            askDeleteDatabase();
            break;
        case kBrowseToFront:
            context_.restoreWindow();
            view_->setFocus();
            break;
        case kBrowseReload:
            reload();
            break;
        case kCopyPrintMenu:
            view_->setFocus();
            CopyPrintPopup(currentIdField(), design_.copyPrintKind);
            break;
        case kSplitterMoved:
            view_->engine()->refresh();
            break;
        case kPreviousLimit:
        case kNextLimit:
            stepLimit(event == kNextLimit);
            break;
        case kStandardSearch:
            startFind();
            break;
        case kProfessionalSearch:
            professionalSearch();
            break;
        case kGoToContext: {
            // Going back to a set bookmark would store its context over the one to follow.
            setBookmark();
            // Replaces the view and its limits, so the present place must be in the bookmark by
            // now, and viewCode() below already gives the new view.
            fetchContextRecord();
            showTab(viewCode());
            recolourTabs();
            reposition(ShowMsgId);
            context_.restoreWindow();
            setControlsEnabled(true);
            break;
        }
        case kFilterRowEvent:
            filterRow();
            break;
        case kCloseEvent:
            closeLoop();
            break;
        case kRefocusEvent:
            // Other windows may have changed records while the focus was away; with the cache
            // kept, refresh could show the old values.
            forgetCache();
            view_->engine()->refresh();
            break;
        default:
            break;
    }
}

bool BrowseWindow::event(QEvent* e) {
    if (windowKeyEvent(this, e, helpTopic_)) return true;
    return QWidget::event(e);
}

// ---------------------------------------------------------------------------------------------
// Closing

void BrowseWindow::saveLayout() {
    // A window that was refused registration was never laid out, and its sizes must not replace
    // the stored ones.
    if (!registered_) return;
    const int slot = Mem.ScrRes == 0 ? design_.smallScreenSlot : design_.placeSlot;
    SaveWindowPlace(this, PlaceStore::First, slot);
    SaveColumnWidths(view_, design_.columnList, design_.columns);
    const QList<int> sizes = splitter_->sizes();
    if (sizes.size() == 2 && sizes[0] > 0 && sizes[1] > 0) {
        // Measures 100 units at once to lose less by rounding, and never divides by 0. If 100
        // units are 200 pixels, a list of 330 pixels is stored as 330 * 100 / 200 = 165 units.
        const int unit = std::max(1, verticalUnits(100));
        std::string split(10, '\0');
        // The first and third numbers are the ones openCommon reads back. Five numbers of two
        // bytes fill the string of ten exactly.
        const std::int16_t values[5] = {static_cast<std::int16_t>(sizes[0] * 100 / unit),
                                        static_cast<std::int16_t>(sizes[0] * 100 / unit),
                                        static_cast<std::int16_t>(sizes[1] * 100 / unit), 0, 0};
        std::memcpy(split.data(), values, sizeof values);
        ListCol(2, nullptr, design_.splitList, 5, split);
    }
}

// Closing takes two rounds. The first close is refused and posts kCloseEvent; closeLoop then does
// the work, sets `closed_` and closes the carrier, and this time the event is accepted.
void BrowseWindow::closeEvent(QCloseEvent* e) {
    if (closed_) {
        e->accept();
        return;
    }
    e->ignore();
    // Further attempts while the first is under way are refused too, without posting a second
    // event.
    if (closing_) return;
    closing_ = true;
    if (!design_.saveWhenClosed) saveLayout();
    post(context_.id(), kCloseEvent);
}

// The browse stays until no find window works on what it shows.
void BrowseWindow::closeLoop() {
    // Posting the event again instead of waiting here lets the find windows handle their own
    // closing in between; the test is repeated each time until the group is empty.
    if (TmQuery(kFindGroup)) {
        TmDestroyGroup(kFindGroup);
        post(context_.id(), kCloseEvent);
        return;
    }
    // Must come before `registered_` is cleared, or saveLayout would return without saving.
    if (design_.saveWhenClosed) saveLayout();
    // Set before the list is cleared and the carrier closed: pageChanged then ignores the empty
    // page, and closeEvent accepts.
    closed_ = true;
    if (registered_) TmDestroy(design_.name);
    registered_ = false;
    if (filesOpen_) closeFiles();
    filesOpen_ = false;
    view_->engine()->clear();
    setFrameControls(false);
    post(kFrameThread, kBrowseEmpty);
    if (QWidget* carrier = placeCarrier(this)) carrier->close();
}

}  // namespace qv
