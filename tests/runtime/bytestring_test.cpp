// Fixed-width strings and the single-byte case table.
#include "runtime/bytestring.h"

#include <gtest/gtest.h>

namespace {

// Pins how fixed-width text behaves: assignment cuts or pads to the width, and comparison drops
// trailing blanks first, so "ab   " equals "ab". The second test checks folding to upper case, by
// single byte and over a whole string.
TEST(FixedString, AssignCutsPadsAndComparesClipped) {
    qv::FixedString<5> s("abcdefg");
    EXPECT_EQ(s.raw(), "abcde");
    s = "ab";
    EXPECT_EQ(s.raw(), "ab   ");
    EXPECT_EQ(s.str(), "ab");
    EXPECT_TRUE(s == "ab");
    EXPECT_TRUE(s == "ab  ");
    EXPECT_TRUE(s < "abc");
    EXPECT_TRUE(s > "a");
    EXPECT_TRUE(qv::FixedString<3>("").blank());
    char area[4];
    qv::StrRef r(area, 4);
    r = "xy";
    EXPECT_EQ(std::string(area, 4), "xy  ");
    // If the shorter side were padded with blanks instead, 0x01 would sort below 0x20 and the
    // result would be negative.
    EXPECT_EQ(qv::compareClipped("a \x01", "a "), 1);  // only trailing blanks are ignored
}

TEST(UpperTable, FoldsWindows1252Letters) {
    struct Case {
        unsigned char in, out;
    } cases[] = {{'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {0xE4, 0xC4},
                 {0xE9, 0xC9}, {0xFE, 0xDE}, {0xF7, 0xF7}, {0xFF, 0x9F}, {0x9A, 0x8A},
                 {0x9C, 0x8C}, {0x9E, 0x8E}, {0xDF, 0xDF}, {0xB5, 0xB5}, {0x00, 0x00}};
    for (const Case& c : cases) EXPECT_EQ(qv::upperByte(c.in), c.out) << int(c.in);
    EXPECT_EQ(qv::upper("M\xFCller & Co."), "M\xDCLLER & CO.");
}

}  // namespace
