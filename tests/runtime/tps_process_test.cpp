// The TOPSPEED driver between two program instances: holds, transactions, a commit cut short.
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "child.h"
#include "testutil.h"

using qvtest::Child;
using qvtest::TempDir;

namespace {

TEST(TpsBetweenInstances, HoldOfAnotherInstanceWaitsThenGives43) {
    TempDir dir;
    const std::string path = dir.file("IDX003.TPS");
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open());
    f.clear();
    f.field("MSGNUMBER") = 42;
    ASSERT_TRUE(f.add());

    Child other({QV_TPS_HELPER, "hold", path, "42"});
    ASSERT_EQ(other.readLine(), "held");

    f.clear();
    f.field("MSGNUMBER") = 42;
    const auto start = std::chrono::steady_clock::now();
    f.hold(1);
    EXPECT_FALSE(f.get(f.key("IdKey")));
    EXPECT_EQ(f.errorCode(), qv::err::kRecordHeld);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // A write to the record the other instance holds is refused as well.
    f.clear();
    f.field("MSGNUMBER") = 42;
    ASSERT_TRUE(f.get(f.key("IdKey")));  // reading without a hold is allowed
    f.field("FROMALPHA") = "changed";
    EXPECT_FALSE(f.put());
    EXPECT_EQ(f.errorCode(), qv::err::kRecordHeld);

    other.send("release");
    ASSERT_EQ(other.readLine(), "released");
    f.hold(1);
    EXPECT_TRUE(f.get(f.key("IdKey"))) << f.errorText();
    f.field("FROMALPHA") = "changed";
    EXPECT_TRUE(f.put()) << f.errorText();
    other.send("quit");
    EXPECT_EQ(other.wait(), 0);
}

TEST(TpsBetweenInstances, FileLockOfAnotherInstanceStopsLocksAndWrites) {
    TempDir dir;
    const std::string path = dir.file("IDX008.TPS");
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open());
    Child other({QV_TPS_HELPER, "lock", path});
    ASSERT_EQ(other.readLine(), "locked");
    EXPECT_FALSE(f.lock(1));
    EXPECT_EQ(f.errorCode(), qv::err::kFileLocked);
    f.clear();
    f.field("MSGNUMBER") = 1;
    EXPECT_FALSE(f.add());
    EXPECT_EQ(f.errorCode(), qv::err::kFileLocked);
    f.set(f.key("IdKey"));
    EXPECT_FALSE(f.next());  // reading goes on: nothing was added
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable);
    other.send("unlock");
    ASSERT_EQ(other.readLine(), "unlocked");
    EXPECT_TRUE(f.add()) << f.errorText();
    EXPECT_TRUE(f.lock(0)) << f.errorText();
    EXPECT_TRUE(f.unlock());
    other.send("quit");
    EXPECT_EQ(other.wait(), 0);
}

TEST(TpsBetweenInstances, LogoutWaitsForAnotherInstancesTransactionThenGives48) {
    TempDir dir;
    qv::DataFile a(qvtest::txDecl("A"));
    a.setName(dir.file("IDX026.TPS"));
    ASSERT_TRUE(a.create());
    Child other({QV_TPS_HELPER, "txhold", dir.path().string()});
    ASSERT_EQ(other.readLine(), "tx");
    ASSERT_TRUE(a.open());
    EXPECT_FALSE(qv::logout(1, {&a}));
    EXPECT_EQ(qv::errorCode(), qv::err::kCannotLogTransaction);
    EXPECT_FALSE(qv::inTransaction());
    other.send("commit");
    ASSERT_EQ(other.readLine(), "committed");
    EXPECT_EQ(other.wait(), 0);
    EXPECT_EQ(a.records(), 1);
    ASSERT_TRUE(qv::logout(1, {&a}));
    ASSERT_TRUE(qv::commit());
}

// Kills a writer at random moments of its commits: every file must be before or after each
// transaction, never between, whatever the moment.
TEST(TpsBetweenInstances, CommitCutShortLeavesAllFilesBeforeOrAfter) {
    TempDir dir;
    const char* names[] = {"IDX026.TPS", "IDX027.TPS", "IDX034.TPS"};
    {
        for (const char* n : names) {
            qv::DataFile f(qvtest::txDecl(n));
            f.setName(dir.file(n));
            ASSERT_TRUE(f.create());
        }
    }
    constexpr long kRows = 300;
    std::mt19937 rng(7);
    int hotJournals = 0;  // kills that left a transaction half done on disk
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Child writer({QV_TPS_HELPER, "commitloop", dir.path().string(), std::to_string(kRows)});
        // Let it commit a few runs, then kill it between "commit" and "done".
        const int runs = 1 + static_cast<int>(rng() % 3);
        for (int r = 0; r < runs; ++r) {
            ASSERT_EQ(writer.readLine(), "commit");
            ASSERT_EQ(writer.readLine(), "done");
        }
        ASSERT_EQ(writer.readLine(), "commit");
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 4000));
        writer.killNow();
        for (const char* n : names)
            if (std::filesystem::exists(dir.file(std::string(n) + "-journal"))) ++hotJournals;

        std::vector<std::int64_t> counts;
        for (const char* n : names) {
            qv::DataFile f(qvtest::txDecl(n));
            f.setName(dir.file(n));
            ASSERT_TRUE(f.open()) << f.errorText();
            const std::int64_t c = f.records();
            EXPECT_EQ(c % kRows, 0) << n;  // whole runs only
            counts.push_back(c);
        }
        EXPECT_EQ(counts[0], counts[1]);
        EXPECT_EQ(counts[1], counts[2]);
    }
    EXPECT_GT(hotJournals, 0);  // else no kill landed inside a transaction
}

}  // namespace
