// Playback and download by file and by time, and playback control. The library gets the host's
// callback and user value unchanged and calls the host directly; the adapter keeps only the
// handles, for the shut-down to stop what is still open.
#include "kvsdk/playback.h"

#include <cstring>

#include "kvsdk/core.h"
#include "kvsdk/text_time.h"

namespace kvsdk {
namespace {

constexpr int kHostControlMode1 = 1;  // Kvs_PlaybackControl's mode with a command of its own
// Record type PlaybackByTime puts in its condition, having no such argument of its own;
// DownLoadByTime passes its caller's type instead.
constexpr int kTimeRangeAllTypes = 0;
constexpr int kNoExtraSelector = 0;

// A plain function, so that its address fits EndFn. The result matters to OpenObjects::Stop: on
// false it puts a remembered playback back in the list, so that the shut-down still finds it.
bool EndPlayback(int playback) { return traced::NetSdk_StopPlayBack(playback) != 0; }
bool EndDownload(int download) { return traced::NetSdk_StopDownload(download) != 0; }

}  // namespace

NetRecordFile RecordFileEntry(const RecordFileInfo& file) {
  NetRecordFile entry;
  // Clears the bytes no assignment below reaches, and supplies the NUL after a shorter name, since
  // only the name's own bytes are copied.
  std::memset(&entry, 0, sizeof entry);
  entry.channel = file.channel;
  entry.size = file.fileSize;
  std::memcpy(entry.name, file.fileName, BoundedLength(file.fileName, kNetFileNameSize));
  // The record keeps its times as signed 32-bit values, and the cast undoes what
  // FillRecordFileInfo did: a start of 2147483648 is stored there as -2147483648 and becomes
  // 2147483648 again here.
  TimeToNetFileTime(static_cast<uint32_t>(file.startTime), entry.start);
  TimeToNetFileTime(static_cast<uint32_t>(file.endTime), entry.end);
  return entry;
}

NetFileCondition TimeRangeCondition(int channel, int startTime, int endTime, int recordType,
                                    int extraSelector) {
  NetFileCondition condition;
  std::memset(&condition, 0, sizeof condition);
  condition.channel = channel;
  condition.recordType = recordType;
  condition.extraSelector = extraSelector;
  TimeToNetTime(static_cast<uint32_t>(startTime), condition.start);
  TimeToNetTime(static_cast<uint32_t>(endTime), condition.end);
  return condition;
}

// No mode is refused: 1 gets its own command, while 0, 2 or a negative mode all get the other one.
int PlaybackControlCommand(int mode) {
  return mode == kHostControlMode1 ? kPlaybackControlMode1 : kPlaybackControlOther;
}

int PauseCommand(uint8_t pause) { return pause != 0 ? kPlaybackPause : kPlaybackResume; }

bool SeekPosition(int timeValue, int fileValue, int* position) {
  // With KVS_SEEK_NOT_GIVEN as -1, (120, -1) gives 120 and (-1, 40) gives 40. This test comes
  // first, so (-1, -1) also ends here, answering true with -1 as the position.
  if (fileValue == KVS_SEEK_NOT_GIVEN) {
    *position = timeValue;
    return true;
  }
  if (timeValue == KVS_SEEK_NOT_GIVEN) {
    *position = fileValue;
    return true;
  }
  // Both values were given, and *position is left as it was, so a caller may use it only after
  // true.
  return false;
}

}  // namespace kvsdk

int SDKKvConnect::PlaybackByRecordFile(int loginHandle, int, const RecordFileInfo* file,
                                       int vendorArg, PlayDataCallback callback, void* user) {
  if (file == nullptr) return 0;
  const NetRecordFile entry = kvsdk::RecordFileEntry(*file);
  // The library call is an argument, so the playback is already open, or has failed with 0, when
  // KeepOpened runs. The login and the stop function go along so that a logout or the shut-down
  // can find and end it.
  return KeepOpened(kvsdk::ObjectKind::kPlayback,
                    traced::NetSdk_PlayBackByFile(loginHandle, &entry, vendorArg,
                                                  reinterpret_cast<NetPlayDataCallback>(callback), user),
                    loginHandle, &kvsdk::EndPlayback);
}

int SDKKvConnect::DownLoadByRecordFile(int loginHandle, int, const RecordFileInfo* file,
                                       const char* destinationPath,
                                       DownloadProgressCallback callback, void* user) {
  // Both pointers are checked before anything is opened, so a refused call leaves no handle to
  // remember. 0 is also the answer for a start that failed.
  if (file == nullptr || destinationPath == nullptr) return 0;
  const NetRecordFile entry = kvsdk::RecordFileEntry(*file);
  return KeepOpened(kvsdk::ObjectKind::kDownload,
                    traced::NetSdk_DownloadByFile(loginHandle, &entry, destinationPath,
                                                  reinterpret_cast<NetDownloadCallback>(callback), user),
                    loginHandle, &kvsdk::EndDownload);
}

int SDKKvConnect::PlaybackByTime(int loginHandle, int channel, int startTime, int endTime,
                                 int vendorArg, PlayDataCallback callback, void* user, int,
                                 int extraSelector) {
  // The condition is a local that the library gets by address; it lives until this method returns,
  // which is after the library call.
  const NetFileCondition condition = kvsdk::TimeRangeCondition(
      channel, startTime, endTime, kvsdk::kTimeRangeAllTypes, extraSelector);
  // The library takes the user value twice.
  return KeepOpened(kvsdk::ObjectKind::kPlayback,
                    traced::NetSdk_PlayBackByTime(loginHandle, &condition,
                                                  reinterpret_cast<NetPlayDataCallback>(callback), user, vendorArg,
                                                  user),
                    loginHandle, &kvsdk::EndPlayback);
}

int SDKKvConnect::DownLoadByTime(int loginHandle, int channel, int startTime, int endTime,
                                 int recordType, int vendorArg6, uint8_t vendorFlag7,
                                 int vendorArg8, int vendorArg9, int vendorArg10) {
  const NetFileCondition condition = kvsdk::TimeRangeCondition(
      channel, startTime, endTime, recordType, kvsdk::kNoExtraSelector);
  // Unlike the download by file, this one hands the library no callback or user value; only the
  // handle links the host to it.
  return KeepOpened(kvsdk::ObjectKind::kDownload,
                    traced::NET_SDK_GetFileByTime_V4(loginHandle, &condition, vendorArg6, vendorFlag7, vendorArg8,
                                                     vendorArg9, vendorArg10),
                    loginHandle, &kvsdk::EndDownload);
}

// The handle goes straight to the library without a look into m_objects, as with pause and seek,
// so these calls neither wait for a running stop nor change what is remembered.
bool SDKKvConnect::PlaybackControl(int playbackHandle, int mode, int value, int, int) {
  return traced::NetSdk_PlayBackControl(playbackHandle, kvsdk::PlaybackControlCommand(mode), value) != 0;
}

bool SDKKvConnect::PausePlayback(int playbackHandle, int, int, uint8_t pause) {
  return traced::NetSdk_PlayBackControl(playbackHandle, kvsdk::PauseCommand(pause), 0) != 0;
}

bool SDKKvConnect::SeekPlayBack(int playbackHandle, int timeValue, int fileValue, int, int) {
  int position = 0;
  // When both positions are given, the library is not called and the host gets false.
  if (!kvsdk::SeekPosition(timeValue, fileValue, &position)) return false;
  return traced::NetSdk_PlayBackControl(playbackHandle, kvsdk::kPlaybackSetPosition, position) != 0;
}

// Goes through m_objects and not directly to the library, because the number may be in the middle
// of another end. The call can therefore block for up to kEndWaitMs before the library's stop even
// begins.
bool SDKKvConnect::StopPlayback(int playbackHandle, int, int) {
  return m_objects.Stop(kvsdk::ObjectKind::kPlayback, playbackHandle, &kvsdk::EndPlayback);
}

// The kind is part of the search key, so a download and a playback that happen to share a number
// are remembered and stopped separately.
bool SDKKvConnect::StopDownLoad(int downloadHandle, int, int) {
  return m_objects.Stop(kvsdk::ObjectKind::kDownload, downloadHandle, &kvsdk::EndDownload);
}
