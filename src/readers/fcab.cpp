// The CompuServe 3.x cabinet reader (see fcab.h).
//
// The first pass looks for markers in the window's rest, a run of bytes at a time, counting
// every byte it passes as a step of its budget: the same walk as one step and one comparison per
// byte.
#include "readers/fcab.h"

#include <algorithm>

#include "readers/cistext.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"

namespace qv {

namespace {

constexpr std::size_t kHeaderSkip = 8;  // after "FCAB"
constexpr std::uint64_t kShortestRecord = 120;
constexpr std::uint64_t kMaxBudget = 50000;
constexpr std::uint64_t kBudgetShare = 10;
// The first pass stops looking this near the end of the file.
constexpr std::uint64_t kEndMargin = 9;
constexpr std::size_t kRecordsPerCall = 9;
constexpr std::uint8_t kRecordMail = 9;
constexpr std::uint8_t kRecordForum = 2;
constexpr std::uint8_t kShortTextOnly = 3;
constexpr std::size_t kShortTextWidth = 60;
constexpr std::size_t kStringWidth = 75;
constexpr std::string_view kInternetPrefix = "INTERNET:";

}  // namespace

using namespace cabinet;

// ---------------------------------------------------------------------------------------------
// The start and the first pass

void ReadFCAB::reset() {
    records_.clear();
    next_ = 0;
    open_ = false;
    openStart_ = recordEnd_ = 0;
}

// The window just filled from the file's start: true when the file is no cabinet.
bool ReadFCAB::fcabStart() {
    return !window().startsWith(kFileSignature) || window().fileSize() <= kHeaderSkip ||
           !window().advance(kHeaderSkip);
}

bool ReadFCAB::prepare() {
    const bool refused = fcabStart();
    // A file of another kind is counted, and the engine tells which one it was.
    if (refused) ++context().counters().skipped;
    return refused;
}

void ReadFCAB::closeRecord(std::uint64_t end) {
    if (end > openStart_ && end - openStart_ > kShortestRecord)
        records_.push_back({openStart_, end});
    open_ = false;
}

void ReadFCAB::endFirstPass() {
    if (open_) closeRecord(window().fileSize());
    // The conversion reads the file again from its start. Records that cannot be reached are
    // counted, not dropped unseen.
    if (!context().rewindSource() || !window().start(context()) || fcabStart()) {
        context().counters().skipped += static_cast<std::uint32_t>(records_.size());
        records_.clear();
    }
}

bool ReadFCAB::firstPass(std::uint8_t&) {
    std::uint64_t budget =
        std::max<std::uint64_t>(1, std::min(window().fileSize() / kBudgetShare, kMaxBudget));
    for (;;) {
        const std::uint64_t size = window().fileSize();
        if (position() + kEndMargin >= size) {
            endFirstPass();
            return true;
        }
        if (budget == 0) return false;
        // Steps that may be taken now: each one's position is looked at for a marker.
        std::uint64_t steps = std::min(budget, size - kEndMargin - position());
        const std::string_view rest = window().rest().bytes;
        std::uint64_t at = 0;  // steps to the next marker, 0 for none among them
        if (rest.size() > kMarker.size()) {
            steps = std::min<std::uint64_t>(steps, rest.size() - kMarker.size());
            const std::size_t found =
                rest.substr(1, static_cast<std::size_t>(steps) + kMarker.size() - 1).find(kMarker);
            if (found != std::string_view::npos) at = found + 1;
        } else {
            steps = 1;
            if (window().peek(1) == kMarker.front()) at = 1;
        }
        if (at == 0) {
            if (!window().advance(static_cast<std::size_t>(steps))) {
                endFirstPass();
                return true;
            }
            budget -= steps;
            continue;
        }
        if (!window().advance(static_cast<std::size_t>(at))) {
            endFirstPass();
            return true;
        }
        budget -= at;
        if (!window().startsWith(kMarker)) continue;
        if (open_) closeRecord(position() - 1);
        open_ = true;
        openStart_ = position();
        const std::uint64_t over = std::min<std::uint64_t>(budget, kMarker.size() - 1);
        if (!window().advance(kMarker.size() - 1)) {
            endFirstPass();
            return true;
        }
        budget -= over;
    }
}

// ---------------------------------------------------------------------------------------------
// The conversion

bool ReadFCAB::convert(std::uint8_t&) {
    for (std::size_t done = 0; next_ < records_.size(); ++done) {
        if (done == kRecordsPerCall) return false;
        const Record record = records_[next_++];
        if (position() < record.start &&
            !window().advance(static_cast<std::size_t>(record.start - position())))
            break;
        // Reading stays within each record, so the cursor never passes the next one's start.
        if (position() != record.start) continue;
        recordEnd_ = record.end;
        cursor_.within(record.end);
        if (!window().advance(kMarker.size() - 1) || !convertRecord()) break;
    }
    records_.clear();
    next_ = 0;
    return true;
}

// With the cursor on the last byte of the record's marker; false when the file has ended.
bool ReadFCAB::convertRecord() {
    const auto stop = [this] { return !cursor_.fileEnded(); };
    cursor_.skip(10);
    if (!cursor_.step() || window().current() != '\0' || near(112)) return stop();
    cursor_.skip(1);
    cursor_.step();
    cursor_.skip(31 + 52 + 9);
    const std::uint8_t kind = cursor_.byte();
    cursor_.skip(4);
    const std::uint32_t packed = cursor_.longValue();
    cursor_.skip(4);
    if (near(50)) return stop();

    StagedMessage m;
    const std::uint32_t time = packed & 0xFFFF;
    const std::uint32_t date = packed >> 16;
    m.time = makeTime(static_cast<int>(time >> 11), static_cast<int>((time >> 5) & 0x3F),
                      static_cast<int>((time & 0x1F) * 2));
    m.date = makeDate(static_cast<int>((date >> 5) & 0x0F), static_cast<int>(date & 0x1F),
                      1970 + static_cast<int>(date >> 9));
    m.heading = cursor_.string(kStringWidth);
    m.sName = cut(cursor_.string(kStringWidth), kNameWidth);
    const std::string senderAddress = cursor_.string(kStringWidth);
    const std::string sectionName = cursor_.string(kStringWidth);
    const std::string forumName = cursor_.string(kStringWidth);
    cursor_.string(kStringWidth);
    cursor_.string(kStringWidth);
    if (kind == kRecordMail) {
        convertMail(m, senderAddress);
    } else if (kind == kRecordForum) {
        m.sCisAdress = cut(senderAddress, kAddressWidth);
        convertForum(m, sectionName, forumName);
    }
    return !cursor_.fileEnded() && position() < window().fileSize();
}

std::string ReadFCAB::recordText(const std::string& shortText, std::uint8_t kind) {
    if (recordEnd_ - std::min(recordEnd_, position()) <= 4) return shortText;
    const std::uint32_t length = cursor_.longValue() & 0xFFFF;
    if (position() + length > recordEnd_) return shortText;
    std::string text;
    text.reserve(length);
    cursor_.take(length, &text, kMsgTextSize);
    cabinet::convertLineEnds(text, kind, kMsgTextSize);
    return text;
}

void ReadFCAB::convertMail(StagedMessage& m, const std::string& senderAddress) {
    ReaderContext& c = context();
    const ImportSelection& selection = c.selection();
    if (!cabinet::routeMail(c, m)) return;
    m.heading = cut(cabinet::dropCopyOf(m.heading), kHeadingWidth);
    std::uint32_t& nextId = c.nextId();
    m.msgNumber = m.refNumber = nextId;
    ++nextId;
    if (isBlankText(senderAddress)) {
        m.mailType = kMailSent;
        m.sName = cut(selection.mailboxName, kNameWidth);
        m.sCisAdress = cut(selection.mailboxAddress, kAddressWidth);
    } else {
        std::string address = senderAddress;
        if (upper(std::string_view(address).substr(0, kInternetPrefix.size())) == kInternetPrefix)
            address.erase(0, kInternetPrefix.size());
        m.sCisAdress = cut(address, kAddressWidth);
        m.mailType = c.ownAddress(m);
        if (m.mailType == kMailSent) {
            m.sName = cut(selection.mailboxName, kNameWidth);
        } else {
            cabinet::cleanParty(m.sName, m.sCisAdress);
        }
    }

    // A record too short for its mail part stages nothing; its id stays used.
    if (near(50)) return;
    cursor_.skip(2);
    cursor_.string(kStringWidth);
    const std::uint8_t copies = cursor_.byte();
    cursor_.skip(6);
    cursor_.string(kStringWidth);
    const std::string shortText = cut(cursor_.string(kStringWidth), kShortTextWidth);
    const std::uint8_t textKind = cursor_.byte();
    if (near(20)) return;
    if (copies > 1) {
        if (isBlankText(shortText)) {
            cursor_.skip(10);
        } else {
            for (int i = 1; i < copies; ++i) {
                cursor_.skip(6);
                cursor_.string(kStringWidth);
                cursor_.skip(1);
            }
        }
    }
    cursor_.string(kStringWidth);
    cursor_.skip(12);
    cursor_.string(kStringWidth);
    cursor_.string(kStringWidth);
    cursor_.skip(3);
    if (near(20)) return;
    const std::uint8_t count = cursor_.byte();
    cursor_.skip(1);
    std::vector<cabinet::Recipient> recipients;
    for (int i = 0; i < count && !near(20); ++i) {
        cabinet::Recipient r;
        cursor_.clearRanOut();
        r.name = cut(cursor_.string(kStringWidth), kNameWidth);
        r.address = cut(cursor_.string(kStringWidth), kAddressWidth);
        // A recipient that the record does not hold whole is none.
        if (cursor_.ranOut()) break;
        r.type = "TO";
        recipients.push_back(std::move(r));
        cursor_.skip(3);
    }
    m.msgText = textKind == kShortTextOnly ? shortText : recordText(shortText, kKindMail);
    cabinet::stageByRecipients(c, m, recipients, "CC");
}

void ReadFCAB::convertForum(StagedMessage& m, const std::string& sectionName,
                            const std::string& forumName) {
    ReaderContext& c = context();
    if (!c.selection().forum) {
        ++c.counters().skipped;
        return;
    }
    m.heading = cut(m.heading, kHeadingWidth);
    m.secDescription = cut(sectionName, kSectionWidth);
    m.forDescription = forumName;
    if (!cabinet::routeForum(c, m)) return;
    cursor_.skip(2);
    cursor_.string(kStringWidth);
    m.sectionNumber = cursor_.byte();
    cursor_.skip(4);
    m.rName = cut(cursor_.string(kStringWidth), kNameWidth);
    m.rCisAdress = cut(cursor_.string(kStringWidth), kAddressWidth);
    cursor_.skip(4);
    m.msgNumber = cursor_.longValue();
    m.refNumber = cursor_.longValue();
    cursor_.skip(10);
    if (!c.selection().allowReimport && c.inSaveFile(m.internal, m.msgNumber)) {
        ++c.counters().skipped;
        return;
    }
    m.msgText = recordText({}, kKindForum);
    c.stage(m);
}

}  // namespace qv
