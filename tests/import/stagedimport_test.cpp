// The importing phase: staged messages landing in their databases, end to end through a reader
// and the real reader context, with its transactions, counts and roll-back.
#include "import/stagedimport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "import/importinstall.h"
#include "import/importmsg.h"
#include "readers/mbox.h"
#include "runtime/transaction.h"

using qvtest::ImportInstallation;
using qvtest::kImportDate;
using qvtest::kImportTime;
using qvtest::Recorder;
using qvtest::TestRun;

namespace {

using Step = qv::StagedImport::Step;

// A Unix mailbox of four mails to and from Jane Doe, whose MailBox has the address
// Jane@Home.example and the alternative jane.doe@work.example.
const std::string kMailbox =
    "From alice@example.com Mon Jan  5 10:05:42 1998\n"
    "From: Alice Smith <Alice@Example.com>\n"
    "Date: Mon, 5 Jan 1998 10:05:42 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: Lunch\n"
    "\n"
    "Shall we meet at noon?\n"
    "From jane@home.example Mon Jan  5 11:00:00 1998\n"
    "From: Jane Doe <Jane@Home.example>\n"
    "Date: Mon, 5 Jan 1998 11:00:00 +0100\n"
    "To: Bob Brown <bob@example.org>\n"
    "Subject: Re: Report\n"
    "\n"
    "Here it is.\n"
    "Regards\n"
    "From alice@example.com Tue Jan  6 09:30:15 1998\n"
    "From: Alice Smith <alice@example.com>\n"
    "Date: Tue, 6 Jan 1998 09:30:15 +0100\n"
    "To: jane.doe@work.example\n"
    "Subject: Minutes\n"
    "\n"
    "See you.\n"
    "From carol@example.net Wed Jan  7 08:00:00 1998\n"
    "From: carol@example.net\n"
    "Date: Wed, 7 Jan 1998 08:00:00 +0100\n"
    "To: Jane Doe <jane@home.example>\n"
    "Subject: Hello\n"
    "\n"
    "Hi Jane\n";

struct MailRow {
    std::uint32_t id, from, to, pair;
    std::string fromAlpha, toAlpha, pairAlpha, subject, recipType;
    std::int32_t date, time;
    std::uint8_t ccr, hold;
    std::string text;
    std::int32_t textDate, textTime;
};

// Every mail of the open MailBox files, in id order, with its body.
std::vector<MailRow> mails() {
    std::vector<MailRow> rows;
    qv::Mail.set(qv::MAI.IdKey);
    while (qv::Mail.previous()) {
        MailRow r{qv::MAI.MAILID,
                  qv::MAI.FROMID,
                  qv::MAI.TOID,
                  qv::MAI.PAIRID,
                  qv::MAI.FROMALPHA.str(),
                  qv::MAI.TOALPHA.str(),
                  qv::MAI.PAIRALPHA.str(),
                  qv::MAI.SUBJECT.str(),
                  qv::MAI.RECIPTYPE.str(),
                  qv::MAI.DATE,
                  qv::MAI.TIME,
                  qv::MAI.CCR,
                  qv::MAI.DUMMY,
                  "",
                  0,
                  0};
        rows.push_back(r);
    }
    for (MailRow& r : rows) {
        qv::TXT.file.clear();
        qv::TXT.MSGNUMBER = r.id;
        if (qv::MsgText.get(qv::TXT.IdKey)) {
            r.text = qv::TXT.MsgText;
            r.textDate = qv::TXT.DATE;
            r.textTime = qv::TXT.TIME;
        }
    }
    return rows;
}

struct PersonRow {
    std::uint32_t id;
    std::string string, last, first, address;
    std::uint32_t from, to;
    bool operator==(const PersonRow&) const = default;
};

std::vector<PersonRow> persons() {
    std::vector<PersonRow> rows;
    qv::Person.set(qv::PER.PersonKey);
    while (qv::Person.next())
        rows.push_back({qv::PER.PERSONID, qv::PER.PERSONSTRING.str(), qv::PER.LASTNAME.str(),
                        qv::PER.FIRSTNAME.str(), qv::PER.ADDRESS.str(), qv::PER.FROMCOUNT,
                        qv::PER.TOCOUNT});
    return rows;
}

void openMailBoxFiles() {
    ImportInstallation::useDirectory(1);
    qv::OP_CLOSE(qv::kOpen, 13, 4, 5, 17);
}
void closeMailBoxFiles() {
    qv::OP_CLOSE(qv::kClose, 13, 4, 5, 17);
}

// Reads `path` with the mailbox reader through the run's real context.
void readMbox(TestRun& t, const std::string& path) {
    ASSERT_TRUE(t.context->openSource(path));
    qv::ReadMbox reader(*t.context);
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);
    status = qv::kStatusConvert;
    while (!reader.read(status, position)) {
    }
    t.context->closeSource();
}

class MailImport : public ::testing::Test {
protected:
    void SetUp() override {
        mailBox = inst.addMailBox("Jane Doe", "Jane@Home.example", {"jane.doe@work.example"}, 1);
        source = inst.writeSource("inbox.mbx", kMailbox);
    }

    // One whole run over the mailbox file; the job's last answer.
    Step importOnce() {
        TestRun t(mailBox);
        EXPECT_TRUE(t.start());
        readMbox(t, source);
        EXPECT_TRUE(t.endReading());
        const Step s = t.importAll();
        counters = t.run->counters;
        return s;
    }

    Recorder rec;
    ImportInstallation inst;
    std::uint32_t mailBox = 0;
    std::string source;
    qv::ImportCounters counters;
};

TEST_F(MailImport, AMailboxFileLandsInTheMailBoxWithItsPersonsAndCounts) {
    // The MailBox set-up took 250,000 for the owner and 250,001 for the database.
    ASSERT_EQ(mailBox, 250001u);
    ASSERT_EQ(importOnce(), Step::done);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(counters.converted, 4u);
    EXPECT_EQ(counters.imported, 4u);
    EXPECT_EQ(counters.skipped, 0u);

    openMailBoxFiles();
    // The run took the mail ids 250,002 to 250,005; the persons found new after the reading
    // phase follow them.
    const std::uint32_t jane = 250000, alice = 250006, bob = 250007, carol = 250008;
    const std::vector<PersonRow> expectedPersons = {
        {jane, "JANE DOE JANE@HOME.EXAMPLE", "Doe", "Jane", "Jane@Home.example", 1, 3},
        {alice, "ALICE SMITH ALICE@EXAMPLE.COM", "Smith", "Alice", "alice@example.com", 2, 0},
        {bob, "BOB BROWN BOB@EXAMPLE.ORG", "Brown", "Bob", "bob@example.org", 0, 1},
        {carol, "NAME UNKNOWN CAROL@EXAMPLE.NET", "Unknown", "Name", "carol@example.net", 1, 0},
    };
    EXPECT_EQ(persons(), expectedPersons);

    const std::vector<MailRow> rows = mails();
    ASSERT_EQ(rows.size(), 4u);
    struct Expected {
        std::uint32_t id, from, to, pair;
        const char *fromAlpha, *toAlpha, *pairAlpha, *subject;
        std::int32_t date, time;
        const char* text;
    };
    const Expected expected[] = {
        // Received: the partner is the sender; the time is cut to the minute.
        {250002, alice, jane, alice, "Smith", "Doe", "Smith", "Lunch", qv::makeDate(1, 5, 1998),
         qv::makeTime(10, 5, 0), "Shall we meet at noon?\r\n"},
        // Sent: the partner is the receiver.
        {250003, jane, bob, bob, "Doe", "Brown", "Brown", "Report", qv::makeDate(1, 5, 1998),
         qv::makeTime(11, 0, 0), "Here it is.\r\nRegards\r\n"},
        // To the alternative address: received by the owner.
        {250004, alice, jane, alice, "Smith", "Doe", "Smith", "Minutes", qv::makeDate(1, 6, 1998),
         qv::makeTime(9, 30, 0), "See you.\r\n"},
        // A sender without a name.
        {250005, carol, jane, carol, "Unknown", "Doe", "Unknown", "Hello", qv::makeDate(1, 7, 1998),
         qv::makeTime(8, 0, 0), "Hi Jane\r\n"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const MailRow& r = rows[i];
        const Expected& e = expected[i];
        EXPECT_EQ(r.id, e.id);
        EXPECT_EQ(r.from, e.from);
        EXPECT_EQ(r.to, e.to);
        EXPECT_EQ(r.pair, e.pair);
        EXPECT_EQ(r.fromAlpha, e.fromAlpha);
        EXPECT_EQ(r.toAlpha, e.toAlpha);
        EXPECT_EQ(r.pairAlpha, e.pairAlpha);
        EXPECT_EQ(r.subject, e.subject);
        EXPECT_EQ(r.date, e.date);
        EXPECT_EQ(r.time, e.time);
        EXPECT_EQ(r.recipType, "TO");
        EXPECT_EQ(r.ccr, 0);
        EXPECT_EQ(r.hold, 0);
        EXPECT_EQ(r.text, e.text);
        EXPECT_EQ(r.textDate, kImportDate);
        EXPECT_EQ(r.textTime, kImportTime);
    }
    closeMailBoxFiles();

    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.MSGCOUNT, 4u);
    qv::OP_CLOSE(qv::kClose, 2);
    // The counter stands above every id handed out.
    EXPECT_EQ(qvtest::storedCounter(), 250009u);
}

TEST_F(MailImport, ASecondImportOfTheSameFileAddsNoDuplicates) {
    ASSERT_EQ(importOnce(), Step::done);
    openMailBoxFiles();
    const std::vector<MailRow> first = mails();
    const std::vector<PersonRow> firstPersons = persons();
    closeMailBoxFiles();

    ASSERT_EQ(importOnce(), Step::done);
    EXPECT_EQ(counters.converted, 4u);
    EXPECT_EQ(counters.imported, 0u);
    EXPECT_EQ(counters.skipped, 4u);
    openMailBoxFiles();
    const std::vector<MailRow> second = mails();
    ASSERT_EQ(second.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(second[i].id, first[i].id);
    EXPECT_EQ(persons(), firstPersons);  // no person more, no count raised
    closeMailBoxFiles();
}

}  // namespace
