// Person message counts (see personcounts.h).
#include "import/personcounts.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"
#include "runtime/errors.h"

namespace qv {

namespace {

// The header files key a person by the first 10 characters of the last name and the id.
constexpr std::size_t kShortNameWidth = 10;

struct PersonKey {
    std::string shortName;
    std::uint32_t id;
};

PersonKey personKey() {
    return {std::string(PER.LASTNAME.raw().substr(0, kShortNameWidth)), PER.PERSONID};
}

// The short name as the NOCASE key compares it, so that the walk ends where the key range does.
bool sameShortName(const StrField& alpha, std::string_view shortName) {
    return compareClipped(upper(alpha.view()), upper(shortName)) == 0;
}

// Counts the records of `file` from the position set in its buffer (name, id and the
// descending parts already there) while name and id stay those of the person; nothing when
// the file could not be read to the end of the range.
std::optional<std::uint32_t> countRange(DataFile& file, int key, const StrField& alpha,
                                        const ULongField& id, const PersonKey& person) {
    // Name and id lead the key: where the store counts them from its index, no record is read.
    if (std::int64_t n = 0; file.countAll(key, 2, &n)) return static_cast<std::uint32_t>(n);
    if (file.errorCode() != err::kUnsupported) return std::nullopt;
    if (!file.setFrom(key)) return std::nullopt;
    std::uint32_t count = 0;
    while (file.next()) {
        if (id != person.id || !sameShortName(alpha, person.shortName)) return count;
        ++count;
    }
    if (file.errorCode() != err::kRecordNotAvailable) return std::nullopt;
    return count;
}

std::optional<std::uint32_t> countMail(int key, StrField& alpha, ULongField& id,
                                       const PersonKey& person) {
    alpha = person.shortName;
    id = person.id;
    // Date, time and id descend in the key: their highest values come first.
    MAI.DATE = std::numeric_limits<std::int32_t>::max();
    MAI.TIME = std::numeric_limits<std::int32_t>::max();
    MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
    return countRange(MAI.file, key, alpha, id, person);
}

std::optional<std::uint32_t> countMessages(int key, StrField& alpha, ULongField& id,
                                           const PersonKey& person) {
    alpha = person.shortName;
    id = person.id;
    MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();  // descends in the key
    return countRange(MSG.file, key, alpha, id, person);
}

std::uint8_t storeCounts(std::uint32_t sent, std::uint32_t received) {
    if (PER.FROMCOUNT == sent && PER.TOCOUNT == received) return kCountsUnchanged;
    PER.FROMCOUNT = sent;
    PER.TOCOUNT = received;
    return kCountsChanged;
}

}  // namespace

std::uint8_t CFromToMail(std::uint8_t mode) {
    const PersonKey person = personKey();
    const auto sent = countMail(MAI.FromKey, MAI.FROMALPHA, MAI.FROMID, person);
    if (!sent) return kCountsUnchanged;
    const auto received = countMail(MAI.ToKey, MAI.TOALPHA, MAI.TOID, person);
    if (!received) return kCountsUnchanged;
    if (*sent == 0 && *received == 0) {
        if (mode == 0) return kCountsNone;
        if (mode != 1) return kCountsUnchanged;
        PER.FROMCOUNT = 0;
        PER.TOCOUNT = 0;
        return kCountsChanged;
    }
    return storeCounts(*sent, *received);
}

std::uint8_t CFromToMsg() {
    const PersonKey person = personKey();
    const auto sent = countMessages(MSG.FromKey, MSG.FROMALPHA, MSG.FROMID, person);
    if (!sent) return kCountsUnchanged;
    const auto received = countMessages(MSG.ToKey, MSG.TOALPHA, MSG.TOID, person);
    if (!received) return kCountsUnchanged;
    if (*sent == 0 && *received == 0) return kCountsNone;
    return storeCounts(*sent, *received);
}

}  // namespace qv
