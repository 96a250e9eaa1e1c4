// The merge of two databases (see mergedb.h for its stages).
#include "import/mergedb.h"

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/importmsg.h"
#include "import/importrun.h"
#include "import/staging.h"
#include "readers/cisaddress.h"
#include "readers/framework.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

constexpr int kWaitSeconds = 5;
constexpr int kLockSeconds = 5;
constexpr std::size_t kAddress = 60;
constexpr std::size_t kName = 40;

MergeDef& keptDef() {
    static MergeDef def;
    return def;
}

// The files of a database that the merge reads (the source) or writes (the target): PLINK goes
// with Person, for AddPers looks there and may drop aliases that point at nobody.
std::vector<int> filesOf(std::uint8_t type) {
    if (type == kKindMail) return {13, 4, 5, 23};
    if (type == kKindNewsgroup) return {3, 4, 5, 6, 7, 23, 25};
    return {3, 4, 5, 6, 7, 23};
}

std::vector<DataFile*> transactionFiles(std::uint8_t type) {
    if (type == kKindMail) return {&Mail, &MsgText, &Person, &PLINK, &Control};
    std::vector<DataFile*> files = {&MsgNmbr,  &MsgText, &Person, &PLINK,
                                    &Sections, &Threads, &Control};
    if (type == kKindNewsgroup) files.push_back(&MST.file);
    return files;
}

std::string firstChars(std::string_view s, std::size_t n) {
    return std::string(clip(s.substr(0, std::min(s.size(), n))));
}

// The address and name that person `id` of the source was found or added under, so that the
// target finds or adds the same person. PER.PERSONSTRING holds the two in capitals, as AddPers
// made it: the name, a blank and the address, cut at its 100 characters. The address is taken
// as stored, in its own case (an Internet address is not the same in capitals), and the name is
// what stands before it there, in the case the person has when that is the same name. A string
// that holds no stored address is taken apart by the CompuServe rule of `mode`; one that holds
// another (the address was changed since) gives the person's own name. Empty when there is no
// person.
void personOf(std::uint32_t id, std::uint8_t mode, std::string& address, std::string& name) {
    address.clear();
    name.clear();
    PER.file.clear();
    PER.PERSONID = id;
    if (!Person.get(PER.PersonKey)) return;
    const std::string whole = PER.PERSONSTRING.str();
    const std::string stored = PER.ADDRESS.str();
    const std::string first = PER.FIRSTNAME.str();
    const std::string cased = (first.empty() ? "" : first + " ") + PER.LASTNAME.str();
    if (stored.empty()) {
        FindCISAdress(mode, kAddress, address, kName, name, whole);
        return;
    }
    const std::string key = upper(stored);
    const std::size_t width = PER.PERSONSTRING.raw().size();
    bool found = false;
    for (std::size_t blank = whole.find(' '); blank != std::string::npos && !found;
         blank = whole.find(' ', blank + 1)) {
        const std::string_view rest = std::string_view(whole).substr(blank + 1);
        // Where the whole string was longer than the field, only the start of the address is
        // there.
        const bool cut = blank + 1 + key.size() > width;
        found = cut ? !rest.empty() && key.starts_with(rest) : rest == key;
        if (found) name = whole.substr(0, blank);
    }
    if (!found) name = cased;
    if (upper(cased) == name) name = cased;
    address = firstChars(stored, kAddress);
    name = firstChars(name, kName);
}

void textOf(std::uint32_t number) {
    TXT.file.clear();
    TXT.MSGNUMBER = number;
    if (MsgText.get(TXT.IdKey)) {
        NHR.MSGTEXT = TXT.MsgText;
        NHR.IMPDATE = TXT.DATE;
        NHR.IMPTIME = TXT.TIME;
    }
}

// Stages the message-id that the source's MST holds for `number`, once.
void stageId(std::uint32_t number) {
    if (number == 0) return;
    MST.file.clear();
    MST.MSGNUMBER = number;
    if (!MST.file.get(MST.IDKEY)) return;
    const std::string id = MST.IDSTRING.str();
    TID.file.clear();
    TID.MSGNUMBER = number;
    if (TID.file.get(TID.IDKEY)) return;
    TID.file.clear();
    TID.MSGNUMBER = number;
    TID.IDSTRING = id;
    UppDat(TID.file, kOpAppend, kReport);
}

}  // namespace

void MergeDefStore(int mode, MergeDef& def) {
    if (mode == 2) keptDef() = def;
    if (mode == 3) def = keptDef();
}

DatabaseMerge::DatabaseMerge(ImportRun& run, const MergeDef& def, std::int32_t startDate,
                             std::int32_t startTime)
    : run_(run), def_(def), startDate_(startDate), startTime_(startTime) {}

DatabaseMerge::~DatabaseMerge() {
    cancel();
    closeFiles();
    if (listsOpen_) OP_CLOSE(kClose, 2, 8);
}

void DatabaseMerge::cancel() {
    // What the open transaction holds is not committed: the target keeps whole batches only.
    if (inTransaction_) dropTransaction();
    if (run_.holdsCounter()) CancelReading(run_);
}

DatabaseMerge::Step DatabaseMerge::fail() {
    if (inTransaction_) dropTransaction();
    if (inTransaction()) rollback();
    begun_ = false;
    return Step::failed;
}

void DatabaseMerge::dropTransaction() {
    if (inTransaction()) rollback();
    inTransaction_ = false;
    // Its messages are not in the target: the counter shows what was committed.
    run_.counters.imported -= static_cast<std::uint32_t>(changes_);
    changes_ = 0;
    counts_.clear();
}

bool DatabaseMerge::makeCurrent(std::uint32_t id) {
    FOR.file.clear();
    FOR.ID = id;
    if (id == 0 || !Forums.get(FOR.ForumKey)) return false;
    Mem.Dirnamn = "F" + std::to_string(FOR.DIRNUMBER.get());
    Mem.Description = FOR.DESCRIPTION.view();
    Mem.ForumNumber = FOR.ID;
    Mem.ForumType = FOR.TYPE;
    type_ = FOR.TYPE;
    return true;
}

void DatabaseMerge::openFiles() {
    openFiles_ = filesOf(type_);
    for (int number : openFiles_) OP_CLOSE(kOpen, number);
}

void DatabaseMerge::closeFiles() {
    for (int number : openFiles_) OP_CLOSE(kClose, number);
    openFiles_.clear();
}

bool DatabaseMerge::open() {
    OP_CLOSE(kOpen, 2, 8);
    listsOpen_ = true;
    if (!makeCurrent(def_.sourceId)) return false;
    run_.SourceLabel = FOR.DESCRIPTION.view();
    openFiles();
    stage_ = kPrepare;
    return true;
}

DatabaseMerge::Step DatabaseMerge::step(int batchSize) {
    switch (stage_) {
        case kPrepare:
            return prepare();
        case kStage:
            return stageBatch(batchSize);
        case kSwitch:
            return switchToTarget();
        case kMerge:
            return mergeBatch(batchSize);
        case kPersonCounts:
        case kThreadCounts:
        case kSectionCounts:
            return addCounts();
        case kTopics:
            return clearTopics();
        default:
            return Step::done;
    }
}

DatabaseMerge::Step DatabaseMerge::prepare() {
    DataFile& headers = type_ == kKindMail ? Mail : MsgNmbr;
    run_.counters.existing = static_cast<std::uint32_t>(headers.records());
    total_ = run_.counters.existing;
    units_ = 0;
    headers.set(type_ == kKindMail ? MAI.IdKey : MSG.IdKey);
    if (!ControlLock(run_, 1) || !TempFiles(24)) return fail();
    stage_ = kStage;
    return Step::more;
}

bool DatabaseMerge::mergeToTemp() {
    NHR.file.clear();
    NHR.INTERNAL = 1;  // every staged record goes to the one target
    std::string address, name;
    if (type_ == kKindMail) {
        const std::uint32_t id = run_.nextId++;
        NHR.MSGNUMBER = id;
        NHR.REFNUMBER = id;
        NHR.HEADING = MAI.SUBJECT;
        const std::uint32_t mailId = MAI.MAILID, fromId = MAI.FROMID, toId = MAI.TOID;
        const bool received = MAI.TOID != MAI.PAIRID;
        NHR.MAILTYPE = received ? 1 : 2;
        NHR.DUMMY = MAI.DUMMY;
        NHR.DATE = MAI.DATE;
        NHR.TIME = MAI.TIME;
        NHR.RECIPTYPE = "TO";
        const std::string boxAddress = def_.targetAddress.str();
        const std::string boxName = firstChars(def_.targetName.view(), kName);
        personOf(received ? fromId : toId, 2, address, name);
        if (received) {
            NHR.R_CISADRESS = boxAddress;
            NHR.R_NAME = boxName;
            NHR.S_CISADRESS = address;
            NHR.S_NAME = name;
        } else {
            NHR.S_CISADRESS = boxAddress;
            NHR.S_NAME = boxName;
            NHR.R_CISADRESS = address;
            NHR.R_NAME = name;
        }
        textOf(mailId);
    } else {
        const std::uint32_t number = MSG.MSGNUMBER, ref = MSG.REFNUMBER;
        const std::uint32_t fromId = MSG.FROMID, toId = MSG.TOID;
        NHR.MSGNUMBER = number;
        NHR.REFNUMBER = ref;
        NHR.DUMMY = MSG.DUMMY;
        NHR.DATE = MSG.DATE;
        SEC.file.clear();
        SEC.SECSYSID = MSG.SECSYSID;
        if (Sections.get(SEC.SysIdKey)) {
            NHR.SECTIONNUMBER = SEC.SECTIONNUMBER;
            NHR.SEC_DESCRIPTION = SEC.DESCRIPTION;
        }
        THR.file.clear();
        THR.THREADNUMBER = MSG.THREADNUMBER;
        if (Threads.get(THR.ThreadKey)) NHR.HEADING = THR.HEADING;
        personOf(fromId, 1, address, name);
        NHR.S_CISADRESS = address;
        NHR.S_NAME = name;
        personOf(toId, 1, address, name);
        NHR.R_CISADRESS = address;
        NHR.R_NAME = name;
        textOf(number);
        if (type_ == kKindNewsgroup) {
            stageId(number);
            if (ref != number) stageId(ref);
        }
    }
    return UppDat(NHR.file, kOpAppend, kReport) == 1;
}

DatabaseMerge::Step DatabaseMerge::stageBatch(int batchSize) {
    DataFile& headers = type_ == kKindMail ? Mail : MsgNmbr;
    int count = 0;
    for (;;) {
        // The id keys run from the highest id down: the oldest come first from the end.
        if (!headers.previous()) {
            closeFiles();
            stage_ = kSwitch;
            return Step::more;
        }
        ++units_;
        if (!mergeToTemp()) return fail();
        ++run_.counters.converted;
        if (++count >= batchSize) return Step::more;
    }
}

DatabaseMerge::Step DatabaseMerge::switchToTarget() {
    if (!ControlLock(run_, 2)) {
        stage_ = kEnd;
        return Step::done;
    }
    // Only a database of the source's kind can take the staged records.
    const std::uint8_t sourceType = type_;
    if (!makeCurrent(def_.targetId) || type_ != sourceType) return fail();
    run_.SourceLabel = "TemporaryFile";
    run_.TargetLabel = FOR.DESCRIPTION.view();
    openFiles();
    if (type_ == kKindMail) {
        // The MailBox's owner is one side of every mail: without that person nothing is merged.
        Mem.PersonID = FOR.PERSONID;
        PER.file.clear();
        PER.PERSONID = Mem.PersonID;
        if (!Person.get(PER.PersonKey)) return fail();
        run_.OwnerLastName = PER.LASTNAME.view();
        run_.counters.existing = static_cast<std::uint32_t>(Mail.records());
    } else {
        run_.counters.existing = static_cast<std::uint32_t>(MsgNmbr.records());
    }
    sections_.clear();
    if (type_ != kKindMail) {
        Sections.set();
        while (Sections.next())
            sections_.push_back({SEC.SECTIONNUMBER, SEC.SECSYSID, SEC.DESCRIPTION.str()});
    }
    counts_.clear();
    total_ = static_cast<std::uint32_t>(NHR.file.records());
    units_ = 0;
    NHR.file.set(NHR.MSGKEY);
    stage_ = kMerge;
    return Step::more;
}

bool DatabaseMerge::sectionOf(std::uint32_t& id) {
    for (const Section& s : sections_) {
        if (s.number == NHR.SECTIONNUMBER && NHR.SEC_DESCRIPTION == s.description) {
            id = s.id;
            return true;
        }
    }
    id = NextNr();
    if (id == 0) return false;  // told by NextNr
    SEC.file.clear();
    SEC.SECTIONNUMBER = NHR.SECTIONNUMBER;
    SEC.SECSYSID = id;
    SEC.DESCRIPTION = NHR.SEC_DESCRIPTION;
    SEC.MSGCOUNT = 0;
    if (!UppDat(Sections, kOpAdd, kReportAndRollBack)) return false;
    sections_.push_back({NHR.SECTIONNUMBER, id, NHR.SEC_DESCRIPTION.str()});
    return true;
}

std::uint8_t DatabaseMerge::mergeMsg(ImportedIds& ids, std::uint32_t& sectionId) {
    sectionId = 0;
    if (type_ == kKindForum) {
        // A number the target holds is the same message: it is not merged twice.
        MSG.file.clear();
        MSG.MSGNUMBER = NHR.MSGNUMBER;
        if (MsgNmbr.get(MSG.IdKey)) return kMsgSkipped;
    }
    if (type_ != kKindMail && !sectionOf(sectionId)) return kMsgFailed;
    return ImportMsg(run_, type_, sectionId, ids, startTime_, startDate_);
}

bool DatabaseMerge::commitNow() {
    // The counts of the transaction's messages go in with them.
    if (!counts_.write()) {
        dropTransaction();  // the failing write has rolled back and told
        return false;
    }
    commit();
    if (TransCheck() != 0) {
        dropTransaction();
        return false;
    }
    inTransaction_ = false;
    changes_ = 0;
    return true;
}

DatabaseMerge::Step DatabaseMerge::mergeBatch(int batchSize) {
    begun_ = true;
    if (!inTransaction_) {
        logout(kWaitSeconds, transactionFiles(type_));
        if (TransCheck() != 0) return fail();
        inTransaction_ = true;
        changes_ = 0;
    }
    int count = 0;
    bool finished = false;
    for (;;) {
        if (!NHR.file.next()) {
            finished = true;
            break;
        }
        ++units_;
        ImportedIds ids;
        std::uint32_t sectionId = 0;
        switch (mergeMsg(ids, sectionId)) {
            case kMsgImported:
                ++run_.counters.imported;
                ++changes_;
                counts_.add(type_, ids, sectionId);
                break;
            case kMsgSkipped:
                ++run_.counters.skipped;
                break;
            default:
                return fail();
        }
        if (++count > batchSize) break;
    }
    if ((finished || changes_ > kCommitAfter) && !commitNow()) return fail();
    if (finished) {
        begun_ = false;
        stage_ = kPersonCounts;
    }
    return Step::more;
}

DatabaseMerge::Step DatabaseMerge::addCounts() {
    // The counts went in with their messages, each in the transaction that committed them.
    if (stage_ == kSectionCounts || (stage_ == kPersonCounts && type_ == kKindMail)) {
        TempFiles(type_ == kKindMail ? 25 : 23);
        stage_ = kTopics;
    } else {
        stage_ = stage_ == kPersonCounts ? kThreadCounts : kSectionCounts;
    }
    return Step::more;
}

DatabaseMerge::Step DatabaseMerge::clearTopics() {
    // The topics are looked for again in the messages that came in.
    OP_CLOSE(kOpen, 1);
    Codes.lock(kLockSeconds);
    Codes.set();
    while (Codes.next()) {
        COD.DATE = 0;
        COD.TIME = 0;
        UppDat(Codes, kOpChange, kReport);
    }
    Codes.unlock();
    OP_CLOSE(kClose, 1);
    closeFiles();
    stage_ = kEnd;
    return Step::done;
}

}  // namespace qv
