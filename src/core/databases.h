// Services on the persons and the database list of the active database: finding or adding a
// person, the database's own description record, and removing a database from the list.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Finds the person of `name` and `address` (directly or through an alias string), or adds
// one with a new id. 0 when the person is in the Person buffer, 1 on failure (told). The caller
// has Person, PLINK and Control open, inside its transaction.
std::uint8_t AddPers(const std::string& address, const std::string& name);

// Writes the active database's description record (REF, file 22) from the Forums record in
// the buffer, only when it differs; `mode` is the report mode of the write. 1 when written or
// nothing had to be, 0 when it could not be read or written.
std::uint8_t UpdREF(int mode);

// Removes the active database (Mem.ForumNumber) from the import definitions (a definition left
// with no kind of message goes, with its task links) and from the database list. Its folder
// and files stay for the caller. 1 done, 0 when the definitions could not be locked.
std::uint8_t RemoveDatabase();

}  // namespace qv
