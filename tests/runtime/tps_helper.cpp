// A second program instance for the tests: holds records and runs transactions on command, so
// that locks and commits are tested between processes. It talks by lines on stdin/stdout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "testutil.h"

namespace {

void say(const char* what) {
    std::fputs(what, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void waitLine() {
    std::string line;
    std::getline(std::cin, line);
}

int holdRecord(const char* path, long id) {
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    if (!f.open()) return say(f.errorText().c_str()), 1;
    f.field("MSGNUMBER") = id;
    f.hold(0);
    if (!f.get(f.key("IdKey"))) return say(f.errorText().c_str()), 1;
    say("held");
    waitLine();
    f.release();
    say("released");
    waitLine();
    return 0;
}

int lockFile(const char* path) {
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    if (!f.open()) return say(f.errorText().c_str()), 1;
    if (!f.lock(0)) return say(f.errorText().c_str()), 1;
    say("locked");
    waitLine();
    f.unlock();
    say("unlocked");
    waitLine();
    return 0;
}

// Commits runs of `rows` records to three files, one run per transaction, until killed.
int commitLoop(const std::string& dir, long rows) {
    qv::DataFile a(qvtest::txDecl("A")), b(qvtest::txDecl("B")), c(qvtest::txDecl("C"));
    a.setName(dir + "/IDX026.TPS");
    b.setName(dir + "/IDX027.TPS");
    c.setName(dir + "/IDX034.TPS");
    for (qv::DataFile* f : {&a, &b, &c})
        if (!f->open()) return say(f->errorText().c_str()), 1;
    std::uint32_t first = 1;  // go on after the runs of an earlier, killed instance
    a.set(a.key("RunKey"));
    if (a.previous()) first = static_cast<std::uint32_t>(a.field("RUN").num()) + 1;
    for (std::uint32_t run = first;; ++run) {
        if (!qv::logout(5, {&a, &b, &c})) return say(qv::errorText().c_str()), 1;
        for (qv::DataFile* f : {&a, &b, &c}) {
            for (long r = 0; r < rows; ++r) {
                f->clear();
                f->field("RUN") = run;
                f->field("ROW") = r;
                f->field("PAD") = std::string(100, 'x');
                if (!f->add()) return say(f->errorText().c_str()), 1;
            }
        }
        say("commit");
        if (!qv::commit()) return say(qv::errorText().c_str()), 1;
        say("done");
    }
}

// Keeps a transaction open on the directory until told to commit.
int holdTransaction(const std::string& dir) {
    qv::DataFile a(qvtest::txDecl("A"));
    a.setName(dir + "/IDX026.TPS");
    if (!a.open()) return say(a.errorText().c_str()), 1;
    if (!qv::logout(1, {&a})) return say(qv::errorText().c_str()), 1;
    a.clear();
    a.field("RUN") = 999;
    if (!a.add()) return say(a.errorText().c_str()), 1;
    say("tx");
    waitLine();
    qv::commit();
    say("committed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && !std::strcmp(argv[1], "hold")) return holdRecord(argv[2], std::atol(argv[3]));
    if (argc >= 4 && !std::strcmp(argv[1], "commitloop"))
        return commitLoop(argv[2], std::atol(argv[3]));
    if (argc >= 3 && !std::strcmp(argv[1], "txhold")) return holdTransaction(argv[2]);
    if (argc >= 3 && !std::strcmp(argv[1], "lock")) return lockFile(argv[2]);
    std::fputs("usage: tps_helper hold FILE ID | commitloop DIR ROWS | txhold DIR\n", stderr);
    return 2;
}
