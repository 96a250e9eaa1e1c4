// The frame's commands as the folders register them: each folder registers, at program start,
// the commands whose windows or requests it owns, so that the frame offers exactly what is
// built. The frame's dispatcher (StartCommand) and its greying read this table.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qv {

// The database types a command serves, as a mask of 1 << Mem.ForumType.
constexpr int kForumDatabase = 1 << 1;
constexpr int kMailDatabase = 1 << 2;
constexpr int kNewsDatabase = 1 << 3;
constexpr int kMessageDatabases = kForumDatabase | kNewsDatabase;
constexpr int kAnyDatabase = 0xFF;

struct CommandEntry {
    int number = 0;
    // The thread-manager name of its window: a running one comes to the front instead of
    // starting twice. Empty for a request handed to the open browse.
    std::string name;
    int types = kAnyDatabase;
    // The frame's toolbar goes grey first, even when the window only comes to the front.
    bool toolbarOff = false;
    std::function<void()> start;
};

void RegisterCommand(CommandEntry entry);

// The command `number` registered for a database of type `forumType`, null when there is none.
const CommandEntry* FindCommand(int number, int forumType);
// Whether anything is registered under `number`, for any type.
bool CommandRegistered(int number);

}  // namespace qv
