// What every benchmark program of bench/ records about the run beside the figures: the compiler
// that built it and the Qt it runs with (the report prints them in the machine line).
#pragma once

namespace kvs::bench {

// Adds "compiler", "qt_version" and "build_type" to the run's context. Call before
// benchmark::RunSpecifiedBenchmarks.
void AddBuildContext();

}  // namespace kvs::bench
