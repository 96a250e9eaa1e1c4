// The run's target databases, the own addresses, the save file and the newsgroup choice.
#include "import/targets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "import/importinstall.h"

using qvtest::ImportInstallation;
using qvtest::Recorder;
using qvtest::TestRun;

namespace {

const std::string kSixty(60, 'w');  // an alternative address of the whole width

class Targets : public ::testing::Test {
protected:
    void SetUp() override {
        mailBox =
            inst.addMailBox("Jane Doe", "Jane@Home.example", {"jane.doe@work.example", kSixty}, 1);
        forum = inst.addDatabase("Computing Forum", 1, 2);
        closed = inst.addDatabase("comp.lang.c", 3, 3, true);
    }

    qv::TargetDatabase name(TestRun& t, const std::string& n, std::uint8_t type) {
        qv::TargetDatabase answer;
        answer.type = type;
        EXPECT_TRUE(qv::DbQueue(*t.run, 5, n, &answer));
        return answer;
    }

    Recorder rec;
    ImportInstallation inst;
    std::uint32_t mailBox = 0, forum = 0, closed = 0;
};

TEST_F(Targets, TheQueueHoldsTheListAndTheDatabasesTheMessagesName) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    const qv::TargetDbQueue& q = t.run->targets;
    ASSERT_EQ(q.byName.size(), 3u);
    EXPECT_EQ(q.nextDirNumber, 4u);
    EXPECT_FALSE(q.byName.at("COMP.LANG.C").selected);

    // The list's databases, found case-blind; the one closed to imports is never used.
    const qv::TargetDatabase f = name(t, "computing FORUM", 1);
    EXPECT_EQ(f.id, forum);
    EXPECT_EQ(f.type, 1);
    EXPECT_TRUE(f.selected);
    EXPECT_FALSE(name(t, "comp.lang.c", 3).selected);
    const qv::TargetDatabase box = name(t, "Jane Doe", 2);
    EXPECT_EQ(box.id, mailBox);
    EXPECT_EQ(box.type, 2);
    EXPECT_TRUE(box.selected);

    // New databases take their ids from the run's counter and the next directories; the name
    // stays as the first message wrote it.
    const std::uint32_t counter = t.run->nextId;
    const qv::TargetDatabase fresh = name(t, "New Forum", 1);
    EXPECT_EQ(fresh.id, counter);
    EXPECT_EQ(fresh.type, 1);
    EXPECT_TRUE(fresh.selected);
    EXPECT_EQ(name(t, "NEW FORUM", 1).id, fresh.id);
    EXPECT_EQ(q.byName.at("NEW FORUM").name, "New Forum");
    EXPECT_EQ(q.byName.at("NEW FORUM").dirNumber, 4u);
    const qv::TargetDatabase group = name(t, "new.group", 3);
    EXPECT_EQ(group.type, 3);
    EXPECT_EQ(q.byName.at("NEW.GROUP").dirNumber, 5u);
    EXPECT_EQ(t.run->nextId, counter + 2);
    EXPECT_TRUE(qv::DbQueue(*t.run, 6, "New Forum"));
    EXPECT_FALSE(qv::DbQueue(*t.run, 6, "Old Forum"));

    // Mode 4 keeps what a reader named and registers it, from the last name to the first.
    std::vector<std::uint32_t> registered;
    t.run->registerHousekeeping = [&](std::uint32_t id) { registered.push_back(id); };
    qv::Mem.DoTask = 2;
    EXPECT_TRUE(qv::DbQueue(*t.run, 4));
    qv::Mem.DoTask = 0;
    EXPECT_EQ(registered, (std::vector<std::uint32_t>{group.id, fresh.id, mailBox, forum}));
    EXPECT_EQ(q.byName.size(), 4u);
    EXPECT_FALSE(q.byName.count("COMP.LANG.C"));

    EXPECT_TRUE(qv::DbQueue(*t.run, 0));
    EXPECT_TRUE(q.byName.empty());
    EXPECT_FALSE(qv::DbQueue(*t.run, 4));  // none left
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(Targets, AMailNeverMakesOrEntersAForumDatabase) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    const std::uint32_t counter = t.run->nextId;
    // A MailBox name that is no database of the list: nothing is made, the mail is not taken.
    for (const std::string n : {"Nobody", ""}) {
        SCOPED_TRACE(n);
        const qv::TargetDatabase a = name(t, n, 2);
        EXPECT_FALSE(a.selected);
        EXPECT_FALSE(qv::DbQueue(*t.run, 6, n));
    }
    // The name of a forum database does not make it take mail.
    EXPECT_FALSE(name(t, "Computing Forum", 2).selected);
    EXPECT_EQ(t.run->nextId, counter);
    EXPECT_TRUE(t.run->targets.used.empty());
}

TEST_F(Targets, MakingADatabaseCurrentAddsTheNewOnesAndTheirDirectories) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    const qv::TargetDatabase fresh = name(t, "New Forum", 1);
    ASSERT_TRUE(qv::DbQueue(*t.run, 1, "new forum"));
    EXPECT_EQ(qv::Mem.ForumNumber, fresh.id);
    EXPECT_EQ(qv::Mem.ForumType, 1);
    EXPECT_EQ(qv::Mem.Description, "New Forum");
    EXPECT_EQ(qv::Mem.Dirnamn, "F4");
    EXPECT_EQ(t.run->TargetLabel, "New Forum");
    qv::FOR.file.clear();
    qv::FOR.ID = fresh.id;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.DESCRIPTION, "New Forum");
    EXPECT_EQ(qv::FOR.DIRNUMBER, 4u);
    EXPECT_EQ(qv::FOR.TYPE, 1);
    EXPECT_EQ(qv::FOR.CREATED, qv::today());
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE, 1);
    EXPECT_TRUE(std::filesystem::is_directory(inst.path("DATA/F4")));
    // Made current again, it is not added a second time.
    EXPECT_TRUE(qv::DbQueue(*t.run, 1, "New Forum"));
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_FALSE(qv::DbQueue(*t.run, 1, "Old Forum"));
}

TEST_F(Targets, ADirectoryMadeAgainIsDescribedByItsOwnDatabase) {
    TestRun t(mailBox);
    ASSERT_TRUE(t.start());
    std::filesystem::remove_all(inst.path("DATA/F2"));
    // The database list's buffer holds another database when the forum is made current.
    qv::FOR.file.clear();
    qv::FOR.ID = mailBox;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    ASSERT_TRUE(qv::DbQueue(*t.run, 1, "Computing Forum"));
    EXPECT_TRUE(std::filesystem::is_directory(inst.path("DATA/F2")));
    qv::OP_CLOSE(qv::kOpen, 22);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::REF.DESCRIPTION, "Computing Forum");
    EXPECT_EQ(qv::REF.TYPE, 1);
    qv::OP_CLOSE(qv::kClose, 22);
}

TEST_F(Targets, OwnAddressesAreTheMailBoxsAndNeverAnEmptyOne) {
    TestRun t(mailBox);
    EXPECT_EQ(t.run->MailBoxName, "Jane Doe");
    EXPECT_EQ(t.run->OwnerAddress, "Jane@Home.example");
    EXPECT_EQ(qv::Mem.PersonID, 250000u);
    struct Case {
        std::string address;
        std::uint8_t result;  // 0 own, 1 not
    } cases[] = {
        {"jane@home.example", 0},
        {"JANE@Home.Example", 0},
        {"jane@home.example   ", 0},
        {"jane.doe@work.example", 0},
        {kSixty, 0},
        {kSixty + "xyz", 0},  // compared as 60 characters
        {" jane@home.example", 1},
        {"bob@example.org", 1},
        {"", 1},  // nine alternatives are empty, yet an empty address is nobody's
        {"   ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::string unused, b = c.address;
        EXPECT_EQ(qv::OwnAddress(*t.run, 1, 0, unused, b), c.result);
    }

    struct Side {
        std::string a, b;
        std::uint8_t result;
        std::string aAfter, bAfter;
    } sides[] = {
        {"Alice@Example.com", "jane@work", 1, "alice@example.com", "jane@home.example"},
        {"Jane.Doe@Work.example", "Bob@Example.org", 2, "jane@home.example", "bob@example.org"},
        {"", "Bob@Example.org", 1, "", "jane@home.example"},
    };
    for (const Side& s : sides) {
        SCOPED_TRACE(s.a);
        std::string a = s.a, b = s.b;
        EXPECT_EQ(qv::OwnAddress(*t.run, 3, 0, a, b), s.result);
        EXPECT_EQ(a, s.aAfter);
        EXPECT_EQ(b, s.bAfter);
    }

    // A MailBox that is gone: no own address is left, not even an empty one.
    std::string unused;
    t.run->OwnerLastName = "Doe";
    EXPECT_EQ(qv::OwnAddress(*t.run, 2, 999, unused, unused), 0);
    EXPECT_EQ(t.run->MailBoxName, "");
    EXPECT_EQ(t.run->OwnerAddress, "");
    EXPECT_EQ(t.run->OwnerLastName, "");
    EXPECT_EQ(qv::Mem.PersonID, 0u);
    for (const std::string address : {"jane@home.example", ""}) {
        std::string b = address;
        EXPECT_EQ(qv::OwnAddress(*t.run, 1, 0, unused, b), 1) << address;
    }
}

TEST_F(Targets, TheNewsgroupIsTheFirstOfTheListThatIsADatabase) {
    inst.addDatabase("alt.test", 3, 4);
    TestRun t;
    ASSERT_TRUE(t.start());
    const std::string longName(120, 'n');
    struct Case {
        std::string list;
        std::size_t length;
        std::string result;
    } cases[] = {
        {"alt.test", 8, "alt.test"},
        {"misc.none", 9, "misc.none"},  // one name comes back whether or not it is a database
        {"misc.none,alt.test", 18, "alt.test"},
        {"misc.none,other.none", 20, "misc.none"},
        {"misc.none,  alt.test", 20, "alt.test"},  // the blanks after a comma do not count
        {"alt.test,comp.lang.c", 20, "alt.test"},
        {"misc.none,alt.test", 9, "misc.none"},  // only the given length is read
        {",alt.test", 9, ",alt.test"},           // a comma first ends no name
        {"misc.none,,alt.test", 19, "alt.test"},
        {longName + ",x", 122, longName.substr(0, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(qv::PickNewsgroup(*t.run, c.length, c.list), c.result);
    }
}

TEST_F(Targets, TheSaveFileTellsTheMessagesImportedBefore) {
    TestRun t;
    ASSERT_TRUE(t.start());
    qv::IMP.file.clear();
    qv::IMP.FORUMNUMBER = forum;
    qv::IMP.MSGNUMBER = 100;
    ASSERT_TRUE(qv::IMP.file.add());
    EXPECT_TRUE(qv::InSaveFile(forum, 100));
    EXPECT_FALSE(qv::InSaveFile(forum, 101));
    EXPECT_FALSE(qv::InSaveFile(mailBox, 100));
}

}  // namespace
