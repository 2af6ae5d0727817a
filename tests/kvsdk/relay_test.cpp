// The HS relay through the exports: server settings, the device state query and its callback,
// one relay service for operations arriving while it connects, each mapping deleted on the
// service that made it, the bounded wait for the connection, pre-linking, and the relay log
// appended to "flow.txt" by the core's own thread.
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvsdk_test_support.h"
#include "login_test_support.h"

namespace {

using kvsdk_test::DiagCapture;
using kvsdk_test::Journal;
using namespace kvsdk_login_test;
using Clock = std::chrono::steady_clock;

class RelayTest : public LoginTest {};

TEST_F(RelayTest, ServerAddressTypesStoreTheirSettings) {
  struct Case {
    const char* what;
    std::string address;
    std::string user;
    std::string password;
    int type;
    bool result;
    bool relayTaken;      // the relay settings changed
    bool secondaryTaken;  // the secondary server settings changed
  };
  const std::string a255(255, 'a'), a256(256, 'a'), u63(63, 'u'), u64(64, 'u');
  const Case cases[] = {
      {"relay", "relay.example", "ru", "rp", 3, false, true, false},
      {"relay, longest fields", a255, u63, u63, 3, false, true, false},
      {"relay, address too long", a256, "ru", "rp", 3, false, false, false},
      {"relay, user too long", "relay.example", u64, "rp", 3, false, false, false},
      {"relay, password too long", "relay.example", "ru", u64, 3, false, false, false},
      {"secondary", "second.example", "", "text4", 2, true, false, true},
      {"secondary, empty address", "", "", "text4", 2, true, false, false},
      {"other type", "x.example", "u", "p", 7, true, false, false},
  };
  for (const auto& c : cases) {
    Fresh();
    const auto before = Core()->RelaySettings();
    EXPECT_EQ(KVS_InitP2PServerAddress(c.address.c_str(), 1234, c.user.c_str(), c.password.c_str(), c.type), c.result)
        << c.what;
    const auto after = Core()->RelaySettings();
    if (c.relayTaken) {
      EXPECT_EQ(after.relayAddress, c.address) << c.what;
      EXPECT_EQ(after.relayPort, 8888) << c.what;
      EXPECT_EQ(after.relayUser, c.user) << c.what;
    } else {
      EXPECT_EQ(after.relayAddress, before.relayAddress) << c.what;
      EXPECT_EQ(after.relayPort, before.relayPort) << c.what;
    }
    if (c.secondaryTaken) {
      EXPECT_EQ(after.secondaryAddress, c.address) << c.what;
      EXPECT_EQ(after.secondaryPort, 1234) << c.what;
      EXPECT_EQ(after.secondaryText, c.password) << c.what;
    } else {
      EXPECT_EQ(after.secondaryAddress, before.secondaryAddress) << c.what;
    }
    EXPECT_TRUE(Journal().empty()) << c.what << ": the servers are not contacted";
  }
  // A secondary address that does not fit is kept with its terminating zero: 255 bytes.
  Fresh();
  EXPECT_TRUE(KVS_InitP2PServerAddress(std::string(300, 's').c_str(), 1, "", "t", 2));
  EXPECT_EQ(Core()->RelaySettings().secondaryAddress, std::string(255, 's'));
}

TEST_F(RelayTest, TheRelaySettingsReachTheServiceWhenItIsCreated) {
  KVS_InitP2PServerAddress("192.0.2.100", 1234, "relay", "relay-pass", 3);
  DevStateEntry none[1];
  EXPECT_EQ(KVS_HS_GerDevState(none, 0), KVS_DEVSTATE_DONE);
  EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_GetBestSrv"),
            "NPC_F_MPI_MON_DNP_GetBestSrv(\"192.0.2.100\", 8888, &\"192.0.2.101\", &8888) -> 0");
  EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"),
            "NPC_F_MPI_MON_DNP_CreateDevNetPortServer(\"192.0.2.101\", 8888, \"relay\", \"***\", 1) -> 1");
  // New settings leave the connected service in use.
  KVS_InitP2PServerAddress("198.51.100.7", 0, "other", "pw", 3);
  EXPECT_EQ(KVS_HS_GerDevState(none, 0), KVS_DEVSTATE_DONE);
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"), 1);
}

struct StatusSink {
  struct Report {
    const DevStateEntry* entry;
    int state;
    std::thread::id thread;
  };
  std::vector<Report> reports;
  static void KVS_CALLBACK OnStatus(const DevStateEntry* entry, int state, void* user) {
    static_cast<StatusSink*>(user)->reports.push_back({entry, state, std::this_thread::get_id()});
  }
};

TEST_F(RelayTest, StateQueryReportsOnlyChangedStatesOnTheCallersThread) {
  ConfigureRelay();
  StatusSink sink;
  KVS_SetDevStatusChangeCallback(&StatusSink::OnStatus, &sink);
  DevStateEntry list[3] = {{"KV000001NVR", 0}, {"KV000002IPC", 1}, {"NO-SUCH-ID", 0}};
  ASSERT_EQ(KVS_HS_GerDevState(list, 3), KVS_DEVSTATE_DONE);
  ASSERT_EQ(sink.reports.size(), 1u) << "the IPC was already online, the unknown id has no state";
  EXPECT_EQ(sink.reports[0].entry, &list[0]);
  EXPECT_EQ(sink.reports[0].state, 1);
  EXPECT_EQ(sink.reports[0].thread, std::this_thread::get_id());
  EXPECT_EQ(list[0].onlineState, 1);

  EXPECT_EQ(KVS_HS_GerDevState(list, 3), KVS_DEVSTATE_DONE);
  EXPECT_EQ(sink.reports.size(), 1u) << "nothing changed";

  Sim_DeviceSet("KV000002IPC", "reachable", "no");
  EXPECT_EQ(KVS_HS_GerDevState(list, 3), KVS_DEVSTATE_DONE);
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_EQ(sink.reports[1].entry, &list[1]);
  EXPECT_EQ(list[1].onlineState, 2);

  // Without a callback the states are still updated.
  KVS_SetDevStatusChangeCallback(nullptr, nullptr);
  Sim_DeviceSet("KV000002IPC", "reachable", "yes");
  EXPECT_EQ(KVS_HS_GerDevState(list, 3), KVS_DEVSTATE_DONE);
  EXPECT_EQ(list[1].onlineState, 1);
  EXPECT_EQ(sink.reports.size(), 2u);
}

TEST_F(RelayTest, StateQueryWithNoDevicesStillConnectsAndClearsTheList) {
  ConfigureRelay();
  DevStateEntry none[1];
  EXPECT_EQ(KVS_HS_GerDevState(none, 0), KVS_DEVSTATE_DONE);
  // The service takes 100 ms to connect: polled at once, then after 200 ms.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "NPC_F_MPI_MON_DNP_GetBestSrv(\"192.0.2.100\", 8888, &\"192.0.2.101\", &8888) -> 0",
                           "NPC_F_MPI_MON_DNP_CreateDevNetPortServer(\"192.0.2.101\", 8888, \"relay\", \"***\", 1) -> 1",
                           "NPC_F_MPI_MON_DNP_CheckSrvConnState(1) -> 1",
                           "NPC_F_MPI_MON_DNP_CheckSrvConnState(1) -> 2",
                           "NPC_F_MPI_MON_DNP_DevState_ClearList(1) -> 0",
                           "NPC_F_MPI_MON_DNP_DevState_RequQueryDevState(1, &0, 5000) -> 0",
                           "NPC_F_MPI_MON_DNP_DevState_ClearList(1) -> 0",
                       }));
}

TEST_F(RelayTest, StateQueryFailsWhenTheRelayCannotBeReached) {
  struct Case {
    const char* what;
    const char* fault;
    long long result;
    const char* diag;
  };
  const Case cases[] = {
      {"no best server", "NPC_F_MPI_MON_DNP_GetBestSrv", -1, "GetBestSrv error"},
      {"no service", "NPC_F_MPI_MON_DNP_CreateDevNetPortServer", 0, "m_hsHandle error"},
  };
  for (const auto& c : cases) {
    Fresh();
    ConfigureRelay();
    Sim_FaultNext(c.fault, c.result);
    DiagCapture diag;
    DevStateEntry list[1] = {{"KV000001NVR", 0}};
    EXPECT_EQ(KVS_HS_GerDevState(list, 1), KVS_DEVSTATE_RELAY_UNREACHABLE) << c.what;
    EXPECT_TRUE(HasLineStartingWith(diag.Lines(), c.diag)) << c.what;
    EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_DevState_AddDev"), 0) << c.what;
    EXPECT_EQ(list[0].onlineState, 0) << c.what;
  }
}

TEST_F(RelayTest, TheWaitForTheConnectionIsBoundedAndPolledEvery200Ms) {
  ConfigureRelay();
  Sim_ServiceSet("relay", "connect-ms", "600000");  // the service keeps connecting
  DevStateEntry list[1] = {{"KV000001NVR", 0}};
  const auto start = Clock::now();
  EXPECT_EQ(KVS_HS_GerDevState(list, 1), KVS_DEVSTATE_RELAY_UNREACHABLE);
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(9800));
  EXPECT_LT(took, std::chrono::milliseconds(12500));
  const int polls = CountOf("NPC_F_MPI_MON_DNP_CheckSrvConnState");
  EXPECT_GE(polls, 35) << "about one every 200 ms";
  EXPECT_LE(polls, 52);
}

TEST_F(RelayTest, TheWaitForTheConnectionEndsWhenTheAdapterShutsDown) {
  ConfigureRelay();
  Sim_ServiceSet("relay", "connect-ms", "600000");
  std::atomic<int> result{1};
  std::atomic<bool> done{false};
  std::thread query([&] {
    DevStateEntry list[1] = {{"KV000001NVR", 0}};
    result = KVS_HS_GerDevState(list, 1);
    done = true;
  });
  while (CountOf("NPC_F_MPI_MON_DNP_CheckSrvConnState") < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = Clock::now();
  Kvs_UnInitSDK();
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500)) << "long before the 10 s bound";
  query.join();
  EXPECT_EQ(result, KVS_DEVSTATE_RELAY_UNREACHABLE);
}

// Operations arriving while the relay service connects (300 ms) use that service: state queries
// wait for it, logins map their ports through it. One service, every mapping deleted by its
// logout, every logout true.
TEST_F(RelayTest, QueriesAndLoginsDuringTheConnectWindowShareOneService) {
  struct Case {
    const char* what;
    int queries;
    std::vector<const char*> logins;
  };
  const Case cases[] = {
      {"state queries", 6, {}},
      {"relay logins", 0, {"KV000001NVR", "KV000002IPC", "KV000003DVR"}},
      {"both", 3, {"KV000001NVR", "KV000002IPC", "KV000003DVR"}},
  };
  for (const auto& c : cases) {
    Fresh();
    ConfigureRelay();
    Sim_ServiceSet("relay", "connect-ms", "300");
    std::vector<std::thread> threads;
    std::atomic<int> queried{0}, loggedOut{0};
    for (int i = 0; i < c.queries; ++i)
      threads.emplace_back([&] {
        DevStateEntry list[1] = {{"KV000001NVR", 0}};
        if (KVS_HS_GerDevState(list, 1) == KVS_DEVSTATE_DONE && list[0].onlineState == 1) ++queried;
      });
    for (const char* id : c.logins)
      threads.emplace_back([&, id] {
        DevLoginInfo info{};
        int error = 0;
        const int handle = Kvs_LoginDevice(id, 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
        if (handle != 0 && Kvs_Logout(handle)) ++loggedOut;
      });
    for (auto& t : threads) t.join();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(queried, c.queries);
    EXPECT_EQ(loggedOut, static_cast<int>(c.logins.size()));
    EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"), 1);
    EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_DelPort"), static_cast<int>(c.logins.size()));
    EXPECT_EQ(Sim_OpenTotal(), 0);
  }
}

// The relay service has one device list: state queries on several threads at once each get the
// states of their own list, none cleared or extended by another query in between.
TEST_F(RelayTest, ConcurrentStateQueriesEachGetTheStatesOfTheirOwnList) {
  ConfigureRelay();
  Sim_DeviceSet("KV000002IPC", "reachable", "no");
  struct Expected {
    const char* id;
    int state;
  };
  const Expected kinds[] = {{"KV000001NVR", 1}, {"KV000002IPC", 2}, {"KV000003DVR", 1}};
  std::atomic<int> ready{0}, wrong{0};
  constexpr int kThreads = 6, kRounds = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const Expected& mine = kinds[t % 3];
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        DevStateEntry list[2] = {{"", -5}, {"", -5}};
        std::strcpy(list[0].deviceId, mine.id);
        std::strcpy(list[1].deviceId, mine.id);
        if (KVS_HS_GerDevState(list, 2) != KVS_DEVSTATE_DONE || list[0].onlineState != mine.state ||
            list[1].onlineState != mine.state)
          ++wrong;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0) << "queries answered with another query's list";
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"), 1);
}

// A service found not connected is replaced; mappings made through the old one are still
// deleted there, by the logout of the login that made them.
TEST_F(RelayTest, EachMappingIsDeletedOnTheServiceThatMadeIt) {
  ConfigureRelay();
  DevLoginInfo info{};
  int error = 0;
  const int first = Kvs_LoginDevice("KV000001NVR", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
  ASSERT_NE(first, 0);
  Sim_FaultNext("NPC_F_MPI_MON_DNP_CheckSrvConnState", 0);  // the first service has lost its server
  const int second = Kvs_LoginDevice("KV000002IPC", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
  ASSERT_NE(second, 0);
  ASSERT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"), 2);
  EXPECT_TRUE(Kvs_Logout(first));
  EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_DelPort"), "NPC_F_MPI_MON_DNP_DelPort(1, 40000) -> 0");
  EXPECT_TRUE(Kvs_Logout(second));
  EXPECT_EQ(LineOf("NPC_F_MPI_MON_DNP_DelPort"), "NPC_F_MPI_MON_DNP_DelPort(2, 40001) -> 0");
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

TEST_F(RelayTest, AddPreLinkPassesTheVendorsAnswer) {
  EXPECT_EQ(KVS_AddPreLink("KV000002IPC"), 0);
  EXPECT_EQ(KVS_AddPreLink("NO-SUCH-ID"), -1);
  Sim_FaultNext("AddPreLink", 12345);
  EXPECT_EQ(KVS_AddPreLink("KV000002IPC"), 12345);
  EXPECT_EQ(Journal(), (std::vector<std::string>{"AddPreLink(\"KV000002IPC\") -> 0", "AddPreLink(\"NO-SUCH-ID\") -> -1",
                                                 "AddPreLink(\"KV000002IPC\") -> 12345"}));
}

std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A relay login that fails at once still starts the relay log.
void StartRelayLog() {
  DevLoginInfo info{};
  int error = 0;
  Sim_FaultNext("NPC_F_MPI_MON_DNP_AddPortByChNo", 63112);
  Kvs_LoginDevice("KV000001NVR", 0, "admin", "123456", &info, &error, KVS_LOGIN_HS_P2P);
}

TEST_F(RelayTest, TheRelayLogGrowsEveryPassAndStopsWithTheCore) {
  std::remove("flow.txt");
  ConfigureRelay();
  StartRelayLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const auto start = Clock::now();
  Kvs_UnInitSDK();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "the thread stops within one round";
  const int passes = CountOf("NPC_F_MPI_MON_DNP_GetLogData");
  const std::string log = ReadFile("flow.txt");
  EXPECT_GE(passes, 4) << "about one pass every 50 ms";
  EXPECT_GE(std::count(log.begin(), log.end(), '\n'), passes) << "at least one line a pass";
  EXPECT_NE(log.find("DNP mapping of KV000001NVR failed: 63112"), std::string::npos) << log;
  EXPECT_EQ(log.find("relay-pass"), std::string::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(ReadFile("flow.txt"), log) << "nothing is appended after the core is gone";
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_GetLogData"), passes);
}

TEST_F(RelayTest, ARelayLogThatBlocksHoldsUpShutDownForAtMostOneRound) {
  Sim_ServiceSet("relay", "log-wait-ms", "1000");  // a round takes a second
  ConfigureRelay();
  StartRelayLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  Kvs_UnInitSDK();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1600)) << "no second round";
}

TEST_F(RelayTest, TheRelayLogKeepsGoingWhenTheFileCannotBeOpened) {
  std::remove("flow.txt");
  ASSERT_EQ(kvstest::MakeDirectory("flow.txt"), 0);  // a directory cannot be opened for appending
  testing::internal::CaptureStdout();
  ConfigureRelay();
  StartRelayLog();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Kvs_UnInitSDK();
  const std::string out = testing::internal::GetCapturedStdout();
  rmdir("flow.txt");
  EXPECT_NE(out.find("cannot open file\n"), std::string::npos);
  EXPECT_GE(CountOf("NPC_F_MPI_MON_DNP_GetLogData"), 3) << "the log keeps running";
}

}  // namespace
