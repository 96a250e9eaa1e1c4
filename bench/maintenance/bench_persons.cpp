// Person benchmark: a generated mailbox (owner person 1; persons 2 and 3 each the partner of a
// tenth of the mails, the rest spread over 500 persons) in which one person is renamed and
// another merged into it by the services of the name form and the merge window, beside the
// same updates done by hand-written SQL on a copy of the same records in plain SQLite tables
// (natural columns, one index per key of the file), in the same run and folder. Mail is an
// owner-encrypted file, so the plain tables are encrypted too, with a key made for the run.
//
//   bench_persons [mails] [folder]    (default 100,000 mails, a temporary folder)
//
// Goal: the rename and the merge each within 1.5 times the hand-written work. Both runs are
// checked: no mail names the merged person, and the kept person's counts are a fresh count.
#include <sqlite3.h>

#include <cstdlib>
#include <memory>

#include "common/twinkey.h"
#include "import/personcounts.h"
#include "maintenance/personservices.h"
#include "purgedata.h"
#include "runtime/testutil.h"
#include "runtime/transaction.h"

namespace {

namespace fs = std::filesystem;
using qvbench::Clock;
using qvbench::since;

// Person numbers run from 1 to this. It must not fall below 4, because makeMailbox draws the other
// partners from 4 up to it and the distribution needs a lower bound no greater than the upper.
constexpr int kPersons = 500;
// Longer than ten characters, so its full form and the ten-character form used for sender and
// receiver names differ: the short one is "Renamed-Co".
constexpr const char* kNewName = "Renamed-Correspondent";

// Pads the number to six digits: 3 gives "Person000003", twelve characters. The first ten are
// "Person0000" for all persons from 1 to 99, so a shortened name does not tell persons 2 and 3
// apart.
std::string lastNameOf(int id) {
    char text[32];
    std::snprintf(text, sizeof text, "Person%06d", id);
    return text;
}

// Takes a batch of statements and ignores returned rows. It exits with status 1 at the first
// failure, so the functions below need no error path for their SQL.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQL failed: %s\n  %s\n", error ? error : "?", sql);
        std::exit(1);
    }
}

// The mailbox: persons, mails and one alias row per person, written in one transaction.
void makeMailbox(int mails) {
    qv::OP_CLOSE(qv::kOpen, 5, 13, 23);
    qv::logout(5, {&qv::Person, &qv::Mail, &qv::PLINK});
    for (int p = 1; p <= kPersons; ++p) {
        qv::Person.clear();
        qv::PER.PERSONID = static_cast<std::uint32_t>(p);
        qv::PER.LASTNAME = lastNameOf(p);
        qv::PER.FIRSTNAME = "First";
        qv::PER.ADDRESS = lastNameOf(p) + "@example.com";
        qv::PER.PERSONSTRING = "First " + lastNameOf(p) + " " + lastNameOf(p) + "@example.com";
        qv::Person.add();
        qv::PLINK.clear();
        // The alias differs from the person's own string, so the merge can add that string as a
        // further alias without meeting this row.
        qv::PLI.PERSONSTRING = "Old " + lastNameOf(p) + "@old.example.com";
        qv::PLI.PERSONID = static_cast<std::uint32_t>(p);
        qv::PLINK.add();
    }
    // The fixed seed makes repeated runs with the same library generate the same mailbox, so their
    // times can be compared.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> others(4, kPersons), dates(70000, 80000);
    for (int i = 1; i <= mails; ++i) {
        // Numbers ending in 0 go to person 2 and those ending in 5 to person 3. Even numbers are
        // sent by the owner and odd ones received: mail 10 runs from 1 to 2, mail 15 from 3 to 1.
        // Person 2 therefore starts only as a receiver and person 3 only as a sender.
        const int partner = i % 10 == 0 ? 2 : i % 10 == 5 ? 3 : others(random);
        const bool sent = i % 2 == 0;
        const int from = sent ? 1 : partner, to = sent ? partner : 1;
        qv::Mail.clear();
        qv::MAI.MAILID = static_cast<std::uint32_t>(i);
        qv::MAI.DATE = dates(random);
        // The added 1 keeps the time from being 0; it runs from 1 to 8640000 and then starts
        // again.
        qv::MAI.TIME = i % 8640000 + 1;
        qv::MAI.SUBJECT = "Subject " + std::to_string(i % 977);
        qv::MAI.FROMID = static_cast<std::uint32_t>(from);
        qv::MAI.FROMALPHA = lastNameOf(from);
        qv::MAI.TOID = static_cast<std::uint32_t>(to);
        qv::MAI.TOALPHA = lastNameOf(to);
        // The pair fields name the partner whichever way the mail went, so each mail of a partner
        // holds that name twice: here and as sender or receiver.
        qv::MAI.PAIRID = static_cast<std::uint32_t>(partner);
        qv::MAI.PAIRALPHA = lastNameOf(partner);
        qv::Mail.add();
    }
    qv::commit();
    // The persons were added without counts. These are worked out now that the mails are stored,
    // and only a person whose counts changed is written back.
    qv::Person.set();
    while (qv::Person.next())
        if (qv::CFromToMail(1) == qv::kCountsChanged) qv::Person.put();
    qv::OP_CLOSE(qv::kClose, 5, 13, 23);
}

// Must run before the rename, so that both sides start from equal records. The file is encrypted,
// so main opens it again through the same helper.
void copyToSql(const std::string& path) {
    sqlite3* db = qvbench::openEncrypted(path);
    // The name indexes begin with the name and the number, the two columns the updates search by,
    // so each update can go straight to one person's mails. The closing BEGIN keeps all three
    // tables in one transaction until the COMMIT at the end.
    exec(db,
         "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
         "CREATE TABLE mail(id INTEGER PRIMARY KEY, date INTEGER, time INTEGER, subject TEXT,"
         "  fromid INTEGER, fromalpha TEXT, toid INTEGER, toalpha TEXT, pairid INTEGER,"
         "  pairalpha TEXT, hold INTEGER);"
         "CREATE INDEX mail_date ON mail(date, time, id);"
         "CREATE INDEX mail_pair ON mail(pairalpha, pairid, date, time, id);"
         "CREATE INDEX mail_from ON mail(fromalpha, fromid, date, time, id);"
         "CREATE INDEX mail_to ON mail(toalpha, toid, date, time, id);"
         "CREATE INDEX mail_subject ON mail(subject, date, time, id);"
         "CREATE INDEX mail_hold ON mail(hold);"
         "CREATE TABLE per(id INTEGER PRIMARY KEY, string TEXT, last TEXT, first TEXT,"
         "  address TEXT, fromcount INTEGER, tocount INTEGER);"
         "CREATE UNIQUE INDEX per_string ON per(string);"
         "CREATE INDEX per_address ON per(address); CREATE INDEX per_name ON per(last, first);"
         "CREATE TABLE plink(string TEXT PRIMARY KEY COLLATE NOCASE, personid INTEGER);"
         "CREATE INDEX plink_person ON plink(personid);"
         "BEGIN");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO mail VALUES(?,?,?,?,?,?,?,?,?,?,0)", -1, &s, nullptr);
    qv::OP_CLOSE(qv::kOpen, 5, 13, 23);
    // Captures the statement pointer by reference, so the same helper serves the mail, person and
    // alias statements as s is pointed at each in turn.
    auto text = [&s](int i, const qv::StrField& f) {
        // SQLite takes a copy of the text, so the binding does not depend on the record buffer,
        // which the next record overwrites.
        sqlite3_bind_text(s, i, f.view().data(), static_cast<int>(f.view().size()),
                          SQLITE_TRANSIENT);
    };
    qv::Mail.set();
    while (qv::Mail.next()) {
        sqlite3_bind_int64(s, 1, qv::MAI.MAILID);
        sqlite3_bind_int64(s, 2, qv::MAI.DATE);
        sqlite3_bind_int64(s, 3, qv::MAI.TIME);
        text(4, qv::MAI.SUBJECT);
        sqlite3_bind_int64(s, 5, qv::MAI.FROMID);
        text(6, qv::MAI.FROMALPHA);
        sqlite3_bind_int64(s, 7, qv::MAI.TOID);
        text(8, qv::MAI.TOALPHA);
        sqlite3_bind_int64(s, 9, qv::MAI.PAIRID);
        text(10, qv::MAI.PAIRALPHA);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    // Finalized before s is reused; otherwise the old statement would be lost and still hold on to
    // the connection when it is closed.
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO per VALUES(?,?,?,?,?,?,?)", -1, &s, nullptr);
    qv::Person.set();
    while (qv::Person.next()) {
        sqlite3_bind_int64(s, 1, qv::PER.PERSONID);
        text(2, qv::PER.PERSONSTRING);
        text(3, qv::PER.LASTNAME);
        text(4, qv::PER.FIRSTNAME);
        text(5, qv::PER.ADDRESS);
        sqlite3_bind_int64(s, 6, qv::PER.FROMCOUNT);
        sqlite3_bind_int64(s, 7, qv::PER.TOCOUNT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "INSERT INTO plink VALUES(?,?)", -1, &s, nullptr);
    qv::PLINK.set();
    while (qv::PLINK.next()) {
        text(1, qv::PLI.PERSONSTRING);
        sqlite3_bind_int64(s, 2, qv::PLI.PERSONID);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    qv::OP_CLOSE(qv::kClose, 5, 13, 23);
    exec(db, "COMMIT");
    sqlite3_close_v2(db);
}

// The rename as the name form saves it: the person and its name copies in one transaction.
bool renameByJob() {
    qv::OP_CLOSE(qv::kOpen, 5, 13, 2);
    // From here each step runs only if those before it succeeded, so a failed read or update also
    // skips the commit. The files are closed either way.
    bool ok = qv::logout(5, {&qv::Mail, &qv::Person, &qv::Forums});
    qv::Person.clear();
    qv::PER.PERSONID = 2u;
    ok = ok && qv::Person.get(qv::PER.PersonKey);
    // A copy of the name, taken before the field is overwritten: MovePersonCopies is given both
    // the old and the new name.
    const std::string old(qv::PER.LASTNAME.raw());
    qv::PER.LASTNAME = kNewName;
    ok = ok && qv::UppDat(qv::Person, qv::kOpChange, qv::kReportAndRollBack) == 1;
    // The person number is 2 on both sides because only the name changes.
    ok = ok && qv::MovePersonCopies(2, old, 2, kNewName);
    ok = ok && qv::commit();
    qv::OP_CLOSE(qv::kClose, 5, 13, 2);
    return ok;
}

// The merge as the merge window runs it: person 3 into person 2, then the recount.
bool mergeByJob() {
    qv::OP_CLOSE(qv::kOpen, 5, 13, 23);
    // Person 3 still has its generated name and string, while person 2 already carries the new
    // one. The rename therefore has to run first.
    const std::string last3 = lastNameOf(3);
    const std::string string3 = "First " + last3 + " " + last3 + "@example.com";
    bool ok = qv::MergePersonInto({3, last3, string3}, 2, kNewName);
    // The mails taken over change person 2's counts, so they are counted afresh, and only after a
    // merge that succeeded.
    ok = ok && qv::RecountPerson(2);
    qv::OP_CLOSE(qv::kClose, 5, 13, 23);
    return ok;
}

void bindText(sqlite3_stmt* s, int i, const std::string& text) {
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Runs `sql` with the texts bound in order.
void run(sqlite3* db, const char* sql, const std::vector<std::string>& texts) {
    // Preparing compiles just the first statement of the text, so a batch has to go through exec
    // instead.
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "SQL failed: %s\n  %s\n", sqlite3_errmsg(db), sql);
        std::exit(1);
    }
    // SQLite numbers parameters from 1, so texts[0] becomes ?1.
    for (std::size_t i = 0; i < texts.size(); ++i) bindText(s, static_cast<int>(i) + 1, texts[i]);
    // One step carries out a whole UPDATE or INSERT, since neither returns rows here.
    sqlite3_step(s);
    sqlite3_finalize(s);
}

void renameBySql(sqlite3* db) {
    const std::string old = lastNameOf(2), now = kNewName;
    exec(db, "BEGIN");
    run(db, "UPDATE per SET last=?1 WHERE id=2", {now});
    // Sender and receiver names are matched and written by their first ten characters, here
    // "Person0000" to "Renamed-Co"; the pair name further down is used in full. The test on the
    // number is essential, as the short form alone would also match the mails of persons 1 and 3.
    run(db, "UPDATE mail SET fromalpha=?2 WHERE fromalpha=?1 AND fromid=2",
        {old.substr(0, 10), now.substr(0, 10)});
    run(db, "UPDATE mail SET toalpha=?2 WHERE toalpha=?1 AND toid=2",
        {old.substr(0, 10), now.substr(0, 10)});
    run(db, "UPDATE mail SET pairalpha=?2 WHERE pairalpha=?1 AND pairid=2", {old, now});
    exec(db, "COMMIT");
}

// The counterpart of mergeByJob, to be run after renameBySql because it writes the new name into
// the mails it takes over. The number and the name change together, so the index on both stays in
// step with person 2's own mails.
void mergeBySql(sqlite3* db) {
    const std::string old = lastNameOf(3), now = kNewName;
    const std::string string3 = "First " + old + " " + old + "@example.com";
    exec(db, "BEGIN");
    run(db, "UPDATE mail SET pairid=2, pairalpha=?2 WHERE pairalpha=?1 AND pairid=3", {old, now});
    run(db, "UPDATE mail SET fromid=2, fromalpha=?2 WHERE fromalpha=?1 AND fromid=3",
        {old.substr(0, 10), now.substr(0, 10)});
    run(db, "UPDATE mail SET toid=2, toalpha=?2 WHERE toalpha=?1 AND toid=3",
        {old.substr(0, 10), now.substr(0, 10)});
    exec(db, "UPDATE plink SET personid=2 WHERE personid=3");
    // The removed person's own string becomes an alias of person 2. If that alias is already
    // there, compared without regard to case, the row is left as it is and the merge goes on.
    run(db, "INSERT OR IGNORE INTO plink VALUES(?1, 2)", {string3});
    exec(db, "DELETE FROM per WHERE id=3");
    exec(db, "COMMIT");
    // Runs after the COMMIT as a transaction of its own, as the job also recounts in a separate
    // call after its merge. It has to follow the mail updates, whose result it counts.
    run(db,
        "UPDATE per SET fromcount=(SELECT count(*) FROM mail WHERE fromalpha=?1 AND fromid=2),"
        " tocount=(SELECT count(*) FROM mail WHERE toalpha=?1 AND toid=2) WHERE id=2",
        {now.substr(0, 10)});
}

// What the job left: mails still naming person 3, and the kept person's counts against a
// fresh count.
bool checkJob(std::int64_t* sent, std::int64_t* received) {
    qv::OP_CLOSE(qv::kOpen, 5, 13);
    bool ok = true;
    std::int64_t s = 0, r = 0;
    qv::Mail.set();
    // Reads the whole mail file and compares the numbers themselves, so the result does not rest
    // on the name indexes or on the counts being checked.
    while (qv::Mail.next()) {
        if (qv::MAI.FROMID == 3u || qv::MAI.TOID == 3u || qv::MAI.PAIRID == 3u) ok = false;
        if (qv::MAI.FROMID == 2u) ++s;
        if (qv::MAI.TOID == 2u) ++r;
    }
    qv::PER.PERSONID = 2u;
    ok = ok && qv::Person.get(qv::PER.PersonKey) && qv::PER.FROMCOUNT == s && qv::PER.TOCOUNT == r;
    qv::PER.PERSONID = 3u;
    // Person 3 must no longer be found by its key; a person left behind makes the check fail even
    // if no mail names it.
    ok = ok && !qv::Person.get(qv::PER.PersonKey);
    qv::OP_CLOSE(qv::kClose, 5, 13);
    *sent = s;
    *received = r;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::unique_ptr<qvtest::TempDir> temp;
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
        fs::create_directories(dir);
    } else {
        temp = std::make_unique<qvtest::TempDir>();
        dir = temp->path().string();
    }
    qvbench::Boxes boxes;
    qvbench::useFolder(dir + "/job");
    qv::Mem.ForumType = 2;
    // Set before the mailbox is made: person 1 is the owner whom makeMailbox puts on one side of
    // each mail.
    qv::Mem.PersonID = 1;
    auto t = Clock::now();
    makeMailbox(count);
    const double made = since(t);
    const std::string sqlPath = dir + "/handwritten.db";
    t = Clock::now();
    copyToSql(sqlPath);
    std::printf(
        "mailbox: %d mails, %d persons (made in %.1f s, copied to plain tables in %.1f s)\n", count,
        kPersons, made, since(t));
    // A rename writes back every page that holds one of the person's mails: the pages to write
    // grow with the size of the file that holds them.
    std::error_code ec;
    // With the error code passed in, a file that cannot be measured does not throw and end the
    // benchmark over a figure that is only printed.
    std::printf("mail file %.1f MB; plain tables (persons and aliases too) %.1f MB\n",
                static_cast<double>(fs::file_size(dir + "/job/DATA/F1/IDX013.TPS", ec)) / 1e6,
                static_cast<double>(fs::file_size(sqlPath, ec)) / 1e6);

    t = Clock::now();
    const bool renamed = renameByJob();
    const double jobRename = since(t);
    t = Clock::now();
    const bool merged = mergeByJob();
    const double jobMerge = since(t);
    std::int64_t sent = 0, received = 0;
    // The check is skipped when the rename or the merge failed; sent and received then stay 0 and
    // the run counts as inconsistent.
    const bool consistent = renamed && merged && checkJob(&sent, &received);

    sqlite3* db = qvbench::openEncrypted(sqlPath);
    qvbench::useTheSystemsCache(db);
    // The synchronous setting is not kept in the file, so this new connection needs it again
    // before the timed work.
    exec(db, "PRAGMA synchronous=NORMAL");
    t = Clock::now();
    // The same order as for the job: the merge writes the name that the rename introduces.
    renameBySql(db);
    const double sqlRename = since(t);
    t = Clock::now();
    mergeBySql(db);
    const double sqlMerge = since(t);
    sqlite3_close_v2(db);

    // Above 1 the job was slower than the SQL: 0.6 s beside 0.5 s gives 1.20.
    const double renameRatio = jobRename / sqlRename, mergeRatio = jobMerge / sqlMerge;
    std::printf(
        "rename of a partner of %d mails: %.3f s beside %.3f s of hand-written SQL, "
        "ratio %.2f (limit 1.5): %s\n",
        count / 10, jobRename, sqlRename, renameRatio, renameRatio <= 1.5 ? "met" : "NOT met");
    std::printf(
        "merge of a partner of %d mails into it: %.3f s beside %.3f s of hand-written SQL, "
        "ratio %.2f (limit 1.5): %s\n",
        count / 10, jobMerge, sqlMerge, mergeRatio, mergeRatio <= 1.5 ? "met" : "NOT met");
    // For 100,000 mails both numbers should be 10,000: person 2 received its own tenth and takes
    // over the tenth that person 3 had sent.
    std::printf("after the merge: kept person sent %lld, received %lld; %s\n",
                static_cast<long long>(sent), static_cast<long long>(received),
                consistent ? "every mail names a stored person, counts fresh" : "INCONSISTENT");
    if (boxes.count > 0)
        std::printf("%d boxes shown, the last: %s\n", boxes.count, boxes.last.c_str());
    // Only consistency decides the exit status; a ratio over the limit is printed and still ends
    // with 0.
    return consistent ? 0 : 1;
}
