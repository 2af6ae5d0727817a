// PTZ control: the host's PTZ codes translated into the library's PtzControl call.
#pragma once

#include <cstdint>

#include "contract/kvs_contract.h"

namespace kvsdk {

// Which parameter fields become the library's values 1 and 2.
enum class PtzValues {
  SpeedAndRoute,   // derived speed, route (field 0): pan and tilt
  SpeedTwice,      // derived speed, derived speed: the diagonal moves
  PresetAndRoute,  // field 4, field 0: lens, presets, auto pan and the further actions
  RouteAndPreset,  // field 0, field 4: cruise points and cruises
};

// One PtzControl call: library code, three values and the stop flag.
struct PtzVendorCall {
  int code = 0;
  int value1 = 0;
  int value2 = 0;
  int value3 = 0;
  uint8_t stopFlag = 0;
};

// The host's speed halved (rounded toward zero) plus 1, without any clamp.
int DerivedPtzSpeed(int speed);

// The call for a host code and its parameters; false for a code the library has no code for.
bool TranslatePtz(int hostCode, const PtzParam& param, PtzVendorCall* call);

}  // namespace kvsdk
