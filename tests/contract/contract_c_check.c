/* Compiled as C (C11, -Wall -Wextra -Werror -pedantic -Wpadded), never run: the contract
 * must be usable from a plain C host. The header's own layout asserts fire here in C; the
 * record definitions must need no implicit padding (-Wpadded); a C host must be able to
 * write every callback type with KVS_CALLBACK and hand it to its export without a cast
 * (Kvs_SetMessageCallback takes the one documented cast), and to build a binding table from
 * the export lists. */
#include "contract/kvs_exports.h"

#include <stddef.h>

KVS_STATIC_ASSERT(sizeof(KvsFlag) == 1, "a flag argument is one byte");
KVS_STATIC_ASSERT(sizeof(KvsExportId) == sizeof(int), "export ids are plain C enums");

static void KVS_CALLBACK onRealData(int streamHandle, int dataType, const uint8_t *data,
                                    int length, void *user)
{
    (void)streamHandle; (void)dataType; (void)data; (void)length; (void)user;
}

static void KVS_CALLBACK onPlayData(int playbackHandle, int dataType, const uint8_t *data,
                                    int length, void *user)
{
    (void)playbackHandle; (void)dataType; (void)data; (void)length; (void)user;
}

static void KVS_CALLBACK onProgress(int downloadHandle, int total, int position, void *user)
{
    (void)downloadHandle; (void)total; (void)position; (void)user;
}

static void KVS_CALLBACK onTalkData(int talkHandle, const uint8_t *data, int length,
                                    uint8_t audioFlag, void *user)
{
    (void)talkHandle; (void)data; (void)length; (void)audioFlag; (void)user;
}

static void KVS_CALLBACK onRecords(const RecordFileInfo *files, int count, void *user)
{
    (void)files; (void)count; (void)user;
}

static void KVS_CALLBACK onMessage(int loginHandle, int messageCode,
                                   const uint8_t *channelStates, int stateCount, void *user)
{
    (void)loginHandle; (void)messageCode; (void)channelStates; (void)stateCount; (void)user;
}

static void KVS_CALLBACK onEvent(int word1, int word2, int word3, void *user)
{
    (void)word1; (void)word2; (void)word3; (void)user;
}

static void KVS_CALLBACK onDevStatus(const DevStateEntry *device, int state, void *user)
{
    (void)device; (void)state; (void)user;
}

/* A host's use of every callback-taking export. Not called. */
void contractCHostUse(int login, const RecordQuery *query, const RecordFileInfo *file,
                      DevStateEntry *states)
{
    int error = 0;
    Kvs_StartRealPlay(login, 0, KVS_STREAM_SUB, 0, onRealData, NULL, &error);
    Kvs_PlaybackByRecordFile(login, 0, file, 0, onPlayData, NULL);
    Kvs_PlaybackByTime(login, 0, 0, 60, 0, onPlayData, NULL, 0, 0);
    Kvs_DownLoadByRecordFile(login, 0, file, "out.bin", onProgress, NULL);
    Kvs_StartTalk(login, 0, onTalkData, NULL);
    Kvs_QueryRecrodFile(query, onRecords, NULL);
    Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, (KvsAnyCallback)onMessage, NULL);
    Kvs_SetMessageCallback(KVS_CBKIND_EVENT, (KvsAnyCallback)onEvent, NULL);
    KVS_SetDevStatusChangeCallback(onDevStatus, NULL);
    KVS_HS_GerDevState(states, 1);
}

/* A host's binding table built from the lists. */
#define NAME_ENTRY(result, name, params) [KvsExportId_##name] = #name,
const char *const contractCExportNames[KvsExportId_Count] = {
    KVS_SHARED_EXPORTS(NAME_ENTRY)
    KVS_MOUSECLICK_EXPORT(NAME_ENTRY)
    KVS_KVSDK_ONLY_EXPORTS(NAME_ENTRY)
};
#undef NAME_ENTRY

KVS_MouseClick_Fn contractCBoundMouseClick = NULL;
Kvs_LoginDevice_Fn contractCBoundLogin = NULL;
