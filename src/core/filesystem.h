// File-system services: remove files, test for files and directories, sum file sizes.
//
// Names are full paths; a mask's last component may hold the wild cards * and ?, matched
// without regard to case as on the platform the system's foreign files come from.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// DOSFunc(action, name [, second]): 3 RemoveFile(name), 4 RemoveDirFiles(name = directory,
// second = mask), 5 FileExists(name); 1 success, 0 failure (and 0 for any other action).
std::uint8_t DOSFunc(int action, const std::string& name, const std::string& second = {});

// Removes one file; a file that does not exist counts as removed. Tells the user (unless a
// task runs unattended or failed) when access is denied or the file is open.
bool RemoveFile(const std::string& name);
// Removes every file that matches `mask`, going on after a failure; 0 when any failed.
bool RemoveDirFiles(const std::string& directory, const std::string& mask);
// True when at least one directory entry (file or directory) matches `name`.
bool FileExists(const std::string& name);

// The summed size in bytes of the files (not directories) that match `name`, 0 when none.
std::int64_t GetFSize(const std::string& name);

// 1 when the directory exists. Mode 3 creates a missing one (one level; its parent must
// exist) and still returns 0 for it; a directory that cannot be created ends the program.
// A path that is not absolute gives 0 without looking. `suffix` is not used.
std::uint8_t ExistPath(int mode, const std::string& path, const std::string& suffix = {});

// Wild-card match of a file name against a mask component (* and ?, without regard to case).
bool matchMask(const std::string& name, const std::string& mask);

}  // namespace qv
