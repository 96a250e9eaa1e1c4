// Lock files in a folder that may not be written: its files open for reading without one, and
// nothing can be made there.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testutil.h"

using qvtest::TempDir;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
// The child's exit status when it could not change its user. It must differ from 0 and 1, with
// which the child reports its checks as passed or failed.
constexpr int kCannotSwitchUser = 77;

qv::FileDecl wordDecl() {
    qv::FileDecl d("WordList", "WOR", qv::Driver::Clarion);
    d.longInt("WORDID").string("THEWORD", 20);
    d.key("by_WordId", {qv::asc("WORDID")}, qv::kPrimary);
    return d;
}

// Adds record 2 before record 1, so the order in the file is not the order of the ids. A failed
// ASSERT leaves only this helper; the caller runs on, with the failure recorded.
void addTwo(qv::DataFile& f, const char* idField, const char* textField) {
    for (int id : {2, 1}) {
        f.clear();
        f.field(idField) = id;
        f.field(textField) = id == 1 ? "one" : "two";
        ASSERT_TRUE(f.add()) << f.errorText();
    }
}

// What must hold for a user who may read the folder but not write to it.
void readOnlyFolderChecks(const TempDir& dir) {
    qv::DataFile tps(qvtest::messageDecl());
    tps.setName(dir.file("IDX003.TPS"));
    ASSERT_TRUE(tps.open(qv::Access::ReadOnlyShared)) << tps.errorText();
    EXPECT_EQ(tps.records(), 2);
    tps.clear();
    tps.field("MSGNUMBER") = 1;
    tps.hold(0);  // nothing to guard: nobody can write here
    // The read must succeed after hold() even though no lock file can be made in this folder.
    ASSERT_TRUE(tps.get(tps.key("IdKey"))) << tps.errorText();
    EXPECT_EQ(tps.field("FROMALPHA").str(), "one");
    ASSERT_TRUE(tps.set(tps.key("IdKey")));
    ASSERT_TRUE(tps.next());
    EXPECT_EQ(tps.field("MSGNUMBER").num(), 2);
    // Checked after the hold, the get and the walk, so none of them may have left a lock file
    // behind.
    EXPECT_FALSE(fs::exists(dir.file("IDX003.TPS.LCK")));
    tps.close();
    // Asking for write access is refused as a whole, with the access error; the file is not opened
    // for reading instead.
    EXPECT_FALSE(tps.open(qv::Access::ReadWriteShared));
    EXPECT_EQ(tps.errorCode(), qv::err::kAccessDenied);
    // A file that may not be read is no damaged file either.
    tps.setName(dir.file("IDX004.TPS"));
    EXPECT_FALSE(tps.open(qv::Access::ReadOnlyShared));
    EXPECT_EQ(tps.errorCode(), qv::err::kAccessDenied) << tps.errorText();

    qv::DataFile dat(wordDecl());
    dat.setName(dir.file("IDX028.DAT"));
    ASSERT_TRUE(dat.open(qv::Access::ReadOnlyShared)) << dat.errorText();
    EXPECT_EQ(dat.records(), 2);
    dat.clear();
    dat.field("WORDID") = 2;
    dat.hold(0);
    ASSERT_TRUE(dat.get(dat.key("by_WordId"))) << dat.errorText();
    EXPECT_EQ(dat.field("THEWORD").str(), "two");
    dat.close();

    // Neither file is open by now, so both objects can take a new name. A refused create must
    // report the access error and leave no file under that name.
    for (qv::DataFile* f : {&tps, &dat}) {
        SCOPED_TRACE(f->decl().label());
        f->setName(dir.file(f == &tps ? "NEW.TPS" : "NEW.DAT"));
        EXPECT_FALSE(f->create());
        EXPECT_EQ(f->errorCode(), qv::err::kAccessDenied) << f->errorText();
        EXPECT_FALSE(fs::exists(f->name()));
    }
}

TEST(LockFileReadOnlyFolder, FilesOpenForReadingWithoutLockFileAndCreatesAreRefused) {
    TempDir dir;
    {
        // The inner block ends the life of these objects before the lock files are removed and the
        // folder is closed to writing.
        qv::DataFile tps(qvtest::messageDecl()), dat(wordDecl()), unreadable(qvtest::messageDecl());
        tps.setName(dir.file("IDX003.TPS"));
        dat.setName(dir.file("IDX028.DAT"));
        unreadable.setName(dir.file("IDX004.TPS"));
        for (qv::DataFile* f : {&tps, &dat}) {
            ASSERT_TRUE(f->create()) << f->errorText();
            ASSERT_TRUE(f->open()) << f->errorText();
        }
        addTwo(tps, "MSGNUMBER", "FROMALPHA");
        addTwo(dat, "WORDID", "THEWORD");
        ASSERT_TRUE(unreadable.create());
        // The file exists but its mode lets nobody read it, which gives the checks a refusal by
        // permission and not by a missing file.
        fs::permissions(unreadable.name(), fs::perms::none);
    }
    // Lock files left by the writing above would make the later check for a missing .LCK file
    // fail. The transaction file is compared by its full name because a name that only begins with
    // a dot has no extension.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().extension() == ".LCK" || entry.path().filename() == ".qvtrans")
            fs::remove(entry.path());
    // Read and search rights go to others as well, since the child process below may be neither
    // the folder's owner nor in its group.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0) {
        readOnlyFolderChecks(dir);
    } else {
        // Root writes anywhere: the checks run in a child process as an ordinary user.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group changes first: once the user id is given up, the process no longer has the
            // right to change its group.
            if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(kCannotSwitchUser);
            readOnlyFolderChecks(dir);
            // Uses _exit so that the child runs no destructors and no further tests; otherwise it
            // would clean up the temporary folder that the parent still uses. Failures inside the
            // checks only return from them, so they are collected here into the status.
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == kCannotSwitchUser) {
            // The skip returns from the test at once, so the folder's rights must be given back
            // before it.
            fs::permissions(dir.path(), fs::perms::owner_all);
            GTEST_SKIP() << "root cannot become another user here";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
    }
    // The owner needs write access again, or the temporary folder's contents could not be deleted.
    fs::permissions(dir.path(), fs::perms::owner_all);
}

}  // namespace
