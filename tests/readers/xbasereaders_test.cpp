// The xBase readers on tables the tests write byte for byte and read through the dictionary's
// tables, record by record as the import engine does, into a recording context.
#include "readers/xbasereaders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "readers/fakecontext.h"
#include "readers/framework.h"
#include "readers/xbasefixture.h"
#include "runtime/datetime.h"

namespace {

namespace fs = std::filesystem;
using qvtest::FakeContext;
using qvtest::XBaseTable;
using qvtest::XMemo;
using Row = std::map<std::string, std::string>;

// Each test gets a fresh context and its own directory. The read helpers turn rows into a table,
// write it, and call the reader once for each record; the test then looks at context.staged and
// the counters. The helpers clear neither of these, so a test that reads several tables either
// clears them itself or counts the sum.
class XBaseReaders : public ::testing::Test {
protected:
    XBaseReaders() {
        // The random suffix keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("qv-xbase-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        auto& s = context.editSelection();
        s.mailboxName = "Jane Doe";
        s.mailboxAddress = "76543,210";
        s.targetDatabase = "GAMERS";
        // One address of each form, so that both the number with a comma and the internet address
        // can make a message the owner's.
        context.ownAddresses = {"76543,210", "jane@home.example"};
    }
    // Runs after a failed assertion too, so a broken test leaves no directory behind.
    ~XBaseReaders() override { fs::remove_all(dir_); }

    // Writes `table` and hands each record of `file` to `read`, in file order.
    void readAll(const XBaseTable& table, qv::DataFile& file, const std::function<void()>& read) {
        // The base has no extension: the table is opened as SOURCE.DBF, and the memo file lies
        // beside it under the extension of its format.
        const std::string base = (dir_ / "SOURCE").string();
        table.write(base);
        file.setName(base + ".DBF");
        // ASSERT returns from this function only, which is why it must be void; after a failed
        // open the calling test still goes on.
        ASSERT_TRUE(file.open(qv::Access::ReadOnlyShared)) << file.errorText();
        // Puts the reading position before the first record, so that next() delivers them in file
        // order.
        file.set();
        while (file.next()) read();
        // next() also returns false when a read fails; only this code tells that the loop ran to
        // the real end of the table.
        EXPECT_EQ(file.errorCode(), qv::err::kRecordNotAvailable);
        file.close();
        // Every call uses the same base name, so a memo file left over in one format would
        // otherwise lie beside the next table in another.
        fs::remove(base + ".DBF");
        fs::remove(base + table.memoExtension());
    }
    // The reader gets no record as an argument: it works on the one that next() has just loaded
    // into the dictionary's table HRE. Hence the table must be written with the fields of that
    // same layout.
    void readNavCIS(const std::vector<Row>& rows, std::int32_t version = qv::kNavCIS17,
                    XMemo memo = XMemo::Fpt) {
        XBaseTable t(qvtest::hreFields(), memo);
        for (const Row& r : rows) t.add(r);
        readAll(t, qv::HRE.file, [&] { qv::ReadNavCIS(version, context); });
    }
    // Kind 2 means the mail table CMA, anything else the forum table CCO. The kind also goes into
    // the selection, because ReadCISCOM is told nothing but the context; the field list, the file
    // and the selection must agree.
    void readCisComm(std::uint8_t targetKind, const std::vector<Row>& rows,
                     XMemo memo = XMemo::Fpt) {
        context.editSelection().targetKind = targetKind;
        XBaseTable t(targetKind == 2 ? qvtest::cmaFields() : qvtest::ccoFields(), memo);
        for (const Row& r : rows) t.add(r);
        readAll(t, targetKind == 2 ? qv::CMA.file : qv::CCO.file, [&] { qv::ReadCISCOM(context); });
    }
    // One line queue serves all records of the table, so lines left in it by one header would show
    // up in the next message.
    void readOui(const std::vector<Row>& rows, XMemo memo = XMemo::Fpt) {
        XBaseTable t(qvtest::ouiFields(), memo);
        for (const Row& r : rows) t.add(r);
        qv::LineQueue queue;
        readAll(t, qv::OUI.file, [&] { qv::ReadOUI(context, queue); });
    }

    // Tests set up selections, saved numbers and databases here before they call a read helper.
    FakeContext context;

private:
    fs::path dir_;
};

// Tests that loop over these expect the same staged messages from each memo format; only the file
// holding the texts differs.
const XMemo kMemoFormats[] = {XMemo::Fpt, XMemo::Dbt3, XMemo::Dbt4};

// The two rows differ in INTERNAL: 0 makes a mail whatever FORUM_NAME says, 7 a forum message.
TEST_F(XBaseReaders, NavCISForumMessagesAndMailAreStagedFieldByField) {
    for (XMemo memo : kMemoFormats) {
        SCOPED_TRACE(static_cast<int>(memo));
        context.staged.clear();
        // Asking for the next id does not use it up: the mail below is expected to get this very
        // number. It is taken anew in each round because the numbers run on from one format to the
        // next.
        const std::uint32_t id = context.nextId();
        readNavCIS({{{"INTERNAL", "0"},
                     {"FORUM_NAME", "ignored"},
                     {"SEC_NUMBER", "0"},
                     {"SUBJECT", "Lunch"},
                     {"SEND_ID", "INTERNET:Alice@Example.com"},
                     {"SEND_NAME", "Alice"},
                     {"RECV_ID", "76543.210"},
                     {"RECV_NAME", "Jane"},
                     {"MSG_DATE", "05-Jan-98"},
                     {"MSG_TIME", "9:05"},
                     {"MSG_TEXT", "Noon?\nOr one?"}},
                    {{"INTERNAL", "7"},
                     {"FORUM_NAME", "gamers"},
                     {"SEC_NUMBER", "5"},
                     {"SEC_NAME", "Chess\r\n"},
                     {"SUBJECT", "Openings"},
                     {"SEND_ID", "70000.1"},
                     {"SEND_NAME", "Bob"},
                     {"RECV_ID", "internet:carol@example.org"},
                     {"RECV_NAME", "Carol"},
                     {"MSG_NUMBER", "4711"},
                     {"MSG_PARENT", "9999"},
                     {"KEEP", "T"},
                     {"MSG_DATE", "31-Dez-01"},
                     {"MSG_TIME", "10:00"},
                     {"MSG_TEXT", "e4\ne5"}}},
                   qv::kNavCIS17, memo);
        // Fatal, because the elements 0 and 1 are accessed right after it.
        ASSERT_EQ(context.staged.size(), 2u);
        const qv::StagedMessage& mail = context.staged[0];
        EXPECT_EQ(mail.forDescription, "Jane Doe");
        // A mail row brings no number of its own, so the next free id serves both as message
        // number and as reference.
        EXPECT_EQ(mail.msgNumber, id);
        EXPECT_EQ(mail.refNumber, id);
        // Two records were staged but just one id was used: the forum message keeps the number
        // from its record.
        EXPECT_EQ(context.nextId(), id + 1);
        EXPECT_EQ(mail.recipType, "TO");
        EXPECT_EQ(mail.time, qv::makeTime(9, 5, 0));
        EXPECT_EQ(mail.date, qv::makeDate(1, 5, 1998));
        EXPECT_EQ(mail.heading, "Lunch");
        EXPECT_EQ(mail.mailType, 1);  // received: the owner's address stands as receiver
        EXPECT_EQ(mail.sCisAdress, "alice@example.com");
        EXPECT_EQ(mail.sName, "Alice");
        // 76543.210 is staged with a comma and so matches the owner's address; the name then comes
        // from the mailbox, Jane Doe, and not from the record, Jane.
        EXPECT_EQ(mail.rCisAdress, "76543,210");
        EXPECT_EQ(mail.rName, "Jane Doe");
        EXPECT_EQ(mail.msgText, "Noon?\r\nOr one?");
        EXPECT_EQ(mail.dummy, 0);

        const qv::StagedMessage& forum = context.staged[1];
        // The record says gamers: names are matched without regard to case, and the run's own
        // spelling is staged.
        EXPECT_EQ(forum.forDescription, "GAMERS");
        EXPECT_EQ(forum.msgNumber, 4711u);
        EXPECT_EQ(forum.refNumber, 9999u);  // taken unchecked
        // The record does carry 10:00, but a forum message is staged without a time.
        EXPECT_EQ(forum.time, 0);
        // The month may be a German abbreviation. Two-digit years fall into two centuries: 01
        // becomes 2001, while 98 in the mail above becomes 1998.
        EXPECT_EQ(forum.date, qv::makeDate(12, 31, 2001));
        EXPECT_EQ(forum.sectionNumber, 5);
        EXPECT_EQ(forum.secDescription, "Chess");
        EXPECT_EQ(forum.sCisAdress, "70000,1");
        EXPECT_EQ(forum.rCisAdress, "carol@example.org");
        // KEEP is T in this row; the mail, which has no such field set, gets 0.
        EXPECT_EQ(forum.dummy, 1);
        EXPECT_EQ(forum.msgText, "e4\ne5");  // a 1.7x forum text keeps its line feeds
        // Nothing of the mail before reaches it.
        EXPECT_EQ(forum.mailType, 0);
        EXPECT_EQ(forum.recipType, "");
        EXPECT_EQ(context.counters().skipped, 0u);
    }
}

TEST_F(XBaseReaders, NavCISMailTimesAndHoldStatus) {
    // `staged` is the expected time and `dummy` the expected hold status: 0 for neither flag, 1
    // for KEEP, 2 for IS_DELETE, which wins when both are set. An hour may have one digit, but a
    // minute may not: 9:05 is read, 12:5 gives 0. Blanks and a line end around the time do no
    // harm.
    struct Case {
        const char* time;
        const char* keep;
        const char* isDelete;
        std::int32_t staged;
        std::uint8_t dummy;
    } cases[] = {
        {"9:05", "F", "F", qv::makeTime(9, 5, 0), 0},
        {"14:05:30", "T", "F", qv::makeTime(14, 5, 30), 1},
        {"12:5", "F", "T", 0, 2},
        {"  08:15\r\n", "T", "T", qv::makeTime(8, 15, 0), 2},
        {"noon", "", "", 0, 0},
    };
    std::vector<Row> rows;
    // All rows are mail, since a forum message would stage no time. They share one table, so the
    // last row, with both flags empty, would also show a status left over from the row before it.
    for (const Case& c : cases)
        rows.push_back({{"INTERNAL", "0"},
                        {"MSG_TIME", c.time},
                        {"KEEP", c.keep},
                        {"IS_DELETE", c.isDelete},
                        {"MSG_TEXT", "x"}});
    readNavCIS(rows);
    // The loop pairs cases and messages by index, which holds only if every row was staged.
    ASSERT_EQ(context.staged.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].time);
        EXPECT_EQ(context.staged[i].time, cases[i].staged);
        EXPECT_EQ(context.staged[i].dummy, cases[i].dummy);
    }
}

TEST_F(XBaseReaders, NavCISTextsTakeTheSeparatorsOfTheirVersion) {
    // Version 1.6 texts part their lines with a NUL, which becomes CR LF in forum messages and
    // mail alike. In 1.7 texts it is a line feed, and only mail gets the CR LF. The length 7 is
    // given because a string built from the bare literal would end at the NUL.
    struct Case {
        std::int32_t version;
        const char* internal;
        std::string text;
        std::string staged;
    } cases[] = {
        {qv::kNavCIS16, "7", std::string("one\0two", 7), "one\r\ntwo"},
        {qv::kNavCIS16, "0", std::string("one\0two", 7), "one\r\ntwo"},
        {qv::kNavCIS17, "0", "one\ntwo", "one\r\ntwo"},
        {qv::kNavCIS17, "7", "one\ntwo", "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.internal);
        context.staged.clear();
        // One row shape serves both kinds, because a row with INTERNAL 0 pays no heed to the forum
        // name.
        readNavCIS({{{"INTERNAL", c.internal},
                     {"FORUM_NAME", "GAMERS"},
                     {"MSG_NUMBER", "12"},
                     {"MSG_TEXT", c.text}}},
                   c.version);
        ASSERT_EQ(context.staged.size(), 1u);
        EXPECT_EQ(context.staged[0].msgText, c.staged);
    }
}

TEST_F(XBaseReaders, NavCISRecordsTheRunDoesNotTakeAreSkippedAndCounted) {
    context.saved = {{100, 15}};  // GAMERS is the first database the run names: id 100
    // Must come before the read, as the reader decides record by record whether to take it.
    context.unselect("OTHER");
    // Each row after the first fails for one reason only, so the count of 5 below covers each of
    // the five checks.
    readNavCIS({
        {{"INTERNAL", "7"}, {"FORUM_NAME", "GAMERS"}, {"MSG_NUMBER", "10"}},       // staged
        {{"INTERNAL", "7"}, {"FORUM_NAME", "GAMERS"}, {"MSG_NUMBER", "15"}},       // saved
        {{"INTERNAL", "7"}, {"FORUM_NAME", "GAMERS"}, {"MSG_NUMBER", "0"}},        // no number
        {{"INTERNAL", "7"}, {"FORUM_NAME", "GAMERS"}, {"MSG_NUMBER", "9000000"}},  // too high
        {{"INTERNAL", "7"}, {"FORUM_NAME", "OTHER"}, {"MSG_NUMBER", "11"}},        // unselected
        {{"INTERNAL", "7"}, {"FORUM_NAME", ""}, {"MSG_NUMBER", "12"}},             // no forum
    });
    ASSERT_EQ(context.staged.size(), 1u);
    EXPECT_EQ(context.staged[0].msgNumber, 10u);
    EXPECT_EQ(context.counters().skipped, 5u);

    // Kinds the run does not import.
    context.staged.clear();
    // The counters run on over several reads; without the reset the last check would see 6 and not
    // 1.
    context.counters() = {};
    // The mail row now counts as skipped although nothing else is wrong with it, while the forum
    // row beside it is still staged.
    context.editSelection().mail = false;
    readNavCIS(
        {{{"INTERNAL", "0"}}, {{"INTERNAL", "7"}, {"FORUM_NAME", "GAMERS"}, {"MSG_NUMBER", "13"}}});
    ASSERT_EQ(context.staged.size(), 1u);
    EXPECT_EQ(context.counters().skipped, 1u);
}

// INTERNAL is 7 here, yet the forum name equals the mailbox name but for case, and that alone
// turns the record into mail.
TEST_F(XBaseReaders, ANavCISForumNameThatNamesTheMailboxMakesAMail) {
    context.dbQueue("Jane Doe", 2);
    readNavCIS({{{"INTERNAL", "7"},
                 {"FORUM_NAME", "jane doe"},
                 {"MSG_NUMBER", "0"},
                 {"SEND_ID", "76543,210"},
                 {"RECV_ID", "bob@example.org"},
                 {"MSG_TIME", "10:00"}}});
    ASSERT_EQ(context.staged.size(), 1u);
    const qv::StagedMessage& m = context.staged[0];
    // The 0 in the record would get a forum message skipped. As mail it is numbered by the run,
    // here with the first number of a fresh context.
    EXPECT_EQ(m.msgNumber, 250000u);
    EXPECT_EQ(m.time, qv::makeTime(10, 0, 0));
    EXPECT_EQ(m.mailType, 2);  // sent by the owner, who stands as sender
    EXPECT_EQ(m.sName, "Jane Doe");
    EXPECT_EQ(m.rCisAdress, "bob@example.org");
}

// With no records next() fails at once and the readers are not called at all; readAll still checks
// that this counts as the end and not as an error.
TEST_F(XBaseReaders, AnEmptyTableStagesNothing) {
    readNavCIS({});
    readCisComm(1, {});
    readCisComm(2, {});
    readOui({});
    EXPECT_TRUE(context.staged.empty());
    EXPECT_EQ(context.counters().skipped, 0u);
}

// The number may have leading blanks, and the date is year, month and day without separators:
// 19970302 is March 2, 1997.
TEST_F(XBaseReaders, CisCommForumMessagesAreStagedFieldByField) {
    readCisComm(1, {{{"MSG_NUMBER", "  123456"},
                     {"MSG_DATE", "19970302"},
                     {"MSG_SUBJEC", "Engines"},
                     {"MSG_SENDER", "Bob Brown"},
                     {"MSG_SENDID", "70000.1"},
                     {"MSG_RECVR", "All"},
                     {"MSG_RECVID", "internet:ab"},
                     {"MSG_PARENT", "123000"},
                     {"MSG_SECTNO", "3"},
                     {"MSG_SECT", "Racing"},
                     {"MSG_TEXT", "\r\nVroom\r\n"}},
                    {{"MSG_NUMBER", "77"}, {"MSG_SENDID", "INTERNET:ab"}}});
    ASSERT_EQ(context.staged.size(), 2u);
    const qv::StagedMessage& m = context.staged[0];
    EXPECT_EQ(m.forDescription, "GAMERS");
    EXPECT_EQ(m.msgNumber, 123456u);
    EXPECT_EQ(m.refNumber, 123000u);
    EXPECT_EQ(m.date, qv::makeDate(3, 2, 1997));
    EXPECT_EQ(m.time, 0);
    EXPECT_EQ(m.sectionNumber, 3);
    EXPECT_EQ(m.secDescription, "Racing");
    EXPECT_EQ(m.heading, "Engines");
    EXPECT_EQ(m.sCisAdress, "70000,1");
    EXPECT_EQ(m.sName, "Bob Brown");
    EXPECT_EQ(m.rCisAdress, "internet:ab");  // the prefix counts in capitals only here
    EXPECT_EQ(m.rName, "All");
    EXPECT_EQ(m.msgText, "Vroom");  // trimmed
    // The prefix is cut off even when what follows it is no full address.
    EXPECT_EQ(context.staged[1].sCisAdress, "ab");
}

// The first row is mail to the owner, the second mail from him, so both directions go through one
// table.
TEST_F(XBaseReaders, CisCommMailIsStagedFieldByField) {
    for (XMemo memo : kMemoFormats) {
        SCOPED_TRACE(static_cast<int>(memo));
        context.staged.clear();
        readCisComm(2,
                    {{{"MSG_DATE", "19980105"},
                      {"MSG_TIME", "10:05"},
                      {"MSG_SUBJEC", "Lunch"},
                      {"MSG_SENDER", "Alice"},
                      {"MSG_SENDID", "Internet:Alice@Example.com"},
                      {"MSG_RECVR", "Jane"},
                      {"MSG_RECVID", "76543.210"},
                      {"MSG_TEXT", "Noon?"}},
                     {{"MSG_SENDER", "Jane"},
                      {"MSG_SENDID", "76543,210"},
                      {"MSG_RECVR", "Bob"},
                      {"MSG_RECVID", "INTERNET:bob@example.org"}}},
                    memo);
        ASSERT_EQ(context.staged.size(), 2u);
        const qv::StagedMessage& in = context.staged[0];
        // Mail from this reader goes to the target database, unlike NavCIS mail, which goes to the
        // mailbox name.
        EXPECT_EQ(in.forDescription, "GAMERS");
        EXPECT_EQ(in.msgNumber, in.refNumber);
        EXPECT_EQ(in.recipType, "TO");
        EXPECT_EQ(in.time, qv::makeTime(10, 5, 0));
        EXPECT_EQ(in.date, qv::makeDate(1, 5, 1998));
        EXPECT_EQ(in.mailType, 1);
        // In mail the prefix is recognised in mixed case as well, and the address is staged in
        // small letters.
        EXPECT_EQ(in.sCisAdress, "alice@example.com");
        EXPECT_EQ(in.rCisAdress, "76543,210");
        EXPECT_EQ(in.rName, "Jane Doe");
        EXPECT_EQ(in.msgText, "Noon?");
        const qv::StagedMessage& out = context.staged[1];
        // Consecutive mails get consecutive numbers, which is checked relative to the first
        // because the numbers run on over the formats.
        EXPECT_EQ(out.msgNumber, in.msgNumber + 1);
        EXPECT_EQ(out.mailType, 2);
        EXPECT_EQ(out.sName, "Jane Doe");
        EXPECT_EQ(out.rCisAdress, "bob@example.org");
        EXPECT_EQ(out.rName, "Bob");
    }
}

// Each read has a single reason to refuse its records, and the setting is put back before the next
// one. The counters are not reset, so the total is 1 + 1 + 2 = 4.
TEST_F(XBaseReaders, CisCommRecordsTheRunDoesNotTakeAreSkippedAndCounted) {
    context.editSelection().forum = false;
    readCisComm(1, {{{"MSG_NUMBER", "5"}}});
    context.editSelection().forum = true;
    context.editSelection().filter = 2;
    readCisComm(1, {{{"MSG_NUMBER", "6"}}});
    context.editSelection().filter = 0;
    // The first number does not start with a digit, the second is too high.
    readCisComm(1, {{{"MSG_NUMBER", "x7"}}, {{"MSG_NUMBER", "9000000"}}});
    EXPECT_TRUE(context.staged.empty());
    EXPECT_EQ(context.counters().skipped, 4u);
}

// The first header ends its lines in LF, the second in CR LF, and both are split alike. A
// Newsgroups line makes an article, a To line a mail.
TEST_F(XBaseReaders, OuiNewsArticlesAndMailTakeTheirHeaderFromTheMemo) {
    for (XMemo memo : kMemoFormats) {
        SCOPED_TRACE(static_cast<int>(memo));
        context.staged.clear();
        // Cleared in each round because the checks look at the first entry, which would otherwise
        // stem from the round before.
        context.ids.clear();
        readOui({{{"MSG_EXTRA",
                   "From: Bob <bob@example.org>\nSubject: Openings\nNewsgroups: rec.games.chess\n"
                   "Message-ID: <1@example.org>\nDate: Mon, 5 Jan 1998 10:05:42 +0100\n"},
                  {"MSG_BODY", "  e4 e5\r\n\r\n"}},
                 {{"MSG_EXTRA",
                   "From: Alice <alice@example.com>\r\nTo: jane@home.example\r\nSubject: "
                   "Lunch\r\nDate: Mon, 5 Jan 1998 11:00:00 +0100\r\n"},
                  {"MSG_BODY", "Noon?"}}},
                memo);
        ASSERT_EQ(context.staged.size(), 2u);
        const qv::StagedMessage& news = context.staged[0];
        EXPECT_EQ(news.forDescription, "rec.games.chess");
        EXPECT_EQ(news.sectionNumber, 1);
        EXPECT_EQ(news.secDescription, "rec.games.chess");
        EXPECT_EQ(news.heading, "Openings");
        EXPECT_EQ(news.msgText, "  e4 e5\r\n\r\n");  // unchanged
        EXPECT_EQ(news.date, qv::makeDate(1, 5, 1998));
        ASSERT_FALSE(context.ids.empty());
        EXPECT_EQ(context.ids[0].idString, "<1@example.org>");
        // The article's number is the one filed under its Message-ID, so that later articles can
        // refer to it by that string.
        EXPECT_EQ(news.msgNumber, context.ids[0].msgNumber);
        const qv::StagedMessage& mail = context.staged[1];
        EXPECT_EQ(mail.forDescription, "Jane Doe");
        EXPECT_EQ(mail.secDescription, "Jane Doe");
        EXPECT_EQ(mail.recipType, "TO");
        // The To line holds the second of the owner's addresses, the internet one.
        EXPECT_EQ(mail.mailType, 1);  // received from someone who is not the owner
        EXPECT_EQ(mail.heading, "Lunch");
        EXPECT_EQ(mail.msgNumber, mail.refNumber);
        EXPECT_EQ(mail.msgText, "Noon?");
        EXPECT_EQ(context.counters().skipped, 0u);
    }
}

// The last header is well formed and starts with From, but names neither a newsgroup nor a
// recipient, so there is no place to put the message.
TEST_F(XBaseReaders, OuiHeadersThatPlaceNoMessageAreSkippedAndCounted) {
    readOui({
        {{"MSG_EXTRA", ""}, {"MSG_BODY", "empty header"}},
        {{"MSG_EXTRA", "From: bob@example.org"}, {"MSG_BODY", "no line end"}},
        {{"MSG_EXTRA", "Subject: forum style\nFrom: bob@example.org\n"}, {"MSG_BODY", "x"}},
        {{"MSG_EXTRA", "From: bob@example.org\nContent-Type: text/html\n"}, {"MSG_BODY", "x"}},
    });
    EXPECT_TRUE(context.staged.empty());
    EXPECT_EQ(context.counters().skipped, 4u);
}

// The memo has 64,004 characters: the four of "lost" are dropped, and the message is staged all
// the same.
TEST_F(XBaseReaders, AMemoLongerThanAStagedTextKeepsItsFirst64000Characters) {
    readOui({{{"MSG_EXTRA", "From: bob@example.org\nNewsgroups: a.b\n"},
              {"MSG_BODY", std::string(64000, 'x') + "lost"}}});
    ASSERT_EQ(context.staged.size(), 1u);
    EXPECT_EQ(context.staged[0].msgText, std::string(64000, 'x'));
}

// The From line ends in a bare LF and is split there. The Newsgroups line brings the first CR, and
// from then on only CR LF ends a line.
TEST_F(XBaseReaders, OuiLinesEndInLineFeedsUntilTheFirstCarriageReturn) {
    // After the CR LF a lone LF is part of the line: the subject runs on.
    readOui({{{"MSG_EXTRA", "From: bob@example.org\nNewsgroups: a.b\r\nSubject: one\ntwo\r\n"},
              {"MSG_BODY", "x"}}});
    ASSERT_EQ(context.staged.size(), 1u);
    EXPECT_EQ(context.staged[0].forDescription, "a.b");
    EXPECT_EQ(context.staged[0].heading, "one\ntwo");
}

}  // namespace
