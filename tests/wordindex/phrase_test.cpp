// The phrase rule shared by the phrase filter and the text panes' phrase marking.
#include "wordindex/phrase.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dictionary/dictionary.h"

namespace {

qv::TypedWordQueue phraseOf(std::string_view words) {
    qv::TypedWordQueue q;
    std::istringstream in{std::string(words)};
    for (std::string w; in >> w;) q.push_back({qv::FixedString<40>(w), 0});
    return q;
}

std::string places(std::string_view text, std::string_view phrase) {
    qv::TextHitQueue hits;
    const std::size_t n = qv::FindPhrase(text, phraseOf(phrase), &hits);
    std::string out;
    for (const qv::TextHit& h : hits)
        out += std::to_string(h.HitStart) + "-" + std::to_string(h.HitEnd) + " ";
    EXPECT_EQ(n, hits.size());
    return out;
}

class PhraseRule : public ::testing::Test {
protected:
    void SetUp() override { qv::ResetWordDefinition(); }
    void TearDown() override { qv::ResetWordDefinition(); }
};

TEST_F(PhraseRule, FindsEveryPlaceWithoutOverlap) {
    struct Case {
        const char* text;
        const char* phrase;
        const char* places;
    } cases[] = {
        {"The big cat sat.", "BIG CAT", "5-11 "},
        {"spring break", "SPRING BREAK", "1-12 "},
        {"break spring", "SPRING BREAK", ""},
        {"spring, then break", "SPRING BREAK", ""},
        {"big, cat", "BIG CAT", "1-8 "},                 // the comma ends and is trimmed
        {"A A B", "A B", "3-5 "},                        // a false start, then the phrase
        {"big big cat", "BIG CAT", "5-11 "},             // the same with longer words
        {"A A A B", "A A B", "3-7 "},                    // the restart goes back into the match
        {"x a b a b y", "A B", "3-5 7-9 "},              // two places
        {"a a a a", "A A", "1-3 5-7 "},                  // places never overlap
        {"cat cat cat", "CAT", "1-3 5-7 9-11 "},         // a one-word phrase: every word
        {"the cat... sat", "CAT SAT", "5-14 "},          // the ellipsis ends the word before it
        {"\xE9T\xC9 chaud", "\xC9T\xC9 CHAUD", "1-9 "},  // 8-bit letters folded
        {"", "A", ""},
        {"big cat", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(places(c.text, c.phrase), c.places) << c.text;
}

TEST_F(PhraseRule, TheFilterAndTheMarkingAgree) {
    for (const char* text : {"A A B", "spring break", "x spring x break", "A B", "B A"}) {
        qv::TextHitQueue hits;
        qv::FindPhrase(text, phraseOf("A B"), &hits);
        EXPECT_EQ(qv::PhraseInText(text, phraseOf("A B")), !hits.empty()) << text;
    }
    EXPECT_TRUE(qv::PhraseInText("The THE cat", phraseOf("THE CAT")));  // stop words count
    EXPECT_FALSE(qv::PhraseInText("the cat", {}));
}

}  // namespace
