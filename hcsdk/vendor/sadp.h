/* Declarations of the Sadp LAN discovery library, as far as hcsdk uses it: starting and
 * stopping a discovery run and the answers of the devices on the local network.
 *
 * Written by us from what the adapter needs of each call; the names are the library's. The
 * layout of SADP_DEVICE_INFO is ours (the fields the adapter reads, then reserved bytes): check
 * it against the library's documentation before linking the adapter to the vendor's binary.
 *
 * Both the adapter and the stand-in library (sim/sadp) include this header; the stand-in
 * defines KVS_BUILDING_SADP to export the functions. Plain C and C++. */
#ifndef HCSDK_VENDOR_SADP_H
#define HCSDK_VENDOR_SADP_H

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
typedef uint32_t DWORD;
typedef uint8_t BYTE;
#endif

#ifndef TRUE
#  define TRUE 1
#endif
#ifndef FALSE
#  define FALSE 0
#endif

#if defined(KVS_BUILDING_SADP)
#  define SADP_API KVS_EXTERN_C KVS_DLL_EXPORT
#else
#  define SADP_API KVS_EXTERN_C KVS_DLL_IMPORT
#endif
/* Every operation and callback of the library uses the callee-cleans convention. */
#define SADP_CALL KVS_STDCALL
#define SADP_CALLBACK KVS_STDCALL

#if defined(__cplusplus)
#  define SADP_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#  define SADP_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* One device's answer. Texts are NUL-terminated when shorter than their arrays. */
typedef struct {
    char szSerialNO[48];        /*   0: serial number */
    char szMAC[20];             /*  48: hardware address, "xx:xx:xx:xx:xx:xx" */
    char szIPv4Address[16];     /*  68: dotted IPv4 address */
    DWORD dwDeviceType;         /*  84: device-type word */
    DWORD dwPort;               /*  88: port of the device's network service */
    char szDevDesc[24];         /*  92: device description (model) */
    BYTE byRes[140];            /* 116: further answers the adapter does not read */
} SADP_DEVICE_INFO;

SADP_STATIC_ASSERT(sizeof(SADP_DEVICE_INFO) == 256, "SADP_DEVICE_INFO is 256 bytes");
SADP_STATIC_ASSERT(offsetof(SADP_DEVICE_INFO, szSerialNO) == 0, "szSerialNO at 0");
SADP_STATIC_ASSERT(offsetof(SADP_DEVICE_INFO, szMAC) == 48, "szMAC at 48");
SADP_STATIC_ASSERT(offsetof(SADP_DEVICE_INFO, szIPv4Address) == 68, "szIPv4Address at 68");
SADP_STATIC_ASSERT(offsetof(SADP_DEVICE_INFO, dwDeviceType) == 84, "dwDeviceType at 84");
SADP_STATIC_ASSERT(offsetof(SADP_DEVICE_INFO, dwPort) == 88, "dwPort at 88");
SADP_STATIC_ASSERT(offsetof(SADP_DEVICE_INFO, szDevDesc) == 92, "szDevDesc at 92");
SADP_STATIC_ASSERT(offsetof(SADP_DEVICE_INFO, byRes) == 116, "byRes at 116");

/* Every answer of a running discovery, on a library thread. */
typedef void (SADP_CALLBACK *PDEVICE_FIND_CALLBACK)(const SADP_DEVICE_INFO *lpDeviceInfo, void *pUserData);

/* Starts a discovery run: a request at once, and again at the automatic request interval.
 * bInstallNPF: install the packet driver first (0: no). FALSE when the run cannot start (also
 * while one is running). */
SADP_API BOOL SADP_CALL SADP_Start_V30(PDEVICE_FIND_CALLBACK pDeviceFindCallBack, int bInstallNPF,
                                       void *pUserData);
/* Seconds between automatic requests of the running discovery. */
SADP_API BOOL SADP_CALL SADP_SetAutoRequestInterval(DWORD dwInterval);
/* Ends the run. When it returns, no answer callback is running or will come. */
SADP_API BOOL SADP_CALL SADP_Stop(void);

#endif /* HCSDK_VENDOR_SADP_H */
