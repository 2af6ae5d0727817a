// The configuration store of the NetSdkModule stand-in: every numbered configuration block a
// device offers, the device controls, and the reads that answer from the device model (device
// kind, channel table, channel block, condition reads, the list query).
//
// Each block the devices offer is described once, in kBlocks: its number, how channels address
// it and its size. A block keeps what was written (sim::Device::configBlocks); a block never
// written answers its seed, plausible contents built from the device model. Channels:
//   - device-wide blocks answer the same bytes for every channel -1..63;
//   - per-channel arrays hold 64 slots (block 79: 32) in one all-channel array; channel k is
//     slot k, channel -1 the whole array (blocks 106 and 79 move groups of 32 slots: -1 is slots
//     0..31 and, for block 106, -2 slots 32..63);
//   - blocks kept per channel hold one block for each channel -1..63.
// A read copies at most the size asked (size 0: the whole block) and reports the count in
// `returned`; a write replaces at most its size from the start of the block or slot, keeping the
// rest. Block 17 is the device information of the model (read only; the build date is the
// device's build-date), block 18 carries the device clock in front, block 45 is the clock itself.
//
// Faults: besides "GetConfig" and "SetConfig", a fault set for "GetConfig#N" or "SetConfig#N"
// applies to block N only (a write answering -11401 or -10005, a read failing).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kvsdk/vendor/netsdk_types.h"
#include "sim/netsdk/device_info.h"
#include "sim/netsdk/errors.h"
#include "sim/netsdk/sessions.h"
#include "sim/netsdk/standin.h"

namespace netsdk {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kAllChannels = -1;
constexpr int kChannelSlots = 64;

// ---- little-endian field helpers ------------------------------------------------------------

void PutI32(std::uint8_t* at, std::size_t offset, std::int32_t value) { std::memcpy(at + offset, &value, 4); }
std::int32_t GetI32(const std::uint8_t* at, std::size_t offset) {
  std::int32_t value;
  std::memcpy(&value, at + offset, 4);
  return value;
}
// Text cut to leave its NUL in a field of `width` bytes.
void PutText(std::uint8_t* at, std::size_t offset, std::size_t width, const std::string& text) {
  const std::size_t n = std::min(text.size(), width - 1);
  std::memcpy(at + offset, text.data(), n);
  at[offset + n] = 0;
}
// IPv4 text to the four bytes in text order; 0.0.0.0 for a text that is none.
void PutAddress(std::uint8_t* at, std::size_t offset, const std::string& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) a = b = c = d = 0;
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b),
                                 static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d)};
  std::memcpy(at + offset, bytes, 4);
}
// The first three octets of the device's address with a last octet of its own.
std::string Neighbour(const sim::Device& device, int last) {
  const std::size_t dot = device.address.rfind('.');
  if (dot == std::string::npos) return "0.0.0.0";
  return device.address.substr(0, dot + 1) + std::to_string(last);
}
std::string Number2(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}
int AttributeNumber(const sim::Device& device, const char* key, int fallback) {
  auto it = device.attributes.find(key);
  if (it == device.attributes.end()) return fallback;
  char* end = nullptr;
  const long value = std::strtol(it->second.c_str(), &end, 0);
  return end != nullptr && *end == '\0' ? static_cast<int>(value) : fallback;
}
int ChannelCount(const sim::Device& device) { return device.analogChannels + device.ipChannels; }
std::uint8_t MacByte(const sim::Device& device, int index) {
  unsigned bytes[6] = {};
  if (std::sscanf(device.mac.c_str(), "%x:%x:%x:%x:%x:%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                  &bytes[5]) != 6)
    return 0;
  return static_cast<std::uint8_t>(bytes[index]);
}

// Texts in code page 936, as the devices hold them.
const std::string kGbkChannel = "\xCD\xA8\xB5\xC0";        // "channel"
const std::string kGbkAdministrator = "\xB9\xDC\xC0\xED\xD4\xB1";
const std::string kGbkUser = "\xD3\xC3\xBB\xA7";
const std::string kGbkDefaultGroup = "\xC4\xAC\xC8\xCF\xD7\xE9";
const std::string kGbkRecordingTypes[] = {"\xB6\xA8\xCA\xB1", "\xB1\xA8\xBE\xAF", "\xD2\xC6\xB6\xAF\xD5\xEC\xB2\xE2",
                                          "\xCA\xD6\xB6\xAF"};  // scheduled, alarm, motion, manual

// ---- seeds ----------------------------------------------------------------------------------

// Opaque blocks: recognisable bytes that differ by block, channel and offset.
void Pattern(int block, int channel, std::uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(block * 29 + (channel + 1) * 11 + static_cast<int>(i % 251) * 3 + 1);
}

using Seed = void (*)(const sim::Device& device, int block, int channel, std::uint8_t* out, std::size_t size);

void SeedPattern(const sim::Device&, int block, int channel, std::uint8_t* out, std::size_t size) {
  Pattern(block, channel, out, size);
}

// Blocks computed from the model start from zeros.
void SeedZeros(const sim::Device&, int, int, std::uint8_t*, std::size_t) {}

// Block 1, the account list: the device's accounts as kind A entries (names and a role text),
// one kind B entry (the default group). Never a password.
void SeedAccounts(const sim::Device& device, int, int, std::uint8_t* out, std::size_t) {
  constexpr std::size_t kCountA = 8196, kFirstA = 8200, kStrideA = 8260, kCountB = 421200, kFirstB = 421204;
  const int count = std::min<int>(static_cast<int>(device.accounts.size()), 50);
  PutI32(out, kCountA, count);
  for (int i = 0; i < count; ++i) {
    std::uint8_t* entry = out + kFirstA + static_cast<std::size_t>(i) * kStrideA;
    PutText(entry, 4, 32, device.accounts[static_cast<std::size_t>(i)].user);
    PutText(entry, 36, 32, i == 0 ? kGbkAdministrator : kGbkUser);
  }
  PutI32(out, kCountB, 1);
  PutText(out + kFirstB, 8196, 32, kGbkDefaultGroup);
  PutText(out + kFirstB, 8228, 32, "default");
  PutText(out + kFirstB, 8260, 32, device.accounts.empty() ? "" : device.accounts.front().user);
}

// Block 9, capabilities: the words the adapters test, set as a recorder with network switches has them.
void SeedCapabilities(const sim::Device& device, int, int, std::uint8_t* out, std::size_t) {
  PutI32(out, 0, ChannelCount(device));
  for (std::size_t word : {8u, 16u, 20u, 56u, 60u, 88u, 196u}) PutI32(out, word, 1);
  PutI32(out, 236, 0x40 | 0x200 | 0x800);
}

// Block 13, grid size per channel: 22 words of 18 bits.
void SeedGridSize(const sim::Device&, int, int, std::uint8_t* out, std::size_t) {
  PutI32(out, 0, 22);
  PutI32(out, 4, 18);
}

// Block 20, network parameters: the MAC in front (how SetConfigNoLogin finds the device), the
// address, mask and gateway, ports and the device name.
void SeedNetwork(const sim::Device& device, int block, int channel, std::uint8_t* out, std::size_t) {
  Pattern(block, channel, out, 64);
  for (int i = 0; i < 6; ++i) out[i] = MacByte(device, i);
  PutAddress(out, 64, device.address);
  PutAddress(out, 68, "255.255.255.0");
  PutAddress(out, 72, Neighbour(device, 1));
  PutI32(out, 76, device.port);
  PutI32(out, 80, 80);
  PutI32(out, 88, 0);
  PutText(out, 109, 32, device.name);
}

// Block 30, title overlay per channel: two rectangles with their switches and the title.
void SeedOverlay(const sim::Device&, int, int channel, std::uint8_t* out, std::size_t) {
  const std::int32_t first[4] = {16, 16, 320, 32}, second[4] = {16, 520, 400, 32};
  for (std::size_t i = 0; i < 4; ++i) {
    PutI32(out, 232 + 4 * i, first[i]);
    PutI32(out, 260 + 4 * i, second[i]);
  }
  out[249] = 1;
  out[277] = static_cast<std::uint8_t>(channel % 2);
  PutText(out, 280, 32, "CH" + Number2(channel + 1));
}

// Block 31, channel titles: 64 slots of 64 bytes, "channel NN" in code page 936 for the channels
// the device has.
void SeedTitles(const sim::Device& device, int, int, std::uint8_t* out, std::size_t) {
  for (int k = 0; k < std::min(ChannelCount(device), kChannelSlots); ++k)
    PutText(out, static_cast<std::size_t>(k) * 64, 64, kGbkChannel + Number2(k + 1));
}

// Block 37, network switches: four entries of 36 bytes, first int32 the switch.
void SeedSwitches(const sim::Device&, int block, int channel, std::uint8_t* out, std::size_t size) {
  Pattern(block, channel, out, size);
  for (std::size_t k = 0; k < 4; ++k) PutI32(out, k * 36, k % 2 == 0 ? 1 : 0);
}

// Block 135, further capabilities: byte 3 set.
void SeedCapabilities2(const sim::Device&, int, int, std::uint8_t* out, std::size_t) { out[3] = 1; }

// Block 164, address record: three addresses at 68, 72, 76 and 32 bytes of the device's own.
void SeedAddresses(const sim::Device& device, int block, int channel, std::uint8_t* out, std::size_t size) {
  Pattern(block, channel, out, size);
  PutAddress(out, 68, device.address);
  PutAddress(out, 72, "255.255.255.0");
  PutAddress(out, 76, Neighbour(device, 1));
}

// Block 18, device settings: the clock (put in front at every read), then the device's values.
void SeedSettings(const sim::Device&, int block, int channel, std::uint8_t* out, std::size_t size) {
  Pattern(block, channel, out + 32, size - 32);
}

// The per-channel event blocks: switch byte 0, a weekly table of time segments (row r segment 0
// on all day) inside the linkage area, the rest the device's own bytes.
struct EventLayout {
  int block;
  std::size_t segments;  // start of the segment table
};
constexpr EventLayout kEventLayouts[] = {{24, 696}, {25, 568}, {26, 564}, {27, 568}, {160, 604}, {161, 692}};

void SeedEvents(const sim::Device&, int block, int channel, std::uint8_t* out, std::size_t size) {
  Pattern(block, channel, out, size);
  out[0] = static_cast<std::uint8_t>(channel % 2 == 0 ? 1 : 0);
  for (const EventLayout& layout : kEventLayouts) {
    if (layout.block != block) continue;
    for (std::size_t segment = 0; segment < 48; ++segment) {
      std::uint8_t* at = out + layout.segments + segment * 28;
      const bool allDay = segment % 6 == 0;
      const std::int32_t values[7] = {allDay ? 1 : 0, 0, 0, 0, allDay ? 23 : 0, allDay ? 59 : 0, allDay ? 59 : 0};
      for (std::size_t v = 0; v < 7; ++v) PutI32(at, 4 * v, values[v]);
    }
  }
}

// Blocks 106 and 79, channel sources: for each IP channel one source, the camera behind it.
struct SourceLayout {
  int block;
  std::size_t stride;
  std::size_t text4, value548, kind, marker, value620, value624;
};
constexpr SourceLayout kSourceLayouts[] = {{106, 732, 660, 648, 724, 644, 652, 728},
                                           {79, 284, 212, 200, 276, 196, 204, 280}};

void SeedSources(const sim::Device& device, int block, int channel, std::uint8_t* out, std::size_t) {
  const SourceLayout& layout = block == 106 ? kSourceLayouts[0] : kSourceLayouts[1];
  for (std::size_t word : {0u, 4u, 8u, 12u, 16u}) PutI32(out, word, static_cast<std::int32_t>(word / 4 + 1));
  if (block == 79) PutI32(out, 8, 0);
  const bool hasSource = channel >= device.analogChannels && channel < ChannelCount(device);
  PutI32(out, 20, hasSource ? 1 : 0);
  if (!hasSource) return;
  std::uint8_t* source = out + 24;
  source[0] = 1;
  PutText(source, 1, 32, Neighbour(device, 100 + channel));
  PutText(source, 65, 32, "admin");
  PutText(source, 129, 64, "camera " + Number2(channel + 1));
  PutText(source, layout.text4, 32, "main");
  PutI32(source, layout.value548, 6036);
  PutI32(source, layout.kind, channel % 3);
  PutI32(source, layout.marker, 1);
  PutI32(source, layout.value620, 1);
  PutI32(source, layout.value624, 0);
}

// ---- the blocks -----------------------------------------------------------------------------

enum class Channels : std::uint8_t {
  DeviceWide,  // one block, every channel -1..63
  Slots,       // slots of an all-channel array
  PerChannel,  // one block per channel -1..63
};

// What the store does beyond keeping bytes.
enum class Behaviour : std::uint8_t { None, DeviceInfo, Settings, Clock };

struct BlockKind {
  int block;
  Channels channels;
  int size;       // bytes of the block, or of one slot
  Seed seed;
  int slots = 0;  // Slots: slots of the array
  int group = 0;  // Slots: slots an all-channel transfer moves (channel -1, -2, ...)
  Behaviour behaviour = Behaviour::None;
  bool readOnly = false;
};

constexpr BlockKind Wide(int block, int size, Seed seed = &SeedPattern) {
  return {block, Channels::DeviceWide, size, seed};
}
constexpr BlockKind Array(int block, int slotSize, Seed seed = &SeedPattern, int slots = kChannelSlots,
                          int group = kChannelSlots) {
  return {block, Channels::Slots, slotSize, seed, slots, group};
}
constexpr BlockKind Own(int block, int size) { return {block, Channels::PerChannel, size, &SeedPattern}; }
constexpr BlockKind Marked(BlockKind kind, Behaviour behaviour, bool readOnly) {
  kind.behaviour = behaviour;
  kind.readOnly = readOnly;
  return kind;
}

// Sorted by block number.
constexpr BlockKind kBlocks[] = {
    Wide(1, 921364, &SeedAccounts),
    Wide(2, 8336), Wide(3, 8368), Wide(4, 8336), Wide(5, 8260), Wide(6, 8292), Wide(7, 8260), Wide(8, 100),
    Wide(9, 252, &SeedCapabilities),
    Wide(10, 4692), Wide(11, 3204),
    Array(13, 8, &SeedGridSize),
    Wide(15, 324),
    Marked(Wide(17, 408, &SeedZeros), Behaviour::DeviceInfo, true),
    Marked(Wide(18, 192, &SeedSettings), Behaviour::Settings, false),
    Array(19, 396),
    Wide(20, 144, &SeedNetwork),
    Array(21, 60), Array(23, 1552),
    Array(24, 2132, &SeedEvents), Array(25, 2004, &SeedEvents), Array(26, 2000, &SeedEvents),
    Array(27, 2004, &SeedEvents),
    Wide(28, 256), Wide(29, 24),
    Array(30, 348, &SeedOverlay),
    Wide(31, 4096, &SeedTitles),
    Wide(32, 12), Wide(33, 40),
    Own(34, 2504),
    Wide(36, 516),
    Wide(37, 144, &SeedSwitches),
    Wide(38, 1680), Wide(39, 540), Wide(40, 208), Wide(41, 216), Wide(42, 212), Wide(43, 8), Wide(44, 1816),
    Marked(Wide(45, 32, &SeedZeros), Behaviour::Clock, false),
    Own(48, 8196), Own(51, 65536), Own(52, 65536), Own(53, 65536),
    Wide(57, 1720), Wide(59, 332), Wide(60, 208),
    Own(61, 200), Own(64, 196),
    Wide(65, 16), Wide(66, 284), Wide(67, 4484), Wide(69, 1380), Wide(73, 412), Wide(74, 68), Wide(75, 48),
    Own(78, 5120),
    Array(79, 2296, &SeedSources, 32, 32),
    Wide(81, 124), Wide(82, 68),
    Array(83, 60),
    Wide(84, 3204), Wide(85, 2184), Wide(86, 108),
    Own(88, 48), Own(89, 4664),
    Wide(92, 520), Wide(93, 1028),
    Own(101, 604),
    Wide(104, 104),
    Array(106, 2952, &SeedSources, kChannelSlots, 32),
    Wide(111, 1640), Wide(112, 8), Wide(114, 4), Wide(115, 324),
    Own(116, 2052), Own(117, 10500),
    Own(134, 212),
    Wide(135, 36, &SeedCapabilities2),
    Wide(143, 96), Wide(156, 4),
    Array(160, 2040, &SeedEvents), Array(161, 2128, &SeedEvents),
    Wide(164, 112, &SeedAddresses),
    Own(168, 260),
    Wide(171, 1280),
};

constexpr bool Sorted() {
  for (std::size_t i = 1; i < std::size(kBlocks); ++i)
    if (kBlocks[i - 1].block >= kBlocks[i].block) return false;
  return true;
}
static_assert(Sorted(), "the blocks are sorted by number, each once");

const BlockKind* FindKind(int block) {
  const BlockKind* end = std::end(kBlocks);
  const BlockKind* it = std::lower_bound(std::begin(kBlocks), end, block,
                                         [](const BlockKind& k, int number) { return k.block < number; });
  return it != end && it->block == block ? it : nullptr;
}

// Where a channel's bytes sit: the key of the stored block, and the window of it.
struct View {
  std::pair<int, int> key;
  std::size_t offset = 0;
  std::size_t length = 0;
  std::size_t whole = 0;  // bytes of the stored block
};

bool ViewOf(const BlockKind& kind, int channel, View& view, int& error) {
  error = error::kChannel;
  const std::size_t size = static_cast<std::size_t>(kind.size);
  switch (kind.channels) {
    case Channels::DeviceWide:
    case Channels::PerChannel:
      if (channel < kAllChannels || channel >= kChannelSlots) return false;
      view.key = {kind.block, kind.channels == Channels::DeviceWide ? kAllChannels : channel};
      view.whole = view.length = size;
      return true;
    case Channels::Slots: {
      view.key = {kind.block, kAllChannels};
      view.whole = size * static_cast<std::size_t>(kind.slots);
      if (channel >= 0) {
        if (channel >= kind.slots) return false;
        view.offset = size * static_cast<std::size_t>(channel);
        view.length = size;
        return true;
      }
      if (channel < -kind.slots) return false;
      const int group = -channel - 1;  // -1: the first group, -2: the second, ...
      if (group * kind.group >= kind.slots) return false;
      view.offset = size * static_cast<std::size_t>(group * kind.group);
      view.length = size * static_cast<std::size_t>(kind.group);
      return true;
    }
  }
  return false;
}

// ---- the device clock -----------------------------------------------------------------------

NetFileTime DeviceClock(const sim::Device& device) {
  std::tm local{};
  sim::LocalFields(sim::Now() + device.clockOffset, local);
  return NetFileTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                     local.tm_hour,        local.tm_min,     local.tm_sec,  0};
}

// The clock of a NetFileTime: its offset from the computer's clock, false when it is no date.
bool ClockOffset(const NetFileTime& clock, std::int64_t& offset) {
  if (clock.month < 1 || clock.month > 12 || clock.day < 1 || clock.day > 31 || clock.hour < 0 || clock.hour > 23 ||
      clock.minute < 0 || clock.minute > 59 || clock.second < 0 || clock.second > 59)
    return false;
  std::tm local{};
  local.tm_year = clock.year - 1900;
  local.tm_mon = clock.month - 1;
  local.tm_mday = clock.day;
  local.tm_hour = clock.hour;
  local.tm_min = clock.minute;
  local.tm_sec = clock.second;
  local.tm_isdst = -1;
  std::int64_t at = 0;
  if (!sim::FromLocalFields(local, at)) return false;
  offset = at - sim::Now();
  return true;
}

std::string ClockText(const void* buffer, int size) {
  if (buffer == nullptr || size < static_cast<int>(sizeof(NetFileTime))) return buffer == nullptr ? "null" : "ptr";
  NetFileTime clock;
  std::memcpy(&clock, buffer, sizeof clock);
  char text[64];
  std::snprintf(text, sizeof text, "\"%04d-%02d-%02d %02d:%02d:%02d\"", clock.year, clock.month, clock.day, clock.hour,
                clock.minute, clock.second);
  return sim::Fields({{"time", text}});
}

// ---- reading and writing --------------------------------------------------------------------

// The whole stored block as a read sees it: the seed, then what was written (or given by the
// devices file) over it, then what the block computes from the model.
Bytes Current(const sim::Device& device, const BlockKind& kind, const View& view) {
  Bytes bytes(view.whole, 0);
  if (kind.channels == Channels::Slots) {
    for (int k = 0; k < kind.slots; ++k)
      kind.seed(device, kind.block, k, bytes.data() + static_cast<std::size_t>(k * kind.size),
                static_cast<std::size_t>(kind.size));
  } else {
    kind.seed(device, kind.block, view.key.second, bytes.data(), bytes.size());
  }
  auto stored = device.configBlocks.find(view.key);
  if (stored != device.configBlocks.end()) {
    if (stored->second.size() > bytes.size()) bytes.resize(stored->second.size());
    std::copy(stored->second.begin(), stored->second.end(), bytes.begin());
  }
  if (kind.channels == Channels::Slots) {
    // A devices file may give one slot by its channel.
    for (int k = 0; k < kind.slots; ++k) {
      auto slot = device.configBlocks.find({kind.block, k});
      if (slot == device.configBlocks.end()) continue;
      const std::size_t n = std::min(slot->second.size(), static_cast<std::size_t>(kind.size));
      std::copy_n(slot->second.begin(), n, bytes.begin() + static_cast<std::ptrdiff_t>(k * kind.size));
    }
  }
  switch (kind.behaviour) {
    case Behaviour::DeviceInfo:
      FillDeviceInfo(device, bytes.data());
      break;
    case Behaviour::Settings: {
      const NetFileTime clock = DeviceClock(device);
      std::memcpy(bytes.data(), &clock, sizeof clock);
      break;
    }
    case Behaviour::Clock: {
      const NetFileTime clock = DeviceClock(device);
      std::memcpy(bytes.data(), &clock, sizeof clock);
      break;
    }
    case Behaviour::None:
      break;
  }
  return bytes;
}

// Copies a channel's bytes out; the count copied.
int ReadBlock(const sim::Device& device, const BlockKind& kind, const View& view, void* buffer, int size) {
  const Bytes bytes = Current(device, kind, view);
  const std::size_t n = size == 0 ? view.length : std::min(view.length, static_cast<std::size_t>(size));
  std::memcpy(buffer, bytes.data() + view.offset, n);
  return static_cast<int>(n);
}

// Writes a channel's bytes; 0 or the error.
int WriteBlock(sim::Device& device, const BlockKind& kind, const View& view, const void* data, int size) {
  if (kind.readOnly) return error::kNotSupported;
  const std::size_t n = size == 0 ? view.length : std::min(view.length, static_cast<std::size_t>(size));
  if (kind.behaviour == Behaviour::Clock) {
    NetFileTime clock;
    std::int64_t offset = 0;
    if (n < sizeof clock) return error::kParameter;
    std::memcpy(&clock, data, sizeof clock);
    if (!ClockOffset(clock, offset)) return error::kParameter;
    device.clockOffset = offset;
    return 0;
  }
  Bytes bytes = Current(device, kind, view);
  std::memcpy(bytes.data() + view.offset, data, n);
  device.configBlocks[view.key] = std::move(bytes);
  if (kind.channels == Channels::Slots)
    for (int k = 0; k < kind.slots; ++k) device.configBlocks.erase({kind.block, k});
  return 0;
}

// Runs fn on the device of a login under the model lock; the error when there is none (or it
// is unreachable), else 0.
int WithLoginDevice(int loginHandle, const std::function<void(sim::Device&)>& fn) {
  auto session = FindSession(loginHandle);
  if (!session) return error::kHandle;
  int error = 0;
  const bool found = sim::EditDevice(kFamily, session->device, [&](sim::Device& device) {
    if (!device.reachable) {
      error = error::kConnect;
      return;
    }
    fn(device);
  });
  return found ? error : error::kHandle;
}

// The checks every block access makes: a block the device offers, a channel it has, a buffer.
int Locate(int block, int channel, const void* buffer, const BlockKind*& kind, View& view) {
  kind = FindKind(block);
  if (kind == nullptr) return error::kNotSupported;
  int error = 0;
  if (!ViewOf(*kind, channel, view, error)) return error;
  if (buffer == nullptr) return error::kParameter;
  return 0;
}

// ---- the control interface ------------------------------------------------------------------

int ControlRead(const std::string& device, int block, int channel, void* buffer, int size) {
  int answer = -1;
  sim::EditDevice(kFamily, device, [&](sim::Device& d) {
    const BlockKind* kind = nullptr;
    View view;
    if (Locate(block, channel, buffer == nullptr && size == 0 ? "" : buffer, kind, view) != 0) return;
    if (buffer != nullptr && size > 0) ReadBlock(d, *kind, view, buffer, size);
    answer = static_cast<int>(view.length);
  });
  return answer;
}

int ControlWrite(const std::string& device, int block, int channel, const void* data, int size) {
  int answer = -1;
  sim::EditDevice(kFamily, device, [&](sim::Device& d) {
    const BlockKind* kind = nullptr;
    View view;
    if (Locate(block, channel, data, kind, view) != 0) return;
    if (kind->readOnly || kind->behaviour == Behaviour::Clock) return;
    answer = WriteBlock(d, *kind, view, data, size) == 0 ? 0 : -1;
  });
  return answer;
}

const sim::Registration kRegistered = sim::SetConfigBlockAccess(kFamily, {&ControlRead, &ControlWrite});

// ---- answers built from the model -----------------------------------------------------------

constexpr int kListSize = 20484;
constexpr std::size_t kListEntryStride = 160;
constexpr int kListEntries = 128;

// The list record: the device's recordings of the condition's channel (int32 at 0; -1 all), one
// entry each: start time, type name (code page 936) and file name as texts, then channel, type,
// start, end and size as int32 at 124..143.
int FillList(const sim::Device& device, const std::uint8_t* condition, std::uint8_t* out, int size) {
  const std::int32_t channel = GetI32(condition, 0);
  const int fit = std::min(kListEntries, (size - 4) / static_cast<int>(kListEntryStride));
  std::memset(out, 0, static_cast<std::size_t>(std::min(size, kListSize)));
  int count = 0;
  for (const sim::Recording& r : device.recordings) {
    if (count >= fit) break;
    if (channel != kAllChannels && r.channel != channel) continue;
    std::uint8_t* entry = out + 4 + static_cast<std::size_t>(count) * kListEntryStride;
    std::tm local{};
    sim::LocalFields(r.start, local);
    char when[24];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    PutText(entry, 0, 24, when);
    PutText(entry, 24, 32, r.type >= 0 && r.type < 4 ? kGbkRecordingTypes[r.type] : std::string());
    PutText(entry, 56, 68, r.name);
    PutI32(entry, 124, r.channel);
    PutI32(entry, 128, r.type);
    PutI32(entry, 132, static_cast<std::int32_t>(r.start));
    PutI32(entry, 136, static_cast<std::int32_t>(r.end));
    PutI32(entry, 140, static_cast<std::int32_t>(r.size));
    ++count;
  }
  PutI32(out, 0, count);
  return count;
}

constexpr int kChannelTableSize = 328;
constexpr int kChannelBlockSize = 9220;
constexpr int kKindRecordSize = 100;

std::string Returned(const int* returned) { return returned != nullptr ? "&" + std::to_string(*returned) : "null"; }

}  // namespace
}  // namespace netsdk

using netsdk::Answer;
using netsdk::TakeFault;

int KVS_STDCALL NetSdk_GetConfig(int loginHandle, int block, int channel, void* buffer, int size, int* returned,
                                 int waitMs) {
  sim::Call call("GetConfig");
  call.Int(loginHandle).Int(block).Int(channel).Ptr(buffer).Int(size);
  int result = 0;
  if (auto fault = TakeFault(call, std::to_string(block))) {
    result = static_cast<int>(*fault);
  } else {
    int error = 0, written = 0;
    const int missing = netsdk::WithLoginDevice(loginHandle, [&](sim::Device& device) {
      const netsdk::BlockKind* kind = nullptr;
      netsdk::View view;
      error = netsdk::Locate(block, channel, buffer, kind, view);
      if (error == 0 && size < 0) error = netsdk::error::kParameter;
      if (error == 0) written = netsdk::ReadBlock(device, *kind, view, buffer, size);
    });
    if (missing != 0) error = missing;
    if (error != 0) {
      netsdk::SetLastError(error);
    } else {
      result = 1;
      if (returned != nullptr) *returned = written;
    }
  }
  call.Raw(netsdk::Returned(returned)).Int(waitMs);
  return Answer(call, result);
}

int KVS_STDCALL NetSdk_SetConfig(int loginHandle, int block, int channel, void* buffer, int size, int waitMs) {
  sim::Call call("SetConfig");
  call.Int(loginHandle).Int(block).Int(channel);
  call.Raw(block == 45 ? netsdk::ClockText(buffer, size) : buffer == nullptr ? "null" : "ptr");
  call.Int(size).Int(waitMs);
  if (auto fault = TakeFault(call, std::to_string(block))) return Answer(call, static_cast<int>(*fault));
  int error = 0;
  const int missing = netsdk::WithLoginDevice(loginHandle, [&](sim::Device& device) {
    const netsdk::BlockKind* kind = nullptr;
    netsdk::View view;
    error = netsdk::Locate(block, channel, buffer, kind, view);
    if (error == 0 && size < 0) error = netsdk::error::kParameter;
    if (error == 0) error = netsdk::WriteBlock(device, *kind, view, buffer, size);
  });
  if (missing != 0) error = missing;
  if (error != 0) {
    netsdk::SetLastError(error);
    return Answer(call, 0);
  }
  return Answer(call, 1);
}

// Network set-up of a device on the LAN without a login: block 20 only, for the device whose MAC
// stands in the block's first six bytes.
int KVS_STDCALL NetSdk_SetConfigNoLogin(int block, int channel, void* buffer, int size, int waitMs) {
  sim::Call call("SetConfigNoLogin");
  call.Int(block).Int(channel).Ptr(buffer).Int(size).Int(waitMs);
  if (auto fault = TakeFault(call, std::to_string(block))) return Answer(call, static_cast<int>(*fault));
  const netsdk::BlockKind* kind = nullptr;
  netsdk::View view;
  int error = netsdk::Locate(block, channel, buffer, kind, view);
  if (error == 0 && block != 20) error = netsdk::error::kNotSupported;
  if (error == 0 && size < 6) error = netsdk::error::kParameter;
  if (error == 0) {
    error = netsdk::error::kConnect;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    sim::WithDevices([&](std::vector<sim::Device>& devices) {
      for (sim::Device& device : devices) {
        if (device.family != netsdk::kFamily || !device.reachable) continue;
        bool same = true;
        for (int i = 0; i < 6; ++i) same = same && netsdk::MacByte(device, i) == bytes[i];
        if (!same) continue;
        error = netsdk::WriteBlock(device, *kind, view, buffer, size);
        return;
      }
    });
  }
  if (error != 0) {
    netsdk::SetLastError(error);
    return Answer(call, 0);
  }
  return Answer(call, 1);
}

// Device controls: 0 restarts the device, 1 is the device's other control; both answer 1.
NetBool KVS_STDCALL NetSdk_DeviceControl(int loginHandle, int code, int waitMs) {
  sim::Call call("DeviceControl");
  call.Int(loginHandle).Int(code).Int(waitMs);
  if (auto fault = TakeFault(call, std::to_string(code))) return Answer(call, static_cast<NetBool>(*fault));
  int error = netsdk::WithLoginDevice(loginHandle, [](sim::Device&) {});
  if (error == 0 && code != 0 && code != 1) error = netsdk::error::kNotSupported;
  if (error != 0) {
    netsdk::SetLastError(error);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}

// The channel table: 82 int32, of which the first 64 are each channel's main stream rate
// (the device's main-kbps; 0 for a channel the device lacks).
NetBool KVS_STDCALL NetSdk_GetChannelTable(int loginHandle, void* buffer, int size) {
  sim::Call call("GetChannelTable");
  call.Int(loginHandle).Ptr(buffer).Int(size);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  int error = buffer == nullptr || size < 4 * netsdk::kChannelSlots ? netsdk::error::kParameter : 0;
  if (error == 0) {
    error = netsdk::WithLoginDevice(loginHandle, [&](sim::Device& device) {
      std::uint8_t table[netsdk::kChannelTableSize] = {};
      const int rate = netsdk::AttributeNumber(device, "main-kbps", 4096);
      for (int k = 0; k < std::min(netsdk::ChannelCount(device), netsdk::kChannelSlots); ++k)
        netsdk::PutI32(table, 4 * static_cast<std::size_t>(k), rate);
      std::memcpy(buffer, table, static_cast<std::size_t>(std::min(size, netsdk::kChannelTableSize)));
    });
  }
  if (error != 0) {
    netsdk::SetLastError(error);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}

// The device kind record: the device's kind-code (default 0) and its model text.
NetBool KVS_STDCALL NetSdk_GetDeviceKind(int loginHandle, void* record) {
  sim::Call call("GetDeviceKind");
  call.Int(loginHandle).Ptr(record);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  int error = record == nullptr ? netsdk::error::kParameter : 0;
  if (error == 0) {
    error = netsdk::WithLoginDevice(loginHandle, [&](sim::Device& device) {
      std::uint8_t kind[netsdk::kKindRecordSize] = {};
      netsdk::PutI32(kind, 0, netsdk::AttributeNumber(device, "kind-code", 0));
      netsdk::PutText(kind, 4, 96, device.model);
      std::memcpy(record, kind, sizeof kind);
      sim::SpillPastOutRecord(record, sizeof kind);
    });
  }
  if (error != 0) {
    netsdk::SetLastError(error);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}

// The 9220-byte channel block: the channel and the block's size as int32, then the device's bytes.
NetBool KVS_STDCALL NetSdk_GetChannelBlock(int loginHandle, int channel, void* buffer, int waitMs) {
  sim::Call call("GetChannelBlock");
  call.Int(loginHandle).Int(channel).Ptr(buffer).Int(waitMs);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  int error = buffer == nullptr ? netsdk::error::kParameter : 0;
  if (error == 0 && (channel < 0 || channel >= netsdk::kChannelSlots)) error = netsdk::error::kChannel;
  if (error == 0) {
    error = netsdk::WithLoginDevice(loginHandle, [&](sim::Device&) {
      auto* out = static_cast<std::uint8_t*>(buffer);
      netsdk::Pattern(0, channel, out, netsdk::kChannelBlockSize);
      netsdk::PutI32(out, 0, channel);
      netsdk::PutI32(out, 4, netsdk::kChannelBlockSize);
      sim::SpillPastOutRecord(out, netsdk::kChannelBlockSize);
    });
  }
  if (error != 0) {
    netsdk::SetLastError(error);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}

// A read for a condition block (blocks 101 and 117): the channel's block as the store keeps it.
int KVS_STDCALL NET_SDK_GetDevConfigV2(int loginHandle, int block, int channel, void* input, int inputSize,
                                       void* output, int outputSize, int* returned, int waitMs) {
  sim::Call call("NET_SDK_GetDevConfigV2");
  call.Int(loginHandle).Int(block).Int(channel).Ptr(input).Int(inputSize).Ptr(output).Int(outputSize);
  int result = 0;
  if (auto fault = TakeFault(call, std::to_string(block))) {
    result = static_cast<int>(*fault);
  } else {
    int error = 0, written = 0;
    const int missing = netsdk::WithLoginDevice(loginHandle, [&](sim::Device& device) {
      const netsdk::BlockKind* kind = nullptr;
      netsdk::View view;
      error = netsdk::Locate(block, channel, output, kind, view);
      if (error == 0 && block != 101 && block != 117) error = netsdk::error::kNotSupported;
      if (error == 0 && (input == nullptr || inputSize <= 0 || outputSize <= 0)) error = netsdk::error::kParameter;
      if (error == 0) written = netsdk::ReadBlock(device, *kind, view, output, outputSize);
    });
    if (missing != 0) error = missing;
    if (error != 0) {
      netsdk::SetLastError(error);
    } else {
      result = 1;
      if (returned != nullptr) *returned = written;
    }
  }
  call.Raw(netsdk::Returned(returned)).Int(waitMs);
  return Answer(call, result);
}

NetBool KVS_STDCALL NetSdk_QueryList(int loginHandle, void* condition, void* buffer, int size, int waitMs) {
  sim::Call call("QueryList");
  call.Int(loginHandle).Ptr(condition).Ptr(buffer).Int(size).Int(waitMs);
  if (auto fault = TakeFault(call)) return Answer(call, static_cast<NetBool>(*fault));
  int error = condition == nullptr || buffer == nullptr || size < 4 ? netsdk::error::kParameter : 0;
  if (error == 0) {
    error = netsdk::WithLoginDevice(loginHandle, [&](sim::Device& device) {
      netsdk::FillList(device, static_cast<const std::uint8_t*>(condition), static_cast<std::uint8_t*>(buffer), size);
    });
  }
  if (error != 0) {
    netsdk::SetLastError(error);
    return Answer<NetBool>(call, 0);
  }
  return Answer<NetBool>(call, 1);
}
