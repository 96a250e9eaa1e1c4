// The message counts of an import or a merge (see countqueues.h).
#include "import/countqueues.h"

#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/importmsg.h"
#include "readers/framework.h"
#include "runtime/transaction.h"

namespace qv {

namespace {
constexpr int kWaitSeconds = 5;
}  // namespace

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

bool CountQueues::write(int which, int batchSize, bool& empty) {
    DataFile& file = which == kPersons ? Person : which == kThreads ? Threads : Sections;
    logout(kWaitSeconds, {&file});
    if (TransCheck() != 0) return false;
    int count = 0;
    // Raises the counts of each queued record, found by `key` once `select` has put its id into
    // the buffer. False when a write failed.
    const auto raise = [&](auto& queue, int key, auto select, auto add) {
        while (!queue.empty()) {
            const auto entry = *queue.begin();
            queue.erase(queue.begin());
            file.clear();
            select(entry.first);
            if (file.get(key)) {
                add(entry.second);
                if (!UppDat(file, kOpChange, kReportAndRollBack)) return false;
            }
            // A batch ends after the unit that makes its count exceed the batch size.
            if (++count > batchSize) break;
        }
        return true;
    };
    bool ok = true;
    if (which == kPersons) {
        ok = raise(
            persons_, PER.PersonKey, [](std::uint32_t id) { PER.PERSONID = id; },
            [](const PersonCount& c) {
                PER.FROMCOUNT += c.from;
                PER.TOCOUNT += c.to;
            });
        empty = persons_.empty();
    } else if (which == kThreads) {
        ok = raise(
            threads_, THR.ThreadKey, [](std::uint32_t id) { THR.THREADNUMBER = id; },
            [](std::uint32_t n) { THR.MSGCOUNT += n; });
        empty = threads_.empty();
    } else {
        ok = raise(
            sections_, SEC.SysIdKey, [](std::uint32_t id) { SEC.SECSYSID = id; },
            [](std::uint32_t n) { SEC.MSGCOUNT += n; });
        empty = sections_.empty();
    }
    if (!ok) {
        if (inTransaction()) rollback();
        return false;
    }
    commit();
    return TransCheck() == 0;
}

}  // namespace qv
