// Live view, key frames and talk through the exports: the stream selector rules, data reaching
// the host in order and without loss, the P2P wait, stop semantics, and no callback after a stop
// has returned true, also while several host threads start and stop streams.
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kvsdk_test_support.h"
#include "login_test_support.h"
#include "sim/netsdk/stream_block.h"

namespace {

using kvsdk_test::Journal;
using namespace kvsdk_login_test;
namespace block = netsdk::block;

// What the host receives of one stream.
struct Host {
  struct Block {
    int stream;
    int type;
    int length;
    void* user;
    block::Header header;
    bool patternOk;
  };
  std::mutex mutex;
  std::vector<Block> blocks;
  std::atomic<int> count{0};
  std::atomic<bool> stopped{false};   // set once Kvs_StopRealPlay returned true
  std::atomic<int> afterStop{0};      // callbacks that came anyway

  // The user value must be the address of a live Host, since it is cast without a check. Each
  // block starts with a header, and the frame bytes follow it directly.
  static void KVS_CALLBACK OnData(int stream, int type, const uint8_t* data, int length, void* user) {
    auto* self = static_cast<Host*>(user);
    if (self->stopped) ++self->afterStop;
    block::Header h = block::ReadHeader(data);
    // Only the bytes after the header are compared, so both the pointer and the length are moved
    // on by the header size. The work is done before the lock is taken, which keeps the locked
    // part down to the push.
    const bool frameOk = Sim_ClipFrameMatches(h.width, h.height, static_cast<int>(h.frame), data + sizeof h,
                                              length - static_cast<int>(sizeof h)) == 1;
    {
      std::lock_guard<std::mutex> lock(self->mutex);
      self->blocks.push_back({stream, type, length, user, h, frameOk});
    }
    // Raised only after the block is stored, so a thread that reads n here can rely on at least n
    // entries in blocks.
    ++self->count;
  }

  // Polls every 2 ms and returns true as soon as the total has reached n, also when it already
  // had. The count runs from the Host's creation, so to wait for new blocks a caller must add to
  // the current count, as in count + 2.
  bool WaitFor(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count < n)
      if (std::chrono::steady_clock::now() > deadline) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
  }
};

class LiveTest : public LoginTest {
 protected:
  // The base set-up has to run before the login. Clearing the journal last removes the login's own
  // calls, so a test can compare the whole journal with what it did itself.
  void SetUp() override {
    LoginTest::SetUp();
    m_login = LoginNvr();
    ASSERT_NE(m_login, 0);
    Sim_JournalClear();
  }

  // Type 0 logs in by IP address, any other type by the device name. It leaves m_login alone, so a
  // test can hold a second login beside the fixture's.
  static int LoginNvr(int loginType = 0) {
    DevLoginInfo info{};
    int error = 0;
    const char* address = loginType == 0 ? "192.0.2.10" : "KV000001NVR";
    return Kvs_LoginDevice(address, 6036, "admin", "123456", &info, &error, loginType);
  }

  // Passes the host itself as user value, so the host must outlive the stream. Without an error
  // pointer the code goes to a local that is dropped.
  int Start(Host& host, int channel = 0, int streamType = 0, int* error = nullptr) {
    int ignored = kUntouched;
    return Kvs_StartRealPlay(m_login, channel, streamType, 0, &Host::OnData, &host,
                             error != nullptr ? error : &ignored);
  }

  int m_login = 0;
};

TEST_F(LiveTest, StreamTypesSelectMainOrSubStream) {
  struct Case {
    int streamType;
    int live;      // selector of Kvs_StartRealPlay
    int keyFrame;  // selector of Kvs_MakeKeyFrame
  };
  // The two selectors treat unknown types in opposite ways. Live view picks the sub stream only
  // for 2 to 4, while the key frame call picks the main stream only for 0 and 1. So -1, 5 and 100
  // give 0 for live view but 1 for the key frame.
  const Case cases[] = {{-1, 0, 1}, {0, 0, 0}, {1, 0, 0}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 0, 1}, {100, 0, 1}};
  for (const auto& c : cases) {
    Host host;
    // Cleared for each case, so that the lines looked up below cannot come from an earlier stream
    // type.
    Sim_JournalClear();
    const int stream = Start(host, 2, c.streamType);
    ASSERT_NE(stream, 0);
    EXPECT_EQ(LineOf("RealPlay"), "RealPlay(" + std::to_string(m_login) + ", {channel=2, stream=" +
                                      std::to_string(c.live) + "}, 0) -> " + std::to_string(stream))
        << c.streamType;
    EXPECT_TRUE(Kvs_MakeKeyFrame(m_login, 2, c.streamType));
    EXPECT_EQ(LineOf("MakeKeyFrame"),
              "MakeKeyFrame(" + std::to_string(m_login) + ", 2, " + std::to_string(c.keyFrame) + ") -> 1")
        << c.streamType;
    EXPECT_TRUE(Kvs_StopRealPlay(stream, 0, 0));
  }
  EXPECT_FALSE(Kvs_MakeKeyFrame(m_login, 99, 0)) << "the vendor's refusal";
  // 0x100 is not zero as an int, but its low byte is 0. The export must therefore report false,
  // where a plain test against zero would give true.
  Sim_FaultNext("MakeKeyFrame", 0x100);
  EXPECT_FALSE(Kvs_MakeKeyFrame(m_login, 0, 0)) << "the low byte of the vendor's answer";
}

TEST_F(LiveTest, BlocksReachTheHostWithTheirArgumentsInOrderWithoutLoss) {
  Host host;
  const int stream = Start(host, 5, 2);
  ASSERT_NE(stream, 0);
  // The whole journal is compared, so an additional vendor call would fail here too. The callback
  // is attached second because it needs the handle that RealPlay returns.
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "RealPlay(" + std::to_string(m_login) + ", {channel=5, stream=1}, 0) -> " +
                               std::to_string(stream),
                           "SetRealDataCallback(" + std::to_string(stream) + ", ptr, ptr) -> 1"}));
  ASSERT_TRUE(host.WaitFor(40));
  // Stopped before the mutex is taken: OnData locks the same mutex, so a stop that waits for a
  // running callback could not return while the test held it.
  ASSERT_TRUE(Kvs_StopRealPlay(stream, 0, 0));
  std::lock_guard<std::mutex> lock(host.mutex);
  EXPECT_EQ(host.blocks.front().header.sequence, 0u) << "the first block reaches the host";
  int keyFrames = 0;
  for (size_t i = 0; i < host.blocks.size(); ++i) {
    const auto& b = host.blocks[i];
    EXPECT_EQ(b.stream, stream);
    EXPECT_EQ(b.user, &host);
    EXPECT_EQ(b.header.stream, stream);
    EXPECT_EQ(b.header.channel, 5);
    EXPECT_EQ(b.header.selector, 1);
    EXPECT_EQ(b.length, static_cast<int>(b.header.length));
    EXPECT_EQ(b.type, (b.header.flags & block::kFlagKeyFrame) != 0 ? block::kTypeKeyFrame : block::kTypeFrame);
    EXPECT_TRUE(b.patternOk);
    keyFrames += b.type == block::kTypeKeyFrame;
    // A step of exactly one between neighbours rules out lost, repeated and swapped blocks alike.
    // The first block has no predecessor and is checked above to be number 0.
    if (i > 0) {
      EXPECT_EQ(b.header.sequence, host.blocks[i - 1].header.sequence + 1);
    }
  }
  EXPECT_GE(keyFrames, 2);
}

TEST_F(LiveTest, ANullUserValueOrCallbackGetsNoData) {
  int error = kUntouched;
  Host host;
  // OnData would dereference the null user value, so a block that got through here would not end
  // in a tidy failed expectation.
  const int nullUser = Kvs_StartRealPlay(m_login, 0, 0, 0, &Host::OnData, nullptr, &error);
  const int nullCallback = Kvs_StartRealPlay(m_login, 1, 0, 0, nullptr, &host, &error);
  ASSERT_NE(nullUser, 0);
  ASSERT_NE(nullCallback, 0);
  EXPECT_EQ(CountOf("SetRealDataCallback"), 2) << "both streams run with the trampoline attached";
  Host witness;  // a third stream shows that blocks flow meanwhile
  const int running = Start(witness, 2);
  ASSERT_TRUE(witness.WaitFor(5));
  EXPECT_EQ(host.count, 0);
  // Both starts share this variable, and it still holds its marker: a successful start does not
  // write the error.
  EXPECT_EQ(error, kUntouched);
  for (int stream : {nullUser, nullCallback, running}) EXPECT_TRUE(Kvs_StopRealPlay(stream, 0, 0));
}

TEST_F(LiveTest, LiveViewOfAP2PLoginWaitsLonger) {
  const int p2p = LoginNvr(KVS_LOGIN_TUTK_P2P);
  ASSERT_NE(p2p, 0);
  Host host;
  int error = 0;
  // Start() is tied to m_login, so the export is called directly with the second login. The direct
  // stream below then shows that the 10000 goes with the login and does not stay set for others.
  const int stream = Kvs_StartRealPlay(p2p, 0, 0, 0, &Host::OnData, &host, &error);
  EXPECT_EQ(LineOf("RealPlay"), "RealPlay(" + std::to_string(p2p) + ", {channel=0, stream=0}, 10000) -> " +
                                    std::to_string(stream));
  Kvs_StopRealPlay(stream, 0, 0);
  const int direct = Start(host);
  EXPECT_EQ(LineOf("RealPlay"), "RealPlay(" + std::to_string(m_login) + ", {channel=0, stream=0}, 0) -> " +
                                    std::to_string(direct));
  Kvs_StopRealPlay(direct, 0, 0);
}

TEST_F(LiveTest, AFailedStartReportsTheVendorsLastError) {
  Host host;
  int error = kUntouched;
  // Channel 16 is the first one past the range 0 to 15 that the stress test uses.
  EXPECT_EQ(Start(host, 16, 0, &error), 0);
  EXPECT_EQ(error, -111) << "the stand-in's code for a channel the device lacks";
  EXPECT_EQ(LineOf("GetLastError"), "GetLastError() -> -111");

  // A stream the trampoline cannot be attached to would deliver nothing: it is closed again and
  // the start fails with the vendor's error.
  error = kUntouched;
  // The first call makes the attach return 0, the second sets the error that the start must then
  // hand to the host.
  Sim_FaultNext("SetRealDataCallback", 0);
  Sim_FaultError("SetRealDataCallback", -112);
  const int stream = Start(host, 0, 0, &error);
  EXPECT_EQ(stream, 0);
  EXPECT_EQ(error, -112);
  const std::string opened = LineOf("RealPlay");
  // The failed start returned 0, so the handle is only known from the journal. The text after the
  // last arrow is taken, 4 being the length of " -> ": a line ending in ") -> 7" gives "7".
  const std::string handle = opened.substr(opened.rfind(" -> ") + 4);
  EXPECT_EQ(LineOf("StopRealPlay"), "StopRealPlay(" + handle + ") -> 1");
  RealDataSink sink;
  EXPECT_FALSE(Core()->FindStream(std::stoi(handle), &sink)) << "no entry without the trampoline";
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);
  EXPECT_EQ(host.count, 0);
}

TEST_F(LiveTest, AFailedStopKeepsTheEntrySoThatTheStopCanBeRetried) {
  Host host;
  const int stream = Start(host);
  ASSERT_TRUE(host.WaitFor(2));
  RealDataSink sink;

  // First failure: the callback cannot be removed, so the stop gives up before it reaches the
  // vendor's StopRealPlay and the stream goes on as before.
  Sim_FaultNext("RemoveRealDataCallback", 0);
  EXPECT_FALSE(Kvs_StopRealPlay(stream, 0, 0));
  EXPECT_EQ(LineOf("StopRealPlay"), "") << "the stream is not stopped";
  EXPECT_TRUE(Core()->FindStream(stream, &sink));
  // Waiting for two more than the current count proves that blocks arrive after the refused stop,
  // not just before it.
  const int flowing = host.count;
  EXPECT_TRUE(host.WaitFor(flowing + 2)) << "data still reaches the host";

  // Second failure, one step later: the callback removal is not faulted this time, but the vendor
  // refuses the stop itself. The entry must survive with its user value, or the retry below would
  // have nothing to work on.
  Sim_FaultNext("StopRealPlay", 0);
  EXPECT_FALSE(Kvs_StopRealPlay(stream, 0, 0));
  EXPECT_TRUE(Core()->FindStream(stream, &sink));
  EXPECT_EQ(sink.user, &host);

  EXPECT_TRUE(Kvs_StopRealPlay(stream, 0, 0));
  EXPECT_FALSE(Core()->FindStream(stream, &sink));
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);

  Sim_JournalClear();
  EXPECT_FALSE(Kvs_StopRealPlay(stream, 0, 0)) << "a stopped handle: the vendor's answer";
  // Removing the callback already fails for a closed handle, so StopRealPlay is not called and the
  // journal holds this one line.
  EXPECT_EQ(Journal(), (std::vector<std::string>{"RemoveRealDataCallback(" + std::to_string(stream) +
                                                 ", ptr, ptr) -> 0"}));
}

// Several host threads start and stop streams while blocks flow; no host callback of a stream
// comes after its Kvs_StopRealPlay returned true, and each stream's blocks arrive in order.
TEST_F(LiveTest, NoCallbackAfterAStopReturnedTrueUnderStress) {
  constexpr int kThreads = 4;
  constexpr auto kRun = std::chrono::milliseconds(2500);
  // Each thread touches only its own list, so the lists need no lock. The pointers keep every Host
  // at a fixed address while a list grows, and the hosts live to the end of the test, so a late
  // callback is counted instead of reaching freed memory.
  std::vector<std::unique_ptr<Host>> hosts[kThreads];
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const int login = m_login;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t + 1));
      const auto end = std::chrono::steady_clock::now() + kRun;
      while (std::chrono::steady_clock::now() < end) {
        hosts[t].push_back(std::make_unique<Host>());
        Host& host = *hosts[t].back();
        int error = 0;
        // Channels 0 to 15 and stream types 0 to 4, so both main and sub streams are opened. The
        // seeds are fixed at 1 to 4, which repeats each thread's choices but not the timing
        // between threads.
        const int stream = Kvs_StartRealPlay(login, static_cast<int>(random() % 16), static_cast<int>(random() % 5),
                                             0, &Host::OnData, &host, &error);
        if (stream == 0) {
          ++failures;
          continue;
        }
        // Runs each stream for 20 to 119 ms, so that stops fall at varying points in the flow of
        // blocks.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 100));
        if (!Kvs_StopRealPlay(stream, 0, 0)) ++failures;
        host.stopped = true;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Gives a late callback time to show up before the counters are read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(failures, 0);
  int streams = 0, delivered = 0;
  for (auto& list : hosts)
    for (auto& host : list) {
      ++streams;
      delivered += host->count;
      EXPECT_EQ(host->afterStop, 0);
      std::lock_guard<std::mutex> lock(host->mutex);
      // Starting at 1 also covers a stream that delivered nothing or a single block: the loop is
      // then simply skipped.
      for (size_t i = 1; i < host->blocks.size(); ++i)
        EXPECT_EQ(host->blocks[i].header.sequence, host->blocks[i - 1].header.sequence + 1);
    }
  // At least 16 streams in all. With pauses of at most 119 ms, about 20 rounds per thread would
  // fit into the 2500 ms, so the bound leaves ample room for slow machines.
  EXPECT_GE(streams, 4 * kThreads);
  EXPECT_GT(delivered, streams) << "blocks flowed while the streams ran";
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.stream"), 0);
}

struct Talk {
  std::atomic<int> blocks{0};
  static void KVS_CALLBACK OnTalk(int, const uint8_t*, int, uint8_t, void* user) { ++static_cast<Talk*>(user)->blocks; }
};

TEST_F(LiveTest, TalkPassesThroughToTheVendor) {
  Talk talk;
  const int handle = Kvs_StartTalk(m_login, 0, &Talk::OnTalk, &talk);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(LineOf("StartVoiceCom"), "StartVoiceCom(" + std::to_string(m_login) + ", ptr, ptr) -> " +
                                         std::to_string(handle));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (talk.blocks < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(talk.blocks, 2) << "the vendor calls the host's talk callback itself";
  const uint8_t audio[64] = {};
  EXPECT_TRUE(Kvs_SendTalkData(handle, audio, sizeof audio));
  EXPECT_EQ(LineOf("VoiceComSendData"), "VoiceComSendData(" + std::to_string(handle) + ", ptr, 64) -> 1");
  EXPECT_EQ(KVS_AudioEnableSend(handle, 0), 1);
  EXPECT_EQ(LineOf("AudioEnableSend"), "AudioEnableSend(" + std::to_string(handle) + ", 0) -> 1");
  // Sending was switched off just above, so the same call that succeeded before must now be
  // refused.
  EXPECT_FALSE(Kvs_SendTalkData(handle, audio, sizeof audio));
  // The vendor's 17 must come back unchanged, not reduced to 0 or 1.
  Sim_FaultNext("AudioEnableSend", 17);
  EXPECT_EQ(KVS_AudioEnableSend(handle, 1), 17);
  EXPECT_TRUE(Kvs_StopTalk(handle, 0));
  EXPECT_FALSE(Kvs_StopTalk(handle, 0));
  // The login number is shifted by 50 so that it names no login of this test, and the start must
  // return 0.
  EXPECT_EQ(Kvs_StartTalk(m_login + 50, 0, &Talk::OnTalk, &talk), 0);
}

}  // namespace

// Found by the chaos run (seeds 1 and 2): with handle numbers reused at once, a stale handle in
// another host thread can name a talk or playback that is just being opened; the library must
// not let that stop succeed and still start the object's thread, which would deliver for good
// to a host that was told it had stopped. One thread opens and stops talks and playbacks, the
// other stops the numbers they get, blindly; once both are done nothing may arrive any more.
TEST_F(LiveTest, AStaleHandleStoppingAnObjectBeingOpenedLeavesNothingDelivering) {
  Sim_Hostile(2, SIM_HOSTILE_REUSE);
  struct Counter {
    static void KVS_CALLBACK OnTalk(int, const uint8_t*, int, uint8_t, void* user) { ++*static_cast<std::atomic<int>*>(user); }
    static void KVS_CALLBACK OnPlay(int, int, const uint8_t*, int, void* user) { ++*static_cast<std::atomic<int>*>(user); }
  };
  // Talks and playbacks count into the same variable, so one comparison at the end covers both
  // kinds.
  std::atomic<int> calls{0};
  std::atomic<bool> running{true};
  std::thread stale([&] {
    while (running) {
      Kvs_StopTalk(5001, 0);
      Kvs_StopPlayback(3001, 0, 0);
    }
  });
  // The playback range starts an hour ago and spans 600 seconds, so it lies wholly in the past.
  const int32_t from = static_cast<int32_t>(std::time(nullptr)) - 3600;
  for (int round = 0; round < 300; ++round) {
    const int talk = Kvs_StartTalk(m_login, 0, &Counter::OnTalk, &calls);
    const int playback = Kvs_PlaybackByTime(m_login, 0, from, from + 600, 0, &Counter::OnPlay, &calls, 0, 0);
    // The results of these stops are not checked, because the other thread may have stopped the
    // same handle first.
    if (talk != 0) Kvs_StopTalk(talk, 0);
    if (playback != 0) Kvs_StopPlayback(playback, 0, 0);
  }
  // Must be cleared before the join, since the other thread loops until it sees the change.
  running = false;
  stale.join();
  Sim_Hostile(0, 0);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.talk") + Sim_OpenCount("NetSdkModule.playback"), 0);
  // The number of callbacks so far does not matter, only that it no longer grows during the next
  // 200 ms.
  const int settled = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls.load(), settled) << "talks or playbacks still delivering after every stop";
}
