// The messages of a person by a header key (see personmessages.h).
#include "maintenance/personmessages.h"

#include <functional>
#include <limits>

#include "dictionary/dictionary.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

// Finds the messages of one person by walking a header key from the first possible entry for a
// name and id until either differs. The functions load their start values into the shared MAI or
// MSG buffer, and the walk then reads each record into that same buffer, so callers must not
// expect their own record to survive.
constexpr std::size_t kShortNameWidth = 10;

bool sameName(const StrField& copy, std::string_view name) {
    return compareClipped(upper(copy.view()), upper(name)) == 0;
}

}  // namespace

std::string_view shortName(std::string_view lastName) {
    // "Bartholomew" gives "Bartholome". The blank that a cut can leave at the end is clipped:
    // "Alexander Smith" gives "Alexander".
    return clip(lastName.substr(0, std::min(lastName.size(), kShortNameWidth)));
}

bool forEachMailOf(int key, std::string_view name, std::uint32_t id,
                   const std::function<bool()>& visit) {
    // Both references point into the record buffer, so they set the start values now and show each
    // mail read later.
    StrField& copy = key == MAI.FromKey ? MAI.FROMALPHA
                     : key == MAI.ToKey ? MAI.TOALPHA
                                        : MAI.PAIRALPHA;
    ULongField& field = key == MAI.FromKey ? MAI.FROMID : key == MAI.ToKey ? MAI.TOID : MAI.PAIRID;
    Mail.clear();
    copy = name;
    field = id;
    // Date, time and id descend in the key: their highest values come first.
    MAI.DATE = std::numeric_limits<std::int32_t>::max();
    MAI.TIME = std::numeric_limits<std::int32_t>::max();
    MAI.MAILID = std::numeric_limits<std::uint32_t>::max();
    // No start position counts as a completed walk without visits, hence true.
    if (!Mail.setFrom(key)) return true;
    while (Mail.next() && field == id && sameName(copy, name))
        if (!visit()) return false;
    return true;
}

std::vector<std::uint32_t> mailsOf(int key, std::string_view name, std::uint32_t id) {
    std::vector<std::uint32_t> ids;
    forEachMailOf(key, name, id, [&ids] {
        ids.push_back(MAI.MAILID);
        return true;
    });
    return ids;
}

std::vector<std::uint32_t> messagesOf(int key, std::string_view name, std::uint32_t id) {
    StrField& copy = key == MSG.FromKey ? MSG.FROMALPHA : MSG.TOALPHA;
    ULongField& field = key == MSG.FromKey ? MSG.FROMID : MSG.TOID;
    std::vector<std::uint32_t> ids;
    MsgNmbr.clear();
    copy = name;
    field = id;
    // The highest number comes first here, as in the mail keys.
    MSG.MSGNUMBER = std::numeric_limits<std::uint32_t>::max();
    if (!MsgNmbr.setFrom(key)) return ids;
    while (MsgNmbr.next() && field == id && sameName(copy, name)) ids.push_back(MSG.MSGNUMBER);
    return ids;
}

}  // namespace qv
