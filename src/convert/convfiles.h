// The conversion program's own dictionary: the old record layouts of releases 3.3x and 3.5x,
// the 3.60 layouts it writes again, its file table, and its program-wide state.
//
// Every file is reached through a number of the table, as in the main program, but the table
// is the conversion program's own: numbers 101-113 and 202 name a file of the old layout at
// its old place, 125-130 work files (an old file moved aside while its 3.60 successor is built
// under the old name). Two numbers that share a declaration share its record buffer, its open
// state and its use count; the disk name is bound when the count goes from 0 to 1, so the two
// of a pair are never open at once. The owner strings of the encrypted files are installation
// settings (convsettings.h), never part of this table.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/bytestring.h"
#include "runtime/datafile.h"

namespace qv::conv {

// The program's state, set by the start-up (convstartup.h).
extern FixedString<100> ConvProgDir;  // the current directory at start, later its short form
extern FixedString<100> ConvDataDir;  // Control item 18: the top of the database directories
extern FixedString<100> ConvTempDir;  // Control item 17
extern FixedString<20> ConvDirName;   // "F" + number of the database a step works on
extern std::uint32_t ConvVersion;     // program version times 100, Control item 11
extern std::uint8_t ConvFlag;         // 0 full conversion, 1 minor upgrade or nothing to do
extern std::uint8_t LayoutMismatch;   // set by the probe; its callers clear it
// The name variable of every declaration, filled just before each open (100 characters).
extern FixedString<100> FileName;

// Where a numbered file lies.
enum class ConvPlace {
    Program,   // ConvProgDir
    Settings,  // ConvProgDir + "/CFG"
    Database,  // ConvDataDir + "/" + ConvDirName
};

// Which of the installation's owner strings encrypts a file.
enum class ConvOwner { None, Database, Settings, OldList };

struct ConvFileEntry {
    int number;
    int diskNumber;  // the number in "IDXnnn.TPS"
    ConvPlace place;
    ConvOwner owner;
    DataFile* file;          // shared by the numbers of one declaration
    std::int32_t* useCount;  // likewise
};

// The entry of `number`, nullptr when the table does not hold it.
const ConvFileEntry* convFileEntry(int number);

// The declarations, by prefix. The 3.60 ones have exactly the main program's layouts.
extern DataFile COD, FOR, MSG, TXT, PER, SEC, THR, CTL, SIN, MAI, BOX, FLI;
extern DataFile OL1, OL3, OL4, OL5, OL6, MO1, MO2;
// The record-less file that copies, renames and removes files; its own name variable.
extern DataFile RecordLessFile;

// A field of a record buffer by name: FOR.field("DESCRIPTION"), as FOR:DESCRIPTION.

// Copies every field of `from`'s record into the field of the same name of `to`'s (a text cut
// to the target's width, a number as it stands) and the memo when both have one; target fields
// without a namesake keep their value.
void copyByFieldName(DataFile& from, DataFile& to);

}  // namespace qv::conv
