// The merge of one database into another of the same kind: the pair the user chose, and the job
// that copies every message of the source into the target. The source stays as it is.
//
// The job reuses the import's machinery: the source's messages are staged in NHR (and the
// message-ids of newsgroup messages in TID) as a reader stages what it reads, then go into the
// target through ImportMsg as an import's do. Its stages, one step per timer event:
//
//   -31  kPrepare  the source is current with its files open (open()): the existing count, the
//                  id counter locked and lent to the run (ControlLock(1)), the staging files made
//                  afresh (TempFiles(24)).
//    10  kStage    one batch of source headers staged (MergeToTemp); at their end the source's
//                  files close.
//   101  kSwitch   the counter written back and the staging keys built (ControlLock(2)); the
//                  target becomes current with its files open and its sections cached.
//     0  kMerge    one batch of staged records merged (MergeMsg) in a transaction (LOGOUT with a
//                  5-second wait) that spans batches, committed once more than 400 messages
//                  went in and at the end of the records; just before each commit its messages
//                  are added to the counts of persons, threads and sections (mail: persons
//                  only) in the same transaction.
//   1, 6, 12       one step each, with the counts written already; then the database list's
//                  count of the target.
//    88  kTopics   the target's topics get date and time 0; its files close.
//     7  kEnd      done.
//
// What holds: from -31 to 101 the Control file is locked and the counter lent to the run; only
// stage 0 leaves a transaction open between steps. A failed step has rolled its transaction
// back (and the failing write has told the user); cancel() rolls back what was not committed,
// so every message is either in the target whole, with its counts, or not at all. The run's
// imported counter loses the messages of a transaction that is rolled back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/countqueues.h"
#include "runtime/bytestring.h"

namespace qv {

class ImportRun;

// The pair of databases to merge.
struct MergeDef {
    std::uint32_t sourceId = 0;
    std::uint32_t targetId = 0;
    FixedString<100> sourceName;
    FixedString<100> targetName;
    FixedString<60> sourceAddress;
    FixedString<60> targetAddress;  // FOR.MAILADDRESS of a target MailBox
    std::uint8_t sourceType = 0;    // 1 forum, 2 mail, 3 newsgroup
    std::uint8_t targetType = 0;
};

// The pair handed from the merge window to its engine: mode 2 keeps `def`, mode 3 copies the
// kept pair into `def`; other modes do nothing.
void MergeDefStore(int mode, MergeDef& def);

class DatabaseMerge {
public:
    enum class Step { more, done, failed };

    static constexpr int kPrepare = -31;
    static constexpr int kStage = 10;
    static constexpr int kSwitch = 101;
    static constexpr int kMerge = 0;
    static constexpr int kPersonCounts = 1;
    static constexpr int kThreadCounts = 6;
    static constexpr int kSectionCounts = 12;
    static constexpr int kTopics = 88;
    static constexpr int kEnd = 7;
    // Messages merged in a transaction before it is committed.
    static constexpr int kCommitAfter = 400;

    // The merge of `def` on `run` (claimed as a merge); bodies carry `startDate` and `startTime`.
    DatabaseMerge(ImportRun& run, const MergeDef& def, std::int32_t startDate,
                  std::int32_t startTime);
    // Rolls back what was not committed and closes the current database's files and the lists.
    ~DatabaseMerge();
    DatabaseMerge(const DatabaseMerge&) = delete;
    DatabaseMerge& operator=(const DatabaseMerge&) = delete;

    // Opens the database list and the Control file and makes the source the current database
    // with its files open. False when the source is not in the database list.
    bool open();
    // One batch of the current stage: at most `batchSize` + 1 units.
    Step step(int batchSize);
    // Ends the job early: an open transaction is rolled back, a counter still lent is given back.
    void cancel();

    int stage() const { return stage_; }
    // Stage 0 has begun and not ended: stopping now leaves the counts short.
    bool begun() const { return begun_; }
    // Units of the current stage 10 or 0 (headers staged, records merged), and their total.
    std::uint32_t unitsHandled() const { return units_; }
    std::uint32_t unitsTotal() const { return total_; }

private:
    Step prepare();
    Step stageBatch(int batchSize);
    Step switchToTarget();
    Step mergeBatch(int batchSize);
    Step addCounts();
    Step clearTopics();
    Step fail();

    bool makeCurrent(std::uint32_t id);
    void openFiles();
    void closeFiles();
    bool mergeToTemp();
    std::uint8_t mergeMsg(ImportedIds& ids, std::uint32_t& sectionId);
    bool sectionOf(std::uint32_t& id);
    // Writes the counts of the open transaction's messages into it and commits; false (and
    // the transaction dropped) when that failed.
    bool commitNow();
    // The open transaction is gone without its commit: its messages leave the counter and
    // their counts the queues.
    void dropTransaction();

    ImportRun& run_;
    MergeDef def_;
    std::int32_t startDate_;
    std::int32_t startTime_;
    int stage_ = kPrepare;
    std::uint8_t type_ = 0;
    std::vector<int> openFiles_;
    bool listsOpen_ = false;
    bool inTransaction_ = false;
    bool begun_ = false;
    int changes_ = 0;
    std::uint32_t units_ = 0;
    std::uint32_t total_ = 0;
    struct Section {
        std::uint8_t number;
        std::uint32_t id;
        std::string description;
    };
    std::vector<Section> sections_;
    CountQueues counts_;
};

}  // namespace qv
