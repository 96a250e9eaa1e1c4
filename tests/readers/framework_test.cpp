// The readers' framework: source window, line cutting, BuildMsgText, StripRe, SkipBlanks, the
// message routine and the call protocol.
#include "readers/framework.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "readers/fakecontext.h"

namespace {

using qv::LineEnd;
using qv::LineQueue;
using qv::MessageLine;
using qv::SourceWindow;

// Bytes that differ from their neighbours and from the same offset in other blocks, so that a
// byte read twice, skipped or taken from the wrong block shows.
std::string patterned(std::size_t size) {
    std::string s(size, '\0');
    // 131 is odd, so within a block the values repeat only after 256 bytes. From one block to the
    // next the same offset changes by 65: 131 * 10,000 leaves 48 modulo 256, and the block number
    // adds 17.
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / SourceWindow::kBlockSize * 17 + 7) % 256);
    return s;
}

// Printable text without line ends.
std::string letters(std::size_t size, char first = 'a') {
    std::string s(size, ' ');
    // The run repeats every 26 characters, so a lost or doubled stretch shows unless its length is
    // a multiple of 26.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(first + i % 26);
    return s;
}

struct Walk {
    std::string bytes;                  // the current byte at every step, in order
    std::vector<std::uint64_t> slides;  // absolute positions at which the window slid
    std::size_t highestW = 0;
    bool aligned = true;  // a - w a multiple of 10,000, a the byte's number
};

// Steps a freshly started window to its end. It has to begin at byte 1, because the alignment
// check compares the absolute position with the count of bytes seen. An empty file has no current
// byte and gives an empty walk.
Walk walk(SourceWindow& window) {
    Walk r;
    if (window.fileSize() == 0) return r;
    const auto look = [&] {
        r.bytes.push_back(window.current());
        r.highestW = std::max(r.highestW, window.windowPosition());
        const std::uint64_t a = window.absolutePosition(), w = window.windowPosition();
        if (a != r.bytes.size() || (a - w) % SourceWindow::kBlockSize != 0) r.aligned = false;
    };
    // The first byte is current before any step is taken, so it is looked at ahead of the loop;
    // otherwise the collected bytes would lack it.
    look();
    std::size_t lastW = window.windowPosition();
    while (window.NextChar()) {
        // A step raises the window position by one unless the window slid. Then it drops, as from
        // 10,001 to 2 at absolute position 10,002.
        if (window.windowPosition() < lastW) r.slides.push_back(window.absolutePosition());
        lastW = window.windowPosition();
        look();
    }
    return r;
}

// Builds a queue by hand. The strings belong to the argument and end with the call, so the queue
// must hold the characters itself and may not point into them.
LineQueue records(std::vector<std::pair<std::string, bool>> lines) {
    LineQueue q;
    for (auto& [text, continued] : lines) q.push_back(MessageLine{std::move(text), continued});
    return q;
}

// Cuts all of `source` into line records, finishing a last line the file does not end.
LineQueue cutAll(const std::string& source, LineEnd lineEnd) {
    qvtest::FakeContext ctx(source);
    SourceWindow window;
    window.start(ctx);
    qv::LineCutter cutter(lineEnd);
    LineQueue q;
    // take() works on the current byte, so an empty file is passed over. It answers false once the
    // file has ended.
    if (window.fileSize() > 0)
        while (cutter.take(window, q)) {
        }
    // The check keeps a source that ends in a line end from gaining a blank record: a line and its
    // CR LF give [a], not [a][].
    if (cutter.inProgress()) cutter.finishLine(q);
    return q;
}

// A short form for comparing queues. A plus sign says that the next record continues the line, as
// in [ab]+[cd].
std::string describe(const LineQueue& q) {
    std::string s;
    for (const MessageLine& r : q) s += "[" + std::string(r.text) + (r.continued ? "]+" : "]");
    return s;
}

// ---------------------------------------------------------------------------------------------
// The source window

struct WindowCase {
    std::size_t size;
    // Absolute positions, counted from 1, at which the window stands just after each slide.
    std::vector<std::uint64_t> slides;
};

// GoogleTest finds PrintTo by the type of the parameter and uses it to show the case in its
// output; without it the struct would appear as raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

// `count` slides, the first at `first`, then one every block.
std::vector<std::uint64_t> slidesEvery(std::uint64_t first, std::size_t count) {
    // For example, 200,003 bytes make 21 blocks. Two are loaded at the start, so 19 slides bring
    // in the rest, the first at 10,002 and the last at 190,002.
    std::vector<std::uint64_t> slides;
    for (std::size_t i = 0; i < count; ++i) slides.push_back(first + i * SourceWindow::kBlockSize);
    return slides;
}

class SourceWindowWalk : public ::testing::TestWithParam<WindowCase> {};

// Both for a context that reads its blocks into the window itself and for one that hands them
// over in a string.
TEST_P(SourceWindowWalk, ReachesEveryByteOnceInOrder) {
    const WindowCase& c = GetParam();
    const std::string source = patterned(c.size);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "read in place" : "read through a string");
        qvtest::FakeContext ctx(source);
        ctx.readInPlace(inPlace);
        SourceWindow window;
        ASSERT_TRUE(window.start(ctx));
        EXPECT_EQ(window.windowPosition(), 1u);
        EXPECT_EQ(window.absolutePosition(), 1u);

        const Walk r = walk(window);
        // Compared with == inside EXPECT_TRUE, so that a failure prints the two lengths and not up
        // to 200,003 bytes of pattern.
        EXPECT_TRUE(r.bytes == source) << "walked " << r.bytes.size() << " of " << c.size;
        EXPECT_EQ(r.slides, c.slides);
        // While the file goes on past the window, the position stays at 10,001 or below. It goes
        // further in the last window, where the window's size is the limit.
        EXPECT_LE(r.highestW, SourceWindow::kSize);
        EXPECT_TRUE(r.aligned);
        EXPECT_EQ(window.absolutePosition(), c.size);
        EXPECT_FALSE(window.NextChar()) << "the end of the file stays the end";
        EXPECT_EQ(window.absolutePosition(), c.size);
        EXPECT_FALSE(window.failed());
    }
}

// The slide comes at the first step out of the second half whenever the file goes on past the
// window, so also for tails of 1 or 2 bytes past it (20,001, 20,002, 30,001).
INSTANTIATE_TEST_SUITE_P(Sizes, SourceWindowWalk,
                         ::testing::Values(WindowCase{1, {}}, WindowCase{2, {}},
                                           WindowCase{9999, {}}, WindowCase{10000, {}},
                                           WindowCase{10001, {}}, WindowCase{20000, {}},
                                           WindowCase{20001, {10002}}, WindowCase{20002, {10002}},
                                           WindowCase{20003, {10002}}, WindowCase{30000, {10002}},
                                           WindowCase{30001, {10002, 20002}},
                                           WindowCase{35123, {10002, 20002}},
                                           WindowCase{200003, slidesEvery(10002, 19)}));

// Such a file fills at most the first of the two blocks. What lies behind its last byte has to be
// blank, since look-aheads near the end read it.
TEST(SourceWindowStart, SmallFileLeavesTheSecondHalfBlank) {
    for (const std::size_t size : {1u, 9999u, 10000u}) {
        const std::string source = patterned(size);
        qvtest::FakeContext ctx(source);
        SourceWindow window;
        ASSERT_TRUE(window.start(ctx));
        ASSERT_EQ(window.window().size(), SourceWindow::kSize);
        EXPECT_TRUE(window.window().substr(0, size) == source) << size;
        EXPECT_EQ(window.window().substr(size).find_first_not_of(' '), std::string_view::npos)
            << size;
    }
}

// Starting on an empty file succeeds, yet there is no current byte. Code that reads the current
// byte checks fileSize() first, as walk() and cutAll() do.
TEST(SourceWindowStart, EmptyFileHasNoByte) {
    qvtest::FakeContext ctx("");
    SourceWindow window;
    EXPECT_TRUE(window.start(ctx));
    EXPECT_EQ(window.fileSize(), 0u);
    EXPECT_TRUE(window.nearEnd(0));
    EXPECT_FALSE(window.NextChar());
}

// The first file is walked to its end so that the window has slid and holds old bytes. After the
// new start, positions count from 1 again and blanks must cover all but three bytes.
TEST(SourceWindowStart, StartOverForgetsTheLastFile) {
    qvtest::FakeContext ctx(patterned(25000));
    SourceWindow window;
    window.start(ctx);
    while (window.NextChar()) {
    }
    ctx.setSource("abc");
    ASSERT_TRUE(window.start(ctx));
    EXPECT_EQ(walk(window).bytes, "abc");
    EXPECT_EQ(window.window().substr(3).find_first_not_of(' '), std::string_view::npos);
}

// The look-ahead of the readers' separator tests reaches across a block boundary.
TEST(SourceWindowLookAhead, SeesTheFileAheadAcrossBlocks) {
    const std::string source = patterned(35123);
    qvtest::FakeContext ctx(source);
    SourceWindow window;
    window.start(ctx);
    // The positions rise because the window moves forward. They lie on both sides of the block
    // boundaries and of the slides at 10,002 and 20,002.
    for (const std::uint64_t p :
         {1u, 9990u, 10000u, 10001u, 10002u, 19990u, 20001u, 20002u, 29999u, 30001u, 35000u}) {
        while (window.absolutePosition() < p) ASSERT_TRUE(window.NextChar());
        // p counts from 1 and the string from 0, hence p - 1. ahead() begins with the current
        // byte, while peek(n) gives the byte n places after it, so peek(49) is the last byte of
        // ahead(50).
        EXPECT_EQ(window.ahead(50), std::string_view(source).substr(p - 1, 50)) << p;
        EXPECT_EQ(window.peek(49), source[p + 48]) << p;
        EXPECT_TRUE(window.startsWith(source.substr(p - 1, 12))) << p;
        // 9,999 bytes are the look-ahead the slides keep up: at 10,001, the last position before a
        // slide, it reaches byte 20,000, the last in the window. Where it passes the file's end,
        // as from 30,001, the answer is a blank.
        EXPECT_EQ(window.peek(9999), p + 9999 <= source.size() ? source[p + 9998] : ' ') << p;
    }
}

// Through a file of many blocks the window holds the two blocks around the current byte, the
// bytes behind the file's end blank, however often it has slid.
TEST(SourceWindowLookAhead, HoldsItsTwoBlocksThroughALongFile) {
    const std::string source = patterned(350123);
    qvtest::FakeContext ctx(source);
    SourceWindow window;
    window.start(ctx);
    for (std::uint64_t p = 1; p <= source.size(); p += 2345) {
        while (window.absolutePosition() < p) ASSERT_TRUE(window.NextChar());
        // Offset in the file, from 0, of the window's first byte. After the last slide it is
        // 340,000, and held is then 10,123: one full block and the 123 bytes of the last one.
        const std::size_t firstByte = window.absolutePosition() - window.windowPosition();
        const std::size_t held = std::min(SourceWindow::kSize, source.size() - firstByte);
        ASSERT_EQ(window.window().substr(0, held), std::string_view(source).substr(firstByte, held))
            << p;
        ASSERT_EQ(window.window().find_first_not_of(' ', held), std::string_view::npos) << p;
        // rest() runs from the current byte to the last byte of the file in the window. Its length
        // is held less the bytes before the current one, and the blanks behind are not part of it.
        ASSERT_EQ(window.rest().bytes,
                  std::string_view(source).substr(p - 1, held - (p - 1 - firstByte)))
            << p;
    }
}

TEST(SourceWindowLookAhead, NeverReadsBeyondTheWindow) {
    // At the last byte of a 20,000-byte file the window ends with the file.
    qvtest::FakeContext ctx(patterned(20000));
    SourceWindow window;
    window.start(ctx);
    while (window.NextChar()) {
    }
    // The window ends with this byte. peek() answers a blank even for a distance of a million,
    // ahead() gives fewer bytes than asked for, and startsWith() is false because two characters
    // do not fit.
    ASSERT_EQ(window.windowPosition(), SourceWindow::kSize);
    EXPECT_EQ(window.peek(1), ' ');
    EXPECT_EQ(window.peek(1000000), ' ');
    EXPECT_EQ(window.ahead(50).size(), 1u);
    EXPECT_FALSE(window.startsWith("xx"));
}

TEST(SourceWindowLookAhead, PastTheFileEndThereAreBlanks) {
    // The last block is short: what lies behind it in the window is blank, not an old block.
    const std::string source = patterned(35123);
    qvtest::FakeContext ctx(source);
    SourceWindow window;
    window.start(ctx);
    while (window.NextChar()) {
    }
    // After the last slide the window begins behind byte 20,000, so byte 35,123 stands at 15,123.
    // The blanks after it still lie in the window, which is why ahead() gives its 30 bytes in full
    // here.
    ASSERT_EQ(window.windowPosition(), 15123u);
    EXPECT_EQ(window.current(), source.back());
    EXPECT_EQ(window.ahead(30), std::string(1, source.back()) + std::string(29, ' '));
}

struct FailCase {
    // The source has 35,123 bytes in four blocks, so with four good reads nothing fails.
    int readsBeforeFailure;
    std::size_t bytesReached;
    // start() loads two blocks and answers false if either cannot be read. What did arrive can
    // still be walked, as the 10,000 bytes of the second case show.
    bool startSucceeds;
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.readsBeforeFailure << " good reads";
}

class SourceWindowFailedRead : public ::testing::TestWithParam<FailCase> {};

// A block that cannot be read ends the file after the bytes that could be read.
// What a failed read in place leaves in the buffer never shows in the window: the window holds
// the blocks read before it and blanks.
TEST_P(SourceWindowFailedRead, EndsLikeTheEndOfTheFile) {
    const FailCase& c = GetParam();
    const std::string source = patterned(35123);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "read in place" : "read through a string");
        qvtest::FakeContext ctx(source);
        ctx.failBlocksAfter(c.readsBeforeFailure);
        ctx.readInPlace(inPlace);
        SourceWindow window;
        EXPECT_EQ(window.start(ctx), c.startSucceeds);
        const std::size_t shown = std::min(c.bytesReached, SourceWindow::kSize);
        // The window expected after start(): the bytes that arrived, then blanks up to its full
        // size.
        const std::string start =
            source.substr(0, shown) + std::string(SourceWindow::kSize - shown, ' ');
        if (c.bytesReached <= SourceWindow::kSize) {
            EXPECT_TRUE(window.window() == start);
        }
        const Walk r = walk(window);
        EXPECT_TRUE(r.bytes == source.substr(0, c.bytesReached)) << "walked " << r.bytes.size();
        // The size shrinks to what could be read, so code that steps on or asks nearEnd() meets an
        // ordinary end of file. failed() is what tells the two ends apart.
        EXPECT_EQ(window.fileSize(), c.bytesReached);
        EXPECT_EQ(window.failed(), c.bytesReached < source.size());
        EXPECT_TRUE(window.nearEnd(0));
        EXPECT_FALSE(window.NextChar());
        EXPECT_TRUE(r.aligned);
        // After a failed slide the window still holds the two blocks read last.
        if (c.bytesReached == 30000) {
            // The slide at 20,002 needs the fourth block. When that read fails, the window still
            // begins at offset 10,000 and has not dropped its first half.
            EXPECT_TRUE(window.window() == source.substr(10000, SourceWindow::kSize));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, SourceWindowFailedRead,
                         ::testing::Values(FailCase{0, 0, false}, FailCase{1, 10000, false},
                                           FailCase{2, 20000, true}, FailCase{3, 30000, true},
                                           FailCase{4, 35123, true}));

TEST(SourceWindowOtherFile, ReadsThroughTheGivenFetch) {
    // A table of contents beside a mailbox is read through a window of its own.
    const std::string file = patterned(20001);
    std::size_t offset = 0;
    SourceWindow window;
    // The fetch keeps its own place in the file and hands over 10,000, 10,000 and 1 bytes. Its
    // answer false means that there is no further block.
    ASSERT_TRUE(window.start(file.size(), [&](std::string& block) {
        if (offset >= file.size()) return false;
        block = file.substr(offset, SourceWindow::kBlockSize);
        offset += block.size();
        return true;
    }));
    EXPECT_TRUE(walk(window).bytes == file);
}

TEST(SourceWindowAdvance, StopsAtTheLastByte) {
    qvtest::FakeContext ctx("0123456789");
    SourceWindow window;
    window.start(ctx);
    // Six steps from byte 1 lead to byte 7, the character 6. Three bytes follow it, so nearEnd()
    // is false for 2 and true for 3. Five more steps do not fit: the window stops on byte 10 and
    // advance() answers false.
    EXPECT_TRUE(window.advance(6));
    EXPECT_EQ(window.current(), '6');
    EXPECT_FALSE(window.nearEnd(2));
    EXPECT_TRUE(window.nearEnd(3));
    EXPECT_FALSE(window.advance(5));
    EXPECT_EQ(window.current(), '9');
    EXPECT_EQ(window.absolutePosition(), 10u);
}

TEST(SourceWindowAdvance, LongStepsMoveAsSingleStepsDo) {
    // Steps across both block boundaries, a slide and the file's end.
    for (std::size_t size : {9999u, 10001u, 20001u, 35123u}) {
        for (std::size_t step : {1u, 399u, 9999u, 10000u, 10001u, 25000u}) {
            SCOPED_TRACE(std::to_string(size) + " by " + std::to_string(step));
            const std::string source = patterned(size);
            qvtest::FakeContext bulkCtx(source), singleCtx(source);
            SourceWindow bulk, single;
            bulk.start(bulkCtx);
            single.start(singleCtx);
            bool more = true;
            while (more) {
                // advance() has to answer as the single steps do: true if all of them could be
                // taken, also when the last one lands on the final byte. The inner loop stops at
                // the first step refused, and the outer loop ends with it.
                more = bulk.advance(step);
                bool singleMore = true;
                for (std::size_t i = 0; i < step && singleMore; ++i) singleMore = single.NextChar();
                ASSERT_EQ(more, singleMore);
                ASSERT_EQ(bulk.absolutePosition(), single.absolutePosition());
                ASSERT_EQ(bulk.windowPosition(), single.windowPosition());
                ASSERT_EQ(bulk.current(), source[bulk.absolutePosition() - 1]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Cutting lines

struct CutCase {
    const char* name;
    LineEnd lineEnd;
    std::string source;
    std::string records;  // describe() of the expected queue
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class LineCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(LineCutting, EndsLinesAsTheFormatDoes) {
    const CutCase& c = GetParam();
    EXPECT_EQ(describe(cutAll(c.source, c.lineEnd)), c.records);
}

// With crLf a lone CR or LF is text. With lf the CR in front of the LF stays at the end of the
// line. With crLfOrLf both endings count, a lone CR stays text, and of CR CR LF just the second CR
// belongs to the line end.
INSTANTIATE_TEST_SUITE_P(
    LineEnds, LineCutting,
    ::testing::Values(CutCase{"crlf", LineEnd::crLf, "a\r\nb\nc\rd\r\n\r\ne", "[a][b\nc\rd][][e]"},
                      CutCase{"crlfAtEnd", LineEnd::crLf, "a\r\n", "[a]"},
                      CutCase{"crlfLoneCrAtEnd", LineEnd::crLf, "a\r", "[a\r]"},
                      CutCase{"lf", LineEnd::lf, "a\r\nb\n\nc\n", "[a\r][b][][c]"},
                      CutCase{"mixed", LineEnd::crLfOrLf, "a\r\nb\nc\rd\n\r\ne",
                              "[a][b][c\rd][][e]"},
                      CutCase{"mixedCrCrLf", LineEnd::crLfOrLf, "a\r\r\nb", "[a\r][b]"}));

struct LongLineCase {
    std::size_t length;
    // A record holds 400 characters. A line of exactly 400 fills one and needs an empty second
    // record to carry its end; 1,000 characters give 400, 400 and 200.
    std::vector<std::size_t> recordLengths;
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.length << " characters";
}

class LongLines : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLines, GoIntoContinuedRecordsAndJoinAsOneLine) {
    const LongLineCase& c = GetParam();
    const std::string line = letters(c.length);
    const LineQueue q = cutAll(line + "\r\nnext\r\n", LineEnd::crLf);
    ASSERT_EQ(q.size(), c.recordLengths.size() + 1);
    std::string joined;
    for (std::size_t i = 0; i < c.recordLengths.size(); ++i) {
        EXPECT_EQ(q[i].length(), c.recordLengths[i]) << i;
        // All records of the line but the last are marked as continued. BuildMsgText() goes by
        // this mark to join them without a CR LF in between.
        EXPECT_EQ(q[i].continued, i + 1 < c.recordLengths.size()) << i;
        joined += q[i].text;
    }
    EXPECT_EQ(joined, line);
    EXPECT_EQ(q.back().text, "next");
    EXPECT_EQ(qv::BuildMsgText(q, q.size(), 1), line + "\r\nnext\r\n");
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLines,
                         ::testing::Values(LongLineCase{399, {399}}, LongLineCase{400, {400, 0}},
                                           LongLineCase{401, {400, 1}},
                                           LongLineCase{1000, {400, 400, 200}}));

TEST(LineCuttingAcrossBlocks, LineEndsOnBlockBoundariesAreFound) {
    // CR at the last byte of a block, LF at the first of the next, at each boundary a slide
    // passes; every line is 99 characters of letters.
    std::string source;
    std::vector<std::string> lines;
    for (const std::size_t crAt : {10000u, 20000u, 30000u}) {
        // Lines of 101 bytes with their ends are added while a whole one still leaves the CR at
        // crAt. The filler line after them then has 0 to 100 characters: 0 before byte 10,000 and
        // 100 before the other two. None comes near the 400 of a record.
        while (source.size() + 101 < crAt) {
            lines.push_back(letters(99, static_cast<char>('a' + lines.size() % 20)));
            source += lines.back() + "\r\n";
        }
        lines.push_back(letters(crAt - 1 - source.size(), 'A'));
        source += lines.back() + "\r\n";
    }
    lines.push_back("tail");
    source += "tail";

    const LineQueue q = cutAll(source, LineEnd::crLf);
    ASSERT_EQ(q.size(), lines.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].text, lines[i]) << "line " << i + 1;
        EXPECT_FALSE(q[i].continued);
    }
}

// ---------------------------------------------------------------------------------------------
// Collecting lines

// What a collector makes of runs of characters: "|" in a run ends the line there.
struct CollectCase {
    const char* name;
    std::vector<std::string> runs;
    bool endBegun;  // end with endBegunLine() rather than leaving the line in progress
    std::string records;
};

void PrintTo(const CollectCase& c, std::ostream* os) {
    *os << c.name;
}

class LineCollecting : public ::testing::TestWithParam<CollectCase> {};

TEST_P(LineCollecting, CutsRunsIntoRecords) {
    const CollectCase& c = GetParam();
    qv::LineCollector lines;
    for (const std::string& run : c.runs) {
        if (run == "|") {
            lines.finishLine();
        } else {
            lines.append(run);
        }
    }
    if (c.endBegun) lines.endBegunLine();
    EXPECT_EQ(describe(lines.queue()), c.records);
}

// finishLine() and endBegunLine() differ for a line of exactly 400 characters: the first marks the
// full record as continued and adds an empty one, the second ends the full record itself. A run is
// split where the record fills up, as the y and the z after 399 characters are.
INSTANTIATE_TEST_SUITE_P(
    Runs, LineCollecting,
    ::testing::Values(CollectCase{"pieces", {"ab", "c", "|", "|", "d", "|"}, false, "[abc][][d]"},
                      CollectCase{"inProgressStaysOut", {"ab", "|", "cd"}, false, "[ab]"},
                      CollectCase{"begunLineAdded", {"ab", "|", "cd"}, true, "[ab][cd]"},
                      CollectCase{"exactRecord",
                                  {std::string(400, 'x'), "|"},
                                  false,
                                  "[" + std::string(400, 'x') + "]+[]"},
                      CollectCase{"exactRecordBegun",
                                  {std::string(400, 'x')},
                                  true,
                                  "[" + std::string(400, 'x') + "]"},
                      CollectCase{"acrossRecords",
                                  {std::string(399, 'x'), "yz", "|"},
                                  false,
                                  "[" + std::string(399, 'x') + "y]+[z]"},
                      CollectCase{"longRun",
                                  {std::string(900, 'x'), "|"},
                                  false,
                                  "[" + std::string(400, 'x') + "]+[" + std::string(400, 'x') +
                                      "]+[" + std::string(100, 'x') + "]"}));

// A message far larger than one buffer of the queue: every line keeps its characters while
// the queue grows, and again when the queue is filled anew after recycle().
TEST(LineCollectorBuffers, LinesKeepTheirTextsAsTheQueueGrows) {
    qv::LineCollector lines;
    // The second round shifts each line's first letter, so text left over from the first round
    // would not match.
    for (int round = 0; round < 2; ++round) {
        lines.recycle();
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < 3000; ++i) {
            expected.push_back(letters(i % 401, static_cast<char>('a' + (i + round) % 20)));
            // Each line arrives in two pieces, the first of at most 7 characters. std::min keeps
            // the start of the second within the line, since substr() throws when it starts behind
            // the end.
            lines.append(std::string_view(expected.back()).substr(0, 7));
            lines.append(
                std::string_view(expected.back()).substr(std::min<std::size_t>(7, i % 401)));
            // A line of 400 is not finished here. The next line has no characters, and finishing
            // it supplies the empty record that ends the full one. So there is one record for each
            // expected line.
            if (i % 401 != 400) lines.finishLine();
        }
        const LineQueue& q = lines.queue();
        std::size_t n = 0;
        for (std::size_t i = 0; i < expected.size(); ++i, ++n) {
            ASSERT_LT(n, q.size());
            // A line of 400 characters fills its record; the line end goes into an empty one.
            ASSERT_EQ(q[n].text, expected[i]) << "round " << round << ", line " << i;
            ASSERT_EQ(q[n].continued, expected[i].size() == 400);
        }
        EXPECT_EQ(n, q.size());
    }
}

TEST(LineCollectorBuffers, RecycleKeepsTheLineInProgress) {
    qv::LineCollector lines;
    // 150,000 characters go into the queue before the recycle. The line begun after them is not in
    // the queue yet, so emptying the queue must leave its characters usable.
    for (std::size_t i = 0; i < 500; ++i) {
        lines.append(letters(300));
        lines.finishLine();
    }
    lines.append("begun ");
    lines.recycle();
    EXPECT_TRUE(lines.queue().empty());
    EXPECT_EQ(lines.line().text, "begun ");
    lines.append("and ended");
    lines.finishLine();
    EXPECT_EQ(describe(lines.queue()), "[begun and ended]");
}

TEST(LineQueueCopies, CopyAndMoveKeepTheTexts) {
    LineQueue original = records({{"one", false}, {"two", true}, {"three", false}});
    // This text is a constant that lies outside the queue's own characters. A copy and a move have
    // to carry over both kinds.
    original[0].text = qv::kRemoveMark;
    const LineQueue copy = original;
    LineQueue moved = std::move(original);
    // The queue moved from is then cleared and filled again, so that copy or moved would show
    // other text if they still pointed into its characters.
    original.clear();
    original.push_back({"other", false});
    EXPECT_EQ(describe(copy), "[!!!Remove this!!!][two]+[three]");
    EXPECT_EQ(describe(moved), "[!!!Remove this!!!][two]+[three]");
    EXPECT_EQ(describe(original), "[other]");
    EXPECT_EQ(qv::BuildMsgText(copy, 3, 1), "twothree\r\n");
}

// ---------------------------------------------------------------------------------------------
// BuildMsgText

struct TextCase {
    const char* name;
    LineQueue queue;
    // Lines count from 1, both ends are included, and last stands before first as in the call. A
    // last past the queue is cut to it; a first above last gives an empty text.
    std::size_t last;
    std::size_t first;
    std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildMsgTextJoin : public ::testing::TestWithParam<TextCase> {};

TEST_P(BuildMsgTextJoin, JoinsTheLines) {
    const TextCase& c = GetParam();
    EXPECT_EQ(qv::BuildMsgText(c.queue, c.last, c.first), c.text);
}

// Blank lines are dropped until the first line with text, whose own indent stays; that goes for a
// blank piece of a continued line too. A record that begins with the removal mark vanishes with
// all that follows the mark, but a mark that is cut short or stands later in the line is text. The
// last record ends without CR LF if it is marked as continued.
INSTANTIATE_TEST_SUITE_P(
    Lines, BuildMsgTextJoin,
    ::testing::Values(
        TextCase{"leadingBlankLinesDropped",
                 records({{"", false},
                          {"   ", false},
                          {"", false},
                          {"Hello", false},
                          {"", false},
                          {"", false},
                          {"World", false}}),
                 7, 1, "Hello\r\n\r\n\r\nWorld\r\n"},
        TextCase{"blankContinuedPieceLeading",
                 records({{std::string(400, ' '), true}, {"  x", false}}), 2, 1, "  x\r\n"},
        TextCase{"removalMarksDropped",
                 records({{"!!!Remove this!!!", false},
                          {"", false},
                          {"A", false},
                          {"!!!Remove this!!! and more", false},
                          {"", false},
                          {"!!!Remove this!!", false},
                          {"x!!!Remove this!!!", false},
                          {"!!!Remove this!!!", false}}),
                 8, 1, "A\r\n\r\n!!!Remove this!!\r\nx!!!Remove this!!!\r\n"},
        TextCase{"continuedJoined", records({{"ab", true}, {"cd", true}, {"ef", false}}), 3, 1,
                 "abcdef\r\n"},
        TextCase{"lastContinuedHasNoLineEnd", records({{"ab", false}, {"cd", true}}), 2, 1,
                 "ab\r\ncd"},
        TextCase{"range", records({{"1", false}, {"2", false}, {"3", false}, {"4", false}}), 3, 2,
                 "2\r\n3\r\n"},
        TextCase{"rangePastTheQueue", records({{"1", false}, {"2", false}}), 9, 2, "2\r\n"},
        TextCase{"firstAfterLast", records({{"1", false}, {"2", false}}), 1, 2, ""},
        TextCase{"allBlank", records({{"", false}, {"  ", false}}), 2, 1, ""},
        TextCase{"empty", {}, 0, 1, ""}));

LineQueue uniformLines(std::size_t count, std::size_t length) {
    LineQueue q;
    for (std::size_t i = 0; i < count; ++i)
        q.push_back(MessageLine{letters(length, static_cast<char>('a' + i % 20)), false});
    return q;
}

// The expected text, put together without BuildMsgText(). It fits queues without leading blank
// lines, continued records and removal marks, such as those of uniformLines().
std::string joined(const LineQueue& q, std::size_t lines) {
    std::string s;
    for (std::size_t i = 0; i < lines; ++i) s += std::string(q[i].text) + "\r\n";
    return s;
}

// A line changed after it was added, as the MIME filter and the readers change lines, reaches
// the text as it is then.
struct EditCase {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*edit)(LineQueue& q);
    std::string text;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class BuildMsgTextEdited : public ::testing::TestWithParam<EditCase> {};

TEST_P(BuildMsgTextEdited, TakesTheLinesAsTheyAreNow) {
    const EditCase& c = GetParam();
    LineQueue q = records({{"one", false}, {"two", false}, {"three", false}, {"four", false}});
    c.edit(q);
    EXPECT_EQ(qv::BuildMsgText(q, q.size(), 1), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, BuildMsgTextEdited,
    ::testing::Values(EditCase{"none", [](LineQueue&) {}, "one\r\ntwo\r\nthree\r\nfour\r\n"},
                      EditCase{"shortened", [](LineQueue& q) { q[1].text.remove_suffix(2); },
                               "one\r\nt\r\nthree\r\nfour\r\n"},
                      EditCase{"emptied", [](LineQueue& q) { q[1].text = {}; },
                               "one\r\n\r\nthree\r\nfour\r\n"},
                      EditCase{"nowContinued", [](LineQueue& q) { q[1].continued = true; },
                               "one\r\ntwothree\r\nfour\r\n"},
                      EditCase{"marked", [](LineQueue& q) { q[2].text = qv::kRemoveMark; },
                               "one\r\ntwo\r\nfour\r\n"},
                      EditCase{"constant", [](LineQueue& q) { q[1].text = "a notice"; },
                               "one\r\na notice\r\nthree\r\nfour\r\n"},
                      EditCase{"lastNowContinued", [](LineQueue& q) { q[3].continued = true; },
                               "one\r\ntwo\r\nthree\r\nfour"},
                      EditCase{"repointed", [](LineQueue& q) { q[2].text = q[0].text; },
                               "one\r\ntwo\r\none\r\nfour\r\n"}));

TEST(BuildMsgTextLimit, LongBodyIsCutToExactly64000EndingCrLf) {
    // 700 lines of 99 characters (70,700 bytes with their line ends): 633 whole lines, then 65
    // characters of the 634th and its CR LF.
    const LineQueue q = uniformLines(700, 99);
    const std::string text = qv::BuildMsgText(q, q.size(), 1);
    ASSERT_EQ(text.size(), qv::kMsgTextSize);
    // 633 lines of 101 bytes make 63,933. Of the 67 bytes left, two go to the CR LF, which leaves
    // 65 characters.
    EXPECT_EQ(text, joined(q, 633) + std::string(q[633].text.substr(0, 65)) + "\r\n");
}

TEST(BuildMsgTextLimit, OneLongLineIsCutToExactly64000EndingCrLf) {
    // One line of 70,000 characters in 175 records.
    const std::string line = letters(70000);
    LineQueue q;
    // Each piece but the last is marked as continued, so the 175 records are one line whose CR LF
    // comes at its end. The cut keeps two bytes for that line end, which leaves 63,998 characters.
    for (std::size_t at = 0; at < line.size(); at += MessageLine::kWidth)
        q.push_back(MessageLine{line.substr(at, MessageLine::kWidth),
                                at + MessageLine::kWidth < line.size()});
    const std::string text = qv::BuildMsgText(q, q.size(), 1);
    ASSERT_EQ(text.size(), qv::kMsgTextSize);
    EXPECT_EQ(text, line.substr(0, qv::kMsgTextSize - 2) + "\r\n");
}

TEST(BuildMsgTextLimit, EdgesOfTheLimit) {
    // 639 lines of 98 characters fill 63,900; a 98-character line then just does not fit whole
    // below the limit and ends the text at exactly 64,000; a 97-character one fits (63,999) and
    // leaves no room for another line.
    LineQueue q = uniformLines(641, 98);
    EXPECT_EQ(qv::BuildMsgText(q, q.size(), 1), joined(q, 640));

    // The line now takes 99 bytes and brings the text from 63,900 to 63,999. The one byte left
    // cannot hold even a CR LF, so nothing of the 641st line is added.
    q[639].text.remove_suffix(1);
    const std::string text = qv::BuildMsgText(q, q.size(), 1);
    EXPECT_EQ(text.size(), 63999u);
    EXPECT_EQ(text, joined(q, 640));
}

// The builder, given a queue's records one by one, gives BuildMsgText's text of the whole queue.
TEST(MsgTextBuilder, GivesWhatBuildMsgTextGives) {
    std::vector<LineQueue> queues;
    queues.push_back(records({{"", false},
                              {"   ", false},
                              {"", false},
                              {"Hello", false},
                              {"", false},
                              {"World", false}}));
    queues.push_back(records({{std::string(400, ' '), true}, {"  x", false}}));
    queues.push_back(records({{"!!!Remove this!!!", false},
                              {"", false},
                              {"A", false},
                              {"!!!Remove this!!! and more", false},
                              {"!!!Remove this!!", false},
                              {"x!!!Remove this!!!", false}}));
    queues.push_back(records({{"ab", true}, {"cd", true}, {"ef", false}}));
    queues.push_back(records({{"ab", false}, {"cd", true}}));
    queues.push_back(records({{"", false}, {"  ", false}}));
    queues.push_back(records({}));
    queues.push_back(uniformLines(700, 99));
    queues.push_back(uniformLines(641, 98));
    queues.push_back(uniformLines(641, 98));
    queues.back()[639].text.remove_suffix(1);
    // The lines fill 63,900 bytes. The marked line after them takes up no room, so the 98
    // characters that follow still bring the text to 64,000.
    queues.push_back(uniformLines(639, 98));
    queues.back().push_back(MessageLine{"!!!Remove this!!! past the limit", false});
    queues.back().push_back(MessageLine{letters(98), false});
    const std::string line = letters(70000);
    LineQueue longLine;
    for (std::size_t at = 0; at < line.size(); at += MessageLine::kWidth)
        longLine.push_back(MessageLine{line.substr(at, MessageLine::kWidth),
                                       at + MessageLine::kWidth < line.size()});
    queues.push_back(std::move(longLine));
    for (std::size_t k = 0; k < queues.size(); ++k) {
        const LineQueue& q = queues[k];
        // The argument differs from queue to queue, from 0 upwards, and must not change the text.
        qv::MsgTextBuilder builder(k * 100);
        bool any = false;
        for (const MessageLine& record : q) {
            builder.add(record.text, record.continued);
            // anyCharacters() is about the records as they were given, not about the text. The
            // queue of an empty line and one of two spaces gives an empty text and still true; in
            // this list just the empty queue gives false.
            any = any || !record.text.empty();
        }
        EXPECT_EQ(builder.anyCharacters(), any) << "queue " << k;
        EXPECT_EQ(builder.take(), qv::BuildMsgText(q, q.size(), 1)) << "queue " << k;
    }
}

// Lines given together give what they give one by one; the builder refuses them before its
// first line and where the text would fill up, and then adds nothing.
TEST(MsgTextBuilder, TakesWholeLinesTogetherAsOneByOne) {
    const std::vector<std::string> lines = {"", "Hello", "  ", "World", letters(399)};
    std::string run;
    for (const std::string& l : lines) run += l + "\r\n";

    // The run opens with a blank line, which add() would drop at the start of a text. addLines()
    // refuses the run there, and the builder stays empty.
    qv::MsgTextBuilder refused;
    EXPECT_FALSE(refused.addLines(run));
    EXPECT_EQ(refused.take(), "");

    qv::MsgTextBuilder together, single;
    together.add("First", false);
    single.add("First", false);
    EXPECT_TRUE(together.addLines(run));
    for (const std::string& l : lines) single.add(l, false);
    EXPECT_EQ(together.take(), single.take());

    // A run that would reach the text's size is left to add(), which cuts it: 158 lines of
    // 400 characters leave room for it, 159 do not.
    for (const std::size_t filled : {158u, 159u}) {
        qv::MsgTextBuilder text, alone;
        for (std::size_t k = 0; k < filled; ++k) {
            text.add(letters(398), false);
            alone.add(letters(398), false);
        }
        // 158 lines of 400 bytes with their ends are 63,200. The run has 421 bytes, which makes
        // 63,621 and fits; with 159 lines it would be 64,021, more than the 64,000 a text can
        // hold.
        const bool fits = filled == 158;
        EXPECT_EQ(text.addLines(run), fits);
        // After a refusal neither builder gets the run, so equal texts show that the refused call
        // added nothing.
        if (fits)
            for (const std::string& l : lines) alone.add(l, false);
        EXPECT_EQ(text.take(), alone.take()) << filled;
    }
}

// ---------------------------------------------------------------------------------------------
// Scans

// A stop byte placed at every offset around the steps of 16, 32 and 64 that the scan takes, in
// a set of each size it compares at once and in one too large for that, and from either side
// of it.
TEST(ByteSetFind, FindsTheFirstStopFromWhereItStarts) {
    // The length is given because the zero byte would otherwise end the string. The literal is
    // split so that the F and D behind the escaped byte are not read as more hex digits.
    const std::string stops(
        "\n\x7F=\0\xE9"
        "FDT+",
        9);
    constexpr std::size_t kText = 200;
    for (std::size_t setSize = 1; setSize <= stops.size(); ++setSize) {
        const qv::ByteSet set(std::string_view(stops).substr(0, setSize));
        // The byte added to the set last is the stop, so over the nine set sizes each of the nine
        // bytes is searched for in turn.
        const char stop = stops[setSize - 1];
        for (const std::size_t at :
             {0u,  1u,  15u, 16u,  17u,  31u,  32u,  33u,  47u,  63u,  64u,
              95u, 96u, 99u, 127u, 128u, 129u, 159u, 160u, 191u, 192u, 199u}) {
            std::string text(kText, 'a');
            text[at] = stop;
            EXPECT_EQ(set.find(text), at) << setSize << " bytes, stop at " << at;
            EXPECT_EQ(set.find(text, at), at) << setSize << " bytes, stop at " << at;
            // With the start behind the stop, or with the text cut off before it, nothing is
            // found, and the answer is the length of the text.
            EXPECT_EQ(set.find(text, at + 1), kText) << setSize << " bytes, stop at " << at;
            EXPECT_EQ(set.find(std::string_view(text).substr(0, at)), at);
        }
        // A start past the end comes back as it is, so a caller's position does not move backwards
        // from 220 to 200.
        EXPECT_EQ(set.find(std::string(kText, 'a'), 220), 220u);
    }
    EXPECT_EQ(qv::ByteSet("").find("abc"), 3u);
    // The first of several stops, whichever byte of the set it is.
    EXPECT_EQ(qv::ByteSet("xyz").find("aaaaaaaaaaaaaaaaaaazaaaayaaaax"), 19u);
}

struct HeaderNameCase {
    const char* rest;
    char before;
    // The number of bytes before the first line end or opening header name, or all of the rest if
    // there is neither.
    std::size_t run;
};

void PrintTo(const HeaderNameCase& c, std::ostream* os) {
    *os << "'" << c.rest << "' after '" << c.before << "'";
}

class RunToHeaderName : public ::testing::TestWithParam<HeaderNameCase> {};

TEST_P(RunToHeaderName, StopsAtLineEndsAndOpeningNames) {
    const HeaderNameCase& c = GetParam();
    EXPECT_EQ(qv::runToHeaderName(c.rest, c.before), c.run);
}

// A name opens when it is complete with its colon and follows a blank, a line end or another
// colon, but not a letter or a hyphen. So in "xTo: Subject: y" the run passes over the first name
// and stops at the second, after 5 bytes.
INSTANTIATE_TEST_SUITE_P(
    Texts, RunToHeaderName,
    ::testing::Values(
        HeaderNameCase{"plain text\r\nnext", ' ', 10}, HeaderNameCase{"text\nmore", ' ', 4},
        HeaderNameCase{"abc\r", ' ', 3}, HeaderNameCase{"a\rb", ' ', 3},
        HeaderNameCase{"Hello From: x\r\n", ' ', 6}, HeaderNameCase{"see Subject: y", ' ', 4},
        HeaderNameCase{"it is Date: now", ' ', 6}, HeaderNameCase{"a:b:To: c\r\n", ' ', 4},
        HeaderNameCase{"10:30 Date: x", ' ', 6}, HeaderNameCase{"xTo: Subject: y", ' ', 5},
        // Names that end another name open nothing.
        HeaderNameCase{"X-From: a\r\n", ' ', 9}, HeaderNameCase{"Delivered-To: a\r\n", ' ', 15},
        HeaderNameCase{"ToDate: x", ' ', 9},
        // The byte before the rest counts as the one before a name at its start.
        HeaderNameCase{"From: a", '\n', 0}, HeaderNameCase{"From: a", 'x', 7},
        HeaderNameCase{"From: a", '-', 7},
        // A name cut off by the end of the rest, or after the line end.
        HeaderNameCase{"xx Fro", ' ', 6}, HeaderNameCase{"xx From", ' ', 7},
        HeaderNameCase{"ab\nFrom: x", ' ', 2}, HeaderNameCase{"ab\r\nTo: x", ' ', 2}));

// ---------------------------------------------------------------------------------------------
// StripRe and SkipBlanks

struct StripCase {
    std::string subject;
    std::string result;
};

void PrintTo(const StripCase& c, std::ostream* os) {
    *os << "'" << c.subject << "'";
}

class StripReCases : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripReCases, DropsOnePrefixAndKeepsTheLength) {
    const StripCase& c = GetParam();
    const std::string result = qv::StripRe(c.subject);
    EXPECT_EQ(result, c.result);
    // The length stays the same: what is dropped in front comes back as blanks at the end.
    EXPECT_EQ(result.size(), c.subject.size());
}

// Leading blanks go even where no prefix follows them. The prefix is found in either letter case,
// needs its colon and may lack the blank behind it. One is dropped per call, so "RE: RE: x" keeps
// its second.
INSTANTIATE_TEST_SUITE_P(
    Subjects, StripReCases,
    ::testing::Values(StripCase{"  re: Hello", "Hello      "}, StripCase{"RE: RE: x", "RE: x    "},
                      StripCase{"Re:Hello", "Hello   "}, StripCase{"rE:   ", "      "},
                      StripCase{"Rework", "Rework"}, StripCase{"Re Hello", "Re Hello"},
                      StripCase{"   Hello", "Hello   "}, StripCase{"AW: Hello", "AW: Hello"},
                      StripCase{"x RE: y", "x RE: y"}, StripCase{"re:", "   "},
                      StripCase{"    ", "    "}, StripCase{"", ""}));

struct SkipCase {
    std::string text;
    // position and end count from 1, and end is the last character looked at.
    std::size_t position;
    std::size_t end;
    std::size_t result;
};

void PrintTo(const SkipCase& c, std::ostream* os) {
    *os << "'" << c.text << "' " << c.position << ".." << c.end;
}

class SkipBlanksCases : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipBlanksCases, MovesToTheFirstNonBlank) {
    const SkipCase& c = GetParam();
    std::size_t p = c.position;
    qv::SkipBlanks(c.text, p, c.end);
    EXPECT_EQ(p, c.result);
}

// Tabs and control characters count as blanks. Bytes from 0x80 up do not, even though a signed
// char would make them smaller than a space. If there are just blanks up to the end, the position
// goes back to where it was: three blanks searched from 1 give 1, not 3.
INSTANTIATE_TEST_SUITE_P(Texts, SkipBlanksCases,
                         ::testing::Values(SkipCase{"   abc", 1, 6, 4}, SkipCase{"abc", 1, 3, 1},
                                           SkipCase{"   ", 1, 3, 1}, SkipCase{"  \xE9x", 1, 4, 3},
                                           SkipCase{"  \x80", 1, 3, 3}, SkipCase{" \xFF", 1, 2, 2},
                                           SkipCase{"\t\x1f\x01 x", 1, 5, 5},
                                           SkipCase{"  a b", 4, 5, 5},
                                           // only up to the end
                                           SkipCase{"    a", 1, 4, 1},
                                           // a position not below the end does not move
                                           SkipCase{"   a", 4, 2, 4}, SkipCase{"  ab", 2, 3, 3}));

// ---------------------------------------------------------------------------------------------
// The message routine

// A header parser for the tests: the subject on line 1, the body from line 3.
struct FakeParser {
    bool accept = true;
    std::uint8_t kind = qv::kKindMail;
    // Counted from 1. In the four lines of message() the third is blank and is dropped as a
    // leading line, so the text begins with the fourth.
    std::size_t bodyStart = 3;
    std::string database;  // forDescription for forum and newsgroup messages
    std::uint32_t msgNumber = 0;
    std::uint8_t section = 0;

    // Fills the fields even when it refuses the message, and gives a number and a section for
    // whatever kind is set. So the tests can see which of these values the routine keeps and which
    // it replaces.
    qv::HeaderResult operator()(LineQueue& queue, qv::StagedMessage& m) const {
        m.heading = queue.empty() ? "" : queue[0].text;
        m.forDescription = database;
        m.msgNumber = msgNumber;
        m.sectionNumber = section;
        return {accept, bodyStart, kind};
    }
};

LineQueue message(const std::string& subject = "Hello") {
    return records({{subject, false}, {"", false}, {"", false}, {"Body line", false}});
}

class MessageRoutine : public ::testing::Test {
protected:
    MessageRoutine() {
        ctx.editSelection().mailboxName = "My Mailbox";
        // A pair of database and message number. Messages here go to a database with the internal
        // number 100, so the pair matches a forum message with the number 4711.
        ctx.saved = {{100, 4711}};
    }
    // Makes a new queue and sets the status back for each call, because the routine leaves the
    // status as finished and a parser may change the queue's lines. A test can so route several
    // messages one after another.
    qv::MessageOutcome route(const FakeParser& parser, const qv::MessageRules& rules = {}) {
        LineQueue q = message();
        status = qv::kMessageExamine;
        return qv::routeMessage(ctx, status, q, parser, rules);
    }

    qvtest::FakeContext ctx;
    std::uint8_t status = 0;
};

// The default number is the one the fixture has as saved, so a message to be staged needs another
// number or allowReimport.
FakeParser forum(std::uint32_t number = 4711) {
    FakeParser p;
    p.kind = qv::kKindForum;
    p.database = "PCWORLD";
    p.msgNumber = number;
    p.section = 7;
    return p;
}

FakeParser news(std::uint32_t number = 0) {
    FakeParser p;
    p.kind = qv::kKindNewsgroup;
    p.database = "comp.lang.c";
    p.msgNumber = number;
    return p;
}

FakeParser refusing() {
    FakeParser p;
    p.accept = false;
    return p;
}

FakeParser kindless() {
    FakeParser p;
    p.kind = 0;
    return p;
}

struct SkipReason {
    const char* name;
    FakeParser parser;
    void (*setUp)(qvtest::FakeContext&);
    qv::MessageRules rules;
};

void PrintTo(const SkipReason& c, std::ostream* os) {
    *os << c.name;
}

// Takes the context and route() from the fixture and adds the parameter through
// WithParamInterface, since the fixture itself has none.
class MessageRoutineSkips : public MessageRoutine,
                            public ::testing::WithParamInterface<SkipReason> {};

TEST_P(MessageRoutineSkips, CountsAndStagesNothing) {
    const SkipReason& c = GetParam();
    c.setUp(ctx);
    EXPECT_EQ(route(c.parser, c.rules), qv::MessageOutcome::skipped);
    EXPECT_EQ(ctx.counters().skipped, 1u);
    EXPECT_TRUE(ctx.staged.empty());
    // A skipped message counts as finished too, so the status does not tell it from a staged one;
    // the outcome does.
    EXPECT_EQ(status, qv::kMessageFinished);
    EXPECT_EQ(ctx.nextId(), 250000u) << "a skipped message takes no number";
}

// setUp is called without a check for null, so a case that changes nothing names this function.
void nothing(qvtest::FakeContext&) {}

// Names are matched without regard to letter case: unselecting COMP.LANG.C stops a message for
// comp.lang.c. A refusing parser, an unselected mailbox and filter 2 also stop a reader that takes
// all its messages as mail. The number 1 is not among the saved ones, so in that case the filter
// is the reason.
INSTANTIATE_TEST_SUITE_P(
    Reasons, MessageRoutineSkips,
    ::testing::Values(
        SkipReason{"parserRefuses", refusing(), nothing, {}},
        SkipReason{"parserRefusesMailReader", refusing(), nothing, {qv::kKindMail, false, true}},
        SkipReason{"noKind", kindless(), nothing, {}},
        SkipReason{
            "forumNotSelected", forum(), [](auto& c) { c.editSelection().forum = false; }, {}},
        SkipReason{"newsgroupNotSelected",
                   news(),
                   [](auto& c) { c.editSelection().newsgroup = false; },
                   {}},
        SkipReason{"fixedNewsgroupKindNotSelected",
                   forum(),
                   [](auto& c) { c.editSelection().newsgroup = false; },
                   {qv::kKindNewsgroup, true, false}},
        SkipReason{
            "mailNotSelected", FakeParser{}, [](auto& c) { c.editSelection().mail = false; }, {}},
        SkipReason{"databaseNotSelected", news(), [](auto& c) { c.unselect("COMP.LANG.C"); }, {}},
        SkipReason{"mailboxNotSelected",
                   FakeParser{},
                   [](auto& c) { c.unselect("my mailbox"); },
                   {qv::kKindMail, false, true}},
        SkipReason{"filterDatabasesOnly",
                   FakeParser{},
                   [](auto& c) { c.editSelection().filter = 2; },
                   {qv::kKindMail, false, true}},
        SkipReason{"forumFilterDatabasesOnly",
                   forum(1),
                   [](auto& c) { c.editSelection().filter = 2; },
                   {}},
        SkipReason{"forumInSaveFile", forum(4711), nothing, {}}));

TEST_F(MessageRoutine, ImportsWhatNoRuleStops) {
    struct Case {
        const char* name;
        FakeParser parser;
        void (*setUp)(qvtest::FakeContext&);
        qv::MessageRules rules;
    };
    // The save file is asked about forum messages, not about newsgroups, even for the same number
    // 4711. A reader whose rules take all messages as mail stages one without a kind although mail
    // is not selected. Of the filter values tried, 2 stops messages and 1 does not.
    const Case cases[] = {
        {"reimportAllowed",
         forum(4711),
         [](auto& c) { c.editSelection().allowReimport = true; },
         {}},
        {"otherNumberNotSaved", forum(4712), nothing, {}},
        {"newsgroupsIgnoreTheSaveFile", news(4711), nothing, {}},
        {"mailReaderTakesAllAsMail",
         kindless(),
         [](auto& c) { c.editSelection().mail = false; },
         {qv::kKindMail, false, true}},
        {"filterOtherThanTwo", FakeParser{}, [](auto& c) { c.editSelection().filter = 1; }, {}},
    };
    for (const Case& c : cases) {
        // setUp changes the context, so each case gets its own, with the same mailbox and saved
        // message as the fixture's.
        qvtest::FakeContext fresh;
        fresh.editSelection().mailboxName = "My Mailbox";
        fresh.saved = {{100, 4711}};
        c.setUp(fresh);
        LineQueue q = message();
        std::uint8_t st = qv::kMessageExamine;
        EXPECT_EQ(qv::routeMessage(fresh, st, q, c.parser, c.rules), qv::MessageOutcome::staged)
            << c.name;
        EXPECT_EQ(fresh.staged.size(), 1u) << c.name;
        EXPECT_EQ(fresh.counters().skipped, 0u) << c.name;
        EXPECT_EQ(st, qv::kMessageFinished) << c.name;
    }
}

TEST_F(MessageRoutine, MailIsNumberedFromTheNextId) {
    const qv::MessageRules mailReader{qv::kKindMail, false, true};
    route(FakeParser{}, mailReader);
    // The refused message between the two takes no id and asks for no database queue. So the ids
    // run on without a gap, and three messages leave two entries in dbQueueCalls.
    route(refusing(), mailReader);
    route(FakeParser{}, mailReader);
    ASSERT_EQ(ctx.staged.size(), 2u);
    EXPECT_EQ(ctx.counters().skipped, 1u);
    for (std::size_t i = 0; i < 2; ++i) {
        const qv::StagedMessage& m = ctx.staged[i];
        EXPECT_EQ(m.msgNumber, 250000u + i);
        EXPECT_EQ(m.refNumber, 250000u + i);
        EXPECT_EQ(m.recipType, "TO");
        EXPECT_EQ(m.forDescription, "My Mailbox");
        EXPECT_EQ(m.internal, 100u);
        EXPECT_EQ(m.heading, "Hello");
        EXPECT_EQ(m.msgText, "Body line\r\n");
    }
    EXPECT_EQ(ctx.nextId(), 250002u);
    EXPECT_EQ(ctx.dbQueueCalls, (std::vector<std::string>{"My Mailbox", "My Mailbox"}));
}

TEST_F(MessageRoutine, MailGoesToTheFirst40CharactersOfTheMailboxName) {
    const std::string name = "A mailbox with a rather long description of its own";
    ctx.editSelection().mailboxName = name;
    route(FakeParser{});
    ASSERT_EQ(ctx.staged.size(), 1u);
    EXPECT_EQ(ctx.staged[0].forDescription, name.substr(0, 40));
}

TEST_F(MessageRoutine, NewsgroupMessageGoesToSectionOneOfItsGroup) {
    FakeParser p = news();
    // With its 43 characters the name is long enough to show the section description cut to 30
    // while the database name stays whole.
    p.database = "comp.os.linux.development.applications.misc";
    p.msgNumber = 777;
    route(p);
    ASSERT_EQ(ctx.staged.size(), 1u);
    const qv::StagedMessage& m = ctx.staged[0];
    EXPECT_EQ(m.forDescription, p.database);
    EXPECT_EQ(m.sectionNumber, 1);
    EXPECT_EQ(m.secDescription, p.database.substr(0, 30));
    EXPECT_EQ(m.msgNumber, 777u) << "news numbers come from the parser";
    EXPECT_EQ(m.recipType, "");
    EXPECT_EQ(ctx.nextId(), 250000u);
    EXPECT_EQ(ctx.dbQueue(p.database, 1).type, 3) << "created as a newsgroup database";
}

TEST_F(MessageRoutine, ForumMessageKeepsWhatTheFormatGives) {
    route(forum(4800));
    ASSERT_EQ(ctx.staged.size(), 1u);
    const qv::StagedMessage& m = ctx.staged[0];
    EXPECT_EQ(m.forDescription, "PCWORLD");
    EXPECT_EQ(m.msgNumber, 4800u);
    EXPECT_EQ(m.sectionNumber, 7);
    EXPECT_EQ(m.internal, 100u);
    EXPECT_EQ(ctx.dbQueue("PCWORLD", 1).type, 1);
}

TEST_F(MessageRoutine, HeaderOnlyMessage) {
    FakeParser p;
    p.bodyStart = 5;  // past the four lines
    EXPECT_EQ(route(p, {qv::kKindMail, false, true}), qv::MessageOutcome::staged);
    ASSERT_EQ(ctx.staged.size(), 1u);
    EXPECT_EQ(ctx.staged[0].msgText, "");
    EXPECT_EQ(ctx.staged[0].heading, "Hello");

    // Without the mail reader rule a message with no body is not staged. It gets an outcome of its
    // own and is not counted as skipped, but the status still becomes finished.
    EXPECT_EQ(route(p, {qv::kKindMail, false, false}), qv::MessageOutcome::notWritten);
    EXPECT_EQ(ctx.staged.size(), 1u);
    EXPECT_EQ(ctx.counters().skipped, 0u);
    EXPECT_EQ(status, qv::kMessageFinished);
}

TEST_F(MessageRoutine, BodyRunsFromTheBodyStartToTheLastLine) {
    FakeParser p;
    p.bodyStart = 0;  // treated as the first line
    route(p);
    p.bodyStart = 4;
    route(p);
    ASSERT_EQ(ctx.staged.size(), 2u);
    EXPECT_EQ(ctx.staged[0].msgText, "Hello\r\n\r\n\r\nBody line\r\n");
    EXPECT_EQ(ctx.staged[1].msgText, "Body line\r\n");
}

TEST_F(MessageRoutine, TextIsBuiltAfterTheParserMarkedItsLines) {
    // The MIME filter runs inside the parser and marks lines for removal.
    LineQueue q = records({{"Subject", false}, {"keep", false}, {"drop", false}});
    const qv::HeaderParser parser = [](LineQueue& queue, qv::StagedMessage&) {
        // The queue is indexed from 0 and the body start counts from 1. Index 2 is therefore the
        // third line, and the body that starts at 2 still has the line before it.
        queue[2].text = "!!!Remove this!!!";
        return qv::HeaderResult{true, 2, qv::kKindMail};
    };
    qv::routeMessage(ctx, status, q, parser, {});
    ASSERT_EQ(ctx.staged.size(), 1u);
    EXPECT_EQ(ctx.staged[0].msgText, "keep\r\n");
}

// ---------------------------------------------------------------------------------------------
// The call protocol

// A reader of a made-up format: messages separated by lines "--", the subject on line 1, the
// body from line 2; one message per convert call.
class DashReader : public qv::BlockReader {
public:
    // firstPassToo is what hasFirstPass() answers, so this one class serves for both kinds of
    // reader.
    explicit DashReader(qv::ReaderContext& context, bool firstPassToo = false)
        : BlockReader(context), firstPassToo_(firstPassToo) {}

    const SourceWindow& sourceWindow() const { return window(); }

    int resets = 0, prepares = 0, converts = 0, firstPasses = 0;
    // What prepare() answers; read() hands it back as the answer to the start call.
    bool prepareAnswer = false;

protected:
    void reset() override { ++resets; }
    bool prepare() override {
        ++prepares;
        return prepareAnswer;
    }
    bool hasFirstPass() const override { return firstPassToo_; }
    bool firstPass(std::uint8_t&) override {
        ++firstPasses;
        return true;
    }
    bool convert(std::uint8_t& status) override {
        ++converts;
        static constexpr std::string_view kSeparator = "--\r\n";
        LineQueue queue;
        // A new cutter for each call is enough because a call takes a whole message. It ends at a
        // separator, where no line is in progress, or at the end of the file, where the open line
        // is finished below.
        qv::LineCutter cutter(LineEnd::crLfOrLf);
        // An empty file has no current byte to test or cut, so the loop must not run.
        bool done = window().fileSize() == 0;
        while (!done) {
            // The separator counts just at the start of a line; the same characters at the end of
            // a longer line stay text.
            if (!cutter.inProgress() && window().startsWith(kSeparator)) {
                // advance() is true if a byte follows the separator, and the next call then begins
                // on that byte. If the separator ends the file, the answer is false and this call
                // is the last.
                done = !window().advance(kSeparator.size());
                break;
            }
            done = !cutter.take(window(), queue);
        }
        if (cutter.inProgress()) cutter.finishLine(queue);
        // The queue is empty for an empty file or when two separators follow each other. No
        // message is made then, so the parser below can rely on q[0].
        if (!queue.empty()) {
            const qv::HeaderParser parser = [](LineQueue& q, qv::StagedMessage& m) {
                m.heading = q[0].text;
                return qv::HeaderResult{m.heading != "refuse", 2, qv::kKindMail};
            };
            processMessage(status, queue, parser, {qv::kKindMail, false, true});
        }
        return done;
    }

private:
    bool firstPassToo_;
};

TEST(ReaderCall, StartFillsTheWindowAndPrepares) {
    qvtest::FakeContext ctx("one\r\nbody\r\n");
    DashReader reader(ctx);
    for (const bool answer : {false, true}) {
        reader.prepareAnswer = answer;
        std::uint8_t status = qv::kStatusStart;
        double position = -1;
        EXPECT_EQ(reader.read(status, position), answer);
        EXPECT_EQ(status, qv::kStatusStart);
        EXPECT_EQ(position, 1.0);
        EXPECT_EQ(reader.sourceWindow().ahead(5), "one\r\n");
        // The second round starts the same reader again, and the source is set anew so that the
        // window begins with its first line once more.
        ctx.setSource("one\r\nbody\r\n");
    }
    EXPECT_EQ(reader.resets, 2);
    EXPECT_EQ(reader.prepares, 2);
    EXPECT_EQ(reader.converts, 0);
}

TEST(ReaderCall, ConvertsUntilTheFileIsDone) {
    qvtest::FakeContext ctx("one\r\nbody 1\r\n--\r\nrefuse\r\nx\r\n--\r\nthree\nbody 3\n");
    DashReader reader(ctx);
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);

    std::vector<bool> results;
    std::vector<double> positions;
    for (int call = 0; call < 3; ++call) {
        status = qv::kStatusConvert;
        results.push_back(reader.read(status, position));
        positions.push_back(position);
        EXPECT_EQ(status, qv::kMessageFinished);
    }
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    // The first message and its separator take 17 bytes, so the next one begins at 18. The second
    // takes 15 and leaves the position at 33. The last 13 bytes end the file, and the position
    // stays on its final byte, 45.
    EXPECT_EQ(positions, (std::vector<double>{18, 33, 45}));
    ASSERT_EQ(ctx.staged.size(), 2u);
    EXPECT_EQ(ctx.staged[0].heading, "one");
    EXPECT_EQ(ctx.staged[0].msgText, "body 1\r\n");
    EXPECT_EQ(ctx.staged[1].heading, "three");
    EXPECT_EQ(ctx.staged[1].msgText, "body 3\r\n");
    EXPECT_EQ(ctx.counters().skipped, 1u);
}

TEST(ReaderCall, OtherStatusValuesDoNothing) {
    qvtest::FakeContext ctx("one\r\nbody\r\n--\r\ntwo\r\n");
    DashReader reader(ctx);
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);
    for (const int value : {0, 1, 2, 98, 100, 170, 171, 172, 198, 200, 255}) {
        status = static_cast<std::uint8_t>(value);
        // No byte has this number, so a position written by a call that should do nothing would
        // show.
        position = -1;
        EXPECT_FALSE(reader.read(status, position)) << value;
        EXPECT_EQ(status, value);
        EXPECT_EQ(position, -1.0) << value;
    }
    EXPECT_EQ(reader.resets, 1);
    EXPECT_EQ(reader.converts, 0);
    EXPECT_EQ(reader.firstPasses, 0);
    EXPECT_EQ(reader.sourceWindow().absolutePosition(), 1u);
    EXPECT_TRUE(ctx.staged.empty());
}

TEST(ReaderCall, FirstPassOnlyForTheReaderThatHasOne) {
    qvtest::FakeContext ctx("one\r\n");
    DashReader reader(ctx, true);
    // No start call comes before this one, which works because the first pass of this class does
    // not touch the window.
    std::uint8_t status = qv::kStatusFirstPass;
    double position = -1;
    EXPECT_TRUE(reader.read(status, position));
    EXPECT_EQ(reader.firstPasses, 1);
    EXPECT_EQ(reader.converts, 0);
}

// The last bytes of a file reach the text, also when they lie just past a block boundary that
// the window would otherwise never slide over.
TEST(ReaderCall, LastBytesOfTheFileReachTheText) {
    for (const std::size_t size : {10001u, 20001u, 20002u, 30001u, 30002u, 35123u}) {
        const std::string tail = "\r\n--\r\nlast\r\nxy";
        const std::string source = "first\r\n" + letters(size - 7 - tail.size()) + tail;
        ASSERT_EQ(source.size(), size);
        qvtest::FakeContext ctx(source);
        DashReader reader(ctx);
        std::uint8_t status = qv::kStatusStart;
        double position = 0;
        reader.read(status, position);
        status = qv::kStatusConvert;
        EXPECT_FALSE(reader.read(status, position)) << size;
        EXPECT_TRUE(reader.read(status, position)) << size;
        EXPECT_EQ(position, static_cast<double>(size));
        ASSERT_EQ(ctx.staged.size(), 2u) << size;
        EXPECT_EQ(ctx.staged[1].heading, "last");
        EXPECT_EQ(ctx.staged[1].msgText, "xy\r\n") << size;
    }
}

TEST(ReaderCall, FailedBlockReadFinishesTheMessageInProgress) {
    const std::string source = "first\r\n" + letters(30000) + "\r\nend\r\n";
    qvtest::FakeContext ctx(source);
    // start() uses up both good reads, so the first slide fails and the file ends at byte 20,000,
    // in the middle of the long line.
    ctx.failBlocksAfter(2);
    DashReader reader(ctx);
    std::uint8_t status = qv::kStatusStart;
    double position = 0;
    reader.read(status, position);
    status = qv::kStatusConvert;
    EXPECT_TRUE(reader.read(status, position));
    EXPECT_EQ(position, 20000.0);
    ASSERT_EQ(ctx.staged.size(), 1u);
    // The first line takes 7 of the 20,000 bytes, which leaves 19,993 letters. The open line is
    // finished as at an ordinary end of file, so the text ends in a CR LF.
    EXPECT_EQ(ctx.staged[0].msgText, letters(30000).substr(0, 20000 - 7) + "\r\n");
}

}  // namespace
