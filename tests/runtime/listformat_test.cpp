// List formats: the column strings of the list windows, cell texts through their pictures,
// and the widths they give a Qt header.
#include "runtime/listformat.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/datetime.h"

namespace {

// One column in a line: "62L2 |M [Search string] C0 @s40".
std::string describe(const qv::ListColumn& c) {
    // Each part keeps its place even when empty: a column without modifiers has two blanks before
    // the bracket, and one without a picture ends in a blank, as in "30L0  [Name] L0 ". Expected
    // texts must carry those blanks.
    return std::to_string(c.width) + c.align + std::to_string(c.indent) + " " + c.modifiers + " [" +
           c.heading + "] " + c.headingAlign + std::to_string(c.headingIndent) + " " + c.picture;
}

// A refused format comes back as the single entry "not a format", so the comparison fails with a
// readable text instead of reading through an empty optional.
std::vector<std::string> describeAll(std::string_view format) {
    std::vector<std::string> out;
    auto columns = qv::parseListFormat(format);
    if (!columns) return {"not a format"};
    for (const auto& c : *columns) out.push_back(describe(c));
    return out;
}

// Pairs a format with the lines describe() must give for its columns, left to right.
struct FormatCase {
    const char* format;
    std::vector<std::string> columns;
};

// The formats of the list windows as the system writes them.
const FormatCase kSystemFormats[] = {
    {"62L(2)|M~Search string~C(0)@s40@45R(2)|M~Indexes~C(0)@N_6@50L(2)|M~Match case~C(0)@S3@"
     "50L(2)|M~Match word~C(0)@S3@30L(2)|M~Updated~C(0)@D17@",
     {"62L2 |M [Search string] C0 @s40", "45R2 |M [Indexes] C0 @N_6", "50L2 |M [Match case] C0 @S3",
      "50L2 |M [Match word] C0 @S3", "30L2 |M [Updated] C0 @D17"}},
    {"62L(2)|M~Topic~C(0)@s40@45R(2)|M~Indexes~C(0)@N_6@",
     {"62L2 |M [Topic] C0 @s40", "45R2 |M [Indexes] C0 @N_6"}},
    {"90L(2)|M~Database~L(2)@s30@45L(2)|M~Directory~L(2)@s30@35R(2)|M~Msg~C(0)@n_6@"
     "45L(2)|M~Counted~C(0)@s3@45L(2)|M~Import~C(0)@s3@",
     {"90L2 |M [Database] L2 @s30", "45L2 |M [Directory] L2 @s30", "35R2 |M [Msg] C0 @n_6",
      "45L2 |M [Counted] C0 @s3", "45L2 |M [Import] C0 @s3"}},
    {"165L(2)|M~Task ~C(0)@s50@50L(2)|M~Next date~C(0)@D17@30L(2)|M~Next time~C(0)@T4@",
     {"165L2 |M [Task ] C0 @s50", "50L2 |M [Next date] C0 @D17", "30L2 |M [Next time] C0 @T4"}},
    {"100L(2)|M~Description~C(0)@s50@20L(2)|M~Active~C(0)@S6@35L(2)|M~Next date~C(0)@s15@"
     "30L(2)|M~Next time~C(0)@s10@35L(2)|M~Last date~C(0)@s15@30L(2)|M~Last time~C(0)@s10@",
     {"100L2 |M [Description] C0 @s50", "20L2 |M [Active] C0 @S6", "35L2 |M [Next date] C0 @s15",
      "30L2 |M [Next time] C0 @s10", "35L2 |M [Last date] C0 @s15", "30L2 |M [Last time] C0 @s10"}},
    {"120L(2)|M~Description~C(0)@s50@", {"120L2 |M [Description] C0 @s50"}},
    {"160L(2)|M~Description~C(0)@s50@", {"160L2 |M [Description] C0 @s50"}},
    {"60L(2)|~~C(0)@s22@", {"60L2 | [] C0 @s22"}},
    {"250L(2)|M~FileName~C(0)@s100@", {"250L2 |M [FileName] C0 @s100"}},
};

// Traced on the second format: in "62L(2)|M~Topic~C(0)@s40@45R(2)..." the width is 62, the
// alignment L with indent 2, the modifiers "|M", the heading stands between the tildes with its
// own C and indent 0, and the "@" closing the picture ends the column, so 45 is the next width.
TEST(ListFormat, ParsesTheSystemsFormats) {
    for (const FormatCase& c : kSystemFormats)
        EXPECT_EQ(describeAll(c.format), c.columns) << c.format;
}

TEST(ListFormat, ParsesTheOptionalParts) {
    const FormatCase cases[] = {
        // Without its own alignment a heading takes the column's; without "(n)" no indent.
        {"40R~Count~@n6@", {"40R0  [Count] R0 @n6"}},
        {"40C(3)~X~@s4@", {"40C3  [X] C3 @s4"}},
        // Columns without a heading or a picture; lower-case alignment letters.
        {"20c@s1@30l~Name~", {"20C0  [] C0 @s1", "30L0  [Name] L0 "}},
        // Modifiers with their own numbers do not start the next column.
        {"80L(2)|MZ(1)~A~@s5@12D#3#~B~@n-9.2@",
         {"80L2 |MZ(1) [A] L2 @s5", "12D0 #3# [B] D0 @n-9.2"}},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(describeAll(c.format), c.columns) << c.format;
}

TEST(ListFormat, RefusesWhatIsNoFormat) {
    // Each text breaks one rule: nothing at all, no width, an unknown alignment letter, an
    // unclosed indent, an unclosed heading, an unclosed picture, an empty picture, text left over
    // after the last column, and an unclosed number in a modifier. A single bad part refuses the
    // whole format; no columns are handed back for the good part before it.
    for (const char* bad : {"", "L(2)~A~@s4@", "62X(2)~A~@s4@", "62L(2~A~@s4@", "62L(2)~A@s4@",
                            "62L(2)~A~@s4", "62L(2)~A~@@", "62L(2)~A~@s4@x", "62L(2)Z(1~A~"})
        EXPECT_FALSE(qv::parseListFormat(bad).has_value()) << bad;
}

TEST(ListFormat, ModifiersNameBorderAndResizing) {
    // The bar and the M are told apart by columns having only the one, both, or only the other. In
    // the last column the M stands directly after the alignment letter, without an indent between
    // them.
    auto columns = qv::parseListFormat("60L(2)|~~C(0)@s22@62L(2)|M~Topic~C(0)@s40@30LM~T~@s2@");
    ASSERT_TRUE(columns.has_value());
    // The checks below index three columns, so a wrong count must end the test here.
    ASSERT_EQ(columns->size(), 3u);
    EXPECT_TRUE((*columns)[0].rightBorder());
    EXPECT_FALSE((*columns)[0].resizable());
    EXPECT_TRUE((*columns)[1].rightBorder());
    EXPECT_TRUE((*columns)[1].resizable());
    EXPECT_FALSE((*columns)[2].rightBorder());
    EXPECT_TRUE((*columns)[2].resizable());
}

TEST(ListFormat, CellsShowThroughTheColumnsPicture) {
    struct Case {
        const char* picture;
        std::string value;
        QString shown;
    };
    // Text is cut to the picture's length and loses its trailing blanks; its bytes are
    // Windows-1252, so E9 shows as an accented e and 80 as the euro sign. An underscore in a
    // number picture leaves out the grouping commas. "12,345" just fills the six places of @N6,
    // while seven digits do not fit @n_6 and show as six "#". A time of 0 shows as nothing.
    const Case cases[] = {
        {"@s3", "Yes  ", "Yes"},
        {"@s3", "Yesterday", "Yes"},
        {"@s40", "Caf\xE9 \x80 menu   ", QString::fromUtf8("Caf\u00E9 \u20AC menu")},
        {"", "as it is  ", "as it is"},
        {"@N_6", "42", "42"},
        {"@n_6", "1234567", "######"},
        {"@N6", "12345", "12,345"},
        {"@T4", std::to_string(qv::makeTime(10, 30, 15)), "10:30:15"},
        {"@T1", "0", ""},
        {"@D2", std::to_string(qv::makeDate(7, 4, 1999)), "07/04/1999"},
        {"@d6-", std::to_string(qv::makeDate(7, 4, 1999)), "04-07-1999"},
    };
    for (const Case& c : cases) {
        qv::ListColumn column;
        column.picture = c.picture;
        EXPECT_EQ(qv::formatCell(column, c.value), c.shown) << c.picture << " " << c.value;
    }
    // A cell value may also come as a 64-bit integer instead of text. The sign shows even though
    // this picture has no minus of its own.
    qv::ListColumn count;
    count.picture = "@N_6";
    EXPECT_EQ(qv::formatCell(count, std::int64_t{-17}), "-17");
}

// A number picture gives as many zeros as it is wide, and its sign and decimals count within that
// width: @N-12.2 gives twelve. Dates and times give a sample with every place filled, such as
// two-digit days and hours. String pictures and an empty picture have no such value and give an
// empty text.
TEST(ListFormat, TheWidestValueOfAPictureFillsItsWidth) {
    struct Case {
        const char* picture;
        const char* widest;
    } cases[] = {
        {"@n_6", "000000"},
        {"@N-12.2", "000000000000"},
        {"@N3", "000"},
        {"@D6-", "27-09-2000"},
        {"@d10-", "2000-09-27"},
        {"@T1", "12:58"},
        {"@T3", "12:58PM"},
        {"@s40", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        qv::ListColumn column;
        column.picture = c.picture;
        EXPECT_EQ(qv::widestPictureValue(column).toStdString(), c.widest) << c.picture;
    }
}

TEST(ListFormat, GivesTheHeaderItsWidthsAndResizeModes) {
    // Three columns without rows are enough: the header makes its sections from the column count.
    QStandardItemModel model(0, 3);
    QTreeView view;
    view.setModel(&model);
    view.header()->setStretchLastSection(false);  // the last width as given, not the rest
    auto columns = qv::parseListFormat("62L(2)|M~A~@s40@45R(2)|M~B~@N_6@60L(2)|~~C(0)@s22@");
    ASSERT_TRUE(columns.has_value());
    qv::applyListFormat(view.header(), *columns);

    // One format unit is a quarter of the font's average character width. With characters 8 pixels
    // wide a unit is 2 pixels, and a column of 62 units becomes 124 pixels.
    const double unit = QFontMetricsF(view.header()->font()).averageCharWidth() / 4.0;
    // A section is a whole number of pixels, so rounding may shift it by half a pixel. Only with
    // more than one pixel to the unit is that less than half a unit, and the width read back still
    // rounds to the number given.
    ASSERT_GT(unit, 1.0);  // else widths could not come back exactly
    const int units[] = {62, 45, 60};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view.header()->sectionSize(i), static_cast<int>(std::lround(units[i] * unit)));
    EXPECT_EQ(view.header()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(view.header()->sectionResizeMode(1), QHeaderView::Interactive);
    // The third column has the bar but no M, so the user may not drag it.
    EXPECT_EQ(view.header()->sectionResizeMode(2), QHeaderView::Fixed);
    // The widths are read back in format units, not in pixels, which keeps them comparable with
    // the numbers in the format string.
    EXPECT_EQ(qv::listColumnWidths(view.header()), (std::vector<int>{62, 45, 60}));

    // Stored widths replace the format's; 0 keeps a section as it is.
    qv::setListColumnWidths(view.header(), {100, 0, 30});
    // The 0 leaves the middle column at 45. The last one changes to 30 although its mode is Fixed,
    // because that mode stops the user's dragging, not a size set by the program.
    EXPECT_EQ(qv::listColumnWidths(view.header()), (std::vector<int>{100, 45, 30}));
}

}  // namespace
