// The TOPSPEED driver: each data file is one SQLite database at its own disk name.
//
// Layout of a file (any SQLite tool can read a plain one):
//   rec(id INTEGER PRIMARY KEY AUTOINCREMENT, img BLOB, memo BLOB, k0 BLOB, k1 BLOB, ...)
//     img is the record image as declared; kN the order-preserving image of key N (keycodec.h),
//     NULL where an OPT key leaves the record out. Ids are never reused, so a position or a
//     hold never comes to mean another record.
//   ixN, one index per key: UNIQUE for unique keys, partial (kN IS NOT NULL) for OPT keys.
//     Duplicates of a key sort by id, which is insertion order.
//   meta(name, value): "layout" (the declaration's signature, error 47 when it differs) and
//     "keys" ("ok", or "building" while build() runs, error 46 when not "ok").
//
// Walks: a cursor remembers the key image and id of the last record it returned and asks for
// the records after them: first those with the same image and a higher id, then those with a
// higher image (two index range queries; SQLite 3.15 does not use an index for row values). It
// reads ahead a batch and drops it after any write of this file or rollback of its connection.
// Each batch after the first asks for the row the walk stands on too: an index that no longer
// finds a record it holds is out of order (46), where it would otherwise seek past records and
// end the walk early.
//
// Damage is an error, never wrong data: open refuses (36) what the driver did not make (other
// tables, indexes, views, triggers or columns); a read of a row whose image or memo does not
// fit the declaration is 36, and one whose key column disagrees with its record, or that an
// index hands back out of order, is 46, which build mends.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "runtime/datafile.h"
#include "runtime/keycodec.h"
#include "runtime/lockfile.h"
#include "runtime/sqlconn.h"
#include "runtime/tps_file.h"
#include "runtime/transaction.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Read-ahead: a walk starts with one row, so that a lookup (a set and one next) reads no more,
// and doubles the batch while it goes on in the same direction, so that a long scan costs few
// index seeks.
constexpr int kFirstBatch = 1;
constexpr int kMaxBatch = 1024;
constexpr int kSampleRows = 8;  // rows checked at each end of the file when it opens
constexpr std::size_t kGetCacheBytes = 1 << 20;  // records kept of gets (getCacheUsable)
// Deferred appends whose key images are kept for the build; past it the build reads them back,
// so that a long run of appends does not hold them all in memory.
constexpr std::size_t kKeptAppends = 1 << 18;

struct Row {
    std::int64_t id = 0;
    std::string key;  // image of the cursor's key (empty for the file's own order)
    std::string img;
    std::string memo;
};

enum class Start { None, Unpositioned, From, At };

struct Cursor {
    int key = -1;
    Start start = Start::None;
    std::string fromImage;  // Start::From: the buffer's key image
    bool haveLast = false;  // a record was returned: continue after it
    std::string lastKey;
    std::int64_t lastId = 0;
    bool inclusive = false;  // Start::At: the next read returns (lastKey, lastId) itself
    // read-ahead: rows [pos, count) of batch are still to come; the strings keep their storage
    std::vector<Row> batch;
    std::size_t count = 0;
    std::size_t pos = 0;
    int limit = kFirstBatch;
    bool forward = true;
    std::uint64_t stamp = 0;
    // reset to where the walk stands with its read-ahead good: the row there comes first again
    bool replay = false;
};

std::string blobOf(sqlite3_stmt* s, int col) {
    const void* p = sqlite3_column_blob(s, col);
    const int n = sqlite3_column_bytes(s, col);
    return p ? std::string(static_cast<const char*>(p), n) : std::string();
}

void assignBlob(std::string& to, sqlite3_stmt* s, int col) {
    const void* p = sqlite3_column_blob(s, col);
    if (p)
        to.assign(static_cast<const char*>(p), sqlite3_column_bytes(s, col));
    else
        to.clear();
}

// A text column, or nullopt for NULL.
std::optional<std::string> textOf(sqlite3_stmt* s, int col) {
    const unsigned char* p = sqlite3_column_text(s, col);
    if (!p) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(s, col));
}

// Strictly beyond (key, id) in the walk's direction, or at it when `inclusive`; keys compare as
// SQLite compares BLOBs (bytes, then length), which is also std::string's order.
bool beyond(bool forward, bool inclusive, const std::string& key, std::int64_t id,
            const std::string& fromKey, std::int64_t fromId) {
    int c = key.compare(fromKey);
    if (c == 0) c = id < fromId ? -1 : id > fromId ? 1 : 0;
    if (c == 0) return inclusive;
    return forward ? c > 0 : c < 0;
}

void bindBlob(sqlite3_stmt* s, int i, const std::string& b) {
    sqlite3_bind_blob(s, i, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
}

std::string putId(std::int64_t id) {
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[i] = static_cast<char>((static_cast<std::uint64_t>(id) >> (56 - 8 * i)) & 0xFF);
    return s;
}

std::int64_t getId(const std::string& s, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return static_cast<std::int64_t>(v);
}

class TpsDriver : public TpsFile {
public:
    explicit TpsDriver(DataFile& f) : TpsFile(f) {}
    ~TpsDriver() override { close(); }

    Error create(bool replace) override;
    Error open(Access mode) override;
    Error close() override;
    Error measure(std::int64_t* bytes) override;
    Error set(int key, bool fromBuffer) override;
    Error next() override { return step(true); }
    Error previous() override { return step(false); }
    Error get(int key) override;
    Error getPosition(const std::string& position) override;
    Error add(bool updateKeys) override;
    Error put() override;
    Error remove() override;
    Error records(std::int64_t* n) override;
    Error countAll(int key, std::size_t parts, std::int64_t* n) override;
    Error empty() override;
    Error build(int key) override;
    Error pack() override;
    void expectRows(int count) override { expected_ = count; }
    void prefetch(int key, const std::vector<std::string>& images) override;
    std::string position(int key) override;
    Error reset(int key, const std::string& position) override;
    std::int64_t pointer() const override { return curId_; }

private:
    std::string keyCol(std::size_t k) const { return "k" + std::to_string(k); }
    std::string indexSql(std::size_t k, bool withSchema) const;
    std::string rowColumns() const;
    std::string keyColumn(std::size_t k) const;
    Error buildEmpty(const std::string& path);
    void detachFile();
    Error prepare();
    Error checkSchema();
    Error checkObjects(std::set<std::string>* columns, std::map<std::string, std::string>* indexes);
    Error checkKeySample();
    Error checkRowKey(int key, const Row& r);
    bool progresses(const Cursor& c, const Row& r, bool forward) const;
    bool indexLost(const Cursor& c);
    Error loadRow(std::int64_t id);
    Error takeRow(Row& r);
    Error holdAndReload(std::int64_t id, bool used);
    std::vector<std::optional<std::string>> keyImages(const std::uint8_t* rec) const;
    void bindRecord(sqlite3_stmt* s, int first);
    Error fetch(Cursor& c, bool forward);
    Error step(bool forward);
    const Stmt& updateFor(const std::vector<std::optional<std::string>>& keys);
    void keepReadAhead(std::uint64_t before, std::int64_t id,
                       const std::vector<std::optional<std::string>>* keys, bool keyed);
    void startAt(int key, std::int64_t id, std::string image);
    bool replayed(Cursor& c, Error* e);
    std::uint64_t stamp() const { return writes_ + (conn_ ? conn_->rollbacks() << 32 : 0); }
    Error rebuildKeys(int only);
    Error beginDeferred();
    Error buildDeferred();
    bool getCacheUsable();
    bool gotBefore(const std::string& name, Error* e);
    void keepGot(std::string name, const Row& r);
    void forgetGets();

    Cursor cur_;
    std::int64_t curId_ = 0;  // the record last read or added
    std::string curImg_;      // its image as read (for position strings)
    std::uint64_t writes_ = 0;
    int expected_ = 0;            // expectRows: the first batch of the next walk
    bool keysBad_ = false;        // opened with error 46: only build() and close() may follow
    bool deferred_ = false;       // appends whose keys wait for the build (FULLBUILD=OFF)
    std::int64_t deferFrom_ = 0;  // the highest id before the first of them
    std::int64_t deferKept_ = 0;  // the records the file held then
    // The key images of the deferred appends, computed as they were appended, in id order;
    // the build uses them while they are all the appended rows and none was changed since.
    struct Appended {
        std::int64_t id;
        std::vector<std::optional<std::string>> keys;
    };
    std::vector<Appended> appendedKeys_;
    bool appendedKeysWhole_ = false;
    std::uint64_t appendedRollbacks_ = 0;  // the connection's rollbacks when they began
    std::string keyScratch_;               // a row's own key image, checked against its key column
    // statements
    Stmt insert_, update_, delete_, byId_, count_;
    std::vector<Stmt> byKey_, eqAfter_, gtAfter_, eqBefore_, ltBefore_, first_, last_, keyById_;
    std::vector<Stmt> countFrom_, countRange_;  // countAll's, made as first needed
    Stmt idAfter_, idBefore_, idFirst_, idLast_;
    // Records got by a unique key inside read batches, with the records found missing (id 0),
    // by key number and image: the file as this read transaction sees it, as long as neither
    // another connection nor this file changed it since they were read.
    struct GetCache {
        std::uint64_t serial = 0;   // the read transaction last checked
        std::int64_t version = -1;  // the file's data version then
        std::uint64_t stamp = 0;
        std::size_t bytes = 0;
        std::unordered_map<std::string, Row> rows;
    } gets_;
    Stmt dataVersion_;
    Stmt keysById_;  // every key column of one row, as stored
    // put's statements by the keys they change (bit k for key k), made as first needed
    std::unordered_map<std::uint64_t, Stmt> updates_;
    // prefetch's statements by key and number of images (a power of two, so that few are made)
    std::map<std::pair<int, int>, Stmt> byKeys_;
};

std::string TpsDriver::indexSql(std::size_t k, bool withSchema) const {
    const KeyDecl& kd = decl_.keys()[k];
    std::string s = kd.unique() ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    s += (withSchema ? alias_ + "." : std::string()) + "ix" + std::to_string(k) + " ON rec(" +
         keyCol(k) + ")";
    if (kd.opt()) s += " WHERE " + keyCol(k) + " IS NOT NULL";
    return s;
}

// What a read selects: id, image, memo. A damaged row costs no more than its declared sizes to
// read: an image of another length, or a memo over its size, is never loaded but comes back as
// a NULL image, which the reads report as a damaged record (36).
std::string TpsDriver::rowColumns() const {
    const std::string size = std::to_string(decl_.recordSize());
    const std::string memo = std::to_string(decl_.memoSize());
    // A file declared without a memo reads none, whatever a damaged row holds.
    if (decl_.memoSize() == 0)
        return "id, CASE WHEN octet_length(img) = " + size + " THEN img END, NULL";
    return "id, CASE WHEN octet_length(img) = " + size +
           " AND ifnull(octet_length(memo), 0) <= " + memo +
           " THEN img END, CASE WHEN octet_length(memo) <= " + memo + " THEN memo END";
}

// Key column k as a read selects it: one longer than any image of the key comes back empty,
// which no record's image is (46), without being loaded.
std::string TpsDriver::keyColumn(std::size_t k) const {
    std::size_t longest = 0;
    const KeyDecl& kd = decl_.keys()[k];
    for (int fi : kd.fieldIndex) longest += 2 * decl_.fields()[fi].size + 1;  // escapes and end
    const std::string kc = keyCol(k);
    return "CASE WHEN octet_length(" + kc + ") > " + std::to_string(longest) + " THEN x'' ELSE " +
           kc + " END";
}

void TpsDriver::detachFile() {
    insert_ = {}, update_ = {}, delete_ = {}, byId_ = {}, count_ = {}, keysById_ = {};
    updates_.clear();
    idAfter_ = {}, idBefore_ = {}, idFirst_ = {}, idLast_ = {}, dataVersion_ = {};
    byKeys_.clear();
    forgetGets();
    byKey_.clear(), eqAfter_.clear(), gtAfter_.clear(), eqBefore_.clear(), ltBefore_.clear();
    first_.clear(), last_.clear(), keyById_.clear();
    countFrom_.clear(), countRange_.clear();
    detachConnection();
}

Error TpsDriver::create(bool replace) {
    return createFile(replace, [this](const std::string& temp) { return buildEmpty(temp); });
}

Error TpsDriver::buildEmpty(const std::string& path) {
    sqlite3* db = nullptr;
    Error e = SqlConn::openAlone(path, decl_.isEncrypted() ? f_.owner() : std::string(), &db);
    if (e) return e;
    std::string sql =
        "BEGIN; CREATE TABLE rec(id INTEGER PRIMARY KEY AUTOINCREMENT, img BLOB NOT NULL, memo "
        "BLOB";
    for (std::size_t k = 0; k < decl_.keys().size(); ++k) sql += ", " + keyCol(k) + " BLOB";
    sql += "); CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT); ";
    for (std::size_t k = 0; k < decl_.keys().size(); ++k) sql += indexSql(k, false) + "; ";
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        Stmt meta(db, "INSERT INTO meta VALUES('label',?1),('layout',?2),('keys','ok')", &e);
        if (!e) {
            sqlite3_bind_text(meta.get(), 1, decl_.label().c_str(), -1, SQLITE_TRANSIENT);
            const std::string sig = decl_.signature();
            sqlite3_bind_text(meta.get(), 2, sig.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(meta.get());
            if (rc == SQLITE_DONE) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    if (!e && rc != SQLITE_OK && rc != SQLITE_DONE) e = sqlToError(db, rc);
    sqlite3_close_v2(db);
    return e;
}

Error TpsDriver::open(Access mode) {
    const std::string path = f_.name();
    if (Error e = checkPathForOpen(path)) return e;
    if (Error e = lock_.open(path, mode)) return e;
    if (Error e = attachFile(path)) {
        lock_.close();
        return e;
    }
    Error e = checkSchema();
    if (!e || e.code == err::kKeysInvalid) {
        Error pe = prepare();
        if (pe && !e) e = pe;
    }
    if (!e) e = checkKeySample();
    if (e && e.code != err::kKeysInvalid) {
        detachFile();
        lock_.close();
        return e;
    }
    keysBad_ = e.code == err::kKeysInvalid;
    streaming_ = false;
    deferred_ = false;
    cur_ = Cursor{};
    curId_ = 0;
    return e;
}

Error TpsDriver::close() {
    if (!conn_) return {};
    Error lost = flush();
    // Left without its indexes the file would open as damaged (46) and be rebuilt row by row.
    if (deferred_) {
        const Error built = buildDeferred();
        if (!lost) lost = built;
    }
    conn_->forgetStreamWriter(&streamLost_);
    detachFile();
    lock_.close();
    cur_ = Cursor{};
    curId_ = 0;
    return lost;
}

Error TpsDriver::measure(std::int64_t* bytes) {
    if (Error e = attachFile(f_.name())) return e;
    Error e;
    {
        Stmt s(conn_->db(), "SELECT total(length(img)) + total(length(memo)) FROM " + tbl("rec"),
               &e);
        if (!e) {
            const int rc = sqlite3_step(s.get());
            if (rc == SQLITE_ROW)
                *bytes = sqlite3_column_int64(s.get(), 0);
            else
                e = sqlToError(conn_->db(), rc);
        } else if (e.code != err::kFileLocked) {
            e = tpsError(err::kInvalidDataFile, "not a data file of this system, or damaged");
        }
    }
    detachFile();
    return e;
}

Error TpsDriver::checkSchema() {
    Error e;
    // Any read fails here first when the file is damaged or not a database at all.
    Stmt meta(conn_->db(), "SELECT name, value FROM " + tbl("meta"), &e);
    if (e) {
        if (e.code == err::kFileLocked) return e;
        return tpsError(err::kInvalidDataFile, "not a data file of this system, or damaged");
    }
    std::optional<std::string> layout, keys;
    int rc;
    while ((rc = sqlite3_step(meta.get())) == SQLITE_ROW) {
        const std::optional<std::string> name = textOf(meta.get(), 0);
        if (!name) return tpsError(err::kInvalidDataFile, "a metadata row has no name");
        std::string value = textOf(meta.get(), 1).value_or("");
        if (*name == "layout")
            layout = std::move(value);
        else if (*name == "keys")
            keys = std::move(value);
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    // Without them the file cannot be told from a damaged one, and build could not mend it.
    if (!layout || !keys) return tpsError(err::kInvalidDataFile, "its metadata is incomplete");
    std::set<std::string> columns;
    std::map<std::string, std::string> indexes;
    if ((e = checkObjects(&columns, &indexes))) return e;
    if (*layout != decl_.signature()) return tpsError(err::kRecordDeclaration);
    if (*keys != "ok") return tpsError(err::kKeysInvalid);
    // Every key column and its index must be there as declared.
    for (std::size_t k = 0; k < decl_.keys().size(); ++k) {
        if (!columns.count(keyCol(k))) return tpsError(err::kKeysInvalid);
        auto it = indexes.find("ix" + std::to_string(k));
        if (it == indexes.end() || it->second != indexSql(k, false))
            return tpsError(err::kKeysInvalid);
    }
    return {};
}

// The file holds nothing but what create and build make: the tables rec and meta (and SQLite's
// sqlite_sequence, its statistics and meta's key index), the key indexes ixN, and in rec the
// columns id, img, memo and kN (build may have added a kN at the end). Anything else, a trigger or
// view above all, would run or answer in our place: 36. Fills the key columns and indexes found.
Error TpsDriver::checkObjects(std::set<std::string>* columns,
                              std::map<std::string, std::string>* indexes) {
    const std::size_t nk = decl_.keys().size();
    auto foreign = [](const std::string& what) {
        return tpsError(err::kInvalidDataFile, "it holds " + what + " that is not its own");
    };
    Error e;
    Stmt objects(conn_->db(), "SELECT type, name, tbl_name, sql FROM " + tbl("sqlite_master"), &e);
    if (e) return e;
    bool haveRec = false;
    int rc;
    while ((rc = sqlite3_step(objects.get())) == SQLITE_ROW) {
        const std::string type = textOf(objects.get(), 0).value_or("");
        const std::string name = textOf(objects.get(), 1).value_or("");
        const std::string table = textOf(objects.get(), 2).value_or("");
        bool own = false;
        if (type == "table") {
            // ANALYZE of any SQLite tool adds statistics: they change no answer, only plans.
            own = name == "rec" || name == "meta" || name == "sqlite_sequence" ||
                  name.rfind("sqlite_stat", 0) == 0;
            haveRec = haveRec || name == "rec";
        } else if (type == "index" && table == "rec") {
            for (std::size_t k = 0; k < nk && !own; ++k) own = name == "ix" + std::to_string(k);
            if (own) (*indexes)[name] = textOf(objects.get(), 3).value_or("");
        } else if (type == "index" && table == "meta") {
            own = name == "sqlite_autoindex_meta_1";
        }
        if (!own) return foreign("the " + type + " " + name);
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    if (!haveRec) return tpsError(err::kInvalidDataFile, "it has no records table");
    // A table without row ids has no rowid column to select.
    Stmt rowids(conn_->db(), "SELECT rowid FROM " + tbl("rec"), &e);
    if (e) return foreign("a records table");
    Stmt cols(conn_->db(), "PRAGMA " + alias_ + ".table_xinfo(rec)", &e);
    if (e) return e;
    while ((rc = sqlite3_step(cols.get())) == SQLITE_ROW) {
        const std::string name = textOf(cols.get(), 1).value_or("");
        const bool key = sqlite3_column_int(cols.get(), 5) != 0;
        const bool hidden = sqlite3_column_int(cols.get(), 6) != 0;
        bool own = !hidden && key == (name == "id");
        if (own && name != "id" && name != "img" && name != "memo") {
            own = false;
            for (std::size_t k = 0; k < nk && !own; ++k) own = name == keyCol(k);
            if (own) columns->insert(name);
        }
        if (!own) return foreign("the column " + name);
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    return {};
}

Error TpsDriver::prepare() {
    byKey_.clear(), eqAfter_.clear(), gtAfter_.clear(), eqBefore_.clear(), ltBefore_.clear();
    first_.clear(), last_.clear(), keyById_.clear();
    byKeys_.clear();
    countFrom_.clear(), countRange_.clear();
    countFrom_.resize(decl_.keys().size()), countRange_.resize(decl_.keys().size());
    Error e;
    sqlite3* db = conn_->db();
    const std::string rec = tbl("rec");
    const std::string cols = rowColumns();
    std::string ins = "INSERT INTO " + rec + "(img, memo",
                upd = "UPDATE " + rec + " SET img=?1, memo=?2";
    std::string vals = "VALUES(?1, ?2";
    for (std::size_t k = 0; k < decl_.keys().size(); ++k) {
        ins += ", " + keyCol(k);
        vals += ", ?" + std::to_string(k + 3);
        upd += ", " + keyCol(k) + "=?" + std::to_string(k + 3);
    }
    insert_ = Stmt(db, ins + ") " + vals + ")", &e);
    update_ = Stmt(db, upd + " WHERE id=?" + std::to_string(decl_.keys().size() + 3), &e);
    updates_.clear();
    std::string keys;
    for (std::size_t k = 0; k < decl_.keys().size(); ++k) keys += ", " + keyCol(k);
    keysById_ = Stmt(db, "SELECT id" + keys + " FROM " + rec + " WHERE id=?1", &e);
    delete_ = Stmt(db, "DELETE FROM " + rec + " WHERE id=?1", &e);
    byId_ = Stmt(db, "SELECT " + cols + " FROM " + rec + " WHERE id=?1", &e);
    count_ = Stmt(db, "SELECT count(*) FROM " + rec, &e);
    dataVersion_ = Stmt(db, "PRAGMA " + alias_ + ".data_version", &e);
    const std::string lim = " LIMIT ?3";
    idAfter_ =
        Stmt(db, "SELECT " + cols + ", NULL FROM " + rec + " WHERE id>?2 ORDER BY id" + lim, &e);
    idBefore_ = Stmt(
        db, "SELECT " + cols + ", NULL FROM " + rec + " WHERE id<?2 ORDER BY id DESC" + lim, &e);
    idFirst_ = Stmt(db, "SELECT " + cols + ", NULL FROM " + rec + " ORDER BY id" + lim, &e);
    idLast_ = Stmt(db, "SELECT " + cols + ", NULL FROM " + rec + " ORDER BY id DESC" + lim, &e);
    if (e) return e;
    for (std::size_t k = 0; k < decl_.keys().size(); ++k) {
        const std::string kc = keyCol(k);
        const std::string sel = "SELECT " + cols + ", " + keyColumn(k) + " FROM " + rec + " WHERE ";
        byKey_.emplace_back(db, sel + kc + "=?1 ORDER BY id LIMIT 1", &e);
        eqAfter_.emplace_back(db, sel + kc + "=?1 AND id>?2 ORDER BY id" + lim, &e);
        gtAfter_.emplace_back(db, sel + kc + ">?1 ORDER BY " + kc + ", id" + lim, &e);
        eqBefore_.emplace_back(db, sel + kc + "=?1 AND id<?2 ORDER BY id DESC" + lim, &e);
        ltBefore_.emplace_back(db, sel + kc + "<?1 ORDER BY " + kc + " DESC, id DESC" + lim, &e);
        first_.emplace_back(db, sel + kc + " IS NOT NULL ORDER BY " + kc + ", id" + lim, &e);
        last_.emplace_back(db, sel + kc + " IS NOT NULL ORDER BY " + kc + " DESC, id DESC" + lim,
                           &e);
        keyById_.emplace_back(db, "SELECT " + keyColumn(k) + " FROM " + rec + " WHERE id=?1", &e);
        if (e) return e;
    }
    return {};
}

std::vector<std::optional<std::string>> TpsDriver::keyImages(const std::uint8_t* rec) const {
    std::vector<std::optional<std::string>> out;
    out.reserve(decl_.keys().size());
    for (const KeyDecl& k : decl_.keys()) out.push_back(encodeKey(decl_, k, rec));
    return out;
}

Error TpsDriver::checkKeySample() {
    // Reading every record at each open would cost too much; a few rows at both ends catch a
    // file whose key columns were written by anything but this driver.
    Error e;
    std::string cols = rowColumns();
    for (std::size_t k = 0; k < decl_.keys().size(); ++k) cols += ", " + keyColumn(k);
    const std::string ends = " FROM " + tbl("rec") + " ORDER BY id";
    const std::string limit = " LIMIT " + std::to_string(kSampleRows);
    Stmt s(conn_->db(),
           "SELECT * FROM (SELECT " + cols + ends + limit + ") UNION SELECT * FROM (SELECT " +
               cols + ends + " DESC" + limit + ")",
           &e);
    if (e) return e;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const std::string img = blobOf(s.get(), 1);
        if (img.size() != decl_.recordSize())
            return tpsError(
                err::kInvalidDataFile,
                "record " + std::to_string(sqlite3_column_int64(s.get(), 0)) + " is damaged");
        const auto keys = keyImages(reinterpret_cast<const std::uint8_t*>(img.data()));
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int col = static_cast<int>(3 + k);
            const bool isNull = sqlite3_column_type(s.get(), col) == SQLITE_NULL;
            if (isNull != !keys[k].has_value()) return tpsError(err::kKeysInvalid);
            if (keys[k] && blobOf(s.get(), col) != *keys[k]) return tpsError(err::kKeysInvalid);
        }
    }
    return rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
}

// Puts a row into the buffer. A damaged one (36) leaves the buffer as it was and no record
// current, so that a put or remove never takes the previous record for it.
Error TpsDriver::takeRow(Row& r) {
    if (r.img.size() != f_.recordSize()) {
        curId_ = 0;
        curImg_.clear();
        return tpsError(err::kInvalidDataFile, "record " + std::to_string(r.id) + " is damaged");
    }
    std::memcpy(f_.record(), r.img.data(), r.img.size());
    f_.memo().swap(r.memo);
    curId_ = r.id;
    curImg_.swap(r.img);
    return {};
}

// A row found by key `key` whose record has another image of that key: the key column or its
// index is damaged (46, which build mends). The buffer stays as it was and no record is current.
Error TpsDriver::checkRowKey(int key, const Row& r) {
    if (key < 0 || r.img.size() != decl_.recordSize()) return {};  // takeRow reports the image
    if (encodeKeyInto(decl_, decl_.keys()[static_cast<std::size_t>(key)],
                      reinterpret_cast<const std::uint8_t*>(r.img.data()), keyScratch_) &&
        keyScratch_ == r.key)
        return {};
    curId_ = 0;
    curImg_.clear();
    return tpsError(err::kKeysInvalid, "key " + decl_.keys()[static_cast<std::size_t>(key)].name +
                                           " of record " + std::to_string(r.id) +
                                           " disagrees with the record");
}

// Whether a row a walk is about to return lies beyond where it stands: past the last row it
// returned, or at or past its start. A damaged index may hand back rows it has passed, and a
// walk that took them would go round for ever.
bool TpsDriver::progresses(const Cursor& c, const Row& r, bool forward) const {
    if (!c.haveLast && c.start == Start::Unpositioned) return true;
    const bool byKey = c.key >= 0;
    const std::string none;
    const std::string& key = byKey ? r.key : none;
    if (c.haveLast) return beyond(forward, false, key, r.id, byKey ? c.lastKey : none, c.lastId);
    if (c.start == Start::From && byKey)
        return beyond(forward, true, key, r.id, c.fromImage, forward ? INT64_MIN : INT64_MAX);
    return beyond(forward, true, key, r.id, byKey ? c.lastKey : none, c.lastId);
}

// A record read by its position is kept as a get is (gets_), under a name no key image has.
Error TpsDriver::loadRow(std::int64_t id) {
    enter(false);
    const bool cached = getCacheUsable();
    std::string cacheKey;
    if (cached) {
        cacheKey = '\xFF' + putId(id);
        if (Error e; gotBefore(cacheKey, &e)) return e;
    }
    const StmtUse s = byId_.use();
    sqlite3_bind_int64(s, 1, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return tpsError(err::kRecordNotFound);
    if (rc != SQLITE_ROW) return sqlToError(conn_->db(), rc);
    Row r{id, {}, blobOf(s, 1), blobOf(s, 2)};
    sqlite3_reset(s);
    if (cached) keepGot(std::move(cacheKey), r);
    return takeRow(r);
}

// With a hold armed, the record is held first and read afterwards, so that what lands in the
// buffer is what the holder may change.
Error TpsDriver::holdAndReload(std::int64_t id, bool used) {
    const int wait = f_.holdWait();
    if (wait < 0) return {};
    SqlConn::endReads();
    if (Error e = holdRecord(id, wait, used)) return e;
    Error e = loadRow(id);
    if (e) lock_.releaseHold();  // nothing to hold: the record is gone
    return e;
}

Error TpsDriver::set(int key, bool fromBuffer) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (key < -1 || key >= static_cast<int>(decl_.keys().size()))
        return tpsError(err::kUnsupported, "no such key");
    cur_ = Cursor{};
    cur_.key = key;
    cur_.start = Start::Unpositioned;
    if (fromBuffer) {
        cur_.start = Start::From;
        if (key >= 0) {
            auto img = encodeKey(decl_, decl_.keys()[key], f_.record());
            cur_.fromImage = img ? *img : std::string();
        } else {
            cur_.lastId = curId_;
        }
    }
    return {};
}

Error TpsDriver::fetch(Cursor& c, bool forward) {
    enter(false);
    // Nothing of this file changed since the row the walk stands on was read: the index must
    // give that row again.
    const bool anchored = c.key >= 0 && c.haveLast && c.stamp == stamp() && c.count > 0;
    if (c.forward == forward && c.stamp == stamp() && c.count > 0)
        c.limit = std::min(c.limit * 2, kMaxBatch);
    else
        c.limit = expected_ > 0 ? std::min(expected_, kMaxBatch) : kFirstBatch;
    expected_ = 0;
    c.count = 0;
    c.pos = 0;
    c.forward = forward;
    c.stamp = stamp();
    bool anchorSeen = false;
    auto run = [&](sqlite3_stmt* s, bool anchor) -> Error {
        sqlite3_bind_int(s, 3, c.limit - static_cast<int>(c.count) + (anchor ? 1 : 0));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(s, 0);
            if (anchor && !anchorSeen && id == c.lastId) {
                anchorSeen = true;
                continue;
            }
            if (c.count == c.batch.size()) c.batch.emplace_back();
            Row& r = c.batch[c.count++];
            r.id = id;
            assignBlob(r.img, s, 1);
            assignBlob(r.memo, s, 2);
            assignBlob(r.key, s, 3);
        }
        sqlite3_reset(s);
        return rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
    };
    if (c.key < 0) {
        if (!c.haveLast && c.start == Start::Unpositioned)
            return run((forward ? idFirst_ : idLast_).use(), false);
        std::int64_t from = c.lastId;
        if (!c.haveLast) from += forward ? -1 : 1;  // From and At include the record itself
        const StmtUse s = (forward ? idAfter_ : idBefore_).use();
        sqlite3_bind_int64(s, 2, from);
        return run(s, false);
    }
    const std::size_t k = static_cast<std::size_t>(c.key);
    if (!c.haveLast && c.start == Start::Unpositioned)
        return run((forward ? first_ : last_)[k].use(), false);
    // After (image, id): first the same image with ids beyond, then the images beyond. From a
    // value, next takes the first image >= it and previous the last <= it; At includes itself,
    // and so does an anchored batch.
    const std::string& image = c.haveLast || c.start == Start::At ? c.lastKey : c.fromImage;
    std::int64_t id = c.lastId;
    if (!c.haveLast && c.start == Start::From)
        id = forward ? INT64_MIN : INT64_MAX;
    else if (!c.haveLast || anchored)
        id += forward ? -1 : 1;
    const StmtUse eq = (forward ? eqAfter_ : eqBefore_)[k].use();
    bindBlob(eq, 1, image);
    sqlite3_bind_int64(eq, 2, id);
    if (Error e = run(eq, anchored)) return e;
    if (anchored && !anchorSeen && indexLost(c)) {
        c.count = 0;
        return tpsError(err::kKeysInvalid, "key " + decl_.keys()[k].name + " is out of order");
    }
    if (c.count >= static_cast<std::size_t>(c.limit)) return {};
    const StmtUse rest = (forward ? gtAfter_ : ltBefore_)[k].use();
    bindBlob(rest, 1, image);
    return run(rest, false);
}

// The row the walk stands on, missing from a batch that asked for it: lost by the index when
// the record is still there with that key and the index still does not give it, both asked in
// one read, so that another instance changing the record meanwhile is no false alarm.
bool TpsDriver::indexLost(const Cursor& c) {
    const bool own = sqlite3_get_autocommit(conn_->db()) != 0;
    if (own && conn_->exec("BEGIN")) return false;
    const std::size_t k = static_cast<std::size_t>(c.key);
    bool lost = false;
    const StmtUse s = keyById_[k].use();
    sqlite3_bind_int64(s, 1, c.lastId);
    if (sqlite3_step(s) == SQLITE_ROW && blobOf(s, 0) == c.lastKey) {
        const StmtUse q = eqAfter_[k].use();
        bindBlob(q, 1, c.lastKey);
        sqlite3_bind_int64(q, 2, c.lastId - 1);
        sqlite3_bind_int(q, 3, 1);
        lost = !(sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int64(q, 0) == c.lastId);
        sqlite3_reset(q);
    }
    sqlite3_reset(s);
    if (own) conn_->exec("COMMIT");
    return lost;
}

Error TpsDriver::step(bool forward) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    const bool used = conn_->used();
    Cursor& c = cur_;
    if (c.start == Start::None) return tpsError(err::kRecordNotAvailable);
    if (c.replay) {
        c.replay = false;
        if (c.stamp != stamp() || c.forward != forward) {
            startAt(c.key, c.lastId, std::move(c.lastKey));
        } else if (Error e; replayed(c, &e)) {
            return e;
        }
    }
    const bool stale = c.stamp != stamp() || c.forward != forward || c.pos >= c.count;
    if (stale) {
        if (Error e = fetch(c, forward)) return e;
    }
    if (c.pos >= c.count) return tpsError(err::kRecordNotAvailable);
    Row& r = c.batch[c.pos];
    if (!progresses(c, r, forward)) {
        if (c.key < 0) return tpsError(err::kInvalidDataFile, "the records are out of order");
        return tpsError(
            err::kKeysInvalid,
            "key " + decl_.keys()[static_cast<std::size_t>(c.key)].name + " is out of order");
    }
    // A damaged row is passed like any other, so that a walk that goes on finds the rest.
    Error e = checkRowKey(c.key, r);
    const bool hold = !e && f_.holdWait() >= 0;
    if (hold) {
        SqlConn::endReads();  // the reload after the wait sees what the holder wrote
        if (Error he = holdRecord(r.id, f_.holdWait(), used))
            return he;  // the walk stays where it was
        // Another instance may have changed the record before letting it go.
        e = loadRow(r.id);
        if (e) lock_.releaseHold();
    }
    c.haveLast = true;
    c.lastId = r.id;
    ++c.pos;
    if (hold) {
        c.lastKey = r.key;
        return e;
    }
    c.lastKey.swap(r.key);
    return e ? e : takeRow(r);
}

Error TpsDriver::get(int key) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (key < 0 || key >= static_cast<int>(decl_.keys().size()))
        return tpsError(err::kUnsupported, "no such key");
    auto img = encodeKey(decl_, decl_.keys()[key], f_.record());
    if (!img) return tpsError(err::kRecordNotFound);
    const bool used = conn_->used();
    enter(false);
    const bool cached = f_.holdWait() < 0 && decl_.keys()[key].unique() && getCacheUsable();
    std::string cacheKey;
    if (cached) {
        cacheKey = static_cast<char>(key) + *img;
        if (Error e; gotBefore(cacheKey, &e)) return e;
    }
    const StmtUse s = byKey_[key].use();
    bindBlob(s, 1, *img);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
        if (cached) gets_.rows.emplace(std::move(cacheKey), Row{});
        return tpsError(err::kRecordNotFound);
    }
    if (rc != SQLITE_ROW) return sqlToError(conn_->db(), rc);
    Row r{sqlite3_column_int64(s, 0), *img, blobOf(s, 1), blobOf(s, 2)};
    sqlite3_reset(s);
    if (Error e = checkRowKey(key, r)) return e;
    if (f_.holdWait() >= 0) return holdAndReload(r.id, used);
    if (cached) keepGot(std::move(cacheKey), r);
    return takeRow(r);
}

// The records of `images`, a few hundred to a statement, kept as get() keeps what it reads: a
// row whose key disagrees with its record is left to the get that reports it, and with a row
// the index gave for another image no image counts as missing. `images` are distinct and in
// order, as DataFile::prefetch hands them on.
void TpsDriver::prefetch(int key, const std::vector<std::string>& images) {
    constexpr std::size_t kMostImages = 256;
    if (keysBad_ || key < 0 || key >= static_cast<int>(decl_.keys().size()) || f_.holdWait() >= 0 ||
        !decl_.keys()[static_cast<std::size_t>(key)].unique())
        return;
    enter(false);
    if (!getCacheUsable()) return;
    if (gets_.bytes > kGetCacheBytes) forgetGets();
    std::vector<const std::string*> wanted;
    for (const std::string& image : images)
        if (!gets_.rows.count(static_cast<char>(key) + image)) wanted.push_back(&image);
    for (std::size_t from = 0; from < wanted.size(); from += kMostImages) {
        const std::size_t n = std::min(kMostImages, wanted.size() - from);
        int slots = 8;
        while (static_cast<std::size_t>(slots) < n) slots *= 2;
        Stmt& stmt = byKeys_[{key, slots}];
        if (!stmt) {
            std::string sql = "SELECT " + rowColumns() + ", " +
                              keyColumn(static_cast<std::size_t>(key)) + " FROM " + tbl("rec") +
                              " WHERE " + keyCol(static_cast<std::size_t>(key)) + " IN (?1";
            for (int i = 2; i <= slots; ++i) sql += ", ?" + std::to_string(i);
            Error e;
            stmt = Stmt(conn_->db(), sql + ")", &e);
            if (e) {
                byKeys_.erase({key, slots});
                return;
            }
        }
        const StmtUse s = stmt.use();
        for (std::size_t i = 0; i < n; ++i) bindBlob(s, static_cast<int>(i + 1), *wanted[from + i]);
        std::set<std::string> found;
        bool stray = false;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            Row r{sqlite3_column_int64(s, 0), blobOf(s, 3), blobOf(s, 1), blobOf(s, 2)};
            if (!std::binary_search(images.begin(), images.end(), r.key)) stray = true;
            found.insert(r.key);
            if (r.img.size() != decl_.recordSize() ||
                !encodeKeyInto(decl_, decl_.keys()[static_cast<std::size_t>(key)],
                               reinterpret_cast<const std::uint8_t*>(r.img.data()), keyScratch_) ||
                keyScratch_ != r.key)
                continue;
            std::string name = static_cast<char>(key) + r.key;
            keepGot(std::move(name), r);
        }
        if (rc != SQLITE_DONE || stray) return;  // the gets read again and report it
        for (std::size_t i = 0; i < n; ++i)
            if (!found.count(*wanted[from + i]))
                gets_.rows.emplace(static_cast<char>(key) + *wanted[from + i], Row{});
    }
}

// The row kept under `name`, put into the buffer: true when there was one, with its result in
// *e (35 for a record found missing).
bool TpsDriver::gotBefore(const std::string& name, Error* e) {
    const auto it = gets_.rows.find(name);
    if (it == gets_.rows.end()) {
        if (gets_.bytes > kGetCacheBytes) forgetGets();
        return false;
    }
    if (it->second.id == 0) {
        *e = tpsError(err::kRecordNotFound);
        return true;
    }
    Row copy = it->second;
    *e = takeRow(copy);
    return true;
}

void TpsDriver::keepGot(std::string name, const Row& r) {
    if (r.img.size() != f_.recordSize()) return;  // a damaged row is read, and reported, anew
    gets_.bytes += name.size() + r.img.size() + r.memo.size();
    gets_.rows.emplace(std::move(name), r);
}

// Whether gets may be answered from gets_: only inside a read batch's transaction, in which
// no other connection can change the file. At the first get of each such transaction the
// file's data version tells whether another connection committed to it since the last one.
bool TpsDriver::getCacheUsable() {
    if (!conn_->reading()) return false;
    if (gets_.serial != conn_->readSerial()) {
        gets_.serial = conn_->readSerial();
        std::int64_t version = -1;
        const StmtUse s = dataVersion_.use();
        if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        if (version < 0 || version != gets_.version) forgetGets();
        gets_.version = version;
    }
    if (gets_.stamp != stamp()) {
        forgetGets();
        gets_.stamp = stamp();
    }
    return gets_.version >= 0;
}

void TpsDriver::forgetGets() {
    gets_.rows.clear();
    gets_.bytes = 0;
}

std::string TpsDriver::position(int key) {
    std::string p = putId(curId_);
    if (key >= 0 && key < static_cast<int>(decl_.keys().size()) &&
        curImg_.size() == decl_.recordSize()) {
        auto img = encodeKey(decl_, decl_.keys()[key],
                             reinterpret_cast<const std::uint8_t*>(curImg_.data()));
        if (img) p += *img;
    }
    return p;
}

Error TpsDriver::getPosition(const std::string& position) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (position.size() < 8) return tpsError(err::kRecordNotFound);
    const std::int64_t id = getId(position, 0);
    if (f_.holdWait() >= 0) return holdAndReload(id, conn_->used());
    return loadRow(id);
}

Error TpsDriver::reset(int key, const std::string& position) {
    if (position.size() < 8) return tpsError(err::kRecordNotAvailable);
    const std::int64_t id = getId(position, 0);
    // Back to where the walk stands while what it read ahead is still good (a job that looks
    // something up between two records of its walk): the read-ahead stays.
    Cursor& c = cur_;
    if (!keysBad_ && c.key == key && c.haveLast && c.stamp == stamp() && c.lastId == id &&
        c.lastKey.compare(0, std::string::npos, position, 8) == 0) {
        c.replay = true;
        return {};
    }
    if (Error e = set(key, false)) return e;
    startAt(key, id, position.substr(8));
    return {};
}

// The cursor as a reset leaves it: the next read returns (image, id) itself, or what follows.
void TpsDriver::startAt(int key, std::int64_t id, std::string image) {
    cur_ = Cursor{};
    cur_.key = key;
    cur_.start = Start::At;
    cur_.inclusive = true;
    cur_.lastId = id;
    cur_.lastKey = std::move(image);
}

// A replayed reset: the row the walk stands on comes again if it is still there with the same
// key; true when it did (or failed, *e). Otherwise the walk goes on with what it read ahead.
bool TpsDriver::replayed(Cursor& c, Error* e) {
    const StmtUse s = byId_.use();
    sqlite3_bind_int64(s, 1, c.lastId);
    if (sqlite3_step(s) != SQLITE_ROW) return false;
    Row r{c.lastId, {}, blobOf(s, 1), blobOf(s, 2)};
    if (c.key >= 0 &&
        !(r.img.size() == decl_.recordSize() &&
          encodeKeyInto(decl_, decl_.keys()[static_cast<std::size_t>(c.key)],
                        reinterpret_cast<const std::uint8_t*>(r.img.data()), keyScratch_) &&
          keyScratch_ == c.lastKey))
        return false;
    if (f_.holdWait() >= 0) {
        *e = holdAndReload(r.id, conn_->used());
        return true;
    }
    *e = takeRow(r);
    return true;
}

// After this driver's own write of row `id` (keys: its new key images; none: removed; keyed:
// in the keys' indexes, which a deferred append is not yet), the walk's read-ahead is kept when
// it is what a new read would give: the row is patched or dropped among the rows to come, or
// lies outside them. Anything else reads them again, as every write did before.
void TpsDriver::keepReadAhead(std::uint64_t before, std::int64_t id,
                              const std::vector<std::optional<std::string>>* keys, bool keyed) {
    Cursor& c = cur_;
    if (c.stamp != before) return;
    // Nothing read ahead, nothing to lose: the next read still grows its batch.
    if (c.pos >= c.count || !c.haveLast) {
        c.stamp = stamp();
        return;
    }
    for (std::size_t j = c.pos; j < c.count; ++j) {
        Row& r = c.batch[j];
        if (r.id != id) continue;
        if (keys == nullptr) {
            std::rotate(c.batch.begin() + static_cast<std::ptrdiff_t>(j),
                        c.batch.begin() + static_cast<std::ptrdiff_t>(j) + 1,
                        c.batch.begin() + static_cast<std::ptrdiff_t>(c.count));
            --c.count;
        } else {
            if (c.key >= 0) {
                const auto& k = (*keys)[static_cast<std::size_t>(c.key)];
                if (!keyed || !k || *k != r.key) return;  // it moves in the walk's order
            }
            r.img.assign(reinterpret_cast<const char*>(f_.record()), f_.recordSize());
            r.memo = f_.memo();
        }
        c.stamp = stamp();
        return;
    }
    if (keys != nullptr && keyed && c.key >= 0) {
        const auto& k = (*keys)[static_cast<std::size_t>(c.key)];
        const Row& end = c.batch[c.count - 1];
        if (k && beyond(c.forward, false, *k, id, c.lastKey, c.lastId) &&
            !beyond(c.forward, false, *k, id, end.key, end.id))
            return;  // among the rows to come, which do not have it
    }
    c.stamp = stamp();
}

void TpsDriver::bindRecord(sqlite3_stmt* s, int first) {
    sqlite3_bind_blob(s, first, f_.record(), static_cast<int>(f_.recordSize()), SQLITE_STATIC);
    std::string& memo = f_.memo();
    if (decl_.memoSize() && memo.size() > decl_.memoSize()) memo.resize(decl_.memoSize());
    if (decl_.memoSize() && !memo.empty())
        bindBlob(s, first + 1, memo);
    else
        sqlite3_bind_null(s, first + 1);
}

Error TpsDriver::add(bool updateKeys) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (Error e = enter(true)) return e;
    // An append of a file sent FULLBUILD=OFF leaves its keys to the next build, as TOPSPEED's
    // does: until then the record is read in file order only. Every other write keeps them.
    const bool defer = !updateKeys && !f_.fullBuild();
    if (defer && !deferred_) {
        if (Error e = beginDeferred()) return e;
    }
    // The bound images must live until the step.
    auto keys = keyImages(f_.record());
    const StmtUse s = insert_.use();
    bindRecord(s, 1);
    if (!defer)
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (keys[k]) bindBlob(s, static_cast<int>(k + 3), *keys[k]);
    const std::uint64_t before = stamp();
    ++writes_;
    if (Error e = stepDone(s)) {
        appendedKeysWhole_ = false;
        return e;
    }
    sqlite3_reset(s);
    curId_ = sqlite3_last_insert_rowid(conn_->db());
    keepReadAhead(before, curId_, &keys, !defer);
    if (defer && appendedKeysWhole_) {
        appendedKeysWhole_ = appendedKeys_.size() < kKeptAppends;
        if (appendedKeysWhole_)
            appendedKeys_.push_back({curId_, std::move(keys)});
        else
            appendedKeys_ = {};
    }
    curImg_.assign(reinterpret_cast<const char*>(f_.record()), f_.recordSize());
    return {};
}

Error TpsDriver::put() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (curId_ == 0) return tpsError(err::kRecordNotAvailable);
    if (lock_.heldElsewhere(curId_)) return tpsError(err::kRecordHeld);
    if (Error e = enter(true)) return e;
    appendedKeysWhole_ = false;
    const auto keys = keyImages(f_.record());
    const StmtUse s = updateFor(keys).use();
    bindRecord(s, 1);
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (keys[k]) bindBlob(s, static_cast<int>(k + 3), *keys[k]);
    sqlite3_bind_int64(s, static_cast<int>(keys.size() + 3), curId_);
    const std::uint64_t before = stamp();
    ++writes_;
    if (Error e = stepDone(s)) return e;
    sqlite3_reset(s);
    if (sqlite3_changes(conn_->db()) == 0) return tpsError(err::kRecordNotAvailable);
    keepReadAhead(before, curId_, &keys, true);
    curImg_.assign(reinterpret_cast<const char*>(f_.record()), f_.recordSize());
    lock_.wrote(curId_, streaming_);
    return {};
}

// SQLite rewrites the index entry of every key column an UPDATE sets, changed or not: inside
// a transaction, where nobody else can write the row between the two statements, only the
// keys whose stored images differ are set. Outside one, and while appended records wait for
// their keys, every key is.
const Stmt& TpsDriver::updateFor(const std::vector<std::optional<std::string>>& keys) {
    if (deferred_ || sqlite3_get_autocommit(conn_->db()) || keys.size() > 64) return update_;
    std::uint64_t changed = 0;
    {
        const StmtUse s = keysById_.use();
        sqlite3_bind_int64(s, 1, curId_);
        if (sqlite3_step(s) != SQLITE_ROW) return update_;  // the put reports it
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int col = static_cast<int>(k + 1);
            const bool stored = sqlite3_column_type(s, col) != SQLITE_NULL;
            const bool same =
                stored == keys[k].has_value() &&
                (!stored ||
                 (static_cast<std::size_t>(sqlite3_column_bytes(s, col)) == keys[k]->size() &&
                  std::memcmp(sqlite3_column_blob(s, col), keys[k]->data(), keys[k]->size()) == 0));
            if (!same) changed |= std::uint64_t{1} << k;
        }
    }
    auto it = updates_.find(changed);
    if (it == updates_.end()) {
        std::string sql = "UPDATE " + tbl("rec") + " SET img=?1, memo=?2";
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (changed >> k & 1) sql += ", " + keyCol(k) + "=?" + std::to_string(k + 3);
        sql += " WHERE id=?" + std::to_string(keys.size() + 3);
        Error e;
        Stmt made(conn_->db(), sql, &e);
        if (e) return update_;
        it = updates_.emplace(changed, std::move(made)).first;
    }
    return it->second;
}

Error TpsDriver::remove() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (curId_ == 0) return tpsError(err::kRecordNotAvailable);
    if (lock_.heldElsewhere(curId_)) return tpsError(err::kRecordHeld);
    if (Error e = enter(true)) return e;
    appendedKeysWhole_ = false;
    const StmtUse s = delete_.use();
    sqlite3_bind_int64(s, 1, curId_);
    const std::uint64_t before = stamp();
    ++writes_;
    if (Error e = stepDone(s)) return e;
    sqlite3_reset(s);
    const bool gone = sqlite3_changes(conn_->db()) > 0;
    if (gone) keepReadAhead(before, curId_, nullptr, false);
    lock_.wrote(curId_, streaming_);
    curId_ = 0;
    return gone ? Error{} : tpsError(err::kRecordNotAvailable);
}

// A count is of committed records: what was streamed is committed first.
Error TpsDriver::records(std::int64_t* n) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    conn_->settleStream();
    const StmtUse s = count_.use();
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) *n = sqlite3_column_int64(s, 0);
    const Error e = rc == SQLITE_ROW ? Error{} : sqlToError(conn_->db(), rc);
    sqlite3_reset(s);
    return e;
}

// The records in the index's range of the prefix image: from it up to the first image beyond
// every one that starts with it (its last byte below 0xFF raised by one, the 0xFF after cut).
// Reads the index alone; what this connection wrote, streamed or not, counts as a walk would.
Error TpsDriver::countAll(int key, std::size_t parts, std::int64_t* n) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (key < 0 || key >= static_cast<int>(decl_.keys().size()))
        return tpsError(err::kUnsupported, "no such key");
    const KeyDecl& kd = decl_.keys()[static_cast<std::size_t>(key)];
    if (parts == 0 || parts > kd.parts.size()) return tpsError(err::kUnsupported, "no such part");
    const std::string low = encodeKeyPrefix(decl_, kd, f_.record(), parts);
    std::string high = low;
    while (!high.empty() && static_cast<unsigned char>(high.back()) == 0xFF) high.pop_back();
    if (!high.empty()) high.back() = static_cast<char>(static_cast<unsigned char>(high.back()) + 1);
    enter(false);
    const std::string kc = keyCol(static_cast<std::size_t>(key));
    Stmt& stmt = (high.empty() ? countFrom_ : countRange_)[static_cast<std::size_t>(key)];
    if (!stmt) {
        Error e;
        std::string sql = "SELECT count(*) FROM " + tbl("rec") + " WHERE " + kc + ">=?1";
        if (!high.empty()) sql += " AND " + kc + "<?2";
        stmt = Stmt(conn_->db(), sql, &e);
        if (e) return e;
    }
    const StmtUse s = stmt.use();
    bindBlob(s, 1, low);
    if (!high.empty()) bindBlob(s, 2, high);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return sqlToError(conn_->db(), rc);
    *n = sqlite3_column_int64(s, 0);
    return {};
}

Error TpsDriver::empty() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (Error e = enter(true)) return e;
    appendedKeysWhole_ = false;
    ++writes_;
    lock_.releaseHold();
    curId_ = 0;
    return conn_->exec(("DELETE FROM " + tbl("rec")).c_str());
}

Error TpsDriver::pack() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (conn_->inTransaction()) return tpsError(err::kLogoutActive);
    SqlConn::endReads();
    conn_->settleStream();
    return conn_->exec(("VACUUM " + alias_).c_str());
}

Error TpsDriver::build(int key) {
    if (key < -1 || key >= static_cast<int>(decl_.keys().size()))
        return tpsError(err::kUnsupported, "no such key");
    SqlConn::endReads();
    conn_->settleStream();  // the keys are built over committed records
    // After appends the key columns are right and only the indexes are missing: each is made
    // once, sorted over all the records, instead of being kept row by row.
    if (deferred_) return buildDeferred();
    return rebuildKeys(key);
}

// The first deferred append: where the appended records begin, and "keys" saying that a build
// is due, so that a file left so by a crash opens as one whose keys need a build (46).
Error TpsDriver::beginDeferred() {
    ++writes_;
    Error e;
    {
        Stmt at(conn_->db(), "SELECT ifnull(max(id), 0), count(*) FROM " + tbl("rec"), &e);
        if (e) return e;
        const int rc = sqlite3_step(at.get());
        if (rc != SQLITE_ROW) return sqlToError(conn_->db(), rc);
        deferFrom_ = sqlite3_column_int64(at.get(), 0);
        deferKept_ = sqlite3_column_int64(at.get(), 1);
    }
    if ((e = conn_->exec(
             ("UPDATE " + tbl("meta") + " SET value='building' WHERE name='keys'").c_str())))
        return e;
    deferred_ = true;
    appendedKeys_.clear();
    appendedKeysWhole_ = true;
    appendedRollbacks_ = conn_->rollbacks();
    return {};
}

// Gives the appended records their key columns, all or none. When they are at least as many
// as the records before them, the indexes are dropped and each made once, sorted over all the
// records; otherwise the records join the indexes in the order of the key their appends
// scattered most, so that each index page is visited once. A unique key that the appends
// broke fails the build (40) and leaves the file as it was, its keys still due.
Error TpsDriver::buildDeferred() {
    ++writes_;
    Error e = conn_->exec("SAVEPOINT qvdefer");
    if (e) return e;
    auto fail = [&](Error err) {
        conn_->exec("ROLLBACK TO qvdefer");
        conn_->exec("RELEASE qvdefer");
        return err;
    };
    const std::size_t nk = decl_.keys().size();
    std::int64_t appended = 0, lastId = 0;
    {
        Stmt count(conn_->db(),
                   "SELECT count(*), ifnull(max(id), 0) FROM " + tbl("rec") + " WHERE id > ?1", &e);
        if (e) return fail(e);
        sqlite3_bind_int64(count.get(), 1, deferFrom_);
        const int rc = sqlite3_step(count.get());
        if (rc != SQLITE_ROW) return fail(sqlToError(conn_->db(), rc));
        appended = sqlite3_column_int64(count.get(), 0);
        lastId = sqlite3_column_int64(count.get(), 1);
    }
    // The images computed at the appends, when they are still those of the appended rows:
    // as many, ending at the last id, and nothing changed or rolled back meanwhile.
    std::vector<Appended> known;
    if (appendedKeysWhole_ && conn_->rollbacks() == appendedRollbacks_ &&
        static_cast<std::int64_t>(appendedKeys_.size()) == appended &&
        (appended == 0 || appendedKeys_.back().id == lastId))
        known.swap(appendedKeys_);
    appendedKeys_.clear();
    appendedKeysWhole_ = false;
    const bool bulk = appended >= deferKept_;
    if (bulk)
        for (std::size_t k = 0; k < nk; ++k)
            if ((e = conn_->exec(
                     ("DROP INDEX IF EXISTS " + alias_ + ".ix" + std::to_string(k)).c_str())))
                return fail(e);
    Stmt read(conn_->db(),
              "SELECT id, img FROM " + tbl("rec") + " WHERE id > ?1 ORDER BY id LIMIT ?2", &e);
    std::string upd = "UPDATE " + tbl("rec") + " SET ";
    for (std::size_t k = 0; k < nk; ++k)
        upd += (k ? ", " : "") + keyCol(k) + "=?" + std::to_string(k + 1);
    Stmt write(conn_->db(), upd + " WHERE id=?" + std::to_string(nk + 1), &e);
    if (e) return fail(e);
    // Bulk: in slices, any order; otherwise all at once, in the order of one key. Images
    // known from the appends are all at once too.
    const bool once = !bulk || appended == 0 || !known.empty();
    const std::int64_t slice = once ? appended + 1 : 8192;
    std::vector<Appended> rows;
    for (std::int64_t from = deferFrom_;;) {
        rows.clear();
        int rc = SQLITE_DONE;
        if (!known.empty()) {
            rows.swap(known);
        } else {
            const StmtUse r = read.use();
            sqlite3_bind_int64(r, 1, from);
            sqlite3_bind_int64(r, 2, slice);
            while ((rc = sqlite3_step(r)) == SQLITE_ROW) {
                const std::string img = blobOf(r, 1);
                if (img.size() != decl_.recordSize())
                    return fail(tpsError(err::kInvalidDataFile, "record of the wrong length"));
                rows.push_back({sqlite3_column_int64(r, 0),
                                keyImages(reinterpret_cast<const std::uint8_t*>(img.data()))});
            }
            sqlite3_reset(r);
            if (rc != SQLITE_DONE) return fail(sqlToError(conn_->db(), rc));
        }
        if (rows.empty()) break;
        from = rows.back().id;
        if (!bulk && nk > 0) {
            std::size_t worst = 0, worstFalls = 0;
            for (std::size_t k = 0; k < nk; ++k) {
                std::size_t falls = 0;
                for (std::size_t i = 1; i < rows.size(); ++i)
                    if (rows[i].keys[k] < rows[i - 1].keys[k]) ++falls;
                if (falls > worstFalls) worst = k, worstFalls = falls;
            }
            std::stable_sort(rows.begin(), rows.end(),
                             [worst](const Appended& a, const Appended& b) {
                                 return a.keys[worst] < b.keys[worst];
                             });
        }
        for (const Appended& a : rows) {
            const StmtUse w = write.use();
            for (std::size_t k = 0; k < nk; ++k)
                if (a.keys[k]) bindBlob(w, static_cast<int>(k + 1), *a.keys[k]);
            sqlite3_bind_int64(w, static_cast<int>(nk + 1), a.id);
            if ((rc = sqlite3_step(w)) != SQLITE_DONE) return fail(sqlToError(conn_->db(), rc));
        }
        if (once) break;
    }
    if (bulk)
        for (std::size_t k = 0; k < nk; ++k)
            if ((e = conn_->exec(indexSql(k, true).c_str()))) return fail(e);
    if ((e = conn_->exec(("UPDATE " + tbl("meta") + " SET value='ok' WHERE name='keys'").c_str())))
        return fail(e);
    if ((e = conn_->exec("RELEASE qvdefer"))) return fail(e);
    deferred_ = false;
    return bulk ? prepare() : Error{};
}

// Recomputes the key columns and re-creates their indexes, inside a savepoint: an interrupted
// or failed build leaves the file as it was (and "keys" not "ok" only while it runs).
Error TpsDriver::rebuildKeys(int only) {
    ++writes_;
    Error e = conn_->exec("SAVEPOINT qvbuild");
    if (e) return e;
    auto fail = [&](Error err) {
        conn_->exec("ROLLBACK TO qvbuild");
        conn_->exec("RELEASE qvbuild");
        return err;
    };
    if ((e = conn_->exec(
             ("UPDATE " + tbl("meta") + " SET value='building' WHERE name='keys'").c_str())))
        return fail(e);
    std::set<std::string> have;
    {
        Stmt cols(conn_->db(), "PRAGMA " + alias_ + ".table_info(rec)", &e);
        if (e) return fail(e);
        while (sqlite3_step(cols.get()) == SQLITE_ROW)
            have.insert(reinterpret_cast<const char*>(sqlite3_column_text(cols.get(), 1)));
    }
    const std::size_t nk = decl_.keys().size();
    for (std::size_t k = 0; k < nk; ++k) {
        if (only >= 0 && static_cast<int>(k) != only) continue;
        if ((e = conn_->exec(
                 ("DROP INDEX IF EXISTS " + alias_ + ".ix" + std::to_string(k)).c_str())))
            return fail(e);
        if (!have.count(keyCol(k)) &&
            (e = conn_->exec(
                 ("ALTER TABLE " + tbl("rec") + " ADD COLUMN " + keyCol(k) + " BLOB").c_str())))
            return fail(e);
    }
    {
        Stmt read(conn_->db(), "SELECT id, img FROM " + tbl("rec"), &e);
        std::string upd = "UPDATE " + tbl("rec") + " SET ";
        for (std::size_t k = 0; k < nk; ++k)
            upd += (k ? ", " : "") + keyCol(k) + "=?" + std::to_string(k + 1);
        Stmt write(conn_->db(), upd + " WHERE id=?" + std::to_string(nk + 1), &e);
        if (e) return fail(e);
        int rc;
        while ((rc = sqlite3_step(read.get())) == SQLITE_ROW) {
            const std::string img = blobOf(read.get(), 1);
            if (img.size() != decl_.recordSize())
                return fail(tpsError(err::kInvalidDataFile, "record of the wrong length"));
            const auto keys = keyImages(reinterpret_cast<const std::uint8_t*>(img.data()));
            const StmtUse w = write.use();
            for (std::size_t k = 0; k < nk; ++k)
                if (keys[k])
                    sqlite3_bind_blob(w, static_cast<int>(k + 1), keys[k]->data(),
                                      static_cast<int>(keys[k]->size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(w, static_cast<int>(nk + 1), sqlite3_column_int64(read.get(), 0));
            if ((rc = sqlite3_step(w)) != SQLITE_DONE) return fail(sqlToError(conn_->db(), rc));
        }
        if (rc != SQLITE_DONE) return fail(sqlToError(conn_->db(), rc));
    }
    for (std::size_t k = 0; k < nk; ++k) {
        if (only >= 0 && static_cast<int>(k) != only) continue;
        if ((e = conn_->exec(indexSql(k, true).c_str()))) return fail(e);
    }
    if ((e = conn_->exec(("UPDATE " + tbl("meta") + " SET value='ok' WHERE name='keys'").c_str())))
        return fail(e);
    if ((e = conn_->exec("RELEASE qvbuild"))) return fail(e);
    // Statements prepared against a dropped column or index must be prepared again.
    if ((e = prepare())) return e;
    keysBad_ = false;
    deferred_ = false;
    return {};
}

}  // namespace

std::unique_ptr<FileDriver> makeTopSpeedDriver(DataFile& file) {
    if (postingStoreUsed() && IsPostingShape(file.decl())) return makePostingDriver(file);
    return std::make_unique<TpsDriver>(file);
}

}  // namespace qv
