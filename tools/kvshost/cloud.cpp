// Cloud account commands (kvsdk): `cloud-login` and `cloud-devices`.
#include <QJsonArray>
#include <algorithm>
#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/simulator.h"
#include "tools/kvshost/terminal.h"

namespace kvshost {
namespace {

struct CloudAccount {
  std::string user;
  std::string password;
};

// The account given, or with none the cloud account the simulated devices are registered to.
CloudAccount ReadAccount(CommandContext& context) {
  CloudAccount account;
  auto given = context.GivenPassword();
  if (!context.Has("user")) {
    std::optional<std::string> registered;
    // The adapter must be loaded before Sim() is called, since Sim() returns null until then. The
    // loop below asks the devices in index order and stops at the first that has a "cloud-account"
    // value, or at the first index without a device.
    const char* family = context.LoadAdapter().traits().simFamily;
    if (Simulator* sim = context.Sim())
      for (int i = 0; !registered; ++i) {
        auto device = sim->Device(family, i);
        if (!device) break;
        registered = sim->Get(device->address, "cloud-account");
      }
    // The value holds user and password separated by the first space, so "bob my pass" gives user
    // bob and password "my pass". No simulator, no registered account and a value without a space
    // all end in the same usage error.
    const size_t space = registered ? registered->find(' ') : std::string::npos;
    if (space == std::string::npos)
      throw UsageError{QStringLiteral("-u USER is required: no simulated device beside the adapter names a cloud account")};
    account.user = registered->substr(0, space);
    // A password from -p or the environment wins over the registered one here as well.
    account.password = given ? *given : registered->substr(space + 1);
    return account;
  }
  account.user = context.Text("user").toStdString();
  account.password = given ? *given : context.AskPassword("Cloud password: ");
  return account;
}

// Logs in to the cloud account service; the service is released again by KVS_Importend.
void CloudLogin(Session& session, CommandContext& context, const CloudAccount& account) {
  Adapter& adapter = session.adapter();
  // Deferred before the login is tried, so the release is already registered when KVS_LoginKvUser
  // returns false and Failure is thrown. The lambda copies the function pointer because it
  // outlives this call.
  auto importEnd = KVSHOST_NEED(adapter, KVS_Importend);
  session.Defer([importEnd] { importEnd(); });
  if (!KVSHOST_NEED(adapter, KVS_LoginKvUser)(account.user.c_str(), account.password.c_str()))
    throw Failure(QStringLiteral("KVS_LoginKvUser"), QStringLiteral("returned false: the cloud service refused the login"));
  context.out.Field(QStringLiteral("Cloud login"), QStringLiteral("accepted for %1").arg(QString::fromStdString(account.user)),
                    QStringLiteral("cloudUser"), QString::fromStdString(account.user));
}

}  // namespace

void CloudOptions(QCommandLineParser& parser) {
  // The names must stay "user" and "password": ReadAccount and GivenPassword look them up by
  // these.
  parser.addOption({{"u", "user"}, "Cloud account user name (default: the simulated devices' cloud account).", "USER"});
  parser.addOption({{"p", "password"}, QStringLiteral("Cloud account password (also from %1, else asked).").arg(kPasswordVariable),
                    "PASSWORD"});
  parser.addOption({"page", "Only this page (0-based); default: every page.", "N"});
  parser.addOption({"page-size", "Devices per page (default 20).", "N", "20"});
  parser.addOption({"account", "Account argument of the device list, handed to the service as a text (default: the user).", "TEXT"});
}

int RunCloudLogin(CommandContext& context) {
  context.ExpectPositionals(0, 0);
  // Read before the session is initialised, so a missing user or password ends the command before
  // Init or a login has happened.
  CloudAccount account = ReadAccount(context);
  Adapter& adapter = context.LoadAdapter();
  Session session(adapter, context.out);
  session.Init();
  CloudLogin(session, context, account);
  return session.Finish();
}

int RunCloudDevices(CommandContext& context) {
  context.ExpectPositionals(0, 0);
  CloudAccount account = ReadAccount(context);
  const int pageSize = context.Int("page-size", 20, 1, 1000);
  // Kept apart from the page number because --page 0 means just the first page, while leaving the
  // option out also starts at 0 but goes on to the end.
  const bool onePage = context.Has("page");
  const int firstPage = context.Int("page", 0, 0, 100000);
  // The service receives a raw pointer into this buffer, so it has to stay alive and unchanged for
  // the whole loop.
  QByteArray accountText =
      (context.Has("account") ? context.Text("account") : QString::fromStdString(account.user)).toUtf8();
  Adapter& adapter = context.LoadAdapter();
  Session session(adapter, context.out);
  session.Init();
  CloudLogin(session, context, account);

  auto list = KVSHOST_NEED(adapter, KVS_GetKvDevList);
  TextTable table({{"name", "NAME"}, {"id", "DEVICE ID"}, {"kind", "KIND", true}});
  int total = 0;
  // The limit of 1000 pages ends the loop even if the reported count never falls.
  for (int page = firstPage; page < firstPage + 1000; ++page) {
    // Must hold pageSize entries, because that is the capacity announced to the call below.
    std::vector<CloudDevInfo> devices(static_cast<size_t>(pageSize));
    int count = 0;
    if (!list(reinterpret_cast<KvsOpaqueArg>(accountText.constData()), page, pageSize, devices.data(), &count))
      throw Failure(QStringLiteral("KVS_GetKvDevList"), QStringLiteral("returned false for page %1").arg(page));
    // The count is the total less the devices of earlier pages: negative past the last page.
    int onThisPage = std::clamp(count, 0, pageSize);
    for (int i = 0; i < onThisPage; ++i) {
      const CloudDevInfo& d = devices[static_cast<size_t>(i)];
      table.AddRow({FixedText(d.name), FixedText(d.deviceId), static_cast<int>(d.kind)});
    }
    total += onThisPage;
    // With 45 devices and a page size of 20, count is 45, 25 and 5, so pages of 20, 20 and 5 rows
    // are added and the loop stops at 5. With 40 devices it stops at count 20, without asking for
    // an empty third page. With --page 5 and 45 devices count is -55, clamped to 0 rows.
    if (onePage || count <= pageSize) break;
  }
  // With --page this is the number of devices on that page, not in the account.
  context.out.Line(QStringLiteral("%1 device(s)").arg(total));
  context.out.Table("devices", table);
  return session.Finish();
}

}  // namespace kvshost
