// The Standard Search windows (findwindow.h).
#include "browse/findwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "browse/browseservices.h"
#include "core/filelayer.h"
#include "core/frameevents.h"
#include "core/konfigstyle.h"
#include "core/settings.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Mail or Threads and MsgNmbr; Search, SIndex, MsgText, and MasIdx for the key-word view.
const std::initializer_list<int> kMailFiles = {13, 32, 9, 4, 29};
// open() and the destructor both pick the list by mail_, so the files closed are the ones that
// were opened.
const std::initializer_list<int> kMsgFiles = {7, 3, 32, 9, 4, 29};
// tick() posts this to the window's own context; the browse learns of the end from a separate
// kFindEnded.
constexpr int kSelfEnded = 1303;
constexpr int kPlaceSlot = 14;  // WindowPos, shared by both windows
constexpr int kShowTimeItem = 32;
constexpr const char* kHelpTopic = "~Standard_Search_and_Find";

// Works by the view's length, so the text needs no terminating zero. Each byte becomes the Latin-1
// character of the same code, the reverse of toLatin1() in pressNext().
QString toQt(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The timer is made but not started: pressNext() starts it, and tick() or closeEvent() stops it.
// The window deletes itself on close, so it must be created with new, as startFind() does.
FindWindow::FindWindow(bool mail) : mail_(mail), context_(this) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(" Standard Search ");
    buildControls();
    timer_ = new QTimer(this);
    timer_->setInterval(10);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    context_.onUserEvent = [this](int event) {
        if (event == kSelfEnded) endOfRange();
    };
}

// This also covers a window that failed to register, since open() opens the files before it tries
// TmCreate. If open() was never called there is nothing to close.
FindWindow::~FindWindow() {
    if (filesOpen_) OP_CLOSE(kClose, mail_ ? kMailFiles : kMsgFiles);
}

void FindWindow::buildControls() {
    entry_ = new QLineEdit(this);
    entry_->setMaxLength(20);
    entry_->setToolTip("Text string to find");
    next_ = new QPushButton("Next", this);
    next_->setToolTip("Find next occurance of text");
    options_ = new QPushButton("Options", this);
    options_->setToolTip("Show search options");
    // Return in the entry presses Next itself; the window has no default button.
    next_->setAutoDefault(false);
    options_->setAutoDefault(false);
    connect(next_, &QPushButton::clicked, this, [this] { pressNext(); });
    connect(options_, &QPushButton::clicked, this, [this] { showOptions(); });
    connect(entry_, &QLineEdit::returnPressed, this, [this] { pressNext(); });

    sheet_ = new QTabWidget(this);
    auto page = [this](const char* title) {
        auto* w = new QWidget(sheet_);
        sheet_->addTab(w, title);
        return w;
    };
    QWidget* searchPage = page("Search");
    // Index 0 stands for value 1 and index 1 for value 2, as readOptions() and searchChoice() take
    // them. Qt makes radio buttons with the same parent exclude one another, so the search and
    // start choices need separate pages to stay independent.
    search_ = {
        new QRadioButton(mail_ ? " Mail text/Mail subject" : " Msgtext/Thread subject", searchPage),
        new QRadioButton(mail_ ? " Mail subject only" : " Thread subject only", searchPage)};
    QWidget* startPage = page("Start at");
    start_ = {new QRadioButton(mail_ ? " Newest mail" : " Newest msg", startPage),
              new QRadioButton(mail_ ? " Oldest mail" : " Oldest msg", startPage)};
    start_[0]->setToolTip(mail_ ? "Start search with newest mail message"
                                : "Start search with newest message");
    start_[1]->setToolTip(mail_ ? "Start search with oldest mail message"
                                : "Start search with oldest message");
    QWidget* matchPage = page("Match");
    case_ = new QCheckBox("Case", matchPage);
    case_->setToolTip("Text with matching character case only");
    word_ = new QCheckBox("Word", matchPage);
    word_->setToolTip("Matching words only");
    for (auto [p, a, b] :
         {std::tuple<QWidget*, QWidget*, QWidget*>{searchPage, search_[0], search_[1]},
          {startPage, start_[0], start_[1]},
          {matchPage, case_, word_}}) {
        auto* l = new QVBoxLayout(p);
        l->addWidget(a);
        l->addWidget(b);
    }
    QWidget* datePage = page("Date range");
    fromEntry_ = new QLineEdit(datePage);
    toEntry_ = new QLineEdit(datePage);
    auto* dates = new QGridLayout(datePage);
    dates->addWidget(new QLabel("From:", datePage), 0, 0);
    dates->addWidget(fromEntry_, 0, 1);
    dates->addWidget(new QLabel("To:", datePage), 1, 0);
    dates->addWidget(toEntry_, 1, 1);
    // Choosing the other direction starts again at once.
    for (QRadioButton* r : start_)
        connect(r, &QRadioButton::clicked, this, [this] {
            // find_ must hold the new direction before resetRange() calls its reset().
            // setChecked() does not emit clicked, so the defaults set in open() do not come
            // through here.
            readOptions();
            resetRange();
        });
    // The title of the page in front takes the highlight colour.
    connect(sheet_, &QTabWidget::currentChanged, this, [this](int index) { colourTabs(index); });

    progress_ = new QProgressBar(this);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(8);

    auto* top = new QHBoxLayout;
    top->addWidget(entry_, 1);
    top->addWidget(next_);
    top->addWidget(options_);
    auto* l = new QVBoxLayout(this);
    l->addLayout(top);
    l->addWidget(progress_);
    l->addWidget(sheet_);
    sheet_->hide();
}

// The order matters: the files must be open before the date keys are read, and the default choices
// must be checked before readOptions() and resetRange() use them. The find text and match options
// live outside the window, so they are cleared first to keep nothing from an earlier search.
void FindWindow::open() {
    FindString.clear();
    FindMatchCase = 0;
    FindWholeWord = 0;
    OP_CLOSE(kOpen, mail_ ? kMailFiles : kMsgFiles);
    filesOpen_ = true;
    std::string dateName, picture;
    SetDate(dateName, picture);
    datePicture_ = clip(picture).empty() ? "@D2" : std::string(clip(picture));
    // From the oldest message of the database (the last of the date key), to today.
    firstTo_ = today();
    // Stays as it is when the file has no record to read; the range is then today to today.
    firstFrom_ = firstTo_;
    if (mail_) {
        if (Mail.set(MAI.DateKey) && Mail.previous()) firstFrom_ = MAI.DATE;
    } else if (MsgNmbr.set(MSG.DateKey) && MsgNmbr.previous()) {
        firstFrom_ = MSG.DATE;
    }
    // setText() clears an entry's modified flag, and readOptions() relies on that to tell a typed
    // date from this initial one.
    fromEntry_->setText(toQt(formatDate(firstFrom_, datePicture_)));
    toEntry_->setText(toQt(formatDate(firstTo_, datePicture_)));
    const QFont entryFont = KonfigFont(35);
    for (QLineEdit* e : {entry_, fromEntry_, toEntry_}) e->setFont(entryFont);
    // A SpeedVal of 0 gives a batch of 1, so a tick asks for at least one step.
    batch_ = std::max(1, static_cast<int>(SpeedVal(3, 29)));
    showTime_ = KonfigValue(kShowTimeItem);
    search_[0]->setChecked(true);
    start_[0]->setChecked(true);
    readOptions();
    resetRange();
    // The result is 0 when the name cannot be registered, as for a second copy. registered_ is
    // still false when close() runs, so closeEvent() does not save the place, post to the browse
    // or remove the running window's registration.
    if (TmCreate(&context_, name(), kFindGroup) == 0) {
        close();
        return;
    }
    registered_ = true;
    makeDialogWindow(this);
    RestoreWindowPlace(this, PlaceStore::First, kPlaceSlot);
    show();
    entry_->setFocus();
}

// The case, word, subject and date controls have no handlers of their own, so a change to them
// takes effect when this runs at the next press of Next or change of direction.
void FindWindow::readOptions() {
    find_.searchChoice = search_[1]->isChecked() ? 2 : 1;
    find_.startAt = start_[1]->isChecked() ? 2 : 1;
    FindMatchCase = case_->isChecked() ? 1 : 0;
    FindWholeWord = word_->isChecked() ? 1 : 0;
    // An entry the user has not typed in keeps its date, whatever its picture reads back.
    auto dateOf = [this](const QLineEdit* entry, std::int32_t initial) {
        return entry->isModified() ? parseDate(entry->text().toStdString(), datePicture_) : initial;
    };
    find_.from = dateOf(fromEntry_, firstFrom_);
    find_.to = dateOf(toEntry_, firstTo_);
}

// Back to the start of the range; the bar counts the view's messages.
void FindWindow::resetRange() {
    std::uint32_t count = 0;
    if (mail_) {
        const MailBrowseContext context = FetchMailBrowseContext();
        find_.reset(context);
        count = context.ViewCount;
    } else {
        const MsgBrowseContext context = FetchMsgBrowseContext();
        find_.reset(context);
        count = context.ViewCount;
    }
    // QProgressBar takes int, so the unsigned count is capped at 1 << 30 (1,073,741,824); a count
    // of 3,000,000,000 would not fit. tick() limits the value to the same maximum.
    progress_->setRange(0, static_cast<int>(std::min<std::uint32_t>(count, 1 << 30)));
    progress_->setValue(0);
}

void FindWindow::colourTabs(int front) {
    for (int i = 0; i < sheet_->count(); ++i)
        sheet_->tabBar()->setTabTextColor(i, i == front ? KonfigColour(22) : QColor());
}

void FindWindow::showOptions() {
    sheet_->setCurrentIndex(0);
    // setCurrentIndex(0) sends no currentChanged when the first page is already in front, so the
    // colours must be set here too.
    colourTabs(0);
    sheet_->show();
    adjustSize();
}

void FindWindow::pressNext() {
    // Tests and the entry's Return reach this without going through the button, so disabling Next
    // is not enough to keep a second search from starting on top of a running one.
    if (!registered_ || find_.searching()) return;
    StartStop(1, stopwatchSlot());
    FindString = entry_->text().toLatin1().toStdString();
    if (FindString.blank()) return;
    sheet_->hide();
    adjustSize();
    readOptions();
    // Only a range that has run out is set back. After a hit, begin() gets find_ as that hit left
    // it, together with a browse context fetched anew for this press.
    if (find_.ended()) resetRange();
    if (mail_)
        find_.begin(FetchMailBrowseContext());
    else
        find_.begin(FetchMsgBrowseContext());
    setSearchingControls(true);
    postToBrowse(kFindStepping);
    timer_->start();
}

// The option sheet is included because a click on a start choice would call resetRange() in the
// middle of a search.
void FindWindow::setSearchingControls(bool searching) {
    for (QWidget* w : std::initializer_list<QWidget*>{next_, options_, entry_, sheet_})
        w->setEnabled(!searching);
}

// One batch per tick returns control to the event loop in between, so the window can repaint and
// be closed during a long search.
void FindWindow::tick() {
    const StandardSearch::Result r = find_.step(batch_);
    // The entry shows the text as it is matched (upper case while the case is ignored).
    entry_->setText(toQt(FindString.view()));
    if (progress_->maximum() > 0)
        progress_->setValue(static_cast<int>(std::min<std::uint64_t>(
            find_.examined(), static_cast<std::uint64_t>(progress_->maximum()))));
    if (r == StandardSearch::Result::Going) return;
    timer_->stop();
    // The controls come back before setFocus(), because Qt gives no focus to a disabled widget.
    setSearchingControls(false);
    next_->setFocus();
    if (r == StandardSearch::Result::Hit) {
        postToBrowse(find_.hitKind() == 1 ? kFindSubjectHit : kFindBodyHit);
        return;
    }
    // The range is set back at once, so the next press starts from its beginning. The closing
    // message goes through a posted event, which lets tick() finish before a message box opens.
    postToBrowse(kFindEnded);
    resetRange();
    post(context_.id(), kSelfEnded);
}

void FindWindow::endOfRange() {
    // The time runs from the last press of Next, since pressNext() restarts the stopwatch at each
    // press; it is not the total for the whole range.
    if (showTime_ == 1) {
        QApplication::beep();
        showMessage("The time for completion was: " +
                        std::to_string(StartStop(2, stopwatchSlot())) + " seconds",
                    " Standard Search  ", Icon::Information);
    }
    showMessage("No more messages in this direction!", " End of File!", Icon::Warning);
}

// An id of 0 means that the browse is not registered; the event is then dropped.
void FindWindow::postToBrowse(int event) {
    if (const int id = TmGetId(mail_ ? kBrowseMailName : kBrowseMsgNmbrName); id != 0)
        post(id, event);
}

const char* FindWindow::name() const {
    return mail_ ? kMailFindName : kFindTextName;
}

// The two windows can be open together, so each kind times its search in its own slot.
int FindWindow::stopwatchSlot() const {
    return mail_ ? 5 : 4;
}

bool FindWindow::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

void FindWindow::closeEvent(QCloseEvent* e) {
    // closed_ makes this part run once even if more close events arrive. The timer stops first, so
    // no further tick can post a hit after the browse has been told that the search is over.
    if (!closed_) {
        closed_ = true;
        timer_->stop();
        if (registered_) {
            // The place is kept at the window's small size, options hidden.
            if (sheet_->isVisible()) {
                sheet_->hide();
                adjustSize();
            }
            SaveWindowPlace(this, PlaceStore::First, kPlaceSlot);
            postToBrowse(kFindEnded);
            TmDestroy(name());
        }
        registered_ = false;
    }
    e->accept();
}

namespace {

// A running window is only asked to come forward, by a posted event. A new one is not kept here:
// it frees itself when it closes.
void startFind(bool mail) {
    if (const int id = TmGetId(mail ? kMailFindName : kFindTextName); id != 0) {
        post(id, kRestoreEvent);
        return;
    }
    auto* window = new FindWindow(mail);
    window->open();
}

}  // namespace

void StartMailFind() {
    startFind(true);
}

void StartFindText() {
    startFind(false);
}

}  // namespace qv
