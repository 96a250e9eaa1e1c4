// Free space and the warning before a job that could fill the disk (see diskspace.h).
#include "import/diskspace.h"

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

FreeSpaceProbe& probe() {
    static FreeSpaceProbe p;
    return p;
}

}  // namespace

void setFreeSpaceProbe(FreeSpaceProbe p) {
    probe() = std::move(p);
}

std::uint8_t DiskFree(std::uint64_t& freeBytes, std::uint64_t& totalBytes,
                      const std::string& path) {
    const std::string p(clip(path));
    if (probe()) {
        if (const std::optional<std::uint64_t> given = probe()(p)) {
            freeBytes = totalBytes = *given;
            return 1;
        }
    }
    if (p.empty() || p.starts_with("\\\\") || !fs::path(p).is_absolute()) return 0;
    std::error_code ec;
    fs::path folder(p);
    // A folder not made yet will be on the file system of the nearest folder above it.
    while (!fs::exists(folder, ec) && folder.has_parent_path() && folder != folder.parent_path())
        folder = folder.parent_path();
    const fs::space_info space = fs::space(folder, ec);
    if (ec) {
        freeBytes = totalBytes = 0;
        return 0;
    }
    freeBytes = space.available;
    totalBytes = space.capacity;
    return 1;
}

std::string FreeBytesText(std::uint64_t freeBytes) {
    // A 64-bit count may be wider than the picture, which would show it as "#"s: it then
    // takes the width it needs.
    const std::size_t digits = std::to_string(freeBytes).size();
    const std::size_t width = std::max<std::size_t>(13, digits + (digits - 1) / 3);
    return std::string(
        clip(formatNumber(static_cast<double>(freeBytes), "@N" + std::to_string(width))));
}

std::uint64_t CheckSpace(std::uint64_t requiredBytes, const std::string& path) {
    std::uint64_t freeBytes = 0, totalBytes = 0;
    if (!DiskFree(freeBytes, totalBytes, path)) return 0;
    if (freeBytes >= requiredBytes) return 0;
    if (Mem.DoTask != 2 && QCoreApplication::instance() != nullptr) QApplication::beep();
    // The folder stands where the drive letter stood.
    const std::string text = "You have only " + FreeBytesText(freeBytes) + " bytes free on disk  " +
                             std::string(clip(path)) + " " +
                             "This may be too little for this process. Running out of diskspace "
                             "may corrupt the currently accessed data file(s).Press OK if you "
                             "want to continue and Cancel if you want to abort this process!";
    const unsigned answer =
        showMessage(text, "Warning", Icon::Information, kButtonOk | kButtonCancel, kButtonCancel,
                    Silence::Unattended);
    return answer == kButtonOk ? 0 : freeBytes;
}

}  // namespace qv
