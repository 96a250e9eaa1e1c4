// The "NavCIS Save format" reader (see navcissave.h).
#include "readers/navcissave.h"

#include "readers/framework.h"
#include "runtime/bytestring.h"

namespace qv {
namespace {

// Recognises a message by its first two header lines and fills a staged message from fixed lines
// and columns of its header. startsMessage finds where a block begins, and parseHeader hands the
// block's lines to the forum or the mail parser by kind. Both parsers clear the message first,
// return false to reject it and set bodyStart only on success. Mail is routed before its fields
// are read, a forum message only after its forum line has been.
constexpr std::string_view kSubject = "Subject:  ";
constexpr std::string_view kFrom = "   From:  ";
constexpr std::string_view kTo = "     To:  ";
constexpr std::string_view kDate = "   Date:  ";
constexpr std::string_view kForum = "  Forum: ";
constexpr std::string_view kMsgNumber = "Msg Number: ";
// Counted from 1: the Subject, From, To and Date labels are 10 characters long. The Forum label
// has 9, so parseForum cuts that value at index 9 instead.
constexpr std::size_t kValueColumn = 11;  // where a labelled value begins
constexpr std::uint32_t kNumberLimit = 9'000'000;
constexpr std::uint32_t kAnsweredRange = 30'000;
// The lines a message needs, its first text line included: a shorter one is skipped and
// counted before it is routed (or, for mail, numbered).
constexpr std::size_t kMailLines = 6;
constexpr std::size_t kForumLines = 7;

// The first byte decides for almost every line, before any compare is called.
bool begins(std::string_view text, std::string_view prefix) {
    // The empty test must come before text[0], which an empty line does not have.
    return prefix.empty() || (!text.empty() && text[0] == prefix[0] && text.starts_with(prefix));
}
// Columns `from` (1-based) to the end; empty beyond the line.
std::string_view from(std::string_view line, std::size_t column) {
    // A 5-character line asked for column 11 gives an empty view, where substr alone would throw.
    return column - 1 < line.size() ? line.substr(column - 1) : std::string_view{};
}
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : clip(text.substr(first));
}
std::string cutTo(std::string_view text, std::size_t width) {
    return std::string(clip(text.substr(0, width)));
}
std::string_view lineOf(const std::vector<std::string_view>& lines, std::size_t k) {
    return k < lines.size() ? lines[k] : std::string_view{};
}

}  // namespace

ReadNavCISSave::ReadNavCISSave(ReaderContext& context, TextLines& source, std::uint32_t batch)
    : TextReader(context, source, batch) {
    // Has to agree with startsMessage, which accepts only lines that begin with kSubject.
    setStartBytes(kSubject.substr(0, 1));
}

// Needs two lines in a row, so a "Subject:  " line within a text opens no message unless a From
// line follows it. The last line of the source can never open one.
bool ReadNavCISSave::startsMessage(std::size_t i, std::uint8_t /*kind*/) {
    const std::optional<std::string_view> l = lineAt(i);
    if (!l || !begins(*l, kSubject)) return false;
    const std::optional<std::string_view> next = lineAt(i + 1);
    return next && begins(*next, kFrom);
}

bool ReadNavCISSave::parseHeader(std::size_t s, std::size_t end, std::uint8_t kind,
                                 StagedMessage& message, std::size_t& bodyStart) {
    const std::vector<std::string_view>& lines = header(s, end);
    return kind == kKindForum ? parseForum(lines, message, bodyStart)
                              : parseMail(lines, message, bodyStart);
}

bool ReadNavCISSave::parseMail(const std::vector<std::string_view>& lines, StagedMessage& message,
                               std::size_t& bodyStart) {
    message = {};
    if (lines.size() < kMailLines || !CaptureRouteMail(context(), message)) return false;
    const ImportSelection& selection = context().selection();
    // An empty mailbox address never makes a mail sent; without that test below, a sender without
    // an address would match it.
    const std::string address = cutTo(selection.mailboxAddress, 60);
    message.heading = cutTo(trimmed(from(lineOf(lines, 0), kValueColumn)), 50);
    if (!begins(lineOf(lines, 1), kFrom) || !begins(lineOf(lines, 2), kTo)) return false;
    std::string partnerAddress, partnerName;
    CaptureMailSplit(from(lineOf(lines, 1), kValueColumn), partnerAddress, partnerName);
    // Only the mailbox's main address makes a mail sent.
    const bool sent = !address.empty() && upper(clip(partnerAddress)) == upper(address);
    // The partner is the other side: for a sent mail the To line replaces what was split from the
    // From line.
    if (sent) CaptureMailSplit(from(lineOf(lines, 2), kValueColumn), partnerAddress, partnerName);
    CapturePartner(context(), message, sent, partnerAddress, partnerName);
    const std::string_view date = lineOf(lines, 3);
    if (begins(date, kDate)) message.date = CaptureDate(from(date, kValueColumn).substr(0, 9));
    // The date fills indexes 10 to 18 and the time 20 to 24, with its colon at 22. The size test
    // covers both that index and the start of the substr.
    if (date.size() >= 23 && date[22] == ':') message.time = CaptureTime(date.substr(20, 5));
    // Comes after the last test that can reject the mail, so a rejected one is never numbered.
    CaptureNumberMail(context(), message);
    // Counted from 0: the sixth line, which kMailLines has made sure of.
    bodyStart = 5;
    return true;
}

bool ReadNavCISSave::parseForum(const std::vector<std::string_view>& lines, StagedMessage& message,
                                std::size_t& bodyStart) {
    message = {};
    if (lines.size() < kForumLines) return false;
    const std::string_view s = lineOf(lines, 0);
    // "#4711-Subject  Msg Number: 4800"
    std::size_t start = kValueColumn;
    if (s.size() >= kValueColumn && s[kValueColumn - 1] == '#') {
        std::size_t digits = 0;
        while (digits < 7 && kValueColumn + digits < s.size() && s[kValueColumn + digits] >= '0' &&
               s[kValueColumn + digits] <= '9')
            ++digits;
        if (digits == 0) {
            start = kValueColumn + 1;
        } else {
            CaptureNumber(s.substr(kValueColumn, digits), message.refNumber);
            // For "#4711-Subject" the '#' is at index 10 and four digits follow, so start is 11 +
            // 1 + 4 + 1 = 17, the column of the "S".
            start = kValueColumn + 1 + digits + 1;  // past the separator
            if (start - 1 < s.size() && s[start - 1] == '#') ++start;
        }
    }
    std::string_view subject = from(s, start);
    const std::size_t p =
        subject.size() > kMsgNumber.size() ? subject.find(kMsgNumber) : std::string_view::npos;
    // At least one character must follow the label, or there is no number to read.
    if (p == std::string_view::npos || p + kMsgNumber.size() >= subject.size()) return false;
    CaptureNumber(trimmed(subject.substr(p + kMsgNumber.size())), message.msgNumber);
    // Drops the two blanks before the label as well: in "Subject  Msg Number: 4800" p is 9 and 7
    // characters stay.
    subject = subject.substr(0, p >= 2 ? p - 2 : 0);
    message.heading = cutTo(trimmed(subject), 50);
    if (message.msgNumber < 1 || message.msgNumber >= kNumberLimit) return false;
    // The first test keeps the subtraction from going below zero. 4800 answering 4711 is 89 apart
    // and keeps its reference; 40000 answering 4711 is 35289 apart and loses it.
    if (message.refNumber > message.msgNumber ||
        message.msgNumber - message.refNumber > kAnsweredRange)
        message.refNumber = 0;

    if (!begins(lineOf(lines, 1), kFrom) || !begins(lineOf(lines, 2), kTo)) return false;
    CaptureForumSplit(from(lineOf(lines, 1), kValueColumn), message.sCisAdress, message.sName);
    CaptureForumSplit(from(lineOf(lines, 2), kValueColumn), message.rCisAdress, message.rName);

    // "  Forum: CIS:NAME  Sec: 5-Section name"
    const std::string_view forum = lineOf(lines, 3);
    if (begins(forum, kForum)) {
        // Searching from index 10 keeps c - 9 at 1 or more in the cut below.
        const std::size_t c = forum.find("Sec: ", 10);
        if (c != std::string_view::npos && c + 5 <= forum.size()) {
            std::string_view name = trimmed(forum.substr(9, c - 9));
            if (upper(name.substr(0, 4)) == "CIS:") name = trimmed(name.substr(4));
            message.forDescription = cutTo(name, 100);
            const std::string_view rest = forum.substr(c + 5);
            const std::size_t d = rest.find('-');
            std::uint32_t section = 0;
            // "5-Section name" has its hyphen at 1, giving section 5 and "Section name". A number
            // above 255 does not fit the field and leaves it as it was.
            if (!name.empty() && rest.size() > 1 && d != std::string_view::npos) {
                if (CaptureNumber(trimmed(rest.substr(0, d)), section) && section <= 255)
                    message.sectionNumber = static_cast<std::uint8_t>(section);
                if (rest.size() - d - 1 >= 2)
                    message.secDescription = cutTo(rest.substr(d + 1), 30);
            }
        }
    }
    // Must stay below the forum line's parsing, which fills the forum and section fields of the
    // message passed here.
    if (!CaptureRouteForum(context(), message)) return false;
    const std::string_view date = lineOf(lines, 4);
    if (begins(date, kDate)) message.date = CaptureDate(from(date, kValueColumn).substr(0, 9));
    bodyStart = 6;
    return true;
}

}  // namespace qv
