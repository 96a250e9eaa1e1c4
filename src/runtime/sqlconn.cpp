// Shared SQLite connections per directory (see sqlconn.h).
#include "runtime/sqlconn.h"

#include <fcntl.h>
#include <qvsqlite.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "runtime/readbatch.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// The table of commit tokens in .qvtrans, as SQLite keeps its definition.
constexpr const char* kTokenTableSql = "CREATE TABLE qvtx(token INTEGER PRIMARY KEY)";
constexpr const char* kCreateTokenTable =
    "CREATE TABLE IF NOT EXISTS main.qvtx(token INTEGER PRIMARY KEY)";

// Never destroyed: the files declared as globals close after every other static is gone, and
// their close still needs the connections.
std::map<std::string, std::vector<std::unique_ptr<SqlConn>>>& pools() {
    static auto* p = new std::map<std::string, std::vector<std::unique_ptr<SqlConn>>>;
    return *p;
}

int nextAliasNumber() {
    static int n = 0;
    return ++n;
}

// SQLCipher's own derivation, paid once per owner string and process: the files then get the
// derived key as a raw key, so that opening one costs no derivation at all.
constexpr unsigned kKeyIterations = 256000;
constexpr std::size_t kKeyBytes = 32;
constexpr char kKeySalt[] = "QuelVane owner string";

const std::string& rawKeyOf(const std::string& owner) {
    static auto& keys = *new std::map<std::string, std::string>;  // never destroyed, as pools()
    auto it = keys.find(owner);
    if (it != keys.end()) return it->second;
    unsigned char key[kKeyBytes];
    qvPbkdf2Sha512(reinterpret_cast<const unsigned char*>(owner.data()), owner.size(),
                   reinterpret_cast<const unsigned char*>(kKeySalt), sizeof kKeySalt - 1,
                   kKeyIterations, key, sizeof key);
    static const char hex[] = "0123456789abcdef";
    std::string text = "x'";
    for (unsigned char b : key) {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    text += "'";
    return keys.emplace(owner, std::move(text)).first->second;
}

// A super-journal (".qvtrans-mj...") lists the journals of one commit over several files; a
// commit killed before any of them pointed back to it leaves it behind for good. It can go once
// none of the journals it lists names it, unless a commit may be writing it right now: every
// transaction of the directory holds SQLite's reserved lock on .qvtrans (it begins IMMEDIATE),
// so one that no other process holds, or a file older than any commit, is safe to remove.
constexpr auto kSuperJournalAge = std::chrono::seconds(30);
constexpr off_t kReservedByte = 0x40000001;  // SQLite's lock bytes of a database file

// Called only while this process has no connection to the directory: closing a descriptor of
// .qvtrans would otherwise drop SQLite's own locks on it.
bool commitRunningIn(const std::string& mainPath) {
    const int fd = ::open(mainPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kReservedByte;
    fl.l_len = 1;
    const bool running = ::fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type != F_UNLCK;
    ::close(fd);
    return running;
}

bool namesFile(const fs::path& journal, const std::string& name) {
    std::ifstream in(journal, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.find(name) != std::string::npos;
}

void removeStaleSuperJournals(const std::string& dir) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    int running = -1;  // asked once, when the first candidate comes
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".qvtrans-mj", 0) != 0) continue;
        const auto written = entry.last_write_time(ec);
        if (ec) continue;
        if (now - written < kSuperJournalAge) {
            if (running < 0) running = commitRunningIn((fs::path(dir) / ".qvtrans").string());
            if (running) continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string list((std::istreambuf_iterator<char>(in)), {});
        bool needed = false;
        for (std::size_t at = 0; at < list.size() && !needed;) {
            const std::size_t end = std::min(list.find('\0', at), list.size());
            const std::string child = list.substr(at, end - at);
            if (!child.empty() && fs::exists(child, ec))
                needed = namesFile(child, entry.path().string());
            at = end + 1;
        }
        if (!needed) fs::remove(entry.path(), ec);
    }
}

// When the file system keeps it, the moment `path` was made; 0 when it is not known.
__int128 bornAt(const std::string& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st) != 0) return 0;
    if (!(st.stx_mask & STATX_BTIME)) return 0;
    return static_cast<__int128>(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The head of the database's first page as a rollback journal kept it before its transaction
// changed the page; empty when the journal holds no copy of that page.
std::string journalledFirstPage(const std::string& journal) {
    static constexpr unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
    std::ifstream in(journal, std::ios::binary);
    std::uint64_t header = 0;
    for (;;) {  // one segment per sync of the journal, each behind a header of its own
        in.seekg(static_cast<std::streamoff>(header));
        unsigned char head[28] = {};
        if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return {};
        if (!std::equal(std::begin(kMagic), std::end(kMagic), head)) return {};
        const std::uint32_t records = bigEndian32(head + 8);
        const std::uint32_t sector = bigEndian32(head + 20), page = bigEndian32(head + 24);
        if (page < 512 || page > 65536 || sector < 32 || sector > 65536 || records == 0 ||
            records == 0xffffffff)
            return {};
        in.seekg(static_cast<std::streamoff>(header + sector));
        std::string data(page, '\0');
        for (std::uint32_t r = 0; r < records; ++r) {
            unsigned char number[4];
            if (!in.read(reinterpret_cast<char*>(number), sizeof number)) return {};
            if (!in.read(data.data(), page)) return {};
            in.seekg(4, std::ios::cur);  // the record's checksum
            if (bigEndian32(number) == 1) return data.substr(0, 100);
        }
        const std::uint64_t end = header + sector + std::uint64_t{records} * (page + 8);
        header = (end + sector - 1) / sector * sector;
    }
}

// Whether the first page that a journal kept is that of the file as it stands: the same salt
// for an encrypted file (its pages cannot be read here), for a plain one also the change
// counter that the journal's transaction left or raised by one.
bool sameFirstPage(const std::string& kept, const std::string& path, bool encrypted) {
    std::ifstream in(path, std::ios::binary);
    std::string now(100, '\0');
    if (!in.read(now.data(), static_cast<std::streamsize>(now.size()))) return true;
    if (kept.compare(0, 16, now, 0, 16) != 0) return false;
    if (encrypted) return true;
    const auto counter = [](const std::string& p) {
        return bigEndian32(reinterpret_cast<const unsigned char*>(p.data()) + 24);
    };
    return counter(now) == counter(kept) || counter(now) == counter(kept) + 1;
}

}  // namespace

// A rollback journal beside a file that no writer holds is played into it by the first read.
// One left by another file of that name (the file since replaced) would write that file's
// pages into this one, so it is set aside instead. It is known by the file's first page, when
// the journal kept a copy of it (it does from the commit on), and otherwise by its age: a
// journal is written only while its file exists, so one made before the file was not its own.
// Where neither tells, SQLite's rule stands.
void SqlConn::setAsideForeignJournal(const std::string& path, bool encrypted) {
    const std::string journal = path + "-journal";
    std::error_code ec;
    if (!fs::exists(journal, ec)) return;
    for (const auto& [dir, pool] : pools())
        for (const auto& c : pool)
            if (c->paths_.count(path)) return;  // ours, and maybe in a transaction right now
    if (commitRunningIn(path)) return;
    const std::string kept = journalledFirstPage(journal);
    bool foreign;
    if (!kept.empty()) {
        foreign = !sameFirstPage(kept, path, encrypted);
    } else {
        const __int128 file = bornAt(path), made = bornAt(journal);
        foreign = file != 0 && made != 0 && made < file;
    }
    if (!foreign) return;
    fs::rename(journal, path + ".foreign-journal", ec);
    if (ec) fs::remove(journal, ec);
}

namespace {

// SQLite's temporary files (the sorter of a key build, statement journals) are not
// encrypted: a connection that reads an encrypted file keeps them in memory, so that none of
// its text ever reaches the disk in the clear.
void keepTemporariesInMemory(sqlite3* db) {
    sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
}

// .qvtrans holds the table of commit tokens and nothing else: a trigger or view there would
// run or answer inside every commit of the folder. A file that is damaged, or not ours, is
// refused as such, and never blamed on the data files beside it. One that another instance
// holds at the moment is left to that instance.
Error checkTransactionDatabase(sqlite3* db, const std::string& path) {
    std::string foreign, damage;
    sqlite3_stmt* s = nullptr;
    int rc =
        sqlite3_prepare_v2(db, "SELECT type, name, sql FROM main.sqlite_master", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
        while (foreign.empty() && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            auto text = [s](int c) {
                const unsigned char* t = sqlite3_column_text(s, c);
                return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
            };
            const std::string type = text(0), name = text(1), sql = text(2);
            const bool own =
                type == "table" && ((name == "qvtx" && sql == std::string(kTokenTableSql)) ||
                                    name.rfind("sqlite_stat", 0) == 0);
            if (!own) foreign = "the " + type + " " + name;
        }
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    sqlite3_finalize(s);
    if (rc == SQLITE_OK && foreign.empty()) {
        rc = sqlite3_prepare_v2(db, "PRAGMA main.quick_check", -1, &s, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            if (t == nullptr || std::string(reinterpret_cast<const char*>(t)) != "ok")
                damage = "it fails its check";
            rc = SQLITE_OK;
        }
        sqlite3_finalize(s);
    }
    if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) return {};
    if (rc != SQLITE_OK) damage = sqlite3_errmsg(db);
    const std::string why = !foreign.empty()
                                ? "it holds " + foreign + " that is not its own"
                                : "it is damaged or not a transaction database (" + damage + ")";
    if (foreign.empty() && damage.empty()) return {};
    return {err::kCannotLogTransaction,
            errorTextOf(err::kCannotLogTransaction) + " (" + path + ": " + why + ")"};
}

}  // namespace

Error sqlToError(sqlite3* db, int rc) {
    const int primary = rc & 0xFF;
    const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    auto with = [&](int code) { return Error{code, errorTextOf(code) + " (" + detail + ")"}; };
    switch (primary) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return {};
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return with(err::kFileLocked);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return with(err::kInvalidDataFile);
        case SQLITE_CONSTRAINT: {
            // Only a unique key refuses a record of ours; any other rule is not of our making.
            const int extended = db ? sqlite3_extended_errcode(db) : rc;
            if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY ||
                extended == SQLITE_CONSTRAINT_ROWID || extended == SQLITE_CONSTRAINT)
                return with(err::kDuplicateKey);
            return with(err::kInvalidDataFile);
        }
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return with(err::kAccessDenied);
        case SQLITE_CANTOPEN: {
            // A file that may not be made or opened is no damage.
            const int sys = db ? sqlite3_system_errno(db) : 0;
            return with(sys == EACCES || sys == EPERM || sys == EROFS ? err::kAccessDenied
                                                                      : err::kFileSystemError);
        }
        case SQLITE_NOMEM:
            return with(err::kInsufficientMemory);
        default:
            return with(err::kFileSystemError);
    }
}

SqlConn::~SqlConn() {
    if (db_) sqlite3_close_v2(db_);
}

Error SqlConn::exec(const char* sql) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    sqlite3_free(msg);
    return sqlToError(db_, rc);
}

void SqlConn::waitWhenBusy(sqlite3* db, int milliseconds) {
    auto poll = [](void* limit, int tries) -> int {
        // One wait at a time per thread: SQLite calls this only inside the call that waits.
        thread_local std::chrono::steady_clock::time_point start;
        const auto now = std::chrono::steady_clock::now();
        if (tries == 0) start = now;
        if (now - start >= std::chrono::milliseconds(reinterpret_cast<std::intptr_t>(limit)))
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    };
    sqlite3_busy_handler(db, poll,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(milliseconds)));
}

void SqlConn::setBusyWait(int milliseconds) {
    waitWhenBusy(db_, milliseconds);
}

Error SqlConn::attach(const std::string& path, const std::string& owner, std::string* alias) {
    endReads();
    settleStream();  // ATTACH cannot run inside a transaction
    Error e;
    const std::string name = "t" + std::to_string(nextAliasNumber());
    Stmt s(db_, "ATTACH DATABASE ?1 AS " + name + " KEY ?2", &e);
    if (e) return e;
    sqlite3_bind_text(s.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
    const std::string& key = owner.empty() ? owner : rawKeyOf(owner);
    sqlite3_bind_text(s.get(), 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_DONE) return sqlToError(db_, rc);
    if (!owner.empty()) keepTemporariesInMemory(db_);
    ++attached_;
    paths_.insert(path);
    schemas_.push_back({name, path});
    *alias = name;
    balanceCaches();
    return {};
}

void SqlConn::detachNow(const std::string& alias) {
    const std::string sql = "DETACH DATABASE " + alias;
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    --attached_;
    schemas_.erase(std::remove_if(schemas_.begin(), schemas_.end(),
                                  [&](const Schema& s) { return s.alias == alias; }),
                   schemas_.end());
}

void SqlConn::detach(const std::string& alias, const std::string& path) {
    paths_.erase(path);
    endReads();
    settleStream();  // DETACH cannot run inside a transaction
    if (inTx_) {
        pendingDetach_.push_back(alias);
        return;
    }
    detachNow(alias);
    balanceCaches();
}

Error SqlConn::begin(int seconds) {
    if (mainRefused_) return mainRefused_;
    // The stream's writes are not the transaction's: they commit now, whatever happens to it.
    endReads();
    settleStream();
    const Error e = beginImmediate(seconds);
    if (!e) {
        inTx_ = true;
        used_ = false;
        turnLost_ = {};
    }
    return e;
}

Error SqlConn::beginImmediate(int seconds) {
    setBusyWait(seconds * 1000);
    const Error e = exec("BEGIN IMMEDIATE");
    setBusyWait(kDefaultBusyMs);
    if (e.code == err::kFileLocked)
        return {err::kCannotLogTransaction, errorTextOf(err::kCannotLogTransaction)};
    return e;
}

// The caller knows that nothing was read or written in the transaction yet, so ending it loses
// nothing.
void SqlConn::lendTurn() {
    if (!inTx_ || sqlite3_get_autocommit(db_)) return;
    exec("ROLLBACK");
}

Error SqlConn::takeTurnBack(int seconds) {
    if (!inTx_ || !sqlite3_get_autocommit(db_) || turnLost_) return turnLost_;
    return beginImmediate(seconds);
}

void SqlConn::loseTurn(const Error& e) {
    if (inTx_ && sqlite3_get_autocommit(db_) && !turnLost_) turnLost_ = e;
}

void SqlConn::detachPending() {
    std::vector<std::string> pending;
    pending.swap(pendingDetach_);
    for (const std::string& a : pending) detachNow(a);
    balanceCaches();
}

Error SqlConn::commit() {
    if (turnLost_) return turnLost_;  // the caller rolls back
    // A reader of another instance may hold the file for a moment; wait for it as SQLite does.
    Error e = exec("COMMIT");
    if (e) return e;  // the caller rolls back, once
    inTx_ = false;
    detachPending();
    releaseIfUnused(this);
    return {};
}

void SqlConn::rollback() {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    inTx_ = false;
    turnLost_ = {};
    ++rollbacks_;
    detachPending();
    releaseIfUnused(this);
}

Error SqlConn::beginStream(Error* lost) {
    if (streamOpen_ && sqlite3_get_autocommit(db_)) {
        // SQLite ended it itself (a full disk, an I/O error): what it held is gone.
        streamOpen_ = false;
        ++rollbacks_;
        for (Error* w : streamWriters_)
            if (!*w)
                *w = {err::kFileSystemError,
                      errorTextOf(err::kFileSystemError) + " (the streamed records were lost)"};
        streamWriters_.clear();
    }
    if (!streamOpen_) {
        endReads();
        if (Error e = exec("BEGIN")) return e;
        streamOpen_ = true;
    }
    if (std::find(streamWriters_.begin(), streamWriters_.end(), lost) == streamWriters_.end())
        streamWriters_.push_back(lost);
    return {};
}

// A commit over several files writes a super-journal beside .qvtrans; another instance removes
// one it finds while nobody holds the reserved lock of .qvtrans (removeStaleSuperJournals), so
// that lock is taken first, as a LOGOUT's BEGIN IMMEDIATE takes it.
Error SqlConn::lockMain() {
    if (Error e = exec(kCreateTokenTable)) return e;
    return exec("DELETE FROM main.qvtx WHERE 0");
}

Error SqlConn::settleStream() {
    if (!streamOpen_) return {};
    Error e;
    if (sqlite3_get_autocommit(db_))
        e = {err::kFileSystemError,
             errorTextOf(err::kFileSystemError) + " (the streamed records were lost)"};
    if (!e && streamWriters_.size() > 1 && !mainPath_.empty()) e = lockMain();
    if (!e) e = exec("COMMIT");
    if (e) {
        if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
        ++rollbacks_;
        for (Error* w : streamWriters_)
            if (!*w) *w = e;
    }
    streamOpen_ = false;
    streamRead_ = false;
    streamWriters_.clear();
    if (!e) balanceCaches();
    return e;
}

void SqlConn::forgetStreamWriter(Error* lost) {
    streamWriters_.erase(std::remove(streamWriters_.begin(), streamWriters_.end(), lost),
                         streamWriters_.end());
}

void SqlConn::beginRead() {
    // A read inside the stream transaction takes locks that only its commit lets go.
    if (streamOpen_) streamRead_ = true;
    if (readOpen_ || !ReadBatch::active() || !sqlite3_get_autocommit(db_)) return;
    // Inside a read transaction of ours, another connection of this process could not commit.
    for (const auto& [dir, pool] : pools())
        for (const auto& c : pool)
            if (c->inTx_ || c->streamOpen_) return;
    readOpen_ = !exec("BEGIN");
    if (readOpen_) ++readSerial_;
}

void SqlConn::endReads(const SqlConn* writer) {
    for (const auto& [dir, pool] : pools())
        for (const auto& c : pool) {
            if (c->streamRead_ && c.get() != writer) c->settleStream();
            if (!c->readOpen_) continue;
            c->readOpen_ = false;
            // It wrote nothing: its end cannot lose anything.
            if (!sqlite3_get_autocommit(c->db_) && c->exec("COMMIT")) c->exec("ROLLBACK");
        }
}

std::vector<std::int64_t> cacheShares(const std::vector<std::int64_t>& sizesKiB) {
    std::vector<std::size_t> order(sizesKiB.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sizesKiB[a] < sizesKiB[b]; });
    std::vector<std::int64_t> shares(sizesKiB.size());
    std::int64_t left = kCacheBudgetKiB;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const std::int64_t size = sizesKiB[order[n]];
        const std::int64_t fair = left / static_cast<std::int64_t>(order.size() - n);
        const std::int64_t share = std::min(size + size / 4, fair) / kCacheStepKiB * kCacheStepKiB;
        shares[order[n]] = std::max(kCacheStepKiB, share);
        left -= shares[order[n]];
    }
    return shares;
}

void SqlConn::balanceCaches() {
    std::vector<std::int64_t> sizes;
    for (const Schema& s : schemas_) {
        std::error_code ec;
        const auto bytes = fs::file_size(s.path, ec);
        sizes.push_back(ec ? 0 : static_cast<std::int64_t>(bytes / 1024));
    }
    const std::vector<std::int64_t> shares = cacheShares(sizes);
    for (std::size_t i = 0; i < schemas_.size(); ++i) {
        Schema& s = schemas_[i];
        if (shares[i] == s.cacheKiB) continue;
        s.cacheKiB = shares[i];
        // Dirty pages of a transaction stay in memory up to kSpillFloorKiB however small the
        // share: a file that grows inside one (a stream's appends) would otherwise be written
        // out and its journal synced long before the commit, again and again.
        const std::int64_t spillPages = std::max(shares[i], kSpillFloorKiB) / kPageKiB;
        const std::string sql =  // negative: in KiB
            "PRAGMA " + s.alias + ".cache_size=" + std::to_string(-shares[i]) + "; PRAGMA " +
            s.alias + ".cache_spill=" + std::to_string(spillPages);
        sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
}

Error SqlConn::recordCommit(std::uint64_t token, std::uint64_t previous) {
    if (mainRefused_) return mainRefused_;
    if (turnLost_) return turnLost_;  // outside a transaction the token would commit alone
    if (mainPath_.empty())
        return {err::kAccessDenied, errorTextOf(err::kAccessDenied) + " (" + dir_ +
                                        ": no transaction database can be kept here)"};
    if (Error e = exec(kCreateTokenTable)) return e;
    Error e;
    Stmt add(db_, "INSERT OR REPLACE INTO main.qvtx VALUES(?1)", &e);
    if (e) return e;
    sqlite3_bind_int64(add.get(), 1, static_cast<sqlite3_int64>(token));
    if (const int rc = sqlite3_step(add.get()); rc != SQLITE_DONE) return sqlToError(db_, rc);
    if (previous == 0 || previous == token) return {};
    Stmt drop(db_, "DELETE FROM main.qvtx WHERE token=?1", &e);
    if (e) return e;
    sqlite3_bind_int64(drop.get(), 1, static_cast<sqlite3_int64>(previous));
    const int rc = sqlite3_step(drop.get());
    return rc == SQLITE_DONE ? Error{} : sqlToError(db_, rc);
}

Error SqlConn::openAlone(const std::string& path, const std::string& owner, sqlite3** db) {
    *db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK && !owner.empty()) {
        const std::string& key = rawKeyOf(owner);
        rc = sqlite3_key_v2(*db, "main", key.data(), static_cast<int>(key.size()));
    }
    if (rc != SQLITE_OK) {
        const Error e = sqlToError(*db, rc);
        sqlite3_close_v2(*db);
        *db = nullptr;
        return e;
    }
    if (!owner.empty()) keepTemporariesInMemory(*db);
    sqlite3_extended_result_codes(*db, 0);
    waitWhenBusy(*db, kDefaultBusyMs);
    return {};
}

SqlConn* SqlConn::acquire(const std::string& dir, const std::string& path, Error* error) {
    auto& pool = pools()[dir];
    for (auto& c : pool)
        if (!c->inTx_ && c->attached_ < c->maxAttached_ && !c->paths_.count(path)) return c.get();
    if (pool.empty()) removeStaleSuperJournals(dir);
    std::unique_ptr<SqlConn> c(new SqlConn);
    c->dir_ = dir;
    const std::string mainPath = (fs::path(dir) / ".qvtrans").string();
    int rc =
        sqlite3_open_v2(mainPath.c_str(), &c->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        waitWhenBusy(c->db_, kDefaultBusyMs);
        c->mainRefused_ = checkTransactionDatabase(c->db_, mainPath);
        if (c->mainRefused_) {
            sqlite3_close_v2(c->db_);
            c->db_ = nullptr;
            rc = SQLITE_CANTOPEN;
        }
    }
    if (rc == SQLITE_OK) c->mainPath_ = mainPath;
    if (rc != SQLITE_OK) {
        // A directory we cannot write to still reads; it just has nothing to commit.
        sqlite3_close_v2(c->db_);
        c->db_ = nullptr;
        rc = sqlite3_open_v2("", &c->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            *error = sqlToError(c->db_, rc);
            return nullptr;
        }
    }
    sqlite3_extended_result_codes(c->db_, 0);
    // Plans never depend on bound values: SQLite would otherwise prepare a walk's statement
    // again at each use, for its LIMIT is bound anew each time.
    sqlite3_db_config(c->db_, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
    c->maxAttached_ = sqlite3_limit(c->db_, SQLITE_LIMIT_ATTACHED, -1);
    c->setBusyWait(kDefaultBusyMs);
    pool.push_back(std::move(c));
    return pool.back().get();
}

void SqlConn::releaseIfUnused(SqlConn* conn) {
    if (!conn || conn->attached_ > 0 || conn->inTx_) return;
    auto it = pools().find(conn->dir_);
    if (it == pools().end()) return;
    auto& pool = it->second;
    pool.erase(
        std::remove_if(pool.begin(), pool.end(),
                       [conn](const std::unique_ptr<SqlConn>& c) { return c.get() == conn; }),
        pool.end());
    if (pool.empty()) pools().erase(it);
}

Stmt::Stmt(sqlite3* db, const std::string& sql, Error* error) {
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s_, nullptr);
    if (rc != SQLITE_OK) {
        *error = sqlToError(db, rc);
        sqlite3_finalize(s_);
        s_ = nullptr;
    }
}

Stmt::~Stmt() {
    if (s_) sqlite3_finalize(s_);
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        if (s_) sqlite3_finalize(s_);
        s_ = o.s_;
        o.s_ = nullptr;
    }
    return *this;
}

int& ReadBatch::depth() {
    static int count = 0;
    return count;
}

bool ReadBatch::active() {
    return depth() > 0;
}

}  // namespace qv
