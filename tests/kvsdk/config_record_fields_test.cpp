// Bit masks held as flag bytes: the typed accessors the linkage conversions use.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kvsdk/config/record_fields.h"

namespace kvs::config {
namespace {

// Checks MaskToFlags, which spreads a 32-bit mask over 32 bytes with bit 0 first, and FlagsToMask,
// which gathers them again. Mask 0x00010000, for example, must set only the byte for bit 16, and
// guard bytes on both sides catch writes outside the 32. The later tests cover bytes other than 0
// and 1, then the round trip.
TEST(FlagBytes, EachBitBecomesAByteOfOneOrZero) {
    const std::uint32_t masks[] = {0u, 0xFFFFFFFFu, 0x80000001u, 0x00010000u, 0xA5A5A5A5u, 0x01020408u};
    for (std::uint32_t mask : masks) {
        std::uint8_t flags[34];
        std::fill(std::begin(flags), std::end(flags), 0xEE);
        MaskToFlags(mask, flags + 1);
        EXPECT_EQ(flags[0], 0xEE);
        EXPECT_EQ(flags[33], 0xEE);
        for (int bit = 0; bit < 32; ++bit) EXPECT_EQ(flags[1 + bit], (mask >> bit) & 1u) << std::hex << mask << " " << bit;
    }
}

TEST(FlagBytes, OnlyAByteOfExactlyOneSetsItsBit) {
    // Values around 1 in every bit position, and neighbours that could borrow or carry into it.
    const std::uint8_t values[] = {0x00, 0x01, 0x02, 0x03, 0x80, 0x81, 0x7F, 0xFE, 0xFF, 0x11, 0x10, 0x41};
    for (std::uint8_t value : values) {
        for (std::uint8_t neighbour : values) {
            for (int at = 0; at < 32; ++at) {
                std::uint8_t flags[32];
                std::fill(std::begin(flags), std::end(flags), neighbour);
                flags[at] = value;
                // With value 0x03 at position 4 among neighbours of 0x01, the mask must be
                // 0xFFFFFFEF: a nonzero byte is not enough.
                const std::uint32_t mask = FlagsToMask(flags);
                const bool own = (mask >> at) & 1u;
                EXPECT_EQ(own, value == 1) << int(value) << " among " << int(neighbour) << " at " << at;
                const std::uint32_t others = mask & ~(1u << at);
                EXPECT_EQ(others, neighbour == 1 ? ~(1u << at) : 0u) << int(value) << " among " << int(neighbour);
            }
        }
    }
}

TEST(FlagBytes, FlagsOfAMaskGiveTheMaskBack) {
    std::uint32_t mask = 0x12345678u;
    for (int i = 0; i < 1000; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the fixed start gives the same masks on every
        // run.
        mask = mask * 1664525u + 1013904223u;
        std::uint8_t flags[32];
        MaskToFlags(mask, flags);
        EXPECT_EQ(FlagsToMask(flags), mask);
    }
}

}  // namespace
}  // namespace kvs::config
