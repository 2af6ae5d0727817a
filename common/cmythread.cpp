/*
 * Hands a routine and its argument to a QThread through two atomics that run() loads on the new
 * thread. Stopping is cooperative: the routine has to poll Qt's interruption flag. The destructor
 * waits without a time limit, so a routine that ignores the flag blocks it.
 */
#include "common/cmythread.h"

#include <QDeadlineTimer>

#include "common/sync.h"

CMyThread::CMyThread() = default;

CMyThread::~CMyThread() {
  // A thread already started but not yet at run()'s load finds null and skips the routine.
  m_routine.store(nullptr);
  if (isRunning()) {
    requestInterruption();
    wait();
  }
  kvs::HappensAfter(this);  // what the routine did is visible to whoever frees its memory next
}

void CMyThread::SetWork(Routine routine, void* argument) {
  // Stored before the routine because run() loads them in the opposite order: seeing the new
  // routine implies seeing its argument.
  m_argument.store(argument);
  m_routine.store(routine);
}

void CMyThread::Start() {
  if (isRunning()) return;
  start(QThread::InheritPriority);
}

void CMyThread::RequestStop() { requestInterruption(); }

bool CMyThread::IsStopRequested() {
  auto* self = qobject_cast<CMyThread*>(QThread::currentThread());
  return self != nullptr && self->isInterruptionRequested();
}

void CMyThread::Sleep(unsigned long milliseconds) { QThread::msleep(milliseconds); }

bool CMyThread::SleepUnlessStopped(unsigned long milliseconds) {
  constexpr unsigned long kSlice = 10;
  QDeadlineTimer deadline(static_cast<qint64>(milliseconds));
  while (!deadline.hasExpired()) {
    if (IsStopRequested()) return false;
    qint64 left = deadline.remainingTime();
    // A 25 ms sleep takes slices of about 10, 10 and 5, so a stop is noticed within roughly one
    // slice.
    QThread::msleep(static_cast<unsigned long>(left < static_cast<qint64>(kSlice) ? left : kSlice));
  }
  // Catches a stop requested during the last slice.
  return !IsStopRequested();
}

void CMyThread::run() {
  Routine routine = m_routine.load();
  if (routine != nullptr) routine(m_argument.load());
  kvs::HappensBefore(this);
}
