// The one sink for diagnostic lines of both adapters.
//
// On Windows a line goes to the debugger output; everywhere it also goes to the Qt logging
// category "kvs.diag", which is off unless QT_LOGGING_RULES="kvs.diag.debug=true" (or a host
// program's filter rules) turn it on. Tests install a capture
// to read the lines. Never pass a password, key or other secret to this sink.
#pragma once

namespace kvs::diag {

// Writes one line exactly as given (the caller includes a trailing "\n" where the line has one).
void Line(const char* text);

// True when a line would go anywhere: a capture is installed, the platform has a debugger output,
// or the category is on. Callers that format a line on a hot path ask first.
bool Enabled();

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
