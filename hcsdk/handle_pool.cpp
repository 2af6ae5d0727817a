/*
 * Hands out host numbers and translates between them and vendor handles. A start takes a number
 * and then binds it; the end unbinds before it releases, so that the next owner's binding is not
 * the one dropped. The used table and the two maps have a mutex each, and no method holds two at
 * once, so a reader may briefly find a binding in one direction only.
 */
#include "hcsdk/handle_pool.h"

#include "common/diag.h"

namespace hcsdk {

int32_t HandlePool::GetFreePort() {
  {
    kvs::MutexLocker lock(&m_portMutex);
    for (int32_t i = 0; i < kCount; ++i) {
      // Tested and marked under one lock, or two threads could get the same number.
      if (m_portUsed[static_cast<size_t>(i)] == 0) {
        m_portUsed[static_cast<size_t>(i)] = 1;
        return kFirst + i;
      }
    }
  }
  kvs::diag::Line("freeport error-------------\n");
  return 0;
}

void HandlePool::ReleasePort(int32_t number) {
  // Also keeps the index in range: 1000 maps to 0 and 1999 to 999, while the failure answer 0 is
  // ignored.
  if (number < kFirst || number >= kFirst + kCount) return;
  kvs::MutexLocker lock(&m_portMutex);
  m_portUsed[static_cast<size_t>(number - kFirst)] = 0;
}

void HandlePool::BindPort(int32_t vendorHandle, int32_t number, HandleKind kind) {
  {
    kvs::MutexLocker lock(&m_handleToPortMutex);
    m_handleToPort[{kind, vendorHandle}] = number;
  }
  kvs::MutexLocker lock(&m_portToHandleMutex);
  m_portToHandle[number] = {vendorHandle, kind};
}

bool HandlePool::UnbindPortOf(int32_t number, int32_t vendorHandle, HandleKind kind) {
  const Binding expected{vendorHandle, kind};
  return Unbind(number, &expected);
}

bool HandlePool::Unbind(int32_t number, const Binding* expected) {
  Binding binding{};
  {
    kvs::MutexLocker lock(&m_portToHandleMutex);
    auto it = m_portToHandle.find(number);
    if (it == m_portToHandle.end()) return false;
    if (expected != nullptr &&
        (it->second.vendorHandle != expected->vendorHandle || it->second.kind != expected->kind))
      return false;
    binding = it->second;
    m_portToHandle.erase(it);
  }
  kvs::MutexLocker lock(&m_handleToPortMutex);
  auto it = m_handleToPort.find({binding.kind, binding.vendorHandle});
  // If vendor handle 5 went from 1000 to 1001, dropping 1000 must leave 5 -> 1001.
  if (it != m_handleToPort.end() && it->second == number) m_handleToPort.erase(it);
  return true;
}

int32_t HandlePool::PortToHandle(int32_t number, HandleKind kind) {
  kvs::MutexLocker lock(&m_portToHandleMutex);
  auto it = m_portToHandle.find(number);
  if (it == m_portToHandle.end() || it->second.kind != kind) return kNotBound;
  return it->second.vendorHandle;
}

int32_t HandlePool::HandleToPort(int32_t vendorHandle, HandleKind kind) {
  kvs::MutexLocker lock(&m_handleToPortMutex);
  auto it = m_handleToPort.find({kind, vendorHandle});
  return it == m_handleToPort.end() ? kNotBound : it->second;
}

}  // namespace hcsdk
