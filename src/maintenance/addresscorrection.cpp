// The correction of person addresses (see addresscorrection.h).
#include "maintenance/addresscorrection.h"

#include <algorithm>

#include "core/aisinb.h"
#include "core/exportformats.h"
#include "core/recordservices.h"
#include "core/utility.h"
#include "dictionary/dictionary.h"
#include "maintenance/personmessages.h"
#include "readers/cisaddress.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

// Upper widths handed to FindCISAdress when rederive splits a person string into address and name.
constexpr std::size_t kAddressWidth = 60;
constexpr std::size_t kNameWidth = 40;
constexpr char kBar = '\xB3';

// An empty text is not digits, which is what makes isCompuServeId turn down ",12" and "70000,".
// The plain range test does not depend on the locale.
bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A blank right after the separator at `at` goes, unless the separator stands in one of the
// last two places.
bool dropBlankAfter(std::string& s, std::size_t at) {
    // At least three characters must follow the separator, and only one blank goes. With the comma
    // at 5, "70000, 12" (9 characters, 8 < 9) becomes "70000,12", while "70000, 1" (8 characters)
    // keeps its blank and later fails the id test.
    if (at + 3 < s.size() && s[at + 1] == ' ') {
        s.erase(at + 1, 1);
        return true;
    }
    return false;
}

// Both brackets must be there, at the very ends. A lone one stays, and the id test then rejects
// the text.
bool dropBrackets(std::string& s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
        s = s.substr(1, s.size() - 2);
        return true;
    }
    return false;
}

}  // namespace

bool isCompuServeId(std::string_view address) {
    // The split is at the first comma. A second one falls into the right part, which then is not
    // all digits, so "70000,1,2" is no id.
    const std::size_t comma = address.find(',');
    return comma != std::string_view::npos && digits(address.substr(0, comma)) &&
           digits(address.substr(comma + 1));
}

bool isInternetAddress(std::string_view address) {
    const std::size_t at = address.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
           address.find('@', at + 1) == std::string_view::npos &&
           address.find(' ') == std::string_view::npos;
}

// Works on a clipped copy and writes it back only after the id test at the end, so on false the
// caller's text is exactly as it was. Clipping alone is not a change: an id that is already
// canonical gives false, which makes a second call on a mended address harmless.
bool FixCISAddress(std::string& address) {
    std::string s(clip(address));
    if (s.size() < 4) return false;
    // Positions 1 to len - 2: a separator in one of the last two places is not looked at.
    std::size_t stop = std::string::npos, stop2 = std::string::npos;
    // The first comma or at-sign ends the scan and decides the branch below. Full stops before it
    // are only remembered, and the last one seen counts. In "70000.12" the full stop at 5 is
    // found, since 5 + 2 < 8.
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == ',' || s[i] == '@') {
            stop = i;
            break;
        }
        if (s[i] == '.') stop2 = i;
    }
    bool changed = false;
    if (stop != std::string::npos && s[stop] == '@') {
        // The domain is compared without regard to case. An address at another domain is left
        // alone, even when its user part looks like an id.
        if (upper(clip(std::string_view(s).substr(stop + 1))) != upper(ServiceMailDomain))
            return false;
        s = std::string(clip(std::string_view(s).substr(0, stop)));
        // The cut may have left a very short user part, so the length is tested again. Here the
        // first full stop becomes the comma: the user part "70000.12" turns into "70000,12".
        if (s.size() >= 4) {
            for (std::size_t i = 0; i + 2 < s.size(); ++i) {
                if (s[i] != '.') continue;
                s[i] = ',';
                dropBlankAfter(s, i);
                break;
            }
        }
        changed = true;
    } else if (stop != std::string::npos) {
        changed = dropBlankAfter(s, stop);
        // dropBrackets stands left of the || so that it runs even when a blank has gone already.
        // "[70000, 12]" needs both repairs to become "70000,12".
        changed = dropBrackets(s) || changed;
    } else if (stop2 != std::string::npos) {
        // With neither comma nor at-sign found, the full stop is taken for the comma: "[70000.12]"
        // becomes "[70000,12]" and then loses its brackets.
        s[stop2] = ',';
        dropBlankAfter(s, stop2);
        dropBrackets(s);
        changed = true;
    }
    // Only a user id is mended: a member name with a full stop, or at the service's domain,
    // is an address of its own.
    if (!changed || !isCompuServeId(s)) return false;
    address = s;
    return true;
}

// Changes only the person buffer. PER must hold the current record, and tick writes it when this
// gives 1.
std::uint8_t FixCISAddress() {
    std::string address = PER.ADDRESS.str();
    if (!FixCISAddress(address)) return 0;
    PER.ADDRESS = address;
    return 1;
}

void AddressCorrection::start(JobCore& core) {
    core.setUpProgress(Person.records(), "Correcting non wellformed CIS addresses");
    Person.clear();
    // The walk goes in record order, not by a key, so writing a new address or last name does not
    // move a person within it.
    walk_.start(Person, -1);
}

bool AddressCorrection::badlyFormed() const {
    if (PER.ADDRESS.view().empty()) return true;
    if (!mail_) return false;
    return AISINB(1, PER.PERSONSTRING.view(), "CSINET") != 0 ||
           PER.ADDRESS.view().find(kBar) != std::string_view::npos;
}

bool AddressCorrection::renameCopies(std::string_view oldLast, std::string_view newLast,
                                     std::uint32_t id) {
    // The messages hold the short form of the name, so the lookups need the old name in that form
    // too.
    const std::string oldShort(shortName(oldLast)), newShort(shortName(newLast));
    if (mail_) {
        std::vector<std::uint32_t> ids = mailsOf(MAI.FromKey, oldShort, id);
        const std::vector<std::uint32_t> received = mailsOf(MAI.ToKey, oldShort, id);
        ids.insert(ids.end(), received.begin(), received.end());
        // A mail from the person to himself is found by both lookups. Sorting and dropping doubles
        // has each mail read and written once. All numbers are gathered before the first write, so
        // the renaming cannot disturb the lookups by the old name.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (std::uint32_t mail : ids) {
            MAI.MAILID = mail;
            if (!Mail.get(MAI.IdKey)) continue;
            // Each name is changed only where its own id matches, as the other party of the mail
            // may be someone else. The pair name takes the whole last name, the other two its
            // short form.
            if (MAI.FROMID == id) MAI.FROMALPHA = newShort;
            if (MAI.TOID == id) MAI.TOALPHA = newShort;
            if (MAI.PAIRID == id) MAI.PAIRALPHA = newLast;
            if (!UppDat(Mail, kOpChange, kReportAndRollBack)) return false;
        }
        return true;
    }
    // Messages go the same way as mails, over MsgNmbr and without a pair name.
    std::vector<std::uint32_t> ids = messagesOf(MSG.FromKey, oldShort, id);
    const std::vector<std::uint32_t> received = messagesOf(MSG.ToKey, oldShort, id);
    ids.insert(ids.end(), received.begin(), received.end());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (std::uint32_t number : ids) {
        MSG.MSGNUMBER = number;
        if (!MsgNmbr.get(MSG.IdKey)) continue;
        if (MSG.FROMID == id) MSG.FROMALPHA = newShort;
        if (MSG.TOID == id) MSG.TOALPHA = newShort;
        if (!UppDat(MsgNmbr, kOpChange, kReportAndRollBack)) return false;
    }
    return true;
}

// True also when the split yields nothing usable and the person stays as it was, so that tick goes
// on to the next step for the same record.
bool AddressCorrection::rederive() {
    std::string address, name;
    FindCISAdress(mail_ ? 2 : 1, kAddressWidth, address, kNameWidth, name, PER.PERSONSTRING.view());
    // A gateway address is what its form says; anything else must read as an address, not
    // as the last word of a name.
    const bool gateway = mail_ && AISINB(1, PER.PERSONSTRING.view(), "CSINET") != 0;
    // The choice binds loosest: a gateway address only has to be non-empty, any other must pass
    // one of the two form tests.
    if (gateway ? address.empty() : !isCompuServeId(address) && !isInternetAddress(address))
        return true;
    // Kept before PER is overwritten, because the messages are still filed under the old name.
    const std::string oldLast = PER.LASTNAME.str();
    const std::uint32_t id = PER.PERSONID;
    std::string last, first;
    ParseName(last, first, name);
    PER.ADDRESS = address;
    PER.LASTNAME = last;
    PER.FIRSTNAME = first;
    if (!UppDat(Person, kOpChange, kReportAndRollBack)) return false;
    ++rederived_;
    // Read back from the record, so that old and new name are compared in the form the field
    // holds.
    const std::string newLast = PER.LASTNAME.str();
    if (newLast != oldLast) {
        // The person's buffer survives the message walks: its fix below needs it.
        const std::vector<std::uint8_t> image(Person.record(),
                                              Person.record() + Person.recordSize());
        const bool ok = renameCopies(oldLast, newLast, id);
        // The buffer is put back before the result is looked at, so PER holds the person again on
        // both paths.
        std::copy(image.begin(), image.end(), Person.record());
        if (!ok) return false;
    }
    return true;
}

StepResult AddressCorrection::tick(JobCore& core) {
    if (!core.begin({&Person, mail_ ? &Mail : &MsgNmbr})) return StepResult::failed;
    for (;;) {
        if (!walk_.next()) return core.commitOpen() ? StepResult::done : StepResult::failed;
        core.advance();
        // Deriving comes before the repair below, because an address taken from the person string
        // may itself need the canonical form.
        if (badlyFormed() && !rederive()) {
            core.writeFailed();
            return StepResult::failed;
        }
        // The record is written a second time only when the repair changed the buffer. A person
        // with a good address costs no write.
        if (FixCISAddress() == 1 && !UppDat(Person, kOpChange, kReportAndRollBack)) {
            core.writeFailed();
            return StepResult::failed;
        }
        if (core.count(1)) break;
    }
    return core.endBatch() ? StepResult::more : StepResult::failed;
}

}  // namespace qv
