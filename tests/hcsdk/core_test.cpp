// The pure parts of the hcsdk core: the handle pool and its maps, device kinds, channel
// numbering, login error codes and calendar time.
#include <gtest/gtest.h>

#include "hc_fixture.h"

namespace {

using hcsdk::ChannelUse;
using hcsdk::HandleKind;
using hcsdk::HandlePool;

TEST(HandlePool, HandsOutTheLowestFreeNumberFrom1000) {
  HandlePool pool;
  EXPECT_EQ(pool.GetFreePort(), 1000);
  EXPECT_EQ(pool.GetFreePort(), 1001);
  EXPECT_EQ(pool.GetFreePort(), 1002);
  pool.ReleasePort(1001);
  pool.ReleasePort(999);   // outside the pool: ignored
  pool.ReleasePort(2000);  // outside the pool: ignored
  EXPECT_EQ(pool.GetFreePort(), 1001);
  EXPECT_EQ(pool.GetFreePort(), 1003);
}

TEST(HandlePool, AllThousandInUseGivesZeroAndTheFreeportLine) {
  HandlePool pool;
  for (int i = 0; i < HandlePool::kCount; ++i) ASSERT_EQ(pool.GetFreePort(), 1000 + i);
  hctest::DiagCapture diag;
  EXPECT_EQ(pool.GetFreePort(), 0);
  EXPECT_EQ(diag.Lines(), std::vector<std::string>{"freeport error-------------\n"});
  pool.ReleasePort(1999);
  EXPECT_EQ(pool.GetFreePort(), 1999);
}

// Vendor login id 0 and vendor live handle 0 are different objects: each number finds its own.
TEST(HandlePool, BindingsOfOneVendorNumberAreKeptApartByKind) {
  HandlePool pool;
  pool.BindPort(0, 1000, HandleKind::kLogin);
  pool.BindPort(0, 1001, HandleKind::kLive);
  EXPECT_EQ(pool.PortToHandle(1000, HandleKind::kLogin), 0);
  EXPECT_EQ(pool.PortToHandle(1000, HandleKind::kLive), HandlePool::kNotBound);
  EXPECT_EQ(pool.PortToHandle(1001, HandleKind::kLive), 0);
  EXPECT_EQ(pool.HandleToPort(0, HandleKind::kLogin), 1000);
  EXPECT_EQ(pool.HandleToPort(0, HandleKind::kLive), 1001);
  EXPECT_EQ(pool.HandleToPort(0, HandleKind::kPlayback), HandlePool::kNotBound);
  pool.UnbindPort(1001);
  EXPECT_EQ(pool.PortToHandle(1001, HandleKind::kLive), HandlePool::kNotBound);
  EXPECT_EQ(pool.HandleToPort(0, HandleKind::kLive), HandlePool::kNotBound);
  EXPECT_EQ(pool.HandleToPort(0, HandleKind::kLogin), 1000);
  pool.UnbindPort(1777);  // never bound: nothing happens
  EXPECT_EQ(pool.PortToHandle(1000, HandleKind::kLogin), 0);
}

TEST(HandlePool, UnbindingAnOldNumberKeepsANewerBindingOfTheSameVendorHandle) {
  HandlePool pool;
  pool.BindPort(5, 1000, HandleKind::kLive);
  pool.BindPort(5, 1001, HandleKind::kLive);
  pool.UnbindPort(1000);
  EXPECT_EQ(pool.HandleToPort(5, HandleKind::kLive), 1001);
  EXPECT_EQ(pool.PortToHandle(1001, HandleKind::kLive), 5);
}

// A stopped playback gives its number up only while the number is still its own: when another
// thread's start has already released it (the stale entry under a reused vendor handle) and a
// third object has been given it meanwhile, the late stop must leave that object's binding.
TEST(HandlePool, ANumberIsGivenUpOnlyByTheObjectItIsBoundTo) {
  HandlePool pool;
  ASSERT_EQ(pool.GetFreePort(), 1000);
  pool.BindPort(7, 1000, HandleKind::kPlayback);          // playback A, vendor handle 7
  EXPECT_TRUE(pool.UnbindPortOf(1000, 7, HandleKind::kPlayback));  // released by B's start
  pool.ReleasePort(1000);
  ASSERT_EQ(pool.GetFreePort(), 1000);                     // handed to playback C
  pool.BindPort(9, 1000, HandleKind::kPlayback);
  EXPECT_FALSE(pool.UnbindPortOf(1000, 7, HandleKind::kPlayback)) << "A's late stop took C's number";
  EXPECT_FALSE(pool.UnbindPortOf(1000, 9, HandleKind::kDownload)) << "another kind's object";
  EXPECT_EQ(pool.PortToHandle(1000, HandleKind::kPlayback), 9);
  EXPECT_EQ(pool.GetFreePort(), 1001) << "C's number was freed under it";
  EXPECT_TRUE(pool.UnbindPortOf(1000, 9, HandleKind::kPlayback));
  EXPECT_EQ(pool.PortToHandle(1000, HandleKind::kPlayback), HandlePool::kNotBound);
}

TEST(DeviceKindOf, NvrIpCameraOrDvrByTypeCode) {
  const struct {
    int32_t type, kind;
  } cases[] = {{0, 1},    {19, 1},   {20, 4},   {21, 1},   {26, 1},   {27, 4},   {28, 4},   {29, 4},
               {30, 2},   {45, 2},   {69, 2},   {70, 1},   {700, 1},  {701, 4},  {704, 4},  {705, 1},
               {2200, 1}, {2201, 4}, {2203, 4}, {2206, 4}, {2207, 1}, {-1, 1}};
  for (const auto& c : cases) EXPECT_EQ(hcsdk::DeviceKindOf(c.type), c.kind) << "type " << c.type;
}

// A device with 4 analog channels from 1 and 4 IP channels from 33.
TEST(MapChannel, AnalogThenIpChannelsAndEachUsesFallback) {
  hcsdk::LoginRecord record;
  record.analogCount = 4;
  record.firstAnalog = 1;
  record.ipCount = 4;
  record.firstIp = 33;
  const struct {
    int32_t c;
    ChannelUse use;
    bool withRecord;
    int32_t device;
  } cases[] = {
      {0, ChannelUse::kLiveView, true, 1},       {3, ChannelUse::kLiveView, true, 4},
      {4, ChannelUse::kLiveView, true, 33},      {7, ChannelUse::kLiveView, true, 36},
      {8, ChannelUse::kLiveView, true, 0},       {8, ChannelUse::kPtz, true, 8},
      {8, ChannelUse::kRecordQuery, true, 8},    {8, ChannelUse::kPlaybackByTime, true, 8},
      {5, ChannelUse::kPtz, true, 34},           {2, ChannelUse::kLiveView, false, 3},
      {2, ChannelUse::kRecordQuery, false, 3},   {2, ChannelUse::kPlaybackByTime, false, 2},
      // Without a record, a fallback that does not fit in 32 bits names no channel (-1, which no
      // device has), never a wrapped-around one.
      {INT32_MAX, ChannelUse::kLiveView, false, -1},
      {INT32_MAX, ChannelUse::kRecordQuery, false, -1},
      {INT32_MAX - 1, ChannelUse::kLiveView, false, INT32_MAX},
      {INT32_MAX, ChannelUse::kPlaybackByTime, false, INT32_MAX},
      {INT32_MIN, ChannelUse::kLiveView, false, INT32_MIN + 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hcsdk::MapChannelIn(c.withRecord ? &record : nullptr, c.c, c.use), c.device)
        << "channel " << c.c << " use " << static_cast<int>(c.use) << " record " << c.withRecord;
}

TEST(LoginErrorCode, ListedVendorCodesBecomeHostCodesOthersPassThrough) {
  const struct {
    DWORD vendor;
    int32_t host;
  } cases[] = {{1, -11301}, {7, -11307}, {10, -10005}, {24, 7}, {47, -11302}, {153, -11303}, {4, 4}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(hcsdk::LoginErrorCode(c.vendor), c.host) << "vendor " << c.vendor;
}

// The tests run with TZ=Asia/Shanghai (UTC+8, no daylight saving).
TEST(TimeToDvrTime, LocalCalendarTimeOfTheUnsignedSeconds) {
  const struct {
    int32_t seconds;
    DWORD year, month, day, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 8, 0, 0},
      {951839999, 2000, 2, 29, 23, 59, 59},
      {1796083200, 2026, 12, 1, 8, 0, 0},
      {-1, 2106, 2, 7, 14, 28, 15},  // 4294967295 as unsigned
  };
  for (const auto& c : cases) {
    NET_DVR_TIME t = hcsdk::TimeToDvrTime(c.seconds);
    EXPECT_EQ(t.dwYear, c.year) << c.seconds;
    EXPECT_EQ(t.dwMonth, c.month) << c.seconds;
    EXPECT_EQ(t.dwDay, c.day) << c.seconds;
    EXPECT_EQ(t.dwHour, c.hour) << c.seconds;
    EXPECT_EQ(t.dwMinute, c.minute) << c.seconds;
    EXPECT_EQ(t.dwSecond, c.second) << c.seconds;
  }
}

}  // namespace
