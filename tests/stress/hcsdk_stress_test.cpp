// hcsdk under load over the HCNetSDK stand-in: 32 live views opened and closed over and over
// from 8 host threads, each also starting and stopping playbacks and downloads, while the
// library delivers blocks on its own threads, alarms and events are raised, record queries are
// started (and refused while one runs), PTZ and key-frame requests hit the channels, a device
// logs in and out, and the adapter is shut down at the end with streams, playbacks, downloads
// and a query still in flight. Bounded in count; a watchdog ends a hang.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <vector>

#include "contract/kvs_exports.h"
#include "hcsdk/vendor/hcnetsdk.h"
#include "sim/core/sim_control.h"
#include "tests/common/local_seconds.h"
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
    sound = sound && Sim_ClipFrameMatches(header.width, header.height, static_cast<int>(header.frame),
                                          data + sizeof header, static_cast<int>(header.payloadLength)) == 1;
    probe.NoteSequence(header.sequence);
  }
  if (!sound) ++probe.corrupt;
}

// A playback by time: a header, then blocks numbered from 0, each a frame of the NVR's main clip.
void KVS_CALLBACK OnPlayBlock(int handle, int type, const uint8_t* data, int length, void* user) {
  auto& probe = *static_cast<StreamProbe*>(user);
  if (probe.closed) ++probe.afterClose;
  probe.NoteHandle(handle);
  hcsim::PlayBlockHeader header{};
  if (data == nullptr || length < static_cast<int>(sizeof header)) {
    ++probe.corrupt;
    return;
  }
  std::memcpy(&header, data, sizeof header);
  bool sound = header.channel == probe.channel && header.byTime == 1 &&
               static_cast<uint32_t>(length) == sizeof header + header.payloadLength;
  if (type == NET_DVR_SYSHEAD) {
    sound = sound && header.magic == hcsim::kHeaderMagic;
    if (probe.blocks > 0) ++probe.misplacedHeader;
    ++probe.headers;
  } else {
    sound = sound && type == NET_DVR_STREAMDATA && header.magic == hcsim::kPlayDataMagic &&
            Sim_ClipFrameMatches(704, 576, header.frame, data + sizeof header, static_cast<int>(header.payloadLength)) == 1;
    if (probe.blocks == 0 && header.sequence != 0) ++probe.gaps;  // set up before the playback starts
    probe.NoteSequence(header.sequence);
  }
  if (!sound) ++probe.corrupt;
}

// What one download reported.
struct DownloadProbe {
  std::atomic<int> handle{0};
  std::atomic<bool> closed{false};
  std::atomic<int> reports{0}, afterClose{0}, wrong{0}, completed{0};
  std::atomic<int> lastPosition{-2};
};

void KVS_CALLBACK OnProgress(int handle, int total, int position, void* user) {
  auto& probe = *static_cast<DownloadProbe*>(user);
  if (probe.closed) ++probe.afterClose;
  ++probe.reports;
  const int h = probe.handle.load();
  if ((h != 0 && h != handle) || total != KVS_DOWNLOAD_TOTAL || position < -1 || position > 99) ++probe.wrong;
  if (position == KVS_DOWNLOAD_COMPLETE) ++probe.completed;
  else if (position < probe.lastPosition.load()) ++probe.wrong;  // progress only grows
  probe.lastPosition = position;
}

// One started or refused record query; every started one must be called back exactly once.
struct QueryProbe {
  std::atomic<int> calls{0};
  std::atomic<int> count{-2};
  std::atomic<int> wrong{0};
  int32_t hostTag = 0;
};

void KVS_CALLBACK OnQuery(const RecordFileInfo* files, int count, void* user) {
  auto& probe = *static_cast<QueryProbe*>(user);
  ++probe.calls;
  probe.count = count;
  if (count < -1 || count > 60 || (count > 0 && files == nullptr)) ++probe.wrong;
  for (int i = 0; i < count && files != nullptr; ++i)
    if (files[i].hostTag != probe.hostTag) ++probe.wrong;
}

using kvstest::LocalSeconds;

// Probes of one kind, alive to the end of the test.
template <class Probe>
class ProbeList {
 public:
  Probe& New() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_probes.emplace_back(std::make_unique<Probe>());
    return *m_probes.back();
  }
  template <class Fn>
  void ForEach(Fn fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_probes) fn(*p);
  }

 private:
  std::mutex m_mutex;
  std::deque<std::unique_ptr<Probe>> m_probes;
};

// The first recorded hour of the built-in devices: 2026-12-01 08:00 local time.
const int32_t kRecordedFrom = LocalSeconds(2026, 12, 1, 8);

// Probes of the queries, alive to the end of the test.
class QueryStore {
 public:
  QueryProbe& New(int32_t tag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_probes.emplace_back(std::make_unique<QueryProbe>());
    m_probes.back()->hostTag = tag;
    return *m_probes.back();
  }
  template <class Fn>
  void ForEach(Fn fn) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& p : m_probes) fn(*p);
  }

 private:
  std::mutex m_mutex;
  std::deque<std::unique_ptr<QueryProbe>> m_probes;
};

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
  std::atomic<long> playbacks{0}, playbackStops{0}, downloads{0}, downloadStops{0};
  std::atomic<long> queriesStarted{0}, queriesRefused{0};
};

// The library's own threads: alarms of the NVR's channels and library events, as fast as the
// stand-in takes them, until `raising` is cleared.
void Raise(std::atomic<bool>& raising, RunCounts& counts) {
  for (int i = 0; raising; ++i) {
    if (Sim_RaiseAlarm(kNvr, i % kNvrChannels, i % 8, i % 2) == 0) ++counts.alarmsRaised;
    else ++counts.alarmsUnheard;
    if (Sim_RaiseEvent("hc", i, i + 1, i + 2) == 0) ++counts.eventsRaised;
    else ++counts.eventsUnheard;
    std::this_thread::sleep_for(1ms);
  }
}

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
  ProbeList<DownloadProbe> downloads;
  QueryStore queries;
  RunCounts counts;
  char directoryTemplate[] = "/tmp/hcsdk-stress-XXXXXX";
  const std::string directory = mkdtemp(directoryTemplate) != nullptr ? directoryTemplate : "/tmp";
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
        // A playback by time of one of the channels with recordings, and now and then a download.
        const int playChannel = random.Below(2);
        StreamProbe& play = store.New();
        play.channel = kNvrFirstChannel + playChannel;
        const int playback = Kvs_PlaybackByTime(nvr, playChannel, kRecordedFrom, kRecordedFrom + 3600, 0,
                                                &OnPlayBlock, &play, 0, 0);
        if (playback == 0) {
          ADD_FAILURE() << "playback refused";
        } else {
          ++counts.playbacks;
          if (!play.WaitForBlocks(1 + random.Below(4))) {
            ++counts.starved;
            ADD_FAILURE() << "playback " << playback << " got " << play.blocks << " blocks";
          }
        }
        DownloadProbe* download = nullptr;
        int downloadHandle = 0;
        {
          download = &downloads.New();
          RecordFileInfo file{};
          std::snprintf(file.fileName, sizeof file.fileName, "hcnvr_ch%02d_20261201%02d0000.rec", playChannel + 1,
                        8 + random.Below(4));
          const std::string path = directory + "/t" + std::to_string(t) + "-r" + std::to_string(round) + ".rec";
          downloadHandle = Kvs_DownLoadByRecordFile(nvr, playChannel, &file, path.c_str(), &OnProgress, download);
          if (downloadHandle == 0) {
            ADD_FAILURE() << "download of " << file.fileName << " refused";
          } else {
            download->handle = downloadHandle;
            ++counts.downloads;
            for (int i = 0; i < 2500 && download->reports.load() == 0; ++i) std::this_thread::sleep_for(2ms);
            if (download->reports.load() == 0) {
              ++counts.starved;
              ADD_FAILURE() << "download " << downloadHandle << " reported no progress";
            }
          }
          std::remove(path.c_str());  // the stand-in keeps writing to the open file until the stop
        }
        const bool last = round == rounds - 1;
        if (last) leftOpen[static_cast<size_t>(t)] = open;
        if (!last || t % 2 == 0) {  // half the threads leave their playback running for the shut-down
          if (playback != 0) {
            if (Kvs_StopPlayback(playback, 0, 0)) {
              play.closed = true;
              ++counts.playbackStops;
            } else {
              ++counts.stopFailures;
            }
          }
          if (downloadHandle != 0) {
            if (Kvs_StopDownLoad(downloadHandle, 0, 0)) {
              download->closed = true;
              ++counts.downloadStops;
            } else {
              ++counts.stopFailures;
            }
          }
        }
        if (last) break;
        for (size_t i = open.size(); i > 1; --i) std::swap(open[i - 1], open[static_cast<size_t>(random.Below(static_cast<int>(i)))]);
        for (const OpenStream& s : open) Close(s, counts);
      }
    });
  }

  // Record queries from two threads: one runs at a time, the other start is refused; every
  // started one is called back exactly once.
  std::vector<std::thread> queriers;
  for (int q = 0; q < 2; ++q) {
    queriers.emplace_back([&, q] {
      for (int i = 0; !hostsDone; ++i) {
        RecordQuery query{};
        query.loginHandle = nvr;
        query.hostTag = q * 100000 + i;
        query.channel = i % 2;
        query.startTime = kRecordedFrom - 8 * 3600;
        query.endTime = kRecordedFrom + 16 * 3600;
        query.recordType = i % 5;
        query.capacity = 60;
        QueryProbe& probe = queries.New(query.hostTag);
        const int answer = Kvs_QueryRecrodFile(&query, &OnQuery, &probe);
        if (answer == KVS_QUERY_STARTED) ++counts.queriesStarted;
        else if (answer == KVS_QUERY_BUSY) ++counts.queriesRefused, probe.hostTag = -1;
        else ADD_FAILURE() << "query answered " << answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + q));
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

  // Alarms and events until the host threads are done, and again while the adapter shuts down.
  std::atomic<bool> raising{true};
  std::thread raiser([&] { Raise(raising, counts); });

  for (auto& h : hosts) h.join();
  hostsDone = true;
  churn.join();
  for (auto& q : queriers) q.join();

  // Every alarm raised so far reaches the host once: hcsdk reports every alarm of a logged-in
  // device (kinds it does not name as alarm input).
  raising = false;
  raiser.join();
  for (int i = 0; i < 1000 && messages.messages.load() < counts.alarmsRaised.load(); ++i)
    std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(messages.messages.load(), counts.alarmsRaised.load()) << "alarms lost or delivered twice";
  raising = true;
  std::thread lateRaiser([&] { Raise(raising, counts); });

  // One query still searching when the adapter shuts down.
  RecordQuery lastQuery{};
  lastQuery.loginHandle = nvr;
  lastQuery.hostTag = 424242;
  lastQuery.startTime = kRecordedFrom - 8 * 3600;
  lastQuery.endTime = kRecordedFrom + 16 * 3600;
  lastQuery.capacity = 60;
  QueryProbe* inFlight = nullptr;
  for (int i = 0; i < 2000 && inFlight == nullptr; ++i) {
    QueryProbe& probe = queries.New(lastQuery.hostTag);
    if (Kvs_QueryRecrodFile(&lastQuery, &OnQuery, &probe) == KVS_QUERY_STARTED) {
      inFlight = &probe;
      ++counts.queriesStarted;
    } else {
      probe.hostTag = -1;
      std::this_thread::sleep_for(1ms);
    }
  }
  ASSERT_NE(inFlight, nullptr) << "no query could be started";

  int stillOpen = 0;
  for (const auto& open : leftOpen)
    for (const OpenStream& s : open) stillOpen += s.handle != 0 ? 1 : 0;
  EXPECT_EQ(stillOpen, kHostThreads * kStreamsPerThread);
  EXPECT_GE(Sim_OpenCount("HCNetSDK.stream"), stillOpen);

  // Shut down with 32 streams and 4 playbacks delivering, downloads writing, a query searching,
  // alarms still being raised and the NVR logged in.
  Kvs_UnInitSDK();
  store.CloseAll();
  downloads.ForEach([](DownloadProbe& d) { d.closed = true; });
  messages.shutDown = true;
  const int inFlightCalls = inFlight->calls.load();
  std::this_thread::sleep_for(200ms);  // anything still to come would come now
  raising = false;
  lateRaiser.join();

  const stress::ProbeTotals totals = stress::Sum(store);
  stress::ExpectSound(totals);
  EXPECT_EQ(inFlightCalls, 1) << "the query searching at shut-down was not called back by then";
  long queryCalls = 0, wrongQueries = 0, refusedCalled = 0, startedNotOnce = 0;
  queries.ForEach([&](QueryProbe& q) {
    queryCalls += q.calls;
    wrongQueries += q.wrong;
    if (q.hostTag == -1) refusedCalled += q.calls;
    else if (q.calls != 1) ++startedNotOnce;
  });
  EXPECT_EQ(startedNotOnce, 0) << "started queries not called back exactly once";
  EXPECT_EQ(refusedCalled, 0) << "refused queries called back";
  EXPECT_EQ(wrongQueries, 0) << "query results with wrong counts or tags";
  EXPECT_EQ(queryCalls, counts.queriesStarted.load());
  long progress = 0, progressAfterStop = 0, wrongProgress = 0;
  downloads.ForEach([&](DownloadProbe& d) {
    progress += d.reports;
    progressAfterStop += d.afterClose;
    wrongProgress += d.wrong;
  });
  EXPECT_EQ(progressAfterStop, 0) << "download progress after its stop returned";
  EXPECT_EQ(wrongProgress, 0) << "progress reports under another handle, total or going back";
  EXPECT_EQ(messages.afterShutDown, 0) << "messages after Kvs_UnInitSDK returned";
  EXPECT_EQ(counts.startFailures, 0);
  EXPECT_EQ(counts.stopFailures, 0);
  EXPECT_EQ(counts.starved, 0) << "streams that stopped delivering while open";
  EXPECT_EQ(counts.badHandles, 0);
  std::string open;
  for (const char* kind : {"HCNetSDK.login", "HCNetSDK.stream", "HCNetSDK.voice", "HCNetSDK.alarm", "HCNetSDK.find",
                           "HCNetSDK.playback", "HCNetSDK.download", "Sadp.run"})
    if (Sim_OpenCount(kind) != 0) open += std::string(" ") + kind + "=" + std::to_string(Sim_OpenCount(kind));
  EXPECT_EQ(Sim_OpenTotal(), 0) << "left open in the stand-in after Kvs_UnInitSDK:" << open;
  EXPECT_GT(totals.blocks, 0);
  rmdir(directory.c_str());

  std::ostringstream figures;
  figures << "opens=" << counts.opens << " closes=" << counts.closes << " shutdownOpen=" << stillOpen
          << " playbacks=" << counts.playbacks << " playbackStops=" << counts.playbackStops
          << " downloads=" << counts.downloads << " downloadStops=" << counts.downloadStops
          << " progressReports=" << progress << " queriesStarted=" << counts.queriesStarted
          << " queriesRefused=" << counts.queriesRefused
          << " blocks=" << totals.blocks << " headers=" << totals.headers << " ptz=" << counts.ptzCalls
          << " keyFrames=" << counts.keyFrames << " logins=" << counts.logins << " logouts=" << counts.logouts
          << " alarmsRaised=" << counts.alarmsRaised << " alarmsUnheard=" << counts.alarmsUnheard
          << " eventsRaised=" << counts.eventsRaised << " eventsUnheard=" << counts.eventsUnheard
          << " messages=" << messages.messages << " events=" << messages.events;
  stress::Report("hcsdk streams", figures.str());
}

}  // namespace
