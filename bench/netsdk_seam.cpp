/*
 * Answers the live-view calls from globals under one mutex. NetSdk_RealPlay only issues a handle;
 * the callback and user value arrive with NetSdk_SetRealDataCallback, which overwrites the
 * previous stream's record. LastAttached must therefore be read after each open, before the next
 * stream attaches.
 */
#include "bench/netsdk_seam.h"

#include <mutex>

#include "bench/host_sink.h"

namespace kvs::bench::netseam {
namespace {

std::mutex g_mutex;
AttachedStream g_last{0, nullptr, nullptr};
int g_nextHandle = 0x4000;  // stream handles as a library hands them out: not 0, not dense from 1
int g_open = 0;
alignas(64) std::uint8_t g_block[kBlockBytes];
NetRealData g_record{2, g_block, kBlockBytes};

}  // namespace

AttachedStream LastAttached() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_last;
}

int OpenCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_open;
}

NetRealData* VendorRecord() { return &g_record; }

}  // namespace kvs::bench::netseam

using namespace kvs::bench::netseam;

NETSDK_API int KVS_STDCALL NetSdk_RealPlay(int, const struct NetLiveRequest*, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_open;
    // Raised before it is returned, so the first handle is 0x4000 + 17 = 0x4011.
    g_nextHandle += 17;
    return g_nextHandle;
}

NETSDK_API NetBool KVS_STDCALL NetSdk_SetRealDataCallback(int streamHandle, NetRealDataCallback callback, void* user) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_last = AttachedStream{streamHandle, callback, user};
    return 1;
}

// Leaves g_last as it is, so LastAttached still returns a removed callback.
NETSDK_API NetBool KVS_STDCALL NetSdk_RemoveRealDataCallback(int, NetRealDataCallback, void*) { return 1; }

NETSDK_API NetBool KVS_STDCALL NetSdk_StopRealPlay(int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_open;
    return 1;
}
