// Test support: an empty program folder made the current directory, as at a launch.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/activeforum.h"
#include "core/filelayer.h"
#include "dictionary/dictionary.h"
#include "frame/startup.h"
#include "runtime/testutil.h"
#include "support/recorder.h"

namespace qvtest {

class ProgramFolder {
public:
    ProgramFolder() : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir.path());
        qv::setResourceDir(QV_RESOURCES);
        qv::Mem = qv::MemGlobals{};
    }
    ~ProgramFolder() {
        closeAll();
        std::filesystem::current_path(old_);
    }
    static void closeAll() {
        for (qv::NumberedFile* e : qv::fileTable()) qv::OP_CLOSE(qv::kCloseNow, e->number);
    }
    std::string path(const std::string& rel) const { return (dir.path() / rel).string(); }
    // Ends this run's settings and starts again, as a second launch in the same folder does.
    std::uint8_t restart() {
        closeAll();
        qv::Mem = qv::MemGlobals{};
        return qv::StartUpInit();
    }

    TempDir dir;

private:
    std::filesystem::path old_;
};

}  // namespace qvtest
