// The full conversion of a 3.3x installation (see fullconversion.h).
#include "convert/fullconversion.h"

#include <QApplication>
#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "convert/convfilelayer.h"
#include "convert/convfiles.h"
#include "convert/convmime.h"
#include "convert/convsettings.h"
#include "convert/convstartup.h"
#include "convert/minorupgrade.h"
#include "readers/inetheader.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"
#include "runtime/errors.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv::conv {

namespace fs = std::filesystem;

namespace {

// Turns a 3.3x installation into the new layout, with one mail database per mailbox.
// PrepareConversion sorts the entries of the old list and sets the flags the steps branch on;
// runStep then leads through the new list, the mail split, the persons, the forum files, the mail
// texts and the clearing away of old files. Old database files are renamed to work files and
// removed after their successors are complete, which lets a stopped run start over. The steps
// share the file objects, and ConvDirName selects the database directory they are opened in, so it
// is set before OP_CLOSE opens them.
constexpr std::size_t kMemoSize = 64000;
const char* const kNotConverted = " The databases cannot be converted!";

std::string inProgram(const std::string& name) {
    return (fs::path(ConvProgDir.str()) / name).string();
}
std::string databaseDir(const std::string& dirName) {
    return (fs::path(ConvDataDir.str()) / dirName).string();
}
std::string inDatabase(const std::string& dirName, const std::string& name) {
    return (fs::path(databaseDir(dirName)) / name).string();
}
std::string numberedDir(std::uint32_t number) {
    return "F" + std::to_string(number);
}
bool exists(const std::string& path) {
    return ConvDOSFunc(5, path);
}

bool setupProblem() {
    showMessage("Error!", "Setup problem!");
    return false;
}
bool conversionError(const std::string& text) {
    showMessage(text, "Conversion error!");
    return false;
}

// The free-space test before old files are moved aside: one and a half times their size.
bool enoughSpace(std::int64_t required, const char* what) {
    std::error_code ec;
    const fs::space_info space = fs::space(ConvDataDir.str(), ec);
    if (ec) return true;  // no answer, no test
    // Old files of 10,000,000 bytes ask for 15,000,000 free bytes, since they stay on the disk
    // while their successors are written.
    const auto needed = static_cast<std::int64_t>(static_cast<double>(required) * 1.5);
    if (needed <= static_cast<std::int64_t>(space.available)) return true;
    return conversionError(std::string(what) +
                           " cannot be converted - too little free disk space! You need at "
                           "least " +
                           std::to_string(needed) + " bytes free space on " +
                           ConvDataDir.str().substr(0, 2) + ".");
}

// An old file and the work file it becomes while its successor is built under the old name.
struct MovedFile {
    const char* live;
    const char* work;
};

// Moves the old files of `dirName` aside. A work file left by a stopped run already holds the
// old records: then the file under the old name, if any, was built from it and goes, to be
// built again. False after the message when the files cannot be moved.
bool moveAside(const std::string& dirName, const std::vector<MovedFile>& files,
               bool optionalLast = false) {
    // Each file is judged by itself, so a move stopped after the first rename can go on:
    // IDX127.TPS present means that IDX004.TPS is a product and goes, IDX126.TPS absent means that
    // IDX005.TPS is still old and is renamed.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string live = inDatabase(dirName, files[i].live);
        const std::string work = inDatabase(dirName, files[i].work);
        if (exists(work)) {
            if (exists(live) && !ConvDOSFunc(3, live)) return setupProblem();
            continue;
        }
        // Only the last file of the list may be missing, and only when the caller allows it; any
        // other goes on to the rename, whose failure is told.
        if (optionalLast && i + 1 == files.size() && !exists(live)) continue;
        if (!ConvDOSFunc(6, live, work)) return setupProblem();
    }
    return true;
}

std::int64_t sizeOf(const std::string& dirName, const std::vector<MovedFile>& files) {
    std::int64_t sum = 0;
    for (const MovedFile& f : files) {
        const std::string work = inDatabase(dirName, f.work);
        // The work file is preferred because in a restarted run it holds the old records, while
        // the live one is a product that will be built again.
        sum += ConvGetFSize(exists(work) ? work : inDatabase(dirName, f.live));
    }
    return sum;
}

bool anyExists(const std::string& dirName, const std::vector<MovedFile>& files) {
    return std::any_of(files.begin(), files.end(),
                       [&](const MovedFile& f) { return exists(inDatabase(dirName, f.work)); });
}

void removeIfThere(const std::string& path) {
    if (exists(path)) ConvDOSFunc(3, path);
}

bool committed() {
    if (commit()) return true;
    showMessage(std::string(clip(errorText())), "Conversion error!");
    return false;
}

// A file that a stopped run began is made again from nothing.
bool emptied(DataFile& file) {
    if (file.records() == 0 || file.empty()) return true;
    return conversionError(std::string(clip(file.errorText())) + kNotConverted);
}

bool rebuild(DataFile& file, const char* text) {
    // Duplicate keys reported by the build are accepted; the records are in the file already and
    // the conversion goes on.
    if (file.build() || file.errorCode() == err::kDuplicateKey) return true;
    return conversionError(std::string(text) + kNotConverted);
}

// The old mail database's headers, persons and texts, and the forum files of 3.3x.
const std::vector<MovedFile> kMailFiles = {
    {"IDX004.TPS", "IDX127.TPS"}, {"IDX005.TPS", "IDX126.TPS"}, {"IDX013.TPS", "IDX125.TPS"}};
// The order matters: ConvertMsgDatabases takes the persons as entry 0 and the key words as entry
// 1, and moveAside can excuse only the last file of a list.
const std::vector<MovedFile> kForumFiles = {{"IDX005.TPS", "IDX126.TPS"},
                                            {"IDX001.TPS", "IDX128.TPS"}};

// Whether `file` of `dirName` is still to be converted: unless a run stopped later left it in
// the new layout (there, without a work file, and not of the old layout: probe `oldNumber`).
bool pending(const std::string& dirName, const MovedFile& file, int oldNumber) {
    if (exists(inDatabase(dirName, file.work))) return true;
    return !exists(inDatabase(dirName, file.live)) || CheckFileFormat(oldNumber, false, {});
}

bool probeAll(std::initializer_list<int> numbers, bool withMessage, const std::string& what) {
    bool fits = true;
    // The probe stands before && so that it runs for each number; with messages on, each misfit is
    // told and not just the first.
    for (int n : numbers) fits = CheckFileFormat(n, withMessage, what) && fits;
    return fits;
}

std::string clipped(DataFile& f, const char* field) {
    return f.field(field).str();
}

// The mail of `owner` counted by one of the mail keys (first ten characters of the last name,
// the person id), newest first.
std::uint32_t countMail(const char* key, const char* alphaField, const char* idField,
                        const std::string& alpha, std::uint32_t id) {
    // The key is entered at the highest date, time and id for this name and person, so the first
    // record read is the newest. The loop stops at the first record of someone else: three
    // matching records followed by one with another id give 3.
    MAI.clear();
    MAI.field(alphaField) = alpha;
    MAI.field(idField) = id;
    MAI.field("DATE") = 0x7fffffff;
    MAI.field("TIME") = 0x7fffffff;
    MAI.field("MAILID") = 0xffffffffu;
    std::uint32_t n = 0;
    const std::string wanted = upper(alpha);
    if (!MAI.setFrom(MAI.key(key))) return 0;
    while (MAI.next()) {
        if (upper(clipped(MAI, alphaField)) != wanted ||
            static_cast<std::uint32_t>(MAI.field(idField).num()) != id)
            break;
        ++n;
    }
    return n;
}

}  // namespace

FullConversion::FullConversion(std::function<void(const std::string&)> status)
    : status_(std::move(status)) {}

FullConversion::~FullConversion() = default;

// ConvAbort calls this without a FullConversion object, also when no full conversion took place.
// The rollback comes first, so that no file is closed in the middle of a transaction whose records
// are only partly written.
void FullConversion::closeFiles() {
    if (inTransaction()) rollback();
    for (int n : {1, 4, 5, 13, 16, 102, 125, 126, 127, 128}) OP_CLOSE(kCloseNow, n);
}

// Has to be called with 1 upward in order: step 2 opens the lists that later steps use and step 7
// closes, and steps 3 to 6 read the list made in step 2. An unknown number returns false, which
// the driver treats as a failed step.
bool FullConversion::runStep(int step) {
    switch (step) {
        case 1:
            return CheckMailboxOwners();
        case 2:
            return BuildDatabaseList();
        case 3:
            return SplitMailDatabase();
        case 4:
            return ConvertMailPersons();
        case 5:
            return ConvertMsgDatabases();
        case 6:
            return StripMailHeaders();
        case 7:
            return MoveConfigFiles();
        default:
            return false;
    }
}

// Checks the entries of the old list before a database file is moved, and decides from the layouts
// whether the mail is still whole, already split or absent. It ends with copies of the three
// central files, so an entry dropped here is already gone from SAV002.TPS.
bool FullConversion::PrepareConversion() {
    noMailDatabase_ = true;
    mailSplit_ = false;
    OP_CLOSE(kOpen, 102);
    if (OL1.records() == 0) {
        OP_CLOSE(kClose, 102);
        return conversionError(
            "The Forum file does not contain any records! The databases cannot be converted!");
    }
    // Deleting waits until the walk is over, because clear and get on OL1 would move the position
    // the loop reads from.
    std::vector<std::uint32_t> dropped;
    bool go = true;
    OL1.set(OL1.key("FORUMKEY"));
    while (go && OL1.next()) {
        const std::uint32_t number = static_cast<std::uint32_t>(OL1.field("FORUMNUMBER").num());
        const std::string dirName = clipped(OL1, "DIRNAMN");
        const std::string description = clipped(OL1, "DESCRIPTION");
        const std::string path = databaseDir(dirName);
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            QApplication::beep();
            const unsigned answer = showMessage(
                "Directory path " + path + " does not exist! If you press OK this database " +
                    "definition will be removed from the Forum file. If you press Cancel the "
                    "conversion will " +
                    "be aborted.",
                "Warning!", Icon::Warning, kButtonOk | kButtonCancel, kButtonOk);
            if (answer == kButtonOk)
                dropped.push_back(number);
            else
                go = false;
            continue;
        }
        // The later steps reach the directory by its number: both names must be one.
        const std::string numbered = databaseDir(numberedDir(number));
        // equivalent compares the directories on disk and not the spelling of their paths, so a
        // DIRNAMN in another form passes if it leads to the same place.
        if (!fs::is_directory(numbered, ec) || !fs::equivalent(path, numbered, ec)) {
            showMessage("The directory " + path + " of the database " + description +
                            " is not the directory " + numbered +
                            " by which the database is known from version 3.60 on.\r\nRename "
                            "it to " +
                            numberedDir(number) +
                            " and run the conversion again. Nothing has been converted.",
                        "Setup problem!");
            go = false;
            continue;
        }
        // After entries 3, 7 and 12, in the order of FORUMKEY, this is 13, the first number
        // BuildDatabaseList gives to a new mailbox directory.
        nextDirNumber_ = number + 1;
        ConvDirName = dirName;
        const auto type = OL1.field("TYPE").num();
        if (type == 2) {
            // A stopped run left work files, or has already split the mail: the entry stays.
            if (anyExists(dirName, kMailFiles) || probeAll({113, 105, 104}, false, description)) {
                noMailDatabase_ = false;
            } else if (probeAll({13, 5, 4}, false, description)) {
                // The three files fit the new numbers 13, 5 and 4, so the split is done: the mail
                // steps then only count the mails and clean the texts.
                mailSplit_ = true;
            } else if (!probeAll({113, 105, 104}, true, description)) {
                dropped.push_back(number);
            }
        } else if (type == 1) {
            // Persons already in the new layout, or work files: a stopped run began it.
            const bool begun =
                anyExists(dirName, kForumFiles) || (exists(inDatabase(dirName, "IDX005.TPS")) &&
                                                    CheckFileFormat(5, false, description));
            // For a begun database the probes 105, 104 and 101 are left out: its files may already
            // have the new layout, and a refusal would drop a database that was merely
            // interrupted.
            if (begun ? !probeAll({3, 7, 6, 9}, true, description)
                      : !probeAll({3, 7, 6, 9, 105, 104, 101}, true, description))
                dropped.push_back(number);
        }
    }
    for (std::uint32_t number : dropped) {
        OL1.clear();
        OL1.field("FORUMNUMBER") = number;
        if (OL1.get(OL1.key("FORUMKEY"))) ConvUppDat(OL1, kOpDelete, kReport);
    }
    OP_CLOSE(kClose, 102);
    ConvDirName = "";
    if (!go) return false;

    bool removed = true;
    // Each name is tried even after a failure, because the call stands before `&& removed`; the
    // copies below are made the same way.
    for (const char* name : {"SAV002.TPS", "SAV008.TPS", "SAV016.TPS"})
        if (exists(inProgram(name))) removed = ConvDOSFunc(3, inProgram(name)) && removed;
    if (!removed) {
        showMessage("Could not remove existing SAVxxx.TPS files in program directory.",
                    "Setup problem!");
        return false;
    }
    bool copied = true;
    for (const char* n : {"002", "008", "016"})
        copied = ConvDOSFunc(1, inProgram(std::string("IDX") + n + ".TPS"),
                             inProgram(std::string("SAV") + n + ".TPS")) &&
                 copied;
    if (!copied) {
        showMessage(
            "Could not save IDX002.TPS, IDX008.TPS and IDX016.TPS as SAVxxx.TPS files in "
            "program directory.",
            "Setup problem!");
        return false;
    }
    return true;
}

// Each mailbox becomes a database named after its owner, so equal names would collide. Sorting
// brings equal names side by side. The comparison is exact: names that differ only in letter case
// pass here and are told apart by freeName in step 2.
bool FullConversion::CheckMailboxOwners() {
    OP_CLOSE(kOpen, 16);
    std::vector<std::string> names;
    if (BOX.records() >= 2) {
        BOX.set();
        while (BOX.next()) names.push_back(clipped(BOX, "R_NAME"));
    }
    OP_CLOSE(kClose, 16);
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) == names.end()) return true;
    showMessage(
        "You have two mailboxes with the same owner name! Please change the owner name of one "
        "of them in MailPartners|Browse Mail Partners before converting.",
        "Setup problem!");
    return false;
}

bool FullConversion::MakeDbDirectory(std::uint32_t dirNumber) {
    const std::string path = databaseDir(numberedDir(dirNumber));
    std::error_code ec;
    if (fs::is_directory(path, ec) || fs::create_directory(path, ec)) return true;
    return conversionError("The directory " + path + " could not be created!" + kNotConverted);
}

// Mailboxes after the first get directories of their own, and the old list is carried over after
// them; its mail entry becomes the database of the first mailbox and keeps its directory. With 13
// as the next number and three mailboxes, the second gets F13, the third F14, and the first stays
// where the old mail lies.
bool FullConversion::BuildDatabaseList() {
    OP_CLOSE(kOpen, 102, 2, 16, 8);
    // The list is made from the old one alone: one that a stopped run began is made again.
    if (!emptied(FOR)) return false;
    std::set<std::string> names;  // upper-cased, so that two entries never share a name
    const auto freeName = [&names](const std::string& name) {
        const std::string free = FreeDatabaseName(
            name, [&names](const std::string& n) { return names.count(upper(n)) > 0; });
        names.insert(upper(free));
        return free;
    };
    // Only fills the FOR buffer, from whatever record BOX holds at the moment; the caller
    // positions BOX before and writes the record after.
    const auto mailboxEntry = [&](std::uint32_t dirNumber) {
        FOR.clear();
        FOR.field("ID") = ConvNextNr();
        FOR.field("DESCRIPTION") = freeName(clipped(BOX, "R_NAME"));
        FOR.field("DIRNUMBER") = dirNumber;
        FOR.field("TYPE") = 2;
        FOR.field("CREATED") = today();
        FOR.field("MAILADDRESS") = clipped(BOX, "R_CISADRESS");
        FOR.field("PERSONID") = BOX.field("OWNID").num();
    };

    haveFirstOwner_ = false;
    BOX.set();
    while (BOX.next()) {
        if (!haveFirstOwner_) {
            haveFirstOwner_ = true;
            firstOwner_ = static_cast<std::uint32_t>(BOX.field("OWNID").num());
            continue;
        }
        mailboxEntry(nextDirNumber_++);
        // A database that is not in the list would be lost with its mail.
        if (!ConvUppDat(FOR, kOpAdd, kReport)) return false;
        if (!MakeDbDirectory(static_cast<std::uint32_t>(FOR.field("DIRNUMBER").num())))
            return false;
    }

    FOR.stream();
    OL1.set();
    while (OL1.next()) {
        const auto type = OL1.field("TYPE").num();
        if (type == 2) {
            // BOX was left at its end by the first pass, so the first owner is fetched again by
            // key. Without him the mail entry is not carried over.
            BOX.clear();
            BOX.field("OWNID") = firstOwner_;
            if (!haveFirstOwner_ || !BOX.get(BOX.key("OWNKEY"))) continue;
            mailboxEntry(static_cast<std::uint32_t>(OL1.field("FORUMNUMBER").num()));
            if (!ConvUppDat(FOR, kOpAdd, kReport)) return false;
            continue;
        }
        std::string name = clipped(OL1, "DESCRIPTION");
        // "Cis:Travel" becomes "Travel"; the test ignores letter case and the rest of the name
        // keeps its own.
        if (upper(name.substr(0, 4)) == "CIS:") name = name.substr(4);
        FOR.clear();
        FOR.field("ID") = ConvNextNr();
        FOR.field("DESCRIPTION") = freeName(name);
        FOR.field("DIRNUMBER") = OL1.field("FORUMNUMBER").num();
        for (const char* f :
             {"TYPE", "NOIMPORT", "DUMMY", "MSGCOUNT", "COUNTFLAG", "CREATED", "LOWDATE"})
            FOR.field(f) = OL1.field(f).num();
        if (!ConvUppDat(FOR, kOpAppend, kReport)) return false;
    }
    if (!FOR.flush() || (!FOR.build() && FOR.errorCode() != err::kDuplicateKey)) {
        showMessage(std::string(clip(FOR.errorText())), "Conversion error!", Icon::Error);
        return false;
    }
    return true;
}

// Copies each mailbox's headers and texts out of the one old database, in one transaction per
// mailbox. Once renamed, the old files are only read here, so a failure leaves them for another
// run.
bool FullConversion::SplitMailDatabase() {
    if (noMailDatabase_) {
        // The list was made anew in step 2 and its mail entries hold no counts, so they are filled
        // in from the files already split.
        if (mailSplit_) countMailboxes();
        return true;
    }
    OL1.clear();
    OL1.field("DESCRIPTION") = "CIS:MAIL";
    if (!OL1.get(OL1.key("ALPHAKEY")))
        return conversionError(
            "The existing Mail record in the Forum file cannot be accessed! The databases cannot "
            "be converted!");
    const std::string mailDir = clipped(OL1, "DIRNAMN");
    // Set before the work files are opened, for they lie in the old mail directory; they stay open
    // while ConvDirName moves on to each mailbox.
    ConvDirName = mailDir;
    if (!enoughSpace(sizeOf(mailDir, kMailFiles), "Mail database")) return false;
    if (!moveAside(mailDir, kMailFiles)) return false;

    OP_CLOSE(kOpen, 125, 126, 127);
    status(" Converting mail file!");
    const std::int64_t oldMail = OL3.records();
    std::int64_t copied = 0;
    FOR.set();
    while (FOR.next()) {
        if (FOR.field("TYPE").num() == 1) continue;
        ConvDirName = numberedDir(static_cast<std::uint32_t>(FOR.field("DIRNUMBER").num()));
        removeIfThere(inDatabase(ConvDirName.str(), "IDX001.TPS"));
        removeIfThere(inDatabase(ConvDirName.str(), "IDX009.TPS"));
        OP_CLOSE(kOpen, 13, 4);
        // Appends leave the keys to the one build after the commit.
        MAI.send("FULLBUILD=OFF");
        TXT.send("FULLBUILD=OFF");
        // A stopped run may have copied this mailbox already: it is copied again, once.
        if (!emptied(MAI) || !emptied(TXT)) return false;
        logout(5, {&MAI, &TXT});
        if (ConvTransCheck()) return false;
        const auto owner = static_cast<std::uint32_t>(FOR.field("PERSONID").num());
        // The same entry from above as in countMail: the highest date and time are set for this
        // owner, and the first record of another owner ends the copy.
        OL3.clear();
        OL3.field("OWNID") = owner;
        OL3.field("DATE") = 0x7fffffff;
        OL3.field("TIME") = 0x7fffffff;
        OL3.setFrom(OL3.key("DATEKEY"));
        while (OL3.next() && static_cast<std::uint32_t>(OL3.field("OWNID").num()) == owner) {
            MAI.clear();
            copyByFieldName(OL3, MAI);
            // A copy rolled back leaves this mailbox unconverted: the run stops with the work
            // files whole, to be run again.
            if (!ConvUppDat(MAI, kOpAppend, kReportAndRollBack)) return false;
            OL5.clear();
            OL5.field("MSGNUMBER") = OL3.field("MAILID").num();
            // A mail without a text is accepted; its header alone is copied.
            if (!OL5.get(OL5.key("IDKEY"))) continue;
            TXT.clear();
            copyByFieldName(OL5, TXT);
            if (!ConvUppDat(TXT, kOpAppend, kReportAndRollBack)) return false;
        }
        if (!committed()) return false;
        // Step 4 counts the mails through keys built here, so a mailbox whose build failed must
        // not get past this line.
        if (!rebuild(MAI, "The Mail file could not be rebuilt!") ||
            !rebuild(TXT, "The Mail text file could not be rebuilt!"))
            return false;
        const std::int64_t count = MAI.records();
        copied += count;
        FOR.field("MSGCOUNT") = count;
        FOR.field("COUNTFLAG") = 1;
        ConvUppDat(FOR, kOpChange, kReport);
        OP_CLOSE(kClose, 13, 4);
        removeIfThere(inDatabase(ConvDirName.str(), "IDX015.TPS"));
    }
    ConvDirName = mailDir;
    // With 1,200 old mails and 1,150 copied, 50 belong to an owner without a mailbox. The failure
    // keeps step 4 from running, which would delete the work files.
    if (copied < oldMail)
        return conversionError(
            std::to_string(oldMail - copied) + " of the " + std::to_string(oldMail) +
            " mails of the old mail file belong to no mailbox: their owner is not in the "
            "mailbox list. Nothing of the old mail file has been removed (it lies in " +
            databaseDir(mailDir) +
            " as IDX125.TPS, IDX126.TPS and IDX127.TPS). Add a mailbox for each owner in the "
            "old release and run the conversion again.");
    return true;
}

void FullConversion::countMailboxes() {
    FOR.set();
    while (FOR.next()) {
        if (FOR.field("TYPE").num() == 1) continue;
        ConvDirName = numberedDir(static_cast<std::uint32_t>(FOR.field("DIRNUMBER").num()));
        OP_CLOSE(kOpen, 13);
        FOR.field("MSGCOUNT") = MAI.records();
        FOR.field("COUNTFLAG") = 1;
        ConvUppDat(FOR, kOpChange, kReport);
        OP_CLOSE(kClose, 13);
    }
}

// Gives each mailbox its own person file, holding its owner and those of the old persons who
// appear in its mail, with their counts. It needs the work files opened in step 3 and the mail
// keys built there.
bool FullConversion::ConvertMailPersons() {
    if (noMailDatabase_) return true;
    FOR.set();
    while (FOR.next()) {
        if (FOR.field("TYPE").num() == 1) continue;
        const auto owner = static_cast<std::uint32_t>(FOR.field("PERSONID").num());
        const std::string description = clipped(FOR, "DESCRIPTION");
        ConvDirName = numberedDir(static_cast<std::uint32_t>(FOR.field("DIRNUMBER").num()));
        // The close comes first to let go of files opened for an earlier directory; the open then
        // uses the new ConvDirName.
        OP_CLOSE(kClose, 5, 13);
        OP_CLOSE(kOpen, 5, 13);
        // A mailbox without mail needs only its owner, and he is added only when he is not there
        // yet, so that a repeated run does not add him twice.
        if (MAI.records() == 0) {
            PER.clear();
            PER.field("PERSONID") = owner;
            OL4.clear();
            OL4.field("PERSONID") = owner;
            if (!PER.get(PER.key("PersonKey")) && OL4.get(OL4.key("PERSONKEY"))) {
                PER.clear();
                copyByFieldName(OL4, PER);
                PER.field("DUMMY") = 0;
                ConvUppDat(PER, kOpAdd, kReport);
            }
            OP_CLOSE(kClose, 5, 13);
            continue;
        }
        status(description + " - converting person file!");
        // The person file is made from the old one alone: one that a stopped run began goes.
        if (!emptied(PER)) return false;
        PER.send("FULLBUILD=OFF");
        logout(5, {&PER});
        if (ConvTransCheck()) return false;
        OL4.set();
        while (OL4.next()) {
            PER.clear();
            copyByFieldName(OL4, PER);
            PER.field("DUMMY") = 0;
            const auto id = static_cast<std::uint32_t>(PER.field("PERSONID").num());
            // "Christopherson" gives "Christophe", the ten characters that FROMALPHA and TOALPHA
            // of the mails are compared with.
            const std::string alpha = clipped(PER, "LASTNAME").substr(0, 10);
            const std::uint32_t from = countMail("FromKey", "FROMALPHA", "FROMID", alpha, id);
            const std::uint32_t to = countMail("ToKey", "TOALPHA", "TOID", alpha, id);
            // Persons with no mail here are left out of this mailbox; the owner stays even when
            // both counts are 0.
            if (from == 0 && to == 0 && id != owner) continue;
            PER.field("FROMCOUNT") = from;
            PER.field("TOCOUNT") = to;
            if (!ConvUppDat(PER, kOpAppend, kReportAndRollBack)) return false;
        }
        if (!committed()) return false;
        if (!rebuild(PER, "The Person file could not be rebuilt!")) return false;
        OP_CLOSE(kClose, 5, 13);
    }
    OP_CLOSE(kClose, 125, 126, 127);
    OL1.clear();
    OL1.field("DESCRIPTION") = "CIS:MAIL";
    if (!OL1.get(OL1.key("ALPHAKEY"))) return true;
    // Every record of the work files is in a mailbox now (a step that could not copy one
    // stopped the run), so they go.
    ConvDirName = clipped(OL1, "DIRNAMN");
    for (const char* name : {"IDX125.TPS", "IDX126.TPS", "IDX127.TPS"})
        removeIfThere(inDatabase(ConvDirName.str(), name));
    return true;
}

bool FullConversion::ConvertMsgDatabases() {
    FOR.set();
    while (FOR.next()) {
        if (FOR.field("TYPE").num() != 1) continue;
        const std::string description = clipped(FOR, "DESCRIPTION");
        ConvDirName = numberedDir(static_cast<std::uint32_t>(FOR.field("DIRNUMBER").num()));
        const std::string dir = ConvDirName.str();
        OP_CLOSE(kClose, 5, 126, 1, 128);
        // Each of the two files is done by itself: a run stopped in between left the persons
        // in the new layout and the key words still to do, or the other way round.
        const bool persons = pending(dir, kForumFiles[0], 105);
        const bool keyWords = pending(dir, kForumFiles[1], 101);
        if (!persons && !keyWords) continue;
        // A missing person file ends the step, whereas a missing key word file is let through by
        // moveAside.
        if (persons && !exists(inDatabase(dir, kForumFiles[0].work)) &&
            !exists(inDatabase(dir, kForumFiles[0].live)))
            return setupProblem();
        std::vector<MovedFile> moving;
        if (persons) moving.push_back(kForumFiles[0]);
        if (keyWords) moving.push_back(kForumFiles[1]);
        if (!enoughSpace(sizeOf(dir, moving), "Msg database")) return false;
        if (!moveAside(dir, moving, keyWords)) return false;
        OP_CLOSE(kOpen, 5, 126, 1, 128);

        if (persons) {
            status(description + " - converting person file!");
            // No emptying is needed as in step 4: moveAside has just taken away whatever lay under
            // the live name.
            PER.send("FULLBUILD=OFF");
            logout(5, {&PER});
            if (ConvTransCheck()) return false;
            OL4.set();
            while (OL4.next()) {
                PER.clear();
                copyByFieldName(OL4, PER);
                PER.field("DUMMY") = 0;
                if (!ConvUppDat(PER, kOpAppend, kReportAndRollBack)) return false;
            }
            if (!committed()) return false;
            if (!rebuild(PER, "The Person file could not be rebuilt!")) return false;
        }

        std::vector<std::string> refused;
        bool flushed = true;
        if (keyWords) {
            status(description + " - converting key word file!");
            COD.lock(5);
            COD.stream();
            OL6.set();
            while (OL6.next()) {
                COD.clear();
                copyByFieldName(OL6, COD);
                COD.field("TYPE") = 1;
                // add is used instead of an append and a later build, so that a refused word is
                // known by itself; it is collected and the others go on.
                if (!COD.add()) {
                    QApplication::beep();
                    refused.push_back(clipped(OL6, "INDEX"));
                }
            }
            flushed = COD.flush();
            COD.unlock();
        }
        OP_CLOSE(kClose, 5, 126, 1, 128);
        // Here the persons are either committed with their keys built, or were not pending and so
        // had no work file.
        removeIfThere(inDatabase(dir, kForumFiles[0].work));
        if (refused.empty() && flushed) {
            removeIfThere(inDatabase(dir, kForumFiles[1].work));
            continue;
        }
        // The old key words stay beside the new ones, so that none is lost.
        std::string list;
        for (const std::string& word : refused) list += "\r\n" + word;
        showMessage("These key words of the database " + description +
                        " could not be added:" + list + "\r\nThe old key word file stays in " +
                        databaseDir(dir) + " as IDX128.TPS.",
                    "Conversion error!");
        // Refused words do not stop the run, but a failed flush does, since it is then not known
        // which words reached the file.
        if (!flushed) return false;
    }
    status({});
    return true;
}

bool FullConversion::StripMailHeaders() {
    // A run stopped after the split still cleans the texts.
    if (noMailDatabase_ && !mailSplit_) return true;
    status(" Removing mail Internet headers!");
    FOR.set();
    while (FOR.next()) {
        if (FOR.field("TYPE").num() == 1) continue;
        ConvDirName = numberedDir(static_cast<std::uint32_t>(FOR.field("DIRNUMBER").num()));
        OP_CLOSE(kOpen, 4);
        TXT.lock(5);
        TXT.stream();
        TXT.set();
        while (TXT.next()) {
            std::string& text = TXT.memo();
            // Only the first 15 characters decide, and a text that does not begin with a header
            // line is left as it is. An empty text gives an empty view, which substr allows.
            if (!IsHeaderLine(std::string_view(text).substr(0, 15))) continue;
            ConvStripHtml(kMemoSize, text);
            ConvUppDat(TXT, kOpChange, kReport);
        }
        TXT.flush();
        TXT.unlock();
        OP_CLOSE(kClose, 4);
    }
    return true;
}

bool FullConversion::MoveConfigFiles() {
    OP_CLOSE(kClose, 102, 2, 16, 8);
    ConvExistPath(3, inProgram("TEMP"), {}, true);
    // Worked out before ConvTempDir can change below. The copy comes before the delete, so a
    // failed copy leaves the saved file where it was.
    const std::string saved = (fs::path(ConvTempDir.str()) / "IDX018.TPS").string();
    if (exists(saved)) {
        const std::string target = (fs::path(inProgram("CFG")) / "IDX018.TPS").string();
        if (!ConvDOSFunc(1, saved, target)) {
            showMessage("The import save file " + saved + " could not be copied to " + target + "!",
                        "Conversion error!");
            return false;
        }
        ConvDOSFunc(3, saved);
    }
    const auto norm = [](const FixedString<100>& dir) { return upper(dir.str()); };
    // Only a temporary directory that is still the program directory is changed to TEMP; one
    // chosen elsewhere stays.
    if (norm(ConvTempDir) == norm(ConvProgDir)) {
        removeIfThere(inProgram("IDX010.TPS"));
        removeIfThere(inProgram("IDX019.TPS"));
        std::string temp = inProgram("TEMP");
        std::string none;
        // The record is written back as a whole, so it is loaded before item 17 is set; item 18
        // then goes back as it was stored.
        ConvAutoPath(1, 0, none);
        ConvAutoPath(2, 17, temp);
        if (!ConvAutoPath(4, 0, none)) return false;
        ConvTempDir = temp;
    }
    // The old list goes last: while it is there, a run that stops is offered again.
    std::vector<std::string> old;
    std::error_code ec;
    // The paths are collected first and deleted afterwards, since deleting while the iterator runs
    // may upset the walk. "idx010.tps" is taken, as names are compared in upper case; "SAV002.TPS"
    // and the CFG directory are not.
    for (const auto& e : fs::directory_iterator(ConvProgDir.str(), ec)) {
        const std::string name = upper(e.path().filename().string());
        if (name.starts_with("IDX") && name.ends_with(".TPS") && name != "IDX002.TPS")
            old.push_back(e.path().string());
    }
    for (const std::string& path : old) ConvDOSFunc(3, path);
    removeIfThere(inProgram("IDX002.TPS"));
    return true;
}

}  // namespace qv::conv
