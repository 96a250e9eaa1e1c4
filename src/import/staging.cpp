// The staging files and the id lock (see staging.h).
#include "import/staging.h"

#include <string>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "import/targets.h"
#include "runtime/messages.h"

namespace qv {

namespace {

// The hold of the counter record waits a second a time: five tries wait as long as a
// transaction does.
constexpr int kCounterTries = 5;
constexpr const char* kNotImported = "Messages will not be imported!";
constexpr int kLockSeconds = 5;

void noControlFile() {
    showMessage("No access to Control File!\r\nImport will not proceed!", "Warning!", Icon::Warning,
                kButtonOk, kButtonOk, Silence::Unattended);
}

// Writes `next` into record 1 unless the stored counter is higher; false when the record
// stays held or cannot be written.
bool writeCounterBack(std::uint32_t next) {
    for (int attempt = 0; attempt < kCounterTries; ++attempt) {
        CTL.file.clear();
        CTL.ID = 1;
        Control.hold(1);
        if (Control.get(CTL.IdKey)) {
            if (CTL.NEXTNUMBER >= next) {
                Control.release();
                return true;
            }
            CTL.NEXTNUMBER = next;
            if (Control.put()) return true;
            Control.release();
        } else if (Control.errorCode() == err::kRecordNotFound) {
            // The record went meanwhile: the counter starts again above the run's ids.
            CTL.file.clear();
            CTL.ID = 1;
            CTL.NEXTNUMBER = next;
            if (Control.add()) return true;
        }
    }
    return false;
}

// Builds the keys of a staging file; false (told) for any error but duplicate keys.
bool buildKeys(DataFile& file, const char* caption) {
    if (file.appendKeepsKeys() || file.build() || file.errorCode() == err::kDuplicateKey)
        return true;
    showMessage(std::string(clip(file.errorText())) + "\r\n" + kNotImported, caption, Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
    return false;
}

}  // namespace

bool FlushStaging(DataFile& file, const char* consequence) {
    if (file.flush()) return true;
    showMessage(std::string(clip(file.errorText())) + "\r\n" + consequence, "Warning!",
                Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
    return false;
}

bool ControlLock(ImportRun& run, int mode) {
    if (mode == 1) {
        OP_CLOSE(kOpen, 2, 8);
        // The lock comes first, so that no other instance takes an id between the read and it.
        bool ok = Control.isOpen() && Control.lock(kLockSeconds);
        if (ok) {
            CTL.file.clear();
            CTL.ID = 1;
            ok = Control.get(CTL.IdKey) && CTL.NEXTNUMBER != 0;
            if (!ok) Control.unlock();
        }
        if (!ok) {
            noControlFile();
            return false;
        }
        run.nextId = CTL.NEXTNUMBER;
        LendIdCounter(&run.nextId);
        run.setHoldsCounter(true);
        return true;
    }
    if (mode != 2) return true;

    EndIdLoan();  // the run's copy covers what was lent
    run.setHoldsCounter(false);
    Control.unlock();
    if (!writeCounterBack(run.nextId)) {
        noControlFile();
        return false;
    }
    // A commit that failed lost staged records: none of the run may be imported then.
    if (!FlushStaging(TID.file, kNotImported) || !FlushStaging(NHR.file, kNotImported)) {
        NHR.file.unlock();
        return false;
    }
    const bool staged = buildKeys(NHR.file, "NewHR Key Build Error!");
    NHR.file.unlock();
    if (!staged) return false;
    TID.file.lock(kLockSeconds);
    const bool ids = buildKeys(TID.file, "TempID Key Build Error!");
    TID.file.unlock();
    return ids;
}

std::uint8_t TempFiles(int code) {
    switch (code) {
        case 24: {
            OP_CLOSE(kRemove, 10, 19, 24);
            OP_CLOSE(kOpen, 10, 18, 24, 19);
            // Files left behind by a run of another instance are not this run's to append to.
            bool ok = true;
            for (DataFile* f : {&NHR.file, &TID.file, &CCT.file})
                ok = ok && f->isOpen() && f->records() == 0;
            ok = ok && NHR.file.lock(kLockSeconds);
            if (!ok) {
                showMessage("The file " + std::string(clip(NHR.file.name())) +
                                " is in use by another import!",
                            "Warning!", Icon::Warning, kButtonOk, kButtonOk, Silence::Unattended);
                return 0;
            }
            NHR.file.stream();
            CCT.file.stream();
            TID.file.stream();
            return 1;
        }
        case 23:
        case 25: {
            const std::int64_t count = code == 23 ? MsgNmbr.records() : Mail.records();
            FOR.file.clear();
            FOR.ID = Mem.ForumNumber;
            if (!HoldRec(Forums, FOR.ForumKey, 1, 5)) return 0;
            FOR.MSGCOUNT = static_cast<std::uint32_t>(count);
            FOR.COUNTFLAG = 0;
            return UppDat(Forums, kOpChange, kReport);
        }
        default:
            return 1;
    }
}

void CancelReading(ImportRun& run) {
    NHR.file.flush();
    NHR.file.unlock();
    if (!run.holdsCounter()) return;
    const std::uint32_t lent = EndIdLoan();
    run.setHoldsCounter(false);
    Control.unlock();
    // The staged ids go with the run; ids that NextNr handed out meanwhile may be in use.
    if (lent != 0 && !writeCounterBack(lent)) noControlFile();
}

void CloseRun(ImportRun& run) {
    if (run.holdsCounter()) CancelReading(run);
    DbQueueEmpty(run);
    OP_CLOSE(kClose, 8, 2, 18);
    // The source files, whatever stage the run ended in: raw blocks, companion, xBase tables.
    OP_CLOSE(kCloseNow, 12, 31, 11, 20, 21, 40);
    OP_CLOSE(kRemove, 10, 19, 24);
}

}  // namespace qv
