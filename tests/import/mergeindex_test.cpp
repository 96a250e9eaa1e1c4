// A merge into a database that has a word index, driven through the merge windows: the target's
// index and its bookkeeping stay as they were, so the index state check finds the merged
// messages after the last one indexed, and a partial run of the index control indexes them (a
// merged mail under the new id it took).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "core/guiinstall.h"
#include "import/importinstall.h"
#include "import/mergeit.h"
#include "import/mergemeny.h"
#include "wordindex/controlrun.h"
#include "wordindex/indexfixture.h"

namespace {

using qvtest::IndexContents;
using qvtest::Messages;
using Words = std::map<std::string, Messages>;

// The two figures the database list keeps about a word index, filled by bookkeeping() from
// LASTMSGID and RECSLASTTIME.
struct Bookkeeping {
    std::uint32_t position, count;
    bool operator==(const Bookkeeping&) const = default;
};

// Supplies two small forum databases, plus helpers that make a database current, read its index
// bookkeeping and drive a merge through the real windows. Index and merge both work on the current
// directory, so tests must switch it before looking at either database.
class MergeIndexed : public ::testing::Test {
protected:
    void SetUp() override {
        std::int32_t v = 0;
        std::uint8_t flag = 0;
        std::string t;
        qv::Konfig(6, 0, v, t);
        qv::SpeedVal(2);
        qv::WindowPos2(1, 0, t);
        qv::WSVars(1, 0, t, flag, v);
        alpha = inst.addDatabase("Alpha", 1, 2);
        beta = inst.addDatabase("Beta", 1, 3);
        // These numbers are lower than Beta's 201. A partial run that took only higher numbers
        // than the last indexed message would miss them, and the first test would fail.
        importInto("Alpha",
                   {{101, "Harbour lights", "Boats at anchor"}, {102, "Harbour", "Tide tables"}});
        importInto("Beta", {{201, "Mountain trails", "Boots needed"}});
    }
    // Windows that asked for deletion are removed here, while the fixture's members still exist.
    // Qt's processEvents does not carry out deferred deletes by itself, hence the second call.
    void TearDown() override {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    struct Message {
        std::uint32_t number;
        const char* subject;
        const char* text;
    };
    // As with any helper using ASSERT, a failure returns from here and the test carries on.
    static void importInto(const std::string& name, const std::vector<Message>& messages) {
        qvtest::TestRun run;
        ASSERT_TRUE(run.start());
        for (const Message& m : messages)
            qvtest::stageMessage(run,
                                 {name, m.number, 0, 1, "General", m.subject, "70000,123",
                                  "Ann Lee", "", "All", m.text},
                                 1);
        ASSERT_TRUE(run.endReading());
        ASSERT_EQ(run.importAll(), qv::StagedImport::Step::done);
    }
    // Makes the database current as the frame does before its index command.
    static void makeCurrent(std::uint32_t id, std::uint32_t dirNumber, const char* name,
                            std::uint8_t type = 1) {
        // The directory and the Mem fields have to name the same database: one leads to the files,
        // the others say which list entry and type they belong to.
        qvtest::ImportInstallation::useDirectory(dirNumber);
        qv::Mem.ForumNumber = id;
        qv::Mem.ForumType = type;
        qv::Mem.Description = name;
    }
    // Opens and closes the database list itself and copies both values out before the close, so
    // the results can be compared after a merge has run. EXPECT is used because the function
    // returns a value.
    static Bookkeeping bookkeeping(std::uint32_t id) {
        qv::OP_CLOSE(qv::kOpen, 2);
        qv::FOR.file.clear();
        qv::FOR.ID = id;
        EXPECT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
        const Bookkeeping b{qv::FOR.LASTMSGID.get(), qv::FOR.RECSLASTTIME.get()};
        qv::OP_CLOSE(qv::kClose, 2);
        return b;
    }
    // Works as a user would: opens the merge window, types both names, presses the start button
    // and waits for the end. The caller still has to check the message shown, since windows also
    // close without a successful merge.
    static void merge(const char* source, const char* target) {
        qv::SemaFore(203);
        ASSERT_TRUE(QTest::qWaitFor([] { return qv::TmGetId(qv::kMergeWindowName) != 0; }, 2000));
        auto* w = qobject_cast<qv::MergeMeny*>(
            qv::TmContext(qv::TmGetId(qv::kMergeWindowName))->window());
        ASSERT_NE(w, nullptr);
        for (const auto& [entry, name] :
             {std::pair{w->sourceEntry(), source}, std::pair{w->targetEntry(), target}}) {
            // Cleared first, so that the typed name does not get appended to what the field
            // already holds.
            entry->clear();
            QTest::keyClicks(entry, name);
            QTest::keyClick(entry, Qt::Key_Return);
            // Lets the window act on the Return before the next field is filled.
            QApplication::processEvents();
        }
        qvtest::press(w, "StartButton");
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                // Waiting runs the event loop, which lets the merge proceed; it is over when
                // neither window is registered any more, or the test fails after 20 seconds.
                return qv::TmGetId(qv::kMergeWindowName) == 0 && qv::TmGetId(qv::kMergeItName) == 0;
            },
            20000));
    }

    qvtest::Recorder rec;
    qvtest::FrameEvents frame;
    qvtest::ImportInstallation inst;
    std::uint32_t alpha = 0, beta = 0;
};

// Words from subject and text in upper case. HARBOUR is in both subjects and so lists both
// messages.
const Words kAlphaWords = {{"ANCHOR", {101}},       {"AT", {101}},     {"BOATS", {101}},
                           {"HARBOUR", {101, 102}}, {"LIGHTS", {101}}, {"TABLES", {102}},
                           {"TIDE", {102}}};
// Has no word in common with kAlphaWords, which the union in the test below depends on.
const Words kBetaWords = {
    {"BOOTS", {201}}, {"MOUNTAIN", {201}}, {"NEEDED", {201}}, {"TRAILS", {201}}};

// Indexes both databases fully, merges, and shows that nothing about either index has changed. The
// partial run afterwards must add exactly the merged messages.
TEST_F(MergeIndexed, TheTargetsIndexIsKeptAndTheMergedMessagesAwaitAPartialRun) {
    makeCurrent(alpha, 2, "Alpha");
    ASSERT_TRUE(qvtest::runFromTheControl(1, true));
    ASSERT_EQ(qvtest::indexContents().messages, kAlphaWords);
    makeCurrent(beta, 3, "Beta");
    ASSERT_TRUE(qvtest::runFromTheControl(1, true));
    ASSERT_EQ(qvtest::indexContents().messages, kBetaWords);
    // Taken after both index runs and before the merge, so a change can only come from the merge.
    const Bookkeeping alphaBefore = bookkeeping(alpha), betaBefore = bookkeeping(beta);
    EXPECT_EQ(betaBefore.count, 1u);

    merge("Alpha", "Beta");
    ASSERT_EQ(rec.lastText(), "The merging process has finished!");

    // Neither index nor bookkeeping has been touched by the merge.
    EXPECT_EQ(bookkeeping(alpha), alphaBefore);
    EXPECT_EQ(bookkeeping(beta), betaBefore);
    qvtest::ImportInstallation::useDirectory(2);
    // indexContents() reads the index in the current directory, so the directory is switched
    // before each of the two checks.
    EXPECT_EQ(qvtest::indexContents().messages, kAlphaWords);
    qvtest::ImportInstallation::useDirectory(3);
    EXPECT_EQ(qvtest::indexContents().messages, kBetaWords);

    // The target: the merged messages stand after its last indexed one.
    makeCurrent(beta, 3, "Beta");
    ASSERT_TRUE(qvtest::runFromTheControl(0, false));
    Words both = kAlphaWords;
    // A map's insert leaves existing keys alone. That gives the full union here because the two
    // word lists do not overlap.
    both.insert(kBetaWords.begin(), kBetaWords.end());
    EXPECT_EQ(qvtest::indexContents().messages, both);
    // One message indexed before plus the two merged ones.
    EXPECT_EQ(bookkeeping(beta).count, 3u);
    // The source is still fully indexed.
    makeCurrent(alpha, 2, "Alpha");
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.ID = alpha;
    ASSERT_TRUE(qv::Forums.get(qv::FOR.ForumKey));
    // Starts at 0, so the 99 expected below must have been set by the call.
    std::uint8_t state = 0;
    qv::WSIndexFixup(state, qv::FOR.LASTMSGID, qv::FOR.RECSLASTTIME, 1, 0);
    qv::OP_CLOSE(qv::kClose, 2);
    EXPECT_EQ(state, 99);
    // The one box is the merge's closing message; the index runs and the state check put up none.
    EXPECT_EQ(rec.boxes.size(), 1u) << rec.lastText();
}

// Returns the first mail in id order, or 0 for an empty MailBox, so it means what it says only
// while there is a single mail. It leaves the directory switched to dirNumber.
std::uint32_t onlyMail(std::uint32_t dirNumber) {
    qvtest::ImportInstallation::useDirectory(dirNumber);
    qv::OP_CLOSE(qv::kOpen, 13);
    qv::Mail.set(qv::MAI.IdKey);
    const std::uint32_t id = qv::Mail.next() ? qv::MAI.MAILID.get() : 0u;
    qv::OP_CLOSE(qv::kClose, 13);
    return id;
}

// Each source mail takes a new id in the target MailBox: the partial run indexes it by that id.
TEST_F(MergeIndexed, MergedMailsAreIndexedUnderTheirNewIds) {
    const std::uint32_t home = inst.addMailBox("Jane Doe", "jane@home.example", {}, 4);
    const std::uint32_t work = inst.addMailBox("Jane Work", "jane@work.example", {}, 5);
    // Captures this for inst. A failing ASSERT leaves the lambda, not the test.
    const auto importMail = [this](std::uint32_t box, const char* file, const std::string& text) {
        qvtest::TestRun t(box);
        ASSERT_TRUE(t.start());
        t.readMailbox(inst.writeSource(file, text));
        ASSERT_TRUE(t.endReading());
        ASSERT_EQ(t.importAll(), qv::StagedImport::Step::done);
    };
    importMail(home, "home.mbx",
               "From alice@example.com Mon Jan  5 10:05:42 1998\n"
               "From: Alice Smith <alice@example.com>\n"
               "Date: Mon, 5 Jan 1998 10:05:42 +0100\n"
               "To: Jane Doe <jane@home.example>\n"
               "Subject: Lunch\n"
               "\n"
               "Shall we meet at noon?\n");
    importMail(work, "work.mbx",
               "From bob@example.org Tue Jan  6 09:00:00 1998\n"
               "From: Bob Brown <bob@example.org>\n"
               "Date: Tue, 6 Jan 1998 09:00:00 +0100\n"
               "To: Jane Work <jane@work.example>\n"
               "Subject: Budget\n"
               "\n"
               "Figures attached\n");
    // Read before the merge, while each MailBox still holds one mail; lunch is the source's id,
    // needed later to show that the target gave out another.
    const std::uint32_t budget = onlyMail(5), lunch = onlyMail(4);
    makeCurrent(work, 5, "Jane Work", 2);
    ASSERT_TRUE(qvtest::runFromTheControl(1, true));
    // One word from the subject and two from the text, under the id of the target's own mail.
    const Words before = {{"ATTACHED", {budget}}, {"BUDGET", {budget}}, {"FIGURES", {budget}}};
    ASSERT_EQ(qvtest::indexContents().messages, before);
    const Bookkeeping kept = bookkeeping(work);

    merge("Jane Doe", "Jane Work");
    ASSERT_EQ(rec.lastText(), "The merging process has finished!");
    EXPECT_EQ(bookkeeping(work), kept);
    qvtest::ImportInstallation::useDirectory(5);
    EXPECT_EQ(qvtest::indexContents().messages, before);

    makeCurrent(work, 5, "Jane Work", 2);
    ASSERT_TRUE(qvtest::runFromTheControl(0, false));
    qvtest::ImportInstallation::useDirectory(5);
    qv::OP_CLOSE(qv::kOpen, 13);
    // The new id is not known in advance, so the merged mail is found by its subject. Zero means
    // it was not found.
    std::uint32_t merged = 0;
    qv::Mail.set(qv::MAI.IdKey);
    while (qv::Mail.next())
        if (qv::MAI.SUBJECT.str() == "Lunch") merged = qv::MAI.MAILID;
    qv::OP_CLOSE(qv::kClose, 13);
    ASSERT_NE(merged, 0u);
    EXPECT_NE(merged, lunch);
    Words after = before;
    // Six new words, the subject's and the text's, all leading to the new id alone. None of them
    // occurs in the Budget mail, so assigning overwrites nothing.
    for (const char* word : {"LUNCH", "SHALL", "WE", "MEET", "AT", "NOON"}) after[word] = {merged};
    EXPECT_EQ(qvtest::indexContents().messages, after);
    // The Budget mail and the merged one.
    EXPECT_EQ(bookkeeping(work).count, 2u);
}

}  // namespace
