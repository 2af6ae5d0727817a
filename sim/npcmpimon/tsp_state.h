// State shared by the files of the NpcMpiMonTsp stand-in: the table of port-mapping services
// and the log queue. Internal to the stand-in.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kvsdk/vendor/npcmpimon_tsp.h"
#include "sim/core/sim.h"

namespace tsp {

// One port-mapping service as created by NPC_F_MPI_MON_DNP_CreateDevNetPortServer.
struct ServiceRecord {
  int id = 0;                 // the handle's number
  std::string server;         // server address and port it connects to
  int port = 0;
  std::string user;
  std::string password;
  std::chrono::steady_clock::time_point created;
  std::vector<std::string> stateList;   // device ids of the state list
  std::map<std::string, int> states;    // answers of the last state query
  std::set<int> ports;                  // local ports it mapped
  int connectMs = -1;                   // hostile mode: its own connect window (-1: the relay's connect-ms)
  bool neverConnects = false;           // created while the relay's connect-ms was "never"
};

// The service behind a handle, copied; nullopt for a handle the library never gave out.
std::optional<ServiceRecord> FindService(NpcDnpService handle);
// Edits the service behind a handle under the table lock; false for an unknown handle.
// fn must not call back into the table or into the model.
bool EditService(NpcDnpService handle, const std::function<void(ServiceRecord&)>& fn);
// Adds a service and answers its handle.
NpcDnpService AddService(ServiceRecord record);
// The handle's number as the journal shows it.
long long HandleNumber(NpcDnpService handle);

// Connection state of a service (NPC_DNP_CONN_*) from the relay server of the model: none when
// no reachable relay server answers at the service's address and port, connecting until the
// server's connect-ms have passed since the creation, then connected; a service created while
// connect-ms was "never" stays connecting for ever.
int ConnState(const ServiceRecord& record);
// Waits (up to waitMs) while the service is connecting; answers the state it ends in.
int WaitConnected(const ServiceRecord& record, int waitMs);

// The relay server of the model that a client reaches at address and port, if any.
std::optional<sim::Service> RelayAt(const std::string& address, int port);

// Appends one line to the library's log text.
void Log(const std::string& line);
// Drops all pending log text.
void ClearLog();

}  // namespace tsp
