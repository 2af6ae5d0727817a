// The commands' handlers and option sets; the table that names them is in commands.cpp.
#pragma once

#include <QCommandLineParser>

namespace kvshost {

// Declares the functions that the command table points to, so that the table can name handlers
// defined in other source files. An option function adds a command's options to the Qt parser
// before parsing, and the matching run function does the work from the context and returns an int
// exit code. CommandContext is only forward declared, since references need no more; a file that
// uses its members has to include its definition.
class CommandContext;

int RunExports(CommandContext& context);

void SearchOptions(QCommandLineParser& parser);
int RunSearch(CommandContext& context);

int RunInfo(CommandContext& context);
int RunTimeSync(CommandContext& context);

void LiveOptions(QCommandLineParser& parser);
int RunLive(CommandContext& context);

void RecordsOptions(QCommandLineParser& parser);
int RunRecords(CommandContext& context);
void PlaybackOptions(QCommandLineParser& parser);
int RunPlayback(CommandContext& context);
void DownloadOptions(QCommandLineParser& parser);
int RunDownload(CommandContext& context);

void PtzOptions(QCommandLineParser& parser);
int RunPtz(CommandContext& context);

void AlarmsOptions(QCommandLineParser& parser);
int RunAlarms(CommandContext& context);

void ConfigOptions(QCommandLineParser& parser);
int RunConfig(CommandContext& context);
void ConfigRecordsOptions(QCommandLineParser& parser);
int RunConfigRecords(CommandContext& context);

void RelayStateOptions(QCommandLineParser& parser);
int RunRelayState(CommandContext& context);

// One option set for both cloud commands: an option added here appears in cloud-login and
// cloud-devices alike.
void CloudOptions(QCommandLineParser& parser);
int RunCloudLogin(CommandContext& context);
int RunCloudDevices(CommandContext& context);

void CheckOptions(QCommandLineParser& parser);
int RunCheck(CommandContext& context);

int RunVendorLayouts(CommandContext& context);

void DemoOptions(QCommandLineParser& parser);
int RunDemo(CommandContext& context);

}  // namespace kvshost
