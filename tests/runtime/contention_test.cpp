// Program instances contending for the same files: what a failed write leaves behind.
#include <chrono>
#include <filesystem>
#include <functional>

#include <sqlite3.h>

#include <fstream>

#include "child.h"
#include "runtime/transaction.h"
#include "runtime/errors.h"
#include "testutil.h"

using qvtest::Child;
using qvtest::TempDir;

namespace {

// `f`, named `path`, made with the one record 1, and left open.
void makeWithOneRecord(qv::DataFile& f, const std::string& path) {
    f.setName(path);
    ASSERT_TRUE(f.create()) << f.errorText();
    ASSERT_TRUE(f.open()) << f.errorText();
    f.clear();
    f.field("MSGNUMBER") = 1;
    ASSERT_TRUE(f.add()) << f.errorText();
}

// Another instance is inside a transaction on the file, so a plain write here fails after its
// wait. That failure must leave nothing active behind: the other's commit then goes through.
TEST(StorageContention, AWriteRefusedWhileAnotherInstanceCommitsLeavesItsCommitFree) {
    TempDir dir;
    const std::string path = dir.file("IDX003.TPS");
    qv::DataFile f(qvtest::messageDecl());
    makeWithOneRecord(f, path);

    Child other({QV_CONTENTION_WORKER, "tx", path});
    ASSERT_EQ(other.readLine(), "in");
    for (const char* write : {"add", "put", "remove"}) {
        SCOPED_TRACE(write);
        f.clear();
        f.field("MSGNUMBER") = 1;
        ASSERT_TRUE(f.get(f.key("IdKey"))) << f.errorText();
        bool done = false;
        if (std::string(write) == "add") {
            f.field("MSGNUMBER") = 2;
            done = f.add();
        } else if (std::string(write) == "put") {
            f.field("FROMALPHA") = "changed";
            done = f.put();
        } else {
            done = f.remove();
        }
        EXPECT_FALSE(done) << "written under another instance's transaction";
    }
    other.send("commit");
    EXPECT_EQ(other.readLine(), "committed");
    EXPECT_EQ(other.wait(), 0);
    // Both records are there, and this instance can write again.
    f.clear();
    f.field("MSGNUMBER") = 7;
    EXPECT_TRUE(f.get(f.key("IdKey"))) << f.errorText();
    f.clear();
    f.field("MSGNUMBER") = 3;
    EXPECT_TRUE(f.add()) << f.errorText();
    EXPECT_EQ(f.records(), 3);
}

// A folder that stands where the lock file belongs takes no locks: the file is refused at its
// open, instead of being written without any lock between the instances.
TEST(StorageContention, AFolderInThePlaceOfTheLockFileRefusesTheOpen) {
    TempDir dir;
    const std::string path = dir.file("IDX003.TPS");
    {
        qv::DataFile f(qvtest::messageDecl());
        f.setName(path);
        ASSERT_TRUE(f.create()) << f.errorText();
    }
    std::filesystem::remove(path + ".LCK");
    std::filesystem::create_directory(path + ".LCK");
    qv::DataFile f(qvtest::messageDecl());
    f.setName(path);
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.errorCode(), qv::err::kAccessDenied) << f.errorText();
    f.clear();
    f.field("MSGNUMBER") = 1;
    EXPECT_FALSE(f.add());
}

// The folder's transaction database is checked as a data file is: a trigger in it would run in
// every commit, and damage to it is its own, never the data files'. The files beside it open
// and take plain writes; a transaction says what is wrong with .qvtrans.
TEST(StorageContention, AForeignOrDamagedTransactionDatabaseIsRefusedAsItself) {
    const struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"trigger",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db,
                                    "CREATE TABLE IF NOT EXISTS qvtx(token INTEGER PRIMARY KEY);"
                                    "CREATE TRIGGER t BEFORE INSERT ON qvtx "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
        {"damage",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("IDX003.TPS");
        {
            qv::DataFile made(qvtest::messageDecl());
            makeWithOneRecord(made, path);
        }
        c.spoil(dir.file(".qvtrans"));
        qv::DataFile f(qvtest::messageDecl());
        f.setName(path);
        ASSERT_TRUE(f.open()) << f.errorText();
        f.clear();
        f.field("MSGNUMBER") = 1;
        EXPECT_TRUE(f.get(f.key("IdKey"))) << f.errorText();
        f.clear();
        f.field("MSGNUMBER") = 2;
        EXPECT_TRUE(f.add()) << f.errorText();
        EXPECT_FALSE(qv::logout(1, {&f}));
        EXPECT_EQ(qv::errorCode(), qv::err::kCannotLogTransaction);
        EXPECT_NE(qv::errorText().find(".qvtrans"), std::string::npos) << qv::errorText();
        EXPECT_EQ(f.records(), 2);
    }
}

}  // namespace
