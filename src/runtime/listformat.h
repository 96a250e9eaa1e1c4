// List formats: the column descriptions of the list windows, and how a Qt list shows them.
//
// A format is a run of columns, each written
//   width alignment[(indent)] modifiers [~heading~[alignment[(indent)]]] [@picture@]
// for example "62L(2)|M~Search string~C(0)@s40@": 62 dialog units wide, left-aligned with an
// indent of 2, a right border ("|"), resizable by the user ("M"), the heading "Search string"
// centred, the values shown through the picture "@s40" (pictures.h). Alignments are L (left),
// R (right), C (centre) and D (decimal, shown right-aligned). Widths and indents are horizontal
// dialog units: a quarter of the default font's average character width.
#pragma once

#include <QFont>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QHeaderView;
class QTreeView;

namespace qv {

struct ListColumn {
    int width = 0;  // dialog units
    char align = 'L';
    int indent = 0;         // dialog units
    std::string modifiers;  // as written between the alignment and the heading: "|M"
    std::string heading;    // single-byte, as written
    char headingAlign = 'L';
    int headingIndent = 0;
    std::string picture;  // with its leading "@": "@s40", "@N_6", "@D17"

    bool hasModifier(char c) const { return modifiers.find(c) != std::string::npos; }
    bool rightBorder() const { return hasModifier('|'); }
    bool resizable() const { return hasModifier('M'); }
    friend bool operator==(const ListColumn&, const ListColumn&) = default;
};

// The columns of a format string; nullopt when it is not one (a column without its width or
// alignment, an unknown alignment, a heading or picture left open).
std::optional<std::vector<ListColumn>> parseListFormat(std::string_view format);

// Horizontal dialog units in pixels of `font` and back (rounded to the nearest).
int listUnitsToPixels(int units, const QFont& font = QFont());
int listPixelsToUnits(int pixels, const QFont& font = QFont());

// Qt's alignment flags for a column alignment letter (vertically centred).
Qt::Alignment listAlignment(char align);

// Gives the header's sections the columns' widths (in the header's font) and lets the user
// resize only the columns marked resizable. Sections beyond the columns are left alone.
void applyListFormat(QHeaderView* header, const std::vector<ListColumn>& columns);

// The widths of the header's sections in dialog units, and setting them (for the stored
// column widths of a list); a width of 0 or less leaves its section alone.
std::vector<int> listColumnWidths(const QHeaderView* header);
void setListColumnWidths(QHeaderView* header, const std::vector<int>& widths);

// The widest text a column's picture shows: a number of the picture's full width, a date and a
// time with two-digit parts. Empty for text pictures, whose widest values only the list knows.
QString widestPictureValue(const ListColumn& column);

// The narrowest width in pixels at which column `c` of `list` shows its heading whole and each
// of `values` whole in the list's font, past the column's indent.
int listFitPixels(const QTreeView* list, int c, const ListColumn& column,
                  const std::vector<QString>& values);

// A value as its column shows it: through the column's picture, trailing blanks removed (and
// the leading blanks of a number, which the alignment places instead), converted for display.
QString formatCell(const ListColumn& column, std::string_view value);
QString formatCell(const ListColumn& column, std::int64_t value);

}  // namespace qv
