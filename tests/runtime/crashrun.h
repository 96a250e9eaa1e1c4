// Kill runs over one folder: a worker process (storage_worker txloop) runs transactions over a
// plain and an encrypted TOPSPEED file and a CLARION file, and dies at a chosen change to the
// disk; then every file must open, and all must agree.
//
// Transaction n adds the record NR n to every file and raises the counter record (NR 0) to n
// in every file; every fourth (n % 4 == 3) rolls back. So the numbers in a file say which
// transactions it kept. After a kill in transaction n the files must all hold the numbers of
// the transactions that reported their commit, n among them or (for a rollback) not, and each
// counter must be the highest number kept.
//
// Kill points come from the trace of the last transaction of the same kind (killpoints.h):
// every other round one where the commit (or rollback) passes from one file to another, as
// between the SQL files' commit and the .DAT's, the others anywhere in the transaction.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child.h"
#include "testutil.h"

namespace qvtest {

constexpr char kCrashOwner[] = "Crash run owner";

inline bool rolledBack(std::uint32_t n) {
    return n % 4 == 3;
}

// The files of a kill run in `dir`, not yet open.
struct CrashFiles {
    explicit CrashFiles(const std::string& dir)
        : plain(counterDecl("Plain", qv::Driver::TopSpeed)),
          secret(counterDecl("Secret", qv::Driver::TopSpeed, true)),
          words(counterDecl("Words", qv::Driver::Clarion)) {
        plain.setName(dir + "/PLAIN.TPS");
        secret.setName(dir + "/SECRET.TPS");
        secret.setOwner(kCrashOwner);
        words.setName(dir + "/WORDS.DAT");
    }
    std::vector<qv::DataFile*> all() { return {&plain, &secret, &words}; }
    qv::DataFile plain, secret, words;
};

// New files with their counter records at 0; the text of the first failure, "" on success.
inline std::string makeCrashFiles(const std::string& dir) {
    CrashFiles files(dir);
    for (qv::DataFile* f : files.all()) {
        f->clear();
        f->field("NR") = 0;
        if (!f->create() || !f->open() || !f->add() || !f->close())
            return f->name() + ": " + f->errorText();
    }
    return {};
}

struct CrashState {
    std::string name;
    std::set<std::uint32_t> numbers;  // the transactions kept
    std::int64_t counter = -1;        // -1: no counter record
    std::string error;                // why the file could not be opened or read
};

// Each file as a new program instance finds it.
inline std::vector<CrashState> readCrashFiles(const std::string& dir) {
    CrashFiles files(dir);
    std::vector<CrashState> states;
    for (qv::DataFile* f : files.all()) {
        CrashState s;
        s.name = std::filesystem::path(f->name()).filename().string();
        if (!f->open()) {
            s.error = "open: " + f->errorText();
        } else {
            std::int64_t seen = 0;
            f->set(f->key("NrKey"));
            while (f->next()) {
                ++seen;
                const auto nr = static_cast<std::uint32_t>(f->field("NR").num());
                if (nr == 0)
                    s.counter = f->field("COUNT").num();
                else
                    s.numbers.insert(nr);
            }
            if (f->errorCode() != qv::err::kRecordNotAvailable)
                s.error = "next: " + f->errorText();
            else if (f->records() != seen)
                s.error = "records() says " + std::to_string(f->records()) + ", the walk found " +
                          std::to_string(seen);
            f->close();
        }
        states.push_back(std::move(s));
    }
    return states;
}

inline std::string describe(const std::set<std::uint32_t>& numbers) {
    std::string s = "{";
    for (std::uint32_t n : numbers) s += (s.size() > 1 ? " " : "") + std::to_string(n);
    return s + "}";
}

// "" when the files agree with `committed`, or with it and `maybe` (0: none); else what is wrong.
inline std::string checkCrashFiles(const std::vector<CrashState>& states,
                                   const std::set<std::uint32_t>& committed, std::uint32_t maybe,
                                   std::set<std::uint32_t>* kept) {
    std::set<std::uint32_t> with = committed;
    if (maybe) with.insert(maybe);
    std::string fault;
    for (const CrashState& s : states) {
        auto diff = [&](const std::set<std::uint32_t>& a, const std::set<std::uint32_t>& b) {
            std::set<std::uint32_t> d;
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(d, d.end()));
            return d;
        };
        const std::int64_t top = s.numbers.empty() ? 0 : *s.numbers.rbegin();
        if (!s.error.empty())
            fault += " " + s.name + " " + s.error + ";";
        else if (s.numbers != states[0].numbers || (s.numbers != committed && s.numbers != with) ||
                 s.counter != top || states[0].counter != s.counter)
            fault += " " + s.name + " has " + describe(diff(s.numbers, committed)) +
                     " beyond the committed, lacks " + describe(diff(committed, s.numbers)) +
                     ", counter " + std::to_string(s.counter) + ";";
    }
    if (fault.empty()) *kept = states[0].numbers;
    return fault;
}

struct CrashReport {
    int rounds = 0;
    int kills = 0;                    // workers that died at their kill point
    int insideCommit = 0;             // of those, how many inside the commit or rollback
    int betweenSqlAndDat = 0;         // of those, how many between the .TPS and the .DAT parts
    int consistent = 0;               // kills after which every file opened and all agreed
    int superJournalsLeft = 0;        // super-journals found beside .qvtrans after the checks
    std::vector<std::string> faults;  // one for each check that failed
};

namespace crashrun {

struct Trace {
    std::vector<std::string> changes;  // tokens of killpoints.h
    std::size_t commitAt = 0;          // changes before the commit (or rollback) began
};

inline Trace parseTrace(std::istream& in) {
    Trace t;
    std::string token;
    while (in >> token) {
        if (token == "|")
            t.commitAt = t.changes.size();
        else
            t.changes.push_back(token);
    }
    return t;
}

// Kill points (1-based) where the commit passes from one kind of file to another.
inline std::vector<long> boundaries(const Trace& t) {
    std::vector<long> at;
    for (std::size_t i = t.commitAt; i < t.changes.size(); ++i)
        if (i == t.commitAt || t.changes[i][1] != t.changes[i - 1][1])
            at.push_back(static_cast<long>(i + 1));
    return at;
}

inline void noteSuperJournals(const std::string& dir, std::set<std::string>& seen) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(".qvtrans-mj", 0) == 0)
            seen.insert(e.path().filename().string());
}

}  // namespace crashrun

// Runs `rounds` workers in `dir` (an empty folder), each killed at its point, and checks the
// files after each. `worker` is the storage_worker program.
inline CrashReport runCrashRounds(const std::string& worker, const std::string& folder, int rounds,
                                  unsigned seed) {
    using namespace crashrun;
    namespace fs = std::filesystem;
    const std::string dir = fs::canonical(folder).string();  // as the worker's trace sees it
    CrashReport report;
    std::mt19937 rng(seed);
    std::set<std::uint32_t> committed;
    std::map<bool, Trace> traces;  // by rollback or commit
    std::set<std::string> superJournals;
    auto reset = [&] {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        committed.clear();
        if (std::string e = makeCrashFiles(dir); !e.empty()) report.faults.push_back(e);
    };
    reset();
    std::uint32_t next = 1;
    // The first run has no kill point: it makes the traces of both kinds.
    for (int round = -1; round < rounds; ++round) {
        const int count = round < 0 ? 4 : 1 + static_cast<int>(rng() % 3);
        const std::uint32_t last = next + static_cast<std::uint32_t>(count) - 1;
        const Trace like = traces[rolledBack(last)];
        long killAt = 0;
        const std::vector<long> edges = boundaries(like);
        if (round >= 0 && round % 2 == 0 && !edges.empty())
            killAt = edges[static_cast<std::size_t>(round / 2) % edges.size()];
        else if (round >= 0)
            killAt = 1 + static_cast<long>(rng() % std::max<std::size_t>(1, like.changes.size()));
        Child child({worker, "txloop", dir, std::to_string(next), std::to_string(count),
                     std::to_string(killAt)});
        std::string line, error;
        while (!(line = child.readLine()).empty()) {
            std::istringstream in(line);
            std::string what;
            std::uint32_t n = 0;
            in >> what >> n;
            if (what == "done") committed.insert(n);
            if (what == "done" || what == "undone") traces[what == "undone"] = parseTrace(in);
            if (what == "error") error = line;
        }
        const int exitCode = child.wait();
        const bool killed = exitCode == -1;
        next = last + 1;
        if (round >= 0) {
            ++report.rounds;
            if (killed) ++report.kills;
            if (killed && static_cast<std::size_t>(killAt) > like.commitAt) ++report.insideCommit;
            const auto at = static_cast<std::size_t>(killAt);  // the change not made
            if (killed && at >= like.commitAt + 2 && at <= like.changes.size() &&
                (like.changes[at - 1][1] == 'D') != (like.changes[at - 2][1] == 'D'))
                ++report.betweenSqlAndDat;
        }
        const std::string where = "transaction " + std::to_string(last) +
                                  ", killed before change " + std::to_string(killAt) + " of " +
                                  std::to_string(like.changes.size()) + " (commit from " +
                                  std::to_string(like.commitAt + 1) + "):";
        if (!error.empty() || (!killed && exitCode != 0)) {
            report.faults.push_back(where + " the worker failed: " + error);
            reset();
            continue;
        }
        std::set<std::uint32_t> kept;
        const std::string fault = checkCrashFiles(readCrashFiles(dir), committed,
                                                  killed && !rolledBack(last) ? last : 0, &kept);
        noteSuperJournals(dir, superJournals);
        report.superJournalsLeft = static_cast<int>(superJournals.size());
        if (!fault.empty()) {
            report.faults.push_back(where + fault);
            reset();
            continue;
        }
        committed = kept;
        if (killed) ++report.consistent;
    }
    return report;
}

}  // namespace qvtest
