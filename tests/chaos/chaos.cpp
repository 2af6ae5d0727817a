// The chaos run: host threads (8 by default) issue random operations against one adapter over the
// hostile stand-ins for a bounded time: logins and logouts, live views, talks, playbacks,
// downloads, record queries, key frames, bad and stale handles, restarts of the adapter, and
// stops, logouts and restarts from inside callbacks, while the stand-ins raise alarms and
// events. A monitor checks the invariants as the run goes and ends it at the first breach:
//
//   - no callback after its stop returned true, or after a Kvs_UnInitSDK that began after the
//     object was opened has returned;
//   - no callback with a user value the host did not give (or no longer holds), no live block
//     under another handle than the one its start answered, no alarm for a login never given;
//   - every started record query called back exactly once (checked at the end), never twice;
//   - no progress of a download after its stop;
//   - at the end: nothing open in the stand-ins, no thread more than before the first start,
//     resident memory flat (long runs without a sanitizer and without failing clean-ups).
//
// CHAOS_SECONDS (default 10), SEED (default: from the clock), CHAOS_THREADS (default 8) and
// CHAOS_HOSTILE (the stand-ins' hostile flags, default all) set a run; CHAOS_TOLERATE_LATE=1 reports
// late callbacks (open findings) without failing; the seed is printed first, and the same seed repeats the same random choices of every
// host thread and of the stand-ins (the interleaving of threads is the machine's).
// Built once per adapter (KVS_CHAOS_HCSDK selects hcsdk).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "contract/kvs_exports.h"
#include "sim/core/sim_control.h"
#include "tests/common/local_seconds.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

#if defined(KVS_CHAOS_HCSDK)
constexpr const char* kAdapter = "hcsdk";
constexpr const char* kDevices[] = {"192.0.2.20", "192.0.2.21"};
constexpr int kPort = 8000;
constexpr const char* kPassword = "12345";
constexpr int kChannels[] = {8, 1};
#else
constexpr const char* kAdapter = "kvsdk";
constexpr const char* kDevices[] = {"192.0.2.10", "192.0.2.11"};
constexpr int kPort = 6036;
constexpr const char* kPassword = "123456";
constexpr int kChannels[] = {16, 1};
#endif

long EnvNumber(const char* name, long fallback);

// ---- the run's random sources: one per host thread, from the seed and the thread's number

class Random {
 public:
  explicit Random(uint64_t seed) : m_state(seed * 0x9e3779b97f4a7c15ull + 1) {}
  uint32_t Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return static_cast<uint32_t>(m_state >> 16);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  bool Percent(int p) { return Below(100) < p; }

 private:
  uint64_t m_state;
};

// ---- what went wrong: counted as it happens, read by the monitor

struct Breaches {
  std::atomic<long> afterClose{0};      // a callback after its stop (or shut-down) returned
  std::atomic<long> unknownUser{0};     // a user value the host did not give or no longer holds
  std::atomic<long> wrongHandle{0};     // a live block under another handle than its start answered
  std::atomic<long> unknownLogin{0};    // an alarm for a login the host was never given
  std::atomic<long> queryTwice{0};      // a query called back more than once
  std::atomic<long> progressAfterStop{0};
  // Late callbacks (after a stop, a refused start or a shut-down returned) fail the run unless
  // CHAOS_TOLERATE_LATE=1 (a run by hand that wants to look past them); every other breach fails.
  bool tolerateLate = false;
  long Late() const { return afterClose + progressAfterStop; }
  long Total() const {
    return (tolerateLate ? 0 : Late()) + unknownUser + wrongHandle + unknownLogin + queryTwice;
  }
};
Breaches g_breaches;

void Note(std::atomic<long>& counter, const char* format, ...) {
  if (counter++ < 3) {  // the first few of each kind, with what they carried
    va_list args;
    va_start(args, format);
    std::fprintf(stderr, "chaos: breach: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
  }
}

// ---- probes: the user values the host gives. They live in one array for the whole run (a late
// callback finds its probe instead of freed memory); a slot is given again only two seconds
// after its object was closed, so a callback on a recycled slot is one that came very late.

enum ProbeState : int { kFree = 0, kOpening = 1, kOpen = 2, kClosed = 3 };
enum ProbeKind : int { kLive, kTalk, kPlayback, kDownload, kQuery };

struct Probe {
  std::atomic<int> state{kFree};
  std::atomic<int> kind{kLive};
  std::atomic<int> handle{0};        // what the start answered (0 while it has not returned)
  std::atomic<int> firstHandle{0};   // the handle of the first callback
  std::atomic<uint64_t> epoch{0};    // shut-downs begun when the start returned
  std::atomic<long> calls{0};
  std::atomic<bool> stopInside{false};  // live: the callback stops its own view once
  std::atomic<bool> restartInside{false};  // query: the callback restarts the adapter
  std::atomic<int64_t> closedAtMs{0};
  std::atomic<int> closedBy{0};  // what closed it (ClosedBy), for the breach report
};

enum ClosedBy : int { kByStop = 1, kByShutDown = 2, kByRefusal = 3, kByStopInside = 4 };
const char* const kClosedByNames[] = {"-", "its stop", "a shut-down", "the refusal of its start", "its stop from its callback"};

constexpr int kProbeSlots = 8192;
Probe g_probes[kProbeSlots];
std::atomic<uint32_t> g_nextProbe{0};
std::atomic<uint64_t> g_epoch{0};  // Kvs_UnInitSDK calls begun

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

Probe* NewProbe(ProbeKind kind) {
  for (int tries = 0; tries < kProbeSlots; ++tries) {
    Probe& p = g_probes[g_nextProbe++ % kProbeSlots];
    int state = p.state.load();
    if (state == kClosed && NowMs() - p.closedAtMs.load() < 2000) continue;
    if (state != kFree && state != kClosed) continue;
    if (!p.state.compare_exchange_strong(state, kOpening)) continue;
    p.kind = kind;
    p.handle = 0;
    p.firstHandle = 0;
    p.calls = 0;
    p.stopInside = false;
    p.restartInside = false;
    return &p;
  }
  return nullptr;
}

void Opened(Probe& p, int handle) {
  p.handle = handle;
  p.epoch = g_epoch.load();
  p.state = kOpen;
}

// The first closing is the one that counts: a later stop that answers true for the same probe
// (a number kept past a restart that the new adapter gave to another object: the host's own
// misuse, which no adapter can tell) stopped that other object, not this one's.
bool Closed(Probe& p, ClosedBy by = kByStop) {
  if (p.state.load() == kClosed) return false;
  p.closedBy = by;
  p.closedAtMs = NowMs();
  p.state = kClosed;
  return true;
}

// A refused start: nothing may call this probe back any more.
void Refused(Probe& p) { Closed(p, kByRefusal); }

// The probe a callback's user value names, or null (counted) when it is none the host holds.
Probe* ProbeOf(void* user, ProbeKind kind, const char* what) {
  auto* p = static_cast<Probe*>(user);
  if (p < g_probes || p >= g_probes + kProbeSlots) {
    Note(g_breaches.unknownUser, "%s callback with user value %p", what, user);
    return nullptr;
  }
  const int state = p->state.load();
  if (state == kFree || p->kind.load() != kind) {
    Note(g_breaches.unknownUser, "%s callback for a probe in state %d of kind %d", what, state, p->kind.load());
    return nullptr;
  }
  if (state == kClosed) {
    Note(g_breaches.afterClose, "%s callback (handle %d) %ld ms after %s returned", what, p->handle.load(),
         static_cast<long>(NowMs() - p->closedAtMs.load()), kClosedByNames[p->closedBy.load()]);
    return nullptr;
  }
  return p;
}

// ---- logins the host was given, for the alarm check

std::mutex g_loginsMutex;
std::set<int> g_loginsGiven;

void NoteLogin(int login) {
  std::lock_guard<std::mutex> lock(g_loginsMutex);
  g_loginsGiven.insert(login);
}
// An alarm may come for a login whose Kvs_LoginDevice has not returned yet (its alarm channel is
// open already): such logins are checked again at the end.
std::set<int> g_loginsEarly;
void CheckLogin(int login) {
  std::lock_guard<std::mutex> lock(g_loginsMutex);
  if (g_loginsGiven.count(login) == 0) g_loginsEarly.insert(login);
}
long LoginsNeverGiven() {
  std::lock_guard<std::mutex> lock(g_loginsMutex);
  long never = 0;
  for (int login : g_loginsEarly)
    if (g_loginsGiven.count(login) == 0) {
      std::fprintf(stderr, "chaos: breach: alarm for login %d, never given\n", login);
      ++never;
    }
  return never;
}

// A record the queries found, for downloads.
std::mutex g_filesMutex;
std::vector<RecordFileInfo> g_files;

struct Counts {
  std::atomic<long> ops{0}, restarts{0}, restartsInside{0}, logins{0}, logouts{0}, logoutsInside{0};
  std::atomic<long> views{0}, viewStops{0}, stopsInside{0}, talks{0}, playbacks{0}, downloads{0};
  std::atomic<long> queries{0}, queriesBusy{0}, badHandles{0}, alarms{0}, messages{0}, events{0};
  std::atomic<long> blocks{0};
  std::atomic<long> staleStops{0};  // a kept number's stop that answered true for another object
};
Counts g_counts;

std::mutex g_restartMutex;  // restarts from two threads at once are the host's own race; one at a time
std::atomic<bool> g_running{true};

void SetHostCallbacks();

void Restart(bool inside) {
  // From inside a callback only when no other thread restarts: that one waits for this callback.
  std::unique_lock<std::mutex> lock(g_restartMutex, std::defer_lock);
  if (inside) {
    if (!lock.try_lock()) return;
  } else {
    lock.lock();
  }
  const uint64_t begun = ++g_epoch;
  Kvs_UnInitSDK();
  // Everything opened before this shut-down began is closed now.
  for (Probe& p : g_probes)
    if (p.state.load() == kOpen && p.epoch.load() < begun && p.kind.load() != kQuery) Closed(p, kByShutDown);
  Kvs_InitSDK(4);
  SetHostCallbacks();
  ++(inside ? g_counts.restartsInside : g_counts.restarts);
}

// ---- host callbacks

void KVS_CALLBACK OnLive(int handle, int, const uint8_t* data, int length, void* user) {
  Probe* p = ProbeOf(user, kLive, "live");
  if (p == nullptr) return;
  ++g_counts.blocks;
  ++p->calls;
  int expected = 0;
  if (!p->firstHandle.compare_exchange_strong(expected, handle) && expected != handle)
    Note(g_breaches.wrongHandle, "live block under %d after %d", handle, expected);
  const int answered = p->handle.load();
  if (answered != 0 && answered != handle) Note(g_breaches.wrongHandle, "live block under %d, start answered %d", handle, answered);
  if (data == nullptr || length <= 0) Note(g_breaches.wrongHandle, "live block without data");
  if (answered != 0 && p->stopInside.exchange(false)) {
    if (Kvs_StopRealPlay(answered, 0, 0)) {
      Closed(*p, kByStopInside);
      ++g_counts.stopsInside;
    }
  }
}

void KVS_CALLBACK OnTalk(int, const uint8_t*, int, uint8_t, void* user) {
  if (Probe* p = ProbeOf(user, kTalk, "talk")) ++p->calls;
}

void KVS_CALLBACK OnPlay(int, int, const uint8_t*, int, void* user) {
  if (Probe* p = ProbeOf(user, kPlayback, "playback")) ++p->calls;
}

void KVS_CALLBACK OnProgress(int handle, int, int, void* user) {
  auto* p = static_cast<Probe*>(user);
  if (p >= g_probes && p < g_probes + kProbeSlots && p->kind.load() == kDownload && p->state.load() == kClosed) {
    Note(g_breaches.progressAfterStop, "progress of download %d after its stop", handle);
    return;
  }
  if (Probe* q = ProbeOf(user, kDownload, "download")) ++q->calls;
}

void KVS_CALLBACK OnQuery(const RecordFileInfo* files, int count, void* user) {
  auto* p = static_cast<Probe*>(user);
  if (p < g_probes || p >= g_probes + kProbeSlots || p->kind.load() != kQuery || p->state.load() == kFree) {
    Note(g_breaches.unknownUser, "query callback with user value %p", user);
    return;
  }
  if (++p->calls > 1) Note(g_breaches.queryTwice, "query called back %ld times", p->calls.load());
  // Answered: the probe may be given again (after the quarantine), so the array never fills up
  // with queries; a second answer to it still counts above.
  const int state = p->state.load();
  if (state == kOpen || state == kOpening) Closed(*p);
  if (files != nullptr && count > 0) {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    if (g_files.size() < 64) g_files.push_back(files[0]);
  }
  if (p->restartInside.exchange(false)) Restart(true);
}

struct Listener {
  std::atomic<int> marker{0x6C697374};
};
Listener g_listener;

void KVS_CALLBACK OnMessage(int login, int, const uint8_t* states, int, void* user) {
  if (user != &g_listener) {
    Note(g_breaches.unknownUser, "message callback with user value %p", user);
    return;
  }
  ++g_counts.messages;
  CheckLogin(login);
  if (states == nullptr) Note(g_breaches.unknownUser, "alarm without states");
  // Now and then the host logs the device out from inside the alarm.
  static std::atomic<uint32_t> turn{0};
  if (turn++ % 50 == 7 && Kvs_Logout(login)) ++g_counts.logoutsInside;
}

void KVS_CALLBACK OnEvent(int, int, int, void* user) {
  if (user != &g_listener) Note(g_breaches.unknownUser, "event callback with user value %p", user);
  ++g_counts.events;
}

void SetHostCallbacks() {
  Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, reinterpret_cast<KvsAnyCallback>(&OnMessage), &g_listener);
  Kvs_SetMessageCallback(KVS_CBKIND_EVENT, reinterpret_cast<KvsAnyCallback>(&OnEvent), &g_listener);
}

// ---- one host thread

using kvstest::LocalSeconds;

struct Held {
  int handle;
  int login;
  Probe* probe;
};

class HostThread {
 public:
  HostThread(int number, uint32_t seed, std::string directory)
      : m_number(number), m_random(static_cast<uint64_t>(seed) << 8 | static_cast<uint64_t>(number)),
        m_directory(std::move(directory)) {}

  void Run() {
    while (g_running.load()) {
      Step();
      ++g_counts.ops;
    }
    // The thread's own objects are left open: the last shut-down must end them.
  }

 private:
  // A login of this thread, now and then a stale or made-up one.
  int AnyLogin() {
    if (m_logins.empty() || m_random.Percent(5)) return m_random.Percent(50) ? m_random.Below(70000) - 5 : m_staleLogin;
    return m_logins[m_random.Below(static_cast<int>(m_logins.size()))].handle;
  }

  template <class Stop>
  void StopOne(std::vector<Held>& held, Stop stop) {
    if (held.empty()) return;
    const int i = m_random.Below(static_cast<int>(held.size()));
    Held h = held[i];
    held.erase(held.begin() + i);
    if (stop(h.handle)) {
      if (h.probe != nullptr && !Closed(*h.probe)) ++g_counts.staleStops;
    }
    // A stop that failed: the object is gone already (its login ended, a restart) or was stopped
    // from inside its callback; either way the probe stays as the shut-down rule leaves it.
  }

  void Step() {
    const int roll = m_random.Below(1000);
    if (roll < 70) return Login();
    if (roll < 110) return Logout();
    if (roll < 330) return StartLive();
    if (roll < 520) return StopOne(m_views, [](int h) { return Kvs_StopRealPlay(h, 0, 0); });
    if (roll < 560) return KeyFrame();
    if (roll < 600) return StartTalk();
    if (roll < 640) return StopOne(m_talks, [](int h) { return Kvs_StopTalk(h, 0); });
    if (roll < 690) return StartPlayback();
    if (roll < 740) return StopOne(m_playbacks, [](int h) { return Kvs_StopPlayback(h, 0, 0); });
    if (roll < 770) return StartDownload();
    if (roll < 800) return StopOne(m_downloads, [](int h) { return Kvs_StopDownLoad(h, 0, 0); });
    if (roll < 860) return Query();
    if (roll < 920) return BadHandles();
    if (roll < 977) return Raise();
    if (roll < 980) return Restart(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(m_random.Below(20)));
  }

  void Login() {
    const int device = m_random.Below(2);
    DevLoginInfo info{};
    int error = 0;
    const bool wrong = m_random.Percent(10);
    const int login = Kvs_LoginDevice(kDevices[device], kPort, "admin", wrong ? "wrong" : kPassword, &info, &error,
                                      KVS_LOGIN_DIRECT);
    if (login == 0) return;
    NoteLogin(login);
    ++g_counts.logins;
    m_logins.push_back({login, device, nullptr});
  }

  void Logout() {
    if (m_logins.empty()) return;
    const int i = m_random.Below(static_cast<int>(m_logins.size()));
    const int login = m_logins[i].handle;
    m_logins.erase(m_logins.begin() + i);
    // Views, talks and transfers of the login may still be open: logging out ends them.
    if (Kvs_Logout(login)) ++g_counts.logouts;
    m_staleLogin = login;
  }

  int ChannelOf(int login) {
    for (const auto& l : m_logins)
      if (l.handle == login) return m_random.Below(kChannels[l.login]);
    return m_random.Below(4);
  }

  void StartLive() {
    Probe* p = NewProbe(kLive);
    if (p == nullptr) return;
    p->stopInside = m_random.Percent(10);
    const int login = AnyLogin();
    int error = 0;
    const int handle = Kvs_StartRealPlay(login, ChannelOf(login), m_random.Below(2), 0, &OnLive, p, &error);
    if (handle == 0) return Refused(*p);
    Opened(*p, handle);
    ++g_counts.views;
    m_views.push_back({handle, login, p});
  }

  void KeyFrame() { Kvs_MakeKeyFrame(AnyLogin(), m_random.Below(4), m_random.Below(2)); }

  void StartTalk() {
    if (m_talks.size() >= 2) return;
    Probe* p = NewProbe(kTalk);
    if (p == nullptr) return;
    const int handle = Kvs_StartTalk(AnyLogin(), 0, &OnTalk, p);
    if (handle == 0) return Refused(*p);
    Opened(*p, handle);
    ++g_counts.talks;
    m_talks.push_back({handle, 0, p});
    const uint8_t audio[160] = {};
    Kvs_SendTalkData(handle, audio, sizeof audio);
  }

  void StartPlayback() {
    if (m_playbacks.size() >= 3) return;
    Probe* p = NewProbe(kPlayback);
    if (p == nullptr) return;
    const int32_t from = LocalSeconds(2026, 12, 1, 8 + m_random.Below(3));
    const int handle = Kvs_PlaybackByTime(AnyLogin(), m_random.Below(2), from, from + 3600, 0, &OnPlay, p, 0, 0);
    if (handle == 0) return Refused(*p);
    Opened(*p, handle);
    ++g_counts.playbacks;
    m_playbacks.push_back({handle, 0, p});
  }

  void StartDownload() {
    if (m_downloads.size() >= 2) return;
    RecordFileInfo file{};
    {
      std::lock_guard<std::mutex> lock(g_filesMutex);
      if (g_files.empty()) return;
      file = g_files[m_random.Below(static_cast<int>(g_files.size()))];
    }
    Probe* p = NewProbe(kDownload);
    if (p == nullptr) return;
    const std::string path = m_directory + "/t" + std::to_string(m_number) + "-" + std::to_string(m_random.Below(4)) + ".rec";
    const int handle = Kvs_DownLoadByRecordFile(AnyLogin(), file.channel, &file, path.c_str(), &OnProgress, p);
    std::remove(path.c_str());  // the library writes on through its open file until the stop
    if (handle == 0) return Refused(*p);
    Opened(*p, handle);
    ++g_counts.downloads;
    m_downloads.push_back({handle, 0, p});
  }

  void Query() {
    Probe* p = NewProbe(kQuery);
    if (p == nullptr) return;
    p->restartInside = m_random.Percent(static_cast<int>(EnvNumber("CHAOS_INSIDE_RESTART_PERCENT", 3)));
    RecordQuery query{};
    query.loginHandle = AnyLogin();
    query.hostTag = m_number;
    query.channel = m_random.Below(2);
    query.startTime = LocalSeconds(2026, 12, 1, 0);
    query.endTime = LocalSeconds(2026, 12, 2, 0);
    query.recordType = m_random.Below(4);
    query.capacity = 1 + m_random.Below(40);
    if (Kvs_QueryRecrodFile(&query, &OnQuery, p) != KVS_QUERY_STARTED) {
      ++g_counts.queriesBusy;
      return Refused(*p);
    }
    // Open until its one callback (which may have come already: then it stays closed).
    int opening = kOpening;
    p->state.compare_exchange_strong(opening, kOpen);
    ++g_counts.queries;
  }

  // Handles the host was never given, given to another thread, or closed already.
  void BadHandles() {
    const int bad = m_random.Percent(50) ? m_random.Below(10000) - 10 : m_staleLogin;
    switch (m_random.Below(6)) {
      case 0: Kvs_StopRealPlay(bad, 0, 0); break;
      case 1: Kvs_StopPlayback(bad, 0, 0); break;
      case 2: Kvs_StopDownLoad(bad, 0, 0); break;
      case 3: Kvs_StopTalk(bad, 0); break;
      case 4: Kvs_PlaybackControl(bad, m_random.Below(8), m_random.Below(4)); break;
      default: Kvs_SynDeviceTime(bad); break;
    }
    ++g_counts.badHandles;
  }

  void Raise() {
    const char* device = kDevices[m_random.Below(2)];
    if (Sim_RaiseAlarm(device, m_random.Below(4), 1 + m_random.Below(6), m_random.Below(2)) == 0) ++g_counts.alarms;
    if (m_random.Percent(30)) Sim_RaiseEvent("kv", m_random.Below(100), m_random.Below(100), m_number);
  }

  int m_number;
  Random m_random;
  std::string m_directory;
  int m_staleLogin = 0;
  std::vector<Held> m_logins;  // handle, device index
  std::vector<Held> m_views, m_talks, m_playbacks, m_downloads;
};

// ---- the process around the run

int Threads() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++n;
    closedir(dir);
  }
  return n;
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long EnvNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 0) : fallback;
}

#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerThreads = 1;
#else
constexpr int kSanitizerThreads = 0;
#endif

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

}  // namespace

int main() {
  // The adapter writes its own lines to standard output (a live view's start, for one): the run's
  // report goes to the original output, the adapter's lines to nowhere.
  std::FILE* report = fdopen(dup(1), "w");
  if (std::FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;
  if (report == nullptr) return 2;
  const long seconds = EnvNumber("CHAOS_SECONDS", 10);
  const int threads = static_cast<int>(EnvNumber("CHAOS_THREADS", 8));
  const uint32_t seed = static_cast<uint32_t>(EnvNumber("SEED", static_cast<long>(std::time(nullptr) & 0x7fffffff)));
  const long hostileFlags = EnvNumber("CHAOS_HOSTILE", SIM_HOSTILE_ALL);
  std::fprintf(report,
               "chaos: %s, seed %u, %d host threads, %ld s, hostile 0x%lx (rerun: make chaos ADAPTERS=%s "
               "CHAOS_SECONDS=%ld SEED=%u CHAOS_HOSTILE=0x%lx)\n",
               kAdapter, seed, threads, seconds, hostileFlags, kAdapter, seconds, seed, hostileFlags);
  std::fflush(report);

  char directory[] = "/tmp/kvs-chaos-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 2;

  const int threadsBefore = Threads();
  Sim_Reset();
  const int hostile = static_cast<int>(EnvNumber("CHAOS_HOSTILE", SIM_HOSTILE_ALL));
  g_breaches.tolerateLate = EnvNumber("CHAOS_TOLERATE_LATE", 0) != 0;
  Sim_Hostile(seed, hostile);
  if (!Kvs_InitSDK(4)) {
    std::fprintf(report, "chaos: Kvs_InitSDK failed\n");
    return 1;
  }
  SetHostCallbacks();

  std::vector<std::thread> hosts;
  std::vector<std::unique_ptr<HostThread>> bodies;
  for (int i = 0; i < threads; ++i) bodies.push_back(std::make_unique<HostThread>(i, seed, directory));
  for (auto& body : bodies) hosts.emplace_back([&body] { body->Run(); });

  // The monitor: breaches end the run at once; a run whose operations stop moving is a hang.
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  long residentEarly = 0;
  long lastOps = -1;
  auto lastMove = Clock::now();
  bool hang = false;
  while (Clock::now() < end && g_breaches.Total() == 0) {
    std::this_thread::sleep_for(100ms);
    Sim_JournalClear();  // the journal would grow for the whole run
    if (residentEarly == 0 && Clock::now() - start > (end - start) / 5) residentEarly = ResidentKiB();
    const long ops = g_counts.ops.load();
    if (ops != lastOps) {
      lastOps = ops;
      lastMove = Clock::now();
    } else if (Clock::now() - lastMove > 30s) {
      hang = true;
      break;
    }
  }
  if (hang) {
    std::fprintf(stderr, "chaos: no operation ended for 30 s: hang (seed %u)\n", seed);
    std::fflush(stderr);
    std::abort();
  }
  g_running = false;
  for (auto& t : hosts) t.join();

  // The last shut-down succeeds (a failing one is the hostile run's, not the host's end). It
  // holds the restart lock: a restart from inside a query callback may still be running (a
  // Kvs_UnInitSDK meeting it would return at once and leave the job to it), and none starts after.
  std::lock_guard<std::mutex> lastRestart(g_restartMutex);
  Sim_Hostile(seed, hostile & ~SIM_HOSTILE_CLEANUP);
  ++g_epoch;
  Kvs_UnInitSDK();
  for (Probe& p : g_probes)
    if (p.state.load() == kOpen && p.kind.load() != kQuery) Closed(p, kByShutDown);
  std::this_thread::sleep_for(200ms);  // a late callback shows as a breach, not as silence

  long queriesUnanswered = 0;  // started and never called back
  for (Probe& p : g_probes)
    if (p.kind.load() == kQuery && p.state.load() == kOpen) ++queriesUnanswered;
  const int open = Sim_OpenTotal();
  int threadsAfter = Threads();
  for (int i = 0; i < 50 && threadsAfter > threadsBefore; ++i) {
    std::this_thread::sleep_for(100ms);
    threadsAfter = Threads();
  }
  const long residentEnd = ResidentKiB();
  g_breaches.unknownLogin += LoginsNeverGiven();
  Sim_Hostile(0, 0);
  Sim_Reset();
  if (DIR* dir = opendir(directory)) {  // files of downloads that opened them lazily
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') std::remove((std::string(directory) + "/" + entry->d_name).c_str());
    closedir(dir);
  }
  rmdir(directory);

  std::fprintf(report, 
      "chaos figures: %s seed %u: %ld operations, %ld restarts (%ld from inside a query callback), %ld logins, "
      "%ld logouts (%ld inside an alarm), %ld live views (%ld stopped inside their callback), %ld talks, %ld "
      "playbacks, %ld downloads, %ld queries started (%ld refused), %ld bad-handle calls, %ld alarms raised, "
      "%ld messages, %ld events, %ld live blocks, %ld stale stops that reached another object; resident %ld KiB at "
      "1/5, %ld KiB at the end\n",
      kAdapter, seed, g_counts.ops.load(), g_counts.restarts.load() + g_counts.restartsInside.load(),
      g_counts.restartsInside.load(), g_counts.logins.load(), g_counts.logouts.load(), g_counts.logoutsInside.load(),
      g_counts.views.load(), g_counts.stopsInside.load(), g_counts.talks.load(), g_counts.playbacks.load(),
      g_counts.downloads.load(), g_counts.queries.load(), g_counts.queriesBusy.load(), g_counts.badHandles.load(),
      g_counts.alarms.load(), g_counts.messages.load(), g_counts.events.load(), g_counts.blocks.load(),
      g_counts.staleStops.load(), residentEarly,
      residentEnd);

  int failures = 0;
  auto check = [&](bool ok, const char* what, long value) {
    if (ok) return;
    ++failures;
    std::fprintf(report, "chaos: FAILED: %s (%ld)\n", what, value);
  };
  if (g_breaches.tolerateLate && g_breaches.Late() > 0)
    std::fprintf(report, "chaos: late callbacks, an open finding (docs/reliability.md), tolerated here: %ld after a stop, "
                 "a refused start or a shut-down, %ld download reports after a stop\n",
                 g_breaches.afterClose.load(), g_breaches.progressAfterStop.load());
  check(g_breaches.tolerateLate || g_breaches.afterClose == 0, "callbacks after their stop or shut-down returned",
        g_breaches.afterClose);
  check(g_breaches.unknownUser == 0, "callbacks with a user value the host did not give", g_breaches.unknownUser);
  check(g_breaches.wrongHandle == 0, "live blocks under another handle", g_breaches.wrongHandle);
  check(g_breaches.unknownLogin == 0, "alarms for logins never given", g_breaches.unknownLogin);
  check(g_breaches.queryTwice == 0, "queries called back twice", g_breaches.queryTwice);
  check(g_breaches.tolerateLate || g_breaches.progressAfterStop == 0, "download progress after the stop",
        g_breaches.progressAfterStop);
  check(queriesUnanswered == 0, "started queries not called back exactly once", queriesUnanswered);
  check(open == 0, "objects open in the stand-ins after the last shut-down", open);
  // ThreadSanitizer starts a background thread of its own during the run.
  check(threadsAfter <= threadsBefore + kSanitizerThreads, "threads more than before the first start",
        threadsAfter - threadsBefore);
  // Resident memory: flat over a long run; sanitizers keep freed memory in quarantine on purpose.
  // Each failed clean-up leaves a core retired for good (the library may still reach it), so the
  // check needs runs whose clean-ups succeed.
  if (seconds >= 120 && !Sanitized() && residentEarly > 0 && (hostile & SIM_HOSTILE_CLEANUP) == 0)
    check(residentEnd - residentEarly < 16 * 1024 + residentEarly / 10, "resident memory grew (KiB)",
          residentEnd - residentEarly);
  std::fprintf(report, "chaos: %s seed %u: %s\n", kAdapter, seed, failures == 0 ? "no breach" : "BREACHES");
  std::fprintf(report, "%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  std::fclose(report);
  return failures == 0 ? 0 : 1;
}
