// Contention run: 4 and 8 program instances (storage workers, tests/runtime/storage_worker.cpp)
// at once on the same files, half of them inside transactions and half with plain writes:
// taking ids by NextNr, raising one held record of a .TPS and of a .DAT file, and raising two
// files in opposite orders. Each line says what was lost or written twice, how many instances
// finished, and the time. Last, 100 transactions in opposite orders against 100 in the same
// order, two instances each, beside the limit of 10 s. The exit code is 1 when anything was
// lost, written twice or not finished.
//
// Usage: contention_run [each]   (default 50: the ids, raises or transactions per instance)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child.h"
#include "runtime/datafile.h"
#include "testutil.h"

namespace {

using qvtest::counterOf;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qvtest::Child;

constexpr auto kBound = std::chrono::seconds(300);  // an instance still running then has hung

struct Run {
    std::vector<std::vector<std::string>> lines;  // what each instance said
    int done = 0;                                 // instances that ended with exit code 0
    double seconds = 0;
};

// Starts every instance, says "go" to those that wait for it once all are ready, and reads
// them to their end.
Run runAll(const std::vector<std::vector<std::string>>& args, bool sayGo) {
    std::vector<std::unique_ptr<Child>> workers;
    for (const auto& a : args) {
        std::vector<std::string> argv{QV_STORAGE_WORKER};
        argv.insert(argv.end(), a.begin(), a.end());
        workers.push_back(std::make_unique<Child>(argv));
    }
    if (sayGo) {
        for (auto& w : workers) w->readLine();  // "ready"
    }
    const auto start = Clock::now();
    if (sayGo)
        for (auto& w : workers) w->send("go");
    Run r;
    const auto deadline = start + kBound;
    for (auto& w : workers) {
        std::vector<std::string> said;
        bool late = false;
        for (;;) {
            std::string line = w->readLine(deadline, &late);
            if (late || line.empty()) break;
            said.push_back(std::move(line));
        }
        if (!late && w->wait() == 0) ++r.done;
        r.lines.push_back(std::move(said));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

void makeCounter(const std::string& path, qv::Driver driver) {
    qv::DataFile f(qvtest::counterDecl("Counter", driver));
    f.setName(path);
    f.clear();
    f.field("NR") = 0;
    if (!f.create() || !f.open() || !f.add()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), f.errorText().c_str());
        std::exit(2);
    }
}

// The numbers said after `prefix` by every instance: how many were said twice, and the set.
int numbersSaid(const Run& r, const std::string& prefix, std::set<std::int64_t>* seen) {
    int twice = 0;
    for (const auto& said : r.lines)
        for (const std::string& line : said)
            if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() &&
                line.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
                twice += !seen->insert(std::stoll(line.substr(prefix.size()))).second;
    return twice;
}

bool report(const char* what, int instances, const Run& r, long expected, long got, int twice) {
    const long lost = expected - got;
    std::printf("%-34s %d instances: %ld written, %d twice, %ld lost, %d of %d done, %.2f s\n",
                what, instances, got, twice, lost < 0 ? 0 : lost, r.done, instances, r.seconds);
    for (const auto& said : r.lines)
        if (!said.empty() && said.back().rfind("error", 0) == 0)
            std::printf("  an instance stopped: %s\n", said.back().c_str());
    return twice == 0 && lost == 0 && r.done == instances;
}

// Ids by NextNr with a tally record raised beside each, half the instances in transactions.
bool ids(int instances, int each) {
    qvtest::TempDir dir;
    for (const char* sub : {"CFG", "TEMP", "DATA/F1", "WIDX"}) fs::create_directories(dir.path() / sub);
    const std::string install = dir.path().string();
    makeCounter(dir.file("CFG/TALLY.TPS"), qv::Driver::TopSpeed);
    runAll({{"ids", install, "1"}}, false);  // the id counter exists before the others start
    std::vector<std::vector<std::string>> args;
    for (int i = 0; i < instances; ++i) {
        args.push_back({"ids", install, std::to_string(each)});
        if (i % 2) args.back().push_back("plain");
    }
    const Run r = runAll(args, false);
    std::set<std::int64_t> taken;
    const int twice = numbersSaid(r, "", &taken);
    const long expected = static_cast<long>(instances) * each;
    const bool none = taken.empty() || (*taken.begin() == 2 && *taken.rbegin() == 1 + expected);
    const long tally = counterOf(dir.file("CFG/TALLY.TPS"), qv::Driver::TopSpeed) - 1;
    const bool ok = report("ids by NextNr", instances, r, expected,
                           static_cast<long>(taken.size()), twice) &&
                    none && tally == expected;
    if (!none || tally != expected)
        std::printf("  ids skipped or tally wrong: tally %ld of %ld\n", tally, expected);
    return ok;
}

// One held counter record raised by every instance.
bool raise(int instances, int each, qv::Driver driver) {
    qvtest::TempDir dir;
    const std::string path =
        dir.file(driver == qv::Driver::Clarion ? "COUNTER.DAT" : "COUNTER.TPS");
    makeCounter(path, driver);
    std::vector<std::vector<std::string>> args;
    for (int i = 0; i < instances; ++i)
        args.push_back({"raise", path, std::to_string(each), i % 2 ? "plain" : "tx"});
    const Run r = runAll(args, true);
    std::set<std::int64_t> raised;
    const int twice = numbersSaid(r, "raised ", &raised);
    const long expected = static_cast<long>(instances) * each;
    const long stored = counterOf(path, driver);
    const bool ok = report(driver == qv::Driver::Clarion ? "one held record, .DAT"
                                                         : "one held record, .TPS",
                           instances, r, expected, static_cast<long>(raised.size()), twice);
    if (stored != expected) std::printf("  stored counter %ld of %ld\n", stored, expected);
    return ok && stored == expected;
}

// Two counter files in two folders (each with locks of its own), half the instances taking
// them in the opposite order; `mixed`: every other pair with plain writes.
bool orders(int instances, int each, bool opposite, bool mixed, const char* what) {
    qvtest::TempDir dir;
    fs::create_directories(dir.path() / "X");
    fs::create_directories(dir.path() / "Y");
    const std::string a = dir.file("X/A.TPS"), b = dir.file("Y/B.TPS");
    makeCounter(a, qv::Driver::TopSpeed);
    makeCounter(b, qv::Driver::TopSpeed);
    std::vector<std::vector<std::string>> args;
    for (int i = 0; i < instances; ++i) {
        const bool turned = opposite && i % 2;
        args.push_back({"cross", turned ? b : a, turned ? a : b, std::to_string(each)});
        if (mixed && i % 4 >= 2) args.back().push_back("plain");
    }
    const Run r = runAll(args, true);
    const long expected = static_cast<long>(instances) * each;
    const long got = std::min(counterOf(a, qv::Driver::TopSpeed), counterOf(b, qv::Driver::TopSpeed));
    return report(what, instances, r, expected, got, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int each = argc > 1 ? std::atoi(argv[1]) : 50;
    bool ok = true;
    for (const int n : {4, 8}) {
        ok &= ids(n, each);
        ok &= raise(n, each, qv::Driver::TopSpeed);
        ok &= raise(n, each, qv::Driver::Clarion);
        ok &= orders(n, each, true, true, "two files, opposite orders");
    }
    std::printf("100 transactions each, two instances:\n");
    const auto timed = [&](bool opposite, const char* what) {
        const auto start = Clock::now();
        const bool done = orders(2, 100, opposite, false, what);
        ok &= done;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    const double same = timed(false, "  in the same order");
    const double opposite = timed(true, "  in opposite orders");
    std::printf("opposite orders %.2f s against the same order %.2f s (limit 10 s): %s\n", opposite,
                same, opposite <= 10 ? "met" : "NOT met");
    ok &= opposite <= 10;
    return ok ? 0 : 1;
}
