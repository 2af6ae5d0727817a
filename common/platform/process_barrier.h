// A process-wide memory barrier issued by one thread on behalf of all others: after it returns,
// every other thread of the process has passed a full memory barrier since it was called. It lets
// a rare operation (a shut-down) pay for the ordering that every frequent one (an export's entry)
// would otherwise need on its own: the frequent side then only keeps the compiler from reordering.
#pragma once

namespace kvs::platform {

// Makes ProcessBarrier usable for this process; true when it is. Called once, before any thread
// relies on it. False where the system has none: the callers then order every entry themselves.
bool EnableProcessBarrier() noexcept;

// The barrier itself; only after EnableProcessBarrier answered true.
void ProcessBarrier() noexcept;

}  // namespace kvs::platform
