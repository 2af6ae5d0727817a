// The command table as a whole: which ids exist, which are refused, the raw pass-through and the
// wait default.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "config_fake_vendor.h"
#include "kvsdk/config/config_table.h"

namespace kvs::config::testing {
namespace {

// The host command ids the adapter serves, as the host documentation lists them.
const std::set<int> kServedIds = {
    1,   2,   7,   31,  32,  33,  34,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  52,  53,  54,
    55,  56,  57,  58,  59,  61,  62,  63,  64,  65,  66,  67,  68,  69,  81,  82,  83,  84,  85,  101,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129,
    130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149,
    150, 152, 153, 154, 155, 156, 157, 158, 168, 169,
};
// Ids with a direction that is not provided: (id, read provided, write provided).
struct Directions {
    int id;
    bool read;
    bool write;
};
// Also holds ids served in both directions, such as 41 and 49. For them no call is made, and the
// test just checks that both sides of the row are present.
const Directions kOneWay[] = {
    {1, true, false},   {2, true, false},   {7, true, false},   {31, true, false},  {34, true, false},
    {45, true, false},  {46, true, false},  {48, true, false},  {52, true, false},  {84, false, true},
    {110, true, false}, {124, true, false}, {143, false, true}, {144, false, true}, {158, true, false},
    {169, true, false}, {41, true, true},   {42, true, true},   {47, true, true},   {50, true, true},
    {134, true, false}, {135, false, true}, {136, false, true}, {137, false, true}, {138, false, true},
    {139, false, true}, {140, false, true}, {141, false, true}, {32, true, true},   {49, true, true},
};

// Strictly rising ids rule out duplicates as well as disorder. The two closing loops compare both
// ways, so a missing id and an unexpected one are each reported.
TEST(ConfigTable, IsSortedAndHoldsEveryServedIdOnce) {
    const TableView table = CommandTable();
    std::multiset<int> ids;
    for (std::size_t i = 0; i < table.count; ++i) {
        ids.insert(table.rows[i].id);
        if (i > 0) {
            EXPECT_LT(table.rows[i - 1].id, table.rows[i].id) << "row " << i;
        }
    }
    for (int id : kServedIds) EXPECT_EQ(ids.count(id), 1u) << "id " << id;
    for (int id : ids) EXPECT_EQ(kServedIds.count(id), 1u) << "unexpected id " << id;
}

// A write row must carry its own wait, even if it provides no write. Handler rows need a function
// pointer on the side that uses it, or there would be nothing to call.
TEST(ConfigTable, WritesUseFixedWaitsAndHandlersAreNamed) {
    const TableView table = CommandTable();
    for (std::size_t i = 0; i < table.count; ++i) {
        const Row& row = table.rows[i];
        EXPECT_NE(row.set.wait, kHostWait) << "id " << row.id;
        if (row.get.via == Via::Handler) {
            EXPECT_NE(row.get.read, nullptr) << "id " << row.id;
        }
        if (row.set.via == Via::Handler) {
            EXPECT_NE(row.set.write, nullptr) << "id " << row.id;
        }
    }
}

// Host record sizes as the host documentation gives them (0: direction not provided), and the
// condition block size of the condition reads.
struct RecordSizes {
    int id;
    std::size_t read;
    std::size_t write;
    std::size_t condition;
};
// A size of 0 makes the record test skip that direction, except for the writes in kControlWrites.
// An id added to kServedIds needs a row here too, because that test compares the two sets at its
// end.
const RecordSizes kRecordSizes[] = {
    {1, 8448, 0, 0},     {2, 16, 0, 0},        {7, 520, 0, 0},       {31, 884, 0, 0},      {33, 100, 0, 0},
    {34, 512, 0, 0},     {41, 112, 112, 0},    {42, 11328, 11328, 0}, {43, 3840, 3840, 0}, {44, 3840, 3840, 0},
    {45, 3204, 0, 0},    {46, 3204, 0, 0},     {47, 192, 192, 0},    {48, 128, 0, 0},      {50, 25344, 25344, 0},
    {52, 9220, 0, 0},    {53, 1028, 0, 0},     {54, 252, 0, 0},      {55, 48, 0, 0},       {56, 80, 5120, 0},
    {57, 24, 24, 0},     {58, 212, 212, 0},    {59, 36, 0, 0},       {62, 256, 256, 0},    {66, 4664, 4664, 0},
    {67, 96, 96, 0},     {68, 8, 8, 0},        {69, 2184, 2184, 0},  {81, 65536, 0, 0},    {82, 65536, 0, 0},
    {83, 65536, 0, 0},   {84, 0, 40, 0},       {101, 99328, 99328, 0}, {110, 24, 0, 0},    {111, 516, 516, 0},
    {112, 324, 0, 0},    {113, 1680, 1680, 0}, {114, 524, 524, 0},   {115, 540, 540, 0},   {116, 604, 0, 524},
    {117, 604, 0, 540},  {118, 1720, 1720, 0}, {119, 16, 16, 0},     {120, 208, 208, 0},   {122, 144, 144, 0},
    {123, 284, 284, 0},  {124, 4484, 0, 0},    {125, 216, 216, 0},   {126, 212, 212, 0},   {127, 208, 208, 0},
    {128, 412, 412, 0},  {130, 1380, 1380, 0}, {131, 68, 68, 0},     {132, 124, 124, 0},   {133, 68, 68, 0},
    {142, 2504, 0, 0},   {143, 0, 24, 0},      {144, 0, 0, 0},       {145, 324, 324, 0},   {146, 4, 4, 0},
    {147, 2052, 0, 0},   {148, 10500, 0, 32},  {149, 288, 288, 0},   {150, 1640, 1640, 0}, {152, 200, 0, 0},
    {153, 104, 104, 0},  {154, 8, 8, 0},       {155, 8196, 0, 0},    {156, 196, 0, 0},     {157, 4, 0, 0},
    {158, 93, 0, 0},     {168, 260, 260, 0},   {169, 1280, 0, 0},
    // QueryList's condition block is the library's; the adapter hands it on unread.
    {32, 20484, 0, 16},  {49, 2708996, 2708996, 0}, {61, 135432, 135432, 0}, {63, 717336, 717336, 0},
    {64, 239128, 239128, 0}, {65, 239128, 239128, 0}, {85, 124, 124, 0}, {121, 332, 332, 0},
    {129, 472, 472, 0},  {134, 921364, 0, 0},  {135, 0, 8336, 0},    {136, 0, 8368, 0},    {137, 0, 8336, 0},
    {138, 0, 8260, 0},   {139, 0, 8292, 0},    {140, 0, 8260, 0},    {141, 0, 100, 0},
};
// Writes that are a device control and carry no record.
const std::set<int> kControlWrites = {32, 144};

// A record of exactly its documented size followed by guard bytes that no call may touch.
class GuardedRecord {
 public:
    // The buffer starts as guard bytes and the first size bytes are then cleared. With size 0,
    // data() points straight at the guard, so a control that wrote to its record would be noticed.
    explicit GuardedRecord(std::size_t size) : m_size(size), m_bytes(size + kGuard, kGuardByte) {
        std::fill(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(size), 0);
    }
    std::uint8_t* data() { return m_bytes.data(); }
    bool GuardIntact() const {
        return std::all_of(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_size), m_bytes.end(),
                           [](std::uint8_t b) { return b == kGuardByte; });
    }

 private:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kGuardByte = 0xA5;
    std::size_t m_size;
    Bytes m_bytes;
};

// Uses a fresh fake for each id and channel, so one call's writes can't feed another's reads. The
// result is checked along with the guard; otherwise a refused call would pass by touching nothing.
TEST(ConfigTable, EveryIdStaysWithinItsDocumentedHostRecord) {
    std::set<int> covered;
    for (const RecordSizes& r : kRecordSizes) {
        covered.insert(r.id);
        for (int channel : {-1, 0, 5, 63}) {
            FakeDevice device;
            device.vendor.answerEveryRead = true;
            // These match the full read sizes of ids 148 and 32, 10500 and 20484 bytes.
            device.vendor.v2Output = Bytes(10500, 7);
            device.vendor.listRecord = Bytes(20484, 0xC1);  // lead bytes without trail bytes
            // Firmware of 2020 with a second group of channels, so that the dated ids use their
            // newer (larger) blocks and id 49 serves single channels.
            Bytes& info = device.vendor.Block(17, 0, 408);
            PutI32(info, 192, 2020);
            PutI32(info, 196, 1);
            PutI32(info, 200, 1);
            PutI32(info, 324, 64);
            // Empty when the condition size is 0, and data() of an empty vector may be null.
            Bytes condition(r.condition, 3);
            if (r.read) {
                GuardedRecord host(r.read);
                // Of the four channels tried, id 110 answers just 0, while id 143 below takes just
                // -1.
                const bool served = !(r.id == 110 && channel != 0);  // the channel is id 110's sub-mode
                EXPECT_EQ(GetDevConfig(device.context, 1, r.id, channel, condition.data(), host.data(), 0, 0, false),
                          served)
                    << "read of id " << r.id << " channel " << channel;
                EXPECT_TRUE(host.GuardIntact()) << "read of id " << r.id << " channel " << channel;
            }
            if (r.write || kControlWrites.count(r.id)) {
                GuardedRecord host(r.write);
                if (r.id == 41) {  // addresses the write takes
                    // Eight bytes are the seven characters and the terminating zero.
                    for (std::size_t field : {0u, 20u, 40u}) std::memcpy(host.data() + field, "0.0.0.0", 8);
                }
                const bool served = !(r.id == 143 && channel != -1);
                EXPECT_EQ(SetDevConfig(device.context, 1, r.id, channel, host.data(), 0, false), served)
                    << "write of id " << r.id << " channel " << channel;
                EXPECT_TRUE(host.GuardIntact()) << "write of id " << r.id << " channel " << channel;
            }
        }
    }
    EXPECT_EQ(covered, kServedIds);
}

// Covers negative ids, 0 and the gaps between served ids. The 0xAB fill and the empty call list
// show that the refusal comes before the record or the device is touched.
TEST(ConfigTable, IdsOutsideTheTableAreRefusedWithoutDeviceAccess) {
    FakeDevice device;
    Bytes host(4096, 0xAB);
    for (int id = -5; id <= 400; ++id) {
        if (kServedIds.count(id)) continue;
        EXPECT_FALSE(GetDevConfig(device.context, 1, id, 0, nullptr, host.data(), 0, 0, false)) << id;
        EXPECT_FALSE(SetDevConfig(device.context, 1, id, 0, host.data(), 0, false)) << id;
    }
    EXPECT_TRUE(device.vendor.calls.empty());
    EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](std::uint8_t b) { return b == 0xAB; }));
}

// A one-way id still has a row, with Via::None on the missing side. Checking both flags against
// the row also catches a direction that is present but listed as absent.
TEST(ConfigTable, DirectionsNotProvidedAnswerFalseWithoutDeviceAccess) {
    for (const Directions& d : kOneWay) {
        FakeDevice device;
        Bytes host(32768, 0);
        if (!d.read) {
            EXPECT_FALSE(GetDevConfig(device.context, 1, d.id, -1, nullptr, host.data(), 0, 0, false));
        }
        if (!d.write) {
            EXPECT_FALSE(SetDevConfig(device.context, 1, d.id, -1, host.data(), 0, false));
        }
        EXPECT_TRUE(device.vendor.calls.empty()) << "id " << d.id;
        const Row* row = FindRow(d.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->get.via != Via::None, d.read) << "id " << d.id;
        EXPECT_EQ(row->set.via != Via::None, d.write) << "id " << d.id;
    }
}

// The null check must come before device access for reads and writes alike. Id 144 needs no
// record, so its control still goes out, with a wait of 5000.
TEST(ConfigTable, NullHostRecordIsRefusedWithoutDeviceAccess) {
    FakeDevice device;
    EXPECT_FALSE(GetDevConfig(device.context, 1, 7, 0, nullptr, nullptr, 0, 0, false));
    EXPECT_FALSE(GetDevConfig(device.context, 1, 2, 0, nullptr, nullptr, 0, 0, false));
    EXPECT_FALSE(SetDevConfig(device.context, 1, 62, -1, nullptr, 0, false));
    EXPECT_TRUE(device.vendor.calls.empty());
    // A device control carries no record.
    EXPECT_TRUE(SetDevConfig(device.context, 1, 144, 0, nullptr, 0, false));
    EXPECT_EQ(device.vendor.calls, std::vector<std::string>{"DeviceControl(0, 5000) -> 1"});
}

// The final true selects the raw path: the id becomes the block number without a table lookup, so
// 200 reaches the device although it isn't served. Success needs an answer above 0: 52 is true, 0
// and -3 are false.
TEST(ConfigRaw, ReadPassesTheIdAsBlockWithSizeZeroAndTheHostWait) {
    FakeDevice device;
    device.vendor.Block(200, 3, 16)[0] = 9;
    Bytes host(16, 0);
    // The fake copies nothing for size 0 and answers 0: a raw read of nothing is not a success.
    EXPECT_FALSE(GetDevConfig(device.context, 1, 200, 3, nullptr, host.data(), 0, 0, true));
    // FailNext sets the next answer for this call and block, which may also be a success, as the
    // 52 is here.
    device.vendor.FailNext("GetConfig", 200, 52);
    EXPECT_TRUE(GetDevConfig(device.context, 1, 200, 3, nullptr, host.data(), 700, 0, true));
    device.vendor.FailNext("GetConfig", 31, -3);
    EXPECT_FALSE(GetDevConfig(device.context, 1, 31, 0, nullptr, host.data(), 0, 0, true));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"GetConfig(200, 3, 0, 2000) -> 0",
                                                             "GetConfig(200, 3, 0, 700) -> 52",
                                                             "GetConfig(31, 0, 0, 2000) -> -3"}));
}

// Id 300 has no row and still goes out; id 41 goes out as block 41. The wait stays 2000 whether
// the argument before the raw flag is 0 or 1, and the negative answer becomes false.
TEST(ConfigRaw, WriteUsesSizeZeroAndTwoSecondsWithoutTableOrConversion) {
    FakeDevice device;
    Bytes host(8, 0);
    EXPECT_TRUE(SetDevConfig(device.context, 1, 300, -1, host.data(), 0, true));
    device.vendor.FailNext("SetConfig", 41, -11401);
    EXPECT_FALSE(SetDevConfig(device.context, 1, 41, 2, host.data(), 1, true));
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"SetConfig(300, -1, 0, 2000) -> 1",
                                                             "SetConfig(41, 2, 0, 2000) -> -11401"}));
}

// expectedRead is the full record of the first device call: block, channel, size, wait and answer.
// It ends in -1 because no block is seeded.
struct WaitCase {
    int id;
    int channel;
    int hostWait;
    std::string expectedRead;
};

class ConfigWait : public ::testing::TestWithParam<WaitCase> {};

// The read's own result is ignored, since the wait is visible in the recorded call. The 70000
// bytes exceed the largest size asked for, 65536.
TEST_P(ConfigWait, HostWaitReachesTheReadsMarkedW) {
    const WaitCase& c = GetParam();
    FakeDevice device;
    Bytes host(70000, 0);
    GetDevConfig(device.context, 1, c.id, c.channel, nullptr, host.data(), c.hostWait, 0, false);
    // Stops the test here if nothing was called, because front() on an empty vector is undefined.
    ASSERT_FALSE(device.vendor.calls.empty());
    EXPECT_EQ(device.vendor.calls.front(), c.expectedRead);
}

// A host wait of 0 counts as 2000. Id 42 divides in whole numbers: 800 gives 200, 0 gives 2000 / 4
// = 500, and 1003 gives 250 with the remainder dropped. Id 7 keeps 3000 although 9000 is passed.
INSTANTIATE_TEST_SUITE_P(
    Reads, ConfigWait,
    ::testing::Values(WaitCase{53, 0, 0, "GetConfig(93, 0, 1028, 2000) -> -1"},
                      WaitCase{53, 5, 650, "GetConfig(93, 0, 1028, 650) -> -1"},
                      WaitCase{67, 4, 0, "GetConfig(143, 4, 96, 2000) -> -1"},
                      WaitCase{81, 2, 0, "GetConfig(53, 2, 65536, 2000) -> -1"},
                      WaitCase{154, 1, 9000, "GetConfig(112, 1, 8, 9000) -> -1"},
                      WaitCase{7, 1, 9000, "GetConfig(92, 1, 520, 3000) -> -1"},   // fixed wait
                      WaitCase{42, 3, 800, "GetConfig(30, 3, 348, 200) -> -1"},    // W / 4
                      WaitCase{42, 3, 0, "GetConfig(30, 3, 348, 500) -> -1"},
                      WaitCase{42, 3, 1003, "GetConfig(30, 3, 348, 250) -> -1"}));

// The second argument, 7 and then 20, doesn't choose the block: both calls write block 20 with
// channel -1 and a wait of 10000. The vendor's answer is returned as a number, so -5 reaches the
// caller unchanged.
TEST(ConfigOverNet, AlwaysWritesBlock20WithoutLogin) {
    FakeDevice device;
    Bytes record(144, 1);
    EXPECT_EQ(SetConfigOverNet(device.context.vendor, 7, record.data(), 144), 7);
    device.vendor.overNetAnswer = -5;
    EXPECT_EQ(SetConfigOverNet(device.context.vendor, 20, record.data(), 100), -5);
    EXPECT_EQ(device.vendor.calls, (std::vector<std::string>{"SetConfigNoLogin(20, -1, 144, 10000) -> 7",
                                                             "SetConfigNoLogin(20, -1, 100, 10000) -> -5"}));
}

}  // namespace
}  // namespace kvs::config::testing
