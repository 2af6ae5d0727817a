// Device configuration: the device clock (NET_DVR_SET_TIMECFG), kept in the model as the offset
// of the device's clock from the computer's.
#include <ctime>

#include "sim/hcnetsdk/library.h"

using namespace hcsim;

namespace {

// Both the command and the exact size must match before the buffer is read as a NET_DVR_TIME, so a
// shorter buffer is journaled as ptr and never read past its end.
std::string ConfigArg(DWORD command, const void* buffer, DWORD size) {
  if (buffer == nullptr) return "null";
  if (command == NET_DVR_SET_TIMECFG && size == sizeof(NET_DVR_TIME))
    return TimeArg(static_cast<const NET_DVR_TIME*>(buffer));
  return "ptr";
}

}  // namespace

HCNET_API BOOL HCNET_CALL NET_DVR_SetDVRConfig(LONG lUserID, DWORD dwCommand, LONG lChannel, void* lpInBuffer,
                                               DWORD dwInBufferSize) {
  sim::Call call("NET_DVR_SetDVRConfig");
  call.Int(lUserID).Int(dwCommand).Int(lChannel).Raw(ConfigArg(dwCommand, lpInBuffer, dwInBufferSize)).Int(dwInBufferSize);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  std::string address;
  {
    Library& lib = Lib();
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    auto session = lib.sessions.find(lUserID);
    if (session == lib.sessions.end()) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
    // Copied because the session may be erased by a cleanup on another thread once the lock is
    // released.
    address = session->second.address;
  }
  if (dwCommand != NET_DVR_SET_TIMECFG) return static_cast<BOOL>(Refused(call, kErrNotSupported, FALSE));
  int64_t deviceTime = 0;
  // The null and size tests come first so that the record is dereferenced only when it is whole.
  if (lpInBuffer == nullptr || dwInBufferSize != sizeof(NET_DVR_TIME) ||
      !SecondsOf(*static_cast<const NET_DVR_TIME*>(lpInBuffer), deviceTime))
    return static_cast<BOOL>(Refused(call, kErrParameter, FALSE));
  // A device time of 1060 set while sim::Now() is 1000 stores 60; a clock set behind gives a
  // negative offset.
  int64_t offset = deviceTime - sim::Now();
  sim::EditDevice(kFamily, address, [offset](sim::Device& d) { d.clockOffset = offset; });
  return static_cast<BOOL>(Done(call, TRUE));
}
