// File-system services: removal with its messages, existence, sizes, directories.
#include "core/filesystem.h"

#include <filesystem>

#include "installation.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qvtest::Recorder;
using qvtest::TempDir;

namespace {

TEST(FileSystem, RemoveFileSucceedsForMissingAndRefusesOpenFiles) {
    Recorder rec;
    TempDir dir;
    EXPECT_EQ(qv::DOSFunc(3, dir.file("nothing.txt")), 1);
    qvtest::writeFile(dir.file("a.txt"), 3);
    EXPECT_EQ(qv::DOSFunc(3, dir.file("a.txt") + "   "), 1);  // the name is used clipped
    EXPECT_FALSE(fs::exists(dir.file("a.txt")));
    EXPECT_TRUE(rec.boxes.empty());

    // One of our files that a window (or another instance) holds open stays.
    qv::DataFile open(qvtest::messageDecl());
    open.setName(dir.file("IDX003.TPS"));
    ASSERT_TRUE(open.create());
    ASSERT_TRUE(open.open());
    EXPECT_EQ(qv::DOSFunc(3, dir.file("IDX003.TPS")), 0);
    EXPECT_TRUE(fs::exists(dir.file("IDX003.TPS")));
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text,
              "The file " + dir.file("IDX003.TPS") + " is open and cannot be removed");
    EXPECT_EQ(rec.boxes[0].caption, "File Deletion Error!");
    // Silent while a task runs unattended or ends failed, but still a failure.
    for (std::uint8_t task : {2, 6}) {
        rec.clear();
        qv::Mem.DoTask = task;
        EXPECT_EQ(qv::DOSFunc(3, dir.file("IDX003.TPS")), 0);
        EXPECT_TRUE(rec.boxes.empty());
    }
    qv::Mem.DoTask = 0;
    open.close();
    EXPECT_EQ(qv::DOSFunc(3, dir.file("IDX003.TPS")), 1);
}

TEST(FileSystem, RemoveDirFilesTakesOnlyWhatTheMaskMatches) {
    Recorder rec;
    TempDir dir;
    const std::string d = dir.path().string();
    EXPECT_EQ(qv::DOSFunc(4, d, d + "/*.TPS"), 1);  // an empty folder: success, no word
    for (const char* n : {"IDX001.TPS", "idx002.tps", "IDX003.DAT", "notes.txt"})
        qvtest::writeFile(dir.file(n), 1);
    fs::create_directory(dir.file("SUB.TPS"));
    EXPECT_EQ(qv::DOSFunc(4, d, d + "/*.TPS"), 1);
    EXPECT_FALSE(fs::exists(dir.file("IDX001.TPS")));
    EXPECT_FALSE(fs::exists(dir.file("idx002.tps")));  // masks match without regard to case
    EXPECT_TRUE(fs::exists(dir.file("IDX003.DAT")));
    EXPECT_TRUE(fs::exists(dir.file("notes.txt")));
    EXPECT_TRUE(fs::is_directory(dir.file("SUB.TPS")));
    EXPECT_TRUE(rec.boxes.empty());

    // A file that cannot go: the others still go, then one message.
    qv::DataFile open(qvtest::messageDecl());
    open.setName(dir.file("IDX005.TPS"));
    ASSERT_TRUE(open.create());
    ASSERT_TRUE(open.open());
    qvtest::writeFile(dir.file("IDX006.TPS"), 1);
    EXPECT_EQ(qv::DOSFunc(4, d, d + "/IDX00?.TPS"), 0);
    EXPECT_FALSE(fs::exists(dir.file("IDX006.TPS")));
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.boxes[1].text,
              "One or more files have not been \r\nremoved in subdirectory " + d);
}

TEST(FileSystem, FileExistsAndSizes) {
    TempDir dir;
    qvtest::writeFile(dir.file("a.mbx"), 100);
    qvtest::writeFile(dir.file("B.MBX"), 23);
    fs::create_directory(dir.file("c.mbx"));
    EXPECT_EQ(qv::DOSFunc(5, dir.file("a.mbx")), 1);
    EXPECT_EQ(qv::DOSFunc(5, dir.file("*.MBX")), 1);
    EXPECT_EQ(qv::DOSFunc(5, dir.file("c.mbx")), 1);  // a directory counts as an entry
    EXPECT_EQ(qv::DOSFunc(5, dir.file("*.zip")), 0);
    EXPECT_EQ(qv::DOSFunc(5, ""), 0);
    EXPECT_EQ(qv::DOSFunc(9, dir.file("a.mbx")), 0);  // no such action
    EXPECT_EQ(qv::GetFSize(dir.file("*.mbx")), 123);  // directories add nothing
    EXPECT_EQ(qv::GetFSize(dir.file("a.mbx")), 100);
    EXPECT_EQ(qv::GetFSize(dir.file("none.*")), 0);
}

TEST(FileSystem, MaskMatching) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"IDX001.TPS", "*.TPS", true},
        {"idx001.tps", "IDX*.TPS", true},
        {"IDX001.TPS", "IDX00?.TPS", true},
        {"IDX0010.TPS", "IDX00?.TPS", false},
        {"a.b.c", "*.c", true},
        {"abc", "*", true},
        {"abc", "a*b*c*", true},
        {"abc", "a*d", false},
        {"", "*", true},
        {"x", "", false},
        {"\xE9t\xE9.txt", "\xC9T\xC9.*", true},
        // A name without an extension, as the foreign files' platform matched it.
        {"mbox", "*.*", true},
        {"Inbox", "INBOX.*", true},
        {"Inbox", "*.", true},
        {"in.box", "*.", false},
        {"in.box", "*.*", true},
        {"mbox", "*.mbx", false},
        {"mbox", "m?ox.", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::matchMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(FileSystem, ExistPathTestsAndCreatesOneLevel) {
    Recorder rec;
    TempDir dir;
    const std::string sub = dir.file("NEW");
    EXPECT_EQ(qv::ExistPath(1, sub), 0);
    EXPECT_EQ(qv::ExistPath(3, sub), 0);  // created, but it did not exist
    EXPECT_TRUE(fs::is_directory(sub));
    EXPECT_EQ(qv::ExistPath(3, sub), 1);
    EXPECT_EQ(qv::ExistPath(1, sub + "  "), 1);
    EXPECT_EQ(qv::ExistPath(1, "relative/dir"), 0);  // only absolute paths are looked at
    EXPECT_EQ(qv::ExistPath(3, "relative/dir"), 0);
    EXPECT_FALSE(fs::exists("relative"));
    EXPECT_TRUE(rec.boxes.empty());
    // Two levels at once cannot be made: the program ends with its message.
    EXPECT_EQ(qv::ExistPath(3, dir.file("A/B")), 0);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "The specified directory " + dir.file("A/B") +
                                     " could not be created.\r\nQuelVane will be halted.");
    EXPECT_EQ(rec.boxes[0].caption, " Directory Creation Error");
    EXPECT_EQ(rec.halts, std::vector<std::string>{"Probable access rights violation"});
}

}  // namespace
