// Small shared services of the library: the stopwatch, progress-bar scaling, the list
// locator, the chosen date and time pictures, name splitting and the two browse-context stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

// The stopwatch's 20 slots: action 0 clears them all, 1 starts `slot`, 2 stops it and returns
// the seconds between start and stop, counting the days between.
std::int32_t StartStop(int action, int slot = 0);
// The whole seconds from a start to a stop, given as day numbers and times.
std::int32_t ElapsedSeconds(std::int32_t startDate, std::int32_t startTime, std::int32_t stopDate,
                            std::int32_t stopTime);

// The smallest divisor n (from 1) for which count / n fits a SHORT progress range, and that
// quotient without its fraction.
void CalcMax(std::int32_t& divisor, std::int16_t& quotient, double count);

// Feeds the key just pressed in a list window to the locator: 1 and the locator text when it
// was a locator key (letters, digits, blank), 0 otherwise. Quick keystrokes add to the text;
// after a pause of the locator delay (settings item 3) it starts afresh. The text holds up to
// `length` characters (10 unless a list says otherwise).
std::uint8_t IncrementStep(std::string& locator, int keyCode, std::size_t length = 10);
std::uint8_t IncrementStep(std::string& locator);  // the runtime's last key code

// The chosen date format (settings item 10) or time format (item 13): its name and display
// picture, both blank for a value without one; the result is the item's value.
std::int32_t SetDate(std::string& name, std::string& picture);
std::int32_t SetTime(std::string& name, std::string& picture);
// The name and picture of date format `format` (2, 6, 10, 17) or time format (1, 3, 7), both
// blank for another value: what SetDate and SetTime give for that setting.
void DateFormat(std::int32_t format, std::string& name, std::string& picture);
void TimeFormat(std::int32_t format, std::string& name, std::string& picture);

// Splits a full name at its last blank into first and last name; a numeral suffix (I to V, also
// written with small Ls) stays with the last name.
void ParseName(std::string& lastName, std::string& firstName, const std::string& fullName);

// The browse contexts, one copy each for the process: action 2 stores the buffer (cut or
// padded to 74 or 63 bytes), 3 copies the stored context out.
constexpr std::size_t kMailContextSize = 74;
constexpr std::size_t kContextSize = 63;
void MailContext(int action, std::string& buffer);
void Context(int action, std::string& buffer);

}  // namespace qv
