// The message text pane (see textpane.h).
#include "browse/textpane.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "browse/browseservices.h"
#include "browse/findhits.h"
#include "browse/phrasematcher.h"
#include "dictionary/dictionary.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// The characters of single bytes shown as Windows-1252.
const std::array<QChar, 256>& singleBytes() {
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> t{};
        for (int b = 0; b < 256; ++b) t[b] = toDisplay(std::string(1, static_cast<char>(b))).at(0);
        return t;
    }();
    return table;
}

// Whether the display rule shows the text as UTF-8: valid, with multi-byte sequences.
bool showsAsUtf8(const std::string& text) {
    if (std::none_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(QByteArrayView(text.data(), qsizetype(text.size())));
    return !utf8.hasError();
}

// The length of the UTF-8 sequence that begins with `lead`, 0 for a byte that begins none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

QToolButton* stepButton(QWidget* parent, const char* name, const char* text, const char* tip,
                        bool forward) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QLatin1String(text));
    b->setAccessibleName(QLatin1String(text));
    b->setToolTip(toDisplay(tip));
    b->setIcon(QIcon::fromTheme(forward ? "go-next" : "go-previous",
                                QApplication::style()->standardIcon(
                                    forward ? QStyle::SP_ArrowRight : QStyle::SP_ArrowLeft)));
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

MsgTextPane::MsgTextPane(QWidget* parent)
    : QWidget(parent),
      textBox_(new QPlainTextEdit(this)),
      stepBar_(new QWidget(this)),
      previousHit_(stepButton(stepBar_, "PreviousHit", "Previous hit",
                              "Locate previous search hit instance", false)),
      nextHit_(
          stepButton(stepBar_, "NextHit", "Next hit", "Locate next search hit instance", true)),
      previousPage_(stepButton(stepBar_, "PreviousPage", "Previous page", "Previous page", false)),
      nextPage_(stepButton(stepBar_, "NextPage", "Next page", "Next page", true)),
      hitCount_(new QLabel(stepBar_)) {
    textBox_->setReadOnly(true);
    textBox_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A marked hit stays visible while the list has the focus.
    QPalette palette = textBox_->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    textBox_->setPalette(palette);

    hitCount_->setObjectName(QStringLiteral("HitCount"));
    hitCount_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hitCount_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    hitCount_->setMinimumWidth(hitCount_->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 6 +
                               8);

    auto* bar = new QHBoxLayout(stepBar_);
    bar->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{previousHit_, nextHit_, previousPage_,
                                                      nextPage_, hitCount_})
        bar->addWidget(w);
    bar->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textBox_, 1);
    layout->addWidget(stepBar_);

    connect(previousHit_, &QToolButton::clicked, this, &MsgTextPane::previousHit);
    connect(nextHit_, &QToolButton::clicked, this, &MsgTextPane::nextHit);
    connect(previousPage_, &QToolButton::clicked, this, &MsgTextPane::previousPage);
    connect(nextPage_, &QToolButton::clicked, this, &MsgTextPane::nextPage);
    showNothing();
}

MsgTextPane::~MsgTextPane() = default;

// ---------------------------------------------------------------------------------------------
// Loading

void MsgTextPane::load(std::uint32_t id, std::string_view subject, const PaneHits& hits) {
    const bool wanted =
        findHitWaiting_ || (hits.keyWordView && !hits.keyWord.blank()) || hits.searchView;
    const bool multi = pages_.load(id, wanted ? subject : std::string_view());
    utf8_ = showsAsUtf8(pages_.text());
    hits_.clear();
    if (wanted) buildHits(hits);
    if (multi) {
        showPage(1);
    } else {
        currentPage_ = 0;
        page_ = pages_.page(1);
        display(page_);
        updatePageButtons();
    }
    if (!hits_.empty()) {
        goTo(0);
        backToList();
    }
    updateHitButtons();
}

void MsgTextPane::clear() {
    TXT.MsgText.clear();
    showNothing();
}

void MsgTextPane::showNothing() {
    pages_.clear();
    hits_.clear();
    findHitWaiting_ = false;
    currentPage_ = 0;
    page_ = TextPage{};
    utf8_ = false;
    display(page_);
    updatePageButtons();
    updateHitButtons();
}

// The builders read the pane's own copy of the text, subject line included, so the positions
// are those of the text shown.
void MsgTextPane::buildHits(const PaneHits& hits) {
    const std::string& text = pages_.text();
    const auto size = static_cast<std::int32_t>(text.size());
    if (findHitWaiting_) {
        FindHitPositions(hits_, FindString.raw(), text);
    } else if (hits.keyWordView) {
        BUILDWORDPOSQ(hits_, size, text, hits.keyWord.raw());
    } else if (hits.searchView && hits.phraseSearch) {
        if (hits.phrase != nullptr) PARCESTRING(hits_, size, text, *hits.phrase);
    } else if (hits.searchView && hits.words != nullptr) {
        BUILDWORDPOSQ1(hits_, size, text, *hits.words);
    }
    findHitWaiting_ = false;
}

// ---------------------------------------------------------------------------------------------
// Pages and the text box

void MsgTextPane::showPage(int n) {
    currentPage_ = std::clamp(n, 1, std::max(1, pages_.pageCount()));
    page_ = pages_.page(currentPage_);
    display(page_);
    updatePageButtons();
}

// Puts a page into the text box for Qt, keeping where each of its bytes went: CR LF and a
// lone CR become one line break, and a UTF-8 sequence one character.
void MsgTextPane::display(const TextPage& page) {
    const std::string& bytes = page.text;
    const std::size_t n = bytes.size();
    map_.assign(n + 1, 0);
    QString shown;
    shown.reserve(qsizetype(n));
    const auto& single = singleBytes();
    for (std::size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        map_[i] = static_cast<std::int32_t>(shown.size());
        if (c == '\r') {
            if (i + 1 < n && bytes[i + 1] == '\n') {
                map_[i + 1] = map_[i];
                ++i;
            }
            shown += QLatin1Char('\n');
            ++i;
            continue;
        }
        if (const std::size_t len = utf8_ ? sequenceLength(c) : 0; len > 0 && i + len <= n) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString ch = utf8(QByteArrayView(bytes.data() + i, qsizetype(len)));
            if (!utf8.hasError()) {
                for (std::size_t j = 1; j < len; ++j) map_[i + j] = map_[i];
                shown += ch;
                i += len;
                continue;
            }
        }
        shown += single[c];
        ++i;
    }
    map_[n] = static_cast<std::int32_t>(shown.size());
    textBox_->setPlainText(shown);
    mark_ = Mark{};
}

std::int32_t MsgTextPane::paneToDocument(std::int32_t panePos) const {
    const auto i =
        std::clamp<std::int32_t>(panePos - 1, 0, static_cast<std::int32_t>(map_.size()) - 1);
    return map_[static_cast<std::size_t>(i)];
}

// Selects pane positions first to last (nothing, with the caret at first, when last < first).
void MsgTextPane::selectPane(std::int32_t first, std::int32_t last) {
    QTextCursor cursor(textBox_->document());
    cursor.setPosition(paneToDocument(first));
    if (last >= first) cursor.setPosition(paneToDocument(last + 1), QTextCursor::KeepAnchor);
    textBox_->setTextCursor(cursor);
    textBox_->ensureCursorVisible();
    // A new text may still change the box's scroll bar, and with it where the lines wrap:
    // once that has settled, the mark is brought into sight again.
    QTimer::singleShot(0, textBox_, [box = textBox_] { box->ensureCursorVisible(); });
}

std::pair<std::int32_t, std::int32_t> MsgTextPane::paneSelection() const {
    const QTextCursor cursor = textBox_->textCursor();
    const auto end = map_.end() - 1;  // the entry past the last byte is no byte's
    const auto firstByte = std::lower_bound(map_.begin(), end, cursor.selectionStart());
    const auto first = static_cast<std::int32_t>(firstByte - map_.begin()) + 1;
    if (!cursor.hasSelection()) return {first, first - 1};
    const auto afterLast = std::lower_bound(map_.begin(), end, cursor.selectionEnd());
    return {first, static_cast<std::int32_t>(afterLast - map_.begin())};
}

std::pair<std::int32_t, std::int32_t> MsgTextPane::selection() const {
    const auto [first, last] = paneSelection();
    return {first + page_.offset, last + page_.offset};
}

// ---------------------------------------------------------------------------------------------
// Hits

int MsgTextPane::markedHit() const {
    const auto sel = paneSelection();
    if (mark_.hit >= 0 && mark_.page == currentPage_ && sel == std::pair(mark_.first, mark_.last))
        return mark_.hit;
    for (std::size_t k = 0; k < hits_.size(); ++k)
        if (sel == std::pair(hits_[k].HitStart - page_.offset, hits_[k].HitEnd - page_.offset))
            return static_cast<int>(k);
    return -1;
}

// Where a step starts: the marked hit's start, else the selection's.
std::int32_t MsgTextPane::selectionStart() const {
    const int marked = markedHit();
    return marked >= 0 ? hits_[static_cast<std::size_t>(marked)].HitStart
                       : paneSelection().first + page_.offset;
}

// The first hit after the selection's start, or at it when the selection is not that hit.
int MsgTextPane::nextTarget() const {
    const std::int32_t start = selectionStart();
    const int marked = markedHit();
    for (std::size_t k = 0; k < hits_.size(); ++k) {
        const std::int32_t s = hits_[k].HitStart;
        if (s < start || (s == start && static_cast<int>(k) == marked)) continue;
        return static_cast<int>(k);
    }
    return -1;
}

int MsgTextPane::previousTarget() const {
    const std::int32_t start = selectionStart();
    const int marked = markedHit();
    for (std::size_t k = hits_.size(); k-- > 0;) {
        const std::int32_t s = hits_[k].HitStart;
        if (s > start || (s == start && static_cast<int>(k) == marked)) continue;
        return static_cast<int>(k);
    }
    return -1;
}

// Shows the page that holds the hit's start and marks what of the hit lies on it.
void MsgTextPane::goTo(int hit) {
    const TextHit& h = hits_[static_cast<std::size_t>(hit)];
    if (pages_.pageCount() > 0) {
        while (h.HitStart < page_.firstPos && currentPage_ > 1) showPage(currentPage_ - 1);
        while (h.HitStart > page_.lastPos && currentPage_ < pages_.pageCount())
            showPage(currentPage_ + 1);
    }
    const std::int32_t first = std::max(h.HitStart, page_.firstPos) - page_.offset;
    std::int32_t last = std::min(h.HitEnd, page_.lastPos) - page_.offset;
    if (last < first) last = first - 1;
    selectPane(first, last);
    mark_ = Mark{hit, currentPage_, first, last};
}

void MsgTextPane::nextHit() {
    if (const int k = nextTarget(); k >= 0) goTo(k);
    updateHitButtons();
    backToList();
}

void MsgTextPane::previousHit() {
    if (const int k = previousTarget(); k >= 0) goTo(k);
    updateHitButtons();
    backToList();
}

// After a change of page the first hit on it is marked; with none there, nothing is, and the
// steps go on from the page's start.
void MsgTextPane::markFirstHit() {
    selectPane(page_.firstPos - page_.offset, page_.firstPos - page_.offset - 1);
    for (std::size_t k = 0; k < hits_.size(); ++k) {
        if (hits_[k].HitStart < page_.firstPos) continue;
        if (hits_[k].HitStart <= page_.lastPos) goTo(static_cast<int>(k));
        break;
    }
}

void MsgTextPane::nextPage() {
    if (pages_.pageCount() == 0) return;
    showPage(std::min(currentPage_ + 1, pages_.pageCount()));
    markFirstHit();
    updateHitButtons();
    backToList();
}

void MsgTextPane::previousPage() {
    if (pages_.pageCount() == 0) return;
    showPage(std::max(currentPage_ - 1, 1));
    markFirstHit();
    updateHitButtons();
    backToList();
}

// Each step button is usable while it has a hit to go to.
void MsgTextPane::updateHitButtons() {
    showHitControls(!hits_.empty());
    if (hits_.empty()) return;
    previousHit_->setEnabled(previousTarget() >= 0);
    nextHit_->setEnabled(nextTarget() >= 0);
    hitCount_->setText(QString::number(hits_.size()));
}

void MsgTextPane::updatePageButtons() {
    const bool paged = pages_.pageCount() > 0;
    previousPage_->setVisible(paged);
    nextPage_->setVisible(paged);
    previousPage_->setEnabled(paged && currentPage_ > 1);
    nextPage_->setEnabled(paged && currentPage_ < pages_.pageCount());
}

void MsgTextPane::showHitControls(bool shown) {
    previousHit_->setVisible(shown);
    nextHit_->setVisible(shown);
    hitCount_->setVisible(shown);
}

void MsgTextPane::backToList() {
    if (focusTarget_ != nullptr) focusTarget_->setFocus(Qt::OtherFocusReason);
}

}  // namespace qv
