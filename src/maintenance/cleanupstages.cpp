// The purges' clean-up stages (see cleanupstages.h).
#include "maintenance/cleanupstages.h"

#include <algorithm>
#include <limits>
#include <set>

#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

constexpr int kLockWait = 5;

// Positions SIN.IdKey on the first row of `topic` (the key runs highest message first).
void seekTopic(std::uint32_t topic) {
    // With the highest possible number the position lies at or before the topic's first row,
    // whatever message that row belongs to.
    SIN.ID = topic;
    SIN.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
    SIndex.setFrom(SIN.IdKey);
}

// Moves SIndex and overwrites SIN, so it must not be called during a walk over SIndex. The count
// ends at the first row of another topic, and a topic without rows gives 0.
std::int32_t topicRows(std::uint32_t topic) {
    std::int32_t n = 0;
    seekTopic(topic);
    while (SIndex.next() && SIN.ID == topic) ++n;
    return n;
}

}  // namespace

void CleanUpStages::pause() {
    walk_.hold();
}

// Commits what the last, unfilled batch has written; without it the end of a walk would leave a
// transaction open.
StepResult CleanUpStages::endOfWalk(JobCore& core) {
    return core.commitOpen() ? StepResult::done : StepResult::failed;
}

// --- A: orphaned topic links ---

void CleanUpStages::setUpA(JobCore& core) {
    core.setUpProgress(SIndex.records(), "Removing orphaned search indexes");
    // By message key, so that the rows of one message follow each other and stageA can reuse its
    // last lookup.
    walk_.start(SIndex, SIN.MsgKey);
}

// Removes one topic in a transaction of its own, so no other may be open when it is called. A
// failed delete returns without a commit, its rollback being asked for in the UppDat call.
bool CleanUpStages::removeTopicRows(std::uint32_t topic) {
    if (!logout(kLockWait, {&SIndex})) {
        TransCheck();
        return false;
    }
    if (TransCheck() != 0) return false;
    seekTopic(topic);
    while (SIndex.next() && SIN.ID == topic)
        if (!UppDat(SIndex, kOpDelete, kReportAndRollBack)) return false;
    return commit();
}

StepResult CleanUpStages::stageA(JobCore& core) {
    if (!core.begin({&SIndex})) return StepResult::failed;
    // Rows of one message lie together: its existence is looked up once per timer event.
    bool known = false;
    // known is needed beside lastId because 0 could itself be a message number. All three are
    // locals, so each timer event looks afresh.
    std::uint32_t lastId = 0;
    bool exists = false;
    for (;;) {
        if (!walk_.next()) {
            // The batch is committed first because removeTopicRows opens its own transactions.
            if (!core.commitOpen()) return StepResult::failed;
            // The topics that Codes no longer holds lose all their rows.
            std::set<std::uint32_t> topics;
            // Gathers every topic that has rows, then takes out those Codes holds. With rows for
            // 3, 7 and 9 and codes 3 and 9, only 7 is left. Deleting starts after both passes, so
            // it cannot disturb them.
            SIndex.set(SIN.IdKey);
            while (SIndex.next()) topics.insert(SIN.ID);
            Codes.set();
            while (Codes.next()) topics.erase(COD.ID);
            for (auto it = topics.rbegin(); it != topics.rend(); ++it)
                if (!removeTopicRows(*it)) return StepResult::failed;
            return StepResult::done;
        }
        core.advance();
        const std::uint32_t id = SIN.MSGNUMBER;
        if (!known || id != lastId) {
            exists = messageExists_(id);
            known = true;
            lastId = id;
        }
        // The delete is tried only when the message is gone.
        if (!exists && !UppDat(SIndex, kOpDelete, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- B: topic counts ---

void CleanUpStages::setUpB(JobCore& core) {
    core.setUpProgress(Codes.records(), "Updating key word index counts");
    walk_.start(Codes, -1);
}

StepResult CleanUpStages::stageB(JobCore& core) {
    if (!core.begin({&Codes})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) return endOfWalk(core);
        core.advance();
        // topicRows moves only SIndex, so the walk over Codes and the code in its buffer are
        // untouched.
        const std::uint32_t rows = static_cast<std::uint32_t>(topicRows(COD.ID));
        // Only a count that differs is written.
        if (COD.COUNT != rows) {
            COD.COUNT = rows;
            if (!UppDat(Codes, kOpChange, kReportAndRollBack)) {
                core.writeFailed();
                return StepResult::failed;
            }
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- C: word-index rows of messages that are gone ---

namespace {

// The counts of WordList added up; when they differ from the rows of MasIdx, rows went without
// their counts being lowered (a purge stopped between stages C and D).
std::int64_t countedRows() {
    // Reads through all of WordList and moves its position, so it must run outside a walk over
    // that file. The sum has 64 bits because many word counts are added.
    std::int64_t sum = 0;
    WordList.set();
    while (WordList.next()) sum += WOR.WORDCOUNT;
    return sum;
}

}  // namespace

// Runs through in one call, without batches. True means that the walk for stage D has been set up
// and must be run; false means no word count needs changing.
bool CleanUpStages::stageC(JobCore& core) {
    // The binary search below needs the numbers in order.
    std::sort(removed_.begin(), removed_.end());
    core.setUpProgress(MsgText.records() + static_cast<std::int64_t>(removed_.size()),
                       "Purging orphaned word indexes");
    wordCounts_.clear();
    rowCounts_.clear();
    recount_ = false;
    // When the lock is not obtained nothing is removed or counted, and the stage returns false.
    if (MasIdx.lock(kLockWait)) {
        // If the counts add up to 120 but MasIdx holds 117 rows, subtracting would carry the error
        // on. All remaining rows are then counted anew.
        recount_ = countedRows() != MasIdx.records();
        // Stream mode only once there is something to remove: a purge that finds nothing
        // writes nothing.
        bool streaming = false;
        std::vector<std::int32_t> words;
        MAS.SYSID = 0u;
        MAS.WORDID = 0u;
        MasIdx.setFrom(MAS.by_SysID);
        bool more = MasIdx.next();
        while (more) {
            const std::uint32_t id = MAS.SYSID;
            core.advance();
            // The list of removed messages is asked first, as it saves reading MsgText.
            bool gone = std::binary_search(removed_.begin(), removed_.end(), id);
            if (!gone) {
                TXT.MSGNUMBER = id;
                gone = !MsgText.get(TXT.IdKey);
            }
            // The rows of a message that stays are read only for a recount. Otherwise the walk
            // jumps from its first row straight to the next message.
            if (gone || recount_) {
                words.clear();
                // The words are noted before the rows go, since afterwards nothing would tell
                // whose counts to lower.
                while (more && MAS.SYSID == id) {
                    words.push_back(static_cast<std::int32_t>(MAS.WORDID.get()));
                    more = MasIdx.next();
                }
                bool removed = false;
                if (gone) {
                    // The message's rows go in one call, each counted against its word.
                    if (!streaming) streaming = MasIdx.stream();
                    MasIdx.clear();
                    MAS.SYSID = id;
                    std::int64_t n = 0;
                    removed = MasIdx.removeAll(MAS.by_SysID, 1, &n);
                    if (!removed) ReportWriteError(MasIdx, kOpDelete, kReport);
                }
                // Removed rows are counted in wordCounts_, to be subtracted. Rows that stay,
                // including those whose removal failed, go to rowCounts_, which becomes the new
                // count in a recount.
                for (const std::int32_t word : words) ++(removed ? wordCounts_ : rowCounts_)[word];
                if (!gone) continue;  // the walk stands on the next message's first row
            }
            // Adding 1 to the highest number would wrap to 0 and start the walk again from the
            // beginning.
            if (id == std::numeric_limits<std::uint32_t>::max()) break;
            // On with the next message's rows.
            MAS.SYSID = id + 1;
            MAS.WORDID = 0u;
            MasIdx.setFrom(MAS.by_SysID);
            more = MasIdx.next();
        }
        if (streaming) MasIdx.flush();
        MasIdx.unlock();
    }
    removed_.clear();
    // Stage D is needed when rows were removed or when the counts were wrong from the start.
    if (wordCounts_.empty() && !recount_) return false;
    core.setUpProgress(WordList.records(), "Updating index counts per indexed word");
    walk_.start(WordList, -1);
    return true;
}

// --- D: word counts ---

StepResult CleanUpStages::stageD(JobCore& core) {
    if (!core.begin({&WordList})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) {
            // The status texts name the work that follows: the commit here, then the rebuild in
            // stage E.
            core.status = "Flushing buffers";
            if (!core.commitOpen()) return StepResult::failed;
            core.status = "Rebuilding word list";
            return StepResult::done;
        }
        core.advance();
        const std::int32_t was = WOR.WORDCOUNT;
        if (recount_) {
            const auto it = rowCounts_.find(WOR.WORDID);
            // In a recount, a word with no rows left is not in the map and gets 0, which leads to
            // its deletion below.
            WOR.WORDCOUNT = it == rowCounts_.end() ? 0 : it->second;
        } else if (const auto it = wordCounts_.find(WOR.WORDID); it != wordCounts_.end()) {
            // If word 9 had a count of 5 and lost 3 rows, 2 remain. A word not in the map keeps
            // its count and is not written.
            WOR.WORDCOUNT -= it->second;
        }
        if (WOR.WORDCOUNT != was) {
            // A word whose count has fallen to zero or below is deleted instead of kept with an
            // empty count.
            const int op = WOR.WORDCOUNT <= 0 ? kOpDelete : kOpChange;
            if (!UppDat(WordList, op, kReportAndRollBack)) {
                core.writeFailed();
                return StepResult::failed;
            }
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

// --- E: word-list rebuild ---

void CleanUpStages::stageE(JobCore& core, std::int64_t itemsAfter) {
    core.setUpProgress(itemsAfter);
    // Stage D has used both tallies by now, so their memory is given back.
    wordCounts_.clear();
    rowCounts_.clear();
    if (WordList.lock(kLockWait)) {
        // The mark that the index needs updating is cleared only after a successful build, in
        // memory and in the forum's record. If the build fails it stays set.
        if (WordList.stream() && WordList.build(WOR.by_WordCount)) {
            Mem.WordListIndexNeedsUpdate = 0;
            FOR.ID = Mem.ForumNumber;
            // The forum record is written only when it was found and held.
            if (HoldRec(Forums, FOR.ForumKey, 1, kLockWait) == 1) {
                FOR.WORDLISTINDEXNEEDSUPDATE = 0;
                UppDat(Forums, kOpChange, kReport);
            }
        }
        WordList.flush();
        WordList.unlock();
    }
}

// --- F: orphaned alias rows ---

void CleanUpStages::setUpF(JobCore& core) {
    core.setUpProgress(PLINK.records(), "Removing orphan duplicates");
    // In record order, so deleting links does not depend on any key of PLINK.
    walk_.start(PLINK, -1);
}

StepResult CleanUpStages::stageF(JobCore& core) {
    if (!core.begin({&PLINK})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) return endOfWalk(core);
        core.advance();
        // Overwrites the person buffer: the link's person number is the key for the lookup. A link
        // is deleted only when that lookup finds nobody.
        PER.PERSONID = PLI.PERSONID;
        if (!Person.get(PER.PersonKey) && !UppDat(PLINK, kOpDelete, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

}  // namespace qv
