// The core's life against a hostile host: a vendor clean-up that fails, restarts while other
// host threads are inside exports, and a record query running when the adapter shuts down. The
// faults these guard against are memory faults: run them under AddressSanitizer too.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/core_gate.h"
#include "kvsdk/text_time.h"
#include "kvsdk_test_support.h"

namespace {

using kvsdk_test::Journal;
using kvsdk_test::KvsdkTest;

constexpr const char* kNvr = "192.0.2.10";

struct HostCounts {
  std::atomic<int> blocks{0};
  std::atomic<int> alarms{0};
  std::atomic<int> events{0};
  static void KVS_CALLBACK OnData(int, int, const uint8_t*, int, void* user) { ++static_cast<HostCounts*>(user)->blocks; }
  static void KVS_CALLBACK OnAlarm(int, int, const uint8_t*, int, void* user) { ++static_cast<HostCounts*>(user)->alarms; }
  static void KVS_CALLBACK OnEvent(int, int, int, void* user) { ++static_cast<HostCounts*>(user)->events; }
};

KvsAnyCallback AsAny(MessageCallback c) { return reinterpret_cast<KvsAnyCallback>(c); }
KvsAnyCallback AsAny(EventCallback c) { return reinterpret_cast<KvsAnyCallback>(c); }

int LogIn() {
  DevLoginInfo info{};
  int error = 0;
  return Kvs_LoginDevice(kNvr, 6036, "admin", "123456", &info, &error, 0);
}

// The first recording of channel 0 on 2026-12-01, as the host's record query reports it (an
// empty name when none came).
RecordFileInfo FirstRecording(int login) {
  struct Found {
    std::mutex mutex;
    std::condition_variable done;
    bool arrived = false;
    RecordFileInfo first{};
    static void KVS_CALLBACK On(const RecordFileInfo* files, int count, void* user) {
      auto* f = static_cast<Found*>(user);
      std::lock_guard<std::mutex> lock(f->mutex);
      if (count > 0) f->first = files[0];
      f->arrived = true;
      f->done.notify_all();
    }
  } found;
  RecordQuery q{};
  q.loginHandle = login;
  q.channel = 0;
  const NetTime from{2026, 12, 1, 0, 0, 0}, to{2026, 12, 2, 0, 0, 0};
  q.startTime = static_cast<int32_t>(kvsdk::NetTimeToTime(from));
  q.endTime = static_cast<int32_t>(kvsdk::NetTimeToTime(to));
  q.capacity = 50;
  if (Kvs_QueryRecrodFile(&q, &Found::On, &found) != 0) return found.first;
  std::unique_lock<std::mutex> lock(found.mutex);
  found.done.wait_for(lock, std::chrono::seconds(10), [&] { return found.arrived; });
  return found.first;
}

using Lifetime = KvsdkTest;

// NetCleanup answers failure and the stand-in goes on as if it had not been called: its alarm and
// event threads keep running. The adapter has detached its stream and alarm callback before the
// call and keeps the core, which the library may still reach: nothing arrives at the host, nothing
// touches freed memory, and a fresh core starts afterwards.
TEST_F(Lifetime, FailedNetCleanupDetachesEverythingAndKeepsTheCore) {
  HostCounts host;
  ASSERT_TRUE(Kvs_InitSDK(1));
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, AsAny(&HostCounts::OnAlarm), &host);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&HostCounts::OnEvent), &host);
  const int login = LogIn();
  ASSERT_NE(login, 0);
  int error = 0;
  const int stream = Kvs_StartRealPlay(login, 0, 0, 0, &HostCounts::OnData, &host, &error);
  ASSERT_NE(stream, 0);
  for (int i = 0; i < 500 && host.blocks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(host.blocks.load(), 0);
  const int alive = kvsdk::CoresAlive();

  Sim_FaultNext("NetCleanup", 0);
  Sim_JournalClear();
  Kvs_UnInitSDK();
  const int blocksAtShutDown = host.blocks.load();
  const std::vector<std::string> journal = Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.back(), "NetCleanup() -> 0");
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);  // stopped before the clean-up

  // The library still runs: its threads deliver whatever reaches them.
  Sim_RaiseAlarm(kNvr, 0, 4, 0);
  Sim_RaiseEvent("kv", 1, 2, 3);
  Sim_WaitRaised();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(host.alarms.load(), 0);
  EXPECT_EQ(host.events.load(), 0);
  EXPECT_EQ(host.blocks.load(), blocksAtShutDown);
  EXPECT_EQ(kvsdk::CoresAlive(), alive);  // kept, not destroyed
  EXPECT_EQ(kvsdk::CurrentCore(), nullptr);

  // The next export works on a fresh core.
  ASSERT_TRUE(Kvs_InitSDK(2));
  EXPECT_EQ(kvsdk::CoresAlive(), alive + 1);
  EXPECT_NE(LogIn(), 0);
}

// A talk, a playback and a download the host left open carry the host's own callbacks: the library
// calls the host directly. NetCleanup fails and the library goes on, so the shut-down has to have
// stopped each of them at the library before the clean-up: after Kvs_UnInitSDK has returned,
// nothing of them arrives at the host (watched for a dozen periods of the slowest of them) and the
// stand-in holds none of them open.
TEST_F(Lifetime, FailedNetCleanupLeavesNoTalkPlaybackOrDownloadRunning) {
  struct Host {
    std::atomic<int> audio{0}, play{0}, progress{0};
    static void KVS_CALLBACK OnTalk(int, const uint8_t*, int, uint8_t, void* user) { ++static_cast<Host*>(user)->audio; }
    static void KVS_CALLBACK OnPlay(int, int, const uint8_t*, int, void* user) { ++static_cast<Host*>(user)->play; }
    static void KVS_CALLBACK OnProgress(int, int, int, void* user) { ++static_cast<Host*>(user)->progress; }
    bool AllArrived() const { return audio > 0 && play > 0 && progress > 0; }
  } host;
  ASSERT_TRUE(Kvs_InitSDK(1));
  const int login = LogIn();
  ASSERT_NE(login, 0);
  const RecordFileInfo file = FirstRecording(login);
  ASSERT_NE(file.fileName[0], '\0');
  ASSERT_EQ(Sim_DeviceSet(kNvr, "download-kbps", "8"), 0);  // far from done when the adapter stops
  const std::string path = ::testing::TempDir() + "kvsdk_lifetime_download_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".rec";

  ASSERT_NE(Kvs_StartTalk(login, 0, &Host::OnTalk, &host), 0);
  ASSERT_NE(Kvs_PlaybackByRecordFile(login, 0, &file, 0, &Host::OnPlay, &host), 0);
  ASSERT_NE(Kvs_DownLoadByRecordFile(login, 0, &file, path.c_str(), &Host::OnProgress, &host), 0);
  for (int i = 0; i < 1000 && !host.AllArrived(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(host.AllArrived());

  Sim_FaultNext("NetCleanup", 0);
  Sim_JournalClear();
  Kvs_UnInitSDK();
  const int audio = host.audio, play = host.play, progress = host.progress;
  EXPECT_EQ(Journal().back(), "NetCleanup() -> 0");
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.talk"), 0);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.playback"), 0);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.download"), 0);

  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // 15 talk or playback periods, 12 download pieces
  EXPECT_EQ(host.audio.load(), audio);
  EXPECT_EQ(host.play.load(), play);
  EXPECT_EQ(host.progress.load(), progress);
  std::remove(path.c_str());
}

// Four host threads start and stop live views on the current login while another restarts the
// adapter and logs in again, 150 times. A start that was inside the old core when the restart came
// may open its stream in the restarted library with the old core as its user value: it closes it
// again and fails, and the old core outlives it.
TEST_F(Lifetime, RestartWhileHostThreadsStartAndStopViews) {
  const int kept = kvsdk::CoresAlive();  // cores an earlier test left kept
  ASSERT_TRUE(Kvs_InitSDK(1));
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
        const int stream = Kvs_StartRealPlay(login.load(), t % 4, t % 2, 0, &HostCounts::OnData, &host, &error);
        if (stream == 0) continue;
        ++started;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        Kvs_StopRealPlay(stream, 0, 0);
      }
    });
  for (int round = 0; round < 150; ++round) {
    Kvs_UnInitSDK();
    ASSERT_TRUE(Kvs_InitSDK(1));
    login = LogIn();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  done = true;
  for (auto& v : viewers) v.join();
  EXPECT_GT(started.load(), 0);
  Kvs_UnInitSDK();
  EXPECT_EQ(kvsdk::CoresAlive(), kept);
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// A record query whose FindFile takes 300 ms is running when the host shuts down: the query thread
// ends before the library stops (no FindFile returns after NetCleanup), the host is called back
// once, and the shut-down does not wait for the core's destruction.
TEST_F(Lifetime, ShutDownStopsTheQueryThreadBeforeTheLibrary) {
  struct Host {
    std::atomic<int> calls{0};
    static void KVS_CALLBACK OnFiles(const RecordFileInfo*, int, void* user) { ++static_cast<Host*>(user)->calls; }
  } host;
  const int kept = kvsdk::CoresAlive();  // cores an earlier test left kept
  ASSERT_TRUE(Kvs_InitSDK(1));
  const int login = LogIn();
  ASSERT_NE(login, 0);
  ASSERT_EQ(Sim_DeviceSet(kNvr, "find-file-ms", "300"), 0);
  RecordQuery query{};
  query.loginHandle = login;
  query.channel = 0;
  query.startTime = 0;
  query.endTime = 0x7fffffff;
  query.capacity = 100;
  Sim_JournalClear();
  ASSERT_EQ(Kvs_QueryRecrodFile(&query, &Host::OnFiles, &host), KVS_QUERY_STARTED);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const auto before = std::chrono::steady_clock::now();
  Kvs_UnInitSDK();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(host.calls.load(), 1);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  const std::vector<std::string> journal = Journal();
  bool cleanedUp = false;
  for (const std::string& line : journal) {
    if (line.rfind("NetCleanup", 0) == 0) cleanedUp = true;
    if (line.rfind("FindFile", 0) == 0) {
      EXPECT_FALSE(cleanedUp) << "a FindFile returned after NetCleanup";
    }
  }
  EXPECT_TRUE(cleanedUp);
  EXPECT_EQ(kvsdk::CoresAlive(), kept);
}

// A host that shuts the adapter down from within its status callback, which kvsdk calls on the
// thread inside KVS_HS_GerDevState: the shut-down does not wait (its 2 s bound) for the very call
// it is made from.
TEST_F(Lifetime, ShutDownFromTheStatusCallbackDoesNotWaitForItself) {
  struct Host {
    std::atomic<int> calls{0};
    static void KVS_CALLBACK OnStatus(const DevStateEntry*, int, void* user) {
      Kvs_UnInitSDK();
      ++static_cast<Host*>(user)->calls;
    }
  } host;
  ASSERT_TRUE(Kvs_InitSDK(1));
  KVS_InitP2PServerAddress("192.0.2.100", 0, "relay", "relay-pass", KVS_P2P_SERVER_HS_RELAY);
  KVS_SetDevStatusChangeCallback(&Host::OnStatus, &host);
  DevStateEntry entry{};
  std::snprintf(entry.deviceId, sizeof entry.deviceId, "%s", "KV000001NVR");
  entry.onlineState = 0;  // the relay server reports 1
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(KVS_HS_GerDevState(&entry, 1), KVS_DEVSTATE_DONE);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(host.calls.load(), 1);
  EXPECT_LT(took, std::chrono::milliseconds(kvsdk::kShutDownWaitMs));
  EXPECT_EQ(kvsdk::CurrentCore(), nullptr);
}

// ---- Ends that meet: a stop or a refused start against a logout of the object's login

// The library gives up the handle numbers of a login's talks, playbacks and downloads as its
// logout begins (the next open gets them at once: numbers reused) and ends their deliveries
// afterwards ("logout-end-ms"). Whatever meets that logout must not return while the object it
// meant still calls the host.
struct Ended {
  std::atomic<int> calls{0};
  std::atomic<int> inside{0};      // callbacks running now
  std::atomic<int> logoutFrom{0};  // a login the first callback has another thread log out
  std::thread logout;
  void Call(int) {
    ++inside;
    ++calls;
    if (const int login = logoutFrom.exchange(0)) {
      // Returns once that logout is inside the library's Logout (its alarm channel is closed),
      // which gives the numbers up at once; the object goes on delivering for "logout-end-ms".
      logout = std::thread([login] { Kvs_Logout(login); });
      for (int i = 0; i < 1000 && !LogoutBegun(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    --inside;
  }
  static bool LogoutBegun() {
    for (const std::string& line : Journal())
      if (line.rfind("CloseAlarmChan(", 0) == 0) return true;
    return false;
  }
  static void KVS_CALLBACK OnTalk(int h, const uint8_t*, int, uint8_t, void* user) { static_cast<Ended*>(user)->Call(h); }
  static void KVS_CALLBACK OnPlay(int h, int, const uint8_t*, int, void* user) { static_cast<Ended*>(user)->Call(h); }
  static void KVS_CALLBACK OnProgress(int h, int, int, void* user) { static_cast<Ended*>(user)->Call(h); }
};

struct EndedKind {
  const char* name;
  int (*start)(int login, const RecordFileInfo& file, const char* path, Ended* host);
  bool (*stop)(int handle);
};

const EndedKind kEndedKinds[] = {
    {"talk", [](int login, const RecordFileInfo&, const char*, Ended* host) { return Kvs_StartTalk(login, 0, &Ended::OnTalk, host); },
     [](int h) { return Kvs_StopTalk(h, 0); }},
    {"playback",
     [](int login, const RecordFileInfo& file, const char*, Ended* host) {
       return Kvs_PlaybackByRecordFile(login, 0, &file, 0, &Ended::OnPlay, host);
     },
     [](int h) { return Kvs_StopPlayback(h, 0, 0); }},
    {"download",
     [](int login, const RecordFileInfo& file, const char* path, Ended* host) {
       return Kvs_DownLoadByRecordFile(login, 0, &file, path, &Ended::OnProgress, host);
     },
     [](int h) { return Kvs_StopDownLoad(h, 0, 0); }},
};

class EndsThatMeet : public KvsdkTest {
 protected:
  void SetUp() override {
    KvsdkTest::SetUp();
    ASSERT_EQ(Sim_DeviceSet(kNvr, "download-kbps", "8"), 0);  // far from done while it is watched
    ASSERT_TRUE(Kvs_InitSDK(1));
    login = LogIn();
    ASSERT_NE(login, 0);
    file = FirstRecording(login);
    ASSERT_NE(file.fileName[0], '\0');
    ASSERT_EQ(Sim_DeviceSet(kNvr, "logout-end-ms", "400"), 0);
  }
  void TearDown() override {
    std::remove(path.c_str());
    Sim_Hostile(0, 0);
    KvsdkTest::TearDown();
  }
  const std::string path = ::testing::TempDir() + "kvsdk_ends_" +
                           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".rec";
  int login = 0;
  RecordFileInfo file{};
};

// The host stops its object while another thread logs its login out; the number has gone to an
// object of a second login meanwhile, which the library's stop then ends (true). The stop returns
// only after the logout has ended the host's object: no call of it comes afterwards.
TEST_F(EndsThatMeet, AStopMeetingTheLogoutOfItsLoginReturnsAfterTheObjectsLastCall) {
  Sim_Hostile(1, SIM_HOSTILE_REUSE);
  const int other = LogIn();  // a second login to the same device
  ASSERT_NE(other, 0);
  for (const EndedKind& kind : kEndedKinds) {
    SCOPED_TRACE(kind.name);
    Ended host, next;
    const int handle = kind.start(login, file, path.c_str(), &host);
    ASSERT_NE(handle, 0);
    for (int i = 0; i < 500 && host.calls == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(host.calls.load(), 0);
    std::thread logout([&] { Kvs_Logout(login); });
    int taken = 0;  // the object of the other login that got the number
    for (int i = 0; i < 2000 && taken != handle; ++i) {
      taken = kind.start(other, file, path.c_str(), &next);
      if (taken != handle && taken != 0) kind.stop(taken);
    }
    if (taken == handle) kind.stop(handle);
    const int callsAtReturn = host.calls;
    const bool insideAtReturn = host.inside != 0;
    logout.join();
    ASSERT_EQ(taken, handle) << "the logout never gave the number up";
    EXPECT_FALSE(insideAtReturn);
    EXPECT_EQ(host.calls.load(), callsAtReturn) << "calls after the stop returned";
    kind.stop(handle);  // the other login's object, if the host's stop did not end it
    login = LogIn();
    ASSERT_NE(login, 0);
  }
  Kvs_UnInitSDK();
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// A start whose first block comes before the opening call returns, while the host has another
// thread log the login out from within that block: the library gives the number up at once and
// goes on delivering the object until the logout ends it. The start has its object, but its login
// is going: it ends the object again (its own stop finds nothing) and answers 0 once that logout
// has returned, so that no call of it is running or comes afterwards. The same during a shut-down,
// when every start ends its object again.
TEST_F(EndsThatMeet, AStartThatMeetsTheLogoutOfItsLoginAnswersZeroAfterTheLogout) {
  for (const bool shuttingDown : {false, true}) {
    for (const EndedKind& kind : kEndedKinds) {
      if (std::strcmp(kind.name, "talk") == 0) continue;  // a talk's first block never comes early
      SCOPED_TRACE(std::string(kind.name) + (shuttingDown ? " during a shut-down" : ""));
      if (login == 0) {  // a fresh core and login: the last login is gone, the last core closing
        Kvs_UnInitSDK();
        ASSERT_TRUE(Kvs_InitSDK(1));
        login = LogIn();
        ASSERT_NE(login, 0);
      }
      if (shuttingDown) kvsdk::ObtainCore()->BeginClosing();  // every start from now on is undone
      Ended host;
      host.logoutFrom = login;
      Sim_JournalClear();
      Sim_Hostile(3, SIM_HOSTILE_EARLY);  // the first draw: this start delivers before it returns
      EXPECT_EQ(kind.start(login, file, path.c_str(), &host), 0);
      const int callsAtReturn = host.calls;
      const bool insideAtReturn = host.inside != 0;
      if (host.logout.joinable()) host.logout.join();
      ASSERT_GE(callsAtReturn, 1) << "the first block did not come before the start returned";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(insideAtReturn);
      EXPECT_EQ(host.calls.load(), callsAtReturn) << "calls after the start returned";
      Sim_Hostile(0, 0);
      login = 0;
    }
  }
  Kvs_UnInitSDK();
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// The gate itself: a closed gate refuses, the shut-down's wait ends when the last call leaves or
// at its bound, the core is destroyed exactly once by whoever is last, and a retired one never.
TEST(CoreGate, ClosesWaitsAndDestroysOnceByTheLast) {
  static std::atomic<int> destroyed{0};
  destroyed = 0;
  int core = 0;
  kvs::CoreGate gate(&core, [](void*) { ++destroyed; });
  ASSERT_TRUE(gate.Enter());
  EXPECT_FALSE(gate.Close(0, std::chrono::milliseconds(20)));  // one call inside: the bound ends it
  EXPECT_FALSE(gate.Enter());
  gate.Release(false);
  EXPECT_EQ(destroyed.load(), 0);  // the call inside still uses it
  EXPECT_FALSE(gate.Enter());      // a late call bounces off without destroying anything
  EXPECT_EQ(destroyed.load(), 0);
  gate.Leave();
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_FALSE(gate.Enter());
  EXPECT_EQ(destroyed.load(), 1);

  kvs::CoreGate kept(&core, [](void*) { ++destroyed; });
  std::thread inside([&] {
    ASSERT_TRUE(kept.Enter());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kept.Leave();
  });
  while (kept.CallsInside() == 0) std::this_thread::yield();
  EXPECT_TRUE(kept.Close(0, std::chrono::seconds(5)));  // woken when the call leaves
  inside.join();
  kept.Release(true);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_TRUE(kept.Retired());
}

}  // namespace
