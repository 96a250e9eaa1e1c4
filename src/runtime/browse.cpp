// The browse-list engine and its view (see browse.h).
//
// Every read seeks afresh: to the first or last record of the range (the fixed key values
// with the free components at their lowest or highest), to the key values in the buffer, or
// to a row's position string. A walk from a row's position first meets that record itself
// (when it is still there) and passes over it. The range is the run of records whose leading
// key components encode to the range's image; the first record outside it ends a walk.
//
// The scroll estimate reads the key images of the range's first and last record at each
// rebuild and places the current record between them by the eight bytes that follow their
// common beginning; dragging the thumb turns such a place back into key values to seek to.
//
// Each operation is one read batch (readbatch.h): the reads of a page, of the rows' callbacks
// and of the browse's answer to the page's signals share one read transaction.
#include "runtime/browse.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "runtime/datafile.h"
#include "runtime/keycodec.h"
#include "runtime/readbatch.h"
#include "runtime/windows.h"

namespace qv {

namespace {

constexpr int kRowPadding = 4;  // pixels above and below a row's text

int rowHeightFor(const QFont& font) {
    return QFontMetrics(font).height() + kRowPadding;
}

// The byte whose upper-case image is highest: what a NOCASE string is filled with to sort
// after every other value.
unsigned char highestByte(bool nocase) {
    if (!nocase) return 0xFF;
    unsigned char best = 0xFF;
    for (int b = 0xFF; b >= 2; --b)
        if (upperByte(static_cast<unsigned char>(b)) > upperByte(best))
            best = static_cast<unsigned char>(b);
    return best;
}

// The eight bytes of an image from `at` on as one number (missing bytes count as 0).
std::uint64_t tailNumber(const std::string& image, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v = (v << 8) | (at + i < image.size() ? static_cast<unsigned char>(image[at + i]) : 0u);
    return v;
}

std::size_t commonLength(const std::string& a, const std::string& b) {
    const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return static_cast<std::size_t>(m.first - a.begin());
}

// Paints a row's selected colours and a column's indent, and gives every row one height, so
// that the page size follows from the view's height.
class BrowseDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QVariant selFg = index.data(kSelectedForegroundRole);
        const QVariant selBg = index.data(kSelectedBackgroundRole);
        if (selBg.isValid()) opt.palette.setColor(QPalette::Highlight, selBg.value<QColor>());
        if (selFg.isValid()) opt.palette.setColor(QPalette::HighlightedText, selFg.value<QColor>());
        const QString text = opt.text;
        opt.text.clear();
        QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int indent = index.data(kIndentRole).toInt();
        if (opt.displayAlignment & Qt::AlignRight)
            r.adjust(0, 0, -indent, 0);
        else if (opt.displayAlignment & Qt::AlignLeft)
            r.adjust(indent, 0, 0, 0);
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active)
                                               ? QPalette::Active
                                               : QPalette::Inactive;
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->setFont(opt.font);
        painter->setPen(
            opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(r, static_cast<int>(opt.displayAlignment),
                          opt.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view asks the height of a row at every change of the page; the width of a cell
        // costs a layout of its text, and only a column's fit needs it (BrowseList).
        if (!measuring) return QSize(0, rowHeightFor(option.font));
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(rowHeightFor(option.font));
        s.setWidth(s.width() + index.data(kIndentRole).toInt());
        return s;
    }

    mutable bool measuring = false;  // a column's fit asks for the cells' widths
};

class BrowseList : public QTreeView {
public:
    using QTreeView::QTreeView;

    int sizeHintForColumn(int column) const override {
        auto* delegate = dynamic_cast<BrowseDelegate*>(itemDelegate());
        if (delegate == nullptr) return QTreeView::sizeHintForColumn(column);
        delegate->measuring = true;
        const int width = QTreeView::sizeHintForColumn(column);
        delegate->measuring = false;
        return width;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// BrowseEngine

BrowseEngine::BrowseEngine(QObject* parent) : QAbstractTableModel(parent) {}

BrowseEngine::~BrowseEngine() = default;

bool BrowseEngine::ready() const {
    return file_ && file_->isOpen();
}

// The page empties at once; the view keeps its rows, blank, until the rebuild that follows puts
// the new page in their place, so that it hears of one change of the page, not of the page
// going and another coming, each of which lays the list out anew. Should no rebuild follow
// before the event loop turns, the blank rows go then.
void BrowseEngine::setFile(DataFile* file, int key) {
    rows_.clear();
    current_ = -1;
    if (shown_ > 0) {
        emit dataChanged(index(0, 0), index(shown_ - 1, columnCount() - 1));
        QMetaObject::invokeMethod(this, &BrowseEngine::dropBlankRows, Qt::QueuedConnection);
    }
    file_ = file;
    key_ = file && key >= 0 && key < static_cast<int>(file->decl().keys().size()) ? key : -1;
    rangeParts_ = 0;
    rangeRecord_.clear();
    rangePrefix_.clear();
    firstImage_.clear();
    lastImage_.clear();
    fileError_ = 0;
}

void BrowseEngine::setRange(int fixedParts) {
    rangeParts_ = 0;
    rangePrefix_.clear();
    rangeRecord_.clear();
    if (!file_ || key_ < 0 || fixedParts <= 0) return;
    const int parts = static_cast<int>(file_->decl().keys()[key_].parts.size());
    rangeParts_ = std::min(fixedParts, parts);
    rangeRecord_.assign(file_->record(), file_->record() + file_->recordSize());
    rangePrefix_ = prefixOf(file_->record(), rangeParts_);
}

void BrowseEngine::setColumns(std::vector<ListColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

void BrowseEngine::setPageSize(int rows) {
    ReadBatch reads;
    rows = std::max(rows, 1);
    if (rows == pageSize_) return;
    pageSize_ = rows;
    if (rows_.empty() || !ready()) return;
    // A smaller page keeps the current row on it: the top moves down as far as needed.
    const int top = std::max(0, current_ - pageSize_ + 1);
    rebuildKeeping(rows_[static_cast<std::size_t>(top)].row.position, currentPosition(),
                   current_ - top);
}

std::string BrowseEngine::prefixOf(const std::uint8_t* record, int parts) const {
    if (key_ < 0 || parts <= 0) return {};
    KeyDecl k = file_->decl().keys()[key_];
    k.parts.resize(static_cast<std::size_t>(parts));
    k.fieldIndex.resize(static_cast<std::size_t>(parts));
    k.flags &= ~kOpt;  // the prefix of a record that the key holds is never left out
    return encodeKey(file_->decl(), k, record).value_or(std::string());
}

bool BrowseEngine::inRange() const {
    return rangeParts_ == 0 || prefixOf(file_->record(), rangeParts_) == rangePrefix_;
}

// Sets the key components from `fromPart` on to the values that sort first (or last) in the
// key's order, so that a walk from the buffer starts at the first (or last) record that has
// the components before them.
void BrowseEngine::fillExtremes(std::uint8_t* record, int fromPart, bool last) const {
    fillKeyExtremes(*file_, key_, record, fromPart, last);
}

void fillKeyExtremes(const DataFile& file, int key, std::uint8_t* record, int fromPart, bool last) {
    const FileDecl& decl = file.decl();
    const KeyDecl& k = decl.keys()[static_cast<std::size_t>(key)];
    for (std::size_t i = static_cast<std::size_t>(fromPart); i < k.parts.size(); ++i) {
        const FieldDecl& f = decl.fields()[static_cast<std::size_t>(k.fieldIndex[i])];
        std::uint8_t* p = record + f.offset;
        const bool high = last != k.parts[i].descending;
        switch (f.type) {
            case FieldType::String:
            case FieldType::Group:
                std::memset(p, high ? highestByte(k.nocase()) : ' ', f.size);
                break;
            case FieldType::Byte:
                writeNumber(p, f.type, high ? 0xFF : 0);
                break;
            case FieldType::Short:
                writeNumber(p, f.type, high ? INT16_MAX : INT16_MIN);
                break;
            case FieldType::UShort:
                writeNumber(p, f.type, high ? UINT16_MAX : 0);
                break;
            case FieldType::Long:
            case FieldType::Date:
                writeNumber(p, f.type, high ? INT32_MAX : INT32_MIN);
                break;
            case FieldType::ULong:
                writeNumber(p, f.type, high ? UINT32_MAX : 0);
                break;
            case FieldType::Real:
                writeReal(p, high ? std::numeric_limits<double>::infinity()
                                  : -std::numeric_limits<double>::infinity());
                break;
        }
    }
}

// Turns a key image (or its beginning) back into key values in `record`: the inverse of the
// key encoding, with the components the image does not reach at their first values.
void BrowseEngine::decodeImage(const std::string& image, std::uint8_t* record) const {
    const FileDecl& decl = file_->decl();
    const KeyDecl& k = decl.keys()[key_];
    std::size_t at = 0;
    for (std::size_t i = 0; i < k.parts.size(); ++i) {
        if (at >= image.size()) {
            fillExtremes(record, static_cast<int>(i), false);
            return;
        }
        const FieldDecl& f = decl.fields()[static_cast<std::size_t>(k.fieldIndex[i])];
        const bool inverted = k.parts[i].descending;
        auto byteAt = [&](std::size_t j) -> unsigned {
            const unsigned b = j < image.size() ? static_cast<unsigned char>(image[j]) : 0u;
            return (inverted ? ~b : b) & 0xFFu;
        };
        auto bigEndian = [&](std::size_t n) {
            std::uint64_t v = 0;
            for (std::size_t j = 0; j < n; ++j) v = (v << 8) | byteAt(at + j);
            at += n;
            return v;
        };
        std::uint8_t* p = record + f.offset;
        switch (f.type) {
            case FieldType::String:
            case FieldType::Group: {
                std::memset(p, ' ', f.size);
                std::size_t n = 0;
                bool ended = false;
                while (at < image.size() && n < f.size) {
                    unsigned c = byteAt(at++);
                    if (c == 0) {
                        ended = true;
                        break;
                    }
                    if (c == 1) c = byteAt(at++) - 1;  // escaped 0x00 or 0x01
                    p[n++] = static_cast<std::uint8_t>(c);
                }
                if (!ended && at < image.size() && byteAt(at) == 0) ++at;  // a full field's end
                break;
            }
            case FieldType::Byte:
                p[0] = static_cast<std::uint8_t>(bigEndian(1));
                break;
            case FieldType::Short:
                writeNumber(p, f.type, static_cast<std::int16_t>(bigEndian(2) ^ 0x8000u));
                break;
            case FieldType::UShort:
            case FieldType::ULong:
                writeNumber(p, f.type, static_cast<std::int64_t>(bigEndian(f.size)));
                break;
            case FieldType::Long:
            case FieldType::Date:
                writeNumber(p, f.type, static_cast<std::int32_t>(bigEndian(4) ^ 0x80000000u));
                break;
            case FieldType::Real: {
                std::uint64_t bits = bigEndian(8);
                bits = (bits & 0x8000000000000000ull) ? bits ^ 0x8000000000000000ull : ~bits;
                std::memcpy(p, &bits, 8);
                break;
            }
        }
    }
}

// Positions the file's walk; the next read in either direction returns the first record
// of the place.
bool BrowseEngine::start(Start from, const std::string& at) {
    DataFile& f = *file_;
    bool ok = true;
    switch (from) {
        case Start::First:
        case Start::Last:
            if (rangeParts_ == 0) {
                ok = f.set(key_);
                break;
            }
            std::memcpy(f.record(), rangeRecord_.data(), f.recordSize());
            fillExtremes(f.record(), rangeParts_, from == Start::Last);
            ok = f.setFrom(key_);
            break;
        case Start::Buffer:
            ok = f.setFrom(key_);
            break;
        case Start::At:
        case Start::After:
            ok = f.reset(key_, at);
            break;
    }
    if (!ok) fileError_ = f.errorCode();
    return ok;
}

// Reads on to the next record of the range that the browse accepts (with `accept` false, to
// the next record of the range). The first record read is passed over when its position is
// `*skip`. `*edge`, when given, takes the key image of the first record of the range read,
// accepted or not. False at the end of the range or the file, or on an error (fileError_).
bool BrowseEngine::readOne(bool forward, bool accept, const std::string* skip, Entry* out,
                           std::string* edge) {
    DataFile& f = *file_;
    for (;;) {
        if (!(forward ? f.next() : f.previous())) {
            if (f.errorCode() != err::kRecordNotAvailable) fileError_ = f.errorCode();
            return false;
        }
        std::string pos = f.position(key_);
        if (skip) {
            const bool same = pos == *skip;
            skip = nullptr;
            if (same) continue;
        }
        if (!inRange()) return false;
        std::string image;
        if (key_ >= 0)
            image = encodeKey(f.decl(), f.decl().keys()[key_], f.record()).value_or(std::string());
        if (edge) {
            *edge = image;  // accepted or not: the range's end
            edge = nullptr;
        }
        if (!accept) {
            out->row = BrowseRow{};
            out->row.position = std::move(pos);
            out->image = std::move(image);
            return true;
        }
        if (accept_ && !accept_()) continue;
        out->row = BrowseRow{};
        out->row.position = std::move(pos);
        out->image = std::move(image);
        if (fill_) fill_(out->row);
        return true;
    }
}

// Up to `count` accepted records from a place, in the order read.
std::vector<BrowseEngine::Entry> BrowseEngine::read(Start from, const std::string& at, bool forward,
                                                    int count) {
    std::vector<Entry> out;
    if (count <= 0) return out;
    // A page is read in one go (the row it starts after, too), not row by row.
    file_->expectRows(count + (from == Start::After ? 1 : 0));
    if (!start(from, at)) return out;
    const std::string* skip = from == Start::After ? &at : nullptr;
    std::string* edge = from == Start::First && forward   ? &seenFirst_
                        : from == Start::Last && !forward ? &seenLast_
                                                          : nullptr;
    Entry e;
    while (static_cast<int>(out.size()) < count && readOne(forward, true, skip, &e, edge)) {
        skip = nullptr;
        edge = nullptr;
        out.push_back(std::move(e));
    }
    if (complete_ && !out.empty()) {
        std::vector<BrowseRow*> rows;
        rows.reserve(out.size());
        for (Entry& entry : out) rows.push_back(&entry.row);
        complete_(rows);
    }
    return out;
}

// A page from a place on; when the range ends before the page is full, the records before
// the place fill it from above.
BrowseEngine::Page BrowseEngine::collect(Start from, const std::string& at) {
    Page page;
    if (from == Start::Last) {
        page.rows = read(Start::Last, {}, false, pageSize_);
        std::reverse(page.rows.begin(), page.rows.end());
        page.anchor = static_cast<int>(page.rows.size()) - 1;
        return page;
    }
    page.rows = read(from, at, true, pageSize_);
    page.anchor = page.rows.empty() ? -1 : 0;
    const int missing = pageSize_ - static_cast<int>(page.rows.size());
    if (missing > 0) {
        std::vector<Entry> above =
            page.rows.empty() ? read(Start::Last, {}, false, pageSize_)
                              : read(Start::After, page.rows.front().row.position, false, missing);
        page.anchor =
            page.rows.empty() ? static_cast<int>(above.size()) - 1 : static_cast<int>(above.size());
        std::reverse(above.begin(), above.end());
        std::move(page.rows.begin(), page.rows.end(), std::back_inserter(above));
        page.rows = std::move(above);
    }
    return page;
}

bool BrowseEngine::commit(Page page, int current) {
    const std::string oldPos = currentPosition();
    const int oldRow = current_;
    if (page.rows.empty()) current = -1;
    replaceRows(std::move(page.rows), current);
    readEdges();
    finish(oldPos, oldRow);
    return !rows_.empty();
}

bool BrowseEngine::rebuildFromTop() {
    ReadBatch reads;
    if (!ready()) return false;
    fileError_ = 0;
    Page p = collect(Start::First, {});
    return commit(std::move(p), 0);
}

bool BrowseEngine::rebuildFromBottom() {
    ReadBatch reads;
    if (!ready()) return false;
    fileError_ = 0;
    Page p = collect(Start::Last, {});
    const int last = static_cast<int>(p.rows.size()) - 1;
    return commit(std::move(p), last);
}

bool BrowseEngine::rebuildAroundBuffer() {
    ReadBatch reads;
    if (!ready()) return false;
    fileError_ = 0;
    if (rangeParts_ > 0) {
        const std::string prefix = prefixOf(file_->record(), rangeParts_);
        if (prefix < rangePrefix_) return rebuildFromTop();
        if (prefix > rangePrefix_) return rebuildFromBottom();
    }
    Page p = collect(Start::Buffer, {});
    const int anchor = p.anchor;
    return commit(std::move(p), anchor);
}

bool BrowseEngine::rebuildAt(const std::string& position) {
    ReadBatch reads;
    if (!ready()) return false;
    fileError_ = 0;
    Page p = collect(Start::At, position);
    const int anchor = p.anchor;
    return commit(std::move(p), anchor);
}

bool BrowseEngine::rebuildAtLastRead() {
    if (!ready()) return false;
    return rebuildAt(file_->position(key_));
}

bool BrowseEngine::refresh() {
    ReadBatch reads;
    if (!ready()) return false;
    if (rows_.empty()) return rebuildFromTop();
    return rebuildKeeping(rows_.front().row.position, currentPosition(), current_);
}

// A page from the record at `topPosition` on, current at the row of `keep` when it is on the
// page, else at `keepRow` as far as the page reaches.
bool BrowseEngine::rebuildKeeping(const std::string& topPosition, const std::string& keep,
                                  int keepRow) {
    fileError_ = 0;
    Page p = collect(Start::At, topPosition);
    int current = std::min(keepRow, static_cast<int>(p.rows.size()) - 1);
    for (std::size_t i = 0; i < p.rows.size(); ++i)
        if (p.rows[i].row.position == keep) current = static_cast<int>(i);
    return commit(std::move(p), std::max(current, 0));
}

void BrowseEngine::clear() {
    ReadBatch reads;
    const std::string oldPos = currentPosition();
    const int oldRow = current_;
    replaceRows({}, -1);
    finish(oldPos, oldRow);
}

bool BrowseEngine::lineDown() {
    ReadBatch reads;
    if (!ready() || rows_.empty()) return false;
    const std::string oldPos = currentPosition();
    const int oldRow = current_;
    if (current_ < rows() - 1) {
        ++current_;
        finish(oldPos, oldRow);
        return true;
    }
    fileError_ = 0;
    std::vector<Entry> more = read(Start::After, rows_.back().row.position, true, 1);
    if (more.empty()) return false;
    std::vector<Entry> page(std::make_move_iterator(rows_.begin()),
                            std::make_move_iterator(rows_.end()));
    page.push_back(std::move(more.front()));
    if (static_cast<int>(page.size()) > pageSize_) page.erase(page.begin());
    const int last = static_cast<int>(page.size()) - 1;
    replaceRows(std::move(page), last);
    finish(oldPos, oldRow);
    return true;
}

bool BrowseEngine::lineUp() {
    ReadBatch reads;
    if (!ready() || rows_.empty()) return false;
    const std::string oldPos = currentPosition();
    const int oldRow = current_;
    if (current_ > 0) {
        --current_;
        finish(oldPos, oldRow);
        return true;
    }
    fileError_ = 0;
    std::vector<Entry> more = read(Start::After, rows_.front().row.position, false, 1);
    if (more.empty()) return false;
    std::vector<Entry> page;
    page.push_back(std::move(more.front()));
    std::move(rows_.begin(), rows_.end(), std::back_inserter(page));
    if (static_cast<int>(page.size()) > pageSize_) page.pop_back();
    replaceRows(std::move(page), 0);
    finish(oldPos, oldRow);
    return true;
}

bool BrowseEngine::scrollBy(int lines) {
    ReadBatch reads;
    if (!ready() || rows_.empty() || lines == 0) return false;
    const std::string oldPos = currentPosition();
    const int oldRow = current_;
    fileError_ = 0;
    const bool down = lines > 0;
    const int n = std::abs(lines);
    std::vector<Entry> more =
        read(Start::After, (down ? rows_.back() : rows_.front()).row.position, down, n);
    if (more.empty()) return false;
    std::vector<Entry> page;
    if (down) {
        std::move(rows_.begin(), rows_.end(), std::back_inserter(page));
        std::move(more.begin(), more.end(), std::back_inserter(page));
        const int excess = static_cast<int>(page.size()) - pageSize_;
        if (excess > 0) page.erase(page.begin(), page.begin() + excess);
    } else {
        std::reverse(more.begin(), more.end());
        page = std::move(more);
        std::move(rows_.begin(), rows_.end(), std::back_inserter(page));
        if (static_cast<int>(page.size()) > pageSize_)
            page.resize(static_cast<std::size_t>(pageSize_));
    }
    const int current = std::min(current_, static_cast<int>(page.size()) - 1);
    replaceRows(std::move(page), current);
    finish(oldPos, oldRow);
    return true;
}

bool BrowseEngine::pageDown() {
    if (!ready() || rows_.empty()) return false;
    if (scrollBy(pageSize_)) return true;
    if (current_ == rows() - 1) return false;
    setCurrentRow(rows() - 1);
    return true;
}

bool BrowseEngine::pageUp() {
    if (!ready() || rows_.empty()) return false;
    if (scrollBy(-pageSize_)) return true;
    if (current_ == 0) return false;
    setCurrentRow(0);
    return true;
}

bool BrowseEngine::seekFraction(double fraction) {
    ReadBatch reads;
    if (!ready()) return false;
    if (firstImage_.empty() || lastImage_.empty()) readEdges();
    if (fraction <= 0 || firstImage_.empty() || firstImage_ >= lastImage_) return rebuildFromTop();
    if (fraction >= 1) return rebuildFromBottom();
    const std::size_t common = commonLength(firstImage_, lastImage_);
    const std::uint64_t low = tailNumber(firstImage_, common);
    const std::uint64_t high = tailNumber(lastImage_, common);
    const std::uint64_t target =
        low + static_cast<std::uint64_t>(static_cast<long double>(high - low) * fraction);
    std::string image = firstImage_.substr(0, common);
    for (int i = 7; i >= 0; --i) image.push_back(static_cast<char>((target >> (8 * i)) & 0xFF));
    if (rangeParts_ > 0) std::memcpy(file_->record(), rangeRecord_.data(), file_->recordSize());
    decodeImage(image, file_->record());
    fileError_ = 0;
    Page p = collect(Start::Buffer, {});
    const int anchor = p.anchor;
    return commit(std::move(p), anchor);
}

void BrowseEngine::setCurrentRow(int r) {
    ReadBatch reads;
    if (replacing_ || rows_.empty()) return;
    r = std::clamp(r, 0, rows() - 1);
    if (r == current_) return;
    const std::string oldPos = currentPosition();
    const int oldRow = current_;
    current_ = r;
    finish(oldPos, oldRow);
}

bool BrowseEngine::fetch(int r) {
    ReadBatch reads;
    if (!ready() || r < 0 || r >= rows()) return false;
    return file_->getPosition(rows_[static_cast<std::size_t>(r)].row.position);
}

void BrowseEngine::updateRow(int r, const std::function<void(BrowseRow&)>& change) {
    if (r < 0 || r >= rows()) return;
    change(rows_[static_cast<std::size_t>(r)].row);
    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

bool BrowseEngine::refillRow(int r) {
    ReadBatch reads;
    if (!fetch(r)) return false;
    if (accept_ && !accept_()) return false;
    BrowseRow fresh;
    fresh.position = rows_[static_cast<std::size_t>(r)].row.position;
    if (fill_) fill_(fresh);
    if (complete_) complete_({&fresh});
    updateRow(r, [&](BrowseRow& row) { row = std::move(fresh); });
    return true;
}

double BrowseEngine::scrollFraction() const {
    if (current_ < 0 || firstImage_.empty() || lastImage_.empty()) return 0;
    const std::string& image = rows_[static_cast<std::size_t>(current_)].image;
    if (image <= firstImage_ || firstImage_ >= lastImage_) return 0;
    if (image >= lastImage_) return 1;
    const std::size_t common = commonLength(firstImage_, lastImage_);
    const std::uint64_t low = tailNumber(firstImage_, common);
    const std::uint64_t high = tailNumber(lastImage_, common);
    const std::uint64_t at = tailNumber(image, common);
    if (high <= low) return 0;
    return std::clamp(static_cast<double>(static_cast<long double>(at - low) / (high - low)), 0.0,
                      1.0);
}

// The range's first and last record, as the scroll position's scale. Reading them does not
// change what the page's reads have reported.
void BrowseEngine::readEdges() {
    firstImage_ = std::exchange(seenFirst_, {});
    lastImage_ = std::exchange(seenLast_, {});
    if (!ready() || key_ < 0) return;
    const int error = fileError_;
    Entry e;
    if (firstImage_.empty() && start(Start::First, {}) && readOne(true, false, nullptr, &e))
        firstImage_ = e.image;
    if (lastImage_.empty() && start(Start::Last, {}) && readOne(false, false, nullptr, &e))
        lastImage_ = e.image;
    fileError_ = error;
}

void BrowseEngine::dropBlankRows() {
    if (shown_ <= rows()) return;
    replacing_ = true;
    beginRemoveRows(QModelIndex(), rows(), shown_ - 1);
    shown_ = rows();
    endRemoveRows();
    replacing_ = false;
}

// Puts the new rows in, telling the view which rows came and went and which changed.
void BrowseEngine::replaceRows(std::vector<Entry> rows, int current) {
    replacing_ = true;
    const int oldCount = shown_;
    const int newCount = static_cast<int>(rows.size());
    if (newCount > oldCount) {
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
        rows_ = std::move(rows);
        shown_ = newCount;
        endInsertRows();
    } else if (newCount < oldCount) {
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);
        rows_ = std::move(rows);
        shown_ = newCount;
        endRemoveRows();
    } else {
        rows_ = std::move(rows);
    }
    current_ = newCount == 0 ? -1 : std::clamp(current, 0, newCount - 1);
    std::size_t cells = 0;
    for (const Entry& e : rows_) cells = std::max(cells, e.row.cells.size());
    if (columns_.empty() && static_cast<int>(cells) > cellColumns_) {
        beginInsertColumns(QModelIndex(), cellColumns_, static_cast<int>(cells) - 1);
        cellColumns_ = static_cast<int>(cells);
        endInsertColumns();
    }
    const int kept = std::min(oldCount, newCount);
    if (kept > 0) emit dataChanged(index(0, 0), index(kept - 1, columnCount() - 1));
    replacing_ = false;
}

// Ends every operation: the current row's record goes into the buffer and the view is told.
void BrowseEngine::finish(const std::string& oldPosition, int oldRow) {
    if (current_ >= 0) fetch(current_);
    emit pageChanged();
    if (current_ != oldRow || currentPosition() != oldPosition) emit currentRowChanged(current_);
}

std::string BrowseEngine::currentPosition() const {
    return current_ >= 0 ? rows_[static_cast<std::size_t>(current_)].row.position : std::string();
}

int BrowseEngine::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

int BrowseEngine::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return columns_.empty() ? cellColumns_ : static_cast<int>(columns_.size());
}

QVariant BrowseEngine::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows()) return {};
    const BrowseRow& r = row(index.row());
    const std::size_t col = static_cast<std::size_t>(index.column());
    const BrowseCell* cell = col < r.cells.size() ? &r.cells[col] : nullptr;
    const ListColumn* column = col < columns_.size() ? &columns_[col] : nullptr;
    auto colour = [](const QColor& c) { return c.isValid() ? QVariant(c) : QVariant(); };
    switch (role) {
        case Qt::DisplayRole:
            return cell ? QVariant(cell->text) : QVariant();
        case Qt::ForegroundRole:
            return cell && cell->foreground.isValid() ? QVariant(QBrush(cell->foreground))
                                                      : QVariant();
        case Qt::BackgroundRole:
            return cell && cell->background.isValid() ? QVariant(QBrush(cell->background))
                                                      : QVariant();
        case kSelectedForegroundRole:
            return cell ? colour(cell->selectedForeground) : QVariant();
        case kSelectedBackgroundRole:
            return cell ? colour(cell->selectedBackground) : QVariant();
        case Qt::TextAlignmentRole:
            return column ? QVariant(static_cast<int>(listAlignment(column->align))) : QVariant();
        case kIndentRole:
            return column ? listUnitsToPixels(column->indent) : 0;
        default:
            return {};
    }
}

QVariant BrowseEngine::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    const ListColumn& c = columns_[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole) return toDisplay(c.heading);
    if (role == Qt::TextAlignmentRole) return static_cast<int>(listAlignment(c.headingAlign));
    return {};
}

// ---------------------------------------------------------------------------------------------
// BrowseView

BrowseView::BrowseView(QWidget* parent)
    : QWidget(parent),
      engine_(new BrowseEngine(this)),
      list_(new BrowseList(this)),
      bar_(new QScrollBar(Qt::Vertical, this)) {
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The page is exactly what shows: the list never scrolls by itself, the engine does.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setItemDelegate(new BrowseDelegate(list_));
    list_->setModel(engine_);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    bar_->setRange(0, kScrollSteps);
    bar_->setPageStep(kScrollSteps / 10);
    bar_->setSingleStep(1);
    bar_->setEnabled(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list_);
    layout->addWidget(bar_);
    setFocusProxy(list_);
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);

    connect(engine_, &BrowseEngine::pageChanged, this, &BrowseView::syncFromEngine);
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!syncing_ && current.isValid()) engine_->setCurrentRow(current.row());
            });
    connect(list_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit activated(index.row()); });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const QModelIndex index = list_->indexAt(p);
        emit menuRequested(index.isValid() ? index.row() : -1, list_->viewport()->mapToGlobal(p));
    });
    connect(bar_, &QAbstractSlider::actionTriggered, this, &BrowseView::scrollAction);
    connect(bar_, &QAbstractSlider::sliderReleased, this, &BrowseView::syncFromEngine);
}

BrowseView::~BrowseView() = default;

bool BrowseView::setListFormat(std::string_view format,
                               const std::vector<std::vector<QString>>& widest) {
    auto columns = parseListFormat(format);
    if (!columns) return false;
    engine_->setColumns(*columns);
    applyListFormat(list_->header(), *columns);
    // The format's widths were made for the original's font; a heading or value must not clip
    // in this one.
    QHeaderView* header = list_->header();
    fitWidths_.assign(columns->size(), 0);
    for (int c = 0; c < header->count() && c < static_cast<int>(columns->size()); ++c) {
        const auto i = static_cast<std::size_t>(c);
        fitWidths_[i] = listFitPixels(list_, c, (*columns)[i],
                                      i < widest.size() ? widest[i] : std::vector<QString>{});
        if (header->sectionSize(c) < fitWidths_[i]) header->resizeSection(c, fitWidths_[i]);
    }
    return true;
}

int BrowseView::fitWidth(int c) const {
    return c >= 0 && c < static_cast<int>(fitWidths_.size())
               ? fitWidths_[static_cast<std::size_t>(c)]
               : 0;
}

int BrowseView::visibleRows() const {
    return std::max(1, list_->viewport()->height() / rowHeightFor(list_->font()));
}

void BrowseView::fitPage() {
    engine_->setPageSize(visibleRows());
}

void BrowseView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitPage();
}

void BrowseView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fitPage();
}

void BrowseView::syncFromEngine() {
    syncing_ = true;
    const int r = engine_->currentRow();
    if (r >= 0)
        list_->selectionModel()->setCurrentIndex(
            engine_->index(r, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        list_->selectionModel()->clear();
    list_->scrollToTop();
    bar_->setEnabled(!engine_->isEmpty());
    if (!bar_->isSliderDown())
        bar_->setValue(static_cast<int>(std::lround(engine_->scrollFraction() * kScrollSteps)));
    syncing_ = false;
}

void BrowseView::scrollAction(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            engine_->scrollBy(1);
            break;
        case QAbstractSlider::SliderSingleStepSub:
            engine_->scrollBy(-1);
            break;
        case QAbstractSlider::SliderPageStepAdd:
            engine_->pageDown();
            break;
        case QAbstractSlider::SliderPageStepSub:
            engine_->pageUp();
            break;
        case QAbstractSlider::SliderToMinimum:
            engine_->home();
            break;
        case QAbstractSlider::SliderToMaximum:
            engine_->end();
            break;
        case QAbstractSlider::SliderMove:
            engine_->seekFraction(static_cast<double>(bar_->sliderPosition()) / kScrollSteps);
            return;  // the thumb stays under the pointer
        default:
            return;
    }
    // The bar shows where the engine went, not where the bar's own step would have put it.
    bar_->setSliderPosition(
        static_cast<int>(std::lround(engine_->scrollFraction() * kScrollSteps)));
}

bool BrowseView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::Resize) {
            fitPage();
        } else if (event->type() == QEvent::Wheel) {
            const int steps = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
            if (steps != 0) engine_->scrollBy(-steps * QApplication::wheelScrollLines());
            return true;
        }
        return false;
    }
    if (watched != list_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (onKey && onKey(key)) return true;
    const bool plain = !(key->modifiers() & ~Qt::KeypadModifier);
    switch (key->key()) {
        case Qt::Key_Down:
            if (plain) engine_->lineDown();
            return true;
        case Qt::Key_Up:
            if (plain) engine_->lineUp();
            return true;
        case Qt::Key_PageDown:
            if (plain) engine_->pageDown();
            return true;
        case Qt::Key_PageUp:
            if (plain) engine_->pageUp();
            return true;
        case Qt::Key_Home:
            if (plain) engine_->home();
            return true;
        case Qt::Key_End:
            if (plain) engine_->end();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (engine_->currentRow() >= 0) emit activated(engine_->currentRow());
            return true;
        default:
            break;
    }
    // Typed characters belong to the window (its locator), not to the list's own search.
    if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
        key->ignore();
        return true;
    }
    return false;
}

}  // namespace qv
