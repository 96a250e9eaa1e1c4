// CompuServe user ids, cabinet addresses and the line-end cleaners of the CompuServe-side texts.
//
// The filing-cabinet, 3.x cabinet and xBase readers meet user ids written as digits, a comma or a
// dot, and digits (perhaps in square brackets), Internet addresses behind an "INTERNET:" prefix,
// and texts whose line ends are bare line feeds, "@b" codes or a table's separator character.
// These routines put both into the form the databases hold: user ids with a comma and no blank,
// texts with CR LF line ends and nothing left over at either end.
//
// Texts are the system's fixed-width memo texts held as std::string: `size` is the memo's width
// (64,000 for a staged text) and a text never comes back longer. Trailing blanks are padding: a
// text may come with or without them. Every routine is total: input that fits no rule comes
// back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// Writes the CompuServe user id in the first `length` characters of `address` (its length
// without trailing blanks) in normal form: a dot becomes a comma when there is no comma, a blank
// after the comma goes, enclosing square brackets go. Returns 1 when the address was taken as a
// user id, 0 when it was left alone (blank, an '@' before any comma, neither comma nor dot).
std::uint8_t NormCISId(std::size_t length, std::string& address);

// The cleaned form of a cabinet address of `length` characters: with an '@' the Internet
// address after a whole word "INTERNET" (and its colon), or the address unchanged when the word
// is not there; without an '@' the address as NormCISId leaves it. At most 100 characters,
// without trailing blanks; the caller cuts it to its own field.
std::string CleanCISAddress(const std::string& address, std::size_t length);

// Trims CR, LF and the codes "@b" and "@l" from both ends of `text` (blanks only at its end),
// and, unless `mode` is 1, MIME-filters a text that starts with an Internet header line
// (StripHtml). The readers pass the message kind (1 forum, 2 mail).
void StripChar(std::uint8_t mode, std::size_t size, std::string& text);

// Cuts `text` into line records at its CR LF pairs (a line keeps its first 1,200 characters),
// runs the MIME filter over them and joins them again from the first body line on, so that the
// header goes and every line, the last too, ends with CR LF.
void StripHtml(std::size_t size, std::string& text);

// StripHtml with another MIME filter, and lines cut into as many records as they need when
// `wholeLines` (a text rewritten in place must keep every character of a line).
class LineQueue;
using MimeFilterFunction = void (*)(LineQueue& queue, std::size_t last, std::size_t& first);
void StripHtml(std::size_t size, std::string& text, MimeFilterFunction filter, bool wholeLines);

// Turns each line feed of `text` into CR LF (a run of k line feeds into k pairs, the blanks
// before a line end dropped), then StripChar with `mode`; a final line feed is left to
// StripChar. `length`, the text's length without trailing blanks, bounds the walk until the
// first replacement; it comes back as the length of the result. Returns true when at least one
// line feed was replaced.
bool LineFeedsToCrLf(std::uint8_t mode, std::size_t size, std::string& text, std::size_t& length);

// Turns each "@b" line end ("@b" and a run of LFs, or "@b" CR LF) of `text` into CR LF pairs,
// then, when anything changed, StripChar with `mode`. `length` as for LineFeedsToCrLf; a text
// without such a line end comes back untouched, `length` too. Returns true when at least one
// "@b" line end was replaced.
bool BreakCodesToCrLf(std::uint8_t mode, std::size_t size, std::string& text, std::size_t& length);

// Turns every `separator` of a NavCIS table's text into CR LF, a leading one dropped. Only NUL
// and LF are separators, LF only in a text without any CR LF; other values change nothing.
void SeparatorToCrLf(std::size_t size, std::string& text, char separator);

}  // namespace qv
