// Adding a MailBox, and the test of a directory the user names (see mailboxcreate.h).
#include "core/mailboxcreate.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/databases.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitSeconds = 5;
constexpr const char* kCreationCaption = " Directory Creation Error";

// The files of the add: the database list and the id counter in CFG, the new database's
// persons, aliases (AddPers looks there) and description record in its directory.
constexpr int kFiles[] = {2, 8, 5, 23, 22};

void openFiles() {
    for (int n : kFiles) OP_CLOSE(kOpen, n);
}
void closeFiles() {
    for (int n : kFiles) OP_CLOSE(kClose, n);
}

// Steps 3 to 6 of the add, inside the transaction; false when one failed (rolled back, told).
bool addRecords(std::uint32_t dirNumber, const NewMailBox& box) {
    // PLINK and Control go with the person: AddPers may drop aliases that point at nobody and
    // takes the person's id from the counter.
    logout(kWaitSeconds, {&Forums, &Person, &PLINK, &Control, &REF.file});
    if (TransCheck() != 0) return false;
    if (AddPers(box.address, box.owner) != 0) return false;
    const std::uint32_t person = PER.PERSONID;
    FOR.file.clear();
    FOR.ID = NextNr();
    if (FOR.ID == 0u) {
        rollback();
        return false;
    }
    FOR.DESCRIPTION = box.owner;
    FOR.MAILADDRESS = box.address;
    for (std::size_t i = 0; i < box.alternatives.size(); ++i)
        FOR.ALTADDRESS[i + 1] = box.alternatives[i];
    FOR.DIRNUMBER = dirNumber;
    FOR.TYPE = 2;
    FOR.CREATED = today();
    FOR.MSGCOUNT = 0;
    FOR.DUMMY = 0;
    FOR.PERSONID = person;
    FOR.WORDLISTINDEXNEEDSUPDATE = 1;
    if (UppDat(Forums, kOpAdd, kReportAndRollBack) != 1) return false;
    if (UpdREF(kReportAndRollBack) != 1) return false;
    commit();
    return TransCheck() == 0;
}

}  // namespace

std::uint8_t MakeUserDirectory(const std::string& path) {
    const std::string p(clip(path));
    if (p.empty() || !fs::path(p).is_absolute()) {
        showMessage("The specified directory " + p +
                        " is not a full path.\r\nEnter the whole path, from the root directory.",
                    kCreationCaption);
        return 0;
    }
    std::error_code ec;
    if (fs::is_directory(p, ec)) return 1;
    if (fs::create_directory(p, ec) && !ec) return 1;
    showMessage("The specified directory " + p +
                    " could not be created.\r\nProbable access rights violation",
                kCreationCaption);
    return 0;
}

std::uint8_t AddMailBox(std::uint32_t& nextDirNumber, const NewMailBox& box, std::uint32_t& id,
                        bool makeDefault) {
    if (clip(box.owner).empty() || clip(box.address).empty()) return 0;
    const std::string oldDirnamn = Mem.Dirnamn.str();
    const std::uint32_t dirNumber = NextFreeDirNumber(nextDirNumber);
    const std::string dirName = "F" + std::to_string(dirNumber);
    if (MakeUserDirectory((fs::path(Mem.FileDir.str()) / dirName).string()) != 1) return 0;
    Mem.Dirnamn = dirName;
    openFiles();
    const bool added = addRecords(dirNumber, box);
    const std::uint32_t newId = FOR.ID;
    closeFiles();
    if (!added) {
        Mem.Dirnamn = oldDirnamn;
        return 0;
    }
    id = newId;
    nextDirNumber = dirNumber + 1;
    if (makeDefault) {
        std::int32_t value = static_cast<std::int32_t>(id);
        std::string text;
        Konfig(2, 19, value, text);
        Konfig(4, 0, value, text);
    }
    return 1;
}

std::uint32_t NextFreeDirNumber(std::uint32_t atLeast) {
    OP_CLOSE(kOpen, 2);
    std::uint32_t next = 1;
    FOR.file.clear();
    if (Forums.set(FOR.DirKey) && Forums.previous()) next = FOR.DIRNUMBER.get() + 1;
    OP_CLOSE(kClose, 2);
    next = std::max(next, atLeast);
    std::error_code ec;
    while (fs::exists(fs::path(Mem.FileDir.str()) / ("F" + std::to_string(next)), ec)) ++next;
    return next;
}

}  // namespace qv
