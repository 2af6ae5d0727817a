// PTZ control: one table from the host's codes to the library's, then one PtzControl call.
#include "kvsdk/ptz.h"

#include "kvsdk/core.h"
#include "kvsdk/vendor/netsdk_codes.h"

namespace kvsdk {
namespace {

// One row of the table: the host's code, the library's code, and which fields of PtzParam fill
// values 1 and 2. Supporting another code with one of these four layouts takes only a new row.
struct PtzCode {
  int host;
  int vendor;
  PtzValues values;
};

// Every host code the library has a code for; any other code is refused.
const PtzCode kPtzCodes[] = {
    {KVS_PTZ_TILT_UP, NET_PTZ_TILT_UP, PtzValues::SpeedAndRoute},
    {KVS_PTZ_TILT_DOWN, NET_PTZ_TILT_DOWN, PtzValues::SpeedAndRoute},
    {KVS_PTZ_PAN_LEFT, NET_PTZ_PAN_LEFT, PtzValues::SpeedAndRoute},
    {KVS_PTZ_PAN_RIGHT, NET_PTZ_PAN_RIGHT, PtzValues::SpeedAndRoute},
    {KVS_PTZ_UP_LEFT, NET_PTZ_UP_LEFT, PtzValues::SpeedTwice},
    {KVS_PTZ_DOWN_LEFT, NET_PTZ_DOWN_LEFT, PtzValues::SpeedTwice},
    {KVS_PTZ_UP_RIGHT, NET_PTZ_UP_RIGHT, PtzValues::SpeedTwice},
    {KVS_PTZ_DOWN_RIGHT, NET_PTZ_DOWN_RIGHT, PtzValues::SpeedTwice},
    {KVS_PTZ_ZOOM_OUT, NET_PTZ_ZOOM_OUT, PtzValues::PresetAndRoute},
    {KVS_PTZ_ZOOM_IN, NET_PTZ_ZOOM_IN, PtzValues::PresetAndRoute},
    {KVS_PTZ_FOCUS_FAR, NET_PTZ_FOCUS_FAR, PtzValues::PresetAndRoute},
    {KVS_PTZ_FOCUS_NEAR, NET_PTZ_FOCUS_NEAR, PtzValues::PresetAndRoute},
    {KVS_PTZ_IRIS_OPEN, NET_PTZ_IRIS_OPEN, PtzValues::PresetAndRoute},
    {KVS_PTZ_IRIS_CLOSE, NET_PTZ_IRIS_CLOSE, PtzValues::PresetAndRoute},
    {KVS_PTZ_SET_PRESET, NET_PTZ_SET_PRESET, PtzValues::PresetAndRoute},
    {KVS_PTZ_CLEAR_PRESET, NET_PTZ_CLEAR_PRESET, PtzValues::PresetAndRoute},
    {KVS_PTZ_GOTO_PRESET, NET_PTZ_GOTO_PRESET, PtzValues::PresetAndRoute},
    {KVS_PTZ_AUTO_PAN_START, NET_PTZ_AUTO_PAN_START, PtzValues::PresetAndRoute},
    {KVS_PTZ_AUTO_PAN_STOP, NET_PTZ_AUTO_PAN_STOP, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_22, NET_PTZ_ACTION_22, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_23, NET_PTZ_ACTION_23, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_24, NET_PTZ_ACTION_24, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_25, NET_PTZ_ACTION_25, PtzValues::PresetAndRoute},
    {KVS_PTZ_ADD_CRUISE_POINT, NET_PTZ_ADD_CRUISE_POINT, PtzValues::RouteAndPreset},
    {KVS_PTZ_DELETE_CRUISE_POINT, NET_PTZ_DELETE_CRUISE_POINT, PtzValues::RouteAndPreset},
    {KVS_PTZ_RUN_CRUISE, NET_PTZ_RUN_CRUISE, PtzValues::RouteAndPreset},
    {KVS_PTZ_VENDOR_ACTION_30, NET_PTZ_ACTION_30, PtzValues::RouteAndPreset},
    {KVS_PTZ_VENDOR_ACTION_32, NET_PTZ_ACTION_32, PtzValues::PresetAndRoute},
    {KVS_PTZ_VENDOR_ACTION_35, NET_PTZ_ACTION_35, PtzValues::PresetAndRoute},
};

}  // namespace

// Integer division drops the remainder: 0 and 1 give 1, 5 gives 3, 64 gives 33. Negative input is
// not caught: -5 gives -1.
int DerivedPtzSpeed(int speed) { return speed / 2 + 1; }

// Builds the call in a local and copies it out at the end, so *call stays untouched when the code
// is unknown.
bool TranslatePtz(int hostCode, const PtzParam& param, PtzVendorCall* call) {
  const PtzCode* entry = nullptr;
  // The loop does not stop at a match, so the last row with a given host code would win; keep host
  // codes unique in the table.
  for (const PtzCode& code : kPtzCodes)
    if (code.host == hostCode) entry = &code;
  if (entry == nullptr) return false;

  PtzVendorCall out;
  out.code = entry->vendor;
  // Worked out for every code, but used only by the two speed layouts; the same field holds a
  // preset number in the other two.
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
      // The field goes over unhalved here: preset 5 must stay 5, where the speed formula would
      // turn it into 3.
      out.value1 = param.speedOrPreset;
      out.value2 = param.route;
      break;
    case PtzValues::RouteAndPreset:
      // The cruise codes take the same two fields in the opposite order, so route 2 with preset 5
      // is sent as 2, 5.
      out.value1 = param.route;
      out.value2 = param.speedOrPreset;
      break;
  }
  // The table has no row for stopping a cruise: a run-cruise code with a nonzero stop flag becomes
  // the stop command. The layout was chosen from the row before this, so route and preset keep
  // their places.
  if (out.code == NET_PTZ_RUN_CRUISE && param.stopFlag != 0) out.code = NET_PTZ_STOP_CRUISE;
  out.value3 = param.dwellTime;
  // Passed on for every code, including a cruise stop whose command has already been switched by
  // it.
  out.stopFlag = param.stopFlag;
  *call = out;
  return true;
}

}  // namespace kvsdk

// The cruise route pointer and the last three arguments are ignored; cruise data reaches the
// library only through the fields of param.
bool SDKKvConnect::SendPtzCtrl(int loginHandle, int command, int channel, CruiseRoute*,
                               PtzParam* param, int, bool, uint8_t) {
  kvsdk::PtzVendorCall call;
  // The null test must stay first, since the translation dereferences param. A code without a row
  // ends here too, before any library call.
  if (param == nullptr || !kvsdk::TranslatePtz(command, *param, &call)) return false;
  return traced::NetSdk_PtzControl(loginHandle, channel, call.code, call.value1, call.value2, call.value3,
                           call.stopFlag) != 0;
}
