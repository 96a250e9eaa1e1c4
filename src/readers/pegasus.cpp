// The Pegasus folder reader (see pegasus.h).
//
// The reader walks the source window in runs of bytes: it finds the next LF in what the window
// holds, appends the run before it to the line in one go and moves the window over it. A run
// never takes the last kLookahead bytes of a window that the file goes on beyond, so that the
// bytes after a line end are always there to look at.
#include "readers/pegasus.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "readers/inetheader.h"

namespace qv {

namespace {

constexpr char kMessageEnd = '\x1A';  // Ctrl-Z, after the line end of a message's last line
constexpr char kSoftBreak = '=';
constexpr std::size_t kLookahead = 16;

// The bytes of a folder's own header and of line ends, which never begin a message.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 32 || c == '\x7F';
}

// What may stand between two messages: stray line ends, NUL padding, another Ctrl-Z.
bool isGap(char c) {
    return c == '\n' || c == '\r' || c == '\0' || c == kMessageEnd;
}

// The length of the line end at the current byte: LF, or CR LF; 0 when none begins there.
std::size_t lineEndAt(const SourceWindow& window) {
    if (window.current() == '\n') return 1;
    return window.current() == '\r' && window.peek(1) == '\n' ? 2 : 0;
}

}  // namespace

void ReadPegasus::reset() {
    queue_.clear();
    line_ = {};
    done_ = false;
}

bool ReadPegasus::convert(std::uint8_t& status) {
    if (done_) return true;
    done_ = true;
    if (!findFirstMessage()) return true;
    const HeaderParser parser = [this](LineQueue& queue, StagedMessage& message) {
        HeaderResult header;
        header.kind = kKindMail;
        header.accepted = ParsePegasusHeader(context(), queue, message, 1, header.bodyStart);
        return header;
    };
    const MessageRules rules{kKindMail, false, false};
    for (;;) {
        const bool more = collectMessage();
        if (!queue_.empty()) processMessage(status, queue_, parser, rules);
        lines_.recycle();
        line_ = {};
        if (!more || !skipGap()) break;
    }
    return true;
}

// Moves to the first message: the first ":" of the file whose line holds no NUL (a ":" in the
// folder's header is no header line), after the last NUL before it and the control bytes
// that follow that NUL. False when the file holds no such ":".
bool ReadPegasus::findFirstMessage() {
    SourceWindow& win = window();
    constexpr std::string_view kColonOrNul(":\0", 2);
    for (;;) {
        const SourceWindow::Rest rest = win.rest();
        const std::string_view bytes = rest.bytes;
        const std::size_t usable = rest.usable(kLookahead);
        std::size_t start = 0;
        for (std::size_t i = 0; i < usable;) {
            const std::size_t at = bytes.find_first_of(kColonOrNul, i);
            if (at == std::string_view::npos || at >= usable) break;
            if (bytes[at] == '\0') {
                start = i = at + 1;
                continue;
            }
            const std::size_t lineEnd = bytes.find('\n', at);
            const std::size_t nul = bytes.substr(0, lineEnd).find('\0', at);
            if (nul != std::string_view::npos) {
                start = i = nul + 1;
                continue;
            }
            while (start < at && isControl(bytes[start])) ++start;
            win.advance(start);
            return true;
        }
        if (rest.toFileEnd) {
            win.advance(bytes.size());
            return false;
        }
        // The bytes before the last NUL can no longer hold the message's start; without a
        // NUL, a first line longer than the window is lost.
        win.advance(start > 0 ? start : usable);
    }
}

// Steps over what stands between the end of one message and the start of the next; false
// when the file ends there.
bool ReadPegasus::skipGap() {
    SourceWindow& win = window();
    while (isGap(win.current()))
        if (!win.NextChar()) return false;
    return true;
}

// Collects the message at the current byte up to its end. False when the file has ended.
bool ReadPegasus::collectMessage() {
    SourceWindow& win = window();
    body_ = false;
    for (;;) {
        // A line end and Ctrl-Z at a line's start end the message: that empty line is none
        // of it.
        if (const std::size_t n = lineEndAt(win); n > 0 && win.peek(n) == kMessageEnd) {
            lines_.endBegunLine();
            return win.advance(n + 1);
        }
        switch (takeLine()) {
            case LineStop::lineEnd:
                break;
            case LineStop::messageEnd:
                return true;
            case LineStop::fileEnd:
                return false;
        }
    }
}

// Takes one line of the file up to its LF, which is stepped over.
ReadPegasus::LineStop ReadPegasus::takeLine() {
    SourceWindow& win = window();
    for (;;) {
        const SourceWindow::Rest rest = win.rest();
        if (rest.bytes.empty()) {
            lines_.endBegunLine();
            return LineStop::fileEnd;
        }
        const std::string_view bytes = rest.bytes;
        const std::size_t usable = rest.usable(kLookahead);
        const std::size_t lf = bytes.substr(0, usable).find('\n');
        if (lf != std::string_view::npos) {
            std::string_view text = bytes.substr(0, lf);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            lines_.append(text);
            if (win.peek(lf + 1) == kMessageEnd) {
                lines_.endBegunLine();
                return win.advance(lf + 2) ? LineStop::messageEnd : LineStop::fileEnd;
            }
            std::string_view& line = line_.text;
            const std::size_t n = line.size();
            // Soft breaks belong to the body: an encoded word of the header ends in "?=" at its
            // line's end, and the next header line must not go on in it.
            if (!body_) {
                if ((queue_.empty() || !queue_.back().continued) && isBlankText(line)) body_ = true;
                lines_.finishLine();
            } else if (line == "=") {
                line = {};
                lines_.finishLine();
            } else if (n >= 2 && line[n - 1] == kSoftBreak && line[n - 2] != kSoftBreak) {
                line.remove_suffix(1);  // the next line goes on in this one
            } else {
                lines_.finishLine();
            }
            if (win.advance(lf + 1)) return LineStop::lineEnd;
            lines_.endBegunLine();
            return LineStop::fileEnd;
        }
        if (rest.toFileEnd) {
            lines_.append(bytes);
            win.advance(bytes.size());
            lines_.endBegunLine();
            return LineStop::fileEnd;
        }
        // A CR at the end of the run waits for the LF that may follow it.
        const std::size_t take = bytes[usable - 1] == '\r' ? usable - 1 : usable;
        lines_.append(bytes.substr(0, take));
        win.advance(take);
    }
}

}  // namespace qv
