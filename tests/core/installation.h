// Test support: a throw-away installation with its directories set in the globals.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../runtime/testutil.h"
#include "core/filelayer.h"
#include "core/owners.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"

namespace qvtest {

// Builds the folder tree in a temporary directory, points the library's globals at it and closes
// the files again at the end. Those globals are shared by the whole process, so two installations
// must not be alive at once. addForumRecord writes to the list of whichever one is current, so it
// needs a living installation.
class Installation {
public:
    Installation() {
        namespace fs = std::filesystem;
        fs::create_directories(dir.path() / "CFG");
        fs::create_directories(dir.path() / "TEMP");
        fs::create_directories(dir.path() / "DATA" / "F1");
        fs::create_directories(dir.path() / "WIDX");
        qv::Mem.Net = dir.path().string();
        qv::Mem.TempDir = (dir.path() / "TEMP").string();
        qv::Mem.FileDir = (dir.path() / "DATA").string();
        qv::MasIdxPath = (dir.path() / "WIDX").string();
        qv::Mem.Dirnamn = "F1";
        qv::Mem.DoTask = 0;
        qv::IndexingInProgress = 0;
        qv::SetOwnerStrings("Short-1", "Long-Owner-2");
    }
    ~Installation() {
        // Files are closed here because dir, a member, is destroyed only after this body has run;
        // they must not stay open in a directory that is going away.
        for (qv::NumberedFile* e : qv::fileTable()) qv::OP_CLOSE(qv::kCloseNow, e->number);
        qv::Mem.DoTask = 0;
    }
    std::string path(const std::string& rel) const { return (dir.path() / rel).string(); }

    TempDir dir;
};

// A forum database in the list with the id and directory number given.
inline void addForumRecord(const std::string& name, std::uint32_t id, std::uint32_t dirNumber) {
    qv::OP_CLOSE(qv::kOpen, 2);
    qv::FOR.file.clear();
    qv::FOR.ID = id;
    qv::FOR.DESCRIPTION = name;
    qv::FOR.DIRNUMBER = dirNumber;
    qv::FOR.TYPE = 1;
    EXPECT_EQ(qv::UppDat(qv::Forums, qv::kOpAdd, qv::kReport), 1);
    qv::OP_CLOSE(qv::kClose, 2);
}

}  // namespace qvtest
