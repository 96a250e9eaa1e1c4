// Fixed-width single-byte strings and the Windows-1252 case table.
//
// Every text inside the system is single-byte (Windows-1252), as the stored layouts are. A record
// field or a global of the system is a fixed-width run of bytes: assigning cuts at the width and
// pads with blanks, and comparing ignores trailing blanks. Unicode appears only at the Qt boundary.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

namespace detail {

constexpr std::array<unsigned char, 256> makeUpperTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
    for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) t[c] = static_cast<unsigned char>(c - 32);
    t[0x9A] = 0x8A;  // s caron
    t[0x9C] = 0x8C;  // oe
    t[0x9E] = 0x8E;  // z caron
    t[0xFF] = 0x9F;  // y diaeresis
    return t;
}

// In the header, so that the readers' and the indexer's loops look bytes up without a call.
inline constexpr std::array<unsigned char, 256> kUpperTable = makeUpperTable();

// The case table read backwards: downwards, so that a capital that two small letters share
// maps to the lower of them.
constexpr std::array<unsigned char, 256> makeLowerTable() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
    for (int c = 255; c >= 0; --c) {
        const unsigned char u = kUpperTable[static_cast<std::size_t>(c)];
        if (u != c) t[u] = static_cast<unsigned char>(c);
    }
    return t;
}
inline constexpr std::array<unsigned char, 256> kLowerTable = makeLowerTable();

}  // namespace detail

// Upper-case image of a Windows-1252 byte: a-z, the accented small letters of 0xE0-0xFE
// (but not 0xF7, the division sign) and the three letters of 0x9A, 0x9C, 0x9E (and 0xFF).
// Every NOCASE comparison of the system goes through this table.
inline unsigned char upperByte(unsigned char c) {
    return detail::kUpperTable[c];
}
inline const std::array<unsigned char, 256>& upperTable() {
    return detail::kUpperTable;
}
std::string upper(std::string_view text);

// Trailing blanks removed (the system's CLIP).
std::string_view clip(std::string_view text);

// Compares two texts as fixed-width fields do: trailing blanks never count.
int compareClipped(std::string_view a, std::string_view b);

// Copies text into a fixed-width area: cut at the width, blank-padded.
void assignFixed(char* area, std::size_t width, std::string_view text);

// Lower case by the case table read backwards: each capital becomes its small letter.
inline unsigned char lowerByte(unsigned char c) {
    return detail::kLowerTable[c];
}
std::string lowerCase(std::string_view text);

// A view of a fixed-width area that lives elsewhere (a record buffer, a global).
class StrRef {
public:
    StrRef(char* area, std::size_t width) : area_(area), width_(width) {}
    StrRef& operator=(std::string_view text) {
        assignFixed(area_, width_, text);
        return *this;
    }
    StrRef& operator=(const StrRef& other) {
        assignFixed(area_, width_, other.raw());
        return *this;
    }
    std::string_view raw() const { return {area_, width_}; }
    std::string_view view() const { return clip(raw()); }  // clipped
    std::string str() const { return std::string(view()); }
    std::size_t width() const { return width_; }
    char* data() const { return area_; }
    void clear() { assignFixed(area_, width_, {}); }
    friend bool operator==(const StrRef& a, std::string_view b) {
        return compareClipped(a.raw(), b) == 0;
    }
    friend std::strong_ordering operator<=>(const StrRef& a, std::string_view b) {
        return compareClipped(a.raw(), b) <=> 0;
    }

private:
    char* area_;
    std::size_t width_;
};

// An owned fixed-width string of N bytes (the system's STRING(N) global).
template <std::size_t N>
class FixedString {
public:
    FixedString() { buf_.fill(' '); }
    FixedString(std::string_view text) { assignFixed(buf_.data(), N, text); }  // NOLINT
    FixedString& operator=(std::string_view text) {
        assignFixed(buf_.data(), N, text);
        return *this;
    }
    std::string_view raw() const { return {buf_.data(), N}; }
    std::string_view view() const { return clip(raw()); }
    std::string str() const { return std::string(view()); }
    static constexpr std::size_t width() { return N; }
    char* data() { return buf_.data(); }
    StrRef ref() { return StrRef(buf_.data(), N); }
    void clear() { buf_.fill(' '); }
    bool blank() const { return view().empty(); }
    friend bool operator==(const FixedString& a, std::string_view b) {
        return compareClipped(a.raw(), b) == 0;
    }
    template <std::size_t M>
    friend bool operator==(const FixedString& a, const FixedString<M>& b) {
        return compareClipped(a.raw(), b.raw()) == 0;
    }
    friend std::strong_ordering operator<=>(const FixedString& a, std::string_view b) {
        return compareClipped(a.raw(), b) <=> 0;
    }

private:
    std::array<char, N> buf_;
};

}  // namespace qv
