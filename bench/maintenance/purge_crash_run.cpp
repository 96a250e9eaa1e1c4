// Kill run of the purge and count: a newsgroup database with marked messages and threads,
// topics and a word index; a child process runs the purge (every fourth round the count) and
// is killed at a random moment. After each kill every file must open and every message have
// its text; then a second run goes to the end, after which no word-index or topic row may
// name a missing message, the purge must have removed what an uninterrupted one removes, and
// the stored counts must equal a fresh recount. Prints each round and a summary; the exit code
// is 1 when any round was inconsistent.
//
// Usage: purge_crash_run [kills] [folder] [seed]   (defaults: 100, a new temporary folder, 1)
// The child: purge_crash_run --child request folder
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "purgedata.h"
#include "runtime/testutil.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kBatch = 20;  // small batches: many commits to be killed between

qvbench::Shape shape() {
    qvbench::Shape s;
    s.messages = 3000;
    s.vocabulary = 2000;
    return s;
}

int child(std::int32_t request, const std::string& dir) {
    qvbench::Boxes boxes;
    qvbench::useFolder(dir);
    const qvbench::JobRun run = qvbench::runJob(request, kBatch);
    if (boxes.count > 0)
        std::fprintf(stderr, "%d boxes, the last: %s\n", boxes.count, boxes.last.c_str());
    if (!run.ok) return 2;
    return boxes.count > 0 ? 3 : 0;
}

// Starts the child on `dir`; kills it after `killAfter` seconds (< 0: never). Returns the exit
// status as waitpid gives it.
int spawn(std::int32_t request, const std::string& dir, double killAfter, double* seconds) {
    const auto start = qvbench::Clock::now();
    std::fflush(stdout);  // else the child writes the parent's buffer again
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string log = dir + "/child.log";
        if (!freopen(log.c_str(), "a", stdout) || !freopen(log.c_str(), "a", stderr)) _exit(9);
        const std::string r = std::to_string(request);
        execl("/proc/self/exe", "purge_crash_run", "--child", r.c_str(), dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(9);
    }
    if (killAfter >= 0) {
        usleep(static_cast<useconds_t>(killAfter * 1e6));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (seconds) *seconds = qvbench::since(start);
    return status;
}

bool cleanExit(int status, std::string* note) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        *note += " (boxes shown)";
        return true;
    }
    *note += " (exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return false;
}

void copyFolder(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// The second run to the end and the checks after it. `expected`: the messages an
// uninterrupted purge leaves (empty for a count).
qvbench::Faults finish(std::int32_t request, const std::string& dir,
                       const std::set<std::uint32_t>& expected) {
    qvbench::Faults faults;
    std::string note;
    if (!cleanExit(spawn(request, dir, -1, nullptr), &note))
        faults.push_back("second run failed" + note);
    qvbench::useFolder(dir);
    qvbench::checkAfterPurge(faults, request == 1);
    if (request == 1 && qvbench::messageNumbers() != expected)
        faults.push_back("the messages left differ from those of an uninterrupted purge");
    const auto before = qvbench::storedCounts();
    note.clear();
    if (!cleanExit(spawn(2, dir, -1, nullptr), &note)) faults.push_back("recount failed" + note);
    qvbench::useFolder(dir);
    qvbench::compareCounts(before, qvbench::storedCounts(), faults);
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0) return child(std::atoi(argv[2]), argv[3]);

    const int kills = argc > 1 ? std::atoi(argv[1]) : 100;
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
    qvbench::Boxes boxes;

    const std::string master = dir + "/master";
    qvbench::useFolder(master);
    qvbench::makeDatabase(shape());
    qvbench::useFolder(dir);  // nothing of the master stays open

    // An uninterrupted purge and count: the time a run takes and what a purge leaves.
    const std::string calibration = dir + "/calibration";
    double seconds[3] = {0, 0, 0};
    copyFolder(master, calibration);
    std::string note;
    int failedRounds = 0;
    if (!cleanExit(spawn(1, calibration, -1, &seconds[1]), &note)) ++failedRounds;
    qvbench::useFolder(calibration);
    const std::set<std::uint32_t> expected = qvbench::messageNumbers();
    qvbench::Faults calib;
    qvbench::checkAfterPurge(calib, true);
    copyFolder(master, calibration);
    if (!cleanExit(spawn(2, calibration, -1, &seconds[2]), &note)) ++failedRounds;
    qvbench::useFolder(dir);
    fs::remove_all(calibration);
    std::printf(
        "database: %d messages, %zu left by an uninterrupted purge; purge %.2f s, count %.2f s%s\n",
        shape().messages, expected.size(), seconds[1], seconds[2], note.c_str());
    for (const std::string& f : calib)
        std::printf("uninterrupted purge inconsistent: %s\n", f.c_str());
    if (!calib.empty()) ++failedRounds;

    std::mt19937 rng(seed);
    int killed = 0, rounds = 0, finishedFirst = 0;
    while (killed < kills) {
        ++rounds;
        const std::int32_t request = rounds % 4 == 0 ? 2 : 1;
        const std::string work = dir + "/round-" + std::to_string(rounds);
        copyFolder(master, work);
        const double at = std::uniform_real_distribution<double>(0.0, seconds[request])(rng);
        const int status = spawn(request, work, at, nullptr);
        const bool wasKilled = WIFSIGNALED(status);
        qvbench::Faults faults;
        if (wasKilled) {
            ++killed;
            qvbench::useFolder(work);
            qvbench::checkFilesOpen(faults);
            qvbench::checkBodies(faults);
        } else {
            ++finishedFirst;
        }
        const qvbench::Faults after = finish(request, work, expected);
        faults.insert(faults.end(), after.begin(), after.end());
        std::printf("round %d, %s %s at %.3f s: %s\n", rounds, request == 1 ? "purge" : "count",
                    wasKilled ? "killed" : "ended before the kill", at,
                    faults.empty() ? "consistent" : "INCONSISTENT");
        for (const std::string& f : faults) std::printf("    %s\n", f.c_str());
        std::fflush(stdout);
        if (!faults.empty()) {
            ++failedRounds;
            std::printf("    files kept in %s\n", work.c_str());
        } else {
            qvbench::useFolder(dir);
            fs::remove_all(work);
        }
    }
    if (failedRounds == 0)
        std::printf("%d kills, all consistent (%d rounds, %d ended before their kill)\n", killed,
                    rounds, finishedFirst);
    else
        std::printf("%d kills: %d rounds inconsistent (%d rounds, %d ended before their kill)\n",
                    killed, failedRounds, rounds, finishedFirst);
    if (failedRounds > 0 && temp) {
        // Keep the evidence.
        const std::string kept = dir + "-kept";
        fs::rename(dir, kept);
        fs::create_directories(dir);
        std::printf("folder kept: %s\n", kept.c_str());
    }
    return failedRounds == 0 ? 0 : 1;
}
