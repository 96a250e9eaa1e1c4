// Importing one staged message into the current database, and the three routines that serve it
// and the database merge: the thread of a subject, the message-ids of newsgroup messages and the
// comparison of two message texts.
//
// ImportMsg turns the staged message in the NHR buffer into the records of the current
// database: the header (MsgNmbr for forum and newsgroup databases, Mail for a MailBox), the body
// (MsgText), the persons on both sides, the thread, the newsgroup message-id (MST) and the
// save-file entry (IMP; none for a merge run). It runs inside the engine's transaction, with
// these files open:
//   mail       Mail, MsgText, Person, CCR, PLINK, SIndex (and Control for new ids)
//   forum      MsgNmbr, MsgText, Person, Sections, Threads, PLINK, IMP (and Control)
//   newsgroup  the forum files and MST; TID is open throughout the run.
// Every write reports its own failure and rolls the transaction back (UppDat mode 8); the
// result then says so and the engine stops the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/importrun.h"

namespace qv {

// The results of ImportMsg.
constexpr std::uint8_t kMsgImported = 0;
constexpr std::uint8_t kMsgSkipped = 1;  // a duplicate, or a newsgroup message without an id
constexpr std::uint8_t kMsgFailed = 2;   // a record could not be written; rolled back

// What ImportMsg used, for the counts of persons, threads and sections; set on every result.
struct ImportedIds {
    bool isNew = false;  // forum and newsgroup: the message was not in the database before
    std::uint32_t senderId = 0;
    std::uint32_t threadId = 0;
    std::uint32_t receiverId = 0;
};

// Imports the staged message of `kind` (1 forum, 2 mail, 3 newsgroup, the current database's
// type) into the current database, under section `sectionId` (0 for mail). Bodies carry the
// run's start (`importDate`, `importTime`). The run gives the owner's last name (kept there
// once found), the topic of imported mail and whether known messages are imported again.
// Returns kMsgImported, kMsgSkipped or kMsgFailed.
std::uint8_t ImportMsg(ImportRun& run, std::uint8_t kind, std::uint32_t sectionId, ImportedIds& ids,
                       std::int32_t importTime, std::int32_t importDate);

// The thread of `subject` in section `sectionId`: the first thread of the section whose
// heading is the subject (compared exactly); otherwise a new one (id from NextNr) is added.
// `threadId` and `shortName` (its first ten characters) tell it. 0 found or added, 1 failed
// (told; the transaction is rolled back).
std::uint8_t FindThread(std::uint32_t sectionId, std::uint32_t& threadId, std::string& shortName,
                        std::string_view subject);

// The message-ids of newsgroup messages, staged in TID under the staged numbers, against the
// database's MST.
//   Mode 1, the message's own id: `found` is the is-new flag. False when the number has no
//   staged id, when MST cannot be read or written, or when the message is known (its id in MST
//   and its number in MsgNmbr) unless `allowReimport`; `number` becomes the number MST holds
//   for the id (a number reserved by a reply that came first), and an unknown id is entered.
//   Mode 2, the message answered: `found` 0 when it is in the database, and then `threadId`,
//   `shortName`, and (when its author's Person record exists) `name` and `address` are its
//   author's; else `found` stays 1, `threadId` 0 and `shortName` "0". An unknown id reserves
//   `number` for it in MST. False, with `number` 0, when there is no staged id or MST cannot be
//   read or written.
bool MsgIdCheck(int mode, bool allowReimport, std::uint32_t& number, std::uint8_t& found,
                std::uint32_t& threadId, std::string& address, std::string& name,
                std::string& shortName);

// True when two message texts are duplicates: the body of message `id1` against the staged
// text in the NHR buffer (mode 1) or the body of message `id2` (mode 2); a missing body is
// empty. Only texts that are the same count: equal once their trailing blanks and line ends
// are dropped, and those dropped tails differ in length by less than 20 characters.
bool DupString(int mode, std::uint32_t id1, std::uint32_t id2);

// The text rule of DupString on two texts.
bool SameText(std::string_view a, std::string_view b);

}  // namespace qv
