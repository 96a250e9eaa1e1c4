// CopyAddress: the persons of the active database as an address book for another mail or forum
// program, one entry per person in name order, into one file in the temporary directory.
//
// Formats: 1 TAPCIS ("name address|"), 2 Eudora ("alias " and the Internet form), 3 Unix
// RFC822 (the Internet form), 4 OzWin II (length-prefixed name and address, two zero bytes).
// Formats 1 and 4 skip a person without an address. The file ends with the last entry
// written: an abort keeps every whole entry written so far and says how many there are.
#pragma once

#include <string>

namespace qv {

// The entry of the person in the PER buffer in format `bookFormat`, empty when skipped.
std::string AddressEntry(int bookFormat);

// Opens Person itself. `addressFile` is a plain name in the temporary directory (blank:
// "Address.Txt"); no persons: no file. Shows its progress window and returns when every person
// is written or the user aborted.
void CopyAddress(int bookFormat, const std::string& addressFile);

}  // namespace qv
