// The CLARION driver: fixed-length record files in the .DAT layout that the raw word-list scan
// reads past the driver (all numbers little-endian):
//   header       85 bytes: signature, attributes, counts of keys, records (deleted ones
//                included), deleted records, field, picture and array descriptors, the stored
//                record length, the offset of the first record, and a change counter;
//   descriptors  fields (27 bytes each), keys (19 bytes and 6 per component), arrays (6 bytes
//                and 4 per dimension), all made from the declaration;
//   records      slots of a 5-byte prefix (bit 0x10 of its first byte: deleted) and the image.
// A record number is a slot's 1-based place, so only pack moves records: a delete marks its
// slot and an add appends one, since a browse or the scan may still hold a number.
//
// Keys live in memory, sorted sets of (key image, record number), built at open and kept up to
// date by every write. Writers of all program instances take turns through a lock on the header
// bytes, and every write bumps the change counter: another instance that finds a counter it has
// not seen reloads its keys.
//
// A transaction keeps the turn to its end (one that has not used the file yet lets it go while
// it waits for a hold) and keeps its changes in memory (its own reads see them); nothing
// reaches the file before commit, which writes a journal first (datjournal.h), then the header
// and the slots, under the file's commit lock, which readers of other instances hold shared
// while they read, never while they wait for a hold. So no instance ever reads what was not
// committed, and a killed commit is settled from the journal by the next instance that opens,
// writes or sees the header change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/datafile.h"
#include "runtime/datjournal.h"
#include "runtime/datlayout.h"
#include "runtime/keycodec.h"
#include "runtime/lockfile.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

using namespace dat;

constexpr std::uint16_t kSignature = 0x3343;
// Key descriptor flags (byte 17), and the descending mark on a component's type byte.
constexpr std::uint8_t kKeyDup = 1;
constexpr std::uint8_t kKeyNoCase = 2;
constexpr std::uint8_t kKeyOpt = 4;
constexpr std::uint8_t kKeyPrimary = 8;
constexpr std::uint8_t kKeyIndex = 16;
constexpr std::uint8_t kDescendingMark = 0x80;

constexpr std::size_t kMaxDescriptors = 32u << 20;  // beyond this a header is garbage
constexpr std::size_t kReadBlock = 1u << 20;        // bytes read at a time when loading keys
// A batch of rewrites this large leaves the keys that allow duplicates to be built again at
// their next read, instead of moving each record in them (the indexer's flush rewrites every
// word it saw, and each would move in the count key).
constexpr std::size_t kLazyBatch = 256;
constexpr std::size_t kGatherGap = 8192;            // a gathered write reads across gaps this small
constexpr int kWriteWaitSeconds = 10;               // for another instance's write or transaction
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();

using Bytes = std::vector<std::uint8_t>;
using Header = std::array<std::uint8_t, kHeaderSize>;

void put16(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 2; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put32(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Error make(int code) {
    return {code, errorTextOf(code)};
}
Error make(int code, const std::string& detail) {
    return {code, errorTextOf(code) + " (" + detail + ")"};
}

// The error of the last failed system call; call it before anything that may change errno.
Error systemError(const std::string& what) {
    const int e = errno;
    const int code =
        e == EACCES || e == EPERM || e == EROFS ? err::kAccessDenied : err::kFileSystemError;
    return make(code, what + ": " + std::strerror(e));
}

// Reads up to n bytes at `at`: the count read (short only at the end of the file), -1 on error.
std::int64_t readAt(int fd, std::uint8_t* buf, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, buf + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
}

bool writeAt(int fd, const std::uint8_t* buf, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(fd, buf + done, n - done, static_cast<off_t>(at + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::uint8_t typeCode(FieldType t) {
    switch (t) {
        case FieldType::String:
            return 3;
        case FieldType::Long:
        case FieldType::ULong:
        case FieldType::Date:
            return 1;
        case FieldType::Byte:
            return 5;
        case FieldType::Short:
        case FieldType::UShort:
            return 6;
        case FieldType::Real:
            return 2;
        case FieldType::Group:
            return 7;
    }
    return 0;
}

// PREFIX:NAME in upper case, cut or blank-padded to the descriptor's 16 bytes.
std::string storedName(const FileDecl& d, const std::string& name) {
    std::string s = upper(d.prefix().empty() ? name : d.prefix() + ":" + name);
    s.resize(kNameSize, ' ');
    return s;
}

void putName(std::uint8_t* p, const std::string& name) {
    std::memcpy(p, name.data(), kNameSize);
}

Bytes describeFields(const FileDecl& d) {
    Bytes out;
    std::size_t arrays = 0;
    for (const FieldDecl& f : d.fields()) {
        std::uint8_t desc[kFieldDescSize] = {};
        desc[0] = typeCode(f.type);
        putName(desc + 1, storedName(d, f.name));
        put16(desc + 17, f.offset);
        put16(desc + 19, f.size);
        if (f.dim > 1) put16(desc + 23, ++arrays);
        out.insert(out.end(), desc, desc + kFieldDescSize);
    }
    return out;
}

Bytes describeKeys(const FileDecl& d) {
    Bytes out;
    for (const KeyDecl& k : d.keys()) {
        std::uint8_t desc[kKeyDescSize] = {};
        desc[0] = static_cast<std::uint8_t>(k.parts.size());
        putName(desc + 1, storedName(d, k.name));
        desc[17] = static_cast<std::uint8_t>(
            (k.flags & kDup ? kKeyDup : 0) | (k.flags & kNoCase ? kKeyNoCase : 0) |
            (k.flags & kOpt ? kKeyOpt : 0) | (k.flags & kPrimary ? kKeyPrimary : 0) |
            (k.flags & kIndex ? kKeyIndex : 0));
        out.insert(out.end(), desc, desc + kKeyDescSize);
        for (std::size_t i = 0; i < k.parts.size(); ++i) {
            const FieldDecl& f = d.fields()[k.fieldIndex[i]];
            std::uint8_t component[kKeyComponentSize] = {};
            component[0] = typeCode(f.type) | (k.parts[i].descending ? kDescendingMark : 0);
            put16(component + 1, k.fieldIndex[i] + 1);
            put16(component + 3, f.offset);
            component[5] = static_cast<std::uint8_t>(std::min<std::size_t>(f.size, 0xFF));
            out.insert(out.end(), component, component + kKeyComponentSize);
        }
    }
    return out;
}

Bytes describeArrays(const FileDecl& d) {
    Bytes out;
    for (std::size_t i = 0; i < d.fields().size(); ++i) {
        const FieldDecl& f = d.fields()[i];
        if (f.dim <= 1) continue;
        std::uint8_t desc[kArrayDescSize + kArrayDimSize] = {};
        put16(desc, i + 1);
        put16(desc + 2, 1);
        put16(desc + 4, f.size * f.dim);
        put16(desc + 6, f.dim);
        put16(desc + 8, f.size);
        out.insert(out.end(), std::begin(desc), std::end(desc));
    }
    return out;
}

// Header and descriptors of a file of `records` live records.
Bytes newImage(const FileDecl& d, std::int64_t records, std::uint32_t changes) {
    const Bytes fields = describeFields(d), keys = describeKeys(d), arrays = describeArrays(d);
    Bytes out(kHeaderSize, 0);
    put16(out.data(), kSignature);
    out[kAtKeys] = static_cast<std::uint8_t>(d.keys().size());
    put32(out.data() + kAtRecords, static_cast<std::uint64_t>(records));
    put16(out.data() + kAtFields, d.fields().size());
    put16(out.data() + kAtArrays, arrays.size() / (kArrayDescSize + kArrayDimSize));
    put16(out.data() + kAtRecordLength, d.recordSize() + kPrefixSize);
    put32(out.data() + kAtDataOffset, kHeaderSize + fields.size() + keys.size() + arrays.size());
    put32(out.data() + kAtChanges, changes);
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), keys.begin(), keys.end());
    out.insert(out.end(), arrays.begin(), arrays.end());
    return out;
}

// What the format cannot hold: 47 (80 for a memo), so that create and open refuse alike.
Error checkDeclaration(const FileDecl& d) {
    const std::string& label = d.label();
    if (d.memoSize() > 0) return make(err::kUnsupported, label + ": this driver keeps no memo");
    if (d.recordSize() + kPrefixSize > 0xFFFF)
        return make(err::kRecordDeclaration, label + ": the record is too long for the format");
    if (d.fields().size() > kMaxFields)
        return make(err::kRecordDeclaration, label + ": too many fields for the format");
    for (const FieldDecl& f : d.fields())
        if (f.size * f.dim > 0xFFFF)
            return make(err::kRecordDeclaration, label + ": field " + f.name + " is too long");
    if (d.keys().size() > 0xFF)
        return make(err::kRecordDeclaration, label + ": too many keys for the format");
    for (const KeyDecl& k : d.keys()) {
        if (k.parts.empty() || k.parts.size() > 0xFF)
            return make(err::kRecordDeclaration,
                        label + ": key " + k.name + " needs 1 to 255 components");
        for (int fi : k.fieldIndex)
            if (fi < 0)
                return make(err::kRecordDeclaration,
                            label + ": key " + k.name + " names a field that is not declared");
    }
    return {};
}

// What open learns from a file that matches its declaration.
struct Layout {
    Header header{};
    std::uint64_t dataOffset = 0;
    std::size_t slotSize = 0;
    dev_t device = 0;
    ino_t inode = 0;
};

// Why the 85 bytes cannot be the header of a file this driver reads; empty when they can.
std::string headerFault(const Header& h) {
    if (get16(h.data()) != kSignature) return "not a data file of this format";
    const unsigned attributes = get16(h.data() + kAtAttributes);
    if (attributes & kMemoAttribute) return "the file has a memo, which this driver does not read";
    if (attributes & kForeignAttributes)
        return "the file uses attributes this driver does not read";
    if (get16(h.data() + kAtRecordLength) < kPrefixSize) return "the record length is too small";
    if (get32(h.data() + kAtDataOffset) < kHeaderSize) return "the records start inside the header";
    if (get32(h.data() + kAtDeleted) > get32(h.data() + kAtRecords))
        return "more deleted records than records";
    return {};
}

// Reads and checks the header and descriptors: 36 for a file that is not one of ours or is
// cut short, 47 for one whose record layout differs from the declaration.
Error readLayout(int fd, const std::string& path, const FileDecl& d, Layout& out) {
    auto invalid = [&](const std::string& why) {
        return make(err::kInvalidDataFile, path + ": " + why);
    };
    auto differs = [&](const std::string& why) {
        return make(err::kRecordDeclaration, path + ": " + why);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return systemError(path);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    Header& h = out.header;
    if (size < kHeaderSize) return invalid("the file is shorter than its header");
    std::int64_t got = readAt(fd, h.data(), kHeaderSize, 0);
    if (got < 0) return systemError(path);
    if (got != static_cast<std::int64_t>(kHeaderSize)) return invalid("the header is cut short");
    if (std::string why = headerFault(h); !why.empty()) return invalid(why);
    const std::uint64_t dataOffset = get32(h.data() + kAtDataOffset);
    const std::size_t slotSize = get16(h.data() + kAtRecordLength);
    if (dataOffset > size) return invalid("the records start past the end of the file");
    if (dataOffset - kHeaderSize > kMaxDescriptors) return invalid("the descriptors are too long");

    Bytes desc(dataOffset - kHeaderSize);
    got = readAt(fd, desc.data(), desc.size(), kHeaderSize);
    if (got < 0) return systemError(path);
    if (got != static_cast<std::int64_t>(desc.size()))
        return invalid("the descriptors are cut short");
    const auto cut = invalid("the descriptors run into the records");
    std::size_t at = std::size_t{get16(h.data() + kAtFields)} * kFieldDescSize;
    if (at > desc.size()) return cut;
    for (unsigned k = 0; k < h[kAtKeys]; ++k) {
        if (at + kKeyDescSize > desc.size()) return cut;
        at += kKeyDescSize + desc[at] * kKeyComponentSize;
    }
    at += std::size_t{get16(h.data() + kAtPictures)} * kPictureDescSize;
    if (at > desc.size()) return cut;
    const std::size_t arraysAt = at;
    for (unsigned a = 0; a < get16(h.data() + kAtArrays); ++a) {
        if (at + kArrayDescSize > desc.size()) return cut;
        at += kArrayDescSize + get16(desc.data() + at + 2) * kArrayDimSize;
        if (at > desc.size()) return cut;
    }

    if (slotSize != d.recordSize() + kPrefixSize)
        return differs("records of " + std::to_string(slotSize - kPrefixSize) + " bytes, " +
                       std::to_string(d.recordSize()) + " declared");
    if (get16(h.data() + kAtFields) != d.fields().size())
        return differs(std::to_string(get16(h.data() + kAtFields)) + " fields, " +
                       std::to_string(d.fields().size()) + " declared");
    const Bytes fields = describeFields(d);
    for (std::size_t i = 0; i < d.fields().size(); ++i) {
        const auto from = static_cast<std::ptrdiff_t>(i * kFieldDescSize);
        if (!std::equal(fields.begin() + from, fields.begin() + from + kFieldDescSize,
                        desc.begin() + from))
            return differs("field " + std::string(clip(storedName(d, d.fields()[i].name))) +
                           " is stored differently");
    }
    const Bytes arrays = describeArrays(d);
    if (!std::equal(arrays.begin(), arrays.end(),
                    desc.begin() + static_cast<std::ptrdiff_t>(arraysAt),
                    desc.begin() + static_cast<std::ptrdiff_t>(at)))
        return differs("the dimensioned fields are stored differently");
    out.dataOffset = dataOffset;
    out.slotSize = slotSize;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    return {};
}

// Writes `head` and then whatever `fill(fd, offset)` writes to a new file beside `path`, and
// renames it into place, so that the path names either the old file or the whole new one.
template <class Fill>
Error replaceFile(const std::string& path, const Bytes& head, std::optional<mode_t> mode,
                  Fill fill) {
    const std::string temp = buildingName(path);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::open(temp.c_str(), flags, 0666);
    if (fd < 0 && errno == EEXIST) {  // left behind by a crash of an earlier process
        ::unlink(temp.c_str());
        fd = ::open(temp.c_str(), flags, 0666);
    }
    if (fd < 0) return systemError("cannot write " + temp);
    Error e;
    if (mode && ::fchmod(fd, *mode) != 0) e = systemError(temp);
    if (!e && !writeAt(fd, head.data(), head.size(), 0)) e = systemError(temp);
    if (!e) e = fill(fd, head.size());
    if (!e && ::fsync(fd) != 0) e = systemError(temp);
    if (::close(fd) != 0 && !e) e = systemError(temp);
    if (e) {
        ::unlink(temp.c_str());
        return e;
    }
    return publishFile(temp, path, true);
}

// The record number at the start of a position string; false when it is none of ours.
bool recordOfPosition(const std::string& position, std::int64_t& record) {
    if (position.size() < 8) return false;
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(position[i]);
    record = static_cast<std::int64_t>(v);
    return true;
}

class ClarionDriver final : public FileDriver {
public:
    explicit ClarionDriver(DataFile& file) : file_(file), decl_(file.decl()) {
        // A seek from the buffer needs an image even where an OPT key leaves the record out.
        for (KeyDecl k : decl_.keys()) {
            k.flags &= ~kOpt;
            seekKeys_.push_back(std::move(k));
        }
    }
    ~ClarionDriver() override { close(); }

    Error create(bool replace) override;
    Error open(Access mode) override;
    Error close() override;
    Error measure(std::int64_t* bytes) override;
    Error set(int key, bool fromBuffer) override;
    Error setPointer(std::int64_t pointer) override;
    Error next() override { return step(true); }
    Error previous() override { return step(false); }
    Error get(int key) override;
    Error getPosition(const std::string& position) override;
    Error getPointer(std::int64_t pointer) override;
    Error add(bool updateKeys) override;
    Error put() override;
    Error writeMany(const std::uint8_t* images, std::int64_t* pointers, std::size_t count,
                    std::size_t* written) override;
    Error remove() override;
    Error release() override {
        lock_.releaseHold();
        return {};
    }
    Error records(std::int64_t* n) override;
    Error empty() override;
    Error build(int key) override;
    Error pack() override;
    Error flush() override;
    Error writeBuffers() override;
    Error lock(int seconds) override { return lock_.lockFile(seconds); }
    Error unlock() override {
        lock_.unlockFile();
        return {};
    }
    std::string position(int key) override;
    Error reset(int key, const std::string& position) override;
    std::int64_t pointer() const override { return current_; }
    Error txBegin(int seconds) override;
    bool txChanged() const override { return inTransaction_ && changed_; }
    Error txPrepare(std::uint64_t token, const std::string& decider) override;
    Error txCommit() override;
    Error txRollback() override;
    std::string txPlace() const override { return path_; }

private:
    struct Entry {
        std::string image;
        std::int64_t record = 0;
        auto operator<=>(const Entry&) const = default;  // memcmp order, shorter first
    };

    // Where a walk goes on: next takes the first entry >= (image, low), previous the last
    // <= (image, high); after returning an entry, low and high step just past it.
    struct Cursor {
        int key = -1;
        bool fromEnds = true;  // next starts at the first entry, previous at the last
        std::string image;
        std::int64_t low = 0;
        std::int64_t high = 0;
    };

    std::uint64_t offsetOf(std::int64_t record) const {
        return dataOffset_ + static_cast<std::uint64_t>(record - 1) * slotSize_;
    }
    bool isLive(std::int64_t record) const {
        return record >= 1 && record <= count_ && live_[static_cast<std::size_t>(record - 1)];
    }
    Error checkKey(int key, bool fileOrder) const;
    std::string seekImage(int key, const std::uint8_t* record) const {
        return *encodeKey(decl_, seekKeys_[static_cast<std::size_t>(key)], record);
    }
    using KeySets = std::vector<std::set<Entry>>;
    void indexInto(KeySets& keys, std::int64_t record, const std::uint8_t* image) const;
    void index(std::int64_t record, const std::uint8_t* image);
    void unindex(std::int64_t record, const std::uint8_t* image);
    void reindex(std::int64_t record, const std::uint8_t* old, const std::uint8_t* image);
    Error moveInKeys(std::int64_t record, const std::uint8_t* old, const std::uint8_t* image,
                     bool lazy);
    bool sameFields(const KeyDecl& kd, const std::uint8_t* a, const std::uint8_t* b) const;
    bool isStale(std::size_t k) const { return k < stale_.size() && stale_[k]; }
    Error freshKey(int key);
    Error checkUnique(const std::uint8_t* image, std::int64_t self) const;

    void adopt(const Layout& layout);
    Error loadRecords(const Header& header);
    Error readSlot(std::int64_t record, Bytes& slot);
    Error writeSlot(std::int64_t record, const Bytes& slot);
    Error writeHeader(bool due = false);
    Error settleJournal();
    Error recoverFrom(int fd, const std::string& journal);
    // One read under the shared commit lock, unless this instance has the turn to write. A hold
    // that has to wait lets the lock go meanwhile (holdFor).
    template <typename Op>
    Error reading(Op op) {
        Error e;
        if (writing_) {
            e = op();
        } else if (!(e = lockRead())) {
            e = op();
            unlockRead();
        }
        // A hold that ran out loaded nothing: the transaction has still not used the file.
        if (inTransaction_ && e.code != err::kRecordHeld) used_ = true;
        return e;
    }
    Error lockRead();
    void unlockRead();
    bool replaced() const;
    Error reopen();
    Error refresh();
    Error catchUp();
    bool lockHeader(int seconds) { return lockHeaderOf(fd_, seconds); }
    void unlockHeader() { unlockHeaderOf(fd_); }
    static bool lockHeaderOf(int fd, int seconds);
    static void unlockHeaderOf(int fd);
    Error beginWrite(int seconds = kWriteWaitSeconds, int timeoutCode = err::kFileLocked);
    // One write under this instance's turn to write.
    template <typename Op>
    Error whileWriting(Op op) {
        if (inTransaction_) used_ = true;
        if (Error e = beginWrite()) return e;
        Error e = op();
        endWrite();
        return e;
    }
    void endWrite();
    void endTransaction();
    Error playBack(int fd, const DatJournal& journal);

    std::optional<Entry> seek(bool forward) const;
    void passed(const Entry& e);
    Error holdFor(std::int64_t record, bool& stale);
    Error holdAside(std::int64_t record, int seconds);
    Error step(bool forward);
    Error loadHeld(std::int64_t record, bool& stale);
    Error loadNumber(std::int64_t record);
    Error checkCurrent();
    Error addRecord(bool updateKeys);
    Error rewrite();
    Error writeGathered(const std::uint8_t* images, std::int64_t* pointers, std::size_t count,
                        std::size_t* written);
    Error erase();
    Error truncateAll();
    Error packFile();

    DataFile& file_;
    const FileDecl& decl_;
    std::vector<KeyDecl> seekKeys_;
    LockFile lock_;
    std::string path_;  // the name it was opened under; the file's name may change meanwhile
    int fd_ = -1;
    bool readOnly_ = false;
    bool alone_ = false;      // opened exclusively: nobody else writes, replaces or journals it
    bool synced_ = false;     // memory holds the file as it is (header_ is the file's header)
    bool dirty_ = false;      // written since the last flush
    bool headerDue_ = false;  // alone: a rewrite's change counter, written at the flush or close
    dev_t device_ = 0;
    ino_t inode_ = 0;
    Header header_{};  // as last read or written
    std::uint64_t dataOffset_ = 0;
    std::size_t slotSize_ = 0;
    std::int64_t count_ = 0;    // slots, deleted ones included
    std::int64_t deleted_ = 0;  // as the slots say (the header's count may have been wrong)
    bool cut_ = false;          // the header counts more slots than the file holds whole
    std::vector<bool> live_;
    KeySets keys_;
    std::vector<char> stale_;  // keys left to be built at their next read (kLazyBatch)
    std::uint64_t loads_ = 0;  // how often the keys were read from disk
    Cursor cursor_;
    std::int64_t current_ = 0;  // the record last read or added
    Bytes slot_;                // scratch for reads
    bool writing_ = false;      // this instance has the turn to write
    bool readLocked_ = false;   // a read holds the commit lock shared
    bool inTransaction_ = false;
    bool used_ = false;                      // the transaction read or wrote the file
    bool changed_ = false;                   // the transaction wrote something
    std::map<std::int64_t, Bytes> pending_;  // slots the transaction wrote, as they will be
    bool prepared_ = false;                  // its changes are in the file, its journal beside
    DatJournal journal_;
    int journalFd_ = -1;
};

Error ClarionDriver::checkKey(int key, bool fileOrder) const {
    if ((fileOrder && key == -1) ||
        (key >= 0 && static_cast<std::size_t>(key) < decl_.keys().size()))
        return {};
    return make(err::kUnsupported, decl_.label() + " has no key " + std::to_string(key));
}

void ClarionDriver::indexInto(KeySets& keys, std::int64_t record, const std::uint8_t* image) const {
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (auto key = encodeKey(decl_, decl_.keys()[k], image))
            keys[k].insert(Entry{std::move(*key), record});
}

void ClarionDriver::index(std::int64_t record, const std::uint8_t* image) {
    for (std::size_t k = 0; k < keys_.size(); ++k)
        if (!isStale(k))
            if (auto key = encodeKey(decl_, decl_.keys()[k], image))
                keys_[k].insert(Entry{std::move(*key), record});
}

void ClarionDriver::unindex(std::int64_t record, const std::uint8_t* image) {
    for (std::size_t k = 0; k < keys_.size(); ++k)
        if (!isStale(k))
            if (auto key = encodeKey(decl_, decl_.keys()[k], image))
                keys_[k].erase(Entry{std::move(*key), record});
}

// Whether two images agree in every field of a key (so its image cannot differ).
bool ClarionDriver::sameFields(const KeyDecl& kd, const std::uint8_t* a, const std::uint8_t* b) const {
    for (const int i : kd.fieldIndex) {
        const FieldDecl& f = decl_.fields()[static_cast<std::size_t>(i)];
        if (std::memcmp(a + f.offset, b + f.offset, f.size * f.dim) != 0) return false;
    }
    return true;
}

// A key a large batch left behind, built again from the live records as they stand (inside a
// transaction: as it will leave them).
Error ClarionDriver::freshKey(int key) {
    if (key < 0 || !isStale(static_cast<std::size_t>(key))) return {};
    const KeyDecl& kd = decl_.keys()[static_cast<std::size_t>(key)];
    std::set<Entry> keys;
    const auto perBlock =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(kReadBlock / slotSize_));
    Bytes block;
    for (std::int64_t first = 1; first <= count_; first += perBlock) {
        const std::int64_t n = std::min(perBlock, count_ - first + 1);
        block.assign(static_cast<std::size_t>(n) * slotSize_, 0);
        const std::int64_t got = readAt(fd_, block.data(), block.size(), offsetOf(first));
        if (got < 0) return systemError(path_);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t r = first + i;
            if (!live_[static_cast<std::size_t>(r - 1)]) continue;
            const std::uint8_t* slot = block.data() + static_cast<std::size_t>(i) * slotSize_;
            const auto it = inTransaction_ ? pending_.find(r) : pending_.end();
            if (it != pending_.end())
                slot = it->second.data();
            else if ((i + 1) * static_cast<std::int64_t>(slotSize_) > got)
                return make(err::kInvalidDataFile, path_ + ": the records are cut short");
            if (auto image = encodeKey(decl_, kd, slot + kPrefixSize))
                keys.emplace_hint(keys.end(), Entry{std::move(*image), r});
        }
    }
    keys_[static_cast<std::size_t>(key)].swap(keys);
    stale_[static_cast<std::size_t>(key)] = 0;
    return {};
}

// What reindex does, after the unique check of the keys whose image changes (a key it leaves
// as it was holds the record already); nothing changes on a duplicate.
Error ClarionDriver::moveInKeys(std::int64_t record, const std::uint8_t* old,
                                const std::uint8_t* image, bool lazy) {
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> moves(
        keys_.size());
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const KeyDecl& kd = decl_.keys()[k];
        if (isStale(k) || sameFields(kd, old, image)) continue;
        if (lazy && !kd.unique()) {
            stale_.resize(keys_.size(), 0);
            stale_[k] = 1;
            continue;
        }
        auto& [before, after] = moves[k];
        before = encodeKey(decl_, kd, old);
        after = encodeKey(decl_, kd, image);
        if (before == after || !kd.unique() || !after) continue;
        for (auto it = keys_[k].lower_bound(Entry{*after, kLowest});
             it != keys_[k].end() && it->image == *after; ++it)
            if (it->record != record) return make(err::kDuplicateKey, kd.name);
    }
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        auto& [before, after] = moves[k];
        if (before == after) continue;
        if (before) keys_[k].erase(Entry{std::move(*before), record});
        if (after) keys_[k].insert(Entry{std::move(*after), record});
    }
    return {};
}

// A rewrite moves the record only in the keys whose image it changed (a count rewritten
// leaves the word's keys alone).
void ClarionDriver::reindex(std::int64_t record, const std::uint8_t* old,
                            const std::uint8_t* image) {
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        if (isStale(k) || sameFields(decl_.keys()[k], old, image)) continue;
        auto before = encodeKey(decl_, decl_.keys()[k], old);
        auto after = encodeKey(decl_, decl_.keys()[k], image);
        if (before == after) continue;
        if (before) keys_[k].erase(Entry{std::move(*before), record});
        if (after) keys_[k].insert(Entry{std::move(*after), record});
    }
}

Error ClarionDriver::checkUnique(const std::uint8_t* image, std::int64_t self) const {
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const KeyDecl& kd = decl_.keys()[k];
        if (!kd.unique()) continue;
        const auto key = encodeKey(decl_, kd, image);
        if (!key) continue;
        for (auto it = keys_[k].lower_bound(Entry{*key, kLowest});
             it != keys_[k].end() && it->image == *key; ++it)
            if (it->record != self) return make(err::kDuplicateKey, kd.name);
    }
    return {};
}

void ClarionDriver::adopt(const Layout& layout) {
    dataOffset_ = layout.dataOffset;
    slotSize_ = layout.slotSize;
    device_ = layout.device;
    inode_ = layout.inode;
}

// Reads every slot `header` counts and builds the keys from the live ones; on failure nothing
// changes, so the next refresh tries again. A file cut short (by a copy or a disk that filled
// up) keeps the slots it holds whole and sets cut_: open reports it and build mends it.
Error ClarionDriver::loadRecords(const Header& header) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return systemError(path_);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const auto whole =
        static_cast<std::int64_t>(size > dataOffset_ ? (size - dataOffset_) / slotSize_ : 0);
    const std::int64_t count = std::min<std::int64_t>(get32(header.data() + kAtRecords), whole);
    std::vector<bool> live(static_cast<std::size_t>(count));
    KeySets keys(decl_.keys().size());
    const auto perBlock =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(kReadBlock / slotSize_));
    Bytes block;
    std::int64_t deleted = 0;
    for (std::int64_t first = 1; first <= count; first += perBlock) {
        const std::int64_t n = std::min(perBlock, count - first + 1);
        block.resize(static_cast<std::size_t>(n) * slotSize_);
        const std::int64_t got = readAt(fd_, block.data(), block.size(), offsetOf(first));
        if (got < 0) return systemError(path_);
        if (got != static_cast<std::int64_t>(block.size()))
            return make(err::kInvalidDataFile, path_ + ": the records are cut short");
        for (std::int64_t i = 0; i < n; ++i) {
            const std::uint8_t* slot = block.data() + static_cast<std::size_t>(i) * slotSize_;
            if (slot[0] & kDeletedBit) {
                ++deleted;
                continue;
            }
            live[static_cast<std::size_t>(first - 1 + i)] = true;
            indexInto(keys, first + i, slot + kPrefixSize);
        }
    }
    header_ = header;
    live_.swap(live);
    keys_.swap(keys);
    stale_.clear();
    count_ = count;
    deleted_ = deleted;
    cut_ = count < get32(header.data() + kAtRecords);
    synced_ = true;
    ++loads_;
    return {};
}

Error ClarionDriver::readSlot(std::int64_t record, Bytes& slot) {
    if (inTransaction_) {
        const auto it = pending_.find(record);
        if (it != pending_.end()) {
            slot = it->second;
            return {};
        }
    }
    slot.resize(slotSize_);
    const std::int64_t got = readAt(fd_, slot.data(), slotSize_, offsetOf(record));
    if (got < 0) return systemError(path_);
    if (got != static_cast<std::int64_t>(slotSize_))
        return make(err::kInvalidDataFile,
                    path_ + ": record " + std::to_string(record) + " is cut short");
    return {};
}

// Inside a transaction the slot waits in memory for the commit.
Error ClarionDriver::writeSlot(std::int64_t record, const Bytes& slot) {
    if (inTransaction_) {
        pending_[record] = slot;
        changed_ = true;
        return {};
    }
    dirty_ = true;
    if (!writeAt(fd_, slot.data(), slotSize_, offsetOf(record))) return systemError(path_);
    return {};
}

// Writes the counts of memory and the next change counter, which tells other instances; inside
// a transaction only the counts, which the commit writes.
Error ClarionDriver::writeHeader(bool due) {
    Header h = header_;
    put32(h.data() + kAtRecords, static_cast<std::uint64_t>(count_));
    put32(h.data() + kAtDeleted, static_cast<std::uint64_t>(deleted_));
    if (inTransaction_) {
        header_ = h;
        changed_ = true;
        return {};
    }
    // Alone with the file, a write that leaves the counts as they are tells nobody: its change
    // counter waits for the flush or the close.
    if (!due && alone_ && synced_ && h == header_) {
        headerDue_ = true;
        dirty_ = true;
        return {};
    }
    headerDue_ = false;
    put32(h.data() + kAtChanges, get32(h.data() + kAtChanges) + 1u);
    dirty_ = true;
    if (!writeAt(fd_, h.data(), kHeaderSize, 0)) {
        synced_ = false;  // the header on disk may be half written: read it again
        return systemError(path_);
    }
    header_ = h;
    return {};
}

// A journal whose writer was killed: the file is brought back to what was committed, under
// the turn to write. A live writer's journal means nothing to a reader: until that writer
// takes the commit lock, which the reader holds, the file is as committed.
Error ClarionDriver::settleJournal() {
    const std::string journal = journalPathOf(path_);
    if (::access(journal.c_str(), F_OK) != 0 || journalOwnerAlive(journal)) return {};
    const int fd = readOnly_ ? ::open(path_.c_str(), O_RDWR | O_CLOEXEC) : fd_;
    if (fd < 0)
        return make(err::kInvalidDataFile,
                    path_ +
                        ": an interrupted commit must be settled and the file cannot be "
                        "written");
    const bool takeTurn = !writing_;
    Error e;
    // The instance that has the turn settles the journal itself before it writes: wait for
    // the turn or for the journal to go, whichever comes first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kWriteWaitSeconds);
    bool haveTurn = !takeTurn;
    // A journal that comes to life meanwhile is that writer's own: waiting for its turn under the
    // commit lock would keep it from committing.
    while (!haveTurn && ::access(journal.c_str(), F_OK) == 0 && !journalOwnerAlive(journal)) {
        if (lockHeaderOf(fd, 0)) {
            haveTurn = true;
        } else if (std::chrono::steady_clock::now() >= until) {
            e = make(err::kFileLocked, "another program instance is writing " + path_);
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (haveTurn) e = recoverFrom(fd, journal);
    if (takeTurn && haveTurn) unlockHeaderOf(fd);
    if (fd != fd_) ::close(fd);
    return e;
}

Error ClarionDriver::recoverFrom(int fd, const std::string& journal) {
    // Another instance may have settled it while this one waited for the turn.
    if (::access(journal.c_str(), F_OK) != 0 || journalOwnerAlive(journal)) return {};
    DatJournal j;
    if (readJournal(journal, &j)) {
        if (j.slotSize != decl_.recordSize() + kPrefixSize)
            return make(err::kInvalidDataFile, journal + ": the journal is not this file's");
        bool committed = false;
        if (!j.decider.empty())
            if (Error e = transactionCommitted(j.decider, j.token, &committed)) return e;
        if (!committed)
            if (Error e = playBack(fd, j)) return e;
    }
    // A journal cut short was written before the file was touched: it has nothing to undo.
    return closeJournal(journal, -1);
}

// The slots first, the header last: an instance that compares headers sees the file change
// only when it is whole again.
Error ClarionDriver::playBack(int fd, const DatJournal& j) {
    synced_ = false;
    std::uint64_t dataOffset = get32(j.header.data() + kAtDataOffset);
    for (const auto& [record, slot] : j.slots) {
        if (record < 1) continue;
        const std::uint64_t at = dataOffset + static_cast<std::uint64_t>(record - 1) * j.slotSize;
        if (!writeAt(fd, slot.data(), slot.size(), at)) return systemError(path_);
    }
    if (::ftruncate(fd, static_cast<off_t>(j.fileLength)) != 0) return systemError(path_);
    if (!writeAt(fd, j.header.data(), kHeaderSize, 0)) return systemError(path_);
    if (::fdatasync(fd) != 0) return systemError(path_);
    return {};
}

Error ClarionDriver::lockRead() {
    if (Error e = lock_.lockCommit(false, kWriteWaitSeconds)) {
        e.text += " (another program instance is committing to " + path_ + ")";
        return e;
    }
    readLocked_ = true;
    return {};
}

void ClarionDriver::unlockRead() {
    if (readLocked_) lock_.unlockCommit();
    readLocked_ = false;
}

// True when the path names another file than ours: another instance packed it.
bool ClarionDriver::replaced() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && (st.st_dev != device_ || st.st_ino != inode_);
}

Error ClarionDriver::reopen() {
    const int fd = ::open(path_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return systemError(path_);
    Layout layout;
    if (Error e = readLayout(fd, path_, decl_, layout)) {
        ::close(fd);
        return e;
    }
    ::close(fd_);
    fd_ = fd;
    adopt(layout);
    return loadRecords(layout.header);
}

// Brings the keys up to date with what other instances wrote: one header read when nothing
// changed.
Error ClarionDriver::refresh() {
    // The turn is the transaction's: what memory says is the file.
    if (inTransaction_ && writing_) return {};
    return catchUp();
}

// What refresh does, also for a transaction that has just taken (or taken back) its turn and so
// has nothing in memory yet.
Error ClarionDriver::catchUp() {
    if (alone_ && synced_) return {};
    if (replaced()) return reopen();
    Header h{};
    const std::int64_t got = readAt(fd_, h.data(), kHeaderSize, 0);
    if (got < 0) return systemError(path_);
    if (got != static_cast<std::int64_t>(kHeaderSize))
        return make(err::kInvalidDataFile, path_ + ": the header was cut short");
    if (h == header_) {
        synced_ = true;
        return {};
    }
    // A commit that changed the header and was killed before it finished is undone first.
    if (::access(journalPathOf(path_).c_str(), F_OK) == 0) {
        if (Error e = settleJournal()) return e;
        if (readAt(fd_, h.data(), kHeaderSize, 0) != static_cast<std::int64_t>(kHeaderSize))
            return make(err::kInvalidDataFile, path_ + ": the header was cut short");
        if (h == header_) return {};
    }
    if (std::string why = headerFault(h); !why.empty())
        return make(err::kInvalidDataFile, path_ + ": " + why);
    if (get32(h.data() + kAtDataOffset) != dataOffset_ ||
        get16(h.data() + kAtRecordLength) != slotSize_)
        return make(err::kInvalidDataFile, path_ + ": the layout changed while the file was open");
    return loadRecords(h);
}

bool ClarionDriver::lockHeaderOf(int fd, int seconds) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = kHeaderSize;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ClarionDriver::unlockHeaderOf(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = kHeaderSize;
    ::fcntl(fd, F_OFD_SETLK, &fl);
}

// Takes this instance's turn to write and brings the keys up to date, so that counts, record
// numbers and unique checks are those of the file as it is now.
Error ClarionDriver::beginWrite(int seconds, int timeoutCode) {
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (writing_) return refresh();  // a transaction holds the turn already
    // Alone, the turn is ours for as long as the file is open, and no other instance can
    // have left a journal since the open settled it.
    if (alone_ && synced_) {
        writing_ = true;
        return {};
    }
    for (;;) {
        if (!lockHeader(seconds))
            return make(timeoutCode, "another program instance is writing " + path_);
        if (!replaced()) break;
        // The turn was taken on a file that a pack has replaced meanwhile.
        unlockHeader();
        if (Error e = reopen()) return e;
    }
    writing_ = true;
    Error e = settleJournal();
    if (!e) e = catchUp();
    if (e) {
        // Also inside a transaction: nothing of it is in memory before it has its turn.
        if (!alone_) unlockHeader();
        writing_ = false;
        return e;
    }
    return {};
}

void ClarionDriver::endWrite() {
    if (!writing_ || inTransaction_) return;
    if (!alone_) unlockHeader();
    writing_ = false;
}

void ClarionDriver::endTransaction() {
    inTransaction_ = false;
    used_ = changed_ = false;
    prepared_ = false;
    pending_.clear();
    journal_ = {};
    endWrite();
}

Error ClarionDriver::create(bool replace) {
    const std::string path = file_.name();
    if (Error e = checkDeclaration(decl_)) return e;
    LockFile exclusive;  // no other instance may have the file open while it is replaced
    if (Error e = exclusive.open(path, Access::Exclusive)) return e;
    std::error_code ec;
    if (!replace && std::filesystem::exists(path, ec)) return {};
    return replaceFile(path, newImage(decl_, 0, 0), std::nullopt,
                       [](int, std::uint64_t) { return Error{}; });
}

Error ClarionDriver::open(Access mode) {
    path_ = file_.name();
    if (Error e = checkPathForOpen(path_)) return e;
    if (Error e = checkDeclaration(decl_)) return e;
    if (Error e = lock_.open(path_, mode)) return e;
    readOnly_ = mode == Access::ReadOnlyShared;
    fd_ = ::open(path_.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    Error e;
    if (fd_ < 0) {
        e = systemError(path_);
    } else {
        e = reading([this] {
            if (Error se = settleJournal()) return se;
            Layout layout;
            if (Error le = readLayout(fd_, path_, decl_, layout)) return le;
            adopt(layout);
            return loadRecords(layout.header);
        });
    }
    if (e) {
        close();
        return e;
    }
    cursor_ = {};
    current_ = 0;
    alone_ = mode == Access::Exclusive;
    dirty_ = true;
    // Open with the whole records, as bad keys are: build sets the count right.
    if (cut_)
        return make(err::kKeysInvalid, path_ + ": the file ends inside its records; whole ones: " +
                                           std::to_string(count_));
    return {};
}

Error ClarionDriver::measure(std::int64_t* bytes) {
    const std::string path = file_.name();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return systemError(path);
    Header h{};
    const std::int64_t got = readAt(fd, h.data(), kHeaderSize, 0);
    ::close(fd);
    if (got != static_cast<std::int64_t>(kHeaderSize) || !headerFault(h).empty())
        return make(err::kInvalidDataFile, path + ": not a data file of this format");
    const std::int64_t live = static_cast<std::int64_t>(get32(h.data() + kAtRecords)) -
                              static_cast<std::int64_t>(get32(h.data() + kAtDeleted));
    *bytes = live * static_cast<std::int64_t>(get16(h.data() + kAtRecordLength) - kPrefixSize);
    return {};
}

Error ClarionDriver::close() {
    Error e;
    if (fd_ >= 0) {
        // A file closed inside a transaction leaves it: its writes stand, committed alone.
        if (inTransaction_) txCommit();
        if (headerDue_) e = writeHeader(true);
        ::close(fd_);  // ends the turn to write with the lock
    }
    headerDue_ = false;
    fd_ = -1;
    writing_ = false;
    alone_ = synced_ = false;
    lock_.close();
    live_.clear();
    keys_.clear();
    stale_.clear();
    count_ = deleted_ = 0;
    cursor_ = {};
    current_ = 0;
    return e;
}

Error ClarionDriver::set(int key, bool fromBuffer) {
    return reading([&]() -> Error {
        if (Error e = checkKey(key, true)) return e;
        if (Error e = refresh()) return e;
        cursor_ = {key, true, {}, 0, 0};
        if (fromBuffer && key >= 0)
            cursor_ = {key, false, seekImage(key, file_.record()), kLowest, kHighest};
        return {};
    });
}

Error ClarionDriver::setPointer(std::int64_t pointer) {
    return reading([&]() -> Error {
        if (Error e = refresh()) return e;
        if (!isLive(pointer)) return make(err::kRecordNotFound);
        cursor_ = {-1, false, {}, pointer, pointer};
        return {};
    });
}

std::optional<ClarionDriver::Entry> ClarionDriver::seek(bool forward) const {
    const Cursor& c = cursor_;
    if (c.key < 0) {
        if (forward) {
            for (std::int64_t r = c.fromEnds ? 1 : std::max<std::int64_t>(c.low, 1); r <= count_;
                 ++r)
                if (live_[static_cast<std::size_t>(r - 1)]) return Entry{{}, r};
        } else {
            for (std::int64_t r = c.fromEnds ? count_ : std::min(c.high, count_); r >= 1; --r)
                if (live_[static_cast<std::size_t>(r - 1)]) return Entry{{}, r};
        }
        return std::nullopt;
    }
    const std::set<Entry>& keys = keys_[static_cast<std::size_t>(c.key)];
    if (forward) {
        const auto it = c.fromEnds ? keys.begin() : keys.lower_bound(Entry{c.image, c.low});
        if (it == keys.end()) return std::nullopt;
        return *it;
    }
    const auto it = c.fromEnds ? keys.end() : keys.upper_bound(Entry{c.image, c.high});
    if (it == keys.begin()) return std::nullopt;
    return *std::prev(it);
}

void ClarionDriver::passed(const Entry& e) {
    cursor_.fromEnds = false;
    cursor_.image = e.image;
    cursor_.low = e.record + 1;
    cursor_.high = e.record - 1;
}

// Holds the record a read is about to load when the read is armed to. While it waited, another
// instance may have changed the file: `stale` then tells the caller to seek again.
Error ClarionDriver::holdFor(std::int64_t record, bool& stale) {
    stale = false;
    const int wait = file_.holdWait();
    if (wait < 0) return {};
    const std::uint64_t loads = loads_;
    Error e = lock_.hold(record, 0);
    if (e.code == err::kRecordHeld && wait > 0) e = holdAside(record, wait);
    if (!e) e = refresh();
    if (e) return e;
    stale = loads_ != loads;
    return {};
}

// Waits for the hold of a record that another instance has, with neither the commit lock of the
// read nor the turn of a transaction that has not used the file yet: the holder may need either
// to write or commit the record and so let it go. Both are taken back afterwards, the turn also
// when the wait ran out, as its logout took it; a read that cannot take them back holds nothing.
Error ClarionDriver::holdAside(std::int64_t record, int seconds) {
    const bool read = readLocked_;
    const bool turn = inTransaction_ && writing_ && !used_ && !alone_;
    if (read) unlockRead();
    if (turn) {
        unlockHeader();
        writing_ = false;
    }
    const Error held = lock_.hold(record, seconds);
    Error back;
    if (turn)
        back = beginWrite();
    else if (read && !held)
        back = lockRead();
    if (back && !held) {
        lock_.releaseHold();
        return back;
    }
    return held;
}

Error ClarionDriver::step(bool forward) {
    return reading([&]() -> Error {
        if (Error e = freshKey(cursor_.key)) return e;
        for (;;) {
            const std::optional<Entry> found = seek(forward);
            if (!found) return make(err::kRecordNotAvailable);
            bool stale = false;
            if (Error e = holdFor(found->record, stale)) return e;
            if (stale) continue;
            if (Error e = readSlot(found->record, slot_)) return e;
            passed(*found);
            // Another instance may have removed it since the keys were read.
            if (slot_[0] & kDeletedBit) continue;
            std::memcpy(file_.record(), slot_.data() + kPrefixSize, file_.recordSize());
            current_ = found->record;
            return {};
        }
    });
}

// Holds `record` when the read is armed to and loads it into the buffer; `stale` (nothing
// loaded) when the keys were read again while the hold waited.
Error ClarionDriver::loadHeld(std::int64_t record, bool& stale) {
    if (Error e = holdFor(record, stale)) return e;
    if (stale) return {};
    if (Error e = readSlot(record, slot_)) return e;
    if (slot_[0] & kDeletedBit) return make(err::kRecordNotFound);
    std::memcpy(file_.record(), slot_.data() + kPrefixSize, file_.recordSize());
    current_ = record;
    return {};
}

Error ClarionDriver::loadNumber(std::int64_t record) {
    for (bool stale = true; stale;) {
        if (!isLive(record)) return make(err::kRecordNotFound);
        if (Error e = loadHeld(record, stale)) return e;
    }
    return {};
}

Error ClarionDriver::get(int key) {
    return reading([&]() -> Error {
        if (Error e = checkKey(key, false)) return e;
        if (Error e = refresh()) return e;
        if (Error e = freshKey(key)) return e;
        const std::string image = seekImage(key, file_.record());
        for (;;) {
            // A reload while the hold waited replaces the sets: look the key up afresh each time.
            const std::set<Entry>& keys = keys_[static_cast<std::size_t>(key)];
            const auto it = keys.lower_bound(Entry{image, kLowest});
            if (it == keys.end() || it->image != image) return make(err::kRecordNotFound);
            bool stale = false;
            if (Error e = loadHeld(it->record, stale)) return e;
            if (!stale) return {};
        }
    });
}

Error ClarionDriver::getPointer(std::int64_t pointer) {
    return reading([&]() -> Error {
        if (Error e = refresh()) return e;
        return loadNumber(pointer);
    });
}

// A position is the record number (8 bytes, little-endian), then the key image when a key
// was named, so that a reset can find where a record stood after it moved or went away.
std::string ClarionDriver::position(int key) {
    if (current_ < 1 || current_ > count_) return {};
    std::string p(8, '\0');
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<char>(static_cast<std::uint64_t>(current_) >> (8 * i));
    if (key >= 0 && static_cast<std::size_t>(key) < keys_.size() && !readSlot(current_, slot_))
        p += seekImage(key, slot_.data() + kPrefixSize);
    return p;
}

Error ClarionDriver::getPosition(const std::string& position) {
    return reading([&]() -> Error {
        std::int64_t record = 0;
        if (!recordOfPosition(position, record)) return make(err::kRecordNotFound);
        if (Error e = refresh()) return e;
        return loadNumber(record);
    });
}

Error ClarionDriver::reset(int key, const std::string& position) {
    return reading([&]() -> Error {
        if (Error e = checkKey(key, true)) return e;
        std::int64_t record = 0;
        if (!recordOfPosition(position, record)) return make(err::kRecordNotFound);
        if (Error e = refresh()) return e;
        std::string image;
        if (key >= 0 && position.size() > 8) {
            image = position.substr(8);
        } else if (key >= 0) {
            // A position of the record alone: its key image comes from the record itself.
            if (!isLive(record)) return make(err::kRecordNotFound);
            if (Error e = readSlot(record, slot_)) return e;
            image = seekImage(key, slot_.data() + kPrefixSize);
        }
        cursor_ = {key, false, std::move(image), record, record};
        return {};
    });
}

Error ClarionDriver::records(std::int64_t* n) {
    if (inTransaction_) used_ = true;
    if (Error e = refresh()) return e;
    *n = count_ - deleted_;
    return {};
}

Error ClarionDriver::add(bool updateKeys) {
    return whileWriting([&] { return addRecord(updateKeys); });
}

Error ClarionDriver::addRecord(bool updateKeys) {
    const std::uint8_t* image = file_.record();
    if (updateKeys)
        if (Error e = checkUnique(image, 0)) return e;
    if (count_ >= std::numeric_limits<std::uint32_t>::max())
        return make(err::kFileSystemError, path_ + ": the file holds all the records it can");
    Bytes slot(slotSize_, 0);
    std::memcpy(slot.data() + kPrefixSize, image, file_.recordSize());
    const std::int64_t record = count_ + 1;
    if (Error e = writeSlot(record, slot)) return e;
    // The slot counts only once the header does; until then it is ignored garbage.
    ++count_;
    if (Error e = writeHeader()) {
        --count_;
        pending_.erase(record);
        return e;
    }
    live_.push_back(true);
    index(record, image);
    current_ = record;
    return {};
}

// The record last read, still there and not held by another instance.
Error ClarionDriver::checkCurrent() {
    if (!isLive(current_)) return make(err::kRecordNotAvailable, "no current record");
    if (lock_.heldElsewhere(current_)) return make(err::kRecordHeld);
    return {};
}

Error ClarionDriver::put() {
    return whileWriting([this] { return rewrite(); });
}

Error ClarionDriver::rewrite() {
    if (Error e = checkCurrent()) return e;
    const std::uint8_t* image = file_.record();
    if (Error e = checkUnique(image, current_)) return e;
    Bytes old;
    if (Error e = readSlot(current_, old)) return e;
    Bytes slot = old;
    slot[0] &= static_cast<std::uint8_t>(~kDeletedBit);
    std::memcpy(slot.data() + kPrefixSize, image, file_.recordSize());
    if (Error e = writeSlot(current_, slot)) return e;
    reindex(current_, old.data() + kPrefixSize, image);
    lock_.wrote(current_);
    return writeHeader();
}

Error ClarionDriver::writeMany(const std::uint8_t* images, std::int64_t* pointers,
                               std::size_t count, std::size_t* written) {
    return whileWriting([&] { return writeGathered(images, pointers, count, written); });
}

// The records are checked and brought into the keys one by one, as put and add would; their
// slots are read and written in blocks of near records, the header once at the end.
Error ClarionDriver::writeGathered(const std::uint8_t* images, std::int64_t* pointers,
                                   std::size_t count, std::size_t* written) {
    *written = 0;
    const std::size_t size = file_.recordSize();
    // Blocks of slots, each read whole from its first to its last rewritten record when the
    // records between are few: one read and one write instead of one per record.
    struct Block {
        std::int64_t first = 0;
        Bytes slots;
    };
    std::vector<Block> blocks;
    std::vector<std::int64_t> rewritten;
    for (std::size_t i = 0; i < count; ++i)
        if (pointers[i] > 0 && isLive(pointers[i])) rewritten.push_back(pointers[i]);
    std::sort(rewritten.begin(), rewritten.end());
    rewritten.erase(std::unique(rewritten.begin(), rewritten.end()), rewritten.end());
    const auto nearBy =
        std::max<std::int64_t>(1, static_cast<std::int64_t>(kGatherGap / slotSize_));
    for (std::size_t i = 0; i < rewritten.size();) {
        std::size_t j = i + 1;
        while (j < rewritten.size() && rewritten[j] - rewritten[j - 1] <= nearBy) ++j;
        Block b{rewritten[i], {}};
        const std::int64_t last = rewritten[j - 1];
        if (inTransaction_) {
            // What the transaction wrote is read from memory.
            Bytes slot;
            for (std::int64_t r = b.first; r <= last; ++r) {
                if (Error e = readSlot(r, slot)) return e;
                b.slots.insert(b.slots.end(), slot.begin(), slot.end());
            }
        } else {
            b.slots.resize(static_cast<std::size_t>(last - b.first + 1) * slotSize_);
            const std::int64_t got = readAt(fd_, b.slots.data(), b.slots.size(), offsetOf(b.first));
            if (got < 0) return systemError(path_);
            if (got != static_cast<std::int64_t>(b.slots.size()))
                return make(err::kInvalidDataFile, path_ + ": the records are cut short");
        }
        blocks.push_back(std::move(b));
        i = j;
    }
    const std::int64_t before = count_;
    Bytes added;  // the slots of the added records, after the last one
    auto slotOf = [&](std::int64_t record) -> std::uint8_t* {
        if (record > before)
            return added.data() + static_cast<std::size_t>(record - before - 1) * slotSize_;
        auto it = std::upper_bound(blocks.begin(), blocks.end(), record,
                                   [](std::int64_t r, const Block& b) { return r < b.first; });
        return std::prev(it)->slots.data() +
               static_cast<std::size_t>(record - std::prev(it)->first) * slotSize_;
    };
    Error failed;
    for (std::size_t i = 0; i < count && !failed; ++i) {
        const std::uint8_t* image = images + i * size;
        const std::int64_t record = pointers[i];
        if (record > 0) {
            if (!isLive(record)) {
                failed = make(err::kRecordNotFound);
            } else if (lock_.heldElsewhere(record)) {
                failed = make(err::kRecordHeld);
            } else if (!(failed = moveInKeys(record, slotOf(record) + kPrefixSize, image,
                                             count >= kLazyBatch))) {
                std::uint8_t* slot = slotOf(record);
                slot[0] &= static_cast<std::uint8_t>(~kDeletedBit);
                std::memcpy(slot + kPrefixSize, image, size);
                lock_.wrote(record);
                current_ = record;
            }
        } else if (!(failed = checkUnique(image, 0))) {
            if (count_ >= std::numeric_limits<std::uint32_t>::max()) {
                failed =
                    make(err::kFileSystemError, path_ + ": the file holds all the records it can");
                continue;
            }
            const std::size_t at = added.size();
            added.resize(at + slotSize_, 0);
            std::memcpy(added.data() + at + kPrefixSize, image, size);
            ++count_;
            live_.push_back(true);
            index(count_, image);
            pointers[i] = current_ = count_;
        }
        if (!failed) ++*written;
    }
    if (!added.empty()) blocks.push_back({before + 1, std::move(added)});
    Error e;
    for (const Block& b : blocks) {
        if (inTransaction_) {
            for (std::size_t at = 0; at < b.slots.size(); at += slotSize_) {
                const auto from = b.slots.begin() + static_cast<std::ptrdiff_t>(at);
                writeSlot(b.first + static_cast<std::int64_t>(at / slotSize_),
                          Bytes(from, from + static_cast<std::ptrdiff_t>(slotSize_)));
            }
            continue;
        }
        dirty_ = true;
        if (!writeAt(fd_, b.slots.data(), b.slots.size(), offsetOf(b.first))) {
            e = systemError(path_);
            break;
        }
    }
    if (!e) e = writeHeader();
    if (e) {
        // Memory goes back to what the file holds.
        *written = 0;
        Header h{};
        if (readAt(fd_, h.data(), kHeaderSize, 0) == static_cast<std::int64_t>(kHeaderSize))
            loadRecords(h);
        current_ = 0;
        return e;
    }
    return failed;
}

Error ClarionDriver::remove() {
    return whileWriting([this] { return erase(); });
}

Error ClarionDriver::erase() {
    if (Error e = checkCurrent()) return e;
    Bytes old;
    if (Error e = readSlot(current_, old)) return e;
    Bytes slot = old;
    slot[0] |= kDeletedBit;
    if (Error e = writeSlot(current_, slot)) return e;
    unindex(current_, old.data() + kPrefixSize);
    live_[static_cast<std::size_t>(current_ - 1)] = false;
    ++deleted_;
    lock_.wrote(current_);
    current_ = 0;
    return writeHeader();
}

Error ClarionDriver::empty() {
    return whileWriting([this] { return truncateAll(); });
}

Error ClarionDriver::truncateAll() {
    // Inside a transaction the commit cuts the file to the records it then has.
    if (inTransaction_)
        pending_.clear();
    else if (::ftruncate(fd_, static_cast<off_t>(dataOffset_)) != 0)
        return systemError(path_);
    count_ = deleted_ = 0;
    live_.clear();
    for (auto& keys : keys_) keys.clear();
    stale_.clear();
    current_ = 0;
    lock_.releaseHold();
    return writeHeader();
}

Error ClarionDriver::build(int key) {
    if (inTransaction_) used_ = true;
    if (Error e = checkKey(key, true)) return e;
    if (Error e = refresh()) return e;
    // Inside a transaction the keys in memory are the file's as it will be, and its commit
    // cuts the file to its whole records. Held alone, memory is the file as it is.
    if (!inTransaction_ && !(alone_ && synced_ && !cut_))
        if (Error e = loadRecords(header_)) return e;
    // A file cut short drops its broken last slot and counts its whole ones.
    if (cut_ && !inTransaction_) {
        const Error mended = whileWriting([this] {
            if (!cut_) return Error{};  // mended by another instance meanwhile
            if (::ftruncate(fd_, static_cast<off_t>(offsetOf(count_ + 1))) != 0)
                return systemError(path_);
            if (Error e = writeHeader()) return e;
            cut_ = false;
            return Error{};
        });
        if (mended) return mended;
    }
    // Appends skip the unique check; this is where their duplicates come to light.
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const KeyDecl& kd = decl_.keys()[k];
        if (!kd.unique() || (key >= 0 && static_cast<std::size_t>(key) != k)) continue;
        const auto& keys = keys_[k];
        if (std::adjacent_find(keys.begin(), keys.end(), [](const Entry& a, const Entry& b) {
                return a.image == b.image;
            }) != keys.end())
            return make(err::kDuplicateKey, kd.name);
    }
    return {};
}

Error ClarionDriver::pack() {
    // The undo images are by record number, which pack changes.
    if (inTransaction_) return make(err::kUnsupported, "pack during a transaction");
    return whileWriting([this] { return packFile(); });
}

Error ClarionDriver::packFile() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return systemError(path_);
    const Bytes head = newImage(decl_, count_ - deleted_, get32(header_.data() + kAtChanges) + 1u);
    auto copyLive = [this](int out, std::uint64_t at) -> Error {
        const auto perBlock =
            std::max<std::int64_t>(1, static_cast<std::int64_t>(kReadBlock / slotSize_));
        Bytes block, kept;
        for (std::int64_t first = 1; first <= count_; first += perBlock) {
            const std::int64_t n = std::min(perBlock, count_ - first + 1);
            block.resize(static_cast<std::size_t>(n) * slotSize_);
            const std::int64_t got = readAt(fd_, block.data(), block.size(), offsetOf(first));
            if (got < 0) return systemError(path_);
            if (got != static_cast<std::int64_t>(block.size()))
                return make(err::kInvalidDataFile, path_ + ": the records are cut short");
            kept.clear();
            for (std::int64_t i = 0; i < n; ++i) {
                if (!live_[static_cast<std::size_t>(first - 1 + i)]) continue;
                const auto from = block.begin() + static_cast<std::ptrdiff_t>(i) *
                                                      static_cast<std::ptrdiff_t>(slotSize_);
                kept.insert(kept.end(), from, from + static_cast<std::ptrdiff_t>(slotSize_));
            }
            if (!writeAt(out, kept.data(), kept.size(), at)) return systemError(path_);
            at += kept.size();
        }
        return {};
    };
    if (Error e = replaceFile(path_, head, st.st_mode & 07777, copyLive)) return e;
    current_ = 0;
    lock_.releaseHold();  // its number now names another record
    // The new file has no lock of ours; the old one's ends as it closes.
    writing_ = false;
    return reopen();
}

Error ClarionDriver::flush() {
    // Nothing written since the last flush: nothing to bring to the disk.
    if (readOnly_ || !dirty_) return {};
    if (headerDue_ && !inTransaction_)
        if (Error e = writeHeader(true)) return e;
    if (::fdatasync(fd_) != 0) return systemError(path_);
    dirty_ = false;
    return {};
}

// Records are written through to the file as they change; what waits is the header's change
// counter, which other instances watch.
Error ClarionDriver::writeBuffers() {
    if (readOnly_ || !dirty_) return {};
    if (headerDue_ && !inTransaction_) return writeHeader(true);
    return {};
}

Error ClarionDriver::txBegin(int seconds) {
    if (readOnly_ || fd_ < 0) return {};  // nothing to write
    if (Error e = beginWrite(seconds, err::kCannotLogTransaction)) return e;
    inTransaction_ = true;
    used_ = changed_ = prepared_ = false;
    pending_.clear();
    return {};
}

Error ClarionDriver::txPrepare(std::uint64_t token, const std::string& decider) {
    if (!inTransaction_ || !changed_ || prepared_) return {};
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return systemError(path_);
    DatJournal j;
    j.token = token;
    j.decider = decider;
    j.fileLength = static_cast<std::uint64_t>(st.st_size);
    j.header.resize(kHeaderSize);
    if (readAt(fd_, j.header.data(), kHeaderSize, 0) != static_cast<std::int64_t>(kHeaderSize))
        return make(err::kInvalidDataFile, path_ + ": the header was cut short");
    j.slotSize = slotSize_;
    // Before-images of every slot the commit overwrites, and of every slot beyond the records
    // it keeps, which its cut takes off the file.
    const std::int64_t onDisk =
        j.fileLength > dataOffset_
            ? static_cast<std::int64_t>((j.fileLength - dataOffset_) / slotSize_)
            : 0;
    auto keep = [&](std::int64_t record) -> Error {
        Bytes before(slotSize_);
        if (readAt(fd_, before.data(), slotSize_, offsetOf(record)) !=
            static_cast<std::int64_t>(slotSize_))
            return systemError(path_);
        j.slots.emplace_back(record, std::move(before));
        return {};
    };
    for (const auto& entry : pending_)
        if (entry.first <= std::min(count_, onDisk))  // beyond: added, the cut removes it
            if (Error e = keep(entry.first)) return e;
    for (std::int64_t record = count_ + 1; record <= onDisk; ++record)
        if (Error e = keep(record)) return e;
    const std::string journal = journalPathOf(path_);
    if (Error e = writeJournal(journal, j, &journalFd_)) return e;
    if (Error e = lock_.lockCommit(true, kWriteWaitSeconds)) {
        closeJournal(journal, journalFd_);
        journalFd_ = -1;
        e.text += " (readers of another program instance do not let go of " + path_ + ")";
        return e;
    }
    journal_ = std::move(j);
    prepared_ = true;
    synced_ = false;  // until the commit or its rollback is through, the disk is read again
    dirty_ = true;
    // The header first: an instance that sees it change settles a killed commit first.
    Header h = header_;
    put32(h.data() + kAtChanges, get32(header_.data() + kAtChanges) + 1u);
    if (!writeAt(fd_, h.data(), kHeaderSize, 0)) return systemError(path_);
    for (const auto& [record, slot] : pending_)
        if (!writeAt(fd_, slot.data(), slotSize_, offsetOf(record))) return systemError(path_);
    if (::ftruncate(fd_, static_cast<off_t>(offsetOf(count_ + 1))) != 0) return systemError(path_);
    if (::fdatasync(fd_) != 0) return systemError(path_);
    header_ = h;
    return {};  // on failure the rollback that follows plays the journal back
}

Error ClarionDriver::txCommit() {
    if (!inTransaction_) return {};
    Error e;
    // Without a prepare (the file closed inside its transaction) it commits alone.
    if (changed_ && !prepared_ && (e = txPrepare(0, std::string()))) {
        txRollback();
        return e;
    }
    if (prepared_) {
        e = closeJournal(journalPathOf(path_), journalFd_);
        journalFd_ = -1;
        lock_.unlockCommit();
    }
    endTransaction();
    return e;
}

Error ClarionDriver::txRollback() {
    if (!inTransaction_) return {};
    Error first;
    if (prepared_) {
        first = playBack(fd_, journal_);
        // A journal that could not be played back stays for the next instance to settle.
        if (!first)
            first = closeJournal(journalPathOf(path_), journalFd_);
        else
            ::close(journalFd_);
        journalFd_ = -1;
        lock_.unlockCommit();
    }
    // Memory goes back to what the file holds. Without the turn (let go while a hold waited, and
    // not had back) the transaction has nothing in memory, and another instance may be writing.
    inTransaction_ = false;
    pending_.clear();
    if (writing_) {
        Header h{};
        if (readAt(fd_, h.data(), kHeaderSize, 0) != static_cast<std::int64_t>(kHeaderSize)) {
            if (!first) first = make(err::kInvalidDataFile, path_ + ": the header was cut short");
        } else if (Error e = loadRecords(h); e && !first) {
            first = e;
        }
    }
    endTransaction();
    return first;
}

}  // namespace

std::unique_ptr<FileDriver> makeClarionDriver(DataFile& file) {
    return std::make_unique<ClarionDriver>(file);
}

}  // namespace qv
