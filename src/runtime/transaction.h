// Transactions over several data files (the system's LOGOUT, COMMIT and ROLLBACK).
//
// One transaction at a time per process. The files of one group (the TOPSPEED files of one
// directory, which share a connection) commit atomically; a CLARION file keeps an undo image
// of what it changed and restores it on rollback. Each call sets the process-wide last error.
#pragma once

#include <initializer_list>
#include <vector>

namespace qv {

class DataFile;

// Starts a transaction over the files, waiting up to `seconds` for other program instances
// to let go of them; 48 when the wait runs out, 56 when one is already active, 37 for a file
// that is not open.
bool logout(int seconds, std::initializer_list<DataFile*> files);
bool logout(int seconds, const std::vector<DataFile*>& files);
bool commit();    // 91 when none is active
bool rollback();  // 91 when none is active
bool inTransaction();
// The seconds the running (or starting) transaction's logout was given to wait: a turn lent
// while it waits for a hold is waited for as long.
int transactionWait();

class FileDriver;
// Called when a file closes: a member of the running transaction that keeps its own undo state
// leaves it (its writes stand); files of a shared connection stay in, the connection commits.
void txForget(FileDriver* driver);

class LockFile;
// Lock files that keep holds for the running transaction; told when it ends.
void txRegister(LockFile* locks);
void txUnregister(LockFile* locks);
// A lock file descriptor of a file closed inside the transaction, closed when it ends.
void txCloseAtEnd(int fd);

}  // namespace qv
