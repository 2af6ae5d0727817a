// The host side of the data-path benchmarks: the RealDataCallbacks the trampolines call, and the
// vendor data blocks handed to them.
#pragma once
#include <cstdint>

#include "contract/kvs_contract.h"

namespace kvs::bench {

// Streams a data path opens; a benchmark feeds the first n of them (n = 1, 8, 32 or 128).
constexpr int kMaxStreams = 128;
// Bytes of one data block (the host callback does not read them).
constexpr int kBlockBytes = 4096;

// The user value the host registered for one stream: which stream it is and the handle under
// which the host expects its blocks. Only read while blocks flow.
struct StreamTag {
    int handle;
    std::uint32_t tag;
};

// What the host callbacks of one thread received. Per thread, so that threads feeding the same
// stream share no counter (a host's callback would keep its own state per stream or thread).
struct Received {
    std::uint64_t blocks;
    std::uint64_t tags;       // sum of the StreamTag::tag of the blocks' user values
    std::uint64_t misrouted;  // blocks under another handle than their stream's
    std::uint64_t bytes;
};
Received& ThreadReceived();

// The host callback of every stream: user is the stream's StreamTag. Defined out of line, in its
// own file, so that no benchmark can inline it: the call is a real indirect call.
extern "C" void KVS_CALLBACK CountingHostCallback(int streamHandle, int dataType, const uint8_t* data, int length,
                                                  void* user);

// The latency benchmarks' host callback: counts like CountingHostCallback and records the time
// since the vendor thread's MarkSent into that thread's histogram.
extern "C" void KVS_CALLBACK TimingHostCallback(int streamHandle, int dataType, const uint8_t* data, int length,
                                                void* user);
// Now, in nanoseconds of the monotonic clock.
std::int64_t NowNs();
// The vendor thread is about to hand a block to the trampoline.
void MarkSent();

// Latencies of one thread, in nanoseconds: exact up to 4 µs, then in steps of 1/64 of a power of
// two; everything over about 1 s in the last bucket. No allocation when recording.
class LatencyHistogram {
public:
    void Clear();
    void Record(std::int64_t ns);
    std::uint64_t Count() const { return m_count; }
    // The least latency that at least the fraction q of the samples do not exceed.
    double Quantile(double q) const;

private:
    static constexpr int kExact = 4096;
    static constexpr int kPerOctave = 64;
    static constexpr int kOctaves = 18;  // 4 µs .. about 1 s
    static int BucketOf(std::int64_t ns);
    static double ValueOf(int bucket);
    std::uint64_t m_buckets[kExact + kPerOctave * kOctaves + 1];
    std::uint64_t m_count;
};
LatencyHistogram& ThreadLatencies();

// Handles a floor or reference table gives its streams: distinct, not dense from 0.
int HandleOf(int stream);
const std::uint8_t* BlockData();

}  // namespace kvs::bench
