// hcsdk under load over the HCNetSDK stand-in: 32 live views opened and closed over and over
// from 8 host threads while the library delivers blocks on its own threads, alarms and events
// are raised, PTZ and key-frame requests hit the channels, a device logs in and out, and the
// adapter is shut down at the end with every stream still delivering. Bounded in count; a
// watchdog ends a hang.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "contract/kvs_exports.h"
#include "hcsdk/vendor/hcnetsdk.h"
#include "sim/core/sim_control.h"
#include "sim/hcnetsdk/stream_format.h"
#include "stress_support.h"

namespace {

using namespace std::chrono_literals;
using stress::StreamProbe;

constexpr const char* kNvr = "192.0.2.20";  // 8 IP channels from device channel 33
constexpr const char* kIpc = "192.0.2.21";  // 1 analog channel, device channel 1
constexpr int kPort = 8000;
constexpr int kNvrChannels = 8;
constexpr int kNvrFirstChannel = 33;
constexpr int kIpcChannel = 1;

constexpr int kHostThreads = 8;
constexpr int kStreamsPerThread = 4;  // 32 streams open at once
constexpr int kRounds = 15;           // per host thread, times KVS_STRESS_SCALE

int Login(const char* address) {
  DevLoginInfo info{};
  int error = 0;
  return Kvs_LoginDevice(address, kPort, "admin", "12345", &info, &error, 0);
}

// Checks one block of the stand-in's stream format against what the probe expects.
void KVS_CALLBACK OnBlock(int handle, int type, const uint8_t* data, int length, void* user) {
  auto& probe = *static_cast<StreamProbe*>(user);
  if (probe.closed) ++probe.afterClose;
  probe.NoteHandle(handle);
  hcsim::BlockHeader header{};
  if (data == nullptr || length < static_cast<int>(sizeof header)) {
    ++probe.corrupt;
    return;
  }
  std::memcpy(&header, data, sizeof header);
  bool sound = header.channel == probe.channel && header.subStream == (probe.sub ? 1 : 0) &&
               static_cast<uint32_t>(length) == sizeof header + header.payloadLength;
  if (type == NET_DVR_SYSHEAD) {
    sound = sound && header.magic == hcsim::kHeaderMagic;
    if (probe.blocks > 0) ++probe.misplacedHeader;
    ++probe.headers;
  } else {
    sound = sound && type == NET_DVR_STREAMDATA && header.magic == hcsim::kDataMagic;
    const uint8_t fill = static_cast<uint8_t>(header.sequence & 0xff);
    for (uint32_t i = 0; sound && i < header.payloadLength; i += 97) sound = data[sizeof header + i] == fill;
    if (sound && header.payloadLength > 0) sound = data[sizeof header + header.payloadLength - 1] == fill;
    probe.NoteSequence(header.sequence);
  }
  if (!sound) ++probe.corrupt;
}

struct MessageCounter {
  std::atomic<long> messages{0};
  std::atomic<long> events{0};
  std::atomic<bool> shutDown{false};
  std::atomic<long> afterShutDown{0};

  static void KVS_CALLBACK OnMessage(int, int, const uint8_t*, int, void* user) {
    auto& self = *static_cast<MessageCounter*>(user);
    ++self.messages;
    if (self.shutDown) ++self.afterShutDown;
  }
  static void KVS_CALLBACK OnEvent(int, int, int, void* user) {
    auto& self = *static_cast<MessageCounter*>(user);
    ++self.events;
    if (self.shutDown) ++self.afterShutDown;
  }
};

// The counts of one run that are not per stream.
struct RunCounts {
  std::atomic<long> opens{0}, closes{0}, startFailures{0}, stopFailures{0}, starved{0};
  std::atomic<long> badHandles{0}, ptzCalls{0}, keyFrames{0}, logins{0}, logouts{0};
  std::atomic<long> alarmsRaised{0}, alarmsUnheard{0}, eventsRaised{0}, eventsUnheard{0};
};

class HcStress : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim_Reset();
    ASSERT_TRUE(Kvs_InitSDK(4));
  }
  void TearDown() override {
    Kvs_UnInitSDK();
    Sim_Reset();
  }
};

struct OpenStream {
  int handle = 0;
  int login = 0;
  int hostChannel = 0;
  StreamProbe* probe = nullptr;
};

// Opens one live view with a fresh probe; the handle is 0 when the start failed.
OpenStream Open(stress::ProbeStore& store, int login, int hostChannel, int deviceChannel, bool sub,
                RunCounts& counts) {
  StreamProbe& probe = store.New();
  probe.channel = deviceChannel;
  probe.sub = sub;
  int error = 0;
  int handle = Kvs_StartRealPlay(login, hostChannel, sub ? KVS_STREAM_SUB : KVS_STREAM_MAIN, 0, &OnBlock, &probe,
                                 &error);
  if (handle == 0) {
    ++counts.startFailures;
    return {};
  }
  ++counts.opens;
  if (handle < 1000 || handle > 1999) ++counts.badHandles;
  // A block that came before the start returned must already carry the handle the host got.
  int seen = probe.handle.load();
  if (seen != 0 && seen != handle) ++probe.wrongHandle;
  return {handle, login, hostChannel, &probe};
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

TEST_F(HcStress, ThirtyTwoStreamsFromEightHostThreadsWhileAlarmsEventsAndLoginsChurn) {
  stress::Watchdog watchdog(55s, "the hcsdk stream stress");
  MessageCounter messages;
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&MessageCounter::OnMessage),
                         &messages);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, reinterpret_cast<KvsAnyCallback>(&MessageCounter::OnEvent), &messages);
  const int nvr = Login(kNvr);
  ASSERT_NE(nvr, 0);

  stress::ProbeStore store;
  RunCounts counts;
  const int rounds = kRounds * stress::Scale();
  std::atomic<bool> hostsDone{false};
  std::vector<std::vector<OpenStream>> leftOpen(kHostThreads);

  // Host threads: each keeps 4 streams open, waits for blocks on each, sends PTZ and key-frame
  // requests, closes them in a shuffled order and opens the next 4. The last round stays open.
  std::vector<std::thread> hosts;
  for (int t = 0; t < kHostThreads; ++t) {
    hosts.emplace_back([&, t] {
      stress::Random random(static_cast<uint32_t>(t) + 1);
      for (int round = 0; round < rounds; ++round) {
        std::vector<OpenStream> open;
        for (int s = 0; s < kStreamsPerThread; ++s) {
          const int c = (t * kStreamsPerThread + s + round) % kNvrChannels;
          const bool sub = random.Below(2) == 1;
          open.push_back(Open(store, nvr, c, kNvrFirstChannel + c, sub, counts));
        }
        for (const OpenStream& s : open) {
          if (s.handle != 0 && !s.probe->WaitForBlocks(2 + random.Below(5))) {
            ++counts.starved;
            ADD_FAILURE() << "stream " << s.handle << " on channel " << s.hostChannel << " got "
                          << s.probe->blocks << " data blocks and " << s.probe->headers << " headers";
          }
          if (s.handle == 0) continue;
          PtzParam param{};
          param.speedOrPreset = 4;
          param.stopFlag = static_cast<uint8_t>(random.Below(2));
          Kvs_SendPtzCtrl(nvr, s.hostChannel, KVS_PTZ_PAN_LEFT + random.Below(4), &param, nullptr, 0, 0);
          ++counts.ptzCalls;
          if (random.Below(4) == 0) {
            Kvs_MakeKeyFrame(nvr, kNvrFirstChannel + s.hostChannel, random.Below(3));
            ++counts.keyFrames;
          }
        }
        if (round == rounds - 1) {
          leftOpen[static_cast<size_t>(t)] = open;
          break;
        }
        for (size_t i = open.size(); i > 1; --i) std::swap(open[i - 1], open[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
        for (const OpenStream& s : open) Close(s, counts);
      }
    });
  }

  // A device that logs in and out while its stream runs: the stream outlives the logout and is
  // stopped afterwards; the handle numbers come back to the pool.
  std::thread churn([&] {
    while (!hostsDone) {
      const int ipc = Login(kIpc);
      if (ipc == 0) continue;
      ++counts.logins;
      OpenStream s = Open(store, ipc, 0, kIpcChannel, false, counts);
      if (s.handle != 0 && !s.probe->WaitForBlocks(1)) ++counts.starved;
      if (Kvs_Logout(ipc)) ++counts.logouts;
      Close(s, counts);
    }
  });

  // The library's own threads: alarms of the NVR's channels and library events, as fast as the
  // stand-in takes them; they keep coming while the adapter shuts down.
  std::atomic<bool> raising{true};
  std::thread raiser([&] {
    for (int i = 0; raising; ++i) {
      if (Sim_RaiseAlarm(kNvr, i % kNvrChannels, i % 8, i % 2) == 0) ++counts.alarmsRaised;
      else ++counts.alarmsUnheard;
      if (Sim_RaiseEvent("hc", i, i + 1, i + 2) == 0) ++counts.eventsRaised;
      else ++counts.eventsUnheard;
      std::this_thread::sleep_for(1ms);
    }
  });

  for (auto& h : hosts) h.join();
  hostsDone = true;
  churn.join();

  int stillOpen = 0;
  for (const auto& open : leftOpen)
    for (const OpenStream& s : open) stillOpen += s.handle != 0 ? 1 : 0;
  EXPECT_EQ(stillOpen, kHostThreads * kStreamsPerThread);
  EXPECT_GE(Sim_OpenCount("HCNetSDK.stream"), stillOpen);

  // Shut down with 32 streams delivering, alarms still being raised and the NVR logged in.
  Kvs_UnInitSDK();
  store.CloseAll();
  messages.shutDown = true;
  std::this_thread::sleep_for(200ms);  // anything still to come would come now
  raising = false;
  raiser.join();

  const stress::ProbeTotals totals = stress::Sum(store);
  stress::ExpectSound(totals);
  EXPECT_EQ(messages.afterShutDown, 0) << "messages after Kvs_UnInitSDK returned";
  EXPECT_EQ(counts.startFailures, 0);
  EXPECT_EQ(counts.stopFailures, 0);
  EXPECT_EQ(counts.starved, 0) << "streams that stopped delivering while open";
  EXPECT_EQ(counts.badHandles, 0);
  EXPECT_EQ(Sim_OpenTotal(), 0) << "left open in the stand-in after Kvs_UnInitSDK";
  EXPECT_GT(totals.blocks, 0);

  std::ostringstream figures;
  figures << "opens=" << counts.opens << " closes=" << counts.closes << " shutdownOpen=" << stillOpen
          << " blocks=" << totals.blocks << " headers=" << totals.headers << " ptz=" << counts.ptzCalls
          << " keyFrames=" << counts.keyFrames << " logins=" << counts.logins << " logouts=" << counts.logouts
          << " alarmsRaised=" << counts.alarmsRaised << " alarmsUnheard=" << counts.alarmsUnheard
          << " eventsRaised=" << counts.eventsRaised << " eventsUnheard=" << counts.eventsUnheard
          << " messages=" << messages.messages << " events=" << messages.events;
  stress::Report("hcsdk streams", figures.str());
}

}  // namespace
