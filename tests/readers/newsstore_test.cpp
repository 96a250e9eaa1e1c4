// The news-store and article-file readers: "IE News", "Outlook Express News", "Netscape News"
// and "Gravity".
#include "readers/newsstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "readers/fakecontext.h"
#include "readers/newsfixtures.h"
#include "runtime/datetime.h"

namespace {

using qvtest::Article;
using qvtest::kNewsCrLf;
using qvtest::NewsLines;

// Holds copies of what the fake context recorded, so a test can look at them after the context and
// the reader are gone.
struct Result {
    std::vector<qv::StagedMessage> staged;
    std::vector<qv::StagedId> ids;
    std::uint32_t skipped = 0;
};

// Runs one source through the reader that belongs to the format's name. The two store formats get
// ReadNewsStore and any other name gets ReadNetscapeNews, so "Gravity" is read by the same class
// as "Netscape News" and differs just in the format given to the context. The context is declared
// before the reader and so outlives it.
Result read(const std::string& source, const std::string& format) {
    qvtest::FakeContext c(source, format);
    const bool store = format == "IE News" || format == "Outlook Express News";
    std::unique_ptr<qv::BlockReader> reader;
    if (store) {
        reader = std::make_unique<qv::ReadNewsStore>(c);
    } else {
        reader = std::make_unique<qv::ReadNetscapeNews>(c);
    }
    qvtest::readToEnd(*reader);
    return {c.staged, c.ids, c.counters().skipped};
}

// Lays the articles out for a format. The two names tested here must be the same two that read()
// tests, or a reader would be given the other kind of file.
std::string fileOf(const std::string& format, const std::vector<Article>& articles,
                   const std::string& eol = kNewsCrLf) {
    return format == "IE News" || format == "Outlook Express News"
               ? qvtest::newsStoreFile(articles, eol)
               : qvtest::articleFile(articles, eol);
}

class ArticleFormats : public ::testing::TestWithParam<std::string> {};

// The id list shows the order of staging: an article's own id comes first, then the id it refers
// to. The three articles give 1, then 2 with its reference 1, then 3 with its reference 2, five
// entries in all.
TEST_P(ArticleFormats, AThreadIsStagedWithItsFieldsIdsAndReferences) {
    const auto thread = qvtest::newsThread();
    const Result r = read(fileOf(GetParam(), thread), GetParam());
    ASSERT_EQ(r.staged.size(), 3u);
    EXPECT_EQ(r.skipped, 0u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.staged[i].forDescription, "comp.archive.test") << i;
        EXPECT_EQ(r.staged[i].sectionNumber, 1) << i;
        EXPECT_EQ(r.staged[i].msgText, qvtest::stagedBody(thread[i])) << i;
    }
    // The literal is split after \xDF because a hex escape takes in each hex digit that follows
    // it, and the "e" of the next word is one.
    EXPECT_EQ(r.staged[0].heading,
              "Gr\xFC\xDF"
              "e aus K\xF6ln");
    EXPECT_EQ(r.staged[0].sCisAdress, "ann@x.example");
    EXPECT_EQ(r.staged[0].rName, "All");
    EXPECT_EQ(r.staged[1].sName, "Rob Reader");
    EXPECT_EQ(r.staged[1].rName, "Unknown");
    EXPECT_EQ(r.staged[1].date, qv::makeDate(1, 6, 1998));
    EXPECT_EQ(r.staged[1].time, qv::makeTime(8, 0, 0));
    std::vector<std::string> ids;
    for (const qv::StagedId& id : r.ids) ids.push_back(id.idString);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"<1@news.example>", "<2@news.example>", "<1@news.example>",
                                        "<3@news.example>", "<2@news.example>"}));
    // Entry 4 is the reference of the third article, so its message number must be the one that
    // the staged message points to.
    EXPECT_EQ(r.staged[2].refNumber, r.ids[4].msgNumber);
}

// With no line count and no NUL bytes to end it, the first article takes in the two after it.
// These are neither staged nor counted as skipped.
TEST_P(ArticleFormats, AnArticleWithoutLinesRunsOnToTheEndOfTheFile) {
    auto thread = qvtest::newsThread();
    for (Article& a : thread) a.withLines = false;
    const Result r = read(fileOf(GetParam(), thread), GetParam());
    // Without six NUL bytes after it, the first article keeps everything up to the file's end.
    ASSERT_EQ(r.staged.size(), 1u);
    EXPECT_EQ(r.skipped, 0u);
    const std::string& text = r.staged[0].msgText;
    const std::string rest =
        qvtest::articleText(thread[1], kNewsCrLf) + qvtest::articleText(thread[2], kNewsCrLf);
    const bool store = GetParam() == "IE News" || GetParam() == "Outlook Express News";
    // For a store the test compares the start of the text, one line from the second article and
    // the end. For a plain article file it compares the whole text.
    if (store) {
        EXPECT_TRUE(text.starts_with(qvtest::stagedBody(thread[0]))) << text;
        EXPECT_NE(text.find("An answer.\r\n"), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(qvtest::articleText(thread[2], kNewsCrLf))) << text;
    } else {
        EXPECT_EQ(text, qvtest::stagedBody(thread[0]) + rest);
    }
}

TEST_P(ArticleFormats, AHeaderLikeLineInABodyWithoutLinesKeepsTheRestOfTheBody) {
    Article a;
    a.withLines = false;
    a.body = {"Hello,",   "From: Bob <bob@y.example> wrote:",
              "> quoted", "Subject: neither is this a header",
              "",         "Bye"};
    const Result r = read(fileOf(GetParam(), {a}), GetParam());
    ASSERT_EQ(r.staged.size(), 1u);
    EXPECT_EQ(r.skipped, 0u);
    EXPECT_EQ(r.staged[0].msgText, qvtest::stagedBody(a));
    EXPECT_EQ(r.staged[0].sCisAdress, "ann@x.example");
}

// Both files are checked against the same stagedBody() text, so the line ends of the source must
// not show in the staged text. The other fields are compared between the two results.
TEST_P(ArticleFormats, LfLineEndsAreReadAsCrLfAre) {
    const auto thread = qvtest::newsThread();
    const Result crLf = read(fileOf(GetParam(), thread), GetParam());
    const Result lf = read(fileOf(GetParam(), thread, qvtest::kNewsLf), GetParam());
    ASSERT_EQ(crLf.staged.size(), 3u);
    ASSERT_EQ(lf.staged.size(), 3u);
    EXPECT_EQ(lf.skipped, 0u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lf.staged[i].msgText, qvtest::stagedBody(thread[i])) << i;
        EXPECT_EQ(lf.staged[i].heading, crLf.staged[i].heading) << i;
        EXPECT_EQ(lf.staged[i].sCisAdress, crLf.staged[i].sCisAdress) << i;
        EXPECT_EQ(lf.staged[i].date, crLf.staged[i].date) << i;
        EXPECT_EQ(lf.staged[i].time, crLf.staged[i].time) << i;
        EXPECT_EQ(lf.staged[i].msgNumber, crLf.staged[i].msgNumber) << i;
        EXPECT_EQ(lf.staged[i].refNumber, crLf.staged[i].refNumber) << i;
    }
    // The sizes must agree before the loop, because it indexes both lists by the length of one.
    ASSERT_EQ(lf.ids.size(), crLf.ids.size());
    for (std::size_t i = 0; i < lf.ids.size(); ++i)
        EXPECT_EQ(lf.ids[i].idString, crLf.ids[i].idString) << i;

    // One article per file, as a news server's spool keeps them, without "Lines:".
    Article spooled = thread[1];
    spooled.withLines = false;
    // The article's text is passed without an index record even for the store formats, so the
    // group has to come from its own header.
    const Result one = read(qvtest::articleText(spooled, qvtest::kNewsLf), GetParam());
    ASSERT_EQ(one.staged.size(), 1u);
    EXPECT_EQ(one.staged[0].msgText, qvtest::stagedBody(spooled));
    EXPECT_EQ(one.staged[0].forDescription, "comp.archive.test");
    EXPECT_EQ(one.staged[0].sName, "Rob Reader");
}

TEST_P(ArticleFormats, TheLinesCountKeepsExactlyThatManyBodyLines) {
    Article a;
    a.body = {"one", "two", "three", "From: not a header", "Subject: nor this"};
    // The header counts three: the two lines after them belong to no article.
    std::string text = qvtest::newsJoined(qvtest::articleHeader(a), kNewsCrLf);
    // The header counts the five body lines. Both strings are eight characters long, so nothing
    // after them moves. If "Lines: 5" were not found, replace() would throw on the position npos.
    text.replace(text.find("Lines: 5"), 8, "Lines: 3");
    text += qvtest::newsJoined(a.body, kNewsCrLf);
    const bool store = GetParam() == "IE News" || GetParam() == "Outlook Express News";
    const std::string source = store ? qvtest::indexRecord(a) + text : text;
    const Result r = read(source + std::string(60, ' '), GetParam());
    // What becomes of the two surplus lines is left open: at least one message is required, and
    // the first is the one compared.
    ASSERT_GE(r.staged.size(), 1u);
    EXPECT_EQ(r.staged[0].msgText, "one\r\ntwo\r\nthree\r\n");
}

TEST_P(ArticleFormats, SixNulBytesEndAnArticle) {
    Article a;
    a.withLines = false;
    // The NUL bytes come from the fill constructor, since a plain literal would end at its first
    // NUL. "cut here" has no line end of its own in the source, yet the staged text closes it with
    // CR LF.
    const std::string source = qvtest::articleText(a, kNewsCrLf) + "cut here" +
                               std::string(6, '\0') + "garbage after the article" +
                               std::string(60, ' ');
    const Result r = read(source, GetParam());
    ASSERT_EQ(r.staged.size(), 1u);
    EXPECT_EQ(r.staged[0].msgText, qvtest::stagedBody(a) + "cut here\r\n");
}

// The second article is as small as it can usefully be, with a one-letter subject and a single
// three-letter line. Being short and standing last must not cost it its place or its text.
TEST_P(ArticleFormats, ALastShortArticleAndItsLastLineAreKept) {
    Article a;
    a.from = "a@x";
    a.subject = "s";
    a.body = {"Bye"};
    a.withGroupAndId = true;
    const Result r = read(fileOf(GetParam(), {Article{}, a}), GetParam());
    ASSERT_EQ(r.staged.size(), 2u);
    EXPECT_EQ(r.staged[1].msgText, "Bye\r\n");
}

TEST_P(ArticleFormats, ArticlesWithoutAGroupOrHtmlOnlyAreSkippedAndCounted) {
    Article none;
    none.withGroupAndId = false;
    Article html;
    html.body = {"<html>x</html>"};
    std::string source = fileOf(GetParam(), {Article{}});
    std::string htmlText = qvtest::articleText(html, kNewsCrLf);
    // The content type goes in before "Lines:" so that it lies inside the header. After the empty
    // line it would be body text and the article would not count as HTML.
    htmlText.insert(htmlText.find("Lines:"), "Content-Type: text/html\r\n");
    // The two refused articles stand between two good ones, so the test also shows that reading
    // goes on behind a refusal. They are added as bare article text, with no index record in front
    // of them for the store formats.
    source +=
        qvtest::articleText(none, kNewsCrLf) + htmlText + qvtest::articleText(Article{}, kNewsCrLf);
    const Result r = read(source, GetParam());
    EXPECT_EQ(r.staged.size(), 2u);
    EXPECT_EQ(r.skipped, 2u);
}

TEST_P(ArticleFormats, ALargeFileIsReadWhole) {
    std::vector<Article> articles;
    for (int i = 0; i < 500; ++i) {
        Article a;
        a.id = "<" + std::to_string(i) + "@news.example>";
        a.subject = "Article " + std::to_string(i);
        // The literal is split after \xFC because "b" and "e" are hex digits and would become part
        // of the escape. The long line grows by one character per article, from 900 to 1399, so
        // the articles meet the block edges at changing places.
        a.body = {
            "\xC4rger \xFC"
            "ber " +
                std::to_string(i),
            std::string(900 + i, 'b'), "", "end"};
        articles.push_back(a);
    }
    const std::string source = fileOf(GetParam(), articles);
    // Makes sure that the source really spans many blocks. Otherwise the test would pass without
    // crossing their edges.
    ASSERT_GT(source.size(), 20u * qv::ReaderContext::kBlockSize);
    const Result r = read(source, GetParam());
    ASSERT_EQ(r.staged.size(), articles.size());
    for (std::size_t i = 0; i < articles.size(); ++i)
        ASSERT_EQ(r.staged[i].msgText, qvtest::stagedBody(articles[i])) << i;
}

TEST_P(ArticleFormats, ADamagedFileStagesWhatItCanAndEnds) {
    std::vector<Article> articles(200);
    std::string source = fileOf(GetParam(), articles);
    // Bytes of another file written over the middle of this one.
    std::fill(source.begin() + source.size() / 3, source.begin() + source.size() / 2, '\xFF');
    // The overwritten stretch runs from a third to a half of the file, a sixth of it. Of 200 equal
    // articles that hits about 33 and leaves about 167, which is why the count is expected between
    // 100 and 180.
    const Result r = read(source, GetParam());
    EXPECT_GT(r.staged.size(), 100u);
    EXPECT_LT(r.staged.size(), 180u);
    // Staged and skipped together may be fewer than 200, as articles lost in the damage need not
    // be counted, but no article may be counted twice.
    EXPECT_LE(r.staged.size() + r.skipped, articles.size());
    for (const qv::StagedMessage& m : r.staged) {
        EXPECT_EQ(m.forDescription, "comp.archive.test");
        EXPECT_LE(m.msgText.size(), qv::kMsgTextSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ArticleFormats,
                         ::testing::Values("IE News", "Outlook Express News", "Netscape News",
                                           "Gravity"),
                         [](const auto& info) {
                             // GoogleTest takes letters, digits and underscores in a parameter's
                             // name, so the blanks are dropped: "IE News" becomes "IENews".
                             std::string name;
                             for (char c : info.param)
                                 if (c != ' ') name += c;
                             return name;
                         });

TEST(ReadNewsStore, ArticlesLackingGroupAndIdTakeThemFromTheirIndexRecord) {
    auto thread = qvtest::newsThread();
    for (Article& a : thread) a.withGroupAndId = false;
    const Result r = read(qvtest::newsStoreFile(thread), "IE News");
    ASSERT_EQ(r.staged.size(), 3u);
    for (const qv::StagedMessage& m : r.staged) EXPECT_EQ(m.forDescription, "comp.archive.test");
    std::vector<std::string> ids;
    for (const qv::StagedId& id : r.ids) ids.push_back(id.idString);
    // The text's reference comes first, the id from the index record after it.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"<1@news.example>", "<1@news.example>", "<2@news.example>",
                                        "<2@news.example>", "<3@news.example>"}));
    // Here the reference precedes the article's own id. For the second article, entry 1 is
    // therefore the reference and entry 2 its own id, and the staged numbers must follow that
    // order.
    EXPECT_EQ(r.staged[1].refNumber, r.ids[1].msgNumber);
    EXPECT_EQ(r.staged[1].msgNumber, r.ids[2].msgNumber);
}

TEST(ReadNewsStore, AnIndexRecordCutByAnotherIsDropped) {
    Article a;
    a.withGroupAndId = false;
    Article b = a;
    b.group = "alt.second";
    b.id = "<9@news.example>";
    std::string cut = qvtest::indexRecord(a);
    // Keeps the first four characters of the subject, so the record of b begins where the rest of
    // it should be.
    cut.resize(cut.find(a.subject) + 4);  // the next record starts inside the subject
    const std::string source =
        std::string(8, '\0') + cut + qvtest::indexRecord(b) + qvtest::articleText(b, kNewsCrLf);
    const Result r = read(source, "IE News");
    ASSERT_EQ(r.staged.size(), 1u);
    EXPECT_EQ(r.staged[0].forDescription, "alt.second");
    // A single id shows that nothing of the cut record was staged, neither its id nor its group.
    ASSERT_EQ(r.ids.size(), 1u);
    EXPECT_EQ(r.ids[0].idString, "<9@news.example>");
}

// The same bytes are read twice by the same reader class, so a difference could come just from the
// format name that the context carries.
TEST(ReadNetscapeNews, GravityAndNetscapeFilesOfTheSameArticlesYieldTheSame) {
    const std::string source = qvtest::articleFile(qvtest::newsThread());
    const Result netscape = read(source, "Netscape News");
    const Result gravity = read(source, "Gravity");
    ASSERT_EQ(netscape.staged.size(), gravity.staged.size());
    for (std::size_t i = 0; i < netscape.staged.size(); ++i) {
        EXPECT_EQ(netscape.staged[i].msgText, gravity.staged[i].msgText);
        EXPECT_EQ(netscape.staged[i].sCisAdress, gravity.staged[i].sCisAdress);
        EXPECT_EQ(netscape.staged[i].heading, gravity.staged[i].heading);
    }
}

TEST(IsArticleHeaderLine, KnowsTheNamesThatOpenAnArticle) {
    EXPECT_TRUE(qv::IsArticleHeaderLine("From: a"));
    EXPECT_TRUE(qv::IsArticleHeaderLine("Date: x"));
    EXPECT_TRUE(qv::IsArticleHeaderLine("Newsgroups: g"));
    EXPECT_TRUE(qv::IsArticleHeaderLine("Message-ID: <x>"));
    // The match is case-sensitive, and a colon alone is not enough: "Path: x" is formed like a
    // header line but does not open an article.
    EXPECT_FALSE(qv::IsArticleHeaderLine("from: a"));
    EXPECT_FALSE(qv::IsArticleHeaderLine("Subject without a colon"));
    EXPECT_FALSE(qv::IsArticleHeaderLine("Path: x"));
}

}  // namespace
