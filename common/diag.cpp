#include "common/diag.h"

#include <QLoggingCategory>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "common/platform/debug_output.h"
#include "common/sync.h"

Q_LOGGING_CATEGORY(lcKvsDiag, "kvs.diag", QtWarningMsg)

namespace kvs::diag {
namespace {

// A QMutex the thread sanitizer sees. Never destroyed: a helper thread that destroys a core may
// write its last line while the process exits.
kvs::Mutex& CaptureMutex() {
  static auto* mutex = new kvs::Mutex;
  return *mutex;
}
CaptureFn g_capture = nullptr;
void* g_captureUser = nullptr;

}  // namespace

namespace detail {
std::atomic<bool> g_captureSet{false};
std::atomic<const QLoggingCategory*> g_category{nullptr};
bool CategoryOn() { return lcKvsDiag().isDebugEnabled(); }
namespace {
// Filled in while the library is loaded, before any export can be called.
const bool kCategoryKnown = (g_category.store(&lcKvsDiag(), std::memory_order_release), true);
}  // namespace
}  // namespace detail

void Line(const char* text) {
  if (text == nullptr) return;
  {
    kvs::MutexLocker lock(&CaptureMutex());
    if (g_capture != nullptr) g_capture(text, g_captureUser);
  }
  // On Windows the debugger output always gets the line; Qt's logging gets it where the category
  // is on (everywhere but Windows that is the only output), which is how a host program in the
  // same process can show the lines.
  if (platform::HasDebuggerOutput()) platform::WriteDebuggerOutput(text);
  qCDebug(lcKvsDiag).noquote() << text;
}

void Printf(const char* format, ...) {
  if (!Enabled()) return;  // a line that would go nowhere is not formatted
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Line(buffer);
}

void SetCapture(CaptureFn capture, void* user) {
  kvs::MutexLocker lock(&CaptureMutex());
  g_capture = capture;
  g_captureUser = user;
  detail::g_captureSet.store(capture != nullptr, std::memory_order_release);
}

}  // namespace kvs::diag
