#include "kvsdk/config/record_fields.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvs::config {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the flag packing below reads eight flag bytes as one little-endian word"
#endif

namespace {
// Flag bytes of every 8-bit value.
struct FlagTable {
    std::uint8_t rows[256][8];
    constexpr FlagTable() : rows{} {
        for (int v = 0; v < 256; ++v) {
            for (int bit = 0; bit < 8; ++bit) rows[v][bit] = static_cast<std::uint8_t>((v >> bit) & 1);
        }
    }
};
constexpr FlagTable kFlagTable;

#if !defined(__SSE2__)
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// Multiplying eight 0/1 bytes by this gathers byte i into bit 56 + i, without carries.
constexpr std::uint64_t kGather = 0x0102040810204080ull;

// Eight flag bytes to eight bits: bit i when byte i is exactly 1.
std::uint32_t PackEight(const std::uint8_t* flags) {
    std::uint64_t bytes;
    std::memcpy(&bytes, flags, sizeof bytes);  // byte i in bits 8i..8i+7: little-endian
    const std::uint64_t y = bytes ^ kOnes;  // 0 where the flag is 1
    // High bit of each byte set exactly where that byte of y is zero (no carry between bytes).
    const std::uint64_t zero = ~(((y & kLow7) + kLow7) | y | kLow7);
    return static_cast<std::uint32_t>(((zero >> 7) * kGather) >> 56);
}
#endif
}  // namespace

void MaskToFlags(std::uint32_t mask, std::uint8_t* flags) {
    for (int part = 0; part < 4; ++part) {
        std::memcpy(flags + 8 * part, kFlagTable.rows[(mask >> (8 * part)) & 0xFF], 8);
    }
}

std::uint32_t FlagsToMask(const std::uint8_t* flags) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: the compare marks the bytes that are exactly 1, movemask gathers
    // the marks into bits in byte order.
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + 16));
    const auto lowBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, ones)));
    const auto highBits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, ones)));
    return lowBits | (highBits << 16);
#else
    std::uint32_t mask = 0;
    for (int part = 0; part < 4; ++part) mask |= PackEight(flags + 8 * part) << (8 * part);
    return mask;
#endif
}

std::size_t LocalPrefix(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = static_cast<unsigned char>(text[end]) >= 0x80 ? 2 : 1;
        if (end + length > limit || end + length > text.size()) break;
        end += length;
    }
    return end;
}

std::size_t Utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

namespace {
void Store(std::uint8_t* record, Bytes field, std::string_view text, std::size_t length) {
    field.Clear(record);
    if (length > 0) std::memcpy(field.In(record), text.data(), length);
}
}  // namespace

void StoreLocalText(std::uint8_t* record, Bytes field, std::string_view text) {
    Store(record, field, text, LocalPrefix(text, field.width - 1));
}

void StoreUtf8Text(std::uint8_t* record, Bytes field, std::string_view text) {
    Store(record, field, text, Utf8Prefix(text, field.width - 1));
}

}  // namespace kvs::config
