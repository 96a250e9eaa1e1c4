// The views of the message browses (see browseviews.h).
#include "browse/browseviews.h"

#include <algorithm>

#include "core/settings.h"
#include "dictionary/dictionary.h"
#include "runtime/browse.h"

namespace qv {

// Turns a view code and its limits into what the BrowseEngine needs: a file, a key, a range over
// the key's leading parts and a test for each record. prepare() picks setDirect(), setRun() or
// setLink(), and the page is built afterwards by top(), bottom() or showMessage(), with accept()
// as the engine's test. The record buffers are shared state: limit values go into them before the
// range is set, and linkId() and accept() read whatever record was loaded last. countView() takes
// its number from stored counts or file sizes without walking the view.
const char* const kMailViewTabs[8] = {"&Date",     "Su&bject", "&Partner", "&Sender",
                                      "&Receiver", "&KeyWord", "&Topic",   "Sear&ch"};
// The ampersand marks the shortcut letter, and no letter is used twice in a table: Section takes E
// and Topic O, because Sender has S and Thread has T.
const char* const kMsgViewTabs[9] = {"Msg&No", "&Thread",  "S&ection", "&Sender", "&Receiver",
                                     "&Date",  "&KeyWord", "T&opic",   "Sear&ch"};

namespace {

int viewOrOne(std::int32_t value, int views) {
    // With 8 views, 8 stays 8, while 0, 9 or a negative setting becomes 1.
    return value >= 1 && value <= views ? static_cast<int>(value) : 1;
}

std::uint32_t recordsOf(DataFile& file) {
    // A negative count is raised to 0, as the cast would otherwise turn it into a huge number.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(file.records(), 0));
}

}  // namespace

int DefaultMailView() {
    return viewOrOne(KonfigValue(39), 8);
}

int DefaultMsgView() {
    return viewOrOne(KonfigValue(38), 9);
}

// ---------------------------------------------------------------------------------------------
// ViewLayer

ViewLayer::ViewLayer(BrowseEngine& engine, DataFile& messages, int idKey, ULongField id)
    : engine_(engine), messages_(messages), idKey_(idKey), id_(id) {}

void ViewLayer::setDirect(int key, int rangeParts, std::function<bool()> inLimit) {
    link_ = Link::None;
    limit_ = 0;
    empty_ = false;
    inLimit_ = std::move(inLimit);
    file_ = &messages_;
    key_ = key;
    engine_.setFile(file_, key_);  // leaves the buffer, and so the limit values, as it is
    engine_.setRange(rangeParts);
    // The lambda holds this object, which therefore must outlive the engine's use of it; the test
    // reads link_ and inLimit_ at the time of each call.
    engine_.setAccept([this] { return accept(); });
}

void ViewLayer::setRun(int key, StrField& nameField, ULongField& idField, std::string_view name,
                       std::uint32_t id, bool byName) {
    // Id 0 means that nothing is chosen: the whole file is walked in key order, with no range and
    // no test.
    if (id == 0) {
        setDirect(key, 0, nullptr);
        return;
    }
    nameField = name;
    idField = id;
    // The fields are those of the file's record buffer, which lives as long as the program.
    setDirect(key, 2,
              [nameField = &nameField, idField = &idField, kept = std::string(name), id, byName] {
                  // The pointers look at the live buffer and so at the record just read, while the
                  // name is the lambda's own copy, because the string_view need not outlast the
                  // call.
                  return *idField == id && (!byName || *nameField == kept);
              });
}

void ViewLayer::setLink(Link link, std::uint32_t limit) {
    link_ = link;
    limit_ = limit;
    inLimit_ = nullptr;
    // Search keeps 0 parts, so its whole link file is walked and a limit of 0 does not make the
    // view empty.
    int parts = 0;
    switch (link) {
        case Link::Words:
            file_ = &MasIdx, key_ = MAS.by_WordId, parts = 1;
            break;
        case Link::Topics:
            file_ = &SIndex, key_ = SIN.IdKey, parts = 1;
            break;
        case Link::Search:
        case Link::None:
            file_ = &Search, key_ = SEA.IdKey;
            break;
    }
    // Without its word or topic the view holds nothing; its range then fixes the id 0, which
    // no link of a word or topic carries, and the test refuses whatever it meets.
    empty_ = parts > 0 && limit == 0;
    engine_.setFile(file_, key_);
    // Clearing comes before the limit is stored, and the range is set after it, so that setRange()
    // finds the limit in the buffer.
    file_->clear();
    if (link == Link::Words) MAS.WORDID = limit;
    if (link == Link::Topics) SIN.ID = limit;
    engine_.setRange(parts);
    engine_.setAccept([this] { return accept(); });
}

std::uint32_t ViewLayer::linkId() const {
    switch (link_) {
        case Link::Words:
            return MAS.SYSID;
        case Link::Topics:
            return SIN.MSGNUMBER;
        case Link::Search:
            return SEA.ID;
        case Link::None:
            break;
    }
    return 0;
}

bool ViewLayer::readMessage(std::uint32_t id) {
    // get() receives the key number alone, so the id has to be in the buffer's key field first.
    id_ = id;
    return messages_.get(idKey_);
}

// The limit test of every record the engine reads. A link view reads the link's message,
// which stays in the message file's buffer for the row.
bool ViewLayer::accept() {
    // For a direct view the record itself is already the message, so just the limit test counts;
    // an unset test accepts.
    switch (link_) {
        case Link::None:
            return !inLimit_ || inLimit_();
        case Link::Words:
            if (empty_ || MAS.WORDID != limit_) return false;
            break;
        case Link::Topics:
            if (empty_ || SIN.ID != limit_) return false;
            break;
        case Link::Search:
            break;
    }
    return readMessage(linkId());
}

bool ViewLayer::top() {
    return engine_.rebuildFromTop();
}

bool ViewLayer::bottom() {
    return engine_.rebuildFromBottom();
}

// Reads the link of message `id` in the view's link file, by the key that names the message.
bool ViewLayer::findLink(std::uint32_t id) {
    file_->clear();
    switch (link_) {
        case Link::Words:
            // The view walks by_WordId, but this lookup goes through by_SysID, filled from message
            // and word.
            MAS.SYSID = id, MAS.WORDID = limit_;
            return MasIdx.get(MAS.by_SysID);
        case Link::Topics:
            SIN.ID = limit_, SIN.MSGNUMBER = id;
            return SIndex.get(SIN.IdKey);
        case Link::Search:
            SEA.ID = id;
            return Search.get(SEA.IdKey);
        case Link::None:
            break;
    }
    return false;
}

bool ViewLayer::showMessage(std::uint32_t id) {
    if (file_ == nullptr) return false;
    if (isLinkView()) {
        // An empty view never reaches the lookup; a message without a link in this view falls back
        // to the top.
        if (empty_ || !findLink(id)) return top();
        return engine_.rebuildAtLastRead();
    }
    if (!readMessage(id)) return top();
    // The keys of the message file end in the message's id, so the first record at the
    // message's key values is the message itself; outside the range the engine goes to the
    // range's nearer end.
    return engine_.rebuildAroundBuffer();
}

bool ViewLayer::readCurrent() {
    // In a direct view fetchCurrent() already leaves the message in the buffer; a link view still
    // has to read it by the link's id.
    if (!engine_.fetchCurrent()) return false;
    return !isLinkView() || readMessage(linkId());
}

std::uint32_t ViewLayer::currentId() {
    if (!engine_.fetchCurrent()) return 0;
    return isLinkView() ? linkId() : static_cast<std::uint32_t>(id_);
}

bool ViewLayer::navigate(int control) {
    switch (control) {
        // The numbers match those of NavigationButtonOfKey(): Ctrl+PageDown gives 2004 and so the
        // end of the view.
        case 2004:
            return bottom();
        case 2005:
            return top();
        case 2006:
            return engine_.pageDown();
        case 2007:
            return engine_.pageUp();
        case 2008:
            return engine_.lineDown();
        case 2009:
            return engine_.lineUp();
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------
// MailViews

MailViews::MailViews(BrowseEngine& engine) : ViewLayer(engine, Mail, MAI.IdKey, MAI.MAILID) {}

void MailViews::prepare() {
    // The limit tests keep copies of these values, so a later change of context does not reach
    // them until prepare() runs again.
    const MailBrowseContext c = context;
    Mail.clear();
    switch (c.ViewCode) {
        case 2:
            setDirect(MAI.SubjectKey, 0, nullptr);
            break;
        case 3:  // a partner is told by the id alone
            setRun(MAI.PairKey, MAI.PAIRALPHA, MAI.PAIRID, c.PartnerName.raw(), c.PartnerId, false);
            break;
        case 4:
            setRun(MAI.FromKey, MAI.FROMALPHA, MAI.FROMID, c.SenderShort.raw(), c.SenderId, true);
            break;
        case 5:
            setRun(MAI.ToKey, MAI.TOALPHA, MAI.TOID, c.ReceiverShort.raw(), c.ReceiverId, true);
            break;
        case 6:
            setLink(Link::Words, c.WordId);
            break;
        case 7:
            setLink(Link::Topics, c.TopicId);
            break;
        case 8:
            setLink(Link::Search, 0);
            break;
        default:  // 1, and a view code of no view
            setDirect(MAI.DateKey, 0, nullptr);
            break;
    }
}

// The cases mirror prepare(): view 4 with SenderId 0 walks the whole file and so counts all its
// records, while view 6 with WordId 0 is empty and counts 0.
std::uint32_t MailViews::countView(const MailViewCounts& counts) {
    const MailBrowseContext& c = context;
    std::uint32_t n = 0;
    switch (c.ViewCode) {
        case 3:
            n = c.PartnerId != 0 ? counts.partner : recordsOf(Mail);
            break;
        case 4:
            n = c.SenderId != 0 ? counts.sender : recordsOf(Mail);
            break;
        case 5:
            n = c.ReceiverId != 0 ? counts.receiver : recordsOf(Mail);
            break;
        case 6:
            n = c.WordId != 0 ? counts.word : 0;
            break;
        case 7:
            n = c.TopicId != 0 ? counts.topic : 0;
            break;
        case 8:
            n = recordsOf(Search);
            break;
        default:
            n = recordsOf(Mail);
            break;
    }
    context.ViewCount = n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// MsgViews

MsgViews::MsgViews(BrowseEngine& engine) : ViewLayer(engine, MsgNmbr, MSG.IdKey, MSG.MSGNUMBER) {}

void MsgViews::prepare() {
    const MsgBrowseContext c = context;
    MsgNmbr.clear();
    switch (c.ViewCode) {
        case 2:
            setRun(MSG.Threadkey, MSG.THREADALPHA, MSG.THREADNUMBER, c.ThreadShort.raw(),
                   c.ThreadNumber, true);
            break;
        case 3:
            // Always limited: with no section chosen, to the messages without a section.
            MSG.SECSYSID = c.SectionId;
            // With section 0 the test accepts any record and the range of one key part alone
            // limits the view; for another section both apply.
            setDirect(MSG.SECkey, 1,
                      [c] { return c.SectionId == 0 || MSG.SECSYSID == c.SectionId; });
            break;
        case 4:
            setRun(MSG.FromKey, MSG.FROMALPHA, MSG.FROMID, c.SenderShort.raw(), c.SenderId, true);
            break;
        case 5:
            setRun(MSG.ToKey, MSG.TOALPHA, MSG.TOID, c.ReceiverShort.raw(), c.ReceiverId, true);
            break;
        case 6:
            setDirect(MSG.DateKey, 0, nullptr);
            break;
        case 7:
            setLink(Link::Words, c.WordId);
            break;
        case 8:
            setLink(Link::Topics, c.TopicId);
            break;
        case 9:
            setLink(Link::Search, 0);
            break;
        default:
            setDirect(MSG.IdKey, 0, nullptr);
            break;
    }
}

std::uint32_t MsgViews::countView(const MsgViewCounts& counts) {
    const MsgBrowseContext& c = context;
    std::uint32_t n = 0;
    switch (c.ViewCode) {
        case 2:
            n = c.ThreadNumber != 0 ? counts.thread : recordsOf(MsgNmbr);
            break;
        case 3:
            // There is no fallback to the file's size for section 0, because this view is limited
            // even then.
            n = counts.section;
            break;
        case 4:
            n = c.SenderId != 0 ? counts.sender : recordsOf(MsgNmbr);
            break;
        case 5:
            n = c.ReceiverId != 0 ? counts.receiver : recordsOf(MsgNmbr);
            break;
        case 7:
            n = c.WordId != 0 ? counts.word : 0;
            break;
        case 8:
            n = c.TopicId != 0 ? counts.topic : 0;
            break;
        case 9:
            n = recordsOf(Search);
            break;
        // Views 1 and 6 have no limit and show the whole file, as does an unknown code.
        default:
            n = recordsOf(MsgNmbr);
            break;
    }
    context.ViewCount = n;
    return n;
}

}  // namespace qv
