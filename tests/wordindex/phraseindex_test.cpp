// A phrase answered from the word positions the indexer keeps: the same messages as the phrase
// filter finds in their texts, for forum and mail messages whose indexed part is the whole text
// or a part of it (a mail header, a footer), and the texts read where no positions were kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "indexfixture.h"
#include "wordindex/phrasefilter.h"

namespace {

using qvtest::IndexDatabase;

struct Message {
    std::uint32_t number;
    const char* subject;
    const char* body;
};

using Phrase = std::vector<std::string>;

qv::TypedWordQueue typed(const Phrase& words) {
    qv::TypedWordQueue q;
    for (const std::string& w : words) q.push_back({qv::FixedString<40>(w), 0});
    return q;
}

// The messages the index holds every word of the phrase for, as the evaluation gives them.
qv::SearchHitQueue candidates(IndexDatabase& db, const Phrase& words) {
    const qvtest::IndexContents index = db.contents();
    std::set<std::uint32_t> all = index.messages.at(words[0]);
    for (const std::string& w : words) {
        std::set<std::uint32_t> both;
        const std::set<std::uint32_t>& of = index.messages.at(w);
        std::set_intersection(all.begin(), all.end(), of.begin(), of.end(),
                              std::inserter(both, both.begin()));
        all = both;
    }
    qv::SearchHitQueue hits;
    for (const std::uint32_t m : all) hits.push_back({m, ' '});
    return hits;
}

std::vector<std::uint32_t> kept(IndexDatabase& db, const Phrase& words, std::int32_t kind,
                                bool positions) {
    qv::SearchHitQueue hits = candidates(db, words);
    std::vector<qv::KeyList> lists(positions ? words.size() : 0);
    std::vector<const qv::KeyList*> of;
    qv::OP_CLOSE(qv::kOpen, 3, 7, 29);
    for (std::size_t k = 0; k < lists.size(); ++k) {
        qv::MAS.WORDID = static_cast<std::uint32_t>(db.wordId(words[k]));
        EXPECT_TRUE(qv::MasIdx.list(qv::MAS.by_WordId, &lists[k], true));
        of.push_back(&lists[k]);
    }
    qv::PhraseFilter(typed(words), hits, kind, of);
    qv::OP_CLOSE(qv::kClose, 3, 7, 29);
    std::vector<std::uint32_t> out;
    for (const qv::SearchHit& h : hits) out.push_back(h.id);
    return out;
}

const Phrase kPhrases[] = {{"SPRING", "BREAK"},  {"BREAK", "SPRING"},
                           {"SPRING", "SPRING"}, {"SPRING", "SPRING", "BREAK"},
                           {"LASER", "PRINTER"}, {"PRINTER", "SPRING"},
                           {"PLANS", "NOTHING"}, {"BREAK", "PLANS"}};

// Every phrase of the table over `messages`: the answer from the positions alone (the texts
// are gone by then, so nothing else could give it) equals the filter's over the texts.
void expectSameAnswers(std::uint8_t type, const std::vector<Message>& messages) {
    IndexDatabase db(type);
    db.setOption(51, 0);  // forum footers are not indexed: the index holds a part of the body
    for (const Message& m : messages) db.add(m.number, m.subject, m.body);
    ASSERT_EQ(db.run(1), 1);
    const std::int32_t kind = type == 2 ? 2 : 1;
    std::vector<std::vector<std::uint32_t>> expected;
    bool anyKept = false;
    for (const Phrase& p : kPhrases) {
        expected.push_back(kept(db, p, kind, false));
        anyKept = anyKept || !expected.back().empty();
    }
    EXPECT_TRUE(anyKept);
    for (const Message& m : messages) db.removeText(m.number);
    for (std::size_t k = 0; k < std::size(kPhrases); ++k)
        EXPECT_EQ(kept(db, kPhrases[k], kind, true), expected[k])
            << "type " << int(type) << ", phrase " << kPhrases[k][0] << " " << kPhrases[k][1];
}

TEST(PhraseIndex, ForumPhrasesFromPositionsAreThoseOfTheTexts) {
    expectSameAnswers(1, {
                             {1, "Spring break plans", "nothing here about it"},
                             {2, "Other", "We had spring spring break"},
                             {3, "Other", "break spring"},
                             {4, "Other", "spring, then break"},
                             {5, "Other", "spring 1 break and a laser 12345 printer"},
                             {6, "Spring", "break plans in the body"},
                             {7, "Other",
                              "laser printer\r\n\r\nspring spring break\r\n\r\n-- \r\nspring "
                              "break"},
                             {8, "Other", "printer spring break spring"},
                         });
}

TEST(PhraseIndex, MailPhrasesFromPositionsAreThoseOfTheTexts) {
    expectSameAnswers(2, {
                             {11, "Spring break", "Message-ID: <1@x>\r\n\r\nplans"},
                             {12, "News",
                              "Message-ID: <2@x>\r\nX-Topic: spring break\r\n\r\nspring and "
                              "break plans"},
                             {13, "News", "Message-ID: <3@x>\r\n\r\nlaser printer spring"},
                             {14, "Break", "spring spring break nothing"},
                             // the indexed part ends before the body does
                             {15, "Parts",
                              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                              "Content-Type: text/plain\r\n\r\nbreak plans laser\r\n--b\r\n"
                              "Content-Type: text/html\r\n\r\nlaser printer spring break\r\n"
                              "--b--"},
                         });
}

// Pairs written without positions (an index of an earlier build): the filter reads the texts.
TEST(PhraseIndex, WithoutPositionsTheTextsTell) {
    IndexDatabase db;
    db.add(1, "", "spring break");
    db.add(2, "", "break spring");
    ASSERT_EQ(db.run(1), 1);
    const std::int32_t spring = db.wordId("SPRING"), brk = db.wordId("BREAK");
    qv::OP_CLOSE(qv::kOpen, 29);
    qv::MasIdx.empty();
    for (std::uint32_t m : {1u, 2u})
        for (std::int32_t w : {spring, brk}) {
            qv::MAS.SYSID = m;
            qv::MAS.WORDID = static_cast<std::uint32_t>(w);
            ASSERT_TRUE(qv::MasIdx.add());
        }
    qv::OP_CLOSE(qv::kClose, 29);
    EXPECT_EQ(kept(db, {"SPRING", "BREAK"}, 1, true), std::vector<std::uint32_t>{1});
}

}  // namespace
