// News imported through the engine, driven offscreen as the Import Wizard starts it: the
// articles of every news format land in their newsgroup database, each reply in the thread of
// the article it answers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "import/importinstall.h"
#include "import/importit.h"
#include "readers/newsfixtures.h"
#include "runtime/windows.h"

using qvtest::Article;
using qvtest::ImportInstallation;
using qvtest::Recorder;

namespace {

// A "VirtualAccess" export of articles: separator, title and dash lines before each header.
std::string virtualAccessNews(const std::vector<Article>& articles) {
    std::string s;
    // Each article gets its own separator, group title and dash lines, so the file keeps the order
    // of the list and an empty list gives an empty file.
    for (const Article& a : articles)
        s += "==========\r\n" + a.group + "\r\n----------\r\n" +
             qvtest::articleText(a, qvtest::kNewsCrLf);
    return s;
}

// Turns the format name the engine is given into a source file of that layout. Names without a
// branch, here Netscape News and Gravity, fall through to articleFile, so a format added to the
// test values without a branch is written in that layout too.
std::string newsSource(const std::string& format, const std::vector<Article>& articles) {
    if (format == "VirtualAccess") return virtualAccessNews(articles);
    if (format == "Agent News") return qvtest::textNewsFile(articles, qvtest::kNewsCrLf, false);
    if (format == "Unix News") return qvtest::textNewsFile(articles, qvtest::kNewsLf, true);
    if (format == "IE News" || format == "Outlook Express News")
        return qvtest::newsStoreFile(articles);
    return qvtest::articleFile(articles);
}

// A copy of fields from the global record MSG, needed because each step of the cursor puts another
// message there.
struct Row {
    std::uint32_t number, ref, thread;
    std::string subject;
};

class NewsImport : public ::testing::Test {
protected:
    NewsImport() {
        std::int32_t v = 0;
        std::string t;
        // Konfig needs two variables for its results; nothing here reads them afterwards.
        qv::Konfig(6, 0, v, t);
        qv::SpeedVal(2);
        mailBox = install.addMailBox("Jane Doe", "Jane@Home.example", {}, 1);
        // The last argument is the directory number that messages() selects before it opens the
        // files, so the two must stay the same.
        group = install.addDatabase("comp.archive.test", 3, 2);
    }

    // Claims a fresh run on each call and hands it over to driveToEnd, so r must not be touched
    // after the move. Two calls in one test import into the same installation one after the other.
    void run(const std::string& format, const std::vector<std::string>& names) {
        auto r = qv::ImportRun::claim(qv::RunKind::Import);
        r->ImportTypeName = format;
        r->NewsgroupMsg = true;
        r->SelMethod = 2;
        r->ImportDir = install.dir.path().string();
        r->ImportFileList = qv::joinFileList(names);
        std::string unused;
        // Both text results go into one string because neither is read. The call works on the run
        // itself, so it has to come before the run is moved away.
        qv::OwnAddress(*r, 2, mailBox, unused, unused);
        qvtest::driveToEnd(std::move(r));
    }

    // The messages of the newsgroup database in number order, with their threads' subjects.
    std::vector<Row> messages() {
        ImportInstallation::useDirectory(2);
        qv::OP_CLOSE(qv::kOpen, 3, 5, 6, 7, 25);
        std::vector<Row> rows;
        // Setting the key starts the walk that next() carries on until it returns false.
        qv::MsgNmbr.set(qv::MSG.IdKey);
        while (qv::MsgNmbr.next())
            rows.push_back({qv::MSG.MSGNUMBER, qv::MSG.REFNUMBER, qv::MSG.THREADNUMBER,
                            qv::MSG.THREADALPHA.str()});
        qv::OP_CLOSE(qv::kClose, 3, 5, 6, 7, 25);
        // The walk follows IdKey; sorting by number lets the tests take rows[0] as the lowest
        // number whatever order the key gives.
        std::sort(rows.begin(), rows.end(),
                  [](const Row& a, const Row& b) { return a.number < b.number; });
        return rows;
    }

    ImportInstallation install;
    Recorder recorder;
    std::uint32_t mailBox = 0;
    std::uint32_t group = 0;
};

class NewsFormats : public NewsImport, public ::testing::WithParamInterface<std::string> {};

TEST_P(NewsFormats, RepliesLandInTheThreadOfTheArticleTheyAnswer) {
    install.writeSource("news", newsSource(GetParam(), qvtest::newsThread()));
    run(GetParam(), {"news"});
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    const std::vector<Row> rows = messages();
    // Stops the test here on a wrong count, since the lines below index three rows.
    ASSERT_EQ(rows.size(), 3u);
    // One thread, opened by the question; each answer names the article it answers.
    const std::uint32_t thread = rows[0].thread;
    // Without this check, three messages that all had thread 0 would pass the comparison at the
    // end.
    EXPECT_NE(thread, 0u);
    EXPECT_EQ(rows[0].ref, 0u);
    EXPECT_EQ(rows[1].ref, rows[0].number);
    EXPECT_EQ(rows[2].ref, rows[1].number);
    for (const Row& r : rows) EXPECT_EQ(r.thread, thread) << r.number;
}

INSTANTIATE_TEST_SUITE_P(Formats, NewsFormats,
                         ::testing::Values("VirtualAccess", "Agent News", "Unix News", "IE News",
                                           "Outlook Express News", "Netscape News", "Gravity"),
                         [](const auto& info) {
                             // Test names may not hold spaces or punctuation, so "Unix News"
                             // becomes UnixNews. The cast is needed because isalnum is undefined
                             // for negative char values.
                             std::string name;
                             for (char c : info.param)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

TEST_F(NewsImport, AReplyInALaterRunFindsItsThread) {
    const auto thread = qvtest::newsThread();
    install.writeSource("first", qvtest::textNewsFile({thread[0]}, qvtest::kNewsCrLf, false));
    // The answers are written in reverse, so the engine meets thread[2] before the article it
    // answers is in the database.
    install.writeSource("later",
                        qvtest::textNewsFile({thread[2], thread[1]}, qvtest::kNewsCrLf, false));
    run("Agent News", {"first"});
    run("Agent News", {"later"});
    EXPECT_TRUE(recorder.boxes.empty()) << recorder.lastText();
    const std::vector<Row> rows = messages();
    ASSERT_EQ(rows.size(), 3u);
    for (const Row& r : rows) EXPECT_EQ(r.thread, rows[0].thread) << r.number;
    // The answer to the answer came first: it reserved the number its parent then took.
    EXPECT_EQ(rows[0].ref, 0u);
    // Sorting leaves open which answer got the lower number: with the question at 1, references of
    // 1 and 2 or of 3 and 1 both put 1 first.
    std::vector<std::uint32_t> refs = {rows[1].ref, rows[2].ref};
    std::sort(refs.begin(), refs.end());
    EXPECT_EQ(refs[0], rows[0].number);
}

}  // namespace
