// The bench program as HCNetSDK's live view, for the hcsdk data-path benchmarks.
//
// bench_trampoline defines the live view's NET_DVR_RealPlay_V30 and NET_DVR_StopRealPlay, and the
// playback's NET_DVR_PlayBackByTime, NET_DVR_SetPlayDataCallBack_V40, NET_DVR_PlayBackControl_V40
// and NET_DVR_StopPlayBack itself; the link binds hcsdk's calls of them to these definitions,
// ahead of the stand-in library, while every other operation stays the stand-in's. A live view or
// playback opened through hcsdk thus only records what hcsdk handed the library (its data callback
// and user value) and starts no stream: the benchmark's vendor threads then call that callback for
// every block, as the library's threads would, and nothing else feeds it. hcsdk's code is used
// unchanged.
#pragma once

#include "hcsdk/vendor/hcnetsdk.h"

namespace kvs::bench::hcseam {

// What NET_DVR_RealPlay_V30 was handed for one live view.
struct OpenedLive {
    LONG handle;  // the live-view handle the seam answered
    REALDATACALLBACK callback;
    void* user;
};

// What NET_DVR_SetPlayDataCallBack_V40 was handed for one playback.
struct OpenedPlayback {
    LONG handle;  // the playback handle NET_DVR_PlayBackByTime answered
    PLAYDATACALLBACK_V40 callback;
    void* user;
};

// The live view opened by the last NET_DVR_RealPlay_V30, or a null callback when none was.
OpenedLive LastOpened();
// The playback of the last NET_DVR_SetPlayDataCallBack_V40, or a null callback when none was.
OpenedPlayback LastPlayback();
// Live views and playbacks opened and not stopped.
int OpenCount();
// A block of stream data as the library hands it over (writable, like the library's buffer).
BYTE* VendorBlock();

}  // namespace kvs::bench::hcseam
