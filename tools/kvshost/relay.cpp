// `relay-state`: online states of devices at the HS relay server (kvsdk).
#include <QJsonArray>
#include <cstring>
#include <mutex>
#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/terminal.h"

namespace kvshost {
namespace {

// DevStatusCallback: called on the thread of KVS_HS_GerDevState for every state that changed,
// and by the vendor library with its own status reports.
struct StatusLog {
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> changes;

  static void KVS_CALLBACK OnStatus(const DevStateEntry* device, int state, void* user) {
    auto* log = static_cast<StatusLog*>(user);
    std::string id = device != nullptr ? std::string(device->deviceId, strnlen(device->deviceId, sizeof device->deviceId)) : "";
    std::lock_guard<std::mutex> lock(log->mutex);
    log->changes.emplace_back(id, state);
  }
};

}  // namespace

void RelayStateOptions(QCommandLineParser& parser) {
  parser.addOption({"server", "The HS relay server's address (the service's port is fixed by the adapter).", "ADDRESS"});
  parser.addOption({{"u", "user"}, "Relay server user.", "USER"});
  parser.addOption({{"p", "password"}, QStringLiteral("Relay server password (also from %1, else asked).").arg(kPasswordVariable),
                    "PASSWORD"});
  parser.addOption({"timeout", "Give up when the state query has not returned after S seconds (default 60).", "S", "60"});
}

// relay-state ID... --server ADDRESS -u USER -p PASSWORD
int RunRelayState(CommandContext& context) {
  if (!context.Has("server")) throw UsageError{QStringLiteral("--server ADDRESS is required")};
  const int timeout = context.Int("timeout", 60, 1, 3600);
  QStringList ids = context.Positionals();
  for (const QString& id : ids)
    if (id.toUtf8().size() >= static_cast<int>(sizeof(DevStateEntry::deviceId)))
      throw UsageError{QStringLiteral("device id '%1' is longer than 63 bytes").arg(id)};
  std::string user = context.Text("user").toStdString();
  auto given = context.GivenPassword();
  std::string password = given ? *given : context.AskPassword("Relay password: ");

  Adapter& adapter = context.LoadAdapter();
  if (ids.isEmpty()) {
    // The simulated devices of this adapter, when there is a simulator.
    if (Simulator* sim = context.Sim())
      for (int i = 0;; ++i) {
        auto device = sim->Device(adapter.traits().simFamily, i);
        if (!device) break;
        if (!device->id.empty()) ids << QString::fromStdString(device->id);
      }
    if (ids.isEmpty()) throw UsageError{QStringLiteral("give the device ids to ask for")};
  }

  Session session(adapter, context.out);
  session.Init();
  StatusLog log;
  KVSHOST_NEED(adapter, KVS_SetDevStatusChangeCallback)(&StatusLog::OnStatus, &log);
  // Type 3 stores the relay server; the export answers false by design even then.
  bool configured = KVSHOST_NEED(adapter, KVS_InitP2PServerAddress)(context.Text("server").toUtf8().constData(), 0,
                                                                    user.c_str(), password.c_str(), KVS_P2P_SERVER_HS_RELAY);
  context.out.Set("initP2PServerAddress", configured);

  std::vector<DevStateEntry> entries(static_cast<size_t>(ids.size()));
  for (int i = 0; i < ids.size(); ++i) {
    QByteArray id = ids[i].toUtf8();
    std::memcpy(entries[static_cast<size_t>(i)].deviceId, id.constData(), static_cast<size_t>(id.size()));
  }
  int result;
  {
    Deadline deadline(timeout, "KVS_HS_GerDevState");
    result = KVSHOST_NEED(adapter, KVS_HS_GerDevState)(entries.data(), static_cast<int>(entries.size()));
  }
  if (result == KVS_DEVSTATE_RELAY_UNREACHABLE)
    throw Failure(QStringLiteral("KVS_HS_GerDevState"), QStringLiteral("returned -1: the relay server is not reachable"));
  if (result != KVS_DEVSTATE_DONE)
    throw Failure(QStringLiteral("KVS_HS_GerDevState"), QStringLiteral("returned %1").arg(result));

  std::vector<std::pair<std::string, int>> changes;
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    changes = log.changes;
  }
  TextTable table({{"id", "DEVICE ID"}, {"state", "STATE", true}, {"reported", "CHANGE REPORTED"}});
  for (const DevStateEntry& entry : entries) {
    std::string id(entry.deviceId, strnlen(entry.deviceId, sizeof entry.deviceId));
    bool reported = false;
    for (const auto& change : changes) reported = reported || change.first == id;
    table.AddRow({QString::fromStdString(id), static_cast<int>(entry.onlineState), reported});
  }
  context.out.Table("devices", table);
  context.out.Set("statusCallbacks", static_cast<int>(changes.size()));
  return session.Finish();
}

}  // namespace kvshost
