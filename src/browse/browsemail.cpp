// The mail browse (see browsemail.h).
#include "browse/browsemail.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>
#include <limits>

#include "browse/findwindow.h"
#include "browse/holdpopups.h"
#include "browse/lookups.h"
#include "browse/textpane.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/konfigstyle.h"
#include "core/settings.h"
#include "core/topics.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "frame/activeforum.h"
#include "frame/commands.h"
#include "frame/mainmeny.h"
#include "runtime/browse.h"
#include "runtime/datetime.h"
#include "runtime/keycodes.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kHelpTopic = "~Browsing_Mail_Messages";
constexpr int kCloseEvent = 1280;    // to itself: close when no find window runs
constexpr int kRefocusEvent = 1024;  // to itself: the window has the focus again
constexpr int kFilterRowEvent = 9;   // to itself: limit to the current row's person
constexpr int kPreviousPerson = 1362;
constexpr int kNextPerson = 1363;
constexpr int kCopyPrintMenu = 1349;
constexpr int kSplitterMoved = 1347;
constexpr int kPlaceSlot = 22, kSmallScreenSlot = 23;  // WindowPos
constexpr int kColumnList = 10;                        // ListCol, five columns
constexpr int kSplitList = 2;                          // ListCol, through the buffer
constexpr int kMinListUnits = 33, kMinTextUnits = 30;
constexpr int kLocatorLength = 10;
constexpr std::size_t kPersonsKept = 4096;

constexpr const char* kListFormat =
    "40L(2)|M~Date~C(0)@d2@"
    "20L(2)|M~Time~C(0)@t1@"
    "115L(2)|M~Subject~C(0)@s50@"
    "180L(2)|M~Sender~C(0)@s95@"
    "180L(2)|M~Receiver~C(0)@s95@";

const char* const kTabTips[8] = {"Sort by mail date",     "Sort by mail subject",
                                 "Sort by mail partner",  "Sort by mail sender",
                                 "Sort by mail receiver", "Filter by key word string",
                                 "Filter by topic",       "Show search result set"};
const char* const kLimitTitles[8] = {
    "Find Date",    "", "Filter Partner", "Filter Sender", "Filter Receiver", "Filter KeyWord",
    "Filter Topic", " "};
struct EntryDef {
    int length;
    const char* tip;
    const char* buttonTip;
};
const EntryDef kEntries[8] = {
    {10, "", ""},
    {0, "", ""},
    {25, "Limit view to chosen mail partner", "Look up mail partner"},
    {25, "Limit view to chosen sender", "Look up sender"},
    {25, "Limit view to chosen receiver", "Look up receiver"},
    {40, "View mail messages containing this key word", "Look up keyword"},
    {40, "View mail messages associated with this topic", "Look up topic"},
    {0, "", ""},
};
// The frame's filter buttons' texts in the person views.
const char* const kFilterTips[3][3] = {
    {"Previous Mail Partner", "Filter Mail Partner", "Next Mail Partner"},
    {"Previous Sender", "Filter Sender", "Next Sender"},
    {"Previous Receiver", "Filter Receiver", "Next Receiver"},
};

int verticalUnits(int n) {
    return dialogUnitsToPixels(QRect(0, 0, 0, n)).height();
}

bool isPersonView(int view) {
    return view >= 3 && view <= 5;
}

bool isLinkView(int view) {
    return view >= 6 && view <= 8;
}

// The display name of the person in the Person buffer: the clipped address alone without a
// last name, the last name and the address without a first name, else last name, comma,
// first name and address.
std::string displayName() {
    const std::string last = PER.LASTNAME.str(), first = PER.FIRSTNAME.str();
    const std::string address = PER.ADDRESS.str();
    if (last.empty()) return address;
    if (first.empty()) return last + " " + address;
    return last + "," + first + " " + address;
}

// A date typed in the date entry. The list may show two-digit years, which the picture reads
// as 19yy: a mail is never dated in the future, so a two-digit year takes the latest century
// that does not put the day after today.
std::int32_t typedDate(const std::string& text, const std::string& picture) {
    const std::int32_t date = parseDate(text, picture);
    bool longNumber = false;
    int digits = 0;
    for (char ch : text) {
        digits = ch >= '0' && ch <= '9' ? digits + 1 : 0;
        if (digits > 2) longNumber = true;
    }
    if (date <= 0 || longNumber || dateYear(date) >= 2000) return date;
    const std::int32_t later = makeDate(dateMonth(date), dateDay(date), dateYear(date) + 100);
    return later > 0 && later <= today() ? later : date;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening

BrowseMail::BrowseMail()
    : context_(this),
      sheet_(new QTabWidget(this)),
      splitter_(new QSplitter(Qt::Vertical, this)),
      view_(new BrowseView(splitter_)),
      views_(*view_->engine()),
      pane_(new MsgTextPane(this)),
      limitTitle_(new QLabel(this)),
      bookmark_(new QToolButton(this)),
      tools_(false, [](ToolWindow) { return false; }) {
    setObjectName(kBrowseMailName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(themedIcon("mail-message", QStyle::SP_FileDialogContentsView));
    setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 350, 153)).size());
    buildControls();
    view_->engine()->setFill([this](BrowseRow& row) { fill(row); });
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    pane_->setFocusTarget(view_->list());
    connect(view_->engine(), &BrowseEngine::pageChanged, this, &BrowseMail::pageChanged);
    connect(view_, &BrowseView::menuRequested, this, [this](int row, const QPoint&) {
        if (row < 0) return;
        view_->engine()->setCurrentRow(row);
        holdStatus(0);
    });
    connect(sheet_, &QTabWidget::currentChanged, this, [this](int tab) {
        if (!switching_ && opened_) switchView(tab + 1);
    });
    connect(splitter_, &QSplitter::splitterMoved, this,
            [this] { post(context_.id(), kSplitterMoved); });
    context_.onUserEvent = [this](int event) { onUserEvent(event); };
    context_.onCloseRequest = [this] {
        if (QWidget* carrier = placeCarrier(this)) carrier->close();
    };
}

BrowseMail::~BrowseMail() {
    if (filesOpen_) {
        OP_CLOSE(kClose, 13, 4, 9, 1, 17, 2, 5);
        OP_CLOSE(kClose, 29, 28, 32);
    }
}

void BrowseMail::buildControls() {
    for (int v = 0; v < 8; ++v) {
        sheet_->addTab(new QWidget(sheet_), toDisplay(kMailViewTabs[v]));
        sheet_->setTabToolTip(v, toDisplay(kTabTips[v]));
    }
    sheet_->setDocumentMode(true);
    sheet_->setFocusPolicy(Qt::NoFocus);
    sheet_->tabBar()->setFocusPolicy(Qt::NoFocus);
    sheet_->setMaximumHeight(sheet_->tabBar()->sizeHint().height());
    // The search result's tab shows only once a professional search has a result.
    sheet_->setTabVisible(7, false);
    sheet_->setTabEnabled(7, false);

    splitter_->addWidget(view_);
    splitter_->addWidget(pane_->textBox());
    splitter_->setChildrenCollapsible(false);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    view_->setMinimumHeight(verticalUnits(kMinListUnits));
    pane_->textBox()->setMinimumHeight(verticalUnits(kMinTextUnits));
    pane_->hide();

    auto* limits = new QStackedWidget(this);
    limits->setObjectName("Limits");
    for (int v = 1; v <= 8; ++v) {
        auto* page = new QWidget(limits);
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        const EntryDef& d = kEntries[v - 1];
        if (d.length > 0) {
            auto* e = new QLineEdit(page);
            e->setObjectName(QString("Entry%1").arg(v));
            e->setMaxLength(d.length);
            e->setToolTip(toDisplay(d.tip));
            const int chars = std::min(d.length, 25);
            const int wide = e->fontMetrics().horizontalAdvance(QString(chars + 2, QChar('n')));
            e->setMinimumWidth(wide);
            e->setMaximumWidth(wide * 3 / 2);
            row->addWidget(e);
            entry_[static_cast<std::size_t>(v - 1)] = e;
            if (v == 1) {
                connect(e, &QLineEdit::returnPressed, this, [this] { acceptDate(); });
            } else {
                connect(e, &QLineEdit::returnPressed, this, [this, v] { acceptEntry(v); });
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
    connect(sheet_, &QTabWidget::currentChanged, limits, &QStackedWidget::setCurrentIndex);

    bookmark_->setObjectName("SetBookMark");
    bookmark_->setIcon(themedIcon("bookmark-new", QStyle::SP_DialogNoButton));
    bookmark_->setToolTip(toDisplay("Set BookMark"));
    connect(bookmark_, &QToolButton::clicked, this, &BrowseMail::toggleBookmark);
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

QLineEdit* BrowseMail::limitEntry(int view) const {
    return view >= 1 && view <= 8 ? entry_[static_cast<std::size_t>(view - 1)] : nullptr;
}

QToolButton* BrowseMail::lookupButton(int view) const {
    return view >= 1 && view <= 8 ? lookup_[static_cast<std::size_t>(view - 1)] : nullptr;
}

void BrowseMail::open() {
    registered_ = TmCreate(&context_, kBrowseMailName, kNotToolsGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    tools_.setSelf(context_.id());
    views_.context = MailBrowseContext{};
    // Every opening begins without a search result.
    OP_CLOSE(kCloseNow, 32);
    RemoveFile(FileNrPath(32));
    OP_CLOSE(kOpen, 13, 4, 9, 1, 17, 2, 5);
    OP_CLOSE(kOpen, 29, 28, 32);
    filesOpen_ = true;
    if (!Mail.isOpen() || !Person.isOpen() || !Forums.isOpen()) {  // told, the program ends
        restoreCursor();
        deleteLater();
        return;
    }

    std::string name, picture;
    SetDate(name, picture);
    datePicture_ = clip(picture).empty() ? "@D2" : std::string(clip(picture));
    SetTime(name, picture);
    timePicture_ = clip(picture).empty() ? "@T1" : std::string(clip(picture));
    entry_[0]->setPlaceholderText(toDisplay(formatDate(today(), datePicture_)));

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
    view_->setListFormat(kListFormat);
    RestoreColumnWidths(view_, kColumnList, 5);

    QWidget* carrier = openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::First, Mem.ScrRes == 0 ? kSmallScreenSlot : kPlaceSlot);
    std::string split;
    ListCol(3, nullptr, kSplitList, 5, split);
    std::int16_t listUnits = 0, textUnits = 0;
    std::memcpy(&listUnits, split.data(), 2);
    std::memcpy(&textUnits, split.data() + 4, 2);
    if (listUnits > 0 && textUnits > 0)
        splitter_->setSizes({verticalUnits(listUnits), verticalUnits(textUnits)});
    if (auto* sub = qobject_cast<QMdiSubWindow*>(carrier)) {
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* s) {
            if (s != nullptr && s == placeCarrier(this) && opened_ && !closed_)
                post(context_.id(), kRefocusEvent);
        });
    }

    views_.context.ViewCode = static_cast<std::uint8_t>(DefaultMailView());
    if (views_.context.ViewCode == 8) views_.context.ViewCode = 1;  // no search result yet
    entries_.mailCount = static_cast<std::uint32_t>(std::max<std::int64_t>(Mail.records(), 0));
    FOR.ID = Mem.ForumNumber;
    CurrentDbStatus = Forums.get(FOR.ForumKey) ? static_cast<std::uint8_t>(FOR.DUMMY) : 0;

    switching_ = true;
    shownTab_ = views_.context.ViewCode - 1;
    sheet_->setCurrentIndex(shownTab_);
    switching_ = false;
    recolourTabs();
    showLimitTitle();
    views_.prepare();
    refreshTitle();
    opened_ = true;
    views_.top();
    afterRebuild();
    if (CurrentDbStatus == 2) post(context_.id(), kAskDeleteDatabase);
    view_->setFocus();
    restoreCursor();
}

// ---------------------------------------------------------------------------------------------
// Rows

const BrowseMail::RowData& BrowseMail::dataOf(const BrowseRow& row) {
    return std::any_cast<const RowData&>(row.data);
}

void BrowseMail::fill(BrowseRow& row) const {
    RowData d;
    d.recipType = MAI.RECIPTYPE.str();
    d.mailId = MAI.MAILID;
    d.senderId = MAI.FROMID;
    d.receiverId = MAI.TOID;
    d.partnerId = MAI.PAIRID;
    d.mailHold = MAI.DUMMY;
    d.ccr = MAI.CCR;
    const std::vector<ListColumn>& c = view_->engine()->columns();
    const std::string date = formatDate(MAI.DATE, datePicture_);
    const std::string time = formatTime(MAI.TIME, timePicture_);
    const std::string subject = MAI.SUBJECT.str();
    d.partnerHold = shownPerson(d.partnerId).hold;
    const std::string sender = shownPerson(d.senderId).name;
    const std::string receiver = shownPerson(d.receiverId).name;
    if (c.size() >= 5)
        row.cells = {{toDisplay(date)},
                     {toDisplay(time)},
                     {formatCell(c[2], subject)},
                     {formatCell(c[3], sender)},
                     {formatCell(c[4], receiver)}};
    row.data = std::move(d);
    paintRow(row);
}

// Delete wins over keep: the mail's own status first, then its partner's, then the database's.
void BrowseMail::paintRow(BrowseRow& row) const {
    const RowData& d = dataOf(row);
    QColor colour;
    if (d.mailHold == 2 || (d.partnerHold == 2 && d.mailHold != 1) ||
        (CurrentDbStatus == 2 && d.partnerHold != 1 && d.mailHold != 1))
        colour = deleteColour_;
    else if (d.mailHold == 1 || d.partnerHold == 1 || CurrentDbStatus == 1)
        colour = keepColour_;
    for (BrowseCell& cell : row.cells) {
        cell.foreground = colour;
        cell.background = QColor();
        cell.selectedForeground = QColor();
        cell.selectedBackground = colour;
    }
}

// ---------------------------------------------------------------------------------------------
// The current mail and the page

void BrowseMail::pageChanged() {
    if (!opened_ || closed_) return;
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty()) {
        if (loaded_) {
            pane_->clear();
            loaded_ = false;
            loadedId_ = 0;
        }
        return;
    }
    const std::uint32_t id = dataOf(engine->row(engine->currentRow())).mailId;
    if (loaded_ && id == loadedId_) return;
    views_.context.CurrentId = id;
    storeContext();
    loadText();
}

void BrowseMail::loadText() {
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty()) {
        pane_->clear();
        loaded_ = false;
        return;
    }
    const std::uint32_t id = dataOf(engine->row(engine->currentRow())).mailId;
    PaneHits hits;
    hits.keyWordView = viewCode() == 6;
    hits.keyWord = entries_.keyWord;
    hits.searchView = viewCode() == 8;
    const std::string subject = views_.readCurrent() ? MAI.SUBJECT.str() : std::string();
    pane_->load(id, subject, hits);
    loadedId_ = id;
    loaded_ = true;
}

// After every rebuild of the page: the frame hears whether the list has rows; an empty
// key-word or topic view waits for its word or topic.
void BrowseMail::afterRebuild() {
    persons_.clear();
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
    setFrameControls(false);
    post(kFrameThread, kBrowseEmpty);
    const int v = viewCode();
    if ((v == 6 && views_.context.WordId == 0) || (v == 7 && views_.context.TopicId == 0))
        entry_[static_cast<std::size_t>(v - 1)]->setFocus();
}

void BrowseMail::storeContext() {
    StoreMailBrowseContext(views_.context);
    tools_.contextStored();
}

// The rows of a page name few persons, the owner on every row: each is read once a page.
const BrowseMail::ShownPerson& BrowseMail::shownPerson(std::uint32_t id) const {
    if (persons_.size() > kPersonsKept) persons_.clear();
    auto [it, added] = persons_.try_emplace(id);
    if (added && id != 0) {
        PER.PERSONID = id;
        if (Person.get(PER.PersonKey)) it->second = {displayName(), PER.DUMMY};
    }
    return it->second;
}

void BrowseMail::refreshTitle() {
    // Views of all mail show the count taken at opening and after a purge or count, so that
    // a view opens as fast in a million mails as in ten (imports close the browse).
    const MailBrowseContext& c = views_.context;
    const int v = viewCode();
    const bool all = v == 1 || v == 2 || (v == 3 && c.PartnerId == 0) ||
                     (v == 4 && c.SenderId == 0) || (v == 5 && c.ReceiverId == 0);
    if (all)
        views_.context.ViewCount = entries_.viewCount = entries_.mailCount;
    else
        entries_.viewCount = views_.countView(entries_.counts);
    setWindowTitle(toDisplay(" Mail database: " + Mem.Description.str() + " [" +
                             std::to_string(entries_.viewCount) + "]"));
}

void BrowseMail::recolourTabs() {
    QTabBar* bar = sheet_->tabBar();
    bar->setTabTextColor(shownTab_, firstTabColour_);
    shownTab_ = viewCode() - 1;
    bar->setTabTextColor(shownTab_, highlight_.isValid() ? highlight_ : QColor(Qt::red));
}

void BrowseMail::showLimitTitle() {
    limitTitle_->setText(toDisplay(kLimitTitles[viewCode() - 1]));
}

// The frame's buttons 2000 to 2012; the person steps (2000-2002) only in the person views.
void BrowseMail::setFrameControls(bool enabled) {
    QWidget* frame = window();
    if (frame == nullptr || frame == this) return;
    for (int control = kFirstControl; control <= kLastControl; ++control) {
        auto* a = frame->findChild<QAction*>(QString("Control%1").arg(control));
        if (a == nullptr) continue;
        const bool personStep = control <= kFirstControl + 2;
        a->setEnabled(enabled && (!personStep || isPersonView(viewCode())));
    }
    setFilterTips();
}

void BrowseMail::setFilterTips() {
    if (!isPersonView(viewCode())) return;
    QWidget* frame = window();
    if (frame == nullptr || frame == this) return;
    for (int i = 0; i < 3; ++i) {
        auto* a = frame->findChild<QAction*>(QString("Control%1").arg(kFirstControl + i));
        if (a == nullptr) continue;
        a->setToolTip(toDisplay(kFilterTips[viewCode() - 3][i]));
        a->setStatusTip(toDisplay(kFilterTips[viewCode() - 3][i]));
    }
}

// ---------------------------------------------------------------------------------------------
// Views and limits

void BrowseMail::showEntries() {
    const auto put = [this](int v, std::string_view text) {
        entry_[static_cast<std::size_t>(v - 1)]->setText(toDisplay(std::string(clip(text))));
    };
    put(3, entries_.partner.raw());
    put(4, entries_.sender.raw());
    put(5, entries_.receiver.raw());
    put(6, entries_.keyWord.raw());
    put(7, entries_.topic.raw());
}

void BrowseMail::readEntries() {
    entries_.partner = fromDisplay(entry_[2]->text());
    entries_.sender = fromDisplay(entry_[3]->text());
    entries_.receiver = fromDisplay(entry_[4]->text());
    entries_.keyWord = fromDisplay(entry_[5]->text());
    entries_.topic = fromDisplay(entry_[6]->text());
}

// The person in the Person buffer (none when not `found`) becomes the limit of person view
// `view`, with its entry, its entry's copy and its count.
void BrowseMail::setPersonLimit(int view, bool found) {
    const std::string last = found ? PER.LASTNAME.str() : std::string();
    const std::string first = found ? PER.FIRSTNAME.str() : std::string();
    const std::uint32_t id = found ? PER.PERSONID.get() : 0;
    const std::string shortName = last.substr(0, std::min<std::size_t>(last.size(), 10));
    MailBrowseContext& c = views_.context;
    switch (view) {
        case 3:
            entries_.partner = entries_.partnerBefore = last;
            c.PartnerId = id;
            c.PartnerName = last;
            entries_.counts.partner = found ? PER.FROMCOUNT + PER.TOCOUNT : 0;
            break;
        case 4:
            entries_.sender = entries_.senderBefore = last;
            entries_.senderFirst = first;
            c.SenderId = id;
            c.SenderShort = shortName;
            entries_.counts.sender = found ? PER.FROMCOUNT.get() : 0;
            break;
        default:
            entries_.receiver = entries_.receiverBefore = last;
            entries_.receiverFirst = first;
            c.ReceiverId = id;
            c.ReceiverShort = shortName;
            entries_.counts.receiver = found ? PER.TOCOUNT.get() : 0;
            break;
    }
    showEntries();
}

// The person of the current row becomes the limit of person view `view`.
void BrowseMail::takePersonOfRow(int view) {
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty()) return;
    const RowData& d = dataOf(engine->row(engine->currentRow()));
    const std::uint32_t id = view == 3 ? d.partnerId : view == 4 ? d.senderId : d.receiverId;
    PER.PERSONID = id;
    setPersonLimit(view, id != 0 && Person.get(PER.PersonKey));
}

void BrowseMail::switchView(int view) {
    if (view < 1 || view > 8 || closed_) return;
    view_->setFocus();
    std::uint32_t current = views_.context.CurrentId;
    if (isLinkView(viewCode())) current = views_.currentId();
    if (current != 0) views_.context.CurrentId = current;
    views_.context.ViewCode = static_cast<std::uint8_t>(view);
    if (isPersonView(view)) takePersonOfRow(view);
    showLimitTitle();
    setFilterTips();
    views_.prepare();
    views_.showMessage(views_.context.CurrentId);
    switching_ = true;
    sheet_->setCurrentIndex(view - 1);
    switching_ = false;
    recolourTabs();
    refreshTitle();
    storeContext();
    afterRebuild();
    if (view_->engine()->isEmpty() || pane_->findHitWaiting()) loadText();
}

// Reads the limit of person view `view` from its entry through the person lookup (its list
// when `forced`, or when what was typed is not one person). False when none was chosen.
bool BrowseMail::findPerson(int view, bool forget, bool forced) {
    MailBrowseContext& c = views_.context;
    const FixedString<25> typed = view == 3   ? entries_.partner
                                  : view == 4 ? entries_.sender
                                              : entries_.receiver;
    std::uint32_t& id = view == 3 ? c.PartnerId : view == 4 ? c.SenderId : c.ReceiverId;
    if (forget) id = 0;
    std::string last(clip(typed.view()));
    std::string first(clip((view == 4 ? entries_.senderFirst : entries_.receiverFirst).view()));
    if (view == 3 && id != 0) {
        // The partner entry keeps no first name: the held partner's own is the one typed.
        PER.PERSONID = id;
        first = Person.get(PER.PersonKey) ? std::string(clip(PER.FIRSTNAME.view())) : "";
    }
    std::uint32_t sent = 0, received = 0;
    const bool found =
        PersonLup(id, last, 25, first, 25, sent, received, forced ? 1 : 0) == 1 && id != 0;
    if (found) {
        PER.PERSONID = id;
        Person.get(PER.PersonKey);
    }
    setPersonLimit(view, found);
    return found;
}

void BrowseMail::acceptEntry(int view, bool forced) {
    if (closed_ || view < 3 || view > 7) return;
    readEntries();
    MailBrowseContext& c = views_.context;
    if (view != viewCode()) {
        // What was typed stands over the row's person that the tab takes.
        const QString typed = entry_[static_cast<std::size_t>(view - 1)]->text();
        switchView(view);
        entry_[static_cast<std::size_t>(view - 1)]->setText(typed);
        readEntries();
    }
    if (view == 3 && entry_[2]->text().startsWith(' ')) {
        // A leading blank lifts the partner limit.
        entries_.partner = entries_.partnerBefore = "";
        c.PartnerId = 0;
        c.PartnerName = "";
    } else if (isPersonView(view)) {
        const FixedString<25>& typed = view == 3   ? entries_.partner
                                       : view == 4 ? entries_.sender
                                                   : entries_.receiver;
        const FixedString<25>& before = view == 3   ? entries_.partnerBefore
                                        : view == 4 ? entries_.senderBefore
                                                    : entries_.receiverBefore;
        findPerson(view, forced || !(typed == before.view()) || (view != 3 && typed.blank()),
                   forced);
    } else {
        const bool word = view == 6;
        FixedString<40>& typed = word ? entries_.keyWord : entries_.topic;
        FixedString<40>& before = word ? entries_.keyWordBefore : entries_.topicBefore;
        std::uint32_t& id = word ? c.WordId : c.TopicId;
        if (forced || !(typed == before.view())) id = 0;
        std::string text(clip(typed.view()));
        std::uint32_t& count = word ? entries_.counts.word : entries_.counts.topic;
        const std::uint8_t list = forced ? 1 : 0;
        const std::uint8_t result =
            word ? WordListLup(id, text, 40, count, list) : Lkup1(id, 0, 2, text, list, count);
        const bool found = result == 1 && id != 0;
        if (found) typed = text;
        if (!found) {
            typed = "";
            id = 0;
            before = "";
            showEntries();
            fallBackToDateView();
            return;
        }
        before = typed.view();
    }
    showEntries();
    views_.prepare();
    refreshTitle();
    views_.top();
    afterRebuild();
    storeContext();
    view_->setFocus();
}

void BrowseMail::fallBackToDateView() {
    views_.context.ViewCode = 1;
    switching_ = true;
    sheet_->setCurrentIndex(0);
    switching_ = false;
    recolourTabs();
    showLimitTitle();
    views_.prepare();
    views_.showMessage(views_.context.CurrentId);
    refreshTitle();
    afterRebuild();
    storeContext();
}

void BrowseMail::acceptDate() {
    const std::string text = fromDisplay(entry_[0]->text().trimmed());
    entry_[0]->clear();
    entries_.date = text.empty() ? 0 : typedDate(text, datePicture_);
    if (entries_.date <= 0) {
        entries_.date = 0;
        view_->setFocus();
        return;
    }
    if (viewCode() != 1) switchView(1);
    // The newest mail of that day, or of the next older day.
    Mail.clear();
    MAI.DATE = entries_.date;
    MAI.TIME = std::numeric_limits<std::int32_t>::max();
    MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
    view_->engine()->rebuildAroundBuffer();
    entries_.date = 0;
    afterRebuild();
    view_->setFocus();
}

// The locator of views 2 to 5: the typed text in the view's leading key field, every person
// limit of the view lifted.
void BrowseMail::locate(const std::string& text) {
    MailBrowseContext& c = views_.context;
    const int v = viewCode();
    switch (v) {
        case 3:
            c.PartnerId = 0, c.PartnerName = "", entries_.partner = entries_.partnerBefore = "";
            break;
        case 4:
            c.SenderId = 0, c.SenderShort = "", entries_.sender = entries_.senderBefore = "";
            entries_.senderFirst = "";
            break;
        case 5:
            c.ReceiverId = 0, c.ReceiverShort = "";
            entries_.receiver = entries_.receiverBefore = "", entries_.receiverFirst = "";
            break;
        default:
            break;
    }
    showEntries();
    views_.prepare();
    Mail.clear();
    MAI.DATE = std::numeric_limits<std::int32_t>::max();
    MAI.TIME = std::numeric_limits<std::int32_t>::max();
    MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
    const std::string part = text.substr(0, std::min<std::size_t>(text.size(), kLocatorLength));
    if (v == 2) MAI.SUBJECT = part;
    if (v == 3) MAI.PAIRALPHA = part;
    if (v == 4) MAI.FROMALPHA = part;
    if (v == 5) MAI.TOALPHA = part;
    view_->engine()->rebuildAroundBuffer();
    const MailBrowseContext kept = views_.context;
    views_.context = MailBrowseContext{};
    views_.context.ViewCode = kept.ViewCode;
    views_.context.CurrentId = kept.CurrentId;
    refreshTitle();
    afterRebuild();
}

void BrowseMail::stepPerson(bool next) {
    const int v = viewCode();
    BrowseEngine* engine = view_->engine();
    if (!isPersonView(v) || engine->isEmpty()) {
        QApplication::beep();
        return;
    }
    const RowData d = dataOf(engine->row(engine->currentRow()));
    const std::uint32_t id = v == 3 ? d.partnerId : v == 4 ? d.senderId : d.receiverId;
    PER.PERSONID = id;
    const std::string last = id != 0 && Person.get(PER.PersonKey) ? PER.LASTNAME.str() : "";
    const int key = v == 3 ? MAI.PairKey : v == 4 ? MAI.FromKey : MAI.ToKey;
    StrField& nameField = v == 3 ? MAI.PAIRALPHA : v == 4 ? MAI.FROMALPHA : MAI.TOALPHA;
    ULongField& idField = v == 3 ? MAI.PAIRID : v == 4 ? MAI.FROMID : MAI.TOID;
    const std::string name = v == 3 ? last : last.substr(0, std::min<std::size_t>(last.size(), 10));
    // Just before the person's first mail, or just after the last one, in the view's key.
    Mail.clear();
    nameField = name;
    idField = id;
    MAI.DATE =
        next ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    MAI.TIME = MAI.DATE.get();
    MAI.MAILID = next ? 0 : std::numeric_limits<std::uint32_t>::max();
    const bool read = Mail.setFrom(key) && (next ? Mail.next() : Mail.previous());
    if (!read || idField == id) {
        QApplication::beep();
        engine->fetchCurrent();
        return;
    }
    // The other person is read as the row's person is when the tab is chosen.
    PER.PERSONID = idField;
    if (!Person.get(PER.PersonKey)) {
        QApplication::beep();
        engine->fetchCurrent();
        return;
    }
    setPersonLimit(v, true);
    views_.prepare();
    refreshTitle();
    views_.top();
    afterRebuild();
    storeContext();
}

// ---------------------------------------------------------------------------------------------
// Bookmark, reposition, hold status

void BrowseMail::toggleBookmark() {
    if (!bookmarkSet_) {
        readEntries();
        bookmarkContext_ = views_.context;
        bookmarkEntries_ = entries_;
        bookmarkSet_ = true;
        bookmark_->setIcon(themedIcon("bookmarks", QStyle::SP_DialogYesButton));
        bookmark_->setToolTip(toDisplay("Reset to BookMark"));
        return;
    }
    views_.context = bookmarkContext_;
    entries_ = bookmarkEntries_;
    bookmarkSet_ = false;
    bookmark_->setIcon(themedIcon("bookmark-new", QStyle::SP_DialogNoButton));
    bookmark_->setToolTip(toDisplay("Set BookMark"));
    showEntries();
    storeContext();
    switching_ = true;
    sheet_->setCurrentIndex(viewCode() - 1);
    switching_ = false;
    showLimitTitle();
    views_.prepare();
    views_.showMessage(views_.context.CurrentId);
    recolourTabs();
    refreshTitle();
    afterRebuild();
}

void BrowseMail::reposition(std::uint32_t id) {
    pane_->setFindHitWaiting(true);
    // The text is loaded once, with the marks, by whichever comes first: the new page or the
    // rebuild after it; a second load would drop the marks.
    loaded_ = false;
    showLimitTitle();
    setFilterTips();
    views_.prepare();
    views_.showMessage(id);
    if (!isLinkView(viewCode())) views_.context.CurrentId = id;
    refreshTitle();
    afterRebuild();
    view_->setFocus();
}

void BrowseMail::holdStatus(int choice) {
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty() || closed_) return;
    const int row = engine->currentRow();
    const RowData d = dataOf(engine->row(row));
    std::uint8_t status = 0;
    QPointer<BrowseMail> self(this);
    const int entry = MailHoldPopup(choice, d.mailId, d.partnerId, status);
    if (self.isNull() || closed_) return;
    persons_.clear();  // a partner's status may have changed
    const auto repaint = [this](const std::function<void(RowData&)>& change) {
        BrowseEngine* e = view_->engine();
        for (int r = 0; r < e->rows(); ++r)
            e->updateRow(r, [&](BrowseRow& br) {
                RowData rd = dataOf(br);
                change(rd);
                br.data = rd;
                paintRow(br);
            });
    };
    if (entry >= 1 && entry <= 3) {
        engine->updateRow(row, [&](BrowseRow& br) {
            RowData rd = dataOf(br);
            rd.mailHold = status;
            br.data = rd;
            paintRow(br);
        });
    } else if (entry >= 4 && entry <= 6) {
        repaint([&](RowData& rd) {
            if (rd.partnerId == d.partnerId) rd.partnerHold = status;
        });
    } else if (entry >= 7) {
        repaint([](RowData&) {});
    }
    engine->fetchCurrent();
    // Asked when the menu has just marked the database, not on every later use of the menu.
    if (choice == 0 && entry == 9 && CurrentDbStatus == 2) post(context_.id(), kAskDeleteDatabase);
}

void BrowseMail::askDeleteDatabase() {
    const unsigned answer = showMessage(
        "Do you really want to delete all messages in this database? If you do, the entire "
        "database directory will be removed.",
        " Database marked for deletion!", Icon::Information, kButtonOk | kButtonCancel, kButtonOk);
    if (answer != kButtonOk) return;
    post(kFrameThread, kDeleteDatabase);
    if (QWidget* carrier = placeCarrier(this)) carrier->close();
}

void BrowseMail::setControlsEnabled(bool enabled) {
    sheet_->setEnabled(enabled);
    for (QLineEdit* e : entry_)
        if (e != nullptr) e->setEnabled(enabled);
    for (QToolButton* b : lookup_)
        if (b != nullptr) b->setEnabled(enabled);
    bookmark_->setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Keys and events

bool BrowseMail::listKey(QKeyEvent* e) {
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
        holdStatus(key == Qt::Key_D ? 3 : key == Qt::Key_K ? 2 : 1);
        return true;
    }
    if (mods == Qt::ControlModifier) {
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            stepPerson(key == Qt::Key_Down);
            return true;
        }
        if (key == Qt::Key_F) {
            post(context_.id(), kFilterRowEvent);
            return true;
        }
    }
    if (mods == Qt::NoModifier && (key == Qt::Key_Home || key == Qt::Key_End)) {
        views_.navigate(key == Qt::Key_Home ? 2005 : 2004);
        afterRebuild();
        return true;
    }
    const int v = viewCode();
    if (v < 2 || v > 5) return false;
    const int code = locatorKeyCode(e);
    if (code == 0 || (mods & ~Qt::ShiftModifier) != Qt::NoModifier) return false;
    setLastKeyCode(code);
    std::string text = locator_;
    if (IncrementStep(text) != 1) return false;
    if (text != locator_) {
        locator_ = text;
        locate(text);
    }
    return true;
}

void BrowseMail::onUserEvent(int event) {
    if (closed_) return;
    if (event >= kControlEventBase) {
        const int control = event - kControlEventBase;
        if (control == kFirstControl)
            event = kPreviousPerson;
        else if (control == kFirstControl + 1)
            event = kFilterRowEvent;
        else if (control == kFirstControl + 2)
            event = kNextPerson;
        else {
            if (views_.navigate(control) && (control == 2004 || control == 2005)) afterRebuild();
            return;
        }
    }
    if (event >= 1332 && event <= 1344) {
        CopyPrintEvents(2, views_.context.CurrentId, event);
        return;
    }
    if (tools_.handle(event)) return;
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
            entries_.mailCount =
                static_cast<std::uint32_t>(std::max<std::int64_t>(Mail.records(), 0));
            refreshTitle();
            storeContext();  // the find windows read the count from the context
            break;
        case kCopyPrintMenu:
            view_->setFocus();
            CopyPrintPopup(views_.context.CurrentId, 2);
            break;
        case kSplitterMoved:
            view_->engine()->refresh();
            break;
        case kPreviousPerson:
        case kNextPerson:
            stepPerson(event == kNextPerson);
            break;
        case kStandardSearch:
            StartMailFind();
            break;
        case kGoToContext: {
            if (bookmarkSet_) toggleBookmark();
            toggleBookmark();
            views_.context = FetchMailBrowseContext();
            switching_ = true;
            sheet_->setCurrentIndex(viewCode() - 1);
            switching_ = false;
            recolourTabs();
            reposition(ShowMsgId);
            context_.restoreWindow();
            setControlsEnabled(true);
            break;
        }
        case kFilterRowEvent: {
            const int v = viewCode();
            if (v == 1) entry_[0]->setFocus();
            if (isPersonView(v)) {
                takePersonOfRow(v);
                acceptEntry(v);
            }
            break;
        }
        case kCloseEvent:
            closeLoop();
            break;
        case kRefocusEvent:
            persons_.clear();
            view_->engine()->refresh();
            break;
        default:
            break;
    }
}

bool BrowseMail::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

// ---------------------------------------------------------------------------------------------
// Closing

void BrowseMail::saveLayout() {
    if (!registered_) return;
    SaveWindowPlace(this, PlaceStore::First, Mem.ScrRes == 0 ? kSmallScreenSlot : kPlaceSlot);
    SaveColumnWidths(view_, kColumnList, 5);
    const QList<int> sizes = splitter_->sizes();
    if (sizes.size() == 2 && sizes[0] > 0 && sizes[1] > 0) {
        const int unit = std::max(1, verticalUnits(100));
        std::string split(10, '\0');
        const std::int16_t values[5] = {static_cast<std::int16_t>(sizes[0] * 100 / unit),
                                        static_cast<std::int16_t>(sizes[0] * 100 / unit),
                                        static_cast<std::int16_t>(sizes[1] * 100 / unit), 0, 0};
        std::memcpy(split.data(), values, sizeof values);
        ListCol(2, nullptr, kSplitList, 5, split);
    }
}

void BrowseMail::closeEvent(QCloseEvent* e) {
    if (closed_) {
        e->accept();
        return;
    }
    e->ignore();
    if (closing_) return;
    closing_ = true;
    saveLayout();
    post(context_.id(), kCloseEvent);
}

// The browse stays until no find window works on what it shows.
void BrowseMail::closeLoop() {
    if (TmQuery(kFindGroup)) {
        TmDestroyGroup(kFindGroup);
        post(context_.id(), kCloseEvent);
        return;
    }
    closed_ = true;
    if (registered_) TmDestroy(kBrowseMailName);
    registered_ = false;
    if (filesOpen_) {
        OP_CLOSE(kClose, 13, 4, 9, 1, 17, 2, 5);
        OP_CLOSE(kClose, 29, 28, 32);
    }
    filesOpen_ = false;
    view_->engine()->clear();
    setFrameControls(false);
    post(kFrameThread, kBrowseEmpty);
    if (QWidget* carrier = placeCarrier(this)) carrier->close();
}

void StartBrowseMail() {
    auto* window = new BrowseMail();
    window->open();
}

}  // namespace qv
