// FindHitPositions: every place of the Standard Search text in a message text.
#include "browse/findhits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/browseservices.h"

namespace {

using Hits = std::vector<std::pair<int, int>>;

// Both switches default to 0, so {} asks for a case-blind search that also hits inside words. In
// braces the case switch comes first: {0, 1} is whole word without regard to case.
struct Options {
    std::uint8_t matchCase = 0;
    std::uint8_t wholeWord = 0;
};

// Sets both search switches before the call, so no case inherits them from the one before. The
// pairs it returns count from 1 and include the last character: ABC in xabcx gives {2, 4}.
Hits scan(std::string_view search, std::string_view text, Options o) {
    qv::FindMatchCase = o.matchCase;
    qv::FindWholeWord = o.wholeWord;
    qv::FixedString<20> findString(search);  // as the find window keeps it
    // If the function appended without emptying, {7, 7} would stay as the first pair and fail the
    // caller's comparison.
    qv::TextHitQueue queue = {{7, 7}};       // emptied first
    const std::int32_t n = qv::FindHitPositions(queue, findString.raw(), text);
    Hits out;
    for (const qv::TextHit& h : queue) out.push_back({h.HitStart, h.HitEnd});
    EXPECT_EQ(n, static_cast<std::int32_t>(out.size()));
    return out;
}

class FindHits : public ::testing::Test {
protected:
    // The switches are globals and would otherwise carry the last case's setting into the next
    // test.
    void TearDown() override { qv::FindMatchCase = qv::FindWholeWord = 0; }
};

TEST_F(FindHits, TableOfCases) {
    const Options blind{0, 0}, exact{1, 0}, word{0, 1}, exactWord{1, 1};
    // The strings with \x80 and \xC4 are split before ABC because a hex escape takes in the hex
    // digits after it, and A, B and C are such digits. In "x-1.5y -1.50" the first -1.5 counts at
    // 2 to 5, as letters do not join a number; the second is dropped for the 0 behind it.
    struct Case {
        const char* name;
        const char* search;
        const char* text;
        Options options;
        Hits hits;
    } cases[] = {
        {"empty search text", "", "abc", blind, {}},
        {"blank search text", "   ", "a   b", blind, {}},
        {"one character, also at 1", "A", "abca", blind, {{1, 1}, {4, 4}}},
        {"longer than the text", "ABCDEF", "abc", blind, {}},
        {"trailing blanks are no part of a hit", "C", "abc   ", blind, {{3, 3}}},
        {"case-blind", "ABC", "xabcx", blind, {{2, 4}}},
        {"case-blind, upper and mixed text", "ABC", "ABC aBc", blind, {{1, 3}, {5, 7}}},
        {"matching case", "ABC", "xabcx", exact, {}},
        {"matching case, lower search", "abc", "ABC abc", exact, {{5, 7}}},
        {"overlapping", "AA", "AAAA", blind, {{1, 2}, {2, 3}, {3, 4}}},
        {"repeated words", "THE", "the cat the hat the", blind, {{1, 3}, {9, 11}, {17, 19}}},
        {"whole word alone", "ABC", "ABC DEF", word, {{1, 3}}},
        {"whole word inside a word", "ABC", "XABC ABCX", word, {}},
        {"whole word at both ends", "ABC", "abc, abc", word, {{1, 3}, {6, 8}}},
        {"whole word before a digit", "ABC", "ABC1 ABC2 ABC9 ABC0", word, {}},
        {"whole word after a digit", "ABC", "2ABC", word, {}},
        {"whole word, punctuation joins nothing", "ABC", "(abc)-abc_", word, {{2, 4}, {7, 9}}},
        {"whole word, codes 128-133 join",
         "ABC",
         "\x80"
         "ABC ABC\x85",
         word,
         {}},
        {"whole word, other 8-bit letters do not join",
         "ABC",
         "\xC4"
         "ABC",
         word,
         {{2, 4}}},
        {"number: letters do not join", "123", "A123B", word, {{2, 4}}},
        {"number: digits join", "123", "41234", word, {}},
        {"number with sign and point", "-1.5", "x-1.5y -1.50", word, {{2, 5}}},
        {"8-bit letters fold", "CAF\xC9", "caf\xE9 CAF\xC9", blind, {{1, 4}, {6, 9}}},
        {"8-bit letters with case", "CAF\xC9", "caf\xE9 CAF\xC9", exact, {{6, 9}}},
        {"whole word with case", "Abc", "Abc abc xAbc", exactWord, {{1, 3}}},
        {"hit in a subject line",
         "SPRING",
         "Subject: Spring\r\n\r\nspring",
         blind,
         {{10, 15}, {20, 25}}},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.search, c.text, c.options), c.hits) << c.name;
}

TEST_F(FindHits, ScansAFullBodyAndLeavesItAsItWas) {
    std::string body(64000, 'x');
    body.replace(0, 4, "spam");
    body.replace(31998, 4, "spam");  // across the middle
    body.replace(63996, 4, "spam");
    const std::string before = body;
    // replace counts from 0 and hits from 1, so the text put at 31998 is found at 31999 to 32002,
    // and the last hit ends on 64000, the length of the body.
    EXPECT_EQ(scan("SPAM", body, {}), Hits({{1, 4}, {31999, 32002}, {63997, 64000}}));
    EXPECT_EQ(body, before);
}

}  // namespace
