// The news readers' walk over their source window: one line at a time into a line collector,
// in runs of bytes rather than byte by byte, with the line end of the format (CR LF, LF alone,
// or either of them), and with a reader's own test for where an article ends within a line.
#pragma once

#include <array>
#include <bit>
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

    // What eachLine does with the line it shows to a visitor.
    enum class Step {
        next,   // takes it; the walk goes on
        last,   // takes it; the walk stops after it
        leave,  // leaves it; the walk stops before it
    };
    // Shows each whole line of rest() in turn to `visit(at, length)`: `at` the bytes from the
    // line's start to the window's end, `length` the line's bytes before its line end (of the
    // kinds `end` takes). Only lines after which `lookahead` bytes of the window remain (or
    // the file ends) are shown. The lines taken go into `lines` as takeLine adds them, and are
    // consumed with their line ends. Gives the number of lines taken, and in `stopped` whether
    // a visitor stopped the walk: a walk that took none and did not stop leaves the next line
    // to takeLine. `lines` holds no line in progress.
    template <class Visit>
    std::size_t eachLine(LineCollector& lines, LineEnd end, std::size_t lookahead, bool& stopped,
                         Visit&& visit);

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

// The LFs of a text, found 64 bytes at a time: a mask of them, whose bits are then taken one
// by one, costs less per line than a search for each.
class LineEnds {
public:
    explicit LineEnds(std::string_view text) : text_(text) {}
    // The index of the first LF from `from` on; text.size() when there is none.
    std::size_t next(std::size_t from) {
        for (;;) {
            if (!loaded_ || from - base_ >= 64) {
                if (from + 64 > text_.size()) {
                    const std::size_t lf = text_.find('\n', from);
                    return lf == std::string_view::npos ? text_.size() : lf;
                }
                base_ = from;
                bits_ = bitsAt(text_.data() + from);
                loaded_ = true;
            }
            const std::uint64_t left = bits_ & (~std::uint64_t{0} << (from - base_));
            if (left != 0) return base_ + static_cast<std::size_t>(std::countr_zero(left));
            from = base_ + 64;
        }
    }

private:
    static std::uint64_t bitsAt(const char* p) {
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n');
        std::uint64_t bits = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            bits |= std::uint64_t{static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(lanes, lf)))}
                    << (16 * k);
        }
        return bits;
#else
        std::uint64_t bits = 0;
        for (int k = 0; k < 64; ++k) bits |= std::uint64_t{p[k] == '\n'} << k;
        return bits;
#endif
    }

    std::string_view text_;
    std::size_t base_ = 0;
    std::uint64_t bits_ = 0;
    bool loaded_ = false;
};

template <class Visit>
std::size_t WindowLines::eachLine(LineCollector& lines, LineEnd end, std::size_t lookahead,
                                  bool& stopped, Visit&& visit) {
    stopped = false;
    if (done_) return 0;
    const SourceWindow::Rest rest = window_.rest();
    const std::string_view bytes = rest.bytes;
    const std::size_t usable = rest.usable(lookahead);
    PendingLines pending(lines, bytes);
    LineEnds lineEnds(bytes);
    std::size_t at = 0;
    std::size_t taken = 0;
    std::size_t from = 0;  // where the search for the line's end goes on
    while (at < usable) {
        const std::size_t lf = lineEnds.next(from);
        if (lf >= usable) break;
        const bool crBefore = lf > at && bytes[lf - 1] == '\r';
        if (end == LineEnd::crLf && !crBefore) {
            // A lone LF is text in a CR LF format.
            from = lf + 1;
            continue;
        }
        const std::size_t length = crBefore && end != LineEnd::lf ? lf - 1 - at : lf - at;
        const Step step = visit(bytes.substr(at), length);
        if (step == Step::leave) {
            stopped = true;
            break;
        }
        pending.add(at, length, lf + 1 - at - length);
        ++taken;
        at = from = lf + 1;
        if (step == Step::last) {
            stopped = true;
            break;
        }
    }
    pending.flush();
    consume(at);
    return taken;
}

// The number that the digits at the start of `text` give, blanks before them allowed; 0
// without digits. Numbers beyond `most` are cut there.
std::int64_t LeadingNumber(std::string_view text, std::int64_t most = 99999999999LL);

}  // namespace qv
