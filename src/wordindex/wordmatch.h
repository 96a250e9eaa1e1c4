// The matchers of the word lookup: each tests one field of the word-list file (the indexed word,
// upper case, blank-padded to 40 characters) against what the user typed.
//
//   SoundexCode / SoundexMatch  sound-alike: a word of the field whose sound code begins with
//                               the whole search code;
//   ApproxMatch                 the search word with at most k letters changed, missing or
//                               added, starting anywhere (Sellers' column of differences);
//   PatternFind                 the search word with "?" for any one character;
//   MatchAnyPattern             a search word cut into pieces at "*", found in order.
//
// Every matcher trims the trailing blanks of its text first and returns the 1-based place of the
// match in the text, 0 for none; a text of blanks, or shorter than the pattern, gives 0.
// Patterns come upper case and are never folded; SoundexMatch and ApproxMatch fold the text
// through UpperCaseMap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using CaseMap = std::array<unsigned char, 256>;

// The sound code of an upper-case word: its first character, then the digit of each later
// letter that is not 0 and differs from the last digit appended. Not cut, not padded: BOB gives
// B1, SMITH S53, AHA A. Empty when a character after the first is not a capital A-Z.
std::string SoundexCode(std::string_view word);

// The first word of `text` that begins with the code's letter and whose sound code begins with
// the whole of `code`: its place, else 0.
std::int32_t SoundexMatch(std::string_view code, std::string_view text, const CaseMap& map);

// The longest pattern ApproxMatch takes: its columns have 257 entries.
constexpr std::size_t kMaxApproxPattern = 256;

// Where `pattern` (2 to 256 characters) occurs in `text` with at most `k` differences: the start
// of the first occurrence found, else 0. `wordEnd` non-zero: the occurrence must end the text
// or be followed by a character below that code (32 with Whole Word: the word's end).
// `exactCase` false folds the text through `map`.
std::int32_t ApproxMatch(std::string_view pattern, std::string_view text, unsigned char wordEnd,
                         bool exactCase, int k, const CaseMap& map);

// The checks of PatternFind.
constexpr unsigned char kCheckAnywhere = 0;
constexpr unsigned char kCheckEnds = 1;    // the occurrence ends the text (or a word in it)
constexpr unsigned char kCheckAlone = 32;  // it stands alone: a word start and a word end

// The first occurrence of `pattern` in `text`, "?" in the pattern standing for any one
// character, compared exactly; `check` as above. A character below the blank counts as a word's
// end, as the end of the text does.
std::int32_t PatternFind(std::string_view pattern, std::string_view text, unsigned char check);

// One piece of a search word cut at "*".
struct PatternPiece {
    std::string text;
    bool anchored = false;  // it began at the search word's first character
};
constexpr std::size_t kMaxPatternPieces = 50;

// Cuts a search word at every "*": empty pieces are dropped, at most 50 kept. A word without an
// asterisk, or of asterisks only, gives no pieces (it is tested whole by PatternFind).
std::vector<PatternPiece> CutPattern(std::string_view searchWord);

// Whether the pieces stand in `field` in order: an anchored piece right where the last one
// ended (the field's start for the first), with `wholeWord` the last piece at the word's end,
// every other piece anywhere after the one before it.
bool MatchAnyPattern(const std::vector<PatternPiece>& pieces, std::string_view field,
                     bool wholeWord);

}  // namespace qv
