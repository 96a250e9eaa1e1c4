// Program instances at once on the same files: ids and counters under holds and transactions,
// transactions over the same files in opposite orders, files created by several at once.
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "child.h"
#include "core/installation.h"
#include "core/settings.h"
#include "runtime/lockfile.h"
#include "testutil.h"

using qvtest::Child;
using qvtest::TempDir;

namespace {

using qvtest::counterOf;

namespace fs = std::filesystem;

// No worker runs longer than this: one that does has hung or livelocked.
constexpr auto kBound = std::chrono::seconds(60);

struct Outcome {
    std::vector<std::string> lines;
    int exitCode = -1;
    bool late = false;  // still running at the bound (then killed)
};

// Reads every line of every worker until each has ended or the bound has passed.
std::vector<Outcome> collect(std::vector<std::unique_ptr<Child>>& workers) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    std::vector<Outcome> out(workers.size());
    for (std::size_t i = 0; i < workers.size(); ++i) {
        for (;;) {
            const std::string line = workers[i]->readLine(deadline, &out[i].late);
            if (out[i].late || line.empty()) break;
            out[i].lines.push_back(line);
        }
        if (out[i].late)
            workers[i]->killNow();
        else
            out[i].exitCode = workers[i]->wait();
    }
    return out;
}

std::vector<std::unique_ptr<Child>> start(const std::vector<std::vector<std::string>>& args) {
    std::vector<std::unique_ptr<Child>> workers;
    for (const auto& a : args) {
        std::vector<std::string> argv{QV_STORAGE_WORKER};
        argv.insert(argv.end(), a.begin(), a.end());
        workers.push_back(std::make_unique<Child>(argv));
    }
    return workers;
}

// A counter file with its counter record at `count`.
void makeCounterFile(const std::string& path, qv::Driver driver, std::uint32_t count = 0) {
    qv::DataFile f(qvtest::counterDecl("Counter", driver));
    f.setName(path);
    ASSERT_TRUE(f.create()) << f.errorText();
    ASSERT_TRUE(f.open()) << f.errorText();
    f.clear();
    f.field("NR") = 0;
    f.field("COUNT") = count;
    ASSERT_TRUE(f.add()) << f.errorText();
}

// Each id is taken in a transaction that also raises one shared tally record under its hold.
TEST(StorageConcurrency, FourInstancesTakeIdsAndRaiseOneRecordInsideTransactions) {
    qvtest::Installation inst;
    qv::OP_CLOSE(qv::kOpen, 8);
    ASSERT_EQ(qv::NextNr(), 1u);  // the counter record exists before the instances start
    qv::OP_CLOSE(qv::kClose, 8);
    const std::string tally = inst.path("CFG/TALLY.TPS");
    makeCounterFile(tally, qv::Driver::TopSpeed);
    constexpr int kEach = 100;
    const std::vector<std::string> ids{"ids", inst.dir.path().string(), std::to_string(kEach)};
    auto workers = start({ids, ids, ids, ids});
    std::set<std::uint32_t> taken;
    int repeated = 0;
    for (const Outcome& o : collect(workers)) {
        EXPECT_FALSE(o.late) << "an instance did not finish within " << kBound.count() << " s";
        std::string said;
        for (const std::string& line : o.lines)
            if (line.find_first_not_of("0123456789") == std::string::npos)
                repeated += !taken.insert(static_cast<std::uint32_t>(std::stoul(line))).second;
            else
                said += line + "\n";
        EXPECT_EQ(o.exitCode, 0) << said;
    }
    EXPECT_EQ(repeated, 0) << "ids handed out twice";
    EXPECT_EQ(taken.size(), 4u * kEach);
    if (!taken.empty()) {
        EXPECT_EQ(*taken.begin(), 2u);
        EXPECT_EQ(*taken.rbegin(), 1u + 4 * kEach);  // none skipped either
    }
    EXPECT_EQ(counterOf(tally, qv::Driver::TopSpeed), 4 * kEach) << "raises of the tally lost";
}

// Four instances raise the counter record of one file under its hold, two inside a transaction
// over the file and two outside one. An instance that waits for the hold keeps nothing the
// holder needs to write or commit the record, so every raise lands, and once.
class StorageRaise : public ::testing::TestWithParam<qv::Driver> {};

TEST_P(StorageRaise, FourInstancesRaiseOneHeldRecordInsideAndOutsideTransactions) {
    TempDir dir;
    const std::string path =
        dir.file(GetParam() == qv::Driver::Clarion ? "COUNTER.DAT" : "COUNTER.TPS");
    makeCounterFile(path, GetParam());
    constexpr int kEach = 50;
    const std::string each = std::to_string(kEach);
    auto workers = start({{"raise", path, each, "tx"},
                          {"raise", path, each, "plain"},
                          {"raise", path, each, "tx"},
                          {"raise", path, each, "plain"}});
    for (auto& w : workers) ASSERT_EQ(w->readLine(), "ready");
    for (auto& w : workers) w->send("go");
    std::set<std::int64_t> raised;
    int repeated = 0, finished = 0;
    for (const Outcome& o : collect(workers)) {
        EXPECT_FALSE(o.late) << "an instance did not finish within " << kBound.count() << " s, "
                             << o.lines.size() << " lines said";
        EXPECT_EQ(o.exitCode, 0) << (o.lines.empty() ? "" : o.lines.back());
        for (const std::string& line : o.lines) {
            if (line.rfind("raised ", 0) == 0)
                repeated += !raised.insert(std::stoll(line.substr(7))).second;
            finished += line.rfind("done ", 0) == 0;
        }
    }
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(repeated, 0) << "a count written twice: a raise was lost";
    EXPECT_EQ(raised.size(), 4u * kEach);
    if (!raised.empty()) {
        EXPECT_EQ(*raised.begin(), 1);
        EXPECT_EQ(*raised.rbegin(), 4 * kEach);
    }
    EXPECT_EQ(counterOf(path, GetParam()), 4 * kEach);
}

INSTANTIATE_TEST_SUITE_P(Drivers, StorageRaise,
                         ::testing::Values(qv::Driver::TopSpeed, qv::Driver::Clarion),
                         [](const ::testing::TestParamInfo<qv::Driver>& info) {
                             return info.param == qv::Driver::Clarion ? "Clarion" : "TopSpeed";
                         });

// Another instance holds and lets go of a record in a loop, taking it again at once: a hold
// that waits must still get its turn each time.
TEST(StorageConcurrency, AHoldThatWaitsGetsInBetweenAnotherInstancesHoldsInALoop) {
    TempDir dir;
    const std::string path = dir.file("C.TPS");
    makeCounterFile(path, qv::Driver::TopSpeed);
    auto workers = start({{"churn", path, "4"}});
    ASSERT_EQ(workers[0]->readLine(), "ready");
    workers[0]->send("go");
    qv::DataFile f(qvtest::counterDecl("Counter", qv::Driver::TopSpeed));
    f.setName(path);
    ASSERT_TRUE(f.open()) << f.errorText();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        f.clear();
        f.field("NR") = 0;
        f.hold(2);
        EXPECT_TRUE(f.get(f.key("NrKey"))) << f.errorText();
        f.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const Outcome& o : collect(workers)) {
        EXPECT_EQ(o.exitCode, 0);
        ASSERT_EQ(o.lines.size(), 1u);
        EXPECT_EQ(o.lines[0].rfind("done ", 0), 0u) << o.lines[0];
    }
}

// Two folders, so that each file has a lock of its own: one instance's transaction takes A then
// B, the other's B then A, each pausing inside its logout once it has a file, so that the other
// surely takes its first one meanwhile. Both must get through, retrying a logout that runs out
// of time.
TEST(StorageConcurrency, TransactionsOverTheSameFilesInOppositeOrdersBothFinish) {
    TempDir dir;
    fs::create_directories(dir.path() / "X");
    fs::create_directories(dir.path() / "Y");
    const std::string a = dir.file("X/A.TPS"), b = dir.file("Y/B.TPS");
    makeCounterFile(a, qv::Driver::TopSpeed);
    makeCounterFile(b, qv::Driver::TopSpeed);
    constexpr int kEach = 20;
    auto workers = start({{"cross", a, b, std::to_string(kEach), "slow"},
                          {"cross", b, a, std::to_string(kEach), "slow"}});
    for (auto& w : workers) ASSERT_EQ(w->readLine(), "ready");
    for (auto& w : workers) w->send("go");
    for (const Outcome& o : collect(workers)) {
        EXPECT_FALSE(o.late) << "an instance did not finish within " << kBound.count() << " s";
        EXPECT_EQ(o.exitCode, 0) << (o.lines.empty() ? "" : o.lines.back());
    }
    EXPECT_EQ(counterOf(a, qv::Driver::TopSpeed), 2 * kEach);
    EXPECT_EQ(counterOf(b, qv::Driver::TopSpeed), 2 * kEach);
}

// Four instances start at once on a new installation: each opens three missing files (so
// creates them) and adds its records. Every record must be there, and no instance may stop.
TEST(StorageCreate, FourInstancesStartingOnMissingFilesLoseNothing) {
    constexpr int kRounds = 3, kEach = 25;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        qvtest::Installation inst;
        std::vector<std::vector<std::string>> args;
        for (int who = 1; who <= 4; ++who)
            args.push_back(
                {"create", inst.dir.path().string(), std::to_string(who), std::to_string(kEach)});
        auto workers = start(args);
        for (auto& w : workers) ASSERT_EQ(w->readLine(), "ready");
        for (auto& w : workers) w->send("go");
        for (const Outcome& o : collect(workers)) {
            EXPECT_FALSE(o.late) << "an instance did not finish within " << kBound.count() << " s";
            EXPECT_EQ(o.lines, std::vector<std::string>{"done"});
        }
        qv::OP_CLOSE(qv::kOpen, 32, 13, 28);
        int lost[3] = {};
        for (std::uint32_t who = 1; who <= 4; ++who) {
            for (std::uint32_t i = 1; i <= kEach; ++i) {
                const std::uint32_t id = who * 10000 + i;
                qv::Search.clear();
                qv::Search.field("ID") = id;
                lost[0] += !qv::Search.get(0);
                qv::Mail.clear();
                qv::Mail.field("MAILID") = id;
                lost[1] += !qv::Mail.get(0);
                qv::WordList.clear();
                qv::WordList.field("WORDID") = id;
                lost[2] += !qv::WordList.get(0);
            }
        }
        EXPECT_EQ(lost[0], 0) << "records of Search lost";
        EXPECT_EQ(lost[1], 0) << "records of Mail lost";
        EXPECT_EQ(lost[2], 0) << "records of WordList lost";
        qv::OP_CLOSE(qv::kClose, 32, 13, 28);
    }
}

// Another instance holds a missing file to itself for longer than an open waits, as one that
// is still making it does (an encrypted file's key can take that long on a slow machine). The
// instance that wants the file must wait for it and go on, not stop as though it could not
// be made.
TEST(StorageCreate, AFileAnotherInstanceIsStillMakingIsWaitedFor) {
    qvtest::Installation inst;
    const std::string mail = (inst.dir.path() / "DATA" / "F1" / "IDX013.TPS").string();
    qv::LockFile maker;
    ASSERT_FALSE(maker.open(mail, qv::Access::Exclusive));
    auto workers = start({{"create", inst.dir.path().string(), "1", "1"}});
    ASSERT_EQ(workers[0]->readLine(), "ready");
    workers[0]->send("go");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    maker.close();
    for (const Outcome& o : collect(workers)) {
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.lines, std::vector<std::string>{"done"});
    }
}

// One counter file (its counter at 5) that another instance has open too.
class StorageTwoInstances : public ::testing::TestWithParam<qv::Driver> {
protected:
    void SetUp() override {
        const bool dat = GetParam() == qv::Driver::Clarion;
        path = dir.file(dat ? "SHARED.DAT" : "SHARED.TPS");
        makeCounterFile(path, GetParam(), 5);
        other = std::make_unique<Child>(
            std::vector<std::string>{QV_STORAGE_WORKER, "serve", dat ? "dat" : "tps", path});
        ASSERT_EQ(other->readLine(), "open");
    }
    void TearDown() override {
        other->send("quit");
        EXPECT_EQ(other->wait(), 0);
    }
    // The other instance's answer: its error code, then the counter it read.
    std::string ask(const std::string& command) {
        other->send(command);
        return other->readLine();
    }
    TempDir dir;
    std::string path;
    std::unique_ptr<Child> other;
};

// The record a transaction wrote stays held by it until the transaction ends, and another
// instance reads it as it was until the commit.
TEST_P(StorageTwoInstances, RecordPutInsideATransactionStaysHeldUntilItEnds) {
    qv::DataFile f(qvtest::counterDecl("Counter", GetParam()));
    f.setName(path);
    ASSERT_TRUE(f.open());
    const struct {
        bool commit;
        std::int64_t written;
        std::string after;
    } cases[] = {{true, 6, "0 6"}, {false, 7, "0 6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commit ? "commit" : "rollback");
        ASSERT_TRUE(qv::logout(5, {&f}));
        f.clear();
        f.field("NR") = 0;
        f.hold(1);
        ASSERT_TRUE(f.get(f.key("NrKey")));
        f.field("COUNT") = c.written;
        ASSERT_TRUE(f.put()) << f.errorText();
        EXPECT_EQ(ask("hold 0 1"), "43 ");
        EXPECT_EQ(ask("read 0"), c.commit ? "0 5" : "0 6");
        ASSERT_TRUE(c.commit ? qv::commit() : qv::rollback());
        EXPECT_EQ(ask("hold 0 1"), c.after);
    }
}

// The other instance waits to hold the record that a transaction wrote and keeps: the commit
// goes through (the wait outlasts the commit's own for readers), and the other then reads what
// it committed.
TEST_P(StorageTwoInstances, ACommitGoesThroughWhileAnotherInstanceWaitsToHoldItsRecord) {
    qv::DataFile f(qvtest::counterDecl("Counter", GetParam()));
    f.setName(path);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(qv::logout(5, {&f}));
    f.clear();
    f.field("NR") = 0;
    f.hold(1);
    ASSERT_TRUE(f.get(f.key("NrKey")));
    f.field("COUNT") = 6;
    ASSERT_TRUE(f.put()) << f.errorText();
    other->send("hold 0 20");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it is waiting by now
    EXPECT_TRUE(qv::commit()) << qv::errorText();
    EXPECT_EQ(other->readLine(), "0 6");
    EXPECT_EQ(counterOf(path, GetParam()), 6);
}

// A transaction of many writes keeps every record it wrote from the other instance until it
// ends, and then lets them all go; while the other holds a record of the file, the rest are
// still kept one by one.
TEST_P(StorageTwoInstances, ATransactionOfManyWritesKeepsEveryRecordItWroteUntilItEnds) {
    constexpr int kRecords = 100;
    qv::DataFile f(qvtest::counterDecl("Counter", GetParam()));
    f.setName(path);
    ASSERT_TRUE(f.open());
    for (int nr = 1; nr <= kRecords; ++nr) {
        f.clear();
        f.field("NR") = nr;
        f.field("COUNT") = nr;
        ASSERT_TRUE(f.add()) << f.errorText();
    }
    auto writeAll = [&](int last, std::uint32_t count) {
        ASSERT_TRUE(qv::logout(5, {&f}));
        for (int nr = 1; nr <= last; ++nr) {
            f.clear();
            f.field("NR") = nr;
            f.hold(0);
            ASSERT_TRUE(f.get(f.key("NrKey"))) << nr;
            f.field("COUNT") = count;
            ASSERT_TRUE(f.put()) << nr << ": " << f.errorText();
        }
    };
    writeAll(kRecords, 500);
    for (const char* nr : {"1", "50", "100"})
        EXPECT_EQ(ask(std::string("hold ") + nr + " 0"), "43 ");
    ASSERT_TRUE(qv::commit());
    for (const char* nr : {"1", "50", "100"})
        EXPECT_EQ(ask(std::string("hold ") + nr + " 0"), "0 500");

    ASSERT_EQ(ask("keep 100 0"), "0 500");
    writeAll(kRecords - 1, 600);
    f.clear();
    f.field("NR") = kRecords;
    f.hold(0);
    EXPECT_FALSE(f.get(f.key("NrKey")));
    EXPECT_EQ(f.errorCode(), qv::err::kRecordHeld);
    for (const char* nr : {"1", "50", "99"})
        EXPECT_EQ(ask(std::string("hold ") + nr + " 0"), "43 ");
    ASSERT_TRUE(qv::commit());
    for (const char* nr : {"1", "50", "100"})
        EXPECT_EQ(ask(std::string("hold ") + nr + " 0"),
                  nr == std::string("100") ? "0 500" : "0 600");
}

TEST_P(StorageTwoInstances, CreateNeverReplacesAFileAnotherInstanceHasOpen) {
    qv::DataFile f(qvtest::counterDecl("Counter", GetParam()));
    f.setName(path);
    EXPECT_FALSE(f.create());
    EXPECT_EQ(f.errorCode(), qv::err::kAccessDenied);
    EXPECT_EQ(ask("read 0"), "0 5");
    EXPECT_EQ(counterOf(path, GetParam()), 5);
}

INSTANTIATE_TEST_SUITE_P(Drivers, StorageTwoInstances,
                         ::testing::Values(qv::Driver::TopSpeed, qv::Driver::Clarion),
                         [](const ::testing::TestParamInfo<qv::Driver>& info) {
                             return info.param == qv::Driver::Clarion ? "Clarion" : "TopSpeed";
                         });

// A transaction lets its turn to write go while it waits for a hold, as long as it has not used
// the file (a .TPS file: any file of its folder) yet.
class StorageHoldWaitTwoInstances : public StorageTwoInstances {};

// The other instance holds the record and writes it while a transaction that has done nothing
// else with the file (a hold that ran out does not count) waits to hold it: the write goes
// first, and the transaction reads it.
TEST_P(StorageHoldWaitTwoInstances, AHeldRecordIsWrittenWhileATransactionWaitsToHoldIt) {
    qv::DataFile f(qvtest::counterDecl("Counter", GetParam()));
    f.setName(path);
    ASSERT_TRUE(f.open());
    ASSERT_EQ(ask("keep 0 1"), "0 5");
    ASSERT_TRUE(qv::logout(5, {&f}));
    f.clear();
    f.field("NR") = 0;
    f.hold(1);
    EXPECT_FALSE(f.get(f.key("NrKey")));
    EXPECT_EQ(f.errorCode(), qv::err::kRecordHeld);
    other->send("put 6");
    f.clear();
    f.field("NR") = 0;
    f.hold(20);
    ASSERT_TRUE(f.get(f.key("NrKey"))) << f.errorText();
    EXPECT_EQ(f.field("COUNT").num(), 6);
    EXPECT_EQ(other->readLine(), "0 6");
    f.field("COUNT") = 7;
    EXPECT_TRUE(f.put()) << f.errorText();
    EXPECT_TRUE(qv::commit()) << qv::errorText();
    EXPECT_EQ(ask("read 0"), "0 7");
}

// A transaction that has read the file keeps its turn while it waits: the other's write of the
// record it holds waits for the transaction to end, and the hold for that write in vain.
TEST_P(StorageHoldWaitTwoInstances, ATransactionThatReadTheFileKeepsItsTurnWhileItWaitsForAHold) {
    qv::DataFile f(qvtest::counterDecl("Counter", GetParam()));
    f.setName(path);
    ASSERT_TRUE(f.open());
    ASSERT_EQ(ask("keep 0 1"), "0 5");
    ASSERT_TRUE(qv::logout(5, {&f}));
    f.clear();
    f.field("NR") = 0;
    ASSERT_TRUE(f.get(f.key("NrKey")));
    other->send("put 6");
    f.hold(1);
    EXPECT_FALSE(f.get(f.key("NrKey")));
    EXPECT_EQ(f.errorCode(), qv::err::kRecordHeld);
    ASSERT_TRUE(qv::rollback());
    EXPECT_EQ(other->readLine(), "0 6");
}

INSTANTIATE_TEST_SUITE_P(Drivers, StorageHoldWaitTwoInstances,
                         ::testing::Values(qv::Driver::TopSpeed, qv::Driver::Clarion),
                         [](const ::testing::TestParamInfo<qv::Driver>& info) {
                             return info.param == qv::Driver::Clarion ? "Clarion" : "TopSpeed";
                         });

}  // namespace
