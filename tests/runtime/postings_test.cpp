// The word index's posting store under the record interface: every order, walk, removal,
// count and error as a file of pairs, against a model of the same records.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "runtime/tps_file.h"
#include "testutil.h"

using qvtest::TempDir;

namespace {

using Pair = std::pair<std::uint32_t, std::uint32_t>;  // message, word

qv::FileDecl pairDecl() {
    return qvtest::wordIndexDecl();
}

class Postings : public ::testing::Test {
protected:
    void SetUp() override {
        f.setName(dir.file("MASIDX.TPS"));
        ASSERT_TRUE(f.create()) << f.errorText();
        ASSERT_TRUE(f.open()) << f.errorText();
    }
    void TearDown() override { qv::usePostingStore(true); }

    Pair current() {
        return {static_cast<std::uint32_t>(f.field("SYSID").num()),
                static_cast<std::uint32_t>(f.field("WORDID").num())};
    }
    void put(Pair p) {
        f.field("SYSID") = p.first;
        f.field("WORDID") = p.second;
    }
    // Every record in the order of `key` (-1: file order), forward or backward.
    std::vector<Pair> walk(int key, bool forward = true) {
        std::vector<Pair> out;
        EXPECT_TRUE(f.set(key));
        while (forward ? f.next() : f.previous()) out.push_back(current());
        EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable) << f.errorText();
        return out;
    }
    // The model's records in the order of each key.
    static std::vector<Pair> byMessage(const std::vector<Pair>& file) {
        std::vector<Pair> v;
        for (const Pair& p : file)
            if (p != Pair{0, 0}) v.push_back(p);
        std::sort(v.begin(), v.end());
        return v;
    }
    static std::vector<Pair> byWord(const std::vector<Pair>& file) {
        std::vector<Pair> v;
        for (const Pair& p : file)
            if (p.second != 0) v.push_back(p);
        std::sort(v.begin(), v.end(), [](const Pair& a, const Pair& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        return v;
    }
    void expectModel(const std::vector<Pair>& file, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(f.records(), static_cast<std::int64_t>(file.size()));
        EXPECT_EQ(walk(-1), file);
        std::vector<Pair> back = walk(-1, false);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, file);
        EXPECT_EQ(walk(0), byMessage(file));
        EXPECT_EQ(walk(1), byWord(file));
        back = walk(1, false);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, byWord(file));
    }

    TempDir dir;
    qv::DataFile f{pairDecl()};
};

TEST(PostingShape, OnlyTheWordIndexShapeGetsThePostingStore) {
    using namespace qv;
    EXPECT_TRUE(IsPostingShape(pairDecl()));
    EXPECT_FALSE(IsPostingShape(qvtest::messageDecl()));
    FileDecl signedPairs("PUR", "PUR", Driver::TopSpeed);
    signedPairs.longInt("SYSID").longInt("WORDID");
    signedPairs.key("a", {asc("SYSID"), asc("WORDID")}, kPrimary | kOpt)
        .key("b", {asc("WORDID")}, kDup | kOpt);
    EXPECT_FALSE(IsPostingShape(signedPairs));
}

// Flushes of appends, single adds, removals from walks of every order and reopens, each
// followed by every walk, against the model.
TEST_F(Postings, EveryOrderAgreesWithTheModelThroughAppendsRemovalsAndReopens) {
    std::mt19937 rng(7);
    std::vector<Pair> file;  // the model, in file order
    std::set<Pair> have;
    auto fresh = [&](std::uint32_t msg) {
        for (;;) {
            const Pair p{msg, 1 + rng() % 60};
            if (have.insert(p).second) return p;
        }
    };
    std::uint32_t nextMsg = 1;
    for (int round = 0; round < 14; ++round) {
        // A flush: messages in a random order (old ones imported late), FULLBUILD=OFF appends.
        f.send("FULLBUILD=OFF");
        f.stream();
        std::vector<std::uint32_t> msgs;
        for (int k = 0; k < 6; ++k) msgs.push_back(nextMsg++);
        if (round % 3 == 2) msgs.push_back(1 + rng() % 3);  // more words for an old message
        std::shuffle(msgs.begin(), msgs.end(), rng);
        for (std::uint32_t m : msgs)
            for (int w = 0, n = 1 + rng() % 12; w < n; ++w) {
                const Pair p = fresh(m);
                put(p);
                ASSERT_TRUE(f.append()) << f.errorText();
                file.push_back(p);
            }
        EXPECT_EQ(f.records(), static_cast<std::int64_t>(file.size()));
        ASSERT_TRUE(f.build()) << f.errorText();
        ASSERT_TRUE(f.flush()) << f.errorText();
        expectModel(file, "after a flush");

        // Removals while walking each order: every third record of a walk.
        const int key = static_cast<int>(round % 3) - 1;
        ASSERT_TRUE(f.set(key));
        for (int k = 0; f.next(); ++k)
            if (k % 3 == 1) {
                const Pair p = current();
                ASSERT_TRUE(f.remove()) << f.errorText();
                file.erase(std::find(file.begin(), file.end(), p));
                have.erase(p);
            }
        expectModel(file, "after removals in a walk");
        if (round % 4 == 3) {
            ASSERT_TRUE(f.close());
            ASSERT_TRUE(f.open()) << f.errorText();
            expectModel(file, "after a reopen");
        }
    }
    // More than the segments a word keeps: the lists were merged, and still agree.
    expectModel(file, "at the end");
}

TEST_F(Postings, GetsLookupsAndPositionsFindTheRecordsTheirKeysName) {
    for (const Pair& p : {Pair{5, 9}, Pair{3, 9}, Pair{5, 2}, Pair{8, 9}}) {
        put(p);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
    put({3, 9});
    EXPECT_TRUE(f.get(0));
    put({3, 2});
    EXPECT_FALSE(f.get(0));
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotFound);
    put({0, 9});
    ASSERT_TRUE(f.get(1));
    EXPECT_EQ(current(), (Pair{3, 9}));  // the first of the word's messages
    // Probes of one word hit by hit, as an AND makes them, see a removal between them.
    put({8, 9});
    EXPECT_TRUE(f.get(0));
    ASSERT_TRUE(f.remove());
    put({8, 9});
    EXPECT_FALSE(f.get(0));
    ASSERT_TRUE(f.add());
    EXPECT_TRUE(f.get(0));
    put({5, 9});
    EXPECT_FALSE(f.add());  // the unique key
    EXPECT_EQ(f.errorCode(), qv::err::kDuplicateKey);

    // From a value: next takes the first at or after it, previous the last at or before it.
    put({4, 9});
    ASSERT_TRUE(f.setFrom(0));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(current(), (Pair{5, 2}));
    put({0, 8});
    ASSERT_TRUE(f.setFrom(1));
    ASSERT_TRUE(f.previous());
    EXPECT_EQ(current(), (Pair{5, 2}));

    // A position taken in a walk by word resumes there, past records written since.
    ASSERT_TRUE(f.set(1));
    ASSERT_TRUE(f.next());
    ASSERT_TRUE(f.next());
    EXPECT_EQ(current(), (Pair{3, 9}));
    const std::string at = f.position(1);
    put({4, 9});
    ASSERT_TRUE(f.add());
    ASSERT_TRUE(f.reset(1, at));
    std::vector<Pair> rest;
    while (f.next()) rest.push_back(current());
    EXPECT_EQ(rest, (std::vector<Pair>{{3, 9}, {4, 9}, {5, 9}, {8, 9}}));
    ASSERT_TRUE(f.getPosition(at));
    EXPECT_EQ(current(), (Pair{3, 9}));
}

// A flush whose appends break the unique key fails its build and leaves the file as it was;
// the appends are found from the file's end, as the indexer's rollback removes them.
// A walk by word starts from the word's messages as read before only while the file is as it
// was: another instance's add, and this one's removal, show in the next walk.
TEST_F(Postings, WalksByWordSeeEveryChangeSinceTheWordWasRead) {
    for (const Pair& p : {Pair{1, 7}, Pair{2, 7}, Pair{2, 8}}) {
        put(p);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
    ASSERT_TRUE(f.flush()) << f.errorText();
    EXPECT_EQ(walk(1), (std::vector<Pair>{{1, 7}, {2, 7}, {2, 8}}));
    {
        qv::DataFile other{pairDecl()};
        other.setName(f.name());
        ASSERT_TRUE(other.open()) << other.errorText();
        other.field("SYSID") = 3;
        other.field("WORDID") = 7;
        ASSERT_TRUE(other.add()) << other.errorText();
        ASSERT_TRUE(other.close()) << other.errorText();
    }
    EXPECT_EQ(walk(1), (std::vector<Pair>{{1, 7}, {2, 7}, {3, 7}, {2, 8}}));
    put({1, 7});
    ASSERT_TRUE(f.get(0)) << f.errorText();
    ASSERT_TRUE(f.remove()) << f.errorText();
    EXPECT_EQ(walk(1), (std::vector<Pair>{{2, 7}, {3, 7}, {2, 8}}));
}

// The walk reads its word's messages where the last probe keeps them; a probe of another word
// in between (an AND checks the other word hit by hit) must not change what the walk reads.
TEST_F(Postings, AWalkByWordGoesOnWhileGetsProbeAnotherWord) {
    for (const Pair& p : {Pair{1, 7}, Pair{2, 7}, Pair{3, 7}, Pair{1, 8}, Pair{4, 8}}) {
        put(p);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
    ASSERT_TRUE(f.flush()) << f.errorText();
    std::vector<Pair> seen;
    ASSERT_TRUE(f.set(1)) << f.errorText();
    while (f.next()) {
        seen.push_back(current());
        for (const Pair& probe : {Pair{4, 8}, Pair{2, 8}}) {
            put(probe);
            EXPECT_EQ(f.get(0), (probe == Pair{4, 8}));
        }
    }
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable) << f.errorText();
    EXPECT_EQ(seen, (std::vector<Pair>{{1, 7}, {2, 7}, {3, 7}, {1, 8}, {4, 8}}));
}

TEST_F(Postings, AFlushThatBreaksTheUniqueKeyFailsAndIsRolledBackFromTheEnd) {
    put({1, 1});
    ASSERT_TRUE(f.add());
    put({1, 2});
    ASSERT_TRUE(f.add());
    f.send("FULLBUILD=OFF");
    f.stream();
    for (const Pair& p : {Pair{2, 1}, Pair{1, 2}, Pair{2, 3}}) {
        put(p);
        ASSERT_TRUE(f.append());
    }
    EXPECT_FALSE(f.build());
    EXPECT_EQ(f.errorCode(), qv::err::kDuplicateKey);
    EXPECT_EQ(walk(-1), (std::vector<Pair>{{1, 1}, {1, 2}, {2, 1}, {1, 2}, {2, 3}}));
    ASSERT_TRUE(f.set(-1));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(f.previous() && f.remove()) << f.errorText();
    ASSERT_TRUE(f.build()) << f.errorText();
    expectModel({{1, 1}, {1, 2}}, "after the rollback");
}

// What was appended and never built is not in the file: a crash there loses the flush whole.
TEST_F(Postings, AppendsWaitForTheBuildThatClosesTheirSegment) {
    put({1, 1});
    ASSERT_TRUE(f.add());
    f.send("FULLBUILD=OFF");
    f.stream();
    put({2, 7});
    ASSERT_TRUE(f.append());
    ASSERT_TRUE(f.flush());
    qv::DataFile other{pairDecl()};
    other.setName(f.name());
    ASSERT_TRUE(other.open(qv::Access::ReadOnlyShared)) << other.errorText();
    EXPECT_EQ(other.records(), 1);
    ASSERT_TRUE(f.build());
    ASSERT_TRUE(f.flush());
    EXPECT_EQ(other.records(), 2);
    other.close();
}

// A word or a message removed in one call: every record of it goes, the counts follow, and
// the same word or message added again afterwards is there.
TEST_F(Postings, AWordOrAMessageRemovedWholeGoesInOneCallAndMayComeBack) {
    std::vector<Pair> file;
    for (std::uint32_t m = 1; m <= 6; ++m)
        for (std::uint32_t w = 1; w <= 5; ++w)
            if ((m + w) % 3 != 0) {
                put({m, w});
                ASSERT_TRUE(f.add());
                file.push_back({m, w});
            }
    std::int64_t removed = 0;
    put({0, 2});
    ASSERT_TRUE(f.removeAll(1, 1, &removed)) << f.errorText();
    EXPECT_EQ(removed, std::count_if(file.begin(), file.end(), [](Pair p) { return p.second == 2; }));
    std::erase_if(file, [](Pair p) { return p.second == 2; });
    put({4, 0});
    ASSERT_TRUE(f.removeAll(0, 1, &removed)) << f.errorText();
    EXPECT_EQ(removed, std::count_if(file.begin(), file.end(), [](Pair p) { return p.first == 4; }));
    std::erase_if(file, [](Pair p) { return p.first == 4; });
    expectModel(file, "after the removals");
    for (const Pair& p : {Pair{4, 2}, Pair{1, 2}, Pair{4, 1}}) {
        put(p);
        ASSERT_TRUE(f.add()) << f.errorText();
        file.push_back(p);
    }
    expectModel(file, "added again");
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open());
    expectModel(file, "reopened");
    put({9, 9});
    ASSERT_TRUE(f.removeAll(1, 1, &removed));
    EXPECT_EQ(removed, 0);
}

// An index written in the record store's layout opens with 46; its build turns it into the
// posting store with every record, in the same file order.
TEST_F(Postings, AnIndexInTheOlderLayoutIsRebuiltIntoTheNewOne) {
    f.close();
    qv::usePostingStore(false);
    std::vector<Pair> file;
    {
        qv::DataFile old{pairDecl()};
        old.setName(f.name());
        ASSERT_TRUE(old.create());
        ASSERT_TRUE(old.open());
        for (std::uint32_t m = 9; m >= 1; --m)
            for (std::uint32_t w = 1; w <= m; w += 2) {
                old.field("SYSID") = m;
                old.field("WORDID") = w;
                ASSERT_TRUE(old.add());
                file.push_back({m, w});
            }
        ASSERT_TRUE(old.close());
    }
    qv::usePostingStore(true);
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid);
    ASSERT_TRUE(f.build()) << f.errorText();
    expectModel(file, "after the rebuild");
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open()) << f.errorText();
    expectModel(file, "reopened");
}

// Damaged lists are an error of their own, never a crash or a wrong answer: pages cut short,
// bytes overwritten, a directory out of order, a missing page, an impossible build count.
TEST_F(Postings, DamagedListsGiveAnErrorNotACrash) {
    const char* damages[] = {
        "UPDATE post SET data=substr(data, 1, length(data) / 2)",
        "UPDATE post SET data=x'ffffffffffffffffffff' || substr(data, 11)",
        "UPDATE post SET data=randomblob(length(data))",
        "UPDATE pos SET data=randomblob(length(data))",
        "UPDATE segs SET firsts=x'0500'",
        "DELETE FROM post WHERE id=(SELECT max(id) FROM post)",
        "UPDATE meta SET value='999999999999999999' WHERE name='seg'",
    };
    int found = 0;
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        f.close();
        ASSERT_TRUE(f.create()) << f.errorText();
        ASSERT_TRUE(f.open()) << f.errorText();
        f.send("FULLBUILD=OFF");
        // Ten builds of forty messages: more segments than are kept, so some were merged.
        for (std::uint32_t b = 0; b < 10; ++b) {
            for (std::uint32_t m = b * 40 + 1; m <= b * 40 + 40; ++m)
                for (std::uint32_t w = 1; w <= 120; w += 1 + m % 7) {
                    put({m, w});
                    const std::uint32_t at = m % 50;
                    f.setPositions(&at, 1);
                    ASSERT_TRUE(f.append()) << f.errorText();
                }
            ASSERT_TRUE(f.build()) << f.errorText();
        }
        ASSERT_TRUE(f.close());
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(f.name().c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        // Every read either answers or says the index is damaged.
        const bool opened = f.open();
        if (!opened) {
            EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid) << f.errorText();
            ++found;
            continue;
        }
        bool damaged = false;
        for (std::uint32_t w = 1; w <= 120 && !damaged; ++w) {
            put({0, w});
            qv::KeyList list;
            if (!f.list(1, &list, true)) {
                EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid) << f.errorText();
                damaged = true;
            }
            ASSERT_EQ(list.start.empty() ? 1 : list.start.size(), list.values.size() + 1);
        }
        for (const int key : {1, 0}) {
            ASSERT_TRUE(f.set(key));
            std::size_t n = 0;
            while (n < 1000000 && f.next()) ++n;
            EXPECT_LT(n, 1000000u) << "key " << key;
            if (f.errorCode() != qv::err::kRecordNotAvailable) {
                EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid) << f.errorText();
            }
        }
        // A build makes the lists anew from the records.
        if (damaged) {
            ++found;
            EXPECT_TRUE(f.build()) << f.errorText();
        }
    }
    EXPECT_GE(found, 4);  // the damage was seen, not read as lists
}

// An index of the store's first layout (a row per word and build) opens with 46; its build
// makes the lists one segment, with what was removed from them carried out.
TEST_F(Postings, AnIndexInTheFirstListLayoutIsRebuiltIntoTheNewOne) {
    const std::vector<Pair> file = {{1, 1}, {1, 2}, {2, 2}, {3, 1}, {3, 2}};
    f.send("FULLBUILD=OFF");
    for (const Pair& p : file) {
        put(p);
        ASSERT_TRUE(f.append());
    }
    ASSERT_TRUE(f.build());
    ASSERT_TRUE(f.close());
    // Word 1 in one build, with positions {2, 5} and {7}; word 2 in two, the first still
    // holding message 4, removed at build 1; the second with position 4 for message 3.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(f.name().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP TABLE segs; DROP TABLE post; DROP TABLE pos; "
                           "CREATE TABLE post(word INTEGER NOT NULL, seg INTEGER NOT NULL, n "
                           "INTEGER NOT NULL, ids BLOB NOT NULL, PRIMARY KEY(word, seg)) WITHOUT ROWID; "
                           "CREATE TABLE pos(word INTEGER NOT NULL, seg INTEGER NOT NULL, at BLOB NOT "
                           "NULL, PRIMARY KEY(word, seg)) WITHOUT ROWID; "
                           "INSERT INTO post VALUES(1, 1, 2, x'0102'), (2, 1, 3, x'010102'), "
                           "(2, 2, 1, x'03'); "
                           "INSERT INTO pos VALUES(1, 1, x'0202030107'), (2, 2, x'0104'); "
                           "INSERT INTO dead VALUES(2, 4, 1); "
                           "UPDATE meta SET value='postings 1' WHERE name='store'; "
                           "UPDATE meta SET value='2' WHERE name='seg';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid);
    ASSERT_TRUE(f.build()) << f.errorText();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "after the rebuild" : "reopened");
        expectModel(file, "");
        using Entry = std::pair<std::uint32_t, std::vector<std::uint32_t>>;
        for (const auto& [word, expected] :
             {std::pair<std::uint32_t, std::vector<Entry>>{1, {{1, {2, 5}}, {3, {7}}}},
              {2, {{1, {}}, {2, {}}, {3, {4}}}}}) {
            put({0, word});
            qv::KeyList list;
            ASSERT_TRUE(f.list(1, &list, true)) << f.errorText();
            std::vector<Entry> got;
            for (std::size_t i = 0; i < list.values.size(); ++i)
                got.emplace_back(list.values[i],
                                 std::vector<std::uint32_t>(list.at.begin() + list.start[i],
                                                            list.at.begin() + list.start[i + 1]));
            EXPECT_EQ(got, expected) << "word " << word;
        }
        ASSERT_TRUE(f.close());
        ASSERT_TRUE(f.open()) << f.errorText();
    }
}

}  // namespace

// Word positions go with their records through builds, merges of a word's segments, removals
// of one record, of a word and of a message, additions again and reopens; a record appended
// without any has none.
TEST_F(Postings, PositionsFollowTheirRecords) {
    std::map<Pair, std::vector<std::uint32_t>> model;
    f.send("FULLBUILD=OFF");
    auto append = [&](Pair p, std::vector<std::uint32_t> at) {
        put(p);
        f.setPositions(at.data(), at.size());
        ASSERT_TRUE(f.append()) << f.errorText();
        std::sort(at.begin(), at.end());
        model[p] = at;
    };
    auto expectLists = [&](const char* when) {
        SCOPED_TRACE(when);
        using Entry = std::pair<std::uint32_t, std::vector<std::uint32_t>>;
        for (std::uint32_t w = 1; w <= 7; ++w) {
            std::vector<Entry> expected, got;
            for (const auto& [p, at] : model)
                if (p.second == w) expected.emplace_back(p.first, at);
            put({0, w});
            qv::KeyList list;
            ASSERT_TRUE(f.list(1, &list, true)) << f.errorText();
            ASSERT_EQ(list.start.size(), list.values.size() + 1);
            for (std::size_t i = 0; i < list.values.size(); ++i)
                got.emplace_back(list.values[i],
                                 std::vector<std::uint32_t>(list.at.begin() + list.start[i],
                                                            list.at.begin() + list.start[i + 1]));
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(got, expected) << "word " << w;
        }
    };
    // Twelve builds: more segments than a word keeps, so its lists are merged on the way. The
    // fourth build's appends carry no positions, and neither does every fifth record.
    std::mt19937 rng(3);
    for (std::uint32_t b = 0; b < 12; ++b) {
        for (std::uint32_t m = b * 10 + 1; m <= b * 10 + 5; ++m)
            for (std::uint32_t w = 1; w <= 6; ++w) {
                if ((m + w) % 3 == 0) continue;
                std::vector<std::uint32_t> at;
                if (b != 3 && (m * w) % 5 != 0)
                    for (std::uint32_t k = 0; k < 1 + rng() % 3; ++k) at.push_back(rng() % 60);
                std::sort(at.begin(), at.end());
                at.erase(std::unique(at.begin(), at.end()), at.end());
                append({m, w}, at);
            }
        ASSERT_TRUE(f.build()) << f.errorText();
    }
    expectLists("after the builds");
    // One record, a word and a message removed.
    put({22, 1});
    ASSERT_TRUE(f.get(0));
    ASSERT_TRUE(f.remove());
    model.erase({22, 1});
    std::int64_t removed = 0;
    put({0, 4});
    ASSERT_TRUE(f.removeAll(1, 1, &removed));
    std::erase_if(model, [](const auto& e) { return e.first.second == 4; });
    put({53, 0});
    ASSERT_TRUE(f.removeAll(0, 1, &removed));
    std::erase_if(model, [](const auto& e) { return e.first.first == 53; });
    expectLists("after the removals");
    // Added again with other positions: those are the ones found.
    append({22, 1}, {7});
    append({53, 1}, {1, 2});
    append({200, 4}, {9});
    append({201, 7}, {4});
    ASSERT_TRUE(f.build());
    expectLists("added again");
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open());
    expectLists("reopened");
    ASSERT_TRUE(f.empty());
    model.clear();
    expectLists("emptied");
}
