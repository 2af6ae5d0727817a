// Playback and download: the library's file entry rebuilt from a query result field by field,
// the time-range condition, and the control, pause and seek commands the exports send.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "kvsdk/playback.h"
#include "kvsdk/query.h"
#include "kvsdk/text_time.h"
#include "kvsdk_test_support.h"
#include "tests/common/portable_test.h"
#include "tests/common/recorded_file.h"

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

struct PinnedZone : ::testing::Environment {
  void SetUp() override {
    kvstest::SetTz(kvstest::TzValue("Asia/Shanghai"));
  }
};
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new PinnedZone);

NetFileTime FileTime(int y, int mo, int d, int h, int mi, int s) {
  NetFileTime t;
  std::memset(&t, 0, sizeof t);
  t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
  return t;
}

bool Same(const NetFileTime& a, const NetFileTime& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A record a query reported replays the same file: channel, size, name and both times come back
// into the library's entry unchanged.
TEST(PlaybackEntry, QueryResultReplaysTheSameFile) {
  NetRecordFile found;
  std::memset(&found, 0, sizeof found);
  found.channel = 3;
  found.size = 123456789;
  std::strcpy(found.name, "kvnvr_ch04_20261201100000.rec");
  found.start = FileTime(2026, 12, 1, 10, 0, 0);
  found.end = FileTime(2026, 12, 1, 10, 59, 59);

  RecordQuery q{};
  q.recordType = 12;
  q.hostTag = 99;
  RecordFileInfo info;
  kvsdk::FillRecordFileInfo(q, found, kvsdk::NetFileTimeToTime(found.start),
                            kvsdk::NetFileTimeToTime(found.end), &info);
  const NetRecordFile entry = kvsdk::RecordFileEntry(info);
  EXPECT_EQ(std::memcmp(&entry, &found, sizeof entry), 0);  // every byte, reserved ones zero
}

// A name filling all 108 bytes goes without a terminator; the host record's bytes past 108 are
// not read. A shorter name ends with zeros.
TEST(PlaybackEntry, NameIsAtMost108BytesWithoutTerminatorWhenFull) {
  RecordFileInfo info;
  std::memset(&info, 0, sizeof info);
  std::memset(info.fileName, 'x', sizeof info.fileName - 1);  // 255 bytes of name
  NetRecordFile entry = kvsdk::RecordFileEntry(info);
  EXPECT_EQ(std::string(entry.name, sizeof entry.name), std::string(108, 'x'));
  EXPECT_TRUE(Same(entry.start, FileTime(1970, 1, 1, 8, 0, 0)));  // time 0 in local time

  std::memset(info.fileName, 0, sizeof info.fileName);
  std::memcpy(info.fileName, "short", 5);
  std::memset(info.fileName + 6, 'y', 100);  // behind the terminator: not copied
  entry = kvsdk::RecordFileEntry(info);
  EXPECT_STREQ(entry.name, "short");
  for (std::size_t i = 5; i < sizeof entry.name; ++i) ASSERT_EQ(entry.name[i], 0) << i;
}

TEST(PlaybackCondition, TimeRangeHoldsChannelTypeSelectorAndLocalTimes) {
  const NetFileCondition c = kvsdk::TimeRangeCondition(2, 1764554400, 1764558000, 4, 9);
  EXPECT_EQ(c.channel, 2);
  EXPECT_EQ(c.recordType, 4);
  EXPECT_EQ(c.extraSelector, 9);
  const NetTime start{2025, 12, 1, 10, 0, 0}, end{2025, 12, 1, 11, 0, 0};
  EXPECT_EQ(std::memcmp(&c.start, &start, sizeof start), 0);
  EXPECT_EQ(std::memcmp(&c.end, &end, sizeof end), 0);
  for (uint8_t b : c.reserved60) EXPECT_EQ(b, 0);
}

class PlaybackExport : public kvsdk_test::KvsdkTest {};

// Control sends 3 for mode 1 and 4 for any other mode; pause sends 0 for a set flag and 1 for a
// clear one, with value 0; seek sends 2 with the value given, or nothing when both are given.
TEST_F(PlaybackExport, ControlPauseAndSeekCommands) {
  Sim_FaultAlways("PlayBackControl", 1);
  struct Call {
    bool (*send)();
    bool result;
    const char* line;  // nullptr: no library call
  };
  const Call calls[] = {
      {[] { return Kvs_PlaybackControl(8, 1, 4); }, true, "PlayBackControl(8, 3, 4) -> 1"},
      {[] { return Kvs_PlaybackControl(8, 2, 4); }, true, "PlayBackControl(8, 4, 4) -> 1"},
      {[] { return Kvs_PlaybackControl(8, 0, 4); }, true, "PlayBackControl(8, 4, 4) -> 1"},
      {[] { return Kvs_PlaybackControl(8, -1, -7); }, true, "PlayBackControl(8, 4, -7) -> 1"},
      {[] { return Kvs_PausePlayback(8, 5, 6, 1); }, true, "PlayBackControl(8, 0, 0) -> 1"},
      {[] { return Kvs_PausePlayback(8, 5, 6, 0x80); }, true, "PlayBackControl(8, 0, 0) -> 1"},
      {[] { return Kvs_PausePlayback(8, 5, 6, 0); }, true, "PlayBackControl(8, 1, 0) -> 1"},
      {[] { return Kvs_SeekPlayBack(8, 30, -1, 1, 2); }, true, "PlayBackControl(8, 2, 30) -> 1"},
      {[] { return Kvs_SeekPlayBack(8, -1, 4096, 1, 2); }, true, "PlayBackControl(8, 2, 4096) -> 1"},
      {[] { return Kvs_SeekPlayBack(8, -1, -1, 1, 2); }, true, "PlayBackControl(8, 2, -1) -> 1"},
      {[] { return Kvs_SeekPlayBack(8, 30, 4096, 1, 2); }, false, nullptr},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.line != nullptr ? c.line : "no call");
    Sim_JournalClear();
    EXPECT_EQ(c.send(), c.result);
    EXPECT_EQ(Journal(), c.line != nullptr ? Lines{c.line} : Lines{});
  }
}

// The library's refusal comes back as false; stops hand the handle on, also a second time.
TEST_F(PlaybackExport, RefusalsAndStops) {
  EXPECT_FALSE(Kvs_PlaybackControl(8, 1, 4));
  EXPECT_FALSE(Kvs_StopPlayback(8, 1, 2));
  Sim_FaultNext("StopDownload", 1);
  EXPECT_TRUE(Kvs_StopDownLoad(9, 1, 2));
  EXPECT_FALSE(Kvs_StopDownLoad(9, 1, 2));
  EXPECT_EQ(Journal(), (Lines{"PlayBackControl(8, 3, 4) -> 0", "StopPlayBack(8) -> 0",
                              "StopDownload(9) -> 1", "StopDownload(9) -> 0"}));
}

// ---- End to end over the stand-in ------------------------------------------------------------

// What the host's playback callback received.
struct PlaySink {
  std::mutex mutex;
  std::condition_variable changed;
  int blocks = 0;
  int handle = 0;
  int lastType = 0;
  uint32_t lastTimeMs = 0;
  uint32_t lastMagic = 0;
  bool wrongUser = false;
  bool onCallerThread = false;
  std::thread::id caller = std::this_thread::get_id();

  static void KVS_CALLBACK OnData(int handle, int type, const uint8_t* data, int length, void* user) {
    auto* sink = static_cast<PlaySink*>(user);
    std::lock_guard<std::mutex> lock(sink->mutex);
    ++sink->blocks;
    sink->handle = handle;
    sink->lastType = type;
    if (length >= 32) {
      std::memcpy(&sink->lastMagic, data, 4);
      std::memcpy(&sink->lastTimeMs, data + 28, 4);
    }
    sink->onCallerThread = sink->onCallerThread || std::this_thread::get_id() == sink->caller;
    sink->changed.notify_all();
  }
  int Blocks() {
    std::lock_guard<std::mutex> lock(mutex);
    return blocks;
  }
  bool WaitBlocks(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return blocks >= n; });
  }
  uint32_t TimeMs() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastTimeMs;
  }
};

struct ProgressSink {
  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  int total = 0;
  int position = 0;
  int handle = 0;

  static void KVS_CALLBACK OnProgress(int handle, int total, int position, void* user) {
    auto* sink = static_cast<ProgressSink*>(user);
    std::lock_guard<std::mutex> lock(sink->mutex);
    ++sink->calls;
    sink->handle = handle;
    sink->total = total;
    sink->position = position;
    sink->changed.notify_all();
  }
  bool WaitComplete() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0 && position == total; });
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Replay : public kvsdk_test::LoggedInTest {
 protected:
  // The files of channel 0 on 2026-12-01, as the host's query reports them.
  std::vector<RecordFileInfo> Files() {
    struct Found {
      std::mutex mutex;
      std::condition_variable done;
      bool arrived = false;
      std::vector<RecordFileInfo> files;
      static void KVS_CALLBACK On(const RecordFileInfo* files, int count, void* user) {
        auto* f = static_cast<Found*>(user);
        std::lock_guard<std::mutex> lock(f->mutex);
        for (int i = 0; i < count; ++i) f->files.push_back(files[i]);
        f->arrived = true;
        f->done.notify_all();
      }
    } found;
    RecordQuery q{};
    q.loginHandle = login;
    q.channel = 0;
    NetTime from{2026, 12, 1, 0, 0, 0}, to{2026, 12, 2, 0, 0, 0};
    q.startTime = static_cast<int32_t>(kvsdk::NetTimeToTime(from));
    q.endTime = static_cast<int32_t>(kvsdk::NetTimeToTime(to));
    q.capacity = 50;
    EXPECT_EQ(Kvs_QueryRecrodFile(&q, &Found::On, &found), 0);
    std::unique_lock<std::mutex> lock(found.mutex);
    EXPECT_TRUE(found.done.wait_for(lock, std::chrono::seconds(10), [&] { return found.arrived; }));
    Sim_JournalClear();
    return found.files;
  }
};

// A found file replays: the library gets its channel, size and name back; blocks reach the
// host's callback on a library thread with the host's user value; none after the stop.
TEST_F(Replay, FoundFilePlaysAndStops) {
  const std::vector<RecordFileInfo> files = Files();
  ASSERT_FALSE(files.empty());
  PlaySink sink;
  const int handle = Kvs_PlaybackByRecordFile(login, 0, &files[0], 7, &PlaySink::OnData, &sink);
  ASSERT_NE(handle, 0);
  char expected[512];
  std::snprintf(expected, sizeof expected, "PlayBackByFile(%d, {channel=0, size=%d, name=\"%s\"}, 7, ptr, ptr) -> %d",
                login, files[0].fileSize, files[0].fileName, handle);
  EXPECT_EQ(Journal(), Lines{expected});
  ASSERT_TRUE(sink.WaitBlocks(3));
  EXPECT_EQ(sink.handle, handle);
  EXPECT_EQ(sink.lastMagic, 0x4B42564Bu);
  EXPECT_FALSE(sink.onCallerThread);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.playback"), 1);

  ASSERT_TRUE(Kvs_StopPlayback(handle, 0, 0));
  const int after = sink.Blocks();
  Sleep(200);
  EXPECT_EQ(sink.Blocks(), after);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.playback"), 0);
  EXPECT_FALSE(Kvs_StopPlayback(handle, 0, 0));  // a second stop goes to the library, which refuses
}

TEST_F(Replay, PauseResumeSeekAndSpeed) {
  const std::vector<RecordFileInfo> files = Files();
  ASSERT_FALSE(files.empty());
  PlaySink sink;
  const int handle = Kvs_PlaybackByRecordFile(login, 0, &files[0], 0, &PlaySink::OnData, &sink);
  ASSERT_TRUE(sink.WaitBlocks(2));
  ASSERT_TRUE(Kvs_PausePlayback(handle, 0, 0, 1));
  Sleep(100);
  const int paused = sink.Blocks();
  Sleep(300);
  EXPECT_EQ(sink.Blocks(), paused);
  ASSERT_TRUE(Kvs_PausePlayback(handle, 0, 0, 0));
  ASSERT_TRUE(sink.WaitBlocks(paused + 2));

  ASSERT_TRUE(Kvs_SeekPlayBack(handle, 600, -1, 0, 0));  // ten minutes in
  int now = sink.Blocks();
  ASSERT_TRUE(sink.WaitBlocks(now + 2));
  EXPECT_GE(sink.TimeMs(), 600000u);
  EXPECT_LT(sink.TimeMs(), 610000u);

  ASSERT_TRUE(Kvs_PlaybackControl(handle, 1, 4));  // four times faster
  now = sink.Blocks();
  ASSERT_TRUE(sink.WaitBlocks(now + 1));
  const uint32_t t1 = sink.TimeMs();
  ASSERT_TRUE(sink.WaitBlocks(now + 11));
  const uint32_t t2 = sink.TimeMs();
  EXPECT_GE(t2 - t1, 10u * 160u - 160u);  // 160 ms of the file per block
  EXPECT_FALSE(Kvs_SeekPlayBack(handle, -1, -1, 0, 0));  // the library refuses position -1
  EXPECT_TRUE(Kvs_StopPlayback(handle, 0, 0));
}

// By time: the condition carries channel, type 0, the extra selector and the local range; the
// user value goes twice (the stand-in refuses two different ones) and reaches the callback.
TEST_F(Replay, ByTimePassesTheUserValueTwice) {
  PlaySink sink;
  const NetTime from{2026, 12, 1, 8, 0, 0}, to{2026, 12, 1, 9, 0, 0};
  const int start = static_cast<int>(kvsdk::NetTimeToTime(from)), end = static_cast<int>(kvsdk::NetTimeToTime(to));
  const int handle = Kvs_PlaybackByTime(login, 0, start, end, 9, &PlaySink::OnData, &sink, 0, 5);
  ASSERT_NE(handle, 0);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "PlayBackByTime(%d, {channel=0, type=0, extra=5, start=2026-12-01 08:00:00, end=2026-12-01 "
                "09:00:00}, ptr, ptr, 9, ptr) -> %d",
                login, handle);
  EXPECT_EQ(Journal(), Lines{expected});
  ASSERT_TRUE(sink.WaitBlocks(2));
  EXPECT_TRUE(Kvs_StopPlayback(handle, 0, 0));
}

TEST_F(Replay, DownloadWritesTheFileAndReportsProgressToTheEnd) {
  const std::vector<RecordFileInfo> files = Files();
  ASSERT_GE(files.size(), 6u);
  const RecordFileInfo& motion = files[5];  // one minute
  const std::string path = ::testing::TempDir() + kvstest::OwnFileName("kvsdk_download.rec");
  std::remove(path.c_str());
  ProgressSink sink;
  const int handle = Kvs_DownLoadByRecordFile(login, 0, &motion, path.c_str(), &ProgressSink::OnProgress, &sink);
  ASSERT_NE(handle, 0);
  ASSERT_TRUE(sink.WaitComplete());
  EXPECT_EQ(sink.total, motion.fileSize);
  EXPECT_EQ(sink.handle, handle);
  EXPECT_GT(sink.Calls(), 1);
  // The file: the recording's minute of the main clip in blocks, as the device serves it.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.size(), static_cast<std::size_t>(motion.fileSize));
  const kvstest::RecordedFile read = kvstest::ReadKvRecording(content, 704, 576, 0);
  EXPECT_EQ(read.fault, "");
  EXPECT_EQ(read.blocks, 60u * 25u);
  EXPECT_EQ(read.cutBytes, 0u);
  EXPECT_EQ(static_cast<std::uint64_t>(motion.fileSize), kvstest::KvRecordingBytes(704, 576, 60));
  std::vector<std::uint8_t> served(content.size());
  ASSERT_EQ(Sim_RecordingContent("192.0.2.10", motion.fileName, 0, served.data(), static_cast<long long>(served.size())),
            static_cast<long long>(served.size()));
  EXPECT_TRUE(served == content);
  EXPECT_TRUE(Kvs_StopDownLoad(handle, 0, 0));
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.download"), 0);
  in.close();  // Windows removes no open file
  std::remove(path.c_str());
}

TEST_F(Replay, StoppedDownloadReportsNothingMore) {
  const std::vector<RecordFileInfo> files = Files();
  ASSERT_FALSE(files.empty());
  ASSERT_EQ(Sim_DeviceSet("192.0.2.10", "download-kbps", "800"), 0);  // 5 KB a piece
  const std::string path = ::testing::TempDir() + kvstest::OwnFileName("kvsdk_download_stopped.rec");
  ProgressSink sink;
  const int handle = Kvs_DownLoadByRecordFile(login, 0, &files[0], path.c_str(), &ProgressSink::OnProgress, &sink);
  ASSERT_NE(handle, 0);
  Sleep(200);
  ASSERT_TRUE(Kvs_StopDownLoad(handle, 0, 0));
  const int calls = sink.Calls();
  EXPECT_GT(calls, 0);
  Sleep(200);
  EXPECT_EQ(sink.Calls(), calls);
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  EXPECT_LT(static_cast<long long>(in.tellg()), static_cast<long long>(files[0].fileSize));
  in.close();  // Windows removes no open file
  std::remove(path.c_str());
}

TEST_F(Replay, DownloadByTimeHandsItsValuesOn) {
  const NetTime from{2026, 12, 1, 8, 0, 0}, to{2026, 12, 1, 9, 0, 0};
  const int handle = KVS_DownLoadByTime(login, 1, static_cast<int>(kvsdk::NetTimeToTime(from)),
                                        static_cast<int>(kvsdk::NetTimeToTime(to)), 2, 6, 7, 8, 9, 10);
  ASSERT_NE(handle, 0);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "NET_SDK_GetFileByTime_V4(%d, {channel=1, type=2, extra=0, start=2026-12-01 08:00:00, "
                "end=2026-12-01 09:00:00}, 6, 7, 8, 9, 10) -> %d",
                login, handle);
  EXPECT_EQ(Journal(), Lines{expected});
  EXPECT_TRUE(Kvs_StopDownLoad(handle, 0, 0));
}

// A logout ends the login's playbacks and downloads with it.
TEST_F(Replay, LogoutEndsPlaybacks) {
  const std::vector<RecordFileInfo> files = Files();
  ASSERT_FALSE(files.empty());
  PlaySink sink;
  ASSERT_NE(Kvs_PlaybackByRecordFile(login, 0, &files[0], 0, &PlaySink::OnData, &sink), 0);
  ASSERT_TRUE(sink.WaitBlocks(1));
  ASSERT_TRUE(Kvs_Logout(login));
  const int after = sink.Blocks();
  Sleep(150);
  EXPECT_EQ(sink.Blocks(), after);
  EXPECT_EQ(Sim_OpenCount("NetSdkModule.playback"), 0);
}

}  // namespace
