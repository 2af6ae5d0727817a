// PTZ control: host command codes to vendor PTZ calls through the live view open on the
// channel, and the read-out of all cruise routes of a channel.
#include <algorithm>
#include <cstring>

#include "common/vendor_out_record.h"
#include "hcsdk/core.h"

using hcsdk::HandleKind;
using hcsdk::HandlePool;
using hcsdk::WriteDebugLog;

namespace {

// What happens to the stop flag at PtzParam offset 20 before the vendor call.
enum class StopFlag {
  kUnused,    // the vendor call takes no stop flag
  kHost,      // the host's value is passed on
  kSetStart,  // 0 is written into the host's record and passed on
  kSetStop,   // 1 is written into the host's record and passed on
};

struct PtzCommand {
  int32_t host;
  DWORD vendor;
  StopFlag stop;
};

// Every host code hcsdk accepts, but 36 (the cruise read-out); commands 53 and 54 switch the
// wiper instead of the light when PtzParam offset 0 selects it.
const PtzCommand kPtzCommands[] = {
    {KVS_PTZ_TILT_UP, TILT_UP, StopFlag::kHost},
    {KVS_PTZ_TILT_DOWN, TILT_DOWN, StopFlag::kHost},
    {KVS_PTZ_PAN_LEFT, PAN_LEFT, StopFlag::kHost},
    {KVS_PTZ_PAN_RIGHT, PAN_RIGHT, StopFlag::kHost},
    {KVS_PTZ_ZOOM_IN, ZOOM_IN, StopFlag::kHost},
    {KVS_PTZ_ZOOM_OUT, ZOOM_OUT, StopFlag::kHost},
    {KVS_PTZ_FOCUS_NEAR, FOCUS_NEAR, StopFlag::kHost},
    {KVS_PTZ_FOCUS_FAR, FOCUS_FAR, StopFlag::kHost},
    {KVS_PTZ_IRIS_OPEN, IRIS_OPEN, StopFlag::kHost},
    {KVS_PTZ_IRIS_CLOSE, IRIS_CLOSE, StopFlag::kHost},
    {KVS_PTZ_GOTO_PRESET, GOTO_PRESET, StopFlag::kUnused},
    {KVS_PTZ_SET_PRESET, SET_PRESET, StopFlag::kUnused},
    {KVS_PTZ_CLEAR_PRESET, CLE_PRESET, StopFlag::kUnused},
    {KVS_PTZ_RUN_CRUISE, RUN_SEQ, StopFlag::kHost},
    {KVS_PTZ_UP_LEFT, UP_LEFT, StopFlag::kHost},
    {KVS_PTZ_UP_RIGHT, UP_RIGHT, StopFlag::kHost},
    {KVS_PTZ_DOWN_LEFT, DOWN_LEFT, StopFlag::kHost},
    {KVS_PTZ_DOWN_RIGHT, DOWN_RIGHT, StopFlag::kHost},
    {KVS_PTZ_ADD_CRUISE_POINT, FILL_PRE_SEQ, StopFlag::kUnused},
    {KVS_PTZ_DELETE_CRUISE_POINT, CLE_PRE_SEQ, StopFlag::kUnused},
    {KVS_PTZ_AUTO_PAN_START, PAN_AUTO, StopFlag::kSetStart},
    {KVS_PTZ_AUTO_PAN_STOP, PAN_AUTO, StopFlag::kSetStop},
    {KVS_PTZ_TRACK_RECORD_START, STA_MEM_CRUISE, StopFlag::kUnused},
    {KVS_PTZ_TRACK_RECORD_STOP, STO_MEM_CRUISE, StopFlag::kUnused},
    {KVS_PTZ_TRACK_RUN, RUN_CRUISE, StopFlag::kHost},
    {KVS_PTZ_TRACK_STOP, RUN_CRUISE, StopFlag::kSetStop},
    {KVS_PTZ_LIGHT_WIPER_ON, LIGHT_PWRON, StopFlag::kSetStart},
    {KVS_PTZ_LIGHT_WIPER_OFF, LIGHT_PWRON, StopFlag::kSetStop},
};

const PtzCommand* FindPtzCommand(int32_t host) {
  auto it = std::find_if(std::begin(kPtzCommands), std::end(kPtzCommands),
                         [host](const PtzCommand& c) { return c.host == host; });
  return it == std::end(kPtzCommands) ? nullptr : it;
}

// Vendor speed 1..7 of the host's speed value: half of it, within those bounds.
DWORD VendorSpeed(int32_t hostSpeed) { return static_cast<DWORD>(std::clamp(hostSpeed / 2, 1, 7)); }

bool IsSpeedControlled(DWORD v) { return (v >= ZOOM_IN && v <= PAN_AUTO) || (v >= LIGHT_PWRON && v <= 7); }

BYTE CruiseRouteOf(const PtzParam& p) { return static_cast<BYTE>(p.route & 0xff); }
// Vendor point numbers start at 1.
BYTE CruisePointOf(const PtzParam& p) { return static_cast<BYTE>((static_cast<uint32_t>(p.pointIndex) + 1u) & 0xff); }
WORD Word(int32_t value) { return static_cast<WORD>(value & 0xffff); }

// One vendor PTZ command on a live view; the result is that of the last vendor call.
bool Dispatch(LONG live, DWORD v, const PtzParam& p) {
  DWORD stop = p.stopFlag;
  if (IsSpeedControlled(v)) {
    if (traced::NET_DVR_PTZControlWithSpeed(live, v, stop, VendorSpeed(p.speedOrPreset)) != 0) return true;
    WriteDebugLog("lError%u", static_cast<unsigned>(traced::NET_DVR_GetLastError()));
    return false;
  }
  switch (v) {
    case STA_MEM_CRUISE:
    case STO_MEM_CRUISE:
      return traced::NET_DVR_PTZTrack(live, v) != 0;
    case RUN_CRUISE:  // a TILT_UP stop ends the running track
      return (stop == 1 ? traced::NET_DVR_PTZControl(live, TILT_UP, 1) : traced::NET_DVR_PTZTrack(live, v)) != 0;
    case GOTO_PRESET:
    case SET_PRESET:
    case CLE_PRESET:
      return traced::NET_DVR_PTZPreset(live, v, static_cast<DWORD>(p.speedOrPreset)) != 0;
    case FILL_PRE_SEQ: {
      if (traced::NET_DVR_PTZCruise(live, FILL_PRE_SEQ, CruiseRouteOf(p), CruisePointOf(p), Word(p.speedOrPreset)) == 0)
        return false;
      // The point is only set up as asked when its dwell and its speed were both taken; the speed
      // is sent even when the dwell was refused.
      bool dwell = traced::NET_DVR_PTZCruise(live, SET_SEQ_DWELL, CruiseRouteOf(p), CruisePointOf(p), Word(p.dwellTime)) != 0;
      bool speed = traced::NET_DVR_PTZCruise(live, SET_SEQ_SPEED, CruiseRouteOf(p), CruisePointOf(p), Word(p.pointSpeed)) != 0;
      return dwell && speed;
    }
    case CLE_PRE_SEQ:
      return traced::NET_DVR_PTZCruise(live, CLE_PRE_SEQ, CruiseRouteOf(p), CruisePointOf(p), Word(p.speedOrPreset)) != 0;
    case RUN_SEQ:
      return traced::NET_DVR_PTZCruise(live, stop != 0 ? STOP_SEQ : RUN_SEQ, CruiseRouteOf(p), 0, 0) != 0;
    default:
      return false;
  }
}

}  // namespace

bool SDKHIKConnect::PtzCmdCtrl(int32_t login, int32_t command, int32_t channel, CruiseRoute* routes,
                               PtzParam* param, int32_t /*zero*/, bool /*flag*/, uint8_t /*unused*/) {
  WriteDebugLog("PtzCmdCtrl-----------%d", command);
  int32_t loginId = m_ports.PortToHandle(login, HandleKind::kLogin);
  if (loginId == HandlePool::kNotBound) return false;
  auto record = FindLogin(loginId);
  if (!record || channel < 0 || channel >= hcsdk::kLiveSlots) return false;
  LONG liveHandle = LiveHandleOf(*record, channel);
  if (liveHandle == hcsdk::kEmptySlot) return false;  // no live view open on the channel

  if (command == KVS_PTZ_READ_CRUISES) {
    if (routes == nullptr) return false;
    return ReadCruiseRoutes(loginId, hcsdk::MapChannelIn(record.get(), channel, hcsdk::ChannelUse::kPtz), routes);
  }
  const PtzCommand* row = FindPtzCommand(command);
  if (row == nullptr || param == nullptr) return false;
  if (row->stop == StopFlag::kSetStart) param->stopFlag = KVS_PTZ_ACTION_START;
  if (row->stop == StopFlag::kSetStop) param->stopFlag = KVS_PTZ_ACTION_STOP;
  DWORD v = row->vendor;
  if (v == LIGHT_PWRON && param->route == KVS_PTZ_SELECT_WIPER) v = WIPER_PWRON;
  return Dispatch(liveHandle, v, *param);
}

// Routes 1..32 of the device channel, by login id; a route whose query fails keeps its entry.
// The result is whether every route answered: a route that did not would otherwise reach the
// host as whatever its entry held before.
bool SDKHIKConnect::ReadCruiseRoutes(int32_t loginId, int32_t deviceChannel, CruiseRoute* routes) {
  bool all = true;
  for (int route = 1; route <= KVS_CRUISE_ROUTE_COUNT; ++route) {
    kvs::VendorOutRecord<NET_DVR_CRUISE_RET> filled;
    if (traced::NET_DVR_GetPTZCruise(loginId, deviceChannel, route, filled.get()) == 0) {
      all = false;
      continue;
    }
    const NET_DVR_CRUISE_RET& result = *filled;
    CruiseRoute& entry = routes[route - 1];
    int k = 0;
    for (; k < KVS_CRUISE_POINT_COUNT && result.struCruisePoint[k].PresetNum != 0; ++k) {
      const NET_DVR_CRUISE_POINT& point = result.struCruisePoint[k];
      entry.points[k].index = static_cast<uint8_t>(k);
      entry.points[k].presetNumber = point.PresetNum;
      entry.points[k].speed = point.Speed;
      entry.points[k].dwellTime = point.Dwell;
      entry.routeNumber = static_cast<uint8_t>(route);
    }
    entry.pointCount = static_cast<uint8_t>(k);
  }
  return all;
}
