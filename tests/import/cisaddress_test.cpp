// FindCISAdress, MonthDate and ClipEnd.
#include "readers/cisaddress.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "runtime/datetime.h"

namespace {

// Checks three text helpers against tables of cases: one splits a value into address and name, one
// turns a day, year and month name into a day number, one cuts a value and drops its line end.
// Each table row is a struct that holds the inputs together with the expected result. A
// parameterized test fetches its row with GetParam, and the PrintTo overloads let gtest name the
// row when it fails. Two plain tests stand outside the tables, one for the callers' length limits
// and one for two-digit years, whose expected dates depend on today.
struct SplitCase {
    std::uint8_t mode;
    std::string value;
    std::string address;
    std::string name;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of SplitCase.
// The cast to int matters because a std::uint8_t would be streamed as a character.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << "mode " << int(c.mode) << " '" << c.value << "'";
}

class FindCISAdressSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FindCISAdressSplit, GivesAddressAndName) {
    const SplitCase& c = GetParam();
    // Both results start with old text, so a row that expects an empty string also proves that the
    // call overwrote what was there.
    std::string address = "old address", name = "old name";
    // Each length stands before the string it limits. 100 is longer than every value in the
    // tables, so no row here is cut.
    qv::FindCISAdress(c.mode, 100, address, 100, name, c.value);
    EXPECT_EQ(address, c.address) << "mode " << int(c.mode) << " '" << c.value << "'";
    EXPECT_EQ(name, c.name) << "mode " << int(c.mode) << " '" << c.value << "'";
}

// A user id is found in both modes, and a point in it comes back as a comma: "John Smith
// [70000.1234]" gives "70000,1234". Brackets, ">" and the byte B3 between name and id belong to
// neither result. The literal with \xB3 is written in two pieces because a hex escape would
// otherwise swallow the digits that follow it.
INSTANTIATE_TEST_SUITE_P(
    UserIds, FindCISAdressSplit,
    ::testing::Values(SplitCase{1, "John Smith 70000,1234", "70000,1234", "John Smith"},
                      SplitCase{2, "John Smith 70000,1234", "70000,1234", "John Smith"},
                      SplitCase{1, "John Smith 70000.1234", "70000,1234", "John Smith"},
                      SplitCase{1, "John Smith [70000,1234]", "70000,1234", "John Smith"},
                      SplitCase{2, "John Smith [70000.1234]", "70000,1234", "John Smith"},
                      SplitCase{1, "70000, 1234", "70000,1234", ""},
                      SplitCase{1, "70000,1234", "70000,1234", ""},
                      SplitCase{1, "John Smith > 70000,1234", "70000,1234", "John Smith"},
                      SplitCase{1,
                                "John Smith\xB3"
                                "70000,1234",
                                "70000,1234", "John Smith"},
                      SplitCase{1, "John Smith 70000,1234   ", "70000,1234", "John Smith"},
                      // A name that is nothing but marks stays as it was.
                      SplitCase{1, "> 70000,1234", "70000,1234", ">"},
                      // A closing bracket without an opening one costs the id no digit.
                      SplitCase{1, "John Smith 70000,1234]", "70000,1234", "John Smith"},
                      SplitCase{1, "70000,1234]", "70000,1234", ""}));

// With no user id the mode decides. Mode 1 leaves the address empty and keeps the whole value as
// the name, while mode 2 takes the last word as the address: "John Smith" gives "Smith" and
// "John", and a single word leaves no name.
INSTANTIATE_TEST_SUITE_P(
    NoUserId, FindCISAdressSplit,
    ::testing::Values(
        SplitCase{1, "Smith", "", "Smith"}, SplitCase{2, "Smith", "Smith", ""},
        SplitCase{1, "", "", ""}, SplitCase{2, "", "", ""},
        SplitCase{1, "John Smith", "", "John Smith"}, SplitCase{2, "John Smith", "Smith", "John"},
        SplitCase{2, "John Smith > jsmith", "jsmith", "John Smith"},
        SplitCase{2, "John Smith\xB3jsmith", "jsmith", "John Smith"},
        // Without a point the part after a colon is the address; with one, the fallback keeps
        // the whole word.
        SplitCase{2, "Jo INTERNET:jo@host", "jo@host", "Jo"},
        SplitCase{2, "John Smith INTERNET:john@host.com", "INTERNET:john@host.com", "John Smith"},
        SplitCase{1, "John Smith INTERNET:john@host.com", "", "John Smith INTERNET:john@host.com"},
        // Digits after a point that follow no number: the value stays as written.
        SplitCase{1, "Release ab.55", "", "Release ab.55"},
        SplitCase{2, "Release ab.55", "ab.55", "Release"},
        SplitCase{1, "John [70000,1234", "", "John [70000,1234"}));

// Behind the gateway word the number keeps its point, unlike the ids above, and "@compuserve.com"
// is dropped, yet "x@y" stays whole. "XCSINET:abc" is not the gateway, so the part after the colon
// is taken as for other words.
INSTANTIATE_TEST_SUITE_P(
    Gateway, FindCISAdressSplit,
    ::testing::Values(
        SplitCase{2, "John Smith CSINET:70000.1234@compuserve.com", "70000.1234", "John Smith"},
        SplitCase{2, "John Smith CSINET: 70000.1234@compuserve.com", "70000.1234", "John Smith"},
        SplitCase{2, "John CSINET 70000.1234@compuserve.com", "70000.1234", "John"},
        SplitCase{2, "CSINET:x@y", "x@y", ""}, SplitCase{2, "John CSINET", "", "John"},
        // Only mail knows the gateway, and only as a whole word.
        SplitCase{1, "John CSINET:70000.1234@cs.com", "", "John CSINET:70000.1234@cs.com"},
        SplitCase{2, "John XCSINET:abc", "abc", "John"}));

TEST(FindCISAdressLengths, ResultsAreCutToTheCallersLengths) {
    std::string address, name;
    // The split comes first and the cut after it: "70000,1234" is cut to 5 characters and "John
    // Smith" to 4.
    qv::FindCISAdress(1, 5, address, 4, name, "John Smith 70000,1234");
    EXPECT_EQ(address, "70000");
    EXPECT_EQ(name, "John");
    // A cut that ends in a blank leaves no blank.
    qv::FindCISAdress(1, 100, address, 5, name, "John Smith 70000,1234");
    EXPECT_EQ(name, "John");
}

struct DateCase {
    std::string month;
    int day;
    int year;
    qv::CivilDate date;  // year 0: no date
};

void PrintTo(const DateCase& c, std::ostream* os) {
    *os << "'" << c.month << "' " << c.day << " " << c.year;
}

class MonthDateOf : public ::testing::TestWithParam<DateCase> {};

TEST_P(MonthDateOf, GivesTheDayNumber) {
    const DateCase& c = GetParam();
    // The argument order is day, year, month name, which differs from the field order of DateCase.
    const std::int32_t d = qv::MonthDate(c.day, c.year, c.month);
    // A row without a date must give exactly 0. The return keeps that 0 from being converted to a
    // calendar date below.
    if (c.date.year == 0) {
        EXPECT_EQ(d, 0) << "'" << c.month << "'";
        return;
    }
    ASSERT_NE(d, 0) << "'" << c.month << "'";
    // Converting back and comparing field by field shows which part of a date is wrong, where two
    // day numbers would not.
    const qv::CivilDate got = qv::civilDate(d);
    EXPECT_EQ(got.year, c.date.year) << "'" << c.month << "'";
    EXPECT_EQ(got.month, c.date.month) << "'" << c.month << "'";
    EXPECT_EQ(got.day, c.date.day) << "'" << c.month << "'";
}

// German and English short names are both known, and trailing blanks are ignored. \xC4 and \xE4
// are the capital and small a-umlaut in Latin-1, so "M\xC4R" and "M\xE4r" match but the mixed
// "M\xC4r" does not.
INSTANTIATE_TEST_SUITE_P(
    Months, MonthDateOf,
    ::testing::Values(
        DateCase{"Dez", 24, 1998, {1998, 12, 24}}, DateCase{"DEC", 24, 1998, {1998, 12, 24}},
        DateCase{"Jan", 1, 1997, {1997, 1, 1}}, DateCase{"M\xC4R", 3, 1997, {1997, 3, 3}},
        DateCase{"M\xE4r", 3, 1997, {1997, 3, 3}}, DateCase{"Mar", 3, 1997, {1997, 3, 3}},
        DateCase{"MAI", 5, 1997, {1997, 5, 5}}, DateCase{"May", 5, 1997, {1997, 5, 5}},
        DateCase{"Okt", 10, 1997, {1997, 10, 10}}, DateCase{"Sep   ", 9, 1997, {1997, 9, 9}},
        // Otherwise exactly: no other case, no leading blank, no long names.
        DateCase{"jan", 1, 1997, {0, 0, 0}}, DateCase{" Jan", 1, 1997, {0, 0, 0}},
        DateCase{"JANUARY", 1, 1997, {0, 0, 0}}, DateCase{"M\xC4r", 3, 1997, {0, 0, 0}},
        // An unknown month is no date, not December of the year before.
        DateCase{"XYZ", 24, 1998, {0, 0, 0}}, DateCase{"", 0, 0, {0, 0, 0}}));

// The expected centuries follow from the window around today that the next test checks: 75 means
// 1975 and 30 means 2030 while the current year lies between 2011 and 2055. 100 is neither a
// two-digit nor an accepted full year.
INSTANTIATE_TEST_SUITE_P(
    TwoDigitYears, MonthDateOf,
    ::testing::Values(DateCase{"Jan", 2, 99, {1999, 1, 2}}, DateCase{"Jan", 2, 75, {1975, 1, 2}},
                      DateCase{"Jan", 2, 30, {2030, 1, 2}}, DateCase{"Jan", 2, 1, {2001, 1, 2}},
                      DateCase{"Jan", 2, 0, {2000, 1, 2}}, DateCase{"Jan", 2, 100, {0, 0, 0}},
                      DateCase{"Feb", 29, 2000, {2000, 2, 29}}));

// Two digits take the century of every date of the system: the hundred years around today.
TEST(MonthDateWindow, ATwoDigitYearLiesAtMostEightyYearsBackAndLessThanTwentyAhead) {
    // The years are computed from today so that the test holds in any year. In 2024, for example,
    // 43 gives 2043, 45 gives 1945 and 64 gives 1964. Note that makeDate takes the month first,
    // MonthDate the day.
    const int year = qv::dateYear(qv::today());
    EXPECT_EQ(qv::MonthDate(5, (year + 19) % 100, "Jan"), qv::makeDate(1, 5, year + 19));
    EXPECT_EQ(qv::MonthDate(5, (year + 21) % 100, "Jan"), qv::makeDate(1, 5, year - 79));
    EXPECT_EQ(qv::MonthDate(5, (year + 40) % 100, "Jan"), qv::makeDate(1, 5, year - 60));
}

struct ClipCase {
    std::uint8_t mode;
    std::string value;
    std::string result;
};

// Prints the length instead of the text, since the values hold line ends or run to 70 characters.
void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << "mode " << int(c.mode) << " value of " << c.value.size() << " characters";
}

class ClipEndOf : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipEndOf, CutsAndDropsTheLineEnd) {
    const ClipCase& c = GetParam();
    EXPECT_EQ(qv::ClipEnd(c.mode, c.value), c.result) << "mode " << int(c.mode);
}

// Only mode 2 drops a line end, and only one CR LF pair. Blanks go both behind the pair and before
// it. The cut to 60 comes before the search for the line end: 59 letters with CR LF are 61
// characters, the cut takes the LF, and the CR alone no longer counts as a line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClipEndOf,
    ::testing::Values(ClipCase{2, "70000,1234\r\n", "70000,1234"}, ClipCase{2, "\r\n", ""},
                      ClipCase{2, "\n", "\n"}, ClipCase{2, "ab\r\n\r\n", "ab\r\n"},
                      ClipCase{2, "70000,1234\r\n   ", "70000,1234"}, ClipCase{2, "ab \r\n", "ab"},
                      ClipCase{1, "ab\r\n", "ab\r\n"}, ClipCase{1, "ab  ", "ab"},
                      ClipCase{3, "ab\r\n", "ab\r\n"}, ClipCase{0, "", ""},
                      ClipCase{1, std::string(70, 'a'), std::string(60, 'a')},
                      // The line end lies beyond 60 characters: only the CR is left, and kept.
                      ClipCase{2, std::string(59, 'a') + "\r\n", std::string(59, 'a') + "\r"}));

}  // namespace
