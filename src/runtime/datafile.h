// DataFile: one declared data file with its record buffer, over one of the storage drivers.
//
// The operations are those the system's procedures use on their files. Each sets the file's
// error and the process-wide last error (errors.h): code 0 on success, and on failure the
// numbered code the callers test. Reads load the record buffer (and the memo); writes take it.
//
// Reading order: set() or setFrom() chooses a key (or the file's own order) and a start, then
// next()/previous() walk it. A walk remembers the last key image and record it returned and
// seeks past them, so records the walk itself deletes or rewrites never derail it.
//
// Holds: hold(seconds) arms the next get/next/previous/getPosition to hold the record it reads,
// waiting up to `seconds` for another program instance to let it go, else error 43. A hold
// lasts until put, remove, release, a hold of another record, or close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.h"
#include "runtime/filedecl.h"

namespace qv {

// Access modes of open (the original numbers: access in the low nibble, sharing in the high).
enum class Access : std::uint8_t {
    ReadWriteShared = 0x42,  // read-write, others may read and write
    ReadOnlyShared = 0x40,   // read-only, others may read and write
    Exclusive = 0x12,        // read-write, others denied all access
    DenyWrite = 0x22,        // read-write, others denied write access
};

class DataFile;
class SqlConn;

// The records of one value of a key's first component, as a word index keeps them: the other
// component of each in key order and, when asked for, the word positions stored with each
// (at[start[i]] up to at[start[i + 1]]; none stored when the two are equal).
struct KeyList {
    std::vector<std::uint32_t> values;
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> at;
};

// What a storage driver implements; DataFile checks the common preconditions first.
class FileDriver {
public:
    virtual ~FileDriver() = default;
    // A new empty file. `replace`: an existing one is replaced; otherwise it is left as it is
    // (another instance may have just made it).
    virtual Error create(bool replace) = 0;
    virtual Error open(Access mode) = 0;
    virtual Error close() = 0;  // a failure to write out what was buffered
    // With the file closed: the bytes its records hold (records times their stored length, plus
    // memo bytes), whatever declaration it was written with.
    virtual Error measure(std::int64_t* bytes) {
        (void)bytes;
        return unsupported();
    }
    virtual Error set(int key, bool fromBuffer) = 0;  // key -1: the file's own order
    virtual Error setPointer(std::int64_t pointer) {
        (void)pointer;
        return unsupported();
    }
    virtual Error next() = 0;
    virtual Error previous() = 0;
    virtual Error get(int key) = 0;
    virtual Error getPosition(const std::string& position) = 0;
    virtual Error getPointer(std::int64_t pointer) {
        (void)pointer;
        return unsupported();
    }
    virtual Error add(bool updateKeys) = 0;
    virtual Error addLength(std::size_t length) {
        (void)length;
        return unsupported();
    }
    virtual Error put() = 0;
    virtual Error writeMany(const std::uint8_t* images, std::int64_t* pointers, std::size_t count,
                            std::size_t* written) {
        (void)images, (void)pointers, (void)count, (void)written;
        return unsupported();
    }
    virtual Error remove() = 0;
    virtual void setPositions(const std::uint32_t* /*at*/, std::size_t /*n*/) {}
    virtual Error list(int /*key*/, bool /*positions*/, KeyList* /*out*/) { return unsupported(); }
    virtual Error removeAll(int key, std::size_t parts, std::int64_t* removed) {
        (void)key, (void)parts, (void)removed;
        return unsupported();
    }
    virtual Error countAll(int key, std::size_t parts, std::int64_t* n) {
        (void)key, (void)parts, (void)n;
        return unsupported();
    }
    virtual Error release() { return {}; }
    // The count of records; on failure the error, and *n as it was.
    virtual Error records(std::int64_t* n) = 0;
    virtual Error empty() = 0;
    virtual Error build(int key) = 0;  // key -1: all keys
    virtual Error pack() = 0;
    virtual Error stream() { return {}; }
    virtual Error flush() { return {}; }
    // The streamed writes handed to the system, stream mode going on; by default a flush.
    virtual Error writeBuffers() {
        if (Error e = flush()) return e;
        return stream();
    }
    virtual void expectRows(int /*count*/) {}
    virtual void prefetch(int /*key*/, const std::vector<std::string>& /*images*/) {}
    virtual Error lock(int seconds) {
        (void)seconds;
        return unsupported();
    }
    virtual Error unlock() { return {}; }
    virtual std::string position(int key) = 0;  // key -1: the record alone
    virtual Error reset(int key, const std::string& position) = 0;
    virtual std::int64_t pointer() const { return 0; }
    virtual std::size_t bytes() const { return 0; }
    // Transactions (transaction.h drives these).
    virtual Error txBegin(int seconds) {
        (void)seconds;
        return {};
    }
    // A driver that keeps its own transaction state (CLARION) brings the changes into its file
    // here, journalled under `token`, which `decider` (a transaction database) records when
    // the whole transaction commits; commit then drops the journal, rollback plays it back.
    virtual bool txChanged() const { return false; }
    virtual Error txPrepare(std::uint64_t token, const std::string& decider) {
        (void)token, (void)decider;
        return {};
    }
    virtual Error txCommit() { return {}; }
    virtual Error txRollback() { return {}; }
    // The file's full path: files take part in a transaction in the order of their places, so
    // that two instances never wait for each other crosswise.
    virtual std::string txPlace() const { return {}; }
    // Which transaction group the file belongs to: files of one group commit atomically.
    virtual const void* txGroup() const { return this; }
    // The shared connection that commits the group, for drivers whose files share one; it
    // outlives its files while a transaction runs.
    virtual SqlConn* txConnection() const { return nullptr; }

protected:
    static Error unsupported() { return {err::kUnsupported, errorTextOf(err::kUnsupported)}; }
};

class DataFile {
public:
    explicit DataFile(FileDecl decl);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    const FileDecl& decl() const { return decl_; }
    // True when append keeps the keys as add does (TOPSPEED, unless "FULLBUILD=OFF" was sent): a
    // key build that only catches up with appended records has nothing to do.
    bool appendKeepsKeys() const { return decl_.driver() == Driver::TopSpeed && fullBuild_; }
    // False after "FULLBUILD=OFF": a TOPSPEED file's appends leave its key indexes to the next
    // build, which makes each of them once over all the records (a bulk load's cost).
    bool fullBuild() const { return fullBuild_; }

    // The disk name used by the next create/open (the system's name variable).
    void setName(std::string path) { name_ = std::move(path); }
    const std::string& name() const { return name_; }
    // The owner string of an encrypted file: the key it is written under.
    void setOwner(std::string owner) { owner_ = std::move(owner); }
    const std::string& owner() const { return owner_; }

    // The record buffer, laid out as declared, and the memo.
    std::uint8_t* record() { return record_.data(); }
    const std::uint8_t* record() const { return record_.data(); }
    std::size_t recordSize() const { return record_.size(); }
    std::string& memo() { return memo_; }
    const std::string& memo() const { return memo_; }
    // The text of the memo field `name` of an xBase table (FileDecl::memoField), as the last
    // read left it; the reference stays valid for the file's life.
    std::string& memoText(std::string_view name);
    std::vector<std::string>& memoTexts() { return memoTexts_; }  // in declaration order
    FieldRef field(std::string_view name, std::size_t index = 1);
    // Where a declared field lies in the buffer (for typed views); nullptr for an unknown name.
    std::uint8_t* fieldData(std::string_view name);
    void clear();                          // strings blank, numbers zero, memo empty
    int key(std::string_view name) const;  // key index by name, -1 when unknown

    // Makes a new, empty file, built beside its name and renamed into place, so that no other
    // instance ever sees it half-made; 5 while another instance has the file open. With
    // CreateMode::IfMissing, a file that exists by then (made by another instance) stays.
    enum class CreateMode { Replace, IfMissing };
    bool create(CreateMode mode = CreateMode::Replace);
    bool open(Access mode = Access::ReadWriteShared);
    bool close();
    bool isOpen() const { return open_; }
    Access accessMode() const { return mode_; }

    bool set(int key = -1);                 // the start (next) or end (previous) of the order
    bool setFrom(int key);                  // from the key values in the buffer
    bool setPointer(std::int64_t pointer);  // file order from a record number or byte position
    bool next();
    bool previous();
    bool get(int key);  // the first record matching the buffer's key values
    bool getPosition(const std::string& position);
    bool getPointer(std::int64_t pointer);  // by record number (CLARION) or byte position (DOS)
    bool add();
    bool append();                 // add; keys may be brought up to date later by build()
    bool add(std::size_t length);  // the first `length` bytes of the buffer (DOS, ASCII)
    bool put();                    // rewrite the record last read
    // Many records rewritten or added in one call, as put and add would write them one by one
    // but with the disk writes gathered (CLARION; else 80): `images` holds `pointers.size()`
    // record images one after another; each rewrites the record of its number, or is added
    // when the number is 0, which then becomes the number it got. On an error the records
    // before the failing one are written; `written` says how many.
    bool writeMany(std::span<const std::uint8_t> images, std::span<std::int64_t> pointers,
                   std::size_t* written);
    bool remove();                 // delete the record last read
    // Deletes in one call every record whose first `parts` components of key `key` equal the
    // buffer's, and gives how many went; where the store makes that cheap (a word index's
    // word or message), else 80 (unsupported) and nothing changes.
    bool removeAll(int key, std::size_t parts, std::int64_t* removed);
    // Counts in one call the records whose first `parts` components of key `key` equal the
    // buffer's, where the store can from its index alone, without reading the records; else 80
    // (unsupported). The buffer is left as it was.
    bool countAll(int key, std::size_t parts, std::int64_t* n);
    // The word positions that go with the record of the next add or append, where the store
    // keeps them (a word index: read only by a phrase); other stores ignore them.
    void setPositions(const std::uint32_t* at, std::size_t n);
    // Every record whose first component of key `key` equals the buffer's, in one call, where
    // the store makes that cheap (a word index's word or message), with their positions when
    // `positions`; else 80 (unsupported). The buffer is left as it was.
    bool list(int key, KeyList* out, bool positions = false);
    void hold(int seconds = 0);
    bool release();
    std::int64_t records();  // 0 and the error when they cannot be counted
    bool empty();
    bool build(int key = -1);
    bool pack();
    // Stream mode: the writes that follow (outside a transaction) are committed together, at
    // the flush, close or build of the file, or before the folder is used otherwise; what was
    // not committed may be lost by a crash. flush() commits and ends stream mode: false (and
    // the error) when a commit lost any of the file's streamed writes.
    bool stream();
    bool flush();
    // Within a long stream: what was streamed so far is written to the file, so that a killed
    // program loses none of it, and stream mode goes on. A driver that writes through to the
    // file brings it to the disk only at the flush; one that commits does so now.
    bool writeBuffers();
    // A hint: the next walk (set or reset, then next/previous) reads about `count` records, so a
    // driver that reads ahead may fetch them at once. It changes nothing that is read.
    void expectRows(int count);
    // A hint: the gets by unique key `key` of the key values that `setKey(i)` puts into the
    // buffer, for i below `count`, follow in this read batch (readbatch.h). A driver that keeps
    // what it got reads those records at once, so that the gets read no more. It changes
    // nothing that is read; the buffer stays as it was.
    void prefetch(int key, std::size_t count, const std::function<void(std::size_t)>& setKey);
    bool lock(int seconds = 0);
    bool unlock();
    std::string position(int key = -1);
    bool reset(int key, const std::string& position);
    std::int64_t pointer() const;        // record number or byte position of the last read
    std::size_t bytes() const;           // bytes of the last read (DOS, ASCII)
    bool send(std::string_view option);  // driver options such as "QUICKSCAN=ON"
    // The bytes the disk file's records hold, read with the file closed and whatever layout it
    // was written with; false (and the error) when it cannot be read.
    bool storedBytes(std::int64_t* bytes);

    // The record-less file's services, on the disk name; the file must be closed. A copy is
    // written beside its target and renamed into place, so it is never left half-written.
    bool copyTo(const std::string& target);
    bool renameTo(const std::string& target);
    bool removeFile();

    int errorCode() const { return error_.code; }
    const std::string& errorText() const { return error_.text; }

    // For drivers.
    int holdWait() const { return holdArmed_ ? holdSeconds_ : -1; }
    void disarmHold() { holdArmed_ = false; }
    FileDriver* driver() { return driver_.get(); }

private:
    bool finish(Error e);
    bool needOpen();
    bool needWrite();
    bool faultFree();  // the injected write fault, if any (setWriteFault)

    FileDecl decl_;
    std::string name_;
    std::string owner_;
    std::vector<std::uint8_t> record_;
    std::string memo_;
    std::vector<std::string> memoTexts_;
    std::unique_ptr<FileDriver> driver_;
    Error error_;
    bool open_ = false;
    Access mode_ = Access::ReadWriteShared;
    bool holdArmed_ = false;
    int holdSeconds_ = 0;
    bool fullBuild_ = true;
};

// A fault injected under the storage layer, for the tests of the jobs that must recover: while
// one is set, every add, append, put and remove asks it first, and an error it returns fails
// the write as the driver's own would, before the driver is reached; a flush asks it too and
// fails as a commit that lost the streamed writes. Empty: no faults.
using WriteFault = std::function<Error(const DataFile& file)>;
void setWriteFault(WriteFault fault);

// Driver factories (one per driver source file).
std::unique_ptr<FileDriver> makeTopSpeedDriver(DataFile& file);
std::unique_ptr<FileDriver> makeClarionDriver(DataFile& file);
std::unique_ptr<FileDriver> makeAsciiDriver(DataFile& file);
std::unique_ptr<FileDriver> makeDosDriver(DataFile& file);
std::unique_ptr<FileDriver> makeFoxProDriver(DataFile& file);

// Path checks shared by the drivers' create and open: 45 for a name that cannot be a file name,
// 3 when the directory does not exist, 2 (open only) when the file does not exist.
Error checkPathForOpen(const std::string& path);
Error checkPathForCreate(const std::string& path);

// The position strings of the drivers that address records by a number or byte position: the
// number big-endian in 8 bytes, so that they compare in file order. decodeOffset is false for a
// string of another length.
std::string encodeOffset(std::int64_t offset);
bool decodeOffset(const std::string& position, std::int64_t& offset);

// Renames the finished file `temp` to `path` and makes the rename durable. With `replace`
// false, a `path` that exists meanwhile stays and `temp` is removed. On failure `temp` is
// removed and the error returned.
Error publishFile(const std::string& temp, const std::string& path, bool replace);
// The name beside `path` under which this process builds a new file.
std::string buildingName(const std::string& path);

}  // namespace qv
