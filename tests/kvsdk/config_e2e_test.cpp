// Device configuration end to end: a host logs in to a simulated device through Kvs_LoginDevice
// and reads and writes its configuration through the exports; the NetSdkModule stand-in's store
// keeps what was written, and the tests look at its blocks and at the journal.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kvsdk/config/config_table.h"
#include "login_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using kvsdk_login_test::CountOf;
using kvsdk_login_test::LineOf;

class ConfigE2E : public kvsdk_login_test::NvrLoginTest {
 protected:
  bool Get(int id, int channel, Bytes& record, int wait = 0, int subKind = 0, void* condition = nullptr,
           bool raw = false) {
    return Kvs_GetDevConfig(m_handle, id, channel, condition, record.data(), wait, subKind, raw);
  }
  bool Set(int id, int channel, Bytes& record, int option = 0, bool raw = false) {
    return Kvs_SetDevConfig(m_handle, id, channel, record.data(), option, raw);
  }
  // The block as the device keeps it.
  static Bytes Block(int block, int channel) {
    const int size = Sim_ConfigBlockGet(kNvr, block, channel, nullptr, 0);
    if (size < 0) return {};
    Bytes bytes(static_cast<std::size_t>(size));
    Sim_ConfigBlockGet(kNvr, block, channel, bytes.data(), size);
    return bytes;
  }
  std::string H() const { return std::to_string(m_handle); }
};

// The journal as one text, for failure messages.
std::string JournalText() {
  std::string text(static_cast<std::size_t>(Sim_JournalText(nullptr, 0)) + 1, '\0');
  Sim_JournalText(text.data(), static_cast<int>(text.size()));
  return text;
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Slice(const Bytes& b, std::size_t offset, std::size_t width) {
  if (offset + width > b.size()) return {};
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(offset), b.begin() + static_cast<std::ptrdiff_t>(offset + width));
}
void Put(Bytes& b, std::size_t offset, const Bytes& value) { std::copy(value.begin(), value.end(), b.begin() + static_cast<std::ptrdiff_t>(offset)); }

// ---- every id with both directions: read, write back, read again; then a changed field ------

// A field of the host record and where the device keeps it.
struct Probe {
  std::size_t hostOffset;
  std::string hostBytes;
  int block;
  int blockChannel;
  std::size_t blockOffset;
  std::string blockBytes;
};

struct RoundTrip {
  int id;
  int size;      // host record
  int channel;
  int kind;      // subKind and option
  Probe probe;   // block 0: the write does not store the record
  std::size_t skip = 0;  // leading bytes that change on their own (the device clock)
};

std::ostream& operator<<(std::ostream& out, const RoundTrip& c) { return out << "id " << c.id << " kind " << c.kind; }

Probe Copy(std::size_t hostOffset, int block, int blockChannel, std::size_t blockOffset) {
  return {hostOffset, "\x5A\xA5\x3C\xC3", block, blockChannel, blockOffset, "\x5A\xA5\x3C\xC3"};
}
Probe Int(std::size_t hostOffset, int block, int blockChannel, std::size_t blockOffset) {
  return {hostOffset, std::string("\x2A\0\0\0", 4), block, blockChannel, blockOffset, std::string("\x2A\0\0\0", 4)};
}
constexpr std::size_t kAlarmArea = 239104;  // 64 alarm entries of 3736 bytes
constexpr std::size_t kAlarmEntry4 = 16 + 4 * 3736;

const RoundTrip kRoundTrips[] = {
    {32, 20484, -1, 0, {}},
    {41, 112, -1, 0, {0, std::string("192.0.2.77\0", 11), 20, -1, 64, "\xC0\x00\x02\x4D"}},
    {42, 11328, 20, 0, Int(8 + 20 * 168 + 132, 30, 20, 232)},
    {43, 3840, 5, 0, Copy(300, 21, 5, 0)},
    {44, 3840, 5, 0, Copy(304, 83, 5, 4)},
    {47, 192, -1, 0, Copy(120, 18, 0, 120), 32},
    {49, 2708996, -1, 0, {4 + 3 * 42328 + 56 + 552, std::string("10.0.0.9\0", 9), 106, 3, 24 + 1, std::string("10.0.0.9\0", 9)}},
    {50, 25344, -1, 0, Copy(2 * 396 + 10, 19, 2, 10)},
    {56, 5120, 2, 0, Copy(0, 78, 2, 0)},
    {57, 24, 2, 0, Copy(4, 78, 2, 4)},
    {58, 212, 2, 0, Copy(8, 134, 2, 8)},
    {61, 135432, 3, 0, Int(8 + 3 * 2116 + 8 + 28 + 4, 27, 3, 568 + 28 + 4)},
    {62, 256, -1, 0, Copy(10, 28, -1, 10)},
    {63, 717336, -1, 0, Int(kAlarmEntry4 + 16, 24, 4, 4)},
    {63, 717336, -1, 1, Int(kAlarmArea + kAlarmEntry4 + 16, 25, 4, 4)},
    {63, 717336, -1, 2, Int(2 * kAlarmArea + kAlarmEntry4 + 1624 + 4, 26, 4, 564 + 4)},
    {64, 239128, -1, 0, Int(kAlarmEntry4 + 16, 161, 4, 96)},
    {65, 239128, -1, 0, Int(kAlarmEntry4 + 16, 160, 4, 4)},
    {66, 4664, 2, 0, Copy(100, 89, 2, 100)},
    {67, 96, 2, 0, Copy(10, 143, -1, 10)},
    {68, 8, -1, 0, Copy(2, 43, -1, 2)},
    {69, 2184, -1, 0, Copy(100, 85, -1, 100)},
    {85, 124, 3, 0, Int(4, 32, -1, 4)},
    {101, 99328, 5, 0, Copy(5 * 1552 + 8, 23, 5, 8)},
    {111, 516, -1, 0, Copy(10, 36, -1, 10)},
    {113, 1680, -1, 0, Copy(10, 38, -1, 10)},
    {114, 524, -1, 0, Copy(500, 39, -1, 500)},
    {115, 540, -1, 0, Copy(530, 39, -1, 530)},
    {118, 1720, -1, 0, Copy(10, 57, -1, 10)},
    {119, 16, -1, 0, Copy(4, 65, -1, 4)},
    {120, 208, -1, 0, Copy(10, 60, -1, 10)},
    {121, 332, -1, 0, Copy(300, 59, -1, 300)},
    {122, 144, -1, 0, Copy(10, 37, -1, 10)},
    {123, 284, -1, 0, Copy(10, 66, -1, 10)},
    {125, 216, -1, 0, Copy(10, 41, -1, 10)},
    {126, 212, -1, 0, Copy(10, 42, -1, 10)},
    {127, 208, -1, 0, Copy(10, 40, -1, 10)},
    {128, 412, -1, 0, Copy(10, 73, -1, 10)},
    {129, 472, -1, 0, Copy(400, 44, -1, 400)},
    {130, 1380, -1, 0, Copy(10, 69, -1, 10)},
    {131, 68, -1, 0, Copy(10, 74, -1, 10)},
    {132, 124, -1, 0, Copy(10, 81, -1, 10)},
    {133, 68, -1, 0, Copy(10, 82, -1, 10)},
    {145, 324, 2, 0, Copy(10, 115, -1, 10)},
    {146, 4, 2, 0, Copy(0, 114, -1, 0)},
    {149, 288, 2, 0, Copy(100, 111, -1, 100)},
    {150, 1640, 2, 0, Copy(1000, 111, -1, 1000)},
    {153, 104, -1, 0, Copy(10, 104, -1, 10)},
    {154, 8, 2, 0, Copy(4, 112, -1, 4)},
    {168, 260, 2, 0, Copy(10, 168, 2, 10)},
};

class ConfigRoundTrip : public ConfigE2E, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ConfigRoundTrip, WhatIsReadWritesBackUnchangedAndAChangeReachesTheDevice) {
  const RoundTrip& c = GetParam();
  const std::size_t size = static_cast<std::size_t>(c.size);
  std::int32_t condition[8] = {-1};  // the list of id 32: every channel
  Bytes first(size, 0), second(size, 0);
  ASSERT_TRUE(Get(c.id, c.channel, first, 0, c.kind, condition));
  Bytes written = first;  // a write may fill fields of the record it is given (id 42's count)
  ASSERT_TRUE(Set(c.id, c.channel, written, c.kind)) << JournalText();
  ASSERT_TRUE(Get(c.id, c.channel, second, 0, c.kind, condition));
  EXPECT_TRUE(std::equal(first.begin() + static_cast<std::ptrdiff_t>(c.skip), first.end(),
                         second.begin() + static_cast<std::ptrdiff_t>(c.skip)))
      << "the record read after writing it back differs";

  if (c.probe.block == 0) {
    EXPECT_EQ(CountOf("DeviceControl"), 1);
    return;
  }
  const Probe& p = c.probe;
  Bytes changed = first;
  Put(changed, p.hostOffset, BytesOf(p.hostBytes));
  ASSERT_TRUE(Set(c.id, c.channel, changed, c.kind));
  EXPECT_EQ(Slice(Block(p.block, p.blockChannel), p.blockOffset, p.blockBytes.size()), BytesOf(p.blockBytes))
      << "block " << p.block << " channel " << p.blockChannel;
  Bytes third(size, 0);
  ASSERT_TRUE(Get(c.id, c.channel, third, 0, c.kind, condition));
  EXPECT_EQ(Slice(third, p.hostOffset, p.hostBytes.size()), BytesOf(p.hostBytes));
}

INSTANTIATE_TEST_SUITE_P(Ids, ConfigRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& param) {
                           return "id" + std::to_string(param.param.id) + "_kind" + std::to_string(param.param.kind);
                         });

// The table above holds every id of the command table that has both directions.
TEST(ConfigRoundTripTable, CoversEveryIdWithBothDirections) {
  const kvs::config::TableView table = kvs::config::CommandTable();
  for (std::size_t i = 0; i < table.count; ++i) {
    const kvs::config::Row& row = table.rows[i];
    if (row.get.via == kvs::config::Via::None || row.set.via == kvs::config::Via::None) continue;
    EXPECT_TRUE(std::any_of(std::begin(kRoundTrips), std::end(kRoundTrips), [&](const RoundTrip& c) { return c.id == row.id; }))
        << "id " << row.id;
  }
}

// ---- the answer rules -----------------------------------------------------------------------

struct RestartCase {
  int id;
  int channel;
  int size;
  int block;
  bool restarts;  // the write is marked R
};

class ConfigRestart : public ConfigE2E, public ::testing::WithParamInterface<RestartCase> {};

// A write answering -11401 restarts the device where the id is marked R, and is true when the
// restart succeeds; elsewhere it is false without a restart.
TEST_P(ConfigRestart, RestartRequiredAnswer) {
  const RestartCase& c = GetParam();
  Bytes record(static_cast<std::size_t>(c.size), 1);
  const std::string fault = "SetConfig#" + std::to_string(c.block);
  Sim_FaultNext(fault.c_str(), -11401);
  EXPECT_EQ(Set(c.id, c.channel, record), c.restarts);
  EXPECT_EQ(LineOf("DeviceControl"), c.restarts ? "DeviceControl(" + H() + ", 0, 5000) -> 1" : "");
  if (!c.restarts) return;
  Sim_FaultNext(fault.c_str(), -11401);
  Sim_FaultNext("DeviceControl", 0);
  EXPECT_FALSE(Set(c.id, c.channel, record));
  Sim_FaultNext(fault.c_str(), -10005);
  EXPECT_FALSE(Set(c.id, c.channel, record)) << "only -11401 restarts";
}

INSTANTIATE_TEST_SUITE_P(Ids, ConfigRestart,
                         ::testing::Values(RestartCase{66, 2, 4664, 89, true}, RestartCase{69, -1, 2184, 85, true},
                                           RestartCase{126, -1, 212, 42, true}, RestartCase{168, 2, 260, 168, true},
                                           RestartCase{121, -1, 332, 59, true}, RestartCase{62, -1, 256, 28, false},
                                           RestartCase{43, 5, 3840, 21, false}, RestartCase{129, -1, 472, 44, false}));

// Id 84: -10005 is accepted when the int32 at host offset 16 is non-zero; -11401 restarts.
TEST_F(ConfigE2E, Id84BusyAnswerDependsOnTheHostFlag) {
  Bytes record(40, 0);
  for (int flag : {0, 3}) {
    SCOPED_TRACE(flag);
    record[16] = static_cast<std::uint8_t>(flag);
    Sim_FaultNext("SetConfig#33", -10005);
    EXPECT_EQ(Set(84, -1, record), flag != 0);
  }
  EXPECT_EQ(CountOf("DeviceControl"), 0);
  Sim_FaultNext("SetConfig#33", -11401);
  EXPECT_TRUE(Set(84, -1, record));
  EXPECT_EQ(CountOf("DeviceControl"), 1);
  record[20] = 0x77;
  EXPECT_TRUE(Set(84, -1, record));
  EXPECT_EQ(Block(33, -1), record);
}

// A per-block fault touches that block only: a failing block 17 fails id 31, not id 62.
TEST_F(ConfigE2E, BlockFaultsApplyToTheirBlockOnly) {
  Sim_FaultAlways("GetConfig#17", 0);
  Bytes info(884, 0), other(256, 0);
  EXPECT_FALSE(Get(31, -1, info));
  EXPECT_TRUE(Get(62, -1, other));
  EXPECT_EQ(other, Block(28, -1));
}

// ---- waits ----------------------------------------------------------------------------------

TEST_F(ConfigE2E, HostWaitAndAQuarterOfItForId42) {
  Bytes record(1028, 0);
  for (int wait : {0, 700}) {
    ASSERT_TRUE(Get(53, 4, record, wait));
    EXPECT_EQ(LineOf("GetConfig"), "GetConfig(" + H() + ", 93, 0, ptr, 1028, &1028, " +
                                       std::to_string(wait == 0 ? 2000 : wait) + ") -> 1");
  }
  Bytes overlay(11328, 0);
  for (int wait : {800, 0}) {
    Sim_JournalClear();
    ASSERT_TRUE(Get(42, 3, overlay, wait));
    const auto lines = kvsdk_test::Journal();
    ASSERT_EQ(lines.size(), 4u);
    const std::string quarter = ", " + std::to_string(wait == 0 ? 500 : wait / 4) + ") -> 1";
    for (const auto& line : lines) EXPECT_EQ(line.substr(line.size() - quarter.size()), quarter) << line;
  }
}

// ---- raw pass-through and refused ids -------------------------------------------------------

// Raw names the vendor block by the host id, also an id the table does not list; the block size
// 0 asks for the whole block.
TEST_F(ConfigE2E, RawPassesTheIdAsTheBlockNumber) {
  Bytes record(8368, 0);
  ASSERT_TRUE(Get(3, -1, record, 0, 0, nullptr, true));
  EXPECT_EQ(LineOf("GetConfig"), "GetConfig(" + H() + ", 3, -1, ptr, 0, &8368, 2000) -> 1");
  EXPECT_EQ(record, Block(3, -1));
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 5);
  ASSERT_TRUE(Set(3, -1, record, 0, true));
  EXPECT_EQ(LineOf("SetConfig"), "SetConfig(" + H() + ", 3, -1, ptr, 0, 2000) -> 1");
  EXPECT_EQ(Block(3, -1), record);

  EXPECT_FALSE(Get(200, -1, record, 0, 0, nullptr, true)) << "the device has no block 200";
  EXPECT_EQ(LineOf("GetConfig"), "GetConfig(" + H() + ", 200, -1, ptr, 0, &0, 2000) -> 0");
}

TEST_F(ConfigE2E, UnlistedIdsAreRefusedWithoutDeviceAccess) {
  for (int id : {0, 3, 8, 30, 60, 80, 100, 151, 159, 170, -1}) {
    SCOPED_TRACE(id);
    Bytes record(64, 0xEE);
    EXPECT_FALSE(Get(id, -1, record));
    EXPECT_FALSE(Set(id, -1, record));
    EXPECT_EQ(record, Bytes(64, 0xEE));
  }
  EXPECT_EQ(kvsdk_test::Journal(), std::vector<std::string>{});
}

// ---- firmware build dates through the store --------------------------------------------------

struct DateCase {
  int id;
  const char* date;
  int readSize;   // of the block read
  int writeSize;  // of the block written
  int block;
  int hostSize;
};

class ConfigBuildDate : public ConfigE2E, public ::testing::WithParamInterface<DateCase> {};

TEST_P(ConfigBuildDate, SelectsTheBlockOfTheDate) {
  const DateCase& c = GetParam();
  ASSERT_EQ(Sim_DeviceSet(kNvr, "build-date", c.date), 0);
  Bytes record(static_cast<std::size_t>(c.hostSize), 0);
  ASSERT_TRUE(Get(c.id, -1, record));
  const std::string read = "GetConfig(" + H() + ", " + std::to_string(c.block) + ", -1, ptr, " + std::to_string(c.readSize);
  EXPECT_EQ(LineOf("GetConfig").substr(0, read.size()), read);
  const Bytes device = Block(c.block, -1);
  if (c.id != 49) {
    const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(c.readSize), record.size());
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(shown), device.begin()));
  }

  for (auto& b : record) b = static_cast<std::uint8_t>(b ^ 0x5A);
  ASSERT_TRUE(Set(c.id, -1, record));
  const std::string write = "SetConfig(" + H() + ", " + std::to_string(c.block) + ", -1, ptr, " + std::to_string(c.writeSize);
  EXPECT_EQ(LineOf("SetConfig").substr(0, write.size()), write);
  if (c.id == 49) return;
  const Bytes after = Block(c.block, -1);
  const std::size_t written = std::min<std::size_t>(static_cast<std::size_t>(c.writeSize), record.size());
  EXPECT_TRUE(std::equal(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(written), after.begin()));
  // The longer block keeps the device's bytes behind the host record.
  if (c.writeSize > c.hostSize) {
    EXPECT_EQ(Slice(after, 472, 100), Slice(device, 472, 100));
  }
}

INSTANTIATE_TEST_SUITE_P(Gates, ConfigBuildDate,
                         ::testing::Values(DateCase{121, "20171010", 268, 268, 59, 332},
                                           DateCase{121, "20171011", 332, 332, 59, 332},
                                           DateCase{129, "20180902", 472, 472, 44, 472},
                                           DateCase{129, "20180903", 472, 1816, 44, 472},
                                           DateCase{129, "20180904", 1816, 1816, 44, 472},
                                           DateCase{49, "20161220", 73472, 73472, 79, 2708996},
                                           DateCase{49, "20161221", 94464, 94464, 106, 2708996}),
                         [](const auto& param) { return "id" + std::to_string(param.param.id) + "_" + param.param.date; });

// ---- contents the device model gives --------------------------------------------------------

// Texts the device holds in code page 936 reach the host in UTF-8: channel titles (id 1), the
// list of id 32 (the recordings' type names), the account list (id 134).
TEST_F(ConfigE2E, DeviceTextsArriveInUtf8) {
  Bytes names(8448, 0);
  ASSERT_TRUE(Get(1, 0, names));
  EXPECT_STREQ(reinterpret_cast<const char*>(names.data() + 2 * 132 + 4), "\xE9\x80\x9A\xE9\x81\x93" "03");
  EXPECT_EQ(names[16 * 132 + 4], 0) << "the NVR has 16 channels";

  std::int32_t condition[8] = {1};
  Bytes list(20484, 0);
  ASSERT_TRUE(Get(32, -1, list, 0, 0, condition));
  std::int32_t count = 0;
  std::memcpy(&count, list.data(), 4);
  EXPECT_EQ(count, 7) << "the built-in recordings of channel 1";
  EXPECT_STREQ(reinterpret_cast<const char*>(list.data() + 4 + 24), "\xE5\xAE\x9A\xE6\x97\xB6");  // scheduled
  EXPECT_STREQ(reinterpret_cast<const char*>(list.data() + 4 + 56), "kvnvr_ch02_2026120108" "0000.rec");

  Bytes accounts(921364, 0);
  ASSERT_TRUE(Get(134, -1, accounts));
  EXPECT_STREQ(reinterpret_cast<const char*>(accounts.data() + 8200 + 4), "admin");
  EXPECT_STREQ(reinterpret_cast<const char*>(accounts.data() + 8200 + 36), "\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98");
}

// Id 31 from block 17 as the model builds it: the build date a test sets shows in the text.
TEST_F(ConfigE2E, DeviceInformationFollowsTheModel) {
  ASSERT_EQ(Sim_DeviceSet(kNvr, "build-date", "20190305"), 0);
  ASSERT_EQ(Sim_DeviceSet(kNvr, "build-time", "10:04:09"), 0);
  Bytes info(884, 0);
  ASSERT_TRUE(Get(31, -1, info));
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 832), "2019-03-05 10:04:09");
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data()), "NVR");
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 320), "V3.0.2.R07");
  ASSERT_EQ(Sim_DeviceSet(kNvr, "kind-code", "20"), 0);
  ASSERT_TRUE(Get(31, -1, info));
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data()), "N9000-16");
}

// Id 42 hands the title over as the device's bytes (code page 936) but takes a UTF-8 title on
// write: a UTF-8 title is stored in code page 936 in block 31 and comes back in that form. The
// record written back as read leaves the titles as the device has them.
TEST_F(ConfigE2E, OverlayTitleIsWrittenInUtf8AndReadInTheDeviceCodePage) {
  Bytes overlay(11328, 0);
  ASSERT_TRUE(Get(42, 2, overlay));
  const std::size_t title = 8 + 2 * 168 + 4;
  EXPECT_STREQ(reinterpret_cast<const char*>(overlay.data() + title), "\xCD\xA8\xB5\xC0" "03");
  const Bytes titlesBefore = Block(31, -1), overlayBefore = Block(30, 2);
  EXPECT_TRUE(Set(42, 2, overlay));
  EXPECT_EQ(Block(31, -1), titlesBefore);
  EXPECT_EQ(Block(30, 2), overlayBefore);

  std::memset(overlay.data() + title, 0, 128);
  std::strcpy(reinterpret_cast<char*>(overlay.data() + title), "\xE9\x97\xA8\xE5\x8F\xA3 2");  // "gate 2"
  ASSERT_TRUE(Set(42, 2, overlay));
  EXPECT_STREQ(reinterpret_cast<const char*>(Block(31, -1).data() + 2 * 64), "\xC3\xC5\xBF\xDA 2");
  EXPECT_STREQ(reinterpret_cast<const char*>(Block(30, 2).data() + 280), "\xE9\x97\xA8\xE5\x8F\xA3 2");
  Bytes again(11328, 0);
  ASSERT_TRUE(Get(42, 2, again));
  EXPECT_STREQ(reinterpret_cast<const char*>(again.data() + title), "\xC3\xC5\xBF\xDA 2");
}

// Titles whose device bytes read as UTF-8 for other characters (C4 A3: a letter code page 936
// lacks, which the conversion would erase; C3 A8: a letter it stores as A8 A8) survive a read
// and an unchanged write-back; a title with that letter written by the host is refused.
TEST_F(ConfigE2E, OverlayWriteBackKeepsTitlesAndRefusesWhatTheCodePageCannotHold) {
  const std::size_t title = 8 + 4 * 168 + 4;
  for (const std::string device : {"\xC4\xA3" "01", "\xC3\xA8" "01"}) {
    SCOPED_TRACE(::testing::PrintToString(device));
    Bytes titles = Block(31, -1);
    std::fill(titles.begin() + 4 * 64, titles.begin() + 5 * 64, 0);
    std::copy(device.begin(), device.end(), titles.begin() + 4 * 64);
    ASSERT_EQ(Sim_ConfigBlockSet(kNvr, 31, -1, titles.data(), static_cast<int>(titles.size())), 0);
    Bytes overlay(11328, 0);
    ASSERT_TRUE(Get(42, 4, overlay));
    EXPECT_TRUE(Set(42, 4, overlay));
    EXPECT_EQ(Block(31, -1), titles);
  }

  Bytes overlay(11328, 0);
  ASSERT_TRUE(Get(42, 4, overlay));
  const Bytes titles = Block(31, -1), channelOverlay = Block(30, 4);
  std::strcpy(reinterpret_cast<char*>(overlay.data() + title), "gate \xC4\xA3");
  Sim_JournalClear();
  EXPECT_FALSE(Set(42, 4, overlay));
  EXPECT_EQ(CountOf("SetConfig"), 0);
  EXPECT_EQ(Block(31, -1), titles);
  EXPECT_EQ(Block(30, 4), channelOverlay);
}

// Over-the-net configuration reaches the device whose MAC the network block names.
TEST_F(ConfigE2E, SetConfigOverNetWritesTheNetworkBlockOfTheDeviceWithThatMac) {
  Bytes network = Block(20, -1);
  ASSERT_EQ(network.size(), 144u);
  std::strcpy(reinterpret_cast<char*>(network.data() + 109), "renamed");
  EXPECT_EQ(KVS_SetConfigOverNet(1, 0, network.data(), 144, 0), 1);
  EXPECT_EQ(Block(20, -1), network);
  network[5] ^= 0xFF;
  EXPECT_EQ(KVS_SetConfigOverNet(1, 0, network.data(), 144, 0), 0) << "no device has that MAC";
}

}  // namespace
