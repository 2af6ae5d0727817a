/*
 * Turns a command line into one run of one command and an exit code. RunKvshost finds the command
 * in the table, parses the options that fit its traits, and calls its run function with a
 * CommandContext; UsageError and Failure thrown on the way come back here and become exit codes.
 * The context first reads plain option values, then loads the adapter on demand, and the simulator
 * is looked for only beside a loaded adapter. Resolve joins these steps, so a command can go from
 * DeviceArgs straight to a complete DeviceTarget.
 */
#include "tools/kvshost/cli.h"
#include "tools/kvshost/trace.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>

#include "tools/kvshost/terminal.h"
#include "tools/kvshost/timetext.h"

namespace kvshost {
namespace {

void PrintText(std::FILE* stream, const QString& text) {
  QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

void AddCommonOptions(QCommandLineParser& parser, const CommandDef& command) {
  // In this mode -adapter means --adapter. The price is that short options cannot be bundled: -hu
  // is read as one option named hu, not as -h and -u.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOption({{"h", "help"}, "Show this help."});
  parser.addOption({"adapter", "The adapter: kvsdk or hcsdk (built beside kvshost) or the path of a library; "
                               "default kvsdk.", "NAME|PATH", "kvsdk"});
  parser.addOption({"family", "Which adapter's contract a library of another name follows: kvsdk or hcsdk.",
                    "FAMILY"});
  parser.addOption({"json", "Print one JSON document for scripts instead of tables."});
  parser.addOption({"trace", "Trace every call of the adapter into its vendor library to standard error, each line "
                             "marked 'trace| '."});
  // CommandContext::Device reads these three options, so a command that calls it needs this trait;
  // Qt prints a warning when an undefined option is queried.
  if (command.traits & kTakesDevice) {
    parser.addOption({{"u", "user"}, "User name on the device (default: the simulated device's, else admin).", "USER"});
    parser.addOption({{"p", "password"},
                      QStringLiteral("Password (also from %1, else asked without echo).").arg(kPasswordVariable),
                      "PASSWORD"});
    parser.addOption({"login-type", "Login type handed to Kvs_LoginDevice (kvsdk: low four bits select the "
                                    "method); default 0, direct.", "N", "0"});
  }
  // Runs last, and addOption refuses a name that is already taken. A command that defines its own
  // user or password option must therefore not carry kTakesDevice as well.
  if (command.options != nullptr) command.options(parser);
}

QString UsageLine(const CommandDef& command) {
  QString line = QStringLiteral("kvshost %1").arg(QString::fromLatin1(command.name));
  if (command.syntax != nullptr && *command.syntax != '\0') line += QLatin1Char(' ') + QString::fromLatin1(command.syntax);
  return line + QStringLiteral(" [options]");
}

QString CommandList() {
  QString text = QStringLiteral(
      "Usage: kvshost COMMAND [options]\n"
      "A host for the kvsdk and hcsdk adapters: loads one by path, binds its exports by\n"
      "name and drives a device (by default the adapter's first simulated device).\n\nCommands:\n");
  // leftJustified pads but does not cut: "cloud-devices" (13 characters) gets two spaces, while a
  // name of 15 or more would run straight into its summary.
  for (const auto& command : CommandTable())
    text += QStringLiteral("  %1%2\n").arg(QString::fromLatin1(command.name).leftJustified(15), QString::fromLatin1(command.summary));
  text += QStringLiteral("\nEvery command takes --adapter, --json, --trace and --help.\n"
                         "Exit codes: 0 ok, 1 a step failed, 2 usage.\n");
  return text;
}

}  // namespace

QString DeviceTarget::Text() const {
  return QStringLiteral("%1:%2, user %3").arg(QString::fromStdString(address)).arg(port).arg(QString::fromStdString(user));
}

QJsonObject DeviceTarget::Json() const {
  return QJsonObject{{"address", QString::fromStdString(address)},
                     {"port", port},
                     {"user", QString::fromStdString(user)},
                     {"loginType", loginType},
                     {"simulated", simulated}};
}

void ParseAddress(const QString& text, QString& address, int& port) {
  // The address is any run without colons or blanks, so "cam7" and "cam7:8000" match, but "cam7:"
  // and an IPv6 literal do not. At most five digits keeps toInt from overflowing; the range check
  // below then catches 0 and 65536 to 99999.
  static const QRegularExpression form(QStringLiteral("^([^:\\s]+)(?::([0-9]{1,5}))?$"));
  auto match = form.match(text);
  if (!match.hasMatch()) throw UsageError{QStringLiteral("bad device '%1': expected ADDRESS[:PORT]").arg(text)};
  address = match.captured(1);
  // 0 means that no port was given, and Resolve replaces it with a default. That is why an
  // explicit port 0 has to be refused.
  port = 0;
  if (!match.captured(2).isEmpty()) {
    port = match.captured(2).toInt();
    if (port < 1 || port > 65535) throw UsageError{QStringLiteral("bad port in '%1': 1 to 65535").arg(text)};
  }
}

// Keeps references to the command, the parser and the output, so all three must outlive the
// context.
CommandContext::CommandContext(const CommandDef& commandDef, QCommandLineParser& commandParser, Output& output,
                               QString programDirectory)
    : command(commandDef), parser(commandParser), out(output), m_programDirectory(std::move(programDirectory)) {}

int CommandContext::Int(const char* option, int fallback, int min, int max) const {
  // isSet is false for an option that only has its declared default, so the fallback decides then
  // and is not range-checked. Where addOption also names a default, as for login-type, the two
  // must be kept equal, or the help text will not match what happens.
  if (!Has(option)) return fallback;
  bool ok = false;
  // Base 0 reads 0x10 as 16 and also 010 as 8. Parsing into 64 bits lets a value too large for int
  // reach the range check instead of wrapping.
  qlonglong value = Text(option).toLongLong(&ok, 0);
  if (!ok || value < min || value > max)
    throw UsageError{QStringLiteral("--%1 wants a number from %2 to %3, not '%4'")
                         .arg(QString::fromLatin1(option)).arg(min).arg(max).arg(Text(option))};
  return static_cast<int>(value);
}

std::optional<qint64> CommandContext::Time(const char* option) const {
  if (!Has(option)) return std::nullopt;
  auto time = ParseTime(Text(option));
  // The upper bound is the largest signed 32-bit value. An absent option gives nullopt, a bad one
  // throws, so callers need not tell the two apart.
  if (!time || *time < 0 || *time > 0x7FFFFFFF)
    throw UsageError{QStringLiteral("--%1 wants a local time like 2026-12-01T08:00:00 (or seconds since 1970), "
                                    "not '%2'").arg(QString::fromLatin1(option), Text(option))};
  return time;
}

void CommandContext::ExpectPositionals(int min, int max) const {
  int n = static_cast<int>(Positionals().size());
  if (n < min) throw UsageError{QStringLiteral("missing argument: %1").arg(UsageLine(command))};
  // Index max is the first surplus argument: with max 1 and the arguments "a b", the message names
  // b.
  if (n > max) throw UsageError{QStringLiteral("unexpected argument '%1'").arg(Positionals().value(max))};
}

// An empty value still counts as given, whether from -p "" or from a variable that is set but
// empty; it suppresses the prompt.
std::optional<std::string> CommandContext::GivenPassword() const {
  if (Has("password")) return Text("password").toStdString();
  if (const char* env = std::getenv(kPasswordVariable)) return std::string(env);
  return std::nullopt;
}

std::string CommandContext::AskPassword(const char* prompt) const {
  auto typed = ReadSecret(prompt);
  if (!typed) throw UsageError{QStringLiteral("no password: give -p, set %1 or run on a terminal").arg(kPasswordVariable)};
  return *typed;
}

// Only collects what the user typed and loads no adapter. Port 0 and an unset user or password
// stay open until Resolve, which knows the adapter's defaults.
DeviceArgs CommandContext::Device(const QString& positional) const {
  DeviceArgs args;
  if (!positional.isEmpty()) {
    args.given = true;
    ParseAddress(positional, args.address, args.port);
  }
  if (Has("user")) args.user = Text("user");
  args.password = GivenPassword();
  args.loginType = Int("login-type", 0, -0x7FFFFFFF, 0x7FFFFFFF);
  return args;
}

Adapter& CommandContext::LoadAdapter() {
  // If Load throws, m_adapter stays empty and a later call tries again; once it is set, each call
  // returns the same adapter.
  if (!m_adapter) {
    AdapterChoice choice = ChooseAdapter(Text("adapter"), m_programDirectory, Text("family"));
    m_adapter = Adapter::Load(choice.path, choice.family);
    out.Set("adapter", QString::fromLatin1(m_adapter->traits().name));
    out.Set("library", QString::fromStdString(m_adapter->path()));
    QStringList missing = m_adapter->Missing();
    // Missing exports do not stop the load; they give a single warning, which is held back for the
    // command named "exports".
    if (!missing.isEmpty() && std::string(command.name) != "exports") {
      out.Warn(QStringLiteral("%1 lacks %2 export(s) of the contract: %3")
                   .arg(QString::fromStdString(BaseNameOf(m_adapter->path()))).arg(missing.size()).arg(missing.join(", ")));
    }
  }
  return *m_adapter;
}

Simulator* CommandContext::Sim() {
  // The lookup is spent only once an adapter is loaded. A call before that returns null and leaves
  // a later one free to search; after the search, a null result is remembered too.
  if (!m_simLooked && m_adapter) {
    m_simLooked = true;
    m_sim = Simulator::FindIn(m_adapter->directory());
  }
  return m_sim.get();
}

DeviceTarget CommandContext::Resolve(const DeviceArgs& args) {
  Adapter& adapter = LoadAdapter();
  DeviceTarget target;
  target.loginType = args.loginType;
  if (args.given) {
    target.address = args.address.toStdString();
    target.port = args.port != 0 ? args.port : adapter.traits().defaultPort;
    target.user = args.user.value_or(QStringLiteral("admin")).toStdString();
  } else {
    // Without a DEVICE, everything starts from simulated device 0 of the adapter's family, and -u
    // or a given password replaces single values of it.
    Simulator* sim = Sim();
    std::optional<SimDevice> device = sim != nullptr ? sim->Device(adapter.traits().simFamily, 0) : std::nullopt;
    if (!device)
      throw UsageError{QStringLiteral("no DEVICE given and no simulated %1 device beside the adapter: give "
                                      "ADDRESS[:PORT] -u USER -p PASSWORD").arg(QString::fromLatin1(adapter.traits().name))};
    target.address = device->address;
    target.port = args.port != 0 ? args.port : device->port;
    target.user = args.user ? args.user->toStdString() : device->user;
    target.password = device->password;
    target.simulated = true;
  }
  // A password from -p or the environment wins on both paths, so a set KVSHOST_PASSWORD also
  // replaces the simulated device's own. The prompt comes only for a device the user named.
  if (args.password) {
    target.password = *args.password;
  } else if (args.given) {
    target.password = AskPassword("Password: ");
  }
  out.Set("device", target.Json());
  return target;
}

int RunKvshost(const QStringList& arguments, const QString& programDirectory) {
  // Asking for help prints the list to standard output and succeeds; giving no arguments prints
  // the same list to standard error and counts as a usage error.
  if (arguments.isEmpty() || arguments.front() == QLatin1String("-h") || arguments.front() == QLatin1String("--help") ||
      arguments.front() == QLatin1String("help")) {
    PrintText(arguments.isEmpty() ? stderr : stdout, CommandList());
    return arguments.isEmpty() ? kExitUsage : kExitOk;
  }
  const QString name = arguments.front();
  const CommandDef* command = nullptr;
  for (const auto& candidate : CommandTable())
    if (name == QLatin1String(candidate.name)) command = &candidate;
  if (command == nullptr) {
    PrintText(stderr, QStringLiteral("kvshost: unknown command '%1'\n\n").arg(name) + CommandList());
    return kExitUsage;
  }

  QCommandLineParser parser;
  QString description = QString::fromLatin1(command->summary);
  if (command->traits & kTakesDevice)
    description += QStringLiteral("\n\nDEVICE is ADDRESS[:PORT] (an IP address or a device id); without it the command "
                                  "uses the first simulated device of the adapter, when the simulator is installed "
                                  "beside it.");
  description += QStringLiteral("\nExit codes: 0 ok, 1 a step failed, 2 usage.");
  parser.setApplicationDescription(Wrap(description, kTerminalColumns).join(QLatin1Char('\n')));
  AddCommonOptions(parser, *command);
  QStringList argv = arguments;
  // QCommandLineParser takes the first element as the program name and does not parse it. Reusing
  // the command's slot keeps its name out of the positionals: "cloud-login -u bob" is parsed as
  // "-u bob".
  argv.front() = QStringLiteral("kvshost ") + name;
  // Looked up in the raw arguments because the Output has to exist before parsing, so that it can
  // report a failed parse.
  const bool json = arguments.contains(QStringLiteral("--json"));
  Output out(name, json);
  // parse() only reports an error, whereas process() would print it and exit the program itself,
  // bypassing out.Finish.
  if (!parser.parse(argv)) {
    out.Usage(parser.errorText());
    return out.Finish(kExitUsage);
  }
  // Answered before tracing starts or an adapter can load, and printed directly, so help is plain
  // text even with --json.
  if (parser.isSet(QStringLiteral("help"))) {
    QString help = parser.helpText();
    // Qt puts the program name and "[options]" first; show the command's own usage line.
    int lineEnd = help.indexOf(QLatin1Char('\n'));
    // mid starts at the newline itself, so the rest of Qt's text follows on its own line.
    help = QStringLiteral("Usage: ") + UsageLine(*command) + help.mid(lineEnd);
    PrintText(stdout, help);
    return kExitOk;
  }

  // Comes before command->run, the first point at which an adapter can be loaded.
  if (parser.isSet(QStringLiteral("trace"))) StartVendorTrace();
  // kvsdk writes lines of its own to standard output; they must not end up inside the document.
  out.KeepStandardOutputForTheDocument();
  // Declared after the parser and out, so it is destroyed before them. The adapter it owns is
  // still loaded while Finish runs.
  CommandContext context(*command, parser, out, programDirectory);
  // Commands report errors by throwing: UsageError ends with the usage code, Failure with the
  // failed code. Another exception type is not handled here.
  try {
    return out.Finish(command->run(context));
  } catch (const UsageError& error) {
    out.Usage(error.message);
    return out.Finish(kExitUsage);
  } catch (const Failure& failure) {
    out.Fail(failure);
    return out.Finish(kExitFailed);
  }
}

}  // namespace kvshost
