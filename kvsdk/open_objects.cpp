#include "kvsdk/open_objects.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace kvsdk {

template <class Busy>
void OpenObjects::WaitWhile(std::unique_lock<std::mutex>& lock, Busy busy) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndWaitMs);
  m_endsChanged.wait_until(lock, deadline, [&] { return !busy(); });
}

bool OpenObjects::Ending(ObjectKind kind, int handle) const {
  return std::any_of(m_ending.begin(), m_ending.end(),
                     [&](const OpenObject& o) { return o.kind == kind && o.handle == handle; });
}

bool OpenObjects::Forget(ObjectKind kind, int handle) {
  auto it = std::find_if(m_open.begin(), m_open.end(),
                         [&](const OpenObject& o) { return o.kind == kind && o.handle == handle; });
  if (it == m_open.end()) return false;
  *it = m_open.back();
  m_open.pop_back();
  return true;
}

// Without room for the mark the end goes on unmarked: only the waits of others are shorter.
void OpenObjects::MarkEnding(const OpenObject& object) {
  try {
    m_ending.push_back(object);
  } catch (const std::bad_alloc&) {
  }
}

void OpenObjects::UnmarkEnding(const OpenObject& object) {
  auto it = std::find_if(m_ending.begin(), m_ending.end(), [&](const OpenObject& o) {
    return o.kind == object.kind && o.handle == object.handle && o.login == object.login;
  });
  if (it == m_ending.end()) return;
  *it = m_ending.back();
  m_ending.pop_back();
}

// One step under the lock with BeginLogout: a logout that begins after it finds the object and
// marks its number as ending; one that began before is seen here.
OpenObjects::Kept OpenObjects::Remember(const OpenObject& object) {
  std::lock_guard<std::mutex> lock(m_lock);
  try {
    m_open.push_back(object);
  } catch (const std::bad_alloc&) {
    return Kept::kNoRoom;
  }
  const bool loginEnding = object.kind != ObjectKind::kLogin && Ending(ObjectKind::kLogin, object.login);
  return loginEnding ? Kept::kLoginEnding : Kept::kYes;
}

// The object is ours: the library opened it for this start. It is stopped first (its number
// cannot have gone to another object unless it has ended), then every end that met it is awaited.
void OpenObjects::EndOwn(const OpenObject& object, bool remembered, EndFn end) {
  std::unique_lock<std::mutex> lock(m_lock);
  // Taken by the sweep or a stop meanwhile: that end is running, and is waited for below.
  const bool ours = !remembered || Forget(object.kind, object.handle);
  if (ours) {
    MarkEnding(object);
    lock.unlock();
    end(object.handle);
    lock.lock();
    UnmarkEnding(object);
    m_endsChanged.notify_all();
  }
  WaitWhile(lock, [&] { return Ending(object.kind, object.handle) || Ending(ObjectKind::kLogin, object.login); });
}

bool OpenObjects::Stop(ObjectKind kind, int handle, EndFn end) {
  std::unique_lock<std::mutex> lock(m_lock);
  WaitWhile(lock, [&] { return Ending(kind, handle); });
  OpenObject object{kind, handle, 0};
  auto it = std::find_if(m_open.begin(), m_open.end(),
                         [&](const OpenObject& o) { return o.kind == kind && o.handle == handle; });
  const bool remembered = it != m_open.end();
  if (remembered) object = *it;
  Forget(kind, handle);
  MarkEnding(object);
  lock.unlock();
  const bool stopped = end(handle);
  lock.lock();
  UnmarkEnding(object);
  if (remembered && !stopped) {
    try {
      m_open.push_back(object);
    } catch (const std::bad_alloc&) {
    }
  }
  m_endsChanged.notify_all();
  return stopped;
}

OpenObjects::Marks OpenObjects::BeginLogout(int login) {
  Marks marks;
  std::lock_guard<std::mutex> lock(m_lock);
  try {
    marks.ending.push_back({ObjectKind::kLogin, login, login});  // starts on the login wait for it too
    for (const OpenObject& o : m_open)
      if (o.login == login) marks.forgotten.push_back(o);
    for (const OpenObject& o : marks.forgotten)
      if (o.kind != ObjectKind::kLogin) marks.ending.push_back(o);
  } catch (const std::bad_alloc&) {
    marks.forgotten.clear();  // nothing forgotten: the shut-down still finds it all
  }
  for (const OpenObject& o : marks.forgotten) Forget(o.kind, o.handle);
  for (const OpenObject& o : marks.ending) MarkEnding(o);
  return marks;
}

std::vector<OpenObject> OpenObjects::TakeAll() {
  std::vector<OpenObject> all;
  std::lock_guard<std::mutex> lock(m_lock);
  all.swap(m_open);
  for (const OpenObject& o : all) MarkEnding(o);
  return all;
}

void OpenObjects::Finish(const std::vector<OpenObject>& ending, const std::vector<OpenObject>& remember) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const OpenObject& o : ending) UnmarkEnding(o);
    for (const OpenObject& o : remember) {
      try {
        m_open.push_back(o);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  m_endsChanged.notify_all();
}

bool OpenObjects::Contains(ObjectKind kind, int handle) const {
  std::lock_guard<std::mutex> lock(m_lock);
  return std::any_of(m_open.begin(), m_open.end(),
                     [&](const OpenObject& o) { return o.kind == kind && o.handle == handle; });
}

}  // namespace kvsdk
