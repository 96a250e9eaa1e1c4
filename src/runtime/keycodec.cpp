// Order-preserving key images (see keycodec.h).
#include "runtime/keycodec.h"

#include <cstring>

namespace qv {

namespace {

void putBigEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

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

void encodePart(std::string& out, const FieldDecl& f, const std::uint8_t* p, bool nocase) {
    switch (f.type) {
        case FieldType::String:
        case FieldType::Group: {
            std::size_t n = f.size;
            while (n > 0 && p[n - 1] == ' ') --n;
            for (std::size_t i = 0; i < n; ++i) {
                unsigned char c = p[i];
                if (nocase) c = upperByte(c);
                if (c <= 1) {
                    out.push_back(1);
                    out.push_back(static_cast<char>(c + 1));
                } else {
                    out.push_back(static_cast<char>(c));
                }
            }
            out.push_back(0);
            break;
        }
        case FieldType::Byte:
            out.push_back(static_cast<char>(p[0]));
            break;
        case FieldType::UShort:
        case FieldType::ULong:
            putBigEndian(out, static_cast<std::uint64_t>(readNumber(p, f.type)),
                         static_cast<int>(f.size));
            break;
        case FieldType::Short:
            putBigEndian(out, static_cast<std::uint16_t>(readNumber(p, f.type)) ^ 0x8000u, 2);
            break;
        case FieldType::Long:
        case FieldType::Date:
            putBigEndian(out, static_cast<std::uint32_t>(readNumber(p, f.type)) ^ 0x80000000u, 4);
            break;
        case FieldType::Real: {
            std::uint64_t bits;
            std::memcpy(&bits, p, 8);
            bits = (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
            putBigEndian(out, bits, 8);
            break;
        }
    }
}

}  // namespace

std::optional<std::string> encodeKey(const FileDecl& decl, const KeyDecl& k,
                                     const std::uint8_t* record) {
    const auto& fields = decl.fields();
    if (k.opt()) {
        bool allEmpty = true;
        for (int fi : k.fieldIndex)
            if (!isBlankOrZero(fields[fi], record + fields[fi].offset)) allEmpty = false;
        if (allEmpty) return std::nullopt;
    }
    std::string out;
    out.reserve(32);
    for (std::size_t i = 0; i < k.parts.size(); ++i) {
        const FieldDecl& f = fields[k.fieldIndex[i]];
        const std::size_t start = out.size();
        encodePart(out, f, record + f.offset, k.nocase());
        if (k.parts[i].descending)
            for (std::size_t j = start; j < out.size(); ++j) out[j] = static_cast<char>(~out[j]);
    }
    return out;
}

}  // namespace qv
