// The thread tree window (threadtreewindow.h).
#include "browse/threadtreewindow.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "browse/browseservices.h"
#include "browse/threadtree.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Keeps a tree of one thread in step with the forum browse. open() opens the files, reads the
// settings and fills the list through follow() before it registers the window; later
// kThreadTreeStart events call follow() again. follow() stores the browse's context in `kept_` and
// calls rebuild() when the thread differs from `thread_`. User actions do not change `kept_`: they
// go to the browse as posted events or through GoToMessage. follow() and rebuild() overwrite the
// record buffers MSG, THR and PER.
const std::initializer_list<int> kFiles = {3, 7, 5};  // MsgNmbr, Threads, Person
constexpr int kMessageRole = Qt::UserRole;
constexpr const char* kHelpTopic = "~The_Thread_Tree_Window";

// WindowPos: one slot for a screen of the usual size, one for a small screen.
int placeSlot() {
    return Mem.ScrRes != 0 ? 3 : 4;
}

// Text of blanks alone must return early, since substr would throw on a start of npos. For "  Ann
// " the first letter is at 2 and the last at 4, so 3 characters are taken.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

ThreadTree::ThreadTree() : context_(this) {
    // An accepted close deletes the object, so it has to be created with new, as StartThreadTree
    // does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(" Thread Tree");
    setWindowIcon(themedIcon("view-list-tree", QStyle::SP_FileDialogDetailedView));
    list_ = new QTreeWidget(this);
    list_->setColumnCount(1);
    list_->header()->hide();
    list_->setRootIsDecorated(true);
    list_->installEventFilter(this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->addWidget(list_);
    resize(240, 300);
    // Puts the selection back before the browse is called to the front. selectCurrent() blocks the
    // list's signals, so this handler does not trigger itself.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] {
        selectCurrent();
        postToBrowse(kBrowseToFront);
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { activate(messageOf(item)); });
    context_.onUserEvent = [this](int event) {
        if (event == kThreadTreeStart) follow();
    };
}

ThreadTree::~ThreadTree() {
    if (filesOpen_) OP_CLOSE(kClose, kFiles);
}

void ThreadTree::open() {
    OP_CLOSE(kOpen, kFiles);
    filesOpen_ = true;
    itemFormat_ = static_cast<int>(KonfigValue(16));
    dateFormat_ = static_cast<int>(KonfigValue(10));
    list_->setFont(KonfigFont(36));
    follow();
    // When registering fails, `registered_` is still false, so closeEvent() neither saves a place
    // nor destroys the registration that the running copy holds under the same name. The
    // destructor still closes the files.
    if (TmCreate(&context_, kThreadTreeName, kFindGroup) == 0) {
        close();
        return;
    }
    registered_ = true;
    // A child window of the frame, beside the browse unless the user has moved it.
    QWidget* carrier = openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::First, placeSlot());
    if (KonfigValue(37) != 0) {
        carrier->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Changing a window flag hides a widget in Qt, so it must be shown again.
        carrier->show();
    }
    selectCurrent();
}

std::uint32_t ThreadTree::messageOf(const QTreeWidgetItem* item) {
    return item == nullptr ? 0 : item->data(0, kMessageRole).toUInt();
}

QTreeWidgetItem* ThreadTree::rowOf(std::uint32_t number) const {
    for (QTreeWidgetItemIterator it(list_); *it != nullptr; ++it)
        if (messageOf(*it) == number) return *it;
    return nullptr;
}

// Follows the browse: a new current message is selected, a new thread rebuilds the tree.
void ThreadTree::follow() {
    const MsgBrowseContext c = FetchMsgBrowseContext();
    // `haveKept_` makes the first call go through even if the browse's context equals the default
    // one.
    if (haveKept_ && c == kept_) return;
    kept_ = c;
    haveKept_ = true;
    MsgNmbr.clear();
    MSG.MSGNUMBER = c.CurrentId;
    if (!MsgNmbr.get(MSG.IdKey)) MsgNmbr.clear();  // a missing message counts as blank
    // The test for an empty list forces the first build when the thread number is 0, the starting
    // value of `thread_`.
    if (!list_->topLevelItemCount() || MSG.THREADNUMBER != thread_) {
        thread_ = MSG.THREADNUMBER;
        rebuild();
    }
    selectCurrent();
}

void ThreadTree::rebuild() {
    Threads.clear();
    THR.THREADNUMBER = thread_;
    const bool haveThread = thread_ != 0 && Threads.get(THR.ThreadKey);
    std::vector<ThreadMessage> messages;
    if (haveThread) {
        const std::string alpha(THR.ALPHA.raw());
        MsgNmbr.clear();
        MSG.THREADALPHA = alpha;
        MSG.THREADNUMBER = thread_;
        if (MsgNmbr.setFrom(MSG.Threadkey)) {
            // Reads on along the key until the alpha part or the thread number changes. At most
            // ten characters of the thread's ALPHA are compared, so "Conversion tips" is matched
            // as "Conversion".
            while (MsgNmbr.next() && MSG.THREADALPHA == std::string_view(alpha).substr(0, 10) &&
                   MSG.THREADNUMBER == thread_) {
                ThreadMessage m{MSG.MSGNUMBER, MSG.REFNUMBER, " ", MSG.DATE};
                Person.clear();
                PER.PERSONID = static_cast<std::uint32_t>(MSG.FROMID);
                if (Person.get(PER.PersonKey))
                    m.sender = trimmed(PER.FIRSTNAME.view()) + " " + trimmed(PER.LASTNAME.view());
                messages.push_back(std::move(m));
            }
        }
    }
    const QIcon file = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    // Clearing and refilling the list could otherwise raise itemSelectionChanged and send the
    // browse an event for a change the user did not make.
    const QSignalBlocker quiet(list_);
    list_->clear();
    // Each row goes under the last row of the level above it.
    std::vector<QTreeWidgetItem*> open;
    for (const ThreadTreeRow& r : BuildThreadRows(std::move(messages), itemFormat_, dateFormat_)) {
        const auto level = static_cast<std::size_t>(r.level);
        // `open[k]` is the latest row on level k. For levels 0, 1, 2, 1 the fourth row finds its
        // parent in `open[0]`; the resize below then drops the old rows of levels 1 and 2 before
        // it takes its own place.
        auto* item = level == 0 || open.size() < level ? new QTreeWidgetItem(list_)
                                                       : new QTreeWidgetItem(open[level - 1]);
        item->setText(0, QString::fromLatin1(r.text.data(), static_cast<qsizetype>(r.text.size())));
        item->setData(0, kMessageRole, r.message);
        if (r.icon != 0) item->setIcon(0, r.icon == 1 ? file : folder);
        open.resize(level);
        open.push_back(item);
    }
    list_->expandAll();
}

// The selection shows the browse's current message, whatever was clicked.
void ThreadTree::selectCurrent() {
    QTreeWidgetItem* row = rowOf(kept_.CurrentId);
    // The empty first row is selected when the browse has no current message or the tree does not
    // hold it.
    if (row == nullptr || kept_.CurrentId == 0) row = list_->topLevelItem(0);
    const QSignalBlocker quiet(list_);
    list_->setCurrentItem(row);
}

void ThreadTree::activate(std::uint32_t number) {
    if (number == 0) return;
    MsgBrowseContext c = FetchMsgBrowseContext();
    // The context is fetched afresh and only its message, and for other views its view code, is
    // changed. The rest goes back as the browse had it.
    c.CurrentId = number;
    const int view = kept_.ViewCode;
    if (view == 1 || view == 2 || view == 3 || view == 6) {
        GoToMessage(c, number, kThreadTreeShow);
        return;
    }
    // Another view: the browse switches to the thread view at the message.
    c.ViewCode = 2;
    GoToMessage(c, number, kGoToContext);
}

bool ThreadTree::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

bool ThreadTree::eventFilter(QObject* watched, QEvent* e) {
    if (watched == list_ && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        if (const int button = NavigationButtonOfKey(key); button != 0) {
            postToBrowse(kControlEventBase + button);
            // Returning true keeps the key from the list, which would otherwise move its own
            // selection.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            activate(messageOf(list_->currentItem()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void ThreadTree::postToBrowse(int event) {
    if (const int id = TmGetId(kBrowseMsgNmbrName); id != 0) post(id, event);
}

void ThreadTree::closeEvent(QCloseEvent* e) {
    // The guard lets the closing work run once even if a second close event arrives. The name is
    // given up last, after the place is saved and the browse told.
    if (!closed_) {
        closed_ = true;
        if (registered_) {
            SaveWindowPlace(this, PlaceStore::First, placeSlot());
            postToBrowse(kThreadTreeClosed);
            TmDestroy(kThreadTreeName);
        }
        registered_ = false;
    }
    e->accept();
}

void StartThreadTree() {
    if (const int id = TmGetId(kThreadTreeName); id != 0) {
        // A running copy is asked to restore itself, so no second window is built.
        post(id, kRestoreEvent);
        return;
    }
    auto* window = new ThreadTree();
    window->open();
}

}  // namespace qv
