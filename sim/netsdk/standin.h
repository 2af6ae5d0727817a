// Internals shared by the files of the NetSdkModule stand-in: the library's start-up state and
// callbacks, its callback thread, the thread's last error, and the helpers every operation
// uses to journal its call and answer. One file per area of the library: library.cpp (start-up,
// shut-down, alarms and events), sessions.cpp (the logins the library holds), config_store.cpp
// (configuration blocks and device controls), and the other areas' files.
#pragma once

#include <optional>
#include <string>

#include "kvsdk/vendor/netsdk_module.h"
#include "sim/core/sim.h"

namespace netsdk {

// Family of the library's devices in the simulated-device model.
inline constexpr const char* kFamily = "kv";

// The thread's last error: what GetLastError answers. Failed calls set it.
void SetLastError(int code);

// True while the library's Ali module is started (NET_SDK_InitAli done, NET_SDK_ExitAli or
// NetCleanup not yet).
bool AliStarted();

// Consults the fault set for this call (once, before the operation does its work). With a fault,
// the fault's vendor error (Sim_FaultError) becomes the thread's last error.
std::optional<long long> TakeFault(sim::Call& call);
// The same with faults also taken for one case of the operation ("Operation#qualifier").
std::optional<long long> TakeFault(sim::Call& call, const std::string& qualifier);

// Journals the call with its result and answers it as the operation's result type.
template <class Result>
Result Answer(sim::Call& call, Result value) {
  return static_cast<Result>(call.Return(static_cast<long long>(value)));
}

}  // namespace netsdk
