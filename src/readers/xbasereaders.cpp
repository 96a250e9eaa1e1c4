// The xBase readers (see xbasereaders.h).
#include "readers/xbasereaders.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "dictionary/dictionary.h"
#include "readers/cisaddress.h"
#include "readers/cistext.h"
#include "readers/framework.h"
#include "readers/newsheader.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"

namespace qv {
namespace {

constexpr std::string_view kInternetPrefix = "INTERNET:";
constexpr std::uint32_t kNumberLimit = 9'000'000;
constexpr std::size_t kNameWidth = 40;
constexpr std::size_t kAddressWidth = 60;
constexpr std::size_t kDescriptionWidth = 100;
constexpr std::size_t kSectionWidth = 30;
constexpr std::size_t kHeadingWidth = 50;
constexpr std::uint8_t kFilterNoMessages = 2;

std::string cutTo(std::string_view text, std::size_t width) {
    return std::string(clip(text.substr(0, width)));
}

void skip(ReaderContext& context) {
    ++context.counters().skipped;
}

// The number a character field holds in digits (blanks around them allowed); 0 for none.
std::uint32_t numberIn(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    const std::string_view digits = clip(text.substr(first));
    std::uint32_t n = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return r.ec == std::errc() && r.ptr == digits.data() + digits.size() ? n : 0;
}

// The whole part of a numeric field, as an unsigned number (0 below zero).
std::uint32_t wholePart(double value) {
    if (!(value >= 1)) return 0;
    if (value >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

// The CompuServe address rule: a user id in normal form, else an "INTERNET:" prefix dropped
// (CCO writes it in capitals only, CMA and HRE in any case).
void cisAddressRule(std::string& address, bool anyCase) {
    if (NormCISId(clip(address).size(), address) != 0) return;
    const std::string_view prefix = std::string_view(address).substr(0, kInternetPrefix.size());
    if (anyCase ? upper(prefix) == kInternetPrefix : prefix == kInternetPrefix)
        address.erase(0, kInternetPrefix.size());
}

// The run's database for `message`, named in forDescription: false (not counted) when none can
// be named; `type` comes back as the database's type. A database that is not selected, or a
// run that imports no messages, skips the message (counted).
enum class Route { Staged, Skipped, Dropped };

Route route(ReaderContext& context, StagedMessage& message, std::uint8_t& type) {
    // A message that names no database would make one without a name.
    if (clip(message.forDescription).empty()) return Route::Skipped;
    const TargetDatabase target = context.dbQueue(message.forDescription, type);
    if (target.id == 0) return Route::Dropped;
    message.internal = target.id;
    type = target.type;
    if (!target.selected || context.selection().filter == kFilterNoMessages) return Route::Skipped;
    return Route::Staged;
}

// The forum message's number in range and, unless the run may import it again, not in the
// save file.
bool newForumMessage(ReaderContext& context, const StagedMessage& message) {
    if (message.msgNumber < 1 || message.msgNumber >= kNumberLimit) return false;
    return context.selection().allowReimport ||
           !context.inSaveFile(message.internal, message.msgNumber);
}

void numberMail(ReaderContext& context, StagedMessage& message) {
    std::uint32_t& nextId = context.nextId();
    message.msgNumber = message.refNumber = nextId++;
    message.recipType = "TO";
}

// OwnAddress over the two addresses; the mailbox's name stands for its owner.
void ownMail(ReaderContext& context, StagedMessage& message) {
    message.mailType = context.ownAddress(message);
    const std::string mailbox = cutTo(context.selection().mailboxName, kNameWidth);
    if (message.mailType == 2)
        message.sName = mailbox;
    else
        message.rName = mailbox;
}

// "hh:mm:ss" or "hh:mm" as a time; 0 for another text.
std::int32_t timeOf(std::string_view text) {
    if (text.size() != 5 && text.size() != 8) return 0;
    int parts[3] = {0, 0, 0};
    for (std::size_t i = 0; i * 3 < text.size(); ++i) {
        const char* p = text.data() + i * 3;
        if (i > 0 && p[-1] != ':') return 0;
        const auto r = std::from_chars(p, p + 2, parts[i]);
        if (r.ec != std::errc() || r.ptr != p + 2) return 0;
    }
    return makeTime(parts[0], parts[1], parts[2]);
}

// A NavCIS mail time: h:mm, hh:mm or hh:mm:ss, with a line end and blanks around it.
std::int32_t navcisTime(std::string_view field) {
    std::string t = ClipEnd(2, field);
    t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
    if (t.size() > 1 && t[1] == ':') t.insert(0, 1, '0');
    return timeOf(t);
}

// DD-MMM-YY.
std::int32_t navcisDate(std::string_view field) {
    const std::string_view d = field.substr(0, 2);
    const std::string_view y = field.size() > 7 ? field.substr(7, 2) : std::string_view{};
    const std::string_view month = field.size() > 3 ? field.substr(3, 3) : std::string_view{};
    return MonthDate(static_cast<std::int32_t>(numberIn(d)), static_cast<std::int32_t>(numberIn(y)),
                     month);
}

std::string firstText(const std::string& memo) {
    return memo.substr(0, kMsgTextSize);
}

}  // namespace

bool ReadCISCOM(ReaderContext& context) {
    const ImportSelection& selection = context.selection();
    StagedMessage m;
    m.forDescription = cutTo(selection.targetDatabase, kDescriptionWidth);
    const bool mail = selection.targetKind == kKindMail;
    if (!(mail ? selection.mail : selection.forum)) return skip(context), true;
    std::uint8_t type = mail ? kKindMail : kKindForum;
    const Route r = route(context, m, type);
    if (r != Route::Staged) {
        if (r == Route::Skipped) skip(context);
        return true;
    }
    if (!mail) {
        m.msgNumber = numberIn(CCO.MSG_NUMBER.view());
        m.refNumber = numberIn(CCO.MSG_PARENT.view());
        if (!newForumMessage(context, m)) return skip(context), true;
        m.sectionNumber = static_cast<std::uint8_t>(numberIn(CCO.MSG_SECTNO.view()));
        m.secDescription = cutTo(CCO.MSG_SECT.view(), kSectionWidth);
        m.heading = cutTo(CCO.MSG_SUBJEC.view(), kHeadingWidth);
        m.sCisAdress = cutTo(CCO.MSG_SENDID.view(), kAddressWidth);
        m.sName = cutTo(CCO.MSG_SENDER.view(), kNameWidth);
        m.rCisAdress = cutTo(CCO.MSG_RECVID.view(), kAddressWidth);
        m.rName = cutTo(CCO.MSG_RECVR.view(), kNameWidth);
        cisAddressRule(m.sCisAdress, false);
        cisAddressRule(m.rCisAdress, false);
        m.date = CCO.MSG_DATE;
        m.msgText = firstText(CCO.MSG_TEXT);
    } else {
        numberMail(context, m);
        m.time = timeOf(CMA.MSG_TIME.view());
        m.heading = cutTo(CMA.MSG_SUBJEC.view(), kHeadingWidth);
        m.sCisAdress = cutTo(CMA.MSG_SENDID, kAddressWidth);
        m.sName = cutTo(CMA.MSG_SENDER.view(), kNameWidth);
        m.rCisAdress = cutTo(CMA.MSG_RECVID, kAddressWidth);
        m.rName = cutTo(CMA.MSG_RECVR.view(), kNameWidth);
        cisAddressRule(m.sCisAdress, true);
        cisAddressRule(m.rCisAdress, true);
        m.date = CMA.MSG_DATE;
        ownMail(context, m);
        m.msgText = firstText(CMA.MSG_TEXT);
    }
    StripChar(type, kMsgTextSize, m.msgText);
    context.stage(m);
    return true;
}

bool ReadNavCIS(std::int32_t version, ReaderContext& context) {
    const ImportSelection& selection = context.selection();
    StagedMessage m;
    std::uint8_t kind = HRE.INTERNAL == 0 ? kKindMail : kKindForum;
    if (!(kind == kKindMail ? selection.mail : selection.forum)) return skip(context), true;
    m.forDescription = kind == kKindMail ? cutTo(selection.mailboxName, kNameWidth)
                                         : upper(cutTo(HRE.FORUM_NAME.view(), kDescriptionWidth));
    const Route r = route(context, m, kind);
    if (r != Route::Staged) {
        if (r == Route::Skipped) skip(context);
        return true;
    }
    // From here the database decides: a forum name that names the mailbox makes a mail.
    const bool mail = kind == kKindMail;
    if (mail) {
        numberMail(context, m);
        m.time = navcisTime(HRE.MSG_TIME.view());
    } else {
        m.msgNumber = wholePart(HRE.MSG_NUMBER);
        m.refNumber = wholePart(HRE.MSG_PARENT);
        if (!newForumMessage(context, m)) return skip(context), true;
    }
    m.sectionNumber = static_cast<std::uint8_t>(wholePart(HRE.SEC_NUMBER));
    m.secDescription = cutTo(ClipEnd(2, HRE.SEC_NAME.view()), kSectionWidth);
    m.heading = cutTo(ClipEnd(2, HRE.SUBJECT.view()), kHeadingWidth);
    m.sCisAdress = ClipEnd(2, HRE.SEND_ID.view());
    m.sName = cutTo(ClipEnd(2, HRE.SEND_NAME.view()), kNameWidth);
    m.rCisAdress = ClipEnd(2, HRE.RECV_ID.view());
    m.rName = cutTo(ClipEnd(2, HRE.RECV_NAME.view()), kNameWidth);
    m.dummy = HRE.KEEP.view() == "T" ? 1 : 0;
    if (HRE.IS_DELETE.view() == "T") m.dummy = 2;
    m.date = navcisDate(HRE.MSG_DATE.view());
    cisAddressRule(m.sCisAdress, true);
    cisAddressRule(m.rCisAdress, true);
    if (mail) ownMail(context, m);
    m.msgText = firstText(HRE.MSG_TEXT);
    if (version == kNavCIS16)
        SeparatorToCrLf(kMsgTextSize, m.msgText, '\0');
    else if (mail)
        SeparatorToCrLf(kMsgTextSize, m.msgText, '\n');
    StripChar(kind, kMsgTextSize, m.msgText);
    context.stage(m);
    return true;
}

bool ReadOUI(ReaderContext& context, LineQueue& queue) {
    queue.clear();
    const std::string header = firstText(OUI.MSG_EXTRA);
    const std::string_view text = clip(header);
    // Lines end in LF until the first CR; from there on only CR LF ends a line. What follows
    // the last line end is no line.
    bool crSeen = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') crSeen = true;
        std::size_t end = std::string_view::npos;
        if (!crSeen && text[i] == '\n') end = i + 1;
        if (crSeen && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') end = i + 2;
        if (end == std::string_view::npos) continue;
        queue.push_back({text.substr(start, std::min(i - start, MessageLine::kWidth)), false});
        start = end;
        i = end - 1;
    }
    // A header the parser cannot place is skipped and counted: every message of the table is
    // either staged or counted.
    if (queue.empty()) return skip(context), true;

    StagedMessage m;
    const NewsHeader parsed = ParseNewsHeader(context, queue, m, nullptr, 1);
    const ImportSelection& selection = context.selection();
    if (parsed.kind == kKindMail) {
        if (!selection.mail) return skip(context), true;
        m.forDescription = cutTo(selection.mailboxName, kNameWidth);
    } else if (parsed.kind == kKindNewsgroup) {
        if (!selection.newsgroup) return skip(context), true;
    } else {
        return skip(context), true;
    }
    std::uint8_t type = parsed.kind;
    const Route r = route(context, m, type);
    if (r == Route::Dropped) return true;
    if (r == Route::Skipped && (type == kKindMail || type == kKindNewsgroup))
        return skip(context), true;
    if (type == kKindMail) numberMail(context, m);
    m.sectionNumber = 1;
    m.secDescription = cutTo(m.forDescription, kSectionWidth);
    m.msgText = firstText(OUI.MSG_BODY);
    context.stage(m);
    return true;
}

}  // namespace qv
