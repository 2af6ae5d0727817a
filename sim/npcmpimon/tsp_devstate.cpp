// NpcMpiMonTsp stand-in: online states of lists of device ids. A query takes a snapshot of the
// listed devices: state "relay-state" of the device when the devices file sets it, else online
// while the device is reachable and offline when not; ids the relay server does not know get no
// answer (state 0).
#include <cstring>

#include "sim/npcmpimon/tsp_state.h"

namespace {

// The length is bounded by the field, so an id that fills deviceId without a terminating NUL is
// still read correctly. The item must not be null.
std::string ItemId(const NpcDnpDevStateItem* item) {
  return std::string(item->deviceId, strnlen(item->deviceId, sizeof item->deviceId));
}

// Accepts null because the calls journal their item before they test it.
std::string ItemText(const NpcDnpDevStateItem* item) {
  return item == nullptr ? "null" : sim::Fields({{"id", "\"" + ItemId(item) + "\""}});
}

// Only devices of family "kv" with an id can match, so an empty id in the list never picks up a
// device that has none. The first match ends the search, and a "relay-state" text without a number
// reads as 0.
int RelayState(const std::string& id) {
  int state = NPC_DNP_STATE_UNKNOWN;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    for (const auto& d : devices)
      if (d.family == "kv" && !d.id.empty() && d.id == id) {
        auto it = d.attributes.find("relay-state");
        if (it != d.attributes.end())
          state = std::atoi(it->second.c_str());
        else
          state = d.reachable ? NPC_DNP_STATE_ONLINE : NPC_DNP_STATE_OFFLINE;
        return;
      }
  });
  return state;
}

}  // namespace

// Empties only the list of ids; the states stored by the last query stay readable until the next
// successful one.
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_ClearList(NpcDnpService service) {
  sim::Call call("NPC_F_MPI_MON_DNP_DevState_ClearList");
  call.Int(tsp::HandleNumber(service));
  int result = -1;
  if (auto fault = call.Fault())
    result = static_cast<int>(*fault);
  else if (tsp::EditService(service, [](tsp::ServiceRecord& r) { r.stateList.clear(); }))
    result = 0;
  return static_cast<int>(call.Return(result));
}

// The id is copied into the service's list, so the caller may reuse the item at once. Duplicates
// are kept.
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_AddDev(NpcDnpService service, const NpcDnpDevStateItem* item) {
  sim::Call call("NPC_F_MPI_MON_DNP_DevState_AddDev");
  call.Int(tsp::HandleNumber(service)).Raw(ItemText(item));
  int result = -1;
  if (auto fault = call.Fault())
    result = static_cast<int>(*fault);
  else if (item != nullptr &&
           tsp::EditService(service, [&](tsp::ServiceRecord& r) { r.stateList.push_back(ItemId(item)); }))
    result = 0;
  return static_cast<int>(call.Return(result));
}

NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_RequQueryDevState(NpcDnpService service, int* answered,
                                                                   int waitMs) {
  sim::Call call("NPC_F_MPI_MON_DNP_DevState_RequQueryDevState");
  call.Int(tsp::HandleNumber(service));
  int result = -1;
  int count = 0;
  if (auto fault = call.Fault()) {
    result = static_cast<int>(*fault);
  } else if (auto record = tsp::FindService(service)) {
    // Without a connection the result stays -1 and the states of the previous query are kept.
    if (tsp::WaitConnected(*record, waitMs) == NPC_DNP_CONN_CONNECTED) {
      std::map<std::string, int> states;
      // Walks the list as copied by FindService, so ids added during the wait are left for the
      // next query. The count goes by list entry: for A, B, A with B unknown it is 2, while the
      // map holds one state.
      for (const auto& id : record->stateList) {
        int state = RelayState(id);
        if (state != NPC_DNP_STATE_UNKNOWN) {
          states[id] = state;
          ++count;
        }
      }
      // Replaces the whole map, so an id that no longer gets an answer loses its old state.
      tsp::EditService(service, [&](tsp::ServiceRecord& r) { r.states = std::move(states); });
      tsp::Log("DNP state query: " + std::to_string(count) + " of " + std::to_string(record->stateList.size()) +
               " devices answered");
      result = 0;
    }
  }
  // Journaled after this step so that the entry shows the delivered count. On failure the caller's
  // own value is left alone and is what the journal shows.
  if (answered != nullptr && result == 0) *answered = count;
  call.Raw(answered != nullptr ? "&" + std::to_string(*answered) : "null").Int(waitMs);
  return static_cast<int>(call.Return(result));
}

// Reads only what the last successful query stored, so a device that changes since then shows its
// old state. A null item, an unknown service and an id without an answer all give
// NPC_DNP_STATE_UNKNOWN.
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DevState_GetDevState(NpcDnpService service, const NpcDnpDevStateItem* item,
                                                             int* state) {
  sim::Call call("NPC_F_MPI_MON_DNP_DevState_GetDevState");
  call.Int(tsp::HandleNumber(service)).Raw(ItemText(item));
  int result = NPC_DNP_STATE_UNKNOWN;
  if (auto fault = call.Fault()) {
    result = static_cast<int>(*fault);
  } else if (item != nullptr) {
    if (auto record = tsp::FindService(service)) {
      auto it = record->states.find(ItemId(item));
      if (it != record->states.end()) result = it->second;
    }
  }
  // Receives the same value as the return, a fault's value included.
  if (state != nullptr) *state = result;
  call.Raw(state != nullptr ? "&" + std::to_string(result) : "null");
  return static_cast<int>(call.Return(result));
}
