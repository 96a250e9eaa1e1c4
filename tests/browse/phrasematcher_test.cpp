// PARCESTRING: the phrase hits of a message text for the text pane.
#include "browse/phrasematcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/dictionary.h"

namespace {

// Builds phrases from capital words, runs the matcher over literal texts and compares the hits as
// pairs of first and last character. Positions count from 1 and both ends belong to the hit: in
// "The big cat sat." the phrase BIG CAT is {5, 11}. The word definition is global, so the fixture
// resets it around the tests.
qv::TypedWordQueue phrase(std::initializer_list<const char*> words) {
    qv::TypedWordQueue q;
    for (const char* w : words) q.push_back({qv::FixedString<40>(w), 0});
    return q;
}

using Hits = std::vector<std::pair<int, int>>;

// The dummy hit {99, 99} would show up in the result if the matcher appended to the queue. The
// default length exceeds the table's texts, so there the text ends before the length does.
Hits run(std::string_view text, const qv::TypedWordQueue& words, std::int32_t length = 64000) {
    qv::TextHitQueue queue = {{99, 99}};  // emptied first
    qv::PARCESTRING(queue, length, text, words);
    Hits out;
    for (const qv::TextHit& h : queue) out.push_back({h.HitStart, h.HitEnd});
    return out;
}

class Parcestring : public ::testing::Test {
protected:
    void SetUp() override { qv::ResetWordDefinition(); }
    void TearDown() override { qv::ResetWordDefinition(); }
};

TEST_F(Parcestring, TableOfCases) {
    // After a failed start the second word must be tried as a new first word: in "A A B" the hit
    // is {3, 5}. The split literals keep the "E" after \xDF from being read as another hex digit.
    struct Case {
        const char* name;
        const char* text;
        qv::TypedWordQueue phrase;
        Hits hits;
    } cases[] = {
        {"case", "The big cat sat.", phrase({"BIG", "CAT"}), {{5, 11}}},
        {"all capitals", "THE BIG CAT", phrase({"BIG", "CAT"}), {{5, 11}}},
        {"word boundary: longer word", "bigger cat", phrase({"BIG", "CAT"}), {}},
        {"word boundary: comma", "big, cat", phrase({"BIG", "CAT"}), {{1, 8}}},
        {"word boundary: quotes", "\"big\" (cat)", phrase({"BIG", "CAT"}), {{2, 10}}},
        {"ellipsis ends the word", "big...cat", phrase({"BIG", "CAT"}), {{1, 9}}},
        {"8-bit letters",
         "Der gro\xDF"
         "e B\xC4R kam",
         phrase({"GRO\xDF"
                 "E",
                 "B\xC4R"}),
         {{5, 13}}},
        {"8-bit small letters fold",
         "caf\xE9 cr\xE8me",
         phrase({"CAF\xC9", "CR\xC8ME"}),
         {{1, 10}}},
        {"repeated first word", "big big cat", phrase({"BIG", "CAT"}), {{5, 11}}},
        {"repeated phrase", "big cat big cat", phrase({"BIG", "CAT"}), {{1, 7}, {9, 15}}},
        {"A A B holds A B", "A A B", phrase({"A", "B"}), {{3, 5}}},
        {"one word", "cat and cat", phrase({"CAT"}), {{1, 3}, {9, 11}}},
        {"not in order", "cat big", phrase({"BIG", "CAT"}), {}},
        {"empty phrase", "big cat", {}, {}},
        {"empty text", "", phrase({"BIG"}), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, c.phrase), c.hits) << c.name;
}

TEST_F(Parcestring, OnlyTheCallersLengthWithoutTrailingBlanksIsScanned) {
    const auto words = phrase({"BIG", "CAT"});
    // Ten characters reach to "bi", so the second phrase is incomplete.
    EXPECT_EQ(run("big cat big cat", words, 10), Hits({{1, 7}}));  // the second cut at "big"
    EXPECT_EQ(run("big cat   ", words, 10), Hits({{1, 7}}));
    EXPECT_EQ(run("big cat", words, 0), Hits());
}

}  // namespace
