// The description table behind `kvshost vendor-layouts`: every record the adapters exchange
// with a vendor library, every constant of the vendor headers they pass, the configuration blocks
// of kvsdk's plain configuration ids, and NetSdkModule's ordinals, each marked given (by the
// interface the adapter was built to) or assumed (ours). kvsdk's codes and configuration blocks
// come from the X-macros of kvsdk/vendor/netsdk_codes.h that the adapter itself is built from.
//
// The records that are C structs are listed through X-macros over their fields; the offsets and
// sizes come from offsetof and sizeof, and a static_assert checks that the listed fields tile the
// record in declaration order, up to its size: a field added to a vendor header without a line
// here does not compile. The records kvsdk declares by named offsets (no struct) list the named
// constants of their headers.
#include "tools/kvshost/vendor_layouts.h"

#include <QJsonArray>

#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>

#include "hcsdk/vendor/hcnetsdk.h"
#include "hcsdk/vendor/sadp.h"
#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_devinfo.h"
#include "kvsdk/vendor/netsdk_module.h"
#include "kvsdk/vendor/netsdk_types.h"
#include "kvsdk/vendor/npcmpimon_http.h"
#include "kvsdk/vendor/npcmpimon_tsp.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"

namespace kvshost {
namespace {

enum class Provenance { kGiven, kAssumed };
// The short aliases let the table rows and the macro lists below write a bare given or assumed;
// the macros paste that word into the initializers as an ordinary expression.
constexpr Provenance given = Provenance::kGiven;
constexpr Provenance assumed = Provenance::kAssumed;

// These two words become the last word of a printed line, so changing them changes the output that
// is compared with other programs.
const char* Text(Provenance p) { return p == Provenance::kGiven ? "given" : "assumed"; }

// One field of a C struct. The offset, type and count are printed; size and align serve only the
// compile-time check in Tiles. The count is in elements of the listed type, so a single value has
// count 1 and a char array of 48 bytes has count 48.
struct FieldDesc {
  const char* name;
  std::size_t offset;
  const char* type;
  std::size_t count;
  std::size_t size;   // bytes of the whole field
  std::size_t align;  // of one element
};

// One C struct with a pointer to its field table. The provenance holds for the whole record:
// VendorLayoutLines repeats it on each field line, unlike the named-offset blocks further down,
// whose fields carry their own.
struct RecordDesc {
  const char* adapter;
  const char* library;
  const char* name;
  std::size_t size;
  std::size_t align;
  Provenance provenance;
  const FieldDesc* fields;
  std::size_t fieldCount;
};

// The fields follow one another in declaration order, each at the next offset its alignment
// allows, and the last one ends where the record's own alignment pads it to its size.
template <std::size_t N>
constexpr bool Tiles(const FieldDesc (&fields)[N], std::size_t size, std::size_t align) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < N; ++i) {
    // Rounds the end of the previous field up to this field's alignment. After a single byte at
    // offset 0, end is 1, and a field aligned to 4 is expected at (1 + 3) / 4 * 4 = 4. Any other
    // offset means that a field is left out, out of order or packed differently, and the check
    // fails.
    const std::size_t expected = (end + fields[i].align - 1) / fields[i].align * fields[i].align;
    if (fields[i].offset != expected) return false;
    end = fields[i].offset + fields[i].size;
  }
  // Applies the same rounding to the whole record: fields ending at 9 in a record aligned to 4
  // need a size of 12. A member missing from the end of the list makes this differ from sizeof as
  // soon as it reaches beyond the padding.
  return (end + align - 1) / align * align == size;
}

// ---- the struct records, field by field (type, name), in declaration order ------------------

#define HC_DEVICEINFO_V30_FIELDS(F)                                                             \
  F(BYTE, byAlarmInPortNum) F(BYTE, byAlarmOutPortNum) F(BYTE, byDVRType) F(BYTE, byChanNum)    \
  F(BYTE, byStartChan) F(BYTE, byAudioChanNum) F(BYTE, byIPChanNum) F(BYTE, byStartDChan)       \
  F(BYTE, byRes)
// F is a macro that the caller passes in and that is applied to each pair of type and name. The
// entries stand without commas because KVS_LAYOUT_FIELD ends its own expansion with one.
#define HC_TIME_FIELDS(F) \
  F(DWORD, dwYear) F(DWORD, dwMonth) F(DWORD, dwDay) F(DWORD, dwHour) F(DWORD, dwMinute) F(DWORD, dwSecond)
#define HC_CLIENTINFO_FIELDS(F) F(LONG, lChannel) F(LONG, lLinkMode) F(HWND, hPlayWnd) F(char*, sMultiCastIP)
#define HC_CRUISE_POINT_FIELDS(F) F(BYTE, PresetNum) F(BYTE, Dwell) F(BYTE, Speed) F(BYTE, Reserve)
// An array member is listed once with its element type, here another record. The number of
// elements is worked out from the sizes and is not written in the list.
#define HC_CRUISE_RET_FIELDS(F) F(NET_DVR_CRUISE_POINT, struCruisePoint)
#define HC_ALARMINFO_FIELDS(F) F(DWORD, dwAlarmType) F(DWORD, dwAlarmInputNumber) F(DWORD, dwChannel)
#define HC_ALARMINFO_V30_FIELDS(F) F(DWORD, dwAlarmType) F(DWORD, dwAlarmInputNumber) F(BYTE, byChannel)
#define HC_FINDDATA_V30_FIELDS(F)                                                                 \
  F(char, sFileName) F(NET_DVR_TIME, struStartTime) F(NET_DVR_TIME, struStopTime) F(DWORD, dwFileSize) \
  F(BYTE, byFileType) F(BYTE, byLocked) F(BYTE, byRes)
#define SADP_DEVICE_INFO_FIELDS(F)                                                                \
  F(char, szSerialNO) F(char, szMAC) F(char, szIPv4Address) F(DWORD, dwDeviceType) F(DWORD, dwPort) \
  F(char, szDevDesc) F(BYTE, byRes)

#define NET_TIME_FIELDS(F)                                                                        \
  F(std::int32_t, year) F(std::int32_t, month) F(std::int32_t, day) F(std::int32_t, hour)        \
  F(std::int32_t, minute) F(std::int32_t, second)
// Not interchangeable with NetTime: reserved1 stands between day and hour, so hour, minute and
// second lie further into the record than they do there. The reserved members have to be listed
// too, or Tiles would find a gap and stop the build.
#define NET_FILE_TIME_FIELDS(F)                                                                   \
  F(std::int32_t, year) F(std::int32_t, month) F(std::int32_t, day) F(std::int32_t, reserved1)   \
  F(std::int32_t, hour) F(std::int32_t, minute) F(std::int32_t, second) F(std::int32_t, reserved2)
#define NET_FILE_CONDITION_FIELDS(F)                                                              \
  F(std::int32_t, channel) F(std::int32_t, recordType) F(std::int32_t, extraSelector)            \
  F(NetTime, start) F(NetTime, end) F(std::uint8_t, reserved60)
#define NET_RECORD_FILE_FIELDS(F)                                                                 \
  F(std::int32_t, channel) F(std::int32_t, size) F(std::int32_t, reserved8) F(char, name)        \
  F(NetFileTime, start) F(NetFileTime, end)
#define NET_ALARM_INFO_FIELDS(F) F(std::int32_t, channel) F(std::int32_t, alarmType) F(std::int32_t, state)
#define NET_LIVE_REQUEST_FIELDS(F) F(std::int32_t, channel) F(std::int32_t, streamSelector) F(std::int32_t, reserved)
// The pointer makes this layout depend on the build. With 4-byte pointers data is at 4, length at
// 8 and the record takes 12 bytes; with 8-byte pointers aligned to 8 these become 8, 16 and 24.
// Output from a 32-bit and a 64-bit build therefore differs here.
#define NET_REAL_DATA_FIELDS(F) F(std::int32_t, dataType) F(const std::uint8_t*, data) F(std::int32_t, length)
// The type is printed as it is spelled in the list, so this entry shows int32_t where the lists
// above show std::int32_t.
#define NPC_DEV_STATE_ITEM_FIELDS(F) F(char, deviceId) F(int32_t, state)

// The records: adapter, library, struct, its field list, provenance.
#define STRUCT_RECORDS(R)                                                                  \
  R(hcsdk, HCNetSDK, NET_DVR_DEVICEINFO_V30, HC_DEVICEINFO_V30_FIELDS, assumed)            \
  R(hcsdk, HCNetSDK, NET_DVR_TIME, HC_TIME_FIELDS, given)                                  \
  R(hcsdk, HCNetSDK, NET_DVR_CLIENTINFO, HC_CLIENTINFO_FIELDS, assumed)                    \
  R(hcsdk, HCNetSDK, NET_DVR_CRUISE_POINT, HC_CRUISE_POINT_FIELDS, assumed)                \
  R(hcsdk, HCNetSDK, NET_DVR_CRUISE_RET, HC_CRUISE_RET_FIELDS, assumed)                    \
  R(hcsdk, HCNetSDK, NET_DVR_ALARMINFO, HC_ALARMINFO_FIELDS, assumed)                      \
  R(hcsdk, HCNetSDK, NET_DVR_ALARMINFO_V30, HC_ALARMINFO_V30_FIELDS, assumed)              \
  R(hcsdk, HCNetSDK, NET_DVR_FINDDATA_V30, HC_FINDDATA_V30_FIELDS, assumed)                \
  R(hcsdk, Sadp, SADP_DEVICE_INFO, SADP_DEVICE_INFO_FIELDS, assumed)                       \
  R(kvsdk, NetSdkModule, NetTime, NET_TIME_FIELDS, given)                                  \
  R(kvsdk, NetSdkModule, NetFileTime, NET_FILE_TIME_FIELDS, given)                         \
  R(kvsdk, NetSdkModule, NetFileCondition, NET_FILE_CONDITION_FIELDS, given)               \
  R(kvsdk, NetSdkModule, NetRecordFile, NET_RECORD_FILE_FIELDS, given)                     \
  R(kvsdk, NetSdkModule, NetAlarmInfo, NET_ALARM_INFO_FIELDS, given)                       \
  R(kvsdk, NetSdkModule, NetLiveRequest, NET_LIVE_REQUEST_FIELDS, given)                   \
  R(kvsdk, NetSdkModule, NetRealData, NET_REAL_DATA_FIELDS, given)                         \
  R(kvsdk, NpcMpiMonTsp, NpcDnpDevStateItem, NPC_DEV_STATE_ITEM_FIELDS, given)

// Builds one FieldDesc from the compiler's own view of the struct. Self is the alias that the
// enclosing namespace sets to the record, which lets this macro take only a type and a name. The
// count is the field's size divided by the element's size: a 16-byte member listed as DWORD, which
// has 4 bytes, gives 4. A multi-dimensional array comes out as its total number of elements.
#define KVS_LAYOUT_FIELD(type, field)                                                             \
  FieldDesc{#field, offsetof(Self, field), #type, sizeof(Self::field) / sizeof(type), sizeof(Self::field), \
            alignof(type)},
// Gives each record a namespace of its own, so that the names Self and kFields can be used again
// for the next one. The assertion runs while compiling and names the record that failed. The
// adapter, library and provenance arguments go unused here; they are accepted because
// STRUCT_RECORDS passes the same five arguments to whichever macro it is given.
#define KVS_LAYOUT_FIELD_TABLE(adapter, library, T, FIELDS, provenance)                          \
  namespace fields_##T {                                                                          \
  using Self = T;                                                                                 \
  constexpr FieldDesc kFields[] = {FIELDS(KVS_LAYOUT_FIELD)};                                     \
  static_assert(Tiles(kFields, sizeof(T), alignof(T)),                                            \
                #T ": the table lists every field of the record, in order");                     \
  }
// The first pass over the list defines and checks the field tables. It has to come before
// kStructRecords, the second pass over the same list, whose rows point into those tables. Adding a
// row to STRUCT_RECORDS, with its field list, feeds both.
STRUCT_RECORDS(KVS_LAYOUT_FIELD_TABLE)

#define KVS_LAYOUT_RECORD_ROW(adapter, library, T, FIELDS, provenance)                           \
  {#adapter, #library, #T, sizeof(T), alignof(T), provenance, fields_##T::kFields,                \
   sizeof fields_##T::kFields / sizeof(FieldDesc)},
const RecordDesc kStructRecords[] = {STRUCT_RECORDS(KVS_LAYOUT_RECORD_ROW)};

// ---- records declared by named offsets ------------------------------------------------------

struct BlockFieldDesc {
  const char* name;
  std::size_t offset;
  const char* type;
  std::size_t count;
  Provenance provenance;  // given only where the interface gives both offset and width
};

// A block known by its size and named offsets instead of a C struct. Its provenance speaks for the
// block and its size, while each field states its own. A block without listed fields has a null
// pointer and a count of 0.
struct BlockDesc {
  const char* adapter;
  const char* library;
  const char* name;
  std::size_t size;
  Provenance provenance;
  const BlockFieldDesc* fields;
  std::size_t fieldCount;
};

namespace devinfo = netsdk_devinfo;
// These rows are kept by hand and have no counterpart to the Tiles check, so a constant added to
// the header shows up in the output only when a row is added here. Offsets come from the header,
// while the type is plain text that nothing compares with how the adapter reads the bytes. The
// count is in elements: build-time, with 8 int32 values, covers 32 bytes.
const BlockFieldDesc kDeviceInformation[] = {
    {"firmware-version", devinfo::kFirmwareVersion, "char", devinfo::kFirmwareVersionSize, assumed},
    {"second-text", devinfo::kSecondText, "char", devinfo::kSecondTextSize, assumed},
    {"build-time", devinfo::kBuildTime, "int32", 8, given},
    {"first-text", devinfo::kFirstText, "char", devinfo::kFirstTextSize, assumed},
    {"analog-channels", devinfo::kAnalogChannels, "int32", 1, given},
    {"alarm-inputs", devinfo::kAlarmInputs, "int32", 1, given},
    {"alarm-outputs", devinfo::kAlarmOutputs, "int32", 1, given},
    {"count-304", devinfo::kCount304, "int32", 1, given},
    {"device-type", devinfo::kDeviceType, "int32", 1, given},
    {"count-316", devinfo::kCount316, "int32", 1, given},
    {"ip-channels", devinfo::kIpChannels, "int32", 1, given},
    {"model", devinfo::kModel, "char", devinfo::kModelSize, assumed},
    {"word-400", devinfo::kWord400, "int32", 1, given},
    {"word-404", devinfo::kWord404, "int32", 1, given},
};

namespace item = net_search_item;
// The rows need not be disjoint or fill the block, since they are only printed one after another.
// The width of name is the literal 64 here, while raw, ident-text and serial take theirs from the
// header, so a change of that width has to be made in this row by hand.
const BlockFieldDesc kSearchItem[] = {
    {"raw", 0, "uint8", item::kRawSize, given},
    {"name", item::kName, "char", 64, assumed},
    {"address", item::kAddress, "uint32", 1, given},
    {"netmask", item::kNetmask, "uint32", 1, assumed},
    {"gateway", item::kGateway, "uint32", 1, assumed},
    {"port", item::kPort, "int32", 1, given},
    {"http-port", item::kHttpPort, "int32", 1, assumed},
    {"ident-text", item::kIdentText, "char", item::kIdentTextSize, given},
    {"serial", item::kSerial, "char", item::kSerialSize, assumed},
    {"device-type", item::kDeviceType, "int32", 1, given},
};

// The two short texts share one size constant, as do the two long texts, and id and alt-id share
// theirs; changing one of these constants alters the printed count of both fields.
const BlockFieldDesc kCloudDeviceItem[] = {
    {"short-text1", NPC_HTTP_DEV_SHORT_TEXT1, "char", NPC_HTTP_DEV_SHORT_TEXT_SIZE, given},
    {"short-text2", NPC_HTTP_DEV_SHORT_TEXT2, "char", NPC_HTTP_DEV_SHORT_TEXT_SIZE, given},
    {"kind", NPC_HTTP_DEV_KIND, "int32", 1, given},
    {"name", NPC_HTTP_DEV_NAME, "char", NPC_HTTP_DEV_NAME_SIZE, given},
    {"id", NPC_HTTP_DEV_ID, "char", NPC_HTTP_DEV_ID_SIZE, given},
    {"alt-id", NPC_HTTP_DEV_ALT_ID, "char", NPC_HTTP_DEV_ID_SIZE, given},
    {"long-text1", NPC_HTTP_DEV_LONG_TEXT1, "char", NPC_HTTP_DEV_LONG_TEXT_SIZE, given},
    {"long-text2", NPC_HTTP_DEV_LONG_TEXT2, "char", NPC_HTTP_DEV_LONG_TEXT_SIZE, given},
};

// Takes the array by reference so that N is deduced from its type. A pointer does not match and
// fails to compile, where a division of sizeof values would quietly give a wrong count.
template <std::size_t N>
constexpr std::size_t CountOf(const BlockFieldDesc (&)[N]) { return N; }

// device-kind-record and channel-block have no field table: with nullptr and 0 the field loop in
// VendorLayoutLines never runs, and each yields just its block line.
const BlockDesc kBlocks[] = {
    {"kvsdk", "NetSdkModule", "device-information", devinfo::kSize, given, kDeviceInformation,
     CountOf(kDeviceInformation)},
    {"kvsdk", "NetSdkModule", "search-item", item::kSize, given, kSearchItem, CountOf(kSearchItem)},
    {"kvsdk", "NetSdkModule", "device-kind-record", kNetDeviceKindRecordSize, given, nullptr, 0},
    {"kvsdk", "NetSdkModule", "channel-block", kNetChannelBlockSize, given, nullptr, 0},
    {"kvsdk", "NpcMpiMonHttp", "cloud-device-item", NPC_HTTP_DEV_ITEM_SIZE, given, kCloudDeviceItem,
     CountOf(kCloudDeviceItem)},
};

// ---- constants --------------------------------------------------------------------------------

struct ConstDesc {
  const char* adapter;
  const char* library;
  const char* name;
  // Wide enough for signed codes as well as unsigned 32-bit ones: 0xFFFFFFFF from an unsigned
  // constant is printed as 4294967295 and not as -1.
  long long value;
  Provenance provenance;
};

// The # operator takes the name as written, while the cast uses its value, so a constant that is
// itself a macro still prints under its own name. The comma at the end belongs to the row, which
// is why the rows in kConstants follow one another without separators.
#define HC_CONSTANT(name, provenance) {"hcsdk", "HCNetSDK", #name, static_cast<long long>(name), provenance},
#define KV_CONSTANT(library, name, provenance) {"kvsdk", #library, #name, static_cast<long long>(name), provenance},

// The values are compiled in from the vendor headers, so a changed header changes the output
// without an edit here. The list of names is kept by hand, except for the NetSdkModule codes at
// the end, which come from the header's X-macros. Rows are printed in this order, so moving one
// shows up as a difference when outputs are compared.
const ConstDesc kConstants[] = {
    // Error codes of NET_DVR_GetLastError that the login translates.
    HC_CONSTANT(NET_DVR_NOERROR, assumed) HC_CONSTANT(NET_DVR_PASSWORD_ERROR, given)
    HC_CONSTANT(NET_DVR_NETWORK_FAIL_CONNECT, given) HC_CONSTANT(NET_DVR_NETWORK_RECV_TIMEOUT, given)
    HC_CONSTANT(NET_DVR_DEVICE_BUSY, given) HC_CONSTANT(NET_DVR_USER_NOT_EXIST, given)
    HC_CONSTANT(NET_DVR_USER_LOCKED, given)
    // Live view.
    HC_CONSTANT(NET_DVR_LINKMODE_MAIN_TCP, given) HC_CONSTANT(NET_DVR_LINKMODE_SUBSTREAM, given)
    HC_CONSTANT(NET_DVR_SYSHEAD, given) HC_CONSTANT(NET_DVR_STREAMDATA, given)
    // PTZ commands.
    HC_CONSTANT(LIGHT_PWRON, given) HC_CONSTANT(WIPER_PWRON, given) HC_CONSTANT(SET_PRESET, given)
    HC_CONSTANT(CLE_PRESET, given) HC_CONSTANT(ZOOM_IN, given) HC_CONSTANT(ZOOM_OUT, given)
    HC_CONSTANT(FOCUS_NEAR, given) HC_CONSTANT(FOCUS_FAR, given) HC_CONSTANT(IRIS_OPEN, given)
    HC_CONSTANT(IRIS_CLOSE, given) HC_CONSTANT(TILT_UP, given) HC_CONSTANT(TILT_DOWN, given)
    HC_CONSTANT(PAN_LEFT, given) HC_CONSTANT(PAN_RIGHT, given) HC_CONSTANT(UP_LEFT, given)
    HC_CONSTANT(UP_RIGHT, given) HC_CONSTANT(DOWN_LEFT, given) HC_CONSTANT(DOWN_RIGHT, given)
    HC_CONSTANT(PAN_AUTO, given) HC_CONSTANT(FILL_PRE_SEQ, given) HC_CONSTANT(SET_SEQ_DWELL, given)
    HC_CONSTANT(SET_SEQ_SPEED, given) HC_CONSTANT(CLE_PRE_SEQ, given) HC_CONSTANT(STA_MEM_CRUISE, given)
    HC_CONSTANT(STO_MEM_CRUISE, given) HC_CONSTANT(RUN_CRUISE, given) HC_CONSTANT(RUN_SEQ, given)
    HC_CONSTANT(STOP_SEQ, given) HC_CONSTANT(GOTO_PRESET, given)
    HC_CONSTANT(NET_DVR_CRUISE_ROUTES, given) HC_CONSTANT(NET_DVR_CRUISE_POINTS, given)
    // Alarm messages.
    HC_CONSTANT(COMM_ALARM, given) HC_CONSTANT(COMM_ALARM_V30, given)
    HC_CONSTANT(NET_DVR_ALARM_INPUT, given) HC_CONSTANT(NET_DVR_ALARM_DISK_FULL, given)
    HC_CONSTANT(NET_DVR_ALARM_VIDEO_LOSS, given) HC_CONSTANT(NET_DVR_ALARM_MOTION, given)
    HC_CONSTANT(NET_DVR_ALARM_DISK_UNFORMATTED, given) HC_CONSTANT(NET_DVR_ALARM_DISK_ERROR, given)
    HC_CONSTANT(NET_DVR_ALARM_TAMPER, given)
    HC_CONSTANT(NET_DVR_ALARM_CHANNELS, given) HC_CONSTANT(NET_DVR_ALARM_CHANNELS_V30, assumed)
    // File search.
    HC_CONSTANT(NET_DVR_FILE_SCHEDULED, given) HC_CONSTANT(NET_DVR_FILE_MOTION, given)
    HC_CONSTANT(NET_DVR_FILE_ALARM, given) HC_CONSTANT(NET_DVR_FILE_ALARM_OR_MOTION, given)
    HC_CONSTANT(NET_DVR_FILE_ALARM_AND_MOTION, assumed) HC_CONSTANT(NET_DVR_FILE_COMMAND, assumed)
    HC_CONSTANT(NET_DVR_FILE_MANUAL, given) HC_CONSTANT(NET_DVR_FILE_ALL, given)
    HC_CONSTANT(NET_DVR_FILE_SUCCESS, given) HC_CONSTANT(NET_DVR_FILE_NOFIND, assumed)
    HC_CONSTANT(NET_DVR_ISFINDING, given) HC_CONSTANT(NET_DVR_NOMOREFILE, assumed)
    HC_CONSTANT(NET_DVR_FILE_EXCEPTION, assumed) HC_CONSTANT(NET_DVR_FILE_NAME_LEN, given)
    // Playback control codes.
    HC_CONSTANT(NET_DVR_PLAYSTART, assumed) HC_CONSTANT(NET_DVR_PLAYSTOP, assumed)
    HC_CONSTANT(NET_DVR_PLAYPAUSE, assumed) HC_CONSTANT(NET_DVR_PLAYRESTART, assumed)
    HC_CONSTANT(NET_DVR_PLAYFAST, assumed) HC_CONSTANT(NET_DVR_PLAYSLOW, assumed)
    HC_CONSTANT(NET_DVR_PLAYNORMAL, assumed) HC_CONSTANT(NET_DVR_PLAYSETPOS, assumed)
    HC_CONSTANT(NET_DVR_PLAYGETPOS, assumed)
    // Device configuration commands.
    HC_CONSTANT(NET_DVR_GET_TIMECFG, assumed) HC_CONSTANT(NET_DVR_SET_TIMECFG, given)

    KV_CONSTANT(NetSdkModule, kNetStreamMain, given) KV_CONSTANT(NetSdkModule, kNetStreamSub, given)
    KV_CONSTANT(NetSdkModule, kNetFileNameSize, given) KV_CONSTANT(NetSdkModule, kNetSearchMaxItems, given)
    KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_CONN_NONE, assumed) KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_CONN_CONNECTING, assumed)
    KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_CONN_CONNECTED, given)
    KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_ERR_NO_SUCH_DEVICE, given) KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_ERR_AUTH, given)
    KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_ERR_DEVICE_OFFLINE, given)
    KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_STATE_UNKNOWN, assumed) KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_STATE_ONLINE, assumed)
    KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_STATE_OFFLINE, assumed)
    KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_SERVICE_MODE, given) KV_CONSTANT(NpcMpiMonTsp, NPC_DNP_MAPPED_CHANNEL, given)
    KV_CONSTANT(NpcMpiMonHttp, NPC_HTTP_OK, given) KV_CONSTANT(NpcMpiMonHttp, NPC_HTTP_ADDRESS_SIZE, given)
    KV_CONSTANT(NpcMpiMonHttp, NPC_HTTP_SERVER_TEXT_SIZE, assumed)
    KV_CONSTANT(NpcMpiMonHttp, NPC_HTTP_SRV_INIT_VALUE3, given) KV_CONSTANT(NpcMpiMonHttp, NPC_HTTP_SRV_INIT_VALUE6, given)
    KV_CONSTANT(NpcMpiMonHttp, NPC_HTTP_SRV_INIT_VALUE9, given)

    // NetSdkModule's codes, fixed values and answers, all given.
#define KVS_LAYOUT_NETSDK_CODE(name, value) KV_CONSTANT(NetSdkModule, name, given)
    NETSDK_PTZ_CODES(KVS_LAYOUT_NETSDK_CODE) NETSDK_PLAYBACK_COMMANDS(KVS_LAYOUT_NETSDK_CODE)
    NETSDK_DEVICE_CONTROLS(KVS_LAYOUT_NETSDK_CODE) NETSDK_ANSWERS(KVS_LAYOUT_NETSDK_CODE)
    NETSDK_FIXED_VALUES(KVS_LAYOUT_NETSDK_CODE) NETSDK_ALARM_TYPES(KVS_LAYOUT_NETSDK_CODE)
#undef KVS_LAYOUT_NETSDK_CODE
};

// ---- kvsdk's configuration blocks, per configuration id and direction -------------------------

struct ConfigTransferDesc {
  // One transfer made for a configuration id. What number and bytes mean depends on the operation,
  // and ConfigTransferLine decides from the operation's text which of the two it prints.
  int id;
  const char* direction;
  const char* operation;
  int number;  // block number; DeviceControl's code; 0 for GetChannelBlock
  int bytes;   // block size (one channel's slot for per-channel arrays); 0 for DeviceControl
};

// The direction and operation are bare words in the header's list and become strings here.
// ConfigTransferLine compares the operation with "DeviceControl" and "GetChannelBlock", so
// renaming either word in the list would send its rows to the general block form. The cast allows
// number to be an enumerator as well as a plain integer.
#define KVS_LAYOUT_CONFIG_TRANSFER(id, direction, operation, number, bytes) \
  {id, #direction, #operation, static_cast<int>(number), bytes},
const ConfigTransferDesc kConfigTransfers[] = {NETSDK_CONFIG_TRANSFERS(KVS_LAYOUT_CONFIG_TRANSFER)};
#undef KVS_LAYOUT_CONFIG_TRANSFER

std::string ConfigTransferLine(const ConfigTransferDesc& t);

// The blocks the converters read and write, whichever ids use them.
struct ConvertedBlockDesc {
  const char* name;
  int number;
  int bytes;     // one record: one channel's for the blocks of 32 or 64 channels
  int channels;  // 1, or the channels moved at once with channel -1 (and -2)
};
// Passes number, bytes and channels on without a cast. Brace initialization refuses narrowing, so
// a constant that does not fit an int fails to compile.
#define KVS_LAYOUT_CONVERTED_BLOCK(name, number, bytes, channels) {#name, number, bytes, channels},
const ConvertedBlockDesc kConvertedBlocks[] = {NETSDK_CONVERTED_BLOCKS(KVS_LAYOUT_CONVERTED_BLOCK)};
#undef KVS_LAYOUT_CONVERTED_BLOCK

// ---- NetSdkModule's operations ----------------------------------------------------------------

struct OrdinalDesc {
  // One operation of the library, found either by ordinal or by name. As 0 marks the import by
  // name, an operation whose real ordinal is 0 could not be described here.
  const char* role;
  int ordinal;  // 0: imported by name
};

// The header's list gives the ordinal first and the role second; the macro swaps them into the
// order of OrdinalDesc.
#define KVS_LAYOUT_ORDINAL(ordinal, role) {#role, ordinal},
#define KVS_LAYOUT_NAMED(name) {#name, 0},
// Operations with ordinals come first and named ones after them, each group in the order of the
// header's list, and they are printed in that order.
const OrdinalDesc kNetSdkOperations[] = {NETSDK_ORDINAL_OPERATIONS(KVS_LAYOUT_ORDINAL)
                                             NETSDK_NAMED_OPERATIONS(KVS_LAYOUT_NAMED)};

#if defined(__GNUC__)
// Lets GCC and Clang check the arguments against the format string: argument 1 is the format and
// the values start at 2. It stands on a separate declaration because GCC does not accept the
// attribute in this position on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif
std::string Format(const char* format, ...) {
  // vsnprintf writes at most 255 characters and the terminating zero, so longer text is cut off
  // and never overruns the buffer. Keep this limit in mind when a table gets longer names or
  // types.
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

// Sizes and offsets as printf's %u takes them everywhere (the Windows C library's printf knows no %zu).
unsigned U(std::size_t value) { return static_cast<unsigned>(value); }

// An empty adapter name selects both adapters. The comparison with the table's C string goes
// through std::string, so it compares the text and not the addresses.
bool Wanted(const std::string& adapter, const char* of) { return adapter.empty() || adapter == of; }

// `config kvsdk NetSdkModule ID DIRECTION OPERATION block N size N given`; DeviceControl takes a
// code and no block, GetChannelBlock a channel and no block number.
std::string ConfigTransferLine(const ConfigTransferDesc& t) {
  // The head is common to the three forms and the return below adds the rest. With number 3 and
  // bytes 20, DeviceControl ends in "code 3 given", GetChannelBlock in "size 20 given" and any
  // other operation in "block 3 size 20 given".
  const std::string head = Format("config kvsdk NetSdkModule %d %s %s", t.id, t.direction, t.operation);
  // Copied into a std::string so that the comparisons below look at the characters; == between two
  // C strings would compare pointers.
  const std::string operation = t.operation;
  if (operation == "DeviceControl") return head + Format(" code %d given", t.number);
  if (operation == "GetChannelBlock") return head + Format(" size %d given", t.bytes);
  return head + Format(" block %d size %d given", t.number, t.bytes);
}

}  // namespace

// Builds the text in a fixed order: struct records, named-offset blocks and constants, then the
// configuration and operation tables that only kvsdk has. Each record or block line comes directly
// before its own field lines. The name is not checked here: an unknown adapter matches no row and
// gives an empty list, so RunVendorLayouts refuses it beforehand.
std::vector<std::string> VendorLayoutLines(const std::string& adapter) {
  std::vector<std::string> lines;
  for (const RecordDesc& r : kStructRecords) {
    if (!Wanted(adapter, r.adapter)) continue;
    lines.push_back(Format("record %s %s %s size %u align %u %s", r.adapter, r.library, r.name, U(r.size), U(r.align),
                           Text(r.provenance)));
    for (std::size_t i = 0; i < r.fieldCount; ++i) {
      const FieldDesc& f = r.fields[i];
      lines.push_back(Format("field %s %s %s %s offset %u type %s count %u %s", r.adapter, r.library, r.name,
                             f.name, U(f.offset), f.type, U(f.count), Text(r.provenance)));
    }
  }
  for (const BlockDesc& b : kBlocks) {
    if (!Wanted(adapter, b.adapter)) continue;
    lines.push_back(Format("block %s %s %s size %u %s", b.adapter, b.library, b.name, U(b.size), Text(b.provenance)));
    for (std::size_t i = 0; i < b.fieldCount; ++i) {
      const BlockFieldDesc& f = b.fields[i];
      // Uses the field's own provenance, so a block marked given can hold fields marked assumed,
      // as device-information does with firmware-version.
      lines.push_back(Format("field %s %s %s %s offset %u type %s count %u %s", b.adapter, b.library, b.name,
                             f.name, U(f.offset), f.type, U(f.count), Text(f.provenance)));
    }
  }
  for (const ConstDesc& c : kConstants) {
    if (!Wanted(adapter, c.adapter)) continue;
    // std::to_string turns the long long into text, which avoids a length modifier in the format.
    // The temporary string lives until the end of the full expression, so its c_str() is still
    // valid while Format runs.
    lines.push_back(Format("const %s %s %s %s %s", c.adapter, c.library, c.name, std::to_string(c.value).c_str(), Text(c.provenance)));
  }
  // The three tables below have no adapter column, so this one test stands in for the check made
  // row by row above. With hcsdk chosen, no config, ordinal or import line appears.
  if (Wanted(adapter, "kvsdk")) {
    for (const ConfigTransferDesc& t : kConfigTransfers) lines.push_back(ConfigTransferLine(t));
    for (const ConvertedBlockDesc& b : kConvertedBlocks) {
      lines.push_back(Format("config kvsdk NetSdkModule converted %s block %d size %d channels %d given", b.name,
                             b.number, b.bytes, b.channels));
    }
    for (const OrdinalDesc& op : kNetSdkOperations) {
      lines.push_back(op.ordinal != 0 ? Format("ordinal kvsdk NetSdkModule %s %d given", op.role, op.ordinal)
                                      : Format("import kvsdk NetSdkModule %s by-name given", op.role));
    }
  }
  return lines;
}

// `vendor-layouts [--adapter kvsdk|hcsdk]`: the lines of both adapters, or of one. Needs no
// library: the table is kvshost's own, compiled from the adapters' vendor headers.
int RunVendorLayouts(CommandContext& context) {
  context.ExpectPositionals(0, 0);
  // Stays empty when the option is absent, which VendorLayoutLines takes as both adapters.
  std::string adapter;
  if (context.Has("adapter")) {
    adapter = context.Text("adapter").toStdString();
    // An option given with an empty value is refused as well, although an empty name inside the
    // program means both. The comparison is exact, so "KVSDK" is not accepted.
    if (adapter != "kvsdk" && adapter != "hcsdk")
      throw UsageError{QStringLiteral("vendor-layouts takes --adapter kvsdk or hcsdk, not '%1'").arg(context.Text("adapter"))};
  }
  // The lines as they are, never wrapped: they are diffed with what a program compiled against
  // a vendor's headers prints.
  QJsonArray all;
  // In JSON mode the lines are gathered in the array; otherwise each goes straight to standard
  // output and the array stays empty.
  for (const std::string& line : VendorLayoutLines(adapter)) {
    if (context.out.json()) {
      all.append(QString::fromStdString(line));
    } else {
      // fputs writes the line as data, so a percent sign in it would not be taken as a format, and
      // it adds no newline of its own, hence the fputc.
      std::fputs(line.c_str(), stdout);
      std::fputc('\n', stdout);
    }
  }
  context.out.Set(QStringLiteral("lines"), all);
  return kExitOk;
}

}  // namespace kvshost
