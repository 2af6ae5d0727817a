// Cloud account and device list over the NpcMpiMonHttp stand-in: the login steps and the kept
// service, the failure lines, the paging of the device list, the kind-100 rule, the GBK names,
// the release, the settings, and the twelve pass-through account operations.
#include <QtGlobal>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kvsdk/cloud.h"
#include "kvsdk/vendor/npcmpimon_http.h"
#include "kvsdk_test_support.h"
#include "tests/common/portable_test.h"

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

constexpr uint8_t kUntouched = 0xA5;

// 25 devices registered to "alice" (ids CLOUD00..CLOUD24), and two of "bob" for the kind rule.
std::string ModelText() {
  std::string text;
  for (int i = 0; i < 25; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "CLOUD%02d", i);
    text += "[device cloud" + std::to_string(i) + "]\nfamily = kv\naddress = 192.0.2." +
            std::to_string(100 + i) + "\nid = " + id + "\ncloud-account = alice pass-a\n";
  }
  text += "[device named]\nfamily = kv\nid = NAMED1\ncloud-account = bob pass-b\n"
          "cloud-name = \xE5\x89\x8D\xE9\x97\xA8\ncloud-kind = 1\n";  // two Chinese characters
  text += "[device noid]\nfamily = kv\nid = IGNORED\nserial = ALT-SERIAL-7\ncloud-account = bob pass-b\n"
          "cloud-kind = 1\ncloud-id = -\n";
  text += "[device noid2]\nfamily = kv\nserial = ALT-8\ncloud-account = bob pass-b\ncloud-kind = 2\ncloud-id = -\n";
  return text;
}

class Cloud : public kvsdk_test::KvsdkTest {
 protected:
  void SetUp() override {
    KvsdkTest::SetUp();
    // One file per test: CTest runs the tests of this program in parallel processes.
    const std::string path = ::testing::TempDir() + kvstest::OwnFileName(std::string("kvsdk_cloud_model_") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
    std::ofstream(path) << ModelText();
    const int loaded = Sim_LoadDevicesFile(path.c_str());
    std::remove(path.c_str());
    ASSERT_EQ(loaded, 0);
    std::memset(devices, kUntouched, sizeof devices);
    Sim_JournalClear();
  }
  CloudDevInfo devices[12];
  int count = -9;
};

bool AllBytesAre(const void* data, std::size_t size, uint8_t value) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i)
    if (p[i] != value) return false;
  return true;
}

const Lines kFirstLogin = {
    "NPC_F_HTTP_GetBestNetIpFromDomain(\"api.cloud.example.com\", ptr) -> 0",
    "NPC_S_HTTP_SRV_INIT(\"192.0.2.200\", 8888, 0, \"ulmora_http\", \"***\", 2, \"c2.5.1.4\", \"4711825369\", 1) -> 1",
    "NPC_S_HTTP_SRV_GET_BEST_SERVER(1, \"alice\", ptr, ptr, ptr, ptr) -> 0",
    "NPC_S_HTTP_SRV_RESET(1, \"192.0.2.202\", 8888) -> 0",
    "NPC_S_HTTP_SRV_LOGIN(1, \"alice\", \"***\") -> 200",
};

// The service is created once; a second login asks for the best server, re-points and logs in.
TEST_F(Cloud, SecondLoginSkipsLookupAndCreation) {
  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  EXPECT_EQ(Journal(), kFirstLogin);
  Sim_JournalClear();
  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  EXPECT_EQ(Journal(), (Lines{kFirstLogin[2], kFirstLogin[3], kFirstLogin[4]}));
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonHttp.service"), 1);
}

// Each failure writes its line; a refused login keeps the service, a failed creation does not.
TEST_F(Cloud, FailuresWriteTheirLinesAndKeepWhatTheyShould) {
  kvsdk_test::DiagCapture diag;
  Sim_FaultNext("NPC_F_HTTP_GetBestNetIpFromDomain", -3);
  EXPECT_FALSE(KVS_LoginKvUser("alice", "pass-a"));
  Sim_FaultNext("NPC_S_HTTP_SRV_INIT", 0);
  EXPECT_FALSE(KVS_LoginKvUser("alice", "pass-a"));
  EXPECT_EQ(Journal().size(), 3u);  // lookup; lookup and creation
  EXPECT_FALSE(KVS_LoginKvUser("alice", "wrong"));
  Sim_JournalClear();
  EXPECT_TRUE(KVS_LoginKvUser("alice", "pass-a"));  // the refused login's service is used
  EXPECT_EQ(Journal().size(), 3u);
  EXPECT_EQ(diag.Lines(), (Lines{"GetBestNetIp error", "m_hshttpHandle error", "LOGIN False"}));
  for (const std::string& line : diag.Lines()) EXPECT_EQ(line.find("pass"), std::string::npos);
}

// The cloud service values are settings; the default host is an example domain.
TEST_F(Cloud, ServiceValuesComeFromTheSettings) {
  qputenv("KVSDK_CLOUD_API_HOST", "cloud.test.example.org");
  qputenv("KVSDK_CLOUD_PORT", "9443");
  qputenv("KVSDK_CLOUD_SERVICE_TAG", "tag2");
  qputenv("KVSDK_CLOUD_CLIENT_VERSION", "v9");
  qputenv("KVSDK_CLOUD_APP_ID", "1000000001");
  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  const Lines j = Journal();
  ASSERT_EQ(j.size(), 5u);
  EXPECT_EQ(j[0], "NPC_F_HTTP_GetBestNetIpFromDomain(\"cloud.test.example.org\", ptr) -> 0");
  EXPECT_EQ(j[1], "NPC_S_HTTP_SRV_INIT(\"192.0.2.200\", 9443, 0, \"tag2\", \"***\", 2, \"v9\", \"1000000001\", 1) -> 1");
  EXPECT_EQ(j[3], "NPC_S_HTTP_SRV_RESET(1, \"192.0.2.202\", 9443) -> 0");
}

// 25 devices in pages of 10: 10, 10, 5, then 0 (true); the records beyond the count untouched.
TEST_F(Cloud, DeviceListPages) {
  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  struct Page {
    int index, count;
  };
  for (const Page& p : {Page{0, 10}, Page{1, 10}, Page{2, 5}, Page{3, 0}, Page{100, 0}}) {
    SCOPED_TRACE(p.index);
    std::memset(devices, kUntouched, sizeof devices);
    count = -9;
    ASSERT_TRUE(KVS_GetKvDevList(0, p.index, 10, devices, &count));
    EXPECT_EQ(count, p.count);
    for (int i = 0; i < p.count; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "CLOUD%02d", p.index * 10 + i);
      EXPECT_STREQ(devices[i].deviceId, id);
      EXPECT_EQ(devices[i].kind, 1);
      EXPECT_STREQ(devices[i].name, ("cloud" + std::to_string(p.index * 10 + i)).c_str());
    }
    for (int i = p.count; i < 12; ++i) ASSERT_TRUE(AllBytesAre(&devices[i], sizeof devices[i], kUntouched)) << i;
  }
}

TEST_F(Cloud, KindOneWithoutIdentifierBecomesKind100WithTheAlternativeOne) {
  ASSERT_TRUE(KVS_LoginKvUser("bob", "pass-b"));
  ASSERT_TRUE(KVS_GetKvDevList(0, 0, 10, devices, &count));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(devices[0].kind, 1);
  EXPECT_STREQ(devices[0].deviceId, "NAMED1");
  EXPECT_EQ(devices[1].kind, KVS_CLOUD_KIND_ALTERNATE_ID);
  EXPECT_STREQ(devices[1].deviceId, "ALT-SERIAL-7");
  EXPECT_EQ(devices[2].kind, 2);  // only kind 1 takes the alternative identifier
  EXPECT_STREQ(devices[2].deviceId, "");
}

// The service hands out the name in code page 936; the host gets UTF-8: two Chinese characters
// are six bytes and a NUL, and the rest of the field is zero.
TEST_F(Cloud, GbkNameArrivesAsUtf8) {
  ASSERT_TRUE(KVS_LoginKvUser("bob", "pass-b"));
  ASSERT_TRUE(KVS_GetKvDevList(0, 0, 1, devices, &count));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(devices[0].name), "\xE5\x89\x8D\xE9\x97\xA8");
  EXPECT_TRUE(AllBytesAre(devices[0].name + 6, sizeof devices[0].name - 6, 0));
}

// A page size of 0 or less, or one whose buffer cannot be allocated, is refused before the
// service is asked; a refused list leaves the host's records alone.
TEST_F(Cloud, RefusedPagesLeaveEverythingAlone) {
  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  Sim_JournalClear();
  std::vector<int> sizes{0, -1, INT_MIN, INT_MAX};
  // On a 32-bit target this page size times the item size wraps to a few bytes; it must be refused,
  // not turned into a small buffer the service then overruns.
  if (sizeof(std::size_t) == 4) sizes.push_back(static_cast<int>(UINT32_MAX / NPC_HTTP_DEV_ITEM_SIZE + 1));
  for (int size : sizes) {
    SCOPED_TRACE(size);
    EXPECT_FALSE(KVS_GetKvDevList(0, 0, size, devices, &count));
  }
  EXPECT_EQ(Journal(), Lines{});
  Sim_FaultNext("NPC_S_HTTP_SRV_DEV_LIST", 500);
  EXPECT_FALSE(KVS_GetKvDevList(0, 0, 10, devices, &count));
  EXPECT_EQ(count, -9);
  EXPECT_TRUE(AllBytesAre(devices, sizeof devices, kUntouched));
}

// Without any login the list goes to the service with handle 0, which refuses it.
TEST_F(Cloud, ListWithoutServiceUsesHandleZero) {
  EXPECT_FALSE(KVS_GetKvDevList(0, 0, 10, devices, &count));
  EXPECT_EQ(Journal(), Lines{"NPC_S_HTTP_SRV_DEV_LIST(0, null, 0, 10, ptr, ptr) -> -1"});
}

TEST_F(Cloud, ImportendReleasesTheServiceAlsoWithoutLogin) {
  EXPECT_TRUE(KVS_Importend());
  EXPECT_EQ(Journal(), (Lines{"NPC_S_HTTP_SRV_LOGOUT(0) -> -1", "NPC_S_HTTP_SRV_UNINIT(0) -> -1"}));

  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  Sim_JournalClear();
  EXPECT_TRUE(KVS_Importend());
  EXPECT_EQ(Journal(), (Lines{"NPC_S_HTTP_SRV_LOGOUT(1) -> 200", "NPC_S_HTTP_SRV_UNINIT(1) -> 0"}));
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonHttp.service"), 0);
  Sim_JournalClear();
  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));  // a new service is created
  EXPECT_EQ(Journal().size(), 5u);
}

// Shutting the adapter down logs a held service out and releases it; the next core creates its
// own. Without a service, shut-down makes no call of the cloud service.
TEST_F(Cloud, UnInitLogsOutAndReleasesAHeldService) {
  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  Sim_JournalClear();
  Kvs_UnInitSDK();
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonHttp.service"), 0);
  Lines http;
  for (const auto& line : Journal())
    if (line.compare(0, 6, "NPC_S_") == 0) http.push_back(line);
  EXPECT_EQ(http, (Lines{"NPC_S_HTTP_SRV_LOGOUT(1) -> 200", "NPC_S_HTTP_SRV_UNINIT(1) -> 0"}));

  Sim_JournalClear();
  Kvs_UnInitSDK();
  for (const auto& line : Journal()) EXPECT_NE(line.compare(0, 6, "NPC_S_"), 0) << line;

  ASSERT_TRUE(KVS_LoginKvUser("alice", "pass-a"));
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonHttp.service"), 1);
  ASSERT_TRUE(KVS_GetKvDevList(0, 0, 10, devices, &count));
  EXPECT_EQ(count, 10);
}

// Logins racing on several threads share one service: none is created twice and left behind.
TEST_F(Cloud, RacingLoginsCreateOneService) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> ready{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        if (KVS_LoginKvUser("alice", "pass-a")) succeeded.fetch_add(1);
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(succeeded.load(), kThreads);
    ASSERT_EQ(Sim_OpenCount("NpcMpiMonHttp.service"), 1) << "round " << round;
    ASSERT_TRUE(KVS_Importend());
    ASSERT_EQ(Sim_OpenCount("NpcMpiMonHttp.service"), 0);
  }
}

// ---- The record conversion ------------------------------------------------------------------

std::vector<uint8_t> Item(int32_t kind, const std::string& nameGbk, const char* id, const char* altId) {
  std::vector<uint8_t> item(NPC_HTTP_DEV_ITEM_SIZE, 0);
  for (int i = 0; i < NPC_HTTP_DEV_ITEM_SIZE; ++i) item[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  std::memset(&item[NPC_HTTP_DEV_NAME], 0, NPC_HTTP_DEV_NAME_SIZE);
  std::memcpy(&item[NPC_HTTP_DEV_NAME], nameGbk.data(), std::min<std::size_t>(nameGbk.size(), NPC_HTTP_DEV_NAME_SIZE));
  std::memcpy(&item[NPC_HTTP_DEV_KIND], &kind, 4);
  std::memset(&item[NPC_HTTP_DEV_ID], 0, NPC_HTTP_DEV_ID_SIZE);
  std::memcpy(&item[NPC_HTTP_DEV_ID], id, std::strlen(id));
  std::memset(&item[NPC_HTTP_DEV_ALT_ID], 0, NPC_HTTP_DEV_ID_SIZE);
  std::memcpy(&item[NPC_HTTP_DEV_ALT_ID], altId, std::strlen(altId));
  return item;
}

TEST(CloudRecord, FieldsComeFromTheirOffsets) {
  const std::vector<uint8_t> item = Item(7, "cam", "ID-1", "ALT");
  CloudDevInfo r;
  std::memset(&r, 0xEE, sizeof r);
  kvsdk::FillCloudDevInfo(item.data(), &r);
  EXPECT_EQ(std::memcmp(r.shortText1, &item[0], 12), 0);
  EXPECT_EQ(std::memcmp(r.shortText2, &item[12], 12), 0);
  EXPECT_EQ(r.kind, 7);
  EXPECT_STREQ(r.name, "cam");
  EXPECT_TRUE(AllBytesAre(r.name + 3, sizeof r.name - 3, 0));
  EXPECT_EQ(std::memcmp(r.deviceId, &item[440], 40), 0);
  EXPECT_EQ(std::memcmp(r.longText1, &item[522], 64), 0);
  EXPECT_EQ(std::memcmp(r.longText2, &item[586], 64), 0);
}

// A name whose UTF-8 form needs more than 127 bytes is cut before the first character that does
// not fit whole, and NUL-terminated.
TEST(CloudRecord, LongNamesAreCutAtACharacterBoundary) {
  std::string chinese;
  for (int i = 0; i < 64; ++i) chinese += "\xC7\xB0";  // 128 bytes, no terminator: 192 in UTF-8
  CloudDevInfo r;
  kvsdk::FillCloudDevInfo(Item(1, chinese, "X", "").data(), &r);
  EXPECT_EQ(std::strlen(r.name), 126u);  // 42 characters of three bytes
  std::string expected;
  for (int i = 0; i < 42; ++i) expected += "\xE5\x89\x8D";
  EXPECT_EQ(std::string(r.name), expected);

  std::string mixed = "a" + chinese.substr(0, 126);  // 1 + 63 characters: 1 + 189 bytes
  kvsdk::FillCloudDevInfo(Item(1, mixed, "X", "").data(), &r);
  EXPECT_EQ(std::strlen(r.name), 127u);  // 'a' and 42 characters fill it exactly

  kvsdk::FillCloudDevInfo(Item(1, std::string(128, 'z'), "X", "").data(), &r);
  EXPECT_EQ(std::string(r.name), std::string(127, 'z'));
}

TEST(CloudRecord, PageCountTable) {
  struct Case {
    int total, index, size, count;
  };
  for (const Case& c : {Case{25, 0, 10, 10}, Case{25, 1, 10, 10}, Case{25, 2, 10, 5}, Case{25, 3, 10, 0},
                        Case{0, 0, 10, 0}, Case{10, 1, 10, 0}, Case{INT_MAX, INT_MAX, INT_MAX, 0},
                        Case{INT_MAX, 0, INT_MAX, INT_MAX}, Case{-4, 0, 10, 0}})
    EXPECT_EQ(kvsdk::CloudPageCount(c.total, c.index, c.size), c.count)
        << c.total << " " << c.index << " " << c.size;
}

// ---- Pass-through account operations ---------------------------------------------------------

// Each export hands its arguments to its library function in order and returns its answer. The
// stand-in answers 0 when the first argument is given, -1 when it is null (the journal shows
// the order through the null positions); the Ali ones need the library's Ali module.
TEST_F(Cloud, PassThroughOperationsForwardInOrder) {
  Kvs_InitSDK(0);  // starts the Ali module
  Sim_JournalClear();
  int a = 0, b = 0;
  const KvsOpaqueArg x = reinterpret_cast<KvsOpaqueArg>(&a), y = reinterpret_cast<KvsOpaqueArg>(&b);
  EXPECT_EQ(KVS_LoginUser(x, 0, y), 0);
  EXPECT_EQ(KVS_GetDeviceList(0, x, 0), -1);
  EXPECT_EQ(KVS_LoginAliUser(x, y, 0), 0);
  EXPECT_EQ(KVS_GetAliDeviceList(x), 0);
  EXPECT_EQ(KVS_Registered(0), -1);
  EXPECT_EQ(KVS_UserRegCheck(x, 0, 0), 0);
  EXPECT_EQ(KVS_ForgetPwd(x), 0);
  EXPECT_EQ(KVS_ForgetPwdCheck(0, 0, y), -1);
  EXPECT_EQ(KVS_AddDevice(x, 0), 0);
  EXPECT_EQ(KVS_DecDevice(y), 0);
  EXPECT_EQ(KVS_DeviceEdit(0, y), -1);
  Sim_FaultNext("NET_SDK_DeviceShare", 12345);
  EXPECT_EQ(KVS_DeviceShare(x, 0, y, 0), 12345);
  EXPECT_EQ(Journal(), (Lines{
                           "NET_SDK_DanaLoginUser(ptr, null, ptr) -> 0",
                           "NET_SDK_DanaGetDeviceList(null, ptr, null) -> -1",
                           "NET_SDK_AliLoginUser(ptr, ptr, null) -> 0",
                           "NET_SDK_AliGetDeviceList(ptr) -> 0",
                           "NET_SDK_Registered(null) -> -1",
                           "NET_SDK_UserRegCheck(ptr, null, null) -> 0",
                           "NET_SDK_ForgetPwd(ptr) -> 0",
                           "NET_SDK_ForgetPwdCheck(null, null, ptr) -> -1",
                           "NET_SDK_AddDevice(ptr, null) -> 0",
                           "NET_SDK_DecDevice(ptr) -> 0",
                           "NET_SDK_DeviceEdit(null, ptr) -> -1",
                           "NET_SDK_DeviceShare(ptr, null, ptr, null) -> 12345",
                       }));
  Kvs_UnInitSDK();  // stops the Ali module
  Sim_JournalClear();
  EXPECT_EQ(KVS_LoginAliUser(x, y, y), -1);
  EXPECT_EQ(KVS_LoginUser(x, y, y), 0);
}

}  // namespace
