// List formats and their Qt side (see listformat.h).
#include "runtime/listformat.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "runtime/bytestring.h"
#include "runtime/datetime.h"
#include "runtime/pictures.h"
#include "runtime/windows.h"

namespace qv {

namespace {

// Turns a format string into ListColumn records, and uses these to size a Qt header, measure cells
// and format values. parseListFormat goes through the string once with a Reader, a cursor that
// does not own its text, and gives up at the first column it can't read. take() does not test for
// the end, so its callers look ahead first. Widths stay in dialog units and become pixels only
// with a font; reading and setting a header's widths both use the header's own font, so they agree
// on the unit.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool done() const { return i_ >= s_.size(); }
    char peek() const { return done() ? '\0' : s_[i_]; }
    char take() { return s_[i_++]; }
    bool takeIf(char c) {
        // peek() gives a zero byte at the end as well, so done() tells that apart from a zero byte
        // in the text.
        if (peek() != c || done()) return false;
        ++i_;
        return true;
    }
    bool digit() const { return !done() && std::isdigit(static_cast<unsigned char>(s_[i_])); }
    int number() {
        int n = 0;
        while (digit()) n = n * 10 + (take() - '0');
        return n;
    }
    // The text up to the next `end`, which is consumed; nullopt when it never comes.
    std::optional<std::string> until(char end) {
        // A failed search leaves the position where it was. The closing character is consumed but
        // not returned.
        const std::size_t at = s_.find(end, i_);
        if (at == std::string_view::npos) return std::nullopt;
        std::string text(s_.substr(i_, at - i_));
        i_ = at + 1;
        return text;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

bool isAlignment(char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c == 'L' || c == 'R' || c == 'C' || c == 'D';
}

// An alignment letter and its optional "(indent)".
bool readAlignment(Reader& r, char* align, int* indent) {
    *align = static_cast<char>(std::toupper(static_cast<unsigned char>(r.take())));
    *indent = 0;
    // Without a parenthesis the indent stays 0 and the reading succeeds. Once opened it needs
    // digits and a closing one, so "L()" is refused.
    if (!r.takeIf('(')) return true;
    if (!r.digit()) return false;
    *indent = r.number();
    return r.takeIf(')');
}

double unitPixels(const QFont& font) {
    // Fractional metrics keep the unit exact until the final rounding: an average width of 6
    // pixels makes a unit of 1.5, so 62 units are 93 pixels.
    return QFontMetricsF(font).averageCharWidth() / 4.0;
}

}  // namespace

std::optional<std::vector<ListColumn>> parseListFormat(std::string_view format) {
    std::vector<ListColumn> columns;
    Reader r(format);
    while (!r.done()) {
        ListColumn c;
        if (!r.digit()) return std::nullopt;
        c.width = r.number();
        if (!isAlignment(r.peek())) return std::nullopt;
        if (!readAlignment(r, &c.align, &c.indent)) return std::nullopt;
        // Modifiers run up to the heading or the picture; a "(...)" or "#...#" belongs to the
        // modifier before it, so its digits never start the next column.
        while (!r.done() && r.peek() != '~' && r.peek() != '@' && !r.digit()) {
            const char m = r.take();
            c.modifiers += m;
            // A "#" opens its own text and has just been taken, while a "(" is still ahead and is
            // taken below.
            const char close = m == '#' ? '#' : (r.peek() == '(' ? ')' : '\0');
            if (!close) continue;
            if (close == ')') c.modifiers += r.take();
            auto inner = r.until(close);
            if (!inner) return std::nullopt;
            // until() drops the closing character, so it is put back to keep the modifiers as
            // written.
            c.modifiers += *inner + close;
        }
        // The heading follows the column's alignment and indent unless it brings its own after the
        // second "~".
        c.headingAlign = c.align;
        c.headingIndent = c.indent;
        if (r.takeIf('~')) {
            auto heading = r.until('~');
            if (!heading) return std::nullopt;
            c.heading = *heading;
            if (isAlignment(r.peek()) && !readAlignment(r, &c.headingAlign, &c.headingIndent))
                return std::nullopt;
        }
        if (r.takeIf('@')) {
            auto picture = r.until('@');
            // An empty picture, "@@", is an error, whereas a column with no picture at all is
            // accepted.
            if (!picture || picture->empty()) return std::nullopt;
            c.picture = "@" + *picture;
        }
        columns.push_back(std::move(c));
    }
    // An empty format gives nullopt too, so a result always has at least one column.
    if (columns.empty()) return std::nullopt;
    return columns;
}

int listUnitsToPixels(int units, const QFont& font) {
    return static_cast<int>(std::lround(units * unitPixels(font)));
}

int listPixelsToUnits(int pixels, const QFont& font) {
    const double unit = unitPixels(font);
    // The test keeps a font that reports no width from causing a division by zero.
    return unit > 0 ? static_cast<int>(std::lround(pixels / unit)) : 0;
}

Qt::Alignment listAlignment(char align) {
    switch (align) {
        case 'R':
        case 'D':
            return Qt::AlignRight | Qt::AlignVCenter;
        case 'C':
            return Qt::AlignHCenter | Qt::AlignVCenter;
        default:
            return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

void applyListFormat(QHeaderView* header, const std::vector<ListColumn>& columns) {
    const int n = std::min<int>(header->count(), static_cast<int>(columns.size()));
    for (int i = 0; i < n; ++i) {
        const ListColumn& c = columns[static_cast<std::size_t>(i)];
        // Fixed only stops the user from dragging the section; resizeSection below still works on
        // it.
        header->setSectionResizeMode(i,
                                     c.resizable() ? QHeaderView::Interactive : QHeaderView::Fixed);
        header->resizeSection(i, listUnitsToPixels(c.width, header->font()));
    }
}

std::vector<int> listColumnWidths(const QHeaderView* header) {
    std::vector<int> widths;
    // Qt reports a hidden section as 0 wide. setListColumnWidths skips such a width, so restoring
    // it does not squeeze the section.
    for (int i = 0; i < header->count(); ++i)
        widths.push_back(listPixelsToUnits(header->sectionSize(i), header->font()));
    return widths;
}

void setListColumnWidths(QHeaderView* header, const std::vector<int>& widths) {
    const int n = std::min<int>(header->count(), static_cast<int>(widths.size()));
    for (int i = 0; i < n; ++i)
        if (widths[static_cast<std::size_t>(i)] > 0)
            header->resizeSection(
                i, listUnitsToPixels(widths[static_cast<std::size_t>(i)], header->font()));
}

QString widestPictureValue(const ListColumn& column) {
    const std::string& p = column.picture;
    // Position 0 is the "@" and position 1 the type letter, so anything shorter has no type to
    // judge by.
    if (p.size() < 2) return {};
    switch (std::toupper(static_cast<unsigned char>(p[1]))) {
        case 'N': {
            // Digits are the widest characters a number shows, and all of one width.
            std::size_t i = 2;
            while (i < p.size() && (p[i] == '-' || p[i] == '_')) ++i;
            // Reads the digits after any "-" or "_": "@N_6" gives 6 and so "000000". With no
            // digits the width stays 0 and the text is empty.
            int width = 0;
            while (i < p.size() && std::isdigit(static_cast<unsigned char>(p[i])))
                width = width * 10 + (p[i++] - '0');
            // The cap limits the sample to 30 characters, however large a width the picture names.
            return QString(std::min(width, 30), QLatin1Char('0'));
        }
        case 'D':  // a Wednesday in September: the longest names too
            return toDisplay(formatDate(makeDate(9, 27, 2000), p));
        case 'T':
            return toDisplay(formatTime(makeTime(12, 58, 58), p));
        default:
            return {};
    }
}

int listFitPixels(const QTreeView* list, int c, const ListColumn& column,
                  const std::vector<QString>& values) {
    // Starting from the header's own hint makes the heading the lower limit; the values can only
    // widen it.
    int width = list->header()->sectionSizeHint(c);
    const QFontMetrics metrics(list->font());
    // As the item delegate lays a cell out: the style's text margin on both sides, the indent.
    const int margins =
        2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) +
        listUnitsToPixels(column.indent) + 1;
    auto fit = [&](const QString& text) {
        // Empty text adds nothing, not even margins, so a text picture leaves the width to the
        // heading and the values.
        if (!text.isEmpty()) width = std::max(width, metrics.horizontalAdvance(text) + margins);
    };
    fit(widestPictureValue(column));
    for (const QString& value : values) fit(value);
    return width;
}

QString formatCell(const ListColumn& column, std::string_view value) {
    std::string text =
        column.picture.empty() ? std::string(value) : formatPicture(value, column.picture);
    std::string_view shown = clip(text);
    // The size test comes first, so an empty picture is never indexed.
    const bool number = column.picture.size() > 1 &&
                        std::toupper(static_cast<unsigned char>(column.picture[1])) == 'N';
    // Only numbers lose their leading blanks; in other text they may belong to the value and stay.
    if (number)
        while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
    return toDisplay(std::string(shown));
}

QString formatCell(const ListColumn& column, std::int64_t value) {
    // Going through decimal text gives both overloads the same picture and trimming rules.
    return formatCell(column, std::to_string(value));
}

}  // namespace qv
