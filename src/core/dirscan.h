// Directory scanning: turns a directory, a mask string and a file list into the source files of
// an import, and lists what the directory dialog shows.
//
// Masks are the last component of a pattern (* and ?) and match foreign files' names without
// regard to case. Hidden entries (a name that starts with ".") and entries this user cannot read
// are left out without a word; the directory that a scan is asked for, when it cannot be read,
// is reported (silent while a task runs unattended) and the scan fails with that error, so that
// an import never runs empty without saying why. Sizes are 64-bit.
//
// A file list holds names joined by ";". A name that itself holds a ";" (or starts with a
// double quote) is written in double quotes, an inner quote doubled; joinFileList and
// splitFileList are the one way to build and read such a list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/errors.h"

namespace qv {

// A row of the import engine's directory list.
struct DirectoryRow {
    std::string path;
    bool scanned = false;
};

// A row of the import engine's source-file list.
struct SourceFileRow {
    std::string name;
    std::int64_t size = 0;
};

// A file found in one directory, as the dialog lists it.
struct FileListingRow {
    std::string name;
    std::int64_t size = 0;
    bool marked = false;
};

// `directory` and `name` with one separator between them (none added after a root such as
// "/", which already ends in one).
std::string joinPath(const std::string& directory, const std::string& name);

// The masks of a mask string split at ";", each cut to 12 characters, empty parts left out. A
// clipped string shorter than 2 characters gives no masks.
std::vector<std::string> splitMasks(const std::string& masks);

std::string joinFileList(const std::vector<std::string>& names);
std::vector<std::string> splitFileList(const std::string& list);

// The readable, not hidden subdirectories of `directory`, by name in byte order. An unreadable
// `directory` gives the error (not reported here).
Error listSubdirs(const std::string& directory, std::vector<std::string>& names);
// The readable, not hidden regular files of `directory` that match any of `masks`, each once,
// by name in byte order, unmarked. An unreadable `directory` gives the error (not reported).
Error listFiles(const std::string& directory, const std::vector<std::string>& masks,
                std::vector<FileListingRow>& listing);
// Tells the user (unless a task runs unattended) that `directory` cannot be read, and why.
void reportUnreadable(const std::string& directory, const Error& error);

// True when `directory` has at least one subdirectory that listSubdirs would give.
bool hasSubdirs(const std::string& directory);

// The directory tree: `directories` already holds `importDir` as scanned (the caller put it
// there); every directory below it is appended, breadth-first, and `totalBytes` becomes the
// size of the files there that match `importMasks` (0 when the string holds no mask). A
// directory reached twice through links is taken once. An unreadable `importDir` is reported
// and returned.
Error ScanDirTree(const std::string& importDir, const std::string& importMasks,
                  std::vector<DirectoryRow>& directories, std::int64_t& totalBytes);

struct ScanResult {
    bool found = false;  // files matching the masks were found
    Error error;         // importDir could not be read (and was reported)
};

// One directory: when files of `importDir` match `importMasks`, `importFileList` becomes their
// names in name order (joinFileList) and found is set; otherwise the list stays as it was. An
// empty directory text or a mask string without masks finds nothing.
ScanResult ScanDirectory(const std::string& importDir, const std::string& importMasks,
                         std::string& importFileList);

// One row per name of `importFileList` (in reverse order of the list) with the size of that
// file in `directory` (0 when it is missing); `rows` is emptied first. Returns the total bytes.
std::int64_t FillFileQueue(const std::string& directory, const std::string& importFileList,
                           std::vector<SourceFileRow>& rows);

}  // namespace qv
