// The messages of an export or a print: the scope's walk over its key, and the values of one
// message as its header and its text need them. Shared by CopyMsg and PrintMsg.
//
// A walk starts from the current message or mail (read by its id) and the browse context,
// positions the scope's key at the start of the scope and then hands out one message at a
// time: forward, or backwards for the orders that list the oldest mail first. The caller has
// the active database's files open (MsgNmbr, MsgText, Threads, Sections, Person, Mail,
// MasIdx, SIndex, Search, and MST for a newsgroup); the walk overwrites their record buffers.
#pragma once

#include <cstdint>
#include <string>

#include "core/exportformats.h"

namespace qv {

// The scopes, numbered as the print modes number them.
enum class ExportScopeKind {
    Current = 1,
    Thread,  // mail: every mail with the current mail's partner
    Sender,
    Receiver,
    Section,  // messages only
    Database,
    KeyWord,
    Topic,
    Search,
};

// The values of one message or mail.
struct ExportedMessage {
    std::uint32_t number = 0;  // MSG.MSGNUMBER or MAI.MAILID
    std::uint32_t refNumber = 0;
    std::uint32_t fromId = 0;
    std::int32_t date = 0, time = 0;
    std::string subject;  // the thread's heading for a message
    ExportPerson from, to;
    int sectionNumber = 0;
    std::string sectionDescription;
    std::string messageId, referenceId;  // newsgroup messages
    std::string text;                    // TXT.MsgText, empty when missing
};

// Reads the values of the message (kind 1) or mail (kind 2) in the MSG or MAI buffer.
ExportedMessage ReadExportedMessage(int kind);

class ExportScope {
public:
    enum class Step { Message, Skipped, End };

    // Reads the current message or mail `id` of `kind` (1 messages, 2 mail) and positions the
    // scope's key. False when the current record does not exist (the walk then has nothing).
    bool start(ExportScopeKind scope, std::uint32_t id, int kind);
    // Whether the scope exists for the kind: mail has no sections.
    bool offered() const { return !(kind_ == 2 && scope_ == ExportScopeKind::Section); }
    // The next message of the scope into its buffer (the current one, once, for Current);
    // Skipped for an index entry whose message no longer exists.
    Step next();

private:
    bool readById(std::uint32_t id);

    ExportScopeKind scope_ = ExportScopeKind::Current;
    int kind_ = 1;
    bool done_ = false;
    bool backwards_ = false;
    // The scope's key values, taken from the current record or the context.
    std::string alpha_;
    std::uint32_t value_ = 0;
};

}  // namespace qv
