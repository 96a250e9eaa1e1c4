// The posting store of the TOPSPEED driver: a word index file (two ULONG fields, message and
// word, a unique key over both and a key by word) kept as posting lists instead of one row and
// two index entries per pair, which cost 15-30 times a real full-text index.
//
// Layout (one SQLite file, attached to the folder's connection like every TOPSPEED file):
//   runs(seq, msg, words)   the records in file (append) order: each row a run of records of
//                           one message, its words as varints of word + 1, 0 for a record
//                           removed since (so that positions in the run never move); by msg
//                           it answers the unique key.
//   segs(seg, n, firsts)    the segments of the lists: one per build (a flush of the indexer),
//                           the newest merged whole into one once there are more than
//                           kMaxSegments; its records and the first word of each page.
//   post(id, data)          a segment's pages (id: segment and page): per word its ascending
//                           message numbers as delta varints (tps_pages.h). A build appends its
//                           segment's pages at the end of the table and touches no other.
//   pos(id, data)           beside a page of post: for each of its entries the positions of the
//                           word in each message's texts, read only by a phrase; no row where
//                           none were given
//   dead(word, msg, seg)    a record removed alone: segments up to seg no longer hold it
//   killed(word, seq)       a word removed whole: runs up to seq no longer hold it
//   gone(msg, seg)          a message removed whole: segments up to seg no longer hold it
//   meta(name, value)       label, layout (the declaration's signature), store, count, seg
//
// Appends wait in memory until the next build, flush (without FULLBUILD=OFF) or read by a key,
// and are then written in one go: a build is the close of a segment, so a crash during an
// indexer's flush leaves the file as it was before that flush. Reads in file order see them
// at the end of the file. A file in the record store's layout, or in the first layout of this
// store (a row per word and segment), opens with 46, and build turns it into this one.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/keycodec.h"
#include "runtime/tps_file.h"
#include "runtime/tps_pages.h"

namespace qv {

namespace {

constexpr const char* kStore = "postings 2";
constexpr const char* kFirstStore = "postings 1";  // a row per word and segment
constexpr std::size_t kMaxSegments = 8;
constexpr int kPageBits = 24;  // pages of one segment
constexpr std::int64_t kLastSeg = std::int64_t{1} << (62 - kPageBits);
constexpr std::size_t kRunLimit = 4096;  // records in one run row
constexpr std::int64_t kPendingSeq = std::numeric_limits<std::int64_t>::max();

struct Pair {
    std::uint32_t msg = 0, word = 0;
    bool operator==(const Pair&) const = default;
};

std::uint64_t packed(Pair p) {
    return (static_cast<std::uint64_t>(p.msg) << 32) | p.word;
}

using pages::decodeAscending;
using pages::encodeAscending;
using pages::getVarint;
using pages::putVarint;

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
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    return keys;
}

// Pairs (word << 32 | message, where from) into ascending order. Pairs that come in message
// order, as an indexer's flush gives them, need only a stable radix sort of their words.
void sortByWord(std::vector<std::pair<std::uint64_t, std::uint32_t>>& v) {
    const bool byMessage = std::is_sorted(v.begin(), v.end(), [](const auto& a, const auto& b) {
        return static_cast<std::uint32_t>(a.first) < static_cast<std::uint32_t>(b.first);
    });
    if (!byMessage) {
        std::sort(v.begin(), v.end());
        return;
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> out(v.size());
    std::vector<std::size_t> at(1 << 16);
    for (const int shift : {32, 48}) {
        std::fill(at.begin(), at.end(), 0);
        for (const auto& e : v) ++at[(e.first >> shift) & 0xFFFF];
        std::size_t sum = 0;
        for (std::size_t& n : at) sum += std::exchange(n, sum);
        for (const auto& e : v) out[at[(e.first >> shift) & 0xFFFF]++] = e;
        v.swap(out);
    }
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

// A segment of the lists: its number (the build that wrote it, or the newest of those merged
// into it), its records, and the first word of each of its pages.
struct Segment {
    std::int64_t seg = 0, n = 0;
    std::vector<std::uint32_t> firsts;
    // The page that may hold `word`: the last whose first word is not above it; -1 for none.
    std::ptrdiff_t pageFor(std::uint32_t word) const {
        return std::upper_bound(firsts.begin(), firsts.end(), word) - firsts.begin() - 1;
    }
};

std::int64_t pageId(std::int64_t seg, std::size_t page) {
    return seg << kPageBits | static_cast<std::int64_t>(page);
}

using RemovedAt = std::unordered_map<std::uint32_t, std::int64_t>;  // message: the seg of its removal

// A blob column as bytes, valid until the statement steps or resets.
std::string_view blobView(sqlite3_stmt* s, int column) {
    return {static_cast<const char*>(sqlite3_column_blob(s, column)),
            static_cast<std::size_t>(sqlite3_column_bytes(s, column))};
}

// One segment's entry of a word appended to `out`, less what a removal reached: a removal
// reaches the segments written before it, never a later one. With `positions` each record's
// positions too (none where the entry kept none or they cannot be read). False when the
// message numbers are damaged.
bool appendPart(std::int64_t seg, std::string_view ids, std::string_view pos, bool positions,
                const RemovedAt& dead, const RemovedAt& gone, KeyList& out) {
    const std::size_t first = out.values.size();
    if (!decodeAscending(ids.data(), static_cast<int>(ids.size()), out.values)) return false;
    const std::size_t m = out.values.size() - first;
    if (positions) {
        const std::uint32_t base = out.start.back();
        if (pos.empty() ||
            !decodePositions(pos.data(), static_cast<int>(pos.size()), m, out.start, out.at)) {
            out.at.resize(base);
            out.start.resize(first + 1);
            out.start.insert(out.start.end(), m, base);
        }
    }
    if (gone.empty() && dead.empty()) return true;
    auto removed = [&](std::uint32_t msg) {
        if (const auto g = gone.find(msg); g != gone.end() && g->second >= seg) return true;
        const auto d = dead.find(msg);
        return d != dead.end() && d->second >= seg;
    };
    std::size_t kept = first;
    if (!positions) {
        for (std::size_t i = first; i < out.values.size(); ++i)
            if (!removed(out.values[i])) out.values[kept++] = out.values[i];
        out.values.resize(kept);
        return true;
    }
    std::uint32_t to = out.start[first];
    for (std::size_t i = first; i < out.values.size(); ++i) {
        const std::uint32_t msg = out.values[i];
        if (removed(msg)) continue;
        const std::uint32_t from = out.start[i], n = out.start[i + 1] - from;
        std::copy(out.at.begin() + from, out.at.begin() + from + n, out.at.begin() + to);
        out.values[kept] = msg;
        out.start[kept] = to;
        to += n;
        ++kept;
    }
    out.values.resize(kept);
    out.start.resize(kept + 1);
    out.start[kept] = to;
    out.at.resize(to);
    return true;
}

// The parts of a list in ascending message order: later segments mostly hold later messages,
// so their concatenation is often in order already.
void sortList(KeyList& out, bool positions) {
    if (std::is_sorted(out.values.begin(), out.values.end())) return;
    if (!positions) {
        std::sort(out.values.begin(), out.values.end());
        return;
    }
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
}

// A list's positions as an entry keeps them; empty when no record has any.
std::string encodeListPositions(const KeyList& list) {
    std::string blob;
    if (list.at.empty()) return blob;
    for (std::size_t i = 0; i < list.values.size(); ++i)
        encodePositions(blob, list.at.data() + list.start[i], list.start[i + 1] - list.start[i]);
    return blob;
}

// The entries of one word in segments that nothing removed from, joined as they stand when
// their messages follow each other: each one's first gap rebased, the positions copied (a
// record of an entry without positions gets a count of 0). False when they do not follow
// each other or cannot be read; the caller then merges them record by record.
bool joinEntries(const std::vector<const pages::Entry*>& parts, std::string& ids, std::string& pos,
                 std::uint64_t& records) {
    ids.clear(), pos.clear();
    records = 0;
    bool anyPos = false;
    for (const pages::Entry* e : parts) anyPos = anyPos || !e->pos.empty();
    std::uint64_t last = 0;
    for (const pages::Entry* e : parts) {
        const char* p = e->ids.data();
        const char* end = p + e->ids.size();
        std::uint64_t first = 0, at = 0, n = 0;
        const char* rest = p;
        while (p < end) {
            std::uint64_t d;
            if (!getVarint(p, end, d) || (n > 0 && d == 0)) return false;
            at += d;
            if (n++ == 0) first = at, rest = p;
        }
        if (n == 0 || at > 0xFFFFFFFFull || (records > 0 && first <= last)) return false;
        putVarint(ids, first - last);
        ids.append(rest, static_cast<std::size_t>(end - rest));
        if (anyPos) {
            if (e->pos.empty())
                pos.append(static_cast<std::size_t>(n), '\0');
            else
                pos.append(e->pos);
        }
        last = at;
        records += n;
    }
    return true;
}

// A segment being written, page by page, its entries in word order.
struct SegmentOut {
    Segment s;
    pages::PageBuilder page;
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
    // A walk by word reads the probed word's messages where they are: a frequent word's list
    // would otherwise be copied at every walk a browse page starts.
    std::shared_ptr<const std::vector<std::uint64_t>> shared;
    std::uint64_t stamp = 0;
    const std::vector<std::uint64_t>& values() const { return shared ? *shared : items; }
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
    Error listOf(std::uint32_t word, bool positions, KeyList& out);
    Error deadOf(std::uint32_t word, RemovedAt& dead);
    Error entryOf(const Segment& s, std::uint32_t word, bool positions, std::string& ids,
                  std::string& pos, bool& found);
    Error nextWord(bool forward, std::int64_t after, std::int64_t& word);
    Error damagedList(std::uint32_t word) const;
    Error readPage(const StmtUse& q, std::int64_t id, std::string_view& data);
    Error allDead(std::unordered_map<std::uint32_t, RemovedAt>& dead);
    Error probeWord(std::uint32_t word);
    Error topMessage(std::int64_t& top);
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
    void clearPending();
    Error addEntry(SegmentOut& out, std::uint32_t word, const KeyList& list);
    Error addEncoded(SegmentOut& out, std::uint32_t word, std::uint64_t records,
                     std::string_view ids, std::string_view pos);
    Error writePage(SegmentOut& out);
    Error writePageRows(std::int64_t id, const pages::PageBuilder& page);
    Error closeSegment(SegmentOut& out);
    Error mergeNewest();
    Error writeLists(const std::vector<Pair>& pairs, std::int64_t seg,
                     const PairPositions* positions);
    Error removeWord(std::uint32_t word);
    Error removeEntry(Pair p, std::int64_t seq, std::size_t idx);
    void forgetGroupHolding(Pair p, std::int64_t seq);
    Error rebuild();
    Error convertOldLayout();
    Error convertFirstLayout();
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
    bool firstLayout_ = false;
    // What waits to be written, in append order (a removed one zeroed with its flag).
    std::vector<Pair> pending_;
    std::vector<bool> pendingGone_;
    std::size_t pendingAlive_ = 0;
    bool pendingChecked_ = true;  // every pending pair was checked for a duplicate when added
    std::unordered_set<std::uint64_t> pendingSet_;
    PairPositions pendingAt_;            // the positions of each pending pair
    std::vector<std::uint32_t> staged_;  // setPositions(): for the next add
    std::vector<std::uint32_t> addAt_;   // add()'s own, sorted
    // State read from meta, segs, killed and gone, read again when another connection commits.
    std::int64_t count_ = 0, seg_ = 0;
    std::vector<Segment> segs_;  // oldest first
    std::unordered_map<std::uint32_t, std::int64_t> killed_;
    RemovedAt gone_;
    std::int64_t version_ = -1;
    std::uint64_t rollbacksSeen_ = 0;
    std::uint64_t syncedRead_ = 0;
    // The messages of the word last probed by the unique key (an AND probes one word hit by hit)
    // or walked by the word key.
    struct Probe {
        std::uint32_t word = 0;
        std::uint64_t stamp = ~0ull;
        // Never changed once made: walks share it, and a new probe makes a new one.
        std::shared_ptr<const std::vector<std::uint64_t>> msgs =
            std::make_shared<const std::vector<std::uint64_t>>();
    } probe_;
    // The highest message with a run: a walk by message past it needs no read (the indexer
    // asks for each message it reads whether it holds records already).
    struct Top {
        std::uint64_t stamp = ~0ull;
        std::int64_t msg = -1;
    } top_;
    Stmt dataVersion_, topMsg_, runBySeq_, runsByMsg_, runAfter_, runBefore_, msgAfter_, msgBefore_,
        deadOf_, insRun_, updRun_, delRun_, insDead_, delDead_, meta_, pageOf_, posPageOf_,
        pagesOf_, posPagesOf_, insPage_, insPosPage_, delPosPage_, delPages_, delPosPages_,
        insSegRow_, delSegRows_;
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

// The tables of the lists.
std::string listsSql(const std::string& prefix) {
    return "CREATE TABLE " + prefix + "segs(seg INTEGER PRIMARY KEY, n INTEGER NOT NULL, firsts BLOB NOT NULL); "
           "CREATE TABLE " + prefix + "post(id INTEGER PRIMARY KEY, data BLOB NOT NULL); "
           "CREATE TABLE " + prefix + "pos(id INTEGER PRIMARY KEY, data BLOB NOT NULL); ";
}

// The tables of the store, in the schema `prefix` names ("" or "alias.").
std::string schemaSql(const std::string& prefix, bool withMeta) {
    std::string sql = withMeta ? "CREATE TABLE " + prefix + "meta(name TEXT PRIMARY KEY, value TEXT); " : "";
    return sql + "CREATE TABLE " + prefix +
           "runs(seq INTEGER PRIMARY KEY AUTOINCREMENT, msg INTEGER NOT NULL, words BLOB NOT "
           "NULL); CREATE INDEX " + prefix + "runs_msg ON runs(msg); " + listsSql(prefix) +
           "CREATE TABLE " + prefix +
           "dead(word INTEGER NOT NULL, msg INTEGER NOT NULL, seg INTEGER NOT NULL, PRIMARY "
           "KEY(word, msg)) WITHOUT ROWID; CREATE TABLE " +
           prefix + "killed(word INTEGER PRIMARY KEY, seq INTEGER NOT NULL); CREATE TABLE " +
           prefix + "gone(msg INTEGER PRIMARY KEY, seg INTEGER NOT NULL); ";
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
    static const std::set<std::string> kOwn = {"meta", "runs", "segs",   "post",
                                               "pos",  "dead", "killed", "gone"};
    static const std::set<std::string> kFirst = {"meta", "runs", "post", "dead",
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
    oldLayout_ = firstLayout_ = false;
    auto own = [&](const std::set<std::string>& set, std::size_t optional) {
        std::size_t of = 0;
        for (const std::string& t : set) of += tables.count(t);
        return !foreign(set) && of + optional >= set.size();
    };
    if (values["store"] == kStore) {
        if (!own(kOwn, 0)) return tpsError(err::kInvalidDataFile, "its tables are not its own");
    } else if (values["store"] == kFirstStore) {
        // Its table of positions came with the first write that had any.
        if (!own(kFirst, tables.count("pos") ? 0 : 1))
            return tpsError(err::kInvalidDataFile, "its tables are not its own");
        firstLayout_ = true;
    } else if (tables.count("rec") && !foreign(kOld)) {
        oldLayout_ = true;
    } else {
        return tpsError(err::kInvalidDataFile, "its tables are not its own");
    }
    if (values["layout"] != decl_.signature()) return tpsError(err::kRecordDeclaration);
    if (oldLayout_ || firstLayout_)
        return tpsError(err::kKeysInvalid, "the index is stored in an older layout");
    return {};
}

void PostingDriver::dropStatements() {
    for (Stmt* s : {&dataVersion_, &topMsg_, &runBySeq_, &runsByMsg_, &runAfter_, &runBefore_,
                    &msgAfter_, &msgBefore_, &deadOf_, &insRun_, &updRun_, &delRun_, &insDead_,
                    &delDead_, &meta_, &pageOf_, &posPageOf_, &pagesOf_, &posPagesOf_, &insPage_,
                    &insPosPage_, &delPosPage_, &delPages_, &delPosPages_, &insSegRow_,
                    &delSegRows_})
        *s = Stmt();
}

Error PostingDriver::prepare() {
    dropStatements();
    if (oldLayout_ || firstLayout_) return {};  // nothing but the conversion reads it
    Error e;
    sqlite3* db = conn_->db();
    const std::string runs = tbl("runs"), post = tbl("post"), pos = tbl("pos");
    dataVersion_ = Stmt(db, "PRAGMA " + alias_ + ".data_version", &e);
    topMsg_ = Stmt(db, "SELECT max(msg) FROM " + runs, &e);
    runBySeq_ = Stmt(db, "SELECT msg, words FROM " + runs + " WHERE seq=?1", &e);
    runsByMsg_ = Stmt(db, "SELECT seq, words FROM " + runs + " WHERE msg=?1 ORDER BY seq", &e);
    runAfter_ = Stmt(db, "SELECT seq, msg, words FROM " + runs + " WHERE seq>?1 ORDER BY seq LIMIT 1", &e);
    runBefore_ =
        Stmt(db, "SELECT seq, msg, words FROM " + runs + " WHERE seq<?1 ORDER BY seq DESC LIMIT 1", &e);
    msgAfter_ = Stmt(db, "SELECT msg FROM " + runs + " WHERE msg>?1 ORDER BY msg LIMIT 1", &e);
    msgBefore_ = Stmt(db, "SELECT msg FROM " + runs + " WHERE msg<?1 ORDER BY msg DESC LIMIT 1", &e);
    deadOf_ = Stmt(db, "SELECT msg, seg FROM " + tbl("dead") + " WHERE word=?1", &e);
    insRun_ = Stmt(db, "INSERT INTO " + runs + "(msg, words) VALUES(?1, ?2)", &e);
    updRun_ = Stmt(db, "UPDATE " + runs + " SET words=?2 WHERE seq=?1", &e);
    delRun_ = Stmt(db, "DELETE FROM " + runs + " WHERE seq=?1", &e);
    insDead_ = Stmt(db, "INSERT OR REPLACE INTO " + tbl("dead") + " VALUES(?1, ?2, ?3)", &e);
    delDead_ = Stmt(db, "DELETE FROM " + tbl("dead") + " WHERE word=?1", &e);
    meta_ = Stmt(db, "UPDATE " + tbl("meta") + " SET value=?2 WHERE name=?1", &e);
    pageOf_ = Stmt(db, "SELECT data FROM " + post + " WHERE id=?1", &e);
    posPageOf_ = Stmt(db, "SELECT data FROM " + pos + " WHERE id=?1", &e);
    pagesOf_ = Stmt(db, "SELECT id, data FROM " + post + " WHERE id>=?1 AND id<?2 ORDER BY id", &e);
    posPagesOf_ = Stmt(db, "SELECT id, data FROM " + pos + " WHERE id>=?1 AND id<?2 ORDER BY id", &e);
    insPage_ = Stmt(db, "INSERT OR REPLACE INTO " + post + " VALUES(?1, ?2)", &e);
    insPosPage_ = Stmt(db, "INSERT OR REPLACE INTO " + pos + " VALUES(?1, ?2)", &e);
    delPosPage_ = Stmt(db, "DELETE FROM " + pos + " WHERE id=?1", &e);
    delPages_ = Stmt(db, "DELETE FROM " + post + " WHERE id>=?1 AND id<?2", &e);
    delPosPages_ = Stmt(db, "DELETE FROM " + pos + " WHERE id>=?1 AND id<?2", &e);
    insSegRow_ = Stmt(db, "INSERT OR REPLACE INTO " + tbl("segs") + " VALUES(?1, ?2, ?3)", &e);
    delSegRows_ = Stmt(db, "DELETE FROM " + tbl("segs") + " WHERE seg>=?1 AND seg<=?2", &e);
    return e;
}

void PostingDriver::clearPending() {
    // Cleared, not freed: the next flush fills them as far again.
    pending_.clear(), pendingGone_.clear(), pendingSet_.clear();
    pendingAt_.start.assign(1, 0);
    pendingAt_.at.clear();
    pendingAlive_ = 0;
    pendingChecked_ = true;
}

Error PostingDriver::loadState() {
    Error e;
    segs_.clear();
    killed_.clear();
    gone_.clear();
    {
        Stmt s(conn_->db(), "SELECT seg, n, firsts FROM " + tbl("segs") + " ORDER BY seg", &e);
        if (e) return e;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            Segment g;
            g.seg = sqlite3_column_int64(s.get(), 0);
            g.n = sqlite3_column_int64(s.get(), 1);
            if (g.seg < 0 || g.seg >= kLastSeg ||
                !decodeAscending(sqlite3_column_blob(s.get(), 2), sqlite3_column_bytes(s.get(), 2),
                                 g.firsts))
                return tpsError(err::kKeysInvalid, "the directory of the lists is damaged");
            segs_.push_back(std::move(g));
        }
        if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    }
    {
        Stmt s(conn_->db(), "SELECT name, value FROM " + tbl("meta") + " WHERE name IN ('count','seg')", &e);
        if (e) return e;
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
            (name == "count" ? count_ : seg_) = sqlite3_column_int64(s.get(), 1);
        }
        // Each build numbers its segment one past this.
        if (seg_ < 0 || seg_ >= kLastSeg - 1)
            return tpsError(err::kKeysInvalid, "the count of builds is damaged");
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
    KeyList list;
    if (Error e = listOf(word, false, list)) return e;
    out.assign(list.values.begin(), list.values.end());
    return {};
}

Error PostingDriver::damagedList(std::uint32_t word) const {
    return tpsError(err::kKeysInvalid, "the list of word " + std::to_string(word) + " is damaged");
}

// The records of `word` removed one by one, with the segment each removal reached up to.
Error PostingDriver::deadOf(std::uint32_t word, RemovedAt& dead) {
    dead.clear();
    const StmtUse s = deadOf_.use();
    sqlite3_bind_int64(s, 1, word);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        dead[static_cast<std::uint32_t>(sqlite3_column_int64(s, 0))] = sqlite3_column_int64(s, 1);
    return rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
}

// Row `id` of the page statement in use `q`: its bytes, valid while `q` is in use; empty when
// there is no such row (no positions were kept, or every entry of the page was removed).
Error PostingDriver::readPage(const StmtUse& q, std::int64_t id, std::string_view& data) {
    data = {};
    sqlite3_bind_int64(q, 1, id);
    const int rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) data = blobView(q, 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
}

// Every record removed one by one: by word, the segment each removal reached up to.
Error PostingDriver::allDead(std::unordered_map<std::uint32_t, RemovedAt>& dead) {
    Error e;
    Stmt q(conn_->db(), "SELECT word, msg, seg FROM " + tbl("dead"), &e);
    if (e) return e;
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW)
        dead[static_cast<std::uint32_t>(sqlite3_column_int64(q.get(), 0))]
            [static_cast<std::uint32_t>(sqlite3_column_int64(q.get(), 1))] =
                sqlite3_column_int64(q.get(), 2);
    return rc == SQLITE_DONE ? Error{} : sqlToError(conn_->db(), rc);
}

// The entry of `word` in segment `s`, its bytes copied into `ids` and, with `positions`, `pos`
// (empty where none were kept); `found` false when the segment has none.
Error PostingDriver::entryOf(const Segment& s, std::uint32_t word, bool positions, std::string& ids,
                             std::string& pos, bool& found) {
    found = false;
    const std::ptrdiff_t k = s.pageFor(word);
    if (k < 0) return {};
    const std::int64_t id = pageId(s.seg, static_cast<std::size_t>(k));
    const StmtUse q = pageOf_.use();
    const StmtUse qp = posPageOf_.use();
    std::string_view page, posPage;
    if (Error e = readPage(q, id, page)) return e;
    if (positions) {
        if (Error e = readPage(qp, id, posPage)) return e;
    }
    pages::PageReader r(page, posPage);
    pages::Entry entry;
    while (r.next(entry)) {
        if (entry.word < word) continue;
        if (entry.word > word) return {};
        ids.assign(entry.ids);
        pos.assign(entry.pos);
        found = true;
        return {};
    }
    return r.damaged() ? damagedList(word) : Error{};
}

// The records of a word, ascending, from every segment that holds it, without what was removed
// since; with `positions`, each one's positions (none for an entry written without them or
// whose positions cannot be read).
Error PostingDriver::listOf(std::uint32_t word, bool positions, KeyList& out) {
    out = KeyList{};
    if (positions) out.start.assign(1, 0);
    RemovedAt dead;
    if (Error e = deadOf(word, dead)) return e;
    std::string ids, pos;
    for (const Segment& s : segs_) {
        bool found = false;
        if (Error e = entryOf(s, word, positions, ids, pos, found)) return e;
        if (found && !appendPart(s.seg, ids, pos, positions, dead, gone_, out))
            return damagedList(word);
    }
    sortList(out, positions);
    return {};
}

// The first word after (or the last before) `after` that a segment holds, -1 when there is
// none. A word whose records were all removed may be given; its list is then empty.
Error PostingDriver::nextWord(bool forward, std::int64_t after, std::int64_t& word) {
    word = -1;
    for (const Segment& s : segs_) {
        const auto& f = s.firsts;
        // The page to look in: the last that may hold a word beyond `after`.
        std::ptrdiff_t k;
        if (forward) {
            if (after >= 0xFFFFFFFFll) continue;
            k = after < 0 ? -1 : s.pageFor(static_cast<std::uint32_t>(after));
        } else {
            if (after <= 0) continue;
            k = after > 0xFFFFFFFFll
                    ? static_cast<std::ptrdiff_t>(f.size()) - 1
                    : std::lower_bound(f.begin(), f.end(), static_cast<std::uint32_t>(after)) -
                          f.begin() - 1;
        }
        std::int64_t found = -1;
        if (k >= 0) {
            const StmtUse q = pageOf_.use();
            std::string_view page;
            if (Error e = readPage(q, pageId(s.seg, static_cast<std::size_t>(k)), page)) return e;
            pages::PageReader r(page, {});
            pages::Entry entry;
            while (r.next(entry)) {
                if (forward && entry.word > after) {
                    found = entry.word;
                    break;
                }
                if (!forward && entry.word < after) found = entry.word;
            }
            if (r.damaged()) return damagedList(f[static_cast<std::size_t>(k)]);
        }
        // Nothing beyond it in that page: the next page's first word, or (backwards) the
        // page's own, which may be gone; a walk then goes on from it.
        if (forward && found < 0 && static_cast<std::size_t>(k + 1) < f.size())
            found = f[static_cast<std::size_t>(k + 1)];
        if (!forward && found < 0 && k >= 0) found = f[static_cast<std::size_t>(k)];
        if (found >= 0 && (word < 0 || (forward ? found < word : found > word))) word = found;
    }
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
    auto msgs = std::make_shared<std::vector<std::uint64_t>>();
    if (Error e = messagesOf(word, *msgs)) return e;
    probe_.msgs = std::move(msgs);
    probe_.word = word;
    probe_.stamp = stamp();
    return {};
}

Error PostingDriver::topMessage(std::int64_t& top) {
    if (top_.stamp != stamp()) {
        const StmtUse s = topMsg_.use();
        const int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) return sqlToError(conn_->db(), rc);
        top_.msg = sqlite3_column_type(s, 0) == SQLITE_NULL ? -1 : sqlite3_column_int64(s, 0);
        top_.stamp = stamp();
    }
    top = top_.msg;
    return {};
}

// Loads group `group` of the walk's order (a message, a word, a run); `found` false when a
// run is not there (any more). What waits to be written is read in place, never copied.
Error PostingDriver::loadGroup(Walk& w, std::int64_t group, bool& found) {
    w.loaded = false;
    w.group = group;
    w.shared.reset();
    found = false;
    if (w.key == 0) {
        std::int64_t top;
        if (Error e = topMessage(top)) return e;
        if (group > top)
            w.items.clear();
        else if (Error e = wordsOf(static_cast<std::uint32_t>(group), w.items))
            return e;
    } else if (w.key == 1) {
        if (Error e = probeWord(static_cast<std::uint32_t>(group))) return e;
        w.items.clear();
        w.shared = probe_.msgs;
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
    return w.key < 0 && w.group == kPendingSeq ? pending_.size() : w.values().size();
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
    const Stmt& q = forward ? msgAfter_ : msgBefore_;
    for (std::int64_t at = after;;) {
        std::int64_t group;
        if (w.key == 1) {
            if (Error e = nextWord(forward, at, group)) return e;
            if (group < 0) return {};
        } else {
            std::int64_t top;
            if (Error e = topMessage(top)) return e;
            if (forward && at >= top) return {};
            const StmtUse s = q.use();
            sqlite3_bind_int64(s, 1, at);
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) return {};
            if (rc != SQLITE_ROW) return sqlToError(conn_->db(), rc);
            group = sqlite3_column_int64(s, 0);
        }
        if (Error e = loadGroup(w, group, found)) return e;
        if (!w.values().empty()) return {};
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
            const auto& v = w.values();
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
            const std::vector<std::uint64_t>& msgs = *probe_.msgs;
            found = std::binary_search(msgs.begin(), msgs.end(), std::uint64_t{p.msg});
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
    // They go with this add alone; both vectors keep their memory for the next.
    std::vector<std::uint32_t>& at = addAt_;
    at.swap(staged_);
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
        loadState();  // the segments as the rollback left them
        return e;
    }
    clearPending();
    return {};
}

Error PostingDriver::writePending(std::vector<Pair>& pairs, const PairPositions* positions) {
    // The unique key first: within the new pairs, and against the stored ones.
    if (!pendingChecked_) {
        const std::vector<std::uint64_t> keys = sortedKeys(pairs);
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
            return tpsError(err::kDuplicateKey);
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

// A word's list goes into the segment being written; a list that holds nothing is left out.
Error PostingDriver::addEntry(SegmentOut& out, std::uint32_t word, const KeyList& list) {
    if (list.values.empty()) return {};
    return addEncoded(out, word, list.values.size(), encodeAscending(list.values),
                      encodeListPositions(list));
}

Error PostingDriver::addEncoded(SegmentOut& out, std::uint32_t word, std::uint64_t records,
                                std::string_view ids, std::string_view pos) {
    out.page.add(word, records, ids, pos);
    out.s.n += static_cast<std::int64_t>(records);
    return out.page.full() ? writePage(out) : Error{};
}

Error PostingDriver::writePage(SegmentOut& out) {
    if (out.page.empty()) return {};
    if (out.s.firsts.size() >= (std::size_t{1} << kPageBits))
        return tpsError(err::kUnsupported, "a segment of the lists has too many pages");
    if (Error e = writePageRows(pageId(out.s.seg, out.s.firsts.size()), out.page)) return e;
    out.s.firsts.push_back(out.page.first());
    out.page.clear();
    return {};
}

// Page `id` as `page` holds it: its entries, and their positions or no row for them.
Error PostingDriver::writePageRows(std::int64_t id, const pages::PageBuilder& page) {
    for (const bool positions : {false, true}) {
        const std::string& data = positions ? page.pos() : page.ids();
        if (positions && data.empty()) {
            const StmtUse d = delPosPage_.use();
            sqlite3_bind_int64(d, 1, id);
            return stepDone(d);
        }
        const StmtUse s = (positions ? insPosPage_ : insPage_).use();
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_blob(s, 2, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
        if (Error e = stepDone(s)) return e;
    }
    return {};
}

// The last page and the segment's directory; the segment joins the newest end of the list.
Error PostingDriver::closeSegment(SegmentOut& out) {
    if (Error e = writePage(out)) return e;
    if (out.s.firsts.empty()) return {};
    const std::string firsts = encodeAscending(out.s.firsts);
    const StmtUse s = insSegRow_.use();
    sqlite3_bind_int64(s, 1, out.s.seg);
    sqlite3_bind_int64(s, 2, out.s.n);
    sqlite3_bind_blob(s, 3, firsts.data(), static_cast<int>(firsts.size()), SQLITE_STATIC);
    if (Error e = stepDone(s)) return e;
    segs_.push_back(std::move(out.s));
    return {};
}

// Once there are more than kMaxSegments, the newest become one, numbered as the newest of them
// and without what was removed from them: the newest two, and each older one that holds no
// more than those taken so far. So a record is rewritten a few times over the file's life, and
// a merge reads and writes only the pages of the segments it takes.
Error PostingDriver::mergeNewest() {
    if (segs_.size() <= kMaxSegments) return {};
    std::size_t from = segs_.size() - 2;
    std::int64_t taken = segs_[from].n + segs_[from + 1].n;
    while (from > 0 && segs_[from - 1].n <= taken) taken += segs_[--from].n;
    const bool all = from == 0;
    const std::int64_t lo = pageId(segs_[from].seg, 0), hi = pageId(segs_.back().seg + 1, 0);
    // Their pages read whole first: the merged segment takes the newest one's number.
    struct Source {
        std::int64_t seg = 0;
        std::vector<std::string> ids, pos;  // by page
        std::size_t page = 0;
        std::optional<pages::PageReader> reader;
        pages::Entry entry;
        bool valid = false;
    };
    std::vector<Source> sources(segs_.size() - from);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Segment& g = segs_[from + i];
        sources[i].seg = g.seg;
        sources[i].ids.resize(g.firsts.size());
        sources[i].pos.resize(g.firsts.size());
    }
    for (const bool positions : {false, true}) {
        const StmtUse q = (positions ? posPagesOf_ : pagesOf_).use();
        sqlite3_bind_int64(q, 1, lo);
        sqlite3_bind_int64(q, 2, hi);
        int rc;
        std::size_t at = 0;
        while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
            const std::int64_t id = sqlite3_column_int64(q, 0);
            const std::int64_t seg = id >> kPageBits;
            const auto page = static_cast<std::size_t>(id & ((std::int64_t{1} << kPageBits) - 1));
            while (at < sources.size() && sources[at].seg < seg) ++at;
            if (at == sources.size() || sources[at].seg != seg || page >= sources[at].ids.size())
                return tpsError(err::kKeysInvalid, "a page of the lists is not in its directory");
            (positions ? sources[at].pos : sources[at].ids)[page].assign(blobView(q, 1));
        }
        if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    }
    std::unordered_map<std::uint32_t, RemovedAt> dead;
    if (Error e = allDead(dead)) return e;
    for (Stmt* d : {&delPages_, &delPosPages_}) {
        const StmtUse s = d->use();
        sqlite3_bind_int64(s, 1, lo);
        sqlite3_bind_int64(s, 2, hi);
        if (Error e = stepDone(s)) return e;
    }
    {
        const StmtUse s = delSegRows_.use();
        sqlite3_bind_int64(s, 1, segs_[from].seg);
        sqlite3_bind_int64(s, 2, segs_.back().seg);
        if (Error e = stepDone(s)) return e;
    }
    // Each source's entries in word order; the words taken one by one from all of them.
    auto advance = [](Source& src) -> bool {
        for (;;) {
            if (src.reader && src.reader->next(src.entry)) return src.valid = true;
            if (src.reader && src.reader->damaged()) return false;
            src.valid = false;
            if (src.page == src.ids.size()) return true;
            src.reader.emplace(src.ids[src.page], src.pos[src.page]);
            ++src.page;
        }
    };
    for (Source& src : sources)
        if (!advance(src)) return tpsError(err::kKeysInvalid, "a page of the lists is damaged");
    SegmentOut out;
    out.s.seg = segs_.back().seg;
    segs_.resize(from);
    static const RemovedAt kNone;
    KeyList list;
    std::string joinedIds, joinedPos;
    for (;;) {
        std::int64_t word = -1;
        for (const Source& src : sources)
            if (src.valid && (word < 0 || src.entry.word < word)) word = src.entry.word;
        if (word < 0) break;
        const auto w = static_cast<std::uint32_t>(word);
        const auto d = dead.find(w);
        if (d == dead.end() && gone_.empty()) {
            std::vector<const pages::Entry*> parts;
            for (const Source& src : sources)
                if (src.valid && src.entry.word == w) parts.push_back(&src.entry);
            std::uint64_t records = 0;
            if (joinEntries(parts, joinedIds, joinedPos, records)) {
                if (Error e = addEncoded(out, w, records, joinedIds, joinedPos)) return e;
                for (Source& src : sources)
                    if (src.valid && src.entry.word == w && !advance(src))
                        return tpsError(err::kKeysInvalid, "a page of the lists is damaged");
                continue;
            }
        }
        list = KeyList{};
        list.start.assign(1, 0);
        for (Source& src : sources) {
            if (!src.valid || src.entry.word != w) continue;
            if (!appendPart(src.seg, src.entry.ids, src.entry.pos, true,
                            d == dead.end() ? kNone : d->second, gone_, list))
                return damagedList(w);
            if (!advance(src)) return tpsError(err::kKeysInvalid, "a page of the lists is damaged");
        }
        sortList(list, true);
        if (Error e = addEntry(out, w, list)) return e;
    }
    if (Error e = closeSegment(out)) return e;
    // Every segment was merged: what was removed is carried out of all of them.
    if (all) {
        for (const char* t : {"dead", "gone"})
            if (Error e = exec("DELETE FROM " + tbl(t))) return e;
        gone_.clear();
    }
    return {};
}

// One segment numbered `seg` of the lists of `pairs` (word 0 is no part of the key), then the
// merge of the newest segments if they are too many.
Error PostingDriver::writeLists(const std::vector<Pair>& pairs, std::int64_t seg,
                                const PairPositions* positions) {
    // By word and message, each with the pair it came from (for its positions).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byWord;
    byWord.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].word != 0)
            byWord.emplace_back(static_cast<std::uint64_t>(pairs[i].word) << 32 | pairs[i].msg,
                                static_cast<std::uint32_t>(i));
    sortByWord(byWord);
    SegmentOut out;
    out.s.seg = seg;
    KeyList list;
    for (std::size_t i = 0; i < byWord.size();) {
        const auto word = static_cast<std::uint32_t>(byWord[i].first >> 32);
        list.values.clear();
        list.start.assign(1, 0);
        list.at.clear();
        for (; i < byWord.size() && (byWord[i].first >> 32) == word; ++i) {
            list.values.push_back(static_cast<std::uint32_t>(byWord[i].first));
            if (positions != nullptr) {
                const std::uint32_t k = byWord[i].second;
                const std::uint32_t from = positions->start[k], to = positions->start[k + 1];
                list.at.insert(list.at.end(), positions->at.begin() + from, positions->at.begin() + to);
            }
            list.start.push_back(static_cast<std::uint32_t>(list.at.size()));
        }
        if (Error e = addEntry(out, word, list)) return e;
    }
    if (Error e = closeSegment(out)) return e;
    return mergeNewest();
}

// A word's entries leave the pages that hold them; the directories keep their first words,
// which still bound what each page holds.
Error PostingDriver::removeWord(std::uint32_t word) {
    pages::PageBuilder kept;
    for (const Segment& s : segs_) {
        const std::ptrdiff_t k = s.pageFor(word);
        if (k < 0) continue;
        const std::int64_t id = pageId(s.seg, static_cast<std::size_t>(k));
        kept.clear();
        bool had = false;
        {
            const StmtUse q = pageOf_.use();
            const StmtUse qp = posPageOf_.use();
            std::string_view page, posPage;
            if (Error e = readPage(q, id, page)) return e;
            if (Error e = readPage(qp, id, posPage)) return e;
            pages::PageReader r(page, posPage);
            pages::Entry entry;
            while (r.next(entry)) {
                if (entry.word == word) had = true;
                else kept.add(entry.word, entry.records, entry.ids, entry.pos);
            }
            if (r.damaged()) return damagedList(word);
        }
        if (!had) continue;
        if (Error e = writePageRows(id, kept)) return e;
    }
    const StmtUse d = delDead_.use();
    sqlite3_bind_int64(d, 1, word);
    return stepDone(d);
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
            if (Error e = removeWord(p.word)) return e;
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
        for (const char* t : {"runs", "segs", "post", "pos", "dead", "killed", "gone"})
            if (Error e = exec("DELETE FROM " + tbl(t))) return e;
        return writeMeta("count", 0);
    });
    if (!e) {
        count_ = 0;
        segs_.clear(), killed_.clear(), gone_.clear();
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
    if (oldLayout_ || firstLayout_) {
        ++writes_;
        Error e = savepoint("qvpostconv", [&] {
            return oldLayout_ ? convertOldLayout() : convertFirstLayout();
        });
        if (e) return e;
        oldLayout_ = firstLayout_ = false;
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
    {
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
    for (const char* t : {"segs", "post", "pos", "dead", "killed", "gone"})
        if (Error e = exec("DELETE FROM " + tbl(t))) return e;
    segs_.clear(), killed_.clear(), gone_.clear();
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
    oldLayout_ = false;
    if (Error e = prepare()) return e;
    count_ = 0, seg_ = 0;
    segs_.clear(), killed_.clear(), gone_.clear();
    pendingChecked_ = false;
    return writePending(pairs, nullptr);  // an index of that layout kept no positions
}

// The first layout of this store kept a row per word and segment, with the same lists and
// positions: they become one segment, with what was removed carried out.
Error PostingDriver::convertFirstLayout() {
    Error e;
    bool positions = false;
    {
        Stmt t(conn_->db(), "SELECT 1 FROM " + tbl("sqlite_master") + " WHERE name='pos'", &e);
        if (e) return e;
        positions = sqlite3_step(t.get()) == SQLITE_ROW;
    }
    if ((e = exec("ALTER TABLE " + tbl("post") + " RENAME TO post1"))) return e;
    if (positions && (e = exec("ALTER TABLE " + tbl("pos") + " RENAME TO pos1"))) return e;
    if ((e = exec(listsSql(alias_ + ".")))) return e;
    firstLayout_ = false;
    if ((e = prepare()) || (e = loadState())) return e;
    std::unordered_map<std::uint32_t, RemovedAt> dead;
    if ((e = allDead(dead))) return e;
    Stmt q(conn_->db(),
           positions ? "SELECT p.word, p.seg, p.ids, q.at FROM " + tbl("post1") + " p LEFT JOIN " +
                           tbl("pos1") + " q ON q.word=p.word AND q.seg=p.seg ORDER BY p.word, p.seg"
                     : "SELECT word, seg, ids, NULL FROM " + tbl("post1") + " ORDER BY word, seg",
           &e);
    if (e) return e;
    static const RemovedAt kNone;
    SegmentOut out;
    out.s.seg = seg_ + 1;  // newer than every removal, which it carries out
    KeyList list;
    std::int64_t word = -1;
    auto close = [&]() -> Error {
        if (word < 0) return {};
        sortList(list, true);
        return addEntry(out, static_cast<std::uint32_t>(word), list);
    };
    int rc;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        const std::int64_t w = sqlite3_column_int64(q.get(), 0);
        if (w != word) {
            if ((e = close())) return e;
            word = w;
            list = KeyList{};
            list.start.assign(1, 0);
        }
        const auto d = dead.find(static_cast<std::uint32_t>(w));
        if (!appendPart(sqlite3_column_int64(q.get(), 1), blobView(q.get(), 2), blobView(q.get(), 3), true,
                        d == dead.end() ? kNone : d->second, gone_, list))
            return damagedList(static_cast<std::uint32_t>(w));
    }
    if (rc != SQLITE_DONE) return sqlToError(conn_->db(), rc);
    if ((e = close()) || (e = closeSegment(out))) return e;
    q = Stmt();
    for (const std::string& sql :
         {"DROP TABLE " + tbl("post1"), std::string(positions ? "DROP TABLE " + tbl("pos1") : ""),
          "DELETE FROM " + tbl("dead"), "DELETE FROM " + tbl("gone"),
          "UPDATE " + tbl("meta") + " SET value='" + kStore + "' WHERE name='store'"})
        if (!sql.empty() && (e = exec(sql))) return e;
    gone_.clear();
    if ((e = writeMeta("seg", out.s.seg))) return e;
    seg_ = out.s.seg;
    return {};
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
