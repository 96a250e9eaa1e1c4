// The stored word definition: the four word-character tables in the settings store's records
// 11 to 16, loaded at start-up (before the word-search settings) and saved on request.
#pragma once

namespace qv {

// Sets the built-in tables, then reads the stored slices over them, creating a missing record
// from the tables as they stand. A slice that exists but cannot be read brings the whole
// definition back to the built-in defaults. Opens and closes the Control file itself.
void LoadWordDefinition();

// Writes every slice of the current tables into its record, each held and rewritten; a record
// that cannot be held is told about and skipped. Opens and closes the Control file itself.
void SaveWordDefinition();

// One slice, record 10 + slot: read (true when the read failed) or write.
bool GetWordDefSlot(int record, int slot);
void PutWordDefSlot(int record, int slot);

}  // namespace qv
