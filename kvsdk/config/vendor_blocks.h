// Layouts of the device library's configuration blocks that the converters look inside: block
// number, size and the fields used, each at its named offset. Blocks that only pass through are
// described by the command table alone.
#pragma once

#include "kvsdk/config/record_fields.h"

namespace kvs::config {

// Device information (also filled by the login).
namespace devinfo {
constexpr int kBlock = 17;
constexpr int kSize = 408;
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
constexpr int kBlock = 9;
constexpr int kSize = 252;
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
constexpr int kBlock = 135;
constexpr int kSize = 36;
constexpr U8 kFlag3{3};
}  // namespace capability2

// Network parameters. Addresses are IPv4 in network byte order, i.e. the bytes in text order.
namespace network {
constexpr int kBlock = 20;
constexpr int kSize = 144;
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
constexpr int kBlock = 37;
constexpr int kSize = 144;
constexpr int kEntries = 4;
constexpr std::size_t kEntryStride = 36;
constexpr I32 kSwitch{0};
}  // namespace netswitch

// Block 18, the device settings record of id 47, and block 45, the device clock.
namespace settings {
constexpr int kBlock = 18;
constexpr int kSize = 192;
constexpr Bytes kNetworkHead{44, 64};  // replaced by block 20 bytes 0..63
constexpr int kClockBlock = 45;
constexpr Bytes kClock{0, 32};         // a NetFileTime
}  // namespace settings

// Address record source of id 158.
namespace addresses {
constexpr int kBlock = 164;
constexpr int kSize = 112;
constexpr Bytes kAddress1{68, 4};
constexpr Bytes kAddress2{72, 4};
constexpr Bytes kAddress3{76, 4};
constexpr Bytes kTail{80, 32};
static_assert(kTail.End() == static_cast<std::size_t>(kSize), "address block layout");
}  // namespace addresses

// Channel titles: 64 slots of 64 bytes, code page 936.
namespace titles {
constexpr int kBlock = 31;
constexpr int kSize = 4096;
constexpr Bytes kSlot0{0, 64};
inline Bytes Slot(int channel) { return NthBytes(kSlot0, 64, static_cast<std::size_t>(channel)); }
}  // namespace titles

// Title overlay of one channel.
namespace overlay {
constexpr int kBlock = 30;
constexpr int kSize = 348;
constexpr Bytes kFirstRect{232, 16};
constexpr U8 kFirstSwitch{249};
constexpr Bytes kSecondRect{260, 16};
constexpr U8 kSecondSwitch{277};
constexpr Bytes kTitle{280, 32};
static_assert(kTitle.End() <= static_cast<std::size_t>(kSize), "overlay layout");

constexpr int kExtraBlockA = 92;  // passed to the host unchanged
constexpr int kExtraSizeA = 520;
constexpr int kExtraBlockB = 75;
constexpr int kExtraSizeB = 48;
}  // namespace overlay

// Channel block behind the firmware version gate (id 50).
namespace gated {
constexpr int kBlock = 19;
constexpr int kSlotSize = 396;
constexpr const char* kMinVersion = "V2.62.R07";
}  // namespace gated

// Plain blocks that handlers read whole.
namespace blocks {
constexpr int kCapabilityTable = 10;  // id 110 sub-mode 2
constexpr int kCapabilityTableSize = 4692;
constexpr int kChannelNames = 31;     // id 1: the titles block
}  // namespace blocks

}  // namespace kvs::config
