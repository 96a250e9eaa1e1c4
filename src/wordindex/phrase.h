// The phrase rule: where the words of a phrase stand one right after another in a text.
//
// One rule serves the phrase filter of the professional search (does a message hold the
// phrase?) and the phrase marking of the browses' text panes (where does it stand?), so that
// every message the search keeps shows its phrase marked. Words are cut by the word-cutting
// rule (WordCutter) and compared by SameWord. After a word breaks a partial match, matching
// starts again at the word after the broken match's first word: a phrase that stands in the
// text is always found, also right behind a false start ("A A B" holds "A B").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/bytestring.h"
#include "wordindex/wordchars.h"

namespace qv {

// One word of a typed phrase: upper case, 40 characters, with its stop-word mark (1 for a stop
// word; the phrase rule compares stop words like any other word).
struct TypedWord {
    FixedString<40> word;
    std::int16_t stopWord = 0;
};
using TypedWordQueue = std::vector<TypedWord>;

// Every place in `text` where the phrase's words stand in order, from the first character of
// its first word to the last of its last. Places never overlap: the search goes on behind the
// last word of each. Adds the places to `hits` in ascending order (when `hits` is given) and
// returns their number; without `hits` it stops at the first place. An empty phrase is never
// found. The caller removes trailing blanks where its rule says so.
std::size_t FindPhrase(std::string_view text, const TypedWordQueue& phrase, TextHitQueue* hits);

// Whether `text` holds the phrase.
bool PhraseInText(std::string_view text, const TypedWordQueue& phrase);

}  // namespace qv
