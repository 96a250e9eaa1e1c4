#include "frame/commands.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/commandtable.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/semafore.h"
#include "dictionary/dictionary.h"
#include "frame/about.h"
#include "frame/changeforum.h"
#include "frame/rebuildfront.h"
#include "frame/setindex.h"
#include "runtime/messages.h"
#include "runtime/threads.h"
#include "runtime/windows.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A window that runs comes to the front instead of starting twice.
bool broughtToFront(const char* name) {
    const int id = TmGetId(name);
    if (id == 0) return false;
    post(id, kRestoreEvent);
    restoreCursor();
    return true;
}

// The frame's own windows.
[[maybe_unused]] const bool registered = [] {
    RegisterCommand({2, "ChangeForum", kAnyDatabase, true, StartChangeForum});
    RegisterCommand({6, "SetIndex", kAnyDatabase, false, StartSetIndex});
    RegisterCommand({20, "About", kAnyDatabase, false, StartAbout});
    RegisterCommand({22, "RebuildMeny", kAnyDatabase, false, StartRebuildMeny});
    return true;
}();

// Closes the first group of `groups` that has a window; true when one had.
bool closeFirstGroup(std::initializer_list<const char*> groups) {
    for (const char* group : groups) {
        if (TmQuery(group)) {
            TmDestroyGroup(group);
            return true;
        }
    }
    return false;
}

// The files of the system in a database folder: the numbered files of the databases and of
// the word index, with what the storage keeps beside them. Nothing else there is ours.
std::vector<std::string> databaseFiles(const std::string& directory, bool keyed) {
    std::vector<std::string> names;
    for (const NumberedFile* e : fileTable()) {
        if (e->place != FilePlace::Database && e->place != FilePlace::WordIndex) continue;
        const bool tps = e->file->decl().driver() == Driver::TopSpeed;
        if (tps != keyed) continue;
        const std::string path = (fs::path(directory) / FileNrName(e->number)).string();
        names.push_back(path);
        names.push_back(path + ".LCK");
        names.push_back(path + "-journal");
    }
    if (!keyed) {
        names.push_back((fs::path(directory) / ".qvtrans").string());
        names.push_back((fs::path(directory) / ".qvtrans-journal").string());
    }
    return names;
}

bool removeAll(const std::vector<std::string>& names, const std::string& directory) {
    bool ok = true;
    for (const std::string& name : names)
        if (!RemoveFile(name)) ok = false;
    if (!ok)
        showMessage("One or more files have not been \r\nremoved in subdirectory " + directory,
                    "File Deletion Error!", Icon::Warning, kButtonOk, kButtonOk,
                    Silence::UnattendedOrFailed);
    return ok;
}

void deleteCurrentDatabase() {
    const std::string dirName = Mem.Dirnamn.str();
    // A blank or odd name would make the data root, or a folder outside it, the one to empty.
    const bool sound = !dirName.empty() && dirName != "." && dirName != ".." &&
                       dirName.find('/') == std::string::npos;
    if (Mem.ForumNumber != 0 && sound) {
        const std::string directory = (fs::path(Mem.FileDir.str()) / dirName).string();
        // While a keyed file stays, the database stays in the list.
        if (removeAll(databaseFiles(directory, true), directory)) {
            if (removeAll(databaseFiles(directory, false), directory)) {
                std::error_code ec;
                fs::remove(directory, ec);  // only when nothing of the user's is left in it
            }
            SemaFore(209);
        }
    }
    Mem.ForumNumber = 0;
}

}  // namespace

bool CommandAvailable(int command) {
    // Without a current database a command of either kind counts; with one, only a command
    // that serves its type.
    const int type = Mem.ForumType;
    if (type < 1 || type > 3) return CommandRegistered(command);
    return FindCommand(command, type) != nullptr;
}

void StartCommand(int command) {
    const CommandEntry* c = FindCommand(command, Mem.ForumType);
    if (c == nullptr) return;
    if (c->toolbarOff) post(kFrameThread, kToolbarOff);
    if (c->name.empty()) {
        c->start();
        return;
    }
    if (broughtToFront(c->name.c_str())) return;
    showWaitCursor();
    c->start();
}

std::uint8_t CloseForExit() {
    return closeFirstGroup({kFindGroup, kImportGroup, kNotToolsGroup}) ? kGuardRetry : kGuardClear;
}

std::uint8_t CloseForAction(int code) {
    if (closeFirstGroup({kFindGroup, kNotToolsGroup})) return kGuardRetry;
    // An import, merge or rebuild keeps its files open and writes them: closing them under it,
    // or deleting its database, would lose what it writes.
    if (TmQuery(kImportGroup)) {
        if (code == 10) return kGuardRetry;  // a scheduled step waits for the import to end
        showMessage(
            "An import, merge or rebuild is running.|Please wait until it has finished, then try "
            "again.",
            "Action Not Allowed", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
        return kGuardRefused;
    }
    OP_CLOSE(kCloseNow, 9, 1, 3, 4, 5, 6, 7, 13, 17);
    OP_CLOSE(kCloseNow, 22, 23, 28, 29, 32, 33);
    OP_CLOSE(kCloseNow, 8, 2, 30, 34, 26, 35);
    if (code == 6) deleteCurrentDatabase();
    return kGuardClear;
}

std::uint8_t ActionGuard(int code) {
    switch (code) {
        case 1:
            return IndexingInProgress != 0 ? std::uint8_t{kGuardClear} : CloseForExit();
        case 14:
            return IndexingInProgress != 0 ? std::uint8_t{kGuardClear} : CloseForAction(code);
        case 0:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 10:
        case 11:
        case 12:
        case 13:
        case 15:
            return CloseForAction(code);
        default:
            return kGuardClear;
    }
}

}  // namespace qv
