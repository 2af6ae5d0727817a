// The plain directions of the configuration command ids, written down here a second time from the
// host documentation of the command table (not from kvsdk/config/config_table.cpp), and run end to
// end: a host logs in to the simulated NVR, calls Kvs_GetDevConfig / Kvs_SetDevConfig, and every
// vendor call in the stand-in's journal (block, size, channel, wait), the bytes that reach the host
// or the device, and the answers under the restart rule must be what the row says. A single value
// changed in the adapter's table fails here.
//
// Each direction is run once with a host channel (3) and a host wait (1500) that differ from every
// fixed channel and wait, so that a fixed value taken for the host's one, or the other way round,
// shows in the journal. Per-channel arrays also run with channel -1.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvsdk/config/config_table.h"
#include "login_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kHostChannel = 3;
constexpr int kHostWait = 1500;
constexpr int kCh = -1000;  // the row takes the host's channel
constexpr int kW = -2000;   // the row takes the host's wait
constexpr std::uint8_t kSentinel = 0xEE;
constexpr std::size_t kGuard = 64;  // sentinel bytes behind every host record

enum class Way {
  None,          // not provided: false, no vendor call
  Copy,          // block read into the adapter and copied whole (or a window of it) / written from the record
  Direct,        // read straight into (written straight from) the host record
  Slots,         // per-channel array: one channel's slot, or all 64 with channel -1
  ChannelBlock,  // GetChannelBlock of the host channel
  Condition,     // NET_SDK_GetDevConfigV2 with the host's condition block
  Control,       // DeviceControl, whose answer is the answer
  Converted,     // a conversion with tests of its own
};

struct Direction {
  Way way = Way::None;
  int block = 0;  // block number; the control code of a Control
  int size = 0;   // bytes; the slot size of Slots; the output size of a Condition
  int channel = kCh;
  int wait = 0;
  bool restart = false;     // R: a write answering -11401 restarts the device
  int allWait = 0;          // Slots: the wait with channel -1
  bool clearsArray = false; // Slots read: the host gets the whole array, cleared around the slot
  int from = 0;             // Copy read: first block byte the host gets
  int bytes = 0;            // Copy read: bytes the host gets (0: the whole block)
  int inputSize = 0;        // Condition: bytes of the condition block
  bool restartsAfterRead = false;  // a successful read is followed by a restart
  int busyFlagAt = -1;      // a write answering -10005 answers the host int32 at this offset
  bool allChannelsOnly = false;    // a channel other than -1 answers false without a call

  int HostBytes() const { return bytes ? bytes : size; }
};

Direction Dash() { return {}; }
Direction Conv() {
  Direction d;
  d.way = Way::Converted;
  return d;
}
Direction Copy(int block, int size, int channel, int wait) {
  Direction d;
  d.way = Way::Copy;
  d.block = block;
  d.size = size;
  d.channel = channel;
  d.wait = wait;
  return d;
}
Direction Direct(int block, int size, int channel, int wait) {
  Direction d = Copy(block, size, channel, wait);
  d.way = Way::Direct;
  return d;
}
Direction R(Direction d) {
  d.restart = true;
  return d;
}
Direction Slots(int block, int slot, int wait, int allWait, bool clearsArray) {
  Direction d = Copy(block, slot, kCh, wait);
  d.way = Way::Slots;
  d.allWait = allWait;
  d.clearsArray = clearsArray;
  return d;
}
Direction Condition(int block, int inputSize, int outputSize, int wait) {
  Direction d = Copy(block, outputSize, kCh, wait);
  d.way = Way::Condition;
  d.inputSize = inputSize;
  return d;
}
Direction Control(int code, int wait) {
  Direction d;
  d.way = Way::Control;
  d.block = code;
  d.wait = wait;
  return d;
}

struct Row {
  int id;
  Direction get;
  Direction set;
};

// The command table as the host documentation gives it, id by id; Conv() marks a direction with a
// conversion of its own.
std::vector<Row> Transcription() {
  Direction d48 = Copy(9, 252, -1, 1000);
  d48.from = 60;
  d48.bytes = 128;
  Direction d52;
  d52.way = Way::ChannelBlock;
  d52.size = 9220;
  d52.wait = 15000;
  Direction d83 = Direct(52, 65536, kCh, kW);
  d83.restartsAfterRead = true;
  Direction d84 = R(Copy(33, 40, -1, 2000));
  d84.busyFlagAt = 16;
  Direction d143 = R(Direct(29, 24, -1, 300000));
  d143.allChannelsOnly = true;
  return {
      {1, Conv(), Dash()},
      {2, Conv(), Dash()},
      {7, Copy(92, 520, kCh, 3000), Dash()},
      {31, Conv(), Dash()},
      {32, Conv(), Control(1, 2000)},
      {33, Conv(), Dash()},
      {34, Conv(), Dash()},
      {41, Conv(), Conv()},
      {42, Conv(), Conv()},
      {43, Slots(21, 60, 2000, 2000, true), Slots(21, 60, 2000, 4000, false)},
      {44, Slots(83, 60, 2000, 2000, true), Slots(83, 60, 2000, 4000, false)},
      {45, Copy(11, 3204, 0, 2000), Dash()},
      {46, Copy(84, 3204, 0, 2000), Dash()},
      {47, Conv(), Conv()},
      {48, d48, Dash()},
      {49, Conv(), Conv()},
      {50, Conv(), Conv()},
      {52, d52, Dash()},
      {53, Copy(93, 1028, 0, kW), Dash()},
      {54, Copy(9, 252, kCh, 3000), Dash()},
      {55, Copy(88, 48, kCh, 3000), Dash()},
      {56, Copy(78, 80, kCh, 1000), Copy(78, 5120, kCh, 2000)},
      {57, Copy(78, 24, kCh, 1000), Copy(78, 24, kCh, 2000)},
      {58, Copy(134, 212, kCh, 1000), Copy(134, 212, kCh, 2000)},
      {59, Copy(135, 36, -1, 1000), Dash()},
      {61, Conv(), Conv()},
      {62, Copy(28, 256, -1, 1000), Copy(28, 256, -1, 2000)},
      {63, Conv(), Conv()},
      {64, Conv(), Conv()},
      {65, Conv(), Conv()},
      {66, Copy(89, 4664, kCh, 1000), R(Copy(89, 4664, kCh, 2000))},
      {67, Copy(143, 96, kCh, kW), Copy(143, 96, -1, 2000)},
      {68, Copy(43, 8, -1, 1000), Copy(43, 8, -1, 2000)},
      {69, Copy(85, 2184, -1, 1000), R(Copy(85, 2184, -1, 2000))},
      {81, Direct(53, 65536, kCh, kW), Dash()},
      {82, Direct(51, 65536, kCh, kW), Dash()},
      {83, d83, Dash()},
      {84, Dash(), d84},
      {85, Conv(), Conv()},
      {101, Slots(23, 1552, 3000, 3000, false), Slots(23, 1552, 3000, 3000, false)},
      {110, Conv(), Dash()},
      {111, Copy(36, 516, -1, 1000), Copy(36, 516, -1, 2000)},
      {112, Copy(15, 324, -1, 1000), Dash()},
      {113, Copy(38, 1680, -1, 1000), Copy(38, 1680, -1, 2000)},
      {114, Copy(39, 524, -1, 1000), Copy(39, 524, -1, 2000)},
      {115, Copy(39, 540, -1, 1000), Copy(39, 540, -1, 2000)},
      {116, Condition(101, 524, 604, 3000), Dash()},
      {117, Condition(101, 540, 604, 3000), Dash()},
      {118, Copy(57, 1720, -1, 1000), Copy(57, 1720, -1, 2000)},
      {119, Copy(65, 16, -1, 1000), Copy(65, 16, -1, 2000)},
      {120, Copy(60, 208, -1, 1000), Copy(60, 208, -1, 2000)},
      {121, Conv(), Conv()},
      {122, Copy(37, 144, -1, 1000), Copy(37, 144, -1, 1000)},
      {123, Copy(66, 284, -1, 1000), Copy(66, 284, -1, 2000)},
      {124, Copy(67, 4484, -1, 1000), Dash()},
      {125, Copy(41, 216, -1, 1000), Copy(41, 216, -1, 2000)},
      {126, Copy(42, 212, -1, 1000), R(Copy(42, 212, -1, 2000))},
      {127, Copy(40, 208, -1, 1000), Copy(40, 208, -1, 2000)},
      {128, Copy(73, 412, -1, 1000), R(Copy(73, 412, -1, 2000))},
      {129, Conv(), Conv()},
      {130, Copy(69, 1380, -1, 1000), Copy(69, 1380, -1, 2000)},
      {131, Copy(74, 68, -1, 1000), Copy(74, 68, -1, 2000)},
      {132, Copy(81, 124, -1, 1000), Copy(81, 124, -1, 2000)},
      {133, Copy(82, 68, -1, 1000), R(Copy(82, 68, -1, 2000))},
      {134, Conv(), Dash()},
      {135, Dash(), Conv()},
      {136, Dash(), Conv()},
      {137, Dash(), Conv()},
      {138, Dash(), Conv()},
      {139, Dash(), Conv()},
      {140, Dash(), Conv()},
      {141, Dash(), Copy(8, 100, -1, 2000)},
      {142, Copy(34, 2504, kCh, 3000), Dash()},
      {143, Dash(), d143},
      {144, Dash(), Control(0, 5000)},
      {145, Copy(115, 324, kCh, 3000), Copy(115, 324, -1, 2000)},
      {146, Copy(114, 4, kCh, 3000), Copy(114, 4, -1, 2000)},
      {147, Copy(116, 2052, kCh, 3000), Dash()},
      {148, Condition(117, 32, 10500, 3000), Dash()},
      {149, Copy(111, 288, kCh, 3000), Copy(111, 288, -1, 2000)},
      {150, Copy(111, 1640, kCh, 3000), Copy(111, 1640, -1, 2000)},
      {152, Copy(61, 200, kCh, 3000), Dash()},
      {153, Copy(104, 104, -1, 1000), R(Copy(104, 104, -1, 2000))},
      {154, Direct(112, 8, kCh, kW), Copy(112, 8, -1, 5000)},
      {155, Copy(48, 8196, kCh, 2000), Dash()},
      {156, Copy(64, 196, kCh, 2000), Dash()},
      {157, Copy(156, 4, -1, 1000), Dash()},
      {158, Conv(), Dash()},
      {168, Copy(168, 260, kCh, 1000), R(Copy(168, 260, kCh, 2000))},
      {169, Copy(171, 1280, -1, 1000), Dash()},
  };
}

std::string N(int value) { return std::to_string(value); }

// A host record of `size` bytes of sentinel (or pattern) followed by a sentinel guard.
struct HostRecord {
  explicit HostRecord(std::size_t size, bool pattern = false) : size(size), bytes(size + kGuard, kSentinel) {
    if (pattern)
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  std::uint8_t* data() { return bytes.data(); }
  Bytes Part(std::size_t from, std::size_t n) const { return Bytes(bytes.begin() + from, bytes.begin() + from + n); }
  bool SentinelOutside(std::size_t from, std::size_t n) const {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      if ((i < from || i >= from + n) && bytes[i] != kSentinel) return false;
    return true;
  }
  std::size_t size;
  Bytes bytes;
};

class ConfigRows : public kvsdk_login_test::NvrLoginTest {
 protected:
  bool Get(int id, int channel, std::uint8_t* record, void* condition = nullptr) {
    Sim_JournalClear();
    return Kvs_GetDevConfig(m_handle, id, channel, condition, record, kHostWait, 0, false);
  }
  bool Set(int id, int channel, std::uint8_t* record) {
    Sim_JournalClear();
    return Kvs_SetDevConfig(m_handle, id, channel, record, 0, false);
  }

  // The block as the device holds it: `size` bytes from the start, or all of it (size 0).
  static Bytes Block(int block, int channel, int size = 0) {
    const int stored = Sim_ConfigBlockGet(kNvr, block, channel, nullptr, 0);
    if (stored < 0) return {};
    Bytes bytes(static_cast<std::size_t>(size ? std::min(size, stored) : stored));
    Sim_ConfigBlockGet(kNvr, block, channel, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }
  static int StoredSize(int block, int channel) { return Sim_ConfigBlockGet(kNvr, block, channel, nullptr, 0); }

  std::string GetLine(int block, int channel, int size, int wait) const {
    const int returned = std::min(size, StoredSize(block, channel));
    return "GetConfig(" + N(m_handle) + ", " + N(block) + ", " + N(channel) + ", ptr, " + N(size) + ", &" +
           N(returned) + ", " + N(wait) + ") -> 1";
  }
  std::string SetLine(int block, int channel, int size, int wait, int result = 1) const {
    return "SetConfig(" + N(m_handle) + ", " + N(block) + ", " + N(channel) + ", ptr, " + N(size) + ", " + N(wait) +
           ") -> " + N(result);
  }
  std::string ControlLine(int code, int wait, int result = 1) const {
    return "DeviceControl(" + N(m_handle) + ", " + N(code) + ", " + N(wait) + ") -> " + N(result);
  }
  static std::string JournalText() {
    std::string text;
    for (const std::string& line : kvsdk_test::Journal()) text += "  " + line + "\n";
    return text;
  }

  void CheckRead(int id, const Direction& d, int channel);
  void CheckWrite(int id, const Direction& d, int channel);
};

int ChannelOf(const Direction& d, int hostChannel) { return d.channel == kCh ? hostChannel : d.channel; }
int WaitOf(const Direction& d) { return d.wait == kW ? kHostWait : d.wait; }
std::string FaultOf(const char* operation, int block) { return std::string(operation) + "#" + N(block); }

void ConfigRows::CheckRead(int id, const Direction& d, int hostChannel) {
  SCOPED_TRACE("read of id " + N(id) + " channel " + N(hostChannel));
  const int channel = ChannelOf(d, hostChannel);
  const int wait = WaitOf(d);
  const bool all = d.way == Way::Slots && channel == -1;
  const int transfer = all ? 64 * d.size : d.size;        // bytes of the vendor call
  const std::size_t hostSize = d.way == Way::Slots ? std::size_t(64 * d.size) : std::size_t(d.HostBytes());
  Bytes condition(std::size_t(std::max(d.inputSize, 1)), 0x11);

  HostRecord host(hostSize);
  ASSERT_TRUE(Get(id, hostChannel, host.data(), condition.data())) << JournalText();
  std::vector<std::string> expected;
  switch (d.way) {
    case Way::Copy:
    case Way::Direct: {
      expected.push_back(GetLine(d.block, channel, d.size, wait));
      if (d.restartsAfterRead) expected.push_back(ControlLine(0, 5000));
      const Bytes device = Block(d.block, channel);
      const std::size_t shown = d.way == Way::Direct ? std::min(device.size(), hostSize) : hostSize;
      ASSERT_GE(device.size(), std::size_t(d.from) + shown);
      EXPECT_EQ(host.Part(0, shown), Bytes(device.begin() + d.from, device.begin() + d.from + shown));
      EXPECT_TRUE(host.SentinelOutside(0, shown)) << "bytes written beyond what the block gives";
      break;
    }
    case Way::Slots: {
      expected.push_back(GetLine(d.block, channel, transfer, all ? d.allWait : wait));
      const Bytes device = Block(d.block, channel);
      const std::size_t at = all ? 0 : std::size_t(channel) * std::size_t(d.size);
      ASSERT_EQ(device.size(), std::size_t(transfer));
      EXPECT_EQ(host.Part(at, device.size()), device);
      if (d.clearsArray && !all) {
        EXPECT_EQ(host.Part(0, at), Bytes(at, 0));
        EXPECT_EQ(host.Part(at + device.size(), hostSize - at - device.size()),
                  Bytes(hostSize - at - device.size(), 0));
        EXPECT_TRUE(host.SentinelOutside(0, hostSize));
      } else {
        EXPECT_TRUE(host.SentinelOutside(at, device.size()));
      }
      break;
    }
    case Way::ChannelBlock: {
      expected.push_back("GetChannelBlock(" + N(m_handle) + ", " + N(channel) + ", ptr, " + N(wait) + ") -> 1");
      std::int32_t head[2] = {};
      std::memcpy(head, host.data(), sizeof head);
      EXPECT_EQ(head[0], channel);
      EXPECT_EQ(head[1], d.size);
      EXPECT_TRUE(host.SentinelOutside(0, hostSize));
      break;
    }
    case Way::Condition: {
      const int returned = std::min(d.size, StoredSize(d.block, channel));
      expected.push_back("NET_SDK_GetDevConfigV2(" + N(m_handle) + ", " + N(d.block) + ", " + N(channel) + ", ptr, " +
                         N(d.inputSize) + ", ptr, " + N(d.size) + ", &" + N(returned) + ", " + N(wait) + ") -> 1");
      const Bytes device = Block(d.block, channel, d.size);
      EXPECT_EQ(host.Part(0, device.size()), device);
      EXPECT_TRUE(host.SentinelOutside(0, hostSize));
      break;
    }
    default:
      FAIL() << "not a plain read";
  }
  EXPECT_EQ(kvsdk_test::Journal(), expected);

  // A failed read answers false and leaves the host record alone.
  const std::string fault = d.way == Way::ChannelBlock ? std::string("GetChannelBlock")
                            : d.way == Way::Condition  ? FaultOf("NET_SDK_GetDevConfigV2", d.block)
                                                       : FaultOf("GetConfig", d.block);
  Sim_FaultNext(fault.c_str(), 0);
  HostRecord untouched(hostSize);
  EXPECT_FALSE(Get(id, hostChannel, untouched.data(), condition.data())) << JournalText();
  EXPECT_TRUE(untouched.SentinelOutside(0, 0)) << "a failed read wrote to the host record";
  EXPECT_EQ(kvsdk_test::Journal().size(), 1u) << JournalText();
  Sim_FaultClear();
}

void ConfigRows::CheckWrite(int id, const Direction& d, int hostChannel) {
  SCOPED_TRACE("write of id " + N(id) + " channel " + N(hostChannel));
  if (d.way == Way::Control) {
    HostRecord record(4);
    EXPECT_TRUE(Set(id, hostChannel, record.data()));
    EXPECT_EQ(kvsdk_test::Journal(), std::vector<std::string>{ControlLine(d.block, d.wait)});
    Sim_FaultNext(FaultOf("DeviceControl", d.block).c_str(), 0);
    EXPECT_FALSE(Set(id, hostChannel, record.data())) << "the control's answer is the answer";
    Sim_FaultClear();
    return;
  }
  const int channel = ChannelOf(d, hostChannel);
  const bool all = d.way == Way::Slots && channel == -1;
  const int transfer = all ? 64 * d.size : d.size;
  const std::size_t hostSize = d.way == Way::Slots ? std::size_t(64 * d.size) : std::size_t(d.size);
  const std::size_t from = d.way == Way::Slots && !all ? std::size_t(channel) * std::size_t(d.size) : 0;
  const int wait = all ? d.allWait : d.wait;

  if (d.allChannelsOnly) {
    HostRecord record(hostSize, true);
    EXPECT_FALSE(Set(id, kHostChannel, record.data()));
    EXPECT_EQ(kvsdk_test::Journal(), std::vector<std::string>{}) << "a channel other than -1 is refused";
  }

  HostRecord record(hostSize, true);
  const HostRecord original = record;
  ASSERT_TRUE(Set(id, hostChannel, record.data())) << JournalText();
  EXPECT_EQ(kvsdk_test::Journal(), std::vector<std::string>{SetLine(d.block, channel, transfer, wait)});
  EXPECT_EQ(Block(d.block, channel, transfer), original.Part(from, std::size_t(transfer)));
  EXPECT_EQ(record.bytes, original.bytes) << "the write changed the host record";

  // The answer rules: -11401 restarts where the row says R; -10005 answers the flag where the row
  // has one; any other failure is false.
  const std::string fault = FaultOf("SetConfig", d.block);
  Sim_FaultNext(fault.c_str(), -11401);
  EXPECT_EQ(Set(id, hostChannel, record.data()), d.restart);
  std::vector<std::string> expected{SetLine(d.block, channel, transfer, wait, -11401)};
  if (d.restart) expected.push_back(ControlLine(0, 5000));
  EXPECT_EQ(kvsdk_test::Journal(), expected);
  if (d.restart) {
    Sim_FaultNext(fault.c_str(), -11401);
    Sim_FaultNext("DeviceControl#0", 0);
    EXPECT_FALSE(Set(id, hostChannel, record.data())) << "a restart that fails";
  }
  for (const std::int32_t flag : {0, 1}) {
    if (d.busyFlagAt >= 0) std::memcpy(record.data() + d.busyFlagAt, &flag, 4);
    Sim_FaultNext(fault.c_str(), -10005);
    EXPECT_EQ(Set(id, hostChannel, record.data()), d.busyFlagAt >= 0 && flag != 0) << "busy, flag " << flag;
  }
  Sim_FaultNext(fault.c_str(), 0);
  EXPECT_FALSE(Set(id, hostChannel, record.data()));
  Sim_FaultClear();
}

// Channels a direction runs with: the host channel, and -1 too for per-channel arrays.
std::vector<int> ChannelsOf(const Direction& d) {
  if (d.way == Way::Slots) return {kHostChannel, -1};
  if (d.allChannelsOnly) return {-1};
  return {kHostChannel};
}

TEST_F(ConfigRows, EveryPlainReadDoesWhatItsRowSays) {
  for (const Row& row : Transcription()) {
    if (row.get.way == Way::Converted || row.get.way == Way::None) continue;
    for (int channel : ChannelsOf(row.get)) CheckRead(row.id, row.get, channel);
  }
}

TEST_F(ConfigRows, EveryPlainWriteDoesWhatItsRowSays) {
  for (const Row& row : Transcription()) {
    if (row.set.way == Way::Converted || row.set.way == Way::None) continue;
    for (int channel : ChannelsOf(row.set)) CheckWrite(row.id, row.set, channel);
  }
}

TEST_F(ConfigRows, DirectionsNotProvidedAnswerFalseWithoutDeviceAccess) {
  for (const Row& row : Transcription()) {
    HostRecord record(128, true);
    const HostRecord original = record;
    if (row.get.way == Way::None) {
      EXPECT_FALSE(Get(row.id, kHostChannel, record.data())) << "read of id " << row.id;
      EXPECT_EQ(kvsdk_test::Journal(), std::vector<std::string>{}) << "read of id " << row.id;
    }
    if (row.set.way == Way::None) {
      EXPECT_FALSE(Set(row.id, kHostChannel, record.data())) << "write of id " << row.id;
      EXPECT_EQ(kvsdk_test::Journal(), std::vector<std::string>{}) << "write of id " << row.id;
    }
    EXPECT_EQ(record.bytes, original.bytes) << "id " << row.id;
  }
}

// The transcription and the adapter's table name the same ids, and agree on which directions are
// plain, converted or not provided; the values themselves are checked end to end above.
TEST(ConfigRowsTranscription, CoversEveryIdOfTheAdaptersTable) {
  using kvs::config::Via;
  const auto kindOf = [](Via via) {
    switch (via) {
      case Via::None: return Way::None;
      case Via::Handler: return Way::Converted;
      default: return Way::Copy;  // some plain way
    }
  };
  const auto plainOrNot = [](Way way) { return way == Way::None || way == Way::Converted ? way : Way::Copy; };
  const std::vector<Row> rows = Transcription();
  const kvs::config::TableView table = kvs::config::CommandTable();
  ASSERT_EQ(rows.size(), table.count);
  for (std::size_t i = 0; i < table.count; ++i) {
    const kvs::config::Row& theirs = table.rows[i];
    const Row& ours = rows[i];
    EXPECT_EQ(ours.id, theirs.id) << "row " << i;
    EXPECT_EQ(plainOrNot(ours.get.way), kindOf(theirs.get.via)) << "read of id " << ours.id;
    EXPECT_EQ(plainOrNot(ours.set.way), kindOf(theirs.set.via)) << "write of id " << ours.id;
  }
}

}  // namespace
