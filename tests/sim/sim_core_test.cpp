// The simulator core: journal lines, fault rules, the devices file and the library threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "sim/core/sim.h"
#include "sim/core/sim_control.h"

#if defined(KVS_HCNETSDK_PATH)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

std::string JournalText() {
  std::string text(static_cast<size_t>(Sim_JournalText(nullptr, 0)) + 1, '\0');
  Sim_JournalText(text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

class SimCore : public ::testing::Test {
 protected:
  void SetUp() override { Sim_Reset(); }
};

TEST_F(SimCore, JournalLinesHaveOneStableForm) {
  sim::Call("Login").Str("192.0.2.10").Int(6036).Str("admin").Secret("pw").Ptr(nullptr).Return(5);
  sim::Call("SetFlags").Hex(0x801).Raw(sim::Fields({{"channel", "1"}, {"type", "2"}})).ReturnVoid();
  EXPECT_EQ(JournalText(),
            "Login(\"192.0.2.10\", 6036, \"admin\", \"***\", null) -> 5\n"
            "SetFlags(0x801, {channel=1, type=2})\n");
  char cut[6];
  EXPECT_EQ(Sim_JournalLine(0, cut, sizeof cut),
            static_cast<int>(std::string("Login(\"192.0.2.10\", 6036, \"admin\", \"***\", null) -> 5").size()));
  EXPECT_STREQ(cut, "Login");
  EXPECT_EQ(Sim_JournalLine(2, cut, sizeof cut), -1);
}

// Each fault rule fires on the calls it names and only on those.
TEST_F(SimCore, FaultRulesFireOnTheCallsTheyName) {
  auto run = [](const char* op) {
    sim::Call call(op);
    auto fault = call.Fault();
    return call.Return(fault ? *fault : 1);
  };
  Sim_FaultNext("A", -1);
  Sim_FaultCall("B", 3, -3);
  Sim_FaultAlways("C", 0);
  Sim_FaultError("C", 47);
  std::string seen;
  for (int i = 0; i < 4; ++i) seen += std::to_string(run("A")) + std::to_string(run("B")) + std::to_string(run("C")) + " ";
  EXPECT_EQ(seen, "-110 110 1-30 110 ");
  sim::Call c("C");
  ASSERT_TRUE(c.Fault().has_value());
  EXPECT_EQ(c.FaultError(), 47);
  c.Return(0);
  Sim_FaultClear();
  EXPECT_EQ(run("C"), 1);
}

TEST_F(SimCore, DevicesFileReplacesTheModelAndRejectsBadLines) {
  const char* text =
      "# two devices\n"
      "[device lab]\n"
      "family = kv\n"
      "address = 192.0.2.99\n"
      "port = 7000\n"
      "user = admin secret\n"
      "user = guest guest locked\n"
      "recording = 0 1 2026-12-01T08:00:00 2026-12-01T09:00:00 1024 a.rec\n"
      "block = 18 -1 0a0b\n"
      "colour = blue\n";
  std::vector<sim::Device> devices;
  std::string error;
  ASSERT_TRUE(sim::ParseDevices(text, devices, error)) << error;
  ASSERT_EQ(devices.size(), 1u);
  const auto& d = devices[0];
  EXPECT_EQ(d.port, 7000);
  ASSERT_EQ(d.accounts.size(), 2u);
  EXPECT_TRUE(d.accounts[1].locked);
  ASSERT_EQ(d.recordings.size(), 1u);
  EXPECT_EQ(d.recordings[0].end - d.recordings[0].start, 3600);
  EXPECT_EQ(d.configBlocks.at({18, -1}), (std::vector<uint8_t>{0x0a, 0x0b}));
  EXPECT_EQ(d.attributes.at("colour"), "blue");

  for (const char* bad : {"port = 1\n", "[device x]\nport = many\n", "[device x]\nfamily = zz\n",
                          "[device x]\nuser = onlyname\n", "[host x]\n"}) {
    EXPECT_FALSE(sim::ParseDevices(bad, devices, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(SimCore, DeviceAttributesCanBeReadAndEdited) {
  char value[32];
  ASSERT_EQ(Sim_DeviceGet("192.0.2.10", "port", value, sizeof value), 0);
  EXPECT_STREQ(value, "6036");
  ASSERT_EQ(Sim_DeviceSet("KV000001NVR", "reachable", "no"), 0);
  EXPECT_FALSE(sim::FindDevice("kv", "192.0.2.10")->reachable);
  EXPECT_EQ(Sim_DeviceSet("192.0.2.10", "port", "x"), -1);
  EXPECT_EQ(Sim_DeviceSet("203.0.113.1", "port", "1"), -1);
  Sim_Reset();
  EXPECT_TRUE(sim::FindDevice("kv", "192.0.2.10")->reachable);
}

// A host finds the devices of a family by index and reads their first account back.
TEST_F(SimCore, DevicesCanBeListedPerFamily) {
  char key[64];
  ASSERT_EQ(Sim_DeviceAt("hc", 0, key, sizeof key), 0);
  EXPECT_STREQ(key, "192.0.2.20");
  ASSERT_EQ(Sim_DeviceAt(nullptr, 3, key, sizeof key), 0);
  EXPECT_STREQ(key, "192.0.2.20");
  EXPECT_EQ(Sim_DeviceAt("kv", 3, key, sizeof key), -1);
  EXPECT_EQ(Sim_DeviceAt("kv", -1, key, sizeof key), -1);
  char user[64];
  ASSERT_EQ(Sim_DeviceGet("192.0.2.20", "user", user, sizeof user), 0);
  EXPECT_STREQ(user, "admin 12345");
  ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "users", "none"), 0);
  EXPECT_EQ(Sim_DeviceGet("192.0.2.20", "user", user, sizeof user), -1);
}

TEST_F(SimCore, OpenCountsAddUpPerKind) {
  sim::OpenAdd("X.login", 2);
  sim::OpenAdd("X.stream", 1);
  EXPECT_EQ(Sim_OpenCount("X.login"), 2);
  EXPECT_EQ(Sim_OpenTotal(), 3);
  sim::OpenAdd("X.login", -2);
  sim::OpenAdd("X.stream", -1);
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

TEST_F(SimCore, PumpStopsWithNoTickAfterStopReturns) {
  std::atomic<int> ticks{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> lateTick{false};
  sim::Pump pump;
  pump.Start(1, [&](uint32_t) {
    if (stopped) lateTick = true;
    ++ticks;
    return true;
  });
  while (ticks < 5) std::this_thread::yield();
  pump.Stop();
  stopped = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(lateTick);
  EXPECT_FALSE(pump.Running());
}

TEST_F(SimCore, PumpCanBeStoppedFromItsOwnTick) {
  auto pump = std::make_unique<sim::Pump>();
  std::atomic<int> ticks{0};
  std::atomic<bool> done{false};
  pump->Start(1, [&](uint32_t) {
    if (++ticks == 3) {
      pump->Stop();
      done = true;
    }
    return true;
  });
  while (!done) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ticks, 3);
}

TEST_F(SimCore, TaskThreadRunsTasksInOrderAndDrains) {
  sim::TaskThread thread;
  std::string order;
  for (char c : std::string("abcd")) thread.Post([&order, c] { order += c; });
  thread.Drain();
  EXPECT_EQ(order, "abcd");
  thread.Stop();
  thread.Post([&order] { order += 'e'; });
  thread.Drain();
  EXPECT_EQ(order, "abcde");
}

// A task may stop its own thread (a callback that shuts its library down): the thread is then
// free for later tasks, which run once each and in order.
TEST(SimThreads, TaskThreadStoppedFromItsOwnTaskServesLaterTasks) {
  // Never destroyed: the loop that was stopped from its task may still be on its way out.
  static sim::TaskThread* thread = new sim::TaskThread;
  static std::mutex mutex;
  std::string order;
  auto note = [&](char c) {
    std::lock_guard<std::mutex> lock(mutex);
    order += c;
  };
  std::atomic<bool> stopped{false};
  thread->Post([&] {
    thread->Stop();
    note('a');
    stopped = true;
  });
  while (!stopped) std::this_thread::yield();
  for (char c : std::string("bcd")) thread->Post([&note, c] { note(c); });
  thread->Drain();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, "abcd");
  }
  thread->Stop();
}

// A stand-in's registrations go when it unloads: a host that loads one adapter, unloads it and
// loads the other drives the simulator with the first one's stand-in gone, and Sim_Reset or
// Sim_WaitRaised must not call into the library that is no longer there.
TEST(Registrations, GoWithTheStandInThatUnloads) {
  int resets = 0;
  {
    sim::Registration counted = sim::AddResetHook([&resets] { ++resets; });
    Sim_Reset();
    EXPECT_EQ(resets, 1);
  }
  Sim_Reset();
  EXPECT_EQ(resets, 1);  // removed with its registration

#if defined(KVS_HCNETSDK_PATH)
#if defined(__SANITIZE_ADDRESS__)
  // The stand-in keeps its state in objects it never destroys (its threads may outlive its
  // statics); once it is unloaded nothing points at them any more. That is the stand-in's memory,
  // not a leak of the code under test.
  __lsan::ScopedDisabler standInState;
#endif
#if defined(_WIN32)
  HMODULE library = LoadLibraryA(KVS_HCNETSDK_PATH);
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(Sim_RaiseAlarm("192.0.2.20", 0, 3, 1), -1);  // registered, not started: nobody listens
  ASSERT_TRUE(FreeLibrary(library));
  ASSERT_EQ(GetModuleHandleA(KVS_HCNETSDK_PATH), nullptr) << "the stand-in stayed loaded";
#else
  void* library = dlopen(KVS_HCNETSDK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_EQ(Sim_RaiseAlarm("192.0.2.20", 0, 3, 1), -1);  // registered, not started: nobody listens
  ASSERT_EQ(dlclose(library), 0);
  ASSERT_EQ(dlopen(KVS_HCNETSDK_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the stand-in stayed loaded";
#endif
  Sim_Reset();
  Sim_WaitRaised();
  EXPECT_EQ(Sim_RaiseAlarm("192.0.2.20", 0, 3, 1), -1);
  EXPECT_EQ(Sim_RecordingContent("192.0.2.20", "x", 0, nullptr, 0), -1);
#endif
}

}  // namespace
