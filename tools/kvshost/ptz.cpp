// PTZ control: the command table and the `ptz` command.
#include "tools/kvshost/ptz.h"

#include <QJsonArray>
#include <memory>
#include <vector>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/live.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/terminal.h"

namespace kvshost {
namespace {

// Turns a command given by name or number into one or two Kvs_SendPtzCtrl calls on a logged-in
// device. RunPtz looks the word up in a static table, packs the options into a PtzParam, loads the
// adapter and logs in through a Session, opening a live view first where the adapter's traits ask
// for one. The table row then drives the rest: its code is sent, its family mask (kBoth is 1 | 2 =
// 3) decides whether a warning is printed, and its text becomes the result line. Failures travel
// as exceptions, so the steps after a send run only when it succeeded.
enum : unsigned { kKv = 1u, kHc = 2u, kBoth = kKv | kHc };

// Rows are found by content, not by position, so their order matters just for the list
// PtzCommandNames prints. FindPtzCommand hands out pointers into this array; they stay valid
// because it has static storage. The last column is printed as the result, and RunPtz replaces the
// literal --preset in the preset rows by the number, so that word must stay there.
static const PtzCommandDef kPtzCommands[] = {
    {"up", KVS_PTZ_TILT_UP, kBoth, "tilt up"},
    {"down", KVS_PTZ_TILT_DOWN, kBoth, "tilt down"},
    {"left", KVS_PTZ_PAN_LEFT, kBoth, "pan left"},
    {"right", KVS_PTZ_PAN_RIGHT, kBoth, "pan right"},
    {"zoom-in", KVS_PTZ_ZOOM_IN, kBoth, "zoom in"},
    {"zoom-out", KVS_PTZ_ZOOM_OUT, kBoth, "zoom out"},
    {"focus-near", KVS_PTZ_FOCUS_NEAR, kBoth, "focus near"},
    {"focus-far", KVS_PTZ_FOCUS_FAR, kBoth, "focus far"},
    {"iris-open", KVS_PTZ_IRIS_OPEN, kBoth, "iris open"},
    {"iris-close", KVS_PTZ_IRIS_CLOSE, kBoth, "iris close"},
    {"goto-preset", KVS_PTZ_GOTO_PRESET, kBoth, "go to preset --preset"},
    {"set-preset", KVS_PTZ_SET_PRESET, kBoth, "store the position as preset --preset"},
    {"clear-preset", KVS_PTZ_CLEAR_PRESET, kBoth, "clear preset --preset"},
    {"run-cruise", KVS_PTZ_RUN_CRUISE, kBoth, "run cruise route --route"},
    {"up-left", KVS_PTZ_UP_LEFT, kBoth, "move up-left"},
    {"up-right", KVS_PTZ_UP_RIGHT, kBoth, "move up-right"},
    {"down-left", KVS_PTZ_DOWN_LEFT, kBoth, "move down-left"},
    {"down-right", KVS_PTZ_DOWN_RIGHT, kBoth, "move down-right"},
    {"read-cruises", KVS_PTZ_READ_CRUISES, kHc, "read every cruise route"},
    {"add-point", KVS_PTZ_ADD_CRUISE_POINT, kBoth, "add --point to --route (--preset, --dwell, --speed)"},
    {"delete-point", KVS_PTZ_DELETE_CRUISE_POINT, kBoth, "delete --point of --route"},
    {"vendor-30", KVS_PTZ_VENDOR_ACTION_30, kKv, "vendor action 30"},
    {"auto-pan-start", KVS_PTZ_AUTO_PAN_START, kBoth, "start auto pan"},
    {"auto-pan-stop", KVS_PTZ_AUTO_PAN_STOP, kBoth, "stop auto pan"},
    {"vendor-22", KVS_PTZ_VENDOR_ACTION_22, kKv, "vendor action 22"},
    {"vendor-23", KVS_PTZ_VENDOR_ACTION_23, kKv, "vendor action 23"},
    {"vendor-24", KVS_PTZ_VENDOR_ACTION_24, kKv, "vendor action 24"},
    {"vendor-25", KVS_PTZ_VENDOR_ACTION_25, kKv, "vendor action 25"},
    {"track-record-start", KVS_PTZ_TRACK_RECORD_START, kHc, "start recording a track"},
    {"track-record-stop", KVS_PTZ_TRACK_RECORD_STOP, kHc, "stop recording a track"},
    {"track-run", KVS_PTZ_TRACK_RUN, kHc, "run the track"},
    {"track-stop", KVS_PTZ_TRACK_STOP, kHc, "stop the track"},
    {"light-on", KVS_PTZ_LIGHT_WIPER_ON, kHc, "light (or --wiper) on"},
    {"light-off", KVS_PTZ_LIGHT_WIPER_OFF, kHc, "light (or --wiper) off"},
    {"vendor-35", KVS_PTZ_VENDOR_ACTION_35, kKv, "vendor action 35"},
    {"vendor-32", KVS_PTZ_VENDOR_ACTION_32, kKv, "vendor action 32"},
};

}  // namespace

// Text that parses as an integer is compared with the codes alone, anything else with the names
// alone, case included: "30" looks for code 30, "vendor-30" for the name. Without a match the
// result is nullptr, which the caller must test.
const PtzCommandDef* FindPtzCommand(const QString& nameOrCode) {
  bool isNumber = false;
  int code = nameOrCode.toInt(&isNumber);
  for (const auto& command : kPtzCommands)
    if (isNumber ? command.code == code : nameOrCode == QLatin1String(command.name)) return &command;
  return nullptr;
}

// The adapter's family is one bit, tested against the row's mask: read-cruises has kHc (2), and 2
// & kKv (1) is 0, so a Kvsdk adapter is reported as not accepting it.
bool PtzAccepts(const PtzCommandDef& command, Family family) {
  return (command.families & (family == Family::Kvsdk ? kKv : kHc)) != 0;
}

QString PtzCommandNames() {
  QStringList names;
  for (const auto& command : kPtzCommands) names << QString::fromLatin1(command.name);
  return names.join(QStringLiteral(", "));
}

// A false answer becomes a Failure, so callers have no result to test. routes may be null unless
// the command reads cruises; then it must point to KVS_CRUISE_ROUTE_COUNT entries.
void SendPtz(Adapter& adapter, int login, int channel, int code, PtzParam& param, CruiseRoute* routes) {
  if (!KVSHOST_NEED(adapter, Kvs_SendPtzCtrl)(login, channel, code, &param, routes, 0, 0))
    throw Failure(QStringLiteral("Kvs_SendPtzCtrl"),
                  QStringLiteral("returned false for command %1 on channel %2").arg(code).arg(channel));
}

// ---------------------------------------------------------------------------------------------
// ptz [DEVICE] --channel C COMMAND [--speed N | --preset N ...]

void PtzOptions(QCommandLineParser& parser) {
  // The defaults "0" and "4" are repeated as numbers in RunPtz's context.Int calls; change both
  // places together.
  parser.addOption({"channel", "Channel, 0-based (default 0).", "C", "0"});
  parser.addOption({"speed", "Speed of a move, or of a cruise point (default 4).", "N", "4"});
  parser.addOption({"preset", "Preset number (preset commands, cruise points).", "N"});
  parser.addOption({"route", "Cruise route number.", "N"});
  parser.addOption({"point", "Cruise point index, 0-based.", "N"});
  parser.addOption({"dwell", "Dwell time of a cruise point.", "N"});
  parser.addOption({"wiper", "light-on / light-off act on the wiper instead of the light."});
  parser.addOption({"stop", "Send the command's stop action (stop flag 1)."});
  parser.addOption({"hold", "Start the action, wait MS milliseconds, then stop it.", "MS"});
}

int RunPtz(CommandContext& context) {
  context.ExpectPositionals(1, 2);
  QStringList positionals = context.Positionals();
  // With two words the first is the device and the last the command; a single word is the command,
  // and the device argument stays empty.
  DeviceArgs args = context.Device(positionals.size() == 2 ? positionals[0] : QString());
  const PtzCommandDef* command = FindPtzCommand(positionals.back());
  if (command == nullptr)
    throw UsageError{QStringLiteral("unknown PTZ command '%1' (one of: %2)").arg(positionals.back(), PtzCommandNames())};
  const int channel = context.Int("channel", 0, 0, 1023);
  // 0 means no hold, so --hold 0 sends the start action and no stop.
  const int hold = context.Int("hold", 0, 0, 600000);
  // --hold sends its own stop after the wait, while --stop would make the first call a stop
  // already.
  if (context.Has("hold") && context.Has("stop")) throw UsageError{QStringLiteral("give --hold or --stop, not both")};
  PtzParam param{};
  param.route = context.Int("route", 0, 0, 255);
  // For the light and wiper codes this field selects which of the two is switched, so a value from
  // --route is overwritten here.
  if (command->code == KVS_PTZ_LIGHT_WIPER_ON || command->code == KVS_PTZ_LIGHT_WIPER_OFF)
    param.route = context.Has("wiper") ? KVS_PTZ_SELECT_WIPER : 0;
  const bool presetCommand = command->code == KVS_PTZ_GOTO_PRESET || command->code == KVS_PTZ_SET_PRESET ||
                             command->code == KVS_PTZ_CLEAR_PRESET;
  if (presetCommand && !context.Has("preset")) throw UsageError{QStringLiteral("%1 needs --preset N").arg(command->name)};
  const bool cruisePoint = command->code == KVS_PTZ_ADD_CRUISE_POINT || command->code == KVS_PTZ_DELETE_CRUISE_POINT;
  // One field carries either a preset or a speed. Given --preset, or for a cruise point, it holds
  // the preset (1 if none was given), otherwise the speed: "left --speed 7" gives 7, "add-point
  // --point 2" gives 1.
  param.speedOrPreset = context.Has("preset") || cruisePoint ? context.Int("preset", 1, 0, 255) : context.Int("speed", 4, 0, 255);
  // Cruise points need this separate field because speedOrPreset holds their preset.
  param.pointSpeed = context.Int("speed", 4, 0, 255);
  param.dwellTime = context.Int("dwell", 0, 0, 65535);
  param.pointIndex = context.Int("point", 0, 0, 255);
  param.stopFlag = context.Has("stop") ? KVS_PTZ_ACTION_STOP : KVS_PTZ_ACTION_START;

  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  // A mismatch is just a warning. The command is still sent, and a refusal then surfaces as the
  // Failure from SendPtz.
  if (!PtzAccepts(*command, adapter.family()))
    context.out.Warn(QStringLiteral("%1 is not among the commands %2 accepts: expect a refusal")
                         .arg(QString::fromLatin1(command->name), QString::fromLatin1(adapter.traits().name)));

  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  if (adapter.traits().ptzNeedsLive) {
    // This adapter addresses the camera through the live view open on its channel.
    auto live = std::make_shared<LiveStream>(adapter, session.login(), channel, KVS_STREAM_MAIN);
    live->Start();
    // The lambda holds its own shared_ptr, so the live view outlives this block and is still open
    // during the sends below. It is registered after Start, so a view that failed to open is not
    // stopped.
    session.Defer([live] { live->Stop(); });
    context.out.Line(QStringLiteral("Live view %1 opened on channel %2: %3 addresses PTZ through it")
                         .arg(live->handle()).arg(channel).arg(QString::fromLatin1(adapter.traits().name)));
  }
  // Only the read command gets a buffer. For the others the vector is empty, a null pointer is
  // passed, and the route table further down is skipped.
  std::vector<CruiseRoute> routes(command->code == KVS_PTZ_READ_CRUISES ? KVS_CRUISE_ROUTE_COUNT : 0);
  SendPtz(adapter, session.login(), channel, command->code, param, routes.empty() ? nullptr : routes.data());
  QString what = QString::fromLatin1(command->what);
  if (presetCommand) what.replace(QStringLiteral("--preset"), QString::number(param.speedOrPreset));
  context.out.Line(QStringLiteral("%1 (code %2) on channel %3: done").arg(what).arg(command->code).arg(channel));
  // The stop repeats the same code and parameters with just the stop flag changed. SleepFor's
  // result is not tested, so the stop also goes out when the wait ends early.
  if (hold > 0) {
    SleepFor(hold);
    param.stopFlag = KVS_PTZ_ACTION_STOP;
    SendPtz(adapter, session.login(), channel, command->code, param);
    context.out.Line(QStringLiteral("stopped after %1 ms").arg(hold));
  }
  context.out.Set("ptz", QJsonObject{{"command", QString::fromLatin1(command->name)}, {"code", command->code},
                                     {"channel", channel}, {"held", hold}});
  if (!routes.empty()) {
    TextTable table({{"route", "ROUTE", true}, {"points", "POINTS", true}, {"list", "PRESET/SPEED/DWELL"}});
    for (size_t r = 0; r < routes.size(); ++r) {
      const CruiseRoute& route = routes[r];
      if (route.pointCount == 0) continue;
      QStringList points;
      // pointCount comes from the adapter; the second bound keeps the index inside the fixed array
      // if the count is larger.
      for (int p = 0; p < route.pointCount && p < KVS_CRUISE_POINT_COUNT; ++p) {
        const CruiseRoutePoint& point = route.points[p];
        points << QStringLiteral("%1/%2/%3").arg(point.presetNumber).arg(point.speed).arg(point.dwellTime);
      }
      table.AddRow({static_cast<int>(r + 1), static_cast<int>(route.pointCount), points.join(QStringLiteral(" "))});
    }
    // JSON output gets the table even when it is empty; text output gets a sentence instead.
    if (table.RowCount() == 0 && !context.out.json()) context.out.Line(QStringLiteral("No cruise route has points."));
    else context.out.Table("routes", table);
  }
  return session.Finish();
}

}  // namespace kvshost
