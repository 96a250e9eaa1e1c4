// Locks between program instances, kept on a lock file beside a data file ("<name>.LCK").
//
// Open-file-description locks (F_OFD_SETLK) on single bytes of the lock file:
//   byte 0          every open holds it shared; an exclusive open holds it exclusively;
//   byte 1          an open with write access holds it shared; deny-write and exclusive opens
//                   hold it exclusively, so no other writer can come in;
//   byte 2          the file lock (LOCK/UNLOCK);
//   byte 3          the commit lock of a CLARION file (its writer brings a commit in);
//   kHoldBase + n   the hold of record n.
// The locks belong to the open lock file, so they end with it, also when a process dies.
//
// Inside a transaction, a record that this instance wrote stays held until the transaction
// ends (held or not when it was written), so that no other instance reads or changes it before the
// change is committed or rolled back; a file closed meanwhile hands its lock file to the
// transaction, which closes it last. A transaction that writes many records locks every record
// at once instead, so that another instance's hold waits for its end.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "runtime/datafile.h"

namespace qv {

class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens the lock file of `dataPath` and takes the share locks of `mode`: 5 when another
    // instance's open excludes this one, or when the lock file can be neither opened nor made.
    // A read-only open in a folder where no lock file can be made goes on without one: nobody
    // can write there, so holds and the file lock have nothing to guard and always succeed.
    Error open(const std::string& dataPath, Access mode);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Opened exclusively: no other instance can open the data file meanwhile.
    bool alone() const { return alone_; }

    // Holds record `n`, waiting up to `seconds`; 43 when the wait runs out.
    Error hold(std::int64_t n, int seconds);
    void releaseHold();
    std::int64_t held() const { return held_; }
    // Ends the hold of record n, which this instance has just written; inside a transaction
    // the record stays held (held or not before) until the transaction ends, and a write in
    // stream mode (`streamed`) until endStream: another instance that held and read it before
    // the stream commits would read it as it was and write over the change.
    // Under this instance's file lock, a stream's writes are kept from the others by one lock
    // over every record instead (coverStream), until endStream.
    void wrote(std::int64_t n, bool streamed = false);
    // Under the file lock: one lock over every record's byte until endStream, so that the
    // records a stream writes need no lock each; false when another instance holds a record.
    bool coverStream();
    void endStream();
    // The end of the transaction: the locks kept for it go.
    void endTransaction();
    // True when another instance holds record n (this process's own hold does not count).
    bool heldElsewhere(std::int64_t n);

    // The commit lock of a CLARION file: its writer holds it exclusively while it brings a
    // commit into the file, readers hold it shared while they read; 32 when the wait runs out.
    Error lockCommit(bool exclusive, int seconds);
    void unlockCommit();

    Error lockFile(int seconds);  // 32 when the wait runs out
    void unlockFile();
    // 32 when another instance holds the file lock: its writers wait for nobody else.
    Error checkNotLockedElsewhere();

    static std::string pathFor(const std::string& dataPath) { return dataPath + ".LCK"; }
    // True while any program instance, this one included, has the data file open through one
    // of our drivers (it holds the open byte of the lock file).
    static bool inUse(const std::string& dataPath);

private:
    void unlockRecord(std::int64_t n);
    bool covers(std::int64_t n) const;  // by the lock over every record
    void uncoverExcept(const std::set<std::int64_t>& stay);
    bool keeps(std::int64_t n) const;

    int fd_ = -1;
    bool unguarded_ = false;  // opened read-only without a lock file
    bool alone_ = false;      // opened exclusively: no other instance can lock anything
    std::int64_t held_ = 0;
    std::set<std::int64_t> kept_;        // records written in the running transaction
    std::set<std::int64_t> streamKept_;  // records written in stream mode, not yet flushed
    bool streamCovered_ = false;         // coverStream: every record locked until endStream
    bool txCovered_ = false;             // every record locked until the transaction ends
    bool fileLocked_ = false;
};

}  // namespace qv
