// kvshost live, playback and download against the simulated cameras: what they write is H.264
// that ffprobe (Debian's ffmpeg package) opens with the stream's resolution and the run's or the
// recording's duration, and live's snapshot is a picture of that size with something on it.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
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

HostRun Start(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessEnvironment(environment);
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

// The bare file is the frames alone, from an access-unit delimiter on, and smaller than `framed`
// bytes (a decoder tolerates the families' headers between frames, so ffprobe alone would not
// tell).
void ExpectBare(const QString& path, qint64 framed) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  EXPECT_EQ(file.read(5), QByteArray("\x00\x00\x00\x01\x09", 5));
  EXPECT_LT(file.size(), framed);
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
  ExpectBare(video, static_cast<qint64>(run.json.value("stream").toObject().value("bytes").toDouble()));

  const QString framed = folder.filePath(QStringLiteral("live.blocks"));
  HostRun blocks = Start(QStringLiteral(KVSHOST_PROGRAM), common + QStringList{"--out", framed, "--framed"});
  ASSERT_EQ(blocks.exit, 0) << blocks.out.toStdString();
  EXPECT_EQ(QFileInfo(framed).size(), static_cast<qint64>(blocks.json.value("stream").toObject().value("bytes").toDouble()));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, LiveVideo, ::testing::ValuesIn(kLiveCases),
                         [](const ::testing::TestParamInfo<LiveCase>& param) {
                           return std::string(param.param.adapter) + "_" + param.param.stream;
                         });

struct DownloadCase {
  const char* adapter;
  const char* devices;  // a devices file's text (its one device films at main-size); null: the built-in devices
  int width;
  int height;
};

const DownloadCase kDownloadCases[] = {
    {"kvsdk", nullptr, 704, 576},
    {"hcsdk", nullptr, 704, 576},
    {"kvsdk",
     "[device cam]\nfamily = kv\naddress = 192.0.2.40\nport = 6036\nuser = admin 123456\nchannels = 1\n"
     "main-size = 352x288\nrecording = 0 0 2026-12-01T08:00:00 2026-12-01T08:00:20 auto cam_0800.rec\n",
     352, 288},
    {"hcsdk",
     "[device cam]\nfamily = hc\naddress = 192.0.2.41\nport = 8000\nuser = admin 12345\nchannels = 1\n"
     "main-size = 352x288\nrecording = 0 0 2026-12-01T08:00:00 2026-12-01T08:00:20 auto cam_0800.rec\n",
     352, 288},
};

void PrintTo(const DownloadCase& c, std::ostream* os) {
  *os << c.adapter << (c.devices != nullptr ? " devices file" : " built-in devices") << " " << c.width << "x" << c.height;
}

class DownloadVideo : public ::testing::TestWithParam<DownloadCase> {};

// download of the smallest recording of channel 0: by default the file is the bare elementary
// stream, H.264 of the device's main-stream size as long as the recording (± 1 s); with --framed
// it is the recording as the device delivered it, which kvshost checked byte for byte.
TEST_P(DownloadVideo, WritesH264OfTheRecordingsSizeAndLength) {
  const DownloadCase& c = GetParam();
  ASSERT_TRUE(QFileInfo::exists(AdapterFile(c.adapter))) << AdapterFile(c.adapter).toStdString();
  ASSERT_TRUE(QFileInfo::exists(QStringLiteral(FFPROBE_PROGRAM)))
      << "ffprobe not found (Debian's ffmpeg package: scripts/install-deps video)";
  QTemporaryDir folder;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (c.devices != nullptr) {
    const QString devices = folder.filePath(QStringLiteral("devices.ini"));
    QFile file(devices);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.devices);
    file.close();
    environment.insert(QStringLiteral("KVS_SIM_DEVICES"), devices);
  }
  const QStringList window{"--adapter", c.adapter, "--channel", "0", "--from", "2020-01-01", "--to", "2037-12-31", "--json"};
  HostRun list = Start(QStringLiteral(KVSHOST_PROGRAM), QStringList{"records"} + window, environment);
  ASSERT_EQ(list.exit, 0) << list.out.toStdString();
  QJsonObject smallest;
  for (const auto& entry : list.json.value("files").toArray())
    if (smallest.isEmpty() || entry.toObject().value("size").toDouble() < smallest.value("size").toDouble())
      smallest = entry.toObject();
  ASSERT_FALSE(smallest.isEmpty()) << list.out.toStdString();
  const QString index = QString::number(smallest.value("index").toInt());
  const qint64 seconds = QDateTime::fromString(smallest.value("start").toString(), Qt::ISODate)
                             .secsTo(QDateTime::fromString(smallest.value("end").toString(), Qt::ISODate));
  ASSERT_GT(seconds, 2);

  const QString video = folder.filePath(QStringLiteral("recording.h264"));
  HostRun run = Start(QStringLiteral(KVSHOST_PROGRAM), QStringList{"download", "--file", index, "--out", video} + window,
                      environment);
  ASSERT_EQ(run.exit, 0) << run.out.toStdString();
  EXPECT_EQ(run.json.value("written").toObject().value("content").toString(), QStringLiteral("matches"));
  const Probe probe = FfProbe(video);
  EXPECT_EQ(probe.codec, QStringLiteral("h264"));
  EXPECT_EQ(probe.width, c.width);
  EXPECT_EQ(probe.height, c.height);
  EXPECT_NEAR(probe.seconds, static_cast<double>(seconds), 1.0) << probe.frames << " frames";
  EXPECT_EQ(static_cast<qint64>(run.json.value("video").toObject().value("frames").toDouble()), probe.frames);
  ExpectBare(video, static_cast<qint64>(smallest.value("size").toDouble()));

  const QString framed = folder.filePath(QStringLiteral("recording.rec"));
  HostRun kept = Start(QStringLiteral(KVSHOST_PROGRAM), QStringList{"download", "--file", index, "--out", framed, "--framed"} + window,
                       environment);
  ASSERT_EQ(kept.exit, 0) << kept.out.toStdString();
  EXPECT_EQ(kept.json.value("written").toObject().value("content").toString(), QStringLiteral("matches"));
  EXPECT_FALSE(kept.json.contains("video"));
  EXPECT_EQ(QFileInfo(framed).size(), static_cast<qint64>(smallest.value("size").toDouble()));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, DownloadVideo, ::testing::ValuesIn(kDownloadCases),
                         [](const ::testing::TestParamInfo<DownloadCase>& param) {
                           return std::string(param.param.adapter) + (param.param.devices != nullptr ? "_devices_file" : "_built_in");
                         });

class PlaybackVideo : public ::testing::TestWithParam<const char*> {};

// playback --out of the first recording of channel 0 for 2 s: the bare elementary stream, H.264
// of the main stream's size, as long as the run (± 1 s); --framed writes what arrived.
TEST_P(PlaybackVideo, WritesH264OfTheStreamsSizeAndDuration) {
  const QString adapter = QString::fromLatin1(GetParam());
  ASSERT_TRUE(QFileInfo::exists(AdapterFile(GetParam()))) << AdapterFile(GetParam()).toStdString();
  ASSERT_TRUE(QFileInfo::exists(QStringLiteral(FFPROBE_PROGRAM)))
      << "ffprobe not found (Debian's ffmpeg package: scripts/install-deps video)";
  QTemporaryDir folder;
  const QStringList common{"playback", "--adapter", adapter, "--channel", "0", "--from", "2020-01-01",
                           "--to", "2037-12-31", "--file", "1", "--seconds", "2", "--json"};
  const QString video = folder.filePath(QStringLiteral("playback.h264"));
  HostRun run = Start(QStringLiteral(KVSHOST_PROGRAM), common + QStringList{"--out", video});
  ASSERT_EQ(run.exit, 0) << run.out.toStdString();
  const QJsonObject stream = run.json.value("stream").toObject();
  const Probe probe = FfProbe(video);
  EXPECT_EQ(probe.codec, QStringLiteral("h264"));
  EXPECT_EQ(probe.width, 704);
  EXPECT_EQ(probe.height, 576);
  EXPECT_NEAR(probe.seconds, stream.value("seconds").toDouble(), 1.0) << probe.frames << " frames";
  EXPECT_GT(probe.frames, 25);
  EXPECT_EQ(stream.value("missing").toInt(-1), 0);
  ExpectBare(video, static_cast<qint64>(stream.value("bytes").toDouble()));

  const QString framed = folder.filePath(QStringLiteral("playback.blocks"));
  HostRun blocks = Start(QStringLiteral(KVSHOST_PROGRAM), common + QStringList{"--out", framed, "--framed"});
  ASSERT_EQ(blocks.exit, 0) << blocks.out.toStdString();
  EXPECT_EQ(QFileInfo(framed).size(), static_cast<qint64>(blocks.json.value("stream").toObject().value("bytes").toDouble()));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, PlaybackVideo, ::testing::Values("kvsdk", "hcsdk"),
                         [](const ::testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
