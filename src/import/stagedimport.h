// The importing phase of a run: the staged messages move into their databases, one target
// database after the other, in transactions.
//
// A job object driven by its window's timer: each step() does one batch of the current stage
// and says whether the job goes on, is done or has failed. The stages (the engine's numbers):
//
//   102  NextTargetDb: the first database left in TargetDbQueue becomes the current one
//        (DbQueue(1)), its files are opened by type, its sections cached, the count queues
//        emptied and NHR positioned at its first staged record. No database left: 88.
//   0    ImportTempRecords: ImportMsg for each staged record of the current database inside
//        a transaction (LOGOUT with a 5-second wait over the type's files), committed when
//        more than 400 messages were imported since it began and at the end of the database.
//        Just before each commit the messages of the transaction are added to the counts of
//        their persons, threads and sections, in the same transaction: rows and counts are
//        kept or lost together, whenever the run stops. Then mail with staged carbon copies:
//        22; otherwise 1.
//   22   the carbon-copy recipients of the new mail that are not the MailBox's own addresses
//        go into CCR; a transaction per batch over Mail and CCR.  Then 1.
//   1    person counts, 6 thread counts, 12 section counts: one step each, with nothing left
//        to write; mail goes from 1 back to 102, forum and newsgroup databases from 12, each
//        with the database's message count in the database list brought up to date
//        (TempFiles(25) or (23)).
//   88   the key of the save file is built (when it was appended to without it); the result
//        becomes 1 (unless the job was stopped early) and the stage 7: done.
//
// Between steps no transaction is open except in stage 0 (it spans batches). A failed step
// leaves no transaction open: the failing write has rolled it back and told the user. The
// run's imported counter holds the committed messages and those of the open transaction; a
// transaction that is rolled back takes its messages off it again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "import/countqueues.h"
#include "import/importrun.h"

namespace qv {

class DataFile;

class StagedImport {
public:
    enum class Step { more, done, failed };

    static constexpr int kNextTargetDb = 102;
    static constexpr int kRecords = 0;
    static constexpr int kCopies = 22;
    static constexpr int kPersonCounts = 1;
    static constexpr int kThreadCounts = 6;
    static constexpr int kSectionCounts = 12;
    static constexpr int kSaveFile = 88;
    static constexpr int kEnd = 7;
    // Messages imported in a transaction before it is committed.
    static constexpr int kCommitAfter = 400;

    // The importing phase of `run`, whose reading phase has ended (ControlLock(2), DbQueue(4));
    // bodies carry `startDate` and `startTime`, the run's start.
    StagedImport(ImportRun& run, std::int32_t startDate, std::int32_t startTime);
    // Commits an open transaction (what was imported stays) and closes the database's files.
    ~StagedImport();
    StagedImport(const StagedImport&) = delete;
    StagedImport& operator=(const StagedImport&) = delete;

    // One batch of the current stage: at most `batchSize` + 1 units.
    Step step(int batchSize);
    // Ends the job early: an open transaction is committed.
    void cancel();
    // Imports no more records: the current database keeps what was imported and gets its carbon
    // copies and counts for it, later databases are left out, and the job ends with the save
    // file's key, its result left at 2.
    void stopAfterThisDatabase();

    // Units handled in the current stage 0 or 22 (records read), for the progress bar.
    std::uint32_t unitsHandled() const { return units_; }

    int stage() const { return stage_; }
    // 2 (errors) until the save file's key has been built, then 1; 2 for a stopped job.
    std::uint8_t result() const { return result_; }
    // The current database and its type (0 before the first).
    std::uint32_t database() const { return database_; }
    std::uint8_t type() const { return type_; }

private:
    struct Section {
        std::uint8_t number;
        std::uint32_t id;
        std::string description;
    };

    Step nextTargetDb();
    Step importRecords(int batchSize);
    Step addCopies(int batchSize);
    Step addCounts();
    Step buildSaveFile();
    Step fail();

    bool begin(const std::vector<DataFile*>& files);
    // Writes the counts of the open transaction's messages into it and commits; false (and
    // the transaction dropped) when that failed.
    bool commitNow();
    // The open transaction is gone without its commit: its messages leave the counter and
    // their counts the queues.
    void dropTransaction();
    bool sectionOf(std::uint32_t& id);
    void closeDatabase();

    ImportRun& run_;
    std::int32_t startDate_;
    std::int32_t startTime_;
    int stage_ = kNextTargetDb;
    std::uint8_t result_ = 2;
    std::uint32_t database_ = 0;
    std::uint8_t type_ = 0;
    std::vector<int> openFiles_;
    std::vector<Section> sections_;
    CountQueues counts_;
    bool inTransaction_ = false;
    int changes_ = 0;
    std::uint32_t copyMail_ = 0;  // the mail of the carbon copies being added
    bool copyMailThere_ = false;
    std::uint32_t units_ = 0;
    bool stopping_ = false;
};

}  // namespace qv
