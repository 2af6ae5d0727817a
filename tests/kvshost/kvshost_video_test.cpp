// kvshost live against the simulated cameras: what it writes is H.264 that ffprobe (Debian's
// ffmpeg package) opens with the stream's resolution and the run's duration, and its snapshot is
// a picture of that size with something on it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <ostream>

#ifdef KVSHOST_SNAPSHOT_BUILT
#include <QImage>
#endif

#include "tools/kvshost/library.h"

namespace {

struct HostRun {
  int exit = -1;
  QString out;
  QJsonObject json;
};

HostRun Start(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.closeWriteChannel();
  HostRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.exit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  const QByteArray out = process.readAllStandardOutput();
  run.out = QString::fromUtf8(out) + QString::fromUtf8(process.readAllStandardError());
  const QJsonDocument document = QJsonDocument::fromJson(out);
  if (document.isObject()) run.json = document.object();
  return run;
}

QString AdapterFile(const char* name) {
  return QFileInfo(QStringLiteral(KVSHOST_PROGRAM)).absolutePath() + QLatin1Char('/') +
         QString::fromStdString(kvshost::Library::FileName(name));
}

// What ffprobe reads of an H.264 file: codec, picture size, and the duration as the sum of its
// frames' durations (a bare elementary stream has no container duration).
struct Probe {
  QString codec;
  int width = 0;
  int height = 0;
  double seconds = 0;
  int frames = 0;
};

Probe FfProbe(const QString& path) {
  Probe probe;
  HostRun stream = Start(QStringLiteral(FFPROBE_PROGRAM),
                     {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height", "-of",
                      "default=noprint_wrappers=1", path});
  for (const QString& line : stream.out.split(QLatin1Char('\n'))) {
    const QString value = line.section(QLatin1Char('='), 1).trimmed();
    if (line.startsWith(QLatin1String("codec_name="))) probe.codec = value;
    if (line.startsWith(QLatin1String("width="))) probe.width = value.toInt();
    if (line.startsWith(QLatin1String("height="))) probe.height = value.toInt();
  }
  HostRun packets = Start(QStringLiteral(FFPROBE_PROGRAM),
                      {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=duration_time", "-of", "csv=p=0", path});
  for (const QString& line : packets.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    probe.seconds += line.trimmed().toDouble();
    ++probe.frames;
  }
  return probe;
}

struct LiveCase {
  const char* adapter;
  const char* stream;
  int width;
  int height;
};

const LiveCase kLiveCases[] = {
    {"kvsdk", "main", 704, 576},
    {"kvsdk", "sub", 352, 288},
    {"hcsdk", "main", 704, 576},
    {"hcsdk", "sub", 352, 288},
};

// Named in test output by what it runs, not by its bytes.
void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.adapter << " " << c.stream << " stream"; }

class LiveVideo : public ::testing::TestWithParam<LiveCase> {};

// --out writes the bare elementary stream: H.264 of the stream's size, as long as the run (± 1 s).
// --framed writes what the callback received, byte for byte; --snapshot a picture of the first
// key frame (or, where kvshost was built without the decoder, says so and fails).
TEST_P(LiveVideo, WritesH264OfTheStreamsSizeAndDuration) {
  const LiveCase& c = GetParam();
  ASSERT_TRUE(QFileInfo::exists(AdapterFile(c.adapter))) << AdapterFile(c.adapter).toStdString();
  ASSERT_TRUE(QFileInfo::exists(QStringLiteral(FFPROBE_PROGRAM)))
      << "ffprobe not found (Debian's ffmpeg package: scripts/install-deps video)";
  QTemporaryDir folder;
  const QString video = folder.filePath(QStringLiteral("live.h264"));
  const QString picture = folder.filePath(QStringLiteral("live.png"));
  const QStringList common{"live", "--adapter", c.adapter, "--stream", c.stream, "--seconds", "2", "--json"};
  HostRun run = Start(QStringLiteral(KVSHOST_PROGRAM), common + QStringList{"--out", video, "--snapshot", picture});
#ifdef KVSHOST_SNAPSHOT_BUILT
  ASSERT_EQ(run.exit, 0) << run.out.toStdString();
  const QJsonObject snapshot = run.json.value("snapshot").toObject();
  EXPECT_EQ(snapshot.value("width").toInt(), c.width);
  QImage image(picture);
  ASSERT_FALSE(image.isNull()) << picture.toStdString();
  EXPECT_EQ(image.width(), c.width);
  EXPECT_EQ(image.height(), c.height);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 8) << "a uniform picture is no test pattern";
#else
  ASSERT_NE(run.exit, 0) << run.out.toStdString();
  EXPECT_TRUE(run.out.contains(QStringLiteral("not built"))) << run.out.toStdString();
  run = Start(QStringLiteral(KVSHOST_PROGRAM), common + QStringList{"--out", video});
  ASSERT_EQ(run.exit, 0) << run.out.toStdString();
#endif
  const double runSeconds = run.json.value("stream").toObject().value("seconds").toDouble();
  const Probe probe = FfProbe(video);
  EXPECT_EQ(probe.codec, QStringLiteral("h264"));
  EXPECT_EQ(probe.width, c.width);
  EXPECT_EQ(probe.height, c.height);
  EXPECT_NEAR(probe.seconds, runSeconds, 1.0) << probe.frames << " frames";
  EXPECT_GT(probe.frames, 25);
  // Bare: the file is the frames alone, from an access-unit delimiter on (a decoder tolerates the
  // family's headers between frames, so ffprobe alone would not tell).
  QFile file(video);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(5), QByteArray("\x00\x00\x00\x01\x09", 5));
  EXPECT_LT(file.size(), static_cast<qint64>(run.json.value("stream").toObject().value("bytes").toDouble()));

  const QString framed = folder.filePath(QStringLiteral("live.blocks"));
  HostRun blocks = Start(QStringLiteral(KVSHOST_PROGRAM), common + QStringList{"--out", framed, "--framed"});
  ASSERT_EQ(blocks.exit, 0) << blocks.out.toStdString();
  EXPECT_EQ(QFileInfo(framed).size(), static_cast<qint64>(blocks.json.value("stream").toObject().value("bytes").toDouble()));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, LiveVideo, ::testing::ValuesIn(kLiveCases),
                         [](const ::testing::TestParamInfo<LiveCase>& param) {
                           return std::string(param.param.adapter) + "_" + param.param.stream;
                         });

}  // namespace
