// Shared utility services: stopwatch, progress scaling, locator, pictures, names, contexts,
// persons, the description record and the removal of a database.
#include "core/utility.h"

#include <chrono>
#include <thread>

#include "core/databases.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "installation.h"
#include "runtime/datetime.h"
#include "runtime/keycodes.h"
#include "support/recorder.h"

using qvtest::Installation;
using qvtest::Recorder;

namespace {

// Each day boundary between the two dates adds 86400 seconds, and the difference of the two times
// is added to that, negative or not.
TEST(Utility, StopwatchCountsTheDaysBetween) {
    const std::int32_t day = qv::makeDate(5, 1, 2024);
    // The times alone differ by minus 86398 seconds; two days add 172800, which gives 86402.
    EXPECT_EQ(qv::ElapsedSeconds(day, qv::makeTime(23, 59, 59), day + 2, qv::makeTime(0, 0, 1)),
              86402);
    // The span is 90.99 seconds. Hundredths are dropped, not rounded, so the answer is 90.
    EXPECT_EQ(qv::ElapsedSeconds(day, qv::makeTime(10, 0, 0), day, qv::makeTime(10, 1, 30, 99)),
              90);
    EXPECT_EQ(qv::ElapsedSeconds(day, qv::makeTime(23, 0, 0), day + 1, qv::makeTime(1, 0, 0)),
              7200);
    EXPECT_EQ(qv::StartStop(0), 0);
    // Action 1 starts the slot given as second argument, and action 2 on the same slot returns the
    // seconds since. The check accepts 1 as well as 0 because a second may turn between the two
    // calls.
    EXPECT_EQ(qv::StartStop(1, 3), 0);
    const std::int32_t s = qv::StartStop(2, 3);
    EXPECT_GE(s, 0);
    EXPECT_LE(s, 1);
    EXPECT_EQ(qv::StartStop(1, 21), 0);  // no such slot
}

// The quotient has to fit a signed 16-bit number, so the expected divisor is the smallest whole
// one that brings the count to 32767 or less. For 100000, dividing by 3 still leaves 33333, so 4
// is used; for 65535, half is 32767.5, which is just too much, so 3 is used. A count of 0 still
// gets divisor 1, so callers can divide by it.
TEST(Utility, CalcMaxFitsAShortRange) {
    struct Case {
        double count;
        std::int32_t divisor;
        std::int16_t quotient;
    } cases[] = {
        {100000, 4, 25000}, {32767, 1, 32767}, {32768, 2, 16384}, {0, 1, 0}, {65535, 3, 21845}};
    for (const Case& c : cases) {
        std::int32_t d = 0;
        std::int16_t q = 0;
        qv::CalcMax(d, q, c.count);
        EXPECT_EQ(d, c.divisor) << c.count;
        EXPECT_EQ(q, c.quotient) << c.count;
    }
}

// The last word is the last name, and a closing numeral draws the word before it in as well. "Pope
// John V" therefore splits before "John", and "Kings lll", written with small letters L, leaves no
// first name. "XIV" is not taken as such a suffix and stands as the last name alone. Trailing
// blanks are ignored, while a leading blank stays with the name.
TEST(Utility, ParseNameKeepsNumeralSuffixesWithTheLastName) {
    struct Case {
        const char* full;
        const char* last;
        const char* first;
    } cases[] = {
        {"John Smith III", "Smith III", "John"},
        {"John Smith", "Smith", "John"},
        {"Cher", "Cher", ""},
        {"Mary Ann Jones", "Jones", "Mary Ann"},
        {"Louis XIV", "XIV", "Louis"},
        {"Henry Ford II  ", "Ford II", "Henry"},
        {"Kings lll", "Kings lll", ""},
        {"Pope John V", "John V", "Pope"},
        {" Smith", " Smith", ""},
        {"Ivan Ivanov", "Ivanov", "Ivan"},
    };
    for (const Case& c : cases) {
        // The outputs start filled so that a first name left untouched shows up: "Cher" must set
        // it to empty, not leave "y" behind.
        std::string last = "x", first = "y";
        qv::ParseName(last, first, c.full);
        EXPECT_EQ(last, c.last) << c.full;
        EXPECT_EQ(first, c.first) << c.full;
    }
}

TEST(Utility, ContextStoresKeepTheirSizes) {
    std::string mail(100, 'm'), shortOne = "abc", out;
    // Action 2 stores the text and action 3 hands it back, so the store has to outlive the call.
    // This one keeps 74 characters, and the 100 put in come back cut.
    qv::MailContext(2, mail);
    qv::MailContext(3, out);
    EXPECT_EQ(out, std::string(74, 'm'));
    qv::Context(2, shortOne);
    qv::Context(3, out);
    // Here a short text comes back at the full width of 63, so callers can't take the size for the
    // length of what was stored.
    EXPECT_EQ(out.size(), 63u);
    EXPECT_EQ(out.substr(0, 3), "abc");
    qv::Context(9, mail);  // other actions do nothing
    EXPECT_EQ(mail, std::string(100, 'm'));
}

// Loads the settings before each test, because the code under test reads its delay and formats
// from them. The recorder and the installation are members and thus exist before SetUp runs. If
// loading fails, the assertion keeps the test body from running.
class WithSettings : public ::testing::Test {
protected:
    void SetUp() override {
        std::int32_t v = 0;
        std::string t;
        ASSERT_EQ(qv::Konfig(1, 0, v, t), 1);
    }
    Recorder rec;
    Installation inst;
};

TEST_F(WithSettings, LocatorJoinsQuickKeysAndStartsAfreshAfterAPause) {
    std::int32_t v = 1;  // a delay of a tenth of a second
    std::string t, loc;
    // Action 2 writes the setting, here item 3, the locator's delay in tenths of a second.
    qv::Konfig(2, 3, v, t);
    EXPECT_EQ(qv::IncrementStep(loc, 'A'), 1);
    // The shift flag is taken off the key code, so this adds a plain B; on the next line a keypad
    // code becomes its digit.
    EXPECT_EQ(qv::IncrementStep(loc, 'B' + qv::kShiftKey), 1);
    EXPECT_EQ(qv::IncrementStep(loc, qv::kKeypad0 + 7), 1);
    EXPECT_EQ(loc, "AB7");
    EXPECT_EQ(qv::IncrementStep(loc, 13), 0);  // Enter is no locator key
    EXPECT_EQ(qv::IncrementStep(loc, 'X' + qv::kCtrlKey), 0);
    EXPECT_EQ(loc, "AB7");
    // 250 ms is well beyond the delay of 100 ms, so the next key replaces "AB7" instead of
    // extending it.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(qv::IncrementStep(loc, qv::kSpaceKey), 1);
    EXPECT_EQ(loc, " ");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // Called without a key, IncrementStep takes the last key code, which therefore has to be set
    // first.
    qv::setLastKeyCode(qv::kKeypadMultiply + qv::kShiftKey);
    EXPECT_EQ(qv::IncrementStep(loc), 1);
    EXPECT_EQ(loc, "*");  // the keypad's sign, not the letter of its low byte
    // Three seconds keep the thirteen keys below in one run, so nothing but the length limit can
    // cut the text: C and nine Ds stay, the last three Ds are dropped.
    v = 30;
    qv::Konfig(2, 3, v, t);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    qv::IncrementStep(loc, 'C');
    for (int i = 0; i < 12; ++i) qv::IncrementStep(loc, 'D');
    EXPECT_EQ(loc, "CDDDDDDDDD");  // ten characters at most
}

TEST_F(WithSettings, DateAndTimePicturesFollowTheChosenFormats) {
    struct Case {
        int item;
        std::int32_t value;
        const char* name;
        const char* picture;
    } cases[] = {{10, 2, "mm-dd-yyyy", "@D2-"},
                 {10, 6, "dd-mm-yyyy", "@D6-"},
                 {10, 10, "yyyy-mm-dd", "@D10-"},
                 {10, 17, "Windows setting", "@D17"},
                 {10, 5, "", ""},
                 {13, 1, "hh:mm", "@T1"},
                 {13, 3, "hh:mmXM", "@T3"},
                 {13, 7, "Windows setting", "@T7"},
                 {13, 2, "", ""}};
    for (const Case& c : cases) {
        std::int32_t v = c.value;
        std::string t, name = "x", picture = "y";
        qv::Konfig(2, c.item, v, t);
        // The stored number is returned even when it names no known format, as with 5 for dates
        // and 2 for times; name and picture are then emptied, which the "x" and "y" put in
        // beforehand make visible.
        EXPECT_EQ(c.item == 10 ? qv::SetDate(name, picture) : qv::SetTime(name, picture), c.value);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(picture, c.picture);
    }
}

TEST_F(WithSettings, AddPersFindsPeopleDirectlyOrThroughTheirAlias) {
    // AddPers works on files the caller has opened: persons, their aliases, and the control file
    // with the counter for new IDs.
    qv::OP_CLOSE(qv::kOpen, 5, 23, 8);
    ASSERT_EQ(qv::AddPers("70000,123", "John Smith"), 0);
    const std::uint32_t john = qv::PER.PERSONID;
    EXPECT_EQ(john, 250000u);
    // The search string is the name and the address in capitals with a blank between, which is why
    // the second call in small letters finds the same person.
    EXPECT_EQ(qv::PER.PERSONSTRING.str(), "JOHN SMITH 70000,123");
    EXPECT_EQ(qv::PER.LASTNAME.str(), "Smith");
    EXPECT_EQ(qv::PER.FIRSTNAME.str(), "John");
    EXPECT_EQ(qv::AddPers("70000,123", "john smith"), 0);  // the same, whatever the case
    EXPECT_EQ(qv::PER.PERSONID, john);
    // An alias string leads to the person it stands for.
    qv::PLI.file.clear();
    qv::PLI.PERSONSTRING = "J. SMITH JS@EXAMPLE.COM";
    qv::PLI.PERSONID = john;
    ASSERT_TRUE(qv::PLINK.add());
    EXPECT_EQ(qv::AddPers("js@example.com", "J. Smith"), 0);
    EXPECT_EQ(qv::PER.PERSONID, john);
    EXPECT_EQ(qv::Person.records(), 1);
    // An alias of a person that is gone gives way to a new person.
    qv::PLI.file.clear();
    qv::PLI.PERSONSTRING = "GHOST NOBODY@EXAMPLE.COM";
    // No person has this ID, so the alias leads nowhere.
    qv::PLI.PERSONID = 777;
    ASSERT_TRUE(qv::PLINK.add());
    // The dead alias is removed and a person is added, two changes that belong in one transaction.
    // AddPers leaves the commit to its caller.
    ASSERT_TRUE(qv::logout(5, {&qv::Person, &qv::PLINK}));
    EXPECT_EQ(qv::AddPers("nobody@example.com", "Ghost"), 0);
    ASSERT_TRUE(qv::commit());
    EXPECT_EQ(qv::PER.PERSONID, 250001u);
    EXPECT_EQ(qv::PLINK.records(), 1);
    EXPECT_TRUE(rec.boxes.empty());
    qv::OP_CLOSE(qv::kClose, 5, 23, 8);
}

TEST_F(WithSettings, AddPersWithoutAnIdRollsBackAndSaysSo) {
    qv::OP_CLOSE(qv::kOpen, 5, 23, 8);
    // Another instance holds the counter's record longer than NextNr waits.
    qv::DataFile other(qv::Control.decl());
    other.setName(inst.path("CFG/IDX008.TPS"));
    other.setOwner("Long-Owner-2");
    ASSERT_TRUE(other.open());
    other.field("ID") = 1;
    // The hold applies to the next read, so it must come before get.
    other.hold(0);
    ASSERT_TRUE(other.get(qv::CTL.IdKey));
    // Gives AddPers a transaction to roll back; afterwards inTransaction must be false, so the
    // caller has nothing left to commit.
    ASSERT_TRUE(qv::logout(5, {&qv::Person}));
    EXPECT_EQ(qv::AddPers("a@b.c", "New Person"), 1);
    EXPECT_FALSE(qv::inTransaction());
    ASSERT_FALSE(rec.boxes.empty());
    EXPECT_EQ(rec.lastText(),
              "A new person ID could not be generated \r\nThe last transaction is rolled back.");
    EXPECT_EQ(rec.lastCaption(), qv::Person.name());
    qv::OP_CLOSE(qv::kClose, 5, 23, 8);
}

TEST_F(WithSettings, UpdREFWritesOnlyWhatChanged) {
    qv::FOR.file.clear();
    qv::FOR.TYPE = 2;
    qv::FOR.DESCRIPTION = "Jane Doe";
    qv::FOR.PERSONID = 42;
    qv::FOR.MAILADDRESS = "jane@example.com";
    qv::FOR.ALTADDRESS[1] = "jd@example.org";
    // Element 2 is blank after the clear, and copying stops at the first blank address, so this
    // one must not arrive.
    qv::FOR.ALTADDRESS[3] = "after a blank one: not copied";
    EXPECT_EQ(qv::UpdREF(qv::kReport), 1);
    qv::OP_CLOSE(qv::kOpen, 22);
    ASSERT_EQ(qv::REF.file.records(), 1);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::REF.DESCRIPTION.str(), "Jane Doe");
    EXPECT_EQ(qv::REF.PERSONID, 42);
    EXPECT_EQ(qv::REF.ALTADDRESS[1].str(), "jd@example.org");
    EXPECT_EQ(qv::REF.ALTADDRESS[3].str(), "");
    qv::OP_CLOSE(qv::kClose, 22);
    const auto stamp = std::filesystem::last_write_time(inst.path("DATA/F1/IDX022.DAT"));
    // Lets the clock move on, so that a rewrite would leave a different time stamp on the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(qv::UpdREF(qv::kReport), 1);  // the same again: nothing written
    EXPECT_EQ(std::filesystem::last_write_time(inst.path("DATA/F1/IDX022.DAT")), stamp);
    qv::FOR.DESCRIPTION = "Jane Roe";
    EXPECT_EQ(qv::UpdREF(qv::kReport), 1);
    qv::OP_CLOSE(qv::kOpen, 22);
    // The change goes into the existing record; a second one must not appear.
    EXPECT_EQ(qv::REF.file.records(), 1);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::REF.DESCRIPTION.str(), "Jane Roe");
    qv::OP_CLOSE(qv::kClose, 22);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(WithSettings, RemoveDatabaseCleansTheImportDefinitions) {
    qv::OP_CLOSE(qv::kOpen, 2, 34, 35);
    // A failed assertion leaves only this lambda, not the test around it.
    auto forum = [](std::uint32_t id) {
        qv::FOR.file.clear();
        qv::FOR.ID = id;
        qv::FOR.DESCRIPTION = "db " + std::to_string(id);
        qv::FOR.DIRNUMBER = id;
        ASSERT_TRUE(qv::Forums.add());
    };
    forum(7);
    forum(8);
    struct Def {
        std::uint32_t id, database, mailbox;
        std::uint8_t mail, forumMsg, news;
    } defs[] = {
        {1, 7, 0, 0, 1, 0},  // only forum messages into the removed one: goes
        {2, 7, 8, 1, 1, 0},  // mail into another mailbox stays
        {3, 8, 7, 1, 0, 1},  // newsgroup messages stay
        {4, 8, 8, 1, 1, 1},  // untouched
    };
    for (const Def& d : defs) {
        qv::BAT.file.clear();
        qv::BAT.ID = d.id;
        qv::BAT.DATABASE = d.database;
        qv::BAT.MAILBOX = d.mailbox;
        qv::BAT.MAILMSG = d.mail;
        qv::BAT.FORUMMSG = d.forumMsg;
        qv::BAT.NEWSGROUPMSG = d.news;
        ASSERT_TRUE(qv::BAT.file.add());
        // Two schedule entries for each of the four definitions make eight; the removal of
        // definition 1 must take its two along, leaving six.
        for (std::uint32_t task : {100u, 101u}) {
            qv::TIM.file.clear();
            qv::TIM.TASKID = task;
            qv::TIM.BATCHID = d.id;
            ASSERT_TRUE(qv::TIM.file.add());
        }
    }
    qv::OP_CLOSE(qv::kClose, 2, 34, 35);
    // RemoveDatabase takes no argument and removes the database whose number stands here. Mem
    // outlives the test, so the number is set back to 0 at the end.
    qv::Mem.ForumNumber = 7;
    EXPECT_EQ(qv::RemoveDatabase(), 1);
    qv::OP_CLOSE(qv::kOpen, 2, 34, 35);
    EXPECT_EQ(qv::Forums.records(), 1);
    EXPECT_EQ(qv::BAT.file.records(), 3);
    EXPECT_EQ(qv::TIM.file.records(), 6);
    qv::BAT.file.clear();
    qv::BAT.ID = 2;
    ASSERT_TRUE(qv::BAT.file.get(qv::BAT.IDKEY));
    // Definition 2 loses its target and its forum flag, but its mailbox 8 is another database and
    // stays.
    EXPECT_EQ(qv::BAT.DATABASE, 0u);
    EXPECT_EQ(qv::BAT.FORUMMSG, 0);
    EXPECT_EQ(qv::BAT.MAILBOX, 8u);
    qv::BAT.ID = 3;
    ASSERT_TRUE(qv::BAT.file.get(qv::BAT.IDKEY));
    // Definition 3 pointed at the removed database only as mailbox, so that and the mail flag go
    // while newsgroups stay on.
    EXPECT_EQ(qv::BAT.MAILBOX, 0u);
    EXPECT_EQ(qv::BAT.MAILMSG, 0);
    EXPECT_EQ(qv::BAT.NEWSGROUPMSG, 1);
    qv::TIM.file.clear();
    qv::TIM.BATCHID = 1;
    // Positions at the first entry with batch 1 or higher; finding another number there proves
    // that none of batch 1 is left.
    qv::TIM.file.setFrom(qv::TIM.BATCHKEY);
    ASSERT_TRUE(qv::TIM.file.next());
    EXPECT_NE(qv::TIM.BATCHID, 1u);
    qv::OP_CLOSE(qv::kClose, 2, 34, 35);
    qv::Mem.ForumNumber = 0;
    EXPECT_TRUE(rec.boxes.empty());
}

}  // namespace
