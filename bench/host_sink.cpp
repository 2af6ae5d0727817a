#include "bench/host_sink.h"

namespace kvs::bench {
namespace {

HostCounter g_counters[kOpenStreams];
alignas(64) std::uint8_t g_block[kBlockBytes];

}  // namespace

extern "C" void KVS_CALLBACK CountingHostCallback(int, int, const uint8_t*, int length, void* user) {
    HostCounter* counter = static_cast<HostCounter*>(user);
    ++counter->blocks;
    counter->bytes += static_cast<std::uint64_t>(length);
}

HostCounter& CounterOf(int stream) { return g_counters[stream]; }

// Stream handles as a vendor hands them out: distinct, not dense from 0.
int HandleOf(int stream) { return 0x2000 + 37 * stream; }

const std::uint8_t* BlockData() { return g_block; }

}  // namespace kvs::bench
