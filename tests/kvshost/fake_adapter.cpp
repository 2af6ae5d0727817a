// A deliberately incomplete adapter library for the binding tests of kvshost: it exports only a
// few functions of the contract, so that kvshost's report of missing and unexpected exports and
// its error reporting can be checked without a real adapter. Its login always fails with the
// contract's wrong-password code.
#define KVS_BUILDING_ADAPTER
#include "contract/kvs_exports.h"

KVS_EXPORT bool Kvs_InitSDK(int) { return true; }

KVS_EXPORT void Kvs_UnInitSDK(void) {}

KVS_EXPORT int Kvs_LoginDevice(const char*, int, const char*, const char*, DevLoginInfo*, int* errorCode, int) {
  if (errorCode != nullptr) *errorCode = KVS_ERR_BAD_PASSWORD;
  return KVS_INVALID_HANDLE;
}

#if defined(KVSHOST_FAKE_PLAIN_MOUSECLICK)
KVS_EXPORT bool KVS_MouseClick(KvsLong, void*) { return false; }
#else
// Under the decorated name only, as hcsdk exports it (on Windows through fake_partial.def).
bool HcSdk_MouseClick(KvsLong, void*) { return false; }
#endif
