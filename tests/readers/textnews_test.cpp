// The text news reader: "VirtualAccess", "Agent News" and "Unix News" exports.
#include "readers/textnews.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "readers/cisaddress.h"
#include "readers/fakecontext.h"
#include "readers/newsfixtures.h"
#include "runtime/datetime.h"

namespace {

using qvtest::Article;
using qvtest::kNewsCrLf;
using qvtest::kNewsLf;
using qvtest::NewsLines;

// Runs the reader to the end of the context's source. Everything it yields stays in the context
// (staged messages, ids, counters), so a test must set its selections before this call and look at
// the context after it.
void readAll(qvtest::FakeContext& c) {
    qv::ReadTextNews reader(c);
    qvtest::readToEnd(reader);
}

// Reads a source with the default selections and hands back the staged messages alone, as the
// context ends with the call. Tests that need the ids or other selections build their own context.
// The skipped count is written when a pointer is given.
std::vector<qv::StagedMessage> staged(const std::string& source, const std::string& format,
                                      std::uint32_t* skipped = nullptr) {
    qvtest::FakeContext c(source, format);
    c.editSelection().mailboxName = "Jane Doe";
    c.editSelection().mailboxAddress = "jane@home.example";
    readAll(c);
    if (skipped != nullptr) *skipped = c.counters().skipped;
    return c.staged;
}

// A "VirtualAccess" export of forum messages, newsgroup articles and mail.
std::string virtualAccessFile(const std::string& eol) {
    // Four messages: two of a forum, one of a newsgroup, one mail. The doubled separator between
    // the first two must neither stage nor count anything, and the two heading lines differ in
    // form: a two-digit year in one, four digits in the other.
    const NewsLines lines = {"==========",
                             "IBMNET/S3_Hardware #123456, 845 chars, 05-Jan-98 10:05",
                             "----------",
                             "Subject: Disk drives",
                             "FM: Carl Copy 76543,210",
                             "TO: All",
                             "",
                             "Which drive do you use?",
                             "==========",
                             "==========",
                             "IBMNET/S3_Hardware #123460, 312 chars, 06-Jan-1998 11:00",
                             "Comment to 123456",
                             "----------",
                             "Subject: Re: Disk drives",
                             "FM: Rob Reader 71234,567",
                             "TO: Carl Copy 76543,210",
                             "",
                             "A fast one.",
                             "==========",
                             "comp.archive.test",
                             "----------",
                             "From: Ann Author <ann@x.example>",
                             "Newsgroups: comp.archive.test",
                             "Subject: An article",
                             "Message-ID: <1@news.example>",
                             "",
                             "Article body \xE9",
                             "==========",
                             "Mail",
                             "----------",
                             "From: Bob Brown <bob@x.example>",
                             "To: jane@home.example",
                             "Date: Wed, 7 Jan 1998 08:00:00 +0100",
                             "Subject: Mail",
                             "",
                             "Mail body",
                             "The last line"};
    return qvtest::newsJoined(lines, eol);
}

TEST(ReadTextNews, AVirtualAccessExportStagesEachKindWhereItBelongs) {
    // Both line ends must give the same messages; the expected texts below hold CR LF even where
    // the source has bare LF.
    for (const std::string& eol : {kNewsCrLf, kNewsLf}) {
        SCOPED_TRACE(eol == kNewsLf ? "LF" : "CR LF");
        const auto m = staged(virtualAccessFile(eol), "VirtualAccess");
        ASSERT_EQ(m.size(), 4u);
        // The heading line "IBMNET/S3_Hardware #123456" is taken apart here: the forum stands
        // before the slash, section 3 comes from "S3", the section name follows the underscore and
        // the message number follows the "#".
        EXPECT_EQ(m[0].forDescription, "IBMNET");
        EXPECT_EQ(m[0].sectionNumber, 3);
        EXPECT_EQ(m[0].secDescription, "Hardware");
        EXPECT_EQ(m[0].msgNumber, 123456u);
        EXPECT_EQ(m[0].refNumber, 0u);
        // makeDate takes month, day, year, so 05-Jan-98 is (1, 5, 1998), with the two-digit year
        // placed in the 1900s.
        EXPECT_EQ(m[0].date, qv::makeDate(1, 5, 1998));
        EXPECT_EQ(m[0].heading, "Disk drives");
        // The "FM:" line "Carl Copy 76543,210" holds name and address together; the address goes
        // to one field and the name before it, without the blank between, to the other.
        EXPECT_EQ(m[0].sCisAdress, "76543,210");
        EXPECT_EQ(m[0].sName, "Carl Copy");
        EXPECT_EQ(m[0].msgText, "Which drive do you use?\r\n");
        // The comment line names the message answered, to its last digit.
        EXPECT_EQ(m[1].msgNumber, 123460u);
        EXPECT_EQ(m[1].refNumber, 123456u);
        EXPECT_EQ(m[1].date, qv::makeDate(1, 6, 1998));
        EXPECT_EQ(m[1].rCisAdress, "76543,210");
        EXPECT_EQ(m[2].forDescription, "comp.archive.test");
        // A newsgroup has no sections of its own, so its messages go to section 1, which bears the
        // group's name. The article has no "To:" line, and its recipient becomes "All".
        EXPECT_EQ(m[2].sectionNumber, 1);
        EXPECT_EQ(m[2].secDescription, "comp.archive.test");
        EXPECT_EQ(m[2].rName, "All");
        EXPECT_EQ(m[2].msgText, "Article body \xE9\r\n");
        // Mail has no forum or group to belong to; its database takes the mailbox name that
        // staged() put into the selection.
        EXPECT_EQ(m[3].forDescription, "Jane Doe");
        EXPECT_EQ(m[3].recipType, "TO");
        EXPECT_EQ(m[3].sCisAdress, "bob@x.example");
        // The file's last line is kept, with or without its line end.
        EXPECT_EQ(m[3].msgText, "Mail body\r\nThe last line\r\n");
    }
}

TEST(ReadTextNews, MessagesOfKindsOrDatabasesNotChosenAreSkippedAndCounted) {
    struct Case {
        std::string name;
        std::function<void(qvtest::FakeContext&)> choose;
        std::vector<std::string> staged;  // the messages' databases
        std::uint32_t skipped;
    };
    // Each case reads the same four messages, so the databases listed and the skipped count add up
    // to four in every row. A new row must keep to that, or a message has been lost without being
    // counted.
    const std::vector<Case> cases = {
        {"all",
         [](qvtest::FakeContext&) {},
         {"IBMNET", "IBMNET", "comp.archive.test", "Jane Doe"},
         0},
        {"no forum messages",
         [](qvtest::FakeContext& c) { c.editSelection().forum = false; },
         {"comp.archive.test", "Jane Doe"},
         2},
        {"no newsgroups",
         [](qvtest::FakeContext& c) { c.editSelection().newsgroup = false; },
         {"IBMNET", "IBMNET", "Jane Doe"},
         1},
        {"no mail",
         [](qvtest::FakeContext& c) { c.editSelection().mail = false; },
         {"IBMNET", "IBMNET", "comp.archive.test"},
         1},
        {"databases only", [](qvtest::FakeContext& c) { c.editSelection().filter = 2; }, {}, 4},
        {"group not imported",
         [](qvtest::FakeContext& c) { c.unselect("comp.archive.test"); },
         {"IBMNET", "IBMNET", "Jane Doe"},
         1},
        {"forum message in the save file",
         [](qvtest::FakeContext& c) {
             // A saved entry pairs a queue's id with a message number. 123456 is the first forum
             // message, so the one IBMNET entry expected below is 123460.
             c.saved.push_back({c.dbQueue("IBMNET", 1).id, 123456});
         },
         {"IBMNET", "comp.archive.test", "Jane Doe"},
         1},
        {"saved, and re-import allowed",
         [](qvtest::FakeContext& c) {
             // The same saved entry as in the case before; with re-import allowed it no longer
             // holds the message back.
             c.saved.push_back({c.dbQueue("IBMNET", 1).id, 123456});
             c.editSelection().allowReimport = true;
         },
         {"IBMNET", "IBMNET", "comp.archive.test", "Jane Doe"},
         0},
    };
    for (const Case& k : cases) {
        // A fresh context for each case, as choose() changes the selection and the counters add
        // up. The mailbox name must be set because the expected lists name "Jane Doe" as the
        // mail's database.
        qvtest::FakeContext c(virtualAccessFile(kNewsCrLf), "VirtualAccess");
        c.editSelection().mailboxName = "Jane Doe";
        k.choose(c);
        readAll(c);
        std::vector<std::string> databases;
        for (const qv::StagedMessage& m : c.staged) databases.push_back(m.forDescription);
        EXPECT_EQ(databases, k.staged) << k.name;
        EXPECT_EQ(c.counters().skipped, k.skipped) << k.name;
    }
}

TEST(ReadTextNews, CommentLinesGiveAReferenceOnlyWithinRange) {
    struct Case {
        std::string comment;
        std::uint32_t ref;
    };
    // The message itself is number 123460. A reference 4 below it is taken, while one 40,000
    // below, one above it and the far lower 9 give 0, which stands for no reference. The cases do
    // not pin down the exact limit between 4 and 40,000.
    const std::vector<Case> cases = {
        {"Comment to 123456", 123456},  // its last digit counts
        {"Comment to 123456.", 123456},
        {"Comment to 83460", 0},   // 40,000 below the message's own number
        {"Comment to 123461", 0},  // above it
        {"Comment to 9", 0},
    };
    for (const Case& k : cases) {
        const NewsLines lines = {"==========",
                                 "IBMNET/S3_Hardware #123460, 312 chars, 06-Jan-98",
                                 k.comment,
                                 "----------",
                                 "Subject: Re: x",
                                 "FM: Rob 71234,567",
                                 "",
                                 "Body"};
        const auto m = staged(qvtest::newsJoined(lines, kNewsCrLf), "VirtualAccess");
        // A refused reference costs the message nothing else: it is still staged.
        ASSERT_EQ(m.size(), 1u) << k.comment;
        EXPECT_EQ(m[0].refNumber, k.ref) << k.comment;
    }
}

TEST(ReadTextNews, BrokenVirtualAccessMessagesAreSkippedAndCounted) {
    // The first message has other text where the dash line belongs, the second has "#x" for a
    // number. The good one stands last, which shows that the reader finds its place again at the
    // next separator after a broken message.
    const NewsLines lines = {"==========",
                             "IBMNET/S3_Hardware #12, 1 chars, 06-Jan-98",
                             "No dash line",
                             "Subject: x",
                             "",
                             "Body",
                             "==========",
                             "IBMNET/S3_Hardware #x, 1 chars, 06-Jan-98",
                             "----------",
                             "Subject: no number",
                             "",
                             "Body",
                             "==========",
                             "IBMNET/S3_Hardware #13, 1 chars, 06-Jan-98",
                             "----------",
                             "Subject: good",
                             "",
                             "Body"};
    std::uint32_t skipped = 0;
    const auto m = staged(qvtest::newsJoined(lines, kNewsCrLf), "VirtualAccess", &skipped);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msgNumber, 13u);
    EXPECT_EQ(skipped, 2u);
}

// One way of writing the same articles: the format name given to the reader, the line end, and
// whether "From " lines or "=" lines separate the messages.
struct Style {
    std::string format;
    std::string eol;
    bool mbox;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Style.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Style& s, std::ostream* os) {
    *os << s.format << (s.mbox ? " From lines" : " = lines")
        << (s.eol == kNewsLf ? " LF" : " CR LF");
}

class TextNewsStyles : public ::testing::TestWithParam<Style> {};

TEST_P(TextNewsStyles, AThreadIsStagedWithItsIdsAndReferences) {
    const Style& s = GetParam();
    // The context is built here rather than through staged(), because the ids are checked further
    // down.
    qvtest::FakeContext c(qvtest::textNewsFile(qvtest::newsThread(), s.eol, s.mbox), s.format);
    readAll(c);
    const auto thread = qvtest::newsThread();
    ASSERT_EQ(c.staged.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.staged[i].forDescription, "comp.archive.test");
        EXPECT_EQ(c.staged[i].msgText, qvtest::stagedBody(thread[i])) << i;
    }
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, "\xDFe" would be read as a single escape, too large for a char.
    EXPECT_EQ(c.staged[0].heading,
              "Gr\xFC\xDF"
              "e aus K\xF6ln");
    EXPECT_EQ(c.staged[1].sName, "Rob Reader");
    EXPECT_EQ(c.staged[2].sCisAdress, "carl@z.example");
    EXPECT_EQ(c.staged[2].sName, "Carl Copy");
    EXPECT_EQ(c.staged[1].date, qv::makeDate(1, 6, 1998));
    // Each article's id, and the id of the article it answers.
    std::vector<std::string> ids;
    for (const qv::StagedId& id : c.ids) ids.push_back(id.idString);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"<1@news.example>", "<2@news.example>", "<1@news.example>",
                                        "<3@news.example>", "<2@news.example>"}));
    EXPECT_EQ(c.staged[0].refNumber, 0u);
    // References are numbers, not id strings: the second article's reference must equal the number
    // held by the id entry at index 2, which names the first article.
    EXPECT_EQ(c.staged[1].refNumber, c.ids[2].msgNumber);
    EXPECT_EQ(c.staged[2].msgNumber, c.ids[3].msgNumber);
}

// Five of the eight combinations. The last pairs "Agent News" with "From " lines, so the separator
// must be told from the file's content and not from the format's name.
INSTANTIATE_TEST_SUITE_P(
    Styles, TextNewsStyles,
    ::testing::Values(Style{"Agent News", kNewsCrLf, false}, Style{"Agent News", kNewsLf, false},
                      Style{"Unix News", kNewsCrLf, true}, Style{"Unix News", kNewsLf, true},
                      Style{"Agent News", kNewsLf, true}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the format's name with its
        // blank is shortened. Each style must give a different name, such as "AgentMboxLf".
        return std::string(info.param.format == "Agent News" ? "Agent" : "Unix") +
               (info.param.mbox ? "Mbox" : "Equals") + (info.param.eol == kNewsLf ? "Lf" : "CrLf");
    });

TEST(ReadTextNews, FromLinesWithoutAnAddressDoNotSeparate) {
    Article a;
    // Two of these lines begin with "From " just as a separator does, but hold no "@". If they did
    // separate, the two articles would not come out as exactly two messages.
    a.body = {"From the desk of Ann:", "From now on", "end"};
    const auto m = staged(qvtest::textNewsFile({a, a}, kNewsCrLf, true), "Agent News");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].msgText, "From the desk of Ann:\r\nFrom now on\r\nend\r\n");
}

TEST(ReadTextNews, AMailWithoutADateKeepsTheHeaderLikeLinesOfItsText) {
    // The text after the first blank line looks like a second header, with "From:" and "Subject:"
    // lines and a blank line of its own. The heading and sender must still come from the first.
    const NewsLines mail = {
        "========",     "From: Ann Author <ann@x.example>", "Subject: Forwarded", "",
        "Here it is:",  "From: Bob <bob@y.example>",        "Subject: Old news",  "",
        "The old text."};
    std::uint32_t skipped = 0;
    const auto m = staged(qvtest::newsJoined(mail, kNewsCrLf) + std::string(20, ' ') + kNewsCrLf,
                          "Agent News", &skipped);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(m[0].heading, "Forwarded");
    EXPECT_EQ(m[0].sCisAdress, "ann@x.example");
    // Only the start is compared, because a line of twenty blanks was added after the mail and its
    // place in the text is left open here.
    EXPECT_TRUE(
        m[0].msgText.starts_with("Here it is:\r\nFrom: Bob <bob@y.example>\r\n"
                                 "Subject: Old news\r\n\r\nThe old text.\r\n"))
        << m[0].msgText;
}

TEST(ReadTextNews, AShortLastMessageIsCountedAndTheOneBeforeItStaged) {
    const std::string tail = "From a@x.example\r\nFrom: a@x\r\n\r\nShort\r\n";
    // The tail must stay under 100 bytes to count as short; it is 38 now. This check guards the
    // test against a later, longer tail.
    ASSERT_LT(tail.size(), 100u);
    std::uint32_t skipped = 0;
    const auto m =
        staged(qvtest::textNewsFile({Article{}}, kNewsCrLf, true) + tail, "Unix News", &skipped);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].msgText, qvtest::stagedBody(Article{}));
    EXPECT_EQ(skipped, 1u);
}

TEST(ReadTextNews, AFileWithoutSeparatorsInItsStartYieldsNothing) {
    std::string source = "Just some text, no separator.\r\n";
    // A well-formed article follows, but its separator comes only after 433 bytes of other text.
    // Nothing being staged shows that the start of the file decides whether it is read.
    source += std::string(400, 'x') + "\r\n" + qvtest::textNewsFile({Article{}}, kNewsCrLf, false);
    EXPECT_TRUE(staged(source, "Agent News").empty());
}

TEST(ReadTextNews, ALargeFileWithLongLinesIsReadWhole) {
    std::vector<Article> articles;
    for (int i = 0; i < 600; ++i) {
        Article a;
        a.id = "<" + std::to_string(i) + "@news.example>";
        a.subject = "Article " + std::to_string(i);
        // The long line grows from 1000 to 1599 characters and its letter changes with each
        // article, so text cut off, or joined from two articles, would show in the comparison.
        a.body = {"Text \xE4\xF6\xFC " + std::to_string(i), std::string(1000 + i, 'a' + i % 26),
                  ""};
        articles.push_back(a);
    }
    for (const auto& [mbox, eol] : {std::pair{false, kNewsLf}, std::pair{true, kNewsLf},
                                    std::pair{false, kNewsCrLf}, std::pair{true, kNewsCrLf}}) {
        const std::string source = qvtest::textNewsFile(articles, eol, mbox);
        // Makes sure the source spans more than twenty blocks, so that lines and separators run
        // across block ends. If the block size grows, more articles are needed.
        ASSERT_GT(source.size(), 20u * qv::ReaderContext::kBlockSize);
        const auto m = staged(source, "Unix News");
        ASSERT_EQ(m.size(), articles.size());
        for (std::size_t i = 0; i < m.size(); ++i) {
            ASSERT_EQ(m[i].heading, articles[i].subject);
            // The blank line at its end is no part of the text's lines after the last.
            ASSERT_EQ(m[i].msgText, qvtest::stagedBody(articles[i])) << i;
        }
    }
}

TEST(ReadTextNews, ABlockThatCannotBeReadEndsTheFileAfterWhatWasRead) {
    std::vector<Article> articles(300);
    for (std::size_t i = 0; i < articles.size(); ++i)
        articles[i].id = "<" + std::to_string(i) + "@x>";
    const std::string source = qvtest::textNewsFile(articles, kNewsCrLf, false);
    qvtest::FakeContext c(source, "Agent News");
    c.failBlocksAfter(3);
    readAll(c);
    // The bounds are loose on purpose, as the exact count depends on how many articles fit in the
    // blocks read: more than 50 shows that the earlier ones are kept, fewer than 300 that reading
    // did stop.
    EXPECT_GT(c.staged.size(), 50u);
    EXPECT_LT(c.staged.size(), articles.size());
    for (const qv::StagedMessage& m : c.staged) EXPECT_EQ(m.forDescription, "comp.archive.test");
}

TEST(IsMboxFrom, TellsTheLengthOfAFromLineThatNamesAnAddress) {
    // The length leaves out the line end: "From a@x Mon" is 12 characters, whether CR LF or LF
    // follows.
    EXPECT_EQ(qv::IsMboxFrom("From a@x Mon\r\nrest"), 12u);
    EXPECT_EQ(qv::IsMboxFrom("From a@x Mon\nrest"), 12u);
    // The "@" must stand in the From line itself; one in the next line does not count. A line
    // without an end gives 0 too, even when it names an address.
    EXPECT_EQ(qv::IsMboxFrom("From nobody\r\nrest @"), 0u);
    EXPECT_EQ(qv::IsMboxFrom("From a@x without an end"), 0u);
}

}  // namespace
