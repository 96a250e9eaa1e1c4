// The word indexer: full and partial runs over a small database, stop words, the automatic stop
// list, the cleanup of marked words, a failed flush rolled back, and the resume position.
#include "wordindex/indexer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "indexfixture.h"

namespace {

using qvtest::IndexDatabase;
using qvtest::Messages;

TEST(StoredPosition, FourBlanksAreNeverARecord) {
    struct Case {
        std::int64_t record;
        std::uint32_t stored;
    } cases[] = {
        {1, 1},
        {0x2020201F, 0x2020201F},
        {0x20202020, 0x20202021},
        {0x20202021, 0x20202022},
        {0xFFFFFFFELL, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::StoredPosition(c.record), c.stored) << c.record;
        EXPECT_EQ(qv::RecordOfPosition(c.stored), c.record) << c.record;
    }
    EXPECT_EQ(qv::RecordOfPosition(qv::kNoPosition), 0);
    EXPECT_EQ(qv::RecordOfPosition(0), 0);
    EXPECT_EQ(qv::StoredPosition(0), qv::kNoPosition);
}

TEST(WordIndexer, FullThenPartial) {
    IndexDatabase db;
    db.addStopWord("THE");
    db.add(1, "Apple harvest", "The apple and the pear.\r\n12:30 meeting");
    db.add(2, "Pear news", "Pear season starts\r\nin May");
    const std::int64_t third = db.add(3, "", "orphan words", false);
    ASSERT_EQ(db.run(0), 1);
    auto c = db.contents();
    const std::map<std::string, Messages> first = {
        {"AND", {1}},     {"APPLE", {1}}, {"HARVEST", {1}}, {"IN", {2}},     {"MAY", {2}},
        {"MEETING", {1}}, {"NEWS", {2}},  {"PEAR", {1, 2}}, {"SEASON", {2}}, {"STARTS", {2}},
    };
    EXPECT_EQ(c.messages, first);
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 2u);  // the message without a header is not counted
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(third));
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 0);
    std::int32_t highest = 0;
    for (const auto& [word, messages] : first) highest = std::max(highest, db.wordId(word));
    EXPECT_EQ(highest, 10);

    db.add(4, "Apple pie", "Fresh pear pie");
    const std::int64_t fifth = db.add(5, "Kiwi", "kiwi KIWI");
    ASSERT_EQ(db.run(0), 1);
    c = db.contents();
    auto second = first;
    second["APPLE"] = {1, 4};
    second["PEAR"] = {1, 2, 4};
    second["PIE"] = {4};
    second["FRESH"] = {4};
    second["KIWI"] = {5};
    EXPECT_EQ(c.messages, second);
    for (const char* fresh : {"PIE", "FRESH", "KIWI"}) EXPECT_GT(db.wordId(fresh), highest);
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 4u);
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(fifth));
    EXPECT_TRUE(db.boxes.boxes.empty());
}

TEST(WordIndexer, EmptyDatabase) {
    IndexDatabase db;
    ASSERT_EQ(db.run(0), 1);
    EXPECT_TRUE(db.contents().counts.empty());
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::kNoPosition);
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 0u);
}

TEST(WordIndexer, MailBodyAfterItsHeader) {
    IndexDatabase db(2);
    db.add(250001, "Quarterly report",
           "Message-ID: <1@x>\r\nFrom: someone@host\r\n\r\nBudget figures attached");
    ASSERT_EQ(db.run(0), 1);
    const std::map<std::string, Messages> expected = {{"ATTACHED", {250001}},
                                                      {"BUDGET", {250001}},
                                                      {"FIGURES", {250001}},
                                                      {"QUARTERLY", {250001}},
                                                      {"REPORT", {250001}}};
    EXPECT_EQ(db.contents().messages, expected);
}

TEST(WordIndexer, FooterOption) {
    for (std::uint8_t option : {0, 1}) {
        IndexDatabase db;
        db.setOption(51, option);
        db.add(1, "", "Main text\r\n\r\n-- \r\nSignature");
        ASSERT_EQ(db.run(0), 1);
        EXPECT_EQ(db.contents().messages.count("SIGNATURE"), option) << int(option);
        EXPECT_EQ(db.contents().messages.count("MAIN"), 1u);
    }
}

// The index of a word that already stands in `messages` messages (made up numbers), and of
// another word in `others`.
void storedWords(std::int32_t messages, std::int32_t others) {
    qv::OP_CLOSE(qv::kOpen, 28, 29);
    qv::MasIdx.stream();
    const std::pair<std::int32_t, std::int32_t> words[] = {{1, messages}, {2, others}};
    for (const auto& [id, count] : words) {
        if (count == 0) continue;
        qv::WordList.clear();
        qv::WOR.WORDID = id;
        qv::WOR.THEWORD = id == 1 ? "COMMON" : "OTHER";
        qv::WOR.WORDCOUNT = count;
        ASSERT_TRUE(qv::WordList.add());
        for (std::int32_t k = 0; k < count; ++k) {
            qv::MAS.SYSID = static_cast<std::uint32_t>(100000 + k);
            qv::MAS.WORDID = static_cast<std::uint32_t>(id);
            ASSERT_TRUE(qv::MasIdx.add());
        }
    }
    qv::MasIdx.flush();
    qv::OP_CLOSE(qv::kClose, 28, 29);
}

TEST(WordIndexer, AutomaticStopList) {
    struct Case {
        std::uint32_t indexed;  // messages counted before the run
        std::int32_t others;    // records of another word: decides between the two removals
        bool moved;
    } cases[] = {
        {10001, 0, true},     // the word owns all records: copy and rebuild
        {10001, 1001, true},  // 74.98 percent: deleted by key
        {9999, 0, false},     // 10,000 messages at the word's second message: not stop-listed
    };
    for (const Case& c : cases) {
        IndexDatabase db;
        storedWords(3000, c.others);
        db.add(1, "Common alpha", "");
        db.add(2, "Beta", "common");
        db.readForum();
        qv::FOR.RECSLASTTIME = c.indexed;
        db.writeForum();
        ASSERT_EQ(db.run(0), 1);
        const auto contents = db.contents();
        EXPECT_EQ(contents.messages.at("ALPHA"), Messages{1});
        EXPECT_EQ(contents.messages.at("BETA"), Messages{2});
        EXPECT_EQ(contents.messages.count("COMMON"), c.moved ? 0u : 1u) << c.indexed;
        EXPECT_EQ(db.stopWords().count("COMMON"), c.moved ? 1u : 0u);
        if (!c.moved) {
            EXPECT_EQ(contents.counts.at("COMMON"), 3002);
        }
        if (c.others != 0) {
            EXPECT_EQ(contents.counts.at("OTHER"), c.others);
        }
        EXPECT_TRUE(db.purRecords().empty());
    }
}

// A run of several flushes: words come back from flush to flush, new ones join late, and a word
// in every message (and in older records) reaches the automatic stop list in the second flush
// and must stay out after it. The index must be that of the texts, less that word.
TEST(WordIndexer, ManyFlushesGiveTheIndexOfTheTexts) {
    IndexDatabase db;
    std::map<std::string, Messages> model;
    std::uint32_t seed = 7;
    auto random = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto word = [](std::uint32_t k) {
        std::string w = "zq";
        do {
            w += static_cast<char>('a' + k % 26);
            k /= 26;
        } while (k > 0);
        return w;
    };
    std::vector<std::pair<std::uint32_t, std::string>> messages;
    std::int64_t pairs = 0;
    for (std::uint32_t m = 1; m <= 3000; ++m) {
        // Later messages draw from a larger vocabulary: new words in every flush.
        const std::uint32_t vocabulary = 300 + m / 10;
        std::string body = "common";
        for (int k = 0; k < 45; ++k) {
            const std::string w = word(random(vocabulary));
            body += (k % 9 == 8 ? "\r\n" : " ") + w;
            std::string upper = w;
            for (char& ch : upper)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            pairs += model[upper].insert(m).second ? 1 : 0;
        }
        messages.emplace_back(m, body);
    }
    ASSERT_GT(pairs, 100000);  // more than two flushes
    db.addMany(messages);
    storedWords(1000, 0);  // COMMON with 1,000 older records: stop-listed at about message 2,000
    db.readForum();
    qv::FOR.RECSLASTTIME = 10001u;  // the automatic stop list is armed from the start
    db.writeForum();
    ASSERT_EQ(db.run(0), 1);
    const auto contents = db.contents();
    EXPECT_EQ(contents.messages, model);
    EXPECT_EQ(db.stopWords().count("COMMON"), 1u);
}

// The copy of a cleanup that removes most of the index keeps the records that stay in the order
// they were appended in, as the index state check reads them from the file's end.
TEST(WordIndexer, TheCleanupsCopyKeepsTheFileOrder) {
    IndexDatabase db;
    storedWords(3000, 0);
    db.add(1, "Common alpha", "");
    db.add(2, "Beta common", "");
    db.add(3, "Alpha gamma", "");
    db.readForum();
    qv::FOR.RECSLASTTIME = 10001;
    db.writeForum();
    ASSERT_EQ(db.run(0), 1);
    ASSERT_EQ(db.stopWords().count("COMMON"), 1u);
    qv::OP_CLOSE(qv::kOpen, 28, 29);
    std::vector<std::pair<std::uint32_t, std::string>> order;
    ASSERT_TRUE(qv::MasIdx.set());
    while (qv::MasIdx.next()) {
        qv::WOR.WORDID = static_cast<std::int32_t>(qv::MAS.WORDID.get());
        ASSERT_TRUE(qv::WordList.get(qv::WOR.by_WordId));
        order.emplace_back(qv::MAS.SYSID.get(), qv::WOR.THEWORD.str());
    }
    // The word positions of the records that stay come through the copy.
    qv::MAS.WORDID = static_cast<std::uint32_t>(db.wordId("ALPHA"));
    qv::KeyList alpha;
    ASSERT_TRUE(qv::MasIdx.list(qv::MAS.by_WordId, &alpha, true));
    qv::OP_CLOSE(qv::kClose, 28, 29);
    const std::vector<std::pair<std::uint32_t, std::string>> appended = {
        {1, "ALPHA"}, {2, "BETA"}, {3, "ALPHA"}, {3, "GAMMA"}};
    EXPECT_EQ(order, appended);
    EXPECT_EQ(alpha.values, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(alpha.start, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(alpha.at, (std::vector<std::uint32_t>{1, 0}));  // "Common alpha", "Alpha gamma"
}

TEST(WordIndexer, MarkedWordsLeaveTheIndex) {
    for (std::int32_t mode : {2, 1, 0}) {
        IndexDatabase db;
        db.add(1, "Apple pear", "");
        db.add(2, "Pear plum", "");
        ASSERT_EQ(db.run(0), 1);
        db.mark(db.wordId("PEAR"));
        db.mark(9999);  // a word no longer in the list
        if (mode == 0) db.add(3, "Pear quince", "");
        db.boxes.answers.push_back(qv::kButtonYes);  // the full-mode warning
        ASSERT_EQ(db.run(mode), 1) << mode;
        const auto c = db.contents();
        EXPECT_EQ(c.messages.count("PEAR"), 0u) << mode;
        EXPECT_EQ(c.messages.at("APPLE"), Messages{1});
        EXPECT_EQ(c.messages.at("PLUM"), Messages{2});
        if (mode == 0) {
            EXPECT_EQ(c.messages.at("QUINCE"), Messages{3});
        }
        EXPECT_EQ(db.stopWords(), std::set<std::string>{"PEAR"});
        EXPECT_TRUE(db.purRecords().empty());
    }
}

TEST(WordIndexer, StoppedCleanupKeepsTheMarks) {
    IndexDatabase db;
    db.add(1, "Apple pear", "");
    db.add(2, "Pear plum", "");
    ASSERT_EQ(db.run(0), 1);
    const std::int32_t pear = db.wordId("PEAR");
    db.mark(pear);
    db.readForum();
    {
        qv::WordIndexer job({2, 7, qv::FOR.LASTMSGID, 1, 1, qv::FOR.WORDLISTINDEXNEEDSUPDATE,
                             qv::FOR.RECSLASTTIME});
        ASSERT_TRUE(job.start());
        ASSERT_TRUE(job.opened());
        ASSERT_TRUE(job.step());  // the marked word is in the stop list now
        EXPECT_EQ(job.stepNumber(), 4);
        // The run ends here, as a crash would end it.
        for (qv::NumberedFile* e : qv::fileTable()) qv::OP_CLOSE(qv::kCloseNow, e->number);
    }
    const std::vector<std::pair<std::int32_t, std::int32_t>> marks = {{0, pear}};
    EXPECT_EQ(db.purRecords(), marks);
    ASSERT_EQ(db.run(2), 1);
    EXPECT_EQ(db.contents().messages.count("PEAR"), 0u);
    EXPECT_TRUE(db.purRecords().empty());
}

TEST(WordIndexer, FailedFlushIsRolledBack) {
    struct Case {
        bool wordList;  // the failing file
        std::size_t boxes;
    } cases[] = {{true, 0}, {false, 3}};
    for (const Case& c : cases) {
        IndexDatabase db;
        const std::int64_t first = db.add(1, "Alpha beta", "");
        ASSERT_EQ(db.run(0), 1);
        const auto before = db.contents();
        db.add(2, "Alpha zulu", "");
        int writes = 0;
        qv::DataFile& failing = c.wordList ? qv::WordList : qv::MasIdx;
        qv::setWriteFault([&](const qv::DataFile& f) {
            if (&f == &failing && ++writes == 2) return qv::Error{5, "Access denied"};
            return qv::Error{};
        });
        EXPECT_EQ(db.run(0), 2);
        qv::setWriteFault({});
        const auto after = db.contents();
        EXPECT_EQ(after.messages, before.messages) << c.wordList;
        EXPECT_EQ(after.counts, before.counts);
        EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(first));
        EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 1u);
        ASSERT_EQ(db.boxes.boxes.size(), c.boxes);
        if (c.boxes != 0) {
            EXPECT_EQ(db.boxes.boxes[0].text.rfind("Unexpected file error:MASIDX(Build)|", 0), 0u);
            EXPECT_EQ(db.boxes.boxes[1].text, "Will try to rollback changes.");
            EXPECT_EQ(db.boxes.boxes[2].text, "Rollback was sucessfull.");
        }
        // The next run indexes the message after all.
        ASSERT_EQ(db.run(0), 1);
        EXPECT_EQ(db.contents().messages.at("ZULU"), Messages{2});
    }
}

TEST(WordIndexer, MessageAfterADeletedLastOneIsIndexed) {
    IndexDatabase db;
    db.add(1, "Apple", "");
    db.add(2, "Banana", "");
    ASSERT_EQ(db.run(0), 1);
    db.removeText(2);
    db.add(3, "Zebra", "");
    ASSERT_EQ(db.run(0), 1);
    EXPECT_EQ(db.contents().messages.at("ZEBRA"), Messages{3});
}

TEST(WordIndexer, BreakKeepsAResumePosition) {
    IndexDatabase db;
    std::int64_t records[4];
    for (std::uint32_t n = 1; n <= 4; ++n)
        records[n - 1] = db.add(n, "Word" + std::string(1, char('a' + n)), "");
    db.readForum();
    {
        qv::WordIndexer job({0, 1, qv::FOR.LASTMSGID, 1, 1, qv::FOR.WORDLISTINDEXNEEDSUPDATE,
                             qv::FOR.RECSLASTTIME});
        ASSERT_TRUE(job.start());
        ASSERT_TRUE(job.opened());
        ASSERT_TRUE(job.step());  // prepare
        ASSERT_TRUE(job.step());  // message 1
        ASSERT_TRUE(job.step());  // message 2
        EXPECT_TRUE(job.breakPressed());
        EXPECT_EQ(job.finish(), 1);
    }
    db.writeForum();
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(records[1]));
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 2u);
    EXPECT_EQ(db.contents().messages.size(), 2u);
    ASSERT_EQ(db.run(0), 1);
    EXPECT_EQ(db.contents().messages.size(), 4u);
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 4u);
}

}  // namespace
