// The HCNetSDK stand-in on its own: handle numbering, refusals from the device model, the
// live stream's blocks, shut-down and the simulated PTZ head.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hcsdk/vendor/hcnetsdk.h"
#include "sim/core/sim_control.h"
#include "sim/hcnetsdk/stream_format.h"
#include "tests/common/portable_test.h"
#include "tests/common/recorded_file.h"

namespace {

using namespace std::chrono_literals;

LONG LoginNvr(const char* password = "12345", const char* user = "admin") {
  NET_DVR_DEVICEINFO_V30 info{};
  return NET_DVR_Login_V30("192.0.2.20", 8000, user, password, &info);
}

class HcNetSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    Sim_Reset();
    ASSERT_TRUE(NET_DVR_Init());
  }
  void TearDown() override { Sim_Reset(); }
};

TEST_F(HcNetSdk, HandlesOfEachKindStartAtZeroLowestFreeFirst) {
  EXPECT_EQ(LoginNvr(), 0);
  EXPECT_EQ(LoginNvr(), 1);
  EXPECT_EQ(NET_DVR_SetupAlarmChan(1), 0);
  NET_DVR_CLIENTINFO client{33, 0, nullptr, nullptr};
  EXPECT_EQ(NET_DVR_RealPlay_V30(1, &client, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(NET_DVR_StartVoiceCom(1, nullptr, nullptr), 0);
  EXPECT_TRUE(NET_DVR_Logout(0));
  EXPECT_EQ(LoginNvr(), 0);
  EXPECT_TRUE(NET_DVR_Logout(1));  // closes its alarm channel; the live view and the voice run on
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.alarm"), 0);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.stream"), 1);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.voice"), 1);
  EXPECT_FALSE(NET_DVR_Logout(1));
  EXPECT_EQ(NET_DVR_GetLastError(), 12u);
}

TEST_F(HcNetSdk, LoginRefusalsComeFromTheDeviceModel) {
  ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "user", "guest guest locked"), 0);
  const struct {
    const char* user;
    const char* password;
    DWORD error;
  } cases[] = {{"admin", "wrong", NET_DVR_PASSWORD_ERROR},
               {"nobody", "12345", NET_DVR_USER_NOT_EXIST},
               {"guest", "guest", NET_DVR_USER_LOCKED}};
  for (const auto& c : cases) {
    EXPECT_EQ(LoginNvr(c.password, c.user), -1) << c.user;
    EXPECT_EQ(NET_DVR_GetLastError(), c.error) << c.user;
  }
  ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "reachable", "no"), 0);
  EXPECT_EQ(LoginNvr(), -1);
  DWORD here = NET_DVR_GetLastError();
  DWORD elsewhere = 99;
  std::thread([&] { elsewhere = NET_DVR_GetLastError(); }).join();
  EXPECT_EQ(here, static_cast<DWORD>(NET_DVR_NETWORK_FAIL_CONNECT));
  EXPECT_EQ(elsewhere, 0u);  // the error slot is per thread
  ASSERT_TRUE(NET_DVR_Cleanup());
  EXPECT_EQ(NET_DVR_Login_V30("192.0.2.21", 8000, "admin", "12345", nullptr), -1);
  EXPECT_EQ(NET_DVR_GetLastError(), 3u);  // not started
}

struct Collected {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<DWORD, std::vector<BYTE>>> blocks;

  static void HCNET_CALLBACK OnData(LONG, DWORD type, BYTE* data, DWORD size, void* user) {
    auto* self = static_cast<Collected*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->blocks.emplace_back(type, std::vector<BYTE>(data, data + size));
    self->arrived.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return blocks.size() >= n; });
  }
};

hcsim::BlockHeader HeaderOf(const std::vector<BYTE>& block) {
  hcsim::BlockHeader h{};
  std::memcpy(&h, block.data(), sizeof h);
  return h;
}

// Header first (H.264 and the picture size); data blocks numbered without gaps, each the next
// frame of the stream's clip, byte for byte, key frames where the clip has them and at once
// after a request (the one jump in the clip); the sub stream has the sub stream's size.
TEST_F(HcNetSdk, LiveStreamsDeliverTheDocumentedBlocks) {
  LONG login = LoginNvr();
  Collected main, sub;
  NET_DVR_CLIENTINFO mainInfo{34, static_cast<LONG>(NET_DVR_LINKMODE_MAIN_TCP), nullptr, nullptr};
  NET_DVR_CLIENTINFO subInfo{34, static_cast<LONG>(NET_DVR_LINKMODE_SUBSTREAM), nullptr, nullptr};
  LONG m = NET_DVR_RealPlay_V30(login, &mainInfo, &Collected::OnData, &main, TRUE);
  LONG s = NET_DVR_RealPlay_V30(login, &subInfo, &Collected::OnData, &sub, TRUE);
  ASSERT_TRUE(main.WaitFor(4));
  ASSERT_TRUE(NET_DVR_MakeKeyFrame(login, 34));
  ASSERT_TRUE(main.WaitFor(29));
  ASSERT_TRUE(sub.WaitFor(3));
  ASSERT_TRUE(NET_DVR_StopRealPlay(m));
  ASSERT_TRUE(NET_DVR_StopRealPlay(s));

  ASSERT_EQ(main.blocks[0].first, static_cast<DWORD>(NET_DVR_SYSHEAD));
  EXPECT_EQ(main.blocks[0].second.size(), hcsim::kHeaderBlockSize);
  EXPECT_EQ(HeaderOf(main.blocks[0].second).magic, hcsim::kHeaderMagic);
  hcsim::StreamInfo info{};
  std::memcpy(&info, main.blocks[0].second.data() + sizeof(hcsim::BlockHeader), sizeof info);
  EXPECT_EQ(info.codec, hcsim::kCodecH264);
  EXPECT_EQ(info.width, 704);
  EXPECT_EQ(info.height, 576);
  EXPECT_EQ(info.framesPerSecond, 25u);
  const int frames = Sim_ClipFrames(704, 576);
  ASSERT_GT(frames, 25);
  int jumps = 0;
  for (size_t i = 1; i < main.blocks.size(); ++i) {
    const auto& [type, bytes] = main.blocks[i];
    hcsim::BlockHeader h = HeaderOf(bytes);
    ASSERT_EQ(type, static_cast<DWORD>(NET_DVR_STREAMDATA));
    ASSERT_EQ(h.magic, hcsim::kDataMagic);
    ASSERT_EQ(h.sequence, i - 1);
    EXPECT_EQ(h.channel, 34);
    EXPECT_EQ(h.subStream, 0);
    ASSERT_EQ(bytes.size(), sizeof h + h.payloadLength);
    EXPECT_EQ(Sim_ClipFrameMatches(h.width, h.height, static_cast<int>(h.frame), bytes.data() + sizeof h,
                                   static_cast<int>(h.payloadLength)), 1) << h.sequence;
    EXPECT_EQ(h.keyFrame, Sim_ClipFrame(704, 576, static_cast<int>(h.frame), nullptr, nullptr)) << h.sequence;
    if (i == 1) {
      EXPECT_EQ(h.frame, 0u);
      continue;
    }
    const uint32_t previous = HeaderOf(main.blocks[i - 1].second).frame;
    if (h.frame != (previous + 1) % static_cast<uint32_t>(frames)) {
      ++jumps;
      EXPECT_EQ(h.keyFrame, 1) << h.sequence;
    }
  }
  EXPECT_EQ(jumps, 1);
  hcsim::StreamInfo subInfoBlock{};
  std::memcpy(&subInfoBlock, sub.blocks[0].second.data() + sizeof(hcsim::BlockHeader), sizeof subInfoBlock);
  EXPECT_EQ(subInfoBlock.width, 352);
  EXPECT_EQ(subInfoBlock.height, 288);
  hcsim::BlockHeader subKey = HeaderOf(sub.blocks[1].second);
  EXPECT_EQ(subKey.subStream, 1);
  EXPECT_EQ(subKey.keyFrame, 1);
  EXPECT_EQ(Sim_ClipFrameMatches(352, 288, 0, sub.blocks[1].second.data() + sizeof subKey,
                                 static_cast<int>(subKey.payloadLength)), 1);

  NET_DVR_CLIENTINFO noChannel{1, 0, nullptr, nullptr};  // the NVR's channels start at 33
  EXPECT_EQ(NET_DVR_RealPlay_V30(login, &noChannel, nullptr, nullptr, TRUE), -1);
  EXPECT_EQ(NET_DVR_GetLastError(), 4u);
}

// With the device attribute early-blocks = N the open returns only once its library thread has
// delivered N blocks (the header first, then data numbered from 0): a live view in
// NET_DVR_RealPlay_V30, a playback in its NET_DVR_PLAYSTART. The stream then goes on without a
// gap. Without it nothing has arrived when the open returns.
TEST_F(HcNetSdk, EarlyBlocksArriveOnTheLibraryThreadBeforeTheOpenReturns) {
  LONG login = LoginNvr();
  struct Seen {
    Collected blocks;
    std::thread::id thread;  // of the first block
    static void HCNET_CALLBACK OnPlay(LONG handle, DWORD type, BYTE* data, DWORD size, void* user) {
      auto* self = static_cast<Seen*>(user);
      {
        std::lock_guard<std::mutex> lock(self->blocks.mutex);
        if (self->blocks.blocks.empty()) self->thread = std::this_thread::get_id();
      }
      Collected::OnData(handle, type, data, size, &self->blocks);
    }
  };
  auto count = [](Collected& c) {
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.blocks.size();
  };
  Collected polite;
  NET_DVR_CLIENTINFO info{33, 0, nullptr, nullptr};
  LONG first = NET_DVR_RealPlay_V30(login, &info, &Collected::OnData, &polite, TRUE);
  EXPECT_EQ(count(polite), 0u);
  ASSERT_TRUE(NET_DVR_StopRealPlay(first));

  ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "early-blocks", "3"), 0);
  Seen live;
  LONG view = NET_DVR_RealPlay_V30(login, &info, &Seen::OnPlay, &live, TRUE);
  EXPECT_EQ(count(live.blocks), 3u);
  EXPECT_NE(live.thread, std::this_thread::get_id());
  ASSERT_TRUE(live.blocks.WaitFor(5));
  ASSERT_TRUE(NET_DVR_StopRealPlay(view));
  EXPECT_EQ(live.blocks.blocks[0].first, static_cast<DWORD>(NET_DVR_SYSHEAD));
  for (size_t i = 1; i < live.blocks.blocks.size(); ++i)
    EXPECT_EQ(HeaderOf(live.blocks.blocks[i].second).sequence, i - 1);

  Seen play;
  LONG playback = NET_DVR_PlayBackByName(login, "hcnvr_ch01_20261201080000.rec", nullptr);
  ASSERT_TRUE(NET_DVR_SetPlayDataCallBack_V40(playback, &Seen::OnPlay, &play));
  EXPECT_EQ(count(play.blocks), 0u);  // nothing before the start
  ASSERT_TRUE(NET_DVR_PlayBackControl_V40(playback, NET_DVR_PLAYSTART, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(count(play.blocks), 3u);
  EXPECT_NE(play.thread, std::this_thread::get_id());
  ASSERT_TRUE(NET_DVR_StopPlayBack(playback));
  EXPECT_EQ(play.blocks.blocks[0].first, static_cast<DWORD>(NET_DVR_SYSHEAD));
  EXPECT_EQ(Sim_OpenTotal(), 1);  // the login
}

hcsim::PlayBlockHeader PlayHeaderOf(const std::vector<BYTE>& block) {
  hcsim::PlayBlockHeader h{};
  std::memcpy(&h, block.data(), sizeof h);
  return h;
}

// Playbacks by name and by time: the header block (H.264 of the main stream's size), then blocks
// numbered without gaps, each the next frame of the main clip byte for byte, from a key frame on;
// a new position (37 per cent, not a key frame) is the one jump, to the next key frame (the clip
// has one every 25 frames). By name a block's offset is its place in the recording (what
// Sim_RecordingContent has there); by time the second of the range.
TEST_F(HcNetSdk, PlaybacksDeliverTheClipFromKeyFramesOn) {
  const char* name = "hcnvr_ch01_motion_180500.rec";
  std::vector<unsigned char> recording(8u << 20);
  const long long size = Sim_RecordingContent("192.0.2.20", name, 0, recording.data(), static_cast<long long>(recording.size()));
  ASSERT_GT(size, 0);
  std::vector<uint32_t> starts;  // of the recording's blocks
  for (uint64_t at = hcsim::kHeaderBlockSize; at < static_cast<uint64_t>(size);) {
    starts.push_back(static_cast<uint32_t>(at));
    hcsim::PlayBlockHeader h{};
    std::memcpy(&h, recording.data() + at, sizeof h);
    at += sizeof h + h.payloadLength;
  }
  ASSERT_EQ(starts.size(), 1500u);
  LONG login = LoginNvr();
  const int frames = Sim_ClipFrames(704, 576);
  for (bool byTime : {false, true}) {
    SCOPED_TRACE(byTime ? "by time" : "by name");
    NET_DVR_TIME from{2026, 12, 1, 8, 0, 0}, to{2026, 12, 1, 8, 0, 10};
    const uint64_t total = byTime ? 10 * 25 : starts.size();
    const uint64_t keyBlock = ((total * 37 + 99) / 100 + 24) / 25 * 25;
    LONG play = byTime ? NET_DVR_PlayBackByTime(login, 33, &from, &to, nullptr) : NET_DVR_PlayBackByName(login, name, nullptr);
    ASSERT_GE(play, 0);
    Collected seen;
    ASSERT_TRUE(NET_DVR_SetPlayDataCallBack_V40(play, &Collected::OnData, &seen));
    ASSERT_TRUE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYSTART, 0, nullptr));
    ASSERT_TRUE(seen.WaitFor(4));
    ASSERT_TRUE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYSETPOS, 37, nullptr));
    size_t had = 0;
    {
      std::lock_guard<std::mutex> lock(seen.mutex);
      had = seen.blocks.size();
    }
    ASSERT_TRUE(seen.WaitFor(had + 10));
    ASSERT_TRUE(NET_DVR_StopPlayBack(play));

    ASSERT_EQ(seen.blocks[0].first, static_cast<DWORD>(NET_DVR_SYSHEAD));
    ASSERT_EQ(seen.blocks[0].second.size(), hcsim::kHeaderBlockSize);
    EXPECT_EQ(PlayHeaderOf(seen.blocks[0].second).magic, hcsim::kHeaderMagic);
    EXPECT_EQ(PlayHeaderOf(seen.blocks[0].second).byTime, byTime ? 1 : 0);
    hcsim::StreamInfo info{};
    std::memcpy(&info, seen.blocks[0].second.data() + sizeof(hcsim::PlayBlockHeader), sizeof info);
    EXPECT_EQ(info.codec, hcsim::kCodecH264);
    EXPECT_EQ(info.width, 704);
    EXPECT_EQ(info.height, 576);
    int jumps = 0;
    for (size_t i = 1; i < seen.blocks.size(); ++i) {
      const auto& [type, bytes] = seen.blocks[i];
      const hcsim::PlayBlockHeader h = PlayHeaderOf(bytes);
      SCOPED_TRACE(h.sequence);
      ASSERT_EQ(type, static_cast<DWORD>(NET_DVR_STREAMDATA));
      ASSERT_EQ(bytes.size(), sizeof h + h.payloadLength);
      EXPECT_EQ(h.magic, hcsim::kPlayDataMagic);
      EXPECT_EQ(h.sequence, i - 1);
      const unsigned char* frame = nullptr;
      int frameSize = 0;
      const int key = Sim_ClipFrame(704, 576, h.frame, &frame, &frameSize);
      EXPECT_EQ(h.keyFrame, key);
      EXPECT_EQ(Sim_ClipFrameMatches(704, 576, h.frame, bytes.data() + sizeof h, static_cast<int>(h.payloadLength)), 1);
      if (!byTime) {
        ASSERT_LE(h.offset + bytes.size(), static_cast<uint64_t>(size));
        EXPECT_EQ(std::memcmp(recording.data() + h.offset + sizeof h, bytes.data() + sizeof h, h.payloadLength), 0);
      }
      if (i == 1) {
        EXPECT_EQ(h.keyFrame, 1);
        EXPECT_EQ(h.offset, byTime ? 0u : hcsim::kHeaderBlockSize);
        continue;
      }
      const hcsim::PlayBlockHeader before = PlayHeaderOf(seen.blocks[i - 1].second);
      if (h.frame == (before.frame + 1u) % static_cast<unsigned>(frames)) continue;
      ++jumps;  // the new position
      EXPECT_EQ(h.keyFrame, 1);
      EXPECT_EQ(h.frame, keyBlock % static_cast<uint64_t>(frames));
      EXPECT_EQ(h.offset, byTime ? keyBlock / 25 : starts[keyBlock]);
    }
    EXPECT_EQ(jumps, 1);
  }
}

// Speed steps count in blocks per period: with early-blocks = 3 the start waits for the header
// and two periods of data, one block each at normal speed, 2^steps faster, one slower (a slow
// period that is due); numbered and framed without gaps either way.
TEST_F(HcNetSdk, EachFasterStepDoublesTheBlocksOfAPeriod) {
  ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "early-blocks", "3"), 0);
  LONG login = LoginNvr();
  const struct {
    DWORD code;
    int steps;
    size_t blocks;  // at the start's return, the header included
  } cases[] = {{NET_DVR_PLAYNORMAL, 0, 3}, {NET_DVR_PLAYFAST, 1, 5}, {NET_DVR_PLAYFAST, 2, 9}, {NET_DVR_PLAYSLOW, 1, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    LONG play = NET_DVR_PlayBackByName(login, "hcnvr_ch01_motion_180500.rec", nullptr);
    ASSERT_GE(play, 0);
    Collected seen;
    ASSERT_TRUE(NET_DVR_SetPlayDataCallBack_V40(play, &Collected::OnData, &seen));
    for (int step = 0; step < c.steps; ++step) ASSERT_TRUE(NET_DVR_PlayBackControl(play, c.code, 0, nullptr));
    ASSERT_TRUE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYSTART, 0, nullptr));
    std::vector<std::pair<DWORD, std::vector<BYTE>>> blocks;
    {
      std::lock_guard<std::mutex> lock(seen.mutex);
      blocks = seen.blocks;
    }
    ASSERT_TRUE(NET_DVR_StopPlayBack(play));
    ASSERT_EQ(blocks.size(), c.blocks);
    for (size_t i = 1; i < blocks.size(); ++i) {
      const hcsim::PlayBlockHeader h = PlayHeaderOf(blocks[i].second);
      EXPECT_EQ(h.sequence, i - 1);
      EXPECT_EQ(h.frame, i - 1);
      EXPECT_EQ(h.speed, c.code == NET_DVR_PLAYSLOW ? -c.steps : c.steps);
    }
  }
}

// Cleanup stops every stream before it returns and drops every session.
TEST_F(HcNetSdk, CleanupStopsEverythingBeforeItReturns) {
  LONG login = LoginNvr();
  std::atomic<int> calls{0};
  std::atomic<bool> done{false};
  std::atomic<int> late{0};
  struct Ctx {
    std::atomic<int>* calls;
    std::atomic<bool>* done;
    std::atomic<int>* late;
    static void HCNET_CALLBACK OnData(LONG, DWORD, BYTE*, DWORD, void* user) {
      auto* c = static_cast<Ctx*>(user);
      if (*c->done) ++*c->late;
      std::this_thread::sleep_for(5ms);
      ++*c->calls;
    }
  } ctx{&calls, &done, &late};
  for (int channel = 33; channel < 37; ++channel) {
    NET_DVR_CLIENTINFO info{channel, 0, nullptr, nullptr};
    ASSERT_GE(NET_DVR_RealPlay_V30(login, &info, &Ctx::OnData, &ctx, TRUE), 0);
  }
  while (calls < 8) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(NET_DVR_Cleanup());
  done = true;
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(Sim_OpenTotal(), 0);
}

// A clean-up made to fail (Sim_FaultNext) does none of its work: the library goes on delivering
// the live view's blocks and the device's alarms, as a vendor library whose clean-up failed may.
TEST_F(HcNetSdk, FailedCleanupKeepsDelivering) {
  struct Counts {
    std::atomic<int> blocks{0};
    std::atomic<int> alarms{0};
    static void HCNET_CALLBACK OnData(LONG, DWORD, BYTE*, DWORD, void* user) { ++static_cast<Counts*>(user)->blocks; }
    static BOOL HCNET_CALLBACK OnMessage(LONG, char*, char*, DWORD, void* user) {
      ++static_cast<Counts*>(user)->alarms;
      return TRUE;
    }
  } counts;
  LONG login = LoginNvr();
  ASSERT_GE(login, 0);
  ASSERT_GE(NET_DVR_SetupAlarmChan(login), 0);
  ASSERT_TRUE(NET_DVR_SetDVRMessageCallBack(&Counts::OnMessage, &counts));
  NET_DVR_CLIENTINFO info{33, 0, nullptr, nullptr};
  ASSERT_GE(NET_DVR_RealPlay_V30(login, &info, &Counts::OnData, &counts, TRUE), 0);
  Sim_FaultNext("NET_DVR_Cleanup", 0);
  EXPECT_FALSE(NET_DVR_Cleanup());
  const int blocks = counts.blocks.load();
  ASSERT_EQ(Sim_RaiseAlarm("192.0.2.20", 0, 3, 1), 0);
  Sim_WaitRaised();
  EXPECT_EQ(counts.alarms.load(), 1);
  for (int i = 0; i < 500 && counts.blocks == blocks; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_GT(counts.blocks.load(), blocks);
}

// Playback control: the speed steps have a limit, the position is in per cent both ways, and a
// download takes the start code only; its position is 0 until it starts.
TEST_F(HcNetSdk, PlaybackControlCodesAndTheirLimits) {
  LONG login = LoginNvr();
  ASSERT_EQ(login, 0);
  LONG play = NET_DVR_PlayBackByName(login, "hcnvr_ch01_20261201080000.rec", nullptr);
  ASSERT_EQ(play, 0);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYFAST, 0, nullptr)) << i;
  EXPECT_FALSE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYFAST, 0, nullptr));
  EXPECT_EQ(NET_DVR_GetLastError(), 17u);
  EXPECT_TRUE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYNORMAL, 0, nullptr));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYSLOW, 0, nullptr)) << i;
  EXPECT_FALSE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYSLOW, 0, nullptr));
  EXPECT_FALSE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYSETPOS, 101, nullptr));
  EXPECT_TRUE(NET_DVR_PlayBackControl(play, NET_DVR_PLAYSETPOS, 40, nullptr));
  DWORD position = 0, length = 0;
  EXPECT_TRUE(NET_DVR_PlayBackControl_V40(play, NET_DVR_PLAYGETPOS, nullptr, 0, &position, &length));
  EXPECT_EQ(position, 40u);
  EXPECT_EQ(length, sizeof position);
  EXPECT_FALSE(NET_DVR_PlayBackControl(play, 99, 0, nullptr));
  EXPECT_EQ(NET_DVR_GetLastError(), 23u);
  EXPECT_FALSE(NET_DVR_StopGetFile(play));  // a playback is no download

  std::string path = ::testing::TempDir() + kvstest::OwnFileName("sim_hcnetsdk_download.rec");
  LONG download = NET_DVR_GetFileByName(login, "hcnvr_ch01_motion_180500.rec", path.c_str());
  ASSERT_EQ(download, 1);  // playbacks and downloads share one numbering
  EXPECT_EQ(NET_DVR_GetDownloadPos(download), 0);
  EXPECT_FALSE(NET_DVR_PlayBackControl(download, NET_DVR_PLAYPAUSE, 0, nullptr));
  EXPECT_EQ(NET_DVR_GetLastError(), 23u);
  EXPECT_EQ(NET_DVR_GetDownloadPos(play), -1);
  EXPECT_EQ(NET_DVR_GetFileByName(login, "no_such.rec", path.c_str()), -1);
  EXPECT_EQ(NET_DVR_GetLastError(), 52u);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.playback"), 1);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 1);
  EXPECT_TRUE(NET_DVR_StopPlayBack(play));
  EXPECT_TRUE(NET_DVR_StopGetFile(download));
  EXPECT_EQ(Sim_OpenTotal(), 1);  // the login
  std::remove(path.c_str());
}

// Sim_RecordingContent tells what the stand-in serves: the header block, then the main clip's
// frames in blocks, 25 for each second of the recording (its size follows from its length), read
// from any offset alike; unknown devices, recordings and arguments answer -1.
TEST_F(HcNetSdk, RecordingContentIsTheClipLoopedForTheRecordingsLength) {
  const char* name = "hcnvr_ch01_motion_180500.rec";  // 18:05:00 to 18:06:00, channel index 0
  std::vector<unsigned char> whole(8u << 20);
  const long long kSize = Sim_RecordingContent("192.0.2.20", name, 0, whole.data(), static_cast<long long>(whole.size()));
  ASSERT_GT(kSize, 0);
  whole.resize(static_cast<size_t>(kSize));
  const kvstest::RecordedFile read = kvstest::ReadHcRecording(whole, 704, 576, 0);
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.blocks, 60u * 25u);
  EXPECT_EQ(read.cutBytes, 0u);
  EXPECT_EQ(read.keyFrames, 60u);
  // A size given in the devices file cuts the stream where it says; "auto" sizes by the length,
  // in the clip of the device's main-size; a size of 0 holds nothing.
  const struct {
    const char* mainSize;
    const char* recording;
    int width, height;
    uint64_t blocks;
    bool cut;
  } added[] = {
      {"704x576", "1 0 1000 1010 100000 given.rec", 704, 576, 0, true},
      {"704x576", "1 0 1000 1010 auto auto.rec", 704, 576, 250, false},
      {"352x288", "1 0 1000 1004 auto small.rec", 352, 288, 100, false},
      {"704x576", "1 0 1000 1010 0 empty.rec", 704, 576, 0, false},
  };
  for (const auto& a : added) {
    SCOPED_TRACE(a.recording);
    ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "main-size", a.mainSize), 0);
    ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "recording", a.recording), 0);
    const std::string added_name = std::string(a.recording).substr(std::string(a.recording).rfind(' ') + 1);
    std::vector<unsigned char> bytes(1u << 20);
    const long long size = Sim_RecordingContent("192.0.2.20", added_name.c_str(), 0, bytes.data(), 1 << 20);
    ASSERT_GE(size, 0);
    bytes.resize(static_cast<size_t>(size));
    if (size == 0) continue;
    const kvstest::RecordedFile got = kvstest::ReadHcRecording(bytes, a.width, a.height, 1);
    EXPECT_EQ(got.fault, "");
    if (a.cut) {
      EXPECT_EQ(size, 100000);
      EXPECT_GT(got.cutBytes, 0u);
    } else {
      EXPECT_EQ(got.blocks, a.blocks);
      EXPECT_EQ(got.cutBytes, 0u);
    }
  }
  ASSERT_EQ(Sim_DeviceSet("192.0.2.20", "main-size", "704x576"), 0);
  struct Case {
    long long offset, size, answer;
  };
  const Case cases[] = {{0, 64, 64}, {37, 11, 11}, {4093, 300, 300}, {kSize - 5, 64, 5}, {kSize, 8, 0}, {kSize + 100, 8, 0}, {10, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<unsigned char> buffer(static_cast<size_t>(c.size) + 1, 0xEE);
    ASSERT_EQ(Sim_RecordingContent("192.0.2.20", name, c.offset, buffer.data(), c.size), c.answer);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + c.answer, whole.begin() + std::min(c.offset, kSize)));
    EXPECT_EQ(buffer[static_cast<size_t>(c.answer)], 0xEE);  // nothing written past what was answered
  }
  unsigned char byte = 0;
  EXPECT_EQ(Sim_RecordingContent("192.0.2.20", "no_such.rec", 0, &byte, 1), -1);
  EXPECT_EQ(Sim_RecordingContent("192.0.2.99", name, 0, &byte, 1), -1);
  EXPECT_EQ(Sim_RecordingContent("192.0.2.20", name, -1, &byte, 1), -1);
  EXPECT_EQ(Sim_RecordingContent("192.0.2.20", name, 0, nullptr, 1), -1);
  EXPECT_EQ(Sim_RecordingContent(nullptr, name, 0, &byte, 1), -1);

  // And a download writes exactly that.
  LONG login = LoginNvr();
  ASSERT_EQ(login, 0);
  std::string path = ::testing::TempDir() + kvstest::OwnFileName("sim_hcnetsdk_content.rec");
  LONG download = NET_DVR_GetFileByName(login, name, path.c_str());
  ASSERT_GE(download, 0);
  ASSERT_TRUE(NET_DVR_PlayBackControl(download, NET_DVR_PLAYSTART, 0, nullptr));
  for (int waited = 0; waited < 10000 && NET_DVR_GetDownloadPos(download) != 100; waited += 20)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(NET_DVR_GetDownloadPos(download), 100);
  EXPECT_TRUE(NET_DVR_StopGetFile(download));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::vector<unsigned char> written(static_cast<size_t>(kSize) + 1), served(static_cast<size_t>(kSize));
  const size_t got = std::fread(written.data(), 1, written.size(), file);
  std::fclose(file);
  std::remove(path.c_str());
  ASSERT_EQ(got, static_cast<size_t>(kSize));
  ASSERT_EQ(Sim_RecordingContent("192.0.2.20", name, 0, served.data(), kSize), kSize);
  EXPECT_TRUE(std::equal(served.begin(), served.end(), written.begin()));
}

struct Head : HcNetSdk {
  void SetUp() override {
    HcNetSdk::SetUp();
    login = LoginNvr();
    NET_DVR_CLIENTINFO info{35, 0, nullptr, nullptr};
    live = NET_DVR_RealPlay_V30(login, &info, nullptr, nullptr, TRUE);
    ASSERT_EQ(live, 0);
  }
  LONG login = -1, live = -1;
};

TEST_F(Head, RefusesWhatAHeadCannotDo) {
  const struct {
    const char* what;
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"goto a preset never set", [&] { return NET_DVR_PTZPreset(live, GOTO_PRESET, 9); }, 29},
      {"preset 0", [&] { return NET_DVR_PTZPreset(live, SET_PRESET, 0); }, 17},
      {"speed 0", [&] { return NET_DVR_PTZControlWithSpeed(live, TILT_UP, 0, 0); }, 17},
      {"speed 8", [&] { return NET_DVR_PTZControlWithSpeed(live, TILT_UP, 0, 8); }, 17},
      {"stop flag 2", [&] { return NET_DVR_PTZControlWithSpeed(live, TILT_UP, 2, 4); }, 17},
      {"unknown move", [&] { return NET_DVR_PTZControl(live, 40, 0); }, 23},
      {"dwell on an empty point", [&] { return NET_DVR_PTZCruise(live, SET_SEQ_DWELL, 1, 1, 5); }, 17},
      {"route 33", [&] { return NET_DVR_PTZCruise(live, RUN_SEQ, 33, 0, 0); }, 17},
      {"no such live view", [&] { return NET_DVR_PTZTrack(7, RUN_CRUISE); }, 12},
      {"a channel the device lacks", [&] { return NET_DVR_GetPTZCruise(login, 1, 1, nullptr); }, 4},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(NET_DVR_GetLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(NET_DVR_PTZPreset(live, SET_PRESET, 9));
  EXPECT_TRUE(NET_DVR_PTZPreset(live, GOTO_PRESET, 9));
  EXPECT_EQ(NET_DVR_GetLastError(), 0u);
}

TEST_F(Head, CruisePointsComeBackFromTheReadOutByLoginAndChannel) {
  ASSERT_TRUE(NET_DVR_PTZCruise(live, FILL_PRE_SEQ, 2, 1, 7));
  ASSERT_TRUE(NET_DVR_PTZCruise(live, SET_SEQ_DWELL, 2, 1, 15));
  ASSERT_TRUE(NET_DVR_PTZCruise(live, SET_SEQ_SPEED, 2, 1, 30));
  ASSERT_TRUE(NET_DVR_PTZCruise(live, FILL_PRE_SEQ, 2, 3, 8));
  NET_DVR_CRUISE_RET ret{};
  ASSERT_TRUE(NET_DVR_GetPTZCruise(login, 35, 2, &ret));
  EXPECT_EQ(ret.struCruisePoint[0].PresetNum, 7);
  EXPECT_EQ(ret.struCruisePoint[0].Dwell, 15);
  EXPECT_EQ(ret.struCruisePoint[0].Speed, 30);
  EXPECT_EQ(ret.struCruisePoint[1].PresetNum, 0);  // point 2 was never filled
  EXPECT_EQ(ret.struCruisePoint[2].PresetNum, 8);
  ASSERT_TRUE(NET_DVR_PTZCruise(live, CLE_PRE_SEQ, 2, 1, 0));
  ASSERT_TRUE(NET_DVR_GetPTZCruise(login, 35, 2, &ret));
  EXPECT_EQ(ret.struCruisePoint[0].PresetNum, 0);
  // Another channel's head is another head.
  ASSERT_TRUE(NET_DVR_GetPTZCruise(login, 36, 2, &ret));
  EXPECT_EQ(ret.struCruisePoint[2].PresetNum, 0);
}

}  // namespace
