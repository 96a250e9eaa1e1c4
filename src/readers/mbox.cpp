// The mailbox reader (see mbox.h).
//
// The reader works on the source window in runs: it looks for the next byte that can matter
// (a line end, or in a file without separators the first letter of an opening header name),
// takes the bytes before it in one piece and tests for a message start only at the start of
// the window's rest, where at least 9,999 bytes can be seen unless the file ends sooner. A
// header block is judged by looking ahead in the window, so nothing read has to be put back.
#include "readers/mbox.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "readers/inetheader.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

// The postmark line that opens every message of a Unix mailbox.
constexpr std::string_view kSeparator = "From ";
// IsRfcHeader sees this much at a position, and this much of a line of a block.
constexpr std::size_t kRfcWidth = 50;
constexpr std::size_t kJudgedWidth = 49;
// A real header block holds more than two of the four kinds From, Date, To and Subject;
// after a postmark one of them is enough, since the postmark itself marks the message.
constexpr int kRealKinds = 3;
constexpr int kRealKindsAfterPostmark = 1;

// What a mail program shows of a mail it quotes, and the notes it puts before it.
constexpr std::array<std::string_view, 10> kQuotedHeaders = {
    "FROM", "SENT", "DATE", "TO", "CC", "BCC", "SUBJECT", "REPLY-TO", "IMPORTANCE", "ATTACHMENTS"};
constexpr std::array<std::string_view, 4> kForwardNotes = {"FORWARDED MESSAGE", "ORIGINAL MESSAGE",
                                                           "BEGIN FORWARDED", "FORWARDED BY"};

// Where the search for the first message may stop: at a line start, or within a line at the
// first letter of an opening header name.
constexpr ByteSet kFirstStops{"\nFDTS"};

// The name of the header field that `line` begins with ("Return-Path" of "Return-Path: <>"):
// a letter, then printable characters up to the colon. Empty when the line is no header line.
std::string_view fieldName(std::string_view line) {
    if (line.empty() || !((line[0] >= 'A' && line[0] <= 'Z') || (line[0] >= 'a' && line[0] <= 'z')))
        return {};
    std::size_t n = 1;
    while (n < line.size() && line[n] > ' ' && line[n] < '\x7F' && line[n] != ':') ++n;
    return n < line.size() && line[n] == ':' ? line.substr(0, n) : std::string_view{};
}

// Whether a line can stand in a header block: a header line, a folded continuation of one,
// or the postmark that opens the block.
bool isBlockLine(std::string_view line, bool first) {
    if (line.front() == ' ' || line.front() == '\t') return !first;
    if (first && line.starts_with(kSeparator)) return true;
    return !fieldName(line).empty() || IsRfcHeader(line.substr(0, kRfcWidth)) != kNoRfcHeader;
}

// Whether a line of a header block is one that only a delivered mail has: a postmark line
// at its start, or a header that mail programs do not show when they quote a mail.
bool isDeliveryHeader(std::string_view line, bool first) {
    if (first && line.starts_with(kSeparator)) return true;
    const std::string_view name = fieldName(line);
    if (name.empty()) return false;
    const std::string key = upper(name);
    return std::find(kQuotedHeaders.begin(), kQuotedHeaders.end(), key) == kQuotedHeaders.end();
}

}  // namespace

ReadMbox::ReadMbox(ReaderContext& context) : BlockReader(context) {
    parser_ = [this](LineQueue& queue, StagedMessage& message) {
        HeaderResult result;
        result.accepted = ParseInetHeader(this->context(), queue, message, 1, result.bodyStart);
        result.kind = kKindMail;
        return result;
    };
}

void ReadMbox::reset() {
    started_ = false;
    separators_ = false;
    fullHeaders_ = false;
    done_ = false;
    notBefore_ = 0;
    queue_.clear();
    line_ = {};
}

bool ReadMbox::prepare() {
    done_ = window().fileSize() == 0;
    return false;
}

bool ReadMbox::convert(std::uint8_t& status) {
    if (done_) return true;
    lines_.recycle();
    line_ = {};
    const bool first = !started_;
    if (first) {
        if (!findFirstMessage()) {
            done_ = true;
            return true;
        }
        started_ = true;
    }
    collect(true);
    if (first) fullHeaders_ = !separators_ && carriesDeliveryHeaders();
    collect(false);
    finishLast();
    MessageRules rules;
    rules.kind = kKindMail;
    rules.testSelection = false;
    rules.stageHeaderOnly = true;
    processMessage(status, queue_, parser_, rules);
    lines_.recycle();
    return done_;
}

// Moves to the first header line of the file and tells whether the file has separators;
// false when there is none. What lies before it belongs to no message.
bool ReadMbox::findFirstMessage() {
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        const bool lineStart = window().previous() == '\n';
        if (lineStart && rest.starts_with(kSeparator)) {
            separators_ = true;
            if (judge(rest).real) return true;
            separators_ = false;
        }
        const std::uint8_t kind = IsRfcHeader(rest.substr(0, kRfcWidth));
        if (kind != kNoRfcHeader &&
            (lineStart || (kind <= kRfcSubject && !isHeaderNameByte(window().previous()))))
            return true;
        std::size_t next = kFirstStops.find(rest, 1);
        if (next < rest.size() && rest[next] == '\n') ++next;
        consume(next);
    }
    return false;
}

// Collects the lines of the header block up to and with its blank line (header), or body
// lines up to the next message start or the end of the file.
void ReadMbox::collect(bool header) {
    // Only a body without separators needs a look within its lines.
    const bool lineEndsOnly = header || separators_;
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        if (!header && window().previous() == '\n' && startsMessage(rest, false)) return;
        const std::size_t run =
            lineEndsOnly ? runToLineEnd(rest) : runToHeaderName(rest, window().previous());
        lines_.append(rest.substr(0, run));
        const std::string_view at = rest.substr(run);
        // A line and its line end are taken in one step.
        if (const std::size_t lineEnd = at.starts_with("\r\n") ? 2 : (at.starts_with('\n') ? 1 : 0);
            lineEnd > 0) {
            const bool blankLine =
                (queue_.empty() || !queue_.back().continued) && isBlankText(line_.text);
            lines_.finishLine();
            consume(run + lineEnd);
            if (header && blankLine) return;
            continue;
        }
        if (run > 0) {
            consume(run);
            continue;
        }
        if (!header && startsMessage(rest, true)) {
            // What stood before the next message on its line stays with this one.
            finishLast();
            return;
        }
        lines_.append(rest.substr(0, 1));
        consume(1);
    }
}

// Whether the next message starts at the current byte: at a line start (withinLine false),
// or within a line.
bool ReadMbox::startsMessage(std::string_view rest, bool withinLine) {
    if (window().absolutePosition() < notBefore_) return false;
    if (separators_) {
        if (withinLine || !rest.starts_with(kSeparator)) return false;
    } else if (withinLine) {
        const std::uint8_t kind = IsRfcHeader(rest.substr(0, kRfcWidth));
        if (kind < kRfcFrom || kind > kRfcSubject || isHeaderNameByte(window().previous()))
            return false;
    } else if (IsRfcHeader(rest.substr(0, kRfcWidth)) == kNoRfcHeader && fieldName(rest).empty() &&
               !rest.starts_with(kSeparator)) {
        return false;
    }
    const Block block = judge(rest);
    // A later line of the same block starts no message either: it holds no more kinds.
    if (!block.real) notBefore_ = window().absolutePosition() + block.length;
    return block.real;
}

ReadMbox::Block ReadMbox::judge(std::string_view rest) const {
    unsigned kinds = 0;
    bool delivery = false;
    std::size_t position = 0;
    while (position < rest.size()) {
        const std::size_t lf = rest.find('\n', position);
        std::string_view line = rest.substr(
            position, lf == std::string_view::npos ? std::string_view::npos : lf - position);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // A line of text ends the block as a blank line does: the lines of a paragraph after
        // a quoted header name do not make it a header.
        if (isBlankText(line) || !isBlockLine(line, position == 0)) break;
        const std::uint8_t kind = IsRfcHeader(line.substr(0, kJudgedWidth));
        if (kind >= kRfcFrom && kind <= kRfcSubject) kinds |= 1u << kind;
        if (!delivery) delivery = isDeliveryHeader(line, position == 0);
        position = lf == std::string_view::npos ? rest.size() : lf + 1;
    }
    Block block;
    block.length = position;
    block.real = std::popcount(kinds) >= (separators_ ? kRealKindsAfterPostmark : kRealKinds);
    if (block.real && !separators_)
        block.real = (delivery || !fullHeaders_) && !followsForwardNote();
    return block;
}

// Whether the last line with text before the current byte names a forwarded or quoted mail.
bool ReadMbox::followsForwardNote() const {
    const auto names = [](std::string_view text) {
        const std::string key = upper(text);
        return std::any_of(
            kForwardNotes.begin(), kForwardNotes.end(),
            [&key](std::string_view note) { return key.find(note) != std::string::npos; });
    };
    if (!isBlankText(line_.text)) return names(line_.text);
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
        if (!isBlankText(it->text)) return names(it->text);
    return false;
}

bool ReadMbox::carriesDeliveryHeaders() const {
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        if (i > 0 && queue_[i - 1].continued) continue;
        if (isDeliveryHeader(queue_[i].text, i == 0)) return true;
    }
    return false;
}

// The line that no line end closed is still the message's last line; a lone CR of a cut
// CR LF goes.
void ReadMbox::finishLast() {
    if (line_.text.ends_with('\r')) line_.text.remove_suffix(1);
    if (!line_.text.empty() || (!queue_.empty() && queue_.back().continued)) lines_.finishLine();
}

// The bytes from the current one to the window's end, or to the file's end within it.
std::string_view ReadMbox::rest() const {
    return done_ ? std::string_view{} : window().rest().bytes;
}

// Takes `count` bytes of rest(); the file is done when they were its last.
void ReadMbox::consume(std::size_t count) {
    if (count > 0 && !window().advance(count)) done_ = true;
}

}  // namespace qv
