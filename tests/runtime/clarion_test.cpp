// Tests of the CLARION driver: the on-disk layout as an outside reader sees it, key order,
// walks that write, errors, rollback, holds between processes and a second instance.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/datafile.h"
#include "runtime/transaction.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The word list as the word index declares it.
FileDecl wordList() {
    // Words that differ only in case collide under by_theWord, and a zero number or a blank word
    // gets no entry, since the keys are OPT. Duplicates are accepted by by_WordCount alone.
    FileDecl d("WordList", "WOR", Driver::Clarion);
    d.longInt("WORDID").string("THEWORD", 40).longInt("WORDCOUNT");
    d.key("by_WordId", {asc("WORDID")}, kPrimary | kNoCase | kOpt);
    d.key("by_theWord", {asc("THEWORD")}, kNoCase | kOpt);
    d.key("by_WordCount", {asc("WORDCOUNT")}, kIndex | kDup | kNoCase | kOpt);
    return d;
}

struct Word {
    std::int64_t id;
    std::string word;
    std::int64_t count;
};

// Changes the record buffer only; add(), put() or writeMany() must follow to store it. Clearing
// first keeps values of the record read before from showing through in a field not assigned.
void fill(DataFile& f, const Word& w) {
    f.clear();
    f.field("WORDID") = w.id;
    f.field("THEWORD") = w.word;
    f.field("WORDCOUNT") = w.count;
}

std::string wordOf(DataFile& f) {
    return f.field("THEWORD").str();
}

// Reads through a stream of its own, past the driver, so a test sees what is in the file itself. A
// path that can't be opened gives an empty vector rather than an error.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and refills the same file instead of replacing it, so an instance that already has it
// open sees the new bytes too.
void writeBytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A reader that knows only the documented layout, as the raw word-list scan does.
struct RawField {
    // The tests below expect 1 for a longInt() field and 3 for a string() one. The length is that
    // of one element, and array is the number of the array descriptor, 0 for a field without
    // dimension.
    int type;
    std::string name;
    int offset, length, array;
    bool operator==(const RawField&) const = default;
};
// field counts from 1, so {2, 3, 8} says that the second field has 3 elements whose starts lie 8
// bytes apart.
struct RawArray {
    int field, elements, distance;
    bool operator==(const RawArray&) const = default;
};
struct RawSlot {
    int status;
    Bytes image;
};
struct RawFile {
    int signature = 0, attributes = 0, keys = 0, fields = 0, pictures = 0, arrays = 0;
    std::uint32_t records = 0, deleted = 0, recordLength = 0, dataOffset = 0;
    std::size_t size = 0;
    std::vector<RawField> fieldDescs;
    std::vector<RawArray> arrayDescs;
    std::vector<RawSlot> slots;
};

// Reads n bytes, least significant first, by starting at the last: 0x43 0x33 gives 0x33, then 0x33
// << 8 | 0x43 = 0x3343. at() throws past the end, so a file too short fails the test instead of
// yielding stray bytes.
std::uint32_t le(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
}

// Follows the file by its own counts: the fixed header, then field, key, picture and array
// descriptors one after the other. Key and array descriptors vary in length, so each section has
// to be stepped through to find the next. The slots are found by the offset in the header instead.
RawFile readRaw(const std::string& path) {
    const Bytes b = readBytes(path);
    RawFile f;
    f.size = b.size();
    f.signature = static_cast<int>(le(b, 0, 2));
    f.attributes = static_cast<int>(le(b, 2, 2));
    f.keys = b.at(4);
    f.records = le(b, 5, 4);
    f.deleted = le(b, 9, 4);
    f.fields = static_cast<int>(le(b, 13, 2));
    f.pictures = static_cast<int>(le(b, 15, 2));
    f.arrays = static_cast<int>(le(b, 17, 2));
    f.recordLength = le(b, 19, 2);
    f.dataOffset = le(b, 21, 4);
    // Field descriptors start after the 85 bytes of header and take 27 each: a type byte, a
    // 16-character name, then offset, length and array number at 17, 19 and 23. For the word list
    // they end at 85 + 3 * 27 = 166.
    std::size_t at = 85;
    for (int i = 0; i < f.fields; ++i, at += 27)
        f.fieldDescs.push_back({b.at(at), std::string(b.begin() + at + 1, b.begin() + at + 17),
                                static_cast<int>(le(b, at + 17, 2)),
                                static_cast<int>(le(b, at + 19, 2)),
                                static_cast<int>(le(b, at + 23, 2))});
    // The first byte of a key descriptor is its number of components, which take 6 bytes each
    // after 19 fixed ones. A key of one component takes 25 bytes, so the three of the word list
    // move the place from 166 to 241.
    for (int k = 0; k < f.keys; ++k) at += 19 + 6 * b.at(at);
    at += 258 * static_cast<std::size_t>(f.pictures);
    for (int a = 0; a < f.arrays; ++a) {
        const int field = static_cast<int>(le(b, at, 2));
        const int dims = static_cast<int>(le(b, at + 2, 2));
        // An array descriptor has 6 bytes in front, then 4 for each dimension; a field with
        // several dimensions gives one RawArray for each of them.
        at += 6;
        for (int d = 0; d < dims; ++d, at += 4)
            f.arrayDescs.push_back(
                {field, static_cast<int>(le(b, at, 2)), static_cast<int>(le(b, at + 2, 2))});
    }
    for (std::uint32_t r = 0; r < f.records; ++r) {
        // Record numbers start at 1 and r at 0: record 3 of the word list lies at dataOffset + 2 *
        // 53. Deleted slots are taken in as well, so slots[n - 1] is record n.
        const std::size_t slot = f.dataOffset + r * f.recordLength;
        f.slots.push_back(
            {b.at(slot), Bytes(b.begin() + static_cast<std::ptrdiff_t>(slot + 5),
                               b.begin() + static_cast<std::ptrdiff_t>(slot + f.recordLength))});
    }
    return f;
}

std::string rawWord(const RawSlot& s) {
    // The word sits behind the 4 bytes of WORDID and is 40 long. For a blank word find_last_not_of
    // gives npos, and npos + 1 wraps to 0, which makes the result empty.
    std::string w(s.image.begin() + 4, s.image.begin() + 44);
    return w.substr(0, w.find_last_not_of(' ') + 1);
}

// Gives each test a directory of its own, removed afterwards with what is in it. The aliases
// further down reuse the fixture under other names, so the tests are grouped by subject in the
// report.
class ClarionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X's in place, so it needs the string's own
        // buffer, and dir_ can be set only afterwards.
        std::string tmpl = ::testing::TempDir() + "clarion-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/IDX028.DAT";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Each call gives another instance on the same path, not yet created or opened; tests of
    // sharing make their second instance this way.
    std::unique_ptr<DataFile> newFile(FileDecl decl = wordList()) {
        auto f = std::make_unique<DataFile>(std::move(decl));
        f->setName(path_);
        return f;
    }

    // A new file holding `words` in this order, open.
    std::unique_ptr<DataFile> filled(const std::vector<Word>& words, FileDecl decl = wordList(),
                                     Access mode = Access::ReadWriteShared) {
        // Records get the numbers 1, 2, 3 and so on in the order of words. EXPECT is used because
        // ASSERT returns without a value, which a function with a result can't do.
        auto f = newFile(std::move(decl));
        EXPECT_TRUE(f->create()) << f->errorText();
        EXPECT_TRUE(f->open(mode)) << f->errorText();
        for (const Word& w : words) {
            fill(*f, w);
            EXPECT_TRUE(f->add()) << f->errorText();
        }
        return f;
    }

    // The records of a whole walk, by number or by word; bounded, so that a walk that
    // repeats itself fails instead of running on.
    static std::vector<std::int64_t> walkNumbers(DataFile& f, int key, bool forward = true) {
        // set() puts the walk at an end of the key, and the direction of the first read decides
        // which end. Key -1 walks in file order. The error check tells a walk that ran out from
        // one that broke off or hit the bound of 100.
        std::vector<std::int64_t> out;
        EXPECT_TRUE(f.set(key));
        while (out.size() < 100 && (forward ? f.next() : f.previous())) out.push_back(f.pointer());
        EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);
        return out;
    }
    static std::vector<std::string> walkWords(DataFile& f, int key) {
        std::vector<std::string> out;
        EXPECT_TRUE(f.set(key));
        while (out.size() < 100 && f.next()) out.push_back(wordOf(f));
        EXPECT_EQ(f.errorCode(), err::kRecordNotAvailable);
        return out;
    }

    std::string dir_, path_;
};

// In word order the records run 1, 2, 4, 5, 3, so a walk by word can't be mistaken for one in file
// order; by count they run as in the file.
const std::vector<Word> kFive = {
    {1, "alpha", 10}, {2, "beta", 20}, {3, "gamma", 30}, {4, "delta", 40}, {5, "epsilon", 50}};

using ClarionLayout = ClarionFixture;

TEST_F(ClarionLayout, OutsideReaderSeesRecordsByNumberWithDeletedSlots) {
    auto f = filled(kFive);
    for (std::int64_t n : {2, 4}) {
        ASSERT_TRUE(f->getPointer(n));
        ASSERT_TRUE(f->remove());
    }
    ASSERT_TRUE(f->close());

    const RawFile raw = readRaw(path_);
    EXPECT_EQ(raw.signature, 0x3343);
    EXPECT_EQ(raw.attributes & (1 | 2 | 4 | 8 | 16), 0);
    EXPECT_EQ(raw.keys, 3);
    EXPECT_EQ(raw.records, 5u);
    EXPECT_EQ(raw.deleted, 2u);
    EXPECT_EQ(raw.pictures, 0);
    EXPECT_EQ(raw.arrays, 0);
    // 5 bytes in front of the image and 4 + 40 + 4 of fields. The size check that follows shows
    // that deleted slots still take their room.
    EXPECT_EQ(raw.recordLength, 53u);
    EXPECT_EQ(raw.size, raw.dataOffset + 5 * 53u);
    // Names are stored with the declared prefix and padded with blanks to 16 characters; offsets
    // count from the start of the image, not of the slot.
    const std::vector<RawField> fields = {{1, "WOR:WORDID      ", 0, 4, 0},
                                          {3, "WOR:THEWORD     ", 4, 40, 0},
                                          {1, "WOR:WORDCOUNT   ", 44, 4, 0}};
    EXPECT_EQ(raw.fieldDescs, fields);
    ASSERT_EQ(raw.slots.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Bit 0x10 marks a deleted slot; i counts from 0, so 1 and 3 are records 2 and 4. The
        // checks below hold for these as well: deletion leaves the image as it was.
        EXPECT_EQ((raw.slots[i].status & 0x10) != 0, i == 1 || i == 3);
        EXPECT_EQ(le(raw.slots[i].image, 0, 4), i + 1);
        EXPECT_EQ(rawWord(raw.slots[i]), kFive[i].word);
        EXPECT_EQ(le(raw.slots[i].image, 44, 4), kFive[i].count);
    }

    // Record numbers stay places in the file: the deleted ones are gone, nothing moved, and
    // an add takes a new slot at the end.
    ASSERT_TRUE(f->open());
    EXPECT_EQ(f->records(), 3);
    // 0 lies before the first record, 2 and 4 are deleted and 6 is past the end; the caller gets
    // the same error for all four.
    for (std::int64_t n : {0, 2, 4, 6}) {
        EXPECT_FALSE(f->getPointer(n)) << n;
        EXPECT_EQ(f->errorCode(), err::kRecordNotFound);
    }
    ASSERT_TRUE(f->getPointer(3));
    EXPECT_EQ(wordOf(*f), "gamma");
    fill(*f, {6, "zeta", 60});
    ASSERT_TRUE(f->add());
    EXPECT_EQ(f->pointer(), 6);
    EXPECT_EQ(walkNumbers(*f, -1), (std::vector<std::int64_t>{1, 3, 5, 6}));
    // The file is still open here, so the header on disk must already count the new slot.
    EXPECT_EQ(readRaw(path_).records, 6u);
}

TEST_F(ClarionLayout, PackDropsDeletedSlotsAndRenumbers) {
    auto f = filled(kFive);
    for (std::int64_t n : {1, 4}) {
        ASSERT_TRUE(f->getPointer(n));
        ASSERT_TRUE(f->remove());
    }
    ASSERT_TRUE(f->pack()) << f->errorText();
    const RawFile raw = readRaw(path_);
    EXPECT_EQ(raw.records, 3u);
    EXPECT_EQ(raw.deleted, 0u);
    EXPECT_EQ(raw.size, raw.dataOffset + 3 * 53u);
    std::vector<std::string> words;
    for (const RawSlot& s : raw.slots) words.push_back(rawWord(s));
    EXPECT_EQ(words, (std::vector<std::string>{"beta", "gamma", "epsilon"}));
    // Records 2, 3 and 5 have become 1, 2 and 3, so a number kept from before the pack no longer
    // fits: 2 was beta and is gamma now.
    ASSERT_TRUE(f->getPointer(2));
    EXPECT_EQ(wordOf(*f), "gamma");
    EXPECT_EQ(walkWords(*f, f->key("by_theWord")),
              (std::vector<std::string>{"beta", "epsilon", "gamma"}));
    // A file with the process number in its name must not be left beside the data after a
    // successful pack.
    EXPECT_FALSE(std::filesystem::exists(path_ + "." + std::to_string(::getpid()) + ".new"));
}

// Rewrites and adds in one call leave the slots, counts and keys that put and add leave one
// by one; a duplicate stops the call after the records before it.
TEST_F(ClarionLayout, ManyWritesInOneCallWriteWhatOneByOneWrites) {
    // Record number 0 asks for an add. The batch adds zeta as record 6 and rewrites 6 two entries
    // later, so an entry may refer to a record that came into being in the same call.
    const std::vector<std::pair<std::int64_t, Word>> writes = {
        {5, {5, "epsilon", 51}}, {2, {2, "beta", 21}}, {0, {6, "zeta", 1}},
        {0, {7, "eta", 2}},      {6, {6, "zeta", 3}},  {3, {3, "gamma", 30}}};
    for (const Access mode : {Access::ReadWriteShared, Access::Exclusive}) {
        auto one = filled(kFive, wordList(), mode);
        for (const auto& [record, w] : writes) {
            if (record > 0) {
                ASSERT_TRUE(one->getPointer(record));
            }
            // Filled after the read, since getPointer() loads the stored record into the same
            // buffer and would undo it.
            fill(*one, w);
            ASSERT_TRUE(record > 0 ? one->put() : one->add()) << one->errorText();
        }
        const std::vector<std::string> byCount = walkWords(*one, one->key("by_WordCount"));
        // Closed first because filled() creates the file anew, which is refused while an instance
        // has it open.
        one->close();
        const RawFile expected = readRaw(path_);

        auto many = filled(kFive, wordList(), mode);
        Bytes images;
        std::vector<std::int64_t> records;
        // The buffer serves only to encode here: the images go one after another, recordSize()
        // bytes each, and records[i] belongs to image i.
        for (const auto& [record, w] : writes) {
            fill(*many, w);
            images.insert(images.end(), many->record(), many->record() + many->recordSize());
            records.push_back(record);
        }
        std::size_t written = 0;
        ASSERT_TRUE(many->writeMany(images, records, &written)) << many->errorText();
        EXPECT_EQ(written, writes.size());
        // The zeros have been replaced by the numbers the new records got.
        EXPECT_EQ(records[2], 6);
        EXPECT_EQ(records[3], 7);
        EXPECT_EQ(walkWords(*many, many->key("by_WordCount")), byCount);
        EXPECT_EQ(many->records(), 7);

        // A duplicate word: the rewrite before it is written, nothing after it.
        images.clear();
        // alpha rewrites its own record and passes; BETA meets beta in the NOCASE key and ends the
        // call; theta breaks no key but is not reached.
        for (const Word& w : {Word{1, "alpha", 11}, Word{8, "BETA", 1}, Word{9, "theta", 1}}) {
            fill(*many, w);
            images.insert(images.end(), many->record(), many->record() + many->recordSize());
        }
        std::vector<std::int64_t> more = {1, 0, 0};
        EXPECT_FALSE(many->writeMany(images, more, &written));
        EXPECT_EQ(many->errorCode(), err::kDuplicateKey);
        EXPECT_EQ(written, 1u);
        EXPECT_EQ(many->records(), 7);
        ASSERT_TRUE(many->getPointer(1));
        EXPECT_EQ(many->field("WORDCOUNT").num(), 11);
        many->close();
        const RawFile got = readRaw(path_);
        EXPECT_EQ(got.records, expected.records);
        EXPECT_EQ(got.deleted, expected.deleted);
        ASSERT_EQ(got.slots.size(), expected.slots.size());
        // Starts at 1, leaving out record 1: its count is 11 here and still 10 in the file written
        // one by one.
        for (std::size_t i = 1; i < got.slots.size(); ++i) {
            EXPECT_EQ(got.slots[i].status, expected.slots[i].status) << i;
            EXPECT_EQ(got.slots[i].image, expected.slots[i].image) << i;
        }
    }
}

// A batch as large as the indexer's flush leaves the count key to be built at its next read;
// every read by it then sees what one-by-one writes leave, in and outside a transaction,
// and single writes after it keep it so.
TEST_F(ClarionLayout, ALargeBatchLeavesTheKeysAsOneByOneWritesLeaveThem) {
    std::vector<Word> words;
    // i % 7 makes many equal counts and, for each multiple of 7, a 0 that the OPT key leaves out.
    for (std::int64_t i = 1; i <= 400; ++i) words.push_back({i, "w" + std::to_string(i), i % 7});
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "alone");
        auto f = filled(words);
        Bytes images;
        std::vector<std::int64_t> records;
        std::vector<std::pair<std::int64_t, std::string>> expected;  // count, word
        for (std::int64_t i = 1; i <= 450; ++i) {
            const bool rewrite = i <= 400 && i % 4 != 0;
            // Three in four of the first 400 are rewritten and 50 are added, 350 images in all.
            // Record 10 gets 130 % 97 = 33, while record 8 is not in the batch and keeps 8 % 7 =
            // 1, so old and new entries have to be merged in one order.
            const Word w{i, "w" + std::to_string(i), rewrite || i > 400 ? (i * 13) % 97 : i % 7};
            if (rewrite || i > 400) {
                fill(*f, w);
                images.insert(images.end(), f->record(), f->record() + f->recordSize());
                records.push_back(i <= 400 ? i : 0);
            }
            expected.emplace_back(w.count, w.word);
        }
        if (inTransaction) {
            ASSERT_TRUE(logout(1, {f.get()}));
        }
        std::size_t written = 0;
        ASSERT_TRUE(f->writeMany(images, records, &written)) << f->errorText();
        ASSERT_EQ(written, records.size());
        // Has a bound of its own, as the 100 of walkWords() is too few for up to 450 records. With
        // the word beside the count, the order within equal counts is checked too.
        auto walk = [&](bool forward) {
            std::vector<std::pair<std::int64_t, std::string>> out;
            EXPECT_TRUE(f->set(f->key("by_WordCount")));
            while (out.size() < 1000 && (forward ? f->next() : f->previous()))
                out.emplace_back(f->field("WORDCOUNT").num(), wordOf(*f));
            return out;
        };
        // By count, within a count in record order; a count of 0 is left out of the key.
        std::erase_if(expected, [](const auto& e) { return e.first == 0; });
        // expected was built in record order, so a stable sort by count alone yields the right
        // order within equal counts.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        EXPECT_EQ(walk(true), expected);
        auto back = walk(false);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, expected);
        // 96 is the largest remainder of 97 and does occur: record 82 has 82 * 13 = 1066 = 10 * 97
        // + 96.
        f->field("WORDCOUNT") = std::int64_t{96};
        ASSERT_TRUE(f->get(f->key("by_WordCount")));
        EXPECT_EQ(f->field("WORDCOUNT").num(), 96);
        // One more write, which moves in the key as it stands.
        ASSERT_TRUE(f->getPointer(1));
        // The other counts are at most 96, so with 500 the first step back from the end must meet
        // record 1.
        f->field("WORDCOUNT") = std::int64_t{500};
        ASSERT_TRUE(f->put());
        ASSERT_TRUE(f->set(f->key("by_WordCount")));
        ASSERT_TRUE(f->previous());
        EXPECT_EQ(wordOf(*f), "w1");
        if (inTransaction) {
            ASSERT_TRUE(commit());
        }
        f->close();
    }
}

TEST_F(ClarionLayout, DimensionedFieldHasArrayDescriptor) {
    FileDecl d("Tags", "TAG", Driver::Clarion);
    d.longInt("ID").string("NAME", 8, 3);
    auto f = filled({}, d);
    f->clear();
    f->field("ID") = std::int64_t{7};
    f->field("NAME", 2) = "two";
    ASSERT_TRUE(f->add());
    ASSERT_TRUE(f->close());

    const RawFile raw = readRaw(path_);
    EXPECT_EQ(raw.recordLength, 5u + 4 + 24);
    ASSERT_EQ(raw.fieldDescs.size(), 2u);
    // The descriptor gives the length of one element, 8, not the 24 bytes of all three, and its
    // last number points to the first array descriptor.
    EXPECT_EQ(raw.fieldDescs[1], (RawField{3, "TAG:NAME        ", 4, 8, 1}));
    EXPECT_EQ(raw.arrayDescs, (std::vector<RawArray>{{2, 3, 8}}));
    ASSERT_EQ(raw.slots.size(), 1u);
    // The scan finds element 2 one distance past the field's start.
    const auto element = raw.slots[0].image.begin() + 4 + 8;
    EXPECT_EQ(std::string(element, element + 8), "two     ");
}

using ClarionKeys = ClarionFixture;

TEST_F(ClarionKeys, OrderFollowsAttributes) {
    struct Case {
        const char* name;
        KeyPart component;
        unsigned flags;
        std::vector<std::string> words;      // used when the key is on THEWORD
        std::vector<std::int64_t> counts;    // used when it is on WORDCOUNT
        std::vector<std::int64_t> expected;  // record numbers in key order
    };
    // Chosen so that the two orders differ: without case the groups are records 2 and 3, 1 and 5,
    // then 4; by byte value capitals come before small letters, giving Alpha, Beta, GAMMA, alpha,
    // beta, or 2, 5, 4, 3, 1.
    const std::vector<std::string> mixed = {"beta", "Alpha", "alpha", "GAMMA", "Beta"};
    // Equal values stay in rising record order even under a descending key: 3, 1, 3, 2, -5 gives
    // 1, 3, 4, 2, 5. The last case has no kDup though two words are blank; neither gets an entry,
    // so they can't collide.
    const Case cases[] = {
        {"nocase", asc("THEWORD"), kNoCase | kDup, mixed, {}, {2, 3, 1, 5, 4}},
        {"case sensitive", asc("THEWORD"), kDup, mixed, {}, {2, 5, 4, 3, 1}},
        {"dup ties by record number", asc("WORDCOUNT"), kDup, {}, {3, 1, 3, 2, 1}, {2, 5, 4, 1, 3}},
        {"signed", asc("WORDCOUNT"), kDup, {}, {3, -1, 0, -7, 2}, {4, 2, 3, 5, 1}},
        {"descending", desc("WORDCOUNT"), kDup, {}, {3, 1, 3, 2, -5}, {1, 3, 4, 2, 5}},
        {"opt leaves out zero", asc("WORDCOUNT"), kDup | kOpt, {}, {3, 0, 1, 0, 2}, {3, 5, 1}},
        {"opt leaves out blank",
         asc("THEWORD"),
         kNoCase | kOpt,
         {"b", "", "a", "  ", "c"},
         {},
         {3, 1, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileDecl d("WordList", "WOR", Driver::Clarion);
        d.longInt("WORDID").string("THEWORD", 40).longInt("WORDCOUNT");
        d.key("k", {c.component}, c.flags);
        std::vector<Word> words;
        // The field not under test gets the same value in each record, which is allowed because k
        // is the only key declared.
        for (std::size_t i = 0; i < 5; ++i)
            words.push_back({static_cast<std::int64_t>(i + 1), c.words.empty() ? "w" : c.words[i],
                             c.counts.empty() ? 1 : c.counts[i]});
        auto f = filled(words, d);
        EXPECT_EQ(walkNumbers(*f, 0), c.expected);
        std::vector<std::int64_t> backward = walkNumbers(*f, 0, false);
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, c.expected);
        // Reopening builds the same order from the disk.
        ASSERT_TRUE(f->close());
        ASSERT_TRUE(f->open());
        EXPECT_EQ(walkNumbers(*f, 0), c.expected);
    }
}

TEST_F(ClarionKeys, StartFromBufferAndGet) {
    auto f = filled(kFive);
    const int byWord = f->key("by_theWord");
    struct Case {
        const char* start;
        bool forward;
        const char* expected;  // nullptr: nothing there
    };
    // setFrom() places the walk by the value in the buffer. next() then gives the first word not
    // below it and previous() the last not above it, so C leads to delta or to beta, and a word
    // that matches is returned in either direction.
    const Case cases[] = {
        {"C", true, "delta"}, {"Delta", true, "delta"},  {"zz", true, nullptr},
        {"C", false, "beta"}, {"DELTA", false, "delta"}, {"a", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.forward ? " next" : " previous"));
        f->clear();
        f->field("THEWORD") = c.start;
        ASSERT_TRUE(f->setFrom(byWord));
        const bool found = c.forward ? f->next() : f->previous();
        EXPECT_EQ(found, c.expected != nullptr);
        if (c.expected)
            EXPECT_EQ(wordOf(*f), c.expected);
        else
            EXPECT_EQ(f->errorCode(), err::kRecordNotAvailable);
    }

    f->clear();
    f->field("THEWORD") = "GAMMA";
    ASSERT_TRUE(f->get(byWord));
    EXPECT_EQ(f->pointer(), 3);
    EXPECT_EQ(f->field("WORDCOUNT").num(), 30);
    // get() wants the whole value: a word that merely starts with gam doesn't count.
    f->field("THEWORD") = "gam";
    EXPECT_FALSE(f->get(byWord));
    EXPECT_EQ(f->errorCode(), err::kRecordNotFound);
    // A blank value is left out of an OPT key, so nothing is found by it.
    f->clear();
    EXPECT_FALSE(f->get(f->key("by_WordId")));
    EXPECT_EQ(f->errorCode(), err::kRecordNotFound);
}

using ClarionWalk = ClarionFixture;

TEST_F(ClarionWalk, DeletingEachRecordReadGoesOnWithTheNext) {
    const std::vector<Word> words = {
        {1, "delta", 4}, {2, "alpha", 1}, {3, "echo", 5}, {4, "charlie", 3}, {5, "bravo", 2}};
    // The empty name stands for file order, so the same rule is tested with and without a key.
    for (const char* key : {"by_theWord", ""}) {
        SCOPED_TRACE(*key ? key : "file order");
        auto f = filled(words);
        ASSERT_TRUE(f->set(f->key(key)));
        std::vector<std::string> seen;
        // The walk goes on after remove() without a new set(), so the place has to outlive the
        // record it was taken from. The bound of 10 ends a walk that keeps returning records.
        while (seen.size() < 10 && f->next()) {
            seen.push_back(wordOf(*f));
            ASSERT_TRUE(f->remove()) << f->errorText();
        }
        EXPECT_EQ(f->errorCode(), err::kRecordNotAvailable);
        const std::vector<std::string> expected =
            *key ? std::vector<std::string>{"alpha", "bravo", "charlie", "delta", "echo"}
                 : std::vector<std::string>{"delta", "alpha", "echo", "charlie", "bravo"};
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(f->records(), 0);
    }
}

TEST_F(ClarionWalk, RewriteGoesOnFromWhereTheRecordStood) {
    auto f = filled({{1, "e", 5}, {2, "a", 1}, {3, "c", 3}, {4, "b", 2}, {5, "d", 4}});
    // b moves behind e and is met again there; d moves before a and is not. The records not
    // yet seen are neither skipped nor repeated.
    ASSERT_TRUE(f->set(f->key("by_WordCount")));
    std::vector<std::string> seen;
    // The guard ends the loop should a rewritten record keep coming back.
    for (int guard = 0; guard < 20 && f->next(); ++guard) {
        seen.push_back(wordOf(*f));
        // On the second meeting b has a count of 45, which is not below 10; it then takes the last
        // branch and stays put, so the walk can end.
        const std::int64_t count = f->field("WORDCOUNT").num();
        if (seen.back() == "b" && count < 10)
            f->field("WORDCOUNT") = std::int64_t{45};
        else if (seen.back() == "d")
            f->field("WORDCOUNT") = std::int64_t{-3};
        else
            f->field("THEWORD") = seen.back() + "2";  // a rewrite that does not move it
        ASSERT_TRUE(f->put()) << f->errorText();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d", "e", "b"}));
}

TEST_F(ClarionWalk, ResetReturnsToPositionOrWhereTheRecordStood) {
    auto f = filled(kFive);
    const int byWord = f->key("by_theWord");
    ASSERT_TRUE(f->set(byWord));
    ASSERT_TRUE(f->next());
    ASSERT_TRUE(f->next());
    ASSERT_EQ(wordOf(*f), "beta");
    // The position is taken with beta current and stands for that record: after reset() the next
    // read gives beta again, not the word after it.
    const std::string at = f->position(byWord);
    // A full walk in between takes the place to the end, so the reset below can't pass by standing
    // still.
    EXPECT_EQ(walkWords(*f, byWord).size(), 5u);
    ASSERT_TRUE(f->reset(byWord, at));
    ASSERT_TRUE(f->next());
    EXPECT_EQ(wordOf(*f), "beta");

    ASSERT_TRUE(f->getPosition(at));
    EXPECT_EQ(f->pointer(), 2);
    ASSERT_TRUE(f->remove());
    // getPosition() needs the very record and fails once it is gone, while reset() still finds the
    // place where it stood, and next() then gives the word that follows beta.
    EXPECT_FALSE(f->getPosition(at));
    EXPECT_EQ(f->errorCode(), err::kRecordNotFound);
    ASSERT_TRUE(f->reset(byWord, at));
    ASSERT_TRUE(f->next());
    EXPECT_EQ(wordOf(*f), "delta");
}

using ClarionErrors = ClarionFixture;

TEST_F(ClarionErrors, DuplicateOfUniqueKeyIsRefused) {
    auto f = filled({{1, "alpha", 1}, {2, "beta", 1}});
    // A refused add must leave the file byte for byte as it was, counts included.
    const Bytes before = readBytes(path_);
    fill(*f, {3, "ALPHA", 1});  // the word key is NOCASE
    EXPECT_FALSE(f->add());
    EXPECT_EQ(f->errorCode(), err::kDuplicateKey);
    // Here the word is new and the id is taken: a free value in one unique key doesn't make up for
    // a duplicate in another.
    fill(*f, {2, "gamma", 1});
    EXPECT_FALSE(f->add());
    EXPECT_EQ(f->errorCode(), err::kDuplicateKey);
    EXPECT_EQ(readBytes(path_), before);

    f->clear();
    f->field("THEWORD") = "beta";
    ASSERT_TRUE(f->get(f->key("by_theWord")));
    ASSERT_TRUE(f->put());  // the record's own value is no duplicate
    // The refused rewrite leaves Alpha in the buffer; finding record 2 again under beta shows that
    // the key kept its old entry.
    f->field("THEWORD") = "Alpha";
    EXPECT_FALSE(f->put());
    EXPECT_EQ(f->errorCode(), err::kDuplicateKey);
    f->field("THEWORD") = "beta";
    ASSERT_TRUE(f->get(f->key("by_theWord")));
    EXPECT_EQ(f->pointer(), 2);
    EXPECT_EQ(f->records(), 2);
}

TEST_F(ClarionErrors, LayoutDifferentFromDeclarationIsRefused) {
    filled({{1, "alpha", 1}})->close();
    const Bytes before = readBytes(path_);
    // Builds declarations with fields but without keys; the error expected in each case is
    // nevertheless the one about the record.
    auto declared = [](std::function<void(FileDecl&)> fields) {
        FileDecl d("WordList", "WOR", Driver::Clarion);
        fields(d);
        return d;
    };
    const std::pair<const char*, FileDecl> cases[] = {
        {"shorter word", declared([](FileDecl& d) {
             d.longInt("WORDID").string("THEWORD", 30).longInt("WORDCOUNT");
         })},
        {"renamed field", declared([](FileDecl& d) {
             d.longInt("WORDID").string("WORD", 40).longInt("WORDCOUNT");
         })},
        {"fields swapped", declared([](FileDecl& d) {
             // Types, offsets and lengths are the same as in the file; just the names tell the two
             // numbers apart.
             d.longInt("WORDCOUNT").string("THEWORD", 40).longInt("WORDID");
         })},
        {"dimensioned", declared([](FileDecl& d) {
             // Two elements of 20 take the same 40 bytes, so the record length still matches and
             // only the descriptors give the difference away.
             d.longInt("WORDID").string("THEWORD", 20, 2).longInt("WORDCOUNT");
         })},
        {"extra field", declared([](FileDecl& d) {
             d.longInt("WORDID").string("THEWORD", 40).longInt("WORDCOUNT").byte("FLAG");
         })},
    };
    for (const auto& [name, decl] : cases) {
        SCOPED_TRACE(name);
        auto f = newFile(decl);
        EXPECT_FALSE(f->open());
        EXPECT_EQ(f->errorCode(), err::kRecordDeclaration);
        EXPECT_FALSE(f->isOpen());
    }
    EXPECT_EQ(readBytes(path_), before);
    EXPECT_TRUE(newFile()->open());
}

TEST_F(ClarionErrors, DamagedFileIsInvalidAndNeverReadPastItsEnd) {
    filled(kFive)->close();
    const Bytes good = readBytes(path_);
    // Writes the low byte first, as the file's numbers are stored. At 23 it hits the upper half of
    // the 4-byte data offset at 21, which becomes at least 0x7FFF0000 and lies far past the end.
    auto set16 = [](Bytes& b, std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // The sizes pick the stage: 40 is less than the 85 bytes of header, and 120 falls into the
    // second field descriptor (112 to 138). 900 fields would need 85 + 900 * 27 = 24385 bytes, and
    // 200 components make the first key descriptor 19 + 200 * 6 = 1219 long.
    const std::pair<const char*, std::function<void(Bytes&)>> cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"cut inside the header", [](Bytes& b) { b.resize(40); }},
        {"cut inside the descriptors", [](Bytes& b) { b.resize(120); }},
        {"garbage", [](Bytes& b) { b.assign(300, 'x'); }},
        {"record length 0", [&](Bytes& b) { set16(b, 19, 0); }},
        {"records start past the end", [&](Bytes& b) { set16(b, 23, 0x7FFF); }},
        {"descriptors run into the records", [&](Bytes& b) { set16(b, 13, 900); }},
        {"key components run into the records", [&](Bytes& b) { b[85 + 3 * 27] = 200; }},
        {"more deleted than records", [&](Bytes& b) { set16(b, 9, 6); }},
        {"memo attribute", [&](Bytes& b) { set16(b, 2, 8); }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        Bytes b = good;
        damage(b);
        writeBytes(path_, b);
        auto f = newFile();
        EXPECT_FALSE(f->open());
        EXPECT_EQ(f->errorCode(), err::kInvalidDataFile);
        // rfind with position 0 matches at the start only; the reason that follows the colon is
        // not checked.
        EXPECT_EQ(f->errorText().rfind("Invalid Data File (" + path_ + ": ", 0), 0u)
            << f->errorText();
        EXPECT_FALSE(f->isOpen());
    }
}

TEST_F(ClarionErrors, FileCutShortOpensWithItsWholeRecordsAndBuildMendsIt) {
    filled(kFive)->close();
    const Bytes good = readBytes(path_);
    const RawFile raw = readRaw(path_);
    const std::size_t slot = raw.recordLength, data = raw.dataOffset;
    auto set32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // With 53-byte slots the five records take 265 bytes. 10 fewer leave 255, room for 4 whole
    // slots; 54 hold 1, and 159 exactly 3. The last two cases keep the records and falsify the
    // count: 0xFFFFFFF0 * 53 doesn't fit 32 bits, so a size worked out that way would wrap.
    const struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        std::vector<std::string> words;  // what stays, in word order
    } cases[] = {
        {"cut inside the last record",
         [](Bytes& b) { b.resize(b.size() - 10); },
         {"alpha", "beta", "delta", "gamma"}},
        {"cut inside the second record", [&](Bytes& b) { b.resize(data + slot + 1); }, {"alpha"}},
        {"cut where a record ends",
         [&](Bytes& b) { b.resize(data + 3 * slot); },
         {"alpha", "beta", "gamma"}},
        {"cut before the first record", [&](Bytes& b) { b.resize(data + 2); }, {}},
        {"count past the end",
         [&](Bytes& b) { set32(b, 5, 1000); },
         {"alpha", "beta", "delta", "epsilon", "gamma"}},
        {"huge count",
         [&](Bytes& b) { set32(b, 5, 0xFFFFFFF0u); },
         {"alpha", "beta", "delta", "epsilon", "gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.damage(b);
        writeBytes(path_, b);
        const auto whole = static_cast<std::int64_t>(c.words.size());
        auto f = newFile();
        // open() reports failure and yet leaves the file open, so that it can be read and rebuilt.
        // A caller must look at the error code or isOpen() before giving up on it.
        EXPECT_FALSE(f->open());
        EXPECT_EQ(f->errorCode(), err::kKeysInvalid);
        EXPECT_EQ(f->errorText(), "Key Files Must Be Rebuilt (" + path_ +
                                      ": the file ends inside its records; whole ones: " +
                                      std::to_string(whole) + ")");
        ASSERT_TRUE(f->isOpen());
        // The whole records read as they were written, and nothing past them.
        EXPECT_EQ(f->records(), whole);
        EXPECT_EQ(walkWords(*f, f->key("by_theWord")), c.words);
        std::vector<std::int64_t> numbers;
        for (std::int64_t n = 1; n <= whole; ++n) numbers.push_back(n);
        EXPECT_EQ(walkNumbers(*f, -1), numbers);
        EXPECT_FALSE(f->getPointer(whole + 1));
        EXPECT_EQ(f->errorCode(), err::kRecordNotFound);
        // build() also corrects the record count and cuts the file to it: with 4 whole records the
        // size becomes data + 4 * 53. After that the open succeeds, and the next add takes number
        // 5.
        ASSERT_TRUE(f->build()) << f->errorText();
        ASSERT_TRUE(f->close());

        const RawFile mended = readRaw(path_);
        EXPECT_EQ(mended.records, static_cast<std::uint32_t>(whole));
        EXPECT_EQ(mended.size, data + static_cast<std::size_t>(whole) * slot);
        ASSERT_TRUE(f->open()) << f->errorText();
        fill(*f, {6, "zeta", 60});
        ASSERT_TRUE(f->add()) << f->errorText();
        EXPECT_EQ(f->pointer(), whole + 1);
        EXPECT_EQ(f->records(), whole + 1);
    }
}

TEST_F(ClarionErrors, RecordsOfAFileDamagedWhileOpenIsAnError) {
    auto f = filled(kFive);
    EXPECT_EQ(f->records(), 5);
    Bytes b = readBytes(path_);
    b[0] = 'x';  // the signature, as another program's write could leave it
    writeBytes(path_, b);
    // The first call gave 5, so the answer can't come from memory: the header has to be read
    // again. The 0 looks the same as for an empty file, and the error code tells them apart.
    EXPECT_EQ(f->records(), 0);
    EXPECT_EQ(f->errorCode(), err::kInvalidDataFile);
    EXPECT_EQ(f->errorText(), "Invalid Data File (" + path_ + ": not a data file of this format)");
}

using ClarionTransaction = ClarionFixture;

TEST_F(ClarionTransaction, RollbackRestoresSlotsCountsAndKeys) {
    // In the first case record 2 is rewritten twice, and record 6 is added and removed again, so
    // undoing has to cope with a slot that didn't exist when the transaction began.
    const std::pair<const char*, std::function<void(DataFile&)>> cases[] = {
        {"add, put and remove",
         [](DataFile& f) {
             fill(f, {6, "zeta", 60});
             ASSERT_TRUE(f.add());
             for (const char* word : {"BETA2", "beta3"}) {  // the first image is the one kept
                 ASSERT_TRUE(f.getPointer(2));
                 f.field("THEWORD") = word;
                 ASSERT_TRUE(f.put());
             }
             ASSERT_TRUE(f.getPointer(3));
             ASSERT_TRUE(f.remove());
             ASSERT_TRUE(f.getPointer(6));
             ASSERT_TRUE(f.remove());
         }},
        {"empty", [](DataFile& f) { ASSERT_TRUE(f.empty()); }},
    };
    // Alone with the file, the driver trusts what it holds in memory: the rollback must
    // bring that back too.
    for (const Access mode : {Access::ReadWriteShared, Access::Exclusive})
        for (const auto& [name, change] : cases) {
            SCOPED_TRACE(std::string(name) + (mode == Access::Exclusive ? ", exclusive" : ""));
            auto f = filled(kFive, wordList(), mode);
            // delta is deleted before the transaction, so the state to return to has one deleted
            // slot and 4 live records; a rollback must not bring delta back to life.
            ASSERT_TRUE(f->getPointer(4));
            ASSERT_TRUE(f->remove());
            Bytes before = readBytes(path_);
            ASSERT_TRUE(logout(1, {f.get()}));
            change(*f);
            // Nothing reaches the file before the commit, so no other instance can read it.
            EXPECT_EQ(readBytes(path_), before);
            ASSERT_TRUE(rollback());

            Bytes after = readBytes(path_);
            ASSERT_EQ(after.size(), before.size());
            // Only the change counter may differ: other instances must see that there was a change.
            std::fill(before.begin() + 25, before.begin() + 29, 0);
            std::fill(after.begin() + 25, after.begin() + 29, 0);
            EXPECT_EQ(after, before);
            EXPECT_EQ(f->records(), 4);
            EXPECT_EQ(walkWords(*f, f->key("by_theWord")),
                      (std::vector<std::string>{"alpha", "beta", "epsilon", "gamma"}));
            // In the first case zeta had been added and beta renamed: the word key must have lost
            // the one, and the count key must still lead to the other under its old word.
            f->clear();
            f->field("THEWORD") = "zeta";
            EXPECT_FALSE(f->get(f->key("by_theWord")));
            f->field("WORDCOUNT") = 20;
            ASSERT_TRUE(f->get(f->key("by_WordCount")));
            EXPECT_EQ(wordOf(*f), "beta");
        }
}

// A rewrite tells other instances through the header's change counter (bytes 25 to 28) by
// the time the file is flushed or closed, however the file was opened; and within a stream by
// the time its buffers are written, which ends no stream.
TEST_F(ClarionTransaction, RewriteChangesTheChangeCounterByTheFlushOrClose) {
    enum class End { Flush, Close, WriteBuffers };
    for (const Access mode : {Access::ReadWriteShared, Access::Exclusive})
        for (const End end : {End::Flush, End::Close, End::WriteBuffers}) {
            SCOPED_TRACE(std::string(mode == Access::Exclusive ? "exclusive" : "shared") +
                         (end == End::Close   ? ", closed"
                          : end == End::Flush ? ", flushed"
                                              : ", written"));
            auto f = filled(kFive, wordList(), mode);
            // Read before the rewrite; the counter must then go up by exactly 1, whichever way the
            // rewrite reaches the file.
            const std::uint32_t before = le(readBytes(path_), 25, 4);
            if (end == End::WriteBuffers) {
                ASSERT_TRUE(f->stream());
            }
            ASSERT_TRUE(f->getPointer(2));
            f->field("WORDCOUNT") = std::int64_t{77};
            ASSERT_TRUE(f->put()) << f->errorText();
            const bool ended = end == End::Close   ? f->close()
                               : end == End::Flush ? f->flush()
                                                   : f->writeBuffers();
            ASSERT_TRUE(ended) << f->errorText();
            const Bytes after = readBytes(path_);
            EXPECT_EQ(le(after, 25, 4), before + 1);
            EXPECT_EQ(le(after, 5, 4), 5u);  // the record count
            if (end == End::WriteBuffers) {
                // The stream goes on: a later rewrite is flushed as usual.
                ASSERT_TRUE(f->getPointer(3));
                f->field("WORDCOUNT") = std::int64_t{78};
                ASSERT_TRUE(f->put()) << f->errorText();
                ASSERT_TRUE(f->flush()) << f->errorText();
            }
            ASSERT_TRUE(f->close());
            auto g = newFile();
            ASSERT_TRUE(g->open(Access::ReadOnlyShared)) << g->errorText();
            // A fresh instance finds record 2 by its new count, so the key has followed the
            // rewrite. f had to be closed first, since in the exclusive runs no other instance may
            // open the file.
            g->field("WORDCOUNT") = std::int64_t{77};
            ASSERT_TRUE(g->get(g->key("by_WordCount")));
            EXPECT_EQ(g->pointer(), 2);
        }
}

TEST_F(ClarionTransaction, CommitKeepsTheChanges) {
    auto f = filled(kFive);
    ASSERT_TRUE(logout(1, {f.get()}));
    ASSERT_TRUE(f->getPointer(1));
    ASSERT_TRUE(f->remove());
    fill(*f, {6, "zeta", 60});
    ASSERT_TRUE(f->add());
    ASSERT_TRUE(commit());
    // The commit has ended the transaction, so there is nothing left to roll back and the call
    // fails.
    EXPECT_FALSE(rollback());
    ASSERT_TRUE(f->close());
    const RawFile raw = readRaw(path_);
    EXPECT_EQ(raw.records, 6u);
    EXPECT_EQ(raw.deleted, 1u);
    EXPECT_EQ(rawWord(raw.slots[5]), "zeta");
}

// A child process with the file open, holding record 2 until told to let go.
class Holder {
public:
    Holder(const std::string& path, std::int64_t record) {
        // ready_ carries the child's report to the parent, and go_ carries the parent's leave to
        // exit to the child.
        if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return;
        pid_ = ::fork();
        // The parent is done here; the rest of the constructor runs in the child alone, which
        // leaves through _exit so that it never returns into the test runner or runs its exit
        // handlers.
        if (pid_ != 0) return;
        DataFile f(wordList());
        f.setName(path);
        char state = 'x';
        if (f.open()) {
            // hold() before the read makes getPointer() take the hold. 'h' is reported only when
            // that worked, and the child then waits in read() with f still open, which keeps the
            // record held.
            f.hold(0);
            if (f.getPointer(record)) state = 'h';
        }
        if (::write(ready_[1], &state, 1) != 1) ::_exit(2);
        char c;
        ::_exit(state == 'h' && ::read(go_[0], &c, 1) == 1 ? 0 : 1);
    }
    // True when the child holds the record.
    bool holding() {
        // Waits for the child's report, so a test needs no sleep to be sure of the hold. The child
        // sends a single byte, so call it once.
        char state = 0;
        return pid_ > 0 && ::read(ready_[0], &state, 1) == 1 && state == 'h';
    }
    // Lets the child go; its exit status.
    int finish() {
        if (pid_ <= 0) return -1;
        const char c = 'g';
        (void)!::write(go_[1], &c, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Set to 0 once reaped, so the destructor's call after an explicit finish() returns at
        // once.
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~Holder() {
        // Comes before the pipes are closed, as finish() still writes to go_.
        finish();
        for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
            if (fd >= 0) ::close(fd);
    }

private:
    pid_t pid_ = -1;
    int ready_[2] = {-1, -1};
    int go_[2] = {-1, -1};
};

using ClarionHolds = ClarionFixture;

TEST_F(ClarionHolds, RecordHeldByAnotherProcess) {
    // Closed before the fork, so the child opens the file for itself and is a true rival to the
    // instance opened below.
    filled(kFive)->close();
    Holder child(path_, 2);
    ASSERT_TRUE(child.holding());

    auto f = newFile();
    ASSERT_TRUE(f->open());
    fill(*f, {99, "untouched", 0});
    // hold() applies to the next read only: this one goes with record 2 and the one below with
    // record 3, so the later read of record 2 is free of it and succeeds.
    f->hold(1);
    EXPECT_FALSE(f->getPointer(2));
    EXPECT_EQ(f->errorCode(), err::kRecordHeld);
    EXPECT_EQ(wordOf(*f), "untouched");  // nothing was loaded
    f->hold(0);
    ASSERT_TRUE(f->getPointer(3));  // other records are free

    ASSERT_TRUE(f->getPointer(2));  // reading without a hold is allowed
    f->field("WORDCOUNT") = std::int64_t{21};
    // Having read the record gives no right to write it: put() and remove() each run into the
    // other process's hold.
    EXPECT_FALSE(f->put());
    EXPECT_EQ(f->errorCode(), err::kRecordHeld);
    EXPECT_FALSE(f->remove());
    EXPECT_EQ(f->errorCode(), err::kRecordHeld);

    EXPECT_EQ(child.finish(), 0);
    f->hold(1);
    ASSERT_TRUE(f->getPointer(2));
    f->field("WORDCOUNT") = std::int64_t{21};
    EXPECT_TRUE(f->put()) << f->errorText();
}

using ClarionInstances = ClarionFixture;

TEST_F(ClarionInstances, SecondInstanceSeesWritesAndPack) {
    auto a = filled(kFive);
    auto b = newFile();
    ASSERT_TRUE(b->open());
    fill(*b, {6, "zeta", 60});
    ASSERT_TRUE(b->add());
    // Neither the count nor the key order may come from what a held in memory before b's add.
    EXPECT_EQ(a->records(), 6);
    EXPECT_EQ(walkWords(*a, a->key("by_theWord")).back(), "zeta");
    fill(*a, {7, "ZETA", 1});
    EXPECT_FALSE(a->add());  // b's word counts for the unique check
    EXPECT_EQ(a->errorCode(), err::kDuplicateKey);

    ASSERT_TRUE(b->getPointer(1));
    ASSERT_TRUE(b->remove());
    ASSERT_TRUE(b->pack());
    // The pack has moved beta from 2 to 1, so a must notice the new file before it looks up a
    // number.
    ASSERT_TRUE(a->getPointer(1));
    EXPECT_EQ(wordOf(*a), "beta");
    // a writes to the packed file, not to the one it opened.
    fill(*a, {8, "omega", 80});
    ASSERT_TRUE(a->add()) << a->errorText();
    EXPECT_EQ(a->pointer(), 6);
    EXPECT_EQ(readRaw(path_).records, 6u);
    ASSERT_TRUE(b->getPointer(6));
    EXPECT_EQ(wordOf(*b), "omega");
}

TEST_F(ClarionInstances, WalkSkipsRecordRemovedByAnotherInstance) {
    auto a = filled(kFive);
    auto b = newFile();
    ASSERT_TRUE(b->open());
    ASSERT_TRUE(a->set(a->key("by_theWord")));
    ASSERT_TRUE(a->next());
    ASSERT_EQ(wordOf(*a), "alpha");
    ASSERT_TRUE(b->getPointer(2));
    ASSERT_TRUE(b->remove());
    // beta came after alpha when the walk began; a has to find it gone although b did the
    // deleting.
    ASSERT_TRUE(a->next());
    EXPECT_EQ(wordOf(*a), "delta");
}

// An instance that opens the file finds a journal nobody owns while another instance has the
// turn, and waits for it to settle the journal. When the journal comes to life (that writer's
// own, of a commit it is about to bring in), the open goes on reading the file as committed,
// instead of waiting for the turn under the commit lock that the commit needs.
TEST_F(ClarionInstances, AnOpenStopsWaitingToSettleAJournalThatComesToLife) {
    filled(kFive)->close();
    auto writer = newFile();
    ASSERT_TRUE(writer->open());
    // Takes the turn and keeps it until the rollback below, so the reader can't settle the journal
    // itself.
    ASSERT_TRUE(logout(5, {writer.get()}));
    const std::string journal = path_ + "-journal";
    // The stream is a temporary and closes at the end of the statement, which leaves a journal
    // that no one has locked.
    std::ofstream(journal, std::ios::binary) << "QVJOURN1 being written";
    int owner = -1;
    std::thread comesToLife([&] {
        // Gives the open below time to be waiting already; if the lock came first, the journal
        // would not change state under the waiting reader.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        owner = ::open(journal.c_str(), O_RDWR | O_CLOEXEC);
        // An open-file-description lock belongs to the open file, not to the process, so it can
        // conflict with the reader although both run in one process. l_pid must be 0 for it, which
        // the empty braces see to. Only the first byte is locked, until owner is closed.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        ::fcntl(owner, F_OFD_SETLK, &fl);
    });
    auto reader = newFile();
    EXPECT_TRUE(reader->open()) << reader->errorText();
    // owner is written by the thread, so it may be used here only after the join.
    comesToLife.join();
    EXPECT_EQ(reader->records(), 5);
    ::close(owner);
    EXPECT_TRUE(rollback());
    std::filesystem::remove(journal);
}

TEST_F(ClarionInstances, ShareModesAreEnforced) {
    auto a = filled(kFive);
    auto b = newFile();
    EXPECT_FALSE(b->open(Access::Exclusive));
    EXPECT_EQ(b->errorCode(), err::kAccessDenied);
    EXPECT_FALSE(b->create());  // never replaced under an instance that has it open
    EXPECT_EQ(b->errorCode(), err::kAccessDenied);
    ASSERT_TRUE(b->open(Access::ReadOnlyShared));
    EXPECT_EQ(b->records(), 5);
    ASSERT_TRUE(a->close());
    // b must close as well before a can have the file alone; after that even a reader is shut out.
    ASSERT_TRUE(b->close());
    ASSERT_TRUE(a->open(Access::Exclusive));
    EXPECT_FALSE(b->open(Access::ReadOnlyShared));
    EXPECT_EQ(b->errorCode(), err::kAccessDenied);
}

}  // namespace
}  // namespace qv
