// Declarations of data files: fields, keys, memo, and the packed record layout.
//
// A declaration is built once (by the dictionary) and then fixed. Fields are packed in the order
// declared with no padding; a GROUP occupies no bytes of its own and spans the fields declared
// after it up to its size. Numbers are little-endian, strings blank-padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/bytestring.h"

namespace qv {

enum class Driver { TopSpeed, Clarion, Ascii, Dos, FoxPro };

enum class FieldType : std::uint8_t { Byte, Short, UShort, Long, ULong, String, Group, Real, Date };

struct FieldDecl {
    std::string name;  // without the prefix: "MSGNUMBER"
    FieldType type;
    std::size_t size;    // bytes of one element (a GROUP: the bytes it spans)
    std::size_t dim;     // elements (1 for a plain field)
    std::size_t offset;  // byte offset in the record
};

// Key attributes.
enum KeyFlag : unsigned {
    kPrimary = 1,
    kDup = 2,  // duplicates allowed; a key without it is unique
    kNoCase = 4,
    kOpt = 8,     // records whose key fields are all blank or zero are left out
    kIndex = 16,  // built on demand
};

struct KeyPart {
    std::string field;
    bool descending = false;
};
inline KeyPart asc(std::string f) {
    return {std::move(f), false};
}
inline KeyPart desc(std::string f) {
    return {std::move(f), true};
}

struct KeyDecl {
    std::string name;  // "IdKey"
    std::vector<KeyPart> parts;
    unsigned flags = 0;
    std::vector<int> fieldIndex;  // resolved parts
    bool unique() const { return !(flags & kDup); }
    bool nocase() const { return flags & kNoCase; }
    bool opt() const { return flags & kOpt; }
};

// The most characters a memo field of an xBase table gives.
constexpr std::size_t kMemoFieldLimit = 65280;

class FileDecl {
public:
    FileDecl(std::string label, std::string prefix, Driver driver);

    // Field builders, in record order. dim > 1 declares a dimensioned field.
    FileDecl& byte(std::string name, std::size_t dim = 1);
    FileDecl& shortInt(std::string name, std::size_t dim = 1);
    FileDecl& ushort(std::string name, std::size_t dim = 1);
    FileDecl& longInt(std::string name, std::size_t dim = 1);
    FileDecl& ulong(std::string name, std::size_t dim = 1);
    FileDecl& string(std::string name, std::size_t width, std::size_t dim = 1);
    FileDecl& real(std::string name, std::size_t dim = 1);
    FileDecl& date(std::string name);  // xBase date (4-byte day number)
    // A memo field of an xBase table, read as text of up to kMemoFieldLimit characters
    // (DataFile::memoText); the record holds its block number (a ULONG).
    FileDecl& memoField(std::string name);
    FileDecl& group(std::string name, std::size_t size);  // spans the next fields
    FileDecl& key(std::string name, std::initializer_list<KeyPart> parts, unsigned flags);
    FileDecl& memo(std::string name, std::size_t size);
    FileDecl& encrypted(bool on = true);

    const std::string& label() const { return label_; }
    const std::string& prefix() const { return prefix_; }
    Driver driver() const { return driver_; }
    std::size_t recordSize() const { return recordSize_; }
    const std::vector<FieldDecl>& fields() const { return fields_; }
    const std::vector<KeyDecl>& keys() const { return keys_; }
    std::size_t memoSize() const { return memoSize_; }
    std::size_t memoFields() const { return memoFields_.size(); }
    bool isMemoField(std::size_t field) const;
    // The place of field `field` among the memo fields, -1 for another field.
    int memoFieldNumber(std::size_t field) const;
    const std::string& memoName() const { return memoName_; }
    bool isEncrypted() const { return encrypted_; }

    int fieldIndex(std::string_view name) const;  // -1 when unknown
    int keyIndex(std::string_view name) const;    // -1 when unknown
    // A text that changes whenever anything the stored records depend on changes.
    std::string signature() const;

private:
    FileDecl& add(std::string name, FieldType type, std::size_t size, std::size_t dim);
    std::string label_, prefix_;
    Driver driver_;
    std::vector<FieldDecl> fields_;
    std::vector<KeyDecl> keys_;
    std::size_t recordSize_ = 0;
    std::size_t groupEnd_ = 0;  // inside a group until the record reaches this size
    std::size_t memoSize_ = 0;
    std::string memoName_;
    std::vector<std::size_t> memoFields_;  // field indexes, in record order
    bool encrypted_ = false;
};

// Little-endian number access inside a record buffer.
std::int64_t readNumber(const std::uint8_t* p, FieldType type);
void writeNumber(std::uint8_t* p, FieldType type, std::int64_t value);
double readReal(const std::uint8_t* p);
void writeReal(std::uint8_t* p, double value);

// A field of a record buffer, by declaration (element `index`, 1-based, of a dimensioned one).
class FieldRef {
public:
    FieldRef(std::uint8_t* record, const FieldDecl& decl, std::size_t index = 1)
        : p_(record + decl.offset + (index - 1) * decl.size), d_(&decl) {}
    std::int64_t num() const { return readNumber(p_, d_->type); }
    double real() const { return readReal(p_); }
    std::string str() const { return std::string(clip(raw())); }  // clipped
    std::string_view raw() const { return {reinterpret_cast<const char*>(p_), d_->size}; }
    template <typename T>
    requires std::is_integral_v<T> FieldRef& operator=(T v) {
        writeNumber(p_, d_->type, static_cast<std::int64_t>(v));
        return *this;
    }
    FieldRef& operator=(std::string_view text) {
        assignFixed(reinterpret_cast<char*>(p_), d_->size, text);
        return *this;
    }
    FieldRef& operator=(const char* text) { return *this = std::string_view(text); }
    void setReal(double v) { writeReal(p_, v); }

private:
    std::uint8_t* p_;
    const FieldDecl* d_;
};

}  // namespace qv
