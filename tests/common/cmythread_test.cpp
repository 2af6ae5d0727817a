// CMyThread: runs its routine once, honours stop requests, and its destruction waits for the routine.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>

#include "common/cmythread.h"
#include "common/sync.h"

#include <thread>

namespace {

int KVS_STDCALL CountOnce(void* argument) {
  static_cast<std::atomic<int>*>(argument)->fetch_add(1);
  return 0;
}

int KVS_STDCALL LoopUntilStopped(void* argument) {
  auto* rounds = static_cast<std::atomic<int>*>(argument);
  while (CMyThread::SleepUnlessStopped(5)) rounds->fetch_add(1);
  return 0;
}

TEST(CMyThread, RunsTheRoutineOnceWithItsArgument) {
  std::atomic<int> calls{0};
  CMyThread thread;
  thread.SetWork(&CountOnce, &calls);
  thread.Start();
  ASSERT_TRUE(thread.wait(5000));
  EXPECT_EQ(calls, 1);
  thread.Start();  // a finished thread may be started again
  ASSERT_TRUE(thread.wait(5000));
  EXPECT_EQ(calls, 2);
}

TEST(CMyThread, WithoutRoutineStartsAndEnds) {
  CMyThread thread;
  thread.Start();
  EXPECT_TRUE(thread.wait(5000));
}

TEST(CMyThread, DestructionStopsALoopingRoutinePromptly) {
  std::atomic<int> rounds{0};
  QElapsedTimer timer;
  {
    CMyThread thread;
    thread.SetWork(&LoopUntilStopped, &rounds);
    thread.Start();
    while (rounds < 2) QThread::msleep(1);
    timer.start();
  }
  EXPECT_LT(timer.elapsed(), 1000);
  int seen = rounds;
  QThread::msleep(20);
  EXPECT_EQ(rounds, seen);  // nothing runs after destruction returned
}

TEST(CMyThread, StopRequestIsFalseOutsideACMyThread) { EXPECT_FALSE(CMyThread::IsStopRequested()); }

}  // namespace

namespace {

// Two threads counting under kvs::Mutex: the count is exact, and the sanitizer build sees the lock.
TEST(KvsMutex, SerialisesACounter) {
  kvs::Mutex mutex;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      kvs::MutexLocker lock(&mutex);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
