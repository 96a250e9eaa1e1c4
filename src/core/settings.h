// The settings store and the unique ids.
//
// Every setting lives in the encrypted Control file (number 8), one record per group, each
// record's 200-byte CTL.CTLFIELD area laid out by the service that owns it:
//   1 Konfig general settings (and CTL.NEXTNUMBER, the id counter)   9 Konfig display options
//   2/3 WindowPos defaults/current   7/8 WindowPos2 defaults/current   5/6 ListCol
//   4 AutoPath directories   10 WSVars word-search settings   11-16 the word-character tables
// A service loads its records once (creating a missing one with defaults), answers gets and
// sets from its memory image, and writes the image back when asked. A load or write that
// fails says so ("The control file is not available ...") and returns 0.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Konfig actions: 1 load, 2 set, 3 get, 4 write back record 1; 6-9 the same for record 9;
// 24 set and 25 get the export format codes 61-63, which live in memory only.
// Items 14 (and 20, which has no place) take their value from `text`; fonts 33-36 both.
// An item unknown to actions 2 and 3 is a program error: message and the end of the program.
std::uint8_t Konfig(int action, int item, std::int32_t& value, std::string& text);
// Shorthands for reading and writing one number or text item.
std::int32_t KonfigValue(int item);
std::string KonfigText(int item);

// AutoPath: 1 load, 2 set item 17 (temporary files) or 18 (database folders) from `text`,
// 3 get, 4 write back.
std::uint8_t AutoPath(int action, int item, std::string& text);

// WSVars: 1 load (the word-character tables first), 2 set, 3 get, 4 write back (the tables
// after); item 44 through `text`, 50 through `number`, 49 and 51-56 through `flag`.
std::uint8_t WSVars(int action, int item, std::string& text, std::uint8_t& flag,
                    std::int32_t& number);
// The word-character tables are the word index's: it registers at program start how they are
// loaded and saved, and WSVars 1 and 4 call that around their own record.
void RegisterWordDefinition(void (*load)(), void (*save)());

// Window places, 25 slots of x, y, width, height (SHORT each, dialog units) in `buffer` (8
// bytes): 1 load, 2 set (values of 2,000 or more are not taken), 3 get, 4 write back, 5 reset
// to the built-in defaults.
std::uint8_t WindowPos(int action, int slot, std::string& buffer);
std::uint8_t WindowPos2(int action, int slot, std::string& buffer);

// The column widths of a list control, as the window layer gives them.
class ListColumns {
public:
    virtual ~ListColumns() = default;
    virtual int columnWidth(int column) const = 0;  // 1-based
    virtual void setColumnWidth(int column, int width) = 0;
};

// Column widths of 20 lists of up to 5 columns: 1 load, 2 store, 3 apply, 4 write back,
// 5 reset. Lists 1 and 2 go through `buffer` (five SHORT values); the others through the list
// control, columns 3-5 only when `columns` is above 2, 3 and 4. A width of 5 or less is kept
// as 5; one above 600 leaves the stored width.
std::uint8_t ListCol(int action, ListColumns* control, int list, int columns, std::string& buffer);
// The built-in default width of column `column` (1-5) of list `list` (1-20); 0 for none.
std::int16_t ListColDefault(int list, int column);

// SpeedVal(2) turns the speed steps of items 26-30 into batch sizes (values 26-31);
// SpeedVal(3, item) returns one of them.
std::int32_t SpeedVal(int action, int item = 0);

// The next unique id, 0 when none could be had (told, unless a task runs unattended). The
// counter is taken and raised under a hold, so program instances never share an id. The
// caller has the Control file open.
std::uint32_t NextNr();

// While an import or merge holds the counter for its reading phase (the Control file locked),
// NextNr hands out its ids from the run's own copy, raising it, so that no id is handed out
// twice; the stored counter is left alone until the run writes its copy back.
void LendIdCounter(std::uint32_t* runCounter);
// Ends the loan: the id after the last one NextNr handed out from the run's copy, 0 when it
// handed out none (the run must then keep the stored counter above that id, whatever becomes
// of the run).
std::uint32_t EndIdLoan();

// The first id a settings load leaves in the counter: ids below it belong to forum messages.
constexpr std::uint32_t kFirstId = 250000;

}  // namespace qv
