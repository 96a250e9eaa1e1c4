// The word index set-up wizard (see searchwizard.h).
#include "wordindex/searchwizard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/konfigstyle.h"
#include "core/menutext.h"
#include "core/settings.h"
#include "core/windowplace.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/windows.h"
#include "wordindex/worddefstore.h"

namespace qv {
namespace {

// TmCreate in open() registers the wizard under this name, and closeDown() and the destructor hand
// the same name to TmDestroy, so the three must agree.
constexpr const char* kName = "SearchWz";
constexpr const char* kGroup = "NotToolsGroup";
constexpr const char* kHelpTopic = "Word_Indexing";
constexpr const char* kCurrentSelection = "Current Selection";
constexpr int kPlaceSlot = 22;       // WindowPos2
// closeEvent posts this to the wizard's own context and onUserEvent answers it with closeDown(),
// which makes the closing a second, separate step.
constexpr int kCloseEvent = 1280;    // to itself: close down
constexpr int kRefreshEvent = 1331;  // to the frame: make the database current again
constexpr std::int32_t kLeastPause = 1000;
constexpr int kCodes = 256;
// Opened and closed anew for each database in open(), and removed together with 28 and 33 when the
// rules are saved.
constexpr int kMasIdxFile = 29;
constexpr int kSheetWidth = 420;   // dialog units: instruction lines of a comfortable length
constexpr int kGroupMargins = 32;  // pixels a group box and its layout take off each line
constexpr int kRulesShown = 14;    // rows of the rules list in view

// The values serve both as tab indexes and as indexes into kPageTexts, so the order here, the
// table below and the addTab calls in the constructor must change together. kPages is the count
// and stays last.
enum Page { kWelcome = 0, kNumbers, kFooters, kRules, kStopList, kPause, kPages };

struct PageText {
    const char* tab;
    int instruction;  // GetMenuText
    const char* heading;
};
// One row for each page, in the order of Page; showPage and fitInstructions read it by that index.
constexpr PageText kPageTexts[kPages] = {
    {"Welcome", 32, ""},
    {"Numbers", 33, " Instructions for indexing of numbers "},
    {"Footers", 34, " Instructions for indexing of message headers/footers "},
    {"Rules", 35, " Instructions for defining words to index "},
    {"Stop list", 36, " Instructions for building the list of non indexed words"},
    {"Pause", 37, " Instructions for setting search pause behaviour"},
};

QString text(const char* s) {
    return toDisplay(s);
}

QIcon ruleIcon(std::uint8_t flag) {
    return flag == 0 ? themedIcon("emblem-success", QStyle::SP_DialogApplyButton)
                     : themedIcon("emblem-error", QStyle::SP_DialogCancelButton);
}

// A null parent is allowed: the box then gets its parent when the layout holding it is installed
// on a page.
QCheckBox* check(QWidget* parent, const char* caption, const char* objectName) {
    auto* c = new QCheckBox(text(caption), parent);
    c->setObjectName(objectName);
    return c;
}

// The result of WSVars is not looked at, because open() has already read every item asked for here
// and gives up when one of them fails.
std::uint8_t flagItem(int item) {
    std::string unused;
    std::uint8_t flag = 0;
    std::int32_t number = 0;
    WSVars(3, item, unused, flag, number);
    return flag;
}

// True only when WSVars returns 1, which lets finish() chain the calls and stop at the first that
// fails.
bool setFlagItem(int item, std::uint8_t flag) {
    std::string unused;
    std::int32_t number = 0;
    return WSVars(2, item, unused, flag, number) == 1;
}

// Calls `each` with Mem.Dirnamn set to the folder of every database in the list, then gives
// the active database its folder back.
template <typename Each>
void forEachDatabase(Each each) {
    // A copy of the name, since the loop overwrites Mem.Dirnamn on each pass. Forums must be open
    // by now, and `each` must not move its position, as the loop goes on from the current record.
    const std::string active = Mem.Dirnamn.str();
    Forums.clear();
    for (Forums.set(); Forums.next();) {
        // A DIRNUMBER of 12 gives the folder "F12".
        Mem.Dirnamn = "F" + std::to_string(FOR.DIRNUMBER.get());
        each();
    }
    Mem.Dirnamn = active;
}

// Asked from within forEachDatabase, so that the path is worked out while Mem.Dirnamn names the
// database in question.
bool hasMasIdx() {
    return FileExists(FileNrPath(kMasIdxFile, true));
}

}  // namespace

// Works on the three flags in place and keeps one rule: where Inside is non-zero, End is non-zero
// too. From {0,0,0}, a click on Inside gives {0,1,1}; a second click gives {0,0,1}, since allowing
// Inside again leaves End as it is.
void ToggleRule(RuleFlags& flags, int position) {
    std::uint8_t& start = flags[kRuleStart];
    std::uint8_t& inside = flags[kRuleInside];
    std::uint8_t& end = flags[kRuleEnd];
    switch (position) {
        case kRuleStart:
            start = start == 0 ? 1 : 0;
            break;
        case kRuleInside:
            if (inside == 0)
                inside = end = 1;
            else
                inside = 0;
            break;
        case kRuleEnd:
            // End may always become "not", but goes back to allowed only while Inside is allowed:
            // {0,1,1} stays as it is, {0,0,1} becomes {0,0,0}.
            if (end == 0)
                end = 1;
            else if (inside == 0)
                end = 0;
            break;
        default:
            break;
    }
}

// Builds the widgets only; the options, the files and the database count come in open().
// instructions_ must be declared before instructionText_ in the class, because members are
// initialised in that order and the text box takes the group as its parent.
SearchWizard::SearchWizard()
    : context_(this),
      sheet_(new QTabWidget(this)),
      instructions_(new QGroupBox(this)),
      instructionText_(new QPlainTextEdit(instructions_)) {
    setObjectName("SEARCHWZ");
    // SEARCHWZ keeps no pointer to the wizard, so an accepted close is what frees it. A close that
    // closeEvent ignores deletes nothing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text("Word Index Setup Wizard"));
    setWindowIcon(themedIcon("tools-wizard", QStyle::SP_DialogHelpButton));
    sheet_->setObjectName("Sheet");
    // Added in the order of Page, as showPage takes a page number for a tab index.
    sheet_->addTab(welcomePage(), text(kPageTexts[kWelcome].tab));
    sheet_->addTab(numbersPage(), text(kPageTexts[kNumbers].tab));
    sheet_->addTab(footersPage(), text(kPageTexts[kFooters].tab));
    sheet_->addTab(rulesPage(), text(kPageTexts[kRules].tab));
    sheet_->addTab(stopListPage(), text(kPageTexts[kStopList].tab));
    sheet_->addTab(pausePage(), text(kPageTexts[kPause].tab));
    // The pages change by Back and Next only.
    sheet_->tabBar()->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without focus the tab bar gets no arrow keys, which would otherwise switch pages past the
    // buttons.
    sheet_->tabBar()->setFocusPolicy(Qt::NoFocus);
    sheet_->setMinimumWidth(dialogUnitsToPixels(QRect(0, 0, kSheetWidth, 0)).width());

    instructions_->setObjectName("Instructions");
    instructionText_->setObjectName("InstructionText");
    instructionText_->setReadOnly(true);
    instructionText_->setFocusPolicy(Qt::NoFocus);
    auto* box = new QVBoxLayout(instructions_);
    box->addWidget(instructionText_);

    auto* cancel = new QPushButton(text("&Cancel"), this);
    cancel->setObjectName("CancelButton");
    cancel->setToolTip(text("Exit without saving."));
    // Keeps Enter from pressing Cancel through the dialog's automatic default button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { placeCarrier(this)->close(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sheet_, 1);
    layout->addWidget(instructions_);
    layout->addLayout(buttons);
    // Connected after the tabs are in: adding the first one already emits currentChanged, and
    // showPage would run in the middle of construction.
    connect(sheet_, &QTabWidget::currentChanged, this, &SearchWizard::showPage);
    context_.onUserEvent = [this](int event) {
        if (event == kCloseEvent) closeDown();
    };
    // A close asked for from outside is not the user's: byUser_ goes false before the close
    // starts, and closeDown() then leaves out the refresh event to the frame.
    context_.onCloseRequest = [this] {
        byUser_ = false;
        placeCarrier(this)->close();
    };
}

// Cleans up only what closeDown() has not: that method clears both flags, so nothing is destroyed
// or closed twice. After a failed open() both are still false and nothing is done.
SearchWizard::~SearchWizard() {
    if (registered_) TmDestroy(kName);
    if (filesOpen_) OP_CLOSE(kClose, 2, 39);
}

// A page: its controls above Back and Next (Back and Finish on the last).
QWidget* SearchWizard::page(QLayout* controls, int number, bool last) {
    auto* p = new QWidget(sheet_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The first page has nothing before it and gets no Back button.
    if (number > kWelcome) {
        auto* back = new QPushButton(text("&Back"), p);
        back->setObjectName(QString("Back%1").arg(number + 1));
        back->setToolTip(text("Go back to previous step"));
        connect(back, &QPushButton::clicked, this, [this, number] { showPage(number - 1); });
        buttons->addWidget(back);
    }
    auto* next = new QPushButton(text(last ? "&Finish" : "&Next"), p);
    // Object names count from 1 while pages count from 0, so the Welcome page has "Next1".
    // showPage looks that button up by name, and a change here must be made there too.
    next->setObjectName(last ? QString("FinishButton") : QString("Next%1").arg(number + 1));
    next->setToolTip(
        text(last ? "Save all the options on ALL the pages and exit." : "Proceed to next step"));
    next->setDefault(true);
    if (last)
        connect(next, &QPushButton::clicked, this, &SearchWizard::finish);
    else
        connect(next, &QPushButton::clicked, this, [this, number] { showPage(number + 1); });
    buttons->addWidget(next);
    auto* layout = new QVBoxLayout(p);
    // The controls take all the spare height, which keeps the buttons at the bottom of each page.
    layout->addLayout(controls, 1);
    layout->addLayout(buttons);
    return p;
}

QWidget* SearchWizard::welcomePage() {
    // Made without a parent, like most widgets of the pages: page() installs the layout on the
    // page's widget, which then owns them. open() fills in the number once the databases are
    // counted.
    indexedCount_ = new QLabel;
    indexedCount_->setObjectName("IndexedDatabases");
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(text("Databases with a word index:")));
    count->addWidget(indexedCount_);
    count->addStretch(1);
    auto* controls = new QVBoxLayout;
    controls->addStretch(1);
    controls->addLayout(count);
    controls->addStretch(1);
    return page(controls, kWelcome);
}

QWidget* SearchWizard::numbersPage() {
    indexNumbers_ = check(nullptr, " Index Numbers ", "IndexNumbers");
    indexNumbers_->setToolTip(text("Check to index numbers, uncheck to save disk space."));
    auto* controls = new QVBoxLayout;
    controls->addStretch(1);
    controls->addWidget(indexNumbers_);
    controls->addStretch(1);
    return page(controls, kNumbers);
}

QWidget* SearchWizard::footersPage() {
    auto* group = new QGroupBox(text(" Do not index signature blocks/footers"));
    forumFooters_ = check(group, " Forum messages ", "ForumFooters");
    newsFooters_ = check(group, " Newsgroup messages ", "NewsgroupFooters");
    auto* g = new QVBoxLayout(group);
    g->addWidget(forumFooters_);
    g->addWidget(newsFooters_);
    auto* controls = new QVBoxLayout;
    controls->addWidget(group);
    controls->addStretch(1);
    return page(controls, kFooters);
}

// Lays out one row for each character code, the row number being the code, with the label in
// column 0 and the Start, Inside and End flags in columns 1 to 3. The cells stay without icons
// until fillRules draws them from rows_.
QWidget* SearchWizard::rulesPage() {
    rules_ = new QTableWidget(kCodes, 4);
    rules_->setObjectName("RulesList");
    // Set before the measuring below, as the row height and the column widths come from this font.
    rules_->setFont(KonfigFont(35));
    rules_->setHorizontalHeaderLabels({text("ASCII"), text("Start"), text("Inside"), text("End")});
    rules_->verticalHeader()->setVisible(false);
    rules_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rules_->setSelectionMode(QAbstractItemView::SingleSelection);
    rules_->setSelectionBehavior(QAbstractItemView::SelectItems);
    const int rowHeight = rules_->fontMetrics().height() + 4;
    rules_->verticalHeader()->setDefaultSectionSize(rowHeight);
    // One row more than kRulesShown makes room for the header. With a font 16 pixels high a row is
    // 20, so the list is at least 15 * 20 = 300 pixels high plus its frame.
    rules_->setMinimumHeight(rowHeight * (kRulesShown + 1) + 2 * rules_->frameWidth());
    const int ascii = rules_->fontMetrics().horizontalAdvance(QStringLiteral("000  WW")) + 16;
    rules_->setColumnWidth(0, ascii);
    const int flagWidth = rules_->fontMetrics().horizontalAdvance(text("Inside")) + 24;
    for (int c = 1; c <= 3; ++c) rules_->setColumnWidth(c, flagWidth);
    // The sum of the four columns, the scroll bar and the frame, so that the whole width shows
    // without sideways scrolling.
    rules_->setFixedWidth(ascii + 3 * flagWidth + rules_->verticalScrollBar()->sizeHint().width() +
                          2 * rules_->frameWidth());
    for (int code = 0; code < kCodes; ++code) {
        // Control characters show no glyph.
        const QString glyph = toDisplay(std::string(1, static_cast<char>(code)));
        // An empty glyph gives a null QChar, which is not printable, so the row shows the number
        // alone; code 65 reads "065  A".
        const QChar ch = glyph.isEmpty() ? QChar() : glyph.front();
        auto* item = new QTableWidgetItem(
            QString("%1  %2").arg(code, 3, 10, QChar('0')).arg(ch.isPrint() ? QString(ch) : ""));
        rules_->setItem(code, 0, item);
        // Every cell is created here once, because showRow uses what item() returns without a test
        // for null.
        for (int c = 1; c <= 3; ++c) rules_->setItem(code, c, new QTableWidgetItem);
    }
    connect(rules_, &QTableWidget::cellClicked, this, &SearchWizard::cellClicked);
    auto* positions = new QLabel(text("Character Position in Word"));
    // Indented by the width of the ASCII column, which puts the caption over the three flag
    // columns.
    positions->setContentsMargins(ascii, 0, 0, 0);
    positions->setAlignment(Qt::AlignLeft);
    auto* list = new QVBoxLayout;
    list->addWidget(positions);
    list->addWidget(rules_, 1);

    auto* sets = new QGroupBox(text("Saved Sets"));
    savedSets_ = new QListWidget(sets);
    savedSets_->setObjectName("SavedSets");
    savedSets_->setFont(KonfigFont(35));
    auto* s = new QVBoxLayout(sets);
    s->addWidget(savedSets_);
    // Choosing a set loads it at once and replaces flags clicked but not saved. The empty text is
    // skipped because Qt sends it when the list has no current item.
    connect(savedSets_, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        if (!name.isEmpty()) fillRules(fromDisplay(name));
    });

    auto* legend = new QGroupBox;
    auto* l = new QGridLayout(legend);
    int row = 0;
    for (std::uint8_t flag : {std::uint8_t{0}, std::uint8_t{1}}) {
        auto* icon = new QLabel;
        icon->setPixmap(ruleIcon(flag).pixmap(16, 16));
        l->addWidget(icon, row, 0);
        l->addWidget(new QLabel(text(flag == 0 ? "Indexed" : "Not indexed")), row++, 1);
    }
    l->setColumnStretch(1, 1);

    // The doubled ampersand shows as a single one; a lone "&" would mark a shortcut letter.
    auto* save = new QPushButton(text("Save && Reindex"));
    save->setObjectName("SaveReindex");
    save->setToolTip(text("Destroy indexes and save new word definitions"));
    // Enter pressed elsewhere on the page must not set off a button that deletes indexes.
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &SearchWizard::saveAndReindex);

    auto* side = new QVBoxLayout;
    side->addWidget(sets, 1);
    side->addWidget(legend);
    side->addWidget(save);
    auto* controls = new QHBoxLayout;
    controls->addLayout(list);
    controls->addLayout(side, 1);
    return page(controls, kRules);
}

QWidget* SearchWizard::stopListPage() {
    auto* group = new QGroupBox;
    forumStop_ = check(group, " Forum databases ", "ForumStopList");
    newsStop_ = check(group, " Newsgroup databases ", "NewsgroupStopList");
    mailStop_ = check(group, " Mail databases ", "MailStopList");
    auto* g = new QVBoxLayout(group);
    for (QCheckBox* c : {forumStop_, newsStop_, mailStop_}) g->addWidget(c);
    auto* controls = new QVBoxLayout;
    controls->addWidget(group);
    controls->addStretch(1);
    return page(controls, kStopList);
}

QWidget* SearchWizard::pausePage() {
    pause_ = new QLineEdit;
    pause_->setObjectName("Pause");
    pause_->setFont(KonfigFont(35));
    // Ten digits hold the largest 32-bit value, 2147483647. Larger numbers such as 9999999999
    // still fit the field, and pauseLeft refuses them as out of range.
    pause_->setMaxLength(10);
    pause_->setFixedWidth(pause_->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) +
                          16);
    // editingFinished comes on Enter and when the field loses the focus, so a value is checked
    // before the user goes on to another control.
    connect(pause_, &QLineEdit::editingFinished, this, &SearchWizard::pauseLeft);
    auto* prompt = new QLabel(text("Pause and ask to continue\nafter scanning this many records:"));
    auto* row = new QHBoxLayout;
    row->addWidget(prompt);
    row->addWidget(pause_);
    row->addStretch(1);
    auto* controls = new QVBoxLayout;
    controls->addStretch(1);
    controls->addLayout(row);
    controls->addStretch(1);
    return page(controls, kPause, true);
}

// The order matters: the options are tested before anything is registered, the files are opened
// before the databases are walked, and the window gets its size before its place is restored and
// it is shown.
void SearchWizard::open() {
    std::string unused;
    std::uint8_t flag = 0;
    std::int32_t number = 0;
    bool read = true;
    // A trial read of every item the wizard uses. One failure is enough to give up, before any
    // file is open or any window is visible.
    for (int item : {49, 53, 54, 55, 51, 50, 52})
        if (WSVars(3, item, unused, flag, number) != 1) read = false;
    if (!read) {
        showMessage("Unable to read configuration file.", "Config Problem");
        restoreCursor();
        deleteLater();
        return;
    }
    // When TmCreate returns 0 the wizard goes away without a message. deleteLater() is used rather
    // than a close, since there is nothing yet for closeDown() to undo.
    registered_ = TmCreate(&context_, kName, kGroup) != 0;
    if (!registered_) {
        restoreCursor();
        deleteLater();
        return;
    }
    indexNumbers_->setChecked(flagItem(49) == 1);
    forumStop_->setChecked(flagItem(53) == 1);
    newsStop_->setChecked(flagItem(54) == 1);
    mailStop_->setChecked(flagItem(55) == 1);
    // Ticked: the footers are left out, stored as 0.
    forumFooters_->setChecked(flagItem(51) == 0);
    // The pause is held in the number, not in the flag. It becomes the value pauseLeft falls back
    // on.
    WSVars(3, 50, unused, flag, pauseValue_);
    pause_->setText(QString::number(pauseValue_));
    newsFooters_->setChecked(flagItem(52) == 0);

    QPalette p = instructionText_->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(colourToRgb(KonfigValue(23))));
    p.setColor(QPalette::Text, Qt::black);
    instructionText_->setPalette(p);
    // Both files stay open as long as the wizard does, because forEachDatabase walks Forums and
    // fillRules reads WD on each visit to the Rules page. filesOpen_ records that they are still
    // to be closed.
    OP_CLOSE(kOpen, 2, 39);
    filesOpen_ = true;
    forEachDatabase([this] {
        if (!hasMasIdx()) return;
        OP_CLOSE(kOpen, kMasIdxFile);
        // An index file without records does not count. The file is closed before the next pass
        // because the same file number then stands for another database's folder.
        if (MasIdx.records() > 0) ++indexed_;
        OP_CLOSE(kClose, kMasIdxFile);
    });
    indexedCount_->setText(QString::number(indexed_));

    makeDialogWindow(this);
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    instructions_->setTitle(text(kPageTexts[kFooters].heading));  // sized with the longest
    // Must come before sizeHint(), which takes in the height fixed here.
    fitInstructions();
    setFixedSize(sizeHint());
    RestoreWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    // The sheet already stands on this page, so the call goes straight on to filling in the
    // heading and the text.
    showPage(kWelcome);
    show();
    restoreCursor();
}

// The text box is as tall as the longest instruction needs at the window's width: every
// instruction reads whole, without scrolling.
void SearchWizard::fitInstructions() {
    const int margin = static_cast<int>(instructionText_->document()->documentMargin());
    const int frame = instructionText_->frameWidth();
    // The box spans the sheet, less the margins of its group and of its own.
    const int width = sheet_->minimumWidth() - kGroupMargins - 2 * (margin + frame);
    const QFontMetrics metrics(instructionText_->font());
    int tallest = 0;
    for (const PageText& t : kPageTexts) {
        // A carriage return and line feed are made one line break, to be measured as a single line
        // end.
        const QString instruction = toDisplay(GetMenuText(t.instruction)).replace("\r\n", "\n");
        // The height of 1 << 20 is no real limit; it only lets the text wrap downwards as far as
        // it needs.
        tallest = std::max(
            tallest,
            metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, instruction)
                .height());
    }
    // A line to spare: the box's own wrapping may break a line sooner than the estimate.
    instructionText_->setFixedHeight(tallest + metrics.lineSpacing() + 2 * (margin + frame));
}

// Runs in two rounds when the page changes: Next on Numbers calls showPage(2), which switches the
// tab, and the signal from that calls showPage(2) again, now with the index equal, to fill in the
// texts and set the focus. Numbers outside the pages are ignored.
void SearchWizard::showPage(int page) {
    if (page < 0 || page >= kPages) return;
    if (sheet_->currentIndex() != page) {
        sheet_->setCurrentIndex(page);  // comes back here through currentChanged
        return;
    }
    const PageText& t = kPageTexts[page];
    instructions_->setTitle(text(t.heading));
    instructionText_->setPlainText(toDisplay(GetMenuText(t.instruction)));
    switch (page) {
        case kNumbers:
            indexNumbers_->setFocus();
            break;
        case kFooters:
            forumFooters_->setFocus();
            break;
        case kRules:
            // Each arrival loads the rules afresh, so flags clicked earlier and not saved are gone
            // after Back and Next.
            fillRules(kCurrentSelection);
            rules_->setFocus();
            break;
        case kStopList:
            forumStop_->setFocus();
            break;
        case kPause:
            pause_->setFocus();
            break;
        default:
            sheet_->widget(kWelcome)->findChild<QPushButton*>("Next1")->setFocus();
            break;
    }
}

// One pass over WD does both jobs: it collects the set names for the list and the flags of the
// wanted set. The flags go to `saved` first and reach rows_ only when the set turns out complete.
void SearchWizard::fillRules(const std::string& name) {
    const std::string wanted(clip(name));
    // Clearing the list, adding to it and selecting in it would each be able to emit
    // currentTextChanged, which calls this method again.
    QSignalBlocker quiet(savedSets_);
    savedSets_->clear();
    std::array<RuleFlags, kCodes> saved{};
    std::array<bool, kCodes> seen{};
    int found = 0;
    std::string last;
    bool any = false;
    DataFile& wd = WD.file;
    wd.clear();
    // Reading by SETNAME brings the records of one set together, so comparing with the previous
    // name is enough to list each set once. `any` covers the first record, whose name might be
    // blank like the initial `last`.
    for (wd.set(WD.BY_SETNAME); wd.next();) {
        const std::string set = WD.SETNAME.str();
        if (!any || set != last) savedSets_->addItem(toDisplay(set));
        last = set;
        any = true;
        if (set != wanted) continue;
        const std::uint8_t code = WD.ID;
        // A code that occurs twice counts once, and its later record wins; found can therefore
        // reach 256 only when every code is there.
        if (!seen[code]) ++found;
        seen[code] = true;
        saved[code] = {WD.STARTWORD, WD.INWORD, WD.ENDWORD};
    }
    QList<QListWidgetItem*> items = savedSets_->findItems(toDisplay(wanted), Qt::MatchExactly);
    // A name that WD does not hold, as "Current Selection" usually is, gets an entry of its own,
    // so that items.front() below exists.
    if (items.isEmpty()) {
        savedSets_->addItem(toDisplay(wanted));
        items = savedSets_->findItems(toDisplay(wanted), Qt::MatchExactly);
    }
    savedSets_->setCurrentItem(items.front());
    // All or nothing: a set with 255 codes is not mixed with the tables but replaced by them
    // altogether.
    if (found == kCodes) {
        rows_ = saved;
    } else {
        for (int c = 0; c < kCodes; ++c)
            rows_[static_cast<std::size_t>(c)] = {StartWordHash[c], InWordHash[c], EndWordHash[c]};
    }
    // Kept even when the flags came from the tables; saveRules names this set in its question.
    setName_ = wanted;
    for (int c = 0; c < kCodes; ++c) showRow(c);
}

// The cells only mirror rows_: the flag's position plus one is its column, as column 0 holds the
// character.
void SearchWizard::showRow(int code) {
    const RuleFlags& f = rows_[static_cast<std::size_t>(code)];
    for (int position = kRuleStart; position <= kRuleEnd; ++position) {
        QTableWidgetItem* item = rules_->item(code, position + 1);
        const std::uint8_t flag = f[static_cast<std::size_t>(position)];
        item->setIcon(ruleIcon(flag));
        item->setData(Qt::UserRole, flag);
        item->setToolTip(text(flag == 0 ? "Indexed" : "Not indexed"));
    }
}

// Clicks on the character column do nothing. Columns 1 to 3 become positions 0 to 2, and the whole
// row is redrawn because a click on Inside can change End as well. Only rows_ changes; the word
// tables wait for saveRules.
void SearchWizard::cellClicked(int row, int column) {
    if (row < 0 || row >= kCodes || column < 1 || column > 3) return;
    ToggleRule(rows_[static_cast<std::size_t>(row)], column - 1);
    showRow(row);
}

// Compares the rules shown with the tables in use and stops at the first difference. A flag of 2
// against a 1 in the table is no difference, as both mean "not indexed".
bool SearchWizard::rulesDiffer() const {
    for (int c = 0; c < kCodes; ++c) {
        const RuleFlags& f = rows_[static_cast<std::size_t>(c)];
        // Only allowed or not counts.
        if ((f[kRuleStart] != 0) != (StartWordHash[c] != 0) ||
            (f[kRuleInside] != 0) != (InWordHash[c] != 0) ||
            (f[kRuleEnd] != 0) != (EndWordHash[c] != 0))
            return true;
    }
    return false;
}

void SearchWizard::saveAndReindex() {
    // Its questions turn the event loop: a close asked for meanwhile waits for the end.
    saving_ = true;
    saveRules();
    // Cleared before the delayed close is carried out, or closeEvent would put it off once more.
    saving_ = false;
    if (closePending_) placeCarrier(this)->close();
}

// Every return before the copying loop leaves the tables and the stored definition untouched, so
// either question can still be declined without effect.
void SearchWizard::saveRules() {
    if (savedSets_->currentItem() == nullptr) {
        savedSets_->setFocus();
        return;
    }
    if (!rulesDiffer()) {
        showMessage("Nothing has changed!|No save needed.", "No Changes", Icon::Information);
        return;
    }
    if (showMessage("This will save the set: |" + setName_ +
                        "|as your current word definition.|Is that what you want to do?",
                    "Save Word Definition", Icon::Question, kButtonYes | kButtonCancel,
                    kButtonCancel) != kButtonYes)
        return;
    // Asked only when open() found a database with a filled index, since otherwise there is
    // nothing to rebuild. Cancel is the default button in both questions.
    if (indexed_ > 0 &&
        showMessage("Are you SURE you want to save and REINDEX?|It may take hours!|Searching will "
                    "not work until you reindex.",
                    "Save and Reindex", Icon::Question, kButtonYes | kButtonCancel,
                    kButtonCancel) != kButtonYes)
        return;
    for (int c = 0; c < kCodes; ++c) {
        const RuleFlags& f = rows_[static_cast<std::size_t>(c)];
        StartWordHash[c] = f[kRuleStart];
        InWordHash[c] = f[kRuleInside];
        EndWordHash[c] = f[kRuleEnd];
    }
    // Stored before the indexes go: the indexing that rebuilds them must cut by the new rules,
    // even when the wizard is cancelled or the program ends first.
    SaveWordDefinition();
    if (indexed_ == 0) return;
    // Goes by the presence of the MasIdx file, not by its records, so an empty index is removed
    // along with the filled ones.
    forEachDatabase([] {
        if (hasMasIdx()) OP_CLOSE(kRemove, 28, 29, 33);
    });
}

// Accepts whole numbers from kLeastPause up; otherwise it puts the last accepted value back in the
// field. "5000" is taken, while "500" is too small, and an empty field gives no number.
void SearchWizard::pauseLeft() {
    std::int32_t value = 0;
    const std::string typed = pause_->text().trimmed().toStdString();
    // from_chars stops at the first character that is no digit, so `end` must be compared too:
    // "5000x" yields 5000 but leaves the x over and is refused.
    const auto [end, ec] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
    if (ec == std::errc() && end == typed.data() + typed.size() && value >= kLeastPause) {
        pauseValue_ = value;
        return;
    }
    // The value read from the settings may itself lie below the minimum: a stored 0 becomes 1000
    // here.
    if (pauseValue_ < kLeastPause) pauseValue_ = kLeastPause;
    pause_->setText(QString::number(pauseValue_));
    // The focus is on its way elsewhere: it comes back once it has gone.
    QTimer::singleShot(0, pause_, [this] { pause_->setFocus(); });
}

void SearchWizard::finish() {
    // Makes sure pauseValue_ is in range before it is stored. A refused entry does not stop
    // Finish; the last accepted value is saved instead.
    pauseLeft();
    // The chain ends at the first item that fails. The footer boxes are stored the other way round
    // from the rest: unticked gives 1 for forums and 2 for newsgroups, and open() takes any
    // non-zero value as unticked.
    bool saved = setFlagItem(49, indexNumbers_->isChecked() ? 1 : 0) &&
                 setFlagItem(53, forumStop_->isChecked() ? 1 : 0) &&
                 setFlagItem(54, newsStop_->isChecked() ? 1 : 0) &&
                 setFlagItem(55, mailStop_->isChecked() ? 1 : 0) &&
                 setFlagItem(51, forumFooters_->isChecked() ? 0 : 1) &&
                 setFlagItem(52, newsFooters_->isChecked() ? 0 : 2);
    std::string unused;
    std::uint8_t flag = 0;
    if (saved) saved = WSVars(2, 50, unused, flag, pauseValue_) == 1;
    // Reached only when all the items and the pause have been set with success.
    if (saved) saved = WSVars(4, 0, unused, flag, pauseValue_) == 1;
    if (!saved) showMessage("Unable to save changes.", "Not Saved");
    placeCarrier(this)->close();
}

// windowKeyEvent sees each event first, with the wizard's help topic; what it handles goes no
// further.
bool SearchWizard::event(QEvent* e) {
    if (windowKeyEvent(this, e, kHelpTopic)) return true;
    return QDialog::event(e);
}

// Closing takes two rounds. While the wizard is registered the close is refused and kCloseEvent
// posted; closeDown() then clears registered_ and closes again, and this time the event goes
// through to QDialog.
void SearchWizard::closeEvent(QCloseEvent* e) {
    if (!registered_) {
        QDialog::closeEvent(e);
        return;
    }
    // The close-down runs on the wizard's own event, after what is queued before it.
    e->ignore();
    // Further requests while the event is on its way are dropped, so closeDown() is posted once.
    if (closing_) return;
    if (saving_) {
        closePending_ = true;
        return;
    }
    // Set only after the test for saving_, so that the close repeated by saveAndReindex still gets
    // through.
    closing_ = true;
    post(context_.id(), kCloseEvent);
}

// The place is saved first, while the window is still up. registered_ must be false before the
// final close(), or closeEvent would refuse it again.
void SearchWizard::closeDown() {
    SaveWindowPlace(this, PlaceStore::Second, kPlaceSlot);
    TmDestroy(kName);
    registered_ = false;
    if (filesOpen_) OP_CLOSE(kClose, 2, 39);
    filesOpen_ = false;
    // Posted after the wizard's own files are closed, and only when the close did not come through
    // onCloseRequest.
    if (byUser_) post(kFrameThread, kRefreshEvent);
    placeCarrier(this)->close();
}

// The wizard frees itself, by its close or by deleteLater() when open() gives up, so the pointer
// is not kept.
void SEARCHWZ() {
    (new SearchWizard)->open();
}

}  // namespace qv
