// The two browse-context records: what a message browse shows (its view, the view's limit and
// the current message), in the packed layouts that the context store keeps for the windows on
// other threads (find, classify, message set, thread tree, export and print).
//
// Both layouts are packed without gaps: BYTE, then little-endian ULONGs and blank-padded
// strings, in the order declared below. A new context is all zeros and blanks with its view
// code set; the limit fields keep their values when the view changes, and each view looks only
// at its own (Parts of the browses say which).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/bytestring.h"

namespace qv {

// The mail browse's context, 74 bytes. Views: 1 date, 2 subject, 3 partner, 4 sender,
// 5 receiver, 6 key word, 7 topic, 8 search result.
struct MailBrowseContext {
    std::uint8_t ViewCode = 0;
    std::uint32_t ViewCount = 0;  // messages in the view (the person browse writes 1)
    std::uint32_t CurrentId = 0;  // MAI.MAILID of the current mail
    FixedString<25> PartnerName;  // MAI.PAIRALPHA of the chosen partner
    std::uint32_t PartnerId = 0;  // 0: no partner chosen
    std::uint32_t SenderId = 0;
    FixedString<10> SenderShort;  // MAI.FROMALPHA
    std::uint32_t ReceiverId = 0;
    FixedString<10> ReceiverShort;  // MAI.TOALPHA
    std::uint32_t WordId = 0;       // WOR.WORDID of the key-word view
    std::uint32_t TopicId = 0;      // COD.ID of the topic view

    static constexpr std::size_t kSize = 74;
    std::string pack() const;
    // The record of a stored image; a shorter image counts as padded with zeros.
    static MailBrowseContext unpack(std::string_view image);
    bool operator==(const MailBrowseContext&) const = default;
};

// The forum and newsgroup browse's context, 63 bytes. Views: 1 message number, 2 thread,
// 3 section, 4 sender, 5 receiver, 6 date, 7 key word, 8 topic, 9 search result.
struct MsgBrowseContext {
    std::uint8_t ViewCode = 0;
    std::uint32_t ViewCount = 0;
    std::uint32_t CurrentId = 0;  // MSG.MSGNUMBER of the current message
    FixedString<10> ThreadShort;  // MSG.THREADALPHA of the chosen thread
    std::uint32_t ThreadNumber = 0;
    std::uint32_t SectionId = 0;  // SEC.SECSYSID
    std::uint32_t SenderId = 0;
    FixedString<10> SenderShort;  // MSG.FROMALPHA
    std::uint32_t ReceiverId = 0;
    FixedString<10> ReceiverShort;  // MSG.TOALPHA
    std::uint32_t WordId = 0;
    std::uint32_t TopicId = 0;

    static constexpr std::size_t kSize = 63;
    std::string pack() const;
    static MsgBrowseContext unpack(std::string_view image);
    bool operator==(const MsgBrowseContext&) const = default;
};

// Store (MailContext / Context action 2) and fetch (action 3) of whole records.
void StoreMailBrowseContext(const MailBrowseContext& context);
MailBrowseContext FetchMailBrowseContext();
void StoreMsgBrowseContext(const MsgBrowseContext& context);
MsgBrowseContext FetchMsgBrowseContext();

}  // namespace qv
