// Display pictures: how dates, times, numbers and strings are shown and read back.
//
//   @D2  mm/dd/yyyy   @D6  dd/mm/yyyy   @D10 yyyy/mm/dd   (a trailing "-" makes the separator
//        a dash, "." a full stop)          @D17 the system's short date  @D18 its long date
//   @T1  hh:mm        @T3  hh:mmXM (12-hour, AM/PM)      @T4 hh:mm:ss    @T7 the system's short
//   time
//   @N[-][_]width[.places]   right-aligned in `width`, thousands grouped by "," ("_": not
//        grouped), `places` decimals; a number too wide for its picture shows as "#"s
//   @Swidth                  the text cut to `width`
// A date or time of 0 shows blank. Pictures are case-blind and may carry a trailing "@" and
// column attributes ("@s40@45R(2)"), which are ignored here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

std::string formatDate(std::int32_t date, std::string_view picture);
std::string formatTime(std::int32_t time, std::string_view picture);
std::string formatNumber(double value, std::string_view picture);
// Any picture: dates, times and numbers by their kind; strings cut to their width.
std::string formatPicture(std::string_view value, std::string_view picture);

// Reads what a user typed in a date or time field of that picture: the day number or the
// time, 0 when the text is blank, and -1 when it is not a valid date or time.
std::int32_t parseDate(std::string_view text, std::string_view picture);
std::int32_t parseTime(std::string_view text, std::string_view picture);

}  // namespace qv
