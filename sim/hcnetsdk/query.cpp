// File search over the recordings of the device model. A search answers NET_DVR_ISFINDING for
// its first two questions, then one NET_DVR_FILE_SUCCESS per recording in start order, then
// NET_DVR_NOMOREFILE (NET_DVR_FILE_NOFIND when the range holds none). A device with the
// attribute "search-stall-after = N" stalls after N files: it answers NET_DVR_ISFINDING from then
// on, as a device does whose disk stops answering.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/hcnetsdk/library.h"

using namespace hcsim;

namespace {

// Runs a file search as a handle with a fixed result list. NET_DVR_FindFile collects and sorts the
// matching recordings once and stores them in a FindEntry; NET_DVR_FindNextFile_V30 then steps
// through that entry, one answer per call, until NET_DVR_FindClose_V30 erases it. Filtering works
// on the codes from VendorFileType, the same ones Fill reports, so a caller sees types consistent
// with what it asked for. The entry's countdown, position and stall limit are guarded by the
// library lock.
constexpr int kSearchingAnswers = 2;

// byFileType of a model recording: scheduled 0, alarm 3 (alarm or motion), motion 1, manual 6;
// model types from 4 on are taken as the vendor's code itself.
BYTE VendorFileType(int modelType) {
  switch (modelType) {
    case 0: return NET_DVR_FILE_SCHEDULED;
    case 1: return NET_DVR_FILE_ALARM_OR_MOTION;
    case 2: return NET_DVR_FILE_MOTION;
    case 3: return NET_DVR_FILE_MANUAL;
    default: return static_cast<BYTE>(modelType);
  }
}

bool TypeMatches(DWORD wanted, BYTE type) {
  if (wanted == NET_DVR_FILE_ALL) return true;
  // Asking for alarm or motion takes the whole range of codes from motion to alarm-and-motion.
  // Model type 2 becomes motion, so it is found by this request and by a plain motion request,
  // while model type 1 is not found by the plain one.
  if (wanted == NET_DVR_FILE_ALARM_OR_MOTION) return type >= NET_DVR_FILE_MOTION && type <= NET_DVR_FILE_ALARM_AND_MOTION;
  return type == wanted;
}

void Fill(const sim::Recording& r, NET_DVR_FINDDATA_V30& data) {
  std::memset(&data, 0, sizeof data);
  // One byte less than the field is copied, so the zero left by memset ends the name even when a
  // long one is cut.
  std::strncpy(data.sFileName, r.name.c_str(), sizeof data.sFileName - 1);
  data.struStartTime = LocalTimeOf(r.start);
  data.struStopTime = LocalTimeOf(r.end);
  data.dwFileSize = r.size;
  data.byFileType = VendorFileType(r.type);
}

}  // namespace

HCNET_API LONG HCNET_CALL NET_DVR_FindFile(LONG lUserID, LONG lChannel, DWORD dwFileType, NET_DVR_TIME* lpStartTime,
                                           NET_DVR_TIME* lpStopTime) {
  sim::Call call("NET_DVR_FindFile");
  call.Int(lUserID).Int(lChannel).Int(dwFileType).Raw(TimeArg(lpStartTime)).Raw(TimeArg(lpStopTime));
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  Library& lib = Lib();
  std::string address;
  int index = -1;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<LONG>(Refused(call, kErrNotInitialised, -1));
    auto session = lib.sessions.find(lUserID);
    if (session == lib.sessions.end()) return static_cast<LONG>(Refused(call, kErrInvalidHandle, -1));
    // Recordings are filed by channel index, not by the device channel number the caller passes,
    // so the number is translated here while the session is at hand.
    index = session->second.IndexOf(lChannel);
    if (index < 0) return static_cast<LONG>(Refused(call, kErrChannel, -1));
    address = session->second.address;
  }
  int64_t start = 0, end = 0;
  // The null tests come first because SecondsOf dereferences the pointers. Equal start and end are
  // accepted as a range of one instant.
  if (lpStartTime == nullptr || lpStopTime == nullptr || !SecondsOf(*lpStartTime, start) ||
      !SecondsOf(*lpStopTime, end) || end < start)
    return static_cast<LONG>(Refused(call, kErrParameter, -1));

  FindEntry entry;
  entry.login = lUserID;
  entry.searching = kSearchingAnswers;
  if (auto device = sim::FindDevice(kFamily, address)) {
    auto stall = device->attributes.find("search-stall-after");
    // atoi gives 0 for text that isn't a number, and 0 stalls the search before its first file.
    if (stall != device->attributes.end()) entry.stallAfter = std::atoi(stall->second.c_str());
    // A recording matches if it overlaps the range, ends included: for 100 to 200, recordings 50
    // to 100 and 200 to 300 both count. An empty result still opens a search.
    for (const sim::Recording& r : device->recordings)
      if (r.channel == index && r.start <= end && r.end >= start && TypeMatches(dwFileType, VendorFileType(r.type)))
        entry.files.push_back(r);
  }
  // Stable, so recordings with the same start keep the device's order.
  std::stable_sort(entry.files.begin(), entry.files.end(),
                   [](const sim::Recording& a, const sim::Recording& b) { return a.start < b.start; });
  int32_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    // Choosing the number and storing the entry share one lock, so two searches opened at once
    // can't get the same handle.
    handle = LowestFree(lib.finds);
    lib.finds.emplace(handle, std::move(entry));
  }
  sim::OpenAdd(kOpenFind, 1);
  return static_cast<LONG>(Done(call, handle));
}

HCNET_API LONG HCNET_CALL NET_DVR_FindNextFile_V30(LONG lFindHandle, NET_DVR_FINDDATA_V30* lpFindData) {
  sim::Call call("NET_DVR_FindNextFile_V30");
  call.Int(lFindHandle).Ptr(lpFindData);
  if (auto fault = call.Fault()) return static_cast<LONG>(Faulted(call, *fault));
  Library& lib = Lib();
  // Held to the end, since find refers into the map and a close on another thread could otherwise
  // erase it midway.
  std::lock_guard<std::mutex> lock(lib.mutex);
  if (!lib.initialised) return static_cast<LONG>(Refused(call, kErrNotInitialised, -1));
  auto it = lib.finds.find(lFindHandle);
  if (it == lib.finds.end()) return static_cast<LONG>(Refused(call, kErrInvalidHandle, -1));
  if (lpFindData == nullptr) return static_cast<LONG>(Refused(call, kErrParameter, -1));
  FindEntry& find = it->second;
  if (find.searching > 0) {
    --find.searching;
    return static_cast<LONG>(Done(call, NET_DVR_ISFINDING));
  }
  // Tested before the end of the list, so a limit equal to the number of files hides
  // NET_DVR_NOMOREFILE. With a limit of 2 and five files, the answers are two searching, two
  // files, then searching for good. A negative limit means no stall.
  if (find.stallAfter >= 0 && find.next >= static_cast<size_t>(find.stallAfter))
    return static_cast<LONG>(Done(call, NET_DVR_ISFINDING));
  if (find.files.empty()) return static_cast<LONG>(Done(call, NET_DVR_FILE_NOFIND));
  if (find.next >= find.files.size()) return static_cast<LONG>(Done(call, NET_DVR_NOMOREFILE));
  // The position advances only when a file is delivered, so asking again at the end repeats
  // NET_DVR_NOMOREFILE.
  Fill(find.files[find.next++], *lpFindData);
  sim::SpillPastOutRecord(lpFindData, sizeof *lpFindData);
  return static_cast<LONG>(Done(call, NET_DVR_FILE_SUCCESS));
}

HCNET_API BOOL HCNET_CALL NET_DVR_FindClose_V30(LONG lFindHandle) {
  sim::Call call("NET_DVR_FindClose_V30");
  call.Int(lFindHandle);
  if (auto fault = call.Fault()) return static_cast<BOOL>(Faulted(call, *fault));
  Library& lib = Lib();
  {
    std::lock_guard<std::mutex> lock(lib.mutex);
    if (!lib.initialised) return static_cast<BOOL>(Refused(call, kErrNotInitialised, FALSE));
    // The erase doubles as the handle check, so a second close is refused and the open count drops
    // once per search.
    if (lib.finds.erase(lFindHandle) == 0) return static_cast<BOOL>(Refused(call, kErrInvalidHandle, FALSE));
  }
  sim::OpenAdd(kOpenFind, -1);
  return static_cast<BOOL>(Done(call, TRUE));
}
