// Set classification benchmark: every mail of a generated mailbox classified with one topic by
// the real job (the whole-database set, without its window), beside one INSERT ... SELECT of the
// same rows into a plain SQLite copy of the link file (natural columns, one index per key of
// the file; the mail keys it reads in a file encrypted as the mail file is) in the same run and
// folder.
//
//   bench_classify [mails] [folder]    (default 1,000,000 mails, a temporary folder)
//
// Goal: the classification within 2 times the INSERT ... SELECT.
#include <sqlite3.h>

#include <QApplication>
#include <cstdlib>

#include "common/twinkey.h"
#include "core/browsecontext.h"
#include "maintenance/setclassify.h"
#include "purgedata.h"
#include "runtime/testutil.h"

namespace {

namespace fs = std::filesystem;
using qvbench::Clock;
using qvbench::since;

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQL failed: %s\n  %s\n", error ? error : "?", sql);
        std::exit(1);
    }
}

// Mails from 100 partners over ten years, in stream mode flushed every 5,000 records.
void makeMailbox(int mails) {
    qv::OP_CLOSE(qv::kOpen, 13);
    qv::Mail.stream();
    for (int i = 0; i < mails; ++i) {
        qv::Mail.clear();
        const std::uint32_t partner = 11 + static_cast<std::uint32_t>(i % 100);
        qv::MAI.MAILID = 250000u + static_cast<std::uint32_t>(i);
        qv::MAI.FROMID = i % 2 == 0 ? partner : 10u;
        qv::MAI.TOID = i % 2 == 0 ? 10u : partner;
        qv::MAI.FROMALPHA = std::to_string(qv::MAI.FROMID.get());
        qv::MAI.TOALPHA = std::to_string(qv::MAI.TOID.get());
        qv::MAI.PAIRID = partner;
        qv::MAI.PAIRALPHA = std::to_string(partner);
        qv::MAI.DATE = qv::makeDate(1, 1, 1990) + i % 3650;
        qv::MAI.TIME = 1 + (i * 7919) % 8640000;
        qv::MAI.SUBJECT = "Subject " + std::to_string(i % 1000);
        if (qv::UppDat(qv::Mail, qv::kOpAdd, qv::kReport) != 1) std::exit(1);
        if (i % 5000 == 4999) {
            qv::Mail.flush();
            qv::Mail.stream();
        }
    }
    qv::Mail.flush();
    qv::OP_CLOSE(qv::kClose, 13);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int mails = argc > 1 ? std::atoi(argv[1]) : 1000000;
    qvtest::TempDir temp;
    const std::string dir = argc > 2 ? argv[2] : temp.path().string();
    qvbench::useFolder(dir);
    qv::Mem.ForumType = 2;
    qvbench::Boxes boxes;

    auto t = Clock::now();
    makeMailbox(mails);
    std::printf("mailbox of %d mails made in %.1f s\n", mails, since(t));

    qv::OP_CLOSE(qv::kOpen, 13, 4, 32, 9, 29, 28, 1, 5);
    qv::MailBrowseContext context;
    context.ViewCode = 1;
    context.CurrentId = 250000;
    qv::StoreMailBrowseContext(context);
    t = Clock::now();
    qv::SetClassifyJob job;
    if (job.start(12, 250000, 2, 43, 0, 0, false) != qv::SetClassifyJob::Setup::Ready) return 1;
    while (job.tick()) {
    }
    job.finish();
    const double classified = since(t);
    const std::int64_t rows = qv::SIndex.records();
    qv::OP_CLOSE(qv::kClose, 13, 4, 32, 9, 29, 28, 1, 5);
    std::printf("classification: %ld mails, %lld rows, %ld failed, %.2f s\n", job.classified(),
                static_cast<long long>(rows), job.failed(), classified);

    // The same rows by hand: a copy of the mail keys, and one INSERT ... SELECT.
    const std::string path = (fs::path(dir) / "plain.db").string();
    fs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The mail file is owner-encrypted: so is the copy of its keys.
    fs::remove(path + "-mail");
    if (!qvbench::attachEncrypted(db, path + "-mail", "enc")) return 1;
    qvbench::useTheSystemsCache(db);
    exec(db,
         "PRAGMA journal_mode=DELETE;"
         "CREATE TABLE enc.mail(id INTEGER PRIMARY KEY, date INTEGER, time INTEGER);"
         "CREATE INDEX enc.mail_date ON mail(date, time, id);"
         "CREATE TABLE sin(topic INTEGER, msg INTEGER);"
         "CREATE UNIQUE INDEX sin_id ON sin(topic, msg DESC);"
         "CREATE INDEX sin_msg ON sin(msg);");
    exec(db, "BEGIN");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO mail VALUES(?,?,?)", -1, &s, nullptr);
    for (int i = 0; i < mails; ++i) {
        sqlite3_bind_int64(s, 1, 250000 + i);
        sqlite3_bind_int64(s, 2, qv::makeDate(1, 1, 1990) + i % 3650);
        sqlite3_bind_int64(s, 3, 1 + (i * 7919) % 8640000);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    exec(db, "COMMIT");
    t = Clock::now();
    exec(db,
         "BEGIN; INSERT INTO sin SELECT 43, id FROM mail ORDER BY date DESC, time DESC, id DESC;"
         "COMMIT;");
    const double plain = since(t);
    // The same rows as the job writes them: one INSERT per mail, in the order of the date walk,
    // into a second copy of the link table.
    exec(db,
         "CREATE TABLE sin2(topic INTEGER, msg INTEGER);"
         "CREATE UNIQUE INDEX sin2_id ON sin2(topic, msg DESC);"
         "CREATE INDEX sin2_msg ON sin2(msg);");
    t = Clock::now();
    exec(db, "BEGIN");
    sqlite3_stmt* walk = nullptr;
    sqlite3_stmt* add = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM mail ORDER BY date DESC, time DESC, id DESC", -1, &walk,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO sin2 VALUES(43, ?)", -1, &add, nullptr);
    while (sqlite3_step(walk) == SQLITE_ROW) {
        sqlite3_bind_int64(add, 1, sqlite3_column_int64(walk, 0));
        sqlite3_step(add);
        sqlite3_reset(add);
    }
    sqlite3_finalize(walk);
    sqlite3_finalize(add);
    exec(db, "COMMIT");
    const double perRow = since(t);
    sqlite3_close(db);
    std::printf("INSERT ... SELECT: %.2f s\n", plain);
    std::printf("one INSERT per mail: %.2f s\n", perRow);
    std::printf("classification / INSERT ... SELECT = %.2f (goal: at most 2)\n",
                plain > 0 ? classified / plain : 0.0);
    std::printf("classification / one INSERT per mail = %.2f\n",
                perRow > 0 ? classified / perRow : 0.0);
    return rows == mails && job.failed() == 0 ? 0 : 1;
}
