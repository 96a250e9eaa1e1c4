// The first-run wizard, driven as a new user drives it: its pages, the import defaults it
// stores, the first MailBox and the hand-over to the Import Wizard.
#include "core/startupwizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "core/filelayer.h"
#include "core/guiinstall.h"
#include "core/mailbox.h"
#include "core/menutext.h"
#include "core/recordservices.h"
#include "core/semafore.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "support/picklists.h"

namespace {

namespace fs = std::filesystem;
using qvtest::control;
using qvtest::FrameEvents;
using qvtest::press;
using qvtest::Recorder;
using qvtest::SettingsInstallation;

// The user's answer in the MailBox form.
void fillMailBoxForm(QDialog* d) {
    // The cast is not checked, so this answer may be registered only for the dialog named
    // "UpDateBox" that the MailBox form opens.
    auto* form = static_cast<qv::MailBoxForm*>(d);
    form->ownerName()->setText("Jane Smith");
    form->defaultAddress()->setText("jane@example.org");
    form->okButton()->click();
}

class StartUpWizardTest : public ::testing::Test {
protected:
    StartUpWizardTest() : cwd_(fs::current_path()) {}
    // Runs even after a failed ASSERT. One test moves into the installation's directory, and the
    // way back is taken here before the members, and with them the installation, are destroyed.
    ~StartUpWizardTest() override { fs::current_path(cwd_); }

    static qv::StartUpWizard* openWizard() {
        return qvtest::startedWindow<qv::StartUpWizard>(22, "StartUpWizard");
    }
    static bool closed() { return qvtest::windowClosed("StartUpWizard"); }
    // Items 12 and 14 as the settings file holds them.
    static std::pair<std::int32_t, std::string> storedDefaults() {
        std::int32_t value = 0;
        std::string text;
        // The load replaces the values in memory by those in the file, so the two read next show
        // what was really stored.
        qv::Konfig(1, 0, value, text);
        return {qv::KonfigValue(12), qv::KonfigText(14)};
    }

    SettingsInstallation inst;
    Recorder rec;
    FrameEvents frame;

private:
    fs::path cwd_;
};

TEST_F(StartUpWizardTest, PagesMoveByBackAndNextWithTheirInstructions) {
    qv::StartUpWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), " StartUp Wizard");
    auto* box = control<QGroupBox>(w, "Instructions");
    auto* instruction = control<QPlainTextEdit>(w, "InstructionText");
    EXPECT_EQ(w->sheet()->currentIndex(), 0);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(control<QPlainTextEdit>(w, "WelcomeText")->toPlainText().toStdString(),
              qv::GetMenuText(28));
    EXPECT_TRUE(control<QPushButton>(w, "Next1")->hasFocus());

    // The steps build on each other: each button is pressed on the page where the step before it
    // ended, so a row cannot be moved or removed alone.
    struct Step {
        const char* button;
        int page;
        int text;  // -1: no instruction box
        const char* caption;
    } steps[] = {
        {"Next1", 1, 29, " Instructions for setting import defaults "},
        {"Back2", 0, -1, nullptr},
        {"Next1", 1, 29, " Instructions for setting import defaults "},
        {"Next2", 2, 41, " Instructions for setting up your mailbox "},
        {"Back3", 1, 29, " Instructions for setting import defaults "},
        {"Next2", 2, 41, " Instructions for setting up your mailbox "},
        {"Next3", 3, 31, " Instructions for starting your first import "},
        {"Back4", 2, 41, " Instructions for setting up your mailbox "},
    };
    // Taken before the first step, to show that the instruction box can appear and vanish without
    // the window growing or shrinking.
    const QSize size = w->size();
    for (const Step& s : steps) {
        press(w, s.button);
        EXPECT_EQ(w->sheet()->currentIndex(), s.page) << s.button;
        EXPECT_EQ(box->isVisible(), s.text >= 0) << s.button;
        if (s.text >= 0) {
            EXPECT_EQ(box->title().toStdString(), s.caption);
            EXPECT_EQ(instruction->toPlainText().toStdString(), qv::GetMenuText(s.text));
        }
        EXPECT_EQ(w->size(), size) << s.button;  // the window keeps its size
    }
    press(w, "CancelButton");
    ASSERT_TRUE(closed());
    EXPECT_TRUE(frame.events.empty());  // nothing for the frame to do
    EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(StartUpWizardTest, StartStoresTheDefaultsAndHandsOverToTheImportWizard) {
    const std::string mail = inst.path("mail");
    // The directory has to exist, since a path that is no directory would not be stored.
    fs::create_directories(mail);
    const fs::path cwd = fs::current_path();
    qv::StartUpWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    auto* type = control<QComboBox>(w, "ImportType");
    EXPECT_EQ(type->currentText(), "WinCIM");  // the default type of a new installation
    // The list is sorted by name.
    for (int i = 1; i < type->count(); ++i)
        EXPECT_LT(type->itemText(i - 1).toStdString(), type->itemText(i).toStdString());
    EXPECT_FALSE(control<QLineEdit>(w, "ImportPath")->text().isEmpty());
    // Chosen by name, because the place in the sorted list is not the number that gets stored.
    // "Unix Mail" is stored as 26, the default "WinCIM" as 17.
    type->setCurrentIndex(type->findText("Unix Mail"));
    control<QLineEdit>(w, "ImportPath")->setText(QString::fromStdString(mail));
    for (const char* b : {"Next1", "Next2", "Next3", "StartButton"}) press(w, b);
    ASSERT_TRUE(closed());
    // Without a MailBox the frame only starts the Import Wizard.
    EXPECT_EQ(frame.events, std::vector<int>{1377});
    // In the file, not only in memory; and the current directory did not move.
    EXPECT_EQ(storedDefaults(), std::make_pair(26, mail));
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(StartUpWizardTest, APathThatIsNoDirectoryIsNotStored) {
    fs::create_directories(inst.path("here"));
    // Makes the relative path "here" name an existing directory. It must be refused all the same,
    // as it would mean another place once the current directory changes.
    fs::current_path(inst.dir.path());
    std::int32_t value = 0;
    std::string old = inst.path("old");
    qv::Konfig(2, 14, value, old);
    // Writes the old path to the file, so that each case can show it unchanged after a reload.
    qv::Konfig(4, 0, value, old);
    // Longer than the setting holds: cut, it would name the other directory.
    const std::string cut = inst.path("") + std::string(100 - inst.path("").size(), 'd');
    fs::create_directories(cut);
    // The shorter path has exactly 100 characters and fits the setting; this one has 101. If it
    // were cut to fit it would name the shorter directory, which also exists, and the mistake
    // would go unnoticed.
    fs::create_directories(cut + "x");
    struct Case {
        std::string typed;
    } cases[] = {{inst.path("missing")}, {"here"}, {inst.path("file.txt")}, {cut + "x"}};
    // A plain file, so this case has a path that exists but is not a directory.
    std::ofstream(inst.path("file.txt")) << "x";
    for (const Case& c : cases) {
        // Each pass opens a wizard of its own and expects exactly one event from it.
        frame.events.clear();
        qv::StartUpWizard* w = openWizard();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(control<QLineEdit>(w, "ImportPath")->text().toStdString(), old);
        control<QLineEdit>(w, "ImportPath")->setText(QString::fromStdString(c.typed));
        for (const char* b : {"Next1", "Next2", "Next3", "StartButton"}) press(w, b);
        ASSERT_TRUE(closed());
        // A refused path does not stop the wizard. It closes, keeps type 17 and the old path, and
        // still sends the frame on to the Import Wizard.
        EXPECT_EQ(storedDefaults(), std::make_pair(17, old)) << c.typed;
        EXPECT_EQ(fs::current_path(), inst.dir.path()) << c.typed;
        EXPECT_EQ(frame.events, std::vector<int>{1377});
    }
}

TEST_F(StartUpWizardTest, TheFirstMailBoxLiesAboveTheHighestDirectory) {
    // The directory numbers are 2, 12 and 5, with the highest in the middle record. Taking the
    // last record would give 6 and counting the records 4; the right answer is 13.
    qvtest::addForumRecord("Old forum", 260000, 2);
    qvtest::addForumRecord("New forum", 270000, 12);
    qvtest::addForumRecord("Newest forum", 280000, 5);
    qv::StartUpWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    press(w, "Next1");
    press(w, "Next2");
    auto* owner = control<QLineEdit>(w, "Owner");
    EXPECT_TRUE(owner->hasFocus());
    EXPECT_EQ(owner->maxLength(), 40);
    EXPECT_TRUE(owner->text().isEmpty());

    // The MailBox form names the owner and the address.
    qvtest::Answer form("UpDateBox", fillMailBoxForm);
    press(w, "CreateMailBox");
    EXPECT_EQ(form.times(), 1);
    const std::uint32_t id = w->mailBoxId();
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(rec.boxes.empty());
    EXPECT_EQ(owner->text(), "Jane Smith");
    // After success both the owner field and the button are disabled, so one run of the wizard
    // cannot create a second MailBox.
    EXPECT_FALSE(owner->isEnabled());
    EXPECT_FALSE(control<QPushButton>(w, "CreateMailBox")->isEnabled());
    // The focus the wizard gives back once it is active again, after the form.
    EXPECT_EQ(w->focusWidget(), control<QPushButton>(w, "Next3"));
    EXPECT_TRUE(fs::is_directory(inst.path("DATA/F13")));
    // Item 19 now holds the id of the new MailBox.
    EXPECT_EQ(qv::KonfigValue(19), static_cast<std::int32_t>(id));

    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = id;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    EXPECT_EQ(qv::FOR.DIRNUMBER.get(), 13u);
    EXPECT_EQ(qv::FOR.TYPE.get(), 2);
    EXPECT_EQ(qv::FOR.DESCRIPTION.str(), "Jane Smith");
    EXPECT_EQ(qv::FOR.MAILADDRESS.str(), "jane@example.org");
    // The three records added at the start and the new one.
    EXPECT_EQ(qv::Forums.records(), 4);
    qv::OP_CLOSE(qv::kClose, 2);

    // Cancelled now, the frame still hears of the new database.
    press(w, "CancelButton");
    ASSERT_TRUE(closed());
    // 1299 alone: the MailBox exists although the wizard was cancelled, but no import is to start.
    EXPECT_EQ(frame.events, std::vector<int>{1299});
}

TEST_F(StartUpWizardTest, AMailBoxAndStartTellTheFrameBoth) {
    qv::StartUpWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    press(w, "Next1");
    press(w, "Next2");
    qvtest::Answer form("UpDateBox", fillMailBoxForm);
    // Return in the owner field does the same as the CreateMailBox button.
    QTest::keyClick(control<QLineEdit>(w, "Owner"), Qt::Key_Return);
    EXPECT_NE(w->mailBoxId(), 0u);
    // With no earlier records to lie above, the numbering of directories starts at 1.
    EXPECT_TRUE(fs::is_directory(inst.path("DATA/F1")));
    press(w, "Next3");
    press(w, "StartButton");
    ASSERT_TRUE(closed());
    // The database first, so that the frame shows it before the Import Wizard starts.
    EXPECT_EQ(frame.events, (std::vector<int>{1299, 1377}));
}

TEST_F(StartUpWizardTest, OneWizardAtATime) {
    qv::StartUpWizard* w = openWizard();
    ASSERT_NE(w, nullptr);
    // Starts the wizard again by the same code while the first is open, and expects to find one
    // copy.
    qvtest::expectOneCopy<qv::StartUpWizard>(22, "StartUpWizard");
    QTest::keyClick(w, Qt::Key_Escape);
    ASSERT_TRUE(closed());
}

}  // namespace
