// LAN device search over the Sadp stand-in: the entries, the kinds, the 100-entry limit, no
// de-duplication, the adapter tag, the password setting, refusals and serialised searches.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "hc_fixture.h"
#include "tests/common/portable_test.h"

namespace {

using hctest::DiagCapture;
using hctest::Journal;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr int kWaitMs = 300;  // the stand-in answers at once; this leaves room on a loaded machine

struct Found {
  bool ok = false;
  int count = -1;
  std::vector<DevSearchInfo> entries;
};

Found Search(int waitMs = kWaitMs) {
  Found found;
  found.entries.resize(KVS_SEARCH_MAX_DEVICES);
  found.ok = Kvs_SearchDevice(found.entries.data(), &found.count, waitMs);
  found.entries.resize(static_cast<size_t>(std::max(found.count, 0)));
  return found;
}

const DevSearchInfo* EntryOf(const Found& found, const std::string& address) {
  for (const auto& e : found.entries)
    if (address == e.ipAddress) return &e;
  return nullptr;
}

size_t CountStarting(const Lines& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

using DeviceSearch = hctest::Adapter;

TEST_F(DeviceSearch, TheModelsDevicesAnswerWithTheirDetails) {
  DiagCapture diag;
  Found found = Search();
  EXPECT_TRUE(found.ok);
  ASSERT_EQ(found.count, 2);
  const DevSearchInfo* nvr = EntryOf(found, "192.0.2.20");
  const DevSearchInfo* ipc = EntryOf(found, "192.0.2.21");
  ASSERT_TRUE(nvr && ipc);
  EXPECT_STREQ(nvr->label, "HN-7608");
  EXPECT_STREQ(nvr->userName, "admin");
  EXPECT_STREQ(nvr->password, "12345");
  EXPECT_EQ(nvr->port, 8000);
  EXPECT_STREQ(nvr->macAddress, "02:00:c0:00:02:14");
  EXPECT_EQ(nvr->deviceKind, KVS_DEVKIND_NVR);
  EXPECT_EQ(nvr->adapterTag, 4);
  EXPECT_EQ(ipc->deviceKind, KVS_DEVKIND_IPC);
  DevSearchInfo untouched;
  std::memset(&untouched, 0, sizeof untouched);
  EXPECT_EQ(std::memcmp(nvr->reserved260, untouched.reserved260, sizeof untouched.reserved260), 0);
  EXPECT_EQ(std::memcmp(nvr->vendorEntry, untouched.vendorEntry, sizeof untouched.vendorEntry), 0);
  EXPECT_EQ(Journal(), (Lines{"SADP_Start_V30(ptr, 0, null) -> 1", "SADP_SetAutoRequestInterval(15) -> 1",
                              "SADP_Stop() -> 1"}));
  EXPECT_TRUE(diag.Has("SADP_Stop--before\n"));
  EXPECT_FALSE(diag.Has("SADP_Stop---error\n"));
  EXPECT_EQ(CountStarting(diag.Lines(), "DEVICE_FIND_CALLBACK m_DeviceIndex "), 2u);
  EXPECT_TRUE(diag.Has("DEVICE_FIND_CALLBACK m_DeviceIndex 1"));
  EXPECT_EQ(Sim_OpenCount("Sadp.run"), 0);
}

TEST_F(DeviceSearch, KindsComeFromTheDeviceTypeWord) {
  const struct {
    int type;
    int kind;
  } cases[] = {{2203, 4}, {701, 4}, {700, 1}, {45, 2}, {20, 4}, {26, 1}, {2207, 1}, {69, 2}};
  std::string text;
  for (size_t i = 0; i < std::size(cases); ++i) {
    char section[200];
    std::snprintf(section, sizeof section, "[device d%zu]\nfamily = hc\naddress = 192.0.2.%zu\nport = 8000\ntype = %d\n\n",
                  i, 100 + i, cases[i].type);
    text += section;
  }
  std::string path = ::testing::TempDir() + kvstest::OwnFileName("hcsdk_search_kinds.devices");
  std::ofstream(path) << text;
  const int loaded = Sim_LoadDevicesFile(path.c_str());
  std::remove(path.c_str());
  ASSERT_EQ(loaded, 0);
  DiagCapture diag;
  Found found = Search();
  ASSERT_EQ(found.count, static_cast<int>(std::size(cases)));
  int fallbacks = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const DevSearchInfo* e = EntryOf(found, "192.0.2." + std::to_string(100 + i));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->deviceKind, cases[i].kind) << "type " << cases[i].type;
    fallbacks += cases[i].kind == KVS_DEVKIND_DVR ? 1 : 0;
  }
  // Written around the store of every fallback kind.
  EXPECT_EQ(CountStarting(diag.Lines(), "wo hao xiang yao beng le"), static_cast<size_t>(fallbacks));
  EXPECT_EQ(CountStarting(diag.Lines(), "wo  beng le"), static_cast<size_t>(fallbacks));
}

TEST_F(DeviceSearch, TheHundredAndFirstAnswerIsDropped) {
  ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "sadp-answers", "101"), 0);
  DiagCapture diag;
  Found found = Search();
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.count, 100);
  for (const auto& e : found.entries) EXPECT_STREQ(e.ipAddress, "192.0.2.20");  // the camera's answer came too late
  // Every answer fetches the core; only the 100 stored ones write the entry lines.
  std::string core = "DEVICE_FIND_CALLBACK " + std::to_string(reinterpret_cast<intptr_t>(Core()));
  EXPECT_EQ(std::count(diag.Lines().begin(), diag.Lines().end(), core), 102);
  EXPECT_EQ(CountStarting(diag.Lines(), "DEVICE_FIND_CALLBACK pCurDevSearchInfo "), 100u);
  EXPECT_TRUE(diag.Has("DEVICE_FIND_CALLBACK m_DeviceIndex 99"));
}

TEST_F(DeviceSearch, ADeviceAnsweringTwiceFillsTwoIdenticalEntries) {
  ASSERT_EQ(Sim_DeviceSet("192.0.2.21", "sadp-answers", "2"), 0);
  Found found = Search();
  ASSERT_EQ(found.count, 3);
  EXPECT_STREQ(found.entries[1].ipAddress, "192.0.2.21");
  EXPECT_EQ(std::memcmp(&found.entries[1], &found.entries[2], sizeof(DevSearchInfo)), 0);
}

TEST(SearchTag, FourBeforeInitAndTheInitTagAfter) {
  Sim_Reset();
  Kvs_UnInitSDK();  // a fresh core that was never started
  Found before = Search();
  ASSERT_EQ(before.count, 2);
  for (const auto& e : before.entries) EXPECT_EQ(e.adapterTag, 4);
  ASSERT_TRUE(Kvs_InitSDK(7));
  Found after = Search();
  ASSERT_EQ(after.count, 2);
  for (const auto& e : after.entries) EXPECT_EQ(e.adapterTag, 7);
  Kvs_UnInitSDK();
}

// Each search offers exactly the current setting, the rest of the 64-byte field zero (a shorter
// setting after a longer one keeps none of its tail; one too long is cut to 63 bytes), and the
// setting never reaches a diagnostic line.
TEST_F(DeviceSearch, ThePasswordOfferedIsExactlyTheSettingAndStaysSecret) {
  const std::string tooLong(70, 'k');
  const struct {
    const char* setting;  // null: unset, the default
    std::string offered;
  } cases[] = {{"lan-Secret9", "lan-Secret9"}, {nullptr, "12345"}, {tooLong.c_str(), tooLong.substr(0, 63)},
               {"ab", "ab"}};
  DiagCapture diag;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    ASSERT_EQ(kvstest::SetEnv("HCSDK_DEFAULT_PASSWORD", c.setting), 0);
    Found found = Search(50);
    ASSERT_GT(found.count, 0);
    char expected[sizeof(DevSearchInfo::password)] = {};
    std::memcpy(expected, c.offered.data(), c.offered.size());
    for (const auto& e : found.entries)
      EXPECT_EQ(std::memcmp(e.password, expected, sizeof expected), 0) << std::string(e.password, sizeof e.password);
  }
  kvstest::SetEnv("HCSDK_DEFAULT_PASSWORD", nullptr);
  ASSERT_FALSE(diag.Lines().empty());
  for (const auto& line : diag.Lines())
    for (const char* secret : {"lan-Secret9", "kkkkkkkk"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(DeviceSearch, ALibraryThatCannotStartLeavesTheArrayAndCountsZero) {
  Sim_FaultNext("SADP_Start_V30", 0);
  std::vector<DevSearchInfo> entries(KVS_SEARCH_MAX_DEVICES);
  std::memset(entries.data(), 0x5a, entries.size() * sizeof(DevSearchInfo));
  int count = 9;
  EXPECT_FALSE(Kvs_SearchDevice(entries.data(), &count, kWaitMs));
  EXPECT_EQ(count, 0);
  for (size_t i = 0; i < entries.size() * sizeof(DevSearchInfo); ++i)
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(entries.data())[i], 0x5a);
  EXPECT_EQ(Journal(), Lines{"SADP_Start_V30(ptr, 0, null) -> 0"});
}

TEST_F(DeviceSearch, AFailedStopIsReportedButTheAnswersAreDelivered) {
  Sim_FaultNext("SADP_Stop", 0);
  DiagCapture diag;
  Found found = Search();
  EXPECT_FALSE(found.ok);
  EXPECT_EQ(found.count, 2);
  EXPECT_TRUE(diag.Has("SADP_Stop---error\n"));
  EXPECT_TRUE(Search().ok);  // the next search starts again
}

// A wait of 0 (or below) does not sleep: the library is started and stopped at once, and the
// count is exactly the answers the adapter took in before the stop, each a complete entry of one
// of the devices (how many arrive in time is the library's matter).
TEST_F(DeviceSearch, WaitZeroStopsAtOnceAndReportsExactlyWhatArrived) {
  for (int wait : {0, 0, 0, -5}) {
    SCOPED_TRACE(wait);
    Sim_JournalClear();
    DiagCapture diag;
    auto started = std::chrono::steady_clock::now();
    Found found = Search(wait);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(found.ok);
    EXPECT_EQ(Journal(), (Lines{"SADP_Start_V30(ptr, 0, null) -> 1", "SADP_SetAutoRequestInterval(15) -> 1",
                                "SADP_Stop() -> 1"}));
    EXPECT_EQ(found.count, static_cast<int>(CountStarting(diag.Lines(), "DEVICE_FIND_CALLBACK pCurDevSearchInfo ")));
    for (const auto& e : found.entries) {
      EXPECT_TRUE(std::string(e.ipAddress) == "192.0.2.20" || std::string(e.ipAddress) == "192.0.2.21") << e.ipAddress;
      EXPECT_EQ(e.port, 8000);
      EXPECT_STREQ(e.userName, "admin");
    }
  }
}

// Two searches at once run one after the other, each with its own complete result.
TEST_F(DeviceSearch, ConcurrentSearchesAreSerialised) {
  Found first, second;
  auto started = std::chrono::steady_clock::now();
  std::thread other([&] { second = Search(200); });
  first = Search(200);
  other.join();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(second.count, 2);
  const Lines run{"SADP_Start_V30(ptr, 0, null) -> 1", "SADP_SetAutoRequestInterval(15) -> 1", "SADP_Stop() -> 1"};
  Lines twice = run;
  twice.insert(twice.end(), run.begin(), run.end());
  EXPECT_EQ(Journal(), twice);
}

// Kvs_UnInitSDK while a search waits on another thread: the core lives on until the search has
// returned (it is destroyed after the search's last line), and the search reports its answers.
TEST_F(DeviceSearch, UnInitDuringASearchDestroysTheCoreOnlyAfterItReturns) {
  DiagCapture diag;
  Found found;
  std::thread searching([&found] { found = Search(); });
  for (int i = 0; i < 2500 && CountStarting(Journal(), "SADP_Start_V30(") == 0; ++i)
    std::this_thread::sleep_for(1ms);
  Kvs_UnInitSDK();
  searching.join();
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.count, 2);
  const Lines& lines = diag.Lines();
  auto stop = std::find(lines.begin(), lines.end(), "SADP_Stop--before\n");
  auto deleted = std::find_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind(" s_rerConnect delete ", 0) == 0; });
  ASSERT_NE(stop, lines.end());
  ASSERT_NE(deleted, lines.end());
  std::string all;
  for (const auto& l : lines) all += "[" + l + "]";
  EXPECT_LT(stop - lines.begin(), deleted - lines.begin()) << all;
}

}  // namespace
