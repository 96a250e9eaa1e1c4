// The word indexer INDEXFILE1 and its progress window (see indexer.h; the cleanup steps are in
// indexcleanup.cpp).
#include "wordindex/indexer.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/readbatch.h"
#include "runtime/windows.h"
#include "wordindex/indexedtext.h"
#include "wordindex/wordchars.h"

namespace qv {
namespace {

constexpr std::size_t kFlushPairs = 50000;  // a flush is forced at this many queued pairs
constexpr std::int64_t kLastMessages = 50;  // ... except within the last messages
constexpr std::uint32_t kAutoStopMessages = 10000;
constexpr std::size_t kPairWrite = 2000, kWordWrite = 1000;
constexpr int kRefreshMessages = 50;
// The steps of one timer event: as many as fit in this many milliseconds, so that the window
// stays responsive and a run is not paced by the event loop.
constexpr qint64 kSliceMs = 40;
constexpr std::size_t kStoredWord = 40;

constexpr const char* kStatusPreparing = "Preparing for Word Indexing";
constexpr const char* kStatusIndexing = "Indexing messages";
constexpr const char* kStatusFlushing = "Flushing Buffers/Building Indexes";
constexpr const char* kStatusStopList = "Moving Word to Stop List...";
constexpr const char* kStatusFinished = "Indexing finished!";

bool unattended() {
    return Mem.DoTask == 2;
}

void tell(const std::string& text, const std::string& caption) {
    if (!unattended()) showMessage(text, caption, Icon::Warning);
}

void upperInto(std::string& out, std::string_view word) {
    out.assign(word);
    for (char& c : out) c = static_cast<char>(UpperCaseMap()[static_cast<unsigned char>(c)]);
}

// Header files of the database type.
void reopenHeaders(std::uint8_t type) {
    if (type == 2) {
        OP_CLOSE(kCloseNow, 13);
        OP_CLOSE(kOpenExclusive, 13);
    } else {
        OP_CLOSE(kCloseNow, 3, 7);
        OP_CLOSE(kOpenExclusive, 3, 7);
    }
}

}  // namespace

std::uint32_t StoredPosition(std::int64_t record) {
    if (record <= 0 || record >= 0xFFFFFFFFLL) return kNoPosition;
    const auto r = static_cast<std::uint32_t>(record);
    return r >= kNoPosition ? r + 1 : r;
}

std::int64_t RecordOfPosition(std::uint32_t stored) {
    if (stored == 0 || stored == kNoPosition) return 0;
    return stored > kNoPosition ? std::int64_t{stored} - 1 : std::int64_t{stored};
}

std::string RecordPositionString(std::int64_t record) {
    std::string s(8, '\0');
    for (int i = 7; i >= 0; --i, record >>= 8)
        s[static_cast<std::size_t>(i)] = static_cast<char>(record & 0xFF);
    return s;
}

WordIndexer::WordIndexer(IndexArgs args) : args_(args), mode_(args.mode) {}

void WordIndexer::changed() {
    if (onChange) onChange();
}

void WordIndexer::setStatus(const std::string& text) {
    display_.status = text;
    changed();
}

bool WordIndexer::start() {
    std::string text;
    std::uint8_t numbers = 0, stop = 0, footer = 0;
    std::int32_t number = 0;
    const int stopItem = args_.type == 1 ? 53 : args_.type == 2 ? 55 : 54;
    const int footerItem = args_.type == 1 ? 51 : 52;
    bool ok = WSVars(3, 49, text, numbers, number) && WSVars(3, stopItem, text, stop, number);
    if (ok && args_.type != 2) ok = WSVars(3, footerItem, text, footer, number);
    if (!ok) {
        showMessage("Unable to read configuration file.|Indexing Skipped", "Index Problem");
        return false;
    }
    indexNumbers_ = numbers != 0;
    autoStop_ = stop != 0;
    footers_ = args_.type == 2 || footer != 0;
    StartWordHash[kCircumflex] = 1;
    return true;
}

bool WordIndexer::opened() {
    const std::int32_t speed = std::clamp(args_.speed, 1, 7);
    pairBatch_ = speed * 1000;
    wordBatch_ = speed * 250;
    if (!unattended() && mode_ == 1 && args_.count.get() != 0) {
        OP_CLOSE(kOpen, 28, 29);
        if (WordList.records() > 0 || MasIdx.records() > 0) {
            const unsigned answer = showMessage(
                "This will DELETE the current Wordlist & Master Index.|All messages in the file "
                "will be indexed.|Are you SURE you want to continue?",
                "Warning", Icon::Question, kButtonYes | kButtonNo, kButtonNo);
            if (answer != kButtonYes) {
                OP_CLOSE(kClose, 28, 29);
                declined_ = true;
                return false;
            }
        }
        OP_CLOSE(kClose, 28, 29);
    }
    OP_CLOSE(kOpen, 33);
    const bool marks = PUR.file.records() > 0;
    OP_CLOSE(kClose, 33);
    step_ = marks ? 1 : 8;
    if (!marks && mode_ == 1) OP_CLOSE(kRemove, 28, 29, 33);
    OP_CLOSE(kCloseNow, 4, 29, 28, 30, 33);
    OP_CLOSE(kOpenExclusive, 4, 29, 28, 30, 33);
    MasIdx.stream();
    WordList.stream();
    return true;
}

void WordIndexer::writeBuffers(DataFile& file) {
    file.flush();
    file.stream();
}

// Every read of the index file first looks whether another instance committed to it, which
// outside a transaction is a transaction of its own (locks, journal checks). In stream mode its
// reads and appends do not open the read batch's transaction (readbatch.h): one read outside
// stream mode does, and the reads and appends of the rest of the event share it.
void WordIndexer::openIndexReads() {
    MasIdx.flush();
    MasIdx.records();
    MasIdx.stream();
}

void WordIndexer::prepare() {
    display_.headingShown = false;
    display_.countersShown = true;
    setStatus(kStatusPreparing);
    reopenHeaders(args_.type);
    stopWords_.clear();
    stored_.clear();
    if (STO.file.set(STO.BY_THEWORD))
        while (STO.file.next()) stopWords_.insert(std::string(STO.THEWORD.view()));
    const std::int64_t records = MsgText.records();
    if (mode_ == 1) {
        resume_ = kNoPosition;
        storeCount_ = messageCount_ = 0;
        args_.resume = kNoPosition;
        args_.count = 0u;
    } else {
        messageCount_ = storeCount_ = args_.count.get();
        resume_ = args_.resume.get();
    }
    const std::int64_t from = RecordOfPosition(resume_);
    firstPending_ = atEnd_ = false;
    if (mode_ == 1 || from == 0) {
        MsgText.set(-1);
        display_.total = records;
    } else {
        MsgText.reset(-1, RecordPositionString(from));
        // The record at the position is indexed already; when it has gone, the one read in its
        // place is a later message that is not.
        if (!MsgText.next())
            atEnd_ = true;
        else
            firstPending_ = MsgText.pointer() != from;
        display_.total = std::max<std::int64_t>(0, records - args_.count.get());
    }
    highestId_ = 0;
    wordListFlag_ = WordList.records() > 0;
    if (wordListFlag_ && WordList.set(WOR.by_WordId) && WordList.previous())
        highestId_ = WOR.WORDID;
    args_.needsUpdate = 1;
    phase_ = 0;
    display_.count = 0;
    setStatus(kStatusIndexing);
    step_ = 9;
}

bool WordIndexer::nextMessage() {
    if (firstPending_) {
        firstPending_ = false;
        return true;
    }
    if (atEnd_) return false;
    if (!MsgText.next()) {
        atEnd_ = true;
        return false;
    }
    return true;
}

bool WordIndexer::autoStopFires(std::int32_t count) const {
    return autoStop_ && messageCount_ > kAutoStopMessages &&
           count > static_cast<std::int32_t>(messageCount_ / 4);
}

void WordIndexer::moveToStopList(const std::string& word, std::int32_t id, std::int32_t count) {
    setStatus(kStatusStopList);
    STO.file.clear();
    STO.THEWORD = word;
    STO.file.add();  // an error here is not reported
    stopWords_.insert(word);
    deleteQueue_.insert(id);
    sum_ += count;
}

// The word accounting of one text; false when a word-list read failed and indexing stops.
bool WordIndexer::indexText(std::string_view text, std::uint32_t number) {
    WordCutter cut(text);
    while (cut.next()) {
        const std::uint32_t at = ordinal_++;
        const std::string_view raw = cut.word();
        if (!IsIndexWord(raw, indexNumbers_)) continue;
        std::string& w = upper_;
        upperInto(w, raw.substr(0, kStoredWord));
        // A cached word is no stop word unless it became one since: one look-up for most words.
        auto* it = cache_.find(w);
        bool counted = true;
        if (it != nullptr) {
            if (it->second.stopped) continue;
            if (autoStopFires(it->second.count)) {
                moveToStopList(w, it->second.id, it->second.count);
                it->second.stopped = true;
                continue;
            }
        } else if (stopWords_.count(w)) {
            continue;
        } else if (wordListFlag_) {
            // What WordList holds of the words already looked up in this run: the indexer
            // holds it exclusively, so after a flush a word need not be read again.
            auto* known = stored_.find(w);
            if (known == nullptr) {
                WOR.THEWORD = w;
                if (WordList.get(WOR.by_theWord)) {
                    known = stored_.add(w, StoredWord{WOR.WORDID, WOR.WORDCOUNT, WordList.pointer()});
                } else if (WordList.errorCode() != err::kRecordNotFound &&
                           WordList.errorCode() != err::kRecordNotAvailable) {
                    tell("Unexpected file error:Wordlist(Get)|" + WordList.errorText() +
                             "|on Message#" + std::to_string(number) + "|Word=" + w,
                         "Unexpected Error");
                    tell(
                        "There is unwritten data in memory.|The data set is corrupt.|Please "
                        "restore from a backup.",
                        "Corrupt Data");
                    fileError_ = true;
                    ended_ = true;
                    return false;
                }
            }
            if (known != nullptr) {
                const StoredWord found = known->second;
                if (autoStopFires(found.count)) {
                    moveToStopList(w, found.id, found.count);
                    continue;
                }
                const auto entry = static_cast<std::int32_t>(stored_.indexOf(known));
                it = cache_.add(
                    w, CachedWord{found.id, found.count, found.count, 1, 0, found.record, entry});
            } else {
                it = cache_.add(w, CachedWord{++highestId_, 1, 0, 2, 0});
                counted = false;
            }
        } else {
            it = cache_.add(w, CachedWord{++highestId_, 1, 0, 2, 0});
            counted = false;
        }
        CachedWord& c = it->second;
        if (c.lastMessage != messageSeq_) {
            c.lastMessage = messageSeq_;
            pairs_.emplace_back(number, static_cast<std::uint32_t>(c.id));
            if (counted) ++c.count;
        }
        wordAt_.emplace_back(static_cast<std::uint32_t>(c.id), at);
    }
    return true;
}

// When only part of the body [from, to] was indexed (a mail header, a footer), the positions
// are those of the whole body's cut (positions from `mark` on are the part's): a word the part
// cut alike keeps its word, any other gets one where it equals a word of this message's pairs.
void WordIndexer::keepPositions(std::string_view body, std::size_t from, std::size_t to,
                                std::size_t mark, std::uint32_t partBase) {
    // The usual mail: the part runs to the end of the body and no word of the whole body's cut
    // runs into it from before. The whole cut then reaches the part's start as a cut of the part
    // alone begins, and cuts the rest alike: only the words before the part are cut again.
    if (to == body.size()) {
        WordCutter cut(body);
        std::vector<WordAt> head;
        std::uint32_t at = partBase;
        bool spans = false;
        for (; cut.next(); ++at) {
            if (cut.start() >= from) break;
            if (cut.end() >= from) {
                spans = true;
                break;
            }
            keepOwnWord(cut.word(), at, head);
        }
        if (!spans) {
            // The part's positions move up by the words before it.
            const std::uint32_t shift = at - partBase;
            for (auto k = wordAt_.begin() + static_cast<std::ptrdiff_t>(mark); k != wordAt_.end();
                 ++k)
                k->second += shift;
            wordAt_.insert(wordAt_.begin() + static_cast<std::ptrdiff_t>(mark), head.begin(),
                           head.end());
            ordinal_ += shift;
            return;
        }
    }
    std::vector<WordAt> part(wordAt_.begin() + static_cast<std::ptrdiff_t>(mark), wordAt_.end());
    wordAt_.resize(mark);
    // The part's words by where they stand in the body.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (from <= to) {
        WordCutter cut(body.substr(from - 1, to - from + 1));
        while (cut.next()) spans.emplace_back(cut.start() + from - 1, cut.end() + from - 1);
    }
    const std::uint32_t base = ordinal_ - static_cast<std::uint32_t>(spans.size());
    std::size_t p = 0, k = 0;
    WordCutter cut(body);
    std::uint32_t at = base;
    for (; cut.next(); ++at) {
        while (k < spans.size() && spans[k].first < cut.start()) ++k;
        if (k < spans.size() && spans[k] == std::pair{cut.start(), cut.end()}) {
            const std::uint32_t own = base + static_cast<std::uint32_t>(k);
            while (p < part.size() && part[p].second < own) ++p;
            if (p < part.size() && part[p].second == own) wordAt_.emplace_back(part[p].first, at);
            continue;
        }
        keepOwnWord(cut.word(), at, wordAt_);
    }
    ordinal_ = at;
}

// A word of the body outside the indexed part has position `at` where it equals a word of this
// message's pairs.
void WordIndexer::keepOwnWord(std::string_view word, std::uint32_t at, std::vector<WordAt>& out) {
    if (!IsIndexWord(word, indexNumbers_)) return;
    upperInto(upper_, word);
    const auto* it = cache_.find(upper_);
    if (it != nullptr && it->second.lastMessage == messageSeq_)
        out.emplace_back(static_cast<std::uint32_t>(it->second.id), at);
}

void WordIndexer::indexMessage() {
    const std::uint32_t number = TXT.MSGNUMBER;
    lastRead_ = MsgText.pointer();
    lastNumber_ = number;
    if (pairMessages_.count(number)) return;
    MAS.SYSID = number;
    MAS.WORDID = 0u;
    if (MasIdx.setFrom(MAS.by_SysID) && MasIdx.next() && MAS.SYSID.get() == number) return;
    const std::string body(clip(TXT.MsgText));
    std::size_t i = 1, n = body.size();
    std::string subject;
    if (args_.type == 2) {
        MAI.MAILID = number;
        if (!Mail.get(MAI.IdKey)) return;
        subject = MAI.SUBJECT.str();
        SkipMailHeader(body, i, n);
    } else {
        MSG.MSGNUMBER = number;
        if (!MsgNmbr.get(MSG.IdKey)) return;
        THR.THREADNUMBER = MSG.THREADNUMBER.get();
        if (Threads.get(THR.ThreadKey)) subject = THR.HEADING.str();
        if (!footers_) CutFooter(body, n);
    }
    ++messageSeq_;
    pairMessages_.insert(number);
    const std::size_t firstPair = pairs_.size();
    wordAt_.clear();
    ordinal_ = 0;
    if (!indexText(subject, number)) return;
    ++ordinal_;  // no phrase runs from the subject into the body
    const std::size_t mark = wordAt_.size();
    const std::uint32_t partBase = ordinal_;
    if (i <= n && !indexText(std::string_view(body).substr(i - 1, n - i + 1), number)) return;
    if (i != 1 || n != body.size()) keepPositions(body, i, n, mark, partBase);
    // A message's pairs in word order (they share their message): messages mostly come in
    // order, so the flush then finds its pairs sorted. A (word, position) pair compares as one
    // number.
    std::sort(pairs_.begin() + static_cast<std::ptrdiff_t>(firstPair), pairs_.end(),
              [](const Pair& a, const Pair& b) { return a.second < b.second; });
    std::sort(wordAt_.begin(), wordAt_.end(), [](const WordAt& a, const WordAt& b) {
        return (std::uint64_t{a.first} << 32 | a.second) <
               (std::uint64_t{b.first} << 32 | b.second);
    });
    blockOf_[number] = {flushAt_.size(), flushAt_.size() + wordAt_.size()};
    flushAt_.insert(flushAt_.end(), wordAt_.begin(), wordAt_.end());
    ++messageCount_;
}

// The positions of pair (number, word) go with its append. The pairs come sorted, as do the
// positions of a message: a cursor walks each message's block once.
void WordIndexer::setPositions(std::uint32_t number, std::uint32_t word) {
    std::vector<std::uint32_t>& out = positionsOut_;
    out.clear();
    if (number != atMessage_) {
        atMessage_ = number;
        const auto block = blockOf_.find(number);
        atCursor_ = block == blockOf_.end() ? 0 : block->second.first;
        blockEnd_ = block == blockOf_.end() ? 0 : block->second.second;
    }
    while (atCursor_ < blockEnd_ && flushAt_[atCursor_].first < word) ++atCursor_;
    for (; atCursor_ < blockEnd_ && flushAt_[atCursor_].first == word; ++atCursor_)
        out.push_back(flushAt_[atCursor_].second);
    MasIdx.setPositions(out.data(), out.size());
}

bool WordIndexer::indexBatch() {
    if (phase_ != 0) {
        flushStep();
        return !ended_;
    }
    for (std::int32_t k = 0; k < std::clamp(args_.speed, 1, 7) && !ended_; ++k) {
        if (!nextMessage()) break;
        ++display_.count;
        if (display_.count % kRefreshMessages == 0 || display_.count >= display_.total) changed();
        indexMessage();
    }
    if (ended_) return false;
    if (atEnd_ && deleteQueue_.empty()) return false;
    writeBuffers(WordList);
    writeBuffers(MasIdx);
    if ((pairs_.size() >= kFlushPairs && display_.total - display_.count > kLastMessages) ||
        !deleteQueue_.empty())
        startFlush();
    return true;
}

void WordIndexer::startFlush() {
    setStatus(kStatusFlushing);
    phase_ = 1;
    pairCursor_ = wordCursor_ = 0;
    appended_ = 0;
    atMessage_ = ~0ull;
    if (!std::is_sorted(pairs_.begin(), pairs_.end())) std::sort(pairs_.begin(), pairs_.end());
    changed();
}

// The words of the flush by name. Most differ in their first eight bytes, which compare as one
// number without reaching the strings.
void WordIndexer::sortFlushWords() {
    using Entry = WordCache<CachedWord>::Entry;
    std::vector<std::pair<std::uint64_t, const Entry*>> byName;
    byName.reserve(cache_.size());
    for (const Entry& entry : cache_.entries()) {
        std::uint64_t head = 0;
        const std::string& w = entry.first;
        for (std::size_t k = 0; k < 8; ++k)
            head = head << 8 | (k < w.size() ? static_cast<unsigned char>(w[k]) : 0u);
        byName.emplace_back(head, &entry);
    }
    std::sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->first < b.second->first;
    });
    flushWords_.clear();
    flushWords_.reserve(byName.size());
    for (const auto& [head, entry] : byName) flushWords_.push_back(entry);
}

void WordIndexer::flushStep() {
    if (phase_ == 1) {
        openIndexReads();
        for (std::int32_t k = 0; k < pairBatch_ && pairCursor_ < pairs_.size(); ++k) {
            MAS.SYSID = pairs_[pairCursor_].first;
            MAS.WORDID = pairs_[pairCursor_].second;
            setPositions(pairs_[pairCursor_].first, pairs_[pairCursor_].second);
            if (!MasIdx.append()) return flushFailed(false, MasIdx.errorText());
            ++appended_;
            if (++pairCursor_ % kPairWrite == 0) writeBuffers(MasIdx);
        }
        if (pairCursor_ < pairs_.size()) return;
        writeBuffers(MasIdx);
        if (!MasIdx.build()) return flushFailed(false, MasIdx.errorText());
        MasIdx.stream();
        pairs_.clear();
        pairMessages_.clear();
        flushAt_.clear();
        blockOf_.clear();
        // The cache's own entries, which stay where they are until the flush ends.
        sortFlushWords();
        phase_ = 2;
        return;
    }
    // The words of the step in one write: the whole record of a stored word is known, so it is
    // rewritten by its number without being read first.
    const std::size_t from = wordCursor_;
    const std::size_t to =
        std::min(flushWords_.size(), from + static_cast<std::size_t>(std::max(wordBatch_, 1)));
    std::vector<std::uint8_t> images;
    std::vector<std::int64_t> records;
    images.reserve((to - from) * WordList.recordSize());
    records.reserve(to - from);
    for (std::size_t k = from; k < to; ++k) {
        const auto& [word, c] = *flushWords_[k];
        WordList.clear();
        WOR.WORDID = c.id;
        WOR.THEWORD = word;
        WOR.WORDCOUNT = c.count;
        images.insert(images.end(), WordList.record(), WordList.record() + WordList.recordSize());
        records.push_back(c.status == 1 ? c.record : 0);
    }
    std::size_t written = 0;
    const bool ok = WordList.writeMany(images, records, &written);
    for (std::size_t k = 0; k < written; ++k) {
        const auto& [word, c] = *flushWords_[from + k];
        const StoredWord now{c.id, c.count, records[k]};
        if (c.storedAt >= 0)
            stored_.entry(static_cast<std::size_t>(c.storedAt)).second = now;
        else
            stored_.at(word)->second = now;
    }
    wordCursor_ = from + written;
    if (!ok) return flushFailed(true, WordList.errorText());
    // Written out every so many words; brought to the disk once, when the flush ends.
    if (wordCursor_ / kWordWrite != from / kWordWrite) WordList.writeBuffers();
    if (wordCursor_ < flushWords_.size()) return;
    writeBuffers(WordList);
    phase_ = 0;
    cache_.clear();
    flushWords_.clear();
    wordListFlag_ = true;
    // Everything read so far is in the index now, whatever the cleanup removes after.
    if (lastRead_ != 0) {
        resume_ = StoredPosition(lastRead_);
        storeCount_ = messageCount_;
    }
    if (deleteQueue_.empty() || ended_)
        setStatus(kStatusIndexing);
    else
        startCleanupFromIndexing();
}

void WordIndexer::flushFailed(bool wordList, const std::string& error) {
    const std::string on = "|on Message#" + std::to_string(lastNumber_);
    bool rolledBack;
    if (!wordList) {
        tell("Unexpected file error:MASIDX(Build)|" + error + on, "Unexpected Error");
        tell("Will try to rollback changes.", "Rollback");
        rolledBack = rollBackMasIdx();
        if (rolledBack) tell("Rollback was sucessfull.", "Rollback Complete");
    } else {
        rolledBack = rollBackMasIdx() && rollBackWords();
    }
    if (!rolledBack) {
        tell(std::string("Unexpected file error:") + (wordList ? "Wordlist" : "MASIDX") + "|" + on,
             "Unexpected Error");
        tell("Unable to rollback changes.|The data set is corrupt.|Please restore from a backup.",
             "Corrupt Data");
        resume_ = kNoPosition;
        storeCount_ = 0;
        args_.resume = kNoPosition;
        args_.count = 0u;
    }
    flushError_ = true;
    phase_ = 0;
    pairs_.clear();
    pairMessages_.clear();
    flushAt_.clear();
    blockOf_.clear();
    cache_.clear();
    flushWords_.clear();
    ended_ = true;
}

// Deletes, from the end of the file, exactly the records this flush appended, and builds the
// keys again (an append leaves them to the build).
bool WordIndexer::rollBackMasIdx() {
    writeBuffers(MasIdx);
    bool ok = MasIdx.set(-1);
    for (std::int64_t k = 0; ok && k < appended_; ++k) ok = MasIdx.previous() && MasIdx.remove();
    if (ok) appended_ = 0;
    writeBuffers(MasIdx);
    return ok && MasIdx.build() && MasIdx.stream();
}

// Removes the words this flush added and gives the words it rewrote their counts back.
bool WordIndexer::rollBackWords() {
    bool ok = true;
    for (std::size_t k = 0; k < wordCursor_ && ok; ++k) {
        const auto& [word, c] = *flushWords_[k];
        if (c.status == 2)
            stored_.erase(word);
        else
            stored_.at(word)->second = StoredWord{c.id, c.stored, c.record};
        WOR.WORDID = c.id;
        ok = WordList.get(WOR.by_WordId);
        if (!ok) break;
        if (c.status == 2) {
            ok = WordList.remove();
        } else {
            WOR.WORDCOUNT = c.stored;
            ok = WordList.put();
        }
    }
    writeBuffers(WordList);
    return ok;
}

bool WordIndexer::step() {
    if (ended_) return false;
    switch (step_) {
        case 1:
            moveMarkedWords();
            break;
        case 2:
            copyKeptRecords();
            break;
        case 3:
            reloadIndex();
            break;
        case 4:
            deleteByWord();
            break;
        case 5:
            if (!deleteWords()) ended_ = true;
            break;
        case 8:
            prepare();
            break;
        default:
            if (!indexBatch()) ended_ = true;
            break;
    }
    return !ended_;
}

bool WordIndexer::breakPressed() {
    if (phase_ != 0 || step_ == 2 || step_ == 3 || !deleteQueue_.empty()) return false;
    ended_ = true;
    return true;
}

void WordIndexer::closeFiles() {
    OP_CLOSE(kCloseNow, 4, 29, 28, 30, 33);
    if (args_.type == 2)
        OP_CLOSE(kCloseNow, 13);
    else
        OP_CLOSE(kCloseNow, 3, 7);
}

bool WordIndexer::finishStep() {
    switch (endStage_) {
        case 0:
            if (declined_) {
                endStage_ = 4;
                return false;
            }
            changed();
            endStage_ = 2;
            if (!flushError_ && step_ == 9 && (!pairs_.empty() || !cache_.empty())) {
                ended_ = true;  // no cleanup is started from here
                setStatus(kStatusFlushing);
                if (phase_ == 0) startFlush();
                endStage_ = 1;
            }
            return true;
        case 1:
            if (phase_ != 0 && !flushError_) flushStep();
            if (phase_ == 0 || flushError_) endStage_ = 2;
            return true;
        case 2:
            setStatus(kStatusFinished);
            if (resume_ != kNoPosition) {
                args_.resume = resume_;
                args_.count = storeCount_;
            }
            endStage_ = 3;
            return true;
        case 3:
            if (WordList.build(WOR.by_WordCount)) args_.needsUpdate = 0;
            closeFiles();
            result_ = !flushError_ && !fileError_ && args_.needsUpdate.get() == 0 ? 1 : 2;
            endStage_ = 4;
            return false;
        default:
            return false;
    }
}

std::uint8_t WordIndexer::finish() {
    while (finishStep()) {
    }
    return result_;
}

IndexWindow::IndexWindow(WordIndexer& job) : job_(job) {
    setObjectName("IndexFile");
    const std::string description = Mem.Description.str();
    setWindowTitle(toDisplay((Mem.DoTask != 0 ? " Scheduled Word Indexing [" : " Word Indexing [") +
                             description + "]"));
    heading_ = new QLabel(toDisplay("Word delete cleanup process"), this);
    read_ = new QLabel(this);
    outOf_ = new QLabel(toDisplay("Out of "), this);
    toRead_ = new QLabel(this);
    for (QLabel* l : {read_, toRead_}) {
        l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QString(12, '0')));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    status_ = new QLabel(this);
    status_->setObjectName("Status");
    status_->setMinimumWidth(status_->fontMetrics().horizontalAdvance(QString(45, 'x')));
    break_ = new QPushButton(toDisplay("Break"), this);
    break_->setObjectName("Break");
    connect(break_, &QPushButton::clicked, this, [this] { pressBreak(); });
    auto* counters = new QHBoxLayout;
    counters->addWidget(read_);
    counters->addWidget(outOf_);
    counters->addWidget(toRead_);
    counters->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(break_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addLayout(counters);
    layout->addWidget(bar_);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    job_.onChange = [this] { refresh(); };
    refresh();
}

void IndexWindow::refresh() {
    const IndexDisplay& d = job_.display();
    heading_->setVisible(d.headingShown);
    for (QLabel* l : {read_, outOf_, toRead_}) l->setVisible(d.countersShown);
    read_->setText(QString::number(d.count));
    toRead_->setText(QString::number(d.total));
    status_->setText(toDisplay(d.status));
    break_->setEnabled(d.breakEnabled);
    // The bar paints itself at once whenever its percentage changes: within a timer event it
    // waits for the event's end, so that it is painted once per event at most.
    if (!inTick_) showProgress();
}

void IndexWindow::showProgress() {
    const IndexDisplay& d = job_.display();
    bar_->setValue(
        d.total > 0 ? static_cast<int>(std::min<std::int64_t>(100, d.count * 100 / d.total)) : 0);
}

void IndexWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    QTimer::singleShot(0, this, [this] {
        if (!job_.opened()) {
            done(0);
            return;
        }
        timer_.start();
    });
}

void IndexWindow::tick() {
    inTick_ = true;
    const bool more = slice();
    inTick_ = false;
    showProgress();
    if (!more) {
        timer_.stop();
        accept();
    }
}

// The steps of one timer event; false when the run is over.
bool IndexWindow::slice() {
    // The reads of a slice share one read transaction per folder.
    ReadBatch reads;
    QElapsedTimer slice;
    slice.start();
    if (!ending_) {
        while (job_.step())
            if (slice.elapsed() >= kSliceMs) return true;
        ending_ = true;
    }
    while (job_.finishStep())
        if (slice.elapsed() >= kSliceMs) return true;
    return false;
}

void IndexWindow::pressBreak() {
    if (!ending_ && job_.breakPressed()) beginEnd();
}

// The end of the run goes on from the timer, so that the window shows the last flush and the
// key build until they are done.
void IndexWindow::beginEnd() {
    ending_ = true;
    if (!timer_.isActive()) timer_.start();
}

void IndexWindow::reject() {
    pressBreak();
}

std::uint8_t INDEXFILE1(std::int32_t mode, std::int32_t speed, ULongField resume,
                        std::uint32_t forum, std::uint8_t type, LongField needsUpdate,
                        ULongField count) {
    WordIndexer job({mode, speed, resume, forum, type, needsUpdate, count});
    if (!job.start()) return 2;
    {
        IndexWindow window(job);
        window.exec();
        job.onChange = nullptr;
    }
    // Whatever a window closed otherwise left of the end.
    return job.finish();
}

}  // namespace qv
