// Local port mappings: which device a port on the local address leads to.
#include "sim/core/sim.h"

namespace sim {
namespace {

constexpr int kFirstPort = 40000;
constexpr int kLastPort = 65535;

struct PortTable {
  std::mutex mutex;
  std::map<int, PortTarget> ports;
  int next = kFirstPort;
};

PortTable& table() {
  static PortTable* t = new PortTable;  // never destroyed: stand-in threads may outlive statics
  return *t;
}

}  // namespace

int MapPort(const std::string& family, const std::string& addressOrId) {
  PortTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Ports are handed out in turn, so that a port just released is not at once reused.
  for (int tries = 0; tries <= kLastPort - kFirstPort; ++tries) {
    int port = t.next;
    t.next = port == kLastPort ? kFirstPort : port + 1;
    if (t.ports.count(port) == 0) {
      t.ports[port] = {family, addressOrId};
      return port;
    }
  }
  return 0;  // every port in use
}

bool UnmapPort(int port) {
  PortTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.ports.erase(port) != 0;
}

std::optional<PortTarget> ResolveMappedPort(int port) {
  PortTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.ports.find(port);
  if (it == t.ports.end()) return std::nullopt;
  return it->second;
}

void ClearPortMappings() {
  PortTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.ports.clear();
  t.next = kFirstPort;
}

}  // namespace sim
