// File-system services (see filesystem.h).
#include "core/filesystem.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"
#include "runtime/lockfile.h"
#include "runtime/messages.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

const char* const kDeletionCaption = "File Deletion Error!";

bool hasWildCard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The entries that `pattern` names: every match of its last component in its directory, or
// the one path itself when it holds no wild card.
std::vector<fs::directory_entry> entriesOf(const std::string& pattern) {
    std::vector<fs::directory_entry> out;
    const std::string p(clip(pattern));
    if (p.empty()) return out;
    std::error_code ec;
    const fs::path path(p);
    if (!hasWildCard(path.filename().string())) {
        fs::directory_entry e(path, ec);
        if (!ec && e.exists(ec)) out.push_back(e);
        return out;
    }
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::string mask = path.filename().string();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (matchMask(it->path().filename().string(), mask)) out.push_back(*it);
    return out;
}

bool globMatch(const std::string& name, const std::string& mask) {
    // Iterative glob with one back-track point, as the enumeration of the original matched.
    std::size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() &&
            (mask[m] == '?' || upperByte(static_cast<unsigned char>(mask[m])) ==
                                   upperByte(static_cast<unsigned char>(name[n])))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

}  // namespace

bool matchMask(const std::string& name, const std::string& mask) {
    if (globMatch(name, mask)) return true;
    // A name without an extension matches a mask that ends in ".*" or "." by the part before
    // the dot, as on the platform of the foreign files: "*.*" takes "mbox", "*." takes "INBOX".
    if (name.find('.') != std::string::npos || mask.empty()) return false;
    if (mask.size() >= 2 && mask.ends_with(".*"))
        return globMatch(name, mask.substr(0, mask.size() - 2));
    if (mask.back() == '.') return globMatch(name, mask.substr(0, mask.size() - 1));
    return false;
}

bool RemoveFile(const std::string& name) {
    const std::string clipped(clip(name));
    RecordLessName = clipped;
    RecordLessFile.setName(clipped);
    // An open file of ours cannot go: another window or program instance still uses it.
    int code = 0;
    if (LockFile::inUse(clipped)) {
        code = err::kAlreadyOpen;
    } else if (!RecordLessFile.removeFile()) {
        code = RecordLessFile.errorCode();
    }
    switch (code) {
        case 0:
        case err::kFileNotFound:
            return true;
        case err::kAccessDenied:
            showMessage("No access rights - the file " + clipped + " cannot be removed",
                        kDeletionCaption, Icon::Warning, kButtonOk, kButtonOk,
                        Silence::UnattendedOrFailed);
            return false;
        case err::kAlreadyOpen:
            showMessage("The file " + clipped + " is open and cannot be removed", kDeletionCaption,
                        Icon::Warning, kButtonOk, kButtonOk, Silence::UnattendedOrFailed);
            return false;
        default:
            return false;
    }
}

bool RemoveDirFiles(const std::string& directory, const std::string& mask) {
    bool ok = true;
    const std::string dir(clip(directory));
    for (const fs::directory_entry& e : entriesOf(mask)) {
        std::error_code ec;
        if (e.is_directory(ec)) continue;  // files only: a directory is never a match to remove
        if (!RemoveFile((fs::path(dir) / e.path().filename()).string())) ok = false;
    }
    if (!ok)
        showMessage("One or more files have not been \r\nremoved in subdirectory " + dir,
                    kDeletionCaption, Icon::Warning, kButtonOk, kButtonOk,
                    Silence::UnattendedOrFailed);
    return ok;
}

bool FileExists(const std::string& name) {
    return !entriesOf(name).empty();
}

std::uint8_t DOSFunc(int action, const std::string& name, const std::string& second) {
    switch (action) {
        case 3:
            return RemoveFile(name);
        case 4:
            return RemoveDirFiles(name, second);
        case 5:
            return FileExists(name);
        default:
            return 0;
    }
}

std::int64_t GetFSize(const std::string& name) {
    std::int64_t sum = 0;
    for (const fs::directory_entry& e : entriesOf(name)) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) continue;
        const auto size = e.file_size(ec);
        if (!ec) sum += static_cast<std::int64_t>(size);
    }
    return sum;
}

std::uint8_t ExistPath(int mode, const std::string& path, const std::string& /*suffix*/) {
    const std::string p(clip(path));
    // Only absolute paths are tested, as only drive-letter paths were.
    if (p.empty() || !fs::path(p).is_absolute()) return 0;
    std::error_code ec;
    if (fs::is_directory(p, ec)) return 1;
    if (mode == 3) {
        if (!fs::create_directory(p, ec) || ec) {
            showMessage("The specified directory " + p +
                            " could not be created.\r\nQuelVane will be halted.",
                        " Directory Creation Error");
            halt("Probable access rights violation");
        }
    }
    return 0;
}

}  // namespace qv
