// Typed views of the fields of a record buffer, for the declarations' prefix objects.
//
// `MSG.MSGNUMBER = 5` writes the four little-endian bytes of that field in the file's record
// buffer; reading converts back. Strings are fixed-width (StrRef). A dimensioned field is
// indexed from 1, as the system numbers its elements.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/bytestring.h"

namespace qv {

template <typename T>
class NumField {
public:
    explicit NumField(std::uint8_t* p) : p_(p) {}
    NumField(const NumField&) = default;
    operator T() const {  // NOLINT: reads as the number it holds
        T v;
        std::memcpy(&v, p_, sizeof v);
        return v;
    }
    NumField& operator=(T v) {
        std::memcpy(p_, &v, sizeof v);
        return *this;
    }
    NumField& operator=(const NumField& o) { return *this = static_cast<T>(o); }
    NumField& operator+=(T v) { return *this = static_cast<T>(static_cast<T>(*this) + v); }
    NumField& operator-=(T v) { return *this = static_cast<T>(static_cast<T>(*this) - v); }
    NumField& operator++() { return *this += 1; }
    NumField& operator--() { return *this -= 1; }
    T get() const { return *this; }
    std::uint8_t* data() const { return p_; }

private:
    std::uint8_t* p_;
};

using ByteField = NumField<std::uint8_t>;
using ShortField = NumField<std::int16_t>;
using UShortField = NumField<std::uint16_t>;
using LongField = NumField<std::int32_t>;
using ULongField = NumField<std::uint32_t>;
using RealField = NumField<double>;

class StrField : public StrRef {
public:
    StrField(std::uint8_t* p, std::size_t width) : StrRef(reinterpret_cast<char*>(p), width) {}
    using StrRef::operator=;
    StrField& operator=(const StrField& o) {
        StrRef::operator=(o);
        return *this;
    }
};

// n elements of one field, `step` bytes apart; element i is at(i) or [i], i from 1.
template <typename F>
class DimField {
public:
    DimField(std::uint8_t* p, std::size_t count, std::size_t step)
        : p_(p), n_(count), step_(step) {}
    std::size_t size() const { return n_; }
    std::uint8_t* data() const { return p_; }

protected:
    std::uint8_t* element(std::size_t i) const { return p_ + (i - 1) * step_; }

private:
    std::uint8_t* p_;
    std::size_t n_, step_;
};

template <typename T>
class NumArray : public DimField<NumField<T>> {
public:
    NumArray(std::uint8_t* p, std::size_t count) : DimField<NumField<T>>(p, count, sizeof(T)) {}
    NumField<T> operator[](std::size_t i) const { return NumField<T>(this->element(i)); }
};

class StrArray : public DimField<StrField> {
public:
    StrArray(std::uint8_t* p, std::size_t count, std::size_t width)
        : DimField<StrField>(p, count, width), width_(width) {}
    StrField operator[](std::size_t i) const { return StrField(element(i), width_); }

private:
    std::size_t width_;
};

}  // namespace qv
