// The journal of a CLARION file's transaction (see datjournal.h).
#include "runtime/datjournal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runtime/sqlconn.h"

namespace qv {

namespace {

// Eight characters each. The array also holds a terminating zero, so kMagicSize and not sizeof
// gives the length that is written and compared.
constexpr char kMagic[] = "QVJOURN1";
constexpr char kEndMagic[] = "QVJEND01";
constexpr std::size_t kMagicSize = 8;
// Longest decider path, in bytes, that readJournal accepts; a larger length makes it reject the
// journal before anything is copied.
constexpr std::size_t kMaxDecider = 4096;

using Bytes = std::vector<std::uint8_t>;

// Appends the low n bytes of v, lowest first, whatever the host's byte order: putN(out, 0x0102, 4)
// adds 02 01 00 00. Reader::get is its inverse.
void putN(Bytes& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t checksum(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Reads the numbers back in the order they were put; every read checks what is left.
struct Reader {
    // Held by reference, so the buffer must outlive the reader.
    const Bytes& b;
    std::size_t at = 0;
    // Once a read fails this stays false and later reads fail too, so a caller may make several
    // reads and test once at the end.
    bool ok = true;
    std::uint64_t get(int n) {
        // Comparing with what is left, rather than testing at + n, cannot wrap round for a huge n,
        // as at never passes b.size().
        if (!ok || b.size() - at < static_cast<std::size_t>(n)) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
        at += static_cast<std::size_t>(n);
        return v;
    }
    bool take(std::size_t n, Bytes& out) {
        if (!ok || b.size() - at < n) return ok = false;
        out.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                   b.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return true;
    }
};

Error systemError(const std::string& what) {
    // errno is copied first, because building the strings below may change it.
    const int e = errno;
    Error err = errorFromErrno(e);
    err.text += " (" + what + ": " + std::strerror(e) + ")";
    return err;
}

bool lockJournal(int fd) {
    // The zeroed struct matters: the F_OFD commands require l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // An open-file-description lock belongs to this open of the file, not to the process. It
    // therefore also conflicts with another open in the same process, and it goes when the
    // descriptor is closed or the process dies. F_OFD_SETLK does not wait: a held lock is an error
    // at once.
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void syncDirectoryOf(const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    // A bare file name has no parent path; its directory is the current one.
    if (dir.empty()) dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string journalPathOf(const std::string& dataPath) {
    return dataPath + "-journal";
}

// Builds the whole image in memory, then creates, locks, writes and syncs the file in that order.
// On failure the new journal is removed and *fd stays -1. With a 10-byte decider and two 100-byte
// slots the image is 8+8+4+10+8+85+4+4 bytes, then 2*(8+100), then 16 for checksum and end mark:
// 363 bytes.
Error writeJournal(const std::string& path, const DatJournal& j, int* fd) {
    *fd = -1;
    Bytes out(kMagic, kMagic + kMagicSize);
    putN(out, j.token, 8);
    putN(out, j.decider.size(), 4);
    out.insert(out.end(), j.decider.begin(), j.decider.end());
    putN(out, j.fileLength, 8);
    out.insert(out.end(), j.header.begin(), j.header.end());
    putN(out, j.slotSize, 4);
    putN(out, j.slots.size(), 4);
    for (const auto& [record, slot] : j.slots) {
        putN(out, static_cast<std::uint64_t>(record), 8);
        out.insert(out.end(), slot.begin(), slot.end());
    }
    // The sum is computed before its own bytes are appended, so it covers everything from the
    // first magic up to here, as readJournal expects.
    putN(out, checksum(out.data(), out.size()), 8);
    out.insert(out.end(), kEndMagic, kEndMagic + kMagicSize);

    // A journal left by a writer that died before it could use it: the file never saw it.
    ::unlink(path.c_str());
    // O_EXCL makes the open fail if another program created the same path after the unlink,
    // instead of sharing its file.
    const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (f < 0) return systemError(path);
    // Locked before the first byte is written, so a journal still being filled already shows a
    // live owner.
    if (!lockJournal(f)) {
        // The error is taken before close and unlink, which may overwrite errno.
        const Error e = systemError(path);
        ::close(f);
        ::unlink(path.c_str());
        return e;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        // A write may take fewer bytes than asked; done moves on by what was taken and the loop
        // writes the rest.
        const ssize_t w = ::write(f, out.data() + done, out.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const Error e = systemError(path);
            ::close(f);
            ::unlink(path.c_str());
            return e;
        }
        done += static_cast<std::size_t>(w);
    }
    // The before-images must be on disk before the caller changes the data file, or a crash could
    // leave changed slots with nothing to restore them from.
    if (::fdatasync(f) != 0) {
        const Error e = systemError(path);
        ::close(f);
        ::unlink(path.c_str());
        return e;
    }
    // Syncing the file does not make its directory entry durable; without this a crash could lose
    // the journal's name.
    syncDirectoryOf(path);
    *fd = f;
    return {};
}

Error closeJournal(const std::string& path, int fd) {
    Error e;
    // Removed while still locked, so no one finds this journal by its path without an owner. A
    // journal that is already gone counts as success.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) e = systemError(path);
    if (fd >= 0) ::close(fd);
    return e;
}

bool journalOwnerAlive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // F_OFD_GETLK takes no lock: it reports one that would block the read lock described here, or
    // sets l_type to F_UNLCK. The writer's F_WRLCK does block it.
    const bool alive = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return alive;
}

// Checks the marks and the checksum before parsing any field. The fields are stored as they are
// parsed, so *j may be partly filled when the result is false.
bool readJournal(const std::string& path, DatJournal* j) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    Bytes b;
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size < (std::int64_t{1} << 40)) {
        b.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < b.size()) {
            const ssize_t r =
                ::pread(fd, b.data() + done, b.size() - done, static_cast<off_t>(done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<std::size_t>(r);
        }
        // If the file ended early, only the bytes really read are kept, and the checks below judge
        // those.
        b.resize(done);
    }
    ::close(fd);
    const std::size_t tail = 8 + kMagicSize;
    // The size test comes first: from 24 bytes on, both comparisons and the subtraction for body
    // stay inside the buffer.
    if (b.size() < kMagicSize + tail || std::memcmp(b.data(), kMagic, kMagicSize) != 0 ||
        std::memcmp(b.data() + b.size() - kMagicSize, kEndMagic, kMagicSize) != 0)
        return false;
    const std::size_t body = b.size() - tail;
    Reader sum{b, body};
    if (sum.get(8) != checksum(b.data(), body)) return false;
    // With checksum and end mark cut off, the end of b is the end of the slots, which the last
    // line relies on.
    b.resize(body);
    Reader r{b, kMagicSize};
    j->token = r.get(8);
    const std::uint64_t deciderSize = r.get(4);
    Bytes decider;
    if (deciderSize > kMaxDecider || !r.take(deciderSize, decider)) return false;
    j->decider.assign(decider.begin(), decider.end());
    j->fileLength = r.get(8);
    Bytes header;
    if (!r.take(85, header)) return false;
    j->header = header;
    j->slotSize = r.get(4);
    const std::uint64_t n = r.get(4);
    // Bounds n by what the remaining bytes can hold before the loop runs: 216 bytes left and
    // 100-byte slots allow 216 / 108 = 2. The zero test refuses slots without an image.
    if (!r.ok || j->slotSize == 0 || n > (b.size() - r.at) / (8 + j->slotSize)) return false;
    j->slots.clear();
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto record = static_cast<std::int64_t>(r.get(8));
        Bytes slot;
        if (!r.take(j->slotSize, slot)) return false;
        j->slots.emplace_back(record, std::move(slot));
    }
    // Bytes left over after the last slot also make the journal invalid.
    return r.ok && r.at == b.size();
}

namespace {

// One look for the token; SQLite's (extended) code, SQLITE_OK also when no table of tokens is
// there: no transaction with a CLARION file ever committed in that database.
int lookUpToken(const std::string& decider, int flags, std::uint64_t token, bool* committed,
                Error* e) {
    *committed = false;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(decider.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        // Without extended codes the step below would report plain SQLITE_READONLY, and
        // transactionCommitted could not recognise SQLITE_READONLY_ROLLBACK.
        sqlite3_extended_result_codes(db, 1);
        SqlConn::waitWhenBusy(db, SqlConn::kDefaultBusyMs);
        sqlite3_stmt* s = nullptr;
        rc = sqlite3_prepare_v2(db, "SELECT 1 FROM qvtx WHERE token=?1", -1, &s, nullptr);
        if (rc == SQLITE_OK) {
            // The cast keeps all 64 bits; a token of 2^63 or more is looked up as a negative
            // number.
            sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(token));
            rc = sqlite3_step(s);
            *committed = rc == SQLITE_ROW;
            // A row means the token is there, SQLITE_DONE that it is not; both are successful
            // answers.
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        } else if (rc == SQLITE_ERROR) {
            // SQLITE_ERROR is a general code, so only the message tells a missing table from other
            // failures.
            const std::string msg = sqlite3_errmsg(db);
            if (msg.find("no such table") != std::string::npos) rc = SQLITE_OK;
        }
        sqlite3_finalize(s);
    }
    // Must come before the close, since the message belongs to the connection. SQLite usually
    // hands out a connection even when the open fails, so it is closed on every path.
    if (rc != SQLITE_OK) *e = sqlToError(db, rc);
    sqlite3_close_v2(db);
    return rc;
}

}  // namespace

Error transactionCommitted(const std::string& decider, std::uint64_t token, bool* committed) {
    *committed = false;
    std::error_code ec;
    if (!std::filesystem::exists(decider, ec)) return {};  // nothing can have committed there
    // Read-only, so that reading the decision never writes. Only a commit of the database
    // itself that was cut short stops that read: SQLite must roll it back before anything can be
    // decided, and does so in a read-write open. Any other error (busy, damaged) leaves the
    // decision open.
    Error e;
    if (lookUpToken(decider, SQLITE_OPEN_READONLY, token, committed, &e) ==
        SQLITE_READONLY_ROLLBACK) {
        // lookUpToken sets the error only on failure, so the first attempt's error must be cleared
        // or a successful retry would still return it.
        e = {};
        lookUpToken(decider, SQLITE_OPEN_READWRITE, token, committed, &e);
    }
    return e;
}

}  // namespace qv
