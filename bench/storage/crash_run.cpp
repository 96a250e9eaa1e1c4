// Kill run: hundreds of storage workers killed at chosen moments of their transactions over a
// plain and an encrypted TOPSPEED file and a CLARION file (see tests/runtime/crashrun.h), each
// followed by a check that every file opens and all agree. Prints how many kills left the
// folder consistent; the exit code is 1 when any did not.
//
// Usage: crash_run [kills] [folder] [seed]   (defaults: 300, a new temporary folder, 1)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "crashrun.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const int kills = argc > 1 ? std::atoi(argv[1]) : 300;
    std::unique_ptr<qvtest::TempDir> temp;
    std::string dir;
    if (argc > 2) {
        dir = argv[2];
        fs::create_directories(dir);
    } else {
        temp = std::make_unique<qvtest::TempDir>();
        dir = temp->path().string();
    }
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    const qvtest::CrashReport r = qvtest::runCrashRounds(QV_STORAGE_WORKER, dir, kills, seed);
    for (const std::string& f : r.faults) std::printf("inconsistent: %s\n", f.c_str());
    std::printf(
        "rounds %d, kills %d (inside the commit or rollback %d, between its .TPS and .DAT "
        "parts %d)\n",
        r.rounds, r.kills, r.insideCommit, r.betweenSqlAndDat);
    std::printf("consistent after %d of %d kills; %zu checks failed\n", r.consistent, r.kills,
                r.faults.size());
    std::printf("super-journals left beside .qvtrans: %d\n", r.superJournalsLeft);
    return r.faults.empty() && r.consistent == r.kills ? 0 : 1;
}
