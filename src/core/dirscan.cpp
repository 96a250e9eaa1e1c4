// Directory scanning (see dirscan.h).
#include "core/dirscan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "core/filesystem.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Masks longer than this are cut by splitMasks(), not rejected.
constexpr std::size_t kMaskWidth = 12;

// One pass over a directory: what the scans may take of it.
struct DirContents {
    std::vector<std::string> dirs;
    std::vector<FileListingRow> files;
};

// Gathers the visible, readable entries of one directory, without descending. Both lists are
// sorted by byte value, so "Zeta" comes before "alpha"; buildTree() relies on this for its binary
// search.
Error readDirectory(const std::string& directory, DirContents& out) {
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    // A directory that is not there is a path not found, never a file.
    if (ec)
        return ec.value() == ENOENT ? makeError(err::kPathNotFound) : errorFromErrno(ec.value());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return errorFromErrno(ec.value());
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        const std::string full = it->path().string();
        std::error_code sec;
        // A link counts as what it points to. One whose target is gone is neither a directory nor
        // a regular file and is left out.
        const fs::file_status st = it->status(sec);  // follows links, as a user would
        if (sec) continue;
        if (fs::is_directory(st)) {
            // A folder needs read permission to be listed and execute permission to be entered, so
            // both are required.
            if (::access(full.c_str(), R_OK | X_OK) == 0) out.dirs.push_back(name);
        } else if (fs::is_regular_file(st) && ::access(full.c_str(), R_OK) == 0) {
            // A pipe or device would hang the reader: only plain files are sources.
            const auto size = it->file_size(sec);
            // A file whose size cannot be read is still listed, with size 0.
            out.files.push_back({name, sec ? 0 : static_cast<std::int64_t>(size), false});
        }
    }
    std::sort(out.dirs.begin(), out.dirs.end());
    std::sort(out.files.begin(), out.files.end(),
              [](const FileListingRow& a, const FileListingRow& b) { return a.name < b.name; });
    return {};
}

// With no masks at all nothing matches, so an empty mask list selects no files rather than all of
// them.
bool matchesAny(const std::string& name, const std::vector<std::string>& masks) {
    return std::any_of(masks.begin(), masks.end(),
                       [&](const std::string& m) { return matchMask(name, m); });
}

}  // namespace

void reportUnreadable(const std::string& directory, const Error& error) {
    showMessage("The directory " + directory + " cannot be read!\r\n" + error.text, "Warning!",
                Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
}

// Adds a separator only where one is lacking: "/" and "srv" give "/srv", not "//srv". Only the
// directory is clipped; the name is appended unchanged.
std::string joinPath(const std::string& directory, const std::string& name) {
    std::string dir(clip(directory));
    if (dir.empty() || dir.back() != fs::path::preferred_separator)
        dir += fs::path::preferred_separator;
    return dir + name;
}

// Clips each part and drops the empty ones: "*.msg; *.dat;" gives "*.msg" and "*.dat".
std::vector<std::string> splitMasks(const std::string& masks) {
    std::vector<std::string> out;
    const std::string_view text = clip(masks);
    if (text.size() < 2) return out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view mask = clip(text.substr(start, end - start));
        if (!mask.empty()) out.emplace_back(mask.substr(0, kMaskWidth));
        start = end + 1;
    }
    return out;
}

// Quotes a name only if it contains the separator or starts with a quote, doubling the quotes
// inside: a;b becomes "a;b". A quote further inside a name without ";" needs nothing, since
// splitFileList() looks for an opening quote only at the start of a name.
std::string joinFileList(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ';';
        if (name.find(';') == std::string::npos && (name.empty() || name.front() != '"')) {
            out += name;
            continue;
        }
        out += '"';
        for (char c : name) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Reverses joinFileList(): a.msg;"b;c" gives the names a.msg and b;c. Empty names are dropped, and
// a quoted name without its closing quote runs to the end of the list.
std::vector<std::string> splitFileList(const std::string& list) {
    std::vector<std::string> out;
    const std::string_view text = clip(list);
    std::size_t i = 0;
    while (i < text.size()) {
        std::string name;
        if (text[i] == '"') {
            for (++i; i < text.size(); ++i) {
                if (text[i] == '"') {
                    // Two quotes in a row stand for one in the name; a single one closes it.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        name += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text[i];
            }
            // Anything between the closing quote and the next ";" belongs to no name.
            const std::size_t next = text.find(';', i);
            i = next == std::string_view::npos ? text.size() : next + 1;
        } else {
            std::size_t end = text.find(';', i);
            if (end == std::string_view::npos) end = text.size();
            name = std::string(text.substr(i, end - i));
            i = end + 1;
        }
        if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
}

// The earlier contents of names are replaced even when the directory cannot be opened, which
// leaves the list empty.
Error listSubdirs(const std::string& directory, std::vector<std::string>& names) {
    DirContents contents;
    Error error = readDirectory(directory, contents);
    names = std::move(contents.dirs);
    return error;
}

// The listing is emptied first, so a failure to open the directory does not leave rows of the
// previous one behind.
Error listFiles(const std::string& directory, const std::vector<std::string>& masks,
                std::vector<FileListingRow>& listing) {
    listing.clear();
    DirContents contents;
    const Error error = readDirectory(directory, contents);
    for (FileListingRow& row : contents.files)
        if (matchesAny(row.name, masks)) listing.push_back(std::move(row));
    return error;
}

// A folder that cannot be opened counts as having no subfolders, and no message is shown.
bool hasSubdirs(const std::string& directory) {
    std::vector<std::string> names;
    listSubdirs(directory, names);
    return !names.empty();
}

// Goes through the tree level by level, with the rows of `directories` serving as the work list:
// new folders are appended and the first unscanned row is taken next. If the top holds a and b,
// and a holds c, the rows are a, b, a/c. The top itself gets no row. Rows already in the list and
// not yet scanned are worked through too.
Error ScanDirTree(const std::string& importDir, const std::string& importMasks,
                  std::vector<DirectoryRow>& directories, std::int64_t& totalBytes) {
    totalBytes = 0;
    const std::vector<std::string> masks = splitMasks(importMasks);
    // A directory met again through a link (even a loop) is taken once.
    std::set<std::pair<dev_t, ino_t>> seen;
    // Device and inode together identify a directory, whatever path led to it. If stat fails the
    // path counts as new, and the later read decides whether it can be used.
    auto firstVisit = [&seen](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) != 0 || seen.insert({st.st_dev, st.st_ino}).second;
    };
    const std::string top(clip(importDir));
    // Marks the top as seen, so that a link back to it is not followed.
    firstVisit(top);
    std::size_t next = 0;
    for (std::string dir = top;;) {
        DirContents contents;
        const Error error = readDirectory(dir, contents);
        // Only an unreadable top ends the scan; a folder further down that fails is passed over
        // without a message.
        if (error && dir == top) {
            reportUnreadable(top, error);
            return error;
        }
        for (const std::string& name : contents.dirs) {
            const std::string path = joinPath(dir, name);
            if (firstVisit(path)) directories.push_back({path, false});
        }
        for (const FileListingRow& row : contents.files)
            if (matchesAny(row.name, masks)) totalBytes += row.size;
        while (next < directories.size() && directories[next].scanned) ++next;
        if (next == directories.size()) return {};
        directories[next].scanned = true;
        // Copied, because the next round appends to the vector, which may move its rows.
        dir = directories[next].path;
    }
}

// A result with neither `found` nor an error means there was nothing to do: no directory, no masks
// or no match. The caller's importFileList changes only when something was found.
ScanResult ScanDirectory(const std::string& importDir, const std::string& importMasks,
                         std::string& importFileList) {
    ScanResult result;
    const std::string dir(clip(importDir));
    const std::vector<std::string> masks = splitMasks(importMasks);
    if (dir.empty() || masks.empty()) return result;
    std::vector<FileListingRow> listing;
    result.error = listFiles(dir, masks, listing);
    if (result.error) {
        reportUnreadable(dir, result.error);
        return result;
    }
    if (listing.empty()) return result;
    std::vector<std::string> names;
    for (const FileListingRow& row : listing) names.push_back(row.name);
    importFileList = joinFileList(names);
    result.found = true;
    return result;
}

// Rows are made from the last name to the first, so "a;b;c" gives c, b, a. A file whose size
// cannot be read keeps its row with size 0 and adds nothing to the total.
std::int64_t FillFileQueue(const std::string& directory, const std::string& importFileList,
                           std::vector<SourceFileRow>& rows) {
    rows.clear();
    std::int64_t total = 0;
    const std::vector<std::string> names = splitFileList(importFileList);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // The name is taken as it stands: a "*" in it is part of the name, never a wild card.
        std::error_code ec;
        const auto size = fs::file_size(joinPath(directory, *it), ec);
        rows.push_back({*it, ec ? 0 : static_cast<std::int64_t>(size)});
        total += rows.back().size;
    }
    return total;
}

}  // namespace qv
