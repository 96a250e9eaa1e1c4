// The part both purges share (see purgejob.h).
#include "maintenance/purgejob.h"

#include <utility>

#include "core/activeforum.h"
#include "core/filelayer.h"

namespace qv {

namespace {
constexpr std::uint8_t kMarkedForDeletion = 2;
}

PurgeJob::PurgeJob(std::int32_t request, std::string database, std::span<const int> files,
                   std::function<bool(std::uint32_t)> messageExists)
    : request_(request),
      cleanUp_(std::move(messageExists)),
      database_(std::move(database)),
      files_(files) {}

bool PurgeJob::beforeStart(JobCore& /*core*/) {
    if (request_ != 1 || CurrentDbStatus != kMarkedForDeletion) return true;
    return askToRemoveMarkedDatabase(database_);
}

void PurgeJob::pause() {
    walk_.hold();
    cleanUp_.pause();
}

void PurgeJob::closeFiles() {
    for (int f : files_) OP_CLOSE(kClose, f);
}

void PurgeJob::showCounters(JobCore& core) {
    core.counters[1] = deleted_;
    core.counters[2] = core.counters[0] - deleted_;
}

}  // namespace qv
