/* NetSdkModule: the device-network library through which kvsdk reaches its devices.
 *
 * Declarations written for this project from what kvsdk relies on of each operation. Every
 * operation and every callback handed to the library uses the callee-cleans convention
 * (KVS_STDCALL). A yes/no answer is one byte (NetBool): only the low byte of the result
 * register counts, so callers test it for non-zero.
 *
 * Binding. Most operations are imported by ordinal on Windows: their C names below are ours
 * (prefix NetSdk_, so that role names like GetLastError or Login cannot collide with Windows or
 * host symbols), and the stand-in's NetSdkModule.def assigns each the ordinal of
 * NETSDK_ORDINAL_OPERATIONS with NONAME. The import library built from that .def binds them by
 * ordinal, so that the vendor's own binary can replace the stand-in without a change here.
 * The operations of NETSDK_NAMED_OPERATIONS are imported by their real names. Elsewhere all
 * of them are bound by name.
 *
 * Argument lists are those the adapter's calls need; records passed by pointer are opaque
 * here and declared with their layouts beside this header (netsdk_types.h).
 * Plain C and C++. */
#ifndef NETSDK_MODULE_H
#define NETSDK_MODULE_H

#include <stdint.h>

#include "contract/kvs_platform.h"

/* The stand-in exports through its .def on Windows (so that the ordinals and NONAME apply) and
 * through default visibility elsewhere; the adapter imports. */
#if defined(NETSDK_BUILDING_STANDIN)
#  if defined(_WIN32)
#    define NETSDK_API KVS_EXTERN_C
#  else
#    define NETSDK_API KVS_EXTERN_C KVS_DLL_EXPORT
#  endif
#else
#  define NETSDK_API KVS_EXTERN_C KVS_DLL_IMPORT
#endif

/* ---------------------------------------------------------------------------------------
 * The operations table: ordinal and role name. The C symbol of each is NetSdk_<role>.
 * ------------------------------------------------------------------------------------ */
#define NETSDK_ORDINAL_OPERATIONS(X) \
    X(1, NetInit) \
    X(2, NetCleanup) \
    X(3, GetLastError) \
    X(4, SetConnectTime) \
    X(5, Login) \
    X(6, Logout) \
    X(7, SetAlarmCallback) \
    X(8, SetupAlarmChan) \
    X(9, CloseAlarmChan) \
    X(10, GetConfig) \
    X(11, SetConfig) \
    X(12, SetConfigNoLogin) \
    X(13, QueryList) \
    X(14, RealPlay) \
    X(15, StopRealPlay) \
    X(19, SetRealDataCallback) \
    X(20, RemoveRealDataCallback) \
    X(21, FindFile) \
    X(23, PlayBackByFile) \
    X(25, PlayBackByTime) \
    X(26, StopPlayBack) \
    X(27, PlayBackControl) \
    X(28, DownloadByFile) \
    X(30, StopDownload) \
    X(32, UpgradeFirmware) \
    X(35, PtzControl) \
    X(36, DeviceControl) \
    X(37, LanSearch) \
    X(38, StartVoiceCom) \
    X(39, VoiceComSendData) \
    X(40, StopVoiceCom) \
    X(45, GetChannelTable) \
    X(56, MakeKeyFrame) \
    X(57, GetDeviceKind) \
    X(59, GetChannelBlock) \
    X(60, SetClientInfo) \
    X(61, SetDevStatusCallback) \
    X(62, CheckPreLink) \
    X(63, AddPreLink) \
    X(65, StartServerUpgrade) \
    X(66, CheckServerUpgrade) \
    X(67, AudioEnableSend)

/* The operations imported by name, under their real names. */
#define NETSDK_NAMED_OPERATIONS(X) \
    X(NET_SDK_InitAli) \
    X(NET_SDK_ExitAli) \
    X(NET_SDK_GetDevConfigV2) \
    X(NET_SDK_GetFileByTime_V4) \
    X(NET_SDK_ClickMouse) \
    X(NET_SDK_DanaLoginUser) \
    X(NET_SDK_DanaGetDeviceList) \
    X(NET_SDK_AliLoginUser) \
    X(NET_SDK_AliGetDeviceList) \
    X(NET_SDK_Registered) \
    X(NET_SDK_UserRegCheck) \
    X(NET_SDK_ForgetPwd) \
    X(NET_SDK_ForgetPwdCheck) \
    X(NET_SDK_AddDevice) \
    X(NET_SDK_DecDevice) \
    X(NET_SDK_DeviceEdit) \
    X(NET_SDK_DeviceShare)

/* The C symbol of an ordinal operation, as a token and as a string. */
#define NETSDK_SYMBOL(role) NetSdk_##role
#define NETSDK_SYMBOL_STRING(role) "NetSdk_" #role

/* ---------------------------------------------------------------------------------------
 * Scalar types and callbacks.
 * ------------------------------------------------------------------------------------ */

/* One-byte yes/no answer: non-zero = yes. */
typedef uint8_t NetBool;

/* An argument whose meaning is the library's; handed on unchanged (one slot on 32-bit). */
typedef intptr_t NetOpaqueArg;

/* Records passed by pointer; layouts in netsdk_types.h. */
struct NetAlarmInfo;       /* alarm record handed to the alarm callback */
struct NetLiveRequest;     /* 16-byte live-view request of RealPlay */
struct NetRealData;        /* data record handed to the real-data callback */
struct NetFileCondition;   /* 92-byte file condition of FindFile and the by-time operations */
struct NetRecordFile;      /* 184-byte recorded-file entry */

/* Library events: three words whose meaning is the library's, and the user value of NetInit. */
typedef void(KVS_STDCALL *NetEventCallback)(int word1, int word2, int word3, void *user);

/* An alarm of a login whose alarm channel is open: the login handle, the alarm record (its
 * first three words are channel, alarm type and state; the receiver may write the state word),
 * the record's size in bytes, and the user value of SetAlarmCallback. Answers 1. */
typedef int(KVS_STDCALL *NetAlarmCallback)(int loginHandle, struct NetAlarmInfo *alarm,
                                           int recordSize, void *user);

/* One block of live-stream data. Answers 1. */
typedef int(KVS_STDCALL *NetRealDataCallback)(int streamHandle, struct NetRealData *data,
                                              void *user);

/* Playback data, download progress and received talk audio: the library calls the host's
 * callback directly with these shapes. */
typedef void(KVS_STDCALL *NetPlayDataCallback)(int playbackHandle, int dataType,
                                               const uint8_t *data, int length, void *user);
typedef void(KVS_STDCALL *NetDownloadCallback)(int downloadHandle, int total, int position,
                                               void *user);
typedef void(KVS_STDCALL *NetVoiceDataCallback)(int talkHandle, const uint8_t *data, int length,
                                                uint8_t audioFlag, void *user);

/* Online-state reports of devices: the device's record, the new state, the user value. */
typedef void(KVS_STDCALL *NetDevStatusCallback)(const void *device, int state, void *user);

/* ---------------------------------------------------------------------------------------
 * Ordinal operations, grouped by what they serve.
 * ------------------------------------------------------------------------------------ */

/* Start-up and shut-down. NetInit answers 1 or more when the library started. */
NETSDK_API int KVS_STDCALL NetSdk_NetInit(NetEventCallback events, void *user);
NETSDK_API int KVS_STDCALL NetSdk_NetCleanup(void);
NETSDK_API NetBool KVS_STDCALL NetSdk_SetConnectTime(int waitMs, int tryTimes);
NETSDK_API NetBool KVS_STDCALL NetSdk_SetAlarmCallback(NetAlarmCallback callback, void *user);
/* clientCode is a ten-digit number as text. */
NETSDK_API void KVS_STDCALL NetSdk_SetClientInfo(const char *clientName, const char *dateText,
                                                 const char *clientCode, int value4, int value5);
NETSDK_API void KVS_STDCALL NetSdk_SetDevStatusCallback(NetDevStatusCallback callback,
                                                        void *user);
/* The error code of the calling thread's last failed operation. */
NETSDK_API int KVS_STDCALL NetSdk_GetLastError(void);

/* Login. deviceInfo is the 408-byte device information block (filled); *status receives the
 * login status (the error code on failure). Answers the login handle, 0 = failure. */
NETSDK_API int KVS_STDCALL NetSdk_Login(const char *address, unsigned short port,
                                        const char *userName, const char *password,
                                        void *deviceInfo, int flags, int *status, int waitMs,
                                        int extra);
NETSDK_API NetBool KVS_STDCALL NetSdk_Logout(int loginHandle);
NETSDK_API int KVS_STDCALL NetSdk_SetupAlarmChan(int loginHandle);
NETSDK_API NetBool KVS_STDCALL NetSdk_CloseAlarmChan(int loginHandle);
/* Pre-linking of a device address: CheckPreLink answers -10000 when it is not pre-linked. */
NETSDK_API int KVS_STDCALL NetSdk_CheckPreLink(const char *address);
NETSDK_API int KVS_STDCALL NetSdk_AddPreLink(const char *address);

/* Configuration blocks. GetConfig and SetConfig answer more than 0 on success; SetConfig
 * answers -11401 when the device must restart to apply the change. */
NETSDK_API int KVS_STDCALL NetSdk_GetConfig(int loginHandle, int block, int channel,
                                            void *buffer, int size, int *returned, int waitMs);
NETSDK_API int KVS_STDCALL NetSdk_SetConfig(int loginHandle, int block, int channel,
                                            void *buffer, int size, int waitMs);
NETSDK_API int KVS_STDCALL NetSdk_SetConfigNoLogin(int block, int channel, void *buffer,
                                                   int size, int waitMs);
NETSDK_API NetBool KVS_STDCALL NetSdk_QueryList(int loginHandle, void *condition, void *buffer,
                                                int size, int waitMs);
NETSDK_API NetBool KVS_STDCALL NetSdk_DeviceControl(int loginHandle, int code, int waitMs);
NETSDK_API NetBool KVS_STDCALL NetSdk_GetChannelTable(int loginHandle, void *buffer, int size);
/* record: the 100-byte device kind record. */
NETSDK_API NetBool KVS_STDCALL NetSdk_GetDeviceKind(int loginHandle, void *record);
NETSDK_API NetBool KVS_STDCALL NetSdk_GetChannelBlock(int loginHandle, int channel,
                                                      void *buffer, int waitMs);

/* Live view, key frame and talk. RealPlay answers the stream handle, 0 = failure. */
NETSDK_API int KVS_STDCALL NetSdk_RealPlay(int loginHandle,
                                           const struct NetLiveRequest *request, int waitMs);
NETSDK_API NetBool KVS_STDCALL NetSdk_StopRealPlay(int streamHandle);
NETSDK_API NetBool KVS_STDCALL NetSdk_SetRealDataCallback(int streamHandle,
                                                          NetRealDataCallback callback,
                                                          void *user);
NETSDK_API NetBool KVS_STDCALL NetSdk_RemoveRealDataCallback(int streamHandle,
                                                             NetRealDataCallback callback,
                                                             void *user);
NETSDK_API int KVS_STDCALL NetSdk_MakeKeyFrame(int loginHandle, int channel, int streamSelector);
NETSDK_API int KVS_STDCALL NetSdk_StartVoiceCom(int loginHandle, NetVoiceDataCallback callback,
                                                void *user);
NETSDK_API NetBool KVS_STDCALL NetSdk_VoiceComSendData(int talkHandle, const uint8_t *data,
                                                       int length);
NETSDK_API int KVS_STDCALL NetSdk_StopVoiceCom(int talkHandle);
NETSDK_API int KVS_STDCALL NetSdk_AudioEnableSend(int handle, uint8_t enable);

/* Record files. FindFile answers more than 0 on success; *count receives the number of
 * NetRecordFile entries written into files (bufferSize bytes). */
NETSDK_API int KVS_STDCALL NetSdk_FindFile(int loginHandle,
                                           const struct NetFileCondition *condition,
                                           struct NetRecordFile *files, int bufferSize,
                                           int *count, int waitMs);

/* Playback and download. The start operations answer a handle, 0 = failure. PlayBackByTime
 * takes the user value twice (fourth and sixth argument). */
NETSDK_API int KVS_STDCALL NetSdk_PlayBackByFile(int loginHandle,
                                                 const struct NetRecordFile *file, int value,
                                                 NetPlayDataCallback callback, void *user);
NETSDK_API int KVS_STDCALL NetSdk_PlayBackByTime(int loginHandle,
                                                 const struct NetFileCondition *condition,
                                                 NetPlayDataCallback callback, void *user,
                                                 int value, void *user2);
NETSDK_API int KVS_STDCALL NetSdk_DownloadByFile(int loginHandle,
                                                 const struct NetRecordFile *file,
                                                 const char *destinationPath,
                                                 NetDownloadCallback callback, void *user);
NETSDK_API NetBool KVS_STDCALL NetSdk_PlayBackControl(int playbackHandle, int command,
                                                      int value);
NETSDK_API NetBool KVS_STDCALL NetSdk_StopPlayBack(int playbackHandle);
NETSDK_API NetBool KVS_STDCALL NetSdk_StopDownload(int downloadHandle);

/* PTZ: vendor code, three values and the stop flag. */
NETSDK_API NetBool KVS_STDCALL NetSdk_PtzControl(int loginHandle, int channel, int code,
                                                 int value1, int value2, int value3,
                                                 uint8_t stopFlag);

/* LAN discovery: search entries into buffer (size bytes), *bytes receives the byte count. */
NETSDK_API NetBool KVS_STDCALL NetSdk_LanSearch(void *buffer, int size, int *bytes, int waitMs,
                                                int value5);

/* Firmware upgrade. gbkPath is the firmware file path in code page 936. */
NETSDK_API int KVS_STDCALL NetSdk_UpgradeFirmware(int loginHandle, const char *gbkPath,
                                                  int value3, int value4, int value5,
                                                  int value6);
NETSDK_API int KVS_STDCALL NetSdk_StartServerUpgrade(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                                     NetOpaqueArg arg3, NetOpaqueArg arg4);
NETSDK_API int KVS_STDCALL NetSdk_CheckServerUpgrade(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                                     NetOpaqueArg arg3);

/* ---------------------------------------------------------------------------------------
 * Operations imported by name.
 * ------------------------------------------------------------------------------------ */

/* The library's cloud (Ali) module, started and stopped with the library. */
NETSDK_API int KVS_STDCALL NET_SDK_InitAli(void);
NETSDK_API int KVS_STDCALL NET_SDK_ExitAli(void);

/* Reads a block for a condition block; more than 0 on success. */
NETSDK_API int KVS_STDCALL NET_SDK_GetDevConfigV2(int loginHandle, int block, int channel,
                                                  void *input, int inputSize, void *output,
                                                  int outputSize, int *returned, int waitMs);
/* Download of a time range; answers the download handle, 0 = failure. */
NETSDK_API int KVS_STDCALL NET_SDK_GetFileByTime_V4(int loginHandle,
                                                    const struct NetFileCondition *condition,
                                                    int value2, uint8_t flag3, int value4,
                                                    int value5, int value6);
NETSDK_API NetBool KVS_STDCALL NET_SDK_ClickMouse(int loginHandle, void *clickRecord);

/* Cloud accounts and their devices: arguments and results are the library's. */
NETSDK_API int KVS_STDCALL NET_SDK_DanaLoginUser(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                                 NetOpaqueArg arg3);
NETSDK_API int KVS_STDCALL NET_SDK_DanaGetDeviceList(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                                     NetOpaqueArg arg3);
NETSDK_API int KVS_STDCALL NET_SDK_AliLoginUser(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                                NetOpaqueArg arg3);
NETSDK_API int KVS_STDCALL NET_SDK_AliGetDeviceList(NetOpaqueArg arg1);
NETSDK_API int KVS_STDCALL NET_SDK_Registered(NetOpaqueArg arg1);
NETSDK_API int KVS_STDCALL NET_SDK_UserRegCheck(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                                NetOpaqueArg arg3);
NETSDK_API int KVS_STDCALL NET_SDK_ForgetPwd(NetOpaqueArg arg1);
NETSDK_API int KVS_STDCALL NET_SDK_ForgetPwdCheck(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                                  NetOpaqueArg arg3);
NETSDK_API int KVS_STDCALL NET_SDK_AddDevice(NetOpaqueArg arg1, NetOpaqueArg arg2);
NETSDK_API int KVS_STDCALL NET_SDK_DecDevice(NetOpaqueArg arg1);
NETSDK_API int KVS_STDCALL NET_SDK_DeviceEdit(NetOpaqueArg arg1, NetOpaqueArg arg2);
NETSDK_API int KVS_STDCALL NET_SDK_DeviceShare(NetOpaqueArg arg1, NetOpaqueArg arg2,
                                               NetOpaqueArg arg3, NetOpaqueArg arg4);

#endif /* NETSDK_MODULE_H */
