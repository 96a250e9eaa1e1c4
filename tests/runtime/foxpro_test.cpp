// The FOXPRO driver on xBase tables and memo files the tests write byte for byte: the fields as
// the declaration lays them out, memos of the three memo formats, code pages, deleted records,
// and tables of another layout or damaged anywhere, which are errors and never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "readers/xbasefixture.h"
#include "runtime/datafile.h"
#include "runtime/datetime.h"
#include "runtime/testutil.h"

namespace {

using qvtest::XBaseTable;
using qvtest::XField;
using qvtest::XMemo;
namespace err = qv::err;

// The table as it lies on disk, in the order declaration() names the same fields. Tests that
// damage single bytes count on these widths: after the flag byte of a record come 8 for NAME, 8
// for DAY, 6 for COUNT and 1 for FLAG, then the memo number.
std::vector<XField> fields() {
    return {{"NAME", 'C', 8}, {"DAY", 'D'}, {"COUNT", 'N', 6}, {"FLAG", 'L'}, {"TEXT", 'M'}};
}

// The layout the driver checks a table against. COUNT is a REAL although the table keeps it as
// decimal text, and FLAG, an L field on disk, is a string of one character.
qv::FileDecl declaration() {
    qv::FileDecl d("T", "T", qv::Driver::FoxPro);
    d.string("NAME", 8).date("DAY").real("COUNT").string("FLAG", 1).memoField("TEXT");
    return d;
}

// GoogleTest builds a new fixture for each test, so each starts with a folder and a file object of
// its own; rounds of a loop inside one test share both.
class FoxPro : public ::testing::Test {
protected:
    // Writes `table` as T.DBF (with its memo file) and opens it.
    bool open(const XBaseTable& table) {
        table.write(dir.file("T"));
        return openWritten();
    }
    // Opens whatever bytes lie at T.DBF, so a test can write or damage the files itself first. A
    // failure leaves its code in `file` for the test to read.
    bool openWritten() {
        file.setName(dir.file("T.DBF"));
        return file.open(qv::Access::ReadOnlyShared);
    }
    std::string name() { return file.field("NAME").str(); }

    // Declared before `file`, so it is destroyed after it: the file object goes while its folder
    // is still there.
    qvtest::TempDir dir;
    qv::DataFile file{declaration()};
};

TEST_F(FoxPro, RecordsComeInFileOrderAsDeclaredWithTheirMemos) {
    XBaseTable t(fields());
    t.add({{"NAME", "Alpha"},
           {"DAY", "19980105"},
           {"COUNT", "  4711"},
           {"FLAG", "T"},
           {"TEXT", "first\r\ntext"}});
    t.add({{"NAME", "Beta"}, {"DAY", "20010230"}, {"COUNT", "-12.5"}});  // no such day
    t.add({{"NAME", "Gone"}, {"TEXT", "deleted"}}, true);
    t.add({{"NAME", "Delta"}, {"COUNT", "x1"}, {"TEXT", "last"}});
    ASSERT_TRUE(open(t)) << file.errorText();
    // The size of the record in memory, not on disk: the date takes 4 bytes instead of 8 digits,
    // the REAL 8 instead of 6 characters, and the memo 4.
    EXPECT_EQ(file.recordSize(), 8u + 4 + 8 + 1 + 4);
    // The deleted record counts too, although only three of the four can be read.
    EXPECT_EQ(file.records(), 4);

    ASSERT_TRUE(file.set());
    ASSERT_TRUE(file.next());
    EXPECT_EQ(name(), "Alpha");
    EXPECT_EQ(file.field("DAY").num(), qv::makeDate(1, 5, 1998));
    EXPECT_EQ(file.field("COUNT").real(), 4711.0);
    EXPECT_EQ(file.field("FLAG").str(), "T");
    EXPECT_EQ(file.memoText("TEXT"), "first\r\ntext");
    EXPECT_EQ(file.pointer(), 1);

    ASSERT_TRUE(file.next());
    EXPECT_EQ(name(), "Beta");
    // 20010230 has eight digits but names 30 February, so the date becomes 0 while the record
    // itself still reads without an error.
    EXPECT_EQ(file.field("DAY").num(), 0);
    EXPECT_EQ(file.field("COUNT").real(), -12.5);
    EXPECT_EQ(file.memoText("TEXT"), "");  // a blank memo number: no memo

    // A deleted record makes next() fail yet still moves the pointer onto it, so the following
    // next() goes on with record 4. A loop that ends at the first failure would stop here.
    EXPECT_FALSE(file.next());
    EXPECT_EQ(file.errorCode(), err::kRecordNotFound);  // the deleted one
    EXPECT_EQ(file.pointer(), 3);

    ASSERT_TRUE(file.next());
    EXPECT_EQ(name(), "Delta");
    EXPECT_EQ(file.field("COUNT").real(), 0.0);  // not a number
    EXPECT_EQ(file.memoText("TEXT"), "last");
    EXPECT_FALSE(file.next());
    // The end has a code of its own, which is how a caller tells it from a deleted record.
    EXPECT_EQ(file.errorCode(), err::kRecordNotAvailable);

    // By record number, by position, and backwards.
    const std::string second = [&] {
        EXPECT_TRUE(file.getPointer(2));
        return file.position();
    }();
    // Moves away from record 2 first, so that getPosition() has to go back to it.
    ASSERT_TRUE(file.getPointer(4));
    ASSERT_TRUE(file.getPosition(second));
    EXPECT_EQ(name(), "Beta");
    // With -1 instead of a key the reset is in file order. The next read returns the record at the
    // position itself, not the one after it.
    ASSERT_TRUE(file.reset(-1, second));
    ASSERT_TRUE(file.next());
    EXPECT_EQ(name(), "Beta");
    ASSERT_TRUE(file.set());
    // After set() without a position, reading backwards begins at the last record.
    ASSERT_TRUE(file.previous());
    EXPECT_EQ(name(), "Delta");
    // Record numbers run from 1 to 4, so 5 and 0 are the nearest ones outside.
    EXPECT_FALSE(file.getPointer(5));
    EXPECT_FALSE(file.getPointer(0));
}

TEST_F(FoxPro, NumbersAreReadFromDecimalDigitsOnly) {
    // The hexadecimal, infinity and NaN spellings are ones strtod() would accept; here they give
    // 0, as does a blank between digits. None of them makes the record an error.
    const std::pair<const char*, double> cases[] = {
        {"  4711", 4711}, {"-12.5", -12.5}, {"  .5", 0.5}, {"", 0},    {"x1", 0},
        {"0x1A", 0},      {"  inf", 0},     {"nan", 0},    {"1 2", 0},
    };
    XBaseTable t(fields());
    for (const auto& [stored, value] : cases) t.add({{"NAME", "n"}, {"COUNT", stored}});
    ASSERT_TRUE(open(t));
    for (const auto& [stored, value] : cases) {
        SCOPED_TRACE(stored);
        // No set() is needed: after open() the first next() reads record 1.
        ASSERT_TRUE(file.next());
        EXPECT_EQ(file.field("COUNT").real(), value);
    }
}

TEST_F(FoxPro, MemosOfEachMemoFormatReadAlike) {
    const std::string longText(700, 'z');  // more than one block of each format
    for (XMemo memo : {XMemo::Fpt, XMemo::Dbt3, XMemo::Dbt4}) {
        SCOPED_TRACE(static_cast<int>(memo));
        // Closes the table of the round before, since the next one is written under the same name.
        file.close();
        XBaseTable t(fields(), memo);
        t.add({{"NAME", "one"}, {"TEXT", "short"}});
        t.add({{"NAME", "two"}, {"TEXT", longText}});
        t.add({{"NAME", "three"}, {"TEXT", "after"}});
        ASSERT_TRUE(open(t)) << file.errorText();
        std::vector<std::string> texts;
        file.set();
        while (file.next()) texts.push_back(file.memoText("TEXT"));
        // The third memo starts behind one that spans several blocks, so it reads right only if
        // the blocks of the long one were counted right.
        EXPECT_EQ(texts, (std::vector<std::string>{"short", longText, "after"}));
        // The formats do not all share one extension, so a memo file left here could lie beside
        // the table of the next round.
        std::filesystem::remove(dir.file("T" + t.memoExtension()));
    }
}

TEST_F(FoxPro, AMemoFileIsFoundWhateverTheCaseOfItsName) {
    XBaseTable t(fields());
    t.add({{"NAME", "one"}, {"TEXT", "found"}});
    // Writes the two files separately, because the names must differ in case: T.DBF beside t.fpt.
    std::ofstream(dir.file("T.DBF"), std::ios::binary) << t.dbf();
    std::ofstream(dir.file("t.fpt"), std::ios::binary) << t.memoFile();
    ASSERT_TRUE(openWritten()) << file.errorText();
    ASSERT_TRUE(file.next());
    EXPECT_EQ(file.memoText("TEXT"), "found");
}

TEST_F(FoxPro, AMemoLongerThanTheLimitIsCut) {
    XBaseTable t(fields());
    t.add({{"NAME", "long"}, {"TEXT", std::string(qv::kMemoFieldLimit + 10, 'm')}});
    ASSERT_TRUE(open(t));
    ASSERT_TRUE(file.next());
    // The ten characters over the limit are dropped and next() still succeeds: an overlong memo is
    // cut, not refused.
    EXPECT_EQ(file.memoText("TEXT").size(), qv::kMemoFieldLimit);
}

TEST_F(FoxPro, TheDeclaredDosCodePagesBecomeWindowsText) {
    struct Case {
        std::uint8_t codePage;
        std::string stored;
        std::string read;
    } cases[] = {
        {0x01, "M\x81ller \xE1", "M\xFCller \xDF"},  // 437: u umlaut, sharp s
        {0x02, "\x9D\xB5\xC4", "\xD8\xC1?"},         // 850: O slash, A acute, a line
        {0x03, "M\xFCller", "M\xFCller"},            // Windows ANSI as it is
        {0x00, "M\x81ller", "M\x81ller"},            // none declared: as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.codePage));
        file.close();
        XBaseTable t(fields(), XMemo::Fpt, c.codePage);
        // The same bytes go into the field and the memo, so both must be converted alike.
        t.add({{"NAME", c.stored}, {"TEXT", c.stored}});
        ASSERT_TRUE(open(t));
        ASSERT_TRUE(file.next());
        EXPECT_EQ(name(), c.read);
        EXPECT_EQ(file.memoText("TEXT"), c.read);
    }
}

TEST_F(FoxPro, ATableOfAnotherLayoutIsRefused) {
    // Each case differs from fields() in one point only, so a refusal can be put down to that
    // point.
    struct Case {
        const char* what;
        std::vector<XField> fields;
    } cases[] = {
        {"a field renamed",
         {{"NAME", 'C', 8}, {"DATE", 'D'}, {"COUNT", 'N', 6}, {"FLAG", 'L'}, {"TEXT", 'M'}}},
        {"a width changed",
         {{"NAME", 'C', 9}, {"DAY", 'D'}, {"COUNT", 'N', 6}, {"FLAG", 'L'}, {"TEXT", 'M'}}},
        {"a type changed",
         {{"NAME", 'C', 8}, {"DAY", 'C', 8}, {"COUNT", 'N', 6}, {"FLAG", 'L'}, {"TEXT", 'M'}}},
        {"a field missing", {{"NAME", 'C', 8}, {"DAY", 'D'}, {"COUNT", 'N', 6}, {"FLAG", 'L'}}},
        {"a field more",
         {{"NAME", 'C', 8},
          {"DAY", 'D'},
          {"COUNT", 'N', 6},
          {"FLAG", 'L'},
          {"TEXT", 'M'},
          {"MORE", 'C', 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XBaseTable t(c.fields);
        t.add({{"NAME", "x"}});
        EXPECT_FALSE(open(t));
        // Every mismatch gives the same code and leaves the file closed, so the loop needs no
        // close() between rounds.
        EXPECT_EQ(file.errorCode(), err::kRecordDeclaration);
        EXPECT_FALSE(file.isOpen());
    }
    // Field names are matched without regard to case, and L stands for a one-character field.
    XBaseTable t(
        {{"name", 'C', 8}, {"Day", 'D'}, {"COUNT", 'N', 10}, {"FLAG", 'C', 1}, {"TEXT", 'M'}});
    t.add({{"name", "ok"}, {"FLAG", "Y"}});
    // COUNT is ten characters wide here instead of six and still accepted: a REAL declares no
    // width to compare with, unlike the string NAME.
    ASSERT_TRUE(open(t)) << file.errorText();
    ASSERT_TRUE(file.next());
    EXPECT_EQ(name(), "ok");
    EXPECT_EQ(file.field("FLAG").str(), "Y");
}

TEST_F(FoxPro, ADamagedHeaderIsAnErrorAtOpen) {
    XBaseTable t(fields());
    t.add({{"NAME", "x"}, {"TEXT", "memo"}});
    const std::string good = t.dbf();
    // Offsets count from the start of the table: the header length is at 8, the record length at
    // 10, both low byte first, and the field descriptors follow from 32 with the width at their
    // byte 16. A record length of 5 cannot hold the flag byte and the 8 of NAME.
    struct Case {
        const char* what;
        std::size_t at;
        // Zero bytes need the constructor with a length; from a plain literal the string would end
        // at the first one, come out empty and mean a cut instead.
        std::string bytes;  // written over the good table at `at` (empty: cut there)
    } cases[] = {
        {"cut inside the header", 20, ""},
        {"cut inside the descriptors", 70, ""},
        {"a header longer than the file", 8, std::string("\xFF\xFF", 2)},
        {"a header length below its own size", 8, std::string("\x10\x00", 2)},
        {"a record length of zero", 10, std::string("\x00\x00", 2)},
        {"a field wider than the record", 10, std::string("\x05\x00", 2)},
        {"a field of width zero", 32 + 16, std::string("\x00", 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        if (c.bytes.empty())
            bytes.resize(c.at);
        else
            bytes.replace(c.at, c.bytes.size(), c.bytes);
        std::ofstream(dir.file("T.DBF"), std::ios::binary | std::ios::trunc) << bytes;
        // The memo file is sound in every round, so the failure must come from the table.
        std::ofstream(dir.file("T.FPT"), std::ios::binary | std::ios::trunc) << t.memoFile();
        EXPECT_FALSE(openWritten());
        // Which code each kind of damage gives is left open; only that there is one.
        EXPECT_NE(file.errorCode(), err::kNone);
        EXPECT_FALSE(file.isOpen());
    }
}

TEST_F(FoxPro, AMissingOrDamagedMemoFileIsAnErrorAtOpen) {
    XBaseTable t(fields());
    t.add({{"NAME", "x"}, {"TEXT", "memo"}});
    t.write(dir.file("T"));
    std::filesystem::remove(dir.file("T.FPT"));
    EXPECT_FALSE(openWritten());
    EXPECT_EQ(file.errorCode(), err::kInvalidMemo);
    // Three bytes are too few for a memo header. Like the missing file, this is reported at
    // open(), not when a memo is first read.
    std::ofstream(dir.file("T.FPT"), std::ios::binary) << "abc";  // no header
    EXPECT_FALSE(openWritten());
    EXPECT_EQ(file.errorCode(), err::kInvalidMemo);
}

TEST_F(FoxPro, ADamagedRecordIsAnErrorOfItsOwnAndTheOthersStillRead) {
    XBaseTable t(fields());
    t.add({{"NAME", "one"}, {"TEXT", "first"}});
    t.add({{"NAME", "two"}, {"TEXT", "second"}});
    t.add({{"NAME", "three"}, {"TEXT", "third"}});
    // The second record begins after the header and one whole record; its first byte is the
    // deleted flag.
    const std::size_t second = t.headerLength() + t.recordLength();
    // Past the flag, NAME, DAY, COUNT and FLAG: 1 + 8 + 8 + 6 + 1 = 24 bytes into the record.
    const std::size_t memoColumn = second + 1 + 8 + 8 + 6 + 1;
    struct Case {
        const char* what;
        std::size_t at;
        std::string bytes;
        int code;
    } cases[] = {
        {"no deleted flag", second, "#", err::kInvalidDataFile},
        {"a memo number that is no number", memoColumn, "     12x34", err::kInvalidDataFile},
        {"a memo block beyond the memo file", memoColumn, "    999999", err::kInvalidMemo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = t.dbf();
        // The new bytes take the place of equally many old ones, so the third record keeps its
        // offset.
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        std::ofstream(dir.file("T.DBF"), std::ios::binary | std::ios::trunc) << bytes;
        std::ofstream(dir.file("T.FPT"), std::ios::binary | std::ios::trunc) << t.memoFile();
        file.close();
        ASSERT_TRUE(openWritten()) << file.errorText();
        ASSERT_TRUE(file.next());
        // open() did not look at the records, so the damage shows only here. A bad memo number
        // also fails next() itself, before memoText() is asked.
        EXPECT_FALSE(file.next());
        EXPECT_EQ(file.errorCode(), c.code);
        ASSERT_TRUE(file.next()) << file.errorText();
        EXPECT_EQ(name(), "three");
        EXPECT_EQ(file.memoText("TEXT"), "third");
    }
}

TEST_F(FoxPro, AMemoLengthBeyondTheMemoFileIsAnErrorOfItsRecord) {
    XBaseTable t(fields());
    t.add({{"NAME", "one"}, {"TEXT", "first"}});
    t.write(dir.file("T"));
    std::string memo = t.memoFile();
    // The first memo's block starts at 512, behind the memo file's header; its length, high byte
    // first, follows a type of 4 bytes. A length of nearly 2 GB must give an error and not be cut
    // to the memo limit.
    XBaseTable::put32be(memo, 512 + 4, 0x7FFFFFFF);  // the first memo's length
    std::ofstream(dir.file("T.FPT"), std::ios::binary | std::ios::trunc) << memo;
    ASSERT_TRUE(openWritten());
    EXPECT_FALSE(file.next());
    EXPECT_EQ(file.errorCode(), err::kInvalidMemo);
    EXPECT_FALSE(file.next());
    EXPECT_EQ(file.errorCode(), err::kRecordNotAvailable);
}

TEST_F(FoxPro, ACountBeyondTheFileEndsAtTheRecordsItHolds) {
    XBaseTable t(fields());
    t.add({{"NAME", "one"}});
    t.add({{"NAME", "two"}});
    std::string bytes = t.dbf();
    XBaseTable::put32(bytes, 4, 0xFFFFFFF0u);
    // Leaves one whole record and 5 bytes of the second, while the header claims over four
    // billion.
    bytes.resize(t.headerLength() + t.recordLength() + 5);  // the second record cut short
    t.write(dir.file("T"));
    std::ofstream(dir.file("T.DBF"), std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_TRUE(openWritten());
    // The cut record counts as one, so that reading reaches it and reports the damage before the
    // end.
    EXPECT_EQ(file.records(), 2);
    ASSERT_TRUE(file.next());
    EXPECT_FALSE(file.next());
    EXPECT_EQ(file.errorCode(), err::kInvalidDataFile);
    EXPECT_FALSE(file.next());
    EXPECT_EQ(file.errorCode(), err::kRecordNotAvailable);
}

TEST_F(FoxPro, AnotherProgramsTableIsNeverWritten) {
    XBaseTable t(fields());
    t.add({{"NAME", "one"}});
    t.write(dir.file("T"));
    const std::string before = t.dbf();
    file.setName(dir.file("T.DBF"));
    // Called on a closed file whose name exists: create() must refuse before it truncates the
    // table.
    EXPECT_FALSE(file.create());
    EXPECT_EQ(file.errorCode(), err::kAccessDenied);
    ASSERT_TRUE(file.open(qv::Access::ReadWriteShared));
    // Stands on a record, so that put() and remove() are not refused merely for want of one.
    ASSERT_TRUE(file.next());
    for (const auto& write : std::vector<std::function<bool()>>{
             [&] { return file.add(); }, [&] { return file.put(); }, [&] { return file.remove(); },
             [&] { return file.empty(); }, [&] { return file.pack(); }}) {
        EXPECT_FALSE(write());
        EXPECT_EQ(file.errorCode(), err::kAccessDenied);
    }
    // Closed before the bytes are compared, so a change written only at close would show as well.
    file.close();
    std::ifstream in(dir.file("T.DBF"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

}  // namespace
