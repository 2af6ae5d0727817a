// What the login, live, relay and upgrade tests of kvsdk share: a fixture with a started adapter
// and a reachable relay server, journal and diagnostic helpers, and a text form of DevLoginInfo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "kvsdk_test_support.h"
#include "tests/common/portable_test.h"
#include "sim/core/sim_control.h"

namespace kvsdk_login_test {

// A value the adapter must leave alone.
constexpr int kUntouched = 0x7EADBEEF;
constexpr int32_t kSentinel = 0x5A5A5A5A;

// The last journal line of an operation, or "" when it was not called.
inline std::string LineOf(const std::string& operation) {
  const auto lines = kvsdk_test::Journal();
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->compare(0, operation.size() + 1, operation + "(") == 0) return *it;
  return {};
}

inline int CountOf(const std::string& operation) {
  int n = 0;
  for (const auto& line : kvsdk_test::Journal()) n += line.compare(0, operation.size() + 1, operation + "(") == 0;
  return n;
}

inline bool HasLineStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  for (const auto& line : lines)
    if (line.compare(0, start.size(), start) == 0) return true;
  return false;
}

// Local calendar time as the stand-in's journal shows a device clock.
inline std::string LocalText(std::time_t t) {
  const std::tm local = kvstest::LocalTm(t);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

inline std::string DescribeLoginInfo(const DevLoginInfo& i) {
  char text[256];
  std::snprintf(text, sizeof text,
                "channels=%d in=%d out=%d audio=%d ip=%d count20=%d r24=%d kind=%d status=%d r33=%d,%d,%d z36=%d "
                "w40=%d w44=%d",
                i.channelCount, i.alarmInCount, i.alarmOutCount, i.audioChannelCount, i.ipChannelCount,
                i.deviceInfoCount, i.reserved24, i.deviceKind, i.loginStatusFlag, i.reserved33[0], i.reserved33[1],
                i.reserved33[2], i.zero36, i.deviceInfoWord40, i.deviceInfoWord44);
  return text;
}

// Every test runs in a directory of its own (the relay log writes "flow.txt" into the current
// directory), with a started adapter and an empty journal. The relay server keeps the stand-in's
// connect window (a new relay service connects 100 ms after its creation), as a real one takes
// time to connect.
class LoginTest : public kvsdk_test::KvsdkTest {
 protected:
  void SetUp() override {
    static const std::string directory = [] {
      const std::string made = kvstest::MakeScratchDirectory("kvsdk-login-test-");
      if (made.empty()) return std::string(".");
      std::atexit([] {
        std::remove((Directory() + "/flow.txt").c_str());
        kvstest::RemoveEmptyDirectory(Directory().c_str());
      });
      return made;
    }();
    Directory() = directory;
    ASSERT_EQ(kvstest::ChangeDirectory(directory.c_str()), 0);
    Fresh();
  }

  // The test program's own directory, removed (with its "flow.txt") when the program ends.
  static std::string& Directory() {
    static std::string* path = new std::string;
    return *path;
  }

  // A fresh adapter and simulator, the adapter started, the journal empty.
  static void Fresh() {
    kvsdk_test::KvsdkTest::Fresh();
    Kvs_InitSDK(1);
    Sim_JournalClear();
  }

  // The relay server of the simulator as the host configures it.
  static void ConfigureRelay() {
    KVS_InitP2PServerAddress("192.0.2.100", 0, "relay", "relay-pass", KVS_P2P_SERVER_HS_RELAY);
  }

  static std::shared_ptr<SDKKvConnect> Core() { return kvsdk::CurrentCore(); }
};

// A host logged in directly to the built-in NVR (16 IP channels) as admin, with the journal
// emptied after the login; logged out again after the test.
class NvrLoginTest : public LoginTest {
 protected:
  static constexpr const char* kNvr = "192.0.2.10";  // 16 IP channels, built 2018-11-20, V3.0.2.R07

  void SetUp() override {
    LoginTest::SetUp();
    DevLoginInfo info{};
    int error = 0;
    m_handle = Kvs_LoginDevice(kNvr, 6036, "admin", "123456", &info, &error, KVS_LOGIN_DIRECT);
    ASSERT_NE(m_handle, 0) << error;
    Sim_JournalClear();
  }
  void TearDown() override {
    if (m_handle != 0) Kvs_Logout(m_handle);
    LoginTest::TearDown();
  }

  int m_handle = 0;
};

}  // namespace kvsdk_login_test
