// The channel source list: id 49 over block 106 (firmware built on or after 2016-12-21) or
// block 79 (older firmware).
#include <gtest/gtest.h>

#include <algorithm>

#include "config_fake_vendor.h"

namespace kvs::config::testing {
namespace {

// ---- layouts as the host documentation gives them ------------------------------------------

constexpr std::size_t kListSize = 2708996;
// The host record is a 4-byte size word plus 64 entries of 42328 bytes: 4 + 64 * 42328 = 2708996,
// which is kListSize. EntryAt(64) is therefore the end of the record. A negative channel would
// wrap in the cast.
std::size_t EntryAt(int channel) { return 4 + static_cast<std::size_t>(channel) * 42328; }
// An entry has a 56-byte header and 64 sources of 660 bytes, ending at 56 + 64 * 660 = 42296. The
// last 32 bytes, up to 42328, take the firmware build time.
std::size_t SourceAt(int channel, int source) { return EntryAt(channel) + 56 + static_cast<std::size_t>(source) * 660; }

// The text and value members are named after the field's offset in a host source, while they hold
// its offset in a device source: text36 = 129 pairs host byte 36 with device byte 129. kind pairs
// with host offset 616.
struct SourceLayout {
    int block;
    std::size_t channel;  // bytes per channel
    int sources;
    std::size_t source;   // bytes per source
    std::size_t text4, text36, text552, text584;
    std::size_t value548, kind, value620, value624, value640;
};
// The channel size must equal 24 header bytes plus sources * source: 24 + 4 * 732 = 2952 here, 24
// + 8 * 284 = 2296 for k79. Group offsets and the tail check in ExpectWrittenChannel rely on it.
const SourceLayout k106{106, 2952, 4, 732, 660, 129, 1, 65, 648, 724, 652, 728, 644};
const SourceLayout k79{79, 2296, 8, 284, 212, 129, 1, 65, 200, 276, 204, 280, 196};

std::size_t VendorSource(const SourceLayout& l, std::size_t channelBase, int source) {
    return channelBase + 24 + static_cast<std::size_t>(source) * l.source;
}

// The host's kind for each device kind, and the device's kind for each host kind.
const std::pair<std::int32_t, std::int32_t> kKindsToHost[] = {{0, 2}, {1, 1}, {2, 5}, {3, 0}, {-1, 0}, {7, 0}};
// The order is host kind, then device kind, the reverse of kKindsToHost. Device kinds 0, 1 and 2
// survive a trip through both tables; the others reach the host as 0, which goes back as -1. Both
// tables need six pairs for the % 6 used below.
const std::pair<std::int32_t, std::int32_t> kKindsToDevice[] = {{1, 1}, {2, 0}, {5, 2}, {3, -1}, {0, -1}, {4, -1}};

// Names the value's origin, such as "a-7-2" for field a, salt 7, source 2, so a copy from the
// wrong place fails the comparison.
std::string Text(const std::string& name, int salt, int source) {
    return name + "-" + std::to_string(salt) + "-" + std::to_string(source);
}

// ---- device data ---------------------------------------------------------------------------

void SeedDeviceInfo(FakeVendor& v, int year, int month, int day, std::int32_t valueD) {
    // The build time is eight words at bytes 192 to 223 of block 17, and value D is at 324. The
    // date selects block 106 or 79; on new firmware value D decides whether a second group of 32
    // channels is used.
    Bytes& info = v.Block(17, 0, 408);
    const std::int32_t build[] = {year, month, day, 0, 13, 14, 15, 0};
    for (int i = 0; i < 8; ++i) PutI32(info, 192 + 4 * static_cast<std::size_t>(i), build[i]);
    PutI32(info, 324, valueD);
}

// Channel `salt` of a block at `base`, with `count` in its header; device kinds cycle through
// kKindsToHost.
void SeedChannel(Bytes& b, std::size_t base, const SourceLayout& l, int salt, std::int32_t count) {
    for (std::size_t at : {0, 4, 8, 12, 16}) PutI32(b, base + at, salt * 100 + static_cast<int>(at));
    // Stored without a limit, so a test can announce more sources than the l.sources filled below.
    PutI32(b, base + 20, count);
    for (int s = 0; s < l.sources; ++s) {
        const std::size_t src = VendorSource(l, base, s);
        // The 3 shows that a read widens this byte to a host word without reducing it to 0 or 1.
        b[src] = s % 2 ? 3 : 0;
        PutText(b, src + l.text4, Text("a", salt, s));
        PutText(b, src + l.text36, Text("b", salt, s));
        PutText(b, src + l.text552, Text("c", salt, s));
        PutText(b, src + l.text584, Text("d", salt, s));
        PutI32(b, src + l.value548, salt * 1000 + s);
        // Salt 7, source 2 takes pair (2 + 7) % 6 = 3. ExpectEntry repeats this index to find the
        // matching host kind.
        PutI32(b, src + l.kind, kKindsToHost[static_cast<std::size_t>(s + salt) % 6].first);
        PutI32(b, src + l.value620, salt * 1000 + 620 + s);
        PutI32(b, src + l.value624, salt * 1000 + 624 + s);
        PutI32(b, src + l.value640, salt * 1000 + 640 + s);
    }
}

// The salt is the absolute channel number, so a second group starts with firstChannel 32 and its
// position 3 carries salt 35. Bytes that SeedChannel doesn't set keep the Pattern filler.
Bytes SeededGroup(const SourceLayout& l, int firstChannel, std::int32_t count) {
    Bytes group = Pattern(32 * l.channel, 1);
    for (int k = 0; k < 32; ++k) SeedChannel(group, static_cast<std::size_t>(k) * l.channel, l, firstChannel + k, count);
    return group;
}

// Host entry `channel` for SeedChannel(salt) with `n` sources moved.
void ExpectEntry(const Bytes& host, const SourceLayout& l, int channel, int salt, int n, std::uint8_t fill,
                 const Bytes& info) {
    SCOPED_TRACE("block " + std::to_string(l.block) + " entry " + std::to_string(channel));
    const std::size_t e = EntryAt(channel);
    // Header words move on the way to the host: device offsets 0, 4, 12 and 16 arrive at 0, 8, 16
    // and 20. For salt 7 the host word at 8 must be 704.
    EXPECT_EQ(GetI32(host, e + 0), salt * 100 + 0);
    EXPECT_EQ(GetI32(host, e + 8), salt * 100 + 4);
    EXPECT_EQ(GetI32(host, e + 16), salt * 100 + 12);
    EXPECT_EQ(GetI32(host, e + 20), salt * 100 + 16);
    // Repeats fill in four bytes, 0xEE becoming 0xEEEEEEEE. The unsigned factor avoids signed
    // overflow in the product.
    EXPECT_EQ(GetI32(host, e + 12), static_cast<std::int32_t>(fill * 0x01010101u));  // block 106's word 8 is not read
    EXPECT_EQ(GetI32(host, e + 52), n);
    for (int s = 0; s < n; ++s) {
        const std::size_t src = SourceAt(channel, s);
        EXPECT_EQ(GetI32(host, src), s % 2 ? 3 : 0);
        EXPECT_EQ(GetText(host, src + 4, 32), Text("a", salt, s));
        EXPECT_EQ(GetText(host, src + 36, 64), Text("b", salt, s));
        EXPECT_EQ(GetText(host, src + 552, 32), Text("c", salt, s));
        EXPECT_EQ(GetText(host, src + 584, 32), Text("d", salt, s));
        EXPECT_EQ(GetI32(host, src + 548), salt * 1000 + s);
        EXPECT_EQ(GetI32(host, src + 616), kKindsToHost[static_cast<std::size_t>(s + salt) % 6].second);
        EXPECT_EQ(GetI32(host, src + 620), salt * 1000 + 620 + s);
        EXPECT_EQ(GetI32(host, src + 624), salt * 1000 + 624 + s);
        EXPECT_EQ(GetI32(host, src + 640), salt * 1000 + 640 + s);
    }
    // Sources past n must keep the caller's fill. The first byte of each is sampled, which a moved
    // source would have set to 0 or 3.
    for (int s = n; s < 64; ++s) EXPECT_EQ(host[SourceAt(channel, s)], fill) << "source " << s;
    EXPECT_EQ(Bytes(host.begin() + static_cast<std::ptrdiff_t>(e + 42296), host.begin() + static_cast<std::ptrdiff_t>(e + 42328)),
              Bytes(info.begin() + 192, info.begin() + 224));  // the firmware build time
}

// Checks the half-open range [from, to); an empty range counts as filled.
bool Filled(const Bytes& b, std::size_t from, std::size_t to, std::uint8_t fill) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                       [fill](std::uint8_t x) { return x == fill; });
}

// ---- reads ---------------------------------------------------------------------------------

struct GateCase {
    int year, month, day;
    bool isNew;
};
class SourceGate : public ::testing::TestWithParam<GateCase> {};

// Both blocks are seeded, so a wrong choice would still deliver data and is caught by the recorded
// calls. The host wait of 900 reaches the block 17 read, while the source read keeps its own 1000.
TEST_P(SourceGate, AllChannelReadTakesTheBlockOfTheBuildDate) {
    const GateCase& c = GetParam();
    FakeDevice device;
    SeedDeviceInfo(device.vendor, c.year, c.month, c.day, 8);
    device.vendor.blocks[{106, -1}] = SeededGroup(k106, 0, 3);
    device.vendor.blocks[{79, -1}] = SeededGroup(k79, 0, 3);
    Bytes host(kListSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 49, -1, nullptr, host.data(), 900, 0, false));
    EXPECT_EQ(device.vendor.calls,
              (std::vector<std::string>{"GetConfig(17, 0, 408, 900) -> 408",
                                        c.isNew ? "GetConfig(106, -1, 94464, 1000) -> 94464"
                                                : "GetConfig(79, -1, 73472, 1000) -> 73472"}));
    // A read of the whole list puts the record size in the first word; a single-channel read
    // leaves that word alone.
    EXPECT_EQ(GetI32(host, 0), 2708996);
    EXPECT_EQ(GetText(host, SourceAt(7, 2) + 4, 32), Text("a", 7, 2));
}

// The date must be compared as a whole, not part by part: 2016-11-30 has a day above 21 yet is
// old, and 2017-01-01 has a smaller month and day yet is new.
INSTANTIATE_TEST_SUITE_P(Dates, SourceGate,
                         ::testing::Values(GateCase{2016, 12, 20, false}, GateCase{2016, 12, 21, true},
                                           GateCase{2016, 11, 30, false}, GateCase{2017, 1, 1, true},
                                           GateCase{2100, 1, 1, true}));

// Value D up to 32 (32 included): one group of channels.
TEST(SourceRead, NewDeviceWithAtMost32ChannelsReadsOneGroup) {
    for (std::int32_t valueD : {16, 32}) {
        SCOPED_TRACE("value D " + std::to_string(valueD));
        FakeDevice device;
        SeedDeviceInfo(device.vendor, 2017, 1, 1, valueD);
        Bytes group = SeededGroup(k106, 0, 3);
        PutI32(group, 31 * k106.channel + 20, 9);  // more sources than a channel holds
        device.vendor.blocks[{106, -1}] = group;
        // Available on purpose: a needless read of the second group would succeed, add a call and
        // change entries from 32 on.
        device.vendor.blocks[{106, -2}] = SeededGroup(k106, 32, 3);
        Bytes host(kListSize, 0xEE);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 49, -1, nullptr, host.data(), 0, 0, false));
        EXPECT_EQ(device.vendor.calls.size(), 2u);
        ExpectEntry(host, k106, 0, 0, 3, 0xEE, device.vendor.blocks.at({17, 0}));
        ExpectEntry(host, k106, 17, 17, 3, 0xEE, device.vendor.blocks.at({17, 0}));
        ExpectEntry(host, k106, 31, 31, 4, 0xEE, device.vendor.blocks.at({17, 0}));
        EXPECT_TRUE(Filled(host, EntryAt(32), host.size(), 0xEE));
    }
}

// 33 is the smallest value D that brings in the second group, read as channel -2 into entries 32
// to 63. The host passes -3, so a negative channel other than -1 also stands for the whole list.
TEST(SourceRead, NewDeviceWithMoreThan32ChannelsReadsTheSecondGroup) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2017, 1, 1, 33);
    device.vendor.blocks[{106, -1}] = SeededGroup(k106, 0, 2);
    device.vendor.blocks[{106, -2}] = SeededGroup(k106, 32, 4);
    Bytes host(kListSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 49, -3, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls.back(), "GetConfig(106, -2, 94464, 1000) -> 94464");
    ExpectEntry(host, k106, 31, 31, 2, 0xEE, device.vendor.blocks.at({17, 0}));
    ExpectEntry(host, k106, 32, 32, 4, 0xEE, device.vendor.blocks.at({17, 0}));
    ExpectEntry(host, k106, 63, 63, 4, 0xEE, device.vendor.blocks.at({17, 0}));

    // A second group that does not read leaves its entries as they were.
    device.vendor.FailNext("GetConfig", 106, 94464);
    // The first queued answer, 94464, is for the first group, and this -7 is for the second. The
    // read as a whole must still answer true.
    device.vendor.FailNext("GetConfig", 106, -7);
    Bytes other(kListSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 49, -1, nullptr, other.data(), 0, 0, false));
    EXPECT_TRUE(Filled(other, EntryAt(32), other.size(), 0xEE));
}

// Channel 5 announces 9 sources and must be cut to the 8 that block 79 holds. The block ends at
// channel 31, so no second read follows and entries 32 to 63 keep their fill.
TEST(SourceRead, OldDeviceReadsEightSourcesOfBlock79) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2016, 12, 20, 64);  // value D does not matter to block 79
    Bytes group = SeededGroup(k79, 0, 8);
    PutI32(group, 5 * k79.channel + 20, 9);
    device.vendor.blocks[{79, -1}] = group;
    Bytes host(kListSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 49, -1, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls.size(), 2u);
    ExpectEntry(host, k79, 4, 4, 8, 0xEE, device.vendor.blocks.at({17, 0}));
    ExpectEntry(host, k79, 5, 5, 8, 0xEE, device.vendor.blocks.at({17, 0}));
    EXPECT_TRUE(Filled(host, EntryAt(32), host.size(), 0xEE));
}

// The device block holds one channel, so its data starts at offset 0, while the host side still
// uses entry 5. The untouched range begins at byte 0 and so includes the size word.
TEST(SourceRead, SingleChannelFillsOnlyItsEntryOnANewDevice) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2017, 1, 1, 64);
    Bytes one(k106.channel, 0);
    SeedChannel(one, 0, k106, 5, 1);
    device.vendor.blocks[{106, 5}] = one;
    Bytes host(kListSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 49, 5, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 2000) -> 408",
                                                             "GetConfig(106, 5, 2952, 1000) -> 2952"}));
    ExpectEntry(host, k106, 5, 5, 1, 0xEE, device.vendor.blocks.at({17, 0}));
    EXPECT_TRUE(Filled(host, 0, EntryAt(5), 0xEE));
    EXPECT_TRUE(Filled(host, EntryAt(6), host.size(), 0xEE));
}

// Two reasons lead to the same refusal: 2016-12-20 is old firmware, for which single reads are not
// served, and channel 64 is one past the last host entry. Block 17 is read first in both cases.
TEST(SourceRead, OldDevicesAndChannelsBeyondTheArrayAnswerSingleReadsWithFalse) {
    struct Case {
        int year;
        int channel;
    };
    for (const Case& c : {Case{2016, 5}, Case{2017, 64}}) {
        FakeDevice device;
        SeedDeviceInfo(device.vendor, c.year, 12, 20, 64);
        // Makes a source read possible, so the false result can't come from a device that fails to
        // answer.
        device.vendor.answerEveryRead = true;
        Bytes host(kListSize, 0xEE);
        EXPECT_FALSE(GetDevConfig(device.context, 1, 49, c.channel, nullptr, host.data(), 0, 0, false));
        EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(17, 0, 408, 2000) -> 408"});
        EXPECT_TRUE(Filled(host, 0, host.size(), 0xEE));
    }
}

// The block 17 read answers -1, and the choice falls to block 79. Although that read succeeds with
// 73472 bytes, the call must answer false and leave the host record as it was.
TEST(SourceRead, WithoutDeviceInformationTheDeviceIsOldAndTheReadFails) {
    FakeDevice device;
    device.vendor.blocks[{79, -1}] = SeededGroup(k79, 0, 1);
    device.vendor.blocks[{106, -1}] = SeededGroup(k106, 0, 1);
    Bytes host(kListSize, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 49, -1, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 2000) -> -1",
                                                             "GetConfig(79, -1, 73472, 1000) -> 73472"}));
    EXPECT_TRUE(Filled(host, 0, host.size(), 0xEE));
}

// Rewrites the kind of source 2 in each round; the count of 4 keeps that source among the moved
// ones. Device kind 2 must arrive as 5, and an unmatched kind such as 7 as 0.
TEST(SourceRead, KindsAreMappedToTheHosts) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2017, 1, 1, 1);
    Bytes one(k106.channel, 0);
    SeedChannel(one, 0, k106, 0, 4);
    device.vendor.blocks[{106, 0}] = one;
    for (const auto& [deviceKind, hostKind] : kKindsToHost) {
        PutI32(device.vendor.blocks.at({106, 0}), VendorSource(k106, 0, 2) + k106.kind, deviceKind);
        Bytes host(kListSize, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 49, 0, nullptr, host.data(), 0, 0, false));
        EXPECT_EQ(GetI32(host, SourceAt(0, 2) + 616), hostKind) << "device kind " << deviceKind;
    }
}

// ---- writes --------------------------------------------------------------------------------

// Host entry `channel` with `count` sources; host kinds cycle through kKindsToDevice.
void FillEntry(Bytes& host, int channel, int salt, std::int32_t count) {
    const std::size_t e = EntryAt(channel);
    // Negative where SeedChannel's values are positive, so host data can be told from device data:
    // salt 5 gives -500, -508, -512, -516 and -520.
    for (std::size_t at : {0, 8, 12, 16, 20}) PutI32(host, e + at, -salt * 100 - static_cast<int>(at));
    PutI32(host, e + 52, count);
    // Fills 64 sources whatever count says, so that one copied beyond the count would show in the
    // device block.
    for (int s = 0; s < 64; ++s) {
        const std::size_t src = SourceAt(channel, s);
        // The 2 must be reduced to 1 in the device's single byte.
        PutI32(host, src, s % 2 ? 0 : 2);
        PutText(host, src + 4, Text("A", salt, s));
        PutText(host, src + 36, Text("B", salt, s));
        PutText(host, src + 552, Text("C", salt, s));
        PutText(host, src + 584, Text("D", salt, s));
        PutI32(host, src + 548, -salt * 1000 - s);
        PutI32(host, src + 616, kKindsToDevice[static_cast<std::size_t>(s + salt) % 6].first);
        PutI32(host, src + 620, -salt * 1000 - 620 - s);
        PutI32(host, src + 624, -salt * 1000 - 624 - s);
        PutI32(host, src + 640, -salt * 1000 - 640 - s);
    }
}

// What a write takes from the host depends on its path: group writes use none of the three, a
// single channel on new firmware uses all three, and on old firmware just values. Fields not taken
// keep their earlier device content, except 640, which becomes 1.
struct WrittenFields {
    bool values;          // 620 and 624 from the host
    bool markerFromHost;  // 640 from the host; otherwise 1
    bool header12;        // block 106 word 8 from host 12
};

// The device channel at `base` after a write of FillEntry(salt, count) over `before` (same base).
void ExpectWrittenChannel(const Bytes& b, std::size_t base, const Bytes& before, const SourceLayout& l, int salt,
                          int n, const WrittenFields& w) {
    SCOPED_TRACE("block " + std::to_string(l.block) + " channel of salt " + std::to_string(salt));
    // Reverses the header move of ExpectEntry: host 0, 8, 16 and 20 go to device 0, 4, 12 and 16.
    // For salt 5 the device word at 4 must be -508.
    EXPECT_EQ(GetI32(b, base + 0), -salt * 100 - 0);
    EXPECT_EQ(GetI32(b, base + 4), -salt * 100 - 8);
    EXPECT_EQ(GetI32(b, base + 12), -salt * 100 - 16);
    EXPECT_EQ(GetI32(b, base + 16), -salt * 100 - 20);
    EXPECT_EQ(GetI32(b, base + 20), n);
    EXPECT_EQ(GetI32(b, base + 8), w.header12 ? -salt * 100 - 12 : GetI32(before, base + 8));
    for (int s = 0; s < n; ++s) {
        const std::size_t src = VendorSource(l, base, s);
        EXPECT_EQ(b[src], s % 2 ? 0 : 1);
        EXPECT_EQ(GetText(b, src + l.text4, 32), Text("A", salt, s));
        EXPECT_EQ(GetText(b, src + l.text36, 64), Text("B", salt, s));
        EXPECT_EQ(GetText(b, src + l.text552, 32), Text("C", salt, s));
        EXPECT_EQ(GetText(b, src + l.text584, 32), Text("D", salt, s));
        EXPECT_EQ(GetI32(b, src + l.value548), -salt * 1000 - s);
        EXPECT_EQ(GetI32(b, src + l.kind), kKindsToDevice[static_cast<std::size_t>(s + salt) % 6].second);
        EXPECT_EQ(GetI32(b, src + l.value620), w.values ? -salt * 1000 - 620 - s : GetI32(before, src + l.value620));
        EXPECT_EQ(GetI32(b, src + l.value624), w.values ? -salt * 1000 - 624 - s : GetI32(before, src + l.value624));
        EXPECT_EQ(GetI32(b, src + l.value640), w.markerFromHost ? -salt * 1000 - 640 - s : 1);
    }
    // First byte after the last written source. With n = 1 in block 106 the comparison covers
    // three sources, 2196 bytes; with n equal to l.sources it is empty.
    const std::size_t rest = VendorSource(l, base, n);
    EXPECT_TRUE(std::equal(b.begin() + static_cast<std::ptrdiff_t>(rest),
                           b.begin() + static_cast<std::ptrdiff_t>(base + l.channel),
                           before.begin() + static_cast<std::ptrdiff_t>(rest)))
        << "sources behind the count";
}

// A group is read, changed and written back, so device fields the host doesn't supply survive. The
// first group is written before the second is read.
TEST(SourceWrite, NewDeviceOverwritesTheGroupsItRead) {
    for (std::int32_t valueD : {16, 32, 33}) {
        SCOPED_TRACE("value D " + std::to_string(valueD));
        FakeDevice device;
        SeedDeviceInfo(device.vendor, 2016, 12, 21, valueD);
        // Copies, because the write replaces the stored blocks and the checks need the earlier
        // content.
        const Bytes first = SeededGroup(k106, 0, 4), second = SeededGroup(k106, 32, 4);
        device.vendor.blocks[{106, -1}] = first;
        device.vendor.blocks[{106, -2}] = second;
        Bytes host(kListSize, 0);
        for (int k = 0; k < 64; ++k) FillEntry(host, k, k, k % 6);  // counts 0..5, beyond 4 limited
        ASSERT_TRUE(SetDevConfig(device.context, 1, 49, -1, host.data(), 0, false));
        std::vector<std::string> calls = {"GetConfig(17, 0, 408, 1000) -> 408", "GetConfig(106, -1, 94464, 1000) -> 94464",
                                          "SetConfig(106, -1, 94464, 2000) -> 94464"};
        if (valueD > 32) {
            calls.push_back("GetConfig(106, -2, 94464, 1000) -> 94464");
            calls.push_back("SetConfig(106, -2, 94464, 2000) -> 94464");
        }
        EXPECT_EQ(device.vendor.calls, calls);
        const Bytes& written = device.vendor.blocks.at({106, -1});
        // Picked for their counts k % 6: 0 gives 0, 4 gives 4, 5 gives 5 and is cut to 4, and 31,
        // the last position, gives 1.
        for (int k : {0, 4, 5, 31}) {
            const std::size_t base = static_cast<std::size_t>(k) * k106.channel;
            ExpectWrittenChannel(written, base, first, k106, k, std::min(k % 6, 4), {false, false, false});
        }
        const Bytes& written2 = device.vendor.blocks.at({106, -2});
        if (valueD > 32) {
            // Entry 35 is position 35 - 32 = 3 of the second group; its count 35 % 6 = 5 is cut to
            // 4.
            ExpectWrittenChannel(written2, 3 * k106.channel, second, k106, 35, std::min(35 % 6, 4), {false, false, false});
        } else {
            EXPECT_EQ(written2, second);
        }
    }
}

// Both faults hit the first group. A failed read ends after two calls with nothing written, a
// failed write after three. Value D of 64 would otherwise add the calls of the second group.
TEST(SourceWrite, NewDeviceAllChannelWriteNeedsItsReadsAndItsFirstWrite) {
    struct Case {
        std::string fault;
        int result;
        bool expected;
        std::size_t calls;
    };
    const Case cases[] = {{"GetConfig", -1, false, 2}, {"SetConfig", -1, false, 3}};
    for (const Case& c : cases) {
        FakeDevice device;
        SeedDeviceInfo(device.vendor, 2017, 1, 1, 64);
        device.vendor.answerEveryRead = true;
        device.vendor.FailNext(c.fault, 106, c.result);
        Bytes host(kListSize, 0);
        EXPECT_EQ(SetDevConfig(device.context, 1, 49, -1, host.data(), 0, false), c.expected) << c.fault;
        EXPECT_EQ(device.vendor.calls.size(), c.calls) << c.fault;  // no second group
    }
}

// No read comes before this write, so whatever the host entry doesn't fill must be zero, not the
// Pattern stored in the fake. That is why before is zeroed. The write waits 6000, against 2000 for
// a group.
TEST(SourceWrite, NewDeviceSingleChannelIsBuiltFromTheHostEntryAlone) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2017, 1, 1, 64);
    Bytes before(k106.channel, 0);
    device.vendor.blocks[{106, 5}] = Pattern(k106.channel, 3);  // not read
    Bytes host(kListSize, 0);
    FillEntry(host, 5, 5, 3);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 49, 5, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 1000) -> 408",
                                                             "SetConfig(106, 5, 2952, 6000) -> 2952"}));
    ExpectWrittenChannel(device.vendor.blocks.at({106, 5}), 0, before, k106, 5, 3, {true, true, true});
}

// Counts 9 - k % 3 run through 9, 8 and 7 and end as 8, 8 and 7. Host entries 32 to 63 are filled
// too, but block 79 has no place for them, so one read and one write are expected.
TEST(SourceWrite, OldDeviceOverwritesChannels0To31OfBlock79) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2016, 12, 20, 64);
    const Bytes before = SeededGroup(k79, 0, 8);
    device.vendor.blocks[{79, -1}] = before;
    Bytes host(kListSize, 0);
    for (int k = 0; k < 64; ++k) FillEntry(host, k, k, 9 - k % 3);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 49, -2, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 1000) -> 408",
                                                             "GetConfig(79, -1, 73472, 1000) -> 73472",
                                                             "SetConfig(79, -1, 73472, 2000) -> 73472"}));
    const Bytes& written = device.vendor.blocks.at({79, -1});
    for (int k : {0, 1, 2, 31}) {
        ExpectWrittenChannel(written, static_cast<std::size_t>(k) * k79.channel, before, k79, k, std::min(9 - k % 3, 8),
                             {false, false, false});
    }
}

// Here the channel is read first, unlike on new firmware: word 8 and the two sources behind the
// count of 6 stay as seeded. 620 and 624 come from the host, unlike in a group write.
TEST(SourceWrite, OldDeviceSingleChannelOverwritesWhatItRead) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2016, 12, 20, 64);
    Bytes before(k79.channel, 0);
    SeedChannel(before, 0, k79, 3, 8);
    device.vendor.blocks[{79, 3}] = before;
    Bytes host(kListSize, 0);
    FillEntry(host, 3, 3, 6);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 49, 3, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 1000) -> 408",
                                                             "GetConfig(79, 3, 2296, 1000) -> 2296",
                                                             "SetConfig(79, 3, 2296, 2000) -> 2296"}));
    ExpectWrittenChannel(device.vendor.blocks.at({79, 3}), 0, before, k79, 3, 6, {true, false, false});
}

// Channel 40 has a host entry but lies beyond the 32 channels of block 79. The refusal follows the
// block 17 read, since the build date decides which block applies.
TEST(SourceWrite, OldDeviceChannel40ReadsTheDeviceInformationAndAnswersFalse) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2016, 12, 20, 64);
    device.vendor.answerEveryRead = true;
    Bytes host(kListSize, 0);
    EXPECT_FALSE(SetDevConfig(device.context, 1, 49, 40, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(17, 0, 408, 1000) -> 408"});
}

// Block 106 isn't seeded, because this write needs no earlier content and itself stores the block
// that at() looks up. Host kind 5 must become 2, and an unmatched one such as 3 must become -1.
TEST(SourceWrite, KindsAreMappedToTheDevices) {
    FakeDevice device;
    SeedDeviceInfo(device.vendor, 2017, 1, 1, 1);
    Bytes host(kListSize, 0);
    FillEntry(host, 0, 0, 1);
    for (const auto& [hostKind, deviceKind] : kKindsToDevice) {
        PutI32(host, SourceAt(0, 0) + 616, hostKind);
        ASSERT_TRUE(SetDevConfig(device.context, 1, 49, 0, host.data(), 0, false));
        EXPECT_EQ(GetI32(device.vendor.blocks.at({106, 0}), VendorSource(k106, 0, 0) + k106.kind), deviceKind)
            << "host kind " << hostKind;
    }
}

// ---- round trips ---------------------------------------------------------------------------

// A device in the state the adapter leaves it: switch bytes 0/1, known kinds, marker 1.
Bytes SettledGroup(const SourceLayout& l, int firstChannel) {
    Bytes group = SeededGroup(l, firstChannel, 0);
    for (int k = 0; k < 32; ++k) {
        const std::size_t base = static_cast<std::size_t>(k) * l.channel;
        // Counts run from 0 to the layout's full number, 4 or 8, so empty and full channels both
        // take part.
        PutI32(group, base + 20, k % (l.sources + 1));
        for (int s = 0; s < l.sources; ++s) {
            const std::size_t src = VendorSource(l, base, s);
            // The 3 from SeededGroup would be written back as 1 and change the second read; so
            // would a 640 word other than 1.
            group[src] = s % 2 ? 1 : 0;
            PutI32(group, src + l.kind, s % 3);
            PutI32(group, src + l.value640, 1);
        }
    }
    return group;
}

// Both host records start as zeros, so parts that a read leaves alone compare equal. Fields a read
// doesn't deliver, such as word 8 of a channel, play no part.
TEST(SourceRoundTrip, ReadWriteBackReadAgainIsUnchanged) {
    struct Case {
        int day;        // December 2016
        int channel;
    };
    for (const Case& c : {Case{21, -1}, Case{20, -1}, Case{21, 6}}) {
        SCOPED_TRACE("day " + std::to_string(c.day) + " channel " + std::to_string(c.channel));
        FakeDevice device;
        SeedDeviceInfo(device.vendor, 2016, 12, c.day, 64);
        const SourceLayout& l = c.day >= 21 ? k106 : k79;
        device.vendor.blocks[{l.block, -1}] = SettledGroup(l, 0);
        device.vendor.blocks[{106, -2}] = SettledGroup(k106, 32);
        Bytes one(l.channel, 0);
        // The temporary group lives until the end of this full expression, so its iterator is
        // valid for the copy. Taking the iterator in a separate statement would leave it dangling.
        std::copy_n(SettledGroup(l, 0).begin() + static_cast<std::ptrdiff_t>(6 * l.channel), l.channel, one.begin());
        device.vendor.blocks[{l.block, 6}] = one;
        Bytes first(kListSize, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 49, c.channel, nullptr, first.data(), 0, 0, false));
        ASSERT_TRUE(SetDevConfig(device.context, 1, 49, c.channel, first.data(), 0, false));
        Bytes second(kListSize, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 49, c.channel, nullptr, second.data(), 0, 0, false));
        EXPECT_TRUE(first == second);
    }
}

}  // namespace
}  // namespace kvs::config::testing
