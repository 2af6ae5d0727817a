// Lists, accounts and firmware-dated blocks: ids 32, 85, 121, 129, 134 and 135 to 141.
#include <gtest/gtest.h>

#include <algorithm>

#include "config_fake_vendor.h"

namespace kvs::config::testing {
namespace {

const std::string kGbk = "\xD6\xD0\xCE\xC4";  // two characters in code page 936
// The same two characters as kGbk in UTF-8, at three bytes each instead of two. That growth is why
// a full device field no longer fits its host field after conversion.
const std::string kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
// The first character alone, 2 bytes in one encoding and 3 in the other, for building texts of an
// exact length.
const std::string kGbkOne = kGbk.substr(0, 2), kUtf8One = kUtf8.substr(0, 3);

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Text bytes placed without a terminating NUL (a field filled to its end).
void PutBytes(Bytes& record, std::size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Compares the half-open range from..to at the same offsets in both records. Both must hold at
// least to bytes, since the iterators are not checked.
bool Same(const Bytes& a, const Bytes& b, std::size_t from, std::size_t to) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from), a.begin() + static_cast<std::ptrdiff_t>(to),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
}

void SeedBuildDate(FakeVendor& v, int channel, int year, int month, int day) {
    // Block 17 carries the build date as three integers at 192, 196 and 200. The channel matters:
    // some calls look the date up on channel 0, others on -1, and a missing block answers -1.
    Bytes& info = v.Block(17, channel, 408);
    PutI32(info, 192, year);
    PutI32(info, 196, month);
    PutI32(info, 200, day);
}

// ---- id 32 ---------------------------------------------------------------------------------

constexpr std::size_t kListSize = 20484;
// Entries of 160 bytes follow a 4-byte integer. 128 of them end at 4 + 128 * 160 = 20484, the size
// of the list.
std::size_t ListEntry(int i) { return 4 + static_cast<std::size_t>(i) * 160; }

Bytes SeededList() {
    // The pattern fills the bytes between the texts, so a converter that touches them is noticed.
    Bytes list = Pattern(kListSize, 3);
    // 77 is deliberately not the number of entries: the read test expects entry 127 converted as
    // well, so this value must not limit the conversion.
    PutI32(list, 0, 77);
    for (int i = 0; i < 128; ++i) {
        // The three texts start at 0, 24 and 56 in an entry and are 24, 32 and 68 bytes wide; the
        // last 36 bytes of the entry are not text.
        PutText(list, ListEntry(i), "A" + std::to_string(i));
        PutText(list, ListEntry(i) + 24, "B");
        PutText(list, ListEntry(i) + 56, "C");
    }
    // The special cases overwrite the plain texts, so they have to come after the loop. They sit
    // in the first and last entries to cover both ends of the list.
    PutText(list, ListEntry(0) + 24, kGbk);
    PutBytes(list, ListEntry(0) + 56, Repeat(kGbkOne, 34));    // 68 bytes, no NUL
    PutBytes(list, ListEntry(127), Repeat(kGbkOne, 12));       // 24 bytes, no NUL
    PutText(list, ListEntry(127) + 24, "x" + kGbk + "y");
    return list;
}

TEST(List, ReadConvertsTheThreeTextsOfEveryEntry) {
    FakeDevice device;
    device.vendor.listRecord = SeededList();
    Bytes condition(40, 9);
    Bytes host(kListSize, 0xEE);
    // The 700 reaches the vendor as the wait, while the channel 3 does not appear in the logged
    // call.
    ASSERT_TRUE(GetDevConfig(device.context, 1, 32, 3, condition.data(), host.data(), 700, 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"QueryList(20484, 700) -> 1"});
    EXPECT_EQ(device.vendor.lastListCondition, condition.data());
    const Bytes& list = device.vendor.listRecord;
    EXPECT_EQ(GetI32(host, 0), 77);
    EXPECT_EQ(GetText(host, ListEntry(0) + 24, 32), kUtf8);
    // Cut at a character boundary to fit with the NUL: 67 bytes hold 22 three-byte characters.
    EXPECT_EQ(GetText(host, ListEntry(0) + 56, 68), Repeat(kUtf8One, 22));
    // 22 characters take 66 of the 68 bytes; the remaining two must be zero, not left at 0xEE.
    EXPECT_TRUE(std::all_of(host.begin() + ListEntry(0) + 56 + 66, host.begin() + ListEntry(0) + 124,
                            [](std::uint8_t b) { return b == 0; }));
    // The 24-byte field leaves 23 bytes before the NUL, which hold 7 three-byte characters (21
    // bytes); the 12 on the device are cut to that.
    EXPECT_EQ(GetText(host, ListEntry(127), 24), Repeat(kUtf8One, 7));
    EXPECT_EQ(GetText(host, ListEntry(127) + 24, 32), "x" + kUtf8 + "y");
    EXPECT_EQ(GetText(host, ListEntry(64), 24), "A64");
    for (int i : {0, 64, 127}) {
        EXPECT_TRUE(Same(host, list, ListEntry(i) + 124, ListEntry(i) + 160)) << i;  // as the library wrote them
    }
}

TEST(List, NeedsAConditionAndAnAnswer) {
    FakeDevice device;
    device.vendor.listRecord = SeededList();
    Bytes host(kListSize, 0xEE);
    // Without a condition the read fails before the vendor is called, hence the empty log.
    EXPECT_FALSE(GetDevConfig(device.context, 1, 32, 0, nullptr, host.data(), 0, 0, false));
    EXPECT_TRUE(device.vendor.calls.empty());
    device.vendor.listAnswer = false;
    Bytes condition(40, 9);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 32, 0, condition.data(), host.data(), 0, 0, false));
    // A wait of 0 is replaced by 2000 for this operation.
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"QueryList(20484, 2000) -> 0"});
    // A refused query must leave the caller's buffer as it was, with no partial list or cleared
    // text.
    EXPECT_EQ(host, Bytes(kListSize, 0xEE));
}

TEST(List, WriteIsADeviceControlThatIgnoresTheRecord) {
    for (bool answer : {true, false}) {
        FakeDevice device;
        device.vendor.controlAnswer = answer;
        Bytes host(kListSize, 0xEE);
        EXPECT_EQ(SetDevConfig(device.context, 1, 32, 4, host.data(), 7, false), answer);
        // A null record is accepted, because the write sends just control code 1 and its result is
        // the control's answer. The 7 does not reach the logged call.
        EXPECT_EQ(SetDevConfig(device.context, 1, 32, 4, nullptr, 7, false), answer);
        const std::string line = std::string("DeviceControl(1, 2000) -> ") + (answer ? "1" : "0");
        EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{line, line}));
        EXPECT_EQ(host, Bytes(kListSize, 0xEE));
    }
}

TEST(List, ReadWriteBackReadAgainIsUnchanged) {
    FakeDevice device;
    device.vendor.listRecord = SeededList();
    Bytes condition(40, 9);
    Bytes first(kListSize, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 32, -1, condition.data(), first.data(), 0, 0, false));
    // This write sends no list, so the second read matches because the device's list was left
    // alone, not because it was stored again.
    ASSERT_TRUE(SetDevConfig(device.context, 1, 32, -1, first.data(), 0, false));
    Bytes second(kListSize, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 32, -1, condition.data(), second.data(), 0, 0, false));
    EXPECT_EQ(first, second);
}

// ---- id 85 ---------------------------------------------------------------------------------

void SeedPair(FakeVendor& v, int channel) {
    // The first block is three integers; the negative one shows that the sign survives the copy.
    Bytes& first = v.Block(32, channel, 12);
    PutI32(first, 0, 11);
    PutI32(first, 4, -22);
    PutI32(first, 8, 33);
    v.blocks[{86, channel}] = Pattern(108, 5);
}

TEST(BlockPair, ReadJoinsBothBlocks) {
    FakeDevice device;
    SeedPair(device.vendor, 5);
    Bytes host(124, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 85, 5, nullptr, host.data(), 0, 0, false));
    // The two blocks are read in this order and with different waits, 3000 and 2000.
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(32, 5, 12, 3000) -> 12",
                                                             "GetConfig(86, 5, 108, 2000) -> 108"}));
    EXPECT_EQ(GetI32(host, 0), 11);
    EXPECT_EQ(GetI32(host, 4), -22);
    EXPECT_EQ(GetI32(host, 8), 33);
    // Byte 12 of the host record tells whether the second block was read. The three bytes behind
    // it are left alone, and the second block starts at 16, so 16 + 108 gives 124.
    EXPECT_EQ(host[12], 1);
    EXPECT_EQ(Bytes(host.begin() + 13, host.begin() + 16), Bytes(3, 0xEE));
    EXPECT_EQ(Bytes(host.begin() + 16, host.end()), Pattern(108, 5));
}

TEST(BlockPair, ReadWithoutTheSecondBlockIsStillTrue) {
    FakeDevice device;
    SeedPair(device.vendor, 2);
    // The second block is optional: its failure clears the marker and leaves its area of the host
    // record unwritten, yet the read succeeds.
    device.vendor.FailNext("GetConfig", 86, -1);
    Bytes host(124, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 85, 2, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(GetI32(host, 8), 33);
    EXPECT_EQ(host[12], 0);
    EXPECT_EQ(Bytes(host.begin() + 16, host.end()), Bytes(108, 0xEE));

    // Drops the lines of the first read, so the comparison below sees just the failing one.
    device.vendor.calls.clear();
    // An answer of 0 from the first block counts as failure. The second block is then not
    // requested and the host record stays untouched.
    device.vendor.FailNext("GetConfig", 32, 0);
    Bytes untouched(124, 0xEE);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 85, 2, nullptr, untouched.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(32, 2, 12, 3000) -> 0"});
    EXPECT_EQ(untouched, Bytes(124, 0xEE));
}

TEST(BlockPair, WriteSendsTheSecondBlockOnlyWhenMarkedAndAfterTheFirst) {
    struct Case {
        std::uint8_t present;
        int firstResult;   // 0: the fake's own answer
        int secondResult;
        bool expected;
        std::vector<std::string> calls;
    };
    // Any nonzero marker sends the second block, shown with 1 and 7. Failure of the second block
    // does not change the answer, while failure of the first stops the write before the second is
    // sent.
    const Case cases[] = {
        {0, 0, 0, true, {"SetConfig(32, -1, 12, 3000) -> 12"}},
        {1, 0, 0, true, {"SetConfig(32, -1, 12, 3000) -> 12", "SetConfig(86, -1, 108, 2000) -> 108"}},
        {7, 0, -5, true, {"SetConfig(32, -1, 12, 3000) -> 12", "SetConfig(86, -1, 108, 2000) -> -5"}},
        {1, -3, 0, false, {"SetConfig(32, -1, 12, 3000) -> -3"}},
    };
    for (const Case& c : cases) {
        FakeDevice device;
        if (c.firstResult) device.vendor.FailNext("SetConfig", 32, c.firstResult);
        if (c.secondResult) device.vendor.FailNext("SetConfig", 86, c.secondResult);
        Bytes host = Pattern(124, 1);
        host[12] = c.present;
        // Channel 6 is passed in, but the expected lines show both blocks written to channel -1.
        EXPECT_EQ(SetDevConfig(device.context, 1, 85, 6, host.data(), 0, false), c.expected);
        EXPECT_EQ(device.vendor.calls, c.calls);
        if (c.expected && c.firstResult == 0) {
            EXPECT_EQ(device.vendor.blocks.at({32, -1}), Bytes(host.begin(), host.begin() + 12));
        }
        // A faulted write stores nothing, so the second block can be looked up only when it was
        // sent and no fault was queued for it.
        if (c.calls.size() == 2 && c.secondResult == 0) {
            EXPECT_EQ(device.vendor.blocks.at({86, -1}), Bytes(host.begin() + 16, host.end()));
        }
    }
}

TEST(BlockPair, ReadWriteBackReadAgainIsUnchanged) {
    FakeDevice device;
    // Seeded on channel -1 because writes of this id go there; the read back must use the same
    // channel to find them.
    SeedPair(device.vendor, -1);
    Bytes first(124, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 85, -1, nullptr, first.data(), 0, 0, false));
    device.vendor.blocks.clear();  // what is read again is what the write sent
    ASSERT_TRUE(SetDevConfig(device.context, 1, 85, -1, first.data(), 0, false));
    Bytes second(124, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 85, -1, nullptr, second.data(), 0, 0, false));
    EXPECT_EQ(first, second);
}

// ---- id 134 --------------------------------------------------------------------------------

constexpr std::size_t kAccountListSize = 921364;
// 50 entries of 8260 bytes from 8200 end at 421200, exactly where the count of the second kind is
// stored.
std::size_t KindA(int i) { return 8200 + static_cast<std::size_t>(i) * 8260; }
// 60 entries of 8336 bytes from 421204 end at 921364, the size of the whole list.
std::size_t KindB(int i) { return 421204 + static_cast<std::size_t>(i) * 8336; }
// Offsets inside an entry of fields that are 32 bytes wide; the arrays differ because the two
// kinds place their texts differently.
const std::size_t kKindATexts[] = {4, 36};
const std::size_t kKindBTexts[] = {8196, 8228, 8260};

Bytes SeededAccounts(std::int32_t countA, std::int32_t countB) {
    Bytes list = Pattern(kAccountListSize, 11);
    // Each count sits in the four bytes before its array. It may be out of range on purpose, as
    // the tests check how it is limited.
    PutI32(list, 8196, countA);
    PutI32(list, 421200, countB);
    // Texts go into every slot, counted or not, so the test can tell that entries past the count
    // stay in the device's encoding.
    for (int i = 0; i < 50; ++i) {
        for (std::size_t t : kKindATexts) PutText(list, KindA(i) + t, kGbk + std::to_string(i));
    }
    for (int i = 0; i < 60; ++i) {
        for (std::size_t t : kKindBTexts) PutText(list, KindB(i) + t, std::to_string(i) + kGbk);
    }
    // Comes after the loop, which would otherwise overwrite it. A reader that ignores the field
    // width would run on into the pattern behind it.
    PutBytes(list, KindA(0) + 36, Repeat(kGbkOne, 16));  // a full field: 32 bytes, no NUL
    return list;
}

// Entries of each kind whose texts come out converted.
struct AccountCase {
    std::int32_t countA;
    std::int32_t countB;
    int convertedA;
    int convertedB;
};
class AccountList : public ::testing::TestWithParam<AccountCase> {};

TEST_P(AccountList, ReadConvertsTheTextsOfTheCountedEntries) {
    const AccountCase& c = GetParam();
    FakeDevice device;
    // The list is stored on channel -1, and the read below asks for channel 3: the account list
    // belongs to the whole device.
    device.vendor.blocks[{1, -1}] = SeededAccounts(c.countA, c.countB);
    const Bytes& list = device.vendor.blocks.at({1, -1});
    Bytes host(kAccountListSize, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 134, 3, nullptr, host.data(), 0, 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"GetConfig(1, -1, 921364, 1000) -> 921364"});
    // Starts from the device's bytes and changes just the converted fields, so the comparison also
    // covers counts, gaps and uncounted entries.
    Bytes expected = list;
    for (int i = 0; i < c.convertedA; ++i) {
        for (std::size_t t : kKindATexts) {
            // A converted field is cleared to its full 32 bytes before the text goes in, since
            // pattern bytes left after the NUL would not match.
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(KindA(i) + t), 32, 0);
            PutText(expected, KindA(i) + t, kUtf8 + std::to_string(i));
        }
    }
    // Entry 0 has the full field, so its expected text replaces the one the loop wrote. 16
    // characters would need 48 bytes; 10 take 30.
    if (c.convertedA > 0) {
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(KindA(0) + 36), 32, 0);
        PutText(expected, KindA(0) + 36, Repeat(kUtf8One, 10));  // 31 bytes hold 10 characters
    }
    for (int i = 0; i < c.convertedB; ++i) {
        for (std::size_t t : kKindBTexts) {
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(KindB(i) + t), 32, 0);
            PutText(expected, KindB(i) + t, std::to_string(i) + kUtf8);
        }
    }
    EXPECT_TRUE(host == expected) << "counts " << c.countA << " " << c.countB;
}

// Counts are limited to the slots available: 200 becomes 60, 51 becomes 50, and -5 converts
// nothing.
INSTANTIATE_TEST_SUITE_P(Counts, AccountList,
                         ::testing::Values(AccountCase{2, 0, 2, 0}, AccountCase{50, 200, 50, 60},
                                           AccountCase{-5, 60, 0, 60}, AccountCase{0, 1, 0, 1},
                                           AccountCase{51, 3, 50, 3}));

TEST(AccountListRead, FailedReadLeavesTheHostRecordAlone) {
    FakeDevice device;
    Bytes host(kAccountListSize, 0xEE);
    // No block was seeded, so the fake answers -1; the large host record must come through without
    // a single byte changed.
    EXPECT_FALSE(GetDevConfig(device.context, 1, 134, -1, nullptr, host.data(), 0, 0, false));
    EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

// ---- ids 135 to 141 ------------------------------------------------------------------------

struct AccountWriteCase {
    int id;
    int block;
    std::size_t size;
    // Offsets of the 32-byte text fields. The last one listed also gets the overlong text, so
    // there must be at least 40 bytes from there to the end of the record.
    std::vector<std::size_t> texts;
};
class AccountWrite : public ::testing::TestWithParam<AccountWriteCase> {};

TEST_P(AccountWrite, ConvertsItsTextsToTheDevicesCodePage) {
    const AccountWriteCase& c = GetParam();
    FakeDevice device;
    Bytes host = Pattern(c.size, 21);
    for (std::size_t t : c.texts) PutText(host, t, kUtf8 + "-" + std::to_string(t));
    // A 40-character text in the last field runs into the bytes behind it.
    PutBytes(host, c.texts.back(), std::string(40, 'x'));
    // Conversion must work on a copy: the caller's record is compared with this snapshot after the
    // write.
    const Bytes sent = host;
    ASSERT_TRUE(SetDevConfig(device.context, 1, c.id, 2, host.data(), 0, false));
    const std::string size = std::to_string(c.size);
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"SetConfig(" + std::to_string(c.block) + ", -1, " + size +
                                                            ", 2000) -> " + size});
    EXPECT_EQ(host, sent);
    Bytes expected = host;
    for (std::size_t t : c.texts) {
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(t), 32, 0);
        // The overlong text is cut to 31 bytes plus a NUL. The 8 x bytes beyond the field remain
        // in the expected record, because they belong to whatever follows it.
        PutText(expected, t, t == c.texts.back() ? std::string(31, 'x') : kGbk + "-" + std::to_string(t));
    }
    EXPECT_TRUE(device.vendor.blocks.at({c.block, -1}) == expected) << "id " << c.id;
}

TEST_P(AccountWrite, AnswerIsTheWritesWithoutTheRestartRule) {
    const AccountWriteCase& c = GetParam();
    // -11401 is the answer that triggers a device control for id 121; for these ids it is an
    // ordinary failure like 0.
    for (int result : {0, -11401}) {
        FakeDevice device;
        device.vendor.FailNext("SetConfig", c.block, result);
        Bytes host(c.size, 0);
        EXPECT_FALSE(SetDevConfig(device.context, 1, c.id, -1, host.data(), 0, false));
        EXPECT_TRUE(device.vendor.CallsOf("DeviceControl").empty());
    }
}

// Values are id, block, record size and text offsets. The block is the id minus 133, and the name
// generator labels the runs by id.
INSTANTIATE_TEST_SUITE_P(Ids, AccountWrite,
                         ::testing::Values(AccountWriteCase{135, 2, 8336, {8196, 8228, 8260}},
                                           AccountWriteCase{136, 3, 8368, {0, 8228, 8260, 8292}},
                                           AccountWriteCase{137, 4, 8336, {8196, 8228, 8260}},
                                           AccountWriteCase{138, 5, 8260, {4, 36}},
                                           AccountWriteCase{139, 6, 8292, {0, 36, 68}},
                                           AccountWriteCase{140, 7, 8260, {4, 36}}),
                         [](const auto& param) { return "id" + std::to_string(param.param.id); });

TEST(AccountWriteCopy, Id141IsWrittenUnchanged) {
    FakeDevice device;
    Bytes host = Pattern(100, 4);
    // The UTF-8 text must arrive as it is, which separates this id from the converting ones above.
    PutText(host, 0, kUtf8);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 141, 3, host.data(), 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"SetConfig(8, -1, 100, 2000) -> 100"});
    EXPECT_EQ(device.vendor.blocks.at({8, -1}), host);
}

// ---- id 121 --------------------------------------------------------------------------------

struct DateCase {
    int year, month, day;  // 0: block 17 does not read
    bool newer;
};
class Dated121 : public ::testing::TestWithParam<DateCase> {};

void SeedDate(FakeVendor& v, const DateCase& c) {
    // Both channels are seeded because the read of id 121 looks the date up on channel 0 and the
    // write on -1. With year 0 neither exists, and the older size is expected.
    if (c.year) {
        SeedBuildDate(v, 0, c.year, c.month, c.day);
        SeedBuildDate(v, -1, c.year, c.month, c.day);
    }
}

TEST_P(Dated121, ReadTakesTheBlockSizeOfTheBuildDate) {
    const DateCase& c = GetParam();
    FakeDevice device;
    SeedDate(device.vendor, c);
    device.vendor.blocks[{59, -1}] = Pattern(332, 8);
    Bytes host(332, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 121, 4, nullptr, host.data(), 0, 0, false));
    // The stored block has 332 bytes in both cases, so the size requested alone decides how much
    // arrives.
    const std::size_t size = c.newer ? 332 : 268;
    EXPECT_EQ(device.vendor.calls,
              (std::vector<std::string>{c.year ? "GetConfig(17, 0, 408, 2000) -> 408" : "GetConfig(17, 0, 408, 2000) -> -1",
                                        "GetConfig(59, -1, " + std::to_string(size) + ", 1000) -> " +
                                            std::to_string(size)}));
    const Bytes device59 = Pattern(332, 8);
    EXPECT_TRUE(Same(host, device59, 0, size));
    // On an older device the last 64 bytes of the host record stay as the caller left them.
    EXPECT_TRUE(std::all_of(host.begin() + static_cast<std::ptrdiff_t>(size), host.end(),
                            [](std::uint8_t b) { return b == 0xEE; }));
}

TEST_P(Dated121, WriteTakesTheBlockSizeOfTheBuildDateOfTheWholeDevice) {
    const DateCase& c = GetParam();
    FakeDevice device;
    SeedDate(device.vendor, c);
    Bytes host = Pattern(332, 9);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 121, 4, host.data(), 0, false));
    const std::string size = std::to_string(c.newer ? 332 : 268);
    // The date is asked from channel -1 here, unlike in the read, and channel 4 is not used for
    // either block.
    EXPECT_EQ(device.vendor.calls,
              (std::vector<std::string>{c.year ? "GetConfig(17, -1, 408, 2000) -> 408"
                                               : "GetConfig(17, -1, 408, 2000) -> -1",
                                        "SetConfig(59, -1, " + size + ", 2000) -> " + size}));
    EXPECT_EQ(device.vendor.blocks.at({59, -1}), Bytes(host.begin(), host.begin() + (c.newer ? 332 : 268)));
}

// The larger block starts on 11 October 2017. The other dates catch a comparison field by field:
// 30 September has the larger day but is older, 1 January 2019 the smaller month and day but is
// newer.
INSTANTIATE_TEST_SUITE_P(Dates, Dated121,
                         ::testing::Values(DateCase{2017, 9, 30, false}, DateCase{2017, 10, 10, false},
                                           DateCase{2017, 10, 11, true}, DateCase{2019, 1, 1, true},
                                           DateCase{0, 0, 0, false}));

TEST(Dated121Rules, WriteFollowsTheRestartRule) {
    for (bool restarted : {true, false}) {
        FakeDevice device;
        SeedBuildDate(device.vendor, -1, 2020, 5, 5);
        device.vendor.controlAnswer = restarted;
        // An answer of -11401 makes the dispatch send control code 0 with a wait of 5000, and that
        // control's answer becomes the result of the write.
        device.vendor.FailNext("SetConfig", 59, -11401);
        Bytes host(332, 0);
        EXPECT_EQ(SetDevConfig(device.context, 1, 121, -1, host.data(), 0, false), restarted);
        EXPECT_EQ(device.vendor.calls.back(), std::string("DeviceControl(0, 5000) -> ") + (restarted ? "1" : "0"));
    }
}

TEST(Dated121Rules, ReadWriteBackReadAgainIsUnchanged) {
    // The last day of the smaller block and the first of the larger one, so both sizes make the
    // round trip.
    for (int day : {10, 11}) {
        FakeDevice device;
        SeedBuildDate(device.vendor, 0, 2017, 10, day);
        SeedBuildDate(device.vendor, -1, 2017, 10, day);
        device.vendor.blocks[{59, -1}] = Pattern(332, 8);
        Bytes first(332, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 121, -1, nullptr, first.data(), 0, 0, false));
        // Zeroing the stored block makes the second read depend on what the write sent. The block
        // must still exist, but its old contents must not help.
        std::fill(device.vendor.blocks.at({59, -1}).begin(), device.vendor.blocks.at({59, -1}).end(), 0);
        ASSERT_TRUE(SetDevConfig(device.context, 1, 121, -1, first.data(), 0, false));
        Bytes second(332, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 121, -1, nullptr, second.data(), 0, 0, false));
        EXPECT_EQ(first, second) << day;
    }
}

// ---- id 129 --------------------------------------------------------------------------------

struct Gate129Case {
    int day;  // in September 2018
    // Read and write have separate flags because their thresholds differ by a day: on day 3 the
    // write uses the larger block while the read still uses the smaller.
    bool newerRead;
    bool newerWrite;
};
class Dated129 : public ::testing::TestWithParam<Gate129Case> {};

TEST_P(Dated129, ReadTakesTheFirst472BytesOfTheDatedBlock) {
    const Gate129Case& c = GetParam();
    FakeDevice device;
    SeedBuildDate(device.vendor, 0, 2018, 9, c.day);
    device.vendor.blocks[{44, -1}] = Pattern(1816, 2);
    // 16 guard bytes follow the 472-byte record. On a newer device 1816 bytes are fetched, and
    // they must not spill past the record.
    Bytes host(472 + 16, 0xEE);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 129, 1, nullptr, host.data(), 0, 0, false));
    const std::string size = c.newerRead ? "1816" : "472";
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 2000) -> 408",
                                                             "GetConfig(44, -1, " + size + ", 1000) -> " + size}));
    EXPECT_TRUE(Same(host, Pattern(1816, 2), 0, 472));
    EXPECT_EQ(Bytes(host.begin() + 472, host.end()), Bytes(16, 0xEE));
}

TEST_P(Dated129, WriteGoesThroughTheDatedBlock) {
    const Gate129Case& c = GetParam();
    FakeDevice device;
    SeedBuildDate(device.vendor, 0, 2018, 9, c.day);
    // A copy, because the write changes the stored block and the test needs the old tail
    // afterwards.
    const Bytes before = Pattern(1816, 2);
    device.vendor.blocks[{44, -1}] = before;
    Bytes host = Pattern(472, 40);
    ASSERT_TRUE(SetDevConfig(device.context, 1, 129, 1, host.data(), 0, false));
    const Bytes& written = device.vendor.blocks.at({44, -1});
    if (c.newerWrite) {
        // The newer write reads the block first, replaces its first 472 bytes and sends back all
        // 1816. Without that read the 1344 bytes behind the host record would be lost.
        EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 1000) -> 408",
                                                                 "GetConfig(44, -1, 1816, 1000) -> 1816",
                                                                 "SetConfig(44, -1, 1816, 2000) -> 1816"}));
        ASSERT_EQ(written.size(), 1816u);
        EXPECT_TRUE(Same(written, host, 0, 472));
        EXPECT_TRUE(Same(written, before, 472, 1816));  // the device's bytes behind the host record
    } else {
        EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 1000) -> 408",
                                                                 "SetConfig(44, -1, 472, 2000) -> 472"}));
        EXPECT_EQ(written, host);
    }
}

// Day 2 is before both thresholds, day 3 reaches the write's, and day 4 reaches the read's as
// well.
INSTANTIATE_TEST_SUITE_P(Dates, Dated129,
                         ::testing::Values(Gate129Case{2, false, false}, Gate129Case{3, false, true},
                                           Gate129Case{4, true, true}));

TEST(Dated129Rules, NewerWriteNeedsItsPreparatoryReadAndHasNoRestartRule) {
    FakeDevice device;
    SeedBuildDate(device.vendor, 0, 2019, 1, 1);
    // If the preparatory read fails, there are no bytes to put behind the host record, so nothing
    // may be written.
    device.vendor.FailNext("GetConfig", 44, -2);
    Bytes host(472, 0);
    EXPECT_FALSE(SetDevConfig(device.context, 1, 129, -1, host.data(), 0, false));
    EXPECT_TRUE(device.vendor.CallsOf("SetConfig").empty());

    // No block 44 was seeded, so this lets the preparatory read succeed and the call reach the
    // faulted write.
    device.vendor.answerEveryRead = true;
    device.vendor.FailNext("SetConfig", 44, -11401);
    EXPECT_FALSE(SetDevConfig(device.context, 1, 129, -1, host.data(), 0, false));
    EXPECT_TRUE(device.vendor.CallsOf("DeviceControl").empty());
}

TEST(Dated129Rules, FailedDeviceInformationSelectsTheOlderBlock) {
    FakeDevice device;
    // Block 17 is absent, so the date lookup answers -1. Read and write must then both fall back
    // to 472 bytes instead of failing.
    device.vendor.blocks[{44, -1}] = Pattern(1816, 2);
    Bytes host(472, 0);
    ASSERT_TRUE(GetDevConfig(device.context, 1, 129, 0, nullptr, host.data(), 0, 0, false));
    ASSERT_TRUE(SetDevConfig(device.context, 1, 129, 0, host.data(), 0, false));
    // The date is looked up again for the write, with a wait of 1000 instead of the read's 2000.
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(17, 0, 408, 2000) -> -1",
                                                             "GetConfig(44, -1, 472, 1000) -> 472",
                                                             "GetConfig(17, 0, 408, 1000) -> -1",
                                                             "SetConfig(44, -1, 472, 2000) -> 472"}));
}

TEST(Dated129Rules, ReadWriteBackReadAgainIsUnchanged) {
    // On day 3 the read takes 472 bytes and the write 1816; on day 4 both take 1816. The block is
    // not cleared in between, because the write needs to read it first.
    for (int day : {3, 4}) {
        FakeDevice device;
        SeedBuildDate(device.vendor, 0, 2018, 9, day);
        device.vendor.blocks[{44, -1}] = Pattern(1816, 2);
        Bytes first(472, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 129, -1, nullptr, first.data(), 0, 0, false));
        ASSERT_TRUE(SetDevConfig(device.context, 1, 129, -1, first.data(), 0, false));
        Bytes second(472, 0);
        ASSERT_TRUE(GetDevConfig(device.context, 1, 129, -1, nullptr, second.data(), 0, 0, false));
        EXPECT_EQ(first, second) << day;
    }
}

}  // namespace
}  // namespace kvs::config::testing
