// Live view, key frames and talk over the simulated devices.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "block_holder.h"
#include "hc_fixture.h"
#include "sim/hcnetsdk/stream_format.h"

namespace {

using hctest::Journal;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

struct Block {
  int handle;
  int type;
  hcsim::BlockHeader header;
  int length;
};

// Collects what RealDataCallback receives; notes any block that comes after `stopped` is set.
struct Receiver {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Block> blocks;
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  std::atomic<int> slowMs{0};
  std::function<void(const Block&)> onBlock;

  static void KVS_CALLBACK OnData(int handle, int type, const uint8_t* data, int length, void* user) {
    auto* self = static_cast<Receiver*>(user);
    if (self->stopped) ++self->afterStop;
    Block block{handle, type, {}, length};
    std::memcpy(&block.header, data, sizeof block.header);
    if (self->slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(self->slowMs.load()));
    if (self->onBlock) self->onBlock(block);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->blocks.push_back(block);
    self->arrived.notify_all();
  }

  bool WaitFor(size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return blocks.size() >= count; });
  }
};

class Live : public hctest::Adapter {
 protected:
  void SetUp() override {
    hctest::Adapter::SetUp();
    ASSERT_EQ(Login(), 1000);
    Sim_JournalClear();
  }
  static int Start(int channel, int streamType, Receiver* receiver = nullptr, int* error = nullptr) {
    int ignored = 0;
    return Kvs_StartRealPlay(1000, channel, streamType, 0, receiver ? &Receiver::OnData : nullptr, receiver,
                             error ? error : &ignored);
  }
};

// The vendor numbers the live view 0 like the login; the host sees 1001 on every block.
TEST_F(Live, BlocksReachTheHostUnderItsNumberHeaderFirstThenInOrder) {
  Receiver receiver;
  ASSERT_EQ(Start(0, 0, &receiver), 1001);
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_RealPlay_V30(0, {lChannel=33, lLinkMode=0x0, hPlayWnd=null, "
                              "sMultiCastIP=null}, ptr, ptr, 1) -> 0"}));
  ASSERT_TRUE(receiver.WaitFor(6));
  ASSERT_TRUE(Kvs_StopRealPlay(1001, 0, 0));
  std::lock_guard<std::mutex> lock(receiver.mutex);
  const Block& first = receiver.blocks[0];
  EXPECT_EQ(first.type, NET_DVR_SYSHEAD);
  EXPECT_EQ(first.header.magic, hcsim::kHeaderMagic);
  EXPECT_EQ(first.length, static_cast<int>(hcsim::kHeaderBlockSize));
  for (size_t i = 1; i < receiver.blocks.size(); ++i) {
    const Block& b = receiver.blocks[i];
    EXPECT_EQ(b.handle, 1001);
    EXPECT_EQ(b.type, NET_DVR_STREAMDATA);
    EXPECT_EQ(b.header.magic, hcsim::kDataMagic);
    EXPECT_EQ(b.header.sequence, i - 1);
    EXPECT_EQ(b.header.channel, 33);
    EXPECT_EQ(b.length, static_cast<int>(sizeof(hcsim::BlockHeader) + b.header.payloadLength));
  }
  EXPECT_EQ(receiver.blocks[1].header.keyFrame, 1);
  EXPECT_EQ(receiver.blocks[2].header.keyFrame, 0);
}

// A library that delivers the header and the first blocks before NET_DVR_RealPlay_V30 has
// returned: the host still gets every block, header first, under the number the start returns.
TEST_F(Live, BlocksDeliveredBeforeTheOpenReturnsReachTheHost) {
  ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "early-blocks", "4"), 0);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Receiver receiver;
    int number = Start(round, 0, &receiver);
    ASSERT_EQ(number, 1001);
    {
      std::lock_guard<std::mutex> lock(receiver.mutex);
      EXPECT_EQ(receiver.blocks.size(), 4u) << "the blocks of the open itself";
    }
    ASSERT_TRUE(receiver.WaitFor(6));
    ASSERT_TRUE(Kvs_StopRealPlay(number, 0, 0));
    std::lock_guard<std::mutex> lock(receiver.mutex);
    EXPECT_EQ(receiver.blocks[0].type, NET_DVR_SYSHEAD);
    EXPECT_EQ(receiver.blocks[0].header.magic, hcsim::kHeaderMagic);
    for (size_t i = 0; i < receiver.blocks.size(); ++i) {
      EXPECT_EQ(receiver.blocks[i].handle, 1001);
      if (i > 0) {
        EXPECT_EQ(receiver.blocks[i].header.sequence, i - 1);
      }
    }
  }
}

TEST_F(Live, StreamTypeAndChannelChooseTheVendorStream) {
  const struct {
    int channel, streamType;
    const char* clientInfo;  // as the journal shows it; null: the vendor refuses the channel
  } cases[] = {
      {0, 0, "{lChannel=33, lLinkMode=0x0"},        {0, 1, "{lChannel=33, lLinkMode=0x0"},
      {0, 2, "{lChannel=33, lLinkMode=0x80000000"}, {1, 3, "{lChannel=34, lLinkMode=0x80000000"},
      {7, 4, "{lChannel=40, lLinkMode=0x80000000"}, {7, 5, "{lChannel=40, lLinkMode=0x0"},
      {2, -1, "{lChannel=35, lLinkMode=0x0"},       {8, 0, nullptr},  // beyond the 8 channels: device channel 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.channel) + " type " + std::to_string(c.streamType));
    Sim_JournalClear();
    int error = 1;
    int number = Start(c.channel, c.streamType, nullptr, &error);
    Lines journal = Journal();
    ASSERT_FALSE(journal.empty());
    if (c.clientInfo == nullptr) {
      EXPECT_EQ(number, 0);
      EXPECT_EQ(error, -10009);
      EXPECT_EQ(journal[0].rfind("NET_DVR_RealPlay_V30(0, {lChannel=0, lLinkMode=0x0", 0), 0u) << journal[0];
      continue;
    }
    EXPECT_EQ(number, 1001);
    EXPECT_EQ(error, 1);  // not written on success
    EXPECT_EQ(journal[0].rfind(std::string("NET_DVR_RealPlay_V30(0, ") + c.clientInfo + ",", 0), 0u) << journal[0];
    EXPECT_TRUE(Kvs_StopRealPlay(number, 0, 0));
  }
}

TEST_F(Live, StopFreesTheNumberClearsTheSlotAndASecondStopCallsNothing) {
  ASSERT_EQ(Start(2, 0), 1001);
  auto record = Core()->FindLogin(0);
  EXPECT_EQ(Core()->LiveHandleOf(*record, 2), 0);
  Sim_FaultNext("NET_DVR_StopRealPlay", 0);
  EXPECT_FALSE(Kvs_StopRealPlay(1001, 0, 0));  // refused by the vendor: everything stays
  EXPECT_EQ(Core()->LiveHandleOf(*record, 2), 0);
  Sim_JournalClear();
  EXPECT_TRUE(Kvs_StopRealPlay(1001, 0, 0));
  EXPECT_EQ(Journal(), Lines{"NET_DVR_StopRealPlay(0) -> 1"});
  EXPECT_EQ(Core()->LiveHandleOf(*record, 2), hcsdk::kEmptySlot);
  Sim_JournalClear();
  EXPECT_FALSE(Kvs_StopRealPlay(1001, 0, 0));
  EXPECT_FALSE(Kvs_StopRealPlay(1000, 0, 0));  // a login number is no live view
  EXPECT_FALSE(Kvs_StopRealPlay(0, 0, 0));
  EXPECT_FALSE(Kvs_StopRealPlay(2000, 0, 0));
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_EQ(Start(2, 0), 1001);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 1);
}

// A newer live view on the same channel keeps its slot when the older one stops.
TEST_F(Live, StoppingAnOlderViewKeepsTheNewerOneInTheSlot) {
  ASSERT_EQ(Start(1, 0), 1001);
  ASSERT_EQ(Start(1, 2), 1002);
  ASSERT_TRUE(Kvs_StopRealPlay(1001, 0, 0));
  EXPECT_EQ(Core()->LiveHandleOf(*Core()->FindLogin(0), 1), 1);
}

TEST_F(Live, NoBlockArrivesAfterStopReturns) {
  for (int round = 0; round < 20; ++round) {
    Receiver receiver;
    receiver.slowMs = 3;  // the host is busy in its callback while the stop comes
    int number = Start(round % 8, round % 3, &receiver);
    ASSERT_EQ(number, 1001);
    ASSERT_TRUE(receiver.WaitFor(2));
    std::thread stopper([&] {
      EXPECT_TRUE(Kvs_StopRealPlay(number, 0, 0));
      receiver.stopped = true;
    });
    stopper.join();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(receiver.afterStop, 0) << "round " << round;
  }
}

TEST_F(Live, TheHostMayStopAViewFromItsOwnCallback) {
  Receiver receiver;
  std::atomic<bool> stoppedOk{false};
  receiver.onBlock = [&](const Block& b) {
    if (b.type == NET_DVR_STREAMDATA && b.header.sequence == 1) {
      stoppedOk = Kvs_StopRealPlay(b.handle, 0, 0);
      receiver.stopped = true;
    }
  };
  ASSERT_EQ(Start(0, 0, &receiver), 1001);
  ASSERT_TRUE(receiver.WaitFor(3));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(stoppedOk);
  EXPECT_EQ(receiver.afterStop, 0);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 0);
}

TEST_F(Live, TenThousandOpenStopCyclesStillGetNumbers) {
  for (int i = 0; i < 10000; ++i) {
    int number = Start(i % 8, i % 5);
    ASSERT_EQ(number, 1001) << "cycle " << i;
    ASSERT_TRUE(Kvs_StopRealPlay(number, 0, 0)) << "cycle " << i;
  }
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 0);
}

// The number is taken before the stream is opened, so that the first blocks have it: without one
// nothing is opened at all.
TEST_F(Live, NoFreeNumberOpensNoStream) {
  while (Core()->Ports().GetFreePort() != 0) {
  }
  Sim_JournalClear();
  hctest::DiagCapture diag;
  int error = 1;
  EXPECT_EQ(Start(0, 0, nullptr, &error), 0);
  EXPECT_EQ(error, 1);
  EXPECT_TRUE(diag.Has("freeport error-------------\n"));
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 0);
  EXPECT_EQ(Core()->LiveHandleOf(*Core()->FindLogin(0), 0), hcsdk::kEmptySlot);
}

// A refused open gives its number back.
TEST_F(Live, ARefusedOpenKeepsNoNumber) {
  Sim_FaultNext("NET_DVR_RealPlay_V30", -1);
  int error = 0;
  EXPECT_EQ(Start(0, 0, nullptr, &error), 0);
  EXPECT_EQ(error, -10009);
  EXPECT_EQ(Start(0, 0), 1001);
}

// The library hands every block the view's own context. A view whose stop fails at shut-down,
// in a library whose clean-up fails too, goes on delivering to that context: the adapter keeps it
// (never freed while the library can reach it) and silent, so that nothing reaches the host after
// Kvs_UnInitSDK. Under AddressSanitizer a freed context shows as a use after free.
TEST_F(Live, AViewTheShutDownCannotStopKeepsItsContextAndGoesSilent) {
  Receiver receiver;
  ASSERT_EQ(Start(0, 0, &receiver), 1001);
  ASSERT_TRUE(receiver.WaitFor(2));
  Sim_FaultAlways("NET_DVR_StopRealPlay", 0);
  Sim_FaultNext("NET_DVR_Cleanup", 0);
  Kvs_UnInitSDK();
  std::this_thread::sleep_for(100ms);  // a block in delivery while the shut-down ran may still end
  receiver.stopped = true;
  std::this_thread::sleep_for(300ms);  // the stream runs on in the library: about 7 blocks
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 1);
  EXPECT_EQ(receiver.afterStop, 0);
  Sim_FaultClear();
  Sim_Reset();  // ends the stream before the receiver goes
}

// The channel goes to the vendor as the host gave it; 0 and 1 are the main stream.
TEST_F(Live, KeyFramesOnTheMainOrTheSubStream) {
  const struct {
    int channel, streamType;
    const char* line;
  } cases[] = {
      {33, 0, "NET_DVR_MakeKeyFrame(0, 33) -> 1"},    {34, 1, "NET_DVR_MakeKeyFrame(0, 34) -> 1"},
      {33, 2, "NET_DVR_MakeKeyFrameSub(0, 33) -> 1"}, {35, 4, "NET_DVR_MakeKeyFrameSub(0, 35) -> 1"},
      {33, 5, "NET_DVR_MakeKeyFrameSub(0, 33) -> 1"}, {33, -1, "NET_DVR_MakeKeyFrameSub(0, 33) -> 1"},
      {0, 0, "NET_DVR_MakeKeyFrame(0, 0) -> 0"},  // host index 0 is no device channel of the NVR
  };
  for (const auto& c : cases) {
    Sim_JournalClear();
    bool expected = std::string(c.line).back() == '1';
    EXPECT_EQ(Kvs_MakeKeyFrame(1000, c.channel, c.streamType), expected) << c.line;
    EXPECT_EQ(Journal(), Lines{c.line});
  }
  Sim_JournalClear();
  EXPECT_FALSE(Kvs_MakeKeyFrame(1001, 33, 0));
  EXPECT_EQ(Journal(), Lines{});
}

struct VoiceReceiver {
  std::atomic<int> calls{0};
  std::atomic<int> handle{-100};
  std::atomic<int> length{0};
  static void KVS_CALLBACK OnVoice(int talkHandle, const uint8_t*, int length, uint8_t, void* user) {
    auto* self = static_cast<VoiceReceiver*>(user);
    self->handle = talkHandle;
    self->length = length;
    ++self->calls;
  }
};

TEST_F(Live, TalkHandlesAreTheVendorVoiceHandlePlusOne) {
  VoiceReceiver voice;
  EXPECT_EQ(Kvs_StartTalk(1000, 0, &VoiceReceiver::OnVoice, &voice), 1);
  EXPECT_EQ(Kvs_StartTalk(1000, 0, nullptr, nullptr), 2);
  const uint8_t audio[320] = {};
  EXPECT_TRUE(Kvs_SendTalkData(2, audio, sizeof audio));
  EXPECT_TRUE(Kvs_StopTalk(2, 0));
  for (int i = 0; i < 200 && voice.calls == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(Kvs_StopTalk(1, 0));
  EXPECT_GT(voice.calls, 0);
  EXPECT_EQ(voice.handle, 0);  // the host's callback went to the vendor unchanged
  EXPECT_EQ(voice.length, 320);
  EXPECT_FALSE(Kvs_StopTalk(1, 0));  // talk handles are not checked: the vendor refuses
  EXPECT_FALSE(Kvs_SendTalkData(0, audio, sizeof audio));
  Sim_FaultNext("NET_DVR_StartVoiceCom", -1);
  EXPECT_EQ(Kvs_StartTalk(1000, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Kvs_StartTalk(1001, 0, nullptr, nullptr), 0);  // not a login number: no vendor call
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_StartVoiceCom(0, ptr, ptr) -> 0", "NET_DVR_StartVoiceCom(0, null, null) -> 1",
                              "NET_DVR_VoiceComSendData(1, ptr, 320) -> 1", "NET_DVR_StopVoiceCom(1) -> 1",
                              "NET_DVR_StopVoiceCom(0) -> 1", "NET_DVR_StopVoiceCom(0) -> 0",
                              "NET_DVR_VoiceComSendData(-1, ptr, 320) -> 0",
                              "NET_DVR_StartVoiceCom(0, null, null) -> -1"}));
}

}  // namespace

// Found by the chaos run (seed 1): the library gives a stopped view's vendor number to the next
// view while the stop is still waiting for a block in delivery; the start of that next view
// must not free the stopped view's context, which the block in flight still reads. Two host
// threads open and stop views over and over against the hostile stand-in (stops meet blocks in
// flight, delays before callbacks); under AddressSanitizer a freed context is a report.
TEST_F(Live, AStartThatGetsTheNumberOfAViewStillStoppingLeavesItsContextAlone) {
  Sim_Hostile(1, SIM_HOSTILE_IN_FLIGHT | SIM_HOSTILE_DELAYS);
  std::atomic<int> blocks{0};
  struct Counter {
    static void KVS_CALLBACK OnData(int, int, const uint8_t*, int, void* user) { ++*static_cast<std::atomic<int>*>(user); }
  };
  auto churn = [&](int channel) {
    for (int round = 0; round < 60; ++round) {
      int error = 0;
      const int view = Kvs_StartRealPlay(1000, channel, 0, 0, &Counter::OnData, &blocks, &error);
      ASSERT_NE(view, 0) << "round " << round;
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 7));
      ASSERT_TRUE(Kvs_StopRealPlay(view, 0, 0));
    }
  };
  std::thread other(churn, 1);
  churn(0);
  other.join();
  Sim_Hostile(0, 0);
  EXPECT_GT(blocks.load(), 0);
}

// Found by the chaos run (seed 1): a view opened while a shut-down begins is closed again by its
// start; the library may deliver to it (its header first) until that stop has returned, so its
// context must outlive the stop. Host threads open views while another restarts the adapter,
// against the hostile stand-in (header before the open returns, delays); under AddressSanitizer
// a context freed too early is a report.
TEST(LiveRestart, AViewClosedAgainByItsStartDuringAShutDownIsFreedAfterItsStop) {
  Sim_Reset();
  Sim_Hostile(1, SIM_HOSTILE_EARLY | SIM_HOSTILE_DELAYS | SIM_HOSTILE_IN_FLIGHT);
  ASSERT_TRUE(Kvs_InitSDK(4));
  std::atomic<bool> running{true};
  struct Sink {
    static void KVS_CALLBACK OnData(int, int, const uint8_t*, int, void*) {}
  };
  auto viewer = [&](int channel) {
    while (running) {
      DevLoginInfo info{};
      int error = 0;
      const int login = Kvs_LoginDevice(hctest::kNvr, hctest::kNvrPort, hctest::kUser, hctest::kPassword, &info, &error, 0);
      for (int i = 0; i < 5 && running; ++i) {
        const int view = Kvs_StartRealPlay(login, channel, 0, 0, &Sink::OnData, nullptr, &error);
        if (view != 0) Kvs_StopRealPlay(view, 0, 0);
      }
      Kvs_Logout(login);
    }
  };
  std::vector<std::thread> viewers;
  for (int channel = 0; channel < 4; ++channel) viewers.emplace_back(viewer, channel);
  for (int restart = 0; restart < 60; ++restart) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + restart % 5));
    Kvs_UnInitSDK();
    ASSERT_TRUE(Kvs_InitSDK(4));
  }
  running = false;
  for (auto& t : viewers) t.join();
  Kvs_UnInitSDK();
  Sim_Hostile(0, 0);
  EXPECT_EQ(Sim_OpenTotal(), 0);
  Sim_Reset();
}

using hctest::BlockHolder;

// Found by the chaos run with stops that meet blocks in flight (a view stopped from its own block
// while its host thread stops it too): the library gives a view's vendor number up as its stop
// begins, before that stop has waited for the block in delivery, and may hand it to the next view
// at once. A second stop of the first view meanwhile must neither reach the view that got the
// number nor answer true while the first view's block is still in the host's hands (nor free the
// context that block was delivered with).
TEST_F(Live, ASecondStopOfAViewStillStoppingLeavesTheViewThatGotItsNumberAlone) {
  BlockHolder holder;
  Receiver next;
  int error = 0;
  const int first = Kvs_StartRealPlay(1000, 0, 0, 0, &BlockHolder::OnData, &holder, &error);
  ASSERT_NE(first, 0);
  const int vendorNumber = Core()->Ports().PortToHandle(first, hcsdk::HandleKind::kLive);
  holder.hold = true;
  ASSERT_TRUE(holder.WaitInside());
  std::atomic<int> firstStop{-1};
  std::thread stopper([&] { firstStop = Kvs_StopRealPlay(first, 0, 0) ? 1 : 0; });
  // The first stop gives the number up at once, then waits for the block held above.
  int second = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (second == 0 && std::chrono::steady_clock::now() < deadline) {
    second = Kvs_StartRealPlay(1000, 1, 0, 0, &Receiver::OnData, &next, &error);
    ASSERT_NE(second, 0);
    if (Core()->Ports().PortToHandle(second, hcsdk::HandleKind::kLive) == vendorNumber) break;
    EXPECT_TRUE(Kvs_StopRealPlay(second, 0, 0));
    second = 0;
    std::this_thread::sleep_for(1ms);
  }
  const bool again = second != 0 && Kvs_StopRealPlay(first, 0, 0);
  const bool blockStillInside = holder.inside;
  holder.Release();
  stopper.join();
  ASSERT_NE(second, 0) << "the library never gave the stopped view's number to the next view";
  EXPECT_FALSE(again && blockStillInside) << "a stop answered true while a block of its view was in delivery";
  EXPECT_FALSE(again) << "the view is being stopped by another call";
  EXPECT_EQ(firstStop.load(), 1);
  size_t had = 0;
  {
    std::lock_guard<std::mutex> lock(next.mutex);
    had = next.blocks.size();
  }
  EXPECT_TRUE(next.WaitFor(had + 2)) << "the view that got the number was stopped by another view's stop";
  EXPECT_TRUE(Kvs_StopRealPlay(second, 0, 0));
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 0);
}
