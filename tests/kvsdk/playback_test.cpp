// Playback and download: the library's file entry rebuilt from a query result field by field,
// the time-range condition, and the control, pause and seek commands the exports send.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kvsdk/playback.h"
#include "kvsdk/query.h"
#include "kvsdk/text_time.h"
#include "kvsdk_test_support.h"

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

struct PinnedZone : ::testing::Environment {
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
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

}  // namespace
