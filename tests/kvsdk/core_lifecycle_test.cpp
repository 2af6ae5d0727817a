// The adapter core's life through the exports: creation on first use (once, also under racing
// first calls), start-up and shut-down of the vendor library as the journal shows them, a fresh
// core after Kvs_UnInitSDK, callback registration, and vendor events reaching the host.
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "kvsdk_test_support.h"

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

// The host side of events: what arrived, on which thread.
struct EventSink {
  struct Event {
    int word1, word2, word3;
    void* user;
    std::thread::id thread;
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Event> events;

  static void KVS_CALLBACK OnEvent(int word1, int word2, int word3, void* user) {
    auto* sink = static_cast<EventSink*>(user);
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->events.push_back({word1, word2, word3, user, std::this_thread::get_id()});
    sink->arrived.notify_all();
  }

  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return events.size() >= count; });
  }
  bool WaitForWord1(int word1) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5),
                            [&] { return !events.empty() && events.back().word1 == word1; });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

KvsAnyCallback AsAny(EventCallback callback) { return reinterpret_cast<KvsAnyCallback>(callback); }
KvsAnyCallback AsAny(MessageCallback callback) { return reinterpret_cast<KvsAnyCallback>(callback); }

void KVS_CALLBACK SomeMessageCallback(int, int, const uint8_t*, int, void*) {}
void KVS_CALLBACK OtherMessageCallback(int, int, const uint8_t*, int, void*) {}
void KVS_CALLBACK SomeEventCallback(int, int, int, void*) {}
void KVS_CALLBACK SomeStatusCallback(const DevStateEntry*, int, void*) {}

const char* const kClientInfoLine = "SetClientInfo(\"ZuRiradi\", \"20141102\", \"5928174063\", 101, 2)";

class CoreLifecycle : public kvsdk_test::KvsdkTest {};

TEST_F(CoreLifecycle, FirstCallOfAnyExportCreatesTheCoreOnce) {
  ASSERT_EQ(kvsdk::CurrentCore(), nullptr);
  const int before = kvsdk::CoresCreated();
  EXPECT_FALSE(Kvs_IoControl(1, 2, 3, 4));
  std::shared_ptr<SDKKvConnect> core = kvsdk::CurrentCore();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(kvsdk::CoresCreated(), before + 1);

  Kvs_SetMessageCallback(1, nullptr, nullptr);
  EXPECT_EQ(kvsdk::CurrentCore(), core);
  EXPECT_EQ(kvsdk::CoresCreated(), before + 1);
  EXPECT_EQ(Journal(), Lines{});  // neither export calls the vendor library
}

TEST_F(CoreLifecycle, SixteenRacingFirstCallsCreateOneCore) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    Kvs_UnInitSDK();
    const int before = kvsdk::CoresCreated();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<SDKKvConnect*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        ++ready;
        while (!go) std::this_thread::yield();
        Kvs_SetMessageCallback(2, nullptr, nullptr);
        seen[t] = kvsdk::CurrentCore().get();
      });
    while (ready < kThreads) std::this_thread::yield();
    go = true;
    for (auto& thread : threads) thread.join();

    ASSERT_EQ(kvsdk::CoresCreated(), before + 1) << "round " << round;
    EXPECT_EQ(std::set<SDKKvConnect*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_NE(seen[0], nullptr);
  }
}

// Start-up: the vendor calls in order and the result, for each way the library can answer.
TEST_F(CoreLifecycle, InitSdkSequenceFollowsTheLibrarysAnswers) {
  struct Case {
    const char* name;
    const char* faultOperation;  // null: no fault
    long long faultResult;
    bool result;
    Lines journal;
  };
  const Case cases[] = {
      {"library starts", nullptr, 0, true,
       {"NetInit(ptr, ptr) -> 1", "SetAlarmCallback(ptr, ptr) -> 1", "SetConnectTime(5000, 1) -> 1",
        kClientInfoLine, "NET_SDK_InitAli() -> 1"}},
      {"NetInit fails", "NetInit", 0, false,
       {"NetInit(ptr, ptr) -> 0", kClientInfoLine, "NET_SDK_InitAli() -> 1"}},
      {"NetInit answers -1", "NetInit", -1, false,
       {"NetInit(ptr, ptr) -> -1", kClientInfoLine, "NET_SDK_InitAli() -> 1"}},
      {"alarm callback refused", "SetAlarmCallback", 0, false,
       {"NetInit(ptr, ptr) -> 1", "SetAlarmCallback(ptr, ptr) -> 0", kClientInfoLine,
        "NET_SDK_InitAli() -> 1"}},
      {"connect time refused", "SetConnectTime", 0, false,
       {"NetInit(ptr, ptr) -> 1", "SetAlarmCallback(ptr, ptr) -> 1", "SetConnectTime(5000, 1) -> 0",
        kClientInfoLine, "NET_SDK_InitAli() -> 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.faultOperation != nullptr) Sim_FaultNext(c.faultOperation, c.faultResult);
    EXPECT_EQ(Kvs_InitSDK(41), c.result);
    EXPECT_EQ(Journal(), c.journal);
    EXPECT_EQ(kvsdk::CurrentCore()->AdapterTag(), 41);
  }
}

TEST_F(CoreLifecycle, ClientIdentificationComesFromTheSettings) {
  qputenv("KVSDK_CLIENT_NAME", "Lab");
  qputenv("KVSDK_CLIENT_CODE", "1234567890");
  Kvs_InitSDK(0);
  const Lines journal = Journal();
  ASSERT_EQ(journal.size(), 5u);
  EXPECT_EQ(journal[3], "SetClientInfo(\"Lab\", \"20141102\", \"1234567890\", 101, 2)");
}

// Shut-down stops the Ali module and the library, and the next export finds a core with
// nothing registered: no callbacks, no tag, empty tables.
TEST_F(CoreLifecycle, UnInitSdkLeavesAFreshCoreForTheNextExport) {
  EventSink sink;
  ASSERT_TRUE(Kvs_InitSDK(9));
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, AsAny(&SomeMessageCallback), &sink);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&EventSink::OnEvent), &sink);
  KVS_SetDevStatusChangeCallback(&SomeStatusCallback, &sink);
  std::shared_ptr<SDKKvConnect> old = kvsdk::CurrentCore();
  old->StoreGoolinkInfo("KV000001NVR", GoolinkInfo{});
  old->StoreAlarmStates(5, AlarmStateTable{{{1}}});
  old.reset();
  const int before = kvsdk::CoresCreated();
  Sim_JournalClear();

  Kvs_UnInitSDK();
  // What the library holds through the core is detached before it stops.
  EXPECT_EQ(Journal(), (Lines{"SetAlarmCallback(null, null) -> 1", "SetDevStatusCallback(null, null)",
                              "NET_SDK_ExitAli() -> 1", "NetCleanup() -> 1"}));
  EXPECT_EQ(kvsdk::CurrentCore(), nullptr);
  EXPECT_EQ(kvsdk::CoresAlive(), 0);
  EXPECT_EQ(Sim_RaiseEvent("kv", 1, 2, 3), -1);  // the library is stopped: nobody listens

  Kvs_SetMessageCallback(1, nullptr, nullptr);
  std::shared_ptr<SDKKvConnect> fresh = kvsdk::CurrentCore();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(kvsdk::CoresCreated(), before + 1);
  EXPECT_EQ(fresh->AdapterTag(), 0);
  EXPECT_EQ(fresh->MessageTarget().callback, nullptr);
  EXPECT_EQ(fresh->EventTarget().callback, nullptr);
  EXPECT_EQ(fresh->StatusTarget().callback, nullptr);
  GoolinkInfo record;
  EXPECT_EQ(fresh->FindGoolinkInfo("KV000001NVR", &record), -1);
  EXPECT_EQ(fresh->ReadAlarmStates(5).blocks[0][0], 0);

  // Events reach the fresh core only once Kvs_InitSDK has registered it, and then only the
  // callback registered with it: the old core's callback never hears of them.
  ASSERT_TRUE(Kvs_InitSDK(0));
  ASSERT_EQ(Sim_RaiseEvent("kv", 1, 1, 1), 0);
  EventSink later;
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&EventSink::OnEvent), &later);
  ASSERT_EQ(Sim_RaiseEvent("kv", 2, 2, 2), 0);
  ASSERT_TRUE(later.WaitForWord1(2));  // events come in order: the first has come and gone
  EXPECT_TRUE(sink.Events().empty());
}

TEST_F(CoreLifecycle, UnInitSdkAsTheFirstCallStopsTheLibraryAndLeavesNoCore) {
  const int before = kvsdk::CoresCreated();
  Kvs_UnInitSDK();
  EXPECT_EQ(kvsdk::CoresCreated(), before + 1);
  EXPECT_EQ(kvsdk::CurrentCore(), nullptr);
  EXPECT_EQ(Journal(), (Lines{"NET_SDK_ExitAli() -> 1", "NetCleanup() -> 1"}));
}

// Kinds other than 0 and 3 change nothing, and no kind calls the vendor library.
TEST_F(CoreLifecycle, MessageCallbackKindsOtherThanZeroAndThreeChangeNothing) {
  int user = 0, other = 0;
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, AsAny(&SomeMessageCallback), &user);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&SomeEventCallback), &user);
  for (int kind : {1, 2, 4, -1, INT_MAX})
    Kvs_SetMessageCallback(kind, AsAny(&OtherMessageCallback), &other);

  std::shared_ptr<SDKKvConnect> core = kvsdk::CurrentCore();
  EXPECT_EQ(core->MessageTarget().callback, &SomeMessageCallback);
  EXPECT_EQ(core->MessageTarget().user, &user);
  EXPECT_EQ(core->EventTarget().callback, &SomeEventCallback);
  EXPECT_EQ(core->EventTarget().user, &user);
  EXPECT_EQ(Journal(), Lines{});
}

TEST_F(CoreLifecycle, DevStatusCallbackIsStoredAndHandedToTheLibrary) {
  int user = 0;
  EXPECT_EQ(KVS_SetDevStatusChangeCallback(&SomeStatusCallback, &user), 0);
  EXPECT_EQ(Journal(), Lines{"SetDevStatusCallback(ptr, ptr)"});
  EXPECT_EQ(kvsdk::CurrentCore()->StatusTarget().callback, &SomeStatusCallback);
  EXPECT_EQ(kvsdk::CurrentCore()->StatusTarget().user, &user);
}

// ---- Events ---------------------------------------------------------------------------------

TEST_F(CoreLifecycle, VendorEventsReachTheEventCallbackUnchangedOnALibraryThread) {
  EventSink sink;
  ASSERT_TRUE(Kvs_InitSDK(0));
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&EventSink::OnEvent), &sink);
  ASSERT_EQ(Sim_RaiseEvent("kv", 1, -2, INT_MAX), 0);
  ASSERT_EQ(Sim_RaiseEvent("kv", INT_MIN, 0, 7), 0);
  ASSERT_TRUE(sink.WaitFor(2));
  const auto events = sink.Events();
  EXPECT_EQ(events[0].word1, 1);
  EXPECT_EQ(events[0].word2, -2);
  EXPECT_EQ(events[0].word3, INT_MAX);
  EXPECT_EQ(events[0].user, &sink);
  EXPECT_EQ(events[1].word1, INT_MIN);
  EXPECT_NE(events[0].thread, std::this_thread::get_id());
}

TEST_F(CoreLifecycle, EventTrampolineDoesNothingWithoutUserValueOrCallback) {
  EventSink sink;
  std::shared_ptr<SDKKvConnect> core = kvsdk::ObtainCore();
  SDKKvConnect::EventTrampoline(1, 2, 3, core.get());  // no event callback registered
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&EventSink::OnEvent), &sink);
  SDKKvConnect::EventTrampoline(1, 2, 3, nullptr);     // no core
  EXPECT_TRUE(sink.Events().empty());
  SDKKvConnect::EventTrampoline(4, 5, 6, core.get());
  ASSERT_EQ(sink.Events().size(), 1u);
  EXPECT_EQ(sink.Events()[0].word3, 6);
}

// A host may shut the adapter down from within a callback on the library's thread: the
// library and the core stop, and a later start-up works as before.
TEST_F(CoreLifecycle, HostMayShutDownFromWithinAnEventCallback) {
  struct Host {
    std::atomic<bool> done{false};
    static void KVS_CALLBACK OnEvent(int, int, int, void* user) {
      Kvs_UnInitSDK();
      static_cast<Host*>(user)->done = true;
    }
  } host;
  ASSERT_TRUE(Kvs_InitSDK(0));
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&Host::OnEvent), &host);
  Sim_JournalClear();
  ASSERT_EQ(Sim_RaiseEvent("kv", 1, 2, 3), 0);
  for (int i = 0; i < 500 && !host.done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(host.done);
  EXPECT_EQ(Journal(), (Lines{"SetAlarmCallback(null, null) -> 1", "NET_SDK_ExitAli() -> 1", "NetCleanup() -> 1"}));

  EventSink sink;
  ASSERT_TRUE(Kvs_InitSDK(0));
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, AsAny(&EventSink::OnEvent), &sink);
  ASSERT_EQ(Sim_RaiseEvent("kv", 8, 8, 8), 0);
  ASSERT_TRUE(sink.WaitFor(1));
}

// A core whose last user lets go on the core's own thread is destroyed by a helper thread
// (the core cannot wait for the thread it runs on).
TEST_F(CoreLifecycle, CoreShutDownFromItsOwnThreadIsDestroyedElsewhere) {
  struct Work {
    static int KVS_STDCALL Run(void* done) {
      Kvs_UnInitSDK();
      static_cast<std::atomic<bool>*>(done)->store(true);
      return 0;
    }
  };
  std::atomic<bool> done{false};
  std::shared_ptr<SDKKvConnect> core = kvsdk::ObtainCore();
  ASSERT_EQ(kvsdk::CoresAlive(), 1);
  core->SetWork(&Work::Run, &done);
  core->Start();
  core.reset();
  for (int i = 0; i < 500 && kvsdk::CoresAlive() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(done);
  EXPECT_EQ(kvsdk::CoresAlive(), 0);
  EXPECT_EQ(kvsdk::CurrentCore(), nullptr);
}

}  // namespace
