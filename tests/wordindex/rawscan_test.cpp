// The raw scan of the word-list file: its header read, its damaged headers, and lookups in the
// four modes over a file written byte for byte.
#include "wordindex/rawscan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/installation.h"
#include "dictionary/dictionary.h"
#include "support/recorder.h"
#include "wordindex/wordlistfile.h"

namespace qv {
namespace {

using qvtest::DatBytes;

// Each test writes a word-list file into a temporary directory and points the global WordList at
// it. readHeader fills fields_ and info_, and lookup hands both to a scan, so a header read has to
// come before any lookup. boxes_ collects the message boxes raised on the way, which is how the
// tests tell one refusal from another.
class RawScan : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.file("IDX028.DAT");
        WordList.setName(path_);
    }
    // WordList outlives the fixture, so without this a later test would still find the path of
    // this test's directory in it.
    void TearDown() override { WordList.setName(""); }

    // The words of the scan tests, records 1 to 13; record 4 is deleted.
    DatBytes words() {
        DatBytes b = qvtest::datHeader();
        const char* list[] = {"SMITH",  "SMYTH",    "SCHMIDT",  "SMITHSON",  "COLOR",
                              "COLOUR", "COLLAR",   "DISCOLOR", "TELEPHONE", "HOTEL",
                              "TEL",    "INDEXING", "FINDING"};
        // addWord gets the record's place counted from 1, so the mark at i == 3 falls on record 4,
        // SMITHSON.
        for (std::uint32_t i = 0; i < 13; ++i) qvtest::addWord(b, i + 1, list[i], i == 3);
        return b;
    }

    bool readHeader(const DatBytes& bytes) {
        qvtest::writeDat(path_, bytes);
        // info_ starts from its defaults at every read, so no value of an earlier file can pass
        // for one just read.
        info_ = {};
        return ReadDatHeader(WordList, fields_, info_);
    }

    // Runs a scan to its end: step returns false when there is nothing more to read, and the
    // matches of all steps gather in the one list, as record numbers.
    std::vector<std::uint32_t> lookup(const LookupRequest& request) {
        std::vector<std::uint32_t> found;
        WordListScan scan;
        EXPECT_TRUE(scan.start(info_, fields_, request));
        while (scan.step(found)) {
        }
        return found;
    }

    qvtest::TempDir dir_;
    std::string path_;
    DatFileInfo info_;
    DatFieldQueue fields_;
    qvtest::Recorder boxes_;
};

TEST_F(RawScan, HeaderGivesTheWordFieldAndTheBlock) {
    ASSERT_TRUE(readHeader(words()));
    ASSERT_EQ(fields_.size(), 1u);
    EXPECT_EQ(fields_[0].name, "WOR:THEWORD");
    EXPECT_EQ(fields_[0].start, 9u);
    EXPECT_EQ(fields_[0].length, 40u);
    EXPECT_EQ(info_.records, 13u);
    EXPECT_EQ(info_.recordLength, 53u);
    // The header takes 85 bytes and a field descriptor 27, so 166 is the place after three
    // descriptors. Only the word field is expected in the list.
    EXPECT_EQ(info_.dataOffset, 166u);
    // A block is as many whole records as fit in 655350 bytes: 12365 records of 53 bytes, or
    // 655345 bytes. No record is split between two blocks.
    EXPECT_EQ(info_.recordsPerBlock, 655350u / 53u);
    EXPECT_EQ(info_.blockSize, 655350u / 53u * 53u);
    // The expected name keeps the path up to its first dot and puts MEM after it, so IDX028.DAT
    // gives IDX028.MEM.
    EXPECT_EQ(info_.memoName, path_.substr(0, path_.find('.') + 1) + "MEM");
    EXPECT_FALSE(info_.hasMemo);
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Checks the reader against a file the database driver keeps open, where the other tests use bytes
// laid out by the test helpers.
TEST_F(RawScan, TheDriversOwnWordListReadsAlike) {
    qvtest::Installation install;
    OP_CLOSE(kOpen, 28, 29);
    qvtest::writeIndex({{7, "PRINTER", {1}}, {8, "MODEM", {2}}});
    DatFileInfo info;
    ASSERT_TRUE(ReadDatHeader(WordList, fields_, info)) << boxes_.lastText();
    ASSERT_FALSE(fields_.empty());
    EXPECT_EQ(fields_[0].length, 40u);
    info_ = info;
    // The hit is 2, the place of MODEM in the file, and not the 8 written with it: a scan answers
    // with record numbers.
    EXPECT_EQ(lookup({LookupMode::PatternFromStart, "MOD", 0, false, true}),
              std::vector<std::uint32_t>{2});
    OP_CLOSE(kClose, 28, 29);
}

// The modes differ in where a match may lie. TEL as a Pattern is found inside HOTEL (10) as well
// as in TELEPHONE (9), while PatternFromStart leaves HOTEL out. With the fourth value true, TEL as
// a Pattern finds only the word TEL (11).
TEST_F(RawScan, LookupsInTheFourModes) {
    ASSERT_TRUE(readHeader(words()));
    using V = std::vector<std::uint32_t>;
    // The third value is the number of errors an approximate match may have. COLOUR is one letter
    // away from COLOR and DISCOLOR contains it, so both are found with 1; COLLAR needs an added L
    // and an A for the O, so it appears only with 2. A pattern of nothing but asterisks finds no
    // word rather than all of them.
    const struct {
        LookupRequest request;
        V found;
    } cases[] = {
        // Record 4 (SMITHSON) is deleted: never tested, still counted.
        {{LookupMode::SoundAlike, "S53", 0, false, false}, V{1, 2}},
        {{LookupMode::Approximate, "COLOR", 1, false, false}, V{5, 6, 8}},
        {{LookupMode::Approximate, "COLOR", 2, false, false}, V{5, 6, 7, 8}},
        {{LookupMode::Approximate, "TEL", 1, true, false}, V{10, 11}},
        {{LookupMode::Pattern, "TEL", 0, false, false}, V{9, 10, 11}},
        {{LookupMode::Pattern, "TEL", 0, true, false}, V{11}},
        {{LookupMode::Pattern, "C?L", 0, false, false}, V{5, 6, 7, 8}},
        {{LookupMode::PatternFromStart, "TEL", 0, false, true}, V{9, 11}},
        {{LookupMode::PatternFromStart, "TEL", 0, true, true}, V{11}},
        {{LookupMode::PatternFromStart, "IND*NG", 0, false, true}, V{12}},
        {{LookupMode::Pattern, "*ING", 0, true, false}, V{12, 13}},
        {{LookupMode::Pattern, "***", 0, false, false}, V{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookup(c.request), c.found)
            << int(c.request.mode) << " " << c.request.pattern << " k=" << c.request.degree;
}

// The area is exactly two blocks, 24730 records, so no short block marks its end. The word sought
// is record 12365, the last of the first block, where a slip in the counting across blocks would
// show.
TEST_F(RawScan, ADataAreaOfWholeBlocksEndsOnAnEmptyRead) {
    DatBytes b = qvtest::datHeader();
    const std::uint32_t perBlock = 655350 / 53;
    for (std::uint32_t i = 1; i <= 2 * perBlock; ++i)
        qvtest::addWord(b, i, i == perBlock ? "LAST" : "WORD");
    ASSERT_TRUE(readHeader(b));
    std::vector<std::uint32_t> found;
    WordListScan scan;
    ASSERT_TRUE(scan.start(info_, fields_, {LookupMode::Pattern, "LAST", 0, true, false}));
    EXPECT_TRUE(scan.step(found));
    EXPECT_TRUE(scan.step(found));
    EXPECT_EQ(scan.percent(), 100);
    // Both blocks are read and percent is already 100, yet only this third call, which finds no
    // data, reports the end.
    EXPECT_FALSE(scan.step(found));
    EXPECT_EQ(found, std::vector<std::uint32_t>{perBlock});
    EXPECT_EQ(scan.lastRecord(), 2 * perBlock);
}

TEST_F(RawScan, AnEmptyDataAreaFindsNothing) {
    ASSERT_TRUE(readHeader(qvtest::datHeader()));
    EXPECT_TRUE(lookup({LookupMode::Pattern, "A", 0, false, false}).empty());
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Each damage, patched into a sound file, is its message and no lookup.
TEST_F(RawScan, DamagedHeadersAreMessages) {
    // Most cases share these two texts, so the caption is compared too.
    const char* header = "Error Reading DAT File header. Aborting";
    const char* fieldInfo = "Error Reading Field Info. Aborting";
    const struct {
        const char* what;
        void (*damage)(DatBytes&);
        const char* caption;
        const char* text;
    } cases[] = {
        {"record length 0", [](DatBytes& b) { qvtest::put16(b, 19, 0); }, "Error Reading Header",
         header},
        {"record length within the prefix", [](DatBytes& b) { qvtest::put16(b, 19, 5); },
         "Error Reading Header", header},
        {"record count beyond the file", [](DatBytes& b) { qvtest::put32(b, 5, 14); },
         "Error Reading Header", header},
        {"huge record count", [](DatBytes& b) { qvtest::put32(b, 5, 0xFFFFFFFF); },
         "Error Reading Header", header},
        {"data offset beyond the file", [](DatBytes& b) { qvtest::put32(b, 21, 0x7FFFFFFF); },
         "Error Reading Header", header},
        {"short header", [](DatBytes& b) { b.resize(84); }, "Error Reading Header", header},
        {"encrypted", [](DatBytes& b) { b[2] = 4; }, "File Type",
         "file is locked, owned, encripted,compressed, or something bad. Aborting"},
        {"too many fields", [](DatBytes& b) { qvtest::put16(b, 13, 1001); }, "Error Reading Header",
         "Max number of fields supported is 1000"},
        {"field descriptors beyond the file", [](DatBytes& b) { qvtest::put16(b, 13, 900); },
         "Error Reading Field Info", fieldInfo},
        {"word field outside the record", [](DatBytes& b) { qvtest::put16(b, 85 + 27 + 17, 30); },
         "Error Reading Field Info", fieldInfo},
    };
    // The sound file is 855 bytes: 166 before the data and 13 records of 53. A count of 14 would
    // need 908. The huge count matters because 0xFFFFFFFF * 53 + 166 wraps round to 113 in 32
    // bits, which would seem to fit. 900 fields stay under the limit of 1000 but their descriptors
    // would end at byte 24385, and a 40-character word at offset 30 runs past a 53-byte record.
    for (const auto& c : cases) {
        DatBytes b = words();
        c.damage(b);
        boxes_.clear();
        EXPECT_FALSE(readHeader(b)) << c.what;
        ASSERT_EQ(boxes_.boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes_.lastCaption(), c.caption) << c.what;
        EXPECT_EQ(boxes_.lastText(), c.text) << c.what;
    }
}

TEST_F(RawScan, MissingFileAndNameWithoutExtension) {
    // SetUp only names the file; nothing has been written there yet.
    EXPECT_FALSE(ReadDatHeader(WordList, fields_, info_));
    EXPECT_EQ(boxes_.lastCaption(), "No File to Search");
    EXPECT_EQ(boxes_.lastText(), "The File to be Searched Does Not Exist!");

    // The contents are sound this time, so the name alone causes the refusal.
    const std::string plain = dir_.file("IDX028");
    qvtest::writeDat(plain, words());
    WordList.setName(plain);
    info_ = {};
    EXPECT_FALSE(ReadDatHeader(WordList, fields_, info_));
    EXPECT_EQ(boxes_.lastCaption(), "Bad File Name");
    EXPECT_EQ(boxes_.lastText(), ". must be in file name indicating an extension");
}

// A refresh picks up records added since the header was read. When the header then claims 15
// records while the file holds 14, it fails and info_ keeps the last good count.
TEST_F(RawScan, RefreshTakesTheCountAndChecksItAgainstTheFile) {
    DatBytes b = words();
    ASSERT_TRUE(readHeader(b));
    qvtest::addWord(b, 14, "NEWWORD");
    qvtest::writeDat(path_, b);
    ASSERT_TRUE(RefreshDatInfo(WordList, fields_, info_));
    EXPECT_EQ(info_.records, 14u);

    qvtest::put32(b, 5, 15);
    qvtest::writeDat(path_, b);
    EXPECT_FALSE(RefreshDatInfo(WordList, fields_, info_));
    EXPECT_EQ(boxes_.lastText(), "Error Reading DAT File header. Aborting");
    EXPECT_EQ(info_.records, 14u);
}

// A default DatFileInfo describes no file, so start refuses it before any step.
TEST_F(RawScan, AScanWithoutAHeaderReadIsAMessage) {
    WordListScan scan;
    EXPECT_FALSE(scan.start(DatFileInfo{}, DatFieldQueue{}, {}));
    EXPECT_EQ(boxes_.lastText(), "Error Reading DAT File header. Aborting");
}

// The first entry, ALL, begins where the array does; the others add 20 bytes per row and 10 per
// column to 9, so element 2,2 begins at 9 + 20 + 10 = 39.
TEST_F(RawScan, ArrayFieldsGetAnEntryPerElement) {
    DatBytes b = qvtest::datHeader();
    // THEWORD becomes an array of 2 by 2 elements of 10 characters: 20 bytes between rows.
    qvtest::put16(b, 85 + 27 + 19, 10);
    qvtest::put16(b, 85 + 27 + 23, 1);
    qvtest::put16(b, 17, 1);
    const std::uint8_t array[] = {0, 0, 2, 0, 0, 0, 2, 0, 20, 0, 2, 0, 10, 0};
    b.insert(b.end(), std::begin(array), std::end(array));
    // The array description lies between the field descriptors and the data, so the data offset
    // moves on by its 14 bytes. That works because this file has no records yet.
    qvtest::put32(b, 21, static_cast<std::uint32_t>(b.size()));
    ASSERT_TRUE(readHeader(b)) << boxes_.lastText();
    const struct {
        const char* name;
        std::uint32_t start;
    } expected[] = {{"WOR:THEWORD     ALL", 9},
                    {"WOR:THEWORD     1,1", 9},
                    {"WOR:THEWORD     1,2", 19},
                    {"WOR:THEWORD     2,1", 29},
                    {"WOR:THEWORD     2,2", 39}};
    ASSERT_EQ(fields_.size(), std::size(expected));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        EXPECT_EQ(fields_[i].name, expected[i].name);
        EXPECT_EQ(fields_[i].start, expected[i].start) << expected[i].name;
        EXPECT_EQ(fields_[i].length, 10u);
    }
}

}  // namespace
}  // namespace qv
