// The news header parser: kinds, newsgroup choice, message ids and references in TID, the
// fields of the staged message, the end of the header, and the cached header of a news store.
#include "readers/newsheader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/cisaddress.h"
#include "readers/fakecontext.h"
#include "runtime/datetime.h"

namespace {

using Lines = std::vector<std::string>;

// Each text becomes one complete line of the queue, as `continued` is false. Positions such as
// `bodyStart` count from 1.
qv::LineQueue queueOf(const Lines& lines) {
    qv::LineQueue q;
    for (const std::string& l : lines) q.push_back({l, false});
    return q;
}

struct Parsed {
    qv::NewsHeader header;
    qv::StagedMessage message;
};

// The context is the caller's, so staged ids and used numbers add up over several calls with the
// same one. The queue is local and gone on return; tests that look at the lines after parsing call
// ParseNewsHeader themselves. Without a `cached` argument the parser gets a null pointer and has
// only the text to go by.
Parsed parse(qvtest::FakeContext& c, const Lines& lines, const qv::CachedHeader* cached = nullptr,
             std::size_t first = 1) {
    qv::LineQueue q = queueOf(lines);
    Parsed p;
    p.header = qv::ParseNewsHeader(c, q, p.message, cached, first);
    return p;
}

// The ids come in the order in which the parser recorded them, so a comparison also checks that
// the article's own id precedes the one it refers to.
std::vector<std::pair<std::string, std::uint32_t>> idsOf(const qvtest::FakeContext& c) {
    std::vector<std::pair<std::string, std::uint32_t>> v;
    for (const qv::StagedId& id : c.ids) v.emplace_back(id.idString, id.msgNumber);
    return v;
}

const Lines kArticle = {"From: Ann Author <Ann@X.example>",
                        "Newsgroups: comp.archive.test",
                        "Subject: Re: Gr\xFC\xDF"
                        "e",
                        "Date: Mon, 5 Jan 1998 10:05:42 +0100",
                        "Message-ID: <2@news.example>",
                        "References: <0@news.example> <00@news.example> <1@news.example>",
                        "Lines: 2",
                        "",
                        "",
                        "Body one",
                        "Body two"};

TEST(ParseNewsHeader, AnArticleGetsItsGroupNumbersIdsAndFields) {
    qvtest::FakeContext c("", "Agent News");
    const Parsed p = parse(c, kArticle);
    EXPECT_EQ(p.header.kind, qv::kKindNewsgroup);
    EXPECT_EQ(p.header.bodyStart, 10u);  // the blank lines after the header are passed over
    // Taken from the "Lines:" header, which agrees with the two body lines here.
    EXPECT_EQ(p.header.lines, 2);
    EXPECT_EQ(p.message.forDescription, "comp.archive.test");
    // The id and the last reference take the next two numbers of the run.
    EXPECT_EQ(p.message.msgNumber, 250000u);
    EXPECT_EQ(p.message.refNumber, 250001u);
    EXPECT_EQ(c.nextId(), 250002u);
    EXPECT_EQ(idsOf(c), (std::vector<std::pair<std::string, std::uint32_t>>{
                            {"<2@news.example>", 250000}, {"<1@news.example>", 250001}}));
    // The leading "Re: " is taken off the subject.
    EXPECT_EQ(p.message.heading,
              "Gr\xFC\xDF"
              "e");
    EXPECT_EQ(p.message.sCisAdress, "ann@x.example");
    EXPECT_EQ(p.message.sName, "Ann Author");
    EXPECT_EQ(p.message.rCisAdress, "");
    // An article that answers another one has the receiver "Unknown"; one without a reference goes
    // to "All", as the cases further down show.
    EXPECT_EQ(p.message.rName, "Unknown");
    EXPECT_EQ(p.message.date, qv::makeDate(1, 5, 1998));
    // The clock time is stored as written; the +0100 of the header does not shift it.
    EXPECT_EQ(p.message.time, qv::makeTime(10, 5, 42));
}

TEST(ParseNewsHeader, TheGroupIsTheFirstOfTheListThatIsADatabaseOfTheRun) {
    struct Case {
        bool secondKnown;
        std::string expected;
    };
    for (const Case& k : {Case{true, "alt.second"}, Case{false, "alt.first"}}) {
        qvtest::FakeContext c("", "Unix News");
        // This makes the second group known to the run, and it then wins over the first one in the
        // list. With neither known, the choice falls back to the first, "alt.first".
        if (k.secondKnown) c.dbQueue("alt.second", 3);
        const Parsed p = parse(c, {"Newsgroups: alt.first,alt.second", "From: a@x", ""});
        EXPECT_EQ(p.message.forDescription, k.expected);
    }
}

// One id at most comes from the references. In the folded case the value runs over three lines,
// and <f@x> on the last of them is the one taken, not <b@x> at the end of the first. The receiver
// follows from the same finding: "Unknown" with a reference, "All" without, even if the article
// has an id of its own.
TEST(ParseNewsHeader, OnlyTheLastReferenceIsRecordedAndInReplyToServesAlike) {
    struct Case {
        Lines lines;
        std::vector<std::string> ids;
        std::string receiver;
    };
    const std::vector<Case> cases = {
        {{"Newsgroups: g", "References: <a@x> <b@x> <c@x>", ""}, {"<c@x>"}, "Unknown"},
        {{"Newsgroups: g", "In-Reply-To: <d@x>", ""}, {"<d@x>"}, "Unknown"},
        // A value written right after the colon keeps its first character.
        {{"Newsgroups: g", "Message-ID:<e@x>", ""}, {"<e@x>"}, "All"},
        // A folded References header names the article answered on its last line.
        {{"Newsgroups: g", "References: <a@x> <b@x>", "\t<c@x>", " <f@x>", ""},
         {"<f@x>"},
         "Unknown"},
        {{"Newsgroups: g", ""}, {}, "All"},
    };
    for (const Case& k : cases) {
        // A new context for each case keeps the ids of one case out of the next.
        qvtest::FakeContext c("", "Unix News");
        const Parsed p = parse(c, k.lines);
        std::vector<std::string> ids;
        for (const qv::StagedId& id : c.ids) ids.push_back(id.idString);
        EXPECT_EQ(ids, k.ids) << k.lines[1];
        EXPECT_EQ(p.message.rName, k.receiver) << k.lines[1];
    }
}

// The first and third cases hold the same two fields in a different order: Subject first gives a
// forum message, From first a mail. A Newsgroups line makes it an article even after a leading
// Subject. An HTML content type, in any letter case, gives kind 0.
TEST(ParseNewsHeader, TheKindFollowsTheHeaderLines) {
    struct Case {
        Lines lines;
        std::uint8_t kind;
    };
    const std::vector<Case> cases = {
        {{"Subject: A forum message", "From: a@x", ""}, qv::kKindForum},
        {{"Subject: An article", "Newsgroups: g", ""}, qv::kKindNewsgroup},
        {{"From: a@x", "Subject: Mail", ""}, qv::kKindMail},
        {{"From: a@x", "Content-Type: Text/HTML", ""}, 0},
    };
    for (const Case& k : cases) {
        qvtest::FakeContext c("", "Unix News");
        EXPECT_EQ(parse(c, k.lines).header.kind, k.kind) << k.lines[0];
    }
}

TEST(ParseNewsHeader, AMailHeaderEndsAtABlankLineOnlyOnceItsFieldsAreSeen) {
    struct Case {
        Lines lines;
        std::size_t bodyStart;
    };
    const std::vector<Case> cases = {
        // The blank line before From, Date and Subject does not end the header.
        {{"X-Note: early", "", "From: a@x", "Date: 5 Jan 1998 10:05", "Subject: s", "", "Body"}, 7},
        // A receiver ends it at once.
        {{"To: b@x", "", "Body"}, 3},
        // Without them ever coming, it ends at its first blank line after all.
        {{"X-Note: no fields", "", "Body one", "", "Body two"}, 3},
        {{"From: a@x", "Subject: no date", "", "Body"}, 4},
        {{"X-Note: early", "", "From: a@x", "Subject: no date", "", "Body", "", "More"}, 6},
    };
    for (const Case& k : cases) {
        qvtest::FakeContext c("", "VirtualAccess");
        EXPECT_EQ(parse(c, k.lines).header.bodyStart, k.bodyStart) << k.lines[0];
    }
}

TEST(ParseNewsHeader, TheBodyOfAMailWithoutADateIsNeverTakenForHeader) {
    struct Case {
        Lines lines;
        std::size_t bodyStart;
    };
    const std::vector<Case> cases = {
        // Header-like lines in the text after the blank line are text.
        {{"From: a@x", "Subject: no date", "", "Hello,", "From: Bob wrote:", "text"}, 4},
        {{"From: a@x", "Subject: no date", "", "Hello,", "Date: yesterday", "", "Bye"}, 4},
        {{"From: a@x", "Subject: no date", "", "    indented", "To: b@x", "", "Bye"}, 4},
        // Header lines after the blank line, a folded one among them, still go on with it.
        {{"X-Note: early", "", "Received: from x", "\tby y", "From: a@x", "Date: 5 Jan 1998 10:05",
          "Subject: s", "", "Body"},
         9},
    };
    for (const Case& k : cases) {
        qvtest::FakeContext c("", "Unix News");
        const Parsed p = parse(c, k.lines);
        EXPECT_EQ(p.header.bodyStart, k.bodyStart) << k.lines[3];
        EXPECT_EQ(p.header.kind, qv::kKindMail) << k.lines[3];
        // The sender also shows that text was not read as header: "From: Bob wrote:" in the first
        // case must not replace a@x.
        EXPECT_EQ(p.message.sCisAdress, "a@x") << k.lines[3];
    }
}

TEST(ParseNewsHeader, AHeaderThatNeverEndsHasNoBody) {
    qvtest::FakeContext c("", "Unix News");
    // Two lines and no blank one give 3, one past the end of the queue, so a text built from there
    // on has no lines.
    EXPECT_EQ(parse(c, {"From: a@x", "Subject: s"}).header.bodyStart, 3u);
}

TEST(ParseNewsHeader, MailSendersAndReceivers) {
    qvtest::FakeContext c("", "VirtualAccess");
    c.editSelection().mailboxName = "Jane Doe";
    // The mailbox address is in mixed case and the list of own addresses in lower case. The staged
    // message has to carry the mailbox's spelling, as the checks below require.
    c.editSelection().mailboxAddress = "Jane@Home.example";
    c.ownAddresses = {"jane@home.example"};
    // A sent mail: the sender is "You".
    Parsed p = parse(c, {"From: You", "To: Bob Brown <bob@x.example> (X)", "Date: 05-Jan-98 10:05",
                         "Subject: Hello", ""});
    EXPECT_EQ(p.header.kind, qv::kKindMail);
    EXPECT_EQ(p.message.mailType, 2);
    // "You" is not stored; name and address are those of the run's mailbox.
    EXPECT_EQ(p.message.sCisAdress, "Jane@Home.example");
    EXPECT_EQ(p.message.sName, "Jane Doe");
    EXPECT_EQ(p.message.rCisAdress, "bob@x.example");
    // The name is what stands before the angle brackets; the "(X)" after them is dropped.
    EXPECT_EQ(p.message.rName, "Bob Brown");
    // A forum message: "FM:" names the sender, no receiver the run's mailbox.
    p = parse(c, {"Subject: Forum", "FM: Carl Copy 76543,210", ""});
    EXPECT_EQ(p.header.kind, qv::kKindForum);
    // Without angle brackets the last word is the address and the words before it are the name.
    EXPECT_EQ(p.message.sCisAdress, "76543,210");
    EXPECT_EQ(p.message.sName, "Carl Copy");
    EXPECT_EQ(p.message.rCisAdress, "Jane@Home.example");
    EXPECT_EQ(p.message.rName, "Jane Doe");
}

TEST(ParseNewsHeader, AMultipartArticleKeepsOnlyItsPlainPart) {
    // The queue is kept here, because the parser filters its lines in place and the text is then
    // built from that same queue.
    qvtest::FakeContext c("", "Unix News");
    qv::LineQueue q =
        queueOf({"Newsgroups: g", "Content-Type: multipart/alternative;", "\tboundary=\"XX\"", "",
                 "--XX", "Content-Type: text/plain", "", "Plain", "--XX", "Content-Type: text/html",
                 "", "<b>Html</b>", "--XX--"});
    qv::StagedMessage m;
    const qv::NewsHeader h = qv::ParseNewsHeader(c, q, m, nullptr, 1);
    EXPECT_EQ(qv::BuildMsgText(q, q.size(), h.bodyStart), "Plain\r\n");
}

TEST(ParseNewsHeader, AGravityBodyTagEndsTheHeaderAndOpensTheBody) {
    qvtest::FakeContext c("", "Gravity");
    // A cached header with nothing filled in: the parser gets a pointer that is not null, but no
    // values to take over.
    qv::CachedHeader none;
    qv::LineQueue q = queueOf({"Newsgroups: g", "From: a@x",
                               std::string("\x00\x02\xFF\x01\x01", 5) + "Body line", "Next"});
    qv::StagedMessage m;
    const qv::NewsHeader h = qv::ParseNewsHeader(c, q, m, &none, 1);
    EXPECT_EQ(h.bodyStart, 3u);
    // The body starts on the line of the tag itself, and the five tag bytes are gone from the
    // text.
    EXPECT_EQ(qv::BuildMsgText(q, q.size(), h.bodyStart), "Body line\r\nNext\r\n");
}

TEST(ParseNewsHeader, TheCachedHeaderFillsWhatTheTextLacks) {
    qv::CachedHeader cache;
    cache.messageId = "<7@news.example>";
    cache.subject = "From the index";
    cache.sender = "Ivy Index <ivy@x.example>";
    cache.references = "<6@news.example>";
    cache.newsgroups = "alt.cached";
    {
        qvtest::FakeContext c("", "IE News");
        // The text has only a date, so all other fields come from the cache. The cached group
        // makes it an article, and the cached reference makes the receiver "Unknown" and takes the
        // second number.
        const Parsed p = parse(c, {"Date: 5 Jan 1998 10:05", "", "Body"}, &cache);
        EXPECT_EQ(p.header.kind, qv::kKindNewsgroup);
        EXPECT_EQ(p.message.forDescription, "alt.cached");
        EXPECT_EQ(p.message.heading, "From the index");
        EXPECT_EQ(p.message.sCisAdress, "ivy@x.example");
        EXPECT_EQ(p.message.rName, "Unknown");
        EXPECT_EQ(idsOf(c), (std::vector<std::pair<std::string, std::uint32_t>>{
                                {"<7@news.example>", 250000}, {"<6@news.example>", 250001}}));
    }
    {
        // Another article's id: the cached fields belong to that one.
        qvtest::FakeContext c("", "IE News");
        // The id in the text, 8, differs from the cached 7, so group and subject stay empty and
        // the cached reference is not recorded either. The new context starts its numbers at
        // 250000 again.
        const Parsed p = parse(c, {"Message-ID: <8@news.example>", "", "Body"}, &cache);
        EXPECT_EQ(p.message.forDescription, "");
        EXPECT_EQ(p.message.heading, "");
        EXPECT_EQ(
            idsOf(c),
            (std::vector<std::pair<std::string, std::uint32_t>>{{"<8@news.example>", 250000}}));
    }
}

// Trailing blanks do not count as a word, so "<a@x> <b@x>  " still gives <b@x>. A word of 70
// characters is cut to its first 60, and an empty value gives an empty result.
TEST(LastReference, IsTheLastWordCutToItsField) {
    EXPECT_EQ(qv::LastReference("<a@x> <b@x>  "), "<b@x>");
    EXPECT_EQ(qv::LastReference("<a@x>"), "<a@x>");
    EXPECT_EQ(qv::LastReference(""), "");
    EXPECT_EQ(qv::LastReference(std::string(70, 'z')), std::string(60, 'z'));
}

}  // namespace
