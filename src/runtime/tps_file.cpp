// The shared part of the TOPSPEED driver's stores (see tps_file.h).
#include "runtime/tps_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "runtime/transaction.h"

namespace qv {

namespace fs = std::filesystem;

Error tpsError(int code) {
    return {code, errorTextOf(code)};
}
Error tpsError(int code, const std::string& detail) {
    return {code, errorTextOf(code) + " (" + detail + ")"};
}

Error TpsFile::attachFile(const std::string& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    path_ = abs.lexically_normal().string();
    const std::string dir = abs.parent_path().lexically_normal().string();
    const std::string owner = decl_.isEncrypted() ? f_.owner() : std::string();
    if (decl_.isEncrypted() && owner.empty())
        return tpsError(err::kAccessDenied, "the file is encrypted and no owner string was given");
    SqlConn::setAsideForeignJournal(path_, decl_.isEncrypted());
    Error e;
    conn_ = SqlConn::acquire(dir, path_, &e);
    if (!conn_) return e;
    e = conn_->attach(path_, owner, &alias_);
    if (e) {
        SqlConn::releaseIfUnused(conn_);
        conn_ = nullptr;
        // A new file in a folder that may not be written is no damage.
        if (e.code == err::kFileSystemError && !fs::exists(path_, ec) &&
            ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0)
            return tpsError(err::kAccessDenied, "the folder " + dir + " may not be written");
        if (e.code == err::kInvalidDataFile || e.code == err::kFileSystemError)
            return tpsError(err::kInvalidDataFile,
                            decl_.isEncrypted() ? "not readable with this owner string, or damaged"
                                                : "damaged, or not a data file");
    }
    return e;
}

Error TpsFile::stepDone(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? Error{} : sqlToError(conn_->db(), rc);
}

// Waits for the hold of a record that another instance has without the write turn of a
// transaction that has not used the folder's files yet (`used`: before the read that holds):
// the holder may need the turn to write the record and so let it go. The turn is taken back
// afterwards, also when the wait ran out. A third instance may have taken the turn meanwhile
// and wait for this very record: the hold then goes again while the turn is waited for, and
// is taken anew with it. A hold that ran out leaves the files unused.
Error TpsFile::holdRecord(std::int64_t id, int wait, bool used) {
    Error e = lock_.hold(id, 0);
    if (e.code != err::kRecordHeld || wait <= 0 || !conn_->inTransaction() || used) {
        if (e.code == err::kRecordHeld && wait > 0) e = lock_.hold(id, wait);
        if (e && !used) conn_->forgetUse();
        return e;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    for (;;) {
        conn_->lendTurn();
        const auto left =
            std::chrono::ceil<std::chrono::seconds>(until - std::chrono::steady_clock::now());
        e = lock_.hold(id, std::max<int>(static_cast<int>(left.count()), 0));
        if (!e && !conn_->takeTurnBack(0)) return {};
        if (!e) lock_.releaseHold();
        if (Error back = conn_->takeTurnBack(transactionWait())) {
            conn_->loseTurn(back);
            conn_->forgetUse();
            return back;
        }
        if (e) break;  // the hold ran out; the turn is back
        if (!(e = lock_.hold(id, 0))) return {};
        if (std::chrono::steady_clock::now() >= until) break;
    }
    conn_->forgetUse();
    return e;
}

// Before each statement of this file: in stream mode a write outside a LOGOUT joins the
// connection's stream transaction; a write of a file not in stream mode commits that
// transaction first, so that it never runs inside it (sqlconn.h), while a read joins it: it
// changes nothing, and a stream that reads another file between its writes would commit at
// every batch of rows it reads. A write ends the read batches' transactions first, and a read
// joins the batch's (readbatch.h).
Error TpsFile::enter(bool write) {
    conn_->markUsed();
    if (write) SqlConn::endReads(streaming_ ? conn_ : nullptr);
    if (streaming_) {
        if (write) return conn_->inTransaction() ? Error{} : conn_->beginStream(&streamLost_);
        // Until something is streamed, reads join the read batch as they do outside a stream.
        if (!conn_->streaming()) conn_->beginRead();
        return {};
    }
    if (write) {
        conn_->settleStream();
        return {};
    }
    conn_->beginRead();
    return {};
}

// Commits what was streamed and ends stream mode; the error of a commit that lost any of this
// file's streamed writes, whenever it happened.
Error TpsFile::flush() {
    conn_->settleStream();
    streaming_ = false;
    lock_.endStream();
    return std::exchange(streamLost_, Error{});
}

Error TpsFile::createFile(bool replace,
                          const std::function<Error(const std::string&)>& buildEmpty) {
    const std::string path = f_.name();
    LockFile exclusive;  // no other instance may have the file open while it is made
    if (Error e = exclusive.open(path, Access::Exclusive)) return e;
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (exists && !replace) return {};
    // Built whole under a name of its own, so that no instance ever opens a half-made file.
    const std::string temp = buildingName(path);
    fs::remove(temp, ec);
    fs::remove(temp + "-journal", ec);
    Error e = buildEmpty(temp);
    if (!e) {
        // A journal left by the file it replaces would be played into the new one.
        fs::remove(path + "-journal", ec);
        e = publishFile(temp, path, exists);
    }
    if (e) fs::remove(temp, ec);
    fs::remove(temp + "-journal", ec);
    return e;
}

void TpsFile::detachConnection() {
    if (conn_) {
        conn_->detach(alias_, path_);
        SqlConn::releaseIfUnused(conn_);
    }
    conn_ = nullptr;
    alias_.clear();
}

}  // namespace qv
