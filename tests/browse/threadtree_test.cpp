// The thread tree's rows: depths from the reference numbers, depth-first order, top-level
// messages whose parents are missing, references in a cycle, and the item and date formats.
#include "browse/threadtree.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/datetime.h"
#include "support/paramname.h"

namespace {

using qv::ThreadMessage;

// A row as (message, level, icon); the empty first row is (0, 0, 0).
struct Shape {
    std::uint32_t message;
    int level, icon;
    bool operator==(const Shape&) const = default;
};

std::vector<Shape> shapeOf(const std::vector<ThreadMessage>& messages) {
    std::vector<Shape> shape;
    for (const qv::ThreadTreeRow& r : qv::BuildThreadRows(messages, 2, 10))
        shape.push_back({r.message, r.level, r.icon});
    return shape;
}

ThreadMessage msg(std::uint32_t number, std::uint32_t parent) {
    return {number, parent, "A B", 0};
}

struct TreeCase {
    const char* name;
    std::vector<ThreadMessage> messages;
    std::vector<Shape> rows;
};

const TreeCase kTrees[] = {
    {"one message", {msg(10, 0)}, {{0, 0, 0}, {10, 0, 1}}},
    // 10 <- 11 <- 13 <- 14, 10 <- 12: depth first, each reply followed by its own replies.
    {"replies several levels deep",
     {msg(10, 0), msg(11, 10), msg(12, 10), msg(13, 11), msg(14, 13)},
     {{0, 0, 0}, {10, 0, 1}, {11, 1, 2}, {13, 2, 2}, {14, 3, 2}, {12, 1, 2}}},
    // 21 answers 9, which is not in the thread; 22 names itself: both head their own subtree.
    {"parent missing or the message itself",
     {msg(20, 0), msg(21, 9), msg(22, 22), msg(23, 21)},
     {{0, 0, 0}, {20, 0, 1}, {21, 0, 1}, {23, 1, 2}, {22, 0, 1}}},
    // The parent has a higher number than its replies.
    {"replies before their parent",
     {msg(30, 33), msg(31, 30), msg(33, 0)},
     {{0, 0, 0}, {33, 0, 1}, {30, 1, 2}, {31, 2, 2}}},
    // 41 and 42 answer each other, 43 answers 42, 40 stands alone: every message once, the
    // cycle headed by its lowest message.
    {"references in a cycle",
     {msg(40, 0), msg(41, 42), msg(42, 41), msg(43, 42)},
     {{0, 0, 0}, {40, 0, 1}, {41, 0, 1}, {42, 1, 2}, {43, 2, 2}}},
    // The lowest waiting message (50) is no member of the cycle 60 -> 70 -> 60.
    {"a reply to a cycle numbered below it",
     {msg(50, 70), msg(60, 70), msg(70, 60)},
     {{0, 0, 0}, {60, 0, 1}, {70, 1, 2}, {50, 2, 2}}},
    {"a cycle of three",
     {msg(3, 1), msg(1, 2), msg(2, 3)},
     {{0, 0, 0}, {1, 0, 1}, {3, 1, 2}, {2, 2, 2}}},
};

class ThreadRows : public ::testing::TestWithParam<TreeCase> {};

TEST_P(ThreadRows, ShowEveryMessageOnceUnderItsParent) {
    EXPECT_EQ(shapeOf(GetParam().messages), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Trees, ThreadRows, ::testing::ValuesIn(kTrees), qvtest::CaseName());

struct TextCase {
    int itemFormat, dateFormat;
    const char* text;
};

// Sender "  Ann Lee  " (trimmed), message 1234, 15 March 1998.
const TextCase kTexts[] = {
    {1, 10, "Ann Lee"},
    {2, 10, "Ann Lee 1234"},
    {3, 2, "Ann Lee 03-15-1998"},
    {4, 10, "Ann Lee 1234 1998-03-15"},
    {5, 6, "Ann Lee 15-03-1998 1234"},
    {4, 99, "Ann Lee 1234 "},
    {0, 10, ""},
    {6, 10, ""},
};

TEST(ThreadRowText, FollowsTheItemAndDateFormats) {
    for (const TextCase& c : kTexts) {
        const auto rows = qv::BuildThreadRows({{1234, 0, "  Ann Lee  ", qv::makeDate(3, 15, 1998)}},
                                              c.itemFormat, c.dateFormat);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].text, "");
        EXPECT_EQ(rows[1].text, c.text) << c.itemFormat << " " << c.dateFormat;
    }
}

}  // namespace
