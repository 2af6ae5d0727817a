// The NpcMpiMonHttp stand-in's services: address lookup, creation, best server, re-pointing,
// login, logout and release. Accounts are those the model's devices are registered to (their
// `cloud-account` attribute).
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "sim/npcmpimon/http_state.h"

namespace http {
namespace {

// The address every domain name resolves to, and the servers the service recommends (all in
// the documentation range 192.0.2.0/24).
constexpr const char* kApiAddress = "192.0.2.200";
constexpr const char* kBestServerA = "192.0.2.201";
constexpr const char* kBestServerB = "192.0.2.202";
constexpr int kBestPortA = 80;
constexpr int kBestPortB = 8888;

// Counter of open services: creation adds one, release takes one off, and a reset takes off as
// many as were still open.
constexpr const char* kOpenKind = "NpcMpiMonHttp.service";

// The mutex guards both the table and nextId. Ids start at 1, so the number 0 stays free for the
// null handle.
struct Services {
  std::mutex mutex;
  std::map<int, ServiceRecord> byId;
  int nextId = 1;
};

Services& services() {
  static Services* s = new Services;  // never destroyed: callers may outlive statics
  return *s;
}

// A handle is the id itself dressed as a pointer and must never be dereferenced. Null gives 0,
// which finds no service.
int IdOf(NpcHttpService handle) {
  return static_cast<int>(reinterpret_cast<uintptr_t>(handle));
}

// The inverse of IdOf: 3 becomes the pointer value 3, and 0 becomes null. A negative fault value
// also survives the round trip.
NpcHttpService HandleOf(int id) {
  return reinterpret_cast<NpcHttpService>(static_cast<uintptr_t>(id));
}

// Clears all size bytes, so the caller's buffer must really be that large, and size must be at
// least 1. Longer text is cut to size - 1 bytes, which keeps the terminating NUL.
void CopyText(char* out, std::size_t size, const std::string& text) {
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), text.size() < size ? text.size() : size - 1);
}

// True when a device of the model is registered to this user with this password.
bool AccountAccepts(const std::string& user, const std::string& password) {
  // Devices may name the same user with different passwords; a match with any one of them is
  // enough.
  bool accepted = false;
  sim::WithDevices([&](std::vector<sim::Device>& devices) {
    for (const sim::Device& d : devices) {
      std::string u, p;
      if (CloudAccountOf(d, &u, &p) && u == user && p == password) accepted = true;
    }
  });
  return accepted;
}

// Restarting the ids means that a handle kept from before the reset can name a service created
// after it. The count is taken under the lock, and the open counter is corrected once the lock is
// released.
const sim::Registration kRegistered = sim::AddResetHook([] {
  Services& s = services();
  int open = 0;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    open = static_cast<int>(s.byId.size());
    s.byId.clear();
    s.nextId = 1;
  }
  if (open != 0) sim::OpenAdd(kOpenKind, -open);
});

}  // namespace

// The copy stays usable after the lock is released but does not follow later changes; those have
// to go through EditService.
std::optional<ServiceRecord> FindService(NpcHttpService handle) {
  Services& s = services();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.byId.find(IdOf(handle));
  if (it == s.byId.end()) return std::nullopt;
  return it->second;
}

// fn runs while the mutex is held, so it must not call FindService or EditService: the mutex is
// not recursive and the thread would block on itself.
bool EditService(NpcHttpService handle, const std::function<void(ServiceRecord&)>& fn) {
  Services& s = services();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.byId.find(IdOf(handle));
  if (it == s.byId.end()) return false;
  fn(it->second);
  return true;
}

long long HandleNumber(NpcHttpService handle) { return IdOf(handle); }

bool CloudAccountOf(const sim::Device& device, std::string* user, std::string* password) {
  auto it = device.attributes.find("cloud-account");
  if (it == device.attributes.end()) return false;
  std::istringstream in(it->second);
  std::string u, p, extra;
  // Exactly two words separated by white space are accepted: "u p" passes, "u" and "u p x" do not.
  // The outputs are written only after this test, so they keep their values on false.
  if (!(in >> u >> p) || (in >> extra)) return false;
  *user = u;
  *password = p;
  return true;
}

}  // namespace http

using http::HandleNumber;

// Needs no service handle. The domain only has to be non-empty; it does not affect the answer.
int NPC_F_HTTP_GetBestNetIpFromDomain(const char* domain, char* address) {
  sim::Call call("NPC_F_HTTP_GetBestNetIpFromDomain");
  call.Str(domain).Ptr(address);
  if (auto fault = call.Fault()) return static_cast<int>(call.Return(*fault));
  if (domain == nullptr || *domain == '\0' || address == nullptr)
    return static_cast<int>(call.Return(-1));
  http::CopyText(address, NPC_HTTP_ADDRESS_SIZE, http::kApiAddress);
  sim::SpillPastOutRecord(address, NPC_HTTP_ADDRESS_SIZE);
  return static_cast<int>(call.Return(0));
}

NpcHttpService NPC_S_HTTP_SRV_INIT(const char* address, int port, int value3,
                                   const char* serviceTag, const char* applicationKey, int value6,
                                   const char* clientVersion, const char* applicationId,
                                   int value9) {
  sim::Call call("NPC_S_HTTP_SRV_INIT");
  call.Str(address).Int(port).Int(value3).Str(serviceTag).Secret(applicationKey).Int(value6)
      .Str(clientVersion).Str(applicationId).Int(value9);
  // The fault value itself becomes the handle; no record is created and the open counter does not
  // move.
  if (auto fault = call.Fault()) {
    call.Return(*fault);
    return http::HandleOf(static_cast<int>(*fault));
  }
  // A refused creation uses up no id and answers the null handle.
  if (address == nullptr || *address == '\0' || port <= 0 || port > 65535) {
    call.Return(0);
    return nullptr;
  }
  http::Services& s = http::services();
  int id = 0;
  {
    // Taking the id and storing the record under one lock keeps two threads from getting the same
    // id. The record holds its own copy of the address and starts with no account logged in.
    std::lock_guard<std::mutex> lock(s.mutex);
    id = s.nextId++;
    s.byId[id] = http::ServiceRecord{id, address, port, {}};
  }
  sim::OpenAdd(http::kOpenKind, 1);
  call.Return(id);
  return http::HandleOf(id);
}

// Works before login: the service must exist, but the user name is only journaled and does not
// change the answer. Both text buffers must hold NPC_HTTP_SERVER_TEXT_SIZE bytes.
int NPC_S_HTTP_SRV_GET_BEST_SERVER(NpcHttpService service, const char* userName, char* textA,
                                   int* valueA, char* textB, int* valueB) {
  sim::Call call("NPC_S_HTTP_SRV_GET_BEST_SERVER");
  call.Int(HandleNumber(service)).Str(userName).Ptr(textA).Ptr(valueA).Ptr(textB).Ptr(valueB);
  if (auto fault = call.Fault()) return static_cast<int>(call.Return(*fault));
  if (!http::FindService(service)) return static_cast<int>(call.Return(http::kNoService));
  if (textA == nullptr || valueA == nullptr || textB == nullptr || valueB == nullptr)
    return static_cast<int>(call.Return(http::kBadRequest));
  http::CopyText(textA, NPC_HTTP_SERVER_TEXT_SIZE, http::kBestServerA);
  *valueA = http::kBestPortA;
  http::CopyText(textB, NPC_HTTP_SERVER_TEXT_SIZE, http::kBestServerB);
  sim::SpillPastOutRecord(textA, NPC_HTTP_SERVER_TEXT_SIZE);
  sim::SpillPastOutRecord(textB, NPC_HTTP_SERVER_TEXT_SIZE);
  *valueB = http::kBestPortB;
  return static_cast<int>(call.Return(0));
}

// Changes only the server and port, so a logged-in account stays logged in. The address is checked
// before the handle: null with an unknown handle answers kBadRequest, not kNoService.
int NPC_S_HTTP_SRV_RESET(NpcHttpService service, const char* address, int port) {
  sim::Call call("NPC_S_HTTP_SRV_RESET");
  call.Int(HandleNumber(service)).Str(address).Int(port);
  if (auto fault = call.Fault()) return static_cast<int>(call.Return(*fault));
  if (address == nullptr) return static_cast<int>(call.Return(http::kBadRequest));
  const bool known = http::EditService(service, [&](http::ServiceRecord& r) {
    r.server = address;
    r.port = port;
  });
  return static_cast<int>(call.Return(known ? 0 : http::kNoService));
}

int NPC_S_HTTP_SRV_LOGIN(NpcHttpService service, const char* userName, const char* password) {
  sim::Call call("NPC_S_HTTP_SRV_LOGIN");
  call.Int(HandleNumber(service)).Str(userName).Secret(password);
  if (auto fault = call.Fault()) return static_cast<int>(call.Return(*fault));
  if (!http::FindService(service)) return static_cast<int>(call.Return(http::kNoService));
  if (userName == nullptr || password == nullptr)
    return static_cast<int>(call.Return(http::kBadRequest));
  // Checked before EditService, so the table lock is not held while the devices are searched.
  const bool accepted = http::AccountAccepts(userName, password);
  // A refused login also clears the user of an earlier successful one, after which the device list
  // answers kNotLoggedIn.
  http::EditService(service, [&](http::ServiceRecord& r) {
    r.loggedInUser = accepted ? userName : "";
  });
  return static_cast<int>(call.Return(accepted ? NPC_HTTP_OK : http::kUnauthorized));
}

int NPC_S_HTTP_SRV_LOGOUT(NpcHttpService service) {
  sim::Call call("NPC_S_HTTP_SRV_LOGOUT");
  call.Int(HandleNumber(service));
  if (auto fault = call.Fault()) return static_cast<int>(call.Return(*fault));
  // Succeeds for any known service, even when no account was logged in; the service itself stays
  // open until NPC_S_HTTP_SRV_UNINIT.
  const bool known =
      http::EditService(service, [](http::ServiceRecord& r) { r.loggedInUser.clear(); });
  return static_cast<int>(call.Return(known ? NPC_HTTP_OK : http::kNoService));
}

int NPC_S_HTTP_SRV_UNINIT(NpcHttpService service) {
  sim::Call call("NPC_S_HTTP_SRV_UNINIT");
  call.Int(HandleNumber(service));
  if (auto fault = call.Fault()) return static_cast<int>(call.Return(*fault));
  http::Services& s = http::services();
  bool erased = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    erased = s.byId.erase(http::IdOf(service)) != 0;
  }
  // Only the call that really removed the record lowers the counter, so a second release of the
  // same handle answers kNoService and leaves the count right.
  if (erased) sim::OpenAdd(http::kOpenKind, -1);
  return static_cast<int>(call.Return(erased ? 0 : http::kNoService));
}
