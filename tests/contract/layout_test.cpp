// Checks of the host contract beyond the layout asserts in kvs_contract.h, which already fix
// every record's size and field offsets when this file compiles.
#include "contract/kvs_exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

namespace {

// Records are copied and cleared bytewise by the adapters (query copies, result arrays) and
// laid out by the C rules on both sides, so they must be trivially copyable standard-layout
// types whose alignment never exceeds that of their widest field.
template <typename Record, std::size_t Alignment>
constexpr bool isPlainRecord()
{
    return std::is_standard_layout<Record>::value && std::is_trivially_copyable<Record>::value
           && alignof(Record) == Alignment;
}

static_assert(isPlainRecord<DevLoginInfo, 4>(), "DevLoginInfo");
static_assert(isPlainRecord<RecordQuery, 4>(), "RecordQuery");
static_assert(isPlainRecord<RecordFileInfo, 4>(), "RecordFileInfo");
static_assert(isPlainRecord<DevSearchInfo, 4>(), "DevSearchInfo");
static_assert(isPlainRecord<PtzParam, 4>(), "PtzParam");
static_assert(isPlainRecord<DevStateEntry, 4>(), "DevStateEntry");
static_assert(isPlainRecord<CloudDevInfo, 4>(), "CloudDevInfo");
static_assert(isPlainRecord<CruiseRoutePoint, 1>(), "CruiseRoutePoint");
static_assert(isPlainRecord<CruiseRoute, 1>(), "CruiseRoute");

TEST(ContractLayout, IntegersAreLittleEndianAtTheirOffsets)
{
    // The records are fixed little-endian byte layouts; a big-endian build would write the
    // fields' bytes in the wrong order although every offset assert holds.
    DevStateEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.onlineState = 0x01020304;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&entry);
    EXPECT_EQ(bytes[64], 0x04);
    EXPECT_EQ(bytes[65], 0x03);
    EXPECT_EQ(bytes[66], 0x02);
    EXPECT_EQ(bytes[67], 0x01);
}

}  // namespace
