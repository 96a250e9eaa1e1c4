// Internet header lines, addresses and dates: the services that read RFC 822 style headers.
//
// The Internet mail readers (mail stores, mailboxes, Eudora and Pegasus folders) and the news
// header parser read their headers with these; the CompuServe-side readers use IsHeaderLine
// to find Internet headers inside their texts. The parsers fill the header fields of a
// staged message: addresses in lower case (60 characters), names as written (40), the subject
// (50), the date and time as the system's standard numbers (0 and 0 without a usable date).
// A subject or date value is taken from its line's first 100 characters; a From or To value is
// split whole, and the address and the name cut to their fields after the split. Values longer
// than their fields are cut; none has trailing blanks.
//
// Positions (`t` of SplitTime) and line numbers count from 1. The parsers accept any text and
// any queue: nothing is read outside a line, a value or the queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "readers/readercontext.h"

namespace qv {

// What IsRfcHeader recognises at the start of a text.
enum RfcHeader : std::uint8_t {
    kNoRfcHeader = 0,
    kRfcFrom = 1,
    kRfcDate = 2,
    kRfcTo = 3,
    kRfcSubject = 4,
    kRfcOtherHeader = 99,  // another header name of the table, or an mbox "From " line
};

// Whether `text` (its first 50 characters count; case matters) begins a header line, and
// which: "From:", "Date:", "To:", "Subject:", or another known header. An mbox separator
// "From " counts as another header when an at sign stands in its characters 7 to 50.
std::uint8_t IsRfcHeader(std::string_view text);

// Whether `line` starts (in any case) with one of the common Internet header names
// "Sender:", "Received:", "Message-ID:", "From:", "Date:", "Subject:", "To:".
bool IsHeaderLine(std::string_view line);

// Which side of the staged message an address splitter writes.
enum AddressTarget : int { kReceiver = 1, kSender = 2 };

// Splits an Internet From or To value into an address and a name: "Name <address>",
// "address (Name)", "Name address", or a bare address; a name loses enclosing double quotes
// and parentheses. Of a list of addresses only the first counts. A value without an at sign
// is all address. Writes the receiver fields for target 1, the sender fields for target 2,
// nothing for any other target.
void SplitNetAddress(StagedMessage& message, int target, std::string_view value);

// Splits a sender or receiver value of the news and VirtualAccess-style formats: Internet
// addresses (also behind "INTERNET:"), and CompuServe user ids (digits, a comma or a point,
// digits, bare or in square brackets) after a name. `kind` is the message kind (1 forum,
// 2 mail, 3 newsgroup). For mail the sender goes through the own-address step
// (context.ownAddress), which decides received or sent, and the owner's side gets the run's
// mailbox name and address.
void SplitFromLine(ReaderContext& context, StagedMessage& message, int target, int kind,
                   std::string_view value);

// The time at position `t` of an upper-cased date text: "hh:mm:ss", or "hh:mm" when a blank
// follows the minutes. Writes message.time, 0 when there is no readable time there.
void SplitTime(StagedMessage& message, std::string_view text, std::size_t t);

// The dates of the Eudora and Pegasus headers: the separator line's "Jan 05 10:05:00 1998"
// (form 1) and a header value's "Mon, 5 Jan 1998 10:05[:00]" (form 0), each with or without
// its weekday ("Tue Oct 25 10:49:07 2005" as asctime writes it), read word by word: blanks
// and commas separate the words, however many stand there. The year has two or four digits
// ("0102" counts from 1900, as in ParseNetDate); anything after the time is ignored. Either form is
// read whatever the flag says. Writes message.date and message.time: 0 and 0 for a blank text or
// another layout, date 0 for an unknown month, time 0 without a valid time.
void ParseMailDate(StagedMessage& message, std::string_view text, int form);

// The dates of the news and Internet mail headers: "05-Jan-98 10:05:00" and "05 Jan 1998
// 10:05" (also with a one-digit day), "Mon, 5 Jan 1998 10:05:00 +0100" and "Monday, Jan 05,
// 1998 10:05:00". A time zone is ignored. Writes message.date and message.time: 0 and 0 for a
// blank text or a layout without its commas; date 0 when the day, month or year cannot be
// read, time 0 when the time cannot. Two-digit years get the century window of the date
// function; a year such as "0102" (more than two digits, below 1000) counts from 1900.
void ParseNetDate(StagedMessage& message, std::string_view text);

// The header of an Internet mail (mail stores and mailboxes) from line `first` (1) of the
// queue up to its first blank line: sender, receiver, subject, date, and the own-address step
// that tells received (mailType 1) from sent (2) mail. `bodyStart` becomes the number of the
// line after the blank line (one past the queue when there is none). A multipart message
// keeps its plain part (KeepPlainPart over the body). Returns false to refuse the message: an
// HTML-only header ("Content-Type: text/html"), or a multipart one without a boundary.
bool ParseInetHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                     std::size_t first, std::size_t& bodyStart);

// The same for a Pegasus folder message, whose dates are read by ParseMailDate (form 0) and
// whose boundary may stand anywhere on its "Content-Type: multipart" line.
bool ParsePegasusHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                        std::size_t first, std::size_t& bodyStart);

// The header of an Eudora mailbox message, whose first line is its separator line; header
// names are case-sensitive. A "To:" line right after the separator marks a sent mail, dated
// by the separator line unless a "Date:" line follows. The owner's side gets the run's
// mailbox name and address as stored; no own-address step. `bodyStart` becomes the line after
// the first blank line (two past the queue when there is none). Never refuses: returns true.
bool ParseMailHeader(ReaderContext& context, LineQueue& queue, StagedMessage& message,
                     std::size_t first, std::size_t& bodyStart);

}  // namespace qv
