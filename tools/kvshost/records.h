// Recordings as a host reaches them: the record query with its one callback on the adapter's
// query thread, playback streams, and downloads with progress.
#pragma once

#include <QJsonObject>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "contract/kvs_contract.h"
#include "tools/kvshost/adapter.h"
#include "tools/kvshost/live.h"
#include "tools/kvshost/output.h"

namespace kvshost {

// The tag kvshost puts into RecordQuery.hostTag; every result entry must carry it back.
inline constexpr int kQueryHostTag = 4242;

struct RecordList {
  int count = 0;                       // as the callback reported it
  std::vector<RecordFileInfo> files;   // copies of the entries
};

// Kvs_QueryRecrodFile and the wait for its RecordQueryCallback. Failure when a query is already
// running, when the device refused the query (count -1), or when no answer came in time.
RecordList QueryRecords(Adapter& adapter, const RecordQuery& query, int timeoutMs);
RecordQuery MakeQuery(int login, int channel, qint64 from, qint64 to, int recordType, int capacity);

// One row per file: #, START, END, TYPE, SIZE, NAME.
TextTable RecordTable(Family family, const RecordList& list);

class PlaybackStream {
 public:
  // `out`: where the video goes (the elementary stream, or with `framed` the blocks as delivered).
  PlaybackStream(Adapter& adapter, int login, std::FILE* out = nullptr, bool framed = false)
      : m_adapter(adapter), m_login(login), m_counter(out, framed) {}
  PlaybackStream(const PlaybackStream&) = delete;
  PlaybackStream& operator=(const PlaybackStream&) = delete;

  void StartFile(const RecordFileInfo& file);                 // Kvs_PlaybackByRecordFile
  void StartTime(int channel, qint64 from, qint64 to);        // Kvs_PlaybackByTime
  void Pause(bool pause);                                     // Kvs_PausePlayback
  void Stop();                                                // Kvs_StopPlayback
  bool open() const { return m_handle != 0; }
  int handle() const { return m_handle; }
  StreamStats Stats() const { return m_counter.Snapshot(); }

 private:
  static void KVS_CALLBACK OnData(int handle, int type, const uint8_t* data, int length, void* user);
  void Started(const char* step, int handle);

  Adapter& m_adapter;
  int m_login;
  int m_handle = 0;
  BlockCounter m_counter;
};

struct DownloadProgress {
  uint64_t calls = 0;
  int total = 0;
  int position = 0;   // last position below the total
  bool complete = false;
};

class Download {
 public:
  Download(Adapter& adapter, int login) : m_adapter(adapter), m_login(login) {}
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Kvs_DownLoadByRecordFile into path.
  void StartFile(const RecordFileInfo& file, const std::string& path);
  // Kvs_StopDownLoad (also needed after completion: the download stays open until then).
  void Stop();
  bool open() const { return m_handle != 0; }
  int handle() const { return m_handle; }
  DownloadProgress Progress() const;
  // Waits until the download reports completion, timeoutMs passes or Ctrl-C; calls tick
  // every 50 ms with the progress so far. True when complete.
  bool Wait(int timeoutMs, const std::function<void(const DownloadProgress&)>& tick) const;

 private:
  static void KVS_CALLBACK OnProgress(int handle, int total, int position, void* user);

  Adapter& m_adapter;
  int m_login;
  int m_handle = 0;
  std::atomic<uint64_t> m_calls{0};
  std::atomic<int> m_total{0};
  std::atomic<int> m_position{0};
  std::atomic<bool> m_complete{false};
};

// 0..100, and "[#########-----------]  45%"
int ProgressPercent(const DownloadProgress& progress);
QString ProgressBar(const DownloadProgress& progress);

// What a finished download left on disk, against the file's size in the record list.
class Simulator;

// A downloaded file: its size and digest and, on a simulated device, whether it holds exactly
// what the device's recording holds.
struct WrittenFile {
  enum class Content { NotChecked, Matches, Differs };
  bool exists = false;
  qint64 size = 0;
  QString sha256;
  Content content = Content::NotChecked;
  qint64 firstDifference = -1;  // Differs: the first byte offset where file and recording part
  QString Text(qint64 listedSize) const;
  QJsonObject Json(qint64 listedSize) const;
};
// `recording` and `sim` (optional) name the recording the file was downloaded from, so that its
// content is compared byte by byte with what the simulator says the recording holds; with
// `firstPart` the file may hold only the recording's first bytes (a download stopped early).
WrittenFile CheckWrittenFile(const QString& path, const Simulator* sim = nullptr, const std::string& device = {},
                             const std::string& recording = {}, bool firstPart = false);

}  // namespace kvshost
