// File declarations and record layout (see filedecl.h).
#include "runtime/filedecl.h"

#include <cstring>

namespace qv {

// Lays out a packed record one field at a time, and reads and writes the numbers in a buffer laid
// out that way. Each field builder goes through add, which takes the running record size as the
// field's offset and then moves that size on, so the order of the calls is the layout. Keys hold
// indexes into the field list and so follow the fields they name. The number functions know
// nothing of the declaration: FieldRef works out the address and passes the field's type.
FileDecl::FileDecl(std::string label, std::string prefix, Driver driver)
    : label_(std::move(label)), prefix_(std::move(prefix)), driver_(driver) {}

FileDecl& FileDecl::add(std::string name, FieldType type, std::size_t size, std::size_t dim) {
    fields_.push_back({std::move(name), type, size, dim, recordSize_});
    // A group leaves the size alone, so the next field gets the same offset and overlays it. After
    // a BYTE, a group of 6, a LONG and a SHORT, the offsets are 0, 1, 1 and 5, and the record is 7
    // bytes.
    if (type != FieldType::Group) recordSize_ += size * dim;
    return *this;
}

FileDecl& FileDecl::byte(std::string n, std::size_t dim) {
    return add(n, FieldType::Byte, 1, dim);
}
FileDecl& FileDecl::shortInt(std::string n, std::size_t dim) {
    return add(n, FieldType::Short, 2, dim);
}
FileDecl& FileDecl::ushort(std::string n, std::size_t dim) {
    return add(n, FieldType::UShort, 2, dim);
}
FileDecl& FileDecl::longInt(std::string n, std::size_t dim) {
    return add(n, FieldType::Long, 4, dim);
}
FileDecl& FileDecl::ulong(std::string n, std::size_t dim) {
    return add(n, FieldType::ULong, 4, dim);
}
FileDecl& FileDecl::string(std::string n, std::size_t width, std::size_t dim) {
    return add(n, FieldType::String, width, dim);
}
FileDecl& FileDecl::real(std::string n, std::size_t dim) {
    return add(n, FieldType::Real, 8, dim);
}
FileDecl& FileDecl::date(std::string n) {
    return add(n, FieldType::Date, 4, 1);
}
FileDecl& FileDecl::memoField(std::string n) {
    // Must run before add: the current field count is the index the new field is about to get.
    memoFields_.push_back(fields_.size());
    return add(n, FieldType::ULong, 4, 1);
}

bool FileDecl::isMemoField(std::size_t field) const {
    return memoFieldNumber(field) >= 0;
}

// With memo fields at indexes 1 and 4, field 4 gives 1 and field 2 gives -1.
int FileDecl::memoFieldNumber(std::size_t field) const {
    for (std::size_t k = 0; k < memoFields_.size(); ++k)
        if (memoFields_[k] == field) return static_cast<int>(k);
    return -1;
}
FileDecl& FileDecl::group(std::string n, std::size_t size) {
    groupEnd_ = recordSize_ + size;
    return add(n, FieldType::Group, size, 1);
}

FileDecl& FileDecl::key(std::string name, std::initializer_list<KeyPart> parts, unsigned flags) {
    KeyDecl k{std::move(name), parts, flags, {}};
    // Names are resolved now, so a part whose field is not declared yet keeps the index -1.
    for (const KeyPart& p : k.parts) k.fieldIndex.push_back(fieldIndex(p.field));
    keys_.push_back(std::move(k));
    return *this;
}

FileDecl& FileDecl::memo(std::string name, std::size_t size) {
    memoName_ = std::move(name);
    memoSize_ = size;
    return *this;
}

FileDecl& FileDecl::encrypted(bool on) {
    encrypted_ = on;
    return *this;
}

int FileDecl::fieldIndex(std::string_view name) const {
    const std::string u = upper(name);
    // Case is ignored, and the first of two equal names wins.
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (upper(fields_[i].name) == u) return static_cast<int>(i);
    return -1;
}

int FileDecl::keyIndex(std::string_view name) const {
    const std::string u = upper(name);
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (upper(keys_[i].name) == u) return static_cast<int>(i);
    return -1;
}

// One BYTE field "A" with no key or memo gives "v1;1;A:0:1x1@0;M0". Types go in as their enum
// values, so reordering FieldType changes the signatures.
std::string FileDecl::signature() const {
    std::string s = "v1;" + std::to_string(recordSize_) + ";";
    for (const FieldDecl& f : fields_)
        s += upper(f.name) + ":" + std::to_string(static_cast<int>(f.type)) + ":" +
             std::to_string(f.size) + "x" + std::to_string(f.dim) + "@" + std::to_string(f.offset) +
             ";";
    for (const KeyDecl& k : keys_) {
        s += "K" + upper(k.name) + ":" + std::to_string(k.flags);
        for (const KeyPart& p : k.parts) s += (p.descending ? "-" : "+") + upper(p.field);
        s += ";";
    }
    s += "M" + std::to_string(memoSize_);
    return s;
}

std::int64_t readNumber(const std::uint8_t* p, FieldType type) {
    switch (type) {
        case FieldType::Byte:
            return p[0];
        case FieldType::Short:
            // The cast brings back the sign: bytes FF FF read as -1 here and as 65535 for a
            // USHORT.
            return static_cast<std::int16_t>(p[0] | (p[1] << 8));
        case FieldType::UShort:
            return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
        case FieldType::Long:
        case FieldType::Date:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                             (static_cast<std::uint32_t>(p[1]) << 8) |
                                             (static_cast<std::uint32_t>(p[2]) << 16) |
                                             (static_cast<std::uint32_t>(p[3]) << 24));
        case FieldType::ULong:
            // Stays unsigned while widening, so FF FF FF FF gives 4294967295, not -1.
            return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16) |
                   (static_cast<std::uint32_t>(p[3]) << 24);
        case FieldType::Real:
            // The fraction is dropped toward zero: -2.7 gives -2.
            return static_cast<std::int64_t>(readReal(p));
        default:
            return 0;
    }
}

void writeNumber(std::uint8_t* p, FieldType type, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    switch (type) {
        case FieldType::Byte:
            // Higher bits are lost without an error: 300 is stored as 44.
            p[0] = static_cast<std::uint8_t>(u);
            break;
        case FieldType::Short:
        // Signed and unsigned types share a case because their low bytes are the same: -1 and
        // 65535 both store FF FF.
        case FieldType::UShort:
            p[0] = static_cast<std::uint8_t>(u);
            p[1] = static_cast<std::uint8_t>(u >> 8);
            break;
        case FieldType::Long:
        case FieldType::ULong:
        case FieldType::Date:
            for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
            break;
        case FieldType::Real:
            writeReal(p, static_cast<double>(v));
            break;
        default:
            // Strings and groups are left untouched.
            break;
    }
}

double readReal(const std::uint8_t* p) {
    double d;
    // Packed fields can start at any offset, so the bytes are copied rather than read through a
    // double pointer.
    std::memcpy(&d, p, 8);  // the platform is little-endian, as the stored layouts are
    return d;
}

void writeReal(std::uint8_t* p, double value) {
    std::memcpy(p, &value, 8);
}

}  // namespace qv
