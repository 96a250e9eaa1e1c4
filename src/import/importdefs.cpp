// Import definitions and their file lists (see importdefs.h).
#include "import/importdefs.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/dirscan.h"
#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/pictures.h"
#include "runtime/transaction.h"

namespace qv {
namespace {

// Turns a set of import choices into one BAT record with FLI entry records, and the entries back
// into the single string an import run takes. StoreImportDefinition opens the transaction, writes
// BAT and then calls SaveFileList, which joins that transaction instead of starting its own. The
// method decides the form of the list: 2 goes through splitFileList and joinFileList, other values
// use a string split at ";". Text that is too long is refused with a message and a return of 0.
constexpr int kWaitSeconds = 5;
constexpr std::size_t kDescriptionWidth = 50;  // BAT.DESCRIPTION
constexpr std::uint8_t kFileListMethod = 2;

// The entries of a list: masks split at ";" (empty parts are no entry), file names as the file
// list writes them. A list of fewer than 2 characters holds none.
std::vector<std::string> entriesOf(std::uint8_t method, std::string_view masks,
                                   std::string_view fileList) {
    // The method picks which of the two arguments is read; the other is ignored, so a caller may
    // pass both.
    const std::string_view list = clip(method == kFileListMethod ? fileList : masks);
    if (list.size() < 2) return {};
    if (method == kFileListMethod) return splitFileList(std::string(list));
    std::vector<std::string> out;
    std::size_t start = 0;
    // The "<=" admits the empty part behind a closing ";", where substr at the very end is still
    // valid. "*.txt;;*.msg" gives two entries, since the empty part between the separators is
    // dropped.
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view part = clip(list.substr(start, end - start));
        if (!part.empty()) out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

void tellTooLong(const std::string& what, std::size_t width) {
    showMessage(what + " is longer than an import definition can hold (" +
                    std::to_string(width) + " characters).|It is not stored.",
                "Import setup error!", Icon::Information, kButtonOk, kButtonOk,
                Silence::Unattended);
}

bool appendEntries(std::uint32_t id, const std::vector<std::string>& entries) {
    // The order of writing does not show when the entries are read back, because LoadFileList
    // walks FLI.IDKEY.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        FLI.file.clear();
        FLI.ID = id;
        FLI.FILESPEC = *it;
        // The key tells one entry from another without regard to case: one stored is enough.
        if (FLI.file.get(FLI.IDKEY)) continue;
        // The buffer is filled again after the failed lookup, so the appended record does not
        // depend on what that lookup left in it.
        FLI.file.clear();
        FLI.ID = id;
        FLI.FILESPEC = *it;
        // A failed append has already been reported and rolled back here, so the callers just pass
        // the failure on.
        if (UppDat(FLI.file, kOpAppend, kReportAndRollBack) != 1) return false;
    }
    return true;
}

}  // namespace

bool IsCaptureType(std::uint32_t type) {
    constexpr std::uint32_t kCaptureTypes[] = {1, 2, 7, 12, 15, 19};
    return std::find(std::begin(kCaptureTypes), std::end(kCaptureTypes), type) !=
           std::end(kCaptureTypes);
}

std::uint8_t SaveFileList(std::uint8_t method, std::uint32_t id, std::string_view masks,
                          std::string_view fileList) {
    const std::vector<std::string> entries = entriesOf(method, masks, fileList);
    // Every entry is measured before the first one is written, so a long one late in the list
    // cannot leave half a list behind. 100 characters pass, 101 are refused.
    for (const std::string& entry : entries) {
        if (entry.size() > kFileSpecWidth) {
            tellTooLong("The file name or mask \"" + entry + "\"", kFileSpecWidth);
            return 0;
        }
    }
    // Inside a caller's transaction neither logout nor commit may run here: the caller's other
    // writes must succeed or fail together with these.
    const bool own = !inTransaction();
    if (own) {
        logout(kWaitSeconds, {&FLI.file});
        if (TransCheck() != 0) return 0;
    }
    if (!appendEntries(id, entries)) return 0;
    if (own) {
        commit();
        if (TransCheck() != 0) return 0;
    }
    return 1;
}

std::uint8_t LoadFileList(std::uint8_t method, std::uint32_t id, StrRef masks,
                          std::string& fileList) {
    OP_CLOSE(kOpen, 27);
    if (method == kFileListMethod)
        fileList.clear();
    else
        masks.clear();
    std::vector<std::string> entries;
    FLI.file.clear();
    FLI.ID = id;
    // With the id set and the entry empty, reading starts at the first entry of this definition;
    // the loop ends at the first record of another one.
    FLI.file.setFrom(FLI.IDKEY);
    while (FLI.file.next() && FLI.ID == id) entries.push_back(FLI.FILESPEC.str());
    // Closing comes before all the returns below, so each of them leaves FLI as it was found.
    OP_CLOSE(kClose, 27);
    if (entries.empty()) return 0;

    std::string joined;
    if (method == kFileListMethod) {
        joined = joinFileList(entries);
    } else {
        for (const std::string& entry : entries) joined += (joined.empty() ? "" : ";") + entry;
    }
    const std::size_t room = method == kFileListMethod ? kImportFileListSize : masks.width();
    // The target is assigned only after this test, because a joined list that was cut would name
    // other files than the user chose.
    if (joined.size() > room) {
        showMessage("The file list of the import definition is longer than " +
                        std::to_string(room) + " characters.|The import can not use it.",
                    "Import procedure specification error", Icon::Information, kButtonOk, kButtonOk,
                    Silence::Unattended);
        return 0;
    }
    if (method == kFileListMethod)
        fileList = joined;
    else
        masks = joined;
    return 1;
}

std::uint8_t CheckImportDef(std::uint32_t type, std::uint32_t mailBox, std::uint32_t forumDb,
                            bool mailMsg, bool forumMsg, bool newsgroupMsg) {
    // The checks form one chain, so the user sees a single message, for the first thing missing.
    // With forumDb 0 and forum messages wanted, type 15 is refused while type 4 passes.
    const char* text = nullptr;
    const char* caption = nullptr;
    if (!mailMsg && !forumMsg && !newsgroupMsg) {
        caption = " Import definition error!";
        text = "You must select at least one messagetype for import!";
    } else if (mailMsg && mailBox == 0) {
        caption = "No MailBox available!";
        text = "You must set up a MailBox to import to!";
    } else if (IsCaptureType(type) && forumMsg && forumDb == 0) {
        caption = "Import setup error!";
        text = "You must select a database to import to!";
    }
    if (text == nullptr) return 1;
    showMessage(text, caption, Icon::Information, kButtonOk, kButtonOk, Silence::Unattended);
    return 0;
}

std::string WizardDescription(std::int32_t date, std::int32_t time) {
    // The fixed text takes 25 of the 50 characters, which leaves 25 for the date, a space and the
    // time.
    std::string text =
        "Saved from ImportWizard  " + formatDate(date, "@D18") + " " + formatTime(time, "@T7");
    if (text.size() > kDescriptionWidth) text.resize(kDescriptionWidth);
    return text;
}

std::uint32_t StoreImportDefinition(const ImportRun& run, const std::string& description,
                                    std::uint32_t type, std::uint32_t mailBox,
                                    std::uint32_t forumDb) {
    // This test stands before OP_CLOSE, so its early return has no files to close.
    if (run.ImportDir.view().size() > kImpPathWidth) {
        tellTooLong("The import directory \"" + run.ImportDir.str() + "\"", kImpPathWidth);
        return 0;
    }
    OP_CLOSE(kOpen, 8, 27, 34);
    std::uint32_t stored = 0;
    const std::uint32_t id = NextNr();
    if (id != 0) {
        BAT.file.clear();
        BAT.ID = id;
        BAT.TYPE = 1;
        BAT.DESCRIPTION = description;
        BAT.DATABASE = forumDb;
        BAT.FILETYPE = static_cast<std::uint8_t>(type);
        BAT.IMPPATH = run.ImportDir.view();
        BAT.SELMETHOD = run.SelMethod;
        BAT.MAILBOX = mailBox;
        BAT.MAILMSG = run.MailMsg ? 1 : 0;
        BAT.FORUMMSG = run.ForumMsg ? 1 : 0;
        BAT.NEWSGROUPMSG = run.NewsgroupMsg ? 1 : 0;
        BAT.MSGFILTER = run.MsgFilter;
        BAT.ALLOWREIMP = run.AllowReimp ? 1 : 0;
        BAT.MAILTOPIC = run.MailTopic;
        logout(kWaitSeconds, {&BAT.file, &FLI.file});
        // The order matters: the BAT record goes in first, then its entries, and the first failure
        // skips the rest.
        if (TransCheck() == 0 && UppDat(BAT.file, kOpAdd, kReportAndRollBack) == 1 &&
            SaveFileList(run.SelMethod, id, run.ImportMasks.view(), run.ImportFileList) == 1) {
            commit();
            // The id is handed out only once the commit has been confirmed; until then the caller
            // would get 0.
            if (TransCheck() == 0) stored = id;
        } else if (inTransaction()) {
            rollback();  // an entry refused before anything was written
        }
    }
    OP_CLOSE(kClose, 8, 27, 34);
    return stored;
}

}  // namespace qv
