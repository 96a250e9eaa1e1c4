// The forum and newsgroup message browse (see browsemsgnmbr.h).
#include "browse/browsemsgnmbr.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>
#include <initializer_list>
#include <limits>
#include <utility>

#include "browse/findwindow.h"
#include "browse/holdpopups.h"
#include "browse/lookups.h"
#include "browse/textpane.h"
#include "browse/threadtreewindow.h"
#include "core/activeforum.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/konfigstyle.h"
#include "core/settings.h"
#include "core/utility.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/datetime.h"
#include "runtime/listformat.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kForumHelp = "~Browsing_CompuServe_Forum_messages";
constexpr const char* kNewsgroupHelp = "~Browsing_Usenet_Newsgroup_Messages";
// Upper mark for the thread, section and person caches. The test is made before an entry is added,
// so a map may reach 4097 entries and is emptied whole on the next call.
constexpr std::size_t kKept = 4096;
// The locator compares at most ten characters; stepPerson and stepThreadInSection cut their names
// to the same length before they fill the alpha fields of a message key.
constexpr int kLocatorLength = 10;
constexpr int kThreadTreeOpening = 40;  // settings item: 0 opens the tree with the browse

// fill() writes its cells in this column order: thread, sender, receiver, section. The widths in
// the pictures (50, 50, 50, 30) match the lengths to which the shown texts are cut, so change both
// together.
constexpr const char* kForumFormat =
    "120L(2)|M~Thread~C(0)@s50@"
    "120L(2)|M~Sender~C(0)@s50@"
    "120L(2)|M~Receiver~C(0)@s50@"
    "100L(2)|~Section~C(0)@s30@";
// The same first three columns without the section; fill() sees three columns instead of four and
// leaves the section cell out.
constexpr const char* kNewsgroupFormat =
    "120L(2)|M~Thread~C(0)@s50@"
    "120L(2)|M~Sender~C(0)@s50@"
    "120L(2)|M~Receiver~C(0)@s50@";

// Indexed by view number less one, like the two title tables and the entry table below: view 3,
// the sections, is element 2.
const char* const kTabTips[9] = {
    "Sort by message number", "Sort by message thread",   "Sort by message section",
    "Sort by message sender", "Sort by message receiver", "Sort by message date",
    "Filter by key word",     "Filter by topic",          "Show search result set"};
const char* const kOpeningTitles[9] = {" Find MsgNo ",      " Filter Thread ",   " Filter Section ",
                                       " Filter Sender ",   " Filter Receiver ", " Search Date ",
                                       " Filter Key Word ", " Filter Topic ",    " "};
// Differs from the opening titles in the date view alone, which reads " Find Date " here and "
// Search Date " there.
const char* const kSwitchTitles[9] = {" Find MsgNo ",      " Filter Thread ",   " Filter Section ",
                                      " Filter Sender ",   " Filter Receiver ", " Find Date ",
                                      " Filter Key Word ", " Filter Topic ",    " "};
// The leading 50 and 35 of the thread and section entries are also the lengths handed to ThreadLup
// and SectionLup, and 35 is where sectionText() cuts; keep them in step.
const BrowseWindow::EntryDef kEntries[9] = {
    {7, "Enter message number to look up", ""},
    {50, "Limit view to chosen thread", "Look up thread"},
    {35, "Limit view to chosen section", "Look up section"},
    BrowseWindow::kSenderEntry,
    BrowseWindow::kReceiverEntry,
    {10, "", ""},
    {40, "View messages containing this key word", "Look up keyword"},
    {40, "View messages associated with this topic", "Look up topic"},
    {0, "", ""},
};
// Four rows for the views 2 to 5, so a row's index is the view number less two, unlike the tables
// above.
const char* const kFilterTips[4][3] = {
    {"Previous Thread", "Filter Thread", "Next Thread"},
    {"Previous Thread within Section", "Filter Section", "Next Thread within Section"},
    {"Previous Sender", "Filter Sender", "Next Sender"},
    {"Previous Receiver", "Filter Receiver", "Next Receiver"},
};
const char* const kFilterStatus[4][3] = {
    {"Previous Thread", "Filter Thread", "Next Thread"},
    {"Previous Thread within Section", "Filter Thread", "Next Thread within Section"},
    {"Previous Sender", "Filter Sender", "Next Sender"},
    {"Previous Receiver", "Filter Receiver", "Next Receiver"},
};

// The initializers are positional and point at the tables above, which live as long as the program
// does.
const BrowseWindow::Design kDesign = {
    kBrowseMsgNmbrName,
    9,
    kMsgViewTabs,
    kTabTips,
    kEntries,
    kOpeningTitles,
    kSwitchTitles,
    kFilterTips,
    kFilterStatus,
    2,
    5,
    6,
    5,
    4,
    1,
    1,
    true,
};

// Counts bytes and returns a shorter text whole. The result is a copy, so a temporary string may
// be passed in without leaving a dangling view.
std::string firstChars(std::string_view text, std::size_t n) {
    return std::string(text.substr(0, std::min(text.size(), n)));
}

// The section in the Sections buffer as the entry and the list show it.
std::string sectionText() {
    // Numbers below ten get a leading zero so that the texts line up: section 7 begins "07 ",
    // section 12 begins "12 ". The caller must have read the section's record into the buffer
    // first.
    const unsigned number = SEC.SECTIONNUMBER.get();
    std::string text = (number < 10 ? "0" : "") + std::to_string(number) + " ";
    return firstChars(text + SEC.DESCRIPTION.str(), 35);
}

// The thread tree has a starter of its own, whose start is reported as done; other tools go
// through the common starter and return its answer.
bool startTool(ToolWindow window) {
    if (window != ToolWindow::ThreadTree) return StartToolWindow(window);
    StartThreadTree();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening

BrowseMsgNmbr::BrowseMsgNmbr() : BrowseWindowOf(kDesign, "internet-news-reader", true, startTool) {
    helpTopic_ = kForumHelp;
    search_.kind = 1;
    setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 295, 153)).size());
    // The current message's date, number and reference number, between the bar and the text.
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    const char* const prompts[3] = {"Date:", "Msg:", "Ref.Msg:"};
    const char* const tips[3] = {"Message date", "Message number", "Reply to this message number"};
    for (std::size_t i = 0; i < 3; ++i) {
        // Read-only and without focus: the line only displays, and the keyboard passes it by. The
        // text is set by currentChanged().
        auto* field = new QLineEdit(line);
        field->setObjectName(QString("Shown%1").arg(i));
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
        field->setToolTip(toDisplay(tips[i]));
        const int chars = i == 0 ? 12 : 9;
        // The width is measured in zeros of the field's font at this moment: twelve for the date,
        // nine for either number.
        field->setFixedWidth(field->fontMetrics().horizontalAdvance(QString(chars, QChar('0'))));
        auto* prompt = new QLabel(toDisplay(prompts[i]), line);
        prompt->setBuddy(field);
        row->addWidget(prompt);
        row->addWidget(field);
        // The index is the contract with currentChanged(): 0 is the date, 1 the message number, 2
        // the reference number.
        shown_[i] = field;
    }
    row->addStretch();
    buildControls(line);
    // fill() takes a row from the MSG record buffer, so it has to run while the row's message
    // still stands there.
    view_->engine()->setFill([this](BrowseRow& r) { fill(r); });
}

BrowseMsgNmbr::~BrowseMsgNmbr() {
    // Files are closed only when open() got as far as opening them, so a window refused by
    // registerWindow() closes nothing. The call has to be made here, since a base destructor can
    // no longer reach this class's override.
    if (filesOpen_) closeFiles();
}

void BrowseMsgNmbr::closeFiles() {
    // The two lists name the same files as the opening calls in open(); a file added there must be
    // added here too.
    OP_CLOSE(kClose, 3, 4, 2, 5, 7, 9, 1, 6);
    OP_CLOSE(kClose, 29, 28, 32);
}

void BrowseMsgNmbr::open() {
    if (!registerWindow()) return;
    views_.context = MsgBrowseContext{};
    OP_CLOSE(kOpen, 3, 4, 2, 5, 7, 9, 1, 6);
    // Every opening begins without a search result.
    OP_CLOSE(kCloseNow, 32);
    // The file of the last search result can be removed only once it is closed, hence the
    // immediate close above and the renewed open below.
    RemoveFile(FileNrPath(32));
    OP_CLOSE(kOpen, 29, 28, 32);
    // Set before the check that follows, so that the destructor closes the files on the early
    // return as well.
    filesOpen_ = true;
    if (!MsgNmbr.isOpen() || !Person.isOpen() || !Forums.isOpen()) {  // told, the program ends
        restoreCursor();
        // Deletion is left to the event loop, because this method is still running on the object.
        deleteLater();
        return;
    }
    // Decided before the view and the list format are chosen, since both depend on it. In a
    // newsgroup the section tab, index 2 for view 3, is hidden.
    newsgroup_ = Mem.ForumType == 3;
    if (newsgroup_) {
        helpTopic_ = kNewsgroupHelp;
        sheet_->setTabVisible(2, false);
    }

    std::string name, picture;
    SetDate(name, picture);
    // A blank picture in the settings falls back to "@D2". The same picture formats the shown date
    // and reads a typed one, so what the placeholder shows is the form in which a date is entered.
    datePicture_ = clip(picture).empty() ? "@D2" : std::string(clip(picture));
    entry_[5]->setPlaceholderText(toDisplay(formatDate(today(), datePicture_)));
    const QFont entryFont = KonfigFont(35);
    const QColor shownColour = KonfigColour(23);
    for (QLineEdit* field : shown_) {
        field->setFont(entryFont);
        if (shownColour.isValid()) {
            QPalette p = field->palette();
            p.setColor(QPalette::Base, shownColour);
            field->setPalette(p);
        }
    }

    views_.context.ViewCode = static_cast<std::uint8_t>(DefaultMsgView());
    // No search result yet, and no sections in a newsgroup.
    if (views_.context.ViewCode == 9 || (newsgroup_ && views_.context.ViewCode == 3))
        views_.context.ViewCode = 1;
    openCommon(newsgroup_ ? kNewsgroupFormat : kForumFormat);
    if (KonfigValue(kThreadTreeOpening) == 0) tools_.handle(kThreadTreeStart);
}

// ---------------------------------------------------------------------------------------------
// Rows

const BrowseMsgNmbr::RowData& BrowseMsgNmbr::dataOf(const BrowseRow& row) {
    // Throws std::bad_any_cast for a row that fill() has not given its data. The reference points
    // into the row itself, so callers that rebuild the list while they still need the data take a
    // copy.
    return std::any_cast<const RowData&>(row.data);
}

void BrowseMsgNmbr::fill(BrowseRow& row) const {
    // The initializers follow the member order of RowData. The hold status of the message is in
    // MSG.DUMMY; the last two zeros are the thread's and section's holds, filled in below from the
    // cached records.
    RowData d{MSG.DATE,
              MSG.FROMID,
              MSG.TOID,
              MSG.SECSYSID,
              MSG.THREADNUMBER,
              MSG.MSGNUMBER,
              MSG.REFNUMBER,
              MSG.DUMMY,
              0,
              0};
    // This reference and the section's come from separate maps, so emptying one cache cannot
    // invalidate the other. The sender's text is formatted before the receiver is looked up, as
    // that second call may empty the person cache.
    const ShownRecord& thread = shownThread(d.threadNumber);
    const ShownRecord& section = shownSection(d.sectionId);
    d.threadHold = thread.hold;
    d.sectionHold = section.hold;
    const std::vector<ListColumn>& c = view_->engine()->columns();
    if (c.size() >= 3) {
        row.cells = {{formatCell(c[0], thread.text)},
                     {formatCell(c[1], shownPerson(d.senderId).text)},
                     {formatCell(c[2], shownPerson(d.receiverId).text)}};
        if (c.size() >= 4) row.cells.push_back({formatCell(c[3], section.text)});
    }
    row.data = std::move(d);
    // Comes last, because the colours are worked out from row.data and written into cells that
    // must already exist.
    paintRow(row);
}

// A delete of the message, its thread, its section or the database wins unless a nearer one
// keeps it.
void BrowseMsgNmbr::paintRow(BrowseRow& row) const {
    // Status 2 marks for deletion and 1 keeps, the nearest level deciding. With the section at 2
    // and the thread at 1, a message without a status is kept; with the message itself at 2, it
    // gets the delete colour whatever the thread says. With no status at any level the colour
    // stays invalid, which in Qt means none is set.
    const RowData& d = dataOf(row);
    const bool msgKeep = d.msgHold == 1, threadKeep = d.threadHold == 1;
    const bool sectionKeep = d.sectionHold == 1;
    QColor colour;
    if (d.msgHold == 2 || (d.threadHold == 2 && !msgKeep) ||
        (d.sectionHold == 2 && !threadKeep && !msgKeep) ||
        (CurrentDbStatus == 2 && !sectionKeep && !threadKeep && !msgKeep))
        colour = deleteColour_;
    else if (msgKeep || threadKeep || sectionKeep || CurrentDbStatus == 1)
        colour = keepColour_;
    for (BrowseCell& cell : row.cells) {
        cell.foreground = colour;
        cell.background = QColor();
        cell.selectedForeground = QColor();
        // The selection bar takes the hold colour as its background, so the status remains visible
        // on the current row.
        cell.selectedBackground = colour;
    }
}

// The rows of a page name few threads, sections and persons: each is read once a page.
const ShownRecord& BrowseMsgNmbr::shownThread(std::uint32_t number) const {
    // Emptying happens before the new entry is added, so the returned reference is good until a
    // later call of this method empties the map or forgetCache() runs.
    if (threads_.size() > kKept) threads_.clear();
    auto [it, added] = threads_.try_emplace(number);
    // Number 0 and a thread that cannot be read both yield an empty record, and it stays in the
    // cache, so a missing thread is not searched for again on the next row. A lookup that does
    // read overwrites the Threads buffer.
    if (added && number != 0) {
        THR.THREADNUMBER = number;
        if (Threads.get(THR.ThreadKey))
            it->second = {firstChars(THR.ALPHA.str() + THR.BETA.str(), 50), THR.DUMMY};
    }
    return it->second;
}

const ShownRecord& BrowseMsgNmbr::shownSection(std::uint32_t id) const {
    if (sections_.size() > kKept) sections_.clear();
    auto [it, added] = sections_.try_emplace(id);
    if (added && id != 0) {
        SEC.SECSYSID = id;
        // sectionText() allows 35 characters for the entry; the list column holds 30, hence the
        // second cut.
        if (Sections.get(SEC.SysIdKey)) it->second = {firstChars(sectionText(), 30), SEC.DUMMY};
    }
    return it->second;
}

const ShownRecord& BrowseMsgNmbr::shownPerson(std::uint32_t id) const {
    if (persons_.size() > kKept) persons_.clear();
    auto [it, added] = persons_.try_emplace(id);
    if (added && id != 0) {
        PER.PERSONID = id;
        if (Person.get(PER.PersonKey))
            it->second = {
                // The name is built as last name, comma, first name, blank, address, and cut to
                // the fifty characters of the column; a long name may thus push the address out.
                firstChars(PER.LASTNAME.str() + "," + PER.FIRSTNAME.str() + " " + PER.ADDRESS.str(),
                           50),
                PER.DUMMY};
    }
    return it->second;
}

// Holds are cached along with the texts, so holdStatus() must call this after a change or later
// rows would be painted with the old status.
void BrowseMsgNmbr::forgetCache() {
    threads_.clear();
    sections_.clear();
    persons_.clear();
}

// ---------------------------------------------------------------------------------------------
// The current message

std::string BrowseMsgNmbr::currentSubject() {
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty()) return {};
    THR.THREADNUMBER = dataOf(engine->row(engine->currentRow())).threadNumber;
    // The heading is copied out before readCurrent() runs, so the result does not hang on what
    // that call leaves in the Threads buffer. An empty list or a missing thread gives an empty
    // subject.
    const std::string heading = Threads.get(THR.ThreadKey) ? THR.HEADING.str() : std::string();
    views_.readCurrent();
    return heading;
}

// The read-only line follows the message whose text is shown.
void BrowseMsgNmbr::currentChanged() {
    BrowseEngine* engine = view_->engine();
    // Before the list is loaded, or when it is empty, the three values are cleared so that the
    // line does not go on showing an earlier message.
    if (!loaded_ || engine->isEmpty()) {
        entries_.shownNumber = entries_.shownRef = "";
        entries_.shownDate = 0;
    } else {
        const RowData& d = dataOf(engine->row(engine->currentRow()));
        entries_.shownNumber = std::to_string(d.msgNumber);
        entries_.shownRef = std::to_string(d.refNumber);
        entries_.shownDate = d.date;
    }
    // Date 0 stands for no date and is shown as an empty field instead of being formatted. The
    // numbers have no such rule: a reference number of 0 appears as "0".
    shown_[0]->setText(entries_.shownDate == 0
                           ? QString()
                           : toDisplay(formatDate(entries_.shownDate, datePicture_)));
    shown_[1]->setText(toDisplay(entries_.shownNumber.str()));
    shown_[2]->setText(toDisplay(entries_.shownRef.str()));
}

// Moved to a message, the number entry shows where the list stands, but in the link views,
// whose order is not the numbers'.
void BrowseMsgNmbr::repositioned() {
    BrowseEngine* engine = view_->engine();
    if (viewCode() >= 7 || engine->isEmpty()) return;
    entries_.msgNumber = std::to_string(dataOf(engine->row(engine->currentRow())).msgNumber);
    entry_[0]->setText(toDisplay(entries_.msgNumber.str()));
}

bool BrowseMsgNmbr::emptyWaitsForLimit() const {
    // An id of 0 means that nothing is chosen. The search result, view 9, is not included: when it
    // is empty there is no limit to wait for.
    const int v = viewCode();
    return (v == 7 && views_.context.WordId == 0) || (v == 8 && views_.context.TopicId == 0);
}

void BrowseMsgNmbr::storeContextRecord() {
    StoreMsgBrowseContext(views_.context);
}

// A context handed over (a jump from another window) names the limits of the thread, section
// and person views by id: their entries and counts are taken from those records, as from a
// row's.
void BrowseMsgNmbr::fetchContextRecord() {
    views_.context = FetchMsgBrowseContext();
    // A copy, because the limit setters below write into views_.context while the remaining ids
    // are still to be read. An id of 0, or one whose record is missing, leaves the matching entry
    // as it was.
    const MsgBrowseContext c = views_.context;
    THR.THREADNUMBER = c.ThreadNumber;
    if (c.ThreadNumber != 0 && Threads.get(THR.ThreadKey)) setThreadLimit(true);
    SEC.SECSYSID = c.SectionId;
    if (c.SectionId != 0 && Sections.get(SEC.SysIdKey)) setSectionLimit(true);
    for (const auto& [view, id] :
         std::initializer_list<std::pair<int, std::uint32_t>>{{4, c.SenderId}, {5, c.ReceiverId}}) {
        PER.PERSONID = id;
        if (id != 0 && Person.get(PER.PersonKey)) setPersonLimit(view, true);
    }
    showEntries();
}

void BrowseMsgNmbr::refreshTitle() {
    // The limit setters must have stored their counts before this runs, as the counts are handed
    // to countView().
    entries_.viewCount = views_.countView(entries_.counts);
    setWindowTitle(toDisplay((newsgroup_ ? " Newsgroup database: " : " Forum database: ") +
                             Mem.Description.str() + " Messages [" +
                             std::to_string(entries_.viewCount) + "]"));
}

// After a purge or a count the view is prepared again, which counts it anew.
void BrowseMsgNmbr::reload() {
    prepareView();
    refreshTitle();
    layer().showMessage(views_.context.CurrentId);
    afterRebuild();
    // Stored last, so that the other windows find the view and the message the rebuild has settled
    // on.
    storeContext();
}

void BrowseMsgNmbr::startFind() {
    StartFindText();
}

// ---------------------------------------------------------------------------------------------
// Entries and limits

std::vector<EntryLink> BrowseMsgNmbr::entryLinks() {
    // Views 6 and 9 have no link: a typed date is read straight from its field by
    // acceptNumberOrDate(), and the search result has no entry.
    return {LinkEntry(1, entries_.msgNumber), LinkEntry(2, entries_.thread),
            LinkEntry(3, entries_.section),   LinkEntry(4, entries_.sender),
            LinkEntry(5, entries_.receiver),  LinkEntry(7, entries_.keyWord),
            LinkEntry(8, entries_.topic)};
}

// The thread in the Threads buffer (none when not `found`) becomes the thread limit.
void BrowseMsgNmbr::setThreadLimit(bool found) {
    // Must follow the read of the thread directly, as everything is taken from the buffer. Entry
    // and "before" text are set alike, so acceptThread() sees an unchanged entry and does not look
    // the thread up again.
    MsgBrowseContext& c = views_.context;
    entries_.thread = entries_.threadBefore = found ? THR.HEADING.str() : std::string();
    c.ThreadNumber = found ? THR.THREADNUMBER.get() : 0;
    c.ThreadShort = firstChars(entries_.thread.view(), 10);
    entries_.counts.thread = found ? THR.MSGCOUNT.get() : 0;
}

// The section in the Sections buffer (none when not `found`) becomes the section entry; the
// count stays the last chosen section's when none is found.
void BrowseMsgNmbr::setSectionLimit(bool found) {
    // The section's id is not touched here; the caller sets SectionId in the context itself.
    entries_.section = entries_.sectionBefore = found ? sectionText() : std::string();
    if (found) entries_.counts.section = SEC.MSGCOUNT;
}

void BrowseMsgNmbr::takeLimitOfRow(int view) {
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty() || view < 2 || view > 5) return;
    const RowData& d = dataOf(engine->row(engine->currentRow()));
    if (view == 2) {
        THR.THREADNUMBER = d.threadNumber;
        // The number is tested first, so thread 0 reads nothing and simply clears the limit. The
        // section and person cases below work in the same way.
        setThreadLimit(d.threadNumber != 0 && Threads.get(THR.ThreadKey));
    } else if (view == 3) {
        views_.context.SectionId = d.sectionId;
        SEC.SECSYSID = d.sectionId;
        setSectionLimit(d.sectionId != 0 && Sections.get(SEC.SysIdKey));
    } else {
        const std::uint32_t id = view == 4 ? d.senderId : d.receiverId;
        PER.PERSONID = id;
        setPersonLimit(view, id != 0 && Person.get(PER.PersonKey));
    }
    showEntries();
}

void BrowseMsgNmbr::setPersonLimit(int view, bool found) {
    // Reads the Person buffer, which must hold the chosen person when `found` is true. Otherwise
    // names, id, short name and count are all cleared, and the view stands without a limit. The
    // count is FROMCOUNT for a sender and TOCOUNT for a receiver.
    const std::string last = found ? PER.LASTNAME.str() : std::string();
    const std::uint32_t id = found ? PER.PERSONID.get() : 0;
    const bool sender = view == 4;
    (sender ? entries_.sender : entries_.receiver) = last;
    (sender ? entries_.senderBefore : entries_.receiverBefore) = last;
    (sender ? entries_.senderFirst : entries_.receiverFirst) =
        found ? PER.FIRSTNAME.str() : std::string();
    (sender ? views_.context.SenderId : views_.context.ReceiverId) = id;
    (sender ? views_.context.SenderShort : views_.context.ReceiverShort) = firstChars(last, 10);
    (sender ? entries_.counts.sender : entries_.counts.receiver) =
        found ? (sender ? PER.FROMCOUNT.get() : PER.TOCOUNT.get()) : 0;
}

void BrowseMsgNmbr::findPerson(int view, bool forget, bool forced) {
    const bool sender = view == 4;
    // A reference into the context, so the lookup writes the chosen id straight into it. `forget`
    // sets it to 0 first, which makes the typed name count instead of the person chosen before.
    std::uint32_t& id = sender ? views_.context.SenderId : views_.context.ReceiverId;
    if (forget) id = 0;
    std::string last((sender ? entries_.sender : entries_.receiver).view());
    std::string first((sender ? entries_.senderFirst : entries_.receiverFirst).view());
    std::uint32_t sent = 0, received = 0;
    // The id is tested after the call, since the lookup is what sets it; a return of 1 without an
    // id is treated as not found.
    const bool found =
        PersonLup(id, last, 25, first, 25, sent, received, forced ? 1 : 0) == 1 && id != 0;
    entries_.spare = sender ? received : sent;
    if (found) {
        PER.PERSONID = id;
        // setPersonLimit() works from the Person buffer, so the chosen person's record is read
        // into it first.
        Person.get(PER.PersonKey);
    }
    setPersonLimit(view, found);
}

void BrowseMsgNmbr::acceptEntry(int view, bool forced) {
    if (closed_ || view < 1 || view > 8) return;
    if (view == 1 || view == 6) {
        acceptNumberOrDate(view);
        return;
    }
    // Moves the typed texts into entries_, on which the comparisons with the "before" texts
    // depend.
    readEntries();
    if (view != viewCode()) {
        // What was typed stands over the row's limit that the tab takes.
        const QString typed = entry_[static_cast<std::size_t>(view - 1)]->text();
        switchView(view);
        entry_[static_cast<std::size_t>(view - 1)]->setText(typed);
        readEntries();
    }
    MsgBrowseContext& c = views_.context;
    switch (view) {
        case 2:
            acceptThread(forced);
            break;
        case 3:
            acceptSection(forced);
            break;
        case 4:
        case 5: {
            const bool sender = view == 4;
            const FixedString<25>& typed = sender ? entries_.sender : entries_.receiver;
            const FixedString<25>& before =
                sender ? entries_.senderBefore : entries_.receiverBefore;
            // The known person is dropped when the call is forced, the name has changed or the
            // name is blank. With "Smith" typed over "Jones" the id becomes 0 and the search goes
            // by name; with "Jones" left alone the id is passed on as it is.
            findPerson(view, forced || !(typed == before.view()) || typed.blank(), forced);
            break;
        }
        // Only views 7 and 8 arrive here, the others having been handled above. Without a word or
        // topic the method returns at once, leaving the list as it stands.
        default: {
            const bool word = view == 7;
            if (!lookUpWordOrTopic(word, word ? entries_.keyWord : entries_.topic,
                                   word ? entries_.keyWordBefore : entries_.topicBefore,
                                   word ? c.WordId : c.TopicId,
                                   word ? entries_.counts.word : entries_.counts.topic, forced))
                return;
            break;
        }
    }
    rebuildFromTop();
    view_->setFocus();
}

void BrowseMsgNmbr::acceptThread(bool forced) {
    MsgBrowseContext& c = views_.context;
    // Tested on the field itself, where the leading blank is still exactly as typed. The return
    // skips the lookup, so no list opens for an entry meant to remove the limit.
    if (entry_[1]->text().startsWith(' ')) {
        // A leading blank lifts the thread limit.
        entries_.thread = entries_.threadBefore = "";
        c.ThreadNumber = 0;
        c.ThreadShort = "";
        return;
    }
    // An unchanged entry keeps its thread number without a lookup; this is how filterRow() accepts
    // the limit it has just taken from the row.
    if (forced || !(entries_.thread == entries_.threadBefore.view())) {
        c.ThreadNumber = 0;
        std::string text(entries_.thread.view());
        const bool found =
            ThreadLup(c.ThreadNumber, text, 50, entries_.counts.thread, forced ? 1 : 0) == 1 &&
            c.ThreadNumber != 0;
        entries_.thread = found ? text : std::string();
        if (!found) c.ThreadNumber = 0;
    }
    c.ThreadShort = firstChars(entries_.thread.view(), 10);
    entries_.threadBefore = entries_.thread.view();
}

void BrowseMsgNmbr::acceptSection(bool forced) {
    MsgBrowseContext& c = views_.context;
    if (forced || !(entries_.section == entries_.sectionBefore.view())) {
        c.SectionId = 0;
        std::string text(entries_.section.view());
        const bool found =
            SectionLup(c.SectionId, text, 35, entries_.counts.section, forced ? 1 : 0) == 1 &&
            c.SectionId != 0;
        if (found) {
            entries_.section = text;
        } else {
            // Without a choice the view takes the database's first section.
            Sections.clear();
            // With the key fields cleared, the first record read in SectionKey order is the first
            // section. In a database without sections the entry becomes empty and the id 0.
            const bool first = Sections.set(SEC.SectionKey) && Sections.next();
            entries_.section = first ? sectionText() : std::string();
            c.SectionId = first ? SEC.SECSYSID.get() : 0;
            if (first) entries_.counts.section = SEC.MSGCOUNT;
        }
    }
    entries_.sectionBefore = entries_.section.view();
}

// The number (view 1) or date (view 6) typed: the page around that message, the nearest
// lower number or older date when there is none.
void BrowseMsgNmbr::acceptNumberOrDate(int view) {
    QLineEdit* e = entry_[static_cast<std::size_t>(view - 1)];
    const std::string text = fromDisplay(e->text().trimmed());
    e->clear();
    entries_.msgNumber = "";
    std::int32_t date = 0;
    std::uint32_t number = 0;
    if (view == 6) {
        date = text.empty() ? 0 : TypedDate(text, datePicture_);
    } else {
        bool ok = false;
        // Text that is not a number, a negative one or one too large for 32 bits counts as 0, and
        // 0 means nothing was entered: the focus returns to the list and the view does not change.
        number = QString::fromStdString(text).toUInt(&ok);
        if (!ok) number = 0;
    }
    entries_.date = 0;
    if (date <= 0 && number == 0) {
        view_->setFocus();
        return;
    }
    // Switched before the buffer is filled, so that nothing the switch reads can disturb the
    // position set up below.
    if (viewCode() != view) switchView(view);
    MsgNmbr.clear();
    if (view == 6) {
        MSG.DATE = date;
        // The largest possible number stands beyond any message number of that date, so the
        // position depends on the date and not on a leftover number.
        MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
    } else {
        MSG.MSGNUMBER = number;
    }
    rebuildAtBuffer();
    view_->setFocus();
}

// The caller must have filled the key fields of the current view in the MSG buffer; they are the
// place the page is built around.
void BrowseMsgNmbr::rebuildAtBuffer() {
    view_->engine()->rebuildAroundBuffer();
    afterRebuild();
}

bool BrowseMsgNmbr::isLocatorView(int view) const {
    return view == 2 || view == 3 || view == 4 || view == 5;
}

// The locator of views 2 to 5: the typed text in the view's leading name field. Views 2, 4
// and 5 lift their limit and clear the context but for its view; view 3 keeps its section.
void BrowseMsgNmbr::locate(const std::string& text) {
    MsgBrowseContext& c = views_.context;
    const int v = viewCode();
    // Cut once here for all four views, as the alpha fields are compared over ten characters.
    const std::string part = firstChars(text, kLocatorLength);
    if (v == 2) {
        entries_.thread = entries_.threadBefore = "";
        c.ThreadNumber = 0;
        entries_.counts.thread = 0;
    } else if (v == 4 || v == 5) {
        PER.PERSONID = 0;
        setPersonLimit(v, false);
    }
    showEntries();
    // Done before the buffer is cleared and filled, so that preparing the view cannot overwrite
    // the position.
    prepareView();
    MsgNmbr.clear();
    switch (v) {
        case 2:
            MSG.THREADALPHA = part;
            break;
        case 3:
            MSG.SECSYSID = c.SectionId;
            MSG.THREADALPHA = part;
            break;
        case 4:
            MSG.FROMALPHA = part;
            MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
            break;
        default:
            MSG.TOALPHA = part;
            MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
            break;
    }
    view_->engine()->rebuildAroundBuffer();
    if (v != 3) {
        // The current message is saved across the reset, since the rebuild has just settled it.
        // The title is refreshed afterwards, so its count is made with the limits already gone.
        const MsgBrowseContext kept = views_.context;
        views_.context = MsgBrowseContext{};
        views_.context.ViewCode = kept.ViewCode;
        views_.context.CurrentId = kept.CurrentId;
    }
    refreshTitle();
    afterRebuild();
}

void BrowseMsgNmbr::filterRow() {
    const int v = viewCode();
    // In the number and date views there is no limit to take, so the entry is offered for typing.
    // Views 2, 4 and 5 take the current row's thread or person and rebuild; the remaining views do
    // nothing.
    if (v == 1 || v == 6) entry_[static_cast<std::size_t>(v - 1)]->setFocus();
    if (v == 2 || v == 4 || v == 5) {
        takeLimitOfRow(v);
        acceptEntry(v);
    }
}

// ---------------------------------------------------------------------------------------------
// Steps

void BrowseMsgNmbr::stepLimit(bool next) {
    const int v = viewCode();
    // The step methods below read the current row without testing for one, so an empty list has to
    // be caught here.
    if (v < 2 || v > 5 || view_->engine()->isEmpty()) {
        QApplication::beep();
        return;
    }
    if (v == 2) stepThread(next);
    if (v == 3) stepThreadInSection(next);
    if (v == 4 || v == 5) stepPerson(next);
}

// The thread after (or before) thread `number` in subject order, over AlphaKey, or within
// `section` over SecKey; threads of one subject are passed one by one in key order. Leaves
// the thread found in the buffer.
bool BrowseMsgNmbr::neighbourThread(bool next, std::uint32_t number, std::uint32_t section,
                                    bool inSection) {
    THR.THREADNUMBER = number;
    const std::string alpha = Threads.get(THR.ThreadKey) ? THR.ALPHA.str() : std::string();
    Threads.clear();
    THR.SECSYSID = section;
    THR.ALPHA = alpha;
    // Set once the starting thread has been met, which is what tells threads of the same subject
    // apart. Take B(5), B(9), C(2) in key order, read forwards from the first B: from 5 the next
    // is 9; from 9, thread 5 is skipped as neither passed nor greater, 9 sets the flag and C(2) is
    // found. Should the starting thread not be met, the first greater subject ends the search.
    bool passed = false;
    if (!Threads.setFrom(inSection ? THR.SecKey : THR.AlphaKey)) return false;
    while (next ? Threads.next() : Threads.previous()) {
        // The key runs on into the next section, so a change of section means there is no further
        // thread in this one.
        if (inSection && THR.SECSYSID != section) return false;
        const std::string a = THR.ALPHA.str();
        if (THR.THREADNUMBER == number)
            passed = true;
        else if (passed || (next ? a > alpha : a < alpha))
            return true;
    }
    return false;
}

// For a step that leads nowhere. The search has left other records in the buffers, so the current
// row is fetched again to make them agree with the list.
void BrowseMsgNmbr::stay() {
    QApplication::beep();
    view_->engine()->fetchCurrent();
}

void BrowseMsgNmbr::stepThread(bool next) {
    BrowseEngine* engine = view_->engine();
    if (!neighbourThread(next, dataOf(engine->row(engine->currentRow())).threadNumber, 0, false))
        return stay();
    // Takes the thread that neighbourThread() left in the buffer, so nothing may read Threads in
    // between.
    setThreadLimit(true);
    rebuildFromTop();
}

// The next (or previous) thread of the current row's section; the section limit stays.
void BrowseMsgNmbr::stepThreadInSection(bool next) {
    BrowseEngine* engine = view_->engine();
    // Copied, because the section id is needed after other records have been read and a rebuild
    // replaces the rows.
    const RowData d = dataOf(engine->row(engine->currentRow()));
    if (!neighbourThread(next, d.threadNumber, d.sectionId, true)) return stay();
    entries_.thread = THR.HEADING.str();
    views_.context.ThreadNumber = THR.THREADNUMBER;
    showEntries();
    MsgNmbr.clear();
    MSG.SECSYSID = d.sectionId;
    MSG.THREADALPHA = firstChars(THR.HEADING.view(), 10);
    // Threads whose headings share their first ten characters have the same THREADALPHA; the
    // number points to the right one among them.
    MSG.THREADNUMBER = THR.THREADNUMBER;
    rebuildAtBuffer();
}

// The previous or next sender or receiver: the file just before the person's first message
// or after the last one in the view's key.
void BrowseMsgNmbr::stepPerson(bool next) {
    BrowseEngine* engine = view_->engine();
    const int v = viewCode();
    const RowData d = dataOf(engine->row(engine->currentRow()));
    const std::uint32_t id = v == 4 ? d.senderId : d.receiverId;
    PER.PERSONID = id;
    const std::string last = id != 0 && Person.get(PER.PersonKey) ? PER.LASTNAME.str() : "";
    // References to the buffer fields, not copies: they first take the starting key and, after the
    // read, give the person of the message found.
    StrField& nameField = v == 4 ? MSG.FROMALPHA : MSG.TOALPHA;
    ULongField& idField = v == 4 ? MSG.FROMID : MSG.TOID;
    MsgNmbr.clear();
    nameField = firstChars(last, 10);
    idField = id;
    // For sender 7 going forwards the key is the name, 7 and 4294967295, past that sender's
    // messages, so the next record belongs to someone else. Going backwards, number 0 puts it
    // ahead of them.
    MSG.MSGNUMBER = next ? std::numeric_limits<std::uint32_t>::max() : 0;
    const bool read = MsgNmbr.setFrom(v == 4 ? MSG.FromKey : MSG.ToKey) &&
                      (next ? MsgNmbr.next() : MsgNmbr.previous());
    PER.PERSONID = idField;
    // Finding the same person again means that no step was made, so it is treated like the end of
    // the file. Otherwise the Person record read here is the one setPersonLimit() uses.
    if (!read || idField == id || !Person.get(PER.PersonKey)) return stay();
    setPersonLimit(v, true);
    rebuildFromTop();
}

// ---------------------------------------------------------------------------------------------
// Bookmark, hold status, events

void BrowseMsgNmbr::holdStatus(int choice) {
    BrowseEngine* engine = view_->engine();
    if (engine->isEmpty() || closed_) return;
    const int row = engine->currentRow();
    const RowData d = dataOf(engine->row(row));
    std::uint8_t status = 0;
    QPointer<BrowseMsgNmbr> self(this);
    const int entry = MsgHoldPopup(choice, d.msgNumber, d.threadNumber, d.sectionId, status);
    // The window may be closed or destroyed while the popup is up, so the guarded pointer is
    // tested before any member is touched. Entry 0 means that nothing was chosen.
    if (self.isNull() || closed_ || entry == 0) return;
    forgetCache();
    // A hold on a thread or section concerns other rows too. Entries 1 to 3 change the current row
    // alone, 4 to 6 the rows of its thread, 7 to 9 those of its section. Higher entries change no
    // row data, but the repaint picks up a new database status.
    for (int r = 0; r < engine->rows(); ++r) {
        engine->updateRow(r, [&](BrowseRow& br) {
            RowData rd = dataOf(br);
            if (entry <= 3 && r == row) rd.msgHold = status;
            if (entry >= 4 && entry <= 6 && rd.threadNumber == d.threadNumber)
                rd.threadHold = status;
            if (entry >= 7 && entry <= 9 && rd.sectionId == d.sectionId) rd.sectionHold = status;
            br.data = rd;
            paintRow(br);
        });
    }
    engine->fetchCurrent();
    // Asked when the menu has just marked the database, not on every later use of the menu.
    if (choice == 0 && entry == 12 && CurrentDbStatus == 2) post(context_.id(), kAskDeleteDatabase);
}

// The thread, sender and receiver views narrow a search result only with their limit chosen;
// the section view and the link views always.
bool BrowseMsgNmbr::searchNarrows() const {
    const MsgBrowseContext& c = views_.context;
    switch (viewCode()) {
        case 2:
            return c.ThreadNumber != 0;
        case 4:
            return c.SenderId != 0;
        case 5:
            return c.ReceiverId != 0;
        case 3:
        case 7:
        case 8:
        case 9:
            return true;
        // The number and date views show the whole database in another order, so they leave a
        // search result as it is.
        default:
            return false;
    }
}

bool BrowseMsgNmbr::searchKeeps(std::uint32_t id) {
    const MsgBrowseContext& c = views_.context;
    MSG.MSGNUMBER = id;
    // A hit whose message can no longer be read is dropped. The read also fills the MSG fields
    // compared below.
    if (!MsgNmbr.get(MSG.IdKey)) return false;
    const int v = viewCode();
    // Subtracting 6 turns views 7, 8 and 9 into 1, 2 and 3, and the views before them into zero or
    // less. For views 2 to 5 the last argument says whether the message meets the limit of that
    // view.
    return SearchHitInView(v - 6, id, c.WordId, c.TopicId,
                           v == 2   ? MSG.THREADNUMBER == c.ThreadNumber
                           : v == 3 ? MSG.SECSYSID == c.SectionId
                           : v == 4 ? MSG.FROMID == c.SenderId
                                    : MSG.TOID == c.ReceiverId);
}

void BrowseMsgNmbr::dropLimits() {
    // The limits go but the current message stays, so its id and the three values of the read-only
    // line are carried over. The view code is reset with the rest of the context.
    const std::uint32_t current = views_.context.CurrentId;
    views_.context = MsgBrowseContext{};
    views_.context.CurrentId = current;
    MsgEntries cleared;
    cleared.shownNumber = entries_.shownNumber;
    cleared.shownRef = entries_.shownRef;
    cleared.shownDate = entries_.shownDate;
    entries_ = cleared;
}

bool BrowseMsgNmbr::ownEvent(int event) {
    if (event == kThreadTreeShow) {
        // The thread tree leaves the wanted message in ShowMsgId before the event is handled. The
        // return value tells the caller whether the event was dealt with here.
        reposition(ShowMsgId);
        return true;
    }
    return false;
}

void StartBrowseMsgNmbr() {
    // No pointer is kept: the window lives on after the return, and when its files fail to open,
    // open() arranges its deletion.
    auto* window = new BrowseMsgNmbr();
    window->open();
}

}  // namespace qv
