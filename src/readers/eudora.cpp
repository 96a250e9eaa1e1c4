// The Eudora mailbox reader and its table of contents (see eudora.h).
//
// The reader walks the source window in runs of bytes rather than byte by byte: it looks for
// the next line end and the next separator in what the window holds, appends the run to the
// line in one go and moves the window over it. A run never takes the last kLookahead bytes of
// a window that the file goes on beyond, so that a separator is always seen whole.
#include "readers/eudora.h"

#include <algorithm>
#include <memory>
#include <string>

#include "readers/inetheader.h"

namespace qv {

namespace {

constexpr std::string_view kTocExtension = "TOC";
constexpr std::string_view kTocMarker = "\xFF\xFF\xFF\xFF\xFF\xFF";
constexpr char kTocMarkerByte = '\xFF';
// The message's offset stands this far from the start of its entry's marker.
constexpr std::size_t kTocOffsetAt = 38;
constexpr std::size_t kTocEntryReach = kTocOffsetAt + 4;
// A separator counts only with at least this much of the file from its first byte on.
constexpr std::uint64_t kSeparatorMargin = 13;
constexpr std::size_t kLookahead = 16;

// A line of the mailbox is looked at where it may stop: its line end, or a '?' that may be the
// first of a separator's, so that one scan finds both.
constexpr ByteSet kLineStops{"\n?"};
constexpr std::size_t kSeparatorMark = kEudoraSeparator.find('?');

// The first separator that starts among the first `usable` bytes of `bytes` before their first
// LF, npos when none does; `lf` becomes that LF when the scan reached it (else npos).
std::size_t findSeparator(std::string_view bytes, std::size_t usable, std::size_t& lf) {
    const std::string_view scanned = bytes.substr(0, usable);
    const auto startsAt = [bytes](std::size_t s) {
        return bytes.substr(s).starts_with(kEudoraSeparator);
    };
    lf = std::string_view::npos;
    for (std::size_t i = kLineStops.find(scanned); i < usable;
         i = kLineStops.find(scanned, i + 1)) {
        if (bytes[i] == '\n') {
            lf = i;
            return std::string_view::npos;
        }
        if (i >= kSeparatorMark && startsAt(i - kSeparatorMark)) return i - kSeparatorMark;
    }
    // A separator that starts just before `usable` has its mark after it.
    for (std::size_t s = usable - std::min(usable, kSeparatorMark); s < usable; ++s)
        if (startsAt(s)) return s;
    return std::string_view::npos;
}

std::uint32_t littleEndian32(std::string_view bytes) {
    std::uint32_t n = 0;
    for (std::size_t i = 4; i-- > 0;) n = n << 8 | static_cast<unsigned char>(bytes[i]);
    return n;
}

}  // namespace

std::vector<std::uint64_t> ReadEudoraTOC(ReaderContext& context) {
    std::vector<std::uint64_t> positions;
    const std::string name = context.sourceFileName();
    if (name.size() < 4 || name[name.size() - 4] != '.') return positions;
    const std::unique_ptr<CompanionFile> file =
        context.openCompanion(name.substr(0, name.size() - 3) + std::string(kTocExtension));
    if (!file) return positions;

    SourceWindow toc;
    CompanionFile& source = *file;
    if (!toc.start(source.size(),
                   [&source](std::string& block) { return source.readBlock(block); }))
        return {};
    for (;;) {
        const SourceWindow::Rest rest = toc.rest();
        const std::size_t usable = rest.usable(kTocEntryReach);
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = rest.bytes.find(kTocMarker, from);
            if (at == std::string_view::npos || at >= usable) break;
            // An entry counts when its offset lies within the file.
            if (at + kTocEntryReach > rest.bytes.size()) break;
            if (rest.bytes[at + kTocMarker.size()] == kTocMarkerByte) {
                from = at + 1;
                continue;
            }
            positions.push_back(
                positions.empty()
                    ? 1
                    : 1 + std::uint64_t{littleEndian32(rest.bytes.substr(at + kTocOffsetAt, 4))});
            from = at + kTocOffsetAt + 1;
        }
        if (rest.toFileEnd || !toc.advance(std::max(usable, from))) break;
    }
    // A table cut short would pass over messages it still lists.
    if (toc.failed()) return {};
    return positions;
}

void ReadEudora::reset() {
    listed_.clear();
    queue_.clear();
    line_ = {};
    done_ = false;
}

bool ReadEudora::prepare() {
    listed_ = ReadEudoraTOC(context());
    std::sort(listed_.begin(), listed_.end());
    return false;
}

bool ReadEudora::listed(std::uint64_t position) const {
    return listed_.empty() || std::binary_search(listed_.begin(), listed_.end(), position);
}

bool ReadEudora::convert(std::uint8_t& status) {
    const HeaderParser parser = [this](LineQueue& queue, StagedMessage& message) {
        HeaderResult header;
        header.kind = kKindMail;
        header.accepted = ParseMailHeader(context(), queue, message, 1, header.bodyStart);
        return header;
    };
    const MessageRules rules{kKindMail, false, false};
    while (!done_ && findMessageStart()) {
        const bool more = collectMessage();
        processMessage(status, queue_, parser, rules);
        lines_.recycle();
        if (!more) break;
    }
    done_ = true;
    return true;
}

// Moves to the next separator that starts a listed message; false (at the file's end) when
// there is none.
bool ReadEudora::findMessageStart() {
    SourceWindow& win = window();
    for (;;) {
        const SourceWindow::Rest rest = win.rest();
        const std::uint64_t a = win.absolutePosition();
        const std::size_t usable = rest.usable(kLookahead);
        const std::string_view room =
            rest.bytes.substr(0, std::min(rest.bytes.size(), usable + kEudoraSeparator.size()));
        for (std::size_t from = 0;;) {
            const std::size_t s = room.find(kEudoraSeparator, from);
            if (s == std::string_view::npos || s >= usable) break;
            if (a + s + kSeparatorMargin >= win.fileSize()) break;
            if (listed(a + s)) {
                win.advance(s);
                return true;
            }
            from = s + 1;
        }
        if (rest.toFileEnd) {
            win.advance(rest.bytes.size());
            return false;
        }
        win.advance(usable);
    }
}

// The message at the current separator: its separator line, then its lines up to the next
// separator or the file's end. False when the file has ended.
bool ReadEudora::collectMessage() {
    queue_.clear();
    line_ = {};
    LineStop stop = takeLine(false);
    while (stop == LineStop::lineEnd) stop = takeLine(true);
    return stop != LineStop::fileEnd;
}

// Takes the rest of the current line into the queue. A separator (when tested) ends the line
// where it stands, without being taken.
ReadEudora::LineStop ReadEudora::takeLine(bool testSeparator) {
    SourceWindow& win = window();
    for (;;) {
        const SourceWindow::Rest rest = win.rest();
        if (rest.bytes.empty()) {
            lines_.endBegunLine();
            return LineStop::fileEnd;
        }
        const std::string_view bytes = rest.bytes;
        const std::size_t usable = rest.usable(kLookahead);
        std::size_t lf = std::string_view::npos;
        if (testSeparator) {
            const std::size_t s = findSeparator(bytes, usable, lf);
            if (s != std::string_view::npos &&
                win.absolutePosition() + s + kSeparatorMargin < win.fileSize()) {
                lines_.append(bytes.substr(0, s));
                win.advance(s);
                lines_.endBegunLine();
                return LineStop::separator;
            }
            // A later separator of the line would be nearer still to the file's end.
            if (s != std::string_view::npos) lf = bytes.substr(0, usable).find('\n', s);
        } else {
            lf = bytes.substr(0, usable).find('\n');
        }
        if (lf != std::string_view::npos) {
            std::string_view text = bytes.substr(0, lf);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            lines_.append(text);
            lines_.finishLine();
            return win.advance(lf + 1) ? LineStop::lineEnd : LineStop::fileEnd;
        }
        if (rest.toFileEnd) {
            // A last line without its line end still belongs to the message.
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
