// The one sink for diagnostic lines of both adapters.
//
// On Windows a line goes to the debugger output; everywhere it also goes to the Qt logging
// category "kvs.diag", which is off unless QT_LOGGING_RULES="kvs.diag.debug=true" (or a host
// program's filter rules) turn it on. Tests install a capture
// to read the lines. Never pass a password, key or other secret to this sink.
#pragma once

#include <QLoggingCategory>

#include <atomic>

#include "common/platform/debug_output.h"

namespace kvs::diag {

namespace detail {
extern std::atomic<bool> g_captureSet;
// The category "kvs.diag", known once the library is loaded (null before: CategoryOn asks Qt).
extern std::atomic<const QLoggingCategory*> g_category;
bool CategoryOn();
}  // namespace detail

// Writes one line exactly as given (the caller includes a trailing "\n" where the line has one).
void Line(const char* text);

// True when a line would go anywhere: a capture is installed, the platform has a debugger output,
// or the category is on. Callers that format a line on a hot path ask first; the answer is a few
// loads in the caller, no call and no lock (every export of hcsdk asks).
inline bool Enabled() noexcept {
  if (detail::g_captureSet.load(std::memory_order_acquire) || platform::kHasDebuggerOutput) return true;
  const QLoggingCategory* category = detail::g_category.load(std::memory_order_acquire);
  return category != nullptr ? category->isDebugEnabled() : detail::CategoryOn();
}

// printf-style line through a 256-byte buffer; longer output is cut to 255 bytes.
void Printf(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Receives every line in addition to the platform output; null removes it. Meant for tests.
using CaptureFn = void (*)(const char* text, void* user);
void SetCapture(CaptureFn capture, void* user);

}  // namespace kvs::diag
