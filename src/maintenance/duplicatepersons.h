// DupMail and Duplicates: the merging of duplicate persons of a mailbox (over Mail) and of a
// forum or newsgroup database (over MsgNmbr), a job of the maintenance frame (jobframe.h).
// Persons that share one address become one: one person per address is kept, the messages of
// the others move onto it, their person strings become its alias rows (PLINK), and they go.
//
// Steps, in the order they follow one another (one call of tick() per timer event):
//   50  address correction of every person (addresscorrection.h)   (Person, Mail/MsgNmbr)
//   2   suspects: persons with an address that another person has; in a mailbox addresses
//       are compared without regard to case, elsewhere exactly, and there a run of addresses
//       that are equal but for case is searched for its exact groups, however they stand in
//       the case-blind key order; a blank address is never a duplicate
//   11  each suspect's sent messages counted, with the date of the newest
//   3   (one timer event) the kept person of each address: the one with the newest sent
//       message, a named one before a nameless one, the first met on equal dates; a person
//       without sent messages competes only when it is the mailbox owner, and the owner is
//       always kept, so that the database's owner id and the owner's mails go on naming a
//       person that exists. Of an address whose persons all sent nothing, the last in the
//       merge list is kept.
//   4   the messages of each merged person moved onto its kept person      (Mail/MsgNmbr)
//   5   each merged person's string added as an alias row of the kept person, and the person
//       removed; a string that PLINK holds already (its key is case-blind and unique) leaves
//       that alias and the person as they are and is counted           (Person, PLINK)
//   1   every person recounted; persons without messages removed, the owner kept  (Person)
//   7   the end (the frame's end step)
// "Abort" asks first while steps 50, 4, 5 and 1 write.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "maintenance/addresscorrection.h"
#include "maintenance/jobframe.h"

namespace qv {

class DuplicatesJob : public MaintenanceJob {
public:
    static const JobProfile kMailProfile, kForumProfile, kNewsProfile;

    // `type`: the database type, 2 for DupMail, 1 or 3 for Duplicates.
    explicit DuplicatesJob(std::uint8_t type);

    const JobProfile& profile() const override;
    JobLook look() const override;
    bool open(JobCore& core) override;
    void start(JobCore& core) override;
    StepResult tick(JobCore& core) override;
    void pause() override;
    bool mayAbort() override;
    void closeFiles() override;
    std::uint8_t kind() const override { return 6; }

    int step() const { return step_; }
    std::int64_t existing() const { return existing_; }
    std::int64_t obsolete() const { return obsolete_; }
    std::int64_t merged() const { return merged_; }
    std::int64_t remaining() const { return existing_ - obsolete_ - merged_; }
    // Merged persons whose string PLINK held already: left in place.
    std::int64_t aliasClashes() const { return clashes_; }
    const AddressCorrection& addressCorrection() const { return correction_; }

private:
    struct Suspect {
        std::string address;  // the compare address
        std::uint32_t id = 0;
        std::uint32_t sent = 0;
        std::int32_t newest = 0;
        std::string name;
    };
    struct Merge {
        Suspect person;
        std::uint32_t keptId = 0;
        std::string keptName;
    };

    StepResult changeTo(JobCore& core, int next);
    void showCounters(JobCore& core);
    std::string nameOf() const;

    StepResult suspects(JobCore& core);
    void closeRun(JobCore& core);
    StepResult countSuspects(JobCore& core);
    StepResult choose(JobCore& core);
    StepResult moveMessages(JobCore& core);
    bool moveMails(const Merge& m);
    StepResult removeMerged(JobCore& core);
    StepResult recount(JobCore& core);

    std::uint8_t type_;
    bool mail_;
    int step_ = 50;
    std::uint32_t owner_ = 0;
    std::int64_t existing_ = 0, obsolete_ = 0, merged_ = 0, clashes_ = 0;
    AddressCorrection correction_;
    Walk walk_;
    // The run of step 2: persons whose addresses are equal but for case.
    std::string runKey_;
    std::vector<Suspect> run_;
    std::vector<Suspect> suspects_;
    std::vector<Merge> merge_;
    std::size_t at_ = 0;  // the list entry at hand, counted from 1; worked from the last
};

// Start the job's window on the current database: DupMail for a mailbox, Duplicates for a
// forum or newsgroup database.
void StartDupMail();
void StartDuplicates();

}  // namespace qv
