// Model-based random testing of one adapter with RapidCheck: random sequences of host calls, one
// command per export, run against the adapter over the stand-ins (hostile: handle numbers reused
// at once, first deliveries before the opening call returns, clean-ups that fail) and checked
// against a model of what the host can see.
//
// The model holds the host-visible state: started or not, logins (by device), live views, talks,
// playbacks, downloads, whether a message callback is registered. Objects are named by slots
// (login#3, view#5): the model predicts which calls succeed, the run keeps the real handle of each
// slot. A slot that was closed keeps its old number, so later commands use stale handles too.
//
// Checked on every command: the answer the model predicts (success or the failure value, a new
// handle distinct from every open one of its kind), every started query called back exactly once
// before the next command, no callback after its stop, logout or shut-down returned, no callback
// with a user value the host did not give; after every shut-down: no view, talk, playback or
// download left open in the stand-ins, and nothing at all once the clean-up succeeded.
//
// A failing sequence is shrunk and printed, one command a line, with the string that replays it
// (RC_PARAMS="reproduce=...").
#pragma once

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "contract/kvs_exports.h"
#include "sim/core/sim_control.h"
#include "tests/common/local_seconds.h"

namespace model {

enum Kind { kLogin, kView, kTalk, kPlayback, kDownload, kKinds };
inline const char* KindName(int kind) {
  static const char* const kNames[] = {"login", "view", "talk", "playback", "download"};
  return kNames[kind];
}

// What the host can see.
struct Model {
  bool started = false;
  bool messages = false;
  int nextSlot = 1;
  std::map<int, int> open[kKinds];  // slot -> login slot (kLogin: device index)
  std::set<int> closed[kKinds];     // slots once open, now closed: their handles are stale
  std::set<int> forgotten[kKinds];  // slots whose fate the host cannot tell: maybe still open

  void CloseSlot(int kind, int slot) {
    open[kind].erase(slot);
    closed[kind].insert(slot);
  }
  // Forgets the objects of a login whose fate the host cannot tell (their slots are used no more).
  void ForgetAllOf(int loginSlot, int keptKind) {
    for (int kind = kView; kind < kKinds; ++kind) {
      if (kind == keptKind) continue;
      for (auto it = open[kind].begin(); it != open[kind].end();) {
        if (it->second != loginSlot) {
          ++it;
          continue;
        }
        forgotten[kind].insert(it->first);
        it = open[kind].erase(it);
      }
    }
  }
  void CloseAllOf(int loginSlot) {
    for (int kind = kView; kind < kKinds; ++kind) {
      std::vector<int> slots;
      for (const auto& entry : open[kind])
        if (entry.second == loginSlot) slots.push_back(entry.first);
      for (int slot : slots) CloseSlot(kind, slot);
    }
  }
  void CloseEverything() {
    for (int kind = 0; kind < kKinds; ++kind) {
      std::vector<int> slots;
      for (const auto& entry : open[kind]) slots.push_back(entry.first);
      for (int slot : slots) CloseSlot(kind, slot);
      closed[kind].insert(forgotten[kind].begin(), forgotten[kind].end());  // the shut-down ends them
      forgotten[kind].clear();
    }
  }
};

// What one opened object's callbacks did.
struct Probe {
  std::atomic<bool> closed{false};
  std::atomic<int> calls{0};
  std::atomic<int> afterClose{0};
  void Call() {
    ++calls;
    if (closed) ++afterClose;
  }
};

// The system under test: the real handles of the slots and the probes given as user values.
// Probes live for the whole program, so that a late callback is counted, not a use after free.
struct Sut {
  std::map<int, int> handles[kKinds];       // slot -> real handle (kept after the slot closed)
  std::map<int, Probe*> probes[kKinds];
  std::atomic<int> unknownUser{0};
  std::atomic<int> messagesWhileSilent{0};  // messages with no registered callback or not started
  std::atomic<bool> expectMessages{false};

  static std::vector<std::unique_ptr<Probe>>& Store() {
    static auto* store = new std::vector<std::unique_ptr<Probe>>;
    return *store;
  }
  static std::set<const void*>& Given() {
    static auto* given = new std::set<const void*>;
    return *given;
  }
  static std::mutex& StoreMutex() {
    static auto* m = new std::mutex;
    return *m;
  }
  Probe* NewProbe() {
    std::lock_guard<std::mutex> lock(StoreMutex());
    Store().push_back(std::make_unique<Probe>());
    Given().insert(Store().back().get());
    return Store().back().get();
  }
  static bool IsGiven(const void* user) {
    std::lock_guard<std::mutex> lock(StoreMutex());
    return Given().count(user) != 0;
  }
  void Close(int kind, int slot) {
    auto it = probes[kind].find(slot);
    if (it != probes[kind].end()) it->second->closed = true;
  }
  // After a shut-down: nothing may call back any more.
  void CloseAll() {
    for (auto& kind : probes)
      for (auto& entry : kind) entry.second->closed = true;
  }
  void Clear() {
    for (auto& kind : handles) kind.clear();
    for (auto& kind : probes) kind.clear();
    unknownUser = 0;
    messagesWhileSilent = 0;
    expectMessages = false;
  }
  int AfterClose() const {
    int n = 0;
    for (const auto& kind : probes)
      for (const auto& entry : kind) n += entry.second->afterClose;
    return n;
  }
};

// The sequence running now, for the callbacks: one for the program, never destroyed, cleared
// before each sequence (a late callback of an earlier one only counts).
inline Sut& Current() {
  static Sut* sut = new Sut;
  return *sut;
}

inline void CheckUser(void* user) {
  if (!Sut::IsGiven(user)) ++Current().unknownUser;
}

inline void KVS_CALLBACK OnLive(int, int, const uint8_t*, int, void* user) {
  CheckUser(user);
  if (Sut::IsGiven(user)) static_cast<Probe*>(user)->Call();
}
inline void KVS_CALLBACK OnTalk(int, const uint8_t*, int, uint8_t, void* user) { OnLive(0, 0, nullptr, 0, user); }
inline void KVS_CALLBACK OnPlay(int, int, const uint8_t*, int, void* user) { OnLive(0, 0, nullptr, 0, user); }
inline void KVS_CALLBACK OnProgress(int, int, int, void* user) { OnLive(0, 0, nullptr, 0, user); }
inline void KVS_CALLBACK OnQuery(const RecordFileInfo*, int, void* user) { OnLive(0, 0, nullptr, 0, user); }
inline void KVS_CALLBACK OnMessage(int, int, const uint8_t*, int, void*) {
  if (!Current().expectMessages) ++Current().messagesWhileSilent;
}

using kvstest::LocalSeconds;

// The real handle a command uses for a slot reference: an open or closed slot's handle, or, for
// slot 0, a number never handed out.
inline int HandleOf(const Sut& sut, int kind, int slot) {
  if (slot == 0) return -7;
  auto it = sut.handles[kind].find(slot);
  return it == sut.handles[kind].end() ? -7 : it->second;
}

// A stale slot whose old number a live object of the same kind has been given again (reuse):
// a call with it reaches that object, as it would in the field; the model cannot tell, so the
// command skips the call.
inline bool StaleNumberInUse(const Model& m, const Sut& sut, int kind, int slot) {
  if (m.open[kind].count(slot) != 0 || slot == 0) return false;
  if (m.closed[kind].count(slot) == 0) return true;  // forgotten (a logout's): not predictable
  const int number = HandleOf(sut, kind, slot);
  for (const auto& entry : m.open[kind])
    if (HandleOf(sut, kind, entry.first) == number) return true;
  for (int other : m.forgotten[kind])  // may still be open under that number
    if (HandleOf(sut, kind, other) == number) return true;
  return false;
}

// A slot reference for a command: mostly an open slot of the kind, sometimes a closed one (a
// stale handle) or 0 (a handle never given).
inline int SlotOf(const Model& m, int kind) {
  std::vector<int> open, closed;
  for (const auto& entry : m.open[kind]) open.push_back(entry.first);
  closed.assign(m.closed[kind].begin(), m.closed[kind].end());
  const int pick = *rc::gen::inRange(0, 10);
  if (pick < 8 && !open.empty()) return *rc::gen::elementOf(open);
  if (pick < 10 && !closed.empty()) return *rc::gen::elementOf(closed);
  return 0;
}

inline bool Waits(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Stand-in kinds that a shut-down must leave empty even when the library's clean-up failed.
inline int OpenTransfers(const char* const* kinds, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += Sim_OpenCount(kinds[i]);
  return n;
}

// Whether the last clean-up call in the journal failed ("NetCleanup() -> 0").
inline bool CleanupFailed(const char* operation) {
  const int lines = Sim_JournalCount();
  char line[256];
  for (int i = lines - 1; i >= 0; --i) {
    if (Sim_JournalLine(i, line, sizeof line) < 0) continue;
    if (std::strncmp(line, operation, std::strlen(operation)) == 0) return std::strstr(line, "-> 0") != nullptr;
  }
  return false;
}

}  // namespace model

namespace model {

// One command: an export (or a stimulus such as an alarm) with its arguments, drawn from the
// model. `effect` changes the model as the host must see it; `run` calls the export with the
// real handles and checks the answer against the model before and after the command.
struct Args {
  int slot = 0;  // the object the command works on (a login for the opening calls)
  int a = 0, b = 0, c = 0;
};

struct Op {
  const char* name;
  int slotKind;  // kind of the slot argument, -1 for none
  void (*effect)(Model& m, const Args& args);
  void (*run)(const Model& before, const Model& after, Sut& sut, const Args& args);
};

// The operation table of the adapter under test; each test program defines it.
const std::vector<Op>& Ops();
// What the adapter's stand-ins must hold no more after a shut-down (views, talks, transfers),
// and the journal name of the library's clean-up call.
extern const char* const kTransferKinds[];
extern const int kTransferKindCount;
extern const char* const kCleanupCall;

struct Step : rc::state::Command<Model, Sut> {
  const Op* op = nullptr;
  Args args;

  explicit Step(const Model& m) {
    const auto& ops = Ops();
    op = &ops[*rc::gen::inRange<size_t>(0, ops.size())];
    if (op->slotKind >= 0) args.slot = SlotOf(m, op->slotKind);
    args.a = *rc::gen::inRange(0, 64);
    args.b = *rc::gen::inRange(0, 4);
    args.c = *rc::gen::inRange(0, 100);
  }

  void apply(Model& m) const override { op->effect(m, args); }

  void run(const Model& before, Sut& sut) const override {
    Model after = before;
    op->effect(after, args);
    if (op->slotKind >= 0 && StaleNumberInUse(before, sut, op->slotKind, args.slot)) return;
    op->run(before, after, sut, args);
    RC_ASSERT(sut.unknownUser.load() == 0);
    RC_ASSERT(sut.AfterClose() == 0);
    RC_ASSERT(sut.messagesWhileSilent.load() == 0);
  }

  void show(std::ostream& os) const override {
    os << op->name << "(";
    if (op->slotKind >= 0) os << KindName(op->slotKind) << "#" << args.slot << ", ";
    os << args.a << ", " << args.b << ", " << args.c << ")";
  }
};

// The slot a successful opening command creates (the model gave it its number).
inline int NewSlot(const Model& before, const Model& after) {
  return after.nextSlot != before.nextSlot ? before.nextSlot : 0;
}

// Records the real handle of a new slot; the answer must be a new handle exactly when the model
// says the call succeeds, and differ from every open handle of its kind.
inline void Opened(const Model& before, const Model& after, Sut& sut, int kind, int handle, Probe* probe) {
  const int slot = NewSlot(before, after);
  if (slot == 0) {
    RC_ASSERT(handle == 0);
    if (probe != nullptr) probe->closed = true;
    return;
  }
  RC_ASSERT(handle != 0);
  for (const auto& entry : before.open[kind]) RC_ASSERT(HandleOf(sut, kind, entry.first) != handle);
  sut.handles[kind][slot] = handle;
  if (probe != nullptr) sut.probes[kind][slot] = probe;
}

// Marks the probes of every slot the command closed.
// Objects a command closed. An object a logout made the model forget may still be open (hcsdk's
// logout leaves them to the host): its probe closes with the shut-down that ends it.
inline void CloseProbes(const Model& before, const Model& after, Sut& sut) {
  for (int kind = 0; kind < kKinds; ++kind) {
    for (const auto& entry : before.open[kind])
      if (after.open[kind].count(entry.first) == 0 && after.forgotten[kind].count(entry.first) == 0)
        sut.Close(kind, entry.first);
    for (int slot : before.forgotten[kind])
      if (after.forgotten[kind].count(slot) == 0) sut.Close(kind, slot);
  }
}

inline bool Open(const Model& m, int kind, int slot) { return m.open[kind].count(slot) != 0; }

// ---- effects shared by both adapters

inline void NoEffect(Model&, const Args&) {}
inline void InitEffect(Model& m, const Args&) { m.started = true; }
inline void UnInitEffect(Model& m, const Args&) {
  m.CloseEverything();
  m.started = false;
  m.messages = false;
}
// Logins: a = 0..63: device a % 2; b == 3 a wrong password.
bool ServesNow(const Model& m);
bool LogoutKeepsViews();
inline void LoginEffect(Model& m, const Args& args) {
  if (ServesNow(m) && args.b != 3) m.open[kLogin][m.nextSlot++] = args.a % 2;
}
inline void LogoutEffect(Model& m, const Args& args) {
  if (!ServesNow(m) || !Open(m, kLogin, args.slot)) return;
  if (LogoutKeepsViews())
    m.ForgetAllOf(args.slot, kView);  // the host guide: stop everything before logging out
  else
    m.CloseAllOf(args.slot);
  m.CloseSlot(kLogin, args.slot);
}
template <int kind>
void StopEffect(Model& m, const Args& args) {
  if (ServesNow(m) && Open(m, kind, args.slot)) m.CloseSlot(kind, args.slot);
}
inline void MessageCallbackEffect(Model& m, const Args& args) {
  if (ServesNow(m)) m.messages = args.b != 0;
}

// The hostile behaviours the sequences run with: those whose random choices are all made on the
// calling thread, so that a sequence replays exactly. KVS_MODEL_HOSTILE (flags) replaces them,
// for example with SIM_HOSTILE_CLEANUP (0x10) added.
inline int ModelHostileFlags() {
  const char* text = std::getenv("KVS_MODEL_HOSTILE");
  return text != nullptr && *text != '\0' ? static_cast<int>(std::strtol(text, nullptr, 0))
                                          : SIM_HOSTILE_REUSE | SIM_HOSTILE_EARLY;
}

// Runs a whole random sequence from a fresh simulator, then shuts the adapter down cleanly and
// checks that nothing is left open and nothing calls back any more.
inline void CheckSequences(const char* label) {
  const bool ok = rc::check(label, [] {
    Sim_Hostile(0, 0);
    Kvs_UnInitSDK();  // a sequence that failed left the adapter as it was
    Sim_Reset();
    Sim_Hostile(*rc::gen::arbitrary<unsigned int>(), ModelHostileFlags());
    Model initial;
    Sut& sut = Current();
    sut.Clear();
    rc::state::check(initial, sut, rc::state::gen::execOneOfWithArgs<Step>());
    Sim_Hostile(0, 0);
    Kvs_UnInitSDK();
    sut.CloseAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a late callback shows as one
    const int open = Sim_OpenTotal();
    const int afterClose = sut.AfterClose();
    Sim_Reset();
    RC_ASSERT(open == 0);
    RC_ASSERT(afterClose == 0);
  });
  EXPECT_TRUE(ok);
}

}  // namespace model

namespace model {

// What the shared commands need to know of the adapter under test.
struct AdapterInfo {
  const char* devices[2];  // addresses of the two built-in devices the logins use
  int port;
  const char* password;
  int channels[2];         // live channels of each device
  const char* recordPrefix[2];  // how the devices name their recordings
  // The adapter makes its core on the first call and its library serves logins before a start
  // (kvsdk): the model then treats it as started until a shut-down, and again after any call.
  bool servesBeforeStart;
  // A logout leaves the login's live views open (hcsdk: the host stops them).
  bool logoutKeepsViews;
};
extern const AdapterInfo kAdapter;
inline bool Serves(const Model& m) { return m.started || kAdapter.servesBeforeStart; }
inline bool ServesNow(const Model& m) { return Serves(m); }
inline bool LogoutKeepsViews() { return kAdapter.logoutKeepsViews; }

inline int LoginHandle(const Sut& sut, const Args& args) { return HandleOf(sut, kLogin, args.slot); }
inline int DeviceOf(const Model& m, int loginSlot) {
  auto it = m.open[kLogin].find(loginSlot);
  return it == m.open[kLogin].end() ? -1 : it->second;
}
// A live channel: a = 0..63 picks one of the device's channels, a >= 60 one it does not have.
inline int LiveChannel(const Model& m, const Args& args) {
  const int device = DeviceOf(m, args.slot);
  if (args.a >= 60) return 200 + args.a;
  return device < 0 ? args.a % 4 : args.a % kAdapter.channels[device];
}
inline bool Started(const Model& m, const Args& args) { return Serves(m) && Open(m, kLogin, args.slot); }

// An answer the host can rely on for a login it does not hold: the failure value.
#define MODEL_FAILS_WITHOUT_LOGIN(call) \
  do {                                  \
    const bool answer = (call);         \
    if (!Started(before, args)) RC_ASSERT(!answer); \
  } while (0)

template <int kind>
void OpenedEffect(Model& m, const Args& args, bool ok) {
  if (ok) m.open[kind][m.nextSlot++] = args.slot;
}

inline const std::vector<Op>& SharedOps() {
  static const std::vector<Op> ops = {
      {"Kvs_InitSDK", -1, InitEffect,
       [](const Model&, const Model&, Sut&, const Args& args) { RC_ASSERT(Kvs_InitSDK(args.a)); }},
      {"Kvs_UnInitSDK", -1, UnInitEffect,
       [](const Model& before, const Model& after, Sut& sut, const Args&) {
         Kvs_UnInitSDK();
         CloseProbes(before, after, sut);
         // Views, talks and transfers end with the adapter even when the library's clean-up
         // failed; when it succeeded nothing at all is left.
         RC_ASSERT(OpenTransfers(kTransferKinds, kTransferKindCount) == 0);
         if (!CleanupFailed(kCleanupCall)) RC_ASSERT(Sim_OpenTotal() == 0);
       }},
      {"Kvs_LoginDevice", -1, LoginEffect,
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         DevLoginInfo info{};
         int error = 0;
         const int login = Kvs_LoginDevice(kAdapter.devices[args.a % 2], kAdapter.port, "admin",
                                           args.b == 3 ? "wrong" : kAdapter.password, &info, &error, KVS_LOGIN_DIRECT);
         Opened(before, after, sut, kLogin, login, nullptr);
       }},
      {"Kvs_Logout", kLogin, LogoutEffect,
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         const bool answer = Kvs_Logout(LoginHandle(sut, args));
         RC_ASSERT(answer == Started(before, args));
         CloseProbes(before, after, sut);
       }},
      {"Kvs_StartRealPlay", kLogin,
       [](Model& m, const Args& args) { OpenedEffect<kView>(m, args, Started(m, args) && args.a < 60); },
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         Probe* probe = sut.NewProbe();
         int error = 0;
         const int handle = Kvs_StartRealPlay(LoginHandle(sut, args), LiveChannel(before, args), args.b % 2, 0,
                                              &OnLive, probe, &error);
         Opened(before, after, sut, kView, handle, probe);
       }},
      {"Kvs_StopRealPlay", kView, StopEffect<kView>,
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         const bool answer = Kvs_StopRealPlay(HandleOf(sut, kView, args.slot), 0, 0);
         RC_ASSERT(answer == (after.open[kView].size() != before.open[kView].size()));
         CloseProbes(before, after, sut);
       }},
      {"Kvs_StartTalk", kLogin,
       [](Model& m, const Args& args) { OpenedEffect<kTalk>(m, args, Started(m, args)); },
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         Probe* probe = sut.NewProbe();
         const int handle = Kvs_StartTalk(LoginHandle(sut, args), 0, &OnTalk, probe);
         Opened(before, after, sut, kTalk, handle, probe);
       }},
      {"Kvs_StopTalk", kTalk, StopEffect<kTalk>,
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         const bool answer = Kvs_StopTalk(HandleOf(sut, kTalk, args.slot), 0);
         RC_ASSERT(answer == (after.open[kTalk].size() != before.open[kTalk].size()));
         CloseProbes(before, after, sut);
       }},
      {"Kvs_SendTalkData", kTalk, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         const uint8_t audio[160] = {};
         const bool answer = Kvs_SendTalkData(HandleOf(sut, kTalk, args.slot), audio, sizeof audio);
         if (!Serves(before) || !Open(before, kTalk, args.slot)) RC_ASSERT(!answer);
       }},
      {"Kvs_GetDevConfig", kLogin, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         static std::vector<uint8_t> record(1 << 20);
         // Some command ids are answered by the adapter itself, without the device: the answer is
         // not the model's to predict, only that the call returns.
         (void)before;
         (void)Kvs_GetDevConfig(LoginHandle(sut, args), args.a, args.b - 1, nullptr, record.data(), 100, 0, 0);
       }},
      {"Kvs_SetDevConfig", kLogin, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         static std::vector<uint8_t> record(1 << 20);
         (void)before;
         (void)Kvs_SetDevConfig(LoginHandle(sut, args), args.a, args.b - 1, record.data(), 0, 0);
       }},
      {"Kvs_MakeKeyFrame", kLogin, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         MODEL_FAILS_WITHOUT_LOGIN(Kvs_MakeKeyFrame(LoginHandle(sut, args), LiveChannel(before, args), args.b % 2));
       }},
      {"Kvs_SendPtzCtrl", kLogin, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         PtzParam param{};
         param.speedOrPreset = args.b + 1;
         static CruiseRoute routes[KVS_CRUISE_ROUTE_COUNT];
         MODEL_FAILS_WITHOUT_LOGIN(Kvs_SendPtzCtrl(LoginHandle(sut, args), args.b, args.a % 40, &param, routes, 1, 0));
       }},
      {"Kvs_QueryRecrodFile", kLogin, NoEffect,
       [](const Model&, const Model&, Sut& sut, const Args& args) {
         Probe* probe = sut.NewProbe();
         RecordQuery query{};
         query.loginHandle = LoginHandle(sut, args);
         query.channel = args.b % 2;
         query.startTime = LocalSeconds(2026, 12, 1, 0);
         query.endTime = LocalSeconds(2026, 12, 2, 0);
         query.recordType = args.b;
         query.capacity = 1 + args.a;
         const int answer = Kvs_QueryRecrodFile(&query, &OnQuery, probe);
         // A started query is called back exactly once (the commands run one at a time, so
         // none is still running when the next starts).
         if (answer == KVS_QUERY_STARTED) {
           RC_ASSERT(Waits([&] { return probe->calls.load() >= 1; }, std::chrono::seconds(10)));
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
           RC_ASSERT(probe->calls.load() == 1);
         } else {
           RC_ASSERT(probe->calls.load() == 0);
         }
       }},
      {"Kvs_PlaybackByTime", kLogin,
       [](Model& m, const Args& args) { OpenedEffect<kPlayback>(m, args, Started(m, args) && args.a < 60); },
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         Probe* probe = sut.NewProbe();
         const int32_t from = LocalSeconds(2026, 12, 1, 8 + args.b);
         const int device = DeviceOf(before, args.slot);
         const int channel = args.a < 60 ? args.a % std::min(2, kAdapter.channels[device < 0 ? 0 : device]) : 200;
         const int handle = Kvs_PlaybackByTime(LoginHandle(sut, args), channel, from, from + 1800, 0, &OnPlay, probe, 0, 0);
         Opened(before, after, sut, kPlayback, handle, probe);
       }},
      {"Kvs_PlaybackByRecordFile", kLogin, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         // A record the device does not have: refused, whatever the login.
         Probe* probe = sut.NewProbe();
         RecordFileInfo file{};
         std::snprintf(file.fileName, sizeof file.fileName, "no-such-file-%d.rec", args.a);
         const int handle = Kvs_PlaybackByRecordFile(LoginHandle(sut, args), 0, &file, 0, &OnPlay, probe);
         if (!Started(before, args)) RC_ASSERT(handle == 0);
         if (handle != 0) RC_ASSERT(Kvs_StopPlayback(handle, 0, 0));
         probe->closed = true;
       }},
      {"Kvs_DownLoadByRecordFile", kLogin,
       [](Model& m, const Args& args) { OpenedEffect<kDownload>(m, args, Started(m, args) && args.a < 60); },
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         // One of the device's recordings (a < 60), or a name it does not have.
         Probe* probe = sut.NewProbe();
         const int device = DeviceOf(before, args.slot);
         const int channel = args.a % std::min(2, kAdapter.channels[device < 0 ? 0 : device]);
         RecordFileInfo file{};
         file.channel = static_cast<uint8_t>(channel);
         if (args.a < 60)
           std::snprintf(file.fileName, sizeof file.fileName, "%s_ch%02d_20261201%02d0000.rec",
                         kAdapter.recordPrefix[device < 0 ? 0 : device], channel + 1, 8 + args.b);
         else
           std::snprintf(file.fileName, sizeof file.fileName, "no-such-file-%d.rec", args.a);
         const std::string path = "/tmp/kvs-model-" + std::to_string(getpid()) + "-" + std::to_string(NewSlot(before, after)) + ".rec";
         const int handle = Kvs_DownLoadByRecordFile(LoginHandle(sut, args), channel, &file, path.c_str(), &OnProgress, probe);
         std::remove(path.c_str());  // the library writes on through its open file
         Opened(before, after, sut, kDownload, handle, probe);
       }},
      {"Kvs_PlaybackControl", kPlayback, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         const bool answer = Kvs_PlaybackControl(HandleOf(sut, kPlayback, args.slot), args.b, args.c % 3);
         if (!Serves(before) || !Open(before, kPlayback, args.slot)) RC_ASSERT(!answer);
       }},
      {"Kvs_PausePlayback", kPlayback, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         const bool answer = Kvs_PausePlayback(HandleOf(sut, kPlayback, args.slot), 0, 0, args.b % 2);
         if (!Serves(before) || !Open(before, kPlayback, args.slot)) RC_ASSERT(!answer);
       }},
      {"Kvs_SeekPlayBack", kPlayback, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         const bool answer = Kvs_SeekPlayBack(HandleOf(sut, kPlayback, args.slot), args.c, KVS_SEEK_NOT_GIVEN, 0, 0);
         if (!Serves(before) || !Open(before, kPlayback, args.slot)) RC_ASSERT(!answer);
       }},
      {"Kvs_StopPlayback", kPlayback, StopEffect<kPlayback>,
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         const bool answer = Kvs_StopPlayback(HandleOf(sut, kPlayback, args.slot), 0, 0);
         RC_ASSERT(answer == (after.open[kPlayback].size() != before.open[kPlayback].size()));
         CloseProbes(before, after, sut);
       }},
      {"Kvs_StopDownLoad", kDownload, StopEffect<kDownload>,
       [](const Model& before, const Model& after, Sut& sut, const Args& args) {
         const bool answer = Kvs_StopDownLoad(HandleOf(sut, kDownload, args.slot), 0, 0);
         RC_ASSERT(answer == (after.open[kDownload].size() != before.open[kDownload].size()));
         CloseProbes(before, after, sut);
       }},
      {"Kvs_SearchDevice", -1, NoEffect,
       [](const Model& before, const Model&, Sut&, const Args& args) {
         static DevSearchInfo devices[KVS_SEARCH_MAX_DEVICES];
         int count = -1;
         // The discovery library needs no start of the device library.
         (void)before;
         const bool answer = Kvs_SearchDevice(devices, &count, 10 + args.a);
         if (answer) RC_ASSERT(count >= 0 && count <= KVS_SEARCH_MAX_DEVICES);
       }},
      {"Kvs_SetMessageCallback", -1, MessageCallbackEffect,
       [](const Model&, const Model& after, Sut& sut, const Args& args) {
         Kvs_SetMessageCallback(KVS_CBKIND_MESSAGE, args.b != 0 ? reinterpret_cast<KvsAnyCallback>(&OnMessage) : nullptr,
                                &sut);
         sut.expectMessages = Serves(after) && after.messages;
       }},
      {"Kvs_SynDeviceTime", kLogin, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         MODEL_FAILS_WITHOUT_LOGIN(Kvs_SynDeviceTime(LoginHandle(sut, args)));
       }},
      {"Kvs_IoControl", -1, NoEffect,
       [](const Model&, const Model&, Sut&, const Args& args) { (void)Kvs_IoControl(args.a, args.b, args.c, 0); }},
      {"KVS_InitP2PServerAddress", -1, NoEffect,
       [](const Model& before, const Model&, Sut&, const Args& args) {
         const bool answer = KVS_InitP2PServerAddress("192.0.2.100", 8888, "relay", "relay-pass", args.b);
         if (!Serves(before)) RC_ASSERT(!answer);
       }},
      {"alarm", kLogin, NoEffect,
       [](const Model& before, const Model&, Sut& sut, const Args& args) {
         // An alarm of the login's device: a message only while a callback is registered.
         sut.expectMessages = Serves(before) && before.messages;
         const int device = DeviceOf(before, args.slot);
         Sim_RaiseAlarm(kAdapter.devices[device < 0 ? 0 : device], args.a % 4, 1 + args.b, 1);
         Sim_WaitRaised();
       }},
  };
  return ops;
}

}  // namespace model
