// CopyMsg: messages of the active database out of the system as plain text, to the clipboard
// or to text files in the temporary directory, in the layout of the export format of the
// database's type (exportformats.h).
//
// Modes (the even mode of a pair creates the file anew, the odd one appends to it):
//   1 clipboard, the current message     2, 3 file, the current message
//   4, 5 thread (mail: the partner)      6, 7 sender      8, 9 receiver
//   10, 11 section (messages only)       12, 13 the whole database
//   14, 15 key word of the browse context    16, 17 its topic    18, 19 the search result
// The files: "SaveMsg.Txt" for forum and newsgroup messages; for mail "SaveMail.Txt" in
// format 1, otherwise "InBox.Mbx" and, for the mailbox owner's own mail, "OutBox.Mbx". A name
// the caller gives is a plain file name in the temporary directory (at most 40 characters;
// any folder part in it is dropped), so an export never writes anywhere else.
//
// A file exists only from the first message written on: a scope in which nothing is written
// leaves an existing file as it was. A file that cannot be written ends the export with a
// message, and a message counts as copied only once it is in its file. In the Unix-mailbox
// formats a text line beginning "From " is written as ">From ", so that the file reads back
// as the same messages.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// The caller (a browse or the message-set window) has the active database's files open;
// CopyMsg opens the newsgroup's MST itself. It shows its progress window and returns when the
// work is done or aborted. `dateFilter` not 0 skips messages dated outside fromDate-toDate
// (inclusive) in modes 4 to 19.
void CopyMsg(int mode, std::uint32_t id, int kind, const std::string& firstName = {},
             const std::string& secondName = {}, int dateFilter = 0, std::int32_t fromDate = 0,
             std::int32_t toDate = 0);

// The plain file name that a given name stands for in the temporary directory: cut to 40
// characters, trailing blanks removed, and only the part behind its last "/" or "\"; blank
// when nothing usable is left ("." and ".." included), so that the default takes its place.
std::string ExportFileName(const std::string& given);

// The whole text that mode 1 puts on the clipboard for message `id` of `kind`; empty when it
// does not exist. For tests and the platform's clipboard alike.
std::string ClipboardText(std::uint32_t id, int kind);

}  // namespace qv
