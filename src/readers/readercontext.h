// What a source-format reader sees of the import: the source file, the run's settings, the
// import helpers and the staging files, all through one context object.
//
// The import engine hands its reader a context that wires in the real helpers and the staging
// files; the readers' tests hand a recording fake. Readers keep no module-level state: one
// reader object per source file, holding everything it needs between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// One line of a message as the readers collect it: at most 400 characters, without its line
// end; `continued` means no line break follows (a longer line goes on in the next record).
struct LineRecord {
    static constexpr std::size_t kWidth = 400;
    std::string text;  // the characters used (never more than kWidth)
    bool continued = false;
    std::uint32_t length() const { return static_cast<std::uint32_t>(text.size()); }
};
// The lines of one message in file order; line numbers count from 1.
using LineQueue = std::vector<LineRecord>;

// The staging record of one message (the fields of NHR the readers fill). Widths are those of
// the stored record; the engine cuts longer values when it writes them.
struct StagedMessage {
    std::uint32_t internal = 0;   // target database id (from dbQueue)
    std::uint32_t msgNumber = 0;  // the message's number
    std::uint32_t refNumber = 0;  // the number of the message it answers
    std::string forDescription;   // 100: the target database's name
    std::uint8_t sectionNumber = 0;
    std::string secDescription;  // 30
    std::string heading;         // 50: the subject
    std::string sCisAdress;      // 60: sender's address (lower case for Internet mail)
    std::string sName;           // 40
    std::string rCisAdress;      // 60
    std::string rName;           // 40
    std::uint8_t dummy = 0;      // hold status
    std::int32_t date = 0;       // standard date
    std::int32_t time = 0;       // standard time
    std::uint8_t mailType = 0;   // 1 received, 2 sent
    std::string recipType;       // 2: "TO" for the main receiver of a mail
    std::string msgText;         // up to 64,000 characters
};

// A carbon-copy receiver of a staged mail (CCT).
struct StagedCopy {
    std::uint32_t mailId = 0;  // the staged mail's refNumber
    std::string rName;         // 40
    std::string rCisAdress;    // 60
    std::string recipType;     // "CC" or "BC"
};

// A message id or reference of a staged news message (TID).
struct StagedId {
    std::string idString;  // 60
    std::uint32_t msgNumber = 0;
};

// The run's selection, set by the Import Wizard before the run.
struct ImportSelection {
    bool mail = true;
    bool forum = true;
    bool newsgroup = true;
    std::uint8_t filter = 0;  // 2: "Import no messages (database creation only)"
    bool allowReimport = false;
    std::string mailboxName;      // 40: the description of the target mail database
    std::uint8_t targetKind = 0;  // 2 a mailbox, 1 a forum database (formats that do not say)
    std::string targetDatabase;   // 100
    std::string mailboxAddress;   // 60: the target mailbox's main address as stored
};

// The four counters the import and merge windows show; the readers add to `skipped`.
struct ImportCounters {
    std::uint32_t existing = 0;   // messages in the current database before its import
    std::uint32_t skipped = 0;    // messages passed over
    std::uint32_t converted = 0;  // staged records
    std::uint32_t imported = 0;   // messages imported
};

// What dbQueue answers for a database name.
struct TargetDatabase {
    std::uint32_t id = 0;
    std::uint8_t type = 1;  // 1 forum, 2 mail, 3 newsgroup
    bool selected = false;
};

// A file beside the source file (the table of contents beside a mailbox), read in raw blocks
// as the source file is; closed when destroyed.
class CompanionFile {
public:
    virtual ~CompanionFile() = default;
    virtual std::uint64_t size() const = 0;
    // The next raw block of ReaderContext::kBlockSize bytes (shorter at the end); false when
    // none could be read (end of file or a read error).
    virtual bool readBlock(std::string& block) = 0;
};

class ReaderContext {
public:
    static constexpr std::size_t kBlockSize = 10000;

    virtual ~ReaderContext() = default;

    // The source file: its size, and its next raw block of kBlockSize bytes (shorter at the
    // end). False when no block could be read (end of file or a read error).
    virtual std::uint64_t sourceFileSize() const = 0;
    virtual bool readBlock(std::string& block) = 0;

    // The run's format name ("Unix Mail", ...), selection and counters.
    virtual const std::string& importTypeName() const = 0;
    virtual const ImportSelection& selection() const = 0;
    virtual ImportCounters& counters() = 0;

    // DbQueue mode 5: finds the run's database of `name` (upper-cased comparison) or adds a
    // new one of type 3 when `type` is 3, else of type 1; `type` tells the kind wanted.
    virtual TargetDatabase dbQueue(const std::string& name, std::uint8_t type) = 0;
    // DbQueue mode 6: whether the run's list holds a database of that name.
    virtual bool dbQueueHas(const std::string& name) = 0;
    // InSaveFile: whether the save file holds the message of that database.
    virtual bool inSaveFile(std::uint32_t database, std::uint32_t msgNumber) = 0;
    // OwnAddress mode 3 over the staged message's sender and receiver addresses: 1 received,
    // 2 sent; rewrites the two addresses as that service does.
    virtual std::uint8_t ownAddress(StagedMessage& message) = 0;
    // PickNewsgroup: the first group of a comma-separated list that is a database of the run,
    // else the first one.
    virtual std::string pickNewsgroup(const std::string& groups) = 0;

    // The next id of the run (the Control file's counter, held by the engine).
    virtual std::uint32_t& nextId() = 0;

    // Appends to the staging files; false when the append failed (reported by the engine's
    // record services, as an append of the original was).
    virtual bool stage(const StagedMessage& message) = 0;
    virtual bool stageId(const StagedId& id) = 0;
    virtual bool stageCopy(const StagedCopy& copy) = 0;

    // The source file's full name, as the run opened it (empty when the context has none).
    virtual std::string sourceFileName() const { return {}; }
    // Opens the file of the full name `name` (one beside the source file) for reading; the
    // name is matched without regard to case, as names among foreign files are. Null when
    // there is no such file or it cannot be opened. The file is closed when the returned
    // object goes.
    virtual std::unique_ptr<CompanionFile> openCompanion(const std::string& /*name*/) {
        return nullptr;
    }
};

}  // namespace qv
