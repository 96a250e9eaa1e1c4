// DataFile: preconditions, error bookkeeping and the buffer (see datafile.h).
#include "runtime/datafile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/datjournal.h"
#include "runtime/keycodec.h"
#include "runtime/lockfile.h"
#include "runtime/transaction.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Puts one interface over the format-specific drivers: a DataFile owns the record buffer, the memo
// texts and the error state, and leaves the file work to the one FileDriver its declaration
// selects. A typical call passes a gate (needOpen, or needWrite for changes), on some write paths
// the fault hook as well, then the driver; finish() records the resulting Error and turns it into
// the returned bool. Records can be reached once open() has succeeded or failed with kKeysInvalid,
// while creating, copying, renaming and removing want the file closed. A declaration that matches
// no driver leaves driver_ null, which the gates report as kUnsupported.
std::unique_ptr<FileDriver> makeDriver(DataFile& f) {
    switch (f.decl().driver()) {
        case Driver::TopSpeed:
            return makeTopSpeedDriver(f);
        case Driver::Clarion:
            return makeClarionDriver(f);
        case Driver::Ascii:
            return makeAsciiDriver(f);
        case Driver::Dos:
            return makeDosDriver(f);
        case Driver::FoxPro:
            return makeFoxProDriver(f);
    }
    return nullptr;
}

Error make(int code) {
    return makeError(code);
}

// Holds the one hook shared by the whole process; an empty function means that no fault is
// injected. It is built on first use, so it does not depend on the order in which statics are
// initialised.
WriteFault& writeFault() {
    static auto* fault = new WriteFault;  // never destroyed, as the files' errors
    return *fault;
}

bool validName(const std::string& path) {
    if (path.empty() || path.size() > 4095) return false;
    // The path later goes to system calls as a C string, which would end at an embedded NUL and
    // name a different file.
    if (path.find('\0') != std::string::npos) return false;
    const fs::path p(path);
    // A path such as "data/" has an empty last component, so it is refused along with "." and
    // "..".
    return !p.filename().empty() && p.filename() != "." && p.filename() != "..";
}

}  // namespace

Error checkPathForCreate(const std::string& path) {
    if (!validName(path)) return make(err::kInvalidFileName);
    std::error_code ec;
    fs::path dir = fs::path(path).parent_path();
    // A bare name such as "a.dat" has an empty parent path, which stands for the current
    // directory.
    if (dir.empty()) dir = ".";
    // The error_code overload does not throw: a directory that cannot be examined counts as not
    // found.
    if (!fs::is_directory(dir, ec)) return make(err::kPathNotFound);
    return {};
}

Error checkPathForOpen(const std::string& path) {
    // The name and directory are checked first, so a missing directory gives kPathNotFound and
    // only a missing file in an existing directory gives kFileNotFound.
    if (Error e = checkPathForCreate(path)) return e;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::exists(st)) return make(err::kFileNotFound);
    if (fs::is_directory(st)) return make(err::kAccessDenied);
    return {};
}

DataFile::DataFile(FileDecl decl)
    : decl_(std::move(decl)), record_(decl_.recordSize()), memoTexts_(decl_.memoFields()) {
    // The buffer is blanked before the driver is made, because makeDriver receives this object.
    clear();
    driver_ = makeDriver(*this);
}

DataFile::~DataFile() {
    // Closing here goes through finish(), so destroying an open file also replaces the last error.
    if (open_) close();
}

FieldRef DataFile::field(std::string_view name, std::size_t index) {
    const int i = decl_.fieldIndex(name);
    if (i < 0) {
        // A misspelt field name is a programming fault: loud in debug builds, harmless after.
        assert(!"unknown field name");
        // In builds without asserts the caller gets a reference to this static scratch area, so
        // that a write through it stays out of the record.
        static FieldDecl none{"", FieldType::Byte, 0, 1, 0};
        static std::uint8_t sink[8];
        return FieldRef(sink, none);
    }
    return FieldRef(record_.data(), decl_.fields()[i], index);
}

std::uint8_t* DataFile::fieldData(std::string_view name) {
    const int i = decl_.fieldIndex(name);
    assert(i >= 0 && "unknown field name");
    return i < 0 ? nullptr : record_.data() + decl_.fields()[i].offset;
}

std::string& DataFile::memoText(std::string_view name) {
    const int i = decl_.fieldIndex(name);
    // A negative k covers both an unknown name and a field for which memoFieldNumber() gives no
    // number.
    const int k = i < 0 ? -1 : decl_.memoFieldNumber(static_cast<std::size_t>(i));
    if (k < 0) {
        assert(!"unknown memo field");
        static std::string none;
        return none;
    }
    return memoTexts_[static_cast<std::size_t>(k)];
}

void DataFile::clear() {
    // Zero bytes are the blank value for the fields; strings are then overwritten with spaces.
    // With f.size 10 and f.dim 3, 30 bytes from f.offset are filled, so array elements are blanked
    // too.
    if (!record_.empty()) std::memset(record_.data(), 0, record_.size());
    for (const FieldDecl& f : decl_.fields())
        if (f.type == FieldType::String)
            std::memset(record_.data() + f.offset, ' ', f.size * f.dim);
    memo_.clear();
    for (std::string& text : memoTexts_) text.clear();
}

int DataFile::key(std::string_view name) const {
    return decl_.keyIndex(name);
}

// Ends an operation: the outcome replaces error_ and the last error, so a success wipes an earlier
// failure. The parameter has been moved from after the first line, hence the reads from error_.
bool DataFile::finish(Error e) {
    error_ = std::move(e);
    setLastError(error_);
    return error_.code == 0;
}

// The missing driver is tested first, since such a file can never be opened and kFileNotOpen would
// mislead.
bool DataFile::needOpen() {
    if (!driver_) return finish(make(err::kUnsupported));
    if (!open_) return finish(make(err::kFileNotOpen));
    return true;
}

bool DataFile::needWrite() {
    if (!needOpen()) return false;
    // Only ReadOnlyShared is refused here; the other modes go on to the driver.
    if (mode_ == Access::ReadOnlyShared) return finish(make(err::kAccessDenied));
    return true;
}

// Asks the hook whether this write should fail, and records its error if so. The hook runs on each
// call, so a hook that counts sees one call per check.
bool DataFile::faultFree() {
    const WriteFault& fault = writeFault();
    if (!fault) return true;
    if (Error e = fault(*this)) return finish(e);
    return true;
}

void setWriteFault(WriteFault fault) {
    writeFault() = std::move(fault);
}

bool DataFile::create(CreateMode mode) {
    if (!driver_) return finish(make(err::kUnsupported));
    if (open_) return finish(make(err::kAlreadyOpen));
    if (Error e = checkPathForCreate(name_)) return finish(e);
    return finish(driver_->create(mode == CreateMode::Replace));
}

// Writes the offset as eight bytes, highest first, so that comparing the strings byte by byte
// orders non-negative offsets by value. For 258 the loop stores 2 in s[7], shifts down to 1,
// stores that in s[6] and leaves zeros before it.
std::string encodeOffset(std::int64_t offset) {
    std::string s(8, '\0');
    for (int i = 7; i >= 0; --i, offset >>= 8) s[i] = static_cast<char>(offset & 0xFF);
    return s;
}

bool decodeOffset(const std::string& s, std::int64_t& offset) {
    if (s.size() != 8) return false;
    std::uint64_t v = 0;
    // The unsigned char matters: a byte of 0x80 or more would otherwise be sign-extended and
    // overwrite the higher bits. Bytes ending in 1, 2 give (1 << 8) | 2 = 258.
    for (unsigned char c : s) v = (v << 8) | c;
    offset = static_cast<std::int64_t>(v);
    return true;
}

// The name stays in the directory of the path, so the later rename does not cross file systems. In
// process 42, "a.dat" becomes "a.dat.42.new"; the name differs between processes, not between
// calls in one.
std::string buildingName(const std::string& path) {
    return path + "." + std::to_string(::getpid()) + ".new";
}

// Moves a finished file to its final name in one atomic step, so that others see either the old
// state or the whole new file. Only the directory is synced here, so the contents of temp must be
// flushed beforehand.
Error publishFile(const std::string& temp, const std::string& path, bool replace) {
    const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), flags) != 0) {
        // Saved at once, because the unlink below may change errno.
        const int e = errno;
        ::unlink(temp.c_str());
        if (e == EEXIST && !replace) return {};
        return errorFromErrno(e);
    }
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    // The rename is a change to the directory, so it is the directory that has to be synced for
    // the new name to survive a power loss.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {  // without it the rename stands; only its durability is less certain
        ::fsync(fd);
        ::close(fd);
    }
    return {};
}

bool DataFile::open(Access mode) {
    if (!driver_) return finish(make(err::kUnsupported));
    if (open_) return finish(make(err::kAlreadyOpen));
    Error e = driver_->open(mode);
    // Bad keys leave the file open, so that build() can repair them.
    if (!e || e.code == err::kKeysInvalid) {
        open_ = true;
        mode_ = mode;
    }
    // A hold asked for before the open does not carry over to the first read.
    holdArmed_ = false;
    return finish(e);
}

bool DataFile::close() {
    // Closing a file that is not open counts as success and clears the error.
    if (!driver_ || !open_) return finish({});
    Error e = driver_->close();
    txForget(driver_.get());
    // The file counts as closed even if the driver reported an error, so a failed close is not
    // tried again by the destructor.
    open_ = false;
    holdArmed_ = false;
    return finish(e);
}

bool DataFile::set(int key) {
    if (!needOpen()) return false;
    // The flag is all that separates this from setFrom(), which passes true.
    return finish(driver_->set(key, false));
}

bool DataFile::setFrom(int key) {
    if (!needOpen()) return false;
    return finish(driver_->set(key, true));
}

bool DataFile::setPointer(std::int64_t pointer) {
    if (!needOpen()) return false;
    return finish(driver_->setPointer(pointer));
}

bool DataFile::next() {
    if (!needOpen()) return false;
    // The hold stays armed while the driver reads and is dropped afterwards, whether or not the
    // read succeeded: one hold() serves one read. The other reading methods do the same.
    const bool ok = finish(driver_->next());
    holdArmed_ = false;
    return ok;
}

bool DataFile::previous() {
    if (!needOpen()) return false;
    const bool ok = finish(driver_->previous());
    holdArmed_ = false;
    return ok;
}

bool DataFile::get(int key) {
    if (!needOpen()) return false;
    const bool ok = finish(driver_->get(key));
    holdArmed_ = false;
    return ok;
}

bool DataFile::getPosition(const std::string& position) {
    if (!needOpen()) return false;
    const bool ok = finish(driver_->getPosition(position));
    holdArmed_ = false;
    return ok;
}

bool DataFile::getPointer(std::int64_t pointer) {
    if (!needOpen()) return false;
    const bool ok = finish(driver_->getPointer(pointer));
    holdArmed_ = false;
    return ok;
}

bool DataFile::add() {
    if (!needWrite() || !faultFree()) return false;
    // The flag is the only difference from append(), which passes false.
    return finish(driver_->add(true));
}

bool DataFile::append() {
    if (!needWrite() || !faultFree()) return false;
    return finish(driver_->add(false));
}

bool DataFile::add(std::size_t length) {
    if (!needWrite()) return false;
    return finish(driver_->addLength(length));
}

bool DataFile::put() {
    if (!needWrite() || !faultFree()) return false;
    return finish(driver_->put());
}

// Writes pointers.size() records laid end to end in images, with one pointer slot for each. A
// fault splits the batch: if the hook fails on the third of five records, due stops at 2, two
// records go to the driver and the fault is then reported.
bool DataFile::writeMany(std::span<const std::uint8_t> images, std::span<std::int64_t> pointers,
                         std::size_t* written) {
    *written = 0;
    if (!needWrite()) return false;
    if (images.size() != pointers.size() * record_.size())
        return finish({err::kUnsupported,
                       errorTextOf(err::kUnsupported) + " (the images do not match the records)"});
    // An injected fault fails its write as it would one by one: the records before it go.
    std::size_t due = 0;
    while (due < pointers.size() && faultFree()) ++due;
    // Copied now, because faultFree() left the fault in error_ and a later finish() replaces it. A
    // driver error in the records before it takes precedence.
    const Error fault = due < pointers.size() ? error_ : Error{};
    if (due > 0) {
        const Error e = driver_->writeMany(images.data(), pointers.data(), due, written);
        if (e) return finish(e);
    }
    return finish(fault);
}

bool DataFile::remove() {
    if (!needWrite() || !faultFree()) return false;
    return finish(driver_->remove());
}

bool DataFile::removeAll(int key, std::size_t parts, std::int64_t* removed) {
    *removed = 0;
    if (!needWrite() || !faultFree()) return false;
    // The count is zeroed before the gates, so a refused call leaves 0 rather than an old value.
    return finish(driver_->removeAll(key, parts, removed));
}

bool DataFile::countAll(int key, std::size_t parts, std::int64_t* n) {
    *n = 0;
    // Counting changes nothing, so a file opened read-only will do.
    if (!needOpen()) return false;
    return finish(driver_->countAll(key, parts, n));
}

void DataFile::setPositions(const std::uint32_t* at, std::size_t n) {
    // Ignored without an error while the file is closed. open_ implies a driver, as open() refuses
    // to go on without one.
    if (open_) driver_->setPositions(at, n);
}

bool DataFile::list(int key, KeyList* out, bool positions) {
    *out = KeyList{};
    if (!needOpen()) return false;
    if (finish(driver_->list(key, positions, out))) return true;
    *out = KeyList{};  // no half list: a driver may stop at damage midway
    return false;
}

// Only arms the hold; nothing is locked until the next read. Negative waits become 0.
void DataFile::hold(int seconds) {
    holdArmed_ = true;
    holdSeconds_ = seconds < 0 ? 0 : seconds;
}

bool DataFile::release() {
    // Disarmed before the gate, so a pending hold is dropped even when the file is not open.
    holdArmed_ = false;
    if (!needOpen()) return false;
    return finish(driver_->release());
}

std::int64_t DataFile::records() {
    if (!needOpen()) return 0;
    std::int64_t n = 0;
    // A result of 0 means either an empty file or a failure; the recorded error tells them apart.
    return finish(driver_->records(&n)) ? n : 0;
}

bool DataFile::empty() {
    if (!needWrite()) return false;
    return finish(driver_->empty());
}

bool DataFile::build(int key) {
    if (!needWrite()) return false;
    return finish(driver_->build(key));
}

bool DataFile::pack() {
    if (!needWrite()) return false;
    return finish(driver_->pack());
}

bool DataFile::stream() {
    if (!needOpen()) return false;
    return finish(driver_->stream());
}

bool DataFile::flush() {
    if (!needOpen()) return false;
    // A faulted flush still ends stream mode: what was streamed is committed, but the caller
    // hears of a failure as of a commit that lost it.
    const bool faulted = !faultFree();
    // Must be copied before the driver's flush, whose finish() overwrites error_. The value is
    // used only if faulted is true.
    const Error fault = error_;
    const bool done = finish(driver_->flush());
    return faulted ? finish(fault) : done;
}

bool DataFile::writeBuffers() {
    if (!needOpen()) return false;
    if (!faultFree()) return flush() && stream();
    return finish(driver_->writeBuffers());
}

void DataFile::expectRows(int count) {
    if (driver_) driver_->expectRows(count);
}

// Passes the driver the keys that are about to be looked up, so it can fetch them together. It is
// only a hint: unsuitable calls return silently and error_ is left alone. setKey(i) must fill the
// key fields of the i-th lookup in the record buffer.
void DataFile::prefetch(int key, std::size_t count,
                        const std::function<void(std::size_t)>& setKey) {
    if (!open_ || !driver_ || holdArmed_ || count == 0 || key < 0 ||
        key >= static_cast<int>(decl_.keys().size()) ||
        !decl_.keys()[static_cast<std::size_t>(key)].unique())
        return;
    // setKey overwrites the live record, so its bytes are saved here and put back after the loop.
    // Memo texts are not saved, so setKey must leave them alone.
    const std::vector<std::uint8_t> kept = record_;
    std::vector<std::string> images;
    images.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        setKey(i);
        // A key that cannot be encoded is left out, so there may be fewer images than count.
        if (auto image = encodeKey(decl_, decl_.keys()[static_cast<std::size_t>(key)], record()))
            images.push_back(std::move(*image));
    }
    record_ = kept;
    // Sorting puts equal images side by side, which std::unique needs to drop repeats: B, A, B
    // becomes A, B.
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    driver_->prefetch(key, images);
}

bool DataFile::lock(int seconds) {
    if (!needOpen()) return false;
    return finish(driver_->lock(seconds < 0 ? 0 : seconds));
}

bool DataFile::unlock() {
    if (!needOpen()) return false;
    return finish(driver_->unlock());
}

std::string DataFile::position(int key) {
    if (!needOpen()) return {};
    std::string p = driver_->position(key);
    // Clears any earlier error, since the driver's position() returns no Error of its own.
    finish({});
    return p;
}

bool DataFile::reset(int key, const std::string& position) {
    if (!needOpen()) return false;
    return finish(driver_->reset(key, position));
}

std::int64_t DataFile::pointer() const {
    return driver_ && open_ ? driver_->pointer() : 0;
}
std::size_t DataFile::bytes() const {
    return driver_ && open_ ? driver_->bytes() : 0;
}

// Measures the file on disk without opening it, so it must be closed; the size is 0 on failure.
bool DataFile::storedBytes(std::int64_t* bytes) {
    *bytes = 0;
    if (!driver_) return finish(make(err::kUnsupported));
    if (open_) return finish(make(err::kAlreadyOpen));
    if (Error e = checkPathForOpen(name_)) return finish(e);
    return finish(driver_->measure(bytes));
}

bool DataFile::send(std::string_view option) {
    // QUICKSCAN and friends only tune buffering here.
    if (option == "FULLBUILD=OFF") fullBuild_ = false;
    return finish({});
}

namespace {

Error fsError(const std::error_code& ec) {
    // In these two categories the value is an errno number and can be mapped like one; in others
    // the number means something else, so only its text is kept.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return errorFromErrno(ec.value());
    return {err::kFileSystemError, errorTextOf(err::kFileSystemError) + ": " + ec.message()};
}

// Our own drivers keep a lock file beside their files; others' files never have one.
bool hasLockFile(const FileDecl& d) {
    return d.driver() == Driver::TopSpeed || d.driver() == Driver::Clarion;
}

// The journal a file of ours may have beside it, which a commit killed half-way left.
std::string journalBeside(const FileDecl& d, const std::string& path) {
    if (d.driver() == Driver::TopSpeed) return path + "-journal";
    if (d.driver() == Driver::Clarion) return journalPathOf(path);
    return {};
}

}  // namespace

// Copies into a temporary file beside the target and renames it into place, so a copy that fails
// midway leaves an existing target as it was. The source must be closed.
bool DataFile::copyTo(const std::string& target) {
    if (open_) return finish(make(err::kAlreadyOpen));
    if (Error e = checkPathForOpen(name_)) return finish(e);
    if (Error e = checkPathForCreate(target)) return finish(e);
    std::error_code ec;
    const std::string journal = journalBeside(decl_, name_);
    if (!journal.empty() && fs::exists(journal, ec)) {
        // Without its journal a file that a killed commit left is copied half-written: the
        // open settles it first.
        if (!open(Access::ReadWriteShared)) return false;
        if (!close()) return false;
    }
    // No other instance may have the target open while it is replaced, and a journal left
    // beside it belongs to the file it replaces: played into the copy it would damage it.
    LockFile exclusive;
    if (hasLockFile(decl_))
        if (Error e = exclusive.open(target, Access::Exclusive)) return finish(e);
    // A name of our own beside the target, so that no file of that name is ever touched.
    std::string partial = target + ".qvcopy-XXXXXX";
    // mkstemp replaces the X's in the string itself, so partial holds the real name afterwards.
    // Only the reserved name is needed, hence the immediate close.
    const int fd = mkstemp(partial.data());
    if (fd < 0) return finish(errorFromErrno(errno));
    ::close(fd);
    // mkstemp has already created the file, so without overwrite_existing the copy would fail
    // because its target exists.
    fs::copy_file(name_, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, target, ec);
    // The old journal goes only after the rename has succeeded; until then the old target is still
    // in place and may need it. A journal that does not exist is no error.
    if (!ec && hasLockFile(decl_)) fs::remove(journalBeside(decl_, target), ec);
    if (ec) {
        // A separate code keeps the cleanup from overwriting the error to be reported.
        std::error_code ignored;
        fs::remove(partial, ignored);
        return finish(fsError(ec));
    }
    return finish({});
}

bool DataFile::renameTo(const std::string& target) {
    if (open_) return finish(make(err::kAlreadyOpen));
    if (Error e = checkPathForOpen(name_)) return finish(e);
    if (Error e = checkPathForCreate(target)) return finish(e);
    std::error_code ec;
    fs::rename(name_, target, ec);
    // A rename cannot move a file between file systems, so it becomes a copy followed by removal
    // of the source.
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        // The source is removed only after a complete copy. If copyTo() fails it has already
        // recorded its error; if the removal fails, both files exist and that error is returned.
        if (copyTo(target))
            fs::remove(name_, ec);
        else
            return false;
    }
    return finish(ec ? fsError(ec) : Error{});
}

bool DataFile::removeFile() {
    if (open_) return finish(make(err::kAlreadyOpen));
    if (Error e = checkPathForOpen(name_)) return finish(e);
    std::error_code ec;
    fs::remove(name_, ec);
    // The lock file is removed only once the data file is gone, so a failed removal leaves it in
    // place.
    if (!ec && hasLockFile(decl_)) fs::remove(LockFile::pathFor(name_), ec);
    // A journal left beside a removed file would be played into the next file of that name.
    if (!ec && hasLockFile(decl_)) fs::remove(name_ + "-journal", ec);
    return finish(ec ? fsError(ec) : Error{});
}

}  // namespace qv
