// The work behind the person windows (see personservices.h).
#include "maintenance/personservices.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "core/recordservices.h"
#include "dictionary/dictionary.h"
#include "import/personcounts.h"
#include "runtime/bytestring.h"
#include "runtime/errors.h"
#include "runtime/messages.h"
#include "runtime/transaction.h"

namespace qv {
namespace {

constexpr std::size_t kShortNameWidth = 10;
constexpr std::size_t kListNameWidth = 35;
constexpr std::size_t kMergeNameWidth = 40;
constexpr int kWaitSeconds = 5;

bool mailbox() {
    return Mem.ForumType == 2;
}

std::string_view cut(std::string_view text, std::size_t width) {
    return clip(text.substr(0, std::min(width, text.size())));
}

// Points one role at the new person when it names the old one; true when that changed the
// record (a rename that keeps the short name leaves the sender's copy as it was).
bool moveRole(ULongField& id, StrField& copy, std::uint32_t fromId, std::uint32_t toId,
              std::string_view toName) {
    if (id != fromId) return false;
    if (id == toId && compareClipped(copy.view(), toName) == 0) return false;
    id = toId;
    copy = toName;
    return true;
}

// Walks the run (copy, id) of `key` from the newest on (the id fields after the name copy and
// the person id descend, so their highest values come first) and lets `move` point each
// message's roles at the new person, rewriting the message where the walk finds it: a walk goes
// on past the records it rewrites. False when a write failed (reported and rolled back) or the
// file could not be read to the end of the run (`*readFailed`).
bool moveRun(DataFile& file, int key, StrField& copy, ULongField& person, std::uint32_t id,
             std::string_view name, const std::function<bool()>& move, bool* readFailed) {
    file.clear();
    copy = name;
    person = id;
    if (mailbox()) {
        MAI.DATE = std::numeric_limits<std::int32_t>::max();
        MAI.TIME = std::numeric_limits<std::int32_t>::max();
        MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
    } else {
        MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
    }
    *readFailed = true;
    if (!file.setFrom(key)) return false;
    while (file.next()) {
        if (person != id || !SameNameCopy(copy, name)) break;
        if (move() && UppDat(file, kOpChange, kReportAndRollBack) == 0) {
            *readFailed = false;
            return false;
        }
    }
    *readFailed = file.errorCode() != err::kRecordNotAvailable && file.errorCode() != 0;
    return !*readFailed;
}

}  // namespace

bool SameNameCopy(const StrRef& copy, std::string_view name) {
    return compareClipped(upper(copy.view()), upper(name)) == 0;
}

const char* PersonHelpTopic() {
    switch (Mem.ForumType) {
        case 2:
            return "~Mail_Partners";
        case 3:
            return "~Newsgroup_Participants";
        default:
            return "~Forum_Members";
    }
}

std::string PersonListName(std::string_view lastName, std::string_view firstName) {
    const std::string_view last = clip(lastName);
    if (last.empty()) return {};
    std::string name = std::string(last) + "," + std::string(clip(firstName));
    return name.substr(0, std::min(name.size(), kListNameWidth));
}

std::string MergeListName(std::string_view lastName, std::string_view firstName) {
    const std::string_view last = clip(lastName), first = clip(firstName);
    std::string name;
    if (last.empty())
        name = first;
    else if (first.empty())
        name = last;
    else
        name = std::string(last) + "," + std::string(first);
    return name.substr(0, std::min(name.size(), kMergeNameWidth));
}

// The partner walk (the first) moves every role of a mail; the walks after it meet only the
// messages it did not name, and those it moved only where the short name stayed the same.
bool MovePersonCopies(std::uint32_t fromId, std::string_view fromLast, std::uint32_t toId,
                      std::string_view toLast) {
    const std::string_view fromShort = cut(fromLast, kShortNameWidth);
    const std::string_view toShort = cut(toLast, kShortNameWidth);
    DataFile& file = mailbox() ? Mail : MsgNmbr;
    bool readFailed = false;
    bool ok = true;
    if (mailbox()) {
        auto move = [&] {
            bool changed = moveRole(MAI.PAIRID, MAI.PAIRALPHA, fromId, toId, toLast);
            changed = moveRole(MAI.FROMID, MAI.FROMALPHA, fromId, toId, toShort) || changed;
            return moveRole(MAI.TOID, MAI.TOALPHA, fromId, toId, toShort) || changed;
        };
        ok = moveRun(Mail, MAI.PairKey, MAI.PAIRALPHA, MAI.PAIRID, fromId, clip(fromLast), move,
                     &readFailed) &&
             moveRun(Mail, MAI.FromKey, MAI.FROMALPHA, MAI.FROMID, fromId, fromShort, move,
                     &readFailed) &&
             moveRun(Mail, MAI.ToKey, MAI.TOALPHA, MAI.TOID, fromId, fromShort, move, &readFailed);
    } else {
        auto move = [&] {
            const bool changed = moveRole(MSG.FROMID, MSG.FROMALPHA, fromId, toId, toShort);
            return moveRole(MSG.TOID, MSG.TOALPHA, fromId, toId, toShort) || changed;
        };
        ok = moveRun(MsgNmbr, MSG.FromKey, MSG.FROMALPHA, MSG.FROMID, fromId, fromShort, move,
                     &readFailed) &&
             moveRun(MsgNmbr, MSG.ToKey, MSG.TOALPHA, MSG.TOID, fromId, fromShort, move,
                     &readFailed);
    }
    if (!ok && readFailed) return ReportWriteError(file, kOpChange, kReportAndRollBack) != 0;
    return ok;
}

// ---- Alias data ----

std::string AliasAddressOf(std::string_view personString) {
    const std::string_view text = clip(personString);
    const std::size_t blank = text.rfind(' ');
    if (blank == std::string_view::npos) return {};
    return lowerCase(text.substr(blank + 1));
}

void BuildAliasData(AliasPerson& person, std::vector<AliasRow>& rows) {
    person.name = PersonListName(PER.LASTNAME.raw(), PER.FIRSTNAME.raw());
    person.address = PER.ADDRESS.str();
    person.personString = PER.PERSONSTRING.str();
    person.id = PER.PERSONID;
    rows.clear();
    const std::string own = lowerCase(person.address);
    PLINK.clear();
    PLI.PERSONID = person.id;
    if (PLINK.setFrom(PLI.PersonKey)) {
        while (PLINK.next() && PLI.PERSONID == person.id) {
            AliasRow row{AliasAddressOf(PLI.PERSONSTRING.raw()), PLI.PERSONSTRING.str()};
            if (row.address != own) rows.push_back(std::move(row));
        }
    }
    // In address order, a row behind those with an equal address.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const AliasRow& a, const AliasRow& b) { return a.address < b.address; });
    // From the last row back: a row whose address equals the one after it goes.
    std::string previous;
    for (std::size_t i = rows.size(); i-- > 0;) {
        if (rows[i].address == previous)
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
        else
            previous = rows[i].address;
    }
}

void SwapAlias(AliasPerson& person, std::vector<AliasRow>& rows, std::size_t row) {
    if (row >= rows.size()) return;
    std::swap(person.address, rows[row].address);
    std::swap(person.personString, rows[row].string);
}

AliasSave SaveAliasSwap(const AliasPerson& person, const std::string& openedString) {
    if (compareClipped(upper(person.personString), upper(openedString)) == 0)
        return AliasSave::Unchanged;
    if (mailbox() && person.id == Mem.PersonID) {
        showMessage("You are not allowed to change the MailBox owner default address!", "Warning!",
                    Icon::Information);
        return AliasSave::Refused;
    }
    if (!logout(kWaitSeconds, {&Person, &PLINK})) {
        TransCheck();
        return AliasSave::Failed;
    }
    if (TransCheck() != 0) return AliasSave::Failed;
    auto fail = [] {
        rollback();
        showMessage("Failed to swap address!", "Warning!", Icon::Information);
        return AliasSave::Failed;
    };
    Person.clear();
    PER.PERSONID = person.id;
    if (!Person.get(PER.PersonKey)) return fail();
    PER.ADDRESS = person.address;
    PER.PERSONSTRING = person.personString;
    if (UppDat(Person, kOpChange, kReportAndRollBack) == 0) return AliasSave::Failed;
    PLINK.clear();
    PLI.PERSONSTRING = person.personString;
    if (!PLINK.get(PLI.StringKey)) return fail();
    PLI.PERSONSTRING = openedString;
    if (UppDat(PLINK, kOpChange, kReportAndRollBack) == 0) return AliasSave::Failed;
    if (!commit()) {
        TransCheck();
        return AliasSave::Failed;
    }
    return AliasSave::Saved;
}

// ---- Merge ----

bool MergePersonInto(const MergeCandidate& merged, std::uint32_t keptId,
                     std::string_view keptLast) {
    DataFile& messages = mailbox() ? Mail : MsgNmbr;
    if (!logout(kWaitSeconds, {&messages, &PLINK, &Person})) {
        TransCheck();
        return false;
    }
    if (TransCheck() != 0) return false;
    if (!MovePersonCopies(merged.id, merged.lastName, keptId, keptLast)) return false;

    // Its alias rows follow it: collected first, as the rewrite moves them in the key.
    std::vector<std::string> aliases;
    PLINK.clear();
    PLI.PERSONID = merged.id;
    if (PLINK.setFrom(PLI.PersonKey))
        while (PLINK.next() && PLI.PERSONID == merged.id) aliases.push_back(PLI.PERSONSTRING.str());
    for (const std::string& alias : aliases) {
        PLINK.clear();
        PLI.PERSONSTRING = alias;
        if (!PLINK.get(PLI.StringKey)) continue;
        PLI.PERSONID = keptId;
        if (UppDat(PLINK, kOpChange, kReportAndRollBack) == 0) return false;
    }
    PLINK.clear();
    PLI.PERSONSTRING = merged.personString;
    if (!PLINK.get(PLI.StringKey)) {
        PLINK.clear();
        PLI.PERSONSTRING = merged.personString;
        PLI.PERSONID = keptId;
        if (UppDat(PLINK, kOpAdd, kReportAndRollBack) == 0) return false;
    }

    Person.clear();
    PER.PERSONID = merged.id;
    if (!Person.get(PER.PersonKey)) return ReportWriteError(Person, kOpDelete, kReportAndRollBack);
    if (UppDat(Person, kOpDelete, kReportAndRollBack) == 0) return false;
    if (!commit()) {
        TransCheck();
        return false;
    }
    return true;
}

bool RecountPerson(std::uint32_t id) {
    Person.clear();
    PER.PERSONID = id;
    if (HoldRec(Person, PER.PersonKey, 1, kWaitSeconds) == 0) return false;
    std::uint8_t result = mailbox() ? CFromToMail(1) : CFromToMsg();
    if (result == kCountsNone) {
        // Without messages its counts are 0 as a fresh count gives them; the person stays.
        result = PER.FROMCOUNT == 0u && PER.TOCOUNT == 0u ? kCountsUnchanged : kCountsChanged;
        PER.FROMCOUNT = 0u;
        PER.TOCOUNT = 0u;
    }
    if (result == kCountsChanged) return UppDat(Person, kOpChange, kReport) != 0;
    Person.release();
    return true;
}

}  // namespace qv
