// The import-definition list and form, driven offscreen as the user drives them: a definition
// added, changed and deleted through the list, the message kinds each import type offers, the
// file names the directory dialog gives, and what a refused or failed "OK" leaves behind.
#include "import/importdefwindow.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "import/taskrun.h"
#include "runtime/browse.h"
#include "runtime/windows.h"
#include "scheduleinstall.h"
#include "support/recorder.h"

using qv::BatchForm;
using qv::BrowseBatch;
using qvtest::answerDirectory;
using qvtest::control;
using qvtest::Recorder;
using qvtest::type;
using qvtest::whenModal;

namespace {

// An installation with the definition list open.
struct DefinitionWindows : ::testing::Test {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use `list` without
    // checking it for null.
    void SetUp() override {
        list = qvtest::startedWindow<BrowseBatch>(205, qv::kBrowseBatchName);
        ASSERT_NE(list, nullptr);
    }
    // Declared first, so the installation is built before the recorder and the frame events and is
    // destroyed after them.
    qvtest::ScheduleInstallation inst;
    Recorder rec;
    qvtest::FrameEvents frame;
    BrowseBatch* list = nullptr;
};

// Runs the form of `request` from the list, with `act` on it once it shows.
void withForm(BrowseBatch* list, int request, const std::function<void(BatchForm*)>& act) {
    // The action is registered before the request is made, since it has to be waiting when the
    // form appears.
    whenModal<BatchForm>(act);
    // The tests use request 1 to add, 2 to change and 3 to delete; the form's title differs for
    // each.
    list->request(request);
}

// Picks an import type by its visible name. findText answers -1 for a name the box lacks, and the
// ASSERT then leaves this helper but not the caller, so the calling test runs on with the old
// type.
void chooseType(BatchForm* f, const char* name) {
    auto* box = control<QComboBox>(f, "TypeBox");
    const int i = box->findText(name);
    ASSERT_GE(i, 0) << name;
    box->setCurrentIndex(i);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is sent by
    // hand to make the form react as it would to a user.
    emit box->activated(i);
}

// Chooses files through the directory dialog, either as separate names or as one string of masks
// divided by semicolons, such as "*.MBX;*.TXT".
void lookupFiles(BatchForm* f, const std::vector<std::string>& names, const std::string& masks = {},
                 const std::string& directory = {}) {
    // click() runs the button's handler before it returns, so the dialog's answer has to be in
    // place first.
    answerDirectory(directory, names, masks);
    control<QToolButton>(f, "DirectoryLookup")->click();
}

void ok(BatchForm* f) {
    control<QPushButton>(f, "OK")->click();
}

// A copy of one definition's fields. qv::BAT is a single shared record buffer, so values that are
// to outlive the next read must be taken out of it.
struct Stored {
    std::uint32_t id;
    std::string description;
    std::uint32_t fileType;
    std::string impPath;
    std::uint32_t selMethod, mailBox, database;
    bool mail, forum, news;
};

// Reads the stored definitions afresh from file 34 at each call, so a test sees what reached the
// file and not what the form still shows. The lambda turns the record now in the buffer into a
// Stored.
std::vector<Stored> definitions() {
    return qvtest::records<Stored>(34, qv::BAT.file, [] {
        return Stored{qv::BAT.ID,
                      qv::BAT.DESCRIPTION.str(),
                      qv::BAT.FILETYPE,
                      qv::BAT.IMPPATH.str(),
                      qv::BAT.SELMETHOD,
                      qv::BAT.MAILBOX,
                      qv::BAT.DATABASE,
                      qv::BAT.MAILMSG != 0,
                      qv::BAT.FORUMMSG != 0,
                      qv::BAT.NEWSGROUPMSG != 0};
    });
}

TEST_F(DefinitionWindows, TheListAddsADefinitionWithItsFileListAndCountsItInTheTitle) {
    // The empty list has a title of its own; with one definition stored the wording becomes "
    // Batch List [1]". The number in brackets is the count of definitions.
    EXPECT_EQ(list->windowTitle().toStdString(), " Predefined Import Procedures [0]");
    // This is 1 while the list is open; the same call after the close below expects 0.
    EXPECT_EQ(qv::NextTask(13), 1);
    EXPECT_FALSE(list->updateButton()->isEnabled());
    EXPECT_FALSE(list->deleteButton()->isEnabled());

    withForm(list, 1, [&](BatchForm* f) {
        EXPECT_EQ(f->windowTitle().toStdString(), " Add New Import definition");
        EXPECT_EQ(control<QPushButton>(f, "OK")->toolTip().toStdString(),
                  " Accept new Import definition");
        type(control<QLineEdit>(f, "Description"), "Daily mail");
        chooseType(f, "Unix Mail");
        // Nothing was typed here: choosing a mail type fills in the MailBox by itself.
        EXPECT_EQ(control<QLineEdit>(f, "MailEntry")->text().toStdString(), "Ann Owner");
        lookupFiles(f, {"inbox.mbx", "outbox.mbx"});
        ok(f);
    });
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    const std::vector<Stored> defs = definitions();
    // An ASSERT, because defs[0] below would read past the end of an empty vector.
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].description, "Daily mail");
    EXPECT_EQ(defs[0].fileType, 26u);
    // The test passed no directory to the lookup, yet the definition has to carry the folder of
    // the chosen files.
    EXPECT_EQ(defs[0].impPath, inst.path("mail"));
    EXPECT_EQ(defs[0].selMethod, 2u);
    EXPECT_EQ(defs[0].mailBox, inst.mailBox);
    EXPECT_TRUE(defs[0].mail);
    // The file names are kept apart from the definition record and are found through its id, in
    // the order they were chosen.
    EXPECT_EQ(qvtest::fileList(defs[0].id), (std::vector<std::string>{"inbox.mbx", "outbox.mbx"}));
    EXPECT_EQ(list->windowTitle().toStdString(), " Batch List [1]");
    EXPECT_TRUE(list->updateButton()->isEnabled());

    qv::placeCarrier(list)->close();
    EXPECT_TRUE(qvtest::windowClosed(qv::kBrowseBatchName));
    EXPECT_EQ(qv::NextTask(13), 0);
    // Comparing the whole vector demands that this event came exactly once and that no other was
    // recorded.
    EXPECT_EQ(frame.events, std::vector<int>{1299});
}

TEST_F(DefinitionWindows, TheFormOffersTheKindsOfMessageOfEachType) {
    // What the form should show after a type is chosen. Checked and enabled are separate: for
    // AUTOSIG mail is off but enabled, so the user may still switch it on, while for Eudora forum
    // is off and disabled.
    struct Case {
        const char* type;
        bool mail, mailEnabled, forum, forumEnabled, news, newsEnabled;
        int method;
        bool methodTab, methodEnabled;
        const char* forumCaption;
    };
    // The rows run in this order on one open form, so each also proves that the previous type's
    // state is replaced. From Eudora to IE News, mail must go from on to off and news from off to
    // on; after AUTOSIG the forum caption must lose its "to:".
    const Case cases[] = {
        {"AUTOSIG", false, true, true, true, false, false, 2, false, false,
         " Forum message import to:"},
        {"CSNav", true, true, true, true, false, false, 0, true, true, " Forum message import"},
        {"CompuServe 3.x", true, true, true, true, false, false, 2, false, false,
         " Forum message import"},
        {"OzWin I", true, true, true, true, false, false, 2, true, true, " Forum message import"},
        {"Eudora", true, true, false, false, false, false, 2, true, true, " Forum message import"},
        {"IE News", false, false, false, false, true, true, 2, true, true, " Forum message import"},
        {"VirtualAccess", true, true, true, true, true, true, 0, true, true,
         " Forum message import"},
        {"OUI", true, true, false, false, true, true, 2, true, false, " Forum message import"},
    };
    withForm(list, 1, [&](BatchForm* f) {
        auto* sheet = control<QTabWidget>(f, "Sheet");
        for (const Case& c : cases) {
            // Adds the type's name to any failure in this pass of the loop, which would otherwise
            // not tell which row failed.
            SCOPED_TRACE(c.type);
            chooseType(f, c.type);
            auto* mail = control<QCheckBox>(f, "MailMsg");
            auto* forum = control<QCheckBox>(f, "ForumMsg");
            auto* news = control<QCheckBox>(f, "NewsgroupMsg");
            EXPECT_EQ(mail->isChecked(), c.mail);
            EXPECT_EQ(mail->isEnabled(), c.mailEnabled);
            EXPECT_EQ(forum->isChecked(), c.forum);
            EXPECT_EQ(forum->isEnabled(), c.forumEnabled);
            EXPECT_EQ(news->isChecked(), c.news);
            EXPECT_EQ(news->isEnabled(), c.newsEnabled);
            EXPECT_EQ(f->method(), c.method);
            // Tab visibility and the group's enabled state are checked apart because they can
            // differ: OUI shows the tab but with its method group disabled.
            EXPECT_EQ(sheet->isTabVisible(2), c.methodTab);
            EXPECT_EQ(control<QGroupBox>(f, "MethodGroup")->isEnabled(), c.methodEnabled);
            EXPECT_EQ(forum->text().toStdString(), c.forumCaption);
        }
        // A new type keeps the title only.
        type(control<QLineEdit>(f, "Description"), "Kept");
        chooseType(f, "Unix Mail");
        lookupFiles(f, {"inbox.mbx"});
        // Without this check the EXPECT_FALSE after the change of type would also pass if the
        // lookup had never chosen anything.
        EXPECT_TRUE(f->filesChosen());
        chooseType(f, "Eudora");
        EXPECT_EQ(control<QLineEdit>(f, "Description")->text().toStdString(), "Kept");
        EXPECT_TRUE(control<QLineEdit>(f, "DirectoryEntry")->text().isEmpty());
        EXPECT_EQ(control<QTreeWidget>(f, "FileList")->topLevelItemCount(), 0);
        EXPECT_FALSE(f->filesChosen());
    });
}

TEST_F(DefinitionWindows, TheFormShowsEveryTabsInstructionWhole) {
    withForm(list, 1, [](BatchForm* f) { qvtest::expectWholeInstructions(f); });
}

TEST_F(DefinitionWindows, TheFormRefusesADefinitionWithoutFiles) {
    withForm(list, 1, [&](BatchForm* f) {
        chooseType(f, "AUTOSIG");
        EXPECT_FALSE(control<QCheckBox>(f, "MailMsg")->isChecked());
        EXPECT_TRUE(control<QCheckBox>(f, "ForumMsg")->isChecked());
        type(control<QLineEdit>(f, "ForumEntry"), "Forum One");
        // The typed forum name must have been resolved to its database, so that the missing files
        // are what is left for "OK" to refuse.
        EXPECT_EQ(f->database(), inst.forum);
        ok(f);
        // A failing ASSERT in the lambda leaves just the lambda; the check after withForm still
        // runs.
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.lastCaption(), " File specification error!");
        EXPECT_EQ(rec.lastText(), "\r\nYou must specify which files to import!");
        EXPECT_TRUE(f->isVisible());
    });
    EXPECT_TRUE(definitions().empty());
}

TEST_F(DefinitionWindows, TheFormStoresTheMasksChosenInTheDirectoryDialog) {
    withForm(list, 1, [&](BatchForm* f) {
        type(control<QLineEdit>(f, "Description"), "Everything");
        chooseType(f, "VirtualAccess");
        EXPECT_EQ(f->method(), 0);
        lookupFiles(f, {}, "*.MBX;*.TXT");
        // The form shows the masks as the one string the dialog gave; they are split at the
        // semicolon when stored, so "*.MBX;*.TXT" becomes two file list entries.
        EXPECT_EQ(control<QLineEdit>(f, "MasksEntry")->text().toStdString(), "*.MBX;*.TXT");
        ok(f);
    });
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    const std::vector<Stored> defs = definitions();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_TRUE(defs[0].mail && defs[0].forum && defs[0].news);
    EXPECT_EQ(qvtest::fileList(defs[0].id), (std::vector<std::string>{"*.MBX", "*.TXT"}));
}

TEST_F(DefinitionWindows, TheFormAChangeOfTheTitleOnlyKeepsTheFileList) {
    const std::uint32_t id = inst.addDefinition("Old title", {"inbox.mbx", "outbox.mbx"});
    // The definition was written to the files behind the open list's back, so the list must be
    // rebuilt before a request can work on it.
    list->view()->engine()->rebuildFromTop();
    withForm(list, 2, [&](BatchForm* f) {
        EXPECT_EQ(f->windowTitle().toStdString(), " Update Import definition");
        // No lookup is made in this test: the two entries come from the stored file list, and "OK"
        // must not lose them.
        EXPECT_EQ(control<QTreeWidget>(f, "FileList")->topLevelItemCount(), 2);
        type(control<QLineEdit>(f, "Description"), "New title");
        ok(f);
    });
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    const std::vector<Stored> defs = definitions();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(defs[0].description, "New title");
    EXPECT_EQ(qvtest::fileList(id), (std::vector<std::string>{"inbox.mbx", "outbox.mbx"}));
}

// Another user changed the definition while the form was open: nothing of the form's change
// is stored, its new file list included.
TEST_F(DefinitionWindows, TheFormAChangeRefusedForAnotherUsersChangeLeavesTheFileList) {
    const std::uint32_t id = inst.addDefinition("Mine", {"inbox.mbx"});
    list->view()->engine()->rebuildFromTop();
    withForm(list, 2, [&](BatchForm* f) {
        // A different file is chosen first, so a form that wrote its file list before noticing the
        // conflict would leave outbox.mbx behind and fail the check below.
        lookupFiles(f, {"outbox.mbx"});
        // The change falls between the opening of the form and its "OK". The first lambda sets the
        // key of the record to find, the second the field to alter.
        qvtest::changedByAnotherUser(
            34, qv::BAT.file, qv::BAT.IDKEY, [id] { qv::BAT.ID = id; },
            [] { qv::BAT.DESCRIPTION = "Theirs"; });
        ok(f);
        EXPECT_EQ(rec.lastText(),
                  "The record has just been changed by another user!\r\nTry again!");
        EXPECT_TRUE(f->isVisible());
    });
    EXPECT_EQ(qvtest::fileList(id), std::vector<std::string>{"inbox.mbx"});
    ASSERT_EQ(definitions().size(), 1u);
    EXPECT_EQ(definitions()[0].description, "Theirs");
}

// A file name longer than a file list entry holds refuses the first "OK"; the second, with a file
// that fits, stores the definition once.
TEST_F(DefinitionWindows, TheFormARetryAfterARefusedFileListAddsTheDefinitionOnce) {
    // 120 letters and the four of ".mbx" make a name of 124 characters.
    const std::string longName = std::string(120, 'x') + ".mbx";
    // The file is really created, so its absence cannot be the cause of the refusal.
    inst.writeSource("mail/" + longName, "From c\n");
    list->view()->engine()->rebuildFromTop();
    withForm(list, 1, [&](BatchForm* f) {
        type(control<QLineEdit>(f, "Description"), "Retried");
        chooseType(f, "Unix Mail");
        lookupFiles(f, {longName});
        ok(f);
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.lastCaption(), "Import setup error!");
        EXPECT_TRUE(f->isVisible());
        lookupFiles(f, {"inbox.mbx"});
        ok(f);
    });
    // Still the one box from the first "OK", so the second raised none. A single definition below
    // shows that the refused attempt left no record behind.
    EXPECT_EQ(rec.boxes.size(), 1u);
    const std::vector<Stored> defs = definitions();
    ASSERT_EQ(defs.size(), 1u);
    EXPECT_EQ(qvtest::fileList(defs[0].id), std::vector<std::string>{"inbox.mbx"});
}

TEST_F(DefinitionWindows, TheFormDeletingADefinitionTakesItFromEveryTask) {
    const std::uint32_t gone = inst.addDefinition("Gone", {"inbox.mbx"});
    const std::uint32_t kept = inst.addDefinition("Kept", {"outbox.mbx"});
    // Three links exist at the start: One to both definitions and Two to the one to be deleted.
    // Afterwards just the pair of One and the kept definition may remain.
    const std::uint32_t t1 = inst.addTask("One", {gone, kept});
    inst.addTask("Two", {gone});
    list->view()->engine()->rebuildFromTop();
    withForm(list, 3, [&](BatchForm* f) {
        EXPECT_EQ(f->windowTitle().toStdString(), " Delete Import definition");
        EXPECT_FALSE(control<QTabWidget>(f, "Sheet")->widget(0)->isEnabled());
        ok(f);
    });
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    ASSERT_EQ(definitions().size(), 1u);
    EXPECT_EQ(definitions()[0].id, kept);
    EXPECT_TRUE(qvtest::fileList(gone).empty());
    EXPECT_EQ(qvtest::fileList(kept), std::vector<std::string>{"outbox.mbx"});
    EXPECT_EQ(qvtest::taskLinks(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{t1, kept}}));
    qv::OP_CLOSE(qv::kOpen, 26);
    // Both tasks survive, even Two, which now has no definition left: the delete removes links,
    // not tasks.
    EXPECT_EQ(qv::TAS.file.records(), 2);
    qv::OP_CLOSE(qv::kClose, 26);
    EXPECT_EQ(list->windowTitle().toStdString(), " Batch List [1]");
}

// A delete refused for another user's change deletes nothing: not the file list, not the
// tasks' links.
TEST_F(DefinitionWindows, TheFormARefusedDeleteLeavesTheFileListAndTaskLinks) {
    const std::uint32_t id = inst.addDefinition("Mine", {"inbox.mbx"});
    const std::uint32_t task = inst.addTask("One", {id});
    list->view()->engine()->rebuildFromTop();
    withForm(list, 3, [&](BatchForm* f) {
        // Made while the delete form is open, so the record on file no longer matches the one the
        // form read.
        qvtest::changedByAnotherUser(
            34, qv::BAT.file, qv::BAT.IDKEY, [id] { qv::BAT.ID = id; },
            [] { qv::BAT.DESCRIPTION = "Theirs"; });
        ok(f);
        EXPECT_EQ(rec.lastText(),
                  "The record has just been changed by another user!\r\nTry again!");
    });
    EXPECT_EQ(definitions().size(), 1u);
    EXPECT_EQ(qvtest::fileList(id), std::vector<std::string>{"inbox.mbx"});
    EXPECT_EQ(qvtest::taskLinks(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{task, id}}));
}

// A task link that cannot be deleted keeps the definition with its file list and links.
TEST_F(DefinitionWindows, ADeleteFailingAtATaskLinkDeletesNothing) {
    const std::uint32_t id = inst.addDefinition("Mine", {"inbox.mbx"});
    // Two links, so that the delete has more than one to remove; the final check wants both back
    // in place, whichever of them the failure struck.
    const std::uint32_t t1 = inst.addTask("One", {id}), t2 = inst.addTask("Two", {id});
    list->view()->engine()->rebuildFromTop();
    withForm(list, 3, [&](BatchForm* f) {
        // The fault lasts until the lambda ends, so it is in force while "OK" does its work.
        qvtest::FailingWrite fault(qv::TIM.file, 2);
        ok(f);
        EXPECT_FALSE(rec.boxes.empty());
        EXPECT_TRUE(f->isVisible());
    });
    EXPECT_EQ(definitions().size(), 1u);
    EXPECT_EQ(qvtest::fileList(id), std::vector<std::string>{"inbox.mbx"});
    EXPECT_EQ(qvtest::taskLinks(),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{t1, id}, {t2, id}}));
}

// The topic is the MailBox's own, looked up in the topic file in its folder.
TEST_F(DefinitionWindows, TheFormAttachesATopicOfTheMailBoxAndShowsItAgain) {
    // Dirnamn decides which database folder the numbered files are opened in, so it is set before
    // file 1 is opened. It is emptied again after the close, leaving the form to find the
    // MailBox's folder itself.
    qv::Mem.Dirnamn = "F2";
    qv::OP_CLOSE(qv::kOpen, 1, 8);
    // Clears the shared buffer so that no field of an earlier record is stored with the new topic.
    qv::COD.file.clear();
    qv::COD.TYPE = 2;
    qv::COD.ID = qv::NextNr();
    qv::COD.INDEX = "Work";
    ASSERT_EQ(qv::UppDat(qv::Codes, qv::kOpAdd, qv::kReport), 1);
    // Copied out of the shared buffer now, to be compared later with the id stored in the
    // definition.
    const std::uint32_t topic = qv::COD.ID;
    qv::OP_CLOSE(qv::kClose, 1, 8);
    qv::Mem.Dirnamn = "";
    withForm(list, 1, [&](BatchForm* f) {
        chooseType(f, "Unix Mail");
        auto* attach = control<QCheckBox>(f, "AttachTopic");
        EXPECT_TRUE(attach->isEnabled());
        EXPECT_FALSE(control<QGroupBox>(f, "TopicGroup")->isEnabled());
        attach->click();
        EXPECT_TRUE(control<QGroupBox>(f, "TopicGroup")->isEnabled());
        // Two letters are enough: the entry completes "Wo" to the topic "Work".
        type(control<QLineEdit>(f, "TopicEntry"), "Wo");
        EXPECT_EQ(control<QLineEdit>(f, "TopicEntry")->text().toStdString(), "Work");
        EXPECT_EQ(qv::Mem.ForumNumber, 0u);  // the MailBox was current only for the lookup
        lookupFiles(f, {"inbox.mbx"});
        ok(f);
    });
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    qv::OP_CLOSE(qv::kOpen, 34);
    // Starts a pass through the file; with one definition stored, the first next() reads it.
    qv::BAT.file.set(-1);
    ASSERT_TRUE(qv::BAT.file.next());
    EXPECT_EQ(qv::BAT.MAILTOPIC.get(), topic);
    qv::OP_CLOSE(qv::kClose, 34);
    withForm(list, 2, [&](BatchForm* f) {
        EXPECT_TRUE(control<QCheckBox>(f, "AttachTopic")->isChecked());
        EXPECT_EQ(control<QLineEdit>(f, "TopicEntry")->text().toStdString(), "Work");
        // Mail switched off takes the topic with it.
        control<QCheckBox>(f, "MailMsg")->click();
        EXPECT_FALSE(control<QCheckBox>(f, "AttachTopic")->isChecked());
        EXPECT_TRUE(control<QLineEdit>(f, "TopicEntry")->text().isEmpty());
    });
}

TEST_F(DefinitionWindows, WithoutAMailDatabaseAMailOnlyTypeIsRefused) {
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = inst.mailBox;
    // The record is read by its key first, because the delete that follows works on the record in
    // the buffer.
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    ASSERT_EQ(qv::UppDat(qv::Forums, qv::kOpDelete, qv::kReport), 1);
    qv::OP_CLOSE(qv::kClose, 2);
    withForm(list, 1, [&](BatchForm* f) {
        EXPECT_EQ(qv::KonfigValue(19), 0);  // the default MailBox has gone
        EXPECT_TRUE(control<QLineEdit>(f, "MailEntry")->text().isEmpty());
        chooseType(f, "Eudora");
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.lastCaption(), "No MailBox available!");
        EXPECT_EQ(rec.lastText(), "Set up MailBox before import!");
        // The refused choice is taken back: the box no longer shows Eudora, though chooseType had
        // set it.
        EXPECT_EQ(control<QComboBox>(f, "TypeBox")->currentText().toStdString(), "WinCIM");
    });
}

// Needs no installation or window, so it is a plain TEST without the fixture.
TEST(ImportPath, DropsATrailingSeparatorButKeepsARoot) {
    // For "/" the trailing separator is the whole path, and dropping it would leave an empty one;
    // "/data/mail/" loses its last character, and an empty path stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"}, {"/data/mail/", "/data/mail"}, {"/data/mail", "/data/mail"}, {"", ""}};
    for (const auto& [chosen, stored] : cases)
        EXPECT_EQ(qv::importPathOf(chosen), stored) << chosen;
}

}  // namespace
