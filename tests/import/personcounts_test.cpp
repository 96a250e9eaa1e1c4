// CFromToMail and CFromToMsg on small Mail and MsgNmbr files made by the tests.
#include "import/personcounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "runtime/testutil.h"

namespace {

// Checks the counting of a person's sent and received items on Mail and MsgNmbr files created anew
// for each test in a temporary directory. One Item list can fill either file, so both counters can
// be held to the same expectations. A test adds its items, puts a person into the shared PER
// record with setPerson() and calls CFromToMail() or CFromToMsg(). The call compares its count
// with the counters in PER, updates them there if they differ, and reports which case it met
// through its return code.
struct Item {
    std::uint32_t id;
    const char* fromAlpha;
    std::uint32_t fromId;
    const char* toAlpha;
    std::uint32_t toId;
    std::int32_t date;
};

// Only the record buffer is filled, and no person file is opened. The clear comes first, since it
// would wipe fields set before it.
void setPerson(std::uint32_t id, const char* lastName, std::uint32_t fromCount,
               std::uint32_t toCount) {
    qv::PER.file.clear();
    qv::PER.PERSONID = id;
    qv::PER.LASTNAME = lastName;
    qv::PER.FROMCOUNT = fromCount;
    qv::PER.TOCOUNT = toCount;
}

class PersonCounts : public ::testing::Test {
protected:
    void SetUp() override {
        // Name and owner are set before create(), which makes the file from them.
        qv::MAI.file.setName(dir.file("IDX013.TPS"));
        qv::MAI.file.setOwner("test-owner");
        ASSERT_TRUE(qv::MAI.file.create()) << qv::MAI.file.errorText();
        ASSERT_TRUE(qv::MAI.file.open()) << qv::MAI.file.errorText();
        qv::MSG.file.setName(dir.file("IDX003.TPS"));
        ASSERT_TRUE(qv::MSG.file.create()) << qv::MSG.file.errorText();
        ASSERT_TRUE(qv::MSG.file.open()) << qv::MSG.file.errorText();
    }
    void TearDown() override {
        // One test closes both files itself, so only a file still open is closed here.
        if (qv::MAI.file.isOpen()) qv::MAI.file.close();
        if (qv::MSG.file.isOpen()) qv::MSG.file.close();
    }

    void addMail(const std::vector<Item>& items) {
        for (const Item& m : items) {
            qv::MAI.file.clear();
            qv::MAI.MAILID = m.id;
            qv::MAI.FROMALPHA = m.fromAlpha;
            qv::MAI.FROMID = m.fromId;
            qv::MAI.TOALPHA = m.toAlpha;
            qv::MAI.TOID = m.toId;
            qv::MAI.DATE = m.date;
            // The time follows from the id, so 3 gives 300. The product is unsigned and wraps:
            // 0xFFFFFFFF gives -100 after the cast.
            qv::MAI.TIME = static_cast<std::int32_t>(m.id * 100);
            ASSERT_TRUE(qv::MAI.file.add()) << qv::MAI.file.errorText();
        }
    }
    // The id becomes the message number here. TIME is not set and stays as clear() leaves it.
    void addMessages(const std::vector<Item>& items) {
        for (const Item& m : items) {
            qv::MSG.file.clear();
            qv::MSG.MSGNUMBER = m.id;
            qv::MSG.FROMALPHA = m.fromAlpha;
            qv::MSG.FROMID = m.fromId;
            qv::MSG.TOALPHA = m.toAlpha;
            qv::MSG.TOID = m.toId;
            qv::MSG.DATE = m.date;
            ASSERT_TRUE(qv::MSG.file.add()) << qv::MSG.file.errorText();
        }
    }

    qvtest::TempDir dir;
};

// Smith (5) and his neighbours in the key order: another Smith (4, 6), Smitha, Smit.
const std::vector<Item> kMailbox = {
    {1, "Smith", 5, "Jones", 9, 1000}, {2, "Smith", 5, "Jones", 9, 1001},
    {3, "Smith", 5, "Adams", 8, 999},  {4, "Jones", 9, "Smith", 5, 1002},
    {5, "Smith", 4, "Smith", 6, 1003}, {6, "Smith", 6, "Smith", 4, 1004},
    {7, "Smitha", 5, "Smit", 5, 1005}, {8, "Smit", 5, "Smitha", 5, 1006},
    {9, "Adams", 8, "Smith", 5, 1007},
};

// For Smith 5, records 1, 2 and 3 are sent and records 4 and 9 received. Records 5 and 6 have his
// name with other ids, 7 and 8 his id with other names; none of them may count.
TEST_F(PersonCounts, MailCountsSentAndReceivedOfThePersonOnly) {
    addMail(kMailbox);
    setPerson(5, "Smith", 0, 0);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 3u);
    EXPECT_EQ(qv::PER.TOCOUNT, 2u);
    // Counted again with the counters up to date: nothing to write.
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsUnchanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 3u);
    EXPECT_EQ(qv::PER.TOCOUNT, 2u);
}

TEST_F(PersonCounts, MailAllSentToOthersGivesNoReceived) {
    addMail(kMailbox);
    // The counters start at 7, a wrong value, so a count that was added instead of replaced would
    // show: Adams 8 sent only record 9 and received only record 3.
    setPerson(8, "Adams", 7, 7);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 1u);
    EXPECT_EQ(qv::PER.TOCOUNT, 1u);
    setPerson(9, "Jones", 7, 7);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 1u);
    EXPECT_EQ(qv::PER.TOCOUNT, 2u);
    // Smith 4 sent record 5 to Smith 6 and got record 6 back, so name and id must match on the
    // same side of the record.
    setPerson(4, "Smith", 7, 7);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 1u);
    EXPECT_EQ(qv::PER.TOCOUNT, 1u);
}

// Both last names shorten to "Abercrombi", so only the id separates them: person 5 has records 1
// and 4, person 6 has records 2 and 3.
TEST_F(PersonCounts, MailKeysOnTheFirstTenLettersAndTheId) {
    // The header files hold the first 10 letters of the last name.
    addMail({{1, "Abercrombi", 5, "Jones", 9, 1000},
             {2, "Abercrombi", 6, "Jones", 9, 1001},
             {3, "Abercrombi", 6, "Jones", 9, 1002},
             {4, "Jones", 9, "Abercrombi", 5, 1003}});
    setPerson(5, "Abercrombie-Fitch", 0, 0);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 1u);
    EXPECT_EQ(qv::PER.TOCOUNT, 1u);
    setPerson(6, "Abercrombie-Smith", 0, 0);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 2u);
    EXPECT_EQ(qv::PER.TOCOUNT, 0u);
}

TEST_F(PersonCounts, MailNamesCompareAsTheKeyDoes) {
    // The key ignores case, so a name written in capitals lies between the others by date.
    addMail({{1, "Smith", 5, "Jones", 9, 1003},
             {2, "SMITH", 5, "Jones", 9, 1002},
             {3, "Smith", 5, "Jones", 9, 1001}});
    setPerson(5, "Smith", 0, 0);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    // By date the order is 3, 2, 1, with SMITH in the middle. A comparison that minds case would
    // lose that record or stop at it.
    EXPECT_EQ(qv::PER.FROMCOUNT, 3u);
}

// One record has the greatest signed 32-bit date and the greatest unsigned id, the other the date
// 0. Both ends of the range must be included.
TEST_F(PersonCounts, MailRecordsAtTheTopOfTheDateRangeAreCounted) {
    addMail({{0xFFFFFFFFu, "Smith", 5, "Jones", 9, 0x7FFFFFFF}, {1, "Smith", 5, "Jones", 9, 0}});
    setPerson(5, "Smith", 0, 0);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 2u);
}

// The outcome expected for a person without mail in one mode: the return code and the counters
// left in PER.
struct NoMailCase {
    std::uint8_t mode;
    std::uint8_t result;
    std::uint32_t fromCount, toCount;
};

// GoogleTest finds this overload by the argument's type and prints the mode instead of the
// struct's raw bytes.
void PrintTo(const NoMailCase& c, std::ostream* os) {
    *os << "mode " << int(c.mode);
}

class PersonWithoutMail : public PersonCounts, public ::testing::WithParamInterface<NoMailCase> {};

TEST_P(PersonWithoutMail, IsReportedAsTheModeSays) {
    addMail(kMailbox);
    setPerson(77, "Nobody", 4, 6);
    const NoMailCase& c = GetParam();
    EXPECT_EQ(qv::CFromToMail(c.mode), c.result);
    EXPECT_EQ(qv::PER.FROMCOUNT, c.fromCount);
    EXPECT_EQ(qv::PER.TOCOUNT, c.toCount);
}

// The person starts with 4 and 6. Mode 0 reports none and mode 2 unchanged, both keeping the
// counters, while mode 1 sets them to 0 and reports a change.
INSTANTIATE_TEST_SUITE_P(Modes, PersonWithoutMail,
                         ::testing::Values(NoMailCase{0, qv::kCountsNone, 4, 6},
                                           NoMailCase{1, qv::kCountsChanged, 0, 0},
                                           NoMailCase{2, qv::kCountsUnchanged, 4, 6}));

// An open file without records gives the same result as a person not found in a filled one.
TEST_F(PersonCounts, EmptyMailFileMeansNoMail) {
    setPerson(5, "Smith", 4, 6);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsNone);
}

// With the files closed the reads fail. Even mode 1, which sets the counters to 0 for a person
// without mail, must then keep 4 and 6, or a read error would wipe good counts.
TEST_F(PersonCounts, UnreadableFileIsNeverTakenForNoMail) {
    addMail(kMailbox);
    addMessages(kMailbox);
    ASSERT_TRUE(qv::MAI.file.close());
    ASSERT_TRUE(qv::MSG.file.close());
    setPerson(5, "Smith", 4, 6);
    EXPECT_EQ(qv::CFromToMail(0), qv::kCountsUnchanged);
    EXPECT_EQ(qv::CFromToMail(1), qv::kCountsUnchanged);
    EXPECT_EQ(qv::CFromToMsg(), qv::kCountsUnchanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 4u);
    EXPECT_EQ(qv::PER.TOCOUNT, 6u);
}

TEST_F(PersonCounts, MessagesCountedLikeMail) {
    addMessages(kMailbox);
    // The sent count is already right and only the received one differs; one difference is enough
    // for a change.
    setPerson(5, "Smith", 3, 0);
    EXPECT_EQ(qv::CFromToMsg(), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 3u);
    EXPECT_EQ(qv::PER.TOCOUNT, 2u);
    EXPECT_EQ(qv::CFromToMsg(), qv::kCountsUnchanged);
    setPerson(6, "Smith", 9, 9);
    EXPECT_EQ(qv::CFromToMsg(), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 1u);
    EXPECT_EQ(qv::PER.TOCOUNT, 1u);
}

// The greatest 32-bit message number must not fall outside the range searched. Both records share
// the date 1.
TEST_F(PersonCounts, MessagesNumberedAtTheTopAreCounted) {
    addMessages({{0xFFFFFFFFu, "Smith", 5, "Jones", 9, 1}, {2, "Smith", 5, "Jones", 9, 1}});
    setPerson(5, "Smith", 0, 0);
    EXPECT_EQ(qv::CFromToMsg(), qv::kCountsChanged);
    EXPECT_EQ(qv::PER.FROMCOUNT, 2u);
}

// CFromToMsg() takes no mode and behaves here as CFromToMail() does in mode 0.
TEST_F(PersonCounts, PersonWithoutMessagesKeepsTheCounters) {
    addMessages(kMailbox);
    setPerson(77, "Nobody", 4, 6);
    EXPECT_EQ(qv::CFromToMsg(), qv::kCountsNone);
    EXPECT_EQ(qv::PER.FROMCOUNT, 4u);
    EXPECT_EQ(qv::PER.TOCOUNT, 6u);
}

}  // namespace
