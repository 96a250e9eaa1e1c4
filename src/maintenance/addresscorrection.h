// The correction of badly formed person addresses, the first step (50) of both duplicate
// merges: the address is the key by which two persons are found to be one, so it is repaired
// before duplicates are looked for.
//
// For every person of the active database, in record order, one batch per timer event, in a
// transaction over Person and the header file (Mail, or MsgNmbr):
//   1. a badly formed address (blank; in a mailbox also a person string holding the word
//      "CSINET", or an address holding the byte 0xB3) is derived afresh from the person string
//      with FindCISAdress, and the name copies in the messages follow a changed last name. What
//      the split yields is taken only when it is an address (a CompuServe user id, an Internet
//      address, or what the "CSINET" gateway form names): a name split at its last blank is no
//      address, and taking it would make "JOHN SMITH" and "ANNA SMITH" one person. Otherwise
//      the person stays as it was.
//   2. FixCISAddress brings a CompuServe user id into its canonical form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "maintenance/jobframe.h"

namespace qv {

// Brings PER.ADDRESS into the canonical form of a CompuServe user id (digits, a comma,
// digits): a full stop in the place of the comma, a blank after the comma, square brackets
// and the Internet form at ServiceMailDomain are mended. Only an address whose user part is
// such an id is changed; a member name ("john.smith@" the service) stays as it is. 1 when the
// address changed; the caller writes the record.
std::uint8_t FixCISAddress();
// The same rule on a text; true when it changed `address`.
bool FixCISAddress(std::string& address);

// Whether `address` is a canonical CompuServe user id.
bool isCompuServeId(std::string_view address);
// Whether `address` is an Internet address: something on both sides of one at-sign, no blank.
bool isInternetAddress(std::string_view address);

// Step 50 of a duplicate merge.
class AddressCorrection {
public:
    explicit AddressCorrection(bool mail) : mail_(mail) {}

    // Sizes the bar over the persons, shows the step's text, positions the walk.
    void start(JobCore& core);
    // One batch; done at the end of the file (the transaction committed), failed when a
    // write failed (rolled back) or a transaction could not begin.
    StepResult tick(JobCore& core);
    void pause() { walk_.hold(); }
    std::int64_t rederived() const { return rederived_; }

private:
    bool badlyFormed() const;
    // Derives address and name afresh; false when a write failed.
    bool rederive();
    bool renameCopies(std::string_view oldLast, std::string_view newLast, std::uint32_t id);

    bool mail_;
    Walk walk_;
    std::int64_t rederived_ = 0;
};

}  // namespace qv
