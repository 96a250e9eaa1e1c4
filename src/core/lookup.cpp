// The lookup contract and the pick-list window (see lookup.h).
#include "core/lookup.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTreeView>
#include <algorithm>

#include "core/konfigstyle.h"
#include "core/settings.h"
#include "core/utility.h"
#include "core/windowplace.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"
#include "runtime/datafile.h"
#include "runtime/keycodes.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// The next record of the walk that takes part; false at the end.
bool step(const LookupSource& source, bool forward) {
    // With `together` set, the first record that fails belongs() ends the walk while it is still
    // in the buffer, so after false a caller clears the buffer or reads a record again.
    while (forward ? source.file->next() : source.file->previous()) {
        if (!source.belongs || source.belongs()) return true;
        if (source.together) return false;
    }
    return false;
}

// Only the wanted side of the rectangle is set, because horizontal and vertical dialog units have
// different pixel sizes.
int units(int n, bool vertical) {
    const QRect r = dialogUnitsToPixels(QRect(0, 0, vertical ? 0 : n, vertical ? n : 0));
    return vertical ? r.height() : r.width();
}

}  // namespace

// A blank `typed` clips to nothing and so matches every text. The length test must come before the
// cut: "Sm  " is compared as "SM" with the first two characters of "smith", while the text "S" is
// refused at once.
bool StartsWithTyped(const std::string& text, const std::string& typed) {
    const std::string_view t = clip(typed);
    if (text.size() < t.size()) return false;
    return upper(std::string_view(text).substr(0, t.size())) == upper(t);
}

std::uint8_t RunLookup(const std::string& typed, const LookupSource& source) {
    DataFile& f = *source.file;
    f.clear();
    source.seek(typed);
    f.setFrom(source.key);
    const bool found = step(source, true);
    if (!found) f.clear();
    // The position is kept because the look for a second match moves the buffer off this record;
    // getPosition() brings it back before fill().
    const std::string first = found ? f.position(source.key) : std::string();
    // This return comes before any fill(), so an accepted blank leaves the caller's fields as they
    // are.
    if (clip(typed).empty()) return source.listFlag ? source.pickList() : 1;

    // The walk stops at the nearest record in key order, which need not match. With "Lund" and
    // "Nord" in the file and "Mi" typed, it lands on "Nord", fails the test, steps back to "Lund"
    // and opens the list there.
    if (!found || !StartsWithTyped(source.display(), typed)) {
        // The nearest record is the one before the typed text, read backwards from the typed
        // text itself: past the last one that takes part, the walk forward may have stopped at
        // records that do not (the topics after the key words), not at the end of the key.
        if (!found) {
            f.clear();
            source.seek(typed);
            f.setFrom(source.key);
        }
        if (!step(source, false)) f.clear();  // none before it: an empty record
        // The fields are filled before the list opens, so even a cancelled list leaves the caller
        // with the nearest record or with empty values.
        source.fill();
        return source.pickList();
    }
    // One more step is enough to detect a second match, provided the key keeps records with the
    // same start next to each other.
    const bool several = step(source, true) && StartsWithTyped(source.display(), typed);
    f.getPosition(first);
    source.fill();
    if (several || (source.listFlag && !source.uniqueTakesAll)) return source.pickList();
    return 1;
}

// Only builds the window and its connections; the file reaches the engine in run(). The row
// callbacks call virtual methods that the subclass supplies, so they must not run before
// construction is complete.
PickList::PickList(DataFile& file, int key, Setup setup)
    : file_(file), setup_(std::move(setup)), key_(key), view_(new BrowseView(this)) {
    setObjectName(QString::fromStdString(setup_.name));
    setWindowTitle(toDisplay(setup_.title));
    setSizeGripEnabled(true);
    if (!setup_.minimumUnits.isEmpty())
        setMinimumSize(dialogUnitsToPixels(QRect(QPoint(0, 0), setup_.minimumUnits)).size());
    if (!setup_.tabs.empty()) {
        tabs_ = new QTabBar(this);
        tabs_->setFocusPolicy(Qt::NoFocus);
        for (const std::string& t : setup_.tabs) tabs_->addTab(toDisplay(t));
        // Connected after the tabs are added, because the first addTab() already changes the
        // current tab and would call orderBy().
        connect(tabs_, &QTabBar::currentChanged, this, &PickList::orderBy);
    }
    if (!setup_.insertText.empty()) {
        insert_ = new QPushButton(toDisplay(setup_.insertText), this);
        insert_->setObjectName("InsertButton");
        // Without this, Enter in the dialog could press the insert button instead of choosing a
        // row.
        insert_->setAutoDefault(false);
        connect(insert_, &QPushButton::clicked, this, [this] {
            if (insert()) view_->engine()->refresh();
            view_->setFocus();
        });
    }
    keepColour_ = KonfigColour(24);
    deleteColour_ = KonfigColour(25);
    tabColour_ = KonfigColour(22);
    view_->setFont(KonfigFont(33));
    view_->engine()->setFill([this](BrowseRow& row) { fillRow(row); });
    view_->engine()->setAccept([this] { return accepts(); });
    view_->onKey = [this](QKeyEvent* e) { return listKey(e); };
    connect(view_, &BrowseView::activated, this, &PickList::choose);
    connect(view_, &BrowseView::menuRequested, this, [this](int row, const QPoint& at) {
        if (row >= 0) menu(row, at);
    });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { showHelp(setup_.helpTopic); });
}

PickList::~PickList() = default;

std::uint8_t PickList::run() {
    view_->setListFormat(setup_.listFormat);
    RestoreColumnWidths(view_, setup_.columnList, setup_.columns);
    if (tabs_ != nullptr) tabs_->setTabTextColor(0, tabColour_);
    resize(std::max(minimumWidth(), units(220, false)),
           std::max(minimumHeight(), units(160, true)));
    // The stored place comes after the default size, so that it has the last word; layOut() then
    // works with the final size.
    RestoreWindowPlace(this, setup_.placeStore, setup_.placeSlot);
    layOut();
    view_->engine()->setFile(&file_, key_);
    if (setup_.rangeParts > 0) {
        // rangeValues() needs a cleared buffer, but the list must open at the record the caller
        // left there. The record is therefore copied aside, the range is set from the fixed
        // fields, and the copy goes back before the rebuild.
        const std::vector<std::uint8_t> image(file_.record(), file_.record() + file_.recordSize());
        file_.clear();
        rangeValues();
        view_->engine()->setRange(setup_.rangeParts);
        std::copy(image.begin(), image.end(), file_.record());
    }
    view_->engine()->rebuildAroundBuffer();
    view_->setFocus();
    // Only choose() sets 1, so every other way of closing returns 0.
    result_ = 0;
    exec();
    store();
    return result_;
}

// Takes effect once per object. It clears the file's buffer, so chosen() must have copied what the
// caller needs before the window closes.
void PickList::store() {
    if (stored_) return;
    stored_ = true;
    SaveWindowPlace(this, setup_.placeStore, setup_.placeSlot);
    SaveColumnWidths(view_, setup_.columnList, setup_.columns);
    view_->engine()->clear();
    file_.clear();
}

void PickList::choose(int row) {
    // The record is read again by its position; if that fails, nothing is chosen and the list
    // stays open.
    if (row < 0 || !file_.getPosition(view_->engine()->row(row).position)) return;
    chosen(view_->engine()->row(row));
    result_ = 1;
    accept();
}

bool PickList::accepts() {
    return true;
}

void PickList::rangeValues() {}

bool PickList::extraKey(QKeyEvent*) {
    return false;
}

void PickList::menu(int, const QPoint&) {}

bool PickList::insert() {
    return false;
}

int PickList::keyOfTab(int) const {
    return key_;
}

void PickList::paintHold(BrowseRow& row, std::uint8_t hold) const {
    // A status other than 1 or 2 gives an invalid colour, which also removes a colour the cells
    // had before.
    const QColor colour = hold == 2 ? deleteColour_ : hold == 1 ? keepColour_ : QColor();
    for (BrowseCell& cell : row.cells) {
        cell.foreground = colour;
        cell.selectedBackground = colour;
    }
}

void PickList::retitle(const std::string& title) {
    setWindowTitle(toDisplay(title));
}

bool PickList::listKey(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    // The subclass sees the key before the locator does, so a hold key is not taken as typed text.
    if (extraKey(e)) return true;
    const int code = locatorKeyCode(e);
    if (code == 0) return false;
    setLastKeyCode(code);
    std::string text;
    if (IncrementStep(text, code, setup_.locatorLength) != 1) return false;
    // Cleared first, so that key fields locate() does not set are empty rather than left from the
    // last record.
    file_.clear();
    locate(text);
    view_->engine()->rebuildAroundBuffer();
    return true;
}

void PickList::orderBy(int t) {
    if (t == tab_) return;
    // An invalid colour gives the tab that is left its normal text colour again; this needs the
    // old `tab_`, so the index changes afterwards.
    tabs_->setTabTextColor(tab_, QColor());
    tabs_->setTabTextColor(t, tabColour_);
    tab_ = t;
    view_->engine()->setFile(&file_, keyOfTab(t));
    view_->engine()->rebuildFromTop();
    view_->setFocus();
}

void PickList::layOut() {
    const int margin = units(4, false);
    int top = margin;
    if (tabs_ != nullptr) {
        tabs_->setGeometry(margin, margin, width() - 2 * margin, tabs_->sizeHint().height());
        // QRect::bottom() is the last row inside the rectangle: a tab bar at 4 with height 20 ends
        // at 23, and the list starts at 24.
        top = tabs_->geometry().bottom() + 1;
    }
    int bottom = height() - margin;
    if (insert_ != nullptr) {
        const QSize s = insert_->sizeHint();
        insert_->setGeometry(width() - margin - s.width(), bottom - s.height(), s.width(),
                             s.height());
        bottom -= s.height() + margin;
    }
    // In a very low window the tabs and the button can leave less than nothing, so the height
    // stops at 0.
    view_->setGeometry(margin, top, width() - 2 * margin, std::max(0, bottom - top));
}

void PickList::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    layOut();
}

}  // namespace qv
