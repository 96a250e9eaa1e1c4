// The importing phase of a run (see stagedimport.h for its stages).
#include "import/stagedimport.h"

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/importmsg.h"
#include "import/staging.h"
#include "import/targets.h"
#include "readers/framework.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

constexpr int kWaitSeconds = 5;
constexpr int kLockSeconds = 5;

std::vector<int> filesOf(std::uint8_t type) {
    if (type == kKindMail) return {13, 4, 5, 17, 23, 9};
    if (type == kKindNewsgroup) return {3, 4, 5, 6, 7, 23, 25};
    return {3, 4, 5, 6, 7, 23};
}

// The files of a stage-0 transaction. PLINK is among them: AddPers removes aliases that point
// at nobody, and a roll-back must bring them back with the person it added.
std::vector<DataFile*> transactionFiles(std::uint8_t type) {
    if (type == kKindMail) return {&Mail, &MsgText, &Person, &PLINK, &Control, &SIndex};
    std::vector<DataFile*> files = {&MsgNmbr,  &MsgText, &Person, &PLINK,
                                    &Sections, &Threads, &Control};
    files.push_back(type == kKindNewsgroup ? &MST.file : &IMP.file);
    return files;
}

// Whether the batch is used up once this unit is counted: a batch ends after the unit that
// makes its count exceed the batch size.
bool batchUsed(int& count, int batchSize) {
    return ++count > batchSize;
}

}  // namespace

StagedImport::StagedImport(ImportRun& run, std::int32_t startDate, std::int32_t startTime)
    : run_(run), startDate_(startDate), startTime_(startTime) {}

StagedImport::~StagedImport() {
    cancel();
    closeDatabase();
}

void StagedImport::cancel() {
    if (inTransaction_) commitNow();
}

void StagedImport::stopAfterThisDatabase() {
    stopping_ = true;
    if (inTransaction_) commitNow();
}

StagedImport::Step StagedImport::step(int batchSize) {
    switch (stage_) {
        case kNextTargetDb:
            return nextTargetDb();
        case kRecords:
            return importRecords(batchSize);
        case kCopies:
            return addCopies(batchSize);
        case kPersonCounts:
        case kThreadCounts:
        case kSectionCounts:
            return addCounts();
        case kSaveFile:
            return buildSaveFile();
        default:
            return Step::done;
    }
}

StagedImport::Step StagedImport::fail() {
    // The failing write rolled the transaction back; nothing of it may be committed later.
    if (inTransaction_) dropTransaction();
    if (inTransaction()) rollback();
    return Step::failed;
}

void StagedImport::dropTransaction() {
    if (inTransaction()) rollback();
    inTransaction_ = false;
    // Its messages are not in the database: the counter shows what was committed.
    run_.counters.imported -= static_cast<std::uint32_t>(changes_);
    changes_ = 0;
    counts_.clear();
}

bool StagedImport::begin(const std::vector<DataFile*>& files) {
    logout(kWaitSeconds, files);
    if (TransCheck() != 0) return false;
    inTransaction_ = true;
    changes_ = 0;
    return true;
}

bool StagedImport::commitNow() {
    // The counts of the transaction's messages go in with them, so that a kill or a failed
    // commit can never keep the one without the other.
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

void StagedImport::closeDatabase() {
    for (int number : openFiles_) OP_CLOSE(kClose, number);
    openFiles_.clear();
}

StagedImport::Step StagedImport::nextTargetDb() {
    auto& queue = run_.targets.byName;
    if (stopping_) queue.clear();
    if (queue.empty()) {
        closeDatabase();
        stage_ = kSaveFile;
        return Step::more;
    }
    const TargetDb db = queue.begin()->second;
    if (!DbQueue(run_, 1, db.name)) return fail();
    closeDatabase();
    openFiles_ = filesOf(db.type);
    for (int number : openFiles_) OP_CLOSE(kOpen, number);
    queue.erase(queue.begin());
    database_ = db.id;
    type_ = db.type;

    sections_.clear();
    if (type_ == kKindMail) {
        run_.counters.existing = static_cast<std::uint32_t>(Mail.records());
    } else {
        run_.counters.existing = static_cast<std::uint32_t>(MsgNmbr.records());
        Sections.set();
        while (Sections.next())
            sections_.push_back({SEC.SECTIONNUMBER, SEC.SECSYSID, SEC.DESCRIPTION.str()});
    }
    counts_.clear();
    NHR.file.clear();
    NHR.INTERNAL = database_;
    NHR.MSGNUMBER = 0;
    NHR.file.setFrom(NHR.MSGKEY);
    stage_ = kRecords;
    return Step::more;
}

bool StagedImport::sectionOf(std::uint32_t& id) {
    id = 0;
    if (type_ == kKindMail) return true;
    for (const Section& s : sections_) {
        if (type_ == kKindNewsgroup ||
            (s.number == NHR.SECTIONNUMBER && NHR.SEC_DESCRIPTION == s.description)) {
            id = s.id;
            return true;
        }
    }
    const std::uint32_t sectionId = type_ == kKindNewsgroup ? 1 : NextNr();
    if (sectionId == 0) return false;  // told by NextNr
    SEC.file.clear();
    SEC.SECTIONNUMBER = NHR.SECTIONNUMBER;
    SEC.SECSYSID = sectionId;
    SEC.DESCRIPTION = NHR.SEC_DESCRIPTION;
    SEC.MSGCOUNT = 0;
    if (!UppDat(Sections, kOpAdd, kReportAndRollBack)) return false;
    sections_.push_back({NHR.SECTIONNUMBER, sectionId, NHR.SEC_DESCRIPTION.str()});
    id = sectionId;
    return true;
}

StagedImport::Step StagedImport::importRecords(int batchSize) {
    if (!stopping_ && !inTransaction_ && !begin(transactionFiles(type_))) return fail();
    int count = 0;
    bool finished = stopping_;
    while (!finished) {
        if (!NHR.file.next() || NHR.INTERNAL != database_) {
            finished = true;
            break;
        }
        ++units_;
        std::uint32_t sectionId = 0;
        if (!sectionOf(sectionId)) return fail();
        ImportedIds ids;
        switch (ImportMsg(run_, type_, sectionId, ids, startTime_, startDate_)) {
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
        if (batchUsed(count, batchSize)) break;
    }
    if (finished) {
        stage_ = kPersonCounts;
        units_ = 0;
        if (type_ == kKindMail && CCT.file.records() > 0) {
            if (!FlushStaging(CCT.file, "The carbon copies will not be imported!")) {
                commitNow();
                return fail();
            }
            CCT.file.lock(kLockSeconds);
            if (CCT.file.appendKeepsKeys() || CCT.file.build()) {
                CCT.file.set(CCT.IdKey);
                copyMail_ = 0;
                copyMailThere_ = false;
                stage_ = kCopies;
            }
            CCT.file.unlock();
        }
    }
    if (inTransaction_ && (finished || changes_ > kCommitAfter) && !commitNow()) return fail();
    return Step::more;
}

StagedImport::Step StagedImport::addCopies(int batchSize) {
    if (!begin({&Mail, &CCR.file})) return fail();
    int count = 0;
    for (;;) {
        if (!CCT.file.next()) {
            stage_ = kPersonCounts;
            break;
        }
        ++units_;
        if (CCT.MAILID != copyMail_) {
            copyMail_ = CCT.MAILID;
            MAI.file.clear();
            MAI.MAILID = copyMail_;
            // The copies of a mail that was not imported (a duplicate) are passed over.
            copyMailThere_ = Mail.get(MAI.IdKey);
            if (copyMailThere_) {
                MAI.CCR = 1;
                if (!UppDat(Mail, kOpChange, kReportAndRollBack)) return fail();
            }
        }
        std::string unused, address = CCT.R_CISADRESS.str();
        if (copyMailThere_ && OwnAddress(run_, 1, 0, unused, address) != 0) {
            CCR.file.clear();
            CCR.MAILID = CCT.MAILID;
            CCR.R_NAME = CCT.R_NAME;
            CCR.R_CISADRESS = CCT.R_CISADRESS;
            CCR.RECIPTYPE = CCT.RECIPTYPE;
            if (!UppDat(CCR.file, kOpAppend, kReportAndRollBack)) return fail();
        }
        if (batchUsed(count, batchSize)) break;
    }
    if (!commitNow()) return fail();
    if (stage_ == kPersonCounts) {
        if (!CCR.file.appendKeepsKeys()) CCR.file.build();  // its errors do not matter
        units_ = 0;
    }
    return Step::more;
}

StagedImport::Step StagedImport::addCounts() {
    // The counts went in with their messages, each in the transaction that committed them;
    // what is left of these stages is their turn and the database's count in the list.
    // A newsgroup's one section is counted as a forum's sections are: its count is shown.
    const bool databaseDone =
        (stage_ == kPersonCounts && type_ == kKindMail) || stage_ == kSectionCounts;
    if (!databaseDone) {
        stage_ = stage_ == kPersonCounts ? kThreadCounts : kSectionCounts;
        return Step::more;
    }
    TempFiles(type_ == kKindMail ? 25 : 23);
    stage_ = kNextTargetDb;
    return Step::more;
}

StagedImport::Step StagedImport::buildSaveFile() {
    stage_ = kEnd;
    if (!run_.AllowReimp) {
        IMP.file.lock(kLockSeconds);
        const bool built = IMP.file.appendKeepsKeys() || IMP.file.build() ||
                           IMP.file.errorCode() == err::kDuplicateKey;
        const std::string error(clip(IMP.file.errorText()));
        IMP.file.unlock();
        if (!built) {
            showMessage(error + "\r\n" + "Message SaveFile can not be built!", "Key Build Error!",
                        Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
            return Step::done;
        }
    }
    // A run stopped before its end (too little room on the disk) has not imported everything
    // it staged: it ends with errors, though what it imported is whole.
    if (!stopping_) result_ = 1;
    return Step::done;
}

}  // namespace qv
