// The engine of a numbered-file layer: OP_CLOSE's actions over a table of numbered files, the
// use counts, and the one place where open errors are handled.
//
// A layer above names its files by number and supplies what differs between the programs that
// carry one: its file table (which declaration, use count and owner string a number has), how a
// disk name is built into its name variable, the open mode of each action, which files whose
// layout changed are re-created silently, and whether the notice of a key rebuild may keep
// quiet. The rest, the messages included, is the same for every program: a missing file is
// created, bad keys are rebuilt, a small file whose layout changed is re-created, and anything
// else ends the program with a message (through the message and halt services). Another
// program's file (a foreign one) is the exception: any open error of it is the caller's to
// report.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "runtime/datafile.h"
#include "runtime/messages.h"

namespace qv {

// The actions of OP_CLOSE.
enum FileAction : std::uint8_t {
    kClose = 0,  // lower the use count; close at 0
    kOpen = 1,   // open at count 0; raise the count
    kOpenExclusive = 2,
    kEmpty = 3,     // remove all records; count 0, closed
    kCloseNow = 4,  // count 0, closed
    kPack = 5,      // give back the space of deleted records; count 0, closed
    kRemove = 6,    // count 0, closed, disk file deleted
    kProbe = 7,     // does the layout match? the layer's flag is set when not
};

// What the table holds for one number. Numbers that share a declaration share its file and
// its use count.
struct NumberedSlot {
    DataFile* file = nullptr;
    std::int32_t* useCount = nullptr;
    std::string owner;     // the owner string of an encrypted file
    bool foreign = false;  // another program's file: its open errors are the caller's
};

class NumberedFileLayer {
public:
    virtual ~NumberedFileLayer() = default;

    // OP_CLOSE: applies `action` to each file in turn, ten at most. Stops after a file whose
    // failure ended the program (the halt service returned, as it does under tests). A foreign
    // file that could not be opened stays closed with its count unchanged and its error in
    // errorCode().
    void apply(std::uint8_t action, std::initializer_list<int> files);

protected:
    // The table's entry of `number`; false for a number the table does not hold.
    virtual bool slot(int number, NumberedSlot* out) = 0;
    // Builds the disk name of `number` into the name variable and returns it; empty (after the
    // message and the end of the program) when no name can be built. `probing`: build only,
    // create no directory.
    virtual std::string buildPath(int number, bool probing) = 0;
    // The name variable as the messages quote it.
    virtual std::string nameVariable() const = 0;
    virtual Access openMode(std::uint8_t action, int number) const = 0;
    // The byte limit under which a file whose layout changed is re-created silently: 0 never,
    // -1 always.
    virtual std::int64_t recreateLimit(int number) const = 0;
    // When the notice of an automatic key rebuild keeps quiet.
    virtual Silence rebuildNoticeSilence() const = 0;
    virtual bool fileExists(const std::string& name) = 0;
    // Deletes one disk file; false when it could not go.
    virtual bool removeFile(const std::string& name) = 0;
    // The probe found a stored layout that differs from the declaration.
    virtual void layoutDiffers() = 0;

private:
    enum class Outcome { Open, CallerError, Ended };
    Outcome openWithRecovery(NumberedSlot& e, int number, std::uint8_t action);
    bool applyOne(std::uint8_t action, int number);
    void prepare(const NumberedSlot& e);
    bool removeDiskFile();
};

// The 8.3 short form of a path by the rule that made the disk names of old installations;
// empty (after a message) for a path that begins with "..\".
std::string DosShortName(const std::string& path);

}  // namespace qv
