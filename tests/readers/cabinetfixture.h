// Test support: filing-cabinet files and CompuServe 3.x cabinets written byte for byte as the two
// formats lay them out, with every field the tests set and the unused ones filled with bytes of
// their own (so that a reader that reads the wrong field reads something else).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest::cab {

// Low byte first. Bits above the lower 16 are dropped without notice, so a longer length would be
// written wrapped.
inline std::string le16(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}
// A length byte and the characters (at most 255 of them).
inline std::string str(const std::string& s) {
    // The length is cast to one byte: 80 characters give a length byte of 0x50, while 256 would
    // give 0 and leave the characters to be read as the next fields.
    return std::string(1, static_cast<char>(s.size())) + s;
}
// Unused bytes.
inline std::string fill(std::size_t n, char c = '\x5A') {
    // The filler is not zero by default, so a reader that lands in it finds a large length or
    // number instead of a harmless empty field.
    return std::string(n, c);
}

struct Stamp {
    int hours = 10, minutes = 5, seconds = 42;
    int day = 5, month = 1, year = 1998;
};
inline std::string stamp(const Stamp& s) {
    // Six bytes, from seconds up to the year, which is counted from 1970: the default 10:05:42 on
    // 5 January 1998 becomes 42, 5, 10, 5, 1, 28.
    return {static_cast<char>(s.seconds), static_cast<char>(s.minutes),
            static_cast<char>(s.hours),   static_cast<char>(s.day),
            static_cast<char>(s.month),   static_cast<char>(s.year - 1970)};
}

struct Recipient {
    std::string name, address;
};
inline std::string recipients(const std::vector<Recipient>& list) {
    std::string s;
    // The four bytes after each recipient belong to its entry: a reader that does not step over
    // them takes the first, 1, for the length of the next name.
    for (const Recipient& r : list) s += str(r.name) + str(r.address) + fill(4, '\x01');
    return s;
}

inline std::string header(std::uint8_t kind, std::uint16_t headerLength) {
    // Ten bytes: the signature with its 0x1A at offset 6, the header length at 7 and the kind at
    // 9. The explicit count of 7 fixes how much of the literal is taken. Kind 1 is a mail, 2 a
    // forum message and 3 a message set.
    return std::string("VIS000\x1A", 7) + le16(headerLength) + static_cast<char>(kind);
}

// A mail file: lists 1 and 2 of type "TO", 3 and 5 "CC", 4 and 6 "BC".
struct Mail {
    Stamp when;
    std::string subject = "Lunch", senderName = "Alice Smith", senderAddress = "70000.123";
    std::vector<Recipient> lists[6];
    std::uint8_t status = 0;
    std::string text = "Shall we meet@b\nat noon?";
};
inline std::string mailFile(const Mail& m) {
    std::string s = header(1, 10);
    s += fill(16);
    // Four strings of different content that the tests do not expect anywhere; their lengths must
    // be followed to reach the date.
    for (int i = 0; i < 4; ++i) s += str("unused" + std::to_string(i));
    s += le16(0x4242) + stamp(m.when) + fill(6);
    s += str(m.subject) + str(m.senderName) + str(m.senderAddress);
    // The widths of the counts vary: lists[0], [2] and [3] have a count of one byte, lists[1], [4]
    // and [5] one of two. The status byte stands between lists[1] and lists[2], so the lists
    // before it must be read through to reach it.
    s += static_cast<char>(m.lists[0].size()) + recipients(m.lists[0]);
    s += fill(2) + le16(m.lists[1].size()) + recipients(m.lists[1]);
    s += le16(0x4343) + static_cast<char>(m.status);
    s += static_cast<char>(m.lists[2].size()) + recipients(m.lists[2]);
    s += static_cast<char>(m.lists[3].size()) + recipients(m.lists[3]);
    s += str("attachment") + fill(17) + str("folder");
    // A count of 2, followed by two attachment entries with three strings each. The last two
    // recipient lists come after them and are found only if both entries are stepped over
    // correctly.
    s += '\x02';
    for (int i = 0; i < 2; ++i)
        s += '\x07' + le32(99) + str("file" + std::to_string(i)) + str("path") + '\x08' + fill(4) +
             str("note");
    s += fill(1);
    s += le16(m.lists[4].size()) + recipients(m.lists[4]);
    s += le16(m.lists[5].size()) + recipients(m.lists[5]);
    // The text has no length: it is whatever follows the last recipient list, so an empty text
    // means a file that ends with its header.
    return s + m.text;
}

// A forum message file.
struct Forum {
    std::uint16_t headerLength = 12;
    Stamp when;
    std::string subject = "Printer drivers", senderName = "Bob Brown", senderAddress = "71000,1";
    std::string receiverName = "All", receiverAddress = "";
    std::size_t blockExtra = 5;  // unused bytes at the end of the block
    std::uint32_t number = 123456, ref = 123400;
    std::uint8_t section = 7;
    std::string sectionName = "Drivers", forum = "CIS:WINSUP";
    std::string text = "@lFirst line\nSecond line\n\nThird";
};
inline std::string forumFile(const Forum& f) {
    // The filler is one byte shorter than headerLength because the length includes the kind byte
    // already written. A headerLength of 0 would make the count wrap to a huge one.
    std::string s = header(2, f.headerLength) + fill(f.headerLength - 1u, '\x11');
    // The block is built first because its length goes before it. The length includes the unused
    // bytes at its end, so the message number is found by the length and not by reading the last
    // string.
    std::string block = stamp(f.when) + fill(6) + str(f.subject) + str(f.senderName) +
                        str(f.senderAddress) + fill(1) + str(f.receiverName) +
                        str(f.receiverAddress) + fill(4) + fill(f.blockExtra, '\x33');
    s += le16(block.size()) + block;
    s += fill(2) + le32(f.number) + le32(f.ref) + fill(9) + static_cast<char>(f.section);
    s += str(f.sectionName) + str(f.forum);
    // The byte 3 is followed by that many filler bytes, and then the text runs to the end of the
    // file without a length.
    s += fill(1) + le32(1) + le32(2) + '\x03' + fill(3, '\x44');
    return s + f.text;
}

// A message of a message set; `declared` is the text length the file states (else its own).
struct SetMessage {
    std::uint32_t number = 0, ref = 0;
    Stamp when;
    std::string senderName = "Carol", senderAddress = "72000,2", receiverName = "Dan",
                receiverAddress = "73000,3";
    std::string text;
    int declared = -1;
};
// A message with the fixture's default names and date, for tests in which the numbers and perhaps
// the text matter.
inline SetMessage setMessage(std::uint32_t number, std::uint32_t ref, std::string text = {}) {
    SetMessage m;
    m.number = number;
    m.ref = ref;
    m.text = std::move(text);
    return m;
}

struct Set {
    std::uint16_t headerLength = 6;
    std::uint8_t section = 3;
    std::string forum = "cis:Graphics", sectionName = "Fonts", subject = "Outline fonts";
    std::vector<SetMessage> messages;
};
inline std::string setFile(const Set& set) {
    // As in a forum file, headerLength counts from the kind byte, so one filler byte fewer is
    // written.
    std::string s = header(3, set.headerLength) + fill(set.headerLength - 1u, '\x11') + fill(2);
    s += static_cast<char>(set.section) + str(set.forum) + le32(77) + str(set.sectionName);
    s += '\x02' + fill(2) + le16(0x4545) + str(set.subject) + fill(4);
    // No count of the messages is written: they follow one another to the end of the file, so a
    // reader has to go on until the bytes run out.
    for (const SetMessage& m : set.messages) {
        s += fill(2) + le32(m.number) + le32(m.ref) + fill(9) + stamp(m.when) + fill(6);
        s += str(m.senderName) + str(m.senderAddress) + str(m.receiverName) +
             str(m.receiverAddress) + fill(1);
        // The length has two bytes here. A `declared` of 0 or more replaces the true one while the
        // text is written unchanged, which lets a test claim 60000 bytes where 8 follow.
        s += le16(m.declared >= 0 ? static_cast<std::uint32_t>(m.declared) : m.text.size());
        s += m.text;
    }
    return s;
}

// ---------------------------------------------------------------------------------------------
// CompuServe 3.x cabinets

struct Packed {
    int hours = 14, minutes = 30, seconds = 20;  // seconds even: they are stored halved
    int day = 24, month = 12, year = 1998;
};
inline std::string packed(const Packed& p) {
    // Five bits of halved seconds, six of minutes, five of hours. 14:30:20 gives 10 + 960 + 28672
    // = 29642, or 0x73CA; an odd second would lose its last unit.
    const std::uint32_t time = static_cast<std::uint32_t>(p.seconds / 2) |
                               static_cast<std::uint32_t>(p.minutes) << 5 |
                               static_cast<std::uint32_t>(p.hours) << 11;
    // Five bits of day, four of month and the years since 1970 above them: 24 December 1998 gives
    // 24 + 384 + 14336 = 14744, or 0x3998.
    const std::uint32_t date = static_cast<std::uint32_t>(p.day) |
                               static_cast<std::uint32_t>(p.month) << 5 |
                               static_cast<std::uint32_t>(p.year - 1970) << 9;
    return le16(time) + le16(date);
}

// The fixed part of a record and its seven strings.
struct RecordHead {
    std::uint8_t kind = 9;
    std::uint8_t zero = 0;  // the byte at offset 18
    Packed when;
    std::string subject = "Budget", senderName = "Alice Smith",
                senderAddress = "INTERNET:alice@example.com", sectionName = "General",
                forumName = "CIS:OFFICE";
};
inline std::string recordHead(const RecordHead& h) {
    // The fixed part is 126 bytes long: the mark takes the first 8, the kind is at offset 113 and
    // the packed time at 118. A change to one of the fills moves the fields behind it.
    std::string s = "~CS~FCR~" + fill(10) + static_cast<char>(h.zero) + fill(1) + fill(32) +
                    fill(61) + static_cast<char>(h.kind) + fill(4) + packed(h.when) + fill(4);
    // Seven strings follow in a fixed order; the last two are filler, but a reader has to pass
    // them to reach the rest of the record.
    s += str(h.subject) + str(h.senderName) + str(h.senderAddress) + str(h.sectionName) +
         str(h.forumName) + str("x1") + str("x2");
    return s;
}

struct FcabMail {
    RecordHead head;
    std::uint8_t copies = 1;  // the count byte c
    std::string shortText = "Short text of the mail";
    std::uint8_t k = 0;
    std::vector<Recipient> recipients;
    std::string text = "The budget for next year@b\r\nis attached.";
    bool withText = true;  // the text's length and bytes follow
    int declared = -1;     // the length the record states (else the text's own)
};
inline std::string fcabMail(const FcabMail& m) {
    std::string s = recordHead(m.head);
    s += fill(2) + str("u1") + static_cast<char>(m.copies) + fill(6) + str("u2") +
         str(m.shortText) + static_cast<char>(m.k);
    // Additional entries are written for a count above 1, and their form depends on the short
    // text. If it is empty, 10 bytes stand for them whatever the count; otherwise there are copies
    // - 1 entries of 12 bytes, so a count of 3 adds 24.
    if (m.copies > 1) {
        if (m.shortText.empty()) {
            s += fill(10);
        } else {
            for (int i = 1; i < m.copies; ++i) s += fill(6) + str("copy") + fill(1);
        }
    }
    s += str("u3") + fill(12) + str("u4") + str("u5") + fill(3);
    s += static_cast<char>(m.recipients.size()) + fill(1);
    for (const Recipient& r : m.recipients) s += str(r.name) + str(r.address) + fill(3, '\x02');
    // Without the text the record ends after its recipients, and not even a length is written.
    // This differs from an empty text, which has a length of 0.
    if (m.withText)
        s +=
            le32(m.declared >= 0 ? static_cast<std::uint32_t>(m.declared) : m.text.size()) + m.text;
    return s;
}

struct FcabForum {
    // Built by a lambda so that the kind alone changes to 2 and the other fields keep the defaults
    // of RecordHead.
    RecordHead head = [] {
        RecordHead h;
        h.kind = 2;
        return h;
    }();
    std::uint8_t section = 4;
    std::string receiverName = "Bob Brown", receiverAddress = "71000,1";
    std::uint32_t number = 500123, ref = 500100;
    std::string text = "A forum text\nwith two lines.";
    int declared = -1;
};
inline std::string fcabForum(const FcabForum& f) {
    std::string s = recordHead(f.head);
    s += fill(2) + str("u1") + static_cast<char>(f.section) + fill(4) + str(f.receiverName) +
         str(f.receiverAddress) + fill(4) + le32(f.number) + le32(f.ref) + fill(10);
    // The text length has four bytes, as in a mail record, and `declared` can again make it
    // disagree with the bytes that follow.
    s += le32(f.declared >= 0 ? static_cast<std::uint32_t>(f.declared) : f.text.size()) + f.text;
    return s;
}

inline std::string fcabFile(const std::vector<std::string>& records) {
    // Twelve bytes come before the first record. The records are then joined without a count or a
    // directory.
    std::string s = "FCAB" + fill(8, '\0');
    for (const std::string& r : records) s += r;
    return s;
}

}  // namespace qvtest::cab
