// The header lines of an exported message and the line wrap of the export and the print.
//
// Each header is one text in which every line ends with CR LF, built from the values of one
// message: the export writes it line by line to its files or puts it under its heading on the
// clipboard. Names, addresses and subjects come from stored records and imported mail, so any
// control character in them (a CR or LF above all) is written as a blank: it must never start
// a header line of its own in the file another program reads.
//
// Dates are standard day numbers and times hundredths of a second since midnight plus one
// (runtime/datetime.h). Messages have no time of day; their headers show "00:00:00".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The export format codes, one per database type in the Konfig items 61-63.
enum ExportFormat : int { kTapcis = 1, kEudora = 2, kUnixRfc822 = 3, kOzWin = 4 };

// The setting of this build: the domain under which the online service's user ids receive
// Internet mail.
constexpr const char* ServiceMailDomain = "compuserve.com";

// A sender or receiver: the clipped name fields and address of its Person record.
struct ExportPerson {
    std::string last, first, address;
};

// "05-Oct-97": two-digit day, month, two-digit year.
std::string ShortDate(std::int32_t date);
// " 5-Oct-1997": the day blank-padded to two characters, month, four-digit year.
std::string LongDate(std::int32_t date);
// The day of a long date on its own (" 5"), and zero-filled ("05").
std::string BlankDay(std::int32_t date);
std::string ZeroDay(std::int32_t date);
std::string MonthName(std::int32_t date);    // "Jan" .. "Dec"
std::string WeekdayName(std::int32_t date);  // "Sun" for a day number that is a multiple of 7
// "hh:mm:ss", zero-filled, and with a single-digit hour preceded by a blank.
std::string ZeroTime(std::int32_t time);
std::string BlankTime(std::int32_t time);

// Whether an address is a CompuServe user id: digits, a comma, digits.
bool IsServiceUserId(std::string_view address);

// The address forms of the export header, the print and the address book.
enum class AddressForm { Forum, CompuServe, Internet, Newsgroup, OzWinSender, OzWinReceiver };
// The text of `person` in `form`, at most 100 characters; `outgoing` matters to the OzWin forms.
std::string AddressText(AddressForm form, const ExportPerson& person, bool outgoing = false);

// A stored text fit for one header line: control characters become blanks, trailing blanks go.
std::string HeaderValue(std::string_view text);

struct MailHeaderValues {
    std::uint32_t mailId = 0;
    std::int32_t date = 0, time = 0;
    std::string subject;
    ExportPerson from, to;
    bool outgoing = false;  // sent by the mailbox owner, in a format other than 1
};
// The header of a mail in format `code` (1-4).
std::string MailHeader(int code, const MailHeaderValues& mail);

struct ForumHeaderValues {
    std::uint32_t msgNumber = 0, refNumber = 0;
    std::int32_t date = 0;
    std::string subject;  // the thread's heading
    ExportPerson from, to;
    std::string description;  // of the database
    int sectionNumber = 0;
    std::string sectionDescription;
};
// The header of a forum message: on the clipboard (any code) or in a file of format `code`
// (codes 2 and 3 have no header lines).
std::string ForumHeader(bool clipboard, int code, const ForumHeaderValues& msg);

struct NewsHeaderValues {
    std::int32_t date = 0;
    std::string subject;
    ExportPerson from;
    std::string description;  // the newsgroup's name
    std::string messageId;
    bool reply = false;
    std::string referenceId;  // the id of the message replied to
};
// The header of a newsgroup message, on the clipboard or in a file (any code).
std::string NewsHeader(bool clipboard, const NewsHeaderValues& msg);

// Cuts one text line (without its line end) into pieces of at most `width` - 1 characters,
// breaking at blanks where it can; a line up to `width` long (trailing blanks aside) stays
// whole. No character other than the blanks at a break is lost.
std::vector<std::string> WrapLine(std::string_view line, int width);

// The lines of a stored text: what lies between CR LF (a lone LF ends a line too); the part
// after the last line end, if any, is a last line.
std::vector<std::string_view> TextLines(std::string_view text);

}  // namespace qv
