// The conversion program's own build of the numbered-file layer and of the record and
// file-system services it needs.
//
// It runs on the same engine as the main program's layer (runtime/numberedfiles.h) and differs
// where a conversion needs it: the file table is the program's own (convfiles.h); every open is
// exclusive, so that nothing else uses an installation while it is converted; nothing is ever
// silent, since the program never runs unattended; file names are at most 100 characters; a
// file whose stored layout differs is re-created silently only for numbers 1 (under 1,030 bytes
// of records), 9 and 27 (under 770); and the program has file actions of its own (copy, copy
// by mask, rename). Failures that end the program end it at once; what was written so far
// stays as it is.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "runtime/datafile.h"
#include "runtime/numberedfiles.h"

namespace qv::conv {

// OP_CLOSE over the conversion program's table: actions 1 and 2 both open exclusively; 3, 5 and
// 7 close and reopen deny-write. The probe (7) sets LayoutMismatch when the stored layout
// differs and creates nothing. A number outside the table ends the program.
void OP_CLOSE(std::uint8_t action, std::initializer_list<int> files);
template <typename... Numbers>
void OP_CLOSE(std::uint8_t action, Numbers... files) {
    OP_CLOSE(action, {static_cast<int>(files)...});
}

// The disk name of file `number` by the table, into FileName (and returned). Empty, after the
// message of an invalid file name and the end of the program, when no name of at most 100
// characters can be built; empty without a message for a number outside the table.
std::string ConvFileNrPath(int number);

// 1 when the directory exists. Modes 1 and 3 test `path`, 2 and 4 the directory part of the
// file path `path`. A missing one is told ("The specified path ...", with `extra`) unless
// `silent`; modes 3 and 4 then create it, and one that cannot be created ends the program.
std::uint8_t ConvExistPath(int mode, const std::string& path, const std::string& extra,
                           bool silent);

// File actions without messages, through the record-less file: 1 copy `name` to `second`,
// 2 copy every file of directory `name` that matches `mask` into directory `second`, 3 remove
// `name` (a missing file is a failure), 4 remove every file of directory `name` that matches
// `mask`, 5 does `name` (a path or a mask) match at least one entry, 6 rename `name` to
// `second` (a `second` that exists is a failure, as on the platform the installations come
// from). A mask (the last component of `name` for 5) is cut to 64 characters and matches
// without regard to case. True on success;
// any other action does nothing and fails.
bool ConvDOSFunc(int action, const std::string& name, const std::string& second = {},
                 const std::string& mask = {});

// The summed size in bytes (64 bits) of the files that `pathOrMask` names; a directory entry
// adds nothing, whatever its attributes.
std::int64_t ConvGetFSize(const std::string& pathOrMask);

// Operations and report modes of ConvUppDat.
enum : int { kOpAdd = 1, kOpChange = 2, kOpDelete = 3, kOpAppend = 4 };
enum : int { kReport = 7, kReportAndRollBack = 8 };

// Adds, changes, deletes or appends the buffer's record as the main program's UppDat does, and
// tells every failure (mode 7; mode 8 rolls the open transaction back first). 1 done, 0 not.
std::uint8_t ConvUppDat(DataFile& file, int op, int mode);

// After a logout: 0 when it started; otherwise tells why ("Transaction Frame Error!"), rolls
// back what is open and answers 1.
std::uint8_t ConvTransCheck();

// The next id of the Control file's counter (record 1, made when missing), which must be open;
// 0 after the message "Next ID cannot be generated!" when it cannot be written.
std::uint32_t ConvNextNr();

}  // namespace qv::conv
