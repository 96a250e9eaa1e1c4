// Record services: one way for every writer to add, change and delete records, to hold a
// record before changing it, to save a form's record only when nobody changed it meanwhile,
// and to report queue and transaction errors.
//
// The services tell the user about their own failures, so callers only test the result; every
// message keeps quiet while a task runs unattended or a failed run ends (the work and the
// failure result stay).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/datafile.h"

namespace qv {

// Operations and report modes of UppDat.
enum : int { kOpAdd = 1, kOpChange = 2, kOpDelete = 3, kOpAppend = 4 };
enum : int { kReport = 7, kReportAndRollBack = 8 };

// Adds, changes (the record last read), deletes (it) or appends the buffer's record.
// Mode 7 reports a failure (releasing the hold of a change or delete first); mode 8 rolls the
// open transaction back, then reports; other modes are quiet. 1 done, 0 failed.
std::uint8_t UppDat(DataFile& file, int op, int mode);
// The report of UppDat for a write of `op` that failed with the file's error; 0.
std::uint8_t ReportWriteError(DataFile& file, int op, int mode);

// Holds a record, waiting about a second for another user, and loads it: by `key` from the key
// values in the buffer (byKey 1) or at `position` (as position() or SaveRec returned it).
// `seconds` is what callers pass; the wait stays one second. 1 held and loaded, 0 not (told).
std::int32_t HoldRec(DataFile& file, int key, int byKey, int seconds,
                     const std::string& position = {});

// The save queue of an update form: entry 1 the record as read, entry 2 as the user edited it.
struct SaveQueue {
    std::vector<std::string> entries;
};

// The optimistic save of a form, called when it opens (firstCall) and when the user confirms.
// The first call keeps the record twice and returns its position (empty for an insert, request
// 1). The second call reloads the record under a hold and compares it with what the form read:
// changed by another user, it says so, keeps the new state as "read", leaves the other user's
// version in the buffer and returns ""; otherwise it writes the change or delete and returns
// "OK" ("0" when the write failed, "" when the record could not be held). `redisplay` lets the
// form show the buffer again.
std::string SaveRec(DataFile& file, int request, bool firstCall, SaveQueue& queue,
                    const std::string& position = {}, const std::function<void()>& redisplay = {});

// After a queue operation whose error code is `code` (0 none, 30 entry not found): 1 when it
// failed, reported as `mode` says (7 report, 8 roll back and report), else 0.
std::uint8_t QError(int mode, int code);

// After a commit: 0 when the last file operation reported no error; else tells the user,
// rolls back and returns 1.
std::uint8_t TransCheck();

}  // namespace qv
