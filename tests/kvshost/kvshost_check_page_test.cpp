// The page of `kvshost check --html` in headless Chromium, as the field engineer's mail reader
// shows it: it renders without a console message (the page carries a policy that forbids every
// outside resource, so loading one would be reported there) and its screenshot is not blank.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

namespace {

struct Rendered {
  bool ran = false;
  QStringList console;  // the page's console messages
  QImage screenshot;
  QString log;
};

QString Chromium() {
  const QString configured = qEnvironmentVariable("KVS_CHROMIUM");
  if (!configured.isEmpty()) return configured;
  return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

Rendered Render(const QString& page, const QTemporaryDir& folder, const QString& tag) {
  Rendered rendered;
  const QString profile = folder.filePath(QStringLiteral("profile-") + tag);  // fresh and empty each time
  QDir().mkpath(profile);
  const QString png = folder.filePath(tag + QStringLiteral(".png"));
  QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--disable-quic"),
                        QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                        QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                        QStringLiteral("--user-data-dir=") + profile, QStringLiteral("--enable-logging=stderr"),
                        QStringLiteral("--v=0"), QStringLiteral("--window-size=1000,800"),
                        QStringLiteral("--screenshot=") + png};
  // Chromium's sandbox refuses to start as root; users are not root, so only then is it off.
  if (geteuid() == 0) arguments << QStringLiteral("--no-sandbox");
  arguments << QStringLiteral("file://") + page;
  QProcess process;
  process.start(Chromium(), arguments);
  if (!process.waitForFinished(90000)) {
    process.kill();
    process.waitForFinished();
    return rendered;
  }
  rendered.ran = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  rendered.log = QString::fromLocal8Bit(process.readAllStandardError());
  static const QRegularExpression consoleLine(QStringLiteral(":CONSOLE[^\\]]*\\] (.*)"));
  for (const QString& line : rendered.log.split(QLatin1Char('\n'))) {
    auto match = consoleLine.match(line);
    if (match.hasMatch()) rendered.console << match.captured(1);
  }
  rendered.screenshot.load(png);
  return rendered;
}

// Share of pixels that are not the page's white background, and how many colours there are.
struct Ink {
  double share = 0;
  int colours = 0;
};
Ink InkOf(const QImage& image) {
  Ink ink;
  if (image.isNull()) return ink;
  QSet<QRgb> colours;
  qint64 inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      colours.insert(pixel);
      if (qRed(pixel) < 240 || qGreen(pixel) < 240 || qBlue(pixel) < 240) ++inked;
    }
  ink.share = static_cast<double>(inked) / (static_cast<double>(image.width()) * image.height());
  ink.colours = static_cast<int>(colours.size());
  return ink;
}

TEST(CheckPage, RendersInChromium) {
  if (Chromium().isEmpty())
    GTEST_SKIP() << "SKIPPED: chromium is not installed, so the page cannot be rendered here; "
                    "scripts/install-deps browser installs it (as root)";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString page = folder.filePath(QStringLiteral("report.html"));
  QProcess kvshost;
  kvshost.start(QStringLiteral(KVSHOST_PROGRAM), {QStringLiteral("check"), QStringLiteral("--channels"), QStringLiteral("0,1"),
                                                  QStringLiteral("--seconds"), QStringLiteral("1"), QStringLiteral("--html"), page});
  ASSERT_TRUE(kvshost.waitForFinished(120000));
  ASSERT_TRUE(QFile::exists(page)) << kvshost.readAllStandardError().toStdString();

  Rendered report = Render(page, folder, QStringLiteral("report"));
  ASSERT_TRUE(report.ran) << report.log.toStdString();
  EXPECT_TRUE(report.console.isEmpty()) << report.console.join(QLatin1Char('\n')).toStdString();
  ASSERT_FALSE(report.screenshot.isNull());
  Ink ink = InkOf(report.screenshot);
  EXPECT_GT(ink.share, 0.05) << "the table's shading and text";
  EXPECT_GT(ink.colours, 8);

  // The two judges can fail: the same page with an outside image brings a console message, and
  // an empty page is blank.
  QFile original(page);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  QString withImage = QString::fromUtf8(original.readAll());
  withImage.replace(QStringLiteral("</body>"), QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"></body>"));
  const QString tainted = folder.filePath(QStringLiteral("tainted.html"));
  const QString empty = folder.filePath(QStringLiteral("empty.html"));
  for (const auto& [path, text] : {std::pair<QString, QString>{tainted, withImage},
                                   std::pair<QString, QString>{empty, QStringLiteral("<!DOCTYPE html><html><body></body></html>")}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  Rendered taintedRun = Render(tainted, folder, QStringLiteral("tainted"));
  ASSERT_TRUE(taintedRun.ran) << taintedRun.log.toStdString();
  EXPECT_FALSE(taintedRun.console.isEmpty()) << "an outside resource must show as a console message";
  Rendered emptyRun = Render(empty, folder, QStringLiteral("empty"));
  ASSERT_TRUE(emptyRun.ran);
  EXPECT_LT(InkOf(emptyRun.screenshot).share, 0.001);
}

}  // namespace
