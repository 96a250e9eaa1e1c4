// The TOPSPEED driver within one process: order, walks, errors, repair, encryption.
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "testutil.h"

using qvtest::TempDir;

namespace {

// One record for addAll to store: date goes to DATE, status to DUMMY. The texts are bare pointers,
// so they must outlive the add; the tests pass string literals. An empty topic keeps the record
// out of TopicKey.
struct Msg {
    std::uint32_t id;
    const char* from;
    std::int32_t date;
    int status;
    const char* topic;
};

// Adds the records in the order given, which is also the order a walk without a key returns.
// clear() comes first so that nothing of the record before remains in the buffer. A failed ASSERT
// leaves only this helper, not the test that called it.
void addAll(qv::DataFile& f, const std::vector<Msg>& msgs) {
    for (const Msg& m : msgs) {
        f.clear();
        f.field("MSGNUMBER") = m.id;
        f.field("FROMALPHA") = m.from;
        f.field("DATE") = m.date;
        f.field("DUMMY") = m.status;
        f.field("TOPIC") = m.topic;
        f.memo() = std::string("body of ") + std::to_string(m.id);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
}

// Collects the ids of a whole walk along a key; key -1 walks in the file's own order. next()
// returns false at the end and on an error alike, so the code is checked to tell a complete walk
// from one that broke off.
std::vector<std::uint32_t> walk(qv::DataFile& f, int key, bool forward = true) {
    std::vector<std::uint32_t> ids;
    f.set(key);
    while (forward ? f.next() : f.previous())
        ids.push_back(static_cast<std::uint32_t>(f.field("MSGNUMBER").num()));
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable);
    return ids;
}

// Gives each test a newly created, open file in a folder of its own. A failed ASSERT in SetUp
// keeps the test body from running.
class TpsFile : public ::testing::Test {
protected:
    void SetUp() override {
        f.setName(dir.file("IDX003.TPS"));
        ASSERT_TRUE(f.create()) << f.errorText();
        ASSERT_TRUE(f.open()) << f.errorText();
    }
    // Declared before f on purpose: members are destroyed in reverse order, so the file object
    // goes before the folder that holds its file.
    TempDir dir;
    qv::DataFile f{qvtest::messageDecl()};
};

TEST_F(TpsFile, SmokeAddGetWalk) {
    addAll(f, {{5, "smith", 100, 0, "a"}, {7, "Jones", 90, 0, "b"}, {6, "adams", 100, 0, ""}});
    EXPECT_EQ(f.records(), 3);
    // The three walks pin down the orders that later tests rely on. IdKey runs downwards: 7, 6, 5.
    // FromKey ignores case: adams, Jones, smith, where a comparison by bytes would put Jones
    // first. TopicKey leaves out record 6, whose topic is empty.
    EXPECT_EQ(walk(f, f.key("IdKey")), (std::vector<std::uint32_t>{7, 6, 5}));
    EXPECT_EQ(walk(f, f.key("FromKey")), (std::vector<std::uint32_t>{6, 7, 5}));
    EXPECT_EQ(walk(f, f.key("TopicKey")), (std::vector<std::uint32_t>{5, 7}));
    f.clear();
    f.field("MSGNUMBER") = 6;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    EXPECT_EQ(f.field("FROMALPHA").str(), "adams");
    EXPECT_EQ(f.memo(), "body of 6");
}

// Builds n records with the ids 1 to n, each once as long as n is not a multiple of 37. For n =
// 100 they come as 1, 38, 75, 12 and so on. With n = 37 every id would be 1 and the adds would
// fail as duplicates.
std::vector<Msg> manyMessages(int n) {
    // More than one read-ahead batch, in a shuffled insertion order.
    std::vector<Msg> v;
    static const char* names[] = {"adams", "Baker", "clark", "Davis", "evans"};
    for (int i = 0; i < n; ++i) {
        const std::uint32_t id = static_cast<std::uint32_t>((i * 37) % n + 1);
        // Each name is shared by every fifth id, so FromKey has long runs of equal names. Dates
        // fall by one at each multiple of 3: ids 18, 19 and 20 get 994, and 21 gets 993.
        v.push_back({id, names[id % 5], static_cast<std::int32_t>(1000 - id / 3), 0, ""});
    }
    return v;
}

// Removes records in the middle of a walk and compares the ids seen with a walk made beforehand. A
// driver that lost its place on a delete would skip a neighbour or return one twice.
TEST_F(TpsFile, WalkThatDeletesWhatItReadsSeesEveryRecordOnce) {
    addAll(f, manyMessages(100));
    const int k = f.key("FromKey");
    const std::vector<std::uint32_t> expected = walk(f, k);
    ASSERT_EQ(expected.size(), 100u);
    std::vector<std::uint32_t> seen;
    f.set(k);
    int n = 0;
    while (f.next()) {
        seen.push_back(static_cast<std::uint32_t>(f.field("MSGNUMBER").num()));
        // Keeps the visits n = 1, 4, ..., 97 and removes the others, so 33 of the 100 records
        // remain. Two deletes in a row and a delete after a kept record both occur.
        if (n++ % 3 != 1) {
            ASSERT_TRUE(f.remove()) << f.errorText();
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(f.records(), 33);
    // After a delete, next gives the record that followed the deleted one.
    f.set(k);
    ASSERT_TRUE(f.next());
    const auto first = f.field("MSGNUMBER").num();
    ASSERT_TRUE(f.next());
    const auto second = f.field("MSGNUMBER").num();
    f.set(k);
    ASSERT_TRUE(f.next());
    ASSERT_TRUE(f.remove());
    ASSERT_TRUE(f.next());
    // The record now expected is the one that came second in the undisturbed walk just before.
    // That walk changes nothing, so both start from the same order.
    EXPECT_EQ(f.field("MSGNUMBER").num(), second);
    EXPECT_NE(first, second);
}

// Changes the walked key itself, so that records leave the place the walk stands on. A record
// moved behind the walk must not come again; one moved ahead must come again at its new place.
TEST_F(TpsFile, WalkThatMovesRecordsInTheKeyNeitherSkipsNorRepeatsTheRest) {
    addAll(f, manyMessages(100));
    const int k = f.key("FromKey");
    const std::vector<std::uint32_t> expected = walk(f, k);
    // Moving each record ahead of the walk's start ("aaa" sorts first) or behind its end.
    std::vector<std::uint32_t> seen;
    f.set(k);
    int n = 0;
    while (f.next()) {
        seen.push_back(static_cast<std::uint32_t>(f.field("MSGNUMBER").num()));
        if (n++ % 2 == 0) {
            f.field("FROMALPHA") = "aaa";
            ASSERT_TRUE(f.put()) << f.errorText();
        }
    }
    EXPECT_EQ(seen, expected);
    // Moving behind the end: the moved record comes once more, at its new place, and only then.
    f.set(k);
    seen.clear();
    ASSERT_TRUE(f.next());
    seen.push_back(static_cast<std::uint32_t>(f.field("MSGNUMBER").num()));
    // "zzz" sorts after every name in the file, the "aaa" ones of the first half included. The
    // walk therefore makes 101 visits: the 100 records, then the moved one again, which is why the
    // first and last ids are equal.
    f.field("FROMALPHA") = "zzz";
    ASSERT_TRUE(f.put());
    while (f.next()) seen.push_back(static_cast<std::uint32_t>(f.field("MSGNUMBER").num()));
    EXPECT_EQ(seen.size(), 101u);
    EXPECT_EQ(seen.front(), seen.back());
}

TEST_F(TpsFile, PositionSurvivesOtherWritesAndResetResumesThere) {
    addAll(f, manyMessages(50));
    const int k = f.key("DateKey");
    f.clear();
    f.field("MSGNUMBER") = 20;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    // Two kinds of position are kept: one within DateKey, used by reset() to resume a walk, and
    // one of the record in the file, used by getPosition() to read it back.
    const std::string pos = f.position(k);
    const std::string filePos = f.position();
    // Other records come and go.
    addAll(f, {{500, "new", 1, 0, ""}, {501, "new", 2000, 0, ""}});
    f.clear();
    f.field("MSGNUMBER") = 19;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    ASSERT_TRUE(f.remove());
    f.clear();
    ASSERT_TRUE(f.getPosition(filePos));
    EXPECT_EQ(f.field("MSGNUMBER").num(), 20);
    // reset() stands at the record, not past it: the first next() returns 20 itself, and so does
    // the first previous() after the second reset. Code that resumes a walk has to allow for
    // reading that record again.
    ASSERT_TRUE(f.reset(k, pos));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field("MSGNUMBER").num(), 20);
    // DateKey runs from late dates to early ones. 20 is the last id dated 994, so the walk goes on
    // to 993, where 21 is the lowest id.
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.field("MSGNUMBER").num(), 21);  // same date as 20; DateKey then ids up
    ASSERT_TRUE(f.reset(k, pos));
    ASSERT_TRUE(f.previous());
    EXPECT_EQ(f.field("MSGNUMBER").num(), 20);
    // A position of a deleted record: 35 on get.
    f.clear();
    f.field("MSGNUMBER") = 20;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    ASSERT_TRUE(f.remove());
    EXPECT_FALSE(f.getPosition(filePos));
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotFound);
}

TEST_F(TpsFile, DuplicateKeyIsRefusedAndLeavesTheRecordAsItWas) {
    addAll(f, {{1, "a", 1, 0, ""}, {2, "b", 2, 0, ""}});
    f.clear();
    f.field("MSGNUMBER") = 1;
    EXPECT_FALSE(f.add());
    EXPECT_EQ(f.errorCode(), qv::err::kDuplicateKey);
    // The failure is reported both by the file and by the library-wide errorCode().
    EXPECT_EQ(qv::errorCode(), qv::err::kDuplicateKey);
    f.clear();
    f.field("MSGNUMBER") = 2;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    // The put carries a colliding id together with a new name. It has to fail as a whole: reading
    // record 2 again must still give "b", with no part of the change stored.
    f.field("MSGNUMBER") = 1;
    f.field("FROMALPHA") = "changed";
    EXPECT_FALSE(f.put());
    EXPECT_EQ(f.errorCode(), qv::err::kDuplicateKey);
    f.clear();
    f.field("MSGNUMBER") = 2;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    EXPECT_EQ(f.field("FROMALPHA").str(), "b");
    EXPECT_EQ(f.records(), 2);
}

// Inside a transaction a put sets only the keys whose images change: whatever a put changes or
// leaves, every key's order afterwards is that of the records, also after the file is opened
// again.
TEST_F(TpsFile, PutsInsideATransactionKeepEveryKeyInStepWithItsRecords) {
    addAll(f,
           {{1, "b", 10, 0, "t"}, {2, "a", 20, 0, "u"}, {3, "c", 30, 1, ""}, {4, "d", 40, 0, "v"}});
    // Applied in order, the changes leave the names z, a, c, d for ids 1 to 4, the dates 10, 5,
    // 30, 40, the statuses 0, 1, 1, 0 and the topics t, u, s and empty. The walks below follow
    // from these: DateKey, latest first, gives 4, 3, 1, 2.
    const struct {
        std::uint32_t id;
        std::function<void(qv::DataFile&)> change;
    } changes[] = {
        {1, [](qv::DataFile& d) { d.field("FROMALPHA") = "z"; }},
        {2, [](qv::DataFile& d) { d.field("DATE") = 5, d.field("DUMMY") = 1; }},
        {3, [](qv::DataFile& d) { d.field("TOPIC") = "s"; }},  // into the optional key
        {4, [](qv::DataFile& d) { d.field("TOPIC") = ""; }},   // out of it
        {2, [](qv::DataFile& d) { d.memo() = "no key changes"; }},
    };
    ASSERT_TRUE(qv::logout(5, {&f}));
    for (const auto& c : changes) {
        // Each record is read again before its change, so a put writes the current contents plus
        // one edit. Record 2 is changed twice, and its second put must not undo the key changes of
        // the first.
        f.clear();
        f.field("MSGNUMBER") = c.id;
        ASSERT_TRUE(f.get(f.key("IdKey"))) << c.id;
        c.change(f);
        ASSERT_TRUE(f.put()) << c.id << ": " << f.errorText();
    }
    ASSERT_TRUE(qv::commit());
    // The first pass checks the open file and ends by closing and opening it; the second repeats
    // the checks on what was read back from disk.
    for (int reopen = 0; reopen < 2; ++reopen) {
        SCOPED_TRACE(reopen ? "opened again" : "after the commit");
        EXPECT_EQ(walk(f, f.key("IdKey")), (std::vector<std::uint32_t>{4, 3, 2, 1}));
        EXPECT_EQ(walk(f, f.key("FromKey")), (std::vector<std::uint32_t>{2, 3, 4, 1}));
        EXPECT_EQ(walk(f, f.key("DateKey")), (std::vector<std::uint32_t>{4, 3, 1, 2}));
        EXPECT_EQ(walk(f, f.key("StatusKey")), (std::vector<std::uint32_t>{1, 4, 2, 3}));
        EXPECT_EQ(walk(f, f.key("TopicKey")), (std::vector<std::uint32_t>{3, 1, 2}));
        f.clear();
        f.field("MSGNUMBER") = 2;
        ASSERT_TRUE(f.get(f.key("IdKey")));
        EXPECT_EQ(f.memo(), "no key changes");
        f.close();
        ASSERT_TRUE(f.open()) << f.errorText();
    }
}

// A walk that writes each record it reads, looks another record up by another key, and goes
// back to where it stood, as the jobs do: whatever the write does to the record, the walk sees
// what a fresh read from its position would, next to a model of the key's order.
TEST_F(TpsFile, WalkThatWritesAndComesBackToItsPlaceSeesWhatAFreshReadWould) {
    // The number of records also sets the partner of a look-up: visiting n looks up n % 300 + 1,
    // so 1 looks up 2, and 300 wraps round to 1.
    constexpr int kRecords = 300;
    // Pads to three digits so that names sort as their numbers do. The tail puts a name directly
    // after its base: "k004x" falls between "k004" and "k005".
    const auto name = [](int n, const char* tail = "") {
        char text[16];
        std::snprintf(text, sizeof text, "k%03d%s", n, tail);
        return std::string(text);
    };
    // One way of changing the record just read. The same function drives the model and the real
    // file, so it may depend only on its arguments. A new name is built in the caller's string,
    // which keeps the returned pointer valid after the call.
    const struct {
        const char* what;
        // The record's new name (kept when empty, removed when null), from its number and name.
        std::function<const char*(int, const std::string&, std::string&)> change;
        bool writeLookedUp = false;  // the record looked up is written too (its date to -1)
    } cases[] = {
        {"a field no walked key holds", [](int, const std::string&, std::string&) { return ""; }},
        {"a field no walked key holds, and of the record looked up",
         [](int, const std::string&, std::string&) { return ""; }, true},
        {"every third removed",
         [](int n, const std::string&, std::string&) { return n % 3 == 0 ? nullptr : ""; }},
        {"moved behind the walk",
         [](int, const std::string& old, std::string& out) {
             // "ak001" sorts before every "k" name, so the record lands behind the walk and is
             // visited once.
             out = "a" + old;
             return out.c_str();
         }},
        {"moved among the rows just ahead, once",
         [&](int n, const std::string& old, std::string& out) {
             // A name longer than four characters has been moved already and stays, or the walk
             // would push it ahead for ever. Record 2 becomes "k004x" and comes again right after
             // record 4, among rows that may have been read ahead.
             if (old.size() > 4 || n % 2 != 0) return "";
             out = name(n + 2, "x");
             return out.c_str();
         }},
        {"moved beyond the end, once",
         [](int, const std::string& old, std::string& out) {
             // The leading z marks a record as moved, so the second visit keeps it and the walk
             // ends. Each record is visited twice, 600 visits in all.
             if (old[0] == 'z') return "";
             out = "z" + old;
             return out.c_str();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty file, because the one before has renamed, dated or
        // removed its records.
        ASSERT_TRUE(f.empty());
        // Stands in for FromKey. It can do so because the names are unique within a case and all
        // in lower case, so the map's order by bytes agrees with the key's order.
        std::map<std::string, int> model;  // name -> number
        for (int n = 1; n <= kRecords; ++n) {
            f.clear();
            f.field("MSGNUMBER") = n;
            f.field("FROMALPHA") = name(n);
            ASSERT_TRUE(f.add());
            model[name(n)] = n;
        }
        // Each record as the walk meets it: its number, and its date (written at each visit).
        std::vector<std::pair<int, int>> expected, seen;
        std::set<int> visited, lookedUp;
        // Plays the walk on the model first: the next record is the first name above the last one
        // visited, whatever has been moved or erased since. Keeping the name and not an iterator
        // lets the entry at that place be erased.
        for (std::string at;;) {
            const auto next = model.upper_bound(at);
            if (next == model.end()) break;
            at = next->first;
            // The date expected on a first visit is 0, or -1 if an earlier visit wrote to this
            // record as its look-up. A later visit expects the record's own number, which the
            // first one wrote. With writeLookedUp the pairs run {1, 0}, {2, -1}, {3, -1}; a stale
            // row read ahead would show 0.
            const int first = lookedUp.count(next->second) ? -1 : 0;
            expected.push_back(
                {next->second, visited.insert(next->second).second ? first : next->second});
            if (c.writeLookedUp) lookedUp.insert(next->second % kRecords + 1);
            std::string out;
            const char* to = c.change(next->second, next->first, out);
            // Copied before the erase, which makes the iterator next invalid.
            const int n = next->second;
            if (to == nullptr || *to) model.erase(next);
            if (to != nullptr && *to) model[to] = n;
        }
        const int k = f.key("FromKey");
        ASSERT_TRUE(qv::logout(5, {&f}));
        f.set(k);
        std::string position;
        bool back = false;
        for (;;) {
            // After the first visit, every step goes back to the saved position. If the record
            // still stands there, next() returns it again and a second next() is needed. If it was
            // removed or moved, the first next() already gives its follower, and another would
            // skip a record.
            if (back) {
                ASSERT_TRUE(f.reset(k, position));
                if (!f.next()) break;
                if (f.position(k) == position && !f.next()) break;
            } else if (!f.next()) {
                break;
            }
            // Position and old name are taken before the look-up, which replaces the contents of
            // the record buffer.
            position = f.position(k);
            const int n = static_cast<int>(f.field("MSGNUMBER").num());
            const std::string old = f.field("FROMALPHA").str();
            seen.push_back({n, static_cast<int>(f.field("DATE").num())});
            // A look-up elsewhere in the file, then back to the record.
            f.field("MSGNUMBER") = n % kRecords + 1;
            if (f.get(f.key("IdKey")) && c.writeLookedUp) {
                f.field("DATE") = -1;
                ASSERT_TRUE(f.put()) << f.errorText();
            }
            // Makes the visited record current again. Without this, the remove or put below would
            // act on the record that was looked up.
            ASSERT_TRUE(f.getPosition(position));
            std::string out;
            const char* to = c.change(n, old, out);
            if (to == nullptr) {
                ASSERT_TRUE(f.remove()) << f.errorText();
            } else {
                if (*to) f.field("FROMALPHA") = to;
                // Marks the visit: if the walk meets the record again, the date must equal its
                // number, which shows that the row was read after this write.
                f.field("DATE") = n;
                ASSERT_TRUE(f.put()) << f.errorText();
            }
            back = true;
        }
        ASSERT_TRUE(qv::commit());
        EXPECT_EQ(seen, expected);
    }
}

// Maps each unusable name to its own code and checks that a failed open leaves the file closed
// with a text to show. The create at the end shows that a missing folder is reported, not made.
TEST(TpsOpen, ErrorsOfTheName) {
    TempDir dir;
    struct Case {
        std::string name;
        int code;
    } cases[] = {
        {dir.file("MISSING.TPS"), qv::err::kFileNotFound},
        {dir.file("NODIR/IDX001.TPS"), qv::err::kPathNotFound},
        {"", qv::err::kInvalidFileName},
        {dir.file(""), qv::err::kInvalidFileName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::DataFile f(qvtest::messageDecl());
        f.setName(c.name);
        EXPECT_FALSE(f.open());
        EXPECT_EQ(f.errorCode(), c.code);
        EXPECT_FALSE(f.errorText().empty());
        EXPECT_FALSE(f.isOpen());
    }
    qv::DataFile f(qvtest::messageDecl());
    f.setName(dir.file("NODIR/IDX001.TPS"));
    EXPECT_FALSE(f.create());
    EXPECT_EQ(f.errorCode(), qv::err::kPathNotFound);
}

TEST(TpsOpen, ChangedDeclarationGives47) {
    TempDir dir;
    {
        qv::DataFile f(qvtest::messageDecl());
        f.setName(dir.file("IDX003.TPS"));
        ASSERT_TRUE(f.create());
    }
    // One declaration adds a field and so alters the record; the other keeps the record and adds
    // only a key. Either difference from the stored file is enough to refuse the open.
    qv::FileDecl wider = qvtest::messageDecl();
    wider.byte("FG");
    qv::FileDecl otherKey = qvtest::messageDecl();
    otherKey.key("Extra", {qv::asc("DATE")}, qv::kDup);
    for (const qv::FileDecl& d : {wider, otherKey}) {
        qv::DataFile g(d);
        g.setName(dir.file("IDX003.TPS"));
        EXPECT_FALSE(g.open());
        EXPECT_EQ(g.errorCode(), qv::err::kRecordDeclaration);
        EXPECT_FALSE(g.isOpen());
    }
}

// Damage the key column of one record, or drop an index, behind the driver's back.
void damage(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // Goes through plain SQLite, which works because these files are not encrypted. The caller
    // closes its own file object first, so the driver sees the change only at its next open.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Each statement breaks the keys in another way: a wrong key value, a missing index, a key value
// set to NULL, and a keys entry in meta that says a build was under way. All of them must be
// noticed at open, before a walk could return a wrong order.
TEST(TpsOpen, DamagedKeysGive46AndBuildRepairsThem) {
    const char* damages[] = {
        "UPDATE rec SET k1 = x'00' WHERE id = 2",
        "DROP INDEX ix2",
        "UPDATE rec SET k4 = NULL WHERE id = 1",
        "UPDATE meta SET value = 'building' WHERE name = 'keys'",
    };
    for (const char* sql : damages) {
        SCOPED_TRACE(sql);
        TempDir dir;
        const std::string path = dir.file("IDX003.TPS");
        {
            qv::DataFile f(qvtest::messageDecl());
            f.setName(path);
            ASSERT_TRUE(f.create());
            ASSERT_TRUE(f.open());
            addAll(f, {{1, "b", 1, 0, "t"}, {2, "a", 2, 0, "u"}, {3, "c", 3, 0, ""}});
        }
        damage(path, sql);
        qv::DataFile f(qvtest::messageDecl());
        f.setName(path);
        EXPECT_FALSE(f.open());
        EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid);
        EXPECT_FALSE(f.next());
        EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid);  // nothing but build until repaired
        // build() works on the file whose open was refused and leaves it usable, since the walks
        // follow without another open. Closing and opening it afterwards shows that the repair was
        // stored.
        ASSERT_TRUE(f.build()) << f.errorText();
        EXPECT_EQ(walk(f, f.key("FromKey")), (std::vector<std::uint32_t>{2, 1, 3}));
        EXPECT_EQ(walk(f, f.key("TopicKey")), (std::vector<std::uint32_t>{1, 2}));
        f.close();
        EXPECT_TRUE(f.open()) << f.errorText();
    }
}

TEST(TpsOpen, DamagedOrForeignFilesGiveAnErrorNeverACrash) {
    TempDir dir;
    std::string good;
    {
        qv::DataFile f(qvtest::messageDecl());
        f.setName(dir.file("GOOD.TPS"));
        ASSERT_TRUE(f.create());
        ASSERT_TRUE(f.open());
        // 300 records make the file large enough that cutting it in half loses pages with data,
        // not only unused space.
        addAll(f, manyMessages(300));
        f.close();
        std::ifstream in(dir.file("GOOD.TPS"), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string contents[] = {
        "",  // empty: SQLite takes it as a new database
        "tOpS\x00\x00\x01\x02 an old-format file",
        std::string(4096, '\xAB'),
        good.substr(0, 1024),             // only the first page
        good.substr(0, good.size() / 2),  // truncated
    };
    for (const std::string& c : contents) {
        SCOPED_TRACE(c.size());
        const std::string path = dir.file("BAD.TPS");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the driver opens it. Truncating removes the longer contents of an
        // earlier round.
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(c.data(), c.size());
        qv::DataFile f(qvtest::messageDecl());
        f.setName(path);
        // Two outcomes are accepted: the open is refused as an invalid data file, or it succeeds
        // and the walk ends by itself with an error code set.
        if (f.open()) {
            // Damage further in shows up when the pages are read.
            f.set(f.key("FromKey"));
            while (f.next()) {
            }
            EXPECT_NE(f.errorCode(), 0);
        } else {
            EXPECT_EQ(f.errorCode(), qv::err::kInvalidDataFile) << f.errorText();
        }
    }
}

TEST(TpsEncrypted, ReadableOnlyWithItsOwnerString) {
    TempDir dir;
    const std::string path = dir.file("IDX013.TPS");
    qv::FileDecl d = qvtest::messageDecl();
    d.encrypted();
    {
        qv::DataFile f(d);
        f.setName(path);
        f.setOwner("Owner-A");
        ASSERT_TRUE(f.create()) << f.errorText();
        ASSERT_TRUE(f.open()) << f.errorText();
        addAll(f, {{1, "secret", 1, 0, "plain words"}});
    }
    // A wrong owner string, even one that differs only in case, makes the file look invalid, while
    // an empty one is refused as access denied. The two codes let a caller tell a wrong string
    // from one not set.
    struct Case {
        std::string owner;
        int code;
    } cases[] = {{"Owner-B", qv::err::kInvalidDataFile},
                 {"", qv::err::kAccessDenied},
                 {"owner-a", qv::err::kInvalidDataFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        qv::DataFile f(d);
        f.setName(path);
        f.setOwner(c.owner);
        EXPECT_FALSE(f.open());
        EXPECT_EQ(f.errorCode(), c.code);
        EXPECT_NE(f.errorText().find(c.owner.empty() ? "no owner string" : "owner string"),
                  std::string::npos)
            << f.errorText();
    }
    // Not readable as plain SQLite, and the words are not on the disk in the clear.
    sqlite3* db = nullptr;
    // sqlite3_open does not read the file yet, so it succeeds even here. The first statement needs
    // the header, and that is where SQLITE_NOTADB appears.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
              SQLITE_NOTADB);
    sqlite3_close(db);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("plain words"), std::string::npos);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);

    qv::DataFile f(d);
    f.setName(path);
    f.setOwner("Owner-A");
    ASSERT_TRUE(f.open()) << f.errorText();
    f.clear();
    f.field("MSGNUMBER") = 1;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    EXPECT_EQ(f.memo(), "body of 1");
}

TEST(TpsEncrypted, MissingOwnerStringLeavesTheOtherFilesOfTheFolderOpen) {
    TempDir dir;
    qv::DataFile a(qvtest::messageDecl());
    a.setName(dir.file("IDX001.TPS"));
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(a.open());
    addAll(a, {{1, "a", 1, 0, ""}});
    qv::FileDecl d = qvtest::messageDecl();
    d.encrypted();
    {
        qv::DataFile b(d);
        b.setName(dir.file("IDX013.TPS"));
        b.setOwner("Owner-A");
        ASSERT_TRUE(b.create()) << b.errorText();
        // The owner string is taken afresh at open: the one given for create does not carry over
        // once it has been replaced.
        b.setOwner("");
        EXPECT_FALSE(b.open());
        EXPECT_EQ(b.errorCode(), qv::err::kAccessDenied);
    }
    // The failed open gave back no share of the connection that the first file uses.
    addAll(a, {{2, "b", 1, 0, ""}});
    EXPECT_EQ(a.records(), 2) << a.errorText();
}

// Reads the file through a second, plain SQLite connection while the driver still has it open. The
// lengths add up to twice recordSize(), so a record's image has its full size however short the
// texts in it are.
TEST_F(TpsFile, PlainFilesAreOrdinarySqlite) {
    addAll(f, {{1, "a", 1, 0, ""}, {2, "b", 1, 0, ""}});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("IDX003.TPS").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), sum(length(img)) FROM rec", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 2);
    EXPECT_EQ(sqlite3_column_int(s, 1), 2 * static_cast<int>(f.recordSize()));
    // The statement has to be finalized first, as sqlite3_close refuses to close a connection that
    // still has one.
    sqlite3_finalize(s);
    sqlite3_close(db);
}

// Overlong values are cut without an error, so add() succeeds: the memo goes from 70000 to 64000
// characters, and the name keeps its first ten, "a name lon".
TEST_F(TpsFile, MemoIsCutAtItsSizeAndRecordAreaRoundTrips) {
    f.clear();
    f.field("MSGNUMBER") = 9;
    f.field("FROMALPHA") = "a name longer than ten";
    f.memo() = std::string(70000, 'm');
    ASSERT_TRUE(f.add());
    f.clear();
    f.field("MSGNUMBER") = 9;
    ASSERT_TRUE(f.get(f.key("IdKey")));
    EXPECT_EQ(f.memo().size(), 64000u);
    EXPECT_EQ(f.field("FROMALPHA").raw(), "a name lon");
}

TEST_F(TpsFile, EmptyPackAndRecordOrder) {
    addAll(f, {{3, "a", 1, 0, ""}, {1, "b", 1, 0, ""}, {2, "c", 1, 0, ""}});
    EXPECT_EQ(walk(f, -1), (std::vector<std::uint32_t>{3, 1, 2}));  // the file's own order
    // IdKey runs downwards, so the record removed is 3, which is also first in the file's own
    // order. After the pack the other two must keep their order, 1 then 2.
    f.set(f.key("IdKey"));
    ASSERT_TRUE(f.next());
    ASSERT_TRUE(f.remove());
    ASSERT_TRUE(f.pack()) << f.errorText();
    EXPECT_EQ(walk(f, -1), (std::vector<std::uint32_t>{1, 2}));
    ASSERT_TRUE(f.empty());
    EXPECT_EQ(f.records(), 0);
    EXPECT_TRUE(walk(f, f.key("IdKey")).empty());
}

// Runs through the access modes with two file objects on one path. A mode counts for as long as
// its file is open, so the close calls between the steps are part of the test.
TEST(TpsAccess, ReadOnlyRefusesWritesAndExclusiveExcludesOthers) {
    TempDir dir;
    const std::string path = dir.file("IDX005.TPS");
    qv::DataFile a(qvtest::messageDecl()), b(qvtest::messageDecl());
    a.setName(path);
    b.setName(path);
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(a.open(qv::Access::ReadOnlyShared));
    a.clear();
    EXPECT_FALSE(a.add());
    EXPECT_EQ(a.errorCode(), qv::err::kAccessDenied);
    // Others may open for writing beside a reader, but not exclusively.
    EXPECT_FALSE(b.open(qv::Access::Exclusive));
    EXPECT_EQ(b.errorCode(), qv::err::kAccessDenied);
    ASSERT_TRUE(b.open(qv::Access::ReadWriteShared));
    b.close();
    a.close();
    // DenyWrite shuts out writers but still admits readers, unlike Exclusive below, which refuses
    // even a read-only open.
    ASSERT_TRUE(a.open(qv::Access::DenyWrite));
    EXPECT_FALSE(b.open(qv::Access::ReadWriteShared));
    EXPECT_TRUE(b.open(qv::Access::ReadOnlyShared));
    b.close();
    a.close();
    ASSERT_TRUE(a.open(qv::Access::Exclusive));
    EXPECT_FALSE(b.open(qv::Access::ReadOnlyShared));
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.errorCode(), qv::err::kAlreadyOpen);
}

TEST(TpsHold, SecondConnectionWaitsAndIsRefused) {
    TempDir dir;
    const std::string path = dir.file("IDX005.TPS");
    qv::DataFile a(qvtest::messageDecl()), b(qvtest::messageDecl());
    a.setName(path);
    b.setName(path);
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    addAll(a, {{1, "a", 1, 0, ""}, {2, "b", 1, 0, ""}});
    a.set(a.key("IdKey"));
    // A hold is asked for before the read it applies to; the next() that follows both reads the
    // record and holds it.
    a.hold(0);
    ASSERT_TRUE(a.next());  // holds 2
    b.set(b.key("IdKey"));
    b.hold(0);
    EXPECT_FALSE(b.next());
    EXPECT_EQ(b.errorCode(), qv::err::kRecordHeld);
    // The refused read left the walk where it was: once released, the same record comes.
    ASSERT_TRUE(a.release());
    // The hold is asked for again for the repeated read. From here b holds record 2, so a can
    // still read it without a hold but cannot remove it.
    b.hold(0);
    ASSERT_TRUE(b.next()) << b.errorText();
    EXPECT_EQ(b.field("MSGNUMBER").num(), 2);
    a.clear();
    a.field("MSGNUMBER") = 2;
    ASSERT_TRUE(a.get(a.key("IdKey")));
    EXPECT_FALSE(a.remove());
    EXPECT_EQ(a.errorCode(), qv::err::kRecordHeld);
}

}  // namespace
