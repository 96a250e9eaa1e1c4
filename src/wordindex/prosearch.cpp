// The professional search window (see prosearch.h).
#include "wordindex/prosearch.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/filelayer.h"
#include "core/konfigstyle.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/windows.h"
#include "wordindex/wordentry.h"

namespace qv {

namespace {

// Runs the modal window in which a search expression is put together and evaluated. insert() fills
// args_.found with word records, moveFound() copies marked words to the OR or AND list, and
// evaluate() hands both lists, with the hits, words and state in args_, to GetMessages(). The rows
// of each view mirror a vector index by index, and takeMarks() carries the selection back into the
// vectors before they are used. A changed expression sets NewSearch and blanks the resume
// positions. However the window ends, done() runs once to store or reset the arguments, close the
// files and set GlobalResponse.
constexpr int kPauseItem = 50;
constexpr std::int32_t kDefaultPause = 10000;
constexpr int kPlaceSlot = 10;
constexpr int kMsgTextFile = 4, kWordListFile = 28, kMasIdxFile = 29;

// Inserts `entry` in word order unless its word is there; true when it was added.
template <typename List, typename Entry>
bool addInWordOrder(List& list, const Entry& entry) {
    // The list must already be sorted by raw word, or the binary search lands in the wrong place.
    // With CAT and DOG in the list, adding CAT stops at the existing CAT and returns false, so the
    // older entry keeps its NOT mark and count.
    const auto at =
        std::lower_bound(list.begin(), list.end(), entry,
                         [](const auto& a, const auto& b) { return a.word.raw() < b.word.raw(); });
    if (at != list.end() && at->word == entry.word) return false;
    list.insert(at, entry);
    return true;
}

}  // namespace

// The three lists: several entries marked at once, type-ahead on the word, and the drop of
// found words onto the OR and AND lists.
class SearchList : public QTreeWidget {
public:
    // The word stands in column 1 in all three lists, because column 0 holds the hit count or the
    // NOT mark.
    SearchList(int wordColumn, QWidget* parent) : QTreeWidget(parent), wordColumn_(wordColumn) {
        setRootIsDecorated(false);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        setUniformRowHeights(true);
        setAllColumnsShowFocus(true);
    }
    // Stays null for the found list, which therefore refuses drops; the OR and AND lists point it
    // at the found list.
    QTreeWidget* dropsFrom = nullptr;
    std::function<void()> onDrop;

    // A letter or digit marks the next entry whose word begins with it, alone.
    void keyboardSearch(const QString& search) override {
        // Only the first character counts, and other keys are passed over without the beep.
        if (search.isEmpty() || !search.at(0).isLetterOrNumber()) return;
        const int n = topLevelItemCount();
        // Without a current item -1 makes the walk begin at row 0. With three rows and row 2
        // current, the rows tried are 0, 1 and 2, so the current one comes last. An empty list
        // skips the loop, and with it the modulo by zero.
        const int from = currentItem() != nullptr ? indexOfTopLevelItem(currentItem()) : -1;
        for (int k = 1; k <= n; ++k) {
            QTreeWidgetItem* item = topLevelItem((from + k) % n);
            if (item->text(wordColumn_).trimmed().startsWith(search.at(0), Qt::CaseInsensitive)) {
                clearSelection();
                setCurrentItem(item);
                item->setSelected(true);
                return;
            }
        }
        QApplication::beep();
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override { acceptFromFound(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { acceptFromFound(e); }
    void dropEvent(QDropEvent* e) override {
        // The dragged data itself is never read: onDrop works from the marks of the found list, so
        // a drop from another source would have no meaning here.
        if (dropsFrom == nullptr || e->source() != dropsFrom || !onDrop) return e->ignore();
        // A move would let Qt remove the dragged rows from the found list while args_.found still
        // held them, and takeMarks() pairs the two by row number.
        e->setDropAction(Qt::CopyAction);
        e->accept();
        onDrop();
    }

private:
    // QDragEnterEvent derives from QDragMoveEvent, so one test serves both handlers.
    void acceptFromFound(QDragMoveEvent* e) {
        if (dropsFrom != nullptr && e->source() == dropsFrom)
            e->acceptProposedAction();
        else
            e->ignore();
    }

    int wordColumn_;
};

ProSearchWindow::ProSearchWindow(SearchArguments& args, QWidget* parent)
    : QDialog(parent),
      args_(args),
      found_(new SearchList(1, this)),
      or_(new SearchList(1, this)),
      and_(new SearchList(1, this)) {
    setObjectName("BUILDSEARCH");
    setWindowTitle(toDisplay(" Professional Search "));
    std::string text;
    std::uint8_t flag = 0;
    std::int32_t pause = 0;
    // A setting that is missing, zero or negative gives way to the default.
    pauseCount_ =
        WSVars(3, kPauseItem, text, flag, pause) != 0 && pause > 0 ? pause : kDefaultPause;
    // The saved lists are taken over and emptied, so a cancelled window leaves none behind; done()
    // stores them again only after a completed search.
    orList_ = args_.savedOr;
    andList_ = args_.savedAnd;
    args_.savedOr.clear();
    args_.savedAnd.clear();
    // The files stay open as long as the window does; done() closes the same three.
    OP_CLOSE(kOpen, kMsgTextFile, kMasIdxFile, kWordListFile);
    // If the header cannot be read the flag stays false and the window still opens, but insert()
    // then refuses to run. The next window tries the read again.
    if (!WordListDatRead)
        WordListDatRead = ReadDatHeader(WordList, WordListDatFields, WordListDatInfo);

    // The object name is the key by which button() finds a button later. Two buttons share the
    // caption Delete, so only the name tells them apart, and a changed name must be changed in
    // setButtons() and its like too.
    auto named = [this](const char* name, const char* text) {
        auto* b = new QPushButton(toDisplay(text), this);
        b->setObjectName(name);
        return b;
    };
    QPushButton* insertButton = named("Insert", "Insert");
    QPushButton* selectAll = named("SelectAll", "SelectAll");
    QPushButton* deleteFoundButton = named("DeleteFound", "Delete");
    QPushButton* orButton = named("OrButton", "OR ---->");
    QPushButton* andButton = named("AndButton", "AND ---->");
    QPushButton* deleteButton = named("Delete", "Delete");
    QPushButton* deleteAll = named("DeleteAll", "DeleteAll");
    QPushButton* notButton = named("Not", "Not");
    QPushButton* getMsgsButton = named("GetMsgs", "Get Msgs");
    QPushButton* nextBlockButton = named("NextBlock", "Next Block");
    QPushButton* cancel = named("Cancel", "Cancel");

    found_->setObjectName("FoundWords");
    found_->setHeaderLabels({toDisplay("Hits"), toDisplay(" Search Word")});
    found_->setDragEnabled(true);
    found_->setDragDropMode(QAbstractItemView::DragOnly);
    // An item view receives its mouse presses on the viewport, so the filter has to sit there and
    // not on the view.
    found_->viewport()->installEventFilter(this);
    for (SearchList* l : {or_, and_}) {
        l->setObjectName(l == or_ ? "OrList" : "AndList");
        l->setColumnCount(2);
        l->setHeaderHidden(true);
        l->setAcceptDrops(true);
        l->setDragDropMode(QAbstractItemView::DropOnly);
        l->dropsFrom = found_;
        // With keepMarks set, dropped words stay selected in the found list, and a drop with
        // nothing marked passes without a message.
        l->onDrop = [this, l] { moveFound(l == and_, true); };
        l->viewport()->installEventFilter(this);
    }
    const QFont listFont = KonfigFont(33);
    for (SearchList* l : {found_, or_, and_}) {
        l->setFont(listFont);
        l->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    // Measured only after setFont(), since the font metrics follow the configured font.
    found_->setMinimumWidth(found_->fontMetrics().horizontalAdvance(QString(36, 'N')));
    or_->setMinimumWidth(or_->fontMetrics().horizontalAdvance(QString(30, 'N')));
    and_->setMinimumWidth(or_->minimumWidth());

    const QColor colour = KonfigColour(23);
    auto step = [this, &colour](const char* title) {
        auto* box = new QGroupBox(toDisplay(title), this);
        // Without autoFillBackground the palette colour would not be painted; an invalid colour
        // leaves the box in the standard look.
        if (colour.isValid()) {
            box->setAutoFillBackground(true);
            QPalette p = box->palette();
            p.setColor(QPalette::Window, colour);
            box->setPalette(p);
        }
        return box;
    };
    QGroupBox* step1 = step(" STEP 1 - Input Search Words ");
    auto* s1 = new QVBoxLayout(step1);
    s1->addWidget(found_, 1);
    auto* s1Buttons = new QHBoxLayout;
    for (QPushButton* b : {insertButton, selectAll, deleteFoundButton}) s1Buttons->addWidget(b);
    s1->addLayout(s1Buttons);

    QGroupBox* step2 = step(" STEP 2 - Build Search Expression ");
    auto* s2 = new QGridLayout(step2);
    auto* moveColumn = new QVBoxLayout;
    moveColumn->addStretch();
    moveColumn->addWidget(new QLabel(toDisplay("Add Highlighted"), this), 0, Qt::AlignHCenter);
    moveColumn->addWidget(new QLabel(toDisplay("word(s) to a list:"), this), 0, Qt::AlignHCenter);
    moveColumn->addWidget(orButton);
    moveColumn->addWidget(andButton);
    moveColumn->addStretch();
    s2->addLayout(moveColumn, 0, 0, 2, 1);
    s2->addWidget(new QLabel(toDisplay("Must Contain One or More of These:"), this), 0, 1);
    s2->addWidget(new QLabel(toDisplay("Must Contain ALL of These:"), this), 0, 2);
    s2->addWidget(or_, 1, 1);
    s2->addWidget(and_, 1, 2);
    auto* s2Buttons = new QHBoxLayout;
    s2Buttons->addStretch();
    for (QPushButton* b : {deleteButton, deleteAll, notButton}) s2Buttons->addWidget(b);
    s2Buttons->addStretch();
    s2->addLayout(s2Buttons, 2, 1, 1, 2);

    QGroupBox* step3 = step(" STEP 3 - Get the Messages ");
    auto* s3 = new QHBoxLayout(step3);
    s3->addStretch();
    for (QPushButton* b : {getMsgsButton, nextBlockButton, cancel}) s3->addWidget(b);
    s3->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(step1, 2);
    auto* right = new QVBoxLayout;
    right->addWidget(step2, 1);
    right->addWidget(step3);
    layout->addLayout(right, 3);

    connect(insertButton, &QPushButton::clicked, this, [this] { insert(); });
    connect(selectAll, &QPushButton::clicked, this, [this] { selectAllFound(); });
    connect(deleteFoundButton, &QPushButton::clicked, this, [this] { deleteFound(); });
    connect(orButton, &QPushButton::clicked, this, [this] { moveFound(false); });
    connect(andButton, &QPushButton::clicked, this, [this] { moveFound(true); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteTerms(); });
    connect(deleteAll, &QPushButton::clicked, this, [this] { deleteAllTerms(); });
    connect(notButton, &QPushButton::clicked, this, [this] { notTerms(); });
    connect(getMsgsButton, &QPushButton::clicked, this, [this] { getMsgs(); });
    connect(nextBlockButton, &QPushButton::clicked, this, [this] { nextBlock(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });

    // Only Insert and Cancel until the buttons are first set.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setEnabled(b == insertButton || b == cancel);
    // args_.found and the saved terms may come from an earlier search, so they are shown before
    // the first Insert.
    showFound();
    showTerms();
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
}

ProSearchWindow::~ProSearchWindow() {
    // Covers a window destroyed without accept() or reject(). The child widgets still exist at
    // this point, so done() can read the selections; later, in the base destructors, it could not.
    if (!closed_) done(QDialog::Rejected);
    // Made a child of the frame's window to show as a dialog, it would outlive this search.
    delete progress_.data();
}

QTreeWidget* ProSearchWindow::foundList() const {
    return found_;
}
QTreeWidget* ProSearchWindow::orListView() const {
    return or_;
}
QTreeWidget* ProSearchWindow::andListView() const {
    return and_;
}
QPushButton* ProSearchWindow::button(const char* name) const {
    // The search is recursive, which matters because the layouts have moved the buttons into the
    // group boxes. An unknown name gives null.
    return findChild<QPushButton*>(name);
}

bool ProSearchWindow::event(QEvent* e) {
    // Every event of the window refreshes this button, so it follows changes of the state made
    // elsewhere. The null test is needed because events can arrive while the constructor has not
    // yet made the button. It is stricter than setButtons(): a search marked as new has no next
    // block.
    if (QPushButton* next = button("NextBlock"))
        next->setEnabled(args_.state.resumable() && args_.state.NewSearch != 1);
    if (windowKeyEvent(this, e, "~Professional_Search_and_Find")) return true;
    return QDialog::event(e);
}

void ProSearchWindow::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Show events come again, for instance after the window was hidden, but the first focus and
    // the automatic Insert belong to the first one.
    if (shownOnce_) return;
    shownOnce_ = true;
    setButtons();
    button("Insert")->setFocus();
    // Word entry starts by itself, except when a search that is no phrase search can be resumed,
    // where Next Block may be wanted. The call is queued so that this show event is finished
    // before insert() runs.
    if (args_.state.PhraseSearch != 0 || !args_.state.resumable())
        QMetaObject::invokeMethod(
            this, [this] { insert(); }, Qt::QueuedConnection);
}

// A click in the STEP 1 list leaves neither list the one clicked last: the buttons under them
// then ask which is meant rather than act on one the user has left.
bool ProSearchWindow::eventFilter(QObject* watched, QEvent* e) {
    // Only mouse presses count; moving the focus by keyboard leaves clicked_ as it was. The event
    // is passed on, so the view still makes its selection.
    if (e->type() == QEvent::MouseButtonPress)
        clicked_ = watched == and_->viewport()  ? Clicked::And
                   : watched == or_->viewport() ? Clicked::Or
                                                : Clicked::None;
    return QDialog::eventFilter(watched, e);
}

void ProSearchWindow::clickList(bool andList) {
    clicked_ = andList ? Clicked::And : Clicked::Or;
}

// Rows are made in the order of args_.found, the order takeMarks() relies on. Rebuilding drops the
// selection, which is restored from the marks.
void ProSearchWindow::showFound() {
    found_->clear();
    for (const FoundWord& w : args_.found) {
        auto* item = new QTreeWidgetItem(
            found_, {QString::number(w.count), toDisplay(std::string(w.word.view()))});
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setSelected(w.marked != 0);
    }
}

// The same row-by-index rule holds for both term lists.
void ProSearchWindow::showTerms() {
    for (auto [view, list] : {std::pair{or_, &orList_}, std::pair{and_, &andList_}}) {
        view->clear();
        for (const SearchTerm& t : *list) {
            auto* item = new QTreeWidgetItem(
                view, {toDisplay(std::string(t.notMark.view())), toDisplay(t.word.str())});
            item->setSelected(t.marked != 0);
        }
    }
}

// The marks of the three lists from what is selected in them.
void ProSearchWindow::takeMarks() {
    // Row i must stand for entry i. Whoever adds or removes entries has to rebuild the view before
    // this runs again, or topLevelItem() returns null or the mark goes to another word.
    for (std::size_t i = 0; i < args_.found.size(); ++i)
        args_.found[i].marked = found_->topLevelItem(static_cast<int>(i))->isSelected() ? 1 : 0;
    for (auto [view, list] : {std::pair{or_, &orList_}, std::pair{and_, &andList_}})
        for (std::size_t i = 0; i < list->size(); ++i)
            (*list)[i].marked = view->topLevelItem(static_cast<int>(i))->isSelected() ? 1 : 0;
}

void ProSearchWindow::setButtons() {
    const bool terms = !orList_.empty() || !andList_.empty();
    for (const char* name : {"GetMsgs", "Delete", "Not", "DeleteAll"})
        button(name)->setEnabled(terms);
    button("NextBlock")->setEnabled(args_.state.resumable());
}

void ProSearchWindow::setFoundButtons() {
    const bool any = !args_.found.empty();
    for (const char* name : {"SelectAll", "DeleteFound", "OrButton", "AndButton"})
        button(name)->setEnabled(any);
    if (any)
        found_->setFocus();
    else
        button("Insert")->setFocus();
}

// The new words replace the found list, they are not added to it. A phrase search goes on from
// here to the evaluation and closes the window without Get Msgs.
void ProSearchWindow::insert() {
    if (!WordListDatRead) {
        showMessage("Search Could not be initialized.|Try Again Later.", "Search Not Available");
        return;
    }
    // The header data is copied once per window, and every later Insert passes the same copies to
    // SINGLE_UI().
    if (!infoCopied_) {
        info_ = WordListDatInfo;
        fields_ = WordListDatFields;
        infoCopied_ = true;
    }
    takeMarks();
    records_.clear();
    SINGLE_UI(records_, WordList, fields_, args_.state, args_.typed, info_, this);
    // Any answer but 1 leaves the found words and both term lists untouched.
    if (GlobalResponse != 1) {
        setButtons();
        setFoundButtons();
        return;
    }
    // While a search can be resumed the records are ignored and the found list stays, and it also
    // stays when no record came back.
    if (!args_.state.resumable() && !records_.empty()) {
        args_.found.clear();
        for (std::uint32_t record : records_) {
            // A record that cannot be read is left out and the others still go in.
            if (!WordList.getPointer(record)) continue;
            FoundWord w;
            w.count = WOR.WORDCOUNT;
            w.word = WOR.THEWORD.raw();
            w.wordId = WOR.WORDID;
            addInWordOrder(args_.found, w);
        }
        showFound();
    }
    setButtons();
    setFoundButtons();
    // Outside a phrase search the typed words have served their purpose and the window stays open
    // for building the expression.
    if (args_.state.PhraseSearch == 0) {
        args_.typed.clear();
        return;
    }
    args_.words.clear();
    // A phrase without found words cannot be evaluated, so the phrase mode is switched off and the
    // window stays open.
    if (args_.found.empty()) {
        args_.state.PhraseSearch = 0;
        args_.typed.clear();
        return;
    }
    // A new phrase replaces whatever expression was built: every found word must occur, so all go
    // to the AND list. They stand in word order, not typed order: RED and CAR become CAR, RED. The
    // typed order remains in args_.typed. A resumable phrase keeps its lists and positions.
    if (!args_.state.resumable()) {
        orList_.clear();
        andList_.clear();
        for (const FoundWord& w : args_.found) {
            SearchTerm t;
            t.word = w.word.raw();
            t.count = w.count;
            t.wordId = w.wordId;
            andList_.push_back(t);
        }
        showTerms();
        args_.state.NewSearch = 1;
        args_.state.blankPositions();
    }
    evaluate();
    // Must be set before accept(), because done() reads it to choose between storing and resetting
    // the arguments.
    completed_ = true;
    accept();
}

void ProSearchWindow::moveFound(bool toAnd, bool keepMarks) {
    takeMarks();
    SearchTermList& list = toAnd ? andList_ : orList_;
    // These point into args_.found, so that vector must not grow or shrink before the loop below
    // has finished.
    std::vector<FoundWord*> taken;
    for (FoundWord& w : args_.found)
        if (w.marked != 0) taken.push_back(&w);
    // With a single found word the buttons take it even when it is not selected; a drop does not.
    if (taken.empty() && args_.found.size() == 1 && !keepMarks) taken.push_back(&args_.found[0]);
    if (taken.empty()) {
        if (keepMarks) return;
        if (args_.found.empty())
            showMessage("Please use the Insert Button to Locate words of Interest!|Then Try Again.",
                        "No Search Words");
        else
            showMessage("Please Click on a Search Word to Select it then Try Again",
                        "Nothing Selected");
        found_->setFocus();
        return;
    }
    for (FoundWord* w : taken) {
        // The mark is cleared before showFound(), so words moved by a button come back unselected.
        if (!keepMarks) w->marked = 0;
        SearchTerm t;
        t.word = w->word.raw();
        t.count = w->count;
        t.wordId = w->wordId;
        // A word already in the target list is skipped, but the same word may stand in both the OR
        // and the AND list.
        addInWordOrder(list, t);
    }
    showFound();
    showTerms();
    // Counts as a change even if every word was already there, so a running search can no longer
    // be continued.
    expressionChanged(found_);
}

void ProSearchWindow::selectAllFound() {
    found_->selectAll();
    takeMarks();
    setFoundButtons();
}

void ProSearchWindow::deleteFound() {
    takeMarks();
    const std::size_t before = args_.found.size();
    // Only the found list shrinks; terms already copied to the OR and AND lists stay, so the
    // search state is not touched.
    std::erase_if(args_.found, [](const FoundWord& w) { return w.marked != 0; });
    if (args_.found.size() == before) {
        QApplication::beep();
        found_->setFocus();
        return;
    }
    showFound();
    setFoundButtons();
}

// On null the user has already been told, so callers simply return.
SearchTermList* ProSearchWindow::clickedList() {
    switch (clicked_) {
        case Clicked::Or:
            return &orList_;
        case Clicked::And:
            return &andList_;
        case Clicked::None:
            break;
    }
    showMessage("Please Pick an Entry in one of the Lists Above to Delete and Try Again.",
                "Pick One First");
    return nullptr;
}

// The stored positions belong to the expression as it was, and continuing from them with other
// terms would mix two searches. Call this after the lists are changed, since setButtons() looks at
// whether they are empty.
void ProSearchWindow::expressionChanged(QTreeWidget* focus) {
    args_.state.NewSearch = 1;
    args_.state.blankPositions();
    setButtons();
    focus->setFocus();
}

void ProSearchWindow::deleteTerms() {
    takeMarks();
    // Only the list clicked last is worked on; marked words in the other one remain.
    SearchTermList* list = clickedList();
    if (list == nullptr) return;
    const std::size_t before = list->size();
    std::erase_if(*list, [](const SearchTerm& t) { return t.marked != 0; });
    if (list->size() == before) {
        showMessage(
            "Please Click on a Search Word in one of the Lists Above to Delete and Try Again.",
            "Nothing Selected");
        return;
    }
    showTerms();
    expressionChanged(list == &andList_ ? and_ : or_);
}

// Both lists go whatever was clicked; the last click only decides which list gets the focus, OR
// when it was neither.
void ProSearchWindow::deleteAllTerms() {
    orList_.clear();
    andList_.clear();
    showTerms();
    expressionChanged(clicked_ == Clicked::And ? and_ : or_);
}

void ProSearchWindow::notTerms() {
    takeMarks();
    SearchTermList* list = clickedList();
    if (list == nullptr) return;
    bool any = false;
    for (SearchTerm& t : *list) {
        if (t.marked == 0) continue;
        // Toggles: a term with NOT loses it, one without gets it. Since the marks are cleared, a
        // second press needs a new selection.
        t.notMark = t.isNot() ? "" : "NOT";
        t.marked = 0;
        any = true;
    }
    if (!any) {
        showMessage("Please Click on a Search Word in one of the Lists Above to NOT and Try Again.",
                    "Nothing Selected");
        return;
    }
    showTerms();
    expressionChanged(list == &andList_ ? and_ : or_);
}

void ProSearchWindow::evaluate() {
    // The AND list comes before the OR list. Both have the same type, so swapping them would still
    // compile and would reverse the meaning of the expression.
    Evaluation e{andList_,    orList_,    args_.hits,  args_.words, args_.typed,
                 args_.state, args_.kind, pauseCount_, this};
    GetMessages(e);
}

void ProSearchWindow::getMsgs() {
    takeMarks();
    // Get Msgs starts from the beginning even when the expression is unchanged and a next block
    // was available.
    args_.state.NewSearch = 1;
    args_.state.blankPositions();
    evaluate();
    completed_ = true;
    accept();
}

void ProSearchWindow::nextBlock() {
    takeMarks();
    // Neither NewSearch nor the positions are touched here, and that is the whole difference from
    // getMsgs(): the evaluation goes on where the last block ended.
    evaluate();
    completed_ = true;
    accept();
}

void ProSearchWindow::openProgress() {
    // Built on first use and then reused, so the text and counter that a phrase match changed are
    // put back below each time.
    if (progress_ == nullptr) {
        progress_ = new QDialog(this);
        progress_->setWindowTitle(toDisplay(" Building Message List"));
        auto* column = new QVBoxLayout(progress_);
        column->addWidget(
            new QLabel(toDisplay("Building a List of Messages that Contain"), progress_));
        progressText_ = new QLabel(toDisplay("the Requested Information."), progress_);
        progressCount_ = new QLabel(progress_);
        progressCount_->setObjectName("MessagesFound");
        column->addWidget(progressText_);
        column->addWidget(progressCount_);
        makeDialogWindow(progress_);
    }
    progressText_->setText(toDisplay("the Requested Information."));
    progressCount_->show();
    showCount(0);
    // Override cursors are stacked: each call needs its own closeProgress(), or the busy cursor
    // remains.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    progress_->show();
    // Lets the window paint while the work blocks the event loop; clicks and keys are held back so
    // that no button starts a second action in the middle.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProSearchWindow::showCount(std::int32_t hits) {
    // The label does not exist until openProgress() has run once.
    if (progressCount_ == nullptr) return;
    progressCount_->setText(toDisplay("Messages Found: ") + QString::number(hits));
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProSearchWindow::showPhraseMatching() {
    if (progressText_ == nullptr) return;
    progressText_->setText(toDisplay("Phrase Matching..."));
    progressCount_->hide();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProSearchWindow::closeProgress() {
    // Visibility tells whether a cursor is still to be restored, so done() can call this without
    // knowing if a progress window was open.
    if (progress_ == nullptr || !progress_->isVisible()) return;
    progress_->hide();
    QApplication::restoreOverrideCursor();
}

// Changes the caption only; the object name stays GetMsgs, so button() keeps finding it.
void ProSearchWindow::setGetMsgsText(const char* text) {
    button("GetMsgs")->setText(toDisplay(text));
}

void ProSearchWindow::done(int result) {
    // accept(), reject() and the destructor all lead here, and the guard keeps the files from
    // being closed twice.
    if (!closed_) {
        closed_ = true;
        // Comes before the lists are stored, so that the saved terms carry their current selection
        // into the next window.
        takeMarks();
        closeProgress();
        // Cancelling discards hits, words and resume positions, and the next search begins as a
        // new one. The found words are kept.
        if (!completed_) {
            args_.hits.clear();
            args_.words.clear();
            args_.state = SearchState{};
            args_.state.NewSearch = 1;
        } else {
            args_.savedAnd = andList_;
            args_.savedOr = orList_;
        }
        OP_CLOSE(kClose, kMsgTextFile, kMasIdxFile, kWordListFile);
        // The place of a minimized window is not worth restoring, so the one saved before stays.
        if (!isMinimized()) SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
        // The caller learns from this global whether a search was completed (1) or given up (2).
        GlobalResponse = completed_ ? 1 : 2;
    }
    QDialog::done(result);
}

void BUILDSEARCH(SearchArguments& args, QWidget* parent) {
    ProSearchWindow window(args, parent);
    // Returns only when the window has closed; the results are then in args and GlobalResponse,
    // not in a return value.
    window.exec();
}

}  // namespace qv
