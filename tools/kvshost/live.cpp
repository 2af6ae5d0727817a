// Live view, key frames and talk: the stream and talk objects, and the `live` command.
#include "tools/kvshost/live.h"
#include "tools/kvshost/snapshot.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>

#include "sim/hcnetsdk/stream_format.h"
#include "sim/netsdk/stream_block.h"
#include "tools/kvshost/cli.h"
#include "tools/kvshost/commands.h"
#include "tools/kvshost/session.h"
#include "tools/kvshost/terminal.h"

namespace kvshost {

// The largest key frame `live --snapshot` keeps (reserved before the stream starts).
constexpr size_t kSnapshotFrameLimit = 4u << 20;
namespace {

// Stream formats whose blocks carry a sequence number: the simulated devices' streams. A block
// starts with a magic word; data blocks carry their sequence number and a key-frame flag, and
// every block its length, so that a recorded file can be walked block by block.
struct SequencedFormat {
  uint32_t dataMagic;
  uint32_t headerMagic;  // a stream header block, which carries no sequence number
  size_t sequenceOffset;
  // Only the one byte at this offset is tested, and any value but 0 marks a key frame.
  size_t keyFrameOffset;
  size_t minimumLength;  // the block header; the media (H.264) follows it
  size_t lengthOffset;   // a 32-bit length: of the whole block, or of what follows the header
  bool lengthCountsHeader;
  bool recorded;         // the framing of recorded files (downloads) and playbacks
};

// Recognise() takes the first match, so the order would matter if two formats shared a magic. The
// first two share the header magic: a live lookup of a header block yields the first entry, and a
// lookup for recorded files skips it and yields the second.
static const SequencedFormat kSequencedFormats[] = {
    {hcsim::kDataMagic, hcsim::kHeaderMagic, offsetof(hcsim::BlockHeader, sequence),
     offsetof(hcsim::BlockHeader, keyFrame), sizeof(hcsim::BlockHeader), offsetof(hcsim::BlockHeader, payloadLength),
     false, false},
    // HCNetSDK's playbacks and recorded files: a header block with the same magic as a live
    // stream's, then blocks of their own.
    {hcsim::kPlayDataMagic, hcsim::kHeaderMagic, offsetof(hcsim::PlayBlockHeader, sequence),
     offsetof(hcsim::PlayBlockHeader, keyFrame), sizeof(hcsim::PlayBlockHeader),
     offsetof(hcsim::PlayBlockHeader, payloadLength), false, true},
    // NetSdkModule's blocks have no separate header block; the low byte of the flags word holds
    // the key-frame bit. Live, playback and recorded files alike.
    {netsdk::block::kMagic, netsdk::block::kMagic, offsetof(netsdk::block::Header, sequence),
     offsetof(netsdk::block::Header, flags), sizeof(netsdk::block::Header), offsetof(netsdk::block::Header, length),
     true, true},
};

// Assembles the value byte by byte as little-endian, so neither the alignment of the data nor the
// host's byte order matters. Bytes 78 56 34 12 give 0x12345678. The caller must make sure that
// four bytes are there.
uint32_t U32At(const uint8_t* data, size_t offset) {
  return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
         static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
}

// The format of a block (the first whose magic it has; with `recorded` only the framings of
// recorded files), or null.
const SequencedFormat* Recognise(const uint8_t* data, int length, bool recorded = false) {
  // The magic itself takes four bytes. The minimum length checked below then guarantees that
  // callers can read every header field without a check of their own.
  if (data == nullptr || length < 4) return nullptr;
  const uint32_t magic = U32At(data, 0);
  for (const auto& format : kSequencedFormats)
    if ((magic == format.dataMagic || magic == format.headerMagic) && static_cast<size_t>(length) >= format.minimumLength &&
        (!recorded || format.recorded))
      return &format;
  return nullptr;
}

// 64-bit FNV-1a, used to compare a block with the one before without keeping a copy of it.
// Unsigned overflow in the multiplication is intended.
uint64_t Fnv1a(const uint8_t* data, int length) {
  uint64_t hash = 1469598103934665603ull;
  for (int i = 0; i < length; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
  return hash;
}

QString Bytes(uint64_t bytes) {
  if (bytes < 10 * 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 10 * 1024 * 1024) return QStringLiteral("%1 KiB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
  return QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace

// The steady clock never jumps when the system time is set, so differences are true durations. The
// value is not a time of day.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Example: 1250000 bytes in 5 s are 2000 kbit/s, shown as "2.0 Mbit/s". A duration of 0 gives a
// rate of 0 instead of a division by zero.
QString StreamStats::Summary() const {
  double kbits = seconds > 0 ? static_cast<double>(bytes) * 8.0 / 1000.0 / seconds : 0.0;
  QString rate = kbits >= 1000 ? QStringLiteral("%1 Mbit/s").arg(kbits / 1000.0, 0, 'f', 1)
                               : QStringLiteral("%1 kbit/s").arg(kbits, 0, 'f', 0);
  return QStringLiteral("%1 blocks, %2, %3").arg(blocks).arg(Bytes(bytes), rate);
}

QString StreamStats::TypesText() const {
  QStringList parts;
  for (size_t t = 0; t < types.size(); ++t)
    if (types[t] != 0) parts << QStringLiteral("type %1 x%2").arg(t).arg(types[t]);
  // Type numbers outside the array are only counted together, so their values are not known here.
  if (otherTypes != 0) parts << QStringLiteral("other types x%1").arg(otherTypes);
  return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

// Without sequence numbers a duplicate can only mean a block equal to its predecessor; with them
// it means a repeated number.
QString StreamStats::OrderText() const {
  if (!sequenced)
    return QStringLiteral("%1 duplicate(s) (blocks identical to the one before); the data carries no sequence "
                          "numbers, so gaps are not visible").arg(duplicates);
  return QStringLiteral("%1 key frame(s); %2 block(s) missing, %3 duplicate(s), %4 out of order")
      .arg(keyFrames).arg(missing).arg(duplicates).arg(outOfOrder);
}

// The counters are cast to qint64 because QJsonValue has no constructor for unsigned 64-bit
// integers. Types that never arrived are left out of dataTypes.
QJsonObject StreamStats::Json() const {
  QJsonObject perType;
  for (size_t t = 0; t < types.size(); ++t)
    if (types[t] != 0) perType.insert(QString::number(t), static_cast<qint64>(types[t]));
  if (otherTypes != 0) perType.insert(QStringLiteral("other"), static_cast<qint64>(otherTypes));
  return QJsonObject{{"blocks", static_cast<qint64>(blocks)},
                     {"bytes", static_cast<qint64>(bytes)},
                     {"seconds", seconds},
                     {"bitsPerSecond", seconds > 0 ? static_cast<double>(bytes) * 8.0 / seconds : 0.0},
                     {"firstBlockMs", static_cast<qint64>(firstBlockMs)},
                     {"duplicates", static_cast<qint64>(duplicates)},
                     {"sequenced", sequenced},
                     {"missing", static_cast<qint64>(missing)},
                     {"outOfOrder", static_cast<qint64>(outOfOrder)},
                     {"keyFrames", static_cast<qint64>(keyFrames)},
                     {"keyFrameIntervalMs", static_cast<qint64>(keyFrameIntervalMs)},
                     {"keyFrameAfterRequestMs", static_cast<qint64>(keyFrameAfterRequestMs)},
                     {"lateBlocks", static_cast<qint64>(late)},
                     {"dataTypes", perType}};
}

// Resets the counting for a new stream and must run before the library can deliver blocks. The
// kept key frame and its reserved buffer are not touched.
void BlockCounter::Begin() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stats = StreamStats{};
  m_beginNs = NowNs();
  m_endNs = 0;
  // Add() raises lengths to at least 0, so -1 can match no block and the first one is never taken
  // for a duplicate.
  m_lastLength = -1;
  m_haveSequence = false;
  m_stopped = false;
  m_lastKeyFrameNs = 0;
  m_keyFrameGapsNs = 0;
  m_keyFrameGaps = 0;
  m_watchNs = 0;
}

// Starts the wait for an answer to a key frame request. Add() fills the time in at the next key
// frame, and -1 means none has come yet.
void BlockCounter::WatchKeyFrame() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_watchNs = NowNs();
  m_stats.keyFrameAfterRequestMs = -1;
}

// Called from the stream callback for every block. It updates the totals, checks the order by
// sequence number or by hash, and passes the block on to Keep().
void BlockCounter::Add(int type, const uint8_t* data, int length) {
  if (length < 0) length = 0;
  // Hashed before the lock is taken, so that readers of the statistics do not wait for the pass
  // over a large block.
  const uint64_t hash = data != nullptr ? Fnv1a(data, length) : 0;
  const int64_t now = NowNs();
  std::lock_guard<std::mutex> lock(m_mutex);
  // A block after the stop only raises the late counter. It changes no other figure and is not
  // written to the output file.
  if (m_stopped) {
    ++m_stats.late;
    return;
  }
  // Tested before the counter goes up, so only the first block sets the delay since Begin().
  if (m_stats.blocks == 0) m_stats.firstBlockMs = (now - m_beginNs) / 1000000;
  ++m_stats.blocks;
  m_stats.bytes += static_cast<uint64_t>(length);
  if (type >= 0 && type < static_cast<int>(m_stats.types.size())) ++m_stats.types[static_cast<size_t>(type)];
  else ++m_stats.otherTypes;
  if (const SequencedFormat* format = Recognise(data, length)) {
    m_stats.sequenced = true;
    // A stream header block marks the stream as sequenced but has no number to check.
    if (U32At(data, 0) == format->dataMagic) {
      const uint32_t sequence = U32At(data, format->sequenceOffset);
      if (data[format->keyFrameOffset] != 0) {
        ++m_stats.keyFrames;
        // The key frame answering a request is not part of the device's own interval: neither
        // the gap before it nor the one after it counts.
        const bool answersRequest = m_watchNs != 0 && m_stats.keyFrameAfterRequestMs < 0;
        // Example: key frames at 0 and 2000 ms, a request at 3000, then key frames at 3100, 5100
        // and 7100. The answer time is 100 ms. The counted gaps are 0 to 2000 and 5100 to 7100,
        // because the zero stored here makes the frame at 5100 start a new measurement.
        if (answersRequest) {
          m_stats.keyFrameAfterRequestMs = (now - m_watchNs) / 1000000;
          m_lastKeyFrameNs = 0;
        } else {
          if (m_lastKeyFrameNs != 0) {
            m_keyFrameGapsNs += now - m_lastKeyFrameNs;
            ++m_keyFrameGaps;
          }
          m_lastKeyFrameNs = now;
        }
      }
      // Example: after number 7, number 10 adds 2 missing blocks. If 8 then arrives it counts as
      // out of order, and the 2 missing are not taken back.
      if (m_haveSequence) {
        if (sequence == m_lastSequence) ++m_stats.duplicates;
        else if (sequence < m_lastSequence) ++m_stats.outOfOrder;
        else m_stats.missing += sequence - m_lastSequence - 1;
      }
      // Keeps the highest number seen. If a late block lowered it, the next regular block would be
      // counted as a gap again.
      if (!m_haveSequence || sequence > m_lastSequence) m_lastSequence = sequence;
      m_haveSequence = true;
    }
  } else if (length == m_lastLength && hash == m_lastHash && length > 0) {
    // Reached only for unrecognised data. Both hash and length must match the previous block, and
    // empty blocks are not counted.
    ++m_stats.duplicates;
  }
  m_lastHash = hash;
  m_lastLength = length;
  // Still under the lock, so blocks reach the file one at a time and in the order they were
  // counted.
  Keep(data, length);
}

// The elementary stream: of a recognised data block the media after its header; a stream header
// block carries none; an unknown block is all media.
const uint8_t* BlockCounter::Media(const uint8_t* data, int length, size_t& size, bool& key) {
  size = 0;
  key = false;
  if (data == nullptr || length <= 0) return nullptr;
  const SequencedFormat* format = Recognise(data, length);
  if (format == nullptr) {
    size = static_cast<size_t>(length);
    return data;
  }
  // The format was recognised by its header magic, so there is no media to hand out; size stays 0
  // and key stays false.
  if (U32At(data, 0) != format->dataMagic) return nullptr;
  key = data[format->keyFrameOffset] != 0;
  // Cannot wrap below zero, because Recognise() accepts only blocks at least as long as the
  // header. The result points into the caller's data and is valid only as long as that is.
  size = static_cast<size_t>(length) - format->minimumLength;
  return data + format->minimumLength;
}

// Walks a recorded file from block to block by the stored lengths and joins the media parts.
// False, with bare emptied, means the framing was not understood. A file cut off at its end still
// gives true with the blocks that are complete, and so does an empty input, with no frames.
bool WriteElementaryStream(const QByteArray& framed, QByteArray& bare, ElementaryStream& stream) {
  const auto* data = reinterpret_cast<const uint8_t*>(framed.constData());
  const size_t size = static_cast<size_t>(framed.size());
  bare.clear();
  stream = ElementaryStream{};
  for (size_t at = 0; at < size;) {
    // Recognise() takes an int, so the rest of a larger input is capped at the highest int value.
    const int available = static_cast<int>(std::min<size_t>(size - at, 0x7FFFFFFF));
    const SequencedFormat* format = Recognise(data + at, available, true);
    if (format == nullptr) {
      // Requires at least one block before, so a short input that begins with unknown bytes is
      // rejected instead of passing as a cut-off recording.
      if (at > 0 && size - at < sizeof(netsdk::block::Header)) break;  // a block header cut off by the end
      bare.clear();
      return false;
    }
    // Brings both length conventions to the size of the whole block. With a 20-byte header and a
    // stored 100, the block is 120 bytes if only the payload is counted and 100 if the header is
    // included. The 64-bit type holds the sum without overflow.
    const uint64_t length = U32At(data + at, format->lengthOffset) + (format->lengthCountsHeader ? 0 : format->minimumLength);
    // A whole block shorter than its own header is corrupt. The check also ensures that each pass
    // moves forward, since a length of 0 would loop forever.
    if (length < format->minimumLength) return bare.clear(), false;
    if (length > static_cast<uint64_t>(available)) break;  // the last block, cut off by the end of the file
    // Header blocks are stepped over by their length but add no media and no frame.
    if (U32At(data + at, 0) == format->dataMagic) {
      bare.append(reinterpret_cast<const char*>(data + at + format->minimumLength),
                  static_cast<int>(length - format->minimumLength));
      ++stream.frames;
      stream.keyFrames += data[at + format->keyFrameOffset] != 0 ? 1 : 0;
    }
    at += static_cast<size_t>(length);
  }
  stream.bytes = static_cast<uint64_t>(bare.size());
  return true;
}

// Under m_mutex: writes the block (framed or its media) and keeps the first key frame.
void BlockCounter::Keep(const uint8_t* data, int length) {
  if (data == nullptr || length <= 0) return;
  size_t size = 0;
  bool key = false;
  const uint8_t* media = Media(data, length, size, key);
  if (m_out != nullptr) {
    // Framed output takes every block unchanged, stream headers included. Bare output skips blocks
    // without media.
    if (m_framed) std::fwrite(data, 1, static_cast<size_t>(length), m_out);
    else if (media != nullptr && size > 0) std::fwrite(media, 1, size, m_out);
  }
  // A capacity above 0 means that KeepFirstKeyFrame() was called. A key frame too large for the
  // buffer is passed over, and the next one that fits is kept instead, so assign() never allocates
  // in the callback.
  if (key && !m_keptKeyFrame && m_firstKeyFrame.capacity() > 0 && size <= m_firstKeyFrame.capacity()) {
    m_firstKeyFrame.assign(media, media + size);  // within the capacity reserved before the start
    m_keptKeyFrame = true;
  }
}

// Takes no lock, so it must be called before the stream starts.
void BlockCounter::KeepFirstKeyFrame(size_t capacity) { m_firstKeyFrame.reserve(capacity); }

std::vector<uint8_t> BlockCounter::FirstKeyFrame() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Returns a copy made under the lock, or an empty vector when no key frame was kept.
  return m_keptKeyFrame ? m_firstKeyFrame : std::vector<uint8_t>{};
}

// From here on Add() treats every block as late, and the end time is fixed so that the rate no
// longer falls while time passes.
void BlockCounter::MarkStopped() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stopped = true;
  m_endNs = NowNs();
}

// Works on a copy and fills in the values that depend on the moment of the call. Gaps of 2000 and
// 2100 ms give an interval of 2050 ms. While the stream runs, the duration reaches up to now.
StreamStats BlockCounter::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  StreamStats stats = m_stats;
  if (m_keyFrameGaps > 0) stats.keyFrameIntervalMs = m_keyFrameGapsNs / m_keyFrameGaps / 1000000;
  int64_t end = m_endNs != 0 ? m_endNs : NowNs();
  stats.seconds = m_beginNs != 0 ? static_cast<double>(end - m_beginNs) / 1e9 : 0.0;
  return stats;
}

// The library calls a plain function, so the object travels through the user pointer that Start()
// passed. It must stay alive until the stream has stopped.
void KVS_CALLBACK LiveStream::OnData(int, int type, const uint8_t* data, int length, void* user) {
  static_cast<LiveStream*>(user)->m_counter.Add(type, data, length);
}

void LiveStream::Start() {
  // Comes before the start call because blocks may arrive on another thread before that call
  // returns; a reset after it would lose them.
  m_counter.Begin();
  // A marker value that shows afterwards whether the library wrote an error code at all.
  int error = kErrorNotWritten;
  // The user value must not be null: kvsdk calls RealDataCallback only when both are set.
  int handle = KVSHOST_NEED(m_adapter, Kvs_StartRealPlay)(m_login, m_channel, m_streamType, 0, &LiveStream::OnData,
                                                          this, &error);
  if (handle == KVS_INVALID_HANDLE) {
    QString step = QStringLiteral("Kvs_StartRealPlay");
    QString what = QStringLiteral("returned 0 for channel %1").arg(m_channel);
    if (error == kErrorNotWritten) throw Failure(step, what + QStringLiteral(" and wrote no error code"));
    throw Failure(step, what, error);
  }
  m_handle = handle;
}

// Does nothing without a running stream, so a second call is harmless. The handle is cleared only
// after success, so a failed stop can be tried again.
void LiveStream::Stop() {
  if (m_handle == 0) return;
  if (!KVSHOST_NEED(m_adapter, Kvs_StopRealPlay)(m_handle, 0, 0))
    throw Failure(QStringLiteral("Kvs_StopRealPlay"), QStringLiteral("returned false for stream %1").arg(m_handle));
  // Marked only once the library has returned true. Blocks delivered while the stop call is still
  // running are counted as regular ones.
  m_counter.MarkStopped();
  m_handle = 0;
}

// Counts the blocks and bytes of incoming voice and leaves the audio itself alone. The additions
// are atomic, so the callback needs no lock.
void KVS_CALLBACK TalkSession::OnVoice(int vendorHandle, const uint8_t*, int length, uint8_t, void* user) {
  auto* talk = static_cast<TalkSession*>(user);
  talk->m_vendorHandle = vendorHandle;
  talk->m_blocks.fetch_add(1);
  // A negative length would turn into a huge unsigned number, so it adds no bytes, though the
  // block is counted.
  if (length > 0) talk->m_bytes.fetch_add(static_cast<uint64_t>(length));
}

void TalkSession::Start() {
  int handle = KVSHOST_NEED(m_adapter, Kvs_StartTalk)(m_login, 0, &TalkSession::OnVoice, this);
  if (handle == KVS_INVALID_HANDLE) throw Failure(QStringLiteral("Kvs_StartTalk"), QStringLiteral("returned 0"));
  m_handle = handle;
}

void TalkSession::Send(const uint8_t* data, int length) {
  if (!KVSHOST_NEED(m_adapter, Kvs_SendTalkData)(m_handle, data, length))
    throw Failure(QStringLiteral("Kvs_SendTalkData"), QStringLiteral("returned false"));
}

void TalkSession::Stop() {
  if (m_handle == 0) return;
  int handle = m_handle;
  // Cleared before the call, unlike in LiveStream::Stop(): after a failed stop a second Stop()
  // does nothing.
  m_handle = 0;
  if (!KVSHOST_NEED(m_adapter, Kvs_StopTalk)(handle, 0))
    throw Failure(QStringLiteral("Kvs_StopTalk"), QStringLiteral("returned false for talk %1").arg(handle));
}

// Accepts the two names, which are case-sensitive, or any integer; the number's range is not
// checked here. For text such as "abc" toInt() sets type to 0 and the result is false.
bool ParseStreamType(const QString& text, int& type) {
  if (text == QLatin1String("main")) return type = KVS_STREAM_MAIN, true;
  if (text == QLatin1String("sub")) return type = KVS_STREAM_SUB, true;
  bool ok = false;
  type = text.toInt(&ok);
  return ok;
}

QString StreamTypeName(int type) {
  // Live view takes 2 to 4 as the sub stream and every other value as the main stream.
  return type >= KVS_STREAM_SUB && type <= KVS_STREAM_SUB_4 ? QStringLiteral("sub stream") : QStringLiteral("main stream");
}

// ---------------------------------------------------------------------------------------------
// live [DEVICE] --channel C [--stream main|sub] [--seconds S] [--out FILE [--framed]] [--snapshot FILE.png]

void LiveOptions(QCommandLineParser& parser) {
  parser.addOption({"channel", "Channel, 0-based (default 0).", "C", "0"});
  parser.addOption({"stream", "main, sub or the stream type number (default main).", "main|sub", "main"});
  parser.addOption({"seconds", "How long to receive (default 5; Ctrl-C ends early).", "S", "5"});
  parser.addOption({"out", "Write the video to FILE: the bare elementary stream (H.264 from the simulator), the framing stripped.", "FILE"});
  parser.addOption({"framed", "With --out: write the blocks as delivered, framing included."});
  parser.addOption({"snapshot", "Decode the first key frame and write it to FILE.png.", "FILE.png"});
}

// Checks the arguments, opens the output, then logs in, receives for the given time, stops, and
// reports. The statistics are printed before the verdict, so they are there in a failed run too.
int RunLive(CommandContext& context) {
  context.ExpectPositionals(0, 1);
  DeviceArgs args = context.Device(context.Positionals().value(0));
  const int channel = context.Int("channel", 0, 0, 1023);
  const int seconds = context.Int("seconds", 5, 0, 86400);
  int streamType = 0;
  if (!ParseStreamType(context.Text("stream"), streamType))
    throw UsageError{QStringLiteral("--stream wants main, sub or a number, not '%1'").arg(context.Text("stream"))};

  Adapter& adapter = context.LoadAdapter();
  DeviceTarget target = context.Resolve(args);
  // Checked before the login, so a build without snapshot support fails at once and not after the
  // whole receiving time.
  if (context.Has("snapshot") && !SnapshotBuilt())
    throw Failure(QStringLiteral("snapshot"),
                  QStringLiteral("not built: this kvshost was built without libavcodec, libswscale and Qt 5 Gui"));
  if (context.Has("framed") && !context.Has("out")) throw UsageError{QStringLiteral("--framed goes with --out")};
  // Declared before the session and therefore destroyed after it, which keeps the file open while
  // the stream may still write through its raw pointer. fclose is not called for a null pointer.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
  if (context.Has("out")) {
    // "wb" empties an existing file, even when the login fails later.
    file.reset(std::fopen(context.Text("out").toLocal8Bit().constData(), "wb"));
    if (!file) throw Failure(QStringLiteral("open"), QStringLiteral("cannot write %1").arg(context.Text("out")));
  }

  Session session(adapter, context.out);
  session.Init();
  session.Login(target);
  // Shared with the deferred stop below, so the callback's user pointer stays valid for as long as
  // the session holds that action.
  auto stream = std::make_shared<LiveStream>(adapter, session.login(), channel, streamType, file.get(), context.Has("framed"));
  // Must come before Start(), because the callback reads the buffer's capacity. The limit is 4
  // MiB, or 4194304 bytes.
  if (context.Has("snapshot")) stream->KeepFirstKeyFrame(kSnapshotFrameLimit);
  stream->Start();
  // Registered only after Start() has succeeded, so there is a stream to stop when the session
  // ends.
  session.Defer([stream] { stream->Stop(); });
  context.out.Line(QStringLiteral("Live view of channel %1 (%2), stream handle %3, for %4 s")
                       .arg(channel).arg(StreamTypeName(streamType)).arg(stream->handle()).arg(seconds));
  CatchInterrupt();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Wakes about every 200 ms to refresh the progress line, so receiving may run over the end by up
  // to one such step. With 0 seconds the loop is skipped.
  while (std::chrono::steady_clock::now() < end && SleepFor(200)) {
    // Left out for JSON output, so that no progress text is mixed into it.
    if (!context.out.json()) context.out.Progress(QStringLiteral("  %1").arg(stream->Stats().Summary()));
  }
  // Read before the session ends, because Stop() sets the handle to 0.
  const int streamHandle = stream->handle();
  int exit = session.Finish();
  SleepFor(100);  // a block arriving now, after the stop returned, would break the contract
  // Taken after the short wait, so the late counter includes blocks that came in during it.
  StreamStats stats = stream->Stats();
  if (file) std::fflush(file.get());

  context.out.Field(QStringLiteral("Received"), stats.Summary(), QStringLiteral("stream"), stats.Json());
  context.out.Set("streamHandle", streamHandle);
  context.out.Line(QStringLiteral("First block after %1").arg(stats.firstBlockMs < 0 ? QStringLiteral("(none)") : QStringLiteral("%1 ms").arg(stats.firstBlockMs)));
  context.out.Line(QStringLiteral("Data types: ") + stats.TypesText());
  context.out.Line(QStringLiteral("Order: ") + stats.OrderText());
  if (file) {
    // The stream has stopped by now, so the position at the end of the file is the number of bytes
    // written.
    const long written = std::ftell(file.get());
    context.out.Field(QStringLiteral("Written"),
                      QStringLiteral("%1 (%2 bytes, %3)")
                          .arg(context.Text("out"))
                          .arg(written)
                          .arg(context.Has("framed") ? QStringLiteral("blocks as delivered") : QStringLiteral("elementary stream")),
                      QStringLiteral("written"), context.Text("out"));
  }
  if (context.Has("snapshot")) {
    // Caught here so that the failure is reported next to the statistics already written. Without
    // a kept key frame, WriteSnapshot() is given an empty vector.
    try {
      SnapshotResult picture = WriteSnapshot(stream->FirstKeyFrame(), context.Text("snapshot"));
      context.out.Field(QStringLiteral("Snapshot"),
                        QStringLiteral("%1 (%2x%3)").arg(context.Text("snapshot")).arg(picture.width).arg(picture.height),
                        QStringLiteral("snapshot"),
                        QJsonObject{{"path", context.Text("snapshot")}, {"width", picture.width}, {"height", picture.height}});
    } catch (const Failure& failure) {
      context.out.Fail(failure);
      return kExitFailed;
    }
  }
  // Tested before the check for no blocks: if every block came after the stop, the breach is
  // reported and not a silent stream.
  if (stats.late != 0) {
    context.out.Fail(Failure(QStringLiteral("RealDataCallback"),
                             QStringLiteral("was called %1 time(s) after Kvs_StopRealPlay had returned true").arg(stats.late)));
    return kExitFailed;
  }
  if (stats.blocks == 0) {
    context.out.Fail(Failure(QStringLiteral("RealDataCallback"), QStringLiteral("never called: no stream data arrived")));
    return kExitFailed;
  }
  // With no failure of its own, the command passes on the result of ending the session.
  return exit;
}

}  // namespace kvshost
