// NormCISId, CleanCISAddress, StripChar, StripHtml and the line-end converters.
#include "readers/cistext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "readers/mime.h"
#include "runtime/bytestring.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kMemo = 64000;

// Control characters spelt out, so that a failing case names its input readably.
std::string show(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '\r')
            out += "<CR>";
        else if (c == '\n')
            out += "<LF>";
        else if (c == '\0')
            out += "<NUL>";
        else
            out += c;
    }
    return out;
}

// ---- NormCISId ----------------------------------------------------------------------------

struct IdCase {
    std::string address;
    std::uint8_t result;
    std::string normal;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << "'" << c.address << "'";
}

class NormCISIdTable : public ::testing::TestWithParam<IdCase> {};

TEST_P(NormCISIdTable, NormalisesInPlace) {
    const IdCase& c = GetParam();
    std::string address = c.address;
    EXPECT_EQ(qv::NormCISId(qv::clip(address).size(), address), c.result);
    EXPECT_EQ(address, c.normal);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, NormCISIdTable,
    ::testing::Values(
        IdCase{"70000.1234", 1, "70000,1234"}, IdCase{"70000,1234", 1, "70000,1234"},
        IdCase{"70000, 1234", 1, "70000,1234"}, IdCase{"70000. 1234", 1, "70000,1234"},
        // A blank before the comma is no part of the rule.
        IdCase{"70000 ,1234", 1, "70000 ,1234"}, IdCase{"[70000,1234]", 1, "70000,1234"},
        IdCase{"[70000.1234]", 1, "70000,1234"}, IdCase{"[70000, 1234]", 1, "70000,1234"},
        // Only the last dot turns, and only when there is no comma.
        IdCase{"a.b.c", 1, "a.b,c"}, IdCase{"1.2, 3", 1, "1.2,3"},
        // The blank after a final comma is padding, not the id's.
        IdCase{"123,   ", 1, "123,   "},
        // Padding after the id stays padding.
        IdCase{"70000.1234    ", 1, "70000,1234    "},
        // An '@' after the comma is not looked at.
        IdCase{"70000,1234@host", 1, "70000,1234@host"}));

INSTANTIATE_TEST_SUITE_P(LeftAlone, NormCISIdTable,
                         ::testing::Values(IdCase{"", 0, ""}, IdCase{"      ", 0, "      "},
                                           IdCase{"John Smith", 0, "John Smith"},
                                           IdCase{"[abc]", 0, "[abc]"},
                                           IdCase{"joe@host.com", 0, "joe@host.com"},
                                           IdCase{"joe.x@host,com", 0, "joe.x@host,com"}));

TEST(NormCISId, BlankAfterCommaGoesOnlyBeforeColumn58) {
    std::string near = std::string(56, '7') + ", 1";  // comma in column 57
    EXPECT_EQ(qv::NormCISId(near.size(), near), 1);
    EXPECT_EQ(near, std::string(56, '7') + ",1");

    std::string far = std::string(57, '7') + ", 1";  // comma in column 58
    EXPECT_EQ(qv::NormCISId(far.size(), far), 1);
    EXPECT_EQ(far, std::string(57, '7') + ", 1");
}

TEST(NormCISId, LooksOnlyAtTheGivenLength) {
    std::string address = "70000.1234";
    EXPECT_EQ(qv::NormCISId(5, address), 0);
    EXPECT_EQ(address, "70000.1234");
    // A length beyond the string is the string.
    EXPECT_EQ(qv::NormCISId(60, address), 1);
    EXPECT_EQ(address, "70000,1234");
}

// ---- CleanCISAddress -----------------------------------------------------------------------

struct AddressCase {
    std::string address;
    std::string cleaned;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << "'" << c.address << "'";
}

class CleanCISAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CleanCISAddressTable, Cleans) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(qv::CleanCISAddress(c.address, c.address.size()), c.cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanCISAddressTable,
    ::testing::Values(AddressCase{"INTERNET:joe@host.com", "joe@host.com"},
                      AddressCase{"INTERNET joe@host.com", " joe@host.com"},
                      // What stands before the word goes with it.
                      AddressCase{"Joe Smith INTERNET:joe@host.com", "joe@host.com"},
                      // Not a whole word, or not in capitals: not the gateway's prefix.
                      AddressCase{"xINTERNET:joe@host.com", "xINTERNET:joe@host.com"},
                      AddressCase{"INTERNETjoe@host.com", "INTERNETjoe@host.com"},
                      AddressCase{"internet:joe@host.com", "internet:joe@host.com"},
                      AddressCase{"joe@host.com", "joe@host.com"},
                      AddressCase{"joe@host.com INTERNET", ""},
                      // Without an '@' the word is no prefix; the address is a user id or a name.
                      AddressCase{"INTERNET:70000.1234", "INTERNET:70000,1234"},
                      AddressCase{"70000.1234", "70000,1234"},
                      AddressCase{"[70000, 1234]", "70000,1234"},
                      AddressCase{"John Smith", "John Smith"}, AddressCase{"", ""}));

TEST(CleanCISAddress, ResultHoldsAtMost100Characters) {
    const std::string address = "INTERNET:" + std::string(120, 'a') + "@host.com";
    EXPECT_EQ(qv::CleanCISAddress(address, address.size()), std::string(100, 'a'));
}

TEST(CleanCISAddress, EndsAtTheGivenLength) {
    EXPECT_EQ(qv::CleanCISAddress("70000.1234 old text", 10), "70000,1234");
    EXPECT_EQ(qv::CleanCISAddress("INTERNET:joe@host.com   more", 21), "joe@host.com");
}

// ---- StripChar and StripHtml ---------------------------------------------------------------

struct TextCase {
    std::uint8_t mode;
    std::string text;
    std::string result;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << "mode " << int(c.mode) << " '" << show(c.text) << "'";
}

class StripCharTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(StripCharTable, Trims) {
    const TextCase& c = GetParam();
    std::string text = c.text;
    qv::StripChar(c.mode, kMemo, text);
    EXPECT_EQ(show(text), show(c.result));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StripCharTable,
    ::testing::Values(TextCase{1, "\r\n\r\n@lHello\r\nWorld@b\r\n", "Hello\r\nWorld"},
                      TextCase{2, "\r\n\r\n@lHello\r\nWorld@b\r\n", "Hello\r\nWorld"},
                      TextCase{1, "\r\n\n\r\r\n", ""}, TextCase{1, "", ""},
                      TextCase{1, "@b@lText@l@b", "Text"}, TextCase{1, "@b", ""},
                      TextCase{1, "\n@l\r@bText", "Text"},
                      // Blanks are trimmed at the end only, and not under a line end.
                      TextCase{1, "  Text  ", "  Text"}, TextCase{1, "Text \r\n", "Text "},
                      // Codes inside the text, and lone '@', 'b' and 'l', stay.
                      TextCase{1, "a@bc@ld", "a@bc@ld"}, TextCase{1, "@", "@"},
                      TextCase{1, "Text@", "Text@"}, TextCase{1, "@xText", "@xText"},
                      TextCase{1, "b", "b"}, TextCase{1, "Bulb", "Bulb"}));

const std::string kHtmlMail =
    "From: joe@host.com\r\nContent-Type: text/html\r\n\r\n<html>\r\n<b>hi</b>\r\n</html>\r\n";
const std::string kPlainMail = "\r\nFrom: joe@host.com\r\nSubject: s\r\n\r\n\r\nBody\r\n\r\nx";

INSTANTIATE_TEST_SUITE_P(MimeStep, StripCharTable,
                         ::testing::Values(
                             // Mode 1 never reaches the filter.
                             TextCase{1, kHtmlMail, kHtmlMail.substr(0, kHtmlMail.size() - 2)},
                             TextCase{1, kPlainMail, kPlainMail.substr(2)},
                             // The filter keeps the body only, joined with a line end after its
                             // last line (whose one character stays).
                             TextCase{2, kHtmlMail, std::string(qv::kHtmlNotice) + "\r\n"},
                             TextCase{2, kPlainMail, "Body\r\n\r\nx\r\n"},
                             TextCase{2, "@lreceived: by host\r\n\r\nBody", "Body\r\n"},
                             // Only a header line at the very start counts.
                             TextCase{2, "Text\r\nFrom: joe@host.com\r\n\r\nBody",
                                      "Text\r\nFrom: joe@host.com\r\n\r\nBody"},
                             TextCase{2, "   From: joe@host.com\r\n\r\nBody",
                                      "   From: joe@host.com\r\n\r\nBody"}));

TEST(StripChar, CutsAtTheTextSize) {
    std::string text = "\r\nabcdefg";
    qv::StripChar(1, 6, text);
    EXPECT_EQ(text, "abcd");
}

TEST(StripHtml, KeepsThePlainPartOfAMultipartMail) {
    std::string text =
        "Subject: s\r\nContent-Type: multipart/alternative; boundary=\"XX\"\r\n\r\n"
        "Preamble\r\n--XX\r\nContent-Type: text/plain\r\n\r\nPlain body\r\n"
        "--XX\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--XX--\r\n";
    qv::StripHtml(kMemo, text);
    EXPECT_EQ(show(text), show("Preamble\r\nPlain body\r\n"));
}

TEST(StripHtml, LinesKeepTheirFirst1200Characters) {
    struct Case {
        std::size_t width;
        std::size_t kept;
    };
    for (const Case c : {Case{399, 399}, Case{400, 400}, Case{401, 401}, Case{800, 800},
                         Case{801, 801}, Case{1200, 1200}, Case{1300, 1200}}) {
        std::string line;
        for (std::size_t i = 0; i < c.width; ++i) line += static_cast<char>('a' + i % 26);
        std::string text = "From: joe@host.com\r\n\r\n" + line + "\r\nnext";
        qv::StripHtml(kMemo, text);
        EXPECT_EQ(text, line.substr(0, c.kept) + "\r\nnext\r\n") << "line of " << c.width;
    }
}

TEST(StripHtml, KeepsEmptyLinesBetweenParagraphs) {
    std::string text = "From: joe@host.com\r\n\r\nOne\r\n\r\n\r\nTwo";
    qv::StripHtml(kMemo, text);
    EXPECT_EQ(show(text), show("One\r\n\r\n\r\nTwo\r\n"));
}

TEST(StripHtml, ANoticeLongerThanTheTextIsCutAtItsSize) {
    std::string text = "From: a\r\nContent-Type: text/html\r\n\r\n<p>";
    const std::size_t size = text.size();
    qv::StripHtml(size, text);
    EXPECT_EQ(text, qv::kHtmlNotice.substr(0, size));
}

// ---- LineFeedsToCrLf and BreakCodesToCrLf -------------------------------------------------

struct LineEndCase {
    std::uint8_t mode;
    std::string text;
    std::string result;
    bool changed;
};

void PrintTo(const LineEndCase& c, std::ostream* os) {
    *os << "mode " << int(c.mode) << " '" << show(c.text) << "'";
}

class LineFeedsTable : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineFeedsTable, Converts) {
    const LineEndCase& c = GetParam();
    std::string text = c.text;
    std::size_t length = qv::clip(text).size();
    EXPECT_EQ(qv::LineFeedsToCrLf(c.mode, kMemo, text, length), c.changed);
    EXPECT_EQ(show(text), show(c.result));
    EXPECT_EQ(length, text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineFeedsTable,
    ::testing::Values(LineEndCase{1, "a\n\nbc", "a\r\n\r\nbc", true},
                      // The character after a line feed that is last but one is kept.
                      LineEndCase{1, "a\nb", "a\r\nb", true},
                      LineEndCase{1, "a\nb\nc", "a\r\nb\r\nc", true},
                      LineEndCase{1, "one\n\n\n\ntwo", "one\r\n\r\n\r\n\r\ntwo", true},
                      // Blanks before a line end go; blanks that start the next line stay.
                      LineEndCase{1, "one   \n  two  ", "one\r\n  two", true},
                      // A final line feed is never looked at; StripChar trims it.
                      LineEndCase{1, "abc\n", "abc", false}, LineEndCase{1, "ab\n\n", "ab", true},
                      LineEndCase{1, "\n", "", false}, LineEndCase{1, "", "", false},
                      LineEndCase{1, "\nText", "Text", true},
                      LineEndCase{1, "@lHello world@b", "Hello world", false},
                      // A line feed that already ends a CR LF is left alone.
                      LineEndCase{1, "a\r\nb", "a\r\nb", false},
                      LineEndCase{1, "a\r\n\nb", "a\r\n\r\nb", true},
                      LineEndCase{2, "From: joe@host.com\n\nBody\nx", "Body\r\nx\r\n", true},
                      LineEndCase{1, "From: joe@host.com\n\nBody\nx",
                                  "From: joe@host.com\r\n\r\nBody\r\nx", true}));

class BreakCodesTable : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(BreakCodesTable, Converts) {
    const LineEndCase& c = GetParam();
    std::string text = c.text;
    std::size_t length = qv::clip(text).size();
    EXPECT_EQ(qv::BreakCodesToCrLf(c.mode, kMemo, text, length), c.changed);
    EXPECT_EQ(show(text), show(c.result));
    EXPECT_EQ(length, qv::clip(text).size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BreakCodesTable,
    ::testing::Values(LineEndCase{1, "x @b\ny", "x\r\ny", true},
                      LineEndCase{1, "x@b\r\ny", "x\r\ny", true},
                      LineEndCase{1, "x@b\n\n\ny", "x\r\n\r\n\r\ny", true},
                      LineEndCase{1, "one @b\ntwo  @b\r\nthree", "one\r\ntwo\r\nthree", true},
                      LineEndCase{1, "@b\nText", "Text", true},
                      LineEndCase{1, "x@b\r\n", "x", true},
                      // Not a line end: the text is left as it came, not even trimmed.
                      LineEndCase{1, "\r\na@cdef\r\n", "\r\na@cdef\r\n", false},
                      LineEndCase{1, "\r\na@bcdef\r\n", "\r\na@bcdef\r\n", false},
                      LineEndCase{1, "a@b\rcd", "a@b\rcd", false},
                      // An '@' among the last three characters is not looked at.
                      LineEndCase{1, "x@b\n", "x@b\n", false},
                      // The walk steps over the character after an '@', so "@@b" hides the code.
                      LineEndCase{1, "@@b\nyz", "@@b\nyz", false},
                      LineEndCase{2, "From: joe@b.com@b\n@b\nBody text", "Body text\r\n", true},
                      LineEndCase{1, "From: joe@b.com@b\n@b\nBody text",
                                  "From: joe@b.com\r\n\r\nBody text", true}));

TEST(LineEnds, ATextThatGrowsIsCutAtItsSize) {
    std::string text = "ab\ncd\nef";
    std::size_t length = text.size();
    EXPECT_TRUE(qv::LineFeedsToCrLf(1, 6, text, length));
    EXPECT_EQ(show(text), show("ab\r\ncd"));
    EXPECT_EQ(length, 6u);
}

TEST(LineEnds, AnyRoomThatHoldsTheResultGivesTheSameText) {
    // The walk without cuts and the one that watches for them agree wherever no cut is due.
    const std::vector<std::string> texts = {"one   \n  two  \nthree\n\nfour", "a\r\n\nb\nc",
                                            "x\ny", "\n\nab\r\ncd\n", "ab \n\n\n  \ncd e"};
    for (const std::string& c : texts) {
        std::string expected = c;
        std::size_t length = c.size();
        const bool changed = qv::LineFeedsToCrLf(1, kMemo, expected, length);
        const std::size_t least = c.size() + static_cast<std::size_t>(
                                                 std::count(c.begin(), c.end(), '\n'));
        for (std::size_t size = least; size <= 2 * c.size() + 1; ++size) {
            std::string text = c;
            length = c.size();
            EXPECT_EQ(qv::LineFeedsToCrLf(1, size, text, length), changed) << show(c) << size;
            EXPECT_EQ(show(text), show(expected)) << show(c) << " in " << size;
        }
    }
}

TEST(LineEnds, GivenLengthBoundsTheWalkUntilTheFirstChange) {
    std::string text = "a\nb\nc";
    std::size_t length = 2;
    EXPECT_FALSE(qv::LineFeedsToCrLf(1, kMemo, text, length));
    EXPECT_EQ(show(text), show("a\nb\nc"));
    EXPECT_EQ(length, 5u);

    length = 3;
    EXPECT_TRUE(qv::LineFeedsToCrLf(1, kMemo, text, length));
    EXPECT_EQ(show(text), show("a\r\nb\r\nc"));
    EXPECT_EQ(length, 7u);
}

TEST(LineEnds, CabinetOrderConvertsEitherKind) {
    // The cabinet readers try one converter and the other only when the first changed nothing.
    struct Case {
        std::string text;
        std::string result;
    };
    for (const Case& c :
         {Case{"a\nb\n\nc", "a\r\nb\r\n\r\nc"}, Case{"\r\na@b\nb@b\n@b\nc", "a\r\nb\r\n\r\nc"}}) {
        std::string text = c.text;
        std::size_t length = text.size();
        if (!qv::BreakCodesToCrLf(1, kMemo, text, length))
            qv::LineFeedsToCrLf(1, kMemo, text, length);
        EXPECT_EQ(show(text), show(c.result)) << show(c.text);
    }
}

// ---- SeparatorToCrLf ----------------------------------------------------------------------

struct SeparatorCase {
    std::string text;
    char separator;
    std::string result;
};

void PrintTo(const SeparatorCase& c, std::ostream* os) {
    *os << "'" << show(c.text) << "' separator " << int(c.separator);
}

class SeparatorTable : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorTable, Converts) {
    const SeparatorCase& c = GetParam();
    std::string text = c.text;
    qv::SeparatorToCrLf(kMemo, text, c.separator);
    EXPECT_EQ(show(text), show(c.result));
}

INSTANTIATE_TEST_SUITE_P(Cases, SeparatorTable,
                         ::testing::Values(SeparatorCase{"a\0b"s, '\0', "a\r\nb"},
                                           SeparatorCase{"\0a\0b"s, '\0', "a\r\nb"},
                                           SeparatorCase{"\0\0ab"s, '\0', "\r\nab"},
                                           SeparatorCase{"a\0\0b"s, '\0', "a\r\n\r\nb"},
                                           SeparatorCase{"a\nb\nc", '\n', "a\r\nb\r\nc"},
                                           SeparatorCase{"\na\nb", '\n', "a\r\nb"},
                                           // A text with CR LF line ends keeps its line feeds.
                                           SeparatorCase{"a\r\nb\nc", '\n', "a\r\nb\nc"},
                                           SeparatorCase{"a\nb\nc\r\n", '\n', "a\nb\nc\r\n"},
                                           // A CR LF does not keep NUL separators.
                                           SeparatorCase{"a\r\nb\0c"s, '\0', "a\r\nb\r\nc"},
                                           // Two characters or fewer are left as they are.
                                           SeparatorCase{"\0a"s, '\0', "\0a"s},
                                           SeparatorCase{"a\n  ", '\n', "a\n  "},
                                           // Any other separator is none.
                                           SeparatorCase{"a|b|c", '|', "a|b|c"},
                                           SeparatorCase{"a\rb\rc", '\r', "a\rb\rc"}));

TEST(SeparatorToCrLf, CutsAtTheSizeAndConvertsOnlyTheFirst64000Characters) {
    std::string text = "a\0b\0c"s;
    qv::SeparatorToCrLf(4, text, '\0');
    EXPECT_EQ(show(text), show("a\r\nb"));

    // Beyond the first 64,000 characters of the converted text a separator stays.
    text = std::string(63999, 'a') + "\0b\0c"s;
    qv::SeparatorToCrLf(70000, text, '\0');
    EXPECT_EQ(show(text.substr(63990)), show(std::string(9, 'a') + "\r\nb\0c"s));
}

}  // namespace
