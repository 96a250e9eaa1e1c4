// The phrase filter (see phrasefilter.h).
#include "wordindex/phrasefilter.h"

#include <algorithm>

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

}  // namespace

void PhraseFilter(const TypedWordQueue& words, SearchHitQueue& hits, std::int32_t kind) {
    OP_CLOSE(kOpen, kMsgTextFile);
    if (kind == 2) OP_CLOSE(kOpen, kMailFile);
    std::erase_if(hits, [&](const SearchHit& h) { return !holdsPhrase(h.id, words, kind); });
    if (kind == 2) OP_CLOSE(kClose, kMailFile);
    OP_CLOSE(kClose, kMsgTextFile);
    if (hits.empty())
        showMessage("No documents contain the phrase. Sorry!", "Try again", Icon::Information);
}

}  // namespace qv
