// The terminal: whether a stream is one, reading a password without echo, and Ctrl-C, which
// ends a waiting command early but still lets it stop its streams and log out.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace kvshost {

bool IsTerminal(std::FILE* stream);

// Keeps the process's standard output for the caller's own use and points what else is written
// to it (lines of the loaded libraries) at standard error. Answers the kept stream; stdout when
// that cannot be done.
std::FILE* KeepStandardOutput();

// Asks for a secret on the terminal with echo switched off; nothing when there is no terminal.
std::optional<std::string> ReadSecret(const char* prompt);

// After this, Ctrl-C sets the interrupt flag instead of ending the process (a second Ctrl-C
// ends it at once).
void CatchInterrupt();
bool Interrupted();

// Sleeps for ms milliseconds in short slices; false when interrupted before the end.
bool SleepFor(int ms);

// Ends the process with exit code 1 and a message when a call does not return in time (some
// exports may block without limit, e.g. while a relay service never connects). Disarmed when
// destroyed.
class Deadline {
 public:
  Deadline(int seconds, std::string what);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  struct State;
  State* m_state;
};

}  // namespace kvshost
