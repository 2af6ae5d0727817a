// Start-up, shut-down and the core's lifetime; login and logout over the simulated devices.
#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "hc_fixture.h"

namespace {

using hctest::Adapter;
using hctest::DiagCapture;
using hctest::Journal;
using Lines = std::vector<std::string>;

std::string Address(const void* core) { return std::to_string(reinterpret_cast<intptr_t>(core)); }

TEST(CoreLifetime, InitAndUnInitSequencesAndTheCoreLines) {
  Sim_Reset();
  DiagCapture diag;
  EXPECT_EQ(SDKHIKConnect::Instance()->AdapterTag(), 4);  // before Kvs_InitSDK
  ASSERT_TRUE(Kvs_InitSDK(7));
  SDKHIKConnect* core = SDKHIKConnect::Instance();
  EXPECT_EQ(core->AdapterTag(), 7);
  Kvs_UnInitSDK();
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_Init() -> 1", "NET_DVR_SetConnectTime(2000, 1) -> 1",
                              "NET_DVR_SetReconnect(30000, 1) -> 1", "NET_DVR_Cleanup() -> 1"}));
  const std::string n = Address(core);
  EXPECT_EQ(diag.Lines(),
            (Lines{" s_rerConnect new " + n, " s_rerConnectreturn " + n, " s_rerConnectreturn " + n,
                   " s_rerConnectreturn " + n, " s_rerConnectreturn " + n, "SDKHIKConnect::UnInitNetSDK()",
                   "SDKHIKConnect::UnInitNetSDK()--end", " s_rerConnect delete " + n}));
  // The next call works against a fresh core with nothing registered.
  EXPECT_EQ(SDKHIKConnect::Instance()->AdapterTag(), 4);
  EXPECT_EQ(diag.Lines().size(), 10u);
  Kvs_UnInitSDK();
}

TEST(CoreLifetime, InitReportsTheVendorStartButRunsEveryStep) {
  Sim_Reset();
  Sim_FaultNext("NET_DVR_Init", 0);
  EXPECT_FALSE(Kvs_InitSDK(9));
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_Init() -> 0", "NET_DVR_SetConnectTime(2000, 1) -> 1",
                              "NET_DVR_SetReconnect(30000, 1) -> 1"}));
  EXPECT_EQ(SDKHIKConnect::Instance()->AdapterTag(), 9);
  Kvs_UnInitSDK();
}

TEST(CoreLifetime, RacingFirstCallsCreateOneCore) {
  Sim_Reset();
  std::vector<SDKHIKConnect*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = SDKHIKConnect::Instance(); });
  for (auto& t : threads) t.join();
  for (auto* core : seen) EXPECT_EQ(core, seen[0]);
  Kvs_UnInitSDK();
}

using Logins = Adapter;

TEST_F(Logins, FirstNumberIs1000AndALoggedOutNumberIsReused) {
  EXPECT_EQ(Login(), 1000);
  EXPECT_EQ(Login(), 1001);
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_Login_V30(\"192.0.2.20\", 8000, \"admin\", \"***\", ptr) -> 0",
                              "NET_DVR_SetupAlarmChan(0) -> 0", "NET_DVR_SetDVRMessageCallBack(ptr, ptr) -> 1",
                              "NET_DVR_Login_V30(\"192.0.2.20\", 8000, \"admin\", \"***\", ptr) -> 1",
                              "NET_DVR_SetupAlarmChan(1) -> 1", "NET_DVR_SetDVRMessageCallBack(ptr, ptr) -> 1"}));
  Sim_JournalClear();
  EXPECT_TRUE(Kvs_Logout(1000));
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_CloseAlarmChan(0) -> 1", "NET_DVR_Logout(0) -> 1"}));
  EXPECT_EQ(Core()->FindLogin(0), nullptr);
  EXPECT_EQ(Login(), 1000);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.login"), 2);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.alarm"), 2);
}

TEST_F(Logins, LogoutOfANumberThatIsNotALoginCallsNothing) {
  ASSERT_EQ(Login(), 1000);
  int error = 0;
  ASSERT_EQ(Kvs_StartRealPlay(1000, 0, 0, 0, nullptr, nullptr, &error), 1001);
  ASSERT_TRUE(Kvs_Logout(1000));
  Sim_JournalClear();
  // 1000 logged out already, 1001 a live view, the others never handed out.
  for (int handle : {1000, 1001, 0, 2000, 1500, 999, -1}) EXPECT_FALSE(Kvs_Logout(handle)) << handle;
  EXPECT_EQ(Journal(), Lines{});
}

TEST_F(Logins, RefusedLoginsReportTheHostErrorCodeAndKeepTheRecord) {
  ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "user", "guest guest locked"), 0);
  ASSERT_EQ(Sim_DeviceSet("192.0.2.21", "reachable", "no"), 0);
  const struct {
    const char* what;
    const char* address;
    int port;
    const char* user;
    const char* password;
    int faultError;  // 0: no fault, the device model decides
    int vendor;      // what NET_DVR_GetLastError reports
    int error;
  } cases[] = {
      {"wrong password", hctest::kNvr, hctest::kNvrPort, "admin", "54321", 0, 1, -11301},
      {"no such user", hctest::kNvr, hctest::kNvrPort, "nobody", "12345", 0, 47, -11302},
      {"user locked", hctest::kNvr, hctest::kNvrPort, "guest", "guest", 0, 153, -11303},
      {"device unreachable", "192.0.2.21", 8000, "admin", "12345", 0, 7, -11307},
      {"no device at that port", hctest::kNvr, 8001, "admin", "12345", 0, 7, -11307},
      {"no device at that address", "192.0.2.99", 8000, "admin", "12345", 0, 7, -11307},
      {"receive timeout", hctest::kNvr, hctest::kNvrPort, "admin", "12345", 10, 10, -10005},
      {"device busy", hctest::kNvr, hctest::kNvrPort, "admin", "12345", 24, 24, 7},
      {"unlisted vendor code", hctest::kNvr, hctest::kNvrPort, "admin", "12345", 4, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.faultError != 0) {
      Sim_FaultNext("NET_DVR_Login_V30", -1);
      Sim_FaultError("NET_DVR_Login_V30", c.faultError);
    }
    DevLoginInfo info;
    std::memset(&info, 0x5a, sizeof info);
    DevLoginInfo before = info;
    int error = 12345;
    EXPECT_EQ(Kvs_LoginDevice(c.address, c.port, c.user, c.password, &info, &error, 0), 0);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
    Lines journal = Journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1], "NET_DVR_GetLastError() -> " + std::to_string(c.vendor));
    Sim_JournalClear();
    Sim_FaultClear();
  }
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.login"), 0);
  EXPECT_EQ(Login(), 1000);  // no number was used up
}

// DevLoginInfo: only offsets 0, 4, 8, 12 and 28 are written; a count of 255 is not reported.
TEST_F(Logins, FillsTheFiveFieldsOfDevLoginInfo) {
  const struct {
    const char* what;
    int analog, ip, alarmIn, alarmOut, audio, type;
    int32_t channels, inputs, outputs, kind;  // -1: left as the host set it
  } cases[] = {
      {"hybrid NVR", 4, 4, 16, 4, 2, 29, 8, 16, 4, 4},
      {"IP camera", 1, 0, 1, 1, 1, 45, 1, 1, 1, 2},
      {"DVR type 26", 16, 0, 8, 2, 4, 26, 16, 8, 2, 1},
      {"type word above a byte", 0, 8, 4, 1, 0, 2201, 8, 4, 1, 1},  // 2201 & 0xff = 153
      {"analog count not reported", 255, 8, 4, 1, 1, 20, -1, 4, 1, 4},
      {"alarm counts not reported", 4, 0, 255, 255, 1, 20, 4, -1, -1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sim_Reset();
    ASSERT_TRUE(Kvs_InitSDK(4));
    for (auto [attribute, value] : {std::pair{"channels", c.analog}, {"ip-channels", c.ip}, {"alarm-inputs", c.alarmIn},
                                    {"alarm-outputs", c.alarmOut}, {"audio-channels", c.audio}, {"type", c.type}})
      ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, attribute, std::to_string(value).c_str()), 0);
    DevLoginInfo info;
    std::memset(&info, 0x5a, sizeof info);
    const int32_t kept = static_cast<int32_t>(0x5a5a5a5a);
    int error = 0;
    ASSERT_EQ(Kvs_LoginDevice(hctest::kNvr, hctest::kNvrPort, "admin", "12345", &info, &error, 0), 1000);
    EXPECT_EQ(info.channelCount, c.channels == -1 ? kept : c.channels);
    EXPECT_EQ(info.alarmInCount, c.inputs == -1 ? kept : c.inputs);
    EXPECT_EQ(info.alarmOutCount, c.outputs == -1 ? kept : c.outputs);
    EXPECT_EQ(info.audioChannelCount, c.audio);
    EXPECT_EQ(info.deviceKind, c.kind);
    DevLoginInfo untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    EXPECT_EQ(std::memcmp(&info.ipChannelCount, &untouched.ipChannelCount, 12), 0);          // 16..27
    EXPECT_EQ(std::memcmp(&info.loginStatusFlag, &untouched.loginStatusFlag, 16), 0);        // 32..47
    EXPECT_EQ(error, 0);  // not written on success
    auto record = Core()->FindLogin(0);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->ip, hctest::kNvr);
    EXPECT_EQ(record->analogCount, c.analog);
    EXPECT_EQ(record->ipCount, c.ip);
    EXPECT_EQ(record->firstAnalog, 1);
    EXPECT_EQ(record->firstIp, 33);
    EXPECT_EQ(record->alarmHandle, 0);
    Kvs_UnInitSDK();
  }
}

TEST_F(Logins, NoFreeNumberLogsTheSessionOutAgain) {
  for (int i = 0; i < hcsdk::HandlePool::kCount; ++i) ASSERT_EQ(Login(), 1000 + i);
  Sim_JournalClear();
  DiagCapture diag;
  EXPECT_EQ(Login(), 0);
  EXPECT_TRUE(diag.Has("freeport error-------------\n"));
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_Login_V30(\"192.0.2.20\", 8000, \"admin\", \"***\", ptr) -> 1000",
                              "NET_DVR_Logout(1000) -> 1"}));
  EXPECT_EQ(Core()->FindLogin(1000), nullptr);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.login"), 1000);
  ASSERT_TRUE(Kvs_Logout(1500));
  EXPECT_EQ(Login(), 1500);
}

// Found by the chaos run (a live block after its stop returned, with no restart in between): two
// logouts of one login that meet (the host's thread and a logout from inside an alarm) both
// released its number, the second after another login had been given it; two objects then held
// one number, and a stop of one stopped the other. Two threads log one login out at once while a
// third logs in. A logout that comes after the number went to the new login is that login's
// logout (a stale number is the host's to avoid); either way every number handed out stays with
// one open login.
TEST_F(Logins, TwoLogoutsOfOneLoginThatMeetGiveItsNumberUpOnce) {
  std::set<int> held;
  for (int round = 0; round < 200; ++round) {
    const int login = Login();
    ASSERT_NE(login, 0);
    std::atomic<int> ready{0};
    std::atomic<int> answeredTrue{0};
    auto logout = [&] {
      ++ready;
      while (ready.load() < 3) std::this_thread::yield();
      if (Kvs_Logout(login)) ++answeredTrue;
    };
    std::thread first(logout), second(logout);
    ++ready;
    while (ready.load() < 3) std::this_thread::yield();
    const int taken = Login();  // may take the number the first logout gave up
    first.join();
    second.join();
    ASSERT_NE(taken, 0);
    ASSERT_GE(answeredTrue.load(), 1);
    // Two true answers: the second logout came after the number went to `taken`, and logged it out.
    if (answeredTrue.load() == 1) {
      ASSERT_TRUE(held.insert(taken).second) << "round " << round;
    }
    const int next = Login();
    ASSERT_NE(next, 0);
    ASSERT_TRUE(held.insert(next).second) << "round " << round << ": one number for two logins";
    ASSERT_EQ(Sim_OpenCount("HCNetSDK.login"), static_cast<int>(held.size())) << "round " << round;
    if (held.size() > 40) {  // keep the pool small: log the held ones out
      for (int number : held) EXPECT_TRUE(Kvs_Logout(number));
      held.clear();
    }
  }
  for (int number : held) EXPECT_TRUE(Kvs_Logout(number));
}

}  // namespace
