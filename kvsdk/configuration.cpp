// The core's three configuration operations; they forward to the configuration dispatch of
// config/ once the core is bound to it.
#include "kvsdk/core.h"

// Not built yet: every configuration read and write fails without a vendor call until the
// dispatch is written.
bool SDKKvConnect::GetDevConfig(int, int, int, int, void*, void*, int, int, int, uint8_t) { return false; }
bool SDKKvConnect::SetDevConfig(int, int, int, int, void*, int, int, uint8_t) { return false; }
int SDKKvConnect::SetConfigOverNet(int, int, void*, int, int) { return -1; }
