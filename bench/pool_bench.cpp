// hcsdk's handle pool: GetFreePort (with the ReleasePort that makes the number free again) with
// 0 to 999 of the 1000 numbers in use. The pool hands out the lowest free number, so the search
// grows with the numbers in use below it; the report checks that it grows no faster than linearly.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/alloc_counter.h"
#include "hcsdk/handle_pool.h"

namespace {

void GetFreePortWithNumbersInUse(benchmark::State& state) {
    const auto inUse = static_cast<std::int32_t>(state.range(0));
    hcsdk::HandlePool pool;
    for (std::int32_t k = 0; k < inUse; ++k) pool.GetFreePort();
    kvs::bench::AllocationScope allocations;
    std::int32_t number = 0;
    for (auto _ : state) {
        number = pool.GetFreePort();
        benchmark::DoNotOptimize(number);
        pool.ReleasePort(number);
    }
    allocations.Report(state);
    if (number != hcsdk::HandlePool::kFirst + inUse) state.SkipWithError("GetFreePort did not give the lowest free number");
}

BENCHMARK(GetFreePortWithNumbersInUse)->Name("pool.get_free_port")->Arg(0)->Arg(250)->Arg(500)->Arg(750)->Arg(999);

}  // namespace
