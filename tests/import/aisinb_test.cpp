// AISINB: plain and whole-word search, the two word classes, clipping.
#include "core/aisinb.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct SearchCase {
    std::uint8_t flag;
    std::string text;
    std::string pattern;
    int position;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << "flag " << int(c.flag) << " text '" << c.text << "' pattern '" << c.pattern << "'";
}

class AisinbSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(AisinbSearch, FindsTheFirstCountingOccurrence) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(qv::AISINB(c.flag, c.text, c.pattern), c.position)
        << "flag " << int(c.flag) << " text '" << c.text << "' pattern '" << c.pattern << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AisinbSearch,
    ::testing::Values(
        // Plain search: the first occurrence, exact case, 0 when absent or empty.
        SearchCase{0, "one on", "on", 1}, SearchCase{0, "abc", "ABC", 0},
        SearchCase{0, "abc", "", 0}, SearchCase{0, "abc", "   ", 0}, SearchCase{0, "", "a", 0},
        SearchCase{0, "ab", "abc", 0},
        // Both are clipped: a trailing blank of the pattern is not looked for.
        SearchCase{0, "ab", "b  ", 2}, SearchCase{0, "a   ", " ", 0},
        // Whole words: the search goes on past rejected occurrences.
        SearchCase{1, "one on", "on", 5}, SearchCase{1, "onon on", "on", 6},
        SearchCase{1, "on", "on", 1}, SearchCase{1, "XABC ABCX", "ABC", 0},
        SearchCase{1, "ABC-D", "ABC", 1}, SearchCase{1, "x.ABC", "ABC", 3},
        // Every digit joins a text word, whichever it is.
        SearchCase{1, "ABC1", "ABC", 0}, SearchCase{1, "ABC2", "ABC", 0},
        SearchCase{1, "ABC0 ABC9", "ABC", 0}, SearchCase{1, "7ABC", "ABC", 0},
        // Codes 128-133 join a text word, 134 does not.
        SearchCase{1,
                   "\x80"
                   "ABC",
                   "ABC", 0},
        SearchCase{1, "ABC\x85", "ABC", 0},
        SearchCase{1,
                   "\x86"
                   "ABC",
                   "ABC", 2},
        // A number is joined by digits only.
        SearchCase{1, "a12b", "12", 2}, SearchCase{1, "3124", "12", 0},
        SearchCase{1, "3124 12", "12", 6}, SearchCase{1, "x1.5y", "1.5", 2},
        SearchCase{1, "21.5", "1.5", 0}, SearchCase{1, "A-12B", "-12", 2}));

TEST(AisinbSearchLong, PositionsBeyond32767StayPositive) {
    const std::string body = std::string(40000, 'x') + " word";
    EXPECT_EQ(qv::AISINB(1, body, "word"), 40002);
}

struct ClassCase {
    std::string pattern;
    qv::WordClass wordClass;
};

void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << "'" << c.pattern << "'";
}

class AisinbWordClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(AisinbWordClass, NumbersAreSignDigitsAndOnePoint) {
    EXPECT_EQ(qv::wordClassOf(GetParam().pattern), GetParam().wordClass)
        << "'" << GetParam().pattern << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AisinbWordClass,
    ::testing::Values(ClassCase{"12", qv::WordClass::Number},
                      ClassCase{"12  ", qv::WordClass::Number},
                      ClassCase{"-1.5", qv::WordClass::Number},
                      ClassCase{"+7", qv::WordClass::Number},
                      ClassCase{".5", qv::WordClass::Number},
                      ClassCase{"1.2.3", qv::WordClass::Text}, ClassCase{"+", qv::WordClass::Text},
                      ClassCase{".", qv::WordClass::Text}, ClassCase{"A1", qv::WordClass::Text},
                      ClassCase{" 12", qv::WordClass::Text}, ClassCase{"", qv::WordClass::Text}));

}  // namespace
