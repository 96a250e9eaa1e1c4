// End-to-end import benchmark: a Unix mailbox of at least 100,000 generated messages (or the
// mailbox named on the command line) imported through the engine, window and all (offscreen),
// into a new MailBox; then the same rows written with hand-written SQLite statements into files
// of the same layouts and keys, in the same run, as the limit to measure the engine against.
// The hand-written files of one folder share the page cache that the engine's connection of a
// folder has, in equal parts.
//
//   bench_import [mailbox] [--messages N]
//
// Prints the time of each stage, messages/s and MB/s of the import and of the hand-written
// writes, and the ratio of the two times (goal: at most 1.5). When mairix is installed it
// indexes the same mailbox in the same run, and the import's rate is set against its rate
// (goal: at least twice it); otherwise that figure is "not measured".
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/settings.h"
#include "import/importinstall.h"
#include "import/importit.h"
#include "readers/sources.h"
#include "runtime/sqlconn.h"
#include "runtime/threads.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMB = 1024.0 * 1024.0;
constexpr int kCommitEvery = 400;  // messages per transaction, as the import commits

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

const char* stageName(int stage) {
    switch (stage) {
        case 105: return "start (105)";
        case 104: return "next directory / staging keys (104)";
        case 101: return "open source (101)";
        case 10: return "reading (10)";
        case 102: return "next database (102)";
        case 0: return "importing (0)";
        case 22: return "carbon copies (22)";
        case 1: return "person counts (1)";
        case 6: return "thread counts (6)";
        case 12: return "section counts (12)";
        case 88: return "save file (88)";
        case 7: return "end (7)";
        default: return "?";
    }
}

// One table of a driver's file: its schema and its rows as stored.
struct Table {
    std::string owner;
    std::vector<std::string> schema;
    int columns = 0;
    std::vector<std::vector<std::string>> rows;  // every column as bytes; "\x01NULL" for NULL
    std::uint64_t bytes = 0;
};

const std::string kNull = "\x01NULL";

bool loadTable(const std::string& path, const std::vector<std::string>& owners, Table& t) {
    for (const std::string& owner : owners) {
        sqlite3* db = nullptr;
        if (qv::SqlConn::openAlone(path, owner, &db)) continue;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE sql NOT NULL AND name NOT LIKE 'sqlite_%'", -1, &s,
                               nullptr) != SQLITE_OK) {
            sqlite3_close_v2(db);
            continue;
        }
        t = Table{};
        t.owner = owner;
        while (sqlite3_step(s) == SQLITE_ROW)
            t.schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_prepare_v2(db, "SELECT * FROM rec ORDER BY id", -1, &s, nullptr);
        t.columns = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 1; c < t.columns; ++c) {  // the rowid is the store's own
                if (sqlite3_column_type(s, c) == SQLITE_NULL) {
                    row.push_back(kNull);
                    continue;
                }
                const auto* p = static_cast<const char*>(sqlite3_column_blob(s, c));
                const int n = sqlite3_column_bytes(s, c);
                row.emplace_back(p != nullptr ? p : "", static_cast<std::size_t>(n));
                t.bytes += static_cast<std::uint64_t>(n);
            }
            t.rows.push_back(std::move(row));
        }
        sqlite3_finalize(s);
        sqlite3_close_v2(db);
        return !t.schema.empty();
    }
    return false;
}

// A new file of the table's layout and keys, ready for its rows.
struct Writer {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
    const Table* table = nullptr;
    std::size_t next = 0;

    bool open(const std::string& path, const Table& t, std::int64_t cacheKiB) {
        table = &t;
        fs::remove(path);
        if (qv::SqlConn::openAlone(path, t.owner, &db)) return false;
        sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        const std::string cache = "PRAGMA cache_size=" + std::to_string(-cacheKiB);
        sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
        for (const std::string& sql : t.schema)
            if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
        std::string sql = "INSERT INTO rec VALUES(NULL";
        for (int c = 1; c < t.columns; ++c) sql += ",?";
        sql += ")";
        return sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
    }
    // Writes the rows up to `end` (a row index) in one transaction.
    void writeTo(std::size_t end) {
        end = std::min(end, table->rows.size());
        if (next >= end) return;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (; next < end; ++next) {
            const auto& row = table->rows[next];
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (row[c] == kNull)
                    sqlite3_bind_null(insert, static_cast<int>(c + 1));
                else
                    sqlite3_bind_blob(insert, static_cast<int>(c + 1), row[c].data(),
                                      static_cast<int>(row[c].size()), SQLITE_STATIC);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Writer() {
        sqlite3_finalize(insert);
        if (db != nullptr) sqlite3_close_v2(db);
    }
};

// The hand-written writes: the staged rows in transactions of 400, then the database's rows,
// one transaction of 400 messages over its files at a time. Seconds.
double handWritten(const std::string& folder, const Table& staged,
                   const std::vector<const Table*>& database, std::size_t messages,
                   double& stagedSeconds) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    const Clock::time_point t = Clock::now();
    {
        Writer w;
        if (!w.open(folder + "/staged.db", staged, qv::kCacheBudgetKiB)) return -1;
        for (std::size_t i = kCommitEvery; w.next < staged.rows.size(); i += kCommitEvery)
            w.writeTo(i);
    }
    stagedSeconds = since(t);
    std::vector<std::unique_ptr<Writer>> writers;
    for (std::size_t i = 0; i < database.size(); ++i) {
        writers.push_back(std::make_unique<Writer>());
        const std::int64_t share = qv::kCacheBudgetKiB / static_cast<std::int64_t>(database.size());
        if (!writers.back()->open(folder + "/db" + std::to_string(i) + ".db", *database[i], share))
            return -1;
    }
    for (std::size_t done = 0; done < messages + kCommitEvery; done += kCommitEvery) {
        for (auto& w : writers) {
            // Each file's rows spread over the messages as they came.
            const double share = static_cast<double>(w->table->rows.size()) / messages;
            w->writeTo(static_cast<std::size_t>((done + kCommitEvery) * share) + 1);
        }
    }
    return since(t);
}

// Seconds mairix takes to index `mailbox` into a new database below `folder`; -1 when it is
// not installed or fails.
double mairixSeconds(const std::string& mailbox, const std::string& folder) {
    const QString mairix = QStandardPaths::findExecutable("mairix");
    if (mairix.isEmpty()) return -1;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string rc = folder + "/mairixrc";
    std::FILE* f = std::fopen(rc.c_str(), "w");
    if (f == nullptr) return -1;
    std::fprintf(f, "base=%s\nmbox=%s\ndatabase=%s/index\nmfolder=%s/found\n",
                 fs::path(mailbox).parent_path().c_str(), fs::path(mailbox).filename().c_str(),
                 folder.c_str(), folder.c_str());
    std::fclose(f);
    QProcess p;
    const Clock::time_point t = Clock::now();
    p.start(mairix, {"-f", QString::fromStdString(rc)});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "mairix failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return since(t);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string mailbox;
    std::uint64_t wanted = 100000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--messages") == 0 && i + 1 < argc)
            wanted = std::stoull(argv[++i]);
        else
            mailbox = argv[i];
    }
    const std::string here = fs::path(argv[0]).parent_path().string();

    std::uint64_t messages = 0, bytes = 0;
    if (mailbox.empty()) {
        // Realistic mail from the readers' generator, grown until it holds enough messages.
        const qvbench::SourceFormat* unix = nullptr;
        for (const auto& f : qvbench::benchFormats())
            if (f.typeName == "Unix Mail") unix = &f;
        std::uint64_t minBytes = wanted * 1100;
        for (int attempt = 0; attempt < 4; ++attempt) {
            mailbox = here + "/unix-" + std::to_string(minBytes / 1000000) + "mb.mbox";
            qvbench::SourceInfo info;
            std::string error;
            if (!qvbench::makeSource(*unix, mailbox, minBytes, info, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            messages = info.messages;
            bytes = info.bytes;
            if (messages >= wanted) break;
            minBytes = minBytes * wanted / std::max<std::uint64_t>(messages, 1) * 21 / 20;
        }
    } else {
        bytes = fs::file_size(mailbox);
    }

    qvtest::ImportInstallation install;
    {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);
        qv::SpeedVal(2);
    }
    const std::uint32_t mailBox = install.addMailBox("Jane Doe", "jane@home.example", {}, 1);
    auto run = qv::ImportRun::claim(qv::RunKind::Import);
    run->ImportTypeName = "Unix Mail";
    run->MailMsg = true;
    run->SelMethod = 2;
    run->ImportDir = fs::path(mailbox).parent_path().string();
    run->ImportFileList = qv::joinFileList({fs::path(mailbox).filename().string()});
    {
        std::string unused;
        qv::OwnAddress(*run, 2, mailBox, unused, unused);
    }

    std::printf("Import of %s: %.1f MB%s\n", mailbox.c_str(), bytes / kMB,
                messages ? (", " + std::to_string(messages) + " messages").c_str() : "");
    const std::string stagedCopy = install.path("staged-copy.tps");
    std::map<int, double> stageTime;
    std::vector<int> order;
    const Clock::time_point start = Clock::now();
    qv::StartImportIt(std::move(run));
    QPointer<qv::ImportIt> engine;
    int stage = -1;
    Clock::time_point stageStart = start;
    bool copied = false;
    std::uint32_t imported = 0, converted = 0;
    for (;;) {
        QCoreApplication::processEvents();
        if (engine.isNull()) {
            const int id = qv::TmGetId(qv::kImportItName);
            if (id != 0) engine = qobject_cast<qv::ImportIt*>(qv::TmContext(id)->window());
            if (engine.isNull() && stage != -1) break;
            if (engine.isNull()) continue;
        }
        if (qv::ImportRun* r = qv::ImportRun::current()) {
            imported = r->counters.imported;
            converted = r->counters.converted;
        }
        const int now = engine->stage();
        if (now != stage) {
            if (stage != -1) stageTime[stage] += since(stageStart);
            if (!stageTime.count(now)) order.push_back(now);
            stageTime[now] += 0;
            stage = now;
            stageStart = Clock::now();
            if (now == 102 && !copied) {
                // The staged rows, for the hand-written writes (not timed as the import's).
                const Clock::time_point c = Clock::now();
                fs::copy_file(qv::NHR.file.name(), stagedCopy,
                              fs::copy_options::overwrite_existing);
                copied = true;
                stageStart += Clock::now() - c;
            }
        }
        if (qv::TmGetId(qv::kImportItName) == 0) break;
    }
    if (stage != -1) stageTime[stage] += since(stageStart);
    double total = 0;
    for (const auto& [s, t] : stageTime) total += t;
    if (messages == 0) messages = converted;

    std::printf("\n%-38s %10s\n", "stage", "seconds");
    for (int s : order) std::printf("%-38s %10.2f\n", stageName(s), stageTime[s]);
    std::printf("%-38s %10.2f\n", "import, end to end", total);
    std::printf("messages converted %u, imported %u\n", converted, imported);

    Table staged, mail, text, person;
    const std::vector<std::string> owners = {"", "Short-1", "Long-Owner-2"};
    const std::string data = install.path("DATA/F1");
    if (!copied || !loadTable(stagedCopy, owners, staged) ||
        !loadTable(data + "/IDX013.TPS", owners, mail) ||
        !loadTable(data + "/IDX004.TPS", owners, text) ||
        !loadTable(data + "/IDX005.TPS", owners, person)) {
        std::fprintf(stderr, "the import's files could not be read back\n");
        return 1;
    }
    double hand = -1, handStaged = 0;
    for (int i = 0; i < 2; ++i) {  // the better of two: the first also warms the disk cache
        double part = 0;
        const double t = handWritten(install.path("hand"), staged, {&mail, &text, &person},
                                     std::max<std::size_t>(imported, 1), part);
        if (t < 0) {
            std::fprintf(stderr, "the hand-written writes failed\n");
            return 1;
        }
        if (hand < 0 || t < hand) {
            hand = t;
            handStaged = part;
        }
    }
    const double mb = bytes / kMB;
    std::printf("\n%-38s %10s %12s %9s\n", "", "seconds", "messages/s", "MB/s");
    std::printf("%-38s %10.2f %12.0f %9.2f\n", "import through the engine", total,
                messages / total, mb / total);
    std::printf("%-38s %10.2f %12.0f %9.2f\n", "same rows, hand-written SQLite", hand,
                messages / hand, mb / hand);
    std::printf("  of which the staged rows %.2f s, the database's rows %.2f s\n", handStaged,
                hand - handStaged);
    std::printf("rows: staged %zu, mail %zu, bodies %zu, persons %zu\n", staged.rows.size(),
                mail.rows.size(), text.rows.size(), person.rows.size());
    std::printf("ratio import / hand-written: %.2f (goal: at most 1.50)\n", total / hand);
    const double indexer = mairixSeconds(mailbox, install.path("mairix"));
    if (indexer > 0) {
        std::printf("%-38s %10.2f %12.0f %9.2f\n", "same mailbox indexed by mairix", indexer,
                    messages / indexer, mb / indexer);
        std::printf("rate import / mairix: %.2f (goal: at least 2.00)\n", indexer / total);
    } else {
        std::printf("rate import / mairix: not measured\n");
    }
    return 0;
}
