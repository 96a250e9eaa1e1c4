// The ASCII and DOS drivers and the record-less file, on files the tests write byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "runtime/ascii_driver.h"
#include "runtime/datafile.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory and helpers to write and read raw bytes there. The tests set
// the files up and check them past the drivers, so a mistake made alike in a driver's reading and
// writing cannot hide.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name make a leftover directory easy to place; the random number keeps
        // parallel runs apart.
        dir_ = fs::temp_directory_path() /
               (std::string("qv-") + info->test_suite_name() + "-" + info->name() + "-" +
                std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Binary mode keeps line ends and Ctrl-Z as given. The stream is a temporary and closes at the
    // end of the statement, so the bytes are in the file before a driver opens it.
    static void writeBytes(const std::string& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Opens the file anew and so sees only what the driver has really written. A file that cannot
    // be opened reads as an empty string.
    static std::string readBytes(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
};

// A width of 0 adds no field and so makes the record-less file; otherwise the record is a single
// string field of that width.
FileDecl declOf(Driver driver, std::size_t width) {
    FileDecl d("Data", "DAT", driver);
    if (width > 0) d.string(driver == Driver::Ascii ? "LINE" : "CHAR", width);
    return d;
}

// The whole record with its padding. The size is passed along because DOS records may hold NULs.
std::string buffer(const DataFile& f) {
    return {reinterpret_cast<const char*>(f.record()), f.recordSize()};
}

// Blanks come first, since ASCII add() without a length clips trailing blanks to find the end of
// the line. Bytes past the record width are dropped.
void fill(DataFile& f, std::string_view bytes) {
    std::memset(f.record(), ' ', f.recordSize());
    std::memcpy(f.record(), bytes.data(), std::min(bytes.size(), f.recordSize()));
}

struct Read {
    std::string text;  // the first bytes() bytes of the buffer
    // The byte offset in the file at which the record starts.
    std::int64_t pointer;
};

// Every record from the start; the rest of each buffer past bytes() must be `pad`.
std::vector<Read> readAll(DataFile& f, char pad) {
    std::vector<Read> out;
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return void.
    EXPECT_TRUE(f.set());
    while (f.next()) {
        const std::string b = buffer(f);
        // A short record must not show bytes of the one before it: the ASCII driver pads with
        // blanks, the DOS driver with NULs.
        EXPECT_EQ(b.substr(f.bytes()), std::string(f.recordSize() - f.bytes(), pad));
        out.push_back({b.substr(0, f.bytes()), f.pointer()});
    }
    // The loop also stops on a read error; this code proves that it reached the end.
    EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);
    return out;
}

// Texts and offsets are split into two lists so that each can be compared as a whole with a column
// of a case table.
std::vector<std::string> texts(const std::vector<Read>& reads) {
    std::vector<std::string> out;
    for (const Read& r : reads) out.push_back(r.text);
    return out;
}

std::vector<std::int64_t> pointers(const std::vector<Read>& reads) {
    std::vector<std::int64_t> out;
    for (const Read& r : reads) out.push_back(r.pointer);
    return out;
}

// Both drivers open and create with the same path errors.
void expectPathErrors(Driver driver, const fs::path& dir) {
    struct Case {
        const char* name;
        bool create;
        std::string path;
        int code;
    };
    // A missing file in a directory that exists and a missing directory have different codes, and
    // create() reports the directory just as open() does.
    const Case cases[] = {
        {"open a missing file", false, (dir / "missing.txt").string(), err::kFileNotFound},
        {"open in a missing directory", false, (dir / "nodir" / "a.txt").string(),
         err::kPathNotFound},
        {"create in a missing directory", true, (dir / "nodir" / "a.txt").string(),
         err::kPathNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that no error code or open state is carried over.
        DataFile f(declOf(driver, 8));
        f.setName(c.path);
        EXPECT_FALSE(c.create ? f.create() : f.open());
        EXPECT_EQ(f.errorCode(), c.code);
        EXPECT_FALSE(f.isOpen());
    }
}

class AsciiDriverTest : public TempDirTest {};

TEST_F(AsciiDriverTest, LineEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t width;
        std::vector<std::string> records;
        std::vector<std::int64_t> pointers;
        // The number of lines, which is smaller than the number of records where a line is longer
        // than the record.
        std::int64_t lines;
    };
    // With a width of 4, the ten characters abcdefghij become records at 0, 4 and 8, and k starts
    // at 12, after the CR LF: four records, two lines. A line of exactly 4 characters gives no
    // empty record after it. Ctrl-Z ends the text only as the last byte of the file. One literal
    // is split after \x1A because the b that follows would be read as another hex digit.
    const Case cases[] = {
        {"CR LF", "ab\r\ncd\r\n", 16, {"ab", "cd"}, {0, 4}, 2},
        {"LF", "ab\ncd\n", 16, {"ab", "cd"}, {0, 3}, 2},
        {"no final line end", "ab\r\ncd", 16, {"ab", "cd"}, {0, 4}, 2},
        {"Ctrl-Z after the last line end", "ab\r\ncd\r\n\x1A", 16, {"ab", "cd"}, {0, 4}, 2},
        {"Ctrl-Z ending an open line", "ab\r\ncd\x1A", 16, {"ab", "cd"}, {0, 4}, 2},
        {"Ctrl-Z inside is data",
         "a\x1A"
         "b\r\n",
         16,
         {"a\x1A"
          "b"},
         {0},
         1},
        {"only a Ctrl-Z", "\x1A", 16, {}, {}, 0},
        {"empty file", "", 16, {}, {}, 0},
        {"empty lines", "\r\n\n\r\nx", 16, {"", "", "", "x"}, {0, 2, 3, 5}, 4},
        {"a CR not before LF is data", "a\rb\r\r\n", 16, {"a\rb\r"}, {0}, 1},
        {"longer than the record",
         "abcdefghij\r\nk\r\n",
         4,
         {"abcd", "efgh", "ij", "k"},
         {0, 4, 8, 12},
         2},
        {"exactly the record", "abcd\r\nefgh\nij", 4, {"abcd", "efgh", "ij"}, {0, 6, 11}, 3},
        {"one past the record", "abcde\r\n", 4, {"abcd", "e"}, {0, 4}, 1},
        {"cut final line", "abcdef", 4, {"abcd", "ef"}, {0, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = path("lines.txt");
        writeBytes(p, c.bytes);
        DataFile f(declOf(Driver::Ascii, c.width));
        f.setName(p);
        ASSERT_TRUE(f.open(Access::ReadOnlyShared)) << f.errorCode();
        const std::vector<Read> reads = readAll(f, ' ');
        EXPECT_EQ(texts(reads), c.records);
        EXPECT_EQ(pointers(reads), c.pointers);
        // Asked after the walk, so the count must not depend on the reading position.
        EXPECT_EQ(f.records(), c.lines);
        EXPECT_FALSE(f.next());  // stays at the end
        EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);
    }
}

// Lines of 64,000 characters over several read chunks; cut lines lose nothing.
TEST_F(AsciiDriverTest, LongLinesAcrossChunks) {
    constexpr std::size_t kWidth = 64000;
    // Lengths just below, at and just above the width, an empty line, and one of 127,997
    // characters, which gives records of 64,000 and 63,997.
    const std::size_t lengths[] = {kWidth - 1, kWidth, kWidth + 1, 0, 1, 2 * kWidth - 3, 17};
    std::string bytes;
    std::vector<std::string> expected;
    std::int64_t lines = 0;
    // Repeats the lengths up to 3 MiB, so that line ends and cuts fall at many different places
    // within the chunks.
    for (int round = 0; bytes.size() < (std::size_t{3} << 20); ++round) {
        for (std::size_t len : lengths) {
            // The letter changes with each line and the last character with each round, so a lost,
            // doubled or swapped piece does not go unnoticed. An empty line has no last character
            // to mark.
            std::string line(len, static_cast<char>('A' + (lines % 26)));
            if (len > 0) line.back() = static_cast<char>('a' + (round % 26));
            bytes += line + (lines % 2 ? "\n" : "\r\n");
            ++lines;
            // The test for 0 lets an empty line through once, as one empty record. A line of
            // exactly 64,000 characters ends the loop after one piece, one of 64,001 after two.
            for (std::size_t at = 0; at == 0 || at < len; at += kWidth)
                expected.push_back(line.substr(at, kWidth));
        }
    }
    const std::string p = path("long.txt");
    writeBytes(p, bytes);
    DataFile f(declOf(Driver::Ascii, kWidth));
    f.setName(p);
    ASSERT_TRUE(f.open(Access::ReadOnlyShared));
    EXPECT_EQ(f.records(), lines);
    const std::vector<std::string> got = texts(readAll(f, ' '));
    ASSERT_EQ(got.size(), expected.size());
    // Stops at the first difference, as each failure may print two texts of 64,000 characters.
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "record " << i;
}

// The quick read of a line walk gives the records next() reads, in runs of any length, with
// pointer() and bytes() telling of each run's last record, and leaves the record as it was.
TEST_F(AsciiDriverTest, QuickLinesAreTheRecordsNextReads) {
    std::string big;  // over several read chunks, with lines cut at the record
    // Lengths run from 0 to 22 at a record width of 10, so a line gives up to three records; every
    // third line ends in CR LF, the others in LF.
    for (std::size_t i = 0; big.size() < (std::size_t{5} << 19); ++i)
        big += std::string(i % 23, static_cast<char>('a' + i % 26)) + (i % 3 ? "\n" : "\r\n");
    // The inputs around 0123456789 fill the record exactly: what follows may be a line end, more
    // of the same line, or a CR that is data because no LF comes after it.
    const std::string inputs[] = {"",
                                  "\x1A",
                                  "a",
                                  "ab\r\ncd\nef",
                                  "\r\n\n\r\nx\x1A",
                                  "a\rb\r\r\n",
                                  "0123456789\r\nshort\n",
                                  "0123456789ABCD\r\nnext",
                                  "0123456789\rX\n0123456789",
                                  big};
    constexpr std::size_t kWidth = 10;
    for (const std::string& bytes : inputs) {
        SCOPED_TRACE(bytes.substr(0, 20));
        const std::string p = path("quick.txt");
        writeBytes(p, bytes);
        DataFile f(declOf(Driver::Ascii, kWidth));
        f.setName(p);
        ASSERT_TRUE(f.open(Access::ReadOnlyShared));
        struct Record {
            std::string text;
            std::int64_t pointer;
        };
        // The expected records come from next(), read right after open(), which starts at the
        // first record without a set().
        std::vector<Record> slow;
        while (f.next()) slow.push_back({buffer(f).substr(0, f.bytes()), f.pointer()});
        // 1 stops after each record, 2 and 7 split the inputs at odd places, and 256 is more than
        // the small inputs hold.
        for (const std::size_t run : {1u, 2u, 7u, 256u}) {
            ASSERT_TRUE(f.set());
            // A mark in the record buffer: the quick read hands out views and must not copy its
            // lines into the record.
            fill(f, "kept");
            std::vector<std::string_view> views(run);
            std::size_t at = 0;
            // `at` is the index of the run's first record in `slow`; a return of 0 means the end.
            // The views own no text, so each run is compared before the next call.
            for (std::size_t n; (n = AsciiNextLines(f, views.data(), run)) > 0; at += n) {
                // Guards the indexing below if the quick read ever returns more records than
                // next() did.
                ASSERT_LE(at + n, slow.size()) << run;
                for (std::size_t k = 0; k < n; ++k)
                    ASSERT_EQ(views[k], slow[at + k].text) << "record " << at + k << " run " << run;
                EXPECT_EQ(f.pointer(), slow[at + n - 1].pointer);
                EXPECT_EQ(f.bytes(), slow[at + n - 1].text.size());
                // A run ends after a record as long as the record width.
                for (std::size_t k = 0; k + 1 < n; ++k) EXPECT_LT(views[k].size(), kWidth);
            }
            // Catches a walk that ends too early, which the comparisons inside the loop cannot
            // see.
            EXPECT_EQ(at, slow.size()) << run;
            EXPECT_EQ(buffer(f).substr(0, 4), "kept");
            // Quick read and next() share one position, so after the walk next() is at the end as
            // well.
            EXPECT_FALSE(f.next());
            EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);
        }
    }
}

TEST_F(AsciiDriverTest, WritesCrLfLines) {
    const std::string p = path("out.txt");
    // Old content that create() must remove.
    writeBytes(p, "replaced");
    DataFile f(declOf(Driver::Ascii, 8));
    f.setName(p);
    ASSERT_TRUE(f.create());
    EXPECT_EQ(readBytes(p), "");
    ASSERT_TRUE(f.open());
    fill(f, "hello");
    // Without a length the trailing blanks of the record are left out: the line is hello, not
    // eight characters.
    EXPECT_TRUE(f.add());  // clipped
    fill(f, "abc");
    EXPECT_TRUE(f.add(5));  // exactly five bytes, blanks kept
    fill(f, "x  y");
    // append() clips as add() does, but blanks inside the text stay.
    EXPECT_TRUE(f.append());
    fill(f, "");
    // A record of nothing but blanks is written as an empty line.
    EXPECT_TRUE(f.add());
    fill(f, "123456789");
    // fill() has already dropped the 9; the length of 99 is cut to the record's 8.
    EXPECT_TRUE(f.add(99));  // no more than the record
    EXPECT_TRUE(f.close());
    EXPECT_EQ(readBytes(p), "hello\r\nabc  \r\nx  y\r\n\r\n12345678\r\n");

    ASSERT_TRUE(f.open(Access::ReadOnlyShared));
    // The blanks that add(5) wrote belong to the line when it is read back: bytes() is 5 for it.
    EXPECT_EQ(texts(readAll(f, ' ')),
              (std::vector<std::string>{"hello", "abc  ", "x  y", "", "12345678"}));
}

// Lines added to a file another program wrote never run into its last line or its Ctrl-Z.
TEST_F(AsciiDriverTest, AppendsToForeignEndings) {
    struct Case {
        const char* before;
        const char* after;
    };
    // A last line without an end gets a CR LF first, and a Ctrl-Z at the end gives way to the new
    // line. A line end already there stays as it is, so old with a bare LF is not turned into CR
    // LF.
    const Case cases[] = {
        {"", "new\r\n"},
        {"old\n", "old\nnew\r\n"},
        {"old", "old\r\nnew\r\n"},
        {"old\r\n\x1A", "old\r\nnew\r\n"},
        {"old\x1A", "old\r\nnew\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string p = path("foreign.txt");
        writeBytes(p, c.before);
        DataFile f(declOf(Driver::Ascii, 8));
        f.setName(p);
        ASSERT_TRUE(f.open());
        fill(f, "new");
        EXPECT_TRUE(f.add());
        EXPECT_TRUE(f.close());
        EXPECT_EQ(readBytes(p), c.after);
    }
}

// While streaming, added lines are held back; flush() and close() both bring them into the file.
TEST_F(AsciiDriverTest, StreamDefersWritesUntilFlushOrClose) {
    const std::string p = path("stream.txt");
    writeBytes(p, "");
    DataFile f(declOf(Driver::Ascii, 8));
    f.setName(p);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.stream());
    fill(f, "a");
    f.add();
    fill(f, "b");
    f.add();
    // Read from the file itself and not through the driver, which knows of the lines it holds
    // back.
    EXPECT_EQ(readBytes(p), "");
    ASSERT_TRUE(f.flush());
    EXPECT_EQ(readBytes(p), "a\r\nb\r\n");

    ASSERT_TRUE(f.stream());
    fill(f, "c");
    f.add();
    // The third line has not been flushed, yet a walk through the same object must deliver it.
    EXPECT_EQ(texts(readAll(f, ' ')), (std::vector<std::string>{"a", "b", "c"}));  // own writes
    // Added after a walk to the end: reading must not change where new lines go.
    fill(f, "d");
    f.add();
    f.close();
    EXPECT_EQ(readBytes(p), "a\r\nb\r\nc\r\nd\r\n");
}

TEST_F(AsciiDriverTest, ByteOffsets) {
    const std::string p = path("offsets.txt");
    // The lines start at 0, 5 and 10, and the file ends at 17.
    const std::string bytes = "one\r\ntwo\r\nthree\r\n";
    writeBytes(p, bytes);
    const auto end = static_cast<std::int64_t>(bytes.size());
    DataFile f(declOf(Driver::Ascii, 8));
    f.setName(p);
    ASSERT_TRUE(f.open(Access::ReadOnlyShared));

    // getPointer() reads the record at the offset at once, whereas setPointer() only places the
    // position and leaves the reading to next().
    ASSERT_TRUE(f.getPointer(5));
    EXPECT_EQ(buffer(f), "two     ");
    EXPECT_EQ(f.pointer(), 5);
    EXPECT_EQ(f.bytes(), 3u);
    // The position is kept as an opaque string and used again further down, after other records
    // have been read.
    const std::string atTwo = f.position();
    ASSERT_TRUE(f.next());  // continues after it
    EXPECT_EQ(buffer(f), "three   ");

    ASSERT_TRUE(f.getPointer(6));  // mid-line: the rest of it
    EXPECT_EQ(buffer(f), "wo      ");

    // After reset() the next record is the remembered one itself, not the one behind it.
    ASSERT_TRUE(f.reset(-1, atTwo));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.pointer(), 5);
    ASSERT_TRUE(f.getPosition(atTwo));
    EXPECT_EQ(buffer(f), "two     ");

    ASSERT_TRUE(f.setPointer(10));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(buffer(f), "three   ");
    // The end is a valid place to stand, though there is nothing to read.
    ASSERT_TRUE(f.setPointer(end));
    EXPECT_FALSE(f.next());
    EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);

    struct Bad {
        const char* name;
        std::function<bool(DataFile&)> op;
    };
    // The end, 17, is refused by getPointer() but taken by setPointer(); one byte further is
    // refused by both. The code says "not found", as distinct from the one for running off the
    // end.
    const Bad bad[] = {
        {"getPointer(-1)", [](DataFile& d) { return d.getPointer(-1); }},
        {"getPointer(end)", [end](DataFile& d) { return d.getPointer(end); }},
        {"setPointer(-1)", [](DataFile& d) { return d.setPointer(-1); }},
        {"setPointer(end + 1)", [end](DataFile& d) { return d.setPointer(end + 1); }},
        {"getPosition(garbage)", [](DataFile& d) { return d.getPosition("xy"); }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(b.op(f));
        EXPECT_EQ(f.errorCode(), err::kRecordNotFound);
    }
}

TEST_F(AsciiDriverTest, EmptyTruncates) {
    const std::string p = path("empty.txt");
    writeBytes(p, "a\r\nb\r\n");
    DataFile f(declOf(Driver::Ascii, 8));
    f.setName(p);
    ASSERT_TRUE(f.open());
    // A record is read first, so the file is emptied while the position lies inside the old
    // content.
    ASSERT_TRUE(f.next());
    ASSERT_TRUE(f.empty());
    EXPECT_EQ(f.records(), 0);
    EXPECT_TRUE(f.set());
    EXPECT_FALSE(f.next());
    // The new line must start at offset 0, with nothing of the old text or its length before it.
    fill(f, "z");
    EXPECT_TRUE(f.add());
    f.close();
    EXPECT_EQ(readBytes(p), "z\r\n");
}

TEST_F(AsciiDriverTest, UnsupportedOperations) {
    const std::string p = path("ops.txt");
    writeBytes(p, "a\r\n");
    DataFile f(declOf(Driver::Ascii, 8));
    f.setName(p);
    ASSERT_TRUE(f.open());
    // Makes a record current, so that the operations below cannot fail merely for want of one.
    ASSERT_TRUE(f.next());
    struct Op {
        const char* name;
        std::function<bool(DataFile&)> op;
    };
    // Lines have no fixed length and no way back, so these four are refused even with a file open
    // for writing.
    const Op ops[] = {
        {"previous", [](DataFile& d) { return d.previous(); }},
        {"put", [](DataFile& d) { return d.put(); }},
        {"remove", [](DataFile& d) { return d.remove(); }},
        {"get", [](DataFile& d) { return d.get(0); }},
    };
    for (const Op& o : ops) {
        SCOPED_TRACE(o.name);
        EXPECT_FALSE(o.op(f));
        EXPECT_EQ(f.errorCode(), err::kUnsupported);
    }
    // Both succeed although a text file has no keys to build and no deleted records to pack; the
    // bytes checked below stay the same.
    EXPECT_TRUE(f.build());
    EXPECT_TRUE(f.pack());
    f.close();
    EXPECT_EQ(readBytes(p), "a\r\n");
}

TEST_F(AsciiDriverTest, PathErrors) {
    expectPathErrors(Driver::Ascii, dir_);
}

class DosDriverTest : public TempDirTest {
protected:
    // 25 bytes, so the third block is 5 bytes long.
    static constexpr const char* kBytes = "0123456789abcdefghijKLMNO";  // 2.5 blocks of 10
    std::int64_t end() const { return static_cast<std::int64_t>(std::strlen(kBytes)); }
};

TEST_F(DosDriverTest, ReadsBlocksWithShortLast) {
    const std::string p = path("blocks.bin");
    writeBytes(p, kBytes);
    DataFile f(declOf(Driver::Dos, 10));
    f.setName(p);
    ASSERT_TRUE(f.open(Access::ReadOnlyShared));
    // The pad must be NUL here, so an X left over after KLMNO would fail the check in readAll.
    std::memset(f.record(), 'X', f.recordSize());  // must not survive the short read
    const std::vector<Read> reads = readAll(f, '\0');
    EXPECT_EQ(texts(reads), (std::vector<std::string>{"0123456789", "abcdefghij", "KLMNO"}));
    EXPECT_EQ(pointers(reads), (std::vector<std::int64_t>{0, 10, 20}));
    EXPECT_EQ(f.records(), 3);
}

TEST_F(DosDriverTest, RecordsRoundsUp) {
    // Sizes on both sides of a full block: 10 bytes are one record, 11 are two.
    const std::pair<std::size_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {10, 1}, {11, 2}, {20, 2}};
    for (const auto& [size, records] : cases) {
        SCOPED_TRACE(size);
        const std::string p = path("size.bin");
        writeBytes(p, std::string(size, 'q'));
        DataFile f(declOf(Driver::Dos, 10));
        f.setName(p);
        ASSERT_TRUE(f.open(Access::ReadOnlyShared));
        EXPECT_EQ(f.records(), records);
    }
}

TEST_F(DosDriverTest, BytePositions) {
    const std::string p = path("pos.bin");
    writeBytes(p, kBytes);
    DataFile f(declOf(Driver::Dos, 10));
    f.setName(p);
    ASSERT_TRUE(f.open(Access::ReadOnlyShared));

    // Blocks need not start at a multiple of the width: offset 7 gives the ten bytes from 7 to 16.
    ASSERT_TRUE(f.getPointer(7));
    EXPECT_EQ(buffer(f), "789abcdefg");
    EXPECT_EQ(f.pointer(), 7);
    const std::string at7 = f.position();
    ASSERT_TRUE(f.next());  // from where the block ended
    // Eight bytes remain from offset 17, filled up with two NULs. The length is given because the
    // literal contains NULs.
    EXPECT_EQ(buffer(f), std::string("hijKLMNO\0\0", 10));
    EXPECT_EQ(f.bytes(), 8u);
    EXPECT_EQ(f.pointer(), 17);
    EXPECT_FALSE(f.next());
    EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);

    // The last byte is the highest offset that can be read; it gives a block of one byte.
    ASSERT_TRUE(f.getPointer(end() - 1));
    EXPECT_EQ(f.bytes(), 1u);
    ASSERT_TRUE(f.reset(-1, at7));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.pointer(), 7);
    // Offset 20 leaves the five bytes KLMNO.
    ASSERT_TRUE(f.setPointer(20));
    ASSERT_TRUE(f.next());
    EXPECT_EQ(f.bytes(), 5u);

    struct Bad {
        const char* name;
        std::function<bool(DataFile&)> op;
    };
    const std::int64_t e = end();
    const Bad bad[] = {
        {"getPointer(-1)", [](DataFile& d) { return d.getPointer(-1); }},
        {"getPointer(end)", [e](DataFile& d) { return d.getPointer(e); }},
        {"setPointer(-5)", [](DataFile& d) { return d.setPointer(-5); }},
        {"setPointer(end + 1)", [e](DataFile& d) { return d.setPointer(e + 1); }},
        {"getPosition(garbage)", [](DataFile& d) { return d.getPosition(""); }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(b.op(f));
        EXPECT_EQ(f.errorCode(), err::kRecordNotFound);
    }
}

TEST_F(DosDriverTest, PutRewritesInPlace) {
    const std::string p = path("put.bin");
    writeBytes(p, kBytes);
    DataFile f(declOf(Driver::Dos, 10));
    f.setName(p);
    ASSERT_TRUE(f.open());
    // put() writes over the block read last, so without one it has no place to write.
    EXPECT_FALSE(f.put());  // nothing read yet
    EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);

    ASSERT_TRUE(f.getPointer(10));
    std::memcpy(f.record(), "ABCDEFGHIJ", 10);
    // put() leaves the position behind the block, so the next() below reads at 20 and not at 10
    // again.
    ASSERT_TRUE(f.put());
    ASSERT_TRUE(f.next());  // the short last block keeps its length
    std::memcpy(f.record(), "zzzzzzzzzz", 10);
    // Ten bytes are in the record but only five were read, so only five are written and the file
    // stays 25 bytes long.
    ASSERT_TRUE(f.put());
    f.close();
    EXPECT_EQ(readBytes(p), "0123456789ABCDEFGHIJzzzzz");
}

TEST_F(DosDriverTest, WritesAtTheEnd) {
    const std::string p = path("write.bin");
    writeBytes(p, "replaced");
    DataFile f(declOf(Driver::Dos, 10));
    f.setName(p);
    ASSERT_TRUE(f.create());
    EXPECT_EQ(readBytes(p), "");
    ASSERT_TRUE(f.open());
    std::memcpy(f.record(), "ABCDEFGHIJ", 10);
    ASSERT_TRUE(f.add());
    // Writes just the first three bytes of the record, ABC. Blocks are put end to end, with no
    // line ends and no filling up.
    ASSERT_TRUE(f.add(3));
    std::memcpy(f.record(), "klmnopqrst", 10);
    ASSERT_TRUE(f.append());
    ASSERT_TRUE(f.add(50));  // no more than the record
    // 10 + 3 + 10 + 10 = 33 bytes, rounded up to 4. The number comes from the size and not from
    // the calls, so it would no longer fit after more short blocks.
    EXPECT_EQ(f.records(), 4);
    f.close();
    EXPECT_EQ(readBytes(p), "ABCDEFGHIJABCklmnopqrstklmnopqrst");

    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.empty());
    EXPECT_EQ(f.records(), 0);
    f.close();
    EXPECT_EQ(readBytes(p), "");
}

TEST_F(DosDriverTest, PathErrors) {
    expectPathErrors(Driver::Dos, dir_);
}

// A file declared without fields serves for work on whole files: creating, copying, renaming and
// removing. The object is part of the fixture, and each test names the file it stands for.
class RecordLessFileTest : public TempDirTest {
protected:
    DataFile file_{declOf(Driver::Dos, 0)};
    // The names in the test's directory, sorted because a directory is listed in no fixed order.
    // Comparing the full list also shows files that should not be there.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(RecordLessFileTest, CreatesAndOpens) {
    file_.setName(path("plain.dat"));
    ASSERT_TRUE(file_.create());
    EXPECT_TRUE(fs::exists(path("plain.dat")));
    ASSERT_TRUE(file_.open());
    // With no record there is nothing to count or read; next() reports the usual end.
    EXPECT_EQ(file_.records(), 0);
    EXPECT_FALSE(file_.next());
    EXPECT_EQ(file_.errorCode(), err::kRecordNotAvailable);
    EXPECT_TRUE(file_.close());
}

TEST_F(RecordLessFileTest, CopyRenameRemove) {
    writeBytes(path("src.dat"), "payload\x1A");
    // The target exists and is longer than the source, so any rest of it after the copy would
    // show.
    writeBytes(path("copy.dat"), "old and longer");
    file_.setName(path("src.dat"));
    ASSERT_TRUE(file_.copyTo(path("copy.dat")));
    EXPECT_EQ(readBytes(path("copy.dat")), "payload\x1A");
    EXPECT_EQ(readBytes(path("src.dat")), "payload\x1A");

    ASSERT_TRUE(file_.renameTo(path("moved.dat")));
    EXPECT_EQ(listing(), (std::vector<std::string>{"copy.dat", "moved.dat"}));
    EXPECT_EQ(readBytes(path("moved.dat")), "payload\x1A");

    file_.setName(path("moved.dat"));
    ASSERT_TRUE(file_.removeFile());
    EXPECT_EQ(listing(), (std::vector<std::string>{"copy.dat"}));
}

// The operations must report the right code and also leave source, target and directory as they
// were.
TEST_F(RecordLessFileTest, ErrorsLeaveFilesAlone) {
    struct Case {
        const char* name;
        const char* source;
        std::function<bool(DataFile&, const fs::path&)> op;
        int code;
    };
    const Case cases[] = {
        {"copy a missing source", "none.dat",
         [](DataFile& f, const fs::path& d) { return f.copyTo((d / "t.dat").string()); },
         err::kFileNotFound},
        {"copy into a missing directory", "src.dat",
         [](DataFile& f, const fs::path& d) { return f.copyTo((d / "no" / "t.dat").string()); },
         err::kPathNotFound},
        {"rename a missing source", "none.dat",
         [](DataFile& f, const fs::path& d) { return f.renameTo((d / "t.dat").string()); },
         err::kFileNotFound},
        {"rename into a missing directory", "src.dat",
         [](DataFile& f, const fs::path& d) { return f.renameTo((d / "no" / "t.dat").string()); },
         err::kPathNotFound},
        {"remove a missing file", "none.dat",
         [](DataFile& f, const fs::path&) { return f.removeFile(); }, err::kFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, so damage done by one case cannot fail the
        // next. Since t.dat exists, a copy or rename with a missing source must fail without
        // having touched the target.
        writeBytes(path("src.dat"), "payload");
        writeBytes(path("t.dat"), "target");
        file_.setName(path(c.source));
        EXPECT_FALSE(c.op(file_, dir_));
        EXPECT_EQ(file_.errorCode(), c.code);
        EXPECT_EQ(listing(), (std::vector<std::string>{"src.dat", "t.dat"}));
        EXPECT_EQ(readBytes(path("src.dat")), "payload");
        EXPECT_EQ(readBytes(path("t.dat")), "target");
    }
}

// The copy is refused before the target is created, and not after part of it has been written.
TEST_F(RecordLessFileTest, OpenFileIsNotCopied) {
    writeBytes(path("src.dat"), "payload");
    file_.setName(path("src.dat"));
    ASSERT_TRUE(file_.open());
    EXPECT_FALSE(file_.copyTo(path("t.dat")));
    EXPECT_EQ(file_.errorCode(), err::kAlreadyOpen);
    EXPECT_FALSE(fs::exists(path("t.dat")));
}

// A copy whose last step fails leaves nothing behind, not even its work file.
TEST_F(RecordLessFileTest, FailedCopyLeavesNoPartialTarget) {
    writeBytes(path("src.dat"), "payload");
    // The source can be read and the directory exists, so nothing stands in the way until the
    // finished copy should take the target's name.
    fs::create_directory(path("t.dat"));  // cannot be replaced by a file
    file_.setName(path("src.dat"));
    EXPECT_FALSE(file_.copyTo(path("t.dat")));
    // Only that there is an error is checked, not which one.
    EXPECT_NE(file_.errorCode(), 0);
    // A leftover work file would appear here as a third name.
    EXPECT_EQ(listing(), (std::vector<std::string>{"src.dat", "t.dat"}));
    EXPECT_TRUE(fs::is_directory(path("t.dat")));
    EXPECT_TRUE(fs::is_empty(path("t.dat")));
}

}  // namespace
}  // namespace qv
