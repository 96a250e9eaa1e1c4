// Mailbox purge and duplicate-merge benchmark: a generated mailbox (bodies, carbon-copy rows,
// 10% of the mails marked for deletion, copies of some mails injected within the same minute,
// and persons that share an address under other names) purged and merged by the real jobs
// without their windows, beside the same work done by hand-written SQL on a copy of the same
// records in plain SQLite tables (natural columns, one index per key; the mails' table
// encrypted, as the mail file is), in the same run.
//
//   bench_mailpurge [mails] [folder]    (default 1,000,000 mails, a temporary folder)
//
// Beside each hand-written figure stands the same work by hand in transactions of the job's
// size, committed after more than 400 operations as the job's steps count them (a record
// removed, a merged person's mails moved), with the removals made one record at a time and the
// mails moved one merged person after another, as the job's frame and steps must do them, on
// a second copy of the same tables.
//
// Goals: the purge and the merge each within 1.5 times the hand-written work, and a second
// purge, which finds nothing to do, rewrites no record (counted through the write fault hook,
// which sees every add, append, put and remove).
#include <sqlite3.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "common/twinkey.h"
#include "core/filelayer.h"
#include "core/owners.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "maintenance/duplicatepersons.h"
#include "maintenance/purgemail.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/testutil.h"
#include "runtime/transaction.h"
#include "wordindex/wordchars.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Works on the steady clock, so a change of the system time during a long run can't distort a
// figure or make it negative.
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The file numbers that main closes at the very end, after the jobs and the record counts have
// opened and closed files on their own.
constexpr int kFiles[] = {2, 4, 5, 13, 17, 23, 9, 1, 28, 29};
// The owner is the first person generated and so gets id 1. The hand-written SQL spells the same
// id as a literal (`id != 1`, `s.id = 1 DESC`), so a change here has to be made in those
// statements as well.
constexpr std::uint32_t kOwner = 1;

// Has to run before any file of the job is opened, because it fills the global settings with the
// paths. The folder DATA/F1 is the one that FileDir and Dirnamn name together.
void useFolder(const std::string& dir) {
    // create_directories also makes the missing parents (DATA comes with DATA/F1) and accepts
    // folders that are already there, so a folder given on the command line can be used again.
    for (const char* sub : {"CFG", "TEMP", "DATA/F1", "WIDX"})
        fs::create_directories(fs::path(dir) / sub);
    qv::Mem.Net = dir;
    qv::Mem.TempDir = (fs::path(dir) / "TEMP").string();
    qv::Mem.FileDir = (fs::path(dir) / "DATA").string();
    qv::MasIdxPath = (fs::path(dir) / "WIDX").string();
    qv::Mem.Dirnamn = "F1";
    qv::Mem.DoTask = 0;
    qv::SetOwnerStrings("Short-1", "Long-Owner-2");
    qv::ResetWordDefinition();
    qv::Mem.ForumNumber = 1;
    qv::Mem.ForumType = 2;
    qv::Mem.Description = "Bench";
}

// Runs a whole script of statements and stops at the first one that fails. A failure ends the
// program: with half of the work done, the time measured would say nothing. Callers can therefore
// go on without checking a result.
void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQL failed: %s\n  %s\n", error ? error : "?", sql.c_str());
        std::exit(1);
    }
}

// The id is the person's place in Data::persons plus one; lastOf depends on that.
struct Person {
    std::uint32_t id;
    std::string last, address;
};
// `pair` is the partner, the one of `from` and `to` that is not the owner. `time` runs in steps of
// 6000 to the minute and starts at 1, so minute 2 of the day begins at 12001. `hold` is 0 for an
// ordinary mail and 2 for one marked for deletion.
struct Mail {
    std::uint32_t id, from, to, pair;
    std::int32_t date, time;
    std::string subject, body;
    std::uint8_t hold;
};

// The mailbox: `n` mails, one person per n/100 addresses and n/200 more persons under other
// names at those addresses, 10% of the mails marked 2, n/200 copies injected, and a
// carbon-copy row for every tenth mail.
struct Data {
    // Filled once by generate and then only read. The job's files and both plain copies are
    // written from it, so all three start with the same ids, names and texts.
    std::vector<Person> persons;
    std::vector<Mail> mails;
};

// The fixed seed makes two runs with the same `n` produce the same mailbox, which keeps their
// figures comparable. Adding, removing or reordering a call of random() changes everything
// generated after it.
Data generate(int n) {
    std::mt19937 random(44);
    Data d;
    d.persons.push_back({kOwner, "Owner", "me@home.org"});
    // The lower bound keeps small runs useful. The default of 1,000,000 mails gives 10,000
    // addresses and 5,000 more names, with the owner 15,001 persons; 500 mails would give 5
    // addresses and get 10.
    const int addresses = std::max(n / 100, 10);
    // The id is taken from the size before the push, which keeps ids gapless: the owner is 1, the
    // first of these is 2.
    for (int a = 0; a < addresses; ++a)
        d.persons.push_back({static_cast<std::uint32_t>(d.persons.size() + 1),
                             "Name" + std::to_string(a),
                             "user" + std::to_string(a) + "@example.org"});
    for (int k = 0; k < std::max(n / 200, 5); ++k) {
        const int a = static_cast<int>(random() % addresses);
        d.persons.push_back({static_cast<std::uint32_t>(d.persons.size() + 1),
                             "Other" + std::to_string(k),
                             qv::upper("user" + std::to_string(a) + "@example.org")});
    }
    for (int i = 1; i <= n; ++i) {
        // Index 0 is the owner and is left out of the draw, so no mail goes from the owner to the
        // owner.
        const std::uint32_t other = d.persons[1 + random() % (d.persons.size() - 1)].id;
        const bool sent = random() % 2 == 0;
        // The braces matter: the values in them are evaluated from left to right, so the draws for
        // date, time, text length and mark come in a fixed order. Each original starts exactly on
        // a minute, which the copies made below depend on. About one mail in ten gets the mark 2.
        Mail m{
            static_cast<std::uint32_t>(i),
            sent ? kOwner : other,
            sent ? other : kOwner,
            other,
            36'000 + static_cast<std::int32_t>(random() % 3000),
            static_cast<std::int32_t>(random() % 1440) * 6000 + 1,
            "Topic " + std::to_string(i),
            "Body of mail " + std::to_string(i) + "\r\n" + std::string(200 + random() % 400, 'x'),
            static_cast<std::uint8_t>(random() % 10 == 0 ? 2 : 0)};
        d.mails.push_back(std::move(m));
    }
    // Copies get ids above those of all originals, so in a group of duplicates the copy with the
    // highest id is the one that stays. A copy of a marked mail carries the mark along.
    for (int k = 0; k < std::max(n / 200, 5); ++k) {
        Mail copy = d.mails[random() % n];
        copy.id = static_cast<std::uint32_t>(n + 1 + k);
        // Adds 1 to 5900, less than the 6000 of a minute. An original at 12001 gives a copy at
        // 17901 at the latest, still before the next minute at 18001, so the two are equal only
        // after the times have been rounded.
        copy.time += static_cast<std::int32_t>(1 + random() % 5900);
        d.mails.push_back(std::move(copy));
    }
    return d;
}

// Looks the name up by position instead of searching, which is right only while ids run from 1
// without gaps in the order of the vector. An id of 0 or one past the end is not checked.
std::string lastOf(const Data& d, std::uint32_t id) {
    return d.persons[id - 1].last;
}

// Writes through the program's own record layer, so the jobs later find a mailbox made the way
// they read it. All files are closed again at the end, and each job opens what it needs itself.
void writeJobDatabase(const Data& d) {
    qv::OP_CLOSE(qv::kOpen, 2, 4, 5, 13, 17);
    qv::FOR.file.clear();
    qv::FOR.ID = 1u;
    qv::FOR.DESCRIPTION = "Bench";
    qv::FOR.DIRNUMBER = 1u;
    qv::FOR.TYPE = 2;
    qv::FOR.PERSONID = kOwner;
    qv::Forums.add();
    // All persons go into one transaction. Their ids are set explicitly, so they agree with those
    // in the plain tables.
    qv::logout(5, {&qv::Person});
    for (const Person& p : d.persons) {
        qv::Person.clear();
        qv::PER.PERSONID = p.id;
        qv::PER.LASTNAME = p.last;
        qv::PER.PERSONSTRING = p.last;
        qv::PER.ADDRESS = p.address;
        qv::Person.add();
    }
    qv::commit();
    std::size_t done = 0;
    for (const Mail& m : d.mails) {
        // Batches of 10,000 mails, with the texts and carbon copies in the same transaction. The
        // first pass has nothing to commit, and the last batch is committed after the loop. With
        // 25,000 mails, transactions begin at 0, 10,000 and 20,000, and the third holds 5,000.
        if (done % 10000 == 0) {
            if (done != 0) qv::commit();
            qv::logout(5, {&qv::Mail, &qv::MsgText, &qv::CCR.file});
        }
        ++done;
        // The record buffer is shared by all passes; clearing it keeps values of the previous mail
        // out of fields that are not set here.
        qv::Mail.clear();
        qv::MAI.MAILID = m.id;
        qv::MAI.SUBJECT = m.subject;
        qv::MAI.DATE = m.date;
        qv::MAI.TIME = m.time;
        qv::MAI.FROMID = m.from;
        qv::MAI.FROMALPHA = lastOf(d, m.from);
        qv::MAI.TOID = m.to;
        qv::MAI.TOALPHA = lastOf(d, m.to);
        qv::MAI.PAIRID = m.pair;
        qv::MAI.PAIRALPHA = lastOf(d, m.pair);
        qv::MAI.DUMMY = m.hold;
        qv::Mail.add();
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = m.id;
        qv::TXT.MsgText = m.body;
        qv::MsgText.add();
        // The test is on the id, so injected copies can get a carbon-copy row too.
        // writePlainTables uses the same test, which gives both sides the same rows.
        if (m.id % 10 == 0) {
            qv::CCR.file.clear();
            qv::CCR.MAILID = m.id;
            qv::CCR.R_CISADRESS = "cc@example.org";
            qv::CCR.file.add();
        }
    }
    qv::commit();
    qv::OP_CLOSE(qv::kClose, 2, 4, 5, 13, 17);
}

// Expects the encrypted database to be attached as `enc` already. Only `mail` lives there, and
// since the main database has no table of that name, later statements can say plain `mail` and
// reach it. The journal settings come before BEGIN because SQLite doesn't change them inside a
// transaction.
void writePlainTables(sqlite3* db, const Data& d) {
    exec(db,
         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
         "PRAGMA enc.journal_mode=WAL; PRAGMA enc.synchronous=NORMAL;"
         "CREATE TABLE enc.mail(id INTEGER PRIMARY KEY, date INTEGER, time INTEGER, subject TEXT,"
         "  sender INTEGER, sendername TEXT, receiver INTEGER, receivername TEXT, pair INTEGER,"
         "  pairname TEXT, hold INTEGER);"
         "CREATE INDEX enc.mail_date ON mail(date, time, id);"
         "CREATE INDEX enc.mail_pair ON mail(pairname, pair, date, time, id);"
         "CREATE INDEX enc.mail_from ON mail(sendername, sender, date, time, id);"
         "CREATE INDEX enc.mail_to ON mail(receivername, receiver, date, time, id);"
         "CREATE INDEX enc.mail_subject ON mail(subject COLLATE NOCASE, date, time, id);"
         "CREATE INDEX enc.mail_hold ON mail(hold);"
         "CREATE TABLE txt(id INTEGER PRIMARY KEY, body TEXT);"
         "CREATE TABLE per(id INTEGER PRIMARY KEY, string TEXT, last TEXT, address TEXT,"
         "  fromcount INTEGER, tocount INTEGER, hold INTEGER);"
         "CREATE INDEX per_address ON per(address COLLATE NOCASE);"
         "CREATE TABLE ccr(mail INTEGER, address TEXT); CREATE INDEX ccr_mail ON ccr(mail);"
         "CREATE TABLE plink(string TEXT PRIMARY KEY COLLATE NOCASE, person INTEGER);"
         "CREATE INDEX plink_person ON plink(person);");
    // One transaction for all the rows; without it each INSERT would be committed on its own and
    // filling the tables would take far longer.
    exec(db, "BEGIN");
    sqlite3_stmt* s = nullptr;
    // The four parameters are id, string, last name and address; the name is bound twice. The
    // counts start at 77 and 0 and are overwritten by the recount. `hold` is 0 for each person, so
    // the purge's condition on mails of persons with hold 2 selects nothing in this benchmark.
    sqlite3_prepare_v2(db, "INSERT INTO per VALUES(?,?,?,?,77,0,0)", -1, &s, nullptr);
    for (const Person& p : d.persons) {
        sqlite3_bind_int64(s, 1, p.id);
        sqlite3_bind_text(s, 2, p.last.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, p.last.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, p.address.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_stmt* m = nullptr;
    sqlite3_stmt* t = nullptr;
    sqlite3_stmt* c = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO mail VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &m, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO txt VALUES(?,?)", -1, &t, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO ccr VALUES(?,'cc@example.org')", -1, &c, nullptr);
    for (const Mail& x : d.mails) {
        // Sender and receiver names are stored cut to 10 characters, the pair name whole. The SQL
        // compares with substr(last, 1, 10) for the first two and must go on doing so, or longer
        // names would no longer match. At the default size the longest, such as Other4999, has 9
        // characters and is stored uncut.
        const std::string names[] = {lastOf(d, x.from).substr(0, 10), lastOf(d, x.to).substr(0, 10),
                                     lastOf(d, x.pair)};
        sqlite3_bind_int64(m, 1, x.id);
        sqlite3_bind_int64(m, 2, x.date);
        sqlite3_bind_int64(m, 3, x.time);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding doesn't
        // depend on how long the string lives.
        sqlite3_bind_text(m, 4, x.subject.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(m, 5, x.from);
        sqlite3_bind_text(m, 6, names[0].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(m, 7, x.to);
        sqlite3_bind_text(m, 8, names[1].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(m, 9, x.pair);
        sqlite3_bind_text(m, 10, names[2].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(m, 11, x.hold);
        sqlite3_step(m);
        sqlite3_reset(m);
        sqlite3_bind_int64(t, 1, x.id);
        sqlite3_bind_text(t, 2, x.body.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(t);
        sqlite3_reset(t);
        if (x.id % 10 == 0) {
            sqlite3_bind_int64(c, 1, x.id);
            sqlite3_step(c);
            sqlite3_reset(c);
        }
    }
    sqlite3_finalize(m);
    sqlite3_finalize(t);
    sqlite3_finalize(c);
    exec(db, "COMMIT");
}

// The purge by hand: rounding, duplicates (highest id stays, texts equal but for trailing
// blanks), removal, carbon copies, recount, alias rows.
constexpr const char* kSqlPurge =
    "BEGIN;"
    "UPDATE mail SET time = time - ((time % 6000 + 6000) % 6000) + 1"
    "  WHERE (time % 6000 + 6000) % 6000 > 1;"
    "UPDATE mail SET hold = 2 WHERE hold = 0 AND EXISTS (SELECT 1 FROM mail m"
    "  WHERE m.subject = mail.subject COLLATE NOCASE AND m.date = mail.date AND m.time = mail.time"
    "  AND m.id > mail.id AND m.hold != 2 AND m.sender = mail.sender AND m.receiver = mail.receiver"
    "  AND rtrim((SELECT body FROM txt WHERE id = m.id)) = rtrim((SELECT body FROM txt WHERE id = "
    "mail.id)));"
    "CREATE TEMP TABLE gone AS SELECT id FROM mail WHERE hold = 2"
    "  OR (hold = 0 AND pair IN (SELECT id FROM per WHERE hold = 2));"
    "DELETE FROM txt WHERE id IN gone; DELETE FROM mail WHERE id IN gone;"
    "DELETE FROM ccr WHERE mail IN gone; DROP TABLE gone;"
    "UPDATE per SET fromcount = (SELECT count(*) FROM mail WHERE sendername = substr(per.last, 1, "
    "10)"
    "  AND sender = per.id), tocount = (SELECT count(*) FROM mail WHERE receivername ="
    "  substr(per.last, 1, 10) AND receiver = per.id);"
    "DELETE FROM per WHERE fromcount = 0 AND tocount = 0 AND id != 1;"
    "DELETE FROM plink WHERE person NOT IN (SELECT id FROM per);"
    "COMMIT;";

// The merge by hand: one person per address (the newest sender stays), the mails moved, the
// alias rows, the merged persons removed, the recount.
constexpr const char* kSqlMerge =
    "BEGIN;"
    "CREATE TEMP TABLE suspect AS SELECT p.id, upper(p.address) AS address, p.last,"
    "  (SELECT max(date) FROM mail WHERE sendername = substr(p.last, 1, 10) AND sender = p.id)"
    "  AS newest FROM per p WHERE p.address != '' AND (SELECT count(*) FROM per q"
    "  WHERE q.address = p.address COLLATE NOCASE) > 1;"
    "CREATE TEMP TABLE kept AS SELECT address, (SELECT id FROM suspect s WHERE s.address ="
    "  a.address ORDER BY s.id = 1 DESC, s.newest DESC, s.id LIMIT 1) AS id FROM"
    "  (SELECT DISTINCT address FROM suspect) a;"
    "CREATE TEMP TABLE merged AS SELECT s.id, k.id AS keep, (SELECT last FROM per WHERE id = k.id)"
    "  AS keepname FROM suspect s JOIN kept k ON k.address = s.address WHERE s.id != k.id;"
    "CREATE INDEX merged_id ON merged(id);"
    "UPDATE mail SET pair = (SELECT keep FROM merged WHERE id = mail.pair), pairname ="
    "  (SELECT keepname FROM merged WHERE id = mail.pair) WHERE pair IN (SELECT id FROM merged);"
    "UPDATE mail SET sender = (SELECT keep FROM merged WHERE id = mail.sender), sendername ="
    "  (SELECT substr(keepname, 1, 10) FROM merged WHERE id = mail.sender)"
    "  WHERE sender IN (SELECT id FROM merged);"
    "UPDATE mail SET receiver = (SELECT keep FROM merged WHERE id = mail.receiver), receivername ="
    "  (SELECT substr(keepname, 1, 10) FROM merged WHERE id = mail.receiver)"
    "  WHERE receiver IN (SELECT id FROM merged);"
    "INSERT OR IGNORE INTO plink SELECT p.string, m.keep FROM merged m JOIN per p ON p.id = m.id;"
    "DELETE FROM per WHERE id IN (SELECT id FROM merged);"
    "UPDATE per SET fromcount = (SELECT count(*) FROM mail WHERE sendername = substr(per.last, 1, "
    "10)"
    "  AND sender = per.id), tocount = (SELECT count(*) FROM mail WHERE receivername ="
    "  substr(per.last, 1, 10) AND receiver = per.id);"
    "DELETE FROM per WHERE fromcount = 0 AND tocount = 0 AND id != 1;"
    "DROP TABLE suspect; DROP TABLE kept; DROP TABLE merged;"
    "COMMIT;";

// One statement prepared and stepped again and again with integers and texts bound.
class Step {
public:
    // Prepares one statement only; SQL after a first semicolon would be ignored, so scripts go
    // through exec instead.
    Step(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Step() { sqlite3_finalize(s_); }
    // Not copyable, because two objects holding the same statement would both finalize it.
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    // For callers that read rows themselves; run() throws the rows away.
    sqlite3_stmt* get() const { return s_; }
    // Binds the numbers, then the texts, in order, and steps to the end; the rows it changed.
    int run(std::initializer_list<std::int64_t> numbers,
            std::initializer_list<std::string> texts = {}) {
        // Parameters are numbered through both lists: run({id, keep}, {last, name}) fills ?1 and
        // ?2 with the numbers and ?3 and ?4 with the texts. The SQL has to number its parameters
        // in that order.
        int i = 1;
        for (std::int64_t n : numbers) sqlite3_bind_int64(s_, i++, n);
        for (const std::string& t : texts)
            sqlite3_bind_text(s_, i++, t.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(s_) == SQLITE_ROW) {
        }
        // The reset ends the statement, so it can be bound again and doesn't stand in the way of a
        // COMMIT between two runs.
        sqlite3_reset(s_);
        // SQLite reports the changes of the last INSERT, UPDATE or DELETE on the connection, so
        // the number belongs to this statement only if it is one of these. A DELETE that finds no
        // row gives 0.
        return sqlite3_changes(sqlite3_db_handle(s_));
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// The first column of every row of `sql`.
std::vector<std::int64_t> ids(sqlite3* db, const char* sql) {
    // Everything is read before the caller goes on, so no query is still open on a table while its
    // rows are being deleted.
    std::vector<std::int64_t> out;
    Step s(db, sql);
    while (sqlite3_step(s.get()) == SQLITE_ROW) out.push_back(sqlite3_column_int64(s.get(), 0));
    return out;
}

// Transactions as the job's frame bounds them: a commit once more than 400 operations piled
// up, each counted as the job's step counts it.
class Commits {
public:
    // SQLite doesn't nest BEGIN, so the connection must not be in a transaction when an object is
    // made.
    explicit Commits(sqlite3* db) : db_(db) { exec(db_, "BEGIN"); }
    // Commits the last, partly filled transaction. The object has to go out of scope before the
    // next script with its own BEGIN runs; the inner blocks in the callers see to that.
    ~Commits() { exec(db_, "COMMIT"); }
    void count(int operations) {
        ops_ += operations;
        // Exactly 400 doesn't commit yet. A mail removed together with its text counts 2, so 200
        // mails reach 400 and the 201st, at 402, brings the commit; then the count starts again
        // from 0.
        if (ops_ <= 400) return;
        exec(db_, "COMMIT; BEGIN");
        ops_ = 0;
        // Counts the commits made on the way; the one in the destructor is not among them.
        ++commits_;
    }
    int commits() const { return commits_; }

private:
    sqlite3* db_;
    int ops_ = 0, commits_ = 0;
};

// The same purge by hand, with the removals made as the job must make them: one record at a
// time, in transactions of the job's size.
int sqlPurgeInJobTransactions(sqlite3* db) {
    // Rounding has to come before the search for duplicates, which asks for equal times. 17901
    // leaves 5901 over the minute and becomes 17901 - 5901 + 1 = 12001, the time of its original;
    // a time already at 12001 is left alone. Of equal mails 5, 1001 and 1002, the first two are
    // marked, because 1002 is higher and unmarked.
    exec(db,
         "BEGIN;"
         "UPDATE mail SET time = time - ((time % 6000 + 6000) % 6000) + 1"
         "  WHERE (time % 6000 + 6000) % 6000 > 1;"
         "UPDATE mail SET hold = 2 WHERE hold = 0 AND EXISTS (SELECT 1 FROM mail m"
         "  WHERE m.subject = mail.subject COLLATE NOCASE AND m.date = mail.date AND m.time ="
         "  mail.time AND m.id > mail.id AND m.hold != 2 AND m.sender = mail.sender AND"
         "  m.receiver = mail.receiver AND rtrim((SELECT body FROM txt WHERE id = m.id)) ="
         "  rtrim((SELECT body FROM txt WHERE id = mail.id)));"
         "COMMIT");
    // Lists the marked mails first, then by id. The condition is that of the table `gone` in
    // kSqlPurge, so both ways remove the same mails.
    const std::vector<std::int64_t> gone =
        ids(db,
            "SELECT id FROM mail WHERE hold = 2 OR (hold = 0 AND pair IN (SELECT id FROM per"
            "  WHERE hold = 2)) ORDER BY hold DESC, id");
    // Has to be read before the first mail is removed, since it finds the carbon copies through
    // the mails. The table has no key of its own, so the rowid tells two rows of one mail apart.
    const std::vector<std::int64_t> copies =
        ids(db,
            "SELECT rowid FROM ccr WHERE mail IN (SELECT id FROM mail WHERE hold = 2 OR"
            "  (hold = 0 AND pair IN (SELECT id FROM per WHERE hold = 2))) ORDER BY mail");
    int commits = 0;
    {
        // The statements are made once and run for each record. They are declared before `c`, so
        // the final COMMIT comes first and they are finalized after it.
        Step text(db, "DELETE FROM txt WHERE id = ?1");
        Step mail(db, "DELETE FROM mail WHERE id = ?1");
        Step copy(db, "DELETE FROM ccr WHERE rowid = ?1");
        Commits c(db);
        // Adds the rows really removed, normally 2 for a mail; a mail without a text would count
        // 1.
        for (std::int64_t id : gone) c.count(text.run({id}) + mail.run({id}));
        for (std::int64_t row : copies) c.count(copy.run({row}));
        commits = c.commits();
    }
    // The recount needs the mails already gone, the removal of persons needs the new counts, and
    // the alias rows are checked against the persons that are left. The alias table is still empty
    // here, because only the merge fills it.
    exec(db,
         "BEGIN;"
         "UPDATE per SET fromcount = (SELECT count(*) FROM mail WHERE sendername ="
         "  substr(per.last, 1, 10) AND sender = per.id), tocount = (SELECT count(*) FROM mail"
         "  WHERE receivername = substr(per.last, 1, 10) AND receiver = per.id);"
         "DELETE FROM per WHERE fromcount = 0 AND tocount = 0 AND id != 1;"
         "DELETE FROM plink WHERE person NOT IN (SELECT id FROM per);"
         "COMMIT;");
    return commits;
}

// The same merge by hand, with the mails moved as the job must move them: one merged person
// after another in the order of their names, each one operation, as the job's step counts it.
int sqlMergeInJobTransactions(sqlite3* db) {
    // `suspect` holds the persons who share an address, `kept` the one who stays for each address,
    // `merged` the others. The owner wins first, then the newest date of a sent mail, then the
    // lowest id. If person 8 last sent on 38000 and person 90 on 38500, 90 stays and 8 is merged.
    // A person who sent nothing has NULL there and sorts last. The temporary tables outlive the
    // COMMIT and are dropped by the last script.
    exec(db,
         "BEGIN;"
         "CREATE TEMP TABLE suspect AS SELECT p.id, upper(p.address) AS address, p.last,"
         "  (SELECT max(date) FROM mail WHERE sendername = substr(p.last, 1, 10) AND sender ="
         "  p.id) AS newest FROM per p WHERE p.address != '' AND (SELECT count(*) FROM per q"
         "  WHERE q.address = p.address COLLATE NOCASE) > 1;"
         "CREATE TEMP TABLE kept AS SELECT address, (SELECT id FROM suspect s WHERE s.address ="
         "  a.address ORDER BY s.id = 1 DESC, s.newest DESC, s.id LIMIT 1) AS id FROM"
         "  (SELECT DISTINCT address FROM suspect) a;"
         "CREATE TEMP TABLE merged AS SELECT s.id, s.last, k.id AS keep, (SELECT last FROM per"
         "  WHERE id = k.id) AS keepname FROM suspect s JOIN kept k ON k.address = s.address"
         "  WHERE s.id != k.id;"
         "COMMIT");
    struct Move {
        std::int64_t id, keep;
        std::string last, keepname;
    };
    // The list is read completely before the updates begin. The texts are copied into strings
    // because SQLite's pointers hold only until the next step.
    std::vector<Move> moves;
    {
        Step s(db, "SELECT id, keep, last, keepname FROM merged ORDER BY last, id");
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            moves.push_back({sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1),
                             reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2)),
                             reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 3))});
    }
    int commits = 0;
    {
        // The old name stands in the condition beside the id because the index on the pair begins
        // with the name; with the id alone that index could not lead straight to the mails. The
        // same holds for sender and receiver below, whose names are compared and written cut to 10
        // characters.
        Step pair(db, "UPDATE mail SET pair = ?2, pairname = ?4 WHERE pairname = ?3 AND pair = ?1");
        Step from(db,
                  "UPDATE mail SET sender = ?2, sendername = substr(?4, 1, 10) WHERE sendername ="
                  "  substr(?3, 1, 10) AND sender = ?1");
        Step to(db,
                "UPDATE mail SET receiver = ?2, receivername = substr(?4, 1, 10) WHERE"
                "  receivername = substr(?3, 1, 10) AND receiver = ?1");
        Commits c(db);
        for (const Move& m : moves) {
            // All three statements take the same four parameters in the same order, so one call
            // serves them all. A person with no mails in one of the roles simply changes nothing
            // there.
            for (Step* s : {&pair, &from, &to}) s->run({m.id, m.keep}, {m.last, m.keepname});
            // One operation for each person, however many mails moved, so a commit comes with
            // every 401st person. The default mailbox has at most 5,000 persons to merge, which
            // makes 12 commits at most.
            c.count(1);
        }
        commits = c.commits();
    }
    // The alias rows take their names from the persons about to be removed, so they are written
    // before the DELETE; OR IGNORE keeps an alias that is there already. The recount follows the
    // moves, so a kept person's counts include the mails taken over.
    exec(db,
         "BEGIN;"
         "INSERT OR IGNORE INTO plink SELECT p.string, m.keep FROM merged m JOIN per p ON p.id ="
         "  m.id;"
         "DELETE FROM per WHERE id IN (SELECT id FROM merged);"
         "UPDATE per SET fromcount = (SELECT count(*) FROM mail WHERE sendername ="
         "  substr(per.last, 1, 10) AND sender = per.id), tocount = (SELECT count(*) FROM mail"
         "  WHERE receivername = substr(per.last, 1, 10) AND receiver = per.id);"
         "DELETE FROM per WHERE fromcount = 0 AND tocount = 0 AND id != 1;"
         "DROP TABLE suspect; DROP TABLE kept; DROP TABLE merged;"
         "COMMIT;");
    return commits;
}

// Runs the job to its end without its window, the walks held between two ticks as between two
// timer events; prints the seconds of each step when `steps` is set.
template <typename Job>
double runJob(Job& job, bool purge, bool* ok, bool steps = true) {
    // The time returned covers opening the files, all ticks, the last commit and the closing. If
    // the files can't be opened it is 0 and `ok` is false, so callers must look at `ok` before
    // they use the time.
    const auto start = Clock::now();
    qv::JobCore core(purge);
    core.batchSize = purge ? 275 : 500;
    *ok = job.open(core);
    if (!*ok) return 0;
    job.start(core);
    std::vector<std::pair<int, double>> times;
    qv::StepResult r = qv::StepResult::more;
    while (r == qv::StepResult::more) {
        // Read before the tick, because the tick may move the job on to its next step; the time
        // then goes to the step the tick began in.
        const int step = job.step();
        const auto t = Clock::now();
        r = job.tick(core);
        // Inside the measured time, so the cost of holding the walks between ticks is part of each
        // step's figure.
        job.pause();
        // A new entry only when the step changes. Ticks of one step in a row are added up, and a
        // step entered again later gets a line of its own, so the list follows the order of the
        // run.
        if (times.empty() || times.back().first != step) times.push_back({step, 0});
        times.back().second += since(t);
    }
    // Closes a transaction the last tick may have left open, before the files are closed beneath
    // it.
    core.commitOpen();
    job.closeFiles();
    *ok = r == qv::StepResult::done && core.done;
    if (steps)
        for (const auto& [step, seconds] : times)
            std::printf("    step %3d %8.2f s\n", step, seconds);
    return since(start);
}

// Opens and closes the file around the count, so it can be called when no job is running and
// leaves nothing open.
std::int64_t count(int file, qv::DataFile& f) {
    qv::OP_CLOSE(qv::kOpen, file);
    const std::int64_t n = f.records();
    qv::OP_CLOSE(qv::kClose, file);
    return n;
}

// Meant for a query with exactly one row, such as count(*), which gives a row even for an empty
// table.
std::int64_t sqlCount(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    sqlite3_step(s);
    const std::int64_t n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is made, since Qt chooses its platform then; offscreen
    // lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // Declared here so that the temporary folder lives until main returns; it is made only when no
    // folder was given.
    std::unique_ptr<qvtest::TempDir> temp;
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
        fs::create_directories(dir);
    } else {
        temp = std::make_unique<qvtest::TempDir>();
        dir = temp->path().string();
    }
    // Each message is answered with its default button, so no box can stop the run to wait for a
    // user. The number is reported at the end, because a box would also mean the job took a path
    // with a question in it.
    int boxes = 0;
    qv::setMessageHandler([&](const qv::MessageRequest& r) {
        ++boxes;
        return r.defaultButton;
    });
    useFolder(dir + "/job");
    auto t = Clock::now();
    const Data data = generate(n);
    writeJobDatabase(data);
    const double made = since(t);
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/handwritten.db").c_str(), &db);
    // Mail is an owner-encrypted file: its twin table is encrypted too.
    if (!qvbench::attachEncrypted(db, dir + "/handwritten-mail.db", "enc")) return 1;
    qvbench::useTheSystemsCache(db);
    t = Clock::now();
    writePlainTables(db, data);
    const double copied = since(t);
    // A second copy, for the same work in transactions of the job's size.
    sqlite3* steps = nullptr;
    // The first copy is changed for good by kSqlPurge and kSqlMerge, so the work in small
    // transactions needs tables of its own, with the same starting rows.
    sqlite3_open((dir + "/handwritten-steps.db").c_str(), &steps);
    if (!qvbench::attachEncrypted(steps, dir + "/handwritten-steps-mail.db", "enc")) return 1;
    qvbench::useTheSystemsCache(steps);
    writePlainTables(steps, data);
    std::printf(
        "mailbox: %zu mails (%d marked, %d injected copies), %zu persons (made in %.1f s, "
        "plain tables in %.1f s)\n",
        data.mails.size(),
        static_cast<int>(std::count_if(data.mails.begin(), data.mails.end(),
                                       [](const Mail& m) { return m.hold == 2; })),
        std::max(n / 200, 5), data.persons.size(), made, copied);

    bool ok = false;
    std::printf("purge steps:\n");
    qv::PurgeMailJob purge(1);
    const double jobPurge = runJob(purge, true, &ok);
    // `ok` is used again by the following runs, so the result is kept here for the report and the
    // exit code.
    const bool purgeOk = ok;
    std::map<std::string, int> writes;
    // Only counts: the default-made Error stands for no fault, so the write itself goes on.
    qv::setWriteFault([&](const qv::DataFile& f) {
        ++writes[f.decl().label()];
        return qv::Error{};
    });
    qv::PurgeMailJob second(1);
    const double jobSecond = runJob(second, true, &ok, false);
    // Taken out before the merge, which does write records; otherwise these would be counted as
    // writes of the second purge.
    qv::setWriteFault({});
    std::printf("duplicate merge steps:\n");
    qv::DuplicatesJob merge(2);
    // Runs on the mailbox the purge has left. The hand-written SQL keeps the same order, purge and
    // then merge on one connection, so both merges start from purged mails.
    const double jobMerge = runJob(merge, false, &ok);
    const bool mergeOk = ok;

    t = Clock::now();
    exec(db, kSqlPurge);
    const double sqlPurge = since(t);
    t = Clock::now();
    exec(db, kSqlMerge);
    const double sqlMerge = since(t);
    t = Clock::now();
    // Same order on the second copy: the merge has to find the purge already done.
    const int purgeCommits = sqlPurgeInJobTransactions(steps);
    const double stepsPurge = since(t);
    t = Clock::now();
    const int mergeCommits = sqlMergeInJobTransactions(steps);
    const double stepsMerge = since(t);

    // A ratio of 1.5 still meets the limit: with 10 s for the SQL, the job may take 15 s.
    std::printf(
        "purge: job %.2f s (%s, %lld duplicates marked), hand-written SQL %.2f s, ratio "
        "%.2f (limit 1.5): %s\n",
        jobPurge, purgeOk ? "done" : "FAILED", static_cast<long long>(purge.duplicatesMarked()),
        sqlPurge, jobPurge / sqlPurge, jobPurge <= 1.5 * sqlPurge ? "met" : "NOT met");
    std::printf(
        "  beside it: hand-written SQL removing one record at a time and committing after more "
        "than 400 operations, as the job must: %.2f s (%d commits), ratio %.2f\n",
        stepsPurge, purgeCommits, jobPurge / stepsPurge);
    // The map is sorted by file label, so the list comes out in the same order in each run.
    std::string written;
    for (const auto& [file, k] : writes) written += file + " " + std::to_string(k) + " ";
    std::printf("second purge: %.2f s, records written: %s: %s\n", jobSecond,
                written.empty() ? "none" : written.c_str(), writes.empty() ? "met" : "NOT met");
    std::printf(
        "duplicate merge: job %.2f s (%s, %lld merged, %lld removed), hand-written SQL "
        "%.2f s, ratio %.2f (limit 1.5): %s\n",
        jobMerge, mergeOk ? "done" : "FAILED", static_cast<long long>(merge.merged()),
        static_cast<long long>(merge.obsolete()), sqlMerge, jobMerge / sqlMerge,
        jobMerge <= 1.5 * sqlMerge ? "met" : "NOT met");
    std::printf(
        "  beside it: hand-written SQL moving the mails of one merged person after another and "
        "committing after more than 400 persons, as the job must: %.2f s (%d commits), "
        "ratio %.2f\n",
        stepsMerge, mergeCommits, jobMerge / stepsMerge);
    // The three results stand side by side so that a difference in the work done shows up; the
    // numbers are only printed and have no effect on the exit code.
    std::printf(
        "left: job %lld mails, %lld persons; hand-written SQL %lld mails, %lld persons; in the "
        "job's transactions %lld mails, %lld persons\n",
        static_cast<long long>(count(13, qv::Mail)), static_cast<long long>(count(5, qv::Person)),
        static_cast<long long>(sqlCount(db, "SELECT count(*) FROM mail")),
        static_cast<long long>(sqlCount(db, "SELECT count(*) FROM per")),
        static_cast<long long>(sqlCount(steps, "SELECT count(*) FROM mail")),
        static_cast<long long>(sqlCount(steps, "SELECT count(*) FROM per")));
    sqlite3_close_v2(steps);
    if (boxes != 0) std::printf("message boxes shown: %d\n", boxes);
    sqlite3_close_v2(db);
    // Done while `temp` still exists, so the files are closed before main returns and the object
    // for the folder is destroyed.
    for (int f : kFiles) qv::OP_CLOSE(qv::kCloseNow, f);
    // Success needs both jobs finished and no write in the second purge. The time limits are only
    // printed as met or not met, so a slow run can still return 0.
    return purgeOk && mergeOk && writes.empty() ? 0 : 1;
}
