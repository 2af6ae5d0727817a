// What the export layer itself does before the core sees a call, where it shows in the vendor
// calls or the results: the configuration exports' rewrites and the server-type dispatch.
#include <cstring>

#include "kvsdk_test_support.h"

namespace {

using kvsdk_test::Journal;
using Lines = std::vector<std::string>;

class ExportLayer : public kvsdk_test::KvsdkTest {};

// Over-the-net configuration always writes block 20, whatever the command.
TEST_F(ExportLayer, SetConfigOverNetAlwaysWritesBlockTwenty) {
  unsigned char block[144] = {};
  for (int command : {1, 7, 20}) {
    SCOPED_TRACE(command);
    Sim_JournalClear();
    Sim_FaultNext("SetConfigNoLogin", 5);
    EXPECT_EQ(KVS_SetConfigOverNet(command, 99, block, static_cast<int>(sizeof block), 98), 5);
    EXPECT_EQ(Journal(), Lines{"SetConfigNoLogin(20, -1, ptr, 144, 10000) -> 5"});
  }
}

// The configuration exports hand the dispatch their arguments in place: a raw read names the
// vendor block by the host's id with the default wait, a read without device access fills its
// record.
TEST_F(ExportLayer, DevConfigArgumentsReachTheDispatchInPlace) {
  unsigned char buffer[64] = {};
  EXPECT_FALSE(Kvs_GetDevConfig(7, 200, 3, nullptr, buffer, 0, 0, 1));
  EXPECT_EQ(Journal(), Lines{"GetConfig(7, 200, 3, ptr, 0, &0, 2000) -> 0"});

  Sim_JournalClear();
  int32_t constants[4] = {};
  EXPECT_TRUE(Kvs_GetDevConfig(7, 2, -1, nullptr, constants, 0, 0, 0));
  EXPECT_EQ(constants[0], 1);
  EXPECT_EQ(constants[3], 8000);
  EXPECT_EQ(Journal(), Lines{});

  Sim_FaultNext("SetConfig", 1);
  EXPECT_TRUE(Kvs_SetDevConfig(7, 201, 2, buffer, 0, 1));
  EXPECT_EQ(Journal(), Lines{"SetConfig(7, 201, 2, ptr, 0, 2000) -> 1"});
}

// Type 2 and unknown types answer true; type 3 answers whether the relay configuration step
// answered 0 (it answers -1).
TEST_F(ExportLayer, P2PServerAddressDispatchesOnTheServerType) {
  EXPECT_TRUE(KVS_InitP2PServerAddress("198.51.100.7", 1234, "user", "secret", 2));
  EXPECT_FALSE(KVS_InitP2PServerAddress("198.51.100.7", 1234, "user", "secret", 3));
  EXPECT_TRUE(KVS_InitP2PServerAddress("198.51.100.7", 1234, "user", "secret", 5));
  EXPECT_TRUE(KVS_InitP2PServerAddress(nullptr, 0, nullptr, nullptr, 0));
  EXPECT_EQ(Journal(), Lines{});
}

TEST_F(ExportLayer, IoControlIsAlwaysFalseWithoutVendorCall) {
  EXPECT_FALSE(Kvs_IoControl(0, 0, 0, 0));
  EXPECT_FALSE(Kvs_IoControl(-1, 1, 2, 3));
  EXPECT_EQ(Journal(), Lines{});
}

}  // namespace
