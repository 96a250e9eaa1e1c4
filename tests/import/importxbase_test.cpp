// xBase tables through the engine, driven offscreen as the Import Wizard starts it: each table
// opens by its number through the FOXPRO driver, its records go to the format's reader one by
// one, deleted records are passed over and counted, bad ones are counted or stop the file after
// the fifth, and a table that cannot be opened is reported while the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "import/enginedriver.h"
#include "import/importinstall.h"
#include "import/importit.h"
#include "readers/xbasefixture.h"

using qvtest::ImportInstallation;
using qvtest::Recorder;
using qvtest::Seen;
using qvtest::XBaseTable;
using qvtest::XMemo;
using Row = std::map<std::string, std::string>;

namespace {

namespace fs = std::filesystem;

// Gives each test a MailBox, a forum database in directory 2 and a newsgroup database in directory
// 3. The numbers returned for them are kept for counting messages, while messages() goes by
// directory.
class XBaseImport : public ::testing::Test {
protected:
    XBaseImport() {
        std::int32_t v = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);
        qv::SpeedVal(2);
        mailBox = install.addMailBox("Jane Doe", "76543,210", {}, 1);
        forum = install.addDatabase("GAMERS", 1, 2);
        news = install.addDatabase("rec.games", 3, 3);
    }

    // A run of `format` over `names`, to the forum database (kind 1) or the MailBox (2).
    Seen run(const std::string& format, const std::vector<std::string>& names,
             std::uint8_t targetKind = 1) {
        // The lambda completes the run's settings. It captures targetKind by value, so it does not
        // depend on this call's parameter staying alive.
        return qvtest::driveEngine(qvtest::fileListRun(
            format, install.dir.path().string(), names, mailBox, [targetKind](qv::ImportRun& r) {
                // All three kinds of message are let in whatever the target is. The OUI articles
                // and the NavCIS mail rely on this, as they end up outside the forum database the
                // run names.
                r.ForumMsg = true;
                r.MailMsg = true;
                r.NewsgroupMsg = true;
                r.ImportTargetKind = targetKind;
                // Name and kind must agree: kind 1 goes with the forum database, and the other
                // value used here, 2, with the MailBox.
                r.ImportTargetName = targetKind == 1 ? "GAMERS" : "Jane Doe";
            }));
    }

    // The numbers of the forum messages of the database in directory `dirNumber`.
    static std::vector<std::uint32_t> messages(std::uint32_t dirNumber = 2) {
        // The directory is selected before the files are opened, so that the walk reads the
        // database meant and not the one used last.
        ImportInstallation::useDirectory(dirNumber);
        qv::OP_CLOSE(qv::kOpen, 3);
        std::vector<std::uint32_t> numbers;
        qv::MsgNmbr.set(qv::MSG.IdKey);
        while (qv::MsgNmbr.next()) numbers.push_back(qv::MSG.MSGNUMBER);
        qv::OP_CLOSE(qv::kClose, 3);
        // Puts the numbers in ascending order so that they can be compared with a plain list,
        // whatever order the key gives.
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // A forum message of each table's own layout, numbered `number`.
    static XBaseTable table(const std::string& format, std::uint8_t targetKind,
                            XMemo memo = XMemo::Fpt) {
        // CISCOMM has separate layouts for mail and forum messages, so targetKind here must match
        // the one given to run(). The other formats have one layout each and ignore it; both
        // NavCIS versions share the last one.
        if (format == "CISCOMM")
            return XBaseTable(targetKind == 2 ? qvtest::cmaFields() : qvtest::ccoFields(), memo);
        if (format == "OUI") return XBaseTable(qvtest::ouiFields(), memo);
        return XBaseTable(qvtest::hreFields(), memo);
    }
    static Row forumRow(const std::string& format, std::uint32_t number) {
        const std::string n = std::to_string(number);
        if (format == "CISCOMM")
            return {{"MSG_NUMBER", n},
                    {"MSG_SENDER", "Bob Brown"},
                    {"MSG_SENDID", "70000,1"},
                    {"MSG_SUBJEC", "Subject " + n},
                    {"MSG_TEXT", "Text " + n}};
        // An OUI record carries a whole article header in one field, and the number appears only
        // in its subject, text and Message-ID. The Newsgroups line must name the database the
        // constructor adds, since that is where the article goes.
        if (format == "OUI")
            return {
                {"MSG_EXTRA", "From: Bob <bob@example.org>\nSubject: Subject " + n +
                                  "\nNewsgroups: rec.games\nMessage-ID: <" + n + "@example.org>\n"},
                {"MSG_BODY", "Text " + n}};
        // A forum record has a nonzero INTERNAL and a FORUM_NAME; the NavCIS mail record in the
        // last test has INTERNAL 0 and no forum name.
        return {{"INTERNAL", "7"},          {"FORUM_NAME", "Gamers"}, {"MSG_NUMBER", n},
                {"SEND_NAME", "Bob Brown"}, {"SEND_ID", "70000,1"},   {"SUBJECT", "Subject " + n},
                {"MSG_DATE", "05-Jan-98"},  {"MSG_TEXT", "Text " + n}};
    }

    ImportInstallation install;
    Recorder recorder;
    std::uint32_t mailBox = 0;
    std::uint32_t forum = 0;
    std::uint32_t news = 0;
};

class XBaseFormats : public XBaseImport, public ::testing::WithParamInterface<std::string> {};

TEST_P(XBaseFormats, TheRecordsOfEveryMemoFormatLandInTheirDatabase) {
    std::uint32_t number = 100;
    std::vector<std::string> names;
    // Two records in each of three memo formats give six messages, numbered 100 to 105.
    for (XMemo memo : {XMemo::Fpt, XMemo::Dbt3, XMemo::Dbt4}) {
        XBaseTable t = table(GetParam(), 1, memo);
        t.add(forumRow(GetParam(), number++));
        t.add(forumRow(GetParam(), number++));
        names.push_back("T" + std::to_string(names.size()) + ".DBF");
        // The name was just added, so the size less one gives the same index again: the first
        // table is listed as T0.DBF and written under T0. The path has no extension because
        // write() makes both the table and its memo file.
        t.write(install.path("T" + std::to_string(names.size() - 1)));
    }
    // OUI articles go to the newsgroup database their header names.
    const bool oui = GetParam() == "OUI";
    const Seen seen = run(GetParam(), names);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    // The counters are compared as texts. In these tests the second holds the records passed over
    // and the last two the messages taken.
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "0", "6", "6"}));
    if (oui)
        EXPECT_EQ(messages(3).size(), 6u);  // numbered by the run
    else
        EXPECT_EQ(messages(2), (std::vector<std::uint32_t>{100, 101, 102, 103, 104, 105}));
    // Counts again by database number, apart from the walk through the message file.
    EXPECT_EQ(qvtest::forumMessageCount(oui ? news : forum), 6u);
}

TEST_P(XBaseFormats, ATableThatCannotBeOpenedIsToldAndTheNextOneIsRead) {
    XBaseTable good = table(GetParam(), 1);
    good.add(forumRow(GetParam(), 300));
    good.write(install.path("GOOD"));
    XBaseTable memoLess = table(GetParam(), 1);
    memoLess.add(forumRow(GetParam(), 301));
    memoLess.write(install.path("NOMEMO"));
    // The table itself stays whole; only its memo file is gone, which must give the memo error.
    fs::remove(install.path("NOMEMO.FPT"));
    // Only the first 100 bytes of a valid table are kept. No memo file is written for it either,
    // yet the error expected is the one for the data file.
    install.writeSource("CUT.DBF", good.dbf().substr(0, 100));
    // A readable table whose single field does not fit the format's layout, so it must fail on the
    // record declaration.
    XBaseTable other({{"MSG_NUMBER", 'C', 10}});
    other.add({{"MSG_NUMBER", "302"}});
    other.write(install.path("OTHER"));

    // The good table comes last, so its message can only arrive if the run went on after all three
    // failures.
    const Seen seen = run(GetParam(), {"NOMEMO.DBF", "CUT.DBF", "OTHER.DBF", "GOOD.DBF"});
    ASSERT_EQ(recorder.boxes.size(), 3u) << recorder.lastText();
    const std::pair<const char*, const char*> told[] = {
        {"NOMEMO.DBF", "Invalid Memo File"},
        {"CUT.DBF", "Invalid Data File"},
        {"OTHER.DBF", "Invalid Record Declaration"},
    };
    // Each box is looked up by how its text starts, so the order of the warnings does not matter.
    // The text between the error and the closing line is left unchecked.
    for (const auto& [file, error] : told) {
        SCOPED_TRACE(file);
        const std::string start = install.path(file) + " cannot be opened\r\n" + error;
        const auto box = std::find_if(recorder.boxes.begin(), recorder.boxes.end(),
                                      [&](const auto& b) { return b.text.starts_with(start); });
        // Must stop the test, as the iterator is dereferenced next.
        ASSERT_NE(box, recorder.boxes.end());
        EXPECT_TRUE(box->text.ends_with("\r\nThis file will be skipped!")) << box->text;
        EXPECT_EQ(box->caption, "Warning!");
    }
    EXPECT_EQ(seen.counters[3], "1");
}

TEST_P(XBaseFormats, AnEmptyTableFindsNoMessages) {
    // Writes a table with its field layout but no records, so it opens properly and the complaint
    // comes from the run finding nothing.
    table(GetParam(), 1).write(install.path("EMPTY"));
    run(GetParam(), {"EMPTY.DBF"});
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              "No messages found in selected file(s)!\r\nImport unsuccessful!");
}

// Deleted records hold no messages of the file: they are passed over and counted, however many
// there are, and never stop the file.
TEST_P(XBaseFormats, DeletedRecordsArePassedOverAndCounted) {
    XBaseTable t = table(GetParam(), 1);
    t.add(forumRow(GetParam(), 400));
    // The second argument marks a record as deleted. Seven of them, 401 to 407, lie between the
    // live records 400 and 408; that is more than the five bad records that stop a NavCIS table,
    // so deleted ones must not count towards that limit.
    for (std::uint32_t n = 401; n < 408; ++n) t.add(forumRow(GetParam(), n), true);
    t.add(forumRow(GetParam(), 408));
    t.write(install.path("T"));
    const Seen seen = run(GetParam(), {"T.DBF"});
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "7", "2", "2"}));
}

// A memo file cut short loses the messages whose memos lay in what is gone, and only those:
// they are counted.
TEST_P(XBaseFormats, AMemoFileCutShortCostsOnlyTheRecordsWhoseMemosItLost) {
    // The table with three records is paired with the memo file made for the first two. Records
    // 600 and 601 find their memos, while 602 points to memos that are not there, hence one passed
    // over and two taken.
    XBaseTable two = table(GetParam(), 1);
    XBaseTable three = table(GetParam(), 1);
    for (std::uint32_t n = 600; n < 603; ++n) {
        if (n < 602) two.add(forumRow(GetParam(), n));
        three.add(forumRow(GetParam(), n));
    }
    install.writeSource("T.DBF", three.dbf());
    install.writeSource("T.FPT", two.memoFile());
    const Seen seen = run(GetParam(), {"T.DBF"});
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "1", "2", "2"}));
}

// The names given to the tests keep letters and digits only, so "NavCIS 1.6x" and "NavCIS 1.7x-"
// become NavCIS16x and NavCIS17x. They must still differ after that, as GoogleTest rejects
// duplicates.
INSTANTIATE_TEST_SUITE_P(Tables, XBaseFormats,
                         ::testing::Values("CISCOMM", "NavCIS 1.6x", "NavCIS 1.7x-", "OUI"),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

// Records that cannot be read are counted as skipped; the fifth of a NavCIS or OUI table stops
// it with the guard's message, while a CISCOMM table is read on.
TEST_F(XBaseImport, BadRecordsStopANavCISFileAtTheFifthAndOnlyCountInCisComm) {
    struct Case {
        const char* format;
        bool stops;
    } cases[] = {{"NavCIS 1.7x-", true}, {"CISCOMM", false}};
    // Counts on across both cases, 500 to 506 and then 507 to 513, because they import into the
    // same installation and should not repeat a number.
    std::uint32_t number = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // One recorder serves both cases; the NavCIS warning left in it would fail the check that
        // CISCOMM shows no box.
        recorder.clear();
        XBaseTable t = table(c.format, 1);
        t.add(forumRow(c.format, number++));
        for (int i = 0; i < 5; ++i) t.add(forumRow(c.format, number++));
        t.add(forumRow(c.format, number++));
        std::string bytes = t.dbf();
        // The first byte of an xBase record is its deletion mark, a space or an asterisk. Putting
        // '#' there makes the record unreadable. Records are counted from 0, so 1 to 5 are spoilt,
        // and the first and last of the seven stay good.
        for (std::size_t r = 1; r <= 5; ++r) bytes[t.headerLength() + r * t.recordLength()] = '#';
        install.writeSource("BAD.DBF", bytes);
        // The table was patched as bytes, so its memo file is written by hand beside it. The
        // temporary stream closes at the end of the statement, before the run opens the file.
        std::ofstream(install.path("BAD.FPT"), std::ios::binary) << t.memoFile();
        const Seen seen = run(c.format, {"BAD.DBF"});
        if (c.stops) {
            ASSERT_EQ(recorder.boxes.size(), 1u);
            // The fifth bad record is the sixth of seven, and 6 * 100 / 7 is 85 in whole numbers,
            // which is the percentage in the text.
            EXPECT_EQ(recorder.boxes[0].text,
                      "QuelVane has processed 85 % of this NavCIS file and have encountered 5 bad "
                      "records! They are probably deleted records that are still retained in "
                      "the file. To ensure data integrity this file will be skipped! "
                      "\r\n\r\nTo physically remove deleted records from your NavCIS file, "
                      "always use the EXIT and PACK option when closing your NavCIS session "
                      "after records have been purged!");
            // rfind from position 0 that returns 0 means the caption starts with this text;
            // whatever follows it is not checked.
            EXPECT_EQ(recorder.boxes[0].caption.rfind("Invalid Data File", 0), 0u);
            EXPECT_EQ(recorder.boxes[0].icon, qv::Icon::Warning);
            // Only the first record was taken: the file stopped at the fifth bad one, before the
            // good record at its end.
            EXPECT_EQ(seen.counters, (std::vector<std::string>{"0", "5", "1", "1"}));
        } else {
            EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
            // The table is read to its end, so both good records arrive and the five bad ones are
            // merely counted.
            EXPECT_EQ(seen.counters, (std::vector<std::string>{"1", "5", "2", "2"}));
        }
    }
}

TEST_F(XBaseImport, CisCommMailGoesToTheMailBoxAndNavCISMailToo) {
    // Kind 2 picks the mail layout and must go with the 2 passed to run() below. MSG_RECVID is the
    // address the constructor gave the MailBox.
    XBaseTable cma = table("CISCOMM", 2);
    cma.add({{"MSG_SENDER", "Alice"},
             {"MSG_SENDID", "INTERNET:alice@example.com"},
             {"MSG_RECVID", "76543,210"},
             {"MSG_SUBJEC", "Lunch"},
             {"MSG_DATE", "19980105"},
             {"MSG_TIME", "10:05"},
             {"MSG_TEXT", "Noon?"}});
    cma.write(install.path("MAIL"));
    run("CISCOMM", {"MAIL.DBF"}, 2);
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    EXPECT_EQ(ImportInstallation::mailCount(), 1u);

    XBaseTable hre = table("NavCIS 1.6x", 1);
    // The memo text is built with an explicit length because it holds a zero byte; without the
    // length the string would end at "one".
    hre.add({{"INTERNAL", "0"},
             {"SEND_ID", "bob@example.org"},
             {"SEND_NAME", "Bob"},
             {"SUBJECT", "Hello"},
             {"MSG_DATE", "06-Jan-98"},
             {"MSG_TIME", "11:00"},
             {"MSG_TEXT", std::string("one\0two", 7)}});
    hre.write(install.path("RECV"));
    // The target stays the forum database, the default, yet the record has to reach the MailBox.
    run("NavCIS 1.6x", {"RECV.DBF"});
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    // The CISCOMM message from the first half is still there, so the count is two.
    EXPECT_EQ(ImportInstallation::mailCount(), 2u);
}

}  // namespace
