/* Which functions each adapter library exports, as X-macro lists: the one place where the
 * exported functions are written down. kvs_contract.h declares them from these lists; the
 * export checks, the .def files and hosts that bind the exports at run time go by them.
 *
 * Every entry has the shape  X(result, name, (parameters))  with the parameter list, names
 * included, in parentheses. For example
 *
 *     #define BIND(result, name, params) pointers[KvsExportId_##name] = lookup(#name);
 *     KVS_SHARED_EXPORTS(BIND)
 *
 * The libraries:
 *   kvsdk: KVS_SHARED_EXPORTS + KVS_MOUSECLICK_EXPORT + KVS_KVSDK_ONLY_EXPORTS, plain names;
 *   hcsdk: KVS_SHARED_EXPORTS under plain names, and KVS_MOUSECLICK_EXPORT only under the
 *          symbol KVS_HCSDK_MOUSECLICK_SYMBOL (no plain KVS_MouseClick): on Windows the
 *          decorated name KVS_HCSDK_MOUSECLICK_DECORATED.
 *
 * Including this header includes kvs_contract.h, which defines the types the entries use.
 * Ignored argument slots are named ignoredN after their position. */

#ifndef KVS_CONTRACT_H
/* Included on its own: kvs_contract.h includes this header once its types are defined. */
#  include "kvs_contract.h"
#elif !defined(KVS_EXPORTS_H)
#define KVS_EXPORTS_H

/* The 27 functions both libraries export under their plain names. */
#define KVS_SHARED_EXPORTS(X) \
    /* Starts the vendor library; adapterTag is copied into every DevSearchInfo reported. */ \
    X(bool, Kvs_InitSDK, (int adapterTag)) \
    /* Stops the vendor library and drops every table, callback and thread of the adapter. */ \
    X(void, Kvs_UnInitSDK, (void)) \
    /* Login handle, 0 on failure (then *errorCode holds a KvsErrorCode or the vendor's code). \
     * address is an IP address or a device id, after loginType (KvsLoginType, kvsdk only). */ \
    X(int, Kvs_LoginDevice, (const char *address, int port, const char *userName, \
                             const char *password, DevLoginInfo *info, int *errorCode, \
                             int loginType)) \
    X(bool, Kvs_Logout, (int loginHandle)) \
    /* Live view; streamType is a KvsStreamType. Stream handle, 0 on failure. */ \
    X(int, Kvs_StartRealPlay, (int loginHandle, int channel, int streamType, int ignored4, \
                               RealDataCallback callback, void *user, int *errorCode)) \
    X(bool, Kvs_StopRealPlay, (int streamHandle, int ignored2, int ignored3)) \
    X(int, Kvs_StartTalk, (int loginHandle, int ignored2, TalkDataCallback callback, \
                           void *user)) \
    X(bool, Kvs_StopTalk, (int talkHandle, int ignored2)) \
    X(bool, Kvs_SendTalkData, (int talkHandle, const uint8_t *data, int length)) \
    /* Device configuration by host command id (kvsdk; hcsdk returns false). */ \
    X(bool, Kvs_GetDevConfig, (int loginHandle, int command, int channel, void *condition, \
                               void *record, int waitMs, int subKind, KvsFlag raw)) \
    X(bool, Kvs_SetDevConfig, (int loginHandle, int command, int channel, void *record, \
                               int option, KvsFlag raw)) \
    X(bool, Kvs_MakeKeyFrame, (int loginHandle, int channel, int streamType)) \
    /* command is a KvsPtzCommand; routes receives KVS_CRUISE_ROUTE_COUNT entries for \
     * KVS_PTZ_READ_CRUISES (hcsdk). flagValue (1 = set) and ignored7 have no effect. */ \
    X(bool, Kvs_SendPtzCtrl, (int loginHandle, int channel, int command, PtzParam *param, \
                              CruiseRoute *routes, int flagValue, KvsFlag ignored7)) \
    /* KVS_QUERY_STARTED, or KVS_QUERY_BUSY while a query is running. */ \
    X(int, Kvs_QueryRecrodFile, (const RecordQuery *query, RecordQueryCallback callback, \
                                 void *user)) \
    X(int, Kvs_PlaybackByRecordFile, (int loginHandle, int ignored2, \
                                      const RecordFileInfo *file, int vendorArg, \
                                      PlayDataCallback callback, void *user)) \
    X(int, Kvs_DownLoadByRecordFile, (int loginHandle, int channel, \
                                      const RecordFileInfo *file, const char *destinationPath, \
                                      DownloadProgressCallback callback, void *user)) \
    X(int, Kvs_PlaybackByTime, (int loginHandle, int channel, int startTime, int endTime, \
                                int vendorArg, PlayDataCallback callback, void *user, \
                                int ignored8, int extraSelector)) \
    X(bool, Kvs_PlaybackControl, (int playbackHandle, int mode, int value)) \
    X(bool, Kvs_PausePlayback, (int playbackHandle, int ignored2, int ignored3, \
                                KvsFlag pause)) \
    X(bool, Kvs_StopPlayback, (int playbackHandle, int ignored2, int ignored3)) \
    X(bool, Kvs_StopDownLoad, (int downloadHandle, int ignored2, int ignored3)) \
    /* timeValue, fileValue: KVS_SEEK_NOT_GIVEN when not given. */ \
    X(bool, Kvs_SeekPlayBack, (int playbackHandle, int timeValue, int fileValue, \
                               int ignored4, int ignored5)) \
    /* devices has room for KVS_SEARCH_MAX_DEVICES entries. */ \
    X(bool, Kvs_SearchDevice, (DevSearchInfo *devices, int *count, int waitMs)) \
    /* kind is a KvsCallbackKind; callback a MessageCallback or EventCallback cast to \
     * KvsAnyCallback. */ \
    X(void, Kvs_SetMessageCallback, (int kind, KvsAnyCallback callback, void *user)) \
    X(bool, Kvs_SynDeviceTime, (int loginHandle)) \
    X(bool, Kvs_IoControl, (int ignored1, int ignored2, int ignored3, int ignored4)) \
    /* serverType is a KvsP2PServerType (kvsdk; hcsdk returns false). */ \
    X(bool, KVS_InitP2PServerAddress, (const char *serverAddress, int port, \
                                       const char *userName, const char *password, \
                                       int serverType))

/* KVS_MouseClick: a plain-name export of kvsdk; hcsdk exports the same function type only
 * under KVS_HCSDK_MOUSECLICK_SYMBOL. */
#define KVS_MOUSECLICK_EXPORT(X) \
    X(bool, KVS_MouseClick, (KvsLong loginHandle, void *clickRecord))

/* The 24 further functions of kvsdk. */
#define KVS_KVSDK_ONLY_EXPORTS(X) \
    X(int, KVS_SetDevStatusChangeCallback, (DevStatusCallback callback, void *user)) \
    /* KVS_DEVSTATE_DONE or KVS_DEVSTATE_RELAY_UNREACHABLE. */ \
    X(int, KVS_HS_GerDevState, (DevStateEntry *devices, int count)) \
    X(int, KVS_AddPreLink, (const char *deviceId)) \
    X(int, KVS_AudioEnableSend, (int handle, KvsFlag enable)) \
    X(int, KVS_DownLoadByTime, (int loginHandle, int channel, int startTime, int endTime, \
                                int recordType, int vendorArg6, KvsFlag vendorFlag7, \
                                int vendorArg8, int vendorArg9, int vendorArg10)) \
    X(int, KVS_Upgrade, (int loginHandle, const char *firmwarePath, int vendorArg3, \
                         int vendorArg4, int vendorArg5)) \
    X(int, KVS_CheckUpgradeFromServer, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, \
                                        KvsOpaqueArg arg3)) \
    X(int, KVS_StartUpgradeFromServer, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, \
                                        KvsOpaqueArg arg3, KvsOpaqueArg arg4)) \
    X(int, KVS_SetConfigOverNet, (int command, int ignored2, void *record, int recordSize, \
                                  int ignored5)) \
    /* Cloud account. */ \
    X(bool, KVS_LoginKvUser, (const char *userName, const char *password)) \
    X(bool, KVS_GetKvDevList, (KvsOpaqueArg account, int pageIndex, int pageSize, \
                               CloudDevInfo *devices, int *count)) \
    X(bool, KVS_Importend, (void)) \
    X(int, KVS_LoginUser, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3)) \
    X(int, KVS_GetDeviceList, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3)) \
    X(int, KVS_LoginAliUser, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3)) \
    X(int, KVS_UserRegCheck, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3)) \
    X(int, KVS_ForgetPwdCheck, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3)) \
    X(int, KVS_AddDevice, (KvsOpaqueArg arg1, KvsOpaqueArg arg2)) \
    X(int, KVS_DeviceEdit, (KvsOpaqueArg arg1, KvsOpaqueArg arg2)) \
    X(int, KVS_DeviceShare, (KvsOpaqueArg arg1, KvsOpaqueArg arg2, KvsOpaqueArg arg3, \
                             KvsOpaqueArg arg4)) \
    X(int, KVS_DecDevice, (KvsOpaqueArg arg1)) \
    X(int, KVS_ForgetPwd, (KvsOpaqueArg arg1)) \
    X(int, KVS_GetAliDeviceList, (KvsOpaqueArg arg1)) \
    X(int, KVS_Registered, (KvsOpaqueArg arg1))

/* hcsdk's name for KVS_MouseClick: the Microsoft decoration of  bool KVS_MouseClick(long,
 * void *)  with the C calling convention, under which hcsdk.dll exports it. */
#define KVS_HCSDK_MOUSECLICK_DECORATED "?KVS_MouseClick@@YA_NJPAX@Z"

/* The symbol a host binds for hcsdk's KVS_MouseClick on this platform. ELF linkers read '@'
 * in a symbol name as the start of a symbol version and refuse the decorated name, so an
 * ELF hcsdk carries the decorated name's part before the version separator, which is also
 * what the dynamic loader would look up for the versioned form. */
#if defined(_WIN32)
#  define KVS_HCSDK_MOUSECLICK_SYMBOL KVS_HCSDK_MOUSECLICK_DECORATED
#else
#  define KVS_HCSDK_MOUSECLICK_SYMBOL "?KVS_MouseClick"
#endif

/* Helpers for list entries. */
#define KVS_EXPORT_DECLARE(result, name, params) KVS_EXPORT result name params;
#define KVS_EXPORT_FN_TYPEDEF(result, name, params) typedef result (*name##_Fn) params;
#define KVS_EXPORT_NAME_STRING(result, name, params) #name,
#define KVS_EXPORT_ID_ENUMERATOR(result, name, params) KvsExportId_##name,
#define KVS_EXPORT_COUNT_ONE(result, name, params) +1

/* One index per function, e.g. for a table of bound pointers: KvsExportId_Kvs_InitSDK, ...
 * (a name listed twice does not compile). */
typedef enum KvsExportId {
    KVS_SHARED_EXPORTS(KVS_EXPORT_ID_ENUMERATOR)
    KVS_MOUSECLICK_EXPORT(KVS_EXPORT_ID_ENUMERATOR)
    KVS_KVSDK_ONLY_EXPORTS(KVS_EXPORT_ID_ENUMERATOR)
    KvsExportId_Count
} KvsExportId;

enum {
    KVS_SHARED_EXPORT_COUNT = 0 KVS_SHARED_EXPORTS(KVS_EXPORT_COUNT_ONE),
    KVS_KVSDK_ONLY_EXPORT_COUNT = 0 KVS_KVSDK_ONLY_EXPORTS(KVS_EXPORT_COUNT_ONE),
    /* Functions each library exports, hcsdk's KVS_MouseClick under its own symbol included. */
    KVS_KVSDK_EXPORT_COUNT = KVS_SHARED_EXPORT_COUNT + 1 + KVS_KVSDK_ONLY_EXPORT_COUNT,
    KVS_HCSDK_EXPORT_COUNT = KVS_SHARED_EXPORT_COUNT + 1
};

KVS_STATIC_ASSERT(KVS_SHARED_EXPORT_COUNT == 27, "both libraries export 27 plain names");
KVS_STATIC_ASSERT(KVS_KVSDK_ONLY_EXPORT_COUNT == 24, "kvsdk exports 24 further functions");
KVS_STATIC_ASSERT(KVS_KVSDK_EXPORT_COUNT == 52, "kvsdk exports 52 functions");
KVS_STATIC_ASSERT(KVS_HCSDK_EXPORT_COUNT == 28, "hcsdk exports 28 functions");
KVS_STATIC_ASSERT((int)KvsExportId_Count == (int)KVS_KVSDK_EXPORT_COUNT, "one id per function");

#endif /* KVS_EXPORTS_H */
