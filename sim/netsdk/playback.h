// Playbacks and downloads of the NetSdkModule stand-in, for the operations that end them with
// their login or with the library.
#pragma once

namespace netsdk {

// Stops every playback and download of a login; after return none of their callbacks runs or
// will come. Their handle numbers are free at once; `endAfterMs` later their threads end (they
// deliver meanwhile).
void DropPlaybacksOf(int loginHandle, int endAfterMs = 0);
// Stops every playback and download (NetCleanup, Sim_Reset).
void DropPlaybacks();

}  // namespace netsdk
