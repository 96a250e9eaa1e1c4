// The MailBox list (see mailboxlist.h).
#include "browse/mailboxlist.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>

#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/mailbox.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/keycodes.h"
#include "runtime/listformat.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Shows the Forums records whose TYPE is 2 and hands inserting and updating to UpDateBox(), with
// GlobalRequest, GlobalResponse and the FOR buffer shared between list and form. open() must
// follow construction: it registers the window, opens the files and only then fills the list.
// closed_ and inForm_ gate the actions and refreshes, and closeDown() undoes what open() set up,
// whether the user or the group closes the window.
constexpr const char* kName = "BrowseBox";
constexpr const char* kHelpTopic = "MailBox_Setup";
constexpr int kClosedEvent = 1331;  // to the frame: choose the database again
constexpr int kPlaceSlot = 1;       // WindowPos2
constexpr int kColumnList = 17;     // ListCol
constexpr int kStoredColumns = 3;

// The columns here, kStoredColumns and the cells built in fill() must agree in number and order.
constexpr const char* kListFormat =
    "100L(2)|M~MailBox owner name~L(2)@s40@"
    "150L(2)|M~MailBox address~L(2)@s60@"
    "25L(2)|M~Alt address~L(2)@s5@";

QRect units(int x, int y, int w, int h) {
    return dialogUnitsToPixels(QRect(x, y, w, h));
}

bool anyAlternative() {
    for (std::size_t i = 1; i <= 10; ++i)
        if (!FOR.ALTADDRESS[i].view().empty()) return true;
    return false;
}

}  // namespace

BrowseBox::BrowseBox()
    : context_(this),
      view_(new BrowseView(this)),
      insert_(new QPushButton(toDisplay("&Insert"), this)),
      update_(new QPushButton(toDisplay("&Update"), this)) {
    setObjectName(kName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(themedIcon("mail-mark-unread", QStyle::SP_FileDialogContentsView));
    setMinimumSize(units(0, 0, 189, 66).size());
    insert_->setToolTip(toDisplay("Add a new MailBox"));
    view_->engine()->setFill([this](BrowseRow& row) { fill(row); });
    // The list shows the mail databases only.
    view_->engine()->setAccept([] { return FOR.TYPE == 2; });
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    connect(view_, &BrowseView::activated, this, [this](int) { updateMailBox(); });
    connect(insert_, &QPushButton::clicked, this, &BrowseBox::insertMailBox);
    connect(update_, &QPushButton::clicked, this, &BrowseBox::updateMailBox);
    // Closed with its group: the frame is choosing anew already.
    context_.onCloseRequest = [this] { closeDown(false); };
}

// closeDown() clears filesOpen_, so this closes the files only for a window destroyed without
// passing through it.
BrowseBox::~BrowseBox() {
    if (filesOpen_) OP_CLOSE(kClose, 2);
}

void BrowseBox::open() {
    GlobalRequest = 0;
    GlobalResponse = 0;
    registered_ = TmCreate(&context_, kName, kNotToolsGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    dirnamn_ = Mem.Dirnamn.str();
    OP_CLOSE(kOpen, 2);
    filesOpen_ = Forums.isOpen();
    if (!filesOpen_) {
        restoreCursor();
        deleteLater();
        return;
    }
    nextDirNumber_ = NextDirNumber(1);
    std::uint32_t count = 0;
    FOR.TYPE = 2;
    // Counting stops at the first record of another type, so it relies on the key keeping equal
    // types together: types 1, 2, 2, 3 count 2.
    if (Forums.setFrom(FOR.TypeKey))
        while (Forums.next() && FOR.TYPE == 2) ++count;

    view_->setFont(KonfigFont(33));
    view_->setListFormat(kListFormat);
    RestoreColumnWidths(view_, kColumnList, kStoredColumns);
    setWindowTitle(toDisplay(" MailBoxes [" + std::to_string(count) + "]"));
    // In owner-name order, so that typing finds a name.
    view_->engine()->setFile(&Forums, FOR.AlphaKey);

    QWidget* carrier = openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(carrier)) {
        connect(sub->mdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* s) {
            // No refresh while the form runs, since the rows are read through the same FOR buffer
            // the form works on.
            if (s != nullptr && s == placeCarrier(this) && !closed_ && !inForm_)
                view_->engine()->refresh();
        });
    }
    layOut();
    view_->engine()->rebuildFromTop();
    view_->setFocus();
    restoreCursor();
}

// Reads the FOR buffer, so the row's record must be loaded there; with fewer than three columns
// the row is left untouched.
void BrowseBox::fill(BrowseRow& row) const {
    const std::vector<ListColumn>& c = view_->engine()->columns();
    if (c.size() < 3) return;
    row.cells = {
        {formatCell(c[0], FOR.DESCRIPTION.view())},
        {formatCell(c[1], FOR.MAILADDRESS.view())},
        {formatCell(c[2], anyAlternative() ? "Yes" : "No")},
    };
    row.data = FOR.ID.get();
}

bool BrowseBox::listKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        placeCarrier(this)->close();
        return true;
    }
    if (e->key() == Qt::Key_Insert) {
        insertMailBox();
        return true;
    }
    const int code = locatorKeyCode(e);
    if (code == 0) return false;
    setLastKeyCode(code);
    std::string text;
    // IncrementStep() is given no key, hence the code stored just before; any result but 1 leaves
    // the key unhandled.
    if (IncrementStep(text) != 1) return false;
    Forums.clear();
    FOR.DESCRIPTION = text;
    view_->engine()->rebuildAroundBuffer();
    return true;
}

// The cleared buffer gives the form an empty record; after response 1 the list is rebuilt around
// the record then in the buffer.
void BrowseBox::insertMailBox() {
    if (closed_ || inForm_) return;
    inForm_ = true;
    Forums.clear();
    GlobalRequest = 1;
    UpDateBox(nextDirNumber_);
    inForm_ = false;
    if (GlobalResponse == 1) view_->engine()->rebuildAroundBuffer();
    view_->setFocus();
}

void BrowseBox::updateMailBox() {
    // fetchCurrent() comes last, so the buffer is not reloaded under an open form; without a
    // current row nothing happens.
    if (closed_ || inForm_ || !view_->engine()->fetchCurrent()) return;
    inForm_ = true;
    GlobalRequest = 2;
    UpDateBox(nextDirNumber_);
    inForm_ = false;
    if (GlobalResponse == 1) view_->engine()->refresh();
    view_->setFocus();
}

void BrowseBox::layOut() {
    const int w = width(), h = height();
    // Width and height here are what the window loses, not the list's size: 10 units across leave
    // 5 each side, 26 down leave 5 above and 21 below.
    const QRect list = units(5, 5, 10, 26);
    view_->setGeometry(list.x(), list.y(), std::max(0, w - list.width()),
                       std::max(0, h - list.height()));
    // Offsets from the right and bottom edges: Insert starts 96 units from the right, Update 50,
    // both 18 above the bottom.
    const QRect from = units(96, 18, 50, 0);
    // Both fit in the 46 units between their left edges.
    const QSize button(units(0, 0, 44, 0).width(),
                       insert_->sizeHint().expandedTo(update_->sizeHint()).height());
    insert_->setGeometry(w - from.x(), h - from.y(), button.width(), button.height());
    update_->setGeometry(w - from.width(), h - from.y(), button.width(), button.height());
}

void BrowseBox::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layOut();
}

bool BrowseBox::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    if (e->type() == QEvent::WindowActivate && filesOpen_ && !closed_ && !inForm_)
        view_->engine()->refresh();
    return QWidget::event(e);
}

// The first close is refused and closeDown() queued, so it runs after this event has returned; its
// own close then arrives with closed_ set and is accepted. While the form is open, closing is
// refused outright.
void BrowseBox::closeEvent(QCloseEvent* e) {
    if (closed_) {
        e->accept();
        return;
    }
    e->ignore();
    if (inForm_) return;
    QMetaObject::invokeMethod(
        this, [this] { closeDown(true); }, Qt::QueuedConnection);
}

void BrowseBox::closeDown(bool byUser) {
    if (closed_) return;
    // Set before anything else, so a repeated call returns at once and closeEvent() lets the final
    // close through.
    closed_ = true;
    SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    SaveColumnWidths(view_, kColumnList, kStoredColumns);
    // A new MailBox's form leaves its folder in the global; the active database keeps its own.
    Mem.Dirnamn = dirnamn_;
    if (byUser) post(kFrameThread, kClosedEvent);
    if (registered_) TmDestroy(kName);
    registered_ = false;
    if (filesOpen_) OP_CLOSE(kClose, 2);
    filesOpen_ = false;
    GlobalResponse = 2;
    // Stays last: the window deletes itself on close, so no member may be used afterwards.
    placeCarrier(this)->close();
}

void StartBrowseBox() {
    auto* window = new BrowseBox();
    window->open();
}

}  // namespace qv
