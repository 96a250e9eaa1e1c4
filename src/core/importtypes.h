// The import types: the source formats the system imports, by code and name.
//
// Settings and import definitions store the code; the user picks the name from a list, and
// the import engine and the readers compare the name exactly as the table writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bytestring.h"

namespace qv {

constexpr std::size_t kImportTypeCount = 35;
constexpr std::size_t kImportTypeNameWidth = 22;
constexpr std::uint32_t kDefaultImportType = 17;  // "WinCIM"

// Entry n - 1 holds code n: the name blank-padded to 22 characters, then the code in three
// digits. Codes 29 ("Gravity") and 32-35 ("Reserv") are never listed.
extern const std::array<std::string_view, kImportTypeCount> ImportFileTypes;

// A row of the type list: the name (clipped) and its code.
struct FileTypeRow {
    std::string name;
    std::uint8_t code;
};

// Fills `list` (emptied first) with the listed types in code order and sets `name` to the
// name of `code`, cut to `nameLength`; a code that is not listed gives an empty name. Code 0
// becomes the default type, 17 "WinCIM", with that name and an empty list. The callers sort
// the list by name.
void FileTypeList(std::uint32_t& code, std::size_t nameLength, std::string& name,
                  std::vector<FileTypeRow>& list);

// Sets `masks` (the import masks, ";" between them) to the default masks of `code`; for
// 32-35 and unknown codes `masks` keeps its value.
void DefaultMasks(std::uint32_t code, StrRef masks);

}  // namespace qv
