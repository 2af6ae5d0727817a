// Firmware upgrade, time sync, IO control and the mouse click through the exports.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kvsdk_test_support.h"
#include "tests/common/fake_clock.h"
#include "login_test_support.h"

namespace {

using kvsdk_test::Journal;
using namespace kvsdk_login_test;

class DeviceCommandTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    DevLoginInfo info{};
    int error = 0;
    m_login = Kvs_LoginDevice("192.0.2.10", 6036, "admin", "123456", &info, &error, 0);
    ASSERT_NE(m_login, 0);
    Sim_JournalClear();
  }
  std::string H() const { return std::to_string(m_login); }
  int m_login = 0;
};

// The device clock is set to the computer's local time (the test pins the zone), as a
// NetFileTime of 32 bytes with a 2000 ms wait.
TEST_F(DeviceCommandTest, TimeSyncWritesTheComputersLocalTime) {
  kvstest::SetTz(kvstest::TzValue("Asia/Shanghai"));
  Sim_DeviceSet("192.0.2.10", "clock-offset", "7200");
  const std::time_t before = std::time(nullptr);
  EXPECT_TRUE(Kvs_SynDeviceTime(m_login));
  const std::time_t after = std::time(nullptr);
  const std::string line = LineOf("SetConfig");
  EXPECT_TRUE(line == "SetConfig(" + H() + ", 45, -1, {time=\"" + LocalText(before) + "\"}, 32, 2000) -> 1" ||
              line == "SetConfig(" + H() + ", 45, -1, {time=\"" + LocalText(after) + "\"}, 32, 2000) -> 1")
      << line;
  // Local time of the pinned zone: eight hours ahead of UTC.
  const std::tm utc = kvstest::UtcTm(before);
  const int hour = std::atoi(line.substr(line.find(' ', line.find("time=")) + 1, 2).c_str());
  EXPECT_TRUE(hour == (utc.tm_hour + 8) % 24 || hour == (utc.tm_hour + 9) % 24) << line;
  char offset[32];
  ASSERT_EQ(Sim_DeviceGet("192.0.2.10", "clock-offset", offset, sizeof offset), 0);
  EXPECT_LE(std::abs(std::atoi(offset)), 2) << "the device clock follows";

  for (long long answer : {0LL, -1LL, -11401LL}) {
    Sim_FaultNext("SetConfig", answer);
    EXPECT_FALSE(Kvs_SynDeviceTime(m_login)) << answer;
  }
  Sim_FaultNext("SetConfig", 5);
  EXPECT_TRUE(Kvs_SynDeviceTime(m_login));
}

// The clock is read in 64 bits: past 2038-01-19 (where a 32-bit time_t ends) the device clock is
// still set to the computer's local time, by Kvs_SynDeviceTime and at every login.
TEST_F(DeviceCommandTest, DeviceClockIsTheComputersAfter2038) {
  kvstest::SetTz(kvstest::TzValue("Asia/Shanghai"));
  // The device now runs that far ahead of the real clock.
  const auto expectDeviceAt = [](long long utc) {
    char offset[32];
    ASSERT_EQ(Sim_DeviceGet("192.0.2.10", "clock-offset", offset, sizeof offset), 0);
    EXPECT_LE(std::llabs(std::atoll(offset) - (utc - static_cast<long long>(std::time(nullptr)))), 2) << offset;
  };
  for (const kvstest::ClockAfter2038& at : kvstest::kClocksAfter2038) {
    SCOPED_TRACE(at.shanghai);
    const kvstest::FakeClock clock(at.utc);
    const std::string clockRecord = "45, -1, {time=\"" + std::string(at.shanghai) + "\"}, ";
    Sim_JournalClear();
    EXPECT_TRUE(Kvs_SynDeviceTime(m_login));
    EXPECT_EQ(LineOf("SetConfig"), "SetConfig(" + H() + ", " + clockRecord + "32, 2000) -> 1");
    expectDeviceAt(at.utc);

    // At login: the settings block (192 bytes) with the clock in front.
    ASSERT_TRUE(Kvs_Logout(m_login));
    Sim_DeviceSet("192.0.2.10", "clock-offset", "0");
    Sim_JournalClear();
    DevLoginInfo info{};
    int error = 0;
    m_login = Kvs_LoginDevice("192.0.2.10", 6036, "admin", "123456", &info, &error, 0);
    ASSERT_NE(m_login, 0);
    EXPECT_EQ(LineOf("SetConfig"), "SetConfig(" + H() + ", " + clockRecord + "192, 2000) -> 1");
    expectDeviceAt(at.utc);
  }
}

TEST_F(DeviceCommandTest, IoControlIsAlwaysFalseWithoutAVendorCall) {
  EXPECT_FALSE(Kvs_IoControl(m_login, 1, 2, 3));
  EXPECT_FALSE(Kvs_IoControl(0, 0, 0, 0));
  EXPECT_TRUE(Journal().empty());
}

TEST_F(DeviceCommandTest, UpgradeHandsTheFirmwarePathOnInTheLocalCodePage) {
  EXPECT_EQ(KVS_Upgrade(m_login, "C:/fw/\xE5\x9B\xBA\xE4\xBB\xB6.bin", 3, 4, 5), 1);  // "固件"
  EXPECT_EQ(LineOf("UpgradeFirmware"),
            "UpgradeFirmware(" + H() + ", \"C:/fw/\\xB9\\xCC\\xBC\\xFE.bin\", 3, 4, 5, 0) -> 1");
  Sim_FaultNext("UpgradeFirmware", 77);
  EXPECT_EQ(KVS_Upgrade(m_login, "fw.bin", 0, 0, 0), 77) << "the vendor's result, unchanged";
}

// The local path with its two terminating zeros must fit 256 bytes: longer paths are refused.
TEST_F(DeviceCommandTest, AFirmwarePathThatDoesNotFitIsRefused) {
  std::string chinese;
  for (int i = 0; i < 127; ++i) chinese += "\xE5\x9B\xBA";
  struct Case {
    std::string path;
    bool fits;
  };
  const Case cases[] = {{std::string(254, 'a'), true},
                        {std::string(255, 'a'), false},
                        {chinese, true},
                        {chinese + "\xE5\x9B\xBA", false}};
  for (const auto& c : cases) {
    Sim_JournalClear();
    const int result = KVS_Upgrade(m_login, c.path.c_str(), 0, 0, 0);
    EXPECT_EQ(result, c.fits ? 1 : -1) << c.path.size();
    EXPECT_EQ(CountOf("UpgradeFirmware"), c.fits ? 1 : 0) << c.path.size();
  }
  EXPECT_EQ(KVS_Upgrade(m_login, nullptr, 0, 0, 0), -1);
}

TEST_F(DeviceCommandTest, ServerUpgradeAndMouseClickPassThrough) {
  Sim_FaultNext("CheckServerUpgrade", 31);
  EXPECT_EQ(KVS_CheckUpgradeFromServer(m_login, 2, 3), 31);
  Sim_FaultNext("StartServerUpgrade", -9);
  EXPECT_EQ(KVS_StartUpgradeFromServer(m_login, 6, 7, 8), -9);
  int click[4] = {1, 100, 200, 0};
  EXPECT_TRUE(KVS_MouseClick(m_login, click));
  EXPECT_FALSE(KVS_MouseClick(m_login + 1, click));
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "CheckServerUpgrade(" + H() + ", 2, 3) -> 31",
                           "StartServerUpgrade(" + H() + ", 6, 7, 8) -> -9",
                           "NET_SDK_ClickMouse(" + H() + ", ptr) -> 1",
                           "NET_SDK_ClickMouse(" + std::to_string(m_login + 1) + ", ptr) -> 0",
                       }));
}

}  // namespace
