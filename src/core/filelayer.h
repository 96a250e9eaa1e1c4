// The numbered-file layer: every open and close of a numbered data file goes through OP_CLOSE.
//
// A caller names files by number only. The layer keeps one use count per file, builds the
// disk name into FileName just before each open, opens in the mode the action asks for, and
// handles every open error in one place: a missing file is created, bad keys are rebuilt, a
// small file whose layout changed is re-created, and anything else ends the program with a
// message (through the message and halt services). The foreign source files are the
// exception: for them any open error (a missing or damaged file, a differing layout) is the
// caller's error to report. The engine behind it, shared with the conversion program's own
// layer, is runtime/numberedfiles.h.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "dictionary/dictionary.h"
#include "runtime/numberedfiles.h"

namespace qv {

// Applies `action` to each file in turn. Stops after a file whose failure ended the program
// (the halt service returned, as it does under tests). A foreign file that could not be opened
// stays closed with its count unchanged and its error in errorCode().
void OP_CLOSE(std::uint8_t action, std::initializer_list<int> files);
template <typename... Numbers>
void OP_CLOSE(std::uint8_t action, Numbers... files) {
    OP_CLOSE(action, {static_cast<int>(files)...});
}

// The disk name of file `number` without its folder ("IDX003.TPS"), empty when undefined.
std::string FileNrName(int number);
// Builds the disk name of file `number` into FileName (and returns it). Creates the word-index
// directory of the active database when it is missing and differs from the database
// directory, unless `probing`. Empty when the number is not defined or no name can be built.
std::string FileNrPath(int number, bool probing = false);

// The byte limit under which a file of `number` whose layout changed is re-created silently:
// 0 for never, -1 for always.
std::int64_t RecreateLimit(int number);

}  // namespace qv
