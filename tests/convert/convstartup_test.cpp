// The conversion program's start-up and version decision.
#include "convert/convstartup.h"

#include <filesystem>

#include "oldinstall.h"
#include "support/recorder.h"

namespace {

using qvtest::OldImportFile;
using qvtest::OldForum;
using qvtest::OldInstallation;
using qvtest::Recorder;

// Expected beginnings of the explanation, shared by several rows of the version table below.
const std::string kNoNeed =
    "No need to run a conversion program when upgrading from version 3.30 - 3.52.";
const std::string kAlready = "You have already upgraded to version 3.60.";

// One row of the version table. The version is held as a whole number, so 355 is shown to the user
// as 3.55. The name becomes the last part of the test's name and must be unique.
struct Case {
    const char* name;
    std::uint32_t version;
    bool oldList;      // the database list in the 3.5x layout (else 3.60)
    bool startsWith;   // expected text begins with `text`
    std::string text;  // expected explanation (its beginning)
    bool start;        // "S&tart" enabled
};

class ConvDecision : public ::testing::TestWithParam<Case> {};

// Each row builds an installation of its own, runs the start-up and then asks for the offer. The
// order is fixed: ConvOffer decides from what ConvStartUp has found out about version and layout.
TEST_P(ConvDecision, OffersByVersionAndLayout) {
    const Case& c = GetParam();
    Recorder rec;
    OldInstallation inst;
    inst.writeOwnerSettings();
    inst.writeControl(c.version);
    if (c.oldList)
        inst.write35List({{1, "Forum", 1, 1}});
    else {
        // Opening 2 creates the missing list. It is closed at once because the layer opens
        // exclusively and the start-up must get at the file itself.
        qv::conv::OP_CLOSE(qv::kOpen, 2);  // an empty list of the 3.60 layout
        qv::conv::OP_CLOSE(qv::kClose, 2);
    }
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    const qv::conv::ConvOfferText offer = qv::conv::ConvOffer();
    // Just the beginning is compared, as long as the expected text, so the rest of an explanation
    // may change freely.
    EXPECT_EQ(offer.text.substr(0, c.text.size()), c.text);
    EXPECT_EQ(offer.startEnabled, c.start);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

// The beginnings run as far as the first words that tell the offers apart: "some minor" for the
// small upgrade, "means not" for the full conversion.
const std::string kMinor355 = "Your current version is 3.55. Upgrading to version 3.60 some minor";
const std::string kMinor310 = "Your current version is 3.10. Upgrading to version 3.60 some minor";
const std::string kFull361 = "Your current version is 3.61. Upgrading to version 3.60 means not";

// 310 stands here twice to show that the layout decides along with the version: with the old list
// it is offered the minor upgrade, with the 3.60 list nothing. 361 is above the target version and
// is still offered the full conversion.
INSTANTIATE_TEST_SUITE_P(Versions, ConvDecision,
                         ::testing::Values(Case{"v360", 360, false, true, kAlready, false},
                                           Case{"v340", 340, false, true, kNoNeed, false},
                                           Case{"v355", 355, true, true, kMinor355, true},
                                           Case{"v310old", 310, true, true, kMinor310, true},
                                           Case{"v310new", 310, false, true, kNoNeed, false},
                                           Case{"v361", 361, false, true, kFull361, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConvStartUp, RefusesAVersionBelow20) {
    // The two sides of the limit: 19 is refused, 20 is still accepted.
    for (std::uint32_t version : {19u, 20u}) {
        Recorder rec;
        OldInstallation inst;
        inst.writeOwnerSettings();
        inst.writeControl(version);
        EXPECT_EQ(qv::conv::ConvStartUp(inst.ownerDefaults()), version == 20) << version;
        // The number is shown with two decimals, so 19 appears as 0.19.
        if (version == 19) {
            ASSERT_EQ(rec.boxes.size(), 1u);
            EXPECT_EQ(rec.lastText(), "Program version 0.19 cannot be converted!");
            EXPECT_EQ(rec.lastCaption(), "Converting error");
        }
    }
}

TEST(ConvStartUp, A33InstallationIsOfferedTheFullConversion) {
    Recorder rec;
    OldInstallation inst;
    // Version 33 is shown as 0.33. The files lie in the program directory as a 3.3x installation
    // has them.
    inst.write33(33);
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    // 0 is the flag value of the full conversion; the tests of that conversion check for it too.
    EXPECT_EQ(qv::conv::ConvFlag, 0);
    EXPECT_EQ(qv::conv::ConvVersion, 33u);
    EXPECT_TRUE(inst.has("CFG/IDX008.TPS"));  // the settings brought into "\CFG"
    EXPECT_TRUE(inst.has("CFG/Owners.cfg"));
    const qv::conv::ConvOfferText offer = qv::conv::ConvOffer();
    // 61 characters reach just to the end of "means", the word by which the full offer differs
    // from the minor one.
    EXPECT_EQ(offer.text.substr(0, 61),
              "Your current version is 0.33. Upgrading to version 3.60 means");
    EXPECT_TRUE(offer.text.ends_with("from 30 to 100 characters."));
    EXPECT_TRUE(offer.startEnabled);
}

// A full conversion that was stopped leaves the 3.3x list in the program directory; whatever
// version the settings brought into "\CFG" say, it is offered again, never "No need ...".
TEST(ConvStartUp, AStoppedFullConversionIsOfferedAgain) {
    Recorder rec;
    OldInstallation inst;
    // By its number alone 340 would be answered with kNoNeed, as the row v340 shows, so the old
    // list has to outweigh the version.
    inst.write33(340);
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults()));
    // Closing everything stands for the end of the stopped program. The second start then finds
    // the settings already in CFG.
    OldInstallation::closeAll();
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults())) << rec.lastText();
    EXPECT_EQ(qv::conv::ConvFlag, 0);
    EXPECT_NE(qv::conv::ConvOffer().text, kNoNeed);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
}

// Without a settings file there is no version to decide from: nothing is converted.
TEST(ConvStartUp, WithoutASettingsFileConvertsNothing) {
    Recorder rec;
    // The installation is left empty: neither of the two places named in the message holds a
    // settings file.
    OldInstallation inst;
    EXPECT_FALSE(qv::conv::ConvStartUp(inst.ownerDefaults()));
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.lastText(), "The Control file IDX008.TPS cannot be found in directory " +
                                  inst.dir.path().string() + " or " + inst.path("CFG") +
                                  ", or it does not have the correct format!\r\n"
                                  "Nothing can be converted.");
    EXPECT_EQ(rec.lastCaption(), "Converting error");
    // A refused start must not leave a newly made settings file behind.
    EXPECT_FALSE(inst.has("CFG/IDX008.TPS"));
}

TEST(ConvStartUp, MissingDirectoriesOfTheSettingsAreToldAndNotTaken) {
    Recorder rec;
    OldInstallation inst;
    inst.writeOwnerSettings();
    inst.writeControl(355);
    // The first start gets the settings ready, so that the paths can be stored in them.
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults()));
    // NOTEMP is never created, while DATA is made on the next line; the second start has to tell
    // the two apart.
    std::string temp = inst.path("NOTEMP"), data = inst.path("DATA");
    std::filesystem::create_directories(data);
    ASSERT_EQ(qv::conv::ConvAutoPath(2, 17, temp), 1);
    ASSERT_EQ(qv::conv::ConvAutoPath(2, 18, data), 1);
    ASSERT_EQ(qv::conv::ConvAutoPath(4, 0, temp), 1);
    // Boxes from before are dropped, so the count below belongs to the second start alone.
    rec.clear();
    ASSERT_TRUE(qv::conv::ConvStartUp(inst.ownerDefaults()));
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.lastText(),
              "The path to the temporary import file cannot be found!\r\n" + inst.path("NOTEMP"));
    EXPECT_EQ(rec.lastCaption(), "Path not found!");
    // The missing directory is replaced by the program directory, and the existing one is taken as
    // it was stored.
    EXPECT_EQ(qv::conv::ConvTempDir.str(), inst.dir.path().string());
    EXPECT_EQ(qv::conv::ConvDataDir.str(), data);
}

}  // namespace
