// The two cabinet formats through the import engine, driven offscreen as the Import Wizard starts
// it: forum messages into their forum databases, mail into the MailBox with its carbon copies, a
// second run that the save file keeps from importing twice, and files that are no cabinets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include "import/diskspace.h"
#include "import/enginedriver.h"
#include "import/importinstall.h"
#include "import/importit.h"
#include "readers/cabinetfixture.h"
#include "runtime/windows.h"

using qvtest::FakeWizard;
using qvtest::ImportInstallation;
using qvtest::Recorder;
using qvtest::Seen;
namespace cab = qvtest::cab;

namespace {

class Cabinets : public ::testing::Test {
protected:
    Cabinets() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);
        qv::SpeedVal(2);
        mailBox = install.addMailBox("Jane Doe", "jane@home.example", {}, 1);
        forum = install.addDatabase("WINSUP", 1, 2);
    }

    std::unique_ptr<qv::ImportRun> runOf(const std::string& format,
                                         const std::vector<std::string>& names) {
        return qvtest::fileListRun(format, install.dir.path().string(), names, mailBox,
                                   [](qv::ImportRun& r) { r.MailMsg = r.ForumMsg = true; });
    }

    Seen drive(std::unique_ptr<qv::ImportRun> run) { return qvtest::driveEngine(std::move(run)); }

    // The forum messages of database directory 2: number and reference.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> forumMessages() {
        ImportInstallation::useDirectory(2);
        qv::OP_CLOSE(qv::kOpen, 3);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
        qv::MsgNmbr.set(qv::MSG.IdKey);
        while (qv::MsgNmbr.next()) rows.emplace_back(qv::MSG.MSGNUMBER, qv::MSG.REFNUMBER);
        qv::OP_CLOSE(qv::kClose, 3);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The MailBox: its mails' subjects and its carbon copies (name, type).
    std::pair<std::vector<std::string>, std::vector<std::pair<std::string, std::string>>>
    mailBoxRows() {
        ImportInstallation::useDirectory(1);
        qv::OP_CLOSE(qv::kOpen, 13, 17);
        std::vector<std::string> mails;
        qv::Mail.set(-1);
        while (qv::Mail.next()) mails.push_back(qv::MAI.SUBJECT.str());
        std::vector<std::pair<std::string, std::string>> copies;
        qv::CCR.file.set(qv::CCR.IdKey);
        while (qv::CCR.file.next())
            copies.emplace_back(qv::CCR.R_NAME.str(), qv::CCR.RECIPTYPE.str());
        qv::OP_CLOSE(qv::kClose, 13, 17);
        std::sort(mails.begin(), mails.end());
        std::sort(copies.begin(), copies.end());
        return {mails, copies};
    }

    ImportInstallation install;
    Recorder recorder;
    FakeWizard wizard;
    std::uint32_t mailBox = 0, forum = 0;
};

// A received mail with two carbon copies besides the owner, a forum message and a set of two.
std::vector<std::string> filingCabinet() {
    cab::Mail mail;
    mail.subject = "Lunch";
    mail.lists[0] = {{"Jane Doe", "jane@home.example"}};
    mail.lists[2] = {{"Bob Brown", "71000,1"}};
    mail.lists[3] = {{"Carol Cole", "72000,2"}};
    cab::Forum message;
    message.number = 5000;
    message.ref = 0;
    message.forum = "CIS:WINSUP";
    cab::Set set;
    set.forum = "WINSUP";
    set.messages = {cab::setMessage(5001, 5000, "First answer"),
                    cab::setMessage(5002, 5001, "Second answer")};
    return {cab::mailFile(mail), cab::forumFile(message), cab::setFile(set)};
}

TEST_F(Cabinets, AFilingCabinetRunFilesForumMessagesAndMailWithItsCarbonCopies) {
    const std::vector<std::string> files = filingCabinet();
    install.writeSource("MAIL.MSG", files[0]);
    install.writeSource("FORUM.MSG", files[1]);
    install.writeSource("SET.THD", files[2]);
    const Seen seen = drive(runOf("WinCIM", {"MAIL.MSG", "FORUM.MSG", "SET.THD"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    // The carbon copies have their stage.
    EXPECT_NE(std::find(seen.stages.begin(), seen.stages.end(), 22), seen.stages.end());
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "0", "4", "4"}));
    EXPECT_EQ(qvtest::forumMessageCount(forum), 3u);
    using Row = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(forumMessages(), (std::vector<Row>{{5000, 0}, {5001, 5000}, {5002, 5001}}));
    const auto [mails, copies] = mailBoxRows();
    EXPECT_EQ(mails, std::vector<std::string>{"Lunch"});
    // The owner is no copy of his own mail.
    EXPECT_EQ(copies, (std::vector<std::pair<std::string, std::string>>{{"Bob Brown", "CC"},
                                                                        {"Carol Cole", "BC"}}));

    // Again: the readers pass over the three forum messages the save file knows; the mail is
    // staged and found to be known when it is imported.
    const Seen again = drive(runOf("WinCIM", {"MAIL.MSG", "FORUM.MSG", "SET.THD"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(again.counters[1], "4");
    EXPECT_EQ(again.counters[2], "1");
    EXPECT_EQ(again.counters[3], "0");
    EXPECT_EQ(qvtest::forumMessageCount(forum), 3u);
    EXPECT_EQ(mailBoxRows().first.size(), 1u);
}

// A filing cabinet holds one message: a file that is none is dropped by its reader without a
// box and counted. A CompuServe 3.x cabinet holds many: the engine tells which file it refused.
TEST_F(Cabinets, AFileThatIsNoCabinetIsCountedAndTheOthersAreRead) {
    struct Case {
        std::string format, good;
        bool told;
    };
    cab::FcabForum record;
    record.head.forumName = "WINSUP";
    for (const Case& k : {Case{"WinCIM", filingCabinet()[1], false},
                          Case{"CompuServe 3.x", cab::fcabFile({cab::fcabForum(record)}), true}}) {
        SCOPED_TRACE(k.format);
        recorder.boxes.clear();
        install.writeSource("notes.txt", "Just some notes, no cabinet at all.\r\n");
        install.writeSource("other.txt", "Nor is this one.\r\n");
        install.writeSource("good", k.good);
        const Seen seen = drive(runOf(k.format, {"notes.txt", "good", "other.txt"}));
        std::set<std::string> told;
        for (const qv::MessageRequest& box : recorder.boxes) {
            told.insert(box.text);
            EXPECT_EQ(box.caption, "Warning!");
            EXPECT_EQ(box.icon, qv::Icon::Warning);
        }
        const std::string refused =
            " is not a " + k.format + " file!\r\nThis file will be skipped!";
        std::set<std::string> expected;
        if (k.told)
            expected = {install.path("notes.txt") + refused, install.path("other.txt") + refused};
        EXPECT_EQ(told, expected);
        EXPECT_EQ(seen.counters[1], "2");
        EXPECT_EQ(seen.counters[3], "1");
    }
    EXPECT_EQ(qvtest::forumMessageCount(forum), 2u);
}

// The room for the staging files is looked at after every filing cabinet: Abort at the first
// warning reads no further file and imports nothing.
TEST_F(Cabinets, TooLittleRoomForTheStagingFilesIsToldAfterEachCabinet) {
    for (std::uint32_t number : {5000u, 5001u}) {
        cab::Forum message;
        message.number = number;
        message.forum = "WINSUP";
        install.writeSource(std::to_string(number) + ".MSG", cab::forumFile(message));
    }
    const std::string temp(qv::clip(qv::Mem.TempDir.view()));
    qv::setFreeSpaceProbe([temp](const std::string& path) -> std::optional<std::uint64_t> {
        if (path == temp) return 1'234'567;
        return std::nullopt;
    });
    recorder.answers = {qv::kButtonAbort};
    const Seen seen = drive(runOf("WinCIM", {"5000.MSG", "5001.MSG"}));
    qv::setFreeSpaceProbe({});
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "You have only     1,234,567 bytes free on disk " + temp +
                  " This may be too little for the temporary importfile. Running out of diskspace "
                  "may corrupt the currently accessed data file(s).Press OK if you want to "
                  "continue and Cancel if you want to abort the import!");
    EXPECT_EQ(recorder.boxes[0].caption, "Warning");
    EXPECT_EQ(recorder.boxes[0].buttons, qv::kButtonOk | qv::kButtonAbort);
    EXPECT_EQ(recorder.boxes[0].defaultButton, qv::kButtonAbort);
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "0", "1", "0"}));
    EXPECT_EQ(qvtest::forumMessageCount(forum), 0u);
}

TEST_F(Cabinets, ACompuServeCabinetRunsItsFirstPassAndFilesItsRecords) {
    std::vector<std::string> records;
    for (std::uint32_t n = 0; n < 20; ++n) {
        cab::FcabForum f;
        f.head.forumName = "CIS:WINSUP";
        f.number = 7000 + n;
        f.ref = n > 0 ? 7000 + n - 1 : 0;
        f.text = "Forum text " + std::to_string(n) + " " + std::string(1500, 'w');
        records.push_back(cab::fcabForum(f));
    }
    cab::FcabMail mail;
    mail.head.subject = "Budget";
    mail.recipients = {{"Jane Doe", "jane@home.example"}, {"Bob Brown", "71000,1"}};
    records.push_back(cab::fcabMail(mail));
    install.writeSource("FCABINET.DAT", cab::fcabFile(records));
    const Seen seen = drive(runOf("CompuServe 3.x", {"FCABINET.DAT"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_TRUE(seen.statuses.count("Pre-import first pass"));
    EXPECT_TRUE(seen.statuses.count("Pre-import message conversion"));
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "0", "21", "21"}));
    EXPECT_EQ(qvtest::forumMessageCount(forum), 20u);
    EXPECT_EQ(forumMessages().back(), std::make_pair(7019u, 7018u));
    const auto [mails, copies] = mailBoxRows();
    EXPECT_EQ(mails, std::vector<std::string>{"Budget"});
    EXPECT_EQ(copies, (std::vector<std::pair<std::string, std::string>>{{"Bob Brown", "CC"}}));

    // Again: the twenty forum records are in the save file; the mail is found to be known.
    const Seen again = drive(runOf("CompuServe 3.x", {"FCABINET.DAT"}));
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(again.counters[1], "21");
    EXPECT_EQ(again.counters[3], "0");
    EXPECT_EQ(qvtest::forumMessageCount(forum), 20u);
}

}  // namespace
