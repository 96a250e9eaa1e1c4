// Importing one staged message, and the thread, message-id and text services behind it.
#include "import/importmsg.h"

#include <gtest/gtest.h>

#include "import/importinstall.h"
#include "runtime/transaction.h"

using qvtest::ImportInstallation;
using qvtest::kImportDate;
using qvtest::kImportTime;
using qvtest::Recorder;

namespace {

// Adds one person straight to the file, with the upper-cased search string built from both names
// and the address. An empty first name leaves a leading blank in it. A failed ASSERT here ends
// only this helper, so the calling test goes on after the failure is recorded.
void addPerson(std::uint32_t id, const std::string& first, const std::string& last,
               const std::string& address) {
    qv::PER.file.clear();
    qv::PER.PERSONID = id;
    qv::PER.PERSONSTRING = qv::upper(first + " " + last + " " + address);
    qv::PER.FIRSTNAME = first;
    qv::PER.LASTNAME = last;
    qv::PER.ADDRESS = address;
    ASSERT_TRUE(qv::Person.add()) << qv::Person.errorText();
}

// Stores a message header only. Neither the thread nor the body it points to has to exist, which
// lets a test check what is read from the header alone.
void addMessage(std::uint32_t number, std::uint32_t thread, const std::string& alpha,
                std::uint32_t from) {
    qv::MSG.file.clear();
    qv::MSG.MSGNUMBER = number;
    qv::MSG.THREADNUMBER = thread;
    qv::MSG.THREADALPHA = alpha;
    qv::MSG.FROMID = from;
    ASSERT_TRUE(qv::MsgNmbr.add()) << qv::MsgNmbr.errorText();
}

void addThread(std::uint32_t id, std::uint32_t section, const std::string& heading) {
    qv::THR.file.clear();
    qv::THR.THREADNUMBER = id;
    qv::THR.SECSYSID = section;
    qv::THR.HEADING = heading;
    ASSERT_TRUE(qv::Threads.add()) << qv::Threads.errorText();
}

void addBody(std::uint32_t id, const std::string& text) {
    qv::TXT.file.clear();
    qv::TXT.MSGNUMBER = id;
    qv::TXT.MsgText = text;
    ASSERT_TRUE(qv::MsgText.add()) << qv::MsgText.errorText();
}

// Ties a staged message number to its message-id text. MsgIdCheck starts from this pair; without
// one it has no id to look up.
void stageId(std::uint32_t number, const std::string& id) {
    qv::TID.file.clear();
    qv::TID.IDSTRING = id;
    qv::TID.MSGNUMBER = number;
    ASSERT_TRUE(qv::TID.file.add());
}

// Enters a message-id as already known to the database, under the number given. The message itself
// need not exist: the number is then merely reserved.
void addMst(const std::string& id, std::uint32_t number) {
    qv::MST.file.clear();
    qv::MST.IDSTRING = id;
    qv::MST.MSGNUMBER = number;
    ASSERT_TRUE(qv::MST.file.add());
}

// A staged forum or newsgroup message in the NHR buffer.
void stage(std::uint32_t number, std::uint32_t ref, const std::string& subject,
           const std::string& text) {
    // Clearing first keeps fields set by an earlier stage() from leaking into this message. Both
    // sides are fixed, so all messages staged here share one sender and one receiver.
    qv::NHR.file.clear();
    qv::NHR.INTERNAL = 9;
    qv::NHR.MSGNUMBER = number;
    qv::NHR.REFNUMBER = ref;
    qv::NHR.HEADING = subject;
    qv::NHR.S_CISADRESS = "76543,210";
    qv::NHR.S_NAME = "Ann Author";
    qv::NHR.R_CISADRESS = "12345,678";
    qv::NHR.R_NAME = "Rob Reader";
    qv::NHR.DATE = qv::makeDate(2, 1, 1999);
    qv::NHR.MSGTEXT = text;
}

// A forum (type 1) or newsgroup (3) database in F2 with its files open, as the engine has them.
class ImportOne : public ::testing::Test {
protected:
    // The run has to be claimed and the directory chosen before the files are opened, because the
    // numbers passed to OP_CLOSE are opened in the directory in use. A newsgroup needs one file
    // more than a forum.
    void open(std::uint8_t type) {
        type_ = type;
        run = qv::ImportRun::claim(qv::RunKind::Import);
        ImportInstallation::useDirectory(2);
        std::filesystem::create_directories(inst.path("DATA/F2"));
        qv::OP_CLOSE(qv::kOpen, 3, 4, 5, 6, 7, 23, 8, 18, 24);
        if (type == 3) qv::OP_CLOSE(qv::kOpen, 25);
    }
    void TearDown() override {
        // The fault hook is set through a free function and would outlast the test, so it is taken
        // out here. A transaction still open, for example after a failed assertion, is rolled back
        // so that the next test starts without one.
        qv::setWriteFault({});
        if (qv::inTransaction()) qv::rollback();
    }

    // The message itself is not a parameter: ImportMsg takes it from the NHR buffer, so that must
    // be filled first. The new thread and person ids and the isNew flag come back in ids.
    std::uint8_t importStaged(qv::ImportedIds& ids, std::uint32_t section = 5) {
        return qv::ImportMsg(*run, type_, section, ids, kImportTime, kImportDate);
    }

    Recorder rec;
    ImportInstallation inst;
    // Empty until open() or the test itself claims a run, so importStaged() must not be called
    // before that. Declared after the installation, it is destroyed before it.
    std::unique_ptr<qv::ImportRun> run;
    std::uint8_t type_ = 1;
};

TEST(DupString, OnlyTheSameTextsAreDuplicates) {
    Recorder rec;
    ImportInstallation inst;
    ImportInstallation::useDirectory(1);
    qv::OP_CLOSE(qv::kOpen, 4);
    const std::string longText(64000, 'x');
    // Blank surplus at the end is tolerated only up to a limit: 18 extra characters still match
    // and 20 do not. Surplus of another kind counts at once: ", how are you" is just 13 characters
    // longer, yet makes a different text.
    struct Case {
        std::string a, b;
        bool duplicate;
    } cases[] = {
        {"", "", true},
        {"Same text", "Same text", true},
        {"Hello\r\n", "Hello", true},  // a line end after the text does not make it another
        {"Hello   ", "Hello", true},
        {"Hello\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", "Hello", true},       // 18 more
        {"Hello\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", "Hello", false},  // 20 more
        {"", "Hello", false},                                // an empty body is no copy of any text
        {"Hello world", "Hello world, how are you", false},  // nor is the start of one
        {"Hello", "hello", false},
        {"Line one\r\nLine two", "Line one\r\nLine twO", false},
        {longText, longText, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // Compared both ways round, since the longer text may stand on either side and the answer
        // must not depend on it.
        EXPECT_EQ(qv::SameText(c.a, c.b), c.duplicate);
        EXPECT_EQ(qv::SameText(c.b, c.a), c.duplicate);
        // Through the bodies: two stored ones (mode 2), and one against the staged text (1).
        qv::MsgText.empty();
        // The bodies are emptied in each round, so the numbers 1 and 2 can be used again for the
        // next pair.
        addBody(1, c.a);
        addBody(2, c.b);
        EXPECT_EQ(qv::DupString(2, 1, 2), c.duplicate);
        qv::NHR.file.clear();
        qv::NHR.MSGTEXT = c.b;
        // In mode 1 the second text comes from the NHR buffer, so no second message number is
        // needed and 0 is passed.
        EXPECT_EQ(qv::DupString(1, 1, 0), c.duplicate);
    }
    // A missing body is empty.
    qv::MsgText.empty();
    addBody(1, "");
    EXPECT_TRUE(qv::DupString(2, 1, 77));
    // None of the comparisons, not even the one with a missing body, may show a message box.
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(ImportOne, FindThreadTakesTheSectionsThreadOfTheSubjectOrMakesOne) {
    open(1);
    addThread(1, 7, "Budget 2024");
    addThread(2, 7, "BUDGET 2024 review");
    addThread(3, 7, "budget 2024");
    addThread(4, 8, "Budget 2024");
    // The number the next new thread will get. The four threads above were added with numbers of
    // their own and did not draw on the counter.
    const std::uint32_t next = qvtest::storedCounter();
    // Threads 1 and 3 differ only in case within section 7, so an exact match has to win over the
    // first one under the key: "budget 2024" gives 3, not 1. The short name is the first ten
    // characters of the subject as asked for, in its own case: "Budget 2024" becomes "Budget 202".
    struct Case {
        std::uint32_t section;
        std::string subject;
        std::uint32_t thread;  // 0: a new one
        std::string shortName;
    } cases[] = {
        {7, "Budget 2024", 1, "Budget 202"},
        {7, "budget 2024", 3, "budget 202"},  // another case of the key's first thread
        {7, "BUDGET 2024 review", 2, "BUDGET 202"},
        {8, "Budget 2024", 4, "Budget 202"},
        {7, "Budget 2024   ", 1, "Budget 202"},
        {9, "Budget 2024", 0, "Budget 202"},
        {7, "Budget 2024 plan", 0, "Budget 202"},
        {7, "Short", 0, "Short"},
    };
    // Goes up by one for each thread made, so the three new subjects must get next, next + 1 and
    // next + 2. A number drawn for a thread that was found would upset the count.
    std::uint32_t made = next;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject + " in " + std::to_string(c.section));
        std::uint32_t thread = 0;
        std::string shortName;
        ASSERT_EQ(qv::FindThread(c.section, thread, shortName, c.subject), 0);
        EXPECT_EQ(thread, c.thread != 0 ? c.thread : made);
        EXPECT_EQ(shortName, c.shortName);
        if (c.thread != 0) continue;
        qv::THR.file.clear();
        qv::THR.THREADNUMBER = made++;
        ASSERT_TRUE(qv::Threads.get(qv::THR.ThreadKey));
        EXPECT_EQ(qv::THR.SECSYSID, c.section);
        // The heading is stored without trailing blanks, the same form in which subjects are
        // compared, as "Budget 2024   " finding thread 1 shows.
        EXPECT_EQ(qv::THR.HEADING, std::string(qv::clip(c.subject)));
        // Finding or making a thread does not count a message in it.
        EXPECT_EQ(qv::THR.MSGCOUNT, 0u);
        // Asked again, the new thread is found.
        std::uint32_t again = 0;
        ASSERT_EQ(qv::FindThread(c.section, again, shortName, c.subject), 0);
        EXPECT_EQ(again, thread);
    }
    // The four threads added at the start and the three made in the loop; asking again added none.
    EXPECT_EQ(qv::Threads.records(), 7);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(ImportOne, FindThreadWithoutAnIdRollsBack) {
    open(1);
    // The thread added next belongs to this transaction, so its disappearance later proves that
    // the rollback took place.
    ASSERT_TRUE(qv::logout(5, {&qv::Threads, &qv::Control}));
    addThread(1, 7, "Kept only if committed");
    // Refuses writes to the control file alone. A new thread needs its number from there, while
    // the thread file itself could still be written.
    qv::setWriteFault([](const qv::DataFile& f) {
        return &f == &qv::Control ? qv::makeError(qv::err::kAccessDenied) : qv::Error{};
    });
    std::uint32_t thread = 0;
    std::string shortName;
    // "Another" is not in section 7, so a new number is needed and its write is refused. The
    // result is 1 for failure, where success gives 0.
    EXPECT_EQ(qv::FindThread(7, thread, shortName, "Another"), 1);
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_EQ(qv::Threads.records(), 0);
    // The order matters: first the refused write to the control file is reported, then the broken
    // transaction.
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.boxes[0].caption, "Control File Error");
    EXPECT_EQ(rec.boxes[1].text, "Transaction Frame Error!");
    EXPECT_EQ(rec.boxes[1].caption, "Warning!");
}

TEST_F(ImportOne, MsgIdCheckFindsTheMessageIdsTheDatabaseKnows) {
    open(3);
    addPerson(40, "", "Smith", "smith@x.example");
    addPerson(41, "John", "Doe", "doe@x.example");
    // Threads 77 and 78 are never added to the thread file, so the thread number and short name
    // expected below can only come from the message header.
    addMessage(10, 77, "Alpha", 40);
    addMessage(30, 78, "Beta", 41);
    addMst("<a@x>", 10);
    addMst("<b@x>", 20);  // reserved by a reply: no message 20 yet
    addMst("<c@x>", 30);
    stageId(500, "<a@x>");
    stageId(501, "<b@x>");
    stageId(502, "<new@x>");
    stageId(504, "<c@x>");
    stageId(505, "<answered@x>");

    // Mode 1 asks about the staged message itself. A false result has two meanings, told apart by
    // isNew: 1 with no staged id, 0 for a duplicate. Staged 500 has "<a@x>", known as 10, and
    // message 10 exists, so it is a duplicate and the number becomes 10. Staged 501 has "<b@x>",
    // known as 20, but there is no message 20, so it is new and takes that number.
    struct Own {
        std::uint32_t number;
        bool reimport;
        bool result;
        std::uint32_t after;
        std::uint8_t isNew;
    } own[] = {
        {503, false, false, 503, 1},  // no staged id: passed over
        {500, false, false, 10, 0},   // known: a duplicate
        {500, true, true, 10, 0},     // known, imported again in place
        {501, false, true, 20, 1},    // the number the reply reserved
        {502, false, true, 502, 1},   // unknown: entered
    };
    for (const Own& c : own) {
        SCOPED_TRACE(c.number);
        std::uint32_t number = c.number, thread = 9;
        // 9 is neither of the two valid answers, so a flag left unset would show.
        std::uint8_t isNew = 9;
        std::string address = "a", name = "n", shortName = "s";
        EXPECT_EQ(qv::MsgIdCheck(1, c.reimport, number, isNew, thread, address, name, shortName),
                  c.result);
        EXPECT_EQ(number, c.after);
        EXPECT_EQ(isNew, c.isNew);
        EXPECT_EQ(shortName, "s");  // mode 1 uses three arguments only
    }
    qv::MST.file.clear();
    qv::MST.IDSTRING = "<new@x>";
    ASSERT_TRUE(qv::MST.file.get(qv::MST.IDSTRINGKEY));
    EXPECT_EQ(qv::MST.MSGNUMBER, 502u);

    // Mode 2 asks about the message being answered. Here the flag is 0 when that message exists
    // and 1 when it does not, so it must not be read as "found". Staged 504 leads by "<c@x>" to
    // message 30, and from there to thread 78, "Beta" and author 41. Without a message the thread
    // is 0 and the short name "0".
    struct Answered {
        std::uint32_t number;
        bool result;
        std::uint32_t after;
        std::uint8_t found;
        std::uint32_t thread;
        std::string shortName, name, address;
    } answered[] = {
        {503, false, 0, 1, 0, "0", "Rob Reader", "12345,678"},
        // Its author has no first name: the name is his last name alone.
        {500, true, 10, 0, 77, "Alpha", "Smith", "smith@x.example"},
        {504, true, 30, 0, 78, "Beta", "John Doe", "doe@x.example"},
        {501, true, 20, 1, 0, "0", "Rob Reader", "12345,678"},
        {505, true, 505, 1, 0, "0", "Rob Reader", "12345,678"},  // reserved now
    };
    for (const Answered& c : answered) {
        SCOPED_TRACE(c.number);
        std::uint32_t number = c.number, thread = 9;
        std::uint8_t found = 9;
        // The name and address go in as the receiver already known. They are replaced only when
        // the answered message exists; otherwise they must come back unchanged.
        std::string address = "12345,678", name = "Rob Reader", shortName = "s";
        EXPECT_EQ(qv::MsgIdCheck(2, false, number, found, thread, address, name, shortName),
                  c.result);
        EXPECT_EQ(number, c.after);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(thread, c.thread);
        EXPECT_EQ(shortName, c.shortName);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(address, c.address);
    }
    qv::MST.file.clear();
    qv::MST.IDSTRING = "<answered@x>";
    // An unknown answered id is entered under the staged number. If that message arrives later,
    // mode 1 gives it this number, as with "<b@x>" above.
    ASSERT_TRUE(qv::MST.file.get(qv::MST.IDSTRINGKEY));
    EXPECT_EQ(qv::MST.MSGNUMBER, 505u);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(ImportOne, AForumMessageImportedAgainKeepsItsNumberAndItsHoldStatus) {
    open(1);
    qv::ImportedIds ids;
    stage(100, 0, "Old subject", "Old text");
    ASSERT_EQ(importStaged(ids), qv::kMsgImported);
    EXPECT_TRUE(ids.isNew);
    // The user marks it to be kept.
    qv::MSG.file.clear();
    qv::MSG.MSGNUMBER = 100;
    ASSERT_TRUE(qv::MsgNmbr.get(qv::MSG.IdKey));
    qv::MSG.DUMMY = 1;
    ASSERT_TRUE(qv::MsgNmbr.put());

    run->AllowReimp = true;
    stage(100, 0, "Old subject", "New text");
    // A different date, so that the check below can tell a rewritten header from one left alone.
    qv::NHR.DATE = qv::makeDate(2, 2, 1999);
    ASSERT_EQ(importStaged(ids), qv::kMsgImported);
    EXPECT_FALSE(ids.isNew);
    EXPECT_EQ(qv::MsgNmbr.records(), 1);
    qv::MSG.file.clear();
    qv::MSG.MSGNUMBER = 100;
    ASSERT_TRUE(qv::MsgNmbr.get(qv::MSG.IdKey));
    EXPECT_EQ(qv::MSG.DATE, qv::makeDate(2, 2, 1999));
    // The header is rewritten with the new date, but the user's mark has to be carried over from
    // the old record.
    EXPECT_EQ(qv::MSG.DUMMY, 1);
    qv::TXT.file.clear();
    qv::TXT.MSGNUMBER = 100;
    ASSERT_TRUE(qv::MsgText.get(qv::TXT.IdKey));
    EXPECT_EQ(qv::TXT.MsgText, "New text");
    // One save-file entry, whichever way it was imported.
    EXPECT_EQ(qv::IMP.file.records(), 1);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(ImportOne, AForumMessageImportedAgainGetsTheBodyItHadLost) {
    open(1);
    qv::ImportedIds ids;
    stage(100, 0, "Subject", "First text");
    ASSERT_EQ(importStaged(ids), qv::kMsgImported);
    qv::TXT.file.clear();
    qv::TXT.MSGNUMBER = 100;
    ASSERT_TRUE(qv::MsgText.get(qv::TXT.IdKey));
    // Removes the body just read and leaves the header, so the second import finds a message
    // without text and must add a body instead of changing one.
    ASSERT_TRUE(qv::MsgText.remove());

    run->AllowReimp = true;
    stage(100, 0, "Subject", "The text again");
    ASSERT_EQ(importStaged(ids), qv::kMsgImported);
    qv::TXT.file.clear();
    qv::TXT.MSGNUMBER = 100;
    ASSERT_TRUE(qv::MsgText.get(qv::TXT.IdKey));
    EXPECT_EQ(qv::TXT.MsgText, "The text again");
    // The new body is stamped with the date and time of the import run, not with the date of the
    // message.
    EXPECT_EQ(qv::TXT.DATE, kImportDate);
    EXPECT_EQ(qv::TXT.TIME, kImportTime);
}

TEST_F(ImportOne, AForumMessageJoinsTheThreadOfTheMessageItAnswers) {
    open(1);
    qv::ImportedIds first, reply, self, orphan;
    stage(100, 0, "Start", "1");
    ASSERT_EQ(importStaged(first), qv::kMsgImported);
    // The subject differs on purpose: only the reference to message 100 can bring this reply into
    // the first thread.
    stage(101, 100, "Re: something else", "2");
    ASSERT_EQ(importStaged(reply), qv::kMsgImported);
    EXPECT_EQ(reply.threadId, first.threadId);
    // Its own number as the answered one: it answers none, and goes by its subject.
    stage(102, 102, "Start", "3");
    ASSERT_EQ(importStaged(self), qv::kMsgImported);
    EXPECT_EQ(self.threadId, first.threadId);
    qv::MSG.file.clear();
    qv::MSG.MSGNUMBER = 102;
    ASSERT_TRUE(qv::MsgNmbr.get(qv::MSG.IdKey));
    EXPECT_EQ(qv::MSG.REFNUMBER, 0u);
    // An answered message that is not there: a thread by the subject, here a new one.
    stage(103, 99, "Lost", "4");
    ASSERT_EQ(importStaged(orphan), qv::kMsgImported);
    EXPECT_NE(orphan.threadId, first.threadId);
    // One thread for "Start" and one for "Lost". The reply's own subject made none.
    EXPECT_EQ(qv::Threads.records(), 2);
    EXPECT_EQ(first.senderId, orphan.senderId);
    EXPECT_NE(first.senderId, first.receiverId);
    // Four messages, but the same two sides each time, so the persons are found again after the
    // first import.
    EXPECT_EQ(qv::Person.records(), 2);
}

TEST_F(ImportOne, ANewsgroupMessageWhoseIdCannotBeEnteredStopsTheRun) {
    open(3);
    stageId(250001, "<one@x>");
    stageId(250002, "<two@x>");
    // One transaction covers both imports below, as one run would, so a failure in the second
    // undoes the first as well.
    ASSERT_TRUE(qv::logout(5, {&qv::MsgNmbr, &qv::MsgText, &qv::Person, &qv::PLINK, &qv::Sections,
                               &qv::Threads, &qv::Control, &qv::MST.file}));
    qv::ImportedIds ids;
    stage(250001, 0, "First", "1");
    ASSERT_EQ(importStaged(ids, 1), qv::kMsgImported);
    // Set only after the first message went in, so that there is something to roll back.
    qv::setWriteFault([](const qv::DataFile& f) {
        return &f == &qv::MST.file ? qv::makeError(qv::err::kAccessDenied) : qv::Error{};
    });
    stage(250002, 0, "Second", "2");
    // The failed write rolled the transaction back: the message may not count as passed over.
    EXPECT_EQ(importStaged(ids, 1), qv::kMsgFailed);
    EXPECT_FALSE(qv::inTransaction());
    // Zero, not one: the first message, though reported as imported, went with the transaction.
    EXPECT_EQ(qv::MsgNmbr.records(), 0);
    EXPECT_EQ(qv::MST.file.records(), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text,
              "Record add error!\r\nRecord not available!\r\nThe last transaction is rolled back.");
}

TEST_F(ImportOne, AMailOfTheSameSubjectMinuteSidesAndTextIsPassedOver) {
    const std::uint32_t box = inst.addMailBox("Jane Doe", "jane@home.example", {}, 1);
    run = qv::ImportRun::claim(qv::RunKind::Import);
    std::string unused;
    // The two strings are not looked at afterwards; the call is made for the run and its mailbox.
    qv::OwnAddress(*run, 2, box, unused, unused);
    run->MailTopic = 77;
    type_ = 2;
    ImportInstallation::useDirectory(1);
    qv::OP_CLOSE(qv::kOpen, 13, 4, 5, 17, 23, 9, 8);
    // The rows build on one another, since each is compared with the mails imported before it;
    // changing their order changes the results. Row 500 is at 8:15:42, so 8:15:01 and 8:15:59 fall
    // in the same minute and 8:16:00 does not. The empty text of 507 is no copy of "Numbers", but
    // 508 then repeats 507.
    struct Case {
        std::uint32_t id;
        std::string subject;
        // Times count hundredths of a second from midnight, plus one: 8:15:42 is 29742 seconds,
        // hence 2974201. Dates count days, so day + 1 is the next day.
        std::int32_t date, time;
        std::string sender, text;
        std::uint8_t result;
    };
    const std::int32_t day = qv::makeDate(1, 5, 1998);
    const Case cases[] = {
        {500, "Budget", day, 2974201, "alice@x.example", "Numbers", qv::kMsgImported},
        {501, "BUDGET", day, qv::makeTime(8, 15, 1), "alice@x.example", "Numbers", qv::kMsgSkipped},
        {502, "Budget", day, qv::makeTime(8, 15, 59), "alice@x.example", "Numbers\r\n",
         qv::kMsgSkipped},
        {503, "Budget", day, qv::makeTime(8, 16, 0), "alice@x.example", "Numbers",
         qv::kMsgImported},
        {504, "Budget", day + 1, 2974201, "alice@x.example", "Numbers", qv::kMsgImported},
        {505, "Budget", day, 2974201, "bob@x.example", "Numbers", qv::kMsgImported},
        {506, "Budget", day, 2974201, "alice@x.example", "Other numbers", qv::kMsgImported},
        {507, "Budget", day, 2974201, "alice@x.example", "", qv::kMsgImported},
        {508, "Budget", day, 2974201, "alice@x.example", "", qv::kMsgSkipped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        qv::NHR.file.clear();
        qv::NHR.MSGNUMBER = qv::NHR.REFNUMBER = c.id;
        qv::NHR.HEADING = c.subject;
        qv::NHR.S_CISADRESS = c.sender;
        qv::NHR.S_NAME = "Some Sender";
        qv::NHR.R_CISADRESS = "jane@home.example";
        qv::NHR.R_NAME = "Jane Doe";
        qv::NHR.MAILTYPE = 1;
        qv::NHR.RECIPTYPE = "TO";
        qv::NHR.DATE = c.date;
        qv::NHR.TIME = c.time;
        qv::NHR.MSGTEXT = c.text;
        qv::ImportedIds ids;
        EXPECT_EQ(importStaged(ids, 0), c.result);
        qv::MAI.file.clear();
        qv::MAI.MAILID = c.id;
        // A mail passed over must leave neither a mail record nor an entry in the index.
        EXPECT_EQ(qv::Mail.get(qv::MAI.IdKey), c.result == qv::kMsgImported);
        qv::SIN.file.clear();
        // The topic set as MailTopic above; the index entry is found by topic and mail number
        // together.
        qv::SIN.ID = 77;
        qv::SIN.MSGNUMBER = c.id;
        EXPECT_EQ(qv::SIndex.get(qv::SIN.IdKey), c.result == qv::kMsgImported);
    }
    // 8:15:42 is kept as 8:15:00.
    qv::MAI.file.clear();
    qv::MAI.MAILID = 500;
    ASSERT_TRUE(qv::Mail.get(qv::MAI.IdKey));
    // 8:15:00 is 29700 seconds, hence 2970001. Dropping the seconds is what lets mails of the same
    // minute meet.
    EXPECT_EQ(qv::MAI.TIME, 2970001);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

}  // namespace
