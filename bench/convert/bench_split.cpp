// Mail split benchmark: the shared mail file of a generated 3.3x installation (five mailbox
// owners, one text per mail) split into one database per mailbox by the conversion's own step,
// beside the same copy written by hand-written SQL (the headers and texts of each owner copied
// with INSERT ... SELECT into a database of its own, the header table encrypted as the Mail
// file is, then one index per key), in the same run and folder. Beside it stands the same copy
// by hand made as the conversion's step must make it: the old mails of each owner walked by the
// date key, and each header and its text read out and inserted one row at a time.
//
//   bench_split [mails] [folder]    (default 1,000,000 mails, a temporary folder)
//
// Goal: the split within 1.5 times the hand-written copy.
#include <sqlite3.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/twinkey.h"
#include "convert/convfilelayer.h"
#include "convert/convfiles.h"
#include "convert/convsettings.h"
#include "convert/fullconversion.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace qv::conv;

constexpr int kOwners = 5;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        fail(std::string("SQL failed: ") + (error ? error : "?") + "\n  " + sql);
}

std::string textOf(std::uint32_t id) {
    std::string t = "Hello,\r\n\r\nthis is mail number " + std::to_string(id) +
                    " of the benchmark, with a few lines of ordinary text.\r\n";
    for (int l = 0; l < 4; ++l)
        t += "Line " + std::to_string(l) + ": the quick brown fox jumps over the lazy dog.\r\n";
    return t + "\r\nRegards\r\n";
}

// The installation: the lists and the Control file, and the shared mail file in F1, written
// through the conversion's own file layer; the same records into the plain tables.
void generate(const std::string& dir, std::uint32_t mails) {
    fs::create_directories(fs::path(dir) / "F1");
    OP_CLOSE(qv::kOpen, 108);
    CTL.clear();
    CTL.field("ID") = 1;
    CTL.field("NEXTNUMBER") = 250000;
    if (!ConvUppDat(CTL, kOpAdd, kReport)) fail("control");
    OP_CLOSE(qv::kClose, 108);
    // As the start-up leaves it: the settings also in "\CFG".
    fs::create_directories(fs::path(dir) / "CFG");
    fs::copy_file(fs::path(dir) / "IDX008.TPS", fs::path(dir) / "CFG" / "IDX008.TPS");
    OP_CLOSE(qv::kOpen, 102, 16);
    OL1.clear();
    OL1.field("FORUMNUMBER") = 1;
    OL1.field("DESCRIPTION") = "CIS:MAIL";
    OL1.field("DIRNAMN") = "F1";
    OL1.field("TYPE") = 2;
    if (!ConvUppDat(OL1, kOpAdd, kReport)) fail("list");
    for (int o = 0; o < kOwners; ++o) {
        BOX.clear();
        BOX.field("R_CISADRESS") = "7000" + std::to_string(o) + ",1";
        BOX.field("R_NAME") = "OWNER " + std::to_string(o);
        BOX.field("OWNID") = 500 + o;
        if (!ConvUppDat(BOX, kOpAdd, kReport)) fail("mailbox list");
    }
    OP_CLOSE(qv::kClose, 102, 16);

    sqlite3* db = nullptr;
    sqlite3_open((fs::path(dir) / "oldmail.db").c_str(), &db);
    exec(db,
         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
         "CREATE TABLE mail(mailid INTEGER PRIMARY KEY, owner INTEGER, date INTEGER, time "
         "INTEGER, subject TEXT, fromid INTEGER, fromalpha TEXT, toid INTEGER, toalpha TEXT,"
         " pairid INTEGER, pairalpha TEXT, reciptype TEXT, ccr INTEGER, dummy INTEGER, fg "
         "INTEGER);"
         "CREATE INDEX mail_date ON mail(owner, date DESC, time DESC);"
         "CREATE TABLE text(msgnumber INTEGER PRIMARY KEY, date INTEGER, time INTEGER, body "
         "TEXT); BEGIN;");
    sqlite3_stmt* mailRow = nullptr;
    sqlite3_stmt* textRow = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO mail VALUES(?1, ?2, ?3, ?4, ?5, ?6, 'SMITH', ?7, 'JONES', ?7,"
                       " 'JONES', 'To', 0, 0, 0)",
                       -1, &mailRow, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO text VALUES(?1, ?2, ?3, ?4)", -1, &textRow, nullptr);

    qv::conv::ConvDirName = "F1";
    OP_CLOSE(qv::kOpen, 113, 104);
    qv::logout(5, {&OL3, &OL5});
    for (std::uint32_t i = 0; i < mails; ++i) {
        const std::uint32_t id = 1000 + i;
        const std::uint32_t owner = 500 + i % kOwners;
        const std::int32_t date = 70000 + static_cast<std::int32_t>(i / 300);
        const std::int32_t time = static_cast<std::int32_t>(i % 300) * 100;
        const std::string subject = "Subject of mail " + std::to_string(id);
        const std::string text = textOf(id);
        OL3.clear();
        OL3.field("MAILID") = id;
        OL3.field("OWNID") = owner;
        OL3.field("DATE") = date;
        OL3.field("TIME") = time;
        OL3.field("SUBJECT") = subject;
        OL3.field("FROMID") = owner;
        OL3.field("FROMALPHA") = "SMITH";
        OL3.field("TOID") = 900 + i % 97;
        OL3.field("TOALPHA") = "JONES";
        OL3.field("PAIRID") = 900 + i % 97;
        OL3.field("PAIRALPHA") = "JONES";
        OL3.field("RECIPTYPE") = "To";
        OL5.clear();
        OL5.field("MSGNUMBER") = id;
        OL5.field("DATE") = date;
        OL5.field("TIME") = time;
        OL5.memo() = text;
        if (!OL3.append() || !OL5.append()) fail("old mail: " + OL3.errorText());
        for (sqlite3_stmt* s : {mailRow, textRow}) sqlite3_reset(s);
        sqlite3_bind_int64(mailRow, 1, id);
        sqlite3_bind_int64(mailRow, 2, owner);
        sqlite3_bind_int64(mailRow, 3, date);
        sqlite3_bind_int64(mailRow, 4, time);
        sqlite3_bind_text(mailRow, 5, subject.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(mailRow, 6, owner);
        sqlite3_bind_int64(mailRow, 7, 900 + i % 97);
        sqlite3_bind_int64(textRow, 1, id);
        sqlite3_bind_int64(textRow, 2, date);
        sqlite3_bind_int64(textRow, 3, time);
        sqlite3_bind_text(textRow, 4, text.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(mailRow) != SQLITE_DONE || sqlite3_step(textRow) != SQLITE_DONE)
            fail(std::string("old mail table: ") + sqlite3_errmsg(db));
    }
    if (!qv::commit() || !OL3.build() || !OL5.build()) fail("old mail keys");
    OP_CLOSE(qv::kClose, 113, 104);
    // The old persons: the owners only.
    OP_CLOSE(qv::kOpen, 105);
    for (int o = 0; o < kOwners; ++o) {
        OL4.clear();
        OL4.field("PERSONID") = 500 + o;
        OL4.field("LASTNAME") = "OWNER";
        OL4.field("PERSONSTRING") = std::to_string(500 + o);
        if (!ConvUppDat(OL4, kOpAdd, kReport)) fail("persons");
    }
    OP_CLOSE(qv::kClose, 105);
    sqlite3_finalize(mailRow);
    sqlite3_finalize(textRow);
    exec(db, "COMMIT;");
    sqlite3_close(db);
}

constexpr const char* kMailTable =
    "CREATE TABLE m.mail(date INTEGER, time INTEGER, subject TEXT, mailid INTEGER "
    "PRIMARY KEY, fromid INTEGER, fromalpha TEXT, toid INTEGER, toalpha TEXT, pairid "
    "INTEGER, pairalpha TEXT, reciptype TEXT, ccr INTEGER, dummy INTEGER, fg INTEGER);"
    "CREATE TABLE t.text(msgnumber INTEGER PRIMARY KEY, date INTEGER, time INTEGER, "
    "body TEXT);";
constexpr const char* kMailIndexes =
    "CREATE INDEX m.mail_date ON mail(date DESC, time DESC, mailid DESC);"
    "CREATE INDEX m.mail_pair ON mail(pairalpha, pairid, date DESC, time DESC, mailid "
    "DESC);"
    "CREATE INDEX m.mail_from ON mail(fromalpha, fromid, date DESC, time DESC, mailid "
    "DESC);"
    "CREATE INDEX m.mail_to ON mail(toalpha, toid, date DESC, time DESC, mailid DESC);"
    "CREATE INDEX m.mail_subject ON mail(subject, date DESC, time DESC, mailid DESC);"
    "CREATE INDEX m.mail_status ON mail(dummy);"
    "CREATE INDEX t.text_date ON text(date);";

// Attaches the hand-written copy of owner `o` under `prefix` in `dir`, made anew.
void attachOwner(sqlite3* db, const std::string& dir, const std::string& prefix, int o) {
    const std::string name = (fs::path(dir) / (prefix + std::to_string(o))).string();
    fs::remove(name + "-mail.db");
    fs::remove(name + "-text.db");
    // The key is a raw one, as the program's are: no derivation at each attach.
    if (!qvbench::attachEncrypted(db, name + "-mail.db", "m")) fail("the hand-written copy");
    exec(db, "ATTACH '" + name + "-text.db' AS t;");
    qvbench::useTheSystemsCache(db);
    exec(db, kMailTable);
}

// The same copy as the conversion must make it, by hand: per owner, the old mails walked by
// the date key, each header and then its text (looked up by its number) inserted one row at a
// time through prepared statements, one transaction, then the indexes.
double handWrittenByRows(const std::string& dir) {
    const Clock::time_point start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open((fs::path(dir) / "oldmail.db").c_str(), &db);
    for (int o = 0; o < kOwners; ++o) {
        attachOwner(db, dir, "sql-rows-owner", o);
        sqlite3_stmt* walk = nullptr;
        sqlite3_stmt* text = nullptr;
        sqlite3_stmt* addMail = nullptr;
        sqlite3_stmt* addText = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT date, time, subject, mailid, fromid, fromalpha, toid, toalpha,"
                           " pairid, pairalpha, reciptype, ccr, dummy, fg FROM main.mail WHERE "
                           "owner = ?1 ORDER BY owner, date DESC, time DESC",
                           -1, &walk, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM main.text WHERE msgnumber = ?1", -1, &text, nullptr);
        sqlite3_prepare_v2(db,
                           "INSERT INTO m.mail VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10,"
                           " ?11, ?12, ?13, ?14)",
                           -1, &addMail, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO t.text VALUES(?1, ?2, ?3, ?4)", -1, &addText, nullptr);
        // Each value handed on as the program hands a field on: read out, then bound.
        const auto copyRow = [](sqlite3_stmt* from, sqlite3_stmt* to) {
            for (int c = 0; c < sqlite3_column_count(from); ++c)
                if (sqlite3_column_type(from, c) == SQLITE_INTEGER)
                    sqlite3_bind_int64(to, c + 1, sqlite3_column_int64(from, c));
                else
                    sqlite3_bind_text(to, c + 1,
                                      reinterpret_cast<const char*>(sqlite3_column_text(from, c)),
                                      sqlite3_column_bytes(from, c), SQLITE_TRANSIENT);
            if (sqlite3_step(to) != SQLITE_DONE) fail("a hand-written row");
            sqlite3_reset(to);
        };
        exec(db, "BEGIN");
        sqlite3_bind_int64(walk, 1, 500 + o);
        while (sqlite3_step(walk) == SQLITE_ROW) {
            copyRow(walk, addMail);
            sqlite3_bind_int64(text, 1, sqlite3_column_int64(walk, 3));
            if (sqlite3_step(text) == SQLITE_ROW) copyRow(text, addText);
            sqlite3_reset(text);
        }
        for (sqlite3_stmt* s : {walk, text, addMail, addText}) sqlite3_finalize(s);
        exec(db, "COMMIT");
        exec(db, kMailIndexes);
        exec(db, "DETACH m; DETACH t;");
    }
    sqlite3_close(db);
    return since(start);
}

// The same copy by hand: per owner, a database with the headers (encrypted) and texts, then
// the indexes of the Mail file's keys and the text's.
double handWritten(const std::string& dir) {
    const Clock::time_point start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open((fs::path(dir) / "oldmail.db").c_str(), &db);
    for (int o = 0; o < kOwners; ++o) {
        attachOwner(db, dir, "sql-owner", o);
        exec(db, "BEGIN");
        const std::string owner = std::to_string(500 + o);
        exec(db,
             "INSERT INTO m.mail SELECT date, time, subject, mailid, fromid, fromalpha, toid,"
             " toalpha, pairid, pairalpha, reciptype, ccr, dummy, fg FROM mail WHERE owner = " +
                 owner +
                 " ORDER BY date DESC, time DESC;"
                 "INSERT INTO t.text SELECT text.* FROM mail JOIN text ON msgnumber = mailid "
                 "WHERE owner = " +
                 owner + " ORDER BY mail.date DESC, mail.time DESC; COMMIT;");
        exec(db, kMailIndexes);
        exec(db, "DETACH m; DETACH t;");
    }
    sqlite3_close(db);
    return since(start);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // runs without a display, as the other benchmarks
    QApplication app(argc, argv);
    const std::uint32_t mails = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 1000000;
    const std::string dir =
        argc > 2 ? argv[2] : (fs::temp_directory_path() / "qvbench-split").string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
    qv::setMessageHandler([](const qv::MessageRequest& r) {
        std::fprintf(stderr, "box: %s | %s\n", r.caption.c_str(), r.text.c_str());
        return r.defaultButton;
    });
    SetConvOwnerStrings("bench-db-owner", "bench-settings", "bench-old-list");
    ConvProgDir = dir;
    ConvDataDir = dir;
    ConvTempDir = dir;

    std::printf("mail split, %u mails over %d owners\n", mails, kOwners);
    Clock::time_point start = Clock::now();
    generate(dir, mails);
    std::printf("generated in %.1f s\n", since(start));

    FullConversion run;
    if (!run.PrepareConversion() || !run.CheckMailboxOwners() || !run.BuildDatabaseList())
        fail("the conversion stopped before the split");
    start = Clock::now();
    if (!run.SplitMailDatabase()) fail("the split stopped");
    const double split = since(start);
    FullConversion::closeFiles();

    const double sql = handWritten(dir);
    const double ratio = split / sql;
    std::printf("split: %.2f s beside %.2f s of hand-written SQL, ratio %.2f (limit 1.5): %s\n",
                split, sql, ratio, ratio <= 1.5 ? "met" : "NOT met");
    const double byRows = handWrittenByRows(dir);
    std::printf(
        "  beside it: hand-written SQL copying one mail and its text at a time in the date key's "
        "order, as the conversion must: %.2f s, ratio %.2f\n",
        byRows, split / byRows);
    fs::current_path(fs::temp_directory_path());
    if (argc <= 2) fs::remove_all(dir);
    return 0;
}
