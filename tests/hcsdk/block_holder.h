// Holds one block of a stream in the host's callback until released, so that a test can stop the
// stream (or stop it twice) while that block is still in the host's hands. The user value of the
// stream's start is the holder; `hold` arms it for the next block.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "contract/kvs_exports.h"

namespace hctest {

struct BlockHolder {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> hold{false};
  std::atomic<bool> inside{false};
  bool release = false;

  static void KVS_CALLBACK OnData(int, int, const uint8_t*, int, void* user) {
    auto* self = static_cast<BlockHolder*>(user);
    if (!self->hold.exchange(false)) return;
    std::unique_lock<std::mutex> lock(self->mutex);
    self->inside = true;
    self->changed.notify_all();
    self->changed.wait_for(lock, std::chrono::seconds(10), [self] { return self->release; });
    self->inside = false;
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [this] { return inside.load(); });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
};

}  // namespace hctest
