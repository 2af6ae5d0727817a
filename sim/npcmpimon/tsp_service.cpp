// NpcMpiMonTsp stand-in: best server, creation of port-mapping services and their connection
// state. A service connects to the relay server of the model (kind "relay") whose best server
// or configured address it was created for.
#include <mutex>
#include <thread>

#include "sim/npcmpimon/tsp_state.h"

namespace tsp {
namespace {

// The mutex guards both the map and the counter. Numbers start at 1, so a null handle, which reads
// as 0, finds no service.
struct ServiceTable {
  std::mutex mutex;
  std::map<int, ServiceRecord> services;
  int next = 1;
};

ServiceTable& table() {
  static ServiceTable* t = new ServiceTable;  // never destroyed: callers' threads may outlive statics
  return *t;
}

constexpr const char* kNever = "never";

// A handle is the service's number carried in a pointer and is never dereferenced, so a made-up
// one only leads to a failed lookup.
int Id(NpcDnpService handle) { return static_cast<int>(reinterpret_cast<uintptr_t>(handle)); }

// Sim_Reset drops every service and its mappings, and the log text.
void Reset() {
  // The ports are gathered under the lock and unmapped after it is released, so the model is not
  // called with the table locked. A MapDevice that was under way then finds its service gone and
  // unmaps its own port.
  std::vector<int> ports;
  {
    ServiceTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (const auto& entry : t.services) ports.insert(ports.end(), entry.second.ports.begin(), entry.second.ports.end());
    t.services.clear();
    // Numbering starts over, so a handle kept across a reset can name a new service: the first one
    // created afterwards is 1 again.
    t.next = 1;
  }
  for (int port : ports) {
    sim::UnmapPort(port);
    sim::OpenAdd("NpcMpiMonTsp.port", -1);
  }
  ClearLog();
}

// Initialising this constant registers the hook, so no function of the library has to do it.
const sim::Registration registered = sim::AddResetHook(Reset);

}  // namespace

// Changes to the returned copy do not reach the table; they have to go through EditService.
std::optional<ServiceRecord> FindService(NpcDnpService handle) {
  ServiceTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.services.find(Id(handle));
  if (it == t.services.end()) return std::nullopt;
  return it->second;
}

// The mutex is not recursive and stays locked while fn runs, so a FindService from inside fn would
// deadlock.
bool EditService(NpcDnpService handle, const std::function<void(ServiceRecord&)>& fn) {
  ServiceTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.services.find(Id(handle));
  if (it == t.services.end()) return false;
  fn(it->second);
  return true;
}

NpcDnpService AddService(ServiceRecord record) {
  // A relay whose connect-ms is "never" gives services that never get through: they stay stuck
  // connecting, also once the relay would let new ones connect again.
  if (auto relay = RelayAt(record.server, record.port)) record.neverConnects = relay->Attribute("connect-ms") == kNever;
  // Hostile mode: the service takes a real connect window, whatever the fixture configured.
  if (sim::hostile::On(SIM_HOSTILE_RELAY_WINDOW)) {
    // This window is fixed at creation and takes the place of the relay's connect-ms in ConnState,
    // but neverConnects still wins because it is tested first there.
    auto relay = RelayAt(record.server, record.port);
    record.connectMs = sim::hostile::RelayConnectMs(relay ? static_cast<int>(relay->Number("connect-ms", 100)) : 100);
  }
  // The lock is taken only after the relay lookups, which go through the model.
  ServiceTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  record.id = t.next++;
  // The number is kept apart because record is moved from on the next line.
  int id = record.id;
  t.services[id] = std::move(record);
  return reinterpret_cast<NpcDnpService>(static_cast<uintptr_t>(id));
}

long long HandleNumber(NpcDnpService handle) { return Id(handle); }

std::optional<sim::Service> RelayAt(const std::string& address, int port) {
  std::optional<sim::Service> found;
  sim::WithServices([&](std::vector<sim::Service>& services) {
    for (const auto& s : services) {
      if (s.kind != "relay") continue;
      bool configured = s.address == address && s.port == port;
      // Missing best attributes fall back to the relay's own address and port. A relay on port
      // 7000 with only best-port 7100 set is therefore found at its address under both ports. The
      // first match in the model's order wins.
      bool best = s.Attribute("best-address", s.address) == address && s.Number("best-port", s.port) == port;
      if (configured || best) {
        found = s;
        return;
      }
    }
  });
  return found;
}

// Nothing is stored: the state is worked out from the clock and the model on each call, so a
// connected service drops to none while its relay is unreachable and is connected again once it
// returns. With connectMs -1 and a connect-ms of 100, it is connecting at 99 ms and connected at
// 100 ms.
int ConnState(const ServiceRecord& record) {
  auto relay = RelayAt(record.server, record.port);
  if (!relay || !relay->reachable) return NPC_DNP_CONN_NONE;
  if (record.neverConnects) return NPC_DNP_CONN_CONNECTING;
  auto connectTime = std::chrono::milliseconds(record.connectMs >= 0 ? record.connectMs : relay->Number("connect-ms", 100));
  return std::chrono::steady_clock::now() - record.created < connectTime ? NPC_DNP_CONN_CONNECTING
                                                                          : NPC_DNP_CONN_CONNECTED;
}

// Polls every 5 ms and reads the model anew each time, so a relay that goes away ends the wait
// early. The state is read before the deadline is tested, so a zero or negative waitMs still gives
// one real answer.
int WaitConnected(const ServiceRecord& record, int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  for (;;) {
    int state = ConnState(record);
    if (state != NPC_DNP_CONN_CONNECTING || std::chrono::steady_clock::now() >= deadline) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tsp

using tsp::Log;

NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_GetBestSrv(const char* serverAddress, uint16_t serverPort, char* bestAddress,
                                                   int* bestPort) {
  sim::Call call("NPC_F_MPI_MON_DNP_GetBestSrv");
  call.Str(serverAddress).Int(serverPort);
  int result = -1;
  std::string best;
  int port = 0;
  if (auto fault = call.Fault()) {
    result = static_cast<int>(*fault);
  } else if (serverAddress != nullptr && bestAddress != nullptr && bestPort != nullptr) {
    auto relay = tsp::RelayAt(serverAddress, serverPort);
    if (relay && relay->reachable) {
      // Cut to 31 characters so that the text and its terminating zero fit the 32-byte buffer.
      best = relay->Attribute("best-address", relay->address).substr(0, 31);
      port = static_cast<int>(relay->Number("best-port", relay->port));
      std::memcpy(bestAddress, best.c_str(), best.size() + 1);
      sim::SpillPastOutRecord(bestAddress, 32);  // the 32-byte address buffer
      *bestPort = port;
      result = 0;
      Log("DNP best server " + best + ":" + std::to_string(port) + " for " + serverAddress + ":" +
          std::to_string(serverPort));
    } else {
      Log(std::string("DNP no relay server answers at ") + serverAddress + ":" + std::to_string(serverPort));
    }
  }
  // The values are journaled only on success; otherwise nothing was written to the caller's
  // buffers and just the pointers are shown.
  if (result == 0)
    call.Raw("&\"" + best + "\"").Raw("&" + std::to_string(port));
  else
    call.Ptr(bestAddress).Ptr(bestPort);
  return static_cast<int>(call.Return(result));
}

NPCMPIMON_TSP_API NpcDnpService NPC_F_MPI_MON_DNP_CreateDevNetPortServer(const char* serverAddress,
                                                                         uint16_t serverPort, const char* userName,
                                                                         const char* password, int mode) {
  sim::Call call("NPC_F_MPI_MON_DNP_CreateDevNetPortServer");
  call.Str(serverAddress).Int(serverPort).Str(userName).Secret(password).Int(mode);
  NpcDnpService handle = nullptr;
  // A fault gives a null handle whatever its number, since this function has no error code to
  // return. Neither the relay nor the account is checked here: a wrong password first shows as
  // NPC_DNP_ERR_AUTH when a port is mapped.
  if (!call.Fault() && serverAddress != nullptr) {
    tsp::ServiceRecord record;
    record.server = serverAddress;
    record.port = serverPort;
    record.user = userName != nullptr ? userName : "";
    record.password = password != nullptr ? password : "";
    // The connect window that ConnState measures starts here.
    record.created = std::chrono::steady_clock::now();
    handle = tsp::AddService(std::move(record));
    Log("DNP service " + std::to_string(tsp::HandleNumber(handle)) + " connecting to " + serverAddress + ":" +
        std::to_string(serverPort) + " as " + (userName != nullptr ? userName : ""));
  }
  call.Return(tsp::HandleNumber(handle));
  return handle;
}

// Answers at once without waiting. An unknown handle gives NPC_DNP_CONN_NONE, the same as a
// service whose relay cannot be reached.
NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_CheckSrvConnState(NpcDnpService service) {
  sim::Call call("NPC_F_MPI_MON_DNP_CheckSrvConnState");
  call.Int(tsp::HandleNumber(service));
  int result = NPC_DNP_CONN_NONE;
  if (auto fault = call.Fault())
    result = static_cast<int>(*fault);
  else if (auto record = tsp::FindService(service))
    result = tsp::ConnState(*record);
  return static_cast<int>(call.Return(result));
}
