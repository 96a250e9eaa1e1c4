// Free space of the file system that holds a folder, and the warning before a job.
#include "import/diskspace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "core/installation.h"
#include "support/recorder.h"

using qvtest::Installation;
using qvtest::Recorder;

namespace {

namespace fs = std::filesystem;

// A byte count as the box shows it: grouped by commas, right-aligned in 13 characters.
std::string shown(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out.size() < 13 ? std::string(13 - out.size(), ' ') + out : out;
}

TEST(DiskFree, GivesTheFileSystemOfTheFolderIn64Bits) {
    Installation inst;
    std::uint64_t freeBytes = 0, totalBytes = 0;
    const std::string folder = inst.path("DATA");
    ASSERT_EQ(qv::DiskFree(freeBytes, totalBytes, folder), 1);
    const fs::space_info space = fs::space(folder);
    EXPECT_EQ(totalBytes, space.capacity);
    // Free space moves while others write; the answer is of the same file system.
    EXPECT_GT(freeBytes, 0u);
    EXPECT_LE(freeBytes, totalBytes);
    if (space.capacity > std::numeric_limits<std::uint32_t>::max()) {
        EXPECT_GT(totalBytes, std::numeric_limits<std::uint32_t>::max());
    }

    // A folder not made yet lies on the file system of the one above it.
    std::uint64_t f2 = 0, t2 = 0;
    ASSERT_EQ(qv::DiskFree(f2, t2, inst.path("DATA/F9/deeper")), 1);
    EXPECT_EQ(t2, totalBytes);
}

TEST(DiskFree, APathOfNoFolderHereGivesNothing) {
    for (const std::string path : {"\\\\server\\share\\data", "DATA", ""}) {
        SCOPED_TRACE(path);
        std::uint64_t freeBytes = 7, totalBytes = 7;
        EXPECT_EQ(qv::DiskFree(freeBytes, totalBytes, path), 0);
        EXPECT_EQ(freeBytes, 7u);
        EXPECT_EQ(totalBytes, 7u);
    }
}

TEST(CheckSpace, AsksOnlyWhenTheRoomIsShortAndStopsUnattended) {
    Recorder rec;
    Installation inst;
    const std::string folder = inst.path("DATA");
    EXPECT_EQ(qv::CheckSpace(0, folder), 0u);
    EXPECT_EQ(qv::CheckSpace(1, "\\\\server\\share"), 0u);
    EXPECT_TRUE(rec.boxes.empty());

    const std::uint64_t tooMuch = std::uint64_t{1} << 62;
    const std::uint64_t left = qv::CheckSpace(tooMuch, folder);  // Cancel, the default
    EXPECT_GT(left, 0u);
    ASSERT_EQ(rec.boxes.size(), 1u);
    const qv::MessageRequest& box = rec.boxes[0];
    EXPECT_EQ(box.text, "You have only " + shown(left) + " bytes free on disk  " + folder +
                            " This may be too little for this process. Running out of diskspace "
                            "may corrupt the currently accessed data file(s).Press OK if you want "
                            "to continue and Cancel if you want to abort this process!");
    EXPECT_EQ(box.caption, "Warning");
    EXPECT_EQ(box.icon, qv::Icon::Information);
    EXPECT_EQ(box.buttons, qv::kButtonOk | qv::kButtonCancel);
    EXPECT_EQ(box.defaultButton, qv::kButtonCancel);

    rec.answers.push_back(qv::kButtonOk);
    EXPECT_EQ(qv::CheckSpace(tooMuch, folder), 0u);

    rec.clear();
    qv::Mem.DoTask = 2;
    EXPECT_GT(qv::CheckSpace(tooMuch, folder), 0u);
    EXPECT_TRUE(rec.boxes.empty());
}

}  // namespace
