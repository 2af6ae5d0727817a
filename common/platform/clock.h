// The computer's clock as 64-bit seconds since 1970-01-01 00:00 UTC on every platform. The C
// library's time() is no such form everywhere: on 32-bit Windows (MinGW and older MSVC
// settings) time_t is 32 bits and time() ends on 2038-01-19. Everything that reads the clock
// reads it here.
#pragma once
#include <cstdint>

namespace kvs::platform {

// Seconds since 1970-01-01 00:00 UTC, now.
std::int64_t UtcNow();

// For tests: a clock that UtcNow reads instead of the computer's, process-wide; null puts the
// computer's clock back.
using ClockSource = std::int64_t (*)();
void SetClockSourceForTesting(ClockSource source);

}  // namespace kvs::platform
