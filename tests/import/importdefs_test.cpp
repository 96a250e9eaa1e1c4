// Import definitions: the check of a choice, the file lists written and read back, and a whole
// definition stored in one transaction.
#include "import/importdefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "import/importrun.h"
#include "importinstall.h"
#include "support/recorder.h"

namespace {

using qvtest::ImportInstallation;
using qvtest::Recorder;

// The entries stored for definition `id`, in key order.
std::vector<std::string> storedEntries(std::uint32_t id) {
    // Opens and closes the file itself, so it is called after save() or StoreImportDefinition has
    // returned. With the record cleared and only ID set, the reading starts ahead of the first
    // entry of `id`; setFrom sets no end, so the loop stops at the first record of another
    // definition.
    qv::OP_CLOSE(qv::kOpen, 27);
    std::vector<std::string> out;
    qv::FLI.file.clear();
    qv::FLI.ID = id;
    qv::FLI.file.setFrom(qv::FLI.IDKEY);
    while (qv::FLI.file.next() && qv::FLI.ID == id) out.push_back(qv::FLI.FILESPEC.str());
    qv::OP_CLOSE(qv::kClose, 27);
    return out;
}

// Counts the definition records of the whole installation, whatever their id, so a test that
// expects 0 also notices a half-stored definition whose id it was never given.
std::int64_t definitions() {
    qv::OP_CLOSE(qv::kOpen, 34);
    const std::int64_t n = qv::BAT.file.records();
    qv::OP_CLOSE(qv::kClose, 34);
    return n;
}

// SaveFileList with FLI open, as its callers call it.
std::uint8_t save(std::uint8_t method, std::uint32_t id, const std::string& masks,
                  const std::string& list = {}) {
    // The tests show what `method` selects: with 0 the entries come from `masks`, with 2 from
    // `list`, and the other argument is not stored. The files are closed again before the return,
    // so that storedEntries() can open them for itself.
    qv::OP_CLOSE(qv::kOpen, 8, 27, 34);
    const std::uint8_t r = qv::SaveFileList(method, id, masks, list);
    qv::OP_CLOSE(qv::kClose, 8, 27, 34);
    return r;
}

// The rows fix the order of the questions: first whether a message kind is chosen, then the
// MailBox for mail, then the database for forum messages. A target is asked for only if its kind
// is chosen: type 19 with database 7 and no MailBox passes for forum messages, while MailBox 5
// does not make up for a missing database.
TEST(CheckImportDef, AcceptsOnlyACompleteChoice) {
    struct Case {
        std::uint32_t type, mailBox, forum;
        bool mail, forumMsg, news;
        std::uint8_t result;
        const char* caption;
        const char* text;
    } cases[] = {
        {26, 0, 0, false, false, false, 0, " Import definition error!",
         "You must select at least one messagetype for import!"},
        {26, 0, 0, true, false, false, 0, "No MailBox available!",
         "You must set up a MailBox to import to!"},
        // The MailBox is asked for before the forum database.
        {1, 0, 0, true, true, false, 0, "No MailBox available!",
         "You must set up a MailBox to import to!"},
        {1, 0, 0, false, true, false, 0, "Import setup error!",
         "You must select a database to import to!"},
        {19, 5, 0, false, true, false, 0, "Import setup error!",
         "You must select a database to import to!"},
        {19, 0, 7, false, true, false, 1, nullptr, nullptr},
        {28, 0, 0, false, false, true, 1, nullptr, nullptr},
        // Forum databases of these formats come from the messages themselves.
        {17, 0, 0, false, true, false, 1, nullptr, nullptr},
        {26, 3, 0, true, false, false, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.mail << c.forumMsg << c.news);
        // A new recorder for each row, so the count of boxes below belongs to that row alone.
        Recorder rec;
        EXPECT_EQ(qv::CheckImportDef(c.type, c.mailBox, c.forum, c.mail, c.forumMsg, c.news),
                  c.result);
        // A row without a text is an accepted choice, which must not show a box at all.
        if (c.text == nullptr) {
            EXPECT_TRUE(rec.boxes.empty());
            continue;
        }
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.lastCaption(), c.caption);
        EXPECT_EQ(rec.lastText(), c.text);
        EXPECT_EQ(rec.boxes[0].icon, qv::Icon::Information);
        EXPECT_EQ(rec.boxes[0].buttons, qv::kButtonOk);
    }
}

TEST(FileList, MasksComeBackInAlphabeticalOrder) {
    ImportInstallation inst;
    ASSERT_EQ(save(0, 900, "*.THD;*.MSG;*.PLX"), 1);
    EXPECT_EQ(storedEntries(900), (std::vector<std::string>{"*.MSG", "*.PLX", "*.THD"}));
    // Both targets start with a value so that the test can tell replaced from left alone: method 1
    // overwrites the masks and does not touch the list.
    qv::FixedString<254> masks("old");
    std::string list = "untouched";
    EXPECT_EQ(qv::LoadFileList(1, 900, masks.ref(), list), 1);
    EXPECT_EQ(masks.str(), "*.MSG;*.PLX;*.THD");
    EXPECT_EQ(list, "untouched");
    // Another definition's entries are not its own.
    EXPECT_EQ(qv::LoadFileList(1, 901, masks.ref(), list), 0);
    // A definition without entries gives 0 and also empties the masks, so the caller does not keep
    // those of the definition loaded before.
    EXPECT_EQ(masks.str(), "");
}

TEST(FileList, ListsOfFewerThanTwoCharactersHoldNoEntry) {
    ImportInstallation inst;
    // The last of these has two characters, but the trailing blank does not count, so it is
    // treated like "*".
    for (const char* masks : {"", "*", "* "}) {
        SCOPED_TRACE(masks);
        EXPECT_EQ(save(0, 910, masks), 1);
        EXPECT_TRUE(storedEntries(910).empty());
    }
    EXPECT_EQ(save(2, 910, "*.MBX", "a"), 1);
    EXPECT_TRUE(storedEntries(910).empty());
    qv::FixedString<254> masks;
    std::string list;
    // Storing an empty list succeeds with 1, but loading it gives 0: a definition without entries
    // can be saved and yet not be used for a run.
    EXPECT_EQ(qv::LoadFileList(2, 910, masks.ref(), list), 0);
}

TEST(FileList, HundredsOfNamesComeBackWhole) {
    ImportInstallation inst;
    std::vector<std::string> names;
    // The padding with zeros makes key order equal to the order of creation, and "semi;colon.mbx"
    // sorts after every "Mailbox ...". Without that, the list read back could not equal the one
    // written.
    for (int i = 0; i < 700; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Mailbox folder %04d.mbx", i);
        names.emplace_back(name);
    }
    names.emplace_back("semi;colon.mbx");  // quoted in the list, bare in its record
    const std::string list = qv::joinFileList(names);
    // Guards the size of the test itself: 700 names of 23 characters, each with its ";", make
    // 16,800.
    ASSERT_GT(list.size(), 16000u);
    ASSERT_EQ(save(2, 920, "*.*", list), 1);
    const std::vector<std::string> stored = storedEntries(920);
    ASSERT_EQ(stored.size(), names.size());
    EXPECT_EQ(stored.back(), "semi;colon.mbx");
    qv::FixedString<254> masks("*.*");
    std::string back;
    EXPECT_EQ(qv::LoadFileList(2, 920, masks.ref(), back), 1);
    EXPECT_EQ(back, list);
    EXPECT_EQ(masks.str(), "*.*");
}

TEST(FileList, AnEntryStoredAlreadyIsPassedOver) {
    ImportInstallation inst;
    Recorder rec;
    ASSERT_EQ(save(0, 930, "*.mbx;*.MBX;*.txt"), 1);
    // A second save under the same id adds to the stored entries and does not replace them:
    // "*.eml" is new, while "*.TXT" meets the "*.txt" of the first save and is dropped without a
    // box.
    ASSERT_EQ(save(0, 930, "*.TXT;*.eml"), 1);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    // The key is blind to case: the last of the list is written first and stays.
    EXPECT_EQ(storedEntries(930), (std::vector<std::string>{"*.eml", "*.MBX", "*.txt"}));
}

TEST(FileList, AnEntryLongerThanItsFieldIsRefusedNotCut) {
    ImportInstallation inst;
    Recorder rec;
    const std::string longName(101, 'n');
    // One entry of 101 characters refuses the whole list: "short.mbx" would fit, but is not stored
    // either.
    EXPECT_EQ(save(2, 940, "*.*", "short.mbx;" + longName), 0);
    EXPECT_TRUE(storedEntries(940).empty());
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.lastCaption(), "Import setup error!");
    EXPECT_NE(rec.lastText().find(longName), std::string::npos);
    // A hundred characters fit.
    EXPECT_EQ(save(2, 941, "*.*", std::string(100, 'h') + ";b.mbx"), 1);
    EXPECT_EQ(storedEntries(941).size(), 2u);
}

TEST(FileList, AListLongerThanItsTargetIsRefusedNotCut) {
    ImportInstallation inst;
    // Three masks of 90 characters: 272 with the ";", more than the 254 of the masks.
    const std::string a(90, 'a'), b(90, 'b'), c(90, 'c');
    // Saving works because each mask has a record of its own and 90 characters fit there; only
    // joining them again for the load exceeds the target.
    ASSERT_EQ(save(0, 950, a + ";" + b + ";" + c), 1);
    Recorder rec;
    qv::FixedString<254> masks("*.MBX");
    std::string list;
    EXPECT_EQ(qv::LoadFileList(0, 950, masks.ref(), list), 0);
    EXPECT_EQ(masks.str(), "");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.lastCaption(), "Import procedure specification error");
    // Silent in a task run: the run fails on the result.
    rec.clear();
    // DoTask is global, so it is set back before the expectation that follows; left at 2, it would
    // silence the boxes that later tests wait for.
    qv::Mem.DoTask = 2;
    EXPECT_EQ(qv::LoadFileList(0, 950, masks.ref(), list), 0);
    qv::Mem.DoTask = 0;
    EXPECT_TRUE(rec.boxes.empty());
}

// A run with the choices of a directory import of Unix mail.
std::unique_ptr<qv::ImportRun> choices(const std::string& dir) {
    // ForumMsg is left unset while the other two kinds are on, so a mix-up of the three flags in
    // the stored record would show. Callers may change the run before they store it.
    auto run = qv::ImportRun::claim(qv::RunKind::Import);
    run->MailMsg = true;
    run->NewsgroupMsg = true;
    run->MsgFilter = 2;
    run->SelMethod = 1;
    run->ImportDir = dir;
    run->ImportMasks = "*.MBX;*.mbox";
    run->MailTopic = 4711;
    run->AllowReimp = true;
    return run;
}

TEST(StoreImportDefinition, StoresTheChoicesWithTheirFileLists) {
    ImportInstallation inst;
    Recorder rec;
    auto run = choices("/home/ann/Mail");
    const std::string description = qv::WizardDescription(qv::makeDate(3, 1, 2024), 4500001);
    ASSERT_EQ(description.rfind("Saved from ImportWizard  ", 0), 0u);
    ASSERT_LE(description.size(), 50u);
    // The arguments after the description reach the record as FILETYPE 26, MAILBOX 321 and
    // DATABASE 0; the other values come from the run.
    const std::uint32_t id = qv::StoreImportDefinition(*run, description, 26, 321, 0);
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    qv::OP_CLOSE(qv::kOpen, 34);
    qv::BAT.file.clear();
    qv::BAT.ID = id;
    ASSERT_TRUE(qv::BAT.file.get(qv::BAT.IDKEY));
    EXPECT_EQ(qv::BAT.TYPE, 1u);
    EXPECT_EQ(qv::BAT.DESCRIPTION.str(), description);
    EXPECT_EQ(qv::BAT.FILETYPE, 26);
    EXPECT_EQ(qv::BAT.IMPPATH.str(), "/home/ann/Mail");
    EXPECT_EQ(qv::BAT.SELMETHOD, 1);
    EXPECT_EQ(qv::BAT.MAILBOX, 321u);
    EXPECT_EQ(qv::BAT.DATABASE, 0u);
    EXPECT_EQ(qv::BAT.MAILMSG, 1);
    EXPECT_EQ(qv::BAT.FORUMMSG, 0);
    EXPECT_EQ(qv::BAT.NEWSGROUPMSG, 1);
    EXPECT_EQ(qv::BAT.MSGFILTER, 2);
    EXPECT_EQ(qv::BAT.ALLOWREIMP, 1);
    EXPECT_EQ(qv::BAT.MAILTOPIC, 4711u);
    qv::OP_CLOSE(qv::kClose, 34);
    // SelMethod 1 stores the masks of the run as entries. The key ignores case, so "*.mbox" comes
    // before "*.MBX" because "o" precedes "x"; by plain character codes the capitals would come
    // first.
    EXPECT_EQ(storedEntries(id), (std::vector<std::string>{"*.mbox", "*.MBX"}));
}

// The cases share one installation, so anything a failed store left behind would also show in the
// next count.
TEST(StoreImportDefinition, StoresNothingItCannotStoreWhole) {
    ImportInstallation inst;
    struct Case {
        const char* what;
        std::string dir, fileList;
        bool fault;  // the second entry cannot be written
    } cases[] = {
        {"directory", "/" + std::string(100, 'd'), "a.mbx", false},
        {"entry", "/mail", "a.mbx;" + std::string(101, 'f'), false},
        {"write", "/mail", "a.mbx;b.mbx", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder rec;
        auto run = choices(c.dir);
        // Replaces the method 1 set by choices(), so that the entries come from ImportFileList and
        // not from the masks.
        run->SelMethod = 2;
        run->ImportFileList = c.fileList;
        int writes = 0;
        if (c.fault)
            qv::setWriteFault([&](const qv::DataFile& f) {
                // Writes to other files pass uncounted. The first entry is written and the second
                // fails, at a point where the store has to take back what it has already written.
                if (&f != &qv::FLI.file) return qv::Error{};
                return ++writes == 2 ? qv::Error{5, "Access Denied"} : qv::Error{};
            });
        EXPECT_EQ(qv::StoreImportDefinition(*run, "d", 26, 1, 0), 0u);
        // The fault refers to `writes`, a variable of this loop pass, so it must be removed before
        // the pass ends; the final store below also needs its writes to succeed.
        qv::setWriteFault({});
        EXPECT_EQ(definitions(), 0);
        EXPECT_EQ(rec.boxes.size(), 1u);
        if (c.fault) {
            // Shows that the fault was really reached and that no further entry was tried after
            // it.
            EXPECT_EQ(writes, 2);
        }
    }
    // The longest directory a definition holds.
    auto run = choices("/" + std::string(99, 'd'));
    // The slash and 99 letters make exactly 100 characters, one fewer than the directory refused
    // above. The count of 1 that follows is this definition alone.
    EXPECT_NE(qv::StoreImportDefinition(*run, "d", 26, 1, 0), 0u);
    EXPECT_EQ(definitions(), 1);
}

}  // namespace
