// `search`: LAN device discovery through Kvs_SearchDevice.
#include "tools/kvshost/search.h"

#include <QJsonArray>
#include <algorithm>
#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/codes.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"

namespace kvshost {

// A false answer is handed back in ok together with the entries, not thrown, so the caller decides
// what it means.
SearchResult SearchDevices(Adapter& adapter, int waitMs) {
  SearchResult result;
  // The call takes no capacity argument, so the buffer must have room for the contract's maximum
  // whatever the network holds.
  std::vector<DevSearchInfo> room(KVS_SEARCH_MAX_DEVICES);
  result.ok = KVSHOST_NEED(adapter, Kvs_SearchDevice)(room.data(), &result.reported, waitMs);
  // The adapter's count is not used as an index before it is clamped: -1 gives no entries, and a
  // count above the maximum gives the full buffer. Without this the range below could run past the
  // vector. The raw count stays in reported.
  const int count = std::clamp(result.reported, 0, static_cast<int>(KVS_SEARCH_MAX_DEVICES));
  result.devices.assign(room.begin(), room.begin() + count);
  return result;
}

void SearchOptions(QCommandLineParser& parser) {
  parser.addOption({"wait", "How long the adapter listens for answers, in ms (default 3000).", "MS", "3000"});
}

int RunSearch(CommandContext& context) {
  context.ExpectPositionals(0, 0);
  const int wait = context.Int("wait", 3000, 0, 600000);
  Adapter& adapter = context.LoadAdapter();
  Session session(adapter, context.out);
  session.Init();

  SearchResult found = SearchDevices(adapter, wait);
  const int count = static_cast<int>(found.devices.size());
  // The two differ only when the clamp changed the count. The warning comes before the check of
  // ok, so it also appears when the search failed.
  if (count != found.reported)
    context.out.Warn(QStringLiteral("Kvs_SearchDevice reported %1 devices; room was given for %2").arg(found.reported).arg(KVS_SEARCH_MAX_DEVICES));
  if (!found.ok) throw Failure(QStringLiteral("Kvs_SearchDevice"), QStringLiteral("returned false (%1 entries)").arg(count));

  // The offered password (hcsdk fills it from a setting) is a secret: only whether there is one.
  TextTable table({{"address", "ADDRESS"}, {"port", "PORT", true}, {"kind", "KIND"}, {"label", "LABEL"}, {"mac", "MAC"}});
  QJsonArray details;
  // Each device goes into both forms: a short row for the text table and a fuller object for JSON.
  for (int i = 0; i < count; ++i) {
    const DevSearchInfo& d = found.devices[static_cast<size_t>(i)];
    table.AddRow({FixedText(d.ipAddress), static_cast<int>(d.port), Cell(DeviceKindName(d.deviceKind), d.deviceKind),
                  FixedText(d.label), FixedText(d.macAddress)});
    details.append(QJsonObject{{"address", FixedText(d.ipAddress)},
                               {"label", FixedText(d.label)},
                               {"port", d.port},
                               {"kind", d.deviceKind},
                               {"kindName", DeviceKindName(d.deviceKind)},
                               {"user", FixedText(d.userName)},
                               {"passwordOffered", d.password[0] != '\0'},
                               {"adapterTag", d.adapterTag}});
  }
  context.out.Line(QStringLiteral("%1 device(s) answered within %2 ms").arg(count).arg(wait));
  // JSON output gets the devices array even when it is empty; text output leaves the table out
  // when nothing answered.
  if (context.out.json()) context.out.Set("devices", details);
  else if (count > 0) context.out.Table("devices", table);
  return session.Finish();
}

}  // namespace kvshost
