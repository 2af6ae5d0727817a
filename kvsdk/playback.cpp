// Playback and download by file and by time, and playback control.
#include "kvsdk/core.h"

// Not built yet: every operation of this area answers its failure value until it is written.
int SDKKvConnect::PlaybackByRecordFile(int, int, const RecordFileInfo*, int, PlayDataCallback, void*) {
  return 0;
}
int SDKKvConnect::DownLoadByRecordFile(int, int, const RecordFileInfo*, const char*,
                                       DownloadProgressCallback, void*) {
  return 0;
}
int SDKKvConnect::PlaybackByTime(int, int, int, int, int, PlayDataCallback, void*, int, int) { return 0; }
int SDKKvConnect::DownLoadByTime(int, int, int, int, int, int, uint8_t, int, int, int) { return 0; }
bool SDKKvConnect::PlaybackControl(int, int, int, int, int) { return false; }
bool SDKKvConnect::PausePlayback(int, int, int, uint8_t) { return false; }
bool SDKKvConnect::StopPlayback(int, int, int) { return false; }
bool SDKKvConnect::StopDownLoad(int, int, int) { return false; }
bool SDKKvConnect::SeekPlayBack(int, int, int, int, int) { return false; }
