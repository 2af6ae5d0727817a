// Playbacks and downloads of the NetSdkModule stand-in, for the operations that end them with
// their login or with the library.
#pragma once

namespace netsdk {

// Stops every playback and download of a login; after return none of their callbacks runs or
// will come.
void DropPlaybacksOf(int loginHandle);
// Stops every playback and download (NetCleanup, Sim_Reset).
void DropPlaybacks();

}  // namespace netsdk
