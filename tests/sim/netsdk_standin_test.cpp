// The NetSdkModule stand-in: its exports and .def agree with the declaration header, the
// calls without a login journal and fail, faults, and events and alarms come on the library's
// own thread only while the library is started.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvsdk/vendor/netsdk_module.h"
#include "sim/core/sim_control.h"

namespace {

std::vector<std::string> Journal() {
  std::vector<std::string> lines;
  for (int i = 0; i < Sim_JournalCount(); ++i) {
    std::string line(static_cast<size_t>(Sim_JournalLine(i, nullptr, 0)) + 1, '\0');
    Sim_JournalLine(i, line.data(), static_cast<int>(line.size()));
    line.resize(line.size() - 1);
    lines.push_back(line);
  }
  return lines;
}

class NetSdkStandIn : public ::testing::Test {
 protected:
  void SetUp() override { Sim_Reset(); }
  void TearDown() override { Sim_Reset(); }
};

// ---- Exports ------------------------------------------------------------------------------

// The EXPORTS lines of the stand-in's .def, as the declaration header's lists give them.
std::vector<std::string> ExpectedDefExports() {
  std::vector<std::string> lines;
#define NETSDK_DEF_ORDINAL(ordinal, role) lines.push_back(NETSDK_SYMBOL_STRING(role) " @" #ordinal " NONAME");
#define NETSDK_DEF_NAMED(name) lines.push_back(#name);
  NETSDK_ORDINAL_OPERATIONS(NETSDK_DEF_ORDINAL)
  NETSDK_NAMED_OPERATIONS(NETSDK_DEF_NAMED)
#undef NETSDK_DEF_ORDINAL
#undef NETSDK_DEF_NAMED
  return lines;
}

TEST(NetSdkExports, DefFileAssignsTheOrdinalsOfTheOperationsTable) {
  std::ifstream in(NETSDK_DEF_FILE);
  ASSERT_TRUE(in) << NETSDK_DEF_FILE;
  std::vector<std::string> exports;
  bool inExports = false;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find(';'));
    std::istringstream words(line);
    std::string word, text;
    while (words >> word) text += (text.empty() ? "" : " ") + word;
    if (text.empty()) continue;
    if (text == "EXPORTS") {
      inExports = true;
    } else if (inExports) {
      exports.push_back(text);
    }
  }
  std::string expected;
  for (const auto& line : ExpectedDefExports()) expected += "    " + line + "\n";
  EXPECT_EQ(exports, ExpectedDefExports()) << "the EXPORTS section should read:\n" << expected;
}

// Every operation is declared (taking its address compiles) and exported under its C name.
TEST(NetSdkExports, EveryOperationIsDeclaredAndExported) {
  struct Declared {
    const char* name;
    int ordinal;  // 0 for the operations exported by name
    void* address;
  };
  std::vector<Declared> declared;
#define NETSDK_TAKE_ORDINAL(ordinal, role) \
  declared.push_back({NETSDK_SYMBOL_STRING(role), ordinal, reinterpret_cast<void*>(&NETSDK_SYMBOL(role))});
#define NETSDK_TAKE_NAMED(name) declared.push_back({#name, 0, reinterpret_cast<void*>(&name)});
  NETSDK_ORDINAL_OPERATIONS(NETSDK_TAKE_ORDINAL)
  NETSDK_NAMED_OPERATIONS(NETSDK_TAKE_NAMED)
#undef NETSDK_TAKE_ORDINAL
#undef NETSDK_TAKE_NAMED
  EXPECT_EQ(declared.size(), 42u + 17u);
#if defined(_WIN32)
  // The operations of the ordinal table are exported by ordinal only, the others by name.
  const HMODULE library = GetModuleHandleA("NetSdkModule.dll");
  ASSERT_NE(library, nullptr);
  for (const auto& d : declared) {
    const char* key = d.ordinal != 0 ? MAKEINTRESOURCEA(d.ordinal) : d.name;
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(library, key)), d.address) << d.name;
  }
#else
  for (const auto& d : declared) EXPECT_EQ(dlsym(RTLD_DEFAULT, d.name), d.address) << d.name;
#endif
}

// ---- Failures and faults --------------------------------------------------------------------

TEST_F(NetSdkStandIn, CallsWithoutALoginOrARecordJournalTheirCallAndFail) {
  char block[16] = {};
  int count = 0;
  EXPECT_EQ(NetSdk_SetConfigNoLogin(18, -1, block, 16, 1000), 0) << "only block 20 is written without a login";
  EXPECT_EQ(NetSdk_FindFile(5, nullptr, nullptr, 0, &count, 1000), 0);
  EXPECT_EQ(NetSdk_StopPlayBack(9), 0);
  EXPECT_EQ(NET_SDK_AliLoginUser(0, 7, 0), -1);
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "SetConfigNoLogin(18, -1, ptr, 16, 1000) -> 0",
                           "FindFile(5, null, null, 0, ptr, 1000) -> 0",
                           "StopPlayBack(9) -> 0",
                           "NET_SDK_AliLoginUser(null, ptr, null) -> -1",
                       }));
}

// A fault of the operation, and of one case of it ("Operation#CASE"), which comes first.
TEST_F(NetSdkStandIn, FaultsOfAnOperationAndOfOneCase) {
  char block[16] = {};
  Sim_FaultNext("SetConfigNoLogin", 5);
  Sim_FaultError("SetConfigNoLogin", 47);
  EXPECT_EQ(NetSdk_SetConfigNoLogin(18, -1, block, 16, 1000), 5);
  EXPECT_EQ(NetSdk_GetLastError(), 47);
  EXPECT_EQ(NetSdk_SetConfigNoLogin(18, -1, block, 16, 1000), 0);
  EXPECT_EQ(Journal().back(), "SetConfigNoLogin(18, -1, ptr, 16, 1000) -> 0");

  Sim_FaultNext("SetConfigNoLogin", 5);
  Sim_FaultNext("SetConfigNoLogin#18", 9);
  Sim_FaultError("SetConfigNoLogin#18", 48);
  EXPECT_EQ(NetSdk_SetConfigNoLogin(19, -1, block, 16, 1000), 5) << "another block takes the operation's fault";
  EXPECT_EQ(NetSdk_SetConfigNoLogin(18, -1, block, 16, 1000), 9);
  EXPECT_EQ(NetSdk_GetLastError(), 48);
  EXPECT_EQ(NetSdk_SetConfigNoLogin(18, -1, block, 16, 1000), 0);
}

// ---- Start-up, events and alarms ------------------------------------------------------------

struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<int> words;
  std::vector<std::thread::id> threads;

  static void KVS_STDCALL OnEvent(int word1, int, int, void* user) {
    auto* r = static_cast<Received*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    r->words.push_back(word1);
    r->threads.push_back(std::this_thread::get_id());
    r->arrived.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return words.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return words.size();
  }
};

int KVS_STDCALL IgnoreAlarm(int, struct NetAlarmInfo*, int, void*) { return 1; }

TEST_F(NetSdkStandIn, EventsComeInOrderOnTheLibrarysThreadWhileStarted) {
  Received received;
  EXPECT_EQ(Sim_RaiseEvent("kv", 1, 0, 0), -1);  // not started
  ASSERT_EQ(NetSdk_NetInit(&Received::OnEvent, &received), 1);
  for (int word = 1; word <= 3; ++word) ASSERT_EQ(Sim_RaiseEvent("kv", word, 0, 0), 0);
  ASSERT_TRUE(received.WaitFor(3));
  {
    std::lock_guard<std::mutex> lock(received.mutex);
    EXPECT_EQ(received.words, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(received.threads[0], std::this_thread::get_id());
  }

  // After NetCleanup has returned no event arrives, also none raised just before it.
  for (int word = 4; word <= 50; ++word) Sim_RaiseEvent("kv", word, 0, 0);
  EXPECT_EQ(NetSdk_NetCleanup(), 1);
  const size_t atCleanup = received.Count();
  EXPECT_EQ(Sim_RaiseEvent("kv", 99, 0, 0), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(received.Count(), atCleanup);
}

// Sim_WaitRaised returns only once the library's thread has delivered what was raised: an event
// callback that takes 100 ms has ended by then.
TEST_F(NetSdkStandIn, WaitRaisedWaitsForTheLibrarysDeliveries) {
  struct Slow {
    std::atomic<int> done{0};
    static void KVS_STDCALL OnEvent(int, int, int, void* user) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ++static_cast<Slow*>(user)->done;
    }
  } slow;
  ASSERT_EQ(NetSdk_NetInit(&Slow::OnEvent, &slow), 1);
  ASSERT_EQ(Sim_RaiseEvent("kv", 1, 2, 3), 0);
  ASSERT_EQ(Sim_RaiseEvent("kv", 4, 5, 6), 0);
  Sim_WaitRaised();
  EXPECT_EQ(slow.done.load(), 2);
}

// A NetCleanup made to fail (Sim_FaultNext) does none of its work: the library stays started and
// its thread goes on delivering, as a vendor library whose clean-up failed may.
TEST_F(NetSdkStandIn, FailedCleanupKeepsDelivering) {
  Received received;
  ASSERT_EQ(NetSdk_NetInit(&Received::OnEvent, &received), 1);
  Sim_FaultNext("NetCleanup", 0);
  EXPECT_EQ(NetSdk_NetCleanup(), 0);
  ASSERT_EQ(Sim_RaiseEvent("kv", 7, 0, 0), 0);
  Sim_WaitRaised();
  EXPECT_EQ(received.Count(), 1u);
}

TEST_F(NetSdkStandIn, RegistrationNeedsAStartedLibrary) {
  EXPECT_EQ(NetSdk_SetAlarmCallback(&IgnoreAlarm, nullptr), 0);
  EXPECT_EQ(NetSdk_SetConnectTime(5000, 1), 0);
  ASSERT_EQ(NetSdk_NetInit(nullptr, nullptr), 1);
  EXPECT_EQ(NetSdk_SetAlarmCallback(&IgnoreAlarm, nullptr), 1);
  EXPECT_EQ(NetSdk_SetConnectTime(5000, 1), 1);
  EXPECT_EQ(Sim_RaiseEvent("kv", 1, 2, 3), -1);  // started, but no event callback
  Sim_Reset();                                   // drops the library's state
  EXPECT_EQ(NetSdk_SetConnectTime(5000, 1), 0);
}

// Alarms go to the logins of the device whose alarm channel is open; with none, nobody listens.
TEST_F(NetSdkStandIn, AlarmsOfADeviceWithoutListeningLoginFindNoReceiver) {
  ASSERT_EQ(NetSdk_NetInit(nullptr, nullptr), 1);
  EXPECT_EQ(Sim_RaiseAlarm("192.0.2.10", 0, 4, 0), -1);  // no alarm callback
  ASSERT_EQ(NetSdk_SetAlarmCallback(&IgnoreAlarm, nullptr), 1);
  EXPECT_EQ(Sim_RaiseAlarm("192.0.2.10", 0, 4, 0), -1);  // no login of the device
  EXPECT_EQ(Sim_RaiseAlarm("203.0.113.1", 0, 4, 0), -1); // no such device
}

}  // namespace
