// State shared by the files of the NpcMpiMonHttp stand-in: the services it created, with the
// server each points at and the account logged in on it. Internal to the stand-in.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kvsdk/vendor/npcmpimon_http.h"
#include "sim/core/sim.h"

namespace http {

// Refusal codes of the service.
constexpr int kBadRequest = 400;     // a missing argument
constexpr int kUnauthorized = 401;   // wrong user or password
constexpr int kNotLoggedIn = 403;    // a device list without a logged-in account
constexpr int kNoService = -1;       // a handle the library never gave out (or released)

struct ServiceRecord {
  int id = 0;
  std::string server;       // address the service talks to
  int port = 0;
  std::string loggedInUser; // empty while no account is logged in
};

// The service behind a handle, copied; nullopt for a handle the library never gave out.
std::optional<ServiceRecord> FindService(NpcHttpService handle);
// Edits the service behind a handle under the table lock; false for an unknown handle.
bool EditService(NpcHttpService handle, const std::function<void(ServiceRecord&)>& fn);
// The handle's number as the journal shows it (0 for null).
long long HandleNumber(NpcHttpService handle);

// The cloud account of a device: the user and password of its `cloud-account` attribute
// ("USER PASSWORD"); false when the device is registered to no account.
bool CloudAccountOf(const sim::Device& device, std::string* user, std::string* password);

}  // namespace http
