// Live view and talk as a host runs them: streams whose blocks are counted (and written to a
// file when asked) on the library's threads, and a talk session that sends and receives audio.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/adapter.h"

namespace kvshost {

struct StreamStats {
  uint64_t blocks = 0;
  uint64_t bytes = 0;
  // Where the blocks carry sequence numbers (the simulated streams do): blocks missing between
  // two received ones, blocks received again, blocks older than one before them, key frames.
  bool sequenced = false;
  uint64_t missing = 0;
  uint64_t outOfOrder = 0;
  uint64_t keyFrames = 0;
  uint64_t duplicates = 0;   // a sequence number again, else a block identical to the one before
  uint64_t late = 0;         // blocks after the stop call had returned true
  int64_t firstBlockMs = -1; // from the start call to the first block
  // Sequenced streams: the mean time between two key frames the device sent of its own accord
  // (-1 with fewer than two), and the time from WatchKeyFrame() to the next key frame (-1: none yet).
  int64_t keyFrameIntervalMs = -1;
  int64_t keyFrameAfterRequestMs = -1;
  double seconds = 0;        // from the start call to now (or to the stop)
  std::array<uint64_t, 16> types{};  // blocks per data type 0..15
  uint64_t otherTypes = 0;

  QString Summary() const;   // "125 blocks, 1.2 MiB, 2.0 Mbit/s"
  QString TypesText() const; // "type 1 x1, type 2 x124"
  QString OrderText() const; // gaps, duplicates and key frames, as far as the data shows them
  bool Intact() const { return missing == 0 && outOfOrder == 0 && duplicates == 0; }
  QJsonObject Json() const;
};

// Counts the blocks of one stream. Add() runs on library threads: one lock, no allocation.
class BlockCounter {
 public:
  // `out`: where the video goes (the elementary stream, or with `framed` the blocks as delivered).
  explicit BlockCounter(std::FILE* out = nullptr, bool framed = false) : m_out(out), m_framed(framed) {}
  void Begin();
  void Add(int type, const uint8_t* data, int length);
  // Called once the stop call has returned true; blocks after it count as late.
  void MarkStopped();
  // A key frame was asked for now: the next one is timed, and left out of the interval.
  void WatchKeyFrame();
  StreamStats Snapshot() const;
  // Before Begin(): keep the media of the first key frame up to `capacity` bytes (reserved now,
  // so that Add() still allocates nothing).
  void KeepFirstKeyFrame(size_t capacity);
  std::vector<uint8_t> FirstKeyFrame() const;  // empty: none (yet)
  // The media of a block: after the header of a recognised data block (key: its key-frame mark);
  // null for a stream header block; the whole block when the format is unknown.
  static const uint8_t* Media(const uint8_t* data, int length, size_t& size, bool& key);

 private:
  void Keep(const uint8_t* data, int length);

  mutable std::mutex m_mutex;
  StreamStats m_stats;
  int64_t m_beginNs = 0;
  int64_t m_endNs = 0;
  uint64_t m_lastHash = 0;
  int m_lastLength = -1;
  bool m_haveSequence = false;
  uint32_t m_lastSequence = 0;
  bool m_stopped = false;
  int64_t m_lastKeyFrameNs = 0;
  int64_t m_keyFrameGapsNs = 0;
  int64_t m_keyFrameGaps = 0;
  int64_t m_watchNs = 0;  // 0: no key frame asked for
  std::FILE* m_out;
  bool m_framed;
  std::vector<uint8_t> m_firstKeyFrame;
  bool m_keptKeyFrame = false;
};

// The video of a recorded file as the simulated devices frame it (a download): the media of its
// data blocks one after the other, header blocks dropped, a last block cut off by the end of the
// file left out. False (and `bare` empty) when the file is in no framing kvshost knows.
struct ElementaryStream {
  uint64_t frames = 0;
  uint64_t keyFrames = 0;
  uint64_t bytes = 0;
};
bool WriteElementaryStream(const QByteArray& framed, QByteArray& bare, ElementaryStream& stream);

// Steady clock in nanoseconds, for the statistics.
int64_t NowNs();

class LiveStream {
 public:
  LiveStream(Adapter& adapter, int login, int channel, int streamType, std::FILE* out = nullptr, bool framed = false)
      : m_adapter(adapter), m_login(login), m_channel(channel), m_streamType(streamType), m_counter(out, framed) {}
  ~LiveStream() = default;
  LiveStream(const LiveStream&) = delete;
  LiveStream& operator=(const LiveStream&) = delete;

  // Kvs_StartRealPlay; Failure with the adapter's error code when it answers 0.
  void Start();
  // Kvs_StopRealPlay; Failure when it answers false (the stream then still counts as open).
  void Stop();
  bool open() const { return m_handle != 0; }
  int handle() const { return m_handle; }
  int channel() const { return m_channel; }
  StreamStats Stats() const { return m_counter.Snapshot(); }
  int streamType() const { return m_streamType; }
  // Times the next key frame: call just before Kvs_MakeKeyFrame.
  void WatchKeyFrame() { m_counter.WatchKeyFrame(); }
  // Before Start(): see BlockCounter::KeepFirstKeyFrame.
  void KeepFirstKeyFrame(size_t capacity) { m_counter.KeepFirstKeyFrame(capacity); }
  std::vector<uint8_t> FirstKeyFrame() const { return m_counter.FirstKeyFrame(); }

 private:
  static void KVS_CALLBACK OnData(int handle, int type, const uint8_t* data, int length, void* user);

  Adapter& m_adapter;
  int m_login;
  int m_channel;
  int m_streamType;
  int m_handle = 0;
  BlockCounter m_counter;
};

class TalkSession {
 public:
  TalkSession(Adapter& adapter, int login) : m_adapter(adapter), m_login(login) {}
  void Start();                                 // Kvs_StartTalk; Failure on 0
  void Send(const uint8_t* data, int length);   // Kvs_SendTalkData; Failure on false
  void Stop();                                  // Kvs_StopTalk; Failure on false
  bool open() const { return m_handle != 0; }
  int handle() const { return m_handle; }
  uint64_t receivedBlocks() const { return m_blocks.load(); }
  uint64_t receivedBytes() const { return m_bytes.load(); }
  int lastVendorHandle() const { return m_vendorHandle.load(); }

 private:
  // The vendor's voice-data shape: the adapters hand the callback to their vendor library, so
  // its first argument is the vendor's voice handle, not necessarily the talk handle.
  static void KVS_CALLBACK OnVoice(int vendorHandle, const uint8_t* data, int length, uint8_t flag, void* user);

  Adapter& m_adapter;
  int m_login;
  int m_handle = 0;
  std::atomic<uint64_t> m_blocks{0};
  std::atomic<uint64_t> m_bytes{0};
  std::atomic<int> m_vendorHandle{-1};
};

// "main" (0), "sub" (2) or a number; false for anything else.
bool ParseStreamType(const QString& text, int& type);
QString StreamTypeName(int type);

}  // namespace kvshost
