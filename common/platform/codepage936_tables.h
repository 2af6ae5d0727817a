// The two lookup tables of the code page 936 layer and the platform step that fills them.
// codepage936.cpp owns the tables; codepage936_posix.cpp / codepage936_win.cpp fill them; users
// read them only through the inline lookups of codepage936.h.
#pragma once
#include <cstdint>

namespace kvs::platform::cp936 {

constexpr unsigned kFirstLead = 0x81;
constexpr unsigned kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40;
constexpr unsigned kLastTrail = 0xFE;
constexpr unsigned kLeadCount = kLastLead - kFirstLead + 1;     // 126
constexpr unsigned kTrailCount = kLastTrail - kFirstTrail + 1;  // 191

// fromUnicode entries: 0 = no character; below 0x100 = that single byte; otherwise
// lead << 8 | trail. (The unit 0 itself is handled before the table.)
struct Tables {
    char16_t toUnicode[kLeadCount * kTrailCount];  // index (lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)
    std::uint16_t fromUnicode[0x10000];
};

constexpr unsigned PairIndex(unsigned lead, unsigned trail) {
    return (lead - kFirstLead) * kTrailCount + (trail - kFirstTrail);
}

constexpr bool IsSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Fills both tables from the platform's converter. Entries it cannot fill stay 0. Called once.
void BuildTables(Tables& tables);

}  // namespace kvs::platform::cp936
