// The phrase filter (see phrasefilter.h).
#include "wordindex/phrasefilter.h"

#include <algorithm>
#include <vector>

#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"

namespace qv {

namespace {

constexpr int kMsgTextFile = 4;
constexpr int kMailFile = 13;

// Whether the hit's subject or body holds the phrase; false also when its text is missing.
bool holdsPhrase(std::uint32_t id, const TypedWordQueue& words, std::int32_t kind) {
    MsgText.clear();
    TXT.MSGNUMBER = id;
    if (!MsgText.get(TXT.IdKey)) return false;
    if (kind == 1 || kind == 3) {
        MsgNmbr.clear();
        MSG.MSGNUMBER = id;
        if (!MsgNmbr.get(MSG.IdKey)) return true;  // nothing to test it by: it stays
        Threads.clear();
        THR.THREADNUMBER = MSG.THREADNUMBER;
        if (Threads.get(THR.ThreadKey) && PhraseInText(THR.HEADING.view(), words)) return true;
    } else if (kind == 2) {
        Mail.clear();
        MAI.MAILID = id;
        if (Mail.get(MAI.IdKey) && PhraseInText(MAI.SUBJECT.view(), words)) return true;
    } else {
        return false;
    }
    return PhraseInText(clip(TXT.MsgText), words);
}

enum Verdict : char { kDrop, kKeep, kReadText };

// What the stored word positions tell of each hit: whether the words stand in a row (each word
// of the phrase at the position after the one before), or nothing when a word's positions in
// that message were not stored (an index written before they were kept).
std::vector<char> fromPositions(const std::vector<const KeyList*>& lists,
                                const SearchHitQueue& hits) {
    std::vector<char> verdict(hits.size(), kReadText);
    struct Word {
        const KeyList* list;
        std::size_t at = 0;  // where the walk through its messages stands
        const std::uint32_t *first = nullptr, *last = nullptr;
    };
    std::vector<Word> phrase;
    for (const KeyList* list : lists) phrase.push_back({list});
    for (std::size_t h = 0; h < hits.size(); ++h) {
        const std::uint32_t msg = hits[h].id;
        bool unknown = false;
        for (Word& w : phrase) {
            const std::vector<std::uint32_t>& v = w.list->values;
            const auto from = v.begin() + static_cast<std::ptrdiff_t>(std::min(w.at, v.size()));
            w.at = static_cast<std::size_t>(std::lower_bound(from, v.end(), msg) - v.begin());
            if (w.at == v.size() || v[w.at] != msg || w.list->start.size() != v.size() + 1) {
                unknown = true;  // not the index's hit: its texts tell
                break;
            }
            w.first = w.list->at.data() + w.list->start[w.at];
            w.last = w.list->at.data() + w.list->start[w.at + 1];
            if (w.first == w.last) unknown = true;
        }
        if (unknown) continue;
        bool held = false;
        for (const std::uint32_t* p = phrase[0].first; p != phrase[0].last && !held; ++p) {
            held = true;
            for (std::size_t k = 1; k < phrase.size() && held; ++k)
                held = std::binary_search(phrase[k].first, phrase[k].last,
                                          *p + static_cast<std::uint32_t>(k));
        }
        verdict[h] = held ? kKeep : kDrop;
    }
    return verdict;
}

}  // namespace

void PhraseFilter(const TypedWordQueue& words, SearchHitQueue& hits, std::int32_t kind,
                  const std::vector<const KeyList*>& lists) {
    std::vector<char> verdict(hits.size(), kReadText);
    if (!lists.empty() && lists.size() == words.size() && kind >= 1 && kind <= 3)
        verdict = fromPositions(lists, hits);
    if (std::find(verdict.begin(), verdict.end(), kReadText) != verdict.end()) {
        OP_CLOSE(kOpen, kMsgTextFile);
        if (kind == 2) OP_CLOSE(kOpen, kMailFile);
        for (std::size_t h = 0; h < hits.size(); ++h)
            if (verdict[h] == kReadText)
                verdict[h] = holdsPhrase(hits[h].id, words, kind) ? kKeep : kDrop;
        if (kind == 2) OP_CLOSE(kClose, kMailFile);
        OP_CLOSE(kClose, kMsgTextFile);
    }
    std::size_t kept = 0;
    for (std::size_t h = 0; h < hits.size(); ++h)
        if (verdict[h] == kKeep) hits[kept++] = hits[h];
    hits.resize(kept);
    if (hits.empty())
        showMessage("No documents contain the phrase. Sorry!", "Try again", Icon::Information);
}

}  // namespace qv
