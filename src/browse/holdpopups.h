// The hold-status popups of the message browses and the copy and print popup.
//
// MailHoldPopup sets the hold status (0 normal, 1 keep, 2 delete) of a mail, of its partner or
// of the whole mailbox database; MsgHoldPopup that of a forum or newsgroup message, its
// thread, its section or the database. Each entry changes one record only: the status of the
// messages of a thread, section or database stays as it is, and no counts change. The purge
// removes what is marked 2 and never touches what is marked 1; these only set the byte.
//
// CopyPrintPopup and CopyPrintEvents hand the current message to the export and print
// services (CopyMsg and PrintMsg). All of it runs on the caller's thread with the caller's files
// open (the message file, Person or Threads and Sections, and Forums).
#pragma once

#include <cstdint>

namespace qv {

// Choice 0 shows the menu; 1 to 9 acts as that entry. `status` receives the new status. The
// entry acted on, or 0 when the menu was cancelled or the record could not be held or written
// (the record services have told why). A database entry sets CurrentDbStatus only after the
// database's record was written.
int MailHoldPopup(int choice, std::uint32_t mailId, std::uint32_t personId, std::uint8_t& status);
// The same for a message, its thread and its section, entries 1 to 12.
int MsgHoldPopup(int choice, std::uint32_t msgNumber, std::uint32_t threadNumber,
                 std::uint32_t sectionId, std::uint8_t& status);

// What a copy or print entry or event asks of the services.
struct CopyPrintAction {
    enum Service { None, Copy, Print } service = None;
    int mode = 0;  // CopyMsg modes 1-5, PrintMsg modes 1-2
    bool operator==(const CopyPrintAction&) const = default;
};
// The action of user event `event` (1332-1337, 1344); None for any other.
CopyPrintAction CopyPrintActionOf(int event);
// Whether the services behind the copy and print entries are part of the program (they are).
bool CopyPrintAvailable();

// The copy and print menu of `kind` (1 forum and newsgroup, 2 mail) for message `id`.
void CopyPrintPopup(std::uint32_t id, int kind);
// The copy or print that event `event` asks for message `id`; other events do nothing.
void CopyPrintEvents(int kind, std::uint32_t id, int event);

}  // namespace qv
