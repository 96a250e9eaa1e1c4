// The key-word view of the mail browse over an index that the word indexer wrote.
#include <gtest/gtest.h>

#include <any>
#include <vector>

#include "browse/browseviews.h"
#include "runtime/browse.h"
#include "wordindex/indexfixture.h"

namespace {

TEST(KeyWordView, ShowsTheMailTheIndexerFoundTheWordIn) {
    qvtest::IndexDatabase db(2);
    db.add(250001, "Budget meeting", "");
    db.add(250002, "Lunch", "Message-ID: <1@x>\r\n\r\nThe budget is fine");
    db.add(250003, "Holiday", "Message-ID: <2@x>\r\nX-Note: budget\r\n\r\nNothing here");
    ASSERT_EQ(db.run(0), 1);
    const std::int32_t budget = db.wordId("BUDGET");
    ASSERT_NE(budget, 0);
    qv::OP_CLOSE(qv::kOpen, 13, 3, 9, 29, 32);
    qv::BrowseEngine engine;
    engine.setPageSize(20);
    engine.setFill([](qv::BrowseRow& row) { row.data = qv::MAI.MAILID.get(); });
    qv::MailViews views{engine};
    views.context.WordId = static_cast<std::uint32_t>(budget);
    views.context.ViewCode = 6;
    views.prepare();
    views.top();
    std::vector<std::uint32_t> ids;
    for (int r = 0; r < engine.rows(); ++r)
        ids.push_back(std::any_cast<std::uint32_t>(engine.row(r).data));
    // The third mail has the word only in a header line, which is not indexed.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{250001, 250002}));
    qv::OP_CLOSE(qv::kClose, 13, 3, 9, 29, 32);
}

}  // namespace
