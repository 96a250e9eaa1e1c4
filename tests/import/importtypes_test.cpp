// The import-type table, FileTypeList and DefaultMasks.
#include "core/importtypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Holds the table to fixed columns, with the entry at index i carrying code i + 1, so an entry's
// place and its code cannot drift apart.
TEST(ImportFileTypes, EntriesAreNamePaddedTo22ThenTheCode) {
    for (std::size_t i = 0; i < qv::ImportFileTypes.size(); ++i) {
        const std::string_view e = qv::ImportFileTypes[i];
        // An assertion, because substr(22) throws on an entry shorter than 22 characters.
        ASSERT_EQ(e.size(), 25u) << i;
        // Room for three digits and the terminator; index 0 gives "001".
        char code[4];
        std::snprintf(code, sizeof code, "%03zu", i + 1);
        EXPECT_EQ(e.substr(22), code) << i;
        EXPECT_NE(e[0], ' ') << i;
    }
}

TEST(FileTypeList, ListsThirtyTypesInCodeOrder) {
    std::uint32_t code = 17;
    std::string name;
    // The stale row shows that the list is replaced: if rows were appended, there would be 31.
    std::vector<qv::FileTypeRow> list = {{"left over", 99}};
    qv::FileTypeList(code, 22, name, list);
    EXPECT_EQ(code, 17u);
    EXPECT_EQ(name, "WinCIM");
    // Codes run up to 31 with 29 left out, which makes thirty rows. Below the gap a row's index is
    // its code less one, as with list[10] and code 11; code 31 sits at index 29.
    ASSERT_EQ(list.size(), 30u);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const auto& a, const auto& b) { return a.code < b.code; }));
    for (const qv::FileTypeRow& r : list) {
        EXPECT_NE(r.name, "Reserv");
        EXPECT_NE(r.name, "Gravity");
        EXPECT_NE(r.code, 29);
    }
    EXPECT_EQ(list.front().name, "AUTOSIG");
    EXPECT_EQ(list.back().code, 31);
    EXPECT_EQ(list.back().name, "OUI");
    EXPECT_EQ(list[10].name, "NavCIS 1.7x-");
    EXPECT_EQ(list[10].code, 11);
}

struct NameCase {
    std::uint32_t code;
    std::size_t nameLength;
    std::string name;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameCase. It keeps failure output to the code and length.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << "code " << c.code << " length " << c.nameLength;
}

class FileTypeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileTypeName, IsTheListedNameOrEmpty) {
    std::uint32_t code = GetParam().code;
    // Starts non-empty so that an unlisted code is seen to clear the name and not merely leave it
    // alone.
    std::string name = "previous";
    std::vector<qv::FileTypeRow> list;
    qv::FileTypeList(code, GetParam().nameLength, name, list);
    EXPECT_EQ(name, GetParam().name) << GetParam().code;
    // The code is passed by reference and may be changed, as zero is; an unlisted code must come
    // back as it was.
    EXPECT_EQ(code, GetParam().code);
    EXPECT_EQ(list.size(), 30u);
}

// Code 23 comes twice to show the length limit: cut to 7 characters, "Outlook Express Mail" gives
// "Outlook". Code 29 is the gap inside the list, while 32, 35 and 36 lie beyond its last code.
INSTANTIATE_TEST_SUITE_P(
    Codes, FileTypeName,
    ::testing::Values(NameCase{1, 22, "AUTOSIG"}, NameCase{3, 22, "CompuServe 3.x"},
                      NameCase{23, 22, "Outlook Express Mail"}, NameCase{23, 7, "Outlook"},
                      NameCase{25, 22, "NavCIS Save format"}, NameCase{30, 22, "Agent Mail"},
                      NameCase{29, 22, ""}, NameCase{32, 22, ""}, NameCase{35, 22, ""},
                      NameCase{36, 22, ""}));

TEST(FileTypeList, CodeZeroBecomesTheDefaultWithAnEmptyList) {
    std::uint32_t code = 0;
    std::string name;
    std::vector<qv::FileTypeRow> list = {{"left over", 99}};
    qv::FileTypeList(code, 22, name, list);
    EXPECT_EQ(code, 17u);
    EXPECT_EQ(name, "WinCIM");
    // Zero only settles the default. A caller that also wants the rows has to call again with the
    // returned 17, which fills the list as in the first test.
    EXPECT_TRUE(list.empty());
}

// The masks expected after the call, separated by semicolons; "keep;me" stands for a code that
// leaves the caller's text untouched.
struct MaskCase {
    std::uint32_t code;
    std::string masks;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << "code " << c.code;
}

class DefaultMasksOf : public ::testing::TestWithParam<MaskCase> {};

TEST_P(DefaultMasksOf, SetsTheMasksOrKeepsThem) {
    // Filled beforehand so that a code without masks can be told from one that sets an empty text.
    qv::FixedString<254> masks("keep;me");
    qv::DefaultMasks(GetParam().code, masks.ref());
    EXPECT_EQ(masks.str(), GetParam().masks) << GetParam().code;
}

// Code 29 has a mask although FileTypeList does not list it, so the two functions do not cover the
// same codes. Zero gets no default here and keeps the text.
INSTANTIATE_TEST_SUITE_P(
    Codes, DefaultMasksOf,
    ::testing::Values(MaskCase{1, "*.ATO"}, MaskCase{3, "FCABINET.DAT"},
                      MaskCase{4, "*.THD;*.MSG;*.PLX"}, MaskCase{11, "HRECV.DBF"},
                      MaskCase{14, "*.MSG;*.PRG;*.OBS"}, MaskCase{16, "*."},
                      MaskCase{17, "*.THD;*.MSG;*.PLX"}, MaskCase{19, "*.MSG;*.OLD"},
                      MaskCase{29, "*.*"}, MaskCase{31, "MESSAGE.DBF"}, MaskCase{32, "keep;me"},
                      MaskCase{35, "keep;me"}, MaskCase{36, "keep;me"}, MaskCase{0, "keep;me"}));

}  // namespace
