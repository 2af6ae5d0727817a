// --trace: the adapters' vendor-call trace on standard error, every line marked "trace| " so
// that it stands apart from kvshost's own output.
#pragma once

namespace kvshost {

// Turns the trace on in every adapter loaded after this call (through the adapters' environment
// overrides) and routes the adapters' diagnostic lines to standard error.
void StartVendorTrace();

// The mark in front of every routed line.
inline constexpr const char* kTraceMark = "trace| ";

}  // namespace kvshost
