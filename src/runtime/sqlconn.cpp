// Shared SQLite connections per directory (see sqlconn.h).
#include "runtime/sqlconn.h"

#include <qvsqlite.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

namespace qv {

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::vector<std::unique_ptr<SqlConn>>>& pools() {
    static std::map<std::string, std::vector<std::unique_ptr<SqlConn>>> p;
    return p;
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
    static std::map<std::string, std::string> keys;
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
        case SQLITE_CONSTRAINT:
            return with(err::kDuplicateKey);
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

void SqlConn::setBusyWait(int milliseconds) {
    sqlite3_busy_timeout(db_, milliseconds);
}

Error SqlConn::attach(const std::string& path, const std::string& owner, std::string* alias) {
    Error e;
    const std::string name = "t" + std::to_string(nextAliasNumber());
    Stmt s(db_, "ATTACH DATABASE ?1 AS " + name + " KEY ?2", &e);
    if (e) return e;
    sqlite3_bind_text(s.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
    const std::string& key = owner.empty() ? owner : rawKeyOf(owner);
    sqlite3_bind_text(s.get(), 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_DONE) return sqlToError(db_, rc);
    ++attached_;
    paths_.insert(path);
    *alias = name;
    return {};
}

void SqlConn::detachNow(const std::string& alias) {
    const std::string sql = "DETACH DATABASE " + alias;
    sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    --attached_;
}

void SqlConn::detach(const std::string& alias, const std::string& path) {
    paths_.erase(path);
    if (inTx_)
        pendingDetach_.push_back(alias);
    else
        detachNow(alias);
}

Error SqlConn::begin(int seconds) {
    setBusyWait(seconds * 1000);
    const Error e = exec("BEGIN IMMEDIATE");
    setBusyWait(kDefaultBusyMs);
    if (e.code == err::kFileLocked)
        return {err::kCannotLogTransaction, errorTextOf(err::kCannotLogTransaction)};
    if (!e) inTx_ = true;
    return e;
}

namespace {
void finishTransaction(SqlConn& c, std::vector<std::string>& pending) {
    for (const std::string& a : pending) {
        const std::string sql = "DETACH DATABASE " + a;
        sqlite3_exec(c.db(), sql.c_str(), nullptr, nullptr, nullptr);
    }
}
}  // namespace

Error SqlConn::commit() {
    // A reader of another instance may hold the file for a moment; wait for it as SQLite does.
    Error e = exec("COMMIT");
    if (e) return e;  // the caller rolls back, once
    inTx_ = false;
    finishTransaction(*this, pendingDetach_);
    attached_ -= static_cast<int>(pendingDetach_.size());
    pendingDetach_.clear();
    releaseIfUnused(this);
    return {};
}

void SqlConn::rollback() {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    inTx_ = false;
    ++rollbacks_;
    finishTransaction(*this, pendingDetach_);
    attached_ -= static_cast<int>(pendingDetach_.size());
    pendingDetach_.clear();
    releaseIfUnused(this);
}

SqlConn* SqlConn::acquire(const std::string& dir, const std::string& path, Error* error) {
    auto& pool = pools()[dir];
    for (auto& c : pool)
        if (!c->inTx_ && c->attached_ < c->maxAttached_ && !c->paths_.count(path)) return c.get();
    std::unique_ptr<SqlConn> c(new SqlConn);
    c->dir_ = dir;
    const std::string mainPath = (fs::path(dir) / ".qvtrans").string();
    int rc =
        sqlite3_open_v2(mainPath.c_str(), &c->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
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
    c->maxAttached_ = std::min(10, sqlite3_limit(c->db_, SQLITE_LIMIT_ATTACHED, -1));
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

}  // namespace qv
