// The command framework: the table of commands, the options every command has (--adapter,
// --family, --json, --help), the device argument, and what a running command can ask for.
#pragma once

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "tools/kvshost/adapter.h"
#include "tools/kvshost/output.h"
#include "tools/kvshost/simulator.h"

namespace kvshost {

class CommandContext;

enum CommandTrait : unsigned {
  kTakesDevice = 1u,  // DEVICE argument with -u, -p and --login-type
};

struct CommandDef {
  const char* name;
  const char* summary;                       // one line for the command list
  const char* syntax;                        // what follows the name in the usage line
  unsigned traits;                           // CommandTrait bits
  void (*options)(QCommandLineParser& parser);  // the command's own options, may be null
  int (*run)(CommandContext& context);       // answers the exit code or throws Failure/UsageError
};

// The commands, in the order of the command list (commands.cpp).
const std::vector<CommandDef>& CommandTable();

// A device as the command line gives it: ADDRESS[:PORT] -u USER -p PASSWORD [--login-type N].
struct DeviceArgs {
  bool given = false;
  QString address;
  int port = 0;  // 0: the adapter's default port
  std::optional<QString> user;
  std::optional<std::string> password;  // -p, else the environment variable
  int loginType = 0;
};

// The device a command talks to, once defaults are filled in. The password is never shown.
struct DeviceTarget {
  std::string address;
  int port = 0;
  std::string user;
  std::string password;
  int loginType = 0;
  bool simulated = false;  // the first built-in simulated device, chosen because none was given

  QString Text() const;       // "192.0.2.10:6036, user admin"
  QJsonObject Json() const;   // address, port, user, loginType, simulated
};

// Environment variable a password can come from instead of -p.
inline constexpr const char* kPasswordVariable = "KVSHOST_PASSWORD";

// "ADDRESS[:PORT]"; throws UsageError.
void ParseAddress(const QString& text, QString& address, int& port);

class CommandContext {
 public:
  CommandContext(const CommandDef& command, QCommandLineParser& parser, Output& out, QString programDirectory);

  const CommandDef& command;
  QCommandLineParser& parser;
  Output& out;

  QStringList Positionals() const { return parser.positionalArguments(); }
  bool Has(const char* option) const { return parser.isSet(QString::fromLatin1(option)); }
  QString Text(const char* option) const { return parser.value(QString::fromLatin1(option)); }
  // An integer option (decimal or 0x hex) within [min, max]; the fallback when absent.
  int Int(const char* option, int fallback, int min, int max) const;
  std::optional<qint64> Time(const char* option) const;
  // Throws UsageError unless the count of positional arguments is within [min, max].
  void ExpectPositionals(int min, int max) const;

  // The password of -p, else of the environment variable; nothing when neither gives one.
  std::optional<std::string> GivenPassword() const;
  // Asks on the terminal without echo; UsageError when there is no terminal.
  std::string AskPassword(const char* prompt) const;

  // The device options, with DEVICE taken from `positional` (empty: none given).
  DeviceArgs Device(const QString& positional) const;

  // Loads the adapter chosen by --adapter (kvsdk by default) once; throws Failure.
  Adapter& LoadAdapter();
  Adapter& adapter() { return *m_adapter; }
  // Where kvshost lives: --adapter kvsdk means the library built beside it.
  const QString& programDirectory() const { return m_programDirectory; }
  // The simulator beside the loaded adapter, or null.
  Simulator* Sim();
  // Fills in the defaults: the first simulated device of the adapter when none is given,
  // the password from the prompt when neither -p nor the environment gave one.
  DeviceTarget Resolve(const DeviceArgs& args);

 private:
  QString m_programDirectory;
  std::unique_ptr<Adapter> m_adapter;
  std::unique_ptr<Simulator> m_sim;
  bool m_simLooked = false;
};

// Runs kvshost with its arguments (without the program name); answers the exit code.
int RunKvshost(const QStringList& arguments, const QString& programDirectory);

}  // namespace kvshost
