// PurgeMail: the purge (request 1) and the count (request 2) of the current mailbox, a job of
// the maintenance frame (jobframe.h).
//
// Hold status as the purge applies it: a mail marked 2 goes with its body; a mail marked 1
// never goes; a mail partner marked 2 loses every mail exchanged with them that is not marked
// 1, and the person goes too unless such a kept mail is left; a mailbox marked 2 is offered
// for removal by an interactive purge and purged as usual by a scheduled one. A mail whose
// body cannot be found stays, header and all.
//
// Steps, in the order they follow one another (one call of tick() per timer event):
//   98   mail times cut to their minute; only a mail whose time changes is written
//                                                        (transaction over Mail)
//   99   duplicate mails marked 2 (one timer event): mails that share subject (in any case),
//        date, minute, sender, receiver and text, of which the one with the highest id stays;
//        the texts must be the same (DupString), not merely one the start of the other
//   0    partners marked 2 counted for the bar (one timer event)
//   1    partners marked 2 removed with their mails      (Mail, MsgText, Person)
//   2    mails marked 2 removed                          (Mail, MsgText)
//   3    carbon-copy rows of mails that are gone         (CCR)
//   25, 8, 26, 9, 10   clean-up stages C, D, E, A, B (cleanupstages.h)
//   5    persons recounted; persons without mail removed, the owner kept with counts of 0;
//        the mailbox's count                             (Person)
//   7    clean-up stage F: alias rows of persons that are gone, after the recount removed
//        its persons, so that none is left behind        (PLINK)
//   6    the end (the frame's end step)
// A count runs 5, then 6. Steps 1 and 2 check the disk against 10,000,000 bytes after each
// batch that committed; a warning answered "Abort" there closes and reopens their files, and
// the walk goes on where it stood. A second purge of an unchanged mailbox writes no record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/purgejob.h"

namespace qv {

class PurgeMailJob : public PurgeJob {
public:
    static const JobProfile kProfile;

    // `request`: 1 purge, 2 count (GlobalRequest at open).
    explicit PurgeMailJob(std::int32_t request);

    const JobProfile& profile() const override { return kProfile; }
    JobLook look() const override;
    bool open(JobCore& core) override;
    void start(JobCore& core) override;
    StepResult tick(JobCore& core) override;

    std::int64_t duplicatesMarked() const { return marked_; }

private:
    // One mail of the duplicate search.
    struct Candidate {
        std::uint32_t id;
        std::string subject;  // upper case
        std::int32_t date, time;
        std::uint32_t from, to;
        std::uint8_t status;
        std::string textStart;
        bool duplicate = false;
    };

    StepResult changeTo(JobCore& core, int next);
    void setUpStep(JobCore& core);
    bool removeMail(JobCore& core);
    bool afterRemovalBatch(JobCore& core, bool persons);

    StepResult roundTimes(JobCore& core);
    StepResult markDuplicates(JobCore& core);
    StepResult countMarkedPartners(JobCore& core);
    StepResult obsoletePartners(JobCore& core);
    StepResult obsoleteMails(JobCore& core);
    StepResult carbonCopies(JobCore& core);
    StepResult persons(JobCore& core);

    std::uint32_t owner_ = 0;
    std::int64_t marked_ = 0;
};

// Starts the job's window for GlobalRequest (1 purge, 2 count).
void StartPurgeMail();

}  // namespace qv
