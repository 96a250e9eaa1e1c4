// Capture files through the engine, driven offscreen as the Import Wizard starts it: the text
// path opens the file through the text driver, tells its kind, reads it from its start and
// stages its messages into the forum database or the MailBox chosen; GoldenCompass files go
// the raw-block way to the target chosen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "import/enginedriver.h"
#include "import/importinstall.h"
#include "import/importit.h"
#include "readers/capturefixtures.h"
#include "runtime/windows.h"

using qvtest::CaptureMessage;
using qvtest::ImportInstallation;
using qvtest::Recorder;

namespace {

// One stored forum message as the tests compare it. A `ref` of 0 is expected for a message that
// answers none, and `sender` is FROMALPHA, for which the tests expect the bare last name, such as
// "Doe".
struct Row {
    std::uint32_t number, ref;
    std::string sender;
};

// Each test gets a fixture of its own with one MailBox and one forum database. A test writes its
// source files into the installation, calls run(), which returns when the engine has closed, and
// then reads the result back from the data files with messages() or mailCount().
class CaptureImport : public ::testing::Test {
protected:
    CaptureImport() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);
        qv::SpeedVal(2);
        // The two names set up here are repeated in run() as the target names, so a change to one
        // needs the same change there. The last argument of addDatabase, 2, is the directory that
        // messages() selects before it reads.
        mailBox = install.addMailBox("Jane Doe", "70000,1111", {}, 1);
        forum = install.addDatabase("TESTFORUM", 1, 2);
    }

    // A run of `format` over `names`, to the forum database (kind 1) or the MailBox (2).
    void run(const std::string& format, const std::vector<std::string>& names,
             std::uint8_t targetKind) {
        // What driveEngine saw is dropped here, but its own expectations still count: a run that
        // does not end in time, or a window that stays, fails the calling test.
        qvtest::driveEngine(qvtest::fileListRun(
            format, install.dir.path().string(), names, mailBox, [targetKind](qv::ImportRun& r) {
                // Just one kind of message is switched on, the one that fits the target: kind 1
                // gives ForumMsg with "TESTFORUM", kind 2 gives MailMsg with "Jane Doe".
                r.ForumMsg = targetKind == 1;
                r.MailMsg = targetKind == 2;
                r.ImportTargetKind = targetKind;
                r.ImportTargetName = targetKind == 1 ? "TESTFORUM" : "Jane Doe";
            }));
    }

    std::vector<Row> messages() {
        // The directory has to be chosen before the open, since the files opened next are those of
        // the forum database and not of the MailBox.
        ImportInstallation::useDirectory(2);
        qv::OP_CLOSE(qv::kOpen, 3, 5, 6, 7, 25);
        std::vector<Row> rows;
        qv::MsgNmbr.set(qv::MSG.IdKey);
        while (qv::MsgNmbr.next())
            rows.push_back({qv::MSG.MSGNUMBER, qv::MSG.REFNUMBER, qv::MSG.FROMALPHA.str()});
        qv::OP_CLOSE(qv::kClose, 3, 5, 6, 7, 25);
        // The records are read along IdKey, which need not follow the message numbers. Sorting by
        // number lets the tests rely on rows[0] being 4700 and rows[1] being 4711.
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return a.number < b.number; });
        return rows;
    }

    static std::size_t mailCount() { return ImportInstallation::mailCount(); }

    // The installation is declared first, so it is built before the recorder and outlives it when
    // the fixture is torn down.
    ImportInstallation install;
    Recorder recorder;
    std::uint32_t mailBox = 0;
    std::uint32_t forum = 0;
};

// The parameter is the name of a format. It serves twice in each test: it picks the layout in
// which the capture file is written and it is the ImportTypeName of the run, so writer and reader
// cannot drift apart.
class CaptureFormats : public CaptureImport, public ::testing::WithParamInterface<std::string> {};

TEST_P(CaptureFormats, ForumMessagesLandInTheirDatabaseTheAnswerWithItsReference) {
    // No line end after the last line: it is kept.
    std::string text =
        qvtest::crLfText(qvtest::captureFile(GetParam(), false, qvtest::forumThread()));
    text.erase(text.size() - 4);  // the closing empty line and the last line end
    install.writeSource("capture", text);
    run(GetParam(), {"capture"}, 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    const std::vector<Row> rows = messages();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, 4700u);
    EXPECT_EQ(rows[0].ref, 0u);
    EXPECT_EQ(rows[0].sender, "Doe");
    EXPECT_EQ(rows[1].number, 4711u);
    EXPECT_EQ(rows[1].ref, 4700u);
    EXPECT_EQ(rows[1].sender, "Smith");
}

// The same formats with mail in place of forum messages: the `true` passed to captureFile goes
// with target kind 2 in run().
TEST_P(CaptureFormats, MailLandsInTheMailBox) {
    install.writeSource(
        "mail", qvtest::crLfText(qvtest::captureFile(GetParam(), true, qvtest::twoMails())));
    run(GetParam(), {"mail"}, 2);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(mailCount(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Programs, CaptureFormats,
                         ::testing::Values("OzWin I", "OzWin II", "OzCIS", "TAPCIS 5.x",
                                           "TAPCIS 6.x", "AUTOSIG"),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and each must be unique. Dropping the rest turns "TAPCIS
                             // 5.x" into "TAPCIS5x", while "OzWin I" and "OzWin II" stay apart as
                             // "OzWinI" and "OzWinII". A new format must still differ from the
                             // others once it is stripped.
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

TEST_F(CaptureImport, ALineLongerThanTheTextDriversRecordOpensNoMessageWithItsRest) {
    std::vector<std::string> lines =
        qvtest::captureFile("TAPCIS 6.x", false, qvtest::forumThread());
    // Past the record's 64,000 characters the line holds what looks like a message start.
    lines.insert(lines.begin() + 7, std::string(64000, 'x') + "#: 99 S1/Gen");
    // These lines complete the header that the tail of the long line seems to begin. If the reader
    // took the 12 characters past the first 64,000 for a line of their own, it would find a whole
    // message 99 here, and the row count below would be 3 instead of 2.
    lines.insert(lines.begin() + 8, {"    17-Dec-96", "Sb: fake", "Fm: A 70000,1", "To: All"});
    install.writeSource("capture", qvtest::crLfText(lines));
    run("TAPCIS 6.x", {"capture"}, 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    const std::vector<Row> rows = messages();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, 4700u);
    EXPECT_EQ(rows[1].number, 4711u);
}

// This format has no "#:" line: the number stands after "Msg Number:", and the reference of the
// answer can come only from the "#4700-" in front of its subject.
TEST_F(CaptureImport, ANavCISSaveFileOfForumMessagesLandsInTheForumItNames) {
    install.writeSource(
        "save.txt",
        qvtest::crLfText({"Subject:  Printing  Msg Number: 4700", "   From:  Jane Doe 70000,1234",
                          "     To:  All", "  Forum:  CIS:TESTFORUM  Sec: 5-General",
                          "   Date:  17-Dec-96", "", "How do I print?", "",
                          "Subject:  #4700-Printing  Msg Number: 4711",
                          "   From:  John Smith 70000,5678", "     To:  Jane Doe 70000,1234",
                          "  Forum:  CIS:TESTFORUM  Sec: 5-General", "   Date:  17-Dec-96", "",
                          "Use the menu."}));
    run("NavCIS Save format", {"save.txt"}, 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    const std::vector<Row> rows = messages();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].number, 4711u);
    EXPECT_EQ(rows[1].ref, 4700u);
}

// The same file is imported twice, first as forum messages and then as mail; only the target kind
// differs between the runs. The second must still deliver both messages although the first has
// already stored them in the forum database.
TEST_F(CaptureImport, AGoldenCompassFileGoesToTheTargetChosen) {
    const std::vector<std::string> lines = {"#: 4700 S5/General Help",
                                            "    17-Dec-96",
                                            "Sb: Printing",
                                            "Fm: Jane Doe 70000,1234",
                                            "To: All",
                                            "",
                                            "How do I@b\nprint?",
                                            "#: 4711 S5/General Help",
                                            "    17-Dec-96",
                                            "Sb: #4700-Printing",
                                            "Fm: John Smith 70000,5678",
                                            "To: Jane Doe 70000,1234",
                                            "",
                                            "Use the menu."};
    install.writeSource("golden.msg", qvtest::crLfText(lines));
    run("GoldenCompass", {"golden.msg"}, 1);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(messages().size(), 2u);
    run("GoldenCompass", {"golden.msg"}, 2);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(mailCount(), 2u);
}

// The unusable file is named first, so the two messages found at the end show that the run went on
// after the box.
TEST_F(CaptureImport, AFileOfNeitherKindIsToldAndSkippedAndTheOthersAreRead) {
    install.writeSource("notes", "just some notes\r\nnothing else\r\n");
    install.writeSource(
        "capture", qvtest::crLfText(qvtest::captureFile("OzWin I", false, qvtest::forumThread())));
    run("OzWin I", {"notes", "capture"}, 1);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "Not a Forum message or mail file!\r\nMessages will not be imported!");
    EXPECT_EQ(recorder.boxes[0].caption, "Warning!");
    EXPECT_EQ(recorder.boxes[0].icon, qv::Icon::Warning);
    EXPECT_EQ(messages().size(), 2u);
}

TEST_F(CaptureImport, AFileThatCannotBeOpenedIsToldAndSkipped) {
    // A folder of the name: it exists, but the text driver cannot open it as a file.
    const std::string path = install.path("locked");
    // Creating a directory avoids file permissions, which would not stop a test run by a
    // privileged user.
    std::filesystem::create_directory(path);
    run("TAPCIS 6.x", {"locked"}, 1);
    // The file's box, then the run's: nothing was found.
    ASSERT_EQ(recorder.boxes.size(), 2u);
    const std::string& text = recorder.boxes[0].text;
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the path and the message.
    EXPECT_EQ(text.rfind(path + " cannot be opened\r\n", 0), 0u) << text;
    // The closing sentence with its line break is 28 characters long. The size is checked first
    // because a shorter text would make size() - 28 wrap round and compare() throw. What stands
    // between the start and this ending is left open.
    EXPECT_TRUE(text.size() > 28 &&
                text.compare(text.size() - 28, 28, "\r\nThis file will be skipped!") == 0)
        << text;
    EXPECT_EQ(recorder.boxes[0].caption, "Warning!");
}

}  // namespace
