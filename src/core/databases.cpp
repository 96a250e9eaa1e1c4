// Persons, the description record and the removal of a database (see databases.h).
#include "core/databases.h"

#include <cstring>

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "core/utility.h"
#include "dictionary/dictionary.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv {

namespace {

// Returns 0 on success and 1 on failure. Both failures roll back the transaction, so the caller's
// earlier changes in it are lost too.
std::uint8_t addPerson(const std::string& lookup, const std::string& address,
                       const std::string& name) {
    // Clearing first keeps values of the person read before out of the new record.
    PER.file.clear();
    const std::uint32_t id = NextNr();
    if (id == 0) {
        showMessage(
            "A new person ID could not be generated \r\nThe last transaction is rolled back.",
            std::string(clip(Person.name())), Icon::Warning, kButtonOk, kButtonOk,
            Silence::Unattended);
        rollback();
        return 1;
    }
    PER.PERSONID = id;
    PER.PERSONSTRING = lookup;
    PER.ADDRESS = address;
    std::string last, first;
    ParseName(last, first, name);
    PER.LASTNAME = last;
    PER.FIRSTNAME = first;
    return UppDat(Person, kOpAdd, kReportAndRollBack) ? 0 : 1;
}

}  // namespace

std::uint8_t AddPers(const std::string& address, const std::string& name) {
    // The same upper-case key serves both files: name "Ann Lee" and address "a@b" give "ANN LEE
    // A@B". Person is searched first, then the aliases in PLINK, and a new person is added only
    // when neither leads to one.
    const std::string lookup = upper(std::string(clip(name)) + " " + address);
    PER.file.clear();
    PER.PERSONSTRING = lookup;
    if (Person.get(PER.StringKey)) return 0;
    PLI.file.clear();
    PLI.PERSONSTRING = lookup;
    if (!PLINK.get(PLI.StringKey)) return addPerson(lookup, address, name);
    PER.file.clear();
    PER.PERSONID = PLI.PERSONID;
    if (Person.get(PER.PersonKey)) return 0;
    // The alias points at a person that is gone: a new person takes its place.
    if (addPerson(lookup, address, name) != 0) return 1;
    // The alias goes only after the new person is stored. The delete relies on the PLI record read
    // above, which addPerson leaves alone.
    return UppDat(PLINK, kOpDelete, kReportAndRollBack) ? 0 : 1;
}

// Returns 1 when the record is up to date or was written, 0 on failure, the reverse of AddPers.
std::uint8_t UpdREF(int mode) {
    OP_CLOSE(kOpen, 22);
    // The records are compared byte by byte below, so fields that are not set here need a defined
    // content.
    REF.file.clear();
    REF.TYPE = FOR.TYPE;
    REF.DESCRIPTION = FOR.DESCRIPTION;
    if (FOR.TYPE == 2) {
        REF.PERSONID = static_cast<std::int32_t>(FOR.PERSONID.get());
        REF.MAILADDRESS = FOR.MAILADDRESS;
        // Stops at the first blank address; those behind it are not copied.
        for (std::size_t i = 1; i <= 10 && !FOR.ALTADDRESS[i].view().empty(); ++i)
            REF.ALTADDRESS[i] = FOR.ALTADDRESS[i];
    }
    // Reading the stored record overwrites the buffer, so the wanted content is saved first. It is
    // copied back over the record just read only if the two differ, which spares a needless write.
    const std::string built(reinterpret_cast<const char*>(REF.file.record()),
                            REF.file.recordSize());
    std::uint8_t result = 1;
    if (REF.file.records() > 0) {
        if (!REF.file.getPointer(1)) {
            result = 0;  // what cannot be read is not known to be up to date
        } else if (std::memcmp(REF.file.record(), built.data(), built.size()) != 0) {
            std::memcpy(REF.file.record(), built.data(), built.size());
            result = UppDat(REF.file, kOpChange, mode);
        }
    } else {
        result = UppDat(REF.file, kOpAdd, mode);
    }
    OP_CLOSE(kClose, 22);
    return result;
}

std::uint8_t RemoveDatabase() {
    const std::uint32_t db = Mem.ForumNumber;
    OP_CLOSE(kOpen, 2, 34, 35);
    // Both locks are needed before anything changes. If either fails, the function returns 0 with
    // all records untouched.
    if (!BAT.file.lock(5) || !TIM.file.lock(5)) {
        BAT.file.unlock();
        OP_CLOSE(kClose, 2, 34, 35);
        return 0;
    }
    BAT.file.stream();
    TIM.file.stream();
    BAT.file.set();
    while (BAT.file.next()) {
        if (BAT.DATABASE == db) {
            BAT.DATABASE = 0;
            BAT.FORUMMSG = 0;
        }
        if (BAT.MAILBOX == db) {
            BAT.MAILBOX = 0;
            BAT.MAILMSG = 0;
        }
        // A batch survives while it still has messages for another database. With DATABASE equal
        // to db, FORUMMSG 3 and MAILMSG 2 it is kept with FORUMMSG 0; with MAILMSG and
        // NEWSGROUPMSG both 0 it is deleted.
        if (BAT.MAILMSG == 0 && BAT.FORUMMSG == 0 && BAT.NEWSGROUPMSG == 0) {
            const std::uint32_t id = BAT.ID;
            TIM.file.clear();
            TIM.BATCHID = id;
            // Starts at the batch's first timer in key order, and the loop stops at the first
            // timer of another batch. The timers go before the batch they belong to.
            TIM.file.setFrom(TIM.BATCHKEY);
            while (TIM.file.next() && TIM.BATCHID == id) UppDat(TIM.file, kOpDelete, kReport);
            UppDat(BAT.file, kOpDelete, kReport);
        } else {
            UppDat(BAT.file, kOpChange, kReport);
        }
    }
    BAT.file.flush();
    TIM.file.flush();
    BAT.file.unlock();
    TIM.file.unlock();
    FOR.file.clear();
    FOR.ID = db;
    // The description record goes last, after the batches have dropped their references to it, and
    // only if it can be held.
    if (HoldRec(Forums, FOR.ForumKey, 1, 5)) UppDat(Forums, kOpDelete, kReport);
    OP_CLOSE(kClose, 2, 34, 35);
    return 1;
}

}  // namespace qv
