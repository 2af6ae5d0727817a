// Library-owned threads of the stand-ins.
#include <chrono>

#include "sim/core/sim.h"

namespace sim {

TaskThread::~TaskThread() { Stop(); }

void TaskThread::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stopping) return;
  m_tasks.push_back(std::move(task));
  if (!m_thread.joinable()) m_thread = std::thread(&TaskThread::Loop, this);
  m_wake.notify_one();
}

void TaskThread::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_wake.notify_one();
    thread = std::move(m_thread);
  }
  bool own = thread.joinable() && thread.get_id() == std::this_thread::get_id();
  if (own)
    thread.detach();  // stopped from one of its own tasks: that loop ends after this task
  else if (thread.joinable())
    thread.join();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (own) ++m_generation;  // tells the detached loop that it is no longer the thread
  m_stopping = false;       // may be used again
}

void TaskThread::Drain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_idle.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
}

void TaskThread::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  const uint64_t generation = m_generation;
  for (;;) {
    m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty() || m_generation != generation; });
    if (m_generation != generation) {
      // Stopped from within one of this loop's tasks: tasks posted since go to a new thread.
      if (!m_tasks.empty() && !m_thread.joinable()) m_thread = std::thread(&TaskThread::Loop, this);
      break;
    }
    if (m_tasks.empty()) break;  // stopping and nothing left
    auto task = std::move(m_tasks.front());
    m_tasks.pop_front();
    ++m_busy;
    lock.unlock();
    hostile::BeforeCallback();
    task();
    lock.lock();
    --m_busy;
    if (m_tasks.empty()) m_idle.notify_all();
  }
  m_idle.notify_all();
}

struct Pump::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable progress;  // a tick began or ended
  bool stop = false;
  bool kick = false;        // hostile mode: tick now instead of at its time
  uint64_t begun = 0;       // ticks begun
  uint64_t ended = 0;       // ticks ended
  std::atomic<bool> running{false};
};

Pump::~Pump() { Stop(); }

bool Pump::Running() const {
  std::lock_guard<std::mutex> lock(m_control);
  return m_state && m_state->running.load();
}

void Pump::Start(int periodMs, std::function<bool(uint32_t)> tick) {
  Stop();
  auto state = std::make_shared<State>();
  state->running = true;
  std::lock_guard<std::mutex> lock(m_control);
  m_state = state;
  m_thread = std::thread([state, periodMs, tick = std::move(tick)] {
    auto next = std::chrono::steady_clock::now();
    for (uint32_t sequence = 0;; ++sequence) {
      {
        std::unique_lock<std::mutex> wait(state->mutex);
        state->wake.wait_until(wait, next, [&] { return state->stop || state->kick; });
        if (state->stop) break;
        state->kick = false;
        ++state->begun;
      }
      state->progress.notify_all();
      hostile::BeforeCallback();
      const bool more = tick(sequence);
      {
        std::lock_guard<std::mutex> done(state->mutex);
        ++state->ended;
      }
      state->progress.notify_all();
      if (!more) break;
      next += std::chrono::milliseconds(periodMs);
      auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;  // a slow consumer delays the stream instead of bursting
    }
    state->running = false;
    state->progress.notify_all();
  });
}

// The pump's state, unless the caller is the pump's own thread or the pump is not running.
static std::shared_ptr<Pump::State> OtherThreadsState(std::mutex& control, const std::shared_ptr<Pump::State>& state,
                                                      const std::thread& thread) {
  std::lock_guard<std::mutex> lock(control);
  if (!state || thread.get_id() == std::this_thread::get_id()) return nullptr;
  return state;
}

void Pump::TickNow(int maxMs) {
  auto state = OtherThreadsState(m_control, m_state, m_thread);
  if (!state) return;
  std::unique_lock<std::mutex> lock(state->mutex);
  const uint64_t target = state->begun + 1;  // the tick begun after this call
  state->kick = true;
  state->wake.notify_all();
  state->progress.wait_for(lock, std::chrono::milliseconds(maxMs),
                           [&] { return state->ended >= target || state->stop || !state->running; });
}

void Pump::AwaitTickInFlight(int maxMs) {
  auto state = OtherThreadsState(m_control, m_state, m_thread);
  if (!state) return;
  std::unique_lock<std::mutex> lock(state->mutex);
  if (state->begun > state->ended) return;  // one is in flight already
  const uint64_t target = state->begun + 1;
  state->kick = true;
  state->wake.notify_all();
  state->progress.wait_for(lock, std::chrono::milliseconds(maxMs),
                           [&] { return state->begun >= target || state->stop || !state->running; });
}

void Pump::Stop() {
  std::shared_ptr<State> state;
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_control);
    state = std::move(m_state);
    thread = std::move(m_thread);
  }
  if (!state) return;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->stop = true;
  }
  state->wake.notify_all();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      thread.detach();  // stopped from its own tick: that tick is the last
    else
      thread.join();
  }
}

}  // namespace sim
