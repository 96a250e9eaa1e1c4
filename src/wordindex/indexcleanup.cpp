// The word index cleanup: steps 1 to 5 of the indexer's step machine, which take the words
// marked in PUR and the words the automatic stop list caught out of the index.
//
//   1  the marked words go to the stop list and into DeleteQueue (one event)
//   4  few records to remove (75.0 percent of MasIdx or less): deleted by key, one word an event
//   2  many: the kept MasIdx records are copied into PUR, 2,001 an event, skipping the removed
//   3  ... and appended into a new MasIdx, whose keys are then built once
//   5  the words themselves leave WordList, 1,001 an event; then back to step 8 or 9, or the end
// The user's marks stay in PUR (SYSID 0) until the words are gone from WordList and MasIdx, so
// a cleanup that stops halfway leaves them for the next run; the copies of steps 2 and 3 stand
// behind them with their message numbers. An append or key-build failure in steps 2 and 3
// turns the run into a full indexing run.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "wordindex/indexer.h"

namespace qv {
namespace {

constexpr double kShareLimit = 75.0;
constexpr int kCopyBatch = 2001, kWordBatch = 1001, kDeleteWrite = 500, kRefreshParts = 40;

}  // namespace

void WordIndexer::moveMarkedWords() {
    setStatus("Moving deleted index words to Ignore list");
    sum_ = 0;
    if (PUR.file.set()) {
        while (PUR.file.next()) {
            // A copy left by a cleanup that stopped in step 2 or 3 is no mark.
            if (PUR.SYSID.get() != 0) {
                PUR.file.remove();
                continue;
            }
            WOR.WORDID = PUR.WORDID.get();
            if (!WordList.get(WOR.by_WordId)) continue;
            sum_ += WOR.WORDCOUNT;
            deleteQueue_.insert(WOR.WORDID);
            const std::string word = WOR.THEWORD.str();
            STO.file.clear();
            STO.THEWORD = word;
            if (!STO.file.get(STO.BY_THEWORD)) {
                STO.file.clear();
                STO.THEWORD = word;
                UppDat(STO.file, kOpAdd, kReport);
            }
        }
    }
    writeBuffers(STO.file);
    if (mode_ == 1) {
        // The words are in the stop list and the index starts empty: the marks are carried out.
        deleteQueue_.clear();
        OP_CLOSE(kRemove, 28, 29, 33);
        OP_CLOSE(kOpenExclusive, 28, 29, 33);
        MasIdx.stream();
        WordList.stream();
        step_ = 8;
        return;
    }
    if (sum_ == 0 || MasIdx.records() == 0) {
        step_ = 8;  // the words leave after the first flush of step 9
        return;
    }
    display_.headingShown = true;
    origin_ = false;
    decideByShare();
}

void WordIndexer::startCleanupFromIndexing() {
    display_.countersShown = false;
    display_.headingShown = true;
    savedCount_ = display_.count;
    savedTotal_ = display_.total;
    origin_ = true;
    decideByShare();
}

void WordIndexer::decideByShare() {
    const std::int64_t records = MasIdx.records();
    const double share =
        records > 0 ? std::round(static_cast<double>(sum_) * 10000.0 / records) / 100.0 : 0.0;
    display_.count = 0;
    display_.breakEnabled = false;
    if (share > kShareLimit) {
        setStatus("Purging orphaned word indexes");
        MasIdx.lock(5);
        PUR.file.lock(5);
        PUR.file.stream();
        // In file order, so that the copy keeps the append order that the index state check's
        // recount reads from the file's end.
        MasIdx.set();
        display_.total = records;
        step_ = 2;
    } else {
        setStatus("Deleting orphaned word indexes");
        MasIdx.lock(5);
        display_.total = sum_;
        cursor_ = deleteQueue_.begin();
        deletions_ = 0;
        step_ = 4;
    }
    refreshStep_ = std::max<std::int64_t>(1, display_.total / kRefreshParts);
    changed();
}

void WordIndexer::deleteByWord() {
    if (cursor_ == deleteQueue_.end()) {
        MasIdx.unlock();
        writeBuffers(MasIdx);
        toDeletingWords("Purging deleted index words");
        return;
    }
    const std::int32_t id = *cursor_++;
    MasIdx.clear();
    MAS.WORDID = static_cast<std::uint32_t>(id);
    // The store takes a word's records out in one call.
    std::int64_t removed = 0;
    if (!MasIdx.removeAll(MAS.by_WordId, 1, &removed)) ReportWriteError(MasIdx, kOpDelete, kReport);
    const std::int64_t before = display_.count;
    display_.count += removed;
    if (display_.count / refreshStep_ != before / refreshStep_) changed();
    deletions_ += removed;
    if (deletions_ / kDeleteWrite != (deletions_ - removed) / kDeleteWrite) writeBuffers(MasIdx);
}

void WordIndexer::copyKeptRecords() {
    for (int kept = 0; kept < kCopyBatch;) {
        if (!MasIdx.next()) {
            keepCopiedPositions();
            MasIdx.unlock();
            PUR.file.unlock();
            writeBuffers(PUR.file);
            OP_CLOSE(kRemove, 29);
            OP_CLOSE(kOpenExclusive, 29);
            MasIdx.stream();
            display_.count = 0;
            display_.total = PUR.file.records();
            refreshStep_ = std::max<std::int64_t>(1, display_.total / kRefreshParts);
            setStatus("Rebuilding index file");
            MasIdx.lock(5);
            PUR.file.lock(5);
            PUR.file.set();
            step_ = 3;
            return;
        }
        if (++display_.count % refreshStep_ == 0) changed();
        if (deleteQueue_.count(static_cast<std::int32_t>(MAS.WORDID.get())) != 0) continue;
        PUR.SYSID = static_cast<std::int32_t>(MAS.SYSID.get());
        PUR.WORDID = static_cast<std::int32_t>(MAS.WORDID.get());
        if (!PUR.file.append()) return switchToFull();
        copiedWords_.insert(MAS.WORDID.get());
        ++kept;
    }
}

// The word positions of the records the copy keeps, read before the file is made anew, so that
// the new file has them too.
void WordIndexer::keepCopiedPositions() {
    copiedAt_.clear();
    copiedPositions_.clear();
    for (const std::uint32_t word : copiedWords_) {
        KeyList list;
        MAS.WORDID = word;
        if (!MasIdx.list(MAS.by_WordId, &list, true)) break;  // a store that keeps none
        for (std::size_t i = 0; i < list.values.size(); ++i) {
            const std::uint32_t from = list.start[i], n = list.start[i + 1] - from;
            if (n == 0) continue;
            copiedAt_.push_back({static_cast<std::uint64_t>(list.values[i]) << 32 | word,
                                 static_cast<std::uint32_t>(copiedPositions_.size()), n});
            copiedPositions_.insert(copiedPositions_.end(), list.at.begin() + from,
                                    list.at.begin() + from + n);
        }
    }
    copiedWords_.clear();
    std::sort(copiedAt_.begin(), copiedAt_.end(),
              [](const CopiedAt& a, const CopiedAt& b) { return a.pair < b.pair; });
}

void WordIndexer::reloadIndex() {
    for (int n = 0; n < kCopyBatch;) {
        if (!PUR.file.next()) {
            MasIdx.unlock();
            PUR.file.unlock();
            setStatus("Rebuilding index keys");
            writeBuffers(MasIdx);
            if (!MasIdx.build()) return switchToFull();
            MasIdx.stream();
            copiedAt_.clear();
            copiedPositions_.clear();
            STO.file.lock(5);
            display_.breakEnabled = true;
            toDeletingWords("Deleting index words");
            return;
        }
        if (PUR.SYSID.get() == 0) continue;  // a mark
        MAS.SYSID = static_cast<std::uint32_t>(PUR.SYSID.get());
        MAS.WORDID = static_cast<std::uint32_t>(PUR.WORDID.get());
        const std::uint64_t pair =
            static_cast<std::uint64_t>(MAS.SYSID.get()) << 32 | MAS.WORDID.get();
        const auto at =
            std::lower_bound(copiedAt_.begin(), copiedAt_.end(), pair,
                             [](const CopiedAt& a, std::uint64_t p) { return a.pair < p; });
        if (at != copiedAt_.end() && at->pair == pair)
            MasIdx.setPositions(copiedPositions_.data() + at->from, at->n);
        if (!MasIdx.append()) return switchToFull();
        if (++display_.count % refreshStep_ == 0) changed();
        ++n;
    }
}

void WordIndexer::toDeletingWords(const char* status) {
    display_.count = 0;
    display_.total = static_cast<std::int64_t>(deleteQueue_.size());
    refreshStep_ = std::max<std::int64_t>(1, display_.total / kRefreshParts);
    setStatus(status);
    WordList.lock(5);
    cursor_ = deleteQueue_.begin();
    step_ = 5;
}

void WordIndexer::switchToFull() {
    MasIdx.unlock();
    PUR.file.unlock();
    OP_CLOSE(kRemove, 28, 29, 33);
    OP_CLOSE(kOpenExclusive, 28, 29, 33);
    MasIdx.stream();
    WordList.stream();
    deleteQueue_.clear();
    copiedWords_.clear();
    sum_ = 0;
    mode_ = 1;
    display_.breakEnabled = true;
    display_.headingShown = false;
    display_.countersShown = true;
    origin_ = false;
    step_ = 8;
    changed();
}

// The count key could not be built: the word list window builds it at its next opening. The
// Forums buffer holds the run's arguments, so it is given back as it was.
void WordIndexer::markCountKeyStale() {
    Mem.WordListIndexNeedsUpdate = 1;
    const std::vector<std::uint8_t> image(FOR.file.record(),
                                          FOR.file.record() + FOR.file.recordSize());
    FOR.ID = Mem.ForumNumber;
    if (HoldRec(Forums, FOR.ForumKey, 1, 1)) {
        FOR.WORDLISTINDEXNEEDSUPDATE = 1;
        UppDat(Forums, kOpChange, kReport);
    }
    std::copy(image.begin(), image.end(), FOR.file.record());
}

bool WordIndexer::deleteWords() {
    for (int k = 0; k < kWordBatch && cursor_ != deleteQueue_.end(); ++k) {
        WOR.WORDID = *cursor_++;
        if (++display_.count % refreshStep_ == 0) changed();
        if (WordList.get(WOR.by_WordId)) {
            stored_.erase(WOR.THEWORD.str());
            UppDat(WordList, kOpDelete, kReport);
        }
    }
    if (cursor_ != deleteQueue_.end()) return true;
    writeBuffers(WordList);
    deleteQueue_.clear();
    sum_ = 0;
    WordList.unlock();
    STO.file.unlock();
    // The words are gone from the index: now the marks (and any copies behind them) may go.
    OP_CLOSE(kRemove, 33);
    OP_CLOSE(kOpenExclusive, 33);
    display_.headingShown = false;
    display_.countersShown = true;
    display_.breakEnabled = true;
    if (!origin_) {
        if (!WordList.build(WOR.by_WordCount)) markCountKeyStale();
        changed();
        if (mode_ == 2) return false;
        step_ = 8;
        return true;
    }
    display_.count = savedCount_;
    display_.total = savedTotal_;
    refreshStep_ = std::max<std::int64_t>(1, display_.total / kRefreshParts);
    setStatus("Indexing messages");
    origin_ = false;
    step_ = 9;
    return true;
}

}  // namespace qv
