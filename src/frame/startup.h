// Program start-up: finds the installation's directories, loads the settings and brings them
// up to this release before the frame opens.
#pragma once

#include <QIcon>
#include <cstdint>
#include <string>

namespace qv {

// The program version times 100, kept in settings item 11.
constexpr std::int32_t kProgramVersion = 360;

// Start-up results.
enum StartUpResult : std::uint8_t {
    kStartFailed = 0,  // no frame; the program ends
    kStartReady = 1,
    kFirstStart = 99,  // ready, and neither a settings file nor a version existed
};

// Where the files that come with the program lie (the owner-string defaults and the help
// file); the executable's folder unless set.
void setResourceDir(const std::string& directory);
std::string resourceDir();

// The program's icon, of all its windows.
QIcon programIcon();

// Runs once, before the frame's window exists. The program folder is the current directory.
std::uint8_t StartUpInit();

}  // namespace qv
