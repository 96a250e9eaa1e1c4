// The repair of the database list: the "Next ID" check and the full "Rebuild", the job that the
// window RebuildIt drives.
//
// States, one step per timer event (each step does its whole state):
//   1  kList     the log file is made afresh; the configured directories are checked (a listed
//                database whose directory is gone is removed, on the user's OK). Next ID goes
//                on to 2 from here. Rebuild: pass 1 tests every listed database (its type from
//                the files in its directory, each file probed) and repairs or removes its
//                entry; pass 2 adds an entry for every database directory the list does not
//                know and rewrites each database's description record from the list.
//   2  kIds      the id check: the id counter is raised above the highest id that any database,
//                the list, the tasks and the import definitions use. It is never lowered.
//   7  kEnd      done.
// A directory check that fails, or no database directory at all, goes from 1 to 7. Every finding
// is written to CFG/TestDB.Txt under the program directory; the files of a database that is
// removed from the list stay on disk.
//
// Holds: Forums and Control are open from construction to destruction; the log is open from
// the start of state 1 to destruction. The caller runs while no window has a database open.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qv {

class RebuildList {
public:
    static constexpr int kList = 1;
    static constexpr int kIds = 2;
    static constexpr int kEnd = 7;
    // GlobalRequest of the Next ID check; any other value asks for the full rebuild.
    static constexpr std::int32_t kNextIdOnly = 50;

    explicit RebuildList(std::int32_t request);
    ~RebuildList();
    RebuildList(const RebuildList&) = delete;
    RebuildList& operator=(const RebuildList&) = delete;

    // Runs the step of the current state.
    void step();
    int state() const { return state_; }
    bool nextIdOnly() const { return nextIdOnly_; }
    // Progress line 5 to 8 as it stands ("" until written).
    const std::string& line(int number) const { return lines_[number - 5]; }
    // The log file's full name.
    static std::string logName();

private:
    struct Row;
    struct Identity;

    void listStep();
    bool directoriesExist();
    void passOne();
    void passTwo();
    void idCheck();
    std::uint8_t typeTest(const std::string& dirName);
    void log(const std::string& text);
    void typeLine(std::uint8_t type, std::uint32_t dirNumber, const std::string& description,
                  bool unlisted);

    bool nextIdOnly_;
    int state_ = kList;
    bool logOpen_ = false;
    std::array<std::string, 4> lines_;
};

}  // namespace qv
