// The host's talks as the adapter keeps them: the library calls the host's voice callback
// directly, so only the talk handles are kept, from a start that succeeded to the stop that
// succeeded, for the shut-down to stop what the host left open before NET_DVR_Cleanup. The vendor
// calls themselves are StartTalk and StopTalk (live.cpp).
#include "hcsdk/core.h"

int32_t SDKHIKConnect::OpenTalk(int32_t login, int32_t unused, TalkDataCallback callback, void* user) {
  // StartTalk closes a talk it opened once the shut-down has begun; a shut-down that begins after
  // it is caught here, after the handle is kept (its sweep or this start stops it, not both).
  return m_talks.KeepOpened(StartTalk(login, unused, callback, user), [this] { return Closing(); },
                            [this](int talk) { StopTalk(talk, 0); });
}

bool SDKHIKConnect::CloseTalk(int32_t talk, int32_t unused) {
  return m_talks.StopAndForget(talk, [this, unused](int handle) { return StopTalk(handle, unused); });
}

void SDKHIKConnect::StopOpenTalks() {
  for (int talk : m_talks.TakeAll()) StopTalk(talk, 0);
}
