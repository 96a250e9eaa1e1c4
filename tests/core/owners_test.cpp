// The owner strings of the encrypted files: written from the defaults once, then read.
#include "core/owners.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../runtime/testutil.h"

namespace fs = std::filesystem;
using qvtest::TempDir;

namespace {

// Loads the two owner strings for a temporary installation directory and checks what OwnerStringOf
// then returns. LoadOwnerStrings takes the directory, a defaults file and a string for the error.
// With no CFG/Owners.cfg there, it creates one from the defaults; once the file exists, that file
// decides. OwnerStringOf names no installation, so it answers from state shared by the whole
// program, and each check belongs to the load just before it.
TEST(OwnerStrings, FirstStartWritesTheDefaultsThenTheInstallationsOwnFileCounts) {
    TempDir dir;
    const std::string defaults = dir.file("owners.default");
    // The unnamed stream is closed at the end of the statement, so the file is complete before it
    // is loaded. The CR LF line checks that the CR is dropped while the space inside the value
    // stays.
    std::ofstream(defaults) << "# comment\ndatabase=Abc def\r\nsettings=Twelve chars\n";
    std::string error;
    ASSERT_TRUE(qv::LoadOwnerStrings(dir.path().string(), defaults, &error)) << error;
    EXPECT_EQ(qv::OwnerStringOf(qv::OwnerString::Short), "Abc def");
    EXPECT_EQ(qv::OwnerStringOf(qv::OwnerString::Long), "Twelve chars");
    EXPECT_EQ(qv::OwnerStringOf(qv::OwnerString::None), "");
    const std::string own = qv::OwnerFilePath(dir.path().string());
    EXPECT_EQ(own, dir.file("CFG/Owners.cfg"));
    struct stat st {};
    ASSERT_EQ(stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // only its owner reads the keys

    // Later starts read the installation's file, whatever the defaults say now.
    std::ofstream(defaults) << "database=changed\nsettings=changed\n";
    ASSERT_TRUE(qv::LoadOwnerStrings(dir.path().string(), defaults, &error)) << error;
    EXPECT_EQ(qv::OwnerStringOf(qv::OwnerString::Short), "Abc def");
}

TEST(OwnerStrings, MissingOrIncompleteSourcesAreReported) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(qv::LoadOwnerStrings(dir.path().string(), dir.file("none"), &error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
    // A failed first load must leave no file behind, as a later start would take it for the
    // installation's own.
    EXPECT_FALSE(fs::exists(dir.file("CFG/Owners.cfg")));
    // An ofstream creates no folders, so this write relies on CFG existing by now. The settings
    // line is left out on purpose.
    std::ofstream(dir.file("CFG/Owners.cfg")) << "database=only one\n";
    EXPECT_FALSE(qv::LoadOwnerStrings(dir.path().string(), dir.file("none"), &error));
    EXPECT_NE(error.find("both owner strings"), std::string::npos) << error;
}

TEST(OwnerStrings, AFolderThatCannotBeLookedIntoIsToldAsSuch) {
    TempDir dir;
    const std::string cfg = dir.file("CFG");
    fs::create_directory(cfg);
    ::chmod(cfg.c_str(), 0700);
    const std::string expected = "The folder " + cfg + " cannot be read: Permission denied";
    // Root looks into every folder, so the look is taken by another user, in a child process.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0) {
                ::chmod(dir.path().c_str(), 0755);
                // The group is changed first, because a process that has given up root may no
                // longer change it. Exit code 2 marks a failed switch of user, 1 a wrong result
                // from the load.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
            } else {
                ::chmod(cfg.c_str(), 0);
            }
            std::string error;
            const bool loaded =
                qv::LoadOwnerStrings(dir.path().string(), QV_OWNER_DEFAULTS, &error);
            std::fprintf(stderr, "%s\n", error.c_str());
            std::_Exit(!loaded && error == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(cfg.c_str(), 0700);
    // The child changed the mode of the real folder, so it is opened again before looking inside.
    EXPECT_FALSE(fs::exists(dir.file("CFG/Owners.cfg")));
}

TEST(OwnerStrings, TheShippedDefaultsGiveBothStrings) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(qv::LoadOwnerStrings(dir.path().string(), QV_OWNER_DEFAULTS, &error)) << error;
    // Lengths of 7 and 12, as "Abc def" and "Twelve chars" have in the first test.
    EXPECT_EQ(qv::OwnerStringOf(qv::OwnerString::Short).size(), 7u);
    EXPECT_EQ(qv::OwnerStringOf(qv::OwnerString::Long).size(), 12u);
}

}  // namespace
