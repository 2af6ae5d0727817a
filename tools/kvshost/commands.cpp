// The table of kvshost's commands. To add one: write its handler (and option set) in the file
// of its area, declare both in commands.h, and add a row here.
#include "tools/kvshost/commands.h"

#include "tools/kvshost/cli.h"

namespace kvshost {

// Holds the program's commands as rows of constant data and hands them out as one shared vector. A
// row carries the command's name, its summary, the pattern of its arguments, its flags, the
// function that adds its options and the function that runs it. A null option function means the
// command has no options of its own, as with info and timesync. kTakesDevice marks the rows whose
// pattern starts with an optional [DEVICE]; the others carry 0. Rows are positional, so a value
// must stay in its column.
static const CommandDef kCommands[] = {
    {"exports", "the adapter's exports against the contract's list for it", "", 0, nullptr, RunExports},
    {"search", "find devices on the LAN (Kvs_SearchDevice)", "", 0, SearchOptions, RunSearch},
    {"info", "log in and show DevLoginInfo by field", "[DEVICE]", kTakesDevice, nullptr, RunInfo},
    {"live", "receive a live stream: blocks, bytes, rate; --out writes it", "[DEVICE]", kTakesDevice, LiveOptions, RunLive},
    {"records", "the record list of a channel and time range", "[DEVICE]", kTakesDevice, RecordsOptions, RunRecords},
    {"playback", "play a recorded file (--file N) or a time range", "[DEVICE]", kTakesDevice, PlaybackOptions, RunPlayback},
    {"download", "download a recorded file with progress and check it", "[DEVICE]", kTakesDevice, DownloadOptions,
     RunDownload},
    {"ptz", "send a PTZ command", "[DEVICE] COMMAND", kTakesDevice, PtzOptions, RunPtz},
    {"alarms", "print every MessageCallback (and event) for a while", "[DEVICE]", kTakesDevice, AlarmsOptions, RunAlarms},
    {"timesync", "set the device clock to this computer's time", "[DEVICE]", kTakesDevice, nullptr, RunTimeSync},
    {"config", "read or write a configuration record by field", "[DEVICE] get|set ID [NAME=VALUE...]", kTakesDevice, ConfigOptions,
     RunConfig},
    {"config-records", "the fields of each configuration id's record (no device)", "[ID]", 0, ConfigRecordsOptions,
     RunConfigRecords},
    {"relay-state", "online states at the HS relay server (kvsdk)", "[ID...]", 0, RelayStateOptions, RunRelayState},
    {"cloud-login", "log in to the cloud account service (kvsdk)", "", 0, CloudOptions, RunCloudLogin},
    {"cloud-devices", "list the cloud account's devices (kvsdk)", "", 0, CloudOptions, RunCloudDevices},
    {"check", "the site check: what works with a device through the adapter", "[DEVICE]",
     kTakesDevice, CheckOptions, RunCheck},
    {"vendor-layouts", "vendor records, constants, ordinals to compare (no device)", "", 0,
     nullptr, RunVendorLayouts},
    {"demo", "the tour of both adapters over the simulated devices", "", 0, DemoOptions, RunDemo},
};

// Gives every caller the same vector by reference, so the table may be kept and pointed into for
// the life of the program.
const std::vector<CommandDef>& CommandTable() {
  // Built from the array on the first call only; the language makes that first initialisation safe
  // when threads race for it.
  static const std::vector<CommandDef> table(std::begin(kCommands), std::end(kCommands));
  return table;
}

}  // namespace kvshost
