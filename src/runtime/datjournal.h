// The journal of a CLARION file's transaction ("<name>-journal" beside the file).
//
// A CLARION writer keeps a transaction's changes in memory and writes them to its file only at
// commit, after this journal: the file's header and every slot the commit overwrites as they
// were before, the file's length, and the token under which the commit is recorded in a
// directory's transaction database (".qvtrans", table qvtx). The transaction has committed
// exactly when that token is there, which SQLite makes atomic with the TOPSPEED files of the
// same commit. A journal whose writer died is played back (the file as it was) unless its token
// says the transaction committed; a journal cut short was never followed by a change of the
// file and is dropped. Its writer keeps a lock on the journal for as long as it lives, which
// tells a live journal from one left by a killed process.
//
// Layout (little-endian): "QVJOURN1", token (8), length of the decider's path (4), the path,
// file length (8), header (85), slot size (4), count of slots (4), then per slot its record
// number (8) and image; at the end a checksum of all that (8) and "QVJEND01".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/errors.h"

namespace qv {

struct DatJournal {
    std::uint64_t token = 0;
    std::string decider;  // the transaction database that holds the token once committed
    std::uint64_t fileLength = 0;
    std::vector<std::uint8_t> header;
    std::size_t slotSize = 0;
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> slots;  // before-images
};

std::string journalPathOf(const std::string& dataPath);

// Writes the journal whole and durable, and keeps it open and locked: *fd is the caller's to
// close (with closeJournal) once the file no longer needs it.
Error writeJournal(const std::string& path, const DatJournal& journal, int* fd);
// Removes the journal and closes its descriptor.
Error closeJournal(const std::string& path, int fd);

// True when a live program instance (this one included) owns the journal at `path`.
bool journalOwnerAlive(const std::string& path);
// Reads a journal; false when it is not a whole one.
bool readJournal(const std::string& path, DatJournal* journal);

// Whether the transaction of `token` committed, as `decider` records it. An error when the
// transaction database cannot be read now (busy, damaged): nothing may be decided then. It
// writes nothing, unless a commit of the transaction database itself was cut short: SQLite then
// rolls that back before anything can be read.
Error transactionCommitted(const std::string& decider, std::uint64_t token, bool* committed);

}  // namespace qv
