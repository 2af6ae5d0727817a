// PTZ control.
#include "kvsdk/core.h"

// Not built yet: every PTZ command is refused until this area is written.
bool SDKKvConnect::SendPtzCtrl(int, int, int, CruiseRoute*, PtzParam*, int, bool, uint8_t) { return false; }
