// The handles of vendor objects an adapter opened with the host's own callbacks and user value
// (talks, playbacks, downloads): the library calls the host directly, so the adapter keeps no
// more than the handle, and only so that a shut-down can stop at the library what the host left
// open before the vendor clean-up. A library whose clean-up fails would otherwise go on calling
// the host after Kvs_UnInitSDK has returned.
//
// Every operation takes the set's lock once and makes no vendor call under it. Nothing here is on
// a data path: the blocks of these objects go from the library to the host without a look here.
#pragma once

#include <algorithm>
#include <new>
#include <vector>

#include "common/sync.h"

namespace kvs {

class OpenHandles {
 public:
  // A handle the library has just opened (0: it opened nothing) is remembered and answered. When
  // the shut-down began meanwhile (`closing()`), or there is no room to remember it, nobody would
  // stop it: it is stopped again (unless the shut-down's own sweep took it first) and 0 answered.
  template <class IsClosing, class Stop>
  int KeepOpened(int handle, IsClosing closing, Stop stop) {
    if (handle == 0) return 0;
    if (!Add(handle)) {
      stop(handle);
      return 0;
    }
    if (closing()) {
      if (Take(handle)) stop(handle);
      return 0;
    }
    return handle;
  }

  // The host's stop: the handle is forgotten and stopped at the library, whatever the set held (an
  // unknown handle, or one the shut-down stopped already, goes to the library as before, which
  // answers it). A stop the library refused leaves a remembered handle remembered, so that a later
  // stop or the shut-down tries again. Answers whether the library stopped it.
  template <class Stop>
  bool StopAndForget(int handle, Stop stop) {
    const bool remembered = Take(handle);
    const bool stopped = stop(handle);
    if (remembered && !stopped) Add(handle);
    return stopped;
  }

  // Every remembered handle, forgotten (the shut-down stops each).
  std::vector<int> TakeAll() {
    std::vector<int> all;
    MutexLocker lock(&m_lock);
    all.swap(m_handles);
    return all;
  }

  bool Contains(int handle) const {
    MutexLocker lock(&m_lock);
    return std::find(m_handles.begin(), m_handles.end(), handle) != m_handles.end();
  }

 private:
  bool Add(int handle) noexcept {
    MutexLocker lock(&m_lock);
    if (std::find(m_handles.begin(), m_handles.end(), handle) != m_handles.end()) return true;
    try {
      m_handles.push_back(handle);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  bool Take(int handle) {
    MutexLocker lock(&m_lock);
    auto it = std::find(m_handles.begin(), m_handles.end(), handle);
    if (it == m_handles.end()) return false;
    *it = m_handles.back();
    m_handles.pop_back();
    return true;
  }

  mutable Mutex m_lock;
  std::vector<int> m_handles;  // a host holds a handful at a time: a linear search is enough
};

}  // namespace kvs
