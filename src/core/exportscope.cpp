// The walk over an export or print scope and the values of one message (exportscope.h).
#include "core/exportscope.h"

#include <limits>

#include "core/browsecontext.h"
#include "dictionary/dictionary.h"

namespace qv {
namespace {

// Walks the messages of a scope one by one and gathers the values of each. start reads the current
// record, notes the key values of its group and positions a key; next then moves one entry at a
// time until it leaves the group. Some scopes walk the messages or mail directly, others an index
// whose entries name the record to fetch. ReadExportedMessage works on the record that next left
// in the buffer, so it must run before the following next, and the walked file must not be
// repositioned in between.
constexpr std::uint32_t kHighest = std::numeric_limits<std::uint32_t>::max();
constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();

// Id 0 and an id without a record both give an empty person. The key field is set after clear,
// which would otherwise wipe it.
ExportPerson readPerson(std::uint32_t id) {
    PER.file.clear();
    PER.PERSONID = id;
    if (id == 0 || !Person.get(PER.PersonKey)) return {};
    return {PER.LASTNAME.str(), PER.FIRSTNAME.str(), PER.ADDRESS.str()};
}

std::string readText(std::uint32_t number) {
    TXT.file.clear();
    TXT.MSGNUMBER = number;
    return MsgText.get(TXT.IdKey) ? TXT.MsgText : std::string();
}

std::string readMessageId(std::uint32_t number) {
    // A closed id file gives an empty id instead of a read.
    if (!MST.file.isOpen()) return {};
    MST.file.clear();
    MST.MSGNUMBER = number;
    return MST.file.get(MST.IDKEY) ? MST.IDSTRING.str() : std::string();
}

}  // namespace

// Its lookups fill only the PER, TXT, THR, SEC and MST buffers, so a walk over messages or mail
// can go on afterwards. Any kind but 2 is read as a message.
ExportedMessage ReadExportedMessage(int kind) {
    ExportedMessage m;
    if (kind == 2) {
        m.number = MAI.MAILID;
        m.fromId = MAI.FROMID;
        m.date = MAI.DATE;
        m.time = MAI.TIME;
        m.subject = MAI.SUBJECT.str();
        const std::uint32_t toId = MAI.TOID;
        m.from = readPerson(m.fromId);
        m.to = readPerson(toId);
    } else {
        m.number = MSG.MSGNUMBER;
        m.refNumber = MSG.REFNUMBER;
        m.fromId = MSG.FROMID;
        m.date = MSG.DATE;
        const std::uint32_t toId = MSG.TOID, threadNumber = MSG.THREADNUMBER;
        THR.file.clear();
        THR.THREADNUMBER = threadNumber;
        // Subject and section both hang on the thread record: when it is missing, they stay empty.
        // The section is found by the thread's SECSYSID, not the message's.
        if (Threads.get(THR.ThreadKey)) {
            m.subject = THR.HEADING.str();
            SEC.file.clear();
            SEC.SECSYSID = static_cast<std::uint32_t>(THR.SECSYSID);
            if (Mem.ForumType == 1 && Sections.get(SEC.SysIdKey)) {
                m.sectionNumber = SEC.SECTIONNUMBER;
                m.sectionDescription = SEC.DESCRIPTION.str();
            }
        }
        m.from = readPerson(m.fromId);
        m.to = readPerson(toId);  // the print shows it for a newsgroup too
        if (Mem.ForumType == 3) {
            m.messageId = readMessageId(m.number);
            if (m.refNumber != 0) m.referenceId = readMessageId(m.refNumber);
        }
    }
    m.text = readText(m.number);
    return m;
}

bool ExportScope::readById(std::uint32_t id) {
    if (kind_ == 2) {
        MAI.file.clear();
        MAI.MAILID = id;
        return Mail.get(MAI.IdKey);
    }
    MSG.file.clear();
    MSG.MSGNUMBER = id;
    return MsgNmbr.get(MSG.IdKey);
}

bool ExportScope::start(ExportScopeKind scope, std::uint32_t id, int kind) {
    // All flags are set anew, so one object can serve several walks. Any kind but 2 counts as
    // messages.
    scope_ = scope;
    kind_ = kind == 2 ? 2 : 1;
    done_ = false;
    backwards_ = false;
    if (!readById(id)) return false;
    const bool mail = kind_ == 2;
    std::uint32_t sectionId = 0;
    if (!mail) {
        THR.file.clear();
        THR.THREADNUMBER = static_cast<std::uint32_t>(MSG.THREADNUMBER);
        if (Threads.get(THR.ThreadKey)) sectionId = THR.SECSYSID;
    }
    // A mail key walked backwards from behind its group's last (oldest) entry.
    auto mailGroup = [this](int key, StrField& alpha, ULongField& value) {
        // alpha and value refer to fields of the very buffer that clear empties, so both are saved
        // first and written back afterwards. The lowest date and time then put the start beyond
        // the group's oldest mail.
        alpha_ = alpha.str();
        value_ = value;
        MAI.file.clear();
        alpha = alpha_;
        value = value_;
        MAI.DATE = kLowest;
        MAI.TIME = kLowest;
        MAI.MAILID = 0;
        Mail.setFrom(key);
        backwards_ = true;
    };
    // A message key walked forward from its group's first entry.
    auto msgGroup = [this](int key, StrField& alpha, ULongField& value) {
        alpha_ = alpha.str();
        value_ = value;
        MSG.file.clear();
        alpha = alpha_;
        value = value_;
        // The start must lie before the group's first entry: 0 where the key runs up by number,
        // the highest number where it runs down.
        MSG.MSGNUMBER = key == MSG.Threadkey ? 0 : kHighest;
        MsgNmbr.setFrom(key);
    };
    switch (scope_) {
        case ExportScopeKind::Current:
            break;
        case ExportScopeKind::Thread:
            if (mail)
                mailGroup(MAI.PairKey, MAI.PAIRALPHA, MAI.PAIRID);
            else
                msgGroup(MSG.Threadkey, MSG.THREADALPHA, MSG.THREADNUMBER);
            break;
        case ExportScopeKind::Sender:
            if (mail)
                mailGroup(MAI.FromKey, MAI.FROMALPHA, MAI.FROMID);
            else
                msgGroup(MSG.FromKey, MSG.FROMALPHA, MSG.FROMID);
            break;
        case ExportScopeKind::Receiver:
            if (mail)
                mailGroup(MAI.ToKey, MAI.TOALPHA, MAI.TOID);
            else
                msgGroup(MSG.ToKey, MSG.TOALPHA, MSG.TOID);
            break;
        case ExportScopeKind::Section:
            // Nothing is positioned for mail; next ends at once because offered is false.
            if (mail) break;
            value_ = sectionId;
            MSG.file.clear();
            MSG.SECSYSID = sectionId;
            MsgNmbr.setFrom(MSG.SECkey);
            break;
        case ExportScopeKind::Database:
            // The whole file is the scope, so no group values are noted and the walk goes back
            // until no record is left.
            backwards_ = true;
            if (mail)
                Mail.set(MAI.DateKey);
            else
                MsgNmbr.set(MSG.DateKey);
            break;
        case ExportScopeKind::KeyWord:
            // The word comes from the browse context, not from the current record; the topic below
            // does too.
            value_ = mail ? FetchMailBrowseContext().WordId : FetchMsgBrowseContext().WordId;
            MAS.file.clear();
            MAS.WORDID = value_;
            MasIdx.setFrom(MAS.by_WordId);
            break;
        case ExportScopeKind::Topic:
            value_ = mail ? FetchMailBrowseContext().TopicId : FetchMsgBrowseContext().TopicId;
            SIN.file.clear();
            SIN.ID = value_;
            SIN.MSGNUMBER = kHighest;
            SIndex.setFrom(SIN.IdKey);
            break;
        case ExportScopeKind::Search:
            Search.set(SEA.IdKey);
            break;
    }
    return true;
}

ExportScope::Step ExportScope::next() {
    // An ended walk stays ended: further calls touch no file.
    if (done_ || !offered()) return Step::End;
    const bool mail = kind_ == 2;
    auto walk = [this](DataFile& file) { return backwards_ ? file.previous() : file.next(); };
    bool inScope = false;
    std::uint32_t named = 0;  // the message an index entry names
    switch (scope_) {
        case ExportScopeKind::Current:
            // Set before the return, so that a second call gives End.
            done_ = true;
            return Step::Message;  // read by start
        case ExportScopeKind::Thread:
            // The fields are compared only after a successful read, as && stops at a failure. Mail
            // must match in name and id, a message thread in its number alone.
            inScope = mail ? walk(Mail) && MAI.PAIRALPHA == alpha_ && MAI.PAIRID == value_
                           : walk(MsgNmbr) && MSG.THREADNUMBER == value_;
            break;
        case ExportScopeKind::Sender:
            inScope = mail ? walk(Mail) && MAI.FROMALPHA == alpha_ && MAI.FROMID == value_
                           : walk(MsgNmbr) && MSG.FROMALPHA == alpha_ && MSG.FROMID == value_;
            break;
        case ExportScopeKind::Receiver:
            inScope = mail ? walk(Mail) && MAI.TOALPHA == alpha_ && MAI.TOID == value_
                           : walk(MsgNmbr) && MSG.TOALPHA == alpha_ && MSG.TOID == value_;
            break;
        case ExportScopeKind::Section:
            inScope = walk(MsgNmbr) && MSG.SECSYSID == value_;
            break;
        case ExportScopeKind::Database:
            inScope = mail ? walk(Mail) : walk(MsgNmbr);
            break;
        case ExportScopeKind::KeyWord:
            inScope = MasIdx.next() && MAS.WORDID == value_;
            named = MAS.SYSID;
            break;
        case ExportScopeKind::Topic:
            inScope = SIndex.next() && SIN.ID == value_;
            named = SIN.MSGNUMBER;
            break;
        case ExportScopeKind::Search:
            // There is no value to compare: each entry of Search belongs to the scope.
            inScope = Search.next();
            named = SEA.ID;
            break;
    }
    // A group's entries are adjacent in its key, so the first foreign entry ends the walk just as
    // a failed read does.
    if (!inScope) {
        done_ = true;
        return Step::End;
    }
    // This relies on the enum order: KeyWord, Topic and Search come last, and a new scope that
    // walks messages directly must stand before them. Skipped leaves done_ unset, so the caller
    // can go on with the next entry.
    if (scope_ >= ExportScopeKind::KeyWord && !readById(named)) return Step::Skipped;
    return Step::Message;
}

}  // namespace qv
