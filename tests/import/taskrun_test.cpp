// The run's bookkeeping stores and the busy-window count.
#include "import/taskrun.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(NextTask, BusyWindowCountNeverFallsBelowZero) {
    EXPECT_EQ(qv::NextTask(13), 0);
    qv::NextTask(14);  // at start-up, with nothing open
    EXPECT_EQ(qv::NextTask(13), 0);
    qv::NextTask(12);
    qv::NextTask(12);
    EXPECT_EQ(qv::NextTask(13), 1);
    qv::NextTask(14);
    EXPECT_EQ(qv::NextTask(13), 1);
    qv::NextTask(14);
    qv::NextTask(14);
    EXPECT_EQ(qv::NextTask(13), 0);
    qv::NextTask(12);
    EXPECT_EQ(qv::NextTask(13), 1);
    qv::NextTask(14);
}

TEST(NextTask, StoresKeepWhatTheyAreGivenUpToTheirSize) {
    struct Case {
        int store, fetch;
        std::size_t size;
    } cases[] = {{17, 18, 177}, {19, 20, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        std::array<std::uint8_t, 300> in{}, out{};
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i + 1);
        qv::NextTask(c.store, 300, in.data());
        out.fill(0xEE);
        qv::NextTask(c.fetch, 300, out.data());
        for (std::size_t i = 0; i < c.size; ++i) ASSERT_EQ(out[i], in[i]) << i;
        EXPECT_EQ(out[c.size], 0xEE);  // never more than the record
        qv::NextTask(11);
        qv::NextTask(c.fetch, 300, out.data());
        EXPECT_EQ(out[0], 0);
    }
}

}  // namespace
