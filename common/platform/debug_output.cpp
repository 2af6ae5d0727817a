/*
 * The platform is chosen at compile time, so callers use the same two functions everywhere; off
 * Windows the text is dropped.
 */
#include "common/platform/debug_output.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kvs::platform {

#if defined(_WIN32)
bool HasDebuggerOutput() { return true; }
void WriteDebuggerOutput(const char* text) { OutputDebugStringA(text); }
#else
bool HasDebuggerOutput() { return false; }
void WriteDebuggerOutput(const char*) {}
#endif

}  // namespace kvs::platform
