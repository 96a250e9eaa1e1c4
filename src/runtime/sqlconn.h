// Shared SQLite connections of the TOPSPEED driver, one pool per directory.
//
// The files of one directory are attached to one connection, so that a transaction over several
// of them commits atomically (SQLite's super-journal). That needs a main database with a real
// file name: each directory gets one, ".qvtrans". It holds one small table, qvtx: the tokens of
// committed transactions that changed CLARION files (see datjournal.h). A connection
// holds up to SQLite's limit of attached files (64 in this build, more than a directory has);
// a file already attached elsewhere in this process, and files opened while the connection is
// inside a transaction, go to another connection of the same directory.
//
// Stream mode (DataFile::stream): the writes of files in stream mode, outside a LOGOUT, go into
// one SQL transaction of the connection, the stream transaction, so that a run of appends costs
// one commit instead of one each. It commits at a flush, close, build, pack or count of such a
// file, and before anything else changes the connection: a write of a file not in stream mode,
// a LOGOUT's begin, an attach or a detach (reads of other files join it). So no other file's
// change is ever caught inside it, and a crash loses at most what was streamed since the last
// commit, never part of one.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace qv {

// The one place where SQLite's result codes become the runtime's errors. Busy and locked
// ("try again") become 32; a damaged or foreign file 36; a unique key 40; a file that may not
// be opened or made 5; the rest 90.
Error sqlToError(sqlite3* db, int rc);

class SqlConn {
public:
    ~SqlConn();
    sqlite3* db() const { return db_; }
    const std::string& dir() const { return dir_; }
    bool inTransaction() const { return inTx_; }

    // Attaches `path` under a new schema name, keyed by `owner` ("" for a plain file).
    Error attach(const std::string& path, const std::string& owner, std::string* alias);
    // Detaches now, or at the end of the running transaction.
    void detach(const std::string& alias, const std::string& path);

    // Commits a pending stream transaction first (see settleStream).
    Error begin(int seconds);
    // Commit and rollback may close the connection when no file is attached any more: the
    // caller must not touch it afterwards. A failed commit is followed by one rollback.
    Error commit();
    void rollback();
    // Inside a transaction: whether any file of the connection was read or written since its
    // begin (markUsed). One that was not may lend its write turn while it waits for another
    // instance (a hold) and take it back afterwards, waiting up to `seconds`; a turn given up
    // for lost (loseTurn) fails the commit.
    void markUsed() { used_ = inTx_; }
    void forgetUse() { used_ = false; }
    bool used() const { return used_; }
    void lendTurn();
    Error takeTurnBack(int seconds);
    void loseTurn(const Error& e);
    // Raised by every rollback: cursors of all files of the connection drop their read-ahead.
    std::uint64_t rollbacks() const { return rollbacks_; }

    // The directory's transaction database (".qvtrans"); "" when the folder could not take one.
    const std::string& mainPath() const { return mainPath_; }
    // Inside the running transaction: records `token` as committed with it (and forgets
    // `previous`, a token of this process whose files are settled).
    Error recordCommit(std::uint64_t token, std::uint64_t previous);

    Error exec(const char* sql);
    void setBusyWait(int milliseconds);

    bool streaming() const { return streamOpen_; }
    // Before a write of a file in stream mode outside a LOGOUT: opens the stream transaction
    // when none is open. `lost` is the writer's: should the transaction fail to commit, or be
    // lost before, it receives the error (a flush reports it); it must stay valid until
    // forgetStreamWriter.
    Error beginStream(Error* lost);
    // Commits the stream transaction, if one is open. On failure it is rolled back, every
    // writer's `lost` receives the error (unless it holds one already), and it is returned.
    Error settleStream();
    void forgetStreamWriter(Error* lost);

    // Read batches (readbatch.h). Before a read: with a batch running, and no transaction or
    // stream anywhere in this process, begins the connection's read transaction if none is
    // open.
    void beginRead();
    // Ends the read transaction of every connection that has one, and commits the stream
    // transactions that have read since they began (but for `writer`'s, which is about to
    // write into its own), so that no lock of this process is in another's way.
    static void endReads(const SqlConn* writer = nullptr);
    // Whether a read batch's transaction is open, and which one: raised at each that begins.
    bool reading() const { return readOpen_; }
    std::uint64_t readSerial() const { return readSerial_; }

    // A connection of its own to the database at `path` (created when missing), keyed by
    // `owner` ("" for a plain file); the caller closes it with sqlite3_close_v2.
    static Error openAlone(const std::string& path, const std::string& owner, sqlite3** db);

    // A connection of `dir` that can take `path` (not inside a transaction, not holding the
    // same file, below the attach limit); opened when none can.
    static SqlConn* acquire(const std::string& dir, const std::string& path, Error* error);
    // Closes the connection once nothing is attached to it.
    static void releaseIfUnused(SqlConn* conn);
    // Before `path` is attached: a hot journal beside it that another file left is set aside
    // (as "<path>.foreign-journal"), never played into it.
    static void setAsideForeignJournal(const std::string& path, bool encrypted);

    static constexpr int kDefaultBusyMs = 5000;
    // Lets `db` wait up to `milliseconds` for another instance's lock, trying every millisecond.
    // SQLite's own wait backs off to 100 ms between tries, so that one instance committing in a
    // loop shuts the others out: they could take the file only in the moment between its commits.
    static void waitWhenBusy(sqlite3* db, int milliseconds);

private:
    SqlConn() = default;
    void detachNow(const std::string& alias);
    void detachPending();
    Error lockMain();
    Error beginImmediate(int seconds);
    void balanceCaches();

    sqlite3* db_ = nullptr;
    std::string dir_;
    std::string mainPath_;
    Error mainRefused_;  // why the folder's .qvtrans is not used: its transactions fail with it
    int attached_ = 0;
    int maxAttached_ = 0;
    bool inTx_ = false;
    bool used_ = false;
    Error turnLost_;  // a lent turn that could not be taken back
    std::uint64_t rollbacks_ = 0;
    std::set<std::string> paths_;
    std::vector<std::string> pendingDetach_;
    struct Schema {
        std::string alias, path;
        std::int64_t cacheKiB = 0;  // as last set; 0: SQLite's default
    };
    std::vector<Schema> schemas_;  // the attached files
    bool streamOpen_ = false;
    bool streamRead_ = false;  // a file was read inside the stream transaction
    std::vector<Error*> streamWriters_;
    bool readOpen_ = false;  // a read batch's transaction
    std::uint64_t readSerial_ = 0;
};

// Page caches. The attached files of a connection share kCacheBudgetKiB (SQLite's default of
// 2 MB each would let a folder of 60 files take 120 MB and give its one large file no more than
// a small one). A file gets what it needs, its size and a quarter more (room to grow until the
// next share-out), while that fits; the largest files share what is left equally. SQLite fills a
// cache only as it reads, so a small file costs no more than its pages. Shared out at each
// attach and detach and after each commit, in steps of kCacheStepKiB, at least one step each.
constexpr std::int64_t kCacheBudgetKiB = 32 * 1024;
constexpr std::int64_t kCacheStepKiB = 256;
constexpr std::int64_t kSpillFloorKiB = 8 * 1024;
constexpr std::int64_t kPageKiB = 4;  // SQLite's page size, the cipher's too
// The cache of each file, in KiB, for files of these sizes in KiB (in the same order).
std::vector<std::int64_t> cacheShares(const std::vector<std::int64_t>& sizesKiB);

// One use of a cached statement: reset when the use ends, on every path, so that a failed or
// unfinished step never leaves the statement active (an active statement keeps its file's
// read lock, and every other instance's commit then waits for it in vain).
class StmtUse {
public:
    explicit StmtUse(sqlite3_stmt* s) : s_(s) {}
    ~StmtUse() {
        if (s_ != nullptr) sqlite3_reset(s_);
    }
    StmtUse(const StmtUse&) = delete;
    StmtUse& operator=(const StmtUse&) = delete;
    operator sqlite3_stmt*() const { return s_; }

private:
    sqlite3_stmt* s_;
};

// A prepared statement that finalizes itself.
class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3* db, const std::string& sql, Error* error);
    ~Stmt();
    Stmt(Stmt&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }
    // Resets and clears the bindings, ready for a new use, which resets it again when it ends.
    [[nodiscard]] StmtUse use() const {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        return StmtUse(s_);
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

}  // namespace qv
