// Appends without key upkeep in the TOPSPEED driver (a file sent "FULLBUILD=OFF"): until the
// build the appended records are read in file order only; the build gives them their keys, in
// bulk or sorted into the existing ones, and a unique key the appends broke fails that build
// and leaves the records for the caller to take back.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testutil.h"

using qvtest::TempDir;

namespace {

qv::FileDecl pairDecl() {
    qv::FileDecl d("Pairs", "PAI", qv::Driver::TopSpeed);
    d.ulong("SYSID").ulong("WORDID");
    d.key("by_SysID", {qv::asc("SYSID"), qv::asc("WORDID")}, qv::kPrimary | qv::kOpt)
        .key("by_WordId", {qv::asc("WORDID")}, qv::kDup | qv::kOpt);
    return d;
}

class TpsAppend : public ::testing::Test {
public:
    void SetUp() override {
        file.setName(dir.file("IDX029.TPS"));
        ASSERT_TRUE(file.create()) << file.errorText();
        ASSERT_TRUE(file.open()) << file.errorText();
    }
    bool append(std::uint32_t sysId, std::uint32_t wordId) {
        file.field("SYSID") = sysId;
        file.field("WORDID") = wordId;
        return file.append();
    }
    // The records by the duplicate key (or in file order), as (SYSID, WORDID).
    std::vector<std::pair<std::int64_t, std::int64_t>> byWord(bool fileOrder = false) {
        std::vector<std::pair<std::int64_t, std::int64_t>> out;
        EXPECT_TRUE(file.set(fileOrder ? -1 : file.key("by_WordId")));
        while (file.next()) out.emplace_back(file.field("SYSID").num(), file.field("WORDID").num());
        return out;
    }

    TempDir dir;
    qv::DataFile file{pairDecl()};
};

TEST_F(TpsAppend, AppendsKeepKeysUnlessSentFullBuildOff) {
    EXPECT_TRUE(file.appendKeepsKeys());
    ASSERT_TRUE(append(1, 7));
    EXPECT_FALSE(append(1, 7));
    EXPECT_EQ(file.errorCode(), qv::err::kDuplicateKey);
    file.send("FULLBUILD=OFF");
    EXPECT_FALSE(file.appendKeepsKeys());
    ASSERT_TRUE(append(2, 7));
    ASSERT_TRUE(append(1, 3));
    const std::vector<std::pair<std::int64_t, std::int64_t>> kept = {{1, 7}};
    const std::vector<std::pair<std::int64_t, std::int64_t>> stored = {{1, 7}, {2, 7}, {1, 3}};
    EXPECT_EQ(byWord(), kept);  // no key yet for the appended ones
    EXPECT_EQ(byWord(true), stored);
    file.field("SYSID") = 2u;
    file.field("WORDID") = 7u;
    EXPECT_FALSE(file.get(file.key("by_SysID")));
    ASSERT_TRUE(file.build()) << file.errorText();
    EXPECT_TRUE(file.get(file.key("by_SysID")));
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{1, 3}, {1, 7}, {2, 7}};
    EXPECT_EQ(byWord(), expected);
    // Closed and opened again, the keys are whole: no build is asked for.
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.open()) << file.errorText();
    EXPECT_EQ(byWord(), expected);
}

TEST_F(TpsAppend, ClosedBeforeTheBuildOpensWithItsKeys) {
    file.send("FULLBUILD=OFF");
    ASSERT_TRUE(file.stream());
    for (std::uint32_t n = 1; n <= 100; ++n) ASSERT_TRUE(append(n, 101 - n));
    ASSERT_TRUE(file.close());
    ASSERT_TRUE(file.open()) << file.errorText();
    EXPECT_EQ(file.errorCode(), 0);
    EXPECT_EQ(byWord().front(), (std::pair<std::int64_t, std::int64_t>{100, 1}));
}

// Few appends to many records: sorted into the indexes there are.
TEST_F(TpsAppend, FewAppendsJoinTheKeysThereAre) {
    for (std::uint32_t n = 1; n <= 50; ++n) ASSERT_TRUE(append(n, n % 5 + 1));
    file.send("FULLBUILD=OFF");
    for (std::uint32_t w : {9u, 1u, 4u}) ASSERT_TRUE(append(100, w));
    ASSERT_TRUE(file.build()) << file.errorText();
    const auto rows = byWord();
    ASSERT_EQ(rows.size(), 53u);
    EXPECT_EQ(rows[10], (std::pair<std::int64_t, std::int64_t>{100, 1}));  // after the ten 1s
    EXPECT_EQ(rows.back(), (std::pair<std::int64_t, std::int64_t>{100, 9}));
    file.field("SYSID") = 100u;
    file.field("WORDID") = 4u;
    EXPECT_TRUE(file.get(file.key("by_SysID")));
    EXPECT_FALSE(append(100, 4) && file.build());
    EXPECT_EQ(file.errorCode(), qv::err::kDuplicateKey);
}

TEST_F(TpsAppend, BrokenUniqueKeyFailsTheBuildAndKeepsTheRecords) {
    file.send("FULLBUILD=OFF");
    ASSERT_TRUE(append(1, 7));
    ASSERT_TRUE(append(1, 7));
    EXPECT_FALSE(file.build());
    EXPECT_EQ(file.errorCode(), qv::err::kDuplicateKey);
    EXPECT_EQ(file.records(), 2);
    // The appended record taken back from the end, the build succeeds.
    ASSERT_TRUE(file.set());
    ASSERT_TRUE(file.previous());
    ASSERT_TRUE(file.remove());
    ASSERT_TRUE(file.build()) << file.errorText();
    EXPECT_EQ(byWord().size(), 1u);
}

}  // namespace

// The build keys each record by what it holds then, also when it was changed or replaced after
// its append.
TEST_F(TpsAppend, BuildKeysRecordsChangedAfterTheirAppend) {
    using Rows = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"rewritten",
         [&] {
             ASSERT_TRUE(file.set());
             ASSERT_TRUE(file.previous());
             file.field("WORDID") = 1u;
             ASSERT_TRUE(file.put()) << file.errorText();
         }},
        {"removed and appended again",
         [&] {
             ASSERT_TRUE(file.set());
             ASSERT_TRUE(file.previous());
             ASSERT_TRUE(file.remove());
             ASSERT_TRUE(append(3, 1));
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(file.empty());
        ASSERT_TRUE(file.build());
        ASSERT_TRUE(append(1, 5));
        file.send("FULLBUILD=OFF");
        ASSERT_TRUE(append(2, 6));
        ASSERT_TRUE(append(3, 9));
        change();
        ASSERT_TRUE(file.build()) << file.errorText();
        EXPECT_EQ(byWord(), (Rows{{3, 1}, {1, 5}, {2, 6}}));
        file.field("SYSID") = 3u;
        file.field("WORDID") = 9u;
        EXPECT_FALSE(file.get(file.key("by_SysID")));
    }
}
