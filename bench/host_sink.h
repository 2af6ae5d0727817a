// The host side of the data-path benchmarks: a RealDataCallback that counts what it receives,
// and the vendor data blocks handed to the trampolines.
#pragma once
#include <cstdint>

#include "contract/kvs_contract.h"

namespace kvs::bench {

// Open streams of the data-path benchmarks; thread t of n feeds streams t, t + n, t + 2n, ...
constexpr int kOpenStreams = 64;
// Bytes of one data block (the host callback does not read them).
constexpr int kBlockBytes = 4096;

// What the host callback counts for one stream; one cache line per stream so that threads
// feeding different streams do not share lines.
struct alignas(64) HostCounter {
    std::uint64_t blocks;
    std::uint64_t bytes;
};

// The host callback of every stream: user is the stream's HostCounter. Defined out of line, in
// its own file, so that no benchmark can inline it: the call is a real indirect call.
extern "C" void KVS_CALLBACK CountingHostCallback(int streamHandle, int dataType, const uint8_t* data, int length,
                                                  void* user);

// The 64 streams' counters and host handles, and one block of data.
HostCounter& CounterOf(int stream);
int HandleOf(int stream);
const std::uint8_t* BlockData();

}  // namespace kvs::bench
