// The part both purges share (see purgejob.h).
#include "maintenance/purgejob.h"

#include <utility>

#include "core/activeforum.h"
#include "core/filelayer.h"

namespace qv {

namespace {
constexpr std::uint8_t kMarkedForDeletion = 2;
}

// The job keeps only a view of the file numbers, so the array behind it must outlive the job, as a
// constant table does.
PurgeJob::PurgeJob(std::int32_t request, std::string database, std::span<const int> files,
                   std::function<bool(std::uint32_t)> messageExists)
    : request_(request),
      cleanUp_(std::move(messageExists)),
      database_(std::move(database)),
      files_(files) {}

// A count, or a purge of a database whose status is not 2, starts without a question. The status
// is a global that must be loaded first, as the mailbox job does in its open.
bool PurgeJob::beforeStart(JobCore& /*core*/) {
    if (request_ != 1 || CurrentDbStatus != kMarkedForDeletion) return true;
    return askToRemoveMarkedDatabase(database_);
}

// Both are held whatever the step, since either the job's own walk or a clean-up stage may be
// under way.
void PurgeJob::pause() {
    walk_.hold();
    cleanUp_.pause();
}

void PurgeJob::closeFiles() {
    for (int f : files_) OP_CLOSE(kClose, f);
}

JobLook PurgeJob::sharedLook() const {
    JobLook l;
    if (request_ == 1) {
        l.labels = {"Number of messages in database:", "Number of deleted messages:",
                    "Number of remaining messages:"};
        l.tips = {"Messages before purging", "Deleted during this session",
                  "Messages after purging"};
        l.startTip = "Start the purging process";
        l.caption = " Obsolete Message Purging ";
        l.title = " Message Purging [";
        l.scheduledTitle = " Scheduled Message Purging [";
    } else {
        l.heading = "Message Counting";
        l.labels[0] = "Number of messages:";
        l.tips[0] = "Number of messages in database";
        l.startTip = "Start the counting process";
        l.caption = " Count Messages ";
        l.title = " Message Counting [";
        l.scheduledTitle = " Scheduled Message Counting [";
    }
    return l;
}

void PurgeJob::showCounters(JobCore& core) {
    // Counter 0 stays at the number found on opening: with 100 messages and 7 deleted, the three
    // read 100, 7 and 93.
    core.counters[1] = deleted_;
    core.counters[2] = core.counters[0] - deleted_;
}

}  // namespace qv
