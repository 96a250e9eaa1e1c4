// Order-preserving key images.
//
// A key's components are encoded one after another so that comparing two images byte by byte
// (memcmp, shorter first on a tie) orders the records as the key does:
//   strings   clipped of trailing blanks, upper-cased by the single-byte table for NOCASE,
//             0x00 and 0x01 escaped as 0x01 0x01 and 0x01 0x02, ended by 0x00;
//   integers  big-endian with the sign bit flipped (signed types);
//   REAL      IEEE bits, sign flipped for positives, all bits inverted for negatives;
//   descending components bit-inverted.
// The images need no collation or function of ours, so any SQLite tool can read the files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/filedecl.h"

namespace qv {

// The image of key `k` for the record in `record`; nullopt for an OPT key whose fields are all
// blank or zero (the record is left out of that key).
std::optional<std::string> encodeKey(const FileDecl& decl, const KeyDecl& k,
                                     const std::uint8_t* record);
// The same into `out` (its storage reused); false, with `out` empty, for an OPT key that leaves
// the record out.
bool encodeKeyInto(const FileDecl& decl, const KeyDecl& k, const std::uint8_t* record,
                   std::string& out);

// The image of the first `parts` components of key `k` alone (OPT or not): every image of the
// key whose record has those values starts with it.
std::string encodeKeyPrefix(const FileDecl& decl, const KeyDecl& k, const std::uint8_t* record,
                            std::size_t parts);

}  // namespace qv
