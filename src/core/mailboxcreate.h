// Adding a MailBox: a mail database (Forums record of type 2) whose description is its owner's
// name, in a directory "F" + its directory number under the database directory, with the
// owner's Person record and the database's own description record. The MailBox set-up and the
// first-run wizard both add theirs through AddMailBox, so that every MailBox is made alike.
//
// Also the one test of a directory that the user names in a window: it is made when missing,
// and one that cannot be made is told and refused without ending the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv {

// What the user gave for a new MailBox: the owner's name (the form takes 40 characters), the
// default address and up to ten alternative addresses (blank ones are left blank).
struct NewMailBox {
    std::string owner;
    std::string address;
    std::array<std::string, 10> alternatives;
};

// Adds the MailBox in the first free directory from `nextDirNumber` on (NextFreeDirNumber,
// taken now, so that a database added since the caller took its number keeps its folder), in
// one transaction over Forums, Person and
// REF: the directory is made when missing, the owner's person found or added (AddPers), the
// Forums record added from a cleared buffer (FOR.ID from NextNr, TYPE 2, CREATED today, no
// messages, hold status 0, the word index to be brought up to date) and its description
// record written. 1 when added: `id` holds the new FOR.ID, `nextDirNumber` is raised by 1,
// Mem.Dirnamn names the new directory and, with `makeDefault`, the MailBox is the default
// MailBox setting (item 19, written at once). 0 when the owner or the address is blank (told
// nothing) or a step failed (told by the service that failed, the transaction rolled back):
// `nextDirNumber` and Mem.Dirnamn are as they were. The caller runs while no other window has
// a database's Person, PLINK or REF file open (the frame's guard closed them, or none was
// opened yet): an open one would still be the other database's.
std::uint8_t AddMailBox(std::uint32_t& nextDirNumber, const NewMailBox& box, std::uint32_t& id,
                        bool makeDefault);

// The directory number that a new database takes now: one above the highest FOR.DIRNUMBER of
// the database list, whatever the order of the ids (1 for an empty list), and at least
// `atLeast`; a number whose folder already lies in the database directory (left by a database
// that has gone) is passed over, so that a new database never takes over old files.
std::uint32_t NextFreeDirNumber(std::uint32_t atLeast = 1);

// A directory named by the user: 1 when `path` is a full path of a directory that exists or
// was just made (one level: its parent must exist). 0, after the message, for a path that is
// not a full one or a directory that cannot be made; the program goes on.
std::uint8_t MakeUserDirectory(const std::string& path);

}  // namespace qv
