// The active database: at most one database is current at a time; these services make one
// current, described by the globals Mem.ForumNumber, Mem.Description, Mem.Dirnamn, ...
#pragma once

#include <cstdint>

namespace qv {

// The hold status of the current database (FOR.DUMMY): 0 normal, 1 keep, 2 delete.
extern std::uint8_t CurrentDbStatus;

// Makes the Forums record in the buffer current without testing its folder.
void MakeForumCurrent();
// Makes the Forums record in the buffer current when its folder can be entered; true when it
// did. Mem.Description and Mem.Dirnamn take the record's values either way.
bool ActivateForum();
// Makes the first usable database in file order current; true when one was found.
bool FirstUsableForum();
// Makes the default database (settings item 6) current, else the first usable one: 0 when a
// database is current afterwards, 1 when none could be made current.
std::uint8_t OpenLastForum();

}  // namespace qv
