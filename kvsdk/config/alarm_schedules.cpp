// Alarm schedules and linkage: the channel alarm (id 61, block 27), the alarm schedules by kind
// (id 63, blocks 24, 25 and 26 with block 13 for the grid) and the two event schedules (id 64,
// block 161; id 65, block 160). Every block is described once below; one converter per direction
// moves an entry between any of them and its host record, and one write procedure serves all
// four ids. The records are large (up to 717336 bytes) and are filled in place; the device's
// all-channel arrays live on the heap for one call.
#include <algorithm>
#include <cstring>
#include <memory>

#include "kvsdk/config/config_handlers.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/vendor_blocks.h"

namespace kvs::config {

namespace {

using namespace alarm;

// ---- host layouts ----------------------------------------------------------------------------

// TimeSegment: byte 0 enable (1 or 0), bytes 1..3 not written, six int32 values at 4..27.
constexpr U8 kHostSegmentEnable{0};
constexpr Bytes kHostSegmentValues{4, 24};
static_assert(kHostSegmentValues.End() == kSegmentSize, "host time segment layout");

// LinkageBlock (764 bytes). Flag sets are one byte per bit of the device's masks.
constexpr std::size_t kLinkageBlockSize = 764;
struct FlagSet {
    std::size_t host;    // first flag byte
    std::size_t vendor;  // first mask word in the linkage area
    std::size_t bits;    // 64 (two words) or 32
};
constexpr FlagSet kFlagSets[] = {
    {41, linkage::kSetA.offset, 64},   // set A, bytes 41..104
    {178, linkage::kSetB.offset, 64},  // set B, bytes 178..241
    {113, linkage::kSetC.offset, 64},  // set C, bytes 113..176
    {3, linkage::kSetD.offset, 32},    // set D, bytes 3..34
};
// The other fields of the block, copied both ways.
constexpr FieldMove kLinkageFields[] = {
    {108, linkage::kValue8.offset, 4},
    {244, linkage::kValue40.offset, 4},
    {36, linkage::kValue44.offset, 4},
    {252, linkage::kArea48.offset, linkage::kArea48.width},
    {40, linkage::kSwitchA.offset, 1},
    {177, linkage::kSwitchB.offset, 1},
    {112, linkage::kSwitchC.offset, 1},
    {2, linkage::kSwitchD.offset, 1},
    {0, linkage::kByte1909.offset, 1},
    {1, linkage::kByte1910.offset, 1},
    {250, linkage::kByte1912.offset, 1},
    {249, linkage::kByte1914.offset, 1},
};
static_assert(252 + linkage::kArea48.width == kLinkageBlockSize, "linkage block size");

// One entry of a host record: AlarmEntry (ids 63, 64, 65) or ChannelAlarmEntry (id 61).
struct HostEntry {
    std::size_t stride;
    I32 index;
    std::size_t segments;  // TimeSegment table
    std::size_t linkage;   // LinkageBlock
};
constexpr HostEntry kAlarmEntry{3736, I32{0}, 1624, 2968};
constexpr HostEntry kChannelAlarmEntry{2116, I32{0}, 8, 1352};
static_assert(kAlarmEntry.linkage + kLinkageBlockSize <= kAlarmEntry.stride, "alarm entry layout");
static_assert(kChannelAlarmEntry.linkage + kLinkageBlockSize == kChannelAlarmEntry.stride, "channel alarm entry");
static_assert(kChannelAlarmEntry.segments + kSegmentTableSize == kChannelAlarmEntry.linkage, "channel alarm entry");

// AlarmEntry fields beyond the common ones.
constexpr I32 kEntryValue{16};
constexpr I32 kEntryColumns{8};  // block 24 only
constexpr I32 kEntryRows{12};
constexpr std::size_t kEntryGrid = 24;  // byte at 24 + r x 32 + c
constexpr std::size_t kGridRowStride = 32;
static_assert(kEntryGrid + kGridMax * kGridRowStride <= kAlarmEntry.segments, "alarm entry grid");

// AlarmConfigRecord (ids 63, 64, 65): channel, kind, one area of 64 entries per kind, error word.
constexpr I32 kRecordChannel{0};
constexpr I32 kRecordKind{8};
constexpr std::size_t kFirstArea = 16;
constexpr std::size_t kAreaSize = kChannelSlots * kAlarmEntry.stride;
constexpr int kScheduleKinds = 3;                                  // id 63
constexpr I32 kScheduleError{kFirstArea + kScheduleKinds * kAreaSize};  // 717328
constexpr I32 kEventError{kFirstArea + kAreaSize};                       // ids 64, 65: 239120
static_assert(kScheduleError.offset == 717328 && kEventError.offset == 239120, "alarm record layout");

// ChannelAlarmRecord (id 61): channel, entry count, 64 entries.
constexpr I32 kChannelRecordChannel{0};
constexpr I32 kChannelRecordCount{4};
constexpr std::size_t kChannelFirstEntry = 8;
constexpr std::size_t kChannelRecordSize = kChannelFirstEntry + kChannelSlots * kChannelAlarmEntry.stride;
static_assert(kChannelRecordSize == 135432, "channel alarm record size");

// ---- device layouts --------------------------------------------------------------------------

// How a switch travels: read as 1/0 (Flag) or as the device's byte (Copy); written as the byte 1/0
// (Flag) or as an int32 of the host byte (Int32).
enum class ReadForm : std::uint8_t { Flag, Copy };
enum class WriteForm : std::uint8_t { Flag, Int32 };
struct SwitchMove {
    std::size_t host;    // byte in the host entry
    std::size_t vendor;  // byte (Flag) or int32 (Int32) in the device block
    ReadForm read;
    WriteForm write;
};

constexpr int kNone = -1;

// One per-channel event block.
struct AlarmBlock {
    int block;
    int slotSize;
    const HostEntry* entry;
    SwitchMove switches[2];
    int switchCount;
    int value;             // int32 handed to the entry's value; kNone
    int grid;              // 32 grid words; kNone
    std::size_t linkage;   // start of the linkage area
    std::size_t segments;  // its segment table, as the device documents it
    int prepareWaitMs;     // the read of a block before it is written

    constexpr int AllSize() const { return slotSize * kChannelSlots; }
};

constexpr SwitchMove kFlagSwitch{4, 0, ReadForm::Flag, WriteForm::Flag};
constexpr SwitchMove kWordSwitch{4, 0, ReadForm::Flag, WriteForm::Int32};
constexpr int kPrepareWaitMs = 2000;
constexpr int kChannelPrepareWaitMs = 1000;

// Columns: block, bytes per channel, host entry, switches and their count, value, grid, linkage
// area, its segment table, wait of the read before a write.
constexpr AlarmBlock kBlock24{NET_BLOCK_ALARM_24, NET_BLOCK_ALARM_24_SIZE, &kAlarmEntry, {kFlagSwitch}, 1, 4, 8, 136, 696, kPrepareWaitMs};
constexpr AlarmBlock kBlock25{NET_BLOCK_ALARM_25, NET_BLOCK_ALARM_25_SIZE, &kAlarmEntry, {kFlagSwitch}, 1, 4, kNone, 8, 568, kPrepareWaitMs};
constexpr AlarmBlock kBlock26{NET_BLOCK_ALARM_26, NET_BLOCK_ALARM_26_SIZE, &kAlarmEntry, {kFlagSwitch}, 1, kNone, kNone, 4, 564, kPrepareWaitMs};
constexpr AlarmBlock kBlock161{NET_BLOCK_ALARM_161, NET_BLOCK_ALARM_161_SIZE, &kAlarmEntry, {kWordSwitch}, 1, 96, kNone, 132, 692, kPrepareWaitMs};
constexpr AlarmBlock kBlock160{NET_BLOCK_ALARM_160, NET_BLOCK_ALARM_160_SIZE, &kAlarmEntry, {kWordSwitch}, 1, 4, kNone, 44, 604, kPrepareWaitMs};
// Block 27 has two switch bytes, carried as the two header bytes of the channel alarm entry.
constexpr AlarmBlock kBlock27{NET_BLOCK_ALARM_27,
                              NET_BLOCK_ALARM_27_SIZE,
                              &kChannelAlarmEntry,
                              {{4, 4, ReadForm::Copy, WriteForm::Int32}, {5, 0, ReadForm::Copy, WriteForm::Flag}},
                              2,
                              kNone,
                              kNone,
                              8,
                              568,
                              kChannelPrepareWaitMs};

constexpr bool Consistent(const AlarmBlock& b) {
    return b.linkage + linkage::kSegmentTable == b.segments && b.linkage + linkage::kUsed <= std::size_t(b.slotSize) &&
           (b.grid == kNone || std::size_t(b.grid) + kGridMax * 4 <= b.linkage);
}
static_assert(Consistent(kBlock24) && Consistent(kBlock25) && Consistent(kBlock26) && Consistent(kBlock161) &&
                  Consistent(kBlock160) && Consistent(kBlock27),
              "alarm block layouts");

// Id 63's blocks by kind.
constexpr const AlarmBlock* kScheduleBlocks[kScheduleKinds] = {&kBlock24, &kBlock25, &kBlock26};

constexpr int kWriteWaitMs = 2000;

// ---- conversions -----------------------------------------------------------------------------

// Mask word `word` (0 or 1) of a flag set in the linkage area, and its 32 flag bytes on the host.
U32 MaskWord(const FlagSet& set, std::size_t word) { return U32{set.vendor + 4 * word}; }

void LinkageFromVendor(std::uint8_t* host, const std::uint8_t* area) {
    for (const FlagSet& set : kFlagSets) {
        for (std::size_t word = 0; word < set.bits / 32; ++word) {
            MaskToFlags(MaskWord(set, word).Get(area), host + set.host + 32 * word);
        }
    }
    MoveToHost(kLinkageFields, host, area);
}

// A bit is set when its flag byte is 1 and cleared for any other value.
void LinkageToVendor(std::uint8_t* area, const std::uint8_t* host) {
    for (const FlagSet& set : kFlagSets) {
        for (std::size_t word = 0; word < set.bits / 32; ++word) {
            MaskWord(set, word).Set(area, FlagsToMask(host + set.host + 32 * word));
        }
    }
    MoveToVendor(kLinkageFields, area, host);
}

void SegmentsFromVendor(std::uint8_t* host, const std::uint8_t* table) {
    for (std::size_t i = 0; i < kSegmentCount; ++i) {
        std::uint8_t* segment = host + i * kSegmentSize;
        const std::uint8_t* device = table + i * kSegmentSize;
        kHostSegmentEnable.Set(segment, kSegmentEnable.Get(device) != 0 ? 1 : 0);
        std::memcpy(kHostSegmentValues.In(segment), kSegmentValues.In(device), kSegmentValues.width);
    }
}

void SegmentsToVendor(std::uint8_t* table, const std::uint8_t* host) {
    for (std::size_t i = 0; i < kSegmentCount; ++i) {
        const std::uint8_t* segment = host + i * kSegmentSize;
        std::uint8_t* device = table + i * kSegmentSize;
        kSegmentEnable.Set(device, kHostSegmentEnable.Get(segment));
        std::memcpy(kSegmentValues.In(device), kHostSegmentValues.In(segment), kSegmentValues.width);
    }
}

// Entry `index` of the host record from one channel's slot: index, switches, value, segment
// table and linkage. The grid is the caller's (it needs block 13).
void EntryFromVendor(const AlarmBlock& b, int index, std::uint8_t* entry, const std::uint8_t* slot) {
    b.entry->index.Set(entry, index);
    for (int i = 0; i < b.switchCount; ++i) {
        const SwitchMove& s = b.switches[i];
        const std::uint8_t device = slot[s.vendor];
        entry[s.host] = s.read == ReadForm::Flag ? (device != 0 ? 1 : 0) : device;
    }
    if (b.value != kNone) kEntryValue.Set(entry, I32{std::size_t(b.value)}.Get(slot));
    SegmentsFromVendor(entry + b.entry->segments, slot + b.segments);
    LinkageFromVendor(entry + b.entry->linkage, slot + b.linkage);
}

// The grid sizes a host entry or block 13 gives, bounded by what the grid holds.
int GridBound(std::int32_t count) { return std::clamp<std::int32_t>(count, 0, kGridMax); }

void GridToVendor(const AlarmBlock& b, std::uint8_t* slot, const std::uint8_t* entry) {
    const int columns = GridBound(kEntryColumns.Get(entry));
    const int rows = GridBound(kEntryRows.Get(entry));
    for (int c = 0; c < columns; ++c) {
        // Row r contributes its byte shifted left by r; the bytes are added, as the device's own
        // tools build the word.
        std::uint32_t word = 0;
        for (int r = rows - 1; r >= 0; --r) {
            word = (word << 1) + entry[kEntryGrid + std::size_t(r) * kGridRowStride + std::size_t(c)];
        }
        U32{std::size_t(b.grid) + 4 * std::size_t(c)}.Set(slot, word);
    }
}

// One channel's slot overwritten from its host entry; what the entry does not carry keeps the
// device's values.
void EntryToVendor(const AlarmBlock& b, std::uint8_t* slot, const std::uint8_t* entry) {
    for (int i = 0; i < b.switchCount; ++i) {
        const SwitchMove& s = b.switches[i];
        if (s.write == WriteForm::Flag) {
            slot[s.vendor] = entry[s.host] != 0 ? 1 : 0;
        } else {
            I32{s.vendor}.Set(slot, entry[s.host]);
        }
    }
    if (b.value != kNone) I32{std::size_t(b.value)}.Set(slot, kEntryValue.Get(entry));
    if (b.grid != kNone) GridToVendor(b, slot, entry);
    SegmentsToVendor(slot + b.segments, entry + b.entry->segments);
    LinkageToVendor(slot + b.linkage, entry + b.entry->linkage);
}

// Grid of block 24 with the sizes of block 13; a size that does not read leaves 32 x 32 and the
// grid as it was.
void GridFromVendor(const AlarmBlock& b, const DeviceBlocks& device, int channel, std::uint8_t* entry,
                    const std::uint8_t* slot) {
    std::uint8_t sizes[grid_size::kSize] = {};
    if (!Succeeded(device.Read(grid_size::kBlock, channel, sizes, grid_size::kSize, grid_size::kWaitMs))) {
        kEntryColumns.Set(entry, kGridMax);
        kEntryRows.Set(entry, kGridMax);
        return;
    }
    kEntryColumns.Set(entry, grid_size::kColumns.Get(sizes));
    kEntryRows.Set(entry, grid_size::kRows.Get(sizes));
    const int columns = GridBound(grid_size::kColumns.Get(sizes));
    const int rows = GridBound(grid_size::kRows.Get(sizes));
    for (int c = 0; c < columns; ++c) {
        const std::uint32_t word = U32{std::size_t(b.grid) + 4 * std::size_t(c)}.Get(slot);
        for (int r = 0; r < rows; ++r) {
            entry[kEntryGrid + std::size_t(r) * kGridRowStride + std::size_t(c)] =
                static_cast<std::uint8_t>((word >> r) & 1u);
        }
    }
}

std::uint8_t* EntryAt(std::uint8_t* firstEntry, const AlarmBlock& b, int channel) {
    return firstEntry + std::size_t(channel) * b.entry->stride;
}

bool ChannelAccepted(int channel) { return channel == kAllChannels || IsSlot(channel); }

// ---- write -----------------------------------------------------------------------------------

// What a write came to: whether SetConfig was called (its preparatory read succeeded) and its result.
struct WriteOutcome {
    bool written;
    int result;
    bool Accepted() const { return written && Succeeded(result); }
};

// The write of ids 61, 63, 64, 65: the device's block is read first, overwritten from the host
// entries (`firstEntry` is entry 0) and written back whole. All channels: channel 0's block is the
// template of every slot.
WriteOutcome WriteEntries(const WriteCall& call, const AlarmBlock& b, const std::uint8_t* firstEntry) {
    const DeviceBlocks device(call.context, call.handle);
    const std::size_t slot = std::size_t(b.slotSize);
    if (call.channel == kAllChannels) {
        WorkBlock channel0 = NewBlock(b.slotSize);
        if (!Succeeded(device.Read(b.block, 0, channel0, b.prepareWaitMs))) return {false, 0};
        // Every slot is channel 0's block overwritten from its entry, so every byte of the array is
        // written here and it needs no clearing.
        std::unique_ptr<std::uint8_t[]> all(new std::uint8_t[std::size_t(b.AllSize())]);
        for (int k = 0; k < kChannelSlots; ++k) {
            std::uint8_t* at = all.get() + std::size_t(k) * slot;
            std::memcpy(at, channel0.data(), slot);
            EntryToVendor(b, at, firstEntry + std::size_t(k) * b.entry->stride);
        }
        return {true, device.Write(b.block, kAllChannels, all.get(), b.AllSize(), kWriteWaitMs)};
    }
    WorkBlock one = NewBlock(b.slotSize);
    if (!Succeeded(device.Read(b.block, call.channel, one, b.prepareWaitMs))) return {false, 0};
    EntryToVendor(b, one.data(), firstEntry + std::size_t(call.channel) * b.entry->stride);
    return {true, device.Write(b.block, call.channel, one, kWriteWaitMs)};
}

// ---- ids 64 and 65 ---------------------------------------------------------------------------

bool ReadEvents(const ReadCall& call, const AlarmBlock& b) {
    if (call.subKind != 0 || !ChannelAccepted(call.channel)) return false;
    const DeviceBlocks device(call.context, call.handle);
    const std::size_t slot = std::size_t(b.slotSize);
    // A single channel is read into its slot of an otherwise empty array; every entry is rewritten.
    WorkBlock all = NewBlock(b.AllSize());
    const int result = call.channel == kAllChannels
                           ? device.Read(b.block, kAllChannels, all, call.wait)
                           : device.Read(b.block, call.channel, all.data() + std::size_t(call.channel) * slot,
                                         b.slotSize, call.wait);
    if (!Succeeded(result)) {
        kEventError.Set(call.host, result);
        return false;
    }
    kRecordChannel.Set(call.host, call.channel);
    kRecordKind.Set(call.host, 0);
    std::uint8_t* area = call.host + kFirstArea;
    for (int k = 0; k < kChannelSlots; ++k) EntryFromVendor(b, k, EntryAt(area, b, k), all.data() + std::size_t(k) * slot);
    return true;
}

bool WriteEvents(const WriteCall& call, const AlarmBlock& b) {
    if (call.option != 0 || !ChannelAccepted(call.channel)) return false;
    const WriteOutcome outcome = WriteEntries(call, b, call.host + kFirstArea);
    if (outcome.written && !Succeeded(outcome.result)) kEventError.Set(call.host, outcome.result);
    return outcome.Accepted();
}

}  // namespace

// ---- id 63 -----------------------------------------------------------------------------------

bool ReadAlarmSchedule(const ReadCall& call) {
    if (call.subKind < 0 || call.subKind >= kScheduleKinds || !ChannelAccepted(call.channel)) return false;
    const AlarmBlock& b = *kScheduleBlocks[call.subKind];
    const DeviceBlocks device(call.context, call.handle);
    const bool all = call.channel == kAllChannels;
    WorkBlock blocks = NewBlock(all ? b.AllSize() : b.slotSize);
    const int result = device.Read(b.block, call.channel, blocks, call.wait);
    if (!Succeeded(result)) {
        kScheduleError.Set(call.host, result);
        return false;
    }
    kRecordChannel.Set(call.host, call.channel);
    kRecordKind.Set(call.host, call.subKind);
    std::uint8_t* area = call.host + kFirstArea + std::size_t(call.subKind) * kAreaSize;
    const int first = all ? 0 : call.channel;
    const int count = all ? kChannelSlots : 1;
    for (int i = 0; i < count; ++i) {
        const int k = first + i;
        std::uint8_t* entry = EntryAt(area, b, k);
        const std::uint8_t* slot = blocks.data() + std::size_t(i) * std::size_t(b.slotSize);
        EntryFromVendor(b, k, entry, slot);
        if (b.grid != kNone) GridFromVendor(b, device, k, entry, slot);
    }
    return true;
}

bool WriteAlarmSchedule(const WriteCall& call) {
    if (call.option < 0 || call.option >= kScheduleKinds || !ChannelAccepted(call.channel)) return false;
    const AlarmBlock& b = *kScheduleBlocks[call.option];
    return WriteEntries(call, b, call.host + kFirstArea + std::size_t(call.option) * kAreaSize).Accepted();
}

// ---- ids 64 and 65 ---------------------------------------------------------------------------

bool ReadEventScheduleA(const ReadCall& call) { return ReadEvents(call, kBlock161); }
bool WriteEventScheduleA(const WriteCall& call) { return WriteEvents(call, kBlock161); }
bool ReadEventScheduleB(const ReadCall& call) { return ReadEvents(call, kBlock160); }
bool WriteEventScheduleB(const WriteCall& call) { return WriteEvents(call, kBlock160); }

// ---- id 61 -----------------------------------------------------------------------------------

bool ReadChannelAlarm(const ReadCall& call) {
    if (!ChannelAccepted(call.channel)) return false;
    const AlarmBlock& b = kBlock27;
    const DeviceBlocks device(call.context, call.handle);
    // All channels: the device answers for channel 0, and every entry carries that answer.
    const int source = call.channel == kAllChannels ? 0 : call.channel;
    WorkBlock one = NewBlock(b.slotSize);
    if (!Succeeded(device.Read(b.block, source, one, call.wait))) return false;
    std::uint8_t* entries = call.host + kChannelFirstEntry;
    const std::size_t stride = b.entry->stride;
    if (call.channel == kAllChannels) {
        std::memset(call.host, 0, kChannelRecordSize);
        kChannelRecordChannel.Set(call.host, kAllChannels);
        kChannelRecordCount.Set(call.host, kChannelSlots);
        EntryFromVendor(b, 0, entries, one.data());
        for (int k = 1; k < kChannelSlots; ++k) {
            std::uint8_t* entry = EntryAt(entries, b, k);
            std::memcpy(entry, entries, stride);
            b.entry->index.Set(entry, k);
        }
        return true;
    }
    std::uint8_t* entry = EntryAt(entries, b, call.channel);
    std::memset(entry, 0, stride);
    EntryFromVendor(b, call.channel, entry, one.data());
    return true;
}

bool WriteChannelAlarm(const WriteCall& call) {
    if (!ChannelAccepted(call.channel)) return false;
    const WriteOutcome outcome = WriteEntries(call, kBlock27, call.host + kChannelFirstEntry);
    if (outcome.written && call.channel == kAllChannels) kChannelRecordChannel.Set(call.host, kAllChannels);
    return outcome.Accepted();
}

}  // namespace kvs::config
