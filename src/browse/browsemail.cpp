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
#include <initializer_list>
#include <limits>
#include <utility>

#include "browse/findwindow.h"
#include "browse/holdpopups.h"
#include "browse/lookups.h"
#include "browse/textpane.h"
#include "core/activeforum.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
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
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kHelpTopic = "~Browsing_Mail_Messages";
// A page names at most three persons a row; the cache is cleared after every rebuild, so it stays
// small enough to clear at once.
constexpr std::size_t kPersonsKept = 512;
constexpr int kLocatorLength = 10;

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
const BrowseWindow::EntryDef kEntries[8] = {
    {10, "", ""},
    {0, "", ""},
    {25, "Limit view to chosen mail partner", "Look up mail partner"},
    BrowseWindow::kSenderEntry,
    BrowseWindow::kReceiverEntry,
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

bool isPersonView(int view) {
    return view >= 3 && view <= 5;
}

const BrowseWindow::Design kDesign = {
    kBrowseMailName,
    8,
    kMailViewTabs,
    kTabTips,
    kEntries,
    kLimitTitles,
    kLimitTitles,
    kFilterTips,
    nullptr,
    3,
    22,
    23,
    10,
    5,
    2,
    2,
    false,
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening

BrowseMail::BrowseMail() : BrowseWindowOf(kDesign, "mail-message", false, StartToolWindow) {
    helpTopic_ = kHelpTopic;
    search_.kind = 2;
    setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 350, 153)).size());
    buildControls(nullptr);
    view_->engine()->setFill([this](BrowseRow& row) { fill(row); });
    view_->engine()->setComplete([this](const std::vector<BrowseRow*>& rows) { complete(rows); });
}

BrowseMail::~BrowseMail() {
    if (filesOpen_) closeFiles();
}

void BrowseMail::closeFiles() {
    OP_CLOSE(kClose, 13, 4, 9, 1, 17, 2, 5);
    OP_CLOSE(kClose, 29, 28, 32);
}

void BrowseMail::open() {
    if (!registerWindow()) return;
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

    views_.context.ViewCode = static_cast<std::uint8_t>(DefaultMailView());
    if (views_.context.ViewCode == 8) views_.context.ViewCode = 1;  // no search result yet
    entries_.mailCount = static_cast<std::uint32_t>(std::max<std::int64_t>(Mail.records(), 0));
    openCommon(kListFormat);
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
    if (c.size() >= 5)
        row.cells = {{toDisplay(date)}, {toDisplay(time)}, {formatCell(c[2], subject)}, {}, {}};
    row.data = std::move(d);
}

// The persons of the rows, read in one go, name the sender and receiver and give the
// partner's status.
void BrowseMail::complete(const std::vector<BrowseRow*>& rows) const {
    std::vector<std::uint32_t> ids;
    for (const BrowseRow* row : rows) {
        const RowData& d = dataOf(*row);
        for (const std::uint32_t id : {d.partnerId, d.senderId, d.receiverId})
            if (id != 0 && !persons_.count(id)) ids.push_back(id);
    }
    Person.prefetch(PER.PersonKey, ids.size(), [&ids](std::size_t i) { PER.PERSONID = ids[i]; });
    const std::vector<ListColumn>& c = view_->engine()->columns();
    for (BrowseRow* row : rows) {
        RowData d = dataOf(*row);
        d.partnerHold = shownPerson(d.partnerId).hold;
        const std::string sender = shownPerson(d.senderId).text;
        const std::string receiver = shownPerson(d.receiverId).text;
        if (c.size() >= 5 && row->cells.size() >= 5) {
            row->cells[3] = {formatCell(c[3], sender)};
            row->cells[4] = {formatCell(c[4], receiver)};
        }
        row->data = std::move(d);
        paintRow(*row);
    }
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

std::string BrowseMail::currentSubject() {
    return views_.readCurrent() ? MAI.SUBJECT.str() : std::string();
}

bool BrowseMail::emptyWaitsForLimit() const {
    const int v = viewCode();
    return (v == 6 && views_.context.WordId == 0) || (v == 7 && views_.context.TopicId == 0);
}

void BrowseMail::storeContextRecord() {
    StoreMailBrowseContext(views_.context);
}

// A context handed over (a jump from another window) names the persons of the person views
// by id: their entries and counts are taken from those persons, as from a row's.
void BrowseMail::fetchContextRecord() {
    views_.context = FetchMailBrowseContext();
    const MailBrowseContext c = views_.context;
    for (const auto& [view, id] : std::initializer_list<std::pair<int, std::uint32_t>>{
             {3, c.PartnerId}, {4, c.SenderId}, {5, c.ReceiverId}}) {
        PER.PERSONID = id;
        if (id != 0 && Person.get(PER.PersonKey)) setPersonLimit(view, true);
    }
}

void BrowseMail::reload() {
    entries_.mailCount = static_cast<std::uint32_t>(std::max<std::int64_t>(Mail.records(), 0));
    refreshTitle();
    storeContext();  // the find windows read the count from the context
}

void BrowseMail::startFind() {
    StartMailFind();
}

// The partner, sender and receiver views narrow a search result only with their person chosen;
// the link views always.
bool BrowseMail::searchNarrows() const {
    const MailBrowseContext& c = views_.context;
    switch (viewCode()) {
        case 3:
            return c.PartnerId != 0;
        case 4:
            return c.SenderId != 0;
        case 5:
            return c.ReceiverId != 0;
        case 6:
        case 7:
        case 8:
            return true;
        default:
            return false;
    }
}

bool BrowseMail::searchKeeps(std::uint32_t id) {
    const MailBrowseContext& c = views_.context;
    MAI.MAILID = id;
    if (!Mail.get(MAI.IdKey)) return false;
    return SearchHitInView(viewCode() - 5, id, c.WordId, c.TopicId,
                           viewCode() == 3   ? MAI.PAIRID == c.PartnerId
                           : viewCode() == 4 ? MAI.FROMID == c.SenderId
                                             : MAI.TOID == c.ReceiverId);
}

void BrowseMail::dropLimits() {
    const std::uint32_t current = views_.context.CurrentId;
    views_.context = MailBrowseContext{};
    views_.context.CurrentId = current;
    MailEntries cleared;
    cleared.mailCount = entries_.mailCount;
    entries_ = cleared;
}

bool BrowseMail::isStepView(int view) const {
    return isPersonView(view);
}

void BrowseMail::filterRow() {
    const int v = viewCode();
    if (v == 1) entry_[0]->setFocus();
    if (isPersonView(v)) {
        takeLimitOfRow(v);
        acceptEntry(v);
    }
}

// The rows of a page name few persons, the owner on every row: each is read once a page.
const ShownRecord& BrowseMail::shownPerson(std::uint32_t id) const {
    if (persons_.size() > kPersonsKept) persons_.clear();
    auto [it, added] = persons_.try_emplace(id);
    if (added && id != 0) {
        PER.PERSONID = id;
        if (Person.get(PER.PersonKey)) it->second = {PersonDisplayName(), PER.DUMMY};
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

// ---------------------------------------------------------------------------------------------
// Views and limits

std::vector<EntryLink> BrowseMail::entryLinks() {
    return {LinkEntry(3, entries_.partner), LinkEntry(4, entries_.sender),
            LinkEntry(5, entries_.receiver), LinkEntry(6, entries_.keyWord),
            LinkEntry(7, entries_.topic)};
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
void BrowseMail::takeLimitOfRow(int view) {
    BrowseEngine* engine = view_->engine();
    if (!isPersonView(view) || engine->isEmpty()) return;
    const RowData& d = dataOf(engine->row(engine->currentRow()));
    const std::uint32_t id = view == 3 ? d.partnerId : view == 4 ? d.senderId : d.receiverId;
    PER.PERSONID = id;
    setPersonLimit(view, id != 0 && Person.get(PER.PersonKey));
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
    if (view == 1) {
        acceptDate();
        return;
    }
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
        if (!lookUpWordOrTopic(word, word ? entries_.keyWord : entries_.topic,
                               word ? entries_.keyWordBefore : entries_.topicBefore,
                               word ? c.WordId : c.TopicId,
                               word ? entries_.counts.word : entries_.counts.topic, forced))
            return;
    }
    rebuildFromTop();
    view_->setFocus();
}

void BrowseMail::acceptDate() {
    const std::string text = fromDisplay(entry_[0]->text().trimmed());
    entry_[0]->clear();
    entries_.date = text.empty() ? 0 : TypedDate(text, datePicture_);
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
    rebuildFromTop();
}

// ---------------------------------------------------------------------------------------------
// Bookmark, reposition, hold status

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

void StartBrowseMail() {
    auto* window = new BrowseMail();
    window->open();
}

}  // namespace qv
