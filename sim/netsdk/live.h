// Live streams and talk sessions of the NetSdkModule stand-in, for the operations that end them
// with their login or with the library.
#pragma once

namespace netsdk {

// Stops every stream (or talk) of a login; after return none of their callbacks runs or will come.
// A talk's handle number is free at once; `endAfterMs` later its thread ends (it delivers meanwhile).
void DropStreamsOf(int loginHandle);
void DropVoiceOf(int loginHandle, int endAfterMs = 0);
// Stops every stream and talk (NetCleanup, Sim_Reset).
void DropStreams();
void DropVoice();

}  // namespace netsdk
