// The numbered-file layer (see filelayer.h).
#include "core/filelayer.h"

#include <cstdio>
#include <filesystem>

#include "core/filesystem.h"
#include "core/owners.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

const char* const kTerminate = "QuelVane will terminate.";

std::string numberText(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

bool isForeign(const NumberedFile& e) {
    return e.place == FilePlace::Foreign;
}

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

std::string shownName() {
    return FileName.str();
}

Access modeFor(std::uint8_t action, int number) {
    switch (action) {
        case kOpenExclusive:
            return Access::Exclusive;
        case kEmpty:
        case kPack:
        case kProbe:
            return Access::DenyWrite;
        default:
            return number == 11 || number == 12 ? Access::ReadOnlyShared : Access::ReadWriteShared;
    }
}

void prepare(NumberedFile& e) {
    e.file->setName(FileName.str());
    e.file->setOwner(OwnerStringOf(e.owner));
}

// Deletes the disk file of a numbered file, with its lock file and journal when they exist.
bool removeDiskFile() {
    const std::string name = FileName.str();
    if (!RemoveFile(name)) return false;
    std::error_code ec;
    fs::remove(name + ".LCK", ec);
    fs::remove(name + "-journal", ec);
    return true;
}

enum class Outcome { Open, CallerError, Ended };

constexpr int kOpenAttempts = 8;

// Opens the file named in FileName, repairing what can be repaired (see the layer's header).
Outcome openWithRecovery(NumberedFile& e, std::uint8_t action) {
    DataFile& f = *e.file;
    const Access mode = modeFor(action, e.number);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        prepare(e);
        f.open(mode);
        const int code = f.errorCode();
        const std::string name = shownName();
        // Another program's file that cannot be opened (missing, damaged, of another layout)
        // is bad input for the caller to report, never a reason to end.
        if (code != err::kNone && code != err::kAlreadyOpen && isForeign(e))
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
                            Silence::UnattendedOrFailed);
                if (!f.build()) {
                    f.close();
                    fatal("The file " + name + " cannot be rebuilt.\r\n" + kTerminate,
                          "File Rebuild Error");
                    return Outcome::Ended;
                }
                f.close();
                continue;
            case err::kRecordDeclaration: {
                const std::int64_t limit = RecreateLimit(e.number);
                std::int64_t held = 0;
                prepare(e);
                const bool measured = f.storedBytes(&held);
                if (limit != 0 && (limit < 0 || (measured && held < limit))) {
                    e.useCount = 0;
                    f.close();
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
    fatal("The file " + shownName() + " cannot be opened.\r\n" + "Error no " +
              std::to_string(f.errorCode()) + "\r\n" + f.errorText() + "\r\n" + kTerminate,
          "File Open Error");
    return Outcome::Ended;
}

// One file of OP_CLOSE; false when the program ended.
bool apply(std::uint8_t action, int number) {
    NumberedFile* e = fileEntry(number);
    if (!e) {
        const std::string text =
            centred("File no " + std::to_string(number) + " not defined!\r\n", 40) +
            centred("QuelVane will terminate!", 40);
        fatal(text, "Program Failure!", "Program Failure!");
        return false;
    }
    DataFile& f = *e->file;
    switch (action) {
        case kClose:
            if (--e->useCount <= 0) {
                e->useCount = 0;
                f.close();
            }
            return true;
        case kOpen:
        case kOpenExclusive:
            if (e->useCount == 0) {
                if (FileNrPath(number).empty()) return false;
                const Outcome o = openWithRecovery(*e, action);
                if (o == Outcome::Ended) return false;
                if (o == Outcome::CallerError) return true;  // closed, count unchanged
            }
            ++e->useCount;
            return true;
        case kEmpty:
        case kPack: {
            if (FileNrPath(number).empty()) return false;
            f.close();
            if (openWithRecovery(*e, action) == Outcome::Ended) return false;
            if (f.isOpen()) {
                const bool ok = action == kEmpty ? f.empty() : f.pack();
                if (!ok && action == kEmpty) {
                    f.close();
                    e->useCount = 0;
                    fatal("The file " + shownName() + " cannot be emptied.\r\n" +
                              "Exclusive access not granted \r\n" + kTerminate,
                          "File Empty Error");
                    return false;
                }
            }
            f.close();  // a pack reports no error
            e->useCount = 0;
            return true;
        }
        case kCloseNow:
            e->useCount = 0;
            f.close();
            return true;
        case kRemove:
            e->useCount = 0;
            f.close();
            if (FileNrPath(number).empty()) return false;
            if (FileExists(FileName.str())) removeDiskFile();
            return true;
        case kProbe: {
            FileNrPath(number, true);
            f.close();
            prepare(*e);
            // No recovery and no message: the layout flag is the probe's only trace.
            if (!f.open(Access::DenyWrite) && f.errorCode() == err::kRecordDeclaration)
                IndexingInProgress = 1;
            f.close();
            e->useCount = 0;
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

void OP_CLOSE(std::uint8_t action, std::initializer_list<int> files) {
    int n = 0;
    for (int number : files) {
        if (++n > 10) break;  // the original took ten at most
        if (!apply(action, number)) return;
    }
}

std::int64_t RecreateLimit(int number) {
    switch (number) {
        case 1:
        case 34:
            return 1030;
        case 9:
        case 18:
        case 27:
        case 35:
            return 770;
        case 22:
        case 26:
            return 1290;
        case 33:
            return 140;
        case 32:
            return -1;
        default:
            return 0;
    }
}

std::string FileNrName(int number) {
    const NumberedFile* e = fileEntry(number);
    if (!e) return {};
    const std::string ext = e->file->decl().driver() == Driver::Clarion ? ".DAT" : ".TPS";
    return "IDX" + numberText(number) + ext;
}

std::string FileNrPath(int number, bool probing) {
    const NumberedFile* e = fileEntry(number);
    if (!e) return {};
    const std::string file = FileNrName(number);
    std::string path;
    switch (e->place) {
        case FilePlace::Settings:
            path = (fs::path(Mem.Net.str()) / "CFG" / file).string();
            break;
        case FilePlace::Temporary:
            path = (fs::path(Mem.TempDir.str()) / file).string();
            break;
        case FilePlace::Database:
            path = (fs::path(Mem.FileDir.str()) / Mem.Dirnamn.str() / file).string();
            break;
        case FilePlace::WordIndex:
            path = (fs::path(MasIdxPath.str()) / Mem.Dirnamn.str() / file).string();
            break;
        case FilePlace::Foreign:
            path = FileTmpName.str();
            break;
    }
    // This platform has no short names: the short form of a path is the path itself.
    if (path.empty()) {
        fatal("The file " + path + " cannot be opened.\r\n" +
                  "The filename is not a valid DOS file name or the path does not exist \r\n" +
                  kTerminate,
              "Invalid File Name Error");
        FileName = "";
        return {};
    }
    // Every word-index file needs its folder, the saved word definitions (39) as well.
    if (e->place == FilePlace::WordIndex && !probing &&
        upper(Mem.FileDir.view()) != upper(MasIdxPath.view()))
        ExistPath(3, (fs::path(MasIdxPath.str()) / Mem.Dirnamn.str()).string());
    FileName = path;
    return path;
}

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
    if (p.size() >= 2 && p[1] == ':' && p[0] >= 'A' && p[0] <= 'Z') {
        drive = p.substr(0, 2);
        p.erase(0, 2);
    }
    std::string cleaned;
    for (char c : p) {
        if (c == '/') c = '\\';
        if (std::string("\"[]:;=,").find(c) != std::string::npos) continue;
        cleaned += c;
    }
    // Each component between backslashes; the last one remembers a cut extension.
    std::string out;
    std::size_t start = 0;
    while (start <= cleaned.size()) {
        std::size_t end = cleaned.find('\\', start);
        const bool last = end == std::string::npos;
        if (last) end = cleaned.size();
        std::string part = cleaned.substr(start, end - start);
        std::string noBlanks;
        for (char c : part)
            if (c != ' ') noBlanks += c;
        bool blankDeleted = noBlanks.size() != part.size() || (last && extCut);
        const bool dotted = noBlanks.find('.') != std::string::npos;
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
