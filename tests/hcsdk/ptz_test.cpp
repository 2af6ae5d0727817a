// PTZ control through the live view open on a channel, and the cruise read-out.
#include <cstring>

#include "hc_fixture.h"

namespace {

using hctest::DiagCapture;
using hctest::Journal;
using Lines = std::vector<std::string>;

// Login 1000 (vendor login 0) on the NVR; live views on host channels 0 (vendor handle 0) and
// 1 (vendor handle 1), so that PTZ on channel 1 shows the live handle apart from the login id.
// Preset 5 is set on channel 1.
class Ptz : public hctest::Adapter {
 protected:
  void SetUp() override {
    hctest::Adapter::SetUp();
    ASSERT_EQ(Login(), 1000);
    int error = 0;
    ASSERT_EQ(Kvs_StartRealPlay(1000, 0, 0, 0, nullptr, nullptr, &error), 1001);
    ASSERT_EQ(Kvs_StartRealPlay(1000, 1, 0, 0, nullptr, nullptr, &error), 1002);
    PtzParam preset{};
    preset.speedOrPreset = 5;
    ASSERT_TRUE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_SET_PRESET, &preset, nullptr, 0, 0));
    Sim_JournalClear();
  }
};

// The fields of a PtzParam: route, speed or preset, dwell, point speed, point index, stop flag.
struct Input {
  int32_t route, value, dwell, speed, index;
  uint8_t stop;
};

PtzParam Param(const Input& in) {
  PtzParam p{};
  p.route = in.route;
  p.speedOrPreset = in.value;
  p.dwellTime = in.dwell;
  p.pointSpeed = in.speed;
  p.pointIndex = in.index;
  p.stopFlag = in.stop;
  return p;
}

struct PtzCase {
  int code;
  Input param;
  Lines calls;          // the vendor calls, in order; empty: refused without one
  uint8_t stopAfter;    // the stop flag in the host's record afterwards
};

// Every host code from -1 to 55 and a few beyond: the vendor call, its arguments, the speed
// rule and the stop flag written back.
TEST_F(Ptz, EveryHostCodeGoesToItsVendorCall) {
  const PtzCase cases[] = {
      {0, {0, 6, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 21, 0, 3) -> 1"}, 0},
      {1, {0, 14, 0, 0, 0, 1}, {"NET_DVR_PTZControlWithSpeed(1, 22, 1, 7) -> 1"}, 1},
      {2, {0, 100, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 23, 0, 7) -> 1"}, 0},
      {3, {0, 0, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 24, 0, 1) -> 1"}, 0},
      {4, {0, 1, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 11, 0, 1) -> 1"}, 0},
      {5, {0, 3, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 12, 0, 1) -> 1"}, 0},
      {6, {0, 4, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 13, 0, 2) -> 1"}, 0},
      {7, {0, -6, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 14, 0, 1) -> 1"}, 0},
      {8, {0, 8, 0, 0, 0, 1}, {"NET_DVR_PTZControlWithSpeed(1, 15, 1, 4) -> 1"}, 1},
      {9, {0, 9, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 16, 0, 4) -> 1"}, 0},
      {10, {0, 4, 0, 0, 0, 0}, {}, 0},
      {11, {0, 5, 0, 0, 0, 0}, {"NET_DVR_PTZPreset(1, 39, 5) -> 1"}, 0},
      {12, {0, 7, 0, 0, 0, 1}, {"NET_DVR_PTZPreset(1, 8, 7) -> 1"}, 1},
      {13, {0, 7, 0, 0, 0, 0}, {"NET_DVR_PTZPreset(1, 9, 7) -> 1"}, 0},
      {14, {2, 0, 0, 0, 0, 0}, {"NET_DVR_PTZCruise(1, 37, 2, 0, 0) -> 1"}, 0},
      {14, {0x102, 0, 0, 0, 0, 1}, {"NET_DVR_PTZCruise(1, 38, 2, 0, 0) -> 1"}, 1},
      {15, {0, 4, 0, 0, 0, 0}, {}, 0},
      {20, {0, 4, 0, 0, 0, 0}, {}, 0},
      {31, {0, 4, 0, 0, 0, 0}, {}, 0},
      {32, {0, 10, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 25, 0, 5) -> 1"}, 0},
      {33, {0, 10, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 26, 0, 5) -> 1"}, 0},
      {34, {0, 10, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 27, 0, 5) -> 1"}, 0},
      {35, {0, 10, 0, 0, 0, 1}, {"NET_DVR_PTZControlWithSpeed(1, 28, 1, 5) -> 1"}, 1},
      {37,
       {3, 5, 10, 20, 0, 0},
       {"NET_DVR_PTZCruise(1, 30, 3, 1, 5) -> 1", "NET_DVR_PTZCruise(1, 31, 3, 1, 10) -> 1",
        "NET_DVR_PTZCruise(1, 32, 3, 1, 20) -> 1"},
       0},
      {38, {3, 5, 0, 0, 0, 0}, {"NET_DVR_PTZCruise(1, 33, 3, 1, 5) -> 1"}, 0},
      {39, {0, 4, 0, 0, 0, 0}, {}, 0},
      {40, {0, 6, 0, 0, 0, 1}, {"NET_DVR_PTZControlWithSpeed(1, 29, 0, 3) -> 1"}, 0},
      {41, {0, 6, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 29, 1, 3) -> 1"}, 1},
      {42, {0, 4, 0, 0, 0, 0}, {}, 0},
      {45, {0, 4, 0, 0, 0, 0}, {}, 0},
      {46, {0, 4, 0, 0, 0, 0}, {"NET_DVR_PTZTrack(1, 34) -> 1"}, 0},
      {47, {0, 4, 0, 0, 0, 0}, {"NET_DVR_PTZTrack(1, 35) -> 1"}, 0},
      {48, {0, 4, 0, 0, 0, 0}, {"NET_DVR_PTZTrack(1, 36) -> 1"}, 0},
      {48, {0, 4, 0, 0, 0, 1}, {"NET_DVR_PTZControl(1, 21, 1) -> 1"}, 1},
      {49, {0, 4, 0, 0, 0, 0}, {"NET_DVR_PTZControl(1, 21, 1) -> 1"}, 1},
      {50, {0, 4, 0, 0, 0, 0}, {}, 0},
      {52, {0, 4, 0, 0, 0, 0}, {}, 0},
      {53, {1, 2, 0, 0, 0, 1}, {"NET_DVR_PTZControlWithSpeed(1, 3, 0, 1) -> 1"}, 0},
      {53, {0, 2, 0, 0, 0, 1}, {"NET_DVR_PTZControlWithSpeed(1, 2, 0, 1) -> 1"}, 0},
      {53, {2, 2, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 2, 0, 1) -> 1"}, 0},
      {54, {1, 2, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 3, 1, 1) -> 1"}, 1},
      {54, {0, 2, 0, 0, 0, 0}, {"NET_DVR_PTZControlWithSpeed(1, 2, 1, 1) -> 1"}, 1},
      {55, {0, 4, 0, 0, 0, 0}, {}, 0},
      {67, {0, 4, 0, 0, 0, 0}, {}, 0},
      {68, {0, 4, 0, 0, 0, 0}, {}, 0},
      {-1, {0, 4, 0, 0, 0, 0}, {}, 0},
  };
  for (const PtzCase& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    Sim_JournalClear();
    DiagCapture diag;
    PtzParam param = Param(c.param);
    EXPECT_EQ(Kvs_SendPtzCtrl(1000, 1, c.code, &param, nullptr, 1, 0), !c.calls.empty());
    EXPECT_EQ(Journal(), c.calls);
    EXPECT_EQ(param.stopFlag, c.stopAfter);
    PtzParam rest = Param(c.param);
    rest.stopFlag = param.stopFlag;
    EXPECT_EQ(std::memcmp(&param, &rest, sizeof param), 0);  // nothing else is written
    EXPECT_TRUE(diag.Has("PtzCmdCtrl-----------" + std::to_string(c.code)));
  }
}

TEST_F(Ptz, ARefusedMoveWritesTheVendorCode) {
  Sim_FaultNext("NET_DVR_PTZControlWithSpeed", 0);
  Sim_FaultError("NET_DVR_PTZControlWithSpeed", 23);
  DiagCapture diag;
  PtzParam param = Param({0, 6, 0, 0, 0, 0});
  EXPECT_FALSE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_TILT_UP, &param, nullptr, 0, 0));
  EXPECT_TRUE(diag.Has("lError23"));
  // Other refused calls write no such line.
  Sim_FaultNext("NET_DVR_PTZPreset", 0);
  param.speedOrPreset = 5;
  DiagCapture quiet;
  EXPECT_FALSE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_GOTO_PRESET, &param, nullptr, 0, 0));
  for (const auto& line : quiet.Lines()) EXPECT_EQ(line.rfind("lError", 0), std::string::npos) << line;
}

TEST_F(Ptz, AddingACruisePointStopsWhenTheFirstStepFails) {
  Sim_FaultNext("NET_DVR_PTZCruise", 0);
  PtzParam param = Param({4, 6, 10, 20, 2, 0});
  EXPECT_FALSE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_ADD_CRUISE_POINT, &param, nullptr, 0, 0));
  EXPECT_EQ(Journal(), Lines{"NET_DVR_PTZCruise(1, 30, 4, 3, 6) -> 0"});
  // A refused dwell or speed makes the answer false; the speed is still sent after a refused
  // dwell.
  Sim_JournalClear();
  Sim_FaultCall("NET_DVR_PTZCruise", 2, 0);
  EXPECT_FALSE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_ADD_CRUISE_POINT, &param, nullptr, 0, 0));
  EXPECT_EQ(Journal().back(), "NET_DVR_PTZCruise(1, 32, 4, 3, 20) -> 1");
  Sim_FaultCall("NET_DVR_PTZCruise", 3, 0);
  EXPECT_FALSE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_ADD_CRUISE_POINT, &param, nullptr, 0, 0));
  EXPECT_EQ(Journal().size(), 6u);
  EXPECT_TRUE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_ADD_CRUISE_POINT, &param, nullptr, 0, 0));
}

// Routes 1 (two points) and 31 (one point) are set through command 37; the read-out asks for
// every route of device channel 34 by login id, fills what answered and leaves the rest alone.
TEST_F(Ptz, TheCruiseReadOutFillsTheRoutesThatAnswered) {
  struct Point {
    int route, index, preset, dwell, speed;
  };
  for (const Point& p : {Point{1, 0, 5, 10, 20}, Point{1, 1, 6, 11, 21}, Point{31, 0, 9, 12, 22}}) {
    PtzParam param = Param({p.route, p.preset, p.dwell, p.speed, p.index, 0});
    ASSERT_TRUE(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_ADD_CRUISE_POINT, &param, nullptr, 0, 0));
  }
  const uint8_t kFill = 0xee;
  for (bool route32Fails : {false, true}) {
    SCOPED_TRACE(route32Fails ? "route 32 fails" : "all routes answer");
    Sim_JournalClear();
    if (route32Fails) Sim_FaultCall("NET_DVR_GetPTZCruise", 32, 0);
    std::vector<CruiseRoute> routes(KVS_CRUISE_ROUTE_COUNT);
    std::memset(routes.data(), kFill, routes.size() * sizeof(CruiseRoute));
    PtzParam param{};
    EXPECT_EQ(Kvs_SendPtzCtrl(1000, 1, KVS_PTZ_READ_CRUISES, &param, routes.data(), 0, 0), !route32Fails);
    Lines journal = Journal();
    ASSERT_EQ(journal.size(), 32u);
    for (int r = 1; r <= 32; ++r)
      EXPECT_EQ(journal[static_cast<size_t>(r - 1)], "NET_DVR_GetPTZCruise(0, 34, " + std::to_string(r) + ", ptr) -> " +
                                                         (route32Fails && r == 32 ? "0" : "1"));

    CruiseRoute expected[KVS_CRUISE_ROUTE_COUNT];
    std::memset(expected, kFill, sizeof expected);
    for (int r = 0; r < (route32Fails ? 31 : 32); ++r) expected[r].pointCount = 0;
    expected[0].routeNumber = 1;
    expected[0].pointCount = 2;
    expected[0].points[0] = {0, 5, 20, 10, {}};
    expected[0].points[1] = {1, 6, 21, 11, {}};
    expected[30].routeNumber = 31;
    expected[30].pointCount = 1;
    expected[30].points[0] = {0, 9, 22, 12, {}};
    for (int r = 0; r < KVS_CRUISE_ROUTE_COUNT; ++r) {
      for (auto* points : {&expected[r].points[0], &expected[r].points[1]})
        std::memset(points->reserved4, kFill, sizeof points->reserved4);
      EXPECT_EQ(std::memcmp(&routes[static_cast<size_t>(r)], &expected[r], sizeof(CruiseRoute)), 0) << "route " << r + 1;
    }
  }
}

// Without a live view on the channel (or with no such channel slot) PTZ calls nothing.
TEST_F(Ptz, WithoutALiveViewOnTheChannelNothingIsSent) {
  int error = 0;
  ASSERT_EQ(Kvs_StartRealPlay(1000, 3, 0, 0, nullptr, nullptr, &error), 1003);
  ASSERT_TRUE(Kvs_StopRealPlay(1003, 0, 0));
  Sim_JournalClear();
  std::vector<CruiseRoute> routes(KVS_CRUISE_ROUTE_COUNT);
  const struct {
    const char* what;
    int login, channel, code;
  } cases[] = {
      {"channel never opened", 1000, 2, KVS_PTZ_TILT_UP},
      {"view stopped", 1000, 3, KVS_PTZ_TILT_UP},
      {"cruise read-out without a view", 1000, 2, KVS_PTZ_READ_CRUISES},
      {"channel 64", 1000, 64, KVS_PTZ_TILT_UP},
      {"channel -1", 1000, -1, KVS_PTZ_TILT_UP},
      {"live number as login", 1001, 0, KVS_PTZ_TILT_UP},
      {"never handed out", 1500, 0, KVS_PTZ_TILT_UP},
      {"zero", 0, 0, KVS_PTZ_TILT_UP},
  };
  for (const auto& c : cases) {
    PtzParam param = Param({0, 4, 0, 0, 0, 0});
    EXPECT_FALSE(Kvs_SendPtzCtrl(c.login, c.channel, c.code, &param, routes.data(), 0, 0)) << c.what;
  }
  EXPECT_EQ(Journal(), Lines{});
}

// A view on host channel 64 or above is opened but PTZ cannot address it.
TEST_F(Ptz, ViewsBeyondChannel63AreNotRecorded) {
  ASSERT_EQ(Sim_DeviceSet(hctest::kNvr, "ip-channels", "70"), 0);
  ASSERT_EQ(Login(), 1003);  // vendor login 1 sees 70 channels
  int error = 0;
  ASSERT_EQ(Kvs_StartRealPlay(1003, 64, 0, 0, nullptr, nullptr, &error), 1004);
  Sim_JournalClear();
  PtzParam param = Param({0, 4, 0, 0, 0, 0});
  EXPECT_FALSE(Kvs_SendPtzCtrl(1003, 64, KVS_PTZ_TILT_UP, &param, nullptr, 0, 0));
  EXPECT_EQ(Journal(), Lines{});
}

}  // namespace
