// Nothing of an encrypted file reaches the disk in the clear: not its own temporary files
// (sorting a key build, statement journals), nor any file beside it while a transaction is
// open, which is what a killed instance leaves.
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/errors.h"
#include "runtime/transaction.h"
#include "testutil.h"

using qvtest::TempDir;

namespace {

namespace fs = std::filesystem;

// The default file system of SQLite with a count of the temporary files it opens.
std::atomic<int> temporaryOpens{0};
sqlite3_vfs spy;
sqlite3_vfs* real = nullptr;

int spyOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB |
                 SQLITE_OPEN_SUBJOURNAL))
        ++temporaryOpens;
    return real->xOpen(real, name, file, flags, outFlags);
}

class Spied : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        real = sqlite3_vfs_find(nullptr);
        spy = *real;
        spy.zName = "qvtempspy";
        spy.xOpen = spyOpen;
        sqlite3_vfs_register(&spy, 1);
    }
    static void TearDownTestSuite() {
        sqlite3_vfs_unregister(&spy);
        sqlite3_vfs_register(real, 1);
    }
};

// A file of long texts under a key of their own, so that building the key sorts more than
// SQLite keeps in its cache.
qv::FileDecl subjectsDecl(bool encrypted) {
    qv::FileDecl d("Subjects", "SUB", qv::Driver::TopSpeed);
    d.ulong("ID").string("SUBJECT", 60);
    d.key("IdKey", {qv::asc("ID")}, qv::kPrimary).key("SubjectKey", {qv::asc("SUBJECT")},
                                                     qv::kDup | qv::kNoCase);
    if (encrypted) d.encrypted();
    return d;
}

constexpr const char* kSecret = "Quarterly figures of the Zebulon account ";

std::string subjectOf(std::uint32_t i) {
    return kSecret + std::to_string(i * 7919 % 100003);
}

bool holdsSecret(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.find("Zebulon") != std::string::npos ||
           bytes.find("ZEBULON") != std::string::npos;
}

void fill(qv::DataFile& f, std::uint32_t count) {
    ASSERT_TRUE(f.create()) << f.errorText();
    ASSERT_TRUE(f.open()) << f.errorText();
    f.send("FULLBUILD=OFF");
    ASSERT_TRUE(f.stream()) << f.errorText();
    for (std::uint32_t i = 1; i <= count; ++i) {
        f.clear();
        f.field("ID") = i;
        f.field("SUBJECT") = subjectOf(i);
        ASSERT_TRUE(f.append()) << f.errorText();
    }
    ASSERT_TRUE(f.flush()) << f.errorText();
}

TEST_F(Spied, AKeyBuildOfAnEncryptedFileSortsInMemory) {
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TempDir dir;
        qv::DataFile f(subjectsDecl(encrypted));
        f.setName(dir.file(encrypted ? "IDX013.TPS" : "IDX004.TPS"));
        if (encrypted) f.setOwner("Owner-A");
        fill(f, 120000);
        temporaryOpens = 0;
        ASSERT_TRUE(f.build()) << f.errorText();
        if (encrypted)
            EXPECT_EQ(temporaryOpens, 0) << "a key build wrote the records to a temporary file";
        else
            EXPECT_GT(temporaryOpens, 0) << "the build no longer sorts more than the cache holds";
        f.clear();
        f.field("SUBJECT") = subjectOf(5);
        EXPECT_TRUE(f.get(f.key("SubjectKey"))) << f.errorText();
        EXPECT_FALSE(encrypted && holdsSecret(dir.file("IDX013.TPS")));
    }
}

TEST_F(Spied, AnOpenTransactionOnAnEncryptedFileLeavesNoTextBesideIt) {
    TempDir dir;
    qv::DataFile f(subjectsDecl(true));
    f.setName(dir.file("IDX013.TPS"));
    f.setOwner("Owner-A");
    fill(f, 3000);
    ASSERT_TRUE(f.build()) << f.errorText();
    temporaryOpens = 0;
    ASSERT_TRUE(qv::logout(5, {&f})) << qv::errorText();
    for (std::uint32_t i = 1; i <= 3000; i += 3) {
        f.clear();
        f.field("ID") = i;
        ASSERT_TRUE(f.get(f.key("IdKey"))) << f.errorText();
        f.field("SUBJECT") = subjectOf(i + 1);
        ASSERT_TRUE(f.put()) << f.errorText();
        f.clear();
        f.field("ID") = 100000 + i;
        f.field("SUBJECT") = subjectOf(i + 2);
        ASSERT_TRUE(f.add()) << f.errorText();
    }
    // A kill here leaves the files as they are now.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
        EXPECT_FALSE(holdsSecret(entry.path())) << entry.path().filename();
    }
    EXPECT_GE(files, 2);  // the file and its journal at least
    EXPECT_EQ(temporaryOpens, 0);
    ASSERT_TRUE(qv::rollback()) << qv::errorText();
}

}  // namespace
