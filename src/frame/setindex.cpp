// The word-index status window (see setindex.h).
#include "frame/setindex.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/windows.h"

namespace qv {
namespace {

constexpr const char* kName = "SetIndex";
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kHelpTopic = "~String_Search_and_Word_Indexing_Engines";
constexpr int kPlaceSlot = 11;

constexpr const char* kIndexed = "The database is word indexed";
constexpr const char* kNotIndexed = "The database is not word indexed";
// The first pair of texts states the present setting in a label; the second pair names the
// opposite action and labels the check box.
constexpr const char* kActivated = "Auto indexing (in Task Manager) is activated ";
constexpr const char* kDeactivated = "Auto indexing (in Task Manager) is deactivated";
constexpr const char* kDeactivate = " Deactivate auto word indexing (in Task Manager)";
constexpr const char* kActivate = " Activate auto word indexing (in Task Manager)";

// Plain text is set explicitly because a QLabel otherwise inspects its text and may show it as
// rich text.
QLabel* plainLabel(QWidget* parent, const char* objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// Builds an empty window: the status texts and the check box label depend on the database record
// and are filled in by open().
SetIndex::SetIndex() {
    setObjectName(kName);
    setAttribute(Qt::WA_DeleteOnClose);
    context_.setWindow(this);
    setWindowTitle(toDisplay(" Word Index Status"));
    setWindowIcon(themedIcon("server-database", QStyle::SP_DriveHDIcon));
    setFont(QFont(platformFontFamily("Arial"), 8));

    auto* status = new QGroupBox(toDisplay(" Word Index Status "), this);
    indexText_ = plainLabel(status, "IndexText");
    autoIndexText_ = plainLabel(status, "AutoIndexText");
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->addWidget(indexText_);
    statusLayout->addWidget(autoIndexText_);

    auto* options = new QGroupBox(toDisplay(" Word Indexing Options "), this);
    toggle_ = new QCheckBox(options);
    toggle_->setObjectName("AutoIndexToggle");
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(toggle_);

    ok_ = new QPushButton(toDisplay("OK"), this);
    ok_->setObjectName("OkButton");
    ok_->setDefault(true);
    ok_->setAutoDefault(true);
    connect(ok_, &QPushButton::clicked, this, &SetIndex::confirm);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status);
    layout->addWidget(options);
    layout->addStretch(1);
    layout->addLayout(buttons);
}

SetIndex::~SetIndex() {
    release();
}

// Reads the state of the current database, shows it, and registers the window last. The files
// opened here stay open until release().
void SetIndex::open() {
    OP_CLOSE(kOpen, 2, 29);
    filesOpen_ = true;
    // The index counts as present as soon as its file holds one record; nothing checks whether it
    // is complete.
    const bool indexed = MasIdx.records() > 0;
    FOR.ID = Mem.ForumNumber;
    // Without a record for the current number the buffer is cleared, so no leftover of another
    // database is shown and the remembered id becomes 0.
    if (!Forums.get(FOR.ForumKey)) Forums.clear();
    // The record buffer is shared and may hold another record by the time OK is pressed, so the id
    // is kept here for confirm().
    forumId_ = FOR.ID.get();

    indexText_->setText(toDisplay(indexed ? kIndexed : kNotIndexed));
    // Any value but 1 keeps the texts of a database that is not indexed automatically.
    const bool automatic = FOR.INDEXTYPE.get() == 1;
    autoIndexText_->setText(toDisplay(automatic ? kActivated : kDeactivated));
    // The box starts unticked and means "change it", not "it is on". With INDEXTYPE 1 the label
    // reads "activated" and the box offers to deactivate.
    toggle_->setText(toDisplay(automatic ? kDeactivate : kActivate));

    makeDialogWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    show();
    // Space ticks the box; on the button it would close the window.
    toggle_->setFocus();
    if (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    // A refused copy closes with registered_ still false, so it neither overwrites the stored
    // place nor removes the registration of the window that was there first.
    if (!registered_) placeCarrier(this)->close();
}

// Unticked, OK just closes. Ticked, it finds the record again by the remembered id, flips the
// setting and writes it. The window closes in either case, also when HoldRec() does not succeed
// and nothing is written.
void SetIndex::confirm() {
    if (toggle_->isChecked()) {
        FOR.ID = forumId_;
        if (HoldRec(Forums, FOR.ForumKey, 1, 1)) {
            // Flips the switch: 0 becomes 1 and 1 becomes 0. The value is taken from the buffer
            // after HoldRec(), not from a copy made when the window opened.
            FOR.INDEXTYPE = static_cast<std::uint8_t>(1 - FOR.INDEXTYPE.get());
            UppDat(Forums, kOpChange, kReport);
        }
    }
    placeCarrier(this)->close();
}

// Runs from closeEvent() and again from the destructor. Each flag is cleared after its step, so
// the second call does nothing and the file opens and closes stay paired.
void SetIndex::release() {
    if (registered_) TmDestroy(kName);
    registered_ = false;
    if (filesOpen_) OP_CLOSE(kClose, 2, 29);
    filesOpen_ = false;
}

bool SetIndex::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

void SetIndex::closeEvent(QCloseEvent* e) {
    // Has to come before release(), which clears registered_.
    if (registered_) SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    release();
    QDialog::closeEvent(e);
}

// The window owns itself and is deleted by Qt when its close is accepted.
void StartSetIndex() {
    (new SetIndex)->open();
}

}  // namespace qv
