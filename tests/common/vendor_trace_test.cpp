// The vendor-call trace's own parts: the wrapper's line, the cut of a long line, the switch, and
// the stream tallies (one first-block line, counts that add up across vendor threads).
#include <gtest/gtest.h>

#include <QString>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/diag.h"
#include "common/vendor_trace.h"

namespace {

struct Captured {
  std::mutex mutex;
  std::vector<std::string> lines;
};

void Collect(const char* text, void* user) {
  auto* captured = static_cast<Captured*>(user);
  std::lock_guard<std::mutex> lock(captured->mutex);
  captured->lines.push_back(text);
}

class VendorTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvs::trace::ResetStreams();
    kvs::diag::SetCapture(&Collect, &captured);
  }
  void TearDown() override {
    kvs::diag::SetCapture(nullptr, nullptr);
    kvs::trace::SetVendorCalls(false);
    kvs::trace::ResetStreams();
  }
  Captured captured;
};

int g_calls = 0;
extern "C" int KVS_STDCALL FakeLogin(const char* address, const char* password, int* status) {
  ++g_calls;
  if (status != nullptr) *status = -101;
  return address != nullptr && password != nullptr ? 0 : -1;
}
extern "C" void KVS_STDCALL FakeNotify(unsigned flags) { g_calls += static_cast<int>(flags); }

constexpr char kAdapter[] = "test";
constexpr char kLogin[] = "Login";
constexpr char kNotify[] = "Notify";
using TracedLogin = kvs::trace::VendorCall<&FakeLogin, kAdapter, kLogin, kvs::trace::AsText, kvs::trace::AsSecret,
                                           kvs::trace::AsOutInt>;
using TracedNotify = kvs::trace::VendorCall<&FakeNotify, kAdapter, kNotify, kvs::trace::AsHex>;

// Strips the duration, which is the only part of a line that varies.
std::string WithoutDuration(const std::string& line) { return line.substr(0, line.rfind(" (")); }

TEST_F(VendorTraceTest, OffCallsThroughAndWritesNothing) {
  g_calls = 0;
  int status = 0;
  EXPECT_EQ(TracedLogin::Call("192.0.2.1", "pw", &status), 0);
  TracedNotify::Call(2);
  EXPECT_EQ(g_calls, 3);
  EXPECT_EQ(status, -101);
  EXPECT_TRUE(captured.lines.empty());
}

TEST_F(VendorTraceTest, OnWritesTheJournalFormAfterTheCall) {
  kvs::trace::SetVendorCalls(true);
  int status = 0;
  TracedLogin::Call("192.0.2.1", "hunter2", &status);
  TracedLogin::Call(nullptr, nullptr, nullptr);
  TracedNotify::Call(0x1f);
  ASSERT_EQ(captured.lines.size(), 3u);
  // The written-through value is the one the call left; the secret is masked, a null one stays null.
  EXPECT_EQ(WithoutDuration(captured.lines[0]), "[test] Login(\"192.0.2.1\", \"***\", &-101) -> 0");
  EXPECT_EQ(WithoutDuration(captured.lines[1]), "[test] Login(null, null, null) -> -1");
  EXPECT_EQ(WithoutDuration(captured.lines[2]), "[test] Notify(0x1f)");  // no result: none shown
  for (const std::string& line : captured.lines) {
    EXPECT_NE(line.find(" ms)"), std::string::npos) << line;
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
  }
}

TEST_F(VendorTraceTest, LongLineIsCutAndMarked) {
  kvs::trace::SetVendorCalls(true);
  const std::string address(2000, 'a');
  TracedLogin::Call(address.c_str(), "x", nullptr);
  ASSERT_EQ(captured.lines.size(), 1u);
  const std::string& line = captured.lines[0];
  EXPECT_LT(line.size(), 768u);
  EXPECT_EQ(line.substr(line.size() - 3), "...");
}

TEST(VendorTraceSwitch, SettingTexts) {
  for (const char* on : {"1", "true", "ON", " yes "}) EXPECT_TRUE(kvs::trace::SwitchOn(QString::fromLatin1(on))) << on;
  for (const char* off : {"", "0", "false", "off", "2", "enabled"})
    EXPECT_FALSE(kvs::trace::SwitchOn(QString::fromLatin1(off))) << off;
}

// Four vendor threads deliver blocks of two streams at once: one first-block line per stream,
// and the end lines count every block and byte.
TEST_F(VendorTraceTest, StreamTalliesAddUpAcrossThreads) {
  static const char kPath[] = "RealData";
  constexpr int kThreads = 4, kBlocks = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int b = 0; b < kBlocks; ++b) kvs::trace::StreamBlock(kAdapter, kPath, 1001 + t % 2, 2, 100);
    });
  for (auto& thread : threads) thread.join();
  kvs::trace::StreamEnd(kAdapter, kPath, 1001);
  kvs::trace::StreamEnd(kAdapter, kPath, 1002);
  kvs::trace::StreamEnd(kAdapter, kPath, 1003);  // never seen: no line

  int firsts = 0;
  std::vector<std::string> ends;
  for (const std::string& line : captured.lines) {
    if (line.find("first block {type=2, size=100}") != std::string::npos) ++firsts;
    if (line.find("ended after") != std::string::npos) ends.push_back(line);
  }
  EXPECT_EQ(firsts, 2);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0], "[test] RealData(1001) ended after 10000 blocks, 1000000 bytes");
  EXPECT_EQ(ends[1], "[test] RealData(1002) ended after 10000 blocks, 1000000 bytes");

  // The slot is free again: the stream's next life starts with a first block of its own.
  captured.lines.clear();
  kvs::trace::StreamBlock(kAdapter, kPath, 1001, 1, 40);
  ASSERT_EQ(captured.lines.size(), 1u);
  EXPECT_EQ(captured.lines[0], "[test] RealData(1001) first block {type=1, size=40}");
}

}  // namespace
