// Recounting the messages a person has sent and received in the current database.
//
// The purge, the merging of duplicate persons and the person maintenance call these for each
// person they touch; the import keeps the counters up to date on its own. Both read the
// Person record in its buffer and leave the new counters there: the caller writes the person.
#pragma once

#include <cstdint>

namespace qv {

// The results of the recounts.
constexpr std::uint8_t kCountsUnchanged = 0;
constexpr std::uint8_t kCountsChanged = 2;
constexpr std::uint8_t kCountsNone = 3;

// Counts the mails of the person in PER (PER.PERSONID, the first 10 characters of
// PER.LASTNAME) in Mail, which the caller has open, by MAI.FromKey and MAI.ToKey. Returns
// kCountsChanged with PER.FROMCOUNT and PER.TOCOUNT set when the counts differ from them,
// kCountsUnchanged when they agree. A person without mail: mode 0 gives kCountsNone, mode 1
// sets both counters to 0 and gives kCountsChanged, other modes give kCountsUnchanged; the
// counters stay as they were unless the result is kCountsChanged. When Mail cannot be read
// (not open, a read error) the result is kCountsUnchanged, never kCountsNone, so that no
// caller takes an unreadable file for a person without mail. The MAI buffer is overwritten.
std::uint8_t CFromToMail(std::uint8_t mode);

// The same for a forum or newsgroup database: MsgNmbr by MSG.FromKey and MSG.ToKey. A person
// without messages gives kCountsNone with the counters left alone.
std::uint8_t CFromToMsg();

}  // namespace qv
