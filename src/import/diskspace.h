// Free space on the disk of a folder, and the warning before a job that could fill it.
//
// This platform has no drive letters: the sizes are those of the file system that holds the
// folder (or, for a folder not made yet, the nearest one above it that exists), in bytes, as
// 64-bit numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv {

// DiskFree: the bytes free for this user and the total bytes of the file system of `path`.
// 1 when the system answered; 0 when it did not (both counts set to 0), and 0 with the counts
// left alone for a path that names no folder of this machine (relative, or a network share
// written "\\server").
std::uint8_t DiskFree(std::uint64_t& freeBytes, std::uint64_t& totalBytes, const std::string& path);

// The free space that DiskFree gives, put in place of the file system's for the tests of the
// jobs that must stop short of a full disk: while one is set, DiskFree asks it first, and a
// count it gives for a path is the free (and total) byte count of that path. Empty: none.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::string& path)>;
void setFreeSpaceProbe(FreeSpaceProbe probe);

// A free byte count as the warnings write it: 13 characters, right-aligned, with thousands
// separators (wider when the number needs more).
std::string FreeBytesText(std::uint64_t freeBytes);

// CheckSpace: 0 to go on (room for `requiredBytes`, the system did not answer, or the user
// chose OK); otherwise the free byte count, which tells the caller to stop. While a task runs
// unattended nothing is asked and too little room stops the job.
std::uint64_t CheckSpace(std::uint64_t requiredBytes, const std::string& path);

}  // namespace qv
