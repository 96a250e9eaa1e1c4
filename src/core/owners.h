// The owner strings of the encrypted files, an installation setting.
//
// They cannot live in the settings store, which is itself encrypted with one of them, so they
// have a small text file of their own: "<program folder>/CFG/Owners.cfg", readable by its
// owner only, two lines "database=..." and "settings=...". At the first start it is written
// from the defaults file that comes with the program (config/owners.default in the sources).
#pragma once

#include <string>

#include "dictionary/dictionary.h"

namespace qv {

// Reads CFG/Owners.cfg under `programDir`, first writing it from `defaultsFile` when it does
// not exist. False, with `error` telling why, when neither can be read or a value is missing.
bool LoadOwnerStrings(const std::string& programDir, const std::string& defaultsFile,
                      std::string* error);
void SetOwnerStrings(std::string database, std::string settings);
const std::string& OwnerStringOf(OwnerString which);
std::string OwnerFilePath(const std::string& programDir);

}  // namespace qv
