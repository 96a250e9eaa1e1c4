// The message counts of an import or a merge (see countqueues.h).
#include "import/countqueues.h"

#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/importmsg.h"
#include "readers/framework.h"

namespace qv {

void CountQueues::clear() {
    persons_.clear();
    threads_.clear();
    sections_.clear();
}

void CountQueues::add(std::uint8_t type, const ImportedIds& ids, std::uint32_t sectionId) {
    if (type == kKindMail || ids.isNew) {
        ++persons_[ids.senderId].from;
        ++persons_[ids.receiverId].to;
    }
    if (type != kKindMail && ids.isNew) {
        ++threads_[ids.threadId];
        ++sections_[sectionId];
    }
}

bool CountQueues::write() {
    // Raises the counts of each queued record of `file`, found by `key` once `select` has put
    // its id into the buffer. False when a write failed.
    const auto raise = [](DataFile& file, auto& queue, int key, auto select, auto add) {
        for (const auto& [id, count] : queue) {
            file.clear();
            select(id);
            if (!file.get(key)) continue;
            add(count);
            if (!UppDat(file, kOpChange, kReportAndRollBack)) return false;
        }
        return true;
    };
    const bool ok =
        raise(
            Person, persons_, PER.PersonKey, [](std::uint32_t id) { PER.PERSONID = id; },
            [](const PersonCount& c) {
                PER.FROMCOUNT += c.from;
                PER.TOCOUNT += c.to;
            }) &&
        raise(
            Threads, threads_, THR.ThreadKey, [](std::uint32_t id) { THR.THREADNUMBER = id; },
            [](std::uint32_t n) { THR.MSGCOUNT += n; }) &&
        raise(
            Sections, sections_, SEC.SysIdKey, [](std::uint32_t id) { SEC.SECSYSID = id; },
            [](std::uint32_t n) { SEC.MSGCOUNT += n; });
    clear();
    return ok;
}

}  // namespace qv
