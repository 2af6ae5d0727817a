// LAN device search over the stand-in's answers: the count, the records filled and those left
// alone, the type mapping, the address text, the offered account, the raw bytes and the two
// diagnostic lines.
#include <cstring>

#include "kvsdk/search.h"
#include "kvsdk/vendor/netsdk_types.h"
#include "kvsdk_test_support.h"

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

constexpr uint8_t kUntouched = 0xA5;
const Lines kDiagLines = {"-----KvSearchDevice------------begin\n",
                          "-----KvSearchDevice------------end\n"};

class Search : public kvsdk_test::KvsdkTest {
 protected:
  void SetUp() override {
    KvsdkTest::SetUp();
    std::memset(devices, kUntouched, sizeof devices);
  }
  DevSearchInfo devices[KVS_SEARCH_MAX_DEVICES];
  int count = -7;
};

bool AllBytesAre(const void* data, std::size_t size, uint8_t value) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] != value) return false;
  return true;
}

// The three kv devices of the model answer, in model order; the host's records beyond them
// keep every byte.
TEST_F(Search, FillsOneRecordPerAnsweringDeviceAndLeavesTheRestAlone) {
  const char* types[] = {"1", "2", "0"};
  const int32_t kinds[] = {KVS_DEVKIND_NVR, KVS_DEVKIND_IPC, KVS_DEVKIND_DVR};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Sim_DeviceSet(("192.0.2.1" + std::to_string(i)).c_str(), "type", types[i]), 0);
  Kvs_InitSDK(42);
  Sim_JournalClear();
  kvsdk_test::DiagCapture diag;
  ASSERT_TRUE(Kvs_SearchDevice(devices, &count, 1500));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Journal(), Lines{"LanSearch(ptr, 31200, ptr, 1500, 0) -> 1"});
  EXPECT_EQ(diag.Lines(), kDiagLines);

  const char* addresses[] = {"192.0.2.10", "192.0.2.11", "192.0.2.12"};
  const char* macs[] = {"02:00:c0:00:02:0a", "02:00:c0:00:02:0b", "02:00:c0:00:02:0c"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DevSearchInfo& d = devices[i];
    EXPECT_STREQ(d.label, addresses[i]);
    EXPECT_STREQ(d.ipAddress, addresses[i]);
    EXPECT_STREQ(d.userName, "admin");
    EXPECT_TRUE(AllBytesAre(d.password, sizeof d.password, 0));
    EXPECT_EQ(d.port, 6036);
    EXPECT_STREQ(d.macAddress, macs[i]);
    EXPECT_EQ(d.adapterTag, 42);
    EXPECT_EQ(d.deviceKind, kinds[i]);
    EXPECT_TRUE(AllBytesAre(d.reserved260, sizeof d.reserved260, kUntouched));
    // The raw bytes are the entry's start: its name field and the address in network order.
    EXPECT_EQ(std::memcmp(d.vendorEntry + net_search_item::kAddress,
                          std::vector<uint8_t>{192, 0, 2, static_cast<uint8_t>(10 + i)}.data(), 4),
              0);
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(devices[0].vendorEntry), "kv-nvr");
  for (int i = 3; i < KVS_SEARCH_MAX_DEVICES; ++i)
    ASSERT_TRUE(AllBytesAre(&devices[i], sizeof devices[i], kUntouched)) << i;
}

// No device answering, a refused search, or an answer of 0 bytes: false, count and records
// untouched, both diagnostic lines written.
TEST_F(Search, NoAnswerLeavesCountAndRecordsAlone) {
  for (const char* device : {"192.0.2.10", "192.0.2.11", "192.0.2.12"})
    ASSERT_EQ(Sim_DeviceSet(device, "reachable", "no"), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) Sim_FaultNext("LanSearch", 0);
    kvsdk_test::DiagCapture diag;
    EXPECT_FALSE(Kvs_SearchDevice(devices, &count, 100));
    EXPECT_EQ(count, -7);
    EXPECT_TRUE(AllBytesAre(devices, sizeof devices, kUntouched));
    EXPECT_EQ(diag.Lines(), kDiagLines);
  }
}

// Library types 0..5 map to the host kinds; any other keeps the host's previous kind.
TEST_F(Search, DeviceTypesMapToHostKinds) {
  const std::pair<const char*, int32_t> cases[] = {
      {"0", KVS_DEVKIND_DVR}, {"1", KVS_DEVKIND_NVR}, {"2", KVS_DEVKIND_IPC},
      {"3", KVS_DEVKIND_HVR}, {"4", KVS_DEVKIND_IVR}, {"5", KVS_DEVKIND_MVR},
      {"9", 0x5A5A5A5A},      {"-1", 0x5A5A5A5A},     {"6", 0x5A5A5A5A}};
  for (const auto& [type, kind] : cases) {
    SCOPED_TRACE(type);
    ASSERT_EQ(Sim_DeviceSet("192.0.2.10", "type", type), 0);
    devices[0].deviceKind = 0x5A5A5A5A;
    ASSERT_TRUE(Kvs_SearchDevice(devices, &count, 10));
    EXPECT_EQ(devices[0].deviceKind, kind);
  }
}

TEST_F(Search, AddressInNetworkOrderBecomesDottedText) {
  ASSERT_EQ(Sim_DeviceSet("192.0.2.10", "address", "192.168.1.64"), 0);
  ASSERT_EQ(Sim_DeviceSet("192.0.2.11", "address", "255.0.10.1"), 0);
  ASSERT_TRUE(Kvs_SearchDevice(devices, &count, 10));
  EXPECT_STREQ(devices[0].label, "192.168.1.64");
  EXPECT_STREQ(devices[0].ipAddress, "192.168.1.64");
  EXPECT_STREQ(devices[1].ipAddress, "255.0.10.1");
  // The text is NUL-terminated; the bytes after the terminator stay as the host had them.
  EXPECT_EQ(static_cast<uint8_t>(devices[0].label[13]), kUntouched);

  const uint8_t address[4] = {10, 0, 0, 255};
  char text[16];
  kvsdk::Ipv4Text(address, text);
  EXPECT_STREQ(text, "10.0.0.255");
}

// Whatever the library's entry holds at the user and password places, the record offers
// "admin" with an empty password; the identifying text is copied as 32 bytes.
TEST(SearchEntry, RecordOffersAdminWithEmptyPasswordAndCopiesTheRawBytes) {
  uint8_t entry[net_search_item::kSize];
  for (std::size_t i = 0; i < sizeof entry; ++i) entry[i] = static_cast<uint8_t>(i * 7 + 1);
  const uint8_t address[4] = {192, 168, 1, 64};
  std::memcpy(entry + net_search_item::kAddress, address, 4);
  const int32_t port = 37777, type = 4;
  std::memcpy(entry + net_search_item::kPort, &port, 4);
  std::memcpy(entry + net_search_item::kDeviceType, &type, 4);

  DevSearchInfo record;
  std::memset(&record, 0xEE, sizeof record);
  kvsdk::FillDevSearchInfo(entry, -3, &record);
  EXPECT_STREQ(record.userName, "admin");
  EXPECT_TRUE(AllBytesAre(record.password, sizeof record.password, 0));
  EXPECT_EQ(record.port, 37777);
  EXPECT_EQ(record.deviceKind, KVS_DEVKIND_IVR);
  EXPECT_EQ(record.adapterTag, -3);
  EXPECT_STREQ(record.ipAddress, "192.168.1.64");
  EXPECT_EQ(std::memcmp(record.macAddress, entry + net_search_item::kIdentText, 32), 0);
  EXPECT_EQ(std::memcmp(record.vendorEntry, entry, 144), 0);
  EXPECT_TRUE(AllBytesAre(record.reserved260, sizeof record.reserved260, 0xEE));
}

// The count is the whole entries of the answer, at most the 100 the buffer holds.
TEST(SearchEntry, CountIsWholeEntriesOfTheAnswer) {
  const std::pair<int32_t, int> cases[] = {{312, 1},   {623, 1},   {624, 2},      {31200, 100},
                                           {31512, 100}, {311, 0}, {-312, 100}};
  for (const auto& [bytes, entries] : cases) EXPECT_EQ(kvsdk::SearchEntryCount(bytes), entries) << bytes;
}

}  // namespace
