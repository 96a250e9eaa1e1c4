// The posting store of the TOPSPEED driver: a word index file (two ULONG fields, message and
// word, a unique key over both and a key by word) kept as posting lists instead of one row and
// two index entries per pair, which cost 15-30 times a real full-text index.
//
// Layout (one SQLite file, attached to the folder's connection like every TOPSPEED file):
//   runs(seq, msg, words)   the records in file (append) order: each row a run of records of
//                           one message, its words as varints of word + 1, 0 for a record
//                           removed since (so that positions in the run never move); by msg
//                           it answers the unique key.
//   post(word, seg, n, ids) per word and segment the ascending message numbers as delta
//                           varints; one segment per build (a flush of the indexer), a word's
//                           newest segments merged into one once it has more than kMaxSegments.
//   dead(word, msg, seg)    a record removed alone: segments up to seg no longer hold it
//   killed(word, seq)       a word removed whole: runs up to seq no longer hold it
//   gone(msg, seg)          a message removed whole: segments up to seg no longer hold it
//   meta(name, value)       label, layout (the declaration's signature), store, count, seg
//   pos(word, seg, at)      beside a segment of post: for each of its messages in order the
//                           word's positions in that message's texts (a count, then deltas),
//                           read only by a phrase; a count of 0, or no row, where none were
//                           given (a file written before positions were kept lacks the table)
//
// Appends wait in memory until the next build, flush (without FULLBUILD=OFF) or read by a key,
// and are then written in one go: a build is the close of a segment, so a crash during an
// indexer's flush leaves the file as it was before that flush. Reads in file order see them
// at the end of the file. A file in the record store's layout opens with 46, and build turns
// it into this one.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/keycodec.h"
#include "runtime/tps_file.h"

namespace qv {

namespace {

constexpr const char* kStore = "postings 1";
constexpr std::size_t kMaxSegments = 8;
constexpr std::size_t kRunLimit = 4096;  // records in one run row
constexpr std::int64_t kPendingSeq = std::numeric_limits<std::int64_t>::max();

struct Pair {
    std::uint32_t msg = 0, word = 0;
    bool operator==(const Pair&) const = default;
};

std::uint64_t packed(Pair p) {
    return (static_cast<std::uint64_t>(p.msg) << 32) | p.word;
}

void putVarint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

bool getVarint(const char*& p, const char* end, std::uint64_t& v) {
    v = 0;
    for (int shift = 0; p < end && shift < 64; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

// A run's words, 0 for a removed record; false for a damaged blob.
bool decodeRun(const void* blob, int bytes, std::vector<std::uint64_t>& out) {
    out.clear();
    const char* p = static_cast<const char*>(blob);
    const char* end = p + bytes;
    while (p < end) {
        std::uint64_t v;
        if (!getVarint(p, end, v) || v > 0x100000000ull) return false;
        out.push_back(v);
    }
    return true;
}

std::string encodeRun(const std::vector<std::uint64_t>& words) {
    std::string s;
    for (const std::uint64_t v : words) putVarint(s, v);
    return s;
}

// A segment's ascending message numbers, appended to `out`; false for a damaged blob.
bool decodeSegment(const void* blob, int bytes, std::vector<std::uint32_t>& out) {
    const char* p = static_cast<const char*>(blob);
    const char* end = p + bytes;
    std::uint64_t at = 0;
    bool first = true;
    while (p < end) {
        std::uint64_t d;
        if (!getVarint(p, end, d) || (!first && d == 0)) return false;
        at += d;
        if (at > 0xFFFFFFFFull) return false;
        out.push_back(static_cast<std::uint32_t>(at));
        first = false;
    }
    return true;
}

// One record's positions, ascending: their count, then the first and the gaps.
void encodePositions(std::string& out, const std::uint32_t* at, std::size_t n) {
    putVarint(out, n);
    std::uint32_t last = 0;
    for (std::size_t k = 0; k < n; ++k) {
        putVarint(out, at[k] - last);
        last = at[k];
    }
}

// The positions of a segment's `m` records, appended: the record appended as k-th has those at
// at[start[k]] up to at[start[k + 1]] (start holds the end of what was there already).
bool decodePositions(const void* blob, int bytes, std::size_t m, std::vector<std::uint32_t>& start,
                     std::vector<std::uint32_t>& at) {
    const char* p = static_cast<const char*>(blob);
    const char* end = p + bytes;
    for (std::size_t i = 0; i < m; ++i) {
        std::uint64_t n;
        if (!getVarint(p, end, n) || n > static_cast<std::uint64_t>(end - p)) return false;
        std::uint64_t v = 0;
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint64_t d;
            if (!getVarint(p, end, d)) return false;
            v += d;
            if (v > 0xFFFFFFFFull) return false;
            at.push_back(static_cast<std::uint32_t>(v));
        }
        start.push_back(static_cast<std::uint32_t>(at.size()));
    }
    return p == end;
}

std::string encodeSegment(const std::vector<std::uint32_t>& msgs) {
    std::string s;
    std::uint32_t last = 0;
    for (const std::uint32_t m : msgs) {
        putVarint(s, m - last);
        last = m;
    }
    return s;
}

std::string bigEndian(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return s;
}

std::uint32_t fromBigEndian(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The unique key's values of `pairs`, sorted ((0,0) is no part of the key).
std::vector<std::uint64_t> sortedKeys(const std::vector<Pair>& pairs) {
    std::vector<std::uint64_t> keys;
    keys.reserve(pairs.size());
    for (const Pair& p : pairs)
        if (!(p.msg == 0 && p.word == 0)) keys.push_back(packed(p));
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool hasDuplicate(const std::vector<Pair>& pairs) {
    const std::vector<std::uint64_t> keys = sortedKeys(pairs);
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// Positions aligned with a list of pairs: pair i's are at[start[i]] up to at[start[i + 1]].
struct PairPositions {
    std::vector<std::uint32_t> start{0};
    std::vector<std::uint32_t> at;
    void add(const std::uint32_t* from, std::size_t n) {
        at.insert(at.end(), from, from + n);
        start.push_back(static_cast<std::uint32_t>(at.size()));
    }
};

enum class Start { None, Unpositioned, From, At };

// A walk of one order: -1 the file's (runs, then what waits to be written), 0 by message and
// word, 1 by word and message. It loads one group at a time (a run; a message's words; a
// word's messages) and remembers the last record it returned.
struct Walk {
    int key = -1;
    Start start = Start::None;
    bool haveLast = false;
    Pair last;               // keys 0 and 1
    std::int64_t lastSeq = 0;  // key -1: the run and the place in it
    std::size_t lastIdx = 0;
    bool inclusive = false;  // Start::From/At: the start itself may be returned
    Pair from;
    bool fromWordOnly = false;  // key 1 from a buffer: any message of the word
    // the loaded group
    bool loaded = false;
    std::int64_t group = 0;  // the message, the word, or the run's seq
    std::uint32_t runMsg = 0;
    std::vector<std::uint64_t> items;  // ascending values, or a run's words
    std::uint64_t stamp = 0;
};

class PostingDriver : public TpsFile {
public:
    explicit PostingDriver(DataFile& f)
        : TpsFile(f), msgAt_(f.decl().fields()[0].offset), wordAt_(f.decl().fields()[1].offset) {}
    ~PostingDriver() override { close(); }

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
    Error removeAll(int key, std::size_t parts, std::int64_t* removed) override;
    void setPositions(const std::uint32_t* at, std::size_t n) override {
        staged_.assign(at, at + n);
    }
    Error list(int key, bool positions, KeyList* out) override;
    Error records(std::int64_t* n) override;
    Error empty() override;
    Error build(int key) override;
    Error pack() override;
    Error flush() override;
    std::string position(int key) override;
    Error reset(int key, const std::string& position) override;
    std::int64_t pointer() const override { return idOf(cur_); }

private:
    static std::int64_t idOf(Pair p) {
        return static_cast<std::int64_t>(packed(p) & 0x7FFFFFFFFFFFFFFFull);
    }
    Pair bufferPair() const;
    void toBuffer(Pair p);
    Error buildEmpty(const std::string& path);
    Error checkLayout();
    Error prepare();
    void dropStatements();
    Error sync();
    Error loadState();
    std::uint64_t stamp() const { return writes_ + (conn_ ? conn_->rollbacks() << 32 : 0); }
    Error exec(const std::string& sql) { return conn_->exec(sql.c_str()); }
    Error writeMeta(const char* name, std::int64_t value);

    // Reads.
    Error runsOf(std::uint32_t msg, std::vector<std::pair<std::int64_t, std::vector<std::uint64_t>>>& out);
    Error wordsOf(std::uint32_t msg, std::vector<std::uint64_t>& out);
    Error messagesOf(std::uint32_t word, std::vector<std::uint64_t>& out);
    Error messagesOf(std::uint32_t word, std::vector<std::uint32_t>& out);
    // From segment `minSeg` on (with positions only: a merge's).
    Error listOf(std::uint32_t word, bool positions, KeyList& out, std::int64_t minSeg = 0);
    Error mergedIds(std::uint32_t word, std::int64_t minSeg, std::vector<std::uint32_t>& ids);
    Error probeWord(std::uint32_t word);
    Error loadGroup(Walk& w, std::int64_t group, bool& found);
    Error nextGroup(Walk& w, bool forward, std::int64_t after, bool& found);
    Error step(bool forward);
    Error stepFileOrder(Walk& w, bool forward, Pair& out);
    Error stepByKey(Walk& w, bool forward, Pair& out);
    std::size_t groupSize(const Walk& w) const;
    Error exists(Pair p, bool withPending, bool& found);
    // Before a read by key: what waits is written, unless FULLBUILD=OFF appends wait for their
    // build (until then the keys do not hold them, as in the record store).
    Error settleForRead() { return pendingChecked_ ? settle() : Error{}; }
    Error findEntry(Pair p, std::int64_t& seq, std::size_t& idx);
    Error takeHeld(Pair p, bool used);
    bool alive(std::int64_t seq, std::uint64_t v) const {
        if (v == 0) return false;
        const auto it = killed_.find(static_cast<std::uint32_t>(v - 1));
        return it == killed_.end() || it->second < seq;
    }

    // Writes.
    Error settle();
    Error writePending(std::vector<Pair>& pairs, const PairPositions* positions);
    Error ensurePositions();
    Error checkPositionsTable();
    Error writePositions(std::uint32_t word, std::int64_t seg, const std::string& blob);
    void clearPending();
    Error mergeWord(std::uint32_t word, std::int64_t seg);
    Error writeSegment(std::uint32_t word, std::int64_t seg,
                       const std::vector<std::uint32_t>& msgs);
    Error writeLists(const std::vector<Pair>& pairs, std::int64_t seg,
                     const PairPositions* positions);
    Error removeEntry(Pair p, std::int64_t seq, std::size_t idx);
    void forgetGroupHolding(Pair p, std::int64_t seq);
    Error rebuild();
    Error convertOldLayout();
    Error savepoint(const char* name, const std::function<Error()>& body);

    const std::size_t msgAt_, wordAt_;
    Walk walk_;
    Pair cur_;
    bool haveCur_ = false;
    std::int64_t curSeq_ = 0;  // where a walk in file order found it (0: not known)
    std::size_t curIdx_ = 0;
    std::uint64_t writes_ = 0;
    bool keysBad_ = false;
    bool oldLayout_ = false;
    // What waits to be written, in append order (a removed one zeroed with its flag).
    std::vector<Pair> pending_;
    std::vector<bool> pendingGone_;
    std::size_t pendingAlive_ = 0;
    bool pendingChecked_ = true;  // every pending pair was checked for a duplicate when added
    std::unordered_set<std::uint64_t> pendingSet_;
    PairPositions pendingAt_;            // the positions of each pending pair
    std::vector<std::uint32_t> staged_;  // setPositions(): for the next add
    bool hasPos_ = false;                // the file has the pos table
    // State read from meta, killed and gone, read again when another connection commits.
    std::int64_t count_ = 0, seg_ = 0;
    std::unordered_map<std::uint32_t, std::int64_t> killed_;
    std::unordered_map<std::uint32_t, std::int64_t> gone_;
    std::int64_t version_ = -1;
    // Each word's segments as counted when last needed, and written since: it only decides
    // when a merge is due, so that a flush need not count them word by word.
    std::unordered_map<std::uint32_t, std::int64_t> segments_;
    std::uint64_t rollbacksSeen_ = 0;
    std::uint64_t syncedRead_ = 0;
    // The messages of the word last probed by the unique key (an AND probes one word hit by hit)
    // or walked by the word key.
    struct Probe {
        std::uint32_t word = 0;
        std::uint64_t stamp = ~0ull;
        std::vector<std::uint64_t> msgs;
    } probe_;
    Stmt dataVersion_, runBySeq_, runsByMsg_, runAfter_, runBefore_, msgAfter_, msgBefore_,
        wordAfter_, wordBefore_, segsOf_, deadOf_, insRun_, updRun_, delRun_, insSeg_, delSegs_,
        insDead_, segCount_, segSizes_, delDead_, meta_, segsPosOf_, insPos_, delPosSegs_;
};

Pair PostingDriver::bufferPair() const {
    Pair p;
    std::memcpy(&p.msg, f_.record() + msgAt_, 4);
    std::memcpy(&p.word, f_.record() + wordAt_, 4);
    return p;
}

void PostingDriver::toBuffer(Pair p) {
    std::memcpy(f_.record() + msgAt_, &p.msg, 4);
    std::memcpy(f_.record() + wordAt_, &p.word, 4);
    cur_ = p;
    haveCur_ = true;
}

std::string positionsSql(const std::string& prefix) {
    return "CREATE TABLE IF NOT EXISTS " + prefix +
           "pos(word INTEGER NOT NULL, seg INTEGER NOT NULL, at BLOB NOT NULL, PRIMARY KEY(word, "
           "seg)) WITHOUT ROWID; ";
}

// The tables of the store, in the schema `prefix` names ("" or "alias.").
std::string schemaSql(const std::string& prefix, bool withMeta) {
    std::string sql = withMeta ? "CREATE TABLE " + prefix + "meta(name TEXT PRIMARY KEY, value TEXT); " : "";
    return sql + "CREATE TABLE " + prefix +
           "runs(seq INTEGER PRIMARY KEY AUTOINCREMENT, msg INTEGER NOT NULL, words BLOB NOT "
           "NULL); CREATE INDEX " + prefix + "runs_msg ON runs(msg); CREATE TABLE " + prefix +
           "post(word INTEGER NOT NULL, seg INTEGER NOT NULL, n INTEGER NOT NULL, ids BLOB NOT "
           "NULL, PRIMARY KEY(word, seg)) WITHOUT ROWID; CREATE TABLE " + prefix +
           "dead(word INTEGER NOT NULL, msg INTEGER NOT NULL, seg INTEGER NOT NULL, PRIMARY "
           "KEY(word, msg)) WITHOUT ROWID; CREATE TABLE " +
           prefix + "killed(word INTEGER PRIMARY KEY, seq INTEGER NOT NULL); CREATE TABLE " +
           prefix + "gone(msg INTEGER PRIMARY KEY, seg INTEGER NOT NULL); " + positionsSql(prefix);
}

Error PostingDriver::buildEmpty(const std::string& path) {
    sqlite3* db = nullptr;
    Error e = SqlConn::openAlone(path, decl_.isEncrypted() ? f_.owner() : std::string(), &db);
    if (e) return e;
    const std::string sql = "BEGIN; " + schemaSql("", true);
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        Stmt meta(db,
                  "INSERT INTO meta VALUES('label',?1),('layout',?2),('store',?3),('count','0'),"
                  "('seg','0')",
                  &e);
        if (!e) {
            sqlite3_bind_text(meta.get(), 1, decl_.label().c_str(), -1, SQLITE_TRANSIENT);
            const std::string sig = decl_.signature();
            sqlite3_bind_text(meta.get(), 2, sig.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(meta.get(), 3, kStore, -1, SQLITE_STATIC);
            rc = sqlite3_step(meta.get());
            if (rc == SQLITE_DONE) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    if (!e && rc != SQLITE_OK && rc != SQLITE_DONE) e = sqlToError(db, rc);
    sqlite3_close_v2(db);
    return e;
}

Error PostingDriver::create(bool replace) {
    return createFile(replace, [this](const std::string& temp) { return buildEmpty(temp); });
}

// The file holds what create makes, or the record store's layout of the same declaration
// (oldLayout_, 46 until build converts it); anything else is damage or a foreign file.
Error PostingDriver::checkLayout() {
    Error e;
    Stmt meta(conn_->db(), "SELECT name, value FROM " + tbl("meta"), &e);
    if (e) {
        if (e.code == err::kFileLocked) return e;
        return tpsError(err::kInvalidDataFile, "not a data file of this system, or damaged");
    }
    std::map<std::string, std::string> values;
    int rc;
    while ((rc = sqlite3_step(meta.get())) == SQLITE_ROW) {
        const unsigned char* n = sqlite3_column_text(meta.get(), 0);
        const unsigned char* v = sqlite3_column_text(meta.get(), 1);
        if (n) values[reinterpret_cast<const char*>(n)] = v ? reinterpret_cast<const char*>(v) : "";
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    if (!values.count("layout")) return tpsError(err::kInvalidDataFile, "its metadata is incomplete");
    std::set<std::string> tables;
    Stmt objects(conn_->db(), "SELECT type, name, tbl_name FROM " + tbl("sqlite_master"), &e);
    if (e) return e;
    static const std::set<std::string> kOwn = {"meta", "runs", "post", "dead", "killed", "gone"};
    static const std::set<std::string> kOwnWithPositions = {"meta",   "runs", "post", "dead",
                                                            "killed", "gone", "pos"};
    static const std::set<std::string> kOld = {"meta", "rec"};
    while ((rc = sqlite3_step(objects.get())) == SQLITE_ROW) {
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(objects.get(), 0));
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(objects.get(), 1));
        if (type == "table") tables.insert(name);
        else if (type != "index")
            return tpsError(err::kInvalidDataFile, "it holds the " + type + " " + name +
                                                       " that is not its own");
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    auto foreign = [&](const std::set<std::string>& own) {
        for (const std::string& t : tables)
            if (!own.count(t) && t != "sqlite_sequence" && t.rfind("sqlite_stat", 0) != 0)
                return true;
        return false;
    };
    oldLayout_ = false;
    hasPos_ = tables.count("pos") > 0;
    if (values["store"] == kStore) {
        if (foreign(kOwnWithPositions) || tables.size() < kOwn.size() + (hasPos_ ? 1 : 0))
            return tpsError(err::kInvalidDataFile, "its tables are not its own");
    } else if (tables.count("rec") && !foreign(kOld)) {
        oldLayout_ = true;
    } else {
        return tpsError(err::kInvalidDataFile, "its tables are not its own");
    }
    if (values["layout"] != decl_.signature()) return tpsError(err::kRecordDeclaration);
    if (oldLayout_) return tpsError(err::kKeysInvalid, "the index is stored in an older layout");
    return {};
}

void PostingDriver::dropStatements() {
    for (Stmt* s : {&dataVersion_, &runBySeq_, &runsByMsg_, &runAfter_, &runBefore_, &msgAfter_,
                    &msgBefore_, &wordAfter_, &wordBefore_, &segsOf_, &deadOf_, &insRun_,
                    &updRun_, &delRun_, &insSeg_, &delSegs_, &insDead_, &segCount_, &segSizes_,
                    &delDead_, &meta_, &segsPosOf_, &insPos_, &delPosSegs_})
        *s = Stmt();
}

Error PostingDriver::prepare() {
    dropStatements();
    Error e;
    sqlite3* db = conn_->db();
    const std::string runs = tbl("runs"), post = tbl("post");
    dataVersion_ = Stmt(db, "PRAGMA " + alias_ + ".data_version", &e);
    runBySeq_ = Stmt(db, "SELECT msg, words FROM " + runs + " WHERE seq=?1", &e);
    runsByMsg_ = Stmt(db, "SELECT seq, words FROM " + runs + " WHERE msg=?1 ORDER BY seq", &e);
    runAfter_ = Stmt(db, "SELECT seq, msg, words FROM " + runs + " WHERE seq>?1 ORDER BY seq LIMIT 1", &e);
    runBefore_ =
        Stmt(db, "SELECT seq, msg, words FROM " + runs + " WHERE seq<?1 ORDER BY seq DESC LIMIT 1", &e);
    msgAfter_ = Stmt(db, "SELECT msg FROM " + runs + " WHERE msg>?1 ORDER BY msg LIMIT 1", &e);
    msgBefore_ = Stmt(db, "SELECT msg FROM " + runs + " WHERE msg<?1 ORDER BY msg DESC LIMIT 1", &e);
    wordAfter_ = Stmt(db, "SELECT word FROM " + post + " WHERE word>?1 ORDER BY word LIMIT 1", &e);
    wordBefore_ =
        Stmt(db, "SELECT word FROM " + post + " WHERE word<?1 ORDER BY word DESC LIMIT 1", &e);
    segsOf_ = Stmt(db, "SELECT seg, ids FROM " + post + " WHERE word=?1", &e);
    deadOf_ = Stmt(db, "SELECT msg, seg FROM " + tbl("dead") + " WHERE word=?1", &e);
    insRun_ = Stmt(db, "INSERT INTO " + runs + "(msg, words) VALUES(?1, ?2)", &e);
    updRun_ = Stmt(db, "UPDATE " + runs + " SET words=?2 WHERE seq=?1", &e);
    delRun_ = Stmt(db, "DELETE FROM " + runs + " WHERE seq=?1", &e);
    insSeg_ = Stmt(db, "INSERT OR REPLACE INTO " + post + " VALUES(?1, ?2, ?3, ?4)", &e);
    delSegs_ = Stmt(db, "DELETE FROM " + post + " WHERE word=?1 AND seg>=?2", &e);
    insDead_ = Stmt(db, "INSERT OR REPLACE INTO " + tbl("dead") + " VALUES(?1, ?2, ?3)", &e);
    segCount_ = Stmt(db, "SELECT count(*) FROM " + post + " WHERE word=?1", &e);
    segSizes_ = Stmt(db, "SELECT seg, n FROM " + post + " WHERE word=?1 ORDER BY seg", &e);
    delDead_ = Stmt(db, "DELETE FROM " + tbl("dead") + " WHERE word=?1", &e);
    meta_ = Stmt(db, "UPDATE " + tbl("meta") + " SET value=?2 WHERE name=?1", &e);
    if (hasPos_) {
        const std::string pos = tbl("pos");
        segsPosOf_ = Stmt(db,
                          "SELECT p.seg, p.ids, q.at FROM " + post + " p LEFT JOIN " + pos +
                              " q ON q.word=p.word AND q.seg=p.seg WHERE p.word=?1",
                          &e);
        insPos_ = Stmt(db, "INSERT OR REPLACE INTO " + pos + " VALUES(?1, ?2, ?3)", &e);
        delPosSegs_ = Stmt(db, "DELETE FROM " + pos + " WHERE word=?1 AND seg>=?2", &e);
    }
    return e;
}

// Whether the table of positions is there: another instance may have made it, a rollback
// may have taken it away again.
Error PostingDriver::checkPositionsTable() {
    Error e;
    bool there = false;
    {
        Stmt s(conn_->db(), "SELECT 1 FROM " + tbl("sqlite_master") + " WHERE name='pos'", &e);
        if (e) return e;
        there = sqlite3_step(s.get()) == SQLITE_ROW;
    }
    if (there == hasPos_) return {};
    hasPos_ = there;
    return prepare();
}

// The table of positions, made at the first write that has any (a file of an earlier build
// lacks it).
Error PostingDriver::ensurePositions() {
    if (hasPos_) return {};
    if (Error e = exec(positionsSql(alias_ + "."))) return e;
    hasPos_ = true;
    return prepare();
}

Error PostingDriver::writePositions(std::uint32_t word, std::int64_t seg, const std::string& blob) {
    const StmtUse s = insPos_.use();
    sqlite3_bind_int64(s, 1, word);
    sqlite3_bind_int64(s, 2, seg);
    sqlite3_bind_blob(s, 3, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    return stepDone(s);
}

void PostingDriver::clearPending() {
    pending_.clear(), pendingGone_.clear(), pendingSet_.clear();
    pendingAt_ = PairPositions{};
    pendingAlive_ = 0;
    pendingChecked_ = true;
}

Error PostingDriver::loadState() {
    Error e;
    segments_.clear();
    killed_.clear();
    gone_.clear();
    if ((e = checkPositionsTable())) return e;
    {
        Stmt s(conn_->db(), "SELECT name, value FROM " + tbl("meta") + " WHERE name IN ('count','seg')", &e);
        if (e) return e;
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            (name == "count" ? count_ : seg_) = sqlite3_column_int64(s.get(), 1);
        }
    }
    {
        Stmt s(conn_->db(), "SELECT word, seq FROM " + tbl("killed"), &e);
        if (e) return e;
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            killed_[static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 0))] =
                sqlite3_column_int64(s.get(), 1);
    }
    Stmt s(conn_->db(), "SELECT msg, seg FROM " + tbl("gone"), &e);
    if (e) return e;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        gone_[static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 0))] =
            sqlite3_column_int64(s.get(), 1);
    return rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
}

// Another instance's commit is seen before anything is read: the state is read again and the
// walk's group too.
Error PostingDriver::sync() {
    // Within one read batch's transaction no other connection can commit, nor while the file
    // is held exclusively; only a rollback of this connection's own changes the file then.
    if (conn_->reading() && syncedRead_ == conn_->readSerial() && version_ >= 0) return {};
    if (lock_.alone() && version_ >= 0 && conn_->rollbacks() == rollbacksSeen_) return {};
    syncedRead_ = conn_->reading() ? conn_->readSerial() : 0;
    std::int64_t version = -1;
    {
        const StmtUse s = dataVersion_.use();
        if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int64(s, 0);
    }
    const std::uint64_t rollbacks = conn_->rollbacks();
    if (version == version_ && rollbacks == rollbacksSeen_) return {};
    version_ = version;
    rollbacksSeen_ = rollbacks;
    ++writes_;
    return loadState();
}

Error PostingDriver::writeMeta(const char* name, std::int64_t value) {
    const StmtUse s = meta_.use();
    sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, value);
    return stepDone(s);
}

Error PostingDriver::open(Access mode) {
    const std::string path = f_.name();
    if (Error e = checkPathForOpen(path)) return e;
    if (Error e = lock_.open(path, mode)) return e;
    if (Error e = attachFile(path)) {
        lock_.close();
        return e;
    }
    // The state of another file this driver had open means nothing here.
    version_ = -1;
    count_ = 0, seg_ = 0;
    killed_.clear(), gone_.clear();
    Error e = checkLayout();
    if (!e) e = prepare();
    if (!e) e = sync();
    if (e && e.code != err::kKeysInvalid) {
        dropStatements();
        detachConnection();
        lock_.close();
        return e;
    }
    keysBad_ = e.code == err::kKeysInvalid;
    streaming_ = false;
    walk_ = Walk{};
    haveCur_ = false;
    clearPending();
    return e;
}

Error PostingDriver::close() {
    if (!conn_) return {};
    Error lost = keysBad_ ? Error{} : settle();
    if (Error f = TpsFile::flush(); !lost) lost = f;
    conn_->forgetStreamWriter(&streamLost_);
    dropStatements();
    detachConnection();
    lock_.close();
    walk_ = Walk{};
    haveCur_ = false;
    clearPending();
    return lost;
}

Error PostingDriver::measure(std::int64_t* bytes) {
    if (Error e = attachFile(f_.name())) return e;
    Error e;
    {
        // Either layout: the count the store keeps, or the old layout's rows.
        Stmt s(conn_->db(),
               "SELECT value FROM " + tbl("meta") + " WHERE name='count' UNION ALL SELECT "
               "count(*) FROM " + tbl("sqlite_master") + " WHERE 0",
               &e);
        if (!e && sqlite3_step(s.get()) == SQLITE_ROW) {
            *bytes = sqlite3_column_int64(s.get(), 0) * static_cast<std::int64_t>(decl_.recordSize());
        } else {
            e = {};
            Stmt old(conn_->db(), "SELECT total(length(img)) FROM " + tbl("rec"), &e);
            if (!e && sqlite3_step(old.get()) == SQLITE_ROW)
                *bytes = sqlite3_column_int64(old.get(), 0);
            else if (!e || e.code != err::kFileLocked)
                e = tpsError(err::kInvalidDataFile, "not a data file of this system, or damaged");
        }
    }
    detachConnection();
    return e;
}

// ---- reads ----

Error PostingDriver::runsOf(std::uint32_t msg,
                            std::vector<std::pair<std::int64_t, std::vector<std::uint64_t>>>& out) {
    out.clear();
    const StmtUse s = runsByMsg_.use();
    sqlite3_bind_int64(s, 1, msg);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        out.emplace_back(sqlite3_column_int64(s, 0), std::vector<std::uint64_t>());
        if (!decodeRun(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1), out.back().second))
            return tpsError(err::kInvalidDataFile, "a run of message " + std::to_string(msg) +
                                                       " is damaged");
    }
    return rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
}

// The words of a message in the stored runs, ascending (the unique key leaves out 0,0).
Error PostingDriver::wordsOf(std::uint32_t msg, std::vector<std::uint64_t>& out) {
    std::vector<std::pair<std::int64_t, std::vector<std::uint64_t>>> runs;
    if (Error e = runsOf(msg, runs)) return e;
    out.clear();
    for (const auto& [seq, words] : runs)
        for (const std::uint64_t v : words)
            if (alive(seq, v) && !(msg == 0 && v == 1)) out.push_back(v - 1);
    std::sort(out.begin(), out.end());
    return {};
}

// The messages of a word: its segments merged, less what was removed since.
Error PostingDriver::messagesOf(std::uint32_t word, std::vector<std::uint64_t>& out) {
    std::vector<std::uint32_t> msgs;
    if (Error e = messagesOf(word, msgs)) return e;
    out.assign(msgs.begin(), msgs.end());
    return {};
}

Error PostingDriver::messagesOf(std::uint32_t word, std::vector<std::uint32_t>& all) {
    all.clear();
    std::unordered_map<std::uint32_t, std::int64_t> dead;
    {
        const StmtUse s = deadOf_.use();
        sqlite3_bind_int64(s, 1, word);
        while (sqlite3_step(s) == SQLITE_ROW)
            dead[static_cast<std::uint32_t>(sqlite3_column_int64(s, 0))] = sqlite3_column_int64(s, 1);
    }
    std::vector<std::uint32_t> one;
    std::size_t segments = 0;
    const StmtUse s = segsOf_.use();
    sqlite3_bind_int64(s, 1, word);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::int64_t seg = sqlite3_column_int64(s, 0);
        const bool whole = gone_.empty() && dead.empty();  // nothing removed: decoded in place
        one.clear();
        if (!decodeSegment(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1),
                           whole ? all : one))
            return tpsError(err::kKeysInvalid,
                            "the list of word " + std::to_string(word) + " is damaged");
        // A removal reaches the segments written before it, never a later one.
        auto removed = [&](std::uint32_t m) {
            if (!gone_.empty())
                if (const auto g = gone_.find(m); g != gone_.end() && g->second >= seg) return true;
            if (dead.empty()) return false;
            const auto d = dead.find(m);
            return d != dead.end() && d->second >= seg;
        };
        for (const std::uint32_t m : one)
            if (!removed(m)) all.push_back(m);
        ++segments;
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    // Later segments mostly hold later messages: their concatenation is often in order.
    if (segments > 1 && !std::is_sorted(all.begin(), all.end())) std::sort(all.begin(), all.end());
    return {};
}

// The records of a word as messagesOf gives them and, with `positions`, each one's positions
// (none for a segment written without them or whose positions are damaged).
Error PostingDriver::listOf(std::uint32_t word, bool positions, KeyList& out, std::int64_t minSeg) {
    out = KeyList{};
    if (!positions || !hasPos_) {
        if (Error e = messagesOf(word, out.values)) return e;
        if (positions) out.start.assign(out.values.size() + 1, 0);
        return {};
    }
    std::unordered_map<std::uint32_t, std::int64_t> dead;
    {
        const StmtUse s = deadOf_.use();
        sqlite3_bind_int64(s, 1, word);
        while (sqlite3_step(s) == SQLITE_ROW)
            dead[static_cast<std::uint32_t>(sqlite3_column_int64(s, 0))] =
                sqlite3_column_int64(s, 1);
    }
    // Decoded in place, segment after segment; the records a removal reached then leave.
    out.start.assign(1, 0);
    std::vector<std::uint32_t> ids;
    const StmtUse s = segsPosOf_.use();
    sqlite3_bind_int64(s, 1, word);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const std::int64_t seg = sqlite3_column_int64(s, 0);
        if (seg < minSeg) continue;
        ids.clear();
        if (!decodeSegment(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1), ids))
            return tpsError(err::kKeysInvalid,
                            "the list of word " + std::to_string(word) + " is damaged");
        const std::size_t first = out.values.size();
        const std::uint32_t base = out.start.back();
        if (sqlite3_column_type(s, 2) == SQLITE_NULL ||
            !decodePositions(sqlite3_column_blob(s, 2), sqlite3_column_bytes(s, 2), ids.size(),
                             out.start, out.at)) {
            out.at.resize(base);
            out.start.resize(first + 1);
            out.start.insert(out.start.end(), ids.size(), base);
        }
        out.values.insert(out.values.end(), ids.begin(), ids.end());
        if (gone_.empty() && dead.empty()) continue;
        // A removal reaches the segments written before it, never a later one.
        std::size_t kept = first;
        std::uint32_t to = base;
        for (std::size_t i = first; i < out.values.size(); ++i) {
            const std::uint32_t m = out.values[i];
            if (const auto g = gone_.find(m); g != gone_.end() && g->second >= seg) continue;
            if (const auto d = dead.find(m); d != dead.end() && d->second >= seg) continue;
            const std::uint32_t from = out.start[i], n = out.start[i + 1] - from;
            std::copy(out.at.begin() + from, out.at.begin() + from + n, out.at.begin() + to);
            out.values[kept] = m;
            out.start[kept] = to;
            to += n;
            ++kept;
        }
        out.values.resize(kept);
        out.start.resize(kept + 1);
        out.start[kept] = to;
        out.at.resize(to);
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    // Later segments mostly hold later messages; otherwise the records are put in order.
    if (std::is_sorted(out.values.begin(), out.values.end())) return {};
    std::vector<std::uint32_t> order(out.values.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return out.values[a] < out.values[b]; });
    KeyList sorted;
    sorted.start.assign(1, 0);
    for (const std::uint32_t i : order) {
        sorted.values.push_back(out.values[i]);
        sorted.at.insert(sorted.at.end(), out.at.begin() + out.start[i],
                         out.at.begin() + out.start[i + 1]);
        sorted.start.push_back(static_cast<std::uint32_t>(sorted.at.size()));
    }
    out = std::move(sorted);
    return {};
}

Error PostingDriver::list(int key, bool positions, KeyList* out) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (key < 0 || key > 1) return tpsError(err::kUnsupported, "no such key");
    enter(false);
    if (Error e = sync()) return e;
    if (Error e = settleForRead()) return e;
    const Pair p = bufferPair();
    if (key == 1) return listOf(p.word, positions, *out);
    std::vector<std::uint64_t> words;
    if (Error e = wordsOf(p.msg, words)) return e;
    out->values.assign(words.begin(), words.end());
    if (positions) out->start.assign(out->values.size() + 1, 0);
    return {};
}

// The messages of `word` in probe_, read again only when the file changed since: every page
// of a browse by word starts a walk at its word again.
Error PostingDriver::probeWord(std::uint32_t word) {
    if (probe_.word == word && probe_.stamp == stamp()) return {};
    probe_.stamp = ~0ull;
    if (Error e = messagesOf(word, probe_.msgs)) return e;
    probe_.word = word;
    probe_.stamp = stamp();
    return {};
}

// Loads group `group` of the walk's order (a message, a word, a run); `found` false when a
// run is not there (any more). What waits to be written is read in place, never copied.
Error PostingDriver::loadGroup(Walk& w, std::int64_t group, bool& found) {
    w.loaded = false;
    w.group = group;
    found = false;
    if (w.key == 0) {
        if (Error e = wordsOf(static_cast<std::uint32_t>(group), w.items)) return e;
    } else if (w.key == 1) {
        if (Error e = probeWord(static_cast<std::uint32_t>(group))) return e;
        w.items = probe_.msgs;
    } else if (group != kPendingSeq) {
        const StmtUse s = runBySeq_.use();
        sqlite3_bind_int64(s, 1, group);
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
        w.runMsg = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
        if (!decodeRun(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1), w.items))
            return tpsError(err::kInvalidDataFile, "a run of records is damaged");
    }
    w.loaded = true;
    w.stamp = stamp();
    found = true;
    return {};
}

std::size_t PostingDriver::groupSize(const Walk& w) const {
    return w.key < 0 && w.group == kPendingSeq ? pending_.size() : w.items.size();
}

// The group after (or before) `after` in the walk's order that holds a record.
Error PostingDriver::nextGroup(Walk& w, bool forward, std::int64_t after, bool& found) {
    found = false;
    if (w.key < 0) {
        if (forward && after == kPendingSeq) return {};
        const StmtUse s = (forward ? runAfter_ : runBefore_).use();
        sqlite3_bind_int64(s, 1, after);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return loadGroup(w, sqlite3_column_int64(s, 0), found);
        if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
        if (forward && !pending_.empty()) return loadGroup(w, kPendingSeq, found);
        return {};
    }
    const Stmt& q = w.key == 0 ? (forward ? msgAfter_ : msgBefore_)
                               : (forward ? wordAfter_ : wordBefore_);
    for (std::int64_t at = after;;) {
        std::int64_t group;
        {
            const StmtUse s = q.use();
            sqlite3_bind_int64(s, 1, at);
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) return {};
            if (rc != SQLITE_ROW) return sqlToError(conn_->db(), rc);
            group = sqlite3_column_int64(s, 0);
        }
        if (Error e = loadGroup(w, group, found)) return e;
        if (!w.items.empty()) return {};
        at = group;  // nothing left of it: on to the next
    }
}

Error PostingDriver::set(int key, bool fromBuffer) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (key < -1 || key >= static_cast<int>(decl_.keys().size()))
        return tpsError(err::kUnsupported, "no such key");
    walk_ = Walk{};
    walk_.key = key;
    walk_.start = Start::Unpositioned;
    if (fromBuffer) {
        if (key >= 0) {
            walk_.start = Start::From;
            walk_.from = bufferPair();
            walk_.fromWordOnly = key == 1;
        } else if (haveCur_) {
            walk_.start = Start::At;
            walk_.from = cur_;
            walk_.lastSeq = curSeq_;
            walk_.lastIdx = curIdx_;
        }
    }
    return {};
}

// The next record in file order: the runs, then what waits to be written. The walk stands
// on (seq, idx) and moves past it, or starts at it when `inclusive`.
Error PostingDriver::stepFileOrder(Walk& w, bool forward, Pair& out) {
    std::int64_t seq;
    std::size_t idx = 0;
    bool inclusive = false, placed = true;
    if (w.haveLast) {
        seq = w.lastSeq, idx = w.lastIdx;
    } else if (w.start == Start::At) {
        if (w.lastSeq == 0) {
            if (Error e = findEntry(w.from, w.lastSeq, w.lastIdx)) return e;
        }
        seq = w.lastSeq, idx = w.lastIdx, inclusive = true;
    } else {
        seq = forward ? 0 : kPendingSeq;
        placed = false;
        if (!forward && !pending_.empty()) {
            bool found;
            if (Error e = loadGroup(w, kPendingSeq, found)) return e;
            idx = pending_.size() - 1, inclusive = placed = true;
        }
    }
    bool found = true;
    if (placed && !(w.loaded && w.group == seq && (seq == kPendingSeq || w.stamp == stamp()))) {
        if (Error e = loadGroup(w, seq, found)) return e;
    }
    for (;;) {
        if (placed && found) {
            const std::size_t n = groupSize(w);
            for (std::size_t i = idx; n > 0 && i < n;) {
                if (!inclusive) {
                    if (forward ? i + 1 >= n : i == 0) break;
                    i = forward ? i + 1 : i - 1;
                }
                inclusive = false;
                const bool pending = w.group == kPendingSeq;
                if (pending ? !pendingGone_[i] : alive(w.group, w.items[i])) {
                    out = pending ? pending_[i]
                                  : Pair{w.runMsg, static_cast<std::uint32_t>(w.items[i] - 1)};
                    w.haveLast = true;
                    w.lastSeq = w.group;
                    w.lastIdx = i;
                    return {};
                }
            }
        }
        if (Error e = nextGroup(w, forward, seq, found)) return e;
        if (!found) return tpsError(err::kRecordNotAvailable);
        seq = w.group;
        const std::size_t n = groupSize(w);
        if (n == 0) {
            placed = false;
            continue;
        }
        idx = forward ? 0 : n - 1;
        inclusive = placed = true;
    }
}

// The next record by key 0 (message, word) or 1 (word, message).
Error PostingDriver::stepByKey(Walk& w, bool forward, Pair& out) {
    auto groupOf = [&](Pair p) { return std::int64_t{w.key == 0 ? p.msg : p.word}; };
    auto valueOf = [&](Pair p) { return std::uint64_t{w.key == 0 ? p.word : p.msg}; };
    constexpr std::uint64_t kTop = 0xFFFFFFFFull;
    std::int64_t group;
    std::uint64_t value = 0;
    bool inclusive = true;
    if (w.haveLast) {
        group = groupOf(w.last), value = valueOf(w.last), inclusive = false;
    } else if (w.start == Start::Unpositioned) {
        group = forward ? -1 : std::int64_t{1} << 33;
    } else {
        group = groupOf(w.from);
        value = w.fromWordOnly ? (forward ? 0 : kTop) : valueOf(w.from);
    }
    for (;;) {
        if (group >= 0 && group <= static_cast<std::int64_t>(kTop)) {
            if (!(w.loaded && w.group == group && w.stamp == stamp())) {
                bool found;
                if (Error e = loadGroup(w, group, found)) return e;
            }
            const auto& v = w.items;
            if (forward) {
                const auto it = inclusive ? std::lower_bound(v.begin(), v.end(), value)
                                          : std::upper_bound(v.begin(), v.end(), value);
                if (it != v.end()) {
                    value = *it;
                    break;
                }
            } else {
                const auto it = inclusive ? std::upper_bound(v.begin(), v.end(), value)
                                          : std::lower_bound(v.begin(), v.end(), value);
                if (it != v.begin()) {
                    value = *(it - 1);
                    break;
                }
            }
        }
        bool found;
        if (Error e = nextGroup(w, forward, group, found)) return e;
        if (!found) return tpsError(err::kRecordNotAvailable);
        group = w.group;
        value = forward ? 0 : kTop;
        inclusive = true;
    }
    const auto g = static_cast<std::uint32_t>(group), v = static_cast<std::uint32_t>(value);
    out = w.key == 0 ? Pair{g, v} : Pair{v, g};
    w.haveLast = true;
    w.last = out;
    return {};
}

Error PostingDriver::step(bool forward) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    Walk& w = walk_;
    if (w.start == Start::None) return tpsError(err::kRecordNotAvailable);
    const bool used = conn_->used();
    enter(false);
    if (Error e = sync()) return e;
    Pair got;
    if (w.key < 0) {
        if (Error e = stepFileOrder(w, forward, got)) return e;
    } else {
        if (Error e = settleForRead()) return e;
        if (Error e = stepByKey(w, forward, got)) return e;
    }
    if (f_.holdWait() >= 0) {
        if (Error e = takeHeld(got, used)) return e;
    }
    toBuffer(got);
    curSeq_ = w.key < 0 ? w.lastSeq : 0;
    curIdx_ = w.key < 0 ? w.lastIdx : 0;
    return {};
}

// With a hold armed: the record is held, and still there once it is.
Error PostingDriver::takeHeld(Pair p, bool used) {
    SqlConn::endReads();
    if (Error e = holdRecord(idOf(p), f_.holdWait(), used)) return e;
    bool found = false;
    if (Error e = exists(p, true, found)) {
        lock_.releaseHold();
        return e;
    }
    if (!found) {
        lock_.releaseHold();
        return tpsError(err::kRecordNotFound);
    }
    return {};
}

Error PostingDriver::exists(Pair p, bool withPending, bool& found) {
    found = false;
    for (std::size_t i = 0; withPending && i < pending_.size(); ++i)
        if (!pendingGone_[i] && pending_[i] == p) {
            found = true;
            return {};
        }
    std::vector<std::uint64_t> words;
    if (Error e = wordsOf(p.msg, words)) return e;
    found = std::binary_search(words.begin(), words.end(), p.word);
    return {};
}

// Where record p lies in file order; 35 when it is not there.
Error PostingDriver::findEntry(Pair p, std::int64_t& seq, std::size_t& idx) {
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (!pendingGone_[i] && pending_[i] == p) {
            seq = kPendingSeq, idx = i;
            return {};
        }
    std::vector<std::pair<std::int64_t, std::vector<std::uint64_t>>> runs;
    if (Error e = runsOf(p.msg, runs)) return e;
    for (const auto& [s, words] : runs)
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i] == p.word + 1ull && alive(s, words[i])) {
                seq = s, idx = i;
                return {};
            }
    return tpsError(err::kRecordNotFound);
}

Error PostingDriver::get(int key) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (key < 0 || key >= static_cast<int>(decl_.keys().size()))
        return tpsError(err::kUnsupported, "no such key");
    const bool used = conn_->used();
    enter(false);
    if (Error e = sync()) return e;
    if (Error e = settleForRead()) return e;
    Pair p = bufferPair();
    if (key == 0) {
        if (p.msg == 0 && p.word == 0) return tpsError(err::kRecordNotFound);
        bool found = false;
        if (p.word != 0) {
            if (Error e = probeWord(p.word)) return e;
            found = std::binary_search(probe_.msgs.begin(), probe_.msgs.end(), std::uint64_t{p.msg});
        } else if (Error e = exists(p, false, found)) {
            return e;
        }
        if (!found) return tpsError(err::kRecordNotFound);
    } else {
        if (p.word == 0) return tpsError(err::kRecordNotFound);
        std::vector<std::uint64_t> msgs;
        if (Error e = messagesOf(p.word, msgs)) return e;
        if (msgs.empty()) return tpsError(err::kRecordNotFound);
        p.msg = static_cast<std::uint32_t>(msgs.front());
    }
    if (f_.holdWait() >= 0) {
        if (Error e = takeHeld(p, used)) return e;
    }
    toBuffer(p);
    curSeq_ = 0;
    return {};
}

// A position names the record itself, whatever the key: its message and word.
std::string PostingDriver::position(int /*key*/) {
    if (!haveCur_) return std::string(8, '\0');
    return bigEndian(cur_.msg) + bigEndian(cur_.word);
}

Error PostingDriver::getPosition(const std::string& position) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (position.size() != 8) return tpsError(err::kRecordNotFound);
    const Pair p{fromBigEndian(position, 0), fromBigEndian(position, 4)};
    const bool used = conn_->used();
    enter(false);
    if (Error e = sync()) return e;
    bool found = false;
    if (Error e = exists(p, true, found)) return e;
    if (!found) return tpsError(err::kRecordNotFound);
    if (f_.holdWait() >= 0) {
        if (Error e = takeHeld(p, used)) return e;
    }
    toBuffer(p);
    curSeq_ = 0;
    return {};
}

Error PostingDriver::reset(int key, const std::string& position) {
    if (position.size() != 8) return tpsError(err::kRecordNotAvailable);
    if (Error e = set(key, false)) return e;
    walk_.start = Start::At;
    walk_.inclusive = true;
    walk_.from = {fromBigEndian(position, 0), fromBigEndian(position, 4)};
    walk_.lastSeq = 0;
    return {};
}

// ---- writes ----

Error PostingDriver::savepoint(const char* name, const std::function<Error()>& body) {
    const std::string n = name;
    if (Error e = exec("SAVEPOINT " + n)) return e;
    Error e = body();
    if (e) {
        exec("ROLLBACK TO " + n);
        exec("RELEASE " + n);
        return e;
    }
    return exec("RELEASE " + n);
}

Error PostingDriver::add(bool updateKeys) {
    std::vector<std::uint32_t> at = std::move(staged_);  // they go with this add alone
    staged_.clear();
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (Error e = sync()) return e;
    const Pair p = bufferPair();
    const bool defer = !updateKeys && !f_.fullBuild();
    if (!defer) {
        // The unique key holds at once, as the record store's add keeps it.
        if (!(p.msg == 0 && p.word == 0)) {
            if (pendingSet_.count(packed(p))) return tpsError(err::kDuplicateKey);
            std::vector<std::uint64_t> words;
            if (Error e = wordsOf(p.msg, words)) return e;
            if (std::binary_search(words.begin(), words.end(), p.word))
                return tpsError(err::kDuplicateKey);
            if (pendingChecked_) pendingSet_.insert(packed(p));
        }
    } else {
        pendingChecked_ = false;
        pendingSet_.clear();
    }
    ++writes_;
    pending_.push_back(p);
    pendingGone_.push_back(false);
    pendingAt_.add(at.data(), at.size());
    ++pendingAlive_;
    cur_ = p;
    haveCur_ = true;
    curSeq_ = kPendingSeq;
    curIdx_ = pending_.size() - 1;
    // Outside stream mode and deferred appends a write is in the file when it returns.
    if (!defer && !streaming_) return settle();
    return {};
}

// Writes what waits: the runs in append order, one segment of the new pairs per word, and the
// merges of words that have too many segments, all or nothing. 40 when a deferred append
// broke the unique key: nothing is written and the appends still wait (a walk in file order
// finds them, so that they can be removed).
Error PostingDriver::settle() {
    if (pendingAlive_ == 0) {
        clearPending();
        return {};
    }
    if (Error e = enter(true)) return e;
    std::vector<Pair> pairs;
    pairs.reserve(pendingAlive_);
    PairPositions positions;
    const std::vector<std::uint32_t>& from = pendingAt_.start;
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (!pendingGone_[i]) {
            pairs.push_back(pending_[i]);
            positions.add(pendingAt_.at.data() + from[i], from[i + 1] - from[i]);
        }
    ++writes_;
    Error e = savepoint(
        "qvpost", [&] { return writePending(pairs, positions.at.empty() ? nullptr : &positions); });
    if (e) {
        segments_.clear();
        checkPositionsTable();  // one the failed write made is gone again
        return e;
    }
    clearPending();
    return {};
}

Error PostingDriver::writePending(std::vector<Pair>& pairs, const PairPositions* positions) {
    // The unique key first: within the new pairs, and against the stored ones.
    if (!pendingChecked_) {
        if (hasDuplicate(pairs)) return tpsError(err::kDuplicateKey);
        const std::vector<std::uint64_t> keys = sortedKeys(pairs);
        std::vector<std::uint64_t> words;
        for (std::size_t i = 0; i < keys.size();) {
            const std::uint32_t msg = static_cast<std::uint32_t>(keys[i] >> 32);
            std::size_t j = i;
            while (j < keys.size() && (keys[j] >> 32) == msg) ++j;
            if (Error e = wordsOf(msg, words)) return e;
            for (std::size_t k = i; k < j && !words.empty(); ++k)
                if (std::binary_search(words.begin(), words.end(), keys[k] & 0xFFFFFFFFull))
                    return tpsError(err::kDuplicateKey);
            i = j;
        }
    }
    // The runs.
    std::vector<std::uint64_t> run;
    for (std::size_t i = 0; i < pairs.size();) {
        std::size_t j = i;
        run.clear();
        while (j < pairs.size() && pairs[j].msg == pairs[i].msg && run.size() < kRunLimit)
            run.push_back(pairs[j++].word + 1ull);
        const std::string blob = encodeRun(run);
        const StmtUse s = insRun_.use();
        sqlite3_bind_int64(s, 1, pairs[i].msg);
        sqlite3_bind_blob(s, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        if (Error e = stepDone(s)) return e;
        i = j;
    }
    const std::int64_t seg = seg_ + 1;
    if (Error e = writeLists(pairs, seg, positions)) return e;
    if (Error e = writeMeta("count", count_ + static_cast<std::int64_t>(pairs.size()))) return e;
    if (Error e = writeMeta("seg", seg)) return e;
    count_ += static_cast<std::int64_t>(pairs.size());
    seg_ = seg;
    return {};
}

// The message numbers of `word`'s segments from `minSeg` on, without what was removed from
// them, ascending (a file without positions).
Error PostingDriver::mergedIds(std::uint32_t word, std::int64_t minSeg,
                               std::vector<std::uint32_t>& ids) {
    std::unordered_map<std::uint32_t, std::int64_t> dead;
    {
        const StmtUse d = deadOf_.use();
        sqlite3_bind_int64(d, 1, word);
        while (sqlite3_step(d) == SQLITE_ROW)
            dead[static_cast<std::uint32_t>(sqlite3_column_int64(d, 0))] =
                sqlite3_column_int64(d, 1);
    }
    std::vector<std::uint32_t> one;
    const StmtUse q = segsOf_.use();
    sqlite3_bind_int64(q, 1, word);
    int rc;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        const std::int64_t at = sqlite3_column_int64(q, 0);
        if (at < minSeg) continue;
        one.clear();
        if (!decodeSegment(sqlite3_column_blob(q, 1), sqlite3_column_bytes(q, 1), one))
            return tpsError(err::kKeysInvalid,
                            "the list of word " + std::to_string(word) + " is damaged");
        // A removal reaches the segments written before it, never a later one.
        for (const std::uint32_t m : one) {
            const auto g = gone_.find(m);
            const auto d = dead.find(m);
            if ((g == gone_.end() || g->second < at) && (d == dead.end() || d->second < at))
                ids.push_back(m);
        }
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    std::sort(ids.begin(), ids.end());
    return {};
}

// A word's newest segments become one (numbered `seg`), without what was removed from them:
// the newest two, and each older one that holds no more than those taken so far. So a message
// number is rewritten a few times over the word's life, not at every merge of a long list.
Error PostingDriver::mergeWord(std::uint32_t word, std::int64_t seg) {
    std::vector<std::pair<std::int64_t, std::int64_t>> sizes;  // seg, n, oldest first
    {
        const StmtUse q = segSizes_.use();
        sqlite3_bind_int64(q, 1, word);
        while (sqlite3_step(q) == SQLITE_ROW)
            sizes.emplace_back(sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 1));
    }
    if (sizes.size() < 2) return {};
    std::size_t from = sizes.size() - 2;
    std::int64_t taken = sizes[from].second + sizes[from + 1].second;
    while (from > 0 && sizes[from - 1].second <= taken) taken += sizes[--from].second;
    const bool all = from == 0;
    // What stays of the segments merged, without what was removed from them; with their
    // positions when the file keeps them.
    KeyList list;
    std::vector<std::uint32_t> ids;
    if (hasPos_) {
        if (Error e = listOf(word, true, list, sizes[from].first)) return e;
        ids = list.values;
    } else if (Error e = mergedIds(word, sizes[from].first, ids)) {
        return e;
    }
    for (const Stmt* q : {&delSegs_, &delPosSegs_}) {
        if (q == &delPosSegs_ && !hasPos_) continue;
        const StmtUse d = q->use();
        sqlite3_bind_int64(d, 1, word);
        sqlite3_bind_int64(d, 2, sizes[from].first);
        if (Error e = stepDone(d)) return e;
    }
    // The records removed one by one are carried out of every segment only when all are merged.
    if (all) {
        const StmtUse d = delDead_.use();
        sqlite3_bind_int64(d, 1, word);
        if (Error e = stepDone(d)) return e;
    }
    segments_[word] = static_cast<std::int64_t>(from) + (ids.empty() ? 0 : 1);
    if (ids.empty()) return {};
    if (Error e = writeSegment(word, seg, ids)) return e;
    if (list.at.empty()) return {};
    std::string blob;
    for (std::size_t i = 0; i < list.values.size(); ++i)
        encodePositions(blob, list.at.data() + list.start[i], list.start[i + 1] - list.start[i]);
    return writePositions(word, seg, blob);
}

Error PostingDriver::writeSegment(std::uint32_t word, std::int64_t seg,
                                  const std::vector<std::uint32_t>& msgs) {
    const std::string blob = encodeSegment(msgs);
    const StmtUse s = insSeg_.use();
    sqlite3_bind_int64(s, 1, word);
    sqlite3_bind_int64(s, 2, seg);
    sqlite3_bind_int64(s, 3, static_cast<std::int64_t>(msgs.size()));
    sqlite3_bind_blob(s, 4, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    return stepDone(s);
}

// One segment numbered `seg` per word of `pairs` (word 0 is no part of the key); a word that
// then has more than kMaxSegments has its newest ones merged.
Error PostingDriver::writeLists(const std::vector<Pair>& pairs, std::int64_t seg,
                                const PairPositions* positions) {
    // By word and message, each with the pair it came from (for its positions).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byWord;
    byWord.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].word != 0)
            byWord.emplace_back(static_cast<std::uint64_t>(pairs[i].word) << 32 | pairs[i].msg,
                                static_cast<std::uint32_t>(i));
    std::sort(byWord.begin(), byWord.end());
    if (positions != nullptr) {
        if (Error e = ensurePositions()) return e;
    }
    std::vector<std::uint32_t> msgs;
    std::string blob;
    for (std::size_t i = 0; i < byWord.size();) {
        const auto word = static_cast<std::uint32_t>(byWord[i].first >> 32);
        msgs.clear();
        blob.clear();
        bool any = false;
        for (; i < byWord.size() && (byWord[i].first >> 32) == word; ++i) {
            msgs.push_back(static_cast<std::uint32_t>(byWord[i].first));
            if (positions == nullptr) continue;
            const std::uint32_t k = byWord[i].second;
            const std::uint32_t from = positions->start[k], n = positions->start[k + 1] - from;
            encodePositions(blob, positions->at.data() + from, n);
            any = any || n > 0;
        }
        if (Error e = writeSegment(word, seg, msgs)) return e;
        if (any) {
            if (Error e = writePositions(word, seg, blob)) return e;
        }
        const auto known = segments_.find(word);
        std::int64_t segments = 0;
        if (known != segments_.end()) {
            segments = ++known->second;
        } else {
            const StmtUse s = segCount_.use();
            sqlite3_bind_int64(s, 1, word);
            if (sqlite3_step(s) == SQLITE_ROW) segments = sqlite3_column_int64(s, 0);
            segments_[word] = segments;
        }
        if (segments > static_cast<std::int64_t>(kMaxSegments)) {
            if (Error e = mergeWord(word, seg)) return e;
        }
    }
    return {};
}

Error PostingDriver::removeEntry(Pair p, std::int64_t seq, std::size_t idx) {
    if (seq == kPendingSeq) {
        if (idx >= pending_.size() || pendingGone_[idx]) return tpsError(err::kRecordNotAvailable);
        pendingGone_[idx] = true;
        --pendingAlive_;
        pendingSet_.erase(packed(p));
        return {};
    }
    if (Error e = enter(true)) return e;
    forgetGroupHolding(p, seq);
    return savepoint("qvpostrm", [&]() -> Error {
        std::vector<std::pair<std::int64_t, std::vector<std::uint64_t>>> runs;
        if (Error e = runsOf(p.msg, runs)) return e;
        for (auto& [s, words] : runs) {
            if (s != seq) continue;
            if (idx >= words.size() || words[idx] != p.word + 1ull)
                return tpsError(err::kRecordNotAvailable);
            words[idx] = 0;
            const std::int64_t run = s;  // a lambda may not name a structured binding (clang 14)
            const bool empty = std::none_of(words.begin(), words.end(),
                                            [&](std::uint64_t v) { return alive(run, v); });
            if (empty) {
                const StmtUse d = delRun_.use();
                sqlite3_bind_int64(d, 1, s);
                if (Error e = stepDone(d)) return e;
            } else {
                const std::string blob = encodeRun(words);
                const StmtUse u = updRun_.use();
                sqlite3_bind_int64(u, 1, s);
                sqlite3_bind_blob(u, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
                if (Error e = stepDone(u)) return e;
            }
            if (p.word != 0) {
                const StmtUse d = insDead_.use();
                sqlite3_bind_int64(d, 1, p.word);
                sqlite3_bind_int64(d, 2, p.msg);
                sqlite3_bind_int64(d, 3, seg_);
                if (Error e = stepDone(d)) return e;
            }
            if (Error e = writeMeta("count", count_ - 1)) return e;
            --count_;
            return {};
        }
        return tpsError(err::kRecordNotAvailable);
    });
}

// A removal keeps the walk's group unless the record lies ahead of the walk in it: a walk that
// removes what it reads would otherwise read its group again at every step.
void PostingDriver::forgetGroupHolding(Pair p, std::int64_t seq) {
    if (probe_.word == p.word) probe_.stamp = ~0ull;
    Walk& w = walk_;
    if (!w.loaded) return;
    const bool holds = w.key == 0 ? w.group == p.msg : w.key == 1 ? w.group == p.word : w.group == seq;
    const bool last = w.haveLast && (w.key < 0 ? w.lastSeq == seq && w.lastIdx == curIdx_ : w.last == p);
    if (holds && !last) w.loaded = false;
}

Error PostingDriver::remove() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (!haveCur_) return tpsError(err::kRecordNotAvailable);
    if (lock_.heldElsewhere(idOf(cur_))) return tpsError(err::kRecordHeld);
    if (Error e = sync()) return e;
    std::int64_t seq = curSeq_;
    std::size_t idx = curIdx_;
    if (seq == 0) {
        if (Error e = findEntry(cur_, seq, idx))
            return e.code == err::kRecordNotFound ? tpsError(err::kRecordNotAvailable) : e;
    }
    const Pair p = cur_;
    Error e = removeEntry(p, seq, idx);
    if (!e) {
        lock_.wrote(idOf(p), streaming_);
        haveCur_ = false;
        curSeq_ = 0;
    }
    return e;
}

// A word (key 1) or a message (key 0, its first component) removed whole: its lists or runs
// go, and a tombstone takes it out of the rest until a merge or build carries it out; one
// record (key 0, both components) as remove() does.
Error PostingDriver::removeAll(int key, std::size_t parts, std::int64_t* removed) {
    *removed = 0;
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (key < 0 || key > 1 || parts < 1 || parts > (key == 0 ? 2u : 1u))
        return tpsError(err::kUnsupported, "no such key part");
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (Error e = sync()) return e;
    if (Error e = settle()) return e;
    const Pair p = bufferPair();
    if (key == 0 && parts == 2) {
        std::int64_t seq = 0;
        std::size_t idx = 0;
        if (Error e = findEntry(p, seq, idx)) return e.code == err::kRecordNotFound ? Error{} : e;
        if (lock_.heldElsewhere(idOf(p))) return tpsError(err::kRecordHeld);
        forgetGroupHolding(p, seq);
        if (Error e = removeEntry(p, seq, idx)) return e;
        *removed = 1;
        return {};
    }
    if (Error e = enter(true)) return e;
    std::int64_t n = 0;
    Error e = savepoint("qvpostall", [&]() -> Error {
        if (key == 1) {
            std::vector<std::uint64_t> msgs;
            if (Error e = messagesOf(p.word, msgs)) return e;
            n = static_cast<std::int64_t>(msgs.size());
            if (n == 0) return {};
            for (const char* t : {"post", "dead", "pos"}) {
                if (!hasPos_ && std::strcmp(t, "pos") == 0) continue;
                Error e;
                Stmt d(conn_->db(), "DELETE FROM " + tbl(t) + " WHERE word=?1", &e);
                if (e) return e;
                sqlite3_bind_int64(d.get(), 1, p.word);
                if ((e = stepDone(d.get()))) return e;
            }
            Error e;
            Stmt k(conn_->db(),
                   "INSERT OR REPLACE INTO " + tbl("killed") +
                       " SELECT ?1, ifnull(max(seq), 0) FROM " + tbl("runs"),
                   &e);
            if (e) return e;
            sqlite3_bind_int64(k.get(), 1, p.word);
            if ((e = stepDone(k.get()))) return e;
        } else {
            std::vector<std::pair<std::int64_t, std::vector<std::uint64_t>>> runs;
            if (Error e = runsOf(p.msg, runs)) return e;
            for (const auto& [seq, words] : runs)
                for (const std::uint64_t v : words) n += alive(seq, v) ? 1 : 0;
            if (n == 0) return {};
            Error e;
            Stmt d(conn_->db(), "DELETE FROM " + tbl("runs") + " WHERE msg=?1", &e);
            if (e) return e;
            sqlite3_bind_int64(d.get(), 1, p.msg);
            if ((e = stepDone(d.get()))) return e;
            Stmt g(conn_->db(), "INSERT OR REPLACE INTO " + tbl("gone") + " VALUES(?1, ?2)", &e);
            if (e) return e;
            sqlite3_bind_int64(g.get(), 1, p.msg);
            sqlite3_bind_int64(g.get(), 2, seg_);
            if ((e = stepDone(g.get()))) return e;
        }
        return writeMeta("count", count_ - n);
    });
    if (e) return e;
    ++writes_;
    count_ -= n;
    *removed = n;
    if (n > 0 && streaming_) lock_.coverStream();  // kept from the others until the flush
    // The tombstone, as the store reads it from now on.
    if (n > 0 && key == 1) {
        Error qe;
        Stmt q(conn_->db(), "SELECT seq FROM " + tbl("killed") + " WHERE word=?1", &qe);
        if (qe) return qe;
        sqlite3_bind_int64(q.get(), 1, p.word);
        if (sqlite3_step(q.get()) == SQLITE_ROW) killed_[p.word] = sqlite3_column_int64(q.get(), 0);
    } else if (n > 0) {
        gone_[p.msg] = seg_;
    }
    haveCur_ = false;
    return {};
}

// A record is its pair: a changed pair is the old one removed and the new one added.
Error PostingDriver::put() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (!haveCur_) return tpsError(err::kRecordNotAvailable);
    const Pair now = bufferPair();
    if (now == cur_) return {};
    const Pair was = cur_;
    toBuffer(was);
    if (Error e = remove()) {
        toBuffer(now);
        return e;
    }
    toBuffer(now);
    const bool full = f_.fullBuild();
    (void)full;
    if (Error e = add(true)) return e;
    return streaming_ ? Error{} : settle();
}

Error PostingDriver::records(std::int64_t* n) {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    enter(false);
    if (Error e = sync()) return e;
    *n = count_ + static_cast<std::int64_t>(pendingAlive_);
    return {};
}

Error PostingDriver::empty() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (Error e = lock_.checkNotLockedElsewhere()) return e;
    if (Error e = enter(true)) return e;
    ++writes_;
    lock_.releaseHold();
    haveCur_ = false;
    clearPending();
    Error e = savepoint("qvpostempty", [&]() -> Error {
        for (const char* t : {"runs", "post", "dead", "killed", "gone", "pos"})
            if ((hasPos_ || std::strcmp(t, "pos") != 0))
                if (Error e = exec("DELETE FROM " + tbl(t))) return e;
        return writeMeta("count", 0);
    });
    if (!e) {
        count_ = 0;
        killed_.clear(), gone_.clear();
    }
    return e;
}

Error PostingDriver::pack() {
    if (keysBad_) return tpsError(err::kKeysInvalid);
    if (conn_->inTransaction()) return tpsError(err::kLogoutActive);
    if (Error e = settle()) return e;
    SqlConn::endReads();
    conn_->settleStream();
    return exec("VACUUM " + alias_);
}

Error PostingDriver::flush() {
    // Deferred appends wait for the build: it closes their segment.
    if (f_.fullBuild() && !keysBad_) {
        if (Error e = settle(); e && !streamLost_) streamLost_ = e;
    }
    return TpsFile::flush();
}

Error PostingDriver::build(int key) {
    if (key < -1 || key >= static_cast<int>(decl_.keys().size()))
        return tpsError(err::kUnsupported, "no such key");
    SqlConn::endReads();
    if (oldLayout_) {
        ++writes_;
        Error e = savepoint("qvpostconv", [&] { return convertOldLayout(); });
        if (e) return e;
        oldLayout_ = false;
        if ((e = prepare())) return e;
        version_ = -1;
        if ((e = sync())) return e;
        keysBad_ = false;
        conn_->settleStream();
        return {};
    }
    if (keysBad_) {
        Error e = savepoint("qvpostbuild", [&] { return rebuild(); });
        if (e) return e;
        keysBad_ = false;
        conn_->settleStream();
        return {};
    }
    if (Error e = settle()) return e;
    conn_->settleStream();
    return {};
}

// The lists made anew from the runs: one segment per word, every tombstone carried out.
Error PostingDriver::rebuild() {
    if (Error e = loadState()) return e;
    std::vector<Pair> pairs;
    {
        Error e;
        Stmt s(conn_->db(), "SELECT seq, msg, words FROM " + tbl("runs") + " ORDER BY seq", &e);
        if (e) return e;
        std::vector<std::uint64_t> words;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            const std::int64_t seq = sqlite3_column_int64(s.get(), 0);
            const auto msg = static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 1));
            if (!decodeRun(sqlite3_column_blob(s.get(), 2), sqlite3_column_bytes(s.get(), 2), words))
                return tpsError(err::kInvalidDataFile, "a run of records is damaged");
            std::vector<std::uint64_t> kept;
            for (const std::uint64_t v : words) {
                kept.push_back(alive(seq, v) ? v : 0);
                if (alive(seq, v)) pairs.push_back({msg, static_cast<std::uint32_t>(v - 1)});
            }
            if (kept != words) {
                const std::string blob = encodeRun(kept);
                const StmtUse u = updRun_.use();
                sqlite3_bind_int64(u, 1, seq);
                sqlite3_bind_blob(u, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
                if ((e = stepDone(u))) return e;
            }
        }
        if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    }
    if (hasDuplicate(pairs)) return tpsError(err::kDuplicateKey);
    // The positions stay: each word's as its lists give them, where they can be read.
    PairPositions positions;
    if (hasPos_) {
        std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
            return a.word != b.word ? a.word < b.word : a.msg < b.msg;
        });
        KeyList list;
        for (std::size_t i = 0; i < pairs.size();) {
            const std::uint32_t word = pairs[i].word;
            if (word == 0 || listOf(word, true, list)) list = KeyList{};
            std::size_t k = 0;
            for (; i < pairs.size() && pairs[i].word == word; ++i) {
                while (k < list.values.size() && list.values[k] < pairs[i].msg) ++k;
                if (k < list.values.size() && list.values[k] == pairs[i].msg)
                    positions.add(list.at.data() + list.start[k],
                                  list.start[k + 1] - list.start[k]);
                else
                    positions.add(nullptr, 0);
            }
        }
    }
    for (const char* t : {"post", "dead", "killed", "gone", "pos"})
        if (hasPos_ || std::strcmp(t, "pos") != 0)
            if (Error e = exec("DELETE FROM " + tbl(t))) return e;
    killed_.clear(), gone_.clear();
    count_ = 0;
    // The runs are in the file already; only the lists are written.
    const std::int64_t seg = seg_ + 1;
    if (Error e = writeLists(pairs, seg, positions.at.empty() ? nullptr : &positions)) return e;
    if (Error e = writeMeta("count", static_cast<std::int64_t>(pairs.size()))) return e;
    if (Error e = writeMeta("seg", seg)) return e;
    count_ = static_cast<std::int64_t>(pairs.size());
    seg_ = seg;
    return {};
}

// The record store's rows of this declaration, in their order, become runs and lists.
Error PostingDriver::convertOldLayout() {
    std::vector<Pair> pairs;
    {
        Error e;
        Stmt s(conn_->db(), "SELECT img FROM " + tbl("rec") + " ORDER BY id", &e);
        if (e) return e;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            if (sqlite3_column_bytes(s.get(), 0) != static_cast<int>(decl_.recordSize()))
                return tpsError(err::kInvalidDataFile, "record of the wrong length");
            const auto* img = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.get(), 0));
            Pair p;
            std::memcpy(&p.msg, img + msgAt_, 4);
            std::memcpy(&p.word, img + wordAt_, 4);
            pairs.push_back(p);
        }
        if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    }
    if (Error e = exec("DROP TABLE " + tbl("rec"))) return e;
    if (Error e = exec(schemaSql(alias_ + ".", false))) return e;
    {
        Error e;
        Stmt m(conn_->db(),
               "INSERT OR REPLACE INTO " + tbl("meta") + " VALUES('store',?1),('count','0'),('seg','0')",
               &e);
        if (e) return e;
        sqlite3_bind_text(m.get(), 1, kStore, -1, SQLITE_STATIC);
        if ((e = stepDone(m.get()))) return e;
        Stmt k(conn_->db(), "DELETE FROM " + tbl("meta") + " WHERE name='keys'", &e);
        if (e) return e;
        if ((e = stepDone(k.get()))) return e;
    }
    if (Error e = prepare()) return e;
    count_ = 0, seg_ = 0;
    killed_.clear(), gone_.clear();
    pendingChecked_ = false;
    hasPos_ = false;
    return writePending(pairs, nullptr);  // an index of that layout kept no positions
}

bool postingStore = true;

}  // namespace

void usePostingStore(bool on) {
    postingStore = on;
}

bool postingStoreUsed() {
    return postingStore;
}

bool IsPostingShape(const FileDecl& decl) {
    const auto& f = decl.fields();
    const auto& k = decl.keys();
    if (f.size() != 2 || k.size() != 2 || decl.memoSize() != 0) return false;
    if (f[0].type != FieldType::ULong || f[1].type != FieldType::ULong || f[0].dim != 1 ||
        f[1].dim != 1)
        return false;
    const KeyDecl& both = k[0];
    const KeyDecl& word = k[1];
    return both.unique() && both.opt() && both.fieldIndex == std::vector<int>{0, 1} &&
           !both.parts[0].descending && !both.parts[1].descending && !word.unique() &&
           word.opt() && word.fieldIndex == std::vector<int>{1} && !word.parts[0].descending;
}

std::unique_ptr<FileDriver> makePostingDriver(DataFile& file) {
    return std::make_unique<PostingDriver>(file);
}

}  // namespace qv
