// Device information and capabilities: ids 1, 2, 31, 33, 34 and 110.
#include <gtest/gtest.h>

#include <limits>

#include "config_fake_vendor.h"

namespace kvs::config::testing {
namespace {

// Checks how GetDevConfig turns vendor answers into host records for the device information ids,
// using a fake vendor in place of a device. Each test builds its own FakeDevice and loads the
// blocks or records before the call, because the conversion reads them during the call. It then
// compares the host bytes by offset and, in many tests, the vendor's call log, which also fixes
// the order and the waits of the reads. Host buffers start as 0xEE so that a byte left alone can
// be told from one cleared to zero. Failure paths are forced by FailNext, by an answer flag or by
// leaving a block out.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";         // two characters in code page 936
const std::string kUtf8Chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // the same in UTF-8
const std::string kGbkAlpha = "\xA6\xC1";                   // a Greek letter: two bytes in UTF-8 as well
const std::string kUtf8Alpha = "\xCE\xB1";

// True when no byte differs from the fill, so a refused or failed call can be shown to have
// written nothing. The fill must match the one the buffer was created with. A write of the fill
// value itself would go unnoticed, and an empty buffer passes.
bool Untouched(const Bytes& b, std::uint8_t fill = 0xEE) {
    return std::all_of(b.begin(), b.end(), [fill](std::uint8_t x) { return x == fill; });
}

// ---- id 1 ----------------------------------------------------------------------------------

TEST(ChannelNames, ConvertsEverySlotToUtf8WithItsIndex) {
    FakeDevice device;
    // The vendor block is 64 slots of 64 bytes. The host record is 64 entries of 132 bytes, an
    // int32 index followed by a 128-byte text, which gives the 8448 bytes below. Slot 5 therefore
    // starts at 320 in the block and its entry at 660 in the record.
    Bytes& titles = device.vendor.Block(31, 2, 4096);
    PutText(titles, 0, "Cam1");
    PutText(titles, 5 * 64, kGbkChinese + "-" + kGbkAlpha);
    std::fill(titles.begin() + 63 * 64, titles.end(), 'A');  // a full slot without NUL
    for (int i = 0; i < 32; ++i) PutText(titles, 7 * 64 + 2 * i, kGbkChinese.substr(0, 2));  // 32 characters
    Bytes host(8448, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 1, 2, nullptr, host.data(), 0, 0, false));
    // A host wait of 0 reaches the vendor as 1000 ms for this block, while the device information
    // block gets 2000.
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(31, 2, 4096, 1000) -> 4096"});
    for (int k = 0; k < 64; ++k) EXPECT_EQ(GetI32(host, k * 132), k);
    EXPECT_EQ(GetText(host, 4, 128), "Cam1");
    EXPECT_EQ(GetText(host, 5 * 132 + 4, 128), kUtf8Chinese + "-" + kUtf8Alpha);
    EXPECT_EQ(GetText(host, 63 * 132 + 4, 128), std::string(64, 'A'));
    // Two-byte characters grow to three bytes in UTF-8: the 64 bytes of slot 7 become 96, which
    // still fit the 128-byte field. A conversion limited to the slot's own width would cut this
    // text.
    std::string chinese32;
    for (int i = 0; i < 32; ++i) chinese32 += kUtf8Chinese.substr(0, 3);
    EXPECT_EQ(GetText(host, 7 * 132 + 4, 128), chinese32);
    EXPECT_EQ(GetText(host, 1 * 132 + 4, 128), "");
    EXPECT_EQ(host[1 * 132 + 4 + 127], 0);  // cleared field, not left as the host had it

    // An answer of 0 counts as a failed read here, and the record must then stay as the host
    // passed it, without even the indexes filled in.
    device.vendor.FailNext("GetConfig", 31, 0);
    Bytes untouched(8448, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 1, 2, nullptr, untouched.data(), 0, 0, false));
    EXPECT_TRUE(Untouched(untouched));
}

// ---- id 2 ----------------------------------------------------------------------------------

TEST(Constants, NeedNoDevice) {
    FakeDevice device;
    Bytes host(16, 0xEE);
    // The channel is -1 and no block is loaded, so the four values cannot come from the device.
    // The empty call log confirms it.
    ASSERT_TRUE(GetDevConfig(device.context, 1, 2, -1, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ((std::vector<std::int32_t>{GetI32(host, 0), GetI32(host, 4), GetI32(host, 8), GetI32(host, 12)}),
              (std::vector<std::int32_t>{1, 2, 16, 8000}));
    EXPECT_TRUE(device.vendor.calls.empty());
}

// ---- id 31 ---------------------------------------------------------------------------------

Bytes DeviceInfoBlock(std::int32_t type, const std::string& model) {
    Bytes b(408, 0);
    PutText(b, 0, "V2.62.R07");
    PutText(b, 128, kGbkChinese);
    // Year, month, day, an element that does not show, hour, minute, second, and another that does
    // not show. The single digits matter: 3, 5, 4 and 9 must come out padded, as in "2019-03-05
    // 10:04:09".
    const std::int32_t build[] = {2019, 3, 5, 0, 10, 4, 9, 0};
    for (int i = 0; i < 8; ++i) PutI32(b, 192 + 4 * i, build[i]);
    PutText(b, 224, "Main " + kGbkAlpha);
    PutI32(b, 288, 4);
    PutI32(b, 296, 16);
    PutI32(b, 300, 2);
    PutI32(b, 312, type);
    PutI32(b, 324, 8);
    // With an empty model the zeros from the constructor stay at offset 332, which is the case
    // where the type word has to be kept.
    if (!model.empty()) PutText(b, 332, model);
    PutI32(b, 404, 77);
    return b;
}

TEST(DeviceInfo, ConvertsTextsValuesAndBuildTime) {
    FakeDevice device;
    device.vendor.blocks[{17, 0}] = DeviceInfoBlock(2, "XR-5004");
    Bytes host(884, 0xEE);
    // The host passes channel 9, yet the logged read uses channel 0: this id ignores the channel.
    ASSERT_TRUE(GetDevConfig(device.context, 1, 31, 9, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 2000) -> 408",
                                                             "GetDeviceKind() -> 1"}));
    EXPECT_EQ(GetText(host, 0, 64), "IPC");
    // The last byte of the name field was 0xEE, so a zero here shows that the whole field is
    // cleared and not just terminated after "IPC".
    EXPECT_EQ(host[63], 0);
    EXPECT_EQ(GetText(host, 64, 256), "Main " + kUtf8Alpha);
    EXPECT_EQ(GetText(host, 320, 256), "V2.62.R07");
    EXPECT_EQ(GetText(host, 576, 256), kUtf8Chinese);
    EXPECT_EQ(host[575], 0);  // the text fields are cleared before the conversion
    EXPECT_EQ(GetText(host, 832, 32), "2019-03-05 10:04:09");
    // The host order differs from the block order: host offsets 864 to 880 take block offsets 296,
    // 300, 288, 324 and 404. The distinct values 16, 2, 4, 8 and 77 expose any swap.
    EXPECT_EQ((std::vector<std::int32_t>{GetI32(host, 864), GetI32(host, 868), GetI32(host, 872), GetI32(host, 876),
                                         GetI32(host, 880)}),
              (std::vector<std::int32_t>{16, 2, 4, 8, 77}));
}

// Inputs and result of the name rule. Types 0 to 5 select a word and the other types tested give
// an empty name. Kind codes 17, 20 and 22 replace that result with the model text, provided the
// kind query succeeds and the model is not empty.
struct NameCase {
    std::int32_t type;
    bool kindAnswers;
    std::int32_t kindCode;
    std::string model;
    std::string expected;
};
class DeviceInfoName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceInfoName, TypeWordOrModelText) {
    const NameCase& c = GetParam();
    FakeDevice device;
    device.vendor.blocks[{17, 0}] = DeviceInfoBlock(c.type, c.model);
    device.vendor.kindAnswer = c.kindAnswers;
    // The code is stored even when the query is set to fail, so the failing case with code 20
    // shows that the answer, not the record's content, decides.
    PutI32(device.vendor.kindRecord, 0, c.kindCode);
    Bytes host(884, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 31, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(GetText(host, 0, 64), c.expected);
}

// The last case has a 64-character model for a 64-byte name field: 63 characters are kept so that
// the terminating NUL fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceInfoName,
    ::testing::Values(NameCase{0, true, 0, "XR", "DVR"}, NameCase{1, true, 0, "XR", "NVR"},
                      NameCase{2, true, 0, "XR", "IPC"}, NameCase{3, true, 0, "XR", "HVR"},
                      NameCase{4, true, 0, "XR", "IVR"}, NameCase{5, true, 0, "XR", "MVR"},
                      NameCase{7, true, 0, "XR", ""}, NameCase{-1, true, 0, "XR", ""},
                      NameCase{1, true, 20, "XR-5004", "XR-5004"}, NameCase{1, true, 17, "XR-17", "XR-17"},
                      NameCase{7, true, 22, "XR-22", "XR-22"},
                      NameCase{1, true, 20, "", "NVR"},          // empty model keeps the type word
                      NameCase{1, true, 18, "XR-18", "NVR"},     // other kinds keep it too
                      NameCase{1, false, 20, "XR-5004", "NVR"},  // a failed kind query changes nothing
                      NameCase{1, true, 20, std::string(64, 'M'), std::string(63, 'M')}));

TEST(DeviceInfo, FailedReadLeavesTheHostAlone) {
    FakeDevice device;
    Bytes host(884, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 31, 0, nullptr, host.data(), 100, 0, false));
    EXPECT_TRUE(Untouched(host));
    // A non-zero host wait is passed on as given, here 100. The log ends after the failed block
    // read, so the kind query is not made.
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(17, 0, 408, 100) -> -1"});
}

// ---- id 33 ---------------------------------------------------------------------------------

TEST(DeviceKind, CopiesTheKindRecord) {
    FakeDevice device;
    PutI32(device.vendor.kindRecord, 0, 20);
    PutText(device.vendor.kindRecord, 4, "kind text");
    Bytes host(100, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 33, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, device.vendor.kindRecord);
    device.vendor.kindAnswer = false;
    Bytes untouched(100, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 33, 0, nullptr, untouched.data(), 0, 0, false));
    EXPECT_TRUE(Untouched(untouched));
}

// ---- id 34 ---------------------------------------------------------------------------------

TEST(ChannelRates, PairsWithTruncatingDivisionHeldWithinInt32) {
    FakeDevice device;
    // The rate is value * 3600 / 1024, truncated toward zero: -1 gives -3.5 and so -3, 7 gives
    // 24.6 and so 24. The product for 596523 is 2147482800, the last multiple of 3600 that fits an
    // int32, so larger inputs need a wider intermediate type.
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // 610839793 is the largest value whose rate still fits an int32; beyond it the rate is held at
    // the bound of its sign.
    const std::int32_t values[] = {1024,       -1,         7,          0,    2048, -1025, 596523,
                                   610839793,  610839794,  kMax,       -610839793, -610839794, kMin};
    for (std::size_t i = 0; i < std::size(values); ++i) PutI32(device.vendor.channelTable, 4 * i, values[i]);
    PutI32(device.vendor.channelTable, 4 * 64, 99);  // beyond the 64 channels: not used
    // The record is 64 pairs of 8 bytes, 512 in all. The 8 extra bytes act as a guard that shows a
    // write past the last pair, for instance from using the 65th table word.
    Bytes host(520, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 34, 0, nullptr, host.data(), 0, 0, false));
    const std::int32_t expected[][2] = {{1024, 3600},        {-1, -3},           {7, 24},
                                        {0, 0},              {2048, 7200},       {-1025, -3603},
                                        {596523, 2097151},   {610839793, kMax},  {610839794, kMax},
                                        {kMax, kMax},        {-610839793, -kMax}, {-610839794, kMin},
                                        {kMin, kMin}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(GetI32(host, 8 * i), expected[i][0]) << i;
        EXPECT_EQ(GetI32(host, 8 * i + 4), expected[i][1]) << i;
    }
    // Channels whose table word is zero still get a pair, so the last one must read 0 and not the
    // 0xEE fill.
    EXPECT_EQ(GetI32(host, 8 * 63), 0);
    EXPECT_TRUE(std::all_of(host.begin() + 512, host.end(), [](std::uint8_t b) { return b == 0xEE; }));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetChannelTable(328) -> 1"});

    device.vendor.channelTableAnswer = false;
    Bytes untouched(512, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 34, 0, nullptr, untouched.data(), 0, 0, false));
    EXPECT_TRUE(Untouched(untouched));
}

// ---- id 110 --------------------------------------------------------------------------------

struct CapabilityCase {
    const char* name;
    // False leaves block 17 out, so its read fails while the other two blocks still answer.
    bool deviceInfo;
    std::int32_t type;
    // Stored at offsets 296, 300 and 324 of the device information block, in that order.
    std::int32_t valueB, valueC, valueD;
    std::vector<std::pair<std::size_t, std::int32_t>> words;  // block 9 (offset, value)
    std::uint8_t block135Byte3;
    std::vector<std::uint8_t> expected;  // the 24 bytes
};
class Capabilities : public ::testing::TestWithParam<CapabilityCase> {};

TEST_P(Capabilities, FlagsFollowTheBlocks) {
    const CapabilityCase& c = GetParam();
    FakeDevice device;
    if (c.deviceInfo) {
        Bytes& info = device.vendor.Block(17, 0, 408);
        PutI32(info, 312, c.type);
        PutI32(info, 296, c.valueB);
        PutI32(info, 300, c.valueC);
        PutI32(info, 324, c.valueD);
    }
    Bytes& caps = device.vendor.Block(9, 0, 252);
    for (const auto& [offset, value] : c.words) PutI32(caps, offset, value);
    device.vendor.Block(135, 0, 36)[3] = c.block135Byte3;
    Bytes host(24, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 110, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, Bytes(c.expected.begin(), c.expected.end())) << c.name;
    EXPECT_EQ(device.vendor.calls.size(), 3u);
    // rfind with position 0 is a prefix test. The answer after the arrow is left out because it
    // depends on whether the case supplies block 17.
    EXPECT_EQ(device.vendor.calls[0].rfind("GetConfig(17, 0, 408, 2000)", 0), 0u);
    EXPECT_EQ(device.vendor.calls[1].rfind("GetConfig(9, 0, 252, 1000)", 0), 0u);
    EXPECT_EQ(device.vendor.calls[2].rfind("GetConfig(135, 0, 36, 1000)", 0), 0u);
}

using B = std::vector<std::uint8_t>;
// Flags are normalised to 0 or 1: words of 2 to 8 and a block 135 byte of 9 all show as 1. Bytes
// 0, 2 and 3 are set in each case with device information, except that type 1 leaves 2 and 3
// clear. Byte 14 is set for type 1 with value D 4, but not for type 0 with the same value. Without
// device information, word 196 still sets byte 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Capabilities,
    ::testing::Values(
        CapabilityCase{"nvr with ip channels", true, 1, 0, 0, 4, {}, 0,
                       B{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        CapabilityCase{"hvr without ip channels", true, 3, 1, 1, 0, {}, 0,
                       B{1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        CapabilityCase{"dvr with value D", true, 0, 0, 0, 4, {}, 0,
                       B{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        CapabilityCase{"every capability word",
                       true,
                       2,
                       0,
                       0,
                       0,
                       {{0, 1}, {8, 1}, {16, 2}, {20, 3}, {24, 4}, {56, 5}, {60, 6}, {88, 7}, {196, 8},
                        {236, 0x40 | 0x200 | 0x400 | 0x800 | 0x1000}},
                       0,
                       B{1, 1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0}},
        CapabilityCase{"word 60 without word 88", true, 2, 0, 0, 0, {{60, 1}, {236, 0x800}}, 0,
                       B{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        CapabilityCase{"block 135 byte 3", true, 2, 0, 0, 0, {}, 9,
                       B{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        CapabilityCase{"no device information", false, 0, 0, 0, 0, {{196, 1}}, 0,
                       B{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));

// Unlike the other ids tested here, sub-mode 0 of id 110 returns true even when no block can be
// read. A caller cannot tell a device without capabilities from one that did not answer.
TEST(Capabilities, EveryReadFailingStillAnswersWithZeros) {
    FakeDevice device;
    Bytes host(24, 0xEE);
    EXPECT_TRUE(GetDevConfig(device.context, 1, 110, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, Bytes(24, 0));
}

TEST(Capabilities, SubModeTwoClearsThenCopiesBlock10) {
    FakeDevice device;
    Bytes& table = device.vendor.Block(10, 0, 4692);
    // The pattern wraps every 256 bytes, so offset 300 holds 44. A copy that is cut short or
    // shifted by a few bytes no longer matches.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i);
    Bytes host(4692, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 110, 2, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, table);
    device.vendor.FailNext("GetConfig", 10, -1);
    Bytes cleared(4692, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 110, 2, nullptr, cleared.data(), 0, 0, false));
    // The record is cleared before the read, so a failure leaves zeros and the host's earlier
    // content is lost. Callers must not expect the untouched buffer that a failed read of id 1,
    // 31, 33 or 34 leaves.
    EXPECT_EQ(cleared, Bytes(4692, 0));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(10, 0, 4692, 1000) -> 4692",
                                                             "GetConfig(10, 0, 4692, 1000) -> -1"}));
}

TEST(Capabilities, OtherSubModesAnswerFalseWithoutDeviceAccess) {
    FakeDevice device;
    Bytes host(4692, 0xEE);
    // The sub-mode travels in the channel argument. It has to be checked before the clearing done
    // for sub-mode 2, or the 0xEE bytes would not survive.
    for (int mode : {1, 3, -1, 64}) EXPECT_FALSE(GetDevConfig(device.context, 1, 110, mode, nullptr, host.data(), 0, 0, false));
    EXPECT_TRUE(device.vendor.calls.empty());
    EXPECT_TRUE(Untouched(host));
}

}  // namespace
}  // namespace kvs::config::testing
