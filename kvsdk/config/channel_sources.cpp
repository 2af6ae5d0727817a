// The channel source list (id 49): per channel a header and up to 64 sources in the host's
// SourceList, held by the device in block 106 (firmware built on or after 2016-12-21) or block 79
// (older firmware). The two blocks differ only in the offsets of their source fields; one
// converter per direction serves both, driven by the description of each block. The host record
// (2708996 bytes) is filled in place; the device's groups of 32 channels live on the heap for one
// call.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "kvsdk/config/config_handlers.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/firmware_date.h"
#include "kvsdk/config/vendor_blocks.h"

namespace kvs::config {

namespace {

using namespace sources;

// ---- host layout -----------------------------------------------------------------------------

// SourceList: its own size, then 64 entries.
constexpr int kListSize = 2708996;
constexpr I32 kListOwnSize{0};
constexpr std::size_t kFirstEntry = 4;
constexpr std::size_t kEntryStride = 42328;
static_assert(kFirstEntry + kChannelSlots * kEntryStride == std::size_t(kListSize), "source list size");

// Entry: header values, the source count, the sources and the firmware build time.
constexpr FieldMove kHeaderFields[] = {
    {0, kHeader0.offset, 4},
    {8, kHeader4.offset, 4},
    {16, kHeader12.offset, 4},
    {20, kHeader16.offset, 4},
};
constexpr I32 kEntryHeader12{12};  // block 106 header word 8, written by the single-channel write only
constexpr I32 kEntryCount{52};
constexpr std::size_t kEntrySources = 56;
constexpr std::size_t kSourceStride = 660;
constexpr Bytes kEntryBuildTime{42296, devinfo::kBuildTime.width};
static_assert(kEntrySources + 64 * kSourceStride == kEntryBuildTime.offset, "source list entry layout");
static_assert(kEntryBuildTime.End() == kEntryStride, "source list entry size");

// Source: the fields the host sees, by host offset.
constexpr I32 kSourceActive{0};  // one byte on the device side
constexpr I32 kSourceKind{616};
constexpr std::size_t kText4 = 4, kText36 = 36, kText552 = 552, kText584 = 584;
constexpr std::size_t kValue548 = 548, kValue620 = 620, kValue624 = 624, kValue640 = 640;

// Kinds: device value and host value.
struct KindPair {
    std::int32_t device;
    std::int32_t host;
};
constexpr KindPair kKinds[] = {{0, 2}, {1, 1}, {2, 5}};
constexpr std::int32_t kUnknownHostKind = 0;
constexpr std::int32_t kUnknownDeviceKind = -1;

std::int32_t KindToHost(std::int32_t device) {
    for (const KindPair& k : kKinds) {
        if (k.device == device) return k.host;
    }
    return kUnknownHostKind;
}
std::int32_t KindToDevice(std::int32_t host) {
    for (const KindPair& k : kKinds) {
        if (k.host == host) return k.device;
    }
    return kUnknownDeviceKind;
}

// ---- device layouts --------------------------------------------------------------------------

// One block's per-channel layout: header (common), then `sources` sources of `sourceSize` bytes.
struct SourceBlock {
    int block;
    int channelSize;
    int sources;
    std::size_t sourceSize;
    FieldMove common[5];   // the four texts and the value at 548: every transfer, both ways
    FieldMove values[2];   // the values at 620 and 624: read; written by the single-channel writes
    FieldMove marker;      // the value at 640: read; a write over the device's block stores 1
    I32 kind;
    U8 active;

    constexpr int GroupSize() const { return channelSize * kGroupChannels; }
};

constexpr SourceBlock kBlock106{
    NET_BLOCK_SOURCES, NET_BLOCK_SOURCES_SIZE, 4, 732,
    {{kText4, 660, 32}, {kText36, 129, 64}, {kText552, 1, 32}, {kText584, 65, 32}, {kValue548, 648, 4}},
    {{kValue620, 652, 4}, {kValue624, 728, 4}},
    {kValue640, 644, 4},
    I32{724},
    U8{0},
};
constexpr SourceBlock kBlock79{
    NET_BLOCK_SOURCES_OLDER, NET_BLOCK_SOURCES_OLDER_SIZE, 8, 284,
    {{kText4, 212, 32}, {kText36, 129, 64}, {kText552, 1, 32}, {kText584, 65, 32}, {kValue548, 200, 4}},
    {{kValue620, 204, 4}, {kValue624, 280, 4}},
    {kValue640, 196, 4},
    I32{276},
    U8{0},
};
constexpr bool Consistent(const SourceBlock& b) {
    return kFirstSource + std::size_t(b.sources) * b.sourceSize == std::size_t(b.channelSize) &&
           b.kind.End() <= b.sourceSize && b.values[1].vendor + 4 <= b.sourceSize;
}
static_assert(Consistent(kBlock106) && Consistent(kBlock79), "source block layouts");

constexpr int kInfoWaitMsOnWrite = 1000;
constexpr int kGroupReadWaitMs = 1000;
constexpr int kGroupWriteWaitMs = 2000;
constexpr int kChannelReadWaitMs = 1000;
constexpr int kChannelWriteWaitMs = 2000;
constexpr int kBuiltWriteWaitMs = 6000;  // the single-channel write of block 106
// Value D of block 17 above this: the device has a second group of channels in block 106.
constexpr std::int32_t kOneGroup = 32;

// How a write treats the fields a host entry carries beyond the common ones.
struct WriteMode {
    bool values;          // the values at 620 and 624 go to the device
    bool markerFromHost;  // the value at 640 goes to the device; otherwise the device gets 1
    bool header12;        // host header word 12 goes to block 106's word 8
};
constexpr WriteMode kOverDeviceGroup{false, false, false};
constexpr WriteMode kOverDeviceChannel{true, false, false};
constexpr WriteMode kBuiltChannel{true, true, true};

int SourcesToMove(std::int32_t count, const SourceBlock& b) { return std::clamp<std::int32_t>(count, 0, b.sources); }

std::uint8_t* EntryAt(std::uint8_t* host, int channel) {
    return host + kFirstEntry + std::size_t(channel) * kEntryStride;
}

// ---- conversions -----------------------------------------------------------------------------

// One channel of the device into a host entry. The count is limited to what the block holds; the
// sources behind it stay as the host had them.
void ChannelToHost(const SourceBlock& b, std::uint8_t* entry, const std::uint8_t* channel, const std::uint8_t* info) {
    MoveToHost(kHeaderFields, entry, channel);
    const int n = SourcesToMove(kCount.Get(channel), b);
    kEntryCount.Set(entry, n);
    for (int i = 0; i < n; ++i) {
        std::uint8_t* source = entry + kEntrySources + std::size_t(i) * kSourceStride;
        const std::uint8_t* device = channel + kFirstSource + std::size_t(i) * b.sourceSize;
        kSourceActive.Set(source, b.active.Get(device));
        MoveToHost(b.common, source, device);
        MoveToHost(b.values, source, device);
        std::memcpy(source + b.marker.host, device + b.marker.vendor, b.marker.width);
        kSourceKind.Set(source, KindToHost(b.kind.Get(device)));
    }
    std::memcpy(kEntryBuildTime.In(entry), devinfo::kBuildTime.In(info), kEntryBuildTime.width);
}

// A host entry into one channel of the device; fields the entry does not carry keep the block's
// values.
void ChannelToDevice(const SourceBlock& b, const WriteMode& mode, std::uint8_t* channel, const std::uint8_t* entry) {
    MoveToVendor(kHeaderFields, channel, entry);
    const int n = SourcesToMove(kEntryCount.Get(entry), b);
    kCount.Set(channel, n);
    if (mode.header12) kHeader8.Set(channel, kEntryHeader12.Get(entry));
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* source = entry + kEntrySources + std::size_t(i) * kSourceStride;
        std::uint8_t* device = channel + kFirstSource + std::size_t(i) * b.sourceSize;
        b.active.Set(device, kSourceActive.Get(source) != 0 ? 1 : 0);
        MoveToVendor(b.common, device, source);
        if (mode.values) MoveToVendor(b.values, device, source);
        if (mode.markerFromHost) {
            std::memcpy(device + b.marker.vendor, source + b.marker.host, b.marker.width);
        } else {
            I32{b.marker.vendor}.Set(device, 1);
        }
        b.kind.Set(device, KindToDevice(kSourceKind.Get(source)));
    }
}

// A group of 32 channels (channel -1: 0..31, -2: 32..63) into the host entries.
void GroupToHost(const SourceBlock& b, int groupChannel, std::uint8_t* host, const WorkBlock& group,
                 const std::uint8_t* info) {
    const int first = groupChannel == kFirstGroup ? 0 : kGroupChannels;
    for (int k = 0; k < kGroupChannels; ++k) {
        ChannelToHost(b, EntryAt(host, first + k), group.data() + std::size_t(k) * std::size_t(b.channelSize), info);
    }
}

// Read a group, overwrite it from the host entries, write it back. The write's result, or 0 when
// the read failed and nothing was written.
int WriteGroup(const DeviceBlocks& device, const SourceBlock& b, int groupChannel, const std::uint8_t* host) {
    WorkBlock group = NewBlock(b.GroupSize());
    if (!Succeeded(device.Read(b.block, groupChannel, group, kGroupReadWaitMs))) return 0;
    const int first = groupChannel == kFirstGroup ? 0 : kGroupChannels;
    for (int k = 0; k < kGroupChannels; ++k) {
        ChannelToDevice(b, kOverDeviceGroup, group.data() + std::size_t(k) * std::size_t(b.channelSize),
                        host + kFirstEntry + std::size_t(first + k) * kEntryStride);
    }
    return device.Write(b.block, groupChannel, group, kGroupWriteWaitMs);
}

bool NewLayout(const std::uint8_t* info) { return BuildDate(info).Text() >= std::string_view(kNewLayoutDate); }

}  // namespace

bool ReadSourceList(const ReadCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock info = NewBlock(devinfo::kSize);
    const bool haveInfo = device.ReadOrClear(devinfo::kBlock, 0, info, call.wait);
    const bool isNew = NewLayout(info.data());
    if (call.channel < 0) {
        const SourceBlock& b = isNew ? kBlock106 : kBlock79;
        WorkBlock group = NewBlock(b.GroupSize());
        if (!Succeeded(device.Read(b.block, kFirstGroup, group, kGroupReadWaitMs)) || !haveInfo) return false;
        kListOwnSize.Set(call.host, kListSize);
        GroupToHost(b, kFirstGroup, call.host, group, info.data());
        if (isNew && devinfo::kValueD.Get(info.data()) > kOneGroup) {
            // Entries 32..63 stay as they were when the second group does not read.
            if (Succeeded(device.Read(b.block, kSecondGroup, group, kGroupReadWaitMs))) {
                GroupToHost(b, kSecondGroup, call.host, group, info.data());
            }
        }
        return true;
    }
    if (!isNew || !IsSlot(call.channel)) return false;
    WorkBlock one = NewBlock(kBlock106.channelSize);
    if (!Succeeded(device.Read(kBlock106.block, call.channel, one, kChannelReadWaitMs)) || !haveInfo) return false;
    ChannelToHost(kBlock106, EntryAt(call.host, call.channel), one.data(), info.data());
    return true;
}

bool WriteSourceList(const WriteCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock info = NewBlock(devinfo::kSize);
    device.ReadOrClear(devinfo::kBlock, 0, info, kInfoWaitMsOnWrite);
    if (NewLayout(info.data())) {
        if (call.channel < 0) {
            if (!Succeeded(WriteGroup(device, kBlock106, kFirstGroup, call.host))) return false;
            if (devinfo::kValueD.Get(info.data()) > kOneGroup) {
                WriteGroup(device, kBlock106, kSecondGroup, call.host);  // does not change the answer
            }
            return true;
        }
        if (!IsSlot(call.channel)) return false;
        // Built from the host entry alone, without reading the device.
        WorkBlock one = NewBlock(kBlock106.channelSize);
        ChannelToDevice(kBlock106, kBuiltChannel, one.data(), EntryAt(call.host, call.channel));
        return Succeeded(device.Write(kBlock106.block, call.channel, one, kBuiltWriteWaitMs));
    }
    if (call.channel < 0) return Succeeded(WriteGroup(device, kBlock79, kFirstGroup, call.host));
    // Older devices hold one group of channels.
    if (call.channel >= kGroupChannels) return false;
    WorkBlock one = NewBlock(kBlock79.channelSize);
    if (!Succeeded(device.Read(kBlock79.block, call.channel, one, kChannelReadWaitMs))) return false;
    ChannelToDevice(kBlock79, kOverDeviceChannel, one.data(), EntryAt(call.host, call.channel));
    return Succeeded(device.Write(kBlock79.block, call.channel, one, kChannelWriteWaitMs));
}

}  // namespace kvs::config
