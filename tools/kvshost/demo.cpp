// `demo`: the tour of an adapter against the built-in simulated devices, step by step, with a
// summary per adapter. The steps are one table; each names the steps it needs, so that a step
// whose adapter part is missing fails on its own and the ones after it say why they did not run.
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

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
#include "tools/kvshost/terminal.h"
#include "tools/kvshost/timetext.h"

namespace kvshost {
namespace {

// The enumerator order is also the index into counts[3] in RunTour, where counts[0] is reported as
// passed, counts[1] as failed and counts[2] as not run. A new enumerator needs a longer array
// there.
enum class Outcome { Ok, Failed, NotRun };

// What a step hands back to RunStep. The detail goes to the printed table and the JSON; data goes
// to the JSON alone and is dropped there when empty.
struct StepResult {
  Outcome outcome = Outcome::Ok;
  QString detail;
  QJsonObject data;
};

StepResult Ok(QString detail, QJsonObject data = {}) { return {Outcome::Ok, std::move(detail), std::move(data)}; }
StepResult Bad(QString detail, QJsonObject data = {}) { return {Outcome::Failed, std::move(detail), std::move(data)}; }

// Everything one adapter's tour holds. The session is declared last, so that it is closed
// (streams stopped, logout, Kvs_UnInitSDK) before what the callbacks point into goes away.
struct Tour {
  // The plain fields up to seconds are filled by RunTour before the first step; the rest fill up
  // as the steps run.
  const FamilyTraits* traits = nullptr;
  QString programDirectory;
  Output* out = nullptr;
  int seconds = 2;
  // Null until the load step has succeeded. The session keeps working on this adapter, so it has
  // to be destroyed after the session.
  std::unique_ptr<Adapter> adapter;
  std::unique_ptr<Simulator> sim;
  // Empty until the simulator step finds a device. Steps that dereference it reach that step
  // through their needs.
  std::optional<SimDevice> device;
  // Handed to the session by StepCallbacks and read by StepAlarms, so it must outlive the session
  // that feeds it.
  AlarmLog alarms;
  // Stopped streams stay in this list, because StepLiveStop still reads their late-block counts
  // after stopping them.
  std::vector<std::unique_ptr<LiveStream>> streams;
  RecordList records;
  QTemporaryDir folder;
  // Keyed by DemoStep::name and written after each step. RunStep looks up the needs of later steps
  // here.
  std::map<std::string, Outcome> outcomes;
  std::unique_ptr<Session> session;

  // Gives 0 both before the session exists and while nobody is logged in, so the clean-up checks
  // can call it after a failed load.
  int login() const { return session ? session->login() : 0; }
};

struct DemoStep {
  // Also the key under which the outcome is stored, so a renamed step has to be renamed in the
  // needs of the others too. Names in needs are split at the comma without trimming, so no spaces
  // may follow it.
  const char* name;
  const char* what;
  const char* needs;                    // comma-separated steps that must have succeeded
  bool (*applies)(const Tour& tour);    // clean-up steps: whether there is anything to undo
  // Reports a failure by returning Bad or by throwing Failure; RunStep turns the latter into a
  // failed result.
  StepResult (*run)(Tour& tour);
};

// Channels of the live step, the alarm channel, and the preset the PTZ step stores and recalls.
constexpr int kLiveChannels[] = {0, 1};
constexpr int kAlarmChannel = 1;
constexpr int kDemoPreset = 1;
constexpr int kDemoPtzSpeed = 4;

// ------------------------------------------------------------------------------------------
// The steps

StepResult StepLoad(Tour& tour) {
  AdapterChoice choice = ChooseAdapter(QString::fromLatin1(tour.traits->name), tour.programDirectory, QString());
  // The adapter comes first because the session is built on a reference to it. If loading throws,
  // both pointers stay null, which the checks of the clean-up steps allow for.
  tour.adapter = Adapter::Load(choice.path, choice.family);
  tour.session = std::make_unique<Session>(*tour.adapter, *tour.out);
  return Ok(QString::fromStdString(tour.adapter->path()), {{"library", QString::fromStdString(tour.adapter->path())}});
}

// Compares what the library exports with what its family is expected to export; too many names
// fail the step as well as too few. No other step lists this one in its needs, so the tour goes on
// with the exports that are there.
StepResult StepExports(Tour& tour) {
  const Adapter& adapter = *tour.adapter;
  QStringList missing = adapter.Missing(), unexpected = adapter.Unexpected();
  int expected = 0;
  for (const auto& state : adapter.exports()) expected += state.expected ? 1 : 0;
  QJsonObject data{{"expected", expected},
                   {"missing", QJsonArray::fromStringList(missing)},
                   {"unexpected", QJsonArray::fromStringList(unexpected)}};
  // With two names missing out of 30 the text reads "2 of 30 missing (A, B)". With a surplus name
  // alone it reads "0 of 30 missing ()" followed by the unexpected part.
  if (!missing.isEmpty() || !unexpected.isEmpty())
    return Bad(QStringLiteral("%1 of %2 missing (%3)%4").arg(missing.size()).arg(expected).arg(missing.join(", "))
                   .arg(unexpected.isEmpty() ? QString() : QStringLiteral("; unexpected: ") + unexpected.join(", ")),
               data);
  // The list of exports is indexed by the contract's export id, so its order has to match those
  // ids.
  const std::string& mouse = adapter.exports()[KvsExportId_KVS_MouseClick].symbol;
  return Ok(QStringLiteral("all %1 bound by name; KVS_MouseClick as %2")
                .arg(expected).arg(mouse == KVS_HCSDK_MOUSECLICK_SYMBOL ? "its decorated name" : "a plain name"),
            data);
}

// Looks for the simulator beside the loaded adapter and picks device 0 of the adapter's family.
// When either is absent, search and login are not run, and neither is anything that needs a login.
StepResult StepSimulator(Tour& tour) {
  tour.sim = Simulator::FindIn(tour.adapter->directory());
  if (!tour.sim) return Bad(QStringLiteral("no simulator (kvssim) beside the adapter; the demo runs on simulated devices"));
  tour.sim->Reset();
  tour.device = tour.sim->Device(tour.traits->simFamily, 0);
  if (!tour.device) return Bad(QStringLiteral("the simulator has no %1 device").arg(tour.traits->simFamily));
  return Ok(QStringLiteral("%1:%2, %3 channels").arg(QString::fromStdString(tour.device->address)).arg(tour.device->port)
                .arg(tour.device->channels),
            {{"address", QString::fromStdString(tour.device->address)}, {"port", tour.device->port}});
}

// There is no return value to check: the step is ok unless Init throws a Failure. The same holds
// for the registration in the next step.
StepResult StepInit(Tour& tour) {
  tour.session->Init();
  return Ok(QStringLiteral("Kvs_InitSDK(%1) returned true").arg(kHostAdapterTag));
}

// Needs just the load step, since the session object exists from then on. The log has to be in
// place before StepAlarms raises anything.
StepResult StepCallbacks(Tour& tour) {
  tour.session->ListenForAlarms(tour.alarms);
  return Ok(QStringLiteral("MessageCallback and EventCallback registered"));
}

StepResult StepSearch(Tour& tour) {
  SearchResult found = SearchDevices(*tour.adapter, 1500);
  // The number the adapter reported, not the length of the device list; the range check below is
  // made on that figure.
  const int count = found.reported;
  QJsonObject data{{"result", found.ok}, {"count", count}};
  if (!found.ok) return Bad(QStringLiteral("Kvs_SearchDevice returned false (%1 entries)").arg(count), data);
  if (count < 1 || count > KVS_SEARCH_MAX_DEVICES) return Bad(QStringLiteral("count %1").arg(count), data);
  // One matching address is enough, but a single wrong tag spoils the result, hence the different
  // start values. Three entries, one with the right address and one with a foreign tag, give
  // target true and tags false, and the step fails on the tag.
  bool target = false, tags = true;
  for (const DevSearchInfo& entry : found.devices) {
    target = target || FixedText(entry.ipAddress) == QString::fromStdString(tour.device->address);
    tags = tags && entry.adapterTag == kHostAdapterTag;
  }
  if (!target) return Bad(QStringLiteral("%1 device(s), but not %2").arg(count).arg(QString::fromStdString(tour.device->address)), data);
  if (!tags) return Bad(QStringLiteral("%1 device(s), not all with adapter tag %2").arg(count).arg(kHostAdapterTag), data);
  return Ok(QStringLiteral("%1 device(s), %2 among them, adapter tag %3 in each")
                .arg(count).arg(QString::fromStdString(tour.device->address)).arg(kHostAdapterTag), data);
}

// Logs in with the address and account the simulator gives for its device, then compares the
// channel count in the login information with the simulator's own.
StepResult StepLogin(Tour& tour) {
  const SimDevice& device = *tour.device;
  DeviceTarget target;
  target.address = device.address;
  target.port = device.port;
  target.user = device.user;
  target.password = device.password;
  target.simulated = true;
  tour.session->Login(target);
  const DevLoginInfo& info = tour.session->info();
  QJsonObject data{{"login", tour.login()}, {"info", LoginInfoJson(tour.adapter->family(), info)}};
  QString detail = QStringLiteral("login %1, %2 channels, %3").arg(tour.login()).arg(info.channelCount)
                       .arg(DeviceKindName(info.deviceKind));
  // A wrong count fails the step although the session is logged in. Steps that need the login are
  // then not run, but the logout step still applies, because it asks for the login handle and not
  // for this outcome.
  if (info.channelCount != device.channels)
    return Bad(detail + QStringLiteral(": the device has %1 channels").arg(device.channels), data);
  return Ok(detail, data);
}

// Starts the main stream on each live channel, lets them run together and judges the statistics.
// The streams are left open on purpose: the key frame and PTZ steps come next, and StepLiveStop
// closes them.
StepResult StepLive(Tour& tour) {
  QJsonArray streams;
  for (int channel : kLiveChannels) {
    // Stored in the tour before Start is called, so that if the second channel throws, the first
    // is still in the list and StepLiveStop can close it.
    tour.streams.push_back(std::make_unique<LiveStream>(*tour.adapter, tour.login(), channel, KVS_STREAM_MAIN));
    tour.streams.back()->Start();
  }
  // One shared wait for all channels: with the default of 2 seconds it lasts 2000 ms, not 4000.
  SleepFor(tour.seconds * 1000);
  QStringList parts;
  bool allData = true;
  for (const auto& stream : tour.streams) {
    StreamStats stats = stream->Stats();
    // Each channel must have delivered at least one block and be intact; one silent channel fails
    // the step even if the other is fine.
    allData = allData && stats.blocks > 0 && stats.Intact();
    parts << QStringLiteral("ch%1 %2").arg(stream->channel()).arg(stats.Summary()) +
                 (stats.Intact() ? QString() : QStringLiteral(" (%1)").arg(stats.OrderText()));
    QJsonObject entry = stats.Json();
    entry.insert("channel", stream->channel());
    entry.insert("handle", stream->handle());
    streams.append(entry);
  }
  StepResult result = allData ? Ok(parts.join(QStringLiteral("; "))) : Bad(parts.join(QStringLiteral("; ")));
  // Set after the result is chosen, so that the per-stream figures are in the JSON for a failure
  // as well.
  result.data = {{"streams", streams}};
  return result;
}

StepResult StepKeyFrame(Tour& tour) {
  // hcsdk hands the channel to its vendor unchanged: there it is the device's own number.
  const int channel = tour.traits->keyFrameDeviceChannel ? tour.device->DeviceChannel(kLiveChannels[0]) : kLiveChannels[0];
  if (!KVSHOST_NEED(*tour.adapter, Kvs_MakeKeyFrame)(tour.login(), channel, KVS_STREAM_MAIN))
    return Bad(QStringLiteral("Kvs_MakeKeyFrame(%1) returned false").arg(channel));
  // The note in brackets appears just where the number sent differs from the channel index.
  return Ok(QStringLiteral("key frame asked for on channel %1%2, main stream")
                .arg(channel).arg(channel != kLiveChannels[0] ? QStringLiteral(" (the device's number of index %1)").arg(kLiveChannels[0]) : QString()));
}

// Sends ten blocks of silence at the pace of real audio, then waits for at least one block to come
// back. The talk is stopped on both ways out, normal and by exception.
StepResult StepTalk(Tour& tour) {
  TalkSession talk(*tour.adapter, tour.login());
  talk.Start();
  // Read while the talk is open; the result is put together after Stop.
  const int handle = talk.handle();
  // 8000 samples a second for 0.02 s are 160 samples, at 2 bytes each 320 bytes. The 20 ms sleep
  // after each block matches this length, so a change to one needs the other.
  std::vector<uint8_t> silence(320, 0);  // 20 ms of 8 kHz 16-bit mono
  int sent = 0;
  try {
    for (; sent < 10; ++sent) {
      talk.Send(silence.data(), static_cast<int>(silence.size()));
      SleepFor(20);
    }
    // Polls every 20 ms, at most 50 times, and ends at the first block received. Audio that
    // already arrived during sending means no wait at all.
    for (int waited = 0; waited < 1000 && talk.receivedBlocks() == 0; waited += 20) SleepFor(20);
  } catch (const Failure&) {
    // Ends the talk before the failure travels on to RunStep, which records it as the result of
    // this step.
    talk.Stop();
    throw;
  }
  talk.Stop();
  QJsonObject data{{"handle", handle}, {"sentBlocks", sent},
                   {"receivedBlocks", static_cast<qint64>(talk.receivedBlocks())},
                   {"receivedBytes", static_cast<qint64>(talk.receivedBytes())}};
  QString detail = QStringLiteral("talk %1: %2 blocks sent, %3 received (%4 bytes)")
                       .arg(handle).arg(sent).arg(talk.receivedBlocks()).arg(talk.receivedBytes());
  if (talk.receivedBlocks() == 0) return Bad(detail + QStringLiteral(": no audio came back"), data);
  return Ok(detail, data);
}

// Pans for 200 ms, stops, then stores a preset and recalls it. The results of SendPtz are not
// looked at here; a Failure it throws ends the step.
StepResult StepPtz(Tour& tour) {
  const int channel = kLiveChannels[0];
  // Not expressed as a need in the step table, because it holds for some adapters and not for
  // others. It is also why this step has to stay ahead of live-stop.
  if (tour.traits->ptzNeedsLive) {
    bool live = std::any_of(tour.streams.begin(), tour.streams.end(),
                            [&](const auto& s) { return s->open() && s->channel() == channel; });
    if (!live) return Bad(QStringLiteral("needs the live view on channel %1").arg(channel));
  }
  PtzParam move{};
  move.speedOrPreset = kDemoPtzSpeed;
  SendPtz(*tour.adapter, tour.login(), channel, KVS_PTZ_PAN_RIGHT, move);
  SleepFor(200);
  // A stop is the same direction command sent again with the stop flag set; speed and direction
  // stay as they were in the start.
  move.stopFlag = KVS_PTZ_ACTION_STOP;
  SendPtz(*tour.adapter, tour.login(), channel, KVS_PTZ_PAN_RIGHT, move);
  PtzParam preset{};
  preset.speedOrPreset = kDemoPreset;
  SendPtz(*tour.adapter, tour.login(), channel, KVS_PTZ_SET_PRESET, preset);
  // Starts from a zeroed parameter again, so the recall carries nothing but the preset number.
  preset = PtzParam{};
  preset.speedOrPreset = kDemoPreset;
  SendPtz(*tour.adapter, tour.login(), channel, KVS_PTZ_GOTO_PRESET, preset);
  return Ok(QStringLiteral("pan right started and stopped; preset %1 set and recalled").arg(kDemoPreset));
}

bool HasStreams(const Tour& tour) {
  return std::any_of(tour.streams.begin(), tour.streams.end(), [](const auto& s) { return s->open(); });
}

// Stops the open streams, then checks that they stay quiet. It runs whenever a stream is open,
// even if the live step failed.
StepResult StepLiveStop(Tour& tour) {
  int stopped = 0;
  QStringList failed;
  for (const auto& stream : tour.streams) {
    if (!stream->open()) continue;
    // Caught for each stream separately, so that one refused stop does not leave the remaining
    // streams running.
    try {
      stream->Stop();
      ++stopped;
    } catch (const Failure& failure) {
      failed << failure.Text();
    }
  }
  SleepFor(200);  // a block now would be one after a stop that returned true
  uint64_t late = 0;
  // Counts the stopped streams too; their callbacks may still have added to the figure during the
  // pause above.
  for (const auto& stream : tour.streams) late += stream->Stats().late;
  QJsonObject data{{"stopped", stopped}, {"lateBlocks", static_cast<qint64>(late)}};
  if (!failed.isEmpty()) return Bad(failed.join(QStringLiteral("; ")), data);
  if (late != 0) return Bad(QStringLiteral("%1 block(s) arrived after Kvs_StopRealPlay returned true").arg(late), data);
  return Ok(QStringLiteral("%1 stream(s) stopped, no block after the stop").arg(stopped), data);
}

// Queries channel 0 and keeps the list in the tour, where playback takes the first file and
// download the smallest.
StepResult StepRecords(Tour& tour) {
  // Wide enough for any simulated recording.
  const qint64 from = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
  // This end lies before 19 January 2038, where signed 32-bit seconds since 1970 run out.
  const qint64 to = QDateTime(QDate(2037, 12, 31), QTime(0, 0)).toSecsSinceEpoch();
  tour.records = QueryRecords(*tour.adapter, MakeQuery(tour.login(), 0, from, to, KVS_REC_ALL, 100), 15000);
  QJsonObject data{{"count", tour.records.count}, {"files", RecordTable(tour.adapter->family(), tour.records).Json()}};
  // An empty list is a failure, and the later steps build on that: they call front() without a
  // check, and their need for this step keeps them from running on an empty list.
  if (tour.records.files.empty()) return Bad(QStringLiteral("the record list of channel 0 is empty"), data);
  for (const auto& file : tour.records.files)
    if (file.hostTag != kQueryHostTag) return Bad(QStringLiteral("an entry lacks the query's host tag"), data);
  const RecordFileInfo& first = tour.records.files.front();
  return Ok(QStringLiteral("%1 file(s) on channel 0, first %2 \"%3\"")
                .arg(tour.records.count).arg(LocalTimeText(first.startTime), FixedText(first.fileName)), data);
}

// Plays the first recorded file for the set number of seconds, stops it and watches for blocks
// that still arrive.
StepResult StepPlayback(Tour& tour) {
  PlaybackStream playback(*tour.adapter, tour.login());
  playback.StartFile(tour.records.files.front());
  const int handle = playback.handle();
  SleepFor(tour.seconds * 1000);
  playback.Stop();
  // Gives a block sent after the stop time to arrive and be counted as late; reading the
  // statistics at once could miss it.
  SleepFor(100);
  StreamStats stats = playback.Stats();
  QJsonObject data = stats.Json();
  data.insert("handle", handle);
  QString detail = QStringLiteral("playback %1 of file 1: %2").arg(handle).arg(stats.Summary());
  if (stats.blocks == 0) return Bad(detail + QStringLiteral(": no data"), data);
  if (stats.late != 0) return Bad(detail + QStringLiteral(": blocks after the stop"), data);
  return Ok(detail, data);
}

StepResult StepDownload(Tour& tour) {
  // The smallest file, so that the tour stays short.
  const RecordFileInfo* file = &tour.records.files.front();
  for (const auto& candidate : tour.records.files)
    if (candidate.fileSize < file->fileSize) file = &candidate;
  // Each tour has its own temporary folder, so the same name does not clash between adapters. The
  // folder and the file go away with the tour.
  const QString path = tour.folder.filePath(QStringLiteral("demo-download.rec"));
  Download download(*tour.adapter, tour.login());
  // The path is passed as narrow text in the encoding Qt uses for file names, so that folders with
  // non-ASCII names can be opened.
  download.StartFile(*file, QFile::encodeName(path).toStdString());
  const int handle = download.handle();
  // Waits up to 30 seconds. The progress callback is left empty, as the final figures are fetched
  // with Progress() afterwards.
  bool complete = download.Wait(30000, [](const DownloadProgress&) {});
  DownloadProgress progress = download.Progress();
  // Comes before the check of the written file, so the file is examined after the download has
  // ended.
  download.Stop();
  WrittenFile written = CheckWrittenFile(path, tour.sim.get(), tour.device->address, FixedText(file->fileName).toStdString());
  QJsonObject data{{"handle", handle}, {"name", FixedText(file->fileName)}, {"callbacks", static_cast<qint64>(progress.calls)},
                   {"complete", complete}, {"written", written.Json(file->fileSize)}};
  QString detail = QStringLiteral("\"%1\": %2 progress call(s), %3; %4")
                       .arg(FixedText(file->fileName)).arg(progress.calls)
                       .arg(complete ? "complete" : "not complete").arg(written.Text(file->fileSize));
  // Being complete is not enough: the file must exist, hold bytes and not differ from the
  // simulator's recording. Any other content verdict than Differs passes.
  if (!complete || !written.exists || written.size == 0 || written.content == WrittenFile::Content::Differs)
    return Bad(detail, data);
  return Ok(detail, data);
}

// Has two opposite expectations, chosen by the adapter's traits: either three configuration reads
// must succeed, or all three must be refused.
StepResult StepConfig(Tour& tour) {
  static const int kIds[] = {kConfigDeviceInfo, kConfigNetwork, kConfigChannelNames};
  QStringList parts;
  QJsonObject data;
  if (!tour.traits->configExports) {
    // This adapter refuses configuration: false, and the record left as the host gave it.
    constexpr uint8_t kFill = 0xA5;
    for (int id : kIds) {
      // The record is filled with 0xA5 beforehand, so a byte the adapter writes shows up as a
      // different value. A written byte that happens to be 0xA5 cannot be told apart.
      ConfigRead read = GetConfig(*tour.adapter, tour.login(), id, -1, 0, 0, false, {}, 0, kFill);
      bool untouched = std::all_of(read.bytes.begin(), read.bytes.begin() + read.size, [](uint8_t b) { return b == kFill; });
      data.insert(QString::number(id), QJsonObject{{"result", read.ok}, {"untouched", untouched}});
      // Here a successful read is the failure, and so is a refusal that changed the record.
      if (read.ok || !untouched) return Bad(QStringLiteral("id %1: expected a refusal that leaves the record alone").arg(id), data);
    }
    // The ids are spelled out in this text, so it has to be kept in step with kIds.
    return Ok(QStringLiteral("ids 31, 41 and 1 refused (false, records untouched), as %1 does").arg(tour.traits->name), data);
  }
  for (int id : kIds) {
    // Channel names are read for channel 0, the other two ids with -1 as the channel.
    ConfigRead read = GetConfig(*tour.adapter, tour.login(), id, id == kConfigChannelNames ? 0 : -1);
    // The ids read before this one stay in data, so the JSON shows how far the step came.
    if (!read.ok) return Bad(QStringLiteral("Kvs_GetDevConfig(%1) returned false").arg(id), data);
    data.insert(QString::number(id), ConfigViewJson(id, read.bytes.data()));
    parts << ConfigSummary(id, read.bytes.data());
  }
  return Ok(parts.join(QStringLiteral("; ")), data);
}

// Follows one motion alarm from the simulator to the registered callback and checks that it
// carries this tour's login and the full set of channel states. The raw alarm type and state come
// from the traits, while the code awaited is the contract's own.
StepResult StepAlarms(Tour& tour) {
  // Taken before the alarm is raised, so the reported delay covers the whole way: raised at 1000
  // and received at 1012 gives 12 ms.
  const qint64 raised = QDateTime::currentMSecsSinceEpoch();
  if (tour.sim->RaiseAlarm(tour.device->address, kAlarmChannel, tour.traits->motionAlarmType, tour.traits->motionAlarmActiveState) != 0)
    return Bad(QStringLiteral("the simulator could not raise the alarm (no receiver registered)"));
  AlarmEntry entry;
  // Fills entry when a matching callback is found within 3000 ms. Callbacks with another code or
  // channel do not satisfy it, which is why the failure text gives the total that came.
  if (!tour.alarms.WaitFor(KVS_MSG_MOTION, kAlarmChannel, 3000, &entry))
    return Bad(QStringLiteral("no MessageCallback with code %1 (motion) for channel %2 within 3 s; %3 callback(s) came")
                   .arg(KVS_MSG_MOTION).arg(kAlarmChannel).arg(tour.alarms.Count()));
  QJsonObject data = entry.Json();
  if (entry.login != tour.login()) return Bad(QStringLiteral("the alarm came with login %1, not %2").arg(entry.login).arg(tour.login()), data);
  if (entry.stateCount != KVS_MSG_CHANNEL_COUNT) return Bad(QStringLiteral("%1 state bytes, not 32").arg(entry.stateCount), data);
  return Ok(QStringLiteral("motion on channel %1 reached MessageCallback (login %2) after %3 ms")
                .arg(kAlarmChannel).arg(entry.login).arg(entry.receivedMs - raised), data);
}

StepResult StepTimeSync(Tour& tour) {
  if (!KVSHOST_NEED(*tour.adapter, Kvs_SynDeviceTime)(tour.login())) return Bad(QStringLiteral("Kvs_SynDeviceTime returned false"));
  return Ok(QStringLiteral("device clock set to this computer's local time"));
}

// Looks at the handle and not at the outcome of the login step, so a login that failed a later
// check is still undone.
bool LoggedIn(const Tour& tour) { return tour.login() != 0; }

StepResult StepLogout(Tour& tour) {
  // Saved first, since the text names the login that has just been given up.
  const int login = tour.login();
  tour.session->Logout();
  return Ok(QStringLiteral("Kvs_Logout(%1) returned true").arg(login));
}

// The session is tested first because it is null after a failed load.
bool Initialised(const Tour& tour) { return tour.session && tour.session->initialised(); }

StepResult StepUninit(Tour& tour) {
  tour.session->UnInit();
  if (!tour.sim) return Ok(QStringLiteral("Kvs_UnInitSDK returned"));
  // Counted after the shutdown, so whatever the adapter forgot to release shows up here. A total
  // other than 0 fails the step even though all calls before it may have succeeded.
  int open = tour.sim->OpenTotal();
  if (open != 0) return Bad(QStringLiteral("%1 object(s) still open in the stand-ins after Kvs_UnInitSDK").arg(open), {{"open", open}});
  return Ok(QStringLiteral("nothing left open in the stand-ins"), {{"open", 0}});
}

// The tour, in the order a host calls: start, find, log in, use, stop, log out, shut down.
static const DemoStep kDemoSteps[] = {
    {"load", "load the adapter library", nullptr, nullptr, StepLoad},
    {"exports", "bind every export of the contract by name", "load", nullptr, StepExports},
    {"simulator", "find the simulator and its first device of this adapter", "load", nullptr, StepSimulator},
    {"init", "Kvs_InitSDK", "load", nullptr, StepInit},
    {"callbacks", "Kvs_SetMessageCallback (message and event)", "load", nullptr, StepCallbacks},
    {"search", "Kvs_SearchDevice finds the simulated device", "init,simulator", nullptr, StepSearch},
    {"login", "Kvs_LoginDevice and DevLoginInfo", "init,simulator", nullptr, StepLogin},
    {"live", "live view on two channels", "login", nullptr, StepLive},
    {"keyframe", "Kvs_MakeKeyFrame", "login,simulator", nullptr, StepKeyFrame},
    {"talk", "talk: start, send audio, receive audio, stop", "login", nullptr, StepTalk},
    {"ptz", "PTZ move and preset", "login", nullptr, StepPtz},
    {"live-stop", "Kvs_StopRealPlay, and no block after it", nullptr, HasStreams, StepLiveStop},
    {"records", "Kvs_QueryRecrodFile and its callback", "login", nullptr, StepRecords},
    {"playback", "playback of a found file", "records", nullptr, StepPlayback},
    {"download", "download of a found file with progress", "records", nullptr, StepDownload},
    {"config", "configuration reads: device information, network, channel names", "login", nullptr, StepConfig},
    {"alarms", "an alarm raised in the simulator reaches MessageCallback", "login,callbacks", nullptr, StepAlarms},
    {"timesync", "Kvs_SynDeviceTime", "login", nullptr, StepTimeSync},
    {"logout", "Kvs_Logout", nullptr, LoggedIn, StepLogout},
    {"uninit", "Kvs_UnInitSDK, and nothing left open", nullptr, Initialised, StepUninit},
};

// The words go into the JSON as they stand. The switch has no default, so compilers can warn about
// an enumerator without a name; the last return covers values outside the enum.
const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok: return "ok";
    case Outcome::Failed: return "failed";
    case Outcome::NotRun: return "not run";
  }
  return "?";
}

// Runs one step: its needs first, then the step itself under a deadline.
StepResult RunStep(const DemoStep& step, Tour& tour) {
  // Asked before the needs, so a clean-up step with nothing to do says so. It still counts as not
  // run, not as ok.
  if (step.applies != nullptr && !step.applies(tour)) return {Outcome::NotRun, QStringLiteral("nothing to undo"), {}};
  if (step.needs != nullptr) {
    for (const QString& need : QString::fromLatin1(step.needs).split(QLatin1Char(','))) {
      auto it = tour.outcomes.find(need.toStdString());
      // The first unmet need is the one named. If load fails, init and simulator are not run
      // either, and login, with "init,simulator", reports "needs init". A misspelt name, or a step
      // further down the table, is not found and blocks the step in the same way.
      if (it == tour.outcomes.end() || it->second != Outcome::Ok)
        return {Outcome::NotRun, QStringLiteral("needs %1").arg(need), {}};
    }
  }
  // Created after the checks, so skipped steps start no deadline, and alive until the step
  // returns. Live view and playback sleep for up to 60 seconds, the largest --seconds, so the
  // limit has to leave room for that.
  Deadline deadline(90, std::string("demo step ") + step.name);
  try {
    // Only Failure is turned into a result here; any other exception leaves the tour.
    return step.run(tour);
  } catch (const Failure& failure) {
    return Bad(failure.Text(), failure.Json());
  }
}

struct TourSummary {
  QJsonObject json;
  // True only when each step of the table ended as Ok; steps that were not run count against it.
  bool ok = false;
};

// Appends the stand-ins' journal of the tour to `path`, to be set beside a --trace of the same run.
void AppendJournal(const Tour& tour, const QString& path) {
  // Without a path or a simulator there is nothing to write, and that is no error.
  if (path.isEmpty() || !tour.sim) return;
  // Opened for appending, so the second adapter's journal follows the first, and the content of an
  // existing file is kept. The exception below is thrown outside RunStep and therefore ends the
  // demo instead of marking a step.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
    throw Failure{QStringLiteral("demo --journal"), QStringLiteral("cannot write %1").arg(path)};
  file.write(QByteArray::fromStdString(tour.sim->JournalText()));
}

TourSummary RunTour(const FamilyTraits& traits, const QString& programDirectory, int seconds, const QString& journalPath,
                    Output& out, std::vector<std::unique_ptr<Tour>>& keep) {
  // The tour is owned by the caller's list and outlives this function. The reference taken from it
  // stays valid when the list grows, since the list holds pointers.
  keep.push_back(std::make_unique<Tour>());
  Tour& tour = *keep.back();
  tour.traits = &traits;
  tour.out = &out;
  tour.programDirectory = programDirectory;
  tour.seconds = seconds;

  TextTable table({{"step", "STEP"}, {"result", "RESULT"}, {"detail", "WHAT CAME BACK"}});
  QJsonArray steps;
  int counts[3] = {0, 0, 0};
  for (const DemoStep& step : kDemoSteps) {
    out.Progress(QStringLiteral("%1: %2 ...").arg(traits.name, step.name));
    StepResult result = RunStep(step, tour);
    // Stored for steps that were not run as well, so a failure passes down the chain: no login, no
    // records, no playback.
    tour.outcomes[step.name] = result.outcome;
    ++counts[static_cast<int>(result.outcome)];
    // Capitals are for the eye alone; the cell's second value and the JSON keep the lower-case
    // word.
    QString shown = result.outcome == Outcome::Failed ? QStringLiteral("FAILED") : QString::fromLatin1(OutcomeName(result.outcome));
    table.AddRow({QString::fromLatin1(step.name), Cell(shown, QString::fromLatin1(OutcomeName(result.outcome))), result.detail});
    QJsonObject entry{{"step", step.name}, {"what", step.what}, {"result", OutcomeName(result.outcome)}, {"detail", result.detail}};
    if (!result.data.isEmpty()) entry.insert("data", result.data);
    steps.append(entry);
  }
  out.EndProgress();
  // Done after the last step, so the journal includes the logout and shutdown calls.
  AppendJournal(tour, journalPath);

  TourSummary summary;
  // With 20 steps, 19 ok and one not run give false.
  summary.ok = counts[static_cast<int>(Outcome::Ok)] == static_cast<int>(std::size(kDemoSteps));
  // Empty when the load step failed and there is no adapter to ask.
  QString library = tour.adapter ? QString::fromStdString(tour.adapter->path()) : QString();
  summary.json = QJsonObject{{"adapter", traits.name}, {"library", library}, {"ok", summary.ok},
                             {"passed", counts[0]}, {"failed", counts[1]}, {"notRun", counts[2]}, {"steps", steps}};
  out.Line(QStringLiteral("%1: %2 of %3 steps ok, %4 failed, %5 not run")
               .arg(traits.name).arg(counts[0]).arg(std::size(kDemoSteps)).arg(counts[1]).arg(counts[2]));
  for (const QString& line : table.Render()) out.Line(line);
  out.Line();
  return summary;
}

}  // namespace

void DemoOptions(QCommandLineParser& parser) {
  // The default here and the one RunDemo passes to context.Int are both 2 and should change
  // together.
  parser.addOption({"seconds", "Seconds of live view and of playback (default 2).", "S", "2"});
  parser.addOption({"journal", "Append the stand-ins' call journal of each tour to FILE (to set beside --trace).",
                    "FILE"});
}

// demo [--adapter A]
int RunDemo(CommandContext& context) {
  context.ExpectPositionals(0, 0);
  // Accepts 1 to 60 seconds, for the live view and the playback each.
  const int seconds = context.Int("seconds", 2, 1, 60);
  std::vector<const FamilyTraits*> families;
  if (context.Has("adapter")) {
    const FamilyTraits* traits = TraitsByName(context.Text("adapter"));
    if (traits == nullptr)
      throw UsageError{QStringLiteral("demo runs the built adapters: --adapter %1").arg(FamilyNames().replace(", ", "|"))};
    families.push_back(traits);
  } else {
    // Without --adapter both families are toured, one after the other.
    families = {&TraitsOf(Family::Kvsdk), &TraitsOf(Family::Hcsdk)};
  }
  const QString programDirectory = context.programDirectory();
  std::vector<std::unique_ptr<Tour>> keep;  // kept to the end: adapters may call back until they are shut down
  QJsonArray tours;
  bool ok = true;
  for (const FamilyTraits* traits : families) {
    // The tour has run by the time ok is updated, so a failed first adapter does not keep the
    // second from being tried.
    TourSummary summary = RunTour(*traits, programDirectory, seconds, context.Text("journal"), context.out, keep);
    tours.append(summary.json);
    ok = ok && summary.ok;
  }
  context.out.Set("adapters", tours);
  QJsonArray names;
  // Lists the steps in table order, independent of how any tour went.
  for (const DemoStep& step : kDemoSteps) names.append(step.name);
  context.out.Set("steps", names);
  context.out.Line(ok ? QStringLiteral("demo: every step behaved") : QStringLiteral("demo: some steps did not behave"));
  return ok ? kExitOk : kExitFailed;
}

}  // namespace kvshost
