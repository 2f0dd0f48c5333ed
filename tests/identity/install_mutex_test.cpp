// The one-installation-at-a-time mutex.
#include <windows.h>
#include <gtest/gtest.h>

#include <thread>

#include "identity/install_mutex.h"

namespace {

TEST(InstallMutex, HeldByOneRunAtATime) {
  HANDLE first = AcquireInstallMutex();
  ASSERT_NE(first, nullptr);
  HANDLE second = first;
  std::thread other([&] { second = AcquireInstallMutex(); });  // another run, as far as the mutex knows
  other.join();
  EXPECT_EQ(second, nullptr);
  ReleaseInstallMutex(first);

  // A run that ended without releasing it leaves it to the next one.
  std::thread ended([] { AcquireInstallMutex(); });
  ended.join();
  HANDLE next = AcquireInstallMutex();
  EXPECT_NE(next, nullptr);
  ReleaseInstallMutex(next);
}

// Another run on a thread of its own: takes the mutex, says so, and on its cue releases it and
// goes on running, or ends holding it; or keeps it until the test is over.
enum class Then { kRelease, kEndHolding, kKeep };

struct Holder {
  Then then;
  HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE cue = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

DWORD WINAPI Hold(void* argument) {
  auto* holder = static_cast<Holder*>(argument);
  HANDLE mutex = AcquireInstallMutex();
  SetEvent(holder->taken);
  WaitForSingleObject(holder->cue, INFINITE);
  if (holder->then == Then::kRelease) ReleaseInstallMutex(mutex);
  if (holder->then == Then::kEndHolding) return 0;  // abandoned
  WaitForSingleObject(holder->done, INFINITE);
  if (holder->then == Then::kKeep) ReleaseInstallMutex(mutex);
  return 0;
}

DWORD WINAPI EndAtOnce(void*) { return 0; }

TEST(InstallMutex, HandedOverOnlyByAHolderThatRuns) {
  const struct {
    const char* what;
    Then then;
    bool otherProcess;  // waited for is not the holder but something that ends meanwhile
    bool handedOver;
  } cases[] = {
      {"released by its holder", Then::kRelease, false, true},
      {"its holder ended holding it", Then::kEndHolding, false, false},
      {"what was waited for ended first", Then::kKeep, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Holder holder{c.then};
    HANDLE thread = CreateThread(nullptr, 0, Hold, &holder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(holder.taken, 10000), WAIT_OBJECT_0);
    HANDLE waitedFor = c.otherProcess ? CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr) : thread;
    SetEvent(holder.cue);
    const DWORD start = GetTickCount();
    HANDLE mutex = AwaitInstallMutexFrom(waitedFor, 20000);
    EXPECT_EQ(mutex != nullptr, c.handedOver);
    EXPECT_LT(GetTickCount() - start, 10000u) << "answered when it happened, not at the time-out";
    if (mutex) ReleaseInstallMutex(mutex);
    SetEvent(holder.done);
    WaitForSingleObject(thread, 10000);
    // Nothing is left holding it: the next run takes it.
    HANDLE next = AcquireInstallMutex();
    EXPECT_NE(next, nullptr);
    ReleaseInstallMutex(next);
    if (waitedFor != thread) CloseHandle(waitedFor);
    CloseHandle(thread);
    CloseHandle(holder.taken);
    CloseHandle(holder.cue);
    CloseHandle(holder.done);
  }
}

}  // namespace
