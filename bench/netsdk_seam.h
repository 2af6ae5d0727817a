// The bench program as NetSdkModule's live view, for the kvsdk data-path benchmark.
//
// bench_trampoline defines NetSdk_RealPlay, NetSdk_SetRealDataCallback,
// NetSdk_RemoveRealDataCallback and NetSdk_StopRealPlay itself; the link binds kvsdk's calls of
// them to these definitions, ahead of the stand-in library, while every other operation stays
// the stand-in's. A live view opened through kvsdk thus only records the trampoline and user
// value kvsdk attaches to the stream and starts no stream: the benchmark's vendor threads then
// call that trampoline for every block, as the library's threads would, and nothing else feeds
// it. kvsdk's code is used unchanged.
#pragma once

#include "kvsdk/vendor/netsdk_module.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace kvs::bench::netseam {

// What SetRealDataCallback was handed for one stream.
struct AttachedStream {
    int handle;  // the stream handle RealPlay answered
    NetRealDataCallback callback;
    void* user;
};

// The stream of the last SetRealDataCallback, or a null callback when none was attached.
AttachedStream LastAttached();
// Streams opened and not stopped.
int OpenCount();
// One block of stream data as the library hands it to the trampoline.
NetRealData* VendorRecord();

}  // namespace kvs::bench::netseam
