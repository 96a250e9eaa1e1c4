// Test support: the engine's start as the wizard's tests see it before the engine is linked:
// StartImportIt keeps the run it is handed, so that a test can look at the choices, and starts
// nothing.
#pragma once

#include <memory>

#include "import/importrun.h"

namespace qvtest {

struct RecordedEngine {
    static std::unique_ptr<qv::ImportRun> run;  // the last run handed over
    static int starts;
    static void reset() {
        run.reset();
        starts = 0;
    }
};

}  // namespace qvtest
