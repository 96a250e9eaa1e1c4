// Storage benchmark: the TOPSPEED driver beside the same work in hand-written SQLite.
//
// A mail-header file (124-byte records, six keys) gets 200,000 records in transactions of 400,
// is scanned whole by two keys, and is read 50,000 times at random by its id key, by get and
// by a point lookup (set from the key value, then one next, as the import's duplicate test).
// The same work is then done with plain SQLite statements over natural columns and composite
// indexes, in the same run and folder, and each figure is printed beside its hand-written twin
// with the ratio. Then appends in stream mode, flushed every 400 as the import's staging does,
// are timed beside the same appends in transactions of 400. The driver's goal is a ratio of at
// most 1.5 for each.
//
// Usage: bench_storage [records] [folder]
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 400;

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

qv::FileDecl mailDecl() {
    qv::FileDecl d("Mail", "MAI", qv::Driver::TopSpeed);
    d.longInt("DATE")
        .longInt("TIME")
        .string("SUBJECT", 50)
        .ulong("MAILID")
        .ulong("FROMID")
        .string("FROMALPHA", 10)
        .ulong("TOID")
        .string("TOALPHA", 10)
        .ulong("PAIRID")
        .string("PAIRALPHA", 25)
        .string("RECIPTYPE", 2)
        .byte("CCR")
        .byte("DUMMY")
        .byte("FG");
    const unsigned dupNc = qv::kDup | qv::kNoCase;
    d.key("IdKey", {qv::desc("MAILID")}, qv::kPrimary | qv::kNoCase)
        .key("DateKey", {qv::desc("DATE"), qv::desc("TIME"), qv::desc("MAILID")}, dupNc)
        .key("PairKey",
             {qv::asc("PAIRALPHA"), qv::asc("PAIRID"), qv::desc("DATE"), qv::desc("TIME"),
              qv::desc("MAILID")},
             dupNc)
        .key("FromKey",
             {qv::asc("FROMALPHA"), qv::asc("FROMID"), qv::desc("DATE"), qv::desc("TIME"),
              qv::desc("MAILID")},
             dupNc)
        .key("ToKey",
             {qv::asc("TOALPHA"), qv::asc("TOID"), qv::desc("DATE"), qv::desc("TIME"),
              qv::desc("MAILID")},
             dupNc)
        .key("SubjectKey",
             {qv::asc("SUBJECT"), qv::desc("DATE"), qv::desc("TIME"), qv::desc("MAILID")}, dupNc);
    return d;
}

struct Mail {
    std::int32_t date, time;
    std::string subject, from, to, pair;
    std::uint32_t id, fromId, toId, pairId;
};

std::vector<Mail> makeMails(int n) {
    std::mt19937 rng(42);
    static const char* words[] = {"report",  "Meeting", "lunch", "Re: plans", "invoice",
                                  "Holiday", "draft",   "news",  "Question",  "update"};
    static const char* people[] = {"Smith", "jones", "Miller", "brown",  "Taylor", "wilson",
                                   "Moore", "clark", "Lewis",  "walker", "Young",  "king"};
    std::vector<Mail> v;
    v.reserve(n);
    for (int i = 0; i < n; ++i) {
        Mail m;
        m.id = static_cast<std::uint32_t>(250000 + i);
        m.date = 72687 + static_cast<std::int32_t>(rng() % 9000);
        m.time = 1 + static_cast<std::int32_t>(rng() % 8640000);
        m.subject = std::string(words[rng() % 10]) + " " + std::to_string(rng() % 1000);
        m.fromId = rng() % 500;
        m.toId = rng() % 500;
        m.pairId = m.fromId;
        m.from = people[m.fromId % 12];
        m.to = people[m.toId % 12];
        m.pair = m.from + " " + std::to_string(m.pairId);
        v.push_back(std::move(m));
    }
    return v;
}

struct Figures {
    double insert = 0, scanDate = 0, scanPair = 0, get = 0, lookup = 0;
    long scanned = 0, found = 0, looked = 0;
};

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s (%s)\n", what, qv::errorText().c_str());
        std::exit(1);
    }
}

void fill(qv::DataFile& f, const Mail& m) {
    f.clear();
    f.field("DATE") = m.date;
    f.field("TIME") = m.time;
    f.field("SUBJECT") = m.subject;
    f.field("MAILID") = m.id;
    f.field("FROMID") = m.fromId;
    f.field("FROMALPHA") = m.from;
    f.field("TOID") = m.toId;
    f.field("TOALPHA") = m.to;
    f.field("PAIRID") = m.pairId;
    f.field("PAIRALPHA") = m.pair;
}

// Appends `mails` to a new file at `path` in runs of 400: in stream mode with a flush after
// each run, or each run inside a transaction. Returns the seconds.
double appendRuns(const std::string& path, const std::vector<Mail>& mails, bool stream) {
    qv::DataFile f(mailDecl());
    f.setName(path);
    check(f.create(), "create");
    check(f.open(), "open");
    const auto t = Clock::now();
    for (std::size_t i = 0; i < mails.size(); i += kBatch) {
        check(stream ? f.stream() : qv::logout(5, {&f}), "stream or logout");
        for (std::size_t j = i; j < mails.size() && j < i + kBatch; ++j) {
            fill(f, mails[j]);
            check(f.append(), "append");
        }
        check(stream ? f.flush() : qv::commit(), "flush or commit");
    }
    const double s = since(t);
    check(f.records() == static_cast<std::int64_t>(mails.size()), "appended count");
    check(f.close(), "close");
    return s;
}

Figures runDriver(const std::string& dir, const std::vector<Mail>& mails,
                  const std::vector<std::uint32_t>& probes) {
    Figures r;
    qv::DataFile f(mailDecl());
    f.setName(dir + "/IDX013.TPS");
    check(f.create(), "create");
    check(f.open(), "open");
    auto t = Clock::now();
    for (std::size_t i = 0; i < mails.size(); i += kBatch) {
        check(qv::logout(5, {&f}), "logout");
        for (std::size_t j = i; j < mails.size() && j < i + kBatch; ++j) {
            fill(f, mails[j]);
            check(f.add(), "add");
        }
        check(qv::commit(), "commit");
    }
    r.insert = since(t);
    for (const char* key : {"DateKey", "PairKey"}) {
        t = Clock::now();
        f.set(f.key(key));
        while (f.next()) ++r.scanned;
        (key[0] == 'D' ? r.scanDate : r.scanPair) = since(t);
    }
    const int id = f.key("IdKey");
    t = Clock::now();
    for (std::uint32_t p : probes) {
        f.field("MAILID") = p;
        if (f.get(id)) ++r.found;
    }
    r.get = since(t);
    t = Clock::now();
    for (std::uint32_t p : probes) {
        f.field("MAILID") = p;
        f.setFrom(id);
        if (f.next() && f.field("MAILID").num() == p) ++r.looked;
    }
    r.lookup = since(t);
    return r;
}

// Opens and closes a file of few records `times` times: with `owner`, an encrypted one. The
// key derivation of an owner string is paid once per process, so the encrypted opens may cost
// only the page decryption on top of the plain ones.
double opens(const std::string& path, const std::string& owner, int times) {
    qv::FileDecl d = mailDecl();
    if (!owner.empty()) d.encrypted();
    qv::DataFile f(d);
    f.setName(path);
    f.setOwner(owner);
    check(f.create(), "create for opens");
    check(f.open(), "open");
    for (int i = 0; i < 20; ++i) {
        f.clear();
        f.field("MAILID") = i + 1;
        check(f.add(), "add for opens");
    }
    check(f.close(), "close");
    const auto t = Clock::now();
    for (int i = 0; i < times; ++i) {
        check(f.open(), "open");
        f.set(f.key("DateKey"));
        check(f.next(), "next");
        check(f.close(), "close");
    }
    return since(t);
}

void exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::fprintf(stderr, "sql failed: %s: %s\n", sql, msg);
        std::exit(1);
    }
}

// Runs `sql` (one row, image first and mail id third) once for each probe; *hits counts the
// rows of the probe's own id. Returns the seconds.
double probeAll(sqlite3* db, const char* sql, const std::vector<std::uint32_t>& probes,
                long* hits) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
    std::vector<unsigned char> img(124);
    const auto t = Clock::now();
    for (std::uint32_t p : probes) {
        sqlite3_reset(q);
        sqlite3_bind_int64(q, 1, p);
        if (sqlite3_step(q) == SQLITE_ROW) {
            std::memcpy(img.data(), sqlite3_column_blob(q, 0), img.size());
            if (sqlite3_column_int64(q, 2) == p) ++*hits;
        }
    }
    const double s = since(t);
    sqlite3_finalize(q);
    return s;
}

Figures runPlain(const std::string& dir, const std::vector<Mail>& mails,
                 const std::vector<std::uint32_t>& probes) {
    Figures r;
    sqlite3* db = nullptr;
    if (sqlite3_open((dir + "/plain.db").c_str(), &db) != SQLITE_OK) std::exit(1);
    exec(db,
         "CREATE TABLE mail(rid INTEGER PRIMARY KEY, img BLOB, memo BLOB, date INT, time INT,"
         " subject TEXT, mailid INT, fromid INT, fromalpha TEXT, toid INT, toalpha TEXT,"
         " pairid INT, pairalpha TEXT);"
         "CREATE UNIQUE INDEX m_id ON mail(mailid DESC);"
         "CREATE INDEX m_date ON mail(date DESC, time DESC, mailid DESC);"
         "CREATE INDEX m_pair ON mail(pairalpha COLLATE NOCASE, pairid, date DESC, time DESC,"
         " mailid DESC);"
         "CREATE INDEX m_from ON mail(fromalpha COLLATE NOCASE, fromid, date DESC, time DESC,"
         " mailid DESC);"
         "CREATE INDEX m_to ON mail(toalpha COLLATE NOCASE, toid, date DESC, time DESC,"
         " mailid DESC);"
         "CREATE INDEX m_subject ON mail(subject COLLATE NOCASE, date DESC, time DESC,"
         " mailid DESC);");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO mail(img, date, time, subject, mailid, fromid, fromalpha,"
                       " toid, toalpha, pairid, pairalpha) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &ins, nullptr);
    std::vector<unsigned char> img(124, ' ');
    auto t = Clock::now();
    for (std::size_t i = 0; i < mails.size(); i += kBatch) {
        exec(db, "BEGIN");
        for (std::size_t j = i; j < mails.size() && j < i + kBatch; ++j) {
            const Mail& m = mails[j];
            sqlite3_reset(ins);
            sqlite3_bind_blob(ins, 1, img.data(), 124, SQLITE_STATIC);
            sqlite3_bind_int(ins, 2, m.date);
            sqlite3_bind_int(ins, 3, m.time);
            sqlite3_bind_text(ins, 4, m.subject.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(ins, 5, m.id);
            sqlite3_bind_int64(ins, 6, m.fromId);
            sqlite3_bind_text(ins, 7, m.from.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(ins, 8, m.toId);
            sqlite3_bind_text(ins, 9, m.to.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(ins, 10, m.pairId);
            sqlite3_bind_text(ins, 11, m.pair.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(ins) != SQLITE_DONE) std::exit(1);
        }
        exec(db, "COMMIT");
    }
    r.insert = since(t);
    sqlite3_finalize(ins);
    const char* scans[] = {
        "SELECT img, memo FROM mail ORDER BY date DESC, time DESC, mailid DESC",
        "SELECT img, memo FROM mail ORDER BY pairalpha COLLATE NOCASE, pairid, date DESC,"
        " time DESC, mailid DESC"};
    for (int s = 0; s < 2; ++s) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, scans[s], -1, &q, nullptr);
        t = Clock::now();
        while (sqlite3_step(q) == SQLITE_ROW) {
            std::memcpy(img.data(), sqlite3_column_blob(q, 0), 124);
            ++r.scanned;
        }
        (s == 0 ? r.scanDate : r.scanPair) = since(t);
        sqlite3_finalize(q);
    }
    r.get = probeAll(db, "SELECT img, memo, mailid FROM mail WHERE mailid = ?", probes, &r.found);
    // The point lookup's twin: the first row at or after the value in the key's order.
    r.lookup = probeAll(db,
                        "SELECT img, memo, mailid FROM mail WHERE mailid <= ? ORDER BY mailid DESC"
                        " LIMIT 1",
                        probes, &r.looked);
    sqlite3_close(db);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
    } else {
        std::string tmpl = (fs::temp_directory_path() / "qvbench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    const std::vector<Mail> mails = makeMails(n);
    std::vector<std::uint32_t> probes;
    std::mt19937 rng(7);
    for (int i = 0; i < 50000; ++i) probes.push_back(250000 + rng() % static_cast<unsigned>(n));

    const Figures d = runDriver(dir, mails, probes);
    const Figures p = runPlain(dir, mails, probes);
    std::printf("%d records of 124 bytes, 6 keys, transactions of %d; 50000 gets\n", n, kBatch);
    std::printf("%-22s %10s %10s %7s\n", "", "driver s", "plain s", "ratio");
    bool ok = true;
    auto row = [&](const char* what, double a, double b) {
        const double ratio = b > 0 ? a / b : 0;
        ok = ok && ratio <= 1.5;
        std::printf("%-22s %10.3f %10.3f %7.2f%s\n", what, a, b, ratio,
                    ratio > 1.5 ? "  over 1.5" : "");
    };
    row("insert", d.insert, p.insert);
    row("scan by DateKey", d.scanDate, p.scanDate);
    row("scan by PairKey", d.scanPair, p.scanPair);
    row("get by IdKey", d.get, p.get);
    row("set by IdKey + next", d.lookup, p.lookup);
    // The first encrypted open pays the derivation; the figure is of the opens after it.
    opens(dir + "/IDX017.TPS", "Bench-Owner", 1);
    const double encrypted = opens(dir + "/IDX018.TPS", "Bench-Owner", 200);
    const double plain = opens(dir + "/IDX019.TPS", "", 200);
    std::printf("%-22s %10s %10s\n", "", "encrypted", "plain");
    row("200 opens (driver)", encrypted, plain);
    const int appends = std::min(n, 20000);
    const std::vector<Mail> staged(mails.begin(), mails.begin() + appends);
    const double streamed = appendRuns(dir + "/IDX020.TPS", staged, true);
    const double inTransaction = appendRuns(dir + "/IDX021.TPS", staged, false);
    std::printf("%-22s %10s %10s\n", "append, us per row", "stream", "logout");
    row("runs of 400 (driver)", streamed * 1e6 / appends, inTransaction * 1e6 / appends);
    std::printf("rows scanned %ld / %ld, found %ld / %ld, looked up %ld / %ld\n", d.scanned,
                p.scanned, d.found, p.found, d.looked, p.looked);
    if (argc <= 2) fs::remove_all(dir);
    return ok ? 0 : 3;
}
