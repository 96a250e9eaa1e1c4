// PurgeMess: the purge (request 1) and the count (request 2) of the current forum or newsgroup
// database, a job of the maintenance frame (jobframe.h).
//
// Hold status as the purge applies it: a message marked 2 goes with its body wherever it
// stands; a message marked 1 never goes, nor does the thread that holds it; a message marked 0
// goes only with its thread (a thread marked 2, or a thread of a section that goes); a section
// marked 2 stands for its threads not marked 1; a database marked 2 is offered for removal by
// an interactive purge, and a scheduled purge takes every section not marked 1 as marked 2. A
// message whose body cannot be found stays, header and all.
//
// Steps, in the order they follow one another (one call of tick() per timer event):
//   99   aged threads found (one timer event): a thread marked 0 whose newest message is dated
//        on or before the cut-off day (message numbers need not follow the dates: older
//        messages may be imported later)
//   100  those threads marked 2                          (transaction over Threads)
//   0    threads marked 2 counted for the bar (one timer event)
//   1    threads marked 2 removed                       (MsgNmbr, MsgText, Threads)
//   2    messages marked 2 removed                      (MsgNmbr, MsgText)
//   21   the list of sections to remove (one timer event)
//   22   the next section of the list (one timer event)
//   23   that section's threads not marked 1 removed    (MsgNmbr, MsgText, Threads)
//   3, 4, 25, 24, 26, 8   clean-up stages A, B, C, D, E, F (cleanupstages.h)
//   10   receivers of newsgroup replies: the sender of the message answered (newsgroups only)
//   5    persons' counts; persons without messages removed
//   6    threads' counts; empty threads removed
//   7    sections' counts; empty sections removed; the database's count; the job is done
//   9    the end (the frame's end step)
// A count runs 10 (newsgroups) or 5, then 6, 7, 9. Steps 1 and 2 check the disk against
// 10,000,000 bytes after each batch that committed; a warning answered "Abort" there closes and
// reopens their files, and the walk goes on where it stood.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/purgejob.h"

namespace qv {

class PurgeMessJob : public PurgeJob {
public:
    static const JobProfile kProfile;

    // `request`: 1 purge, 2 count (GlobalRequest at open).
    explicit PurgeMessJob(std::int32_t request);

    const JobProfile& profile() const override { return kProfile; }
    JobLook look() const override;
    bool open(JobCore& core) override;
    void start(JobCore& core) override;
    StepResult tick(JobCore& core) override;

    // The aged-thread choice of the window: 0 when the box is cleared, else 1 to 999 weeks.
    void setAgedWeeks(std::int32_t weeks) { weeks_ = weeks; }

private:
    void setStep(int step) { step_ = step; }
    StepResult changeTo(JobCore& core, int next);
    void setUpStep(JobCore& core);
    bool removeThread(JobCore& core, bool* full);
    bool removeMessage(JobCore& core);
    bool afterRemovalBatch(JobCore& core, Walk& walk, bool threads);

    StepResult agedThreads(JobCore& core);
    StepResult markAged(JobCore& core);
    StepResult countMarkedThreads(JobCore& core);
    StepResult obsoleteThreads(JobCore& core);
    StepResult obsoleteMessages(JobCore& core);
    StepResult sectionList(JobCore& core);
    StepResult nextSection(JobCore& core);
    StepResult sectionThreads(JobCore& core);
    StepResult receivers(JobCore& core);
    StepResult persons(JobCore& core);
    StepResult threadCounts(JobCore& core);
    StepResult sectionCounts(JobCore& core);

    std::int32_t weeks_ = 0;
    std::int32_t cutOff_ = 0;
    std::vector<std::uint32_t> aged_;
    struct SectionEntry {
        std::uint32_t id;
        std::uint8_t status;
    };
    std::vector<SectionEntry> sections_;
    std::size_t sectionAt_ = 0;
};

// Starts the job's window for GlobalRequest (1 purge, 2 count).
void StartPurgeMess();

}  // namespace qv
