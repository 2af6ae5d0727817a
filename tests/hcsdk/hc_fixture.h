// What the hcsdk suites share: the journal and diagnostic lines as text, and a fixture with a
// started adapter over the built-in simulated devices.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/diag.h"
#include "contract/kvs_exports.h"
#include "hcsdk/core.h"
#include "sim/core/sim_control.h"

namespace hctest {

// The built-in NVR of the simulated devices: 8 IP channels from device channel 33.
constexpr const char* kNvr = "192.0.2.20";
constexpr int kNvrPort = 8000;
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "12345";

inline std::vector<std::string> Journal() {
  std::vector<std::string> lines;
  for (int i = 0, n = Sim_JournalCount(); i < n; ++i) {
    std::string line(static_cast<size_t>(Sim_JournalLine(i, nullptr, 0)) + 1, '\0');
    Sim_JournalLine(i, line.data(), static_cast<int>(line.size()));
    line.resize(line.size() - 1);
    lines.push_back(line);
  }
  return lines;
}

// Collects the diagnostic lines written while it lives.
class DiagCapture {
 public:
  DiagCapture() { kvs::diag::SetCapture(&Collect, this); }
  ~DiagCapture() { kvs::diag::SetCapture(nullptr, nullptr); }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;
  const std::vector<std::string>& Lines() const { return m_lines; }
  bool Has(const std::string& line) const {
    for (const auto& l : m_lines)
      if (l == line) return true;
    return false;
  }

 private:
  static void Collect(const char* text, void* user) { static_cast<DiagCapture*>(user)->m_lines.push_back(text); }
  std::vector<std::string> m_lines;
};

// A started adapter; the journal is empty when a test begins.
class Adapter : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim_Reset();
    ASSERT_TRUE(Kvs_InitSDK(4));
    Sim_JournalClear();
  }
  void TearDown() override { Kvs_UnInitSDK(); }

  static int Login(const char* address = kNvr, int port = kNvrPort, const char* user = kUser,
                   const char* password = kPassword, int* error = nullptr) {
    DevLoginInfo info{};
    int ignored = 0;
    return Kvs_LoginDevice(address, port, user, password, &info, error != nullptr ? error : &ignored, 0);
  }
  static SDKHIKConnect* Core() { return SDKHIKConnect::Instance(); }
};

}  // namespace hctest
