// The HS relay through the exports: server settings, the device state query and its callback,
// one relay service for operations arriving while it connects (and a new one for a service that
// never connects), each mapping deleted on the service that made it (refused deletions tried
// again, the mappings left to the shut-down deleted by it), the bounded wait for the connection,
// a shut-down during a relay login, pre-linking, and the relay log appended to "flow.txt" by the
// core's own thread.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

// ---- Mappings the host leaves, refused deletions, a service that never connects ---------------

// "SERVICE, PORT" of the journal's DelPort lines, in order, each with its answer.
struct Deletion {
  std::string mapping;
  std::string answer;
};
std::vector<Deletion> Deletions() {
  const std::string op = "NPC_F_MPI_MON_DNP_DelPort(";
  std::vector<Deletion> found;
  for (const auto& line : Journal()) {
    if (line.compare(0, op.size(), op) != 0) continue;
    const std::size_t close = line.find(") -> ");
    found.push_back({line.substr(op.size(), close - op.size()), line.substr(close + 5)});
  }
  return found;
}

// "SERVICE, PORT" of every mapping the relay made (AddPortByChNo answered 0), and of every
// deletion it accepted, sorted.
std::vector<std::string> MappingsMade() {
  const std::string op = "NPC_F_MPI_MON_DNP_AddPortByChNo(";
  std::vector<std::string> made;
  for (const auto& line : Journal()) {
    if (line.compare(0, op.size(), op) != 0 || line.substr(line.size() - 5) != " -> 0") continue;
    const std::string service = line.substr(op.size(), line.find(',') - op.size());
    const std::size_t port = line.find('&') + 1;
    made.push_back(service + ", " + line.substr(port, line.find(',', port) - port));
  }
  std::sort(made.begin(), made.end());
  return made;
}
std::vector<std::string> MappingsDeleted() {
  std::vector<std::string> deleted;
  for (const auto& d : Deletions())
    if (d.answer == "0") deleted.push_back(d.mapping);
  std::sort(deleted.begin(), deleted.end());
  return deleted;
}

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void WaitForJournal(const std::string& operation, int count) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (CountOf(operation) < count && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int RelayLogin(const char* id, int loginType) {
  DevLoginInfo info{};
  int error = 0;
  return Kvs_LoginDevice(id, 0, "admin", "123456", &info, &error, loginType);
}

// Relay logins made together (each waits five seconds after its mapping): the handles.
std::vector<int> RelayLoginsTogether(const std::vector<std::pair<const char*, int>>& logins) {
  std::vector<int> handles(logins.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < logins.size(); ++i)
    threads.emplace_back([&, i] { handles[i] = RelayLogin(logins[i].first, logins[i].second); });
  for (auto& t : threads) t.join();
  return handles;
}

// Logins the host never logs out: the shut-down deletes their mappings, each on the service that
// made it, and tries again the one whose deletion the relay refused at its logout.
TEST_F(RelayTest, UnInitDeletesEveryMappingStillHeldOnTheServiceThatMadeIt) {
  ConfigureRelay();
  int first = 0;
  std::thread firstLogin([&] { first = RelayLogin("KV000001NVR", KVS_LOGIN_HS_P2P); });
  WaitForJournal("NPC_F_MPI_MON_DNP_AddPortByChNo", 1);
  Sim_FaultNext("NPC_F_MPI_MON_DNP_CheckSrvConnState", 0);  // service 1 loses its server: the next login makes service 2
  const auto later = RelayLoginsTogether({{"KV000002IPC", KVS_LOGIN_HS_P2P}, {"KV000003DVR", KVS_LOGIN_HS_P2P | 0x10}});
  firstLogin.join();
  ASSERT_NE(first, 0);
  ASSERT_NE(later[0], 0);
  ASSERT_NE(later[1], 0);
  ASSERT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"), 2);
  ASSERT_EQ(MappingsMade().size(), 3u);

  Sim_FaultNext("NPC_F_MPI_MON_DNP_DelPort", -1);
  EXPECT_TRUE(Kvs_Logout(later[1]));
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 3) << "the relay refused the deletion";

  const auto start = Clock::now();
  Kvs_UnInitSDK();
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0) << "mappings left on the relay";
  EXPECT_EQ(MappingsDeleted(), MappingsMade()) << "each deleted once, on the service that made it";
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// A deletion the relay refuses is tried again at each later deletion (a logout, a login that
// fails after its mapping) and at the shut-down, three tries in all; then it is given up.
TEST_F(RelayTest, ARefusedDeletionIsTriedAgainAtLaterDeletionsThreeTimesInAll) {
  ConfigureRelay();
  const auto handles = RelayLoginsTogether({{"KV000001NVR", KVS_LOGIN_HS_P2P},
                                            {"KV000002IPC", KVS_LOGIN_HS_P2P},
                                            {"KV000003DVR", KVS_LOGIN_HS_P2P},
                                            {"KV000001NVR", KVS_LOGIN_HS_P2P | 0x10}});
  for (int h : handles) ASSERT_NE(h, 0);
  DiagCapture diag;
  std::vector<std::string> own;  // the mapping each logout deleted first: its own
  Sim_FaultAlways("NPC_F_MPI_MON_DNP_DelPort", -1);
  for (int i = 0; i < 4; ++i) {
    if (i == 3) Sim_FaultClear();  // the relay accepts deletions again
    const std::size_t before = Deletions().size();
    EXPECT_TRUE(Kvs_Logout(handles[i])) << i;
    ASSERT_GT(Deletions().size(), before) << i;
    own.push_back(Deletions()[before].mapping);
  }
  Kvs_UnInitSDK();
  auto tries = [](const std::string& mapping) {
    std::vector<std::string> answers;
    for (const auto& d : Deletions())
      if (d.mapping == mapping) answers.push_back(d.answer);
    return answers;
  };
  using Answers = std::vector<std::string>;
  EXPECT_EQ(tries(own[0]), (Answers{"-1", "-1", "-1"})) << "given up after its third refusal";
  EXPECT_EQ(tries(own[1]), (Answers{"-1", "-1", "0"}));
  EXPECT_EQ(tries(own[2]), (Answers{"-1", "0"}));
  EXPECT_EQ(tries(own[3]), (Answers{"0"}));
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 1) << "only the mapping given up stays";
  const std::string port = own[0].substr(own[0].find(", ") + 2);
  EXPECT_TRUE(HasLineStartingWith(diag.Lines(), "DelPort " + port + " refused 3 times: given up"));
}

// A relay service still connecting 10 s after its creation is given up: the operations that come
// next (here a state query and a login, which waited behind the query that gave up) make a new one.
TEST_F(RelayTest, AServiceStillConnectingAfterItsBoundIsReplacedByTheNextOperation) {
  ConfigureRelay();
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "never"), 0);
  std::atomic<int> stuckAnswer{0};
  std::thread stuckQuery([&] {
    DevStateEntry list[1] = {{"KV000001NVR", 0}};
    stuckAnswer = KVS_HS_GerDevState(list, 1);
  });
  WaitForJournal("NPC_F_MPI_MON_DNP_CreateDevNetPortServer", 1);
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "100"), 0);  // later services connect; service 1 stays stuck
  std::atomic<int> queryAnswer{0}, queryState{0};
  std::atomic<bool> loggedOut{false};
  std::thread query([&] {
    DevStateEntry list[1] = {{"KV000001NVR", 0}};
    queryAnswer = KVS_HS_GerDevState(list, 1);
    queryState = list[0].onlineState;
  });
  std::thread login([&] {
    const int handle = RelayLogin("KV000002IPC", KVS_LOGIN_HS_P2P);
    loggedOut = handle != 0 && Kvs_Logout(handle);
  });
  stuckQuery.join();
  query.join();
  login.join();
  EXPECT_EQ(stuckAnswer, KVS_DEVSTATE_RELAY_UNREACHABLE) << "the query that met it gives up after 10 s";
  EXPECT_EQ(queryAnswer, KVS_DEVSTATE_DONE);
  EXPECT_EQ(queryState, 1);
  EXPECT_TRUE(loggedOut);
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"), 2) << "one replacement, shared by both";
  EXPECT_EQ(MappingsMade(), std::vector<std::string>{"2, 40000"});
  EXPECT_EQ(MappingsDeleted(), MappingsMade());
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// Only connecting for the whole bound counts: a service that connected and, more than 10 s after
// its creation, is connecting again (its link reconnecting) stays in use and is waited for.
TEST_F(RelayTest, AServiceReconnectingLongAfterItsCreationIsKept) {
  ConfigureRelay();
  DevStateEntry list[1] = {{"KV000001NVR", 0}};
  ASSERT_EQ(KVS_HS_GerDevState(list, 1), KVS_DEVSTATE_DONE);
  Sim_JournalClear();
  std::this_thread::sleep_for(std::chrono::milliseconds(10200));
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "600000"), 0);  // service 1 is connecting again
  std::thread reconnect([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Sim_ServiceSet("relay", "connect-ms", "100");
  });
  EXPECT_EQ(KVS_HS_GerDevState(list, 1), KVS_DEVSTATE_DONE);
  reconnect.join();
  EXPECT_EQ(CountOf("NPC_F_MPI_MON_DNP_CreateDevNetPortServer"), 0);
  const auto lines = Journal();
  EXPECT_GE(std::count(lines.begin(), lines.end(), "NPC_F_MPI_MON_DNP_CheckSrvConnState(1) -> 1"), 2)
      << "the query met the reconnection and waited for it";
}

// A shut-down during a relay login's five-second wait ends the wait: the login deletes its mapping
// and answers 0 (error untouched) without a vendor login, and the shut-down does not have to give
// up waiting for it (after 2 s) to finish.
TEST_F(RelayTest, AShutDownDuringARelayLoginsWaitEndsItAndDeletesTheMapping) {
  ConfigureRelay();
  std::atomic<int> handle{-1}, error{kUntouched};
  std::thread login([&] {
    DevLoginInfo info{};
    int e = kUntouched;
    handle = Kvs_LoginDevice("KV000001NVR", 0, "admin", "123456", &info, &e, KVS_LOGIN_HS_P2P);
    error = e;
  });
  WaitForJournal("NPC_F_MPI_MON_DNP_AddPortByChNo", 1);
  ASSERT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 1);
  const auto start = Clock::now();
  Kvs_UnInitSDK();
  EXPECT_LT(MsSince(start), 1000) << "the shut-down's wait for the calls inside ends long before its 2 s";
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0) << "deleted before the shut-down returned";
  login.join();
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(error, kUntouched);
  EXPECT_EQ(CountOf("Login"), 0) << "no vendor login";
  EXPECT_EQ(MappingsDeleted(), MappingsMade());
}

// A relay login still inside its vendor login (4 s) when the shut-down stops waiting for it (2 s)
// and deletes the mappings it holds: the login, undone when the vendor login returns, deletes its
// own mapping.
TEST_F(RelayTest, ARelayLoginTheShutDownStoppedWaitingForDeletesItsOwnMapping) {
  ConfigureRelay();
  ASSERT_EQ(Sim_DeviceSet("KV000001NVR", "login-ms", "4000"), 0);
  std::atomic<int> handle{-1};
  std::thread login([&] { handle = RelayLogin("KV000001NVR", KVS_LOGIN_HS_P2P); });
  WaitForJournal("NPC_F_MPI_MON_DNP_AddPortByChNo", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));  // past the five-second wait
  ASSERT_EQ(handle, -1) << "still inside the vendor login";
  Kvs_UnInitSDK();
  login.join();
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(CountOf("Login"), 1);
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0) << "the mapping was left on the relay";
  EXPECT_EQ(MappingsDeleted(), MappingsMade());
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
