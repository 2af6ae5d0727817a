// Vendor records larger than our declarations: with NetSdkModule's stand-in filling every
// record it fills through a bare pointer to twice our size (the login's device information, the
// device kind record, the channel block), nothing is written past the adapter's buffers (the
// sanitizer builds report any such write), and what the host receives is what it receives at
// our size.
#include <cstring>
#include <vector>

#include "kvsdk_test_support.h"
#include "login_test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// What the host receives from those records: the login's DevLoginInfo, the configuration
// records of id 31 (device information, with the kind record's naming rule), id 33 (the kind
// record as is) and id 52 (the channel block of channel 1).
struct Seen {
  DevLoginInfo login{};
  bool read31 = false, read33 = false, read52 = false;
  Bytes info = Bytes(4096, 0);
  Bytes kind = Bytes(4096, 0);
  Bytes channelBlock = Bytes(16384, 0);
};

class OversizedRecords : public kvsdk_test::KvsdkTest {
 protected:
  static Seen Observe(bool oversized) {
    Fresh();
    Sim_OversizeOutRecords(oversized ? 1 : 0);
    Seen seen;
    EXPECT_TRUE(Kvs_InitSDK(1));
    int error = 0;
    const int login = Kvs_LoginDevice("192.0.2.10", 6036, "admin", "123456", &seen.login, &error, 0);
    EXPECT_NE(login, 0) << error;
    seen.read31 = Kvs_GetDevConfig(login, 31, 0, nullptr, seen.info.data(), 0, 0, 0);
    seen.read33 = Kvs_GetDevConfig(login, 33, 0, nullptr, seen.kind.data(), 0, 0, 0);
    seen.read52 = Kvs_GetDevConfig(login, 52, 1, nullptr, seen.channelBlock.data(), 0, 0, 0);
    Kvs_Logout(login);
    return seen;
  }
};

TEST_F(OversizedRecords, FieldsReadFromRecordsTwiceOurSizeAreThoseOfOurSize) {
  const Seen plain = Observe(false);
  const Seen oversized = Observe(true);

  // The plain run read real values: the comparison below is not one of empty records.
  EXPECT_GT(plain.login.channelCount, 0);
  ASSERT_TRUE(plain.read31 && plain.read33 && plain.read52);
  EXPECT_NE(plain.info, Bytes(4096, 0));
  EXPECT_NE(plain.channelBlock, Bytes(16384, 0));

  EXPECT_EQ(std::memcmp(&oversized.login, &plain.login, sizeof plain.login), 0);
  EXPECT_TRUE(oversized.read31 && oversized.read33 && oversized.read52);
  EXPECT_EQ(oversized.info, plain.info);
  EXPECT_EQ(oversized.kind, plain.kind);
  EXPECT_EQ(oversized.channelBlock, plain.channelBlock);
}

// The texts the relay and cloud services fill without a size (the best relay server's address,
// the cloud service's address and its two server texts) and a page of cloud devices: a relay
// state query (which asks for the best relay server first) and a cloud login with a page of
// devices, with the services filling twice our sizes.
class OversizedServiceRecords : public kvsdk_login_test::LoginTest {
 protected:
  struct ServiceSeen {
    int relayAnswer = -99;
    DevStateEntry states[2] = {};
    bool cloudLogin = false;
    bool listed = false;
    int count = -1;
    CloudDevInfo devices[10] = {};
  };
  static ServiceSeen Observe(bool oversized) {
    Fresh();
    Sim_OversizeOutRecords(oversized ? 1 : 0);
    ServiceSeen seen;
    ConfigureRelay();
    std::strcpy(seen.states[0].deviceId, "KV000001NVR");
    std::strcpy(seen.states[1].deviceId, "KV000002IPC");
    seen.relayAnswer = KVS_HS_GerDevState(seen.states, 2);
    seen.cloudLogin = KVS_LoginKvUser("demo", "demo-pass");  // the built-in devices' cloud account
    seen.listed = KVS_GetKvDevList(0, 0, 10, seen.devices, &seen.count);
    return seen;
  }
};

TEST_F(OversizedServiceRecords, RelayAndCloudAnswersTwiceOurSizeGiveWhatOurSizeGives) {
  const ServiceSeen plain = Observe(false);
  const ServiceSeen oversized = Observe(true);
  ASSERT_EQ(plain.relayAnswer, KVS_DEVSTATE_DONE);
  ASSERT_EQ(plain.states[0].onlineState, 1);
  ASSERT_TRUE(plain.cloudLogin && plain.listed);
  ASSERT_GT(plain.count, 0);

  EXPECT_EQ(oversized.relayAnswer, plain.relayAnswer);
  EXPECT_EQ(std::memcmp(oversized.states, plain.states, sizeof plain.states), 0);
  EXPECT_TRUE(oversized.cloudLogin);
  EXPECT_TRUE(oversized.listed);
  ASSERT_EQ(oversized.count, plain.count);
  for (int i = 0; i < plain.count; ++i)
    EXPECT_EQ(std::memcmp(&oversized.devices[i], &plain.devices[i], sizeof(CloudDevInfo)), 0) << "device " << i;
}

}  // namespace
