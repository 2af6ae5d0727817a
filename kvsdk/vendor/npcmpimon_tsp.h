/* NpcMpiMonTsp: the relay service through which kvsdk reaches devices by device id. It finds
 * the best relay server, keeps a connection to it, maps local ports to devices (the device is
 * then reached at 127.0.0.1 and the mapped port), answers online states for lists of device ids
 * and hands out its own log text.
 *
 * Declarations written for this project from what kvsdk relies on; all functions use the C
 * calling convention and plain names and are bound by name. Plain C. */
#ifndef NPCMPIMON_TSP_H
#define NPCMPIMON_TSP_H

#include <stdint.h>

#include "contract/kvs_platform.h"

#if defined(NPCMPIMON_TSP_BUILDING)
#  define NPCMPIMON_TSP_API KVS_EXTERN_C KVS_DLL_EXPORT
#else
#  define NPCMPIMON_TSP_API KVS_EXTERN_C KVS_DLL_IMPORT
#endif

/* Handle of a port-mapping service; the library offers no call that releases it. */
typedef void *NpcDnpService;

/* Answers of NPC_F_MPI_MON_DNP_CheckSrvConnState. */
enum {
    NPC_DNP_CONN_NONE = 0,        /* no server to connect to */
    NPC_DNP_CONN_CONNECTING = 1,
    NPC_DNP_CONN_CONNECTED = 2
};

/* The fixed last argument of NPC_F_MPI_MON_DNP_CreateDevNetPortServer (a service of device-id
 * mappings) and the channel argument of NPC_F_MPI_MON_DNP_AddPortByChNo; their meaning is the
 * service's. */
enum {
    NPC_DNP_SERVICE_MODE = 1,
    NPC_DNP_MAPPED_CHANNEL = 1
};

/* Error numbers of NPC_F_MPI_MON_DNP_AddPortByChNo (0 = mapped). */
enum {
    NPC_DNP_ERR_NO_SUCH_DEVICE = 63101,   /* the server knows no device of that id */
    NPC_DNP_ERR_AUTH = 63102,             /* the service's user or password was refused */
    NPC_DNP_ERR_DEVICE_OFFLINE = 63112    /* the device or the server cannot be reached */
};

/* Online states of NPC_F_MPI_MON_DNP_DevState_GetDevState. */
enum {
    NPC_DNP_STATE_UNKNOWN = 0,    /* no answer for that device (not queried, or unknown id) */
    NPC_DNP_STATE_ONLINE = 1,
    NPC_DNP_STATE_OFFLINE = 2
};

/* One device of a state list: the id text and a state word, 68 bytes. */
typedef struct NpcDnpDevStateItem {
    char deviceId[64];    /* NUL-terminated unless all 64 bytes are used */
    int32_t state;
} NpcDnpDevStateItem;

#ifdef __cplusplus
static_assert(sizeof(NpcDnpDevStateItem) == 68, "NpcDnpDevStateItem is 68 bytes");
#endif

/* Asks the configured server for the best relay server: its address text (into a 32-byte
 * buffer) and port. 0 = success. */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_GetBestSrv(const char *serverAddress, uint16_t serverPort,
                                                   char *bestAddress, int *bestPort);

/* Creates a port-mapping service that connects to the server in the background; null on
 * failure. `mode` is 1 for device-id mappings. */
NPCMPIMON_TSP_API NpcDnpService NPC_F_MPI_MON_DNP_CreateDevNetPortServer(
    const char *serverAddress, uint16_t serverPort, const char *userName, const char *password,
    int mode);

/* One of NPC_DNP_CONN_*. */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_CheckSrvConnState(NpcDnpService service);

/* Maps a local port to channel `channel` of the device; waits up to waitMs for the service to
 * connect. 0 with the port in *localPort, or an error number (NPC_DNP_ERR_*, -1 for a bad
 * handle). */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_AddPortByChNo(NpcDnpService service, const char *deviceId,
                                                      int channel, uint16_t *localPort, int waitMs);

/* Deletes the mapping of a local port. 0, or -1 when the port is not mapped by this service. */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DelPort(NpcDnpService service, uint16_t localPort);

/* The service's device list for state queries. */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_ClearList(NpcDnpService service);
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_AddDev(NpcDnpService service,
                                                        const NpcDnpDevStateItem *item);
/* Queries the server for the states of the listed devices, waiting up to waitMs; *answered
 * receives the number of devices answered. 0, or -1 when the service is not connected. */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_RequQueryDevState(NpcDnpService service,
                                                                   int *answered, int waitMs);
/* The state of one device from the last query, into *state and as the result. */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_GetDevState(NpcDnpService service,
                                                             const NpcDnpDevStateItem *item,
                                                             int *state);

/* Hands out the library's pending log text: at most maxLength bytes of whole lines (joined by
 * '\n', no trailing line break) into text, which must hold maxLength + 1 bytes, NUL-terminated;
 * the 4-byte block receives the number of bytes written. When no text is pending the call may
 * block for up to waitMs waiting for some. Answers that number. */
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_GetLogData(int maxLength, void *block, char *text,
                                                   int waitMs);

#endif /* NPCMPIMON_TSP_H */
