// The simulator core's services (the relay server of the model) and local port mappings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/sim.h"

namespace {

class SimServices : public ::testing::Test {
 protected:
  void SetUp() override { Sim_Reset(); }
  void TearDown() override { Sim_Reset(); }
};

TEST_F(SimServices, ServicesComeFromTheDevicesFileOrTheBuiltInSet) {
  auto relay = sim::FindService("relay");
  ASSERT_TRUE(relay.has_value());
  EXPECT_EQ(relay->name, "hs-relay");
  EXPECT_EQ(relay->port, 8888);
  // The fallback of -1 would show if the attribute were absent.
  EXPECT_EQ(relay->Number("connect-ms", -1), 100);

  const char* text =
      "[device cam]\nfamily = kv\naddress = 192.0.2.99\n"
      "[service lab-relay]\nkind = relay\naddress = 198.51.100.1\nport = 9000\nuser = u p\nbest-address = x\n";
  std::vector<sim::Device> devices;
  std::vector<sim::Service> services;
  std::string error;
  // Parsing fills only the vectors passed in; the active model keeps its built-in relay, which the
  // calls further down still find.
  ASSERT_TRUE(sim::ParseModel(text, devices, services, error)) << error;
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].address, "198.51.100.1");
  EXPECT_EQ(services[0].accounts.at(0).password, "p");
  EXPECT_EQ(services[0].Attribute("best-address"), "x");
  EXPECT_EQ(services[0].Number("best-address", 7), 7);  // not a number: the fallback
  EXPECT_FALSE(sim::ParseModel("[service s]\naddress = a\n", devices, services, error)) << "kind is required";

  char value[32];
  // Set by kind and read back by name: both keys reach the same service.
  ASSERT_EQ(Sim_ServiceSet("relay", "connect-ms", "5"), 0);
  ASSERT_EQ(Sim_ServiceGet("hs-relay", "connect-ms", value, sizeof value), 0);
  EXPECT_STREQ(value, "5");
  EXPECT_EQ(Sim_ServiceSet("hs-relay", "port", "many"), -1);
  EXPECT_EQ(Sim_ServiceSet("no-such-service", "port", "1"), -1);
  Sim_Reset();
  ASSERT_EQ(Sim_ServiceGet("relay", "connect-ms", value, sizeof value), 0);
  EXPECT_STREQ(value, "100");
}

TEST_F(SimServices, MappedPortsLeadToTheirDeviceUntilUnmapped) {
  int first = sim::MapPort("kv", "KV000001NVR");
  int second = sim::MapPort("kv", "KV000002IPC");
  EXPECT_EQ(first, 40000);
  EXPECT_NE(first, second);
  ASSERT_TRUE(sim::ResolveMappedPort(second).has_value());
  EXPECT_EQ(sim::ResolveMappedPort(second)->addressOrId, "KV000002IPC");
  EXPECT_TRUE(sim::UnmapPort(first));
  EXPECT_FALSE(sim::UnmapPort(first));
  EXPECT_FALSE(sim::ResolveMappedPort(first).has_value());
  EXPECT_NE(sim::MapPort("kv", "KV000003DVR"), first) << "a released port is not reused at once";
  // The second port was never unmapped, so this shows that a reset drops mappings still open.
  Sim_Reset();
  EXPECT_FALSE(sim::ResolveMappedPort(second).has_value());
}

}  // namespace
