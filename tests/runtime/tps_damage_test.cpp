// The TOPSPEED driver on damaged files: each damage is an error with its code, never a crash,
// wrong data or a walk that goes round for ever.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "runtime/sqlconn.h"
#include "testutil.h"

using qvtest::TempDir;

namespace {

constexpr int kRows = 20;  // more than the rows an open samples at both ends
constexpr int kDamaged = 10;

const char* fromOf(int id) {
    static const char* names[] = {"adams", "Baker", "clark", "Davis"};
    return names[id % 4];
}

// Ids 1..20; every third record has no topic, so the OPT key leaves it out.
void fillRecord(qv::DataFile& f, int id) {
    f.clear();
    f.field("MSGNUMBER") = id;
    f.field("FROMALPHA") = fromOf(id);
    f.field("DATE") = 1000 + id % 5;
    f.field("DUMMY") = id % 2;
    f.field("TOPIC") = id % 3 == 1 ? "" : "topic " + std::to_string(id);
    f.memo() = "body of " + std::to_string(id);
}

// Runs each statement on its own connection, as any SQLite tool could; the schema may be
// written, so that a damage can make what no SQL statement would.
void runSql(const std::string& path, const std::vector<std::string>& statements) {
    for (const std::string& sql : statements) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        sqlite3_exec(db, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
}

// Overwrites the first byte of every page that holds the root of a key index: a page of no
// known kind, which SQLite reports as damage when it reads the page.
void garbleIndexRoots(const std::string& path) {
    std::vector<int> roots;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name GLOB 'ix*'", -1,
                                 &s, nullptr),
              SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW) roots.push_back(sqlite3_column_int(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    ASSERT_EQ(roots.size(), 5u);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (int page : roots) {
        file.seekp(static_cast<std::streamoff>(page - 1) * 4096);
        file.put('\x7F');
    }
}

class TpsDamage : public ::testing::Test {
protected:
    void SetUp() override {
        qv::DataFile f(qvtest::messageDecl());
        f.setName(path);
        ASSERT_TRUE(f.create()) << f.errorText();
        ASSERT_TRUE(f.open()) << f.errorText();
        for (int id = 1; id <= kRows; ++id) {
            fillRecord(f, id);
            ASSERT_TRUE(f.add()) << f.errorText();
        }
        fillRecord(f, kDamaged);
        ASSERT_TRUE(f.get(f.key("IdKey")));
        position = f.position();
    }

    // A whole walk's ids, stopped at 3 * kRows reads so that a walk going round fails here.
    std::vector<int> walk(qv::DataFile& f, int key, bool forward) {
        std::vector<int> ids;
        EXPECT_TRUE(f.set(key));
        while (ids.size() < 3 * kRows && (forward ? f.next() : f.previous()))
            ids.push_back(static_cast<int>(f.field("MSGNUMBER").num()));
        EXPECT_LT(ids.size(), 3u * kRows) << "the walk went round";
        return ids;
    }

    TempDir dir;
    const std::string path = dir.file("IDX003.TPS");
    std::string position;  // of record kDamaged
};

enum class Read { Open, Walk, WalkBack, Get, Position, Records };

TEST_F(TpsDamage, EachDamageGivesItsCode) {
    using qv::err::kInvalidDataFile, qv::err::kKeysInvalid, qv::err::kRecordNotAvailable;
    const std::string row = " WHERE id = " + std::to_string(kDamaged);
    // NOT NULL of the image is lifted, the image set, and NOT NULL put back.
    auto withNullImage = [&](const std::string& set) -> std::vector<std::string> {
        return {
            "UPDATE sqlite_master SET sql = replace(sql, 'img BLOB NOT NULL', 'img BLOB') "
            "WHERE name = 'rec'",
            "UPDATE rec SET " + set + row,
            "UPDATE sqlite_master SET sql = replace(sql, 'img BLOB', 'img BLOB NOT NULL') "
            "WHERE name = 'rec'"};
    };
    const std::vector<std::string> indexRepeats = {
        "DROP INDEX ix1", "CREATE INDEX ix1 ON rec(k1 DESC)",
        "UPDATE sqlite_master SET sql = 'CREATE INDEX ix1 ON rec(k1)' WHERE name = 'ix1'"};
    const struct Case {
        const char* name;
        std::vector<std::string> sql;  // empty: the index roots are garbled instead
        Read read;
        const char* key;
        int code;  // of the read; kRecordNotAvailable for a walk that ends well
    } cases[] = {
        {"metadata row without a name",
         {"INSERT INTO meta VALUES(NULL, 'x')"},
         Read::Open,
         "",
         kInvalidDataFile},
        {"signature row missing",
         {"DELETE FROM meta WHERE name = 'layout'"},
         Read::Open,
         "",
         kInvalidDataFile},
        {"keys row missing",
         {"DELETE FROM meta WHERE name = 'keys'"},
         Read::Open,
         "",
         kInvalidDataFile},
        {"trigger",
         {"CREATE TRIGGER t AFTER INSERT ON rec BEGIN DELETE FROM rec; END"},
         Read::Open,
         "",
         kInvalidDataFile},
        {"view", {"CREATE VIEW v AS SELECT id FROM rec"}, Read::Open, "", kInvalidDataFile},
        {"extra table", {"CREATE TABLE extra(x)"}, Read::Open, "", kInvalidDataFile},
        {"extra index",
         {"CREATE UNIQUE INDEX extra ON rec(img)"},
         Read::Open,
         "",
         kInvalidDataFile},
        {"index of a key not declared",
         {"CREATE INDEX ix5 ON rec(k0)"},
         Read::Open,
         "",
         kInvalidDataFile},
        {"extra column",
         {"ALTER TABLE rec ADD COLUMN extra BLOB"},
         Read::Open,
         "",
         kInvalidDataFile},
        {"generated column",
         {"ALTER TABLE rec ADD COLUMN g GENERATED ALWAYS AS (1)"},
         Read::Open,
         "",
         kInvalidDataFile},
        // Statistics change no answer: a file some tool analysed stays whole.
        {"statistics of ANALYZE", {"ANALYZE"}, Read::Walk, "IdKey", kRecordNotAvailable},
        {"short image, walked",
         {"UPDATE rec SET img = substr(img, 1, 5)" + row},
         Read::Walk,
         "IdKey",
         kInvalidDataFile},
        {"short image, by key",
         {"UPDATE rec SET img = substr(img, 1, 5)" + row},
         Read::Get,
         "IdKey",
         kInvalidDataFile},
        {"short image, by position",
         {"UPDATE rec SET img = substr(img, 1, 5)" + row},
         Read::Position,
         "",
         kInvalidDataFile},
        {"long image, file order",
         {"UPDATE rec SET img = img || x'00'" + row},
         Read::Walk,
         "",
         kInvalidDataFile},
        {"NULL image, walked back", withNullImage("img = NULL"), Read::WalkBack, "DateKey",
         kInvalidDataFile},
        {"NULL image, by position", withNullImage("img = NULL"), Read::Position, "",
         kInvalidDataFile},
        {"memo of its declared size",
         {"UPDATE rec SET memo = zeroblob(64000)" + row},
         Read::Walk,
         "IdKey",
         kRecordNotAvailable},
        {"memo over its declared size",
         {"UPDATE rec SET memo = zeroblob(64001)" + row},
         Read::Walk,
         "IdKey",
         kInvalidDataFile},
        {"memo of 2 MB, by position",
         {"UPDATE rec SET memo = zeroblob(2000000)" + row},
         Read::Position,
         "",
         kInvalidDataFile},
        {"key of another record, walked",
         {"UPDATE rec SET k1 = (SELECT k1 FROM rec WHERE id = 11)" + row},
         Read::Walk,
         "FromKey",
         kKeysInvalid},
        {"key of another record, by key",
         {"UPDATE rec SET k1 = (SELECT k1 FROM rec WHERE id = 11)" + row},
         Read::Get,
         "FromKey",
         kKeysInvalid},
        {"key of a record the OPT key leaves out",
         {"UPDATE rec SET k4 = (SELECT k4 FROM rec WHERE id = 11)" + row},
         Read::Walk,
         "TopicKey",
         kKeysInvalid},
        {"key column far too long",
         {"UPDATE rec SET k2 = zeroblob(100000)" + row},
         Read::Walk,
         "DateKey",
         kKeysInvalid},
        {"index in the wrong order, walked", indexRepeats, Read::Walk, "FromKey", kKeysInvalid},
        {"index in the wrong order, walked back", indexRepeats, Read::WalkBack, "FromKey",
         kKeysInvalid},
        {"index roots garbled, counted", {}, Read::Records, "", kInvalidDataFile},
        {"index roots garbled, walked", {}, Read::Walk, "StatusKey", kInvalidDataFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.sql.empty())
            garbleIndexRoots(path);
        else
            runSql(path, c.sql);
        qv::DataFile f(qvtest::messageDecl());
        f.setName(path);
        const bool opened = f.open();
        if (c.read == Read::Open) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(f.errorCode(), c.code) << f.errorText();
            EXPECT_FALSE(f.isOpen());
            continue;
        }
        ASSERT_TRUE(opened) << f.errorText();
        switch (c.read) {
            case Read::Walk:
            case Read::WalkBack:
                walk(f, f.key(c.key), c.read == Read::Walk);
                break;
            case Read::Get:
                fillRecord(f, c.code == kKeysInvalid ? 11 : kDamaged);
                EXPECT_FALSE(f.get(f.key(c.key)));
                break;
            case Read::Position:
                EXPECT_FALSE(f.getPosition(position));
                break;
            case Read::Records:
                EXPECT_EQ(f.records(), 0);
                break;
            case Read::Open:
                break;
        }
        EXPECT_EQ(f.errorCode(), c.code) << f.errorText();
        EXPECT_EQ(qv::errorCode(), c.code);
    }
}

TEST_F(TpsDamage, DamagedRecordLeavesTheBufferAndIsPassedByTheWalk) {
    runSql(path, {"UPDATE rec SET img = substr(img, 1, 5) WHERE id = 10"});
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    ASSERT_TRUE(f.open()) << f.errorText();
    ASSERT_TRUE(f.set(f.key("IdKey")));  // ids descending
    for (int id = kRows; id > kDamaged; --id) ASSERT_TRUE(f.next()) << f.errorText();
    EXPECT_EQ(f.field("MSGNUMBER").num(), 11);
    EXPECT_FALSE(f.next());
    EXPECT_EQ(f.errorCode(), qv::err::kInvalidDataFile);
    EXPECT_EQ(f.errorText(), "Invalid Data File (record 10 is damaged)");
    EXPECT_EQ(f.field("MSGNUMBER").num(), 11);
    EXPECT_EQ(f.memo(), "body of 11");
    // Record 11 is no longer the current one: a put or remove cannot land on it.
    f.field("FROMALPHA") = "changed";
    EXPECT_FALSE(f.put());
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable);
    EXPECT_FALSE(f.remove());
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable);
    ASSERT_TRUE(f.next()) << f.errorText();
    EXPECT_EQ(f.field("MSGNUMBER").num(), 9);
    fillRecord(f, 11);
    ASSERT_TRUE(f.get(f.key("IdKey")));
    EXPECT_EQ(f.field("FROMALPHA").str(), fromOf(11));
}

TEST_F(TpsDamage, WalkOfAnIndexOutOfOrderEndsAndBuildMendsIt) {
    runSql(path, {"DROP INDEX ix1", "CREATE INDEX ix1 ON rec(k1 DESC)",
                  "UPDATE sqlite_master SET sql = 'CREATE INDEX ix1 ON rec(k1)' "
                  "WHERE name = 'ix1'"});
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    ASSERT_TRUE(f.open()) << f.errorText();
    walk(f, f.key("FromKey"), true);
    EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid);
    EXPECT_EQ(f.errorText(), "Key Files Must Be Rebuilt (key FromKey is out of order)");
    ASSERT_TRUE(f.build()) << f.errorText();
    std::vector<int> expected;
    for (const char* name : {"adams", "Baker", "clark", "Davis"})
        for (int id = kRows; id >= 1; --id)
            if (std::string(fromOf(id)) == name) expected.push_back(id);
    EXPECT_EQ(walk(f, f.key("FromKey"), true), expected);
    EXPECT_EQ(f.errorCode(), qv::err::kRecordNotAvailable);
}

TEST_F(TpsDamage, KeyThatDisagreesWithItsRecordIsFoundAndBuildMendsIt) {
    runSql(path, {"UPDATE rec SET k1 = (SELECT k1 FROM rec WHERE id = 11) WHERE id = 10"});
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    ASSERT_TRUE(f.open()) << f.errorText();
    fillRecord(f, 11);
    EXPECT_FALSE(f.get(f.key("FromKey")));
    EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid);
    EXPECT_EQ(f.errorText(),
              "Key Files Must Be Rebuilt (key FromKey of record 10 disagrees with the record)");
    ASSERT_TRUE(f.build()) << f.errorText();
    for (int id : {10, 11}) {
        fillRecord(f, id);
        f.field("DATE") = 0;
        ASSERT_TRUE(f.get(f.key("FromKey"))) << f.errorText();
        EXPECT_EQ(f.field("MSGNUMBER").num(), id);
        EXPECT_EQ(f.field("DATE").num(), 1000 + id % 5);
    }
}

TEST_F(TpsDamage, KeyColumnThatBuildAddsAgainIsFoundAtItsNewPlace) {
    // The column comes back last, behind the columns of the later keys.
    runSql(path, {"DROP INDEX ix2", "ALTER TABLE rec DROP COLUMN k2"});
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.errorCode(), qv::err::kKeysInvalid);
    ASSERT_TRUE(f.build()) << f.errorText();
    ASSERT_TRUE(f.close());
    ASSERT_TRUE(f.open()) << f.errorText();
    std::vector<int> expected;  // DATE descending, then ids up
    for (int date = 1004; date >= 1000; --date)
        for (int id = 1; id <= kRows; ++id)
            if (1000 + id % 5 == date) expected.push_back(id);
    EXPECT_EQ(walk(f, f.key("DateKey"), true), expected);
    EXPECT_EQ(f.records(), kRows);
}

}  // namespace

namespace {

// A rule that a tool wrote into the records table refuses a write: that is a file that is not
// as this system made it, never a duplicate key, which the same write then still reports.
TEST_F(TpsDamage, AForeignRuleOfTheRecordsTableIsNoDuplicateKey) {
    runSql(path, {"UPDATE sqlite_master SET sql = replace(sql, 'img BLOB NOT NULL', "
                  "'img BLOB NOT NULL CHECK(CAST(memo AS TEXT) IS NOT ''body of 21'')') "
                  "WHERE name = 'rec'"});
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    ASSERT_TRUE(f.open()) << f.errorText();
    fillRecord(f, 21);
    EXPECT_FALSE(f.add());
    EXPECT_EQ(f.errorCode(), qv::err::kInvalidDataFile) << f.errorText();
    fillRecord(f, 5);
    EXPECT_FALSE(f.add());
    EXPECT_EQ(f.errorCode(), qv::err::kDuplicateKey) << f.errorText();
}

}  // namespace

// What a kill inside a transaction leaves: the file with part of the transaction's pages
// written and its hot journal. A connection of its own spills every record's change into the
// file (a cache of two pages), and both are copied into `into` before it rolls back. With
// `firstPage` the transaction has changed the file's first page too, as every commit does.
void copyMidTransaction(const std::string& path, const std::string& owner, const std::string& into,
                        bool firstPage) {
    sqlite3* db = nullptr;
    ASSERT_FALSE(qv::SqlConn::openAlone(path, owner, &db));
    std::string sql = "PRAGMA cache_size=2; BEGIN; ";
    if (firstPage) sql += "PRAGMA user_version=5; ";
    sql += "UPDATE rec SET img = zeroblob(length(img))";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::filesystem::create_directories(into);
    const std::string name = std::filesystem::path(path).filename().string();
    std::filesystem::copy_file(path, into + "/" + name);
    std::filesystem::copy_file(path + "-journal", into + "/" + name + "-journal");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}
// The counter file at `path`: NR 1..records, each with COUNT `count`.
void makeCounters(const std::string& path, bool encrypted, int records, int count) {
    qv::DataFile f(qvtest::counterDecl("Counters", qv::Driver::TopSpeed, encrypted));
    f.setName(path);
    if (encrypted) f.setOwner("journal owner");
    ASSERT_TRUE(f.create() && f.open()) << f.errorText();
    for (int nr = 1; nr <= records; ++nr) {
        f.clear();
        f.field("NR") = nr;
        f.field("COUNT") = count;
        f.field("PAD") = "record " + std::to_string(nr);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
}

// Its records as a new instance finds them: "N records, counts C" or the open's error.
std::string countersOf(const std::string& path, bool encrypted) {
    qv::DataFile f(qvtest::counterDecl("Counters", qv::Driver::TopSpeed, encrypted));
    f.setName(path);
    if (encrypted) f.setOwner("journal owner");
    if (!f.open()) return "open " + std::to_string(f.errorCode());
    std::set<std::int64_t> counts;
    int records = 0;
    f.set(f.key("NrKey"));
    while (f.next()) {
        ++records;
        counts.insert(f.field("COUNT").num());
    }
    if (f.errorCode() != qv::err::kRecordNotAvailable) return "walk " + std::to_string(f.errorCode());
    std::string said = std::to_string(records) + " records, counts";
    for (std::int64_t c : counts) said += " " + std::to_string(c);
    return said;
}

// The file's own hot journal is played into it; one that another file of the same name left
// (the file since replaced, by a copy made after the journal or by an older file moved in) is
// set aside, and the file opens as it is.
TEST(TpsJournal, OnlyTheFilesOwnHotJournalIsPlayedIntoIt) {
    namespace fs = std::filesystem;
    for (const bool encrypted : {false, true}) {
        const std::string owner = encrypted ? "journal owner" : "";
        for (const bool firstPage : {false, true}) {
            SCOPED_TRACE(std::string(encrypted ? "encrypted" : "plain") +
                         (firstPage ? ", first page journalled" : ""));
            TempDir dir;
            const std::string made = dir.file("made/FILE.TPS");
            fs::create_directories(dir.path() / "made");
            makeCounters(made, encrypted, 300, 9);
            copyMidTransaction(made, owner, dir.file("own"), firstPage);
            EXPECT_EQ(countersOf(dir.file("own/FILE.TPS"), encrypted), "300 records, counts 9");

            fs::create_directories(dir.path() / "other");
            makeCounters(dir.file("other/FILE.TPS"), encrypted, 5, 7);
            const std::string copied = dir.file("copied/FILE.TPS");
            const std::string moved = dir.file("moved/FILE.TPS");
            copyMidTransaction(made, owner, dir.file("copied"), firstPage);
            copyMidTransaction(made, owner, dir.file("moved"), firstPage);
            fs::remove(copied);
            fs::copy_file(dir.file("other/FILE.TPS"), copied);
            fs::rename(dir.file("other/FILE.TPS"), moved);
            for (const std::string& other : {copied, moved}) {
                // A file moved in is as old as it was: only the journalled first page tells.
                if (other == moved && !firstPage) continue;
                SCOPED_TRACE(other);
                EXPECT_EQ(countersOf(other, encrypted), "5 records, counts 7");
                EXPECT_TRUE(fs::exists(other + ".foreign-journal"));
                EXPECT_FALSE(fs::exists(other + "-journal"));
            }
        }
    }
}

// A copy is of the file as committed: a source that a killed commit left is settled first, and
// a journal beside the target, left by the file the copy replaces, is never played into it.
TEST(TpsJournal, ACopyIsOfTheCommittedFileWhateverJournalsLieBesideEither) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directories(dir.path() / "made");
    const std::string made = dir.file("made/FILE.TPS");
    makeCounters(made, false, 300, 9);
    copyMidTransaction(made, "", dir.file("crashed"), true);
    copyMidTransaction(made, "", dir.file("target"), true);
    const std::string target = dir.file("target/FILE.TPS");

    qv::DataFile crashed(qvtest::counterDecl("Counters", qv::Driver::TopSpeed));
    crashed.setName(dir.file("crashed/FILE.TPS"));
    ASSERT_TRUE(crashed.copyTo(dir.file("copy.TPS"))) << crashed.errorText();
    EXPECT_EQ(countersOf(dir.file("copy.TPS"), false), "300 records, counts 9");

    makeCounters(dir.file("small.TPS"), false, 5, 7);
    qv::DataFile small(qvtest::counterDecl("Counters", qv::Driver::TopSpeed));
    small.setName(dir.file("small.TPS"));
    ASSERT_TRUE(small.copyTo(target)) << small.errorText();
    EXPECT_FALSE(fs::exists(target + "-journal"));
    EXPECT_EQ(countersOf(target, false), "5 records, counts 7");
}

