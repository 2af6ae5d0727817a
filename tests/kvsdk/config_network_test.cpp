// Network settings: the dotted-quad parser, ids 41, 47 and 158.
#include <gtest/gtest.h>

#include <optional>

#include "config_fake_vendor.h"
#include "kvsdk/config/config_handlers.h"

namespace kvs::config::testing {
namespace {

// ---- dotted quads --------------------------------------------------------------------------

struct QuadCase {
    // The raw text goes to the parser unchanged, so spaces, signs and trailing letters belong to
    // the case.
    std::string text;
    std::optional<Ipv4Bytes> expected;  // nullopt: no address
};
// The instantiation below runs these as Texts/DottedQuad, which keeps them apart from the plain
// TEST that shares the suite name.
class DottedQuad : public ::testing::TestWithParam<QuadCase> {};

TEST_P(DottedQuad, TakesFourOctetsOfUpToThreeDigitsEachAtMost255) {
    EXPECT_EQ(ParseDottedQuad(GetParam().text), GetParam().expected) << GetParam().text;
}

// Leading zeros are decimal, not octal: "010" is 10, not 8. "..3." has the right three dots but
// empty octets, so counting dots is not enough. "0001" would be 1 in value and still fails on its
// length.
INSTANTIATE_TEST_SUITE_P(Texts, DottedQuad,
                         ::testing::Values(QuadCase{"192.168.1.10", Ipv4Bytes{192, 168, 1, 10}},
                                           QuadCase{"255.255.255.255", Ipv4Bytes{255, 255, 255, 255}},
                                           QuadCase{"0.0.0.0", Ipv4Bytes{0, 0, 0, 0}},
                                           QuadCase{"010.001.000.009", Ipv4Bytes{10, 1, 0, 9}},
                                           QuadCase{"300.1.2.3", std::nullopt},  // would wrap to 44
                                           QuadCase{"1.2.3.256", std::nullopt},
                                           QuadCase{"1.999.3.4", std::nullopt},
                                           QuadCase{"10.1.2", std::nullopt},     // fewer than three dots
                                           QuadCase{"", std::nullopt},
                                           QuadCase{"1.2.3.4.5", std::nullopt},
                                           QuadCase{"1.2.3.", std::nullopt},
                                           QuadCase{"..3.", std::nullopt},
                                           QuadCase{"1a.2.3.4", std::nullopt},
                                           QuadCase{"1.2.3.4x", std::nullopt},
                                           QuadCase{"0001.2.3.4", std::nullopt}, // four digits
                                           QuadCase{" 1.2.3.4", std::nullopt},
                                           QuadCase{"1.2.-3.4", std::nullopt}));

TEST(DottedQuad, FormatsTheBytesInOrder) {
    EXPECT_EQ(FormatDottedQuad({192, 168, 1, 10}), "192.168.1.10");
    EXPECT_EQ(FormatDottedQuad({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(FormatDottedQuad({255, 255, 255, 255}), "255.255.255.255");
}

// ---- id 41 ---------------------------------------------------------------------------------

void SeedNetwork(FakeVendor& v) {
    // Fills the two device blocks behind id 41. The patterned background matters: tests compare
    // the bytes around the known fields to show that a write kept what the device had.
    Bytes& net = v.Block(20, -1, 144);
    net = Pattern(144, 1);
    const std::uint8_t a1[] = {192, 168, 1, 10}, a2[] = {255, 255, 255, 0}, a3[] = {192, 168, 1, 1};
    std::copy(std::begin(a1), std::end(a1), net.begin() + 64);
    std::copy(std::begin(a2), std::end(a2), net.begin() + 68);
    std::copy(std::begin(a3), std::end(a3), net.begin() + 72);
    // The first two values swap places between the layouts: block offset 76 pairs with host offset
    // 96, and block offset 80 with host offset 92. Offset 88 pairs with host offset 100.
    PutI32(net, 76, 8000);
    PutI32(net, 80, 80);
    PutI32(net, 88, 9000);
    // Clears the 32-byte name field, offsets 109 to 140, so that no pattern bytes are left behind
    // the name.
    std::fill(net.begin() + 109, net.begin() + 141, 0);
    PutText(net, 109, "dev-name");
    Bytes& sw = v.Block(37, -1, 144);
    sw = Pattern(144, 3);
    // The 5 is there to show that a read turns a nonzero switch into 1. The four values sit at the
    // start of 36-byte records, at offsets 0, 36, 72 and 108.
    const std::int32_t switches[] = {1, 0, 5, 0};
    for (int k = 0; k < 4; ++k) PutI32(sw, 36 * k, switches[k]);
}

TEST(NetParams, ReadConvertsAddressesValuesAndSwitches) {
    FakeDevice device;
    SeedNetwork(device.vendor);
    // A nonzero word at offset 60 of block 9 is what lets the read go on to the switches in block
    // 37.
    PutI32(device.vendor.Block(9, -1, 252), 60, 1);
    // The 0xEE filler exposes bytes that the handler fails to write.
    Bytes host(112, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 41, 3, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(GetText(host, 0, 20), "192.168.1.10");
    // The address text has 12 characters, so a zero in the field's last byte shows that the rest
    // of the field was cleared too, not left at 0xEE.
    EXPECT_EQ(host[19], 0);
    EXPECT_EQ(GetText(host, 20, 20), "255.255.255.0");
    EXPECT_EQ(GetText(host, 40, 20), "192.168.1.1");
    EXPECT_EQ(GetText(host, 60, 32), "dev-name");
    EXPECT_EQ(GetI32(host, 92), 80);
    EXPECT_EQ(GetI32(host, 96), 8000);
    EXPECT_EQ(GetI32(host, 100), 9000);
    EXPECT_EQ(GetI32(host, 104), 1);
    // Device switches 1, 0, 5, 0 become one byte apiece, with 5 reduced to 1.
    EXPECT_EQ(Bytes(host.begin() + 108, host.end()), (Bytes{1, 0, 1, 0}));
    // The caller passes 3, yet the blocks are asked for with -1. The order counts as well: network
    // block, then capability, then switches.
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(20, -1, 144, 2000) -> 144",
                                                             "GetConfig(9, -1, 252, 1000) -> 252",
                                                             "GetConfig(37, -1, 144, 2000) -> 144"}));
}

TEST(NetParams, ReadWithoutTheSwitchCapabilityLeavesSwitchesOff) {
    FakeDevice device;
    SeedNetwork(device.vendor);
    device.vendor.Block(9, -1, 252);  // word 60 is 0
    Bytes host(112, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 41, 0, nullptr, host.data(), 700, 0, false));
    EXPECT_EQ(Bytes(host.begin() + 108, host.end()), (Bytes{0, 0, 0, 0}));
    // Two reads mean that block 37 was not asked for, although the seed has switches turned on
    // there.
    EXPECT_TRUE(device.vendor.CallsOf("GetConfig").size() == 2);

    // A failed capability read counts as no capability: the switches are off and the call as a
    // whole still succeeds.
    FakeDevice noCaps;  // block 9 does not read either
    SeedNetwork(noCaps.vendor);
    ASSERT_TRUE(GetDevConfig(noCaps.context, 1, 41, 0, nullptr, host.data(), 700, 0, false));
    EXPECT_EQ(Bytes(host.begin() + 108, host.end()), (Bytes{0, 0, 0, 0}));
}

// Nothing is seeded, so the first read fails. The handler has to stop there, before the capability
// read and before it stores anything in the host record.
TEST(NetParams, FailedNetworkReadLeavesTheHostAlone) {
    FakeDevice device;
    Bytes host(112, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 41, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, Bytes(112, 0xEE));
    EXPECT_EQ(device.vendor.calls.size(), 1u);
}

// Builds a host record for id 41: three 20-byte address texts, a 32-byte name at 60, three
// integers from 92 and four switch bytes from 108. The values differ from those in SeedNetwork, so
// a field that was not carried over shows up. The zero fill ends the texts.
Bytes NetParamRecord() {
    Bytes host(112, 0);
    PutText(host, 0, "10.0.0.5");
    PutText(host, 20, "255.0.0.0");
    PutText(host, 40, "10.0.0.1");
    PutText(host, 60, "new-name");
    PutI32(host, 92, 81);
    PutI32(host, 96, 8001);
    PutI32(host, 100, 9001);
    host[108] = 0;
    host[109] = 1;
    host[110] = 0;
    // A 2 checks that a write passes the switch value on as it is, whereas a read would reduce it
    // to 1.
    host[111] = 2;
    return host;
}

TEST(NetParams, WriteReadsThenWritesBlocks20And37) {
    FakeDevice device;
    SeedNetwork(device.vendor);
    // These are copies, not references, because the write changes the blocks in place.
    const Bytes before = device.vendor.blocks.at({20, -1});
    const Bytes switchesBefore = device.vendor.blocks.at({37, -1});
    Bytes host = NetParamRecord();
    ASSERT_TRUE(SetDevConfig(device.context, 1, 41, -1, host.data(), 0, false));
    // Both blocks are written whole, so each is read first to supply the bytes the host record
    // doesn't have. Block 9 is not consulted: the write sends switches without the capability
    // check that a read makes.
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(20, -1, 144, -1) -> 144",
                                                             "SetConfig(20, -1, 144, 1000) -> 144",
                                                             "GetConfig(37, -1, 144, 1000) -> 144",
                                                             "SetConfig(37, -1, 144, 1000) -> 144"}));
    const Bytes& net = device.vendor.blocks.at({20, -1});
    EXPECT_EQ(Bytes(net.begin() + 64, net.begin() + 76), (Bytes{10, 0, 0, 5, 255, 0, 0, 0, 10, 0, 0, 1}));
    EXPECT_EQ(GetI32(net, 76), 8001);
    EXPECT_EQ(GetI32(net, 80), 81);
    EXPECT_EQ(GetI32(net, 88), 9001);
    EXPECT_EQ(GetText(net, 109, 32), "new-name");
    // Everything else is as the device had it.
    EXPECT_EQ(Bytes(net.begin(), net.begin() + 64), Bytes(before.begin(), before.begin() + 64));
    // These 17 bytes lie between the last integer, which ends at 91, and the name at 109, and have
    // no counterpart in the host record.
    EXPECT_EQ(Bytes(net.begin() + 92, net.begin() + 109), Bytes(before.begin() + 92, before.begin() + 109));
    const Bytes& sw = device.vendor.blocks.at({37, -1});
    // A host byte is widened to a 32-bit word at the start of its 36-byte record; the rest of the
    // record stays as read.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(GetI32(sw, 36 * k), host[108 + k]) << k;
    EXPECT_EQ(Bytes(sw.begin() + 4, sw.begin() + 36), Bytes(switchesBefore.begin() + 4, switchesBefore.begin() + 36));
}

// Option 1 takes the three addresses and also the value at host offset 92, which goes to block
// offset 80. The other two integers, the name and the switches stay as the device had them.
TEST(NetParams, AddressesOnlyLeavesTextValuesAndSwitchesAsRead) {
    FakeDevice device;
    SeedNetwork(device.vendor);
    const Bytes before = device.vendor.blocks.at({20, -1});
    const Bytes switchesBefore = device.vendor.blocks.at({37, -1});
    Bytes host = NetParamRecord();
    ASSERT_TRUE(SetDevConfig(device.context, 1, 41, -1, host.data(), 1, false));
    const Bytes& net = device.vendor.blocks.at({20, -1});
    EXPECT_EQ(Bytes(net.begin() + 64, net.begin() + 76), (Bytes{10, 0, 0, 5, 255, 0, 0, 0, 10, 0, 0, 1}));
    EXPECT_EQ(GetI32(net, 80), 81);
    EXPECT_EQ(GetI32(net, 76), 8000);
    EXPECT_EQ(GetI32(net, 88), 9000);
    EXPECT_EQ(GetText(net, 109, 32), "dev-name");
    // From offset 84 to the end the block is byte for byte as before, which covers the integer at
    // 88 and the name.
    EXPECT_EQ(Bytes(net.begin() + 84, net.end()), Bytes(before.begin() + 84, before.end()));
    EXPECT_EQ(device.vendor.blocks.at({37, -1}), switchesBefore);
    // A single read shows that block 37 is skipped altogether, not read and written back
    // unchanged.
    EXPECT_TRUE(device.vendor.CallsOf("GetConfig").size() == 1);
}

TEST(NetParams, WriteAnswerDependsOnTheNetworkRead) {
    // The network write's own answer does not count: the device may drop the connection when it
    // takes a new address.
    FakeDevice device;
    SeedNetwork(device.vendor);
    device.vendor.FailNext("SetConfig", 20, -1);
    Bytes host = NetParamRecord();
    EXPECT_TRUE(SetDevConfig(device.context, 1, 41, 4, host.data(), 0, false));
    // Unlike the read, the write hands the caller's 4 on to the device calls. The switch write
    // still follows the failed network write.
    EXPECT_EQ(device.vendor.CallsOf("SetConfig"), (std::vector<std::string>{"SetConfig(20, 4, 144, 1000) -> -1",
                                                                            "SetConfig(37, 4, 144, 1000) -> 144"}));

    // A network block that does not read is not written, and the answer is false; the switches
    // still go out.
    FakeDevice failing;
    SeedNetwork(failing.vendor);
    // Zero and negative results both count as a failed read.
    for (int result : {0, -7}) {
        // The device is reused between rounds, so the log is emptied to leave the calls of the
        // current round.
        failing.vendor.calls.clear();
        failing.vendor.FailNext("GetConfig", 20, result);
        EXPECT_FALSE(SetDevConfig(failing.context, 1, 41, -1, host.data(), 0, false)) << result;
        EXPECT_EQ(failing.vendor.CallsOf("SetConfig"),
                  std::vector<std::string>{"SetConfig(37, -1, 144, 1000) -> 144"});
    }
}

// A write with an address that is no dotted quad is refused before the device is touched, in
// both modes and for each of the three addresses.
TEST(NetParams, WriteWithAMalformedAddressIsRefusedWithoutDeviceAccess) {
    for (const std::size_t field : {0u, 20u, 40u}) {
        // One text per kind of error: an octet above 255, an octet missing, and a stray character
        // at the end.
        for (const char* text : {"300.0.0.5", "10.0.0", "10.0.0.5x"}) {
            for (const int option : {0, 1}) {
                SCOPED_TRACE(std::to_string(field) + " " + text + " option " + std::to_string(option));
                FakeDevice device;
                SeedNetwork(device.vendor);
                Bytes host = NetParamRecord();
                std::fill(host.begin() + static_cast<std::ptrdiff_t>(field),
                          host.begin() + static_cast<std::ptrdiff_t>(field + 20), 0);
                PutText(host, field, text);
                EXPECT_FALSE(SetDevConfig(device.context, 1, 41, -1, host.data(), option, false));
                // An empty log rules out reads too, so all three addresses have to be parsed
                // before block 20 is fetched.
                EXPECT_EQ(device.vendor.calls, std::vector<std::string>{});
            }
        }
    }
}

TEST(NetParams, LongTextIsCutToFitWithItsNul) {
    FakeDevice device;
    SeedNetwork(device.vendor);
    Bytes host = NetParamRecord();
    // With no NUL in the field, the copy has to stop at the field's end, or it would run on into
    // the integer at 92.
    std::fill(host.begin() + 60, host.begin() + 92, 'x');  // 32 bytes, no NUL
    ASSERT_TRUE(SetDevConfig(device.context, 1, 41, -1, host.data(), 0, false));
    const Bytes& net = device.vendor.blocks.at({20, -1});
    EXPECT_EQ(GetText(net, 109, 32), std::string(31, 'x'));
    // Offset 140 is the last byte of the name field, 109 + 31, so 31 characters survive and the
    // NUL takes the final place.
    EXPECT_EQ(net[140], 0);
}

// ---- id 47 ---------------------------------------------------------------------------------

TEST(DeviceSettings, ReadPatchesBlock18WithTheNetworkHead) {
    FakeDevice device;
    // The two patterns start from different seeds, so the result shows which block a byte came
    // from.
    device.vendor.blocks[{18, 0}] = Pattern(192, 1);
    device.vendor.blocks[{20, -1}] = Pattern(144, 100);
    Bytes host(192, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 47, 5, nullptr, host.data(), 0, 0, false));
    Bytes expected = Pattern(192, 1);
    const Bytes net = Pattern(144, 100);
    // The first 64 bytes of block 20 replace offsets 44 to 107 of block 18's data; the rest comes
    // from block 18 as read.
    std::copy(net.begin(), net.begin() + 64, expected.begin() + 44);
    EXPECT_EQ(host, expected);
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(18, 0, 192, 1000) -> 192",
                                                             "GetConfig(20, -1, 144, 2000) -> 144"}));

    // Block 20 is optional for this read: without it the host gets block 18 unpatched. The host
    // still held the patched bytes from the call before, so the comparison also shows that they
    // were overwritten.
    device.vendor.FailNext("GetConfig", 20, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 47, 5, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, Pattern(192, 1));

    // Block 18 is required: if it fails, the answer is false and the host buffer keeps its filler.
    device.vendor.FailNext("GetConfig", 18, -1);
    Bytes untouched(192, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 47, 5, nullptr, untouched.data(), 0, 0, false));
    EXPECT_EQ(untouched, Bytes(192, 0xEE));
}

// The reverse of the read. Block 20 is read first because the host record supplies just 64 of its
// 144 bytes; blocks 45 and 18 are filled from the host record alone and need no read.
TEST(DeviceSettings, WriteGoesToBlocks20And45And18) {
    FakeDevice device;
    device.vendor.blocks[{20, -1}] = Pattern(144, 100);
    Bytes host = Pattern(192, 7);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 47, 3, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(20, -1, 144, 2000) -> 144",
                                                             "SetConfig(20, -1, 144, 2000) -> 144",
                                                             "SetConfig(45, -1, 32, 2000) -> 32",
                                                             "SetConfig(18, 0, 192, 2000) -> 192"}));
    Bytes net = Pattern(144, 100);
    // Host offsets 44 to 107 go back to the head of block 20, and its remaining 80 bytes stay as
    // read.
    std::copy(host.begin() + 44, host.begin() + 108, net.begin());
    EXPECT_EQ(device.vendor.blocks.at({20, -1}), net);
    // The first 32 host bytes are sent twice, once as block 45 and again as the start of block 18.
    EXPECT_EQ(device.vendor.blocks.at({45, -1}), Bytes(host.begin(), host.begin() + 32));
    EXPECT_EQ(device.vendor.blocks.at({18, 0}), host);
}

TEST(DeviceSettings, WriteAnswersByBlock18WithTheRestartRule) {
    FakeDevice device;
    Bytes host = Pattern(192, 7);
    // Block 20 does not read: it is not written, and the answer does not depend on it.
    ASSERT_TRUE(SetDevConfig(device.context, 1, 47, 0, host.data(), 0, false));
    // rfind with position 0 tests for a prefix: it returns 0 just when the line begins with that
    // text.
    for (const std::string& line : device.vendor.calls) EXPECT_NE(line.rfind("SetConfig(20,", 0), 0u) << line;
    device.vendor.FailNext("SetConfig", 45, -1);
    // The result -11401 from block 18 is not treated as a failure: the handler follows it with a
    // DeviceControl call and answers true. The failed write of block 45 doesn't affect the answer.
    device.vendor.FailNext("SetConfig", 18, -11401);
    EXPECT_TRUE(SetDevConfig(device.context, 1, 47, 0, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls.back(), "DeviceControl(0, 5000) -> 1");
    // Another negative result from block 18 is a plain failure.
    device.vendor.FailNext("SetConfig", 18, -2);
    EXPECT_FALSE(SetDevConfig(device.context, 1, 47, 0, host.data(), 0, false));
}

// ---- id 158 --------------------------------------------------------------------------------

TEST(Addresses, ReadFillsTextsAndTail) {
    FakeDevice device;
    Bytes& block = device.vendor.Block(164, -1, 112);
    block = Pattern(112, 2);
    const std::uint8_t a[] = {172, 16, 0, 9, 172, 16, 0, 1, 8, 8, 8, 8};
    // Twelve octets in a row make three addresses, at block offsets 68, 72 and 76.
    std::copy(std::begin(a), std::end(a), block.begin() + 68);
    // The host size adds up as 1 leading byte, three texts of 20 bytes and a 32-byte tail: 93.
    Bytes host(93, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 158, 2, nullptr, host.data(), 0, 0, false));
    // The leading byte is not part of what the read fills in, so the caller's value survives.
    EXPECT_EQ(host[0], 0xEE);
    EXPECT_EQ(GetText(host, 1, 20), "172.16.0.9");
    EXPECT_EQ(GetText(host, 21, 20), "172.16.0.1");
    EXPECT_EQ(GetText(host, 41, 20), "8.8.8.8");
    // The tail is copied unconverted: block offsets 80 to 111 land at host offsets 61 to 92.
    EXPECT_EQ(Bytes(host.begin() + 61, host.end()), Bytes(block.begin() + 80, block.end()));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(164, -1, 112, 2000) -> 112"});

    // A result of 0 counts as a failure here too, and the host buffer must then stay as it was.
    device.vendor.FailNext("GetConfig", 164, 0);
    Bytes untouched(93, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 158, 2, nullptr, untouched.data(), 0, 0, false));
    EXPECT_EQ(untouched, Bytes(93, 0xEE));
}

}  // namespace
}  // namespace kvs::config::testing
