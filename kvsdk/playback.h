// Playback and download: the library's file entry and time condition rebuilt from the host's
// arguments, and the playback-control commands.
#pragma once

#include <cstdint>

#include "contract/kvs_contract.h"
#include "kvsdk/vendor/netsdk_codes.h"
#include "kvsdk/vendor/netsdk_types.h"

namespace kvsdk {

// The library's playback-control commands (kvsdk/vendor/netsdk_codes.h).
enum PlaybackCommand : int {
  kPlaybackPause = NET_PLAY_PAUSE,
  kPlaybackResume = NET_PLAY_RESUME,
  kPlaybackSetPosition = NET_PLAY_SET_POSITION,
  kPlaybackControlMode1 = NET_PLAY_CONTROL_MODE1,  // Kvs_PlaybackControl with mode 1
  kPlaybackControlOther = NET_PLAY_CONTROL_OTHER,  // Kvs_PlaybackControl with any other mode
};

// The file entry of a host record: channel byte, size, name (at most 108 bytes, NUL-terminated
// when shorter), start and end as local date-times; every other byte zero.
NetRecordFile RecordFileEntry(const RecordFileInfo& file);

// The condition of a time range: channel, record type, extra selector, the two times as local
// date-times; every other byte zero.
NetFileCondition TimeRangeCondition(int channel, int startTime, int endTime, int recordType,
                                    int extraSelector);

// Command of Kvs_PlaybackControl for a mode, and of Kvs_PausePlayback for its flag.
int PlaybackControlCommand(int mode);
int PauseCommand(uint8_t pause);

// Position value of Kvs_SeekPlayBack: the time value when the file value is -1, else the file
// value when the time value is -1; false (nothing to send) when both are given.
bool SeekPosition(int timeValue, int fileValue, int* position);

}  // namespace kvsdk
