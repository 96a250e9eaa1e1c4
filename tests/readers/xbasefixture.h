// Test support: xBase tables (.DBF) and their memo files written byte for byte, as the other
// programs' tables lie on disk.
//
// A table is a 32-byte header (version, date of the last change, record count, header length,
// record length, code page in byte 29), a 32-byte descriptor per field (name of 11 bytes, type,
// its offset in the record, width, decimals), 0x0D, the records (a deleted flag, ' ' or '*',
// then the fields as text), and 0x1A. Memo fields hold a block number in ten characters; the
// memo file is FoxPro's .FPT (a 512-byte header with the block size, big-endian; each memo a
// type and a length before its text), dBase III's .DBT (512-byte blocks, each memo ended by
// two 0x1A) or dBase IV's .DBT (each memo behind FF FF 08 00 and its length with those 8
// bytes, little-endian).
//
// Free of the test framework, so that the fuzz targets can write their seeds with it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qvtest {

struct XField {
    std::string name;
    char type;              // 'C', 'D', 'N', 'L' or 'M'
    std::size_t width = 0;  // C and N; D is 8, L 1 and M 10 whatever is given
};

enum class XMemo { Fpt, Dbt3, Dbt4 };

class XBaseTable {
public:
    static constexpr std::size_t kFptBlock = 64;
    static constexpr std::size_t kDbtBlock = 512;

    explicit XBaseTable(std::vector<XField> fields, XMemo memo = XMemo::Fpt,
                        std::uint8_t codePage = 0x03)
        : fields_(std::move(fields)), memo_(memo), codePage_(codePage) {
        for (XField& f : fields_) {
            if (f.type == 'D') f.width = 8;
            if (f.type == 'L') f.width = 1;
            if (f.type == 'M') f.width = 10;
        }
        memoFile_ = std::string(memo == XMemo::Fpt ? 512 : kDbtBlock, '\0');
    }

    // A record of the values by field name; fields not named are blank. A C value is cut to its
    // width, an N value right-aligned; a memo value is the memo's text (none when empty).
    void add(const std::map<std::string, std::string>& values, bool deleted = false) {
        std::string r(1, deleted ? '*' : ' ');
        for (const XField& f : fields_) {
            const auto it = values.find(f.name);
            std::string v = it == values.end() ? std::string() : it->second;
            if (f.type == 'M') v = v.empty() ? std::string() : std::to_string(addMemo(v));
            if (f.type == 'N' || f.type == 'M') {
                if (v.size() < f.width) v.insert(0, f.width - v.size(), ' ');
            }
            v.resize(f.width, ' ');
            r += v.substr(0, f.width);
        }
        records_.push_back(r);
    }

    std::size_t recordLength() const {
        std::size_t n = 1;
        for (const XField& f : fields_) n += f.width;
        return n;
    }
    std::size_t headerLength() const { return 32 + 32 * fields_.size() + 1; }
    std::uint8_t version() const {
        bool memo = false;
        for (const XField& f : fields_) memo = memo || f.type == 'M';
        if (!memo) return 0x03;
        return memo_ == XMemo::Fpt ? 0xF5 : memo_ == XMemo::Dbt3 ? 0x83 : 0x8B;
    }

    std::string dbf() const {
        std::string s(32, '\0');
        s[0] = static_cast<char>(version());
        s[1] = 98, s[2] = 1, s[3] = 5;
        put32(s, 4, static_cast<std::uint32_t>(records_.size()));
        put16(s, 8, headerLength());
        put16(s, 10, recordLength());
        s[29] = static_cast<char>(codePage_);
        std::size_t offset = 1;
        for (const XField& f : fields_) {
            std::string d(32, '\0');
            d.replace(0, std::min<std::size_t>(f.name.size(), 10), f.name.substr(0, 10));
            d[11] = f.type;
            put32(d, 12, static_cast<std::uint32_t>(offset));
            d[16] = static_cast<char>(f.width);
            s += d;
            offset += f.width;
        }
        s += '\x0D';
        for (const std::string& r : records_) s += r;
        s += '\x1A';
        return s;
    }

    std::string memoFile() const {
        std::string m = memoFile_;
        const std::uint32_t blocks = static_cast<std::uint32_t>(m.size() / blockSize());
        if (memo_ == XMemo::Fpt) {
            put32be(m, 0, blocks);
            m[6] = static_cast<char>(kFptBlock >> 8);
            m[7] = static_cast<char>(kFptBlock & 0xFF);
        } else {
            put32(m, 0, blocks);
            if (memo_ == XMemo::Dbt4) put16(m, 20, kDbtBlock);
        }
        return m;
    }
    std::string memoExtension() const { return memo_ == XMemo::Fpt ? ".FPT" : ".DBT"; }

    // Writes `base` + ".DBF" and, when a field is a memo, its memo file beside it.
    void write(const std::string& base) const {
        std::ofstream(base + ".DBF", std::ios::binary) << dbf();
        if (version() != 0x03)
            std::ofstream(base + memoExtension(), std::ios::binary) << memoFile();
    }

    static void put16(std::string& s, std::size_t at, std::size_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    static void put32(std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    static void put32be(std::string& s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    }

private:
    std::size_t blockSize() const { return memo_ == XMemo::Fpt ? kFptBlock : kDbtBlock; }

    std::uint32_t addMemo(const std::string& text) {
        const std::size_t block = memoFile_.size() / blockSize();
        std::string b;
        if (memo_ == XMemo::Fpt) {
            b = std::string(8, '\0');
            put32be(b, 0, 1);
            put32be(b, 4, static_cast<std::uint32_t>(text.size()));
            b += text;
        } else if (memo_ == XMemo::Dbt3) {
            b = text + "\x1A\x1A";
        } else {
            b = std::string("\xFF\xFF\x08\x00", 4) + std::string(4, '\0');
            put32(b, 4, static_cast<std::uint32_t>(text.size() + 8));
            b += text;
        }
        b.resize((b.size() + blockSize() - 1) / blockSize() * blockSize(), '\0');
        memoFile_ += b;
        return static_cast<std::uint32_t>(block);
    }

    std::vector<XField> fields_;
    XMemo memo_;
    std::uint8_t codePage_;
    std::vector<std::string> records_;
    std::string memoFile_;
};

// The fields of the four tables the readers read, as the other programs declare them.
inline std::vector<XField> hreFields() {
    return {{"IS_MAIL", 'C', 1},     {"FORUM_NAME", 'C', 20}, {"INTERNAL", 'N', 8},
            {"SEC_NUMBER", 'N', 3},  {"SEC_NAME", 'C', 20},   {"SUBJECT", 'C', 60},
            {"SEND_ID", 'C', 60},    {"FROMNET", 'N', 2},     {"SEND_NAME", 'C', 40},
            {"RECV_ID", 'C', 60},    {"RECV_NAME", 'C', 40},  {"MSG_NUMBER", 'N', 8},
            {"MSG_PARENT", 'N', 8},  {"RECEIVED", 'C', 1},    {"IS_PRIVATE", 'C', 1},
            {"REPLIED", 'C', 1},     {"SAVED", 'C', 1},       {"REPLIES", 'C', 1},
            {"RECEIPT", 'C', 1},     {"BINARY", 'C', 1},      {"DL", 'C', 1},
            {"BFILENAME", 'C', 128}, {"KEEP", 'C', 1},        {"IS_DELETE", 'C', 1},
            {"MSG_DATE", 'C', 10},   {"MSG_TIME", 'C', 10},   {"TIME_ZONE", 'C', 5},
            {"MSG_TEXT", 'M'},       {"IS_NAVCIS", 'C', 1},   {"NAV_CODES", 'M'},
            {"SESSION", 'N', 8},     {"REC_DATE", 'C', 8},    {"REC_TIME", 'C', 8},
            {"GROUP_CNT", 'N', 4},   {"GROUP_LIST", 'M'}};
}

inline std::vector<XField> ccoFields() {
    return {{"MSG_NUMBER", 'C', 10}, {"MSG_DATE", 'D'},       {"MSG_TIME", 'C', 5},
            {"MSG_SUBJEC", 'C', 24}, {"MSG_SENDER", 'C', 25}, {"MSG_SENDID", 'C', 11},
            {"MSG_RECVR", 'C', 25},  {"MSG_RECVID", 'C', 11}, {"MSG_PARENT", 'C', 10},
            {"MSG_NXTSIB", 'N', 10}, {"MSG_FSTCHD", 'N', 10}, {"MSG_THRDID", 'N', 10},
            {"MSG_SECTNO", 'C', 2},  {"MSG_SECT", 'C', 20},   {"MSG_TEXT", 'M'},
            {"MSG_FLAGS", 'C', 2},   {"MSG_SEQ", 'N', 10},    {"MSG_ISFROM", 'L'},
            {"MSG_ISTO", 'L'},       {"MSG_TAGGED", 'L'},     {"MSG_MARKED", 'L'},
            {"MSG_UNREAD", 'L'},     {"MSG_ISROOT", 'L'}};
}

inline std::vector<XField> cmaFields() {
    return {{"MSG_NUMBER", 'C', 10}, {"MSG_DATE", 'D'},       {"MSG_TIME", 'C', 5},
            {"MSG_SUBJEC", 'C', 40}, {"MSG_SENDER", 'C', 25}, {"MSG_SENDID", 'M'},
            {"MSG_RECVR", 'C', 25},  {"MSG_RECVID", 'M'},     {"MSG_PARENT", 'C', 10},
            {"MSG_TEXT", 'M'},       {"MSG_FLAGS", 'C', 2},   {"MSG_SEQ", 'N', 10},
            {"MSG_ISFROM", 'L'},     {"MSG_ISTO", 'L'},       {"MSG_TAGGED", 'L'},
            {"MSG_MARKED", 'L'},     {"MSG_UNREAD", 'L'}};
}

inline std::vector<XField> ouiFields() {
    return {{"IDENTIFIER", 'C', 10}, {"INSTANCE", 'N', 4},    {"READ", 'C', 1},
            {"MSG_NUMBER", 'C', 40}, {"MSG_PARENT", 'C', 40}, {"ID_TOPMOST", 'C', 40},
            {"SECT_NUMB", 'N', 10},  {"SECT_NAME", 'C', 20},  {"SUBJECT", 'C', 80},
            {"SESSION", 'N', 8},     {"REPLIES", 'C', 1},     {"PARENT", 'C', 1},
            {"REPLY_NUM", 'N', 4},   {"KEEP", 'C', 1},        {"DELETE", 'C', 1},
            {"MSG_DATE", 'D'},       {"MSG_TIME", 'C', 14},   {"MSG_ZONE", 'C', 5},
            {"RECV_DATE", 'D'},      {"RECV_TIME", 'C', 14},  {"STATUS", 'N', 10},
            {"NETWORK", 'C', 5},     {"EXTRA", 'N', 10},      {"RECV_IDPAR", 'C', 10},
            {"RECV_ID", 'M'},        {"SEND_IDPAR", 'C', 10}, {"SEND_ID", 'M'},
            {"MSG_BODY", 'M'},       {"MSG_EXTRA", 'M'},      {"MSG_ATTACH", 'M'}};
}

}  // namespace qvtest
