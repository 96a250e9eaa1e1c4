// The indexer's progress window: it stays open through the end of the run (the last flush and
// the count key), so that the user sees them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <functional>
#include <map>
#include <string>

#include "indexfixture.h"
#include "wordindex/indexer.h"

namespace {

using qvtest::IndexDatabase;

TEST(IndexWindow, StaysOpenThroughTheLastFlushAndTheCountKey) {
    IndexDatabase db;
    db.add(1, "Laser printer", "The printer jams.");
    db.add(2, "Modem", "The modem hangs up.");
    db.readForum();
    std::map<std::string, bool> shown;  // each status, and whether the window showed it
    {
        qv::WordIndexer job({0, 1, qv::FOR.LASTMSGID, 1, 1, qv::FOR.WORDLISTINDEXNEEDSUPDATE,
                             qv::FOR.RECSLASTTIME});
        ASSERT_TRUE(job.start());
        qv::IndexWindow window(job);
        const std::function<void()> refresh = job.onChange;
        job.onChange = [&] {
            refresh();
            const std::string status = job.display().status;
            if (!shown.count(status) || !shown[status])
                shown[status] =
                    window.isVisible() && window.statusLine()->text().toStdString() == status;
        };
        window.exec();
        // The count key was built while the window was open.
        EXPECT_EQ(qv::FOR.WORDLISTINDEXNEEDSUPDATE.get(), 0);
        EXPECT_EQ(job.finish(), 1);
        job.onChange = nullptr;
    }
    db.writeForum();
    EXPECT_TRUE(shown["Indexing messages"]);
    EXPECT_TRUE(shown["Flushing Buffers/Building Indexes"]);
    EXPECT_TRUE(shown["Indexing finished!"]);
    EXPECT_EQ(db.contents().messages.at("PRINTER"), qvtest::Messages{1});
    EXPECT_EQ(qv::FOR.RECSLASTTIME.get(), 2u);
}

}  // namespace
