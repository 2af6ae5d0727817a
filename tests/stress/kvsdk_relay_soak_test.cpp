// kvsdk relay soak over the NetSdkModule and NpcMpiMonTsp stand-ins: host threads log the three
// relay devices in and out by the relay methods (3 and 0x13) and the P2P methods (5 and 6) at
// once, starting together while the relay service is still connecting, with state queries in
// between. The same device ids are logged in by several methods and threads at the same time, so
// device records are overwritten under running relay logins. At the end one relay service was
// created, every mapping the relay made was deleted, and nothing is left open in the stand-ins.
// A second run has the relay refuse deletions and leaves half of the logins to the shut-down.
// Each relay login waits five seconds after its mapping, so one round of relay logins per relay
// thread (KVS_STRESS_SCALE rounds for longer runs) bounds the run; a watchdog ends a hang.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "contract/kvs_exports.h"
#include "tests/common/portable_test.h"
#include "sim/core/sim_control.h"
#include "stress_support.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kIds[] = {"KV000001NVR", "KV000002IPC", "KV000003DVR"};
constexpr int kRelayThreads = 6;  // relay logins, methods 3 and 0x13 in turn
constexpr int kP2pThreads = 3;    // methods 5 and 6, until the relay threads are done
constexpr const char* kConnectMs = "400";  // longer than the stand-in's default: a real window

// The relay log appends "flow.txt" to the current directory: the program works in its own.
const bool s_inOwnDirectory = kvstest::WorkInOwnScratchDirectory("kvsdk-relay-soak-", "flow.txt");

// Journal lines that start with `start` and end with `end`.
int CountOf(const std::string& start, const std::string& end = "") {
  int n = 0;
  for (int i = 0, count = Sim_JournalCount(); i < count; ++i) {
    char text[512];
    Sim_JournalLine(i, text, sizeof text);
    const std::string line(text);
    n += line.compare(0, start.size(), start) == 0 && line.size() >= end.size() &&
         line.compare(line.size() - end.size(), end.size(), end) == 0;
  }
  return n;
}

struct Counts {
  std::atomic<int> relayLogins{0}, relayRefused{0}, p2pLogins{0}, logoutsFalse{0}, queries{0}, queryFailures{0};
};

// One login and its logout; answers whether the login succeeded.
bool LoginAndOut(const char* id, int loginType, stress::Random& random, Counts& counts) {
  DevLoginInfo info{};
  int error = 0;
  const int handle = Kvs_LoginDevice(id, 0, "admin", "123456", &info, &error, loginType);
  if (handle == 0) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(random.Below(30)));
  if (!Kvs_Logout(handle)) ++counts.logoutsFalse;
  return true;
}

// A fresh adapter whose relay service takes kConnectMs to connect, with an empty journal.
void StartWithASlowRelay() {
  Kvs_UnInitSDK();
  Sim_Reset();
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", kConnectMs), 0);
  ASSERT_TRUE(Kvs_InitSDK(1));
  KVS_InitP2PServerAddress("192.0.2.100", 0, "relay", "relay-pass", KVS_P2P_SERVER_HS_RELAY);
  Sim_JournalClear();
}

TEST(KvsdkRelaySoak, LoginsByEveryRelayAndP2pMethodDuringTheConnectWindowLeaveOneServiceAndNoMapping) {
  ASSERT_TRUE(s_inOwnDirectory);
  stress::Watchdog watchdog(std::chrono::seconds(60 + 20 * stress::Scale()), "relay soak");
  ASSERT_NO_FATAL_FAILURE(StartWithASlowRelay());

  Counts counts;
  std::atomic<int> ready{0};
  std::atomic<int> relayThreadsLeft{kRelayThreads};
  constexpr int kThreads = kRelayThreads + kP2pThreads + 1;
  auto startTogether = [&] {
    ready.fetch_add(1);
    while (ready.load() < kThreads) std::this_thread::yield();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kRelayThreads; ++t)
    threads.emplace_back([&, t] {
      stress::Random random(static_cast<uint32_t>(t + 1));
      startTogether();
      for (int round = 0; round < stress::Scale(); ++round) {
        const int type = (t + round) % 2 == 0 ? KVS_LOGIN_HS_P2P : KVS_LOGIN_HS_P2P | 0x10;
        if (LoginAndOut(kIds[random.Below(3)], type, random, counts))
          ++counts.relayLogins;
        else
          ++counts.relayRefused;  // the device's record still holds a login: no second mapping
      }
      relayThreadsLeft.fetch_sub(1);
    });
  for (int t = 0; t < kP2pThreads; ++t)
    threads.emplace_back([&, t] {
      stress::Random random(static_cast<uint32_t>(100 + t));
      startTogether();
      while (relayThreadsLeft.load() > 0) {
        const int type = random.Below(2) == 0 ? KVS_LOGIN_TUTK_P2P : KVS_LOGIN_VENDOR_P2P;
        if (LoginAndOut(kIds[random.Below(3)], type, random, counts)) ++counts.p2pLogins;
      }
    });
  threads.emplace_back([&] {
    startTogether();
    // Later than the first logins, which then meet the connecting service first; this query
    // still arrives within the window and waits for the connection.
    std::this_thread::sleep_for(100ms);
    while (relayThreadsLeft.load() > 0) {
      DevStateEntry list[3] = {{"KV000001NVR", 0}, {"KV000002IPC", 0}, {"KV000003DVR", 0}};
      if (KVS_HS_GerDevState(list, 3) == KVS_DEVSTATE_DONE)
        ++counts.queries;
      else
        ++counts.queryFailures;
      std::this_thread::sleep_for(100ms);
    }
  });
  for (auto& thread : threads) thread.join();

  const int mapped = CountOf("NPC_F_MPI_MON_DNP_AddPortByChNo(", " -> 0");
  std::printf("relay soak: %d relay logins (%d refused), %d P2P logins, %d state queries, %d mappings\n",
              counts.relayLogins.load(), counts.relayRefused.load(), counts.p2pLogins.load(), counts.queries.load(),
              mapped);
  EXPECT_GT(counts.relayLogins.load(), 0);
  EXPECT_GT(counts.p2pLogins.load(), 0);
  EXPECT_EQ(counts.queryFailures.load(), 0);
  EXPECT_GE(CountOf("NPC_F_MPI_MON_DNP_CheckSrvConnState(1) -> 1"), 1) << "nothing met the connect window";
  EXPECT_EQ(counts.logoutsFalse.load(), 0);
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer("), 1);
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_AddPortByChNo(1, ", " -> 0"), mapped) << "every mapping by the one service";
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_DelPort(1, ", " -> 0"), mapped) << "every mapping deleted where it was made";
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_DelPort(", " -> -1"), 0) << "a deletion the relay did not know";
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0) << "mappings left on the relay";
  EXPECT_EQ(Sim_OpenTotal(), 0);
  Kvs_UnInitSDK();
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// The relay refuses the first three deletions, and half of the relay logins are never logged out:
// the refused deletions are tried again by the other deletions and by the shut-down (which also
// deletes the mappings of the logins left open), so that after Kvs_UnInitSDK every mapping the
// relay made was deleted exactly once, on the one service, and none is left on the relay.
TEST(KvsdkRelaySoak, RefusedDeletionsAndLoginsLeftToTheShutDownLeaveNoMappingOnTheRelay) {
  ASSERT_TRUE(s_inOwnDirectory);
  stress::Watchdog watchdog(std::chrono::seconds(60 + 20 * stress::Scale()), "relay soak, shut-down");
  ASSERT_NO_FATAL_FAILURE(StartWithASlowRelay());
  constexpr int kRefused = 3;
  for (int call = 1; call <= kRefused; ++call) Sim_FaultCall("NPC_F_MPI_MON_DNP_DelPort", call, -1);

  std::atomic<int> ready{0}, loggedIn{0}, leftOpen{0}, logoutsFalse{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kRelayThreads; ++t)
    threads.emplace_back([&, t] {
      stress::Random random(static_cast<uint32_t>(200 + t));
      ready.fetch_add(1);
      while (ready.load() < kRelayThreads) std::this_thread::yield();
      for (int round = 0; round < stress::Scale(); ++round) {
        const int type = (t + round) % 2 == 0 ? KVS_LOGIN_HS_P2P : KVS_LOGIN_HS_P2P | 0x10;
        DevLoginInfo info{};
        int error = 0;
        const int handle = Kvs_LoginDevice(kIds[random.Below(3)], 0, "admin", "123456", &info, &error, type);
        if (handle == 0) continue;
        ++loggedIn;
        if (round + 1 == stress::Scale() && t % 2 == 1) {
          ++leftOpen;  // left to the shut-down
          continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random.Below(30)));
        if (!Kvs_Logout(handle)) ++logoutsFalse;
      }
    });
  for (auto& thread : threads) thread.join();
  Kvs_UnInitSDK();

  const int mapped = CountOf("NPC_F_MPI_MON_DNP_AddPortByChNo(", " -> 0");
  std::printf("relay soak, shut-down: %d relay logins, %d left to the shut-down, %d mappings, %d deletions refused\n",
              loggedIn.load(), leftOpen.load(), mapped, CountOf("NPC_F_MPI_MON_DNP_DelPort(", " -> -1"));
  EXPECT_GT(leftOpen.load(), 0);
  EXPECT_EQ(logoutsFalse.load(), 0);
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer("), 1);
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_DelPort(", " -> -1"), std::min(kRefused, mapped));
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_DelPort(1, ", " -> 0"), mapped) << "every mapping deleted once, where it was made";
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0) << "mappings left on the relay";
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

}  // namespace
