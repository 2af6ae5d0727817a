// The fault sweep of kvsdk's multi-step operations over the NetSdkModule and NpcMpiMonTsp
// stand-ins: every login method (direct with a sub-type, pre-link, HS relay with its port
// mapping, the P2P methods and the vendor flag methods), logout of a direct and of a relay login,
// and live view start and stop. One row per operation; one rule per vendor call.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "contract/kvs_exports.h"
#include "tests/common/portable_test.h"
#include "fault_sweep.h"

namespace {

using namespace std::chrono_literals;
using sweep::Injection;
using sweep::Operation;
using sweep::Outcome;
using sweep::Step;

constexpr const char* kNvr = "192.0.2.10";
constexpr const char* kNvrId = "KV000001NVR";
constexpr int kPort = 6036;
constexpr uint8_t kHostFill = 0xA5;
constexpr int kErrorFill = 0x5A5A5A5A;

// Relay logins append the relay log to "flow.txt" in the current directory: the program works
// in a directory of its own.
const bool s_inOwnDirectory = kvstest::WorkInOwnScratchDirectory("kvsdk-sweep-", "flow.txt");

std::atomic<int> s_blocks{0};
void KVS_CALLBACK CountBlock(int, int, const uint8_t*, int, void*) { ++s_blocks; }

bool WaitForBlocks(int more) {
  const int target = s_blocks.load() + more;
  for (int i = 0; i < 500 && s_blocks.load() < target; ++i) std::this_thread::sleep_for(10ms);
  return s_blocks.load() >= target;
}

// The relay service keeps the stand-in's connect window: the port mapping waits for it.
void Init() {
  Kvs_UnInitSDK();
  ASSERT_TRUE(Kvs_InitSDK(4));
}
void InitWithRelay() {
  Init();
  KVS_InitP2PServerAddress("192.0.2.100", 0, "relay", "relay-pass", KVS_P2P_SERVER_HS_RELAY);
}
void InitWithPreLink() {
  Init();
  ASSERT_EQ(KVS_AddPreLink(kNvr), 0);
}

int s_login = 0;
int s_stream = 0;

int LoginAs(int type, const char* address) {
  DevLoginInfo info{};
  int error = 0;
  return Kvs_LoginDevice(address, kPort, "admin", "123456", &info, &error, type);
}
void InitAndLogin() {
  Init();
  s_login = LoginAs(KVS_LOGIN_DIRECT, kNvr);
  ASSERT_NE(s_login, 0);
}
void InitAndRelayLogin() {
  InitWithRelay();
  s_login = LoginAs(KVS_LOGIN_HS_P2P, kNvrId);
  ASSERT_NE(s_login, 0);
}
void InitLoginAndStream() {
  InitAndLogin();
  int error = 0;
  s_stream = Kvs_StartRealPlay(s_login, 3, KVS_STREAM_SUB, 0, &CountBlock, &s_blocks, &error);
  ASSERT_NE(s_stream, 0);
}

void ShutDown() { Kvs_UnInitSDK(); }
void Nothing(const Outcome&) {}
void LogoutIfLoggedIn(const Outcome& o) {
  if (o.answer != 0) Kvs_Logout(static_cast<int>(o.answer));
}

// A login with filled DevLoginInfo and error slot, as the host hands them in.
Outcome RunLogin(int type, const char* address) {
  DevLoginInfo info;
  std::memset(&info, kHostFill, sizeof info);
  int error = kErrorFill;
  Outcome o;
  sweep::Append(o.hostBefore, info);
  sweep::Append(o.hostBefore, error);
  o.answer = Kvs_LoginDevice(address, kPort, "admin", "123456", &info, &error, type);
  sweep::Append(o.hostAfter, info);
  sweep::Append(o.hostAfter, error);
  return o;
}

Outcome RunLogout() {
  Outcome o;
  o.answer = Kvs_Logout(s_login);
  return o;
}

Outcome RunStart() {
  int error = kErrorFill;
  Outcome o;
  sweep::Append(o.hostBefore, error);
  o.answer = Kvs_StartRealPlay(s_login, 3, KVS_STREAM_SUB, 0, &CountBlock, &s_blocks, &error);
  sweep::Append(o.hostAfter, error);
  return o;
}
void StopAndLogout(const Outcome& o) {
  if (o.answer != 0) Kvs_StopRealPlay(static_cast<int>(o.answer), 0, 0);
  Kvs_Logout(s_login);
}

Outcome RunStop() {
  EXPECT_TRUE(WaitForBlocks(1));
  Outcome o;
  o.answer = Kvs_StopRealPlay(s_stream, 0, 0);
  return o;
}

int ErrorOf(const Outcome& o) {
  int error = 0;
  std::memcpy(&error, o.hostAfter.data() + sizeof(DevLoginInfo), sizeof error);
  return error;
}
bool InfoUntouched(const Outcome& o) {
  return std::equal(o.hostBefore.begin(), o.hostBefore.begin() + sizeof(DevLoginInfo), o.hostAfter.begin());
}

// A refused login: 0, DevLoginInfo as the host left it, the error slot as the injection says
// (kErrorFill: untouched), nothing left open.
void ExpectRefusedLogin(const Step&, const Injection& injection, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0);
  EXPECT_EQ(ErrorOf(faulted), injection.expected) << "error slot";
  EXPECT_TRUE(InfoUntouched(faulted)) << "DevLoginInfo written by a refused login";
  EXPECT_EQ(Sim_OpenTotal(), 0) << "a refused login left something open";
}

// The vendor login refused (its status, 0 here, goes to the error slot), or answering a handle
// without device information (the login is undone, the error slot untouched).
const std::vector<Injection> kVendorLoginFailures = {{0, 0, 0}, {7, 0, kErrorFill}};

// The steps after the vendor login: the alarm channel, the device clock read and write.
std::vector<sweep::Rule> AfterVendorLogin() {
  return {sweep::Ignored("SetupAlarmChan", {{0}}), sweep::Ignored("GetConfig", {{0}, {-1}}),
          sweep::Ignored("SetConfig", {{0}, {-1}})};
}
std::vector<sweep::Rule> Login(std::vector<sweep::Rule> before = {}) {
  before.push_back(sweep::Custom("Login", kVendorLoginFailures, ExpectRefusedLogin));
  for (auto& r : AfterVendorLogin()) before.push_back(r);
  return before;
}

// Pre-link: a device not pre-linked yet is pre-linked now and the host retries; any other
// negative answer refuses the login.
void ExpectPreLinkRefusal(const Step&, const Injection& injection, const Outcome& clean, const Outcome& faulted) {
  ExpectRefusedLogin(Step{}, Injection{0, 0, kErrorFill}, clean, faulted);
  const bool preLinks = injection.result == -10000;
  ASSERT_EQ(faulted.journal.size(), preLinks ? 2u : 1u);
  if (preLinks) {
    EXPECT_EQ(faulted.journal[1], "AddPreLink(\"192.0.2.10\") -> 0");
  }
}

// The relay's port mapping answers: the three it names become host codes, others leave the
// error slot alone.
const std::vector<Injection> kMappingFailures = {
    {63101, 0, KVS_ERR_NO_SUCH_USER}, {63102, 0, KVS_ERR_BAD_PASSWORD}, {63112, 0, KVS_ERR_CONNECT_FAILED},
    {99, 0, kErrorFill},
    // A negative answer mapped nothing: the login fails at once, as a connection failure.
    {-1, 0, KVS_ERR_CONNECT_FAILED}};

// A logout answers whether the alarm channel was closed and the vendor logged the device out.
void ExpectFailedLogout(const Step&, const Injection&, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0) << "a logout that did not complete reported success";
}

// A live view the vendor opened but could not attach to delivers nothing: refused, with the
// vendor's last error, and closed again.
void ExpectRefusedLive(const Step&, const Injection&, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0) << "a live view that cannot deliver was reported open";
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0) << "the refused live view is still open at the vendor";
}
void ExpectRefusedRealPlay(const Step&, const Injection&, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0);
  int error = 0;
  std::memcpy(&error, faulted.hostAfter.data(), sizeof error);
  EXPECT_NE(error, kErrorFill) << "the vendor's last error is not in the error slot";
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);
}

// A stop the vendor refused leaves the view as it was: still open, and the next stop closes it.
void ExpectFailedStop(const Step&, const Injection&, const Outcome&, const Outcome& faulted) {
  EXPECT_EQ(faulted.answer, 0);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 1);
  EXPECT_TRUE(Kvs_StopRealPlay(s_stream, 0, 0)) << "the view could not be stopped again";
}

// ---- Record query and cloud login ------------------------------------------------------------

// A record query over the NVR's recorded day (2026-12-01, local time), called back once on the
// query thread: the answer is the count the host got, the host bytes say started and calls.
std::mutex s_queryMutex;
int s_queryCalls = 0;
int s_queryCount = -2;
void KVS_CALLBACK OnQuery(const RecordFileInfo*, int count, void*) {
  std::lock_guard<std::mutex> lock(s_queryMutex);
  ++s_queryCalls;
  s_queryCount = count;
}

int32_t RecordedDay() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  return static_cast<int32_t>(std::mktime(&t));
}

Outcome RunQuery() {
  {
    std::lock_guard<std::mutex> lock(s_queryMutex);
    s_queryCalls = 0;
    s_queryCount = -2;
  }
  RecordQuery query{};
  query.loginHandle = s_login;
  query.hostTag = 9;
  query.channel = 0;
  query.startTime = RecordedDay();
  query.endTime = RecordedDay() + 8 * 86400;
  query.capacity = 200;
  const int started = Kvs_QueryRecrodFile(&query, &OnQuery, nullptr);
  int calls = 0;
  for (int i = 0; i < 1000 && calls == 0; ++i) {
    std::this_thread::sleep_for(5ms);
    std::lock_guard<std::mutex> lock(s_queryMutex);
    calls = s_queryCalls;
  }
  std::this_thread::sleep_for(20ms);  // a second callback would come now
  Outcome o;
  std::lock_guard<std::mutex> lock(s_queryMutex);
  o.answer = s_queryCount;
  sweep::Append(o.hostAfter, started);
  sweep::Append(o.hostAfter, s_queryCalls);
  o.hostBefore = o.hostAfter;
  return o;
}

// A page that failed: the first one fails the query (-1), a later one ends it with the files
// of the pages before. Started once, called back once either way.
void ExpectFailedPage(const Step& step, const Injection&, const Outcome& clean, const Outcome& faulted) {
  EXPECT_EQ(faulted.hostAfter, clean.hostAfter) << "started once, called back once";
  if (step.nth == 1) {
    EXPECT_EQ(faulted.answer, KVS_QUERY_FAILED) << "a search whose first page failed was reported as a list";
  } else {
    EXPECT_GE(faulted.answer, 0);
    EXPECT_LT(faulted.answer, clean.answer) << "a later page failing cannot add files";
  }
}

// A device with 150 recordings of an hour on channel 0 from 2026-12-01 00:00: three pages.
constexpr int kLabFiles = 150;
void InitAndLoginForQuery() {
  static const std::string path = [] {
    std::string text = "[device lab]\nfamily = kv\naddress = 192.0.2.99\nport = 7000\nuser = admin lab-pass\n"
                       "channels = 2\n";
    for (int i = 0; i < kLabFiles; ++i) {
      char line[160];
      const int day = 1 + i / 24, hour = i % 24;
      std::snprintf(line, sizeof line,
                    "recording = 0 0 2026-12-%02dT%02d:00:00 2026-12-%02dT%02d:59:59 %d lab_%04d.rec\n", day, hour,
                    day, hour, 1000 + i, i);
      text += line;
    }
    char templ[] = "/tmp/kvsdk-sweep-devices-XXXXXX";
    const int fd = mkstemp(templ);
    if (fd >= 0) {
      if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
      close(fd);
    }
    return std::string(templ);
  }();
  ASSERT_EQ(Sim_LoadDevicesFile(path.c_str()), 0);
  Init();
  DevLoginInfo info{};
  int error = 0;
  s_login = Kvs_LoginDevice("192.0.2.99", 7000, "admin", "lab-pass", &info, &error, KVS_LOGIN_DIRECT);
  ASSERT_NE(s_login, 0);
}

Outcome RunCloudLogin() {
  Outcome o;
  o.answer = KVS_LoginKvUser("demo", "demo-pass");
  return o;
}

std::vector<Operation> Operations() {
  const std::vector<std::string> relayLog = {"NPC_F_MPI_MON_DNP_GetLogData"};
  const auto relayOnly = [](std::vector<sweep::Rule> rules) {
    for (const char* op : {"SetupAlarmChan", "GetConfig", "SetConfig"}) rules.push_back(sweep::Elsewhere(op));
    return rules;
  };
  return {
      {"direct login", Init, [] { return RunLogin(KVS_LOGIN_DIRECT | 0x20, kNvr); }, LogoutIfLoggedIn, ShutDown, 0,
       Login()},
      {"pre-link login", InitWithPreLink, [] { return RunLogin(KVS_LOGIN_PRELINK, kNvr); }, LogoutIfLoggedIn,
       ShutDown, 0, Login({sweep::Custom("CheckPreLink", {{-10000}, {-1}}, ExpectPreLinkRefusal)})},
      // Each relay login that maps its port waits five seconds before the vendor login; the steps
      // after it are those of the direct login and are swept there.
      {"HS relay login", InitWithRelay, [] { return RunLogin(KVS_LOGIN_HS_P2P, kNvrId); }, LogoutIfLoggedIn,
       ShutDown, 0,
       // Without a best server the service is created without an address and cannot map the
       // port: the relay answers that the device is offline.
       relayOnly({sweep::Custom("NPC_F_MPI_MON_DNP_GetBestSrv", {{-7, 0, KVS_ERR_CONNECT_FAILED}}, ExpectRefusedLogin),
                  sweep::Custom("NPC_F_MPI_MON_DNP_CreateDevNetPortServer", {{0, 0, kErrorFill}}, ExpectRefusedLogin),
                  sweep::Custom("NPC_F_MPI_MON_DNP_AddPortByChNo", kMappingFailures, ExpectRefusedLogin),
                  sweep::Custom("Login", {{0, 0, 0}}, ExpectRefusedLogin)}),
       relayLog},
      {"TUTK P2P login", Init, [] { return RunLogin(KVS_LOGIN_TUTK_P2P, kNvr); }, LogoutIfLoggedIn, ShutDown, 0,
       Login()},
      {"vendor P2P login", Init, [] { return RunLogin(KVS_LOGIN_VENDOR_P2P, kNvr); }, LogoutIfLoggedIn, ShutDown, 0,
       Login()},
      {"vendor 0x801 login", Init, [] { return RunLogin(KVS_LOGIN_VENDOR_801, kNvr); }, LogoutIfLoggedIn, ShutDown,
       0, Login()},
      {"vendor 0x1001 login", Init, [] { return RunLogin(KVS_LOGIN_VENDOR_1001, kNvr); }, LogoutIfLoggedIn,
       ShutDown, 0, Login()},
      // A logout the vendor refused leaves its session to Kvs_UnInitSDK; the host was told.
      {"logout", InitAndLogin, RunLogout, Nothing, ShutDown, 0,
       {sweep::Custom("CloseAlarmChan", {{0}}, ExpectFailedLogout),
        sweep::Custom("Logout", {{0}}, ExpectFailedLogout, 1)}},
      {"relay logout", InitAndRelayLogin, RunLogout, Nothing, ShutDown, 0,
       // A mapping whose deletion the relay refused stays until its next try: here the shut-down's.
       {sweep::Elsewhere("CloseAlarmChan"), sweep::Elsewhere("Logout"),
        sweep::Custom("NPC_F_MPI_MON_DNP_DelPort", {{-1}},
                      [](const Step&, const Injection&, const Outcome& clean, const Outcome& faulted) {
                        EXPECT_EQ(faulted.answer, clean.answer);
                        EXPECT_EQ(Sim_OpenCount("NpcMpiMonTsp.port"), 1);
                      },
                      1, 0)},
       relayLog},
      {"StartRealPlay", InitAndLogin, RunStart, StopAndLogout, ShutDown, 0,
       {sweep::Custom("RealPlay", {{0}}, ExpectRefusedRealPlay),
        sweep::Custom("SetRealDataCallback", {{0}}, ExpectRefusedLive)}},
      {"StopRealPlay", InitLoginAndStream, RunStop, [](const Outcome&) { Kvs_Logout(s_login); }, ShutDown, 0,
       {sweep::Custom("RemoveRealDataCallback", {{0}}, ExpectFailedStop),
        sweep::Custom("StopRealPlay", {{0}}, ExpectFailedStop)}},
      // 150 files: the query pages through FindFile three times.
      {"record query paging", InitAndLoginForQuery, RunQuery, [](const Outcome&) { Kvs_Logout(s_login); }, ShutDown,
       0, {sweep::Custom("FindFile", {{0}, {-1}}, ExpectFailedPage)}},
      // Each step of the first cloud login: the address lookup, the service, the best server, the
      // re-pointing and the login; only the lookup, the service and the login decide.
      // The host's way back is the cloud logout, KVS_Importend (Kvs_UnInitSDK also releases it).
      {"cloud login", Init, RunCloudLogin, [](const Outcome&) { KVS_Importend(); }, ShutDown, 0,
       {sweep::Fails("NPC_F_HTTP_GetBestNetIpFromDomain", {{-1}}),
        sweep::Fails("NPC_S_HTTP_SRV_INIT", {{0}}),
        sweep::Ignored("NPC_S_HTTP_SRV_GET_BEST_SERVER", {{-1}}),
        sweep::Ignored("NPC_S_HTTP_SRV_RESET", {{-1}}),
        sweep::Fails("NPC_S_HTTP_SRV_LOGIN", {{0}, {401}, {-1}})}},
  };
}

class KvsdkFaultSweep : public ::testing::TestWithParam<Operation> {};

TEST_P(KvsdkFaultSweep, EveryVendorCallFailingInTurn) {
  ASSERT_TRUE(s_inOwnDirectory);
  sweep::Sweep(GetParam());
}

std::string NameOf(const ::testing::TestParamInfo<Operation>& info) {
  std::string name;
  for (char c : info.param.name)
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Operations, KvsdkFaultSweep, ::testing::ValuesIn(Operations()), NameOf);

class FiguresPrinter : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("sweep figures: kvsdk: operations=%ld runs=%ld faults=%ld\n", sweep::Totals().operations.load(),
                sweep::Totals().runs.load(), sweep::Totals().faults.load());
  }
};
const auto* const s_figures = ::testing::AddGlobalTestEnvironment(new FiguresPrinter);

}  // namespace
