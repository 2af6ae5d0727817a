// The generic read and write paths of the plain rows: copy, direct, host window, per-channel
// slots, the channel block, condition reads, device controls and the answer rules.
#include <gtest/gtest.h>

#include <numeric>

#include "config_fake_vendor.h"

namespace kvs::config::testing {
namespace {

// Runs GetDevConfig and SetDevConfig against a FakeDevice whose vendor holds blocks by block
// number and channel and logs its calls as text. A test seeds a block with Pattern bytes or arms
// FailNext, runs a command id, then compares the returned bool, the bytes moved and the logged
// calls. The number after the arrow in a log line is the vendor's result, which for a block
// transfer is a byte count. The log grows through a test, so expected lines follow call order.
// Host buffers that must show unwritten bytes start as 0xEE, and the range checked here excludes
// its end index.
bool AllEqual(const Bytes& b, std::size_t from, std::size_t to, std::uint8_t value) {
    return std::all_of(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to),
                       [value](std::uint8_t x) { return x == value; });
}

// Plain copy reads: the whole block reaches the host; a failed read leaves the host alone.
struct CopyCase {
    int id;
    int channel;
    int block;
    // Channel the vendor must be asked for. It differs from the host's where the row fixes it: id
    // 45 called with channel 9 must read block 11 on channel 0.
    int blockChannel;
    int size;
    // Wait expected in the vendor call. The test passes 0 as the host's wait, so the expected
    // number has to come from the adapter.
    int wait;
};
class PlainCopyRead : public ::testing::TestWithParam<CopyCase> {};

TEST_P(PlainCopyRead, CopiesTheWholeBlockOrLeavesTheHostAlone) {
    const CopyCase& c = GetParam();
    FakeDevice device;
    device.vendor.blocks[{c.block, c.blockChannel}] = Pattern(c.size, 3);
    Bytes host(c.size, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, c.id, c.channel, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, Pattern(c.size, 3));
    const std::string line = "GetConfig(" + std::to_string(c.block) + ", " + std::to_string(c.blockChannel) + ", " +
                             std::to_string(c.size) + ", " + std::to_string(c.wait) + ") -> " + std::to_string(c.size);
    // Comparing the complete log also proves that the read took a single vendor call.
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{line});

    // A result of 0 counts as a failure. A fresh buffer is needed because the first one already
    // holds the pattern and could not show a stray write.
    device.vendor.FailNext("GetConfig", c.block, 0);
    Bytes untouched(c.size, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, c.id, c.channel, nullptr, untouched.data(), 0, 0, false));
    EXPECT_TRUE(AllEqual(untouched, 0, untouched.size(), 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Rows, PlainCopyRead,
                         ::testing::Values(CopyCase{7, 4, 92, 4, 520, 3000},      // host channel
                                           CopyCase{45, 9, 11, 0, 3204, 2000},     // fixed channel 0
                                           CopyCase{46, -1, 84, 0, 3204, 2000},
                                           CopyCase{62, 3, 28, -1, 256, 1000},     // fixed channel -1
                                           CopyCase{67, 2, 143, 2, 96, 2000},      // host wait 0 -> 2000
                                           CopyCase{155, 1, 48, 1, 8196, 2000},
                                           CopyCase{169, 0, 171, -1, 1280, 1000}));

TEST(PlainRead, HostWindowHandsOnlyPartOfTheBlock) {
    FakeDevice device;
    device.vendor.blocks[{9, -1}] = Pattern(252, 1);
    // 140 bytes leave 12 sentinel bytes behind the 128 that the read may fill.
    Bytes host(140, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 48, 5, nullptr, host.data(), 0, 0, false));
    const Bytes block = Pattern(252, 1);
    // The host gets block bytes 60 to 187, although the vendor call still fetches all 252. Host
    // channel 5 plays no part, since the row reads channel -1.
    EXPECT_TRUE(std::equal(host.begin(), host.begin() + 128, block.begin() + 60));
    EXPECT_TRUE(AllEqual(host, 128, 140, 0xEE));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(9, -1, 252, 1000) -> 252"});
}

TEST(PlainRead, DirectReadsGoStraightIntoTheHostAndSucceedOnAPositiveResult) {
    FakeDevice device;
    device.vendor.blocks[{53, 2}] = Pattern(100, 5);
    // The host record must have room for the full 65536 bytes a direct read may fill, even though
    // this block holds only 100.
    Bytes host(65536, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 81, 2, nullptr, host.data(), 0, 0, false));
    EXPECT_TRUE(std::equal(host.begin(), host.begin() + 100, Pattern(100, 5).begin()));
    EXPECT_TRUE(AllEqual(host, 100, host.size(), 0xEE));  // the library wrote what it had

    // A negative result is a failure like any other.
    device.vendor.FailNext("GetConfig", 51, -12);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 82, 2, nullptr, host.data(), 0, 0, false));
    // Zero fails as well, so a direct read succeeds only on a result above 0.
    device.vendor.FailNext("GetConfig", 112, 0);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 154, 0, nullptr, host.data(), 0, 0, false));
}

TEST(PlainRead, Id83RestartsAfterASuccessfulReadAndAnswersByTheReadAlone) {
    FakeDevice device;
    device.vendor.blocks[{52, 1}] = Pattern(64, 2);
    // The restart is refused here, yet the first read must still answer true because only the
    // read's result counts.
    device.vendor.controlAnswer = false;
    Bytes host(65536, 0);
    // The host wait of 300 reaches GetConfig, while the restart that follows keeps its own wait of
    // 5000.
    EXPECT_TRUE(GetDevConfig(device.context, 1, 83, 1, nullptr, host.data(), 300, 0, false));
    EXPECT_EQ(device.vendor.calls,
              (std::vector<std::string>{"GetConfig(52, 1, 65536, 300) -> 64", "DeviceControl(0, 5000) -> 0"}));
    // Clearing the log drops the restart of the first read, which would otherwise hide whether the
    // failed read caused one.
    device.vendor.calls.clear();
    device.vendor.FailNext("GetConfig", 52, -1);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 83, 1, nullptr, host.data(), 300, 0, false));
    EXPECT_TRUE(device.vendor.CallsOf("DeviceControl").empty());
}

TEST(PlainSlots, SingleChannelReadOfId43FillsItsSlotOfAClearedArray) {
    FakeDevice device;
    device.vendor.blocks[{21, 5}] = Pattern(60, 9);
    Bytes host(3840, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 43, 5, nullptr, host.data(), 0, 0, false));
    // Slots are 60 bytes, so channel 5 occupies bytes 300 to 359 of the 64 * 60 = 3840. All other
    // bytes must turn from 0xEE to 0, not keep their old content.
    EXPECT_TRUE(AllEqual(host, 0, 300, 0));
    EXPECT_TRUE(std::equal(host.begin() + 300, host.begin() + 360, Pattern(60, 9).begin()));
    EXPECT_TRUE(AllEqual(host, 360, 3840, 0));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(21, 5, 60, 2000) -> 60"});
}

TEST(PlainSlots, AllChannelReadsAndWritesMoveTheWholeArray) {
    FakeDevice device;
    device.vendor.blocks[{83, -1}] = Pattern(3840, 4);
    Bytes host(3840, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 44, -1, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, Pattern(3840, 4));
    Bytes record = Pattern(3840, 8);
    // Channel -1 sends all 64 slots in one call and waits 4000, where the read of the same array
    // waits 2000.
    ASSERT_TRUE(SetDevConfig(device.context, 1, 44, -1, record.data(), 0, false));
    EXPECT_EQ(device.vendor.blocks.at({83, -1}), record);
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(83, -1, 3840, 2000) -> 3840",
                                                             "SetConfig(83, -1, 3840, 4000) -> 3840"}));
}

TEST(PlainSlots, SingleChannelWriteSendsTheSlotAtItsHostOffset) {
    FakeDevice device;
    Bytes record = Pattern(3840, 1);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 43, 7, record.data(), 0, false));
    // Slot 7 starts at 7 * 60 = 420 and ends before 480. Only those 60 bytes may reach the device,
    // and the wait is the single-channel 2000.
    EXPECT_EQ(device.vendor.blocks.at({21, 7}), Bytes(record.begin() + 420, record.begin() + 480));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"SetConfig(21, 7, 60, 2000) -> 60"});
}

TEST(PlainSlots, Id101MovesOnlyTheSlotOfOneChannel) {
    FakeDevice device;
    device.vendor.blocks[{23, 2}] = Pattern(1552, 6);
    Bytes host(99328, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 101, 2, nullptr, host.data(), 0, 0, false));
    // Unlike id 43, this id must keep the slots of other channels as the host had them, so the
    // sentinel has to survive on both sides of bytes 3104 to 4655.
    EXPECT_TRUE(AllEqual(host, 0, 2 * 1552, 0xEE));
    EXPECT_TRUE(std::equal(host.begin() + 3104, host.begin() + 4656, Pattern(1552, 6).begin()));
    EXPECT_TRUE(AllEqual(host, 4656, host.size(), 0xEE));

    Bytes record = Pattern(99328, 3);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 101, 63, record.data(), 0, false));
    ASSERT_TRUE(SetDevConfig(device.context, 1, 101, -1, record.data(), 0, false));
    // Channel 63 is the last slot: it starts at 63 * 1552 = 97776 and ends exactly at the record's
    // 99328 bytes.
    EXPECT_EQ(device.vendor.blocks.at({23, 63}), Bytes(record.end() - 1552, record.end()));
    EXPECT_EQ(device.vendor.blocks.at({23, -1}), record);
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(23, 2, 1552, 3000) -> 1552",
                                                             "SetConfig(23, 63, 1552, 3000) -> 1552",
                                                             "SetConfig(23, -1, 99328, 3000) -> 99328"}));
}

TEST(PlainSlots, ChannelsOutsideTheArrayAreRefusedWithoutDeviceAccess) {
    FakeDevice device;
    Bytes host(99328, 0);
    // 64 is the first channel past the last slot and -2 the first below the all-channels value -1.
    // With 60-byte slots, channel 64 would start at 3840, just behind the array, so the refusal
    // must come before any vendor call.
    for (int channel : {64, -2, 1000}) {
        EXPECT_FALSE(GetDevConfig(device.context, 1, 43, channel, nullptr, host.data(), 0, 0, false));
        EXPECT_FALSE(SetDevConfig(device.context, 1, 44, channel, host.data(), 0, false));
        EXPECT_FALSE(GetDevConfig(device.context, 1, 101, channel, nullptr, host.data(), 0, 0, false));
    }
    EXPECT_TRUE(device.vendor.calls.empty());
}

TEST(PlainRead, ChannelBlockOfId52) {
    FakeDevice device;
    // Id 52 goes through its own vendor call, GetChannelBlock, which takes the host's channel and
    // answers yes or no instead of a byte count.
    device.vendor.channelBlock = Pattern(9220, 2);
    Bytes host(9220, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 52, 6, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(host, Pattern(9220, 2));
    device.vendor.channelBlockAnswer = false;
    Bytes untouched(9220, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 52, 6, nullptr, untouched.data(), 0, 0, false));
    EXPECT_TRUE(AllEqual(untouched, 0, untouched.size(), 0xEE));
    EXPECT_EQ(device.vendor.calls,
              (std::vector<std::string>{"GetChannelBlock(6, 15000) -> 1", "GetChannelBlock(6, 15000) -> 0"}));
}

TEST(PlainRead, ConditionReadsHandTheConditionBlockToTheDevice) {
    struct Case {
        int id;
        int block;
        int inputSize;
        int outputSize;
    };
    // Ids 116 and 117 share vendor block 101 and the output size, and differ only in the condition
    // size, 524 against 540. Mixing them up shows in both the logged call and the captured
    // condition.
    for (const Case& c : {Case{116, 101, 524, 604}, Case{117, 101, 540, 604}, Case{148, 117, 32, 10500}}) {
        // A new device for each case keeps the log down to that case's calls.
        FakeDevice device;
        device.vendor.v2Output = Pattern(c.outputSize, 5);
        Bytes condition = Pattern(c.inputSize, 1);
        Bytes host(c.outputSize, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, c.id, 3, condition.data(), host.data(), 0, 0, false));
        EXPECT_EQ(host, Pattern(c.outputSize, 5));
        EXPECT_EQ(device.vendor.lastCondition, condition);
        EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"NET_SDK_GetDevConfigV2(" + std::to_string(c.block) +
                                                                ", 3, " + std::to_string(c.inputSize) + ", " +
                                                                std::to_string(c.outputSize) + ", 3000) -> 1"});
        // Without a condition there is nothing to ask.
        EXPECT_FALSE(GetDevConfig(device.context, 1, c.id, 3, nullptr, host.data(), 0, 0, false));
        // The count is still 1, so the read without a condition was refused before reaching the
        // vendor.
        EXPECT_EQ(device.vendor.calls.size(), 1u);
    }
}

TEST(PlainWrite, CopyWritesTheListedBytesWithTheirChannelAndWait) {
    FakeDevice device;
    // One record serves three writes of different length: id 56 sends all 5120 bytes, id 145 the
    // first 324 and id 154 the first 8. Host channel 3 is passed on for id 56 only; the other two
    // send -1.
    Bytes record = Pattern(5120, 2);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 56, 3, record.data(), 0, false));
    ASSERT_TRUE(SetDevConfig(device.context, 1, 145, 3, record.data(), 0, false));
    ASSERT_TRUE(SetDevConfig(device.context, 1, 154, 3, record.data(), 0, false));
    EXPECT_EQ(device.vendor.blocks.at({78, 3}), record);
    EXPECT_EQ(device.vendor.blocks.at({115, -1}), Bytes(record.begin(), record.begin() + 324));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"SetConfig(78, 3, 5120, 2000) -> 5120",
                                                             "SetConfig(115, -1, 324, 2000) -> 324",
                                                             "SetConfig(112, -1, 8, 5000) -> 8"}));
    device.vendor.FailNext("SetConfig", 28, 0);
    EXPECT_FALSE(SetDevConfig(device.context, 1, 62, -1, record.data(), 0, false));
}

// The restart rule and the -10005 rule: (id, write answer, restart answer, flag at 16) -> answer.
struct RuleCase {
    int id;
    // Has to be the block that the id writes, because the forced result is armed by block number.
    int block;
    int writeResult;
    bool restartAnswer;
    std::int32_t flag;
    bool expected;
    // Kept apart from the expected answer, since a refused restart gives false although the device
    // was asked.
    bool restarts;
};
class WriteRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(WriteRules, AnswerFollowsTheRowsRules) {
    const RuleCase& c = GetParam();
    FakeDevice device;
    device.vendor.controlAnswer = c.restartAnswer;
    device.vendor.FailNext("SetConfig", c.block, c.writeResult);
    // 4664 bytes cover the longest record among the cases, that of id 66.
    Bytes record(4664, 0);
    PutI32(record, 16, c.flag);
    // Channel -1 suits all the cases; id 143 would refuse another channel before writing, and its
    // rule would go untested.
    EXPECT_EQ(SetDevConfig(device.context, 1, c.id, -1, record.data(), 0, false), c.expected);
    EXPECT_EQ(device.vendor.CallsOf("DeviceControl").size(), c.restarts ? 1u : 0u);
    if (c.restarts) {
        // The restart must be the last call, after the write that asked for it.
        EXPECT_EQ(device.vendor.calls.back(), std::string("DeviceControl(0, 5000) -> ") +
                                                                  (c.restartAnswer ? "1" : "0"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WriteRules,
    ::testing::Values(RuleCase{66, 89, -11401, true, 0, true, true},    // R: restart accepted
                      RuleCase{66, 89, -11401, false, 0, false, true},  // R: restart refused
                      RuleCase{66, 89, -3, true, 0, false, false},      // R: other failure
                      RuleCase{62, 28, -11401, true, 0, false, false},  // not R
                      RuleCase{84, 33, -10005, true, 1, true, false},   // -10005 with the flag
                      RuleCase{84, 33, -10005, true, 0, false, false},  // -10005 without it
                      RuleCase{84, 33, -11401, true, 0, true, true},    // and R
                      RuleCase{69, 85, -10005, true, 1, false, false},  // -10005 rule is id 84's alone
                      RuleCase{143, 29, -11401, true, 0, true, true}));

TEST(PlainWrite, Id143WritesStraightFromTheHostOnlyForAllChannels) {
    FakeDevice device;
    Bytes record = Pattern(24, 1);
    // Even channel 0 is refused, and the empty log shows that nothing was sent.
    EXPECT_FALSE(SetDevConfig(device.context, 1, 143, 0, record.data(), 0, false));
    EXPECT_TRUE(device.vendor.calls.empty());
    EXPECT_TRUE(SetDevConfig(device.context, 1, 143, -1, record.data(), 0, false));
    EXPECT_EQ(device.vendor.blocks.at({29, -1}), record);
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"SetConfig(29, -1, 24, 300000) -> 24"});
}

TEST(PlainWrite, Id144AnswersWithTheRestart) {
    FakeDevice device;
    Bytes record(4, 0);
    // Id 144 writes no block: the log holds only the control calls, and host channel 5 appears
    // nowhere in them.
    EXPECT_TRUE(SetDevConfig(device.context, 1, 144, 5, record.data(), 0, false));
    device.vendor.controlAnswer = false;
    EXPECT_FALSE(SetDevConfig(device.context, 1, 144, 5, record.data(), 0, false));
    EXPECT_EQ(device.vendor.calls,
              (std::vector<std::string>{"DeviceControl(0, 5000) -> 1", "DeviceControl(0, 5000) -> 0"}));
}

}  // namespace
}  // namespace kvs::config::testing
