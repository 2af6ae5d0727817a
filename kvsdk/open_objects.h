// What the adapter opened in the library for the host, by handle number: the logins, and the talks,
// playbacks and downloads (which carry the host's callbacks to the library directly), each with
// the login it belongs to; and the ends of them that are running now (a stop, a logout, the
// shut-down's sweep).
//
// Why the ends in flight matter: the library gives up an object's handle number as its stop or
// its login's logout begins, hands the number to the next object at once, and ends the first
// object's deliveries afterwards. A second end of that number then answers at once (unknown
// number) or stops the next object (true) while the first one still delivers to the host. So:
//   - a stop waits for an end of its number that is running (a stop of it, the logout of its
//     login, the sweep) before it goes to the library;
//   - a start undone during a shut-down (it answers 0) returns only once every end that may have
//     met its object (of its number, of its login) has returned.
// The waits are bounded (kEndWaitMs): a host callback of the object being ended that calls back
// into one of these would otherwise wait for its own delivery.
//
// Every operation takes the lock briefly and never calls the library under it. Nothing here is
// on a data path.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

namespace kvsdk {

enum class ObjectKind : int { kLogin, kTalk, kPlayback, kDownload };

struct OpenObject {
  ObjectKind kind = ObjectKind::kLogin;
  int handle = 0;
  int login = 0;  // a login's own handle for a login
};

class OpenObjects {
 public:
  // The library's stop of one object (a logout for a login); true when the library ended it.
  using EndFn = bool (*)(int handle);
  static constexpr int kEndWaitMs = 2000;

  // An object the library has just opened (handle 0: it opened nothing) is remembered and its
  // handle answered. When the shut-down began meanwhile (`closing()`), or there is no room to
  // remember it, nobody would end it; when a logout of its login is running, that logout may end
  // it (and give its number up) or leave it behind on a closed login, without this start knowing
  // which. Then it is ended here (unless the sweep took it), every end that may have met it is
  // waited for, and 0 is answered.
  template <class IsClosing>
  int KeepOpened(ObjectKind kind, int handle, int login, IsClosing closing, EndFn end) {
    if (handle == 0) return 0;
    const Kept kept = Remember({kind, handle, login});
    if (kept == Kept::kYes && !closing()) return handle;
    EndOwn({kind, handle, login}, kept != Kept::kNoRoom, end);
    return 0;
  }

  // The host's stop of a talk, playback or download: waits for an end of the number that is
  // running, forgets the number and ends it at the library, whatever was remembered (an unknown
  // number goes to the library as before, which answers it). A stop the library refused leaves a
  // remembered object remembered. Answers whether the library ended it.
  bool Stop(ObjectKind kind, int handle, EndFn end);

  // A logout: the login and its objects are forgotten (the library ends them with it) and marked
  // as ending until `logout()` has returned; a refused logout (false) leaves them remembered.
  template <class Logout>
  bool LogOut(int login, Logout logout) {
    const Marks marks = BeginLogout(login);
    bool loggedOut = false;
    try {
      loggedOut = logout();
    } catch (...) {
      Finish(marks.ending, marks.forgotten);
      throw;
    }
    Finish(marks.ending, loggedOut ? std::vector<OpenObject>() : marks.forgotten);
    return loggedOut;
  }

  // The shut-down: everything remembered is forgotten and marked as ending; the caller ends each
  // (objects before logins) and then calls Finish(all).
  std::vector<OpenObject> TakeAll();
  // The ends marked by TakeAll are over.
  void Finish(const std::vector<OpenObject>& ending) { Finish(ending, {}); }

  bool Contains(ObjectKind kind, int handle) const;

 private:
  struct Marks {
    std::vector<OpenObject> ending;     // marked as ending: the login itself and its objects
    std::vector<OpenObject> forgotten;  // of those, what was remembered
  };
  enum class Kept { kYes, kNoRoom, kLoginEnding };
  // Remembers the object; kLoginEnding (remembered all the same) when its login's logout runs.
  Kept Remember(const OpenObject& object);
  Marks BeginLogout(int login);
  // The marks are taken away and `remember` is remembered again (what a refused logout left open).
  void Finish(const std::vector<OpenObject>& ending, const std::vector<OpenObject>& remember);
  void EndOwn(const OpenObject& object, bool remembered, EndFn end);
  // Waits (bounded, from the call on) until `busy()` is false; called with `lock` held.
  template <class Busy>
  void WaitWhile(std::unique_lock<std::mutex>& lock, Busy busy);
  bool Ending(ObjectKind kind, int handle) const;  // m_lock held
  bool Forget(ObjectKind kind, int handle);        // m_lock held
  void MarkEnding(const OpenObject& object);       // m_lock held
  void UnmarkEnding(const OpenObject& object);     // m_lock held

  mutable std::mutex m_lock;
  std::condition_variable m_endsChanged;
  std::vector<OpenObject> m_open;    // a host holds a handful at a time: linear searches
  std::vector<OpenObject> m_ending;  // one entry per end running (several ends may share one)
};

}  // namespace kvsdk
