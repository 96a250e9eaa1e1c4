// The numbered-file layer: use counts, disk names, recovery of open errors, the probe.
#include "core/filelayer.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "installation.h"
#include "readers/xbasefixture.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qvtest::Installation;
using qvtest::Recorder;

namespace {

// Drives OP_CLOSE with an action and one or more file numbers against a temporary installation,
// then looks at three places: the use count in the file table, the files on disk, and the
// Recorder, which collects message boxes and program ends so that a fatal error can be checked
// like any other result. Own files are created, repaired or refused on opening, while foreign ones
// (11 and 12) report an error code and let the program go on. Settings such as Dirnamn,
// FileTmpName and the owner strings are shared state that decides the disk name and access, so
// each test sets them before it opens.
class FileLayer : public ::testing::Test {
protected:
    Recorder rec;
    Installation inst;
};

TEST_F(FileLayer, NestedOpensShareOneUseCount) {
    qv::OP_CLOSE(qv::kOpen, 5);
    qv::OP_CLOSE(qv::kOpen, 5);
    EXPECT_EQ(qv::fileEntry(5)->useCount, 2);
    qv::OP_CLOSE(qv::kClose, 5);
    EXPECT_TRUE(qv::Person.isOpen());
    qv::OP_CLOSE(qv::kClose, 5);
    EXPECT_FALSE(qv::Person.isOpen());
    qv::OP_CLOSE(qv::kClose, 5);  // one close too many does no harm
    EXPECT_EQ(qv::fileEntry(5)->useCount, 0);
    // The further arguments are more file numbers, opened by the same call. File 5 reaches a count
    // of 3 with the open below, and the later kCloseNow names 5 alone, so Codes has to stay open.
    qv::OP_CLOSE(qv::kOpen, 5, 1, 9);
    qv::OP_CLOSE(qv::kOpen, 5, 1, 9);
    qv::OP_CLOSE(qv::kOpen, 5);
    qv::OP_CLOSE(qv::kCloseNow, 5);  // action 4 closes at once at count 3
    EXPECT_FALSE(qv::Person.isOpen());
    EXPECT_EQ(qv::fileEntry(5)->useCount, 0);
    EXPECT_TRUE(qv::Codes.isOpen());
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_TRUE(rec.halts.empty());
}

// The table leaves out 11 and 12, which are foreign files and are not created on opening, and 14,
// which has no definition.
TEST_F(FileLayer, NewInstallationCreatesEveryOwnFileOnItsFirstOpen) {
    struct Where {
        int number;
        const char* rel;
    } files[] = {
        {1, "DATA/F1/IDX001.TPS"},  {2, "CFG/IDX002.TPS"},      {3, "DATA/F1/IDX003.TPS"},
        {4, "DATA/F1/IDX004.TPS"},  {5, "DATA/F1/IDX005.TPS"},  {6, "DATA/F1/IDX006.TPS"},
        {7, "DATA/F1/IDX007.TPS"},  {8, "CFG/IDX008.TPS"},      {9, "DATA/F1/IDX009.TPS"},
        {10, "TEMP/IDX010.TPS"},    {13, "DATA/F1/IDX013.TPS"}, {17, "DATA/F1/IDX017.TPS"},
        {18, "CFG/IDX018.TPS"},     {19, "TEMP/IDX019.TPS"},    {22, "DATA/F1/IDX022.DAT"},
        {23, "DATA/F1/IDX023.TPS"}, {24, "TEMP/IDX024.TPS"},    {25, "DATA/F1/IDX025.TPS"},
        {26, "CFG/IDX026.TPS"},     {27, "CFG/IDX027.TPS"},     {28, "WIDX/F1/IDX028.DAT"},
        {29, "WIDX/F1/IDX029.TPS"}, {30, "CFG/IDX030.TPS"},     {32, "TEMP/IDX032.TPS"},
        {33, "WIDX/F1/IDX033.DAT"}, {34, "CFG/IDX034.TPS"},     {35, "CFG/IDX035.TPS"},
        {39, "WIDX/F1/IDX039.TPS"},
    };
    for (const Where& w : files) {
        SCOPED_TRACE(w.number);
        qv::OP_CLOSE(qv::kOpen, w.number);
        // FileName holds the disk name worked out by the latest open, so it must be compared
        // before the next round overwrites it.
        EXPECT_EQ(qv::FileName.str(), inst.path(w.rel));
        EXPECT_TRUE(fs::exists(inst.path(w.rel)));
        EXPECT_TRUE(qv::fileEntry(w.number)->file->isOpen());
        qv::OP_CLOSE(qv::kClose, w.number);
    }
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_TRUE(rec.halts.empty());
    // The encrypted ones are written under the installation's owner strings.
    qv::DataFile forums(qv::Forums.decl());
    // A second DataFile with the same declaration bypasses the file layer, so the owner string can
    // be chosen by hand. File 2 takes the short string; the long one is tried first and must be
    // refused.
    forums.setName(inst.path("CFG/IDX002.TPS"));
    forums.setOwner("Long-Owner-2");
    EXPECT_FALSE(forums.open());
    forums.setOwner("Short-1");
    EXPECT_TRUE(forums.open()) << forums.errorText();
}

TEST_F(FileLayer, WordIndexFolderIsMadeBeforeAnyOfItsFilesOpens) {
    // Every number gets a folder of its own, for example WIDX/F39 for file 39. With one shared
    // folder the first open would create it and the other three would prove nothing.
    for (int n : {39, 28, 29, 33}) {
        SCOPED_TRACE(n);
        qv::Mem.Dirnamn = "F" + std::to_string(n);
        ASSERT_FALSE(fs::exists(inst.path("WIDX/F" + std::to_string(n))));
        qv::OP_CLOSE(qv::kOpen, n);
        EXPECT_TRUE(qv::fileEntry(n)->file->isOpen());
        EXPECT_TRUE(fs::is_directory(inst.path("WIDX/F" + std::to_string(n))));
        qv::OP_CLOSE(qv::kClose, n);
    }
    EXPECT_TRUE(rec.halts.empty());
}

// Writes file `number` in the database folder with an older layout: one more field.
void writeOldLayout(Installation& inst, int number, int records) {
    // Label and prefix come from the current declaration, so that the field list and keys are what
    // sets the two layouts apart. The old record is three ulongs, 3 * 4 = 12 bytes.
    qv::DataFile& now = *qv::fileEntry(number)->file;
    qv::FileDecl old(now.decl().label(), now.decl().prefix(), qv::Driver::TopSpeed);
    old.ulong("ID").ulong("MSGNUMBER").ulong("EXTRA");
    old.key("IdKey", {qv::asc("ID")}, qv::kPrimary);
    qv::DataFile f(old);
    // FileNrPath leaves the path for this number in FileName, so the file lands exactly where the
    // next OP_CLOSE will look for it.
    qv::FileNrPath(number);
    f.setName(qv::FileName.str());
    // A failed ASSERT leaves this helper but not the test that called it; the test then goes on
    // and fails at its own checks.
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open());
    for (int i = 1; i <= records; ++i) {
        f.clear();
        // The primary key needs a different ID in each record, hence the loop counter.
        f.field("ID") = i;
        ASSERT_TRUE(f.add());
    }
    (void)inst;
}

// The same wrong layout is written twice and differs only in its number of records, so the size
// alone decides between a silent new file and the end of the program.
TEST_F(FileLayer, ChangedLayoutIsRecreatedBelowItsLimitAndEndsTheProgramAbove) {
    // File 9 may hold less than 770 bytes of records (12-byte records here).
    writeOldLayout(inst, 9, 50);  // 600 bytes
    qv::OP_CLOSE(qv::kOpen, 9);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_TRUE(rec.halts.empty());
    ASSERT_TRUE(qv::SIndex.isOpen());
    // None of the 50 old records is carried over: the file now has the current layout and is
    // empty.
    EXPECT_EQ(qv::SIndex.records(), 0);
    // The file has to be closed here, because the next step writes a new one under the same name.
    qv::OP_CLOSE(qv::kClose, 9);

    writeOldLayout(inst, 9, 70);  // 840 bytes
    qv::OP_CLOSE(qv::kOpen, 9);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "The file " + inst.path("DATA/F1/IDX009.TPS") +
                                     " cannot be opened\r\nas the file definition is "
                                     "incorrect.\r\nQuelVane will terminate.");
    EXPECT_EQ(rec.boxes[0].caption, " File Open Error - Invalid record declaration");
    ASSERT_EQ(rec.halts.size(), 1u);
    EXPECT_FALSE(qv::SIndex.isOpen());
    // A failed open must not count as a use, or a later close would be matched against an open
    // that never happened.
    EXPECT_EQ(qv::fileEntry(9)->useCount, 0);
    EXPECT_TRUE(fs::exists(inst.path("DATA/F1/IDX009.TPS")));  // nothing of it was lost

    // The refused open above left one box and one halt; without clearing them the count of halts
    // below would be 2.
    rec.clear();
    writeOldLayout(inst, 3, 1);  // file 3 is never re-created, however small
    qv::OP_CLOSE(qv::kOpen, 3);
    EXPECT_EQ(rec.halts.size(), 1u);
}

// Each old record takes 4 + 500 = 504 bytes, so 100 of them come to 50400 bytes. That is far above
// the limit of 770 that stops file 9, yet this file is still replaced without a halt.
TEST_F(FileLayer, SearchResultSetIsAlwaysRecreated) {
    qv::DataFile& now = qv::Search;
    qv::FileDecl old(now.decl().label(), "SEA", qv::Driver::TopSpeed);
    old.ulong("ID").string("OLD", 500);
    old.key("IdKey", {qv::asc("ID")}, qv::kPrimary);
    qv::DataFile f(old);
    f.setName(inst.path("TEMP/IDX032.TPS"));
    ASSERT_TRUE(f.create());
    ASSERT_TRUE(f.open());
    for (int i = 1; i <= 100; ++i) {
        f.clear();
        f.field("ID") = i;
        ASSERT_TRUE(f.add());
    }
    f.close();
    qv::OP_CLOSE(qv::kOpen, 32);
    EXPECT_TRUE(rec.halts.empty());
    EXPECT_TRUE(qv::Search.isOpen());
    EXPECT_EQ(qv::Search.records(), 0);
}

TEST_F(FileLayer, UndefinedNumberEndsTheProgram) {
    qv::OP_CLOSE(qv::kOpen, 14, 5);
    // The line end counts towards the 25: 23 visible characters plus CR and LF. (40 - 25) / 2
    // gives 7 spaces before and leaves 8 after, which appear at the start of the second line. That
    // line has (40 - 24) / 2 = 8 on both sides.
    ASSERT_EQ(rec.boxes.size(), 1u);
    // Each line centred in 40 characters: 25 and 24 characters long.
    EXPECT_EQ(rec.boxes[0].text, std::string(7, ' ') + "File no 14 not defined!\r\n" +
                                     std::string(8, ' ') + std::string(8, ' ') +
                                     "QuelVane will terminate!" + std::string(8, ' '));
    EXPECT_EQ(rec.boxes[0].caption, "Program Failure!");
    EXPECT_EQ(rec.halts, std::vector<std::string>{"Program Failure!"});
    // File 5 stands after 14 in the same call. The recorder lets the call return instead of ending
    // the process, so the layer itself must stop working through the list.
    EXPECT_FALSE(qv::Person.isOpen());  // nothing after the end
}

TEST_F(FileLayer, ProbeShowsNothingAndOnlyFlagsALayoutDifference) {
    qv::Mem.Dirnamn = "F77";  // no such folder
    // Missing files do not raise the flag, and the probe must not create the word index folder as
    // a normal open would.
    qv::OP_CLOSE(qv::kProbe, 28, 3, 5);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_TRUE(rec.halts.empty());
    EXPECT_EQ(qv::IndexingInProgress, 0);
    EXPECT_FALSE(fs::exists(inst.path("WIDX/F77")));

    // The folder is set back before the old file is written, since its path depends on this name
    // and the check at the end looks under F1.
    qv::Mem.Dirnamn = "F1";
    writeOldLayout(inst, 3, 5);
    qv::OP_CLOSE(qv::kProbe, 3);
    // The flag is the probe's only answer to a layout difference; a normal open of the same file
    // would show a box and halt, as file 3 is not re-created.
    EXPECT_EQ(qv::IndexingInProgress, 1);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_FALSE(qv::MsgNmbr.isOpen());
    EXPECT_TRUE(fs::exists(inst.path("DATA/F1/IDX003.TPS")));  // a probe repairs nothing
}

TEST_F(FileLayer, MissingForeignFileIsTheCallersErrorNotANewFile) {
    // File 12 has no fixed disk name but takes it from FileTmpName, which must therefore be set
    // before the open.
    qv::FileTmpName = inst.path("elsewhere/source.cab");
    // The folder exists and only the file is absent, so the expected code is a missing file and
    // not a missing path.
    fs::create_directories(inst.path("elsewhere"));
    qv::OP_CLOSE(qv::kOpen, 12);
    EXPECT_FALSE(fs::exists(inst.path("elsewhere/source.cab")));
    EXPECT_FALSE(qv::DOS.file.isOpen());
    EXPECT_EQ(qv::DOS.file.errorCode(), qv::err::kFileNotFound);
    EXPECT_EQ(qv::fileEntry(12)->useCount, 0);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_TRUE(rec.halts.empty());
    // Once it is there, it opens read-only under its own name.
    std::ofstream(inst.path("elsewhere/source.cab")) << "bytes";
    qv::OP_CLOSE(qv::kOpen, 12);
    EXPECT_TRUE(qv::DOS.file.isOpen());
    EXPECT_EQ(qv::DOS.file.accessMode(), qv::Access::ReadOnlyShared);
}

// A source table opens through the xBase driver; one that is damaged, lacks its memo file or
// has another layout is the caller's error, and the program goes on.
TEST_F(FileLayer, AnXBaseSourceTableOpensAndADamagedOneIsTheCallersError) {
    // The good table has the full field list with its memo; the other has a single field, so it is
    // a valid table that does not fit the declaration.
    qvtest::XBaseTable good(qvtest::hreFields());
    good.add({{"FORUM_NAME", "GAMERS"}, {"MSG_TEXT", "text"}});
    qvtest::XBaseTable other({{"FORUM_NAME", 'C', 20}});
    other.add({{"FORUM_NAME", "GAMERS"}});
    const std::string base = inst.path("RECV");
    qv::FileTmpName = base + ".DBF";
    // Each case writes its own files just before the open, so the order matters only in that the
    // previous table must be closed by then.
    struct Case {
        const char* what;
        std::function<void()> write;
        int code;
    } cases[] = {
        {"a good table", [&] { good.write(base); }, qv::err::kNone},
        {"cut in its header", [&] { std::ofstream(base + ".DBF") << good.dbf().substr(0, 40); },
         qv::err::kInvalidDataFile},
        {"without its memo file",
         [&] {
             good.write(base);
             fs::remove(base + ".FPT");
         },
         qv::err::kInvalidMemo},
        {"of another layout", [&] { other.write(base); }, qv::err::kRecordDeclaration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write();
        qv::OP_CLOSE(qv::kOpen, 11);
        EXPECT_EQ(qv::HRE.file.errorCode(), c.code);
        EXPECT_EQ(qv::HRE.file.isOpen(), c.code == qv::err::kNone);
        // Only the good table counts as in use; the three failures leave the count at 0.
        EXPECT_EQ(qv::fileEntry(11)->useCount, c.code == qv::err::kNone ? 1 : 0);
        EXPECT_TRUE(rec.boxes.empty());
        EXPECT_TRUE(rec.halts.empty());
        // Closing at once also suits the failed cases, where the count is already 0, and it frees
        // the good table before the next case overwrites it.
        qv::OP_CLOSE(qv::kCloseNow, 11);
    }
}

// The same damage is repaired under three values of DoTask. The rebuild must happen each time,
// while the box appears for 0 and not for 2 or 6.
TEST_F(FileLayer, BadKeysAreRebuiltWithANoticeThatUnattendedRunsDoNotShow) {
    for (int task : {0, 2, 6}) {
        SCOPED_TRACE(task);
        rec.clear();
        qv::OP_CLOSE(qv::kOpen, 5);
        qv::PER.file.clear();
        qv::PER.PERSONID = 7;
        qv::PER.PERSONSTRING = "JOHN SMITH";
        ASSERT_TRUE(qv::Person.add());
        qv::OP_CLOSE(qv::kClose, 5);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(inst.path("DATA/F1/IDX005.TPS").c_str(), &db), SQLITE_OK);
        // The data file is an SQLite database in which a key is an index, so dropping one damages
        // the key and leaves the record intact. The layer has closed the file by then, and this
        // connection is closed before it opens again.
        ASSERT_EQ(sqlite3_exec(db, "DROP INDEX ix1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        qv::Mem.DoTask = static_cast<std::uint8_t>(task);
        qv::OP_CLOSE(qv::kOpen, 5);
        // The task value is needed during the open alone and is reset at once, so that it does not
        // affect the steps after it.
        qv::Mem.DoTask = 0;
        EXPECT_TRUE(rec.halts.empty());
        ASSERT_TRUE(qv::Person.isOpen());
        if (task == 0) {
            ASSERT_EQ(rec.boxes.size(), 1u);
            EXPECT_EQ(rec.boxes[0].caption, "File Open Error - Bad keys");
            EXPECT_EQ(rec.boxes[0].text, "The file " + inst.path("DATA/F1/IDX005.TPS") +
                                             " cannot be opened\r\ndue to corrupted "
                                             "indices.\r\nAutomatic rebuild will take place.");
        } else {
            EXPECT_TRUE(rec.boxes.empty());
        }
        qv::PER.file.clear();
        // Finding JOHN SMITH by a lower-case name shows both that the key is back and that it
        // ignores case.
        qv::PER.PERSONSTRING = "john smith";
        EXPECT_TRUE(qv::Person.get(qv::PER.StringKey));
        // Removes the record just fetched, so that the next round can add PERSONID 7 to an empty
        // file again.
        ASSERT_TRUE(qv::Person.remove());
        qv::OP_CLOSE(qv::kClose, 5);
    }
}

TEST_F(FileLayer, WordListCutShortIsRebuiltWithItsWholeRecords) {
    qv::OP_CLOSE(qv::kOpen, 28);
    for (int id : {1, 2, 3}) {
        qv::WordList.clear();
        qv::WordList.field("WORDID") = id;
        qv::WordList.field("THEWORD") = "word" + std::to_string(id);
        ASSERT_TRUE(qv::WordList.add());
    }
    qv::OP_CLOSE(qv::kClose, 28);
    const std::string path = inst.path("WIDX/F1/IDX028.DAT");
    fs::resize_file(path, fs::file_size(path) - 10);  // into the third record
    qv::OP_CLOSE(qv::kOpen, 28);
    EXPECT_TRUE(rec.halts.empty());
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "File Open Error - Bad keys");
    ASSERT_TRUE(qv::WordList.isOpen());
    // The third record lost its last 10 bytes and is dropped as a whole; the two before it
    // survive.
    EXPECT_EQ(qv::WordList.records(), 2);
    qv::WordList.clear();
    // The word was stored as word2, so this search needs the rebuilt key and its disregard of
    // case.
    qv::WordList.field("THEWORD") = "WORD2";
    ASSERT_TRUE(qv::WordList.get(qv::WordList.key("by_theWord")));
    EXPECT_EQ(qv::WordList.field("WORDID").num(), 2);
    qv::OP_CLOSE(qv::kClose, 28);
}

TEST_F(FileLayer, FatalOpenErrorsTellTheUserAndEnd) {
    struct Case {
        const char* setup;
        std::string text, caption, haltText;
    };
    // A missing database folder.
    qv::Mem.FileDir = inst.path("NOWHERE");
    qv::OP_CLOSE(qv::kOpen, 5);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "The path " + inst.path("NOWHERE/F1/") +
                                     " does not exist.\r\nQuelVane will terminate.");
    EXPECT_EQ(rec.boxes[0].caption, "Path Not Found");
    // The halt text is separate from the box text: the box names the missing path, the halt tells
    // the user what to do.
    EXPECT_EQ(rec.halts, std::vector<std::string>{
                             "Check your directory setup in Preferences and run File/Rebuild."});
    EXPECT_EQ(qv::fileEntry(5)->useCount, 0);

    // An encrypted file under another owner string: the general message with the code.
    rec.clear();
    qv::Mem.FileDir = inst.path("DATA");
    // This open creates the file under the installation's owner strings. It must be closed before
    // the strings change, so that the next open has to read it with the new ones.
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::OP_CLOSE(qv::kCloseNow, 2);
    qv::SetOwnerStrings("Other-1", "Long-Owner-2");
    qv::OP_CLOSE(qv::kOpen, 2);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "File Open Error");
    // rfind with position 0 returns 0 only if the text begins with the given string. What follows
    // the error number is left open.
    EXPECT_EQ(
        rec.boxes[0].text.rfind(
            "The file " + inst.path("CFG/IDX002.TPS") + " cannot be opened.\r\nError no 36\r\n", 0),
        0u)
        << rec.boxes[0].text;
    EXPECT_EQ(rec.halts.size(), 1u);
    // A file that cannot be decrypted must be kept, not replaced by an empty one.
    EXPECT_TRUE(fs::exists(inst.path("CFG/IDX002.TPS")));
}

TEST_F(FileLayer, EmptyPackAndRemove) {
    qv::OP_CLOSE(qv::kOpen, 9);
    for (std::uint32_t i = 1; i <= 3; ++i) {
        qv::SIN.file.clear();
        qv::SIN.ID = i;
        ASSERT_TRUE(qv::SIndex.add());
    }
    qv::OP_CLOSE(qv::kClose, 9);
    // Packing works on a closed file and keeps all three records.
    qv::OP_CLOSE(qv::kPack, 9);
    qv::OP_CLOSE(qv::kOpen, 9);
    EXPECT_EQ(qv::SIndex.records(), 3);
    qv::OP_CLOSE(qv::kClose, 9);
    qv::OP_CLOSE(qv::kEmpty, 9);
    // Emptying, too, leaves the file closed, so it is opened again to count its records.
    EXPECT_FALSE(qv::SIndex.isOpen());
    qv::OP_CLOSE(qv::kOpen, 9);
    EXPECT_EQ(qv::SIndex.records(), 0);
    // The file is still open here. Removal has to close it, bring its count to 0 and delete the
    // lock file beside it as well.
    qv::OP_CLOSE(qv::kRemove, 9);
    EXPECT_FALSE(fs::exists(inst.path("DATA/F1/IDX009.TPS")));
    EXPECT_FALSE(fs::exists(inst.path("DATA/F1/IDX009.TPS.LCK")));
    EXPECT_EQ(qv::fileEntry(9)->useCount, 0);
    qv::OP_CLOSE(qv::kRemove, 9);  // removing what is not there is no error
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_TRUE(rec.halts.empty());
}

// Each part of a path is put in upper case and loses spaces and characters such as ; = , and
// brackets. If more than 8 characters remain, or the extension has more than 3, the name is cut to
// 6 and gets ~1: "Long Directory Name" becomes LONGDI~1, and file.text becomes FILE~1.TEX. A part
// of exactly 8, like abcdefgh, stays whole.
TEST(DosShortName, ByTheRule) {
    Recorder rec;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\Long Directory Name\\file.txt", "C:\\LONGDI~1\\FILE.TXT"},
        {"C:\\Long Directory Name\\file.text", "C:\\LONGDI~1\\FILE~1.TEX"},
        {"C:\\Program Files\\QVane\\CFG\\IDX008.TPS", "C:\\PROGRA~1\\QVANE\\CFG\\IDX008.TPS"},
        {"c:/data/f1/idx003.tps", "C:\\DATA\\F1\\IDX003.TPS"},
        {"D:\\a;b=c,d\\x[1].txt", "D:\\ABCD\\X1.TXT"},
        {"C:\\short\\", "C:\\SHORT\\"},
        {"C:\\dir.", "C:\\DIR"},
        {"\\\\server\\share name\\f", "\\\\SERVER\\SHAREN~1\\F"},
        {"C:\\abcdefgh\\abcdefghi", "C:\\ABCDEFGH\\ABCDEF~1"},
    };
    for (const Case& c : cases) EXPECT_EQ(qv::DosShortName(c.in), c.out) << c.in;
    EXPECT_TRUE(rec.boxes.empty());
    // A path going upwards has no short form: the result is empty and one box explains why. The
    // check before it makes sure that this box does not come from the table.
    EXPECT_EQ(qv::DosShortName("..\\up\\file.txt"), "");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "..\\ notation not supported.");
    EXPECT_EQ(rec.boxes[0].caption, "Path not valid");
    EXPECT_EQ(rec.boxes[0].icon, qv::Icon::None);
}

}  // namespace
