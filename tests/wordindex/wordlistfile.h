// Test support: a word-list file in its .DAT layout, written byte for byte (85-byte header, the
// three field descriptors WORDID, THEWORD, WORDCOUNT, no keys, then 53-byte records with their
// 5-byte prefix), and the word-index records of a small database written through the driver.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"

namespace qvtest {

using DatBytes = std::vector<std::uint8_t>;

constexpr std::size_t kDatHeader = 85;
constexpr std::size_t kDatRecord = 53;  // the prefix, WORDID 4, THEWORD 40, WORDCOUNT 4
constexpr std::size_t kDatOffset = kDatHeader + 3 * 27;

inline void put16(DatBytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(DatBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The header and descriptors; the record count stays 0 until records are added.
inline DatBytes datHeader() {
    DatBytes b(kDatOffset, 0);
    put16(b, 0, 0x3343);
    put16(b, 13, 3);
    put16(b, 19, kDatRecord);
    put32(b, 21, kDatOffset);
    const struct {
        std::uint8_t type;
        const char* name;
        std::uint32_t offset, length;
    } fields[] = {{1, "WOR:WORDID", 0, 4}, {3, "WOR:THEWORD", 4, 40}, {1, "WOR:WORDCOUNT", 44, 4}};
    std::size_t at = kDatHeader;
    for (const auto& f : fields) {
        b[at] = f.type;
        const std::string name =
            std::string(f.name) + std::string(16 - std::string(f.name).size(), ' ');
        for (std::size_t i = 0; i < 16; ++i) b[at + 1 + i] = static_cast<std::uint8_t>(name[i]);
        put16(b, at + 17, f.offset);
        put16(b, at + 19, f.length);
        at += 27;
    }
    return b;
}

// Appends a record and counts it in the header; `deleted` sets bit 16 of its prefix.
inline void addWord(DatBytes& b, std::uint32_t id, const std::string& word, bool deleted = false) {
    const std::size_t at = b.size();
    b.resize(at + kDatRecord, 0);
    b[at] = deleted ? 0x10 : 0;
    put32(b, at + 5, id);
    const std::string padded = word + std::string(40 - word.size(), ' ');
    for (std::size_t i = 0; i < 40; ++i) b[at + 9 + i] = static_cast<std::uint8_t>(padded[i]);
    put32(b, at + 49, 1);
    put32(b, 5, static_cast<std::uint32_t>((b.size() - kDatOffset) / kDatRecord));
}

inline void writeDat(const std::string& path, const DatBytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// One indexed word of a test database.
struct IndexWord {
    std::int32_t id;
    const char* word;
    std::vector<std::uint32_t> messages;  // the messages that hold it
};

// Writes the words into WordList (with their counts) and their pairs into MasIdx, as the
// indexer leaves them; both files must be open.
inline void writeIndex(const std::vector<IndexWord>& words) {
    for (const IndexWord& w : words) {
        qv::WordList.clear();
        qv::WOR.WORDID = w.id;
        qv::WOR.THEWORD = w.word;
        qv::WOR.WORDCOUNT = static_cast<std::int32_t>(w.messages.size());
        ASSERT_TRUE(qv::WordList.add()) << qv::WordList.errorText();
        for (std::uint32_t m : w.messages) {
            qv::MasIdx.clear();
            qv::MAS.SYSID = m;
            qv::MAS.WORDID = static_cast<std::uint32_t>(w.id);
            ASSERT_TRUE(qv::MasIdx.add()) << qv::MasIdx.errorText();
        }
    }
}

}  // namespace qvtest
