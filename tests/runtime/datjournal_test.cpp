// Tests of a CLARION file's journal: how the decision of a cut-short commit is read from the
// transaction database.
#include "runtime/datjournal.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "testutil.h"

using qvtest::TempDir;

namespace {

namespace fs = std::filesystem;

// Every file of the folder with its bytes.
std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

// A transaction database as a commit leaves it: the table of tokens with `token` in it.
void makeDecider(const std::string& path, std::uint64_t token) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE qvtx(token INTEGER PRIMARY KEY); INSERT INTO qvtx VALUES(" +
        std::to_string(token) + ")";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(DatJournalDecision, ATokenCommittedExactlyWhenTheDatabaseRecordsIt) {
    TempDir dir;
    const std::string decider = dir.file(".qvtrans");
    makeDecider(decider, 77);
    const auto before = filesIn(dir.path());
    for (const auto& [token, expected] : {std::pair{77ull, true}, std::pair{78ull, false}}) {
        SCOPED_TRACE(token);
        bool committed = !expected;
        EXPECT_FALSE(qv::transactionCommitted(decider, token, &committed));
        EXPECT_EQ(committed, expected);
    }
    EXPECT_EQ(filesIn(dir.path()), before) << "reading the decision wrote to the folder";
}

// A folder's first commit killed after SQLite began its journal and before the database got a
// page: nothing committed there, and the files stay for the database's own next connection.
TEST(DatJournalDecision, IsReadWithoutTouchingAJournalOfTheDatabase) {
    TempDir dir;
    const std::string decider = dir.file(".qvtrans");
    std::ofstream(decider, std::ios::binary).flush();
    {
        std::ofstream journal(decider + "-journal", std::ios::binary);
        const unsigned char header[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
        journal.write(reinterpret_cast<const char*>(header), sizeof header);
        journal << std::string(504, '\0');
    }
    const auto before = filesIn(dir.path());
    bool committed = true;
    EXPECT_FALSE(qv::transactionCommitted(decider, 77, &committed));
    EXPECT_FALSE(committed);
    EXPECT_EQ(filesIn(dir.path()), before) << "reading the decision wrote to the folder";
}

TEST(DatJournalDecision, NothingCommittedWhereNoDatabaseIs) {
    TempDir dir;
    bool committed = true;
    EXPECT_FALSE(qv::transactionCommitted(dir.file(".qvtrans"), 77, &committed));
    EXPECT_FALSE(committed);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
