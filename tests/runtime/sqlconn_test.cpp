// The page caches of a connection's attached files: shared out of one budget by the files'
// sizes (sqlconn.h), in steps of 256 KiB.
#include "runtime/sqlconn.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

TEST(PageCaches, SmallFilesGetWhatTheyNeedAndLargeOnesShareTheRest) {
    const std::int64_t MiB = 1024;
    const struct Case {
        const char* name;
        std::vector<std::int64_t> sizesKiB;
        std::vector<std::int64_t> sharesKiB;
    } cases[] = {
        {"an empty file gets one step", {0}, {256}},
        {"a small file its size and a quarter, in steps", {1000}, {1024}},
        {"a file larger than the budget all of it", {100 * MiB}, {32 * MiB}},
        // 1280 for the small one; of the 31488 left, half each, in steps.
        {"two large files share what the small one leaves",
         {200 * MiB, 1 * MiB, 100 * MiB},
         {15872, 1280, 15616}},
        {"files that all fit get what they need", {2 * MiB, 4 * MiB, 8 * MiB}, {2560, 5120, 10240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::cacheShares(c.sizesKiB), c.sharesKiB);
    }
}

// However many files a connection holds (SQLite allows 64 attached here), their caches stay
// within the budget and none goes below one step.
TEST(PageCaches, ManyFilesStayWithinTheBudget) {
    for (const std::int64_t sizeKiB : {0L, 300L, 10L * 1024, 1024L * 1024}) {
        SCOPED_TRACE(sizeKiB);
        const std::vector<std::int64_t> shares =
            qv::cacheShares(std::vector<std::int64_t>(64, sizeKiB));
        EXPECT_LE(std::accumulate(shares.begin(), shares.end(), std::int64_t{0}),
                  qv::kCacheBudgetKiB);
        for (std::int64_t s : shares) EXPECT_GE(s, qv::kCacheStepKiB);
    }
    const std::vector<std::int64_t> shares =
        qv::cacheShares(std::vector<std::int64_t>(64, 1 << 20));
    EXPECT_EQ(shares.front(), 512);
    EXPECT_EQ(shares.back(), 512);
}

}  // namespace
