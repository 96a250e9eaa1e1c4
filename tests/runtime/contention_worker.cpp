// Another program instance for the contention tests, spoken to by lines on stdin/stdout:
//   tx PATH        adds a record to PATH inside a transaction, says "in", and on the next line
//                  commits and says "committed" or "failed CODE TEXT"
#include <cstdio>
#include <iostream>
#include <string>

#include "runtime/errors.h"
#include "runtime/transaction.h"
#include "testutil.h"

namespace {

void say(const std::string& what) {
    std::fputs((what + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int failed(const std::string& what) {
    say("failed " + what + " " + std::to_string(qv::errorCode()) + " " + qv::errorText());
    return 1;
}

int transactionHeld(const std::string& path) {
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    if (!f.open()) return failed("open");
    if (!qv::logout(5, {&f})) return failed("logout");
    f.clear();
    f.field("MSGNUMBER") = 7;
    if (!f.add()) return failed("add");
    say("in");
    std::string line;
    std::getline(std::cin, line);
    if (!qv::commit()) return failed("commit");
    say("committed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "tx" && argc == 3) return transactionHeld(argv[2]);
    std::fputs("usage: contention_worker tx PATH\n", stderr);
    return 2;
}
