// MIME filtering: boundaries, the plain-part filter, the complete filter, soft breaks.
#include "readers/mime.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Filtering overwrites a dropped line with this mark and leaves it in the queue, so the tests tell
// dropped lines from kept ones by their text alone.
const std::string kMark = "!!!Remove this!!!";
// The two literals join into one text of 97 characters, the length the notice test below checks;
// the blank that ends the first literal separates "text" from "messages".
const std::string kNotice =
    "[This message in HTML format has been stripped out as QuelVane only handles plain text "
    "messages!]";

qv::LineQueue queueOf(const std::vector<std::string>& lines) {
    qv::LineQueue q;
    for (const std::string& l : lines) q.push_back({l, false});
    return q;
}

// The lines that reach a stored text: every line that does not carry the removal mark.
std::vector<std::string> kept(const qv::LineQueue& q) {
    std::vector<std::string> out;
    // Comparing from position 0 also works for lines shorter than the mark, even empty ones: they
    // compare unequal and are kept. Only the start of a line is compared, so text behind the mark
    // would go unnoticed here.
    for (const qv::MessageLine& r : q)
        if (r.text.compare(0, kMark.size(), kMark) != 0) out.emplace_back(r.text);
    return out;
}

// ---------------------------------------------------------------------------------------------

struct BoundaryCase {
    std::string line;
    // Counted from 1; 0 is accepted too and searches from the start of the line.
    std::size_t column;
    bool found;
    std::string boundary;  // what the boundary holds afterwards ("old" when unchanged)
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the case when a
// test fails; without it the struct would be printed as raw bytes.
void PrintTo(const BoundaryCase& c, std::ostream* os) {
    *os << "'" << c.line << "' from " << c.column;
}

class MimeGetBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(MimeGetBoundary, TakesTheBoundaryOutOfTheLine) {
    const BoundaryCase& c = GetParam();
    // The preset value makes an untouched boundary visible: where the key is missing or has no
    // value, the function must return false and "old" must still be there.
    std::string boundary = "old";
    EXPECT_EQ(qv::GetBoundary(c.line, c.column, boundary), c.found);
    EXPECT_EQ(boundary, c.boundary);
}

// In the Content-Type lines column 24 is the slash of "multipart/mixed" and the key begins at
// column 32, so a search from 24 still meets it. The bare "boundary=abc" has only 12 characters,
// so from column 24 nothing is left to search and the result is false, while from 0 or 1 the same
// line yields "abc".
INSTANTIATE_TEST_SUITE_P(
    Lines, MimeGetBoundary,
    ::testing::Values(
        BoundaryCase{"Content-Type: multipart/mixed; boundary=\"abc123\"", 24, true, "abc123"},
        BoundaryCase{"Content-Type: multipart/mixed; boundary=abc123", 24, true, "abc123"},
        BoundaryCase{"\tboundary=\"----=_NextPart_000_0001\"", 1, true, "----=_NextPart_000_0001"},
        // The key in any case; the value as written.
        BoundaryCase{"Content-Type: MULTIPART/MIXED; BOUNDARY=XyZ", 24, true, "XyZ"},
        // Parameters after the closing quote are no part of the boundary.
        BoundaryCase{"Content-Type: multipart/mixed; boundary=\"abc\"; charset=x", 24, true, "abc"},
        BoundaryCase{"boundary=abc   ", 1, true, "abc"}, BoundaryCase{"boundary=x", 1, true, "x"},
        // Nothing after the key, blanks only, or no key: the boundary stays.
        BoundaryCase{"Content-Type: multipart/mixed; boundary=", 24, false, "old"},
        BoundaryCase{"Content-Type: multipart/mixed; boundary=   ", 24, false, "old"},
        BoundaryCase{"Content-Type: multipart/mixed; charset=x", 24, false, "old"},
        BoundaryCase{"Content-Type: multipart/mixed; boundary=\"\"", 24, true, "\"\""},
        // The search starts at the column given.
        BoundaryCase{"boundary=abc", 24, false, "old"}, BoundaryCase{"", 1, false, "old"},
        BoundaryCase{"boundary=abc", 0, true, "abc"}));

TEST(MimeGetBoundaryLong, SearchesALongLineWholeAndCutsTheValue) {
    std::string boundary;
    // The key begins at column 152, behind 150 letters and a blank, so a search that gave up early
    // in a long line would miss it. The value has 120 characters, of which the first 100 are
    // taken.
    const std::string far = std::string(150, 'x') + " boundary=" + std::string(120, 'b');
    ASSERT_TRUE(qv::GetBoundary(far, 1, boundary));
    EXPECT_EQ(boundary, std::string(100, 'b'));
}

// ---------------------------------------------------------------------------------------------

struct PartCase {
    const char* name;
    std::vector<std::string> body;
    // The lines expected to stay unmarked, in their order in the queue. Preamble lines and blank
    // lines inside the plain part count too.
    std::vector<std::string> kept;
};

void PrintTo(const PartCase& c, std::ostream* os) {
    *os << c.name;
}

class MimeKeepPlainPart : public ::testing::TestWithParam<PartCase> {};

TEST_P(MimeKeepPlainPart, KeepsThePreambleAndTheFirstPlainPart) {
    const PartCase& c = GetParam();
    qv::LineQueue q = queueOf(c.body);
    // The last line comes before the first in the argument list, and both are included. The
    // boundary is given here without the two dashes that open a boundary line in the body.
    qv::KeepPlainPart(q, q.size(), 1, "=_b1");
    EXPECT_EQ(kept(q), c.kept);
    // Because lines are only overwritten, line numbers that a caller took before the filtering
    // still point to the same places afterwards.
    ASSERT_EQ(q.size(), c.body.size());  // lines are marked, never removed
}

// In "Alternative" 4 of 12 lines stay: the two preamble lines, then "Plain text." and the blank
// line after it. The boundary lines, the part's own header with its blank line, and the whole HTML
// part are marked. In the nested cases the inner boundary is read from the part's Content-Type, on
// the same line or a folded one, and the search for a plain part goes on inside. A part without a
// Content-Type counts as plain. Without any boundary line the whole body is preamble and stays.
INSTANTIATE_TEST_SUITE_P(
    Bodies, MimeKeepPlainPart,
    ::testing::Values(
        PartCase{"Alternative",
                 {"This is a multi-part message.", "", "--=_b1", "Content-Type: text/plain", "",
                  "Plain text.", "", "--=_b1", "Content-Type: text/html", "", "<p>Plain text.</p>",
                  "--=_b1--"},
                 {"This is a multi-part message.", "", "Plain text.", ""}},
        PartCase{"HtmlBeforePlain",
                 {"--=_b1", "Content-Type: text/html; charset=us-ascii", "", "<p>Hi</p>", "--=_b1",
                  "Content-Type: TEXT/PLAIN; charset=us-ascii", "Content-Transfer-Encoding: 7bit",
                  "", "Hi", "--=_b1--", "epilogue"},
                 {"Hi"}},
        PartCase{"MixedHoldingAlternative",
                 {"Preamble", "--=_b1", "Content-Type: multipart/alternative; boundary=\"=_inner\"",
                  "", "--=_inner", "Content-Type: text/plain", "", "Inner plain.", "--=_inner",
                  "Content-Type: text/html", "", "<b>Inner</b>", "--=_inner--", "--=_b1",
                  "Content-Type: application/pdf; name=\"a.pdf\"", "", "JVBERi0xLjQK", "--=_b1--"},
                 {"Preamble", "Inner plain."}},
        PartCase{"AlternativeBoundaryOnContinuationLine",
                 {"--=_b1", "Content-Type: multipart/alternative;", "\tboundary=\"=_inner\"", "",
                  "--=_inner", "Content-Type: text/html", "", "<b>x</b>", "--=_inner",
                  "Content-Type: text/plain", "", "x", "--=_inner--", "--=_b1--"},
                 {"x"}},
        PartCase{"PartWithoutContentType",
                 {"--=_b1", "Content-Transfer-Encoding: 7bit", "", "Untyped text.", "--=_b1",
                  "Content-Type: text/html", "", "<p>x</p>", "--=_b1--"},
                 {"Untyped text."}},
        PartCase{"PartWithoutAnyHeader", {"--=_b1", "", "Bare text.", "--=_b1--"}, {"Bare text."}},
        PartCase{"NoPlainPart",
                 {"Preamble", "--=_b1", "Content-Type: text/html", "", "<p>x</p>", "--=_b1",
                  "Content-Type: image/gif", "", "R0lGODlh", "--=_b1--"},
                 {"Preamble"}},
        // Base64 is not decoded: a plain part keeps its encoded lines.
        PartCase{"Base64PlainPart",
                 {"--=_b1", "Content-Type: text/plain", "Content-Transfer-Encoding: base64", "",
                  "SGVsbG8gd29ybGQ=", "--=_b1", "Content-Type: application/octet-stream", "",
                  "AAAA", "--=_b1--"},
                 {"SGVsbG8gd29ybGQ="}},
        // Only the first plain part is kept; everything after it goes.
        PartCase{"SecondPlainPartGoes",
                 {"--=_b1", "Content-Type: text/plain", "", "one", "--=_b1",
                  "Content-Type: text/plain", "", "two", "--=_b1--", "epilogue"},
                 {"one"}},
        PartCase{"NoBoundaryLine", {"Just text", "more text"}, {"Just text", "more text"}}));

TEST(MimeKeepPlainPartRange, MarksOnlyTheLinesAskedForAndSurvivesBadRanges) {
    qv::LineQueue q = queueOf({"Header: x", "--b", "Content-Type: text/html", "", "<p>", "tail"});
    qv::KeepPlainPart(q, 5, 2, "--b");
    EXPECT_EQ(kept(q), (std::vector<std::string>{"Header: x", "tail"}));

    qv::LineQueue r = queueOf({"--b", "x"});
    qv::KeepPlainPart(r, 99, 0, "--b");  // a range beyond the queue is cut to it
    EXPECT_EQ(kept(r), std::vector<std::string>{});
    qv::LineQueue empty;
    // The range is cut to an empty queue, so there is no line to touch, and none may be added.
    qv::KeepPlainPart(empty, 3, 1, "--b");
    qv::KeepPlainPart(r, 2, 1, "");  // no boundary: nothing to do
    EXPECT_TRUE(empty.empty());
}

// ---------------------------------------------------------------------------------------------

struct FilterCase {
    const char* name;
    std::vector<std::string> lines;
    // The line number, counted from 1, that the filter must report as the start of the body. It is
    // one past the last line when there is no body.
    std::size_t bodyStart;
    std::vector<std::string> kept;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class MimeFilterMime : public ::testing::TestWithParam<FilterCase> {};

TEST_P(MimeFilterMime, FiltersTheBodyAndFindsItsStart) {
    const FilterCase& c = GetParam();
    qv::LineQueue q = queueOf(c.lines);
    // Passed by reference and used both ways: it goes in as the first header line and comes back
    // as the first body line.
    std::size_t first = 1;
    qv::FilterMime(q, q.size(), first);
    // Checked apart from the kept lines, because a wrong start can go with a correct set of marks,
    // as in the plain message, where nothing is marked at all.
    EXPECT_EQ(first, c.bodyStart);
    EXPECT_EQ(kept(q), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MimeFilterMime,
    ::testing::Values(
        FilterCase{"HtmlOnly",
                   {"From: a@b.c", "Content-Type: text/html; charset=iso-8859-1", "", "", "<html>",
                    "<body>Hi</body>", "</html>"},
                   5,
                   {"From: a@b.c", "Content-Type: text/html; charset=iso-8859-1", "", "", kNotice}},
        FilterCase{"Plain",
                   {"Date: x", "Subject: y", "", "", "Hello", "", "Bye"},
                   5,
                   {"Date: x", "Subject: y", "", "", "Hello", "", "Bye"}},
        FilterCase{"MultipartQuoted",
                   {"Content-Type: multipart/alternative; boundary=\"==B==\"", "", "Pre",
                    "--==B==", "Content-Type: text/plain", "", "Text",
                    "--==B==", "Content-Type: text/html", "", "<p>Text</p>", "--==B==--"},
                   3,
                   {"Content-Type: multipart/alternative; boundary=\"==B==\"", "", "Pre", "Text"}},
        FilterCase{
            "MultipartUnquotedOnContinuationLine",
            {"MIME-Version: 1.0", "Content-Type: multipart/mixed;", "  boundary=XX1", "", "--XX1",
             "Content-Type: text/plain", "", "Text", "--XX1", "Content-Type: image/png", "",
             "iVBOR", "--XX1--"},
            5,
            {"MIME-Version: 1.0", "Content-Type: multipart/mixed;", "  boundary=XX1", "", "Text"}},
        FilterCase{"MixedHoldingAlternative",
                   {"Content-Type: multipart/mixed; boundary=\"outer\"",
                    "",
                    "--outer",
                    "Content-Type: multipart/alternative; boundary=\"inner\"",
                    "",
                    "--inner",
                    "Content-Type: text/plain; charset=us-ascii",
                    "",
                    "Kept text.",
                    "",
                    "--inner",
                    "Content-Type: text/html",
                    "",
                    "<p>Kept text.</p>",
                    "--inner--",
                    "--outer",
                    "Content-Type: application/zip",
                    "",
                    "UEsDBA==",
                    "--outer--"},
                   3,
                   {"Content-Type: multipart/mixed; boundary=\"outer\"", "", "Kept text.", ""}},
        // A boundary that cannot be found leaves the message as it is.
        FilterCase{
            "MultipartWithoutBoundary",
            {"Content-Type: multipart/mixed", "", "--x", "Content-Type: text/html", "", "<p>"},
            3,
            {"Content-Type: multipart/mixed", "", "--x", "Content-Type: text/html", "", "<p>"}},
        // A line that starts with a line end also ends the header.
        FilterCase{"CarriageReturnEndsHeader",
                   {"Subject: x", "\r", "Content-Type: text/html", "Body"},
                   2,
                   {"Subject: x", "\r", "Content-Type: text/html", "Body"}},
        FilterCase{
            "HeaderOnly", {"Content-Type: text/html", ""}, 3, {"Content-Type: text/html", ""}}));

TEST(MimeFilterMimeNotice, ReplacesTheFirstBodyLineWithALineEnd) {
    // The first body line is much longer than the notice, so the length check below fails if any
    // of the 400 characters survive.
    qv::LineQueue q = queueOf({"Content-Type: text/html", "", std::string(400, '<'), "tail"});
    q[2].continued = true;  // a long first body line
    std::size_t first = 1;
    qv::FilterMime(q, q.size(), first);
    ASSERT_EQ(first, 3u);
    EXPECT_EQ(q[2].text, kNotice);
    EXPECT_EQ(q[2].length(), 97u);
    // The flag set above has to be cleared along with the text; the notice is a complete line and
    // does not run on into the next one.
    EXPECT_FALSE(q[2].continued);
    // Compared as a whole, unlike in kept(), so this also shows that nothing of "tail" is left
    // behind the mark.
    EXPECT_EQ(q[3].text, kMark);
}

TEST(MimeFilterMimeRange, StartsAtTheFirstLineGivenAndStaysInsideTheQueue) {
    // A CompuServe text: the Internet header starts further down.
    qv::LineQueue q = queueOf({"Keep me", "Content-Type: text/html", "", "<p>x</p>", "<p>y"});
    std::size_t first = 2;
    qv::FilterMime(q, 4, first);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(kept(q), (std::vector<std::string>{"Keep me", "Content-Type: text/html", "", kNotice,
                                                 "<p>y"}));

    qv::LineQueue empty;
    std::size_t start = 1;
    // With no lines to read, the start comes back as it went in, although the last line given is
    // 5.
    qv::FilterMime(empty, 5, start);
    EXPECT_EQ(start, 1u);
}

// ---------------------------------------------------------------------------------------------

struct SoftCase {
    std::string at;
    // How many characters the caller has to pass over; 0 means that the text does not begin with
    // one of the two sequences.
    std::size_t skip;
    // True when one space has to be written in place of the skipped characters.
    bool blank;
};

void PrintTo(const SoftCase& c, std::ostream* os) {
    *os << "'" << c.at << "'";
}

class MimeSoftBreak : public ::testing::TestWithParam<SoftCase> {};

TEST_P(MimeSoftBreak, SkipsOnlyTheTwoSequences) {
    const qv::SoftBreak b = qv::SoftBreakAt(GetParam().at);
    EXPECT_EQ(b.skip, GetParam().skip);
    EXPECT_EQ(b.blank, GetParam().blank);
}

// Before a line end or at the end of the text "=20" is skipped without a space, which drops
// trailing blanks; before other text, as in "=20word", it becomes a space. For "=20\r\nnext" only
// 3 characters are skipped, so the line end remains and still ends the line. Other codes such as
// "=3D" and incomplete sequences give 0, and so does "a=20", because only the very start of the
// text is looked at.
INSTANTIATE_TEST_SUITE_P(Sequences, MimeSoftBreak,
                         ::testing::Values(SoftCase{"=\r\nword", 3, false},
                                           SoftCase{"=20\r\nnext", 3, false},
                                           SoftCase{"=20", 3, false}, SoftCase{"=20word", 3, true},
                                           SoftCase{"=3D", 0, false}, SoftCase{"=\r", 0, false},
                                           SoftCase{"=\n", 0, false}, SoftCase{"=2", 0, false},
                                           SoftCase{"a=20", 0, false}, SoftCase{"", 0, false}));

// How a mail store collects its body lines with it.
TEST(MimeSoftBreakLines, JoinsBrokenLinesAndDropsTrailingEncodedBlanks) {
    // Traced: "=\r\n" joins "brea" and "k"; the "=20" before the line end vanishes; the next "=20"
    // puts a space between "the" and "words". The "=\r\n" after "words" uses up the first line
    // end, so the second one closes the line and no empty line appears before "end".
    const std::string body = "A soft brea=\r\nk joins=20\r\nthe=20words=\r\n\r\nend";
    // One empty line is there from the start, so that back() is valid before the first line end is
    // met.
    std::vector<std::string> lines(1);
    // The loop has no step of its own: each branch moves `i` on by at least one character, which
    // is what makes it end.
    for (std::size_t i = 0; i < body.size();) {
        const qv::SoftBreak b = qv::SoftBreakAt(std::string_view(body).substr(i));
        // The sequences have to be tried before the plain copy below, or their "=" would end up in
        // the text as an ordinary character.
        if (b.skip > 0) {
            if (b.blank) lines.back() += ' ';
            i += b.skip;
        } else if (body.compare(i, 2, "\r\n") == 0) {
            lines.emplace_back();
            i += 2;
        } else {
            lines.back() += body[i++];
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"A soft break joins", "the words", "end"}));
}

}  // namespace
