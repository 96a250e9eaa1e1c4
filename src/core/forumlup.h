// Naming a database of the database list in a form: the lookup that completes a typed name to
// a database (the contract of lookup.h), its pick list, which also allows or forbids imports
// into a database and adds a forum database, and the small form that adds one. All run on
// their caller's turn.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Completes `name` to a database, only among those of type `type` when `typeFilter` is 1: a
// unique match fills `name`, `id` and (without the filter) `type` and returns 1 (with `list`
// not 0 the pick list still opens); otherwise the pick list opens with the nearest database
// filled in, and its result is the result. A blank name returns 1 and changes nothing unless
// the list is asked for. Opens and closes Forums and Control.
std::uint8_t ForumLup(std::uint32_t& id, std::string& name, std::uint8_t typeFilter,
                      std::uint8_t list, std::uint8_t& type);

// The pick list over the open Forums file, at the database in its buffer. A choice sets
// `name`, `id` and `type` and returns 1; Esc returns 0. With the filter its "&Insert" adds a
// MailBox (UpDateBox) for type 2 and a forum database (ADDFORUM) otherwise.
std::uint8_t GP_FORUM(std::uint8_t typeFilter, std::uint32_t& id, std::string& name,
                      std::uint8_t& type);

// The form that adds a forum database (GlobalRequest 1), over the open Forums and Control
// files; answers in GlobalResponse: 1 done, 2 cancelled. The new database takes the next free
// directory number at the moment it is added (NextFreeDirNumber), gets its directory under
// Mem.FileDir and its description record there, and Mem.Dirnamn names that directory. A name
// that another database has is refused by the record services and keeps the form open; so
// does a blank one (a beep). Counts as a busy window while it is open.
void ADDFORUM();

// The directory number that a typed text names in the directory order: a leading "F" or "f"
// dropped, the digits that follow (numbers too big for it go to the end of the list).
std::uint32_t DirNumberOf(const std::string& text);

}  // namespace qv
