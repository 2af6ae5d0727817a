// The table lock of both adapters: a QMutex that ThreadSanitizer can see.
//
// The distribution's Qt is built without sanitizer hooks, so a plain QMutex is invisible to
// ThreadSanitizer and every table it guards would show up as a race. kvs::Mutex is a QMutex with
// the sanitizer's mutex annotations around lock and unlock; in every other build the annotations
// compile to nothing and it is exactly a QMutex. The same goes for the hand-over between a thread
// that ends and the thread that waits for it (HappensBefore / HappensAfter).
#pragma once

#include <QMutex>

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
#define KVS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVS_TSAN 1
#endif
#endif

#if defined(KVS_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace kvs {

class Mutex {
 public:
  Mutex() {
#if defined(KVS_TSAN)
    __tsan_mutex_create(this, 0);
#endif
  }
  ~Mutex() {
#if defined(KVS_TSAN)
    __tsan_mutex_destroy(this, 0);
#endif
  }
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() {
#if defined(KVS_TSAN)
    __tsan_mutex_pre_lock(this, 0);
    m_mutex.lock();
    __tsan_mutex_post_lock(this, 0, 0);
#else
    m_mutex.lock();
#endif
  }

  void unlock() {
#if defined(KVS_TSAN)
    __tsan_mutex_pre_unlock(this, 0);
    m_mutex.unlock();
    __tsan_mutex_post_unlock(this, 0);
#else
    m_mutex.unlock();
#endif
  }

 private:
  QMutex m_mutex;
};

// A Mutex alone on its cache line, for a table lock that the vendor threads of a data path take
// for every block. Threads waiting for a lock write its line; with nothing else on that line
// their waiting does not take away the table's own lines (the map's root, which every lookup
// under the lock reads), so the holder's lookup is not slowed down by the threads it keeps out.
// Measured by bench/trampoline_bench.cpp: with 8 vendor threads on one stream table the
// aggregate rate is markedly higher than with the lock beside the map.
constexpr std::size_t kCacheLineSize = 64;
class alignas(kCacheLineSize) CacheLineMutex : public Mutex {};
static_assert(sizeof(CacheLineMutex) == kCacheLineSize, "one cache line, shared with nothing");

// Scoped lock, like QMutexLocker.
class MutexLocker {
 public:
  explicit MutexLocker(Mutex* mutex) : m_mutex(mutex) { m_mutex->lock(); }
  ~MutexLocker() { m_mutex->unlock(); }
  MutexLocker(const MutexLocker&) = delete;
  MutexLocker& operator=(const MutexLocker&) = delete;

 private:
  Mutex* m_mutex;
};

// Marks that everything this thread did so far happens before a HappensAfter on the same address.
inline void HappensBefore(const void* address) {
#if defined(KVS_TSAN)
  __tsan_release(const_cast<void*>(address));
#else
  (void)address;
#endif
}

inline void HappensAfter(const void* address) {
#if defined(KVS_TSAN)
  __tsan_acquire(const_cast<void*>(address));
#else
  (void)address;
#endif
}

}  // namespace kvs
