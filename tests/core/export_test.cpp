// The message export, print and address-book export on small databases, driven offscreen: the
// files of every format against golden files written from the layouts, the read-back of a
// Unix mailbox, the print of a scope to PDF, and the faults the services must not have.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPrinter>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../readers/fakecontext.h"
#include "../support/recorder.h"
#include "../support/whenshown.h"
#include "core/browsecontext.h"
#include "core/copyaddress.h"
#include "core/copymsg.h"
#include "core/printmsg.h"
#include "core/progresswindow.h"
#include "exportfixture.h"
#include "readers/mbox.h"
#include "runtime/windows.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ExportDatabase;

// Binary mode keeps the CR LF pairs as they are on disk, so comparisons are exact to the byte. A
// file that cannot be opened gives an empty string, so a test that cares about the difference must
// check for the file itself.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The directory is read from qv::Mem at each call, so the path follows the installation that is
// active at that moment.
std::string tempFile(const std::string& name) {
    return qv::Mem.TempDir.str() + "/" + name;
}

// A written export: every line ends in CR LF; with the CRs taken out it is the golden file.
void expectGolden(const std::string& written, const std::string& golden) {
    SCOPED_TRACE(golden);
    const std::string bytes = readFile(written);
    // Stops here for a missing or empty file, which would otherwise only show as one large
    // mismatch. The ASSERT leaves this helper alone; the caller's loop goes on to its next file.
    ASSERT_FALSE(bytes.empty()) << written;
    std::string lf;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // At i = 0 there is no byte before, so the index is tested first.
        if (bytes[i] == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
        if (bytes[i] != '\r') lf += bytes[i];
    }
    // The golden file is read without any conversion, so it must be stored with bare LF line ends;
    // a CR in it would fail the comparison.
    EXPECT_EQ(lf, readFile(std::string(QV_EXPORT_GOLDEN) + "/" + golden));
}

// Layout code 1 puts received and sent mail into one file, codes 2 to 4 split them into an inbox
// and an outbox file.
TEST(ExportGolden, MailInEveryFormat) {
    struct Case {
        int code;
        std::vector<std::pair<std::string, std::string>> files;  // written, golden
    };
    const Case cases[] = {
        {1, {{"SaveMail.Txt", "mail1-SaveMail.Txt"}}},
        {2, {{"InBox.Mbx", "mail2-InBox.Mbx"}, {"OutBox.Mbx", "mail2-OutBox.Mbx"}}},
        {3, {{"InBox.Mbx", "mail3-InBox.Mbx"}, {"OutBox.Mbx", "mail3-OutBox.Mbx"}}},
        {4, {{"InBox.Mbx", "mail4-InBox.Mbx"}, {"OutBox.Mbx", "mail4-OutBox.Mbx"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Made anew for each code: its destructor sets the format items 61 to 63 back to 0, so no
        // choice reaches the next case.
        ExportDatabase db(2);
        ExportDatabase::mailbox();
        // The choice has to be stored before CopyMsg runs, as the call itself is not told the
        // format.
        ExportDatabase::format(61, c.code);
        qv::CopyMsg(12, 250001, 2);  // the whole database, oldest first
        for (const auto& [written, golden] : c.files) expectGolden(tempFile(written), golden);
    }
}

// Several codes share a golden file: 0 and 1 must give the same forum export, 0 and 3 the same
// newsgroup export.
TEST(ExportGolden, ForumAndNewsgroupThreads) {
    struct Case {
        std::uint8_t type;
        // The setting that holds the format choice: 62 for forums, 63 for newsgroups, while the
        // mail tests use 61.
        int item, code;
        std::string golden;
    };
    const Case cases[] = {
        {1, 62, 1, "forum1-SaveMsg.Txt"},
        {1, 62, 0, "forum1-SaveMsg.Txt"},  // no choice yet is TAPCIS
        {1, 62, 4, "forum4-SaveMsg.Txt"},
        {1, 62, 2, "forum2-SaveMsg.Txt"},  // text only
        {3, 63, 0, "news3-SaveMsg.Txt"},
        {3, 63, 3, "news3-SaveMsg.Txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden + " " + std::to_string(c.code));
        ExportDatabase db(c.type);
        // Only a newsgroup gets message ids such as <a1@example>; the two messages are otherwise
        // the same.
        ExportDatabase::forum(c.type == 3);
        ExportDatabase::format(c.item, c.code);
        // The third argument is 1 for newsgroups too; the fixture has put the real type into
        // qv::Mem.ForumType.
        qv::CopyMsg(4, 1002, 1);  // the thread, from its reply
        expectGolden(tempFile("SaveMsg.Txt"), c.golden);
    }
}

// Python's mailbox module serves as an independent reader, so this test needs python3 on the path.
TEST(ExportMailbox, ReadBackByAMailLibrary) {
    ExportDatabase db(2);
    ExportDatabase::mailbox();
    ExportDatabase::format(61, 2);
    qv::CopyMsg(12, 250001, 2);
    const std::string script = tempFile("readback.py");
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before Python starts. It prints one line for each message, with the inner line ends
    // of the body turned into slashes.
    std::ofstream(script) << "import mailbox, sys\n"
                             "for m in mailbox.mbox(sys.argv[1]):\n"
                             "    body = m.get_payload().replace('\\r\\n', '\\n').strip('\\n')\n"
                             "    print(m['From'] + '|' + m['Subject'] + '|' + "
                             "body.replace('\\n', '/'))\n";
    const std::string out = tempFile("readback.out");
    const std::string command =
        "python3 '" + script + "' '" + tempFile("InBox.Mbx") + "' > '" + out + "'";
    // Without a successful run the output would say nothing, hence ASSERT. Two messages are
    // expected from a mailbox of three, because Anna's own answer, 250002, goes to OutBox.Mbx.
    ASSERT_EQ(std::system(command.c_str()), 0);
    // mbox keeps the quoted ">From " of the body, as every reader of the format does.
    EXPECT_EQ(readFile(out),
              "Bob Baker <76543.210@compuserve.com>|Hello|Line one/>From here on\n"
              "Cole <cole@example.net>|Note|Short note\n");
}

TEST(ExportMailbox, ReadBackByTheUnixMailReader) {
    // Declared outside the block so that the text outlives the database: the export side is closed
    // before the reader's context is made.
    std::string inbox;
    {
        ExportDatabase db(2);
        ExportDatabase::mailbox();
        ExportDatabase::format(61, 2);
        qv::CopyMsg(12, 250001, 2);
        inbox = readFile(tempFile("InBox.Mbx"));
    }
    qvtest::FakeContext context(inbox, "Unix Mail");
    // The reader is given Anna as the owner, the receiver of both messages in the inbox.
    context.ownAddresses = {"anna@example.org"};
    context.editSelection().mailboxName = "Anna Owner";
    context.editSelection().mailboxAddress = "anna@example.org";
    qv::ReadMbox reader(context);
    std::uint8_t status = qv::kStatusStart;
    double position = -1;
    // The first call passes the start status; the conversion steps follow in the loop.
    reader.read(status, position);
    // The reader works in steps until it returns nonzero. The limit of 100 calls makes a reader
    // that never finishes fail the test instead of hanging it.
    for (int calls = 0; calls < 100; ++calls) {
        status = qv::kStatusConvert;
        if (reader.read(status, position)) break;
    }
    // Must hold before the two elements are taken below. It also shows that the body line "From
    // here on" was not taken for the start of a third message.
    ASSERT_EQ(context.staged.size(), 2u);
    const qv::StagedMessage& first = context.staged[0];
    const qv::StagedMessage& second = context.staged[1];
    EXPECT_EQ(first.heading, "Hello");
    EXPECT_EQ(first.date, qvtest::k5Oct);
    // 09:05:07 is the time the fixture stored, so the time survives the round trip to the second.
    EXPECT_EQ(first.time, qv::makeTime(9, 5, 7));
    EXPECT_NE(first.msgText.find("Line one"), std::string::npos);
    // A search, not a comparison, so the line is found with or without the quoting mark before it.
    EXPECT_NE(first.msgText.find("From here on"), std::string::npos);
    EXPECT_EQ(second.heading, "Note");
    EXPECT_EQ(second.sCisAdress, "cole@example.net");
    EXPECT_NE(second.msgText.find("Short note"), std::string::npos);
}

// The message numbers in the order a forum export wrote them.
std::vector<std::string> exportedNumbers() {
    // A missing file gives an empty list, the same as a file without messages.
    std::ifstream in(tempFile("SaveMsg.Txt"), std::ios::binary);
    std::vector<std::string> numbers;
    // A heading such as "#: 1001 " gives "1001": four characters from position 3. This holds for
    // four-digit numbers and the layout used when no format is chosen.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#: ", 0) == 0) numbers.push_back(line.substr(3, 4));
    return numbers;
}

TEST(ExportFiles, EveryScopeInItsOrder) {
    ExportDatabase db(1);
    ExportDatabase::forum(false);
    // The third message goes from 11 to 12 like 1001, while 1002 goes the other way. Sender 11 and
    // receiver 12 therefore both select 1001 and 1003.
    ExportDatabase::message(1003, 1002, 11, 12, qvtest::k13Oct, "Third\r\n");
    // The record is cleared before it is filled, so no field of the previous entry is carried into
    // the new one.
    auto index = [](qv::DataFile& file, std::function<void()> fill) {
        file.clear();
        fill();
        ASSERT_TRUE(file.add());
    };
    // Key word 3 names 1002, a message that is gone and 1001; topic 7 names 1001 and 1003;
    // the search result holds 1001, a message that is gone and 1002.
    for (std::uint32_t n : {1002u, 4444u, 1001u})
        index(qv::MasIdx, [n] { qv::MAS.WORDID = 3, qv::MAS.SYSID = n; });
    for (std::uint32_t n : {1001u, 1003u})
        index(qv::SIndex, [n] { qv::SIN.ID = 7, qv::SIN.MSGNUMBER = n; });
    for (std::uint32_t n : {1001u, 9999u, 1002u}) index(qv::Search, [n] { qv::SEA.ID = n; });
    // The key word and the topic are not arguments of CopyMsg. They are stored here beforehand,
    // with the same 3 and 7 as in the index entries above.
    qv::MsgBrowseContext context;
    context.WordId = 3;
    context.TopicId = 7;
    qv::StoreMsgBrowseContext(context);
    using V = std::vector<std::string>;
    // The even modes create the file. Each row gives the numbers expected when the current message
    // is 1001.
    const std::pair<int, V> cases[] = {
        {2, {"1001"}},
        {4, {"1001", "1002", "1003"}},   // thread, ascending numbers
        {6, {"1003", "1001"}},           // sender 11, highest number first
        {8, {"1003", "1001"}},           // receiver 12
        {10, {"1001", "1002", "1003"}},  // section
        {12, {"1001", "1002", "1003"}},  // the database, oldest first
        {14, {"1001", "1002"}},          // key word, ascending numbers, the missing one skipped
        {16, {"1003", "1001"}},          // topic, highest number first
        {18, {"1002", "1001"}},          // search result, highest id first
    };
    for (const auto& [mode, numbers] : cases) {
        SCOPED_TRACE(mode);
        // Removed before each mode, so a mode that writes nothing shows an empty list and not the
        // result of the mode before.
        std::filesystem::remove(tempFile("SaveMsg.Txt"));
        qv::CopyMsg(mode, 1001, 1);
        EXPECT_EQ(exportedNumbers(), numbers);
    }
    std::filesystem::remove(tempFile("SaveMsg.Txt"));
    qv::CopyMsg(2, 7777, 1);  // a current message that is gone: nothing, silently
    EXPECT_FALSE(fs::exists(tempFile("SaveMsg.Txt")));
}

// The last stored line has no line end, yet the export must give it one, followed by an empty
// line.
TEST(ExportFiles, WrapModeCutsLongLinesAtTheColumn) {
    ExportDatabase db(1);
    ExportDatabase::forum(false);
    const std::string line(200, 'x');
    ExportDatabase::message(1003, 0, 11, 12, qvtest::k13Oct, line + "\r\nshort");
    ExportDatabase::format(62, 2);  // text only
    auto setting = [](int item, std::int32_t value) {
        std::string t;
        qv::Konfig(7, item, value, t);  // record 9, in memory
    };
    // In mode 1 the 200 characters hold no blank to break at, so they are cut two short of column
    // 78: 76 + 76 + 48 = 200.
    const std::pair<std::int32_t, std::string> cases[] = {
        {0, "\r\n" + line + "\r\nshort\r\n\r\n"},  // hard line ends: as stored
        {1, "\r\n" + std::string(76, 'x') + "\r\n" + std::string(76, 'x') + "\r\n" +
                std::string(48, 'x') + "\r\nshort\r\n\r\n"},
    };
    // Item 58 is the wrap column and item 60, set in the loop, the wrap mode.
    setting(58, 0);  // no column set: 78
    for (const auto& [mode, expected] : cases) {
        SCOPED_TRACE(mode);
        setting(60, mode);
        qv::CopyMsg(2, 1003, 1);
        EXPECT_EQ(readFile(tempFile("SaveMsg.Txt")), expected);
    }
    // Back to hard line ends, so the wrap mode is not left on for a later test in the same
    // process.
    setting(60, 0);
}

// The 1 before the two dates turns the filter on. Mails of 5 and 6 October lie exactly on its ends
// and are kept; the one of 13 October is left out.
TEST(ExportFiles, DateFilterKeepsTheRangeEnds) {
    ExportDatabase db(2);
    ExportDatabase::mailbox();
    ExportDatabase::format(61, 1);
    qv::CopyMsg(12, 250001, 2, "", "", 1, qvtest::k5Oct, qvtest::k6Oct);
    const std::string text = readFile(tempFile("SaveMail.Txt"));
    EXPECT_NE(text.find("#: 250001 "), std::string::npos);
    EXPECT_NE(text.find("#: 250002 "), std::string::npos);
    EXPECT_EQ(text.find("#: 250003 "), std::string::npos);
}

// Mode 3 appends where mode 2 creates; both take the current message alone.
TEST(ExportFiles, AppendCreatesAMissingFileAndAddsToOne) {
    ExportDatabase db(1);
    ExportDatabase::forum(false);
    ExportDatabase::format(62, 1);
    qv::CopyMsg(3, 1001, 1);
    const std::string once = readFile(tempFile("SaveMsg.Txt"));
    EXPECT_EQ(once.rfind("#: 1001 ", 0), 0u);
    qv::CopyMsg(3, 1002, 1);
    const std::string twice = readFile(tempFile("SaveMsg.Txt"));
    // The old content must come first and unchanged, and the new heading must start exactly where
    // it ended: nothing is lost and nothing is put between.
    EXPECT_EQ(twice.rfind(once, 0), 0u);
    EXPECT_EQ(twice.find("#: 1002 "), once.size());
    qv::CopyMsg(2, 1002, 1);  // a creating mode starts the file anew
    EXPECT_EQ(readFile(tempFile("SaveMsg.Txt")).rfind("#: 1002 ", 0), 0u);
}

TEST(ExportFiles, AnEmptyScopeLeavesAnExistingFileAlone) {
    ExportDatabase db(2);
    ExportDatabase::mailbox();
    ExportDatabase::format(61, 1);
    std::ofstream(tempFile("SaveMail.Txt")) << "kept";
    // The range runs from 14 to 22 October, after the last mail. The old content survives only if
    // the file is not emptied before a message has passed the filter.
    qv::CopyMsg(12, 250001, 2, "", "", 1, qvtest::k13Oct + 1, qvtest::k13Oct + 9);
    EXPECT_EQ(readFile(tempFile("SaveMail.Txt")), "kept");
}

TEST(ExportFiles, GivenNamesStayInTheTemporaryDirectory) {
    // Either kind of slash ends a directory part, and only what follows the last one counts.
    // Trailing blanks go, a name of 45 characters is cut to 40, and a name that is blank, only
    // dots or holds a control character gives an empty result.
    const std::pair<std::string, std::string> cases[] = {
        {"Mine.Txt", "Mine.Txt"},
        {"../../escape.txt", "escape.txt"},
        {"..\\up\\x.txt  ", "x.txt"},
        {"/etc/passwd", "passwd"},
        {"..", ""},
        {"sub/..", ""},
        {"a\nb", ""},
        {"   ", ""},
        {std::string(45, 'n'), std::string(40, 'n')},
    };
    for (const auto& [given, name] : cases) EXPECT_EQ(qv::ExportFileName(given), name) << given;
    ExportDatabase db(1);
    ExportDatabase::forum(false);
    // The same rule through the whole export: the file appears inside the temporary directory and
    // not in its parent.
    qv::CopyMsg(2, 1001, 1, "../escape.txt");
    EXPECT_TRUE(fs::exists(tempFile("escape.txt")));
    EXPECT_FALSE(fs::exists(fs::path(qv::Mem.TempDir.str()).parent_path() / "escape.txt"));
}

TEST(ExportFiles, AFileThatCannotBeWrittenIsReportedAndNothingCounted) {
    ExportDatabase db(2);
    ExportDatabase::mailbox();
    ExportDatabase::format(61, 1);
    // Collects the message boxes, so that their text and caption can be checked.
    qvtest::Recorder recorder;
    fs::create_directory(tempFile("SaveMail.Txt"));  // cannot be opened as a file
    qv::CopyMsg(12, 250001, 2);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.lastText(), "The export file " + tempFile("SaveMail.Txt") +
                                       " cannot be written.|Messages copied so far: 0.");
    EXPECT_EQ(recorder.lastCaption(), "Export failed");
    // The directory must go before the link can take its name, and the recorder is emptied so that
    // the next count is again one box.
    fs::remove(tempFile("SaveMail.Txt"));
    recorder.clear();
    // Here opening succeeds and the fault appears only when data is written, so a message may be
    // counted only after its bytes have gone out. The device exists on Linux.
    fs::create_symlink("/dev/full", tempFile("SaveMail.Txt"));  // opens, but every write fails
    qv::CopyMsg(12, 250001, 2);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_NE(recorder.lastText().find("Messages copied so far: 0."), std::string::npos);
}

// Format 2 writes two files, and with equal names both would be the same file. The conflict has to
// be found before either is created.
TEST(ExportFiles, EqualInboxAndOutboxNamesExportNothing) {
    ExportDatabase db(2);
    ExportDatabase::mailbox();
    ExportDatabase::format(61, 2);
    qvtest::Recorder recorder;
    qv::CopyMsg(12, 250001, 2, "Same.Mbx", "Same.Mbx");
    EXPECT_EQ(recorder.lastText(), "Inbox and Outbox files cannot have the same name.");
    EXPECT_EQ(recorder.lastCaption(), "File name conflict");
    EXPECT_FALSE(fs::exists(tempFile("Same.Mbx")));
}

TEST(ExportFiles, MailHasNoSectionToExportOrPrint) {
    ExportDatabase db(2);
    ExportDatabase::mailbox();
    qvtest::Recorder recorder;
    qv::CopyMsg(10, 250001, 2);  // returns: nobody has to press Abort
    EXPECT_EQ(recorder.lastText(), "Mail has no sections: nothing is exported.");
    // Print mode 5 is the section, as copy mode 10 is; a refused print returns an empty report.
    EXPECT_TRUE(qv::PrintMsg(5, 250001, 2).empty());
    EXPECT_EQ(recorder.lastText(), "Mail has no sections: nothing is printed.");
    EXPECT_FALSE(fs::exists(tempFile("SaveMail.Txt")));
}

// Message 1002 is used because it is a reply, so that the MsgNo line carries the number it
// answers.
TEST(ExportClipboard, AForumMessageUnderItsHeading) {
    ExportDatabase db(1);
    ExportDatabase::forum(false);
    const std::string rule(64, '-');
    const std::string expected =
        rule + "\r\n         Message retrieved by QuelVane Message Archiver         \r\n" + rule +
        "\r\nSubject: First topic\r\nFrom: Cole cole@example.net\r\nTo: Baker,Bob 76543,210\r\n"
        "Date: 06-Oct-97\r\nForum: Test Forum/03 General\r\nMsgNo: 1002 (reply to 1001)\r\n" +
        rule + "\r\nReply text\r\nFrom me\r\n" + rule +
        "\r\n                            End Of Quote                        \r\n" + rule +
        "\r\n\r\n";
    EXPECT_EQ(qv::ClipboardText(1002, 1), expected);
    // Mode 1 goes to the clipboard instead of a file and must give the same text as ClipboardText,
    // CR LF included.
    qv::CopyMsg(1, 1002, 1);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
}

// The program's printer writes a PDF file for the print tests.
class PdfPrinter {
public:
    // The path is a member with an initializer, so it is set before this body runs although it is
    // declared last. It uses the temporary directory, so the database must be made before the
    // printer.
    PdfPrinter() {
        qv::sharedPrinter().setOutputFormat(QPrinter::PdfFormat);
        qv::sharedPrinter().setOutputFileName(QString::fromStdString(path));
    }
    // The printer is shared by the whole program, so the file name is taken off again. Declared
    // after the database, this object is destroyed before it.
    ~PdfPrinter() { qv::sharedPrinter().setOutputFileName({}); }
    // The pages of the PDF written, by its page objects.
    int pages() const {
        const std::string pdf = readFile(path);
        int n = 0;
        // "/Type /Page" is also the beginning of "/Type /Pages", the node that groups the pages.
        // The comparison over 12 characters leaves those out of the count.
        for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos;
             at = pdf.find("/Type /Page", at + 1))
            if (pdf.compare(at, 12, "/Type /Pages") != 0) ++n;
        return n;
    }
    std::string path = tempFile("print.pdf");
};

// A field becomes its label, a blank and its text. A field without text therefore ends in a blank,
// as in "References: ".
std::vector<std::string> textOf(const std::vector<qv::ReportLine>& report) {
    std::vector<std::string> lines;
    for (const qv::ReportLine& l : report)
        lines.push_back(l.kind == qv::ReportLine::Field ? l.label + " " + l.text : l.text);
    return lines;
}

TEST(Print, AThreadPrintsEveryMessageWhole) {
    ExportDatabase db(2);
    ExportDatabase::mailbox();
    // A long mail: 500 lines of 99 characters, far beyond one screen and any fixed buffer.
    std::string longText;
    // The lines are numbered 100 to 599: three digits and 96 letters make 99 characters, and the
    // last number shows whether the end was reached.
    for (int i = 0; i < 500; ++i)
        longText += std::to_string(100 + i) + std::string(96, 'w') + "\r\n";
    ExportDatabase::mail(250004, 11, 10, qvtest::k13Oct, qv::makeTime(8, 0, 0), "Long", longText);
    PdfPrinter printer;
    const std::vector<qv::ReportLine> report = qv::PrintMsg(2, 250001, 2);
    const std::vector<std::string> lines = textOf(report);
    // Three messages are in Bob's exchange; Cole's note is not part of it. One title, three bands
    // of four fields and an empty line, and texts of 2, 1 and 500 lines give 519.
    ASSERT_EQ(lines.size(), 1u + 3 * (4 + 1) + 2 + 1 + 500u);  // title, bands, texts
    EXPECT_EQ(lines[0], "Mail from the QuelVane Message Archiver Database");
    // Eight lines: the band, its empty line, the two text lines, and the first field of the next
    // message, which shows that nothing comes between.
    const std::vector<std::string> first(lines.begin() + 1, lines.begin() + 9);
    EXPECT_EQ(first, (std::vector<std::string>{"From: Bob Baker 76543,210", "Date: 10/05/97",
                                               "Subject: Hello", "To: Anna Owner anna@example.org",
                                               "", "Line one", "From here on",
                                               "From: Anna Owner anna@example.org"}));
    EXPECT_EQ(lines.back(), "599" + std::string(96, 'w'));
    // Lines of 10 points on a page of at most 842 points: 519 lines take 7 pages or more.
    EXPECT_GE(printer.pages(), 7);
    EXPECT_EQ(readFile(printer.path).rfind("%PDF", 0), 0u);
}

TEST(Print, ANewsgroupMessageThatIsNoReplyHasEmptyReferences) {
    ExportDatabase db(3);
    ExportDatabase::forum(true);
    PdfPrinter printer;
    const std::vector<std::string> lines = textOf(qv::PrintMsg(1, 1001, 1));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Messages from the QuelVane Message Archiver Database",
                  "From: Bob Baker <76543,210@compuserve.com>", "To: Cole <cole@example.net>",
                  "Newsgroups: comp.test", "Date: 10/05/97", "Subject: First topic",
                  "Message-Id: <a1@example>", "References: ", "", "Hello all"}));
    EXPECT_EQ(printer.pages(), 1);
}

TEST(Print, AForumReplyWithItsSection) {
    ExportDatabase db(1);
    ExportDatabase::forum(false);
    PdfPrinter printer;
    // Unlike the clipboard text, the print keeps the comma after a last name without a first name
    // ("Cole,") and writes the date as 10/06/97.
    EXPECT_EQ(textOf(qv::PrintMsg(1, 1002, 1)),
              (std::vector<std::string>{
                  "Messages from the QuelVane Message Archiver Database", "Subject: First topic",
                  "From: Cole, cole@example.net", "To: Baker,Bob 76543,210", "Date: 10/06/97",
                  "Forum: Test Forum/03 General", "MsgNo: 1002  (reply to 1001)", "", "Reply text",
                  "From me"}));
}

TEST(Print, FilteredOutOrAbortedPrintsNothing) {
    ExportDatabase db(1);
    ExportDatabase::forum(false);
    PdfPrinter printer;
    // Message 1001 is of 5 October, one day before the range, so not even an empty PDF may be
    // made.
    EXPECT_TRUE(qv::PrintMsg(1, 1001, 1, 1, qvtest::k6Oct, qvtest::k13Oct).empty());
    EXPECT_FALSE(fs::exists(printer.path));
    // 400 more messages keep the print busy long enough for its progress window to come up.
    for (std::uint32_t n = 2000; n < 2400; ++n)
        ExportDatabase::message(n, 0, 11, 12, qvtest::k6Oct, "x");
    // Must be set up before PrintMsg, which does not return until the print is finished or
    // aborted.
    qvtest::whenShown([] { return QApplication::activeModalWidget(); },
                      [](QWidget* w) { w->findChild<QPushButton*>("AbortButton")->click(); });
    EXPECT_TRUE(qv::PrintMsg(6, 1001, 1).empty());
    EXPECT_FALSE(fs::exists(printer.path));
}

TEST(AddressBook, EntriesOfEveryFormat) {
    ExportDatabase db(2);
    // A person with neither name nor address. Formats 1 and 4 leave the entry out, while 2 and 3
    // write a bare "@compuserve.com".
    ExportDatabase::person(13, "", "", "");
    struct Case {
        int format;
        // The whole file expected. In format 4 each text follows its length and the entry ends in
        // two zero bytes, so the literals need explicit sizes: for Bob Baker 1 + 9 + 1 + 9 + 2 =
        // 22.
        std::string file;
    };
    // Name order: the person without a name first, then Baker, Cole, Owner.
    const Case cases[] = {
        {1,
         "Bob Baker 76543,210|\r\nCole INTERNET:cole@example.net|\r\n"
         "Anna Owner INTERNET:anna@example.org|\r\n"},
        {2,
         "alias @compuserve.com\r\nalias \"Bob Baker\" 76543.210@compuserve.com\r\n"
         "alias Cole cole@example.net\r\nalias \"Anna Owner\" anna@example.org\r\n"},
        {3,
         "@compuserve.com\r\n\"Bob Baker\" 76543.210@compuserve.com\r\n"
         "Cole cole@example.net\r\n\"Anna Owner\" anna@example.org\r\n"},
        {4, std::string("\x09"
                        "Bob Baker"
                        "\x09"
                        "76543,210\0\0",
                        22) +
                std::string("\x04"
                            "Cole"
                            "\x19"
                            "INTERNET:cole@example.net\0\0",
                            33) +
                std::string("\x0A"
                            "Anna Owner"
                            "\x19"
                            "INTERNET:anna@example.org\0\0",
                            39)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        qv::CopyAddress(c.format, "");
        EXPECT_EQ(readFile(tempFile("Address.Txt")), c.file);
    }
}

// AddressEntry works on the current person record, so no database is opened and nothing is added
// to a file.
TEST(AddressBook, ControlCharactersStayInsideTheirEntry) {
    qv::PER.file.clear();
    // CR and LF each become one blank, which leaves two blanks before "alias"; the line end after
    // the address is dropped.
    qv::PER.LASTNAME = "Evil\r\nalias x";
    qv::PER.FIRSTNAME = "Eve";
    qv::PER.ADDRESS = "eve@example.org\n";
    EXPECT_EQ(qv::AddressEntry(2), "alias \"Eve Evil  alias x\" eve@example.org\r\n");
    EXPECT_EQ(qv::AddressEntry(1), "Eve Evil  alias x INTERNET:eve@example.org|\r\n");
}

TEST(AddressBook, AbortKeepsTheWholeEntriesAndSaysSo) {
    ExportDatabase db(2);
    // These 2000 persons and the three of the fixture make 2003, the number a complete export
    // would reach.
    for (std::uint32_t id = 100; id < 2100; ++id)
        ExportDatabase::person(id, ("P" + std::to_string(id)).c_str(), "", "a@b");
    qvtest::Recorder recorder;
    qvtest::whenShown([] { return QApplication::activeModalWidget(); },
                      [](QWidget* w) { w->findChild<QPushButton*>("AbortButton")->click(); });
    qv::CopyAddress(3, "Book.Txt");
    const std::string written = readFile(tempFile("Book.Txt"));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    std::size_t entries = 0;
    for (std::size_t at = written.find("\r\n"); at != std::string::npos;
         at = written.find("\r\n", at + 1))
        ++entries;
    // Fewer entries than persons proves that the abort took effect before the end.
    EXPECT_LT(entries, 2003u);
    // An abort may leave no entry at all, but never part of one. The added names sort after Owner,
    // so the last entry written ends in their address.
    EXPECT_TRUE(written.empty() || written.ends_with("a@b\r\n"));
    // The number in the message must be the number of entries counted in the file.
    EXPECT_EQ(recorder.lastText(), "The address book export was aborted.|" + tempFile("Book.Txt") +
                                       " holds the first " + std::to_string(entries) + " entries.");
}

TEST(AddressBook, NoPersonsNoFile) {
    // An installation alone, without the fixture's three persons; the type is therefore set by
    // hand. The file must not be created, not even empty.
    qvtest::Installation install;
    qv::Mem.ForumType = 2;
    qv::CopyAddress(1, "");
    EXPECT_FALSE(fs::exists(tempFile("Address.Txt")));
}

}  // namespace
