// The alias strings window (see aliaswindow.h).
#include "maintenance/aliaswindow.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr int kPlaceSlot = 19;  // WindowPos2
// Limits the address field and, with four characters to spare, sets the least width of field and
// list.
constexpr int kAddressWidth = 60;

}  // namespace

// The initialisers run in the order the members are declared. person_ must stand before
// openedString_ and the group box, since both read it after the parameter has been moved away.
// openedString_ keeps the main string as it was at opening, for save() to compare with.
ShowAlias::ShowAlias(AliasPerson person, std::vector<AliasRow> rows)
    : context_(this),
      person_(std::move(person)),
      rows_(std::move(rows)),
      openedString_(person_.personString),
      currentGroup_(new QGroupBox(toDisplay(" Current address for " + person_.name), this)),
      current_(new QLineEdit(currentGroup_)),
      list_(new QListWidget(this)),
      swap_(new QPushButton(toDisplay("Swap"), this)),
      ok_(new QPushButton(toDisplay("OK"), this)) {
    setObjectName(kShowAliasName);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(toDisplay(" Show Alias Address Strings"));
    setWindowIcon(themedIcon("contact-new", QStyle::SP_FileDialogInfoView));
    current_->setObjectName("currentAddress");
    current_->setReadOnly(true);
    current_->setMaxLength(kAddressWidth);
    current_->setFont(KonfigFont(35));
    // Without a valid configured colour the field keeps the palette it has.
    if (const QColor colour = KonfigColour(23); colour.isValid()) {
        QPalette p = current_->palette();
        p.setColor(QPalette::Base, colour);
        current_->setPalette(p);
    }
    list_->setObjectName("aliases");
    list_->setFont(KonfigFont(33));
    // An address of 60 characters shows whole.
    const int wide = QFontMetrics(KonfigFont(33)).averageCharWidth() * (kAddressWidth + 4);
    list_->setMinimumWidth(wide);
    current_->setMinimumWidth(wide);
    swap_->setObjectName("swap");
    swap_->setToolTip(toDisplay("Swap highlighted address with the current one"));
    ok_->setObjectName("ok");
    ok_->setToolTip(toDisplay("Save address change"));

    (new QVBoxLayout(currentGroup_))->addWidget(current_);
    auto* aliasGroup = new QGroupBox(toDisplay(" Alias addresses "), this);
    (new QVBoxLayout(aliasGroup))->addWidget(list_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(swap_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(currentGroup_);
    layout->addWidget(aliasGroup, 1);
    layout->addLayout(buttons);

    connect(swap_, &QPushButton::clicked, this, &ShowAlias::swap);
    connect(ok_, &QPushButton::clicked, this, [this] { save(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { swap(); });
    // placeCarrier gives the window to be closed, which may be this one or another that carries
    // it.
    context_.onCloseRequest = [this] { placeCarrier(this)->close(); };
    // The rows must be in the list before one can be selected. With no rows the selection is -1,
    // which swap() takes as nothing to do.
    showRows();
    list_->setCurrentRow(rows_.empty() ? -1 : 0);
}

// Closes the files when no close event has done so.
ShowAlias::~ShowAlias() {
    if (filesOpen_) OP_CLOSE(kClose, 5, 23);
}

// Registers before opening any file. When that is refused there is nothing to close or save, so
// the window is only handed to deleteLater and never shown.
void ShowAlias::open() {
    registered_ = TmCreate(&context_, kShowAliasName, kNotToolsGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    OP_CLOSE(kOpen, 5, 23);
    // True only when both files are open; otherwise save() refuses to write.
    filesOpen_ = Person.isOpen() && PLINK.isOpen();
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    list_->setFocus();
    restoreCursor();
}

void ShowAlias::showRows() {
    current_->setText(toDisplay(person_.address));
    // Clearing the list loses the selection, so the row is noted first and set again afterwards.
    // After a swap the same row stays highlighted, now with the address that was the current one.
    const int at = list_->currentRow();
    list_->clear();
    for (const AliasRow& r : rows_) list_->addItem(toDisplay(r.address));
    if (at >= 0 && at < list_->count()) list_->setCurrentRow(at);
    // Without aliases there is nothing to swap or save, and both buttons are disabled.
    swap_->setEnabled(!rows_.empty());
    ok_->setEnabled(!rows_.empty());
}

void ShowAlias::swap() {
    const int row = list_->currentRow();
    if (row < 0) return;
    // The list is filled in the order of rows_, so the list row is also the index into rows_. Only
    // the window's copies change here.
    SwapAlias(person_, rows_, static_cast<std::size_t>(row));
    showRows();
}

// Compares with the string held at opening, so the outcome depends on the final state and not on
// the number of swaps. Saved and Unchanged close the window; with any other result it stays open
// with the swaps still in memory.
bool ShowAlias::save() {
    // Nothing is saved once closing has begun, because the files are closed by then.
    if (closed_ || !filesOpen_) return false;
    const AliasSave result = SaveAliasSwap(person_, openedString_);
    if (result != AliasSave::Saved && result != AliasSave::Unchanged) return false;
    placeCarrier(this)->close();
    return true;
}

bool ShowAlias::event(QEvent* e) {
    if (windowKeyEvent(this, e, PersonHelpTopic())) return true;
    return QWidget::event(e);
}

void ShowAlias::closeEvent(QCloseEvent* e) {
    // The first close event saves the place, ends the registration and closes the files. The
    // cleared flags keep the destructor from repeating it.
    if (!closed_) {
        closed_ = true;
        SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
        if (registered_) TmDestroy(kShowAliasName);
        registered_ = false;
        if (filesOpen_) OP_CLOSE(kClose, 5, 23);
        filesOpen_ = false;
    }
    e->accept();
    // A separate carrier would stay behind empty. Its close is queued, so that it runs after this
    // event has ended and not from within it.
    if (QWidget* carrier = placeCarrier(this); carrier != this)
        QMetaObject::invokeMethod(carrier, &QWidget::close, Qt::QueuedConnection);
}

// The window takes over the data given and deletes itself on closing, so no pointer is kept.
void StartShowAlias(AliasPerson person, std::vector<AliasRow> rows) {
    auto* window = new ShowAlias(std::move(person), std::move(rows));
    window->open();
}

}  // namespace qv
