// The lookups of the message browses' limit fields: a section, a thread, an indexed word and a
// person of the active database, each completing what was typed by the contract of
// core/lookup.h (a unique start fills the caller's fields without a window, otherwise a pick
// list at the nearest record; 1 chosen or accepted, 0 cancelled), with its pick list. They open
// and close their file themselves and run on the caller's turn.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// A section: `text` (35) holds its display text, its number as two digits, a blank and its
// description. A text that begins with "(" counts as blank (and is cleared). Fills `id`
// (SEC.SECSYSID) and `count` (SEC.MSGCOUNT). `length` is the caller's field width.
std::uint8_t SectionLup(std::uint32_t& id, std::string& text, int length, std::uint32_t& count,
                        std::uint8_t list);
// A thread: `text` (50) holds its heading; the same "(" rule. Fills `number`
// (THR.THREADNUMBER) and `count` (THR.MSGCOUNT).
std::uint8_t ThreadLup(std::uint32_t& number, std::string& text, int length, std::uint32_t& count,
                       std::uint8_t list);
// An indexed word (40): fills `id` (WOR.WORDID) and `count` (WOR.WORDCOUNT).
std::uint8_t WordListLup(std::uint32_t& id, std::string& word, int length, std::uint32_t& count,
                         std::uint8_t list);
// A person by last name, or a check of the person `id` the browse holds: a held person whose
// names are still those typed is taken as it is; a blank last name (without the list) clears
// the choice; a unique last-name start is taken even with the list flag. Fills the names, the
// id and the sent (PER.FROMCOUNT) and received (PER.TOCOUNT) counts.
std::uint8_t PersonLup(std::uint32_t& id, std::string& lastName, int lastLength,
                       std::string& firstName, int firstLength, std::uint32_t& sent,
                       std::uint32_t& received, std::uint8_t list);

// The pick lists, over their open file at the record in its buffer: 1 and the outputs filled
// when a row was chosen, 0 when cancelled. The section and thread lists also set a row's hold
// status (the popup menu, Shift+N, Shift+K, Shift+D). GP_ANS opens at person `id` when it is
// not 0.
std::uint8_t GP_SECTION(std::uint32_t& id, std::string& text, std::uint32_t& count);
std::uint8_t GP_THREAD(std::uint32_t& number, std::string& text, std::uint32_t& count);
std::uint8_t GP_WORDLIST(std::uint32_t& id, std::string& word, std::uint32_t& count);
std::uint8_t GP_ANS(std::uint32_t& id, std::string& lastName, std::string& firstName,
                    std::uint32_t& sent, std::uint32_t& received);

}  // namespace qv
