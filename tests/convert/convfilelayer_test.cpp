// The conversion program's file table and its variant of the file layer.
#include "convert/convfilelayer.h"

#include <filesystem>

#include "convert/convsettings.h"
#include "dictionary/dictionary.h"
#include "oldinstall.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qvtest::OldInstallation;
using qvtest::Recorder;
using qvtest::TempDir;

namespace {

// Both directory globals must be set before the table is asked, because the path is put together
// from them at the call. The hundreds digit chooses another place for the same disk name: 2 gives
// CFG/IDX002.TPS, 102 gives IDX002.TPS in the program directory. 125 to 130 keep their own three
// digits.
TEST(ConvFileTable, DiskNamesByNumber) {
    OldInstallation inst;
    qv::conv::ConvDataDir = inst.path("DATA");
    qv::conv::ConvDirName = "F7";
    const struct {
        int number;
        const char* rel;
    } cases[] = {
        {1, "DATA/F7/IDX001.TPS"},   {2, "CFG/IDX002.TPS"},       {8, "CFG/IDX008.TPS"},
        {13, "DATA/F7/IDX013.TPS"},  {16, "IDX016.TPS"},          {27, "CFG/IDX027.TPS"},
        {101, "DATA/F7/IDX001.TPS"}, {102, "IDX002.TPS"},         {108, "IDX008.TPS"},
        {113, "DATA/F7/IDX013.TPS"}, {125, "DATA/F7/IDX125.TPS"}, {128, "DATA/F7/IDX128.TPS"},
        {129, "CFG/IDX129.TPS"},     {130, "CFG/IDX130.TPS"},     {202, "CFG/IDX002.TPS"},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::conv::ConvFileNrPath(c.number), inst.path(c.rel));
    // A number without an entry gives an empty path instead of a name made from its digits.
    EXPECT_EQ(qv::conv::ConvFileNrPath(14), "");
}

// The 3.60 files are written for the main program, which must find its own layouts.
TEST(ConvFileTable, TheNewLayoutsAreTheMainProgramsOwn) {
    using namespace qv::conv;
    const std::pair<const qv::DataFile*, const qv::DataFile*> pairs[] = {
        {&COD, &qv::Codes},  {&FOR, &qv::Forums},   {&MSG, &qv::MsgNmbr},  {&TXT, &qv::MsgText},
        {&PER, &qv::Person}, {&SEC, &qv::Sections}, {&THR, &qv::Threads},  {&CTL, &qv::Control},
        {&SIN, &qv::SIndex}, {&MAI, &qv::Mail},     {&FLI, &qv::FLI.file},
    };
    // Signatures are compared rather than field lists, so a field changed on one side alone fails
    // here, with the label of the file in the message.
    for (const auto& [ours, main] : pairs) {
        EXPECT_EQ(ours->decl().signature(), main->decl().signature()) << main->decl().label();
        EXPECT_EQ(ours->decl().isEncrypted(), main->decl().isEncrypted());
    }
    // These layouts are not compared with one of the main program, so their record lengths in
    // bytes are pinned as plain numbers. A change of length would make files of existing
    // installations unreadable.
    const std::pair<const qv::DataFile*, std::size_t> sizes[] = {
        {&OL1, 70}, {&BOX, 109}, {&OL3, 128}, {&OL4, 226},
        {&OL5, 12}, {&OL6, 33},  {&MO1, 741}, {&MO2, 16},
    };
    for (const auto& [decl, size] : sizes)
        EXPECT_EQ(decl->recordSize(), size) << decl->decl().label();
}

// 8 and 108 are two places of one declaration, CTL, and so work on one count. Opening raises it to
// 1 and then 2.
TEST(ConvFileLayer, NumbersOfOneDeclarationShareTheirUseCount) {
    Recorder rec;
    OldInstallation inst;
    inst.writeControl(355);
    qv::conv::OP_CLOSE(qv::kOpen, 8);
    qv::conv::OP_CLOSE(qv::kOpen, 108);  // only raises the count: IDX008.TPS is not opened
    EXPECT_FALSE(inst.has("IDX008.TPS"));
    EXPECT_EQ(*qv::conv::convFileEntry(108)->useCount, 2);
    // This close takes the count from 2 to 1, so CTL stays open. The close of 108 brings it to 0
    // and closes the file, although it was opened under 8.
    qv::conv::OP_CLOSE(qv::kClose, 8);
    EXPECT_TRUE(qv::conv::CTL.isOpen());
    qv::conv::OP_CLOSE(qv::kClose, 108);
    EXPECT_FALSE(qv::conv::CTL.isOpen());
    EXPECT_TRUE(rec.boxes.empty());
}

TEST(ConvFileLayer, OpensExclusively) {
    Recorder rec;
    OldInstallation inst;
    inst.writeControl(355);
    qv::conv::OP_CLOSE(qv::kOpen, 8);
    // A second file object with the same declaration, name and owner stands for another user of
    // the file.
    qv::DataFile other(qv::conv::CTL.decl());
    other.setName(inst.path("CFG/IDX008.TPS"));
    // Without the right owner the open below could fail for that reason, and the test would say
    // nothing about sharing.
    other.setOwner(qvtest::kSettingsOwner);
    EXPECT_FALSE(other.open(qv::Access::ReadWriteShared));
    qv::conv::OP_CLOSE(qv::kClose, 8);
    // The same object opens once the layer has let go, which shows that the refusal above came
    // from the exclusive open.
    EXPECT_TRUE(other.open(qv::Access::ReadWriteShared)) << other.errorText();
}

// A file list of another layout is re-created silently under 770 bytes of records and ends the
// program with a message at or above it; of the others only 1 and 9 are ever re-created.
TEST(ConvFileLayer, ReCreatesOnlyTheSmallFilesOfItsOwnList) {
    // 640 bytes lie under the limit of 770 and 800 above it, so the two rounds take the two
    // different ways.
    for (const int records : {40, 50}) {  // 16 bytes each: 640 and 800
        Recorder rec;
        OldInstallation inst;
        std::vector<qvtest::OldImportFile> files;
        for (int i = 0; i < records; ++i) files.push_back({static_cast<std::uint32_t>(i), "X"});
        // The list is written in the 3.5x layout, so opening 27 with the 3.60 declaration meets a
        // mismatch.
        inst.write35FileList(files);
        qv::conv::OP_CLOSE(qv::kOpen, 27);
        if (records == 40) {
            EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
            EXPECT_TRUE(qv::conv::FLI.isOpen());
            // No records means the file was made anew; the 40 old ones are gone.
            EXPECT_EQ(qv::conv::FLI.records(), 0);
        } else {
            ASSERT_EQ(rec.boxes.size(), 1u);
            EXPECT_EQ(rec.lastText(), "The file " + inst.path("CFG/IDX027.TPS") +
                                          " cannot be opened\r\nas the file definition is "
                                          "incorrect.\r\nQuelVane will terminate.");
            EXPECT_EQ(rec.lastCaption(), " File Open Error - Invalid record declaration");
            // The recorder notes the halt instead of ending the process, so the test can go on
            // after it.
            EXPECT_EQ(rec.halts.size(), 1u);
        }
    }
    // The settings file of another layout is never re-created, whatever its size.
    Recorder rec;
    OldInstallation inst;
    // A file of the MO2 layout is put under the name of number 16. It holds no records and is thus
    // far below 770 bytes, which shows that size plays no part for this number.
    qv::DataFile wrong(qv::conv::MO2.decl());
    wrong.setName(inst.path("IDX016.TPS"));
    ASSERT_TRUE(wrong.create());
    qv::conv::OP_CLOSE(qv::kOpen, 16);
    EXPECT_EQ(rec.halts.size(), 1u);
    EXPECT_TRUE(inst.has("IDX016.TPS"));
}

TEST(ConvFileLayer, ANumberOutsideTheTableEndsTheProgram) {
    Recorder rec;
    OldInstallation inst;
    // 14 is the number for which ConvFileNrPath gives an empty path; opening it is an error of the
    // program and not of the installation.
    qv::conv::OP_CLOSE(qv::kOpen, 14);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_NE(rec.lastText().find("File no 14 not defined!"), std::string::npos);
    EXPECT_EQ(rec.lastCaption(), "Program Failure!");
    EXPECT_EQ(rec.halts, std::vector<std::string>{"Program Failure!"});
}

TEST(ConvFileLayer, TheProbeCreatesNothing) {
    Recorder rec;
    OldInstallation inst;
    // The mismatch count is global and may hold a value from an earlier test.
    qv::conv::LayoutMismatch = 0;
    qv::conv::OP_CLOSE(qv::kProbe, 2);
    // A missing file is not a mismatch, and the probe leaves it missing, where a normal open of 2
    // would create it.
    EXPECT_EQ(qv::conv::LayoutMismatch, 0);
    EXPECT_FALSE(inst.has("CFG/IDX002.TPS"));
    // Now a list of the 3.5x layout is there: the same probe reports it through LayoutMismatch and
    // shows no box.
    inst.write35List({{1, "Forum", 1, 1}});
    qv::conv::OP_CLOSE(qv::kProbe, 2);
    EXPECT_EQ(qv::conv::LayoutMismatch, 1);
    EXPECT_TRUE(rec.boxes.empty());
}

// The steps build on each other: each action finds the files the earlier ones left, so their order
// matters.
TEST(ConvDOSFunc, FileActions) {
    TempDir dir;
    const auto at = [&](const std::string& rel) { return dir.file(rel); };
    qvtest::writeFile(at("a.txt"), 10);
    qvtest::writeFile(at("b.txt"), 20);
    fs::create_directories(at("sub"));
    using qv::conv::ConvDOSFunc;
    EXPECT_TRUE(ConvDOSFunc(5, at("*.TXT")));  // without regard to case
    EXPECT_FALSE(ConvDOSFunc(5, at("*.DAT")));
    EXPECT_EQ(qv::conv::ConvGetFSize(at("*")), 30);  // the directory adds nothing
    // The copy takes both text files into sub, and the originals stay for the steps below.
    EXPECT_TRUE(ConvDOSFunc(2, dir.path().string(), at("sub"), "*.TXT"));
    EXPECT_TRUE(fs::exists(at("sub/b.txt")));
    EXPECT_FALSE(ConvDOSFunc(6, at("a.txt"), at("b.txt")));  // b.txt is there
    // Still 20 bytes: the refused move did not write the 10 bytes of a.txt over it.
    EXPECT_EQ(fs::file_size(at("b.txt")), 20u);
    // With a free target name the move succeeds and takes a.txt away, which is why deleting it
    // next fails.
    EXPECT_TRUE(ConvDOSFunc(6, at("a.txt"), at("c.txt")));
    EXPECT_FALSE(ConvDOSFunc(3, at("a.txt")));  // a missing file is a failure
    // The mask is applied inside sub, whose two copies go while the directory itself stays.
    EXPECT_TRUE(ConvDOSFunc(4, at("sub"), {}, "*.txt"));
    EXPECT_TRUE(fs::is_empty(at("sub")));
    // A mask is cut to 64 characters before the scan: what follows them does not count.
    EXPECT_TRUE(ConvDOSFunc(5, at("c.txt" + std::string(59, '*') + "zzz")));
    // This mask has 9 characters and is not cut, so the zzz counts and nothing matches. The one
    // above has 5 + 59 = 64 characters before its zzz.
    EXPECT_FALSE(ConvDOSFunc(5, at("c.txt*zzz")));
    // 7 is not a known action and gives false, even for a file that exists.
    EXPECT_FALSE(ConvDOSFunc(7, at("c.txt")));
}

TEST(ConvKonfig, ItsOwnDefaults) {
    Recorder rec;
    OldInstallation inst;
    // The directory must exist first, since the settings are created in it.
    fs::create_directories(inst.path("CFG"));
    std::int32_t v = 0;
    std::string t;
    // Call 1 comes before call 6; the values read below are the defaults of the record made by
    // these two.
    ASSERT_EQ(qv::conv::ConvKonfig(1, 0, v, t), 1);
    ASSERT_EQ(qv::conv::ConvKonfig(6, 0, v, t), 1);  // a missing record 9 is made
    EXPECT_EQ(qv::conv::ConvKonfigValue(12), 12);
    EXPECT_EQ(qv::conv::ConvKonfigValue(3), 15);
    EXPECT_EQ(qv::conv::ConvKonfigValue(58), 0);  // no defaults beyond item 42
    const std::pair<int, const char*> fonts[] = {
        {33, "Arial"}, {34, "Courier New"}, {35, "MS Sans Serif"}, {36, "Arial"}};
    // A font item answers in both output arguments: the name in t and the number 8 in v.
    for (const auto& [item, name] : fonts) {
        ASSERT_EQ(qv::conv::ConvKonfig(8, item, v, t), 1);
        EXPECT_EQ(t, name);
        EXPECT_EQ(v, 8);
    }
    EXPECT_TRUE(rec.boxes.empty());
    // An unknown type is an error of the caller: it is told in a box and halts.
    qv::conv::ConvKonfig(3, 99, v, t);
    EXPECT_EQ(rec.lastText(), "Internal Error - unvalid xType");
    EXPECT_EQ(rec.halts.size(), 1u);
}

}  // namespace
