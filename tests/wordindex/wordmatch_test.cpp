// The matchers of the word lookup, each against a table of words as the word-list file stores
// them (upper case, blank-padded to 40 characters).
#include "wordindex/wordmatch.h"

#include <gtest/gtest.h>

#include <string>

#include "wordindex/wordchars.h"

namespace qv {
namespace {

// Pads a word with blanks to the 40-character field width. A word of exactly 40 characters gets no
// padding; a longer one would make the unsigned subtraction wrap and the string constructor throw.
std::string field(const std::string& word) {
    return word + std::string(40 - word.size(), ' ');
}

// The code is a letter followed by as many digits as the word yields, neither cut nor filled to
// three: SMITHSON gives S5325. Neighbours with the same digit count once, so DT in SCHMIDT adds a
// single 3, but the first letter does not absorb the digit after it, hence BP gives B1. A digit or
// hyphen inside the word empties the code, while trailing blanks are ignored.
TEST(SoundexCode, ClassicWords) {
    const struct {
        const char* word;
        const char* code;
    } cases[] = {
        {"SMITH", "S53"},    {"SMYTHE", "S53"},  {"SMITHSON", "S5325"},
        {"SCHMIDT", "S253"}, {"BOB", "B1"},      {"BP", "B1"},
        {"AHA", "A"},        {"ROBERT", "R163"}, {"B3", ""},
        {"E-MAIL", ""},      {"", ""},           {"TEL  ", "T4"},
    };
    for (const auto& c : cases) EXPECT_EQ(SoundexCode(c.word), c.code) << c.word;
}

// Places count from 1, and 0 means no match. In JOHN SMITH the second word starts at 6, after four
// letters and a blank. The search code need only be a prefix: SMITHSON's S5325 begins with S53,
// whereas SM yields just S5 and fails.
TEST(SoundexMatch, WordsWhoseCodeBeginsWithTheSearchCode) {
    const struct {
        const char* code;
        const char* word;
        std::int32_t place;
    } cases[] = {
        {"S53", "SMITH", 1},  {"S53", "SMYTH", 1}, {"S53", "SMITHSON", 1},   {"S53", "SCHMIDT", 0},
        {"S53", "SMALL", 0},  {"S53", "SM", 0},    {"S53", "JOHN SMITH", 6}, {"S53", "smith", 1},
        {"A", "BOB ALAN", 5}, {"B1", "BOBBY", 1},  {"S53", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SoundexMatch(c.code, field(c.word), UpperCaseMap()), c.place)
            << c.code << " in " << c.word;
}

TEST(ApproxMatch, AtMostKDifferences) {
    const struct {
        const char* pattern;
        const char* word;
        int k;
        // Zero lets a match end anywhere; 32, the blank, must follow the match, which rejects
        // COLORFUL. The start stays free either way, so DISCOLOR matches at 4.
        unsigned char wordEnd;
        std::int32_t place;
    } cases[] = {
        {"COLOR", "COLOUR", 1, 0, 1},
        {"COLOR", "COLOR", 1, 0, 1},
        {"COLOR", "COLLAR", 1, 0, 0},
        {"COLOR", "COLLAR", 2, 0, 1},
        {"COLOR", "COLORFUL", 1, 0, 1},
        {"COLOR", "COLORFUL", 1, 32, 0},
        {"COLOR", "DISCOLOR", 1, 32, 4},
        {"COLOR", "DISCOLOR", 0, 0, 4},
        {"C", "C", 1, 0, 0},
        {"COLOR", "", 1, 0, 0},
        {"COLOR", "colour", 1, 0, 1},
        {"COLOR", "COL", 2, 0, 0},
    };
    // A one-letter pattern with k=1 must give 0, since one difference could otherwise remove the
    // whole pattern.
    for (const auto& c : cases)
        EXPECT_EQ(ApproxMatch(c.pattern, field(c.word), c.wordEnd, false, c.k, UpperCaseMap()),
                  c.place)
            << c.pattern << " in " << c.word << " k=" << c.k;
}

// The word differs from the pattern in all five letters once folding is off, far beyond k=1.
TEST(ApproxMatch, ExactCaseLeavesTheTextUnfolded) {
    EXPECT_EQ(ApproxMatch("COLOR", field("color"), 0, true, 1, UpperCaseMap()), 0);
}

// A hit that fails its check must not end the search: ANA first occurs in BANANA at 2, followed by
// N, and the accepted hit is the overlapping one at 4.
TEST(PatternFind, QuestionMarksAndChecks) {
    const struct {
        const char* pattern;
        const char* text;
        unsigned char check;
        std::int32_t place;
    } cases[] = {
        {"C?T", "CAT", kCheckAnywhere, 1},
        {"C?T", "COT", kCheckAnywhere, 1},
        {"C?T", "SCOTCH", kCheckAnywhere, 2},
        {"C?T", "CAT", kCheckAlone, 1},
        {"C?T", "SCOTCH", kCheckAlone, 0},
        {"C?T", "CUTE", kCheckAlone, 0},
        // The question mark stands under the mismatching character: the shift must not skip it.
        {"O?K", "BOOK", kCheckAnywhere, 2},
        {"A?C", "AAXC", kCheckAnywhere, 2},
        {"?AB", "XXAB", kCheckAnywhere, 2},
        {"B??K", "ABOOOK", kCheckAnywhere, 0},
        {"ING", "RING", kCheckEnds, 2},
        {"ING", "RINGS", kCheckEnds, 0},
        {"TEL", "HOTEL", kCheckAnywhere, 3},
        {"TEL", "TELEPHONE", kCheckAlone, 0},
        {"ABC", "", kCheckAnywhere, 0},
        {"ABCD", "ABC", kCheckAnywhere, 0},
        {"ANA", "BANANA", kCheckEnds, 4},
        {"NAN", "BANANA", kCheckAnywhere, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PatternFind(c.pattern, field(c.text), c.check), c.place)
            << c.pattern << " in " << c.text << " check " << int(c.check);
}

// The tab bounds a word on either side, and the unpadded text shows that the end of the string
// also closes one.
TEST(PatternFind, WordEndsAtAControlCharacter) {
    EXPECT_EQ(PatternFind("CAT", std::string("CAT\tDOG"), kCheckAlone), 1);
    EXPECT_EQ(PatternFind("DOG", std::string("CAT\tDOG"), kCheckAlone), 5);
}

// The flag is true only for a piece with no asterisk before it. Repeated asterisks add no empty
// pieces, and a word without any asterisk yields no pieces at all.
TEST(CutPattern, PiecesBetweenAsterisks) {
    const struct {
        const char* word;
        std::vector<std::pair<std::string, bool>> pieces;
    } cases[] = {
        {"IND*NG", {{"IND", true}, {"NG", false}}},
        {"*ING", {{"ING", false}}},
        {"ING*", {{"ING", true}}},
        {"A**B*", {{"A", true}, {"B", false}}},
        {"***", {}},
        {"WORD", {}},
    };
    for (const auto& c : cases) {
        const std::vector<PatternPiece> pieces = CutPattern(c.word);
        // Must be an ASSERT, because the loop below indexes the expected pieces by the actual
        // count.
        ASSERT_EQ(pieces.size(), c.pieces.size()) << c.word;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].text, c.pieces[i].first) << c.word;
            EXPECT_EQ(pieces[i].anchored, c.pieces[i].second) << c.word;
        }
    }
    // Sixty pieces have to exceed or equal the limit for this check to hold, so raising
    // kMaxPatternPieces above 60 needs a longer input.
    std::string many;
    for (int i = 0; i < 60; ++i) many += "X*";
    EXPECT_EQ(CutPattern(many).size(), kMaxPatternPieces);
}

// Each piece is sought after the previous one, and an anchored piece must begin the field, so
// IND*NG fails on FINDING. A trailing asterisk leaves no mark on an unanchored piece: *ING* cuts
// to the same piece as *ING, and whole-word mode refuses RINGS for both.
TEST(MatchAnyPattern, PiecesInOrder) {
    const struct {
        const char* pattern;
        const char* word;
        bool wholeWord;
        bool matches;
    } cases[] = {
        {"IND*NG", "INDEXING", false, true}, {"IND*NG", "INDWELLING", false, true},
        {"IND*NG", "FINDING", false, false}, {"IND*NG", "INDIGNATION", false, false},
        {"*ING", "RUNNING", true, true},     {"*ING", "RINGS", true, false},
        {"*ING", "RINGS", false, true},      {"ING*", "INGOT", true, true},
        {"ING*", "INGOT", false, true},      {"ING*", "RING", false, false},
        {"*ING*", "RINGS", true, false},     {"*ING*", "RUNNING", true, true},
        {"C*T", "CAT", false, true},         {"C*T", "TACT", false, false},
        {"*?OK", "BOOKS", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchAnyPattern(CutPattern(c.pattern), field(c.word), c.wholeWord), c.matches)
            << c.pattern << " against " << c.word << (c.wholeWord ? " whole word" : "");
}

// The padding must never count as text: a question mark may not match a blank, nor may k=5 excuse
// both letters of AB.
TEST(Matchers, ABlankFieldMatchesNothing) {
    const std::string blank = field("");
    EXPECT_EQ(SoundexMatch("B1", blank, UpperCaseMap()), 0);
    EXPECT_EQ(ApproxMatch("AB", blank, 0, false, 5, UpperCaseMap()), 0);
    EXPECT_EQ(PatternFind("?", blank, kCheckAnywhere), 0);
    EXPECT_FALSE(MatchAnyPattern(CutPattern("*A*"), blank, false));
}

}  // namespace
}  // namespace qv
