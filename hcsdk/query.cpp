// Record query: one search at a time on the query worker, at most 60 files delivered to the host
// in one callback.
#include <chrono>
#include <cstring>
#include <memory>

#include "common/platform/localtime.h"
#include "common/vendor_out_record.h"
#include "hcsdk/core.h"

using hcsdk::HandleKind;
using hcsdk::HandlePool;

namespace hcsdk {

// One started query: the host's request (its login handle replaced by the vendor login id, -1
// when the handle is not bound) and the result array, owned by the worker.
struct QueryJob {
  SDKHIKConnect* core = nullptr;
  RecordQuery request{};
  RecordFileInfo results[kMaxQueryResults]{};
};

namespace {

struct QueryType {
  int32_t host;  // KvsRecordType
  DWORD vendor;  // dwFileType
};

const QueryType kQueryTypes[] = {
    {KVS_REC_ALL, NET_DVR_FILE_ALL},
    {KVS_REC_ALARM, NET_DVR_FILE_ALARM_OR_MOTION},
    {KVS_REC_MOTION, NET_DVR_FILE_MOTION},
    {KVS_REC_SCHEDULED, NET_DVR_FILE_SCHEDULED},
    {KVS_REC_MANUAL, NET_DVR_FILE_MANUAL},
};

struct FileType {
  BYTE vendor;   // byFileType
  uint8_t host;  // KvsFileType
};

// Every other vendor type (alarm 2 among them) is reported as KVS_FILETYPE_OTHER.
const FileType kFileTypes[] = {
    {NET_DVR_FILE_SCHEDULED, KVS_FILETYPE_SCHEDULED},
    {NET_DVR_FILE_MOTION, KVS_FILETYPE_MOTION},
    {NET_DVR_FILE_ALARM_OR_MOTION, KVS_FILETYPE_ALARM},
    {NET_DVR_FILE_MANUAL, KVS_FILETYPE_MANUAL},
};

// time_t of a local date and time (its low 32 bits); 0 when it names no moment.
int32_t SecondsOfDvrTime(const NET_DVR_TIME& time) {
  kvs::platform::CivilTime local{static_cast<int>(time.dwYear),   static_cast<int>(time.dwMonth),
                                 static_cast<int>(time.dwDay),    static_cast<int>(time.dwHour),
                                 static_cast<int>(time.dwMinute), static_cast<int>(time.dwSecond)};
  int64_t seconds = 0;
  if (!kvs::platform::LocalTimeToUtc(local, seconds)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(seconds));
}

void FillEntry(RecordFileInfo& entry, const NET_DVR_FINDDATA_V30& data, const RecordQuery& request) {
  entry.hostTag = request.hostTag;
  entry.highTypeFlag = 0;
  entry.recordType = HostFileTypeOf(data.byFileType);
  entry.channel = static_cast<uint8_t>(request.channel & 0xff);
  entry.startTime = SecondsOfDvrTime(data.struStartTime);
  entry.endTime = SecondsOfDvrTime(data.struStopTime);
  std::memcpy(entry.fileName, data.sFileName, sizeof data.sFileName);
  entry.fileName[sizeof data.sFileName - 1] = '\0';
  entry.fileSize = static_cast<int32_t>(data.dwFileSize);
}

}  // namespace

DWORD VendorFileTypeFor(int32_t hostRecordType) {
  for (const QueryType& t : kQueryTypes)
    if (t.host == hostRecordType) return t.vendor;
  return NET_DVR_FILE_ALL;
}

uint8_t HostFileTypeOf(BYTE vendorFileType) {
  for (const FileType& t : kFileTypes)
    if (t.vendor == vendorFileType) return t.host;
  return KVS_FILETYPE_OTHER;
}

}  // namespace hcsdk

int32_t SDKHIKConnect::QueryRecrodFile(const RecordQuery* query, RecordQueryCallback callback, void* user) {
  if (query == nullptr) return KVS_QUERY_BUSY;  // nothing to search for; the callback is not called
  auto job = std::make_unique<hcsdk::QueryJob>();
  job->core = this;
  std::memcpy(&job->request, query, sizeof job->request);
  job->request.loginHandle = m_ports.PortToHandle(query->loginHandle, HandleKind::kLogin);

  bool idle = false;
  if (!m_queryBusy.compare_exchange_strong(idle, true)) return KVS_QUERY_BUSY;
  m_recordCallback = callback;
  m_recordUser = user;
  // Not once the shut-down has begun: it stops, or has stopped, the worker.
  if (!StartWorker(m_queryThread, &SDKHIKConnect::QueryRecordThreadProc, job.get())) {
    m_queryBusy.store(false);
    return KVS_QUERY_BUSY;
  }
  job.release();  // the worker owns it
  return KVS_QUERY_STARTED;
}

int KVS_STDCALL SDKHIKConnect::QueryRecordThreadProc(void* argument) {
  std::unique_ptr<hcsdk::QueryJob> job(static_cast<hcsdk::QueryJob*>(argument));
  SDKHIKConnect* core = job->core;
  SetWorkerOf(core);
  core->RunQuery(*job);
  job.reset();
  core->m_queryBusy.store(false);  // the last touch of the core: from here on a new query may start
  SetWorkerOf(nullptr);
  return 0;
}

// The host is called exactly once. A search that keeps answering "still searching" is given up
// after m_queryPollLimit, and the worker ends early when the core is being destroyed; either way
// the files found so far are delivered.
void SDKHIKConnect::RunQuery(hcsdk::QueryJob& job) {
  RecordQueryCallback callback = m_recordCallback;
  void* user = m_recordUser;
  if (callback == nullptr) return;
  const RecordQuery& request = job.request;
  LONG loginId = request.loginHandle;
  if (loginId == HandlePool::kNotBound) {  // nothing to ask the vendor for
    callback(job.results, KVS_QUERY_FAILED, user);
    return;
  }

  NET_DVR_TIME start = hcsdk::TimeToDvrTime(request.startTime);
  NET_DVR_TIME end = hcsdk::TimeToDvrTime(request.endTime);
  DWORD fileType = hcsdk::VendorFileTypeFor(request.recordType);
  int32_t channel = MapChannel(loginId, request.channel, hcsdk::ChannelUse::kRecordQuery);
  LONG find = traced::NET_DVR_FindFile(loginId, channel, fileType, &start, &end);
  if (find < 0) {
    traced::NET_DVR_GetLastError();  // read and dropped
    callback(job.results, KVS_QUERY_FAILED, user);
    return;
  }

  auto deadline = std::chrono::steady_clock::now() + m_queryPollLimit;
  int count = 0;
  bool failed = false;
  while (count < hcsdk::kMaxQueryResults && !CMyThread::IsStopRequested()) {
    kvs::VendorOutRecord<NET_DVR_FINDDATA_V30> data;
    LONG answer = traced::NET_DVR_FindNextFile_V30(find, data.get());
    if (answer == NET_DVR_FILE_SUCCESS) {
      hcsdk::FillEntry(job.results[count++], *data, request);
      continue;
    }
    // Anything but "no file", "no more files" and "still searching" is the search failing.
    failed = answer != NET_DVR_ISFINDING && answer != NET_DVR_FILE_NOFIND && answer != NET_DVR_NOMOREFILE;
    if (answer != NET_DVR_ISFINDING || std::chrono::steady_clock::now() >= deadline) break;
    if (!CMyThread::SleepUnlessStopped(5)) break;
  }
  // The search is closed before the host hears of it (the results are copied): a host that shuts
  // the adapter down from within the callback stops the library after this, not before.
  traced::NET_DVR_FindClose_V30(find);
  // A search that failed before it found anything is a failed query, not an empty list; one
  // that failed later delivers the files found so far.
  callback(job.results, failed && count == 0 ? KVS_QUERY_FAILED : count, user);
}
