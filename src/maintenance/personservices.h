// The work behind the person windows: the names the lists show, the rewriting of the name
// copies that messages keep of their persons, the alias data of a person and its swap, and the
// merge of one person into another.
//
// A message keeps copies of its persons' last names: MAI.FROMALPHA, MAI.TOALPHA, MSG.FROMALPHA
// and MSG.TOALPHA the first 10 characters, MAI.PAIRALPHA all 25. The sender, receiver and
// partner keys begin with the copy and then the person id, so a person's messages are found by
// (copy, id). The services here collect those messages first and then rewrite them by their
// ids, so that a record whose copy has just changed (and so moved in the key) is neither missed
// nor met twice; every role (sender, receiver, partner) that names the person is rewritten,
// so that no message is left naming a person that a merge deleted.
//
// All of them work on the active database (Mem.ForumType: 2 mail, else MsgNmbr) with the files
// open that each comment names, and report their own failures (the record services' reports).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class StrRef;

// Thread names of the person windows, the drag signature of a person, and the event that
// tells the person browse its persons changed.
constexpr const char* kBrowsePersonName = "BrowsePerson";
constexpr const char* kShowAliasName = "ShowAlias";
constexpr const char* kMergePersonsName = "MergePersons";
constexpr const char* kPersonDragFormat = "PERSON";
constexpr int kPersonsChangedEvent = 1351;

// The help topic of the person windows for the active database's type.
const char* PersonHelpTopic();

// "last,first" with trailing blanks removed, blank when the last name is blank; cut to 35.
std::string PersonListName(std::string_view lastName, std::string_view firstName);
// The merge list's name: the first name alone when the last is blank, the last name alone when
// the first is blank, else "last,first"; cut to 40.
std::string MergeListName(std::string_view lastName, std::string_view firstName);

// Whether a message's name copy is `name` as the NOCASE person keys compare them, so that a
// walk of a person's run ends where the run does.
bool SameNameCopy(const StrRef& copy, std::string_view name);

// Rewrites every message of the active database that names person `fromId` under the last name
// `fromLast` (as sender, receiver or partner) to name person `toId` under `toLast`: ids and name
// copies. A rename passes the same id twice. Needs Mail or MsgNmbr open inside the caller's
// transaction; false when a write failed (rolled back and told). The record buffer of the
// message file is overwritten.
bool MovePersonCopies(std::uint32_t fromId, std::string_view fromLast, std::uint32_t toId,
                      std::string_view toLast);

// ---- Alias data ----

struct AliasPerson {
    std::string name;          // as PersonListName
    std::string address;       // the current address
    std::string personString;  // the current main string
    std::uint32_t id = 0;
};

struct AliasRow {
    std::string address;  // the alias string's last word, in lower case
    std::string string;   // PLI.PERSONSTRING
};

// The address an alias string names: its last word (trailing blanks removed) in lower case,
// blank when the string holds no blank.
std::string AliasAddressOf(std::string_view personString);

// The alias data of the person in the PER buffer, read from PLINK (open): one row per distinct
// alias address other than the person's own, in address order; of rows with one address the
// last stays.
void BuildAliasData(AliasPerson& person, std::vector<AliasRow>& rows);

// Exchanges row `row`'s address and string with the person's (in memory).
void SwapAlias(AliasPerson& person, std::vector<AliasRow>& rows, std::size_t row);

enum class AliasSave { Unchanged, Saved, Refused, Failed };
// Saves a swapped person: the person takes its new main string and address, and the alias row
// of that string takes `openedString`, the main string the person had before, in one
// transaction over Person and PLINK (both open). Unchanged when the string is what it was
// (ignoring case); Refused for the owner of a mailbox; Failed when a record is missing or a
// write failed (rolled back and told).
AliasSave SaveAliasSwap(const AliasPerson& person, const std::string& openedString);

// ---- Merge ----

struct MergeCandidate {
    std::uint32_t id = 0;
    std::string lastName;      // PER.LASTNAME, clipped
    std::string personString;  // PER.PERSONSTRING, clipped
};

// Merges one person into the kept one in a transaction of its own over the message file,
// PLINK and Person (open): its messages and alias rows move to the kept person, its own string
// becomes an alias row of the kept person (unless PLINK holds it already), and it is deleted.
// False when the transaction failed (rolled back and told); what was merged before stays.
bool MergePersonInto(const MergeCandidate& merged, std::uint32_t keptId, std::string_view keptLast);

// Recounts the kept person under a hold and writes the counts when they changed: a person left
// without messages gets zero counts, so that the counts are always a fresh count. False when
// the person could not be held or written (told).
bool RecountPerson(std::uint32_t id);

}  // namespace qv
