/*
 * Loads the database record held in the FOR buffer into the Mem globals and CurrentDbStatus;
 * OpenLastForum picks the record by default id or file-order walk, and ActivateForum tests its
 * folder first.
 */
#include "core/activeforum.h"

#include <unistd.h>

#include <filesystem>

#include "core/filelayer.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"

namespace qv {

std::uint8_t CurrentDbStatus = 0;

namespace {

// "Can be made the current directory", asked without changing the process's directory.
bool canEnter(const std::string& directory) {
    // With the error code passed in, a failed lookup answers false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_directory(directory, ec) && ::access(directory.c_str(), X_OK) == 0;
}

}  // namespace

void MakeForumCurrent() {
    Mem.Description = FOR.DESCRIPTION.str();
    Mem.Dirnamn = "F" + std::to_string(FOR.DIRNUMBER.get());
    Mem.ForumNumber = FOR.ID.get();
    CurrentDbStatus = FOR.DUMMY.get();
    Mem.ForumType = FOR.TYPE.get();
    Mem.PersonID = FOR.PERSONID.get();
    Mem.WordListIndexNeedsUpdate = FOR.WORDLISTINDEXNEEDSUPDATE.get();
}

bool ActivateForum() {
    // These two are set before the test because its path uses Mem.Dirnamn (DIRNUMBER 12 gives
    // "F12"); on false, Mem.ForumNumber and the remaining globals keep their previous values.
    Mem.Description = FOR.DESCRIPTION.str();
    Mem.Dirnamn = "F" + std::to_string(FOR.DIRNUMBER.get());
    if (!canEnter(Mem.FileDir.str() + "/" + Mem.Dirnamn.str())) return false;
    MakeForumCurrent();
    return true;
}

bool FirstUsableForum() {
    Forums.set();
    while (Forums.next()) {
        if (ActivateForum()) return true;
    }
    return false;
}

std::uint8_t OpenLastForum() {
    bool current = false;
    OP_CLOSE(kOpen, 2, 8);
    if (Forums.records() > 0) {
        const std::int32_t defaultId = KonfigValue(6);
        if (defaultId == 0) {
            current = FirstUsableForum();
        } else {
            FOR.ID = static_cast<std::uint32_t>(defaultId);
            current = Forums.get(FOR.ForumKey) && ActivateForum();
            // Reached when the default id has no record or its folder cannot be entered.
            if (!current) current = FirstUsableForum();
        }
    }
    OP_CLOSE(kClose, 2, 8);
    return current ? 0 : 1;
}

}  // namespace qv
