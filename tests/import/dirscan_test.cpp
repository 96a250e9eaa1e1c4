// Directory scans: masks, the file list with its quoted names, the tree, one directory, the
// source-file rows, and what is left out or reported.
#include "core/dirscan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dictionary/dictionary.h"
#include "runtime/testutil.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qvtest::Recorder;
using qvtest::TempDir;

namespace {

std::vector<std::string> pathsOf(const std::vector<qv::DirectoryRow>& rows) {
    std::vector<std::string> out;
    for (const qv::DirectoryRow& r : rows) out.push_back(r.path);
    return out;
}

TEST(DirScanText, PathsAndMasks) {
    EXPECT_EQ(qv::joinPath("/", "*.MSG"), "/*.MSG");  // a root already ends in its separator
    EXPECT_EQ(qv::joinPath("/home/mail", "*.MSG"), "/home/mail/*.MSG");
    EXPECT_EQ(qv::joinPath("/home/mail/", "a"), "/home/mail/a");
    EXPECT_EQ(qv::joinPath("/home/mail   ", "a"), "/home/mail/a");

    using Masks = std::vector<std::string>;
    EXPECT_EQ(qv::splitMasks("*.THD;*.MSG;*.PLX"), (Masks{"*.THD", "*.MSG", "*.PLX"}));
    EXPECT_EQ(qv::splitMasks("LONGERTHANTWELVE.TXT"), (Masks{"LONGERTHANTW"}));
    EXPECT_EQ(qv::splitMasks("*.MBX;;*.ATO  "), (Masks{"*.MBX", "*.ATO"}));
    EXPECT_EQ(qv::splitMasks("*"), Masks{});  // shorter than 2: no masks at all
    EXPECT_EQ(qv::splitMasks(" "), Masks{});
}

TEST(DirScanText, FileListsQuoteNamesThatHoldTheSeparator) {
    const std::vector<std::string> names{"a.mbx", "in;box", "\"q\".mbx", "x y"};
    const std::string list = qv::joinFileList(names);
    EXPECT_EQ(list, "a.mbx;\"in;box\";\"\"\"q\"\".mbx\";x y");
    EXPECT_EQ(qv::splitFileList(list), names);
    // A plain list of the system's own form reads as it always did.
    EXPECT_EQ(qv::splitFileList("ONE.MSG;TWO.MSG  "),
              (std::vector<std::string>{"ONE.MSG", "TWO.MSG"}));
    EXPECT_TRUE(qv::splitFileList(" ").empty());
}

TEST(DirScan, OneDirectoryListsMatchingFilesOnceInNameOrder) {
    Recorder rec;
    TempDir dir;
    for (const char* n : {"b.thd", "A.MSG", "c.Plx", "d.txt", ".hidden.msg", "x;y.msg"})
        qvtest::writeFile(dir.file(n), 1);
    fs::create_directory(dir.file("sub.msg"));                      // a directory is no file
    fs::create_symlink(dir.file("nowhere"), dir.file("gone.msg"));  // nothing to read behind it
    ASSERT_EQ(::mkfifo(dir.file("pipe.msg").c_str(), 0600), 0);     // would hang a reader
    std::string list = "old";
    qv::ScanResult r = qv::ScanDirectory(dir.path().string(), "*.THD;*.MSG;*.PLX;*.msg", list);
    EXPECT_TRUE(r.found);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(list, "A.MSG;b.thd;c.Plx;\"x;y.msg\"");

    // Nothing matches, or nothing to match with: the list stays, nothing is said.
    list = "old";
    EXPECT_FALSE(qv::ScanDirectory(dir.path().string(), "*.ZIP", list).found);
    EXPECT_FALSE(qv::ScanDirectory(dir.path().string(), "*", list).found);
    EXPECT_FALSE(qv::ScanDirectory("  ", "*.MSG", list).found);
    EXPECT_EQ(list, "old");
    EXPECT_TRUE(rec.boxes.empty());
}

TEST(DirScan, AFolderThatCannotBeReadIsReported) {
    Recorder rec;
    TempDir dir;
    qvtest::writeFile(dir.file("plain"), 1);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {{dir.file("missing"), "Path Not Found"}, {dir.file("plain"), "Path Not Found"}};
    for (const Case& c : cases) {
        rec.clear();
        std::string list = "old";
        const qv::ScanResult r = qv::ScanDirectory(c.path, "*.*", list);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.error.code, 3) << c.path;
        EXPECT_EQ(list, "old");
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].text, "The directory " + c.path + " cannot be read!\r\n" + c.reason);
        EXPECT_EQ(rec.boxes[0].caption, "Warning!");

        rec.clear();
        std::vector<qv::DirectoryRow> dirs{{c.path, true}};
        std::int64_t total = 7;
        EXPECT_EQ(qv::ScanDirTree(c.path, "*.*", dirs, total).code, 3);
        EXPECT_EQ(dirs.size(), 1u);
        EXPECT_EQ(total, 0);
        EXPECT_EQ(rec.boxes.size(), 1u);
    }
    // Unattended: no box, but still the failure.
    rec.clear();
    qv::Mem.DoTask = 2;
    std::string list;
    EXPECT_EQ(qv::ScanDirectory(dir.file("missing"), "*.*", list).error.code, 3);
    qv::Mem.DoTask = 0;
    EXPECT_TRUE(rec.boxes.empty());

    // Permissions bind everybody but the superuser.
    if (::geteuid() != 0) {
        fs::create_directory(dir.file("locked"));
        fs::permissions(dir.file("locked"), fs::perms::none);
        const qv::ScanResult r = qv::ScanDirectory(dir.file("locked"), "*.*", list);
        EXPECT_EQ(r.error.code, 5);
        EXPECT_EQ(rec.lastText(),
                  "The directory " + dir.file("locked") + " cannot be read!\r\nAccess Denied");
        fs::permissions(dir.file("locked"), fs::perms::owner_all);
    }
}

TEST(DirScan, TreeHoldsEveryDirectoryBelowBreadthFirstWithTheMatchingBytes) {
    Recorder rec;
    TempDir dir;
    const std::string top = dir.path().string();
    fs::create_directories(dir.file("B/B1/B11"));
    fs::create_directories(dir.file("A"));
    fs::create_directories(dir.file(".cache/deep"));  // hidden: left out with all below it
    qvtest::writeFile(dir.file("top.mbx"), 10);
    qvtest::writeFile(dir.file("A/a.MBX"), 20);
    qvtest::writeFile(dir.file("B/B1/b.mbx"), 300);
    qvtest::writeFile(dir.file("B/B1/b.txt"), 4000);
    qvtest::writeFile(dir.file(".cache/deep/c.mbx"), 50000);
    // A file of more than 4 GB (sparse) counts with its whole size.
    qvtest::writeFile(dir.file("B/big.mbx"), 0);
    fs::resize_file(dir.file("B/big.mbx"), 5'000'000'000LL);
    // Links back up, or to a folder already met, are taken once: no endless walk.
    fs::create_directory_symlink(top, dir.file("B/B1/up"));
    fs::create_directory_symlink(dir.file("A"), dir.file("Alink"));

    std::vector<qv::DirectoryRow> dirs{{top, true}};
    std::int64_t total = 0;
    EXPECT_FALSE(qv::ScanDirTree(top, "*.MBX", dirs, total));
    EXPECT_EQ(pathsOf(dirs), (std::vector<std::string>{top, top + "/A", top + "/B", top + "/B/B1",
                                                       top + "/B/B1/B11"}));
    for (const qv::DirectoryRow& r : dirs) EXPECT_TRUE(r.scanned) << r.path;
    EXPECT_EQ(total, 10 + 20 + 300 + 5'000'000'000LL);

    // No mask: the directories still, no bytes.
    dirs = {{top, true}};
    EXPECT_FALSE(qv::ScanDirTree(top, "", dirs, total));
    EXPECT_EQ(dirs.size(), 5u);
    EXPECT_EQ(total, 0);

    // A directory without subdirectories: the list holds only it.
    dirs = {{dir.file("A"), true}};
    EXPECT_FALSE(qv::ScanDirTree(dir.file("A"), "*.mbx", dirs, total));
    EXPECT_EQ(pathsOf(dirs), std::vector<std::string>{dir.file("A")});
    EXPECT_EQ(total, 20);
    EXPECT_TRUE(rec.boxes.empty());
}

TEST(DirScan, FileQueueHoldsOneRowPerNameLastNameFirst) {
    TempDir dir;
    qvtest::writeFile(dir.file("one.mbx"), 11);
    qvtest::writeFile(dir.file("two;2.mbx"), 22);
    qvtest::writeFile(dir.file("a*.mbx"), 3);
    qvtest::writeFile(dir.file("ab.mbx"), 40);  // a "*" in a listed name is no wild card
    fs::resize_file(dir.file("one.mbx"), 6'000'000'000LL);
    std::vector<qv::SourceFileRow> rows{{"stale", 1}};
    const std::string list = qv::joinFileList({"one.mbx", "two;2.mbx", "a*.mbx", "gone.mbx"});
    EXPECT_EQ(qv::FillFileQueue(dir.path().string(), list, rows), 6'000'000'000LL + 22 + 3);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "gone.mbx");
    EXPECT_EQ(rows[0].size, 0);
    EXPECT_EQ(rows[1].name, "a*.mbx");
    EXPECT_EQ(rows[1].size, 3);
    EXPECT_EQ(rows[2].name, "two;2.mbx");
    EXPECT_EQ(rows[2].size, 22);
    EXPECT_EQ(rows[3].name, "one.mbx");
    EXPECT_EQ(rows[3].size, 6'000'000'000LL);

    EXPECT_EQ(qv::FillFileQueue(dir.path().string(), " ", rows), 0);
    EXPECT_TRUE(rows.empty());
}

}  // namespace
