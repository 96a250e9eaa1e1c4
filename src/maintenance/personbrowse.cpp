// The person browse (see personbrowse.h).
#include "maintenance/personbrowse.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <limits>

#include "browse/browseservices.h"
#include "core/browsecontext.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "maintenance/aliaswindow.h"
#include "maintenance/personform.h"
#include "maintenance/personmerge.h"
#include "maintenance/personservices.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"
#include "runtime/keycodes.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr int kPlaceSlot = 8;   // WindowPos
constexpr int kColumnList = 8;  // ListCol
// Matches the four columns of kListFormat, so that a width is restored and saved for each of them.
constexpr int kStoredColumns = 4;
// Length to which a last name is cut before it is compared with the sender names stored in
// messages: a 14-letter name is looked up by its first 10 letters.
constexpr std::size_t kShortNameWidth = 10;

// The order of the columns here must match the order in which fill() supplies the cells: name,
// address, sent count, received count.
constexpr const char* kListFormat =
    "140L(2)|M~Name~L(2)@s35@"
    "200L(2)|M~Address~L(2)@s60@"
    "40R(2)|M~Msg Sent~C(0)@n_6@"
    "40R(2)|M~Msg Rec.~C(0)@n_6@";

// Leaves a bracket open on purpose; setTitle() puts the record count and the closing bracket after
// it. Types other than 2 and 3 count as forums.
const char* kindOf(int type) {
    switch (type) {
        case 2:
            return " Mail Partners [";
        case 3:
            return " Newsgroup Participants [";
        default:
            return " Forum Members [";
    }
}

bool mailbox() {
    return Mem.ForumType == 2;
}

// Used with kOpen and kClose alike, so that both name the same files. The database type is read
// anew on each call, so the pairing holds only while Mem.ForumType stays the same between them.
void openFiles(std::uint8_t action) {
    if (mailbox())
        OP_CLOSE(action, 5, 13, 23, 22, 2);
    else
        OP_CLOSE(action, 5, 3, 23);
}

// The newest message the person in PER sent, through the sender key from its highest id on;
// the browse context of the sender view at it is stored by GoToMessage. False when there is
// none.
bool jumpToNewestSent() {
    const std::uint32_t id = PER.PERSONID;
    const std::string shortName(clip(PER.LASTNAME.raw().substr(0, kShortNameWidth)));
    if (mailbox()) {
        // Only the sender fields are real search values. Date, time and id are set to their
        // maximum so that the position lies at the newest end of this sender's entries, and the
        // first next() delivers the newest mail.
        Mail.clear();
        MAI.FROMALPHA = shortName;
        MAI.FROMID = id;
        MAI.DATE = std::numeric_limits<std::int32_t>::max();
        MAI.TIME = std::numeric_limits<std::int32_t>::max();
        MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
        if (!Mail.setFrom(MAI.FromKey) || !Mail.next()) return false;
        // next() also succeeds when the sender has no mail, by delivering the neighbouring entry
        // of the key, so both the id and the short name must still match.
        if (MAI.FROMID != id || !SameNameCopy(MAI.FROMALPHA, shortName)) return false;
        MailBrowseContext c;
        c.ViewCode = 4;
        c.ViewCount = 1;
        c.CurrentId = MAI.MAILID;
        c.PartnerName = MAI.PAIRALPHA.raw();
        c.PartnerId = MAI.PAIRID;
        c.SenderId = MAI.FROMID;
        c.SenderShort = MAI.FROMALPHA.raw();
        c.ReceiverId = MAI.TOID;
        c.ReceiverShort = MAI.TOALPHA.raw();
        GoToMessage(c, c.CurrentId);
        return true;
    }
    // The same search for the other database types, where the message number alone stands for the
    // age of a message and no date or time is needed in the key.
    MsgNmbr.clear();
    MSG.FROMALPHA = shortName;
    MSG.FROMID = id;
    MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
    if (!MsgNmbr.setFrom(MSG.FromKey) || !MsgNmbr.next()) return false;
    if (MSG.FROMID != id || !SameNameCopy(MSG.FROMALPHA, shortName)) return false;
    MsgBrowseContext c;
    c.ViewCode = 4;
    c.ViewCount = 1;
    c.CurrentId = MSG.MSGNUMBER;
    c.ThreadShort = MSG.THREADALPHA.raw();
    c.ThreadNumber = MSG.THREADNUMBER;
    c.SectionId = MSG.SECSYSID;
    c.SenderId = MSG.FROMID;
    c.SenderShort = MSG.FROMALPHA.raw();
    c.ReceiverId = MSG.TOID;
    c.ReceiverShort = MSG.TOALPHA.raw();
    GoToMessage(c, c.CurrentId);
    return true;
}

}  // namespace

// Builds and connects the widgets only. Registration, files, list format and the first page come
// in open(), so a window that was merely constructed shows no data.
BrowsePerson::BrowsePerson()
    : context_(this),
      tabs_(new QTabBar(this)),
      view_(new BrowseView(this)),
      alias_(new QPushButton(toDisplay("Show &Alias"), this)),
      merge_(new QPushButton(toDisplay("&Merge"), this)),
      show_(new QPushButton(toDisplay("&Show msg"), this)),
      update_(new QPushButton(toDisplay("&Update"), this)) {
    setObjectName(kBrowsePersonName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(themedIcon("system-users", QStyle::SP_FileDialogDetailedView));
    tabs_->addTab(toDisplay("By Last&Name"));
    tabs_->addTab(toDisplay("By &Address"));
    tabs_->setTabToolTip(0, toDisplay("Sort by lastname"));
    tabs_->setTabToolTip(1, toDisplay("Sort by CIS adress"));
    alias_->setToolTip(toDisplay("Show related alias addresses"));
    merge_->setToolTip(toDisplay("Open merge duplicates window"));
    show_->setToolTip(toDisplay("Show messages for this sender"));
    update_->setToolTip(toDisplay("Change first and last name"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {alias_, merge_, show_, update_}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(tabs_);
    layout->addWidget(view_, 1);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    view_->engine()->setFill([this](BrowseRow& row) { fill(row); });
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    // Mouse events of an item view arrive at its viewport, not at the view itself, so the drag
    // detection in eventFilter() has to watch the viewport.
    view_->list()->viewport()->installEventFilter(this);
    connect(view_, &BrowseView::activated, this, [this](int) { updatePerson(); });
    connect(view_->engine(), &BrowseEngine::pageChanged, this, [this] { enableButtons(); });
    // Tabs count from 0 and sort orders from 1: tab 1, the address tab, gives order 2.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int i) { setSortOrder(i + 1); });
    connect(alias_, &QPushButton::clicked, this, &BrowsePerson::showAlias);
    connect(merge_, &QPushButton::clicked, this, &BrowsePerson::startMerge);
    connect(show_, &QPushButton::clicked, this, &BrowsePerson::showMessage);
    connect(update_, &QPushButton::clicked, this, &BrowsePerson::updatePerson);
    context_.onUserEvent = [this](int e) {
        if (e == kPersonsChangedEvent && !closed_) {
            // Also after a merge that stopped halfway: the page shows what is stored.
            setTitle();
            view_->engine()->refresh();
        }
    };
    context_.onCloseRequest = [this] { placeCarrier(this)->close(); };
}

// Covers a window destroyed without a close. After closeDown() filesOpen_ is false, so the files
// are not closed a second time.
BrowsePerson::~BrowsePerson() {
    if (filesOpen_) openFiles(kClose);
}

// Registers first, then opens the files. If either step fails the window was never shown and gets
// no close event, so WA_DeleteOnClose would not apply and deleteLater() has to free it.
void BrowsePerson::open() {
    registered_ = TmCreate(&context_, kBrowsePersonName, kNotToolsGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    openFiles(kOpen);
    filesOpen_ = Person.isOpen();
    if (!filesOpen_) {
        restoreCursor();
        deleteLater();
        return;
    }
    view_->setFont(KonfigFont(33));
    view_->setListFormat(kListFormat);
    RestoreColumnWidths(view_, kColumnList, kStoredColumns);
    setTitle();
    // Wide enough for the four columns until the user gives it a place of its own.
    resize(dialogUnitsToPixels(QRect(0, 0, 300, 170)).size());
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    // Fills the first page, so the files must be open and the list format set by now.
    setSortOrder(1);
    view_->setFocus();
    restoreCursor();
}

void BrowsePerson::setTitle() {
    setWindowTitle(toDisplay(" " + Mem.Description.str() + kindOf(Mem.ForumType) +
                             std::to_string(Person.records()) + "]"));
}

// Any value but 2 selects the name order. Both a click on a tab and open() end here.
void BrowsePerson::setSortOrder(int order) {
    order_ = order == 2 ? 2 : 1;
    if (tabs_->currentIndex() != order_ - 1) {
        // Without the blocker, moving the tab would emit currentChanged and call this method
        // again.
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(order_ - 1);
    }
    view_->engine()->setFile(&Person, order_ == 1 ? PER.NameKey : PER.AddressKey);
    view_->engine()->rebuildFromTop();
    enableButtons();
}

void BrowsePerson::fill(BrowseRow& row) const {
    const std::vector<ListColumn>& c = view_->engine()->columns();
    if (c.size() < 4) return;
    row.cells = {
        {formatCell(c[0], PersonListName(PER.LASTNAME.raw(), PER.FIRSTNAME.raw()))},
        {formatCell(c[1], PER.ADDRESS.view())},
        {formatCell(c[2], static_cast<std::int64_t>(PER.FROMCOUNT.get()))},
        {formatCell(c[3], static_cast<std::int64_t>(PER.TOCOUNT.get()))},
    };
    // dragData() reads this back with an any_cast to std::uint32_t, which yields null unless the
    // stored type is exactly that.
    row.data = PER.PERSONID.get();
}

// Only Update depends on the list having rows; Alias and Show check for a row themselves when
// clicked, and Merge needs none.
void BrowsePerson::enableButtons() {
    update_->setEnabled(!view_->engine()->isEmpty());
}

bool BrowsePerson::listKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        placeCarrier(this)->close();
        return true;
    }
    const int code = locatorKeyCode(e);
    if (code == 0) return false;
    // IncrementStep() is not handed the key, so the code must be stored before it is called. Any
    // result but 1 leaves the list where it is.
    setLastKeyCode(code);
    std::string text;
    if (IncrementStep(text) != 1) return false;
    // The buffer is emptied so that only the field of the active sort order carries the search
    // text. With "Sm" typed in name order, LASTNAME is "Sm" and the page is rebuilt around that
    // position.
    Person.clear();
    if (order_ == 1)
        PER.LASTNAME = text;
    else
        PER.ADDRESS = text;
    view_->engine()->rebuildAroundBuffer();
    return true;
}

// Returns null when no row is current. Otherwise the caller owns the result until it hands it to a
// QDrag. The id travels as decimal text, person 42 as "42".
QMimeData* BrowsePerson::dragData() const {
    const BrowseEngine* engine = view_->engine();
    if (engine->currentRow() < 0) return nullptr;
    const auto* id = std::any_cast<std::uint32_t>(&engine->row(engine->currentRow()).data);
    if (id == nullptr) return nullptr;
    auto* data = new QMimeData;
    data->setData(kPersonDragFormat, QByteArray::number(*id));
    return data;
}

bool BrowsePerson::eventFilter(QObject* watched, QEvent* e) {
    if (watched == view_->list()->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            // The press is only noted and passed on, so the list still handles the click itself.
            pressedAt_ = static_cast<QMouseEvent*>(e)->position().toPoint();
        } else if (e->type() == QEvent::MouseMove) {
            auto* m = static_cast<QMouseEvent*>(e);
            // Distance is the sum of both axes: with a drag distance of 10, a move of 6 across and
            // 4 down starts the drag.
            if ((m->buttons() & Qt::LeftButton) != 0 &&
                (m->position().toPoint() - pressedAt_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                if (QMimeData* data = dragData()) {
                    auto* drag = new QDrag(this);
                    drag->setMimeData(data);
                    drag->exec(Qt::CopyAction);
                    return true;
                }
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

// fetchCurrent() loads the current row's person into PER before the form runs. While inForm_ is
// set, closeEvent() refuses to close and the other actions return at once. The page is reread only
// when the form answers with 1.
void BrowsePerson::updatePerson() {
    if (closed_ || inForm_ || !view_->engine()->fetchCurrent()) return;
    inForm_ = true;
    GlobalRequest = 2;
    UPDATEPERSON();
    inForm_ = false;
    if (GlobalResponse == 1) view_->engine()->refresh();
    view_->setFocus();
}

void BrowsePerson::showAlias() {
    if (closed_ || inForm_) return;
    if (!view_->engine()->fetchCurrent()) {
        QApplication::beep();
        return;
    }
    AliasPerson person;
    std::vector<AliasRow> rows;
    BuildAliasData(person, rows);
    if (rows.empty()) {
        QApplication::beep();
        return;
    }
    // Checked after the rows are built, so a person without aliases gives a beep even while an
    // alias window is open. A running window is only sent kRestoreEvent and the new rows are
    // dropped.
    if (const int running = TmGetId(kShowAliasName); running != 0) {
        post(running, kRestoreEvent);
        return;
    }
    StartShowAlias(std::move(person), std::move(rows));
}

void BrowsePerson::startMerge() {
    if (closed_ || inForm_) return;
    if (const int running = TmGetId(kMergePersonsName); running != 0) {
        post(running, kRestoreEvent);
        return;
    }
    StartMergePersons();
}

void BrowsePerson::showMessage() {
    if (closed_ || inForm_) return;
    if (!view_->engine()->fetchCurrent()) {
        QApplication::beep();
        return;
    }
    const std::string address = PER.ADDRESS.str();
    // The qv:: is needed because the member of the same name hides the free function.
    if (!jumpToNewestSent())
        qv::showMessage("No messages from address " + address, "Warning!", Icon::Information);
}

bool BrowsePerson::event(QEvent* e) {
    if (windowKeyEvent(this, e, PersonHelpTopic())) return true;
    return QWidget::event(e);
}

void BrowsePerson::closeEvent(QCloseEvent* e) {
    if (inForm_) {
        e->ignore();
        return;
    }
    closeDown();
    e->accept();
    // Queued, so that the carrier closes only after this close event has been dealt with. If that
    // leads to another close of this window, closeDown() returns at once.
    if (QWidget* carrier = placeCarrier(this); carrier != this)
        QMetaObject::invokeMethod(carrier, &QWidget::close, Qt::QueuedConnection);
}

// Runs its steps once. Place and column widths are saved while the widgets still exist, and
// closed_ is set first so that a later change event no longer refreshes the list from closed
// files.
void BrowsePerson::closeDown() {
    if (closed_) return;
    closed_ = true;
    SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
    SaveColumnWidths(view_, kColumnList, kStoredColumns);
    if (registered_) TmDestroy(kBrowsePersonName);
    registered_ = false;
    if (filesOpen_) openFiles(kClose);
    filesOpen_ = false;
}

// No pointer is kept: the window frees itself, on closing or when open() fails.
void StartBrowsePerson() {
    auto* window = new BrowsePerson();
    window->open();
}

}  // namespace qv
