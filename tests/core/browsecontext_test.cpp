// The two browse-context layouts, byte for byte, and their store.
#include "core/browsecontext.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utility.h"

namespace {

// Little-endian bytes of a ULONG.
std::string ulong(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width - text.size(), ' ');
}

TEST(BrowseContext, MailLayoutIsPackedInOrder) {
    qv::MailBrowseContext c;
    c.ViewCode = 3;
    c.ViewCount = 0x01020304;
    c.CurrentId = 250001;
    c.PartnerName = "Andersson";
    c.PartnerId = 7;
    c.SenderId = 8;
    c.SenderShort = "Berg";
    c.ReceiverId = 9;
    c.ReceiverShort = "Carlsson-Lindqvist";  // cut at 10
    c.WordId = 0xAABBCCDD;
    c.TopicId = 12;
    const std::string expected = std::string(1, '\x03') + ulong(0x01020304) + ulong(250001) +
                                 padded("Andersson", 25) + ulong(7) + ulong(8) +
                                 padded("Berg", 10) + ulong(9) + "Carlsson-L" + ulong(0xAABBCCDD) +
                                 ulong(12);
    ASSERT_EQ(expected.size(), 74u);
    EXPECT_EQ(c.pack(), expected);
    EXPECT_EQ(qv::MailBrowseContext::unpack(expected), c);
}

TEST(BrowseContext, MessageLayoutIsPackedInOrder) {
    qv::MsgBrowseContext c;
    c.ViewCode = 9;
    c.ViewCount = 40;
    c.CurrentId = 123456;
    c.ThreadShort = "Re: Sprin";
    c.ThreadNumber = 17;
    c.SectionId = 3;
    c.SenderId = 4;
    c.SenderShort = "Smith";
    c.ReceiverId = 5;
    c.ReceiverShort = "Jones";
    c.WordId = 6;
    c.TopicId = 0x80000001;
    const std::string expected = std::string(1, '\x09') + ulong(40) + ulong(123456) +
                                 padded("Re: Sprin", 10) + ulong(17) + ulong(3) + ulong(4) +
                                 padded("Smith", 10) + ulong(5) + padded("Jones", 10) + ulong(6) +
                                 ulong(0x80000001);
    ASSERT_EQ(expected.size(), 63u);
    EXPECT_EQ(c.pack(), expected);
    EXPECT_EQ(qv::MsgBrowseContext::unpack(expected), c);
}

TEST(BrowseContext, ANewContextIsZerosAndBlanks) {
    const std::string mail = qv::MailBrowseContext{}.pack();
    EXPECT_EQ(mail.substr(0, 9), std::string(9, '\0'));
    EXPECT_EQ(mail.substr(9, 25), std::string(25, ' '));
    EXPECT_EQ(mail.substr(42, 10), std::string(10, ' '));
    EXPECT_EQ(mail.substr(56, 10), std::string(10, ' '));
    EXPECT_EQ(mail.substr(66), std::string(8, '\0'));
    // A short image reads as padded with zeros; its strings as far as they go.
    const qv::MsgBrowseContext c = qv::MsgBrowseContext::unpack(std::string("\x02\x05", 2));
    EXPECT_EQ(c.ViewCode, 2);
    EXPECT_EQ(c.ViewCount, 5u);
    EXPECT_EQ(c.ThreadNumber, 0u);
}

// The store is one per process: this is the only test that may look at it before any store.
TEST(BrowseContext, StoreGivesBackTheLastStoredRecordAndStartsEmpty) {
    std::string raw;
    qv::MailContext(3, raw);
    EXPECT_EQ(raw, qv::MailBrowseContext{}.pack());
    qv::Context(3, raw);
    EXPECT_EQ(raw, qv::MsgBrowseContext{}.pack());

    qv::MailBrowseContext m;
    m.ViewCode = 4;
    m.SenderId = 11;
    m.SenderShort = "Berg";
    qv::StoreMailBrowseContext(m);
    m.SenderId = 12;  // a later change of the browse's copy is not seen
    const qv::MailBrowseContext fetched = qv::FetchMailBrowseContext();
    EXPECT_EQ(fetched.SenderId, 11u);
    EXPECT_EQ(fetched.SenderShort, "Berg");

    qv::MsgBrowseContext g;
    g.ViewCode = 3;
    g.SectionId = 2;
    qv::StoreMsgBrowseContext(g);
    EXPECT_EQ(qv::FetchMsgBrowseContext(), g);
    EXPECT_EQ(qv::FetchMailBrowseContext().SenderId, 11u);  // the other store is untouched
}

}  // namespace
