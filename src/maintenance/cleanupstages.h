// The clean-up stages that the purges run after their removal steps: what pointed at removed
// messages or persons goes.
//
//   A  topic links whose message is gone, then every link of a topic that is no longer in Codes
//   B  topic counts (COD.COUNT) recounted from SIndex
//   C  word-index rows of messages whose body is gone: every MasIdx message number that MsgText
//      no longer holds, so that the rows a stopped purge left behind go with the next purge;
//      MasIdx locked and streamed for the whole stage, in one timer event
//   D  word counts lowered by the rows stage C removed (a word left with none goes); when the
//      counts as a whole no longer match the rows, because a purge was stopped after stage C
//      had removed rows and before stage D had lowered their counts, every count is taken
//      from the rows instead, so a later purge mends what the stopped one left
//   E  the key WOR.by_WordCount rebuilt, and the needs-update flags cleared when it was
//   F  alias rows (PLINK) of persons that are gone
// D and E run only when stage C removed rows or found the counts stale. A and B, D and F are
// batched in transactions as the job frame's steps are; C and E work under a file lock instead.
//
// Files: SIndex, Codes, MasIdx, MsgText, WordList, PLINK, Person, Forums and the purge's message
// file, open for the whole job.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "maintenance/jobframe.h"

namespace qv {

class CleanUpStages {
public:
    // `messageExists`: whether the purge's message file holds the message with that id.
    explicit CleanUpStages(std::function<bool(std::uint32_t)> messageExists)
        : messageExists_(std::move(messageExists)) {}

    // The ids of the messages this run removed (their rows go without a look at MsgText).
    void noteRemoved(std::uint32_t id) { removed_.push_back(id); }

    // Each set-up positions its stage's walk, sizes the progress bar and shows its text; each
    // stage answers more (call again next timer event), done (the stage has ended, its
    // transaction committed) or failed (the job ends).
    void setUpA(JobCore& core);
    StepResult stageA(JobCore& core);
    void setUpB(JobCore& core);
    StepResult stageB(JobCore& core);
    // Stage C in one call; true when it removed rows or found the counts stale, and then stage D
    // is set up.
    bool stageC(JobCore& core);
    StepResult stageD(JobCore& core);
    // Stage E in one call; `itemsAfter` sizes the bar for the stage that follows.
    void stageE(JobCore& core, std::int64_t itemsAfter);
    void setUpF(JobCore& core);
    StepResult stageF(JobCore& core);

    void pause();

private:
    StepResult endOfWalk(JobCore& core);
    bool removeTopicRows(std::uint32_t topic);

    std::function<bool(std::uint32_t)> messageExists_;
    std::vector<std::uint32_t> removed_;
    std::map<std::int32_t, std::int32_t> wordCounts_;  // rows removed, by word
    bool recount_ = false;                              // the counts are taken from the rows
    std::map<std::int32_t, std::int32_t> rowCounts_;    // rows that stay, by word (recount_)
    Walk walk_;
};

}  // namespace qv
