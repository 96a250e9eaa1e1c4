// The filing-cabinet reader (see cabinet.h).
//
// The cursor walks the source window one byte per step; runs of bytes (strings, skips, texts)
// are taken from the window in pieces, which is the same walk without a call per byte.
#include "readers/cabinet.h"

#include <algorithm>

#include "readers/cistext.h"
#include "runtime/bytestring.h"
#include "runtime/datetime.h"

namespace qv {

namespace {

// Turns a cabinet file of one of three kinds (a mail, a forum message or a set of forum messages)
// into staged messages. prepare() checks signature and kind, and the first convert() runs
// readFile(), which reads the kind's header and then the text, or message after message for a set.
// Everything is read through cursor_, strictly forward, so the order of the calls is the layout of
// the file: a field of no use still has to be read or skipped, or the fields after it shift. A
// file that ends early shows in ranOut(), which is asked before what was read is staged.
constexpr std::uint8_t kKindMailFile = 1;
constexpr std::uint8_t kKindForumFile = 2;
constexpr std::uint8_t kKindSetFile = 3;
constexpr std::size_t kKindOffset = 9;
constexpr std::uint8_t kStatusDropped = 4;  // a mail file's status byte: not to be imported
constexpr std::uint8_t kFilterNoMessages = 2;
constexpr std::uint8_t kMailReceived = 1;
constexpr std::string_view kCopyOf = "Copy of:";
constexpr std::size_t kCopyOfLength = 9;  // with the character after the colon
constexpr std::string_view kCisPrefix = "CIS:";

}  // namespace

namespace cabinet {

std::string cut(std::string_view text, std::size_t width) {
    // The text is cut first, so that clip() works on the part that is kept; a text shorter than
    // the width is taken whole.
    return std::string(clip(text.substr(0, width)));
}

std::string dropCopyOf(std::string subject) {
    // "Copy of: Lunch" loses nine characters and becomes "Lunch"; a subject of just "Copy of:"
    // becomes empty.
    if (subject.starts_with(kCopyOf)) subject.erase(0, std::min(kCopyOfLength, subject.size()));
    return subject;
}

std::string dropCisPrefix(std::string forum) {
    // Compared in upper case, so "cis:" goes as well as "CIS:".
    if (upper(std::string_view(forum).substr(0, kCisPrefix.size())) == kCisPrefix)
        forum.erase(0, kCisPrefix.size());
    return forum;
}

void cleanParty(std::string& name, std::string& address) {
    std::string_view n = clip(name);
    // The size test keeps a name of one lone quote from being taken for an opening and a closing
    // one.
    if (n.size() >= 2 && n.front() == '"' && n.back() == '"') n = n.substr(1, n.size() - 2);
    name = std::string(n);
    // A name that merely repeats the address is dropped. The comparison takes the name's width of
    // the address, as the name was cut to it, and comes before the address is cleaned below, which
    // could make the two differ.
    if (clip(name) == clip(std::string_view(address).substr(0, kNameWidth))) name.clear();
    address = cut(CleanCISAddress(address, clip(address).size()), kAddressWidth);
}

void convertLineEnds(std::string& text, std::uint8_t kind, std::size_t size) {
    std::size_t length = clip(text).size();
    // A leading "@l" is removed and makes line feeds the first conversion tried; without it break
    // codes come first. In both cases the other conversion follows when the first returns false.
    if (text.starts_with("@l")) {
        text.erase(0, 2);
        // Measured again, as the text is now two characters shorter.
        length = clip(text).size();
        if (!LineFeedsToCrLf(kind, size, text, length)) BreakCodesToCrLf(kind, size, text, length);
    } else if (!BreakCodesToCrLf(kind, size, text, length)) {
        LineFeedsToCrLf(kind, size, text, length);
    }
}

bool routeMail(ReaderContext& context, StagedMessage& m) {
    const ImportSelection& selection = context.selection();
    if (selection.mail) {
        m.forDescription = cut(selection.mailboxName, kNameWidth);
        const TargetDatabase target = context.dbQueue(m.forDescription, kKindMail);
        m.internal = target.id;
        if (target.selected && selection.filter != kFilterNoMessages) return true;
    }
    // A mail refused here is counted here, so a caller that gets false must not count it again.
    ++context.counters().skipped;
    return false;
}

bool routeForum(ReaderContext& context, StagedMessage& m) {
    const ImportSelection& selection = context.selection();
    // The prefix goes before the cut, so that it takes up none of the name's width.
    m.forDescription = cut(dropCisPrefix(m.forDescription), kDatabaseWidth);
    // A file cut before its forum's name would make a database without a name.
    if (!m.forDescription.empty()) {
        const TargetDatabase target = context.dbQueue(m.forDescription, kKindForum);
        m.internal = target.id;
        if (target.selected && selection.filter != kFilterNoMessages) return true;
    }
    ++context.counters().skipped;
    return false;
}

// True when at least one message was staged. A received mail is staged once, addressed to the
// mailbox; a sent one is staged once for each recipient, each with a number of its own.
bool stageByRecipients(ReaderContext& context, StagedMessage& m,
                       const std::vector<Recipient>& recipients, std::string_view copyType) {
    const ImportSelection& selection = context.selection();
    const std::string mailbox = cut(selection.mailboxName, kNameWidth);
    const std::string mailboxAddress = cut(selection.mailboxAddress, kAddressWidth);
    const bool received = m.mailType != kMailSent;
    const auto toMailbox = [&] {
        m.rName = mailbox;
        m.rCisAdress = mailboxAddress;
    };
    const auto take = [&](const Recipient& r) {
        m.rName = r.name;
        m.rCisAdress = r.address;
        m.recipType = r.type;
    };
    if (recipients.empty()) {
        // A sent mail that names nobody has no one to stand for.
        if (!received) return false;
        toMailbox();
        m.recipType = "NN";
        context.stage(m);
        return true;
    }
    if (recipients.size() == 1) {
        take(recipients.front());
        if (received) {
            // This replaces the name and address just taken, but the recipient's type stays.
            toMailbox();
        } else {
            cleanParty(m.rName, m.rCisAdress);
        }
        context.stage(m);
        return true;
    }
    if (received) {
        for (std::size_t i = 0; i < recipients.size(); ++i) {
            const Recipient& r = recipients[i];
            // All recipients are recorded as copies under the mail's reference number, the first
            // among them, while the mail itself is staged on the first turn alone.
            context.stageCopy({m.refNumber, r.name, r.address,
                               copyType.empty() ? r.type : std::string(copyType)});
            if (i == 0) {
                m.mailType = kMailReceived;
                toMailbox();
                m.recipType = r.type;
                context.stage(m);
            }
        }
        return true;
    }
    // A reference, so the numbers used up here are gone from the context's counter too.
    std::uint32_t& nextId = context.nextId();
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        // The first recipient keeps the number the mail already has. With number 50, a next id of
        // 51 and three recipients, the mails get 50, 51 and 52, and 53 is left as the next.
        if (i > 0) {
            m.msgNumber = m.refNumber = nextId;
            ++nextId;
        }
        take(recipients[i]);
        cleanParty(m.rName, m.rCisAdress);
        context.stage(m);
    }
    return true;
}

}  // namespace cabinet

using namespace cabinet;

// ---------------------------------------------------------------------------------------------
// The cursor

namespace cabinet {

// Moves onto the next byte, or refuses at the end of the file or at the limit. Both set ranOut_,
// but the limit alone does not set fileEnded_.
bool FieldCursor::step() {
    const std::uint64_t at = position();
    if (at >= window_.fileSize() || at >= limit_) {
        ranOut_ = true;
        if (at >= window_.fileSize()) fileEnded_ = true;
        return false;
    }
    // The window stands on the first byte from its start; every later step moves it.
    if (beforeFirst_) {
        beforeFirst_ = false;
    } else if (!window_.NextChar()) {
        ranOut_ = fileEnded_ = true;
        return false;
    }
    return true;
}

bool FieldCursor::take(std::uint64_t count, std::string* into, std::size_t keep) {
    while (count > 0) {
        if (!step()) return false;
        // The byte stepped onto and those after it that the window holds up to the limit come
        // in one piece.
        const std::string_view rest = window_.rest().bytes;
        // The byte stepped onto counts too, hence the 1: on the tenth byte with a limit of 100,
        // 100 - 10 + 1 = 91 bytes can be taken.
        const std::uint64_t upTo = std::min(limit_, window_.fileSize()) - position() + 1;
        // The piece is at least one byte long, even if the window reports nothing left, so that
        // count falls on every turn and the loop ends.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>({count, std::max<std::size_t>(rest.size(), 1), upTo}));
        // Bytes beyond `keep` are walked over without being stored: a string of 80 with a keep of
        // 40 yields 40 characters, yet the cursor stands behind all 80.
        if (into != nullptr && into->size() < keep)
            into->append(rest.substr(0, std::min(n, keep - into->size())));
        // step() has already moved by one byte, so n - 1 are left to move.
        if (n > 1 && !window_.advance(n - 1)) {
            ranOut_ = fileEnded_ = true;
            return false;
        }
        count -= n;
    }
    return true;
}

std::uint32_t FieldCursor::number(int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // A number the file cuts short is 0, not the bytes read so far.
        if (!step()) return 0;
        // The lowest byte comes first: 34 and then 12 in hexadecimal give 1234, which is 4660.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(window_.current()))
                 << (8 * i);
    }
    return value;
}

std::string FieldCursor::string(std::size_t keep) {
    if (!step()) return {};
    const auto length = static_cast<unsigned char>(window_.current());
    std::string value;
    // A string that breaks off is given back empty, not in part; the length byte allows at most
    // 255 characters.
    if (!take(length, &value, keep)) return {};
    return value;
}

}  // namespace cabinet

std::int32_t ReadFilingCabinet::time() {
    // Declared one after another so that the bytes are read in this order; as arguments of
    // makeTime() their order would be left to the compiler.
    const int seconds = cursor_.byte(), minutes = cursor_.byte(), hours = cursor_.byte();
    return cursor_.ranOut() ? 0 : makeTime(hours, minutes, seconds);
}

std::int32_t ReadFilingCabinet::date() {
    const int day = cursor_.byte(), month = cursor_.byte(), year = cursor_.byte();
    // The year byte counts from 1970, so 27 is 1997.
    return cursor_.ranOut() ? 0 : makeDate(month, day, 1970 + year);
}

void ReadFilingCabinet::recipients(std::uint32_t count, const char* type) {
    // The count comes from the file and may promise more than it holds; running out ends the loop.
    // Entries are appended, so the lists of several calls add up in the order of the file.
    for (std::uint32_t i = 0; i < count && !cursor_.ranOut(); ++i) {
        Recipient r;
        r.name = cut(string(), kNameWidth);
        r.address = cut(string(), kAddressWidth);
        if (cursor_.ranOut()) return;  // the file does not hold it whole
        cursor_.skip(4);
        r.type = type;
        recipients_.push_back(std::move(r));
    }
}

std::string ReadFilingCabinet::text(std::uint64_t remaining, std::uint8_t kind) {
    std::string text;
    // `remaining` can be as large as the file, so the reserved space is bounded by the most that
    // is kept.
    text.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining, cabinet::kCabTextSize)));
    // The whole length is taken though just kCabTextSize bytes are kept, because in a set the next
    // message starts behind it. A text the file cuts short keeps the part that was read.
    cursor_.take(remaining, &text, cabinet::kCabTextSize);
    cabinet::convertLineEnds(text, kind, cabinet::kCabTextSize);
    return text;
}

// ---------------------------------------------------------------------------------------------
// The file

void ReadFilingCabinet::reset() {
    // done_ has to fall with the rest: left set, it would make convert() pass over the next file.
    written_ = notCabinet_ = done_ = readToEnd_ = false;
    headerLength_ = 0;
    kind_ = 0;
    recipients_.clear();
}

bool ReadFilingCabinet::prepare() {
    const std::uint64_t size = window().fileSize();
    const auto kind = static_cast<std::uint8_t>(window().peek(kKindOffset));
    // The kind stands at offset 9, so a file needs at least ten bytes to have one.
    notCabinet_ = size <= kKindOffset || !window().startsWith(kSignature) ||
                  (kind != kKindMailFile && kind != kKindForumFile && kind != kKindSetFile);
    // A file of another kind is no message the user can find afterwards: it is counted, and
    // the engine tells which file it was.
    if (notCabinet_) ++context().counters().skipped;
    // True means refused: the file is not a cabinet of a known kind, and convert() will read
    // nothing of it.
    return notCabinet_;
}

bool ReadFilingCabinet::convert(std::uint8_t&) {
    // The first call reads the whole file; later ones find done_ set and do nothing until reset().
    if (!done_ && !notCabinet_) readToEnd_ = readFile();
    done_ = true;
    return true;
}

bool ReadFilingCabinet::readFile() {
    cursor_.beforeFirst();
    if (!cursor_.step() || !window().startsWith(kSignature)) return false;
    // One byte is stepped onto, six are skipped and two hold the header length, so the kind read
    // next is the tenth byte, the one prepare() looked at.
    cursor_.skip(6);
    headerLength_ = cursor_.word();
    kind_ = cursor_.byte();
    if (cursor_.ranOut()) return false;
    StagedMessage m;
    bool passed = false;
    switch (kind_) {
        case kKindMailFile:
            passed = mailHeader(m);
            break;
        case kKindForumFile:
            passed = forumHeader(m);
            break;
        case kKindSetFile:
            passed = setHeader(m);
            break;
        default:
            return false;
    }
    // mailHeader() has counted the mail it refuses, so leaving here keeps it from being counted
    // again below.
    if (!passed) return false;
    // The conversion runs while the file goes on: a mail or forum file that ends in or right
    // after its header has no text to stage, and stages nothing.
    const auto goesOn = [this] {
        return !cursor_.ranOut() && cursor_.position() < window().fileSize();
    };
    if (kind_ == kKindMailFile) {
        if (goesOn()) convertMail(m);
    } else if (kind_ == kKindForumFile) {
        if (goesOn()) convertForum(m);
    } else {
        while (goesOn()) convertSetMessage(m);
    }
    // A mail that stages nothing (a sent one without recipients, one without its text) is
    // counted; a forum file is not.
    if (kind_ == kKindMailFile && !written_) ++context().counters().skipped;
    return true;
}

bool ReadFilingCabinet::mailHeader(StagedMessage& m) {
    ReaderContext& c = context();
    const ImportSelection& selection = c.selection();
    // Asked before the fields are read, so a mail that is not wanted costs no further reading.
    if (!cabinet::routeMail(c, m)) return false;

    cursor_.skip(16);
    // Strings have no fixed length; each has to be read for its length byte to lead to the next
    // field.
    for (int i = 0; i < 4; ++i) string();
    cursor_.word();
    m.time = time();
    m.date = date();
    cursor_.skip(6);
    m.heading = cut(cabinet::dropCopyOf(string()), kHeadingWidth);
    m.sName = cut(string(), kNameWidth);
    m.sCisAdress = cut(string(), kAddressWidth);
    cabinet::cleanParty(m.sName, m.sCisAdress);
    // The sender is cleaned before ownAddress() looks at the message; when that says sent, the
    // mailbox's own name replaces the sender's.
    m.mailType = c.ownAddress(m);
    if (m.mailType == kMailSent) m.sName = cut(selection.mailboxName, kNameWidth);

    // The six lists in this header, some counted by a byte and some by a word, all go into
    // recipients_, so its first entry comes from the first list that is not empty.
    recipients(cursor_.byte(), "TO");
    cursor_.skip(2);
    recipients(cursor_.word(), "TO");
    cursor_.word();
    if (cursor_.byte() == kStatusDropped) {
        ++c.counters().skipped;
        return false;
    }
    recipients(cursor_.byte(), "CC");
    recipients(cursor_.byte(), "BC");
    string();
    cursor_.skip(17);
    string();
    // The counter is a byte like n; with n at 255 it stops at 255, before it could wrap to 0.
    for (std::uint8_t n = cursor_.byte(), i = 0; i < n && !cursor_.ranOut(); ++i) {
        cursor_.skip(1 + 4);
        string();
        string();
        cursor_.skip(1 + 4);
        string();
    }
    cursor_.skip(1);
    recipients(cursor_.word(), "CC");
    recipients(cursor_.word(), "BC");

    // The number is taken last, so a mail refused above uses none up.
    std::uint32_t& nextId = c.nextId();
    m.msgNumber = m.refNumber = nextId;
    ++nextId;
    return true;
}

bool ReadFilingCabinet::forumHeader(StagedMessage& m) {
    ReaderContext& c = context();
    if (!c.selection().forum) return false;
    // One byte less, because the kind has been read already; a length of 0 skips nothing, where 0
    // - 1u would wrap to a huge skip.
    cursor_.skip(headerLength_ > 0 ? headerLength_ - 1u : 0u);
    const std::uint16_t block = cursor_.word();
    // Measured right behind the length word. With the cursor at 40 and a block of 100 the end is
    // 140; if the fields stop at 130, the remaining 10 bytes are skipped below.
    const std::uint64_t blockEnd = cursor_.position() + block;
    // Read to move past its three bytes; the value is not kept.
    time();
    m.date = date();
    cursor_.skip(6);
    m.heading = cut(string(), kHeadingWidth);
    m.sName = cut(string(), kNameWidth);
    m.sCisAdress = cut(string(), kAddressWidth);
    cursor_.skip(1);
    m.rName = cut(string(), kNameWidth);
    m.rCisAdress = cut(string(), kAddressWidth);
    cursor_.skip(4);
    if (blockEnd > cursor_.position()) cursor_.skip(blockEnd - cursor_.position());
    cursor_.skip(2);
    m.msgNumber = cursor_.longValue();
    m.refNumber = cursor_.longValue();
    cursor_.skip(9);
    m.sectionNumber = cursor_.byte();
    m.secDescription = cut(string(), kSectionWidth);
    // Left uncut here, as routeForum() first drops the prefix and then cuts.
    m.forDescription = string();
    if (!cabinet::routeForum(c, m)) return false;
    // This has to follow routeForum(), which sets the m.internal it searches by.
    if (!c.selection().allowReimport && c.inSaveFile(m.internal, m.msgNumber)) {
        ++c.counters().skipped;
        return false;
    }
    cursor_.skip(1 + 4 + 4);
    // The byte read is the length of what follows, so this jumps over a counted field without
    // making a string of it.
    cursor_.skip(cursor_.byte());
    return true;
}

// Fills m as the pattern for the set's messages; convertSetMessage() copies the database, section
// and subject from it.
bool ReadFilingCabinet::setHeader(StagedMessage& m) {
    ReaderContext& c = context();
    if (!c.selection().forum) return false;
    cursor_.skip(headerLength_ > 0 ? headerLength_ - 1u : 0u);
    cursor_.skip(2);
    m.sectionNumber = cursor_.byte();
    m.forDescription = string();
    if (!cabinet::routeForum(c, m)) return false;
    cursor_.longValue();
    m.secDescription = cut(string(), kSectionWidth);
    cursor_.skip(cursor_.byte());
    cursor_.word();
    m.heading = cut(string(), kHeadingWidth);
    cursor_.skip(4);
    return true;
}

void ReadFilingCabinet::convertMail(StagedMessage& m) {
    m.msgText = text(remaining(), kKindMail);
    // When nothing was staged written_ stays false, and readFile() counts the mail as skipped.
    if (cabinet::stageByRecipients(context(), m, recipients_)) written_ = true;
}

void ReadFilingCabinet::convertForum(StagedMessage& m) {
    m.msgText = text(remaining(), kKindForum);
    context().stage(m);
    written_ = true;
}

void ReadFilingCabinet::convertSetMessage(const StagedMessage& set) {
    ReaderContext& c = context();
    // Each message of the set has the set's database, section and subject, and nothing of the
    // message before it.
    StagedMessage m;
    m.internal = set.internal;
    m.forDescription = set.forDescription;
    m.sectionNumber = set.sectionNumber;
    m.secDescription = set.secDescription;
    m.heading = set.heading;
    cursor_.skip(2);
    m.msgNumber = cursor_.longValue();
    m.refNumber = cursor_.longValue();
    cursor_.skip(9);
    time();
    m.date = date();
    cursor_.skip(6);
    m.sName = cut(string(), kNameWidth);
    m.sCisAdress = cut(string(), kAddressWidth);
    m.rName = cut(string(), kNameWidth);
    m.rCisAdress = cut(string(), kAddressWidth);
    cursor_.skip(1);
    const std::uint16_t length = cursor_.word();
    // A message whose fields the file does not hold whole is no message to stage.
    if (cursor_.ranOut()) {
        ++c.counters().skipped;
        return;
    }
    if (!c.selection().allowReimport && c.inSaveFile(m.internal, m.msgNumber)) {
        // The text still has to be passed over, or the next message would be read from the middle
        // of it.
        cursor_.skip(length);
        ++c.counters().skipped;
        return;
    }
    // The length is the message's own, not the rest of the file, so the cursor ends where the next
    // message begins.
    m.msgText = text(length, kKindForum);
    c.stage(m);
    written_ = true;
}

}  // namespace qv
