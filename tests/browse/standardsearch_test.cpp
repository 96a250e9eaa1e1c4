// The Standard Search walk of the forum and newsgroup browse over a small forum made by the
// test: subject only and subject and body, the case rules, 8-bit letters, whole words, the
// views' orders and limits, the date range, links without a message, a text found only in
// the last message, and the end of the range with the restart after it.
#include "browse/standardsearch.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "browse/browseservices.h"
#include "browse/forumfixture.h"
#include "browse/mailrecords.h"
#include "core/filelayer.h"
#include "core/installation.h"
#include "dictionary/dictionary.h"
#include "support/paramname.h"
#include "support/recorder.h"

namespace {

using Hits = std::vector<std::pair<std::uint32_t, int>>;  // message, hit kind

// Presses Next until the end of the range, `batch` + 1 records per tick (one by default); the
// hits reported.
template <typename Context>
Hits walk(qv::StandardSearch& find, const Context& context, int batch = 0) {
    Hits hits;
    for (int presses = 0; presses < 20; ++presses) {
        find.begin(context);
        qv::StandardSearch::Result r;
        while ((r = find.step(batch)) == qv::StandardSearch::Result::Going) {
        }
        if (r == qv::StandardSearch::Result::Ended) break;
        hits.emplace_back(qv::ShowMsgId, find.hitKind());
    }
    return hits;
}

struct Case {
    const char* name;
    std::uint8_t view;
    const char* text;
    int choice = 1, startAt = 1;
    std::uint8_t matchCase = 0, wholeWord = 0;
    std::int32_t from = 0, to = 0;  // 0 0: every date
    std::uint32_t current = 0;      // the browse's current message
    Hits hits;
};

const Case kCases[] = {
    // View 1 walks the highest number first; 106's thread is missing, so only its body counts.
    {"subject and body", 1, "printer", 1, 1, 0, 0, 0, 0, 0, {{106, 2}, {102, 1}, {101, 1}}},
    {"subject only", 1, "printer", 2, 1, 0, 0, 0, 0, 0, {{102, 1}, {101, 1}}},
    {"oldest first", 1, "printer", 1, 2, 0, 0, 0, 0, 0, {{101, 1}, {102, 1}, {106, 2}}},
    {"case off", 1, "MoDeM", 1, 1, 0, 0, 0, 0, 0, {{105, 1}, {103, 1}}},
    {"case on", 1, "modem", 1, 1, 1, 0, 0, 0, 0, {{103, 2}}},
    {"8-bit letter, case off", 1, "caf\xE9", 1, 1, 0, 0, 0, 0, 0, {{104, 1}}},
    {"8-bit letter, case on", 1, "CAF\xC9", 1, 1, 1, 0, 0, 0, 0, {{104, 2}}},
    {"8-bit letter, case on, no match", 1, "caf\xE9", 1, 1, 1, 0, 0, 0, 0, {}},
    {"whole words", 1, "printer", 1, 1, 0, 1, 0, 0, 0, {{101, 2}}},
    {"only in the last message", 1, "jams", 1, 1, 0, 0, 0, 0, 0, {{101, 2}}},
    {"dates narrowed", 1, "printer", 1, 1, 0, 0, 201, 205, 0, {{106, 2}, {102, 1}}},
    // The thread view with thread 11 chosen (set by the test): 106 is outside the limit.
    {"thread limit", 2, "printer", 1, 1, 0, 0, 0, 0, 0, {{101, 1}, {102, 1}}},
    // The date view ends at the range's edge: newest on or before To, downwards.
    {"date view", 6, "printer", 1, 1, 0, 0, 201, 205, 0, {{106, 2}, {102, 1}}},
    {"date view, oldest first", 6, "printer", 1, 2, 0, 0, 200, 201, 0, {{101, 1}, {102, 1}}},
    // Search results 777 (no such message), 104, 103, 101; the walk starts at the current
    // message, included.
    {"results from the current message", 9, "e", 1, 1, 0, 0, 0, 0, 103, {{103, 1}, {101, 1}}},
    {"results upwards", 9, "e", 1, 2, 0, 0, 0, 0, 103, {{103, 1}, {104, 2}}},
    {"results past a missing message",
     9,
     "e",
     1,
     1,
     0,
     0,
     0,
     0,
     999,
     {{104, 2}, {103, 1}, {101, 1}}},
};

class StandardSearchTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        qv::OP_CLOSE(qv::kOpen, {3, 4, 7, 32});  // created on first open
        ASSERT_TRUE(recorder.boxes.empty()) << recorder.lastText();
        qvtest::addForum();
    }
    void TearDown() override { qv::OP_CLOSE(qv::kClose, {3, 4, 7, 32}); }

    // A case-blind search of `text` in any position over the message-number view.
    static qv::MsgBrowseContext numberView(const char* text) {
        qv::FindString = text;
        qv::FindMatchCase = 0;
        qv::FindWholeWord = 0;
        qv::MsgBrowseContext context;
        context.ViewCode = 1;
        return context;
    }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
};

// Walks case `c` twice with `batch` + 1 records a tick, expecting its hits each time.
void expectHits(const Case& c, int batch) {
    qv::MsgBrowseContext context;
    context.ViewCode = c.view;
    context.CurrentId = c.current;
    if (c.view == 2) {
        context.ThreadShort = "Printers a";
        context.ThreadNumber = 11;
    }
    qv::FindString = c.text;
    qv::FindMatchCase = c.matchCase;
    qv::FindWholeWord = c.wholeWord;
    qv::StandardSearch find;
    find.searchChoice = c.choice;
    find.startAt = c.startAt;
    if (c.to != 0) find.from = c.from, find.to = c.to;
    find.reset(context);
    EXPECT_EQ(walk(find, context, batch), c.hits);
    EXPECT_TRUE(find.ended());
    EXPECT_EQ(qv::FindRestarted, 1);
    // After the end the next press starts again at the start of the range.
    EXPECT_EQ(walk(find, context, batch), c.hits);
}

TEST_P(StandardSearchTest, ReportsEachHitInTheViewsOrderUntilTheEnd) {
    expectHits(GetParam(), 0);
}

// With every record in one tick the message-number view reads the texts beside the messages:
// texts of numbers that no message has, before, between and after them, go with nothing.
TEST_P(StandardSearchTest, OneTickForAllRecordsFindsTheSameHits) {
    for (std::uint32_t stray : {100u, 107u, 2000u}) {
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = stray;
        qv::TXT.MsgText = "printer modem caf\xE9 jams e";
        ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
    }
    expectHits(GetParam(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardSearchTest, ::testing::ValuesIn(kCases),
                         qvtest::CaseName());

TEST_F(StandardSearchTest, CaseBlindSearchKeepsTheTextInUpperCase) {
    const qv::MsgBrowseContext context = numberView("caf\xE9");
    qv::StandardSearch find;
    find.reset(context);
    find.begin(context);
    EXPECT_EQ(find.step(100), qv::StandardSearch::Result::Hit);
    EXPECT_EQ(qv::FindString.str(), "CAF\xC9");
    EXPECT_EQ(qv::ShowMsgId, 104u);
    // Another message than the browse's current one: the browse marks the new hits.
    EXPECT_EQ(qv::FindRestarted, 0);
}

// The case-blind copy lifts a-z alone: the bytes beside them (` before a, { after z, @ and [
// around the capitals) stay, wherever they stand in the text.
TEST_F(StandardSearchTest, CaseBlindSearchLiftsOnlyLetters) {
    qv::MsgNmbr.clear();
    qv::MSG.MSGNUMBER = 107;
    qv::MSG.THREADNUMBER = 12;
    ASSERT_TRUE(qv::MsgNmbr.add()) << qv::MsgNmbr.errorText();
    qv::MsgText.clear();
    qv::TXT.MSGNUMBER = 107;
    qv::TXT.MsgText = "0123456x`y{z@a[b\xE9";
    ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
    const struct {
        const char* text;
        bool found;
    } cases[] = {{"x`Y{z@A[b\xC9", true}, {"X@Y[Z", false}, {"`Y{", true}, {"ZAA", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const qv::MsgBrowseContext context = numberView(c.text);
        qv::StandardSearch find;
        find.reset(context);
        find.begin(context);
        const qv::StandardSearch::Result r = find.step(1000);
        EXPECT_EQ(r == qv::StandardSearch::Result::Hit && qv::ShowMsgId == 107, c.found);
    }
}

TEST_F(StandardSearchTest, AHitInTheFirstRecordIsFoundByTheFirstTick) {
    const qv::MsgBrowseContext context = numberView("everywhere");
    qv::StandardSearch find;
    find.reset(context);
    find.begin(context);
    EXPECT_EQ(find.step(0), qv::StandardSearch::Result::Hit);
    EXPECT_EQ(qv::ShowMsgId, 106u);
    EXPECT_EQ(find.examined(), 1u);
}

// Between ticks the browse reads MsgNmbr by its own keys; the walk goes on from its place.
TEST_F(StandardSearchTest, TheBrowsesReadsBetweenTicksDoNotMoveTheWalk) {
    const qv::MsgBrowseContext context = numberView("e");
    qv::StandardSearch find;
    find.reset(context);
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 6; ++i) {
        find.begin(context);
        ASSERT_EQ(find.step(0), qv::StandardSearch::Result::Hit);
        seen.push_back(qv::ShowMsgId);
        ASSERT_TRUE(qv::MsgNmbr.set(qv::MSG.DateKey));
        ASSERT_TRUE(qv::MsgNmbr.next());
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{106, 105, 104, 103, 102, 101}));
}

}  // namespace

namespace {

struct MailCase {
    const char* name;
    std::uint8_t view;
    Hits hits;
};

// The mailbox of person 1: Berg (2) and Carlsson (3) are the partners. Only 250003's body
// holds the text; the others hold it in their subjects.
const MailCase kMailCases[] = {
    {"date, newest first", 1, {{250004, 1}, {250003, 2}, {250002, 1}, {250001, 1}}},
    {"subject, without regard to case", 2, {{250003, 2}, {250001, 1}, {250004, 1}, {250002, 1}}},
    {"partner Berg", 3, {{250002, 1}, {250001, 1}}},
    {"sender Carlsson", 4, {{250004, 1}}},
    {"search results from the current mail", 8, {{250004, 1}, {250001, 1}}},
};

class MailSearchTest : public ::testing::TestWithParam<MailCase> {
protected:
    void SetUp() override {
        qv::OP_CLOSE(qv::kOpen, {13, 4, 32});
        const qvtest::MailDef mail[] = {{250001, 100, 10, "Lunch", "Owner", 1, "Berg", 2},
                                        {250002, 100, 20, "Re: Lunch", "Berg", 2, "Owner", 1},
                                        {250003, 101, 10, "Budget", "Owner", 1, "Carlsson", 3},
                                        {250004, 102, 5, "lunch money", "Carlsson", 3, "Owner", 1}};
        for (const qvtest::MailDef& m : mail) qvtest::addMailRecord(m);
        qv::MsgText.clear();
        qv::TXT.MSGNUMBER = 250003;
        qv::TXT.MsgText = "See you at lunch.";
        ASSERT_TRUE(qv::MsgText.add());
        for (std::uint32_t id : {250004u, 250001u}) {
            qv::Search.clear();
            qv::SEA.ID = id;
            ASSERT_TRUE(qv::Search.add());
        }
    }
    void TearDown() override { qv::OP_CLOSE(qv::kClose, {13, 4, 32}); }

    qvtest::Installation installation;
    qvtest::Recorder recorder;
};

TEST_P(MailSearchTest, WalksTheMailViewsInTheirOrder) {
    const MailCase& c = GetParam();
    qv::MailBrowseContext context;
    context.ViewCode = c.view;
    context.CurrentId = 250004;
    context.PartnerName = "Berg";
    context.PartnerId = 2;
    context.SenderShort = "Carlsson";
    context.SenderId = 3;
    qv::FindString = "lunch";
    qv::FindMatchCase = 0;
    qv::FindWholeWord = 0;
    qv::StandardSearch find;
    find.reset(context);
    EXPECT_EQ(walk(find, context), c.hits);
}

INSTANTIATE_TEST_SUITE_P(Mail, MailSearchTest, ::testing::ValuesIn(kMailCases), qvtest::CaseName());

}  // namespace
