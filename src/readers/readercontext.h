// What a source-format reader sees of the import: the source file, the run's settings, the
// import helpers and the staging files, all through one context object.
//
// The import engine hands its reader a context that wires in the real helpers and the staging
// files; the readers' tests hand a recording fake. Readers keep no module-level state: one
// reader object per source file, holding everything it needs between calls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// One line of a message as the readers collect it: at most 400 characters, without its line
// end; `continued` means no line break follows (a longer line goes on in the next record).
// The characters lie in the queue that holds the line, or are a constant text that the MIME
// filter puts in its place. A line may be shortened where it lies or pointed at such a
// constant, never at characters that do not outlive the queue.
struct MessageLine {
    static constexpr std::size_t kWidth = 400;
    std::string_view text;  // never more than kWidth characters
    bool continued = false;
    std::uint32_t length() const { return static_cast<std::uint32_t>(text.size()); }
};

// The lines of one message in file order; line numbers count from 1. The queue holds the
// characters of all its lines one after another in large buffers that it keeps when it is
// cleared, so that a line costs no string of its own and a queue filled again no allocation.
// Each line that is not continued is followed there by a CR LF, so that the lines of a message
// text can be copied into it in one piece.
class LineQueue;
class LineCollector;
std::string BuildMsgText(const LineQueue& queue, std::size_t lastLine, std::size_t firstLine);

class LineQueue {
public:
    using iterator = std::vector<MessageLine>::iterator;
    using const_iterator = std::vector<MessageLine>::const_iterator;
    using reverse_iterator = std::vector<MessageLine>::reverse_iterator;
    using const_reverse_iterator = std::vector<MessageLine>::const_reverse_iterator;

    LineQueue() = default;
    // A copy holds copies of the characters.
    LineQueue(const LineQueue& other);
    LineQueue& operator=(const LineQueue& other);
    // Moving keeps the buffers, so the lines' texts stay where they are; what is moved from is
    // left empty.
    LineQueue(LineQueue&& other) noexcept { *this = std::move(other); }
    LineQueue& operator=(LineQueue&& other) noexcept;

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    MessageLine& operator[](std::size_t index) { return lines_[index]; }
    const MessageLine& operator[](std::size_t index) const { return lines_[index]; }
    MessageLine& back() { return lines_.back(); }
    const MessageLine& back() const { return lines_.back(); }
    iterator begin() { return lines_.begin(); }
    iterator end() { return lines_.end(); }
    const_iterator begin() const { return lines_.begin(); }
    const_iterator end() const { return lines_.end(); }
    reverse_iterator rbegin() { return lines_.rbegin(); }
    reverse_iterator rend() { return lines_.rend(); }
    const_reverse_iterator rbegin() const { return lines_.rbegin(); }
    const_reverse_iterator rend() const { return lines_.rend(); }

    // Adds a line with a copy of its characters.
    void push_back(const MessageLine& line);
    // Forgets every line; the buffers stay for the next message.
    void clear();

private:
    friend class LineCollector;
    friend std::string BuildMsgText(const LineQueue&, std::size_t, std::size_t);

    // For the collector, which writes a line in place: room for at least `size` characters
    // and a line end after those held, which commit() then adds as the next line. Neither
    // moves what is held.
    char* room(std::size_t size) {
        return static_cast<std::size_t>(limit_ - next_) >= size + kLineEnd.size() ? next_
                                                                                  : grow(size);
    }
    // Adds the `length` characters written at room() as a line, with a CR LF after it when it
    // is not continued.
    void commit(std::size_t length, bool continued) {
        lines_.push_back({{next_, length}, continued});
        next_ += length;
        if (!continued) {
            kLineEnd.copy(next_, kLineEnd.size());
            next_ += kLineEnd.size();
        }
        characters_ += length;
    }

    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    static constexpr std::size_t kBufferSize = std::size_t{64} << 10;
    static constexpr std::string_view kLineEnd = "\r\n";
    static constexpr std::size_t kNoBuffer = static_cast<std::size_t>(-1);

    char* grow(std::size_t size);
    // Whether all of `text` lies in buffer `buffer`, and the buffer that holds it (kNoBuffer:
    // none, it is a constant).
    bool holds(std::size_t buffer, std::string_view text) const;
    std::size_t bufferOf(std::string_view text) const;

    std::vector<MessageLine> lines_;
    std::vector<Buffer> buffers_;
    std::size_t current_ = 0;     // the buffer being filled
    char* next_ = nullptr;        // where its next character goes
    char* limit_ = nullptr;       // its end
    std::size_t characters_ = 0;  // added since the last clear(): a bound for a message text
};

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
    // The same block read straight into `dest`, which has room for kBlockSize bytes: the number
    // of bytes read, 0 when none could be read (what `dest` then holds is of no use). A context
    // that can fill `dest` without a string in between overrides this; by default the block
    // goes through readBlock() into `scratch`, a string the caller keeps for its allocation.
    virtual std::size_t readBlockTo(char* dest, std::string& scratch) {
        scratch.clear();
        if (!readBlock(scratch)) return 0;
        const std::size_t n = std::min(scratch.size(), kBlockSize);
        std::memcpy(dest, scratch.data(), n);
        return n;
    }

    // Sets the source file back to its start, so that the next block read is its first (the
    // format read in two passes goes over its file twice). False when it cannot.
    virtual bool rewindSource() { return false; }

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
