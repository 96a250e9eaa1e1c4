// The news readers' walk over their source window: one line at a time into a line collector,
// in runs of bytes rather than byte by byte, with the line end of the format (CR LF, LF alone,
// or either of them), and with a reader's own test for where an article ends within a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "readers/framework.h"

namespace qv {

class WindowLines {
public:
    explicit WindowLines(SourceWindow& window) : window_(window) {}

    // Forgets the last file's end.
    void reset() { done_ = false; }
    // A start call found the file empty, or the file has ended.
    void setDone() { done_ = true; }
    // Whether every byte of the file is taken.
    bool done() const { return done_; }

    // The bytes from the current one to the window's end, or to the file's end within it;
    // empty once the file is done. At least 9,999 bytes unless the file ends sooner.
    std::string_view rest() const { return done_ ? std::string_view{} : window_.rest().bytes; }
    // Whether rest() runs to the file's end.
    bool restToFileEnd() const { return window_.rest().toFileEnd; }
    // Takes `count` bytes of rest(); the file is done when they were its last.
    void consume(std::size_t count) {
        if (count > 0 && !window_.advance(count)) done_ = true;
    }
    // Whether the current byte starts a line.
    bool atLineStart() const { return window_.previous() == '\n'; }

    // Where, in `rest` (the window from a point of the line on), the article ends before the
    // line's end: the index of a stop among its first `length` bytes, or npos. `lineStart`
    // tells whether `rest` begins the line. The bytes after the first `length` are there to
    // look ahead.
    using StopTest =
        std::function<std::size_t(std::string_view rest, std::size_t length, bool lineStart)>;

    enum class Stop { lineEnd, stopped, fileEnd };
    // Takes the rest of the current line into `lines` (a line of more than 400 characters goes
    // on in continued records) and steps over its line end, of the kinds `end` takes (LineEnd,
    // framework.h). A stop that `stop` finds ends the line and the article there, the line
    // begun added. At the file's end a line begun is added too.
    Stop takeLine(LineCollector& lines, LineEnd end, const StopTest& stop = {});

private:
    // A run without a line end leaves this much of the window to look ahead into.
    static constexpr std::size_t kLookahead = 64;

    SourceWindow& window_;
    bool done_ = false;
};

// The length of the line at the start of `bytes` and of its line end, of the kinds `end` takes.
// `found` is false when `bytes` holds no such line end.
struct LineSpan {
    std::size_t length = 0;
    std::size_t lineEnd = 0;
    bool found = false;
};
LineSpan SpanLine(std::string_view bytes, LineEnd end);

// The number that the digits at the start of `text` give, blanks before them allowed; 0
// without digits. Numbers beyond `most` are cut there.
std::int64_t LeadingNumber(std::string_view text, std::int64_t most = 99999999999LL);

}  // namespace qv
