// The topics list (topicslist.h).
#include "maintenance/topicslist.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <limits>

#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/recordservices.h"
#include "core/semafore.h"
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

// Lists the topics with their message counts and hands insert, change and delete to the topic
// form. open() opens the files, recounts, registers the window and then binds the list to Codes;
// closeEvent() undoes this. The recount, the list and the form share the one Codes record buffer,
// so COD.TYPE is set to 2 again before each walk or rebuild that starts from a cleared buffer.
constexpr int kPlaceSlot = 4;
constexpr int kColumnList = 18;
constexpr int kLockWait = 5;
constexpr const char* kName = "BrowseTopics";
constexpr const char* kHelpTopic = "~Message_classification";
// Its two columns match the two cells the fill function sets and the 2 given to the calls that
// save and restore the widths.
constexpr const char* kFormat = "62L(2)|M~Topic~C(0)@s40@45R(2)|M~Indexes~C(0)@N_6@";

}  // namespace

// Walks the topics by ClassKey and, inside that walk, the SIndex rows of each. The stored count is
// compared with the rows found, and Codes is written just where they differ.
bool RecountTopics(std::int32_t& topics) {
    topics = 0;
    if (!Codes.lock(kLockWait)) {
        showMessage(
            "The record is locked by another user!\r\nUpdate is cancelled, try again later!",
            "The record is not accessible!", Icon::Warning, kButtonOk, kButtonOk,
            Silence::UnattendedOrFailed);
        return false;
    }
    Codes.stream();
    Codes.clear();
    COD.TYPE = 2;
    // The cleared buffer with type 2 starts at the first topic; the walk ends at the first record
    // of another type.
    if (Codes.setFrom(COD.ClassKey)) {
        while (Codes.next() && COD.TYPE == 2) {
            ++topics;
            const std::uint32_t id = COD.ID;
            std::uint32_t rows = 0;
            SIndex.clear();
            SIN.ID = id;
            // With the message number descending in the key, the largest value stands before the
            // topic's rows. The 0 that clear() leaves would start behind them and count none.
            SIN.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();  // message ids descend
            if (SIndex.setFrom(SIN.IdKey))
                while (SIndex.next() && SIN.ID == id) ++rows;
            // A topic stored with 12 and found with 12 rows is left alone; found with 15, it is
            // written.
            if (rows == COD.COUNT) continue;
            COD.COUNT = rows;
            UppDat(Codes, kOpChange, kReport);
        }
    }
    Codes.flush();
    Codes.unlock();
    return true;
}

// Builds the widgets and their connections; it reads no file, so the list stays unbound until
// open() has run.
TopicsList::TopicsList() : context_(this), view_(new BrowseView(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("BROWSETOPICS");
    setWindowTitle(toDisplay(" Topics"));
    setWindowIcon(themedIcon("tag", QStyle::SP_FileDialogListView));
    view_->setObjectName("List of Topics");
    view_->setAccessibleName(toDisplay("List of Topics"));
    insert_ = new QPushButton(toDisplay("&Insert"), this);
    update_ = new QPushButton(toDisplay("&Update"), this);
    delete_ = new QPushButton(toDisplay("&Delete"), this);
    insert_->setObjectName("Insert");
    update_->setObjectName("Update");
    delete_->setObjectName("Delete");
    insert_->setToolTip(toDisplay("Add a new key word"));
    delete_->setToolTip(toDisplay("Delete highlighted key word"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {insert_, update_, delete_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(view_, 1);
    l->addLayout(buttons);
    setMinimumSize(dialogUnitsToPixels(QRect(0, 0, 189, 66)).size());
    resize(dialogUnitsToPixels(QRect(0, 0, 220, 160)).size());
    connect(insert_, &QPushButton::clicked, this, [this] { runForm(1); });
    connect(update_, &QPushButton::clicked, this, [this] { runForm(2); });
    connect(delete_, &QPushButton::clicked, this, [this] { runForm(3); });
    connect(view_, &BrowseView::activated, this, [this](int) { runForm(2); });
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    // The cells come from the COD fields, so the row's record has to be in the Codes buffer when
    // the engine calls this.
    view_->engine()->setFill([this](BrowseRow& row) {
        const auto& c = view_->engine()->columns();
        row.cells = {{formatCell(c[0], COD.INDEX.str())},
                     {formatCell(c[1], static_cast<std::int64_t>(COD.COUNT.get()))}};
    });
}

TopicsList::~TopicsList() {
    // closeEvent() clears filesOpen_ after closing the files, so this closes them just for a
    // window destroyed without a close event.
    if (filesOpen_) OP_CLOSE(kClose, 1, 9);
}

void TopicsList::open() {
    OP_CLOSE(kOpen, 1, 9);
    filesOpen_ = true;
    if (!RecountTopics(count_)) {
        // The stored counts are shown; the title still needs the number of topics.
        Codes.clear();
        COD.TYPE = 2;
        // RecountTopics() set count_ to 0 before it tried the lock, so counting up from there is
        // right.
        if (Codes.setFrom(COD.ClassKey))
            while (Codes.next() && COD.TYPE == 2) ++count_;
    }
    // A result of 0 means no registration: registered_ is still false, so closeEvent() closes the
    // files but saves no place and destroys no entry.
    if (TmCreate(&context_, kName, kNotToolsGroup) == 0) {
        close();
        return;
    }
    registered_ = true;
    view_->setFont(KonfigFont(33));
    view_->setListFormat(kFormat);
    RestoreColumnWidths(view_, kColumnList, 2);
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    view_->engine()->setFile(&Codes, COD.ClassKey);
    Codes.clear();
    // The type has to be in the buffer before setRange(1), which limits the list by the leading
    // field of the key.
    COD.TYPE = 2;
    view_->engine()->setRange(1);
    retitle();
    refill();
    view_->setFocus();
    restoreCursor();
}

void TopicsList::retitle() {
    setWindowTitle(
        toDisplay(" " + Mem.Description.str() + " Topics [" + std::to_string(count_) + "]"));
}

void TopicsList::refill() {
    Codes.clear();
    COD.TYPE = 2;
    view_->engine()->rebuildFromTop();
    const bool rows = !view_->engine()->isEmpty();
    // Update and Delete need a highlighted row; Insert stays enabled, as it is the way out of an
    // empty list.
    update_->setEnabled(rows);
    delete_->setEnabled(rows);
}

// The form takes its orders from globals: the record waits in the Codes buffer, the request goes
// into GlobalRequest, and a GlobalResponse of 1 says that the change was made.
void TopicsList::runForm(int request) {
    if (request == 1) {
        Codes.clear();
        COD.TYPE = 2;
    } else if (!view_->engine()->fetchCurrent()) {
        return;
    }
    GlobalRequest = request;
    // Cleared first, so that a 1 from an earlier form cannot pass for this one's answer.
    GlobalResponse = 0;
    SemaFore(210);
    const bool done = GlobalResponse == 1;
    if (done && request == 1) ++count_;
    if (done && request == 3 && count_ > 0) --count_;
    if (done) {
        retitle();
        // The position is taken before refill() clears the buffer it is made from. A deleted topic
        // has no position to return to, so the list stays at its top.
        const std::string at = request == 3 ? std::string() : Codes.position(COD.ClassKey);
        refill();
        if (!at.empty()) view_->engine()->rebuildAt(at);
    }
    view_->setFocus();
}

bool TopicsList::listKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    const int code = locatorKeyCode(e);
    if (code == 0) return false;
    setLastKeyCode(code);
    std::string text;
    if (IncrementStep(text, code, 40) != 1) return false;
    Codes.clear();
    COD.TYPE = 2;
    COD.INDEX = text;
    view_->engine()->rebuildAroundBuffer();
    return true;
}

bool TopicsList::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

void TopicsList::closeEvent(QCloseEvent* e) {
    // The teardown runs once, however often the window is closed. Widths and place are saved while
    // the list still stands, and the engine is cleared before the files it reads are closed.
    if (!closed_) {
        closed_ = true;
        if (registered_) {
            SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
            SaveColumnWidths(view_, kColumnList, 2);
            TmDestroy(kName);
            registered_ = false;
        }
        view_->engine()->clear();
        if (filesOpen_) OP_CLOSE(kClose, 1, 9);
        filesOpen_ = false;
    }
    e->accept();
}

void BROWSETOPICS() {
    // No pointer is kept, as the window deletes itself on closing.
    auto* window = new TopicsList();
    window->open();
}

}  // namespace qv
