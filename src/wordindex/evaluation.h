// The evaluation of a professional search: the expression of the search window (an AND list and
// an OR list of terms, each a word or NOT a word) turned into message ids through the word
// index alone, in blocks.
//
// Stages of GetMessages (one call):
//   1 prepare   a new evaluation (both postings positions blank): the marking words emptied,
//               PrepareAndList and PrepareOrList choose the driving word and the counts;
//   2 nothing   both lists done: "No Search", and the next call starts over;
//   3 full scan no word to start from (only NOT words): ScanAllMessages over MsgText, newest
//               first, 1000 hits at most per call;
//   4 blocks    CollectHits reads the postings of the driver (the rarest positive AND word, or
//               the OR list when its total count is smaller) up to the pause count, inside a
//               transaction on MasIdx; ApplyAndList and ApplyOrList drop the hits that fail the
//               other terms; "Search More?" between blocks;
//   5 phrase    for a phrase search, PhraseFilter keeps the hits that hold the phrase;
//   6 result    no hit left: "No Matches", and the next call starts over.
// The three positions of SearchState are the only state between calls: a call that stopped
// at a pause leaves a position there, and Next Block goes on right after the record it names.
// MasIdx and MsgText must be open.
#pragma once

#include <cstdint>

#include "wordindex/searchargs.h"

namespace qv {

// What the evaluation shows through the search window: its progress window and its buttons.
// Every part may do nothing (a test).
class EvaluationWindow {
public:
    virtual ~EvaluationWindow() = default;
    virtual void openProgress() {}
    virtual void showCount(std::int32_t /*hits*/) {}
    virtual void showPhraseMatching() {}
    virtual void closeProgress() {}
    virtual void setGetMsgsText(const char* /*text*/) {}
    virtual void setButtons() {}
};

// Everything the evaluation works on; all of it belongs to the search window and its caller.
struct Evaluation {
    SearchTermList& andList;
    SearchTermList& orList;
    SearchHitQueue& hits;
    SearchWordQueue& markWords;
    TypedWordQueue& typedWords;
    SearchState& state;
    std::int32_t kind;        // 1 forum or newsgroup, 2 mail
    std::int32_t pauseCount;  // hits per block
    EvaluationWindow* window = nullptr;
};

// The hits of a scan over all messages at most.
constexpr std::size_t kFullScanHits = 1000;

// Runs one evaluation call over `e` (see the stages above). Shows its messages itself.
void GetMessages(Evaluation& e);

}  // namespace qv
