// PTZ through an open live view, on a simulated head per device channel: moves, auxiliary
// switches, auto pan, presets, cruise routes and a recorded track; and the cruise read-out.
#include <cstring>

#include "sim/hcnetsdk/library.h"

using namespace hcsim;

namespace {

// Turns PTZ calls into changes of a Head, the state kept per device address and channel. The four
// exported commands that work through a live view hand a small function to WithHead, which finds
// the head and runs the function under the library lock. NET_DVR_GetPTZCruise goes through a login
// instead but builds the same address and channel key, so it reads back what NET_DVR_PTZCruise
// stored. Pan, tilt and zoom change when a move is stopped or a preset is called, not while time
// passes.
constexpr DWORD kDefaultSpeed = 4;
constexpr int kMaxPreset = 255;
constexpr DWORD kMaxPointValue = 255;

bool IsSwitch(DWORD command) { return command >= LIGHT_PWRON && command <= 7; }
// The range also spans codes between the zoom and tilt ones, such as focus and iris; Control
// accepts them as moves but changes no position for them.
bool IsMove(DWORD command) { return command >= ZOOM_IN && command <= DOWN_RIGHT; }

// Runs fn on the head behind an open live view under the library lock; the error it answers
// (NET_DVR_NOERROR for success) ends the call.
template <class Fn>
BOOL WithHead(sim::Call& call, LONG lRealHandle, Fn fn) {
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  DWORD error = NET_DVR_NOERROR;
  {
    // fn runs with this mutex held, so it must not take it again or call an exported function that
    // does.
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) {
      error = kErrNotInitialised;
    } else {
      // Two live views of the same channel lead to the same head, so a move started through one
      // can be stopped through the other.
      auto stream = lib.streams.find(lRealHandle);
      if (stream == lib.streams.end())
        error = kErrInvalidHandle;
      else
        error = fn(lib.heads[{stream->second.address, stream->second.channel}]);
    }
  }
  if (error != NET_DVR_NOERROR) return static_cast<BOOL>(Refused(call, error, FALSE));
  return static_cast<BOOL>(Done(call, TRUE));
}

// A manual move ends whatever pattern the head was running.
void EndPatterns(Head& head) {
  head.trackRunning = false;
  head.cruiseRunning = 0;
  head.autoPan = false;
}

// A start only records command and speed; the matching stop moves the head by one step of the
// recorded speed. TILT_UP started at speed 5 and stopped adds 5 to tilt, whatever speed the stop
// call passes.
DWORD Control(Head& head, DWORD command, DWORD stop, DWORD speed) {
  if (!IsSwitch(command) && !IsMove(command) && command != PAN_AUTO) return kErrNotSupported;
  // The speed is checked for switches and stops too, although neither uses it. DWORD is unsigned,
  // so a negative value from the caller arrives as a large one and is refused here.
  if (stop > 1 || speed < 1 || speed > 7) return kErrParameter;
  bool on = stop == 0;
  // The other switch codes get past the check above and succeed without changing anything in the
  // head.
  if (command == LIGHT_PWRON) head.light = on;
  if (command == WIPER_PWRON) head.wiper = on;
  if (command == PAN_AUTO) head.autoPan = on;
  if (IsMove(command)) {
    // This runs for a stop as well as a start, so even a stop that matches no running move ends
    // cruise, track and auto pan.
    EndPatterns(head);
    if (on) {
      // A second start replaces the first without applying its step; only the newest command can
      // then be completed by a stop.
      head.moving = command;
      head.speed = speed;
    } else if (head.moving == command) {
      int step = static_cast<int>(head.speed);
      // Diagonals match one tilt line and one pan line: UP_LEFT at speed 3 gives tilt +3 and pan
      // -3. Nothing here limits the resulting position.
      if (command == TILT_UP || command == UP_LEFT || command == UP_RIGHT) head.tilt += step;
      if (command == TILT_DOWN || command == DOWN_LEFT || command == DOWN_RIGHT) head.tilt -= step;
      if (command == PAN_LEFT || command == UP_LEFT || command == DOWN_LEFT) head.pan -= step;
      if (command == PAN_RIGHT || command == UP_RIGHT || command == DOWN_RIGHT) head.pan += step;
      if (command == ZOOM_IN) head.zoom += step;
      if (command == ZOOM_OUT) head.zoom -= step;
      head.moving = 0;
    }
  }
  return NET_DVR_NOERROR;
}

}  // namespace

HCNET_API BOOL HCNET_CALL NET_DVR_PTZControl(LONG lRealHandle, DWORD dwPTZCommand, DWORD dwStop) {
  sim::Call call("NET_DVR_PTZControl");
  call.Int(lRealHandle).Int(dwPTZCommand).Int(dwStop);
  return WithHead(call, lRealHandle, [&](Head& head) { return Control(head, dwPTZCommand, dwStop, kDefaultSpeed); });
}

HCNET_API BOOL HCNET_CALL NET_DVR_PTZControlWithSpeed(LONG lRealHandle, DWORD dwPTZCommand, DWORD dwStop,
                                                      DWORD dwSpeed) {
  sim::Call call("NET_DVR_PTZControlWithSpeed");
  call.Int(lRealHandle).Int(dwPTZCommand).Int(dwStop).Int(dwSpeed);
  return WithHead(call, lRealHandle, [&](Head& head) { return Control(head, dwPTZCommand, dwStop, dwSpeed); });
}

HCNET_API BOOL HCNET_CALL NET_DVR_PTZPreset(LONG lRealHandle, DWORD dwPTZPresetCmd, DWORD dwPresetIndex) {
  sim::Call call("NET_DVR_PTZPreset");
  call.Int(lRealHandle).Int(dwPTZPresetCmd).Int(dwPresetIndex);
  return WithHead(call, lRealHandle, [&](Head& head) -> DWORD {
    if (dwPTZPresetCmd != SET_PRESET && dwPTZPresetCmd != CLE_PRESET && dwPTZPresetCmd != GOTO_PRESET)
      return kErrNotSupported;
    if (dwPresetIndex < 1 || dwPresetIndex > kMaxPreset) return kErrParameter;
    int preset = static_cast<int>(dwPresetIndex);
    // Setting a preset that exists overwrites it. The order pan, tilt, zoom must match the indexes
    // 0, 1, 2 read back by GOTO_PRESET.
    if (dwPTZPresetCmd == SET_PRESET) head.presets[preset] = {head.pan, head.tilt, head.zoom};
    // Clearing a preset that was never set still succeeds.
    if (dwPTZPresetCmd == CLE_PRESET) head.presets.erase(preset);
    if (dwPTZPresetCmd == GOTO_PRESET) {
      auto it = head.presets.find(preset);
      // Refusing before EndPatterns leaves a running cruise or track going when the preset is
      // missing.
      if (it == head.presets.end()) return kErrPresetNotSet;
      EndPatterns(head);
      head.pan = it->second[0];
      head.tilt = it->second[1];
      head.zoom = it->second[2];
    }
    return NET_DVR_NOERROR;
  });
}

HCNET_API BOOL HCNET_CALL NET_DVR_PTZCruise(LONG lRealHandle, DWORD dwPTZCruiseCmd, BYTE byCruiseRoute,
                                            BYTE byCruisePoint, WORD wInput) {
  sim::Call call("NET_DVR_PTZCruise");
  call.Int(lRealHandle).Int(dwPTZCruiseCmd).Int(byCruiseRoute).Int(byCruisePoint).Int(wInput);
  return WithHead(call, lRealHandle, [&](Head& head) -> DWORD {
    // Relies on the fill, dwell, speed and clear codes being consecutive; the default case of the
    // switch below counts on that too.
    bool pointCommand = dwPTZCruiseCmd >= FILL_PRE_SEQ && dwPTZCruiseCmd <= CLE_PRE_SEQ;
    if (!pointCommand && dwPTZCruiseCmd != RUN_SEQ && dwPTZCruiseCmd != STOP_SEQ) return kErrNotSupported;
    if (byCruiseRoute < 1 || byCruiseRoute > NET_DVR_CRUISE_ROUTES) return kErrParameter;
    if (dwPTZCruiseCmd == RUN_SEQ) {
      // One number holds the running route, so starting another route replaces it; 0 means none,
      // which is why routes count from 1.
      head.cruiseRunning = byCruiseRoute;
      return NET_DVR_NOERROR;
    }
    if (dwPTZCruiseCmd == STOP_SEQ) {
      // Stopping a route that isn't the running one succeeds and leaves the running one alone.
      if (head.cruiseRunning == byCruiseRoute) head.cruiseRunning = 0;
      return NET_DVR_NOERROR;
    }
    // Checked only after run and stop have returned, so those two ignore the point number.
    if (byCruisePoint < 1 || byCruisePoint > NET_DVR_CRUISE_POINTS) return kErrParameter;
    // Routes and points count from 1 for the caller and from 0 in the array: route 3, point 2 is
    // routes[2][1]. Both range checks must come first.
    CruisePoint& point = head.routes[byCruiseRoute - 1][byCruisePoint - 1];
    switch (dwPTZCruiseCmd) {
      case FILL_PRE_SEQ:
        if (wInput < 1 || wInput > kMaxPreset) return kErrParameter;
        // Only the preset changes, so refilling a point keeps its dwell and speed.
        point.preset = wInput;
        return NET_DVR_NOERROR;
      case SET_SEQ_DWELL:
      case SET_SEQ_SPEED:
        // Preset 0 marks an unfilled point, so FILL_PRE_SEQ has to come before dwell or speed. The
        // limit of 255 lets the read-out store both values in a BYTE.
        if (point.preset == 0 || wInput > kMaxPointValue) return kErrParameter;
        (dwPTZCruiseCmd == SET_SEQ_DWELL ? point.dwell : point.speed) = wInput;
        return NET_DVR_NOERROR;
      default:  // CLE_PRE_SEQ
        point = CruisePoint{};
        return NET_DVR_NOERROR;
    }
  });
}

HCNET_API BOOL HCNET_CALL NET_DVR_PTZTrack(LONG lRealHandle, DWORD dwPTZTrackCmd) {
  sim::Call call("NET_DVR_PTZTrack");
  call.Int(lRealHandle).Int(dwPTZTrackCmd);
  return WithHead(call, lRealHandle, [&](Head& head) -> DWORD {
    switch (dwPTZTrackCmd) {
      case STA_MEM_CRUISE: head.trackRecording = true; return NET_DVR_NOERROR;
      case STO_MEM_CRUISE:
        // The flag must be read before it is cleared below. A stop without a started recording
        // succeeds but doesn't mark a track as recorded.
        if (head.trackRecording) head.trackRecorded = true;
        head.trackRecording = false;
        return NET_DVR_NOERROR;
      case RUN_CRUISE: head.trackRunning = true; return NET_DVR_NOERROR;
      default: return kErrNotSupported;
    }
  });
}

HCNET_API BOOL HCNET_CALL NET_DVR_GetPTZCruise(LONG lUserID, LONG lChannel, LONG lCruiseRoute,
                                               NET_DVR_CRUISE_RET* lpCruiseRet) {
  sim::Call call("NET_DVR_GetPTZCruise");
  call.Int(lUserID).Int(lChannel).Int(lCruiseRoute).Ptr(lpCruiseRet);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  // Filled under the lock and copied to the caller after it is released, so a refused call leaves
  // the caller's record untouched.
  NET_DVR_CRUISE_RET result{};
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    auto session = lib.sessions.find(lUserID);
    if (session == lib.sessions.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    if (!session->second.HasChannel(lChannel)) return static_cast<BOOL>(Refused(call, kErrChannel, FALSE));
    if (lCruiseRoute < 1 || lCruiseRoute > NET_DVR_CRUISE_ROUTES || lpCruiseRet == nullptr)
      return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
    // Indexing creates the head if it doesn't exist yet, so a channel never moved answers with
    // default points instead of an error.
    const Head& head = lib.heads[{session->second.address, lChannel}];
    for (int k = 0; k < NET_DVR_CRUISE_POINTS; ++k) {
      const CruisePoint& point = head.routes[lCruiseRoute - 1][k];
      // The casts lose nothing, as NET_DVR_PTZCruise refuses presets, dwells and speeds above 255.
      result.struCruisePoint[k].PresetNum = static_cast<BYTE>(point.preset);
      result.struCruisePoint[k].Dwell = static_cast<BYTE>(point.dwell);
      result.struCruisePoint[k].Speed = static_cast<BYTE>(point.speed);
    }
  }
  std::memcpy(lpCruiseRet, &result, sizeof result);
  sim::SpillPastOutRecord(lpCruiseRet, sizeof result);
  return static_cast<BOOL>(Done(call, TRUE));
}
