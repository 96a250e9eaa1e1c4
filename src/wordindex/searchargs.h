// What a browse keeps for the professional search between calls, and BUILDSEARCH's window, its
// evaluation and its phrase filter work on: the hits, the words to mark, the two lists of the
// expression, the found words and the search state with its resume positions.
//
// The original's queues become vectors, in the orders stated beside them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bytestring.h"
#include "wordindex/phrase.h"
#include "wordindex/wordchars.h"

namespace qv {

// One message found; the mark is always blank.
struct SearchHit {
    std::uint32_t id = 0;
    char mark = ' ';
};
using SearchHitQueue = std::vector<SearchHit>;  // ascending ids, each at most once

// An entry of the OR and AND lists (52 bytes in the original).
struct SearchTerm {
    FixedString<3> notMark;  // "NOT" or blank
    FixedString<40> word;
    std::int32_t count = 0;   // WOR.WORDCOUNT
    std::int32_t wordId = 0;  // WOR.WORDID
    std::uint8_t marked = 0;
    bool isNot() const { return notMark == "NOT"; }
};
using SearchTermList = std::vector<SearchTerm>;  // word order, each word at most once

// An entry of the STEP 1 list.
struct FoundWord {
    std::int32_t count = 0;  // the messages that hold the word
    FixedString<40> word;
    std::int32_t wordId = 0;
    std::uint8_t marked = 0;
};
using FoundWordList = std::vector<FoundWord>;  // word order

// The state of a resumable evaluation (1062 bytes in the original, in this order).
struct SearchState {
    std::int16_t NewSearch = 1;  // 1: nothing to continue
    FixedString<6> spare;
    FixedString<256> FullScanPosition;  // of the scan over all messages; blank: none
    std::int32_t AndDriverDone = 0;
    FixedString<256> OrScanPosition;   // of the OR words' postings
    FixedString<256> AndScanPosition;  // of the driving AND word's postings
    std::int32_t AndListIdle = 0;
    std::int32_t AndDriverIndex = 0;  // 1-based; 0 when the OR list drives
    std::int32_t AndDriverCount = 0;
    std::int32_t OrListDone = 0;
    std::int32_t OrCountSum = 0;
    std::int32_t OrIndex = 0;  // 1-based
    std::int16_t PhraseSearch = 0;
    FixedString<256> PhraseText;

    // Whether a scan stopped with a place to go on from.
    bool resumable() const {
        return !FullScanPosition.blank() || !OrScanPosition.blank() || !AndScanPosition.blank();
    }
    void blankPositions() {
        FullScanPosition = "";
        OrScanPosition = "";
        AndScanPosition = "";
    }
};

// A driver's record position in a form that survives a blank-padded field: hexadecimal.
std::string PositionText(const std::string& position);
std::string PositionOf(std::string_view text);

// Adds `word` to `words` unless it is there, keeping word order.
void AddMarkWord(SearchWordQueue& words, const FixedString<40>& word);

}  // namespace qv
