// The minor upgrade of a 3.5x installation (see minorupgrade.h).
//
// Stages of each list, with what holds between them:
//   1 decide: a work file left by a stopped run means stage 3 follows at once (the list under
//     the old name is already the 3.60 one, or missing); else a missing list or one with the
//     3.60 layout means nothing to do.
//   2 move aside: the 3.5x list is renamed to its work file; a failed rename ends the run.
//   3 copy: the new list (created empty when missing) and the work file are open; every work
//     record whose key the new list lacks is added, widened; a record that cannot be added is
//     told and the walk goes on.
//   4 finish: the new list is flushed and both are closed; the work file is removed only when
//     every record went in, else the run ends and the work file stays for the next run.
#include "convert/minorupgrade.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/convfilelayer.h"
#include "convert/convfiles.h"
#include "convert/convstartup.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"

namespace qv::conv {

namespace fs = std::filesystem;

namespace {

std::string settingsFile(const char* name) {
    return (fs::path(ConvProgDir.str()) / "CFG" / name).string();
}

bool exists(const std::string& path) {
    return ConvDOSFunc(5, path);
}

void renameFailed(const std::string& from, const std::string& to) {
    showMessage("The file " + from + " could not be renamed to " + to +
                    "!\r\nThe upgrade has been stopped; the files stay as they are.",
                "Setup problem!");
}

// Stages 1 and 2 for the list `live` with its work file `work`; true when stage 3 follows.
// `stop` is set when the run must end.
bool moveAside(int liveNumber, const std::string& live, const std::string& work, bool* stop) {
    *stop = false;
    if (exists(work)) {
        // A work file and a list that still has the old layout: which one holds the user's
        // data is not ours to guess.
        if (exists(live) && !CheckFileFormat(liveNumber, false, {})) {
            renameFailed(live, work);
            *stop = true;
            return false;
        }
        return true;
    }
    if (!exists(live) || CheckFileFormat(liveNumber, false, {})) return false;
    if (!ConvDOSFunc(6, live, work)) {
        renameFailed(live, work);
        *stop = true;
        return false;
    }
    return true;
}

std::string image(const DataFile& f) {
    return std::string(reinterpret_cast<const char*>(f.record()), f.recordSize());
}
void restore(DataFile& f, const std::string& img) {
    std::memcpy(f.record(), img.data(), img.size());
}

// True when `target` holds a record with the key `key` of the record in its buffer; the
// buffer is kept.
bool holds(DataFile& target, const char* key) {
    const std::string img = image(target);
    const bool found = target.get(target.key(key));
    restore(target, img);
    return found;
}

bool writeFailed(DataFile& f, const char* what) {
    showMessage("The file " + std::string(clip(f.name())) + " could not be " + what + ".\r\n" +
                    f.errorText(),
                "Converting error");
    return false;
}

// Stages 3 and 4: copies the work file `workNumber` into `target` (`targetNumber`) with
// `copy`, which fills the target's buffer from the work record and answers whether the record
// is still to be added.
template <typename Copy>
bool copyBack(int targetNumber, DataFile& target, int workNumber, DataFile& work,
              const std::string& workPath, Copy copy) {
    OP_CLOSE(kOpen, targetNumber, workNumber);
    bool complete = target.isOpen() && work.isOpen();
    if (complete) {
        target.lock(5);
        target.stream();
        work.set();
        while (work.next()) {
            target.clear();
            if (!copy()) continue;
            if (!ConvUppDat(target, kOpAdd, kReport)) complete = false;
        }
        if (work.errorCode() != err::kRecordNotAvailable) complete = writeFailed(work, "read");
        if (!target.flush()) complete = writeFailed(target, "written");
        target.unlock();
    }
    OP_CLOSE(kClose, workNumber, targetNumber);
    if (complete) ConvDOSFunc(3, workPath);  // a work file left behind is only done again
    return complete;
}

}  // namespace

std::string FreeDatabaseName(const std::string& name,
                             const std::function<bool(const std::string&)>& taken) {
    const std::size_t width = 100;
    std::string candidate = name;
    for (int n = 2; n < 1000; ++n) {
        if (!taken(candidate)) return candidate;
        const std::string suffix = " (" + std::to_string(n) + ")";
        candidate = name.substr(0, width - suffix.size()) + suffix;
    }
    return name;  // the add tells why it cannot go in
}

bool MinorUpgradeDue() {
    const std::string list = settingsFile("IDX002.TPS"), files = settingsFile("IDX027.TPS");
    if (exists(settingsFile("IDX129.TPS")) || exists(settingsFile("IDX130.TPS"))) return true;
    return (exists(list) && !CheckFileFormat(2, false, {})) ||
           (exists(files) && !CheckFileFormat(27, false, {}));
}

bool UpgradeFileList() {
    const std::string live = settingsFile("IDX027.TPS"), work = settingsFile("IDX130.TPS");
    bool stop = false;
    if (!moveAside(27, live, work, &stop)) return !stop;
    return copyBack(27, FLI, 130, MO2, work, [] {
        copyByFieldName(MO2, FLI);
        return !holds(FLI, "IDKEY");  // the same id and file name go in once
    });
}

bool UpgradeDatabaseList() {
    const std::string live = settingsFile("IDX002.TPS"), work = settingsFile("IDX129.TPS");
    bool stop = false;
    if (!moveAside(2, live, work, &stop)) return !stop;
    return copyBack(2, FOR, 129, MO1, work, [] {
        copyByFieldName(MO1, FOR);
        if (holds(FOR, "ForumKey")) return false;  // carried over by a run that was stopped
        std::string name = FOR.field("DESCRIPTION").str();
        if (upper(name.substr(0, 4)) == "CIS:") name = name.substr(4);
        const std::string img = image(FOR);
        const std::string free = FreeDatabaseName(name, [](const std::string& candidate) {
            FOR.field("DESCRIPTION") = candidate;
            return holds(FOR, "AlphaKey");
        });
        restore(FOR, img);
        FOR.field("DESCRIPTION") = free;
        return true;
    });
}

}  // namespace qv::conv
