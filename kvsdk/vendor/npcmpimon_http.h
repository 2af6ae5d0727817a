/* NpcMpiMonHttp: the cloud account service through which kvsdk logs in to a user's cloud
 * account and pages through the devices registered to it.
 *
 * Declarations written for this project from what kvsdk relies on; all functions use the C
 * calling convention and plain names and are bound by name. Plain C. */
#ifndef NPCMPIMON_HTTP_H
#define NPCMPIMON_HTTP_H

#include <stdint.h>

#include "contract/kvs_platform.h"

#if defined(NPCMPIMON_HTTP_BUILDING)
#  define NPCMPIMON_HTTP_API KVS_EXTERN_C KVS_DLL_EXPORT
#else
#  define NPCMPIMON_HTTP_API KVS_EXTERN_C KVS_DLL_IMPORT
#endif

/* Handle of a cloud service; null = none. */
typedef void *NpcHttpService;

/* An argument whose form is the service's; handed on unchanged. */
typedef intptr_t NpcHttpOpaqueArg;

/* Answer of the login and the device list when the service accepted the request. */
enum { NPC_HTTP_OK = 200 };

/* The fixed arguments 3, 6 and 9 of NPC_S_HTTP_SRV_INIT; their meaning is the service's. */
enum {
    NPC_HTTP_SRV_INIT_VALUE3 = 0,
    NPC_HTTP_SRV_INIT_VALUE6 = 2,
    NPC_HTTP_SRV_INIT_VALUE9 = 1
};

/* Sizes of the text buffers the calls fill. */
enum {
    NPC_HTTP_ADDRESS_SIZE = 32,       /* NPC_F_HTTP_GetBestNetIpFromDomain's address */
    NPC_HTTP_SERVER_TEXT_SIZE = 50    /* the two texts of NPC_S_HTTP_SRV_GET_BEST_SERVER */
};

/* One device of NPC_S_HTTP_SRV_DEV_LIST: 660 bytes; the fields at these offsets are the ones
 * a client reads. Texts are NUL-terminated unless they fill their field; the name is in code
 * page 936. */
enum {
    NPC_HTTP_DEV_ITEM_SIZE = 660,
    NPC_HTTP_DEV_SHORT_TEXT1 = 0,     /* char[12] */
    NPC_HTTP_DEV_SHORT_TEXT2 = 12,    /* char[12] */
    NPC_HTTP_DEV_SHORT_TEXT_SIZE = 12,
    NPC_HTTP_DEV_KIND = 24,           /* int32 */
    NPC_HTTP_DEV_NAME = 39,           /* char[128], code page 936 */
    NPC_HTTP_DEV_NAME_SIZE = 128,
    NPC_HTTP_DEV_ID = 440,            /* char[40] */
    NPC_HTTP_DEV_ALT_ID = 480,        /* char[40], the identifier of a kind-1 entry without one */
    NPC_HTTP_DEV_ID_SIZE = 40,
    NPC_HTTP_DEV_LONG_TEXT1 = 522,    /* char[64] */
    NPC_HTTP_DEV_LONG_TEXT2 = 586,    /* char[64] */
    NPC_HTTP_DEV_LONG_TEXT_SIZE = 64
};

/* Address text of a domain name into a 32-byte buffer. 0 = success. */
NPCMPIMON_HTTP_API int NPC_F_HTTP_GetBestNetIpFromDomain(const char *domain, char *address);

/* Creates a service for the server at address and port, with the client's identification:
 * service tag, application key, client version and application identifier (texts) and three
 * values of the service's own. Null on failure. */
NPCMPIMON_HTTP_API NpcHttpService NPC_S_HTTP_SRV_INIT(const char *address, int port, int value3,
                                                      const char *serviceTag,
                                                      const char *applicationKey, int value6,
                                                      const char *clientVersion,
                                                      const char *applicationId, int value9);

/* The servers the service recommends for a user: two address texts (50 bytes each) and two
 * ports. 0 = success. */
NPCMPIMON_HTTP_API int NPC_S_HTTP_SRV_GET_BEST_SERVER(NpcHttpService service,
                                                      const char *userName, char *textA,
                                                      int *valueA, char *textB, int *valueB);

/* Points the service at another server. 0 = success. */
NPCMPIMON_HTTP_API int NPC_S_HTTP_SRV_RESET(NpcHttpService service, const char *address,
                                            int port);

/* Logs in to the user's account: NPC_HTTP_OK, or the service's refusal code. */
NPCMPIMON_HTTP_API int NPC_S_HTTP_SRV_LOGIN(NpcHttpService service, const char *userName,
                                            const char *password);

/* One page of the logged-in account's devices: up to pageSize entries of
 * NPC_HTTP_DEV_ITEM_SIZE bytes into items, the account's total number of devices into *total.
 * NPC_HTTP_OK, or the service's refusal code. */
NPCMPIMON_HTTP_API int NPC_S_HTTP_SRV_DEV_LIST(NpcHttpService service, NpcHttpOpaqueArg account,
                                               int pageIndex, int pageSize, void *items,
                                               int *total);

/* Logs the account out, and releases the service. */
NPCMPIMON_HTTP_API int NPC_S_HTTP_SRV_LOGOUT(NpcHttpService service);
NPCMPIMON_HTTP_API int NPC_S_HTTP_SRV_UNINIT(NpcHttpService service);

#endif /* NPCMPIMON_HTTP_H */
