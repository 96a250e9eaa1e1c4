// The news header parser (see newsheader.h).
//
// The walk over the header lines keeps everything it learns in one State, so that a mail or
// forum header that never sees the fields that end it can be taken back to where its first
// blank line stood. The TID pairs are staged once the header is read.
#include "readers/newsheader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "readers/inetheader.h"
#include "readers/mime.h"
#include "readers/newslines.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

constexpr std::size_t kValueWidth = 100;
constexpr std::size_t kReferenceWidth = 400;
constexpr std::size_t kIdWidth = 60;
constexpr std::size_t kHeadingWidth = 50;
constexpr std::size_t kAddressWidth = 60;
constexpr std::size_t kNameWidth = 40;
// The header tests look at this much of a line: the longest name they compare,
// "CONTENT-TYPE: MULTIPART", and a character more.
constexpr std::size_t kHeadWidth = 24;
// "CONTENT-TYPE: MULTIPART" is 23 characters; its parameters follow.
constexpr std::size_t kMultipartParameters = 24;
constexpr std::size_t kMultipartWithParameters = 32;
// A Gravity article's first body line starts with these bytes and a tag of five in all.
constexpr std::string_view kGravityBody{"\x00\x02\xFF", 3};
constexpr std::size_t kGravityTag = 5;

// The formats whose senders and receivers are Internet addresses.
constexpr std::array<std::string_view, 5> kInternetFormats = {
    "Agent News", "IE News", "Outlook Express News", "Unix News", "Gravity"};

std::string_view leftJustified(std::string_view s) {
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
}

std::string cut(std::string_view s, std::size_t width) {
    return std::string(clip(s.substr(0, std::min(s.size(), width))));
}

// The value after a header name of `nameLength` characters: the blanks after the colon are no
// part of it, so a value written right after the colon keeps its first character as one
// written after a blank does. At most `width` characters.
std::string_view valueAfter(std::string_view line, std::size_t nameLength,
                            std::size_t width = kValueWidth) {
    if (nameLength >= line.size()) return {};
    const std::string_view v = leftJustified(line.substr(nameLength));
    return v.substr(0, std::min(v.size(), width));
}

// The first characters of a line in upper case, without an allocation. The names compared with
// them are ASCII, and no byte above ASCII has an ASCII upper case: a-z alone are changed, all
// of the buffer at once.
class Head {
public:
    explicit Head(std::string_view text) : size_(std::min(text.size(), kHeadWidth)) {
        std::memcpy(buffer_.data(), text.data(), size_);
        for (char& c : buffer_) {
            const auto u = static_cast<unsigned char>(c);
            c = static_cast<char>(u - (static_cast<unsigned char>(u - 'a') < 26 ? 32 : 0));
        }
    }
    bool is(std::string_view name) const { return view().starts_with(name); }
    std::string_view view() const { return {buffer_.data(), size_}; }

private:
    std::array<char, kHeadWidth> buffer_{};
    std::size_t size_;
};

// Whether a line has the shape of a header line: a name without blanks and its colon, or the
// "Reply To:" of the forum exports.
bool headerShaped(std::string_view text, const Head& head) {
    if (head.is("REPLY TO:")) return true;
    // A name is short: a plain loop over it, not a search call per character.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return i > 0;
        if (c == ' ' || c == '\t') return false;
    }
    return false;
}

// A receiver value as the parsers pass it on: left-justified, without a trailing "(X)".
std::string_view receiverValue(std::string_view to) {
    std::string_view v = clip(leftJustified(to));
    if (v.size() > 3 && v.ends_with("(X)")) v = clip(v.substr(0, v.size() - 3));
    return v;
}

// A References line's value together with the lines that go on in it: the records a long line
// was cut into, and the folded lines after it that start with a blank or a tab. The id of the
// article answered is the last one of all of them.
std::string referenceValue(const LineQueue& queue, std::size_t index, std::size_t nameLength) {
    std::string value(valueAfter(queue[index].text, nameLength, kReferenceWidth));
    for (std::size_t k = index + 1; k < queue.size(); ++k) {
        const std::string_view next = queue[k].text;
        const bool goesOn = queue[k - 1].continued;
        if (!goesOn && (next.empty() || (next[0] != ' ' && next[0] != '\t') || isBlankText(next)))
            break;
        if (!goesOn) value += ' ';
        value += next;
    }
    return value;
}

struct State {
    std::uint8_t kind = kKindMail;
    std::uint32_t nextId = 0;
    std::uint32_t msgNumber = 0;
    std::uint32_t refNumber = 0;
    std::string group;
    std::string_view sender, date, subject, receiver;
    bool senderSeen = false, dateSeen = false, subjectSeen = false, receiverSeen = false;
    bool boundaryWanted = false;
    std::string boundary;
    std::int64_t lines = 0;
    bool cacheValid = false;
    std::vector<StagedId> ids;

    std::uint32_t take() { return nextId++; }
    void stageId(std::string_view id, std::uint32_t number) {
        ids.push_back({cut(id, kIdWidth), number});
    }
};

}  // namespace

std::string LastReference(std::string_view value) {
    std::size_t end = value.size();
    while (end > 0 && (value[end - 1] == ' ' || value[end - 1] == '\t')) --end;
    std::size_t start = end;
    while (start > 0 && value[start - 1] != ' ' && value[start - 1] != '\t') --start;
    return cut(value.substr(start, end - start), kIdWidth);
}

NewsHeader ParseNewsHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                           const CachedHeader* cached, std::size_t first) {
    NewsHeader result;
    const std::string_view format = clip(context.importTypeName());
    const bool internetFormat = std::find(kInternetFormats.begin(), kInternetFormats.end(),
                                          format) != kInternetFormats.end();
    const bool gravity = format == "Gravity";

    State s;
    s.nextId = context.nextId();
    s.kind = cached != nullptr ? kKindNewsgroup : kKindMail;
    s.cacheValid = cached != nullptr;
    // The state at the first blank line that did not end the header.
    State atBlank;
    std::size_t blankLine = 0;

    const std::size_t count = queue.size();
    first = std::max<std::size_t>(first, 1);
    std::size_t endLine = 0;    // the line that ended the header; 0: none did
    bool bodyHere = false;      // the line that ended it is the first body line
    bool inHeaderLine = false;  // the line before is a header line, which a folded line goes on
    for (std::size_t i = first; i <= count; ++i) {
        const std::string_view text = queue[i - 1].text;
        const Head head(text);
        // After a blank line that did not end the header, a line of text that is no header
        // line shows that the blank line did end it: whatever follows is body, header-like or
        // not.
        const bool goesOn =
            i > first && (queue[i - 2].continued ||
                          (inHeaderLine && (text.starts_with(' ') || text.starts_with('\t'))));
        const bool headerLine = !isBlankText(text) && (goesOn || headerShaped(text, head));
        if (blankLine != 0 && !isBlankText(text) && !headerLine) {
            s = std::move(atBlank);
            endLine = blankLine;
            break;
        }
        inHeaderLine = headerLine;
        const auto fields = [&s] {
            return std::array{s.sender.data(), s.date.data(), s.subject.data(), s.receiver.data()};
        };
        const auto fieldsBefore = fields();
        if (s.boundaryWanted && text.size() > 9) GetBoundary(text, 1, s.boundary);
        if (head.is("NEWSGROUPS:")) {
            s.group = context.pickNewsgroup(std::string(valueAfter(text, 11)));
            s.kind = kKindNewsgroup;
        } else if (head.is("MESSAGE-ID:")) {
            const std::string_view id = valueAfter(text, 11, kIdWidth);
            s.msgNumber = s.take();
            s.stageId(id, s.msgNumber);
            // Another article's index record: its fields are none of this one's.
            if (s.cacheValid && clip(id) != clip(cached->messageId)) s.cacheValid = false;
        } else if (head.is("REFERENCES:") || head.is("IN-REPLY-TO:")) {
            const std::size_t nameLength = head.is("REFERENCES:") ? 11 : 12;
            s.refNumber = s.take();
            s.stageId(LastReference(referenceValue(queue, i - 1, nameLength)), s.refNumber);
        } else if (head.is("CONTENT-TYPE: TEXT/HTML")) {
            result.kind = 0;
            context.nextId() = s.nextId;
            return result;
        } else if (head.is("CONTENT-TYPE: MULTIPART")) {
            s.boundaryWanted = true;
            if (text.size() > kMultipartWithParameters)
                GetBoundary(text, kMultipartParameters, s.boundary);
        } else if (head.is("LINES:")) {
            s.lines = LeadingNumber(valueAfter(text, 6));
        } else if (head.is("FROM:")) {
            s.sender = valueAfter(text, 5);
            s.senderSeen = true;
        } else if (head.is("DATE:")) {
            s.date = valueAfter(text, 5);
            s.dateSeen = true;
        } else if (head.is("SUBJ:")) {
            s.subject = valueAfter(text, 5);
            s.subjectSeen = true;
        } else if (head.is("SUBJE")) {
            if (head.is("SUBJECT:")) {
                s.subject = valueAfter(text, 8);
                if (i == first) s.kind = kKindForum;
                s.subjectSeen = true;
            }
        } else if (head.is("REPLY TO:") && s.kind != kKindNewsgroup) {
            s.subject = valueAfter(text, 9);
            s.subjectSeen = true;
        } else if (!isBlankText(text.substr(0, std::min<std::size_t>(text.size(), 5)))) {
            if (head.is("TO:")) {
                s.receiver = valueAfter(text, 3);
                s.receiverSeen = true;
            } else if (head.is("FM:") && s.kind == kKindForum) {
                s.sender = valueAfter(text, 3);
                s.senderSeen = true;
            } else if (gravity && s.kind == kKindNewsgroup && text.starts_with(kGravityBody)) {
                queue[i - 1].text = text.substr(std::min(text.size(), kGravityTag));
                endLine = i;
                bodyHere = true;
                break;
            }
        } else if (isBlankText(text)) {
            if (s.kind == kKindNewsgroup || (s.senderSeen && s.dateSeen && s.subjectSeen) ||
                s.receiverSeen) {
                endLine = i;
                break;
            }
            if (blankLine == 0) {
                atBlank = s;
                blankLine = i;
            }
        }
        // A field after a blank line shows that the header went on past it.
        if (fields() != fieldsBefore) blankLine = 0;
    }
    // A header whose fields never all came ends after all at the first blank line after its
    // last field: the lines after it are the body, not header.
    if (endLine == 0 && blankLine != 0) {
        s = std::move(atBlank);
        endLine = blankLine;
    }

    if (s.kind == kKindNewsgroup && s.cacheValid) {
        if (s.msgNumber == 0 && !isBlankText(cached->messageId)) {
            s.msgNumber = s.take();
            s.stageId(cached->messageId, s.msgNumber);
        }
        if (s.refNumber == 0 && !isBlankText(cached->references)) {
            s.refNumber = s.take();
            s.stageId(LastReference(cached->references), s.refNumber);
        }
        if (isBlankText(s.group)) s.group = context.pickNewsgroup(cached->newsgroups);
        if (isBlankText(s.subject)) s.subject = cached->subject;
        if (isBlankText(s.sender)) s.sender = cached->sender;
    }

    if (endLine == 0) {
        result.bodyStart = count + 1;
    } else {
        std::size_t b = bodyHere ? endLine : endLine + 1;
        while (b <= count && isBlankText(queue[b - 1].text)) ++b;
        result.bodyStart = b;
    }

    message.msgNumber = s.msgNumber;
    message.refNumber = s.refNumber;
    if (!s.group.empty()) message.forDescription = s.group;
    if (s.dateSeen) {
        ParseNetDate(message, s.date);
    } else {
        message.date = 0;
        message.time = 0;
    }
    message.heading = cut(StripRe(s.subject), kHeadingWidth);

    const ImportSelection& run = context.selection();
    const std::string_view sender = leftJustified(s.sender);
    if (sender.starts_with("You") && s.kind == kKindMail) {
        message.mailType = 2;
        message.sCisAdress = cut(run.mailboxAddress, kAddressWidth);
        message.sName = cut(run.mailboxName, kNameWidth);
    } else if (internetFormat || s.kind == kKindNewsgroup) {
        SplitNetAddress(message, kSender, sender);
    } else {
        SplitFromLine(context, message, kSender, s.kind, sender);
    }

    const std::string_view receiver = receiverValue(s.receiver);
    if (s.kind == kKindNewsgroup) {
        message.rCisAdress.clear();
        message.rName = s.refNumber != 0 ? "Unknown" : "All";
    } else if (s.receiverSeen && !receiver.empty()) {
        if (internetFormat) {
            SplitNetAddress(message, kReceiver, receiver);
        } else {
            SplitFromLine(context, message, kReceiver, s.kind, receiver);
        }
    } else {
        message.rCisAdress = cut(run.mailboxAddress, kAddressWidth);
        message.rName = cut(run.mailboxName, kNameWidth);
    }

    if (!s.boundary.empty()) KeepPlainPart(queue, count, result.bodyStart, s.boundary);

    for (const StagedId& id : s.ids) context.stageId(id);
    context.nextId() = s.nextId;
    result.kind = s.kind;
    result.lines = s.lines;
    return result;
}

}  // namespace qv
