// The Standard Search walk of the message browses (standardsearch.h).
#include "browse/standardsearch.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "browse/browseservices.h"
#include "core/aisinb.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"
#include "runtime/errors.h"
#include "runtime/readbatch.h"

namespace qv {

namespace {

using Scope = StandardSearch::Scope;

// The link views of both browses: key word, topic, search result.
bool linkScope(Scope& s, int link, std::uint32_t wordId, std::uint32_t topicId) {
    switch (link) {
        case 1:
            s.file = &MasIdx, s.key = MAS.by_WordId, s.parts = 1;
            s.putLimit = [wordId] { MAS.WORDID = wordId; };
            s.inLimit = [wordId] { return MAS.WORDID == wordId; };
            s.link = [] { return static_cast<std::uint32_t>(MAS.SYSID); };
            return true;
        case 2:
            s.file = &SIndex, s.key = SIN.IdKey, s.parts = 1;
            s.putLimit = [topicId] { SIN.ID = topicId; };
            s.inLimit = [topicId] { return SIN.ID == topicId; };
            s.link = [] { return static_cast<std::uint32_t>(SIN.MSGNUMBER); };
            return true;
        case 3:
            // The walk starts at the browse's current message, which it includes.
            s.file = &Search, s.key = SEA.IdKey, s.fromCurrent = true;
            s.link = [] { return static_cast<std::uint32_t>(SEA.ID); };
            return true;
        default:
            return false;
    }
}

// A person's or thread's run of a key whose first components are a name and an id: limited
// only while an id is chosen.
void runScope(Scope& s, DataFile& file, int key, StrField& name, ULongField& id,
              std::string_view chosenName, std::uint32_t chosenId) {
    s.file = &file, s.key = key;
    if (chosenId == 0) return;
    s.parts = 2;
    const std::string kept(chosenName);
    s.putLimit = [&name, &id, kept, chosenId] { name = kept, id = chosenId; };
    s.inLimit = [&name, &id, kept, chosenId] { return id == chosenId && name == kept; };
}

Scope scopeOf(const MsgBrowseContext& c) {
    Scope s;
    s.view = c.ViewCode;
    s.currentId = c.CurrentId;
    if (linkScope(s, c.ViewCode - 6, c.WordId, c.TopicId)) return s;
    switch (c.ViewCode) {
        case 2:
            runScope(s, MsgNmbr, MSG.Threadkey, MSG.THREADALPHA, MSG.THREADNUMBER,
                     c.ThreadShort.view(), c.ThreadNumber);
            break;
        case 3:
            s.file = &MsgNmbr, s.key = MSG.SECkey, s.parts = 1;
            s.putLimit = [id = c.SectionId] { MSG.SECSYSID = id; };
            s.inLimit = [id = c.SectionId] { return MSG.SECSYSID == id; };
            break;
        case 4:
            runScope(s, MsgNmbr, MSG.FromKey, MSG.FROMALPHA, MSG.FROMID, c.SenderShort.view(),
                     c.SenderId);
            break;
        case 5:
            runScope(s, MsgNmbr, MSG.ToKey, MSG.TOALPHA, MSG.TOID, c.ReceiverShort.view(),
                     c.ReceiverId);
            break;
        case 6:
            s.file = &MsgNmbr, s.key = MSG.DateKey, s.parts = 1, s.dateWalk = true;
            break;
        default:
            s.file = &MsgNmbr, s.key = MSG.IdKey;
            break;
    }
    return s;
}

Scope scopeOf(const MailBrowseContext& c) {
    Scope s;
    s.mail = true;
    s.view = c.ViewCode;
    s.currentId = c.CurrentId;
    if (linkScope(s, c.ViewCode - 5, c.WordId, c.TopicId)) return s;
    switch (c.ViewCode) {
        case 2:
            s.file = &Mail, s.key = MAI.SubjectKey;
            break;
        case 3:
            runScope(s, Mail, MAI.PairKey, MAI.PAIRALPHA, MAI.PAIRID, c.PartnerName.view(),
                     c.PartnerId);
            break;
        case 4:
            runScope(s, Mail, MAI.FromKey, MAI.FROMALPHA, MAI.FROMID, c.SenderShort.view(),
                     c.SenderId);
            break;
        case 5:
            runScope(s, Mail, MAI.ToKey, MAI.TOALPHA, MAI.TOID, c.ReceiverShort.view(),
                     c.ReceiverId);
            break;
        default:
            s.file = &Mail, s.key = MAI.DateKey;
            break;
    }
    return s;
}

// The walk's case-blind copy of every subject and body. Eight bytes at a time while they are
// below 0x80, where the case table only lifts a-z; a word with a higher byte goes through the
// table byte by byte.
void copyUpper(std::string& out, std::string_view text, bool toUpper) {
    if (!toUpper) {
        out.assign(text);
        return;
    }
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    out.resize(text.size());
    const char* from = text.data();
    char* to = out.data();
    auto upperEach = [&](std::size_t at, std::size_t end) {
        for (std::size_t j = at; j < end; ++j)
            to[j] = static_cast<char>(upperByte(static_cast<unsigned char>(from[j])));
    };
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, from + i, 8);
        if ((w & kHigh) != 0) {
            upperEach(i, i + 8);
            continue;
        }
        // The high bit of each byte of `small` is set for a-z alone.
        const std::uint64_t fromA = w + (0x80 - 'a') * kOnes;
        const std::uint64_t pastZ = w + (0x80 - 'z' - 1) * kOnes;
        const std::uint64_t small = (fromA ^ pastZ) & kHigh;
        w ^= small >> 2;  // 0x20 off each small letter
        std::memcpy(to + i, &w, 8);
    }
    upperEach(i, text.size());
}

}  // namespace

StandardSearch::StandardSearch()
    : from(std::numeric_limits<std::int32_t>::min()),
      to(std::numeric_limits<std::int32_t>::max()) {}

void StandardSearch::reset(const MsgBrowseContext& context) {
    reset(scopeOf(context));
}
void StandardSearch::reset(const MailBrowseContext& context) {
    reset(scopeOf(context));
}
void StandardSearch::begin(const MsgBrowseContext& context) {
    begin(scopeOf(context));
}
void StandardSearch::begin(const MailBrowseContext& context) {
    begin(scopeOf(context));
}

void StandardSearch::reset(Scope scope) {
    scope_ = std::move(scope);
    positioned_ = false;
    resume_.clear();
    FindRestarted = 1;
}

void StandardSearch::begin(Scope scope) {
    if (ended_ || scope.view != scope_.view || scope.mail != scope_.mail) {
        reset(std::move(scope));
    } else {
        // The walk stays where it stands; a new limit ends it at its next record.
        scope_ = std::move(scope);
    }
    state_ = 2;
}

// Puts the limit's values into the walk's buffer and sets the walk before the first record of
// the range (or after its last, walking backwards).
bool StandardSearch::position() {
    const bool backwards = startAt == 2;
    DataFile& f = *scope_.file;
    f.clear();
    if (scope_.fromCurrent) {
        SEA.ID = scope_.currentId;
        return f.setFrom(scope_.key);
    }
    if (scope_.dateWalk) {
        // Newest first from the last day of the range, oldest first from its first day.
        MSG.DATE = backwards ? from : to;
    } else if (scope_.parts == 0) {
        return f.set(scope_.key);
    } else {
        scope_.putLimit();
    }
    fillKeyExtremes(f, scope_.key, f.record(), scope_.parts, backwards);
    return f.setFrom(scope_.key);
}

// The next record of the walk. Between ticks the browse reads the same files, so a tick goes
// back to the walk's own place first, passing over the record it stood on; within a tick
// nothing else walks the file.
bool StandardSearch::read(bool tickStart) {
    DataFile& f = *scope_.file;
    auto one = [&] { return startAt == 2 ? f.previous() : f.next(); };
    if (!positioned_) {
        positioned_ = true;
        if (!position()) return false;
        return one();
    }
    if (!tickStart) return one();
    if (resume_.empty() || !f.reset(scope_.key, resume_) || !one()) return false;
    if (f.position(scope_.key) != resume_) return true;
    return one();
}

bool StandardSearch::inLimit() const {
    if (scope_.dateWalk) return MSG.DATE >= from && MSG.DATE <= to;
    return !scope_.inLimit || scope_.inLimit();
}

bool StandardSearch::test() {
    const bool blind = FindMatchCase == 0;
    const std::uint32_t id = scope_.mail ? MAI.MAILID : MSG.MSGNUMBER;
    ShowMsgId = id;
    const std::string_view pattern = FindString.raw();
    bool haveSubject = true;
    if (scope_.mail) {
        copyUpper(subject_, MAI.SUBJECT.raw(), blind);
    } else {
        // The subject of a forum message is its thread's heading; without the thread there is
        // no subject to test. Within a tick the files cannot change: each heading is read once.
        const std::uint32_t thread = MSG.THREADNUMBER;
        auto [it, added] = headings_.try_emplace(thread);
        if (added) {
            THR.THREADNUMBER = thread;
            if (Threads.get(THR.ThreadKey)) it->second = std::string(THR.HEADING.raw());
        }
        haveSubject = it->second.has_value();
        if (haveSubject) copyUpper(subject_, *it->second, blind);
    }
    if (haveSubject && AISINB(FindWholeWord, subject_, pattern) != 0) {
        hitKind_ = 1;
        return true;
    }
    if (searchChoice == 2) return false;
    copyUpper(body_, readText(id) ? std::string_view(TXT.MsgText) : std::string_view(), blind);
    if (AISINB(FindWholeWord, body_, pattern) == 0) return false;
    hitKind_ = 2;
    return true;
}

// The text of message `id` into TXT. In the message-number view a tick meets the messages in
// number order, so it walks MsgText beside them, a batch of texts a query, instead of getting
// each by its key; any other order, or a walk of the texts that fails, gets each.
bool StandardSearch::readText(std::uint32_t id) {
    const bool byNumber =
        !scope_.mail && !scope_.link && scope_.file == &MsgNmbr && scope_.key == MSG.IdKey;
    if (!byNumber || textWalk_ == TextWalk::Off) {
        TXT.MSGNUMBER = id;
        return MsgText.get(TXT.IdKey);
    }
    // Newest first the numbers fall, and MsgText's key rises with them: the walk goes back.
    const bool falling = startAt != 2;
    auto one = [&] { return falling ? MsgText.previous() : MsgText.next(); };
    auto ahead = [&] { return falling ? TXT.MSGNUMBER > id : TXT.MSGNUMBER < id; };
    bool have = textWalk_ == TextWalk::On;
    if (textWalk_ == TextWalk::Unplaced) {
        TXT.MSGNUMBER = id;
        have = MsgText.setFrom(TXT.IdKey) && one();
    }
    while (have && ahead()) have = one();
    if (!have && MsgText.errorCode() != err::kRecordNotAvailable) {
        textWalk_ = TextWalk::Off;
        TXT.MSGNUMBER = id;
        return MsgText.get(TXT.IdKey);
    }
    textWalk_ = have ? TextWalk::On : TextWalk::Ended;
    return have && TXT.MSGNUMBER == id;
}

StandardSearch::Result StandardSearch::step(int batch) {
    if (state_ != 2) return Result::Going;
    // The reads of one tick share one read transaction of the folder.
    ReadBatch reads;
    if (FindMatchCase == 0) FindString = upper(FindString.raw());
    textWalk_ = TextWalk::Unplaced;  // the pane may have read MsgText since the last tick
    headings_.clear();
    for (int n = 0;; ++n) {
        const bool got = read(n == 0);
        ended_ = false;
        hitKind_ = 0;
        ++examined_;
        if (!got || !inLimit()) {
            state_ = 1;
            reset(scope_);
            ended_ = true;
            return Result::Ended;
        }
        bool message = true;
        if (scope_.link) {
            // A link whose message cannot be read is examined and never matches.
            const std::uint32_t linked = scope_.link();
            if (scope_.mail) {
                MAI.MAILID = linked;
                message = linked != 0 && Mail.get(MAI.IdKey);
            } else {
                MSG.MSGNUMBER = linked;
                message = linked != 0 && MsgNmbr.get(MSG.IdKey);
            }
        }
        const std::int32_t date = scope_.mail ? MAI.DATE : MSG.DATE;
        if (message && date >= from && date <= to && test()) {
            state_ = 1;
            if (ShowMsgId != scope_.currentId) FindRestarted = 0;
            resume_ = scope_.file->position(scope_.key);
            return Result::Hit;
        }
        if (n >= batch) {
            resume_ = scope_.file->position(scope_.key);
            return Result::Going;
        }
    }
}

}  // namespace qv
