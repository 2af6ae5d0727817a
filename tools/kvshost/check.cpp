// `check`: what works with this device through this adapter, step by step, each with a verdict
// and its figures. Read-only unless an opt-in step (--ptz, --set-time, --download) is asked for.
#include "tools/kvshost/check.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <map>
#include <optional>
#include <set>

#include "contract/kvs_contract.h"
#include "tools/kvshost/alarms.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/codes.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/config.h"
#include "tools/kvshost/device.h"
#include "tools/kvshost/live.h"
#include "tools/kvshost/ptz.h"
#include "tools/kvshost/records.h"
#include "tools/kvshost/search.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/simulator.h"
#include "tools/kvshost/terminal.h"
#include "tools/kvshost/timetext.h"

namespace kvshost {

// These words go into the JSON and the printed table, so changing one changes the output other
// programs read. The "?" covers a value outside the enum.
const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok: return "ok";
    case Verdict::Failed: return "failed";
    case Verdict::NotSupported: return "not supported";
    case Verdict::Skipped: return "skipped";
  }
  return "?";
}

int CheckReport::Count(Verdict verdict) const {
  return static_cast<int>(std::count_if(steps.begin(), steps.end(), [&](const CheckStep& s) { return s.verdict == verdict; }));
}

int CheckReport::FailedCount() const { return Count(Verdict::Failed); }

namespace {

// How long the record query, the playback of the newest file and a download may take.
constexpr int kRecordQueryMs = 15000;
// Room for this many files in one query. A list that reaches it may be cut short, and StepRecords
// then says "at least".
constexpr int kRecordCapacity = 500;
// How long a busy record query is retried, and the pause between tries: 3000 / 50 allows 60
// attempts.
constexpr int kQueryBusyMs = 3000;
constexpr int kQueryRetryMs = 50;
constexpr int kDownloadWaitMs = 60000;
constexpr int kSearchWaitMs = 1500;
// Bit-rate samples per second of live view.
constexpr int kSamplesPerSecond = 4;
// The preset --ptz recalls (it sets none) and the speed of its short pan.
constexpr int kCheckPreset = 1;
constexpr int kCheckPanSpeed = 4;
constexpr int kCheckPanMs = 300;
// Ids whose read needs a condition block from the host: without one there is nothing to ask.
const std::set<int> kConditionIds = {32, 116, 117, 148};

// Everything one run holds. The session is declared last, so that it is closed (streams stopped,
// logout, Kvs_UnInitSDK) before what the adapter's callbacks point into goes away.
struct CheckRun {
  CommandContext* context = nullptr;
  // Set from the target's address, as a real device can also be checked while a simulator is
  // present. It decides whether channel numbers and file contents can be taken from the simulator.
  Adapter* adapter = nullptr;
  Simulator* sim = nullptr;
  bool simulatedDevice = false;  // the address is a device of the simulator beside the adapter
  DeviceTarget target;
  std::vector<int> channels;
  // True when --channels was given; StepLogin then keeps that list instead of building one from
  // the login.
  bool channelsGiven = false;
  int seconds = 3;
  bool ptz = false, setTime = false;
  int downloadMiB = 0;
  CheckReport report;
  AlarmLog alarms;
  std::vector<std::unique_ptr<LiveStream>> streams;  // kept to the end: see above
  std::vector<std::unique_ptr<PlaybackStream>> playbacks;  // kept to the end too
  std::vector<std::unique_ptr<Download>> downloads;
  // Filled by StepRecords and searched by Newest, so the record steps must run before playback and
  // download.
  std::vector<RecordFileInfo> files;                  // every channel's list of the last 24 h
  // Holds the downloaded file and is removed with the run. Being declared before the session, it
  // outlives the session's shut-down.
  QTemporaryDir folder;
  // Two separate gates: started lets search, login and alarms run, loggedIn lets the steps that
  // need a login run.
  bool started = false, loggedIn = false;
  std::unique_ptr<Session> session;

  int login() const { return session ? session->login() : 0; }
  // The returned reference points into a vector and is invalid once another step is added.
  CheckStep& Add(QString name, QString what, Verdict verdict, QString detail, QJsonObject data = {}) {
    report.steps.push_back({std::move(name), std::move(what), verdict, std::move(detail), std::move(data)});
    return report.steps.back();
  }
  void Skip(QString name, QString what, QString why) { Add(std::move(name), std::move(what), Verdict::Skipped, std::move(why)); }
};

// Switches unit at 1000: 1500 gives "1.50 Mbit/s" and 640 gives "640 kbit/s".
QString Kbps(double kbps) {
  return kbps >= 1000 ? QStringLiteral("%1 Mbit/s").arg(kbps / 1000.0, 0, 'f', 2) : QStringLiteral("%1 kbit/s").arg(kbps, 0, 'f', 0);
}

// "0,1,4-6" into channel indexes; throws UsageError.
std::vector<int> ParseChannels(const QString& text) {
  // The set removes duplicates and sorts, so "4-6,1,4" becomes 1, 4, 5, 6.
  std::set<int> channels;
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    static const QRegularExpression form(QStringLiteral("^\\s*([0-9]{1,4})\\s*(?:-\\s*([0-9]{1,4})\\s*)?$"));
    auto match = form.match(part);
    // Without a match the captures are empty and convert to 0; the hasMatch test below then
    // rejects the part. Four digits at most also keep the conversion from overflowing.
    const int first = match.captured(1).toInt();
    const int last = match.captured(2).isEmpty() ? first : match.captured(2).toInt();
    if (!match.hasMatch() || first > last || last > 1023)
      throw UsageError{QStringLiteral("--channels wants 0-based channels like 0,1,4-6 (0 to 1023), not '%1'").arg(text)};
    for (int c = first; c <= last; ++c) channels.insert(c);
  }
  // Empty parts are skipped by the split, so a text of commas alone gets this far without a
  // channel.
  if (channels.empty()) throw UsageError{QStringLiteral("--channels names no channel")};
  if (channels.size() > 256) throw UsageError{QStringLiteral("--channels names more than 256 channels")};
  return {channels.begin(), channels.end()};
}

// ------------------------------------------------------------------------------------------
// Start: load, exports, start-up, search, login

bool StepLoad(CheckRun& run) {
  const QString what = QStringLiteral("load the adapter and bind the contract's exports by name");
  // Only a library that cannot be loaded ends the run. Missing or unexpected exports fail this
  // step, yet true is returned, so the other steps still show what works.
  try {
    run.adapter = &run.context->LoadAdapter();
  } catch (const Failure& failure) {
    run.Add("load", what, Verdict::Failed, failure.Text(), failure.Json());
    return false;
  }
  const Adapter& adapter = *run.adapter;
  run.report.adapter = QString::fromLatin1(adapter.traits().name);
  run.report.library = QString::fromStdString(adapter.path());
  QStringList missing = adapter.Missing(), unexpected = adapter.Unexpected();
  // Missing lists expected exports alone, so expected minus missing is the number of expected ones
  // bound: with 20 expected and 2 missing the text says 18 of 20.
  int expected = 0;
  for (const auto& state : adapter.exports()) expected += state.expected ? 1 : 0;
  QJsonObject data{{"library", run.report.library}, {"expected", expected},
                   {"missing", QJsonArray::fromStringList(missing)}, {"unexpected", QJsonArray::fromStringList(unexpected)}};
  QString detail = QStringLiteral("%1; %2 of %3 exports bound").arg(QString::fromStdString(BaseNameOf(adapter.path())))
                       .arg(expected - missing.size()).arg(expected);
  if (!missing.isEmpty()) detail += QStringLiteral("; missing: ") + missing.join(QStringLiteral(", "));
  if (!unexpected.isEmpty()) detail += QStringLiteral("; unexpected: ") + unexpected.join(QStringLiteral(", "));
  run.Add("load", what, missing.isEmpty() && unexpected.isEmpty() ? Verdict::Ok : Verdict::Failed, detail, data);
  return true;
}

void StepStart(CheckRun& run) {
  const QString what = QStringLiteral("Kvs_InitSDK and the message callbacks");
  // The session is stored before Init is tried, so StepEnd still shuts it down when Init or the
  // registration throws. In that case started stays false and the dependent steps are skipped.
  run.session = std::make_unique<Session>(*run.adapter, run.context->out);
  try {
    run.session->Init();
    run.session->ListenForAlarms(run.alarms);
    run.started = true;
    run.Add("start-up", what, Verdict::Ok, QStringLiteral("Kvs_InitSDK(%1) returned true; callbacks registered").arg(kHostAdapterTag));
  } catch (const Failure& failure) {
    run.Add("start-up", what, Verdict::Failed, failure.Text(), failure.Json());
  }
}

void StepSearch(CheckRun& run) {
  const QString what = QStringLiteral("Kvs_SearchDevice: the device answers a LAN search");
  try {
    SearchResult found = SearchDevices(*run.adapter, kSearchWaitMs);
    const QString address = QString::fromStdString(run.target.address);
    // A search that succeeds but does not list the target fails this step; the run goes on to the
    // login regardless, which does not depend on the search.
    bool listed = false;
    for (const DevSearchInfo& entry : found.devices)
      listed = listed || FixedText(entry.ipAddress) == address;
    QJsonObject data{{"result", found.ok}, {"answered", found.reported}, {"found", listed}};
    if (!found.ok)
      run.Add("search", what, Verdict::Failed, QStringLiteral("Kvs_SearchDevice returned false"), data);
    else if (!listed)
      run.Add("search", what, Verdict::Failed,
              QStringLiteral("%1 device(s) answered, %2 not among them (a device behind a router does not answer)")
                  .arg(found.reported).arg(address), data);
    else
      run.Add("search", what, Verdict::Ok, QStringLiteral("found among %1 device(s) that answered").arg(found.reported), data);
  } catch (const Failure& failure) {
    run.Add("search", what, Verdict::Failed, failure.Text(), failure.Json());
  }
}

void StepLogin(CheckRun& run) {
  const QString what = QStringLiteral("Kvs_LoginDevice and the device information");
  try {
    run.session->Login(run.target);
  } catch (const Failure& failure) {
    run.Add("login", what, Verdict::Failed, failure.Text(), failure.Json());
    return;
  }
  // Set only once Login has returned, because RunSteps and StepEnd take it as leave to use the
  // login and to log out.
  run.loggedIn = true;
  const DevLoginInfo& info = run.session->info();
  QString detail = QStringLiteral("login %1; %2, %3 channel(s), %4 alarm input(s), %5 alarm output(s)")
                       .arg(run.login()).arg(DeviceKindName(info.deviceKind)).arg(info.channelCount)
                       .arg(info.alarmInCount).arg(info.alarmOutCount);
  run.Add("login", what, Verdict::Ok, detail, {{"login", run.login()}, {"info", LoginInfoJson(run.adapter->family(), info)}});
  // Without --channels the check covers indexes 0 to channelCount - 1, capped at 256 like the
  // option itself. A count of zero leaves the list empty, which RunSteps reports as a skipped live
  // step.
  if (!run.channelsGiven) {
    run.channels.clear();
    for (int c = 0; c < std::min(info.channelCount, 256); ++c) run.channels.push_back(c);
  }
}

// ------------------------------------------------------------------------------------------
// Live view, key frames, PTZ

// The channel Kvs_MakeKeyFrame takes: hcsdk hands it to its vendor as the device's own number.
int KeyFrameChannel(const CheckRun& run, int index, QString& note) {
  // A family without this trait takes the 0-based index of live view unchanged, and the note stays
  // empty.
  if (!run.adapter->traits().keyFrameDeviceChannel) return index;
  if (run.simulatedDevice) {
    // Walks the simulator's devices of this family until an index gives none, and lets the one
    // with the target's address translate the index. If no address matches, the rule for real
    // devices below applies.
    for (int i = 0;; ++i) {
      std::optional<SimDevice> device = run.sim->Device(run.adapter->traits().simFamily, i);
      if (!device) break;
      if (device->address != run.target.address) continue;
      note = QStringLiteral(" (the device's channel %1)").arg(device->DeviceChannel(index));
      return device->DeviceChannel(index);
    }
  }
  // A real device: its analog channels are numbered from 1 (an NVR's IP channels commonly from 33).
  note = QStringLiteral(" (the device's channel %1, taking analog numbering from 1)").arg(index + 1);
  // Index 0 becomes channel 1. For a device whose channels start elsewhere this number is a guess,
  // which is why the note states the assumption in the report.
  return index + 1;
}

QString StreamDetail(const StreamStats& stats) {
  QString detail = QStringLiteral("%1 blocks, %2, first block after %3 ms").arg(stats.blocks)
                       .arg(Kbps(stats.seconds > 0 ? static_cast<double>(stats.bytes) * 8.0 / 1000.0 / stats.seconds : 0))
                       .arg(stats.firstBlockMs);
  if (stats.sequenced) {
    detail += stats.keyFrameIntervalMs >= 0 ? QStringLiteral(", key frame every %1 ms").arg(stats.keyFrameIntervalMs)
                                            : QStringLiteral(", %1 key frame(s)").arg(stats.keyFrames);
    detail += QStringLiteral(", %1 missing, %2 out of order, %3 duplicate(s)").arg(stats.missing).arg(stats.outOfOrder).arg(stats.duplicates);
  } else {
    detail += QStringLiteral("; the data carries no sequence numbers (gaps and key frames not visible)");
  }
  return detail;
}

// Declared here because StepLiveChannel runs it while the views are open; the definition follows
// below.
CheckStep StepPtz(CheckRun& run, int channel);

// Main and sub stream of one channel side by side for --seconds, sampled for the plot; a key
// frame asked for half-way through.
void StepLiveChannel(CheckRun& run, int channel, bool first) {
  // Working state of one of the two streams. The stream pointer does not own: the object belongs
  // to run.streams, which holds unique_ptrs, so the pointer survives growth of that vector.
  struct Live {
    LiveStream* stream = nullptr;
    QString label;
    std::optional<Failure> refused;
    StreamTrace trace;
    // Byte total at the last sample; the difference to the next total gives the rate of one
    // interval.
    uint64_t lastBytes = 0;
  };
  Live lives[2];
  const int types[2] = {KVS_STREAM_MAIN, KVS_STREAM_SUB};
  for (int i = 0; i < 2; ++i) {
    lives[i].label = QStringLiteral("ch%1 %2").arg(channel).arg(i == 0 ? "main" : "sub");
    run.streams.push_back(std::make_unique<LiveStream>(*run.adapter, run.login(), channel, types[i]));
    lives[i].stream = run.streams.back().get();
    // A refusal is kept for the report and does not stop the other stream from being tried, so a
    // device without a sub stream still has its main stream checked.
    try {
      lives[i].stream->Start();
    } catch (const Failure& failure) {
      lives[i].refused = failure;
    }
    lives[i].trace.label = lives[i].label;
    lives[i].trace.sampleSeconds = 1.0 / kSamplesPerSecond;
  }
  // Taken now, because both streams are stopped before the key frame result is judged.
  const bool mainOpen = lives[0].stream->open();
  QString keyNote;
  const int keyChannel = KeyFrameChannel(run, channel, keyNote);
  std::optional<bool> keyAnswer;
  std::optional<Failure> keyFailure;
  // With 3 seconds there are 12 samples, and the key frame is asked for at sample 6, about 1.5 s
  // in, leaving the other half of the view for it to arrive.
  const int samples = run.seconds * kSamplesPerSecond;
  for (int sample = 0; sample < samples; ++sample) {
    if (mainOpen && sample == samples / 2) {
      // The watch is set before the request goes out, so that a key frame arriving at once is not
      // missed.
      lives[0].stream->WatchKeyFrame();
      try {
        keyAnswer = KVSHOST_NEED(*run.adapter, Kvs_MakeKeyFrame)(run.login(), keyChannel, KVS_STREAM_MAIN) != 0;
      } catch (const Failure& failure) {
        keyFailure = failure;
      }
    }
    if (!SleepFor(1000 / kSamplesPerSecond)) break;  // Ctrl-C: the view ends here
    for (Live& live : lives) {
      if (!live.stream->open()) continue;
      const uint64_t bytes = live.stream->Stats().bytes;
      // Converts the bytes of one interval to kbit/s: 31250 bytes in a quarter second are 31250 *
      // 8 / 1000 * 4 = 1000.
      live.trace.kbps.push_back(static_cast<double>(bytes - live.lastBytes) * 8.0 / 1000.0 * kSamplesPerSecond);
      live.lastBytes = bytes;
    }
  }
  // PTZ addresses the camera while its live view is open (hcsdk needs it so).
  std::optional<CheckStep> ptz;
  // The result is held back and added at the end of this function, so that its row follows this
  // channel's rows in the report. Only the first channel is moved.
  if (first && run.ptz) ptz = StepPtz(run, channel);

  for (Live& live : lives) {
    const QString name = QStringLiteral("live ") + live.label;
    const QString what = QStringLiteral("live view of channel %1, %2 stream, %3 s").arg(channel)
                             .arg(live.stream->streamType() == KVS_STREAM_MAIN ? "main" : "sub").arg(run.seconds);
    if (live.refused) {
      run.Add(name, what, Verdict::Failed, live.refused->Text(), live.refused->Json());
      continue;
    }
    // Read before Stop, so that the report names the handle the stream ran under.
    const int handle = live.stream->handle();
    std::optional<Failure> stopFailure;
    try {
      live.stream->Stop();
    } catch (const Failure& failure) {
      stopFailure = failure;
    }
    SleepFor(100);  // a block now would be one after a stop that returned true
    // Taken after the pause, so that blocks arriving after the stop are in the figures as late
    // ones.
    StreamStats stats = live.stream->Stats();
    QJsonObject data = stats.Json();
    data.insert("channel", channel);
    data.insert("handle", handle);
    data.insert("kbps", [&] {
      QJsonArray values;
      for (double v : live.trace.kbps) values.append(v);
      return values;
    }());
    QString detail = StreamDetail(stats);
    Verdict verdict = Verdict::Ok;
    // The first fault found decides the text: a failed stop, then no data, then late blocks, then
    // a damaged sequence. The figures stay in the JSON data whichever branch is taken.
    if (stopFailure) {
      verdict = Verdict::Failed;
      detail = stopFailure->Text() + QStringLiteral("; ") + detail;
    } else if (stats.blocks == 0) {
      verdict = Verdict::Failed;
      detail = QStringLiteral("no data within %1 s").arg(run.seconds);
    } else if (stats.late != 0) {
      verdict = Verdict::Failed;
      detail += QStringLiteral("; %1 block(s) after the stop had returned").arg(stats.late);
    } else if (!stats.Intact()) {
      verdict = Verdict::Failed;  // gaps, duplicates or blocks out of order: the figures say which
    }
    run.Add(name, what, verdict, detail, data);
    // Refused streams left the loop earlier, so only opened ones get a trace for the plot.
    run.report.streams.push_back(live.trace);
  }

  const QString keyName = QStringLiteral("keyframe ch%1").arg(channel);
  const QString keyWhat = QStringLiteral("Kvs_MakeKeyFrame on channel %1, main stream, during its live view").arg(channel);
  const StreamStats mainStats = lives[0].stream->Stats();
  if (!mainOpen && !keyAnswer && !keyFailure) {
    run.Skip(keyName, keyWhat, QStringLiteral("no live view of the main stream to ask it of"));
  } else if (keyFailure) {
    run.Add(keyName, keyWhat, Verdict::Failed, keyFailure->Text(), keyFailure->Json());
  } else if (!*keyAnswer) {
    run.Add(keyName, keyWhat, Verdict::Failed, QStringLiteral("Kvs_MakeKeyFrame(%1) returned false%2").arg(keyChannel).arg(keyNote));
  } else if (!mainStats.sequenced) {
    // Without sequence numbers the arrival of a key frame cannot be observed, so the export's true
    // answer is all there is to judge by.
    run.Add(keyName, keyWhat, Verdict::Ok, QStringLiteral("returned true%1; the stream does not show key frames").arg(keyNote));
  } else if (mainStats.keyFrameAfterRequestMs < 0) {
    // A negative time means no key frame was seen after the request, and the same -1 goes into the
    // data.
    run.Add(keyName, keyWhat, Verdict::Failed,
            QStringLiteral("returned true%1, but no key frame came in the rest of the view").arg(keyNote),
            {{"keyFrameAfterRequestMs", -1}});
  } else {
    run.Add(keyName, keyWhat, Verdict::Ok,
            QStringLiteral("returned true%1; a key frame %2 ms later").arg(keyNote).arg(mainStats.keyFrameAfterRequestMs),
            {{"keyFrameAfterRequestMs", static_cast<qint64>(mainStats.keyFrameAfterRequestMs)}});
  }
  if (ptz) run.report.steps.push_back(*ptz);
}

// Returns its step instead of adding it, since the caller places it after the live rows. A failed
// pan returns early, so the preset is then not tried.
CheckStep StepPtz(CheckRun& run, int channel) {
  CheckStep step{QStringLiteral("ptz"),
                 QStringLiteral("a short pan right and a recall of preset %1 on channel %2").arg(kCheckPreset).arg(channel),
                 Verdict::Ok, QString(), {}};
  try {
    PtzParam move{};
    move.speedOrPreset = kCheckPanSpeed;
    SendPtz(*run.adapter, run.login(), channel, KVS_PTZ_PAN_RIGHT, move);
    // Ctrl-C may cut this pause short; the stop below is sent all the same, so the camera is not
    // left turning.
    SleepFor(kCheckPanMs);
    // The stop is the same pan command with the stop flag set, so the block is reused with its
    // speed.
    move.stopFlag = KVS_PTZ_ACTION_STOP;
    SendPtz(*run.adapter, run.login(), channel, KVS_PTZ_PAN_RIGHT, move);
  } catch (const Failure& failure) {
    step.verdict = Verdict::Failed;
    step.detail = failure.Text();
    step.data = failure.Json();
    return step;
  }
  step.detail = QStringLiteral("pan started and stopped after %1 ms").arg(kCheckPanMs);
  try {
    // A recall only: the check stores no preset (that would overwrite one of the site's).
    PtzParam preset{};
    // A fresh block, because this field now carries a preset number and the pan's stop flag must
    // not go along.
    preset.speedOrPreset = kCheckPreset;
    SendPtz(*run.adapter, run.login(), channel, KVS_PTZ_GOTO_PRESET, preset);
    step.detail += QStringLiteral("; preset %1 recalled").arg(kCheckPreset);
  } catch (const Failure& failure) {
    step.verdict = Verdict::Failed;
    // Appended to the text rather than replacing it, so the report still shows that the pan itself
    // worked.
    step.detail += QStringLiteral("; preset %1 recall: %2 (a device refuses a preset it has not stored)").arg(kCheckPreset).arg(failure.Text());
  }
  return step;
}

// ------------------------------------------------------------------------------------------
// Recordings

struct Coverage {
  double hours = 0;
  int gaps = 0;  // holes between covered spans, inside the first start and the last end
  // In seconds, like the spans it is measured from.
  qint64 longestGap = 0;
};

// Takes the spans by value because it clips and sorts them. In a window of 0 to 100, the spans
// 10-30, 20-40 and 60-70 cover 20 + 10 + 10 = 40 seconds with one gap of 20. Time before the first
// span or after the last one is not counted as a gap.
Coverage CoverageOf(std::vector<std::pair<qint64, qint64>> spans, qint64 from, qint64 to) {
  Coverage coverage;
  for (auto& span : spans) span = {std::max(span.first, from), std::min(span.second, to)};
  // After clipping, a span wholly outside the window has its end at or before its start, just like
  // an empty or reversed one; all of them are dropped here before they could upset the sum.
  spans.erase(std::remove_if(spans.begin(), spans.end(), [](const auto& s) { return s.second <= s.first; }), spans.end());
  std::sort(spans.begin(), spans.end());
  qint64 covered = 0, end = 0;
  bool any = false;
  for (const auto& span : spans) {
    // Spans that touch leave no gap, as the next start must lie strictly after the end so far.
    if (any && span.first > end) {
      ++coverage.gaps;
      coverage.longestGap = std::max(coverage.longestGap, span.first - end);
    }
    // Only the part beyond what is already covered is counted, so overlapping files do not add up
    // twice.
    const qint64 start = any ? std::max(span.first, end) : span.first;
    if (span.second > start) covered += span.second - start;
    // Keeps the later end: a short file lying inside a longer one must not move the end back and
    // create a false gap.
    end = any ? std::max(end, span.second) : span.second;
    any = true;
  }
  coverage.hours = static_cast<double>(covered) / 3600.0;
  return coverage;
}

// One query at a time: an adapter may still be ending the last query's thread when its
// callback has come, and answers -1 (busy) meanwhile. A host tries again shortly.
RecordList QueryRecordsWhenFree(CheckRun& run, const RecordQuery& query) {
  for (int attempt = 1;; ++attempt) {
    try {
      return QueryRecords(*run.adapter, query, kRecordQueryMs);
    } catch (const Failure& failure) {
      // The busy answer is recognised by its text, so the step name, in the export's own spelling,
      // and the start of the message must stay in line with what QueryRecords throws. Otherwise
      // the retry ends without notice.
      const bool busy = failure.step == QLatin1String("Kvs_QueryRecrodFile") && failure.message.startsWith(QStringLiteral("returned -1"));
      // Other failures are passed on at once. A busy one is passed on at attempt 60, since 60 * 50
      // reaches 3000.
      if (!busy || attempt * kQueryRetryMs >= kQueryBusyMs) throw;
      SleepFor(kQueryRetryMs);
    }
  }
}

void StepRecords(CheckRun& run, int channel, qint64 from, qint64 to) {
  const QString name = QStringLiteral("records ch%1").arg(channel);
  const QString what = QStringLiteral("Kvs_QueryRecrodFile: channel %1, the last 24 hours").arg(channel);
  try {
    RecordList list = QueryRecordsWhenFree(run, MakeQuery(run.login(), channel, from, to, KVS_REC_ALL, kRecordCapacity));
    std::vector<std::pair<qint64, qint64>> spans;
    // Files are reduced to start and end times, as overlapping or nested recordings matter only
    // for the coverage, not for the file count.
    for (const RecordFileInfo& file : list.files) spans.push_back({file.startTime, file.endTime});
    Coverage coverage = CoverageOf(spans, from, to);
    QJsonObject data{{"channel", channel}, {"files", list.count}, {"hoursCovered", coverage.hours}, {"gaps", coverage.gaps},
                     {"longestGapSeconds", coverage.longestGap}, {"list", RecordTable(run.adapter->family(), list).Json()}};
    QString detail = QStringLiteral("%1%2 file(s), %3 h covered, %4 gap(s)")
                         .arg(list.count >= kRecordCapacity ? QStringLiteral("at least ") : QString()).arg(list.count)
                         .arg(coverage.hours, 0, 'f', 1).arg(coverage.gaps);
    // Whole minutes, rounded down: a longest gap of 150 seconds shows as 2 min. The exact seconds
    // are in the data.
    if (coverage.gaps > 0) detail += QStringLiteral(", the longest %1 min").arg(coverage.longestGap / 60);
    // Collected across channels, so the newest file used later may belong to any channel that was
    // queried.
    run.files.insert(run.files.end(), list.files.begin(), list.files.end());
    // An empty list is still Ok: the query worked, and whether the device should have recordings
    // is not judged here.
    run.Add(name, what, Verdict::Ok, detail, data);
  } catch (const Failure& failure) {
    run.Add(name, what, Verdict::Failed, failure.Text(), failure.Json());
  }
}

// The result points into run.files and holds until that vector changes, so no records may be added
// while a step uses it. Null means no file was found.
const RecordFileInfo* Newest(const CheckRun& run) {
  auto newest = std::max_element(run.files.begin(), run.files.end(),
                                 [](const RecordFileInfo& a, const RecordFileInfo& b) { return a.startTime < b.startTime; });
  return newest == run.files.end() ? nullptr : &*newest;
}

QString FileText(const RecordFileInfo& file) {
  return QStringLiteral("\"%1\" (channel %2, %3)").arg(FixedText(file.fileName)).arg(file.channel).arg(LocalTimeText(file.startTime));
}

void StepPlayback(CheckRun& run) {
  const QString what = QStringLiteral("Kvs_PlaybackByRecordFile of the newest file for %1 s").arg(run.seconds);
  const RecordFileInfo* file = Newest(run);
  if (file == nullptr) return run.Skip("playback", what, QStringLiteral("no recording in the last 24 hours"));
  // The stream goes into the run rather than on the stack, because the adapter's callbacks may
  // still point at it after this step has thrown or returned.
  run.playbacks.push_back(std::make_unique<PlaybackStream>(*run.adapter, run.login()));
  PlaybackStream& playback = *run.playbacks.back();
  try {
    playback.StartFile(*file);
    const int handle = playback.handle();
    SleepFor(run.seconds * 1000);
    playback.Stop();
    // Gives blocks that come after the stop time to show up in the late count.
    SleepFor(100);
    StreamStats stats = playback.Stats();
    QJsonObject data = stats.Json();
    data.insert("handle", handle);
    data.insert("file", FixedText(file->fileName));
    QString detail = QStringLiteral("%1: %2 blocks, %3, first block after %4 ms").arg(FileText(*file)).arg(stats.blocks)
                         .arg(Kbps(stats.seconds > 0 ? static_cast<double>(stats.bytes) * 8.0 / 1000.0 / stats.seconds : 0))
                         .arg(stats.firstBlockMs);
    // Unlike live view, playback is not failed for gaps in the sequence; the figures go into the
    // data and only missing data or late blocks count.
    Verdict verdict = stats.blocks == 0 || stats.late != 0 ? Verdict::Failed : Verdict::Ok;
    if (stats.blocks == 0) detail = FileText(*file) + QStringLiteral(": no data within %1 s").arg(run.seconds);
    if (stats.late != 0) detail += QStringLiteral("; %1 block(s) after the stop had returned").arg(stats.late);
    run.Add("playback", what, verdict, detail, data);
  } catch (const Failure& failure) {
    // A playback that started and then failed to stop stays for the session's shut-down.
    run.Add("playback", what, Verdict::Failed, failure.Text(), failure.Json());
  }
}

void StepDownload(CheckRun& run) {
  const QString what = QStringLiteral("Kvs_DownLoadByRecordFile: the first %1 MiB of the newest file").arg(run.downloadMiB);
  // The description is cut at its colon, since "the first 0 MiB" would make no sense for a step
  // nobody asked for.
  if (run.downloadMiB == 0) return run.Skip("download", what.left(what.indexOf(':')), QStringLiteral("not asked for (--download N)"));
  const RecordFileInfo* file = Newest(run);
  if (file == nullptr) return run.Skip("download", what, QStringLiteral("no recording in the last 24 hours"));
  const QString path = run.folder.filePath(QStringLiteral("check-download.rec"));
  // A file shorter than the request is wanted whole: with --download 10 a file of 3 MiB gives
  // 3145728 bytes. The 64-bit cast keeps the product from overflowing an int at the option's upper
  // end.
  const qint64 wanted = std::min<qint64>(static_cast<qint64>(run.downloadMiB) * 1024 * 1024, file->fileSize);
  run.downloads.push_back(std::make_unique<Download>(*run.adapter, run.login()));
  Download& download = *run.downloads.back();
  try {
    download.StartFile(*file, QFile::encodeName(path).toStdString());
    const int handle = download.handle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDownloadWaitMs);
    bool complete = false;
    // Ends on completion, on enough bytes on disk, at the deadline or on Ctrl-C. Progress is read
    // by polling the file's size, so somewhat more than the wanted amount may be written.
    while (std::chrono::steady_clock::now() < deadline && !Interrupted()) {
      complete = download.Progress().complete;
      if (complete || QFileInfo(path).size() >= wanted) break;
      SleepFor(50);
    }
    download.Stop();
    DownloadProgress progress = download.Progress();
    // The download may have completed between the last poll and the stop, so both readings count.
    complete = complete || progress.complete;
    const std::string device = run.simulatedDevice ? run.target.address : std::string();
    // The last argument tells the comparison whether the file is a partial one, as it is whenever
    // the target size was reached before the end. The simulator is passed only for a device of its
    // own.
    WrittenFile written = CheckWrittenFile(path, run.simulatedDevice ? run.sim : nullptr, device,
                                           FixedText(file->fileName).toStdString(), !complete);
    QJsonObject data{{"handle", handle}, {"file", FixedText(file->fileName)}, {"wantedBytes", wanted}, {"complete", complete},
                     {"callbacks", static_cast<qint64>(progress.calls)}, {"written", written.Json(file->fileSize)}};
    QString detail = QStringLiteral("%1: %2 of %3 bytes written%4").arg(FileText(*file)).arg(written.size).arg(file->fileSize)
                         .arg(complete ? QStringLiteral(" (complete)") : QString());
    if (written.content == WrittenFile::Content::Matches) detail += QStringLiteral(", the device's bytes");
    Verdict verdict = Verdict::Ok;
    // Size is judged before content: too few bytes first, then a size the record list contradicts,
    // then a difference in the bytes. A partial file may be smaller than the recording, but a
    // complete one must match its size exactly.
    if (!written.exists || written.size < wanted) {
      verdict = Verdict::Failed;
      detail += QStringLiteral("; fewer than the %1 asked for within %2 s").arg(wanted).arg(kDownloadWaitMs / 1000);
    } else if (written.size > file->fileSize || (complete && written.size != file->fileSize)) {
      verdict = Verdict::Failed;
      detail += QStringLiteral("; the record list gives %1 bytes").arg(file->fileSize);
    } else if (written.content == WrittenFile::Content::Differs) {
      verdict = Verdict::Failed;
      detail += QStringLiteral("; differs from the recording at byte %1").arg(written.firstDifference);
    }
    run.Add("download", what, verdict, detail, data);
  } catch (const Failure& failure) {
    run.Add("download", what, Verdict::Failed, failure.Text(), failure.Json());
  }
}

// ------------------------------------------------------------------------------------------
// Alarms, configuration, time, the end

void StepAlarms(CheckRun& run) {
  // This step reports and does not judge: a quiet device is as good as a busy one, so the verdict
  // is Ok either way. It runs before logout, so later calls are not in its list.
  const QString what = QStringLiteral("MessageCallback and EventCallback calls while the check ran");
  std::vector<AlarmEntry> entries = run.alarms.Entries();
  QJsonArray list;
  std::map<QString, int> byKind;
  for (const AlarmEntry& entry : entries) {
    list.append(entry.Json());
    // Counts by name, so codes that share a name are counted together, and the map gives the text
    // a sorted order.
    ++byKind[entry.isEvent ? QStringLiteral("event") : MessageCodeName(entry.code)];
  }
  QStringList parts;
  for (const auto& [kind, count] : byKind) parts << QStringLiteral("%1 x%2").arg(kind).arg(count);
  run.Add("alarms", what, Verdict::Ok,
          entries.empty() ? QStringLiteral("none received") : QStringLiteral("%1 received: %2").arg(entries.size()).arg(parts.join(", ")),
          {{"received", static_cast<int>(entries.size())}, {"entries", list}});
}

void StepConfig(CheckRun& run) {
  const QString what = QStringLiteral("Kvs_GetDevConfig of every id that has a read");
  // Asked once here, so that a library without the export gives one failed step instead of failing
  // on the first id.
  if (run.adapter->api().Kvs_GetDevConfig == nullptr) {
    run.Add("config", what, Verdict::Failed, QStringLiteral("Kvs_GetDevConfig is not exported"));
    return;
  }
  const int channel = run.channels.empty() ? 0 : run.channels.front();
  int answered = 0, refused = 0, skipped = 0;
  QStringList refusedIds;
  ConfigRecordTable table = ConfigRecords();
  for (size_t i = 0; i < table.count; ++i) {
    const ConfigRecordDesc& row = table.rows[i];
    // Rows without a device read are left out altogether and do not count as skipped.
    if (row.read.device == nullptr) continue;
    ConfigAnswer answer;
    answer.id = row.id;
    answer.title = QString::fromLatin1(row.title);
    // Reads that go to one channel of the device get the first channel checked; id 110's
    // entries are told apart by the channel argument itself.
    const bool channelRead = QString::fromLatin1(row.read.device).contains(QStringLiteral("the given channel"));
    // The row's own sub-mode comes first, then the first checked channel for reads that take one,
    // else -1. The channel case hangs on the wording of the table's text, so rephrasing it there
    // changes what is sent here.
    answer.channel = row.subMode != kAnySubMode ? row.subMode : channelRead ? channel : -1;
    if (kConditionIds.count(row.id) != 0) {
      answer.result = QStringLiteral("skipped");
      answer.note = QStringLiteral("needs a condition block (config get --condition)");
      ++skipped;
    } else {
      ConfigRead read = GetConfig(*run.adapter, run.login(), row.id, answer.channel);
      answer.result = read.ok ? QStringLiteral("answered") : QStringLiteral("refused");
      answer.size = read.ok ? read.size : 0;
      if (read.ok) {
        ++answered;
      } else {
        ++refused;
        refusedIds << QString::number(row.id);
      }
    }
    run.report.config.push_back(answer);
  }
  QJsonArray ids;
  for (const ConfigAnswer& answer : run.report.config)
    ids.append(QJsonObject{{"id", answer.id}, {"channel", answer.channel}, {"title", answer.title}, {"result", answer.result},
                           {"size", answer.size}, {"note", answer.note}});
  QJsonObject data{{"answered", answered}, {"refused", refused}, {"skipped", skipped}, {"ids", ids}};
  // For a family whose configuration exports do nothing, refusals are expected and not a fault of
  // the device. A single answer would contradict that, and the normal verdict below then applies.
  if (!run.adapter->traits().configExports && answered == 0) {
    run.Add("config", what, Verdict::NotSupported,
            QStringLiteral("%1 answers every configuration read with false (%2 ids)").arg(run.report.adapter).arg(refused), data);
    return;
  }
  QString detail = QStringLiteral("%1 answered, %2 refused, %3 skipped (need a condition block)").arg(answered).arg(refused).arg(skipped);
  if (!refusedIds.isEmpty()) detail += QStringLiteral("; refused: ") + refusedIds.join(QStringLiteral(", "));
  // One answered id is enough for Ok, since devices differ in what they support; the refused ids
  // are named in the text.
  run.Add("config", what, answered > 0 ? Verdict::Ok : Verdict::Failed, detail, data);
}

void StepSetTime(CheckRun& run) {
  const QString what = QStringLiteral("Kvs_SynDeviceTime: the device clock to this computer's");
  if (!run.setTime) return run.Skip("set-time", what.left(what.indexOf(':')), QStringLiteral("not asked for (--set-time)"));
  try {
    // The time in the report is this computer's clock after the call returned; the device's clock
    // is not read back.
    if (KVSHOST_NEED(*run.adapter, Kvs_SynDeviceTime)(run.login()))
      run.Add("set-time", what, Verdict::Ok, QStringLiteral("set to %1").arg(LocalTimeText(QDateTime::currentSecsSinceEpoch())));
    else
      run.Add("set-time", what, Verdict::Failed, QStringLiteral("Kvs_SynDeviceTime returned false"));
  } catch (const Failure& failure) {
    run.Add("set-time", what, Verdict::Failed, failure.Text(), failure.Json());
  }
}

void StepEnd(CheckRun& run) {
  if (run.loggedIn) {
    // Read before Logout, so that the text can name the login that was ended.
    const int login = run.login();
    try {
      run.session->Logout();
      run.Add("logout", QStringLiteral("Kvs_Logout"), Verdict::Ok, QStringLiteral("Kvs_Logout(%1) returned true").arg(login));
    } catch (const Failure& failure) {
      run.Add("logout", QStringLiteral("Kvs_Logout"), Verdict::Failed, failure.Text(), failure.Json());
    }
  } else {
    run.Skip("logout", QStringLiteral("Kvs_Logout"), QStringLiteral("not logged in"));
  }
  const QString what = QStringLiteral("Kvs_UnInitSDK, and nothing left open");
  if (!run.session) return run.Skip("shut-down", what, QStringLiteral("not started"));
  // Must come before the count of open objects, because what the shut-down releases would
  // otherwise be counted as left open.
  run.session->UnInit();
  // Without a simulator nothing can look into the vendor libraries, so the verdict rests on the
  // call having returned.
  if (run.sim == nullptr) {
    run.Add("shut-down", what, Verdict::Ok, QStringLiteral("Kvs_UnInitSDK returned (open objects are not visible outside the simulator)"));
    return;
  }
  const int open = run.sim->OpenTotal();
  if (open != 0)
    run.Add("shut-down", what, Verdict::Failed, QStringLiteral("%1 object(s) still open in the vendor libraries").arg(open), {{"open", open}});
  else
    run.Add("shut-down", what, Verdict::Ok, QStringLiteral("Kvs_UnInitSDK returned; nothing left open"), {{"open", 0}});
}

void RunSteps(CheckRun& run) {
  // A failed load leaves the report with its single load step; there is no adapter to try the
  // others on, nor anything to shut down.
  if (!StepLoad(run)) return;
  run.target = run.context->Resolve(run.context->Device(run.context->Positionals().value(0)));
  run.report.device = run.target.Text();
  run.sim = run.context->Sim();
  // The simulator being present is not enough: the target's address must also be one it knows.
  run.simulatedDevice = run.sim != nullptr && run.sim->Get(run.target.address, "family").has_value();

  // Ends the process should a call block without limit: the configuration reads, the download
  // and every channel's views, with room to spare.
  const int channels = std::max<int>(64, static_cast<int>(run.channels.size()));
  // The list may still be empty here, as the login supplies it, so at least 64 channels are
  // assumed. With 3 seconds that gives 600 + 64 * (2 * 3 + 20) = 2264 seconds. The object lives to
  // the end of this function and so covers the shut-down too.
  Deadline deadline(600 + channels * (2 * run.seconds + 20), "check");
  StepStart(run);
  const QString notStarted = QStringLiteral("needs start-up");
  if (run.started) StepSearch(run);
  else run.Skip("search", QStringLiteral("Kvs_SearchDevice"), notStarted);
  if (run.started) StepLogin(run);
  else run.Skip("login", QStringLiteral("Kvs_LoginDevice"), notStarted);

  const QString notIn = QStringLiteral("needs a login");
  if (!run.loggedIn) {
    // Each step that needs a login still gets its row, so a report shows what was not checked.
    for (const char* name : {"live", "records", "playback", "download", "ptz", "config", "set-time"})
      run.Skip(QString::fromLatin1(name), QString(), notIn);
  } else {
    // After Ctrl-C the rest is skipped; logout and shut-down still run.
    auto go = [&](const QString& name) {
      if (!Interrupted()) return true;
      run.report.interrupted = true;
      run.Skip(name, QString(), QStringLiteral("interrupted (Ctrl-C)"));
      return false;
    };
    for (size_t i = 0; i < run.channels.size(); ++i)
      if (go(QStringLiteral("live ch%1").arg(run.channels[i]))) StepLiveChannel(run, run.channels[i], i == 0);
    if (run.channels.empty()) run.Skip("live", QStringLiteral("live view"), QStringLiteral("the device reports no channel"));
    // These rows are added here only when the move is not made; otherwise StepLiveChannel adds the
    // result for the first channel.
    if (!run.ptz) run.Skip("ptz", QStringLiteral("a short pan and a preset recall"), QStringLiteral("not asked for (--ptz)"));
    else if (run.channels.empty()) run.Skip("ptz", QStringLiteral("a short pan and a preset recall"), QStringLiteral("no channel"));
    // Taken once, so that the channels are all measured against the same 24 hours.
    const qint64 to = QDateTime::currentSecsSinceEpoch();
    for (int channel : run.channels)
      if (go(QStringLiteral("records ch%1").arg(channel))) StepRecords(run, channel, to - 24 * 3600, to);
    if (go(QStringLiteral("playback"))) StepPlayback(run);
    if (go(QStringLiteral("download"))) StepDownload(run);
    if (go(QStringLiteral("config"))) StepConfig(run);
    if (go(QStringLiteral("set-time"))) StepSetTime(run);
  }
  // Depends on start-up alone, since the callbacks are registered before login and may have been
  // called even when the login failed.
  if (run.started) StepAlarms(run);
  else run.Skip("alarms", QStringLiteral("message callbacks"), notStarted);
  // Reached after Ctrl-C and after failed steps alike, so that an open login is closed and the
  // adapter shut down.
  StepEnd(run);
}

// ------------------------------------------------------------------------------------------
// Output

QJsonObject ReportJson(const CheckReport& report) {
  QJsonArray steps;
  for (const CheckStep& step : report.steps) {
    QJsonObject entry{{"step", step.name}, {"what", step.what}, {"result", VerdictName(step.verdict)}, {"detail", step.detail}};
    // The data key is left out when a step has no figures, so readers of the JSON must not count
    // on it.
    if (!step.data.isEmpty()) entry.insert("data", step.data);
    steps.append(entry);
  }
  return QJsonObject{{"started", report.started}, {"seconds", report.seconds}, {"interrupted", report.interrupted}, {"steps", steps},
                     {"ok", report.Count(Verdict::Ok)}, {"failed", report.Count(Verdict::Failed)},
                     {"notSupported", report.Count(Verdict::NotSupported)}, {"skipped", report.Count(Verdict::Skipped)}};
}

}  // namespace

// The defaults shown here are repeated in RunCheck's calls to context.Int, so change both
// together.
void CheckOptions(QCommandLineParser& parser) {
  parser.addOption({"channels", "Channels to check, 0-based: 0,1,4-6 (default every channel the login reports).", "LIST"});
  parser.addOption({"seconds", "Seconds of live view per channel and of playback (default 3).", "S", "3"});
  parser.addOption({"ptz", "Also move: a short pan right and a recall of preset 1 on the first channel."});
  parser.addOption({"set-time", "Also set the device clock to this computer's time."});
  parser.addOption({"download", "Also download the first N MiB of the newest file and check it.", "N"});
  parser.addOption({"html", "Write the report as one self-contained HTML page to FILE.", "FILE"});
}

// check [DEVICE] [--channels LIST] [--seconds S] [--ptz] [--set-time] [--download N] [--html FILE]
int RunCheck(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  auto run = std::make_unique<CheckRun>();
  run->context = &context;
  run->seconds = context.Int("seconds", 3, 1, 60);
  run->ptz = context.Has("ptz");
  run->setTime = context.Has("set-time");
  // Zero is the mark for a download not asked for, and StepDownload tests for it; that is why the
  // accepted range starts at 1.
  run->downloadMiB = context.Int("download", 0, 1, 4096);
  // Parsed before the adapter is loaded, so a mistyped list ends the command before the device is
  // touched.
  if (context.Has("channels")) {
    run->channels = ParseChannels(context.Text("channels"));
    run->channelsGiven = true;
  }
  const QString htmlPath = context.Text("html");
  run->report.seconds = run->seconds;
  run->report.started = IsoTimeText(QDateTime::currentSecsSinceEpoch());
  // Set up before the steps, so that Ctrl-C is noticed between and within them and the logout
  // still runs instead of the process just ending.
  CatchInterrupt();

  RunSteps(*run);

  const CheckReport& report = run->report;
  Output& out = context.out;
  QJsonObject json = ReportJson(report);
  // The report's keys go to the top level of the command's JSON output, not into an object of
  // their own.
  for (auto it = json.begin(); it != json.end(); ++it) out.Set(it.key(), it.value());
  TextTable table({{"step", "STEP"}, {"result", "RESULT"}, {"detail", "WHAT CAME BACK"}});
  for (const CheckStep& step : report.steps) {
    // People see FAILED in capitals, while the cell's second value keeps the plain verdict name
    // used in the JSON.
    const QString shown = step.verdict == Verdict::Failed ? QStringLiteral("FAILED") : QString::fromLatin1(VerdictName(step.verdict));
    table.AddRow({step.name, Cell(shown, QString::fromLatin1(VerdictName(step.verdict))), step.detail});
  }
  if (!report.device.isEmpty()) out.Line(QStringLiteral("Check of %1 through %2").arg(report.device, report.adapter));
  for (const QString& line : table.Render()) out.Line(line);
  out.Line(QStringLiteral("%1 ok, %2 failed, %3 not supported, %4 skipped%5")
               .arg(report.Count(Verdict::Ok)).arg(report.Count(Verdict::Failed))
               .arg(report.Count(Verdict::NotSupported)).arg(report.Count(Verdict::Skipped))
               .arg(report.interrupted ? QStringLiteral("; interrupted") : QString()));
  if (!htmlPath.isEmpty()) {
    QFile page(htmlPath);
    const QByteArray bytes = CheckPage(report).toUtf8();
    // A page written only in part counts as not written. The command then exits as failed even if
    // the check itself passed, so a script does not go on to use a broken report.
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(bytes) != bytes.size()) {
      out.Fail(Failure(QStringLiteral("--html"), QStringLiteral("cannot write %1").arg(htmlPath)));
      return kExitFailed;
    }
    out.Field(QStringLiteral("Report"), htmlPath, QStringLiteral("html"), htmlPath);
  }
  // An interrupted check did not find out what it set out to: not a pass.
  return report.FailedCount() == 0 && !report.interrupted ? kExitOk : kExitFailed;
}

}  // namespace kvshost
