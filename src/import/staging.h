// The staging files of a run and the lock on the id counter.
//
// Between the readers and the databases stand three staging files in the temporary directory:
// NHR (10) one record per staged message with its text, TID (24) the message-ids of staged
// newsgroup messages and of the messages they answer, CCT (19) the carbon-copy recipients of
// staged mail. A run creates them empty (TempFiles(24)), the readers append to them in stream
// mode, the end of reading keys them once (ControlLock(2)), the import reads them, and the
// close-down deletes them (CloseRun).
//
// While the sources are read the run holds the Control file locked and hands out ids from its
// own copy of the counter; NextNr takes its ids from that copy meanwhile (LendIdCounter), so
// no id is handed out twice. The end of reading writes the copy back (never lowering the
// stored counter); a cancelled run leaves the stored counter as it was, unless NextNr handed
// out ids meanwhile: the counter then goes above them.
#pragma once

#include <cstdint>

#include "import/importrun.h"

namespace qv {

class DataFile;

// ControlLock(mode, next id):
//   1  opens the database list and the Control file, locks the Control file and takes the
//      counter of record 1 into run.nextId; false (told: "No access to Control File!...")
//      when the file cannot be locked, the record cannot be read or the counter is 0.
//   2  the end of reading: unlocks the Control file and writes run.nextId back into record 1
//      (the stored value stays when it is higher), retrying a held record for about five
//      seconds; false (told) when it could not be written, for the next run would hand out
//      the run's ids again. Then flushes TID and NHR and builds their keys unless their appends
//      kept them; false (told) when a build fails for another reason than duplicate keys.
//   3 and higher: nothing, true.
bool ControlLock(ImportRun& run, int mode);

// Commits what was streamed into `file`; false (told, with `consequence` on the second line)
// when the commit failed and the streamed records are lost.
bool FlushStaging(DataFile& file, const char* consequence);

// TempFiles(code):
//   24  deletes the staging files, opens NHR, the save file IMP, TID and CCT (creating them),
//       locks NHR and puts the three staging files into stream mode. 0 when they could not be
//       made afresh for this run (another instance has them: told).
//   23, 25  store the number of MsgNmbr (23) or Mail (25) records as FOR:MSGCOUNT of the
//       current database (Mem.ForumNumber), with FOR:COUNTFLAG cleared; 0 when not written.
//   other codes: nothing, 1.
std::uint8_t TempFiles(int code);

// The cancel of a run during its reading phase: flushes and unlocks NHR, gives the counter back
// to NextNr and unlocks the Control file without writing the run's copy back; only the ids
// NextNr handed out from it are kept clear of (told when that cannot be written).
void CancelReading(ImportRun& run);

// The close-down of a run: empties its database queue, closes the Control file, the database
// list, the save file and every source file (12, 31 and the xBase tables 11, 20, 21, 40), and
// closes and deletes the three staging files.
void CloseRun(ImportRun& run);

}  // namespace qv
