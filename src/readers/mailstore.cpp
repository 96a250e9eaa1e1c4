// The mail-store reader (see mailstore.h).
//
// The reader works on the source window in runs: it looks for the next byte that can matter
// (a line end, a separator byte, a soft-break "="), takes the bytes before it in one piece and
// tests the patterns only at the start of the window's rest, where at least 9,999 bytes can
// be seen unless the file ends sooner.
#include "readers/mailstore.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "readers/inetheader.h"
#include "readers/mime.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

constexpr std::string_view kStoreSeparator{"\x7F\x00\x7F", 3};
constexpr std::string_view kNetscapeSeparator = "From - ";
constexpr std::string_view kNetscapeMail = "Netscape Mail";
// The header lines that open a message.
constexpr std::array<std::string_view, 4> kFirstHeaders = {"From:", "Date:", "To:", "Subject:"};
// SoftBreakAt needs "=20" and the line end after it.
constexpr std::size_t kSoftBreakWidth = 5;

// Where a header search may stop, and where the lines of a message need a closer look.
constexpr ByteSet kStoreHeaderStops{std::string_view("FDTS\x7F", 5)};
constexpr ByteSet kNetscapeHeaderStops{"FDTS\n"};
constexpr ByteSet kStoreHeaderLine{std::string_view("\r\x7F", 2)};
constexpr ByteSet kStoreBodyLine{std::string_view("\r\x7F=", 3)};

}  // namespace

ReadMailStore::ReadMailStore(ReaderContext& context) : BlockReader(context) {
    parser_ = [this](LineQueue& queue, StagedMessage& message) {
        HeaderResult result;
        result.accepted = ParseInetHeader(this->context(), queue, message, 1, result.bodyStart);
        result.kind = kKindMail;
        return result;
    };
}

void ReadMailStore::reset() {
    netscape_ = false;
    done_ = false;
    queue_.clear();
    line_ = {};
}

bool ReadMailStore::prepare() {
    netscape_ = clip(context().importTypeName()) == kNetscapeMail;
    done_ = window().fileSize() == 0;
    return false;
}

bool ReadMailStore::convert(std::uint8_t& status) {
    if (done_) return true;
    lines_.recycle();
    line_ = {};
    if (!findSeparator() || !findHeader()) {
        done_ = true;
        return true;
    }
    collect();
    MessageRules rules;
    rules.kind = kKindMail;
    rules.testSelection = false;
    rules.stageHeaderOnly = true;
    processMessage(status, queue_, parser_, rules);
    lines_.recycle();
    return done_;
}

// Moves past the next separator; false at the end of the file.
bool ReadMailStore::findSeparator() {
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        if (atSeparator(rest)) {
            consume(netscape_ ? kNetscapeSeparator.size() : kStoreSeparator.size());
            return !done_;
        }
        const std::size_t next = netscape_ ? rest.find('\n') : rest.find('\x7F', 1);
        consume(next == std::string_view::npos ? rest.size() : next + (netscape_ ? 1 : 0));
    }
    return false;
}

// Moves to the first header line of the message; false at the end of the file. A further
// separator on the way means the message had no header: the search goes on after it.
//
// An opening name that ends a longer one ("Delivered-To:", "Reply-To:") opens nothing: the name
// bytes before it reach back to a line start, or a hyphen joins it to them. The bytes before
// the first line of a store's message are its index data, which is no line: a letter or digit
// that ends them says nothing about the name after it.
bool ReadMailStore::findHeader() {
    const ByteSet& stops = netscape_ ? kNetscapeHeaderStops : kStoreHeaderStops;
    // The name bytes just passed over, and whether a line start stands before them.
    std::size_t nameBytes = 0;
    bool nameAtLineStart = false;
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        if (atSeparator(rest)) {
            consume(netscape_ ? kNetscapeSeparator.size() : kStoreSeparator.size());
            nameBytes = 0;
            nameAtLineStart = false;
            continue;
        }
        const bool joined =
            nameBytes > 0 && (nameAtLineStart || (nameBytes > 1 && window().previous() == '-'));
        if (!joined &&
            std::any_of(kFirstHeaders.begin(), kFirstHeaders.end(),
                        [rest](std::string_view name) { return rest.starts_with(name); }))
            return true;
        std::size_t next = stops.find(rest, 1);
        // A Netscape separator can only follow a line end.
        if (next < rest.size() && rest[next] == '\n') ++next;
        std::size_t trailing = 0;
        while (trailing < next && isHeaderNameByte(rest[next - 1 - trailing])) ++trailing;
        if (trailing < next) {
            nameBytes = trailing;
            nameAtLineStart = rest[next - 1 - trailing] == '\n';
        } else {
            nameBytes += trailing;
        }
        consume(next);
    }
    return false;
}

// Collects the message's lines from its first header line up to the next separator or the
// end of the file.
void ReadMailStore::collect() {
    bool body = false;
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        if (!netscape_ && line_.text.empty() && takeWholeLines(body) > 0) continue;
        if (netscape_ && line_.text.empty() && atSeparator(rest)) break;
        std::size_t run =
            netscape_ ? runToLineEnd(rest) : (body ? kStoreBodyLine : kStoreHeaderLine).find(rest);
        // An '=' that starts no soft break is text like any other: the run goes on past it
        // while the window shows all that SoftBreakAt looks at.
        if (!netscape_ && body)
            while (run + kSoftBreakWidth <= rest.size() && rest[run] == '=' &&
                   SoftBreakAt(rest.substr(run, kSoftBreakWidth)).skip == 0)
                run = kStoreBodyLine.find(rest, run + 1);
        lines_.append(rest.substr(0, run));
        const std::string_view at = rest.substr(run);
        // A line and its line end are taken in one step.
        if (const std::size_t lineEnd =
                at.starts_with("\r\n") ? 2 : (netscape_ && at.starts_with('\n') ? 1 : 0);
            lineEnd > 0) {
            // The header ends at its first blank line; soft breaks belong to the body.
            const bool wholeLine = queue_.empty() || !queue_.back().continued;
            if (wholeLine && isBlankText(line_.text)) body = true;
            lines_.finishLine();
            consume(run + lineEnd);
            continue;
        }
        if (run > 0) {
            consume(run);
            continue;
        }
        if (!netscape_ && rest.starts_with(kStoreSeparator)) break;
        if (rest.front() == '=') {
            const SoftBreak soft = SoftBreakAt(rest.substr(0, kSoftBreakWidth));
            if (soft.skip > 0) {
                if (soft.blank) lines_.append(" ");
                consume(soft.skip);
                continue;
            }
        }
        lines_.append(rest.substr(0, 1));
        consume(1);
    }
    finishLast();
}

// The store's lines that hold none of the bytes that need a closer look, each ended by CR LF,
// from the start of the window's rest on: taken in one pass, as the steps of collect() would
// take them. The pass stops before any other line, and where the window may hide what a soft
// break test would see. Gives the number of lines taken.
std::size_t ReadMailStore::takeWholeLines(bool& body) {
    const SourceWindow::Rest rest = window().rest();
    const std::string_view bytes = rest.bytes;
    const std::size_t usable = rest.usable(kSoftBreakWidth);
    PendingLines pending(lines_, bytes);
    std::size_t at = 0;
    std::size_t taken = 0;
    // Whether the line before ended with a line break (the first line of a message does).
    bool wholeLine = queue_.empty() || !queue_.back().continued;
    while (at < usable) {
        const std::size_t stop = (body ? kStoreBodyLine : kStoreHeaderLine).findNear(bytes, at, 4);
        if (stop + 2 > usable || bytes[stop] != '\r' || bytes[stop + 1] != '\n') break;
        const std::string_view text = bytes.substr(at, stop - at);
        // The header ends at its first blank line; soft breaks belong to the body.
        if (wholeLine && isBlankText(text)) body = true;
        wholeLine = true;
        pending.add(at, text.size(), 2);
        ++taken;
        at = stop + 2;
    }
    pending.flush();
    consume(at);
    return taken;
}

// The line that no line end closed, before a separator or at the file's end, is still the
// message's last line; only the padding of the store and a lone CR of a cut CR LF go.
void ReadMailStore::finishLast() {
    std::string_view& text = line_.text;
    if (!netscape_)
        while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!text.empty() || (!queue_.empty() && queue_.back().continued)) lines_.finishLine();
}

bool ReadMailStore::atSeparator(std::string_view rest) const {
    if (netscape_) return window().previous() == '\n' && rest.starts_with(kNetscapeSeparator);
    return rest.starts_with(kStoreSeparator);
}

}  // namespace qv
