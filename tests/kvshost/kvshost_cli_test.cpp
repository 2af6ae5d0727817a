// kvshost run as a host runs it: exit codes, the export report, error texts and the demo summary.
// Tests of a real adapter are skipped, with the reason, only while that library is not built.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "contract/kvs_exports.h"
#include "sim/hcnetsdk/stream_format.h"
#include "tests/common/recorded_file.h"
#include "tests/kvshost/kvshost_run.h"
#include "tools/kvshost/library.h"
#include "tools/kvshost/records.h"
#include "tools/kvshost/simulator.h"

namespace {

using kvshost_test::HostRun;

// Runs the program once through the shared helper and returns its exit code, both output texts and
// the parsed JSON. `extra` carries environment variables for that run, such as the password in the
// WrongPassword tests; by default there are none.
HostRun Kvshost(const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment()) {
  return kvshost_test::RunKvshost(arguments, extra, 280000);
}

QString BinDirectory() { return QFileInfo(QStringLiteral(KVSHOST_PROGRAM)).absolutePath(); }

// Takes the bare library name, such as "kvsdk", and leaves the file name to kvshost::Library. The
// path is returned whether or not the file exists, so callers check that themselves.
QString AdapterFile(const char* name) {
  return BinDirectory() + QLatin1Char('/') + QString::fromStdString(kvshost::Library::FileName(name));
}

// The width of an output line, without the carriage return of Windows' text-mode line end.
int Width(const QString& line) { return static_cast<int>(line.size()) - (line.endsWith(QLatin1Char('\r')) ? 1 : 0); }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would run on. Use it directly in a test body,
// with a semicolon after it. The argument is evaluated more than once, so pass a plain name.
#define SKIP_UNLESS_BUILT(name)                                                                   \
  if (!QFileInfo::exists(AdapterFile(name)))                                                      \
  GTEST_SKIP() << name << " is not built yet (" << AdapterFile(name).toStdString()               \
               << " is absent); this test runs once it lands"

// What the contract says each library exports, from the export lists themselves.
QSet<QString> ContractSet(const std::string& adapter) {
  // A set, because the comparisons are about which names are present; the order in which kvshost
  // lists them is left open.
  QSet<QString> names;
// The export lists are macros that apply the macro they are given to each entry. This one ignores
// the result type and the parameters and keeps the name as text, so the entry for Kvs_InitSDK
// becomes names.insert(QStringLiteral("Kvs_InitSDK")). A function added to the contract's lists is
// thereby expected here without an edit.
#define KVSHOST_TEST_NAME(result, name, params) names.insert(QStringLiteral(#name));
  // KVS_MouseClick comes from a list of its own and goes in under its contract name for both
  // families. The decorated symbol of hcsdk does not belong in this set, as the report keeps name
  // and symbol apart.
  KVS_SHARED_EXPORTS(KVSHOST_TEST_NAME)
  KVS_MOUSECLICK_EXPORT(KVSHOST_TEST_NAME)
  if (adapter == "kvsdk") {
    // Without this condition hcsdk would be expected to export functions that the contract asks of
    // kvsdk alone.
    KVS_KVSDK_ONLY_EXPORTS(KVSHOST_TEST_NAME)
  }
#undef KVSHOST_TEST_NAME
  return names;
}

// Collects the names of the entries whose "status" equals the given text. An entry without a
// status reads as an empty string and is left out, and a name listed twice counts once.
QSet<QString> Names(const QJsonArray& exports, const QString& status) {
  QSet<QString> names;
  for (const auto& entry : exports)
    if (entry.toObject().value("status").toString() == status) names.insert(entry.toObject().value("name").toString());
  return names;
}

// Text for failure messages, with each output cut to its first 4000 characters. The two outputs go
// into one arg() call, which fills both places in a single pass; in two chained calls, a "%3"
// occurring in stdout would be taken for a placeholder.
QString Describe(const HostRun& run) {
  return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(run.exit).arg(run.out.left(4000), run.err.left(4000));
}

// ---------------------------------------------------------------------------------------------

class ExportsOfAdapter : public ::testing::TestWithParam<const char*> {};

// Exit code 0 goes with a complete match: found equals the contract's set, and the missing and
// unexpected lists are both empty. Checking the two lists as well shows that the report's parts
// agree with one another.
TEST_P(ExportsOfAdapter, ListsExactlyTheContractSet) {
  const std::string adapter = GetParam();
  SKIP_UNLESS_BUILT(GetParam());
  HostRun run = Kvshost({"exports", "--adapter", QString::fromStdString(adapter), "--json"});
  ASSERT_EQ(run.exit, 0) << Describe(run).toStdString();
  QJsonArray exports = run.json.value("exports").toArray();
  EXPECT_EQ(Names(exports, "found"), ContractSet(adapter));
  EXPECT_TRUE(run.json.value("missing").toArray().isEmpty());
  EXPECT_TRUE(run.json.value("unexpected").toArray().isEmpty());
  for (const auto& entry : exports) {
    // The set comparison above has already proved that this entry exists, so the loop only needs
    // to look at its symbol: the decorated one for hcsdk, the plain one for kvsdk.
    if (entry.toObject().value("name").toString() != QLatin1String("KVS_MouseClick")) continue;
    EXPECT_EQ(entry.toObject().value("symbol").toString(),
              adapter == "hcsdk" ? QStringLiteral(KVS_HCSDK_MOUSECLICK_SYMBOL) : QStringLiteral("KVS_MouseClick"));
  }
}

// The lambda puts the adapter's name in place of an index at the end of the test's name.
// GoogleTest accepts only letters, digits and underscores there, which a new adapter name must
// respect too.
INSTANTIATE_TEST_SUITE_P(Adapters, ExportsOfAdapter, ::testing::Values("kvsdk", "hcsdk"),
                         [](const auto& param) { return std::string(param.param); });

// A library that lacks most of the contract: every missing export is named, the found ones are
// bound (KVS_MouseClick by its decorated name), and the wrong forms are called out.
TEST(Exports, NamesWhatIsMissingAndWhatIsExtra) {
  // One library read as one family. `found` holds contract names, while `unexpected` holds the raw
  // symbols that the family should not export.
  struct Case {
    const char* library;
    const char* family;
    QSet<QString> found;
    QStringList unexpected;
  };
  const QSet<QString> basic{"Kvs_InitSDK", "Kvs_UnInitSDK", "Kvs_LoginDevice"};
  // Two libraries times two families. The partial one has only the decorated mouse click: as hcsdk
  // that gives four found names, as kvsdk three found and the decorated symbol reported as
  // unexpected. The other library has only the plain name, so its results are the other way round.
  const Case cases[] = {
      {KVSHOST_FAKE_PARTIAL, "hcsdk", basic + QSet<QString>{"KVS_MouseClick"}, {}},
      {KVSHOST_FAKE_PARTIAL, "kvsdk", basic, {KVS_HCSDK_MOUSECLICK_SYMBOL}},
      {KVSHOST_FAKE_PLAINMOUSE, "hcsdk", basic, {"KVS_MouseClick"}},
      {KVSHOST_FAKE_PLAINMOUSE, "kvsdk", basic + QSet<QString>{"KVS_MouseClick"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " as " + c.family);
    HostRun run = Kvshost({"exports", "--adapter", c.library, "--family", c.family, "--json"});
    // An incomplete library is a failed check, exit 1, and not wrong use, which would be 2. The
    // JSON report is still written in full and is examined below.
    ASSERT_EQ(run.exit, 1) << Describe(run).toStdString();
    QJsonArray exports = run.json.value("exports").toArray();
    EXPECT_EQ(Names(exports, "found"), c.found);
    QSet<QString> missing;
    for (const auto& name : run.json.value("missing").toArray()) missing.insert(name.toString());
    // The expected list is worked out by subtraction: the family's contract set, less what was
    // found, less KVS_MouseClick where it exists in the other form. A mouse click under the wrong
    // symbol is thus reported once, as unexpected, and not a second time as missing.
    QSet<QString> expectedMissing = ContractSet(c.family);
    for (const QString& name : c.found) expectedMissing.remove(name);
    if (!c.unexpected.isEmpty()) expectedMissing.remove(QStringLiteral("KVS_MouseClick"));  // bound, under the wrong name
    EXPECT_EQ(missing, expectedMissing);
    QStringList unexpected;
    for (const auto& name : run.json.value("unexpected").toArray()) unexpected << name.toString();
    // Compared as lists, so a symbol reported twice would fail here, which a set would hide.
    EXPECT_EQ(unexpected, c.unexpected);
  }
  // The same report as text for a person: it must name a missing function and carry the word
  // MISSING, and the exit code stays 1.
  HostRun human = Kvshost({"exports", "--adapter", KVSHOST_FAKE_PARTIAL, "--family", "hcsdk"});
  EXPECT_EQ(human.exit, 1);
  EXPECT_TRUE(human.out.contains(QStringLiteral("Kvs_StartRealPlay")) && human.out.contains(QStringLiteral("MISSING")))
      << human.out.toStdString();
}

// ---------------------------------------------------------------------------------------------

TEST(Usage, WrongUseExitsWithTwoAndSaysWhy) {
  // Each entry is one command line that must be turned down. The first is empty, a call without
  // any command; others have an unknown command or option, a surplus or absent argument, a port
  // above 65535 (99999), or a time range whose end lies before its start.
  const QStringList cases[] = {
      {},
      {"nosuch"},
      {"exports", "--bogus"},
      {"exports", "surplus"},
      {"exports", "--adapter", "nosuch"},
      {"exports", "--family", "zz"},
      {"live", "--channel", "x"},
      {"live", "--stream", "fast"},
      {"live", "192.0.2.10", "surplus"},
      {"info", "192.0.2.10:99999", "-p", "x"},
      {"info", "a b", "-p", "x"},
      {"records", "--channel", "0"},
      {"records", "--from", "2026-12-01", "--to", "yesterday"},
      {"records", "--from", "2026-12-02", "--to", "2026-12-01"},
      {"records", "--from", "2026-12-01", "--to", "2026-12-02", "--type", "sometimes"},
      {"playback", "--from", "2026-12-01"},
      {"download"},
      {"ptz", "spin"},
      {"ptz", "goto-preset"},
      {"ptz", "left", "--hold", "100", "--stop"},
      {"config", "fetch", "31"},
      {"config", "get", "abc"},
      {"config", "set", "41"},
      {"alarms", "--raise", "1:2"},
      {"relay-state", QString(64, QLatin1Char('K'))},
      {"cloud-devices", "--page-size", "0"},
      {"demo", "--adapter", "nosuch"},
      {"demo", "--seconds", "0"},
      {"vendor-layouts", "--adapter", "/some/path/hcsdk.so"},
      {"vendor-layouts", "surplus"},
  };
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    HostRun run = Kvshost(arguments);
    // Exit 2 is kept for wrong use and 1 for a step that failed, so a script can tell a typing
    // error from a device problem. The reason has to be on stderr.
    EXPECT_EQ(run.exit, 2) << Describe(run).toStdString();
    EXPECT_FALSE(run.err.trimmed().isEmpty());
  }
  HostRun json = Kvshost({"ptz", "spin", "--json"});
  EXPECT_EQ(json.exit, 2);
  // The default of true is deliberate: if "ok" were absent from the JSON, toBool(true) would give
  // true and the expectation would fail. A plain toBool() would let the absent key pass.
  EXPECT_FALSE(json.json.value("ok").toBool(true));
  EXPECT_TRUE(json.json.value("error").toObject().value("usage").toString().contains(QStringLiteral("spin")));
}

TEST(Usage, EveryCommandHasHelpWithJson) {
  // This list is kept by hand, so a new command has to be added here for its help to be tested.
  const char* commands[] = {"exports", "search", "info", "live", "records", "playback", "download", "ptz",
                            "alarms", "timesync", "config", "config-records", "relay-state", "cloud-login", "cloud-devices",
                            "check", "demo", "vendor-layouts"};
  HostRun list = Kvshost({"--help"});
  EXPECT_EQ(list.exit, 0);
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    // The space after the name keeps "config" from being satisfied by the line of
    // "config-records", and the two before it tie the match to the indented list.
    EXPECT_TRUE(list.out.contains(QStringLiteral("  %1 ").arg(command))) << list.out.toStdString();
    HostRun help = Kvshost({command, "--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: kvshost %1").arg(command))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--json")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("--adapter")));
    // The limit is 80 columns for each line of the help. Width leaves out the carriage return,
    // which would otherwise make a full line on Windows count as 81.
    for (const QString& line : help.out.split(QLatin1Char('\n'))) EXPECT_LE(Width(line), 80) << line.toStdString();
  }
  for (const QString& line : list.out.split(QLatin1Char('\n'))) EXPECT_LE(Width(line), 80) << line.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Configuration records by field, through kvsdk over its first simulated device (an NVR whose
// channel titles are "通道NN" in code page 936).

QJsonObject ChannelEntry(const HostRun& run, int channel) {
  // Channels are keyed by their number as text, so channel 0 is fields.CHANNELS["0"]. If any level
  // is absent, Qt hands back an empty object and the caller's comparison fails without a crash.
  return run.json.value("fields").toObject().value("CHANNELS").toObject().value(QString::number(channel)).toObject();
}

// Reads records of the simulated device in three forms: JSON with named fields, text for a person,
// and the raw dump. The ids and names used here have to agree with the record layouts kvshost
// knows.
TEST(Config, FieldsAreReadByName) {
  SKIP_UNLESS_BUILT("kvsdk");
  HostRun overlay = Kvshost({"config", "get", "42", "--channel", "0", "--json"});
  ASSERT_EQ(overlay.exit, 0) << Describe(overlay).toStdString();
  EXPECT_EQ(ChannelEntry(overlay, 0).value("TITLE").toString(), QStringLiteral("通道01"));
  HostRun info = Kvshost({"config", "get", "31", "--json"});
  ASSERT_EQ(info.exit, 0) << Describe(info).toStdString();
  const QJsonObject fields = info.json.value("fields").toObject();
  EXPECT_EQ(fields.value("FIRMWARE").toString(), QStringLiteral("V3.0.2.R07"));
  EXPECT_EQ(fields.value("TYPE_OR_MODEL").toString(), QStringLiteral("NVR"));
  // Only the form is checked, as in 2024-01-31T08:00:00; the pattern is anchored at both ends, so
  // nothing may stand before or after it. The value itself is left open.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                  .match(fields.value("BUILD_TIME").toString()).hasMatch()) << fields.value("BUILD_TIME").toString().toStdString();
  // For people: the same names, within 80 columns; --hex keeps the dump.
  for (const QStringList& arguments : {QStringList{"config", "get", "42", "--channel", "0"}, QStringList{"config", "get", "63", "--channel", "1"},
                                        QStringList{"config", "get", "1"}, QStringList{"config-records", "63"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    HostRun run = Kvshost(arguments);
    // An assertion, because the width check would also pass on the empty output of a run that
    // failed.
    ASSERT_EQ(run.exit, 0) << Describe(run).toStdString();
    for (const QString& line : run.out.split(QLatin1Char('\n'))) EXPECT_LE(Width(line), 80) << line.toStdString();
  }
  // Text output writes the path of the field, channel index included, in front of the value.
  // Brackets and dot are escaped since they have a meaning of their own in a regular expression.
  HostRun people = Kvshost({"config", "get", "42", "--channel", "0"});
  EXPECT_TRUE(people.out.contains(QRegularExpression(QStringLiteral("CHANNELS\\[0\\]\\.TITLE +通道01")))) << people.out.toStdString();
  HostRun hex = Kvshost({"config", "get", "42", "--channel", "0", "--hex"});
  EXPECT_TRUE(hex.out.contains(QStringLiteral("\n000000  00 00 00 00 00 00 00 00 00 00 00 00 cd a8 b5 c0"))) << hex.out.left(400).toStdString();
  // --hex replaces the table of names; it does not add to it. The name TITLE must therefore be
  // absent from the output.
  EXPECT_FALSE(hex.out.contains(QStringLiteral("TITLE")));
}

// Writes fields by name and checks what kvshost reports afterwards. The JSON runs use different
// channels, so the title expected for channel 1 does not depend on the one written to channel 0.
TEST(Config, SetChangesTheNamedFieldsAndShowsTheRecordReadBack) {
  SKIP_UNLESS_BUILT("kvsdk");
  HostRun title = Kvshost({"config", "set", "42", "--channel", "0", "TITLE=测试", "--json"});
  ASSERT_EQ(title.exit, 0) << Describe(title).toStdString();
  EXPECT_EQ(ChannelEntry(title, 0).value("TITLE").toString(), QStringLiteral("测试"));
  // The argument is the short name TITLE, with the channel given by --channel; the report answers
  // with the full path, CHANNELS[0].TITLE. The array is compared whole, so a further field
  // reported as changed would fail.
  EXPECT_EQ(title.json.value("changed").toArray(), (QJsonArray{QStringLiteral("CHANNELS[0].TITLE")}));
  // Other fields changed, the title left alone: it goes back as read (code page 936, where a
  // write takes UTF-8), and the device keeps it.
  HostRun other = Kvshost({"config", "set", "42", "--channel", "1", "SECOND_SWITCH=off", "FIRST_RECT[0]=40", "--json"});
  ASSERT_EQ(other.exit, 0) << Describe(other).toStdString();
  const QJsonObject entry = ChannelEntry(other, 1);
  EXPECT_EQ(entry.value("TITLE").toString(), QStringLiteral("通道02"));
  // The default is the opposite of the expected value, so an absent SECOND_SWITCH reads as true
  // and fails.
  EXPECT_EQ(entry.value("SECOND_SWITCH").toBool(true), false);
  // FIRST_RECT[0] on the command line sets a single element of an array field, and the JSON shows
  // the array, with 40 at index 0.
  EXPECT_EQ(entry.value("FIRST_RECT").toArray().at(0).toInt(), 40);
  // Plain text for people: the change and the record read back.
  HostRun people = Kvshost({"config", "set", "41", "VALUE_92=8080"});
  ASSERT_EQ(people.exit, 0) << Describe(people).toStdString();
  EXPECT_TRUE(people.out.contains(QStringLiteral("Id 41 written: VALUE_92")));
  // The line breaks on both sides tie the match to a complete line, and the optional carriage
  // return allows for text-mode output on Windows.
  EXPECT_TRUE(people.out.contains(QRegularExpression(QStringLiteral("\nVALUE_92 +8080\r?\n")))) << people.out.toStdString();
}

TEST(Config, UnknownFieldsAndValuesThatDoNotFitExitWithTwo) {
  SKIP_UNLESS_BUILT("kvsdk");
  // A refused command line and a part of the reason that must be given for it.
  struct Case {
    QStringList arguments;
    const char* said;
  };
  // Each case breaks a different rule: a misspelt field, an address part above 255, a word that is
  // no switch value, a record that can only be read, an id that has no record, and an assignment
  // given to get, which takes none.
  const Case cases[] = {
      {{"config", "set", "42", "--channel", "0", "TITEL=x"}, "no field 'TITEL'"},
      {{"config", "set", "41", "ADDRESS_1=300.1.1.1"}, "ADDRESS_1 takes an IPv4 address"},
      {{"config", "set", "42", "--channel", "0", "FIRST_SWITCH=maybe"}, "FIRST_SWITCH takes on or off"},
      {{"config", "set", "31", "FIRMWARE=x"}, "id 31 cannot be written"},
      {{"config", "set", "144", "X=1"}, "takes no record"},
      {{"config", "get", "42", "TITLE=x"}, "unexpected argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    HostRun run = Kvshost(c.arguments + QStringList{"--json"});
    EXPECT_EQ(run.exit, 2) << Describe(run).toStdString();
    // With --json the reason is in error.usage. Only a fragment is compared, so the rest of the
    // sentence may be reworded without touching this test.
    EXPECT_TRUE(run.json.value("error").toObject().value("usage").toString().contains(QString::fromUtf8(c.said)))
        << Describe(run).toStdString();
    EXPECT_FALSE(run.json.contains("device")) << "refused before any device was reached";
  }
}

// ---------------------------------------------------------------------------------------------

// The failing login of the incomplete library: exit 1, the export, the contract's code and its
// meaning; the password appears nowhere.
TEST(Errors, AFailedLoginReportsTheCodeWithItsMeaning) {
  // A distinctive text, so that finding it in the output could only mean that the password was
  // printed.
  const QString secret = QStringLiteral("Pw-4711-never-shown");
  // The library's login fails without looking at its arguments, so no device has to exist at this
  // address and the outcome is the same on any machine.
  HostRun run = Kvshost({"info", "--adapter", KVSHOST_FAKE_PARTIAL, "--family", "hcsdk", "192.0.2.250:8000", "-u",
                     "admin", "-p", secret, "--json"});
  EXPECT_EQ(run.exit, 1) << Describe(run).toStdString();
  QJsonObject error = run.json.value("error").toObject();
  // The step carries the name of the exported function that failed, which lets a reader go from
  // the message straight to the contract.
  EXPECT_EQ(error.value("step").toString(), QStringLiteral("Kvs_LoginDevice"));
  EXPECT_EQ(error.value("code").toInt(), KVS_ERR_BAD_PASSWORD);
  EXPECT_EQ(error.value("meaning").toString(), QStringLiteral("wrong user name or password"));
  EXPECT_FALSE(run.out.contains(secret) || run.err.contains(secret));

  // Port and user are left out this time, which must be accepted. The text spells out both the
  // returned handle, 0, and the code, -11301, so a changed constant in the contract shows up here
  // even though the JSON check above would follow it.
  HostRun human = Kvshost({"info", "--adapter", KVSHOST_FAKE_PARTIAL, "--family", "hcsdk", "192.0.2.250", "-p", secret});
  EXPECT_EQ(human.exit, 1);
  EXPECT_TRUE(human.err.contains(QStringLiteral("Kvs_LoginDevice returned 0: error -11301 (wrong user name or password)")))
      << human.err.toStdString();
  EXPECT_FALSE(human.out.contains(secret) || human.err.contains(secret));
}

// A command whose export the library lacks fails with exit 1 and names the export.
TEST(Errors, AMissingExportFailsTheStepThatNeedsIt) {
  // The library can be started and stopped but has no search function. The command must therefore
  // stop at that step and name it, and not call through an absent pointer.
  HostRun run = Kvshost({"search", "--adapter", KVSHOST_FAKE_PARTIAL, "--family", "hcsdk", "--json"});
  EXPECT_EQ(run.exit, 1) << Describe(run).toStdString();
  EXPECT_EQ(run.json.value("error").toObject().value("step").toString(), QStringLiteral("Kvs_SearchDevice"));
  EXPECT_TRUE(run.json.value("error").toObject().value("message").toString().contains(QStringLiteral("not exported")));
}

// The parameters are the adapter's name and whether the password comes from the environment (true)
// or from -p (false).
class WrongPassword : public ::testing::TestWithParam<std::tuple<std::string, bool>> {};

// The first simulated device of the adapter with a wrong password, from -p or the environment.
TEST_P(WrongPassword, ExitsWithOneAndTheAdaptersErrorText) {
  // The pointer stays valid for the whole test because GetParam returns a reference to the
  // parameter, which outlives the test body.
  const char* adapter = std::get<0>(GetParam()).c_str();
  const bool fromEnvironment = std::get<1>(GetParam());
  SKIP_UNLESS_BUILT(adapter);
  const QString secret = QStringLiteral("Wrong-9f3e-pw");
  QStringList arguments{"info", "--adapter", adapter, "--json"};
  QProcessEnvironment env;
  // The password goes in by one way only. If kvshost ignored that source, the login would not be
  // tried with this password and the expected error would be missing.
  if (fromEnvironment) env.insert(QStringLiteral("KVSHOST_PASSWORD"), secret);
  else arguments << "-p" << secret;
  HostRun run = Kvshost(arguments, env);
  EXPECT_EQ(run.exit, 1) << Describe(run).toStdString();
  QJsonObject error = run.json.value("error").toObject();
  EXPECT_EQ(error.value("step").toString(), QStringLiteral("Kvs_LoginDevice")) << Describe(run).toStdString();
  // Checked first because an absent code would read as 0 from toInt(), and the comparisons below
  // would then report a wrong code where there was none at all.
  ASSERT_TRUE(error.contains("code")) << Describe(run).toStdString();
  if (std::string(adapter) == "hcsdk") {
    // hcsdk translates the vendor's password error into the contract's code.
    EXPECT_EQ(error.value("code").toInt(), KVS_ERR_BAD_PASSWORD);
    EXPECT_EQ(error.value("meaning").toString(), QStringLiteral("wrong user name or password"));
  } else {
    // kvsdk passes the vendor's own code on for a direct login.
    EXPECT_NE(error.value("code").toInt(), 0);
    EXPECT_EQ(error.value("meaning").toString(), QStringLiteral("the vendor library's own error code"));
  }
  EXPECT_FALSE(run.out.contains(secret) || run.err.contains(secret));
}

INSTANTIATE_TEST_SUITE_P(Adapters, WrongPassword,
                         ::testing::Combine(::testing::Values(std::string("kvsdk"), std::string("hcsdk")), ::testing::Bool()),
                         [](const auto& param) {
                           // Two adapters times two sources make four tests, with names such as
                           // kvsdk_environment and hcsdk_option. Both parts are needed, as
                           // GoogleTest demands that the names within a suite differ.
                           return std::get<0>(param.param) + (std::get<1>(param.param) ? "_environment" : "_option");
                         });

// ---------------------------------------------------------------------------------------------

// The demo's JSON summary holds every step of the tour for both adapters, in order, each with a
// result; the exit code says whether all of them behaved.
const QStringList kTourSteps{"load",  "exports",   "simulator", "init",     "callbacks", "search",   "login",
                             "live",  "keyframe",  "talk",      "ptz",      "live-stop", "records",  "playback",
                             "download", "config", "alarms",    "timesync", "logout",    "uninit"};

// This test has no skip: it also runs when an adapter is not built and then expects a consistent
// report of that failure. What it checks is the agreement between steps, totals and exit code;
// that the steps succeed is the matter of DemoOfAdapter.
TEST(Demo, JsonSummaryHoldsEveryStep) {
  const QStringList& steps = kTourSteps;
  HostRun run = Kvshost({"demo", "--json", "--seconds", "1"});
  // Both outcomes of a tour are allowed, while a usage error (2) or any other exit code is not.
  ASSERT_TRUE(run.exit == 0 || run.exit == 1) << Describe(run).toStdString();
  QJsonArray adapters = run.json.value("adapters").toArray();
  ASSERT_EQ(adapters.size(), 2) << Describe(run).toStdString();
  bool allOk = true;
  const char* names[] = {"kvsdk", "hcsdk"};
  for (int a = 0; a < 2; ++a) {
    QJsonObject tour = adapters[a].toObject();
    SCOPED_TRACE(names[a]);
    EXPECT_EQ(tour.value("adapter").toString(), QString::fromLatin1(names[a]));
    QJsonArray results = tour.value("steps").toArray();
    // An assertion, since the loop below indexes both lists with the same counter.
    ASSERT_EQ(results.size(), steps.size());
    bool tourOk = true;
    for (int i = 0; i < steps.size(); ++i) {
      QJsonObject step = results[i].toObject();
      EXPECT_EQ(step.value("step").toString(), steps[i]);
      QString result = step.value("result").toString();
      EXPECT_TRUE(result == "ok" || result == "failed" || result == "not run") << result.toStdString();
      EXPECT_FALSE(step.value("detail").toString().isEmpty()) << steps[i].toStdString();
      // The totals are worked out again from the single steps, so that "ok" in the summary is
      // compared with something it was not copied from. One step that is "failed" or "not run"
      // makes the tour false.
      tourOk = tourOk && result == "ok";
    }
    // The load step tells whether the library is there at all.
    const bool built = QFileInfo::exists(AdapterFile(names[a]));
    // Example: if hcsdk is absent, its load step is "failed", its tour is not ok, and the whole
    // run must exit with 1 even when all steps of kvsdk are ok.
    EXPECT_EQ(results[0].toObject().value("result").toString(), built ? QStringLiteral("ok") : QStringLiteral("failed"));
    EXPECT_EQ(tour.value("ok").toBool(), tourOk);
    allOk = allOk && tourOk;
  }
  EXPECT_EQ(run.exit, allOk ? 0 : 1);
  EXPECT_EQ(run.json.value("ok").toBool(), allOk);
}

// The parameter is the adapter's name, as for ExportsOfAdapter.
class DemoOfAdapter : public ::testing::TestWithParam<const char*> {};

// The tour of one adapter over its simulated devices: exit 0 and every step "ok" in the JSON
// summary; the tables for a person fit an 80-column terminal.
TEST_P(DemoOfAdapter, ExitsZeroWithEveryStepOk) {
  const QString adapter = QString::fromLatin1(GetParam());
  SKIP_UNLESS_BUILT(GetParam());
  HostRun run = Kvshost({"demo", "--adapter", adapter, "--json", "--seconds", "1"});
  EXPECT_EQ(run.exit, 0) << Describe(run).toStdString();
  EXPECT_TRUE(run.json.value("ok").toBool()) << Describe(run).toStdString();
  QJsonArray adapters = run.json.value("adapters").toArray();
  ASSERT_EQ(adapters.size(), 1) << Describe(run).toStdString();
  QJsonObject tour = adapters[0].toObject();
  EXPECT_EQ(tour.value("adapter").toString(), adapter);
  QJsonArray results = tour.value("steps").toArray();
  // The count has to match before the steps are compared by position: a step added to the tour
  // must be added to kTourSteps at the same place.
  ASSERT_EQ(results.size(), kTourSteps.size());
  for (int i = 0; i < kTourSteps.size(); ++i) {
    QJsonObject step = results[i].toObject();
    EXPECT_EQ(step.value("step").toString(), kTourSteps[i]);
    EXPECT_EQ(step.value("result").toString(), QStringLiteral("ok"))
        << kTourSteps[i].toStdString() << ": " << step.value("detail").toString().toStdString();
  }
  EXPECT_EQ(tour.value("passed").toInt(), kTourSteps.size());
  // The download step checked the file against the device's recording.
  QJsonObject download = results[kTourSteps.indexOf("download")].toObject();
  // "matches" is demanded and not merely the absence of a difference, because a file that could
  // not be compared is reported as not checked, which proves nothing.
  EXPECT_EQ(download.value("data").toObject().value("written").toObject().value("content").toString(),
            QStringLiteral("matches"));

  // A second, separate run without --json, as the tables for a person are printed only then.
  HostRun human = Kvshost({"demo", "--adapter", adapter, "--seconds", "1"});
  EXPECT_EQ(human.exit, 0) << Describe(human).toStdString();
  // arg() replaces all occurrences of the lowest placeholder at once, so %2 stands for both
  // numbers. With the 20 steps of the tour the line for kvsdk reads "kvsdk: 20 of 20 steps ok, 0
  // failed, 0 not run".
  EXPECT_TRUE(human.out.contains(QStringLiteral("%1: %2 of %2 steps ok, 0 failed, 0 not run").arg(adapter).arg(kTourSteps.size())))
      << human.out.toStdString();
  EXPECT_TRUE(human.out.contains(QStringLiteral("demo: every step behaved")));
  // The name must start a line and be followed by spaces and "ok", so the row of "live-stop"
  // cannot stand in for a missing row of "live".
  for (const QString& step : kTourSteps)
    EXPECT_TRUE(human.out.contains(QRegularExpression(QStringLiteral("(^|\\n)%1 +ok ").arg(QRegularExpression::escape(step)))))
        << step.toStdString();
  for (const QString& line : human.out.split(QLatin1Char('\n')))
    EXPECT_LE(Width(line), 80) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Adapters, DemoOfAdapter, ::testing::Values("kvsdk", "hcsdk"),
                         [](const auto& param) { return std::string(param.param); });

// ---------------------------------------------------------------------------------------------

// The simulator of the build with the stand-in of a family loaded into this process, so that it
// can say what the family's recordings hold.
struct RecordingOracle {
  std::unique_ptr<kvshost::Simulator> sim;
  kvshost::Library standIn;

  explicit RecordingOracle(const char* standInName) {
    sim = kvshost::Simulator::FindIn(BinDirectory().toStdString());
    if (sim) standIn.Open(BinDirectory().toStdString() + "/" + kvshost::Library::FileName(standInName));
  }
  // To be checked before Content, which uses the simulator pointer without a test of its own.
  bool ready() const { return sim && standIn.IsOpen(); }
  // `size` is an upper limit and must not be negative. The buffer is cut to the number of bytes
  // delivered, and a negative answer gives an empty vector, so callers compare the length of the
  // result to notice a short or failed read.
  std::vector<unsigned char> Content(const std::string& device, const std::string& name, long long size) const {
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    long long got = sim->RecordingContent(device, name, 0, bytes.data(), size);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
  }
};

// An unreadable file gives the same empty array as an empty one; the caller's check of the size
// tells them apart from a real download.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need that. Truncate matters as the same path is written
// again with shorter contents, and the file is closed on return, so the bytes are in place for the
// reader that follows.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

struct DownloadCase {
  const char* adapter;
  const char* standIn;  // the vendor stand-in the adapter drives
};

// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same namespace as DownloadCase. Without it, failure messages would show the parameter as raw
// bytes.
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.adapter << " over " << c.standIn; }

class DownloadOfAdapter : public ::testing::TestWithParam<DownloadCase> {};

// `download --framed` of the smallest file of channel 0: the file written holds exactly the
// recording the stand-in serves, byte for byte and to its listed size, and kvshost says so; the
// recording is the family's blocks of the device's main clip (704x576).
TEST_P(DownloadOfAdapter, WrittenFileIsWhatTheStandInServes) {
  const DownloadCase c = GetParam();
  SKIP_UNLESS_BUILT(c.adapter);
  const QString adapter = QString::fromLatin1(c.adapter);
  // One window is used for both commands, since --file takes an index into the record list: with
  // another window the same index could mean another recording.
  const QStringList window{"--channel", "0", "--from", "2020-01-01", "--to", "2037-12-31"};
  HostRun list = Kvshost(QStringList{"records", "--adapter", adapter, "--json"} + window);
  ASSERT_EQ(list.exit, 0) << Describe(list).toStdString();
  QJsonArray files = list.json.value("files").toArray();
  ASSERT_FALSE(files.isEmpty());
  QJsonObject smallest = files[0].toObject();
  // The comparison is strict, so among files of equal size the first one stays. Sizes are read as
  // doubles, as JSON numbers are, and those are exact for whole numbers up to 2^53.
  for (const auto& f : files)
    if (f.toObject().value("size").toDouble() < smallest.value("size").toDouble()) smallest = f.toObject();
  const QString name = smallest.value("name").toString();
  const qint64 size = static_cast<qint64>(smallest.value("size").toDouble());
  const QString device = list.json.value("device").toObject().value("address").toString();
  ASSERT_GT(size, 0);

  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("download.rec"));
  HostRun run = Kvshost(QStringList{"download", "--adapter", adapter, "--json", "--file",
                                    QString::number(smallest.value("index").toInt()), "--out", path, "--framed"} + window);
  ASSERT_EQ(run.exit, 0) << Describe(run).toStdString();
  QJsonObject written = run.json.value("written").toObject();
  // This is kvshost's own verdict. The comparison further down repeats the check independently, so
  // that a comparison in kvshost that agrees too easily would be noticed.
  EXPECT_EQ(written.value("content").toString(), QStringLiteral("matches")) << Describe(run).toStdString();
  EXPECT_EQ(static_cast<qint64>(written.value("bytes").toDouble()), size);
  EXPECT_TRUE(run.json.value("progress").toObject().value("complete").toBool());

  const QByteArray actual = ReadAll(path);
  // Both lengths are asserted before std::equal, which is given only the end of `served` and would
  // read past the end of a shorter `actual`.
  ASSERT_EQ(actual.size(), size);
  RecordingOracle oracle(c.standIn);
  // Here an assertion and not a skip: the adapter is built and has just downloaded from its
  // simulated device, so the libraries behind it are expected to be there.
  ASSERT_TRUE(oracle.ready()) << "the simulator or " << c.standIn << " cannot be loaded from " << BinDirectory().toStdString();
  std::vector<unsigned char> served = oracle.Content(device.toStdString(), name.toStdString(), size);
  ASSERT_EQ(static_cast<qint64>(served.size()), size);
  EXPECT_TRUE(std::equal(served.begin(), served.end(), reinterpret_cast<const unsigned char*>(actual.constData())));
  const std::vector<uint8_t> bytes(actual.begin(), actual.end());
  const kvstest::RecordedFile read = adapter == QLatin1String("hcsdk") ? kvstest::ReadHcRecording(bytes, 704, 576, 0)
                                                                      : kvstest::ReadKvRecording(bytes, 704, 576, 0);
  EXPECT_EQ(read.fault, "");
  // A lower limit on the number of blocks, so that a recording holding next to nothing cannot
  // pass.
  EXPECT_GT(read.blocks, 25u);
}

INSTANTIATE_TEST_SUITE_P(Adapters, DownloadOfAdapter, ::testing::Values(DownloadCase{"kvsdk", "NetSdkModule"}, DownloadCase{"hcsdk", "HCNetSDK"}),
                         [](const auto& param) { return std::string(param.param.adapter); });

// kvshost's own check of a written file against the recording: a true copy matches; a changed
// byte, a file cut short or one too long differ at the right offset; a recording the simulator
// does not know leaves the file unchecked.
TEST(WrittenFile, ComparedWithTheRecordingByteForByte) {
  RecordingOracle oracle("HCNetSDK");
  if (!oracle.ready()) GTEST_SKIP() << "the HCNetSDK stand-in is not built";
  const std::string device = "192.0.2.20", name = "hcnvr_ch01_motion_180500.rec";
  // 8 << 20 is 8388608 bytes, asked for as an upper limit; the vector comes back with the length
  // actually delivered, which is then taken as the size of the recording.
  std::vector<unsigned char> served = oracle.Content(device, name, 8 << 20);  // the whole recording
  const qint64 size = static_cast<qint64>(served.size());
  // The cases below change the byte at offset 70000, so the recording must reach beyond it.
  ASSERT_GT(size, 70000);
  const QByteArray copy(reinterpret_cast<const char*>(served.data()), static_cast<int>(size));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("copy.rec"));

  using Content = kvshost::WrittenFile::Content;
  // `bytes` is what gets written to disk and `recording` the name it is compared with.
  // `firstDifference` counts from 0 and is -1 when no difference was found or nothing was
  // compared.
  struct Case {
    const char* what;
    QByteArray bytes;
    std::string recording;
    Content content;
    qint64 firstDifference;
  };
  QByteArray changed = copy;
  // An exclusive or flips the bit whatever the byte was, so the copy is sure to differ; writing a
  // fixed value might happen to store what was already there.
  changed[70000] = static_cast<char>(changed[70000] ^ 0x01);
  QByteArray changedFirst = copy;
  changedFirst[0] = static_cast<char>(changedFirst[0] ^ 0x80);
  // The offset of a length error is the first place where only one side has a byte. One byte short
  // gives size - 1, the missing last byte; one byte too long gives size, the first surplus one; an
  // empty file differs at 0.
  const Case cases[] = {
      {"true copy", copy, name, Content::Matches, -1},
      {"one bit changed", changed, name, Content::Differs, 70000},
      {"first byte changed", changedFirst, name, Content::Differs, 0},
      {"one byte short", copy.left(static_cast<int>(size - 1)), name, Content::Differs, size - 1},
      {"one byte long", copy + QByteArray(1, '\0'), name, Content::Differs, size},
      {"empty", QByteArray(), name, Content::Differs, 0},
      {"unknown recording", copy, "no_such.rec", Content::NotChecked, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(path, c.bytes);
    // The simulator is only lent to the check and stays owned by the oracle, which has to live as
    // long as the loop.
    kvshost::WrittenFile written = kvshost::CheckWrittenFile(path, oracle.sim.get(), device, c.recording);
    // Holds for the empty file as well: existing and having content are separate findings.
    EXPECT_TRUE(written.exists);
    EXPECT_EQ(written.size, c.bytes.size());
    EXPECT_EQ(written.content, c.content);
    EXPECT_EQ(written.firstDifference, c.firstDifference);
  }
}

}  // namespace
