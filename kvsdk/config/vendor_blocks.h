// Layouts of the device library's configuration blocks that the converters look inside: block
// number and size (from kvsdk/vendor/netsdk_codes.h) and the fields used, each at its named
// offset. Blocks that only pass through are described by the command table alone.
#pragma once

#include "kvsdk/config/record_fields.h"
#include "kvsdk/vendor/netsdk_codes.h"

namespace kvs::config {

// Device information (also filled by the login).
namespace devinfo {
constexpr int kBlock = NET_BLOCK_DEVICE_INFORMATION;
constexpr int kSize = NET_BLOCK_DEVICE_INFORMATION_SIZE;
constexpr Bytes kFirmwareVersion{0, 128};
constexpr Bytes kSecondText{128, 64};
// Firmware build time: eight int32 words year, month, day, -, hour, minute, second, -.
constexpr Bytes kBuildTime{192, 32};
constexpr I32 kBuildYear{192};
constexpr I32 kBuildMonth{196};
constexpr I32 kBuildDay{200};
constexpr I32 kBuildHour{208};
constexpr I32 kBuildMinute{212};
constexpr I32 kBuildSecond{216};
constexpr Bytes kFirstText{224, 64};
constexpr I32 kValueA{288};
constexpr I32 kValueB{296};
constexpr I32 kValueC{300};
constexpr I32 kDeviceType{312};
constexpr I32 kValueD{324};
constexpr Bytes kModel{332, 64};  // ends before the word at 400
constexpr I32 kValueE{404};
static_assert(kValueE.End() == kSize, "device information layout");

// Device type words.
constexpr int kTypeNvr = 1;
constexpr int kTypeHvr = 3;
}  // namespace devinfo

// Capabilities: words tested for non-zero and one word of feature bits.
namespace capability {
constexpr int kBlock = NET_BLOCK_CAPABILITY;
constexpr int kSize = NET_BLOCK_CAPABILITY_SIZE;
constexpr I32 kWord0{0};
constexpr I32 kWord8{8};
constexpr I32 kWord16{16};
constexpr I32 kWord20{20};
constexpr I32 kWord24{24};
constexpr I32 kWord56{56};
constexpr I32 kWord60{60};  // also: the device has the network switches of block 37
constexpr I32 kWord88{88};
constexpr I32 kWord196{196};
constexpr U32 kFeatureBits{236};
constexpr std::uint32_t kBit40 = 0x40;
constexpr std::uint32_t kBit200 = 0x200;
constexpr std::uint32_t kBit400 = 0x400;
constexpr std::uint32_t kBit800 = 0x800;
constexpr std::uint32_t kBit1000 = 0x1000;
// Bytes 60..187, the part id 48 hands to the host.
constexpr Bytes kExtract{60, 128};
static_assert(kExtract.End() <= static_cast<std::size_t>(kSize), "capability layout");
}  // namespace capability

// Further capability flags; byte 3 stands for two features.
namespace capability2 {
constexpr int kBlock = NET_BLOCK_CAPABILITY2;
constexpr int kSize = NET_BLOCK_CAPABILITY2_SIZE;
constexpr U8 kFlag3{3};
}  // namespace capability2

// Network parameters. Addresses are IPv4 in network byte order, i.e. the bytes in text order.
namespace network {
constexpr int kBlock = NET_BLOCK_NETWORK;
constexpr int kSize = NET_BLOCK_NETWORK_SIZE;
constexpr Bytes kHead{0, 64};  // copied as a unit into and out of block 18 by id 47
constexpr Bytes kAddress1{64, 4};
constexpr Bytes kAddress2{68, 4};
constexpr Bytes kAddress3{72, 4};
constexpr I32 kValue76{76};
constexpr I32 kValue80{80};
constexpr I32 kValue88{88};
constexpr Bytes kText{109, 32};
static_assert(kText.End() <= static_cast<std::size_t>(kSize), "network layout");
}  // namespace network

// Network switches: four entries of 36 bytes, of which the first int32 is the switch.
namespace netswitch {
constexpr int kBlock = NET_BLOCK_NETWORK_SWITCHES;
constexpr int kSize = NET_BLOCK_NETWORK_SWITCHES_SIZE;
constexpr int kEntries = 4;
constexpr std::size_t kEntryStride = 36;
constexpr I32 kSwitch{0};
}  // namespace netswitch

// Block 18, the device settings record of id 47, and block 45, the device clock.
namespace settings {
constexpr int kBlock = NET_BLOCK_SETTINGS;
constexpr int kSize = NET_BLOCK_SETTINGS_SIZE;
constexpr Bytes kNetworkHead{44, 64};  // replaced by block 20 bytes 0..63
constexpr int kClockBlock = NET_BLOCK_CLOCK;
constexpr Bytes kClock{0, NET_BLOCK_CLOCK_SIZE};  // a NetFileTime
}  // namespace settings

// Address record source of id 158.
namespace addresses {
constexpr int kBlock = NET_BLOCK_ADDRESSES;
constexpr int kSize = NET_BLOCK_ADDRESSES_SIZE;
constexpr Bytes kAddress1{68, 4};
constexpr Bytes kAddress2{72, 4};
constexpr Bytes kAddress3{76, 4};
constexpr Bytes kTail{80, 32};
static_assert(kTail.End() == static_cast<std::size_t>(kSize), "address block layout");
}  // namespace addresses

// Channel titles: 64 slots of 64 bytes, code page 936.
namespace titles {
constexpr int kBlock = NET_BLOCK_TITLES;
constexpr int kSize = NET_BLOCK_TITLES_SIZE;
constexpr Bytes kSlot0{0, 64};
inline Bytes Slot(int channel) { return NthBytes(kSlot0, 64, static_cast<std::size_t>(channel)); }
}  // namespace titles

// Title overlay of one channel.
namespace overlay {
constexpr int kBlock = NET_BLOCK_OVERLAY;
constexpr int kSize = NET_BLOCK_OVERLAY_SIZE;
constexpr Bytes kFirstRect{232, 16};
constexpr U8 kFirstSwitch{249};
constexpr Bytes kSecondRect{260, 16};
constexpr U8 kSecondSwitch{277};
constexpr Bytes kTitle{280, 32};
static_assert(kTitle.End() <= static_cast<std::size_t>(kSize), "overlay layout");

constexpr int kExtraBlockA = NET_BLOCK_OVERLAY_EXTRA_A;  // passed to the host unchanged
constexpr int kExtraSizeA = NET_BLOCK_OVERLAY_EXTRA_A_SIZE;
constexpr int kExtraBlockB = NET_BLOCK_OVERLAY_EXTRA_B;
constexpr int kExtraSizeB = NET_BLOCK_OVERLAY_EXTRA_B_SIZE;
}  // namespace overlay

// Channel block behind the firmware version gate (id 50).
namespace gated {
constexpr int kBlock = NET_BLOCK_GATED;
constexpr int kSlotSize = NET_BLOCK_GATED_SIZE;
constexpr const char* kMinVersion = "V2.62.R07";
}  // namespace gated

// Plain blocks that handlers read whole.
namespace blocks {
constexpr int kCapabilityTable = NET_BLOCK_CAPABILITY_TABLE;  // id 110 sub-mode 2
constexpr int kCapabilityTableSize = NET_BLOCK_CAPABILITY_TABLE_SIZE;
constexpr int kChannelNames = NET_BLOCK_TITLES;     // id 1: the titles block
}  // namespace blocks

// Alarm schedules and linkage. The per-channel event blocks (24, 25, 26, 27, 160, 161) share one
// pattern: a switch, a value, a linkage area that says what the event sets off, and inside that
// area the weekly table of time segments. They differ only in where these sit (alarm_schedules.cpp
// describes each block); the parts below are common to all of them.
namespace alarm {
// A time segment: int32 enable (non-zero = on) and six int32 values.
constexpr std::size_t kSegmentSize = 28;
constexpr I32 kSegmentEnable{0};
constexpr Bytes kSegmentValues{4, 24};
static_assert(kSegmentValues.End() == kSegmentSize, "time segment layout");
// The weekly table: 8 rows of 6 segments, row r segment s at r x 168 + s x 28.
constexpr std::size_t kSegmentRows = 8;
constexpr std::size_t kSegmentsPerRow = 6;
constexpr std::size_t kSegmentCount = kSegmentRows * kSegmentsPerRow;
constexpr std::size_t kSegmentTableSize = kSegmentCount * kSegmentSize;
static_assert(kSegmentTableSize == 1344, "time segment table size");

// The linkage area, offsets from its start. Flag sets are bit masks of 64 (two words) or 32 bits.
namespace linkage {
constexpr U32 kSetA{0};  // and the word at 4
constexpr I32 kValue8{8};
constexpr U32 kSetB{12};  // and 16
constexpr U32 kSetC{20};  // and 24
constexpr U32 kSetD{28};  // one word
constexpr I32 kValue40{40};
constexpr I32 kValue44{44};
constexpr Bytes kArea48{48, 512};
constexpr std::size_t kSegmentTable = 560;
static_assert(kArea48.End() == kSegmentTable, "linkage area layout");
constexpr U8 kSwitchA{1904};
constexpr U8 kSwitchB{1905};
constexpr U8 kSwitchC{1906};
constexpr U8 kSwitchD{1907};
constexpr U8 kByte1909{1909};
constexpr U8 kByte1910{1910};
constexpr U8 kByte1912{1912};
constexpr U8 kByte1914{1914};
// Bytes from the start of the area through the last one used.
constexpr std::size_t kUsed = kByte1914.End();
static_assert(kSegmentTable + kSegmentTableSize <= kSwitchA.offset, "linkage area layout");
}  // namespace linkage

// Block 13: the grid size of block 24, per channel.
namespace grid_size {
constexpr int kBlock = NET_BLOCK_GRID_SIZE;
constexpr int kSize = NET_BLOCK_GRID_SIZE_SIZE;
constexpr I32 kColumns{0};  // grid words
constexpr I32 kRows{4};     // bits used in each word
constexpr int kWaitMs = 2000;
}  // namespace grid_size
// The grid of block 24: at most 32 words of 32 bits.
constexpr int kGridMax = 32;
}  // namespace alarm

// The account list (block 1) and the blocks its entries are written to (2 to 8). Two kinds of
// entry; each carries 32-byte texts in code page 936 at fixed offsets and otherwise opaque bytes.
namespace accounts {
constexpr int kListBlock = NET_BLOCK_ACCOUNT_LIST;
constexpr int kListSize = NET_BLOCK_ACCOUNT_LIST_SIZE;
constexpr std::size_t kTextWidth = 32;

// Entry kind A: 8260 bytes, texts at 4 and 36.
namespace kind_a {
constexpr std::size_t kSize = 8260;
constexpr Bytes kTexts[] = {{4, kTextWidth}, {36, kTextWidth}};
}  // namespace kind_a
// Entry kind B: 8336 bytes, texts at 8196, 8228 and 8260.
namespace kind_b {
constexpr std::size_t kSize = 8336;
constexpr Bytes kTexts[] = {{8196, kTextWidth}, {8228, kTextWidth}, {8260, kTextWidth}};
static_assert(kTexts[2].End() <= kSize, "account entry layout");
}  // namespace kind_b

// Block 1: 8196 opaque bytes, then the kind A section and the kind B section, each a count and
// a fixed array of entries.
constexpr I32 kCountA{8196};
constexpr std::size_t kFirstA = 8200;
constexpr int kMaxA = 50;
constexpr I32 kCountB{421200};
constexpr std::size_t kFirstB = 421204;
constexpr int kMaxB = 60;
static_assert(kFirstA + kMaxA * kind_a::kSize == kCountB.offset, "account list layout");
static_assert(kFirstB + kMaxB * kind_b::kSize == static_cast<std::size_t>(kListSize), "account list size");
}  // namespace accounts

// The channel source list: per channel a header and the sources of the channel, in block 106
// (firmware built on or after 2016-12-21, four sources of 732 bytes) or block 79 (older
// firmware, eight sources of 284 bytes). The header is common; channel_sources.cpp describes
// the source layout of each block.
namespace sources {
constexpr I32 kHeader0{0};
constexpr I32 kHeader4{4};
constexpr I32 kHeader8{8};  // block 106 only
constexpr I32 kHeader12{12};
constexpr I32 kHeader16{16};
constexpr I32 kCount{20};
constexpr std::size_t kFirstSource = 24;
// All-channel transfers move 32 channels at a time: channel -1 for 0..31, -2 for 32..63.
constexpr int kGroupChannels = 32;
constexpr int kFirstGroup = -1;
constexpr int kSecondGroup = -2;
constexpr const char* kNewLayoutDate = "20161221";
}  // namespace sources

// Blocks whose size depends on the firmware build date.
namespace dated {
constexpr int kBlock121 = NET_BLOCK_DATED_121;
constexpr int kNewer121 = NET_BLOCK_DATED_121_SIZE;
constexpr int kOlder121 = NET_BLOCK_DATED_121_OLDER_SIZE;
static_assert(NET_BLOCK_DATED_121_OLDER == kBlock121, "one block in two sizes");
constexpr const char* kGate121 = "20171010";
constexpr int kBlock129 = NET_BLOCK_DATED_129;
constexpr int kNewer129 = NET_BLOCK_DATED_129_SIZE;
constexpr int kHost129 = NET_BLOCK_DATED_129_OLDER_SIZE;  // the host record, and the whole block on older firmware
static_assert(NET_BLOCK_DATED_129_OLDER == kBlock129, "one block in two sizes");
constexpr const char* kGate129 = "20180903";
}  // namespace dated

}  // namespace kvs::config
