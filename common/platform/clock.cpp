#include "common/platform/clock.h"

#include <atomic>
#include <ctime>

namespace kvs::platform {
namespace {

std::atomic<ClockSource> g_clockSource{nullptr};

std::int64_t SystemClock() {
#if defined(_WIN32)
    return static_cast<std::int64_t>(_time64(nullptr));
#else
    // Every POSIX build here has a 64-bit time_t (the i386 one through _TIME_BITS=64).
    static_assert(sizeof(std::time_t) >= 8, "a 32-bit time_t ends in 2038: build with -D_TIME_BITS=64");
    return static_cast<std::int64_t>(std::time(nullptr));
#endif
}

}  // namespace

std::int64_t UtcNow() {
    const ClockSource source = g_clockSource.load(std::memory_order_acquire);
    return source != nullptr ? source() : SystemClock();
}

void SetClockSourceForTesting(ClockSource source) { g_clockSource.store(source, std::memory_order_release); }

}  // namespace kvs::platform
