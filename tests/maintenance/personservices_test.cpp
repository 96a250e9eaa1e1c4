// The work behind the person windows: the names the lists show, the alias data and its swap,
// the name form's save with the rewriting of the name copies, and the merge of persons, each
// checked in the files.
#include "maintenance/personservices.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "core/filelayer.h"
#include "maintenance/personform.h"
#include "personfixture.h"
#include "runtime/errors.h"

namespace qvtest {
namespace {

// The two names treat a blank part differently. Without a last name the list shows nothing, while
// the merge name shows the first name; without a first name the list keeps its comma and the merge
// name drops it. The last case shows the cuts: 25 letters, the comma and 9 letters make 35
// characters for the list, and 25, 1 and 14 make 40 for the merge name.
TEST(PersonNames, ListAndMergeNamesFollowTheBlankParts) {
    struct Case {
        const char *last, *first, *list, *merge;
    } cases[] = {
        {"", "John", "", "John"},
        {"Smith   ", "", "Smith,", "Smith"},
        {"Smith", "John  ", "Smith,John", "Smith,John"},
        {"Abcdefghijklmnopqrstuvwxy", "Abcdefghijklmnopqrstuvwxy",
         "Abcdefghijklmnopqrstuvwxy,Abcdefghi", "Abcdefghijklmnopqrstuvwxy,Abcdefghijklmn"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::PersonListName(c.last, c.first), c.list) << c.last << "|" << c.first;
        EXPECT_EQ(qv::MergeListName(c.last, c.first), c.merge) << c.last << "|" << c.first;
    }
}

// Trailing blanks are dropped before the last word is taken. A string with no blank inside has no
// address at all, so BOBSMITH gives an empty result and not bobsmith.
TEST(PersonNames, AnAliasAddressIsTheLastWordInLowerCase) {
    EXPECT_EQ(qv::AliasAddressOf("Bob Smith BOB@Smith.EXAMPLE   "), "bob@smith.example");
    EXPECT_EQ(qv::AliasAddressOf("BOBSMITH"), "");
    EXPECT_EQ(qv::AliasAddressOf("   "), "");
}

// ---- Alias data ----

class AliasTest : public ::testing::Test {
protected:
    // The value 2 builds a mail database. The files are opened after build has filled them.
    AliasTest() : db(2) {
        db.build(kMailPersons, kMails);
        qv::OP_CLOSE(qv::kOpen, 5, 23);
    }
    // A destructor body runs before the members are destroyed, so the files are closed while db
    // still exists. The numbers must match those opened in the constructor.
    ~AliasTest() override { qv::OP_CLOSE(qv::kClose, 5, 23); }
    // Reads the person by id and builds the alias data from that record. A failed ASSERT leaves
    // this helper and not the test, which would then go on with an empty person and no rows.
    void load(std::uint32_t id) {
        qv::PER.PERSONID = id;
        ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
        qv::BuildAliasData(person, rows);
    }
    // Gives the rows as pairs in their own order, so that one comparison checks the texts, the
    // number of rows and the sorting.
    std::vector<std::pair<std::string, std::string>> shown() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const qv::AliasRow& r : rows) out.emplace_back(r.address, r.string);
        return out;
    }
    PersonDatabase db;
    qv::AliasPerson person;
    std::vector<qv::AliasRow> rows;
};

TEST_F(AliasTest, OneRowPerDistinctAddressOtherThanTheOwnTheLaterOfTwoStays) {
    db.addAlias("Bob B BOB@BAKER.EXAMPLE", 2);  // its own address
    db.addAlias("Bob b@old.example", 2);
    db.addAlias("Robert a@mid.example", 2);
    db.addAlias("R. Baker B@OLD.example", 2);
    db.addAlias("BAKERONLY", 2);
    db.addAlias("Bob elsewhere@x.example", 3);
    load(2);
    EXPECT_EQ(person.name, "Baker,Bob");
    EXPECT_EQ(person.address, "bob@baker.example");
    EXPECT_EQ(person.id, 2u);
    // Of rows without an address the one before the first address stays, as the walk leaves it.
    EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{
                           {"", "BAKERONLY"},
                           {"a@mid.example", "Robert a@mid.example"},
                           {"b@old.example", "R. Baker B@OLD.example"}}));
}

// Unlike BAKERONLY in the test above, these strings have no neighbour with an address, and then
// not even one row without an address is left.
TEST_F(AliasTest, StringsWithoutABlankGiveNoRows) {
    db.addAlias("CLARKONE", 3);
    db.addAlias("CLARKTWO", 3);
    load(3);
    EXPECT_TRUE(rows.empty());
}

TEST_F(AliasTest, SeveralHundredStringsReduceToTheirDistinctAddresses) {
    // The remainder by 7 spreads the 300 strings over the addresses a0 to a6, so that each address
    // comes up 42 or 43 times.
    for (int i = 0; i < 300; ++i)
        db.addAlias("Name" + std::to_string(i) + " a" + std::to_string(i % 7) + "@x.example", 3);
    load(3);
    // This has to stop the test, since the string numbers expected below hold only for the indexes
    // 0 to 6.
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].address, "a" + std::to_string(i) + "@x.example");
        // The last string of each address, in the order they were added (299 is the last).
        const std::size_t last = i <= 5 ? 294 + i : 293;
        // 299 leaves 5 when divided by 7, so a0 to a5 end with 294 to 299 and a6 with 293. An
        // order by text would fail here: for a5, Name96 sorts after Name299.
        EXPECT_EQ(rows[i].string, "Name" + std::to_string(last) + " " + rows[i].address);
    }
}

TEST_F(AliasTest, TwoSwapsThenOkTheSecondRowTakesTheMainString) {
    db.addAlias("Bob first@a.example", 2);
    db.addAlias("Bob second@b.example", 2);
    load(2);
    // Copied before the first swap, because SwapAlias replaces person.personString and the save
    // needs the string the data was opened with.
    const std::string opened = person.personString;
    ASSERT_EQ(rows.size(), 2u);
    qv::SwapAlias(person, rows, 0);
    qv::SwapAlias(person, rows, 1);
    EXPECT_EQ(qv::SaveAliasSwap(person, opened), qv::AliasSave::Saved);
    const auto stored = db.persons().at(2);
    EXPECT_EQ(stored.address, "second@b.example");
    EXPECT_EQ(stored.string, "Bob second@b.example");
    EXPECT_EQ(db.aliases(),
              (std::map<std::string, std::uint32_t>{{"Bob first@a.example", 2}, {opened, 2}}));
    EXPECT_TRUE(db.recorder.boxes.empty());
}

// Person 1 is the mailbox owner. Without a swap the save answers Unchanged and not Refused, so the
// refusal depends on a real change of the string. After it both the person and the alias are as
// they were.
TEST_F(AliasTest, NoSwapWritesNothingAndTheOwnerKeepsItsString) {
    db.addAlias("Olga olga@old.example", 1);
    load(1);
    const std::string opened = person.personString;
    EXPECT_EQ(qv::SaveAliasSwap(person, opened), qv::AliasSave::Unchanged);
    qv::SwapAlias(person, rows, 0);
    EXPECT_EQ(qv::SaveAliasSwap(person, opened), qv::AliasSave::Refused);
    EXPECT_EQ(db.recorder.lastText(),
              "You are not allowed to change the MailBox owner default address!");
    EXPECT_EQ(db.persons().at(1).string, opened);
    EXPECT_EQ(db.aliases().at("Olga olga@old.example"), 1u);
}

TEST_F(AliasTest, APersonGoneMeanwhileFailsTheSwap) {
    db.addAlias("Bob first@a.example", 2);
    load(2);
    const std::string opened = person.personString;
    qv::SwapAlias(person, rows, 0);
    // Deletes the record behind the alias data, which still holds the person in memory with the
    // swap already made.
    qv::PER.PERSONID = 2u;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    ASSERT_TRUE(qv::Person.remove());
    EXPECT_EQ(qv::SaveAliasSwap(person, opened), qv::AliasSave::Failed);
    EXPECT_EQ(db.recorder.lastText(), "Failed to swap address!");
    // The alias string must still be there: a save that cannot update the person may not use up
    // the alias row either.
    EXPECT_EQ(db.aliases().at("Bob first@a.example"), 2u);
}

// ---- The name form ----

class NameFormTest : public ::testing::TestWithParam<std::uint8_t> {
protected:
    // The parameter is the kind of database, 2 for mail and 1 for a forum, so each test of this
    // class runs on both.
    NameFormTest() : db(GetParam()) {
        db.build(kMailPersons, kMails);
        files(qv::kOpen);
    }
    ~NameFormTest() override { files(qv::kClose); }
    // Opening and closing share this one list, so the two cannot drift apart when a file is added.
    static void files(std::uint8_t action) { qv::OP_CLOSE(action, 5, 13, 3, 23, 22, 2); }
    // The form takes no argument and shows the person last read, so the record has to be read just
    // before the form is made. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    std::unique_ptr<qv::PersonForm> openForm(std::uint32_t id) {
        qv::Person.clear();
        qv::PER.PERSONID = id;
        EXPECT_TRUE(qv::Person.get(qv::PER.PersonKey));
        return std::make_unique<qv::PersonForm>();
    }
    PersonDatabase db;
};

// The new name has 18 characters. The sender and receiver copies hold its first 10, Bakersfiel,
// while the partner copy holds it whole.
TEST_P(NameFormTest, ALongerLastNameReachesEveryMessageOfThePerson) {
    const auto before = db.messages();
    auto form = openForm(2);
    form->lastName()->setText("Bakersfield-Smythe");
    ASSERT_TRUE(form->save());
    EXPECT_EQ(qv::GlobalResponse, 1);
    const auto after = db.messages();
    EXPECT_EQ(db.persons().at(2).last, "Bakersfield-Smythe");
    for (const auto& [id, n] : after) {
        const Named& b = before.at(id);
        // A side that does not name person 2 must keep its old copy, so the value from before the
        // save is expected there.
        EXPECT_EQ(n.fromAlpha, n.from == 2 ? "Bakersfiel" : b.fromAlpha) << id;
        EXPECT_EQ(n.toAlpha, n.to == 2 ? "Bakersfiel" : b.toAlpha) << id;
        if (db.mailbox()) {
            EXPECT_EQ(n.pairAlpha, n.pair == 2 ? "Bakersfield-Smythe" : b.pairAlpha) << id;
        }
    }
    // The mail from Baker to Clark keeps Clark as its partner.
    if (db.mailbox()) {
        EXPECT_EQ(after.at(107).pairAlpha, "Clark");
    }
    db.expectConsistent();
}

// The second rename keeps the first 10 characters, the sender and receiver copy: only the
// partner copy changes, each mail of the partner is written once, by the walk that finds it
// first, and no other message is written.
TEST_P(NameFormTest, ARenameThatKeepsTheShortNameWritesEachMessageOnce) {
    auto form = openForm(2);
    form->lastName()->setText("Bakersfield-Smythe");
    ASSERT_TRUE(form->save());
    // Opened again, so that the second rename starts from the stored Bakersfield-Smythe.
    form = openForm(2);
    form->lastName()->setText("Bakersfield-Jones");
    std::size_t partnered = 0;
    // A forum adds nothing here, so on a forum the second rename is expected to write no message
    // at all.
    for (const auto& [id, n] : db.messages()) partnered += db.mailbox() && n.pair == 2 ? 1 : 0;
    std::size_t writes = 0;
    // The hook is called for writes to the data files. It counts those to the two message files
    // and returns an empty error, which lets the write go on.
    qv::setWriteFault([&writes](const qv::DataFile& f) -> qv::Error {
        if (&f == &qv::Mail || &f == &qv::MsgNmbr) ++writes;
        return {};
    });
    ASSERT_TRUE(form->save());
    // The hook holds a reference to the local counter, so it is taken off as soon as the save is
    // done.
    qv::setWriteFault({});
    // A message that names the person only as sender or receiver keeps its copies as they are.
    EXPECT_EQ(writes, partnered);
    for (const auto& [id, n] : db.messages()) {
        if (n.from == 2) {
            EXPECT_EQ(n.fromAlpha, "Bakersfiel") << id;
        }
        if (n.to == 2) {
            EXPECT_EQ(n.toAlpha, "Bakersfiel") << id;
        }
        if (db.mailbox() && n.pair == 2) {
            EXPECT_EQ(n.pairAlpha, "Bakersfield-Jones") << id;
        }
    }
    db.expectConsistent();
}

// The copies in the messages are made from the last name alone, so a new first name has nothing to
// rewrite. Person 3 is not the owner either, so the stored forum name still equals the one in
// memory.
TEST_P(NameFormTest, OnlyTheFirstNameChangesNoMessage) {
    const auto before = db.messages();
    auto form = openForm(3);
    form->firstName()->setText("Charles");
    ASSERT_TRUE(form->save());
    EXPECT_EQ(db.persons().at(3).first, "Charles");
    EXPECT_EQ(db.messages(), before);
    EXPECT_EQ(db.forumName(), qv::Mem.Description.str());
}

TEST_P(NameFormTest, AChangeByAnotherUserIsShownAndTheSecondOkSaves) {
    auto form = openForm(2);
    form->lastName()->setText("Becker");
    // Changes the stored record while the form is open, so that the form's own copy is out of date
    // when it saves.
    db.setCounts(2, 40);
    EXPECT_FALSE(form->save());
    EXPECT_EQ(db.recorder.lastText(),
              "The record has just been changed by another user!\r\nTry again!");
    // The edit is dropped; the stored record is shown.
    EXPECT_EQ(form->lastName()->text().toStdString(), "Baker");
    EXPECT_EQ(form->sentCount()->text().toStdString(), "40");
    EXPECT_EQ(db.persons().at(2).last, "Baker");
    form->lastName()->setText("Becker");
    ASSERT_TRUE(form->save());
    EXPECT_EQ(db.persons().at(2).last, "Becker");
    // The count of 40 survives the second save, which shows that it builds on the record read
    // again and not on the one first opened.
    EXPECT_EQ(db.persons().at(2).sent, 40u);
}

TEST_P(NameFormTest, AFailedMessageWriteLeavesNothingOfTheSave) {
    const auto before = db.messages();
    auto form = openForm(2);
    form->lastName()->setText("Becker");
    int writes = 0;
    qv::setWriteFault([&writes](const qv::DataFile& f) -> qv::Error {
        // The counter moves for message files only, because the file test comes first in the
        // condition. The second message write fails, when one message has already been written and
        // has to be taken back.
        if ((&f == &qv::Mail || &f == &qv::MsgNmbr) && ++writes == 2) return {5, "Access denied"};
        return {};
    });
    EXPECT_FALSE(form->save());
    qv::setWriteFault({});
    EXPECT_EQ(db.persons().at(2).last, "Baker");
    EXPECT_EQ(db.messages(), before);
    // A failed save must also end its transaction, or later writes would still belong to it.
    EXPECT_FALSE(qv::inTransaction());
}

INSTANTIATE_TEST_SUITE_P(Kinds, NameFormTest, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Mail" : "Forum"; });

// A class of its own lets these tests run with the mail kind alone while they use the fixture of
// the name form.
class OwnerNameTest : public NameFormTest {};

TEST_P(OwnerNameTest, TheMailboxNameFollowsTheOwnersNameOnly) {
    // The user named the mailbox; saving the owner unchanged keeps that name.
    db.setForumName("Home Box");
    // The name is held in the file and in memory, and both are set alike so that the form starts
    // from a matching pair.
    qv::Mem.Description = "Home Box";
    auto form = openForm(1);
    ASSERT_TRUE(form->save());
    EXPECT_EQ(db.forumName(), "Home Box");
    // A new first name gives the mailbox the owner's name, in its own description file too.
    form = openForm(1);
    form->firstName()->setText("Olivia");
    ASSERT_TRUE(form->save());
    EXPECT_EQ(db.forumName(), "Olivia Owner");
    EXPECT_EQ(qv::Mem.Description.str(), "Olivia Owner");
    // Reads the first record of the description file, to check the name as stored there and not
    // just the one in memory.
    qv::REF.file.set();
    ASSERT_TRUE(qv::REF.file.next());
    EXPECT_EQ(qv::REF.DESCRIPTION.str(), "Olivia Owner");
}

INSTANTIATE_TEST_SUITE_P(Mail, OwnerNameTest, ::testing::Values(2));

// ---- Merge ----

class MergeTest : public ::testing::TestWithParam<std::uint8_t> {
protected:
    MergeTest() : db(GetParam()) {
        db.build(kMailPersons, kMails);
        qv::OP_CLOSE(qv::kOpen, 5, 23, 13, 3);
    }
    ~MergeTest() override { qv::OP_CLOSE(qv::kClose, 5, 23, 13, 3); }
    static qv::MergeCandidate candidate(std::uint32_t id) {
        const PersonDef& p = kMailPersons[id - 1];
        return {id, p.last, std::string(p.first) + " " + p.last + " " + p.address};
    }
    PersonDatabase db;
};

TEST_P(MergeTest, MessagesAliasesAndStringsMoveToTheKeptPerson) {
    db.addAlias("Carl old@clark.example", 4);
    db.addAlias("Bob bob@old.example", 2);
    // Baker's own string is already an alias row: no second one.
    db.addAlias(candidate(2).personString, 2);
    ASSERT_TRUE(qv::MergePersonInto(candidate(4), 3, "Clark"));
    ASSERT_TRUE(qv::MergePersonInto(candidate(2), 3, "Clark"));
    // The counts of the kept person are taken anew once, after both merges.
    ASSERT_TRUE(qv::RecountPerson(3));
    const auto persons = db.persons();
    EXPECT_EQ(persons.count(2), 0u);
    EXPECT_EQ(persons.count(4), 0u);
    for (const auto& [id, n] : db.messages()) {
        EXPECT_NE(n.from, 2u) << id;
        EXPECT_NE(n.to, 4u) << id;
        EXPECT_NE(n.pair, 2u) << id;
    }
    EXPECT_EQ(db.aliases(), (std::map<std::string, std::uint32_t>{{"Carl old@clark.example", 3},
                                                                  {"Bob bob@old.example", 3},
                                                                  {candidate(2).personString, 3},
                                                                  {candidate(4).personString, 3}}));
    // Clark now holds every message of the three but the owner's side.
    EXPECT_EQ(persons.at(3).sent, 5u);
    EXPECT_EQ(persons.at(3).received, 3u);
    db.expectConsistent();
}

TEST_P(MergeTest, AKeptPersonWithoutMessagesKeepsFreshZeroCounts) {
    // Gives the person a count that no message supports. The recount has to set it to zero and
    // must keep the record, although nothing refers to it.
    db.setCounts(5, 9);
    ASSERT_TRUE(qv::RecountPerson(5));
    const auto persons = db.persons();
    ASSERT_EQ(persons.count(5), 1u);
    EXPECT_EQ(persons.at(5).sent, 0u);
    EXPECT_EQ(persons.at(5).received, 0u);
}

TEST_P(MergeTest, AFailedDeleteRollsBackThatPersonOnly) {
    // Refuses writes to the person file alone, so the steps on messages and aliases can succeed
    // and have to be undone when the person cannot be deleted.
    qv::setWriteFault([](const qv::DataFile& f) -> qv::Error {
        if (&f == &qv::Person) return {5, "Access denied"};
        return {};
    });
    const auto before = db.messages();
    EXPECT_FALSE(qv::MergePersonInto(candidate(4), 3, "Clark"));
    qv::setWriteFault({});
    EXPECT_EQ(db.messages(), before);
    EXPECT_EQ(db.persons().count(4), 1u);
    // The string of the person to be merged would have become an alias of Clark; after the
    // rollback no such row may remain.
    EXPECT_TRUE(db.aliases().empty());
    EXPECT_EQ(db.recorder.boxes.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MergeTest, ::testing::Values(2, 1),
                         [](const auto& info) { return info.param == 2 ? "Mail" : "Forum"; });

}  // namespace
}  // namespace qvtest
