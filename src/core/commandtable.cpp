/*
 * Collects the registered commands in one list and searches it in registration order, so the first
 * match wins.
 */
#include "core/commandtable.h"

#include <utility>

namespace qv {
namespace {

// Filled while the program starts, read-only afterwards.
std::vector<CommandEntry>& table() {
    // Built at the first call, so a registration made during static initialisation finds the list
    // ready.
    static std::vector<CommandEntry> entries;
    return entries;
}

bool serves(const CommandEntry& e, int forumType) {
    return forumType >= 0 && forumType < 8 && (e.types & (1 << forumType)) != 0;
}

}  // namespace

void RegisterCommand(CommandEntry entry) {
    table().push_back(std::move(entry));
}

// The pointer refers into the vector, so a later registration can invalidate it.
const CommandEntry* FindCommand(int number, int forumType) {
    for (const CommandEntry& e : table())
        if (e.number == number && serves(e, forumType)) return &e;
    return nullptr;
}

bool CommandRegistered(int number) {
    for (const CommandEntry& e : table())
        if (e.number == number) return true;
    return false;
}

}  // namespace qv
