// Another program instance for the crash and concurrency tests. It talks by lines on stdout
// (and stdin where a test steers it); every failure is one line "error <what> <code> <text>"
// and exit code 1.
//
//   txloop DIR FIRST COUNT KILLAT   transactions FIRST.. over the crash files of DIR (crashrun.h);
//                                   dies before change KILLAT of the last one (killpoints.h)
//   shrink PATH KILLAT               one transaction that empties the .DAT file PATH and adds one
//                                   record; dies before change KILLAT of it
//   serve tps|dat PATH              answers "hold NR SECONDS" and "read NR" on a counter file;
//                                   "keep NR SECONDS" holds the record until "put COUNT" writes it
//   raise PATH COUNT tx|plain       after "go": raises the counter record of the file PATH
//                                   COUNT times under its hold, each raise inside a transaction
//                                   or outside one, saying "raised N" for each; a raise that ran
//                                   out of time is tried again; then says "done RETRIES"
//   ids INSTALL COUNT [plain]       COUNT ids by NextNr, each in a transaction that also raises
//                                   the tally record of CFG/TALLY.TPS (plain: both outside
//                                   one, each tried again when it ran out of time)
//   cross FIRST SECOND COUNT [slow|plain]
//                                   after "go": COUNT transactions over two counter files, in
//                                   this order (slow: each pausing once it has a file, so that
//                                   another instance surely comes between; plain: raises of
//                                   both outside a transaction)
//   create INSTALL WHO COUNT        after "go": opens (creating) three files of a new installation
//                                   and adds COUNT records to each
//   stream DIR FIRST COUNT EVERY KILLAT
//                                   adds NR FIRST.. to the two TOPSPEED crash files of DIR in
//                                   stream mode, says "flushed N" after each flush (every EVERY
//                                   numbers), "done TRACE" at the end; dies before change KILLAT
//   postings DIR FLUSHES PER KILLAT appends PER pairs FLUSHES times to the word index
//                                   DIR/MASIDX.TPS in stream mode, each time built and flushed
//                                   ("flushed N"), "done TRACE" at the end; dies before KILLAT
//   churn PATH SECONDS              after "go": holds the counter record of PATH for 5 ms, lets go
//                                   and holds it again at once, for SECONDS; then says "done N"
//   count PATH                      says the records of the counter file PATH, or its error
//   read PATH                       keeps a read of the SQLite file PATH open until a line comes
//   halt PATH                       adds NR 1 to PATH in stream mode and halts with the file
//                                   still open (exit code 1)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/filelayer.h"
#include "core/owners.h"
#include "core/settings.h"
#include "crashrun.h"
#include "dictionary/dictionary.h"
#include "killpoints.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int fail(const std::string& what, int code, const std::string& text) {
    say("error " + what + " " + std::to_string(code) + " " + text);
    return 1;
}

int fail(const std::string& what, const qv::DataFile& f) {
    return fail(what + " " + f.decl().label(), f.errorCode(), f.errorText());
}

int failTx(const std::string& what) {
    return fail(what, qv::errorCode(), qv::errorText());
}

// Raises the counter record of `f` (held, read, raised, put): to `to`, or by one when to is 0.
// A failed put lets the record go, as NextNr must.
qv::Error raiseCounter(qv::DataFile& f, std::uint32_t to = 0) {
    f.clear();
    f.field("NR") = 0;
    f.hold(5);
    if (!f.get(f.key("NrKey"))) return {f.errorCode(), f.errorText()};
    f.field("COUNT") = to ? to : static_cast<std::uint32_t>(f.field("COUNT").num()) + 1;
    if (f.put()) return {};
    const qv::Error e{f.errorCode(), f.errorText()};
    f.release();
    return e;
}

bool addNumber(qv::DataFile& f, std::uint32_t n) {
    f.clear();
    f.field("NR") = n;
    f.field("PAD") = "transaction " + std::to_string(n);
    return f.add();
}

// Empties `f` and adds its records again: a commit that cuts the file and writes it anew.
bool rewriteWhole(qv::DataFile& f) {
    std::vector<std::vector<std::uint8_t>> images;
    f.set(-1);
    while (f.next()) images.emplace_back(f.record(), f.record() + f.recordSize());
    if (f.errorCode() != qv::err::kRecordNotAvailable || !f.empty()) return false;
    for (const auto& image : images) {
        std::copy(image.begin(), image.end(), f.record());
        if (!f.add()) return false;
    }
    return true;
}

int txLoop(const std::string& dir, std::uint32_t first, int count, long killAt) {
    qvtest::CrashFiles files(dir);
    for (qv::DataFile* f : files.all())
        if (!f->open()) return fail("open", *f);
    const std::string folder = fs::canonical(dir).string() + "/";
    qvTraceFolder(folder.c_str());
    for (std::uint32_t n = first; n < first + static_cast<std::uint32_t>(count); ++n) {
        say("begin " + std::to_string(n));
        const bool last = n + 1 == first + static_cast<std::uint32_t>(count);
        qvTraceStart(last ? killAt : 0);
        if (!qv::logout(10, files.all())) return failTx("logout");
        // Every fifth transaction also rewrites the .DAT file whole.
        if (n % 5 == 0)
            for (qv::DataFile* f : files.all())
                if (f->decl().driver() == qv::Driver::Clarion && !rewriteWhole(*f))
                    return fail("rewrite", *f);
        for (qv::DataFile* f : files.all()) {
            if (!addNumber(*f, n)) return fail("add", *f);
            if (const qv::Error e = raiseCounter(*f, n)) return fail("counter", e.code, e.text);
        }
        qvTraceMark();
        const bool undo = qvtest::rolledBack(n);
        if (!(undo ? qv::rollback() : qv::commit())) return failTx(undo ? "rollback" : "commit");
        say((undo ? "undone " : "done ") + std::to_string(n) + " " + qvTraceStop());
    }
    return 0;
}

// One transaction that empties the .DAT file at PATH and adds record 1000 alone: the commit
// cuts the file shorter than it was. Dies before change KILLAT of it; says the changes.
int shrink(const std::string& path, long killAt) {
    qv::DataFile f(qvtest::counterDecl("Words", qv::Driver::Clarion));
    f.setName(path);
    if (!f.open()) return fail("open", f);
    const std::string folder = fs::canonical(fs::path(path).parent_path()).string() + "/";
    qvTraceFolder(folder.c_str());
    qvTraceStart(killAt);
    if (!qv::logout(10, {&f})) return failTx("logout");
    if (!f.empty() || !addNumber(f, 1000)) return fail("write", f);
    if (!qv::commit()) return failTx("commit");
    say(std::string("done ") + qvTraceStop());
    return 0;
}

int serve(const std::string& driver, const std::string& path) {
    qv::DataFile f(qvtest::counterDecl(
        "Served", driver == "dat" ? qv::Driver::Clarion : qv::Driver::TopSpeed));
    f.setName(path);
    if (!f.open()) return fail("open", f);
    say("open");
    std::string command;
    while (std::cin >> command && command != "quit") {
        long nr = 0;
        std::cin >> nr;
        if (command == "put") {  // nr is the count; a failed put lets the record go
            f.field("COUNT") = static_cast<std::uint32_t>(nr);
            const bool ok = f.put();
            say(std::to_string(f.errorCode()) + " " +
                (ok ? std::to_string(f.field("COUNT").num()) : ""));
            if (!ok) f.release();
            continue;
        }
        int seconds = -1;
        if (command == "hold" || command == "keep") std::cin >> seconds;
        f.clear();
        f.field("NR") = nr;
        if (seconds >= 0) f.hold(seconds);
        const bool ok = f.get(f.key("NrKey"));
        say(std::to_string(f.errorCode()) + " " +
            (ok ? std::to_string(f.field("COUNT").num()) : ""));
        if (command != "keep") f.release();
    }
    return 0;
}

// A raise that failed only because the others had what it needed for longer than it waited.
bool ranOutOfTime(int code) {
    return code == qv::err::kRecordHeld || code == qv::err::kFileLocked ||
           code == qv::err::kCannotLogTransaction;
}

int raiseLoop(const std::string& path, int count, bool inTransaction) {
    const bool tps = path.size() > 4 && path.substr(path.size() - 4) == ".TPS";
    qv::DataFile f(qvtest::counterDecl("Raised", tps ? qv::Driver::TopSpeed : qv::Driver::Clarion));
    f.setName(path);
    if (!f.open()) return fail("open", f);
    say("ready");
    std::string go;
    std::getline(std::cin, go);
    int retries = 0;
    for (int done = 0; done < count;) {
        if (inTransaction && !qv::logout(5, {&f})) {
            if (!ranOutOfTime(qv::errorCode())) return failTx("logout");
            ++retries;
            continue;
        }
        if (const qv::Error e = raiseCounter(f)) {
            if (inTransaction) qv::rollback();
            if (!ranOutOfTime(e.code)) return fail("raise", e.code, e.text);
            ++retries;
            continue;
        }
        const std::int64_t raised = f.field("COUNT").num();
        if (inTransaction && !qv::commit()) {
            if (!ranOutOfTime(qv::errorCode())) return failTx("commit");
            ++retries;
            continue;
        }
        say("raised " + std::to_string(raised));
        ++done;
    }
    say("done " + std::to_string(retries));
    return 0;
}

// The installation's folders, as a new installation has them before its first start.
void useInstallation(const std::string& dir) {
    qv::Mem.Net = dir;
    qv::Mem.TempDir = dir + "/TEMP";
    qv::Mem.FileDir = dir + "/DATA";
    qv::MasIdxPath = dir + "/WIDX";
    qv::Mem.Dirnamn = "F1";
    qv::Mem.DoTask = 0;
    qv::IndexingInProgress = 0;
    qv::SetOwnerStrings("Short-1", "Long-Owner-2");
    // A box or the end of the program is news to the test, never a window.
    qv::setMessageHandler([](const qv::MessageRequest& r) {
        std::string text = r.text;
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        say("message " + text);
        return r.defaultButton;
    });
    qv::setHaltHandler([](const std::string& text) {
        say("halt " + text);
        std::exit(1);
    });
}

int takeIds(const std::string& dir, int count, bool plain) {
    useInstallation(dir);
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::DataFile tally(qvtest::counterDecl("Tally", qv::Driver::TopSpeed));
    tally.setName(dir + "/CFG/TALLY.TPS");
    if (!tally.open()) return fail("open", tally);
    for (int i = 0; i < count; ++i) {
        if (plain) {
            std::uint32_t id;
            while ((id = qv::NextNr()) == 0)
                if (!ranOutOfTime(qv::Control.errorCode())) return fail("NextNr", qv::Control);
            qv::Error e;
            while ((e = raiseCounter(tally)))
                if (!ranOutOfTime(e.code)) return fail("tally", e.code, e.text);
            say(std::to_string(id));
            continue;
        }
        // The others commit in a loop: a logout, hold or commit that runs out of time may be
        // tried again, the transaction rolled back first.
        while (!qv::logout(10, {&qv::Control, &tally}))
            if (qv::errorCode() != qv::err::kCannotLogTransaction) return failTx("logout");
        const std::uint32_t id = qv::NextNr();
        if (id == 0) {
            qv::rollback();
            if (!ranOutOfTime(qv::Control.errorCode())) return fail("NextNr", qv::Control);
            --i;
            continue;
        }
        if (const qv::Error e = raiseCounter(tally)) {
            qv::rollback();
            if (!ranOutOfTime(e.code)) return fail("tally", e.code, e.text);
            --i;
            continue;
        }
        if (!qv::commit()) {
            if (!ranOutOfTime(qv::errorCode())) return failTx("commit");
            --i;
            continue;
        }
        say(std::to_string(id));
    }
    qv::OP_CLOSE(qv::kClose, 8);
    return 0;
}

int churn(const std::string& path, int seconds) {
    qv::DataFile f(qvtest::counterDecl("Churned", qv::Driver::TopSpeed));
    f.setName(path);
    if (!f.open()) return fail("open", f);
    say("ready");
    std::string go;
    std::getline(std::cin, go);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long rounds = 0;
    for (; std::chrono::steady_clock::now() < until; ++rounds) {
        f.clear();
        f.field("NR") = 0;
        f.hold(10);
        if (!f.get(f.key("NrKey"))) return fail("get", f);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // as a put's commit would
        f.release();
    }
    say("done " + std::to_string(rounds));
    return 0;
}

int cross(const std::string& first, const std::string& second, int count, bool slow,
          bool plain) {
    qv::DataFile a(qvtest::counterDecl("First", qv::Driver::TopSpeed));
    qv::DataFile b(qvtest::counterDecl("Second", qv::Driver::TopSpeed));
    a.setName(first);
    b.setName(second);
    for (qv::DataFile* f : {&a, &b})
        if (!f->open()) return fail("open", *f);
    say("ready");
    std::string go;
    std::getline(std::cin, go);
    int retries = 0;
    for (int i = 0; i < count && plain; ++i) {
        for (qv::DataFile* f : {&a, &b}) {
            qv::Error e;
            while ((e = raiseCounter(*f))) {
                if (!ranOutOfTime(e.code)) return fail("counter", e.code, e.text);
                ++retries;
            }
        }
    }
    for (int i = 0; i < count && !plain; ++i) {
        // A logout that runs out of time may be tried again; nothing else may fail. The pause
        // inside it lets the other instance take its first file meanwhile.
        qvPauseAfterWriteLocks(slow ? 50 : 0);
        while (!qv::logout(10, {&a, &b})) {
            if (qv::errorCode() != qv::err::kCannotLogTransaction) return failTx("logout");
            ++retries;
        }
        qvPauseAfterWriteLocks(0);
        for (qv::DataFile* f : {&a, &b})
            if (const qv::Error e = raiseCounter(*f)) return fail("counter", e.code, e.text);
        if (!qv::commit()) return failTx("commit");
    }
    say("finished " + std::to_string(retries));
    return 0;
}

int createAndAdd(const std::string& dir, std::uint32_t who, int count) {
    useInstallation(dir);
    say("ready");
    std::string go;
    std::getline(std::cin, go);
    qv::OP_CLOSE(qv::kOpen, 32, 13, 28);
    for (int i = 1; i <= count; ++i) {
        const std::uint32_t id = who * 10000 + static_cast<std::uint32_t>(i);
        qv::Search.clear();
        qv::Search.field("ID") = id;
        if (!qv::Search.add()) return fail("add", qv::Search);
        qv::Mail.clear();
        qv::Mail.field("MAILID") = id;
        if (!qv::Mail.add()) return fail("add", qv::Mail);
        qv::WordList.clear();
        qv::WordList.field("WORDID") = id;
        qv::WordList.field("THEWORD") = "w" + std::to_string(id);
        if (!qv::WordList.add()) return fail("add", qv::WordList);
    }
    qv::OP_CLOSE(qv::kClose, 32, 13, 28);
    say("done");
    return 0;
}

int streamLoop(const std::string& dir, std::uint32_t first, int count, int every, long killAt) {
    qvtest::CrashFiles files(dir);
    const std::vector<qv::DataFile*> tps = {&files.plain, &files.secret};
    for (qv::DataFile* f : tps)
        if (!f->open() || !f->stream()) return fail("open", *f);
    const std::string folder = fs::canonical(dir).string() + "/";
    qvTraceFolder(folder.c_str());
    qvTraceStart(killAt);
    for (std::uint32_t n = first; n < first + static_cast<std::uint32_t>(count); ++n) {
        for (qv::DataFile* f : tps)
            if (!addNumber(*f, n)) return fail("add", *f);
        if ((n - first + 1) % static_cast<std::uint32_t>(every) != 0) continue;
        for (qv::DataFile* f : tps)
            if (!f->flush() || !f->stream()) return fail("flush", *f);
        say("flushed " + std::to_string(n));
    }
    say(std::string("done ") + qvTraceStop());
    return 0;
}

// The word index in stream mode as the indexer writes it: `flushes` flushes of appends that
// wait for their build, each build and stream flush reported, merges of its lists on the way.
int postingsLoop(const std::string& dir, int flushes, int perFlush, long killAt) {
    qv::DataFile f(qvtest::wordIndexDecl());
    f.setName(dir + "/MASIDX.TPS");
    if (!f.open() || !f.stream()) return fail("open", f);
    f.send("FULLBUILD=OFF");
    const std::string folder = fs::canonical(dir).string() + "/";
    qvTraceFolder(folder.c_str());
    qvTraceStart(killAt);
    for (int b = 0; b < flushes; ++b) {
        for (int k = 0; k < perFlush; ++k) {
            const auto [msg, word] = qvtest::killRunPair(b, k);
            f.field("SYSID") = msg;
            f.field("WORDID") = word;
            const std::uint32_t at = static_cast<std::uint32_t>(k);
            f.setPositions(&at, 1);
            if (!f.append()) return fail("append", f);
        }
        if (!f.build() || !f.flush() || !f.stream()) return fail("build", f);
        say("flushed " + std::to_string(b + 1));
    }
    say(std::string("done ") + qvTraceStop());
    return 0;
}

int count(const std::string& path) {
    qv::DataFile f(qvtest::counterDecl("Stream", qv::Driver::TopSpeed));
    f.setName(path);
    if (!f.open()) return fail("open", f);
    const std::int64_t n = f.records();
    if (f.errorCode() != 0) return fail("records", f);
    say(std::to_string(n));
    return 0;
}

// A reader of another instance in the middle of its read: SQLite's shared lock on the file.
int readOpen(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN; SELECT count(*) FROM rec", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("read", 0, sqlite3_errmsg(db));
    say("reading");
    std::string line;
    std::getline(std::cin, line);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// A file declared at namespace scope, as the dictionary's are: it closes after the function
// statics that its close uses were made.
qv::DataFile haltedFile(qvtest::counterDecl("Halted", qv::Driver::TopSpeed));

int haltOpen(const std::string& path) {
    haltedFile.setName(path);
    if (!haltedFile.open() || !haltedFile.stream()) return fail("open", haltedFile);
    haltedFile.clear();
    haltedFile.field("NR") = 1;
    if (!haltedFile.add()) return fail("add", haltedFile);
    say("halting");
    qv::halt("");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 5 && a[0] == "txloop")
        return txLoop(a[1], static_cast<std::uint32_t>(std::stoul(a[2])), std::stoi(a[3]),
                      std::stol(a[4]));
    if (a.size() == 3 && a[0] == "serve") return serve(a[1], a[2]);
    if (a.size() == 4 && a[0] == "raise") return raiseLoop(a[1], std::stoi(a[2]), a[3] == "tx");
    if (a.size() == 3 && a[0] == "shrink") return shrink(a[1], std::stol(a[2]));
    const bool plain = !a.empty() && a.back() == "plain";
    if (a.size() == 3u + plain && a[0] == "ids") return takeIds(a[1], std::stoi(a[2]), plain);
    const bool slow = !a.empty() && a.back() == "slow";
    if (a.size() == 4u + (plain || slow) && a[0] == "cross")
        return cross(a[1], a[2], std::stoi(a[3]), slow, plain);
    if (a.size() == 6 && a[0] == "stream")
        return streamLoop(a[1], static_cast<std::uint32_t>(std::stoul(a[2])), std::stoi(a[3]),
                          std::stoi(a[4]), std::stol(a[5]));
    if (a.size() == 3 && a[0] == "churn") return churn(a[1], std::stoi(a[2]));
    if (a.size() == 5 && a[0] == "postings")
        return postingsLoop(a[1], std::stoi(a[2]), std::stoi(a[3]), std::stol(a[4]));
    if (a.size() == 2 && a[0] == "count") return count(a[1]);
    if (a.size() == 2 && a[0] == "read") return readOpen(a[1]);
    if (a.size() == 2 && a[0] == "halt") return haltOpen(a[1]);
    if (a.size() == 4 && a[0] == "create")
        return createAndAdd(a[1], static_cast<std::uint32_t>(std::stoul(a[2])), std::stoi(a[3]));
    std::fputs("usage: see the head of storage_worker.cpp\n", stderr);
    return 2;
}
