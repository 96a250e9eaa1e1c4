// The .DAT layout of the CLARION driver's files, shared by the driver and by the raw word-list
// scan that reads the word list past it (all numbers little-endian):
//   header       85 bytes (the offsets below);
//   descriptors  fields (27 bytes each), keys (19 bytes and 6 per component), pictures (258
//                bytes), arrays (6 bytes and 4 per dimension);
//   records      slots of a 5-byte prefix (bit 0x10 of its first byte: deleted) and the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/bytestring.h"

namespace qv::dat {

constexpr std::size_t kHeaderSize = 85;
constexpr std::size_t kFieldDescSize = 27;
constexpr std::size_t kKeyDescSize = 19;
constexpr std::size_t kKeyComponentSize = 6;
constexpr std::size_t kPictureDescSize = 258;
constexpr std::size_t kArrayDescSize = 6;
constexpr std::size_t kArrayDimSize = 4;
constexpr std::size_t kNameSize = 16;
constexpr std::size_t kPrefixSize = 5;
constexpr std::uint8_t kDeletedBit = 0x10;

// Header offsets.
constexpr std::size_t kAtAttributes = 2;
constexpr std::size_t kAtKeys = 4;
constexpr std::size_t kAtRecords = 5;
constexpr std::size_t kAtDeleted = 9;
constexpr std::size_t kAtFields = 13;
constexpr std::size_t kAtPictures = 15;
constexpr std::size_t kAtArrays = 17;
constexpr std::size_t kAtRecordLength = 19;
constexpr std::size_t kAtDataOffset = 21;
constexpr std::size_t kAtChanges = 25;

constexpr unsigned kMemoAttribute = 8;
constexpr unsigned kForeignAttributes = 1 | 2 | 4 | 16;  // encryption and the like: not ours
constexpr std::size_t kMaxFields = 1000;                 // the raw scan reads no more

inline std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace qv::dat

namespace qv {

// What the raw scan knows of a .DAT file (the word list).
struct DatFileInfo {
    std::string fileName;  // the disk name
    std::uint32_t dataOffset = 0;
    std::uint32_t recordLength = 0;
    bool hasMemo = false;
    std::string memoName;  // the name up to its first full stop, then "MEM"
    std::uint32_t records = 0;
    std::uint32_t recordsPerBlock = 0;  // 655350 div the record length
    std::uint32_t blockSize = 0;
};

// One string field of the record.
struct DatField {
    FixedString<44> name;  // upper case; an array's entries carry "ALL" or their indices
    std::uint8_t type = 0;
    std::uint32_t start = 0;  // in the stored record, the 5-byte prefix counted
    std::uint32_t length = 0;
    std::uint16_t array = 0;
};
using DatFieldQueue = std::vector<DatField>;

}  // namespace qv
