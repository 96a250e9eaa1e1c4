// The news readers' line walk: whole lines taken in one pass give the records that the walk
// line by line gives, and lines held back for the collector the records of its own appends.
#include "readers/newslines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "readers/fakecontext.h"

namespace {

using qv::LineCollector;
using qv::LineEnd;
using qv::MessageLine;
using qv::WindowLines;

using Records = std::vector<std::pair<std::string, bool>>;

Records recordsOf(const qv::LineQueue& queue) {
    Records r;
    for (const MessageLine& line : queue) r.emplace_back(std::string(line.text), line.continued);
    return r;
}

// Lines of many lengths (empty, around the 400 of a record, beyond a block) with CR LF, LF
// alone and a CR that ends none, so that lines cross the window's blocks everywhere.
std::string mixedSource() {
    std::string s;
    const std::vector<std::size_t> lengths = {0, 1, 7, 63, 64, 65, 399, 400, 401, 800, 12000};
    for (std::size_t n = 0; s.size() < 70000; ++n) {
        std::string line(lengths[n % lengths.size()] + n % 5, static_cast<char>('a' + n % 26));
        if (n % 7 == 3) line.insert(line.size() / 2, "\r");
        s += line;
        s += n % 3 == 0 ? "\n" : "\r\n";
    }
    return s + "last line without an end";
}

// Takes every line of `source` into a collector, line by line or in passes of whole lines,
// and gives the records.
Records walkAll(const std::string& source, LineEnd end, bool inPasses) {
    qvtest::FakeContext ctx(source);
    qv::SourceWindow window;
    window.start(ctx);
    WindowLines walk(window);
    LineCollector lines;
    while (!walk.done()) {
        if (inPasses) {
            bool stopped = false;
            const std::size_t taken = walk.eachLine(
                lines, end, 64, stopped,
                [](std::string_view, std::size_t) { return WindowLines::Step::next; });
            EXPECT_FALSE(stopped);
            if (taken > 0) continue;
        }
        if (walk.takeLine(lines, end) == WindowLines::Stop::fileEnd) break;
    }
    return recordsOf(lines.queue());
}

TEST(WindowLinesEachLine, TakesTheLinesThatTheWalkLineByLineTakes) {
    const std::string source = mixedSource();
    for (const LineEnd end : {LineEnd::crLf, LineEnd::lf, LineEnd::crLfOrLf}) {
        const Records byLine = walkAll(source, end, false);
        ASSERT_GT(byLine.size(), 100u);
        EXPECT_EQ(walkAll(source, end, true), byLine) << static_cast<int>(end);
    }
}

TEST(WindowLinesEachLine, StopsBeforeOrAfterTheLineItsVisitorSays) {
    const std::string source = "one\r\ntwo\r\nLEAVE\r\nfour\r\nLAST\r\nsix\r\n";
    for (const bool leave : {true, false}) {
        qvtest::FakeContext ctx(source);
        qv::SourceWindow window;
        window.start(ctx);
        WindowLines walk(window);
        LineCollector lines;
        std::vector<std::string> shown;
        bool stopped = false;
        const std::size_t taken = walk.eachLine(
            lines, LineEnd::crLf, 0, stopped, [&](std::string_view at, std::size_t length) {
                shown.emplace_back(at.substr(0, length));
                if (leave && at.starts_with("LEAVE")) return WindowLines::Step::leave;
                if (at.starts_with("LAST")) return WindowLines::Step::last;
                return WindowLines::Step::next;
            });
        EXPECT_TRUE(stopped);
        const std::vector<std::string> expected =
            leave ? std::vector<std::string>{"one", "two", "LEAVE"}
                  : std::vector<std::string>{"one", "two", "LEAVE", "four", "LAST"};
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(taken, leave ? 2u : 5u);
        EXPECT_EQ(lines.queue().size(), taken);
        // The walk goes on at the line left, or after the last one taken.
        EXPECT_EQ(walk.rest().substr(0, 4), leave ? "LEAV" : "six\r");
    }
}

// Lines held back and added together give the records, and the text, of one append and line
// end each.
TEST(PendingLines, GivesWhatAppendsLineByLineGive) {
    std::string bytes;
    struct Line {
        std::size_t at, length, lineEnd;
    };
    std::vector<Line> table;
    const auto put = [&](std::size_t length, std::size_t lineEnd, std::size_t gap) {
        bytes.append(gap, '#');
        table.push_back({bytes.size(), length, lineEnd});
        for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>('a' + (i + bytes.size()) % 26);
        bytes += lineEnd == 2 ? "\r\n" : "\n";
    };
    for (std::size_t n = 0; n < 700; ++n)
        put(n % 11 == 0 ? 0 : (n * 37) % 120, n % 9 == 4 ? 1 : 2, n % 50 == 7 ? 3 : 0);
    put(399, 2, 0);
    put(400, 2, 0);
    put(401, 1, 0);
    put(900, 2, 0);
    put(5, 2, 0);

    LineCollector one;
    LineCollector together;
    {
        qv::PendingLines pending(together, bytes);
        for (const Line& l : table) {
            one.append(std::string_view(bytes).substr(l.at, l.length));
            one.finishLine();
            pending.add(l.at, l.length, l.lineEnd);
        }
    }
    EXPECT_EQ(recordsOf(together.queue()), recordsOf(one.queue()));
    EXPECT_EQ(qv::BuildMsgText(together.queue(), together.queue().size(), 1),
              qv::BuildMsgText(one.queue(), one.queue().size(), 1));
}

}  // namespace
