// The state of one import or merge run: what the Import Wizard (or the merge window) chose,
// the run's databases, its id counter, the MailBox owner's addresses and the counters that the
// windows show.
//
// The staging files, the Control file's counter and these values exist once per process, so
// one import or merge runs at a time: ImportRun::claim hands out the one run object and
// refuses a second while it lives. Whoever starts a run claims it, fills the choices, and
// passes the object to the engine, the readers' context and the import services; the run
// ends when the object goes (a reading phase still open is cancelled then).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "readers/readercontext.h"
#include "runtime/bytestring.h"

namespace qv {

enum class RunKind { Import, Merge };

// What a window tells when it cannot start while another import, merge or rebuild runs.
constexpr const char* kRunBusyText =
    "An import, merge or rebuild is running.|Please wait until it has finished, then try again.";
constexpr const char* kRunBusyCaption = "Action Not Allowed";

// One database of the run (an entry of TargetDbQueue).
struct TargetDb {
    std::uint32_t id = 0;         // FOR:ID (a new id for a database named by a message)
    std::string name;             // 100: FOR:DESCRIPTION as first written
    std::uint32_t dirNumber = 0;  // the directory is "F" + this number
    bool isNew = false;           // named by a message, not yet in the database list
    bool selected = false;        // may receive messages
    std::uint8_t type = 1;        // 1 forum, 2 mail, 3 newsgroup
};

// The run's databases: TargetDbQueue by upper-cased name, the used-database list (the
// selected databases a reader named) by id, and the next directory number.
struct TargetDbQueue {
    std::map<std::string, TargetDb> byName;  // key: the clipped name in upper case
    std::map<std::uint32_t, TargetDb> used;
    std::uint32_t nextDirNumber = 1;
};

class ImportRun {
public:
    // The run of the process, or nullptr while another import or merge lives.
    static std::unique_ptr<ImportRun> claim(RunKind kind);
    // The run that lives now, nullptr when none does.
    static ImportRun* current();

    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    RunKind kind() const { return kind_; }

    // The choices, filled before the engine starts.
    FixedString<22> ImportTypeName;
    bool MailMsg = false;
    bool ForumMsg = false;
    bool NewsgroupMsg = false;
    std::uint8_t MsgFilter = 0;  // 0 all messages; 2 none (databases are only created)
    std::uint8_t SelMethod = 0;  // 0 directory tree, 1 directory, 2 file list
    FixedString<254> ImportDir;
    FixedString<254> ImportMasks;       // ";" between the masks
    std::string ImportFileList;         // up to 64,000 characters, ";" between the names
    std::uint32_t MailTopic = 0;        // topic attached to every imported mail, 0 none
    bool AllowReimp = false;            // messages of the save file are imported again
    std::uint8_t ImportTargetKind = 0;  // capture formats: 2 the MailBox, 1 a forum database
    FixedString<100> ImportTargetName;

    // The run's MailBox, set by OwnAddress mode 2; the owner's last name as the import finds it.
    FixedString<40> MailBoxName;
    FixedString<60> OwnerAddress;
    FixedString<25> OwnerLastName;
    // The owner's address and ten alternatives, lower case; empty ones are unused.
    std::array<FixedString<60>, 11> ownAddresses;

    std::uint64_t SourceFileSize = 0;  // the source file being read
    ImportCounters counters;
    FixedString<254> SourceLabel;
    FixedString<100> TargetLabel;

    TargetDbQueue targets;
    // The run's id counter, taken from the Control file for the reading phase (ControlLock).
    std::uint32_t nextId = 0;

    // Where DbQueue mode 4 registers each kept database for a task's housekeeping (the task
    // run bookkeeping plugs in here); empty: nobody listens.
    std::function<void(std::uint32_t database)> registerHousekeeping;

    // ControlLock's bookkeeping: the Control file is locked and the counter lent to NextNr.
    bool holdsCounter() const { return holdsCounter_; }
    void setHoldsCounter(bool holds) { holdsCounter_ = holds; }

private:
    explicit ImportRun(RunKind kind) : kind_(kind) {}

    RunKind kind_;
    bool holdsCounter_ = false;
};

}  // namespace qv
