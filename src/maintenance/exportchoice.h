// The export formats that the message-set window and the address-book export window offer for
// a database type, and the choice they share with the copy service for the program's run
// (Konfig items 61 mailbox, 62 forum, 63 newsgroup; 0 until a format is chosen).
#pragma once

#include <string>
#include <vector>

namespace qv {

struct ExportChoice {
    const char* name;  // as the format list shows it
    int code;          // ExportFormat
};

// The formats of database type `type` (1 forum, 2 mailbox, 3 newsgroup) in list order.
std::vector<ExportChoice> ExportFormatsOf(int type);
// Whether format `code` is one of the type's.
bool ExportFormatOffered(int type, int code);
// The format chosen for the type, its default while none is.
int ChosenExportFormat(int type);
// Keeps `code` as the type's format until the program ends.
void ChooseExportFormat(int type, int code);
// The list name of format `code`, empty for an unknown one.
std::string ExportFormatName(int code);
// The code of the list name `name`, 0 for none.
int ExportFormatCode(const std::string& name);

// Whether a typed file name holds a path; the entry then says "Filename error" and is emptied.
bool NameHoldsPath(const std::string& name);
// Shows that message.
void TellNameHoldsPath();

}  // namespace qv
