// NpcMpiMonTsp stand-in: the library's log text. Every operation of the stand-in appends a line;
// NPC_F_MPI_MON_DNP_GetLogData hands the pending lines out. When none is pending it waits for
// some for at most its wait and at most the relay server's "log-wait-ms" (default 0: it answers
// at once), so that the caller's loop keeps its pace.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "sim/npcmpimon/tsp_state.h"

namespace tsp {
namespace {

constexpr size_t kMaxPendingLines = 1000;  // older lines are dropped when nobody reads them

struct LogQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> lines;
};

LogQueue& queue() {
  static LogQueue* q = new LogQueue;  // never destroyed: callers' threads may outlive statics
  return *q;
}

}  // namespace

void Log(const std::string& line) {
  LogQueue& q = queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.lines.push_back(line);
    if (q.lines.size() > kMaxPendingLines) q.lines.pop_front();
  }
  q.wake.notify_all();
}

void ClearLog() {
  LogQueue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.lines.clear();
}

}  // namespace tsp

NPCMPIMON_TSP_API int NPC_F_MPI_MON_DNP_GetLogData(int maxLength, void* block, char* text, int waitMs) {
  sim::Call call("NPC_F_MPI_MON_DNP_GetLogData");
  call.Int(maxLength);
  int result = -1;
  if (auto fault = call.Fault()) {
    result = static_cast<int>(*fault);
  } else if (text != nullptr && maxLength > 0) {
    auto relay = sim::FindService("relay");
    long long idleWait = relay ? relay->Number("log-wait-ms", 0) : 0;
    if (idleWait > waitMs) idleWait = waitMs;
    std::string out;
    tsp::LogQueue& q = tsp::queue();
    {
      std::unique_lock<std::mutex> lock(q.mutex);
      if (q.lines.empty() && idleWait > 0)
        q.wake.wait_for(lock, std::chrono::milliseconds(idleWait), [&] { return !q.lines.empty(); });
      const size_t room = static_cast<size_t>(maxLength);
      while (!q.lines.empty()) {
        const std::string& line = q.lines.front();
        size_t need = line.size() + (out.empty() ? 0 : 1);
        if (out.size() + need > room) {
          if (out.empty()) {  // a single line longer than the room: its start, the rest dropped
            out = line.substr(0, room);
            q.lines.pop_front();
          }
          break;
        }
        if (!out.empty()) out += '\n';
        out += line;
        q.lines.pop_front();
      }
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    result = static_cast<int>(out.size());
    if (block != nullptr) {
      int32_t length = result;
      std::memcpy(block, &length, sizeof length);
    }
  }
  call.Raw(block != nullptr && result >= 0 ? "&" + std::to_string(result) : block != nullptr ? "ptr" : "null")
      .Ptr(text)
      .Int(waitMs);
  return static_cast<int>(call.Return(result));
}
