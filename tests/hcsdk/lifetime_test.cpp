// The core's life against a hostile host: a vendor clean-up that fails, restarts while other
// host threads are inside exports, a shut-down from within a record query's callback, and an
// allocation failure inside an export. The faults these guard against are memory faults: run
// them under AddressSanitizer too.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "hc_fixture.h"

// Allocation failure on purpose: the next allocation on a thread that armed it throws.
namespace {
thread_local bool t_failNextAllocation = false;
}  // namespace

// Every plain form goes through malloc and free, so that what one form allocates any other frees.
// (GCC for MinGW takes the free() in a replaced operator delete for a mismatch with operator new:
// here both sides are malloc and free.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (t_failNextAllocation) {
    t_failNextAllocation = false;
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using hctest::Journal;
using hctest::kNvr;
using hctest::kNvrPort;
using hctest::kPassword;
using hctest::kUser;

struct HostCounts {
  std::atomic<int> blocks{0};
  std::atomic<int> alarms{0};
  static void KVS_CALLBACK OnData(int, int, const uint8_t*, int, void* user) { ++static_cast<HostCounts*>(user)->blocks; }
  static void KVS_CALLBACK OnAlarm(int, int, const uint8_t*, int, void* user) { ++static_cast<HostCounts*>(user)->alarms; }
};

int LogIn() {
  DevLoginInfo info{};
  int error = 0;
  return Kvs_LoginDevice(kNvr, kNvrPort, kUser, kPassword, &info, &error, 0);
}

class Lifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    Kvs_UnInitSDK();
    Sim_Reset();
  }
  void TearDown() override {
    Kvs_UnInitSDK();
    Sim_Reset();
  }
};

// NET_DVR_Cleanup answers failure and the stand-in goes on as if it had not been called. The
// adapter has closed the live view, the alarm channel and the message callback before the call and
// keeps the core, which the library may still reach: nothing arrives at the host afterwards and
// nothing touches freed memory; a fresh core starts afterwards.
TEST_F(Lifetime, FailedCleanupDetachesEverythingAndKeepsTheCore) {
  HostCounts host;
  ASSERT_TRUE(Kvs_InitSDK(4));
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&HostCounts::OnAlarm), &host);
  const int login = LogIn();
  ASSERT_NE(login, 0);
  int error = 0;
  ASSERT_NE(Kvs_StartRealPlay(login, 0, 0, 0, &HostCounts::OnData, &host, &error), 0);
  for (int i = 0; i < 500 && host.blocks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(host.blocks.load(), 0);

  Sim_FaultNext("NET_DVR_Cleanup", 0);
  Sim_JournalClear();
  Kvs_UnInitSDK();
  const int blocksAtShutDown = host.blocks.load();
  const std::vector<std::string> journal = Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), "NET_DVR_Cleanup() -> 0");
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 0);

  Sim_RaiseAlarm(kNvr, 0, 3, 1);
  Sim_WaitRaised();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(host.alarms.load(), 0);
  EXPECT_EQ(host.blocks.load(), blocksAtShutDown);

  ASSERT_TRUE(Kvs_InitSDK(4));
  EXPECT_NE(LogIn(), 0);
}

// Found by the model test with failing clean-ups: the library, still started after a failed
// NET_DVR_Cleanup, served a login to the next core before any Kvs_InitSDK. The adapter's own
// start decides: before Kvs_InitSDK a login is refused as by a library not started (error 3) with
// no vendor call. And the shut-down logs out every session and closes every alarm channel before
// the clean-up, so that a failed one leaves nothing of the adapter's open in the library.
TEST_F(Lifetime, AFailedCleanupLeavesNothingOpenAndNoLoginIsServedBeforeTheNextStart) {
  HostCounts host;
  ASSERT_TRUE(Kvs_InitSDK(4));
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&HostCounts::OnAlarm), &host);
  const int first = LogIn();
  ASSERT_NE(first, 0);
  ASSERT_NE(LogIn(), 0);
  int error = 0;
  ASSERT_NE(Kvs_StartRealPlay(first, 0, 0, 0, &HostCounts::OnData, &host, &error), 0);
  Sim_FaultNext("NET_DVR_Cleanup", 0);
  Kvs_UnInitSDK();
  EXPECT_EQ(Journal().back(), "NET_DVR_Cleanup() -> 0");
  EXPECT_EQ(Sim_OpenTotal(), 0) << "sessions, alarm channels or streams left in the library";

  Sim_JournalClear();
  DevLoginInfo info{};
  error = 0;
  EXPECT_EQ(Kvs_LoginDevice(kNvr, kNvrPort, kUser, kPassword, &info, &error, 0), 0);
  EXPECT_EQ(error, 3);
  EXPECT_TRUE(Journal().empty()) << Journal().front();
  ASSERT_TRUE(Kvs_InitSDK(4));
  EXPECT_NE(LogIn(), 0);
}

// A talk carries the host's own voice callback: the library calls the host directly. With
// NET_DVR_Cleanup failing and the library going on, the shut-down has to have stopped the talk at
// the library before the clean-up: after Kvs_UnInitSDK has returned no audio arrives (watched
// for 15 periods) and the stand-in holds no voice open.
TEST_F(Lifetime, FailedCleanupLeavesNoTalkRunning) {
  struct Host {
    std::atomic<int> audio{0};
    static void KVS_CALLBACK OnTalk(int, const uint8_t*, int, uint8_t, void* user) { ++static_cast<Host*>(user)->audio; }
  } host;
  ASSERT_TRUE(Kvs_InitSDK(4));
  const int login = LogIn();
  ASSERT_NE(login, 0);
  ASSERT_NE(Kvs_StartTalk(login, 0, &Host::OnTalk, &host), 0);
  for (int i = 0; i < 500 && host.audio == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(host.audio.load(), 0);

  Sim_FaultNext("NET_DVR_Cleanup", 0);
  Sim_JournalClear();
  Kvs_UnInitSDK();
  const int audio = host.audio;
  EXPECT_EQ(Journal().back(), "NET_DVR_Cleanup() -> 0");
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.voice"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(host.audio.load(), audio);
}

// Four host threads start and stop live views on the current login while another restarts the
// adapter and logs in again, 150 times: a start inside the old core when the restart came closes
// what it opened, and the old core outlives it.
TEST_F(Lifetime, RestartWhileHostThreadsStartAndStopViews) {
  ASSERT_TRUE(Kvs_InitSDK(4));
  std::atomic<int> login{LogIn()};
  ASSERT_NE(login.load(), 0);
  std::atomic<bool> done{false};
  HostCounts host;
  std::atomic<int> started{0};
  std::vector<std::thread> viewers;
  for (int t = 0; t < 4; ++t)
    viewers.emplace_back([&, t] {
      while (!done) {
        int error = 0;
        const int live = Kvs_StartRealPlay(login.load(), t % 4, t % 2, 0, &HostCounts::OnData, &host, &error);
        if (live == 0) continue;
        ++started;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        Kvs_StopRealPlay(live, 0, 0);
      }
    });
  for (int round = 0; round < 150; ++round) {
    Kvs_UnInitSDK();
    ASSERT_TRUE(Kvs_InitSDK(4));
    login = LogIn();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  done = true;
  for (auto& v : viewers) v.join();
  EXPECT_GT(started.load(), 0);
  Kvs_UnInitSDK();
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// A host that shuts the adapter down from within its record query callback: the search was closed
// before the callback, so no search call reaches the library after NET_DVR_Cleanup.
TEST_F(Lifetime, ShutDownFromTheQueryCallbackComesAfterTheSearchIsClosed) {
  struct Host {
    std::atomic<bool> called{false};
    static void KVS_CALLBACK OnFiles(const RecordFileInfo*, int, void* user) {
      Kvs_UnInitSDK();
      static_cast<Host*>(user)->called = true;
    }
  } host;
  ASSERT_TRUE(Kvs_InitSDK(4));
  const int login = LogIn();
  ASSERT_NE(login, 0);
  RecordQuery query{};
  query.loginHandle = login;
  query.startTime = 0;
  query.endTime = 0x7fffffff;
  query.capacity = 60;
  Sim_JournalClear();
  ASSERT_EQ(Kvs_QueryRecrodFile(&query, &Host::OnFiles, &host), KVS_QUERY_STARTED);
  for (int i = 0; i < 500 && !host.called; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(host.called);
  bool cleanedUp = false, closed = false;
  for (const std::string& line : Journal()) {
    if (line.rfind("NET_DVR_Cleanup", 0) == 0) cleanedUp = true;
    if (line.rfind("NET_DVR_Find", 0) == 0) {
      EXPECT_FALSE(cleanedUp) << line << " after NET_DVR_Cleanup";
    }
    if (line.rfind("NET_DVR_FindClose_V30", 0) == 0) closed = true;
  }
  EXPECT_TRUE(cleanedUp);
  EXPECT_TRUE(closed);
}

// An allocation that fails inside an operation ends the export with its failure value; nothing
// unwinds into the host, and the adapter works afterwards.
TEST_F(Lifetime, AnAllocationFailureInsideAnExportIsItsFailureValue) {
  ASSERT_TRUE(Kvs_InitSDK(4));
  const int login = LogIn();
  ASSERT_NE(login, 0);
  RecordQuery query{};
  query.loginHandle = login;
  query.capacity = 10;
  int answer = 0;
  t_failNextAllocation = true;
  EXPECT_NO_THROW(answer = Kvs_QueryRecrodFile(&query, nullptr, nullptr));
  t_failNextAllocation = false;
  EXPECT_EQ(answer, KVS_QUERY_BUSY);
  int error = 0;
  t_failNextAllocation = true;
  int live = -1;
  EXPECT_NO_THROW(live = Kvs_StartRealPlay(login, 0, 0, 0, nullptr, nullptr, &error));
  t_failNextAllocation = false;
  if (live != 0) Kvs_StopRealPlay(live, 0, 0);  // the allocation that failed may have been the vendor's
  EXPECT_TRUE(Kvs_Logout(login));
}

}  // namespace
