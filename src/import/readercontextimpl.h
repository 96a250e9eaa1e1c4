// The reader context that the import engine hands to the readers: the source file read in raw
// blocks through file 12, a companion file beside it through file 31, the run's choices and
// counters, the import helpers over the run's databases, the run's id counter, and appends to
// the staging files.
//
// Appends go to NHR, TID and CCT, which TempFiles(24) opened in stream mode; after every 400
// staged messages the three files are flushed and put back into stream mode. A record whose
// key the staging file already holds (the same forum message twice in one run, a recipient
// named twice) is passed over and counted as skipped: the first one stands for both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "import/importrun.h"
#include "readers/readercontext.h"

namespace qv {

class StagingContext : public ReaderContext {
public:
    // Staged messages between two flushes of the staging files.
    static constexpr std::uint32_t kFlushEvery = 400;

    // The context of `run`, whose choices stand as they are now.
    explicit StagingContext(ImportRun& run);
    ~StagingContext() override;

    // Opens `path` as the raw-block source file (file 12), closing the one before, and sets
    // run.SourceFileSize; false when it cannot be opened (the caller reports it).
    bool openSource(const std::string& path);
    void closeSource();
    // Opens `path` as the xBase table `number` (11, 20, 21 or 40) and sets run.SourceFileSize;
    // false when it cannot be opened (the table's error tells why). Closed with the context.
    bool openTable(int number, const std::string& path);
    void closeTable();
    // A flush of the staging files failed (told): records of the run are lost, so none of it
    // may be imported.
    bool failed() const { return failed_; }

    std::uint64_t sourceFileSize() const override;
    bool readBlock(std::string& block) override;
    std::size_t readBlockTo(char* dest, std::string& scratch) override;
    bool rewindSource() override;

    const std::string& importTypeName() const override { return typeName_; }
    const ImportSelection& selection() const override { return selection_; }
    ImportCounters& counters() override;

    TargetDatabase dbQueue(const std::string& name, std::uint8_t type) override;
    bool dbQueueHas(const std::string& name) override;
    bool inSaveFile(std::uint32_t database, std::uint32_t msgNumber) override;
    std::uint8_t ownAddress(StagedMessage& message) override;
    std::string pickNewsgroup(const std::string& groups) override;

    std::uint32_t& nextId() override;

    bool stage(const StagedMessage& message) override;
    bool stageId(const StagedId& id) override;
    bool stageCopy(const StagedCopy& copy) override;

    std::string sourceFileName() const override { return sourceName_; }
    // One companion at a time: a second one while the first is open gives null.
    std::unique_ptr<CompanionFile> openCompanion(const std::string& name) override;

private:
    class Companion;

    ImportRun& run_;
    std::string typeName_;
    ImportSelection selection_;
    std::string sourceName_;
    std::uint32_t sinceFlush_ = 0;
    int table_ = 0;  // the open xBase table
    bool companionOpen_ = false;
    bool failed_ = false;
};

}  // namespace qv
