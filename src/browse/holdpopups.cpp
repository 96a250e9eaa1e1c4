// The hold-status and copy/print popups (see holdpopups.h).
#include "browse/holdpopups.h"

#include <QCursor>
#include <QMenu>
#include <functional>
#include <vector>

#include "core/activeforum.h"
#include "core/copymsg.h"
#include "core/printmsg.h"
#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "runtime/windows.h"

namespace qv {
namespace {

// One record whose status byte an entry sets: the file, its key and how to name the record.
struct Target {
    DataFile* file;
    int key;
    ByteField* status;
    // Run by setStatus() for the chosen target alone, so the key fields of the other records stay
    // untouched.
    std::function<void()> name;  // puts the record's id into the key field
    bool database;
};

// Entries come in runs of three (normal, keep, delete), one run per target; a separator
// stands between two runs. Returns the entry chosen, 0 when cancelled.
int showMenu(const char* objectName, const std::vector<const char*>& texts) {
    // An entry carries its index plus 1, which leaves 0 free for a cancelled menu. With nine texts
    // the separators stand before the fourth and the seventh.
    QMenu menu;
    menu.setObjectName(objectName);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0 && i % 3 == 0) menu.addSeparator();
        menu.addAction(toDisplay(texts[i]))->setData(static_cast<int>(i) + 1);
    }
    const QAction* chosen = menu.exec(QCursor::pos());
    return chosen != nullptr ? chosen->data().toInt() : 0;
}

// Splits the entry number into a target and a status. Entry 6 gives run (6 - 1) / 3 = 1 and value
// (6 - 1) % 3 = 2: the second target is marked for deletion. An entry below 1 or past the last run
// changes nothing and returns 0.
int setStatus(int entry, const std::vector<Target>& targets, std::uint8_t& status) {
    const std::size_t run = static_cast<std::size_t>(entry - 1) / 3;
    if (entry < 1 || run >= targets.size()) return 0;
    const Target& t = targets[run];
    const auto value = static_cast<std::uint8_t>((entry - 1) % 3);
    // Written before the record is held, so the caller's variable has the chosen value even when 0
    // is returned; the return value tells whether the record was changed.
    status = value;
    // The id must be in the key field before HoldRec looks for the record by that key.
    t.name();
    if (HoldRec(*t.file, t.key, 1, 5) != 1) return 0;
    *t.status = value;
    if (UppDat(*t.file, kOpChange, kReport) != 1) return 0;
    if (t.database) CurrentDbStatus = value;
    return entry;
}

// Mem.ForumNumber is read when name() runs, not when the target is built.
Target databaseTarget() {
    return {&Forums, FOR.ForumKey, &FOR.DUMMY, [] { FOR.ID = Mem.ForumNumber; }, true};
}

}  // namespace

// The menu texts and the targets must keep the same order, three texts to a target, because
// setStatus() finds the target from the entry number alone.
int MailHoldPopup(int choice, std::uint32_t mailId, std::uint32_t personId, std::uint8_t& status) {
    const int entry = choice != 0 ? choice
                                  : showMenu("MailHoldPopup",
                                             {"Normal Message", "Keep Message", "Delete Message",
                                              "Normal Partner", "Keep Partner", "Delete Partner",
                                              "Normal MailBox", "Keep MailBox", "Delete MailBox"});
    return setStatus(
        entry,
        {{&Mail, MAI.IdKey, &MAI.DUMMY, [mailId] { MAI.MAILID = mailId; }, false},
         {&Person, PER.PersonKey, &PER.DUMMY, [personId] { PER.PERSONID = personId; }, false},
         databaseTarget()},
        status);
}

// Only the chosen target's id is used, so a caller that passes a choice may give 0 for the others,
// as the section and thread lists do.
int MsgHoldPopup(int choice, std::uint32_t msgNumber, std::uint32_t threadNumber,
                 std::uint32_t sectionId, std::uint8_t& status) {
    const int entry =
        choice != 0
            ? choice
            : showMenu("MsgHoldPopup",
                       {"Normal Message", "Keep Message", "Delete Message", "Normal Thread",
                        "Keep Thread", "Delete Thread", "Normal Section", "Keep Section",
                        "Delete Section", "Normal Database", "Keep Database", "Delete Database"});
    return setStatus(
        entry,
        {{&MsgNmbr, MSG.IdKey, &MSG.DUMMY, [msgNumber] { MSG.MSGNUMBER = msgNumber; }, false},
         {&Threads, THR.ThreadKey, &THR.DUMMY, [threadNumber] { THR.THREADNUMBER = threadNumber; },
          false},
         {&Sections, SEC.SysIdKey, &SEC.DUMMY, [sectionId] { SEC.SECSYSID = sectionId; }, false},
         databaseTarget()},
        status);
}

// The copy events run on from 1332, so 1332 gives mode 1 and 1336 gives mode 5. The two print
// events are not adjacent and are matched one by one.
CopyPrintAction CopyPrintActionOf(int event) {
    if (event >= 1332 && event <= 1336) return {CopyPrintAction::Copy, event - 1331};
    if (event == 1337) return {CopyPrintAction::Print, 1};
    if (event == 1344) return {CopyPrintAction::Print, 2};
    return {};
}

bool CopyPrintAvailable() {
    return true;
}

namespace {

// Hands an entry's or event's choice to the export or the print service.
void runCopyPrint(const CopyPrintAction& action, std::uint32_t id, int kind) {
    // An action with service None matches neither test, which is how events that ask for no copy
    // or print pass without effect.
    if (action.service == CopyPrintAction::Copy) CopyMsg(action.mode, id, kind);
    if (action.service == CopyPrintAction::Print) PrintMsg(action.mode, id, kind, 0);
}

}  // namespace

void CopyPrintPopup(std::uint32_t id, int kind) {
    const bool mail = kind == 2;
    struct Item {
        const char* msg;
        const char* mail;
        bool separatorBefore;
    };
    // This table and actions below run in parallel: a new or moved entry must change in both at
    // the same index.
    const Item items[] = {
        {"Copy Msg to Clipboard", "Copy Mail to Clipboard", false},
        {"Copy Msg to SaveMsg.Txt", "Copy Mail to SaveMsg.Txt", true},
        {"Append Msg to SaveMsg.Txt", "Append Mail to SaveMsg.Txt", false},
        {"Copy Thread to SaveMsg.Txt", "Copy Partner Mail to SaveMsg.Txt", false},
        {"Append Thread to SaveMsg.Txt", "Append Partner Mail to SaveMsg.Txt", false},
        {"Print Msg", "Print Mail", true},
        {"Print Thread", "Print Partner Mail", false},
    };
    // The entries in menu order: copy modes 1-5, then print modes 1 and 2.
    const CopyPrintAction actions[] = {
        {CopyPrintAction::Copy, 1},  {CopyPrintAction::Copy, 2}, {CopyPrintAction::Copy, 3},
        {CopyPrintAction::Copy, 4},  {CopyPrintAction::Copy, 5}, {CopyPrintAction::Print, 1},
        {CopyPrintAction::Print, 2},
    };
    QMenu menu;
    menu.setObjectName("CopyPrintPopup");
    std::vector<QAction*> entries;
    for (const Item& item : items) {
        if (item.separatorBefore) menu.addSeparator();
        // Separators are not collected, so an index in entries is also an index in actions.
        entries.push_back(menu.addAction(toDisplay(mail ? item.mail : item.msg)));
        entries.back()->setEnabled(CopyPrintAvailable());
    }
    // exec() returns null when the menu is cancelled, and then nothing is copied or printed.
    QAction* chosen = menu.exec(QCursor::pos());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (chosen != nullptr && chosen == entries[i]) runCopyPrint(actions[i], id, kind);
}

void CopyPrintEvents(int kind, std::uint32_t id, int event) {
    runCopyPrint(CopyPrintActionOf(event), id, kind);
}

}  // namespace qv
