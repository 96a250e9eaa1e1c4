// The repair of the database list: a damaged list brought into line with the database
// directories on disk, its log, and the id check that never lowers the counter.
#include "core/rebuildlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/databases.h"
#include "core/installation.h"
#include "core/settings.h"
#include "support/recorder.h"

namespace {

namespace fs = std::filesystem;

using ListRows = std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t, int>>;

// (id, description, directory number, type) of every database in the list, by id.
ListRows listRows() {
    ListRows rows;
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::Forums.set(qv::FOR.ForumKey);
    while (qv::Forums.next())
        rows.emplace_back(qv::FOR.ID, qv::FOR.DESCRIPTION.str(), qv::FOR.DIRNUMBER,
                          int{qv::FOR.TYPE});
    qv::OP_CLOSE(qv::kClose, 2);
    return rows;
}

std::uint32_t counter() {
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = 1;
    const std::uint32_t n = qv::Control.get(qv::CTL.IdKey) ? qv::CTL.NEXTNUMBER.get() : 0;
    qv::OP_CLOSE(qv::kClose, 8);
    return n;
}

void setCounter(std::uint32_t next) {
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = 1;
    ASSERT_TRUE(qv::Control.get(qv::CTL.IdKey));
    qv::CTL.NEXTNUMBER = next;
    ASSERT_TRUE(qv::Control.put());
    qv::OP_CLOSE(qv::kClose, 8);
}

std::vector<std::string> logLines() {
    std::ifstream in(qv::RebuildList::logName(), std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = all.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(all.substr(from, at - from));
    return lines;
}

class Rebuild : public ::testing::Test {
protected:
    Rebuild() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(1, 0, v, t);  // the counter at 250,000
    }

    // A database directory F`n` holding the files `files` (made empty by the file layer).
    void makeDirectory(std::uint32_t n, std::initializer_list<int> files) {
        fs::create_directories(inst.dir.path() / "DATA" / ("F" + std::to_string(n)));
        qv::Mem.Dirnamn = "F" + std::to_string(n);
        for (int f : files) {
            qv::OP_CLOSE(qv::kOpen, f);
            qv::OP_CLOSE(qv::kClose, f);
        }
    }
    // The description record of directory F`n`, as UpdREF writes it from a list entry.
    void describe(std::uint32_t n, std::uint8_t type, const std::string& name,
                  std::uint32_t person = 0) {
        qv::Mem.Dirnamn = "F" + std::to_string(n);
        qv::FOR.file.clear();
        qv::FOR.TYPE = type;
        qv::FOR.DESCRIPTION = name;
        qv::FOR.PERSONID = person;
        ASSERT_EQ(qv::UpdREF(qv::kReport), 1);
    }
    void addPerson(std::uint32_t n, std::uint32_t id, const std::string& string) {
        qv::Mem.Dirnamn = "F" + std::to_string(n);
        qv::OP_CLOSE(qv::kOpen, 5);
        qv::PER.file.clear();
        qv::PER.PERSONID = id;
        qv::PER.PERSONSTRING = string;
        ASSERT_EQ(qv::UppDat(qv::Person, qv::kOpAdd, qv::kReport), 1);
        qv::OP_CLOSE(qv::kClose, 5);
    }
    void addEntry(std::uint32_t id, const std::string& name, std::uint32_t dir, std::uint8_t type,
                  std::uint32_t person = 0) {
        qvtest::addForumRecord(name, id, dir);
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.file.clear();
        qv::FOR.ID = id;
        ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        qv::FOR.TYPE = type;
        qv::FOR.PERSONID = person;
        qv::FOR.NOIMPORT = 1;
        ASSERT_TRUE(qv::Forums.put());
        qv::OP_CLOSE(qv::kClose, 2);
    }

    void run(std::int32_t request) {
        qv::RebuildList job(request);
        for (int i = 0; i < 5 && job.state() != qv::RebuildList::kEnd; ++i) job.step();
        EXPECT_EQ(job.state(), qv::RebuildList::kEnd);
        lines = {job.line(5), job.line(6), job.line(7), job.line(8)};
    }

    qvtest::Recorder rec;
    qvtest::Installation inst;
    std::vector<std::string> lines;
};

TEST_F(Rebuild, ADamagedListEndsAsTheDirectoriesOnDiskSay) {
    fs::remove_all(inst.dir.path() / "DATA" / "F1");
    // Listed and sound.
    makeDirectory(1, {3, 4, 5, 6, 7});
    addEntry(10, "Alpha", 1, 1);
    // Listed, its directory gone: removed on the user's OK.
    addEntry(20, "Beta", 2, 1);
    // A MailBox in a directory the list does not know, with its owner and no mail yet.
    makeDirectory(3, {13, 4});
    addPerson(3, 260000, "CAROL BOX CAROL@EXAMPLE.COM");
    describe(3, 2, "Carol Box", 260000);
    // Listed, but mail and forum files together: removed, its files left.
    makeDirectory(4, {13, 3});
    addEntry(40, "Delta", 4, 2);
    // A forum directory without a description record.
    makeDirectory(5, {3, 4, 5, 6, 7});
    // Listed as a forum, a newsgroup on disk that says so itself.
    makeDirectory(6, {3, 4, 5, 6, 7, 25});
    describe(6, 3, "Gamma News");
    addEntry(30, "Gamma", 6, 1);

    run(51);

    const ListRows expected = {{10, "Alpha", 1, 1},
                               {30, "Gamma News", 6, 3},
                               {250000, "Carol Box", 3, 2},
                               {250001, "Unknown:F5", 5, 1}};
    EXPECT_EQ(listRows(), expected);
    EXPECT_TRUE(fs::exists(inst.dir.path() / "DATA" / "F4" / "IDX013.TPS"));
    // The owner of the new MailBox has the highest id, with no message in its database.
    EXPECT_EQ(counter(), 260001u);

    // Removed from the list, F4 is a directory the list does not know: told again, not added.
    ASSERT_EQ(rec.boxes.size(), 3u);
    const std::string f2 = (inst.dir.path() / "DATA" / "F2").string();
    EXPECT_EQ(rec.boxes[0].text,
              "Directory path " + f2 +
                  " for database Beta does not exist! If you press OK this database definition "
                  "will be removed. If you press Cancel QuelVane will be aborted.");
    EXPECT_EQ(rec.boxes[1].text,
              "Database Delta in directory F4 is not a recognizable current version QuelVane "
              "database.\r\nThe database definition will be removed from the database list but "
              "the database will be left as is.\r\nPlease check the log file testdb.txt in "
              "directory cfg for details.");
    EXPECT_EQ(rec.boxes[2].text.substr(0, 30), "Database  in directory F4 is n");
    EXPECT_TRUE(rec.halts.empty());

    const std::vector<std::string> expectedLines = {
        "Checking the QuelVane directory structure ...OK!",
        "Checking the existing QuelVane database list ...OK!",
        "Attaching new database directories ... OK!", "Checking for highest existing ID ...OK!"};
    EXPECT_EQ(lines, expectedLines);

    const std::string dashes(53, '-');
    const std::string data = (inst.dir.path() / "DATA").string();
    const auto file = [&](const char* dir, const char* name) {
        return (fs::path(data) / dir / name).string();
    };
    // F4 holds mail and forum files together.
    const std::vector<std::string> errorBlock = {
        "Error .. Database type not recognizable",
        ".. " + file("F4", "IDX003.TPS") + " exists",
        ".. " + file("F4", "IDX007.TPS") + " does not exist",
        ".. " + file("F4", "IDX013.TPS") + " exists",
        ".. " + file("F4", "IDX025.TPS") + " does not exist",
        ".. " + file("F4", "IDX005.TPS") + " does not exist",
        "This database may contains surplus files that do not belong there.",
        "Please remove them (see below) and run Rebuild again.",
        "1. A Mail database should never contain idx003.tps,idx007.tps or idx025.tps.",
        "2. A Forum message database should never contain idx013.tps or idx025.tps.",
        "3. A Newsgroup database should never contain idx013.tps.",
        "",
    };
    const std::vector<std::string> log = logLines();
    std::vector<std::string> expectedLog = {
        dashes,
        "",
        " Databases recorded in the IDX002.TPS file",
        "",
        dashes,
        "",
        "OK .. testing Forum msg header file " + file("F1", "IDX003.TPS"),
        "OK .. testing Forum msg text file " + file("F1", "IDX004.TPS"),
        "OK .. testing Forum section file " + file("F1", "IDX006.TPS"),
        "OK .. testing Forum thread file " + file("F1", "IDX007.TPS"),
        "OK .. testing Forum member file " + file("F1", "IDX005.TPS"),
        "Forum      F1 Alpha",
        "",
        "OK .. testing newsgroup header file " + file("F6", "IDX003.TPS"),
        "OK .. testing newsgroup text file " + file("F6", "IDX004.TPS"),
        "OK .. testing newsgroup section file " + file("F6", "IDX006.TPS"),
        "OK .. testing newsgroup thread file " + file("F6", "IDX007.TPS"),
        "OK .. testing newsgroup participant file " + file("F6", "IDX005.TPS"),
        "Newsgroup  F6 Gamma",  // the name the list had when tested
        "",
        "@F4",
        dashes,
        "",
        " Databases not recorded in the IDX002.TPS file",
        "",
        dashes,
        "",
        "OK .. testing mail header file " + file("F3", "IDX013.TPS"),
        "OK .. testing mail text file " + file("F3", "IDX004.TPS"),
        "OK .. testing mail partner file " + file("F3", "IDX005.TPS"),
        "Mail       F3 Carol Box",
        "",
        "@F4",
        "Invalid DB F4 ",
        "",
        "OK .. testing Forum msg header file " + file("F5", "IDX003.TPS"),
        "OK .. testing Forum msg text file " + file("F5", "IDX004.TPS"),
        "OK .. testing Forum section file " + file("F5", "IDX006.TPS"),
        "OK .. testing Forum thread file " + file("F5", "IDX007.TPS"),
        "OK .. testing Forum member file " + file("F5", "IDX005.TPS"),
        "Forum      F5 ",
        "",
    };
    // "@F4" stands for the error block, once in each pass.
    for (auto at = expectedLog.begin();
         (at = std::find(expectedLog.begin(), expectedLog.end(), "@F4")) != expectedLog.end();) {
        at = expectedLog.erase(at);
        expectedLog.insert(at, errorBlock.begin(), errorBlock.end());
    }
    EXPECT_EQ(log, expectedLog);

    // Every database's own description record now says what the list says.
    qv::Mem.Dirnamn = "F5";
    qv::OP_CLOSE(qv::kOpen, 22);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::REF.DESCRIPTION.str(), "Unknown:F5");
    EXPECT_EQ(qv::REF.TYPE, 1);
    qv::OP_CLOSE(qv::kClose, 22);
}

TEST_F(Rebuild, AListedDatabaseKeepsTakesOrLosesItsNameByWhatItsDirectorySays) {
    // A forum on the list, a newsgroup on disk that does not say so: its entry starts again.
    makeDirectory(1, {3, 4, 5, 6, 7, 25});
    addEntry(11, "Alpha", 1, 1);
    // A forum whose own record names another forum.
    makeDirectory(2, {3, 4, 5, 6, 7});
    describe(2, 1, "Other");
    addEntry(12, "Bravo", 2, 1);
    // A MailBox that holds only its owner, and one that holds two persons.
    makeDirectory(3, {});
    makeDirectory(4, {});
    addPerson(3, 300, "CAROL");
    addEntry(13, "Carol", 3, 2, 300);
    addPerson(4, 400, "DAVE");
    addPerson(4, 401, "DORA");
    addEntry(14, "Dave", 4, 2, 400);
    // MailBoxes whose own record names another owner: the list's owner is there (kept), only
    // the record's owner is there (the record is taken), neither is (the name is lost).
    const struct {
        std::uint32_t dir;
        std::vector<std::uint32_t> persons;
    } boxes[] = {{5, {500}}, {6, {600}}, {7, {}}};
    for (const auto& b : boxes) {
        makeDirectory(b.dir, {13, 4, 5});
        for (std::uint32_t id : b.persons) addPerson(b.dir, id, "P" + std::to_string(id));
        describe(b.dir, 2, "Box " + std::to_string(b.dir), b.dir * 100);
        addEntry(10 + b.dir, "Listed " + std::to_string(b.dir), b.dir, 2, b.dir * 100 + 99);
    }
    // The entries of F5 and F7 name an owner that F5 lacks and F7 lacks too.
    addPerson(5, 599, "LISTED OWNER");

    run(51);

    const ListRows expected = {{11, "Unknown:F1", 1, 3}, {12, "Unknown:F2", 2, 1},
                               {13, "Carol", 3, 2},      {15, "Listed 5", 5, 2},
                               {16, "Box 6", 6, 2},      {17, "Unknown:F7", 7, 2}};
    EXPECT_EQ(listRows(), expected);
    qv::OP_CLOSE(qv::kOpen, 2);
    const std::tuple<std::uint32_t, std::uint32_t, int> owners[] = {
        {11, 0, 0}, {13, 300, 1}, {15, 599, 1}, {16, 600, 1}, {17, 799, 1}};
    for (const auto& [id, person, noImport] : owners) {
        SCOPED_TRACE(id);
        qv::FOR.file.clear();
        qv::FOR.ID = id;
        ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        EXPECT_EQ(qv::FOR.PERSONID, person);
        EXPECT_EQ(qv::FOR.NOIMPORT, noImport);  // an entry that starts again is cleared
    }
    qv::OP_CLOSE(qv::kClose, 2);
    const std::vector<std::string> log = logLines();
    const std::string multi =
        "Faling test multi person file" + (inst.dir.path() / "DATA" / "F4" / "IDX005.TPS").string();
    EXPECT_EQ(std::count(log.begin(), log.end(), multi), 2);  // listed, then unlisted
    const std::string single = "OK .. testing single person file " +
                               (inst.dir.path() / "DATA" / "F3" / "IDX005.TPS").string();
    EXPECT_EQ(std::count(log.begin(), log.end(), single), 1);
}

TEST_F(Rebuild, TheIdCheckRaisesTheCounterAboveEveryIdAndNeverLowersIt) {
    makeDirectory(1, {3, 4, 5, 6, 7});
    addEntry(10, "Alpha", 1, 1);
    addPerson(1, 270000, "ANN LEE 70000,123");
    struct Case {
        std::uint32_t before, after;
    };
    for (const Case c : {Case{250000, 270001}, Case{300000, 300000}, Case{270001, 270001}}) {
        SCOPED_TRACE(c.before);
        setCounter(c.before);
        run(qv::RebuildList::kNextIdOnly);
        EXPECT_EQ(counter(), c.after);
        EXPECT_EQ(lines[3], "Checking for highest existing ID ...OK!");
        EXPECT_EQ(lines[1], "");  // the list itself is not looked at
    }
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(Rebuild, CancelAtAMissingDirectoryEndsTheProgram) {
    addEntry(20, "Beta", 2, 1);
    rec.answers = {qv::kButtonCancel};
    qv::RebuildList job(51);
    job.step();
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].buttons, qv::kButtonOk | qv::kButtonCancel);
    EXPECT_EQ(rec.halts, std::vector<std::string>{"Program aborted!"});
    EXPECT_EQ(job.state(), qv::RebuildList::kEnd);
}

TEST_F(Rebuild, NoDatabaseDirectoryAtAllIsToldAndEndsTheRun) {
    fs::remove_all(inst.dir.path() / "DATA" / "F1");
    setCounter(260000);
    run(51);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "No databases!");
    const std::string tail = "\r\nNo database available at " + (inst.dir.path() / "DATA").string() +
                             ".\r\nRebuild process aborted.";
    ASSERT_GE(rec.boxes[0].text.size(), tail.size());
    EXPECT_EQ(rec.boxes[0].text.substr(rec.boxes[0].text.size() - tail.size()), tail);
    EXPECT_TRUE(listRows().empty());
    EXPECT_EQ(counter(), 260000u);  // no id check follows
    EXPECT_EQ(lines[2], "Attaching new database directories");
}

TEST_F(Rebuild, AMissingDirectorySettingEndsTheRunWithoutTouchingListOrCounter) {
    addEntry(10, "Alpha", 1, 1);
    setCounter(250000);
    const std::string temp = qv::Mem.TempDir.str();
    fs::remove_all(temp);
    run(51);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "The temporary file directory path " + temp +
                                     " does not exist!\r\nCheck the directory for temporary "
                                     "files in Preferences.");
    EXPECT_EQ(rec.boxes[0].caption, "Warning!");
    const ListRows expected = {{10, "Alpha", 1, 1}};
    EXPECT_EQ(listRows(), expected);
    EXPECT_EQ(counter(), 250000u);
    EXPECT_EQ(lines[0], "Checking the QuelVane directory structure ...");
}

}  // namespace
