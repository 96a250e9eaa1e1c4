// Purge benchmark: a generated newsgroup database (bodies, topics, a word index; 10% of the
// messages and 2% of the threads marked for deletion) purged and counted by the real job
// without its window, each step timed, beside the same deletes and updates done by
// hand-written SQL on a copy of the same records in plain SQLite tables (natural columns, one
// index per key of the file), in the same run and folder.
//
//   bench_maintenance [messages] [folder]    (default 1,000,000 messages, a temporary folder)
//   (`make bench` runs it at 200,000 messages, about 4.5 minutes: at 1,000,000 the whole run,
//   generation and copy included, would take well over a quarter of an hour.)
//
// Goals: the whole purge within 1.5 times the hand-written work, and a second purge, which
// finds nothing to remove, rewrites no record but the database's own (counted through the
// write fault hook, which sees every add, append, put and remove).
#include <sqlite3.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "common/twinkey.h"
#include "purgedata.h"
#include "runtime/testutil.h"

namespace {

namespace fs = std::filesystem;
using qvbench::Clock;
using qvbench::since;

// Runs one or more statements separated by semicolons and drops the rows they return. A failure
// ends the process with status 1, so callers go on without a check and no timing is printed for
// work that stopped half way.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "SQL failed: %s\n  %s\n", error ? error : "?", sql);
        std::exit(1);
    }
}

// Inserts through one prepared statement, binding the integers the callback gives.
class Inserter {
public:
    // The statement is compiled once here, reused by row() and released by the destructor. An
    // Inserter must therefore go out of scope before its connection is closed.
    Inserter(sqlite3* db, const char* sql) : db_(db) {
        sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
    }
    ~Inserter() { sqlite3_finalize(s_); }
    // Binds the integers to parameters 1, 2, 3 and on in list order; the text, when given, takes
    // the next number. The caller passes as many values as the statement has parameters, because a
    // binding left out would keep the value of the row before.
    void row(std::initializer_list<std::int64_t> values, const std::string* text = nullptr) {
        int i = 1;
        for (std::int64_t v : values) sqlite3_bind_int64(s_, i++, v);
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string only has to live
        // until this call returns.
        if (text)
            sqlite3_bind_text(s_, i, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        if (sqlite3_step(s_) != SQLITE_DONE) {
            std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db_));
            std::exit(1);
        }
        // A statement that has been stepped to its end must be reset before new values can be
        // bound for the next row.
        sqlite3_reset(s_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

// The records of the database in use copied into plain tables at `path`.
void copyToSql(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The journal mode is set ahead of BEGIN because SQLite cannot switch to WAL inside a
    // transaction. WAL is stored in the file, while synchronous belongs to this connection alone.
    // The closing BEGIN leaves a transaction open for the whole copy, ended by the COMMIT after
    // the last table.
    exec(
        db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE msg(num INTEGER PRIMARY KEY, sec INTEGER, ref INTEGER, thread INTEGER,"
        "  alpha INTEGER, sender INTEGER, sendername INTEGER, receiver INTEGER,"
        "  receivername INTEGER, date INTEGER, hold INTEGER);"
        "CREATE INDEX msg_thread ON msg(alpha, thread, num);"
        "CREATE INDEX msg_sec ON msg(sec, alpha, thread, num);"
        "CREATE INDEX msg_from ON msg(sendername, sender, num);"
        "CREATE INDEX msg_to ON msg(receivername, receiver, num);"
        "CREATE INDEX msg_date ON msg(date, num);"
        "CREATE INDEX msg_hold ON msg(hold);"
        "CREATE TABLE txt(num INTEGER PRIMARY KEY, date INTEGER, time INTEGER, body TEXT);"
        "CREATE INDEX txt_date ON txt(date);"
        "CREATE TABLE thr(num INTEGER PRIMARY KEY, sec INTEGER, alpha INTEGER, count INTEGER,"
        "  hold INTEGER);"
        "CREATE INDEX thr_sec ON thr(sec, alpha); CREATE INDEX thr_alpha ON thr(alpha);"
        "CREATE INDEX thr_hold ON thr(hold);"
        "CREATE TABLE sec(id INTEGER PRIMARY KEY, count INTEGER, hold INTEGER);"
        "CREATE TABLE per(id INTEGER PRIMARY KEY, name INTEGER, fromcount INTEGER, tocount "
        "INTEGER);"
        "CREATE UNIQUE INDEX per_name ON per(name);"
        "CREATE TABLE cod(id INTEGER, type INTEGER, name INTEGER, count INTEGER);"
        " CREATE UNIQUE INDEX cod_class ON cod(type, name);"
        "CREATE TABLE sin(topic INTEGER, msg INTEGER, PRIMARY KEY(topic, msg)) WITHOUT ROWID;"
        "CREATE INDEX sin_msg ON sin(msg);"
        "CREATE TABLE mas(sysid INTEGER, wordid INTEGER, PRIMARY KEY(sysid, wordid)) WITHOUT ROWID;"
        "CREATE INDEX mas_word ON mas(wordid);"
        "CREATE TABLE wor(wordid INTEGER PRIMARY KEY, word TEXT, count INTEGER);"
        "CREATE UNIQUE INDEX wor_word ON wor(word); CREATE INDEX wor_count ON wor(count);"
        "BEGIN");
    // The same list of file numbers goes to the closing call below; a file added to the copy has
    // to be added to both.
    qv::OP_CLOSE(qv::kOpen, 1, 3, 4, 5, 6, 7, 9, 28, 29);
    {
        // The inserters live in a block of their own so that their statements are finalized before
        // the COMMIT and the close of the connection.
        Inserter msg(db, "INSERT INTO msg VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
        Inserter txt(db, "INSERT INTO txt VALUES(?1,?2,?3,?4)");
        Inserter thr(db, "INSERT INTO thr VALUES(?1,?2,?3,?4,?5)");
        Inserter sec(db, "INSERT INTO sec VALUES(?1,?2,?3)");
        Inserter per(db, "INSERT INTO per VALUES(?1,?2,?3,?4)");
        Inserter cod(db, "INSERT INTO cod VALUES(?1,?2,?3,?4)");
        Inserter sin(db, "INSERT INTO sin VALUES(?1,?2)");
        Inserter mas(db, "INSERT INTO mas VALUES(?1,?2)");
        Inserter wor(db, "INSERT INTO wor VALUES(?1,?3,?2)");
        using namespace qv;
        // Names stand in as the numbers they carry, which keeps the index sizes alike.
        MsgNmbr.set();
        // Each person number is written twice, as the person and as the name. The alpha column is
        // 0 here and in thr, so the SQL's joins on alpha and thread are decided by the thread
        // number alone.
        while (MsgNmbr.next())
            msg.row({MSG.MSGNUMBER, MSG.SECSYSID, MSG.REFNUMBER, MSG.THREADNUMBER, 0, MSG.FROMID,
                     MSG.FROMID, MSG.TOID, MSG.TOID, MSG.DATE, MSG.DUMMY});
        MsgText.set();
        while (MsgText.next()) {
            const std::string body = TXT.MsgText;
            txt.row({TXT.MSGNUMBER, TXT.DATE, TXT.TIME}, &body);
        }
        Threads.set();
        while (Threads.next())
            thr.row({THR.THREADNUMBER, THR.SECSYSID, 0, THR.MSGCOUNT, THR.DUMMY});
        Sections.set();
        while (Sections.next()) sec.row({SEC.SECSYSID, SEC.MSGCOUNT, SEC.DUMMY});
        Person.set();
        while (Person.next()) per.row({PER.PERSONID, PER.PERSONID, PER.FROMCOUNT, PER.TOCOUNT});
        Codes.set();
        while (Codes.next()) cod.row({COD.ID, COD.TYPE, COD.ID, COD.COUNT});
        SIndex.set();
        while (SIndex.next()) sin.row({SIN.ID, SIN.MSGNUMBER});
        MasIdx.set(MAS.by_SysID);
        while (MasIdx.next()) mas.row({MAS.SYSID, MAS.WORDID});
        WordList.set(WOR.by_WordId);
        // The text is always bound last, so WORDID and WORDCOUNT fill ?1 and ?2 and the word
        // becomes ?3. The statement's VALUES(?1,?3,?2) puts it back into the middle column.
        while (WordList.next()) {
            const std::string word = WOR.THEWORD.str();
            wor.row({WOR.WORDID, WOR.WORDCOUNT}, &word);
        }
    }
    qv::OP_CLOSE(qv::kClose, 1, 3, 4, 5, 6, 7, 9, 28, 29);
    exec(db, "COMMIT");
    sqlite3_close_v2(db);
}

// One timed step: the label to print and a batch of statements. The batch holds no BEGIN or COMMIT
// of its own, because runSql puts them around it and SQLite refuses a nested BEGIN.
struct SqlStage {
    const char* name;
    const char* sql;
};

// The purge's deletes and updates as hand-written SQL, each stage in one transaction.
const SqlStage kSqlPurge[] = {
    {"threads marked for deletion",
     "CREATE TEMP TABLE gone(num INTEGER PRIMARY KEY);"
     "INSERT INTO gone SELECT m.num FROM thr t JOIN msg m ON m.alpha = t.alpha AND m.thread = t.num"
     "  WHERE t.hold = 2 AND m.hold <> 1;"
     "DELETE FROM thr WHERE hold = 2 AND NOT EXISTS"
     "  (SELECT 1 FROM msg WHERE msg.alpha = thr.alpha AND msg.thread = thr.num AND msg.hold = 1);"
     "DELETE FROM txt WHERE num IN gone; DELETE FROM msg WHERE num IN gone"},
    {"messages marked for deletion",
     "CREATE TEMP TABLE gone2(num INTEGER PRIMARY KEY);"
     "INSERT INTO gone2 SELECT num FROM msg WHERE hold = 2;"
     "DELETE FROM txt WHERE num IN gone2; DELETE FROM msg WHERE num IN gone2;"
     "INSERT INTO gone SELECT num FROM gone2"},
    {"A topic links", "DELETE FROM sin WHERE msg IN gone"},
    {"B topic counts",
     "UPDATE cod SET count = (SELECT count(*) FROM sin WHERE topic = cod.id)"
     "  WHERE count <> (SELECT count(*) FROM sin WHERE topic = cod.id)"},
    {"C, D word-index rows and counts",
     "CREATE TEMP TABLE wc(wordid INTEGER PRIMARY KEY, n INTEGER);"
     "INSERT INTO wc SELECT wordid, count(*) FROM mas WHERE sysid IN gone GROUP BY wordid;"
     "DELETE FROM mas WHERE sysid IN gone;"
     "UPDATE wor SET count = count - (SELECT n FROM wc WHERE wc.wordid = wor.wordid)"
     "  WHERE wordid IN (SELECT wordid FROM wc);"
     "DELETE FROM wor WHERE count <= 0"},
};

// The recount, the purge's last steps and the count job's whole work.
const SqlStage kSqlCount[] = {
    {"receivers of replies",
     "UPDATE msg SET (receiver, receivername) = (SELECT p.sender, p.sendername FROM msg p"
     "  WHERE p.num = msg.ref) WHERE ref <> 0 AND EXISTS (SELECT 1 FROM msg p"
     "  WHERE p.num = msg.ref AND p.sender <> msg.receiver)"},
    {"persons' counts",
     "UPDATE per SET fromcount = (SELECT count(*) FROM msg WHERE sendername = per.id AND"
     "  sender = per.id), tocount = (SELECT count(*) FROM msg WHERE receivername = per.id AND"
     "  receiver = per.id) WHERE fromcount <> (SELECT count(*) FROM msg WHERE"
     "  sendername = per.id AND sender = per.id) OR tocount <> (SELECT count(*) FROM msg WHERE"
     "  receivername = per.id AND receiver = per.id);"
     "DELETE FROM per WHERE fromcount = 0 AND tocount = 0"},
    {"threads' counts",
     "UPDATE thr SET count = (SELECT count(*) FROM msg WHERE alpha = thr.alpha AND"
     "  thread = thr.num) WHERE count <> (SELECT count(*) FROM msg WHERE alpha = thr.alpha AND"
     "  thread = thr.num);"
     "DELETE FROM thr WHERE count = 0"},
    {"sections' counts",
     "UPDATE sec SET count = (SELECT total(count) FROM thr WHERE thr.sec = sec.id)"
     "  WHERE count <> (SELECT total(count) FROM thr WHERE thr.sec = sec.id);"
     "DELETE FROM sec WHERE count = 0; SELECT count(*) FROM msg"},
};

// Runs the stages in array order on one connection and returns the sum of their seconds, printed
// or not. The array is taken by reference so that its length is deduced. The clock covers BEGIN
// and COMMIT too, so each stage carries the cost of its own commit.
template <std::size_t N>
double runSql(sqlite3* db, const SqlStage (&stages)[N], bool print) {
    double total = 0;
    for (const SqlStage& s : stages) {
        const auto t = Clock::now();
        exec(db, "BEGIN");
        exec(db, s.sql);
        exec(db, "COMMIT");
        const double seconds = since(t);
        total += seconds;
        if (print) std::printf("  %-34s %8.2f s\n", s.name, seconds);
    }
    return total;
}

// Adds up the steps that share a name and prints the sums in the order the names first occurred.
// Steps A, B, A of 1, 2 and 3 seconds come out as A 4.00 and B 2.00.
void printRun(const char* what, const qvbench::JobRun& run) {
    std::printf("%s through the job: %.2f s, %d timer events%s\n", what, run.seconds, run.ticks,
                run.ok ? "" : " (FAILED)");
    std::map<std::string, double> byName;
    std::vector<std::string> order;
    for (const qvbench::StepTime& s : run.steps) {
        const std::string name = qvbench::stepName(s.step);
        // This test has to come before the addition, since byName[name] creates the entry and the
        // name would then never reach the order list. The list is needed because the map itself
        // sorts by name.
        if (!byName.count(name)) order.push_back(name);
        byName[name] += s.seconds;
    }
    for (const std::string& name : order)
        std::printf("  %-34s %8.2f s\n", name.c_str(), byName[name]);
}

// Runs the job with every write counted by file.
qvbench::JobRun countedRun(std::int32_t request, std::map<std::string, int>* writes) {
    // The hook counts the write under the file's label and returns an empty Error, so it reports
    // no fault to the writer. It keeps the caller's pointer, so the map must outlive the run.
    qv::setWriteFault([writes](const qv::DataFile& f) {
        ++(*writes)[f.decl().label()];
        return qv::Error{};
    });
    qvbench::JobRun run = qvbench::runJob(request);
    // Taking the hook out again keeps later writes out of this run's map, and leaves no pointer to
    // it behind.
    qv::setWriteFault({});
    return run;
}

// Joins the counts in name order: Forums 1 and Words 3 give "Forums 1, Words 3". An empty map
// gives "none".
std::string writeList(const std::map<std::string, int>& writes) {
    std::string s;
    for (const auto& [file, n] : writes)
        s += (s.empty() ? "" : ", ") + file + " " + std::to_string(n);
    return s.empty() ? "none" : s;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set first. With "offscreen" the job's windows need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    // Declared out here so that the temporary folder lasts until main returns; both databases are
    // in it. It stays null when the caller names a folder.
    std::unique_ptr<qvtest::TempDir> temp;
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
        fs::create_directories(dir);
    } else {
        temp = std::make_unique<qvtest::TempDir>();
        dir = temp->path().string();
    }
    // Created before the database is made, so that boxes raised during generation and the jobs are
    // there to report at the end.
    qvbench::Boxes boxes;
    qvbench::Shape shape;
    // Only the number of messages follows the argument. Sections, persons, topics and vocabulary
    // stay fixed, so a larger run has more messages for each of them.
    shape.messages = count;
    shape.sections = 50;
    shape.persons = 2000;
    shape.topics = 200;
    shape.vocabulary = 50000;

    qvbench::useFolder(dir + "/job");
    auto t = Clock::now();
    qvbench::makeDatabase(shape);
    const double made = since(t);
    // Opened only to read the two record counts for the report, outside both timed spans.
    qv::OP_CLOSE(qv::kOpen, 3, 9, 29);
    const std::int64_t pairs = qv::MasIdx.records(), links = qv::SIndex.records();
    qv::OP_CLOSE(qv::kClose, 3, 9, 29);
    t = Clock::now();
    const std::string sqlPath = dir + "/handwritten.db";
    // The copy has to be taken before the first purge, so that the SQL starts from the same marked
    // records as the job.
    copyToSql(sqlPath);
    const double copied = since(t);
    // The thread count is rounded up, so a last thread that is only partly filled still counts: at
    // 10 messages a thread, 101 messages make (101 + 9) / 10 = 11 threads.
    std::printf(
        "database: %d messages, %d threads, %lld index pairs, %lld topic links "
        "(made in %.1f s, copied to plain tables in %.1f s)\n",
        count, (count + shape.perThread - 1) / shape.perThread, static_cast<long long>(pairs),
        static_cast<long long>(links), made, copied);

    // Request 1 is the purge and request 2 the count. This run, the one measured against the
    // limit, goes without the counting hook, and the remaining messages are read before another
    // job runs.
    const qvbench::JobRun purge = qvbench::runJob(1);
    const std::size_t left = qvbench::messageNumbers().size();
    std::map<std::string, int> secondWrites, countWrites;
    // The order matters: the second purge shows what is written when the first has left nothing to
    // remove, and the count then works on a database already purged twice.
    const qvbench::JobRun second = countedRun(1, &secondWrites);
    const qvbench::JobRun recount = countedRun(2, &countWrites);
    qvbench::Faults faults;
    // The check comes after all three runs, so a fault left by the second purge or the count is
    // found as well.
    qvbench::checkAfterPurge(faults, true);

    sqlite3* db = nullptr;
    sqlite3_open(sqlPath.c_str(), &db);
    qvbench::useTheSystemsCache(db);
    // The setting made during the copy ended with that connection and has to be repeated here.
    exec(db, "PRAGMA synchronous=NORMAL");
    std::printf("\n");
    printRun("purge", purge);
    std::printf("purge by hand-written SQL:\n");
    // The stages share the temporary table gone, which lives in this connection: the first two
    // fill it with message numbers and the later ones clear links and word rows by it. Messages of
    // a marked thread are deleted before the second stage looks for marked messages, so no number
    // enters gone twice. A message with hold 1 stays and keeps its thread. A word counted 5 times
    // with 2 rows gone drops to 3; one counted twice drops to 0 and is deleted.
    double sqlPurge = runSql(db, kSqlPurge, true);
    // Added to the same total, because the job's purge ends with a recount too. Receivers are
    // corrected before persons are counted by them, and threads before sections add them up. An
    // empty section gets 0 from total(), where sum() would give NULL and the comparison would pass
    // the section over.
    sqlPurge += runSql(db, kSqlCount, true);
    std::printf("  %-34s %8.2f s\n", "total", sqlPurge);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM msg", -1, &s, nullptr);
    sqlite3_step(s);
    const std::int64_t sqlLeft = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    std::printf("\n");
    printRun("count", recount);
    std::printf("count by hand-written SQL:\n");
    // These stages create no tables, so they can run again on the same connection. The counts are
    // already right from the run above, so this measures a recount that finds nothing to change,
    // as the job's count did after its purges.
    const double sqlCount = runSql(db, kSqlCount, true);
    std::printf("  %-34s %8.2f s\n", "total", sqlCount);
    sqlite3_close_v2(db);

    const double ratio = purge.seconds / sqlPurge;
    // Met when the job succeeded and wrote at most one record, in Forums. No writes at all also
    // pass; Forums 2, or a single write to another file, does not.
    bool secondClean = second.ok;
    for (const auto& [file, n] : secondWrites)
        if (file != "Forums" || n > 1) secondClean = false;
    std::printf("\nmessages left: job %zu, hand-written SQL %lld%s\n", left,
                static_cast<long long>(sqlLeft),
                static_cast<std::int64_t>(left) == sqlLeft ? "" : " (DIFFER)");
    // A ratio of exactly 1.5 still meets the limit: 12 s beside 10 s is 1.20 and met, 16 s beside
    // 10 s is 1.60 and not met.
    std::printf(
        "whole purge: %.2f s beside %.2f s of hand-written SQL, ratio %.2f (limit 1.5): %s\n",
        purge.seconds, sqlPurge, ratio, ratio <= 1.5 ? "met" : "NOT met");
    std::printf("count: %.2f s beside %.2f s of hand-written SQL, ratio %.2f\n", recount.seconds,
                sqlCount, recount.seconds / sqlCount);
    std::printf(
        "second purge, nothing to remove: %.2f s, records written: %s (limit: the "
        "database's record only): %s\n",
        second.seconds, writeList(secondWrites).c_str(), secondClean ? "met" : "NOT met");
    std::printf("count after the purge: records written: %s\n", writeList(countWrites).c_str());
    for (const std::string& f : faults)
        std::printf("inconsistent after the purge: %s\n", f.c_str());
    if (boxes.count > 0)
        std::printf("%d boxes shown, the last: %s\n", boxes.count, boxes.last.c_str());
    // The exit status reflects the three job runs and the consistency check. The time ratio, the
    // second purge's writes and the comparison of messages left are printed only, so a script has
    // to read the output for them.
    return purge.ok && second.ok && recount.ok && faults.empty() ? 0 : 1;
}
