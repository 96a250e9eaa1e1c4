// A second program instance for the kill tests of the import: runs one import of a mailbox file
// into a MailBox of an installation, as the engine runs its phases, and dies (SIGKILL) just
// before a chosen write, which leaves the files as a kill at that moment would.
//
//   import_worker <installation> <MailBox id> <mailbox file> <file> <bodies>
//
// It dies at the first write to <file> (MsgText, Person or Forums) once <bodies> message bodies
// have been written, and says "killing" just before. A run that ends first says "done".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "core/owners.h"
#include "import/importinstall.h"
#include "support/recorder.h"

namespace {

[[noreturn]] void die() {
    std::printf("killing\n");
    std::fflush(stdout);
    raise(SIGKILL);
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return 2;
    const std::string dir = argv[1];
    qv::Mem.Net = dir;
    qv::Mem.TempDir = dir + "/TEMP";
    qv::Mem.FileDir = dir + "/DATA";
    qv::MasIdxPath = dir + "/WIDX";
    qv::Mem.Dirnamn = "F1";
    qv::Mem.DoTask = 0;
    qv::SetOwnerStrings("Short-1", "Long-Owner-2");
    qvtest::Recorder recorder;  // no box may wait for a user

    const std::map<std::string, const qv::DataFile*> files = {
        {"MsgText", &qv::MsgText}, {"Person", &qv::Person}, {"Forums", &qv::Forums}};
    const auto chosen = files.find(argv[4]);
    if (chosen == files.end()) return 2;
    const qv::DataFile* target = chosen->second;
    const long bodies = std::atol(argv[5]);
    long written = 0;
    qv::setWriteFault([&](const qv::DataFile& f) {
        if (&f == target && written >= bodies) die();
        if (&f == &qv::MsgText) ++written;
        return qv::Error{};
    });

    qvtest::TestRun run(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    if (!run.run || !run.start()) return 3;
    run.readMailbox(argv[3]);
    if (!run.endReading()) return 4;
    const bool done = run.importAll() == qv::StagedImport::Step::done;
    std::printf("done\n");
    return done ? 0 : 5;
}
