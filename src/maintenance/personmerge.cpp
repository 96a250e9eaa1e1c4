// The person merge window (see personmerge.h).
#include "maintenance/personmerge.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "maintenance/personservices.h"
#include "runtime/browse.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// Collects dropped persons in a list, one of them marked to be kept, and merges the others into
// that one. PersonDropList reads the id out of a drop and hands it to drop(), which adds a row to
// rows_; keep() and remove() change rows_ too, and showRows() then rebuilds the list from it. A
// list position is therefore also an index into rows_, which the buttons rely on. keptId_ follows
// the row marked as kept and is 0 while there is none. merge() takes the rows one by one and
// closes the window when no merge failed.
constexpr int kPlaceSlot = 18;  // WindowPos2
constexpr int kAddressShown = 50;

bool mailbox() {
    return Mem.ForumType == 2;
}

// Opening and closing both go through here so that they name the same files. The last number
// depends on Mem.ForumType, so the type must be the same at both calls.
void openFiles(std::uint8_t action) {
    OP_CLOSE(action, 5, 23, mailbox() ? 13 : 3);
}

bool carriesPerson(const QMimeData* data) {
    return data != nullptr && data->hasFormat(kPersonDragFormat);
}

// A selected row keeps its status colour as its background.
class StatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // A selected cell is painted in the palette's highlight colour, so that colour is replaced for
    // this one cell. Without a stored status colour the normal highlight stays.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (const QVariant bg = index.data(kSelectedBackgroundRole); bg.isValid())
            option->palette.setColor(QPalette::Highlight, bg.value<QColor>());
    }
};

}  // namespace

PersonDropList::PersonDropList(QWidget* parent) : QTreeWidget(parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new StatusDelegate(this));
}

void PersonDropList::dragEnterEvent(QDragEnterEvent* e) {
    if (carriesPerson(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void PersonDropList::dragMoveEvent(QDragMoveEvent* e) {
    if (carriesPerson(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void PersonDropList::dropEvent(QDropEvent* e) {
    if (!carriesPerson(e->mimeData())) {
        e->ignore();
        return;
    }
    bool ok = false;
    // The id travels as decimal text: the bytes "1204" give 1204. Text that is not a number clears
    // ok, and the drop then adds nothing.
    const std::uint32_t id = e->mimeData()->data(kPersonDragFormat).toUInt(&ok);
    e->acceptProposedAction();
    if (ok && onDrop) onDrop(id);
}

MergePersons::MergePersons()
    : context_(this),
      list_(new PersonDropList(this)),
      keep_(new QPushButton(toDisplay("&Keep"), this)),
      remove_(new QPushButton(toDisplay("&Remove"), this)),
      merge_(new QPushButton(toDisplay("&Merge"), this)) {
    setObjectName(kMergePersonsName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(" Merge duplicate persons"));
    setWindowIcon(themedIcon("edit-group", QStyle::SP_FileDialogDetailedView));
    list_->setObjectName("persons");
    list_->setFont(KonfigFont(33));
    list_->setHeaderLabels({toDisplay("Status"), toDisplay("Name"), toDisplay("Address")});
    const QFontMetrics metrics(KonfigFont(33));
    list_->header()->resizeSection(0, metrics.horizontalAdvance(QString("Merge")) + 16);
    list_->header()->resizeSection(1, metrics.averageCharWidth() * 28);
    list_->setMinimumWidth(metrics.averageCharWidth() * 70);
    list_->onDrop = [this](std::uint32_t id) { drop(id); };
    keep_->setObjectName("keep");
    keep_->setToolTip(toDisplay("Keep highlighted person"));
    remove_->setObjectName("remove");
    remove_->setToolTip(toDisplay("Remove highlighted person fron merge"));
    merge_->setObjectName("merge");
    merge_->setToolTip(toDisplay("Merge selected persons"));

    auto* group = new QGroupBox(toDisplay(" Duplicate persons that should be merged "), this);
    (new QVBoxLayout(group))->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton* b : {keep_, remove_, merge_}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    connect(keep_, &QPushButton::clicked, this, &MergePersons::keep);
    connect(remove_, &QPushButton::clicked, this, &MergePersons::remove);
    connect(merge_, &QPushButton::clicked, this, [this] { merge(); });
    context_.onCloseRequest = [this] { placeCarrier(this)->close(); };
    showRows();
}

MergePersons::~MergePersons() {
    if (filesOpen_) openFiles(kClose);
}

void MergePersons::open() {
    // A window that could not register is never shown, so no close event would free it;
    // deleteLater does that instead. registered_ stays false, so the registration under this name
    // is left alone.
    registered_ = TmCreate(&context_, kMergePersonsName, kNotToolsGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    openFiles(kOpen);
    filesOpen_ = Person.isOpen() && PLINK.isOpen();
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    list_->setFocus();
    restoreCursor();
}

void MergePersons::showRows() {
    // The current row is read before clear() loses it. If the last of three rows was removed, it
    // is still 2 here and is clamped to 1, the new last row. With no current row, -1 becomes 0.
    const int at = list_->currentIndex().row();
    list_->clear();
    const QColor keepColour = KonfigColour(24), mergeColour = KonfigColour(25);
    for (const Row& r : rows_) {
        auto* item = new QTreeWidgetItem(
            list_, {toDisplay(r.keep ? "Keep" : "Merge"), toDisplay(r.name),
                    toDisplay(r.address.substr(
                        0, std::min(r.address.size(), std::size_t{kAddressShown})))});
        const QColor colour = r.keep ? keepColour : mergeColour;
        if (colour.isValid()) {
            for (int c = 0; c < 3; ++c) {
                item->setForeground(c, colour);
                item->setData(c, kSelectedBackgroundRole, colour);
            }
        }
    }
    if (!rows_.empty())
        list_->setCurrentItem(list_->topLevelItem(std::clamp(at, 0, int(rows_.size()) - 1)));
    keep_->setEnabled(!rows_.empty());
    remove_->setEnabled(!rows_.empty());
    // A merge needs the kept person and at least one other.
    merge_->setEnabled(rows_.size() > 1);
}

void MergePersons::drop(std::uint32_t id) {
    if (closed_ || !filesOpen_) return;
    for (const Row& r : rows_)
        if (r.id == id) return;
    Person.clear();
    PER.PERSONID = id;
    if (!Person.get(PER.PersonKey)) return;
    // The first person dropped into an empty list becomes the kept one, so a list with rows has a
    // kept person from the start.
    Row row{rows_.empty(),      MergeListName(PER.LASTNAME.raw(), PER.FIRSTNAME.raw()),
            PER.ADDRESS.str(),  id,
            PER.LASTNAME.str(), PER.PERSONSTRING.str()};
    if (row.keep) keptId_ = id;
    // rows_ stays sorted by id: with 4 and 9 listed, 7 goes in at index 1. The index is worked out
    // before the insert, which invalidates the iterator.
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), id,
                                     [](const Row& r, std::uint32_t v) { return r.id < v; });
    const int index = static_cast<int>(at - rows_.begin());
    rows_.insert(at, std::move(row));
    showRows();
    list_->setCurrentItem(list_->topLevelItem(index));
}

// Marks exactly one row and clears the mark on the others. An index past the end, as after the
// last row was removed, marks none and sets keptId_ to 0.
void MergePersons::keepRow(std::size_t row) {
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].keep = i == row;
    keptId_ = row < rows_.size() ? rows_[row].id : 0;
}

void MergePersons::keep() {
    const int row = list_->currentIndex().row();
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    keepRow(static_cast<std::size_t>(row));
    showRows();
}

void MergePersons::remove() {
    const int row = list_->currentIndex().row();
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    const bool wasKept = rows_[static_cast<std::size_t>(row)].keep;
    rows_.erase(rows_.begin() + row);
    // Row 0 has the lowest id because drop() keeps the rows sorted.
    if (wasKept) keepRow(0);
    showRows();
}

bool MergePersons::merge() {
    if (closed_ || !filesOpen_ || rows_.size() < 2) return false;
    Person.clear();
    // The kept person is read again for its last name as stored now, since it may have been
    // renamed after it was dropped. If it is gone, nothing is merged.
    PER.PERSONID = keptId_;
    if (!Person.get(PER.PersonKey)) return false;
    const std::string keptLast(PER.LASTNAME.raw());
    bool complete = true;
    std::vector<Row> left;
    for (const Row& r : rows_) {
        // After a failure the remaining rows are only carried over. With 3 kept and 5, 8 and 9 to
        // merge, a failure at 8 leaves 3, 8 and 9 in the list, ready for another try.
        if (r.id == keptId_ || !complete) {
            left.push_back(r);
            continue;
        }
        // The owner is passed over without stopping the merge. An owner who is the kept person
        // never gets here, because the test above has already taken that row.
        if (mailbox() && r.id == Mem.PersonID) {
            showMessage("You are not allowed to change the MailBox owner default address!",
                        "Warning!", Icon::Information);
            left.push_back(r);
            continue;
        }
        if (!MergePersonInto({r.id, r.lastName, r.personString}, keptId_, keptLast)) {
            complete = false;
            left.push_back(r);
        }
    }
    // The kept person has taken the messages of those merged, whether or not all were.
    RecountPerson(keptId_);
    if (const int browse = TmGetId(kBrowsePersonName); browse != 0)
        post(browse, kPersonsChangedEvent);
    if (!complete) {
        rows_ = std::move(left);
        showRows();
        return false;
    }
    placeCarrier(this)->close();
    return true;
}

bool MergePersons::event(QEvent* e) {
    if (windowKeyEvent(this, e, PersonHelpTopic())) return true;
    return QWidget::event(e);
}

void MergePersons::closeEvent(QCloseEvent* e) {
    if (!closed_) {
        // Set first, so that the cleanup runs once however many close events arrive; drop() and
        // merge() also refuse to work from here on. Clearing filesOpen_ keeps the destructor from
        // closing the files a second time.
        closed_ = true;
        SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
        if (registered_) TmDestroy(kMergePersonsName);
        registered_ = false;
        if (filesOpen_) openFiles(kClose);
        filesOpen_ = false;
    }
    e->accept();
    // The carrier is closed through the event queue, after this close event has been dealt with.
    if (QWidget* carrier = placeCarrier(this); carrier != this)
        QMetaObject::invokeMethod(carrier, &QWidget::close, Qt::QueuedConnection);
}

void StartMergePersons() {
    // Nothing here keeps the pointer: the window deletes itself on closing, or in open() when it
    // cannot register.
    auto* window = new MergePersons();
    window->open();
}

}  // namespace qv
