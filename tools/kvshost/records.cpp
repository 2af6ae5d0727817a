// Recordings: the record query, playback and download, and the `records`, `playback` and
// `download` commands.
#include "tools/kvshost/records.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "tools/kvshost/cli.h"
#include "tools/kvshost/codes.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/live.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/simulator.h"
#include "tools/kvshost/terminal.h"
#include "tools/kvshost/timetext.h"

namespace kvshost {
namespace {

// Waits for the one RecordQueryCallback of a query. It lives on the heap: when no answer comes
// in time it is left alive, since the adapter's query thread may still call it later.
struct QueryWaiter {
  // Guards the fields below, which the callback fills while QueryRecords waits on another thread.
  std::mutex mutex;
  std::condition_variable answered;
  // Also the wait condition: above 0 means an answer came, even one without files or one that
  // arrived before the waiting began.
  int calls = 0;
  // The number as reported, kept apart from files.size(): it can be KVS_QUERY_FAILED, or larger
  // than the number of entries copied.
  int count = 0;
  std::vector<RecordFileInfo> files;

  // A plain function pointer cannot carry an object, so the waiter travels through user.
  static void KVS_CALLBACK OnResult(const RecordFileInfo* files, int count, void* user) {
    auto* waiter = static_cast<QueryWaiter*>(user);
    // Notified under the lock: once the lock is released the waiting thread may delete the
    // waiter, so nothing may touch it after that.
    std::lock_guard<std::mutex> lock(waiter->mutex);
    // Only the first call is recorded. A further one raises the counter but leaves count and files
    // as they were.
    if (waiter->calls++ == 0) {
      waiter->count = count;
      // The entries are valid only during this call: copy them.
      const int n = files == nullptr ? 0 : std::min(count, 100000);
      // A negative count, as a refused query reports, makes n negative and the loop does not run.
      // The cap of 100000 equals the largest --max and --file the commands accept.
      for (int i = 0; i < n; ++i) waiter->files.push_back(files[i]);
    }
    waiter->answered.notify_all();
  }
};

// A unit is used from ten of it upwards, so small sizes keep their digits: 10239 gives "10239 B",
// 10240 gives "10.0 KiB", and 5000000, still below 10 MiB, gives "4882.8 KiB".
QString SizeText(qint64 bytes) {
  if (bytes >= 10 * 1024 * 1024) return QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 1);
  if (bytes >= 10 * 1024) return QStringLiteral("%1 KiB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
  return QStringLiteral("%1 B").arg(bytes);
}

}  // namespace

// Times are seconds since 1970 narrowed to 32 bits, so callers must not go above 0x7FFFFFFF, the
// open end PickFile uses. The host tag set here is the one RunRecords later looks for in the
// returned entries.
RecordQuery MakeQuery(int login, int channel, qint64 from, qint64 to, int recordType, int capacity) {
  RecordQuery query{};
  query.loginHandle = login;
  query.hostTag = kQueryHostTag;
  query.channel = channel;
  query.startTime = static_cast<int32_t>(from);
  query.endTime = static_cast<int32_t>(to);
  query.recordType = recordType;
  query.capacity = capacity;
  return query;
}

// Turns the callback interface into a blocking call. The waiter is deleted when the query does not
// start or once its answer is taken, and is deliberately kept on a timeout. A refused start, a
// timeout and a refusal by the device each throw a Failure; a list with no files is a normal
// result.
RecordList QueryRecords(Adapter& adapter, const RecordQuery& query, int timeoutMs) {
  auto* waiter = new QueryWaiter;
  int started = KVSHOST_NEED(adapter, Kvs_QueryRecrodFile)(&query, &QueryWaiter::OnResult, waiter);
  if (started != KVS_QUERY_STARTED) {
    delete waiter;  // no query started, so no callback will come
    throw Failure(QStringLiteral("Kvs_QueryRecrodFile"),
                  started == KVS_QUERY_BUSY ? QStringLiteral("returned -1: a query is already running")
                                            : QStringLiteral("returned %1").arg(started));
  }
  std::unique_lock<std::mutex> lock(waiter->mutex);
  // The condition is tested before the first sleep, so an answer delivered before this point is
  // taken at once, and a spurious wake-up goes back to waiting.
  if (!waiter->answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiter->calls > 0; })) {
    lock.unlock();  // not deleted: a late answer still finds it
    throw Failure(QStringLiteral("RecordQueryCallback"), QStringLiteral("did not come within %1 ms").arg(timeoutMs));
  }
  // The result is moved out while the lock is held, since the waiter is gone a few lines later.
  RecordList list;
  list.count = waiter->count;
  list.files = std::move(waiter->files);
  // The lock refers to the mutex inside the waiter, so it must be released before the delete.
  lock.unlock();
  delete waiter;
  if (list.count == KVS_QUERY_FAILED)
    throw Failure(QStringLiteral("RecordQueryCallback"), QStringLiteral("reported -1: the device refused the query"));
  return list;
}

// The index starts at 1 and follows the order of the list, as --file does in PickFile, so a number
// read here picks the same recording as long as the query returns the same list.
TextTable RecordTable(Family family, const RecordList& list) {
  TextTable table({{"index", "#", true}, {"start", "START"}, {"end", "END"}, {"type", "TYPE"},
                   {"size", "SIZE", true}, {"name", "NAME"}});
  int index = 1;
  for (const RecordFileInfo& file : list.files) {
    // The first 10 characters are the date and mid(11) skips the separator too: a file from
    // 2026-12-01T08:00:00 to 2026-12-01T08:30:00 shows 08:30:00 as its end, while one that runs
    // past midnight keeps the full text.
    QString start = LocalTimeText(file.startTime);
    QString end = LocalTimeText(file.endTime);
    // The end time alone when the file ends on the day it starts (still ISO 8601).
    QString endShown = end.left(10) == start.left(10) ? end.mid(11) : end;
    table.AddRow({index++, Cell(start, IsoTimeText(file.startTime)), Cell(endShown, IsoTimeText(file.endTime)),
                  Cell(FileRecordTypeName(family, file.recordType), static_cast<int>(file.recordType)),
                  Cell(SizeText(file.fileSize), static_cast<qint64>(file.fileSize)), FixedText(file.fileName)});
  }
  return table;
}

// user is the this pointer handed over at the start, so the stream object must stay alive until
// the playback has been stopped.
void KVS_CALLBACK PlaybackStream::OnData(int, int type, const uint8_t* data, int length, void* user) {
  static_cast<PlaybackStream*>(user)->m_counter.Add(type, data, length);
}

// Stores the handle only when it is positive, so m_handle stays 0 after a failed first start and
// Stop then has nothing to do.
void PlaybackStream::Started(const char* step, int handle) {
  // kvsdk hands back the vendor's value unchanged, so a failure may also come as a negative one.
  if (handle <= 0) throw Failure(QString::fromLatin1(step), QStringLiteral("returned %1: no playback").arg(handle));
  m_handle = handle;
}

void PlaybackStream::StartFile(const RecordFileInfo& file) {
  // The counter starts before the adapter is called, because data may arrive before that call has
  // returned the handle.
  m_counter.Begin();
  Started("Kvs_PlaybackByRecordFile",
          KVSHOST_NEED(m_adapter, Kvs_PlaybackByRecordFile)(m_login, 0, &file, 0, &PlaybackStream::OnData, this));
}

// The window is narrowed to int, so the 32-bit limit of MakeQuery holds here too. As in StartFile,
// the counter has to begin first.
void PlaybackStream::StartTime(int channel, qint64 from, qint64 to) {
  m_counter.Begin();
  Started("Kvs_PlaybackByTime",
          KVSHOST_NEED(m_adapter, Kvs_PlaybackByTime)(m_login, channel, static_cast<int>(from), static_cast<int>(to), 0,
                                                      &PlaybackStream::OnData, this, 0, 0));
}

// The handle is passed on without a check, so this belongs between a successful start and Stop.
void PlaybackStream::Pause(bool pause) {
  if (!KVSHOST_NEED(m_adapter, Kvs_PausePlayback)(m_handle, 0, 0, pause ? 1 : 0))
    throw Failure(QStringLiteral("Kvs_PausePlayback"), QStringLiteral("returned false (%1)").arg(pause ? "pause" : "resume"));
}

// A second call returns at once. The handle is cleared after the adapter has agreed, so when a
// Failure is thrown it is kept and the stop can be tried again.
void PlaybackStream::Stop() {
  if (m_handle == 0) return;
  if (!KVSHOST_NEED(m_adapter, Kvs_StopPlayback)(m_handle, 0, 0))
    throw Failure(QStringLiteral("Kvs_StopPlayback"), QStringLiteral("returned false for playback %1").arg(m_handle));
  m_counter.MarkStopped();
  m_handle = 0;
}

// Shares its values with the waiting thread through atomics, without a lock. Completion is either
// the special position or a position that reaches a known total: 200 of 200 completes, 0 of 0 does
// not, because the total must be above 0.
void KVS_CALLBACK Download::OnProgress(int, int total, int position, void* user) {
  auto* download = static_cast<Download*>(user);
  download->m_calls.fetch_add(1);
  download->m_total = total;
  if (position == KVS_DOWNLOAD_COMPLETE || (total > 0 && position >= total)) {
    download->m_complete = true;
  } else {
    // Left alone on completion, so the last position reported to the user is a real one and not
    // the completion marker.
    download->m_position = position;
  }
}

// The adapter keeps this for its progress calls, so the object has to outlive the download. The
// path must already be in the encoding of the file system; RunDownload uses QFile::encodeName for
// that.
void Download::StartFile(const RecordFileInfo& file, const std::string& path) {
  int handle = KVSHOST_NEED(m_adapter, Kvs_DownLoadByRecordFile)(m_login, file.channel, &file, path.c_str(),
                                                                 &Download::OnProgress, this);
  if (handle <= 0) throw Failure(QStringLiteral("Kvs_DownLoadByRecordFile"), QStringLiteral("returned %1: no download").arg(handle));
  m_handle = handle;
}

// Unlike PlaybackStream::Stop, the handle is cleared before the adapter is asked, so a stop that
// failed is not sent a second time.
void Download::Stop() {
  if (m_handle == 0) return;
  int handle = m_handle;
  m_handle = 0;
  if (!KVSHOST_NEED(m_adapter, Kvs_StopDownLoad)(handle, 0, 0))
    throw Failure(QStringLiteral("Kvs_StopDownLoad"), QStringLiteral("returned false for download %1").arg(handle));
}

// The values are loaded one after another, so a callback in between can leave them from different
// moments. Wait therefore reads m_complete itself for its result.
DownloadProgress Download::Progress() const {
  DownloadProgress progress;
  progress.calls = m_calls.load();
  progress.total = m_total.load();
  progress.position = m_position.load();
  progress.complete = m_complete.load();
  return progress;
}

// Polls in steps of 50 ms: 120000 ms gives at most 2400 rounds. The sleeps are counted, not the
// clock, so time spent in tick comes on top. When SleepFor returns false the loop ends early, and
// completion is still looked at once more.
bool Download::Wait(int timeoutMs, const std::function<void(const DownloadProgress&)>& tick) const {
  for (int waited = 0; waited < timeoutMs; waited += 50) {
    tick(Progress());
    if (m_complete.load()) return true;
    if (!SleepFor(50)) break;
  }
  tick(Progress());
  return m_complete.load();
}

// Completion is tested first because the position stays at its last ordinary value. Otherwise 50
// of 200 gives 5000 / 200 = 25. An unknown total gives 0 instead of a division by zero, and the
// clamp holds positions outside the range.
int ProgressPercent(const DownloadProgress& progress) {
  if (progress.complete) return 100;
  return progress.total > 0 ? std::clamp(progress.position * 100 / progress.total, 0, 100) : 0;
}

// 25 percent fills 25 * 30 / 100 = 7 of the 30 cells and leaves 23 dashes. Both lengths stay at 0
// or above because ProgressPercent returns 0 to 100.
QString ProgressBar(const DownloadProgress& progress) {
  const int percent = ProgressPercent(progress);
  const int width = 30;
  int filled = percent * width / 100;
  return QStringLiteral("[%1%2] %3%").arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
      .arg(percent, 3);
}

namespace {

// Compares the file with the recording's content, chunk by chunk; the recording's own size
// counts, so that a file cut short or one too long differs too.
void CompareWithRecording(QFile& file, const Simulator& sim, const std::string& device, const std::string& recording,
                          bool firstPart, WrittenFile& written) {
  constexpr qint64 kChunk = 64 * 1024;
  std::vector<unsigned char> expected(static_cast<size_t>(kChunk));
  // Computing the hash has read the file to its end.
  file.seek(0);
  // Has no end condition of its own: each way out is a return or a break below.
  for (qint64 offset = 0;; offset += kChunk) {
    const long long served = sim.RecordingContent(device, recording, offset, expected.data(), kChunk);
    if (served < 0) return;  // the simulator cannot tell: not checked
    QByteArray actual = file.read(kChunk);
    // The bytes both sides have are compared first, so a wrong byte is reported ahead of a
    // difference in length.
    const qint64 common = std::min<qint64>(served, actual.size());
    for (qint64 i = 0; i < common; ++i) {
      if (static_cast<unsigned char>(actual[static_cast<int>(i)]) != expected[static_cast<size_t>(i)]) {
        written.content = WrittenFile::Content::Differs;
        written.firstDifference = offset + i;
        return;
      }
    }
    if (firstPart && actual.size() < served) break;  // the file ends here, the recording goes on
    // Here one side has ended early. With a recording of 100000 bytes and a file of 70000, the
    // second chunk has 34464 bytes against 4464, and the first difference is 65536 + 4464 = 70000.
    if (served != actual.size()) {
      written.content = WrittenFile::Content::Differs;
      written.firstDifference = offset + common;
      return;
    }
    // Both sides ended together. A recording whose size is an exact multiple of the chunk needs
    // this extra empty round, which also reveals a file that is too long.
    if (served == 0) break;
  }
  written.content = WrittenFile::Content::Matches;
}

}  // namespace

// A file that cannot be opened returns the result as constructed. The content is compared only
// with a simulator at hand and a recording name; size and hash are filled in either way.
WrittenFile CheckWrittenFile(const QString& path, const Simulator* sim, const std::string& device,
                             const std::string& recording, bool firstPart) {
  WrittenFile written;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return written;
  written.exists = true;
  written.size = file.size();
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&file);
  written.sha256 = QString::fromLatin1(hash.result().toHex());
  if (sim != nullptr && !recording.empty()) CompareWithRecording(file, *sim, device, recording, firstPart, written);
  return written;
}

// The hash is shortened to 16 characters for reading; Json carries it in full. When the content
// was not checked, the text says nothing about it.
QString WrittenFile::Text(qint64 listedSize) const {
  if (!exists) return QStringLiteral("no file was written");
  QString text = QStringLiteral("%1 bytes, sha256 %2").arg(size).arg(sha256.left(16));
  if (size == listedSize) text += QStringLiteral(", the size the record list gives");
  else text += QStringLiteral(", the record list gives %1 bytes").arg(listedSize);
  if (content == Content::Matches) text += QStringLiteral("; the content is the device's recording");
  else if (content == Content::Differs)
    text += QStringLiteral("; the content differs from the device's recording at byte %1").arg(firstDifference);
  return text;
}

QJsonObject WrittenFile::Json(qint64 listedSize) const {
  QJsonObject json{{"exists", exists}, {"bytes", size}, {"sha256", sha256}, {"listedBytes", listedSize}};
  // Indexed by the Content value, so the order must follow that enum.
  static const char* const kContent[] = {"not checked", "matches", "differs"};
  json.insert("content", kContent[static_cast<int>(content)]);
  if (content == Content::Differs) json.insert("firstDifference", firstDifference);
  return json;
}

// ---------------------------------------------------------------------------------------------
// The commands

namespace {

// Shared by the three commands, and read back by ReadWindow. The defaults for channel and timeout
// are repeated there as numbers and must agree.
void AddWindowOptions(QCommandLineParser& parser) {
  parser.addOption({"channel", "Channel, 0-based (default 0).", "C", "0"});
  parser.addOption({"from", "Start, local time (2026-12-01T08:00:00) or seconds since 1970.", "TIME"});
  parser.addOption({"to", "End, as --from.", "TIME"});
  parser.addOption({"type", QStringLiteral("Record type: %1 or a number (default all).").arg(QueryRecordTypeNames()),
                    "T", "all"});
  parser.addOption({"timeout", "How long to wait for the record list, in s (default 30).", "S", "30"});
}

// Once ReadWindow has returned it, from and to are either both set or both empty, and from is not
// after to.
struct Window {
  int channel = 0;
  std::optional<qint64> from, to;
  int recordType = 0;
  int timeoutMs = 30000;
};

// required is set where the window itself names what to fetch. Without it the window may be
// missing, and the record list then covers all time.
Window ReadWindow(CommandContext& context, bool required) {
  Window window;
  window.channel = context.Int("channel", 0, 0, 1023);
  window.from = context.Time("from");
  window.to = context.Time("to");
  window.timeoutMs = context.Int("timeout", 30, 1, 3600) * 1000;
  if (!ParseQueryRecordType(context.Text("type"), window.recordType))
    throw UsageError{QStringLiteral("--type wants %1 or a number, not '%2'").arg(QueryRecordTypeNames(), context.Text("type"))};
  if (required && (!window.from || !window.to)) throw UsageError{QStringLiteral("--from and --to are required")};
  // Half a window is refused even where the window is optional. Equal times pass the next test.
  if (window.from.has_value() != window.to.has_value()) throw UsageError{QStringLiteral("give both --from and --to")};
  if (window.from && *window.from > *window.to) throw UsageError{QStringLiteral("--from is after --to")};
  return window;
}

// The N-th file (1-based) of the channel's record list; with no window the list covers all time.
RecordFileInfo PickFile(CommandContext& context, Session& session, const Window& window, int number) {
  // Asks for at least 100 entries, and for more when the number needs it: file 3 asks for 100,
  // file 250 for 250, so the wanted entry is not cut off by the capacity.
  RecordQuery query = MakeQuery(session.login(), window.channel, window.from.value_or(0), window.to.value_or(0x7FFFFFFF),
                                window.recordType, std::max(number, 100));
  RecordList list = QueryRecords(session.adapter(), query, window.timeoutMs);
  // Tested against the entries really copied, not the reported count, as this guards the index
  // below. number must be at least 1, which the callers' option range gives.
  if (number > static_cast<int>(list.files.size()))
    throw Failure(QStringLiteral("--file"), QStringLiteral("%1: the record list of channel %2 has %3 file(s)")
                                                .arg(number).arg(window.channel).arg(list.files.size()));
  const RecordFileInfo& file = list.files[static_cast<size_t>(number - 1)];
  context.out.Line(QStringLiteral("File %1: %2 (%3 to %4, %5 bytes)")
                       .arg(number).arg(FixedText(file.fileName), LocalTimeText(file.startTime), LocalTimeText(file.endTime))
                       .arg(file.fileSize));
  context.out.Set("file", QJsonObject{{"index", number},
                                      {"name", FixedText(file.fileName)},
                                      {"start", IsoTimeText(file.startTime)},
                                      {"end", IsoTimeText(file.endTime)},
                                      {"bytes", static_cast<qint64>(file.fileSize)}});
  // Returned by value: the reference points into list, which ends with this function.
  return file;
}

}  // namespace

void RecordsOptions(QCommandLineParser& parser) {
  AddWindowOptions(parser);
  parser.addOption({"max", "Largest number of files to ask for (default 500).", "N", "500"});
}

// records [DEVICE] --channel C --from TIME --to TIME [--type T]
int RunRecords(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  // value(0) gives an empty string when no device was named, where an index would be out of range.
  DeviceArgs args = context.Device(context.Positionals().value(0));
  Window window = ReadWindow(context, true);
  const int capacity = context.Int("max", 500, 1, 100000);
  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  // Both times can be dereferenced because ReadWindow was called with required set.
  RecordList list = QueryRecords(adapter, MakeQuery(session.login(), window.channel, *window.from, *window.to,
                                                    window.recordType, capacity), window.timeoutMs);
  context.out.Line(QStringLiteral("Channel %1, %2 to %3: %4 file(s)")
                       .arg(window.channel).arg(LocalTimeText(*window.from), LocalTimeText(*window.to)).arg(list.count));
  context.out.Set("count", list.count);
  // An empty list prints no table as text, but JSON readers still find the files key.
  if (!list.files.empty() || context.out.json()) context.out.Table("files", RecordTable(adapter.family(), list));
  int foreign = 0;
  // Counts the entries whose tag differs from the one MakeQuery put into the query. They are
  // reported in a warning and stay in the table.
  for (const RecordFileInfo& file : list.files) foreign += file.hostTag != kQueryHostTag ? 1 : 0;
  if (foreign != 0) context.out.Warn(QStringLiteral("%1 entries do not carry the query's host tag %2").arg(foreign).arg(kQueryHostTag));
  return session.Finish();
}

void PlaybackOptions(QCommandLineParser& parser) {
  AddWindowOptions(parser);
  parser.addOption({"file", "Play the N-th file of the record list (1-based); without it, play --from to --to.", "N"});
  parser.addOption({"seconds", "How long to receive (default 5; Ctrl-C ends early).", "S", "5"});
  parser.addOption({"out", "Write the video to FILE: the bare elementary stream (H.264 from the simulator), the framing stripped.", "FILE"});
  parser.addOption({"framed", "With --out: write the blocks as delivered, framing included."});
}

// playback [DEVICE] --file N | --from TIME --to TIME [--out FILE [--framed]]
int RunPlayback(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  DeviceArgs args = context.Device(context.Positionals().value(0));
  const bool byFile = context.Has("file");
  // With --file the window merely narrows the list the file is picked from; without it the window
  // is what gets played, so it is required.
  Window window = ReadWindow(context, !byFile);
  const int number = context.Int("file", 1, 1, 100000);
  const int seconds = context.Int("seconds", 5, 0, 86400);
  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  if (context.Has("framed") && !context.Has("out")) throw UsageError{QStringLiteral("--framed goes with --out")};
  // Declared before the session and the stream, so it is closed after both are destroyed. The
  // stream holds the bare pointer and may write through it until it is stopped.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
  if (context.Has("out")) {
    file.reset(std::fopen(context.Text("out").toLocal8Bit().constData(), "wb"));
    if (!file) throw Failure(QStringLiteral("open"), QStringLiteral("cannot write %1").arg(context.Text("out")));
  }

  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  auto playback = std::make_shared<PlaybackStream>(adapter, session.login(), file.get(), context.Has("framed"));
  // Picking by file first runs a complete record query on this session, with its own timeout,
  // before the playback starts.
  if (byFile) playback->StartFile(PickFile(context, session, window, number));
  else playback->StartTime(window.channel, *window.from, *window.to);
  // Registered after the start, so a failed start leaves nothing to stop. The copy of the
  // shared_ptr keeps the callback's target alive for as long as the session holds the lambda.
  session.Defer([playback] { playback->Stop(); });
  context.out.Line(QStringLiteral("Playback handle %1, receiving for %2 s").arg(playback->handle()).arg(seconds));
  // Set up before the loop, so Ctrl-C ends the receiving and the normal stop and report still
  // follow.
  CatchInterrupt();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Ends at the deadline or as soon as SleepFor returns false. With --seconds 0 the body is not
  // entered.
  while (std::chrono::steady_clock::now() < end && SleepFor(200))
    context.out.Progress(QStringLiteral("  %1").arg(playback->Stats().Summary()));
  // Recorded before Finish, because stopping the playback sets the handle back to 0.
  context.out.Set("playbackHandle", playback->handle());
  int exit = session.Finish();
  // Read after Finish, so blocks that arrived during the shutdown are counted too.
  StreamStats stats = playback->Stats();
  context.out.Field(QStringLiteral("Received"), stats.Summary(), QStringLiteral("stream"), stats.Json());
  context.out.Line(QStringLiteral("Data types: ") + stats.TypesText());
  if (file) {
    std::fflush(file.get());
    context.out.Field(QStringLiteral("Written"),
                      QStringLiteral("%1 (%2 bytes, %3)")
                          .arg(context.Text("out"))
                          .arg(std::ftell(file.get()))
                          .arg(context.Has("framed") ? QStringLiteral("blocks as delivered") : QStringLiteral("elementary stream")),
                      QStringLiteral("written"), context.Text("out"));
  }
  // A playback that delivered nothing counts as failed, whatever Finish returned.
  if (stats.blocks == 0) {
    context.out.Fail(Failure(QStringLiteral("PlayDataCallback"), QStringLiteral("never called: no playback data arrived")));
    return kExitFailed;
  }
  return exit;
}

void DownloadOptions(QCommandLineParser& parser) {
  AddWindowOptions(parser);
  parser.addOption({"file", "Download the N-th file of the record list (1-based).", "N"});
  parser.addOption({"out", "Destination file (default: the recording's name in the current folder): the bare elementary "
                           "stream (H.264 from the simulator), the framing stripped once the download is complete.", "FILE"});
  parser.addOption({"framed", "Keep the file as the device delivered it, framing included."});
  parser.addOption({"wait", "How long to wait for the download to finish, in s (default 120).", "S", "120"});
}

namespace {

// Replaces a complete download of a simulated device's recording by its video alone; a file in
// a framing kvshost does not know stays as it is (a warning says so).
void StripToVideo(CommandContext& context, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  // The whole file is held in memory, because the video is written back to the same path.
  const QByteArray framed = file.readAll();
  file.close();
  QByteArray bare;
  ElementaryStream stream;
  // The conversion is done before the file is opened for writing, so a file that cannot be
  // converted is still intact on disk.
  if (!WriteElementaryStream(framed, bare, stream)) {
    context.out.Warn(QStringLiteral("%1 is in no framing kvshost knows: kept as delivered").arg(path));
    return;
  }
  // Truncate drops the framed content. A short write is treated like a failed open.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bare) != bare.size())
    throw Failure(QStringLiteral("write"), QStringLiteral("cannot write the video to %1").arg(path));
  context.out.Field(QStringLiteral("Video"),
                    QStringLiteral("%1: elementary stream, %2 frames (%3 key frames), %4 bytes")
                        .arg(path).arg(stream.frames).arg(stream.keyFrames).arg(stream.bytes),
                    QStringLiteral("video"),
                    QJsonObject{{"path", path},
                                {"frames", static_cast<qint64>(stream.frames)},
                                {"keyFrames", static_cast<qint64>(stream.keyFrames)},
                                {"bytes", static_cast<qint64>(stream.bytes)}});
}

}  // namespace

// download [DEVICE] --file N [--from TIME --to TIME] [--out FILE] [--framed]
int RunDownload(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  DeviceArgs args = context.Device(context.Positionals().value(0));
  if (!context.Has("file"))
    throw UsageError{QStringLiteral("--file N is required: the adapters download by file (--from/--to choose the "
                                    "record list it is taken from)")};
  // The window is optional here: it only selects the list that --file counts in.
  Window window = ReadWindow(context, false);
  const int number = context.Int("file", 1, 1, 100000);
  const int waitMs = context.Int("wait", 120, 1, 86400) * 1000;
  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);

  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  RecordFileInfo file = PickFile(context, session, window, number);
  // Only the last part of the recording's name is used, so rec/a.rec is written as a.rec in the
  // current folder. A name that ends in a slash leaves nothing, and the fallback name below
  // applies.
  QString path = context.Has("out") ? context.Text("out") : QFileInfo(FixedText(file.fileName)).fileName();
  if (path.isEmpty()) path = QStringLiteral("download.rec");
  // A file left from an earlier run would otherwise be taken for this download's result by
  // CheckWrittenFile.
  QFile::remove(path);
  auto download = std::make_shared<Download>(adapter, session.login());
  download->StartFile(file, QFile::encodeName(path).toStdString());
  session.Defer([download] { download->Stop(); });
  context.out.Line(QStringLiteral("Download handle %1 into %2").arg(download->handle()).arg(path));
  bool complete = download->Wait(waitMs, [&](const DownloadProgress& progress) {
    // On a terminal a bar; elsewhere a plain line whenever the percentage changes.
    context.out.Progress(IsTerminal(stdout) ? QStringLiteral("  ") + ProgressBar(progress)
                                            : QStringLiteral("download: %1%").arg(ProgressPercent(progress)),
                         true);
  });
  DownloadProgress progress = download->Progress();
  // Recorded before Finish, because Download::Stop clears the handle.
  context.out.Set("downloadHandle", download->handle());
  int exit = session.Finish();
  const std::string recording = FixedText(file.fileName).toStdString();
  // Must come before StripToVideo: the comparison is with the recording as the device serves it,
  // framing included.
  WrittenFile written = CheckWrittenFile(path, context.Sim(), target.address, recording);
  context.out.Field(QStringLiteral("Progress"),
                    QStringLiteral("%1 callback(s), %2").arg(progress.calls).arg(complete ? "complete" : "not complete"),
                    QStringLiteral("progress"),
                    QJsonObject{{"callbacks", static_cast<qint64>(progress.calls)}, {"complete", complete},
                                {"total", progress.total}, {"lastPosition", progress.position}});
  context.out.Field(QStringLiteral("Written"), QStringLiteral("%1: %2").arg(path, written.Text(file.fileSize)),
                    QStringLiteral("written"), written.Json(file.fileSize));
  // Progress and file details are reported above in each case, so a failed run still shows how far
  // it got. The tests below go from an unfinished download to a missing or empty file to wrong
  // content, and each ends the command.
  if (!complete) {
    context.out.Fail(Failure(QStringLiteral("DownloadProgressCallback"),
                             QStringLiteral("did not report completion within %1 s").arg(waitMs / 1000)));
    return kExitFailed;
  }
  if (!written.exists || written.size == 0) {
    context.out.Fail(Failure(QStringLiteral("download"), QStringLiteral("completed but %1 is missing or empty").arg(path)));
    return kExitFailed;
  }
  // Content that could not be checked passes, as it does with a real device; only a difference
  // that was found fails.
  if (written.content == WrittenFile::Content::Differs) {
    context.out.Fail(Failure(QStringLiteral("download"),
                             QStringLiteral("%1 differs from the device's recording from byte %2 on")
                                 .arg(path).arg(written.firstDifference)));
    return kExitFailed;
  }
  // Reached only by a complete file that is not empty and showed no difference, so the framed copy
  // is replaced last.
  if (!context.Has("framed")) StripToVideo(context, path);
  return exit;
}

}  // namespace kvshost
