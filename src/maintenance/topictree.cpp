// The topic classification tree (topictree.h).
#include "maintenance/topictree.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browse/browseservices.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/recordservices.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/transaction.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Shows the topics as a flat list of tree rows and marks those of the message the browse stands
// on. loadTopics() fills topics_ from Codes, refresh() fetches the browse's context and goes on
// only when it has changed, and build() reads the message's SIndex rows and makes the tree anew.
// The tree's input arrives through eventFilter(), which toggles or hides a topic, reloads, or
// posts an event to the browse. A row's number in the tree is its index in topics_, so both have
// to keep one order.
constexpr int kPlaceSlot = 6;
constexpr int kWait = 5;
// Each row keeps its topic's id, which finds the SIndex row, and its text, which finds the Codes
// record; a toggle needs both.
constexpr int kTopicRole = Qt::UserRole;
constexpr int kTextRole = Qt::UserRole + 1;
constexpr int kCarriedRole = Qt::UserRole + 2;
constexpr int kReloadEvent = 1367;
constexpr const char* kHelpTopic = "~Message_classification";

// Icon 1 marks a carried topic; icon 2 is empty, the size of icon 1, so that the texts align.
QIcon markIcon(bool carried) {
    const QIcon mark = themedIcon("emblem-default", QStyle::SP_DialogApplyButton);
    if (carried) return mark;
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

}  // namespace

TopicTree::TopicTree() : context_(this) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("CLASSIFY");
    setWindowTitle(toDisplay(" Topics"));
    setWindowIcon(themedIcon("tag", QStyle::SP_FileDialogListView));
    // A forum type other than 2 counts as 1. The kind is settled here for the window's life and
    // decides which context format is unpacked.
    kind_ = Mem.ForumType == 2 ? 2 : 1;
    tree_ = new QTreeWidget(this);
    tree_->setColumnCount(1);
    tree_->header()->hide();
    tree_->setRootIsDecorated(false);
    // Key presses arrive at the tree itself, mouse events at its viewport, so the filter has to
    // sit on both.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(tree_);
    setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 100, 60)).size());
    resize(220, 300);
    context_.onUserEvent = [this](int event) {
        if (event == kAttachTopics) refresh();
        // A saved topic does not change the browse's context, and refresh() would return without
        // doing anything; hence reload().
        if (event == kReloadEvent) reload();
    };
}

TopicTree::~TopicTree() {
    if (filesOpen_) OP_CLOSE(kClose, 1, 9);
}

void TopicTree::open() {
    OP_CLOSE(kOpen, 1, 9);
    filesOpen_ = true;
    loadTopics();
    tree_->setFont(KonfigFont(36));
    // After a failed registration close() finds registered_ false: it closes the files, but saves
    // no place and tells the browse nothing.
    if (TmCreate(&context_, kClassifyName, kFindGroup) == 0) {
        close();
        return;
    }
    registered_ = true;
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    refresh();
    tree_->setFocus();
    restoreCursor();
}

void TopicTree::loadTopics() {
    // Starting from an empty vector is what brings hidden topics back.
    topics_.clear();
    Codes.clear();
    COD.TYPE = 2;
    if (Codes.setFrom(COD.ClassKey))
        while (Codes.next() && COD.TYPE == 2) topics_.emplace_back(COD.INDEX.str(), COD.ID.get());
}

std::uint32_t TopicTree::currentMessage() const {
    // The id comes from the stored context and not from the browse, so a toggle acts on the
    // message whose marks are on show.
    return kind_ == 2 ? MailBrowseContext::unpack(lastContext_).CurrentId
                      : MsgBrowseContext::unpack(lastContext_).CurrentId;
}

void TopicTree::build() {
    carried_.clear();
    const std::uint32_t message = currentMessage();
    SIndex.clear();
    SIN.MSGNUMBER = message;
    if (SIndex.setFrom(SIN.MsgKey))
        while (SIndex.next() && SIN.MSGNUMBER == message) carried_.insert(SIN.ID.get());
    // The row number is taken before clear() deletes the items. With row 5 current and five rows
    // left afterwards, row 4 becomes current.
    const int keep = tree_->currentItem() ? tree_->indexOfTopLevelItem(tree_->currentItem()) : 0;
    const QSignalBlocker quiet(tree_);
    tree_->clear();
    for (const auto& [text, id] : topics_) {
        auto* item = new QTreeWidgetItem(tree_);
        item->setText(0, toDisplay(text));
        item->setData(0, kTopicRole, id);
        item->setData(0, kTextRole, toDisplay(text));
        const bool on = carried_.count(id) != 0;
        item->setData(0, kCarriedRole, on);
        item->setIcon(0, markIcon(on));
    }
    if (tree_->topLevelItemCount() > 0)
        tree_->setCurrentItem(tree_->topLevelItem(std::min(keep, tree_->topLevelItemCount() - 1)));
}

void TopicTree::refresh() {
    const std::string image =
        kind_ == 2 ? FetchMailBrowseContext().pack() : FetchMsgBrowseContext().pack();
    // haveContext_ lets the first call through even if the image equals the still empty
    // lastContext_.
    if (haveContext_ && image == lastContext_) return;
    haveContext_ = true;
    // Stored before build(), which takes the message's id from it.
    lastContext_ = image;
    build();
}

void TopicTree::reload() {
    loadTopics();
    build();
}

bool TopicTree::carried(int row) const {
    const QTreeWidgetItem* item = tree_->topLevelItem(row);
    return item != nullptr && item->data(0, kCarriedRole).toBool();
}

// The row and the topic's count in one transaction; true when both were written. The count
// moves only when the row did, and never below 0.
bool TopicTree::changeRow(std::uint32_t topic, const std::string& text, bool carried) {
    const std::uint32_t message = currentMessage();
    logout(kWait, {&SIndex, &Codes});
    // Without a transaction there is nothing to roll back, so this returns at once.
    if (TransCheck() != 0) return false;
    SIndex.clear();
    SIN.ID = topic;
    SIN.MSGNUMBER = message;
    if (carried) {
        // The row is held before it is deleted; if it cannot be had, the count in Codes is not
        // touched either.
        if (HoldRec(SIndex, SIN.IdKey, 1, 1) != 1 ||
            UppDat(SIndex, kOpDelete, kReportAndRollBack) != 1) {
            rollback();
            return false;
        }
    } else if (UppDat(SIndex, kOpAdd, kReportAndRollBack) != 1) {
        // UppDat is called in the mode that reports and rolls back, so its failure needs no
        // rollback() here; a failed HoldRec does.
        return false;
    }
    Codes.clear();
    COD.TYPE = 2;
    // Codes is found by type and text, not by id, which is why the caller passes the text along.
    COD.INDEX = text;
    if (HoldRec(Codes, COD.ClassKey, 1, 1) != 1) {
        rollback();
        return false;
    }
    const std::uint32_t count = COD.COUNT;
    // Attaching turns 3 into 4 and taking off turns 3 into 2; an unsigned 0 stays 0 and does not
    // wrap to 4294967295.
    COD.COUNT = carried ? (count > 0 ? count - 1 : 0) : count + 1;
    if (UppDat(Codes, kOpChange, kReportAndRollBack) != 1) return false;
    commit();
    return TransCheck() == 0;
}

void TopicTree::toggle(int row) {
    QTreeWidgetItem* item = tree_->topLevelItem(row);
    if (item == nullptr || currentMessage() == 0) return;
    const std::uint32_t topic = item->data(0, kTopicRole).toUInt();
    // build() stored the text converted for display; the key needs it converted back.
    const std::string text = fromDisplay(item->data(0, kTextRole).toString());
    changeRow(topic, text, item->data(0, kCarriedRole).toBool());
    // The mark shows what is stored, whatever the outcome.
    SIndex.clear();
    SIN.ID = topic;
    SIN.MSGNUMBER = currentMessage();
    const bool on = SIndex.get(SIN.IdKey);
    if (on)
        carried_.insert(topic);
    else
        carried_.erase(topic);
    item->setData(0, kCarriedRole, on);
    item->setIcon(0, markIcon(on));
}

void TopicTree::hide(int row) {
    if (row < 0 || row >= static_cast<int>(topics_.size())) return;
    // This drops the topic from memory alone: its Codes record and SIndex rows stay.
    topics_.erase(topics_.begin() + row);
    build();
}

void TopicTree::postToBrowse(int event) {
    // An id of 0 means that the browse is not registered, and the event is dropped.
    if (const int id = TmGetId(BrowseNameOf(kind_ == 2 ? 2 : 1)); id != 0) post(id, event);
}

bool TopicTree::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

bool TopicTree::eventFilter(QObject* watched, QEvent* e) {
    if (watched == tree_ && e->type() == QEvent::KeyPress) {
        if (const int button = NavigationButtonOfKey(static_cast<QKeyEvent*>(e)); button != 0) {
            postToBrowse(kControlEventBase + button);
            postToBrowse(kBrowseToFront);
            // Consumed here, so that a navigation key moves the browse and not the tree's current
            // row.
            return true;
        }
    }
    if (watched == tree_->viewport()) {
        const auto* mouse = static_cast<QMouseEvent*>(e);
        if (e->type() == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
            if (QTreeWidgetItem* item = tree_->itemAt(mouse->pos()))
                hide(tree_->indexOfTopLevelItem(item));
            return true;
        }
        // The first click of a right double click has already hidden a row through the press
        // above; the reload brings it back with the others.
        if (e->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::RightButton) {
            reload();
            return true;
        }
        // The release is passed on, so the tree still handles the click itself.
        if (e->type() == QEvent::MouseButtonRelease) postToBrowse(kBrowseToFront);
        // Right double clicks have returned above, so this toggles for the other buttons.
        if (e->type() == QEvent::MouseButtonDblClick) {
            if (QTreeWidgetItem* item = tree_->itemAt(mouse->pos()))
                toggle(tree_->indexOfTopLevelItem(item));
            postToBrowse(kBrowseToFront);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TopicTree::closeEvent(QCloseEvent* e) {
    if (!closed_) {
        closed_ = true;
        if (registered_) {
            SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
            // Posted while this window is still registered, and skipped when it never was.
            postToBrowse(kClassifyClosed);
            TmDestroy(kClassifyName);
            registered_ = false;
        }
        if (filesOpen_) OP_CLOSE(kClose, 1, 9);
        filesOpen_ = false;
    }
    e->accept();
}

void CLASSIFY() {
    auto* window = new TopicTree();
    window->open();
}

}  // namespace qv
