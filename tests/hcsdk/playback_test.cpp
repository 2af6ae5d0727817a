// Playback by file and by time, playback control, and downloads with their progress reports over
// the simulated devices.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "common/platform/localtime.h"
#include "block_holder.h"
#include "hc_fixture.h"
#include "sim/hcnetsdk/stream_format.h"
#include "tests/common/portable_test.h"
#include "tests/common/recorded_file.h"

namespace {

using hctest::Journal;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr const char* kFile = "hcnvr_ch01_20261201080000.rec";
// The size a host passes with the file (the adapter's seek takes it as given).
constexpr int32_t kFileSize = 67141632;

int32_t Local(int year, int month, int day, int hour, int minute, int second) {
  int64_t seconds = 0;
  EXPECT_TRUE(kvs::platform::LocalTimeToUtc({year, month, day, hour, minute, second}, seconds));
  return static_cast<int32_t>(seconds);
}

RecordFileInfo FileInfo(const char* name, int32_t size) {
  RecordFileInfo file;
  std::memset(&file, 0, sizeof file);
  std::strncpy(file.fileName, name, sizeof file.fileName - 1);
  file.fileSize = size;
  return file;
}

// What PlayDataCallback receives; with `recording` set, every data block (a by-file playback's)
// is checked byte for byte against that recording of the NVR at its offset.
struct Player {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<int, hcsim::PlayBlockHeader>> blocks;  // data type, header
  std::vector<int> handles;
  const char* recording = nullptr;  // null: no content check
  std::atomic<int> badContent{0};
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  std::atomic<int> slowMs{0};
  std::function<void(int handle, const hcsim::PlayBlockHeader&)> onBlock;

  static void KVS_CALLBACK OnData(int handle, int type, const uint8_t* data, int length, void* user) {
    auto* self = static_cast<Player*>(user);
    if (self->stopped) ++self->afterStop;
    hcsim::PlayBlockHeader header;
    std::memcpy(&header, data, sizeof header);
    if (type == NET_DVR_STREAMDATA && self->recording != nullptr) {
      std::vector<unsigned char> recorded(static_cast<size_t>(length));
      const long long got = Sim_RecordingContent(hctest::kNvr, self->recording, header.offset, recorded.data(), length);
      // The recording's block with this playback's sequence number and speed.
      std::memcpy(recorded.data() + offsetof(hcsim::PlayBlockHeader, sequence), &header.sequence, sizeof header.sequence);
      std::memcpy(recorded.data() + offsetof(hcsim::PlayBlockHeader, speed), &header.speed, sizeof header.speed);
      if (got != length || length != static_cast<int>(sizeof header + header.payloadLength) ||
          std::memcmp(recorded.data(), data, static_cast<size_t>(length)) != 0 ||
          Sim_ClipFrameMatches(704, 576, header.frame, data + sizeof header, static_cast<int>(header.payloadLength)) != 1)
        ++self->badContent;
    }
    if (self->slowMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(self->slowMs.load()));
    if (self->onBlock) self->onBlock(handle, header);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->blocks.emplace_back(type, header);
    self->handles.push_back(handle);
    self->arrived.notify_all();
  }
  bool WaitFor(size_t count, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return blocks.size() >= count; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return blocks.size();
  }
};

// What DownloadProgressCallback receives, per download handle.
struct Progress {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<int, std::vector<int>> positions;
  std::atomic<int> badTotal{0};
  std::atomic<bool> stopped{false};
  std::atomic<int> afterStop{0};
  std::function<void(int handle, int position)> onReport;

  static void KVS_CALLBACK OnProgress(int handle, int total, int position, void* user) {
    auto* self = static_cast<Progress*>(user);
    if (self->stopped) ++self->afterStop;
    if (total != KVS_DOWNLOAD_TOTAL) ++self->badTotal;
    if (self->onReport) self->onReport(handle, position);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->positions[handle].push_back(position);
    self->arrived.notify_all();
  }
  bool WaitUntil(const std::function<bool(std::map<int, std::vector<int>>&)>& done, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(mutex);
    return arrived.wait_for(lock, limit, [&] { return done(positions); });
  }
  std::vector<int> Of(int handle) {
    std::lock_guard<std::mutex> lock(mutex);
    return positions[handle];
  }
};

bool Complete(const std::vector<int>& positions) { return !positions.empty() && positions.back() == -1; }


// The file holds exactly the recording's content: the main clip's frames in blocks, cut at its size.
void ExpectRecordingContent(const std::string& path, const char* name, size_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), size) << path;
  EXPECT_EQ(kvstest::ReadHcRecording(bytes, 704, 576, 0).fault, "") << path;
  std::vector<uint8_t> served(size);
  ASSERT_EQ(Sim_RecordingContent(hctest::kNvr, name, 0, served.data(), static_cast<long long>(size)),
            static_cast<long long>(size));
  EXPECT_TRUE(served == bytes) << path;
}

class Playback : public hctest::Adapter {
 protected:
  void SetUp() override {
    hctest::Adapter::SetUp();
    ASSERT_EQ(Login(), 1000);
    Sim_JournalClear();
  }
  // The downloads end with the adapter; their files go then.
  void TearDown() override {
    hctest::Adapter::TearDown();
    for (const std::string& path : tempPaths) std::remove(path.c_str());
  }
  // A download destination of this test's own in the temporary folder, removed after the test.
  std::string TempPath(const std::string& name) {
    tempPaths.push_back(::testing::TempDir() + kvstest::OwnFileName("hcsdk_" + name));
    return tempPaths.back();
  }
  std::vector<std::string> tempPaths;
  static int ByFile(Player* player, const char* name = kFile, int32_t size = kFileSize) {
    RecordFileInfo file = FileInfo(name, size);
    return Kvs_PlaybackByRecordFile(1000, 0, &file, 0, player ? &Player::OnData : nullptr, player);
  }
  static int ByTime(Player* player, int channel = 0) {
    return Kvs_PlaybackByTime(1000, channel, Local(2026, 12, 1, 8, 0, 0), Local(2026, 12, 1, 9, 0, 0), 0,
                              player ? &Player::OnData : nullptr, player, 0, 0);
  }
  // A recording of `size` bytes on the NVR's first channel, for downloads.
  static void AddRecording(const char* name, uint32_t size) {
    std::string recording = "0 0 " + std::to_string(Local(2026, 12, 1, 13, 0, 0)) + " " +
                            std::to_string(Local(2026, 12, 1, 13, 10, 0)) + " " + std::to_string(size) + " " + name;
    ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "recording", recording.c_str()), 0);
  }
  static int Download(const char* name, const std::string& path, Progress* progress) {
    RecordFileInfo file = FileInfo(name, 0);
    return Kvs_DownLoadByRecordFile(1000, 0, &file, path.c_str(), progress ? &Progress::OnProgress : nullptr,
                                    progress);
  }
};

TEST(PlaybackMath, SeekPositionIsTheQuotientTruncated) {
  const struct {
    uint32_t value, total;
    DWORD position;
  } cases[] = {{360000, 3600, 100}, {1800, 3600, 0},     {359999, 3600, 99},        {0, 0, 0},
               {77, 0, 0},          {4294967295u, 1, 4294967295u}, {4294967295u, 67141632, 63}};
  for (const auto& c : cases)
    EXPECT_EQ(hcsdk::SeekPosition(c.value, c.total), c.position) << c.value << " / " << c.total;
}

TEST_F(Playback, ByFileDeliversTheRecordingUnderItsNumberUntilStopped) {
  Player player;
  player.recording = kFile;
  ASSERT_EQ(ByFile(&player), 1001);
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_PlayBackByName(0, \"hcnvr_ch01_20261201080000.rec\", null) -> 0",
                              "NET_DVR_SetPlayDataCallBack_V40(0, ptr, ptr) -> 1",
                              "NET_DVR_PlayBackControl_V40(0, 1, null, 0, null, null) -> 1"}));
  ASSERT_TRUE(player.WaitFor(6));
  Sim_JournalClear();
  ASSERT_TRUE(Kvs_StopPlayback(1001, 0, 0));
  EXPECT_EQ(Journal(), Lines{"NET_DVR_StopPlayBack(0) -> 1"});
  std::lock_guard<std::mutex> lock(player.mutex);
  EXPECT_EQ(player.blocks[0].first, NET_DVR_SYSHEAD);
  EXPECT_EQ(player.blocks[0].second.magic, hcsim::kHeaderMagic);
  EXPECT_EQ(player.blocks[1].second.offset, hcsim::kHeaderBlockSize);  // the recording's first block
  EXPECT_EQ(player.blocks[1].second.keyFrame, 1);
  for (size_t i = 1; i < player.blocks.size(); ++i) {
    EXPECT_EQ(player.handles[i], 1001);
    EXPECT_EQ(player.blocks[i].first, NET_DVR_STREAMDATA);
    EXPECT_EQ(player.blocks[i].second.sequence, i - 1);
    if (i > 1) {
      const hcsim::PlayBlockHeader& before = player.blocks[i - 1].second;
      EXPECT_EQ(player.blocks[i].second.offset, before.offset + sizeof before + before.payloadLength);
    }
  }
  EXPECT_EQ(player.badContent, 0);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.playback"), 0);
}

// A library that delivers the header and the first blocks before the start of the transfer has
// returned: the host still gets every block, header first, under the playback's number.
TEST_F(Playback, BlocksDeliveredBeforeTheStartReturnsReachTheHost) {
  ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "early-blocks", "3"), 0);
  for (bool byFile : {true, false}) {
    SCOPED_TRACE(byFile ? "by file" : "by time");
    Player player;
    int number = byFile ? ByFile(&player) : ByTime(&player);
    ASSERT_EQ(number, 1001);
    EXPECT_EQ(player.Count(), 3u) << "the blocks of the start itself";
    ASSERT_TRUE(player.WaitFor(5));
    ASSERT_TRUE(Kvs_StopPlayback(number, 0, 0));
    std::lock_guard<std::mutex> lock(player.mutex);
    EXPECT_EQ(player.blocks[0].first, NET_DVR_SYSHEAD);
    for (size_t i = 0; i < player.blocks.size(); ++i) {
      EXPECT_EQ(player.handles[i], 1001);
      if (i > 0) {
        EXPECT_EQ(player.blocks[i].second.sequence, i - 1);
      }
    }
  }
}

TEST_F(Playback, StopFreesTheNumberAndASecondStopCallsNothing) {
  ASSERT_EQ(ByFile(nullptr), 1001);
  Sim_FaultNext("NET_DVR_StopPlayBack", 0);
  EXPECT_FALSE(Kvs_StopPlayback(1001, 0, 0));  // refused: everything stays
  EXPECT_TRUE(Kvs_StopPlayback(1001, 0, 0));
  Sim_JournalClear();
  EXPECT_FALSE(Kvs_StopPlayback(1001, 0, 0));
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_EQ(ByTime(nullptr), 1001);
}

TEST_F(Playback, NoBlockArrivesAfterStopReturns) {
  for (int round = 0; round < 10; ++round) {
    Player player;
    player.slowMs = 3;
    int number = round % 2 == 0 ? ByFile(&player) : ByTime(&player);
    ASSERT_EQ(number, 1001);
    ASSERT_TRUE(player.WaitFor(3));
    std::thread stopper([&] {
      EXPECT_TRUE(Kvs_StopPlayback(number, 0, 0));
      player.stopped = true;
    });
    stopper.join();
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(player.afterStop, 0) << "round " << round;
  }
}

TEST_F(Playback, TheHostMayStopAPlaybackFromItsOwnCallback) {
  Player player;
  std::atomic<bool> stoppedOk{false};
  player.onBlock = [&](int handle, const hcsim::PlayBlockHeader& h) {
    if (h.magic == hcsim::kPlayDataMagic && h.sequence == 1) {
      stoppedOk = Kvs_StopPlayback(handle, 0, 0);
      player.stopped = true;
    }
  };
  ASSERT_EQ(ByTime(&player), 1001);
  ASSERT_TRUE(player.WaitFor(3));
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(stoppedOk);
  EXPECT_EQ(player.afterStop, 0);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.playback"), 0);
}

TEST_F(Playback, ByTimeMapsTheChannelAndPassesTheRange) {
  const struct {
    int channel;
    int number;
    const char* line;
  } cases[] = {
      {0, 1001, "NET_DVR_PlayBackByTime(0, 33, {2026-12-01 08:00:00}, {2026-12-01 09:00:00}, null) -> 0"},
      {7, 1001, "NET_DVR_PlayBackByTime(0, 40, {2026-12-01 08:00:00}, {2026-12-01 09:00:00}, null) -> 0"},
      {8, 0, "NET_DVR_PlayBackByTime(0, 8, {2026-12-01 08:00:00}, {2026-12-01 09:00:00}, null) -> -1"},
  };
  for (const auto& c : cases) {
    Sim_JournalClear();
    EXPECT_EQ(ByTime(nullptr, c.channel), c.number) << c.line;
    Lines journal = Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal[0], c.line);
    if (c.number == 0) {
      EXPECT_EQ(journal.size(), 1u);  // nothing else is called for a refused open
    } else {
      EXPECT_TRUE(Kvs_StopPlayback(c.number, 0, 0));
    }
  }
}

// From the level assumed before the first call (0), one vendor step per call towards the new
// level step * 10 + value, however far it is; an equal level calls nothing.
TEST_F(Playback, SpeedLevelsMoveOneVendorStepPerCall) {
  ASSERT_EQ(ByFile(nullptr), 1001);
  const struct {
    int step, value;
    bool result;
    const char* line;  // null: no vendor call
  } cases[] = {
      {0, 0, true, nullptr},
      {1, 2, true, "NET_DVR_PlayBackControl(0, 5, 0, null) -> 1"},
      {1, 2, true, nullptr},
      {3, 0, true, "NET_DVR_PlayBackControl(0, 5, 0, null) -> 1"},  // 12 -> 30: one faster step
      {0, 5, true, "NET_DVR_PlayBackControl(0, 6, 0, null) -> 1"},
      {0, 5, true, nullptr},
      {-1, 0, true, "NET_DVR_PlayBackControl(0, 6, 0, null) -> 1"},
  };
  for (const auto& c : cases) {
    Sim_JournalClear();
    EXPECT_EQ(Kvs_PlaybackControl(1001, c.step, c.value), c.result) << c.step << "," << c.value;
    EXPECT_EQ(Journal(), c.line ? Lines{c.line} : Lines{}) << c.step << "," << c.value;
  }
  // A refused step still moves the level.
  Sim_FaultNext("NET_DVR_PlayBackControl", 0);
  EXPECT_FALSE(Kvs_PlaybackControl(1001, 2, 0));
  Sim_JournalClear();
  EXPECT_TRUE(Kvs_PlaybackControl(1001, 2, 0));
  EXPECT_EQ(Journal(), Lines{});
}

// Each playback has its own level: a playback started after another one was sped up starts at
// the initial level, and a slower request on one does not reach the other.
TEST_F(Playback, EachPlaybackHasItsOwnSpeedLevel) {
  ASSERT_EQ(ByFile(nullptr), 1001);  // vendor handle 0
  ASSERT_EQ(ByTime(nullptr), 1002);  // vendor handle 1
  const struct {
    int playback, step, value;
    const char* line;  // null: no vendor call
  } cases[] = {
      {1001, 1, 2, "NET_DVR_PlayBackControl(0, 5, 0, null) -> 1"},
      {1002, 1, 2, "NET_DVR_PlayBackControl(1, 5, 0, null) -> 1"},  // 0 -> 12, not 12 -> 12
      {1002, 0, 5, "NET_DVR_PlayBackControl(1, 6, 0, null) -> 1"},
      {1001, 1, 2, nullptr},  // still at 12
      {1001, 0, 0, "NET_DVR_PlayBackControl(0, 6, 0, null) -> 1"},
      {1002, 0, 5, nullptr},  // still at 5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.playback) + ": " + std::to_string(c.step) + "," + std::to_string(c.value));
    Sim_JournalClear();
    EXPECT_TRUE(Kvs_PlaybackControl(c.playback, c.step, c.value));
    EXPECT_EQ(Journal(), c.line ? Lines{c.line} : Lines{});
  }
  // A playback that follows a stopped one under the same vendor handle starts again at 0.
  ASSERT_TRUE(Kvs_StopPlayback(1001, 0, 0));
  ASSERT_EQ(ByFile(nullptr), 1001);
  Sim_JournalClear();
  EXPECT_TRUE(Kvs_PlaybackControl(1001, 1, 2));
  EXPECT_EQ(Journal(), Lines{"NET_DVR_PlayBackControl(0, 5, 0, null) -> 1"});
}

TEST_F(Playback, PauseAndResume) {
  Player player;
  ASSERT_EQ(ByTime(&player), 1001);
  ASSERT_TRUE(player.WaitFor(3));
  Sim_JournalClear();
  ASSERT_TRUE(Kvs_PausePlayback(1001, 0, 0, 1));
  std::this_thread::sleep_for(60ms);  // a block in delivery may still come
  size_t paused = player.Count();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(player.Count(), paused);
  ASSERT_TRUE(Kvs_PausePlayback(1001, 0, 0, 0));
  EXPECT_TRUE(player.WaitFor(paused + 2));
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_PlayBackControl_V40(0, 3, null, 0, null, null) -> 1",
                              "NET_DVR_PlayBackControl_V40(0, 4, null, 0, null, null) -> 1"}));
}

// By time the time value over the range's seconds, by file the file value over the file size,
// a download over 100; the other value is ignored. The answer is the library's, whatever it is
// (rows with a vendor answer set it by a fault: the call then answers that without seeking).
TEST_F(Playback, SeekUsesTheValueOfTheKindOverItsTotal) {
  ASSERT_EQ(ByTime(nullptr), 1001);  // 3600 s, vendor handle 0
  ASSERT_EQ(ByFile(nullptr), 1002);  // vendor handle 1
  AddRecording("seek.rec", 1u << 20);
  ASSERT_EQ(Download("seek.rec", TempPath("seek.rec"), nullptr), 1003);  // vendor handle 2
  const auto fileValue = [](uint32_t v) { return static_cast<int>(v); };
  constexpr long long kSeeks = -1;  // no fault: the stand-in seeks
  const struct {
    int handle, timeValue, fileValue;
    long long vendorAnswer;
    bool result;
    const char* line;
  } cases[] = {
      {1001, 360000, -1, kSeeks, true, "NET_DVR_PlayBackControl(0, 12, 100, null) -> 1"},
      {1001, 1800, -1, kSeeks, true, "NET_DVR_PlayBackControl(0, 12, 0, null) -> 1"},
      {1001, 180000, 7, kSeeks, true, "NET_DVR_PlayBackControl(0, 12, 50, null) -> 1"},
      {1001, 180000, 7, 0, false, "NET_DVR_PlayBackControl(0, 12, 50, null) -> 0"},
      {1002, 360000, fileValue(kFileSize * 50u), kSeeks, true, "NET_DVR_PlayBackControl(1, 12, 50, null) -> 1"},
      {1002, -1, kFileSize, kSeeks, true, "NET_DVR_PlayBackControl(1, 12, 1, null) -> 1"},
      {1002, 360000, -1, kSeeks, true, "NET_DVR_PlayBackControl(1, 12, 63, null) -> 1"},  // -1 taken as 4294967295
      {1003, 5000, -1, 1, true, "NET_DVR_PlayBackControl(2, 12, 50, null) -> 1"},
      {1003, 5000, -1, 0, false, "NET_DVR_PlayBackControl(2, 12, 50, null) -> 0"},
  };
  for (const auto& c : cases) {
    Sim_JournalClear();
    if (c.vendorAnswer != kSeeks) Sim_FaultNext("NET_DVR_PlayBackControl", c.vendorAnswer);
    EXPECT_EQ(Kvs_SeekPlayBack(c.handle, c.timeValue, c.fileValue, 0, 0), c.result) << c.line;
    EXPECT_EQ(Journal(), Lines{c.line});
  }
  EXPECT_TRUE(Kvs_StopDownLoad(1003, 0, 0));
}

TEST_F(Playback, TwoDownloadsBothReportProgressAndEachCompletesOnce) {
  // Long enough (32 and 24 chunks of the stand-in) that a loaded machine still polls mid-way.
  AddRecording("dl_a.rec", 2u << 20);
  AddRecording("dl_b.rec", 1536u * 1024u);
  Progress progress;
  ASSERT_EQ(Download("dl_a.rec", TempPath("dl_a.rec"), &progress), 1001);
  ASSERT_EQ(Download("dl_b.rec", TempPath("dl_b.rec"), &progress), 1002);
  Lines journal = Journal();
  ASSERT_GE(journal.size(), 4u);
  EXPECT_EQ(journal[0], "NET_DVR_GetFileByName(0, \"dl_a.rec\", \"" + TempPath("dl_a.rec") + "\") -> 0");
  EXPECT_EQ(journal[1], "NET_DVR_PlayBackControl(0, 1, 0, null) -> 1");
  EXPECT_EQ(journal[2], "NET_DVR_GetFileByName(0, \"dl_b.rec\", \"" + TempPath("dl_b.rec") + "\") -> 1");
  EXPECT_EQ(journal[3], "NET_DVR_PlayBackControl(1, 1, 0, null) -> 1");
  ASSERT_TRUE(progress.WaitUntil([](auto& p) { return Complete(p[1001]) && Complete(p[1002]); }));
  std::this_thread::sleep_for(100ms);  // five more polling periods: nothing more may come
  for (int handle : {1001, 1002}) {
    SCOPED_TRACE(handle);
    std::vector<int> positions = progress.Of(handle);
    ASSERT_GE(positions.size(), 3u);
    EXPECT_EQ(std::count(positions.begin(), positions.end(), -1), 1);
    EXPECT_EQ(positions.back(), -1);
    bool between = false;
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
      EXPECT_GE(positions[i], 0);
      EXPECT_LE(positions[i], 99);
      if (i > 0) {
        EXPECT_GE(positions[i], positions[i - 1]);
      }
      between = between || (positions[i] > 0 && positions[i] < 100);
    }
    EXPECT_TRUE(between);
  }
  EXPECT_EQ(progress.badTotal, 0);
  ExpectRecordingContent(TempPath("dl_a.rec"), "dl_a.rec", 2u << 20);
  ExpectRecordingContent(TempPath("dl_b.rec"), "dl_b.rec", 1536u * 1024u);
  // A finished download stays open until it is stopped.
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 2);
  EXPECT_TRUE(Kvs_StopDownLoad(1001, 0, 0));
  EXPECT_TRUE(Kvs_StopDownLoad(1002, 0, 0));
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
}

TEST_F(Playback, StopDownLoadEndsTheReportsBeforeItReturns) {
  AddRecording("big.rec", 16u << 20);
  Progress progress;
  ASSERT_EQ(Download("big.rec", TempPath("big.rec"), &progress), 1001);
  ASSERT_TRUE(progress.WaitUntil([](auto& p) { return p[1001].size() >= 3; }));
  ASSERT_TRUE(Kvs_StopDownLoad(1001, 0, 0));
  progress.stopped = true;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(progress.afterStop, 0);
  EXPECT_FALSE(Complete(progress.Of(1001)));
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
  // The partial file holds the recording's first bytes.
  std::ifstream in(TempPath("big.rec"), std::ios::binary | std::ios::ate);
  EXPECT_LT(static_cast<size_t>(in.tellg()), size_t{16u << 20});
}

// A download whose position the library keeps failing to tell (an error, or an answer above 100)
// is stopped at the vendor once the limit has passed, its reports end with -1 and a line says
// why; the host's StopDownLoad then only gives the number back.
TEST_F(Playback, ADownloadWithoutAReadablePositionIsStoppedAndItsReportsEnd) {
  Core()->SetDownloadPositionLimit(300ms);
  AddRecording("stuck.rec", 16u << 20);  // about 5 s of transfer
  for (long long answer : {-1LL, 101LL}) {
    SCOPED_TRACE(answer);
    Sim_FaultAlways("NET_DVR_GetDownloadPos", answer);
    hctest::DiagCapture diag;
    Progress progress;
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Download("stuck.rec", TempPath("stuck.rec"), &progress), 1001);
    ASSERT_TRUE(progress.WaitUntil([](auto& p) { return Complete(p[1001]); }, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
    Lines journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "NET_DVR_StopGetFile(0) -> 1"), 1);
    bool line = false;
    for (const auto& l : diag.Lines())
      line = line || (l.rfind("download 1001: no position for ", 0) == 0 &&
                      l.find("(last answer " + std::to_string(answer) + "), stopped") != std::string::npos);
    EXPECT_TRUE(line);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(progress.Of(1001), std::vector<int>{-1});  // no position was ever readable
    Sim_JournalClear();
    EXPECT_TRUE(Kvs_StopDownLoad(1001, 0, 0));
    EXPECT_EQ(Journal(), Lines{});
    EXPECT_FALSE(Kvs_StopDownLoad(1001, 0, 0));
    Sim_FaultClear();
  }
}

// The limit is for positions missing in a row: one readable answer starts it again, and a
// download that recovers completes as usual.
TEST_F(Playback, ADownloadWhosePositionReturnsIsNotGivenUp) {
  Core()->SetDownloadPositionLimit(1500ms);
  AddRecording("gaps.rec", 8u << 20);  // about 2.6 s of transfer
  Progress progress;
  hctest::DiagCapture diag;
  Sim_FaultAlways("NET_DVR_GetDownloadPos", -1);
  ASSERT_EQ(Download("gaps.rec", TempPath("gaps.rec"), &progress), 1001);
  std::this_thread::sleep_for(900ms);
  Sim_FaultClear();
  ASSERT_TRUE(progress.WaitUntil([](auto& p) { return !p[1001].empty(); }));
  Sim_FaultAlways("NET_DVR_GetDownloadPos", -1);
  std::this_thread::sleep_for(900ms);
  Sim_FaultClear();
  ASSERT_TRUE(progress.WaitUntil([](auto& p) { return Complete(p[1001]); }));
  std::vector<int> positions = progress.Of(1001);
  EXPECT_EQ(std::count(positions.begin(), positions.end(), -1), 1);
  Lines journal = Journal();
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "NET_DVR_StopGetFile(0) -> 1"), 0);
  EXPECT_TRUE(Kvs_StopDownLoad(1001, 0, 0));
  ExpectRecordingContent(TempPath("gaps.rec"), "gaps.rec", 8u << 20);
}

// Stopping from within the completion report: no wait on the report in progress.
TEST_F(Playback, TheHostMayStopADownloadFromItsCompletionReport) {
  AddRecording("small.rec", 100000);
  Progress progress;
  std::atomic<bool> stoppedOk{false};
  progress.onReport = [&](int handle, int position) {
    if (position == -1) stoppedOk = Kvs_StopDownLoad(handle, 0, 0);
  };
  ASSERT_EQ(Download("small.rec", TempPath("small.rec"), &progress), 1001);
  ASSERT_TRUE(progress.WaitUntil([](auto& p) { return Complete(p[1001]); }));
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(stoppedOk);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
  EXPECT_EQ(progress.Of(1001).back(), -1);
}

TEST_F(Playback, UnInitDuringADownloadEndsTheWorkerPromptly) {
  AddRecording("big.rec", 16u << 20);
  Progress progress;
  ASSERT_EQ(Download("big.rec", TempPath("big_uninit.rec"), &progress), 1001);
  ASSERT_TRUE(progress.WaitUntil([](auto& p) { return p[1001].size() >= 2; }));
  auto started = std::chrono::steady_clock::now();
  Kvs_UnInitSDK();
  progress.stopped = true;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(progress.afterStop, 0);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
}

// A playback and a download side by side; each operation takes only its own kind of number.
TEST_F(Playback, WrongKindsAndUnboundNumbersCallNothing) {
  ASSERT_EQ(ByFile(nullptr), 1001);
  AddRecording("kinds.rec", 1u << 20);
  ASSERT_EQ(Download("kinds.rec", TempPath("kinds.rec"), nullptr), 1002);
  Sim_JournalClear();
  EXPECT_FALSE(Kvs_PlaybackControl(1002, 1, 0));
  EXPECT_FALSE(Kvs_PlaybackControl(1000, 1, 0));
  EXPECT_FALSE(Kvs_PausePlayback(1002, 0, 0, 1));
  EXPECT_FALSE(Kvs_StopPlayback(1002, 0, 0));
  EXPECT_FALSE(Kvs_StopDownLoad(1001, 0, 0));
  EXPECT_FALSE(Kvs_SeekPlayBack(1000, 1, 1, 0, 0));
  for (int number : {0, 999, 1003, 2000}) {
    EXPECT_FALSE(Kvs_StopPlayback(number, 0, 0));
    EXPECT_FALSE(Kvs_StopDownLoad(number, 0, 0));
    EXPECT_FALSE(Kvs_SeekPlayBack(number, 1, 1, 0, 0));
  }
  RecordFileInfo file = FileInfo(kFile, kFileSize);
  EXPECT_EQ(Kvs_PlaybackByRecordFile(1001, 0, &file, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Kvs_DownLoadByRecordFile(1002, 0, &file, "x", nullptr, nullptr), 0);
  EXPECT_EQ(Kvs_PlaybackByTime(1001, 0, 0, 3600, 0, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(Journal(), Lines{});
  EXPECT_TRUE(Kvs_StopDownLoad(1002, 0, 0));
  EXPECT_TRUE(Kvs_StopPlayback(1001, 0, 0));
}

TEST_F(Playback, ARefusedOpenOrNoFreeNumberLeavesNothingOpen) {
  EXPECT_EQ(ByFile(nullptr, "no_such_file.rec", 10), 0);
  EXPECT_EQ(Download("no_such_file.rec", TempPath("none.rec"), nullptr), 0);
  EXPECT_EQ(Journal(), (Lines{"NET_DVR_PlayBackByName(0, \"no_such_file.rec\", null) -> -1",
                              "NET_DVR_GetFileByName(0, \"no_such_file.rec\", \"" + TempPath("none.rec") + "\") -> -1"}));
  while (Core()->Ports().GetFreePort() != 0) {
  }
  Sim_JournalClear();
  EXPECT_EQ(ByFile(nullptr), 0);
  EXPECT_EQ(ByTime(nullptr), 0);
  AddRecording("full.rec", 1u << 20);
  EXPECT_EQ(Download("full.rec", TempPath("full.rec"), nullptr), 0);
  Lines journal = Journal();
  ASSERT_EQ(journal.size(), 6u);
  EXPECT_EQ(journal[1], "NET_DVR_StopPlayBack(0) -> 1");
  EXPECT_EQ(journal[3], "NET_DVR_StopPlayBack(0) -> 1");
  EXPECT_EQ(journal[5], "NET_DVR_StopGetFile(0) -> 1");
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.playback"), 0);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
}

}  // namespace

using hctest::BlockHolder;

// As for live views (found by the chaos run with stops that meet blocks in flight): the library
// gives a playback's vendor number up as its stop begins and may hand it to the next playback
// while that stop still waits for a block in delivery. A second stop of the first playback must
// neither reach the playback that got the number nor answer true while the first one's block is
// still in the host's hands; and the blocks of each playback reach only its own callback.
TEST_F(Playback, ASecondStopOfAPlaybackStillStoppingLeavesThePlaybackThatGotItsNumberAlone) {
  BlockHolder holder;
  Player next;
  RecordFileInfo file = FileInfo(kFile, kFileSize);
  const int first = Kvs_PlaybackByRecordFile(1000, 0, &file, 0, &BlockHolder::OnData, &holder);
  ASSERT_NE(first, 0);
  const int vendorNumber = Core()->Ports().PortToHandle(first, hcsdk::HandleKind::kPlayback);
  holder.hold = true;
  ASSERT_TRUE(holder.WaitInside());
  std::atomic<int> firstStop{-1};
  std::thread stopper([&] { firstStop = Kvs_StopPlayback(first, 0, 0) ? 1 : 0; });
  // The first stop gives the number up at once, then waits for the block held above.
  int second = 0;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (second == 0 && std::chrono::steady_clock::now() < deadline) {
    second = ByTime(&next);
    ASSERT_NE(second, 0);
    if (Core()->Ports().PortToHandle(second, hcsdk::HandleKind::kPlayback) == vendorNumber) break;
    EXPECT_TRUE(Kvs_StopPlayback(second, 0, 0));
    second = 0;
    std::this_thread::sleep_for(1ms);
  }
  const bool again = second != 0 && Kvs_StopPlayback(first, 0, 0);
  const bool blockStillInside = holder.inside;
  holder.Release();
  stopper.join();
  ASSERT_NE(second, 0) << "the library never gave the stopped playback's number to the next one";
  EXPECT_FALSE(again && blockStillInside) << "a stop answered true while a block of its playback was in delivery";
  EXPECT_FALSE(again) << "the playback is being stopped by another call";
  EXPECT_EQ(firstStop.load(), 1);
  const size_t had = next.Count();
  EXPECT_TRUE(next.WaitFor(had + 2)) << "the playback that got the number was stopped by another one's stop";
  EXPECT_TRUE(Kvs_StopPlayback(second, 0, 0));
  {
    std::lock_guard<std::mutex> lock(next.mutex);
    for (int handle : next.handles) EXPECT_EQ(handle, second);
  }
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.playback"), 0);
}

// Found by the chaos run (a playback block after its refused start): a playback's blocks were
// found by the vendor handle, which the library gives the next playback while the stop of the
// last one still waits for a block in delivery; that block then reached the next playback's
// callback, after that playback's own stop or refused start had returned. Four host threads open
// and stop playbacks, two by file and two by time (their blocks tell which they are), against
// the hostile stand-in (stops meet blocks in flight, delays before deliveries).
TEST_F(Playback, ABlockInFlightToAStoppedPlaybackNeverReachesTheOneThatGotItsNumber) {
  Sim_Hostile(1, SIM_HOSTILE_IN_FLIGHT | SIM_HOSTILE_DELAYS);
  std::atomic<int> foreign{0}, late{0}, rounds{0};
  auto churn = [&](bool byTime) {
    for (int round = 0; round < 40; ++round) {
      Player player;
      player.onBlock = [&](int, const hcsim::PlayBlockHeader& header) {
        if ((header.byTime != 0) != byTime) ++foreign;
      };
      const int playback = byTime ? ByTime(&player, 0) : ByFile(&player);
      ASSERT_NE(playback, 0) << "round " << round;
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + round % 7));
      ASSERT_TRUE(Kvs_StopPlayback(playback, 0, 0));
      player.stopped = true;
      std::this_thread::sleep_for(2ms);
      late += player.afterStop.load();
      ++rounds;
    }
  };
  std::vector<std::thread> others;
  for (bool byTime : {true, false, true}) others.emplace_back(churn, byTime);
  churn(false);
  for (auto& t : others) t.join();
  Sim_Hostile(0, 0);
  EXPECT_EQ(rounds.load(), 160);
  EXPECT_EQ(foreign.load(), 0) << "blocks of one playback reached another";
  EXPECT_EQ(late.load(), 0) << "blocks after the stop returned";
}

// Found by the chaos run (a playback's header delivered to freed memory): the stop of a download
// found its entry again after the library's stop by vendor number and host number only. The
// library hands the vendor number on as its stop begins; a playback that got it, and then the
// download's own host number, was taken for the download and freed while it played. The stop now
// claims its download and takes back that download alone. Here the library's stop is held while
// a playback takes the vendor number, is stopped, and the next playback gets the vendor number
// and the download's host number.
TEST_F(Playback, AStopDownLoadWhoseVendorStopIsSlowTakesBackOnlyItsOwnDownload) {
  Progress progress;
  const int download = Download(kFile, TempPath("slow_stop.rec"), &progress);
  ASSERT_NE(download, 0);
  const int vendorNumber = Core()->Ports().PortToHandle(download, hcsdk::HandleKind::kDownload);
  Sim_HoldNext("NET_DVR_StopGetFile");
  std::atomic<int> stopped{-1};
  std::thread stopper([&] { stopped = Kvs_StopDownLoad(download, 0, 0) ? 1 : 0; });
  ASSERT_EQ(Sim_WaitHeld(5000), 1);
  Player passing, player;
  const int first = ByTime(&passing);
  ASSERT_NE(first, 0);
  EXPECT_EQ(Core()->Ports().PortToHandle(first, hcsdk::HandleKind::kPlayback), vendorNumber);
  EXPECT_TRUE(Kvs_StopPlayback(first, 0, 0));
  const int playback = ByTime(&player);
  Sim_ReleaseHeld();
  stopper.join();
  ASSERT_EQ(playback, download) << "the setting needs the playback to get the download's number";
  ASSERT_EQ(Core()->Ports().PortToHandle(playback, hcsdk::HandleKind::kPlayback), vendorNumber);
  EXPECT_EQ(stopped.load(), 1);
  const size_t had = player.Count();
  EXPECT_TRUE(player.WaitFor(had + 2)) << "the playback stopped delivering";
  EXPECT_TRUE(Kvs_StopPlayback(playback, 0, 0)) << "the download's stop took the playback";
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.playback"), 0);
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
}

// Two stops of one download that meet (the host's thread and a stale number, say): one claims it
// and alone stops it at the library; the other answers false at once, without a vendor call that
// could reach whatever the library has given the vendor number to meanwhile.
TEST_F(Playback, OfTwoStopsOfOneDownloadOnlyOneStopsItAtTheLibrary) {
  Progress progress;
  const int download = Download(kFile, TempPath("two_stops.rec"), &progress);
  ASSERT_NE(download, 0);
  Sim_JournalClear();
  Sim_HoldNext("NET_DVR_StopGetFile");
  std::atomic<int> stopped{-1};
  std::thread stopper([&] { stopped = Kvs_StopDownLoad(download, 0, 0) ? 1 : 0; });
  ASSERT_EQ(Sim_WaitHeld(5000), 1);
  const bool second = Kvs_StopDownLoad(download, 0, 0);
  Sim_ReleaseHeld();
  stopper.join();
  EXPECT_FALSE(second);
  EXPECT_EQ(stopped.load(), 1);
  int vendorStops = 0;
  for (const std::string& line : Journal()) vendorStops += line.rfind("NET_DVR_StopGetFile(", 0) == 0 ? 1 : 0;
  EXPECT_EQ(vendorStops, 1);
  EXPECT_FALSE(Kvs_StopDownLoad(download, 0, 0));
  EXPECT_EQ(Sim_OpenCount("HCNetSDK.download"), 0);
}
