// The purge and count of forum and newsgroup databases: what stays, what goes, the counts, the
// topic links, alias rows and word index afterwards.
#include <gtest/gtest.h>

#include "purgefixture.h"
#include "runtime/datafile.h"

namespace qvtest {
namespace {

using Set = std::set<std::uint32_t>;

const std::vector<Per> kPersons = {{1, "Adams"}, {2, "Baker"}, {3, "Clark"}, {4, "Dunn"}};

// Section 2 is marked for deletion, section 3 kept; threads 10 and 12 are marked 2, thread 21
// kept; message 113 has no body.
void buildForum(PurgeDatabase& d) {
    d.build({{1, 0}, {2, 2}, {3, 1}},
            {{10, 1, 2, "Printers"},
             {11, 1, 0, "Modems"},
             {12, 1, 2, "Scanners"},
             {20, 2, 0, "Laptops"},
             {21, 2, 1, "Monitors"},
             {30, 3, 0, "Cables"}},
            {{101, 10, 0, 1, 2, "printer paper jams"},
             {102, 10, 1, 2, 1, "printer toner"},
             {103, 10, 2, 3, 1, "printer obsolete"},
             {111, 11, 0, 1, 2, "modem baud"},
             {112, 11, 2, 3, 2, "modem obsolete"},
             {113, 11, 2, 1, 2, nullptr},
             {121, 12, 0, 3, 1, "scanner glass"},
             {122, 12, 0, 3, 1, "scanner lid"},
             {201, 20, 0, 3, 2, "laptop battery"},
             {211, 21, 0, 1, 2, "monitor screen"},
             {212, 21, 2, 3, 1, "monitor obsolete"},
             {301, 30, 0, 2, 1, "cable plug"},
             {302, 30, 2, 3, 1, "cable obsolete"}},
            kPersons);
    d.addAlias("CLARK", 3);
    d.addAlias("ZED", 9);
    d.addAlias("ADAMS", 1);
    d.addTopic(500, true, {101, 111});
    d.addTopic(501, false, {111});
    d.addTopic(502, true, {});
    d.index();
}

// Every word-index row names a message that has its body.
void expectIndexOfBodies(PurgeDatabase& d) {
    const Set bodies = d.bodies();
    for (const auto& [word, messages] : d.db.contents().messages)
        for (std::uint32_t m : messages) EXPECT_TRUE(bodies.count(m)) << word << " " << m;
}

TEST(PurgeMess, RemovesWhatTheHoldStatusSaysAndCleansUpAfter) {
    PurgeDatabase d;
    buildForum(d);
    ASSERT_GT(d.run(1), 0);
    EXPECT_TRUE(d.done);
    EXPECT_EQ(d.messages(), (Set{102, 111, 113, 211, 301}));
    EXPECT_EQ(d.counters, (std::array<std::int64_t, 3>{13, 8, 5}));
    EXPECT_EQ(d.threads(), (Set{10, 11, 21, 30}));
    EXPECT_EQ(d.threadCounts(),
              (std::map<std::uint32_t, std::uint32_t>{{10, 1}, {11, 2}, {21, 1}, {30, 1}}));
    EXPECT_EQ(d.sectionCounts(), (std::map<std::uint32_t, std::uint32_t>{{1, 3}, {2, 1}, {3, 1}}));
    EXPECT_EQ(d.personCounts(), (std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>{
                                    {1, {3, 2}}, {2, {2, 3}}}));
    EXPECT_EQ(d.forumCount(), 5u);
    // The alias of a person who is gone only after the recount stays until the next purge.
    EXPECT_EQ(d.aliases(), (Set{1, 3}));
    EXPECT_EQ(d.links(), (std::set<std::pair<std::uint32_t, std::uint32_t>>{{500, 111}}));
    EXPECT_EQ(d.topicCounts(), (std::map<std::uint32_t, std::uint32_t>{{500, 1}, {502, 0}}));
    const IndexContents index = d.db.contents();
    EXPECT_EQ(index.counts.count("OBSOLETE"), 0u);
    EXPECT_EQ(index.messages.at("PRINTER"), (Set{102}));
    EXPECT_EQ(index.messages.at("MODEM"), (Set{111}));
    expectIndexOfBodies(d);
}

TEST(PurgeMess, AFreshRecountAfterAPurgeWritesOnlyTheDatabaseRecord) {
    PurgeDatabase d;
    buildForum(d);
    ASSERT_GT(d.run(1), 0);
    const auto persons = d.personCounts();
    std::map<std::string, int> writes;
    qv::setWriteFault([&](const qv::DataFile& f) {
        ++writes[f.decl().label()];
        return qv::Error{};
    });
    ASSERT_GT(d.run(2), 0);
    qv::setWriteFault({});
    EXPECT_EQ(writes, (std::map<std::string, int>{{"Forums", 1}}));
    EXPECT_EQ(d.personCounts(), persons);
    // A second purge finds nothing and rewrites nothing but the database's record.
    writes.clear();
    qv::setWriteFault([&](const qv::DataFile& f) {
        ++writes[f.decl().label()];
        return qv::Error{};
    });
    ASSERT_GT(d.run(1), 0);
    qv::setWriteFault({});
    // The alias of the person the first purge's recount removed goes now.
    EXPECT_EQ(writes, (std::map<std::string, int>{{"PLINK", 1}, {"Forums", 1}}));
}

TEST(PurgeMess, WordIndexRowsThatAStoppedPurgeLeftGoWithTheNextPurge) {
    PurgeDatabase d;
    buildForum(d);
    d.removeMessage(111);  // a purge stopped after this removal: its index rows stayed
    ASSERT_GT(d.run(1), 0);
    const IndexContents index = d.db.contents();
    EXPECT_EQ(index.counts.count("MODEM"), 0u);
    EXPECT_EQ(index.counts.count("BAUD"), 0u);
    expectIndexOfBodies(d);
}

// Stopped after stage C (step 25) had removed the rows of the purged messages and before stage D
// (step 24) lowered their words' counts: the next purge takes the counts from the rows.
TEST(PurgeMess, WordCountsThatAStoppedPurgeLeftStaleAreMendedByTheNextPurge) {
    PurgeDatabase d;
    buildForum(d);
    ASSERT_TRUE(d.runUntil(24));
    ASSERT_GT(d.run(1), 0);
    const IndexContents index = d.db.contents();
    EXPECT_EQ(index.counts.count("OBSOLETE"), 0u);
    EXPECT_EQ(index.counts.at("PRINTER"), 1);
    EXPECT_EQ(index.counts.at("MODEM"), 1);
    expectIndexOfBodies(d);
}

TEST(PurgeMess, APurgeThatRemovesNothingLeavesTheWordIndexAlone) {
    PurgeDatabase d;
    d.build({{1, 0}}, {{10, 1, 0, "Printers"}}, {{101, 10, 0, 1, 2, "printer paper"}}, kPersons);
    d.index();
    std::map<std::string, int> writes;
    qv::setWriteFault([&](const qv::DataFile& f) {
        ++writes[f.decl().label()];
        return qv::Error{};
    });
    ASSERT_GT(d.run(1), 0);
    qv::setWriteFault({});
    EXPECT_EQ(writes.count("MasIdx"), 0u);
    EXPECT_EQ(writes.count("WordList"), 0u);
}

// Weeks 4: the cut-off day is 28 days ago. A thread is aged by its newest message, whatever
// the numbers: message 412 is numbered after 411 but is older.
TEST(PurgeMess, AgedThreadsGoByTheirNewestMessage) {
    struct Case {
        std::uint32_t thread;
        std::uint8_t hold;
        std::vector<std::pair<std::uint32_t, std::int32_t>> messages;  // number, age in days
        bool aged;
    };
    const std::vector<Case> cases = {
        {40, 0, {{401, 40}, {402, 35}}, true},
        {41, 0, {{411, 5}, {412, 40}}, false},
        {42, 0, {{421, 40}, {422, 10}}, false},
        {43, 1, {{431, 60}}, false},
        {44, 0, {{441, 3}}, false},
    };
    PurgeDatabase d;
    std::vector<Thr> threads;
    std::vector<Msg> messages;
    for (const Case& c : cases) {
        threads.push_back({c.thread, 1, c.hold, "Thread"});
        for (const auto& [number, age] : c.messages)
            messages.push_back({number, c.thread, 0, 1, 2, "text", age});
    }
    d.build({{1, 0}}, threads, messages, kPersons);
    ASSERT_GT(d.run(1, 4), 0);
    const Set left = d.messages();
    for (const Case& c : cases)
        for (const auto& [number, age] : c.messages)
            EXPECT_EQ(left.count(number) == 0, c.aged) << "thread " << c.thread;
    EXPECT_EQ(d.threads(), (Set{41, 42, 43, 44}));
}

TEST(PurgeMess, AScheduledPurgeOfADatabaseMarkedForDeletionTakesEveryUnkeptSection) {
    PurgeDatabase d;
    d.build({{1, 0}, {3, 1}}, {{60, 1, 0, "Open"}, {61, 1, 1, "Kept"}, {70, 3, 0, "Kept sec"}},
            {{601, 60, 0, 1, 2, "one"},
             {602, 60, 1, 1, 2, "two"},
             {611, 61, 0, 1, 2, "three"},
             {701, 70, 0, 1, 2, "four"},
             {702, 70, 2, 1, 2, "five"}},
            kPersons);
    d.markDatabase(2);
    qv::Mem.DoTask = 2;
    ASSERT_GT(d.run(1), 0);
    qv::Mem.DoTask = 0;
    EXPECT_EQ(d.messages(), (Set{602, 611, 701}));
    EXPECT_EQ(d.threads(), (Set{60, 61, 70}));
}

// A reply's receiver becomes the sender of the message it answers, in a newsgroup database.
TEST(PurgeMess, TheCountOfANewsgroupSetsTheReceiversOfReplies) {
    for (const std::uint8_t type : {std::uint8_t{1}, std::uint8_t{3}}) {
        PurgeDatabase d(type);
        d.build({{1, 0}}, {{10, 1, 0, "News"}},
                {{501, 10, 0, 1, 0, "question"},
                 {502, 10, 0, 2, 3, "answer", 100, 501},
                 {503, 10, 0, 1, 3, "lost", 100, 999}},
                kPersons);
        ASSERT_GT(d.run(2), 0);
        std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> to;
        qv::OP_CLOSE(qv::kOpen, 3);
        qv::MsgNmbr.set();
        while (qv::MsgNmbr.next()) to[qv::MSG.MSGNUMBER] = {qv::MSG.TOID, qv::MSG.TOALPHA.str()};
        qv::OP_CLOSE(qv::kClose, 3);
        const std::pair<std::uint32_t, std::string> answered =
            type == 3 ? std::pair<std::uint32_t, std::string>{1, "Adams"}
                      : std::pair<std::uint32_t, std::string>{3, "Clark"};
        EXPECT_EQ(to[502], answered) << int(type);
        EXPECT_EQ(to[503], (std::pair<std::uint32_t, std::string>{3, "Clark"}));
        // The count removes the person without messages.
        EXPECT_EQ(d.persons(), (Set{1, 2, 3}));
    }
}

TEST(JobCore, TheProgressBarScalesAWalkToAShortRange) {
    qv::JobCore core(true);
    core.setUpProgress(100000);
    EXPECT_EQ(core.progressDivisor(), 4);
    EXPECT_EQ(core.progressRange(), 25000);
    core.setUpProgress(0);
    EXPECT_EQ(core.progressRange(), 0);
    core.advance();
    EXPECT_EQ(core.progressValue(), 0);
}

TEST(JobCore, ABatchEndsOnceItsOperationsPassTheBatchSize) {
    qv::JobCore core(true);
    core.batchSize = 275;
    int removals = 0;
    while (!core.count(2)) ++removals;
    EXPECT_EQ(removals + 1, 138);
    EXPECT_EQ(core.batchCount, 0);
    EXPECT_EQ(core.transactionCount, 276);
}

}  // namespace
}  // namespace qvtest
