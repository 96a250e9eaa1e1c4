// The news readers' line walk (see newslines.h).
#include "readers/newslines.h"

namespace qv {

// Splits a source window into lines, whatever the line end of the format. SpanLine measures one
// line: for "ab\r\ncd" it gives length 2 and a line end of 2, but under LineEnd::lf length 3 and
// 1, the CR staying in the text. takeLine moves such a line into the collector, over several
// windows if need be, consuming what it has appended. LeadingNumber stands apart and reads counts.
LineSpan SpanLine(std::string_view bytes, LineEnd end) {
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos;
         at = bytes.find('\n', at + 1)) {
        const bool crBefore = at > 0 && bytes[at - 1] == '\r';
        if (crBefore && end != LineEnd::lf) return {at - 1, 2, true};
        if (end != LineEnd::crLf) return {at, 1, true};
    }
    return {bytes.size(), 0, false};
}

std::int64_t LeadingNumber(std::string_view text, std::int64_t most) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    std::int64_t n = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        // Testing after each digit stops a long run of digits before n can overflow at the default
        // limit.
        if (n >= most) return most;
    }
    return n;
}

WindowLines::Stop WindowLines::takeLine(LineCollector& lines, LineEnd end, const StopTest& stop) {
    bool lineStart = true;
    for (;;) {
        const std::string_view bytes = rest();
        if (bytes.empty()) {
            lines.endBegunLine();
            return Stop::fileEnd;
        }
        const LineSpan span = SpanLine(bytes, end);
        std::size_t length = span.length;
        // Read before any consume, which moves the window on.
        const bool toFileEnd = restToFileEnd();
        if (!span.found && !toFileEnd) {
            // The line goes on beyond the window: take what leaves room to look ahead, and
            // never a CR whose LF may follow.
            length = bytes.size() > kLookahead ? bytes.size() - kLookahead : 1;
            if (length > 1 && bytes[length - 1] == '\r') --length;
        }
        if (stop) {
            const std::size_t k = stop(bytes, length, lineStart);
            // A stop found in the look-ahead bytes does not count yet.
            if (k != std::string_view::npos && k < length) {
                lines.append(bytes.substr(0, k));
                consume(k);
                lines.endBegunLine();
                return Stop::stopped;
            }
        }
        lines.append(bytes.substr(0, length));
        if (span.found) {
            lines.finishLine();
            consume(length + span.lineEnd);
            // A line end that was the file's last byte reports the file's end at once.
            return done_ ? Stop::fileEnd : Stop::lineEnd;
        }
        consume(length);
        if (toFileEnd || done_) {
            lines.endBegunLine();
            return Stop::fileEnd;
        }
        lineStart = false;
    }
}

}  // namespace qv
