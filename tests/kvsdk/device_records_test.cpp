// The device-record table of the core: P2P bookkeeping per device text, never shrinking.
#include <cstring>

#include "kvsdk_test_support.h"

namespace {

GoolinkInfo Record(const char* text, int login, int port, int linkState, int type) {
  GoolinkInfo r;
  std::strncpy(r.deviceText, text, sizeof r.deviceText - 1);
  r.loginHandle = login;
  r.mappedPort = port;
  r.linkState = linkState;
  r.loginType = type;
  return r;
}

bool Same(const GoolinkInfo& a, const GoolinkInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class DeviceRecords : public kvsdk_test::KvsdkTest {
 protected:
  // The reference is a call in flight on the core: taken after the fresh start of SetUp and
  // dropped before the shut-down of TearDown, which would otherwise wait for it.
  void SetUp() override {
    KvsdkTest::SetUp();
    core = kvsdk::ObtainCore();
  }
  void TearDown() override {
    core.reset();
    KvsdkTest::TearDown();
  }
  std::shared_ptr<SDKKvConnect> core;
};

TEST_F(DeviceRecords, MissingRecordAnswersMinusOneAndLeavesTheCallersRecord) {
  kvsdk_test::DiagCapture diag;
  GoolinkInfo record;  // initial values
  EXPECT_EQ(core->FindGoolinkInfo("KV000001NVR", &record), -1);
  EXPECT_TRUE(Same(record, GoolinkInfo{}));
  EXPECT_EQ(record.linkState, -24);
  EXPECT_EQ(record.reserved88[0], -1);
  EXPECT_EQ(diag.Lines(), (std::vector<std::string>{"---FindGoolinkInfo-bystring---before lock----",
                                                     "---FindGoolinkInfo bystring ++++++ lock-in---"}));
  EXPECT_EQ(core->FindGoolinkInfoByLogin(0, &record), -1);
}

TEST_F(DeviceRecords, StoreInsertsOrReplacesByDeviceText) {
  core->StoreGoolinkInfo("KV000001NVR", Record("KV000001NVR", 11, 40001, 0, 3));
  core->StoreGoolinkInfo("KV000002IPC", Record("KV000002IPC", 12, 0, -24, 5));
  core->StoreGoolinkInfo("KV000001NVR", Record("KV000001NVR", 0, 0, -1, 3));

  GoolinkInfo found;
  ASSERT_EQ(core->FindGoolinkInfo("KV000001NVR", &found), 0);
  EXPECT_TRUE(Same(found, Record("KV000001NVR", 0, 0, -1, 3)));
  ASSERT_EQ(core->FindGoolinkInfo("KV000002IPC", &found), 0);
  EXPECT_EQ(found.loginHandle, 12);
  EXPECT_EQ(core->FindGoolinkInfo("KV000003DVR", &found), -1);
  EXPECT_EQ(core->FindGoolinkInfo(nullptr, &found), -1);
}

// By login handle the table is walked in key order: the first match wins.
TEST_F(DeviceRecords, FindByLoginTakesTheFirstMatchInKeyOrder) {
  core->StoreGoolinkInfo("b-device", Record("b-device", 21, 1, 0, 3));
  core->StoreGoolinkInfo("a-device", Record("a-device", 21, 2, 0, 5));
  core->StoreGoolinkInfo("c-device", Record("c-device", 22, 3, 0, 6));
  GoolinkInfo found;
  ASSERT_EQ(core->FindGoolinkInfoByLogin(21, &found), 0);
  EXPECT_STREQ(found.deviceText, "a-device");
  ASSERT_EQ(core->FindGoolinkInfoByLogin(22, &found), 0);
  EXPECT_EQ(found.loginType, 6);
  EXPECT_EQ(core->FindGoolinkInfoByLogin(23, &found), -1);
  EXPECT_EQ(found.loginType, 6);  // untouched by the miss
}

}  // namespace
