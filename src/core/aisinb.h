// AISINB: the shared substring search with a whole-word option.
//
// The find windows test subjects and bodies with it, the readers look for marker words in
// header lines. Whole-word matching uses two classes of word characters: for a pattern that
// is a number only the digits continue a word, so 12 is found in a12b; for any other pattern
// the letters, the digits and the codes 128-133 do, so ABC is found in ABC-D but in neither
// XABC nor ABC2.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

enum class WordClass { Text, Number };

// The class a whole-word search uses for `pattern` (clipped): Number when it reads as a number
// (an optional sign, digits and at most one decimal point), Text otherwise.
WordClass wordClassOf(std::string_view pattern);

// Whether `c` continues a word of the given class.
bool isWordChar(WordClass wordClass, unsigned char c);

// The 1-based position of the first occurrence of `pattern` in `text`, both clipped of
// trailing blanks, compared exactly; 0 when there is none or the pattern is empty. With
// `flag` non-zero an occurrence counts only when the characters right before and after it,
// where there are any, are not word characters of the pattern's class; the search then goes
// on past a rejected one. The result is an int, not the original SHORT, so that positions in
// a 64,000-byte body stay positive.
int AISINB(std::uint8_t flag, std::string_view text, std::string_view pattern);

}  // namespace qv
