// The minor upgrade of a 3.5x installation: both lists carried over widened, the main
// program's own file layer opens the result, and a stopped upgrade run again ends the same.
#include "convert/minorupgrade.h"

#include <filesystem>
#include <map>

#include "convert/convstartup.h"
#include "core/filelayer.h"
#include "core/owners.h"
#include "dictionary/dictionary.h"
#include "oldinstall.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qvtest::OldInstallation;
using qvtest::Recorder;

namespace {

const std::string kForty = "A forum whose name takes forty charactrs";  // 40 characters

// A 3.5x installation: names that clash once "CIS:" is cut, a 40-character name, and two
// file names of one definition, one of them 12 characters long.
void write35(OldInstallation& inst, std::uint32_t version = 355) {
    inst.writeOwnerSettings();
    inst.writeControl(version);
    inst.write35List({{1, "CIS:Forum X", 1, 1},
                      {2, "Cis:Support", 2, 3},
                      {3, "Forum X", 3, 1},
                      {4, kForty, 4, 2}});
    inst.write35FileList({{1, "A.TXT"}, {1, "ABCDEFGH.TXT"}, {2, "*.MBX"}});
}

// The lists as the main program's own file layer reads them: one line per record.
std::vector<std::string> mainProgramLists(const OldInstallation& inst) {
    qv::Mem.Net = inst.dir.path().string();
    qv::SetOwnerStrings(qvtest::kDatabaseOwner, qvtest::kSettingsOwner);
    std::vector<std::string> out;
    qv::OP_CLOSE(qv::kOpen, 2, 27);
    EXPECT_TRUE(qv::Forums.isOpen());
    qv::Forums.set(qv::FOR.ForumKey);
    while (qv::Forums.next())
        out.push_back("FOR " + std::to_string(qv::FOR.ID) + " " + qv::FOR.DESCRIPTION.str() + "|" +
                      std::to_string(qv::FOR.DIRNUMBER) + " " + std::to_string(qv::FOR.TYPE) + " " +
                      std::to_string(qv::FOR.MSGCOUNT) + " " + std::to_string(qv::FOR.CREATED) +
                      " " + qv::FOR.MAILADDRESS.str() + " " + std::to_string(qv::FOR.PERSONID) +
                      " " + qv::FOR.ALTADDRESS[3].str() + " " + std::to_string(qv::FOR.LASTMSGID) +
                      " " + std::to_string(qv::FOR.RECSLASTTIME) + " " +
                      std::to_string(qv::FOR.INDEXTYPE));
    qv::FLI.file.set(qv::FLI.IDKEY);
    while (qv::FLI.file.next())
        out.push_back("FLI " + std::to_string(qv::FLI.ID) + " " + qv::FLI.FILESPEC.str());
    qv::OP_CLOSE(qv::kClose, 2, 27);
    return out;
}

const std::vector<std::string> kUpgraded = {
    "FOR 1 Forum X|1 1 10 80001 owner1@example.org 300001 alt1@example.org 7 11 1",
    "FOR 2 Support|2 3 20 80002 owner2@example.org 300002 alt2@example.org 14 22 1",
    "FOR 3 Forum X (2)|3 1 30 80003 owner3@example.org 300003 alt3@example.org 21 33 1",
    "FOR 4 " + kForty + "|4 2 40 80004 owner4@example.org 300004 alt4@example.org 28 44 1",
    "FLI 1 A.TXT",
    "FLI 1 ABCDEFGH.TXT",
    "FLI 2 *.MBX",
};

bool upgrade() {
    return qv::conv::UpgradeFileList() && qv::conv::UpgradeDatabaseList();
}

TEST(MinorUpgrade, CarriesEveryRecordOverWidened) {
    Recorder rec;
    OldInstallation inst;
    write35(inst);
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    ASSERT_TRUE(upgrade());
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_FALSE(inst.has("CFG/IDX129.TPS"));
    EXPECT_FALSE(inst.has("CFG/IDX130.TPS"));
    EXPECT_EQ(mainProgramLists(inst), kUpgraded);
    // Run again: both lists have the 3.60 layouts and stay as they are.
    OldInstallation::closeAll();
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    EXPECT_FALSE(qv::conv::MinorUpgradeDue());
    ASSERT_TRUE(upgrade());
    EXPECT_EQ(mainProgramLists(inst), kUpgraded);
}

TEST(MinorUpgrade, OnlyTheListThatIsOldIsUpgraded) {
    Recorder rec;
    OldInstallation inst;
    inst.writeOwnerSettings();
    inst.writeControl(355);
    inst.write35List({{1, "CIS:Forum X", 1, 1}});
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    ASSERT_TRUE(upgrade());  // no import file list at all
    EXPECT_FALSE(inst.has("CFG/IDX027.TPS"));
    const auto lists = mainProgramLists(inst);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].substr(0, 14), "FOR 1 Forum X|");
}

// Every write of the upgrade in turn is the one where the run stops (each later write fails,
// as on a full disk). The program started again offers the upgrade, also after the main
// program has raised the stored version meanwhile, and ends in the same lists.
TEST(MinorUpgrade, StoppedAtEachStepAndRunAgainEndsTheSame) {
    int writes = 0;
    {
        Recorder rec;
        OldInstallation inst;
        write35(inst);
        ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
        qv::setWriteFault([&](const qv::DataFile&) {
            ++writes;
            return qv::Error{};
        });
        ASSERT_TRUE(upgrade());
        qv::setWriteFault({});
    }
    ASSERT_GT(writes, 7);  // seven adds and the two flushes at least
    for (int stopAt = 1; stopAt <= writes; ++stopAt) {
        SCOPED_TRACE("stopped at write " + std::to_string(stopAt));
        for (std::uint32_t raisedTo : {355u, 360u}) {
            Recorder rec;
            OldInstallation inst;
            write35(inst);
            ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
            int n = 0;
            qv::setWriteFault([&](const qv::DataFile&) {
                return ++n >= stopAt ? qv::Error{qv::err::kFileSystemError, "disk full"}
                                     : qv::Error{};
            });
            const bool finished = upgrade();
            qv::setWriteFault({});
            OldInstallation::closeAll();
            if (finished) {
                EXPECT_EQ(mainProgramLists(inst), kUpgraded);
                continue;
            }
            EXPECT_FALSE(rec.boxes.empty());
            EXPECT_TRUE(inst.has("CFG/IDX129.TPS") || inst.has("CFG/IDX130.TPS"));
            if (raisedTo == 360) {
                // The main program started meanwhile and stored its version.
                ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
                std::int32_t v = 360;
                std::string t;
                ASSERT_EQ(qv::conv::ConvKonfig(2, 11, v, t), 1);
                ASSERT_EQ(qv::conv::ConvKonfig(4, 0, v, t), 1);
            }
            rec.clear();
            ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
            const qv::conv::ConvOfferText offer = qv::conv::ConvOffer();
            EXPECT_TRUE(offer.startEnabled) << offer.text;
            EXPECT_EQ(offer.text.substr(0, 24), "Your current version is ");
            ASSERT_TRUE(upgrade()) << rec.lastText();
            EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
            EXPECT_FALSE(inst.has("CFG/IDX129.TPS"));
            EXPECT_FALSE(inst.has("CFG/IDX130.TPS"));
            EXPECT_EQ(mainProgramLists(inst), kUpgraded);
        }
    }
}

// A run stopped after every record was copied, before its work files went.
TEST(MinorUpgrade, AWorkFileLeftAfterTheCopyIsFinishedAndRemoved) {
    Recorder rec;
    OldInstallation inst;
    write35(inst);
    fs::copy_file(inst.path("CFG/IDX002.TPS"), inst.path("saved002"));
    fs::copy_file(inst.path("CFG/IDX027.TPS"), inst.path("saved027"));
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    ASSERT_TRUE(upgrade());
    OldInstallation::closeAll();
    fs::copy_file(inst.path("saved002"), inst.path("CFG/IDX129.TPS"));
    fs::copy_file(inst.path("saved027"), inst.path("CFG/IDX130.TPS"));
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    EXPECT_TRUE(qv::conv::MinorUpgradeDue());
    ASSERT_TRUE(upgrade());
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_FALSE(inst.has("CFG/IDX129.TPS"));
    EXPECT_FALSE(inst.has("CFG/IDX130.TPS"));
    EXPECT_EQ(mainProgramLists(inst), kUpgraded);
}

// A work file beside a list that still has the old layout: the rename would replace one of
// them, so the upgrade says so and stops with both in place.
TEST(MinorUpgrade, AFailedRenameStopsTheRunWithAMessage) {
    Recorder rec;
    OldInstallation inst;
    write35(inst);
    fs::copy_file(inst.path("CFG/IDX002.TPS"), inst.path("CFG/IDX129.TPS"));
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    EXPECT_TRUE(qv::conv::UpgradeFileList());
    EXPECT_FALSE(qv::conv::UpgradeDatabaseList());
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.lastText(), "The file " + inst.path("CFG/IDX002.TPS") +
                                  " could not be renamed to " + inst.path("CFG/IDX129.TPS") +
                                  "!\r\nThe upgrade has been stopped; the files stay as they are.");
    EXPECT_EQ(rec.lastCaption(), "Setup problem!");
    EXPECT_TRUE(inst.has("CFG/IDX002.TPS"));
    EXPECT_TRUE(inst.has("CFG/IDX129.TPS"));
}

}  // namespace
