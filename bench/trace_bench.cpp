// The vendor-call trace's cost (common/vendor_trace.h), next to the call it wraps:
//
//   trace.vendor_call.plain        a direct call of a vendor-like operation (two ints in, one out)
//   trace.vendor_call.traced_off   the same operation through its VendorCall wrapper, trace off:
//                                  one relaxed atomic load more, nothing formatted
//   trace.vendor_call.traced_on    the same, trace on: the line formatted and handed to the
//                                  diagnostic sink (no capture, the Qt category off: the sink's
//                                  lock and its category check, no output)
//   trace.stream_block.on          one data block counted by StreamBlock, trace on (a summary
//                                  line at most every few seconds)
//
// Each reports the heap allocations per call of its thread (allocs_per_block).
#include <benchmark/benchmark.h>

#include "bench/alloc_counter.h"
#include "common/vendor_trace.h"

namespace {

// Stands in for a vendor operation: kept out of line, as an imported function is.
extern "C" __attribute__((noinline)) int KVS_STDCALL BenchVendorOperation(int handle, int value) {
  benchmark::ClobberMemory();
  return handle + value;
}

constexpr char kAdapter[] = "bench";
constexpr char kOperation[] = "BenchVendorOperation";
constexpr char kPath[] = "RealData";
using Traced = kvs::trace::VendorCall<&BenchVendorOperation, kAdapter, kOperation, kvs::trace::AsInt,
                                      kvs::trace::AsInt>;

template <typename Call>
void RunCalls(benchmark::State& state, Call call) {
  benchmark::DoNotOptimize(call(0, 0));  // first-use set-up of the sink (Qt's category) is not per call
  kvs::bench::AllocationScope allocations;
  int handle = 1;
  for (auto _ : state) {
    int result = call(handle, 7);
    benchmark::DoNotOptimize(result);
    handle = (handle + 1) & 0xff;
  }
  allocations.Report(state);
}

void BM_Plain(benchmark::State& state) {
  kvs::trace::SetVendorCalls(false);
  RunCalls(state, [](int h, int v) { return BenchVendorOperation(h, v); });
}
BENCHMARK(BM_Plain)->Name("trace.vendor_call.plain");

void BM_TracedOff(benchmark::State& state) {
  kvs::trace::SetVendorCalls(false);
  RunCalls(state, [](int h, int v) { return Traced::Call(h, v); });
}
BENCHMARK(BM_TracedOff)->Name("trace.vendor_call.traced_off");

void BM_TracedOn(benchmark::State& state) {
  kvs::trace::SetVendorCalls(true);
  RunCalls(state, [](int h, int v) { return Traced::Call(h, v); });
  kvs::trace::SetVendorCalls(false);
}
BENCHMARK(BM_TracedOn)->Name("trace.vendor_call.traced_on");

void BM_StreamBlock(benchmark::State& state) {
  kvs::trace::SetVendorCalls(true);
  kvs::trace::ResetStreams();
  kvs::trace::StreamBlock(kAdapter, kPath, 1001, 2, 4096);  // the first-block line is not per block
  kvs::bench::AllocationScope allocations;
  for (auto _ : state) kvs::trace::StreamBlock(kAdapter, kPath, 1001, 2, 4096);
  allocations.Report(state);
  kvs::trace::ResetStreams();
  kvs::trace::SetVendorCalls(false);
}
BENCHMARK(BM_StreamBlock)->Name("trace.stream_block.on");

}  // namespace
