/* The host-facing contract of the kvsdk and hcsdk adapters: exported functions, callback
 * types, the records that cross the interface and the numeric codes they carry.
 *
 * Plain C (C99 or later) and C++. A host includes this one header. The exported functions
 * are declared from the lists in kvs_exports.h, which also say which library exports what.
 *
 * Binary conventions (the reference target is 32-bit x86 Windows):
 *  - exports use the C calling convention and plain names (hcsdk's KVS_MouseClick is the one
 *    exception, see kvs_exports.h); every argument is one 32-bit slot there;
 *  - handles and integer arguments are 32-bit ints; a handle of 0 means failure;
 *  - a bool result is one byte; one-byte flag arguments are KvsFlag (only the low byte of
 *    the slot counts, any non-zero value means yes);
 *  - callbacks use KVS_CALLBACK (callee cleans the stack on 32-bit x86) and return nothing;
 *  - time values are ints of seconds since 1970-01-01 00:00 UTC;
 *  - records are little-endian, naturally aligned, with no implicit padding: every byte of
 *    every record is a named field or a named reserved array, and the layout is asserted. */
#ifndef KVS_CONTRACT_H
#define KVS_CONTRACT_H

#include "kvs_platform.h"

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#  include <stdbool.h>
#endif

/* ---------------------------------------------------------------------------------------
 * Compile-time checks usable in C11, C++11 and (through a fallback) C99.
 * ------------------------------------------------------------------------------------ */
#if defined(__cplusplus)
#  define KVS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define KVS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#  define KVS_SA_CAT2(a, b) a##b
#  define KVS_SA_CAT(a, b) KVS_SA_CAT2(a, b)
#  if defined(__COUNTER__)
#    define KVS_SA_ID __COUNTER__
#  else
#    define KVS_SA_ID __LINE__
#  endif
#  define KVS_STATIC_ASSERT(cond, msg) \
      typedef char KVS_SA_CAT(kvs_static_assert_, KVS_SA_ID)[(cond) ? 1 : -1]
#endif

#define KVS_ASSERT_SIZE(type, size) \
    KVS_STATIC_ASSERT(sizeof(type) == (size), #type " must be " #size " bytes")
#define KVS_ASSERT_OFFSET(type, member, offset) \
    KVS_STATIC_ASSERT(offsetof(type, member) == (offset), #type "." #member " must be at " #offset)

/* ---------------------------------------------------------------------------------------
 * Scalar types of the interface.
 * ------------------------------------------------------------------------------------ */

/* One-byte yes/no argument. Hosts may hand any byte value; the adapters test it for
 * non-zero. (A C++ bool parameter holding anything but 0 or 1 would be undefined.) */
typedef uint8_t KvsFlag;

/* The login-handle slot of KVS_MouseClick: `long` on Windows, where hcsdk's decorated export
 * name encodes that type, a 32-bit integer elsewhere. */
#if defined(_WIN32)
typedef long KvsLong;
#else
typedef int32_t KvsLong;
#endif

/* An argument whose meaning belongs to the vendor library and which the adapter hands on
 * unchanged. One slot on 32-bit targets; wide enough for an int or a pointer elsewhere. */
typedef intptr_t KvsOpaqueArg;

/* Stand-in type for the callback argument of Kvs_SetMessageCallback, whose real type
 * (MessageCallback or EventCallback) depends on the kind argument. Cast the callback to this
 * type when registering; the adapter casts it back before calling it. */
typedef void (*KvsAnyCallback)(void);

KVS_STATIC_ASSERT(sizeof(int) == 4, "the interface needs a 32-bit int");
KVS_STATIC_ASSERT(sizeof(bool) == 1, "a bool result must be one byte");
KVS_STATIC_ASSERT(sizeof(KvsLong) == 4, "the KVS_MouseClick handle slot must be 32-bit");
KVS_STATIC_ASSERT(sizeof(KvsOpaqueArg) == sizeof(void *), "an opaque argument holds a pointer");

/* ---------------------------------------------------------------------------------------
 * Records.
 * ------------------------------------------------------------------------------------ */

/* Filled by Kvs_LoginDevice. Fields an adapter does not write keep what the host put there. */
typedef struct DevLoginInfo {
    int32_t channelCount;       /*  0: video channels, analog plus IP (kept when analog is 255) */
    int32_t alarmInCount;       /*  4: alarm inputs (kept when the device reports 255) */
    int32_t alarmOutCount;      /*  8: alarm outputs (kept when the device reports 255) */
    int32_t audioChannelCount;  /* 12: audio channels; kvsdk: the IP channel count for an NVR */
    int32_t ipChannelCount;     /* 16: IP channels (kvsdk) */
    int32_t deviceInfoCount;    /* 20: a further count of the device information (kvsdk) */
    int32_t reserved24;         /* 24: not written */
    int32_t deviceKind;         /* 28: KvsDeviceKind */
    uint8_t loginStatusFlag;    /* 32: 1 when the login reported status 1 with success (kvsdk) */
    uint8_t reserved33[3];      /* 33: not written */
    int32_t zero36;             /* 36: written as 0 (kvsdk) */
    int32_t deviceInfoWord40;   /* 40: device information word (kvsdk) */
    int32_t deviceInfoWord44;   /* 44: device information word (kvsdk) */
} DevLoginInfo;

/* Condition of Kvs_QueryRecrodFile; copied by the adapter before the export returns. */
typedef struct RecordQuery {
    uint8_t reserved0[8];       /*   0: not read */
    int32_t loginHandle;        /*   8 */
    int32_t hostTag;            /*  12: copied into RecordFileInfo.hostTag of every result */
    int32_t channel;            /*  16: 0-based */
    int32_t startTime;          /*  20 */
    int32_t endTime;            /*  24 */
    int32_t recordType;         /*  28: KvsRecordType; kvsdk also accepts 10 and above */
    int32_t capacity;           /*  32: largest number of result entries wanted */
    uint8_t reserved36[260];    /*  36: not read */
    int32_t extraSelector;      /* 296: handed to the vendor unchanged (kvsdk) */
} RecordQuery;

/* One recorded file: an entry of the query result, and the file argument of playback and
 * download by file. */
typedef struct RecordFileInfo {
    int32_t hostTag;            /*   0: RecordQuery.hostTag */
    uint8_t reserved4;          /*   4: not written */
    uint8_t highTypeFlag;       /*   5: kvsdk: 1 when the query's record type was 10 or more */
    uint8_t recordType;         /*   6: kvsdk: the query's type (low byte); hcsdk: KvsFileType */
    uint8_t channel;            /*   7: 0-based */
    uint8_t reserved8[4];       /*   8: not written */
    int32_t startTime;          /*  12 */
    int32_t endTime;            /*  16 */
    char    fileName[256];      /*  20: the device's file name, NUL-terminated */
    int32_t fileSize;           /* 276: bytes */
    uint8_t reserved280[272];   /* 280: not written */
} RecordFileInfo;

/* One device found by Kvs_SearchDevice; the host hands in KVS_SEARCH_MAX_DEVICES entries. */
typedef struct DevSearchInfo {
    char    label[64];          /*   0: kvsdk: IPv4 address text; hcsdk: device description */
    char    ipAddress[32];      /*  64: IPv4 address, dotted text */
    char    userName[64];       /*  96: user to offer for login ("admin") */
    char    password[64];       /* 160: password to offer (kvsdk: empty; hcsdk: from a setting) */
    int32_t port;               /* 224: port to log in to */
    char    macAddress[32];     /* 228: hcsdk: MAC address text; kvsdk: 32 vendor entry bytes */
    uint8_t reserved260[8];     /* 260: not written */
    int32_t deviceKind;         /* 268: KvsDeviceKind */
    int32_t adapterTag;         /* 272: the tag given to Kvs_InitSDK */
    uint8_t vendorEntry[144];   /* 276: kvsdk: the start of the vendor's search entry, unchanged */
} DevSearchInfo;

/* Parameters of Kvs_SendPtzCtrl. hcsdk overwrites stopFlag for some commands. The trailing
 * bytes are the padding a C compiler gives this record; the adapters never touch them. */
typedef struct PtzParam {
    int32_t route;              /*  0: cruise route; commands 53/54: KVS_PTZ_SELECT_WIPER or not */
    int32_t speedOrPreset;      /*  4: speed of a move; preset number (preset, cruise commands) */
    int32_t dwellTime;          /*  8: dwell time of a cruise point */
    int32_t pointSpeed;         /* 12: speed of a cruise point */
    int32_t pointIndex;         /* 16: cruise point index, 0-based */
    uint8_t stopFlag;           /* 20: KVS_PTZ_ACTION_START or KVS_PTZ_ACTION_STOP */
    uint8_t reserved21[3];      /* 21: padding */
} PtzParam;

/* One device of the list handed to KVS_HS_GerDevState (kvsdk). */
typedef struct DevStateEntry {
    char    deviceId[64];       /*  0: device id as known to the relay server */
    int32_t onlineState;        /* 64: updated in place */
} DevStateEntry;

/* One device of the cloud account's list, filled completely by KVS_GetKvDevList (kvsdk). */
typedef struct CloudDevInfo {
    char    shortText1[12];     /*   0: first short text field of the service's entry */
    char    shortText2[12];     /*  12: second short text field */
    int32_t kind;               /*  24: the service's kind, or KVS_CLOUD_KIND_ALTERNATE_ID */
    char    name[128];          /*  28: device name, UTF-8, NUL-terminated */
    char    deviceId[40];       /* 156: device identifier */
    char    longText1[64];      /* 196: first long text field */
    char    longText2[64];      /* 260: second long text field */
} CloudDevInfo;

/* Size of the CruiseRoute array and of each route's point list. */
enum { KVS_CRUISE_ROUTE_COUNT = 32, KVS_CRUISE_POINT_COUNT = 32 };

/* One point of a cruise route as PTZ command KVS_PTZ_READ_CRUISES reports it (hcsdk). */
typedef struct CruiseRoutePoint {
    uint8_t index;              /*  0: point index */
    uint8_t presetNumber;       /*  1 */
    uint8_t speed;              /*  2 */
    uint8_t dwellTime;          /*  3 */
    uint8_t reserved4[33];      /*  4: not written */
} CruiseRoutePoint;

/* One cruise route; KVS_PTZ_READ_CRUISES fills an array of KVS_CRUISE_ROUTE_COUNT of them,
 * entry r - 1 for route r. Only the named fields of the points found are written. */
typedef struct CruiseRoute {
    uint8_t reserved0[9];       /*    0: not written */
    uint8_t routeNumber;        /*    9: written only when the route has at least one point */
    uint8_t pointCount;         /*   10: number of points found */
    uint8_t reserved11[2];      /*   11: not written */
    CruiseRoutePoint points[KVS_CRUISE_POINT_COUNT]; /* 13: 37 bytes each */
    uint8_t reserved1197[1175]; /* 1197: not written */
} CruiseRoute;

KVS_ASSERT_SIZE(DevLoginInfo, 48);
KVS_ASSERT_OFFSET(DevLoginInfo, channelCount, 0);
KVS_ASSERT_OFFSET(DevLoginInfo, alarmInCount, 4);
KVS_ASSERT_OFFSET(DevLoginInfo, alarmOutCount, 8);
KVS_ASSERT_OFFSET(DevLoginInfo, audioChannelCount, 12);
KVS_ASSERT_OFFSET(DevLoginInfo, ipChannelCount, 16);
KVS_ASSERT_OFFSET(DevLoginInfo, deviceInfoCount, 20);
KVS_ASSERT_OFFSET(DevLoginInfo, reserved24, 24);
KVS_ASSERT_OFFSET(DevLoginInfo, deviceKind, 28);
KVS_ASSERT_OFFSET(DevLoginInfo, loginStatusFlag, 32);
KVS_ASSERT_OFFSET(DevLoginInfo, reserved33, 33);
KVS_ASSERT_OFFSET(DevLoginInfo, zero36, 36);
KVS_ASSERT_OFFSET(DevLoginInfo, deviceInfoWord40, 40);
KVS_ASSERT_OFFSET(DevLoginInfo, deviceInfoWord44, 44);

KVS_ASSERT_SIZE(RecordQuery, 300);
KVS_ASSERT_OFFSET(RecordQuery, reserved0, 0);
KVS_ASSERT_OFFSET(RecordQuery, loginHandle, 8);
KVS_ASSERT_OFFSET(RecordQuery, hostTag, 12);
KVS_ASSERT_OFFSET(RecordQuery, channel, 16);
KVS_ASSERT_OFFSET(RecordQuery, startTime, 20);
KVS_ASSERT_OFFSET(RecordQuery, endTime, 24);
KVS_ASSERT_OFFSET(RecordQuery, recordType, 28);
KVS_ASSERT_OFFSET(RecordQuery, capacity, 32);
KVS_ASSERT_OFFSET(RecordQuery, reserved36, 36);
KVS_ASSERT_OFFSET(RecordQuery, extraSelector, 296);

KVS_ASSERT_SIZE(RecordFileInfo, 552);
KVS_ASSERT_OFFSET(RecordFileInfo, hostTag, 0);
KVS_ASSERT_OFFSET(RecordFileInfo, reserved4, 4);
KVS_ASSERT_OFFSET(RecordFileInfo, highTypeFlag, 5);
KVS_ASSERT_OFFSET(RecordFileInfo, recordType, 6);
KVS_ASSERT_OFFSET(RecordFileInfo, channel, 7);
KVS_ASSERT_OFFSET(RecordFileInfo, reserved8, 8);
KVS_ASSERT_OFFSET(RecordFileInfo, startTime, 12);
KVS_ASSERT_OFFSET(RecordFileInfo, endTime, 16);
KVS_ASSERT_OFFSET(RecordFileInfo, fileName, 20);
KVS_ASSERT_OFFSET(RecordFileInfo, fileSize, 276);
KVS_ASSERT_OFFSET(RecordFileInfo, reserved280, 280);

KVS_ASSERT_SIZE(DevSearchInfo, 420);
KVS_ASSERT_OFFSET(DevSearchInfo, label, 0);
KVS_ASSERT_OFFSET(DevSearchInfo, ipAddress, 64);
KVS_ASSERT_OFFSET(DevSearchInfo, userName, 96);
KVS_ASSERT_OFFSET(DevSearchInfo, password, 160);
KVS_ASSERT_OFFSET(DevSearchInfo, port, 224);
KVS_ASSERT_OFFSET(DevSearchInfo, macAddress, 228);
KVS_ASSERT_OFFSET(DevSearchInfo, reserved260, 260);
KVS_ASSERT_OFFSET(DevSearchInfo, deviceKind, 268);
KVS_ASSERT_OFFSET(DevSearchInfo, adapterTag, 272);
KVS_ASSERT_OFFSET(DevSearchInfo, vendorEntry, 276);

KVS_ASSERT_SIZE(PtzParam, 24);
KVS_ASSERT_OFFSET(PtzParam, route, 0);
KVS_ASSERT_OFFSET(PtzParam, speedOrPreset, 4);
KVS_ASSERT_OFFSET(PtzParam, dwellTime, 8);
KVS_ASSERT_OFFSET(PtzParam, pointSpeed, 12);
KVS_ASSERT_OFFSET(PtzParam, pointIndex, 16);
KVS_ASSERT_OFFSET(PtzParam, stopFlag, 20);
KVS_ASSERT_OFFSET(PtzParam, reserved21, 21);

KVS_ASSERT_SIZE(DevStateEntry, 68);
KVS_ASSERT_OFFSET(DevStateEntry, deviceId, 0);
KVS_ASSERT_OFFSET(DevStateEntry, onlineState, 64);

KVS_ASSERT_SIZE(CloudDevInfo, 324);
KVS_ASSERT_OFFSET(CloudDevInfo, shortText1, 0);
KVS_ASSERT_OFFSET(CloudDevInfo, shortText2, 12);
KVS_ASSERT_OFFSET(CloudDevInfo, kind, 24);
KVS_ASSERT_OFFSET(CloudDevInfo, name, 28);
KVS_ASSERT_OFFSET(CloudDevInfo, deviceId, 156);
KVS_ASSERT_OFFSET(CloudDevInfo, longText1, 196);
KVS_ASSERT_OFFSET(CloudDevInfo, longText2, 260);

KVS_ASSERT_SIZE(CruiseRoutePoint, 37);
KVS_ASSERT_OFFSET(CruiseRoutePoint, index, 0);
KVS_ASSERT_OFFSET(CruiseRoutePoint, presetNumber, 1);
KVS_ASSERT_OFFSET(CruiseRoutePoint, speed, 2);
KVS_ASSERT_OFFSET(CruiseRoutePoint, dwellTime, 3);
KVS_ASSERT_OFFSET(CruiseRoutePoint, reserved4, 4);

KVS_ASSERT_SIZE(CruiseRoute, 2372);
KVS_ASSERT_OFFSET(CruiseRoute, reserved0, 0);
KVS_ASSERT_OFFSET(CruiseRoute, routeNumber, 9);
KVS_ASSERT_OFFSET(CruiseRoute, pointCount, 10);
KVS_ASSERT_OFFSET(CruiseRoute, reserved11, 11);
KVS_ASSERT_OFFSET(CruiseRoute, points, 13);
KVS_ASSERT_OFFSET(CruiseRoute, reserved1197, 1197);
/* Point k sits at 13 + 37 k: index +0, preset +1, speed +2, dwell +3 (k = 0 .. 31). */
KVS_STATIC_ASSERT(offsetof(CruiseRoute, points) + 31 * sizeof(CruiseRoutePoint)
                      + offsetof(CruiseRoutePoint, dwellTime) == 16 + 37 * 31,
                  "the last cruise point's dwell time must be at 16 + 37 * 31");

/* ---------------------------------------------------------------------------------------
 * Codes.
 * ------------------------------------------------------------------------------------ */

/* Result meaning "no handle" of every handle-returning export. */
enum { KVS_INVALID_HANDLE = 0 };

/* Device kinds: DevLoginInfo.deviceKind, DevSearchInfo.deviceKind. */
typedef enum KvsDeviceKind {
    KVS_DEVKIND_DVR = 1,        /* DVR, and any device no other kind claims */
    KVS_DEVKIND_IPC = 2,        /* IP camera */
    KVS_DEVKIND_ZT = 3,         /* model text contains "ZT" (kvsdk login) */
    KVS_DEVKIND_NVR = 4,
    KVS_DEVKIND_HVR = 5,        /* kvsdk */
    KVS_DEVKIND_IVR = 7,        /* kvsdk search only */
    KVS_DEVKIND_MVR = 8         /* kvsdk search only */
} KvsDeviceKind;

/* CloudDevInfo.kind of a service entry of kind 1 without identifier; deviceId then holds the
 * entry's alternative identifier. Other kinds are the service's own. */
enum { KVS_CLOUD_KIND_ALTERNATE_ID = 100 };

/* Stream types of Kvs_StartRealPlay and Kvs_MakeKeyFrame: 0 and 1 select the main stream.
 * Live view takes 2 to 4 as the sub stream (anything else: main); Kvs_MakeKeyFrame takes
 * every value other than 0 and 1 as the sub stream. */
typedef enum KvsStreamType {
    KVS_STREAM_MAIN = 0,
    KVS_STREAM_MAIN_1 = 1,
    KVS_STREAM_SUB = 2,
    KVS_STREAM_SUB_3 = 3,
    KVS_STREAM_SUB_4 = 4
} KvsStreamType;

/* PTZ command codes, Kvs_SendPtzCtrl argument 3. Any code not listed (10 included) is
 * refused. KVS_PTZ_VENDOR_ACTION_n forwards kvsdk's vendor PTZ action n. */
typedef enum KvsPtzCommand {
    KVS_PTZ_TILT_UP = 0,
    KVS_PTZ_TILT_DOWN = 1,
    KVS_PTZ_PAN_LEFT = 2,
    KVS_PTZ_PAN_RIGHT = 3,
    KVS_PTZ_ZOOM_IN = 4,
    KVS_PTZ_ZOOM_OUT = 5,
    KVS_PTZ_FOCUS_NEAR = 6,
    KVS_PTZ_FOCUS_FAR = 7,
    KVS_PTZ_IRIS_OPEN = 8,
    KVS_PTZ_IRIS_CLOSE = 9,
    KVS_PTZ_GOTO_PRESET = 11,
    KVS_PTZ_SET_PRESET = 12,
    KVS_PTZ_CLEAR_PRESET = 13,
    KVS_PTZ_RUN_CRUISE = 14,
    KVS_PTZ_UP_LEFT = 32,
    KVS_PTZ_UP_RIGHT = 33,
    KVS_PTZ_DOWN_LEFT = 34,
    KVS_PTZ_DOWN_RIGHT = 35,
    KVS_PTZ_READ_CRUISES = 36,          /* hcsdk only: fills the CruiseRoute array */
    KVS_PTZ_ADD_CRUISE_POINT = 37,
    KVS_PTZ_DELETE_CRUISE_POINT = 38,
    KVS_PTZ_VENDOR_ACTION_30 = 39,      /* kvsdk only */
    KVS_PTZ_AUTO_PAN_START = 40,
    KVS_PTZ_AUTO_PAN_STOP = 41,
    KVS_PTZ_VENDOR_ACTION_22 = 42,      /* kvsdk only */
    KVS_PTZ_VENDOR_ACTION_23 = 43,      /* kvsdk only */
    KVS_PTZ_VENDOR_ACTION_24 = 44,      /* kvsdk only */
    KVS_PTZ_VENDOR_ACTION_25 = 45,      /* kvsdk only */
    KVS_PTZ_TRACK_RECORD_START = 46,    /* hcsdk only */
    KVS_PTZ_TRACK_RECORD_STOP = 47,     /* hcsdk only */
    KVS_PTZ_TRACK_RUN = 48,             /* hcsdk only */
    KVS_PTZ_TRACK_STOP = 49,            /* hcsdk only */
    KVS_PTZ_LIGHT_WIPER_ON = 53,        /* hcsdk only; PtzParam.route selects */
    KVS_PTZ_LIGHT_WIPER_OFF = 54,       /* hcsdk only */
    KVS_PTZ_VENDOR_ACTION_35 = 67,      /* kvsdk only */
    KVS_PTZ_VENDOR_ACTION_32 = 68       /* kvsdk only */
} KvsPtzCommand;

/* PtzParam.stopFlag, and PtzParam.route for the light/wiper commands. */
enum {
    KVS_PTZ_ACTION_START = 0,
    KVS_PTZ_ACTION_STOP = 1,
    KVS_PTZ_SELECT_WIPER = 1            /* any other selector value means the light */
};

/* Message codes, MessageCallback argument 2. Codes 4 and up are kvsdk's further vendor alarm
 * classes, passed on under these numbers without a meaning of the adapter's own. */
typedef enum KvsMessageCode {
    KVS_MSG_ALARM_INPUT = 0,            /* hcsdk: also every other alarm */
    KVS_MSG_MOTION = 1,
    KVS_MSG_VIDEO_TAMPER = 2,
    KVS_MSG_VIDEO_LOSS = 3,
    KVS_MSG_VENDOR_4 = 4,
    KVS_MSG_VENDOR_5 = 5,
    KVS_MSG_VENDOR_8 = 8,
    KVS_MSG_VENDOR_11 = 11,
    KVS_MSG_VENDOR_12 = 12,
    KVS_MSG_VENDOR_13 = 13
} KvsMessageCode;

/* Number of channel state bytes in every MessageCallback call (1 = active, 0 = not). */
enum { KVS_MSG_CHANNEL_COUNT = 32 };

/* Error codes written by Kvs_LoginDevice and Kvs_StartRealPlay. Any other value is the vendor
 * library's own code, unchanged. */
typedef enum KvsErrorCode {
    KVS_ERR_BAD_PASSWORD = -11301,
    KVS_ERR_NO_SUCH_USER = -11302,
    KVS_ERR_USER_LOCKED = -11303,       /* hcsdk */
    KVS_ERR_CONNECT_FAILED = -11307,
    KVS_ERR_TIMEOUT = -10005,           /* hcsdk */
    KVS_ERR_DEVICE_BUSY = 7,            /* hcsdk */
    KVS_ERR_LIVE_REFUSED = -10009       /* hcsdk, Kvs_StartRealPlay */
} KvsErrorCode;

/* Login type of Kvs_LoginDevice (kvsdk): the low four bits select the method, bits 4 to 7
 * carry a sub-type. A method value not listed logs in directly to address and port. */
typedef enum KvsLoginType {
    KVS_LOGIN_METHOD_MASK = 0x0F,
    KVS_LOGIN_SUBTYPE_MASK = 0xF0,
    KVS_LOGIN_SUBTYPE_SHIFT = 4,
    KVS_LOGIN_DIRECT = 0,
    KVS_LOGIN_PRELINK = 1,              /* address checked with the pre-link service first */
    KVS_LOGIN_HS_P2P = 3,               /* address is a device id, via the HS relay server */
    KVS_LOGIN_TUTK_P2P = 5,             /* address is a device id, via TUTK P2P */
    KVS_LOGIN_VENDOR_P2P = 6,           /* a further vendor P2P method, bookkept like 5 */
    KVS_LOGIN_VENDOR_801 = 7,           /* vendor login flags 0x801 */
    KVS_LOGIN_VENDOR_1001 = 8           /* vendor login flags 0x1001 */
} KvsLoginType;

/* Kind argument of Kvs_SetMessageCallback; other kinds are ignored. */
typedef enum KvsCallbackKind {
    KVS_CBKIND_MESSAGE = 0,             /* MessageCallback */
    KVS_CBKIND_EVENT = 3                /* EventCallback */
} KvsCallbackKind;

/* Record types of RecordQuery.recordType. kvsdk hands the value to the vendor unchanged and
 * marks the results of values from KVS_REC_HIGH_TYPES on (RecordFileInfo.highTypeFlag). */
typedef enum KvsRecordType {
    KVS_REC_ALL = 0,
    KVS_REC_ALARM = 1,
    KVS_REC_MOTION = 2,
    KVS_REC_SCHEDULED = 3,
    KVS_REC_MANUAL = 4,
    KVS_REC_HIGH_TYPES = 10
} KvsRecordType;

/* RecordFileInfo.recordType as hcsdk reports it per file. Note the order differs from
 * KvsRecordType; kvsdk instead repeats the query's record type. */
typedef enum KvsFileType {
    KVS_FILETYPE_SCHEDULED = 0,
    KVS_FILETYPE_ALARM = 1,
    KVS_FILETYPE_MOTION = 2,
    KVS_FILETYPE_MANUAL = 3,
    KVS_FILETYPE_OTHER = 255
} KvsFileType;

/* Results of Kvs_QueryRecrodFile, and the entry count of a failed query in RecordQueryCallback. */
enum {
    KVS_QUERY_STARTED = 0,
    KVS_QUERY_BUSY = -1,
    KVS_QUERY_FAILED = -1
};

/* DownloadProgressCallback values (hcsdk): total, and the position of a finished download. */
enum { KVS_DOWNLOAD_TOTAL = 100, KVS_DOWNLOAD_COMPLETE = -1 };

/* Kvs_SeekPlayBack: a time or file value that is not given. */
enum { KVS_SEEK_NOT_GIVEN = -1 };

/* Server type of KVS_InitP2PServerAddress (kvsdk). */
typedef enum KvsP2PServerType {
    KVS_P2P_SERVER_SECONDARY = 2,
    KVS_P2P_SERVER_HS_RELAY = 3
} KvsP2PServerType;

/* Results of KVS_HS_GerDevState (kvsdk). */
enum { KVS_DEVSTATE_DONE = 0, KVS_DEVSTATE_RELAY_UNREACHABLE = -1 };

/* Room the host gives Kvs_SearchDevice, in DevSearchInfo entries. */
enum { KVS_SEARCH_MAX_DEVICES = 100 };

/* ---------------------------------------------------------------------------------------
 * Callbacks the host hands in. None returns anything the adapter reads.
 * ------------------------------------------------------------------------------------ */

#ifdef __cplusplus
extern "C" {
#endif

/* Every block of live stream data, on a library thread. dataType is the vendor's code. */
typedef void (KVS_CALLBACK *RealDataCallback)(int streamHandle, int dataType,
                                              const uint8_t *data, int length, void *user);

/* Every block of playback data. kvsdk's vendor library calls it directly. */
typedef void (KVS_CALLBACK *PlayDataCallback)(int playbackHandle, int dataType,
                                              const uint8_t *data, int length, void *user);

/* Download progress (hcsdk): total is KVS_DOWNLOAD_TOTAL, position 0..99 while running and
 * KVS_DOWNLOAD_COMPLETE once at the end. kvsdk hands it to its vendor library. */
typedef void (KVS_CALLBACK *DownloadProgressCallback)(int downloadHandle, int total,
                                                      int position, void *user);

/* Received talk audio, in the vendor's voice-data shape; both adapters hand it to the vendor
 * library, so talkHandle is the vendor's voice handle (in hcsdk one less than the talk
 * handle the host holds). */
typedef void (KVS_CALLBACK *TalkDataCallback)(int talkHandle, const uint8_t *data, int length,
                                              uint8_t audioFlag, void *user);

/* Result of a record query, once per started query, on the adapter's query thread. count is
 * KVS_QUERY_FAILED when the device refused the query; the entries are valid during the call. */
typedef void (KVS_CALLBACK *RecordQueryCallback)(const RecordFileInfo *files, int count,
                                                 void *user);

/* An alarm: KvsMessageCode and KVS_MSG_CHANNEL_COUNT state bytes, one per channel. */
typedef void (KVS_CALLBACK *MessageCallback)(int loginHandle, int messageCode,
                                             const uint8_t *channelStates, int stateCount,
                                             void *user);

/* A vendor library event: three 32-bit words, unchanged (kvsdk; hcsdk never calls it). */
typedef void (KVS_CALLBACK *EventCallback)(int word1, int word2, int word3, void *user);

/* A device's online state changed (kvsdk). */
typedef void (KVS_CALLBACK *DevStatusCallback)(const DevStateEntry *device, int state,
                                               void *user);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------------------------
 * Exported functions. Their signatures are written once, in the lists of kvs_exports.h;
 * here every listed function is declared, and given a function-pointer type name##_Fn for
 * hosts that bind by name (Kvs_InitSDK_Fn, ..., KVS_MouseClick_Fn, which is also the type of
 * hcsdk's decorated export).
 * ------------------------------------------------------------------------------------ */

#include "kvs_exports.h"

#ifdef __cplusplus
extern "C" {
#endif

KVS_SHARED_EXPORTS(KVS_EXPORT_DECLARE)
KVS_MOUSECLICK_EXPORT(KVS_EXPORT_DECLARE)
KVS_KVSDK_ONLY_EXPORTS(KVS_EXPORT_DECLARE)

KVS_SHARED_EXPORTS(KVS_EXPORT_FN_TYPEDEF)
KVS_MOUSECLICK_EXPORT(KVS_EXPORT_FN_TYPEDEF)
KVS_KVSDK_ONLY_EXPORTS(KVS_EXPORT_FN_TYPEDEF)

/* hcsdk's own definition of KVS_MouseClick is a C function named HcSdk_MouseClick that is
 * exported only under KVS_HCSDK_MOUSECLICK_SYMBOL: on Windows through hcsdk.def, which maps
 * the decorated name to it (so it is not marked dllexport, or its plain name would be
 * exported too), elsewhere through an assembler label. */
#if defined(KVS_BUILDING_ADAPTER)
#  if defined(_WIN32)
bool HcSdk_MouseClick(KvsLong loginHandle, void *clickRecord);
#  else
/* GCC hands the label to the GNU assembler, which takes '?' only in a quoted symbol name;
 * clang's built-in assembler quotes it itself and would keep quotes as part of the name. */
#    if defined(__clang__)
#      define KVS_HCSDK_MOUSECLICK_ASM_LABEL KVS_HCSDK_MOUSECLICK_SYMBOL
#    else
#      define KVS_HCSDK_MOUSECLICK_ASM_LABEL "\"" KVS_HCSDK_MOUSECLICK_SYMBOL "\""
#    endif
KVS_DLL_EXPORT bool HcSdk_MouseClick(KvsLong loginHandle, void *clickRecord)
    __asm__(KVS_HCSDK_MOUSECLICK_ASM_LABEL);
#  endif
#endif

#ifdef __cplusplus
}
#endif

#endif /* KVS_CONTRACT_H */
