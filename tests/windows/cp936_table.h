// Both directions of the code page 936 layer as one table of 2 x 65536 little-endian 16-bit
// entries, so that the POSIX side (glibc's iconv) and the Windows side (the system code-page
// functions) can be compared entry by entry:
//   entry lead * 256 + trail          Cp936PairToUnicode(lead, trail), every byte pair;
//   entry 65536 + unit                UnicodeToCp936(unit): 0 = no character, a byte value
//                                     below 0x100 = that single byte, else lead << 8 | trail.
#pragma once
#include <cstdint>
#include <vector>

#include "common/platform/codepage936.h"

namespace kvs::wincheck {

constexpr std::size_t kCp936PairEntries = 0x10000;
constexpr std::size_t kCp936UnitEntries = 0x10000;
constexpr std::size_t kCp936TableEntries = kCp936PairEntries + kCp936UnitEntries;

inline std::vector<std::uint16_t> Cp936Table() {
    std::vector<std::uint16_t> table(kCp936TableEntries, 0);
    for (unsigned lead = 0; lead < 0x100; ++lead)
        for (unsigned trail = 0; trail < 0x100; ++trail)
            table[lead * 0x100 + trail] = platform::Cp936PairToUnicode(
                static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        unsigned char bytes[2] = {0, 0};
        const int count = platform::UnicodeToCp936(static_cast<char16_t>(unit), bytes);
        table[kCp936PairEntries + unit] = static_cast<std::uint16_t>(
            count == 1 ? bytes[0] : count == 2 ? (bytes[0] << 8 | bytes[1]) : 0);
    }
    return table;
}

}  // namespace kvs::wincheck
