// The word list, the stop list and the stop-word form (see wordlistwindows.h).
#include "wordindex/wordlistwindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "core/filelayer.h"
#include "core/konfigstyle.h"
#include "core/recordservices.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/keycodes.h"
#include "runtime/listformat.h"
#include "runtime/windows.h"
#include "wordindex/wordchars.h"

namespace qv {
namespace {

// Runs two browse windows over the word index files and the form that edits one of them. An open()
// call registers its window, opens its files, loads the view and shows it. From then on the browse
// engine and the buttons work through the global record buffers WOR and STO, so a row must be
// fetched before its fields are used. Each request to close ends in closeDown(), which lets the
// window store its state while the files are still open. Word marks stay in memory until that
// moment, whereas stop words are written at once through the form, which talks to its caller
// through GlobalRequest and GlobalResponse.
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kHelpTopic = "Word_Indexing";
constexpr const char* kWordListName = "WordList";
constexpr const char* kStopListName = "StopList";
constexpr int kWordListSlot = 14;  // WindowPos2
constexpr int kStopListSlot = 12;
constexpr int kFormSlot = 13;
constexpr int kColumnList = 20;  // ListCol
// Has to agree with the two columns of kWordListFormat, whose widths are saved and restored.
constexpr int kStoredColumns = 2;
constexpr int kWaitSeconds = 5;
// Ten characters serve both orders: a part of a word, or a count, as the largest 32-bit count,
// 2147483647, has ten digits.
constexpr std::size_t kWordLocator = 10;
constexpr std::size_t kStopLocator = 40;
constexpr int kWordWidth = 40;  // WOR.THEWORD, STO.THEWORD

// The column order is the one WordListWindow::fill() relies on: cell 0 is the word, cell 1 the
// count.
constexpr const char* kWordListFormat = "125L(2)|M~Word~L(2)@s40@25R(2)|M~Count~C(0)@n_8@";
constexpr const char* kStopListFormat = "125L(2)|M~Non Index Word~L(2)@s40@";
const QSize kMinimumUnits(189, 66);

// Unscoped, so that the values pass as the plain int of sortBy() and compare with sort_, which
// starts as 1.
enum Sort { kByCount = 1, kByWord = 2 };

QString text(const char* s) {
    return toDisplay(s);
}

QPushButton* button(QWidget* parent, const char* caption, const char* objectName, const char* tip) {
    auto* b = new QPushButton(text(caption), parent);
    b->setObjectName(objectName);
    b->setToolTip(text(tip));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The list windows' frame

IndexListWindow::IndexListWindow(const char* name, int placeSlot, std::vector<int> files,
                                 std::size_t locatorLength)
    : context_(this),
      view_(new BrowseView(this)),
      name_(name),
      placeSlot_(placeSlot),
      files_(std::move(files)),
      locatorLength_(locatorLength) {
    // The windows are created with new and no pointer to them is kept, so closing has to delete
    // them.
    setAttribute(Qt::WA_DeleteOnClose);
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    context_.onCloseRequest = [this] { requestClose(); };
}

// Only a window destroyed without closeDown() still has files to close here; closeDown() clears
// filesOpen_, so no file is closed twice.
IndexListWindow::~IndexListWindow() {
    if (filesOpen_)
        for (const int f : files_) OP_CLOSE(kClose, f);
}

// Registration comes before the files, so a second window of the same name leaves without having
// opened any. It was never shown and gets no close event, hence deleteLater(); the caller must
// return at once when this is false.
bool IndexListWindow::start() {
    registered_ = TmCreate(&context_, name_, kGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return false;
    }
    for (const int f : files_) OP_CLOSE(kOpen, f);
    filesOpen_ = true;
    view_->setFont(KonfigFont(33));
    return true;
}

void IndexListWindow::showWindow(QLayout* buttons) {
    // The minimum is held in dialog units and turned into pixels here, so it follows the font in
    // use.
    setMinimumSize(dialogUnitsToPixels(QRect(QPoint(0, 0), kMinimumUnits)).size());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
    openChildWindow(this);
    RestoreWindowPlace(this, PlaceStore::Second, placeSlot_);
    view_->setFocus();
}

// Returns true when the key was used up, false to let the view handle it. A character goes through
// IncrementStep(), which fills in the text to look for; locate() puts that into the key fields,
// and the engine rebuilds the page around the buffer.
bool IndexListWindow::listKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        placeCarrier(this)->close();
        return true;
    }
    const int code = locatorKeyCode(e);
    // Without a file there is no buffer to fill, as after closeDown() has detached the engine.
    if (code == 0 || view_->engine()->file() == nullptr) return false;
    setLastKeyCode(code);
    std::string typed;
    if (IncrementStep(typed, code, locatorLength_) != 1) return false;
    // Cleared first, so that nothing from the row read last remains in the key fields that
    // locate() does not set.
    view_->engine()->file()->clear();
    locate(typed);
    view_->engine()->rebuildAroundBuffer();
    return true;
}

bool IndexListWindow::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QWidget::event(e);
}

// A close takes two passes. The first is ignored and only asks for closeDown(), which sets closed_
// and closes again; that second event is accepted. A window that never registered has nothing to
// wind up and goes at once.
void IndexListWindow::closeEvent(QCloseEvent* e) {
    if (closed_ || !registered_) {
        e->accept();
        return;
    }
    e->ignore();
    requestClose();
}

// The close-down runs on the window's own turn, after what is queued before it.
void IndexListWindow::requestClose() {
    if (closed_) return;
    // The form runs its own event loop inside a method of this window, so closing now would delete
    // the window under that method. endForm() takes the request up again.
    if (inForm_) {
        closePending_ = true;
        return;
    }
    // Several requests may be queued before the first one runs; closed_ turns the later ones into
    // no-ops. With this window as context, Qt drops the call if the window is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { closeDown(); }, Qt::QueuedConnection);
}

void IndexListWindow::endForm() {
    inForm_ = false;
    if (closePending_) requestClose();
}

// The order matters: closing() needs the files open and the columns in place, and the engine must
// let go of its file before that file closes. closing() is called here and not in the destructor,
// because a virtual call from the base destructor no longer reaches the derived class.
void IndexListWindow::closeDown() {
    if (closed_) return;
    closed_ = true;
    SaveWindowPlace(this, PlaceStore::Second, placeSlot_);
    closing();
    if (registered_) TmDestroy(name_);
    registered_ = false;
    view_->engine()->setFile(nullptr, -1);
    if (filesOpen_)
        for (const int f : files_) OP_CLOSE(kClose, f);
    filesOpen_ = false;
    // closed_ is set by now, so closeEvent() accepts this close.
    placeCarrier(this)->close();
}

// ---------------------------------------------------------------------------------------------
// BROWSEWORDLIST

WordListWindow::WordListWindow()
    : IndexListWindow(kWordListName, kWordListSlot, {28, 30, 29, 2, 33}, kWordLocator),
      byCount_(new QRadioButton(text("By &Count"), this)),
      byWord_(new QRadioButton(text("By &Word"), this)),
      delete_(button(this, "&Delete", "DeleteButton", "Mark highlighted word for deletion")) {
    setObjectName("BROWSEWORDLIST");
    setWindowIcon(themedIcon("view-sort-ascending-name", QStyle::SP_FileDialogListView));
    byCount_->setObjectName("ByCount");
    byWord_->setObjectName("ByWord");
    byCount_->setToolTip(text("Sort by number of related messages"));
    byWord_->setToolTip(text("Sort alphabetically by word"));
    // The engine calls this with the row's record in the WOR buffer, which is where fill() takes
    // its values from.
    view()->engine()->setFill([this](BrowseRow& row) { fill(row); });
    // clicked and not toggled: sortBy() calls setChecked() itself, which emits toggled but never
    // clicked, so it cannot call itself again.
    connect(byCount_, &QRadioButton::clicked, this, [this] { sortBy(kByCount); });
    connect(byWord_, &QRadioButton::clicked, this, [this] { sortBy(kByWord); });
    connect(delete_, &QPushButton::clicked, this, &WordListWindow::toggleMark);
}

// The count key is rebuilt before sortBy() first reads through it, and the marks are loaded before
// the first rows are filled, since fill() colours by them.
void WordListWindow::open() {
    if (!start()) return;
    view()->setListFormat(kWordListFormat);
    RestoreColumnWidths(view(), kColumnList, kStoredColumns);
    setWindowTitle(toDisplay(" " + Mem.Description.str() + " Word List [" +
                             std::to_string(WordList.records()) + "]"));
    rebuildCountKey();
    loadMarks();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(byCount_);
    buttons->addWidget(byWord_);
    buttons->addStretch(1);
    buttons->addWidget(delete_);
    showWindow(buttons);
    sortBy(kByCount);
    restoreCursor();
}

// The indexer leaves the count key to be rebuilt when its own build failed.
void WordListWindow::rebuildCountKey() {
    if (Mem.WordListIndexNeedsUpdate != 1) return;
    // If the lock is not had within the wait, the flag stays 1 and the next opening tries again.
    if (!WordList.lock(kWaitSeconds)) return;
    if (WordList.build(WOR.by_WordCount)) {
        // The flag exists twice: in Mem for this session and in the database's own record, which
        // is held and updated below so that the rebuild is not repeated later.
        Mem.WordListIndexNeedsUpdate = 0;
        Forums.clear();
        FOR.ID = Mem.ForumNumber;
        if (HoldRec(Forums, FOR.ForumKey, 1, kWaitSeconds) == 1) {
            FOR.WORDLISTINDEXNEEDSUPDATE = 0;
            UppDat(Forums, kOpChange, kReport);
        }
    }
    WordList.unlock();
}

void WordListWindow::loadMarks() {
    marks_.clear();
    DataFile& pur = PUR.file;
    pur.set();
    while (pur.next()) marks_.push_back(PUR.WORDID);
    // marked() and toggleMark() search by halves, so the ids must be ascending and without
    // duplicates: 7, 3, 7 becomes 3, 7.
    std::sort(marks_.begin(), marks_.end());
    marks_.erase(std::unique(marks_.begin(), marks_.end()), marks_.end());
}

bool WordListWindow::marked(std::int32_t id) const {
    return std::binary_search(marks_.begin(), marks_.end(), id);
}

void WordListWindow::fill(BrowseRow& row) const {
    const std::vector<ListColumn>& c = view()->engine()->columns();
    // Both column formats are used below, so nothing is filled while the list has fewer than two
    // columns.
    if (c.size() < 2) return;
    const std::int32_t id = WOR.WORDID;
    row.cells = {{formatCell(c[0], WOR.THEWORD.view())},
                 {formatCell(c[1], static_cast<std::int64_t>(WOR.WORDCOUNT.get()))}};
    if (marked(id)) {
        const QColor colour = KonfigColour(25);
        for (BrowseCell& cell : row.cells) {
            cell.foreground = colour;
            // The selection gets the colour too, so that a marked word can still be told from the
            // others while it is highlighted.
            cell.selectedBackground = colour;
        }
    }
    row.data = id;
}

void WordListWindow::sortBy(int choice) {
    sort_ = choice;
    (choice == kByCount ? byCount_ : byWord_)->setChecked(true);
    paintOptions();
    BrowseEngine* engine = view()->engine();
    // The list stays at the word it showed, now in the other order.
    const bool hadRow = engine->fetchCurrent();
    // The current row had to be fetched before this switch, while the engine still read through
    // the old order; the rebuild then starts from that record. On the first call, from open(),
    // there is no such row and the list begins at the top.
    engine->setFile(&WordList, choice == kByCount ? WOR.by_WordCount : WOR.by_theWord);
    if (hadRow)
        engine->rebuildAtLastRead();
    else
        engine->rebuildFromTop();
    view()->setFocus();
}

// The chosen order in the read-only text colour.
void WordListWindow::paintOptions() {
    for (QRadioButton* option : {byCount_, byWord_}) {
        QPalette p = option->palette();
        const QColor colour = option->isChecked() ? KonfigColour(22) : QColor();
        // Sets a colour for the option not chosen as well, otherwise it would keep the one it got
        // when it was last checked.
        p.setColor(QPalette::WindowText,
                   colour.isValid() ? colour : QApplication::palette().windowText().color());
        option->setPalette(p);
    }
}

// Changes the list in memory only; closing() writes it to PUR. The row is fetched first so that
// WOR.WORDID belongs to the highlighted word and not to whatever record was read last.
void WordListWindow::toggleMark() {
    if (closed()) return;
    BrowseEngine* engine = view()->engine();
    const int r = engine->currentRow();
    if (r < 0 || !engine->fetch(r) || WOR.THEWORD.view().empty()) {
        view()->setFocus();
        return;
    }
    const std::int32_t id = WOR.WORDID;
    changed_ = true;
    // The one search serves both cases and keeps the order. With marks 3 and 9, the id 5 lands on
    // the 9 and is inserted before it, giving 3, 5, 9; a second press finds the 5 and erases it.
    const auto at = std::lower_bound(marks_.begin(), marks_.end(), id);
    if (at != marks_.end() && *at == id)
        marks_.erase(at);
    else
        marks_.insert(at, id);
    // Fills the row anew, so that it takes or loses the mark colour without a rebuild of the page.
    engine->refillRow(r);
    view()->setFocus();
}

void WordListWindow::locate(const std::string& typed) {
    if (sort_ == kByWord) {
        WOR.THEWORD = typed;
        return;
    }
    // In the count view the typed text is a count.
    std::int32_t count = 0;
    // from_chars() leaves count at 0 when the text does not start with a number or the number is
    // too large for 32 bits.
    std::from_chars(typed.data(), typed.data() + typed.size(), count);
    WOR.WORDCOUNT = count;
}

// The marks replace what PUR held; an unchanged list leaves the file alone.
void WordListWindow::closing() {
    SaveColumnWidths(view(), kColumnList, kStoredColumns);
    if (!changed_) return;
    // Removing the file drops the old marks in one go. With no marks left it is not created again
    // here; otherwise it is reopened and filled, and closeDown() closes it with the others.
    OP_CLOSE(kRemove, 33);
    if (marks_.empty()) return;
    OP_CLOSE(kOpen, 33);
    DataFile& pur = PUR.file;
    const bool locked = pur.lock(kWaitSeconds);
    pur.stream();
    for (const std::int32_t id : marks_) {
        pur.clear();
        PUR.WORDID = id;
        if (UppDat(pur, kOpAppend, kReport) != 1) break;
    }
    pur.flush();
    // The marks are written even when the lock was not had, so it is released only if it was
    // taken.
    if (locked) pur.unlock();
}

// The window frees itself: on closing through WA_DeleteOnClose, or through deleteLater() when
// start() finds one already running.
void BROWSEWORDLIST() {
    (new WordListWindow)->open();
}

// ---------------------------------------------------------------------------------------------
// BROWSESTOPLIST

StopListWindow::StopListWindow()
    : IndexListWindow(kStopListName, kStopListSlot, {30}, kStopLocator),
      insert_(button(this, "&Insert", "InsertButton", "Add a new non index word")),
      change_(button(this, "&Change", "ChangeButton", "Update highlighted non index word")),
      delete_(button(this, "&Delete", "DeleteButton", "Delete highlighted non index word")) {
    setObjectName("BROWSESTOPLIST");
    setWindowIcon(themedIcon("view-list-text", QStyle::SP_FileDialogListView));
    view()->engine()->setFill([this](BrowseRow& row) {
        const std::vector<ListColumn>& c = view()->engine()->columns();
        if (!c.empty()) row.cells = {{formatCell(c[0], STO.THEWORD.view())}};
    });
    // Change needs no such switch: on an empty list fetchCurrent() fails and changeWord() returns.
    connect(view()->engine(), &BrowseEngine::pageChanged, this,
            [this] { delete_->setEnabled(!view()->engine()->isEmpty()); });
    connect(insert_, &QPushButton::clicked, this, &StopListWindow::insertWord);
    connect(change_, &QPushButton::clicked, this, &StopListWindow::changeWord);
    connect(delete_, &QPushButton::clicked, this, &StopListWindow::deleteWord);
}

void StopListWindow::open() {
    if (!start()) return;
    // Read from the file once; after that insertWord() and deleteWord() keep the number, so what
    // other users add or remove does not show in the title until the window is opened again.
    count_ = STO.file.records();
    retitle();
    view()->setListFormat(kStopListFormat);
    view()->engine()->setFile(&STO.file, STO.BY_THEWORD);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(insert_);
    buttons->addWidget(change_);
    buttons->addWidget(delete_);
    showWindow(buttons);
    view()->engine()->rebuildFromTop();
    delete_->setEnabled(!view()->engine()->isEmpty());
    restoreCursor();
}

void StopListWindow::retitle() {
    setWindowTitle(
        toDisplay(" " + Mem.Description.str() + " Ignore List [" + std::to_string(count_) + "]"));
}

// True when the form reports 1. The STO buffer must be prepared by the caller. beginForm()
// precedes the modal loop, and endForm() comes last because it may set off a close that was asked
// for meanwhile.
bool StopListWindow::runForm(int request) {
    beginForm();
    GlobalRequest = request;
    UPDATESTOPLIST();
    const bool done = GlobalResponse == 1;
    view()->setFocus();
    endForm();
    return done;
}

void StopListWindow::insertWord() {
    if (closed() || inForm()) return;
    // A cleared buffer makes the form open with an empty entry.
    STO.file.clear();
    if (!runForm(1)) return;
    ++count_;
    retitle();
    // The buffer holds the word just added, so the list moves to it.
    view()->engine()->rebuildAroundBuffer();
}

void StopListWindow::changeWord() {
    // Tested in this order so that the buffer is not overwritten by fetchCurrent() while a form is
    // working on it.
    if (closed() || inForm() || !view()->engine()->fetchCurrent()) return;
    if (runForm(2)) view()->engine()->rebuildAroundBuffer();
}

void StopListWindow::deleteWord() {
    if (closed() || inForm() || !view()->engine()->fetchCurrent()) return;
    if (!runForm(3)) return;
    --count_;
    retitle();
    // The buffer still holds the word gone: the list goes on at the one after it.
    view()->engine()->rebuildAroundBuffer();
}

void StopListWindow::locate(const std::string& typed) {
    STO.THEWORD = typed;
}

void BROWSESTOPLIST() {
    (new StopListWindow)->open();
}

// ---------------------------------------------------------------------------------------------
// UPDATESTOPLIST

namespace {

// The form's title and the accept button's tip, by request.
struct FormTexts {
    const char* title;
    const char* tip;
};
// Indexed by request - 1, so the order must stay insert, change, delete.
constexpr FormTexts kFormTexts[] = {
    {" Add New Non Index Word", " Accept New Non Index Word"},
    {" Update Non Index Word", " Accept update of Non Index Word"},
    {" Delete Non Index Word", " Confirm deletion of Non Index Word"},
};

// The word as the indexer compares it: upper case, by the one folding of the word rules.
std::string upperWord(const std::string& word) {
    std::string out = word;
    // Without the cast a byte above 127 could be a negative index where char is signed: 0xE4 would
    // be -28 instead of 228.
    for (char& c : out) c = static_cast<char>(UpperCaseMap()[static_cast<unsigned char>(c)]);
    return out;
}

// Shows the word in the STO buffer and, on OK, writes it back as the request says. It closes as
// accepted only after the write succeeded; a refused word or a failed write leaves it open for
// another try.
class StopWordForm : public QDialog {
public:
    StopWordForm(int request, SaveQueue& queue, std::string position)
        : request_(request),
          queue_(queue),
          position_(std::move(position)),
          entry_(new QLineEdit(this)),
          accept_(new QPushButton(text(" OK"), this)) {
        setObjectName("UPDATESTOPLIST");
        // The request must be 1 to 3, which UPDATESTOPLIST() checks before it builds the form.
        const FormTexts& t = kFormTexts[request - 1];
        setWindowTitle(text(t.title));
        entry_->setObjectName("WordEntry");
        // The entry takes no more characters than the field holds, so the word is not cut when
        // stored.
        entry_->setMaxLength(kWordWidth);
        entry_->setFont(KonfigFont(35));
        entry_->setToolTip(text("Non Index Word"));
        entry_->setText(toDisplay(STO.THEWORD.str()));
        entry_->setEnabled(request != 3);
        entry_->setMinimumWidth(QFontMetrics(entry_->font()).averageCharWidth() * kWordWidth);
        accept_->setObjectName("AcceptButton");
        accept_->setToolTip(text(t.tip));
        accept_->setDefault(true);
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(entry_, 1);
        layout->addWidget(accept_);
        makeDialogWindow(this);
        connect(accept_, &QPushButton::clicked, this, &StopWordForm::complete);
        auto* help = new QShortcut(QKeySequence::HelpContents, this);
        connect(help, &QShortcut::activated, this, [] { showHelp(kHelpTopic); });
    }

private:
    void complete() {
        // The edit applies to the record as the form read it: the buffer is everybody's.
        const std::string& asRead = queue_.entries.front();
        // Copied only when the sizes agree, so that memcpy() cannot run past the record buffer.
        // After a failed write the next try starts from this same state.
        if (asRead.size() == STO.file.recordSize())
            std::memcpy(STO.file.record(), asRead.data(), asRead.size());
        // A deletion keeps the word as it was read, since the record is to go and not to change.
        if (request_ != 3) STO.THEWORD = upperWord(fromDisplay(entry_->text()));
        if (STO.THEWORD.view().empty()) {
            QApplication::beep();
            entry_->setFocus();
            return;
        }
        // An insert is a plain add. Change and deletion pass the queue and position from the first
        // SaveRec() call back to it, so that it works against the record as it stood when the form
        // opened.
        const bool done = request_ == 1
                              ? UppDat(STO.file, kOpAdd, kReport) == 1
                              : SaveRec(STO.file, request_, false, queue_, position_) == "OK";
        if (!done) {
            entry_->setFocus();
            entry_->selectAll();
            return;
        }
        accept();
    }

    int request_;
    // Belongs to UPDATESTOPLIST(), where it is declared before the form and so outlives it.
    SaveQueue& queue_;
    std::string position_;
    QLineEdit* entry_;
    QPushButton* accept_;
};

}  // namespace

void UPDATESTOPLIST() {
    const int request = GlobalRequest;
    // Both globals are reset at once, so that neither the request nor an earlier answer is taken
    // for a new one.
    GlobalRequest = 0;
    GlobalResponse = 0;
    // Stands for a cancelled form and also for a request outside 1 to 3, which shows no form at
    // all.
    std::uint8_t response = 2;
    if (request >= 1 && request <= 3) {
        SaveQueue queue;
        // The first of two SaveRec() calls: it notes the record before the user can edit, and
        // complete() relies on the queue it fills.
        const std::string position = SaveRec(STO.file, request, true, queue);
        StopWordForm form(request, queue, position);
        RestoreWindowPlace(&form, PlaceStore::Second, kFormSlot);
        if (form.exec() == QDialog::Accepted) response = 1;
        SaveWindowPlace(&form, PlaceStore::Second, kFormSlot);
    }
    GlobalResponse = response;
}

}  // namespace qv
