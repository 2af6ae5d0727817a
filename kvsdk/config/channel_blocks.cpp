// Channel blocks with conversions: the title overlay of the channels (id 42) and the channel
// block behind the firmware version gate (id 50). The plain per-channel arrays (ids 43, 44,
// 101) are rows of the command table.
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "common/platform/codepage936.h"
#include "kvsdk/config/config_handlers.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/vendor_blocks.h"
#include "kvsdk/text_time.h"

namespace kvs::config {

namespace {

// Title overlay (id 42), 11328 bytes.
namespace overlay_record {
constexpr I32 kCount{0};        // 64 after a write that read the titles
constexpr I32 kLastChannel{4};  // channel of the last read
constexpr std::size_t kFirstEntry = 8;
constexpr std::size_t kEntryStride = 168;
constexpr Bytes kExtraA{10760, overlay::kExtraSizeA};  // block 92 unchanged
constexpr Bytes kExtraB{11280, overlay::kExtraSizeB};  // block 75 unchanged
static_assert(kFirstEntry + kChannelSlots * kEntryStride == kExtraA.offset, "overlay record layout");
static_assert(kExtraB.End() == 11328, "overlay record size");

// One channel's entry.
constexpr I32 kChannel{0};
constexpr Bytes kTitleArea{4, 128};  // UTF-8 title on write
constexpr Bytes kTitleRead{4, 32};   // what a read puts there: title bytes of the device
// Fields an entry shares with block 30.
constexpr FieldMove kOverlayFields[] = {
    {132, overlay::kFirstRect.offset, overlay::kFirstRect.width},
    {148, overlay::kSecondRect.offset, overlay::kSecondRect.width},
    {164, overlay::kFirstSwitch.offset, 1},
    {165, overlay::kSecondSwitch.offset, 1},
};
static_assert(165 + 1 <= kEntryStride, "overlay entry layout");

inline std::uint8_t* Entry(std::uint8_t* host, int channel) {
    return host + kFirstEntry + static_cast<std::size_t>(channel) * kEntryStride;
}

// The part of a channel's slot of the title block that a read hands over, as text.
inline Bytes TitleReadFrom(int channel) { return Bytes{titles::Slot(channel).offset, kTitleRead.width}; }
inline std::string_view TitleAsRead(const std::uint8_t* titleBlock, int channel) {
    return TitleReadFrom(channel).Text(titleBlock);
}

constexpr int kWriteReadWaitMs = 1000;
constexpr int kOverlayWriteWaitMs = 2000;
constexpr int kOtherWriteWaitMs = 1000;
}  // namespace overlay_record

// Channel block of id 50.
namespace gated_record {
constexpr int kAllSize = gated::kSlotSize * kChannelSlots;  // 25344
constexpr int kPrepareWaitMs = 1000;
constexpr int kWriteWaitMs = 2000;
constexpr int kGateReadWaitMs = 1000;
}  // namespace gated_record

// The title converted for the device's title block: UTF-8 to wide text to code page 936. False
// when the text is not UTF-8 or holds a character the code page has no form for: the conversion
// would stop there and store the title cut short, as if it were whole.
bool TitleToLocal(const std::string& utf8, std::string& local) {
    std::u16string wide;
    try {
        wide = kvsdk::Utf8ToWide(utf8.c_str());
    } catch (const std::exception&) {
        return false;
    }
    const kvs::platform::cp936::Tables& tables = kvs::platform::Cp936LookupTables();
    for (char16_t unit : wide) {
        unsigned char form[2];
        if (kvs::platform::UnicodeToCp936(tables, unit, form) == 0) return false;
    }
    local = kvs::platform::WideToLocal(wide);
    return true;
}

// Firmware version gate: evaluated once per adapter core from the version text of block 17.
void EvaluateVersionGate(const ReadCall& call) {
    if (call.context.versionGate.load(std::memory_order_relaxed) != kGateUnknown) return;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock info = NewBlock(devinfo::kSize);
    if (!Succeeded(device.Read(devinfo::kBlock, 0, info, gated_record::kGateReadWaitMs))) return;
    const bool current = devinfo::kFirmwareVersion.Text(info.data()).compare(gated::kMinVersion) >= 0;
    call.context.versionGate.store(current ? 1 : 0, std::memory_order_relaxed);
}

}  // namespace

bool ReadOverlay(const ReadCall& call) {
    using namespace overlay_record;
    const DeviceBlocks device(call.context, call.handle);
    const int wait = call.wait / 4;
    WorkBlock channelOverlay = NewBlock(overlay::kSize);
    WorkBlock titleBlock = NewBlock(titles::kSize);
    const int overlayResult = device.Read(overlay::kBlock, call.channel, channelOverlay, wait);
    const int titlesResult = device.Read(titles::kBlock, kAllChannels, titleBlock, wait);
    if (!Succeeded(overlayResult) || !Succeeded(titlesResult)) return false;
    WorkBlock extraA = NewBlock(overlay::kExtraSizeA);
    WorkBlock extraB = NewBlock(overlay::kExtraSizeB);
    device.ReadOrClear(overlay::kExtraBlockA, kAllChannels, extraA, wait);
    device.ReadOrClear(overlay::kExtraBlockB, kAllChannels, extraB, wait);

    if (IsSlot(call.channel)) {
        kLastChannel.Set(call.host, call.channel);
        std::uint8_t* entry = Entry(call.host, call.channel);
        kChannel.Set(entry, call.channel);
        std::memcpy(kTitleRead.In(entry), TitleReadFrom(call.channel).In(titleBlock.data()), kTitleRead.width);
        MoveToHost(kOverlayFields, entry, channelOverlay.data());
    }
    std::memcpy(kExtraA.In(call.host), extraA.data(), extraA.size());
    std::memcpy(kExtraB.In(call.host), extraB.data(), extraB.size());
    return true;
}

bool WriteOverlay(const WriteCall& call) {
    using namespace overlay_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock channelOverlay = NewBlock(overlay::kSize);
    WorkBlock titleBlock = NewBlock(titles::kSize);
    const bool haveOverlay = Succeeded(device.Read(overlay::kBlock, call.channel, channelOverlay, kWriteReadWaitMs));
    if (!Succeeded(device.Read(titles::kBlock, kAllChannels, titleBlock, kWriteReadWaitMs))) return false;
    kCount.Set(call.host, kChannelSlots);

    bool accepted = false;
    if (IsSlot(call.channel)) {
        const std::uint8_t* entry = Entry(call.host, call.channel);
        const std::string_view title = kTitleArea.Text(entry);
        // A read hands the title over in the device's code page, a write takes UTF-8: a host
        // writing back the record it read carries the device's own bytes, which read as UTF-8
        // would alter or erase the title. A title equal to what a read of the slot gives is the
        // title unchanged, and both places that hold it keep what the device has.
        if (title != TitleAsRead(titleBlock.data(), call.channel)) {
            std::string localTitle;
            // Nothing is written for a title that is not UTF-8 or that the code page cannot hold.
            if (!TitleToLocal(std::string(title), localTitle)) return false;
            StoreUtf8Text(channelOverlay.data(), overlay::kTitle, title);
            StoreLocalText(titleBlock.data(), titles::Slot(call.channel), localTitle);
        }
        MoveToVendor(kOverlayFields, channelOverlay.data(), entry);
        // Block 30 is only written over what the device gave: a block that did not read would
        // send zeros for every field the host record does not carry.
        if (haveOverlay) device.Write(overlay::kBlock, call.channel, channelOverlay, kOverlayWriteWaitMs);
        device.Write(overlay::kExtraBlockB, kAllChannels, kExtraB.In(call.host), static_cast<int>(kExtraB.width),
                     kOtherWriteWaitMs);
        const int extraA = device.Write(overlay::kExtraBlockA, kAllChannels, kExtraA.In(call.host),
                                        static_cast<int>(kExtraA.width), kOtherWriteWaitMs);
        if (extraA == kRestartRequired && device.Restart()) accepted = true;
    }
    if (Succeeded(device.Write(titles::kBlock, kAllChannels, titleBlock, kOtherWriteWaitMs))) accepted = true;
    return accepted;
}

bool ReadGatedBlock(const ReadCall& call) {
    using namespace gated_record;
    if (call.channel != kAllChannels && !IsSlot(call.channel)) return false;
    EvaluateVersionGate(call);
    const DeviceBlocks device(call.context, call.handle);
    if (call.channel == kAllChannels) {
        WorkBlock all = NewBlock(kAllSize);
        if (!Succeeded(device.Read(gated::kBlock, kAllChannels, all, call.wait))) return false;
        std::memcpy(call.host, all.data(), all.size());
        return true;
    }
    WorkBlock one = NewBlock(gated::kSlotSize);
    if (!Succeeded(device.Read(gated::kBlock, call.channel, one, call.wait))) return false;
    std::memcpy(call.host + static_cast<std::size_t>(call.channel) * gated::kSlotSize, one.data(), one.size());
    return true;
}

bool WriteGatedBlock(const WriteCall& call) {
    using namespace gated_record;
    if (call.channel != kAllChannels && !IsSlot(call.channel)) return false;
    // Not yet evaluated counts as current firmware.
    const bool oldFirmware = call.context.versionGate.load(std::memory_order_relaxed) == 0;
    const DeviceBlocks device(call.context, call.handle);
    if (call.channel == kAllChannels) {
        WorkBlock all = NewBlock(kAllSize);
        device.Read(gated::kBlock, kAllChannels, all, kPrepareWaitMs);  // every slot is replaced below
        std::memcpy(all.data(), call.host, all.size());
        return Succeeded(device.Write(gated::kBlock, kAllChannels, all, kWriteWaitMs));
    }
    WorkBlock one = NewBlock(gated::kSlotSize);
    if (!Succeeded(device.Read(gated::kBlock, call.channel, one, kPrepareWaitMs))) return false;
    std::memcpy(one.data(), call.host + static_cast<std::size_t>(call.channel) * gated::kSlotSize, one.size());
    const bool written = Succeeded(device.Write(gated::kBlock, call.channel, one, kWriteWaitMs));
    if (!oldFirmware) return written;
    // Older firmware does not answer this write reliably; reading the channel back tells.
    WorkBlock back = NewBlock(gated::kSlotSize);
    return Succeeded(device.Read(gated::kBlock, call.channel, back, kPrepareWaitMs));
}

}  // namespace kvs::config
