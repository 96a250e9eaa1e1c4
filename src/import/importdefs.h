// Import definitions: a stored set of Import Wizard choices that a scheduled task runs
// unattended. One BAT record (file 34) holds the choices, its FLI records (file 27) the masks
// or file names, one per record; FLI.IDKEY (definition id, entry; unique, case-blind) reads
// them back in alphabetical order.
//
// Nothing is ever cut to fit: a directory, an entry or a list that is longer than the place it
// goes to is refused with a message, so that a definition never runs on a different choice
// than the one the user made.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/importrun.h"
#include "runtime/bytestring.h"

namespace qv {

constexpr std::size_t kFileSpecWidth = 100;         // FLI.FILESPEC
constexpr std::size_t kImpPathWidth = 100;          // BAT.IMPPATH
constexpr std::size_t kImportFileListSize = 64000;  // ImportFileList

// Writes the entries of `masks` (methods 0 and 1, ";" between them) or of `fileList` (method
// 2, as joinFileList writes it) as FLI records of definition `id`, in reverse order of the list.
// A list of fewer than 2 characters holds no entry and writes nothing. An entry that is stored
// already for the definition (without regard to case) is passed over. Runs in the caller's
// transaction when one is open (a failure then rolls it back), otherwise in its own over FLI.
// FLI must be open. 1 on success; 0 when an entry is longer than FLI.FILESPEC (told, nothing
// written) or a write failed (told by the record services, rolled back).
std::uint8_t SaveFileList(std::uint8_t method, std::uint32_t id, std::string_view masks,
                          std::string_view fileList);

// Reads the entries of definition `id` in key order into `masks` (methods 0 and 1, joined by ";")
// or `fileList` (method 2, joinFileList), the target emptied first. Opens and closes FLI
// itself. 1 when at least one entry was found; 0 when none was, or when the joined list is
// longer than its target (told unless a task runs unattended; the target stays empty).
std::uint8_t LoadFileList(std::uint8_t method, std::uint32_t id, StrRef masks,
                          std::string& fileList);

// Whether a choice is complete: at least one kind of message, a MailBox for mail, and for the
// capture formats (types 1, 2, 7, 12, 15, 19) a forum database for forum messages. 1 when it
// is; otherwise it tells what is missing and returns 0.
std::uint8_t CheckImportDef(std::uint32_t type, std::uint32_t mailBox, std::uint32_t forumDb,
                            bool mailMsg, bool forumMsg, bool newsgroupMsg);

// The capture formats: their files hold no database name, so one target is chosen for them.
bool IsCaptureType(std::uint32_t type);

// The description the Import Wizard gives a definition it stores: "Saved from ImportWizard  "
// with the date (@D18) and time (@T7) given, cut to the 50 characters of BAT.DESCRIPTION.
std::string WizardDescription(std::int32_t date, std::int32_t time);

// Stores the choices of `run` as a new definition of type 1 with `description`, the import
// type `type`, MailBox `mailBox` and forum database `forumDb`: the BAT record and its entries in
// one transaction, so that a definition is never left without its file list. Opens and closes
// the files it needs (8, 27, 34). The new definition's id; 0 when nothing was stored (an
// import directory longer than BAT.IMPPATH or an entry too long: told; a write error: told by
// the record services).
std::uint32_t StoreImportDefinition(const ImportRun& run, const std::string& description,
                                    std::uint32_t type, std::uint32_t mailBox,
                                    std::uint32_t forumDb);

}  // namespace qv
