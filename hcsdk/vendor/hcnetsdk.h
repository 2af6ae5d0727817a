/* Declarations of the HCNetSDK device-network library, as far as hcsdk uses it: start-up and
 * shut-down, device login with its device information, the alarm channel and message callback
 * with its alarm records, live view, key frames, two-way talk, PTZ control, the file search,
 * playback and download, and the device clock.
 *
 * Written by us from what the adapter needs of each call; the names are the library's. Records
 * of which the adapter reads or writes fields carry static_asserts on their layout. The layouts
 * of NET_DVR_DEVICEINFO_V30, NET_DVR_CRUISE_RET, NET_DVR_ALARMINFO, NET_DVR_ALARMINFO_V30 and
 * NET_DVR_FINDDATA_V30, and the numbers of the playback control codes, are ours: check them
 * against the library's documentation before linking the adapter to the vendor's binary.
 *
 * Both the adapter and the stand-in library (sim/hcnetsdk) include this header; the stand-in
 * defines KVS_BUILDING_HCNETSDK to export the functions. Plain C and C++. */
#ifndef HCSDK_VENDOR_HCNETSDK_H
#define HCSDK_VENDOR_HCNETSDK_H

#include <stddef.h>
#include <stdint.h>

#include "contract/kvs_platform.h"

#if defined(_WIN32)
#  ifndef WIN32_LEAN_AND_MEAN
#    define WIN32_LEAN_AND_MEAN
#  endif
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
typedef int BOOL;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef void *HWND;
#endif

#ifndef TRUE
#  define TRUE 1
#endif
#ifndef FALSE
#  define FALSE 0
#endif

#if defined(KVS_BUILDING_HCNETSDK)
#  define HCNET_API KVS_EXTERN_C KVS_DLL_EXPORT
#else
#  define HCNET_API KVS_EXTERN_C KVS_DLL_IMPORT
#endif
/* Every operation and callback of the library uses the callee-cleans convention. */
#define HCNET_CALL KVS_STDCALL
#define HCNET_CALLBACK KVS_STDCALL

#if defined(__cplusplus)
#  define HCNET_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define HCNET_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---------------------------------------------------------------------------------------
 * Error codes of NET_DVR_GetLastError that the adapter translates (the library has more).
 * ------------------------------------------------------------------------------------ */
enum {
    NET_DVR_NOERROR = 0,
    NET_DVR_PASSWORD_ERROR = 1,         /* wrong user name or password */
    NET_DVR_NOINIT = 3,                 /* the library is not started */
    NET_DVR_NETWORK_FAIL_CONNECT = 7,   /* connection to the device failed */
    NET_DVR_NETWORK_RECV_TIMEOUT = 10,  /* timed out receiving from the device */
    NET_DVR_DEVICE_BUSY = 24,           /* device busy */
    NET_DVR_USER_NOT_EXIST = 47,        /* user does not exist */
    NET_DVR_USER_LOCKED = 153           /* user locked */
};

/* ---------------------------------------------------------------------------------------
 * Login.
 * ------------------------------------------------------------------------------------ */

/* Device information filled by NET_DVR_Login_V30. */
typedef struct {
    BYTE byAlarmInPortNum;      /*  0: alarm inputs */
    BYTE byAlarmOutPortNum;     /*  1: alarm outputs */
    BYTE byDVRType;             /*  2: device type (low byte of the device-type word) */
    BYTE byChanNum;             /*  3: analog channels (255: not reported) */
    BYTE byStartChan;           /*  4: device number of the first analog channel */
    BYTE byAudioChanNum;        /*  5: audio channels */
    BYTE byIPChanNum;           /*  6: IP channels */
    BYTE byStartDChan;          /*  7: device number of the first IP channel */
    BYTE byRes[72];             /*  8: further device information the adapter does not read */
} NET_DVR_DEVICEINFO_V30;

HCNET_STATIC_ASSERT(sizeof(NET_DVR_DEVICEINFO_V30) == 80, "NET_DVR_DEVICEINFO_V30 is 80 bytes");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byAlarmInPortNum) == 0, "byAlarmInPortNum at 0");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byAlarmOutPortNum) == 1, "byAlarmOutPortNum at 1");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byDVRType) == 2, "byDVRType at 2");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byChanNum) == 3, "byChanNum at 3");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byStartChan) == 4, "byStartChan at 4");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byAudioChanNum) == 5, "byAudioChanNum at 5");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byIPChanNum) == 6, "byIPChanNum at 6");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byStartDChan) == 7, "byStartDChan at 7");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_DEVICEINFO_V30, byRes) == 8, "byRes at 8");

/* Local calendar time as the device takes it. */
typedef struct {
    DWORD dwYear;               /*  0: four digits */
    DWORD dwMonth;              /*  4: 1..12 */
    DWORD dwDay;                /*  8: 1..31 */
    DWORD dwHour;               /* 12 */
    DWORD dwMinute;             /* 16 */
    DWORD dwSecond;             /* 20 */
} NET_DVR_TIME;

HCNET_STATIC_ASSERT(sizeof(NET_DVR_TIME) == 24, "NET_DVR_TIME is 24 bytes");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_TIME, dwSecond) == 20, "dwSecond at 20");

/* Alarm and event messages of the logged-in devices, on a library thread. The result tells
 * the library whether the message was handled. */
typedef BOOL (HCNET_CALLBACK *MSGCallBack)(LONG lCommand, char *sDVRIP, char *pAlarmInfo,
                                           DWORD dwBufLen, void *pUser);

/* ---------------------------------------------------------------------------------------
 * Live view.
 * ------------------------------------------------------------------------------------ */

/* lLinkMode: bit 31 selects the sub stream; the low bits the transport (0 = TCP). */
#define NET_DVR_LINKMODE_MAIN_TCP 0x00000000u
#define NET_DVR_LINKMODE_SUBSTREAM 0x80000000u

typedef struct {
    LONG lChannel;              /* device channel number */
    LONG lLinkMode;             /* NET_DVR_LINKMODE_* */
    HWND hPlayWnd;              /* render window; null: the stream is only delivered */
    char *sMultiCastIP;         /* multicast group; null: none */
} NET_DVR_CLIENTINFO;

HCNET_STATIC_ASSERT(offsetof(NET_DVR_CLIENTINFO, lChannel) == 0, "lChannel at 0");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_CLIENTINFO, lLinkMode) == 4, "lLinkMode at 4");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_CLIENTINFO, hPlayWnd) == 8, "hPlayWnd at 8");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_CLIENTINFO, sMultiCastIP) == 8 + sizeof(void *),
                    "sMultiCastIP follows hPlayWnd");

/* Data types of the stream-data callback (the library has further ones). */
enum {
    NET_DVR_SYSHEAD = 1,        /* stream header: the first block of every stream */
    NET_DVR_STREAMDATA = 2      /* stream data */
};

typedef void (HCNET_CALLBACK *REALDATACALLBACK)(LONG lRealHandle, DWORD dwDataType,
                                                BYTE *pBuffer, DWORD dwBufSize, void *pUser);

/* ---------------------------------------------------------------------------------------
 * Two-way talk. The voice-data callback has the same slots as the host's TalkDataCallback,
 * which the adapter hands to the library unchanged.
 * ------------------------------------------------------------------------------------ */
typedef void (HCNET_CALLBACK *VOICEDATACALLBACK)(LONG lVoiceComHandle, const BYTE *pRecvDataBuffer,
                                                 LONG lBufSize, BYTE byAudioFlag, void *pUser);

/* ---------------------------------------------------------------------------------------
 * PTZ. Commands of NET_DVR_PTZControl(WithSpeed), NET_DVR_PTZPreset, NET_DVR_PTZCruise and
 * NET_DVR_PTZTrack. Commands 2 to 7 switch auxiliary devices; 11 to 29 move the head.
 * ------------------------------------------------------------------------------------ */
enum {
    LIGHT_PWRON = 2,
    WIPER_PWRON = 3,
    SET_PRESET = 8,
    CLE_PRESET = 9,
    ZOOM_IN = 11,
    ZOOM_OUT = 12,
    FOCUS_NEAR = 13,
    FOCUS_FAR = 14,
    IRIS_OPEN = 15,
    IRIS_CLOSE = 16,
    TILT_UP = 21,
    TILT_DOWN = 22,
    PAN_LEFT = 23,
    PAN_RIGHT = 24,
    UP_LEFT = 25,
    UP_RIGHT = 26,
    DOWN_LEFT = 27,
    DOWN_RIGHT = 28,
    PAN_AUTO = 29,
    FILL_PRE_SEQ = 30,          /* put a preset on a cruise point */
    SET_SEQ_DWELL = 31,         /* dwell time of a cruise point */
    SET_SEQ_SPEED = 32,         /* speed of a cruise point */
    CLE_PRE_SEQ = 33,           /* remove a cruise point */
    STA_MEM_CRUISE = 34,        /* start recording a track */
    STO_MEM_CRUISE = 35,        /* stop recording a track */
    RUN_CRUISE = 36,            /* run the recorded track */
    RUN_SEQ = 37,               /* run a cruise route */
    STOP_SEQ = 38,              /* stop a cruise route */
    GOTO_PRESET = 39
};

/* Numbers of cruise routes of a channel and of points of a route. */
enum { NET_DVR_CRUISE_ROUTES = 32, NET_DVR_CRUISE_POINTS = 32 };

/* One point of a cruise route as NET_DVR_GetPTZCruise reports it; PresetNum 0 = no point. */
typedef struct {
    BYTE PresetNum;
    BYTE Dwell;
    BYTE Speed;
    BYTE Reserve;
} NET_DVR_CRUISE_POINT;

typedef struct {
    NET_DVR_CRUISE_POINT struCruisePoint[NET_DVR_CRUISE_POINTS];  /* point k+1 in entry k */
} NET_DVR_CRUISE_RET;

HCNET_STATIC_ASSERT(sizeof(NET_DVR_CRUISE_POINT) == 4, "NET_DVR_CRUISE_POINT is 4 bytes");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_CRUISE_POINT, PresetNum) == 0, "PresetNum at 0");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_CRUISE_POINT, Dwell) == 1, "Dwell at 1");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_CRUISE_POINT, Speed) == 2, "Speed at 2");
HCNET_STATIC_ASSERT(sizeof(NET_DVR_CRUISE_RET) == 128, "NET_DVR_CRUISE_RET is 128 bytes");

/* ---------------------------------------------------------------------------------------
 * Alarm messages (the lCommand of MSGCallBack). pAlarmInfo points to the record of the
 * command; other commands carry records the adapter does not read.
 * ------------------------------------------------------------------------------------ */
#define COMM_ALARM 0x1100
#define COMM_ALARM_V30 0x4000

/* dwAlarmType of both alarm records. */
enum {
    NET_DVR_ALARM_INPUT = 0,
    NET_DVR_ALARM_DISK_FULL = 1,
    NET_DVR_ALARM_VIDEO_LOSS = 2,
    NET_DVR_ALARM_MOTION = 3,
    NET_DVR_ALARM_DISK_UNFORMATTED = 4,
    NET_DVR_ALARM_DISK_ERROR = 5,
    NET_DVR_ALARM_TAMPER = 6
};

enum { NET_DVR_ALARM_CHANNELS = 16, NET_DVR_ALARM_CHANNELS_V30 = 64 };

/* COMM_ALARM: entry i of dwChannel is the state of the device's i-th channel. */
typedef struct {
    DWORD dwAlarmType;                        /*  0 */
    DWORD dwAlarmInputNumber;                 /*  4: alarm input of an input alarm */
    DWORD dwChannel[NET_DVR_ALARM_CHANNELS];  /*  8 */
} NET_DVR_ALARMINFO;

HCNET_STATIC_ASSERT(sizeof(NET_DVR_ALARMINFO) == 72, "NET_DVR_ALARMINFO is 72 bytes");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_ALARMINFO, dwAlarmType) == 0, "dwAlarmType at 0");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_ALARMINFO, dwAlarmInputNumber) == 4, "dwAlarmInputNumber at 4");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_ALARMINFO, dwChannel) == 8, "dwChannel at 8");

/* COMM_ALARM_V30: byte i of byChannel is the state of the device's i-th channel. */
typedef struct {
    DWORD dwAlarmType;                            /*  0 */
    DWORD dwAlarmInputNumber;                     /*  4 */
    BYTE byChannel[NET_DVR_ALARM_CHANNELS_V30];   /*  8 */
} NET_DVR_ALARMINFO_V30;

HCNET_STATIC_ASSERT(sizeof(NET_DVR_ALARMINFO_V30) == 72, "NET_DVR_ALARMINFO_V30 is 72 bytes");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_ALARMINFO_V30, dwAlarmType) == 0, "dwAlarmType at 0");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_ALARMINFO_V30, byChannel) == 8, "byChannel at 8");

/* ---------------------------------------------------------------------------------------
 * File search.
 * ------------------------------------------------------------------------------------ */

/* dwFileType of NET_DVR_FindFile, byFileType of NET_DVR_FINDDATA_V30. */
enum {
    NET_DVR_FILE_SCHEDULED = 0,
    NET_DVR_FILE_MOTION = 1,
    NET_DVR_FILE_ALARM = 2,
    NET_DVR_FILE_ALARM_OR_MOTION = 3,
    NET_DVR_FILE_ALARM_AND_MOTION = 4,
    NET_DVR_FILE_COMMAND = 5,
    NET_DVR_FILE_MANUAL = 6,
    NET_DVR_FILE_ALL = 0xff
};

/* Results of NET_DVR_FindNextFile_V30 (-1: a failed call). */
enum {
    NET_DVR_FILE_SUCCESS = 1000,    /* a file was filled in */
    NET_DVR_FILE_NOFIND = 1001,     /* the range holds no file */
    NET_DVR_ISFINDING = 1002,       /* still searching: ask again */
    NET_DVR_NOMOREFILE = 1003,      /* every file was reported */
    NET_DVR_FILE_EXCEPTION = 1004   /* the search broke off */
};

enum { NET_DVR_FILE_NAME_LEN = 100 };

typedef struct {
    char sFileName[NET_DVR_FILE_NAME_LEN];  /*   0: NUL-terminated */
    NET_DVR_TIME struStartTime;             /* 100: local time */
    NET_DVR_TIME struStopTime;              /* 124: local time */
    DWORD dwFileSize;                       /* 148: bytes */
    BYTE byFileType;                        /* 152: NET_DVR_FILE_* */
    BYTE byLocked;                          /* 153: 1 = protected from overwriting */
    BYTE byRes[2];                          /* 154 */
} NET_DVR_FINDDATA_V30;

HCNET_STATIC_ASSERT(sizeof(NET_DVR_FINDDATA_V30) == 156, "NET_DVR_FINDDATA_V30 is 156 bytes");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_FINDDATA_V30, sFileName) == 0, "sFileName at 0");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_FINDDATA_V30, struStartTime) == 100, "struStartTime at 100");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_FINDDATA_V30, struStopTime) == 124, "struStopTime at 124");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_FINDDATA_V30, dwFileSize) == 148, "dwFileSize at 148");
HCNET_STATIC_ASSERT(offsetof(NET_DVR_FINDDATA_V30, byFileType) == 152, "byFileType at 152");

/* ---------------------------------------------------------------------------------------
 * Playback and download. NET_DVR_PlayBackControl(_V40) codes; a download handle takes
 * NET_DVR_PLAYSTART only.
 * ------------------------------------------------------------------------------------ */
enum {
    NET_DVR_PLAYSTART = 1,
    NET_DVR_PLAYSTOP = 2,
    NET_DVR_PLAYPAUSE = 3,
    NET_DVR_PLAYRESTART = 4,
    NET_DVR_PLAYFAST = 5,       /* one speed step faster */
    NET_DVR_PLAYSLOW = 6,       /* one speed step slower */
    NET_DVR_PLAYNORMAL = 7,     /* back to normal speed */
    NET_DVR_PLAYSETPOS = 12,    /* dwInValue: position in per cent, 0..100 */
    NET_DVR_PLAYGETPOS = 13     /* *lpOutValue: position in per cent */
};

/* Playback data, on a library thread; the data types are those of live view. */
typedef void (HCNET_CALLBACK *PLAYDATACALLBACK_V40)(LONG lPlayHandle, DWORD dwDataType, BYTE *pBuffer,
                                                    DWORD dwBufSize, void *pUser);

/* ---------------------------------------------------------------------------------------
 * Device configuration.
 * ------------------------------------------------------------------------------------ */
enum {
    NET_DVR_GET_TIMECFG = 118,  /* the device clock, a NET_DVR_TIME in local time */
    NET_DVR_SET_TIMECFG = 119
};

/* ---------------------------------------------------------------------------------------
 * Operations.
 * ------------------------------------------------------------------------------------ */

HCNET_API BOOL HCNET_CALL NET_DVR_Init(void);
HCNET_API BOOL HCNET_CALL NET_DVR_Cleanup(void);
HCNET_API BOOL HCNET_CALL NET_DVR_SetConnectTime(DWORD dwWaitTime, DWORD dwTryTimes);
HCNET_API BOOL HCNET_CALL NET_DVR_SetReconnect(DWORD dwInterval, BOOL bEnableRecon);
/* The error code of the calling thread's last failed call (0 after a successful one). */
HCNET_API DWORD HCNET_CALL NET_DVR_GetLastError(void);

/* Login id (>= 0), or -1 with the reason in NET_DVR_GetLastError. */
HCNET_API LONG HCNET_CALL NET_DVR_Login_V30(const char *sDVRIP, WORD wDVRPort, const char *sUserName,
                                            const char *sPassword, NET_DVR_DEVICEINFO_V30 *lpDeviceInfo);
HCNET_API BOOL HCNET_CALL NET_DVR_Logout(LONG lUserID);
/* Alarm channel handle (>= 0) or -1. */
HCNET_API LONG HCNET_CALL NET_DVR_SetupAlarmChan(LONG lUserID);
HCNET_API BOOL HCNET_CALL NET_DVR_CloseAlarmChan(LONG lAlarmHandle);
HCNET_API BOOL HCNET_CALL NET_DVR_SetDVRMessageCallBack(MSGCallBack fMessageCallBack, void *pUser);

/* Live-view handle (>= 0) or -1. bBlocked: wait until the stream is connected. */
HCNET_API LONG HCNET_CALL NET_DVR_RealPlay_V30(LONG lUserID, NET_DVR_CLIENTINFO *lpClientInfo,
                                               REALDATACALLBACK fRealDataCallBack, void *pUser,
                                               BOOL bBlocked);
/* When it returns, no stream-data callback of that live view is running or will come. */
HCNET_API BOOL HCNET_CALL NET_DVR_StopRealPlay(LONG lRealHandle);
HCNET_API BOOL HCNET_CALL NET_DVR_MakeKeyFrame(LONG lUserID, LONG lChannel);
HCNET_API BOOL HCNET_CALL NET_DVR_MakeKeyFrameSub(LONG lUserID, LONG lChannel);

/* Voice handle (>= 0) or -1. */
HCNET_API LONG HCNET_CALL NET_DVR_StartVoiceCom(LONG lUserID, VOICEDATACALLBACK fVoiceDataCallBack,
                                                void *pUser);
HCNET_API BOOL HCNET_CALL NET_DVR_StopVoiceCom(LONG lVoiceComHandle);
HCNET_API BOOL HCNET_CALL NET_DVR_VoiceComSendData(LONG lVoiceComHandle, const BYTE *pSendBuf,
                                                   DWORD dwBufSize);

/* PTZ through an open live view. dwStop: 0 start the action, 1 stop it; dwSpeed 1..7. */
HCNET_API BOOL HCNET_CALL NET_DVR_PTZControl(LONG lRealHandle, DWORD dwPTZCommand, DWORD dwStop);
HCNET_API BOOL HCNET_CALL NET_DVR_PTZControlWithSpeed(LONG lRealHandle, DWORD dwPTZCommand,
                                                      DWORD dwStop, DWORD dwSpeed);
HCNET_API BOOL HCNET_CALL NET_DVR_PTZPreset(LONG lRealHandle, DWORD dwPTZPresetCmd, DWORD dwPresetIndex);
/* byCruiseRoute 1..32, byCruisePoint 1..32; wInput: preset, dwell or speed by command. */
HCNET_API BOOL HCNET_CALL NET_DVR_PTZCruise(LONG lRealHandle, DWORD dwPTZCruiseCmd, BYTE byCruiseRoute,
                                            BYTE byCruisePoint, WORD wInput);
HCNET_API BOOL HCNET_CALL NET_DVR_PTZTrack(LONG lRealHandle, DWORD dwPTZTrackCmd);
/* The points of one cruise route of a device channel, by login id. */
HCNET_API BOOL HCNET_CALL NET_DVR_GetPTZCruise(LONG lUserID, LONG lChannel, LONG lCruiseRoute,
                                               NET_DVR_CRUISE_RET *lpCruiseRet);

/* File search on a device channel between two local times. Find handle (>= 0) or -1. */
HCNET_API LONG HCNET_CALL NET_DVR_FindFile(LONG lUserID, LONG lChannel, DWORD dwFileType,
                                           NET_DVR_TIME *lpStartTime, NET_DVR_TIME *lpStopTime);
/* NET_DVR_FILE_SUCCESS with *lpFindData filled, another NET_DVR_FILE_* / NET_DVR_ISFINDING
 * result, or -1. */
HCNET_API LONG HCNET_CALL NET_DVR_FindNextFile_V30(LONG lFindHandle, NET_DVR_FINDDATA_V30 *lpFindData);
HCNET_API BOOL HCNET_CALL NET_DVR_FindClose_V30(LONG lFindHandle);

/* Playback handle (>= 0) or -1. Playbacks and downloads share one numbering. Nothing is
 * delivered before NET_DVR_PLAYSTART. */
HCNET_API LONG HCNET_CALL NET_DVR_PlayBackByName(LONG lUserID, const char *sPlayBackFileName, HWND hWnd);
HCNET_API LONG HCNET_CALL NET_DVR_PlayBackByTime(LONG lUserID, LONG lChannel, NET_DVR_TIME *lpStartTime,
                                                 NET_DVR_TIME *lpStopTime, HWND hWnd);
HCNET_API BOOL HCNET_CALL NET_DVR_SetPlayDataCallBack_V40(LONG lPlayHandle, PLAYDATACALLBACK_V40 fPlayDataCallBack,
                                                          void *pUser);
HCNET_API BOOL HCNET_CALL NET_DVR_PlayBackControl(LONG lPlayHandle, DWORD dwControlCode, DWORD dwInValue,
                                                  DWORD *lpOutValue);
HCNET_API BOOL HCNET_CALL NET_DVR_PlayBackControl_V40(LONG lPlayHandle, DWORD dwControlCode, void *lpInBuffer,
                                                      DWORD dwInLen, void *lpOutBuffer, DWORD *lpOutLen);
/* When it returns, no playback-data callback of that playback is running or will come. */
HCNET_API BOOL HCNET_CALL NET_DVR_StopPlayBack(LONG lPlayHandle);

/* Download of a device file to a local file. Download handle (>= 0) or -1. */
HCNET_API LONG HCNET_CALL NET_DVR_GetFileByName(LONG lUserID, const char *sDVRFileName, const char *sSavedFileName);
/* Per cent transferred, 0..100 (100: complete), or -1. */
HCNET_API int HCNET_CALL NET_DVR_GetDownloadPos(LONG lFileHandle);
HCNET_API BOOL HCNET_CALL NET_DVR_StopGetFile(LONG lFileHandle);

/* Writes a configuration block (NET_DVR_SET_TIMECFG: a NET_DVR_TIME). */
HCNET_API BOOL HCNET_CALL NET_DVR_SetDVRConfig(LONG lUserID, DWORD dwCommand, LONG lChannel, void *lpInBuffer,
                                               DWORD dwInBufferSize);

#endif /* HCSDK_VENDOR_HCNETSDK_H */
