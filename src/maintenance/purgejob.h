// What the mailbox purge and the forum and newsgroup purge share: the request (1 purge,
// 2 count), the step, the walk and the shared clean-up, the count of what went, and the
// question before purging a database marked for deletion.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "maintenance/cleanupstages.h"
#include "maintenance/jobframe.h"

namespace qv {

class PurgeJob : public MaintenanceJob {
public:
    bool beforeStart(JobCore& core) override;
    void pause() override;
    void closeFiles() override;
    std::uint8_t kind() const override { return request_ == 1 ? 2 : 5; }

    std::int32_t request() const { return request_; }
    int step() const { return step_; }

protected:
    // `database`: how the question names the database ("MailBox", "Forum"); `files`: the
    // numbers the job opens.
    PurgeJob(std::int32_t request, std::string database, std::span<const int> files,
             std::function<bool(std::uint32_t)> messageExists);

    // The counters of a purge: what was there, what went, what is left.
    void showCounters(JobCore& core);
    // The window's texts that both purges, or both counts, share; a job adds its heading and
    // the counters that are its own.
    JobLook sharedLook() const;

    std::int32_t request_;
    int step_ = 0;
    std::int64_t deleted_ = 0;
    Walk walk_;
    CleanUpStages cleanUp_;

private:
    std::string database_;
    std::span<const int> files_;
};

}  // namespace qv
