// Writers killed at any moment: afterwards every file of the folder opens and all agree, and no
// super-journal stays beside .qvtrans that no transaction can need.
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "crashrun.h"

using qvtest::Child;
using qvtest::TempDir;

namespace {

namespace fs = std::filesystem;

TEST(StorageCrash, KilledTransactionsLeaveEveryFileBeforeOrAfter) {
    TempDir dir;
    const qvtest::CrashReport r =
        qvtest::runCrashRounds(QV_STORAGE_WORKER, dir.path().string(), 36, 20240612);
    for (std::size_t i = 0; i < r.faults.size() && i < 5; ++i) ADD_FAILURE() << r.faults[i];
    EXPECT_EQ(r.consistent, r.kills) << r.faults.size() << " of " << r.rounds << " checks failed";
    // Not vacuous: most workers died at their point, many of them inside the commit, some
    // between the TOPSPEED files' part of it and the .DAT's.
    EXPECT_GE(r.kills, 24);
    EXPECT_GE(r.insideCommit, 12);
    EXPECT_GE(r.betweenSqlAndDat, 2);
}

std::vector<std::string> superJournals(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".qvtrans-mj", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

// Runs the worker's transactions and returns the trace of the last one.
qvtest::crashrun::Trace runWorker(const fs::path& dir, int first, int count, long killAt) {
    Child worker({QV_STORAGE_WORKER, "txloop", dir.string(), std::to_string(first),
                  std::to_string(count), std::to_string(killAt)});
    qvtest::crashrun::Trace trace;
    for (std::string line; !(line = worker.readLine()).empty();) {
        std::istringstream in(line);
        std::string what;
        int n;
        in >> what >> n;
        if (what == "done") trace = qvtest::crashrun::parseTrace(in);
        EXPECT_NE(what, "error") << line;
    }
    worker.wait();
    return trace;
}

// SQLite leaves a super-journal behind when a commit over several files is cut short at the
// right moment, and nothing of its own removes one that no journal names any more.
TEST(StorageCrash, SuperJournalsThatNoJournalNeedsAreRemoved) {
    TempDir tmp;
    const fs::path dir = fs::canonical(tmp.path());
    ASSERT_EQ(qvtest::makeCrashFiles(dir.string()), "");
    // A real one: the commit of transaction 4 killed just before it deletes its super-journal,
    // so the journals of both TOPSPEED files still name it.
    const qvtest::crashrun::Trace trace = runWorker(dir, 1, 2, 0);
    const auto unlink = std::find(trace.changes.begin() + static_cast<long>(trace.commitAt),
                                  trace.changes.end(), "uQ");
    ASSERT_NE(unlink, trace.changes.end());
    runWorker(dir, 4, 1, unlink - trace.changes.begin() + 1);
    const std::vector<std::string> needed = superJournals(dir);
    ASSERT_EQ(needed.size(), 1u);
    ASSERT_TRUE(fs::exists(dir / "PLAIN.TPS-journal"));
    // One by hand that no journal names (as a kill between writing it and naming it leaves).
    const std::string orphan = ".qvtrans-mj00DEAD9AA";
    std::ofstream(dir / orphan, std::ios::binary) << (dir / "GONE.TPS-journal").string() << '\0';
    for (const std::string& name : {needed[0], orphan})
        fs::last_write_time(dir / name, fs::file_time_type::clock::now() - std::chrono::hours(24));

    // A later transaction in the folder, on a file of its own.
    {
        qv::DataFile other(qvtest::counterDecl("Other", qv::Driver::TopSpeed));
        other.setName((dir / "OTHER.TPS").string());
        ASSERT_TRUE(other.create()) << other.errorText();
        ASSERT_TRUE(other.open()) << other.errorText();
        ASSERT_TRUE(qv::logout(5, {&other}));
        other.clear();
        other.field("NR") = 1;
        ASSERT_TRUE(other.add());
        ASSERT_TRUE(qv::commit()) << qv::errorText();
    }
    EXPECT_FALSE(fs::exists(dir / orphan));
    EXPECT_TRUE(fs::exists(dir / needed[0]))
        << "a journal still names it: its files roll back by it";

    // Opening the files rolls transaction 4 back; then nothing needs the other one either.
    const std::vector<qvtest::CrashState> states = qvtest::readCrashFiles(dir.string());
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(states[i].error, "") << states[i].name;
        EXPECT_EQ(states[i].numbers, (std::set<std::uint32_t>{1, 2})) << states[i].name;
        EXPECT_EQ(states[i].counter, 2) << states[i].name;
    }
    EXPECT_EQ(superJournals(dir), std::vector<std::string>{});
}

}  // namespace

namespace {

// The records of the counter .DAT file at `path`, by number; "" and the error when it fails.
std::string numbersIn(const std::string& path) {
    qv::DataFile f(qvtest::counterDecl("Words", qv::Driver::Clarion));
    f.setName(path);
    if (!f.open()) return "open: " + f.errorText();
    std::string numbers;
    f.set(f.key("NrKey"));
    while (f.next()) numbers += std::to_string(f.field("NR").num()) + " ";
    return numbers;
}

// A commit that leaves the file shorter than it was, killed at each of its changes: the file
// holds all of its old records or the new one alone, never a file cut without its records.
TEST(StorageCrash, ACommitThatShortensTheDatFileIsWholeAfterAKillAtAnyPoint) {
    TempDir tmp;
    const std::string path = (fs::canonical(tmp.path()) / "WORDS.DAT").string();
    const std::string before = "1 2 3 4 5 6 7 8 9 10 ";
    auto makeFile = [&] {
        qv::DataFile f(qvtest::counterDecl("Words", qv::Driver::Clarion));
        f.setName(path);
        ASSERT_TRUE(f.create()) << f.errorText();
        ASSERT_TRUE(f.open()) << f.errorText();
        for (std::uint32_t n = 1; n <= 10; ++n) {
            f.clear();
            f.field("NR") = n;
            ASSERT_TRUE(f.add());
        }
    };
    makeFile();
    std::size_t changes = 0;
    {
        Child worker({QV_STORAGE_WORKER, "shrink", path, "0"});
        const std::string line = worker.readLine();
        ASSERT_EQ(line.rfind("done ", 0), 0u) << line;
        std::istringstream in(line.substr(5));
        for (std::string token; in >> token;) ++changes;
        worker.wait();
    }
    ASSERT_EQ(numbersIn(path), "1000 ");
    ASSERT_GE(changes, 4u);
    for (std::size_t k = 1; k <= changes; ++k) {
        SCOPED_TRACE("killed before change " + std::to_string(k));
        std::error_code ec;
        for (const char* end : {"", ".LCK", "-journal"}) fs::remove(path + end, ec);
        makeFile();
        Child worker({QV_STORAGE_WORKER, "shrink", path, std::to_string(k)});
        EXPECT_EQ(worker.readLine(), "");
        worker.wait();
        const std::string after = numbersIn(path);
        EXPECT_TRUE(after == before || after == "1000 ") << after;
    }
}

}  // namespace

namespace {

// A writer in stream mode killed at any moment: both of its files keep whole flushes only, the
// same ones, at least those it reported, and open undamaged. Each round starts from new files
// and adds the numbers 1 to 75, flushed every 25; the flushes commit both files together, and a
// kill just before or just after the removal of a commit's super-journal (its commit point) is
// tried in every other round, a kill anywhere in the others.
TEST(StorageCrash, KilledStreamKeepsWholeFlushesOnly) {
    constexpr int kEvery = 25;
    constexpr int kCount = 75;
    TempDir tmp;
    const std::string dir = fs::canonical(tmp.path()).string();
    std::mt19937 rng(20261219);
    qvtest::crashrun::Trace whole;  // of the first round, which is not killed
    std::vector<long> commitPoints;
    int kills = 0, cut = 0, kept = 0;
    for (int round = -1; round < 16; ++round) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        ASSERT_EQ(qvtest::makeCrashFiles(dir), "");
        long killAt = 0;
        if (round >= 0 && round % 2 == 0)
            killAt = commitPoints[static_cast<std::size_t>(round / 2) % commitPoints.size()] +
                     (round / 2) % 2;
        else if (round >= 0)
            killAt = 1 + static_cast<long>(rng() % whole.changes.size());
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        Child worker({QV_STORAGE_WORKER, "stream", dir, "1", std::to_string(kCount),
                      std::to_string(kEvery), std::to_string(killAt)});
        std::uint32_t flushed = 0;
        for (std::string line; !(line = worker.readLine()).empty();) {
            std::istringstream in(line);
            std::string what;
            in >> what;
            if (what == "flushed") in >> flushed;
            if (what == "done" && round < 0) whole = qvtest::crashrun::parseTrace(in);
            EXPECT_NE(what, "error") << line;
        }
        const bool killed = worker.wait() == -1;
        if (round < 0) {
            // The super-journal goes first of the files a commit removes.
            for (std::size_t i = 0; i < whole.changes.size(); ++i)
                if (whole.changes[i] == "uQ" && (i == 0 || whole.changes[i - 1][0] != 'u'))
                    commitPoints.push_back(static_cast<long>(i + 1));
            ASSERT_EQ(commitPoints.size(), static_cast<std::size_t>(kCount / kEvery))
                << std::accumulate(whole.changes.begin(), whole.changes.end(), std::string(),
                                   [](std::string a, const std::string& b) { return a + b + " "; });
        }
        const std::vector<qvtest::CrashState> states = qvtest::readCrashFiles(dir);
        const std::uint32_t top = states[0].numbers.empty() ? 0 : *states[0].numbers.rbegin();
        std::set<std::uint32_t> upToTop;
        for (std::uint32_t n = 1; n <= top; ++n) upToTop.insert(n);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(states[i].error, "") << states[i].name;
            EXPECT_EQ(states[i].numbers, upToTop) << states[i].name;
        }
        EXPECT_TRUE(top == flushed || (killed && top == flushed + kEvery))
            << top << " kept, " << flushed << " reported flushed";
        if (killed) {
            ++kills;
            ++(top == flushed ? cut : kept);
        }
    }
    // Not vacuous: every worker died, some inside a flush's commit, some after it.
    EXPECT_EQ(kills, 16);
    EXPECT_GE(cut, 4);
    EXPECT_GE(kept, 4);
}


// The word index killed at any moment of its flushes, merges of its lists among them: it opens
// undamaged with whole flushes only, at least those it reported, every order agreeing.
TEST(StorageCrash, AKilledWordIndexKeepsWholeFlushesOnly) {
    constexpr int kFlushes = 12, kPer = 40;
    TempDir tmp;
    const std::string dir = fs::canonical(tmp.path()).string();
    std::mt19937 rng(20261227);
    std::size_t changes = 0;  // of the first round, which is not killed
    int kills = 0;
    for (int round = -1; round < 12; ++round) {
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        {
            qv::DataFile f(qvtest::wordIndexDecl());
            f.setName(dir + "/MASIDX.TPS");
            ASSERT_TRUE(f.create()) << f.errorText();
        }
        const long killAt = round < 0 ? 0 : 1 + static_cast<long>(rng() % changes);
        SCOPED_TRACE("killed before change " + std::to_string(killAt));
        Child worker({QV_STORAGE_WORKER, "postings", dir, std::to_string(kFlushes),
                      std::to_string(kPer), std::to_string(killAt)});
        int flushed = 0;
        for (std::string line; !(line = worker.readLine()).empty();) {
            std::istringstream in(line);
            std::string what;
            in >> what;
            if (what == "flushed") in >> flushed;
            if (what == "done" && round < 0) changes = qvtest::crashrun::parseTrace(in).changes.size();
            EXPECT_NE(what, "error") << line;
        }
        if (worker.wait() == -1) ++kills;
        if (round < 0) {
            ASSERT_GT(changes, 0u);
        }

        qv::DataFile f(qvtest::wordIndexDecl());
        f.setName(dir + "/MASIDX.TPS");
        ASSERT_TRUE(f.open()) << f.errorText();
        const std::int64_t records = f.records();
        ASSERT_EQ(records % kPer, 0) << records;
        const int kept = static_cast<int>(records / kPer);
        EXPECT_TRUE(kept == flushed || kept == flushed + 1) << kept << " kept, " << flushed;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> file, walked;
        for (int b = 0; b < kept; ++b)
            for (int k = 0; k < kPer; ++k) file.push_back(qvtest::killRunPair(b, k));
        for (const int key : {-1, 0, 1}) {
            walked.clear();
            ASSERT_TRUE(f.set(key));
            while (f.next())
                walked.emplace_back(static_cast<std::uint32_t>(f.field("SYSID").num()),
                                    static_cast<std::uint32_t>(f.field("WORDID").num()));
            EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable) << f.errorText();
            std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = file;
            if (key == 0) std::sort(expected.begin(), expected.end());
            if (key == 1)
                std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
                    return a.second != b.second ? a.second < b.second : a.first < b.first;
                });
            EXPECT_EQ(walked, expected) << "key " << key;
        }
    }
    EXPECT_EQ(kills, 12);  // every worker died before its end
}

}  // namespace
