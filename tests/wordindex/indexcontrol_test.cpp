// The index state check and the index control window, interactive and in a scheduled run.
#include "wordindex/indexcontrol.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "indexfixture.h"
#include "runtime/threads.h"
#include "runtime/windows.h"

namespace {

using qvtest::IndexDatabase;
using qvtest::Messages;

// The check on the stored Forums record; the record as it was written back stays in the buffer.
std::uint8_t fixup(IndexDatabase& db, std::uint8_t quick = 1, std::uint8_t recount = 0) {
    db.readForum();
    std::uint8_t state = 0;
    qv::WSIndexFixup(state, qv::FOR.LASTMSGID, qv::FOR.RECSLASTTIME, quick, recount);
    db.readForum();
    return state;
}

TEST(WSIndexFixup, States) {
    IndexDatabase db;
    EXPECT_EQ(fixup(db), 99);  // no messages
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::kNoPosition);
    db.add(1, "Apple", "");
    EXPECT_EQ(fixup(db), 1);  // never indexed
    ASSERT_EQ(db.run(0), 1);
    EXPECT_EQ(fixup(db), 99);
    db.mark(db.wordId("APPLE"));
    EXPECT_EQ(fixup(db), 2);
    const std::int64_t second = db.add(2, "Banana", "");
    EXPECT_EQ(fixup(db), 0);
    ASSERT_EQ(db.run(0), 1);
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(second));
    EXPECT_EQ(fixup(db), 99);
    EXPECT_EQ(qv::IndexStateText(0), "Partial indexing recommended!");
    EXPECT_EQ(qv::IndexStateText(1), "Full indexing needed!");
    EXPECT_EQ(qv::IndexStateText(2), "Partial indexing recommended!");
    EXPECT_EQ(qv::IndexStateText(99), "No indexing needed!");
}

// A stored position that has gone, a count below half, or a recount asked for: the resume
// position and count are worked out from the index again.
TEST(WSIndexFixup, RecountCorrectsTheBookkeeping) {
    enum Damage { Purged, LowCount, Forced };
    for (Damage damage : {Purged, LowCount, Forced}) {
        IndexDatabase db;
        db.add(1, "Apple", "");
        const std::int64_t second = db.add(2, "Banana", "");
        const std::int64_t third = db.add(3, "Cherry", "");
        ASSERT_EQ(db.run(0), 1);
        db.add(4, "Damson", "");
        db.readForum();
        if (damage == Purged) {
            db.removeText(3);
        } else if (damage == LowCount) {
            qv::FOR.RECSLASTTIME = 1u;
            db.writeForum();
        }
        const std::uint8_t state = fixup(db, damage == Forced ? 0 : 1, damage == Forced ? 1 : 0);
        EXPECT_EQ(state, 0) << damage;
        EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(damage == Purged ? second : third))
            << damage;
        EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), damage == Purged ? 2u : 3u) << damage;
    }
}

// The recount resumes after the message whose index records were added last. A cleanup whose
// words own more than 75% of the index copies the kept records, in the order they were added.
TEST(WSIndexFixup, RecountAfterACleanupCopy) {
    IndexDatabase db;
    const std::int64_t first = db.add(1, "Apple kiwi mango", "");
    for (std::uint32_t n = 2; n <= 9; ++n) db.add(n, "Apple", "");
    const std::int64_t last = db.add(10, "Apple kiwi", "");
    ASSERT_EQ(db.run(0), 1);
    db.mark(db.wordId("APPLE"));  // 10 of the 13 records
    ASSERT_EQ(db.run(2), 1);
    ASSERT_EQ(db.contents().messages.count("APPLE"), 0u);
    EXPECT_EQ(fixup(db, 0, 1), 99);
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(last));
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 10u);
    // Records added after those of a later message: their message is where indexing stopped.
    db.add(11, "Plum", "");
    qv::OP_CLOSE(qv::kOpen, 29);
    qv::MAS.SYSID = 11u;
    qv::MAS.WORDID = 77u;
    ASSERT_TRUE(qv::MasIdx.add());
    qv::MAS.SYSID = 1u;
    ASSERT_TRUE(qv::MasIdx.add());
    qv::OP_CLOSE(qv::kClose, 29);
    EXPECT_EQ(fixup(db, 0, 1), 0);
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(first));
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 1u);
}

// Lets the windows' events run until `done` or five seconds.
bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 5000);
}

qv::IndexControl* openWindow() {
    auto* w = new qv::IndexControl;
    w->open();
    return w;
}

TEST(IndexControl, ShowsTheRecommendation) {
    struct Case {
        int messages;
        bool indexed;
        const char* text;
        bool partial;
    } cases[] = {
        {0, false, "No indexing needed!", false},
        {1, false, "Full indexing needed!", false},
        {2, true, "No indexing needed!", false},
    };
    for (const Case& c : cases) {
        IndexDatabase db;
        for (int n = 1; n <= c.messages; ++n) db.add(n, "Word" + std::string(1, char('a' + n)), "");
        if (c.indexed) {
            ASSERT_EQ(db.run(0), 1);
        }
        QPointer<qv::IndexControl> w = openWindow();
        ASSERT_TRUE(w);
        EXPECT_EQ(qv::fromDisplay(w->recommendation()->text()), c.text);
        EXPECT_EQ(w->partialButton()->isEnabled(), c.partial);
        EXPECT_TRUE(w->fullButton()->isEnabled());
        EXPECT_NE(qv::TmGetId("AutoIndex"), 0);
        w->cancelButton()->click();
        EXPECT_TRUE(waitFor([&] { return w.isNull(); }));
        EXPECT_EQ(qv::TmGetId("AutoIndex"), 0);
    }
}

TEST(IndexControl, PartialRunsTheIndexerAndStoresItsBookkeeping) {
    IndexDatabase db;
    db.add(1, "Apple", "");
    ASSERT_EQ(db.run(0), 1);
    const std::int64_t second = db.add(2, "Banana", "");
    QPointer<qv::IndexControl> w = openWindow();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->state(), 0);
    EXPECT_TRUE(w->partialButton()->isEnabled());
    QTimer::singleShot(0, w, [&] { w->partialButton()->click(); });
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }));
    EXPECT_EQ(qv::IndexingInProgress, 0);
    db.readForum();
    EXPECT_EQ(qv::FOR.LASTMSGID.get(), qv::StoredPosition(second));
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 2u);
    EXPECT_EQ(db.contents().messages.at("BANANA"), Messages{2});
}

TEST(IndexControl, ScheduledRunIndexesFullyAndReports) {
    IndexDatabase db;
    db.add(1, "Apple", "");
    db.add(2, "Banana", "");
    std::vector<std::uint8_t> reports;
    qv::setIndexStepReport(
        [&](std::uint8_t result, std::int32_t, std::uint8_t step, std::uint32_t forum) {
            reports.push_back(result);
            EXPECT_EQ(step, 4);
            EXPECT_EQ(forum, 1u);
            return std::uint8_t{0};
        });
    qv::Mem.DoTask = 2;
    QPointer<qv::IndexControl> w = openWindow();
    EXPECT_TRUE(waitFor([&] { return w.isNull(); }));
    qv::Mem.DoTask = 0;
    qv::setIndexStepReport({});
    EXPECT_EQ(reports, std::vector<std::uint8_t>{1});
    EXPECT_EQ(db.contents().messages.size(), 2u);
    EXPECT_TRUE(db.boxes.boxes.empty());
}

}  // namespace
