// The host handle numbers of hcsdk: one pool of the numbers 1000..1999, lowest free first, and
// the two maps between host numbers and vendor handles.
//
// The vendor numbers login ids, live views and playbacks or downloads independently, so one
// vendor number can stand for several objects at once. Every binding therefore carries the
// kind of the object: the vendor -> host map is keyed by (kind, vendor handle), and the host ->
// vendor lookup answers only for the kind the caller expects, so that a login number handed to
// a stream operation (or the reverse) is not taken for another object with the same vendor
// number.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>

#include "common/sync.h"

namespace hcsdk {

enum class HandleKind { kLogin, kLive, kPlayback, kDownload };

class HandlePool {
 public:
  static constexpr int32_t kFirst = 1000;
  static constexpr int32_t kCount = 1000;
  static constexpr int32_t kNotBound = -1;

  // The lowest free number, now marked in use; 0 (and the line "freeport error-------------\n")
  // when all are in use.
  int32_t GetFreePort();
  // Marks a number free again; numbers outside 1000..1999 are ignored.
  void ReleasePort(int32_t number);

  // Ties number to the vendor handle of an object of this kind, in both maps (an existing entry
  // is overwritten). The two map locks are taken one after the other, never together.
  void BindPort(int32_t vendorHandle, int32_t number, HandleKind kind);
  // Drops the binding of number from both maps. The reverse entry goes only while it still
  // names this number: a newer binding of the same vendor handle stays.
  void UnbindPort(int32_t number) { Unbind(number, nullptr); }
  // The same, but only while number is still bound to this vendor handle of this kind; true
  // when it was. Of two threads giving up the same object's number, only one unbinds it (and
  // releases it), and a number released and handed out again meanwhile keeps its new binding.
  bool UnbindPortOf(int32_t number, int32_t vendorHandle, HandleKind kind);

  // The vendor handle bound to number for an object of this kind, or kNotBound.
  int32_t PortToHandle(int32_t number, HandleKind kind);
  // The number bound to the vendor handle of an object of this kind, or kNotBound.
  int32_t HandleToPort(int32_t vendorHandle, HandleKind kind);

 private:
  struct Binding;
  bool Unbind(int32_t number, const Binding* expected);

  struct Binding {
    int32_t vendorHandle;
    HandleKind kind;
  };

  kvs::Mutex m_portMutex;
  std::array<int32_t, kCount> m_portUsed{};
  kvs::Mutex m_handleToPortMutex;
  std::map<std::pair<HandleKind, int32_t>, int32_t> m_handleToPort;
  kvs::Mutex m_portToHandleMutex;
  std::map<int32_t, Binding> m_portToHandle;
};

}  // namespace hcsdk
