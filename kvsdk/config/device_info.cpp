// Device information and capabilities: channel names (id 1), constants (id 2), device
// information (id 31), device kind (id 33), channel rate table (id 34), capability flags and the
// capability table (id 110).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "kvsdk/config/config_handlers.h"
#include "kvsdk/config/config_io.h"
#include "kvsdk/config/vendor_blocks.h"
#include "kvsdk/text_time.h"

namespace kvs::config {

namespace {

// Channel names (id 1): 64 entries of 132 bytes, index and UTF-8 name.
namespace names_record {
constexpr std::size_t kEntryStride = 132;
constexpr I32 kIndex{0};
constexpr Bytes kName{4, 128};
static_assert(kName.End() == kEntryStride, "channel name entry layout");
constexpr int kReadWaitMs = 1000;
}  // namespace names_record

// Constants (id 2).
namespace constants_record {
constexpr I32 kFields[] = {{0}, {4}, {8}, {12}};
constexpr std::int32_t kValues[] = {1, 2, 16, 8000};
}  // namespace constants_record

// Device kind record of GetDeviceKind (id 33, and the model choice of id 31).
namespace kind_record {
constexpr int kSize = 100;
constexpr I32 kKind{0};
// Kind codes whose devices are named by their model text rather than their type word.
constexpr std::int32_t kNamedByModel[] = {17, 20, 22};
}  // namespace kind_record

// Device information (id 31), 884 bytes.
namespace devinfo_record {
constexpr Bytes kName{0, 64};          // type word or model text
constexpr Bytes kFirstText{64, 256};
constexpr Bytes kFirmware{320, 256};
constexpr Bytes kSecondText{576, 256};
constexpr Bytes kBuildTime{832, 32};
// Values of block 17 copied unchanged.
constexpr FieldMove kValues[] = {
    {864, devinfo::kValueB.offset, 4},
    {868, devinfo::kValueC.offset, 4},
    {872, devinfo::kValueA.offset, 4},
    {876, devinfo::kValueD.offset, 4},
    {880, devinfo::kValueE.offset, 4},
};
constexpr const char* kTypeWords[] = {"DVR", "NVR", "IPC", "HVR", "IVR", "MVR"};
}  // namespace devinfo_record

// Channel rate table (id 34): 64 pairs (value, value x 3600 / 1024).
namespace rates_record {
constexpr int kTableSize = NET_CHANNEL_TABLE_SIZE;  // what GetChannelTable fills
constexpr std::size_t kPairStride = 8;
constexpr I32 kValue{0};
constexpr I32 kPerHour{4};
constexpr I32 kTableValue{0};
constexpr std::size_t kTableStride = 4;
}  // namespace rates_record

// Capability flags (id 110 sub-mode 0), 24 bytes.
namespace capability_record {
constexpr std::size_t kSize = 24;
constexpr U8 kHasDeviceInfo{0};
constexpr U8 kFlag1{1};
constexpr U8 kNotNvr2{2};
constexpr U8 kNotNvr3{3};
constexpr U8 kFlag4{4};
constexpr U8 kFlag6{6};
constexpr U8 kHasValueB{7};
constexpr U8 kHasValueC{8};
constexpr U8 kFlag9{9};
constexpr U8 kFlag10{10};
constexpr U8 kFlag11{11};
constexpr U8 kFlag12{12};
constexpr U8 kFlag13{13};
constexpr U8 kRecorderWithIpChannels{14};
constexpr U32 kBits{16};
constexpr U8 kFlag20{20};
constexpr U8 kFlag21{21};
constexpr U8 kFlag22{22};

constexpr int kDeviceInfoWaitMs = 2000;
constexpr int kOtherWaitMs = 1000;
}  // namespace capability_record

constexpr int kSubModeFlags = 0;
constexpr int kSubModeTable = 2;

// Local text of a fixed field into a UTF-8 field of the host record, cut to fit with its NUL.
void LocalFieldToUtf8(std::uint8_t* host, Bytes hostField, const std::uint8_t* block, Bytes localField) {
    std::vector<char> utf8(kvsdk::LocalToUtf8BufferSize(localField.width), 0);
    kvsdk::LocalToUtf8(reinterpret_cast<const char*>(localField.In(block)), localField.width, utf8.data(),
                       utf8.size());
    StoreUtf8Text(host, hostField, std::string_view(utf8.data()));
}

std::uint8_t Flag(bool on) { return on ? 1 : 0; }

}  // namespace

bool ReadChannelNames(const ReadCall& call) {
    using namespace names_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock block = NewBlock(titles::kSize);
    if (!Succeeded(device.Read(titles::kBlock, call.channel, block, kReadWaitMs))) return false;
    for (int k = 0; k < kChannelSlots; ++k) {
        std::uint8_t* entry = call.host + static_cast<std::size_t>(k) * kEntryStride;
        kIndex.Set(entry, k);
        LocalFieldToUtf8(entry, kName, block.data(), titles::Slot(k));
    }
    return true;
}

bool ReadConstants(const ReadCall& call) {
    using namespace constants_record;
    for (std::size_t i = 0; i < std::size(kFields); ++i) kFields[i].Set(call.host, kValues[i]);
    return true;
}

bool ReadDeviceInfo(const ReadCall& call) {
    using namespace devinfo_record;
    const DeviceBlocks device(call.context, call.handle);
    WorkBlock info = NewBlock(devinfo::kSize);
    if (!Succeeded(device.Read(devinfo::kBlock, 0, info, call.wait))) return false;
    const std::uint8_t* block = info.data();

    LocalFieldToUtf8(call.host, kFirstText, block, devinfo::kFirstText);
    LocalFieldToUtf8(call.host, kFirmware, block, devinfo::kFirmwareVersion);
    LocalFieldToUtf8(call.host, kSecondText, block, devinfo::kSecondText);
    MoveToHost(kValues, call.host, block);

    kName.Clear(call.host);
    const std::int32_t type = devinfo::kDeviceType.Get(block);
    if (type >= 0 && type < static_cast<std::int32_t>(std::size(kTypeWords))) {
        StoreLocalText(call.host, kName, kTypeWords[type]);
    }
    std::uint8_t kind[kind_record::kSize] = {};
    if (call.context.vendor.getDeviceKind(call.handle, kind)) {
        const std::string_view model = devinfo::kModel.Text(block);
        const std::int32_t code = kind_record::kKind.Get(kind);
        const bool namedByModel = std::find(std::begin(kind_record::kNamedByModel),
                                            std::end(kind_record::kNamedByModel), code) !=
                                  std::end(kind_record::kNamedByModel);
        if (namedByModel && !model.empty()) StoreLocalText(call.host, kName, model);
    }

    char text[kBuildTime.width];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", devinfo::kBuildYear.Get(block),
                  devinfo::kBuildMonth.Get(block), devinfo::kBuildDay.Get(block), devinfo::kBuildHour.Get(block),
                  devinfo::kBuildMinute.Get(block), devinfo::kBuildSecond.Get(block));
    StoreLocalText(call.host, kBuildTime, text);
    return true;
}

bool ReadDeviceKind(const ReadCall& call) {
    std::uint8_t kind[kind_record::kSize] = {};
    if (!call.context.vendor.getDeviceKind(call.handle, kind)) return false;
    std::memcpy(call.host, kind, sizeof kind);
    return true;
}

bool ReadChannelRates(const ReadCall& call) {
    using namespace rates_record;
    WorkBlock table = NewBlock(kTableSize);
    if (!call.context.vendor.getChannelTable(call.handle, table.data(), kTableSize)) return false;
    for (int k = 0; k < kChannelSlots; ++k) {
        const std::size_t at = static_cast<std::size_t>(k);
        const std::int32_t value = Nth(kTableValue, kTableStride, at).Get(table.data());
        // Truncating division toward zero; the product is formed in 64 bits so that it cannot
        // overflow, and a result beyond the host's int32 is held at the nearest bound: a value
        // wrapped round would show a huge rate as a negative one.
        const std::int64_t perHour = static_cast<std::int64_t>(value) * 3600 / 1024;
        const std::int64_t held = std::clamp<std::int64_t>(perHour, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max());
        Nth(kValue, kPairStride, at).Set(call.host, value);
        Nth(kPerHour, kPairStride, at).Set(call.host, static_cast<std::int32_t>(held));
    }
    return true;
}

bool ReadCapabilities(const ReadCall& call) {
    const DeviceBlocks device(call.context, call.handle);
    if (call.channel == kSubModeTable) {
        std::memset(call.host, 0, blocks::kCapabilityTableSize);
        WorkBlock table = NewBlock(blocks::kCapabilityTableSize);
        if (!Succeeded(device.Read(blocks::kCapabilityTable, 0, table, capability_record::kOtherWaitMs))) return false;
        std::memcpy(call.host, table.data(), table.size());
        return true;
    }
    if (call.channel != kSubModeFlags) return false;

    using namespace capability_record;
    WorkBlock info = NewBlock(devinfo::kSize);
    WorkBlock caps = NewBlock(capability::kSize);
    WorkBlock caps2 = NewBlock(capability2::kSize);
    // A block that does not read counts as all zero.
    const bool haveInfo = device.ReadOrClear(devinfo::kBlock, 0, info, kDeviceInfoWaitMs);
    device.ReadOrClear(capability::kBlock, 0, caps, kOtherWaitMs);
    device.ReadOrClear(capability2::kBlock, 0, caps2, kOtherWaitMs);

    const std::uint8_t* c = caps.data();
    const std::uint32_t bits = capability::kFeatureBits.Get(c);
    const std::int32_t type = devinfo::kDeviceType.Get(info.data());
    const bool flag3 = capability2::kFlag3.Get(caps2.data()) != 0;

    std::uint8_t out[kSize] = {};
    kHasDeviceInfo.Set(out, Flag(haveInfo));
    kFlag1.Set(out, Flag(capability::kWord60.Get(c) != 0 && capability::kWord88.Get(c) != 0));
    kNotNvr2.Set(out, Flag(haveInfo && type != devinfo::kTypeNvr));
    kNotNvr3.Set(out, Flag(haveInfo && type != devinfo::kTypeNvr));
    kFlag4.Set(out, Flag(capability::kWord196.Get(c) != 0));
    kFlag6.Set(out, Flag(capability::kWord8.Get(c) != 0));
    kHasValueB.Set(out, Flag(devinfo::kValueB.Get(info.data()) != 0));
    kHasValueC.Set(out, Flag(devinfo::kValueC.Get(info.data()) != 0));
    kFlag9.Set(out, Flag(capability::kWord16.Get(c) != 0));
    kFlag10.Set(out, Flag(capability::kWord20.Get(c) != 0));
    kFlag11.Set(out, Flag(capability::kWord24.Get(c) != 0));
    kFlag12.Set(out, Flag((bits & capability::kBit1000) != 0 || flag3));
    kFlag13.Set(out, Flag((bits & capability::kBit800) != 0 || flag3));
    kRecorderWithIpChannels.Set(
        out, Flag((type == devinfo::kTypeNvr || type == devinfo::kTypeHvr) && devinfo::kValueD.Get(info.data()) > 0));
    kBits.Set(out, (bits & capability::kBit40) != 0 ? 1u : 0u);
    kFlag20.Set(out, Flag(capability::kWord56.Get(c) != 0));
    kFlag21.Set(out, Flag((bits & capability::kBit200) != 0));
    kFlag22.Set(out, Flag((bits & capability::kBit400) != 0));
    std::memcpy(call.host, out, sizeof out);
    return true;
}

}  // namespace kvs::config
