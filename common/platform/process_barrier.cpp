#include "common/platform/process_barrier.h"

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kvs::platform {

#if defined(__linux__)

namespace {
long Membarrier(int command) noexcept { return syscall(__NR_membarrier, command, 0); }
}  // namespace

// The expedited private barrier interrupts only the processors running this process's threads and
// waits until each has run a full barrier. It needs the process to register for it first.
bool EnableProcessBarrier() noexcept {
  const long available = Membarrier(MEMBARRIER_CMD_QUERY);
  if (available < 0 || (available & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
  return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

void ProcessBarrier() noexcept { Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED); }

#else

// Windows has FlushProcessWriteBuffers, but Wine, where our Windows builds are tested, cannot be
// relied on to implement it as a barrier: the Windows builds order every entry themselves, so the
// code that ships is the code that is tested.
bool EnableProcessBarrier() noexcept { return false; }
void ProcessBarrier() noexcept {}

#endif

}  // namespace kvs::platform
