// Target databases, own addresses, the save file and the newsgroup choice (see targets.h).
#include "import/targets.h"

#include <filesystem>

#include "core/databases.h"
#include "core/filelayer.h"
#include "core/filesystem.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "readers/framework.h"
#include "runtime/datetime.h"

namespace qv {

namespace {

// Decides which database an incoming message goes to and which side of a mail is the owner.
// Databases are found under one normalized key, so listed entries, newly named ones and newsgroup
// choices meet in the same queue. Mode 2 of DbQueue loads the list, mode 5 lets readers name
// targets, mode 4 drops the unnamed ones, and a new database reaches the stored list only when
// mode 1 makes it current. Address checks share one lowered form, and mode 2 of OwnAddress has to
// fill the own addresses before modes 1 and 3 can recognize one.
constexpr std::size_t kNameWidth = 100;
constexpr std::size_t kAddressWidth = 60;

// Names that differ only in case, in trailing blanks or after character 100 share one key and so
// one entry.
std::string keyOf(std::string_view name) {
    return upper(clip(name.substr(0, std::min(name.size(), kNameWidth))));
}

// An address as the own addresses are kept: 60 characters, clipped, in lower case.
std::string lowered(std::string_view address) {
    return lowerCase(clip(address.substr(0, std::min(address.size(), kAddressWidth))));
}

std::string directoryName(std::uint32_t dirNumber) {
    return "F" + std::to_string(dirNumber);
}

// Makes the entry current (DbQueue mode 1, after the entry was found).
bool makeCurrent(ImportRun& run, TargetDb& db) {
    OP_CLOSE(kOpen, 2);
    FOR.file.clear();
    bool ok = true;
    if (db.isNew) {
        FOR.ID = db.id;
        FOR.DESCRIPTION = db.name;
        FOR.DIRNUMBER = db.dirNumber;
        FOR.CREATED = today();
        FOR.TYPE = db.type;
        FOR.WORDLISTINDEXNEEDSUPDATE = 1;
        FOR.INDEXTYPE = 0;
        ok = UppDat(Forums, kOpAdd, kReport) == 1;
        // The flag falls only after a successful add, so a later mode 1 tries a failed add again
        // instead of taking the record for present.
        if (ok) db.isNew = false;
    } else {
        // The description record of a re-made directory is written from this record.
        FOR.ID = db.id;
        Forums.get(FOR.ForumKey);
    }
    if (ok) {
        const std::string dir =
            (std::filesystem::path(Mem.FileDir.str()) / directoryName(db.dirNumber)).string();
        if (!ExistPath(3, dir)) {
            Mem.Dirnamn = directoryName(db.dirNumber);
            UpdREF(kReport);
        }
        // Reached only on success: after a failed add, run and Mem still describe the previous
        // target.
        run.TargetLabel = db.name;
        Mem.Description = db.name;
        Mem.Dirnamn = directoryName(db.dirNumber);
        Mem.ForumNumber = db.id;
        Mem.ForumType = db.type;
    }
    OP_CLOSE(kClose, 2);
    return ok;
}

void loadDatabaseList(TargetDbQueue& q) {
    q.byName.clear();
    std::uint32_t highest = 0;
    OP_CLOSE(kOpen, 2);
    Forums.set();
    while (Forums.next()) {
        TargetDb db;
        db.id = FOR.ID;
        db.name = FOR.DESCRIPTION.str();
        db.dirNumber = FOR.DIRNUMBER;
        db.selected = FOR.NOIMPORT == 0;
        db.type = FOR.TYPE;
        highest = std::max(highest, db.dirNumber);
        // The first database with a key keeps it. A later duplicate is ignored, though its
        // directory number has already counted above. std::move is only a cast, so keyOf still
        // reads the name before the entry takes over db.
        q.byName.emplace(keyOf(db.name), std::move(db));
    }
    OP_CLOSE(kClose, 2);
    // Directories 3 and 7 give 8, so gaps are not filled; an empty list gives 1.
    q.nextDirNumber = highest + 1;
}

// DbQueue mode 5.
void nameTarget(ImportRun& run, std::string_view name, TargetDatabase& answer) {
    TargetDbQueue& q = run.targets;
    // Kept aside because answer.type is overwritten with the entry's own type below.
    const std::uint8_t asked = answer.type;
    // Both early returns rely on this to tell the reader that the name is no target.
    answer.selected = false;
    auto it = q.byName.find(keyOf(name));
    if (it == q.byName.end()) {
        // A mail goes to its MailBox only: a name that is none makes no database.
        if (asked == kKindMail) return;
        TargetDb db;
        // While the run holds the counter its own copy gives the id, so that a database
        // named in a cancelled run leaves the stored counter alone.
        db.id = run.holdsCounter() ? run.nextId++ : NextNr();
        if (db.id == 0) return;  // told by NextNr
        db.name = std::string(clip(name.substr(0, std::min(name.size(), kNameWidth))));
        db.dirNumber = q.nextDirNumber++;
        db.isNew = true;
        db.selected = true;
        db.type = asked == kKindNewsgroup ? kKindNewsgroup : kKindForum;
        it = q.byName.emplace(keyOf(name), std::move(db)).first;
    }
    const TargetDb& db = it->second;
    answer.id = db.id;
    answer.type = db.type;
    // Only the line between mail and the rest counts: a forum request that meets a newsgroup
    // database is accepted and answered with type newsgroup. A refused name still gets the id and
    // type.
    answer.selected = db.selected && ((asked == kKindMail) == (db.type == kKindMail));
    if (answer.selected) q.used.emplace(db.id, db);
}

bool isOwn(const ImportRun& run, std::string_view address) {
    const std::string a = lowered(address);
    // Unused slots of the own addresses are empty, so an empty address would otherwise match one
    // of them.
    if (a.empty()) return false;
    for (const FixedString<60>& own : run.ownAddresses)
        if (own == a) return true;
    return false;
}

}  // namespace

bool DbQueue(ImportRun& run, int mode, std::string_view name, TargetDatabase* answer) {
    TargetDbQueue& q = run.targets;
    switch (mode) {
        case 0:
            q.byName.clear();
            q.used.clear();
            return true;
        case 1: {
            const auto it = q.byName.find(keyOf(name));
            return it != q.byName.end() && makeCurrent(run, it->second);
        }
        case 2:
            loadDatabaseList(q);
            return true;
        case 4:
            // Walks from the back, since erase returns the entry behind, which is already checked.
            // With A, B, C and B unused, erasing B gives C, and the next step back lands on A.
            for (auto it = q.byName.end(); it != q.byName.begin();) {
                --it;
                if (!q.used.count(it->second.id)) {
                    it = q.byName.erase(it);
                    continue;
                }
                if (Mem.DoTask != 0 && run.registerHousekeeping)
                    run.registerHousekeeping(it->second.id);
            }
            return !q.byName.empty();
        case 5: {
            TargetDatabase ignored;
            nameTarget(run, name, answer ? *answer : ignored);
            return true;
        }
        case 6:
            return q.byName.count(keyOf(name)) != 0;
        default:
            return false;
    }
}

std::uint8_t OwnAddress(ImportRun& run, int mode, std::uint32_t database, std::string& addressA,
                        std::string& addressB) {
    switch (mode) {
        case 1:
            return isOwn(run, addressB) ? 0 : 1;
        case 2: {
            // Emptied before the lookup, so a missing database leaves no address of the MailBox
            // loaded earlier.
            for (FixedString<60>& own : run.ownAddresses) own.clear();
            run.MailBoxName.clear();
            run.OwnerAddress.clear();
            run.OwnerLastName.clear();
            Mem.PersonID = 0;
            OP_CLOSE(kOpen, 2);
            FOR.file.clear();
            FOR.ID = database;
            if (Forums.get(FOR.ForumKey)) {
                run.ownAddresses[0] = lowered(FOR.MAILADDRESS.view());
                for (std::size_t i = 1; i <= 10; ++i)
                    run.ownAddresses[i] = lowered(FOR.ALTADDRESS[i].view());
                run.MailBoxName = FOR.DESCRIPTION.view().substr(
                    0, std::min<std::size_t>(FOR.DESCRIPTION.view().size(), 40));
                // Keeps the case as stored, unlike the lowered copy in ownAddresses[0].
                run.OwnerAddress = FOR.MAILADDRESS.view();
                Mem.PersonID = FOR.PERSONID;
            }
            OP_CLOSE(kClose, 2);
            return 0;
        }
        case 3: {
            // Address A decides alone: with both sides own the mail counts as sent, with neither
            // own as received.
            const bool sent = isOwn(run, addressA);
            std::string& owner = sent ? addressA : addressB;
            std::string& other = sent ? addressB : addressA;
            other = lowered(other);
            // The default address replaces whichever own address was met, so mail to an
            // alternative is also filed under the default one.
            owner = run.ownAddresses[0].str();
            return sent ? 2 : 1;
        }
        default:
            return 0;
    }
}

bool InSaveFile(std::uint32_t database, std::uint32_t msgNumber) {
    // The lookup overwrites IMP's record buffer; values a caller has put there are lost.
    IMP.file.clear();
    IMP.FORUMNUMBER = database;
    IMP.MSGNUMBER = msgNumber;
    return IMP.file.get(IMP.IDKEY);
}

std::string PickNewsgroup(ImportRun& run, std::size_t length, std::string_view list) {
    const std::string_view groups = list.substr(0, std::min(length, list.size()));
    const auto cut = [](std::string_view s) {
        return std::string(clip(s.substr(0, std::min(s.size(), kNameWidth))));
    };
    if (groups.size() < 2 || groups.find(',', 1) == std::string_view::npos) return cut(groups);
    std::string first;
    bool haveFirst = false;
    std::size_t start = 0;
    // A comma ends a name anywhere but at the first character; the blanks after it are no part
    // of the next name.
    for (std::size_t i = 1; i <= groups.size(); ++i) {
        // The index runs up to the size so that the last name ends without a comma. In "a.b, c.d"
        // the stop at 3 yields "a.b", start moves to 4 and past the blank to 5, and the stop at 8
        // yields "c.d".
        if (i < groups.size() && groups[i] != ',') continue;
        const std::string name = cut(groups.substr(start, i - start));
        // Mode 6 asks only whether the name is in the queue, so a database not selected for import
        // is chosen too.
        if (DbQueue(run, 6, name)) return name;
        if (!haveFirst) {
            first = name;
            haveFirst = true;
        }
        start = i + 1;
        while (start < groups.size() && groups[start] == ' ') ++start;
    }
    return first;
}

}  // namespace qv
