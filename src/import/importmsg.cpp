// Importing one staged message (see importmsg.h).
#include "import/importmsg.h"

#include <algorithm>
#include <cstring>

#include "core/databases.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "readers/framework.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

constexpr std::uint8_t kReceived = 1;
constexpr std::uint8_t kSent = 2;
constexpr std::size_t kShortName = 10;
constexpr std::size_t kPairName = 25;
// A time is stored to the minute: hundredths of a second in a minute.
constexpr std::int32_t kMinute = 6000;
// Texts whose dropped tails differ by this much or more are no duplicates.
constexpr std::size_t kTailLimit = 20;

const char* const kNameUnknown = "Name Unknown";

std::string firstChars(std::string_view s, std::size_t n) {
    return std::string(clip(s.substr(0, std::min(s.size(), n))));
}

// One side of a message, as the Person record gives it.
struct Side {
    std::uint32_t id = 0;
    std::string lastName;
};

// Finds or adds the person of a side; false when AddPers failed (it has told and rolled back).
// The MailBox owner's side takes the owner's id and the last name found for the first mail.
bool resolve(ImportRun& run, bool ownerSide, bool receiverSide, const StrRef& address,
             const StrRef& name, Side& side) {
    if (ownerSide && !run.OwnerLastName.blank()) {
        side.id = Mem.PersonID;
        side.lastName = run.OwnerLastName.str();
        return true;
    }
    if (AddPers(address.str(), name.str()) != 0) return false;
    side.lastName = PER.LASTNAME.str();
    side.id = PER.PERSONID;
    if (ownerSide) {
        run.OwnerLastName = side.lastName;
        if (!receiverSide) side.id = Mem.PersonID;
    }
    return true;
}

enum class Check { yes, no, writeFailed };

Check idCheck(int mode, bool allowReimport, std::uint32_t& number, std::uint8_t& found,
              std::uint32_t& threadId, std::string& address, std::string& name,
              std::string& shortName) {
    found = 1;
    if (mode == 2) {
        threadId = 0;
        shortName = "0";
    }
    const auto none = [&](Check c) {
        if (mode == 2) number = 0;
        return c;
    };
    TID.file.clear();
    TID.MSGNUMBER = number;
    if (!TID.file.get(TID.IDKEY)) return none(Check::no);
    const std::string id = TID.IDSTRING.str();
    MST.file.clear();
    MST.IDSTRING = id;
    if (MST.file.get(MST.IDSTRINGKEY)) {
        number = MST.MSGNUMBER;
        MSG.file.clear();
        MSG.MSGNUMBER = number;
        if (!MsgNmbr.get(MSG.IdKey)) return Check::yes;  // a number a reply reserved
        found = 0;
        if (mode == 1) return allowReimport ? Check::yes : Check::no;
        threadId = MSG.THREADNUMBER;
        shortName = MSG.THREADALPHA.str();
        PER.file.clear();
        PER.PERSONID = MSG.FROMID;
        if (Person.get(PER.PersonKey)) {
            // No blank before a name without a first name: the person would not be found again.
            const std::string first = PER.FIRSTNAME.str();
            name = firstChars((first.empty() ? "" : first + " ") + PER.LASTNAME.str(), 40);
            address = PER.ADDRESS.str();
        }
        return Check::yes;
    }
    if (MST.file.errorCode() != err::kRecordNotFound) return none(Check::no);
    MST.file.clear();
    MST.IDSTRING = id;
    MST.MSGNUMBER = number;
    if (!UppDat(MST.file, kOpAdd, kReportAndRollBack)) return none(Check::writeFailed);
    return Check::yes;
}

// Header and body of a forum or newsgroup message (added when new, else put back in place).
bool writeMessage(std::uint32_t sectionId, ImportedIds& ids, const std::string& threadAlpha,
                  const Side& sender, const Side& receiver, std::int32_t importTime,
                  std::int32_t importDate) {
    const std::uint32_t number = NHR.MSGNUMBER;
    std::uint8_t hold = 0;
    if (!ids.isNew) {
        MSG.file.clear();
        MSG.MSGNUMBER = number;
        if (MsgNmbr.get(MSG.IdKey))
            hold = MSG.DUMMY;  // the user's hold status stays
        else
            ids.isNew = true;  // gone meanwhile
    }
    if (ids.isNew) MSG.file.clear();
    MSG.SECSYSID = sectionId;
    MSG.MSGNUMBER = number;
    MSG.REFNUMBER = NHR.REFNUMBER;
    MSG.THREADNUMBER = ids.threadId;
    MSG.THREADALPHA = threadAlpha;
    MSG.FROMID = sender.id;
    MSG.FROMALPHA = firstChars(sender.lastName, kShortName);
    MSG.TOID = receiver.id;
    MSG.TOALPHA = firstChars(receiver.lastName, kShortName);
    MSG.DATE = NHR.DATE;
    MSG.DUMMY = hold;
    if (!UppDat(MsgNmbr, ids.isNew ? kOpAdd : kOpChange, kReportAndRollBack)) return false;

    TXT.file.clear();
    TXT.MSGNUMBER = number;
    // A known message whose body is missing gets the staged one, which would be lost otherwise.
    const bool haveBody = !ids.isNew && MsgText.get(TXT.IdKey);
    if (!haveBody) {
        TXT.file.clear();
        TXT.MSGNUMBER = number;
    }
    TXT.MsgText = NHR.MSGTEXT;
    TXT.DATE = importDate;
    TXT.TIME = importTime;
    return UppDat(MsgText, haveBody ? kOpChange : kOpAdd, kReportAndRollBack) == 1;
}

// Adds the record in the buffer unless its key finds one; false when the add failed.
bool addUnlessThere(DataFile& file, int key, bool append) {
    const std::string image(reinterpret_cast<const char*>(file.record()), file.recordSize());
    if (file.get(key)) return true;
    std::memcpy(file.record(), image.data(), image.size());
    return UppDat(file, append ? kOpAppend : kOpAdd, kReportAndRollBack) == 1;
}

std::uint8_t importForum(ImportRun& run, bool newsgroup, std::uint32_t sectionId, ImportedIds& ids,
                         std::int32_t importTime, std::int32_t importDate) {
    std::string threadAlpha;
    // A message staged as answering its own number answers none; it is told by the staged
    // numbers, before its own may change to the one a reply reserved.
    const bool answersNone = NHR.REFNUMBER == NHR.MSGNUMBER;
    if (newsgroup) {
        std::uint32_t number = NHR.MSGNUMBER;
        std::uint8_t isNew = 1;
        std::uint32_t unused = 0;
        std::string a, n, s;
        const Check own = idCheck(1, run.AllowReimp, number, isNew, unused, a, n, s);
        NHR.MSGNUMBER = number;
        ids.isNew = isNew == 1;
        if (own == Check::writeFailed) return kMsgFailed;
        if (own == Check::no) return kMsgSkipped;
    } else {
        MSG.file.clear();
        MSG.MSGNUMBER = NHR.MSGNUMBER;
        ids.isNew = !MsgNmbr.get(MSG.IdKey);
    }
    if (answersNone || NHR.REFNUMBER == NHR.MSGNUMBER) NHR.REFNUMBER = 0;

    bool threaded = false;
    if (NHR.REFNUMBER != 0 && newsgroup) {
        std::uint32_t ref = NHR.REFNUMBER;
        std::uint8_t found = 1;
        std::string address = NHR.R_CISADRESS.str(), name = NHR.R_NAME.str();
        const Check answered =
            idCheck(2, run.AllowReimp, ref, found, ids.threadId, address, name, threadAlpha);
        NHR.REFNUMBER = ref;
        if (answered == Check::writeFailed) return kMsgFailed;
        if (answered == Check::yes && found == 0) {
            threaded = true;
            NHR.R_CISADRESS = address;
            NHR.R_NAME = name;
        }
    } else if (NHR.REFNUMBER != 0) {
        MSG.file.clear();
        MSG.MSGNUMBER = NHR.REFNUMBER;
        if (MsgNmbr.get(MSG.IdKey)) {
            threaded = true;
            ids.threadId = MSG.THREADNUMBER;
            threadAlpha = MSG.THREADALPHA.str();
        }
    }
    if (!threaded && FindThread(sectionId, ids.threadId, threadAlpha, NHR.HEADING.view()) != 0)
        return kMsgFailed;

    Side sender, receiver;
    if (!resolve(run, false, false, NHR.S_CISADRESS, NHR.S_NAME, sender)) return kMsgFailed;
    ids.senderId = sender.id;
    if (!resolve(run, false, true, NHR.R_CISADRESS, NHR.R_NAME, receiver)) return kMsgFailed;
    ids.receiverId = receiver.id;

    if (!writeMessage(sectionId, ids, threadAlpha, sender, receiver, importTime, importDate))
        return kMsgFailed;
    // The merge keeps no save-file entries: the save file tells what came from a source file.
    if (newsgroup || run.kind() == RunKind::Merge) return kMsgImported;

    IMP.file.clear();
    IMP.FORUMNUMBER = NHR.INTERNAL;
    IMP.MSGNUMBER = NHR.MSGNUMBER;
    // Without re-import the key is built at the end of the run; appended, an entry that is
    // there already is never added twice either.
    return addUnlessThere(IMP.file, IMP.IDKEY, !run.AllowReimp) ? kMsgImported : kMsgFailed;
}

std::uint8_t importMail(ImportRun& run, ImportedIds& ids, std::int32_t importTime,
                        std::int32_t importDate) {
    const std::uint8_t type = NHR.MAILTYPE;
    Side sender, receiver;
    if (NHR.R_NAME.view().empty()) NHR.R_NAME = kNameUnknown;
    if (!resolve(run, type == kReceived, true, NHR.R_CISADRESS, NHR.R_NAME, receiver))
        return kMsgFailed;
    ids.receiverId = receiver.id;
    if (NHR.S_NAME.view().empty()) NHR.S_NAME = kNameUnknown;
    if (!resolve(run, type == kSent, false, NHR.S_CISADRESS, NHR.S_NAME, sender)) return kMsgFailed;
    ids.senderId = sender.id;
    const Side partner = type == kReceived ? sender : type == kSent ? receiver : Side{};

    std::int32_t time = NHR.TIME;
    if (const std::int32_t r = time % kMinute; r != 0) time = time - r + 1;

    // A mail of the same subject, minute, sender, receiver and text is there already.
    const std::string subject = upper(NHR.HEADING.view());
    MAI.file.clear();
    MAI.SUBJECT = NHR.HEADING;
    MAI.DATE = NHR.DATE;
    MAI.TIME = time;
    MAI.MAILID = 0xFFFFFFFFu;
    Mail.setFrom(MAI.SubjectKey);
    while (Mail.next()) {
        if (upper(MAI.SUBJECT.view()) != subject || MAI.DATE != NHR.DATE || MAI.TIME != time) break;
        if (MAI.FROMID == sender.id && MAI.TOID == receiver.id &&
            DupString(1, MAI.MAILID, MAI.MAILID))
            return kMsgSkipped;
    }

    const std::uint32_t mailId = NHR.REFNUMBER;
    MAI.file.clear();
    MAI.MAILID = mailId;
    MAI.SUBJECT = NHR.HEADING;
    MAI.PAIRID = partner.id;
    MAI.PAIRALPHA = firstChars(partner.lastName, kPairName);
    MAI.FROMID = sender.id;
    MAI.FROMALPHA = firstChars(sender.lastName, kShortName);
    MAI.TOID = receiver.id;
    MAI.TOALPHA = firstChars(receiver.lastName, kShortName);
    MAI.DATE = NHR.DATE;
    MAI.TIME = time;
    MAI.RECIPTYPE = NHR.RECIPTYPE;
    if (!UppDat(Mail, kOpAdd, kReportAndRollBack)) return kMsgFailed;

    TXT.file.clear();
    TXT.MSGNUMBER = mailId;
    TXT.MsgText = NHR.MSGTEXT;
    TXT.DATE = importDate;
    TXT.TIME = importTime;
    if (!UppDat(MsgText, kOpAdd, kReportAndRollBack)) return kMsgFailed;

    if (run.MailTopic != 0) {
        SIN.file.clear();
        SIN.ID = run.MailTopic;
        SIN.MSGNUMBER = mailId;
        if (!addUnlessThere(SIndex, SIN.IdKey, false)) return kMsgFailed;
    }
    return kMsgImported;
}

std::string bodyOf(std::uint32_t id) {
    TXT.file.clear();
    TXT.MSGNUMBER = id;
    return MsgText.get(TXT.IdKey) ? TXT.MsgText : std::string();
}

std::string_view withoutTail(std::string_view s) {
    const std::size_t end = s.find_last_not_of(" \r\n\t");
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

}  // namespace

std::uint8_t ImportMsg(ImportRun& run, std::uint8_t kind, std::uint32_t sectionId, ImportedIds& ids,
                       std::int32_t importTime, std::int32_t importDate) {
    ids = ImportedIds{};
    if (kind == kKindMail) return importMail(run, ids, importTime, importDate);
    return importForum(run, kind != kKindForum, sectionId, ids, importTime, importDate);
}

std::uint8_t FindThread(std::uint32_t sectionId, std::uint32_t& threadId, std::string& shortName,
                        std::string_view subject) {
    const std::string heading = firstChars(subject, 50);
    const std::string alpha = firstChars(heading, kShortName);
    const std::string alphaKey = upper(alpha);
    THR.file.clear();
    THR.SECSYSID = sectionId;
    THR.ALPHA = alpha;
    Threads.setFrom(THR.SecKey);
    // The key does not tell case apart: the whole run of its equal values is looked through.
    while (Threads.next() && THR.SECSYSID == sectionId && upper(THR.ALPHA.view()) == alphaKey) {
        if (THR.HEADING == heading) {
            threadId = THR.THREADNUMBER;
            shortName = THR.ALPHA.str();
            return 0;
        }
    }
    const std::uint32_t id = NextNr();
    if (id == 0) {
        showMessage("Transaction Frame Error!", "Warning!", Icon::Warning, kButtonOk, kButtonOk,
                    Silence::Unattended);
        rollback();
        return 1;
    }
    THR.file.clear();
    THR.THREADNUMBER = id;
    THR.SECSYSID = sectionId;
    THR.HEADING = heading;
    THR.MSGCOUNT = 0;
    if (!UppDat(Threads, kOpAdd, kReportAndRollBack)) return 1;
    threadId = id;
    shortName = alpha;
    return 0;
}

bool MsgIdCheck(int mode, bool allowReimport, std::uint32_t& number, std::uint8_t& found,
                std::uint32_t& threadId, std::string& address, std::string& name,
                std::string& shortName) {
    return idCheck(mode, allowReimport, number, found, threadId, address, name, shortName) ==
           Check::yes;
}

bool SameText(std::string_view a, std::string_view b) {
    const std::string_view ca = clip(a), cb = clip(b);
    const std::size_t difference =
        ca.size() > cb.size() ? ca.size() - cb.size() : cb.size() - ca.size();
    return difference < kTailLimit && withoutTail(ca) == withoutTail(cb);
}

bool DupString(int mode, std::uint32_t id1, std::uint32_t id2) {
    const std::string a = bodyOf(id1);
    const std::string b = mode == 1 ? NHR.MSGTEXT : bodyOf(id2);
    return SameText(a, b);
}

}  // namespace qv
