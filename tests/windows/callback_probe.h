// A small DLL that calls a host callback the way the adapters and the vendor stand-ins do:
// through the contract's callback typedef, from compiled code in another module.
#pragma once
#include "contract/kvs_contract.h"

#if defined(KVS_BUILDING_PROBE)
#  define KVS_PROBE_API KVS_EXTERN_C KVS_DLL_EXPORT
#else
#  define KVS_PROBE_API KVS_EXTERN_C KVS_DLL_IMPORT
#endif

// Calls callback `count` times with (i, 0x100 + i, KvsProbeBlock() + i % 16, 16 - i % 16, user),
// i = 0, 1, ..., on the calling thread or on a thread of the DLL's own. Returns the number of
// calls made, or -1 when the caller's own frame was damaged on the way.
KVS_PROBE_API int KvsProbe_CallRealData(RealDataCallback callback, int count, void *user,
                                        int onLibraryThread);

// The 16 data bytes the calls point into.
KVS_PROBE_API const uint8_t *KvsProbe_Block(void);
