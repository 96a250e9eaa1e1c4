// The word indexer INDEXFILE1: builds and extends the word index of the current database, the
// word list WordList (one record per word, with the number of messages that hold it) and the
// master index MasIdx (one record per message and word).
//
// A run is a step machine, one bounded piece of work per timer event of its progress window:
//   0  the window has opened: batch sizes, the full-mode warning, the first step (opened())
//   8  prepare: header files, options, stop words, where to start reading MsgText
//   9  index: up to `speed` messages per event, each cut into words (indexedtext.h,
//      wordchars.h) and gathered in WordCache and PairQueue; a flush every 50,000 pairs
//   1-5  the cleanup (indexcleanup.cpp): marked and stop-listed words leave the index
// A flush is phase 1 (pairs appended to MasIdx without key upkeep, then one key build) and
// phase 2 (WordList counts rewritten, new words added); a failed flush is rolled back to the
// state before it, counts of the words that existed included. finish() always runs last.
//
// Invariants after a run without error: every MAS.WORDID is a WOR.WORDID; WOR.WORDCOUNT is
// the number of MasIdx records of the word; no stop word is left in WordList or MasIdx; PUR
// holds no marks. The files are held exclusively for the whole run and written in stream mode.
#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/datafile.h"
#include "runtime/fields.h"
#include "wordindex/wordcache.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

// MsgText record positions as FOR.LASTMSGID keeps them: four bytes, four blanks (or zero) for
// none. Positions only grow, so no message added later ever takes a deleted one's position;
// the one position whose bytes would read as four blanks is moved up by one.
constexpr std::uint32_t kNoPosition = 0x20202020;
std::uint32_t StoredPosition(std::int64_t record);
std::int64_t RecordOfPosition(std::uint32_t stored);  // 0 for none
// The position string with which MsgText reads or resets to a record.
std::string RecordPositionString(std::int64_t record);

// The arguments of INDEXFILE1; resume, needsUpdate and count are changed in place.
struct IndexArgs {
    std::int32_t mode;   // 0 partial, 1 full, 2 only the marked words to clean up
    std::int32_t speed;  // 1-7: messages, thousands of pairs, 250s of words per event
    ULongField resume;   // FOR.LASTMSGID
    std::uint32_t forum;
    std::uint8_t type;      // 1 forum, 2 mail, 3 newsgroup
    LongField needsUpdate;  // FOR.WORDLISTINDEXNEEDSUPDATE
    ULongField count;       // FOR.RECSLASTTIME
};

// What the progress window shows.
struct IndexDisplay {
    std::string status;
    bool headingShown = false;  // "Word delete cleanup process"
    bool countersShown = true;
    std::int64_t count = 0, total = 0;
    bool breakEnabled = true;
};

class WordIndexer {
public:
    explicit WordIndexer(IndexArgs args);

    // Reads the options; false (told) when the settings cannot be read: the run is over.
    bool start();
    // The window has opened; false when the run ends at once (the warning was declined).
    bool opened();
    // One timer event; false when the run ends.
    bool step();
    // The Break button: true when it ends the run (not during a flush or a rewrite of MasIdx,
    // nor while words wait for deletion).
    bool breakPressed();
    // One piece of the end of the run, whatever ended it: the last flush one step at a time,
    // then "Indexing finished!" and the bookkeeping into the arguments, then the count key and
    // the files closed. True while some of it remains, so that the window shows it all.
    bool finishStep();
    // What remains of the end, at once. Returns the result: 1 no file error and the count key
    // built, else 2.
    std::uint8_t finish();

    const IndexDisplay& display() const { return display_; }
    int stepNumber() const { return step_; }
    std::function<void()> onChange;  // the display changed

private:
    struct StoredWord {
        std::int32_t id, count;
        std::int64_t record;  // its number in WordList
    };
    struct CachedWord {
        std::int32_t id = 0;
        std::int32_t count = 0;         // the full count, the stored one included
        std::int32_t stored = 0;        // the count WordList held before this flush
        std::int16_t status = 0;        // 1 in WordList, 2 new
        std::uint64_t lastMessage = 0;  // the message that last gave it a pair
        std::int64_t record = 0;        // its WordList record (status 1)
        std::int32_t storedAt = -1;     // its entry in stored_, rewritten at the flush
        bool stopped = false;           // moved to the stop list since it was cached
    };
    using Pair = std::pair<std::uint32_t, std::uint32_t>;  // SYSID, WORDID

    void changed();
    void setStatus(const std::string& text);
    bool nextMessage();
    void indexMessage();
    bool indexText(std::string_view text, std::uint32_t number);
    bool autoStopFires(std::int32_t count) const;
    void moveToStopList(const std::string& word, std::int32_t id, std::int32_t count);
    void prepare();
    bool indexBatch();
    void startFlush();
    void flushStep();
    void sortFlushWords();
    void flushFailed(bool wordList, const std::string& error);
    bool rollBackMasIdx();
    bool rollBackWords();
    void writeBuffers(DataFile& file);
    void openIndexReads();
    void closeFiles();
    // The cleanup (indexcleanup.cpp).
    void moveMarkedWords();
    void startCleanupFromIndexing();
    void decideByShare();
    void deleteByWord();
    void copyKeptRecords();
    void reloadIndex();
    bool deleteWords();
    void toDeletingWords(const char* status);
    void switchToFull();
    void markCountKeyStale();

    IndexArgs args_;
    IndexDisplay display_;
    int step_ = 0;
    std::int32_t mode_;
    std::int32_t pairBatch_ = 4000, wordBatch_ = 1000;
    bool indexNumbers_ = true, autoStop_ = true, footers_ = false;
    bool declined_ = false, ended_ = false, fileError_ = false, flushError_ = false;
    // finishStep(): 0 not begun, 1 the last flush, 2 "Indexing finished!", 3 the count key, 4 done
    int endStage_ = 0;
    std::uint8_t result_ = 2;
    bool wordListFlag_ = false;
    bool firstPending_ = false;  // the record in the buffer is the first to index
    bool atEnd_ = false;
    std::int32_t highestId_ = 0;
    std::uint32_t resume_ = kNoPosition;
    std::uint32_t storeCount_ = 0;
    std::uint32_t messageCount_ = 0;
    std::uint64_t messageSeq_ = 0;
    std::int64_t lastRead_ = 0;     // the MsgText record last read
    std::uint32_t lastNumber_ = 0;  // its message number
    std::unordered_set<std::string> stopWords_;
    WordCache<CachedWord> cache_;
    std::string upper_;  // the word being looked up, upper-cased (indexText, keepOwnWord)
    WordCache<StoredWord> stored_;  // WordList's words as read or written
    std::vector<Pair> pairs_;
    std::unordered_set<std::uint32_t> pairMessages_;
    // Word positions for phrases, as the phrase filter cuts the subject and the whole body (the
    // body's positions follow the subject's with a gap): (word id, position) of the message
    // being cut, then of every message of the flush, one block per message sorted by word.
    using WordAt = std::pair<std::uint32_t, std::uint32_t>;
    std::vector<WordAt> wordAt_, flushAt_;
    std::unordered_map<std::uint32_t, std::pair<std::size_t, std::size_t>> blockOf_;
    std::uint32_t ordinal_ = 0;
    std::vector<std::uint32_t> positionsOut_;
    // setPositions()'s cursor: the message whose block it walks, where it stands, the block's end.
    std::uint64_t atMessage_ = ~0ull;
    std::size_t atCursor_ = 0, blockEnd_ = 0;
    // The cleanup's copy: the kept words, then their records' positions, for the new file.
    struct CopiedAt {
        std::uint64_t pair;  // message << 32 | word
        std::uint32_t from, n;
    };
    std::set<std::uint32_t> copiedWords_;
    std::vector<CopiedAt> copiedAt_;
    std::vector<std::uint32_t> copiedPositions_;
    void keepCopiedPositions();
    void keepPositions(std::string_view body, std::size_t from, std::size_t to, std::size_t mark,
                       std::uint32_t partBase);
    void setPositions(std::uint32_t number, std::uint32_t word);
    void keepOwnWord(std::string_view word, std::uint32_t at, std::vector<WordAt>& out);
    std::set<std::int32_t> deleteQueue_;
    // Flush state.
    int phase_ = 0;
    std::size_t pairCursor_ = 0, wordCursor_ = 0;
    std::int64_t appended_ = 0;
    std::vector<const WordCache<CachedWord>::Entry*> flushWords_;
    // Cleanup state.
    std::int64_t sum_ = 0;
    bool origin_ = false;  // started by step 9: the run returns there
    std::int64_t savedCount_ = 0, savedTotal_ = 0;
    std::int64_t refreshStep_ = 1;
    std::set<std::int32_t>::const_iterator cursor_;
    std::int64_t deletions_ = 0;
};

// The progress window of a run: title, heading, the two counters, the bar, the status line and
// "Break". It drives the run's steps from its timer, and then the end of the run (the last flush
// and the count key), and closes when that is done.
class IndexWindow : public QDialog {
public:
    explicit IndexWindow(WordIndexer& job);
    QPushButton* breakButton() const { return break_; }
    QLabel* statusLine() const { return status_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;  // Esc and the close box: as Break

private:
    void refresh();
    void showProgress();
    void tick();
    bool slice();
    void pressBreak();
    void beginEnd();

    WordIndexer& job_;
    QTimer timer_;
    QLabel* heading_;
    QLabel* read_;
    QLabel* outOf_;
    QLabel* toRead_;
    QProgressBar* bar_;
    QLabel* status_;
    QPushButton* break_;
    bool started_ = false;
    bool ending_ = false;  // the run's end is under way: Break is ignored
    bool inTick_ = false;  // the bar is brought up to date when the timer event ends
};

// Runs the indexer with its window on the caller's thread and returns its result (1 or 2).
// Needs the current database's globals; the caller writes the Forums record afterwards.
std::uint8_t INDEXFILE1(std::int32_t mode, std::int32_t speed, ULongField resume,
                        std::uint32_t forum, std::uint8_t type, LongField needsUpdate,
                        ULongField count);

}  // namespace qv
