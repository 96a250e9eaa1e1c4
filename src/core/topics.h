// Topics and key words of the active database (Codes, by COD.ClassKey: type, then text): the
// form that adds, changes or deletes one code, its pick list, and the lookup that completes a
// typed text to a code (the contract of lookup.h). All run on their caller's turn.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The code form. The order comes from GlobalRequest (1 add, 2 change, 3 delete), the record
// from the Codes buffer: read by the caller for a change or deletion; cleared, with COD.TYPE
// (and a key word's two flags) set, for an addition. Codes must be open (the caller's).
// Answers in GlobalResponse: 1 done, 2 cancelled. A blank text beeps and keeps the form open;
// a record error is told by the record services and keeps it open, except a failure while
// removing the code's message links, which rolls the whole deletion back and cancels. After a
// change it posts 1367 to a running "Classify".
void UPDATECODES();

// The pick list of the codes of `type` (1 key words, 2 topics), over the open Codes file, at
// the code in its buffer. A choice sets `id`, `text` (COD.INDEX) and `count` and returns 1;
// Esc returns 0. `insert` not 0 shows "&Insert", which adds a topic through UPDATECODES.
std::uint8_t GP_CODES(std::uint32_t& id, std::uint8_t type, std::string& text, std::uint32_t& count,
                      std::uint8_t insert);

// Completes `text` (up to 40 characters) to a code of `type`: a unique match fills `text`,
// `id` and `count` and returns 1 (with `list` not 0 the pick list still opens); otherwise
// the pick list opens with the nearest code filled in, and its result is the result. A blank
// text returns 1 and changes nothing unless the list is asked for. Opens and closes Codes.
std::uint8_t Lkup1(std::uint32_t& id, std::uint8_t insert, std::uint8_t type, std::string& text,
                   std::uint8_t list, std::uint32_t& count);

}  // namespace qv
