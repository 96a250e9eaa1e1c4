// Order-preserving key images (see keycodec.h).
#include "runtime/keycodec.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

// The image is written through a pointer into room made beforehand: no call per byte.
std::uint8_t* putBigEndian(std::uint8_t* out, std::uint64_t v, int bytes) {
    // Writes the low `bytes` bytes of v, highest first: 0x1234 in two bytes gives 0x12, 0x34.
    // Higher bits are dropped, and the returned pointer is where the next component begins.
    for (int i = bytes - 1; i >= 0; --i) *out++ = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    return out;
}

// Tests the raw record bytes, not the value: text may mix blanks and zero bytes, while a number
// needs all bits zero, so a REAL of -0.0 does not count as empty.
bool isBlankOrZero(const FieldDecl& f, const std::uint8_t* p) {
    if (f.type == FieldType::String || f.type == FieldType::Group) {
        for (std::size_t i = 0; i < f.size; ++i)
            if (p[i] != ' ' && p[i] != 0) return false;
        return true;
    }
    for (std::size_t i = 0; i < f.size; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The most bytes a component's image can take: an escape for every byte and the end mark.
std::size_t roomFor(const FieldDecl& f) {
    return f.type == FieldType::String || f.type == FieldType::Group ? 2 * f.size + 1 : 8;
}

std::uint8_t* encodePart(std::uint8_t* out, const FieldDecl& f, const std::uint8_t* p,
                         bool nocase) {
    switch (f.type) {
        case FieldType::String:
        case FieldType::Group: {
            std::size_t n = f.size;
            while (n > 0 && p[n - 1] == ' ') --n;
            for (std::size_t i = 0; i < n; ++i) {
                unsigned char c = p[i];
                // Upper-casing comes before the escape test, so the escape applies to the byte
                // that is really stored.
                if (nocase) c = upperByte(c);
                // Escaping keeps 0 free as the end mark and preserves the order: "A" gives 41 00,
                // and "A" with a zero byte after it gives 41 01 01 00, which sorts later.
                if (c <= 1) {
                    *out++ = 1;
                    *out++ = static_cast<std::uint8_t>(c + 1);
                } else {
                    *out++ = c;
                }
            }
            *out++ = 0;
            return out;
        }
        case FieldType::Byte:
            *out++ = p[0];
            return out;
        case FieldType::UShort:
        case FieldType::ULong:
            return putBigEndian(out, static_cast<std::uint64_t>(readNumber(p, f.type)),
                                static_cast<int>(f.size));
        case FieldType::Short:
            // The cast cuts the value to 16 bits before the flip: -1 becomes 0x7FFF, 0 becomes
            // 0x8000 and 1 becomes 0x8001, in rising order.
            return putBigEndian(out, static_cast<std::uint16_t>(readNumber(p, f.type)) ^ 0x8000u,
                                2);
        case FieldType::Long:
        case FieldType::Date:
            return putBigEndian(out,
                                static_cast<std::uint32_t>(readNumber(p, f.type)) ^ 0x80000000u, 4);
        case FieldType::Real: {
            std::uint64_t bits;
            std::memcpy(&bits, p, 8);
            // A larger negative magnitude has larger bits, so inversion turns that order round:
            // -2.0 starts with 3F FF, -1.0 with 40 0F and 1.0 with BF F0.
            bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
            return putBigEndian(out, bits, 8);
        }
    }
    return out;
}

// The first `parts` components into `out`. Each component's image is prefix-free (a string's
// end mark is never part of it), so the records whose first components equal are exactly
// those whose images start with this one.
void encodeParts(const FileDecl& decl, const KeyDecl& k, const std::uint8_t* record,
                 std::size_t parts, std::string& out) {
    const auto& fields = decl.fields();
    std::size_t room = 0;
    for (std::size_t i = 0; i < parts; ++i) room += roomFor(fields[k.fieldIndex[i]]);
    // Room for the worst case is made once. Nothing may resize `out` until the last line, or the
    // pointers into it would dangle.
    out.resize(room);
    std::uint8_t* const begin = reinterpret_cast<std::uint8_t*>(out.data());
    std::uint8_t* at = begin;
    for (std::size_t i = 0; i < parts; ++i) {
        const FieldDecl& f = fields[k.fieldIndex[i]];
        std::uint8_t* const start = at;
        at = encodePart(at, f, record + f.offset, k.nocase());
        // The end mark is inverted too, which puts longer strings first: "AB" gives BE BD FF and
        // "A" gives BE FF.
        if (k.parts[i].descending)
            for (std::uint8_t* b = start; b < at; ++b) *b = static_cast<std::uint8_t>(~*b);
    }
    // Cuts off the room not used, which would otherwise count in comparisons.
    out.resize(static_cast<std::size_t>(at - begin));
}

}  // namespace

bool encodeKeyInto(const FileDecl& decl, const KeyDecl& k, const std::uint8_t* record,
                   std::string& out) {
    const auto& fields = decl.fields();
    out.clear();
    if (k.opt()) {
        // One field with a value is enough to keep the record in the key.
        bool allEmpty = true;
        for (int fi : k.fieldIndex)
            if (!isBlankOrZero(fields[fi], record + fields[fi].offset)) allEmpty = false;
        if (allEmpty) return false;
    }
    encodeParts(decl, k, record, k.parts.size(), out);
    return true;
}

std::string encodeKeyPrefix(const FileDecl& decl, const KeyDecl& k, const std::uint8_t* record,
                            std::size_t parts) {
    std::string out;
    // A count above the key's components gives the whole image, and 0 gives an empty string, with
    // which every image starts.
    encodeParts(decl, k, record, std::min(parts, k.parts.size()), out);
    return out;
}

std::optional<std::string> encodeKey(const FileDecl& decl, const KeyDecl& k,
                                     const std::uint8_t* record) {
    std::string out;
    out.reserve(32);
    if (!encodeKeyInto(decl, k, record, out)) return std::nullopt;
    return out;
}

}  // namespace qv
