// The conversion program's file layer (see convfilelayer.h).
#include "convert/convfilelayer.h"

#include <fnmatch.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "convert/convfiles.h"
#include "convert/convsettings.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv::conv {

namespace fs = std::filesystem;

namespace {

// Gives the conversion program its numbered files, path checks, file actions and record updates.
// OP_CLOSE hands its work to one ConvFileLayer, whose overrides supply the table entries, paths
// and open modes. ConvFileNrPath leaves each path it builds in the shared FileName, which the
// layer reads back through nameVariable(). Copying, removing and renaming share RecordLessFile, so
// its name must be set before each action. Most failures come back as a return value, with or
// without a message; those that must end the program go through halt.
constexpr std::size_t kMaskLength = 64;

class ConvFileLayer : public NumberedFileLayer {
protected:
    bool slot(int number, NumberedSlot* out) override {
        const ConvFileEntry* e = convFileEntry(number);
        if (!e) return false;
        out->file = e->file;
        out->useCount = e->useCount;
        out->owner = ConvOwnerString(e->owner);
        return true;
    }
    std::string buildPath(int number, bool) override { return ConvFileNrPath(number); }
    std::string nameVariable() const override { return FileName.str(); }
    // Emptying, packing and probing open with deny-write access; every other action, including a
    // plain open, gets exclusive access.
    Access openMode(std::uint8_t action, int) const override {
        switch (action) {
            case kEmpty:
            case kPack:
            case kProbe:
                return Access::DenyWrite;
            default:
                return Access::Exclusive;
        }
    }
    // The limit is in bytes of records. Zero gives a file no allowance for being re-created
    // silently.
    std::int64_t recreateLimit(int number) const override {
        switch (number) {
            case 1:
                return 1030;
            case 9:
            case 27:
                return 770;
            default:
                return 0;
        }
    }
    Silence rebuildNoticeSilence() const override { return Silence::Never; }
    bool fileExists(const std::string& name) override { return ConvDOSFunc(5, name); }
    bool removeFile(const std::string& name) override { return ConvDOSFunc(3, name); }
    void layoutDiffers() override { LayoutMismatch = 1; }
};

// The layer is built on first use and then shared by every OP_CLOSE call.
ConvFileLayer& layer() {
    static ConvFileLayer l;
    return l;
}

// Pads to at least three digits: 7 gives "007" and 1234 stays "1234". snprintf cuts anything
// beyond seven characters rather than overrun the buffer.
std::string numberText(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

bool hasWildCard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The entries that `pattern` names: the path itself, or the matches of its last component.
std::vector<fs::directory_entry> entriesOf(std::string pattern) {
    std::vector<fs::directory_entry> out;
    pattern = std::string(clip(pattern));
    if (pattern.empty()) return out;
    std::error_code ec;
    const fs::path path(pattern);
    const std::string mask = path.filename().string();
    // Without `*` or `?` the name is taken literally, so the result holds one entry at most, and
    // that entry may be a directory.
    if (!hasWildCard(mask)) {
        fs::directory_entry e(path, ec);
        if (!ec && e.exists(ec)) out.push_back(e);
        return out;
    }
    // A bare mask such as "*.tps" has no directory part and is looked up in the current directory.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // With the error code nothing is thrown: a directory that is missing or cannot be read simply
    // yields no entries. Case is ignored, so "*.tps" finds "IDX007.TPS".
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (fnmatch(mask.c_str(), it->path().filename().c_str(), FNM_CASEFOLD) == 0)
            out.push_back(*it);
    return out;
}

// Anything that is not a directory counts as a file. That includes an entry whose type cannot be
// read, so the action on it is still tried and reports its own failure.
bool isFile(const fs::directory_entry& e) {
    std::error_code ec;
    return !e.is_directory(ec);
}

std::string cutMask(const std::string& mask) {
    return std::string(clip(mask)).substr(0, kMaskLength);
}

// A path whose last component is a mask: that mask is cut. The directory is not: an
// installation's path may well be longer than the original's mask buffer.
std::string cutPathMask(const std::string& path) {
    const fs::path p(std::string(clip(path)));
    const std::string last = p.filename().string();
    if (!hasWildCard(last)) return p.string();
    return (p.parent_path() / cutMask(last)).string();
}

// Both steps work on the shared RecordLessFile, which holds the source name; the target is passed
// along.
bool copyFile(const std::string& from, const std::string& to) {
    RecordLessFile.setName(from);
    return RecordLessFile.copyTo(to);
}

bool removeOne(const std::string& name) {
    std::error_code ec;
    if (!fs::exists(name, ec)) return false;
    RecordLessFile.setName(name);
    return RecordLessFile.removeFile();
}

const char* const kRolledBack = "The last transaction is rolled back.";

// The known codes get fixed wording; for others the file's own error text is used, cut to 50
// characters.
std::string reasonOf(int code, const std::string& text) {
    switch (code) {
        case err::kAccessDenied:
        case err::kRecordNotAvailable:
        case err::kRecordNotFound:
            return "Record not available!";
        case err::kDuplicateKey:
            return "A record with identical key already exists!";
        default:
            return text.substr(0, 50);
    }
}

}  // namespace

void OP_CLOSE(std::uint8_t action, std::initializer_list<int> files) {
    layer().apply(action, files);
}

std::string ConvFileNrPath(int number) {
    const ConvFileEntry* e = convFileEntry(number);
    if (!e) return {};
    // The name comes from the entry's disk number, which the table keeps apart from `number`: disk
    // number 7 gives "IDX007.TPS".
    const std::string file = "IDX" + numberText(e->diskNumber) + ".TPS";
    fs::path dir;
    switch (e->place) {
        case ConvPlace::Program:
            dir = ConvProgDir.str();
            break;
        case ConvPlace::Settings:
            dir = fs::path(ConvProgDir.str()) / "CFG";
            break;
        case ConvPlace::Database:
            dir = fs::path(ConvDataDir.str()) / ConvDirName.str();
            break;
    }
    const std::string path = (dir / file).string();
    // This platform has no short names: the short form is the path itself. One that does not
    // fit the name variable would open another file than meant.
    if (path.size() > FileName.width()) {
        showMessage("The file " + path + " cannot be opened.\r\n" +
                        "The filename is not a valid DOS file name or the path does not exist " +
                        "\r\nQuelVane will terminate.",
                    "Invalid File Name Error");
        halt({});
        // Should halt return, an empty name is left behind instead of the path of an earlier file.
        FileName = "";
        return {};
    }
    FileName = path;
    return path;
}

std::uint8_t ConvExistPath(int mode, const std::string& path, const std::string& extra,
                           bool silent) {
    std::string dir(clip(path));
    if (mode == 2 || mode == 4) dir = fs::path(dir).parent_path().string();
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return 1;
    if (!silent)
        showMessage("The specified path " + dir + " does not exist.\r\n" + extra,
                    " Path Not Found");
    if (mode == 3 || mode == 4) {
        // create_directory makes the last level only, so the parent must exist. It returns false
        // without an error when the directory is already there, and that also counts as a failure
        // here.
        if (!fs::create_directory(dir, ec) || ec) {
            showMessage("The specified directory " + dir +
                            " could not be created.\r\nQuelVane will be halted.",
                        " Directory Creation Error");
            halt("Probable access rights violation");
        }
    }
    // The answer is 0 even when the directory has just been created: it tells that the path was
    // missing at the time of the call.
    return 0;
}

bool ConvDOSFunc(int action, const std::string& name, const std::string& second,
                 const std::string& mask) {
    const std::string first(clip(name));
    const std::string other(clip(second));
    switch (action) {
        case 1:
            return copyFile(first, other);
        case 2: {
            bool ok = true;
            // One failed copy makes the result false, but the remaining files are still tried. A
            // mask that matches nothing counts as success, and matching directories are passed
            // over.
            for (const auto& e : entriesOf((fs::path(first) / cutMask(mask)).string()))
                if (isFile(e) &&
                    !copyFile(e.path().string(), (fs::path(other) / e.path().filename()).string()))
                    ok = false;
            return ok;
        }
        case 3:
            return removeOne(first);
        case 4: {
            bool ok = true;
            // The matches are collected before the first one is removed, so removing does not
            // disturb the directory listing.
            for (const auto& e : entriesOf((fs::path(first) / cutMask(mask)).string()))
                if (isFile(e) && !removeOne((fs::path(first) / e.path().filename()).string()))
                    ok = false;
            return ok;
        }
        case 5:
            return !entriesOf(cutPathMask(first)).empty();
        case 6: {
            std::error_code ec;
            // A missing target leaves the error code clear. A set code means that its existence
            // could not be determined, and the rename is refused then too.
            if (fs::exists(other, ec) || ec) return false;
            RecordLessFile.setName(first);
            return RecordLessFile.renameTo(other);
        }
        default:
            return false;
    }
}

std::int64_t ConvGetFSize(const std::string& pathOrMask) {
    std::int64_t sum = 0;
    for (const auto& e : entriesOf(cutPathMask(pathOrMask))) {
        std::error_code ec;
        if (!isFile(e)) continue;  // a directory entry holds no bytes of its own here
        const auto size = e.file_size(ec);
        // A file whose size cannot be read is left out of the sum. No match gives 0, and files of
        // 300 and 200 bytes give 500.
        if (!ec) sum += static_cast<std::int64_t>(size);
    }
    return sum;
}

std::uint8_t ConvUppDat(DataFile& file, int op, int mode) {
    bool ok = false;
    switch (op) {
        case kOpAdd:
            ok = file.add();
            break;
        case kOpChange:
            ok = file.put();
            break;
        case kOpDelete:
            ok = file.remove();
            break;
        case kOpAppend:
            ok = file.append();
            break;
        default:
            // An unknown operation answers 0 without a message, whatever the mode.
            return 0;
    }
    if (ok) return 1;
    // The reason is taken before the release or rollback below, which could replace the file's
    // error state.
    const std::string reason = reasonOf(file.errorCode(), file.errorText());
    const std::string what = op == kOpChange   ? "Record update error!"
                             : op == kOpDelete ? "Record delete error!"
                                               : "Record add error!";
    const std::string caption(clip(file.name()));
    // A mode other than the two handled here leaves the failure untold; the caller then has only
    // the 0 to go by.
    if (mode == kReport) {
        if (op == kOpChange || op == kOpDelete) file.release();
        showMessage(what + "\r\n" + reason, caption);
    } else if (mode == kReportAndRollBack) {
        // The rollback comes before the message, so the transaction does not stay open while the
        // message waits for an answer.
        rollback();
        showMessage(what + "\r\n" + reason + "\r\n" + kRolledBack, caption);
    }
    return 0;
}

std::uint8_t ConvTransCheck() {
    if (errorCode() == 0) return 0;
    showMessage("Transaction Frame Error!\r\n" + std::string(clip(errorText())), "Warning!");
    // A logout that failed may have left no transaction open, so this is tested before rolling
    // back.
    if (inTransaction()) rollback();
    return 1;
}

std::uint32_t ConvNextNr() {
    CTL.clear();
    CTL.field("ID") = 1;
    bool ok = true;
    std::uint32_t id = 1;
    if (CTL.get(CTL.key("IdKey"))) {
        id = static_cast<std::uint32_t>(CTL.field("NEXTNUMBER").num());
        // NEXTNUMBER holds the id to hand out next: a stored 41 is returned as 41 and replaced by
        // 42. Without a record the id is 1 and the new record starts at 2.
        CTL.field("NEXTNUMBER") = id + 1;
        ok = CTL.put();
    } else {
        CTL.clear();
        CTL.field("ID") = 1;
        CTL.field("NEXTNUMBER") = 2;
        ok = CTL.add();
    }
    // The id is handed out only once the counter is written; otherwise the next call could give
    // the same number again.
    if (ok) return id;
    showMessage(std::string(clip(CTL.errorText())) + "\r\nNext ID cannot be generated!",
                "Control File Error");
    return 0;
}

}  // namespace qv::conv
