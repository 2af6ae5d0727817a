// The platform's debugger output line: OutputDebugStringA on Windows. Elsewhere there is no
// debugger channel; the Qt-side sink (common/diag.h) routes lines to a logging category instead.
#pragma once

namespace kvs::platform {

// True where a debugger output channel exists (Windows).
#if defined(_WIN32)
constexpr bool kHasDebuggerOutput = true;
#else
constexpr bool kHasDebuggerOutput = false;
#endif
bool HasDebuggerOutput();

// Writes one line of text to the debugger output; does nothing where there is none.
void WriteDebuggerOutput(const char* text);

}  // namespace kvs::platform
