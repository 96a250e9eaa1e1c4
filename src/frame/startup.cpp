/*
 * Prepares the shared paths and settings that the rest of the program relies on, and reports
 * whether the frame may open. StartUpInit() first points the paths at the current directory, then
 * loads the owner strings, and then lets loadSettings() replace the paths with configured
 * directories that exist. The order matters: the owner strings must be known before the Control
 * file is opened, and that file must be open while the settings load. A missing data or index
 * directory only brings a notice, while owner strings or a settings group that cannot be loaded
 * end the start. A resource directory of one's own must be set before StartUpInit() runs.
 */
#include "frame/startup.h"

#include <QCoreApplication>
#include <filesystem>

#include "core/activeforum.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/owners.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/taskrun.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// A static inside a function is built on first use, so setResourceDir() works however early it is
// called.
std::string& resourceDirectory() {
    static std::string dir;
    return dir;
}

void notice(const std::string& text, const std::string& caption) {
    showMessage(text, caption, Icon::Warning, kButtonOk, kButtonOk);
}

std::string clipped(const std::string& s) {
    return std::string(clip(s));
}

// Case is ignored, so "C:/QV/Data" and "c:/qv/data" count as one directory.
bool sameNoCase(const std::string& a, const std::string& b) {
    return upper(clip(a)) == upper(clip(b));
}

// Takes a configured directory when it exists; otherwise says so and keeps the fall-back.
// The system's text runs the path into the next sentence; a line break keeps them apart.
void takeDirectory(FixedString<254>& target, const std::string& configured, const char* what) {
    // A setting equal to the fall-back needs no change, so it is neither looked up nor reported.
    if (sameNoCase(target.str(), configured)) return;
    if (ExistPath(0, clipped(configured)) == 1) {
        target = configured;
        return;
    }
    notice(std::string("The path to the ") + what + " cannot be found!\r\n" + clipped(configured) +
               "\r\nCheck data file path in Preferences\r\n",
           "Path not found!");
}

// Returns 0 at the first group that does not load, and 1 at the end. `result` is touched only to
// turn a ready start into kFirstStart.
std::uint8_t loadSettings(bool settingsExisted, std::uint8_t& result) {
    std::string text;
    if (AutoPath(1, 0, text) == 0) return 0;
    AutoPath(3, 17, text);
    ExistPath(3, clipped(text));
    Mem.TempDir = text;
    AutoPath(3, 18, text);
    takeDirectory(Mem.FileDir, text, "data files");
    // Follows the choice of the data directory, because that is the fall-back for the word index
    // files if their own configured path is not found below.
    MasIdxPath = Mem.FileDir.str();

    std::uint8_t flag = 0;
    std::int32_t number = 0;
    if (WSVars(1, 0, text, flag, number) == 0) return 0;
    WSVars(3, 44, text, flag, number);
    takeDirectory(MasIdxPath, text, "word indexing files");

    std::int32_t value = 0;
    std::string buffer;
    if (Konfig(1, 0, value, text) == 0 || Konfig(6, 0, value, text) == 0) return 0;
    if (SpeedVal(2) == 0) return 0;
    if (WindowPos(1, 0, buffer) == 0 || WindowPos2(1, 0, buffer) == 0 ||
        ListCol(1, nullptr, 0, 0, buffer) == 0)
        return 0;

    const std::int32_t version = KonfigValue(11);
    // Versions are stored times 100. A stored 350 is below 360, so the layouts are reset, with a
    // notice if the settings file existed before. A stored 0 without such a file is a first start:
    // the same resets, no notice, and kFirstStart as the result. A stored 360 skips the block.
    if (version < kProgramVersion) {
        if (settingsExisted)
            notice(
                "This new version needs new default values! All window positions, window sizes "
                "and list box column widths will be reset to default!",
                "Upgrading to version 3.60");
        else if (version == 0)
            result = kFirstStart;
        WindowPos(5, 0, buffer);
        WindowPos2(5, 0, buffer);
        ListCol(5, nullptr, 0, 0, buffer);
    }
    // Set only after the resets. An earlier return leaves the old number in place, so the upgrade
    // is tried again at the next start.
    value = kProgramVersion;
    Konfig(2, 11, value, text);
    Konfig(4, 0, value, text);
    return 1;
}

}  // namespace

void setResourceDir(const std::string& directory) {
    resourceDirectory() = directory;
}

// The directory that was set wins, then the executable's folder. Qt knows that folder only once
// the application object exists, so before that the current directory serves.
std::string resourceDir() {
    if (!resourceDirectory().empty()) return resourceDirectory();
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath().toStdString();
    return std::filesystem::current_path().string();
}

QIcon programIcon() {
    return themedIcon("internet-mail", QStyle::SP_ComputerIcon);
}

std::uint8_t StartUpInit() {
    namespace fs = std::filesystem;
    std::uint8_t result = kStartReady;
    setHelpFile((fs::path(resourceDir()) / "qvane.html").string());

    std::error_code ec;
    // With the error code passed in, a failed lookup gives an empty path instead of throwing.
    Mem.Net = fs::current_path(ec).string();
    Mem.TempDir = clipped(Mem.Net.str()) + "/TEMP";
    Mem.FileDir = Mem.Net.str();
    Mem.Dirnamn = "";
    Mem.Description = "";
    Mem.ForumNumber = 0;
    CurrentDbStatus = 0;
    Mem.WordListIndexNeedsUpdate = 0;

    const std::string cfg = clipped(Mem.Net.str()) + "/CFG";
    ExistPath(3, cfg);
    // The encrypted files cannot be opened before their owner strings are known.
    std::string ownerError;
    if (!LoadOwnerStrings(clipped(Mem.Net.str()),
                          (fs::path(resourceDir()) / "owners.default").string(), &ownerError)) {
        notice(ownerError, "Start-up failed");
        return kStartFailed;
    }

    FileName = cfg + "/IDX008.TPS";
    // Looked up before the Control file is opened, so that the answer describes what an earlier
    // run left behind.
    const bool settingsExisted = DOSFunc(5, FileName.str()) == 1;
    GlobalRequest = 0;
    GlobalResponse = 0;

    // Every settings group loads from the Control file; one open serves them all.
    OP_CLOSE(kOpen, 8);
    // The outcome is kept in a variable so that the close below runs after a failure as well.
    const std::uint8_t loaded = loadSettings(settingsExisted, result);
    OP_CLOSE(kClose, 8);
    if (loaded == 0) return kStartFailed;
    NextTask(14);
    return result;
}

}  // namespace qv
