// Splitting the sender and receiver texts of foreign programs, and their dates.
//
// The readers, the merge and the main program use these to take apart what other programs
// wrote: a name with a CompuServe user id (digits, a comma or a point, digits, perhaps in
// square brackets), a mail address of the CSINET gateway, a month written as a three-letter
// abbreviation, an address with a line end left on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// Splits `value` into an address and a name. Mode 2 is for mail, where a value without a user
// id is split at its last blank (or 0xB3) and a value of one word is all address; mode 1, and
// any other mode, is for forum messages, where a value without a user id is all name. A user
// id comes out with a comma, without its brackets or a blank after the comma; the name loses
// the '>', blanks and 0xB3 that separated it from the id. A value the rules do not take apart
// stays as written. The results are cut to `addressLength` and `nameLength` and have no
// trailing blanks.
void FindCISAdress(std::uint8_t mode, std::size_t addressLength, std::string& address,
                   std::size_t nameLength, std::string& name, std::string_view value);

// The day number of `day` `month` `year`, the month as a three-letter English or German
// abbreviation in capitals or with a capital first letter ("Dez", "M\xC4R"). An unknown
// month gives 0 (no date). The year and the day go to makeDate as read, so a two-digit year
// lies in its century window around today and a day outside the month carries.
std::int32_t MonthDate(std::int32_t day, std::int32_t year, std::string_view month);

// `value` cut to 60 characters, clipped. Mode 2 also drops one final carriage return and
// line feed; other modes change nothing more.
std::string ClipEnd(std::uint8_t mode, std::string_view value);

}  // namespace qv
