// The Import Wizard, driven offscreen as the user drives it: the user's main road from the
// welcome page to Start, the message kinds offered for each import type, the rules of Select
// and of Back, the definition stored at Start, and the unattended task runs that show nothing.
#include "import/importmeny.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>

#include "core/dirdialog.h"
#include "core/filelayer.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/importdefs.h"
#include "import/importit.h"
#include "import/importrun.h"
#include "import/taskfixture.h"
#include "import/taskrun.h"
#include "importinstall.h"
#include "runtime/threads.h"
#include "support/picklists.h"
#include "support/recorder.h"

namespace fs = std::filesystem;
using qv::ImportMeny;
using qvtest::Recorder;

namespace {

// Two mails from Bob to the MailBox's owner, as a Unix mailbox holds them.
constexpr const char* kMailbox =
    "From bob@example.org Mon Jan  1 10:00:00 2024\n"
    "From: Bob Sender <bob@example.org>\n"
    "To: Ann Owner <ann@example.org>\n"
    "Subject: Lunch on Friday\n"
    "Date: Mon, 1 Jan 2024 10:00:00 +0000\n"
    "\n"
    "Shall we meet at noon?\n"
    "\n"
    "From bob@example.org Tue Jan  2 09:30:00 2024\n"
    "From: Bob Sender <bob@example.org>\n"
    "To: Ann Owner <ann@example.org>\n"
    "Subject: The minutes\n"
    "Date: Tue, 2 Jan 2024 09:30:00 +0000\n"
    "\n"
    "Attached below.\n";

// Writes a number and a text to one settings item; an item that needs only one of them gets 0 or
// an empty string for the other. Item 19 below takes a database id, item 14 a folder path. The
// text is copied into a local first, so Konfig works on that copy and not on the caller's string.
void setItem(int item, std::int32_t value, const std::string& text = {}) {
    std::string t = text;
    qv::Konfig(2, item, value, t);
}

// An installation with a MailBox of Ann's as the default one and a folder of mail files.
// The engine's run while it lives: handed over at Start, gone when the engine has closed.
const qv::ImportRun* handed() {
    // The pointer is borrowed and null when no run is claimed. Read everything needed from it
    // before waiting for the engine, because the run goes away when the engine closes.
    return qv::ImportRun::current();
}

// Waits until the run has been released and the engine's name is gone from the window list; either
// alone could still be pending while the other is done. The wait runs the event loop, which the
// engine needs to get on with its work, and returns true at once if no engine was started.
bool engineEnded(int ms = 20000) {
    return QTest::qWaitFor(
        [] { return qv::ImportRun::current() == nullptr && qv::TmGetId(qv::kImportItName) == 0; },
        ms);
}

// The fixture for the wizard tests. It is declared first in each test, so it is destroyed last:
// recorders, event filters and frame contexts go before the destructor closes a wizard that is
// still open.
struct WizardInstallation : qvtest::ImportInstallation {
    WizardInstallation() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);  // the display options
        qv::SpeedVal(2);
        // The last argument is the number of the MailBox's data folder: useDirectory(2) in the
        // tests and the folder DATA/F2 refer to this same MailBox.
        mailBox = addMailBox("Ann Owner", "ann@example.org", {}, 2);
        // Item 19 names the default MailBox by id. The wizard preselects it on the kinds' page,
        // which is why the tests can press Next3 without choosing a MailBox.
        setItem(19, static_cast<std::int32_t>(mailBox));
        fs::create_directories(dir.path() / "mail");
        writeSource("mail/inbox.mbx", kMailbox);
        writeSource("mail/notes.txt", "not mail\n");
        // Item 14 is the default import folder. The directory dialog opens there, so markAndSelect
        // finds inbox.mbx and notes.txt without changing folders.
        setItem(14, 0, path("mail"));
        // Item 12 is the import type chosen when the wizard opens. The main-road test reads the
        // name belonging to 17 from the drop-down before it chooses another type.
        setItem(12, 17);
    }
    // Closes a wizard that a test left open, then waits for the engine. The expectations here do
    // not abort, so both waits run even if the first one times out.
    ~WizardInstallation() {
        if (const int id = qv::TmGetId(qv::kImportWizardName); id != 0) {
            // The name can outlive the close() call, so the end is awaited and not assumed.
            // TmGetId gives 0 once no window is registered under the name.
            qv::TmContext(id)->window()->close();
            EXPECT_TRUE(
                QTest::qWaitFor([] { return qv::TmGetId(qv::kImportWizardName) == 0; }, 2000));
        }
        // The base class, which holds the installation's folder, is destroyed after this body. An
        // engine still running then would lose the files it is reading and writing.
        EXPECT_TRUE(engineEnded());
    }
    // The subjects of the MailBox's mail, the newest first (as the date key runs).
    std::vector<std::string> subjects() {
        // Makes the MailBox's own folder current before its message file is opened; otherwise the
        // walk below would read whichever folder was used last.
        useDirectory(2);
        qv::OP_CLOSE(qv::kOpen, 13);
        std::vector<std::string> out;
        qv::MAI.file.clear();
        // Walks the date key from its start until next() reports the end. With kMailbox imported,
        // the mail of 2 January comes first and that of 1 January second, so the expected list is
        // the reverse of the file's order.
        qv::Mail.set(qv::MAI.DateKey);
        while (qv::Mail.next()) out.push_back(qv::MAI.SUBJECT.str());
        qv::OP_CLOSE(qv::kClose, 13);
        return out;
    }
    std::uint32_t mailBox = 0;
};

// The frame as the wizard sees it: the events posted to thread 1.
struct FrameEvents {
    // Registers a context in the frame's place and records each user event it gets, in order of
    // arrival. The callback keeps a pointer to this object, so the object must stay where it was
    // created. Events arrive through the event loop: a test has to wait before it looks at the
    // list.
    FrameEvents() {
        EXPECT_TRUE(qv::setFrameContext(&context));
        context.onUserEvent = [this](int e) { events.push_back(e); };
    }
    qv::WindowContext context;
    std::vector<int> events;
};

// Opens the wizard and finds it again by its registered name, as the start call's result is not
// used. Gives null if nothing is registered under the name or the window is of another class. The
// caller does not own the window: it goes away by being closed, after which the pointer must not
// be used.
ImportMeny* openWizard() {
    qv::StartImportMeny();
    const int id = qv::TmGetId(qv::kImportWizardName);
    return id == 0 ? nullptr : dynamic_cast<ImportMeny*>(qv::TmContext(id)->window());
}

// Finds a control at any depth by object name and exact widget type; both must match. The names
// are therefore part of what these tests rely on, and renaming a control in the wizard makes this
// expectation report the missing name.
template <typename T>
T* child(ImportMeny* w, const char* name) {
    T* c = w->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// click() runs the button's handler before it returns, so the page can be checked on the next
// line. A disabled button ignores it, which shows up as a page that has not changed.
void click(ImportMeny* w, const char* button) {
    child<QPushButton>(w, button)->click();
}

// Chooses entry `index` of a drop-down as the user does.
void choose(QComboBox* box, int index) {
    // setCurrentIndex alone does not send activated, the signal Qt reserves for a choice by the
    // user, so it is emitted by hand. It is sent even if the entry was already the current one, as
    // when a user picks the same entry again.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Chooses by name because the list is sorted by name and an index would shift with each added
// type. findText gives -1 for an unknown name; the assertion then leaves only this helper, and the
// calling test goes on.
void chooseType(ImportMeny* w, const char* name) {
    auto* box = child<QComboBox>(w, "TypeBox");
    const int i = box->findText(name);
    ASSERT_GE(i, 0) << name;
    choose(box, i);
}

// From the options back to the kinds' page.
void backToKinds(ImportMeny* w) {
    // Goes options, files, selection method, kinds. This holds for a type that has the
    // selection-method page, such as Unix Mail; for a type that skips it, Back5 already lands on
    // the kinds and Back4 would be one step too many.
    click(w, "Back6");
    click(w, "Back5");
    click(w, "Back4");
}

// Runs Select and lets `drive` act on the directory dialog once it shows.
void select(ImportMeny* w, const std::function<void(qv::DirectoryDialog*)>& drive) {
    // The dialog is modal, so the click on Select does not return until it is closed. The work on
    // the dialog must be queued beforehand; the zero timer then fires inside the dialog's own
    // event loop. For the same reason `drive` has to end by pressing a button that closes the
    // dialog.
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<qv::DirectoryDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        drive(d);
    });
    click(w, "Select");
}

// Marks exactly one file and accepts the dialog. The file must be visible under the current masks:
// notes.txt, for one, is listed only after the masks have been widened to *.*.
void markAndSelect(qv::DirectoryDialog* d, const std::string& name) {
    auto* files = d->findChild<QListWidget*>("FileList");
    const auto found = files->findItems(QString::fromStdString(name), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    found.front()->setSelected(true);
    d->findChild<QPushButton*>("SelectButton")->click();
}

// Runs the event loop until the wizard's name is free. The default of two seconds is for a plain
// close; where the wizard closes only at the end of an import, the tests pass 20000.
bool closedWithin(int ms = 2000) {
    return QTest::qWaitFor([] { return qv::TmGetId(qv::kImportWizardName) == 0; }, ms);
}

// Follows one set of choices through three places: the pages, the run handed to the engine and the
// stored definition. All three are compared before the first wait for the engine, because the run
// exists only as long as the engine does.
TEST(ImportWizard, TheMainRoadImportsAMailboxAndStoresItsDefinition) {
    WizardInstallation inst;
    Recorder rec;
    FrameEvents frame;
    ImportMeny* w = openWizard();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle().toStdString(), " Import Wizard");
    EXPECT_EQ(w->page(), ImportMeny::kWelcome);
    EXPECT_FALSE(child<QGroupBox>(w, "InstructionBox")->isVisible());
    EXPECT_EQ(qv::NextTask(13), 1);  // a busy window while it is open

    // Ticked on the first page, but acted on only at Start, when savedDefinitionId() gets the id
    // that is read back further down.
    child<QCheckBox>(w, "SaveDefinition")->setChecked(true);
    click(w, "Next1");
    EXPECT_EQ(w->page(), ImportMeny::kFileType);
    EXPECT_EQ(child<QGroupBox>(w, "InstructionBox")->title().toStdString(),
              " Instructions for import ");
    // The type list: 30 names in name order, the default type chosen.
    auto* types = child<QComboBox>(w, "TypeBox");
    ASSERT_EQ(types->count(), 30);
    EXPECT_EQ(types->currentText().toStdString(), "WinCIM");
    // A strict comparison of neighbours proves both the order and that no name occurs twice.
    for (int i = 1; i < types->count(); ++i)
        EXPECT_LT(types->itemText(i - 1).toStdString(), types->itemText(i).toStdString());
    chooseType(w, "Unix Mail");
    // 26 is the number of Unix Mail: the stored definition holds it as FILETYPE, and the task
    // tests pass it to storeDefinition.
    EXPECT_EQ(w->typeCode(), 26u);
    click(w, "Next2");

    EXPECT_EQ(w->page(), ImportMeny::kMessageTypes);
    EXPECT_EQ(child<QGroupBox>(w, "InstructionBox")->title().toStdString(),
              " Instructions for import from Unix Mail files ");
    EXPECT_TRUE(child<QCheckBox>(w, "MailMsg")->isChecked());
    EXPECT_EQ(child<QComboBox>(w, "MailBoxEntry")->currentText().toStdString(), "Ann Owner");
    // The id comes from settings item 19; nothing has been chosen on this page yet.
    EXPECT_EQ(w->mailBoxId(), inst.mailBox);
    click(w, "Next3");

    EXPECT_EQ(w->page(), ImportMeny::kSelectionMethod);
    EXPECT_TRUE(child<QRadioButton>(w, "FileMethod")->isChecked());
    click(w, "Next4");
    EXPECT_EQ(w->page(), ImportMeny::kFiles);
    EXPECT_EQ(child<QGroupBox>(w, "DirectoryGroup")->title().toStdString(),
              "Directory for import files: ");
    EXPECT_EQ(child<QGroupBox>(w, "FilesGroup")->title().toStdString(),
              " Import Unix Mail file(s): ");
    EXPECT_EQ(child<QPushButton>(w, "Select")->toolTip().toStdString(), "Select import file(s)");
    // Next stays disabled until a Select has been accepted, so the options cannot be reached
    // without a folder and files.
    EXPECT_FALSE(child<QPushButton>(w, "Next5")->isEnabled());
    select(w, [](qv::DirectoryDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(),
                  " File Selection Dialog - Unix Mail format file(s)");
        markAndSelect(d, "inbox.mbx");
    });
    EXPECT_EQ(child<QLineEdit>(w, "ImportDirEntry")->text().toStdString(), inst.path("mail"));
    EXPECT_EQ(child<QLineEdit>(w, "ImportFilesEntry")->text().toStdString(), "inbox.mbx");
    ASSERT_TRUE(child<QPushButton>(w, "Next5")->isEnabled());
    click(w, "Next5");

    EXPECT_EQ(w->page(), ImportMeny::kOptions);
    EXPECT_FALSE(child<QCheckBox>(w, "AllowReimp")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w, "AttachTopic")->isEnabled());
    EXPECT_FALSE(child<QComboBox>(w, "TopicEntry")->isEnabled());
    click(w, "Start");
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    // Start hides the wizard but does not close it. It waits behind the engine, to close after a
    // normal end or to show itself again after a stopped one.
    EXPECT_FALSE(w->isVisible());

    // The engine has the choices.
    ASSERT_NE(handed(), nullptr);
    // A reference into the run that the engine holds. It is used down to the comparison of the
    // file lists and not after closedWithin(), when the engine may have released it.
    const qv::ImportRun& run = *handed();
    EXPECT_EQ(run.ImportTypeName.str(), "Unix Mail");
    EXPECT_TRUE(run.MailMsg);
    EXPECT_FALSE(run.ForumMsg);
    EXPECT_FALSE(run.NewsgroupMsg);
    EXPECT_EQ(run.MsgFilter, 0);
    // Method 2 is the file list, matching the FileMethod button that was ticked above. The
    // engine's own tests use 0 for a folder with its subfolders and 1 for a single folder.
    EXPECT_EQ(run.SelMethod, 2);
    EXPECT_EQ(run.ImportDir.str(), inst.path("mail"));
    EXPECT_EQ(run.ImportFileList, "inbox.mbx");
    EXPECT_EQ(run.MailTopic, 0u);
    EXPECT_FALSE(run.AllowReimp);
    EXPECT_EQ(run.MailBoxName.str(), "Ann Owner");
    EXPECT_EQ(run.OwnerAddress.str(), "ann@example.org");

    // The same choices stored as a definition, read back equal.
    const std::uint32_t id = w->savedDefinitionId();
    ASSERT_NE(id, 0u);
    qv::OP_CLOSE(qv::kOpen, 34);
    // The record is cleared before the id goes in, so that the lookup by IDKEY searches for this
    // id and the fields compared below can only come from the record found.
    qv::BAT.file.clear();
    qv::BAT.ID = id;
    ASSERT_TRUE(qv::BAT.file.get(qv::BAT.IDKEY));
    EXPECT_EQ(qv::BAT.FILETYPE, 26);
    EXPECT_EQ(qv::BAT.IMPPATH.str(), run.ImportDir.str());
    EXPECT_EQ(qv::BAT.SELMETHOD, run.SelMethod);
    EXPECT_EQ(qv::BAT.MAILBOX, inst.mailBox);
    // No forum database was chosen, so 0 is stored; the MailBox has a field of its own.
    EXPECT_EQ(qv::BAT.DATABASE, 0u);
    EXPECT_EQ(qv::BAT.MAILMSG, 1);
    EXPECT_EQ(qv::BAT.FORUMMSG, 0);
    EXPECT_EQ(qv::BAT.NEWSGROUPMSG, 0);
    EXPECT_EQ(qv::BAT.MSGFILTER, 0);
    EXPECT_EQ(qv::BAT.ALLOWREIMP, 0);
    EXPECT_EQ(qv::BAT.MAILTOPIC, 0u);
    qv::OP_CLOSE(qv::kClose, 34);
    qv::FixedString<254> masks;
    std::string list;
    // The chosen file names are not among the record's fields checked above. They are loaded
    // separately by the definition's id and must equal the list the engine was handed.
    EXPECT_EQ(qv::LoadFileList(2, id, masks.ref(), list), 1);
    EXPECT_EQ(list, run.ImportFileList);

    // The engine imports the mailbox and its end closes the wizard.
    EXPECT_TRUE(closedWithin(20000));
    EXPECT_TRUE(engineEnded());
    // The value was 1 while the wizard was open. If it did not fall back to 0, the program would
    // still count as having a busy window.
    EXPECT_EQ(qv::NextTask(13), 0);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(inst.subjects(), (std::vector<std::string>{"The minutes", "Lunch on Friday"}));
    // The frame chooses its database again.
    EXPECT_EQ(frame.events, std::vector<int>{1299});
}

// One wizard goes through all the types in turn, so each row also checks that nothing is left over
// from the row before. For example, forum messages are ticked for the third type and must be
// unticked and disabled for the fourth, which has mail only.
TEST(ImportWizard, EachTypeOffersItsKindsOfMessage) {
    struct Case {
        const char* type;
        bool mailShown, forumShown, mail, mailEnabled, forum, forumEnabled, news, newsEnabled;
        const char* method;
        bool filterEnabled;
        const char* forumCaption;
    } cases[] = {
        {"AUTOSIG", true, true, false, true, true, true, false, false, "FileMethod", false,
         " Forum message import to:"},
        {"WinCIM", true, false, true, true, true, true, false, false, "DirectoryMethod", true,
         " Forum message import"},
        {"NavCIS 1.6x", true, false, true, true, true, true, false, false, "FileMethod", true,
         " Forum message import"},
        {"Eudora", true, false, true, true, false, false, false, false, "FileMethod", false,
         " Forum message import"},
        {"Agent News", false, false, false, false, false, false, true, true, "FileMethod", true,
         " Forum message import"},
        {"VirtualAccess", true, false, true, true, true, true, true, true, "FileMethod", true,
         " Forum message import"},
        {"OUI", true, false, true, true, false, false, true, true, "FileMethod", true,
         " Forum message import"},
    };
    WizardInstallation inst;
    ImportMeny* w = openWizard();
    ASSERT_NE(w, nullptr);
    click(w, "Next1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Puts the filter on this choice before each type. A type with a fixed filter must then
        // move it away, while a type with a free filter must leave it; without this line the check
        // below could pass on the state left by the previous type.
        child<QRadioButton>(w, "NoMessages")->setChecked(true);
        chooseType(w, c.type);
        click(w, "Next2");
        auto* mail = child<QCheckBox>(w, "MailMsg");
        auto* forum = child<QCheckBox>(w, "ForumMsg");
        auto* news = child<QCheckBox>(w, "NewsgroupMsg");
        EXPECT_EQ(child<QComboBox>(w, "MailBoxEntry")->isVisible(), c.mailShown);
        EXPECT_EQ(child<QComboBox>(w, "ForumEntry")->isVisible(), c.forumShown);
        EXPECT_EQ(mail->isChecked(), c.mail);
        EXPECT_EQ(mail->isEnabled(), c.mailEnabled);
        EXPECT_EQ(forum->isChecked(), c.forum);
        EXPECT_EQ(forum->isEnabled(), c.forumEnabled);
        EXPECT_EQ(news->isChecked(), c.news);
        EXPECT_EQ(news->isEnabled(), c.newsEnabled);
        // The type also preselects the selection method. The button is checked here, although its
        // page is not open.
        EXPECT_TRUE(child<QRadioButton>(w, c.method)->isChecked());
        EXPECT_EQ(child<QRadioButton>(w, "NoMessages")->isEnabled(), c.filterEnabled);
        // A filter that cannot be changed imports all messages.
        EXPECT_EQ(child<QRadioButton>(w, "NoMessages")->isChecked(), c.filterEnabled);
        EXPECT_EQ(forum->text().toStdString(), c.forumCaption);
        // The mailbox entry is usable exactly while Mail is ticked.
        EXPECT_EQ(child<QComboBox>(w, "MailBoxEntry")->isEnabled(), c.mail);
        // Returns to the type page, where the next row starts.
        click(w, "Back3");
    }
}

// The second argument of addDatabase is the kind, 1 for a forum and 2 for mail, and the third a
// data folder not used by another database. Each button must list only its own kind: one forum
// row, then two mail rows, the fixture's MailBox among them.
TEST(ImportWizard, TheDatabaseButtonsOpenTheDatabasePickListOfTheirKind) {
    WizardInstallation inst;
    const std::uint32_t forumDb = inst.addDatabase("CompuServe Forum", 1, 3);
    inst.addDatabase("Other Mail", 2, 4);
    Recorder rec;
    ImportMeny* w = openWizard();
    click(w, "Next1");
    chooseType(w, "TAPCIS 6.x");
    click(w, "Next2");
    ASSERT_TRUE(child<QCheckBox>(w, "ForumMsg")->isChecked());
    auto* forums = child<QComboBox>(w, "ForumEntry");
    // Cancelled: no database; chosen: the forum database, in the drop-down too.
    for (const bool chooseIt : {false, true}) {
        qvtest::ListShown shown;
        // The answer is armed before the click, since the list opens inside the click. The object
        // must live until the click has returned, so it is kept in a variable that is otherwise
        // unused.
        auto answer = qvtest::answerList("GP_FORUM", shown, chooseIt);
        child<QToolButton>(w, "ForumLookup")->click();
        EXPECT_EQ(shown.title, " Forum Database Selection ");
        EXPECT_EQ(shown.rows, std::vector<std::string>{"CompuServe Forum"});
        EXPECT_EQ(w->forumId(), chooseIt ? forumDb : 0u);
        EXPECT_EQ(forums->currentText().toStdString(), chooseIt ? "CompuServe Forum" : "");
    }
    // For a capture, ticking Mail unticks Forum and enables the MailBox's controls, so the mail
    // button can be tried without leaving the page.
    child<QCheckBox>(w, "MailMsg")->click();
    qvtest::ListShown mail;
    auto answer = qvtest::answerList("GP_FORUM", mail, false);
    child<QToolButton>(w, "MailBoxLookup")->click();
    EXPECT_EQ(mail.title, " Mail Database Selection ");
    EXPECT_EQ(mail.rows, (std::vector<std::string>{"Ann Owner", "Other Mail"}));
    EXPECT_EQ(w->mailBoxId(), 0u);
}

// Covers the types whose messages go to one target only. Each tick clears the other box and its
// database id, so the run can never carry both a MailBox and a forum database.
TEST(ImportWizard, ACaptureGoesEitherToTheMailBoxOrToAForumDatabase) {
    WizardInstallation inst;
    const std::uint32_t forumDb = inst.addDatabase("CompuServe Forum", 1, 3);
    Recorder rec;
    ImportMeny* w = openWizard();
    click(w, "Next1");
    chooseType(w, "TAPCIS 6.x");
    click(w, "Next2");
    auto* mail = child<QCheckBox>(w, "MailMsg");
    auto* forum = child<QCheckBox>(w, "ForumMsg");
    auto* forums = child<QComboBox>(w, "ForumEntry");
    // Forum ticked and no database named: refused, the wizard stays.
    click(w, "Next3");
    EXPECT_EQ(w->page(), ImportMeny::kMessageTypes);
    EXPECT_EQ(rec.lastText(), "You must select a database to import to!");
    ASSERT_EQ(forums->count(), 1);
    choose(forums, 0);
    EXPECT_EQ(w->forumId(), forumDb);
    // Ticking Mail unticks Forum and forgets its database.
    mail->click();
    EXPECT_FALSE(forum->isChecked());
    EXPECT_EQ(w->forumId(), 0u);
    EXPECT_FALSE(forums->isEnabled());
    EXPECT_TRUE(child<QComboBox>(w, "MailBoxEntry")->isEnabled());
    forum->click();
    EXPECT_FALSE(mail->isChecked());
    EXPECT_EQ(w->mailBoxId(), 0u);
    choose(forums, 0);
    // Drops the refusal recorded above, so that the next check sees only boxes caused by the
    // second Next3.
    rec.clear();
    // A file-selection format skips the selection method; Back returns to the kinds.
    click(w, "Next3");
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(w->page(), ImportMeny::kFiles);
    EXPECT_EQ(child<QGroupBox>(w, "FilesGroup")->title().toStdString(),
              " Import messages from TAPCIS 6.x file(s): ");
    EXPECT_FALSE(child<QPushButton>(w, "Next5")->isEnabled());
    click(w, "Back5");
    EXPECT_EQ(w->page(), ImportMeny::kMessageTypes);
    click(w, "Next3");
    select(w, [](qv::DirectoryDialog* d) {
        // The type brings its own masks, and notes.txt matches neither of them. The masks are
        // therefore replaced by *.*, and the Return key makes the dialog list the files again
        // before one is marked.
        EXPECT_EQ(d->findChild<QLineEdit*>("MaskEntry")->text().toStdString(), "*.MSG;*.OLD");
        auto* masks = d->findChild<QLineEdit*>("MaskEntry");
        masks->setText("*.*");
        QTest::keyClick(masks, Qt::Key_Return);
        markAndSelect(d, "notes.txt");
    });
    click(w, "Next5");
    click(w, "Start");
    ASSERT_NE(handed(), nullptr);
    // Kind 1 is a forum database, the same number that addDatabase was given for it.
    EXPECT_EQ(handed()->ImportTargetKind, 1);
    EXPECT_EQ(handed()->ImportTargetName.str(), "CompuServe Forum");
    EXPECT_EQ(handed()->ImportTypeName.str(), "TAPCIS 6.x");
    // The chosen file holds no mail of this format. Only the handover matters here, and the
    // recorder takes the boxes that the engine may show before it closes.
    EXPECT_TRUE(engineEnded());
}

TEST(ImportWizard, TheNavCisVersionGoesToTheEngine) {
    const struct {
        const char* type;
        std::int32_t version;
    } cases[] = {{"NavCIS 1.7x-", 76}, {"NavCIS 1.6x", 62}, {"CompuServe 3.x", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        WizardInstallation inst;
        Recorder rec;
        ImportMeny* w = openWizard();
        click(w, "Next1");
        chooseType(w, c.type);
        click(w, "Next2");
        // Both kinds are ticked at first for these types. This click unticks Mail, so only forum
        // messages remain.
        child<QCheckBox>(w, "MailMsg")->click();  // forum messages only
        click(w, "Next3");
        ASSERT_EQ(w->page(), ImportMeny::kFiles);  // a file-selection format
        select(w, [](qv::DirectoryDialog* d) {
            auto* masks = d->findChild<QLineEdit*>("MaskEntry");
            masks->setText("*.*");
            QTest::keyClick(masks, Qt::Key_Return);
            markAndSelect(d, "notes.txt");
        });
        click(w, "Next5");
        // Start must write the version in every case. With 5 in place beforehand, the third case
        // shows that a type without a version sets 0 and does not merely leave the old value.
        qv::GlobalRequest = 5;
        click(w, "Start");
        EXPECT_EQ(qv::GlobalRequest, c.version);
        ASSERT_NE(handed(), nullptr);
        EXPECT_EQ(handed()->ImportTypeName.str(), c.type);
        EXPECT_TRUE(engineEnded());
    }
}

TEST(ImportWizard, ADeletedDefaultMailBoxShowsNoneAndIsForgotten) {
    WizardInstallation inst;
    // No database has this id, as if the default MailBox had been deleted since it was set. It is
    // stored before the wizard opens.
    setItem(19, 999999);
    ImportMeny* w = openWizard();
    click(w, "Next1");
    chooseType(w, "Unix Mail");
    click(w, "Next2");
    // An index of -1 means that no entry is chosen. The drop-down must not fall back to the first
    // MailBox, which would send the mail somewhere the user never named.
    EXPECT_EQ(child<QComboBox>(w, "MailBoxEntry")->currentIndex(), -1);
    EXPECT_EQ(w->mailBoxId(), 0u);
    // The stale id is also removed from the settings, so the next wizard does not meet it again.
    EXPECT_EQ(qv::KonfigValue(19), 0);
    Recorder rec;
    click(w, "Next3");
    EXPECT_EQ(rec.lastText(), "You must set up a MailBox to import to!");
    EXPECT_EQ(w->page(), ImportMeny::kMessageTypes);
}

TEST(ImportWizard, SelectMustFollowEveryChange) {
    WizardInstallation inst;
    Recorder rec;
    ImportMeny* w = openWizard();
    click(w, "Next1");
    chooseType(w, "Unix Mail");
    click(w, "Next2");
    click(w, "Next3");
    child<QRadioButton>(w, "DirectoryMethod")->click();
    click(w, "Next4");
    EXPECT_EQ(child<QGroupBox>(w, "FilesGroup")->title().toStdString(),
              " Import Unix Mail file(s) with extensions: ");
    EXPECT_EQ(child<QLineEdit>(w, "ImportFilesEntry")->toolTip().toStdString(),
              "Import file extensions");
    // Accepts the dialog as it opens: the default folder with the masks *.*. With the directory
    // method no file has to be marked.
    select(w, [](qv::DirectoryDialog* d) { d->findChild<QPushButton*>("SelectButton")->click(); });
    EXPECT_EQ(child<QLineEdit>(w, "ImportFilesEntry")->text().toStdString(), "*.*");
    ASSERT_TRUE(child<QPushButton>(w, "Next5")->isEnabled());
    // A change on the kinds' page withdraws Next until Select is done again.
    click(w, "Back5");
    click(w, "Back4");
    // Two clicks bring the tick back to where it was, but not the choice of MailBox: the first one
    // forgets it. That is why the following Next3 is refused until a MailBox is chosen again.
    child<QCheckBox>(w, "MailMsg")->click();
    child<QCheckBox>(w, "MailMsg")->click();
    click(w, "Next3");
    EXPECT_EQ(w->page(), ImportMeny::kMessageTypes);  // unticking Mail forgot the MailBox
    auto* boxes = child<QComboBox>(w, "MailBoxEntry");
    choose(boxes, 0);
    click(w, "Next3");
    click(w, "Next4");
    // The earlier selection no longer counts, even though the same MailBox is chosen again. Next
    // depends on a Select made after the last change, not on whether the values differ.
    EXPECT_FALSE(child<QPushButton>(w, "Next5")->isEnabled());

    // A cancelled Select empties the entries and restores the default path and masks.
    setItem(14, 0, inst.path("TEMP"));
    // The default folder was changed after the wizard had opened, so finding TEMP below shows that
    // the cancel reads the setting afresh. The mask typed here must be lost as well: the next
    // dialog starts with *.* again.
    select(w, [](qv::DirectoryDialog* d) {
        d->findChild<QLineEdit*>("MaskEntry")->setText("*.MBX");
        d->findChild<QPushButton*>("CancelButton")->click();
    });
    EXPECT_EQ(child<QLineEdit>(w, "ImportDirEntry")->text().toStdString(), "");
    EXPECT_EQ(child<QLineEdit>(w, "ImportFilesEntry")->text().toStdString(), "");
    EXPECT_EQ(w->importDir(), inst.path("TEMP"));
    EXPECT_FALSE(child<QPushButton>(w, "Next5")->isEnabled());
    select(w, [](qv::DirectoryDialog* d) {
        EXPECT_EQ(d->findChild<QLineEdit*>("MaskEntry")->text().toStdString(), "*.*");
        d->findChild<QPushButton*>("SelectButton")->click();
    });
    EXPECT_EQ(child<QLineEdit>(w, "ImportDirEntry")->text().toStdString(), inst.path("TEMP"));
}

// From the kinds' page to the options, `file` chosen.
void walkFromKinds(ImportMeny* w, const std::string& file = "inbox.mbx") {
    // Needs a type that has the selection-method page, with the file method ticked there. `file`
    // has to lie in the default import folder and match the dialog's first masks.
    click(w, "Next3");
    click(w, "Next4");
    select(w, [&](qv::DirectoryDialog* d) { markAndSelect(d, file); });
    click(w, "Next5");
}

// Walks to the options page for Unix Mail, `file` chosen.
void walkToOptions(ImportMeny* w, const std::string& file = "inbox.mbx") {
    // Starts from the welcome page of a newly opened wizard. The MailBox is left as preselected,
    // so the fixture's default must exist.
    click(w, "Next1");
    chooseType(w, "Unix Mail");
    click(w, "Next2");
    walkFromKinds(w, file);
}

// Starts the import; the topic the engine was handed.
std::uint32_t topicAtStart(ImportMeny* w) {
    click(w, "Start");
    // Read before the wait, because the run is gone once the engine has ended. 0 is a run without
    // a topic, while 9999 tells that no run was handed over at all.
    const std::uint32_t topic = handed() != nullptr ? handed()->MailTopic : 9999;
    EXPECT_TRUE(closedWithin(20000));
    return topic;
}

TEST(ImportWizard, TheTopicButtonOpensTheMailBoxsTopicListWhichCanAddOne) {
    WizardInstallation inst;
    // Codes are kept per folder, so the MailBox's folder is made current before its code file is
    // opened. Type 2 marks a topic; type 1 would be a key word.
    qvtest::ImportInstallation::useDirectory(2);
    qv::OP_CLOSE(qv::kOpen, 1);
    qv::COD.file.clear();
    qv::COD.TYPE = 2;
    qv::COD.INDEX = "Work";
    qv::COD.ID = 501;
    ASSERT_TRUE(qv::Codes.add());
    qv::OP_CLOSE(qv::kClose, 1);
    // Pretends that another database is current when the lookup starts. The checks at the end
    // expect the name to be empty and the number 0, not this old value.
    qv::Mem.Dirnamn = "F1";
    qv::Mem.Description = "Last target";  // what an earlier import leaves
    ImportMeny* w = openWizard();
    walkToOptions(w);
    child<QCheckBox>(w, "AttachTopic")->click();
    // The topic list of the MailBox; a topic added there is the one chosen.
    std::string title;
    // Both answers are armed before the button is clicked. The form opens from within the list,
    // when its Insert button is pressed, so it must already have its answer by then.
    qvtest::Answer form("UPDATECODES", [](QDialog* d) {
        d->findChild<QLineEdit*>("TopicEntry")->setText("Travel");
        d->findChild<QPushButton*>("AcceptButton")->click();
    });
    qvtest::Answer list("GP_CODES", [&title](QDialog* d) {
        auto* pick = static_cast<qv::PickList*>(d);
        title = d->windowTitle().toStdString();
        pick->insertButton()->click();
        // Typing the first letters moves the list to the new topic, and Return chooses it and
        // closes the list.
        QTest::keyClicks(pick->view()->list(), "tr");
        QTest::keyClick(pick->view()->list(), Qt::Key_Return);
    });
    child<QToolButton>(w, "TopicLookup")->click();
    EXPECT_EQ(title, " Ann Owner Topics [1]");
    // The list must take its title from the chosen MailBox and leave the remembered description of
    // an earlier import as it was.
    EXPECT_EQ(qv::Mem.Description.str(), "Last target");
    auto* topics = child<QComboBox>(w, "TopicEntry");
    EXPECT_EQ(topics->currentText().toStdString(), "Travel");
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "");
    EXPECT_EQ(qv::Mem.ForumNumber, 0u);
    // A topic added through the form gets an id from the program's own counter, unlike the
    // hand-written 501 of the topic stored above.
    EXPECT_GE(topicAtStart(w), qv::kFirstId);
}

TEST(ImportWizard, ATopicOfTheMailBoxGoesOnEveryMail) {
    WizardInstallation inst;
    // Two topics and a key word (type 1) in the MailBox's folder.
    qvtest::ImportInstallation::useDirectory(2);
    qv::OP_CLOSE(qv::kOpen, 1);
    const struct {
        std::uint8_t type;
        const char* name;
        std::uint32_t id;
    } codes[] = {{2, "Work", 501}, {2, "Family", 502}, {1, "Keyword", 503}};
    // Topics are added in the order Work, Family and must be listed as Family, Work. The key word
    // must not be listed at all, which the count of 2 below proves.
    for (const auto& c : codes) {
        qv::COD.file.clear();
        qv::COD.TYPE = c.type;
        qv::COD.INDEX = c.name;
        qv::COD.ID = c.id;
        ASSERT_TRUE(qv::Codes.add());
    }
    qv::OP_CLOSE(qv::kClose, 1);
    qv::Mem.Dirnamn = "F1";
    inst.addMailBox("Bob Other", "bob@example.org", {}, 3);

    ImportMeny* w = openWizard();
    walkToOptions(w);
    auto* attach = child<QCheckBox>(w, "AttachTopic");
    auto* topics = child<QComboBox>(w, "TopicEntry");
    ASSERT_TRUE(attach->isEnabled());
    EXPECT_FALSE(topics->isEnabled());
    attach->click();
    ASSERT_TRUE(topics->isEnabled());
    ASSERT_EQ(topics->count(), 2);
    EXPECT_EQ(topics->itemText(0).toStdString(), "Family");
    EXPECT_EQ(topics->itemText(1).toStdString(), "Work");
    // The lookup leaves no database current: the frame chooses one again afterwards.
    EXPECT_EQ(qv::Mem.Dirnamn.str(), "");
    EXPECT_EQ(qv::Mem.ForumNumber, 0u);
    // Index 1 is Work in the sorted list, the topic with id 501.
    choose(topics, 1);
    // Another MailBox has topics of its own: choosing it detaches the topic.
    backToKinds(w);
    auto* boxes = child<QComboBox>(w, "MailBoxEntry");
    const int other = boxes->findText("Bob Other");
    ASSERT_GE(other, 0);
    choose(boxes, other);
    EXPECT_FALSE(attach->isChecked());
    EXPECT_FALSE(topics->isEnabled());
    const int ann = boxes->findText("Ann Owner");
    // Going back to the first MailBox does not bring its topic back. The box has to be ticked and
    // the topic chosen once more, on the options page.
    choose(boxes, ann);
    walkFromKinds(w);
    attach->click();
    choose(topics, 1);
    // Unticking Mail detaches the topic.
    backToKinds(w);
    child<QCheckBox>(w, "MailMsg")->click();
    EXPECT_FALSE(attach->isChecked());
    EXPECT_FALSE(attach->isEnabled());
    EXPECT_FALSE(topics->isEnabled());
    child<QCheckBox>(w, "MailMsg")->click();
    // Unticking Mail has also forgotten the MailBox, so it is chosen again before Next3 can pass.
    choose(boxes, ann);
    walkFromKinds(w);
    attach->click();
    choose(topics, 1);
    // The topic was detached twice on the way, and only the last choice may reach the engine:
    // index 1, thus 501.
    EXPECT_EQ(topicAtStart(w), 501u);
}

// A MailBox without topics gets its first one through the topic list, as in the definition
// form; one whose folder has gone attaches none (its topic file cannot be opened).
TEST(ImportWizard, AMailBoxWithoutTopicsGetsItsFirstOneFromTheTopicList) {
    for (bool folderGone : {false, true}) {
        SCOPED_TRACE(folderGone);
        WizardInstallation inst;
        Recorder rec;
        ImportMeny* w = openWizard();
        walkToOptions(w);
        // The folder is removed only after the options page is reached, so ticking the box below
        // is the first step that needs the topic file.
        if (folderGone) fs::remove_all(inst.dir.path() / "DATA" / "F2");
        auto* attach = child<QCheckBox>(w, "AttachTopic");
        attach->click();
        // With an empty topic file the tick stays, since a first topic can still be added. With no
        // folder the wizard takes the tick back, but leaves the box enabled.
        EXPECT_EQ(attach->isChecked(), !folderGone);
        EXPECT_TRUE(attach->isEnabled());
        EXPECT_EQ(child<QToolButton>(w, "TopicLookup")->isEnabled(), !folderGone);
        // A topic file that cannot be opened must not halt the program.
        EXPECT_TRUE(rec.halts.empty());
        if (folderGone) {
            EXPECT_FALSE(child<QComboBox>(w, "TopicEntry")->isEnabled());
            // Nothing is started in this round, so the wizard is closed by hand before the next
            // installation is set up.
            w->close();
            EXPECT_TRUE(closedWithin());
            continue;
        }
        qvtest::Answer form("UPDATECODES", [](QDialog* d) {
            d->findChild<QLineEdit*>("TopicEntry")->setText("Travel");
            d->findChild<QPushButton*>("AcceptButton")->click();
        });
        qvtest::Answer list("GP_CODES", [](QDialog* d) {
            auto* pick = static_cast<qv::PickList*>(d);
            pick->insertButton()->click();
            QTest::keyClicks(pick->view()->list(), "tr");
            QTest::keyClick(pick->view()->list(), Qt::Key_Return);
        });
        child<QToolButton>(w, "TopicLookup")->click();
        EXPECT_EQ(child<QComboBox>(w, "TopicEntry")->currentText().toStdString(), "Travel");
        EXPECT_GE(topicAtStart(w), qv::kFirstId);
    }
}

// The instruction box shows the whole text of every page: none has to be scrolled.
TEST(ImportWizard, EveryInstructionShowsWhole) {
    WizardInstallation inst;
    Recorder rec;
    ImportMeny* w = openWizard();
    ASSERT_NE(w, nullptr);
    auto* text = child<QPlainTextEdit>(w, "InstructionText");
    std::vector<std::string> scrolled;
    // A new text changes the layout only when the posted layout requests are handled, so they are
    // delivered before measuring. A scroll bar maximum above 0 means that part of the text is out
    // of view. Such pages are collected and not failed at once, so that one run names all of them.
    const auto look = [&](const std::string& where) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
        EXPECT_TRUE(text->isVisible()) << where;
        if (text->verticalScrollBar()->maximum() > 0) scrolled.push_back(where);
    };
    click(w, "Next1");
    look("file type");
    for (const char* type : {"Outlook Express News", "TAPCIS 6.x"}) {
        chooseType(w, type);
        click(w, "Next2");
        look(std::string(type) + ", kinds");
        click(w, "Back3");
    }
    chooseType(w, "Unix Mail");
    click(w, "Next2");
    click(w, "Next3");
    look("selection method");
    // The file method comes last on purpose: it stays ticked for the walk after the loop, which
    // marks a single file in the dialog.
    for (const char* method : {"TreeMethod", "DirectoryMethod", "FileMethod"}) {
        child<QRadioButton>(w, method)->click();
        click(w, "Next4");
        look(std::string(method) + ", files");
        click(w, "Back5");
    }
    click(w, "Next4");
    select(w, [](qv::DirectoryDialog* d) { markAndSelect(d, "inbox.mbx"); });
    click(w, "Next5");
    look("options");
    EXPECT_EQ(scrolled, std::vector<std::string>{});
}

TEST(ImportWizard, AStoppedImportShowsTheFirstPageAgain) {
    WizardInstallation inst;
    std::string big;
    // Each copy holds two mails, so the file has 6000 messages. The engine must still be at work
    // when its abort button is pressed below.
    for (int i = 0; i < 3000; ++i) big += kMailbox;
    inst.writeSource("mail/big.mbx", big);
    ImportMeny* w = openWizard();
    walkToOptions(w, "big.mbx");
    Recorder rec;
    rec.answers.push_back(qv::kButtonYes);  // should the engine ask whether to stop
    click(w, "Start");
    ASSERT_FALSE(w->isVisible());
    // The user aborts the engine.
    ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId(qv::kImportItName) != 0; }, 5000));
    // The engine's window is found by its registered name, which exists only after the event loop
    // has run; hence the wait before it.
    auto* engine =
        dynamic_cast<qv::ImportIt*>(qv::TmContext(qv::TmGetId(qv::kImportItName))->window());
    ASSERT_NE(engine, nullptr);
    engine->abortButton()->click();
    // The wizard has been hidden since Start. The engine's stop brings it back at the welcome
    // page, with the earlier type still chosen.
    EXPECT_TRUE(QTest::qWaitFor([w] { return w->isVisible(); }, 2000));
    EXPECT_EQ(w->page(), ImportMeny::kWelcome);
    EXPECT_TRUE(child<QPushButton>(w, "Next1")->isEnabled());
    EXPECT_FALSE(child<QGroupBox>(w, "InstructionBox")->isVisible());
    EXPECT_EQ(child<QComboBox>(w, "TypeBox")->currentText().toStdString(), "Unix Mail");
    EXPECT_TRUE(engineEnded());
}

// A bare context is registered under the engine's name, which is enough for the wizard to believe
// that an import is running. Its callbacks record what the wizard sends to the engine.
TEST(ImportWizard, StartWhileAnImportRunsOnlyBringsItToTheFront) {
    WizardInstallation inst;
    qv::WindowContext engine;
    std::vector<int> events;
    engine.onUserEvent = [&](int e) { events.push_back(e); };
    ASSERT_NE(qv::TmCreate(&engine, qv::kImportItName, "ImportGroup"), 0);
    ImportMeny* w = openWizard();
    walkToOptions(w);
    // Ticked so that an id of 0 afterwards means something: a refused Start must not store the
    // definition either.
    child<QCheckBox>(w, "SaveDefinition")->setChecked(true);
    click(w, "Start");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, 1000));
    EXPECT_EQ(events, std::vector<int>{qv::kRestoreEvent});
    EXPECT_EQ(handed(), nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->savedDefinitionId(), 0u);

    // Closing the wizard ends the engine first.
    bool asked = false;
    // Closing the wizard asks the engine to close first. This context has no engine behind it, so
    // it removes its own name to report that it has ended.
    engine.onCloseRequest = [&] {
        asked = true;
        qv::TmDestroy(qv::kImportItName);
    };
    w->close();
    EXPECT_TRUE(closedWithin());
    EXPECT_TRUE(asked);
}

// A stored definition made the task's current one, as the task run hands it on.
void makeCurrent(std::uint32_t id) {
    // The definition is loaded by its id and its raw record passed on together with the record's
    // size. The passing is done while the file is open and the record still holds the definition.
    qv::OP_CLOSE(qv::kOpen, 34);
    qv::BAT.file.clear();
    qv::BAT.ID = id;
    ASSERT_TRUE(qv::BAT.file.get(qv::BAT.IDKEY));
    qv::NextTask(17, static_cast<std::int32_t>(qv::BAT.file.recordSize()), qv::BAT.file.record());
    qv::OP_CLOSE(qv::kClose, 34);
}

std::uint32_t storeDefinition(std::uint32_t type, std::uint32_t mailBox, std::uint32_t forum,
                              const std::string& dir, const std::string& files) {
    // A definition is stored from a run, so one is claimed just for its fields. Only one run can
    // exist in the process; this one is released on return, so that the wizard can claim its own
    // afterwards. An id of 0 for a target leaves that kind unticked, and a result of 0 means
    // nothing was stored.
    auto run = qv::ImportRun::claim(qv::RunKind::Import);
    run->MailMsg = mailBox != 0;
    run->ForumMsg = forum != 0;
    run->SelMethod = 2;
    run->ImportDir = dir;
    run->ImportFileList = files;
    return qv::StoreImportDefinition(*run, "task", type, mailBox, forum);
}

// Watches that the wizard never shows a window while it lives.
struct NeverShown : QObject {
    // Installed on the application, so it sees the events of every object; the cast picks out the
    // wizard. It notes a window that is shown even for a moment, which a later isVisible() would
    // miss. Returning false lets each event go on to its receiver.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<ImportMeny*>(o) != nullptr) shown = true;
        return false;
    }
    bool shown = false;
};

// The wizard opened as a task run opens it, with definition `id` the current one.
ImportMeny* openForTask(std::uint32_t id) {
    // The definition and the task state must be in place before the wizard starts, as it then runs
    // them without any click. The state is global to the process: a test sets DoTask back to 0 at
    // its end, or the next wizard would run unattended too.
    makeCurrent(id);
    qv::Mem.DoTask = 2;
    return openWizard();
}

TEST(ImportWizardTask, RunsTheDefinitionWithoutAWindow) {
    WizardInstallation inst;
    const std::uint32_t id = storeDefinition(26, inst.mailBox, 0, inst.path("mail"), "inbox.mbx");
    ASSERT_NE(id, 0u);
    NeverShown watch;
    // Installed before the wizard exists and removed only after the engine has ended, so that
    // showing the window at either end would be noticed.
    qApp->installEventFilter(&watch);
    Recorder rec;
    ASSERT_NE(openForTask(id), nullptr);
    // The run is already handed over when the wizard's start returns; nothing has been clicked.
    ASSERT_NE(handed(), nullptr);
    const qv::ImportRun& run = *handed();
    EXPECT_EQ(run.ImportTypeName.str(), "Unix Mail");
    EXPECT_EQ(run.ImportDir.str(), inst.path("mail"));
    EXPECT_EQ(run.ImportFileList, "inbox.mbx");
    EXPECT_EQ(run.SelMethod, 2);
    EXPECT_TRUE(run.MailMsg);
    EXPECT_EQ(run.MailBoxName.str(), "Ann Owner");
    // The engine's end closes the wizard.
    EXPECT_TRUE(closedWithin(20000));
    EXPECT_TRUE(engineEnded());
    qApp->removeEventFilter(&watch);
    EXPECT_FALSE(watch.shown);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(qv::Mem.DoTask, 2);  // not failed
    EXPECT_EQ(qv::NextTask(13), 0);
    EXPECT_EQ(inst.subjects(), (std::vector<std::string>{"The minutes", "Lunch on Friday"}));
    qv::Mem.DoTask = 0;
}

TEST(ImportWizardTask, AStoppedEngineShowsNothing) {
    WizardInstallation inst;
    const std::uint32_t id = storeDefinition(26, inst.mailBox, 0, inst.path("mail"), "inbox.mbx");
    NeverShown watch;
    qApp->installEventFilter(&watch);
    Recorder rec;
    ASSERT_NE(openForTask(id), nullptr);
    // The engine stopped on an error while the run is still unattended (state 2).
    qv::post(qv::TmGetId(qv::kImportWizardName), qv::kImportStoppedEvent);
    EXPECT_TRUE(closedWithin());
    EXPECT_TRUE(engineEnded());
    qApp->removeEventFilter(&watch);
    EXPECT_FALSE(watch.shown);
    EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
    EXPECT_EQ(qv::NextTask(13), 0);
    qv::Mem.DoTask = 0;
}

TEST(ImportWizardTask, ADefinitionThatCannotRunFailsTheTask) {
    struct Case {
        const char* what;
        std::uint32_t type;
        bool deletedMailBox;
        const char* files;
    } cases[] = {
        // No box in an unattended run, not even for a MailBox that has gone: the task's log
        // tells of the failed definition.
        {"deleted MailBox", 26, true, "inbox.mbx"},
        {"no name for the type", 29, false, "inbox.mbx"},
        {"no file entry", 26, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WizardInstallation inst;
        // 424242 is the id of no database in the installation, which is the state after a MailBox
        // has been deleted. The definition itself can still be stored.
        const std::uint32_t mailBox = c.deletedMailBox ? 424242 : inst.mailBox;
        const std::uint32_t id = storeDefinition(c.type, mailBox, 0, inst.path("mail"), c.files);
        ASSERT_NE(id, 0u);
        NeverShown watch;
        qApp->installEventFilter(&watch);
        Recorder rec;
        FrameEvents frame;
        // The returned pointer is not used: a wizard whose definition cannot run closes by itself.
        openForTask(id);
        EXPECT_TRUE(closedWithin());
        qApp->removeEventFilter(&watch);
        EXPECT_FALSE(watch.shown);
        // The state goes from 2, running, to 6, failed.
        EXPECT_EQ(qv::Mem.DoTask, 6);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.events.empty(); }, 1000));
        EXPECT_EQ(frame.events, std::vector<int>{1393});  // the run has failed
        // The definition was refused before the handover, so no engine was started.
        EXPECT_EQ(handed(), nullptr);
        EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
        qv::Mem.DoTask = 0;
    }
}

// An unattended run shows no box: why a definition cannot run is told by the task's log.
TEST(ImportWizardTask, WhyADefinitionCannotRunIsLogged) {
    struct Case {
        std::uint32_t type;
        bool mail;
        const char* reason;
    } cases[] = {
        {26, true, "Specified mailbox does no longer exist!"},
        {1, false, "Specified Forum database does no longer exist!"},  // a capture's forum
    };
    constexpr std::uint32_t kTask = 7100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        WizardInstallation inst;
        // Each case names exactly one target, and that target does not exist. The other id is 0,
        // so the reason logged can only come from the one under test.
        const std::uint32_t id = storeDefinition(c.type, c.mail ? 424242 : 0, c.mail ? 0 : 424243,
                                                 inst.path("mail"), "inbox.mbx");
        ASSERT_NE(id, 0u);
        const qvtest::TaskImage task = qvtest::addTask({.id = kTask, .description = "Nightly"});
        qvtest::addTaskDefinition(kTask, id);
        Recorder rec;
        FrameEvents frame;
        qv::Mem.DoTask = 2;
        // Here the definition is reached through its task, not through makeCurrent: the task's
        // record is made current first, and NextBatch then goes on to the definition attached to
        // it. The log lines need this task.
        qv::NextTask(15, qv::kTaskRecordBytes, const_cast<std::uint8_t*>(task.data()));
        qv::NextBatch();
        ASSERT_NE(openWizard(), nullptr);
        EXPECT_TRUE(closedWithin());
        EXPECT_EQ(qv::Mem.DoTask, 6);
        EXPECT_TRUE(rec.boxes.empty()) << rec.lastText();
        EXPECT_EQ(qv::CleanUp(6), qv::kRunLogged);  // as the frame does on 1393
        const std::vector<std::string> lines = qvtest::taskLogLines();
        // Asserted, not just expected, because the next two lines index into the log. The reason
        // must stand in the result line, ahead of the cleanup line.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[3], std::string(" task Result: Errors reported ") + c.reason);
        EXPECT_EQ(lines[4], "Cleanup procedures:");
        qv::Mem.DoTask = 0;
    }
}

}  // namespace
