// The lines of `kvshost vendor-layouts`: their form, both adapters' sets, and the lines an
// integrator relies on most (the ordinals, kvsdk's codes and configuration blocks, the records the
// interface gives).
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_module.h"
#include "tools/kvshost/vendor_layouts.h"

namespace kvshost {
namespace {

// Compares the text lines of VendorLayoutLines with what they should say, either as whole lines or
// by prefix. Expected lines come from two sources: the NETSDK_ list macros, expanded here with
// local EXPECT_ macros so that each entry becomes its own check, and a hand-written sample in the
// last test. Totals then catch lines that belong to no entry. Each test fetches its own lines and
// shares no state with the others, so their order does not matter.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  // Equality of the whole line, so a different closing "given" or "assumed", or one extra space,
  // counts as absent.
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(VendorLayouts, EveryLineHasTheFormAndBothAdaptersTogetherAreAll) {
  const std::vector<std::string> hc = VendorLayoutLines("hcsdk");
  const std::vector<std::string> kv = VendorLayoutLines("kvsdk");
  const std::vector<std::string> all = VendorLayoutLines("");
  // Fatal, because with empty lists the loops below would check nothing and the sum would hold as
  // 0 = 0 + 0.
  ASSERT_FALSE(hc.empty());
  ASSERT_FALSE(kv.empty());
  EXPECT_EQ(all.size(), hc.size() + kv.size());
  // The adjacent literals form one pattern. Its outer group closes before the last piece, so each
  // kind of line must end in "given" or "assumed". "const kvsdk NetSdkModule
  // NET_CONFIG_RESTART_REQUIRED -11401 given" takes the const branch, whose "-?" admits the sign.
  // A field's type may contain spaces but not start with one. A new kind of line needs its own
  // branch here.
  const QRegularExpression form(QStringLiteral(
      "^(record (kvsdk|hcsdk) \\w+ \\w+ size \\d+ align \\d+|block kvsdk \\w+ [a-z0-9-]+ size \\d+|"
      "field (kvsdk|hcsdk) \\w+ [\\w-]+ [\\w-]+ offset \\d+ type [^ ].* count \\d+|const (kvsdk|hcsdk) \\w+ \\w+ -?\\d+|"
      "ordinal kvsdk NetSdkModule \\w+ \\d+|import kvsdk NetSdkModule \\w+ by-name|"
      "config kvsdk NetSdkModule \\d+ (get|set) (\\w+ block \\d+ size \\d+|DeviceControl code \\d+|"
      "GetChannelBlock size \\d+)|config kvsdk NetSdkModule converted \\w+ block \\d+ size \\d+ channels (1|32|64)) "
      "(given|assumed)$"));
  // EXPECT rather than ASSERT, so one run reports each malformed line.
  for (const std::string& line : all) EXPECT_TRUE(form.match(QString::fromStdString(line)).hasMatch()) << line;
  for (const std::string& line : hc) EXPECT_NE(line.find(" hcsdk "), std::string::npos) << line;
  for (const std::string& line : kv) EXPECT_NE(line.find(" kvsdk "), std::string::npos) << line;
}

// The per-entry checks find missing lines; the fixed total of 42 also fails on a surplus ordinal
// line, and has to change together with the ordinal list.
TEST(VendorLayouts, NetSdkModuleOperationsAreListedByOrdinalAndByName) {
  const std::vector<std::string> kv = VendorLayoutLines("kvsdk");
// "#" takes the arguments as the list spells them, and the output swaps their order: an entry (5,
// Foo) expects "ordinal kvsdk NetSdkModule Foo 5 given". The macro brings its own semicolon, since
// the lists are expanded below without one.
#define EXPECT_ORDINAL(ordinal, role) \
  EXPECT_TRUE(Has(kv, "ordinal kvsdk NetSdkModule " #role " " #ordinal " given")) << #role;
#define EXPECT_NAMED(name) EXPECT_TRUE(Has(kv, "import kvsdk NetSdkModule " #name " by-name given")) << #name;
  NETSDK_ORDINAL_OPERATIONS(EXPECT_ORDINAL)
  NETSDK_NAMED_OPERATIONS(EXPECT_NAMED)
#undef EXPECT_ORDINAL
#undef EXPECT_NAMED
  EXPECT_EQ(std::count_if(kv.begin(), kv.end(), [](const std::string& l) { return l.rfind("ordinal ", 0) == 0; }), 42);
}

// Every code, fixed value and answer of NetSdkModule the adapter is built from, and every
// configuration block of its command table, has its line.
TEST(VendorLayouts, EveryNetSdkModuleCodeAndConfigurationBlockIsListed) {
  const std::vector<std::string> kv = VendorLayoutLines("kvsdk");
  // Incremented once per list entry, so the total checked at the end follows the lists when they
  // grow.
  std::size_t codes = 0;
// The name is printed as spelled but the value is evaluated, so a symbolic constant appears as its
// number, with the minus sign where it has one. This expands to two statements and must not follow
// an unbraced if.
#define EXPECT_CODE(name, value)                                                                           \
  ++codes;                                                                                                 \
  EXPECT_TRUE(Has(kv, "const kvsdk NetSdkModule " #name " " + std::to_string(static_cast<long long>(value)) + \
                          " given"))                                                                       \
      << #name;
  // A further code list must be expanded here too once its lines are printed, or they would exceed
  // codes + 4.
  NETSDK_PTZ_CODES(EXPECT_CODE) NETSDK_PLAYBACK_COMMANDS(EXPECT_CODE) NETSDK_DEVICE_CONTROLS(EXPECT_CODE)
  NETSDK_ANSWERS(EXPECT_CODE) NETSDK_FIXED_VALUES(EXPECT_CODE) NETSDK_ALARM_TYPES(EXPECT_CODE)
#undef EXPECT_CODE
  std::size_t transfers = 0;
// Only the prefix up to the operation is compared, because what follows differs by operation:
// "block 92 size 520" after GetConfig, "code 0" after DeviceControl. Exactly one match rejects a
// duplicate as well as a gap, and the space after the id keeps 7 from matching 70.
#define EXPECT_TRANSFER(id, direction, operation, number, bytes)                                    \
  ++transfers;                                                                                      \
  EXPECT_EQ(std::count_if(kv.begin(), kv.end(),                                                     \
                          [](const std::string& l) {                                                \
                            return l.rfind("config kvsdk NetSdkModule " #id " " #direction " " #operation " ", 0) == 0; \
                          }),                                                                       \
            1)                                                                                      \
      << #id " " #direction;
  // The count runs on into the converted blocks below.
  NETSDK_CONFIG_TRANSFERS(EXPECT_TRANSFER)
#undef EXPECT_TRANSFER
#define EXPECT_CONVERTED(name, number, bytes, channels)                                                      \
  ++transfers;                                                                                                \
  EXPECT_TRUE(Has(kv, "config kvsdk NetSdkModule converted " #name " block " + std::to_string(number) + " size " + \
                          std::to_string(bytes) + " channels " + std::to_string(channels) + " given"))         \
      << #name;
  NETSDK_CONVERTED_BLOCKS(EXPECT_CONVERTED)
#undef EXPECT_CONVERTED
  EXPECT_EQ(std::count_if(kv.begin(), kv.end(),
                          [](const std::string& l) { return l.rfind("const kvsdk NetSdkModule ", 0) == 0; }),
            static_cast<std::ptrdiff_t>(codes + 4));  // and the four of netsdk_types.h
  // Numbered and converted lines both begin with "config ", so one total covers both. The cast
  // matches the signed result of count_if.
  EXPECT_EQ(std::count_if(kv.begin(), kv.end(), [](const std::string& l) { return l.rfind("config ", 0) == 0; }),
            static_cast<std::ptrdiff_t>(transfers));
}

// A few lines as the interface gives them, and the assumptions the vendor header names.
TEST(VendorLayouts, TheInterfacesRecordsAreGivenAndOurGuessesAssumed) {
  const std::vector<std::string> all = VendorLayoutLines("");
  // Each entry fixes offset, size and the closing word together, so a moved field or an assumption
  // turned into "given" must be updated here. The numbers also fit each other: model starts at 332
  // and its 64 chars end at 396, inside the 408 bytes of device-information.
  const char* const expected[] = {
      "record kvsdk NetSdkModule NetRecordFile size 184 align 4 given",
      "field kvsdk NetSdkModule NetRecordFile start offset 120 type NetFileTime count 1 given",
      "block kvsdk NetSdkModule device-information size 408 given",
      "field kvsdk NetSdkModule device-information device-type offset 312 type int32 count 1 given",
      "field kvsdk NetSdkModule device-information model offset 332 type char count 64 assumed",
      "field kvsdk NpcMpiMonHttp cloud-device-item name offset 39 type char count 128 given",
      "record hcsdk HCNetSDK NET_DVR_TIME size 24 align 4 given",
      "record hcsdk HCNetSDK NET_DVR_FINDDATA_V30 size 156 align 4 assumed",
      "field hcsdk HCNetSDK NET_DVR_CRUISE_RET struCruisePoint offset 0 type NET_DVR_CRUISE_POINT count 32 assumed",
      "const hcsdk HCNetSDK COMM_ALARM_V30 16384 given",
      "const hcsdk HCNetSDK NET_DVR_PLAYSETPOS 12 assumed",
      "const kvsdk NetSdkModule NET_PTZ_STOP_CRUISE 29 given",
      "const kvsdk NetSdkModule NET_PLAY_CONTROL_OTHER 4 given",
      "const kvsdk NetSdkModule NET_CONFIG_RESTART_REQUIRED -11401 given",
      "const kvsdk NpcMpiMonHttp NPC_HTTP_SRV_INIT_VALUE6 2 given",
      "config kvsdk NetSdkModule 7 get GetConfig block 92 size 520 given",
      "config kvsdk NetSdkModule 43 set SetConfig block 21 size 60 given",
      "config kvsdk NetSdkModule 52 get GetChannelBlock size 9220 given",
      "config kvsdk NetSdkModule 116 get NET_SDK_GetDevConfigV2 block 101 size 604 given",
      "config kvsdk NetSdkModule 144 set DeviceControl code 0 given",
      "config kvsdk NetSdkModule converted NET_BLOCK_DEVICE_INFORMATION block 17 size 408 channels 1 given",
      "config kvsdk NetSdkModule converted NET_BLOCK_ALARM_24 block 24 size 2132 channels 64 given",
      "config kvsdk NetSdkModule converted NET_BLOCK_SOURCES block 106 size 2952 channels 32 given",
      "const kvsdk NetSdkModule NET_LIST_SIZE 20484 given",
  };
  for (const char* line : expected) EXPECT_TRUE(Has(all, line)) << line;
}

}  // namespace
}  // namespace kvshost
