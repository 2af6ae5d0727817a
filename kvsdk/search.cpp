// LAN device search.
#include "kvsdk/core.h"

// Not built yet: no device is found (count untouched) until this area is written.
bool SDKKvConnect::SearchDevice(DevSearchInfo*, int*, int) { return false; }
