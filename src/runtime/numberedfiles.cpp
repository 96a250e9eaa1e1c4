// The engine of a numbered-file layer (see numberedfiles.h).
#include "runtime/numberedfiles.h"

#include <algorithm>
#include <filesystem>

#include "runtime/bytestring.h"
#include "runtime/errors.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

// Applies open, close, empty, pack, remove and probe actions to files known by number, and
// shortens long paths to 8.3 form. Each number is looked up as a slot, whose use count decides
// whether an open or a plain close touches the file itself. Names travel through the layer's name
// variable: buildPath fills it and prepare copies it into the file before an open. Opening repairs
// and retries until it succeeds, leaves the error to the caller, or ends the program. Because a
// halt may return, a false result is passed up and stops the remaining files.
const char* const kTerminate = "QuelVane will terminate.";

// An odd blank goes to the right: in a width of 40, 24 characters get 8 blanks on each side, and
// 25 get 7 and 8. Text that already fills the width comes back uncut.
std::string centred(const std::string& s, std::size_t width) {
    if (s.size() >= width) return s;
    const std::size_t left = (width - s.size()) / 2;
    return std::string(left, ' ') + s + std::string(width - s.size() - left, ' ');
}

// The fatal message of a file, then the end of the program.
void fatal(const std::string& text, const std::string& caption, const std::string& haltText = {}) {
    showMessage(text, caption);
    halt(haltText);
}

// Bounds the rounds of open, repair and retry. A file re-created for its layout needs at least
// three: one deletes it, one creates it, one opens it.
constexpr int kOpenAttempts = 8;

}  // namespace

void NumberedFileLayer::prepare(const NumberedSlot& e) {
    e.file->setName(nameVariable());
    e.file->setOwner(e.owner);
}

// Deletes the disk file of a numbered file, with its lock file and journal when they exist.
bool NumberedFileLayer::removeDiskFile() {
    const std::string name = nameVariable();
    // The data file goes first: when it cannot be deleted, its lock file and journal stay with it.
    // The error code keeps a failure on those two from throwing, and it is not looked at.
    if (!removeFile(name)) return false;
    std::error_code ec;
    fs::remove(name + ".LCK", ec);
    fs::remove(name + "-journal", ec);
    return true;
}

// Opens the file named in the name variable, repairing what can be repaired (see the header).
NumberedFileLayer::Outcome NumberedFileLayer::openWithRecovery(NumberedSlot& e, int number,
                                                               std::uint8_t action) {
    DataFile& f = *e.file;
    const Access mode = openMode(action, number);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        prepare(e);
        f.open(mode);
        const int code = f.errorCode();
        const std::string name = nameVariable();
        // Another program's file that cannot be opened (missing, damaged, of another layout)
        // is bad input for the caller to report, never a reason to end.
        if (code != err::kNone && code != err::kAlreadyOpen && e.foreign)
            return Outcome::CallerError;
        switch (code) {
            case err::kNone:
            case err::kAlreadyOpen:
                return Outcome::Open;
            case err::kFileNotFound:
                if (!f.create(DataFile::CreateMode::IfMissing)) {
                    // Another instance made it meanwhile and has it open: open it as well. One
                    // that is still making it (deriving an encrypted file's key can outlast the
                    // lock's wait) gets the attempts left to finish.
                    std::error_code ec;
                    // In the first seven rounds a denied create is retried even when no file is
                    // visible yet. In the eighth the file must exist, and the continue then leaves
                    // the loop, so the general open error is shown instead of the message about a
                    // missing file.
                    if (f.errorCode() == err::kAccessDenied &&
                        (fs::exists(name, ec) || attempt + 1 < kOpenAttempts))
                        continue;
                    fatal("The file " + name + " is missing!\r\n" +
                              "This file cannot be created by the program\r\n" +
                              "and QuelVane will terminate.",
                          "File Open Error");
                    return Outcome::Ended;
                }
                continue;
            case err::kPathNotFound: {
                // The slash is kept: "/data/app/x.dat" gives "/data/app/". A name without one is
                // quoted whole.
                const auto slash = name.find_last_of('/');
                const std::string dir =
                    slash == std::string::npos ? name : name.substr(0, slash + 1);
                fatal("The path " + dir + " does not exist.\r\n" + kTerminate, "Path Not Found",
                      "Check your directory setup in Preferences and run File/Rebuild.");
                return Outcome::Ended;
            }
            case err::kAccessDenied:
                fatal("The file " + name + " cannot be opened!\r\n" + kTerminate,
                      " File Open Error - Access denied",
                      "Check your network access rights or the possible need for SHARE or VSHARE");
                return Outcome::Ended;
            case err::kInvalidFileName:
                fatal("The file " + name + " cannot be opened.\r\n" +
                          "The filename is not a valid DOS file name \r\n" + kTerminate,
                      "Invalid File Name Error");
                return Outcome::Ended;
            case err::kKeysInvalid:
                showMessage("The file " + name + " cannot be opened\r\n" +
                                "due to corrupted indices.\r\n" +
                                "Automatic rebuild will take place.",
                            "File Open Error - Bad keys", Icon::Warning, kButtonOk, kButtonOk,
                            rebuildNoticeSilence());
                if (!f.build()) {
                    f.close();
                    fatal("The file " + name + " cannot be rebuilt.\r\n" + kTerminate,
                          "File Rebuild Error");
                    return Outcome::Ended;
                }
                // Closed so that the next round opens the rebuilt file afresh, in the mode the
                // action asked for.
                f.close();
                continue;
            case err::kRecordDeclaration: {
                const std::int64_t limit = recreateLimit(number);
                std::int64_t held = 0;
                prepare(e);
                const bool measured = f.storedBytes(&held);
                // A negative limit re-creates the file even when its size could not be measured; a
                // positive one needs a measured size strictly below it. With a limit of 1000, 999
                // bytes are given up and 1000 end the program.
                if (limit != 0 && (limit < 0 || (measured && held < limit))) {
                    *e.useCount = 0;
                    f.close();
                    // After a successful deletion the next open finds no file and takes the create
                    // branch. When the deletion fails, control falls through to the fatal message.
                    if (removeDiskFile()) continue;
                }
                fatal("The file " + name + " cannot be opened\r\n" +
                          "as the file definition is incorrect.\r\n" + kTerminate,
                      " File Open Error - Invalid record declaration");
                return Outcome::Ended;
            }
            default:
                fatal("The file " + name + " cannot be opened.\r\n" + "Error no " +
                          std::to_string(code) + "\r\n" + f.errorText() + "\r\n" + kTerminate,
                      "File Open Error");
                return Outcome::Ended;
        }
    }
    // A file that keeps changing under the repairs: give up like any other open error.
    fatal("The file " + nameVariable() + " cannot be opened.\r\n" + "Error no " +
              std::to_string(f.errorCode()) + "\r\n" + f.errorText() + "\r\n" + kTerminate,
          "File Open Error");
    return Outcome::Ended;
}

// One file of OP_CLOSE; false when the program ended.
bool NumberedFileLayer::applyOne(std::uint8_t action, int number) {
    NumberedSlot e;
    if (!slot(number, &e)) {
        const std::string text =
            centred("File no " + std::to_string(number) + " not defined!\r\n", 40) +
            centred("QuelVane will terminate!", 40);
        fatal(text, "Program Failure!", "Program Failure!");
        return false;
    }
    DataFile& f = *e.file;
    std::int32_t& useCount = *e.useCount;
    switch (action) {
        case kClose:
            // A count of 2 drops to 1 and the file stays open; 1 drops to 0 and closes it. One
            // close too many gives -1, which is set back to 0, because an open looks for exactly
            // 0.
            if (--useCount <= 0) {
                useCount = 0;
                f.close();
            }
            return true;
        case kOpen:
        case kOpenExclusive:
            if (useCount == 0) {
                // Needed only for the first open. With a count above 0 the file stays in the mode
                // it already has, even for an exclusive open, and just the count rises.
                if (buildPath(number, false).empty()) return false;
                const Outcome o = openWithRecovery(e, number, action);
                if (o == Outcome::Ended) return false;
                if (o == Outcome::CallerError) return true;  // closed, count unchanged
            }
            ++useCount;
            return true;
        case kEmpty:
        case kPack: {
            if (buildPath(number, false).empty()) return false;
            // Closed whatever its count, so that the open below really happens and uses the mode
            // of this action.
            f.close();
            if (openWithRecovery(e, number, action) == Outcome::Ended) return false;
            // A foreign file that failed to open does not come back as Ended, so this test keeps
            // empty and pack away from a closed file.
            if (f.isOpen()) {
                const bool ok = action == kEmpty ? f.empty() : f.pack();
                if (!ok && action == kEmpty) {
                    f.close();
                    useCount = 0;
                    fatal("The file " + nameVariable() + " cannot be emptied.\r\n" +
                              "Exclusive access not granted \r\n" + kTerminate,
                          "File Empty Error");
                    return false;
                }
            }
            f.close();  // a pack reports no error
            useCount = 0;
            return true;
        }
        case kCloseNow:
            useCount = 0;
            f.close();
            return true;
        case kRemove:
            useCount = 0;
            f.close();
            if (buildPath(number, false).empty()) return false;
            // A file that is already gone counts as removed. The result of the deletion is
            // dropped, so the next file is handled either way.
            if (fileExists(nameVariable())) removeDiskFile();
            return true;
        case kProbe: {
            buildPath(number, true);
            // A probe also closes a file that is in use and, below, clears its count, so holders
            // of the same slot have to open it again.
            f.close();
            prepare(e);
            // No recovery and no message: the layout flag is the probe's only trace.
            if (!f.open(Access::DenyWrite) && f.errorCode() == err::kRecordDeclaration)
                layoutDiffers();
            f.close();
            useCount = 0;
            return true;
        }
        default:
            return true;
    }
}

void NumberedFileLayer::apply(std::uint8_t action, std::initializer_list<int> files) {
    int n = 0;
    for (int number : files) {
        if (++n > 10) break;  // the original took ten at most
        if (!applyOne(action, number)) return;
    }
}

// Takes the path apart from the right: extension, then drive, then the components between
// backslashes. "C:\MY DATA\CUSTOMERS.TEXT" becomes "C:\MYDATA~1\CUSTOM~1.TEX": the first component
// lost a blank, the second is over 8 characters, and the extension is cut to 3. The number after
// "~" is fixed at 1, so two long names with the same start get the same short name.
std::string DosShortName(const std::string& longPath) {
    std::string p = longPath;
    if (!p.empty() && p.back() == '.') p.pop_back();
    p = upper(p);
    if (p.size() >= 3 && p.compare(0, 3, "..\\") == 0) {
        showMessage("..\\ notation not supported.", "Path not valid", Icon::None);
        return {};
    }
    std::string ext;
    bool extCut = false;
    // Counting down inside the condition visits index 0 without wrapping the unsigned value. The
    // scan stops at a backslash, so a dot in a folder before it is not taken for the extension.
    for (std::size_t i = p.size(); i-- > 0;) {
        if (p[i] == '\\') break;
        if (p[i] == '.') {
            std::string e(clip(p.substr(i + 1)));
            extCut = e.size() > 3;
            ext = e.substr(0, 3);
            p.erase(i);
            break;
        }
    }
    std::string drive;
    // The drive is set aside first because the filter below deletes colons.
    if (p.size() >= 2 && p[1] == ':' && p[0] >= 'A' && p[0] <= 'Z') {
        drive = p.substr(0, 2);
        p.erase(0, 2);
    }
    std::string cleaned;
    for (char c : p) {
        // Turned into a backslash here so that the loop below splits at either kind of slash.
        if (c == '/') c = '\\';
        if (std::string("\"[]:;=,").find(c) != std::string::npos) continue;
        cleaned += c;
    }
    // Each component between backslashes; the last one remembers a cut extension.
    std::string out;
    std::size_t start = 0;
    // Allowing start to equal the size gives a path that ends in a backslash one last empty
    // component, so the loop still leaves through its break.
    while (start <= cleaned.size()) {
        std::size_t end = cleaned.find('\\', start);
        const bool last = end == std::string::npos;
        if (last) end = cleaned.size();
        std::string part = cleaned.substr(start, end - start);
        std::string noBlanks;
        for (char c : part)
            if (c != ' ') noBlanks += c;
        // A deleted blank or a cut extension forces the "~1" even on a short name: "README.HTML"
        // becomes "README~1.HTM", and "A B" becomes "AB~1".
        bool blankDeleted = noBlanks.size() != part.size() || (last && extCut);
        const bool dotted = noBlanks.find('.') != std::string::npos;
        // The extension is already off, so a dot left here belongs to a folder or to a name with
        // several dots. The limit then covers the whole 8.3 length: "FOLDER.BACKUPS" has 14
        // characters, keeps 10 and becomes "FOLDER.BAC~1".
        const std::size_t limit = dotted ? 12 : 8;
        if (noBlanks.size() > limit || blankDeleted) {
            const std::size_t keep = dotted ? 10 : 6;
            noBlanks = noBlanks.substr(0, std::min(keep, noBlanks.size())) + "~1";
        }
        out += noBlanks;
        if (last) break;
        out += '\\';
        start = end + 1;
    }
    return drive + out + (ext.empty() ? "" : "." + ext);
}

}  // namespace qv
