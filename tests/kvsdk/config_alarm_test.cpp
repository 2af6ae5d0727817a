// Alarm schedules and linkage: ids 61 (block 27), 63 (blocks 24, 25, 26 with block 13), 64
// (block 161) and 65 (block 160).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config_fake_vendor.h"

namespace kvs::config::testing {
namespace {

// ---- layouts as the host documentation gives them ------------------------------------------

constexpr std::size_t kAreaStride = 239104;  // 64 AlarmEntry
// An area is 64 entries of this size: 64 * 3736 = 239104, which is kAreaStride. The two must
// change together, or entries of one kind would run into the next kind's area.
constexpr std::size_t kEntryStride = 3736;
// Offsets inside one AlarmEntry. The segment table takes 48 * 28 = 1344 bytes, so it ends at 1624
// + 1344 = 2968, exactly where the linkage block starts.
constexpr std::size_t kEntrySegments = 1624;
constexpr std::size_t kEntryLinkage = 2968;
constexpr std::size_t kSegments = 48;

// The record has a 16-byte header, then one area per kind, each with 64 entries. Kind 1, channel 3
// is at 16 + 239104 + 3 * 3736 = 250328. Asking for channel 0 of the kind after the last one gives
// the end of the areas, which is where the error word sits: 717328 with three kinds, 239120 with
// one.
std::size_t AlarmEntryAt(int kind, int channel) {
    return 16 + static_cast<std::size_t>(kind) * kAreaStride + static_cast<std::size_t>(channel) * kEntryStride;
}

// ChannelAlarmRecord of id 61.
constexpr std::size_t kChannelRecordSize = 135432;
// These entries are packed without gaps: 8 + 48 * 28 = 1352 is where linkage starts, 1352 + 764 =
// 2116 is the stride, and 8 + 64 * 2116 = 135432 is the record size.
constexpr std::size_t kChannelEntryStride = 2116;
constexpr std::size_t kChannelEntrySegments = 8;
constexpr std::size_t kChannelEntryLinkage = 1352;
std::size_t ChannelEntryAt(int channel) { return 8 + static_cast<std::size_t>(channel) * kChannelEntryStride; }

// One row describes how a device block maps to a host record. The offsets slot, linkage, segments
// and value count from the start of a device slot; recordSize and errorWord belong to the host
// record.
struct Layout {
    int id;
    int kind;
    int block;
    std::size_t slot;
    std::size_t linkage;
    std::size_t segments;
    int value;        // -1: none
    bool wordSwitch;  // the switch is written as an int32
    std::size_t recordSize;
    std::size_t errorWord;
};
// In each row the device slot follows one scheme: segments = linkage + 560, and slot = linkage +
// 1996. For block 24 that is 136 + 560 = 696 and 136 + 1996 = 2132. The segment table therefore
// lies inside the linkage area, between its first 560 bytes and the single bytes from 1904 on.
const Layout kLayouts[] = {
    {63, 0, 24, 2132, 136, 696, 4, false, 717336, 717328},
    {63, 1, 25, 2004, 8, 568, 4, false, 717336, 717328},
    {63, 2, 26, 2000, 4, 564, -1, false, 717336, 717328},
    {64, 0, 161, 2128, 132, 692, 96, true, 239128, 239120},
    {65, 0, 160, 2040, 44, 604, 4, true, 239128, 239120},
};
// Kept out of kLayouts because id 61 has its own host record, so the parameterised tests do not
// fit it. The row serves only the helpers that work on the device slot; its errorWord of 0 is a
// filler, not a position.
const Layout kBlock27{61, 0, 27, 2004, 8, 568, -1, false, kChannelRecordSize, 0};

std::string Name(const Layout& l) { return "id " + std::to_string(l.id) + " block " + std::to_string(l.block); }

// Mask words need the top bit, so these wrappers pass the same 32 bits through the signed helpers.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) { PutI32(b, at, static_cast<std::int32_t>(v)); }
std::uint32_t GetU32(const Bytes& b, std::size_t at) { return static_cast<std::uint32_t>(GetI32(b, at)); }

// ---- device data ---------------------------------------------------------------------------

// Linkage flag sets: host byte of flag 0, the mask word, the number of flags.
struct FlagSet {
    std::size_t host;
    std::size_t vendor;
    std::size_t bits;
};
// The host spends one byte per flag, the device one bit. Flag 33 of the first set is host byte 41
// + 33 = 74 and bit 1 of the device word at offset 4, since 33 / 32 = 1 and 33 % 32 = 1.
const FlagSet kFlagSets[] = {{41, 0, 64}, {178, 12, 64}, {113, 20, 64}, {3, 28, 32}};
// Single bytes of the linkage area and where the host has them.
const std::pair<std::size_t, std::size_t> kLinkageBytes[] = {{1904, 40}, {1905, 177}, {1906, 112}, {1907, 2},
                                                             {1909, 0},  {1910, 1},   {1912, 250}, {1914, 249}};
// Host bytes of a LinkageBlock that no conversion writes.
const std::size_t kUnwrittenLinkage[] = {35, 105, 106, 107, 242, 243, 248, 251};

// Recognisable device data for one channel's slot at `base`.
void SeedSlot(Bytes& b, std::size_t base, const Layout& l, int salt) {
    // The value 5 is neither 0 nor 1, which tells a conversion to a flag (the host sees 1) from a
    // plain copy (the host sees 5, as id 61 does).
    b[base] = 5;  // a switch that is on
    if (l.value >= 0) PutI32(b, base + static_cast<std::size_t>(l.value), 1000 + salt);
    for (std::size_t i = 0; i < kSegments; ++i) {
        const std::size_t seg = base + l.segments + i * 28;
        // Enables cycle through 0, 1 and 7, so the read has to turn any non-zero word into 1
        // instead of copying its low byte.
        PutI32(b, seg, i % 3 == 0 ? 0 : (i % 3 == 1 ? 1 : 7));
        for (std::size_t j = 0; j < 6; ++j) PutI32(b, seg + 4 + 4 * j, salt * 1000 + static_cast<int>(i * 6 + j));
    }
    const std::size_t L = base + l.linkage;
    // The chosen bits sit at the edges of the words. 0x80000001 in the first word is flags 0 and
    // 31, and the same value in the second word is flags 32 and 63, so a wrong word order or a
    // shift that is off by one shows up.
    PutU32(b, L + 0, 0x80000001u);
    PutU32(b, L + 4, 0x80000001u);  // set A: flags 0, 31, 32, 63
    PutI32(b, L + 8, -8 - salt);
    PutU32(b, L + 12, 0x2u);
    PutU32(b, L + 16, 0x40000000u);  // set B: flags 1, 62
    PutU32(b, L + 20, 0x10000u);
    PutU32(b, L + 24, 0);            // set C: flag 16
    PutU32(b, L + 28, 0xA0000000u);  // set D: flags 29, 31
    PutI32(b, L + 40, 40 + salt);
    PutI32(b, L + 44, 44 + salt);
    const Bytes area = Pattern(512, static_cast<std::uint8_t>(salt));
    std::copy(area.begin(), area.end(), b.begin() + static_cast<std::ptrdiff_t>(L + 48));
    // All eleven bytes get distinct values, including 1908, 1911 and 1913, which have no entry in
    // kLinkageBytes. A host byte taken from a neighbouring offset is therefore noticed.
    for (std::size_t j = 0; j <= 10; ++j) b[L + 1904 + j] = static_cast<std::uint8_t>(0x61 + j);
}

// The slot is first filled with a pattern and only then gets its known fields, so bytes that no
// conversion handles also carry data that a write can be checked against.
Bytes SeededSlot(const Layout& l, int salt) {
    Bytes b = Pattern(l.slot, static_cast<std::uint8_t>(salt + 3));
    SeedSlot(b, 0, l, salt);
    return b;
}

// Slot k is seeded with salt k, so an entry filled from the wrong channel's slot fails its value
// checks.
Bytes SeededArray(const Layout& l) {
    Bytes all(64 * l.slot);
    for (int k = 0; k < 64; ++k) {
        const Bytes one = SeededSlot(l, k);
        std::copy(one.begin(), one.end(), all.begin() + static_cast<std::ptrdiff_t>(k * l.slot));
    }
    return all;
}

// The flags that SeedSlot turns on, in the order of kFlagSets. If a mask word changes there, its
// set must change here.
const std::set<std::size_t> kSetA = {0, 31, 32, 63}, kSetB = {1, 62}, kSetC = {16}, kSetD = {29, 31};

// The host's segment table and LinkageBlock for the device data of SeedSlot(salt).
void ExpectSegmentsAndLinkage(const Bytes& host, std::size_t segments, std::size_t h, int salt, std::uint8_t fill) {
    for (std::size_t i = 0; i < kSegments; ++i) {
        const std::size_t seg = segments + i * 28;
        EXPECT_EQ(host[seg], i % 3 == 0 ? 0 : 1) << "segment " << i;
        // Only the first byte of the four-byte enable is written. The other three keep whatever
        // was in the buffer, which is why the caller passes its fill value.
        for (std::size_t j = 1; j < 4; ++j) EXPECT_EQ(host[seg + j], fill) << "segment " << i;
        for (std::size_t j = 0; j < 6; ++j) {
            EXPECT_EQ(GetI32(host, seg + 4 + 4 * j), salt * 1000 + static_cast<int>(i * 6 + j)) << "segment " << i;
        }
    }
    const std::set<std::size_t>* sets[] = {&kSetA, &kSetB, &kSetC, &kSetD};
    for (std::size_t s = 0; s < 4; ++s) {
        for (std::size_t i = 0; i < kFlagSets[s].bits; ++i) {
            EXPECT_EQ(host[h + kFlagSets[s].host + i], sets[s]->count(i) ? 1 : 0) << "set " << s << " flag " << i;
        }
    }
    EXPECT_EQ(GetI32(host, h + 108), -8 - salt);
    EXPECT_EQ(GetI32(host, h + 244), 40 + salt);
    EXPECT_EQ(GetI32(host, h + 36), 44 + salt);
    EXPECT_EQ(Bytes(host.begin() + h + 252, host.begin() + h + 764), Pattern(512, static_cast<std::uint8_t>(salt)));
    for (const auto& [vendor, hostAt] : kLinkageBytes) {
        EXPECT_EQ(host[h + hostAt], 0x61 + (vendor - 1904)) << "linkage byte " << vendor;
    }
    for (std::size_t at : kUnwrittenLinkage) EXPECT_EQ(host[h + at], fill) << "linkage byte " << at;
}

// AlarmEntry for the device data of SeedSlot(salt).
void ExpectAlarmEntry(const Bytes& host, std::size_t e, const Layout& l, int index, int salt) {
    SCOPED_TRACE(Name(l) + " entry " + std::to_string(index));
    EXPECT_EQ(GetI32(host, e), index);
    EXPECT_EQ(host[e + 4], 1);
    if (l.value >= 0) {
        EXPECT_EQ(GetI32(host, e + 16), 1000 + salt);
    } else {
        // Block 26 has no value field, so its word in the entry has to stay as the host left it,
        // not be cleared.
        EXPECT_EQ(GetU32(host, e + 16), 0xEEEEEEEEu);
    }
    ExpectSegmentsAndLinkage(host, e + kEntrySegments, e + kEntryLinkage, salt, 0xEE);
}

// The range is half open, and an empty one counts as filled. For kind 0 the check from 16 up to
// AlarmEntryAt(0, 0) is such an empty range.
bool Filled(const Bytes& b, std::size_t from, std::size_t to, std::uint8_t fill) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                       [fill](std::uint8_t x) { return x == fill; });
}

// Each channel has its own block 13 with columns first and rows second. Only reads of block 24 ask
// for it; for the other layouts this data goes unused.
void SeedGridSizes(FakeVendor& v, int columns, int rows) {
    for (int k = 0; k < 64; ++k) {
        Bytes& sizes = v.Block(13, k, 8);
        PutI32(sizes, 0, columns);
        PutI32(sizes, 4, rows);
    }
}

// ---- reads of ids 63, 64, 65 ---------------------------------------------------------------

class AlarmLayouts : public ::testing::TestWithParam<Layout> {};

// One array read must fill all 64 entries of the chosen kind. The header gets the channel (-1) and
// the kind, while the words at 4 and 12 stay untouched. Entries 0, 17 and 63 are compared in full,
// each against its own salt.
TEST_P(AlarmLayouts, AllChannelReadFillsEveryEntryOfTheKindsArea) {
    const Layout& l = GetParam();
    FakeDevice device;
    device.vendor.blocks[{l.block, -1}] = SeededArray(l);
    SeedGridSizes(device.vendor, 4, 4);
    Bytes host(l.recordSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, l.id, -1, nullptr, host.data(), 700, l.kind, false));
    const std::string read = "GetConfig(" + std::to_string(l.block) + ", -1, " + std::to_string(64 * l.slot) +
                             ", 700) -> " + std::to_string(64 * l.slot);
    EXPECT_EQ(device.vendor.calls.front(), read);
    // Block 24 costs 1 + 64 = 65 calls: the array, then the grid size of each channel. The other
    // blocks carry no grid and need just the array read.
    EXPECT_EQ(device.vendor.calls.size(), l.block == 24 ? 65u : 1u);  // block 13 for every channel
    EXPECT_EQ(GetI32(host, 0), -1);
    EXPECT_EQ(GetI32(host, 8), l.kind);
    EXPECT_EQ(GetU32(host, 4), 0xEEEEEEEEu);
    EXPECT_EQ(GetU32(host, 12), 0xEEEEEEEEu);
    for (int k : {0, 17, 63}) ExpectAlarmEntry(host, AlarmEntryAt(l.kind, k), l, k, k);
    // Other kinds' areas and the error word stay as the host had them.
    EXPECT_TRUE(Filled(host, 16, AlarmEntryAt(l.kind, 0), 0xEE));
    // The range starts where the next kind's area would begin. For the last kind that is the error
    // word itself, so this also shows that a successful read does not store a result there.
    EXPECT_TRUE(Filled(host, AlarmEntryAt(l.kind + 1, 0), host.size(), 0xEE));
}

// The failing answer has to land in the error word and nowhere else. The test checks the word,
// puts the fill back over it, and then expects the whole record to be as before, so even the
// channel and kind in the header must not be written on failure.
TEST_P(AlarmLayouts, FailedReadStoresItsResultInTheErrorWord) {
    const Layout& l = GetParam();
    FakeDevice device;
    device.vendor.FailNext("GetConfig", l.block, -23);
    Bytes host(l.recordSize, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, l.id, 4, nullptr, host.data(), 0, l.kind, false));
    EXPECT_EQ(GetI32(host, l.errorWord), -23);
    PutI32(host, l.errorWord, static_cast<std::int32_t>(0xEEEEEEEE));
    EXPECT_TRUE(Filled(host, 0, host.size(), 0xEE));
}

// The instance name uses the block because id 63 appears three times, and gtest needs each name in
// a suite to be unique.
INSTANTIATE_TEST_SUITE_P(Blocks, AlarmLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& param) { return "block" + std::to_string(param.param.block); });

TEST(AlarmSchedule, SingleChannelReadFillsOnlyThatEntry) {
    const Layout& l = kLayouts[1];  // kind 1, block 25
    FakeDevice device;
    device.vendor.blocks[{25, 3}] = SeededSlot(l, 3);
    Bytes host(717336, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 63, 3, nullptr, host.data(), 0, 1, false));
    // A time-out of 0 reaches the device as 2000, whereas a non-zero one such as 700 is handed on
    // unchanged.
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(25, 3, 2004, 2000) -> 2004"});
    EXPECT_EQ(GetI32(host, 0), 3);
    EXPECT_EQ(GetI32(host, 8), 1);
    ExpectAlarmEntry(host, AlarmEntryAt(1, 3), l, 3, 3);
    EXPECT_TRUE(Filled(host, 16, AlarmEntryAt(1, 3), 0xEE));
    EXPECT_TRUE(Filled(host, AlarmEntryAt(1, 4), host.size(), 0xEE));
}

// The device stores the grid by column: word c at 8 + 4 * c, with row r in bit r. The host stores
// it by row, one byte per cell. Only cells inside the size from block 13 are written, here 22
// columns by 18 rows; the rest keep the host's bytes.
TEST(AlarmSchedule, GridFollowsBlock13) {
    FakeDevice device;
    Bytes slot = SeededSlot(kLayouts[0], 2);
    // Each column gets a different word so that swapped rows and columns are noticed. Column 1
    // holds 0x5A5A5A5A ^ 0x1111 = 0x5A5A4B4B, so its rows 0, 1, 2 and 3 read 1, 1, 0 and 1.
    for (std::size_t c = 0; c < 32; ++c) PutU32(slot, 8 + 4 * c, 0x5A5A5A5Au ^ static_cast<std::uint32_t>(c * 0x1111));
    device.vendor.blocks[{24, 2}] = slot;
    device.vendor.blocks[{24, 3}] = slot;
    Bytes& sizes = device.vendor.Block(13, 2, 8);
    PutI32(sizes, 0, 22);
    PutI32(sizes, 4, 18);
    Bytes host(717336, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 63, 2, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls.back(), "GetConfig(13, 2, 8, 2000) -> 8");
    const std::size_t e = AlarmEntryAt(0, 2);
    EXPECT_EQ(GetI32(host, e + 8), 22);
    EXPECT_EQ(GetI32(host, e + 12), 18);
    for (std::size_t r = 0; r < 32; ++r) {
        for (std::size_t c = 0; c < 32; ++c) {
            const std::uint8_t expected = r < 18 && c < 22 ? (GetU32(slot, 8 + 4 * c) >> r) & 1u : 0xEE;
            EXPECT_EQ(host[e + 24 + r * 32 + c], expected) << r << " " << c;
        }
    }

    // Without block 13 the grid is 32 x 32 and left as it was.
    device.vendor.FailNext("GetConfig", 13, -1);
    Bytes other(717336, 0xEE);
    // A failed size query does not fail the read as a whole; the schedule itself was read, so the
    // call still succeeds.
    ASSERT_TRUE(GetDevConfig(device.context, 1, 63, 3, nullptr, other.data(), 0, 0, false));
    const std::size_t e3 = AlarmEntryAt(0, 3);
    EXPECT_EQ(GetI32(other, e3 + 8), 32);
    EXPECT_EQ(GetI32(other, e3 + 12), 32);
    EXPECT_TRUE(Filled(other, e3 + 24, e3 + 24 + 1024, 0xEE));
}

// The device's sizes are reported as they are, but the loops over the cells must be limited to 32
// in each direction. A negative count means no cells at all.
TEST(AlarmSchedule, GridSizesBeyondTheGridAreBounded) {
    FakeDevice device;
    device.vendor.blocks[{24, 0}] = SeededSlot(kLayouts[0], 0);
    Bytes& sizes = device.vendor.Block(13, 0, 8);
    PutI32(sizes, 0, 4000);
    PutI32(sizes, 4, -7);
    Bytes host(717336 + 64, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 63, 0, nullptr, host.data(), 0, 0, false));
    const std::size_t e = AlarmEntryAt(0, 0);
    EXPECT_EQ(GetI32(host, e + 8), 4000);  // as the device says
    EXPECT_EQ(GetI32(host, e + 12), -7);
    EXPECT_TRUE(Filled(host, e + 24, e + 24 + 1024, 0xEE));  // no rows
    // Now both counts are too large, 4000 columns and 40 rows, so the full 32 x 32 grid is
    // written. Its last cell, row 31 and column 31, comes from bit 31 of word 31.
    PutI32(sizes, 4, 40);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 63, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host[e + 24 + 31 * 32 + 31], (GetU32(device.vendor.blocks.at({24, 0}), 8 + 4 * 31) >> 31) & 1u);
    // The grid ends at 24 + 1024 = 1048. Without the limit on columns, row 0 would reach this word
    // at column 1620 - 24 = 1596.
    EXPECT_EQ(GetU32(host, e + 1624 - 4), 0xEEEEEEEEu);  // nothing past the grid
}

// Ids 64 and 65 differ from id 63 here: a read of one channel also rewrites the other 63 entries,
// giving them their index and zeros. A host that collects channels one by one in the same record
// would lose the earlier ones.
TEST(EventSchedule, SingleChannelReadRewritesEveryEntry) {
    for (const Layout& l : {kLayouts[3], kLayouts[4]}) {
        SCOPED_TRACE(Name(l));
        FakeDevice device;
        device.vendor.blocks[{l.block, 5}] = SeededSlot(l, 5);
        Bytes host(239128, 0xEE);
        ASSERT_TRUE(GetDevConfig(device.context, 1, l.id, 5, nullptr, host.data(), 300, 0, false));
        EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(" + std::to_string(l.block) + ", 5, " +
                                                                std::to_string(l.slot) + ", 300) -> " +
                                                                std::to_string(l.slot)});
        EXPECT_EQ(GetI32(host, 0), 5);
        EXPECT_EQ(GetI32(host, 8), 0);
        ExpectAlarmEntry(host, AlarmEntryAt(0, 5), l, 5, 5);
        for (int k : {0, 4, 6, 63}) {
            const std::size_t e = AlarmEntryAt(0, k);
            EXPECT_EQ(GetI32(host, e), k);
            EXPECT_EQ(host[e + 4], 0);
            EXPECT_EQ(GetI32(host, e + 16), 0);
            for (std::size_t i = 0; i < kSegments; ++i) {
                const std::size_t seg = e + kEntrySegments + i * 28;
                EXPECT_EQ(host[seg], 0);
                EXPECT_TRUE(Filled(host, seg + 1, seg + 4, 0xEE));
                EXPECT_TRUE(Filled(host, seg + 4, seg + 28, 0));
            }
            const std::size_t h = e + kEntryLinkage;
            for (std::size_t at = 0; at < 764; ++at) {
                const bool unwritten = std::count(std::begin(kUnwrittenLinkage), std::end(kUnwrittenLinkage), at) != 0;
                // The cleared entries follow the same field map as the filled one, so the eight
                // gap bytes keep the host's fill while the other 756 of the 764 become zero.
                EXPECT_EQ(host[h + at], unwritten ? 0xEE : 0) << "entry " << k << " linkage byte " << at;
            }
        }
        EXPECT_EQ(GetU32(host, 239120), 0xEEEEEEEEu);
    }
}

// Id 63 takes kinds 0 to 2, ids 64 and 65 only kind 0, and the channel must lie between -1 and 63.
// A request outside that is refused for reads and writes alike before the device is called, and
// the host record stays as it was, its error word included.
TEST(AlarmRefusals, KindsChannelsAndOptionsOutsideTheirRange) {
    struct Case {
        int id;
        int channel;
        int kind;
    };
    const Case cases[] = {{63, 0, 3}, {63, -1, -1}, {64, 0, 1},  {65, -1, 2}, {63, 64, 0}, {63, -2, 0},
                          {64, 64, 0}, {65, -3, 0}, {61, 64, 0}, {61, -2, 0}};
    for (const Case& c : cases) {
        FakeDevice device;
        // With reads answered, a false result can only come from the range checks and not from a
        // block the fake lacks.
        device.vendor.answerEveryRead = true;
        Bytes host(717336, 0xEE);
        EXPECT_FALSE(GetDevConfig(device.context, 1, c.id, c.channel, nullptr, host.data(), 0, c.kind, false))
            << c.id << " " << c.channel << " " << c.kind;
        EXPECT_FALSE(SetDevConfig(device.context, 1, c.id, c.channel, host.data(), c.kind, false))
            << c.id << " " << c.channel << " " << c.kind;
        EXPECT_TRUE(device.vendor.calls.empty()) << c.id << " " << c.channel << " " << c.kind;
        EXPECT_TRUE(Filled(host, 0, host.size(), 0xEE));
    }
}

// ---- id 61 read ----------------------------------------------------------------------------

void ExpectChannelEntry(const Bytes& host, std::size_t e, int index, int salt, std::uint8_t fill) {
    // Unlike ids 63 to 65, the switch byte arrives here as the device has it, 5 and not 1. Byte 4
    // is a separate field that SeededBlock27 sets to 0x91.
    SCOPED_TRACE("channel entry " + std::to_string(index));
    EXPECT_EQ(GetI32(host, e), index);
    EXPECT_EQ(host[e + 4], 0x91);  // block 27 byte 4
    EXPECT_EQ(host[e + 5], 5);     // block 27 byte 0, as the device has it
    EXPECT_EQ(host[e + 6], fill);
    EXPECT_EQ(host[e + 7], fill);
    ExpectSegmentsAndLinkage(host, e + kChannelEntrySegments, e + kChannelEntryLinkage, salt, fill);
}

Bytes SeededBlock27(int salt) {
    Bytes b = SeededSlot(kBlock27, salt);
    b[4] = 0x91;
    return b;
}

// The request for all channels becomes a single read of channel 0, whose data is copied into each
// of the 64 entries. The entries then differ only in their index. The array stored under channel
// -1 is a decoy filled with 0x77.
TEST(ChannelAlarm, AllChannelReadGivesEveryEntryChannel0sData) {
    FakeDevice device;
    device.vendor.blocks[{27, 0}] = SeededBlock27(9);
    device.vendor.blocks[{27, -1}] = Bytes(64 * 2004, 0x77);  // not what the read uses
    Bytes host(kChannelRecordSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 61, -1, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(27, 0, 2004, 2000) -> 2004"});
    EXPECT_EQ(GetI32(host, 0), -1);
    EXPECT_EQ(GetI32(host, 4), 64);
    for (int k = 0; k < 64; ++k) {
        const std::size_t e = ChannelEntryAt(k);
        EXPECT_EQ(GetI32(host, e), k);
        // The comparison starts at byte 4 to leave out the index, and uses entry 0, which begins
        // at offset 8, as the reference.
        EXPECT_EQ(Bytes(host.begin() + e + 4, host.begin() + e + 2116),
                  Bytes(host.begin() + 8 + 4, host.begin() + 8 + 2116))
            << k;
    }
    // The record is built whole: bytes no field writes come out as zero.
    ExpectChannelEntry(host, ChannelEntryAt(40), 40, 9, 0);
}

TEST(ChannelAlarm, SingleChannelReadFillsOnlyItsEntry) {
    FakeDevice device;
    device.vendor.blocks[{27, 7}] = SeededBlock27(7);
    Bytes host(kChannelRecordSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 61, 7, nullptr, host.data(), 900, 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(27, 7, 2004, 900) -> 2004"});
    ExpectChannelEntry(host, ChannelEntryAt(7), 7, 7, 0);
    // The range from 0 covers the 8-byte header too: a read of one channel writes neither the
    // channel number nor the count that an all-channel read stores.
    EXPECT_TRUE(Filled(host, 0, ChannelEntryAt(7), 0xEE));
    EXPECT_TRUE(Filled(host, ChannelEntryAt(8), host.size(), 0xEE));

    // An answer of 0 already counts as a failure here, not just a negative one. Id 61 has no error
    // word, so the record must come back completely unchanged.
    device.vendor.FailNext("GetConfig", 27, 0);
    Bytes untouched(kChannelRecordSize, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 61, 7, nullptr, untouched.data(), 0, 0, false));
    EXPECT_TRUE(Filled(untouched, 0, untouched.size(), 0xEE));
}

// ---- writes --------------------------------------------------------------------------------

// A host entry for the write tests: switch 2, flag bytes of 0, 1 and 2, segment enables 0, 1, 2.
void FillHostEntry(Bytes& host, std::size_t segments, std::size_t h, int salt) {
    for (std::size_t i = 0; i < kSegments; ++i) {
        const std::size_t seg = segments + i * 28;
        host[seg] = static_cast<std::uint8_t>(i % 3);
        for (std::size_t j = 0; j < 6; ++j) PutI32(host, seg + 4 + 4 * j, -salt * 100 - static_cast<int>(i * 6 + j));
    }
    for (const FlagSet& set : kFlagSets) {
        // Adding the set's host offset shifts the cycle of 0, 1 and 2. For the set at 41 the first
        // flags are 2, 0 and 1, so bit 2 is the first one the device should have set.
        for (std::size_t i = 0; i < set.bits; ++i) host[h + set.host + i] = static_cast<std::uint8_t>((i + set.host) % 3);
    }
    PutI32(host, h + 108, 108 + salt);
    PutI32(host, h + 244, 244 + salt);
    PutI32(host, h + 36, 36 + salt);
    const Bytes area = Pattern(512, static_cast<std::uint8_t>(salt + 100));
    std::copy(area.begin(), area.end(), host.begin() + static_cast<std::ptrdiff_t>(h + 252));
    for (const auto& [vendor, hostAt] : kLinkageBytes) host[h + hostAt] = static_cast<std::uint8_t>(0x10 + vendor - 1904);
}

void FillAlarmEntry(Bytes& host, std::size_t e, int salt) {
    // The value 2 separates the two ways to write a switch: as a flag it becomes 1, as a word it
    // stays 2.
    host[e + 4] = 2;
    PutI32(host, e + 16, 5000 + salt);
    FillHostEntry(host, e + kEntrySegments, e + kEntryLinkage, salt);
}

// The device slot after a write of FillHostEntry(salt) over `before`: the converted fields as
// the host gave them, every other byte as before.
void ExpectWrittenSlot(const Bytes& slot, std::size_t base, const Bytes& before, std::size_t beforeBase,
                       const Layout& l, int salt, std::set<std::size_t> changed) {
    // The set of changed offsets, counted from the start of the slot, arrives with the caller's
    // own fields and grows with each field checked here. What is left at the end must equal the
    // template, so a new converted field has to be added to the set or the last loop fails.
    SCOPED_TRACE(Name(l) + " slot of salt " + std::to_string(salt));
    for (std::size_t i = 0; i < kSegments; ++i) {
        const std::size_t seg = base + l.segments + i * 28;
        // Enables go back as the plain number, so 2 stays 2. The linkage flags are stricter: only
        // a byte of exactly 1 sets its bit.
        EXPECT_EQ(GetI32(slot, seg), static_cast<int>(i % 3)) << "segment " << i;
        for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(GetI32(slot, seg + 4 + 4 * j), -salt * 100 - static_cast<int>(i * 6 + j));
        for (std::size_t j = 0; j < 28; ++j) changed.insert(l.segments + i * 28 + j);
    }
    const std::size_t L = base + l.linkage;
    for (const FlagSet& set : kFlagSets) {
        for (std::size_t i = 0; i < set.bits; ++i) {
            const bool on = (i + set.host) % 3 == 1;  // flag byte 1 sets the bit; 0 and 2 clear it
            EXPECT_EQ((GetU32(slot, L + set.vendor + 4 * (i / 32)) >> (i % 32)) & 1u, on ? 1u : 0u)
                << "mask at " << set.vendor << " bit " << i;
        }
        for (std::size_t j = 0; j < set.bits / 8; ++j) changed.insert(l.linkage + set.vendor + j);
    }
    EXPECT_EQ(GetI32(slot, L + 8), 108 + salt);
    EXPECT_EQ(GetI32(slot, L + 40), 244 + salt);
    EXPECT_EQ(GetI32(slot, L + 44), 36 + salt);
    EXPECT_EQ(Bytes(slot.begin() + L + 48, slot.begin() + L + 560), Pattern(512, static_cast<std::uint8_t>(salt + 100)));
    for (std::size_t j : {8, 40, 44}) {
        for (std::size_t b = 0; b < 4; ++b) changed.insert(l.linkage + j + b);
    }
    for (std::size_t j = 48; j < 560; ++j) changed.insert(l.linkage + j);
    for (const auto& [vendor, hostAt] : kLinkageBytes) {
        EXPECT_EQ(slot[L + vendor], 0x10 + vendor - 1904) << "linkage byte " << vendor;
        changed.insert(l.linkage + vendor);
    }
    for (std::size_t i = 0; i < l.slot; ++i) {
        if (!changed.count(i)) {
            EXPECT_EQ(slot[base + i], before[beforeBase + i]) << "byte " << i;
        }
    }
}

// The fields of ids 63, 64, 65 beyond the common ones.
std::set<std::size_t> ExpectSwitchAndValue(const Bytes& slot, std::size_t base, const Layout& l, int salt) {
    // Returns the offsets these fields may change, as the starting set for ExpectWrittenSlot. With
    // a byte switch only offset 0 is listed, so bytes 1 to 3 have to survive the write.
    std::set<std::size_t> changed = {0};
    if (l.wordSwitch) {
        EXPECT_EQ(GetI32(slot, base), 2) << Name(l);  // the host byte as an int32
        changed.insert({1, 2, 3});
    } else {
        EXPECT_EQ(slot[base], 1) << Name(l);
    }
    if (l.value >= 0) {
        EXPECT_EQ(GetI32(slot, base + static_cast<std::size_t>(l.value)), 5000 + salt) << Name(l);
        for (std::size_t b = 0; b < 4; ++b) changed.insert(static_cast<std::size_t>(l.value) + b);
    }
    return changed;
}

// A template whose mask words are all ones and whose switch word has bytes behind it.
Bytes WriteTemplate(const Layout& l, int salt) {
    // Masks of all ones prove that a write clears bits as well as setting them; with zeros in the
    // template, a missing clear would go unnoticed. The 0x33 bytes show whether the switch was
    // written as one byte or as four.
    Bytes t = SeededSlot(l, salt);
    for (const FlagSet& set : kFlagSets) {
        for (std::size_t w = 0; w < set.bits / 32; ++w) PutU32(t, l.linkage + set.vendor + 4 * w, 0xFFFFFFFFu);
    }
    t[1] = t[2] = t[3] = 0x33;
    return t;
}

// A write is a read, a change and a write back: the channel's current block is fetched, the host's
// fields are put over it, and the same number of bytes is sent. That order is what preserves
// device bytes the host record has no field for. The record's own channel word is 0 here, so the
// target must come from the argument.
TEST_P(AlarmLayouts, SingleChannelWriteOverwritesTheChannelsBlock) {
    const Layout& l = GetParam();
    FakeDevice device;
    const Bytes before = WriteTemplate(l, 6);
    device.vendor.blocks[{l.block, 6}] = before;
    Bytes host(l.recordSize, 0);
    FillAlarmEntry(host, AlarmEntryAt(l.kind, 6), 6);  // grid size 0 x 0: no grid word changes
    ASSERT_TRUE(SetDevConfig(device.context, 1, l.id, 6, host.data(), l.kind, false));
    const std::string size = std::to_string(l.slot), block = std::to_string(l.block);
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(" + block + ", 6, " + size + ", 2000) -> " + size,
                                                             "SetConfig(" + block + ", 6, " + size + ", 2000) -> " + size}));
    const Bytes& slot = device.vendor.blocks.at({l.block, 6});
    ExpectWrittenSlot(slot, 0, before, 0, l, 6, ExpectSwitchAndValue(slot, 0, l, 6));
}

// For all channels only channel 0 is read, and its block is the base of all 64 slots. Bytes
// without a host field thus end up equal to channel 0's in each channel, whatever a channel held
// before. The array is sent in one call.
TEST_P(AlarmLayouts, AllChannelWriteUsesChannel0AsTheTemplateOfEverySlot) {
    const Layout& l = GetParam();
    FakeDevice device;
    const Bytes before = WriteTemplate(l, 1);
    device.vendor.blocks[{l.block, 0}] = before;
    Bytes host(l.recordSize, 0);
    for (int k = 0; k < 64; ++k) FillAlarmEntry(host, AlarmEntryAt(l.kind, k), k);
    ASSERT_TRUE(SetDevConfig(device.context, 1, l.id, -1, host.data(), l.kind, false));
    const std::string size = std::to_string(l.slot), all = std::to_string(64 * l.slot), block = std::to_string(l.block);
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(" + block + ", 0, " + size + ", 2000) -> " + size,
                                                             "SetConfig(" + block + ", -1, " + all + ", 2000) -> " + all}));
    const Bytes& array = device.vendor.blocks.at({l.block, -1});
    ASSERT_EQ(array.size(), 64 * l.slot);
    for (int k : {0, 1, 31, 63}) {
        const std::size_t base = static_cast<std::size_t>(k) * l.slot;
        ExpectWrittenSlot(array, base, before, 0, l, k, ExpectSwitchAndValue(array, base, l, k));
    }
    EXPECT_EQ(GetI32(host, 0), 0);  // only id 61 marks its record
}

TEST_P(AlarmLayouts, WriteNeedsItsTemplateAndReportsTheDevicesAnswer) {
    const Layout& l = GetParam();
    for (int channel : {-1, 9}) {
        FakeDevice device;
        device.vendor.FailNext("GetConfig", l.block, -4);
        Bytes host(l.recordSize, 0);
        EXPECT_FALSE(SetDevConfig(device.context, 1, l.id, channel, host.data(), l.kind, false));
        // Without the template there is no base to put the host's fields on, so the write must
        // stop before anything is sent.
        EXPECT_TRUE(device.vendor.CallsOf("SetConfig").empty());
        EXPECT_EQ(GetI32(host, l.errorWord), 0);  // nothing was written, so there is no answer to keep

        // The template read now succeeds, so the failure comes from SetConfig and its answer, -9,
        // is the one to be kept.
        device.vendor.answerEveryRead = true;
        device.vendor.FailNext("SetConfig", l.block, -9);
        EXPECT_FALSE(SetDevConfig(device.context, 1, l.id, channel, host.data(), l.kind, false));
        // Ids 64 and 65 keep the device's answer; id 63 has no word for a write.
        EXPECT_EQ(GetI32(host, l.errorWord), l.id == 63 ? 0 : -9) << Name(l) << " channel " << channel;
    }
}

// A column inside the host's size is replaced as a whole word, and columns from 22 on keep the
// device's word. In column 0 the pattern sets rows 0, 5, 10 and 15, so 0xFFFFFFFF becomes 0x8421;
// bits 18 to 31 are cleared even though the host has cells set there.
TEST(AlarmSchedule, GridWriteReplacesTheColumnsTheHostHas) {
    const Layout& l = kLayouts[0];
    FakeDevice device;
    Bytes before = WriteTemplate(l, 2);
    for (std::size_t c = 0; c < 32; ++c) PutU32(before, 8 + 4 * c, 0xFFFFFFFFu - static_cast<std::uint32_t>(c));
    device.vendor.blocks[{24, 2}] = before;
    Bytes host(717336, 0);
    const std::size_t e = AlarmEntryAt(0, 2);
    FillAlarmEntry(host, e, 2);
    PutI32(host, e + 8, 22);
    PutI32(host, e + 12, 18);
    for (std::size_t r = 0; r < 32; ++r) {
        for (std::size_t c = 0; c < 32; ++c) host[e + 24 + r * 32 + c] = (r * 7 + c * 3) % 5 == 0 ? 1 : 0;
    }
    ASSERT_TRUE(SetDevConfig(device.context, 1, 63, 2, host.data(), 0, false));
    const Bytes& slot = device.vendor.blocks.at({24, 2});
    for (std::size_t c = 0; c < 32; ++c) {
        std::uint32_t expected = GetU32(before, 8 + 4 * c);
        if (c < 22) {
            expected = 0;
            for (std::size_t r = 0; r < 18; ++r) expected |= static_cast<std::uint32_t>(host[e + 24 + r * 32 + c]) << r;
        }
        EXPECT_EQ(GetU32(slot, 8 + 4 * c), expected) << "word " << c;
    }
}

TEST(AlarmSchedule, SwitchByteTwoIsTheFlagOneForBlock24AndTheWordTwoForBlock161) {
    struct Case {
        int id;
        int block;
        std::size_t slot;
        std::int32_t word;  // the switch word the device holds afterwards
    };
    // The words are little-endian. Block 24 changes only the first byte, to 1, and keeps the three
    // 0x33 bytes, giving 0x33333301. Block 161 overwrites all four bytes with 2.
    const Case cases[] = {{63, 24, 2132, 0x33333301}, {64, 161, 2128, 2}};
    for (const Case& c : cases) {
        FakeDevice device;
        Bytes before(c.slot, 0);
        before[1] = before[2] = before[3] = 0x33;
        device.vendor.blocks[{c.block, 0}] = before;
        Bytes host(c.id == 63 ? 717336 : 239128, 0);
        host[AlarmEntryAt(0, 0) + 4] = 2;
        ASSERT_TRUE(SetDevConfig(device.context, 1, c.id, 0, host.data(), 0, false));
        EXPECT_EQ(GetI32(device.vendor.blocks.at({c.block, 0}), 0), c.word) << c.block;
    }
}

TEST(ChannelAlarm, WriteCarriesTheHeaderBytesAndMarksAnAllChannelRecord) {
    FakeDevice device;
    Bytes before = WriteTemplate(kBlock27, 0);
    before[4] = 0x44;
    // Filler behind byte 4: it must disappear, because the host's single byte is written back as a
    // whole int32.
    before[5] = before[6] = before[7] = 0x55;
    device.vendor.blocks[{27, 0}] = before;
    device.vendor.blocks[{27, 12}] = before;
    Bytes host(kChannelRecordSize, 0);
    for (int k = 0; k < 64; ++k) {
        const std::size_t e = ChannelEntryAt(k);
        // The values run from 200 to 249, all above 127, so treating the byte as signed would give
        // a negative word.
        host[e + 4] = static_cast<std::uint8_t>(200 + k % 50);
        host[e + 5] = static_cast<std::uint8_t>(k % 3);
        FillHostEntry(host, e + kChannelEntrySegments, e + kChannelEntryLinkage, k);
    }
    // A channel number other than -1 is put in first, so the later check can tell that the
    // all-channel write changed it and that the single write did not.
    PutI32(host, 0, 12);

    ASSERT_TRUE(SetDevConfig(device.context, 1, 61, 12, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(27, 12, 2004, 1000) -> 2004",
                                                             "SetConfig(27, 12, 2004, 2000) -> 2004"}));
    const Bytes& one = device.vendor.blocks.at({27, 12});
    EXPECT_EQ(one[0], 0);                 // host byte 5 of 0
    EXPECT_EQ(GetI32(one, 4), 200 + 12);  // host byte 4 as an int32
    ExpectWrittenSlot(one, 0, before, 0, kBlock27, 12, {0, 4, 5, 6, 7});
    EXPECT_EQ(GetI32(host, 0), 12);

    device.vendor.calls.clear();
    ASSERT_TRUE(SetDevConfig(device.context, 1, 61, -1, host.data(), 0, false));
    // 128256 is 64 * 2004. The template read of this id uses a time-out of 1000, where ids 63 to
    // 65 use 2000; the write uses 2000 for both.
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(27, 0, 2004, 1000) -> 2004",
                                                             "SetConfig(27, -1, 128256, 2000) -> 128256"}));
    const Bytes& all = device.vendor.blocks.at({27, -1});
    for (int k : {0, 1, 2, 49, 63}) {
        const std::size_t base = static_cast<std::size_t>(k) * 2004;
        // The switch is written as a flag: host bytes 1 and 2 both give 1. Channel 2 is in the
        // list for that case, since 2 % 3 = 2.
        EXPECT_EQ(all[base], k % 3 != 0 ? 1 : 0) << k;
        EXPECT_EQ(GetI32(all, base + 4), 200 + k % 50) << k;
        ExpectWrittenSlot(all, base, before, 0, kBlock27, k, {0, 4, 5, 6, 7});
    }
    EXPECT_EQ(GetI32(host, 0), -1);
}

// ---- round trips ---------------------------------------------------------------------------

TEST_P(AlarmLayouts, ReadWriteBackReadAgainIsUnchanged) {
    const Layout& l = GetParam();
    FakeDevice device;
    device.vendor.blocks[{l.block, -1}] = SeededArray(l);
    // The write takes its template from channel 0's own block, which the fake keeps apart from the
    // array under -1, so both have to be seeded.
    device.vendor.blocks[{l.block, 0}] = SeededSlot(l, 0);
    SeedGridSizes(device.vendor, 20, 16);
    Bytes first(l.recordSize, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, l.id, -1, nullptr, first.data(), 0, l.kind, false));
    ASSERT_TRUE(SetDevConfig(device.context, 1, l.id, -1, first.data(), l.kind, false));
    EXPECT_NE(device.vendor.blocks.at({l.block, -1}), SeededArray(l));  // the write did reach the device
    Bytes second(l.recordSize, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, l.id, -1, nullptr, second.data(), 0, l.kind, false));
    // What must survive is the host's view, not the device's bytes, which do change. Both buffers
    // start as zeros, so bytes that the read leaves alone compare equal.
    EXPECT_EQ(first, second);
}

TEST(ChannelAlarm, ReadWriteBackReadAgainIsUnchanged) {
    FakeDevice device;
    Bytes seeded = SeededBlock27(3);
    // With the usual 5 the round trip would not hold: the first read shows 5, the write stores 1,
    // and the second read shows 1.
    seeded[0] = 1;  // a switch as the device writes it; the host sees the device's byte
    device.vendor.blocks[{27, 3}] = seeded;
    Bytes first(kChannelRecordSize, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 61, 3, nullptr, first.data(), 0, 0, false));
    ASSERT_TRUE(SetDevConfig(device.context, 1, 61, 3, first.data(), 0, false));
    EXPECT_NE(device.vendor.blocks.at({27, 3}), seeded);  // byte 4 went back as an int32
    Bytes second(kChannelRecordSize, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 61, 3, nullptr, second.data(), 0, 0, false));
    EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace kvs::config::testing
