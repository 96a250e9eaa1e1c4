#include "core/semafore.h"

#include "core/databases.h"
#include "core/recordservices.h"
#include "import/personcounts.h"

namespace qv {

std::uint8_t SemaFore(std::uint8_t code) {
    switch (code) {
        // Windows that come with their own modules join here as they are built: 22 the
        // first-run wizard, 201 the Import Wizard, 202 the task log, 203 the merge, 204 the
        // task list, 205 the import definitions, 206 the task monitor (idle, every 15 s),
        // 207 the task start, 208 the next import definition, 210 the topic form, 211 the
        // stop words, 214 the preferences, 215 the list rebuild, 217 the indexed words,
        // 218 the word indexing, 219 the word-index set-up.
        case 209:
            RemoveDatabase();
            return 0;
        case 212:
            return TransCheck();
        case 213:
            return CFromToMsg();
        default:
            return 0;
    }
}

}  // namespace qv
