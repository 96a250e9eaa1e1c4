// The minor upgrade of a 3.5x installation: the database list (names 40 -> 100 characters)
// and the import file list (file names 12 -> 100) in "\CFG" get the 3.60 layouts.
//
// Each list is moved aside as its work file ("IDX129.TPS", "IDX130.TPS"), its 3.60 successor is
// built under the old name, and the work file is removed once every one of its records is in
// the new list. A run that was stopped leaves the work file; the next run finishes from it,
// copying only the records that the new list does not hold yet, so that running the program
// again always ends in the same lists.
#pragma once

#include <functional>
#include <string>

namespace qv::conv {

// The database name that the list does not hold yet (`taken`): the name itself, else with
// " (2)", " (3)", ... appended, so that two entries that meet once "CIS:" is cut both stay.
std::string FreeDatabaseName(const std::string& name,
                             const std::function<bool(const std::string&)>& taken);

// True when a list still has the 3.5x layout or a work file of a stopped run is left.
bool MinorUpgradeDue();

// Each: true when its list is done (or had nothing to do); false when the run must end, after
// the messages that say why (the work file then stays for the next run).
bool UpgradeFileList();
bool UpgradeDatabaseList();

}  // namespace qv::conv
