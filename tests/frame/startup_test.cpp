/*
 * Starts the program in a folder of its own and checks what the start returns, which files it
 * creates, which message boxes it shows and which folders it settles on. Each test makes a
 * ProgramFolder and a Recorder before it calls StartUpInit(). Settings are then changed through
 * setItem() and setDirectory(), and program.restart() shows what the next start makes of them. The
 * recorder keeps its boxes across restarts, so a test clears it before it counts the boxes of a
 * later start.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings.h"
#include "frame/program.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ProgramFolder;
using qvtest::Recorder;

std::string slotOf(int slot) {
    std::string buffer;
    qv::WindowPos(3, slot, buffer);
    return buffer;
}

// Operation 2 sets the item and operation 4, with item 0, follows so that the value is there for
// the restarted program.
void setItem(int item, std::int32_t value) {
    std::string text;
    qv::Konfig(2, item, value, text);
    qv::Konfig(4, 0, value, text);
}

void setDirectory(int item, const std::string& path) {
    std::string text = path;
    qv::AutoPath(2, item, text);
    qv::AutoPath(4, 0, text);
}

TEST(StartUpTest, FirstStartInAnEmptyFolder) {
    ProgramFolder program;
    Recorder recorder;
    EXPECT_EQ(qv::StartUpInit(), qv::kFirstStart);
    EXPECT_TRUE(fs::is_directory(program.path("CFG")));
    EXPECT_TRUE(fs::exists(program.path("CFG/IDX008.TPS")));
    EXPECT_TRUE(fs::exists(program.path("CFG/Owners.cfg")));
    EXPECT_TRUE(fs::is_directory(program.path("TEMP")));
    EXPECT_TRUE(recorder.boxes.empty());
    // The folders fall back in a chain: the data files to the program folder, and the word index
    // to the data files.
    EXPECT_EQ(qv::Mem.Net.str(), program.dir.path().string());
    EXPECT_EQ(qv::Mem.FileDir.str(), qv::Mem.Net.str());
    EXPECT_EQ(qv::MasIdxPath.str(), qv::Mem.FileDir.str());
    EXPECT_EQ(qv::Mem.ForumNumber, 0u);

    // The version was written: the next start is an ordinary one, silent.
    EXPECT_EQ(program.restart(), qv::kStartReady);
    EXPECT_EQ(qv::KonfigValue(11), qv::kProgramVersion);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(StartUpTest, OlderVersionResetsPlacesOnceWithTheUpgradeMessage) {
    ProgramFolder program;
    Recorder recorder;
    ASSERT_EQ(qv::StartUpInit(), qv::kFirstStart);
    const std::string defaults = slotOf(4);
    // Four 16-bit numbers, low byte first: 10, 20, 30, 40. The length 8 is given because the text
    // holds zero bytes and would otherwise end after the first one.
    std::string moved("\x0a\x00\x14\x00\x1e\x00\x28\x00", 8);
    qv::WindowPos(2, 4, moved);
    qv::WindowPos(4, 0, moved);
    // Item 11 holds the version in hundredths, so 352 is 3.52 and older than the 3.60 of the
    // message.
    setItem(11, 352);

    EXPECT_EQ(program.restart(), qv::kStartReady);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastCaption(), "Upgrading to version 3.60");
    EXPECT_EQ(recorder.boxes[0].icon, qv::Icon::Warning);
    EXPECT_EQ(slotOf(4), defaults);
    EXPECT_EQ(qv::KonfigValue(11), qv::kProgramVersion);

    recorder.clear();
    EXPECT_EQ(program.restart(), qv::kStartReady);
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST(StartUpTest, VersionZeroWithASettingsFileIsNoFirstStart) {
    ProgramFolder program;
    Recorder recorder;
    ASSERT_EQ(qv::StartUpInit(), qv::kFirstStart);
    // Zero alone does not make a first start: the settings file is there, so the start takes the
    // upgrade path.
    setItem(11, 0);
    EXPECT_EQ(program.restart(), qv::kStartReady);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastCaption(), "Upgrading to version 3.60");
}

TEST(StartUpTest, ConfiguredDirectories) {
    ProgramFolder program;
    Recorder recorder;
    ASSERT_EQ(qv::StartUpInit(), qv::kFirstStart);
    const std::string net = qv::Mem.Net.str();

    // A missing database folder: told, with its path; files stay under the program folder, and
    // the word index (configured as the old database folder) falls back with it.
    const std::string missing = program.path("nowhere");
    setDirectory(18, missing);
    EXPECT_EQ(program.restart(), qv::kStartReady);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastCaption(), "Path not found!");
    EXPECT_NE(recorder.lastText().find("The path to the data files cannot be found!\r\n" + missing),
              std::string::npos);
    EXPECT_EQ(qv::Mem.FileDir.str(), net);
    EXPECT_EQ(qv::MasIdxPath.str(), net);

    // An existing one is taken; a missing word-index folder falls back to it.
    recorder.clear();
    fs::create_directory(program.path("data"));
    setDirectory(18, program.path("data"));
    std::string text = program.path("gone");
    std::uint8_t flag = 0;
    std::int32_t number = 0;
    qv::WSVars(2, 44, text, flag, number);
    qv::WSVars(4, 0, text, flag, number);
    EXPECT_EQ(program.restart(), qv::kStartReady);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(recorder.lastText().find("The path to the word indexing files cannot be found!"),
              std::string::npos);
    EXPECT_EQ(qv::Mem.FileDir.str(), program.path("data"));
    EXPECT_EQ(qv::MasIdxPath.str(), program.path("data"));

    // The program folder written in other letter case is the same folder: no test, no message.
    recorder.clear();
    // The result keeps the spelling of the program folder, not the upper-case one that was
    // configured.
    setDirectory(18, qv::upper(net));
    text = qv::upper(net);
    qv::WSVars(2, 44, text, flag, number);
    qv::WSVars(4, 0, text, flag, number);
    EXPECT_EQ(program.restart(), qv::kStartReady);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_EQ(qv::Mem.FileDir.str(), net);
}

TEST(StartUpTest, UnreadableOwnerStringsEndTheStart) {
    ProgramFolder program;
    Recorder recorder;
    // Nothing creates this folder, so the start finds no owner strings in it and stops before the
    // database file is made.
    qv::setResourceDir(program.path("empty"));
    EXPECT_EQ(qv::StartUpInit(), qv::kStartFailed);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_FALSE(fs::exists(program.path("CFG/IDX008.TPS")));
}

}  // namespace
