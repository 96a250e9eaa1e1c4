// The one run of the process (see importrun.h).
#include "import/importrun.h"

#include "import/staging.h"

namespace qv {

namespace {
ImportRun*& live() {
    static ImportRun* run = nullptr;
    return run;
}
}  // namespace

std::unique_ptr<ImportRun> ImportRun::claim(RunKind kind) {
    if (live() != nullptr) return nullptr;
    std::unique_ptr<ImportRun> run(new ImportRun(kind));
    live() = run.get();
    return run;
}

ImportRun* ImportRun::current() {
    return live();
}

ImportRun::~ImportRun() {
    // A run that ends in its reading phase is cancelled: its staged ids go with it.
    if (holdsCounter_) CancelReading(*this);
    live() = nullptr;
}

}  // namespace qv
