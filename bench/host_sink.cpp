/*
 * Receives the blocks on the host's side and measures how long they took to arrive. Counters,
 * histogram and send time are thread-local, so the callbacks take no lock, and results must be
 * read on the thread that fed the blocks. For latencies that thread calls MarkSent right before
 * each block, and TimingHostCallback takes the difference.
 */
#include "bench/host_sink.h"

#include <chrono>

namespace kvs::bench {
namespace {

alignas(64) std::uint8_t g_block[kBlockBytes];
thread_local Received t_received{};
thread_local LatencyHistogram t_latencies;
thread_local std::int64_t t_sentAt = 0;

void Count(int streamHandle, int length, void* user) {
    const StreamTag* tag = static_cast<const StreamTag*>(user);
    Received& r = t_received;
    ++r.blocks;
    r.tags += tag->tag;
    r.misrouted += streamHandle != tag->handle ? 1 : 0;
    r.bytes += static_cast<std::uint64_t>(length);
}

}  // namespace

Received& ThreadReceived() { return t_received; }
LatencyHistogram& ThreadLatencies() { return t_latencies; }

extern "C" void KVS_CALLBACK CountingHostCallback(int streamHandle, int, const uint8_t*, int length, void* user) {
    Count(streamHandle, length, user);
}

extern "C" void KVS_CALLBACK TimingHostCallback(int streamHandle, int, const uint8_t*, int length, void* user) {
    // The clock is read before counting, so the bookkeeping of Count stays out of the latency.
    t_latencies.Record(NowNs() - t_sentAt);
    Count(streamHandle, length, user);
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void MarkSent() { t_sentAt = NowNs(); }

void LatencyHistogram::Clear() {
    for (auto& b : m_buckets) b = 0;
    m_count = 0;
}

// Negative times go to bucket 0. Example: 10000 ns lies in octave 1 (base 8192), step (10000 -
// 8192) * 64 / 8192 = 14, so bucket 4096 + 64 + 14 = 4174; ValueOf(4174) gives 8192 + 8192 * 15 /
// 64 = 10112.
int LatencyHistogram::BucketOf(std::int64_t ns) {
    if (ns < 0) return 0;
    if (ns < kExact) return static_cast<int>(ns);
    int octave = 0;
    std::int64_t base = kExact;
    while (octave < kOctaves && ns >= 2 * base) {
        base *= 2;
        ++octave;
    }
    // Reached from 2^30 ns on; without it, later steps would index past the end of m_buckets.
    if (octave == kOctaves) return kExact + kPerOctave * kOctaves;
    return kExact + octave * kPerOctave + static_cast<int>((ns - base) * kPerOctave / base);
}

double LatencyHistogram::ValueOf(int bucket) {
    if (bucket < kExact) return bucket;
    const int octave = (bucket - kExact) / kPerOctave;
    const int step = (bucket - kExact) % kPerOctave;
    const double base = static_cast<double>(kExact) * static_cast<double>(1LL << octave);
    return base + base * (step + 1) / kPerOctave;  // the bucket's upper end
}

void LatencyHistogram::Record(std::int64_t ns) {
    ++m_buckets[BucketOf(ns)];
    ++m_count;
}

// Walks the buckets upwards until the running sum reaches q * m_count; an empty histogram gives 0.
double LatencyHistogram::Quantile(double q) const {
    if (m_count == 0) return 0;
    const double wanted = q * static_cast<double>(m_count);
    std::uint64_t seen = 0;
    for (int b = 0; b <= kExact + kPerOctave * kOctaves; ++b) {
        seen += m_buckets[b];
        if (static_cast<double>(seen) >= wanted) return ValueOf(b);
    }
    return ValueOf(kExact + kPerOctave * kOctaves);
}

// Stream handles as a vendor hands them out: distinct, not dense from 0.
int HandleOf(int stream) { return 0x2000 + 37 * stream; }

const std::uint8_t* BlockData() { return g_block; }

}  // namespace kvs::bench
