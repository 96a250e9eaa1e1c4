// The full conversion of a 3.3x installation, in the order the conversion window runs it:
// the preparation, then seven steps.
//
// A 3.3x installation keeps its lists and its Control file in the program directory and the
// mail of every mailbox in one shared mail database; 3.60 keeps the lists in "\CFG" and gives
// each mailbox a database of its own. Each step either completes or answers false after its
// message, and the window then ends the run.
//
// Nothing the user had is lost on the way: an old file is only moved aside as a work file
// ("IDX125.TPS" to "IDX128.TPS") while its successor is built, and a work file goes only once
// every one of its records is in the new files. A run that was stopped at any point is run
// again from the start: every step finds what an earlier run left (work files, files of the
// new layout, a list built before) and builds its files anew from the work files, so that the
// second run ends as a single one would.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv::conv {

class FullConversion {
public:
    // `status` shows the window's second status line.
    explicit FullConversion(std::function<void(const std::string&)> status = {});
    ~FullConversion();

    bool PrepareConversion();
    bool CheckMailboxOwners();   // step 1
    bool BuildDatabaseList();    // step 2
    bool SplitMailDatabase();    // step 3
    bool ConvertMailPersons();   // step 4
    bool ConvertMsgDatabases();  // step 5
    bool StripMailHeaders();     // step 6
    bool MoveConfigFiles();      // step 7

    // The steps in order, 1 to 7.
    static constexpr int kSteps = 7;
    bool runStep(int step);

    bool noMailDatabase() const { return noMailDatabase_; }

    // Closes whatever a step left open and rolls back an open transaction (the end of a run).
    static void closeFiles();

private:
    bool MakeDbDirectory(std::uint32_t dirNumber);
    // The mail counts of the list, for mail that a stopped run has already split.
    void countMailboxes();
    void status(const std::string& text) {
        if (status_) status_(text);
    }

    std::function<void(const std::string&)> status_;
    bool noMailDatabase_ = true;
    bool mailSplit_ = false;  // an earlier run split the mail: only the texts step is left
    std::uint32_t nextDirNumber_ = 0;
    std::uint32_t firstOwner_ = 0;
    bool haveFirstOwner_ = false;
};

}  // namespace qv::conv
