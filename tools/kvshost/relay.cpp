// `relay-state`: online states of devices at the HS relay server (kvsdk).
#include <QJsonArray>
#include <cstring>
#include <mutex>
#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/simulator.h"
#include "tools/kvshost/terminal.h"

namespace kvshost {
namespace {

// DevStatusCallback: called on the thread of KVS_HS_GerDevState for every state that changed,
// and by the vendor library with its own status reports.
struct StatusLog {
  // OnStatus can run on the query's thread or on a thread of the vendor library while the command
  // reads the list, so every use of changes takes this lock.
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> changes;

  static void KVS_CALLBACK OnStatus(const DevStateEntry* device, int state, void* user) {
    auto* log = static_cast<StatusLog*>(user);
    // strnlen stops at the array's end, since an id that fills the whole array would have no
    // terminating zero. A null device still adds an entry, so the callback is counted.
    std::string id = device != nullptr ? std::string(device->deviceId, strnlen(device->deviceId, sizeof device->deviceId)) : "";
    std::lock_guard<std::mutex> lock(log->mutex);
    log->changes.emplace_back(id, state);
  }
};

}  // namespace

void RelayStateOptions(QCommandLineParser& parser) {
  parser.addOption({"server",
                    "The HS relay server's address (the service's port is fixed by the adapter); default: the "
                    "simulated relay server, with its account.",
                    "ADDRESS"});
  parser.addOption({{"u", "user"}, "Relay server user.", "USER"});
  parser.addOption({{"p", "password"}, QStringLiteral("Relay server password (also from %1, else asked).").arg(kPasswordVariable),
                    "PASSWORD"});
  parser.addOption({"timeout", "Give up when the state query has not returned after S seconds (default 60).", "S", "60"});
}

// relay-state ID... --server ADDRESS -u USER -p PASSWORD
int RunRelayState(CommandContext& context) {
  const int timeout = context.Int("timeout", 60, 1, 3600);
  QStringList ids = context.Positionals();
  // The limit is on UTF-8 bytes, not characters, because the id is later copied into the fixed
  // deviceId array. An id exactly as long as the array is refused too, which keeps one byte for
  // the terminator. With the 63 bytes named in the message, 32 two-byte characters make 64 bytes
  // and do not fit.
  for (const QString& id : ids)
    if (id.toUtf8().size() >= static_cast<int>(sizeof(DevStateEntry::deviceId)))
      throw UsageError{QStringLiteral("device id '%1' is longer than 63 bytes").arg(id)};

  Adapter& adapter = context.LoadAdapter();
  // With no server given, the simulated relay server and its first account, as a device
  // command uses the first simulated device.
  QString server = context.Text("server");
  std::string user = context.Text("user").toStdString();
  // The password is settled in three steps: the one given, else the simulated account's, else a
  // prompt.
  std::optional<std::string> password = context.GivenPassword();
  if (!context.Has("server")) {
    Simulator* sim = context.Sim();
    // A missing simulator and a simulator without a relay service both end as nullopt, so one
    // usage error covers both.
    std::optional<std::string> address = sim != nullptr ? sim->ServiceGet("relay", "address") : std::nullopt;
    if (!address)
      throw UsageError{QStringLiteral("--server ADDRESS is required: there is no simulated relay server beside the adapter")};
    server = QString::fromStdString(*address);
    std::string account = sim->ServiceGet("relay", "user").value_or("");
    // The account text is split at its first space: "ann x y" gives user "ann" and password "x y".
    // Without a space, substr takes the whole text as the user and no password is set.
    const size_t space = account.find(' ');
    if (!context.Has("user")) user = account.substr(0, space);
    // The account's password belongs to the account's own user name. When a different user was
    // given without a password, it is not used and the prompt below asks instead.
    if (!password && !context.Has("user") && space != std::string::npos) password = account.substr(space + 1);
  }
  if (!password) password = context.AskPassword("Relay password: ");
  if (ids.isEmpty()) {
    // The simulated devices of this adapter, when there is a simulator.
    if (Simulator* sim = context.Sim())
      for (int i = 0;; ++i) {
        // The number of devices is not known beforehand, so the loop runs until an index has no
        // device. Devices without an id are skipped, as the query goes by id.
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
  bool configured = KVSHOST_NEED(adapter, KVS_InitP2PServerAddress)(server.toUtf8().constData(), 0, user.c_str(),
                                                                    password->c_str(), KVS_P2P_SERVER_HS_RELAY);
  // The answer is only recorded; a false here does not stop the command.
  context.out.Set("initP2PServerAddress", configured);
  context.out.Set("server", server);

  // The entries start out zeroed, and every id was checked to be shorter than its array, so the
  // copy below leaves a terminating zero behind each one.
  std::vector<DevStateEntry> entries(static_cast<size_t>(ids.size()));
  for (int i = 0; i < ids.size(); ++i) {
    QByteArray id = ids[i].toUtf8();
    std::memcpy(entries[static_cast<size_t>(i)].deviceId, id.constData(), static_cast<size_t>(id.size()));
  }
  int result;
  {
    // The inner block ends the deadline as soon as the call returns, so the time spent on building
    // the output does not count against it.
    Deadline deadline(timeout, "KVS_HS_GerDevState");
    result = KVSHOST_NEED(adapter, KVS_HS_GerDevState)(entries.data(), static_cast<int>(entries.size()));
  }
  // An unreachable relay gets its own message, other unexpected results show their number. Either
  // throw leaves the closing to the session's destructor.
  if (result == KVS_DEVSTATE_RELAY_UNREACHABLE)
    throw Failure(QStringLiteral("KVS_HS_GerDevState"), QStringLiteral("returned -1: the relay server is not reachable"));
  if (result != KVS_DEVSTATE_DONE)
    throw Failure(QStringLiteral("KVS_HS_GerDevState"), QStringLiteral("returned %1").arg(result));

  std::vector<std::pair<std::string, int>> changes;
  {
    // The list is copied under the lock because callbacks may still arrive while the session is
    // open; the table is then built without holding it.
    std::lock_guard<std::mutex> lock(log.mutex);
    changes = log.changes;
  }
  TextTable table({{"id", "DEVICE ID"}, {"state", "STATE", true}, {"reported", "CHANGE REPORTED"}});
  for (const DevStateEntry& entry : entries) {
    std::string id(entry.deviceId, strnlen(entry.deviceId, sizeof entry.deviceId));
    bool reported = false;
    // Several changes of one device still make one true in its row, while statusCallbacks counts
    // each callback. If A changed twice and B not at all, the rows show true and false and the
    // count is 2.
    for (const auto& change : changes) reported = reported || change.first == id;
    table.AddRow({QString::fromStdString(id), static_cast<int>(entry.onlineState), reported});
  }
  context.out.Table("devices", table);
  context.out.Set("statusCallbacks", static_cast<int>(changes.size()));
  return session.Finish();
}

}  // namespace kvshost
