// The database lookup, its pick list and the forum form, driven through their windows over a
// small database list: completion with and without the type filter, the nearest database,
// the titles, the directory locator, the import switch, and adding a forum database in the
// right directory, with a name that exists refused.
#include "core/forumlup.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <filesystem>

#include "core/guiinstall.h"
#include "core/mailbox.h"
#include "core/mailboxcreate.h"
#include "import/taskrun.h"
#include "runtime/datetime.h"
#include "support/picklists.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ListShown;

// The tests fill the database list, call qv::ForumLup and play the user through qvtest::Answer
// objects made beforehand for a window name such as GP_FORUM or ADDFORUM. ForumLup returns only
// once its list is done, so the answers have to exist before the call, and what they see comes
// back through captured variables or fixture members. Outcomes are checked in the arguments
// ForumLup changes and, for stored records, in the shared buffer qv::FOR, which read() fills from
// disk.
struct Db {
    std::uint32_t id;
    const char* name;
    std::uint32_t dir;
    std::uint8_t type;
};

// The names are in alphabetical order while the directory numbers are not, so the two list orders
// can be told apart. Two names share "Alp" but differ in type, and 12 is the highest directory in
// use. New rows change the expected titles, rows and directory numbers below.
const Db kDbs[] = {
    {260001, "Alpha Forum", 3, 1},
    {260002, "Alpine Mail", 12, 2},
    {260003, "Beta News", 4, 3},
    {260004, "Boats", 7, 1},
};

class ForumLupTest : public ::testing::Test {
protected:
    // Clears the shared buffer before each record, so no field of the previous one is carried
    // over. The open and close calls are paired, which lets a test call this even while the list
    // is on the screen.
    void add(std::initializer_list<Db> dbs) {
        qv::OP_CLOSE(qv::kOpen, 2);
        for (const Db& d : dbs) {
            qv::Forums.clear();
            qv::FOR.ID = d.id;
            qv::FOR.DESCRIPTION = d.name;
            qv::FOR.DIRNUMBER = d.dir;
            qv::FOR.TYPE = d.type;
            qv::FOR.NOIMPORT = 0;
            EXPECT_TRUE(qv::Forums.add());
        }
        qv::OP_CLOSE(qv::kClose, 2);
    }
    void addFixture() {
        for (const Db& d : kDbs) add({d});
    }
    // The database named `name` on disk (FOR.ID 0 when there is none).
    static void read(const std::string& name) {
        // The record stays in qv::FOR after the file is closed, and that is where callers look.
        // Each call overwrites the buffer, so check one database before reading the next.
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::Forums.clear();
        qv::FOR.DESCRIPTION = name;
        if (!qv::Forums.get(qv::FOR.AlphaKey)) qv::Forums.clear();
        qv::OP_CLOSE(qv::kClose, 2);
    }
    // Counts the records of every type, not just the rows a filtered list shows: the fixture alone
    // gives 4, and one accepted addition makes 5.
    static std::int64_t databases() {
        qv::OP_CLOSE(qv::kOpen, 2);
        const std::int64_t n = qv::Forums.records();
        qv::OP_CLOSE(qv::kClose, 2);
        return n;
    }
    // Adds a forum through the list's "&Insert", typing each of `names` in turn into the form
    // until it closes; what the list shows afterwards.
    ListShown insertThroughList(std::vector<std::string> names, bool cancelForm = false) {
        std::string typed;
        std::uint32_t id = 0;
        std::uint8_t type = 1;
        ListShown after;
        // Presses OK once for each name and stops at the first one that closes the form. A form
        // still visible after OK counts as a refusal, so "", "boats", "Sailing" leaves refusals at
        // 2.
        qvtest::Answer form("ADDFORUM", [this, names, cancelForm](QDialog* d) {
            formTitle = d->windowTitle().toStdString();
            for (const std::string& n : names) {
                d->findChild<QLineEdit*>("ForumName")->setText(QString::fromStdString(n));
                d->findChild<QPushButton*>("OkButton")->click();
                if (!d->isVisible()) return;
                ++refusals;
            }
            if (cancelForm) d->reject();
        });
        // The click returns only after the form has closed, so the rows read next already include
        // an added forum. The form's answer therefore has to be in place before this one runs.
        qvtest::Answer list("GP_FORUM", [&](QDialog* d) {
            static_cast<qv::PickList*>(d)->insertButton()->click();
            after = qvtest::readList(d);
            d->reject();
        });
        // Filter 1 with type 1 limits the list to forums. The result is 0 even when a forum was
        // added, because the list itself is left without a choice.
        EXPECT_EQ(qv::ForumLup(id, typed, 1, 1, type), 0);
        return after;
    }

    // Declared first, so it is built before rec and destroyed after it.
    qvtest::SettingsInstallation inst;
    qvtest::Recorder rec;
    std::string formTitle;
    int refusals = 0;
};

TEST_F(ForumLupTest, LookupCompletesAUniqueNameAndOpensTheListAtTheNearestDatabase) {
    addFixture();
    // Result 1 means a single match was filled in without a list; 0 means the list opened and was
    // left without a choice. Even then name, id and type hold the nearest record. "Bz" sorts after
    // "Boats" and gets it; "Beta" among the forums falls between "Alpha Forum" and "Boats" and
    // gets the first. With nothing before it, "A" gets an empty name and id 0, though the list
    // stands on "Beta News".
    struct Case {
        const char* typed;
        std::uint8_t filter, type;  // type: wanted with the filter
        bool opens;
        std::uint8_t result;
        const char* name;
        std::uint32_t id;
        std::uint8_t typeAfter;
        const char* current;
    } cases[] = {
        {"Alp", 0, 0, true, 0, "Alpha Forum", 260001, 1, "Alpha Forum"},  // two match
        {"Alp", 1, 1, false, 1, "Alpha Forum", 260001, 1, ""},   // the mail database is left out
        {"alpi", 0, 0, false, 1, "Alpine Mail", 260002, 2, ""},  // case-blind; the type is set
        {"Bz", 1, 1, true, 0, "Boats", 260004, 1, "Boats"},      // none: the forum before
        {"Beta", 1, 1, true, 0, "Alpha Forum", 260001, 1, "Alpha Forum"},  // the forum before
        {"A", 1, 3, true, 0, "", 0, 3, "Beta News"},  // no newsgroup before: an empty record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " filter " + std::to_string(c.filter));
        std::string name = c.typed;
        // Starts at a value no case expects, so the last case, which wants 0, shows that the id
        // really is overwritten.
        std::uint32_t id = 9;
        std::uint8_t type = c.type;
        ListShown shown;
        auto answer = qvtest::answerList("GP_FORUM", shown, false);
        EXPECT_EQ(qv::ForumLup(id, name, c.filter, 0, type), c.result);
        EXPECT_EQ(shown.opened, c.opens);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(type, c.typeAfter);
        if (c.current[0] != '\0') {
            EXPECT_EQ(shown.currentText(), c.current);
        }
        // Both ways out of ForumLup, with and without a list, must release the files they opened.
        // The fixture keeps neither file open, so the counts have to come back to 0.
        EXPECT_EQ(qv::fileEntry(2)->useCount, 0);
        EXPECT_EQ(qv::fileEntry(8)->useCount, 0);
    }
}

TEST_F(ForumLupTest, TitlesAndTheInsertButtonFollowTheFilter) {
    addFixture();
    // The 4 in the unfiltered title equals the number of fixture records; the filtered titles name
    // the type and carry no count.
    struct Case {
        std::uint8_t filter, type;
        const char* title;
        bool insert;
        std::vector<std::string> rows;
    } cases[] = {
        {0,
         0,
         " Database Selection [4]",
         false,
         {"Alpha Forum", "Alpine Mail", "Beta News", "Boats"}},
        {1, 1, " Forum Database Selection ", true, {"Alpha Forum", "Boats"}},
        {1, 2, " Mail Database Selection ", true, {"Alpine Mail"}},
    };
    for (const Case& c : cases) {
        std::string name;
        std::uint32_t id = 0;
        std::uint8_t type = c.type;
        bool insert = false;
        ListShown shown;
        qvtest::Answer answer("GP_FORUM", [&](QDialog* d) {
            shown = qvtest::readList(d);
            insert = static_cast<qv::PickList*>(d)->insertButton() != nullptr;
        });
        EXPECT_EQ(qv::ForumLup(id, name, c.filter, 1, type), 0);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(insert, c.insert);
        EXPECT_EQ(shown.rows, c.rows);
    }
}

TEST_F(ForumLupTest, TheDirectoryTabLocatesTheTypedNumberAndChoosingFillsTheCaller) {
    addFixture();
    std::string name, current;
    std::uint32_t id = 0;
    std::uint8_t type = 0;
    qvtest::Answer answer("GP_FORUM", [&](QDialog* d) {
        auto* list = static_cast<qv::PickList*>(d);
        // The tab has to change before the keys are sent, because "f12" is looked up as a
        // directory number: it finds 12, "Alpine Mail", second by name but last by number. The
        // current row is read before Return, which makes the choice and ends the list.
        list->tabs()->setCurrentIndex(1);
        QTest::keyClicks(list->view()->list(), "f12");
        current = qvtest::readList(d).currentText();
        QTest::keyClick(list->view()->list(), Qt::Key_Return);
    });
    EXPECT_EQ(qv::ForumLup(id, name, 0, 1, type), 1);
    EXPECT_EQ(current, "Alpine Mail");
    EXPECT_EQ(name, "Alpine Mail");
    EXPECT_EQ(id, 260002u);
    EXPECT_EQ(type, 2);
}

TEST_F(ForumLupTest, ThePopupAllowsAndForbidsImports) {
    addFixture();
    // The order matters: the record starts with imports allowed, the first pass forbids them on
    // disk, and the second starts from that stored state and allows them again.
    for (const char* entry : {"Disallow import", "Allow import"}) {
        std::string name = "Boats";
        std::uint32_t id = 0;
        std::uint8_t type = 1;
        std::vector<QString> importCell;
        qvtest::Answer answer("GP_FORUM", [&](QDialog* d) {
            auto* list = static_cast<qv::PickList*>(d);
            // Armed before the menu is requested, since the request below returns only when the
            // popup has closed; armed later, nothing would answer it. A failed ASSERT_NE leaves
            // just this lambda, not the test.
            QTimer::singleShot(50, [entry] {
                auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(popup, nullptr);
                for (QAction* a : popup->actions())
                    if (a->text() == entry) popup->setActiveAction(a);
                QTest::keyClick(popup, Qt::Key_Return);
            });
            const int row = list->view()->engine()->currentRow();
            emit list->view()->menuRequested(row, QPoint(0, 0));
            // The cell is read again after the menu and states the opposite of the stored field:
            // NOIMPORT 1 shows as "No", 0 as "Yes". Comparing the whole vector below also proves
            // that the handler ran exactly once.
            importCell.push_back(list->view()->engine()->row(row).cells[4].text);
        });
        EXPECT_EQ(qv::ForumLup(id, name, 1, 1, type), 0);
        read("Boats");
        const bool forbid = std::string(entry) == "Disallow import";
        EXPECT_EQ(qv::FOR.NOIMPORT.get(), forbid ? 1 : 0);
        EXPECT_EQ(importCell, std::vector<QString>{forbid ? "No" : "Yes"});
    }
}

TEST_F(ForumLupTest, AForumAddedToAnEmptyListLivesInF1WithItsDescription) {
    // The installation creates this folder, and a folder that exists is passed over: left in
    // place, the first forum would get number 2 instead of 1.
    fs::remove_all(inst.path("DATA/F1"));
    const ListShown after = insertThroughList({"Sailing"});
    EXPECT_EQ(formTitle, " Add New Forum");
    EXPECT_EQ(after.rows, std::vector<std::string>{"Sailing"});
    read("Sailing");
    EXPECT_GE(qv::FOR.ID.get(), qv::kFirstId);
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 1u);
    EXPECT_EQ(qv::FOR.TYPE.get(), 1);
    EXPECT_EQ(qv::FOR.CREATED.get(), qv::today());
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 1);
    EXPECT_EQ(qv::FOR.MSGCOUNT.get(), 0u);
    EXPECT_TRUE(fs::is_directory(inst.path("DATA/F1")));
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F1");
    // Besides its entry in the list, a new forum gets a record in file 22: exactly one, with the
    // same description.
    qv::OP_CLOSE(qv::kOpen, 22);
    ASSERT_EQ(qv::REF.file.records(), 1);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::clip(qv::REF.DESCRIPTION.str()), "Sailing");
    qv::OP_CLOSE(qv::kClose, 22);
    EXPECT_EQ(qv::NextTask(13), 0);  // no busy window left
}

TEST_F(ForumLupTest, ANewForumTakesTheDirectoryAboveTheHighestInUseAndPassesOverFolders) {
    // The newest database has a low number: the next one is above the highest, and a folder
    // that a database left behind is not taken over.
    add({{270000, "Old", 12, 1}, {280000, "Newest", 5, 1}});
    fs::create_directories(inst.path("DATA/F13"));
    insertThroughList({"Sailing"});
    read("Sailing");
    // The highest number in use is 12 and F13 exists as a folder, which leaves 14. Counting on
    // from the newest id, whose directory is 5, would give 6.
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 14u);
}

TEST_F(ForumLupTest, TheDirectoryIsTakenWhenTheForumIsAddedNotWhenTheListOpened) {
    add({{270000, "Old", 12, 1}});
    std::string name;
    std::uint32_t id = 0;
    std::uint8_t type = 1;
    qvtest::Answer form("ADDFORUM", [](QDialog* d) {
        d->findChild<QLineEdit*>("ForumName")->setText("Sailing");
        d->findChild<QPushButton*>("OkButton")->click();
    });
    qvtest::Answer list("GP_FORUM", [&](QDialog* d) {
        // Meanwhile an import adds a database in the next directory.
        add({{290000, "Imported", 13, 1}});
        static_cast<qv::PickList*>(d)->insertButton()->click();
        d->reject();
    });
    EXPECT_EQ(qv::ForumLup(id, name, 1, 1, type), 0);
    read("Sailing");
    // When the list opened, the next number was 13. The imported record took it without creating a
    // folder, so only a fresh look at the records on adding can give 14.
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 14u);
    read("Imported");
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 13u);
}

TEST_F(ForumLupTest, ANameThatExistsOrABlankOneIsRefusedAndTheFormStaysOpen) {
    addFixture();
    const ListShown after = insertThroughList({"", "boats", "Sailing"});
    EXPECT_EQ(refusals, 2);
    // Two refusals but one box: the blank name is turned down silently, while "boats" meets the
    // key of "Boats", which ignores case.
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text,
              "Record add error!\r\nA record with identical key already exists!");
    EXPECT_EQ(databases(), 5);
    EXPECT_EQ(after.rows, (std::vector<std::string>{"Alpha Forum", "Boats", "Sailing"}));
}

TEST_F(ForumLupTest, TheMailDatabaseListAddsAMailBoxInTheNextFreeDirectory) {
    addFixture();
    fs::create_directories(inst.path("DATA/F13"));
    std::string name;
    std::uint32_t id = 0;
    std::uint8_t type = 2;
    ListShown after;
    // With type 2 the same insert button opens the MailBox form instead of ADDFORUM, hence the
    // other window name and the cast.
    qvtest::Answer form("UpDateBox", [](QDialog* d) {
        auto* f = static_cast<qv::MailBoxForm*>(d);
        f->ownerName()->setText("Olga Owner");
        f->defaultAddress()->setText("olga@home.example");
        f->okButton()->click();
    });
    qvtest::Answer list("GP_FORUM", [&](QDialog* d) {
        static_cast<qv::PickList*>(d)->insertButton()->click();
        after = qvtest::readList(d);
        d->reject();
    });
    EXPECT_EQ(qv::ForumLup(id, name, 1, 1, type), 0);
    EXPECT_EQ(after.rows, (std::vector<std::string>{"Alpine Mail", "Olga Owner"}));
    read("Olga Owner");
    EXPECT_EQ(qv::FOR.TYPE.get(), 2);
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 14u);  // above F12, past the folder F13
}

TEST_F(ForumLupTest, ACancelledFormAddsNothing) {
    addFixture();
    insertThroughList({}, true);
    // 2 is what a cancelled form leaves here. The record count and the task check then show that
    // neither a database nor a busy window remains.
    EXPECT_EQ(qv::GlobalResponse, 2);
    EXPECT_EQ(databases(), 4);
    EXPECT_EQ(qv::NextTask(13), 0);
}

}  // namespace
