// The message counts that an import or a merge adds to the current database: gathered in memory
// for the messages of the open transaction and written into their records inside that same
// transaction, just before it is committed. A transaction that is rolled back, or never
// committed because the program was killed or the disk filled up, then takes its counts with
// it, and the stored counts always agree with the stored messages.
#pragma once

#include <cstdint>
#include <map>

namespace qv {

struct ImportedIds;

class CountQueues {
public:
    // Forgets what is queued (the transaction it was for has gone).
    void clear();
    // Counts one message that went into a database of `type` (1 forum, 2 mail, 3 newsgroup)
    // under `sectionId`: mail always adds to its sender and receiver; a forum or newsgroup
    // message only when it is new, and then also to its thread and section.
    void add(std::uint8_t type, const ImportedIds& ids, std::uint32_t sectionId);
    bool empty() const { return persons_.empty() && threads_.empty() && sections_.empty(); }

    // Raises the counts of every queued person, thread and section in its record (Person,
    // Threads and Sections, open and in the caller's open transaction), once per record; a
    // record that is gone is passed over. The queues are empty afterwards. False when a write
    // failed: told, and the transaction is rolled back (UppDat mode 8).
    bool write();

private:
    struct PersonCount {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
    };
    std::map<std::uint32_t, PersonCount> persons_;
    std::map<std::uint32_t, std::uint32_t> threads_;
    std::map<std::uint32_t, std::uint32_t> sections_;
};

}  // namespace qv
