// The NpcMpiMonTsp stand-in: best server, service connection, port mappings that lead the
// NetSdkModule stand-in to the device, the error answers, device state lists and the log text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "kvsdk/vendor/npcmpimon_tsp.h"
#include "sim/core/sim.h"

namespace {

using Clock = std::chrono::steady_clock;

// These tests call the relay library's C functions the way a client would: find the best server,
// create a service on it, then map ports, query device states or read the log. Each test starts
// from a reset simulator and steers the answers by changing the simulated relay or a device, or by
// injecting a fault for a named call. Results are checked in return values and out-parameters, and
// where it matters also in the last journal line, the count of open ports and the time a call
// took.
std::string LastJournalLine() {
  int n = Sim_JournalCount();
  char line[512];
  if (n == 0 || Sim_JournalLine(n - 1, line, sizeof line) < 0) return {};
  return line;
}

class TspStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim_Reset();
    // Sim_Reset restores the model's own connect time of 100 ms, so this shorter one must be set
    // after it. The tests that sleep 40 or 60 ms before expecting a connection depend on it.
    ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "30"), 0);
  }
  void TearDown() override {
    Sim_Reset();
    // The tests never release the services they create, so the reset alone has to bring the total
    // of open objects back to zero.
    EXPECT_EQ(Sim_OpenTotal(), 0);
  }

  // A service created the way kvsdk creates it: best server first, then the service on it.
  NpcDnpService Connect(const char* user = "relay", const char* password = "relay-pass") {
    char best[32] = {};
    int port = 0;
    // EXPECT is used because gtest's ASSERT macros return without a value, which does not compile
    // in a function that returns a handle.
    EXPECT_EQ(NPC_F_MPI_MON_DNP_GetBestSrv("192.0.2.100", 8888, best, &port), 0);
    return NPC_F_MPI_MON_DNP_CreateDevNetPortServer(best, static_cast<uint16_t>(port), user, password, 1);
  }
};

TEST_F(TspStandIn, BestServerComesFromTheRelayOfTheModel) {
  char best[32] = {};
  int port = 0;
  ASSERT_EQ(NPC_F_MPI_MON_DNP_GetBestSrv("192.0.2.100", 8888, best, &port), 0);
  EXPECT_STREQ(best, "192.0.2.101");
  EXPECT_EQ(port, 8888);
  // The line shows out-parameters as & followed by the value the call stored, so it also proves
  // what was written to best and port.
  EXPECT_EQ(LastJournalLine(), "NPC_F_MPI_MON_DNP_GetBestSrv(\"192.0.2.100\", 8888, &\"192.0.2.101\", &8888) -> 0");

  // The buffer is filled beforehand so that a failing call that still wrote an address would be
  // noticed. Both failures below, wrong port and unreachable relay, share it.
  char untouched[32] = "keep";
  EXPECT_NE(NPC_F_MPI_MON_DNP_GetBestSrv("192.0.2.100", 1234, untouched, &port), 0) << "wrong port";
  ASSERT_EQ(Sim_ServiceSet("relay", "reachable", "no"), 0);
  EXPECT_NE(NPC_F_MPI_MON_DNP_GetBestSrv("192.0.2.100", 8888, untouched, &port), 0);
  EXPECT_STREQ(untouched, "keep");
}

TEST_F(TspStandIn, ServiceConnectsAfterItsConnectTimeAndMapsAPortToTheDevice) {
  NpcDnpService service = Connect();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(NPC_F_MPI_MON_DNP_CheckSrvConnState(service), NPC_DNP_CONN_CONNECTING);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(NPC_F_MPI_MON_DNP_CheckSrvConnState(service), NPC_DNP_CONN_CONNECTED);

  uint16_t port = 0;
  ASSERT_EQ(NPC_F_MPI_MON_DNP_AddPortByChNo(service, "KV000001NVR", 1, &port, 20000), 0);
  // The first mapping after a reset gets port 40000.
  EXPECT_EQ(port, 40000);
  EXPECT_EQ(LastJournalLine(), "NPC_F_MPI_MON_DNP_AddPortByChNo(1, \"KV000001NVR\", 1, &40000, 20000) -> 0");
  auto target = sim::ResolveMappedPort(port);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->addressOrId, "KV000001NVR");
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 1);

  EXPECT_EQ(NPC_F_MPI_MON_DNP_DelPort(service, port), 0);
  // A mapping can be removed once; the second removal answers -1 and must not take the open count
  // below zero.
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DelPort(service, port), -1);
  EXPECT_FALSE(sim::ResolveMappedPort(port).has_value());
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0);
}

TEST_F(TspStandIn, MappingWaitsForAConnectingService) {
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "150"), 0);
  NpcDnpService service = Connect();
  uint16_t port = 0;
  auto start = Clock::now();
  EXPECT_EQ(NPC_F_MPI_MON_DNP_AddPortByChNo(service, "KV000002IPC", 1, &port, 20000), 0);
  // The bound is 100 and not 150 ms because the service began connecting inside Connect, before
  // start was read, so part of its connect time may already be over.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  NPC_F_MPI_MON_DNP_DelPort(service, port);
}

// The error answers, each from the situation that gives it and on demand.
TEST_F(TspStandIn, MappingFailuresAnswerTheirErrorNumbers) {
  struct Case {
    const char* what;
    const char* deviceId;
    const char* password;
    // Runs after the service is created, so what it changes meets the mapping call.
    std::function<void()> arrange;
    int expected;
  };
  const Case cases[] = {
      {"unknown id", "KV999999XXX", "relay-pass", [] {}, NPC_DNP_ERR_NO_SUCH_DEVICE},
      {"wrong relay password", "KV000001NVR", "nope", [] {}, NPC_DNP_ERR_AUTH},
      {"device offline", "KV000001NVR", "relay-pass",
       [] { ASSERT_EQ(Sim_DeviceSet("KV000001NVR", "reachable", "no"), 0); }, NPC_DNP_ERR_DEVICE_OFFLINE},
      {"on demand 63101", "KV000001NVR", "relay-pass",
       [] { Sim_FaultNext("NPC_F_MPI_MON_DNP_AddPortByChNo", 63101); }, 63101},
      {"on demand 63102", "KV000001NVR", "relay-pass",
       [] { Sim_FaultNext("NPC_F_MPI_MON_DNP_AddPortByChNo", 63102); }, 63102},
      {"on demand 63112", "KV000001NVR", "relay-pass",
       [] { Sim_FaultNext("NPC_F_MPI_MON_DNP_AddPortByChNo", 63112); }, 63112},
  };
  for (const auto& c : cases) {
    // Also undoes the previous case: without it the device taken offline in the third case would
    // still be offline in the ones after it.
    Sim_Reset();  // the service connects within the mapping's wait
    NpcDnpService service = Connect("relay", c.password);
    c.arrange();
    // The 7 is a marker: a failed mapping must leave the caller's port as it was and open nothing.
    uint16_t port = 7;
    EXPECT_EQ(NPC_F_MPI_MON_DNP_AddPortByChNo(service, c.deviceId, 1, &port, 20000), c.expected) << c.what;
    EXPECT_EQ(port, 7) << c.what;
    EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0) << c.what;
  }
}

TEST_F(TspStandIn, ServiceOfAServerNobodyRunsNeverConnects) {
  NpcDnpService service = NPC_F_MPI_MON_DNP_CreateDevNetPortServer("", 0, "relay", "relay-pass", 1);
  ASSERT_NE(service, nullptr) << "creation succeeds; the connection does not";
  // The state is NONE and not CONNECTING, which is why the mapping below answers at once instead
  // of using up its 20000 ms.
  EXPECT_EQ(NPC_F_MPI_MON_DNP_CheckSrvConnState(service), NPC_DNP_CONN_NONE);
  uint16_t port = 0;
  auto start = Clock::now();
  EXPECT_EQ(NPC_F_MPI_MON_DNP_AddPortByChNo(service, "KV000001NVR", 1, &port, 20000), NPC_DNP_ERR_DEVICE_OFFLINE);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << "no server: no wait";
  // The fault names only the creation call, so the best server request inside Connect still
  // succeeds and the forced 0 comes back as a null handle.
  Sim_FaultNext("NPC_F_MPI_MON_DNP_CreateDevNetPortServer", 0);
  EXPECT_EQ(Connect(), nullptr);
  EXPECT_EQ(LastJournalLine(),
            "NPC_F_MPI_MON_DNP_CreateDevNetPortServer(\"192.0.2.101\", 8888, \"relay\", \"***\", 1) -> 0");
}

// A relay whose connect-ms is "never" hands out services stuck connecting: they stay so after
// the relay lets new ones connect again, and a mapping through one waits its whole wait and fails.
TEST_F(TspStandIn, AServiceCreatedWhileConnectingNeverWorksStaysConnectingForEver) {
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "never"), 0);
  NpcDnpService stuck = Connect();
  ASSERT_NE(stuck, nullptr);
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "30"), 0);
  NpcDnpService fresh = Connect();
  // 60 ms is twice the connect time of fresh, so a difference between the two states comes from
  // when each service was created.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(NPC_F_MPI_MON_DNP_CheckSrvConnState(stuck), NPC_DNP_CONN_CONNECTING);
  EXPECT_EQ(NPC_F_MPI_MON_DNP_CheckSrvConnState(fresh), NPC_DNP_CONN_CONNECTED);
  uint16_t port = 7;
  const auto start = Clock::now();
  // The device itself is reachable; the same error number also stands for a relay connection that
  // did not come up within the wait, here 300 ms.
  EXPECT_EQ(NPC_F_MPI_MON_DNP_AddPortByChNo(stuck, "KV000001NVR", 1, &port, 300), NPC_DNP_ERR_DEVICE_OFFLINE);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(port, 7);
  EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 0);
}

TEST_F(TspStandIn, StateQueryAnswersTheListedDevicesAsOfTheQuery) {
  NpcDnpService service = Connect();
  NpcDnpDevStateItem nvr = {"KV000001NVR", 0}, ipc = {"KV000002IPC", 0}, unknown = {"NOPE", 0};
  // The -5 shows that the call overwrites state even when it has nothing to report.
  int state = -5;
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &nvr, &state), NPC_DNP_STATE_UNKNOWN) << "not queried";
  EXPECT_EQ(state, 0);
  for (auto* item : {&nvr, &ipc, &unknown}) NPC_F_MPI_MON_DNP_DevState_AddDev(service, item);
  // The device goes offline after it was listed but before the query, so the answer must reflect
  // the moment of the query.
  ASSERT_EQ(Sim_DeviceSet("KV000002IPC", "reachable", "no"), 0);
  int answered = 0;
  ASSERT_EQ(NPC_F_MPI_MON_DNP_DevState_RequQueryDevState(service, &answered, 5000), 0);
  // Three devices are listed but two answered: an offline device counts as answered, an id the
  // model does not know does not.
  EXPECT_EQ(answered, 2);
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &nvr, &state), NPC_DNP_STATE_ONLINE);
  EXPECT_EQ(LastJournalLine(), "NPC_F_MPI_MON_DNP_DevState_GetDevState(1, {id=\"KV000001NVR\"}, &1) -> 1");
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &ipc, &state), NPC_DNP_STATE_OFFLINE);
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &unknown, &state), NPC_DNP_STATE_UNKNOWN);

  ASSERT_EQ(Sim_DeviceSet("KV000002IPC", "reachable", "yes"), 0);
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &ipc, &state), NPC_DNP_STATE_OFFLINE) << "until queried";
  // The relay-state attribute replaces the state derived from reachability, and its number is
  // passed through unchanged.
  ASSERT_EQ(Sim_DeviceSet("KV000001NVR", "relay-state", "7"), 0);
  NPC_F_MPI_MON_DNP_DevState_RequQueryDevState(service, &answered, 5000);
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &ipc, &state), NPC_DNP_STATE_ONLINE);
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &nvr, &state), 7);

  NPC_F_MPI_MON_DNP_DevState_ClearList(service);
  NPC_F_MPI_MON_DNP_DevState_RequQueryDevState(service, &answered, 5000);
  EXPECT_EQ(answered, 0);
  // With the list cleared and queried again, the earlier answer of 7 is gone as well.
  EXPECT_EQ(NPC_F_MPI_MON_DNP_DevState_GetDevState(service, &nvr, &state), NPC_DNP_STATE_UNKNOWN);
}

TEST_F(TspStandIn, LogTextComesOutInWholeLinesWithinTheLimit) {
  Connect();  // two lines: best server, service
  char text[5120];
  int32_t block = -1;
  int n = NPC_F_MPI_MON_DNP_GetLogData(1024, &block, text, 5000);
  EXPECT_EQ(n, static_cast<int>(std::strlen(text)));
  EXPECT_EQ(block, n);
  std::string log(text);
  EXPECT_NE(log.find("DNP best server 192.0.2.101:8888"), std::string::npos) << log;
  EXPECT_EQ(log.find("relay-pass"), std::string::npos) << "no password in the log";
  // Two lines give one newline: it separates lines and does not follow the last.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(NPC_F_MPI_MON_DNP_GetLogData(1024, &block, text, 5000), 0) << "drained";
  EXPECT_STREQ(text, "");

  Connect();
  Connect();  // four lines of about 50 bytes
  // Two lines of about 50 bytes need some 101 with their newline, over the limit of 60, so one
  // line is returned and the second is held back, not cut.
  n = NPC_F_MPI_MON_DNP_GetLogData(60, &block, text, 5000);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 60);
  EXPECT_EQ(std::string(text).find('\n'), std::string::npos) << "one whole line fits";
  EXPECT_GT(NPC_F_MPI_MON_DNP_GetLogData(1024, &block, text, 5000), 0) << "the rest stays pending";
}

TEST_F(TspStandIn, LogWaitsForTextOnlyAsLongAsTheServerSays) {
  char text[5120];
  int32_t block = 0;
  auto start = Clock::now();
  // Nothing has connected since the reset, so the log is empty and the time measured is purely the
  // wait for text.
  EXPECT_EQ(NPC_F_MPI_MON_DNP_GetLogData(1024, &block, text, 5000), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50)) << "log-wait-ms 0: at once";
  ASSERT_EQ(Sim_ServiceSet("relay", "log-wait-ms", "120"), 0);
  start = Clock::now();
  EXPECT_EQ(NPC_F_MPI_MON_DNP_GetLogData(1024, &block, text, 5000), 0);
  // The relay's 120 ms now holds the empty call; the bound leaves 20 ms of slack.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
}

}  // namespace
