// The test-only start of the engine (see recordedengine.h).
#include "recordedengine.h"

#include "import/importit.h"

namespace qvtest {
std::unique_ptr<qv::ImportRun> RecordedEngine::run;
int RecordedEngine::starts = 0;
}  // namespace qvtest

namespace qv {

bool StartImportIt(std::unique_ptr<ImportRun> run) {
    ++qvtest::RecordedEngine::starts;
    qvtest::RecordedEngine::run = std::move(run);
    return true;
}

}  // namespace qv
