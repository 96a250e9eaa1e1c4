#include "core/semafore.h"

#include <functional>

#include "core/databases.h"
#include "core/rebuildit.h"
#include "core/recordservices.h"
#include "core/startupwizard.h"
#include "core/userpanel.h"
#include "import/importdefwindow.h"
#include "import/importmeny.h"
#include "import/mergemeny.h"
#include "import/personcounts.h"
#include "import/starttask.h"
#include "import/tasklog.h"
#include "import/taskmonitor.h"
#include "import/taskrun.h"
#include "import/taskwindows.h"
#include "runtime/threads.h"
#include "wordindex/indexcontrol.h"
#include "wordindex/searchwizard.h"
#include "wordindex/wordlistwindows.h"

namespace qv {
namespace {

constexpr int kMonitorSeconds = 15;

struct Entry {
    std::uint8_t code;
    std::function<std::uint8_t()> run;
};

// The windows join this table as they are built: 22 the first-run wizard, 201 the Import
// Wizard, 202 the task log, 203 the merge, 204 the task list, 205 the import definitions, 206
// the task monitor (an idle procedure, every 15 s), 207 the task start, 208 the next import
// definition, 210 the topic form, 211 the stop words, 214 the preferences, 215 the list
// rebuild, 217 the indexed words, 218 the word indexing, 219 the word-index set-up.
const Entry kEntries[] = {
    {22,
     [] {
         startWindow([] { StartStartUpWizard(); });
         return std::uint8_t{0};
     }},
    {201,
     [] {
         StartImportMeny();
         return std::uint8_t{0};
     }},
    {202,
     [] {
         startWindow([] { StartShowLog(); });
         return std::uint8_t{0};
     }},
    {203,
     [] {
         startWindow([] { StartMergeMeny(); });
         return std::uint8_t{0};
     }},
    {204,
     [] {
         startWindow([] { StartBrowseTasks(); });
         return std::uint8_t{0};
     }},
    {205,
     [] {
         startWindow([] { StartBrowseBatch(); });
         return std::uint8_t{0};
     }},
    {206,
     [] {
         setIdleProcedure(TaskMonitor, kMonitorSeconds);
         return std::uint8_t{0};
     }},
    {207,
     [] {
         startWindow([] { StartStartTask(); });
         return std::uint8_t{0};
     }},
    {208,
     [] {
         NextBatch();
         return std::uint8_t{0};
     }},
    {209,
     [] {
         RemoveDatabase();
         return std::uint8_t{0};
     }},
    {211,
     [] {
         startWindow([] { BROWSESTOPLIST(); });
         return std::uint8_t{0};
     }},
    {212, [] { return TransCheck(); }},
    {213, [] { return CFromToMsg(); }},
    {214,
     [] {
         startWindow([] { StartUserPanel(); });
         return std::uint8_t{0};
     }},
    {215,
     [] {
         startWindow([] { StartRebuildIt(); });
         return std::uint8_t{0};
     }},
    {217,
     [] {
         startWindow([] { BROWSEWORDLIST(); });
         return std::uint8_t{0};
     }},
    {218,
     [] {
         startWindow([] { StartIndexControl(); });
         return std::uint8_t{0};
     }},
    {219,
     [] {
         startWindow([] { SEARCHWZ(); });
         return std::uint8_t{0};
     }},
};

const Entry* entryOf(std::uint8_t code) {
    for (const Entry& e : kEntries)
        if (e.code == code) return &e;
    return nullptr;
}

}  // namespace

std::uint8_t SemaFore(std::uint8_t code) {
    const Entry* e = entryOf(code);
    return e != nullptr ? e->run() : 0;
}

bool SemaForeKnows(std::uint8_t code) {
    return entryOf(code) != nullptr;
}

}  // namespace qv
