// A second program instance for the id-lock tests: holds record 1 of an installation's Control
// file for a while, says "held" once it holds it, and ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/filelayer.h"
#include "core/owners.h"
#include "dictionary/dictionary.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    qv::Mem.Net = argv[1];
    qv::SetOwnerStrings("Short-1", "Long-Owner-2");
    qv::OP_CLOSE(qv::kOpen, 8);
    qv::CTL.file.clear();
    qv::CTL.ID = 1;
    qv::Control.hold(5);
    if (!qv::Control.get(qv::CTL.IdKey)) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    qv::OP_CLOSE(qv::kClose, 8);
    return 0;
}
