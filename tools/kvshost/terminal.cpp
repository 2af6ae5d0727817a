/*
 * Handles the console, Ctrl-C and time limits behind one set of functions, with the console part
 * written twice, for Windows and for POSIX. CatchInterrupt installs a handler whose first call
 * sets a flag; Interrupted reads that flag and SleepFor polls it, so a wait notices Ctrl-C this
 * way only after CatchInterrupt has run. Deadline works apart from the flag: a watcher thread ends
 * the process unless the destructor disarms it first.
 */
#include "tools/kvshost/terminal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <iostream>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace kvshost {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
  if (g_interrupted != 0) std::_Exit(130);
  g_interrupted = 1;
  // Some C libraries, the Windows one among them, reset SIGINT to its default action on delivery,
  // so the handler installs itself again to see the second Ctrl-C.
  std::signal(SIGINT, OnInterrupt);
}

}  // namespace

#if defined(_WIN32)

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

std::FILE* KeepStandardOutput() {
  std::fflush(stdout);
  const int kept = _dup(_fileno(stdout));
  if (kept < 0) return stdout;
  std::FILE* stream = _fdopen(kept, "w");
  if (stream == nullptr || _dup2(_fileno(stderr), _fileno(stdout)) != 0) return stream != nullptr ? stream : stdout;
  return stream;
}

std::optional<std::string> ReadSecret(const char* prompt) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return std::nullopt;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::string line;
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  SetConsoleMode(input, mode);
  std::fputs("\n", stderr);
  if (!ok) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

#else

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

std::FILE* KeepStandardOutput() {
  std::fflush(stdout);
  const int kept = dup(fileno(stdout));
  if (kept < 0) return stdout;
  std::FILE* stream = fdopen(kept, "w");
  if (stream == nullptr) {
    close(kept);
    return stdout;
  }
  dup2(fileno(stderr), fileno(stdout));
  return stream;
}

std::optional<std::string> ReadSecret(const char* prompt) {
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return std::nullopt;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // ECHONL still echoes the newline while ECHO is off, so the cursor moves to a new line after the
  // hidden entry.
  quiet.c_lflag |= ECHONL;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::string line;
  bool ok = static_cast<bool>(std::getline(std::cin, line));
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!ok) return std::nullopt;
  return line;
}

#endif

void CatchInterrupt() { std::signal(SIGINT, OnInterrupt); }

bool Interrupted() { return g_interrupted != 0; }

bool SleepFor(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!Interrupted()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    // Slices of at most 20 ms bound how late an interrupt is noticed; a wait of 50 ms takes about
    // 20, 20 and 10.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
  return false;
}

struct Deadline::State {
  std::mutex mutex;
  std::condition_variable disarmed;
  bool done = false;
  std::thread thread;
};

Deadline::Deadline(int seconds, std::string what) : m_state(new State) {
  State* state = m_state;
  state->thread = std::thread([state, seconds, what = std::move(what)] {
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate ignores spurious wakeups and returns at once when done was set before the wait
    // began.
    if (state->disarmed.wait_for(lock, std::chrono::seconds(seconds), [state] { return state->done; })) return;
    std::fprintf(stderr, "kvshost: %s did not return within %d s; giving up\n", what.c_str(), seconds);
    std::fflush(stderr);
    std::_Exit(1);
  });
}

Deadline::~Deadline() {
  {
    // done changes under the mutex, so the watcher cannot test it and then miss the notification.
    // The join precedes the delete because the watcher uses the State until it ends.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->done = true;
  }
  m_state->disarmed.notify_all();
  m_state->thread.join();
  delete m_state;
}

}  // namespace kvshost
