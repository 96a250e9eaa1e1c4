// The conversion program's settings services: the owner strings of the encrypted files, and
// the Control records it reads (1 and 9 through ConvKonfig, 4 through ConvAutoPath).
//
// The owner strings are installation settings, as in the main program: "CFG/Owners.cfg" under
// the program directory gives the two of 3.5x and 3.60 ("database=" for the database list and
// the mail headers, "settings=" for the Control file), and the defaults files beside the program
// give whatever that file does not, the string of the 3.3x database list ("oldlist=") among
// them. A missing Owners.cfg is written from the defaults, so that the main program reads the
// files afterwards with the strings they were written under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convfiles.h"

namespace qv::conv {

// Reads the defaults files, then CFG/Owners.cfg under `programDir` (writing it first from the
// defaults when it is missing). False, with `error` telling why, when a file cannot be read or
// written or a string is missing.
bool LoadConvOwnerStrings(const std::string& programDir,
                          const std::vector<std::string>& defaultsFiles, std::string* error);
void SetConvOwnerStrings(std::string database, std::string settings, std::string oldList);
const std::string& ConvOwnerString(ConvOwner which);

// Konfig of the conversion program: actions 1 load, 2 set, 3 get, 4 write back Control record
// 1; 6-9 the same for record 9. A load creates a missing record (record 1 with the id counter at
// 250,000), gives every item that holds nothing its default, and writes the record back; it
// tells a failure ("The control file is not available ...") and returns 0. The defaults are
// the main program's except item 12 (12) and the four fonts of record 9 ("Arial", "Courier
// New", "MS Sans Serif" and "Arial", size 8); items of record 9 beyond 42 get none. An item the
// action does not know ends the program with "Internal Error - unvalid xType".
std::uint8_t ConvKonfig(int action, int item, std::int32_t& value, std::string& text);
std::int32_t ConvKonfigValue(int item);  // action 3 (or 8 for record 9) of one number item

// AutoPath of the conversion program, Control record 4: item 17 the temporary directory, 18
// the data directory (100 characters each). 1 load (a missing record is made with both set to
// ConvProgDir), 2 set, 3 get, 4 write back. 1 done, 0 failed (told).
std::uint8_t ConvAutoPath(int action, int item, std::string& text);

}  // namespace qv::conv
