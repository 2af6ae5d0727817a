// main() of every benchmark program: the build context, then Google Benchmark's own flags.
#include <benchmark/benchmark.h>

#include <QtGlobal>

#include "bench/bench_context.h"

namespace kvs::bench {

void AddBuildContext() {
#if defined(__clang__)
    // Clang defines __GNUC__ too, so it is tested first; in the other order a clang build would be
    // recorded as gcc.
    benchmark::AddCustomContext("compiler", "clang " __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", "gcc " __VERSION__);
#elif defined(_MSC_VER)
    benchmark::AddCustomContext("compiler", "msvc " + std::to_string(_MSC_FULL_VER));
#endif
    benchmark::AddCustomContext("qt_version", qVersion());
#if defined(KVS_BENCH_BUILD_TYPE)
    benchmark::AddCustomContext("build_type", KVS_BENCH_BUILD_TYPE);
#endif
}

}  // namespace kvs::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken its own flags out of argv, so anything left beside the program
    // name is an unknown option and ends the run with 1 before a benchmark starts.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kvs::bench::AddBuildContext();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
