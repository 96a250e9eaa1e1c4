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

// Turns file numbers into table entries, disk paths and open modes for the shared numbered-file
// engine. OP_CLOSE passes an action and its numbers to a single LibraryFileLayer, whose overrides
// answer the engine's questions about each file. Paths come from FileNrPath, which picks a folder
// by the entry's place and leaves the result in the global FileName. The folder settings in Mem
// and MasIdxPath therefore have to be right before a path is built.
std::string numberText(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

// The library's table, FileName and repairs on the shared engine.
class LibraryFileLayer : public NumberedFileLayer {
protected:
    // Hands out a pointer to the table's own use count, so the engine works on that entry and not
    // on a copy. An undefined number returns false and leaves out untouched.
    bool slot(int number, NumberedSlot* out) override {
        NumberedFile* e = fileEntry(number);
        if (!e) return false;
        out->file = e->file;
        out->useCount = &e->useCount;
        out->owner = OwnerStringOf(e->owner);
        out->foreign = e->place == FilePlace::Foreign;
        return true;
    }
    std::string buildPath(int number, bool probing) override { return FileNrPath(number, probing); }
    std::string nameVariable() const override { return FileName.str(); }
    // The action is decided before the number: files 11 and 12 are read-only just under the
    // default actions, so kPack on file 11 still gets DenyWrite.
    Access openMode(std::uint8_t action, int number) const override {
        switch (action) {
            case kOpenExclusive:
                return Access::Exclusive;
            case kEmpty:
            case kPack:
            case kProbe:
                return Access::DenyWrite;
            default:
                return number == 11 || number == 12 ? Access::ReadOnlyShared
                                                    : Access::ReadWriteShared;
        }
    }
    std::int64_t recreateLimit(int number) const override { return RecreateLimit(number); }
    Silence rebuildNoticeSilence() const override { return Silence::UnattendedOrFailed; }
    bool fileExists(const std::string& name) override { return FileExists(name); }
    bool removeFile(const std::string& name) override { return RemoveFile(name); }
    void layoutDiffers() override { IndexingInProgress = 1; }
};

LibraryFileLayer& layer() {
    // Built on the first call, which makes it independent of the order in which globals of other
    // source files are initialised.
    static LibraryFileLayer l;
    return l;
}

}  // namespace

void OP_CLOSE(std::uint8_t action, std::initializer_list<int> files) {
    layer().apply(action, files);
}

// A file 1 of 900 bytes is under its limit of 1030, one of 4000 bytes is not. Numbers without a
// case get 0.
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
    // The number is padded to three digits: 39 with a driver other than Clarion gives IDX039.TPS.
    return "IDX" + numberText(number) + ext;
}

// FileName is set even when probing, which just skips making the folder. An undefined number
// returns early, and FileName then keeps its earlier value.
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
        // With FileDir /data and Dirnamn F12, file 3 becomes /data/F12/IDX003.TPS or .DAT, so the
        // same number names another file once Dirnamn changes.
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
        showMessage(
            "The file " + path + " cannot be opened.\r\n" +
                "The filename is not a valid DOS file name or the path does not exist \r\n" +
                "QuelVane will terminate.",
            "Invalid File Name Error");
        halt({});
        // Reached when halt returns; without this, FileName would still hold the path of an
        // earlier file.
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

}  // namespace qv
