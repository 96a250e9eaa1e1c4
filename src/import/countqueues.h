// The message counts that an import or a merge adds to the current database: gathered in memory
// while the messages go in, and written once per person, thread and section afterwards.
#pragma once

#include <cstdint>
#include <map>

namespace qv {

struct ImportedIds;

class CountQueues {
public:
    // The three kinds of count, by the number of the stage that writes them.
    static constexpr int kPersons = 1;
    static constexpr int kThreads = 6;
    static constexpr int kSections = 12;

    void clear();
    // Counts one message that went into a database of `type` (1 forum, 2 mail, 3 newsgroup)
    // under `sectionId`: mail always adds to its sender and receiver; a forum or newsgroup
    // message only when it is new, and then also to its thread and section.
    void add(std::uint8_t type, const ImportedIds& ids, std::uint32_t sectionId);

    // Writes up to `batchSize` + 1 queued counts of `which` into their records (Person, Threads
    // or Sections, open), in one transaction over that file with a 5-second wait; a record that
    // is gone is passed over. `empty` tells whether that queue has been written out. False when
    // the transaction could not begin or a write failed (told, rolled back).
    bool write(int which, int batchSize, bool& empty);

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
