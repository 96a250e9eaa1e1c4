// The run's target databases, the MailBox owner's own addresses, the save file and the choice
// of a newsgroup: the import helpers that the engine, the message importer, the Import Wizard
// and the readers share.
//
// TargetDbQueue (ImportRun::targets) lists the databases of a run by upper-cased name: those of
// the database list (selected unless their import is disallowed) and the new ones that messages
// name. The used-database list keeps the selected ones that a reader named. The own addresses
// are the MailBox's default address and its ten alternatives, kept in lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/importrun.h"
#include "readers/readercontext.h"

namespace qv {

// DbQueue(mode, TargetDbQueue, id, type, selected), the name a parameter:
//   0  empties the queue and the used-database list; true.
//   1  makes the database of `name` the current one: a new one gets its database-list record
//      (false when that add fails, told by the record services), a missing directory is made
//      with the database's description record, and Mem.ForumNumber, Mem.ForumType,
//      Mem.Description, Mem.Dirnamn and run.TargetLabel take the entry. False when the name is
//      not in the queue.
//   2  loads the database list into the queue and finds the next directory number; true.
//   4  keeps only the databases of the used-database list, registering each for a task's
//      housekeeping while a task runs; false when none is left.
//   5  a reader names the target database `name`, asking for `answer->type` (2 mail, 3
//      newsgroup, else forum): the entry's id, type and selected flag go to `answer`. A missing
//      forum or newsgroup database is added as a new one with a new id (the run's own while
//      it holds the counter, else from NextNr); a mail never makes a database, and only a
//      mail database takes mail (otherwise `answer` says not selected). True.
//   6  true when the queue holds a database of `name`.
// Modes 1, 2 and 5 need the database list open (ControlLock(1) opens it).
bool DbQueue(ImportRun& run, int mode, std::string_view name = {},
             TargetDatabase* answer = nullptr);
inline void DbQueueEmpty(ImportRun& run) {
    DbQueue(run, 0);
}

// OwnAddress(mode, database, address A, address B) returns the result byte:
//   2  loads the own addresses of MailBox `database` (run.MailBoxName, run.OwnerAddress and
//      Mem.PersonID with them; all emptied when there is no such database) and empties
//      run.OwnerLastName; 0.
//   1  0 when `addressB` is one of the own addresses, else 1.
//   3  which side of a mail is the owner: 2 (sent) when `addressA` is an own address, and A
//      becomes the owner's address, B its own lower case; otherwise 1 (received), B becomes
//      the owner's address and A its own lower case.
// Addresses are compared in lower case over 60 characters, trailing blanks ignored; an empty
// address is never an own address.
std::uint8_t OwnAddress(ImportRun& run, int mode, std::uint32_t database, std::string& addressA,
                        std::string& addressB);

// True when the save file IMP (open) holds message `msgNumber` of database `database`.
bool InSaveFile(std::uint32_t database, std::uint32_t msgNumber);

// The newsgroup of a Usenet article whose database receives it: the first name of the comma-
// separated `list` (its first `length` characters; blanks after a comma do not count) that is
// a database of the run, else the first name; a list without a comma comes back whole. At most
// 100 characters.
std::string PickNewsgroup(ImportRun& run, std::size_t length, std::string_view list);

}  // namespace qv
