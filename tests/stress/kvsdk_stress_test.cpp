// kvsdk under load over the NetSdkModule stand-in: 32 live streams opened and closed over and
// over from 8 host threads while the library delivers blocks on its own threads and raises
// alarms and events, key frames are requested, a second device logs in and out, and the
// adapter is shut down at the end with every stream still delivering and alarms still coming.
// Every alarm of a class the adapter maps must reach the host exactly once, every event once;
// record queries are started from two threads (one runs, the other is refused), each started
// one called back exactly once.
// Bounded in count; a watchdog ends a hang.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "contract/kvs_exports.h"
#include "sim/core/sim_control.h"
#include "sim/netsdk/stream_block.h"
#include "stress_support.h"

namespace {

using namespace std::chrono_literals;
using stress::StreamProbe;
namespace block = netsdk::block;

constexpr const char* kNvr = "192.0.2.10";  // 16 IP channels
constexpr const char* kIpc = "192.0.2.11";  // 1 channel
constexpr int kPort = 6036;
constexpr int kNvrChannels = 16;

constexpr int kHostThreads = 8;
constexpr int kStreamsPerThread = 4;  // 32 streams open at once
constexpr int kRounds = 12;           // per host thread, times KVS_STRESS_SCALE

// Vendor alarm types the adapter turns into messages; the raiser also sends others.
constexpr int kMappedTypes[] = {1, 2, 4, 5, 6, 11, 12, 15, 16, 25, 29, 30, 39};
constexpr int kUnmappedTypes[] = {0, 3, 7, 40};

int Login(const char* address) {
  DevLoginInfo info{};
  int error = 0;
  return Kvs_LoginDevice(address, kPort, "admin", "123456", &info, &error, KVS_LOGIN_DIRECT);
}

// Checks one block of the stand-in's stream format: numbered from 0 without gaps, of the
// stream's channel and selector, under the stream's handle, carrying its frame of the clip.
void KVS_CALLBACK OnBlock(int handle, int type, const uint8_t* data, int length, void* user) {
  auto& probe = *static_cast<StreamProbe*>(user);
  if (probe.closed) ++probe.afterClose;
  probe.NoteHandle(handle);
  if (data == nullptr || length < static_cast<int>(sizeof(block::Header))) {
    ++probe.corrupt;
    return;
  }
  const block::Header h = block::ReadHeader(data);
  const bool key = (h.flags & block::kFlagKeyFrame) != 0;
  bool sound = h.magic == block::kMagic && h.channel == probe.channel && h.selector == (probe.sub ? 1 : 0) &&
               h.length == static_cast<uint32_t>(length) && h.stream == handle &&
               type == (key ? block::kTypeKeyFrame : block::kTypeFrame);
  sound = sound && Sim_ClipFrameMatches(h.width, h.height, static_cast<int>(h.frame), data + sizeof h,
                                        length - static_cast<int>(sizeof h)) == 1;
  if (!sound) ++probe.corrupt;
  // The stream starts with block 0 once the adapter has attached to it.
  if (probe.blocks == 0 && h.sequence != 0) ++probe.gaps;
  probe.NoteSequence(h.sequence);
}

struct HostCallbacks {
  std::atomic<long> messages{0}, events{0}, badMessages{0};
  std::atomic<bool> shutDown{false};
  std::atomic<long> afterShutDown{0};

  static void KVS_CALLBACK OnMessage(int login, int code, const uint8_t* states, int count, void* user) {
    auto& self = *static_cast<HostCallbacks*>(user);
    ++self.messages;
    if (self.shutDown) ++self.afterShutDown;
    if (login == 0 || states == nullptr || count != KVS_MSG_CHANNEL_COUNT || code < 0 || code > 13) ++self.badMessages;
  }
  static void KVS_CALLBACK OnEvent(int, int, int, void* user) {
    auto& self = *static_cast<HostCallbacks*>(user);
    ++self.events;
    if (self.shutDown) ++self.afterShutDown;
  }
};

// One started or refused record query; every started one is called back exactly once.
struct QueryProbe {
  std::atomic<int> calls{0};
  bool refused = false;
};
void KVS_CALLBACK OnQuery(const RecordFileInfo*, int count, void* user) {
  auto& probe = *static_cast<QueryProbe*>(user);
  ++probe.calls;
  if (count < -1) ++probe.calls;  // counted as a second call: a count no query gives
}

struct RunCounts {
  std::atomic<long> queriesStarted{0}, queriesRefused{0};
  std::atomic<long> opens{0}, closes{0}, startFailures{0}, stopFailures{0}, starved{0};
  std::atomic<long> keyFrames{0}, logins{0}, logouts{0};
  std::atomic<long> mappedAlarms{0}, otherAlarms{0}, alarmsUnheard{0}, eventsRaised{0}, eventsUnheard{0};
};

struct OpenStream {
  int handle = 0;
  int channel = 0;
  StreamProbe* probe = nullptr;
};

OpenStream Open(stress::ProbeStore& store, int login, int channel, bool sub, RunCounts& counts) {
  StreamProbe& probe = store.New();
  probe.channel = channel;
  probe.sub = sub;
  int error = 0;
  const int handle =
      Kvs_StartRealPlay(login, channel, sub ? KVS_STREAM_SUB : KVS_STREAM_MAIN, 0, &OnBlock, &probe, &error);
  if (handle == 0) {
    ++counts.startFailures;
    ADD_FAILURE() << "live view of channel " << channel << " refused with " << error;
    return {};
  }
  ++counts.opens;
  const int seen = probe.handle.load();
  if (seen != 0 && seen != handle) ++probe.wrongHandle;
  return {handle, channel, &probe};
}

void Close(const OpenStream& s, RunCounts& counts) {
  if (s.handle == 0) return;
  if (Kvs_StopRealPlay(s.handle, 0, 0)) {
    s.probe->closed = true;
    ++counts.closes;
  } else {
    ++counts.stopFailures;
  }
}

// Raises alarms (mapped and unmapped types, channels inside and beyond the 32 the host sees)
// and events as fast as the library takes them until `raising` is cleared.
void Raise(std::atomic<bool>& raising, RunCounts& counts) {
  for (int i = 0; raising; ++i) {
    const int channel = i % 40;
    const bool mapped = i % 5 != 0;
    const int type = mapped ? kMappedTypes[i % std::size(kMappedTypes)] : kUnmappedTypes[i % std::size(kUnmappedTypes)];
    if (Sim_RaiseAlarm(kNvr, channel, type, i % 2) == 0) {
      if (mapped && channel < KVS_MSG_CHANNEL_COUNT) ++counts.mappedAlarms;
      else ++counts.otherAlarms;
    } else {
      ++counts.alarmsUnheard;
    }
    if (Sim_RaiseEvent("kv", i, -i, i * 3) == 0) ++counts.eventsRaised;
    else ++counts.eventsUnheard;
    std::this_thread::sleep_for(1ms);
  }
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class KvStress : public ::testing::Test {
 protected:
  void SetUp() override {
    Kvs_UnInitSDK();
    Sim_Reset();
    ASSERT_TRUE(Kvs_InitSDK(4));
  }
  void TearDown() override {
    Kvs_UnInitSDK();
    Sim_Reset();
  }
};

TEST_F(KvStress, ThirtyTwoStreamsFromEightHostThreadsWhileAlarmsEventsAndLoginsChurn) {
  stress::Watchdog watchdog(55s, "the kvsdk stream stress");
  HostCallbacks host;
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&HostCallbacks::OnMessage), &host);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, reinterpret_cast<KvsAnyCallback>(&HostCallbacks::OnEvent), &host);
  const int nvr = Login(kNvr);
  ASSERT_NE(nvr, 0);

  stress::ProbeStore store;
  RunCounts counts;
  const int rounds = kRounds * stress::Scale();
  std::atomic<bool> hostsDone{false};
  std::vector<std::vector<OpenStream>> leftOpen(kHostThreads);

  std::vector<std::thread> hosts;
  for (int t = 0; t < kHostThreads; ++t) {
    hosts.emplace_back([&, t] {
      stress::Random random(static_cast<uint32_t>(t) + 101);
      for (int round = 0; round < rounds; ++round) {
        std::vector<OpenStream> open;
        for (int s = 0; s < kStreamsPerThread; ++s) {
          const int channel = (t * kStreamsPerThread + s + round) % kNvrChannels;
          open.push_back(Open(store, nvr, channel, random.Below(4) != 0, counts));
        }
        for (const OpenStream& s : open) {
          if (s.handle == 0) continue;
          if (!s.probe->WaitForBlocks(2 + random.Below(5))) {
            ++counts.starved;
            ADD_FAILURE() << "stream " << s.handle << " on channel " << s.channel << " got " << s.probe->blocks
                          << " blocks";
          }
          if (random.Below(4) == 0) {
            Kvs_MakeKeyFrame(nvr, s.channel, random.Below(3));
            ++counts.keyFrames;
          }
        }
        if (round == rounds - 1) {
          leftOpen[static_cast<size_t>(t)] = open;
          break;
        }
        for (size_t i = open.size(); i > 1; --i)
          std::swap(open[i - 1], open[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
        for (const OpenStream& s : open) Close(s, counts);
      }
    });
  }

  // A second device that logs in, streams and logs out again, over and over.
  std::thread churn([&] {
    while (!hostsDone) {
      const int ipc = Login(kIpc);
      if (ipc == 0) {
        ADD_FAILURE() << "login to the camera refused";
        break;
      }
      ++counts.logins;
      OpenStream s = Open(store, ipc, 0, false, counts);
      if (s.handle != 0 && !s.probe->WaitForBlocks(1)) ++counts.starved;
      Close(s, counts);
      if (Kvs_Logout(ipc)) ++counts.logouts;
    }
  });

  std::atomic<bool> raising{true};
  std::thread raiser([&] { Raise(raising, counts); });

  // Record queries from two threads: one runs at a time, the other start is refused.
  std::mutex queryMutex;
  std::deque<std::unique_ptr<QueryProbe>> queries;
  std::vector<std::thread> queriers;
  for (int q = 0; q < 2; ++q) {
    queriers.emplace_back([&, q] {
      for (int i = 0; !hostsDone; ++i) {
        QueryProbe* probe = nullptr;
        {
          std::lock_guard<std::mutex> lock(queryMutex);
          queries.emplace_back(std::make_unique<QueryProbe>());
          probe = queries.back().get();
        }
        RecordQuery query{};
        query.loginHandle = nvr;
        query.hostTag = q * 100000 + i;
        query.channel = i % 2;
        query.startTime = 1796054400;  // 2026-12-01 UTC, the recorded day of the built-in devices
        query.endTime = 1796054400 + 2 * 86400;
        query.capacity = 1 + i % 100;
        const int answer = Kvs_QueryRecrodFile(&query, &OnQuery, probe);
        if (answer == KVS_QUERY_STARTED) ++counts.queriesStarted;
        else probe->refused = true, ++counts.queriesRefused;
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + q));
      }
    });
  }

  for (auto& h : hosts) h.join();
  hostsDone = true;
  churn.join();
  for (auto& q : queriers) q.join();
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> lock(queryMutex);
    for (const auto& p : queries)
      if (!p->refused && p->calls == 0) return false;
    return true;
  })) << "a started query was not called back";
  std::this_thread::sleep_for(20ms);
  long notOnce = 0, refusedCalled = 0;
  {
    std::lock_guard<std::mutex> lock(queryMutex);
    for (const auto& p : queries) {
      if (p->refused) refusedCalled += p->calls;
      else if (p->calls != 1) ++notOnce;
    }
  }
  EXPECT_EQ(notOnce, 0) << "started queries not called back exactly once";
  EXPECT_EQ(refusedCalled, 0) << "refused queries called back";
  raising = false;
  raiser.join();

  // Everything raised so far arrives exactly once: the mapped alarms as messages, every event.
  EXPECT_TRUE(WaitUntil([&] { return host.messages.load() >= counts.mappedAlarms.load(); }));
  EXPECT_TRUE(WaitUntil([&] { return host.events.load() >= counts.eventsRaised.load(); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host.messages.load(), counts.mappedAlarms.load()) << "alarms lost or delivered twice";
  EXPECT_EQ(host.events.load(), counts.eventsRaised.load()) << "events lost or delivered twice";
  EXPECT_EQ(host.badMessages.load(), 0);

  int stillOpen = 0;
  for (const auto& open : leftOpen)
    for (const OpenStream& s : open) stillOpen += s.handle != 0 ? 1 : 0;
  EXPECT_EQ(stillOpen, kHostThreads * kStreamsPerThread);

  // Shut down with 32 streams delivering and alarms and events still being raised.
  raising = true;
  std::thread lateRaiser([&] { Raise(raising, counts); });
  std::this_thread::sleep_for(50ms);
  Kvs_UnInitSDK();
  store.CloseAll();
  host.shutDown = true;
  std::this_thread::sleep_for(200ms);
  raising = false;
  lateRaiser.join();

  const stress::ProbeTotals totals = stress::Sum(store);
  stress::ExpectSound(totals);
  EXPECT_EQ(host.afterShutDown.load(), 0) << "callbacks after Kvs_UnInitSDK returned";
  EXPECT_EQ(counts.startFailures.load(), 0);
  EXPECT_EQ(counts.stopFailures.load(), 0);
  EXPECT_EQ(counts.starved.load(), 0);
  EXPECT_EQ(Sim_OpenTotal(), 0) << "left open in the stand-ins after Kvs_UnInitSDK";

  std::ostringstream figures;
  figures << "opens=" << counts.opens << " closes=" << counts.closes << " shutdownOpen=" << stillOpen
          << " queriesStarted=" << counts.queriesStarted << " queriesRefused=" << counts.queriesRefused
          << " blocks=" << totals.blocks << " keyFrames=" << counts.keyFrames << " logins=" << counts.logins
          << " logouts=" << counts.logouts << " mappedAlarms=" << counts.mappedAlarms
          << " otherAlarms=" << counts.otherAlarms << " messages=" << host.messages
          << " eventsRaised=" << counts.eventsRaised << " events=" << host.events;
  stress::Report("kvsdk streams", figures.str());
}

}  // namespace
