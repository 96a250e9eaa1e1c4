/*
 * Checks which database becomes the current one when OpenLastForum chooses it from the list. Each
 * test writes its own records and creates folders for some of them, then reads the outcome from
 * the global qv::Mem. The default set through setDefault wins if its record and its folder both
 * exist; otherwise the first record in file order that has a folder is taken. If none has one, the
 * call returns 1. StartUpInit has to succeed before any of this.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "frame/program.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;

struct Db {
    std::uint32_t id;
    std::uint32_t dir;
    bool folder;  // whether its folder exists
};

class ActiveForumTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(qv::StartUpInit(), qv::kStartFailed); }

    void add(std::initializer_list<Db> dbs) {
        qv::OP_CLOSE(qv::kOpen, 2);
        for (const Db& db : dbs) {
            qv::Forums.clear();
            qv::FOR.ID = db.id;
            qv::FOR.DIRNUMBER = db.dir;
            qv::FOR.DESCRIPTION = "Database " + std::to_string(db.id);
            qv::FOR.TYPE = 2;
            qv::FOR.PERSONID = db.id * 10;
            qv::FOR.DUMMY = 1;
            ASSERT_TRUE(qv::Forums.add());
            // The folder is named F plus DIRNUMBER, not the ID.
            if (db.folder) fs::create_directory(program.path("F" + std::to_string(db.dir)));
        }
        qv::OP_CLOSE(qv::kClose, 2);
    }
    void setDefault(std::int32_t id) {
        std::string text;
        qv::Konfig(2, 6, id, text);
    }

    ProgramFolder program;
    Recorder recorder;
};

TEST_F(ActiveForumTest, DefaultDatabaseComesFirst) {
    add({{11, 1, true}, {12, 2, true}, {13, 3, true}});
    setDefault(13);
    EXPECT_EQ(qv::OpenLastForum(), 0);
    EXPECT_EQ(qv::Mem.ForumNumber, 13u);
    EXPECT_EQ(qv::Mem.Description.str(), "Database 13");
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F3");
    EXPECT_EQ(qv::Mem.ForumType, 2);
    EXPECT_EQ(qv::Mem.PersonID, 130u);
    EXPECT_EQ(qv::CurrentDbStatus, 1);
    EXPECT_TRUE(recorder.boxes.empty());
    // Choosing a database must not move the working directory into its folder.
    EXPECT_EQ(fs::current_path(), program.dir.path());
}

TEST_F(ActiveForumTest, FallsBackToTheFirstUsableInFileOrder) {
    struct Case {
        const char* name;
        std::int32_t defaultId;
    } cases[] = {{"no default", 0}, {"deleted default", 99}, {"default without folder", 31}};
    add({{31, 7, false}, {32, 5, true}, {33, 6, true}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a case can't pass on the number the one before it left.
        qv::Mem.ForumNumber = 0;
        setDefault(c.defaultId);
        EXPECT_EQ(qv::OpenLastForum(), 0);
        EXPECT_EQ(qv::Mem.ForumNumber, 32u);
        EXPECT_EQ(qv::Mem.Dirnamn.str(), "F5");
    }
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(ActiveForumTest, NoUsableDatabase) {
    EXPECT_EQ(qv::OpenLastForum(), 1);  // an empty list
    add({{41, 8, false}, {42, 9, false}});
    EXPECT_EQ(qv::OpenLastForum(), 1);
    // The number stays 0 although the name and folder below are filled, so only the number tells
    // whether a database is current.
    EXPECT_EQ(qv::Mem.ForumNumber, 0u);
    // The last database tried stays described.
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F9");
    EXPECT_EQ(qv::Mem.Description.str(), "Database 42");
    EXPECT_TRUE(recorder.boxes.empty());
}

}  // namespace
