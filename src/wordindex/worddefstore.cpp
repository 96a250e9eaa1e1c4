// The stored word definition (see worddefstore.h).
#include "wordindex/worddefstore.h"

#include "core/filelayer.h"
#include "core/recordservices.h"
#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "wordindex/wordchars.h"

namespace qv {

// Moves the four character tables between memory and the Control records, one slice per record.
// Loading sets the built-in entries first and lets the stored slices overwrite them; saving takes
// the tables as they stand. Both open Control once around their loop, and the slot functions rely
// on that while sharing the CTL record buffer.
bool GetWordDefSlot(int record, int slot) {
    CTL.file.clear();
    CTL.ID = static_cast<std::uint8_t>(record);
    if (Control.get(CTL.IdKey)) {
        WordDefSliceFromField(slot, CTL.CTLFIELD.data());
        return false;
    }
    // Only a missing record may be created; any other error is reported, and the caller falls back
    // to the defaults.
    if (Control.errorCode() != err::kRecordNotFound) {
        CTL.file.clear();
        return true;
    }
    // A first start: the record is made from what the tables hold now.
    CTL.file.clear();
    CTL.ID = static_cast<std::uint8_t>(record);
    CTL.NEXTNUMBER = 0;
    WordDefSliceToField(slot, CTL.CTLFIELD.data());
    UppDat(Control, kOpAdd, kReport);
    return false;
}

void PutWordDefSlot(int record, int slot) {
    CTL.file.clear();
    CTL.ID = static_cast<std::uint8_t>(record);
    CTL.NEXTNUMBER = 0;
    if (!HoldRec(Control, CTL.IdKey, 1, 5)) return;
    WordDefSliceToField(slot, CTL.CTLFIELD.data());
    UppDat(Control, kOpChange, kReport);
}

void LoadWordDefinition() {
    MasIdx.send("FULLBUILD=OFF");
    (void)UpperCaseMap();
    DefaultWordDefinition();
    OP_CLOSE(kOpen, 8);
    bool failed = false;
    for (int slot = 1; slot <= kWordDefSlots; ++slot)
        if (GetWordDefSlot(10 + slot, slot)) failed = true;
    OP_CLOSE(kClose, 8);
    // Done after the loop, so one unreadable slice also discards those that were read, and stored
    // and default parts never mix.
    if (failed) ResetWordDefinition();
}

void SaveWordDefinition() {
    OP_CLOSE(kOpen, 8);
    for (int slot = 1; slot <= kWordDefSlots; ++slot) PutWordDefSlot(10 + slot, slot);
    OP_CLOSE(kClose, 8);
}

// The settings store loads and saves the tables through this.
const bool registered = (RegisterWordDefinition(LoadWordDefinition, SaveWordDefinition), true);

}  // namespace qv
