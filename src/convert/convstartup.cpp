// The conversion program's start-up and version decision (see convstartup.h).
#include "convert/convstartup.h"

#include <cstdio>
#include <filesystem>

#include "convert/convfilelayer.h"
#include "convert/convfiles.h"
#include "convert/convsettings.h"
#include "convert/minorupgrade.h"
#include "runtime/messages.h"

namespace qv::conv {

namespace fs = std::filesystem;

namespace {

// Settles what kind of conversion an installation gets before a window opens. ConvStartUp fills
// the global directories, makes sure the settings file lies in CFG, then sets ConvFlag and
// ConvVersion from the stored version and from probes of the file layouts. ConvOffer and the
// conversion window read those globals later, so ConvStartUp has to have returned true first. Each
// step needs the one before it: the owner strings come before a probe, and the settings file is in
// CFG before its records are loaded.
std::string inProgram(const char* rel) {
    return (fs::path(ConvProgDir.str()) / rel).string();
}

bool exists(const std::string& path) {
    return ConvDOSFunc(5, path);
}

// Letter case and what clip removes do not count; the directories themselves are not looked up on
// disk.
bool sameDir(const std::string& a, const std::string& b) {
    return upper(std::string(clip(a))) == upper(std::string(clip(b)));
}

// Steps 6 and 7: a directory of the settings that is not the program directory must exist.
void takeDirectory(int item, FixedString<100>& dir, const char* missingText) {
    std::string path;
    // Reads the item from the loaded record 4, so ConvAutoPath with action 1 must have run before.
    ConvAutoPath(3, item, path);
    if (sameDir(path, ConvProgDir.str())) return;
    std::error_code ec;
    // A directory that is missing is told but does not stop the start-up: `dir` then keeps the
    // program directory that ConvStartUp put there.
    if (fs::is_directory(path, ec))
        dir = path;
    else
        showMessage(std::string(missingText) + "\r\n" + path, "Path not found!");
}

// Brings the old settings file of the program directory into "\CFG". Without one that can be
// read there is nothing to convert from: the program says so and ends.
bool CopyControlToCfg() {
    const std::string old = inProgram("IDX008.TPS");
    // Both tests are needed, because a missing file passes the layout probe.
    if (!exists(old) || !CheckFileFormat(108, false, {})) {
        showMessage("The Control file IDX008.TPS cannot be found in directory " +
                        ConvProgDir.str() + " or " + inProgram("CFG") +
                        ", or it does not have the correct format!\r\n"
                        "Nothing can be converted.",
                    "Converting error");
        return false;
    }
    if (!ConvDOSFunc(1, old, inProgram("CFG/IDX008.TPS"))) {
        showMessage("The Control file IDX008.TPS could not be copied to directory " +
                        inProgram("CFG") + "!",
                    "Converting error");
        return false;
    }
    return true;
}

bool inRange(std::uint32_t v, std::uint32_t low, std::uint32_t high) {
    return v >= low && v <= high;
}

}  // namespace

// Two decimals are forced, so 330 gives "3.30" and 5 gives "0.05". The largest 32-bit value prints
// as "42949672.95", 11 characters, and so fits the buffer.
std::string VersionText(std::uint32_t version) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4.2f", version / 100.0);
    return buf;
}

bool CheckFileFormat(int fileNumber, bool showMessageFlag, const std::string& description) {
    // The probe reports through this global; it is cleared first so that a mismatch found earlier
    // is not taken for one of this file.
    LayoutMismatch = 0;
    OP_CLOSE(kProbe, fileNumber);
    if (!LayoutMismatch) return true;
    if (showMessageFlag)
        showMessage("The file " + FileName.str() + " in the database " + description +
                        " does not have the correct format.\r\nThis database will not be "
                        "converted and the definition will be removed from the Forum file. \r\n",
                    "Warning");
    return false;
}

void ShortenConvPaths(FixedString<100>& dir) {
    // This platform has no short names: the short form is the path itself.
    if (!dir.blank()) return;
    showMessage("The file " + dir.str() + " cannot be opened.\r\n" +
                    "The filename is not a valid DOS file name or the path does not exist \r\n" +
                    "QuelVane will terminate.",
                "Invalid File Name Error");
    halt({});
}

bool ConvStartUp(const std::vector<std::string>& ownerDefaults) {
    ConvFlag = 0;
    ConvVersion = 0;
    std::error_code ec;
    // The three directories start out alike; takeDirectory later replaces the other two when the
    // settings name directories that exist.
    ConvProgDir = fs::current_path(ec).string();
    ConvDataDir = ConvProgDir.str();
    ConvTempDir = ConvProgDir.str();
    // Noted before LoadConvOwnerStrings, which may write CFG/Owners.cfg: a CFG that is only now
    // made holds no settings file, and the old one must be brought in.
    const bool cfgExisted = ConvExistPath(3, inProgram("CFG"), {}, true);
    std::string error;
    if (!LoadConvOwnerStrings(ConvProgDir.str(), ownerDefaults, &error)) {
        showMessage(error, "Converting error");
        return false;
    }
    bool treatAs330 = false;
    if (cfgExisted && exists(inProgram("CFG/IDX008.TPS"))) {
        if (!CheckFileFormat(8, true, {})) return false;
        std::int32_t v = 0;
        std::string t;
        if (!ConvKonfig(1, 0, v, t)) return false;
        ConvVersion = static_cast<std::uint32_t>(ConvKonfigValue(11));
        // Version 351 or 310 gives 1, the minor upgrade; 325 lies between the ranges and gives 0,
        // the full conversion.
        ConvFlag = inRange(ConvVersion, 330, 360) || inRange(ConvVersion, 300, 321);
        if (ConvFlag && exists(inProgram("CFG/IDX002.TPS"))) {
            // A list of the 3.5x layout fits at any version of the range: it is what the
            // minor upgrade is there for.
            if (inRange(ConvVersion, 330, 360)) {
                // The first probe is silent, so a warning appears only when the list has neither
                // layout.
                if (!CheckFileFormat(202, false, {}) && !CheckFileFormat(2, true, {}))
                    return false;
            } else if (!CheckFileFormat(202, false, {})) {
                if (!CheckFileFormat(2, true, {})) return false;
                // A version of 300 to 321 whose list already has layout 2 goes on as 330. The
                // version itself is replaced at the end, since it is read again from the settings
                // before that.
                treatAs330 = true;
            }
        }
        // The 3.3x database list still in the program directory: a full conversion that was
        // stopped, to be run again whatever version the settings hold by now.
        if (exists(inProgram("IDX002.TPS")) && CheckFileFormat(102, false, {})) ConvFlag = 0;
    } else if (!CopyControlToCfg()) {
        return false;
    }
    std::string none;
    // From here on both branches have the settings file in CFG.
    if (!ConvAutoPath(1, 0, none)) return false;
    takeDirectory(17, ConvTempDir, "The path to the temporary import file cannot be found!");
    takeDirectory(18, ConvDataDir, "The path to the data files cannot be found!");
    std::int32_t v = 0;
    std::string t;
    // Record 1 is loaded again because the branch that copied the file has not loaded it, and
    // ConvKonfigValue reads the loaded items.
    if (!ConvKonfig(1, 0, v, t) || !ConvKonfig(6, 0, v, t)) return false;
    ConvVersion = static_cast<std::uint32_t>(ConvKonfigValue(11));
    if (ConvVersion < 20) {
        showMessage("Program version " + VersionText(ConvVersion) + " cannot be converted!",
                    "Converting error");
        return false;
    }
    if (treatAs330) ConvVersion = 330;
    return true;
}

// The window text follows from ConvFlag, ConvVersion and MinorUpgradeDue. Start is disabled only
// for a ConvFlag of 1 with no upgrade due, at version 360 or 330 to 352; version 355 still falls
// through to the minor upgrade text, and a ConvFlag of 0 gets the text of the full conversion.
ConvOfferText ConvOffer() {
    const std::string version = VersionText(ConvVersion);
    if (ConvFlag == 1 && !MinorUpgradeDue()) {
        if (ConvVersion == 360)
            return {
                "You have already upgraded to version 3.60. If QuelVane does not work "
                "properly, run the File|Rebuild process and analyze the log file "
                "\\CFG\\Testdb.txt",
                false};
        if (inRange(ConvVersion, 330, 352))
            return {
                "No need to run a conversion program when upgrading from version 3.30 - "
                "3.52.",
                false};
    }
    if (ConvFlag == 1)
        return {"Your current version is " + version +
                    ". Upgrading to version 3.60 some minor changes in the database list will be "
                    "implemented."
                    "There is no need to make a full backup because of this, because the affected "
                    "files \\CFG\\IDX002.TPS and \\CFG\\IDX027.TPS will be saved "
                    "before conversion as \\CFG\\IDX129.TPS and \\CFG\\IDX130.TPS. If the "
                    "conversion is successful these files will be removed, if not they will "
                    "remain.\r\n\r\n"
                    "The modifications include an increase of the length of the database name "
                    "field from 40 to 100 characters and of the length of the import file name "
                    "field from 12 to 100 characters.",
                true};
    return {"Your current version is " + version +
                ". Upgrading to version 3.60 means not only converting some files to a new format "
                "but also rearranging and creating some new directories."
                "Please back up your entire QuelVane installation before converting. The "
                "conversion includes:\r\n\r\n"
                "- creating a \\CFG and a \\TEMP directory below the QuelVane program directory "
                "and moving all data files out of the program direcory into these "
                "directories.\r\n\r\n"
                "- creating one database per existing mailbox and splitting the existing mail "
                "database on these directories.\r\n\r\n"
                "- slightly modifying the person file IDX005.TPS in all directories\r\n\r\n"
                "- removing any existing Internet headers in the mail text file\r\n\r\n"
                "- Increasing the length of the database name field from 30 to 100 characters.",
            true};
}

}  // namespace qv::conv
