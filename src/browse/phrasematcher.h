// The phrase matcher of the text panes: the places of a phrase search's phrase in a message
// text, by the same rule as the professional search's phrase filter (wordindex/phrase.h), so
// that every message the search kept shows its phrase marked.
#pragma once

#include <cstdint>
#include <string_view>

#include "wordindex/phrase.h"

namespace qv {

// Empties `queue`, then adds one hit per place where the words of `phrase` stand one after
// another in the first `length` characters of `text` (trailing blanks removed), from the first
// character of the phrase's first word to the last of its last. Nothing with an empty phrase.
void PARCESTRING(TextHitQueue& queue, std::int32_t length, std::string_view text,
                 const TypedWordQueue& phrase);

}  // namespace qv
