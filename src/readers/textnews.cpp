// The text news reader (see textnews.h).
//
// The reader looks for separators only where one can begin: the first byte by byte among the
// bytes that can start one, the later ones at line starts. Between them it takes whole lines
// from the source window through WindowLines.
#include "readers/textnews.h"

#include <algorithm>
#include <string>

#include "readers/cisaddress.h"
#include "readers/newsheader.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

constexpr std::string_view kVirtualAccess = "VirtualAccess";
constexpr std::string_view kDashLine = "----------";
constexpr std::string_view kCommentTo = "Comment to ";
constexpr std::string_view kMboxFrom = "From ";
constexpr std::size_t kVirtualAccessEquals = 10;
constexpr std::size_t kNewsEquals = 8;
// The style of an "Agent News" or "Unix News" file is decided by its first bytes.
constexpr std::size_t kStyleBytes = 300;
// IsMboxFrom sees this much, and a message must have this much after its "From ".
constexpr std::size_t kMboxWidth = 100;
// No separator is looked for this near the file's end: nothing could follow it.
constexpr std::uint64_t kSeparatorMargin = 11;
// A separator test looks this far ahead, so a run of the search leaves it in the window.
constexpr std::size_t kLookahead = 128;
constexpr std::size_t kSectionNameWidth = 30;
// The title line's "_" stands within the section text's first 29 characters.
constexpr std::size_t kSectionUnderscore = 29;
// The title line's message number ends at a comma within its first 50 characters, and its
// date follows "chars, " found no later than the 82nd.
constexpr std::size_t kNumberCommaLimit = 50;
constexpr std::size_t kCharsLimit = 82;
constexpr std::string_view kChars = "chars, ";
// A forum message's reference counts when it is at most this far below its own number.
constexpr std::uint32_t kReferenceRange = 30000;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number that a text of digits alone gives (blanks around them allowed); -1 otherwise.
std::int64_t numberOf(std::string_view text) {
    text = clip(text);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), isDigit))
        return -1;
    std::int64_t n = 0;
    for (const char c : text) n = n * 10 + (c - '0');
    return n;
}

bool equalsLine(std::string_view text, std::size_t count) {
    return text.size() == count && text.find_first_not_of('=') == std::string_view::npos;
}

// The forum fields of a "VirtualAccess" title line: "FORUM/S3_Section #12345, 678 chars,
// 05-Jan-98 10:05". False when it names no forum or no message number.
bool readTitle(std::string_view title, StagedMessage& message) {
    const std::size_t slash = title.find('/', 1);
    if (slash == std::string_view::npos) return false;
    const std::string forum(clip(upper(title.substr(0, slash))));
    if (forum.find_first_not_of(' ') == std::string::npos) return false;

    const std::size_t blank = title.find(' ', slash + 1);
    const std::string_view section = title.substr(
        slash + 1, blank == std::string_view::npos ? std::string_view::npos : blank - slash - 1);
    const std::size_t underscore = section.find('_');
    std::int64_t sectionNumber = 0;
    std::string_view sectionName = section;
    if (underscore != std::string_view::npos && underscore < kSectionUnderscore) {
        sectionNumber = std::max<std::int64_t>(numberOf(section.substr(1, underscore - 1)), 0);
        sectionName = section.substr(underscore + 1);
    }

    std::int64_t number = -1;
    std::size_t comma = std::string_view::npos;
    if (blank != std::string_view::npos && blank + 1 < title.size() && title[blank + 1] == '#') {
        comma = title.find(',', blank + 2);
        if (comma != std::string_view::npos && comma < kNumberCommaLimit)
            number = numberOf(title.substr(blank + 2, comma - blank - 2));
    }
    if (number <= 0 || number > 0xFFFFFFFFLL) return false;

    message.forDescription = forum;
    message.sectionNumber = static_cast<std::uint8_t>(std::min<std::int64_t>(sectionNumber, 255));
    message.secDescription = std::string(clip(sectionName.substr(0, kSectionNameWidth)));
    message.msgNumber = static_cast<std::uint32_t>(number);
    message.date = 0;
    const std::size_t chars = title.find(kChars, comma);
    if (chars != std::string_view::npos && chars < kCharsLimit) {
        const std::string_view d = title.substr(chars + kChars.size());
        // "05-Jan-98" or "05-Jan-1998": a digit after the second one of the year makes four.
        const bool longYear = d.size() > 9 && isDigit(d[9]);
        const std::int64_t day = numberOf(d.substr(0, 2));
        const std::int64_t year = numberOf(d.substr(7, longYear ? 4 : 2));
        if (d.size() >= 9 && day >= 0 && year >= 0)
            message.date = MonthDate(static_cast<std::int32_t>(day),
                                     static_cast<std::int32_t>(year), upper(d.substr(3, 3)));
    }
    return true;
}

}  // namespace

std::size_t IsMboxFrom(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return 0;
    // A file with LF line ends has its "From " lines end so too.
    const std::size_t length = lf > 0 && text[lf - 1] == '\r' ? lf - 1 : lf;
    return text.substr(0, length).find('@') != std::string_view::npos ? length : 0;
}

ReadTextNews::ReadTextNews(ReaderContext& context) : BlockReader(context) {
    parser_ = [this](LineQueue& queue, StagedMessage& message) { return parse(queue, message); };
}

void ReadTextNews::reset() {
    virtualAccess_ = false;
    style_ = Style::none;
    lf_ = false;
    walk_.reset();
    queue_.clear();
    line_ = {};
}

bool ReadTextNews::prepare() {
    virtualAccess_ = clip(context().importTypeName()) == kVirtualAccess;
    if (window().fileSize() == 0) walk_.setDone();
    if (virtualAccess_) {
        style_ = Style::equals;
        return false;
    }
    const std::string_view start = window().window().substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(kStyleBytes, window().fileSize())));
    for (std::size_t i = 0; i < start.size(); ++i) {
        const std::string_view at = window().window().substr(i);
        if (at.starts_with("=====")) {
            if (at.starts_with("========")) {
                style_ = Style::equals;
                break;
            }
        } else if (at.starts_with(kMboxFrom) && IsMboxFrom(at.substr(0, kMboxWidth)) > 0) {
            style_ = Style::mbox;
            break;
        }
    }
    return false;
}

// The separator test at the start of `rest`. Within a message an "=" separator must end in the
// message's own line end.
ReadTextNews::Separator ReadTextNews::separatorAt(std::string_view rest, bool inMessage) const {
    Separator s;
    if (style_ == Style::equals) {
        const std::size_t count = virtualAccess_ ? kVirtualAccessEquals : kNewsEquals;
        if (rest.size() <= count ||
            rest.substr(0, count).find_first_not_of('=') != std::string_view::npos)
            return s;
        const std::string_view after = rest.substr(count);
        if (after.starts_with("\r\n") && (!inMessage || !lf_)) {
            s.lineEnd = 2;
        } else if (after.starts_with('\n') && (!inMessage || lf_)) {
            s.lineEnd = 1;
        } else {
            return s;
        }
        s.found = true;
        s.length = count;
    } else if (style_ == Style::mbox) {
        if (!rest.starts_with(kMboxFrom)) return s;
        // `rest` runs to the file's end when the window holds it.
        s.tooShort = walk_.restToFileEnd() && rest.size() < kMboxWidth;
        s.length = IsMboxFrom(rest.substr(0, kMboxWidth));
        if (s.length == 0) return s;
        s.lineEnd = rest[s.length] == '\r' ? 2 : 1;
        s.found = true;
    }
    return s;
}

// Moves to the next separator, byte by byte; false when the file ends first.
bool ReadTextNews::findSeparator(Separator& found) {
    const char opener = style_ == Style::mbox ? 'F' : '=';
    for (std::string_view rest = walk_.rest(); !rest.empty(); rest = walk_.rest()) {
        const bool toFileEnd = walk_.restToFileEnd();
        const std::size_t usable =
            toFileEnd ? rest.size() : rest.size() - std::min(kLookahead, rest.size());
        std::size_t k = rest.find(opener);
        for (; k != std::string_view::npos && k < usable; k = rest.find(opener, k + 1)) {
            if (window().absolutePosition() + k + kSeparatorMargin >= window().fileSize())
                return false;
            found = separatorAt(rest.substr(k), false);
            if (found.found) {
                walk_.consume(k);
                return true;
            }
        }
        if (toFileEnd) return false;
        walk_.consume(usable);
    }
    return false;
}

// Starts the message's queue with its separator line, and for "VirtualAccess" a second ten-"="
// line right after it.
void ReadTextNews::takeSeparator(const Separator& separator) {
    lf_ = separator.lineEnd == 1;
    const std::string_view rest = walk_.rest();
    lines_.append(rest.substr(0, separator.length));
    lines_.finishLine();
    walk_.consume(separator.length + separator.lineEnd);
    if (virtualAccess_ && !walk_.done()) {
        const Separator second = separatorAt(walk_.rest(), true);
        if (second.found) {
            lines_.append(walk_.rest().substr(0, second.length));
            lines_.finishLine();
            walk_.consume(second.length + second.lineEnd);
        }
    }
}

// Collects the message's lines up to the next separator (returned) or the file's end (a
// separator not found).
ReadTextNews::Separator ReadTextNews::collect() {
    const LineEnd end = lf_ ? LineEnd::lf : LineEnd::crLf;
    while (!walk_.done()) {
        // Whole lines of the window in one pass; the line across its end through takeLine.
        Separator found;
        bool stopped = false;
        const std::size_t taken =
            walk_.eachLine(lines_, end, kLookahead, stopped, [&](std::string_view at, std::size_t) {
                if (at.front() == (style_ == Style::mbox ? 'F' : '=')) {
                    found = separatorAt(at, true);
                    if (found.found) return WindowLines::Step::leave;
                }
                return WindowLines::Step::next;
            });
        if (found.found) return found;
        if (taken > 0 || walk_.done()) continue;
        const Separator next = separatorAt(walk_.rest(), true);
        if (next.found) return next;
        if (walk_.takeLine(lines_, end) == WindowLines::Stop::fileEnd) break;
    }
    return {};
}

bool ReadTextNews::convert(std::uint8_t& status) {
    if (walk_.done() || style_ == Style::none) return true;
    Separator separator;
    if (!findSeparator(separator)) {
        walk_.setDone();
        return true;
    }
    const MessageRules rules{0, true, false};
    for (;;) {
        if (separator.tooShort) {
            // Too short to hold a message: it is told as skipped, not taken for one.
            ++context().counters().skipped;
            walk_.setDone();
            return true;
        }
        lines_.recycle();
        line_ = {};
        takeSeparator(separator);
        const std::size_t separatorLines = queue_.size();
        separator = collect();
        // Two separators with nothing between them make no message.
        if (queue_.size() > separatorLines) processMessage(status, queue_, parser_, rules);
        lines_.recycle();
        if (!separator.found) {
            walk_.setDone();
            return true;
        }
    }
}

HeaderResult ReadTextNews::parse(LineQueue& queue, StagedMessage& message) {
    HeaderResult result;
    const std::size_t count = queue.size();
    const auto text = [&](std::size_t n) {
        return n <= count ? std::string_view(queue[n - 1].text) : std::string_view{};
    };
    std::size_t first = 2;
    std::string_view title, comment;
    if (virtualAccess_) {
        std::size_t i = 2;
        if (equalsLine(text(i), kVirtualAccessEquals)) ++i;
        title = text(i++);
        if (text(i) != kDashLine) {
            comment = text(i++);
            if (text(i) != kDashLine) return result;
        }
        first = i + 1;
    }
    const NewsHeader header = ParseNewsHeader(context(), queue, message, nullptr, first);
    result.kind = header.kind;
    result.bodyStart = header.bodyStart;
    if (header.kind == 0) return result;
    if (header.kind == kKindForum) {
        if (!readTitle(title, message)) return result;
        if (comment.starts_with(kCommentTo)) {
            // The number is the digits after the prefix, to the last of them.
            const std::int64_t ref = LeadingNumber(comment.substr(kCommentTo.size()));
            const bool stands =
                ref > 0 && ref <= message.msgNumber && message.msgNumber - ref <= kReferenceRange;
            message.refNumber = stands ? static_cast<std::uint32_t>(ref) : 0;
        }
    }
    // An article that names no group has no database to go to.
    if (header.kind == kKindNewsgroup && clip(message.forDescription).empty()) return result;
    result.accepted = true;
    return result;
}

}  // namespace qv
