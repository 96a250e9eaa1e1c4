// The evaluation of a professional search (see evaluation.h for its stages).
#include "wordindex/evaluation.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/readbatch.h"
#include "runtime/transaction.h"
#include "wordindex/phrasefilter.h"

namespace qv {

// Each byte becomes two upper-case hex digits, high half first: the bytes 0x0A 0xFF give "0AFF".
// The text is thus twice as long as the position, so a FixedString<256> field has room for 128
// bytes of it.
std::string PositionText(const std::string& position) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : position) text += kHex[c >> 4], text += kHex[c & 15];
    return text;
}

// Reverses PositionText: "0AFF" gives the bytes 0x0A and 0xFF. Only the digits 0-9 and upper-case
// A-F decode properly, which is all that PositionText writes; an unpaired last character is
// ignored.
std::string PositionOf(std::string_view text) {
    text = clip(text);
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    std::string position;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        position += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
    return position;
}

// The list is kept sorted by raw text and free of duplicates, and the binary search relies on that
// order. The same word may therefore be offered from several stages, or once per message checked,
// and is entered once.
void AddMarkWord(SearchWordQueue& words, const FixedString<40>& word) {
    const auto at = std::lower_bound(
        words.begin(), words.end(), word,
        [](const FixedString<40>& a, const FixedString<40>& b) { return a.raw() < b.raw(); });
    if (at == words.end() || !(*at == word)) words.insert(at, word);
}

namespace {

constexpr int kRefreshEvery = 50;

// Carries one evaluation call. Whatever must outlast the call lives in the Evaluation and its
// SearchState; the counter, the transaction flag and the cached postings start afresh with each
// Run.
class Run {
public:
    explicit Run(Evaluation& e) : e_(e), s_(e.state) {}
    void getMessages();

private:
    bool pairExists(std::uint32_t id, std::int32_t wordId);
    const std::vector<std::uint32_t>* postingsOf(std::uint32_t word);
    std::vector<const KeyList*> phraseLists();
    // A plain word needs its pair with the message in the index, a NOT word needs it absent.
    bool holds(const SearchTerm& t, std::uint32_t id) {
        return pairExists(id, t.wordId) != t.isNot();
    }
    void prepareAndList();
    void prepareOrList();
    bool collectHits();
    bool readPostings(std::int32_t wordId, FixedString<256>& position, bool onlyNew);
    void applyAndList();
    void applyOrList();
    void scanAllMessages();
    bool checkAndList(std::uint32_t id);
    bool checkOrList(std::uint32_t id);
    bool addHit(std::uint32_t id);
    void countHit(int delta);
    bool internalError(const char* text);
    void begin(int seconds);
    void end();
    void window(void (EvaluationWindow::*what)()) {
        if (e_.window != nullptr) (e_.window->*what)();
    }

    Evaluation& e_;
    SearchState& s_;
    // Starts again at 0 for a further block while e_.hits keeps the earlier blocks' hits, so the
    // two may differ.
    std::int32_t counter_ = 0;  // hits of this block
    // True only while a transaction opened by this Run is running, so that end() never commits one
    // that belongs to a caller.
    bool began_ = false;
    // The messages of each word read whole, where the store lists a word in one call (the
    // index does not change while the evaluation runs); a phrase's come with their positions,
    // for the phrase filter.
    std::map<std::uint32_t, KeyList> postings_;
    bool listed_ = true;  // false once the store cannot list
};

// The ids of the messages that hold the word, read from the store once and then served from
// postings_. Null means the store cannot list, and the caller has to walk or probe the index
// record by record. The pointer stays good while further words are added, since a std::map does
// not move its entries. Callers search the ids by halves and so rely on ascending order.
const std::vector<std::uint32_t>* Run::postingsOf(std::uint32_t word) {
    if (const auto it = postings_.find(word); it != postings_.end()) return &it->second.values;
    if (!listed_) return nullptr;
    KeyList list;
    MasIdx.clear();
    MAS.WORDID = word;
    if (!MasIdx.list(MAS.by_WordId, &list, s_.PhraseSearch != 0)) {
        // One refusal settles it for the rest of the call: later words go straight to the
        // record-by-record way.
        listed_ = false;
        return nullptr;
    }
    return &(postings_[word] = std::move(list)).values;
}

bool Run::pairExists(std::uint32_t id, std::int32_t wordId) {
    if (const auto* msgs = postingsOf(static_cast<std::uint32_t>(wordId)))
        return std::binary_search(msgs->begin(), msgs->end(), id);
    // Without a list the pair is looked up by its full key, so both fields must be set before the
    // get.
    MAS.SYSID = id;
    MAS.WORDID = static_cast<std::uint32_t>(wordId);
    return MasIdx.get(MAS.by_SysID);
}

// The lists with positions of the typed phrase's words in its order; empty when a word of it
// has none (a stop word) or the store keeps none, so that only the texts can tell.
std::vector<const KeyList*> Run::phraseLists() {
    std::vector<const KeyList*> lists;
    for (const TypedWord& w : e_.typedWords) {
        const auto t = std::find_if(e_.andList.begin(), e_.andList.end(), [&](const SearchTerm& a) {
            return !a.isNot() && a.word == w.word;
        });
        // One unusable word empties the whole result, because lists for only part of the phrase
        // could not decide its word order.
        if (w.stopWord != 0 || t == e_.andList.end() || t->wordId <= 0) return {};
        const auto word = static_cast<std::uint32_t>(t->wordId);
        if (postingsOf(word) == nullptr) return {};
        lists.push_back(&postings_.at(word));
    }
    return lists;
}

// Hits stay in ascending order; postings mostly come that way, so the end is tried first.
bool Run::addHit(std::uint32_t id) {
    SearchHitQueue& hits = e_.hits;
    if (hits.empty() || hits.back().id < id) {
        hits.push_back({id, ' '});
        return true;
    }
    // With hits 3, 7, 9 the id 7 is found and refused, while 8 goes in before 9. The false result
    // lets callers count a message once.
    const auto at = std::lower_bound(hits.begin(), hits.end(), id,
                                     [](const SearchHit& h, std::uint32_t v) { return h.id < v; });
    if (at != hits.end() && at->id == id) return false;
    hits.insert(at, {id, ' '});
    return true;
}

void Run::countHit(int delta) {
    counter_ += delta;
    if (e_.window != nullptr && counter_ % kRefreshEvery == 0) e_.window->showCount(counter_);
}

bool Run::internalError(const char* text) {
    // The transaction ends first, so that it is not held open while the message box waits for the
    // user.
    end();
    showMessage(text, "Internal Error", Icon::Error);
    return false;
}

// Within the evaluation's read batch the postings are read in one read transaction already; a
// transaction of its own would take the folder's write lock and commit over every file.
void Run::begin(int seconds) {
    // When logout fails, began_ stays false: the reading goes on without a transaction and end()
    // has nothing to commit. A second begin() before end() does nothing, which the loop over the
    // OR words uses.
    if (!began_ && !inTransaction() && !ReadBatch::active()) began_ = logout(seconds, {&MasIdx});
}

void Run::end() {
    if (began_) commit();
    began_ = false;
}

// Chooses the positive word with the fewest postings as driver. With counts 40, NOT 5 and 12 the
// driver is the third term, with count 12. If the list has only NOT words, index and count stay 0
// and it cannot drive.
void Run::prepareAndList() {
    s_.AndDriverDone = 0;
    s_.AndScanPosition = "";
    s_.AndListIdle = 1;
    s_.AndDriverIndex = 0;
    s_.AndDriverCount = 0;
    for (std::size_t i = 0; i < e_.andList.size(); ++i) {
        const SearchTerm& t = e_.andList[i];
        if (t.isNot()) continue;
        // Index 0 means that none is chosen yet, as the stored index counts from 1. On equal
        // counts the earlier term stays.
        if (s_.AndDriverIndex == 0 || t.count < s_.AndDriverCount) {
            s_.AndDriverIndex = static_cast<std::int32_t>(i + 1);
            s_.AndDriverCount = t.count;
        }
    }
    if (!e_.andList.empty()) s_.AndListIdle = 0;
}

void Run::prepareOrList() {
    s_.OrIndex = 1;
    s_.OrScanPosition = "";
    s_.OrListDone = 1;
    s_.OrCountSum = 0;
    for (const SearchTerm& t : e_.orList) {
        if (t.isNot()) {
            // A NOT term is met by messages outside its postings, so reading postings could not
            // find all matches. The sum 0 keeps the OR list from driving; its terms are then
            // tested message by message.
            s_.OrCountSum = 0;
            break;
        }
        s_.OrCountSum += t.count;
    }
    if (!e_.orList.empty()) s_.OrListDone = 0;
}

// Reads the postings of `wordId` after `position` (from its first when blank) into the hits.
// True when it paused with postings of the word left; `position` then names the last read.
bool Run::readPostings(std::int32_t wordId, FixedString<256>& position, bool onlyNew) {
    const auto word = static_cast<std::uint32_t>(wordId);
    if (const auto* msgs = postingsOf(word)) {
        auto at = msgs->begin();
        if (!position.blank()) {
            // reset and next read the posting named by the position again, which fills MAS.SYSID;
            // upper_bound then steps to the first id after it.
            if (!MasIdx.reset(MAS.by_WordId, PositionOf(position.raw())) || !MasIdx.next())
                return false;  // the place read last is gone: the word counts as done
            at = std::upper_bound(msgs->begin(), msgs->end(), MAS.SYSID.get());
        }
        for (; at != msgs->end(); ++at) {
            // With onlyNew a message already among the hits is not counted again; without it every
            // posting read counts towards the pause.
            if (addHit(*at) || !onlyNew) countHit(1);
            if (counter_ < e_.pauseCount) continue;
            // The place is the posting read last, as a walk by the word's key names it.
            MasIdx.clear();
            MAS.SYSID = *at;
            MAS.WORDID = word;
            if (!MasIdx.get(MAS.by_SysID)) return false;
            position = PositionText(MasIdx.position(MAS.by_WordId));
            // A pause that falls on the word's last posting is no pause: false makes the caller
            // blank the position and treat the word as done.
            return at + 1 != msgs->end();
        }
        return false;
    }
    if (!position.blank()) {
        if (!MasIdx.reset(MAS.by_WordId, PositionOf(position.raw())) || !MasIdx.next())
            return false;  // the place read last is gone: the word counts as done
    } else {
        MasIdx.clear();
        MAS.WORDID = word;
        if (!MasIdx.setFrom(MAS.by_WordId)) return false;
    }
    // The walk runs on into the next word's postings, so the word is compared after each read.
    while (MasIdx.next() && MAS.WORDID == word) {
        if (addHit(MAS.SYSID) || !onlyNew) countHit(1);
        if (counter_ < e_.pauseCount) continue;
        // The position must be taken before the look-ahead below, which moves on to another
        // record.
        position = PositionText(MasIdx.position(MAS.by_WordId));
        return MasIdx.next() && MAS.WORDID == word;
    }
    return false;
}

// Fills the hits with one block from the driver. The OR list drives when its sum is below the
// rarest AND word's count, or when there is no such word: 120 against 500 lets OR drive, 120
// against 80 or against 120 lets AND drive. True also covers a pause, which shows only in a scan
// position that is not blank; false means an internal error already reported.
bool Run::collectHits() {
    const bool orDrives =
        s_.OrCountSum != 0 && (s_.AndDriverCount == 0 || s_.AndDriverCount > s_.OrCountSum);
    if (!orDrives) {
        if (s_.AndListIdle == 1 || s_.AndDriverDone == 1) return true;
        if (s_.AndDriverIndex < 1 || s_.AndDriverIndex > static_cast<int>(e_.andList.size()))
            return internalError("Error Reading AndQ");
        const SearchTerm& t = e_.andList[static_cast<std::size_t>(s_.AndDriverIndex - 1)];
        AddMarkWord(e_.markWords, t.word);
        begin(0);
        const bool paused = readPostings(t.wordId, s_.AndScanPosition, false);
        end();
        if (paused) return true;
        s_.AndDriverDone = 1;
        s_.AndScanPosition = "";
        // A lone AND word is fully met by its own postings, so the list is marked idle and
        // applyAndList is skipped.
        if (e_.andList.size() == 1) s_.AndListIdle = 1;
        return true;
    }
    // With no AND driver, applyAndList skips no term and tests the hits against the whole AND
    // list.
    s_.AndDriverIndex = 0;
    if (s_.OrListDone == 1) return true;
    // OrIndex is part of the saved state, so a resumed search goes on with the word at which it
    // paused.
    for (; s_.OrIndex >= 1 && s_.OrIndex <= static_cast<int>(e_.orList.size()); ++s_.OrIndex) {
        const SearchTerm& t = e_.orList[static_cast<std::size_t>(s_.OrIndex - 1)];
        if (t.isNot()) return internalError("Logic Error - should not have NOTS on OR list here!");
        AddMarkWord(e_.markWords, t.word);
        begin(1);
        // A message may hold several of the OR words; onlyNew counts it once.
        if (readPostings(t.wordId, s_.OrScanPosition, true)) {
            end();
            return true;
        }
        // The next word has to start from its first posting, not from a place within this one.
        s_.OrScanPosition = "";
    }
    end();
    s_.OrScanPosition = "";
    // Every hit came from an OR word's postings, so marking the list done also spares the
    // applyOrList pass.
    s_.OrListDone = 1;
    return true;
}

void Run::applyAndList() {
    for (std::size_t k = 0; k < e_.andList.size(); ++k) {
        // The hits were read from the driver's own postings and meet it already.
        if (static_cast<std::int32_t>(k + 1) == s_.AndDriverIndex) continue;
        const SearchTerm& t = e_.andList[k];
        const std::size_t before = e_.hits.size();
        const bool isNot = t.isNot();
        if (const auto* msgs = postingsOf(static_cast<std::uint32_t>(t.wordId))) {
            // Both in ascending order: one walk through the two.
            auto at = msgs->begin();
            std::size_t kept = 0;
            for (const SearchHit& h : e_.hits) {
                while (at != msgs->end() && *at < h.id) ++at;
                // With hits 3, 5, 8 and postings 5, 8, 9 a plain word keeps 5 and 8, a NOT word
                // keeps 3. `kept` never runs ahead of the hit being read, so the list can be
                // closed up in place.
                if ((at != msgs->end() && *at == h.id) != isNot) e_.hits[kept++] = h;
            }
            e_.hits.resize(kept);
        } else {
            std::erase_if(e_.hits, [&](const SearchHit& h) { return !holds(t, h.id); });
        }
        counter_ -= static_cast<std::int32_t>(before - e_.hits.size());
        // Leaving here also keeps a word that left no hit out of the marking words.
        if (e_.hits.empty()) break;
        if (!t.isNot()) AddMarkWord(e_.markWords, t.word);
    }
    if (e_.window != nullptr) e_.window->showCount(counter_);
}

void Run::applyOrList() {
    const std::size_t before = e_.hits.size();
    std::erase_if(e_.hits, [&](const SearchHit& h) { return !checkOrList(h.id); });
    counter_ -= static_cast<std::int32_t>(before - e_.hits.size());
    if (e_.window != nullptr) e_.window->showCount(counter_);
}

bool Run::checkAndList(std::uint32_t id) {
    for (const SearchTerm& t : e_.andList) {
        if (!holds(t, id)) return false;
        if (!t.isNot()) AddMarkWord(e_.markWords, t.word);
    }
    return true;
}

// Does not stop at the first term met: each positive OR word found in the message has to reach the
// marking words.
bool Run::checkOrList(std::uint32_t id) {
    bool any = false;
    for (const SearchTerm& t : e_.orList) {
        if (!holds(t, id)) continue;
        any = true;
        if (!t.isNot()) AddMarkWord(e_.markWords, t.word);
    }
    return any;
}

void Run::scanAllMessages() {
    bool more = false;
    // reset and previous return to the message read last, and the loop's own previous then takes
    // the one before it. If that place cannot be found, the scan ends and the position is blanked.
    if (!s_.FullScanPosition.blank())
        more = MsgText.reset(TXT.IdKey, PositionOf(s_.FullScanPosition.raw())) &&
               MsgText.previous();  // the message read last
    else
        more = MsgText.set(TXT.IdKey);
    while (more && MsgText.previous()) {
        const std::uint32_t id = TXT.MSGNUMBER;
        if (s_.AndListIdle == 0 && !checkAndList(id)) continue;
        if (s_.OrListDone == 0 && !checkOrList(id)) continue;
        if (addHit(id)) countHit(1);
        // The place is kept so that the next call goes on below this message; getMessages empties
        // the hits first, so that call has the full limit again.
        if (e_.hits.size() >= kFullScanHits) {
            s_.FullScanPosition = PositionText(MsgText.position(TXT.IdKey));
            return;
        }
    }
    s_.FullScanPosition = "";
}

void Run::getMessages() {
    // The probes and the phrase filter's reads share one read transaction per folder.
    ReadBatch reads;
    const bool holding = !e_.hits.empty() || !e_.markWords.empty() || !e_.typedWords.empty();
    // Hits are worked out unless something is held, the search is not new and nothing is left to
    // resume; in that case the call goes straight to the result.
    if (!(holding && s_.NewSearch == 0 && !s_.resumable())) {
        // A new search must forget old places before they are tested below, or it would resume the
        // previous one.
        if (s_.NewSearch == 1) s_.blankPositions();
        e_.hits.clear();
        counter_ = 0;
        window(&EvaluationWindow::openProgress);
        // A resumed block skips the preparation: the driver, OrIndex and the marking words must
        // remain those of the block that paused.
        if (s_.OrScanPosition.blank() && s_.AndScanPosition.blank()) {
            e_.markWords.clear();
            prepareAndList();
            prepareOrList();
        }
        if (s_.OrListDone == 1 && s_.AndListIdle == 1) {
            showMessage("Nothing (More) to Search for!", "No Search", Icon::Information);
            window(&EvaluationWindow::closeProgress);
            s_.NewSearch = 1;
            s_.blankPositions();
            if (e_.window != nullptr) e_.window->setGetMsgsText("Search!");
            return;
        }
        // Neither list offers postings to start from, so the messages themselves are walked. This
        // way returns before the phrase filter and the "No Matches" message.
        if (s_.OrCountSum == 0 && s_.AndDriverCount == 0) {
            const bool go =
                !s_.FullScanPosition.blank() ||
                showMessage("The Search you have requested has too many matches.|The 1st " +
                                std::to_string(kFullScanHits) +
                                " will be found or try a more restrictive Search.|Would you like "
                                "to Continue or Cancel the Search?",
                            "Too Many Matches", Icon::Question, kButtonOk | kButtonCancel,
                            kButtonOk) == kButtonOk;
            if (go) scanAllMessages();
            s_.NewSearch = go ? 0 : 1;
            window(&EvaluationWindow::closeProgress);
            window(&EvaluationWindow::setButtons);
            return;
        }
        for (;;) {
            if (!collectHits()) {
                // Lists this window never builds: nothing is returned, and the next call
                // starts over.
                window(&EvaluationWindow::closeProgress);
                e_.hits.clear();
                s_.NewSearch = 1;
                s_.blankPositions();
                window(&EvaluationWindow::setButtons);
                return;
            }
            if (!e_.hits.empty() && s_.AndListIdle == 0) applyAndList();
            // While the OR list itself drives, it is either done or has paused with a position, so
            // this runs only for hits found through the AND driver.
            if (!e_.hits.empty() && s_.OrListDone == 0 && s_.OrScanPosition.blank()) applyOrList();
            // Both positions blank means that the driver was read to its end.
            if (s_.OrScanPosition.blank() && s_.AndScanPosition.blank()) break;
            const std::string found = e_.hits.empty() ? "No" : std::to_string(e_.hits.size());
            if (showMessage(found +
                                " search hits found!|But there are more records to search.|Would "
                                "you like to search more records now?",
                            "Search More?", Icon::Question, kButtonYes | kButtonCancel,
                            kButtonYes) != kButtonYes)
                break;
            // The next block gets the whole pause count again; the hits found so far stay and
            // grow.
            counter_ = 0;
        }
        // Runs once after the last block, over the hits of all blocks of this call, since it has
        // to look at word order and not just at which words occur.
        if (s_.PhraseSearch != 0 && !e_.hits.empty() && !e_.typedWords.empty()) {
            window(&EvaluationWindow::showPhraseMatching);
            PhraseFilter(e_.typedWords, e_.hits, e_.kind, phraseLists());
        }
        window(&EvaluationWindow::closeProgress);
    }
    s_.NewSearch = 0;
    if (e_.hits.empty()) {
        showMessage("No Messages Match your Search Criteria. Sorry!", "No Matches",
                    Icon::Information);
        // An empty result leaves nothing to go on from, so the next call is made to start over.
        s_.NewSearch = 1;
        s_.FullScanPosition = "";
    }
    window(&EvaluationWindow::setButtons);
}

}  // namespace

void GetMessages(Evaluation& e) {
    Run(e).getMessages();
}

}  // namespace qv
