// CMyThread: a QThread that runs one routine with one pointer argument, once.
// Both adapters run their workers on it (record queries, the relay log, download progress).
#pragma once

#include <QThread>
#include <atomic>

#include "contract/kvs_platform.h"

class CMyThread : public QThread {
  Q_OBJECT

 public:
  // The routine's shape: one pointer argument, an int result, the callee-cleans convention.
  using Routine = int(KVS_STDCALL*)(void* argument);

  CMyThread();
  // Clears the routine, asks a running routine to stop and waits until it has ended, so that
  // no routine ever runs on memory its owner is about to free.
  ~CMyThread() override;

  // Stores routine and argument together; takes effect for the next start.
  void SetWork(Routine routine, void* argument);

  // Starts the thread at the starting thread's priority; no effect while it runs.
  void Start();

  // Asks the routine to stop; looping routines test IsStopRequested() between rounds.
  void RequestStop();

  // True on a CMyThread whose stop was requested (false on any other thread).
  static bool IsStopRequested();

  // Sleeps the calling thread for the given number of milliseconds.
  static void Sleep(unsigned long milliseconds);

  // Sleeps in short slices and returns early (false) when the calling CMyThread is asked to
  // stop; true when the whole time passed.
  static bool SleepUnlessStopped(unsigned long milliseconds);

 protected:
  void run() override;

 private:
  std::atomic<Routine> m_routine{nullptr};
  std::atomic<void*> m_argument{nullptr};
};
