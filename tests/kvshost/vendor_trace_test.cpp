// The vendor-call trace seen from a host: kvshost --trace runs the demo against the stand-ins,
// and its trace must say what the stand-ins' own journal says, call for call; secrets never
// appear in it.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/kvshost/kvshost_run.h"
#include "tools/kvshost/library.h"

namespace {

using kvshost_test::HostRun;

HostRun Kvshost(const QStringList& arguments, const QProcessEnvironment& extra = QProcessEnvironment()) {
  return kvshost_test::RunKvshost(arguments, extra, 200000);
}

bool Built(const char* adapter) {
  const QString directory = QFileInfo(QStringLiteral(KVSHOST_PROGRAM)).absolutePath();
  return QFileInfo::exists(directory + QLatin1Char('/') + QString::fromStdString(kvshost::Library::FileName(adapter)));
}

QStringList Lines(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& line : lines)
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  lines.removeAll(QString());
  return lines;
}

// The vendor calls of an adapter's trace lines on kvshost's standard error, each as the journal
// would show it: without the mark, the adapter's prefix and the duration. Lines of the data paths
// (first block, summaries, ends) are not calls.
QStringList TracedCalls(const QString& err, const QString& adapter) {
  const QString prefix = QStringLiteral("trace| [%1] ").arg(adapter);
  static const QRegularExpression dataLine(QStringLiteral(R"(^\w+\(-?\d+\) (first block|ended after|\d+ blocks))"));
  static const QRegularExpression duration(QStringLiteral(R"( \(\d+\.\d{3} ms\)$)"));
  QStringList calls;
  for (const QString& line : Lines(err)) {
    if (!line.startsWith(prefix)) continue;
    QString call = line.mid(prefix.size());
    if (dataLine.match(call).hasMatch()) continue;
    EXPECT_TRUE(duration.match(call).hasMatch()) << "a call line without its duration: " << line.toStdString();
    calls.append(call.remove(duration));
  }
  return calls;
}

// Where two lists part: the index of the first difference and both sides around it.
std::string FirstDifference(const QStringList& trace, const QStringList& journal) {
  int i = 0;
  while (i < trace.size() && i < journal.size() && trace[i] == journal[i]) ++i;
  auto at = [](const QStringList& list, int k) { return k < list.size() ? list[k].toStdString() : std::string("(end)"); };
  return "line " + std::to_string(i + 1) + ": trace \"" + at(trace, i) + "\", journal \"" + at(journal, i) + "\"";
}

class TracedDemo : public ::testing::TestWithParam<const char*> {};

// Every step of the demo, traced: the trace and the stand-ins' journal hold the same calls in
// the same order with the same arguments and results (both show secrets as "***").
TEST_P(TracedDemo, TraceEqualsTheStandInJournal) {
  const char* adapter = GetParam();
  if (!Built(adapter)) GTEST_SKIP() << adapter << " is not built";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString journalPath = folder.filePath(QStringLiteral("journal.txt"));
  HostRun run = Kvshost({"demo", "--adapter", adapter, "--trace", "--seconds", "1", "--journal", journalPath});
  ASSERT_EQ(run.exit, 0) << run.out.toStdString() << run.err.toStdString();

  QFile file(journalPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList journal = Lines(QString::fromUtf8(file.readAll()));
  const QStringList trace = TracedCalls(run.err, QString::fromLatin1(adapter));
  ASSERT_GT(journal.size(), 20) << "the demo made fewer vendor calls than it has steps";
  EXPECT_EQ(trace, journal) << FirstDifference(trace, journal);

  // The live streams' data is summarised, not traced per block: each live view's end is there.
  EXPECT_TRUE(run.err.contains(QRegularExpression(QStringLiteral(R"(RealData\(-?\d+\) ended after [1-9]\d* blocks)"))))
      << run.err.toStdString();
  // kvshost's own output stays on standard output, without trace lines.
  EXPECT_FALSE(run.out.contains(QStringLiteral("trace| ")));
}

INSTANTIATE_TEST_SUITE_P(Adapters, TracedDemo, ::testing::Values("kvsdk", "hcsdk"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

// Without --trace (and the setting off) nothing is traced.
TEST(VendorTrace, OffByDefault) {
  if (!Built("kvsdk")) GTEST_SKIP() << "kvsdk is not built";
  QProcessEnvironment env;
  env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kvs.diag.debug=true"));
  HostRun run = Kvshost({"info", "--adapter", "kvsdk"}, env);
  ASSERT_EQ(run.exit, 0) << run.err.toStdString();
  EXPECT_FALSE(run.err.contains(QStringLiteral("[kvsdk] Login(")));
  EXPECT_FALSE(run.err.contains(QStringLiteral("[kvsdk] NetInit(")));
}

// A login's trace line shows the password as "***", and it appears nowhere in the output; the
// cloud service's application key, the cloud login's and the relay account's passwords neither.
TEST(VendorTrace, SecretsNeverAppear) {
  const QString password = QStringLiteral("Tr4ce-Secret-Pw");
  struct Case {
    const char* adapter;
    const char* loginOperation;
  };
  for (const Case& c : {Case{"kvsdk", "Login("}, Case{"hcsdk", "NET_DVR_Login_V30("}}) {
    SCOPED_TRACE(c.adapter);
    if (!Built(c.adapter)) continue;
    HostRun run = Kvshost({"info", "--adapter", c.adapter, "--trace", "-u", "admin", "-p", password});
    const QString loginPrefix = QStringLiteral("trace| [%1] %2").arg(QString::fromLatin1(c.adapter), QString::fromLatin1(c.loginOperation));
    QString loginLine;
    for (const QString& line : Lines(run.err))
      if (line.startsWith(loginPrefix)) loginLine = line;
    ASSERT_FALSE(loginLine.isEmpty()) << run.err.toStdString();
    EXPECT_TRUE(loginLine.contains(QStringLiteral("\"admin\", \"***\""))) << loginLine.toStdString();
    EXPECT_FALSE(run.err.contains(password)) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(password));
  }

  if (!Built("kvsdk")) return;
  const QString appKey = QStringLiteral("9f1e2d3c4b5a6978");
  QProcessEnvironment env;
  env.insert(QStringLiteral("KVSDK_CLOUD_APP_KEY"), appKey);
  env.insert(QStringLiteral("KVSHOST_PASSWORD"), password);
  HostRun cloud = Kvshost({"cloud-login", "--trace", "-u", "someone"}, env);
  // The service creation and the login are traced, with the key and the password masked.
  static const QRegularExpression init(QStringLiteral(R"(trace\| \[kvsdk\] NPC_S_HTTP_SRV_INIT\(.*, "\*\*\*", )"));
  static const QRegularExpression login(
      QStringLiteral(R"(trace\| \[kvsdk\] NPC_S_HTTP_SRV_LOGIN\(\d+, "someone", "\*\*\*"\) -> )"));
  EXPECT_TRUE(cloud.err.contains(init)) << cloud.err.toStdString();
  EXPECT_TRUE(cloud.err.contains(login)) << cloud.err.toStdString();
  EXPECT_FALSE(cloud.err.contains(appKey)) << cloud.err.toStdString();
  EXPECT_FALSE(cloud.err.contains(password)) << cloud.err.toStdString();
  EXPECT_FALSE(cloud.out.contains(appKey));

  // The relay service's creation, with the relay account's password masked.
  HostRun relay = Kvshost({"relay-state", "--trace", "-u", "relay", "-p", password});
  static const QRegularExpression create(
      QStringLiteral(R"(trace\| \[kvsdk\] NPC_F_MPI_MON_DNP_CreateDevNetPortServer\(".*", \d+, "relay", "\*\*\*", 1\) -> )"));
  EXPECT_TRUE(relay.err.contains(create)) << relay.err.toStdString();
  EXPECT_FALSE(relay.err.contains(password)) << relay.err.toStdString();
  EXPECT_FALSE(relay.out.contains(password));
}

}  // namespace
