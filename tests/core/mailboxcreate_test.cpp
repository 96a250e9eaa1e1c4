// Adding a MailBox and the test of a directory the user names.
#include "core/mailboxcreate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/databases.h"
#include "core/filelayer.h"
#include "core/installation.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/datetime.h"
#include "runtime/transaction.h"
#include "support/recorder.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Installation;
using qvtest::Recorder;

// Calls AddMailBox, NextFreeDirNumber and MakeUserDirectory directly, without a window, and checks
// the files, the changed arguments and the globals they leave. Installation gives each test its
// own folders, and Recorder keeps the messages instead of a user reading them. Files are opened by
// number, and a database's own files are found through the folder in Mem.Dirnamn, so that global
// must be right before they are opened.
class MailBoxCreateTest : public ::testing::Test {
protected:
    MailBoxCreateTest() {
        std::int32_t v = 0;
        std::string t;
        // Members are built before this body runs, so the folders and globals are already in place
        // when the settings are loaded.
        qv::Konfig(1, 0, v, t);
    }
    ~MailBoxCreateTest() override {
        // A test that stops at a failed ASSERT skips its own clean-up. The write fault and an open
        // transaction would otherwise reach the next test; both are cleared before inst closes the
        // files.
        qv::setWriteFault({});
        if (qv::inTransaction()) qv::rollback();
    }

    // For a file that belongs to one database, such as 5, the count is that of the folder in
    // Mem.Dirnamn at the time of the call.
    static std::int64_t records(int number) {
        qv::OP_CLOSE(qv::kOpen, number);
        const std::int64_t n = qv::fileEntry(number)->file->records();
        qv::OP_CLOSE(qv::kClose, number);
        return n;
    }

    Installation inst;
    Recorder rec;
};

TEST_F(MailBoxCreateTest, AddsTheDatabaseItsOwnerAndItsDescription) {
    // A folder unlike the expected one, so that finding F4 afterwards proves AddMailBox set it.
    qv::Mem.Dirnamn = "F9";
    // The blank second address tells the two copies apart: the list record keeps all three
    // positions, while the description record stops at the blank and never gets the third.
    qv::NewMailBox box{"Jane Smith", "jane@example.org", {"js@example.net", "", "j@example.com"}};
    std::uint32_t next = 4, id = 0;
    ASSERT_EQ(qv::AddMailBox(next, box, id, false), 1);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(next, 5u);
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F4");
    EXPECT_TRUE(fs::is_directory(inst.path("DATA/F4")));

    qv::OP_CLOSE(qv::kOpen, 2);
    // Emptied so that the values checked below come from the file and not from what AddMailBox
    // left in the buffer.
    qv::FOR.file.clear();
    qv::FOR.ID = id;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    // The owner's person takes the first id of the new counter, the database the next.
    EXPECT_EQ(id, qv::kFirstId + 1);
    EXPECT_EQ(qv::FOR.DESCRIPTION.str(), "Jane Smith");
    EXPECT_EQ(qv::FOR.MAILADDRESS.str(), "jane@example.org");
    EXPECT_EQ(qv::FOR.ALTADDRESS[1].str(), "js@example.net");
    EXPECT_EQ(qv::FOR.ALTADDRESS[2].str(), "");
    EXPECT_EQ(qv::FOR.ALTADDRESS[3].str(), "j@example.com");
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 4u);
    EXPECT_EQ(qv::FOR.TYPE.get(), 2);
    EXPECT_EQ(qv::FOR.CREATED.get(), qv::today());
    EXPECT_EQ(qv::FOR.MSGCOUNT.get(), 0u);
    EXPECT_EQ(qv::FOR.DUMMY.get(), 0);
    EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 1);
    const std::uint32_t person = qv::FOR.PERSONID;
    EXPECT_EQ(person, qv::kFirstId);
    qv::OP_CLOSE(qv::kClose, 2);

    // The owner is a person of the new database; its description record names the owner.
    qv::OP_CLOSE(qv::kOpen, 5, 22);
    qv::PER.file.clear();
    qv::PER.PERSONID = person;
    ASSERT_TRUE(qv::Person.get(qv::PER.PersonKey));
    // The search string is the name and the address in capitals, joined by a space; the last name
    // is the final word of the owner's name.
    EXPECT_EQ(qv::PER.PERSONSTRING.str(), "JANE SMITH JANE@EXAMPLE.ORG");
    EXPECT_EQ(qv::PER.LASTNAME.str(), "Smith");
    ASSERT_EQ(qv::REF.file.records(), 1);
    ASSERT_TRUE(qv::REF.file.getPointer(1));
    EXPECT_EQ(qv::REF.TYPE.get(), 2);
    EXPECT_EQ(qv::REF.DESCRIPTION.str(), "Jane Smith");
    EXPECT_EQ(qv::REF.MAILADDRESS.str(), "jane@example.org");
    EXPECT_EQ(qv::REF.PERSONID.get(), static_cast<std::int32_t>(person));
    EXPECT_EQ(qv::REF.ALTADDRESS[1].str(), "js@example.net");
    EXPECT_EQ(qv::REF.ALTADDRESS[3].str(), "");  // up to the first blank one
    qv::OP_CLOSE(qv::kClose, 5, 22);
    EXPECT_EQ(qv::KonfigValue(19), 0);  // not asked to be the default
}

TEST_F(MailBoxCreateTest, TheDefaultMailBoxIsStoredAtOnce) {
    std::uint32_t next = 1, id = 0;
    ASSERT_EQ(qv::AddMailBox(next, {"Jane Smith", "jane@example.org", {}}, id, true), 1);
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(id));
    // What the file holds, not only the memory image.
    std::int32_t v = 0;
    std::string t;
    qv::Konfig(2, 19, v, t);
    qv::Konfig(1, 0, v, t);
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(id));
}

TEST_F(MailBoxCreateTest, ABlankOwnerOrAddressAddsNothing) {
    struct Case {
        const char* owner;
        const char* address;
    } cases[] = {{"", "jane@example.org"}, {"Jane", "   "}, {"  ", ""}};
    // A field of spaces counts as blank. The starting values 1 and 7 must survive, since a refused
    // call may not touch the caller's number or id.
    for (const Case& c : cases) {
        std::uint32_t next = 1, id = 7;
        EXPECT_EQ(qv::AddMailBox(next, {c.owner, c.address, {}}, id, true), 0) << c.owner;
        EXPECT_EQ(next, 1u);
        EXPECT_EQ(id, 7u);
    }
    EXPECT_TRUE(rec.boxes.empty());
    // The folder F1 exists anyway, so the check is for a file inside it: the refusal has to come
    // before any database file is created.
    EXPECT_FALSE(fs::exists(inst.path("DATA/F1/IDX005.TPS")));
    EXPECT_EQ(records(2), 0);
}

TEST_F(MailBoxCreateTest, AFailedAddIsRolledBackAndChangesNothing) {
    qv::Mem.Dirnamn = "F1";
    // Only writes to the list of databases fail. The owner's person can still be written, so there
    // is something for the rollback to undo.
    qv::setWriteFault([](const qv::DataFile& f) {
        return &f == &qv::Forums ? qv::makeError(qv::err::kAccessDenied) : qv::Error{};
    });
    std::uint32_t next = 3, id = 0;
    EXPECT_EQ(qv::AddMailBox(next, {"Jane Smith", "jane@example.org", {}}, id, true), 0);
    qv::setWriteFault({});
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F1");
    EXPECT_FALSE(qv::inTransaction());
    EXPECT_FALSE(rec.boxes.empty());  // the record services told
    EXPECT_EQ(records(2), 0);
    // The failed call put Dirnamn back to F1, so the folder it was working in, number 3, has to be
    // set by hand to look for a leftover person.
    qv::Mem.Dirnamn = "F3";
    EXPECT_EQ(records(5), 0);  // the owner's person went with the rollback
    EXPECT_EQ(qv::KonfigValue(19), 0);
}

TEST_F(MailBoxCreateTest, TheNextDirectoryIsAboveTheHighestWhateverTheIds) {
    fs::remove_all(inst.path("DATA/F1"));  // the installation's folder would be passed over
    EXPECT_EQ(qv::NextFreeDirNumber(), 1u);
    qvtest::addForumRecord("Old forum", 260000, 2);
    qvtest::addForumRecord("New forum", 270000, 12);
    qvtest::addForumRecord("Newest forum", 280000, 5);
    EXPECT_EQ(qv::NextFreeDirNumber(), 13u);
}

TEST_F(MailBoxCreateTest, TheNextDirectoryPassesOverFoldersThatExist) {
    qvtest::addForumRecord("Forum", 260000, 12);
    fs::create_directories(inst.path("DATA/F13"));
    fs::create_directories(inst.path("DATA/F14"));
    EXPECT_EQ(qv::NextFreeDirNumber(), 15u);
    // The argument is a lower limit, not a fixed choice. 20 is above everything and free, so it
    // stands; 14 is above the highest number, 12, but F14 exists, so the answer is 15.
    EXPECT_EQ(qv::NextFreeDirNumber(20), 20u);  // a caller's higher number stands
    EXPECT_EQ(qv::NextFreeDirNumber(14), 15u);
}

TEST_F(MailBoxCreateTest, AMailBoxTakesItsDirectoryWhenItIsAdded) {
    // The caller took number 5; a database added since then has taken 5, and F6 is a folder
    // left behind: the MailBox goes into F7 and leaves the others' files alone.
    qvtest::addForumRecord("Imported meanwhile", 260000, 5);
    fs::create_directories(inst.path("DATA/F6"));
    std::uint32_t next = 5, id = 0;
    ASSERT_EQ(qv::AddMailBox(next, {"Jane Smith", "jane@example.org", {}}, id, false), 1);
    // One past the number really used, 7, and not one past the 5 passed in, so the caller can go
    // on from it.
    EXPECT_EQ(next, 8u);
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "F7");
    EXPECT_TRUE(fs::exists(inst.path("DATA/F7/IDX005.TPS")));
    EXPECT_FALSE(fs::exists(inst.path("DATA/F5/IDX005.TPS")));
    EXPECT_FALSE(fs::exists(inst.path("DATA/F6/IDX005.TPS")));
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = id;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 7u);
    qv::OP_CLOSE(qv::kClose, 2);
}

TEST_F(MailBoxCreateTest, AUserDirectoryIsMadeOrToldNeverTheEndOfTheProgram) {
    fs::create_directories(inst.path("there"));
    const char* kNotFull = " is not a full path.\r\nEnter the whole path, from the root directory.";
    // Only the last level of a path is created: "new" has an existing parent and succeeds, while
    // "no/parent" fails because "no" is missing. A directory already there counts as success.
    struct Case {
        std::string path;
        std::uint8_t result;
        bool exists;
        const char* text;  // nullptr: no message
    } cases[] = {
        {inst.path("there"), 1, true, nullptr},
        {inst.path("new"), 1, true, nullptr},
        {inst.path("no/parent"), 0, false,
         " could not be created.\r\nProbable access rights violation"},
        {"relative/dir", 0, false, kNotFull},
        {"", 0, false, kNotFull},
    };
    for (const Case& c : cases) {
        // One recorder serves all the cases, so the messages of the one before must go or the
        // count of one box would be wrong.
        rec.clear();
        EXPECT_EQ(qv::MakeUserDirectory(c.path), c.result) << c.path;
        EXPECT_EQ(!c.path.empty() && fs::is_directory(c.path), c.exists) << c.path;
        EXPECT_TRUE(rec.halts.empty()) << c.path;
        if (c.text == nullptr) {
            EXPECT_TRUE(rec.boxes.empty()) << c.path;
            continue;
        }
        ASSERT_EQ(rec.boxes.size(), 1u) << c.path;
        // The path stands in the message exactly as given, so the empty path leaves two spaces in
        // a row before "is not".
        EXPECT_EQ(rec.lastText(), "The specified directory " + c.path + c.text) << c.path;
        EXPECT_EQ(rec.lastCaption(), " Directory Creation Error");
    }
}

}  // namespace
