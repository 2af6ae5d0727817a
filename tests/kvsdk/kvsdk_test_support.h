// What the kvsdk test programs share: the journal of vendor calls as lines, captured
// diagnostic lines, and a fixture that starts every test from a fresh adapter and a fresh
// simulator.
#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

#include "common/diag.h"
#include "kvsdk/core.h"
#include "sim/core/sim_control.h"

namespace kvsdk_test {

// The journal, one string per vendor call.
inline std::vector<std::string> Journal() {
  std::vector<std::string> lines;
  const int count = Sim_JournalCount();
  for (int i = 0; i < count; ++i) {
    std::string line(static_cast<size_t>(Sim_JournalLine(i, nullptr, 0)) + 1, '\0');
    Sim_JournalLine(i, line.data(), static_cast<int>(line.size()));
    line.resize(line.size() - 1);
    lines.push_back(line);
  }
  return lines;
}

// Collects the diagnostic lines written while it exists.
class DiagCapture {
 public:
  DiagCapture() { kvs::diag::SetCapture(&DiagCapture::Receive, this); }
  ~DiagCapture() { kvs::diag::SetCapture(nullptr, nullptr); }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
  }

 private:
  static void Receive(const char* text, void* self) {
    auto* capture = static_cast<DiagCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->m_mutex);
    capture->m_lines.emplace_back(text);
  }
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// Every test starts with no adapter core, the simulator's built-in devices, an empty journal,
// no faults, and no kvsdk setting overridden by the environment; and ends the same way.
class KvsdkTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Fresh(); }

  static void Fresh() {
    Kvs_UnInitSDK();
    Sim_Reset();
    for (const char* variable :
         {"KVSDK_CLIENT_NAME", "KVSDK_CLIENT_DATE", "KVSDK_CLIENT_CODE", "KVSDK_CLOUD_API_HOST",
          "KVSDK_CLOUD_PORT", "KVSDK_CLOUD_SERVICE_TAG", "KVSDK_CLOUD_CLIENT_VERSION",
          "KVSDK_CLOUD_APP_ID", "KVSDK_CLOUD_APP_KEY"})
      qunsetenv(variable);
  }
};

}  // namespace kvsdk_test

namespace kvsdk_test {

// A started adapter logged in to a kv device of the simulator (the built-in NVR unless told
// otherwise), with an empty journal.
class LoggedInTest : public KvsdkTest {
 protected:
  void SetUp() override {
    KvsdkTest::SetUp();
    ASSERT_TRUE(Kvs_InitSDK(1));
    LogIn("192.0.2.10", 6036, "admin", "123456");
  }
  void LogIn(const char* address, int port, const char* user, const char* password) {
    DevLoginInfo info{};
    int error = 0;
    login = Kvs_LoginDevice(address, port, user, password, &info, &error, 0);
    ASSERT_NE(login, 0) << "login to " << address << " failed with " << error;
    Sim_JournalClear();
  }
  int login = 0;
};

}  // namespace kvsdk_test
