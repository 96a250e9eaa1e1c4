// Test support: old installations for the conversion program, written through the project's
// own drivers with the program's old declarations, in a folder that is the current directory
// while the object lives (the program starts in the installation's directory).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../runtime/testutil.h"
#include "convert/convfilelayer.h"
#include "convert/convfiles.h"
#include "convert/convsettings.h"

namespace qvtest {

// The owner strings of the test installations: settings of the installation, not the defaults.
inline const char* const kDatabaseOwner = "Tst db7";
inline const char* const kSettingsOwner = "Test-Sets-12";
inline const char* const kOldListOwner = "Old-List-Owner-18x";

struct OldForum {
    std::uint32_t id;
    std::string name;
    std::uint32_t dir;
    std::uint8_t type;
};
struct OldImportFile {
    std::uint32_t id;
    std::string name;
};

class OldInstallation {
public:
    OldInstallation() {
        std::error_code ec;
        previous_ = std::filesystem::current_path(ec);
        std::filesystem::current_path(dir.path());
        std::ofstream(dir.file("owners.default"))
            << "database=" << kDatabaseOwner << "\nsettings=" << kSettingsOwner << "\n";
        std::ofstream(dir.file("oldowner.default")) << "oldlist=" << kOldListOwner << "\n";
        qv::conv::SetConvOwnerStrings(kDatabaseOwner, kSettingsOwner, kOldListOwner);
        qv::conv::ConvProgDir = dir.path().string();
        qv::conv::ConvDataDir = dir.path().string();
        qv::conv::ConvTempDir = dir.path().string();
    }
    ~OldInstallation() {
        closeAll();
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    static void closeAll() {
        for (int n : {1,   2,   3,   4,   5,   6,   7,   8,   9,   13,  16,  27, 101,
                      102, 104, 105, 108, 113, 125, 126, 127, 128, 129, 130, 202})
            qv::conv::OP_CLOSE(qv::kCloseNow, n);
    }
    std::vector<std::string> ownerDefaults() const {
        return {dir.file("owners.default"), dir.file("oldowner.default")};
    }
    std::string path(const std::string& rel) const { return (dir.path() / rel).string(); }
    bool has(const std::string& rel) const { return std::filesystem::exists(path(rel)); }

    // The installation's owner strings as its settings, in CFG/Owners.cfg.
    void writeOwnerSettings() {
        std::filesystem::create_directories(dir.path() / "CFG");
        std::ofstream(path("CFG/Owners.cfg"))
            << "database=" << kDatabaseOwner << "\nsettings=" << kSettingsOwner << "\n";
    }

    // A Control file with the stored version: in "\CFG" (number 8) or, for 3.3x, in the program
    // directory (108).
    void writeControl(std::uint32_t version, int number = 8) {
        using namespace qv::conv;
        if (number == 8) std::filesystem::create_directories(dir.path() / "CFG");
        qv::conv::OP_CLOSE(qv::kOpen, number);
        CTL.clear();
        CTL.field("ID") = 1;
        CTL.field("NEXTNUMBER") = 250010;
        const std::int32_t v = static_cast<std::int32_t>(version);
        std::memcpy(CTL.fieldData("CTLFIELD") + 36, &v, 4);  // item 11
        EXPECT_EQ(ConvUppDat(CTL, kOpAdd, kReport), 1);
        qv::conv::OP_CLOSE(qv::kClose, number);
    }

    // A 3.5x database list in "\CFG" (number 202).
    void write35List(const std::vector<OldForum>& forums) {
        using namespace qv::conv;
        std::filesystem::create_directories(dir.path() / "CFG");
        qv::conv::OP_CLOSE(qv::kOpen, 202);
        for (const OldForum& f : forums) {
            MO1.clear();
            MO1.field("ID") = f.id;
            MO1.field("DESCRIPTION") = f.name;
            MO1.field("DIRNUMBER") = f.dir;
            MO1.field("TYPE") = f.type;
            MO1.field("MSGCOUNT") = f.id * 10;
            MO1.field("CREATED") = 80000 + f.id;
            MO1.field("MAILADDRESS") = "owner" + std::to_string(f.id) + "@example.org";
            MO1.field("PERSONID") = 300000 + f.id;
            MO1.field("ALTADDRESS", 3) = "alt" + std::to_string(f.id) + "@example.org";
            MO1.field("LASTMSGID") = 7 * f.id;
            MO1.field("RECSLASTTIME") = 11 * f.id;
            MO1.field("INDEXTYPE") = 1;
            EXPECT_EQ(ConvUppDat(MO1, kOpAdd, kReport), 1);
        }
        qv::conv::OP_CLOSE(qv::kClose, 202);
    }

    // A 3.5x import file list at "\CFG\IDX027.TPS": no number of the table names that file in
    // the old layout, so it is written through a file of the old declaration.
    void write35FileList(const std::vector<OldImportFile>& files) {
        std::filesystem::create_directories(dir.path() / "CFG");
        qv::DataFile f(qv::conv::MO2.decl());
        f.setName(path("CFG/IDX027.TPS"));
        ASSERT_TRUE(f.create());
        ASSERT_TRUE(f.open(qv::Access::Exclusive));
        for (const OldImportFile& s : files) {
            f.clear();
            f.field("ID") = s.id;
            f.field("FILESPEC") = s.name;
            EXPECT_TRUE(f.add()) << f.errorText();
        }
        f.close();
    }

    // A 3.3x installation: the Control file and the database list in the program directory.
    void write33(std::uint32_t version) {
        using namespace qv::conv;
        writeControl(version, 108);
        qv::conv::OP_CLOSE(qv::kOpen, 102);
        OL1.clear();
        OL1.field("FORUMNUMBER") = 1;
        OL1.field("DESCRIPTION") = "CIS:MAIL";
        OL1.field("DIRNAMN") = "MAIL";
        OL1.field("TYPE") = 2;
        EXPECT_EQ(ConvUppDat(OL1, kOpAdd, kReport), 1);
        qv::conv::OP_CLOSE(qv::kClose, 102);
    }

    TempDir dir;

private:
    std::filesystem::path previous_;
};

}  // namespace qvtest
