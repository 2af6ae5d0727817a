// Login and what it tells: `info`, and `timesync`, which sets the device clock.
#include "tools/kvshost/device.h"

#include <cstddef>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/codes.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"

namespace kvshost {
namespace {

// Bit flags, so one table row can belong to both adapter families by or-ing them.
enum : unsigned { kKv = 1u, kHc = 2u };

// One row of the login description. The table and JSON functions both walk the same array of
// these, so a field added there appears in both.
struct LoginField {
  const char* key;
  const char* label;
  // Taken with offsetof, so the OFFSET column follows the layout of DevLoginInfo as compiled here.
  size_t offset;
  unsigned families;  // which adapters write it
  // The lambdas capture nothing, which lets them convert to this plain function pointer. Each
  // casts its member to int, so members of different types share one signature.
  int (*get)(const DevLoginInfo& info);
};

// The order here is the row order of the printed table. The keys become JSON member names, so
// renaming one changes the output, and a repeated key would overwrite the earlier value in the
// JSON object.
static const LoginField kLoginFields[] = {
    {"channelCount", "video channels (analog + IP)", offsetof(DevLoginInfo, channelCount), kKv | kHc,
     [](const DevLoginInfo& i) { return static_cast<int>(i.channelCount); }},
    {"alarmInCount", "alarm inputs", offsetof(DevLoginInfo, alarmInCount), kKv | kHc,
     [](const DevLoginInfo& i) { return static_cast<int>(i.alarmInCount); }},
    {"alarmOutCount", "alarm outputs", offsetof(DevLoginInfo, alarmOutCount), kKv | kHc,
     [](const DevLoginInfo& i) { return static_cast<int>(i.alarmOutCount); }},
    {"audioChannelCount", "audio channels (kvsdk, NVR: IP channels)", offsetof(DevLoginInfo, audioChannelCount),
     kKv | kHc, [](const DevLoginInfo& i) { return static_cast<int>(i.audioChannelCount); }},
    {"ipChannelCount", "IP channels", offsetof(DevLoginInfo, ipChannelCount), kKv,
     [](const DevLoginInfo& i) { return static_cast<int>(i.ipChannelCount); }},
    {"deviceInfoCount", "further device count", offsetof(DevLoginInfo, deviceInfoCount), kKv,
     [](const DevLoginInfo& i) { return static_cast<int>(i.deviceInfoCount); }},
    {"deviceKind", "device kind", offsetof(DevLoginInfo, deviceKind), kKv | kHc,
     [](const DevLoginInfo& i) { return static_cast<int>(i.deviceKind); }},
    {"loginStatusFlag", "login status flag", offsetof(DevLoginInfo, loginStatusFlag), kKv,
     [](const DevLoginInfo& i) { return static_cast<int>(i.loginStatusFlag); }},
    {"zero36", "word 36 (written as 0)", offsetof(DevLoginInfo, zero36), kKv,
     [](const DevLoginInfo& i) { return static_cast<int>(i.zero36); }},
    {"deviceInfoWord40", "device information word 40", offsetof(DevLoginInfo, deviceInfoWord40), kKv,
     [](const DevLoginInfo& i) { return static_cast<int>(i.deviceInfoWord40); }},
    {"deviceInfoWord44", "device information word 44", offsetof(DevLoginInfo, deviceInfoWord44), kKv,
     [](const DevLoginInfo& i) { return static_cast<int>(i.deviceInfoWord44); }},
};

// Every family other than Kvsdk maps to kHc, so a third family would need a flag and a case of its
// own here.
unsigned Bit(Family family) { return family == Family::Kvsdk ? kKv : kHc; }

}  // namespace

// Filters kLoginFields by the family's flag and adds one row per remaining field, with the label,
// the value and the byte offset.
TextTable LoginInfoTable(Family family, const DevLoginInfo& info) {
  TextTable table({{"field", "FIELD"}, {"value", "VALUE", true}, {"offset", "OFFSET", true}});
  for (const auto& field : kLoginFields) {
    // A field that the family does not write is left out rather than shown with a value the
    // adapter never set.
    if ((field.families & Bit(family)) == 0) continue;
    int value = field.get(info);
    QString label = QString::fromLatin1(field.label);
    // Cuts a remark that applies to kvsdk only: "audio channels (kvsdk, NVR: IP channels)" becomes
    // "audio channels". A label without that text comes back whole.
    if (family == Family::Hcsdk) label = label.section(QStringLiteral(" (kvsdk"), 0, 0);
    // The key is a const char pointer, so it is wrapped in std::string to compare the text and not
    // the address. The device kind is shown as its number followed by its name in brackets.
    QString shown = std::string(field.key) == "deviceKind"
                        ? QStringLiteral("%1 (%2)").arg(value).arg(DeviceKindName(value))
                        : QString::number(value);
    table.AddRow({label, Cell(shown, value), static_cast<int>(field.offset)});
  }
  return table;
}

// Uses the same filter as the table, but gives plain numbers under the field keys, so the device
// kind carries no name here.
QJsonObject LoginInfoJson(Family family, const DevLoginInfo& info) {
  QJsonObject object;
  for (const auto& field : kLoginFields)
    if (field.families & Bit(family)) object.insert(QString::fromLatin1(field.key), field.get(info));
  return object;
}

// info [DEVICE]
int RunInfo(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  // value(0) gives an empty string when no DEVICE was typed, so the argument may be left out.
  DeviceArgs args = context.Device(context.Positionals().value(0));
  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  context.out.Field(QStringLiteral("Logged in to ") + target.Text(), QStringLiteral("login handle %1").arg(session.login()),
                    QStringLiteral("login"), session.login());
  TextTable table = LoginInfoTable(adapter.family(), session.info());
  context.out.Line(QStringLiteral("DevLoginInfo (fields %1 writes):").arg(QString::fromLatin1(adapter.traits().name)));
  // JSON output gets one object keyed by field name in place of the table's rows; both go under
  // "info".
  if (context.out.json()) context.out.Set("info", LoginInfoJson(adapter.family(), session.info()));
  else context.out.Table("info", table);
  return session.Finish();
}

// timesync [DEVICE]
int RunTimeSync(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  DeviceArgs args = context.Device(context.Positionals().value(0));
  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  // Needs the handle of a completed login. On false the exception leaves before Finish(), and the
  // success line below is not written.
  if (!KVSHOST_NEED(adapter, Kvs_SynDeviceTime)(session.login()))
    throw Failure(QStringLiteral("Kvs_SynDeviceTime"), QStringLiteral("returned false: the device clock was not set"));
  context.out.Field(QStringLiteral("Device clock"), QStringLiteral("set to this computer's local time"),
                    QStringLiteral("synchronised"), true);
  return session.Finish();
}

}  // namespace kvshost
