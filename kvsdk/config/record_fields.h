// Typed access to fields of byte records at named offsets, for the configuration blocks of the
// device library and the host's configuration records. Every record is little-endian with no
// padding other than what its offsets show; a layout is written down once as a set of constexpr
// field constants named for their meaning, and code reads and writes through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "record fields are read and written as the host's own little-endian integers"
#endif

namespace kvs::config {

// A little-endian integer field of type T at a fixed offset.
template <typename T>
struct Field {
    std::size_t offset;

    // The hosts are little-endian (checked below), so a field is the value's own bytes: one
    // unaligned load or store, where a byte loop costs the conversions of the large records
    // a loop per field.
    T Get(const std::uint8_t* record) const {
        T value;
        std::memcpy(&value, record + offset, sizeof value);
        return value;
    }
    void Set(std::uint8_t* record, T value) const { std::memcpy(record + offset, &value, sizeof value); }
    constexpr std::size_t End() const { return offset + sizeof(T); }
};

using I32 = Field<std::int32_t>;
using U32 = Field<std::uint32_t>;
using U8 = Field<std::uint8_t>;

// The field of element k of an array of fields that repeat every `stride` bytes.
template <typename T>
constexpr Field<T> Nth(Field<T> first, std::size_t stride, std::size_t k) {
    return Field<T>{first.offset + k * stride};
}

// A run of bytes at a fixed offset: opaque areas, nested records, text fields.
struct Bytes {
    std::size_t offset;
    std::size_t width;

    std::uint8_t* In(std::uint8_t* record) const { return record + offset; }
    const std::uint8_t* In(const std::uint8_t* record) const { return record + offset; }
    void Clear(std::uint8_t* record) const { std::memset(record + offset, 0, width); }
    constexpr std::size_t End() const { return offset + width; }

    // Text held in the field: up to its first NUL, or the whole field when it has none.
    std::string_view Text(const std::uint8_t* record) const {
        const char* begin = reinterpret_cast<const char*>(record + offset);
        const void* nul = std::memchr(begin, 0, width);
        return std::string_view(begin, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin)
                                           : width);
    }
};

constexpr Bytes NthBytes(Bytes first, std::size_t stride, std::size_t k) {
    return Bytes{first.offset + k * stride, first.width};
}

// One field that sits at `host` in a host record and at `vendor` in a vendor block, `width` bytes
// wide. A list of these describes the fields two layouts share; one list serves both directions.
struct FieldMove {
    std::size_t host;
    std::size_t vendor;
    std::size_t width;
};

// Most moved fields are one byte or one word: those are copied inline, the rest by memcpy.
inline void MoveField(std::uint8_t* to, const std::uint8_t* from, std::size_t width) {
    if (width == 1) {
        *to = *from;
    } else if (width == 4) {
        std::memcpy(to, from, 4);
    } else {
        std::memcpy(to, from, width);
    }
}

template <std::size_t N>
void MoveToHost(const FieldMove (&moves)[N], std::uint8_t* host, const std::uint8_t* vendor) {
    for (const FieldMove& m : moves) MoveField(host + m.host, vendor + m.vendor, m.width);
}

template <std::size_t N>
void MoveToVendor(const FieldMove (&moves)[N], std::uint8_t* vendor, const std::uint8_t* host) {
    for (const FieldMove& m : moves) MoveField(vendor + m.vendor, host + m.host, m.width);
}

// Bit masks the host holds as one flag byte per bit.
// The 32 flag bytes of `mask`: byte i is 1 when bit i is set, 0 otherwise.
void MaskToFlags(std::uint32_t mask, std::uint8_t* flags);
// The mask of 32 flag bytes: bit i is set when byte i is exactly 1; any other value clears it.
std::uint32_t FlagsToMask(const std::uint8_t* flags);

// Longest prefix of `text` of at most `limit` bytes that does not split a character.
// Code page 936: a byte of 0x80 or more starts a two-byte character.
std::size_t LocalPrefix(std::string_view text, std::size_t limit);
// UTF-8: the prefix does not end before a continuation byte (10xxxxxx).
std::size_t Utf8Prefix(std::string_view text, std::size_t limit);

// Clear the field and store as much of `text` as fits with its NUL, cut at a character boundary
// of the text's encoding.
void StoreLocalText(std::uint8_t* record, Bytes field, std::string_view text);
void StoreUtf8Text(std::uint8_t* record, Bytes field, std::string_view text);

}  // namespace kvs::config
