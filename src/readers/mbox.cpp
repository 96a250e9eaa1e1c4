// The mailbox reader (see mbox.h).
//
// The reader works on the source window in runs: it looks for the next byte that can matter
// (a line end, or in a file without separators the first letter of an opening header name),
// takes the bytes before it in one piece and tests for a block start only at the start of the
// window's rest, where at least 9,999 bytes can be seen unless the file ends sooner. A block
// that may start a message is taken out of the window whole, as the file has it, and judged
// there: a header longer than the window is judged by all its lines. A block that starts no
// message goes on in the body as if it had never been looked at.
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
constexpr std::array<std::string_view, 4> kOpeningNames = {"From:", "Date:", "To:", "Subject:"};
// The kinds of a block as bits: 1 << kind for the four, this one for another known header.
constexpr unsigned kOtherHeaderBit = 1;
constexpr unsigned kFourKinds = 0x1E;

// Where the search for the first message may stop: at a line start, or within a line at the
// first letter of an opening header name.
constexpr ByteSet kFirstStops{"\nFDTS"};

bool opensHeader(std::string_view text) {
    return std::any_of(kOpeningNames.begin(), kOpeningNames.end(),
                       [text](std::string_view name) { return text.starts_with(name); });
}

// Whether `line` begins with a header field's name and its colon: printable characters other
// than the colon, whatever the first of them (">Received:" of a mailer that quoted a postmark
// is as good a name as "Received:").
bool isFieldLine(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && static_cast<unsigned char>(line[n]) > ' ' &&
           static_cast<unsigned char>(line[n]) < 0x7F && line[n] != ':')
        ++n;
    return n > 0 && n < line.size() && line[n] == ':';
}

// The `length` bytes of a line before its LF, without the CR of a CR LF.
std::string_view lineBefore(std::string_view text, std::size_t length) {
    std::string_view line = text.substr(0, length);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

// Whether the postmark line at the start of `rest` opens a header: it names its sender's
// address, or a header line follows it.
bool isPostmark(std::string_view rest, std::uint8_t kind) {
    if (!rest.starts_with(kSeparator)) return false;
    if (kind != kNoRfcHeader) return true;
    const std::size_t lf = rest.find('\n');
    return lf != std::string_view::npos && isFieldLine(rest.substr(lf + 1));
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
    done_ = false;
    pending_.clear();
    queue_.clear();
    line_ = {};
}

bool ReadMbox::prepare() {
    done_ = window().fileSize() == 0;
    return false;
}

bool ReadMbox::convert(std::uint8_t& status) {
    if (!started_) {
        started_ = true;
        if (!findFirstMessage()) return true;
    }
    // The header block of this message waits since the last call (or the search above).
    if (pending_.empty()) return true;
    lines_.recycle();
    line_ = {};
    feed(pending_);
    pending_.clear();
    collectBody();
    finishLast();
    MessageRules rules;
    rules.kind = kKindMail;
    rules.testSelection = false;
    rules.stageHeaderOnly = true;
    processMessage(status, queue_, parser_, rules);
    lines_.recycle();
    return pending_.empty();
}

// Moves to the first header line of the file, takes its block and tells whether the file has
// separators; false when there is none. What lies before it belongs to no message.
bool ReadMbox::findFirstMessage() {
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        const bool lineStart = window().previous() == '\n';
        const std::uint8_t kind = IsRfcHeader(rest.substr(0, kRfcWidth));
        if (lineStart && isPostmark(rest, kind)) {
            takeBlock();
            separators_ = judge(pending_, true).real;
            return true;
        }
        if (kind != kNoRfcHeader &&
            (lineStart || (kind <= kRfcSubject && !isHeaderNameByte(window().previous())))) {
            takeBlock();
            return true;
        }
        std::size_t next = kFirstStops.find(rest, 1);
        if (next < rest.size() && rest[next] == '\n') ++next;
        consume(next);
    }
    return false;
}

// Collects body lines up to the block that starts the next message, which is left in
// pending_, or to the end of the file.
void ReadMbox::collectBody() {
    if (separators_) {
        collectBody<true>();
    } else {
        collectBody<false>();
    }
}

// collectBody for a file with separators or without: each kind has a loop of its own.
template <bool kSeparators>
void ReadMbox::collectBody() {
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        // Only a body without separators needs a look within its lines; its first line end or
        // colon serves the test for a block start too.
        const std::size_t firstStop = kSeparators ? 0 : kLineEndOrColon.findNear(rest);
        // A block without separators opens only where a colon comes first or at a postmark:
        // the other lines are let by without a call.
        if (window().previous() == '\n' &&
            (kSeparators
                 ? rest.starts_with(kSeparator)
                 : (rest.front() == 'F' || (firstStop < rest.size() && rest[firstStop] == ':')) &&
                       opensBlock(rest, firstStop))) {
            if (takeCandidate()) return;
            continue;
        }
        const std::size_t run = kSeparators ? runToLineEnd(rest)
                                            : runToHeaderName(rest, window().previous(), firstStop);
        lines_.append(rest.substr(0, run));
        const std::string_view at = rest.substr(run);
        // A line and its line end are taken in one step.
        if (const std::size_t lineEnd = at.starts_with("\r\n") ? 2 : (at.starts_with('\n') ? 1 : 0);
            lineEnd > 0) {
            lines_.finishLine();
            consume(run + lineEnd);
            continue;
        }
        if (run > 0) {
            consume(run);
            continue;
        }
        if (!kSeparators && opensHeader(rest) && !isHeaderNameByte(window().previous())) {
            if (takeCandidate()) return;
            continue;
        }
        lines_.append(rest.substr(0, 1));
        consume(1);
    }
}

// Whether a block that may start a message begins at this line start of a file without
// separators; `firstStop` is where the first line end or colon of `rest` is.
bool ReadMbox::opensBlock(std::string_view rest, std::size_t firstStop) {
    // Every header IsRfcHeader knows is a field line, or else a postmark. A field line's name
    // runs to the first colon, and no line end comes before it.
    const bool fieldLine = firstStop > 0 && firstStop < rest.size() && rest[firstStop] == ':' &&
                           isFieldLine(rest.substr(0, firstStop + 1));
    return fieldLine || rest.starts_with(kSeparator);
}

// Takes the block at the current byte and judges it: true when it starts the next message,
// whose header then waits in pending_; otherwise its lines go on in this message's body.
bool ReadMbox::takeCandidate() {
    takeBlock();
    const Judgement judgement = judge(pending_, separators_);
    if (!judgement.real) {
        feed(pending_);
        pending_.clear();
        return false;
    }
    if (judgement.start > 0) {
        feed(std::string_view(pending_).substr(0, judgement.start));
        pending_.erase(0, judgement.start);
    }
    return true;
}

// Takes the block at the current byte into pending_: its lines up to and with its blank line,
// or to the end of the file.
void ReadMbox::takeBlock() {
    pending_.clear();
    // Where in pending_ the line being taken starts: before its end when a part of the window
    // ended within it.
    std::size_t lineStart = 0;
    for (std::string_view rest = this->rest(); !rest.empty(); rest = this->rest()) {
        if (lineStart < pending_.size()) {
            const std::size_t lf = rest.find('\n');
            const std::size_t n = lf == std::string_view::npos ? rest.size() : lf + 1;
            pending_.append(rest.substr(0, n));
            consume(n);
            if (lf == std::string_view::npos) continue;
            const std::string_view line = std::string_view(pending_).substr(lineStart);
            if (isBlankText(lineBefore(line, line.size() - 1))) return;
            lineStart = pending_.size();
            continue;
        }
        // The lines that start in this part of the window are looked at where they are, and
        // taken in one piece.
        std::size_t n = 0;
        for (std::size_t lf = rest.find('\n'); lf != std::string_view::npos;
             lf = rest.find('\n', n)) {
            const bool blank = isBlankText(lineBefore(rest.substr(n), lf - n));
            n = lf + 1;
            if (blank) {
                pending_.append(rest.substr(0, n));
                consume(n);
                return;
            }
        }
        lineStart = pending_.size() + n;
        pending_.append(rest);
        consume(rest.size());
    }
}

// Judges a block by the kinds its lines hold, as the block after a postmark or as any other.
ReadMbox::Judgement ReadMbox::judge(std::string_view block, bool postmark) {
    unsigned kinds = 0;
    // What the header lines after the block's last line of text hold, and where they start.
    unsigned kindsAfterText = 0;
    std::size_t afterText = 0;
    for (std::size_t position = 0; position < block.size();) {
        const std::size_t lf = block.find('\n', position);
        const std::size_t next = lf == std::string_view::npos ? block.size() : lf + 1;
        const std::string_view line = lineBefore(
            block.substr(position), (lf == std::string_view::npos ? block.size() : lf) - position);
        if (isBlankText(line)) break;
        const std::uint8_t kind = IsRfcHeader(line.substr(0, kJudgedWidth));
        if (kind == kNoRfcHeader && position > 0 && line.front() != ' ' && line.front() != '\t' &&
            !isFieldLine(line)) {
            kindsAfterText = 0;
            afterText = next;
        }
        const unsigned bit = kind == kNoRfcHeader  ? 0
                             : kind <= kRfcSubject ? 1u << kind
                                                   : kOtherHeaderBit;
        kinds |= bit;
        kindsAfterText |= bit;
        position = next;
    }
    Judgement judgement;
    judgement.real =
        std::popcount(kinds & kFourKinds) >= (postmark ? kRealKindsAfterPostmark : kRealKinds);
    // A postmark marks where its message starts.
    if (judgement.real && !postmark && afterText > 0 && kindsAfterText == kinds)
        judgement.start = afterText;
    return judgement;
}

// Cuts bytes taken from the file into the message's lines, as the body's own are cut; a line
// the bytes do not end stays in progress.
void ReadMbox::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        if (lf == std::string_view::npos) {
            lines_.append(bytes);
            return;
        }
        lines_.append(lineBefore(bytes, lf));
        lines_.finishLine();
        bytes.remove_prefix(lf + 1);
    }
}

// The line that no line end closed is still the message's last line; a lone CR of a cut
// CR LF goes.
void ReadMbox::finishLast() {
    if (line_.text.ends_with('\r')) line_.text.remove_suffix(1);
    if (!line_.text.empty() || (!queue_.empty() && queue_.back().continued)) lines_.finishLine();
}

}  // namespace qv
