// Locks between program instances (see lockfile.h).
#include "runtime/lockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "runtime/transaction.h"

namespace qv {

namespace {

constexpr off_t kOpenByte = 0;
constexpr off_t kWriterByte = 1;
constexpr off_t kFileLockByte = 2;
constexpr off_t kCommitByte = 3;
constexpr off_t kHoldBase = 1024;
constexpr int kOpenWaitSeconds = 1;

// One attempt at a lock of `length` bytes from `at`; true when granted.
bool tryLock(int fd, off_t at, short type, off_t length = 1) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = length;
    fl.l_pid = 0;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void unlockByte(int fd, off_t at) {
    tryLock(fd, at, F_UNLCK);
}

// After a refused attempt: whether someone else has the byte, so that waiting can help.
bool takenByOthers() {
    return errno == EAGAIN || errno == EACCES || errno == EINTR;
}

bool lockedByOthers(int fd, off_t at) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;  // our own description's locks never conflict
}

// Beside each byte, far above any record's, a shared mark of the instances waiting for it.
constexpr off_t kWaitBase = off_t{1} << 62;

// One lock over every record's byte; false when another instance holds one of them.
bool lockEveryRecord(int fd) {
    return tryLock(fd, kHoldBase, F_WRLCK, kWaitBase - kHoldBase);
}

// The records a transaction locks one by one before one lock covers them all.
constexpr std::size_t kCoverAfter = 32;

// Tries until granted or `seconds` have passed; a wait of 0 is one attempt. Waiters try every
// millisecond and mark that they wait; a newcomer that sees the mark lets them go first, so
// that an instance that takes and lets go in a loop cannot shut the others out.
bool lockWithWait(int fd, off_t at, short type, int seconds) {
    if (lockedByOthers(fd, kWaitBase + at))
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    if (tryLock(fd, at, type)) return true;
    if (!takenByOthers() || seconds <= 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const bool marked = tryLock(fd, kWaitBase + at, F_RDLCK);
    bool granted = false;
    while (!granted && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        granted = tryLock(fd, at, type);
        if (!granted && !takenByOthers()) break;
    }
    if (marked) unlockByte(fd, kWaitBase + at);
    return granted;
}

}  // namespace

LockFile::~LockFile() {
    close();
}

bool LockFile::inUse(const std::string& dataPath) {
    const int fd = ::open(pathFor(dataPath).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;  // never opened by us, or not ours
    const bool free = tryLock(fd, kOpenByte, F_WRLCK);
    ::close(fd);
    return !free;
}

Error LockFile::open(const std::string& dataPath, Access mode) {
    close();
    const std::string path = pathFor(dataPath);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const int createError = errno;
    if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0 && errno == ENOENT && mode == Access::ReadOnlyShared &&
        (createError == EACCES || createError == EPERM || createError == EROFS)) {
        unguarded_ = true;
        return {};
    }
    if (fd_ < 0) return {err::kAccessDenied, errorTextOf(err::kAccessDenied)};
    // A folder or device under the lock file's name takes no locks: the file would be written
    // with none at all.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return {err::kAccessDenied,
                errorTextOf(err::kAccessDenied) + " (" + path + " is not a lock file)"};
    }
    // Another instance may hold the file to itself for a moment (creating it, say): wait
    // that moment out before refusing.
    auto take = [this](off_t at, short type) {
        return lockWithWait(fd_, at, type, kOpenWaitSeconds);
    };
    bool ok = true;
    switch (mode) {
        case Access::ReadOnlyShared:
            ok = take(kOpenByte, F_RDLCK);
            break;
        case Access::ReadWriteShared:
            ok = take(kOpenByte, F_RDLCK) && take(kWriterByte, F_RDLCK);
            break;
        case Access::DenyWrite:
            ok = take(kOpenByte, F_RDLCK) && take(kWriterByte, F_WRLCK);
            break;
        case Access::Exclusive:
            ok = take(kOpenByte, F_WRLCK) && take(kWriterByte, F_WRLCK);
            break;
    }
    if (!ok) {
        close();
        return {err::kAccessDenied, errorTextOf(err::kAccessDenied)};
    }
    // Nobody else can open the file now, so the checks for others' locks need no system call
    // and a write needs no lock to keep others from reading it before it is committed.
    alone_ = mode == Access::Exclusive;
    return {};
}

void LockFile::close() {
    if (fd_ >= 0) {
        if (!kept_.empty() && inTransaction()) {
            txUnregister(this);
            txCloseAtEnd(fd_);  // the kept holds last until the transaction ends
        } else {
            txUnregister(this);
            ::close(fd_);  // drops every lock of this description
        }
    }
    fd_ = -1;
    unguarded_ = false;
    alone_ = false;
    held_ = 0;
    kept_.clear();
    streamKept_.clear();
    streamCovered_ = false;
    txCovered_ = false;
    fileLocked_ = false;
}

Error LockFile::hold(std::int64_t n, int seconds) {
    if (unguarded_) return {};
    if (fd_ < 0) return {err::kFileNotOpen, errorTextOf(err::kFileNotOpen)};
    if (held_ == n) return {};
    releaseHold();
    if (!keeps(n) && !lockWithWait(fd_, kHoldBase + n, F_WRLCK, seconds))
        return {err::kRecordHeld, errorTextOf(err::kRecordHeld)};
    held_ = n;
    return {};
}

void LockFile::unlockRecord(std::int64_t n) {
    if (fd_ >= 0 && n != 0 && !keeps(n)) unlockByte(fd_, kHoldBase + n);
}

void LockFile::releaseHold() {
    unlockRecord(held_);
    held_ = 0;
}

void LockFile::wrote(std::int64_t n, bool streamed) {
    // The writer checked that no other instance holds it, so the lock is free or ours.
    if (fd_ >= 0 && !alone_ && n != 0) {
        if (inTransaction()) {
            if (!kept_.count(n) &&
                (held_ == n || keeps(n) || tryLock(fd_, kHoldBase + n, F_WRLCK))) {
                if (kept_.empty()) txRegister(this);
                kept_.insert(n);
                // The system walks every lock of the file on each lock call, so a transaction
                // of many writes would pay for its own locks over and over: past a few, one
                // lock over every record stands for them until the transaction ends.
                if (kept_.size() >= kCoverAfter && !txCovered_) txCovered_ = lockEveryRecord(fd_);
            }
        } else if (streamed && !(coverStream() && covers(n)) && !keeps(n) &&
                   (held_ == n || tryLock(fd_, kHoldBase + n, F_WRLCK))) {
            streamKept_.insert(n);
        }
    }
    if (held_ == n) releaseHold();
}

bool LockFile::covers(std::int64_t n) const {
    return (streamCovered_ || txCovered_) && n < kWaitBase - kHoldBase;
}

bool LockFile::keeps(std::int64_t n) const {
    return covers(n) || kept_.count(n) || streamKept_.count(n);
}

// A lock per record costs the system more with every lock the description already has, which
// a stream of many writes would pay over and over.
bool LockFile::coverStream() {
    if (!streamCovered_ && fd_ >= 0 && !alone_ && fileLocked_)
        streamCovered_ = lockEveryRecord(fd_);
    return streamCovered_;
}

// Lets go of the lock over every record but for the records in `stay`.
void LockFile::uncoverExcept(const std::set<std::int64_t>& stay) {
    off_t from = kHoldBase;
    for (const std::int64_t n : stay) {
        if (n <= 0 || n >= kWaitBase - kHoldBase) continue;
        if (kHoldBase + n > from) tryLock(fd_, from, F_UNLCK, kHoldBase + n - from);
        from = kHoldBase + n + 1;
    }
    tryLock(fd_, from, F_UNLCK, kWaitBase - from);
}

void LockFile::endStream() {
    if (streamCovered_) {
        // Every record's lock goes but those of the hold and of a running transaction.
        if (!txCovered_) {
            std::set<std::int64_t> stay(kept_.begin(), kept_.end());
            if (held_ != 0) stay.insert(held_);
            uncoverExcept(stay);
        }
        streamCovered_ = false;
    }
    std::set<std::int64_t> kept;
    kept.swap(streamKept_);
    for (std::int64_t n : kept)
        if (n != held_) unlockRecord(n);
}

void LockFile::endTransaction() {
    std::set<std::int64_t> kept;
    kept.swap(kept_);
    if (txCovered_) {
        txCovered_ = false;
        if (!streamCovered_) {
            std::set<std::int64_t> stay(streamKept_.begin(), streamKept_.end());
            if (held_ != 0) stay.insert(held_);
            uncoverExcept(stay);
        }
        return;
    }
    for (std::int64_t n : kept)
        if (n != held_) unlockRecord(n);
}

bool LockFile::heldElsewhere(std::int64_t n) {
    if (fd_ < 0 || alone_ || n == held_ || keeps(n)) return false;
    return lockedByOthers(fd_, kHoldBase + n);
}

Error LockFile::checkNotLockedElsewhere() {
    if (fd_ < 0 || alone_ || fileLocked_ || !lockedByOthers(fd_, kFileLockByte)) return {};
    return {err::kFileLocked, errorTextOf(err::kFileLocked)};
}

Error LockFile::lockCommit(bool exclusive, int seconds) {
    if (fd_ < 0 || alone_) return {};  // nobody else writes or reads here
    if (!lockWithWait(fd_, kCommitByte, exclusive ? F_WRLCK : F_RDLCK, seconds))
        return {err::kFileLocked, errorTextOf(err::kFileLocked)};
    return {};
}

void LockFile::unlockCommit() {
    if (fd_ >= 0 && !alone_) unlockByte(fd_, kCommitByte);
}

Error LockFile::lockFile(int seconds) {
    if (unguarded_) return {};
    if (fd_ < 0) return {err::kFileNotOpen, errorTextOf(err::kFileNotOpen)};
    if (fileLocked_) return {};
    if (!lockWithWait(fd_, kFileLockByte, F_WRLCK, seconds))
        return {err::kFileLocked, errorTextOf(err::kFileLocked)};
    fileLocked_ = true;
    return {};
}

void LockFile::unlockFile() {
    if (fd_ >= 0 && fileLocked_) unlockByte(fd_, kFileLockByte);
    fileLocked_ = false;
}

}  // namespace qv
