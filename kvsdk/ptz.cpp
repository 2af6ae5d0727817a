// PTZ control: one table from the host's codes to the library's, then one PtzControl call.
#include "kvsdk/ptz.h"


#include "kvsdk/core.h"

namespace kvsdk {
namespace {

// Library codes that take special handling beyond the table.
constexpr int kVendorRunCruise = 28;
constexpr int kVendorStopCruise = 29;

struct PtzCode {
  int host;
  int vendor;
  PtzValues values;
};

// Every host code the library has a code for; any other code is refused.
const PtzCode kPtzCodes[] = {
    {KVS_PTZ_TILT_UP, 0, PtzValues::SpeedAndRoute},
    {KVS_PTZ_TILT_DOWN, 1, PtzValues::SpeedAndRoute},
    {KVS_PTZ_PAN_LEFT, 2, PtzValues::SpeedAndRoute},
    {KVS_PTZ_PAN_RIGHT, 3, PtzValues::SpeedAndRoute},
    {KVS_PTZ_UP_LEFT, 4, PtzValues::SpeedTwice},
    {KVS_PTZ_DOWN_LEFT, 5, PtzValues::SpeedTwice},
    {KVS_PTZ_UP_RIGHT, 6, PtzValues::SpeedTwice},
    {KVS_PTZ_DOWN_RIGHT, 7, PtzValues::SpeedTwice},
    {KVS_PTZ_ZOOM_OUT, 8, PtzValues::PresetAndRoute},
    {KVS_PTZ_ZOOM_IN, 9, PtzValues::PresetAndRoute},
    {KVS_PTZ_FOCUS_FAR, 10, PtzValues::PresetAndRoute},
    {KVS_PTZ_FOCUS_NEAR, 11, PtzValues::PresetAndRoute},
    {KVS_PTZ_IRIS_OPEN, 12, PtzValues::PresetAndRoute},
    {KVS_PTZ_IRIS_CLOSE, 13, PtzValues::PresetAndRoute},
    {KVS_PTZ_SET_PRESET, 17, PtzValues::PresetAndRoute},
    {KVS_PTZ_CLEAR_PRESET, 18, PtzValues::PresetAndRoute},
    {KVS_PTZ_GOTO_PRESET, 19, PtzValues::PresetAndRoute},
    {KVS_PTZ_AUTO_PAN_START, 20, PtzValues::PresetAndRoute},
    {KVS_PTZ_AUTO_PAN_STOP, 21, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_22, 22, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_23, 23, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_24, 24, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_25, 25, PtzValues::PresetAndRoute},
    {KVS_PTZ_ADD_CRUISE_POINT, 26, PtzValues::RouteAndPreset},
    {KVS_PTZ_DELETE_CRUISE_POINT, 27, PtzValues::RouteAndPreset},
    {KVS_PTZ_RUN_CRUISE, kVendorRunCruise, PtzValues::RouteAndPreset},
    {KVS_PTZ_VENDOR_ACTION_30, 30, PtzValues::RouteAndPreset},
    {KVS_PTZ_VENDOR_ACTION_32, 32, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_35, 35, PtzValues::PresetAndRoute},
};

}  // namespace

int DerivedPtzSpeed(int speed) { return speed / 2 + 1; }

bool TranslatePtz(int hostCode, const PtzParam& param, PtzVendorCall* call) {
  const PtzCode* entry = nullptr;
  for (const PtzCode& code : kPtzCodes)
    if (code.host == hostCode) entry = &code;
  if (entry == nullptr) return false;

  PtzVendorCall out;
  out.code = entry->vendor;
  const int speed = DerivedPtzSpeed(param.speedOrPreset);
  switch (entry->values) {
    case PtzValues::SpeedAndRoute:
      out.value1 = speed;
      out.value2 = param.route;
      break;
    case PtzValues::SpeedTwice:
      out.value1 = speed;
      out.value2 = speed;
      break;
    case PtzValues::PresetAndRoute:
      out.value1 = param.speedOrPreset;
      out.value2 = param.route;
      break;
    case PtzValues::RouteAndPreset:
      out.value1 = param.route;
      out.value2 = param.speedOrPreset;
      break;
  }
  if (out.code == kVendorRunCruise && param.stopFlag != 0) out.code = kVendorStopCruise;
  out.value3 = param.dwellTime;
  out.stopFlag = param.stopFlag;
  *call = out;
  return true;
}

}  // namespace kvsdk

bool SDKKvConnect::SendPtzCtrl(int loginHandle, int command, int channel, CruiseRoute*,
                               PtzParam* param, int, bool, uint8_t) {
  kvsdk::PtzVendorCall call;
  if (param == nullptr || !kvsdk::TranslatePtz(command, *param, &call)) return false;
  return traced::NetSdk_PtzControl(loginHandle, channel, call.code, call.value1, call.value2, call.value3,
                           call.stopFlag) != 0;
}
