// `kvshost check` run as a field engineer runs it, against simulated devices of both adapters
// described in a devices file: recordings of the last hours, a channel that refuses live view,
// a device without recordings, a wrong password. The password given never appears anywhere.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/kvshost/kvshost_run.h"
#include "tools/kvshost/library.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

// Distinctive, so that finding it anywhere in the output is no accident.
constexpr const char* kSecret = "Zq9-site-Pw";

using kvshost_test::HostRun;

HostRun Kvshost(const QStringList& arguments, const QString& devicesFile) {
  QProcessEnvironment extra;
  if (!devicesFile.isEmpty()) extra.insert(QStringLiteral("KVS_SIM_DEVICES"), devicesFile);
  return kvshost_test::RunKvshost(arguments, extra, 120000);
}

QString Local(qint64 secondsAgo) {
  return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - secondsAgo).toString(Qt::ISODate);
}

// Two devices of each family: one with two recordings on channel 0 in the last hours (an hour
// each, an hour apart), two overlapping ones on channel 1 and channel 1 refusing live view, and
// one without recordings.
QString DevicesFile(const QTemporaryDir& folder) {
  QString text;
  const struct {
    const char* name;
    const char* family;
    const char* address;
    int port;
  } kDevices[] = {{"kv-site", "kv", "192.0.2.50", 6036}, {"kv-empty", "kv", "192.0.2.51", 6036},
                  {"hc-site", "hc", "192.0.2.60", 8000}, {"hc-empty", "hc", "192.0.2.61", 8000}};
  for (const auto& device : kDevices) {
    text += QStringLiteral("[device %1]\nfamily = %2\naddress = %3\nport = %4\nuser = admin %5\nchannels = 2\n")
                .arg(device.name, device.family, device.address).arg(device.port).arg(kSecret);
    if (QString::fromLatin1(device.name).endsWith(QLatin1String("site"))) {
      text += QStringLiteral("live-refused = 1\n");
      text += QStringLiteral("recording = 0 0 %1 %2 4194304 older_ch01.rec\n").arg(Local(5 * 3600), Local(4 * 3600));
      text += QStringLiteral("recording = 0 0 %1 %2 4194304 newer_ch01.rec\n").arg(Local(3 * 3600), Local(2 * 3600));
      // Channel 1: two files that overlap by half an hour (a scheduled and an alarm recording).
      text += QStringLiteral("recording = 1 0 %1 %2 1048576 sched_ch02.rec\n").arg(Local(6 * 3600), Local(5 * 3600));
      text += QStringLiteral("recording = 1 1 %1 %2 1048576 alarm_ch02.rec\n").arg(Local(5 * 3600 + 1800), Local(4 * 3600 + 1800));
    }
    text += QLatin1Char('\n');
  }
  const QString path = folder.filePath(QStringLiteral("site.ini"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) return QString();
  return path;
}

QString AdapterFile(const char* name) {
  return QFileInfo(QStringLiteral(KVSHOST_PROGRAM)).absolutePath() + QLatin1Char('/') +
         QString::fromStdString(kvshost::Library::FileName(name));
}

QJsonObject Step(const HostRun& run, const QString& name) {
  for (const auto& value : run.json.value(QStringLiteral("steps")).toArray())
    if (value.toObject().value(QStringLiteral("step")).toString() == name) return value.toObject();
  return {};
}

QString Result(const HostRun& run, const char* name) {
  return Step(run, QString::fromLatin1(name)).value(QStringLiteral("result")).toString(QStringLiteral("(no such step)"));
}

void ExpectNoSecret(const HostRun& run, const QString& page = {}) {
  EXPECT_FALSE(run.out.contains(QLatin1String(kSecret))) << run.out.toStdString();
  EXPECT_FALSE(run.err.contains(QLatin1String(kSecret))) << run.err.toStdString();
  EXPECT_FALSE(page.contains(QLatin1String(kSecret)));
}

class CheckTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(AdapterFile(GetParam()))) GTEST_SKIP() << GetParam() << " is not built";
    ASSERT_TRUE(folder.isValid());
    devices = DevicesFile(folder);
    ASSERT_FALSE(devices.isEmpty());
  }
  QString Address(const char* which) const {
    const bool kv = QString::fromLatin1(GetParam()) == QLatin1String("kvsdk");
    if (QString::fromLatin1(which) == QLatin1String("site")) return kv ? QStringLiteral("192.0.2.50") : QStringLiteral("192.0.2.60");
    return kv ? QStringLiteral("192.0.2.51") : QStringLiteral("192.0.2.61");
  }
  HostRun Check(const char* which, QStringList extra) {
    QStringList arguments{QStringLiteral("check"), Address(which), QStringLiteral("-u"), QStringLiteral("admin"),
                          QStringLiteral("-p"), QString::fromLatin1(kSecret), QStringLiteral("--adapter"),
                          QString::fromLatin1(GetParam()), QStringLiteral("--seconds"), QStringLiteral("1")};
    return Kvshost(arguments + extra, devices);
  }

  QTemporaryDir folder;
  QString devices;
};

// The faulty site: channel 1 refuses both streams with the adapter's error text, everything
// else answers; the record list, playback and the opt-in download are of channel 0's files.
TEST_P(CheckTest, SiteWithARefusedChannel) {
  const QString page = folder.filePath(QStringLiteral("report.html"));
  HostRun run = Check("site", {QStringLiteral("--json"), QStringLiteral("--download"), QStringLiteral("1"),
                               QStringLiteral("--html"), page});
  ASSERT_EQ(run.exit, 1) << run.out.toStdString() << run.err.toStdString();
  ASSERT_FALSE(run.json.isEmpty()) << run.out.toStdString();

  for (const char* ok : {"load", "start-up", "search", "login", "live ch0 main", "live ch0 sub", "keyframe ch0",
                         "records ch0", "records ch1", "playback", "download", "alarms", "logout", "shut-down"})
    EXPECT_EQ(Result(run, ok), QStringLiteral("ok")) << ok << ": " << Step(run, QString::fromLatin1(ok)).value("detail").toString().toStdString();
  for (const char* refused : {"live ch1 main", "live ch1 sub"}) {
    QJsonObject step = Step(run, QString::fromLatin1(refused));
    EXPECT_EQ(step.value("result").toString(), QStringLiteral("failed")) << refused;
    // The adapter's error text, with its code.
    EXPECT_TRUE(step.value("detail").toString().contains(QStringLiteral("Kvs_StartRealPlay returned 0 for channel 1: error")))
        << step.value("detail").toString().toStdString();
  }
  EXPECT_EQ(Result(run, "config"), QString::fromLatin1(GetParam()) == QLatin1String("kvsdk") ? "ok" : "not supported");
  EXPECT_EQ(Result(run, "ptz"), QStringLiteral("skipped"));
  EXPECT_EQ(Result(run, "set-time"), QStringLiteral("skipped"));
  EXPECT_EQ(run.json.value("failed").toInt(), 2);

  const QJsonObject live = Step(run, QStringLiteral("live ch0 main")).value("data").toObject();
  EXPECT_GT(live.value("blocks").toInt(), 0);
  EXPECT_GT(live.value("bitsPerSecond").toDouble(), 0);
  EXPECT_TRUE(live.value("sequenced").toBool());
  EXPECT_EQ(live.value("missing").toInt(), 0);
  EXPECT_GE(live.value("firstBlockMs").toInt(), 0);
  EXPECT_EQ(live.value("kbps").toArray().size(), 4);  // a second in quarter-second samples
  EXPECT_GE(Step(run, QStringLiteral("keyframe ch0")).value("data").toObject().value("keyFrameAfterRequestMs").toInt(), 0);

  const QJsonObject records = Step(run, QStringLiteral("records ch0")).value("data").toObject();
  EXPECT_EQ(records.value("files").toInt(), 2);
  EXPECT_NEAR(records.value("hoursCovered").toDouble(), 2.0, 0.01);
  EXPECT_EQ(records.value("gaps").toInt(), 1);
  EXPECT_EQ(records.value("longestGapSeconds").toInt(), 3600);
  const QJsonObject overlapping = Step(run, QStringLiteral("records ch1")).value("data").toObject();
  EXPECT_EQ(overlapping.value("files").toInt(), 2);
  EXPECT_NEAR(overlapping.value("hoursCovered").toDouble(), 1.5, 0.01) << "the overlap counts once";
  EXPECT_EQ(overlapping.value("gaps").toInt(), 0);
  EXPECT_EQ(Step(run, QStringLiteral("playback")).value("data").toObject().value("file").toString(), QStringLiteral("newer_ch01.rec"));
  EXPECT_GT(Step(run, QStringLiteral("playback")).value("data").toObject().value("blocks").toInt(), 0);

  // The first MiB of the newest file, no more than the record list gives, and the device's bytes.
  const QJsonObject download = Step(run, QStringLiteral("download")).value("data").toObject();
  const QJsonObject written = download.value("written").toObject();
  EXPECT_EQ(download.value("file").toString(), QStringLiteral("newer_ch01.rec"));
  EXPECT_GE(written.value("bytes").toDouble(), 1024 * 1024);
  EXPECT_LE(written.value("bytes").toDouble(), written.value("listedBytes").toDouble());
  EXPECT_NE(written.value("content").toString(), QStringLiteral("differs"));

  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(html.contains(QStringLiteral("<svg"))) << "a plot per stream";
  EXPECT_EQ(html.count(QStringLiteral("<svg")), 2) << "the two streams that ran";
  EXPECT_FALSE(html.contains(QStringLiteral("<script"))) << "no script";
  EXPECT_FALSE(html.contains(QStringLiteral("src=")));
  EXPECT_FALSE(html.contains(QStringLiteral("<link")));
  ExpectNoSecret(run, html);
}

// No recordings in the last 24 hours: an empty list is an answer, playback has nothing to play,
// and with every other step ok the check passes. The table as people read it.
TEST_P(CheckTest, DeviceWithoutRecordings) {
  HostRun run = Check("empty", {QStringLiteral("--channels"), QStringLiteral("0,1")});
  EXPECT_EQ(run.exit, 0) << run.out.toStdString() << run.err.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("STEP"))) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral("records ch0 +ok +0 file\\(s\\), 0.0 h covered")))) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral("playback +skipped +no recording in the last 24 hours"))));
  EXPECT_TRUE(run.out.contains(QRegularExpression(QStringLiteral("live ch1 sub +ok"))));
  ExpectNoSecret(run);
}

// A wrong password: login fails with the adapter's error text, what needs a login is skipped,
// and the session still shuts down cleanly. The wrong password is not shown either.
TEST_P(CheckTest, WrongPassword) {
  QStringList arguments{QStringLiteral("check"), Address("site"), QStringLiteral("-u"), QStringLiteral("admin"),
                        QStringLiteral("-p"), QStringLiteral("Wr0ng-") + QString::fromLatin1(kSecret), QStringLiteral("--adapter"),
                        QString::fromLatin1(GetParam()), QStringLiteral("--json")};
  HostRun run = Kvshost(arguments, devices);
  EXPECT_EQ(run.exit, 1);
  QJsonObject login = Step(run, QStringLiteral("login"));
  EXPECT_EQ(login.value("result").toString(), QStringLiteral("failed"));
  EXPECT_TRUE(login.value("detail").toString().startsWith(QStringLiteral("Kvs_LoginDevice returned 0: error")))
      << login.value("detail").toString().toStdString();
  EXPECT_EQ(Result(run, "live"), QStringLiteral("skipped"));
  EXPECT_EQ(Result(run, "records"), QStringLiteral("skipped"));
  EXPECT_EQ(Result(run, "logout"), QStringLiteral("skipped"));
  EXPECT_EQ(Result(run, "shut-down"), QStringLiteral("ok"));
  ExpectNoSecret(run);
  EXPECT_FALSE(run.out.contains(QStringLiteral("Wr0ng-")));
  EXPECT_FALSE(run.err.contains(QStringLiteral("Wr0ng-")));
}

// The opt-in steps that move or change something run only when asked: the pan works, and the
// recall of a preset the device never stored is refused and said so.
TEST_P(CheckTest, OptInSteps) {
  HostRun run = Check("site", {QStringLiteral("--channels"), QStringLiteral("0"), QStringLiteral("--ptz"),
                               QStringLiteral("--set-time"), QStringLiteral("--json")});
  EXPECT_EQ(Result(run, "set-time"), QStringLiteral("ok"));
  QJsonObject ptz = Step(run, QStringLiteral("ptz"));
  EXPECT_TRUE(ptz.value("detail").toString().startsWith(QStringLiteral("pan started and stopped"))) << ptz.value("detail").toString().toStdString();
  EXPECT_EQ(ptz.value("result").toString(), QStringLiteral("failed"));
  EXPECT_TRUE(ptz.value("detail").toString().contains(QStringLiteral("preset 1 recall")));
  EXPECT_EQ(run.exit, 1);
}

#ifndef _WIN32
// Ctrl-C during the live views: the rest is skipped, logout and shut-down still run, and the
// check does not pass.
// Channel 0's view is to last 20 s; Ctrl-C comes after 3 s, well after kvshost has started to
// catch it (a signal before that would end the process, which the exit status would show).
// Every step that ran is ok, yet an interrupted check does not pass.
TEST(CheckInterrupt, SkipsTheRestButShutsDown) {
  if (!QFileInfo::exists(AdapterFile("kvsdk"))) GTEST_SKIP() << "kvsdk is not built";
  QTemporaryDir folder;
  const QString devices = DevicesFile(folder);
  ASSERT_FALSE(devices.isEmpty());
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KVS_SIM_DEVICES"), devices);
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(KVSHOST_PROGRAM), {QStringLiteral("check"), QStringLiteral("192.0.2.50"), QStringLiteral("-u"),
                                                  QStringLiteral("admin"), QStringLiteral("-p"), QString::fromLatin1(kSecret),
                                                  QStringLiteral("--channels"), QStringLiteral("0"), QStringLiteral("--seconds"),
                                                  QStringLiteral("20")});
  ASSERT_FALSE(process.waitForFinished(3000));
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(60000));
  const QByteArray out = process.readAllStandardOutput();
  const QString text = QString::fromUtf8(out);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("live ch0 main +ok")))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("records ch0 +skipped +interrupted \\(Ctrl-C\\)")))) << text.toStdString();
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("config +skipped +interrupted"))));
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("logout +ok"))));
  EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("shut-down +ok +Kvs_UnInitSDK returned; nothing left open"))));
  EXPECT_TRUE(text.contains(QStringLiteral("; interrupted")));
}
#endif

INSTANTIATE_TEST_SUITE_P(Adapters, CheckTest, ::testing::Values("kvsdk", "hcsdk"));

TEST(CheckUsage, BadOptionsAreUsageErrors) {
  for (const QStringList& arguments : {QStringList{"check", "--channels", "2-1"}, QStringList{"check", "--channels", "x"},
                                       QStringList{"check", "--seconds", "0"}, QStringList{"check", "--download", "0"},
                                       QStringList{"check", "a", "b"}}) {
    HostRun run = Kvshost(arguments, QString());
    EXPECT_EQ(run.exit, 2) << arguments.join(' ').toStdString() << ": " << run.err.toStdString();
  }
}

}  // namespace
