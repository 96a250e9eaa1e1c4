// The Standard Search's text scan: every place in one message text where the search text
// stands, for the text pane to mark and step through once a find window has reported a hit.
//
// It follows the find windows' rules (FindMatchCase, FindWholeWord): case-blind matching
// compares an upper-cased copy of the text with a search text the find window keeps in upper
// case, and the whole-word test takes the word characters of the substring search (AISINB), so
// the pane marks exactly what the find window found.
#pragma once

#include <cstdint>
#include <string_view>

#include "wordindex/wordchars.h"

namespace qv {

// Empties `queue`, then adds every occurrence of `searchText` (trailing blanks removed; the
// browses pass FindString, 20 characters) in `text` (trailing blanks removed), in ascending
// order, overlapping occurrences each: AA in AAA gives (1, 2) and (2, 3). With FindMatchCase 0
// the text is compared upper-cased, and the search text must be in upper case already. With
// FindWholeWord set an occurrence counts only when neither the character before it nor the
// one after it is a word character of the search text's class (isWordChar). Returns the number
// of hits. The text is not changed.
std::int32_t FindHitPositions(TextHitQueue& queue, std::string_view searchText,
                              std::string_view text);

}  // namespace qv
