/*
 * Answers the live-view and playback calls from a few globals under one mutex. A live view is
 * recorded in one step, while a playback takes two: NET_DVR_PlayBackByTime issues the handle, then
 * NET_DVR_SetPlayDataCallBack_V40 stores it with the callback. Each record holds only the latest
 * stream, so a caller opening several must read it before opening the next.
 */
#include "bench/hcnetsdk_seam.h"

#include <mutex>

#include "bench/host_sink.h"

namespace kvs::bench::hcseam {
namespace {

std::mutex g_mutex;
OpenedLive g_last{-1, nullptr, nullptr};
OpenedPlayback g_lastPlayback{-1, nullptr, nullptr};
LONG g_nextHandle = 0;
LONG g_nextPlayback = 0;
int g_open = 0;
alignas(64) BYTE g_block[kBlockBytes];

}  // namespace

OpenedLive LastOpened() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_last;
}

OpenedPlayback LastPlayback() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lastPlayback;
}

int OpenCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_open;
}

BYTE* VendorBlock() { return g_block; }

}  // namespace kvs::bench::hcseam

using namespace kvs::bench::hcseam;

HCNET_API LONG HCNET_CALL NET_DVR_RealPlay_V30(LONG, NET_DVR_CLIENTINFO*, REALDATACALLBACK fRealDataCallBack,
                                               void* pUser, BOOL) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Live views and playbacks count their handles separately, each from 0, so 0 is a valid handle
    // and the empty records use -1.
    g_last = OpenedLive{g_nextHandle++, fRealDataCallBack, pUser};
    ++g_open;
    return g_last.handle;
}

HCNET_API BOOL HCNET_CALL NET_DVR_StopRealPlay(LONG) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The handle is not looked at: live views and playbacks share this count, so each stop must
    // match one open.
    --g_open;
    return 1;
}

HCNET_API LONG HCNET_CALL NET_DVR_PlayBackByTime(LONG, LONG, NET_DVR_TIME*, NET_DVR_TIME*, HWND) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_open;
    return g_nextPlayback++;
}

HCNET_API BOOL HCNET_CALL NET_DVR_SetPlayDataCallBack_V40(LONG lPlayHandle, PLAYDATACALLBACK_V40 fPlayDataCallBack,
                                                          void* pUser) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastPlayback = OpenedPlayback{lPlayHandle, fPlayDataCallBack, pUser};
    return 1;
}

HCNET_API BOOL HCNET_CALL NET_DVR_PlayBackControl_V40(LONG, DWORD, void*, DWORD, void*, DWORD*) { return 1; }

HCNET_API BOOL HCNET_CALL NET_DVR_StopPlayBack(LONG) {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_open;
    return 1;
}
