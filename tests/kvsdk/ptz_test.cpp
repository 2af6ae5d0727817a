// PTZ control: every host code against the library code and the three values it must produce,
// the refused codes, and the call the export makes.
#include <climits>
#include <set>

#include "kvsdk/ptz.h"
#include "kvsdk_test_support.h"

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

// Parameters whose fields are all different, so that every value shows where it came from:
// route 3, speed 7 (derived 4), dwell 9, stop flag 1.
PtzParam Param(uint8_t stopFlag) {
  PtzParam p{};
  p.route = 3;
  p.speedOrPreset = 7;
  p.dwellTime = 9;
  p.pointSpeed = 11;
  p.pointIndex = 13;
  p.stopFlag = stopFlag;
  return p;
}

struct Case {
  int host;
  int vendor;
  int value1;
  int value2;
};

// With route 3 and speed 7 (derived speed 4); value 3 is always the dwell time 9.
const Case kCases[] = {
    {0, 0, 4, 3},   {1, 1, 4, 3},   {2, 2, 4, 3},   {3, 3, 4, 3},    // pan and tilt
    {32, 4, 4, 4},  {34, 5, 4, 4},  {33, 6, 4, 4},  {35, 7, 4, 4},   // diagonals
    {5, 8, 7, 3},   {4, 9, 7, 3},   {7, 10, 7, 3},  {6, 11, 7, 3},   // zoom, focus
    {8, 12, 7, 3},  {9, 13, 7, 3},                                    // iris
    {12, 17, 7, 3}, {13, 18, 7, 3}, {11, 19, 7, 3},                   // presets
    {40, 20, 7, 3}, {41, 21, 7, 3},                                   // auto pan
    {42, 22, 7, 3}, {43, 23, 7, 3}, {44, 24, 7, 3}, {45, 25, 7, 3},
    {37, 26, 3, 7}, {38, 27, 3, 7}, {39, 30, 3, 7},                   // cruise points
    {68, 32, 7, 3}, {67, 35, 7, 3},
};

TEST(PtzTable, EveryHostCodeGivesItsVendorCodeAndValues) {
  for (uint8_t stop : {0, 1}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << "host code " << c.host << " stop " << int(stop));
      kvsdk::PtzVendorCall call;
      ASSERT_TRUE(kvsdk::TranslatePtz(c.host, Param(stop), &call));
      EXPECT_EQ(call.code, c.vendor);
      EXPECT_EQ(call.value1, c.value1);
      EXPECT_EQ(call.value2, c.value2);
      EXPECT_EQ(call.value3, 9);
      EXPECT_EQ(call.stopFlag, stop);  // passed with every code
    }
  }
}

// Code 14 selects the library's code by the stop flag: 28 runs the cruise, 29 stops it.
TEST(PtzTable, RunCruiseSelectsByTheStopFlag) {
  kvsdk::PtzVendorCall call;
  ASSERT_TRUE(kvsdk::TranslatePtz(14, Param(0), &call));
  EXPECT_EQ(call.code, 28);
  EXPECT_EQ(call.value1, 3);
  EXPECT_EQ(call.value2, 7);
  ASSERT_TRUE(kvsdk::TranslatePtz(14, Param(1), &call));
  EXPECT_EQ(call.code, 29);
  EXPECT_EQ(call.value1, 3);
  EXPECT_EQ(call.value2, 7);
  PtzParam odd = Param(0);
  odd.stopFlag = 0x80;  // any non-zero byte stops
  ASSERT_TRUE(kvsdk::TranslatePtz(14, odd, &call));
  EXPECT_EQ(call.code, 29);
}

TEST(PtzTable, EveryOtherCodeIsRefused) {
  std::set<int> accepted = {14};
  for (const Case& c : kCases) accepted.insert(c.host);
  for (int code = -300; code <= 300; ++code) {
    if (accepted.count(code) != 0) continue;
    kvsdk::PtzVendorCall call;
    call.code = -77;
    EXPECT_FALSE(kvsdk::TranslatePtz(code, Param(0), &call)) << code;
    EXPECT_EQ(call.code, -77) << code;  // untouched
  }
  for (int code : {INT_MIN, INT_MAX}) {
    kvsdk::PtzVendorCall call;
    EXPECT_FALSE(kvsdk::TranslatePtz(code, Param(0), &call));
  }
}

TEST(PtzTable, DerivedSpeedHalvesTowardZeroPlusOne) {
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1},  {2, 2},  {3, 2},  {8, 5},
                                       {10, 6}, {-1, 1}, {-2, 0}, {-3, 0}, {255, 128},
                                       {INT_MAX, INT_MAX / 2 + 1}, {INT_MIN, INT_MIN / 2 + 1}};
  for (const auto& [speed, derived] : cases) EXPECT_EQ(kvsdk::DerivedPtzSpeed(speed), derived) << speed;
}

class PtzExport : public kvsdk_test::KvsdkTest {};

// The export reorders its arguments for the core; the library gets login, channel, code, the
// three values and the stop flag; its low byte is the answer.
TEST_F(PtzExport, CallsPtzControlWithTheTranslatedValues) {
  PtzParam p{};
  p.route = 3;
  p.speedOrPreset = 7;
  Sim_FaultNext("PtzControl", 1);
  EXPECT_TRUE(Kvs_SendPtzCtrl(5, 2, 0, &p, nullptr, 1, 0));
  p.speedOrPreset = 6;
  p.stopFlag = 1;
  EXPECT_FALSE(Kvs_SendPtzCtrl(5, 2, 11, &p, nullptr, 0, 1));  // the library refuses (0)
  EXPECT_FALSE(Kvs_SendPtzCtrl(5, 2, 32, &p, nullptr, 0, 0));
  EXPECT_EQ(Journal(), (Lines{"PtzControl(5, 2, 0, 4, 3, 0, 0) -> 1",
                              "PtzControl(5, 2, 19, 6, 3, 0, 1) -> 0",
                              "PtzControl(5, 2, 4, 4, 4, 0, 1) -> 0"}));
}

TEST_F(PtzExport, RefusedCodesMakeNoLibraryCall) {
  PtzParam p{};
  for (int code : {10, 15, 31, 36, 46, 53, 66, 69, -1}) EXPECT_FALSE(Kvs_SendPtzCtrl(5, 0, code, &p, nullptr, 0, 0));
  EXPECT_EQ(Journal(), Lines{});
}

// ---- The simulated head, through the export --------------------------------------------------

class PtzHead : public kvsdk_test::LoggedInTest {
 protected:
  std::string Head(int channel = 0) {
    char text[256] = {};
    EXPECT_EQ(Sim_DeviceGet("192.0.2.10", ("ptz-" + std::to_string(channel)).c_str(), text, sizeof text), 0);
    return text;
  }
  bool Send(int code, int speedOrPreset, uint8_t stop = 0, int route = 0, int channel = 0) {
    PtzParam p{};
    p.route = route;
    p.speedOrPreset = speedOrPreset;
    p.stopFlag = stop;
    return Kvs_SendPtzCtrl(login, channel, code, &p, nullptr, 0, 0);
  }
};

TEST_F(PtzHead, MovesStopsAndReturnsToAPreset) {
  ASSERT_TRUE(Send(KVS_PTZ_PAN_RIGHT, 4));  // derived speed 3
  EXPECT_EQ(Head().rfind("pan=3 tilt=0 zoom=1 focus=50 iris=50 moving=right", 0), 0u) << Head();
  ASSERT_TRUE(Send(KVS_PTZ_PAN_RIGHT, 4, KVS_PTZ_ACTION_STOP));
  EXPECT_NE(Head().find("moving=no"), std::string::npos) << Head();
  ASSERT_TRUE(Send(KVS_PTZ_SET_PRESET, 6));
  ASSERT_TRUE(Send(KVS_PTZ_UP_LEFT, 9));     // derived speed 5 both ways
  ASSERT_TRUE(Send(KVS_PTZ_ZOOM_IN, 0));
  EXPECT_EQ(Head().rfind("pan=358 tilt=5 zoom=2", 0), 0u) << Head();
  ASSERT_TRUE(Send(KVS_PTZ_GOTO_PRESET, 6));
  EXPECT_EQ(Head().rfind("pan=3 tilt=0 zoom=1", 0), 0u) << Head();
  EXPECT_NE(Head().find("presets=6"), std::string::npos);
  EXPECT_FALSE(Send(KVS_PTZ_GOTO_PRESET, 7));  // never set: the library refuses
  ASSERT_TRUE(Send(KVS_PTZ_CLEAR_PRESET, 6));
  EXPECT_FALSE(Send(KVS_PTZ_GOTO_PRESET, 6));
}

TEST_F(PtzHead, CruiseRoutesAndAutoPan) {
  ASSERT_TRUE(Send(KVS_PTZ_SET_PRESET, 2));
  EXPECT_FALSE(Send(KVS_PTZ_RUN_CRUISE, 0, 0, 1));  // route 1 has no points yet
  ASSERT_TRUE(Send(KVS_PTZ_ADD_CRUISE_POINT, 2, 0, 1));
  ASSERT_TRUE(Send(KVS_PTZ_ADD_CRUISE_POINT, 5, 0, 1));
  ASSERT_TRUE(Send(KVS_PTZ_RUN_CRUISE, 0, 0, 1));
  EXPECT_NE(Head().find("cruise=1 presets=2 routes=1:2,5"), std::string::npos) << Head();
  ASSERT_TRUE(Send(KVS_PTZ_RUN_CRUISE, 0, KVS_PTZ_ACTION_STOP, 1));  // code 29
  EXPECT_NE(Head().find("cruise=0"), std::string::npos) << Head();
  ASSERT_TRUE(Send(KVS_PTZ_DELETE_CRUISE_POINT, 5, 0, 1));
  EXPECT_NE(Head().find("routes=1:2"), std::string::npos) << Head();
  ASSERT_TRUE(Send(KVS_PTZ_AUTO_PAN_START, 0));
  EXPECT_NE(Head().find("autopan=yes"), std::string::npos) << Head();
  ASSERT_TRUE(Send(KVS_PTZ_VENDOR_ACTION_23, 0));
  EXPECT_NE(Head().find("last=23"), std::string::npos) << Head();
}

TEST_F(PtzHead, ChannelsHaveHeadsOfTheirOwnAndUnknownChannelsAreRefused) {
  ASSERT_TRUE(Send(KVS_PTZ_TILT_UP, 2, 0, 0, 3));
  EXPECT_EQ(Head(3).rfind("pan=0 tilt=2", 0), 0u) << Head(3);
  EXPECT_FALSE(Send(KVS_PTZ_TILT_UP, 2, 0, 0, 16));  // the NVR has 16 channels
  char text[8];
  EXPECT_EQ(Sim_DeviceGet("192.0.2.10", "ptz-0", text, sizeof text), -1);  // untouched
}

}  // namespace
