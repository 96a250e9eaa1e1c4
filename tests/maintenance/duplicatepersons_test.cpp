// The merging of duplicate persons of a mailbox and of a forum database: who is kept, where
// the messages go, the alias rows, the recount; and the windows driven offscreen.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <random>

#include "../core/look.h"
#include "core/commandtable.h"
#include "core/settings.h"
#include "mailboxfixture.h"
#include "runtime/bytestring.h"
#include "runtime/threads.h"

namespace qvtest {
namespace {

using Set = std::set<std::uint32_t>;
using Aliases = std::map<std::string, std::uint32_t>;

// Owner 1. The day is days back: 0 is the newest.
void buildMailbox(MailBox& b) {
    b.persons({{1, "Owner", "me@home.org"},
               {2, "Smith", "JOHN@X.ORG"},
               {3, "Smythe", "john@x.org"},
               // Names without an address: never one person.
               {4, "SMITH", "", 0, "JOHN SMITH"},
               {5, "SMITH", "", 0, "ANNA SMITH"},
               // Only received mail: the last of the merge list stays.
               {6, "Gray", "gray@x.org"},
               {7, "Grey", "gray@x.org"},
               {8, "Graye", "gray@x.org"},
               // The owner's address under another name, with a newer mail than the owner's.
               {9, "Ninth", "ME@HOME.ORG"},
               // A string that is an alias already.
               {10, "Ten", "clash@x.org", 0, "Clash Ten"},
               {11, "Eleven", "clash@x.org"},
               {12, "Lonely", "lonely@x.org"},
               {13, "Garbage", "garbage", 0, "Bob Jones CSINET:bob@host.com"},
               {15, "Cis", "76543.210", 0, "Cis Fifteen"},
               {16, "Cis", "[76543,210]", 0, "Cis Sixteen"}});
    b.mails({{301, "a", at(8, 0), 2, 1, 0, "a", 10},
             {302, "b", at(8, 0), 3, 1, 0, "b", 5},
             {303, "c", at(8, 0), 1, 2, 0, "c", 7},
             {311, "d", at(8, 0), 4, 1, 0, "d", 1},
             {312, "e", at(8, 0), 5, 1, 0, "e", 1},
             {321, "f", at(8, 0), 1, 6, 0, "f", 1},
             {322, "g", at(8, 0), 1, 7, 0, "g", 1},
             {323, "h", at(8, 0), 1, 8, 0, "h", 1},
             {331, "i", at(8, 0), 9, 1, 0, "i", 0},
             {332, "j", at(8, 0), 1, 9, 0, "j", 20},
             {341, "k", at(8, 0), 10, 1, 0, "k", 9},
             {342, "l", at(8, 0), 11, 1, 0, "l", 1},
             {351, "m", at(8, 0), 13, 1, 0, "m", 1},
             {361, "n", at(8, 0), 15, 1, 0, "n", 3},
             {362, "o", at(8, 0), 16, 1, 0, "o", 4},
             // Between two others than the owner: persons 7 and 2 are receivers, not partners.
             {371, "p", at(8, 0), 11, 7, 0, "p", 1},
             {372, "q", at(8, 0), 11, 2, 0, "q", 1}});
    b.alias("CLASH TEN", 3);
}

TEST(DupMail, KeepsOnePersonPerAddressAndMovesTheMails) {
    // Batches of 1 let every run of equal addresses span timer events.
    for (std::int32_t batch : {1, 3, 500}) {
        SCOPED_TRACE(batch);
        MailBox b(1);
        buildMailbox(b);
        ASSERT_GT(b.merge(batch), 0);
        EXPECT_EQ(b.personIds(), (Set{1, 3, 4, 5, 8, 11, 13, 15}));
        EXPECT_EQ(b.merged, 5);    // 2, 6, 7, 9, 16
        EXPECT_EQ(b.obsolete, 2);  // 10 (its mail moved, its alias clashed) and 12
        EXPECT_EQ(b.clashes, 1);
        EXPECT_EQ(b.counters, (std::array<std::int64_t, 3>{15, 2, 5}));
        EXPECT_EQ(b.aliases(), (Aliases{{"CLASH TEN", 3},
                                        {"Cis Sixteen", 15},
                                        {"Gray", 8},
                                        {"Grey", 8},
                                        {"Ninth", 1},
                                        {"Smith", 3}}));
        const auto headers = b.headers();
        EXPECT_EQ(headers.at(301).from, 3u);
        EXPECT_EQ(headers.at(303).to, 3u);
        EXPECT_EQ(headers.at(303).pair, 3u);
        EXPECT_EQ(headers.at(303).pairAlpha, "Smythe");
        EXPECT_EQ(headers.at(303).toAlpha, "Smythe");
        EXPECT_EQ(headers.at(331).from, 1u);
        EXPECT_EQ(headers.at(372).to, 3u);
        EXPECT_EQ(headers.at(371).to, 8u);
        EXPECT_EQ(headers.at(351).fromAlpha, "Jones");
        const auto persons = b.personRows();
        EXPECT_EQ(persons.at(4).address, "");
        EXPECT_EQ(persons.at(5).address, "");
        EXPECT_EQ(persons.at(13).address, "bob");
        EXPECT_EQ(persons.at(13).last, "Jones");
        EXPECT_EQ(persons.at(15).address, "76543,210");
        b.expectConsistent();
        EXPECT_EQ(b.mailCount(), 17u);
    }
}

// No two persons share an address: the job runs through its empty lists to its end.
TEST(DupMail, AMailboxWithoutDuplicatesEndsCleanly) {
    MailBox b(1);
    b.persons({{1, "Owner", "me@home.org"}, {2, "Adams", "adams@x.org"}});
    b.mails({{301, "a", at(8, 0), 2, 1, 0, "a"}});
    ASSERT_GT(b.merge(), 0);
    EXPECT_EQ(b.personIds(), (Set{1, 2}));
    EXPECT_EQ(b.merged, 0);
    b.expectConsistent();
}

// In a forum, addresses that differ in case are two persons, and exact duplicates are found
// even where such an address stands between them in the case-blind key.
TEST(Duplicates, ForumAddressesCompareExactly) {
    MailBox b(0, 1);
    b.persons({{2, "Abe", "ABC"},
               {3, "Bea", "abc"},
               {4, "Cid", "ABC"},
               {5, "Dee", "76543,210"},
               {6, "Eve", "76543.210"}});
    b.mails({{401, "a", 0, 2, 3, 0, "a", 5},
             {402, "b", 0, 4, 3, 0, "b", 1},
             {403, "c", 0, 3, 2, 0, "c", 1},
             {404, "d", 0, 5, 3, 0, "d", 2},
             {405, "e", 0, 6, 3, 0, "e", 1}});
    ASSERT_GT(b.merge(1), 0);
    EXPECT_EQ(b.personIds(), (Set{3, 4, 6}));
    EXPECT_EQ(b.aliases(), (Aliases{{"Abe", 4}, {"Dee", 6}}));
    const auto headers = b.headers();
    EXPECT_EQ(headers.at(401).from, 4u);
    EXPECT_EQ(headers.at(401).fromAlpha, "Cid");
    EXPECT_EQ(headers.at(403).to, 4u);
    EXPECT_EQ(headers.at(404).from, 6u);
    b.expectConsistent();
}

// --- the windows ---

class DuplicatesWindow : public ::testing::Test {
protected:
    // The display settings, as the program loads them at its start, once the installation of
    // the test's database stands.
    static void loadSettings() {
        qv::Mem.Description = "Home mail";
        std::int32_t value = 0;
        std::string text;
        qv::Konfig(1, 0, value, text);
        qv::Konfig(6, 0, value, text);
    }
    void TearDown() override {
        while (qv::NextTask(13) != 0) qv::NextTask(14);
        qv::Mem.DoTask = 0;
    }
    qv::JobWindow* open(const char* name) {
        const qv::CommandEntry* c = qv::FindCommand(10, qv::Mem.ForumType);
        EXPECT_NE(c, nullptr);
        if (c == nullptr) return nullptr;
        EXPECT_EQ(c->name, name);
        c->start();
        const int id = qv::TmGetId(name);
        EXPECT_NE(id, 0);
        return id == 0 ? nullptr : static_cast<qv::JobWindow*>(qv::TmContext(id)->window());
    }
    static bool closes(const char* name) {
        return QTest::qWaitFor([name] { return qv::TmGetId(name) == 0; }, 20000);
    }
    FrameEvents frame;
};

TEST_F(DuplicatesWindow, AbortAsksWhileTheJobWritesAndNoGoesOn) {
    MailBox b(1);
    buildMailbox(b);
    loadSettings();
    qv::JobWindow* w = open("DupMail");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Duplicate Merging [Home mail]");
    EXPECT_EQ(w->findChild<QLineEdit*>("First")->text(), "15");
    EXPECT_EQ(w->findChild<QLineEdit*>("Fourth")->text(), "15");
    look(w, "dupmail");
    w->findChild<QPushButton*>("Start")->click();
    b.db.boxes.answers.push_back(qv::kButtonNo);
    w->findChild<QPushButton*>("Abort")->click();  // in step 50
    ASSERT_EQ(b.db.boxes.boxes.size(), 1u);
    EXPECT_EQ(b.db.boxes.lastCaption(), "Duplicate Forum Member elimination interrupted");
    ASSERT_TRUE(closes("DupMail"));
    EXPECT_EQ(b.personIds(), (Set{1, 3, 4, 5, 8, 11, 13, 15}));
}

TEST_F(DuplicatesWindow, YesEndsTheJobUnfinished) {
    MailBox b(1);
    buildMailbox(b);
    loadSettings();
    qv::JobWindow* w = open("DupMail");
    ASSERT_NE(w, nullptr);
    w->findChild<QPushButton*>("Start")->click();
    b.db.boxes.answers.push_back(qv::kButtonYes);
    w->findChild<QPushButton*>("Abort")->click();
    ASSERT_TRUE(closes("DupMail"));
    EXPECT_EQ(b.personIds().size(), 15u);
}

TEST_F(DuplicatesWindow, TheForumWindowNamesForumMembers) {
    MailBox b(0, 1);
    b.persons({{2, "Abe", "ABC"}, {4, "Cid", "ABC"}});
    b.mails({{401, "a", 0, 2, 4, 0, "a", 5}, {402, "b", 0, 4, 2, 0, "b", 1}});
    loadSettings();
    qv::Mem.Description = "Printers";
    qv::JobWindow* w = open("Duplicates");
    ASSERT_NE(w, nullptr);
    bool found = false;
    for (QLabel* l : w->findChildren<QLabel*>())
        found = found || l->text() == "Remaining Forum Members";
    EXPECT_TRUE(found);
    look(w, "duplicates");
    w->findChild<QPushButton*>("Start")->click();
    ASSERT_TRUE(closes("Duplicates"));
    EXPECT_EQ(b.personIds(), (Set{4}));
}

// The duplicate merge of a scheduled run starts by itself, asks nothing and ends.
TEST_F(DuplicatesWindow, AScheduledMergeRunsUnattended) {
    MailBox b(1);
    buildMailbox(b);
    loadSettings();
    qv::Mem.DoTask = 2;
    qv::JobWindow* w = open("DupMail");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), " Scheduled Duplicate Merging [Home mail]");
    ASSERT_TRUE(closes("DupMail"));
    EXPECT_TRUE(b.db.boxes.boxes.empty());
    EXPECT_EQ(b.personIds(), (Set{1, 3, 4, 5, 8, 11, 13, 15}));
}

}  // namespace
}  // namespace qvtest

namespace qvtest {
namespace {

// A mailbox of a thousand mails as an import leaves it (times cut to the minute): several
// display names per address, some persons without an address. Copies of 500 mails within the
// same minute go again with the purge, the copy with the higher id staying; the duplicate merge
// then leaves one person per address.
TEST(GeneratedMailbox, PurgeAndMergeKeepOneOfEach) {
    std::mt19937 random(44);
    MailBox b(1);
    std::vector<P> persons = {{1, "Owner", "me@home.org"}};
    std::uint32_t id = 1;
    for (int a = 0; a < 60; ++a) {
        const std::string address = "user" + std::to_string(a) + "@example.org";
        const int names = 1 + a % 3;
        for (int n = 0; n < names; ++n) {
            std::string shown = n == 1 ? qv::upper(address) : address;
            persons.push_back({++id, "Name" + std::to_string(a) + char('A' + n), shown, 0,
                               "Person " + std::to_string(id)});
        }
    }
    for (int n = 0; n < 10; ++n)
        persons.push_back({++id, "Nameless" + std::to_string(n), "", 0,
                           "First" + std::to_string(n) + " Last" + std::to_string(n)});
    b.persons(persons);
    std::vector<M> mails;
    std::vector<std::string> bodies;
    bodies.reserve(1500);
    for (std::uint32_t m = 1; m <= 1000; ++m) {
        const std::uint32_t other = persons[1 + random() % (persons.size() - 1)].id;
        const bool sent = random() % 2 == 0;
        bodies.push_back("Body of mail " + std::to_string(m) + "\r\nwith a second line");
        mails.push_back({m, "Topic " + std::to_string(m),
                         at(static_cast<int>(random() % 24), static_cast<int>(random() % 60)),
                         sent ? 1u : other, sent ? other : 1u, 0, bodies.back().c_str(),
                         static_cast<std::int32_t>(random() % 400)});
    }
    b.mails(mails);
    ASSERT_GT(b.purge(1, 100), 0);
    EXPECT_EQ(b.marked, 0);
    EXPECT_EQ(b.mailIds().size(), 1000u);

    std::vector<M> copies;
    for (std::uint32_t m = 1; m <= 500; ++m) {
        M copy = mails[m * 2 - 1];  // every second mail
        copy.id = 5000 + m;
        copy.time += static_cast<std::int32_t>(1 + random() % 5900);
        bodies.push_back(std::string(copy.body) + "  ");
        copy.body = bodies.back().c_str();
        copies.push_back(copy);
    }
    b.mails(copies);
    ASSERT_GT(b.purge(1, 100), 0);
    EXPECT_EQ(b.marked, 500);
    const std::set<std::uint32_t> ids = b.mailIds();
    ASSERT_EQ(ids.size(), 1000u);
    for (std::uint32_t m = 1; m <= 500; ++m) {
        EXPECT_EQ(ids.count(m * 2), 0u) << m * 2;
        EXPECT_EQ(ids.count(5000 + m), 1u) << 5000 + m;
        EXPECT_EQ(ids.count(m * 2 - 1), 1u) << m * 2 - 1;
    }
    b.expectConsistent();

    ASSERT_GT(b.merge(100), 0);
    std::map<std::string, int> perAddress;
    for (const auto& [person, row] : b.personRows())
        if (!row.address.empty()) ++perAddress[qv::upper(row.address)];
    for (const auto& [address, n] : perAddress) EXPECT_EQ(n, 1) << address;
    EXPECT_EQ(b.personRows().count(1), 1u);
    b.expectConsistent();
}

}  // namespace
}  // namespace qvtest
