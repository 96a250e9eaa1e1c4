// The Standard Search walk of the forum and newsgroup browse (standardsearch.h).
#include "browse/standardsearch.h"

#include <algorithm>
#include <limits>

#include "browse/browseservices.h"
#include "core/aisinb.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"
#include "runtime/bytestring.h"

namespace qv {

namespace {

// The file and key a view walks, and how many leading key components its limit fixes.
struct Walk {
    DataFile* file;
    int key;
    int parts;
};

Walk walkOf(const MsgBrowseContext& c) {
    switch (c.ViewCode) {
        case 2:
            return {&MsgNmbr, MSG.Threadkey, c.ThreadNumber != 0 ? 2 : 0};
        case 3:
            return {&MsgNmbr, MSG.SECkey, 1};
        case 4:
            return {&MsgNmbr, MSG.FromKey, c.SenderId != 0 ? 2 : 0};
        case 5:
            return {&MsgNmbr, MSG.ToKey, c.ReceiverId != 0 ? 2 : 0};
        case 6:
            return {&MsgNmbr, MSG.DateKey, 1};
        case 7:
            return {&MasIdx, MAS.by_WordId, 1};
        case 8:
            return {&SIndex, SIN.IdKey, 1};
        case 9:
            return {&Search, SEA.IdKey, 1};
        default:
            return {&MsgNmbr, MSG.IdKey, 0};
    }
}

void copyUpper(std::string& out, std::string_view text, bool toUpper) {
    out.assign(text);
    if (toUpper)
        std::transform(out.begin(), out.end(), out.begin(), [](char ch) {
            return static_cast<char>(upperByte(static_cast<unsigned char>(ch)));
        });
}

}  // namespace

StandardSearch::StandardSearch()
    : from(std::numeric_limits<std::int32_t>::min()),
      to(std::numeric_limits<std::int32_t>::max()) {}

void StandardSearch::reset(const MsgBrowseContext& context) {
    context_ = context;
    positioned_ = false;
    resume_.clear();
    FindRestarted = 1;
}

void StandardSearch::begin(const MsgBrowseContext& context) {
    if (ended_ || context.ViewCode != context_.ViewCode) reset(context);
    context_ = context;
    state_ = 2;
}

// Puts the limit's values into the walk's buffer and sets the walk before the first record of
// the range (or after its last, walking backwards).
bool StandardSearch::position() {
    const Walk w = walkOf(context_);
    const bool backwards = startAt == 2;
    const MsgBrowseContext& c = context_;
    w.file->clear();
    switch (c.ViewCode) {
        case 2:
            MSG.THREADALPHA = c.ThreadShort.raw();
            MSG.THREADNUMBER = c.ThreadNumber;
            break;
        case 3:
            MSG.SECSYSID = c.SectionId;
            break;
        case 4:
            MSG.FROMALPHA = c.SenderShort.raw();
            MSG.FROMID = c.SenderId;
            break;
        case 5:
            MSG.TOALPHA = c.ReceiverShort.raw();
            MSG.TOID = c.ReceiverId;
            break;
        case 6:
            // Newest first from the last day of the range, oldest first from its first day.
            MSG.DATE = backwards ? from : to;
            break;
        case 7:
            MAS.WORDID = c.WordId;
            break;
        case 8:
            SIN.ID = c.TopicId;
            break;
        case 9:
            // The walk starts at the browse's current message, which it includes.
            SEA.ID = c.CurrentId;
            return Search.setFrom(SEA.IdKey);
        default:
            break;
    }
    if (w.parts == 0) return w.file->set(w.key);
    fillKeyExtremes(*w.file, w.key, w.file->record(), w.parts, backwards);
    return w.file->setFrom(w.key);
}

// The next record of the walk. Between ticks the browse reads the same files, so the walk
// goes back to its own place first, passing over the record it stood on.
bool StandardSearch::read() {
    const Walk w = walkOf(context_);
    auto one = [&] { return startAt == 2 ? w.file->previous() : w.file->next(); };
    if (!positioned_) {
        positioned_ = true;
        if (!position()) return false;
        return one();
    }
    if (resume_.empty() || !w.file->reset(w.key, resume_) || !one()) return false;
    if (w.file->position(w.key) != resume_) return true;
    return one();
}

bool StandardSearch::inLimit() const {
    const MsgBrowseContext& c = context_;
    switch (c.ViewCode) {
        case 2:
            return c.ThreadNumber == 0 ||
                   (MSG.THREADALPHA == c.ThreadShort.view() && MSG.THREADNUMBER == c.ThreadNumber);
        case 3:
            return MSG.SECSYSID == c.SectionId;
        case 4:
            return c.SenderId == 0 ||
                   (MSG.FROMALPHA == c.SenderShort.view() && MSG.FROMID == c.SenderId);
        case 5:
            return c.ReceiverId == 0 ||
                   (MSG.TOALPHA == c.ReceiverShort.view() && MSG.TOID == c.ReceiverId);
        case 6:
            return MSG.DATE >= from && MSG.DATE <= to;
        case 7:
            return MAS.WORDID == c.WordId;
        case 8:
            return SIN.ID == c.TopicId;
        default:
            return true;
    }
}

// The message a link names; 0 in a direct view, whose record is the message.
static std::uint32_t linkedMessage(int view) {
    switch (view) {
        case 7:
            return MAS.SYSID;
        case 8:
            return SIN.MSGNUMBER;
        case 9:
            return SEA.ID;
        default:
            return 0;
    }
}

bool StandardSearch::test() {
    const bool blind = FindMatchCase == 0;
    if (blind) FindString = upper(FindString.raw());
    ShowMsgId = MSG.MSGNUMBER;
    const std::string_view pattern = FindString.raw();
    THR.THREADNUMBER = static_cast<std::uint32_t>(MSG.THREADNUMBER);
    if (Threads.get(THR.ThreadKey)) {
        copyUpper(subject_, THR.HEADING.raw(), blind);
        if (AISINB(FindWholeWord, subject_, pattern) != 0) {
            hitKind_ = 1;
            return true;
        }
    }
    if (searchChoice == 2) return false;
    TXT.MSGNUMBER = static_cast<std::uint32_t>(MSG.MSGNUMBER);
    copyUpper(body_, MsgText.get(TXT.IdKey) ? std::string_view(TXT.MsgText) : std::string_view(),
              blind);
    if (AISINB(FindWholeWord, body_, pattern) == 0) return false;
    hitKind_ = 2;
    return true;
}

StandardSearch::Result StandardSearch::step(int batch) {
    if (state_ != 2) return Result::Going;
    const Walk w = walkOf(context_);
    for (int n = 0;; ++n) {
        const bool got = read();
        ended_ = false;
        hitKind_ = 0;
        ++examined_;
        if (!got || !inLimit()) {
            state_ = 1;
            reset(context_);
            ended_ = true;
            return Result::Ended;
        }
        resume_ = w.file->position(w.key);
        bool message = true;
        if (const std::uint32_t id = linkedMessage(context_.ViewCode); id != 0) {
            MSG.MSGNUMBER = id;
            message = MsgNmbr.get(MSG.IdKey);
        } else if (w.file != &MsgNmbr) {
            message = false;  // a link without its message never matches
        }
        if (message && MSG.DATE >= from && MSG.DATE <= to && test()) {
            state_ = 1;
            if (ShowMsgId != context_.CurrentId) FindRestarted = 0;
            return Result::Hit;
        }
        if (n >= batch) return Result::Going;
    }
}

}  // namespace qv
