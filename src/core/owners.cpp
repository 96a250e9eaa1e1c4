// The owner strings of the encrypted files (see owners.h).
#include "core/owners.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace qv {

namespace fs = std::filesystem;

namespace {

struct Owners {
    std::string database, settings;
};

Owners& owners() {
    static Owners o;
    return o;
}

// key=value lines; '#' starts a comment line; the value is taken as it stands (blanks included).
std::map<std::string, std::string> readSettings(const std::string& path, bool* ok) {
    std::map<std::string, std::string> values;
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

}  // namespace

std::string OwnerFilePath(const std::string& programDir) {
    return (fs::path(programDir) / "CFG" / "Owners.cfg").string();
}

bool LoadOwnerStrings(const std::string& programDir, const std::string& defaultsFile,
                      std::string* error) {
    const std::string path = OwnerFilePath(programDir);
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    // A folder that cannot be looked into says nothing about the file: writing it would fail
    // too, for the same reason.
    if (ec) {
        *error = "The folder " + fs::path(path).parent_path().string() +
                 " cannot be read: " + ec.message();
        return false;
    }
    if (!exists) {
        fs::create_directories(fs::path(path).parent_path(), ec);
        fs::copy_file(defaultsFile, path, ec);
        if (ec) {
            *error = "The owner strings cannot be written to " + path + " from " + defaultsFile +
                     ": " + ec.message();
            return false;
        }
        ::chmod(path.c_str(), S_IRUSR | S_IWUSR);  // the keys of the encrypted files
    }
    bool ok = false;
    auto values = readSettings(path, &ok);
    if (!ok) {
        *error = "The owner strings cannot be read from " + path;
        return false;
    }
    if (values["database"].empty() || values["settings"].empty()) {
        *error = "The file " + path + " must give both owner strings (database= and settings=)";
        return false;
    }
    SetOwnerStrings(values["database"], values["settings"]);
    return true;
}

void SetOwnerStrings(std::string database, std::string settings) {
    owners().database = std::move(database);
    owners().settings = std::move(settings);
}

const std::string& OwnerStringOf(OwnerString which) {
    static const std::string none;
    switch (which) {
        case OwnerString::Short:
            return owners().database;
        case OwnerString::Long:
            return owners().settings;
        default:
            return none;
    }
}

}  // namespace qv
