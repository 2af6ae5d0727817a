// NpcMpiMonTsp stand-in: port mappings. A mapped local port makes the device reachable at
// 127.0.0.1 and that port through the NetSdkModule stand-in (sim::MapPort).
#include "sim/npcmpimon/tsp_state.h"

namespace {

// An empty account list accepts any login. Otherwise user and password must match within one
// entry: a known user with another entry's password is refused.
bool AccountAccepted(const sim::Service& relay, const tsp::ServiceRecord& record) {
  if (relay.accounts.empty()) return true;
  for (const auto& account : relay.accounts)
    if (account.user == record.user && account.password == record.password) return true;
  return false;
}

// Whether a device of this id is registered with the relay server, and whether it is online.
bool FindRelayDevice(const std::string& id, bool& online) {
  // online is written only when a device matches, so read it only after a true answer. An empty id
  // matches nothing.
  bool found = false;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    for (const auto& d : devices)
      if (d.family == "kv" && !d.id.empty() && d.id == id) {
        found = true;
        online = d.reachable;
        return;
      }
  });
  return found;
}

// The mapping itself: 0 with the port, or an error number.
int MapDevice(NpcDnpService service, const std::string& deviceId, int waitMs, int& port) {
  // This is a copy, so the wait below runs without the table lock and other calls can use the
  // service meanwhile.
  auto record = tsp::FindService(service);
  if (!record) return -1;
  if (tsp::WaitConnected(*record, waitMs) != NPC_DNP_CONN_CONNECTED) return NPC_DNP_ERR_DEVICE_OFFLINE;
  auto relay = tsp::RelayAt(record->server, record->port);
  if (!relay) return NPC_DNP_ERR_DEVICE_OFFLINE;
  // The account is checked before the device, so a refused login gets NPC_DNP_ERR_AUTH whether or
  // not the device exists.
  if (!AccountAccepted(*relay, *record)) return NPC_DNP_ERR_AUTH;
  bool online = false;
  if (!FindRelayDevice(deviceId, online)) return NPC_DNP_ERR_NO_SUCH_DEVICE;
  if (!online) return NPC_DNP_ERR_DEVICE_OFFLINE;
  port = sim::MapPort("kv", deviceId);
  if (port == 0) return NPC_DNP_ERR_DEVICE_OFFLINE;
  // Mapping comes before this edit because fn must not call into the model. Once inserted, the
  // port belongs to the record, which DelPort and Reset use to unmap it; if the insert fails,
  // nobody else would release it.
  if (!tsp::EditService(service, [&](tsp::ServiceRecord& r) { r.ports.insert(port); })) {
    sim::UnmapPort(port);  // the service was dropped meanwhile (Sim_Reset)
    return -1;
  }
  sim::OpenAdd("NpcMpiMonTsp.port", 1);
  return 0;
}

}  // namespace

NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_AddPortByChNo(NpcDnpService service, const char* deviceId, int channel,
                                                      uint16_t* localPort, int waitMs) {
  sim::Call call("NPC_F_MPI_MON_DNP_AddPortByChNo");
  call.Int(tsp::HandleNumber(service)).Str(deviceId).Int(channel);
  int result = -1;
  int port = 0;
  if (auto fault = call.Fault())
    result = static_cast<int>(*fault);
  else if (deviceId != nullptr && localPort != nullptr)
    result = MapDevice(service, deviceId, waitMs, port);
  if (result == 0) {
    *localPort = static_cast<uint16_t>(port);
    tsp::Log("DNP port " + std::to_string(port) + " mapped to " + deviceId);
  } else if (deviceId != nullptr) {
    tsp::Log("DNP mapping of " + std::string(deviceId) + " failed: " + std::to_string(result));
  }
  // On failure the journal shows what the caller's variable already held, since it is written only
  // on success.
  call.Raw(localPort != nullptr ? "&" + std::to_string(result == 0 ? port : *localPort) : "null").Int(waitMs);
  return static_cast<int>(call.Return(result));
}

NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_DelPort(NpcDnpService service, uint16_t localPort) {
  sim::Call call("NPC_F_MPI_MON_DNP_DelPort");
  call.Int(tsp::HandleNumber(service)).Int(localPort);
  int result = -1;
  if (auto fault = call.Fault()) {
    result = static_cast<int>(*fault);
  } else {
    bool had = false;
    // The erase under the table lock decides who deletes: of two calls for the same port only one
    // sees had true, so unmapping and the count of -1 happen once. An unknown handle or a port of
    // another service leaves the result at -1.
    tsp::EditService(service, [&](tsp::ServiceRecord& r) { had = r.ports.erase(localPort) != 0; });
    if (had) {
      sim::UnmapPort(localPort);
      sim::OpenAdd("NpcMpiMonTsp.port", -1);
      tsp::Log("DNP port " + std::to_string(localPort) + " deleted");
      result = 0;
    }
  }
  return static_cast<int>(call.Return(result));
}
