// A second program instance for the id tests: takes ids from an installation's counter and
// prints them, one a line.
#include <cstdio>
#include <cstdlib>

#include "core/filelayer.h"
#include "core/owners.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    qv::Mem.Net = argv[1];
    qv::SetOwnerStrings("Short-1", "Long-Owner-2");
    qv::OP_CLOSE(qv::kOpen, 8);
    for (int i = std::atoi(argv[2]); i > 0; --i) {
        const std::uint32_t id = qv::NextNr();
        if (id == 0) {
            std::fprintf(stderr, "no id: %s\n", qv::errorText().c_str());
            return 1;
        }
        std::printf("%u\n", id);
        std::fflush(stdout);
    }
    qv::OP_CLOSE(qv::kClose, 8);
    return 0;
}
